/*
 * Blends the map's global environment settings with those of the regions around the camera and
 * sends the result to haze, post processing, wind, clouds, sky, lights and water. EnvSetup must
 * run before the first EnvUpdate: it files the regions in the partition and sends the starting
 * state, after which EnvUpdate mostly sends changes. The global and region settings hold counted
 * references to pooled names, while the blended settings only borrow them. Haze scale, wind clock,
 * name pool and scratch list are shared by all environments.
 */
#include "Engine/Map/Env/Env.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/BitArray2d.h"

#include <atomic>
#include <cstring>

namespace {


// A pooled name with its reference count. The count starts at 0 because EnvNameAcquire adds the
// first reference itself.
struct EnvName : CHashKeyStrI {
    THashLink<EnvName> m_link;
    std::atomic<int32_t> refs{0};
};

using CEnvNamePool = THash<EnvName, CHashKeyStrI>;
CEnvNamePool& IEnvNamePool() {
    // Allocated once and never deleted, so the pool stays usable while other static objects are
    // destroyed.
    static CEnvNamePool& pool = *new CEnvNamePool(LinkOffset<EnvName>(&EnvName::m_link));
    return pool;
}
uint32_t s_envNameCount;

float s_envHazeScale = 1.0f;
float s_envWindClock;
// Number of the latest region query; EnvCollectRegions marks the regions it has taken with it.
int32_t s_envQueryStamp;
// Reused by each EnvUpdate to keep its storage, so two updates must not overlap.
TArray<EnvRecord*> s_envScratch;

// Lists the address of every name field in the settings. Acquire, release and clear all go through
// this list, so a new name field has to be added here or its references go uncounted.
void IEnvNameSlots(EnvSettings* s, const char16_t** slots[8]) {
    const char16_t** list[8] = {&s->clouds.texture,   &s->extraName,         &s->sky.texture[0],
                                &s->sky.texture[1],   &s->sky.texture[2],    &s->sky.sunTexture,
                                &s->water.texture[0], &s->water.texture[1]};
    std::memcpy(slots, list, sizeof(list));
}

bool IEnvDevice() {
    return IGrDeviceGetCurrentId() != DDI_INVALID_ID;
}

// Colours are stored blue first. The default haze bytes 0x80, 0x80, 0x60 with alpha 255 become
// 0xFF608080.
uint32_t IEnvArgb(const uint8_t bgr[3], uint32_t alpha) {
    return alpha << 24 | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}

// The scale moves only the far end of the haze. With the default 5000 to 15000 and a scale of 0.5,
// haze runs from 5000 to 7500.
void IEnvSendHaze(const EnvHaze& haze, float scale) {
    if (!IEnvDevice())
        return;
    GrDeviceSetHaze(nullptr, IEnvArgb(haze.color, 255), haze.start, haze.end * scale);
}
void IEnvSendHazeHeight(const EnvHaze& haze) {
    if (IEnvDevice())
        GrDeviceSetHazeHeight(nullptr, -haze.heightA, -haze.heightB);
}

// Blended components as float lists.
enum : uint32_t { ACC_POST, ACC_HAZE, ACC_LIGHTS, ACC_SKY, ACC_WATER, ACC_WIND, ACCS };
// Indexed by the enum above, so both must keep the same order.
constexpr uint32_t ENV_ACC_FLAGS[ACCS] = {ENV_POST, ENV_HAZE, ENV_LIGHTS,
                                          ENV_SKY,  ENV_WATER, ENV_WIND};
// Water is the largest component: 9 values and two colours of 4 bytes make 17 floats. A component
// that grows beyond this needs a larger bound, since the arrays are filled unchecked.
constexpr uint32_t ENV_ACC_MAX = 17;

struct EnvAcc {
    float sum[ENV_ACC_MAX];
    float weight;
};

// Flattens one component into v and returns how many floats it wrote. The order must mirror
// IEnvFromFloats, which reads by fixed position.
uint32_t IEnvToFloats(uint32_t acc, const EnvSettings& s, float* v) {
    uint32_t n = 0;
    auto bytes = [&](const uint8_t* b, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            v[n++] = b[i];
    };
    switch (acc) {
    case ACC_POST:
        v[n++] = s.post.bloom;
        v[n++] = s.post.saturation;
        v[n++] = s.post.tintAmount;
        bytes(s.post.tint, 3);
        break;
    case ACC_HAZE:
        bytes(s.haze.color, 3);
        v[n++] = s.haze.start;
        v[n++] = s.haze.end;
        v[n++] = s.haze.heightA;
        v[n++] = s.haze.heightB;
        break;
    case ACC_LIGHTS:
        bytes(s.lights.color1, 3);
        v[n++] = s.lights.intensity1;
        bytes(s.lights.color2, 3);
        v[n++] = s.lights.intensity2;
        break;
    case ACC_SKY:
        for (float f : s.sky.value)
            v[n++] = f;
        v[n++] = s.sky.scroll1;
        v[n++] = s.sky.scroll2;
        v[n++] = s.sky.sunSize;
        break;
    case ACC_WATER:
        for (float f : s.water.values)
            v[n++] = f;
        bytes(s.water.color1, 4);
        bytes(s.water.color2, 4);
        break;
    default:
        v[n++] = s.wind.azimuth;
        v[n++] = s.wind.elevation;
        v[n++] = s.wind.gust;
        v[n++] = s.wind.speed;
        break;
    }
    return n;
}

// Writes back only what was blended. Other fields, such as the light angle, the water level and
// the texture names, keep what s already holds.
void IEnvFromFloats(uint32_t acc, const float* v, EnvSettings* s) {
    switch (acc) {
    case ACC_POST:
        s->post.bloom = v[0];
        s->post.saturation = v[1];
        s->post.tintAmount = v[2];
        EnvColorToBytes(v + 3, 3, s->post.tint);
        break;
    case ACC_HAZE:
        EnvColorToBytes(v, 3, s->haze.color);
        s->haze.start = v[3];
        s->haze.end = v[4];
        s->haze.heightA = v[5];
        s->haze.heightB = v[6];
        break;
    case ACC_LIGHTS:
        EnvColorToBytes(v, 3, s->lights.color1);
        s->lights.intensity1 = v[3];
        EnvColorToBytes(v + 4, 3, s->lights.color2);
        s->lights.intensity2 = v[7];
        break;
    case ACC_SKY:
        for (uint32_t i = 0; i < 3; ++i)
            s->sky.value[i] = v[i];
        s->sky.scroll1 = v[3];
        s->sky.scroll2 = v[4];
        s->sky.sunSize = v[5];
        break;
    case ACC_WATER:
        for (uint32_t i = 0; i < 9; ++i)
            s->water.values[i] = v[i];
        EnvColorToBytes(v + 9, 4, s->water.color1);
        EnvColorToBytes(v + 13, 4, s->water.color2);
        break;
    default:
        s->wind = {v[0], v[1], v[2], v[3]};
        break;
    }
}

void IEnvSelect(TArray<EnvSelection>* list, int32_t key, float weight) {
    for (EnvSelection& e : *list) {
        if (e.key == key) {
            e.weight += weight;
            return;
        }
    }
    list->Add({key, weight});
}

float IEnvSegmentDistSq(const Coord2f& p, const Coord2f& a, const Coord2f& b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = dx * dx + dy * dy;
    float t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0.0f;
    // Clamping keeps the nearest point on the segment. For a = (0,0), b = (10,0) and p = (13,4), t
    // falls from 1.3 to 1 and the result is 9 + 16 = 25.
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

// Computes the steady direction from the two angles and mixes in a horizontal gust direction that
// wanders with the clock. A gust of 0 leaves the steady direction, a gust of 1 replaces it
// entirely.
void IEnvWind(Environment* env, float dt) {
    const EnvWind& w = env->blended.wind;
    s_envWindClock += dt;
    float u = float(MathSin(3.223 * s_envWindClock + 0.1243123));
    float v = float(MathSin(2.223 * s_envWindClock));
    // The inverse root replaces k in place, so multiplying u and v by it gives a horizontal vector
    // of about unit length.
    float k = u * u + v * v;
    if (k > 0)
        MathFastInverseSqrt(k);
    float ce = float(MathCos(w.elevation));
    Coord3f d = {float(MathCos(w.azimuth)) * ce, float(MathSin(w.azimuth)) * ce,
                 float(MathSin(w.elevation))};
    // The steady direction is kept, not the gusty one; clouds and water read it later in the same
    // update.
    env->windDirection = d;
    Coord3f g = {d.x + w.gust * (v * k - d.x), d.y + w.gust * (u * k - d.y),
                 d.z + w.gust * (0 - d.z)};
    // The mixed vector is shorter than 1 in general, so it is normalised before the speed is
    // applied. A zero vector gives no wind.
    float len = g.x * g.x + g.y * g.y + g.z * g.z;
    float scale = 0;
    if (len > 0) {
        MathFastInverseSqrt(len);
        scale = w.speed * len;
    }
    ModelSetWind({g.x * scale, g.y * scale, g.z * scale});
}

void IEnvWater(Environment* env, MapWater* water, const EnvSettings& previous, float dt,
               const Coord3f& cameraPos) {
    if (!water)
        return;
    const EnvWater& w = env->blended.water;
    // Pointers are compared instead of text, which works for pooled names because equal names
    // share one string.
    if (w.texture[0] != previous.water.texture[0])
        MapWaterSetTexture1(water, w.texture[0] ? w.texture[0] : u"");
    if (w.texture[1] != previous.water.texture[1])
        MapWaterSetTexture2(water, w.texture[1] ? w.texture[1] : u"");
    MapWaterParams params;
    params.level = w.level;
    params.radius = ENV_FAR_DISTANCE;
    for (uint32_t i = 0; i < 9; ++i)
        params.values[i] = w.values[i];
    // Water needs a flat direction, so the horizontal part is normalised again. Straight vertical
    // wind leaves it at zero.
    float x = env->windDirection.x, y = env->windDirection.y, k = x * x + y * y;
    if (k > 0)
        MathFastInverseSqrt(k);
    params.windX = x * k;
    params.windY = y * k;
    std::memcpy(params.color1, w.color1, 4);
    std::memcpy(params.color2, w.color2, 4);
    const EnvLights& l = env->blended.lights;
    // The second light, dimmed by its intensity, colours the sun on the water. The default
    // channels 0x80 and 0xFF at 0.8 become 102 and 204.
    float sun[3] = {l.color2[0] * l.intensity2, l.color2[1] * l.intensity2,
                    l.color2[2] * l.intensity2};
    uint8_t sunBytes[3];
    EnvColorToBytes(sun, 3, sunBytes);
    MapWaterUpdate(water, dt, cameraPos, env->lights.sunDirection, IEnvArgb(sunBytes, 255),
                   params, &env->waterOutput);
}

} // namespace

Environment::Environment() : tags(LinkOffset<EnvTag>(&EnvTag::m_link), 8) {
    // The partition links records through this member, so the offset is set before EnvSetup
    // inserts any region.
    partition.SetLinkOffset(uint32_t(offsetof(EnvRecord, link)));
}

Environment::~Environment() = default;

// Returns the pool's own copy of the name and adds one reference, which must be matched by one
// EnvNameRelease. The caller's string is not kept.
const char16_t* EnvNameAcquire(const char16_t* name) {
    CEnvNamePool& pool = IEnvNamePool();
    EnvName* entry = pool.Find(CHashKeyStrI(name));
    if (!entry) {
        entry = new EnvName;
        entry->SetString(StrDup(name));
        pool.Add(entry);
        ++s_envNameCount;
    }
    entry->refs.fetch_add(1);
    return entry->GetString();
}

void EnvNameRelease(const char16_t* name) {
    CEnvNamePool& pool = IEnvNamePool();
    EnvName* obj = pool.Find(CHashKeyStrI(name));
    ASSERT_MSG(obj, "obj");
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The name's pointer is dead after that.
    if (obj->refs.fetch_sub(1) != 1)
        return;
    pool.Remove(obj);
    MemFree(const_cast<char16_t*>(obj->GetString()));
    delete obj;
    --s_envNameCount;
}

uint32_t EnvNameCount() {
    return s_envNameCount;
}

// Swaps each non-null name for its pooled string and takes a reference. Running it on a plain copy
// of settings gives that copy references of its own.
void EnvSettingsAcquire(EnvSettings* s) {
    const char16_t** slots[8];
    IEnvNameSlots(s, slots);
    for (const char16_t** name : slots)
        if (*name)
            *name = EnvNameAcquire(*name);
}

// Drops one reference per name and nulls the fields, so a second call on the same settings
// releases nothing.
void EnvSettingsRelease(EnvSettings* s) {
    const char16_t** slots[8];
    IEnvNameSlots(s, slots);
    for (const char16_t** name : slots) {
        if (*name)
            EnvNameRelease(*name);
        *name = nullptr;
    }
}

// Forgets the names without lowering their counts. This fits settings that merely borrow names; on
// owning settings the references would be lost.
void EnvSettingsClearNames(EnvSettings* s) {
    const char16_t** slots[8];
    IEnvNameSlots(s, slots);
    for (const char16_t** name : slots)
        *name = nullptr;
}

void EnvSetDefaults(EnvRecord* r) {
    r->x = r->y = r->inner = r->outer = 0;
    r->flags = ENV_ALL;
    EnvSettings& s = r->s;
    // Overwrites the name pointers without releasing them, so the record must not own any names at
    // this point.
    std::memset(&s, 0, sizeof(s));
    s.clouds = {1.0f, 0, 1600, 4, 0.5f, nullptr};
    s.post = {0, 1.0f, 0, {0xFF, 0xFF, 0xFF}};
    s.haze = {{0x80, 0x80, 0x60}, 5000, 15000, -1000, -1000};
    s.lights = {{0xFF, 0xC8, 0xC8}, 0.7f, {0x80, 0xFF, 0xFF}, 0.8f, ENV_PI / 4};
    s.sky.value[0] = 1.0f;
    s.water.type = 1;
    s.water.flags = 7;
    for (uint32_t i = 0; i < 6; ++i)
        s.water.values[i] = 1.0f;
    s.water.values[6] = 0.5f;
    s.water.values[8] = 0.5f;
    const uint8_t c1[4] = {0xD0, 0xB0, 0x80, 0xC0}, c2[4] = {0x80, 0x80, 0x80, 0x60};
    std::memcpy(s.water.color1, c1, 4);
    std::memcpy(s.water.color2, c2, 4);
}

Environment* EnvCreate(const Rect2f& mapRect) {
    auto* env = new Environment;
    EnvSetDefaults(&env->global);
    EnvSetup(env, mapRect, nullptr, nullptr);
    return env;
}

// A null result means the data could not be imported; nothing has been set up or sent in that
// case.
Environment* EnvImport(const Rect2f& mapRect, uint32_t bytes, const void* data,
                       const char16_t* names, TrnTerrain* terrain, MapWater* water) {
    Environment* env = EnvDataImport(bytes, data, names);
    if (env)
        EnvSetup(env, mapRect, terrain, water);
    return env;
}

void EnvSetup(Environment* env, const Rect2f& mapRect, TrnTerrain* terrain, MapWater* water) {
    env->windDirection = {1, 0, 0};
    env->sky.m_farDist = ENV_FAR_DISTANCE;
    env->sky.m_env = env;
    // A plain copy that borrows the global names. It gives the first EnvUpdate a state to compare
    // against.
    env->blended = env->global.s;
    env->appliedHazeScale = s_envHazeScale;
    env->waterOutput = 0;
    EnvLightSetup(&env->lights, mapRect, env->global.s.lights);
    env->partition.Create(mapRect, 16);
    for (uint32_t i = 0; i < env->regions.Count(); ++i) {
        EnvRecord* region = env->regions[i];
        float radius = region->outer;
        // The outer radius is stored squared, so the partition gets its root: 250000 becomes about
        // 500. Regions with a polygon are filed by this circle too, so it has to cover the
        // polygon.
        if (radius > 0)
            MathFastSqrt(radius);
        env->partition.InsertCircle(region, {region->x, region->y}, radius);
        // The index equals the position in the array; the cloud and sky selections use it as their
        // key, with -1 for the global settings.
        region->index = int32_t(i);
    }
    // Sent here because IEnvWater later passes on a texture only when it differs from the previous
    // one.
    if (water) {
        const EnvWater& w = env->global.s.water;
        if (w.texture[0])
            MapWaterSetTexture1(water, w.texture[0]);
        if (w.texture[1])
            MapWaterSetTexture2(water, w.texture[1]);
    }
    if (terrain && IEnvDevice())
        CloudBuildAlphaTextures(&env->clouds, env, terrain);
    IEnvSendHaze(env->global.s.haze, env->appliedHazeScale);
    IEnvSendHazeHeight(env->global.s.haze);
}

void EnvFree(Environment* env) {
    // While fireworks run, saved holds the original settings with references of its own. They move
    // back into global, whose release below then covers them.
    if (env->fireworks) {
        FireworksDestroy(env->fireworks);
        env->fireworks = nullptr;
        EnvSettingsRelease(&env->global.s);
        env->global.s = env->saved;
    }
    while (EnvTag* tag = env->tags.Head()) {
        env->tags.Remove(tag);
        delete tag;
    }
    // Goes before the records are deleted, because its cells still link to them.
    env->partition.Destroy();
    for (EnvRecord* region : env->regions) {
        EnvSettingsRelease(&region->s);
        delete region;
    }
    env->regions.Clear();
    EnvSettingsRelease(&env->global.s);
    delete env;
}

// The sky, clouds and lights are torn down before EnvFree deletes the environment that contains
// them. The device's haze and the post processing are then reset, so nothing of this map lingers.
void EnvDestroy(Environment* env) {
    ASSERT_MSG(env, "env");
    SkyDestroy(&env->sky);
    CloudDestroy(&env->clouds);
    EnvLightDestroy(&env->lights);
    EnvFree(env);
    if (IEnvDevice()) {
        GrDeviceSetHaze(nullptr, 0, 0, 0);
        GrDeviceSetHazeHeight(nullptr, 0, 0);
    }
    PostProcReset();
}

// Returns false outside the region and leaves the weight untouched. Inner and outer are squared
// distances, so the fades are linear in squared distance.
bool EnvRegionWeight(const EnvRecord& r, const Coord2f& p, float* weight) {
    uint32_t n = r.polygon.Count();
    if (n) {
        if (!PointInPolygon(p, r.polygon.Ptr(), n))
            return false;
        if (r.inner == 0) {
            *weight = 1;
            return true;
        }
        // The closing edge from the last corner to the first is measured here; the loop covers the
        // others.
        float d = IEnvSegmentDistSq(p, r.polygon[n - 1], r.polygon[0]);
        for (uint32_t i = 0; i + 1 < n; ++i) {
            float e = IEnvSegmentDistSq(p, r.polygon[i], r.polygon[i + 1]);
            d = e < d ? e : d;
        }
        // Inner is the squared width of the fade band along the edge. With inner 100, a point 5
        // units inside gets 25 / 100 = 0.25, and from 10 units on the weight is 1.
        float w = d / r.inner;
        *weight = w < 1 ? w : 1;
        return true;
    }
    float dx = p.x - r.x, dy = p.y - r.y, d = dx * dx + dy * dy;
    // With outer 400 and inner 100, a squared distance of 250 gives 150 / 300 = 0.5 at the end of
    // this function.
    if (d > r.outer)
        return false;
    // A circle without a fade ring is fully in force up to its rim.
    if (d < r.inner || r.outer <= r.inner) {
        *weight = 1;
        return true;
    }
    *weight = (r.outer - d) / (r.outer - r.inner);
    return true;
}

// Reads the results of the partition's latest query, so QueryCells must come first.
void EnvCollectRegions(Environment* env, TArray<EnvRecord*>* out) {
    out->SetCount(0);
    int32_t stamp = ++s_envQueryStamp;
    if (stamp < 0)
        stamp = s_envQueryStamp = 0;
    for (PartitionCell* cell : env->partition.Results()) {
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            auto* region = static_cast<EnvRecord*>(tag->item);
            // A region may be linked into several cells. The stamp lets it through once per query,
            // otherwise its weight would count repeatedly.
            if (region->stamp == stamp)
                continue;
            region->stamp = stamp;
            out->Add(region);
        }
    }
}

void EnvColorToBytes(const float* channels, uint32_t count, uint8_t* out) {
    for (uint32_t i = 0; i < count; ++i) {
        // Rounds to nearest and clamps: 127.6 gives 128, -3 gives 0 and 300 gives 255.
        float v = channels[i] + 0.5f;
        out[i] = v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v);
    }
}

// Runs in three steps: weigh the regions at the camera, blend the numeric components into next,
// then compare next with the previous blend and send it on. Settings that cannot be averaged come
// from the strongest region that supplies them.
void EnvUpdate(Environment* env, MapWater* water, float dt, const Coord3f& cameraPos,
               const Coord3f& cameraDir) {
    if (env->fireworks)
        FireworksUpdate(env->fireworks, dt, cameraDir);
    env->cloudSelection.SetCount(0);
    env->skySelection.SetCount(0);
    EnvAcc acc[ACCS] = {};
    float bestCloud = -1, bestSky = -1, bestWater = -1;
    const EnvRecord *cloudRec = &env->global, *skyRec = &env->global, *waterRec = &env->global;

    Coord2f p = {cameraPos.x, cameraPos.y};
    if (env->regions.Count()) {
        env->partition.QueryCells(env->partition.RectToCells({p.x, p.y, p.x + 16, p.y + 16}));
        EnvCollectRegions(env, &s_envScratch);
    } else {
        s_envScratch.SetCount(0);
    }
    float total = 0;
    for (EnvRecord* r : s_envScratch) {
        float w;
        // A region with the dormant bit set on its tag counts as if the camera were outside it.
        if (!EnvRegionWeight(*r, p, &w) || (r->tag && (r->tag->dormant & 1)))
            continue;
        total += w;
        // The comparison is strict, so of two equally strong regions the one collected first wins.
        if (w > bestCloud && (r->flags & ENV_CLOUDS))
            bestCloud = w, cloudRec = r;
        if (w > bestSky && (r->flags & ENV_SKY))
            bestSky = w, skyRec = r;
        if (w > bestWater && (r->flags & ENV_WATER))
            bestWater = w, waterRec = r;
        IEnvSelect(&env->cloudSelection, (r->flags & ENV_CLOUDS) ? r->index : -1, w);
        IEnvSelect(&env->skySelection, (r->flags & ENV_SKY) ? r->index : -1, w);
        for (uint32_t a = 0; a < ACCS; ++a) {
            float v[ENV_ACC_MAX];
            // A region lacking a component still contributes the global values at its full weight,
            // so it dilutes the other regions instead of being ignored.
            const EnvSettings& src = (r->flags & ENV_ACC_FLAGS[a]) ? r->s : env->global.s;
            uint32_t n = IEnvToFloats(a, src, v);
            for (uint32_t i = 0; i < n; ++i)
                acc[a].sum[i] += w * v[i];
            acc[a].weight += w;
        }
    }

    // Starting from the global settings fills the fields that no later step overwrites, such as
    // the light angle.
    EnvSettings next = env->global.s;
    if (total < 1) {
        // The global settings take the remainder, so the selection weights add up to 1. Above 1
        // they are scaled down instead: 1 and 0.5 become 0.67 and 0.33.
        IEnvSelect(&env->cloudSelection, -1, 1 - total);
        IEnvSelect(&env->skySelection, -1, 1 - total);
    } else {
        float k = 1 / total;
        for (EnvSelection& e : env->cloudSelection)
            e.weight *= k;
        for (EnvSelection& e : env->skySelection)
            e.weight *= k;
    }
    for (uint32_t a = 0; a < ACCS; ++a) {
        float v[ENV_ACC_MAX];
        uint32_t n = IEnvToFloats(a, env->global.s, v);
        EnvAcc& c = acc[a];
        if (c.weight < 1) {
            // One region at weight 0.3 with haze end 8000 over a global 15000 gives 2400 + 10500 =
            // 12900.
            float g = 1 - c.weight;
            for (uint32_t i = 0; i < n; ++i)
                c.sum[i] += g * v[i];
            c.weight = 1;
        }
        for (uint32_t i = 0; i < n; ++i)
            c.sum[i] /= c.weight;
        IEnvFromFloats(a, c.sum, &next);
    }
    // Names, types and the water level are switched, not blended. They change at once when another
    // region becomes strongest.
    next.clouds = cloudRec->s.clouds;
    next.sky.sunTexture = skyRec->s.sky.sunTexture;
    next.water.type = waterRec->s.water.type;
    next.water.flags = waterRec->s.water.flags;
    next.water.level = waterRec->s.water.level;
    for (uint32_t i = 0; i < 2; ++i) {
        const char16_t* t = waterRec->s.water.texture[i];
        next.water.texture[i] = t ? t : env->global.s.water.texture[i];
    }

    PostProcSetBloomBase(next.post.bloom, false);
    PostProcSetBaseTint(next.post.tintAmount, IEnvArgb(next.post.tint, 0), next.post.saturation);
    PostProcUpdate(dt);

    const EnvHaze &ph = env->blended.haze, &nh = next.haze;
    // A changed scale also needs a resend, even when the haze itself is the same.
    if (s_envHazeScale != env->appliedHazeScale || std::memcmp(ph.color, nh.color, 3) ||
        ph.start != nh.start || ph.end != nh.end)
        IEnvSendHaze(nh, s_envHazeScale);
    if (ph.heightA != nh.heightA || ph.heightB != nh.heightB)
        IEnvSendHazeHeight(nh);

    // Kept because the wind, light, sky and water steps below compare the old blend with the new
    // one.
    EnvSettings previous = env->blended;
    env->blended = next;
    // Gusts vary with time and need a step on each update. Steady wind is computed again only when
    // its settings change.
    if (next.wind.gust > 0 || std::memcmp(&previous.wind, &next.wind, sizeof(EnvWind)))
        IEnvWind(env, dt);
    // The layers are the device's: without one (the map's tools) nothing is built.
    if (IEnvDevice())
        CloudUpdate(&env->clouds, env, dt, env->windDirection);
    EnvLightUpdate(&env->lights, cameraDir, previous.lights, next.lights);
    if (IEnvDevice())
        SkyUpdate(&env->sky, dt, env, previous, next);
    env->cameraPos = cameraPos;
    // Comes after the wind and light steps, since it reads windDirection and the sun direction.
    IEnvWater(env, water, previous, dt, cameraPos);
    env->appliedHazeScale = s_envHazeScale;
}

// Draws with the camera position stored by the last EnvUpdate. The sky's built state gates the
// clouds as well.
void EnvRender(Environment* env, float, TArray<HGrModel>* models) {
    if (env->sky.built) {
        CloudRender(&env->clouds, env, env->cameraPos, models);
        SkyRender(&env->sky, env->blended.sky.value, models);
    }
    if (env->fireworks)
        FireworksRender(env->fireworks, models);
}

// Copies the settings of the toTag record over those of the fromTag record, or over the global
// ones when fromTag is unknown or has no valid region index. The change is immediate, as the last
// parameter is unused.
void EnvFade(Environment* env, uint32_t fromTag, uint32_t toTag, float) {
    EnvTag* to = env->tags.Find(THashKeyVal<uint32_t>(toTag));
    if (!to) {
        LogMsg(LOG_ERROR, "EnvFade() could not find tagged environment %u", toTag);
        return;
    }
    EnvTag* from = env->tags.Find(THashKeyVal<uint32_t>(fromTag));
    if (from != to) {
        EnvRecord* dest = &env->global;
        if (from && from->index >= 0 && uint32_t(from->index) < env->regions.Count())
            dest = env->regions[from->index];
        const EnvRecord* src = to->index < 0 ? &env->global : env->regions[to->index];
        // Two different tags can lead to the same record, in which case there is nothing to copy.
        if (dest != src) {
            EnvSettings copy = src->s;
            // Acquired before the release below: a name used by both records could otherwise drop
            // to zero references and be freed while still needed.
            EnvSettingsAcquire(&copy);
            EnvSettingsRelease(&dest->s);
            dest->s = copy;
        }
    }
    // -2 is neither a region index nor the -1 of the global settings, so it matches no selection
    // key.
    env->cloudKey = -2;
    env->skyKey = -2;
}

void EnvFireworksStart(Environment* env, const char16_t* texture1, const char16_t* texture2,
                       const char16_t* texture3, const char16_t* texture4, const char16_t* skyTexture,
                       const char16_t* soundName, uint32_t style) {
    // A second start would overwrite saved with the fireworks look and lose the original settings.
    if (env->fireworks)
        return;
    env->fireworks = FireworksCreate(texture1, texture2, texture3, texture4, soundName, style);
    env->saved = env->global.s;
    // Both copies now own their names, so those in global can be released while saved keeps the
    // originals alive.
    EnvSettingsAcquire(&env->saved);
    EnvSettings& g = env->global.s;
    g.lights.color1[0] = 0x76, g.lights.color1[1] = 0x74, g.lights.color1[2] = 0x69;
    g.lights.intensity1 = 0.2f;
    g.lights.color2[0] = 0xFF, g.lights.color2[1] = 0x7F, g.lights.color2[2] = 0x76;
    g.lights.intensity2 = 0.896094f;
    g.sky.sunSize = 0;
    g.sky.value[2] = 1.0f;
    std::memset(g.haze.color, 0, 3);
    g.post.bloom = 0.6f;
    for (uint32_t i = 1; i < 3; ++i) {
        if (g.sky.texture[i])
            EnvNameRelease(g.sky.texture[i]);
        g.sky.texture[i] = nullptr;
    }
    SkyForceReselect(env);
    if (env->sky.built)
        SkyCacheTexture(&env->sky, skyTexture);
}

void EnvFireworksStop(Environment* env) {
    if (env->fireworks) {
        FireworksDestroy(env->fireworks);
        env->fireworks = nullptr;
        // Global gives up its own references and takes over those of saved, which is then zeroed
        // so that it no longer claims them.
        EnvSettingsRelease(&env->global.s);
        env->global.s = env->saved;
        std::memset(&env->saved, 0, sizeof(env->saved));
    }
    env->skyKey = -2;
}

// Alpha is left at 0 here, unlike the light colours below, which carry 0xFF.
uint32_t EnvGetHazeColor(Environment* env) {
    return IEnvArgb(env->blended.haze.color, 0);
}

void EnvGetLights(Environment* env, uint32_t colors[2], float intensities[2]) {
    const EnvLights& l = env->blended.lights;
    colors[0] = IEnvArgb(l.color1, 0xFF);
    colors[1] = IEnvArgb(l.color2, 0xFF);
    intensities[0] = l.intensity1;
    intensities[1] = l.intensity2;
}

// Reads the global settings, so regions have no influence, in contrast to EnvGetLights. During
// fireworks it returns the overridden lights.
void EnvGetBaseLights(Environment* env, uint32_t colors[2], float intensities[2], float* angle) {
    const EnvLights& l = env->global.s.lights;
    colors[0] = IEnvArgb(l.color1, 0xFF);
    colors[1] = IEnvArgb(l.color2, 0xFF);
    intensities[0] = l.intensity1;
    intensities[1] = l.intensity2;
    *angle = l.angle;
}

void EnvGetSunDirection(Environment* env, Coord3f* direction) {
    *direction = env->lights.sunDirection;
}
float EnvGetWaterLevel(Environment* env) {
    return env->blended.water.level;
}
uint32_t EnvGetWaterType(Environment* env) {
    return env->blended.water.type;
}
uint32_t EnvGetWaterFlags(Environment* env) {
    return env->blended.water.flags;
}
bool EnvGetWaterVisible(Environment* env) {
    return env->waterOutput != 0;
}
float EnvGetWindSway(Environment* env) {
    return env->blended.wind.speed / 800.0f;
}
// Uses the scale of the last update, not one just set. With a haze end of 10000, scale 1 gives
// 10000, while scale 1.2 gives 17000 because of the added 0.5.
float EnvGetPropRange(Environment* env) {
    float s = env->appliedHazeScale;
    return env->blended.haze.end * (s <= 1 ? s : s + 0.5f);
}
// Only stores the value, with a floor of 0.1. A running environment picks it up in its next
// EnvUpdate.
void EnvSetHazeScale(float scale) {
    s_envHazeScale = scale < 0.1f ? 0.1f : scale;
}
float EnvGetHazeScale() {
    return s_envHazeScale;
}
