// The map's environment: one global and any number of regional settings (clouds,
// post-processing, haze, lights, sky, water, wind), blended by the camera's place in
// the regions each frame and pushed to the device, post-processing, lights and water.
// Tagged environments switch settings on the server's fade command; a fireworks show
// swaps the global settings for night ones while it runs.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Env/EnvSky.h"
#include "Engine/Services/Partition.h"

#include <cstdint>

struct MapWater;
struct TrnTerrain;
struct EnvFireworks;

enum : uint32_t {
    ENV_CLOUDS = 0x1,
    ENV_POST = 0x2,
    ENV_HAZE = 0x4,
    ENV_LIGHTS = 0x8,
    ENV_EXTRA = 0x20,
    ENV_SKY = 0x40,
    ENV_WATER = 0x80,
    ENV_WIND = 0x100,
    ENV_ALL = 0x1EF,
};

constexpr float ENV_PI = 3.14159265358979f;
constexpr uint32_t ENV_SIGNATURE = 0x92991030;
constexpr uint32_t ENV_VERSION = 16;
constexpr uint32_t ENV_TAG_END = 255;
// The water disc's radius and the sky's far distance.
constexpr float ENV_FAR_DISTANCE = 33941.0f;

// Colours are blue, green, red (then alpha where there are four bytes). Names are
// pooled texts (EnvNameAcquire): equal names are equal pointers.
struct EnvClouds {
    float opacity, thickness, altitude, tiling, speed;
    const char16_t* texture;
};
struct EnvPost {
    float bloom, saturation, tintAmount;
    uint8_t tint[3];
};
struct EnvHaze {
    uint8_t color[3];
    float start, end;
    float heightA, heightB; // positive up
};
struct EnvLights {
    uint8_t color1[3];
    float intensity1;
    uint8_t color2[3];
    float intensity2;
    float angle; // radians; only the global value is used
};
struct EnvSky {
    float value[3];
    const char16_t* texture[3];
    float scroll1, scroll2;
    float sunSize;
    const char16_t* sunTexture;
};
struct EnvWater {
    uint32_t type, flags;
    float level;
    float values[9];
    uint8_t color1[4], color2[4];
    const char16_t* texture[2];
};
struct EnvWind {
    float azimuth, elevation, gust, speed;
};
struct EnvSettings {
    EnvClouds clouds;
    EnvPost post;
    EnvHaze haze;
    EnvLights lights;
    const char16_t* extraName;
    EnvSky sky;
    EnvWater water;
    EnvWind wind;
};

struct EnvTag;

struct EnvRecord {
    float x, y;
    float inner, outer; // squared
    uint32_t flags;
    EnvSettings s;
    int32_t index = -1;
    PartitionItemLink link;
    int32_t stamp = -1;
    EnvTag* tag = nullptr;
    TArray<Coord2f> polygon;
};

struct EnvTag : THashKeyVal<uint32_t> {
    THashLink<EnvTag> m_link;
    int32_t index; // region, or -1 for the global
    uint32_t dormant;
};

// A selection entry of the clouds and the sky: key = region index, -1 the global.
struct EnvSelection {
    int32_t key;
    float weight;
};

struct EnvLightSet {
    HGrLight sun = nullptr;
    HGrLight fill = nullptr;
    HGrLight env = nullptr;
    HGrLightZone fillZone = nullptr;
    HGrLightZone envZone = nullptr;
    Coord3f sunDirection = {1, 0, 0};
};

struct Environment {
    Environment();
    ~Environment();
    EnvRecord global;
    TArray<EnvRecord*> regions{64};
    THash<EnvTag, THashKeyVal<uint32_t>> tags;
    CPartition partition;
    EnvSettings blended = {};
    float appliedHazeScale = 1.0f;
    Coord3f windDirection = {1, 0, 0};
    int32_t waterOutput = 0;
    EnvSettings saved = {};
    EnvFireworks* fireworks = nullptr;
    TArray<EnvSelection> cloudSelection;
    TArray<EnvSelection> skySelection;
    // The cloud layers' and the sky's last layer selection; -2: rebuild at the next update.
    int32_t cloudKey = -2;
    int32_t skyKey = -2;
    EnvLightSet lights;
    EnvSkyLayers sky;
    EnvCloudLayers clouds;
    Coord3f cameraPos = {0, 0, 0}; // of the last update, for the cloud layers' drawing
};

// Pooled names.
const char16_t* EnvNameAcquire(const char16_t* name);
void EnvNameRelease(const char16_t* name);
uint32_t EnvNameCount(); // live pool entries

void EnvSetDefaults(EnvRecord* record);
// Pooled names of the settings: acquire replaces each name by its pooled text.
void EnvSettingsAcquire(EnvSettings* s);
void EnvSettingsRelease(EnvSettings* s);
void EnvSettingsClearNames(EnvSettings* s);
// Frees the data without touching the device (a failed import).
void EnvFree(Environment* env);

Environment* EnvCreate(const Rect2f& mapRect);
// Null when the payload does not parse. names: the chunk's name list.
Environment* EnvDataImport(uint32_t bytes, const void* data, const char16_t* names);
Environment* EnvImport(const Rect2f& mapRect, uint32_t bytes, const void* data,
                       const char16_t* names, TrnTerrain* terrain, MapWater* water);
void EnvSetup(Environment* env, const Rect2f& mapRect, TrnTerrain* terrain, MapWater* water);
void EnvDestroy(Environment* env);

// The weight of the region at p; false when p is not in range.
bool EnvRegionWeight(const EnvRecord& region, const Coord2f& p, float* weight);
// The distinct regions of the partition's query results, in cell order.
void EnvCollectRegions(Environment* env, TArray<EnvRecord*>* out);
// Each channel rounded to nearest and held within 0..255.
void EnvColorToBytes(const float* channels, uint32_t count, uint8_t* out);

void EnvUpdate(Environment* env, MapWater* water, float dt, const Coord3f& cameraPos,
               const Coord3f& cameraDir);
void EnvRender(Environment* env, float time, TArray<HGrModel>* models);
void EnvFade(Environment* env, uint32_t fromTag, uint32_t toTag, float seconds);
void EnvFireworksStart(Environment* env, const char16_t* texture1, const char16_t* texture2,
                       const char16_t* texture3, const char16_t* texture4, const char16_t* skyTexture,
                       const char16_t* soundName, uint32_t style);
void EnvFireworksStop(Environment* env);
void EnvSelectLightZone(Environment* env, uint32_t zone);

uint32_t EnvGetHazeColor(Environment* env); // ARGB, alpha unused
// Colours ARGB: [0] light colour 1, [1] light colour 2.
void EnvGetLights(Environment* env, uint32_t colors[2], float intensities[2]);
void EnvGetBaseLights(Environment* env, uint32_t colors[2], float intensities[2], float* angle);
void EnvGetSunDirection(Environment* env, Coord3f* direction);
float EnvGetWaterLevel(Environment* env);
uint32_t EnvGetWaterType(Environment* env);
uint32_t EnvGetWaterFlags(Environment* env);
bool EnvGetWaterVisible(Environment* env);
float EnvGetWindSway(Environment* env);
float EnvGetPropRange(Environment* env);
void EnvSetHazeScale(float scale);
float EnvGetHazeScale();

// The light set.
void EnvLightSetup(EnvLightSet* set, const Rect2f& mapRect, const EnvLights& lights);
void EnvLightUpdate(EnvLightSet* set, const Coord3f& cameraDir, const EnvLights& previous,
                    const EnvLights& current);
void EnvLightDestroy(EnvLightSet* set);
Coord3f EnvSunDirection(float angle);
