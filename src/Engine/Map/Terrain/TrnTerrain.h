// The terrain record: so far its dimensions and grids.
#pragma once

#include "Engine/Map/Terrain/TrnMapMgr.h"

struct TrnTerrain {
    Coord2u dims = {};
    TrnMapMgr mapMgr;
};

void TrnSetTileValues(TrnTerrain* terrain, uint32_t count, const uint32_t* values);
void TrnSetTileKinds(TrnTerrain* terrain, uint32_t count, const uint8_t* kinds);
// The tile value of the tile index at sample (x, y).
uint32_t TrnGetTileValue(const TrnTerrain* terrain, uint32_t x, uint32_t y);
const uint32_t* TrnGetTileValues(const TrnTerrain* terrain, uint32_t* count);
void TrnGridCursorInit(MapIter<float>* cursor, const TrnTerrain* terrain, const MapGridRect& rect);
void TrnTileCursorInit(MapIter<uint8_t>* cursor, const TrnTerrain* terrain, const MapGridRect& rect);
// dims.x x dims.y heights row by row, without the border row and column.
void TrnCopyHeights(const TrnTerrain* terrain, uint32_t* dimsX, uint32_t* dimsY, TArray<float>* heights);
