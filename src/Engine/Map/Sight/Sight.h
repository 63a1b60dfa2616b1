// Line of sight over the map's solid scenery: a 2-D tree over the map whose nodes list
// placed models, each model a set of convex solids given by their planes. The Sight
// chunk is shipped as a bare header; the bloat builds the tree from the props and zones.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"

#include <cstdint>


constexpr uint32_t ST_MAGIC = 0x53474854; // "THGS"
constexpr uint32_t ST_VERSION = 2;
constexpr uint32_t ST_NO_KEY = 0xFFFFFFFF;
constexpr uint32_t ST_TAG_NODES = 0, ST_TAG_PLACEMENTS = 1, ST_TAG_MODELS = 2, ST_TAG_END = 255;

// Solid flags: states 1 and 2 gate a solid (doors); the classes meet the query's mask.
enum : uint32_t {
    ST_SOLID_STATE_1 = 0x1,
    ST_SOLID_STATE_2 = 0x2,
    ST_SOLID_CLASS_4 = 0x4,
    ST_SOLID_CLASS_8 = 0x8,
    ST_SOLID_CLASSES = 0xC,
};

// One placed model as stored in the chunk.
struct StPlacement {
    uint32_t modelOffset; // in the model bytes
    float matrix[3][4];   // world to model
    uint32_t key;         // ST_NO_KEY when none
};
static_assert(sizeof(StPlacement) == 56);

struct StKey : THashKeyVal<unsigned> {
    uint32_t placement = 0;
    THashLink<StKey> hashLink;
};

struct StData {
    StData();
    TArray<uint8_t> nodes;
    TArray<StPlacement> placements;
    TArray<uint8_t> models;
    uint32_t placementCount = 0;
    Rect2f mapRect = {};
    THash<StKey, THashKeyVal<unsigned>> keyHash;
    CBlockPool keyPool;
};

struct StSight {
    StData* data = nullptr;
    uint32_t queryCount = 0;
    TArray<uint32_t> lastQuery; // per placement: the last query that tested it
    TArray<uint32_t> state;     // per placement
};

StSight* StCreate();
// The Bloated payload; null when it is damaged (every offset and count is checked).
StSight* StImport(uint32_t stage, const void* bloatData, uint32_t bloatDataLength);
void StDestroy(StSight* sight);
// Unknown keys do nothing.
void StSetState(StSight* sight, uint32_t key, uint32_t state);
// Whether the segment is blocked; fraction: where along it the first block lies (1 when
// none). Class mask 0 means 8. A positive radius makes the segment thick: every solid grows
// by it, and a start inside the grown solid is blocked at 0.
bool StQueryLine(StSight* sight, const Coord3f& from, const Coord3f& to, uint32_t classMask,
                 float* fraction, float radius);

// ----- The build (the Sight chunk's bloat)
struct MapBloatState;
struct MsProgress;
struct Props;
struct Zones;
// The Stripped header and end marker in, the Bloated payload appended; false without the
// state's props or on a damaged header.
bool StBloat(const MapBloatState* state, const void* stripData, uint32_t stripDataLength,
             MsProgress* progress, TArray<uint8_t>* buffer);
// The tree over the props' models and the coarse zone objects (levels 1 to 4) grown over
// the whole map; zones may be null.
void StBuild(const Props* props, Zones* zones, const Rect2f& mapRect, TArray<uint8_t>* nodes,
             TArray<uint8_t>* placements, TArray<uint8_t>* models);

// The solids of one model file, as the model's collision data gives them.
struct StBuildSolids {
    TArray<uint32_t> flags, planeCounts;
    TArray<float> planes; // four per plane: nx, ny, nz, d
};
struct StBuildItem {
    uint32_t model; // index into the solids
    Coord3f pos, forward, up;
    float scale;
    uint32_t key;
};
// Reads a model file's solids (nothing when it has no collision data).
using StSolidsReader = void (*)(const char16_t* modelName, StBuildSolids* solids);
// StBuild with its model reader given; props may be null too.
void IStBuild(const Props* props, Zones* zones, const Rect2f& mapRect, StSolidsReader read,
              TArray<uint8_t>* nodes, TArray<uint8_t>* placements, TArray<uint8_t>* models);
// The build over placements whose models are read already, in gathering order.
void IStBuildTree(const TArray<const StBuildSolids*>& models, const TArray<StBuildItem>& items,
                  const Rect2f& mapRect, TArray<uint8_t>* nodes, TArray<uint8_t>* placements,
                  TArray<uint8_t>* modelBytes);
