// Level of detail of the terrain chunks: per-box errors and peaks, the detail class,
// the box selection and the chunk geometry that follows from it.
#pragma once

#include "Engine/Gr/GrFvf.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

enum : uint32_t {
    TRN_DETAIL_REBUILD = 0x1,
    TRN_DETAIL_TEXTURE_LEVEL = 0x2,
};

// Edge codes: 0x10 a vertical edge, 0x20 a horizontal one, with the edge's direction mask.
enum : uint8_t {
    EDGE_LEFT = 0x11,
    EDGE_RIGHT = 0x12,
    EDGE_TOP = 0x24,
    EDGE_BOTTOM = 0x28,
    EDGE_HORIZONTAL = 0x20,
};

// Below 0.1 counts as 0.1; a given terrain reselects.
void TrnSetLodScale(TrnTerrain* terrain, float scale);
float TrnGetLodScale();
// Detail wanted of a point seen from the camera.
float TrnLodFactor(const Coord3f& camera, const Coord3f& point);

void TrnComputeBoxErrors(TrnTerrain* terrain, const TrnChunkCoord& coord);
void TrnComputeBoxPeaks(TrnTerrain* terrain, const TrnChunkCoord& coord);
// Unnormalised normal of sample (x, y); a neighbour beyond the grid is the sample itself.
Coord3f TrnCellNormal(const TrnTerrain* terrain, uint32_t x, uint32_t y);



// Vertex formats of the chunk geometry: 32 and 56 bytes.
constexpr uint32_t TRN_FVF_NORMAL_DETAIL = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
constexpr uint32_t TRN_FVF_HIGH_DETAIL = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(4);
static_assert(TRN_FVF_NORMAL_DETAIL == 0x105 && TRN_FVF_HIGH_DETAIL == 0xF05);

static_assert(sizeof(TrnVertex) == 32);
static_assert(sizeof(TrnHighVertex) == 56);

constexpr uint32_t TRN_HIGH_VERTEX_COUNT = 4 * TRN_CHUNK_CELLS * TRN_CHUNK_CELLS; // 4,096

// The 1,089 normal-detail vertices of a chunk, in vertex-number order, into the update
// state's buffer; nothing when the buffer already holds this chunk.
void TrnBuildVertices(TrnUpdate* update, const TrnTerrain* terrain, const TrnChunkCoord& coord);
// A new buffer of 1,024 quads of four vertices, (x, y), (x + 1, y), (x, y + 1),
// (x + 1, y + 1) per cell, rows first; any earlier buffer is freed.
void TrnBuildHighDetailVertices(TrnUpdate* update, TrnTerrain* terrain, const TrnChunkCoord& coord);
