// Geosets: static geometry (vertices in a GR_FVF layout, a 16-bit triangle list and
// vertex groups bound to transforms) that models draw as submodels and back ends copy
// into their own buffers by id. The data sits in a shared, reference-counted block
// that never changes once shared, so model clones copy no vertices and replacing the
// indices swaps in a new block. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

// Geometry handles share the key GR_GEOMETRY_KEY ('grgm') with dynasets; the id kind
// (DDI_ID_GEOSET) tells them apart.
typedef HHandle HGrGeoset;

// Creation flags: the geoset takes over the caller's MemAlloc block instead of copying
// it (the pointer passed must then be that block).
constexpr uint32_t GR_GEOSET_ADOPT_INDICES = 0x1;
constexpr uint32_t GR_GEOSET_ADOPT_VERTICES = 0x2;
// GrGeosetCreateFromGeoset: the new geoset shares the source's vertex block rather than
// copying it (detail levels of one mesh). Vertices never change once shared.
constexpr uint32_t GR_GEOSET_SHARE_VERTICES = 0x4;

// A distance a pick finds never lies more than this below the nearest vertex of the
// triangle it came from.
constexpr float GR_GEOSET_PICK_TOLERANCE = 0.1f;

// The shared data block; the vertex size follows IGrDynasetVertexSize. Owned buffers are MemAlloc blocks (adopted or copied).
class CIGrGeosetData {
public:
    CIGrGeosetData() = default;
    CIGrGeosetData(const CIGrGeosetData&) = delete;
    CIGrGeosetData& operator=(const CIGrGeosetData&) = delete;
    ~CIGrGeosetData();

    void AddRef() { ++m_refCount; }
    // Frees the block with its last reference.
    void Release();
    uint32_t GetRefCount() const { return m_refCount; }

    uint16_t* m_indices = nullptr;
    uint32_t m_indexCount = 0;
    uint32_t m_groupCount = 1;
    uint32_t m_vertexRange = 0;
    uint8_t* m_vertices = nullptr;
    TArray<uint32_t> m_groupVertexCount;
    TArray<uint32_t> m_groupTransformCount;
    TArray<uint32_t> m_transformIndex; // at least m_groupCount entries
    uint32_t m_vertexFvf = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexSize = 0;
    uint32_t m_transformCount = 1; // 1 + the largest transform index
    // The block whose m_vertices these are, when shared (one reference); null when owned.
    CIGrGeosetData* m_vertexOwner = nullptr;

private:
    uint32_t m_refCount = 0;
};

// The object behind an HGrGeoset: DDI id kind 4, one reference on its data block.
class CIGrGeoset final : public CIGrIdObject {
public:
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    explicit CIGrGeoset(CIGrGeosetData* data); // takes over one reference
    ~CIGrGeoset() override;

    CIGrGeosetData* m_data;
    uint32_t m_indexChanges = 0; // GrGeosetSetIndices calls: models rebuild their combiners
};
// Counts every GrGeosetSetIndices, so models notice a change of theirs cheaply.
uint32_t IGrGeosetGetIndexChanges();

// Public creators (assert PropIsInteractive()); each handle is one reference.
// A group count of 0 means 1; groupTransformCounts null: 1 each; transformIndices
// null: all 0 (max(groupCount, transformIndexCount) entries are read).
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags);
HGrGeoset GrGeosetCreateGroups(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices,
                               uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                               const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                               const uint32_t* transformIndices, uint32_t flags);
// A copy of source's data with a new index list; the vertex range stays the source's.
// With GR_GEOSET_SHARE_VERTICES the vertices are the source's own block, not a copy.
HGrGeoset GrGeosetCreateFromGeoset(HGrGeoset source, uint32_t indexCount,
                                   const uint16_t* indices, uint32_t flags);
// New indices and vertex range in a new block; the groups that fit the range stay,
// and every device drops its copy of the geoset.
void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices,
                        uint32_t vertexRange, uint32_t flags);

// Picking through the current world matrix (GR_TRANSFORM_WORLD). start and the unit
// direction are in world space (a direction of another length L measures dist in steps
// of 1 / L); dist is the farthest distance of interest on entry and the nearest hit on
// return. True when dist became smaller. The radius is a size: a negative one picks as
// its magnitude. Each triangle lowers dist to its own nearest point in the volume,
// whichever triangles came before, so the outcode rejection never finds a nearer hit
// than testing every triangle would.
// Radius 0: the ray; else the cone of slope radius from start.
bool GrGeosetPickPerspective(HGrGeoset geoset, const Coord3f& start, const Coord3f& direction,
                             float radius, float* dist);
// Radius 0: the ray; else the cylinder of that radius about the ray.
bool GrGeosetPickOrtho(HGrGeoset geoset, const Coord3f& start, const Coord3f& direction,
                       float radius, float* dist);
// Appends the stored (untransformed) positions of every triangle the cylinder (or the
// ray, for radius 0) touches, three points a triangle.
void GrGeosetPickAll(HGrGeoset geoset, const Coord3f& start, const Coord3f& direction,
                     float radius, TArray<Coord3f>* points);

// Internal. The geoset of a handle; a bad handle or another kind asserts "ptr".
CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset);
// A further reference, as a handle of its own.
HGrGeoset IGrGeosetAddRef(CIGrGeoset* geoset);

// Queries for models and their transform combiner.
uint32_t IGrGeosetGetId(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetIndexCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetVertexCount(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetVertexRange(const CIGrGeoset* geoset);
uint32_t IGrGeosetGetFvf(const CIGrGeoset* geoset);
// 1 + the largest entry of the transform index table.
uint32_t IGrGeosetGetTransformCount(const CIGrGeoset* geoset);
// One count per group, and the groups' transform indices one group after the other.
void IGrGeosetGetGroupTransforms(const CIGrGeoset* geoset, const uint32_t** groupTransformCounts,
                                 const uint32_t** transformIndices);
// Group count entries: the bound of each group's vertices (an empty group: cleared).
void IGrGeosetGetGroupBounds(const CIGrGeoset* geoset, GrBound* bounds);

// Merging geosets into one. Converts the vertices into destVertices (format destFvf)
// at *vertexOffset, through world when given, with set 0 through texture when given and
// destFvf has texture sets; appends the indices raised by *vertexOffset at
// destIndices + *indexOffset; advances both counts.
void IGrGeosetAppend(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                     uint16_t* destIndices, const GrMatrix* world, const GrMatrix* texture,
                     uint32_t* vertexOffset, uint32_t* indexOffset);
// When the geoset's own format lacks texture set texCoord: writes (u, v) (or (0, 0))
// into that set of its vertex count vertices at dest (stride = destFvf's vertex size).
// Asserts "texCoord < texCount" for destFvf.
void IGrGeosetFillTexCoords(const CIGrGeoset* geoset, void* dest, uint32_t destFvf,
                            uint32_t texCoord, float u, float v);
void IGrGeosetClearTexCoords(const CIGrGeoset* geoset, void* dest, uint32_t destFvf,
                             uint32_t texCoord);

// Model-space picking for model ray tests: one matrix per group in place of the world
// matrix; radius 0 the ray, else the perspective cone.
bool IGrGeosetPickGroups(const CIGrGeoset* geoset, const GrMatrix* groupMatrices,
                         const Coord3f& start, const Coord3f& direction, float radius,
                         float* dist);

// Whether picks reject geosets and triangles by outcodes (the default). Without, they
// give the same answers slower: for benchmarks and checks of the rejection.
void IGrGeosetPickUseOutcodes(bool use);

// Back-end callbacks (slots 16 and 17) by geoset id.
void DdiGeosetGetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                         uint32_t* vertexRange);
void DdiGeosetGetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices,
                          uint32_t* vertexFvf);
