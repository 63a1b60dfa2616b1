#include "Engine/Map/MapVis.h"

#include "Engine/Gr/GrCull.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <cstring>

namespace {

struct IMapVisTestAnswer {
    bool on = false;
    bool changed = false;
    bool reflectVisible = false;
};
IMapVisTestAnswer s_mapVisTest;

struct IMapVisDebug {
    uint16_t* image = nullptr;
    TArray<MapVisDebugLine> lines;
};
IMapVisDebug s_mapVisDebug;

constexpr float MAP_VIS_GRID_STEP = 192.0f;

// The chunk's 33 x 33 vertices through the terrain's height cursor; vertices the
// terrain does not have count as the zero plane.
void IMapVisChunkHeights(void* context, uint32_t cx, uint32_t cy, float* z) {
    const TrnTerrain* terrain = static_cast<const MapData*>(context)->terrain;
    std::memset(z, 0, MAP_VIS_CHUNK_VERTS * MAP_VIS_CHUNK_VERTS * sizeof(float));
    if (!terrain)
        return;
    MapGridRect rect = {cx * 32, cy * 32, cx * 32 + MAP_VIS_CHUNK_VERTS, cy * 32 + MAP_VIS_CHUNK_VERTS};
    rect.x1 = rect.x1 < terrain->dims.x + 1 ? rect.x1 : terrain->dims.x + 1;
    rect.y1 = rect.y1 < terrain->dims.y + 1 ? rect.y1 : terrain->dims.y + 1;
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1)
        return;
    MapIter<float> cursor;
    TrnGridCursorInit(&cursor, terrain, rect);
    do {
        std::memcpy(z + (cursor.Y() - rect.y0) * MAP_VIS_CHUNK_VERTS + cursor.X() - rect.x0,
                    cursor.Cell(), cursor.RunLength() * sizeof(float));
    } while (cursor.NextRun());
}

void IMapVisFrustumSpans(void*, const int range[2], GrCullRowSpan* spans) {
    const Coord2f step = {MAP_VIS_GRID_STEP, MAP_VIS_GRID_STEP};
    GrCullBuildGrid(&step, range, spans, nullptr);
}

MapVisSource IMapVisSource(MapData* map) {
    MapVisSource source = {};
    MapGetRect(&source.rect);
    source.visData = map->visData;
    source.context = map;
    source.chunkHeights = IMapVisChunkHeights;
    source.frustumSpans = IMapVisFrustumSpans;
    return source;
}

// The debug picture reads single vertices through the facade's cursors, which fall
// back to cell (0, 0) outside their tile tables.
struct IMapVisDebugCursors {
    const TrnTerrain* terrain;
    MapIter<float> heights;
    MapIter<uint8_t> tiles;
    const uint16_t* colors;
    uint32_t colorCount;
};

float IMapVisDebugZ(void* context, uint32_t x, uint32_t y) {
    IMapVisDebugCursors* c = static_cast<IMapVisDebugCursors*>(context);
    if (!c->terrain)
        return 0;
    c->heights.Seek(x, y);
    return *c->heights.Cell();
}

uint16_t IMapVisDebugTile(void* context, uint32_t x, uint32_t y) {
    IMapVisDebugCursors* c = static_cast<IMapVisDebugCursors*>(context);
    if (!c->terrain)
        return 0;
    c->tiles.Seek(x, y);
    uint8_t tile = *c->tiles.Cell();
    return tile < c->colorCount ? c->colors[tile] : 0;
}

} // namespace

void MapVisReset() {
    MapTraceAdd("MapVisReset");
    MapVisWindowReset();
}

void MapVisSetMargin(float z) {
    MapVisWindowSetMargin(z);
}

float MapVisGetMargin() {
    return MapVisWindowGetMargin();
}

void MapVisUpdate(float x, float y, float z, float reflectionZ, bool* changed,
                  bool* reflectVisible) {
    MapTraceAdd("MapVisUpdate", {x, y, z, reflectionZ});
    if (s_mapVisTest.on) {
        *changed = s_mapVisTest.changed;
        *reflectVisible = s_mapVisTest.reflectVisible;
        return;
    }
    MapData* map = MapGetData();
    ASSERT_MSG(map, "map");
    MapVisWindowUpdate(IMapVisSource(map), x, y, z, reflectionZ, changed, reflectVisible);
}

void MapVisFillVisible() {
    MapTraceAdd("MapVisFillVisible");
    MapVisWindowFillVisible();
}

const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end) {
    return MapVisWindowGetLevel(visType, level, end);
}

void MapVisToggleData() {
    MapVisWindowToggleData();
}

const uint16_t* MapGetTileColors(uint32_t* count) {
    // The terrain keeps no tile colours yet: every tile draws black.
    *count = 0;
    return nullptr;
}

void MapVisDebugBuild() {
    MapTraceAdd("MapVisDebugBuild");
    MapData* map = MapGetData();
    ASSERT_MSG(map, "map");
    IMapVisDebugCursors cursors = {};
    cursors.terrain = map->terrain;
    if (cursors.terrain) {
        const MapGridRect all = {0, 0, cursors.terrain->dims.x + 1, cursors.terrain->dims.y + 1};
        TrnGridCursorInit(&cursors.heights, cursors.terrain, all);
        TrnTileCursorInit(&cursors.tiles, cursors.terrain, all);
    }
    cursors.colors = MapGetTileColors(&cursors.colorCount);
    if (!s_mapVisDebug.image)
        s_mapVisDebug.image = new uint16_t[MAP_VIS_DEBUG_CX * MAP_VIS_DEBUG_CY];
    MapVisWindowDebugImage({&cursors, IMapVisDebugZ, IMapVisDebugTile}, s_mapVisDebug.image);
    Rect2f rect;
    MapVisWindowDebugLines(*MapGetRect(&rect), &s_mapVisDebug.lines);
}

// The graphics core has no line model or screen-space picture model yet: the picture and
// the lines are kept for MapVisDebugGetImage / MapVisDebugGetLines and nothing is queued.
void MapVisDebugQueueImage(TArray<HGrModel>*) {
    MapTraceAdd("MapVisDebugQueueImage");
}

void MapVisDebugQueueLines(TArray<HGrModel>*) {
    MapTraceAdd("MapVisDebugQueueLines");
}

void MapVisDebugDestroy() {
    MapTraceAdd("MapVisDebugDestroy");
    delete[] s_mapVisDebug.image;
    s_mapVisDebug.image = nullptr;
    s_mapVisDebug.lines.Clear();
}

const uint16_t* MapVisDebugGetImage() {
    return s_mapVisDebug.image;
}

const TArray<MapVisDebugLine>& MapVisDebugGetLines() {
    return s_mapVisDebug.lines;
}

void MapVisTestSetAnswer(bool changed, bool reflectVisible) {
    s_mapVisTest = {true, changed, reflectVisible};
}

void MapVisTestAnswerOff() {
    s_mapVisTest = {};
}
