// Level of detail of the terrain chunks: per-box errors and peaks, the detail class,
// the box selection and the chunk geometry that follows from it.
#pragma once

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

// Detail class from the camera: TRN_DETAIL_* bits.
uint32_t TrnChunkUpdateDetail(TrnChunk* chunk, TrnTerrain* terrain, const Coord3f& camera);
// Rebuilds selection A; a changed chunk and the neighbours it affects join the list.
void TrnChunkSelectLod(TrnChunk* chunk, const Coord3f& camera, TArray<TrnChunk*>* triangulationList);

// A border exchange owed: chunk (x, y) sends its splits towards `direction`.
struct TrnStitchJob {
    uint32_t x, y, direction;
};

// Splits the bintrees of A's leaf boxes until no vertex lies inside a coarser edge,
// records splits owed to neighbours and queues neighbours whose border lists changed.
void TrnChunkTriangulate(TrnChunk* chunk, const Coord2u& gridDims, TArray<TrnChunk*>* triangulationList,
                         TArray<TrnStitchJob>* stitchList);
void TrnChunkRequestNeighbourSplits(TrnChunk* chunk, TArray<TrnStitchJob>* stitchList);
void TrnChunkSendSplits(TrnChunk* sender, const Coord2u& gridDims, TrnChunk* receiver, uint32_t direction,
                        TArray<TrnStitchJob>* stitchList);
// The pending index list of A's triangles (none for a high-detail chunk).
void TrnChunkModel(TrnChunk* chunk);

// Vertex formats of the chunk geometry.
constexpr uint32_t TRN_FVF_NORMAL_DETAIL = 0x105;
constexpr uint32_t TRN_FVF_HIGH_DETAIL = 0xF05;
