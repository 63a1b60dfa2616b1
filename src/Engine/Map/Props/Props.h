// The placed props of a map (trees, rocks, buildings, ...): one record per loaded map
// holding every prop, the keys the game addresses them by, and the per-frame lists of
// props the camera and the water reflection can see. The Props chunk carries them in
// two stages; its bloat also builds the path data of the props' collision shapes.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Partition.h"

#include <cstdint>

constexpr uint32_t PROPS_SIGNATURE = 0x39583392;
constexpr uint32_t PROPS_VERSION = 17;
constexpr uint32_t PROPS_VERSION_ALT = 18;
constexpr uint32_t PROPS_STRIPPED_RECORD_BYTES = 20;
constexpr uint32_t PROPS_BLOATED_RECORD_BYTES = 48;
constexpr float PROPS_DRAW_DIST = 21504.0f;
constexpr float PROPS_DRAW_DIST_MAX = 36864.0f;
constexpr uint32_t PROPS_CHUNK_TILES = 16;
constexpr uint32_t PROPS_VIS_MODES = 7;

enum : uint32_t {
    PROP_FLAG_CLASS = 0x01,
    PROP_FLAG_ALWAYS = 0x02,
    PROP_FLAG_NO_KEY_FLAG = 0x04,
    PROP_FLAG_MODEL_40 = 0x08,
    PROP_FLAG_KEYED = 0x10,
    PROP_FLAG_CUBE_MAP = 0x20,
    PROP_FLAG_ENV_TEXTURE = 0x40,
};

// Collision point flags.
enum : uint32_t {
    PROP_POINT_SEED = 0x01,
    PROP_POINT_LAST = 0x02,
    PROP_POINT_PORTAL = 0x04,
};

#pragma pack(push, 1)
struct PropsCollisionPoint {
    float x, y, z;
    uint32_t plane;
    uint32_t flags;
    uint16_t portal;
    uint16_t otherPlane;
};
#pragma pack(pop)
static_assert(sizeof(PropsCollisionPoint) == 24);

using PropsTextureCallback = void (*)(HHandle texture, uintptr_t user, uint32_t flag);

struct PropsKey : THashKeyVal<unsigned> {
    uint32_t propIndex = 0;
    THashLink<PropsKey> hashLink;
};

// Shared by every prop placed from one model file.
struct PropsModelData : CHashKeyStrI {
    char16_t* fileName = nullptr;
    float radius = 0, value2 = 0, value3 = 0;
    uint32_t flags = 0; // 1: cylinder read, 2: class flags have 0x40
    THashLink<PropsModelData> hashLink;
};

struct PropsAdjust {
    uint32_t hash;
    float brightness, contrast, hue, saturation, value;
};

struct PropsCallback {
    uintptr_t user;
    PropsTextureCallback callback;
};

namespace IProps {
struct Prop {
    uint16_t adjustIndex = 0;
    uint16_t callbackIndex = 0;
    PartitionItemLink tags;
    uint32_t mainStamp = uint32_t(-1);
    uint32_t reflStamp = uint32_t(-1);
    uint32_t index = 0;
    Coord3f pos = {}, forward = {}, up = {};
    float scale = 1;
    PropsModelData* modelData = nullptr;
    HModel model = nullptr;
    uint32_t animFrame = 0;
    uint32_t grStamp = 0, grIndex = 0, grCount = 0;
    uint32_t sequence = 0, sequenceFlags = 0;
    uint32_t flags = 0;
    float opacity = 1.0f;
    float fadeDelay = 1.5f;
    uint32_t outlineCount = 0, outlineIndex = 0;
    PropsKey* key = nullptr;
    char16_t* blitName = nullptr;
};
} // namespace IProps

// The prop outlines: one array of 2-D points, each prop owning a run of it.
class CPropsVertexPool {
public:
    // The index of the run's first point; the source must not lie inside the pool.
    uint32_t Add(const Coord2f* vertex, uint32_t count);
    const Coord2f* Get(uint32_t index) const { return m_vertexArray.Ptr() + index; }
    uint32_t Count() const { return m_vertexArray.Count(); }

private:
    TArray<Coord2f> m_vertexArray{256};
};

struct Props {
    Props();
    ~Props();
    Props(const Props&) = delete;
    Props& operator=(const Props&) = delete;
    // The fade of a prop standing between the camera and the player; main pass only.
    static void UpdateOpacity(Props* props, float elapsed, IProps::Prop* prop);

    TArray<PropsKey*> keyArray;
    THash<PropsKey, THashKeyVal<unsigned>> keyHash;
    THash<PropsModelData, CHashKeyStrI> modelDataHash;
    TArray<PropsAdjust> adjustArray{10};
    TArray<PropsCallback> callbackArray{32};
    float camDist = 0;
    Coord3f camPos = {}, camVec = {}, camDir = {};
    CPropsVertexPool vertexPool;
    float drawDist = PROPS_DRAW_DIST;
    uint32_t fadeDisabled = 0;
    uint32_t visMode = 6;
    TArray<IProps::Prop*> alwaysArray{64};
    CPartition partition;
    TArray<IProps::Prop*> propArray{64};
    TArray<HGrModel> grModels{64};
    TArray<IProps::Prop*> reflList{64};
    TArray<IProps::Prop*> mainList{64};
    uint32_t grStamp = 1;
    uint32_t updateStamp = 0;
    TArray<PropsCollisionPoint> collisionPoints{10};
    TArray<uint16_t> planeProps{128};
    TArray<Coord2f> portalPoints{32};
    HHandle envTexture = nullptr;

    // Owned records.
    CBlockPool propPool, keyPool, modelDataPool;
    uint32_t walkRange = 0;
};

// One row per prop for the sight build.
struct PropsExportRow {
    const char16_t* modelFileName;
    Coord3f pos, forward, up;
    float scale;
    uint32_t key; // -1 when none
    uint32_t flags;
    uint32_t index;
};

// 1 at program start; 0 is taken as 1. Records created afterwards use it.
void PropsSetDetail(uint32_t factor);
Props* PropsCreate(const Rect2f& mapRect);
void PropsDestroy(Props* props);
// names: zero-terminated texts, ended by an empty one. Null when the payload is damaged.
Props* PropsImport(const Rect2f& mapRect, uint32_t dataBytes, const void* data,
                   const char16_t* names, bool keepPathData);
// Appends the Bloated payload of a Stripped one; false when the input is damaged.
bool PropsBloat(uint32_t dataBytes, const void* data, const char16_t* names,
                MsProgress* progress, TArray<uint8_t>* buffer);

void PropsEnableFading(Props* props, uint32_t enable);
uint32_t PropsGetCount(const Props* props);
const char16_t* PropsGetName(const Props* props, uint32_t index);
HModel PropsGetModel(const Props* props, uint32_t index);
// -1 when no prop carries the key.
uint32_t PropsFind(const Props* props, uint32_t key);
void PropsResetTexture(Props* props, uint32_t index, uint32_t blitId);
void PropsSetSequence(Props* props, uint32_t index, uint32_t sequence, uint32_t flags);
void PropsSetColorAdjust(Props* props, uint32_t index, float brightness, float contrast,
                         float hue, float saturation, float value);
void PropsSetTextureCallback(Props* props, uint32_t index, uintptr_t user,
                             PropsTextureCallback callback);
void PropsCycleVisMode(Props* props);
void PropsUpdate(Props* props, const Coord3f& position, const Coord3f& target,
                 float maxDistance);
// Drawing: the main pass (reflection 0; `second` may be null) or the reflection pass.
void PropsRender(Props* props, uint32_t reflection, float elapsed, uint32_t frame,
                 TArray<HGrModel>* models, TArray<HGrModel>* second);
// The altitude on the prop's path layer (from 0) under the point; false without a model.
bool PropsQueryAltitude(const Props* props, uint32_t propIndex, uint32_t layer,
                        const Coord3f& point, float limit, float* altitude);
// Ray start + t * direction against the prop's bounding cylinder or its last drawn
// graphics models; dist in: the length of interest, out: the hit's.
bool PropsIntersectBounds(const Props* props, uint32_t propIndex, const Coord3f& start,
                          const Coord3f& direction, float* dist);
bool PropsIntersectModel(const Props* props, uint32_t propIndex, const Coord3f& start,
                         const Coord3f& direction, float* dist);
// The segment against the models of the props of the last main list; the last prop hit
// gives the index and its layer (from 1), both 0 when none.
bool PropsIntersectSegment(const Props* props, const Coord3f& start, const Coord3f& end,
                           float* dist, uint32_t* propIndex, uint32_t* propLayer);
void PropsGetPathData(const Props* props, TArray<PropsCollisionPoint>* collisionPoints,
                      TArray<Coord2f>* portalPoints);
const uint16_t* PropsGetPlaneProps(const Props* props, uint32_t* count);
void PropsExport(const Props* props, TArray<PropsExportRow>* rows);

// The collision build over Bloated prop records (each followed by its outline); fills
// each record's cull radius. False when a record runs past the bytes or names a model
// past the names.
bool PropsBuildCollision(uint32_t propCount, uint32_t recordBytes, uint8_t* records,
                         const char16_t* names, MsProgress* progress,
                         TArray<PropsCollisionPoint>* points, TArray<uint16_t>* planeProps,
                         TArray<Coord3f>* portalSegments);
