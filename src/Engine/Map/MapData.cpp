// The chunk table, the map types' orders, and building and destroying map records.
#include "Engine/Map/MapData.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Map/Locations/LocData.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapVisData.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapPathLib.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PeApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Terrain/TrnImport.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/Zones.h"
#include "Engine/Model/Model.h"

#include <new>

namespace {

// The client builds every record in the Bloated stage.
void IMapDataCheckStage(uint32_t stage) {
    // The stage comes from the map type's row in s_mapDataTypes, so building a record for a row of
    // another stage, such as MAP_STAGE_RAW, asserts here.
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
}

// Appends and never clears, because out may already hold bytes in front of this chunk. With zero
// bytes nothing is touched, so data may be null then.
void IMapDataCopy(uint32_t bytes, const void* data, TArray<uint8_t>* out) {
    if (bytes)
        out->Add(static_cast<const uint8_t*>(data), bytes);
}

// Header: magic and version.
bool IMapDataHeaderImport(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                          const char16_t*, MsProgress*, MapData*) {
    // Eight bytes cover the two 32-bit words read below; a longer payload passes and its rest is
    // ignored.
    if (bytes < 8 || !data)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    // Put together byte by byte, lowest first, so neither the payload's alignment nor the
    // machine's byte order matters: bytes 01 02 00 00 give 0x201, that is 513.
    uint32_t magic = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                     uint32_t(p[3]) << 24;
    uint32_t version = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 |
                       uint32_t(p[7]) << 24;
    // A wrong magic fails without a line of its own, a wrong version logs both numbers; in either
    // case MapDataParse then reports the Header chunk as corrupt.
    if (magic != MAP_HEADER_MAGIC)
        return false;
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_ERROR, "Map incorrect header version (found %u, expected %u)", version,
               MAP_HEADER_VERSION);
        return false;
    }
    return true;
}

// The params must be filled before this is used. They are, because Params stands directly behind
// Header in each chunk order and the Header functions need no rectangle.
Rect2f IMapDataRect(const MapParams& p) {
    return {p.minX, p.minY, p.maxX, p.maxY};
}

// The dimensions are ignored: the rectangle comes from map->params, which the Params entry has
// filled earlier, either from its chunk or through IMapDataParamsCreate.
void IMapDataPropsCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->props = PropsCreate(IMapDataRect(map->params));
}

// Teardown runs through the order backwards, so the props, third in the client order, go after the
// zones, terrain and path that were built later.
void IMapDataPropsDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    if (map->props)
        PropsDestroy(map->props);
    map->props = nullptr;
}

// A dependency list without its payload is a damaged chunk, not an empty one.
bool IMapDataPropsImport(uint32_t stage, const char16_t*, uint32_t mapType, uint32_t bytes,
                         const void* data, const char16_t* names, MsProgress*, MapData* map) {
    if (mapType != MAP_TYPE_CLIENT)
        ErrAssert("Only clients can bloat client maps", __FILE__, __LINE__);
    IMapDataCheckStage(stage);
    if (!bytes || !data)
        return false;
    // The last argument is false here and true in IMapDataPropsBloat: the path data of the props
    // is needed by the path bloat, not by the loaded map.
    map->props = PropsImport(IMapDataRect(map->params), bytes, data, names, false);
    return map->props != nullptr;
}

void IMapDataZonesCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->zones = ZonesCreate(IMapDataRect(map->params), map->params.flags);
}

void IMapDataZonesDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    if (map->zones)
        ZonesDestroy(map->zones);
    map->zones = nullptr;
}

bool IMapDataZonesImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                         const void* data, const char16_t* names, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    // Unlike the props, an empty payload is not refused up front; ZonesImport decides, and a null
    // result fails the chunk and with it the whole load.
    map->zones = ZonesImport(IMapDataRect(map->params), map->params.flags, bytes, data, names);
    return map->zones != nullptr;
}

// Terrain: client maps only; linked to the zones.
void IMapDataTerrainCreate(const Coord2f& dims, uint32_t mapType, uint32_t stage,
                           MsProgress* progress, MapData* map) {
    // The map type is tested before the zones because the server order lists Terrain but no Zones,
    // so the second assertion would hide the real caller error.
    if (mapType != MAP_TYPE_CLIENT)
        ErrAssert("Client cannot create server maps", __FILE__, __LINE__);
    ASSERT_MSG(map->zones, "map->zones");
    IMapDataCheckStage(stage);
    const MapParams& p = map->params;
    map->terrain = TrnCreate({p.minX, p.minY, p.maxX, p.maxY}, p.flags);
    // The zones were built first and learn of the terrain here, which is why Zones must stand
    // before Terrain in an order that builds terrain.
    ZonesSetTerrain(map->zones, map->terrain);
}

void IMapDataTerrainDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    if (map->terrain)
        TrnDestroy(map->terrain);
    map->terrain = nullptr;
}

// Used by both the import and the bloat, so the two read a payload against the same rectangle and
// flags. The bloat passes one context to TrnBloatData by address and then to TrnImport, so
// whatever is written into it on the way reaches the import.
TrnMapContext IMapDataTerrainContext(const MapParams& p) {
    return {{p.minX, p.minY, p.maxX, p.maxY}, p.flags, 0, 0, 0};
}

bool IMapDataTerrainImport(uint32_t stage, const char16_t* name, uint32_t mapType, uint32_t bytes,
                           const void* data, const char16_t* names, MsProgress* progress,
                           MapData* map) {
    // A server type is a caller's mistake and asserts; the other types that are not the client's
    // just fail the chunk, which MapDataParse reports as corrupt.
    if (mapType == MAP_TYPE_SERVER)
        ErrAssert("Clients cannot create server maps", __FILE__, __LINE__);
    if (mapType != MAP_TYPE_CLIENT)
        return false;
    ASSERT_MSG(map->zones, "map->zones");
    IMapDataCheckStage(stage);
    map->terrain = TrnImport(IMapDataTerrainContext(map->params), map->params.flags, bytes, data,
                             names, progress);
    // Tested before the link below, so a failed import does not hand the zones a null terrain.
    if (!map->terrain)
        return false;
    ZonesSetTerrain(map->zones, map->terrain);
    return true;
}

void IMapDataWaterCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->water = MapWaterCreate();
}

void IMapDataWaterDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    if (map->water)
        MapWaterDestroy(map->water);
    map->water = nullptr;
}

bool IMapDataWaterImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                         const void* data, const char16_t* names, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->water = MapWaterImport(bytes, data, names);
    return map->water != nullptr;
}

void IMapDataEnvCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    // EnvCreate is not given the terrain, but EnvImport takes both terrain and water. An order
    // therefore has to place Environment behind Terrain and Water; the assertion checks the first
    // of these even when a default is built.
    ASSERT_MSG(map->terrain, "map->terrain");
    IMapDataCheckStage(stage);
    map->environment = EnvCreate(IMapDataRect(map->params));
    ZonesSetEnvironment(map->zones, map->environment);
}

void IMapDataEnvDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    if (map->environment)
        EnvDestroy(map->environment);
    map->environment = nullptr;
}

bool IMapDataEnvImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                       const void* data, const char16_t* names, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->environment = EnvImport(IMapDataRect(map->params), bytes, data, names, map->terrain,
                                 map->water);
    if (!map->environment)
        return false;
    ZonesSetEnvironment(map->zones, map->environment);
    return true;
}

void IMapDataSoundCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    // MapSoundCreate takes no argument, so this only guards the order: Sound has to come after
    // Environment.
    ASSERT_MSG(map->environment, "map->environment");
    IMapDataCheckStage(stage);
    map->sound = MapSoundCreate();
}

void IMapDataSoundDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    if (map->sound)
        MapSoundDestroy(map->sound);
    map->sound = nullptr;
}

bool IMapDataSoundImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                         const void* data, const char16_t* names, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->sound = MapSoundImport(bytes, data, names);
    return map->sound != nullptr;
}

// Empty but not null in the table, and the difference matters: MapDataParse treats an absent chunk
// without a create function as an error. This makes VisData optional and leaves map->visData as
// IMapDataAlloc made it.
void IMapDataVisCreate(const Coord2f&, uint32_t, uint32_t, MsProgress*, MapData*) {}

void IMapDataVisDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    // Passed on without a null test, although the record is null when the chunk was absent or did
    // not parse; MapVisDataDestroy is relied on to accept that.
    MapVisDataDestroy(map->visData);
    map->visData = nullptr;
}

// A VisData chunk that does not parse leaves the record null: the visibility then runs
// on terrain heights alone, the load goes on.
bool IMapDataVisImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                       const void* data, const char16_t*, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->visData = MapVisDataImport(map->params, bytes, data);
    return true;
}

void IMapDataLightCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->light = MapLightCreate();
}

void IMapDataLightDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    MapLightDestroy(map->light);
    map->light = nullptr;
}

bool IMapDataLightImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                         const void* data, const char16_t*, MsProgress*, MapData* map) {
    // Needs two steps, since MapLightImport fills an existing record instead of returning one.
    IMapDataCheckStage(stage);
    map->light = MapLightCreate();
    if (MapLightImport(map->light, bytes, data))
        return true;
    // A failed load has to clean up after itself: MapDataParse then destroys only the entries
    // before the failed one, so a light left here would never be freed.
    MapLightDestroy(map->light);
    map->light = nullptr;
    return false;
}

void IMapDataCollCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->collision = CollCreate();
}

void IMapDataCollDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    CollDestroy(map->collision);
    map->collision = nullptr;
}

// The loaded map never reads its collision: an empty record, the payload unparsed.
bool IMapDataCollImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                        const void* data, const char16_t*, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    // The last argument is 0 here and 1 in IMapDataCollBloat, where the path build needs the
    // parsed outlines and a null result fails the chunk. Here the result is not tested and the
    // load goes on.
    map->collision = CollImport(bytes, data, 0);
    return true;
}

// Path: a map without the chunk gets a path without planes, flooded from the origin.
void IMapDataPathCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    // The guid of the params goes into the path, here as in the import, so Params must be filled
    // first.
    IMapDataCheckStage(stage);
    const PathStartPoint origin = {0, 0};
    map->path = PathCreate(map->params.guid, 1, &origin);
}

void IMapDataPathDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    if (map->path)
        PathDestroy(map->path);
    map->path = nullptr;
}

bool IMapDataPathImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                        const void* data, const char16_t*, MsProgress* progress, MapData* map) {
    IMapDataCheckStage(stage);
    map->path = PathImport(map->params.guid, data, bytes, progress);
    // The props come first in every order; their count bounds the planes' prop indexes.
    if (map->path && map->props && !PathCheckProps(map->path, PropsGetCount(map->props))) {
        // Destroyed at once because the teardown after a failed load skips the failed entry. The
        // null pointer then makes the return below report failure, so a path naming props the map
        // does not have stops the load.
        PathDestroy(map->path);
        map->path = nullptr;
    }
    // Runs after an import whether or not the path was accepted. A path made by IMapDataPathCreate
    // has no planes, and that function does without this call.
    MapPlaneQueryInstall();
    return map->path != nullptr;
}

// The one create function here that reads the dimensions. The later ones take the rectangle from
// map->params, so on a default map all of them depend on this running first.
void IMapDataParamsCreate(const Coord2f& dims, uint32_t, uint32_t, MsProgress*, MapData* map) {
    MapParamsSetDims(&map->params, dims);
}

bool IMapDataParamsImport(uint32_t, const char16_t* name, uint32_t, uint32_t bytes,
                          const void* data, const char16_t*, MsProgress*, MapData* map) {
    return MapParamsImport(&map->params, name, bytes, data);
}

// The mission is a member of MapData and not an object behind a pointer, as are the params.
// Neither has a destroy function in the table; both end with the record in IMapDataFree.
void IMapDataMissionCreate(const Coord2f&, uint32_t, uint32_t, MsProgress*, MapData* map) {
    MapMissionCreate(&map->mission);
}

bool IMapDataMissionImport(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                           const char16_t*, MsProgress*, MapData* map) {
    return MapMissionImport(&map->mission, bytes, data);
}

// Bloats. Every one writes nothing (a copy) unless the target is Bloated; the
// server-map assertions are caller errors (the map type is the caller's).
void IMapDataCheckNotServer(uint32_t mapType) {
    if (mapType == MAP_TYPE_SERVER)
        ErrAssert("Only servers can bloat server maps", __FILE__, __LINE__);
}

bool IMapDataTerrainBloat(uint32_t target, uint32_t mapType, uint32_t bytes, const void* data,
                          const char16_t* names, MapBloatState* state, MsProgress* progress,
                          TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    if (mapType != MAP_TYPE_CLIENT && mapType != MAP_TYPE_FULL)
        ErrAssert("Clients cannot bloat server maps", __FILE__, __LINE__);
    // The terrain is handed to the zones: a file without them cannot be bloated.
    if (!state->zones)
        return false;
    // An offset and not a pointer, because the array may move while it grows. If out holds 100
    // bytes before the conversion and 350 after it, the import below reads 250 bytes from offset
    // 100.
    uint32_t start = out->Count();
    TrnMapContext context = IMapDataTerrainContext(state->params);
    // The conversion and the import of its result take half of the chunk's share each. The result
    // is tested only after Pop, so a failure leaves no range open.
    progress->Push(0.5f);
    bool ok = TrnBloatData(&context, data, bytes, progress, out);
    progress->Pop();
    if (!ok)
        return false;
    progress->Push(0.5f);
    // Replaces the terrain of an earlier pass. The zones are relinked below before the null test,
    // so they do not go on pointing at the terrain destroyed here, even when the import fails.
    if (state->terrain)
        TrnDestroy(state->terrain);
    state->terrain = TrnImport(context, state->params.flags, out->Count() - start,
                               out->Ptr() + start, names, progress);
    progress->Pop();
    // The sight and path bloats grow the zones' props on it.
    ZonesSetTerrain(state->zones, state->terrain);
    return state->terrain != nullptr;
}

// The path and sight bloats read the zones' placements from the state.
bool IMapDataZonesBloat(uint32_t target, uint32_t, uint32_t bytes, const void* data,
                        const char16_t* names, MapBloatState* state, MsProgress* progress,
                        TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    const Rect2f rect = IMapDataRect(state->params);
    // As in the terrain bloat, marks where this chunk's own bytes begin, so the import further
    // down reads the converted payload and not what stood in out before.
    uint32_t start = out->Count();
    progress->Push(0.5f);
    bool ok = ZonesBloat(rect, state->params.flags, bytes, data, out);
    progress->Pop();
    if (!ok)
        return false;
    progress->Push(0.5f);
    // Fresh zones are not linked to a terrain here; IMapDataTerrainBloat does that. Zones must
    // therefore be converted before Terrain, and converting them again calls for the terrain to be
    // linked again.
    if (state->zones)
        ZonesDestroy(state->zones);
    state->zones = ZonesImport(rect, state->params.flags, out->Count() - start,
                               out->Ptr() + start, names);
    progress->Pop();
    return state->zones != nullptr;
}

// The path bloat reads the props' path data from the state: the fresh payload is
// imported with it kept.
bool IMapDataPropsBloat(uint32_t target, uint32_t mapType, uint32_t bytes, const void* data,
                        const char16_t* names, MapBloatState* state, MsProgress* progress,
                        TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    IMapDataCheckNotServer(mapType);
    // Nothing has been appended to out yet at this point, so a damaged chunk is refused without
    // leaving half a payload behind.
    if (!bytes || !data)
        return false;
    uint32_t start = out->Count();
    // Conversion gets nine tenths of the chunk's share and the import of the result one tenth,
    // together the whole.
    progress->Push(0.9f);
    bool ok = PropsBloat(bytes, data, names, progress, out);
    progress->Pop();
    if (!ok)
        return false;
    progress->Push(0.1f);
    if (state->props)
        PropsDestroy(state->props);
    state->props = PropsImport(IMapDataRect(state->params), out->Count() - start,
                               out->Ptr() + start, names, true);
    progress->Pop();
    return state->props != nullptr;
}

bool IMapDataPathBloat(uint32_t target, uint32_t mapType, uint32_t bytes, const void* data,
                       const char16_t*, MapBloatState* state, MsProgress* progress,
                       TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    IMapDataCheckNotServer(mapType);
    // The paths are built from the converted terrain and props, so both chunks must have gone
    // through their bloats before this one. The zones need no test of their own:
    // IMapDataTerrainBloat, which fills the terrain, already refuses to run without them.
    if (!state->terrain || !state->props)
        return false;
    return PathBloat(MapParamsGetMaterialLevel(state->params), IMapDataRect(state->params),
                     state->params.flags, state->terrain, state->collision, state->props,
                     state->zones, data, bytes, progress, out);
}

bool IMapDataLocBloat(uint32_t target, uint32_t mapType, uint32_t bytes, const void* data,
                      const char16_t*, MapBloatState*, MsProgress*, TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    IMapDataCheckNotServer(mapType);
    return LocBloat(bytes, data, out);
}

void IMapDataLocCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->locations = LocCreate();
}

void IMapDataLocDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    if (map->locations)
        LocDestroy(map->locations);
    map->locations = nullptr;
}

bool IMapDataLocImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                       const void* data, const char16_t*, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->locations = LocImport(bytes, data);
    return map->locations != nullptr;
}

bool IMapDataParamsBloat(uint32_t target, uint32_t, uint32_t bytes, const void* data,
                         const char16_t*, MapBloatState* state, MsProgress*,
                         TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    // The payload goes out unchanged, yet it is parsed as well: the later bloats take the
    // rectangle, the flags and the material level from state->params, so Params has to come before
    // them.
    IMapDataCopy(bytes, data, out);
    MapParamsImport(&state->params, u"FILT", bytes, data);
    return true;
}

// The path build reads the outlines from the state: ones that do not parse fail the
// chunk rather than leave the paths built without them.
bool IMapDataCollBloat(uint32_t target, uint32_t mapType, uint32_t bytes, const void* data,
                       const char16_t*, MapBloatState* state, MsProgress*,
                       TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    if (mapType != MAP_TYPE_CLIENT && mapType != MAP_TYPE_FULL)
        ErrAssert("Cannot bloat server collision data", __FILE__, __LINE__);
    // The outlines have the same form in both stages, so the payload is copied; parsing it serves
    // the path build alone, which finds the result in the state.
    IMapDataCopy(bytes, data, out);
    CollDestroy(state->collision);
    state->collision = CollImport(bytes, data, 1);
    return state->collision != nullptr;
}

void IMapDataSightCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->sight = StCreate();
}

void IMapDataSightDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    StDestroy(map->sight);
    map->sight = nullptr;
}

bool IMapDataSightImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                         const void* data, const char16_t*, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->sight = StImport(stage, data, bytes);
    return map->sight != nullptr;
}

bool IMapDataSightBloat(uint32_t target, uint32_t mapType, uint32_t bytes, const void* data,
                        const char16_t*, MapBloatState* state, MsProgress* progress,
                        TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    IMapDataCheckNotServer(mapType);
    // Gets the whole state and not single records, since it works with the zones' props and the
    // terrain they stand on. Both must have been converted by then.
    return StBloat(state, data, bytes, progress, out);
}

void IMapDataShoreCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->shore = ShoreCreate(IMapDataRect(map->params));
}

void IMapDataShoreDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    ShoreDestroy(map->shore);
    map->shore = nullptr;
}

bool IMapDataShoreImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                         const void* data, const char16_t* names, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->shore = ShoreImport(IMapDataRect(map->params), bytes, data, names);
    return map->shore != nullptr;
}

void IMapDataCubeMapCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->cubeMap = CubeMapCreate();
}

void IMapDataCubeMapDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    if (map->cubeMap)
        CubeMapDestroy(map->cubeMap);
    map->cubeMap = nullptr;
}

bool IMapDataCubeMapImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                           const void* data, const char16_t* names, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->cubeMap = CubeMapImport(bytes, data, names);
    return map->cubeMap != nullptr;
}

void IMapDataOccludersCreate(const Coord2f&, uint32_t, uint32_t stage, MsProgress*,
                             MapData* map) {
    IMapDataCheckStage(stage);
    map->occluders = OccludersCreate();
}

void IMapDataOccludersDestroy(uint32_t stage, MapData* map) {
    IMapDataCheckStage(stage);
    OccludersDestroy(map->occluders);
    map->occluders = nullptr;
}

bool IMapDataOccludersImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes,
                             const void* data, const char16_t* names, MsProgress*, MapData* map) {
    IMapDataCheckStage(stage);
    map->occluders = OccludersImport(bytes, data, names);
    return map->occluders != nullptr;
}

// The outside path-finding library's mesh: no mesh (and maybe no library) is no error.
void IMapDataPeCreate(const Coord2f&, uint32_t, uint32_t, MsProgress*, MapData* map) {
    // The record must be empty before it is built and present when it is destroyed. PeCreate's
    // result therefore has to be non-null even without a mesh or a library, or IMapDataPeDestroy
    // asserts.
    ASSERT_MSG(!map->pathEngine, "!map->pathEngine");
    MapPathLibInstall();
    map->pathEngine = PeCreate();
}

void IMapDataPeDestroy(uint32_t, MapData* map) {
    ASSERT_MSG(map->pathEngine, "map->pathEngine");
    PeDestroy(map->pathEngine);
    map->pathEngine = nullptr;
}

bool IMapDataPeImport(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                      const char16_t*, MsProgress*, MapData* map) {
    ASSERT_MSG(!map->pathEngine, "!map->pathEngine");
    IMapDataCheckStage(stage);
    // Called before the record is made, here and in IMapDataPeCreate, so the order is the same for
    // a loaded and for a default mesh.
    MapPathLibInstall();
    map->pathEngine = PeImport(bytes, data);
    return map->pathEngine != nullptr;
}

// Takes the payload over unchanged and leaves the state alone, so no later bloat can read anything
// of such a chunk from it. The PathEngine row uses it.
bool IMapDataCopyBloat(uint32_t target, uint32_t, uint32_t bytes, const void* data,
                       const char16_t*, MapBloatState*, MsProgress*, TArray<uint8_t>* out) {
    if (target != MAP_STAGE_BLOAT)
        return true;
    IMapDataCopy(bytes, data, out);
    return true;
}

// Indexed by chunk type, the number that also goes into the chunk ids, so rows must keep their
// places and retired ones stay as empty rows. The columns are name, create, destroy, load and
// bloat. A null create makes a chunk mandatory in MapDataParse; in the client order that is Header
// alone. A type without a load function asserts there when its turn comes.
const MapChunkInfo s_chunkInfo[MAP_CHUNK_TYPES] = {
    {"Header", nullptr, nullptr, IMapDataHeaderImport, nullptr},
    {"Editor (old)", nullptr, nullptr, nullptr, nullptr},
    {"Terrain", IMapDataTerrainCreate, IMapDataTerrainDestroy,
     IMapDataTerrainImport, IMapDataTerrainBloat},
    {"Zones", IMapDataZonesCreate, IMapDataZonesDestroy, IMapDataZonesImport, IMapDataZonesBloat},
    {"Props", IMapDataPropsCreate, IMapDataPropsDestroy, IMapDataPropsImport, IMapDataPropsBloat},
    {"Obsolete (1)", nullptr, nullptr, nullptr, nullptr},
    {"Water", IMapDataWaterCreate, IMapDataWaterDestroy, IMapDataWaterImport, nullptr},
    {"Mission", IMapDataMissionCreate, nullptr, IMapDataMissionImport, nullptr},
    {"Path", IMapDataPathCreate, IMapDataPathDestroy, IMapDataPathImport, IMapDataPathBloat},
    {"Environment", IMapDataEnvCreate, IMapDataEnvDestroy, IMapDataEnvImport, nullptr},
    {"Locations", IMapDataLocCreate, IMapDataLocDestroy, IMapDataLocImport, IMapDataLocBloat},
    {"Obsolete (2)", nullptr, nullptr, nullptr, nullptr},
    {"Map Parameters", IMapDataParamsCreate, nullptr, IMapDataParamsImport, IMapDataParamsBloat},
    {"Editor", nullptr, nullptr, nullptr, nullptr},
    {"Collision", IMapDataCollCreate, IMapDataCollDestroy, IMapDataCollImport,
     IMapDataCollBloat},
    {"Light", IMapDataLightCreate, IMapDataLightDestroy, IMapDataLightImport, nullptr},
    {"Shore", IMapDataShoreCreate, IMapDataShoreDestroy, IMapDataShoreImport, nullptr},
    {"Sight", IMapDataSightCreate, IMapDataSightDestroy, IMapDataSightImport, IMapDataSightBloat},
    {"Sound", IMapDataSoundCreate, IMapDataSoundDestroy, IMapDataSoundImport, nullptr},
    {"CubeMap", IMapDataCubeMapCreate, IMapDataCubeMapDestroy, IMapDataCubeMapImport, nullptr},
    {"VisData", IMapDataVisCreate, IMapDataVisDestroy, IMapDataVisImport, nullptr},
    {"Occluders", IMapDataOccludersCreate, IMapDataOccludersDestroy, IMapDataOccludersImport,
     nullptr},
    {"PathEngine", IMapDataPeCreate, IMapDataPeDestroy, IMapDataPeImport, IMapDataCopyBloat},
};

// Array order is build order, and teardown runs it backwards. Params comes early because the
// others need its rectangle, Props before Path for the prop count, Zones before Terrain, Terrain
// and Water before Environment, and Environment before Sound. Moving an entry across one of these
// breaks an assertion or hands a module a record that is not there yet.
const MapChunkOrderEntry s_mapDataOrderClient[] = {
    {MAP_CHUNK_HEADER, false},   {MAP_CHUNK_PARAMS, false},     {MAP_CHUNK_PROPS, false},
    {MAP_CHUNK_ZONES, false},    {MAP_CHUNK_COLLISION, false},  {MAP_CHUNK_CUBEMAP, false},
    {MAP_CHUNK_TERRAIN, false},  {MAP_CHUNK_MISSION, false},    {MAP_CHUNK_WATER, false},
    {MAP_CHUNK_PATH, false},     {MAP_CHUNK_ENVIRONMENT, false}, {MAP_CHUNK_LOCATIONS, false},
    {MAP_CHUNK_LIGHT, false},    {MAP_CHUNK_SHORE, false},      {MAP_CHUNK_SIGHT, false},
    {MAP_CHUNK_SOUND, false},    {MAP_CHUNK_VISDATA, false},    {MAP_CHUNK_OCCLUDERS, false},
    {MAP_CHUNK_PATHENGINE, false},
};

// The client's 19 entries in the same sequence, with the old editor chunk put in behind Params and
// the editor chunk at the end, 21 in all. A change to the client sequence has to be repeated here.
const MapChunkOrderEntry s_mapDataOrderEdit[] = {
    {MAP_CHUNK_HEADER, false},    {MAP_CHUNK_PARAMS, false},    {MAP_CHUNK_EDITOR_OLD, false},
    {MAP_CHUNK_PROPS, false},     {MAP_CHUNK_ZONES, false},     {MAP_CHUNK_COLLISION, false},
    {MAP_CHUNK_CUBEMAP, false},   {MAP_CHUNK_TERRAIN, false},   {MAP_CHUNK_MISSION, false},
    {MAP_CHUNK_WATER, false},     {MAP_CHUNK_PATH, false},      {MAP_CHUNK_ENVIRONMENT, false},
    {MAP_CHUNK_LOCATIONS, false}, {MAP_CHUNK_LIGHT, false},     {MAP_CHUNK_SHORE, false},
    {MAP_CHUNK_SIGHT, false},     {MAP_CHUNK_SOUND, false},     {MAP_CHUNK_VISDATA, false},
    {MAP_CHUNK_OCCLUDERS, false}, {MAP_CHUNK_PATHENGINE, false}, {MAP_CHUNK_EDITOR, false},
};

// Has no Zones, Collision, Water or Environment. The second member is true for Props and Terrain;
// the loops in MapDataParse and MapDataCreateDefault read only the chunk type.
const MapChunkOrderEntry s_mapDataOrderServer[] = {
    {MAP_CHUNK_HEADER, false}, {MAP_CHUNK_PARAMS, false},    {MAP_CHUNK_PROPS, true},
    {MAP_CHUNK_TERRAIN, true}, {MAP_CHUNK_MISSION, false},   {MAP_CHUNK_PATH, false},
    {MAP_CHUNK_LOCATIONS, false}, {MAP_CHUNK_SIGHT, false},  {MAP_CHUNK_PATHENGINE, false},
};

// What sets one map type apart. The row is found through MapData::type, so a map can be taken down
// without its caller naming the type again.
struct IMapDataType {
    const MapChunkOrderEntry* order;
    // Also divides the progress: each entry gets 1/count of the range, 1/19 for a client map.
    uint32_t count;
    // Part of each chunk id that is looked up. A file whose chunks carry another stage therefore
    // looks as if it had none of them, and the load ends at the absent Header.
    uint32_t stage;
    // Just handed out by MapTypeGetFileType. MapDataParse does not compare it with the file: it
    // takes types 1 and 3 whatever the map type.
    uint32_t fileType;
};

// N is deduced from the array, so the count follows when an entry is added to an order.
template <size_t N>
constexpr IMapDataType IMapDataMakeType(const MapChunkOrderEntry (&order)[N], uint32_t stage,
                                        uint32_t fileType) {
    return {order, uint32_t(N), stage, fileType};
}

// Rows are indexed by map type. The second and the fourth share the edit order and differ only in
// the stage, Raw against Bloated.
const IMapDataType s_mapDataTypes[MAP_TYPES] = {
    IMapDataMakeType(s_mapDataOrderClient, MAP_STAGE_BLOAT, 3),
    IMapDataMakeType(s_mapDataOrderEdit, MAP_STAGE_RAW, 1),
    IMapDataMakeType(s_mapDataOrderServer, MAP_STAGE_BLOAT, 1),
    IMapDataMakeType(s_mapDataOrderEdit, MAP_STAGE_BLOAT, 1),
};

// Built by placement new in a block from MemAlloc, so it must end through IMapDataFree and not by
// delete. The type is set at once because the teardown picks the chunk order by it.
MapData* IMapDataAlloc(uint32_t mapType) {
    void* block = MemAlloc(sizeof(MapData), MEM_FLAG_ZERO);
    auto* map = new (block) MapData;
    map->type = mapType;
    return map;
}

// Frees the record alone. The objects behind its pointers must have gone through
// IMapDataDestroyFirst before, or they are lost.
void IMapDataFree(MapData* map) {
    map->~MapData();
    MemFree(map);
}

// Destroys the objects of the order's first `count` entries, last first.
void IMapDataDestroyFirst(MapData* map, uint32_t count) {
    const IMapDataType& type = s_mapDataTypes[map->type];
    // The count is tested and then lowered, so the body sees the index of the entry: a count of 3
    // on a client map visits 2, 1 and 0, that is Props, Params and Header, the last two without a
    // destroy function. A count of 0 does nothing.
    while (count--) {
        const MapChunkInfo& info = s_chunkInfo[type.order[count].chunkType];
        if (info.destroy)
            info.destroy(type.stage, map);
    }
}

} // namespace

// Packs the three numbers into one id: the type in the lowest bits, the kind above it, the stage
// on top. The assertions keep each within its own bits; a type that is too large would otherwise
// run into the kind and name a different chunk.
uint32_t MapChunkId(uint32_t stage, uint32_t kind, uint32_t chunkType) {
    ASSERT_MSG(chunkType < (1u << MAP_CHUNK_TYPE_SHIFT), "baseId < (1 << TYPE_SHIFT)");
    ASSERT_MSG(stage < 16, "stage < 16");
    ASSERT_MSG(kind < MAP_CHUNK_KINDS, "kind < MAP_CHUNK_KINDS");
    return stage << MAP_CHUNK_STAGE_SHIFT | kind << MAP_CHUNK_TYPE_SHIFT | chunkType;
}

const MapChunkInfo& MapChunkGetInfo(uint32_t chunkType) {
    ASSERT_MSG(chunkType < MAP_CHUNK_TYPES, "type < MAP_CHUNK_TYPES");
    return s_chunkInfo[chunkType];
}

const MapChunkOrderEntry* MapTypeGetOrder(uint32_t mapType, uint32_t* count) {
    ASSERT_MSG(mapType < MAP_TYPES, "type < MAP_TYPES");
    *count = s_mapDataTypes[mapType].count;
    return s_mapDataTypes[mapType].order;
}

uint32_t MapTypeGetStage(uint32_t mapType) {
    ASSERT_MSG(mapType < MAP_TYPES, "type < MAP_TYPES");
    return s_mapDataTypes[mapType].stage;
}

uint32_t MapTypeGetFileType(uint32_t mapType) {
    ASSERT_MSG(mapType < MAP_TYPES, "type < MAP_TYPES");
    return s_mapDataTypes[mapType].fileType;
}

void MapChunkError(uint32_t severity, const char16_t* fileName, const char* problem,
                   uint32_t chunkType, uint32_t stage, uint32_t kind) {
    // A block of its own that has to go back through MemFree. In the format below %s takes this
    // 16-bit string and %S the plain char strings.
    char16_t* display = FileMakeDisplayName(fileName);
    LogMsg(severity, u"Map '%s' %S chunk '%S %S %S'", display, problem,
           MapChunkGetInfo(chunkType).name, MapStageName(stage),
           kind == MAP_CHUNK_KIND_DATA ? "Data" : "Dependencies");
    MemFree(display);
}

// Walks the type's chunk order and not the file's: for each entry it looks up the dependency names
// and the payload by id and gives them to the load function, or builds a default when the file has
// neither. Chunks the order does not list are not looked at. The first problem ends the walk, is
// logged, and takes down all that was built, so the caller gets a complete map or null.
MapData* MapDataParse(uint32_t mapType, const char16_t* fileName, uint32_t bytes,
                      const void* data, MsProgress* progress) {
    ASSERT_MSG(mapType < MAP_TYPES, "type < MAP_TYPES");
    ASSERT_MSG(fileName, "filename");
    ASSERT_MSG(bytes, "dataBytes");
    ASSERT_MSG(data, "data");
    ASSERT_MSG(progress, "progress");
    uint32_t riffType = RiffGetType(bytes, data);
    if (riffType != 1 && riffType != 3) {
        char16_t* display = FileMakeDisplayName(fileName);
        LogMsg(LOG_ERROR, u"Map '%s' is not a valid riff type", display);
        MemFree(display);
        return nullptr;
    }
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
    ASSERT_MSG(riff, "riff");
    MapData* map = IMapDataAlloc(mapType);
    const IMapDataType& type = s_mapDataTypes[mapType];
    TArray<char16_t> names(4096);
    // The number of ranges open before the loop. A failed chunk leaves its own range open, perhaps
    // with nested ones of the load function, and the failure branch cuts the list back to this
    // length.
    uint32_t depth = progress->m_tasks.Count();

    const char* problem = nullptr;
    uint32_t failedKind = MAP_CHUNK_KIND_DATA;
    uint32_t index = 0;
    for (; index < type.count; ++index) {
        uint32_t chunkType = type.order[index].chunkType;
        ASSERT_MSG(chunkType < MAP_CHUNK_TYPES, "type < MAP_CHUNK_TYPES");
        const MapChunkInfo& info = s_chunkInfo[chunkType];
        ASSERT_MSG(info.load, "info.load");
        progress->Push(1.0f / float(type.count));

        // One array serves all chunks; without this a chunk lacking a dependency list would be
        // given the names of the one before it.
        names.Shrink(0);
        MapPathChunkResult deps = MapPathReadChunk(
            riff, MapChunkId(type.stage, MAP_CHUNK_KIND_DEPS, chunkType), &names);
        // Damaged names stop the load before the payload is looked at. The kind is noted so that
        // the log line blames the dependencies; the other problems are reported against the data.
        if (deps == MAP_PATH_CHUNK_CORRUPT) {
            problem = "corrupt";
            failedKind = MAP_CHUNK_KIND_DEPS;
            break;
        }
        bool hasNames = deps == MAP_PATH_CHUNK_READ;

        uint32_t dataId = MapChunkId(type.stage, MAP_CHUNK_KIND_DATA, chunkType);
        uint32_t dataBytes = 0;
        const void* chunk = RiffChunkRead(riff, dataId, &dataBytes);
        // Only an entry with neither names nor payload counts as absent. With names alone the load
        // function still runs, on a null payload, and decides for itself: IMapDataPropsImport, for
        // one, refuses.
        if (!chunk && !hasNames) {
            if (!info.create) {
                problem = "missing";
                break;
            }
            // The size is worked out from the params already in the map: -3072 to 3072 gives 6144.
            info.create({map->params.maxX - map->params.minX, map->params.maxY - map->params.minY},
                        mapType, type.stage, progress, map);
        } else {
            // A list of at most one element has room for a terminator but for no name, so the load
            // function gets null instead.
            bool ok = info.load(type.stage, fileName, mapType, dataBytes, chunk,
                                names.Count() > 1 ? names.Ptr() : nullptr, progress, map);
            // Ends the read before the result is tested, so a chunk that failed to load is
            // released too.
            if (chunk)
                RiffChunkReadEnd(riff, dataId);
            if (!ok) {
                problem = "corrupt";
                break;
            }
        }
        progress->Pop();
    }

    if (problem) {
        // The failed chunk's range is dropped unreported.
        progress->m_tasks.Shrink(depth);
        // The break left the loop before the increment, so index still names the entry that
        // failed.
        MapChunkError(LOG_ERROR, fileName, problem, type.order[index].chunkType, type.stage,
                      failedKind);
        // Covers the entries before the failed one, loaded or default alike. The failed one is
        // left out, so a load function that returns false must leave no object behind.
        IMapDataDestroyFirst(map, index);
        IMapDataFree(map);
        HandleClose(riff);
        return nullptr;
    }
    HandleClose(riff);
    // Reached only by a complete map, so a failed load does not touch the mode. Level 2 switches
    // it off, level 3 and above on.
    ModelSetMaterialMode(MapParamsGetMaterialLevel(map->params) >= 3);
    return map;
}

// Runs the create functions in chunk order without a file. An entry that has none, such as Header,
// is passed over here, where MapDataParse would report its absence as an error.
MapData* MapDataCreateDefault(uint32_t mapType, const Coord2f& dims, MsProgress* progress) {
    ASSERT_MSG(mapType < MAP_TYPES, "type < MAP_TYPES");
    ASSERT_MSG(progress, "progress");
    MapData* map = IMapDataAlloc(mapType);
    const IMapDataType& type = s_mapDataTypes[mapType];
    for (uint32_t i = 0; i < type.count; ++i) {
        const MapChunkInfo& info = s_chunkInfo[type.order[i].chunkType];
        // Opened before the test, so entries without a create function use up their share too and
        // the shares add up to the whole.
        progress->Push(1.0f / float(type.count));
        if (info.create)
            info.create(dims, mapType, type.stage, progress, map);
        progress->Pop();
    }
    return map;
}

void MapDataDestroy(MapData* map) {
    ASSERT_MSG(map, "map");
    // Switched off for any map, whether or not loading it had switched the mode on.
    ModelSetMaterialMode(false);
    // The full count suits parsed and default maps alike, since both were built along the same
    // order. The record itself goes last, because the loop reads the type and the pointers from
    // it.
    IMapDataDestroyFirst(map, s_mapDataTypes[map->type].count);
    IMapDataFree(map);
}
