#include "Engine/Map/MapVis.h"

#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLines.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <cstring>

namespace {

MapVisUpdateHook s_mapVisUpdateHook = nullptr;

struct IMapVisDebug {
    uint16_t* image = nullptr;
    TArray<MapVisDebugLine> lines;
    MapVisDebugObjects objects;
};
IMapVisDebug s_mapVisDebug;

// The line model's bound reaches this far each way from the middle of the boxes.
constexpr float MAP_VIS_DEBUG_LINE_BOUND = 90000.0f;
// The picture is drawn as the frame system draws its 2-D models (no depth test or
// writes, both faces), late, over the scene at the screen's top left corner in pixels.
constexpr uint32_t MAP_VIS_DEBUG_PICTURE_FLAGS = 0x3E0;
constexpr uint32_t MAP_VIS_DEBUG_PICTURE_SORT = 12;
constexpr float MAP_VIS_DEBUG_PICTURE_Z = 0.5f;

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

// Models start without a placement: the picture's pixels and the boxes' world points
// are drawn as they stand.
void IMapVisDebugPlace(HGrModel model) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// A texture of the picture and a material over it; the quad model is made once and
// afterwards only takes the new material.
void IMapVisDebugPicture() {
    MapVisDebugObjects& o = s_mapVisDebug.objects;
    uint8_t* level = reinterpret_cast<uint8_t*>(s_mapVisDebug.image);
    HGrTexture texture = GrTextureCreate(&level, GR_FORMAT_RGB_565, {MAP_VIS_DEBUG_CX, MAP_VIS_DEBUG_CY}, 1,
                                         GR_TEXTURE_NO_DETAIL_REDUCTION);
    const uint32_t op = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                            MAP_VIS_DEBUG_PICTURE_FLAGS, MAP_VIS_DEBUG_PICTURE_SORT);
    if (o.imageModel) {
        GrModelSetMaterial(o.imageModel, material);
    } else {
        const Rect2f pixels = {0, 0, float(MAP_VIS_DEBUG_CX), float(MAP_VIS_DEBUG_CY)};
        o.imageModel = GrBuildQuad(pixels, MAP_VIS_DEBUG_PICTURE_Z, 1, material);
        IMapVisDebugPlace(o.imageModel);
    }
    HandleCloseIfValid(o.material);
    HandleCloseIfValid(o.texture);
    o.material = material;
    o.texture = texture;
}

// The box edges as a line model, bounded round the middle of the boxes: the camera
// may stand far from the map's origin.
void IMapVisDebugLineModel() {
    MapVisDebugObjects& o = s_mapVisDebug.objects;
    HandleCloseIfValid(o.lineModel);
    o.lineModel = nullptr;
    const TArray<MapVisDebugLine>& lines = s_mapVisDebug.lines;
    if (!lines.Count())
        return;
    Coord2f lo = {lines[0].from.x, lines[0].from.y}, hi = lo;
    for (const MapVisDebugLine& line : lines) {
        for (const Coord3f* p : {&line.from, &line.to}) {
            lo = {p->x < lo.x ? p->x : lo.x, p->y < lo.y ? p->y : lo.y};
            hi = {p->x > hi.x ? p->x : hi.x, p->y > hi.y ? p->y : hi.y};
        }
    }
    const Coord3f centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, 0};
    const float r = MAP_VIS_DEBUG_LINE_BOUND;
    o.lineModel = GrBuildLines(lines.Count(), lines.Ptr(), {centre.x - r, centre.y - r, -r},
                               {centre.x + r, centre.y + r, r});
    IMapVisDebugPlace(o.lineModel);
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
    if (s_mapVisUpdateHook && s_mapVisUpdateHook(changed, reflectVisible))
        return;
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
    IMapVisDebugPicture();
    IMapVisDebugLineModel();
}

void MapVisDebugQueueImage(TArray<HGrModel>* models) {
    MapTraceAdd("MapVisDebugQueueImage");
    HGrModel model = s_mapVisDebug.objects.imageModel;
    if (!model)
        return;
    // The screen may have changed size since the last frame: the frustum maps the
    // picture's pixels onto the back buffer's, origin at the top left.
    float w = float(GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CX));
    float h = float(GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CY));
    w = w > 0 ? w : float(MAP_VIS_DEBUG_CX);
    h = h > 0 ? h : float(MAP_VIS_DEBUG_CY);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, float(MAP_VIS_DEBUG_CY) - h, w, float(MAP_VIS_DEBUG_CY)}, 1);
    GrModelSetFrustum(model);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    models->Add(model);
}

void MapVisDebugQueueLines(TArray<HGrModel>* models) {
    MapTraceAdd("MapVisDebugQueueLines");
    if (s_mapVisDebug.objects.lineModel)
        models->Add(s_mapVisDebug.objects.lineModel);
}

void MapVisDebugDestroy() {
    MapTraceAdd("MapVisDebugDestroy");
    delete[] s_mapVisDebug.image;
    s_mapVisDebug.image = nullptr;
    s_mapVisDebug.lines.Clear();
    MapVisDebugObjects& o = s_mapVisDebug.objects;
    for (HHandle* handle : {&o.lineModel, &o.imageModel, &o.material, &o.texture}) {
        HandleCloseIfValid(*handle);
        *handle = nullptr;
    }
}

const MapVisDebugObjects& MapVisDebugGetObjects() {
    return s_mapVisDebug.objects;
}

const uint16_t* MapVisDebugGetImage() {
    return s_mapVisDebug.image;
}

const TArray<MapVisDebugLine>& MapVisDebugGetLines() {
    return s_mapVisDebug.lines;
}

void MapVisSetUpdateHook(MapVisUpdateHook hook) {
    s_mapVisUpdateHook = hook;
}
