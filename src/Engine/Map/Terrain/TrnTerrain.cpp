/*
 * Creates, fills and frees the terrain record, and gives access to its tiles and heights.
 * TrnCreate derives the grid size from a map rectangle and fills in flat default ground, while
 * TrnTerrainAlloc takes a given size and leaves heights, tiles and light for the caller to fill.
 * Both go through TrnNewTerrain, and TrnDestroy undoes its work. Tiles are stored as small indices
 * into the value table, so the grid and the table have to agree.
 */
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"

#include <new>

// Replaces the whole table. It needs an entry for each tile index used in the grid, since
// TrnGetTileValue looks values up by that index.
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

// Hands out the terrain's own array, not a copy, so the pointer should not be kept across a
// TrnSetTileValues call.
const uint32_t* TrnGetTileValues(const TrnTerrain* terrain, uint32_t* count) {
    ASSERT(terrain);
    ASSERT(count);
    *count = terrain->mapMgr.tileValues.Count();
    return terrain->mapMgr.tileValues.Ptr();
}

namespace {

// The upper bounds are exclusive and may reach one past dims, so a cursor can take in the row and
// column beyond the last cell. An empty rectangle passes.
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
    // The loop below copies a run before it asks for the next, so an empty grid must leave here.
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

// Rounds the map up to whole chunks. The extra ground goes to the right and the bottom, because x0
// and y1 are kept and the other two edges are recomputed from the rounded size.
void TrnCalcDims(const Rect2f& mapRect, Coord2u* adjDims, Rect2f* terrainRect) {
    ASSERT_MSG(mapRect.x1 - mapRect.x0 >= 0, "mapRect.x1 - mapRect.x0 >= 0");
    ASSERT_MSG(mapRect.y1 - mapRect.y0 >= 0, "mapRect.y1 - mapRect.y0 >= 0");
    uint32_t n[2] = {MathFloatToUnsigned((mapRect.x1 - mapRect.x0) / XY_DIST),
                     MathFloatToUnsigned((mapRect.y1 - mapRect.y0) / XY_DIST)};
    // The mask works only while the side is a power of two. With a side of 32, 96 stays 96 and 100
    // becomes (100 + 31) & ~31 = 128. A zero extent becomes 64.
    for (uint32_t& v : n)
        v = v ? (v + MAP_GRID_TILE_SIDE - 1) & ~(MAP_GRID_TILE_SIDE - 1) : 64;
    adjDims->x = n[0];
    adjDims->y = n[1];
    ASSERT_MSG(adjDims->x <= TRN_MAX_SIDE, "adjDims->x <= 4096");
    ASSERT_MSG(adjDims->y <= TRN_MAX_SIDE, "adjDims->y <= 4096");
    terrainRect->x0 = mapRect.x0;
    terrainRect->y1 = mapRect.y1;
    terrainRect->x1 = mapRect.x0 + float(adjDims->x) * XY_DIST;
    terrainRect->y0 = mapRect.y1 - float(adjDims->y) * XY_DIST;
}

namespace {

// The record with its grids and chunk table; heights, tiles and light left unset.
TrnTerrain* TrnNewTerrain(const Coord2u& dims, const Rect2f& rect, uint32_t flags) {
    auto* terrain = new (MemAlloc(sizeof(TrnTerrain), MEM_FLAG_ZERO)) TrnTerrain();
    terrain->type = TERRAIN_TYPE_CLIENT;
    terrain->dims = dims;
    // The division drops any remainder. TrnCalcDims yields exact multiples, but dims passed
    // through TrnTerrainAlloc are not rounded, so its callers must do that themselves.
    terrain->chunkDims = {dims.x / MAP_GRID_TILE_SIDE, dims.y / MAP_GRID_TILE_SIDE};
    terrain->flags = flags;
    terrain->rect = rect;
    bool ok = terrain->mapMgr.Init(dims.x, dims.y);
    ASSERT(ok);
    terrain->showEdges = 0;
    terrain->chunkMgr.Init(dims);
    terrain->tex.Init();
    TrnPrefsApply(terrain);
    if (flags & 0x20)
        TrnSetMaterialSet(terrain, 1);
    return terrain;
}

} // namespace

TrnTerrain* TrnTerrainAlloc(const Coord2u& dims, const Rect2f& rect, uint32_t flags) {
    return TrnNewTerrain(dims, rect, flags);
}

// The ground starts level at -100, with one tile kind and even light.
TrnTerrain* TrnCreate(const Rect2f& mapRect, uint32_t flags) {
    Coord2u dims;
    Rect2f rect;
    TrnCalcDims(mapRect, &dims, &rect);
    TrnTerrain* terrain = TrnNewTerrain(dims, rect, flags);
    TrnMapMgr& mgr = terrain->mapMgr;
    MapIter<float> h;
    h.Init(&mgr.heights, {0, 0, dims.x, dims.y});
    do {
        // RunLast points at the last cell of the run, not past it, hence the <= in the test.
        for (float* c = h.Cell(); c <= h.RunLast(); ++c)
            *c = -100.0f;
    } while (h.NextRun());
    MapIter<uint8_t> t;
    t.Init(&mgr.tiles, {0, 0, dims.x, dims.y});
    do
        MemZero(t.Cell(), t.RunLength());
    while (t.NextRun());
    // The grid was just cleared to tile 0, so one entry in each table covers every tile.
    uint8_t kind = 0;
    uint32_t value = 0;
    TrnSetTileKinds(terrain, 1, &kind);
    TrnSetTileValues(terrain, 1, &value);
    TrnComputeAllChunkRanges(&mgr);
    const TrnTex& tex = terrain->tex;
    // Light on level ground under the current sun. Capping at 1 keeps the result within a byte:
    // 0.5 + 0.8 * 1 = 1.3 is stored as 255, while 0.4 + 0.5 * 0.5 = 0.65 scales to 165.75.
    float lit = tex.ambient + tex.diffuse * float(MathSin(tex.sunAngle));
    uint8_t fill = uint8_t(MathFloatToUnsigned((lit < 1.0f ? lit : 1.0f) * 255.0f));
    TrnShadowDefaults(&mgr.shadows);
    MapIter<uint8_t> l;
    l.Init(&mgr.light, {0, 0, dims.x, dims.y});
    do
        MemSet(l.Cell(), fill, l.RunLength());
    while (l.NextRun());
    terrain->tex.tileSet.SetNames(0, nullptr);
    TrnSetShadowColourRgb(terrain, 0, 0, 0);
    return terrain;
}

// Pending updates are flushed first, while the chunks, tasks and textures still exist. The record
// was built with placement new in memory from MemAlloc, so the destructor is called by hand before
// MemFree; delete must not be used on it.
void TrnDestroy(TrnTerrain* terrain) {
    ASSERT_MSG(terrain, "terrain");
    TrnUpdate::Flush(terrain);
    terrain->update.Destroy();
    terrain->taskQueue.Destroy();
    terrain->tex.Destroy();
    terrain->~TrnTerrain();
    MemFree(terrain);
}
