/*
 * Runs the current map: loads or replaces it, advances it each frame and queues its models for
 * drawing. MapUpdate must come first in a frame, because it stores the camera and the
 * water-visible flag that MapRenderReflection and MapRender read; MapWarmUp shows the full order.
 * Both render passes collect models, bind them to a frustum under the camera's view, then add the
 * environment under a second view centred on the camera. The reflection pass and the warm-up share
 * map->renderModels, which has to be empty when either starts. Preferences are kept outside the
 * map and outlast it.
 */
#include "Engine/Map/Map.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/ProfStage.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapCamera.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnMapMgr.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/Zones.h"
#include "Engine/Model/Model.h"

namespace {

constexpr float MAP_DEFAULT_SIDE = 6144.0f;
// The sound listener never lies farther than this from the camera's target.
constexpr float MAP_LISTENER_REACH = 360.0f;
constexpr uint32_t MAP_SOUND_STOP_VALUE = 500;
constexpr uint32_t MAP_UPDATED = 0x1;      // updateFlags: updated since the load or warm-up
constexpr uint32_t MAP_DEVICE_RESET = 0x2; // updateFlags: the one device reset is done
constexpr uint32_t MAP_RENDER_OVERLAYS = 0x1;
constexpr uint32_t MAP_RENDER_WATER = 0x2;
// Bits of the environment's water flags, saying what the current water wants mirrored.
// MapRenderReflection weighs them against the reflections preference.
constexpr uint32_t MAP_REFLECT_MODELS = 0x1;
constexpr uint32_t MAP_REFLECT_PROPS = 0x2;
constexpr uint32_t MAP_REFLECT_TERRAIN = 0x4;
// Inclusive: MapSetPref takes 0 to 3 and ignores anything larger.
constexpr uint32_t MAP_PREF_VALUE_LIMIT = 3;
constexpr float MAP_HIGH_DETAIL_HAZE_SCALE = 1.55f;
constexpr float MAP_HIGH_DETAIL_LOD_SCALE = 10.0f;
// The warm-up's clear colour when the render reports none.
constexpr uint32_t MAP_WARMUP_CLEAR = 0xFF000000;

uint32_t s_mapPrefDebugVis = 0;
uint32_t s_mapPrefReflections = 2;
uint32_t s_mapPrefHighDetail = 0;

// For calls that make sense only with a map loaded. Those that must also work without one, such as
// MapUnload and MapCinematicEnd, call MapGetData and test the result.
MapData* IMapGet() {
    MapData* map = MapGetData();
    ASSERT_MSG(map, "map");
    return map;
}

// Silent during event playback. The display name is allocated for this call and freed here once
// logged.
void IMapLogName(uint32_t severity, const char16_t* format, const char16_t* name) {
    if (EventContextIsPlayback())
        return;
    char16_t* display = FileMakeDisplayName(name);
    LogMsg(severity, format, display);
    MemFree(display);
}

void IMapDestroy(MapData* map) {
    MapCameraReset();
    // The release hook receives the map while its data still exists, so it has to run before
    // MapDataDestroy.
    if (map->standIn && g_mapStandIn)
        g_mapStandIn->release(map);
    MapDataDestroy(map);
}

// Opens and parses one stream; null when it does not open, is empty or fails.
MapData* IMapParse(const char16_t* name, uint32_t fileId, uint32_t mapType,
                   MsProgress* progress) {
#if defined(_WIN32)
    // A nonzero id opens stream 1 of the archive file, the one IMapRebuild can renew; without an
    // id the plain name is opened.
    HFile file = fileId ? FileOpenArchiveId(nullptr, fileId, 1, FILE_OPEN_READ, nullptr)
                        : FileOpen(name, FILE_OPEN_READ, nullptr);
#else
    // The file layer is the Windows build's: natively only "(null)" loads.
    (void)fileId;
    HFile file = nullptr;
#endif
    if (!file)
        return nullptr;
    MapData* map = nullptr;
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    if (bytes)
        map = MapDataParse(mapType, name, bytes, data, progress);
    // The parser reads the locked bytes in place, so the lock is held until it returns, and it is
    // given back before the handle closes. An empty file skips the parser but still comes through
    // here.
    FileUnlockData(file, data);
    HandleClose(file);
    return map;
}

// Rebuilds stream 1 of the archive file from its stream 0.
bool IMapRebuild(uint32_t fileId, uint32_t mapType) {
#if defined(_WIN32)
    HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_READ, nullptr);
#else
    HFile file = nullptr;
#endif
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    bool rebuilt = false;
    if (bytes) {
        MsProgress progress;
        // The rebuild reports to a tracker of its own with no callback, so the progress of the
        // load that asked for it does not move.
        MapProgressInit(&progress, nullptr, nullptr);
        // Scratch space for MapRebloat. The bytes are dropped on return, and the retry in
        // MapLoadFile opens stream 1 again.
        TArray<uint8_t> output(256);
        rebuilt = MapRebloat(fileId, mapType, bytes, data, &output, &progress);
    }
    FileUnlockData(file, data);
    HandleClose(file);
    return rebuilt;
}

// Pushes the switch into every module that has a detail setting. It can run with no map loaded;
// the terrain scale is then sent with a null terrain.
void IMapSetHighDetail(uint32_t on) {
    EnvSetHazeScale(on ? MAP_HIGH_DETAIL_HAZE_SCALE : 1.0f);
    ZonesSetDetail(on ? 2 : 1);
    PropsSetDetail(on ? 2 : 1);
    TrnSetViewScale(on ? 2 : 1);
    MapData* map = MapGetData();
    TrnSetLodScale(map ? map->terrain : nullptr, on ? MAP_HIGH_DETAIL_LOD_SCALE : 1.0f);
    ModelForceFullDetail(on != 0);
    ModelDisableImpostors(on != 0);
}

void IMapTraceVec(const char* name, const Coord3f& a, const Coord3f& b) {
    MapTraceAdd(name, {a.x, a.y, a.z, b.x, b.y, b.z});
}

// Starts from the identity, so a second call under the same push replaces the first view. Callers
// push the view transform before and pop it after.
void IMapLookAt(const Coord3f& eye, const Coord3f& target, const Coord3f& up) {
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    IMapTraceVec("LookAt", eye, target);
}

// The occluders' triangles as the frustum's volumes, the frustum bound to the models
// from `first` on.
// The trace keeps the per-frame order checked by the facade's tests.
void IMapPropsRender(MapData* map, uint32_t reflection, float time, TArray<HGrModel>* models,
                     TArray<HGrModel>* second) {
    // Traced before the call, so the count is that of the models queued ahead of the props.
    MapTraceAdd("PropsRender", {float(reflection), time, float(map->updateCount),
                                float(models->Count()), second ? 1.0f : 0.0f});
    PropsRender(map->props, reflection, time, map->updateCount, models, second);
}

void IMapSoundEnable(MapData* map, uint32_t nearest, uint32_t area) {
    MapTraceAdd("MapSoundEnable", {float(nearest), float(area)});
    if (map->sound)
        MapSoundEnable(map->sound, nearest, area);
}

void IMapOcclude(MapData* map, TArray<HGrModel>* models, uint32_t first) {
    TArray<Coord3f>& triangles = map->occluderTriangles;
    // The array is kept in the map for reuse; the triangles of the previous pass are dropped
    // first.
    triangles.Shrink(0);
    if (map->occluders)
        OccludersGetTriangles(map->occluders, map->camPos, &triangles);
    MapTraceAdd("OccludersGetTriangles", {float(triangles.Count() / 3)});
    // Three corners make one volume, so 12 points give 4. The call is made with zero triangles
    // too, which replaces the volumes of an earlier pass, and it comes before the models are
    // bound.
    GrFrustumSetTriangleVolumes(triangles.Count() / 3, triangles.Ptr());
    if (models->Count() > first)
        GrModelSetFrustumList(models->Count() - first, models->Ptr() + first);
    MapTraceAdd("FrustumBind", {float(first), float(models->Count())});
}

} // namespace

// A map that cannot be loaded is replaced by the default one, so a bad file name still ends with a
// map in the slot. The previous map stays in place until the new one is built, which means both
// are in memory for a while.
bool MapLoad(const char16_t* fileName, MapProgressProc progress, void* user) {
    ASSERT_MSG(fileName, "filename");
    MapVisReset();
    MsProgress tracker;
    MapProgressInit(&tracker, progress, user);
    MapData* map = MapLoadFile(fileName, MAP_TYPE_CLIENT, &tracker);
    if (!map) {
        if (!EventContextIsPlayback())
            LogMsg(LOG_ERROR, "Creating default map");
        // The failed load may have advanced the progress; it goes back to the start of the top
        // task before the default map reports its own.
        tracker.m_current = tracker.m_tasks.Top()->start;
        tracker.Report(0.0f);
        map = MapDataCreateDefault(MAP_TYPE_CLIENT, {MAP_DEFAULT_SIDE, MAP_DEFAULT_SIDE},
                                   &tracker);
        ASSERT_MSG(map, "map");
    }
    // The old map is destroyed before PropSet puts the new one in its slot, so nothing between
    // these two steps should look up the current map.
    if (MapData* old = MapGetData())
        IMapDestroy(old);
    // A loaded map's queries are answered by its own modules.
    MapPlaneQueryInstall();
    PropSet(PROP_SLOT_MAP, map);
    tracker.m_tasks.Clear();
    return map != nullptr;
}

// Makes at most two attempts. When the first fails and the name has an archive id, the stream is
// rebuilt and parsed once more; a plain file name has nothing to rebuild from and gets a single
// try. The name "(null)" skips the files and yields the default map. Null is returned to the
// caller, and MapLoad answers it with a default map.
MapData* MapLoadFile(const char16_t* fileName, uint32_t mapType, MsProgress* progress) {
    ASSERT_MSG(fileName, "filename");
    if (!StrCmp(fileName, u"(null)")) {
        MapData* map = MapDataCreateDefault(mapType, {MAP_DEFAULT_SIDE, MAP_DEFAULT_SIDE},
                                            progress);
        ASSERT_MSG(map, "map");
        return map;
    }
    uint32_t fileId = ExtractArchiveFileId(fileName, nullptr);
    for (uint32_t attempt = 1;; ++attempt) {
        if (MapData* map = IMapParse(fileName, fileId, mapType, progress))
            return map;
        if (attempt == 2 || !fileId)
            break;
        IMapLogName(LOG_PERF, u"Map file '%s' failed to load.  Attempting to re-bloat.",
                    fileName);
        if (!IMapRebuild(fileId, mapType))
            break;
    }
    IMapLogName(LOG_ERROR, u"Map '%s' failed to load", fileName);
    return nullptr;
}

// Also works with no map loaded. Sounds are stopped before the map goes, and the slot is cleared
// last.
void MapUnload() {
    MapVisDebugDestroy();
    MapTraceAdd("SndStopAll", {float(MAP_SOUND_STOP_VALUE)});
    MapSoundGetProcs().stopAll(MAP_SOUND_STOP_VALUE);
    if (MapData* map = MapGetData())
        IMapDestroy(map);
    // The terrain keeps its grids for the next map of the same size; with no map
    // wanted, give that memory back.
    TrnReleaseSpareGrids();
    PropSet(PROP_SLOT_MAP, nullptr);
}

void MapSetId(uint32_t id) {
    IMapGet()->mapId = id;
}

uint32_t MapGetId() {
    return IMapGet()->mapId;
}

// The texture quality is kept by the terrain module and read back from it; the other preferences
// are the statics above.
uint32_t MapGetPref(uint32_t pref) {
    switch (pref) {
    case MAP_PREF_DEBUG_VIS:
        return s_mapPrefDebugVis;
    case MAP_PREF_REFLECTIONS:
        return s_mapPrefReflections;
    case MAP_PREF_TEX_QUALITY:
        return uint32_t(TrnGetPref(TRN_PREF_TEX_QUALITY));
    case MAP_PREF_HIGH_DETAIL:
        return s_mapPrefHighDetail;
    default:
        ASSERT_NO_VALID_CASE(pref);
        return 0;
    }
}

void MapSetPref(uint32_t pref, uint32_t value) {
    if (value > MAP_PREF_VALUE_LIMIT)
        return;
    switch (pref) {
    case MAP_PREF_DEBUG_VIS:
        s_mapPrefDebugVis = value;
        break;
    case MAP_PREF_REFLECTIONS:
        s_mapPrefReflections = value;
        // The terrain keeps its own copy of this preference, so both must change together.
        TrnSetPref(TRN_PREF_REFLECTIONS, int32_t(value));
        break;
    case MAP_PREF_TEX_QUALITY:
        TrnSetPref(TRN_PREF_TEX_QUALITY, int32_t(value));
        break;
    case MAP_PREF_HIGH_DETAIL:
        // Only a change between off and on is applied. Going from 1 to 3 does nothing, since both
        // mean on.
        if ((value != 0) == (s_mapPrefHighDetail != 0))
            break;
        // Stored as 0 or 1, so MapGetPref returns 1 after a 3 was set.
        s_mapPrefHighDetail = value != 0;
        IMapSetHighDetail(s_mapPrefHighDetail);
        break;
    default:
        ASSERT_NO_VALID_CASE(pref);
    }
}

// The ray is tested against the terrain alone; props and zones are not asked.
bool MapQueryIntersection(const Coord3f& origin, const Coord3f& direction, float* distance) {
    return TrnQueryRay(IMapGet()->terrain, origin, direction, distance);
}

bool MapQueryLine(const Coord2f& from, const Coord2f& to, TArray<Coord3f>* vertices) {
    return TrnQueryLine(IMapGet()->terrain, from, to, vertices);
}

// Turns a map of blocked or marked tiles, one byte each, into 16-bit texels whose bits 11 to 14
// hold how much of the texel is covered by nonzero tiles, from 0 to 15. Equal sizes need no
// blending and write 0 or 15 directly, 15 being 0x7800. The target may be larger than the source
// but not smaller on either axis.
void MapPathTilesFill(const uint8_t* tiles, uint32_t sw, uint32_t sh, uint16_t* texels,
                      uint32_t dw, uint32_t dh) {
    ASSERT_MSG(dw >= sw && dh >= sh, "dstDims.x >= srcDims.x && dstDims.y >= srcDims.y");
    ASSERT_MSG(MathIsPow2(dw) && MathIsPow2(dh), "MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y)");
    if (dw == sw && dh == sh) {
        for (uint32_t i = 0; i < sw * sh; ++i)
            texels[i] = tiles[i] ? 0x7800 : 0;
        return;
    }
    // In units of 1/dw x 1/dh of a tile a texel covers sw x sh and a tile dw x dh, so a
    // texel meets at most two tiles per axis.
    const uint64_t area = uint64_t(sw) * sh;
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x) {
            uint64_t sum = 0;
            // Starts at the tile holding the texel's first edge and stops at the first tile past
            // its last. With 3 tiles across 4 texels, texel 1 spans units 3 to 6, so it meets tile
            // 0 (0 to 4) and tile 1 (4 to 8).
            for (uint32_t ty = y * sh / dh; ty < sh && uint64_t(ty) * dh < uint64_t(y + 1) * sh; ++ty)
                for (uint32_t tx = x * sw / dw; tx < sw && uint64_t(tx) * dw < uint64_t(x + 1) * sw;
                     ++tx) {
                    if (!tiles[ty * sw + tx])
                        continue;
                    // The overlap of the two spans. The loop bounds admit only tiles that meet the
                    // texel, so the unsigned difference cannot wrap. In the case above tile 0
                    // gives 1 unit and tile 1 gives 2.
                    uint64_t wx = std::min<uint64_t>(uint64_t(x + 1) * sw, uint64_t(tx + 1) * dw) -
                                  std::max<uint64_t>(uint64_t(x) * sw, uint64_t(tx) * dw);
                    uint64_t wy = std::min<uint64_t>(uint64_t(y + 1) * sh, uint64_t(ty + 1) * dh) -
                                  std::max<uint64_t>(uint64_t(y) * sh, uint64_t(ty) * dh);
                    sum += wx * wy;
                }
            // Coverage is rounded to 256ths, then to 15ths, then shifted into place. If a third of
            // the texel is covered, with sum 4 and area 12, the steps give 85, then 5, then
            // 0x2800. Full coverage gives 256, then 15, then 0x7800, the same as the equal-size
            // path.
            texels[y * dw + x] = uint16_t(((area / 2 + sum * 256) / area * 15 + 128) >> 8 << 11);
        }
}

void MapApplyPrefs() {
    MapData* map = MapGetData();
    if (map && map->terrain)
        TrnPrefsApply(map->terrain);
}

// Turns off fading for props and zones and the nearest sounds, while area sounds stay on. The
// cinematic flag also makes MapUpdate leave the sound listener at the camera.
void MapCinematicBegin() {
    MapData* map = IMapGet();
    map->cinematic = 1;
    TrnSetBudget(map->terrain, 1);
    MapTraceAdd("PropsEnableFading", {0});
    PropsEnableFading(map->props, 0);
    MapTraceAdd("ZonesEnableFading", {0});
    ZonesEnableFading(map->zones, 0);
    IMapSoundEnable(map, 0, 1);
}

// Undoes MapCinematicBegin and also enables the terrain. Does nothing without a map, so it may be
// called after an unload.
void MapCinematicEnd() {
    MapData* map = MapGetData();
    if (!map)
        return;
    map->cinematic = 0;
    TrnSetBudget(map->terrain, 0);
    TrnEnable(map->terrain, 1);
    MapTraceAdd("PropsEnableFading", {1});
    PropsEnableFading(map->props, 1);
    MapTraceAdd("ZonesEnableFading", {1});
    ZonesEnableFading(map->zones, 1);
    IMapSoundEnable(map, 1, 1);
}

// Advances the map by elapsed seconds for the given camera and returns the unit view direction.
// The order matters: the environment sets the light and water values that the shore, visibility
// and terrain then read, and visibility is settled before the terrain takes the camera.
void MapUpdate(float elapsed, const Coord3f& position, const Coord3f& target, const Coord3f& up,
               Coord3f* direction) {
    MapData* map = IMapGet();
    ASSERT_MSG(direction, "direction");
    ++map->updateCount;
    // The value kept here is handed back at the end, so the caller's profiling stage resumes.
    const uint32_t stage = ProfStageEnter(PROF_STAGE_SKY_WATER);
    MapCameraSet(position, target);
    MapTraceAdd("MapSoundUpdate", {target.x, target.y, target.z});
    if (map->sound)
        MapSoundUpdate(map->sound, target);

    Coord3f d = {target.x - position.x, target.y - position.y, target.z - position.z};
    // Holds the squared distance until the next line takes the root in place; the listener test
    // further down needs the real distance.
    float length = d.x * d.x + d.y * d.y + d.z * d.z;
    MathFastSqrt(length);
    // A camera on its target has no direction: keep a zero one.
    if (length > 0)
        d = {d.x / length, d.y / length, d.z / length};
    else
        d = {0, 0, 0};
    *direction = d;

    EnvUpdate(map->environment, map->water, elapsed, target, d);
    // Comes after EnvUpdate, which is given the water to drive, so the shore sees this frame's
    // level.
    ShoreUpdate(map->shore, elapsed, MapWaterGetLevel(map->water), position);

    bool changed = false, waterVisible = false;
    ProfStageEnter(PROF_STAGE_MAP_VIS);
    MapVisUpdate(position.x, position.y, position.z, -EnvGetWaterLevel(map->environment),
                 &changed, &waterVisible);
    // Both render passes read this flag, so it stands until the next update.
    map->renderFlags = waterVisible ? map->renderFlags | MAP_RENDER_WATER
                                    : map->renderFlags & ~MAP_RENDER_WATER;
    // True for the first update after a load, and again around a warm-up, which clears the flag on
    // purpose.
    bool first = !(map->updateFlags & MAP_UPDATED);
    if (first)
        MapVisFillVisible();
    // Done once for each map: the warm-up clears MAP_UPDATED but leaves this bit.
    if (!(map->updateFlags & MAP_DEVICE_RESET)) {
        MapTraceAdd("GrDeviceReset");
        GrDeviceReset(nullptr);
        map->updateFlags |= MAP_DEVICE_RESET;
    }

    ProfStageEnter(PROF_STAGE_SKY_WATER);
    uint32_t colors[2];
    float intensities[2];
    Coord3f sun;
    EnvGetLights(map->environment, colors, intensities);
    EnvGetSunDirection(map->environment, &sun);
    TrnSetLightConstants(map->terrain, colors, intensities, sun);
    // The shore takes light 1 before light 0, the reverse of the order in the arrays.
    ShoreSetLight(map->shore, sun, colors[1], intensities[1], colors[0], intensities[0]);

    ProfStageEnter(PROF_STAGE_TERRAIN);
    // The last argument is false only when the visibility changed on an update other than the
    // first.
    TrnUpdateCamera(map->terrain, position, target, first || !changed);
    ProfStageEnter(PROF_STAGE_PROPS);
    float propRange = EnvGetPropRange(map->environment);
    MapTraceAdd("PropsUpdate", {position.x, position.y, position.z, target.x, target.y, propRange});
    PropsUpdate(map->props, position, target, propRange);
    IMapTraceVec("ZonesUpdate", position, target);
    ZonesUpdate(map->zones, position, target);
    ProfStageEnter(PROF_STAGE_SKY_WATER);

    Coord3f listener = position;
    // A camera far from its target would hear little of the scene there, so the listener moves
    // along the view line to 360 from the target. With the camera 1000 away it stands 640 ahead of
    // the camera. In a cinematic it stays at the camera whatever the distance.
    if (!map->cinematic && length > MAP_LISTENER_REACH)
        listener = {target.x - MAP_LISTENER_REACH * d.x, target.y - MAP_LISTENER_REACH * d.y,
                    target.z - MAP_LISTENER_REACH * d.z};
    const float listenerAt[3] = {listener.x, listener.y, listener.z};
    const float forward[3] = {d.x, d.y, d.z};
    IMapTraceVec("SndSetListener", listener, d);
    MapSoundGetProcs().setListener(listenerAt, forward);
    MapTraceAdd("SndUpdate");
    MapSoundGetProcs().update();

    auto differs = [](const Coord3f& a, const Coord3f& b) {
        return a.x != b.x || a.y != b.y || a.z != b.z;
    };
    // Compared exactly with the previous update's camera, so the overlays are invalidated only
    // when the view moved. The test has to come before the new camera is stored.
    if (differs(position, map->camPos) || differs(target, map->camTarget) ||
        differs(up, map->camUp)) {
        MapTraceAdd("MapOverlayInvalidateAll");
        MapOverlayInvalidateAll(&map->overlays);
        map->camPos = position;
        map->camTarget = target;
        map->camUp = up;
    }
    map->updateFlags |= MAP_UPDATED;
    if (s_mapPrefDebugVis == 1)
        MapVisDebugBuild();
    ProfStageEnter(stage);
}

// Draws the scene as seen from below the water plane into the water's reflection. It leaves the
// model view set to the mirrored camera, so the caller must set its own again before MapRender, as
// MapWarmUp does.
void MapRenderReflection(float time, uint32_t count, const HGrModel models[]) {
    MapData* map = IMapGet();
    if (!(map->renderFlags & MAP_RENDER_WATER) || !EnvGetWaterVisible(map->environment))
        return;
    const uint32_t stage = ProfStageEnter(PROF_STAGE_SKY_WATER);
    uint32_t flags = EnvGetWaterFlags(map->environment);
    float w = EnvGetWaterLevel(map->environment);
    const Coord3f& p = map->camPos;
    const Coord3f& t = map->camTarget;
    const Coord3f down = {0, 0, -1};

    GrTransformPush(GR_TRANSFORM_VIEW);
    // A height z is mirrored at the water level w to 2w - z: with w at 100, a camera at 500 goes
    // to -300, as far from the plane on the other side. The up vector is a fixed one, not the
    // camera's.
    IMapLookAt({p.x, p.y, 2 * w - p.z}, {t.x, t.y, 2 * w - t.z}, down);
    Coord3f eye, ray;
    // The models take their view point and direction from the screen corner under the mirrored
    // view, so this must follow IMapLookAt.
    GrTransformScreenToWorld(&eye, 0, 0, 0);
    GrTransformScreenToRay(&ray, 0, 0);
    ModelViewSet(eye.x, eye.y, eye.z, ray.x, ray.y, ray.z);

    ASSERT_MSG(!map->renderModels.Count(), "!map->renderModels.Count()");
    uint32_t level = s_mapPrefReflections;
    TArray<HGrModel>* list = &map->renderModels;
    // Level 0 mirrors only what EnvRender adds. Level 1 adds the terrain if the water flags ask
    // for it, level 2 adds models, props and zones on the same condition, and level 3 adds them
    // all whatever the flags say.
    if (level >= 2) {
        if (count && ((flags & MAP_REFLECT_MODELS) || level == 3))
            list->Add(models, count);
        if ((flags & MAP_REFLECT_PROPS) || level == 3) {
            IMapPropsRender(map, 1, time, list, nullptr);
            MapTraceAdd("ZonesRender", {1, time, float(map->updateCount), float(list->Count())});
            ZonesRender(map->zones, 1, time, EnvGetWindSway(map->environment), map->updateCount,
                        list);
        }
    }
    if ((level >= 1 && (flags & MAP_REFLECT_TERRAIN)) || level == 3)
        TrnCollectModels(map->terrain, 1, list);
    IMapOcclude(map, list, 0);

    uint32_t first = list->Count();
    // The same mirrored view moved so that the camera is at x = y = 0, because the environment is
    // drawn around the viewer. Its models are bound apart from the others, while this view is
    // current.
    IMapLookAt({0, 0, 2 * w - p.z}, {t.x - p.x, t.y - p.y, 2 * w - t.z}, down);
    EnvRender(map->environment, time, list);
    if (list->Count() > first)
        GrModelSetFrustumList(list->Count() - first, list->Ptr() + first);
    MapTraceAdd("FrustumBind", {float(first), float(list->Count())});

    MapWaterRenderReflection(map->water, list->Count(), list->Ptr());
    // Leaves the shared list empty, as the next reflection pass and the warm-up assert.
    list->Shrink(0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    ProfStageEnter(stage);
}

// Appends the frame's models to the caller's list. The second list is optional, and so is clear,
// but asking for clear requires clearColor as well.
void MapRender(float time, TArray<HGrModel>* models, TArray<HGrModel>* second, bool* clear,
               uint32_t* clearColor) {
    MapData* map = IMapGet();
    ASSERT_MSG(models, "models");
    ASSERT_MSG(!clear || clearColor, "!clear || clearColor");
    bool water = (map->renderFlags & MAP_RENDER_WATER) != 0;

    const uint32_t stage = ProfStageEnter(PROF_STAGE_PROPS);
    IMapPropsRender(map, 0, time, models, second);
    MapTraceAdd("ZonesRender", {0, time, float(map->updateCount), float(models->Count())});
    ZonesRender(map->zones, 0, time, EnvGetWindSway(map->environment), map->updateCount, models);
    if (map->renderFlags & MAP_RENDER_OVERLAYS) {
        MapTraceAdd("MapOverlayRenderAll", {float(models->Count())});
        MapOverlayRenderAll(&map->overlays, time, models);
    }
    ProfStageEnter(PROF_STAGE_TERRAIN);
    TrnCollectModels(map->terrain, 0, models);
    ProfStageEnter(PROF_STAGE_SKY_WATER);
    if (water)
        ShoreRender(map->shore, models);
    if (s_mapPrefDebugVis == 1)
        MapVisDebugQueueLines(models);
    if (map->path) {
        PathAddDebugModels(map->path, models);
        MapTraceAdd("PathAddDebugModels");
    }
    if (map->occluders)
        OccludersAddDebugModels(map->occluders, models);
    MapTraceAdd("OccludersAddDebugModels");

    ProfStageEnter(PROF_STAGE_WORLD_DRAW);
    // Binds from index 0, so models the caller had queued before this call are bound to the world
    // view too.
    IMapOcclude(map, models, 0);
    ProfStageEnter(PROF_STAGE_SKY_WATER);
    if (second && second->Count()) {
        GrModelSetFrustumList(second->Count(), second->Ptr());
        MapTraceAdd("FrustumBindSecond", {float(second->Count())});
    }

    GrTransformPush(GR_TRANSFORM_VIEW);
    const Coord3f& p = map->camPos;
    const Coord3f& t = map->camTarget;
    // Only x and y are taken out of the camera: the sky and the water disc stay centred on it,
    // while the true height keeps the water at its proper level.
    IMapLookAt({0, 0, p.z}, {t.x - p.x, t.y - p.y, t.z}, map->camUp);
    uint32_t first = models->Count();
    EnvRender(map->environment, time, models);
    if (water)
        MapWaterQueue(map->water, models);
    uint32_t added = models->Count() - first;
    if (added)
        GrModelSetFrustumList(added, models->Ptr() + first);
    MapTraceAdd("FrustumBind", {float(first), float(models->Count())});
    // The zone is switched only while the environment and water models are reset, then put back to
    // 0, so the world models queued earlier are not touched.
    EnvSelectLightZone(map->environment, 2);
    if (added)
        GrModelResetLightZone(added, models->Ptr() + first);
    EnvSelectLightZone(map->environment, 0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);

    if (s_mapPrefDebugVis == 1)
        MapVisDebugQueueImage(models);
    // A clear is asked for only when water is visible, in the haze colour made opaque: 0x00336699
    // becomes 0xFF336699. Otherwise clearColor is left as the caller set it.
    if (clear) {
        *clear = water;
        if (water)
            *clearColor = 0xFF000000 | (EnvGetHazeColor(map->environment) & 0xFFFFFF);
    }
    ProfStageEnter(stage);
}

void MapSelectLightZone(uint32_t zone) {
    EnvSelectLightZone(IMapGet()->environment, zone);
}

void MapEnvFade(uint32_t fromTag, uint32_t toTag, uint32_t milliseconds) {
    EnvFade(IMapGet()->environment, fromTag, toTag, float(milliseconds) / 1000.0f);
}

// Draws one frame from another camera with textures forced, then puts the map back on its former
// camera. Both updates pass zero elapsed time, so the environment's clock does not advance. The
// saved camera has to be copied before the first MapUpdate, which overwrites it.
void MapWarmUp(const Coord3f& position, const Coord3f& target, const Coord3f& up,
               HHandle texture) {
    MapData* map = IMapGet();
    Coord3f savedPos = map->camPos, savedTarget = map->camTarget, savedUp = map->camUp;
    map->updateFlags &= ~MAP_UPDATED;
    ASSERT_MSG(!map->renderModels.Count(), "!map->renderModels.Count()");
    Coord3f direction;
    MapUpdate(0.0f, position, target, up, &direction);

    ModelDisableImpostors(true);
    ModelForceTextures(true);
    MapRenderReflection(0.0f, 0, nullptr);
    // MapRenderReflection may have left the mirrored view in the models; this restores the real
    // one for the main pass.
    ModelViewSet(position.x, position.y, position.z, direction.x, direction.y, direction.z);
    uint32_t renderFlags = map->renderFlags;
    // Overlays are left out of this frame only; the saved flags come back right after it.
    map->renderFlags &= ~MAP_RENDER_OVERLAYS;
    bool clear = false;
    uint32_t clearColor = MAP_WARMUP_CLEAR;
    MapRender(0.0f, &map->renderModels, nullptr, &clear, &clearColor);
    map->renderFlags = renderFlags;
    ModelDisableImpostors(false);
    ModelForceTextures(false);

    if (texture) {
        MapTraceAdd("WarmUpTarget", {float(map->renderModels.Count())});
        GrDeviceSetRenderTarget(nullptr, texture, true);
        GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &clearColor);
        GrDeviceRenderModels(nullptr, map->renderModels.Count(), map->renderModels.Ptr(), 0);
        // The queued work is flushed while the texture is still the target, and only then is the
        // default target restored.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
    } else {
        MapTraceAdd("WarmUpPostProc", {float(map->renderModels.Count()), clear ? 1.0f : 0.0f});
        TArray<HGrModel> overlays;
        PostProcRender(&map->renderModels, overlays, clear, clearColor);
    }

    map->camPos = savedPos;
    map->camTarget = savedTarget;
    map->camUp = savedUp;
    // Makes the closing update count as a first one, so visibility is filled again for the
    // restored camera. With the saved camera already back in place, that update finds no movement
    // and does not invalidate the overlays.
    map->updateFlags &= ~MAP_UPDATED;
    map->renderModels.Shrink(0);
    MapUpdate(0.0f, savedPos, savedTarget, savedUp, &direction);
}

// A key no prop carries (-1) makes every prop command do nothing.
void MapPropResetTexture(uint32_t key, uint32_t blitId) {
    MapData* map = IMapGet();
    uint32_t index = PropsFind(map->props, key);
    if (index != uint32_t(-1))
        PropsResetTexture(map->props, index, blitId);
}

void MapPropSetSequence(uint32_t key, uint32_t sequence, uint32_t flags) {
    MapData* map = IMapGet();
    uint32_t index = PropsFind(map->props, key);
    if (index != uint32_t(-1))
        PropsSetSequence(map->props, index, sequence, flags);
}

void MapPropSetColorAdjust(uint32_t key, const MapColorAdjust& adjust) {
    MapData* map = IMapGet();
    uint32_t index = PropsFind(map->props, key);
    if (index != uint32_t(-1))
        PropsSetColorAdjust(map->props, index, adjust.brightness, adjust.contrast, adjust.hue,
                            adjust.saturation, adjust.value);
}

void MapPropSetTextureCallback(uint32_t key, uintptr_t value,
                               void (*callback)(HHandle texture, uintptr_t value, uint32_t flag)) {
    MapData* map = IMapGet();
    uint32_t index = PropsFind(map->props, key);
    if (index != uint32_t(-1))
        PropsSetTextureCallback(map->props, index, value, callback);
}

void MapSetPropLayerWalkable(uint32_t key, uint32_t layer, uint32_t enable) {
    MapData* map = IMapGet();
    uint32_t index = PropsFind(map->props, key);
    if (index == uint32_t(-1))
        return;
    // Walkability belongs to the path planes, so the prop's index and layer are first turned into
    // a plane. A result of 0 means there is none to switch.
    uint32_t plane = PathGetPropMap(map->path, index, layer);
    if (!plane)
        return;
    if (enable)
        PathEnableMap(map->path, plane);
    else
        PathDisableMap(map->path, plane);
}

void MapPropCycleVisMode() {
    PropsCycleVisMode(IMapGet()->props);
}

// Takes the prop's index, not the key that the prop commands above look up.
const char16_t* MapGetPropName(uint32_t index) {
    return PropsGetName(IMapGet()->props, index);
}
