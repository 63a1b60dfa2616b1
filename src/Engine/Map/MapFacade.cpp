// The facade's queries over several modules, its forwards to single modules, the game
// clients' commands, the debug switches and the ground overlays' handles.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexShader.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Model/Model.h"

namespace {

// How far the intersection query looks along its direction.
constexpr float MAP_INTERSECT_REACH = 25000.0f;
// Surface codes of prop layers by their model's class flags, in order of precedence.
constexpr uint32_t MAP_SURFACE_FLAGS[3][2] = {{0x100, 28}, {0x10, 40}, {0x80, 12}};
// The mask keeps bits 2 to 5 of a tile value, so a ground code is a multiple of 4 between 0 and
// 60.
constexpr uint32_t MAP_SURFACE_TILE_MASK = 0x3c;
// Stands in when the masked bits are all zero, because 0 is MapQuerySurface's answer for a point
// without a surface.
constexpr uint32_t MAP_SURFACE_GROUND = 4;
constexpr uint32_t MAP_OVERLAY_KEY = HandleKey("ovrl");

// Asserts that a map is loaded, so the callers use its fields directly. Functions that may run
// without a map call MapGetData and test the result themselves.
MapData* IMapFacadeGet() {
    MapData* map = MapGetData();
    ASSERT_MSG(map, "map");
    return map;
}

// Looks the handle up under the key that both create functions gave to HandleCreate. The downcast
// relies on that key belonging to MapOverlay objects alone.
MapOverlay* IMapOverlayGet(HMapOverlay handle) {
    CHandleObject* object = HandleGet(handle, MAP_OVERLAY_KEY);
    ASSERT_MSG(object, "overlay");
    return static_cast<MapOverlay*>(object);
}

// Smallest power of two that is not below the value: 5 gives 8, 8 stays 8 and 0 gives 1. The value
// must not exceed 0x80000000, or the shift runs out to 0 and the loop does not end.
uint32_t IMapNextPow2(uint32_t value) {
    uint32_t pow2 = 1;
    while (pow2 < value)
        pow2 <<= 1;
    return pow2;
}

} // namespace

// Averages nothing itself: the point and radius go to the terrain as one circle, and the result is
// 0 when the query finds nothing, whatever was written to the local.
float MapGetTerrainAltitude(const Coord2f& point, float radius) {
    float altitude = 0;
    bool found = TrnQueryAltitudeCircle(IMapFacadeGet()->terrain, {point.x, point.y, radius},
                                        &altitude, nullptr);
    ASSERT_MSG(found, "found");
    return found ? altitude : 0;
}

// Both queries share t, a multiple of the direction vector and not a distance unless that vector
// has unit length. The props go first and may lower t, and the ground then has to beat what is
// left.
bool MapQueryIntersectAll(const Coord3f& origin, const Coord3f& direction, Coord3f* point,
                          uint32_t* plane) {
    MapData* map = IMapFacadeGet();
    float t = MAP_INTERSECT_REACH;
    bool hit = false;
    *plane = 0;
    uint32_t prop = 0, layer = 0;
    // The prop query takes two points instead of a direction, so the second point lies one
    // direction vector past the origin.
    const Coord3f towards = {origin.x + direction.x, origin.y + direction.y,
                             origin.z + direction.z};
    if (map->props && PropsIntersectSegment(map->props, origin, towards, &t, &prop, &layer)) {
        // The path data is asked with the layer number less one. Without path data a prop hit
        // reports plane 0, the same as the ground.
        hit = true;
        *plane = map->path ? PathGetPropMap(map->path, prop, layer - 1) : 0;
    }
    // The ground only counts where it is nearer than the prop hit.
    if (map->terrain && TrnQueryRay(map->terrain, origin, direction, &t)) {
        hit = true;
        *plane = 0;
    }
    // A miss still leaves defined output: the point is zeroed here and the plane has been 0 since
    // the start.
    if (!hit) {
        *point = {0, 0, 0};
        return false;
    }
    *point = {origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z};
    return true;
}

// A nonzero plane stands for a prop layer and is judged by the prop's model, while plane 0 is
// judged by the terrain tile. The answer 0 means that no surface could be told.
uint32_t MapQuerySurface(const PathPoint& point) {
    MapData* map = IMapFacadeGet();
    if (point.plane) {
        // Both stay at -1 when there is no path data, and the test for prop >= 0 below then leads
        // to the answer 0.
        int32_t prop = -1, layer = -1;
        if (map->path)
            PathGetProp(map->path, point.plane, &prop, &layer);
        HModel model =
            prop >= 0 && map->props ? PropsGetModel(map->props, uint32_t(prop)) : nullptr;
        if (!model)
            return 0;
        uint32_t flags = ModelGetClassFlags(model);
        // The model handle is this function's to close, which has to wait until the flags are
        // read.
        HandleClose(model);
        // The first matching row wins, so flags 0x110 give 28 and not 40, and flags 0x90 give 40
        // and not 12.
        for (const auto& entry : MAP_SURFACE_FLAGS)
            if (flags & entry[0])
                return entry[1];
        return 0;
    }
    TrnVertexCoord vertex;
    if (!map->terrain || !TrnQueryVertexFromPoint(map->terrain, {point.x, point.y}, &vertex))
        return 0;
    // A tile value of 0x47 gives 4 and 0x48 gives 8. A value of 0x43 masks to 0 and is reported as
    // the ground code 4.
    uint32_t surface = TrnGetTileValue(map->terrain, vertex.i, vertex.j) & MAP_SURFACE_TILE_MASK;
    return surface ? surface : MAP_SURFACE_GROUND;
}

// On entry distance holds the farthest hit the caller accepts, and the model test updates it on a
// hit. Index 0 is also a valid prop, so the return value has to be checked before index is used.
bool MapQueryPropAt(const Coord3f& origin, const Coord3f& direction, float* distance,
                    uint32_t* index) {
    MapData* map = IMapFacadeGet();
    *index = 0;
    bool found = false;
    // A map without props counts as having none, so the loop is passed over and distance stays as
    // the caller set it.
    uint32_t count = map->props ? PropsGetCount(map->props) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The bounds are only a filter: they must not shorten the caller's distance.
        float bounds = *distance;
        // The bounds test runs first, so the model test is made just for props whose bounds are
        // hit within the current distance.
        if (PropsIntersectBounds(map->props, i, origin, direction, &bounds) &&
            PropsIntersectModel(map->props, i, origin, direction, distance)) {
            *index = i;
            // The loop goes on after a hit, since a later prop may be nearer. Each further model
            // is tested against the distance left by the earlier hits.
            found = true;
        }
    }
    return found;
}

// Returns the caller's own pointer, so the call can be used inside an expression. An element out
// of range gives a zero size after the assert.
Coord2f* MapGetElementSize(Coord2f* size, uint32_t element) {
    ASSERT_MSG(element < MAP_ELEMENTS, "element < MAP_ELEMENTS");
    *size = element < MAP_ELEMENTS ? TrnGetElementSize(element) : Coord2f{0, 0};
    return size;
}

TrnVertexRect* MapGetVertexRect(TrnVertexRect* rect) {
    *rect = TrnGetVertexRect(IMapFacadeGet()->terrain);
    return rect;
}

// Accepts a map without terrain: the rectangle is then zeroed and the result is false.
bool MapGetTerrainBasics(TrnVertexRect* vertices) {
    const TrnTerrain* terrain = IMapFacadeGet()->terrain;
    *vertices = terrain ? TrnGetVertexRect(terrain) : TrnVertexRect{};
    return terrain != nullptr;
}

bool MapQueryVertexRect(const Rect2f& worldRect, uint32_t flags, TrnVertexRect* vertexRect,
                        TrnVertexOrigin* origin, Coord2u* size) {
    ASSERT_MSG(vertexRect, "vertexRect");
    return TrnQueryVertexRect(IMapFacadeGet()->terrain, worldRect, flags, vertexRect, origin, size);
}

// The cursor is the caller's storage, filled in for the given rectangle and handed back for use in
// an expression.
MapIter<uint8_t>* MapGetTileGridCursor(MapIter<uint8_t>* cursor, const MapGridRect& rect) {
    TrnTileCursorInit(cursor, IMapFacadeGet()->terrain, rect);
    return cursor;
}

const uint16_t* MapGetTileColors(uint32_t* count) {
    // A map without terrain has no tiles (the debug image then draws them black).
    const TrnTerrain* terrain = IMapFacadeGet()->terrain;
    if (!terrain) {
        *count = 0;
        return nullptr;
    }
    return TrnGetTileColors(terrain, count);
}

MapIter<float>* MapGetTerrainGridCursor(MapIter<float>* cursor, const MapGridRect& rect) {
    TrnGridCursorInit(cursor, IMapFacadeGet()->terrain, rect);
    return cursor;
}

const uint32_t* MapGetTileValues(uint32_t* count) {
    return TrnGetTileValues(IMapFacadeGet()->terrain, count);
}

HHandle MapGetTerrainLightTexture(const Coord2u& vertex) {
    // The terrain call insists on a place for the level, which this query drops.
    uint32_t level = 0;
    return TrnGetChunkLightTexture(IMapFacadeGet()->terrain, vertex, &level);
}

HHandle MapGetCubeMap(const Coord3f& point) {
    return CubeMapGetNearest(IMapFacadeGet()->cubeMap, point);
}

// Works before a map is loaded, unlike MapGetCubeMap: the module is then asked with a null cube
// map set.
HHandle MapGetCubeMapDefault(uint32_t selector) {
    MapData* map = MapGetData();
    return CubeMapGetDefault(map ? map->cubeMap : nullptr, selector);
}

float MapGetWaterLevel() {
    return MapWaterGetLevel(IMapFacadeGet()->water);
}

uint32_t MapGetWaterType() {
    return EnvGetWaterType(IMapFacadeGet()->environment);
}

// Type 0 gives the environment's present colors and intensities, type 1 its base ones. Any other
// type asserts and leaves the caller's record as it was.
void MapGetLights(uint32_t type, MapLights* lights) {
    Environment* env = IMapFacadeGet()->environment;
    switch (type) {
    case 0: {
        // The sun's angle is the map's own in either record.
        MapLights base;
        // EnvGetLights has no angle to give, so the base lights are read into a local record for
        // the sake of their angle alone.
        EnvGetBaseLights(env, base.colors, base.intensities, &base.angle);
        EnvGetLights(env, lights->colors, lights->intensities);
        lights->angle = base.angle;
        break;
    }
    case 1:
        EnvGetBaseLights(env, lights->colors, lights->intensities, &lights->angle);
        break;
    default:
        ASSERT_NO_VALID_CASE(type);
    }
}

void MapGetMissionVectors(Coord3f* position, Coord3f* target) {
    MapMissionGetVectors(&IMapFacadeGet()->mission, position, target);
}

// The pointer leads into the mission's own list and is not a copy. It is null for an index past
// the end.
const MapMissionStart* MapGetMissionStart(uint32_t kind, uint32_t index) {
    return MapMissionGetStart(&IMapFacadeGet()->mission, kind, index);
}

uint32_t MapGetMissionStartCount(uint32_t kind) {
    return MapMissionGetStartCount(&IMapFacadeGet()->mission, kind);
}

bool MapIsPathInSync() {
    return PathIsInSync(IMapFacadeGet()->path);
}

void MapEnableTerrain(uint32_t on) {
    TrnEnable(IMapFacadeGet()->terrain, on);
}

void MapSetTerrainBudget(uint32_t level) {
    TrnSetBudget(IMapFacadeGet()->terrain, level);
}

void MapFireworksStart(const char16_t* texture1, const char16_t* texture2, const char16_t* texture3,
                       const char16_t* texture4, const char16_t* skyTexture,
                       const char16_t* soundName, uint32_t style) {
    EnvFireworksStart(IMapFacadeGet()->environment, texture1, texture2, texture3, texture4,
                      skyTexture, soundName, style);
}

void MapFireworksStop() {
    EnvFireworksStop(IMapFacadeGet()->environment);
}

void MapSetSightState(uint32_t key, uint32_t state) {
    StSetState(IMapFacadeGet()->sight, key, state);
}

// Switching on rebuilds the tile image from the current path data each time. Switching off leaves
// the overlay texture in place and just changes the terrain's display mode. Terrain and path must
// both be present, which MapDevOverlay checks before calling.
void MapTogglePathTiles() {
    MapData* map = IMapFacadeGet();
    if (map->pathTilesShown) {
        map->pathTilesShown = 0;
    } else {
        uint32_t dims[2] = {};
        TArray<uint8_t> tiles;
        Rect2f rect;
        PathGetTileMap(map->path, *MapGetRect(&rect), dims, &tiles);
        const uint32_t w = IMapNextPow2(dims[0]), h = IMapNextPow2(dims[1]);
        // Both sides are powers of two and the width is raised to at least the height. Tiles of
        // 300 by 100 need a 512 by 128 image, and tiles of 100 by 300 need 512 by 512 instead of
        // 128 by 512.
        const Coord2u image = {w > h ? w : h, h};
        uint8_t** bits = GrImageAllocate(GR_FORMAT_RGB_565, image, 1, nullptr);
        ASSERT_MSG(bits, "bits");
        // The image has a single level, so bits[0] is all of it. RGB 565 takes two bytes a pixel,
        // hence the 16-bit pointer. The tile and image sizes are passed separately because the
        // image may be larger.
        MapPathTilesFill(tiles.Ptr(), dims[0], dims[1], reinterpret_cast<uint16_t*>(bits[0]),
                         image.x, image.y);
        HHandle texture = GrTextureCreate(bits, GR_FORMAT_RGB_565, image, 1, 0);
        // The bits are freed after the texture has been made from them.
        GrImageFree(bits);
        TrnSetOverlayTexture(map->terrain, texture);
        // Closes the handle this function got from GrTextureCreate, after the terrain has been
        // given the texture.
        HandleClose(texture);
        map->pathTilesShown = 1;
    }
    // Runs for both directions of the switch, after the flag has its new value, so the terrain's
    // mode follows pathTilesShown.
    TrnSetDisplayMode(map->terrain, map->pathTilesShown);
}

void MapTogglePathDebug(uint32_t color) {
    PathToggleDebug(IMapFacadeGet()->path, color);
}

// Flips the flag in the terrain's own record, so a terrain must exist. MapDevAction makes sure of
// that.
void MapToggleTerrainDebug() {
    TrnTerrain* terrain = IMapFacadeGet()->terrain;
    terrain->showEdges = !terrain->showEdges;
}

namespace {
struct MapDevCells {
    bool shown;
    uint8_t marks[MAP_DEV_CELLS * MAP_DEV_CELLS];
};
// Held once for the whole program and not in MapData, so the switch outlasts a change of map.
MapDevCells s_mapDevCells = {};
} // namespace

// The marks are cleared on both switches, so a new showing starts from an empty grid.
void MapDevToggleCellDebug() {
    s_mapDevCells.shown = !s_mapDevCells.shown;
    MemZero(s_mapDevCells.marks, sizeof(s_mapDevCells.marks));
}

// A caller that wants just the state may pass null. The pointer handed out is to the static array
// itself, so it stays valid and shows later changes.
bool MapDevGetCellDebug(const uint8_t** marks) {
    if (marks)
        *marks = s_mapDevCells.marks;
    return s_mapDevCells.shown;
}

// Asks MapGetData directly, so the command does nothing without a map or terrain where the
// facade's getter would assert.
void MapDevAction() {
    const MapData* map = MapGetData();
    if (map && map->terrain)
        MapToggleTerrainDebug();
}

// Tests terrain and path together, because the toggle passes both on without looking at them.
void MapDevOverlay() {
    const MapData* map = MapGetData();
    if (map && map->terrain && map->path)
        MapTogglePathTiles();
}

// Reads the switches without changing them. A map without terrain reports its edges as 0.
void MapDevReport() {
    const MapData* map = MapGetData();
    if (!map) {
        LogMsg(LOG_DEBUG, "Map developer switches: no map");
        return;
    }
    LogMsg(LOG_DEBUG, "Map developer switches: vis debug %u, cells %u, path tiles %u, terrain edges %u",
           MapGetPref(MAP_PREF_DEBUG_VIS), uint32_t(s_mapDevCells.shown),
           uint32_t(map->pathTilesShown != 0), uint32_t(map->terrain && map->terrain->showEdges));
}

void MapToggleOccluderDebug() {
    LogMsg(LOG_DEBUG, "Occlusion plane rendering is only enabled for Dev. build versions.");
}

HMapOverlay MapOverlayCreate(const Rect2f& rect, uint32_t layerCount, const HHandle* textures,
                             const uint32_t* layerFlags) {
    // The overlay calls are traced like the frame's, for the game modules' tests.
    MapTraceAdd("MapOverlayListCreate", {rect.x0, rect.y0, rect.x1, rect.y1, float(layerCount)});
    // The overlay is made in the map's own overlay list, and the handle returned is the caller's
    // way to it. The key must match the one IMapOverlayGet uses.
    MapOverlay* overlay =
        MapOverlayListCreate(&IMapFacadeGet()->overlays, rect, layerCount, textures, layerFlags);
    return HandleCreate(overlay, "HMapOverlay", MAP_OVERLAY_KEY);
}

// Takes no center, so the place of the circle comes from MapOverlaySetPosition.
HMapOverlay MapOverlayCreateCircle(float radius, uint32_t layerCount, const HHandle* textures,
                                   const uint32_t* layerFlags) {
    MapTraceAdd("MapOverlayListCreateCircle", {radius, float(layerCount)});
    MapOverlay* overlay = MapOverlayListCreateCircle(&IMapFacadeGet()->overlays, radius,
                                                     layerCount, textures, layerFlags);
    return HandleCreate(overlay, "HMapOverlay", MAP_OVERLAY_KEY);
}

// The layer must exist in the overlay, as it indexes the array directly. A texture comes back as a
// duplicate handle, which the caller has to close, and a layer without a texture gives null.
HHandle MapOverlayGetLayerTexture(HMapOverlay handle, uint32_t layer) {
    MapOverlay* overlay = IMapOverlayGet(handle);
    HHandle texture = overlay->layers[layer].texture;
    return texture ? HandleDuplicate(texture) : nullptr;
}

// Sets one bit and keeps the other flags, so MapOverlayShow can undo it by clearing that bit.
void MapOverlayHide(HMapOverlay handle) {
    IMapOverlayGet(handle)->flags |= MAP_OVERLAY_HIDDEN;
}

void MapOverlayShow(HMapOverlay handle) {
    IMapOverlayGet(handle)->flags &= ~MAP_OVERLAY_HIDDEN;
}

void MapOverlaySetColor(HMapOverlay handle, uint32_t color) {
    // A float cannot hold every 32-bit integer exactly, so the color is traced in two halves:
    // 0xFF804020 becomes 65408 and 16416.
    MapTraceAdd("MapOverlaySetColor", {float(color >> 16), float(color & 0xFFFF)});
    // The call picks the overload that takes a MapOverlay pointer, so it does not call itself. The
    // setters below work the same way.
    MapOverlaySetColor(IMapOverlayGet(handle), color);
}

void MapOverlaySetAlpha(HMapOverlay handle, uint8_t alpha) {
    MapOverlaySetAlpha(IMapOverlayGet(handle), alpha);
}

void MapOverlaySetLayerParams(HMapOverlay handle, uint32_t count,
                              const MapOverlayLayerParam* params) {
    MapOverlaySetLayerParams(IMapOverlayGet(handle), count, params);
}

void MapOverlaySetPosition(HMapOverlay handle, const MapPoint& position, const Coord2f& rotation) {
    MapTraceAdd("MapOverlaySetPosition",
                {position.x, position.y, float(position.plane), rotation.x, rotation.y});
    MapOverlaySetPosition(IMapOverlayGet(handle), position, rotation);
}

void MapOverlaySetTextureScale(HMapOverlay handle, float scale) {
    // The scale may shrink to any value as far as this check goes, but must not exceed 1.
    ASSERT_MSG(scale <= 1.0f, "scale <= 1.0f");
    MapOverlaySetTextureScale(IMapOverlayGet(handle), scale);
}

void MapOverlaySetRect(HMapOverlay handle, const Rect2f& rect) {
    MapTraceAdd("MapOverlaySetRect", {rect.x0, rect.y0, rect.x1, rect.y1});
    MapOverlaySetRect(IMapOverlayGet(handle), rect);
}

void MapOverlaySetRadius(HMapOverlay handle, float radius) {
    MapTraceAdd("MapOverlaySetRadius", {radius});
    MapOverlaySetRadius(IMapOverlayGet(handle), radius);
}

void MapOverlaySetLayerTexture(HMapOverlay handle, uint32_t layer, HHandle texture) {
    MapOverlaySetLayerTexture(IMapOverlayGet(handle), layer, texture);
}
