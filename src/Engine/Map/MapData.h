// The map file: a chunk file ("ffmh", type byte 3 for client maps, 1 otherwise) whose
// chunks are addressed by stage << 28 | kind << 24 | chunk type. Each chunk type
// belongs to one map module, bound to it by the chunk table's create, destroy, import
// and bloat functions; a map type lists the chunk types in the order they are read.
//
// Parsing builds a MapData from a Bloated file read in place; converting runs the
// bloat functions chunk by chunk from one stage to the next.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Overlay/MapOverlay.h"

#include <cstdint>

struct Shore;
struct PeObject;
struct Environment;
struct TrnTerrain;
struct MapLight;
struct MapVisData;
struct LocData;
struct CollData;
struct MapStandIn;
struct PathState;
struct Props;
struct MapWater;
struct Zones;
struct StSight;
struct CubeMapData;
struct OccludersData;
struct MapSound;

enum : uint32_t {
    MAP_TYPE_CLIENT = 0,
    MAP_TYPE_EDIT = 1,
    MAP_TYPE_SERVER = 2,
    MAP_TYPE_FULL = 3,
    MAP_TYPES = 4,
};

enum : uint32_t {
    MAP_CHUNK_KIND_DATA = 0,
    MAP_CHUNK_KIND_DEPS = 1,
    MAP_CHUNK_KINDS = 2,
};

enum : uint32_t {
    MAP_CHUNK_HEADER = 0,
    MAP_CHUNK_EDITOR_OLD = 1,
    MAP_CHUNK_TERRAIN = 2,
    MAP_CHUNK_ZONES = 3,
    MAP_CHUNK_PROPS = 4,
    MAP_CHUNK_OBSOLETE_1 = 5,
    MAP_CHUNK_WATER = 6,
    MAP_CHUNK_MISSION = 7,
    MAP_CHUNK_PATH = 8,
    MAP_CHUNK_ENVIRONMENT = 9,
    MAP_CHUNK_LOCATIONS = 10,
    MAP_CHUNK_OBSOLETE_2 = 11,
    MAP_CHUNK_PARAMS = 12,
    MAP_CHUNK_EDITOR = 13,
    MAP_CHUNK_COLLISION = 14,
    MAP_CHUNK_LIGHT = 15,
    MAP_CHUNK_SHORE = 16,
    MAP_CHUNK_SIGHT = 17,
    MAP_CHUNK_SOUND = 18,
    MAP_CHUNK_CUBEMAP = 19,
    MAP_CHUNK_VISDATA = 20,
    MAP_CHUNK_OCCLUDERS = 21,
    MAP_CHUNK_PATHENGINE = 22,
    MAP_CHUNK_TYPES = 23,
};

constexpr uint32_t MAP_CHUNK_TYPE_SHIFT = 24;
constexpr uint32_t MAP_CHUNK_STAGE_SHIFT = 28;
constexpr uint32_t MAP_HEADER_MAGIC = 0x39871124;
constexpr uint32_t MAP_HEADER_VERSION = 3;
// Growth of conversion output arrays.
constexpr uint32_t MAP_CONVERT_GROWTH = 0x20000;

// The loaded map. Every module object is made and destroyed by the chunk table's
// functions.
struct MapData {
    uint32_t type = 0;
    MapParams params = {};
    LocData* locations = nullptr;
    MapMission mission;
    PathState* path = nullptr;
    PeObject* pathEngine = nullptr;
    Props* props = nullptr;
    StSight* sight = nullptr;
    TrnTerrain* terrain = nullptr;
    CollData* collision = nullptr;
    uint32_t mapId = 0;
    uint32_t updateCount = 0;
    Coord3f camPos = {}, camTarget = {}, camUp = {};
    uint32_t cinematic = 0;
    uint32_t updateFlags = 0;
    CubeMapData* cubeMap = nullptr;
    uint32_t pathTilesShown = 0;
    Environment* environment = nullptr;
    MapOverlayList overlays;
    MapLight* light = nullptr;
    uint32_t renderFlags = ~0u;
    TArray<HGrModel> renderModels{64};
    OccludersData* occluders = nullptr;
    // The occluders' triangles near the camera, refilled every frame.
    TArray<Coord3f> occluderTriangles{21 * 3};
    Shore* shore = nullptr;
    MapSound* sound = nullptr;
    MapVisData* visData = nullptr;
    MapWater* water = nullptr;
    Zones* zones = nullptr;
    // A test's stand-in ground (MapStandInCalls, MapPlaneQuery.h); the product never sets it.
    MapStandIn* standIn = nullptr;
};

// What the bloat functions of one conversion share: the parameters and the objects
// earlier chunks imported from their fresh Bloated payload.
struct MapBloatState {
    MapParams params;
    Props* props;
    Zones* zones;
    TrnTerrain* terrain;
    CollData* collision;
};

using MapChunkCreateProc = void (*)(const Coord2f& dims, uint32_t mapType, uint32_t stage,
                                    MsProgress* progress, MapData* map);
using MapChunkDestroyProc = void (*)(uint32_t stage, MapData* map);
// False: a corrupt chunk. Data is null (and bytes 0) for a chunk that has only names.
using MapChunkImportProc = bool (*)(uint32_t stage, const char16_t* fileName, uint32_t mapType,
                                    uint32_t bytes, const void* data, const char16_t* names,
                                    MsProgress* progress, MapData* map);
// Appends the target stage's payload; true with nothing written asks for a copy.
using MapChunkBloatProc = bool (*)(uint32_t targetStage, uint32_t mapType, uint32_t bytes,
                                   const void* data, const char16_t* names, MapBloatState* state,
                                   MsProgress* progress, TArray<uint8_t>* out);

struct MapChunkInfo {
    const char* name;
    MapChunkCreateProc create;
    MapChunkDestroyProc destroy;
    MapChunkImportProc load;
    MapChunkBloatProc bloat;
};

struct MapChunkOrderEntry {
    uint32_t chunkType;
    bool noNames; // the converter does not read its dependency chunk
};

uint32_t MapChunkId(uint32_t stage, uint32_t kind, uint32_t chunkType);
const MapChunkInfo& MapChunkGetInfo(uint32_t chunkType);
// The map type's chunk order and its length.
const MapChunkOrderEntry* MapTypeGetOrder(uint32_t mapType, uint32_t* count);
uint32_t MapTypeGetStage(uint32_t mapType);
uint32_t MapTypeGetFileType(uint32_t mapType);

// Null on failure (logged). The data is read in place: keep it until the call returns.
MapData* MapDataParse(uint32_t mapType, const char16_t* fileName, uint32_t bytes,
                      const void* data, MsProgress* progress);
MapData* MapDataCreateDefault(uint32_t mapType, const Coord2f& dims, MsProgress* progress);
void MapDataDestroy(MapData* map);
// Appends the converted file to the output; false (nothing appended) on failure.
bool MapDataConvert(const char16_t* fileName, uint32_t bytes, const void* data,
                    uint32_t mapType, uint32_t targetStage, MsProgress* progress,
                    TArray<uint8_t>* out);

// The one log line of a chunk failure: problem "corrupt" or "missing".
void MapChunkError(uint32_t severity, const char16_t* fileName, const char* problem,
                   uint32_t chunkType, uint32_t stage, uint32_t kind);
