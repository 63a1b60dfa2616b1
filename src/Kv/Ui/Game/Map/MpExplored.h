// The explored overlay of the world map: one bit per explored block of 32 x 32 map
// pixels, turned into soft-edged alpha in the satellite layer's DXT3 blocks and into
// per-vertex explored values in the chunk geosets. Pure arithmetic over the bit set;
// every read of the bits is bounded by the array's length.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t DXT_BLOCK_SIZE = 4;           // texels per DXT block side
constexpr uint32_t GM_MAP_BLOCK_PIXELS = 32;     // map pixels per explored block side
constexpr uint32_t GM_MAP_CHUNK_PIXELS = 512;    // map pixels per chunk side
constexpr uint32_t GM_MAP_CHUNK_CELLS = 16;      // cells (blocks) per chunk side
constexpr uint32_t GM_MAP_SATELLITE_TEXEL = 8;   // map pixels per satellite texel
constexpr uint32_t GM_MAP_CHUNK_MARGIN = 128;    // map pixels of geometry around a change
constexpr uint32_t GM_MAP_SATELLITE_MARGIN = 16; // texels of alpha around a change
constexpr uint32_t GM_MAP_CHUNK_VERTICES = GM_MAP_CHUNK_CELLS * GM_MAP_CHUNK_CELLS * 4;
constexpr uint32_t GM_MAP_CHUNK_INDICES = GM_MAP_CHUNK_CELLS * GM_MAP_CHUNK_CELLS * 6;
constexpr uint32_t GM_MAP_DXT3_BLOCK_BYTES = 16;

// A view of the character client's bits: `count` words, `dims` in blocks. Words past
// `count` read as unexplored, so a short array only hides ground.
struct GmMapExploredBits {
    const uint32_t* words;
    uint32_t count;
    Coord2u dims;
};

// The bit of block (bx, by); blocks outside `dims` or past the array are unexplored.
bool GmMapExploredGet(const GmMapExploredBits& bits, int64_t bx, int64_t by);

// Bit 3 r + c set when block (bx - 1 + c, by - 1 + r) is explored.
uint32_t GmMapExploredNeighbourhood(const GmMapExploredBits& bits, int64_t bx, int64_t by);

// Share of explored blocks among the four that meet at each corner of the centre block.
struct GmMapExploredCorners {
    float tl, tr, bl, br;
};
GmMapExploredCorners GmMapExploredCornerValues(uint32_t mask);

// The 64-bit DXT3 alpha word of a block with this neighbourhood: texel (c, r) in bits
// 4 (4 r + c), floor(15 x the bilinear corner value). The reference arithmetic.
uint64_t GmMapExploredBlockAlpha(uint32_t mask);
// The same word from a table of all 512 neighbourhoods.
uint64_t GmMapExploredBlockAlphaFast(uint32_t mask);

// Writes the alpha half (first 8 bytes, little-endian) of every block of a DXT3 image
// of blockCols x blockRows blocks whose block (c, r) is explored block
// (blockLeft + c, blockTop + r); the colour halves are left as they are.
void GmMapExploredWriteDxt3Alpha(const GmMapExploredBits& bits, uint32_t blockLeft,
                                 uint32_t blockTop, uint32_t blockCols, uint32_t blockRows,
                                 uint8_t* image);

// One vertex of a chunk geoset: position, the chunk texture's coordinates and the
// explored value twice (the ramp texture's coordinates).
struct GmMapChunkVertex {
    float x, y, z;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(GmMapChunkVertex) == 28);

// The 16 x 16 cells of one chunk: `rect` in map pixels (x0 left, y0 top), vertices in
// view space (y negated), block origin (16 x, 16 y).
void GmMapBuildChunkVertices(const Rect2f& rect, const GmMapExploredBits& bits, Coord2u blockOrigin,
                             GmMapChunkVertex vertices[GM_MAP_CHUNK_VERTICES],
                             uint16_t indices[GM_MAP_CHUNK_INDICES]);

// Texel and chunk rectangles; x1 and y1 exclusive.
struct GmMapRangeU {
    uint32_t x0, y0, x1, y1;
};

// What a change of the bits inside `rect` (map pixels) makes dirty: the chunk range
// (margin 128 map pixels) and the satellite texel rectangle (margin 16 texels) at
// `pixelsPerTexel` map pixels per texel. False for a rectangle that is not finite.
bool GmMapExploredDirtyRanges(const Rect2f& rect, float pixelsPerTexel, GmMapRangeU* chunks,
                              GmMapRangeU* texels);

// The part of a satellite update that falls on the tile at texel (tx, ty) of side
// `tile`: power-of-two sides from 4 to `tile`, moved back inside the satellite
// (`total` texels). False when the update does not overlap the tile.
struct GmMapSatellitePart {
    uint32_t left, top, width, height;
};
bool GmMapSatellitePartForTile(const GmMapRangeU& update, uint32_t tx, uint32_t ty, uint32_t tile,
                               Coord2u total, GmMapSatellitePart* part);
