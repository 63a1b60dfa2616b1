// Cluster models: ground cover draws many copies of a few small models in batches and
// needs, per model file, one geoset, one texture and two flags instead of instances.
// Game thread only.
#pragma once

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Cluster flags.
enum : uint32_t {
    MODEL_CLUSTER_FLAG_CLASS = 0x1,     // the geometry's flag 0x20
    MODEL_CLUSTER_FLAG_TEXCOORDS = 0x2, // the geoset has a first or second texture set
};

// Per file i: geosets[i] a duplicate of its level-0 geoset (null when missing or not a
// cluster model), textureIndices[i] its texture's index into textures (0 when it failed),
// clusterFlags[i]. textures: the distinct textures in order of first use, *textureCount
// of them; the slots after them up to fileNameCount are null. Every array holds
// fileNameCount entries.
void ModelClusterCreate(uint32_t fileNameCount, const char16_t* const* fileNames,
                        HGrGeoset* geosets, uint32_t* textureCount, uint32_t* textureIndices,
                        HGrTexture* textures, uint32_t* clusterFlags);

// The open that starts a file's read (the file layer's model open; none off Windows).
HFile IMdlClusterOpen(const char16_t* fileName);
