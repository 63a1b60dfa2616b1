#include "Engine/Map/Terrain/TrnTerrain.h"

void TrnSetTileValues(TrnTerrain* terrain, uint32_t count, const uint32_t* values) {
    terrain->mapMgr.tileValues.Shrink(0);
    terrain->mapMgr.tileValues.Add(values, count);
}

void TrnSetTileKinds(TrnTerrain* terrain, uint32_t count, const uint8_t* kinds) {
    terrain->mapMgr.tileKinds.Shrink(0);
    terrain->mapMgr.tileKinds.Add(kinds, count);
}

uint32_t TrnGetTileValue(const TrnTerrain* terrain, uint32_t x, uint32_t y) {
    ASSERT(terrain);
    // The import refuses tile indices past the tile count: file data never fails here.
    uint32_t tileId = terrain->mapMgr.tiles.At(x, y);
    ASSERT(tileId < terrain->mapMgr.GetTileCount());
    return terrain->mapMgr.tileValues[tileId];
}

const uint32_t* TrnGetTileValues(const TrnTerrain* terrain, uint32_t* count) {
    ASSERT(terrain);
    ASSERT(count);
    *count = terrain->mapMgr.tileValues.Count();
    return terrain->mapMgr.tileValues.Ptr();
}

namespace {

void TerrainCheckCursorRect(const TrnTerrain* terrain, const MapGridRect& rect) {
    ASSERT(rect.x1 <= terrain->dims.x + 1);
    ASSERT(rect.y1 <= terrain->dims.y + 1);
    ASSERT(rect.x0 <= rect.x1);
    ASSERT(rect.y0 <= rect.y1);
}

} // namespace

void TrnGridCursorInit(MapIter<float>* cursor, const TrnTerrain* terrain, const MapGridRect& rect) {
    ASSERT(terrain);
    TerrainCheckCursorRect(terrain, rect);
    cursor->Init(&terrain->mapMgr.heights, rect);
}

void TrnTileCursorInit(MapIter<uint8_t>* cursor, const TrnTerrain* terrain, const MapGridRect& rect) {
    TerrainCheckCursorRect(terrain, rect);
    cursor->Init(&terrain->mapMgr.tiles, rect);
}

void TrnCopyHeights(const TrnTerrain* terrain, uint32_t* dimsX, uint32_t* dimsY, TArray<float>* heights) {
    const TMapGrid<float>& grid = terrain->mapMgr.heights;
    *dimsX = grid.DimsX();
    *dimsY = grid.DimsY();
    heights->SetCount(grid.DimsX() * grid.DimsY());
    if (!grid.DimsX() || !grid.DimsY())
        return;
    MapIter<float> it;
    it.Init(&grid, {0, 0, grid.DimsX(), grid.DimsY()});
    float* out = heights->Ptr();
    do {
        MemCopy(out, it.Cell(), it.RunLength() * sizeof(float));
        out += it.RunLength();
    } while (it.NextRun());
}
