// The zones of a map: polygons that each carry a definition of the ground cover and
// scenery growing in them. The Zones chunk stores only the polygons, the definitions,
// the ground-cover texture sizes and each zone's coverage map; the plants are grown
// from them. This holds the zone store, the definitions with the model cache, the
// chunk's import and bloat, and each zone's polygon tree and coverage map.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Zone/ZnMap.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Partition.h"

#include <cstdint>

struct TrnTerrain;
struct Environment;

constexpr uint32_t ZONES_SIGNATURE = 0x59220320;
constexpr uint32_t ZONES_VERSION = 10;
constexpr uint32_t ZONE_MAX_VERTICES = 100;
constexpr uint32_t ZONE_CHUNK_TILES = 16;
constexpr float ZONE_COVERAGE_CELL = 192.0f;
// A layer's models are addressed by a byte.
constexpr uint32_t ZONE_MAX_LAYER_MODELS = 256;
constexpr uint32_t ZONE_MAX_PATTERN = 4;
// A larger definition id is taken as damaged data: ids size the definition slots.
constexpr uint32_t ZONE_MAX_DEF_ID = 0xFFFF;

// Model flags of a layer's models.
enum : uint32_t {
    ZONE_MODEL_NO_HEIGHT_RULE = 0x1,
    ZONE_MODEL_UNLISTED = 0x2,
    ZONE_MODEL_TILT = 0x4,
    ZONE_MODEL_CLIFF = 0x8,
    ZONE_MODEL_FLAT = 0x10,
    ZONE_MODEL_TILT_PARTLY = 0x20,
    ZONE_MODEL_AT_ALTITUDE = 0x40,
    ZONE_MODEL_UNDERWATER = 0x80,
    ZONE_MODEL_DEEP_WATER = 0x100,
    ZONE_MODEL_ON_MARKED_TILES = 0x200,
    ZONE_MODEL_ONLY_MARKED_TILES = 0x400,
    ZONE_MODEL_SHRINK_ONLY = 0x800,
};

// Coverage cell values.
enum : uint32_t {
    ZONE_COVER_OUTSIDE = 0,
    ZONE_COVER_PARTIAL = 1,
    ZONE_COVER_INSIDE = 3,
};

struct ZnBspSegment {
    Coord2f origin;
    Coord2f direction;
};

struct ZnBspNode {
    Coord2f origin;
    Coord2f direction;
    int32_t front;
    int32_t back;
};

struct ZnModel : CHashKeyStrI {
    char16_t* name = nullptr;
    float radius = 0;
    float height = 0;
    float fadeDistance = 3000.0f;
    uint32_t flag = 0;
    THashLink<ZnModel> hashLink;
};

struct ZnTexSize : CHashKeyStrI {
    char16_t* name = nullptr;
    uint32_t index = 0;
    uint32_t width = 0, height = 0;
    THashLink<ZnTexSize> hashLink;
};

struct ZnLayer {
    uint32_t level;
    uint32_t rangeClass;
    float fadeStart;
    float spacing;
    float exclusion;
    float density;
    float scaleVariance;
    uint32_t pattern;
    uint32_t modelCount;
    float* thresholds;
    uint32_t* modelFlags;
    const char16_t** modelNames;
    ZnModel** records;
    float* impostorDistances;
};

// One allocation: the record, then the name, layers, per-model arrays and name texts.
struct ZnDef : CHashKeyStrI {
    char16_t* name;
    uint32_t id;
    uint32_t refCount;
    uint32_t layerCount;
    ZnLayer* layers;
    float* thresholds;
    uint32_t* modelFlags;
    const char16_t** modelNames;
    ZnModel** records;
    float* impostorDistances;
    THashLink<ZnDef> hashLink;
};

// The layer arrays of a definition as the chunk stores them.
struct ZnDefInput {
    uint32_t layerCount;
    const uint32_t* rangeClass;
    const float* spacing;
    const float* exclusion;
    const float* density;
    const float* scaleVariance;
    const uint8_t* pattern;
    const uint32_t* layerModels;
    const float* thresholds;
    const uint32_t* modelFlags;
};

// Definitions by id; slot 0 stays empty, so ids start at 1.
struct ZnDefs {
    ZnDefs();
    ~ZnDefs(); // ZnDefsDestroy
    ZnDefs(const ZnDefs&) = delete;
    ZnDefs& operator=(const ZnDefs&) = delete;

    TArray<ZnDef*> m_defArray{64};
    THash<ZnDef, CHashKeyStrI> m_nameHash;
    TArray<uint32_t> m_freeIds{64};
    uint32_t m_changes = 0; // counts creations and purges
};

// id 0 takes the last freed id, else the next one. modelNames: the definition's
// zero-terminated model names one after the other. The caller has checked the input
// (ZnDefCheck), that the id's slot is free and that the names are there.
ZnDef* ZnDefCreate(ZnDefs* defs, uint32_t id, const char16_t* name, const ZnDefInput& input,
                   const char16_t* modelNames, uint32_t detail);
void ZnDefAddRef(ZnDef* def);
void ZnDefRelease(ZnDef* def);
// Deletes the definitions without references and frees their ids.
void ZnDefsPurge(ZnDefs* defs);
// Purges; every definition must be gone then.
void ZnDefsDestroy(ZnDefs* defs);
// Null when the id names no definition.
ZnDef* ZnDefsGet(const ZnDefs* defs, uint32_t id);
ZnDef* ZnDefsFind(const ZnDefs* defs, const char16_t* name);
// Whether ZnDefCreate would take the id: 0, or an empty slot.
bool ZnDefsIsFree(const ZnDefs* defs, uint32_t id);
// Ground-cover model names of all (or of the referenced) definitions, once each.
void ZnDefsCollectGroundModels(const ZnDefs* defs, bool onlyReferenced,
                               TArray<const char16_t*>* names);
// Whether the layer arrays are ones ZnDefCreate accepts.
bool ZnDefCheck(const ZnDefInput& input, uint32_t modelCount);
// 0..4: the first level whose cells are more than ten times the spacing.
uint32_t ZnDefLevel(float spacing);
// Where the distance fade of a layer's props begins.
float ZnDefFadeStart(uint32_t level, uint32_t rangeClass, uint32_t detail);
// The range of a level: the detail factor times the level's base range.
uint32_t ZnLevelRange(uint32_t level, uint32_t detail);

struct ZnModels {
    ZnModels();
    ~ZnModels();
    ZnModels(const ZnModels&) = delete;
    ZnModels& operator=(const ZnModels&) = delete;

    THash<ZnModel, CHashKeyStrI> m_models;
    THash<ZnTexSize, CHashKeyStrI> m_texSizes;
    TArray<ModelCylinderEntry> m_values{16}; // scratch of each load
    CBlockPool m_modelPool, m_texPool;
    uint32_t m_texCount = 0;
};

// The cached record, loaded from the model's collision data on first use.
ZnModel* ZnModelsGet(ZnModels* models, const char16_t* name);
ZnModel* ZnModelLoad(ZnModels* models, const char16_t* name);
// A model record from its collision values and class flags.
void ZnModelApply(ZnModel* model, const ModelCylinderEntry* values, uint32_t count,
                  uint32_t classFlags);
ZnTexSize* ZnModelsGetTexRecord(const ZnModels* models, const char16_t* name);
// Sizes as {width, height} pairs.
void ZnModelsGetTexSizes(const ZnModels* models, uint32_t count, const char16_t* const* names,
                         uint32_t* sizes);
// Replaces the records: one per distinct name (the first size), numbered from 1.
void ZnModelsSetTextureSizes(ZnModels* models, uint32_t count, const char16_t* const* names,
                             const uint32_t* sizes);

namespace IZones {
struct Zone {
    uint32_t coverageOffset = 0;
    int32_t coverageRect[4] = {};
    int32_t bspRoot = -1;
    ZnDef* def = nullptr;
    PartitionItemLink partition;
    uint32_t seed = 0;
    float altitude = 0;
    uint32_t vertexCount = 0;
    uint32_t firstVertex = 0;
};
} // namespace IZones

struct ZnBspStackEntry {
    int32_t node;
    ZnBspSegment segment;
};

// One prop of a coarser level listed for the path and sight builds. modelName points
// into the definition, so the list lives no longer than the zones.
struct ZnPlacement {
    const char16_t* modelName;
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float radius; // the model record's radius times scale
    float scale;
};

namespace IZones {
// A cell whose props a placement query has listed. The key mixes level and cell
// into one word ((level x 256) xor x) x 256 xor y; cells far apart can share that
// word, so two records match only for the same level and cell.
struct CPlacementKey {
    uint32_t level;
    int32_t cx, cy;
    uint32_t GetHash() const {
        return MemHashU32(((level * 256u) ^ uint32_t(cx)) * 256u ^ uint32_t(cy));
    }
    bool operator==(const CPlacementKey& o) const {
        return level == o.level && cx == o.cx && cy == o.cy;
    }
};
struct CPlacementChunk : CPlacementKey {
    THashLink<CPlacementChunk> hashLink;
};
} // namespace IZones

// A zone's layer that grows in the cell being filled.
struct ZnLayerEntry {
    IZones::Zone* zone;
    const ZnLayer* layer;
    uint32_t coverage; // ZONE_COVER_PARTIAL or _INSIDE
};

// The zones with their trees and coverage maps, and the scratch every fill reuses.
struct ZnZonePop {
    explicit ZnZonePop(bool runtime);
    ~ZnZonePop();
    ZnZonePop(const ZnZonePop&) = delete;
    ZnZonePop& operator=(const ZnZonePop&) = delete;

    TArray<uint8_t> coverage{16384};
    TArray<ZnBspNode> nodes{16384};
    Environment* environment = nullptr;
    bool runtime;
    CPartition partition;
    TArray<int32_t> nodeStack{64};
    TArray<ZnBspStackEntry> buildStack{12};
    TArray<IZones::Zone*> m_reusableZoneArray{64};
    TArray<ZnLayerEntry> m_reusableLayerArray{21};
    // The placement query's target; while it is set, no model instances are made.
    TArray<ZnPlacement>* placements = nullptr;
    bool skipZeroRadius = false;
    CBlockPool placementChunkPool;
    // Declared after its pool: the set unlinks its records when it goes.
    THash<IZones::CPlacementChunk, IZones::CPlacementKey> placementChunks{
        LinkOffset<IZones::CPlacementChunk>(&IZones::CPlacementChunk::hashLink)};
    CBlockPool zonePool;
    TrnTerrain* terrain = nullptr;
    TArray<Coord2f> vertices{16384};
    TArray<IZones::Zone*> zones{64};
};

struct Zones {
    Zones(const Rect2f& mapRect, uint32_t mapFlags, bool runtime);
    ~Zones();
    Zones(const Zones&) = delete;
    Zones& operator=(const Zones&) = delete;

    ZnDefs defs;
    ZnModels models;
    ZnMap map;
    ZnZonePop pop;
};

// 1 at program start; 0 is taken as 1. Maps created afterwards use it.
void ZonesSetDetail(uint32_t factor);
Zones* ZonesCreate(const Rect2f& mapRect, uint32_t mapFlags);
// names: the dependency names, zero-terminated texts ended by an empty one. Null when
// the payload is damaged.
Zones* ZonesImport(const Rect2f& mapRect, uint32_t mapFlags, uint32_t dataBytes, const void* data,
                   const char16_t* names);
// Appends the Bloated payload of a Stripped one; false when the input is damaged.
bool ZonesBloat(const Rect2f& mapRect, uint32_t mapFlags, uint32_t dataBytes, const void* data,
                TArray<uint8_t>* buffer);
void ZonesDestroy(Zones* zones);
TrnTerrain* ZonesSetTerrain(Zones* zones, TrnTerrain* terrain);
void ZonesSetEnvironment(Zones* zones, Environment* environment);
// Slides the level windows with the camera and rebuilds the visible lists.
void ZonesUpdate(Zones* zones, const Coord3f& position, const Coord3f& target);
// Queues the visible props and clusters of the pass (1: the water reflection).
void ZonesRender(Zones* zones, uint32_t reflection, float time, float sway, uint32_t frame,
                 TArray<HGrModel>* models);
// The fade of tall props that hide the camera's target, off during cut-scenes.
void ZonesEnableFading(Zones* zones, uint32_t on);

// The zone store. vertices must not lie in the store's pool; coverageOffset -1 builds
// the coverage map. The definition must exist (id 0: none).
IZones::Zone* ZnZonePopAddZone(Zones* zones, uint32_t defId, uint32_t vertexCount,
                               const Coord2f* vertices, uint32_t seed, float altitude,
                               uint32_t coverageOffset, const int32_t coverageRect[4]);
void ZnZonePopInsertZone(Zones* zones, IZones::Zone* zone);
const Coord2f* ZnZonePopGetVertices(const Zones* zones, uint32_t* count);
const uint8_t* ZnZonePopGetCoverage(const Zones* zones, uint32_t* count);
void ZnZonePopSetCoverage(Zones* zones, const uint8_t* bytes, uint32_t count);
void ZnZonePopTrim(Zones* zones);
void ZnZonePopClearZones(Zones* zones);
Rect2f ZnZoneGetBounds(uint32_t vertexCount, const Coord2f* vertices);

// Polygon trees and coverage maps.
void ZnZoneBuildBsp(ZnZonePop* pop, IZones::Zone* zone);
int32_t ZnBspAddNode(ZnZonePop* pop, const ZnBspSegment& segment);
void ZnBspInsertEdge(ZnZonePop* pop, int32_t root, const ZnBspSegment& segment);
void ZnBspSplitSegment(const ZnBspSegment& segment, const ZnBspNode& node, float t,
                       ZnBspSegment* front, ZnBspSegment* back);
void ZnBspStackPush(ZnZonePop* pop, const ZnBspStackEntry& entry);
float ZnBspSide(const ZnBspNode& node, const Coord2f& p);
bool ZnZoneTestPoint(const ZnZonePop* pop, const IZones::Zone* zone, const Coord2f& p);
bool ZnZoneTestCircle(ZnZonePop* pop, const IZones::Zone* zone, const Coord2f& centre,
                      float radius);
bool ZnZoneClassifySegment(ZnZonePop* pop, const IZones::Zone* zone, const ZnBspSegment& segment,
                           bool* entirelyInside);
// The bounds clipped to the map rectangle; a zone outside the map gets an empty rect.
void ZnZoneBuildCoverage(ZnZonePop* pop, const Rect2f& mapRect, const Rect2f& bounds,
                         IZones::Zone* zone);

// Population.
// Value noise over a 16 x 16 table that wraps, bilinear between the entries.
float ZnPopNoise(int32_t ix, int32_t iy, float scale);
// How much of a level's cell the zone covers: ZONE_COVER_OUTSIDE, _PARTIAL or _INSIDE.
uint32_t ZnZoneTestCell(const ZnZonePop* pop, const IZones::Zone* zone, uint32_t level, int32_t cx,
                        int32_t cy);
// forward and up of a prop turned by angle; a normal with z = 0 asks the terrain for
// the normal at p.
void ZnPopOrient(const TrnTerrain* terrain, const Coord2f& p, const Coord3f& normal, uint32_t flags,
                 float angle, Coord3f* forward, Coord3f* up);
// Which props stand in a cell of a level: every zone over the cell, every layer of
// the level. Coarser levels must be filled first.
void ZnPopFillCell(Zones* zones, uint32_t level, int32_t cx, int32_t cy);
// Whether p is too close to a prop of a coarser level.
bool ZnPopTestSpacing(Zones* zones, const Coord2f& p, float radius, uint32_t level, int32_t cx,
                      int32_t cy);
enum : uint32_t {
    ZONE_SITE_ACCEPT = 0,
    ZONE_SITE_FULL_ALPHA = 1, // accepted where the light texture's alpha is full
    ZONE_SITE_REJECT = 2,
};
// Whether the terrain lets a model with these flags stand at p; normal receives the
// terrain normal when a slope rule asked for it.
uint32_t ZnPopTestSite(Zones* zones, const Coord2f& p, float radius, float altitude,
                       uint32_t flags, Coord3f* normal);
// Starts (array) or stops (null) listing placements; stopping forgets the listed cells.
void ZnZonePopSetRecording(Zones* zones, TArray<ZnPlacement>* placements, bool skipZeroRadius);
// Every prop of levels minLevel..4 over the whole map; the level windows are refilled
// afterwards.
void ZnMapGetPlacements(Zones* zones, uint32_t minLevel, bool skipZeroRadius,
                        TArray<ZnPlacement>* placements);
void ZonesGetPlacements(Zones* zones, uint32_t minLevel, bool skipZeroRadius,
                        TArray<ZnPlacement>* placements);
