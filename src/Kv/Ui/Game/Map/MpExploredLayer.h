// The explored overlay on the graphics core: the alpha of the world map's satellite
// tiles and the geosets of its chunk images, from the character client's bits.
#pragma once

#include "Kv/Ui/Game/Map/MpExplored.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTexture.h"

// Texture flags of the alpha image that is copied onto a satellite tile.
constexpr uint32_t GM_MAP_ALPHA_TEXTURE_FLAGS = 50;
constexpr uint32_t GM_MAP_CHUNK_GEOSET_FLAGS = 3;
constexpr uint32_t GM_MAP_CHUNK_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1);

// The satellite layer: cols x rows modifiable DXT3 tiles of tile x tile texels, row-major.
struct GmMapSatellite {
    const HGrTexture* tiles;
    uint32_t cols, rows, tile;
};

// The character client's explored bits and their dims.
GmMapExploredBits GmMapExploredBitsGet();

// Rewrites the alpha of the satellite texels in `texels` (x1, y1 exclusive), one
// power-of-two DXT3 image per tile it touches, copied with the colour kept. Bits whose
// row length does not give one block per DXT block of the satellite were sized for
// another map: logged, and the area is written as unexplored.
void GmMapSatelliteUpdateAlpha(const GmMapSatellite& satellite, const GmMapExploredBits& bits,
                               const GmMapRangeU& texels);

// The 16 x 16 cell geoset of one chunk (1,024 vertices, 1,536 indices).
HGrGeoset GmMapBuildChunkGeoset(const Rect2f& rect, const GmMapExploredBits& bits,
                                Coord2u blockOrigin);
