/*
 * Builds the sky dome, the sun quad and up to two cloud planes, and adds their models to the list
 * drawn each frame. The first SkyUpdate creates the geometry. After that, SkyUpdate and
 * CloudUpdate trim the weighted selection of environment records, pack it into a key and rebuild
 * materials or models only when that key changes. SkyRender and CloudRender then set scroll, haze,
 * fade and transforms for the frame. CloudBuildAlphaTextures prepares terrain-dependent alpha
 * images ahead of the cloud layers and forces a new selection, so that the next CloudUpdate picks
 * them up.
 */
#include "Engine/Map/Env/EnvSky.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvShaders.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float SKY_TWO_PI = 6.28318530717958f;
// The flags describe SkyVertex as it lies in memory: position, diffuse colour, one texture
// coordinate pair. A change to that struct has to be matched here.
constexpr uint32_t SKY_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr uint32_t SKY_RENDER_GROUP = 4;
// Both bits must be set for the shader path; ISkyBuild compares the masked value with the whole
// mask.
constexpr uint32_t SKY_CAP_SHADERS = 0x8000 | 0x800000;
constexpr uint32_t SKY_CAP_PROGRAMS = 0x200;
constexpr float SUN_HALF_SIZE = 25000.0f;

// (height factor, radius factor, texture v) of the dome's rings, bottom to top.
constexpr float SKY_RING_TABLE[SKY_RINGS][3] = {
    {0, 1, 1},          {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f},
    {0.125f, 1, 0.875f}, {0.25f, 1, 0.75f},       {1, 1, 0.25f},
    {1, 0.5f, 0.125f},   {1, 0.25f, 0.0625f},     {1, 0.125f, 0.03125f},
    {1, 0.0625f, 0.015625f}, {1, 0, 0.001953f}};

const char* const SKY_PROGRAM_CONSTANTS[8] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "skyCloudScroll1",
    "skyHazeScale",      "skyCloudScroll2",   "grFogColor",        "skyBlendWeights0"};
// The order is fixed by use: constantIds[0] and [1] carry the layer weights, [2] and [3] the two
// scrolls and [4] the haze.
const char* const SKY_CONSTANTS[5] = {"skyBlendWeights0", "skyBlendWeights1", "skyCloudScroll1",
                                      "skyCloudScroll2", "skyHazeScale"};

// Nulling the handle makes a repeated close harmless and lets callers test the slot for presence.
void ISkyClose(HHandle* handle) {
    if (*handle)
        HandleClose(*handle);
    *handle = nullptr;
}

// A negative key selects the global record. Any other key is an index into the regions and must be
// in range.
const EnvRecord& ISkyRecord(Environment* env, int32_t key) {
    return key < 0 ? env->global : *env->regions[uint32_t(key)];
}

// GrModelSetWorldTransform is given no matrix, so identity is put on the world stack first and
// popped afterwards, leaving the caller's transform as it was. The caller still owns geoset and
// material and closes them.
HGrModel ISkyModel(HHandle geoset, HGrMaterial material) {
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetRenderGroup(model, SKY_RENDER_GROUP);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

HGrModel ISkyDomeModel(float radius) {
    TArray<SkyVertex> vertices;
    TArray<uint16_t> indices;
    SkyBuildDome(radius, &vertices, &indices);
    HHandle geoset = GrGeosetCreate(vertices.Count(), SKY_FVF, vertices.Ptr(), indices.Count(),
                                    indices.Ptr(), 0);
    // A plain colour material holds the place until ISkyLayerMaterials sets the real one on the
    // first key change.
    HGrMaterial material = GrMaterialCreateColor(0);
    HGrModel model = ISkyModel(geoset, material);
    HandleClose(geoset);
    HandleClose(material);
    return model;
}

// Replaces the sun quad. The old model is closed before the checks, so a record without a sun
// texture, or with a size that is zero, negative or not a number, leaves a null that SkyRender
// skips. It reads sky->radius, which ISkyBuild has to set first.
void ISkyBuildSun(EnvSkyLayers* sky, const EnvSettings& s) {
    ISkyClose(&sky->sun);
    float size = s.sky.sunSize;
    if (!s.sky.sunTexture || !(size > 0))
        return;
    SkyVertex v[4];
    SkySunQuad(EnvSunDirection(s.lights.angle), sky->radius, size, v);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HHandle geoset = GrGeosetCreate(4, SKY_FVF, v, 6, indices, 0);
    HGrTexture texture = GrTextureCreateFromFile(s.sky.sunTexture, 0);
    uint32_t op = 7, layer = 0x180;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 448, SKY_RENDER_GROUP);
    sky->sun = ISkyModel(geoset, material);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
}

// Runs once, from the first SkyUpdate. The far distance must already be set, since it becomes the
// radius of the domes and the distance of the sun.
void ISkyBuild(EnvSkyLayers* sky, Environment* env, const EnvSettings& next) {
    ASSERT_MSG(sky->m_farDist != 0, "m_farDist != 0");
    sky->radius = sky->m_farDist;
    sky->m_placeHolderTexture = GrTextureCreateColor(0);
    uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    sky->m_useShaders = (caps & SKY_CAP_SHADERS) == SKY_CAP_SHADERS;
    sky->dome = ISkyDomeModel(sky->m_farDist);
    if (sky->m_useShaders) {
        // The shade dome exists only with shaders, so the other functions test it for null before
        // use.
        sky->shadeDome = ISkyDomeModel(sky->m_farDist);
        for (uint32_t i = 0; i < 6; ++i) {
            const EnvShaderProgram& p = ENV_SHADER_SKY[i];
            // Entries 0 to 3 are pixel programs and 4 and 5 vertex programs, which is what the
            // first argument tells apart.
            sky->programs[i] =
                GrMaterialProgramCreate(i < 4 ? 0 : 1, p.bytes, p.data, 8, SKY_PROGRAM_CONSTANTS);
        }
        for (uint32_t i = 0; i < 5; ++i)
            sky->constantIds[i] = GrMatConstGetId(SKY_CONSTANTS[i]);
    }
    ISkyBuildSun(sky, next);
    // The first sky texture of the global record and of each region with its own sky is loaded
    // now, so that a later change of selection finds it in the cache rather than reading a file.
    if (env->global.s.sky.texture[0])
        SkyCacheTexture(sky, env->global.s.sky.texture[0]);
    for (EnvRecord* r : env->regions) {
        if (r->flags & ENV_SKY)
            SkyCacheTexture(sky, r->s.sky.texture[0]);
    }
    sky->built = true;
}

// The handle returned still belongs to the cache. A caller that wants to keep or close it needs a
// duplicate, as ISkyTexture makes.
HGrTexture ISkyCached(EnvSkyLayers* sky, const char16_t* name) {
    SkyCacheEntry* e = sky->cache.Find(CHashKeyStrI(name));
    return e ? e->texture : nullptr;
}

// Each path returns a handle the caller owns, whether a duplicate of the placeholder, a duplicate
// of the cached texture or a newly loaded one. ISkyLayerMaterials can therefore close its textures
// without regard to their source.
HGrTexture ISkyTexture(EnvSkyLayers* sky, const char16_t* name, bool cached) {
    if (!name)
        return GrTextureDuplicate(sky->m_placeHolderTexture);
    if (cached) {
        if (HGrTexture t = ISkyCached(sky, name))
            return GrTextureDuplicate(t);
    }
    return GrTextureCreateFromFile(name, 0);
}

// Builds the material without programs. The array tex holds two entries per layer: 0 and 1 are the
// first layer's base and cloud textures, 2 and 3 the second's. Stages for absent clouds are left
// out, except that when just one of two layers has clouds the four-stage form is used and the
// placeholder fills the gap.
HGrMaterial ISkyFixedMaterial(EnvSkyLayers* sky, uint32_t n, const HGrTexture tex[4],
                              const bool clouds[2]) {
    if (n == 1 && !clouds[0]) {
        uint32_t op = 0, layer = 0x300;
        return GrMaterialCreate(1, tex, &op, &layer, nullptr, nullptr, 448, 3);
    }
    if (n == 1) {
        const uint32_t ops[2] = {0, 7}, layers[2] = {0x300, 0xB00};
        return GrMaterialCreate(2, tex, ops, layers, nullptr, nullptr, 448, 3);
    }
    if (!clouds[0] && !clouds[1]) {
        // With no clouds in either layer, only the base textures at 0 and 2 are used.
        const HGrTexture ramps[2] = {tex[0], tex[2]};
        const uint32_t ops[2] = {0, 7}, layers[2] = {0x300, 0x312};
        return GrMaterialCreate(2, ramps, ops, layers, nullptr, nullptr, 448, 3);
    }
    const uint32_t ops[4] = {0, 7, 7, 7}, layers[4] = {0x300, 0xB00, 0x312, 0xB12};
    const int32_t selectors[4] = {-1, 0, -1, 0};
    return GrMaterialCreate(4, tex, ops, layers, selectors, nullptr, 448, 3);
}

// Makes the dome materials for the current selection, which must already be trimmed to between 1
// and MAX_LAYERS entries. It prefers material programs, then a shader material file, and falls
// back to the fixed material if neither yields one. Textures are gathered first, handed to the
// materials and closed at the end.
void ISkyLayerMaterials(EnvSkyLayers* sky, Environment* env) {
    const TArray<EnvSelection>& sel = env->skySelection;
    uint32_t n = sel.Count();
    ASSERT_MSG(n >= 1 && n <= MAX_LAYERS, "1 to MAX_LAYERS layers");
    HGrTexture tex[4] = {}, shade[2] = {};
    bool clouds[2] = {false, false};
    // Cleared on each rebuild, so that a selection without any shade texture keeps the shade dome
    // out of SkyRender.
    sky->m_hasShade = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const EnvSky& s = ISkyRecord(env, sel[i].key).s.sky;
        tex[2 * i] = ISkyTexture(sky, s.texture[0], true);
        tex[2 * i + 1] = ISkyTexture(sky, s.texture[1], false);
        shade[i] = ISkyTexture(sky, s.texture[2], false);
        clouds[i] = s.texture[1] != nullptr;
        if (s.texture[2])
            sky->m_hasShade = 1;
    }
    const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    const uint32_t stages[4] = {0x300, 0x300, 0x300, 0x300}, blend = 0;
    const int32_t none[4] = {-1, -1, -1, -1};
    HGrMaterial main = nullptr;
    if (sky->m_useShaders && (caps & SKY_CAP_PROGRAMS)) {
        const uint32_t count = 2 * n;
        // The layer count picks the pixel program: one layer takes programs[0], two take
        // programs[1]. Both share vertex program 4. Each layer brings two textures, hence the
        // count of 2 * n.
        main = GrMaterialCreateProgram(1, &sky->programs[n - 1], &sky->programs[4], &count, tex,
                                       stages, none, none, &blend, 192, 3);
        // A material the device rejects is closed and nulled, which sends the flow on to the fixed
        // material below.
        if (!GrDeviceValidateMaterial(nullptr, main))
            ISkyClose(&main);
    } else if (sky->m_useShaders) {
        const EnvShaderProgram& file = ENV_MATERIAL_SKY[n - 1];
        main = GrMaterialCreateFromData(file.bytes, file.data, 2 * n, tex, 0, nullptr, 192);
    }
    if (!main)
        main = ISkyFixedMaterial(sky, n, tex, clouds);
    GrModelSetMaterial(sky->dome, main);
    HandleClose(main);
    if (sky->shadeDome) {
        HGrMaterial material;
        if (caps & SKY_CAP_PROGRAMS) {
            // Shade pixel programs follow the main ones: one layer takes index 2, two layers index
            // 3. A shade layer has a single texture, so the count is n.
            material = GrMaterialCreateProgram(1, &sky->programs[2 + n - 1], &sky->programs[5], &n,
                                               shade, stages, none, none, &blend, 449, 7);
        } else {
            const EnvShaderProgram& file = ENV_MATERIAL_SKY_SHADE[n - 1];
            material = GrMaterialCreateFromData(file.bytes, file.data, n, shade, 0, nullptr, 449);
        }
        GrModelSetMaterial(sky->shadeDome, material);
        HandleClose(material);
    }
    // With one layer the second half of the array is still null, and ISkyClose passes over it.
    for (HGrTexture& t : tex)
        ISkyClose(&t);
    for (HGrTexture& t : shade)
        ISkyClose(&t);
}

void ISkySetConstant(uint32_t id, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    GrDeviceSetConstant(nullptr, id, v);
}

// ---- Clouds ----

void ICloudBuildLayers(EnvCloudLayers* clouds, Environment* env) {
    // The plane geometry does not depend on the selection, so it is built once and shared by the
    // layer models until CloudDestroy.
    if (!clouds->plane) {
        TArray<SkyVertex> vertices;
        TArray<uint16_t> indices;
        CloudBuildPlane(&vertices, &indices);
        clouds->plane = GrGeosetCreate(vertices.Count(), SKY_FVF, vertices.Ptr(), indices.Count(),
                                       indices.Ptr(), 0);
    }
    // The slots are nulled before the loop, so a layer without a texture, or without a valid
    // material, ends up null and CloudRender skips it.
    HGrModel old[MAX_LAYERS] = {clouds->models[0], clouds->models[1]};
    clouds->models[0] = clouds->models[1] = nullptr;
    const TArray<EnvSelection>& sel = env->cloudSelection;
    for (uint32_t i = 0; i < sel.Count() && i < MAX_LAYERS; ++i) {
        clouds->usesAlpha[i] = 0;
        const EnvClouds& c = ISkyRecord(env, sel[i].key).s.clouds;
        if (!c.texture)
            continue;
        HGrTexture texture = GrTextureCreateFromFile(c.texture, 0);
        HGrTexture alpha = nullptr;
        for (uint32_t k = 0; k < CLOUD_ALPHA_TEXTURES; ++k) {
            // Comparing floats for equality works here because alphaKey was copied unchanged from
            // a record's altitude. An occupied slot is required as well, since a key of 0 also
            // marks an empty one.
            if (clouds->alpha[k] && clouds->alphaKey[k] == c.altitude)
                alpha = clouds->alpha[k];
        }
        HGrMaterial material = nullptr;
        // The first attempt uses three stages, the second of which samples the terrain alpha image
        // through texture transform 1. Only if the device accepts it is usesAlpha set, and that
        // flag tells CloudRender to supply the second transform.
        if (alpha) {
            const uint32_t bufferOp = 7, stageCount = 3;
            const uint32_t stageWord[3] = {0x23, 3, 8};
            const HGrTexture textures[3] = {texture, alpha, nullptr};
            const uint32_t colorOp[3] = {0xD, 0xD, 0x10}, alphaOp[3] = {0xD, 0xD, 0xD};
            const uint32_t texFlags[3] = {0xE00, 0x980, 0};
            const int32_t texArray[3] = {0, 1, -1}, texTransform[3] = {0, 1, -1};
            material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 3, stageWord, textures,
                                              colorOp, alphaOp, texFlags, texArray, texTransform,
                                              192, 8);
            if (GrDeviceValidateMaterial(nullptr, material))
                clouds->usesAlpha[i] = 1;
            else
                ISkyClose(&material);
        }
        // Reached when no alpha image matches the altitude or the device refused three stages.
        // This form has the cloud texture alone; if it is refused too, the layer is not drawn.
        if (!material) {
            const uint32_t bufferOp = 7, stageCount = 2;
            const uint32_t stageWord[2] = {0x23, 8};
            const HGrTexture textures[2] = {texture, nullptr};
            const uint32_t colorOp[2] = {0xD, 0x10}, alphaOp[2] = {0xD, 0xD};
            const uint32_t texFlags[2] = {0xE00, 0};
            const int32_t texArray[2] = {0, -1}, texTransform[2] = {0, -1};
            material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, stageWord, textures,
                                              colorOp, alphaOp, texFlags, texArray, texTransform,
                                              192, 8);
            if (!GrDeviceValidateMaterial(nullptr, material))
                ISkyClose(&material);
        }
        if (material) {
            clouds->models[i] = ISkyModel(clouds->plane, material);
            HandleClose(material);
        }
        HandleClose(texture);
    }
    for (HGrModel& m : old)
        ISkyClose(&m);
}

// Returns the smallest power of two not below v: 129 gives 256, 128 stays 128, and 0 gives 1. The
// argument must not exceed 2^31, the largest power that fits.
uint32_t ICloudPowerUp(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

} // namespace

// Stacks the rings of SKY_RING_TABLE into one mesh. The first rings rise at full radius, and the
// rest keep the top height while the radius shrinks to 0, so the shape is a cylinder with a flat
// lid. Heights are negated because z points down. Both arrays are emptied first.
void SkyBuildDome(float radius, TArray<SkyVertex>* vertices, TArray<uint16_t>* indices) {
    vertices->SetCount(0);
    indices->SetCount(0);
    for (uint32_t k = 0; k < SKY_RINGS; ++k) {
        const float* row = SKY_RING_TABLE[k];
        // Brightness follows (1 - v) squared: v = 0.25 gives 0.5625 * 255, cut to 143. The bottom
        // ring, with v = 1, would be 0 and is raised to 1.
        float g = (1 - row[2]) * (1 - row[2]) * 255.0f;
        uint32_t grey = uint32_t(g);
        grey = grey < 1 ? 1 : grey;
        for (uint32_t i = 0; i < SKY_RING_VERTICES; ++i) {
            // Dividing by 23 puts the last of the 24 vertices back on the first one's position.
            // The pair differs in u, 1 against 0, so the texture closes at the seam without
            // running backwards.
            float a = SKY_TWO_PI * float(i) / 23.0f;
            SkyVertex v;
            v.position = {radius * row[1] * std::cos(a), radius * row[1] * std::sin(a),
                          -radius * row[0]};
            v.diffuse = 0xFF000000u | grey << 16 | grey << 8 | grey;
            v.u = 1 - float(i) / 23.0f;
            v.v = row[2];
            vertices->Add(v);
        }
    }
    for (uint32_t k = 0; k + 1 < SKY_RINGS; ++k) {
        for (uint32_t i = 0; i < 23; ++i) {
            // Vertex m and its neighbour l lie on ring k, and adding 24 reaches the ring above.
            // The first quad gives triangles 0, 25, 1 and 0, 24, 25. The step of 24 has to agree
            // with SKY_RING_VERTICES.
            uint16_t m = uint16_t(24 * k + i), l = uint16_t(m + 1);
            indices->Add(m), indices->Add(uint16_t(l + 24)), indices->Add(l);
            indices->Add(m), indices->Add(uint16_t(m + 24)), indices->Add(uint16_t(l + 24));
        }
    }
}

// Places the sun at distance R against the light's direction and spans a quad facing the centre.
// Axis a is horizontal and b is the cross product of p and a. For d = (1, 0, 0), p is (-R, 0, 0),
// a is (0, 1, 0) and b is (0, 0, -1), which is up.
void SkySunQuad(const Coord3f& d, float R, float size, SkyVertex v[4]) {
    Coord3f p = {-d.x * R, -d.y * R, -d.z * R};
    Coord3f a = {p.y, -p.x, 0};
    float la = std::sqrt(a.x * a.x + a.y * a.y);
    // A sun straight overhead has no horizontal direction of its own: x serves.
    a = la > 0 ? Coord3f{a.x / la, a.y / la, 0} : Coord3f{1, 0, 0};
    Coord3f b = {p.y * a.z - p.z * a.y, p.z * a.x - p.x * a.z, p.x * a.y - p.y * a.x};
    float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    // The fallback applies when p has no length, as with R = 0, and avoids a division by zero.
    b = lb > 0 ? Coord3f{b.x / lb, b.y / lb, b.z / lb} : Coord3f{0, 0, 1};
    float h = SUN_HALF_SIZE * size;
    const float corner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // Bit 0 of i chooses the side along a and u, bit 1 the side along b and v. The index list in
    // ISkyBuildSun relies on this corner order.
    for (uint32_t i = 0; i < 4; ++i) {
        float sa = corner[i][0] * h, sb = corner[i][1] * h;
        v[i].position = {p.x + a.x * sa + b.x * sb, p.y + a.y * sa + b.y * sb,
                         p.z + a.z * sa + b.z * sb};
        v[i].diffuse = 0xFFFFFFFF;
        v[i].u = (i & 1) ? 1.0f : 0.0f;
        v[i].v = (i & 2) ? 1.0f : 0.0f;
    }
}

// Packs the haze constant as inverse squared height and negated fog start. A height of 100 gives
// 0.0001; a height of 0 gets a very large factor in place of a division by zero.
void SkyHazeScale(float height, float fogStart, float out[4]) {
    out[0] = height == 0 ? 1e8f : 1 / (height * height);
    out[1] = -fogStart;
    out[2] = 0;
    out[3] = 0;
}

// Sorts by falling weight and keeps the two heaviest entries. Weights are rescaled only when
// entries were dropped: 0.5, 0.3 and 0.2 become 0.625 and 0.375. If both kept weights are 0 they
// stay as they are.
void SkyTrimSelection(TArray<EnvSelection>* sel) {
    uint32_t n = sel->Count();
    if (n < 2)
        return;
    for (uint32_t i = 1; i < n; ++i) { // insertion sort keeps equal weights in order
        EnvSelection e = (*sel)[i];
        uint32_t j = i;
        for (; j > 0 && (*sel)[j - 1].weight < e.weight; --j)
            (*sel)[j] = (*sel)[j - 1];
        (*sel)[j] = e;
    }
    if (n >= 3) {
        sel->SetCount(2);
        float sum = (*sel)[0].weight + (*sel)[1].weight;
        if (sum > 0) {
            (*sel)[0].weight /= sum;
            (*sel)[1].weight /= sum;
        }
    }
}

// Packs the record keys eight bits apart, in selection order. Keys 3 and 5 give 773, while 5 and 3
// give 1283, so a change in which layer is heavier also counts as a new selection. Call it after
// SkyTrimSelection, so that at most two keys go in.
int32_t SkySelectionKey(const TArray<EnvSelection>& sel) {
    uint32_t key = 0;
    for (const EnvSelection& e : sel)
        key = key << 8 | uint32_t(e.key);
    return int32_t(key);
}

// Ignores a null name and one already present. The entry owns its texture and the acquired name,
// and SkyDestroy gives both back.
void SkyCacheTexture(EnvSkyLayers* sky, const char16_t* name) {
    if (!name || ISkyCached(sky, name))
        return;
    auto* e = new SkyCacheEntry;
    e->SetString(EnvNameAcquire(name));
    e->texture = GrTextureCreateFromFile(name, 0);
    sky->cache.Add(e);
}

// Builds the sky on the first call and afterwards remakes the sun only if its size, texture or
// angle changed between prev and next. The selection must not be empty. Trimming comes before the
// key, because the key depends on order, and the materials read the trimmed entries.
void SkyUpdate(EnvSkyLayers* sky, float dt, Environment* env, const EnvSettings& prev,
               const EnvSettings& next) {
    if (!sky->built) {
        ISkyBuild(sky, env, next);
    } else {
        // Texture names are compared as pointers, not by their text.
        if (prev.sky.sunSize != next.sky.sunSize || prev.sky.sunTexture != next.sky.sunTexture ||
            prev.lights.angle != next.lights.angle)
            ISkyBuildSun(sky, next);
    }
    TArray<EnvSelection>& sel = env->skySelection;
    ASSERT_MSG(sel.Count(), "m_selectArray.Count()");
    SkyTrimSelection(&sel);
    int32_t key = SkySelectionKey(sel);
    if (key != env->skyKey) {
        ISkyLayerMaterials(sky, env);
        env->skyKey = key;
    }
    // Weights matter only for a blend of two layers. The shader path sends both; the fixed path
    // puts one minus the first weight into the four colour channels, so a weight of 0.75 gives 255
    // - 191 = 64.
    if (sel.Count() == 2) {
        if (sky->m_useShaders) {
            ISkySetConstant(sky->constantIds[0], 0, 0, 0, sel[0].weight);
            ISkySetConstant(sky->constantIds[1], 0, 0, 0, sel[1].weight);
        } else {
            uint32_t c = 255 - uint32_t(255 * sel[0].weight);
            GrModelSetColor(sky->dome, c << 24 | c << 16 | c << 8 | c);
        }
    }
    // The angles are in radians and grow without wrapping here; SkyRender reduces them to a
    // fraction of a turn. A scroll setting of 32 advances one radian per unit of dt.
    sky->angle[0] += dt * prev.sky.scroll1 * 0.03125f;
    sky->angle[1] += dt * prev.sky.scroll2 * 0.03125f;
}

// Sends the frame's scroll and haze and adds the models in the order dome, shade dome, sun. In
// value, [0] sizes the shade dome, [1] is the fog start and [2] the haze height. SkyUpdate must
// have run before, as it creates the dome. The handles added are the sky's own, not duplicates.
void SkyRender(EnvSkyLayers* sky, const float value[3], TArray<HGrModel>* models) {
    // Texture coordinates repeat with each whole turn, so only the fraction is kept: an angle of
    // pi gives a shift of 0.5.
    float s1 = std::fmod(sky->angle[0] / SKY_TWO_PI, 1.0f);
    if (sky->m_useShaders) {
        float haze[4];
        SkyHazeScale(value[2], value[1], haze);
        GrDeviceSetConstant(nullptr, sky->constantIds[4], haze);
        ISkySetConstant(sky->constantIds[2], s1, 0, 0, 0);
        if (sky->shadeDome)
            ISkySetConstant(sky->constantIds[3], std::fmod(sky->angle[1] / SKY_TWO_PI, 1.0f), 0,
                            0, 0);
    } else {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {s1, 0, 0});
        GrModelSetTextureTransform(sky->dome, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    models->Add(sky->dome);
    if (sky->shadeDome && sky->m_hasShade) {
        // The cap holds the scale at 0.975 or less, which keeps the shade dome inside the main
        // one. A value of 0 gives a scale of 0.5.
        float k = value[0] < 0.95f ? value[0] : 0.95f;
        // Set as a matrix: a sky value from the file may take the scale to 0 or below.
        float f = 0.5f + 0.5f * k;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetMatrix(GR_TRANSFORM_WORLD,
                             {{{f, 0, 0, 0}, {0, f, 0, 0}, {0, 0, f, 0}}, GR_MATRIX_SCALE});
        GrModelSetWorldTransform(sky->shadeDome, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        models->Add(sky->shadeDome);
    }
    if (sky->sun)
        models->Add(sky->sun);
}

// Makes the next SkyUpdate rebuild the layer materials even if the same records are selected, as
// is needed when their contents changed. The marker is not -1 because that is the key of the
// global record selected alone.
void SkyForceReselect(Environment* env) {
    env->skyKey = -2;
}

void SkyDestroy(EnvSkyLayers* sky) {
    ISkyClose(&sky->dome);
    ISkyClose(&sky->shadeDome);
    for (HGrMaterialProgram& p : sky->programs)
        ISkyClose(&p);
    ISkyClose(&sky->m_placeHolderTexture);
    ISkyClose(&sky->sun);
    // Each entry is unlinked before it is deleted, and its name is released while the entry can
    // still supply it.
    while (SkyCacheEntry* e = sky->cache.Head()) {
        sky->cache.Remove(e);
        ISkyClose(&e->texture);
        EnvNameRelease(e->GetString());
        delete e;
    }
    // With the flag cleared, another SkyUpdate builds everything anew.
    sky->built = false;
}

// ---- Clouds ----

void CloudBuildPlane(TArray<SkyVertex>* vertices, TArray<uint16_t>* indices) {
    vertices->SetCount(0);
    indices->SetCount(0);
    // Vertex 0 is the centre, followed by seven rings of 24 vertices, the first of which has
    // radius 0. As on the dome, the last vertex of a ring repeats the position of its first.
    vertices->Add({{0, 0, 0}, 0xFFFFFFFF, 0, 0});
    for (uint32_t k = 0; k <= 6; ++k) {
        float f = float(k) / 6.0f, r = CLOUD_RADIUS * f;
        // Opacity falls with the square of the distance and reaches 0 at the rim, so the plane has
        // no visible edge. Halfway out, f = 0.5 gives 191.
        uint32_t alpha = uint32_t(255 * (1 - f * f));
        for (uint32_t i = 0; i < 24; ++i) {
            float a = SKY_TWO_PI * float(i) / 23.0f;
            // Texture coordinates are centred on 0 and reach 0.5 at the rim, so one texture unit
            // spans the plane's diameter. The offsets in CloudRender depend on this scale.
            vertices->Add({{r * std::cos(a), r * std::sin(a), 0}, alpha << 24 | 0xFFFFFF,
                           0.5f * f * std::cos(a), 0.5f * f * std::sin(a)});
        }
    }
    for (uint16_t k = 0; k < 23; ++k)
        indices->Add(0), indices->Add(uint16_t(k + 1)), indices->Add(uint16_t(k + 2));
    indices->Add(0), indices->Add(24), indices->Add(1);
    for (uint32_t k = 0; k < 6; ++k) {
        // The added 1 skips the centre vertex. For the first band b is 1, and the first two
        // triangles are 1, 26, 2 and 1, 25, 26.
        uint16_t b = uint16_t(24 * k + 1);
        for (uint16_t i = 0; i < 23; ++i) {
            indices->Add(uint16_t(b + i)), indices->Add(uint16_t(b + 24 + i + 1));
            indices->Add(uint16_t(b + i + 1));
            indices->Add(uint16_t(b + i)), indices->Add(uint16_t(b + 24 + i));
            indices->Add(uint16_t(b + 24 + i + 1));
        }
    }
}

// Halves the next power of two in each direction: 129 vertices give 128 pixels, 128 give 64, and 3
// would give 2 and are raised to 4.
Coord2u CloudAlphaDims(uint32_t W, uint32_t H) {
    // At least 4 on a side: the texture service takes nothing smaller.
    uint32_t width = ICloudPowerUp(W) / 2, height = ICloudPowerUp(H) / 2;
    return {width < 4 ? 4 : width, height < 4 ? 4 : height};
}

// Reads one height per pixel of the alpha image, walking only the terrain rows it needs. Values
// are negated to turn the downward z into height above ground level. Its grid matches
// CloudAlphaDims for the same vertex counts, which CloudBuildAlphaTextures relies on when it pairs
// samples with dims.
void CloudSampleHeights(const TrnTerrain* terrain, TArray<float>* samples) {
    uint32_t W = terrain->dims.x + 1, H = terrain->dims.y + 1;
    Coord2u dims = CloudAlphaDims(W, H);
    samples->SetCount(dims.x * dims.y);
    float* out = samples->Ptr();
    MapIter<float> it;
    for (uint32_t j = 0; j < dims.y; ++j) {
        // The product is taken in 64 bits so that it cannot overflow, then rounded down. The
        // result stays below H because j is below dims.y.
        uint32_t y = uint32_t(uint64_t(j) * H / dims.y), i = 0, x0 = 0;
        TrnGridCursorInit(&it, terrain, {0, y, W, y + 1});
        do {
            const float* run = it.Cell();
            uint32_t end = x0 + it.RunLength();
            // A run covers columns x0 up to end, and the loop takes every sample falling inside
            // it. With 3 columns and 4 pixels, x runs 0, 0, 1, 2, so a cell may serve twice; on a
            // larger grid some cells are passed over.
            for (uint32_t x; i < dims.x && (x = uint32_t(uint64_t(i) * W / dims.x)) < end; ++i)
                *out++ = -run[x - x0];
            x0 = end;
        } while (i < dims.x && it.NextRun());
    }
}

// Does the same nearest sampling as CloudSampleHeights, but from a plain row-by-row array whose
// heights already point up. A single height yields a uniform 4 x 4 image.
void CloudAlphaImage(uint32_t W, uint32_t H, const float* heights, float A, float T,
                     Coord2u* dims, TArray<uint32_t>* pixels) {
    TArray<float> samples;
    Coord2u d = CloudAlphaDims(W, H);
    samples.SetCount(d.x * d.y);
    for (uint32_t j = 0; j < d.y; ++j)
        for (uint32_t i = 0; i < d.x; ++i)
            samples[j * d.x + i] =
                heights[uint32_t(uint64_t(j) * H / d.y) * W + uint32_t(uint64_t(i) * W / d.x)];
    CloudAlphaFromSamples(d, samples.Ptr(), A, T, pixels);
    *dims = d;
}

// Turns heights into cloud opacity: full up to base, then a linear fall to 0 at altitude A. With A
// = 1000 and T = 0.25 the ramp is 500 long and starts at 500, so a height of 750 gives 0.5, stored
// as 127. Colour stays white, since only alpha carries information.
void CloudAlphaFromSamples(Coord2u dims, const float* samples, float A, float T,
                           TArray<uint32_t>* pixels) {
    uint32_t width = dims.x, height = dims.y;
    pixels->SetCount(width * height);
    float t = 2 * A * T, base = A - t;
    for (uint32_t j = 0; j < height; ++j) {
        for (uint32_t i = 0; i < width; ++i) {
            float h = samples[j * width + i];
            float alpha = 1;
            if (h > base) {
                // With a ramp of no length the fall becomes a step, and the division by t is
                // avoided.
                alpha = t != 0 ? 1 - (h - base) / t : 0;
                alpha = alpha > 0 ? alpha : 0;
            }
            (*pixels)[j * width + i] = uint32_t(255 * alpha) << 24 | 0xFFFFFF;
        }
    }
}

// Discards the old alpha images and makes one for each distinct altitude, up to
// CLOUD_ALPHA_TEXTURES. The layer models refer to these images, so the function ends by forcing
// CloudUpdate to rebuild them.
void CloudBuildAlphaTextures(EnvCloudLayers* clouds, Environment* env, TrnTerrain* terrain) {
    for (uint32_t k = 0; k < CLOUD_ALPHA_TEXTURES; ++k) {
        clouds->alphaKey[k] = 0;
        ISkyClose(&clouds->alpha[k]);
    }
    // The heights the image samples from the whole vertex rectangle, read once when a
    // record first needs them: the grid of a large map is tens of megabytes, of which the
    // image takes about a quarter of the cells.
    const bool hasTerrain = terrain && terrain->dims.x && terrain->dims.y;
    const float ground = 0; // without a terrain
    TArray<float> samples;
    // Handles one record. It needs its own clouds, a texture and a thickness other than 0, and it
    // does nothing if an image for its altitude already exists.
    auto one = [&](const EnvRecord& r) {
        const EnvClouds& c = r.s.clouds;
        if (!(r.flags & ENV_CLOUDS) || !c.texture || c.thickness == 0)
            return;
        // The array size serves as the mark for no free slot. The scan continues past the first
        // free one, because a matching altitude may still follow.
        uint32_t slot = CLOUD_ALPHA_TEXTURES;
        for (uint32_t k = 0; k < CLOUD_ALPHA_TEXTURES; ++k) {
            if (clouds->alpha[k] && clouds->alphaKey[k] == c.altitude)
                return;
            if (!clouds->alpha[k] && slot == CLOUD_ALPHA_TEXTURES)
                slot = k;
        }
        if (slot == CLOUD_ALPHA_TEXTURES) {
            LogMsg(LOG_PERF, "Maps can have a maximum of %d cloud alpha textures.",
                   int(CLOUD_ALPHA_TEXTURES));
            return;
        }
        Coord2u dims;
        TArray<uint32_t> pixels;
        if (hasTerrain) {
            // An empty array means the terrain has not been read yet. Later records reuse the
            // samples, as only altitude and thickness differ between them.
            if (!samples.Count())
                CloudSampleHeights(terrain, &samples);
            dims = CloudAlphaDims(terrain->dims.x + 1, terrain->dims.y + 1);
            CloudAlphaFromSamples(dims, samples.Ptr(), c.altitude, c.thickness, &pixels);
        } else {
            CloudAlphaImage(1, 1, &ground, c.altitude, c.thickness, &dims, &pixels);
        }
        // Mip levels by 2 x 2 averages.
        uint32_t levels = 1;
        // Counts halvings of the longer side down to 1: 128 x 64 gives 8 levels.
        for (uint32_t side = dims.x > dims.y ? dims.x : dims.y; side > 1; side >>= 1)
            ++levels;
        uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, levels, nullptr);
        std::memcpy(bits[0], pixels.Ptr(), dims.x * dims.y * 4);
        Coord2u up = dims;
        for (uint32_t k = 1; k < levels; ++k) {
            Coord2u d = {up.x > 1 ? up.x / 2 : 1, up.y > 1 ? up.y / 2 : 1};
            const uint32_t* src = reinterpret_cast<const uint32_t*>(bits[k - 1]);
            uint32_t* out = reinterpret_cast<uint32_t*>(bits[k]);
            for (uint32_t y = 0; y < d.y; ++y) {
                for (uint32_t x = 0; x < d.x; ++x) {
                    // Clamping the source coordinates covers a side that has already shrunk to 1,
                    // where the same row or column is averaged with itself.
                    uint32_t x0 = 2 * x < up.x ? 2 * x : up.x - 1, y0 = 2 * y < up.y ? 2 * y : up.y - 1;
                    uint32_t x1 = x0 + 1 < up.x ? x0 + 1 : x0, y1 = y0 + 1 < up.y ? y0 + 1 : y0;
                    // Only alpha is averaged, since the colour is white throughout.
                    uint32_t a = (src[y0 * up.x + x0] >> 24) + (src[y0 * up.x + x1] >> 24) +
                                 (src[y1 * up.x + x0] >> 24) + (src[y1 * up.x + x1] >> 24);
                    out[y * d.x + x] = (a / 4) << 24 | 0xFFFFFF;
                }
            }
            up = d;
        }
        // A quarter of the memory; DXT5's interpolated alpha keeps the ramp nearly exact.
        uint8_t** dxt = ImgMemAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
        ImgBltLevels(dxt, nullptr, GR_FORMAT_DXT5, nullptr, bits, nullptr, GR_FORMAT_ARGB_8888,
                     nullptr, dims, levels, 0, nullptr);
        MemFree(bits);
        // The texture takes ownership of the compressed levels, so only the uncompressed ones are
        // freed here.
        clouds->alpha[slot] =
            GrTextureCreate(dxt, GR_FORMAT_DXT5, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
        clouds->alphaKey[slot] = c.altitude;
    };
    // The global record goes first and so gets a slot before the regions can use them up.
    one(env->global);
    for (EnvRecord* r : env->regions)
        one(*r);
    CloudForceReselect(env);
}

// Trims the selection, rebuilds the layers if its key changed and moves the shared scroll. The
// speed is the weighted sum over the selected records, so drift changes smoothly as weights shift,
// and an empty selection leaves the scroll still.
void CloudUpdate(EnvCloudLayers* clouds, Environment* env, float dt, const Coord3f& wind) {
    TArray<EnvSelection>& sel = env->cloudSelection;
    SkyTrimSelection(&sel);
    int32_t key = SkySelectionKey(sel);
    if (key != env->cloudKey) {
        env->cloudKey = key;
        ICloudBuildLayers(clouds, env);
    }
    float c = 0;
    for (const EnvSelection& e : sel)
        c += e.weight * ISkyRecord(env, e.key).s.clouds.speed;
    clouds->scroll.x += c * dt * wind.x * 0.01f;
    clouds->scroll.y += c * dt * wind.y * 0.01f;
}

// Fades a layer with the square of the camera's vertical distance, full from 500 units on, so the
// plane vanishes as the camera passes through it. At 250 units, with opacity and weight of 1, the
// result is 0.25 * 255, cut to 63. Clamping keeps the value within the byte that CloudRender
// shifts into place.
uint32_t CloudAlpha(float cameraHeight, float altitude, float opacity, float weight) {
    float d = std::fabs(cameraHeight - altitude) / 500.0f;
    d = d < 1 ? d : 1;
    float alpha = d * d * opacity * weight;
    float b = 255 * alpha;
    return b <= 0 ? 0 : b >= 255 ? 255 : uint32_t(b);
}

void CloudRender(EnvCloudLayers* clouds, Environment* env, const Coord3f& camera,
                 TArray<HGrModel>* models) {
    const TArray<EnvSelection>& sel = env->cloudSelection;
    for (uint32_t i = 0; i < sel.Count() && i < MAX_LAYERS; ++i) {
        const EnvClouds& c = ISkyRecord(env, sel[i].key).s.clouds;
        HGrModel model = clouds->models[i];
        if (!model || !c.texture)
            continue;
        float s = c.tiling;
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        // The plane's world transform below sets only its height, so the camera's movement enters
        // through the texture offset. Moving by one CLOUD_DIAMETER shifts the pattern by s, the
        // tiling factor, and the wind scroll is added in the same unit.
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {s, s, 0},
                                  {s * (camera.x / CLOUD_DIAMETER + clouds->scroll.x),
                                   s * (camera.y / CLOUD_DIAMETER + clouds->scroll.y), 0});
        GrModelSetTextureTransform(model, 0);
        if (clouds->usesAlpha[i]) {
            Rect2f r;
            MapGetRect(&r);
            float w = r.x1 - r.x0, h = r.y1 - r.y0;
            GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
            // Maps the plane onto the alpha image, which covers the whole map. The plane's centre
            // lands on the camera's place in the map rectangle, from 0 to 1, and y is flipped: the
            // edge at y0 gets 1, the edge at y1 gets 0.
            GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE,
                                      {CLOUD_DIAMETER / w, -CLOUD_DIAMETER / h, 0},
                                      {(camera.x - r.x0) / w, 1 - (camera.y - r.y0) / h, 0});
            GrModelSetTextureTransform(model, 1);
        }
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        // Heights are up; the camera's z is down.
        uint32_t alpha = CloudAlpha(-camera.z, c.altitude, c.opacity, sel[i].weight);
        if (!alpha)
            return;
        GrModelSetSubmodelColor(model, 0, alpha << 24 | 0xFFFFFF);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        // The altitude is negated because it points up while world z points down.
        GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, -c.altitude});
        GrModelSetWorldTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        models->Add(model);
    }
}

// Needed when cloud settings or alpha images change under an unchanged selection; the next
// CloudUpdate then finds a different key and rebuilds the layers.
void CloudForceReselect(Environment* env) {
    env->cloudKey = -2;
}

// The alpha keys may keep their old values, because lookups check the texture handle before the
// key.
void CloudDestroy(EnvCloudLayers* clouds) {
    for (HGrModel& m : clouds->models)
        ISkyClose(&m);
    ISkyClose(&clouds->plane);
    for (HGrTexture& t : clouds->alpha)
        ISkyClose(&t);
}
