/*
 * Draws the map's water as one flat disc at a moving height, using the richest technique from 1 to
 * 4 that the settings ask for and the device accepts, or a single-texture disc when none passes.
 * MapWaterUpdate advances the waves, lets IWaterChoose build or keep the model, then has
 * IWaterFrame put transforms, colours and constants on it. MapWaterRenderReflection and
 * MapWaterQueue rely on the target, height, model and drawn flag that update left behind. A new
 * texture name, radius or quality drops the built objects, and the next update makes them again.
 * The animation clocks are file statics, so they outlive a single water.
 */
#include "Engine/Map/Env/EnvWater.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Env/EnvShaders.h"
#include "Engine/Map/MapTrace.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float WATER_TWO_PI = 6.28318530717958f;
// Radians added to the matching phase per unit of dt. At 0.286 the last phase needs about 22 units
// for a full turn, at 2.327 the second about 2.7.
constexpr float WATER_WAVE_SPEED[4] = {4.586267f, 2.3271058f, 0.9336085f, 0.28611958f};
// Position and normal make six floats per vertex, the stride IWaterBuildModel writes; change both
// together.
constexpr uint32_t WATER_DISC_FVF = GR_FVF_POSITION | GR_FVF_NORMAL;
constexpr uint32_t WATER_SORT = 5;
// The last two are fixed numbers the programs read: no other part supplies them.
const char* const WATER_CONSTANTS[6] = {"waterAbsorption",    "waterFresnel", "waterPattern",
                                        "waterSpecularColor", "grZhot",       "grOne"};
// The 25 constants every water program declares, register i the i-th.
const char* const WATER_PROGRAM_CONSTANTS[25] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
    "grWorldViewT0",     "grWorldViewT1",     "grWorldViewT2",     "grZhot",
    "grTexTrans0T0",     "grTexTrans0T1",     "grTexTrans1T0",     "grTexTrans1T1",
    "grTexTrans1T2",     "grTexTrans3T0",     "grTexTrans3T1",     "grWorldT0",
    "grWorldT1",         "grWorldT2",         "grCamera",          "waterFresnel",
    "waterPattern",      "waterAbsorption",   "grFogColor",        "grOne",
    "waterSpecularColor"};

// Shared by all water: one map exists at a time.
float s_phase[4];
// Both offsets are running sums of wind times dt, so a change of wind alters the drift from then
// on without making the texture jump.
Coord2f s_patternOffset;
Coord2f s_perturbationOffset;
// Stays below 32; its whole part is the noise layer on show, which s_noiseLayer remembers so that
// the material is swapped when the layer changes and not on every update.
float s_noiseTime;
uint32_t s_noiseLayer;

// False for technique 0 and for the state before a technique is chosen, so neither keeps a target
// or asks for a reflection pass.
bool IWaterUsesReflection(uint32_t technique) {
    return technique >= 1 && technique <= 4;
}

void IWaterClose(HHandle* handle) {
    if (*handle)
        HandleClose(*handle);
    *handle = nullptr;
}

// Counts halvings of the longer side down to 1, plus the base level: 256 x 4 gives 9.
uint32_t IWaterLevels(const Coord2u& dims) {
    uint32_t levels = 1;
    for (uint32_t side = dims.x > dims.y ? dims.x : dims.y; side > 1; side >>= 1)
        ++levels;
    return levels;
}

// The shorter side runs out first and is held at 1: level 3 of 256 x 4 is 32 x 1.
Coord2u IWaterLevelDims(const Coord2u& dims, uint32_t level) {
    uint32_t x = dims.x >> level, y = dims.y >> level;
    return {x ? x : 1, y ? y : 1};
}

// A texture of a full mip chain, each level made by fill(level, dims, bits).
template <class Fill>
HGrTexture IWaterGenerate(uint32_t format, const Coord2u& dims, Fill fill) {
    uint32_t levels = IWaterLevels(dims);
    uint8_t** bits = ImgMemAlloc(format, dims, levels, nullptr);
    for (uint32_t k = 0; k < levels; ++k)
        fill(k, IWaterLevelDims(dims, k), bits[k]);
    // The pixel memory is handed over with the transfer flag, so it must not be freed here.
    HGrTexture texture = GrTextureCreate(bits, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
    return texture;
}

// Largest power of two not above v, and 1 for v = 0. Comparing with v / 2 avoids overflow from
// doubling p. For 1080 the half is 540, so 512 still doubles and the result is 1024.
uint32_t IWaterPowerBelow(uint32_t v) {
    uint32_t p = 1;
    while (p <= v / 2)
        p <<= 1;
    return p;
}

// Settings colours are stored blue first; the result is 0xAARRGGBB.
uint32_t IWaterArgb(const uint8_t bgra[4]) {
    return uint32_t(bgra[3]) << 24 | uint32_t(bgra[2]) << 16 | uint32_t(bgra[1]) << 8 | bgra[0];
}

void IWaterReleaseMaterials(MapWater* w) {
    for (HGrMaterial& m : w->materials)
        IWaterClose(&m);
}

// Every material and texture but the reflection target.
void IWaterDropBuilt(MapWater* w) {
    // Clearing the model is what makes the next IWaterChoose rebuild. The programs and the enabled
    // flags are kept, so shaders are not created again and a technique the device refused is not
    // retried.
    IWaterClose(&w->model);
    w->m_technique = WATER_NO_TECHNIQUE;
    IWaterReleaseMaterials(w);
    IWaterClose(&w->textureColor);
    IWaterClose(&w->m_textureFresnel);
    for (HGrTexture& t : w->m_textureNoise)
        IWaterClose(&t);
    IWaterClose(&w->m_texturePattern);
    IWaterClose(&w->m_texturePerturbation);
    IWaterClose(&w->m_textureSpecular);
}

// True when the target had to be made anew.
bool IWaterReflectionTarget(MapWater* w) {
    // The lower quality is written back into the water, so it must be settled before the
    // dimensions are computed from it.
    if (w->m_reflectQuality == 1 &&
        GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY) < 0x4000000)
        w->m_reflectQuality = 0;
    if (w->m_reflectQuality > 1)
        ASSERT_NO_VALID_CASE(m_reflectQuality);
    Coord2u dims = MapWaterReflectionDims(GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CX),
                                          GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CY),
                                          w->m_reflectQuality);
    // Called on each update for a technique with a reflection, so an unchanged size must cost
    // nothing; the target is remade when the back buffer or the quality leads to other dimensions.
    if (w->reflection && dims.x == w->reflectionDims.x && dims.y == w->reflectionDims.y)
        return false;
    IWaterClose(&w->reflection);
    w->reflectionDims = dims;
    w->reflection = GrTextureCreateRenderTarget(dims, false);
    GrDevicePreloadTextures(nullptr, 1, &w->reflection);
    return true;
}

void IWaterBuildTextures(MapWater* w) {
    // Made modifiable because IWaterFrame later overwrites its colour in place. It starts from the
    // last colour used, and the same update corrects it if the settings differ.
    w->textureColor = GrTextureCreateColorEx(IWaterArgb(w->color), GR_TEXTURE_ENABLE_MODIFICATION);
    // The asserts here hold because this runs only without a model, on a new water or after
    // IWaterDropBuilt; a slot still filled would lose its handle.
    ASSERT_MSG(!w->m_textureFresnel, "!m_textureFresnel");
    w->m_textureFresnel =
        IWaterGenerate(GR_FORMAT_A_8, {256, 4}, [](uint32_t, const Coord2u& d, uint8_t* bits) {
            MapWaterFresnelLevel(d, bits);
        });
    for (uint32_t layer = 0; layer < WATER_NOISE_LAYERS; ++layer) {
        ASSERT_MSG(!w->m_textureNoise[layer], "!m_textureNoise[layer]");
        // Without a file name the layer becomes a flat mid grey.
        w->m_textureNoise[layer] = w->noiseNames[layer]
                                       ? GrTextureCreateFromFile(w->noiseNames[layer], 0)
                                       : GrTextureCreateColor(0xFF808080);
    }
    ASSERT_MSG(!w->m_texturePattern, "!m_texturePattern");
    // A null and an empty name both mean no pattern, and black takes its place.
    w->m_texturePattern = w->patternName && w->patternName[0]
                              ? GrTextureCreateFromFile(w->patternName, 0)
                              : GrTextureCreateColor(0xFF000000);
    ASSERT_MSG(!w->m_texturePerturbation, "!m_texturePerturbation");
    w->m_texturePerturbation =
        w->perturbationName && w->perturbationName[0]
            ? GrTextureCreateFromFile(w->perturbationName, 0)
            : IWaterGenerate(GR_FORMAT_VU_88, {256, 256},
                             [](uint32_t k, const Coord2u& d, uint8_t* bits) {
                                 MapWaterPerturbationLevel(k, d, reinterpret_cast<int8_t*>(bits));
                             });
    // The result can be ignored here: all materials are still to be built and will pick up
    // whichever target is current.
    IWaterReflectionTarget(w);
    ASSERT_MSG(!w->m_textureSpecular, "!m_textureSpecular");
    w->m_textureSpecular =
        IWaterGenerate(GR_FORMAT_L_8, {256, 256}, [](uint32_t, const Coord2u& d, uint8_t* bits) {
            MapWaterSpecularLevel(d, bits);
        });
    // Programs survive IWaterDropBuilt, so they are created once per water. Entries 0 and 1 are
    // pixel programs, 2 and 3 vertex programs, as IWaterTechnique34 pairs them.
    if (!w->programs[0]) {
        const char* const* names = WATER_PROGRAM_CONSTANTS;
        for (uint32_t i = 0; i < 4; ++i) {
            const EnvShaderProgram& p = ENV_SHADER_WATER[i];
            w->programs[i] = GrMaterialProgramCreate(i < 2 ? 0 : 1, p.bytes, p.data, 25, names);
        }
    }
}

HGrMaterial IWaterTechnique0(MapWater* w) {
    uint32_t op = 8, layerFlags = 0xE12;
    int32_t texArray = -1, texTransform = 0;
    return GrMaterialCreate(1, &w->m_texturePattern, &op, &layerFlags, &texArray, &texTransform, 0,
                            WATER_SORT);
}

// One material per noise layer, alike but for the noise texture, so that the animation can run by
// swapping materials.
HGrMaterial IWaterTechnique1(MapWater* w, uint32_t layer) {
    const uint32_t bufferOp[2] = {7, 7}, stageCount[2] = {2, 2};
    const uint32_t stageWord[4] = {9, 3, 0x109, 9};
    const HGrTexture textures[4] = {w->reflection, w->textureColor, w->m_texturePattern,
                                    w->m_textureNoise[layer]};
    const uint32_t colorOp[4] = {0, 0xD, 0xD, 0xE}, alphaOp[4] = {0, 0, 0, 0};
    const uint32_t texFlags[4] = {0x1980, 0x600, 0xE00, 0xE00};
    // The transform indices must match the slots IWaterFrame fills: 0 for the pattern, 1 for the
    // projected reflection, 2 for the noise. The flat colour needs none and has -1.
    const int32_t texArray[4] = {-1, -2, -1, -1}, texTransform[4] = {1, -1, 0, 2};
    return GrMaterialCreatePasses(2, bufferOp, stageCount, 4, stageWord, textures, colorOp, alphaOp,
                                  texFlags, texArray, texTransform, 0, WATER_SORT);
}

HGrMaterial IWaterTechnique2(MapWater* w) {
    // The five entries below are split three and two: the first pass takes perturbation,
    // reflection and colour, the second perturbation and pattern.
    const uint32_t bufferOp[2] = {7, 7}, stageCount[2] = {3, 2};
    const uint32_t stageWord[5] = {9, 9, 3, 1, 0x303};
    const HGrTexture textures[5] = {w->m_texturePerturbation, w->reflection, w->textureColor,
                                    w->m_texturePerturbation, w->m_texturePattern};
    const uint32_t colorOp[5] = {0x17, 0, 0xD, 0x17, 0xD}, alphaOp[5] = {0x10, 0, 0, 0x10, 0xD};
    const uint32_t texFlags[5] = {0xE00, 0x1980, 0x600, 0xE00, 0xE00};
    const int32_t texArray[5] = {-1, -1, -2, -1, -1}, texTransform[5] = {2, 1, -1, 2, 0};
    return GrMaterialCreatePasses(2, bufferOp, stageCount, 5, stageWord, textures, colorOp, alphaOp,
                                  texFlags, texArray, texTransform, 0, WATER_SORT);
}

HGrMaterial IWaterTechnique34(MapWater* w, uint32_t technique) {
    if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & WATER_CAP_PROGRAMS) {
        // Technique 3 is the first pass alone, with the first four textures; technique 4 adds the
        // specular pass with the remaining three.
        const uint32_t passes = technique == 4 ? 2 : 1;
        const HGrMaterialProgram pixel[2] = {w->programs[0], w->programs[1]};
        const HGrMaterialProgram vertex[2] = {w->programs[2], w->programs[3]};
        const uint32_t textureCount[2] = {4, 3}, frameBlend[2] = {0xB, 3};
        const HGrTexture textures[7] = {w->m_texturePerturbation, w->reflection,
                                        w->m_textureFresnel,      w->m_texturePattern,
                                        w->m_texturePerturbation, w->m_textureSpecular,
                                        w->m_textureFresnel};
        const uint32_t texFlags[7] = {0xE00, 0x801980, 0x180, 0x800E00, 0xE00, 0x801980, 0x180};
        const int32_t texArray[7] = {-1, -1, -1, -1, -1, -1, -1};
        const int32_t texTransform[7] = {2, 1, -1, 0, 2, 3, -1};
        return GrMaterialCreateProgram(passes, pixel, vertex, textureCount, textures, texFlags,
                                       texArray, texTransform, frameBlend, 1, WATER_SORT);
    }
    // Without program support a ready-made material takes four textures and no specular one, so
    // techniques 3 and 4 get the same material on this path.
    const HGrTexture textures[4] = {w->m_texturePerturbation, w->reflection, w->m_textureFresnel,
                                    w->m_texturePattern};
    const uint32_t list[3] = {2, 1, 0};
    return GrMaterialCreateFromData(ENV_MATERIAL_WATER.bytes, ENV_MATERIAL_WATER.data, 4, textures,
                                    3, list, 1);
}

// The technique's material(s); true when the device takes the first.
bool IWaterTryTechnique(MapWater* w, uint32_t technique) {
    // Drops what an earlier, refused attempt left in the slots before they are filled again.
    IWaterReleaseMaterials(w);
    switch (technique) {
    case 1:
        w->materials[0] = IWaterTechnique1(w, 0);
        // Testing one layer is enough, since the others differ just in their noise texture; it
        // also avoids building them all for a device that refuses the technique.
        if (!GrDeviceValidateMaterial(nullptr, w->materials[0]))
            return false;
        for (uint32_t layer = 1; layer < WATER_NOISE_LAYERS; ++layer)
            w->materials[layer] = IWaterTechnique1(w, layer);
        return true;
    case 2: w->materials[0] = IWaterTechnique2(w); break;
    case 3:
    case 4: w->materials[0] = IWaterTechnique34(w, technique); break;
    default: ASSERT_NO_VALID_CASE(m_technique);
    }
    return GrDeviceValidateMaterial(nullptr, w->materials[0]);
}

// What the chosen technique does not keep.
void IWaterReleaseUnused(MapWater* w) {
    // Must run after m_technique is final. What stays is what IWaterTryTechnique needs to rebuild
    // the same materials around a new reflection target; technique 2, for example, keeps the
    // target, colour, perturbation and pattern.
    uint32_t t = w->m_technique;
    if (!IWaterUsesReflection(t)) {
        IWaterClose(&w->reflection);
        w->reflectionDims = {0, 0};
    }
    if (t != 1 && t != 2)
        IWaterClose(&w->textureColor);
    if (t != 1) {
        for (HGrTexture& n : w->m_textureNoise)
            IWaterClose(&n);
    }
    if (t < 2)
        IWaterClose(&w->m_texturePerturbation);
    if (t < 3)
        IWaterClose(&w->m_textureFresnel);
    if (t != 4)
        IWaterClose(&w->m_textureSpecular);
}

void IWaterBuildModel(MapWater* w) {
    TArray<Coord3f> positions;
    TArray<uint16_t> indices;
    MapWaterBuildDisc(w->radius, &positions, &indices);
    TArray<float> vertices;
    vertices.SetCount(positions.Count() * 6);
    for (uint32_t i = 0; i < positions.Count(); ++i) {
        float* v = &vertices[i * 6];
        v[0] = positions[i].x, v[1] = positions[i].y, v[2] = positions[i].z;
        // The normal points along -z, which is up in this world.
        v[3] = 0, v[4] = 0, v[5] = -1;
    }
    HHandle geoset = GrGeosetCreate(positions.Count(), WATER_DISC_FVF, vertices.Ptr(),
                                    indices.Count(), indices.Ptr(), 0);
    // Technique 1 starts on the current noise layer; IWaterFrame changes the material when the
    // layer moves on, so starting at 0 would show the wrong layer until then.
    HHandle material = w->materials[w->m_technique == 1 ? s_noiseLayer : 0];
    w->model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The model has the geoset now, so the local handle is given up. The material handle stays
    // open because the water's array owns it.
    HandleClose(geoset);
}

void IWaterChoose(MapWater* w, const MapWaterParams& p) {
    uint32_t wanted = MapWaterWantedTechnique(p);
    // The enabled test stops a rebuild on each update when the wanted technique was refused: with
    // 4 wanted but disabled and 2 running, the model is kept. A new radius needs a new disc in any
    // case.
    if ((wanted != w->m_technique && w->enabled[wanted]) || p.radius != w->radius) {
        IWaterDropBuilt(w);
        w->radius = p.radius;
    }
    if (w->model) {
        // A remade target leaves the materials pointing at the old texture, so materials and model
        // are rebuilt while the other textures are reused.
        if (IWaterUsesReflection(w->m_technique) && IWaterReflectionTarget(w)) {
            IWaterClose(&w->model);
            IWaterTryTechnique(w, w->m_technique);
            IWaterBuildModel(w);
        }
        return;
    }
    IWaterBuildTextures(w);
    uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    // Missing capabilities rule techniques out before any material is tried. The bump test covers
    // 1 to 4, and the shader test needs all of its bits.
    if (!(caps & WATER_CAP_BUMP))
        w->enabled[1] = w->enabled[2] = w->enabled[3] = w->enabled[4] = false;
    if ((caps & WATER_CAP_SHADERS) != WATER_CAP_SHADERS)
        w->enabled[3] = w->enabled[4] = false;
    // Zero stands if the loop finds nothing. The loop goes downwards from the wanted technique:
    // with 3 wanted it tries 3, 2 and 1. A refusal is stored in enabled and holds for the life of
    // this water.
    w->m_technique = 0;
    for (uint32_t t = 4; t >= 1; --t) {
        if (t > wanted || !w->enabled[t])
            continue;
        if (IWaterTryTechnique(w, t)) {
            w->m_technique = t;
            break;
        }
        w->enabled[t] = false;
    }
    if (w->m_technique == 0) {
        IWaterReleaseMaterials(w);
        w->materials[0] = IWaterTechnique0(w);
    }
    IWaterReleaseUnused(w);
    IWaterBuildModel(w);
}

// The projective mapping of projected positions onto 0..1, offset and scaled.
void IWaterMapProjection(const Coord2f& offset, const Coord2f& scale) {
    // Leaves its result on the texture stack without pushing, so callers wrap it in a push and pop
    // and copy it to a model slot straight afterwards.
    float s[2];
    GrTransformGetProjectionScale(s);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMapRect(GR_TRANSFORM_TEXTURE, {-s[0], -s[1], s[0], s[1]}, {0, 0, 1, 1}, offset,
                       scale, true);
}

void IWaterSetConstant(uint32_t id, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    GrDeviceSetConstant(nullptr, id, v);
}

// Needs the model from IWaterChoose in the same update.
void IWaterFrame(MapWater* w, float dt, const Coord3f& cam, const Coord3f& sun, uint32_t sunColor,
                 const MapWaterParams& p) {
    GrModelSetColor(w->model, IWaterArgb(p.color2));
    // With both colours fully transparent nothing is queued. Returning here also pauses the drift
    // offsets and the noise clock, while the wave phases go on in MapWaterUpdate.
    if (p.color1[3] == 0 && p.color2[3] == 0) {
        w->drawn = false;
        return;
    }
    w->drawn = true;
    const uint32_t t = w->m_technique;
    // Shifted by one, so v[6] here is values[5]; MapWaterWantedTechnique indexes the same array
    // from zero.
    const float* v = p.values - 1; // v[1]..v[9]
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, w->z});
    GrModelSetWorldTransform(w->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    GrTransformPush(GR_TRANSFORM_TEXTURE);
    s_patternOffset.x += p.windX * dt * 0.01f * v[6];
    s_patternOffset.y += p.windY * dt * 0.01f * v[6];
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {s_patternOffset.x, s_patternOffset.y, 0});
    // Texture repeats per world unit: v[5] = 4 gives 0.001, one repeat in 1000 units.
    float s = v[5] * 0.00025f;
    GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {s, s, s});
    // Undoing the view ties the pattern to the world; without it the pattern would slide along
    // with the camera.
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(w->model, 0);
    if (t >= 1) {
        IWaterMapProjection({0, 0}, {1, 1});
        GrModelSetTextureTransform(w->model, 1);
    }
    if (t == 4) {
        float R = w->radius;
        // The sun lies at distance R from the camera against the direction sun. Its z is then
        // mirrored about the water height, z' = 2 * w->z - z, giving the point where its
        // reflection appears.
        Coord3f m = {cam.x - R * sun.x, cam.y - R * sun.y, 2 * w->z - (cam.z - R * sun.z)};
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &m);
        float q[1][4] = {{m.x, m.y, m.z, 1}};
        GrTransformProjectPoints(1, q);
        // A zero w would divide by zero; the highlight is then placed at the screen centre.
        float px = q[0][3] != 0 ? q[0][0] / q[0][3] : 0, py = q[0][3] != 0 ? q[0][1] / q[0][3] : 0;
        // A larger v[9] gives a smaller factor and so a wider highlight. With v[9] = 1, f is 0.5,
        // and a sun at px = 0.4 shifts the mapping by -0.5 * 0.5 * 0.4 = -0.1, which brings the
        // texture centre onto it. Zero collapses the mapping to a point.
        float f = v[9] != 0 ? 1 / (2 * v[9]) : 0;
        IWaterMapProjection({-0.5f * f * px, -0.5f * f * py}, {f, f});
        GrModelSetTextureTransform(w->model, 3);
    }
    if (t >= 2) {
        // Subtracted, where the pattern offset is added, so the two layers drift against each
        // other.
        s_perturbationOffset.x -= p.windX * dt * 0.02f * v[4];
        s_perturbationOffset.y -= p.windY * dt * 0.02f * v[4];
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                             {s_perturbationOffset.x, s_perturbationOffset.y, 0});
        float k = v[2] * 0.0005f;
        GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {k, k, k});
        GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(w->model, 2);
        GrTransformPush(GR_TRANSFORM_AUX);
        GrTransformSetIdentity(GR_TRANSFORM_AUX);
        // Any strength from the settings, 0 and below included.
        float b = v[3] * 0.04f;
        GrTransformScaleXyz(GR_TRANSFORM_AUX, {b, b, b});
        // The strength goes to slot 2, the perturbation's, in technique 2. Techniques 3 and 4 set
        // it on the slots of the textures being displaced: 1 for the reflection, 0 for the pattern
        // and, in 4, also 3 for the specular.
        if (t == 2) {
            GrModelSetAuxTransform(w->model, 2);
        } else {
            GrModelSetAuxTransform(w->model, 1);
            GrModelSetAuxTransform(w->model, 0);
            if (t == 4)
                GrModelSetAuxTransform(w->model, 3);
        }
        GrTransformPop(GR_TRANSFORM_AUX, 1);
    } else if (t == 1) {
        // The noise has no drift of its own, as its motion comes from the layer changes below.
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        float k = v[2] * 0.001f;
        GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {k, k, k});
        GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(w->model, 2);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

    // Limited to 1..254, so 0 becomes 1 and 255 becomes 254. The limited value goes into both the
    // colour texture and the absorption constant.
    uint8_t alpha = p.color1[3] < 1 ? 1 : p.color1[3] > 254 ? 254 : p.color1[3];
    if (t == 1 || t == 2) {
        const uint8_t color[4] = {p.color1[0], p.color1[1], p.color1[2], alpha};
        // Compares after limiting, so a change from 254 to 255 uploads nothing. The new colour is
        // copied into the existing texture because the materials already refer to it; replacing
        // the handle would mean rebuilding them.
        if (std::memcmp(color, w->color, 4)) {
            std::memcpy(w->color, color, 4);
            HGrTexture fresh = GrTextureCreateColorEx(IWaterArgb(color), GR_TEXTURE_ENABLE_MODIFICATION);
            GrTextureCopy(w->textureColor, {0, 0}, fresh, 0);
            HandleClose(fresh);
        }
    }
    if (t == 3 || t == 4) {
        if (!w->constantsKnown) {
            for (uint32_t i = 0; i < 6; ++i)
                w->constantIds[i] = GrMatConstGetId(WATER_CONSTANTS[i]);
            w->constantsKnown = true;
        }
        // Constants are red first while the colours are blue first, hence the indices 2, 1, 0.
        IWaterSetConstant(w->constantIds[0], p.color1[2] / 255.0f, p.color1[1] / 255.0f,
                          p.color1[0] / 255.0f, alpha / 255.0f);
        IWaterSetConstant(w->constantIds[2], p.color2[2] / 255.0f, p.color2[1] / 255.0f,
                          p.color2[0] / 255.0f, p.color2[3] / 255.0f);
        IWaterSetConstant(w->constantIds[1], v[7], v[7], v[7], v[7]);
        IWaterSetConstant(w->constantIds[4], 0, 0, 1, 0);
        IWaterSetConstant(w->constantIds[5], 1, 1, 1, 1);
        if (t == 4) {
            // Joins the specular strength with the step from bytes to 0..1: v[8] = 1 turns a full
            // channel of 255 into 1.0, v[8] = 2 into 2.0.
            float k = v[8] / 255.0f;
            IWaterSetConstant(w->constantIds[3], float((sunColor >> 16) & 0xFF) * k,
                              float((sunColor >> 8) & 0xFF) * k, float(sunColor & 0xFF) * k, 1.0f);
        }
    }
    // At v[2] = 0 the noise scale is zero and the layer shows no detail, so the clock stands
    // still. Otherwise all 32 layers pass in 3 units of dt; a dt of 0.1 moves about 1.07 layers.
    if (t == 1 && v[2] != 0) {
        s_noiseTime = std::fmod(s_noiseTime + dt * 32 / 3, 32.0f);
        uint32_t layer = uint32_t(s_noiseTime) & 31;
        if (layer != s_noiseLayer) {
            s_noiseLayer = layer;
            ASSERT_MSG(w->materials[layer], "m_material[layer]");
            GrModelSetMaterial(w->model, w->materials[layer]);
        }
    }
}

void IWaterSetName(MapWater* w, char16_t** slot, const char16_t* name) {
    if (*slot)
        MemFree(*slot);
    *slot = StrDup(name ? name : u"");
    // The textures are loaded in IWaterBuildTextures, so the new name takes effect at the next
    // update. The same name given again also causes a rebuild.
    IWaterDropBuilt(w);
}

// No data at all means high quality. Otherwise a four-byte version comes first and a flag byte
// after it; data that is too short or of another version leaves the quality as it was.
void IWaterReadQuality(MapWater* w, uint32_t bytes, const void* data) {
    uint32_t quality = w->m_reflectQuality;
    if (bytes == 0) {
        quality = 1;
    } else if (bytes >= 5) {
        uint32_t version;
        // Copied bytewise, as the data need not be aligned for a 32-bit read.
        std::memcpy(&version, data, 4);
        if (version == WATER_VERSION)
            quality = static_cast<const uint8_t*>(data)[4] ? 1 : 0;
    }
    if (quality != w->m_reflectQuality) {
        w->m_reflectQuality = quality;
        IWaterDropBuilt(w);
    }
}

} // namespace

// Reads the fresnel value at [6] first, and with it the specular strength at [7] picks 4 over 3.
// Without fresnel, a positive perturbation strength at [2] picks 2. Never returns 0, which is the
// fallback of IWaterChoose.
uint32_t MapWaterWantedTechnique(const MapWaterParams& p) {
    if (p.values[6] > 0)
        return p.values[7] != 0 ? 4 : 3;
    return p.values[2] > 0 ? 2 : 1;
}

// For 1920 x 1080, quality 1 finds 1024 x 1024 and caps it to 1024 x 512; quality 0 halves first,
// finds 512 x 512 and caps it to 512 x 256. Sides below 2 give an empty size.
Coord2u MapWaterReflectionDims(uint32_t width, uint32_t height, uint32_t quality) {
    if (width < 2 || height < 2)
        return {0, 0};
    uint32_t w, h;
    if (quality == 0) {
        w = IWaterPowerBelow(width / 2), h = IWaterPowerBelow(height / 2);
        w = w < 512 ? w : 512, h = h < 256 ? h : 256;
    } else {
        w = IWaterPowerBelow(width), h = IWaterPowerBelow(height);
        w = w < 1024 ? w : 1024, h = h < 512 ? h : 512;
    }
    // Keeps the height from exceeding the width and the width within eight heights, still in
    // powers of two: 1024 x 64 becomes 512 x 64.
    if (h > w)
        h = w;
    else if (8 * h < w)
        w = 8 * h;
    return {w, h};
}

void MapWaterFresnelLevel(const Coord2u& dims, uint8_t* out) {
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t i = 0; i < dims.x; ++i) {
            // r runs from 1 to just under 2 across the row, so 255 / r^8 falls steeply: 255 at the
            // left, 9 in the middle of 256 texels, 1 at the right. The rows are alike.
            double r = 1.0 + double(i) / dims.x;
            out[y * dims.x + i] = uint8_t(std::floor(255.0 / std::pow(r, 8.0)));
        }
    }
}

void MapWaterPerturbationLevel(uint32_t level, const Coord2u& dims, int8_t* out) {
    // Weakens the ripples by a quarter per mip level, so distant water is calmer. The four waves
    // add up to at most 112 at level 0 and 84 at level 1, which fits a signed byte.
    double a = std::pow(0.75, double(level));
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            double fu = double(x) / dims.x - 0.5, fv = double(y) / dims.y - 0.5;
            double p1 = 80 * (0.85 * fv - fu), p2 = 55 * (fu + fv), p3 = 140 * (fu + fv),
                   p4 = 150 * (0.85 * fu - fv);
            double u = 32 * a * (std::cos(p1) + std::cos(p2)) + 24 * a * (std::cos(p3) + std::cos(p4));
            double v = 32 * a * (std::sin(p1) + std::sin(p2)) + 24 * a * (std::sin(p3) + std::sin(p4));
            int8_t* texel = out + 2 * (y * dims.x + x);
            texel[0] = int8_t(std::lround(u));
            texel[1] = int8_t(std::lround(v));
        }
    }
}

void MapWaterSpecularLevel(const Coord2u& dims, uint8_t* out) {
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            double fu = double(x) / dims.x - 0.5, fv = double(y) / dims.y - 0.5;
            double d = std::sqrt(fu * fu + fv * fv);
            // Brightest at the centre with 255, then 109 at d = 0.06 and 3 at d = 0.25. Past 0.6
            // the base turns negative, but the even power keeps it tiny and the floor makes it 0.
            double v = 255 * std::pow(1 - d / 0.6, 8.0);
            v = v < 0 ? 0 : v > 255 ? 255 : v;
            out[y * dims.x + x] = uint8_t(std::floor(v));
        }
    }
}

void MapWaterBuildDisc(float radius, TArray<Coord3f>* positions, TArray<uint16_t>* indices) {
    positions->SetCount(0);
    indices->SetCount(0);
    positions->Add({0, 0, 0});
    for (uint32_t k = 0; k < WATER_RINGS; ++k) {
        // The square packs rings near the centre, where the camera looks from close by: ring 3
        // lies at 0.04 of the radius, ring 15 at all of it. Ring 0 has radius 0 and coincides with
        // the centre.
        float f = float(k) / 15.0f, r = f * f * radius;
        for (uint32_t j = 0; j < WATER_RING_VERTICES; ++j) {
            // Dividing by 23 puts the last of the 24 vertices on the first, so 23 quads close a
            // ring without wrapping indices.
            float a = WATER_TWO_PI * float(j) / 23.0f;
            positions->Add({r * std::cos(a), r * std::sin(a), 0});
        }
    }
    for (uint16_t j = 0; j < 23; ++j) {
        indices->Add(0);
        indices->Add(uint16_t(1 + j + 1));
        indices->Add(uint16_t(1 + j));
    }
    for (uint32_t k = 0; k + 1 < WATER_RINGS; ++k) {
        for (uint32_t j = 0; j < 23; ++j) {
            // Vertex j of ring k is 1 + 24k + j, and c and d lie one ring further out. For k = 1
            // and j = 2 the corners are 27, 28, 51 and 52. The literals depend on
            // WATER_RING_VERTICES being 24.
            uint16_t a = uint16_t(1 + k * 24 + j), b = uint16_t(a + 1), c = uint16_t(a + 24),
                     d = uint16_t(c + 1);
            // Turned as the fan (and the terrain): seen from above they face the camera.
            indices->Add(a), indices->Add(b), indices->Add(d);
            indices->Add(a), indices->Add(d), indices->Add(c);
        }
    }
}

// Resets the statics, and so the motion of whichever water is updated next.
void MapWaterResetClocks() {
    std::memset(s_phase, 0, sizeof(s_phase));
    s_patternOffset = {0, 0};
    s_perturbationOffset = {0, 0};
    s_noiseTime = 0;
    s_noiseLayer = 0;
}

MapWater* MapWaterCreate() {
    return new MapWater;
}

MapWater* MapWaterImport(uint32_t bytes, const void* data, const char16_t* names) {
    auto* w = new MapWater;
    IWaterReadQuality(w, bytes, data);
    // Without dependency names the default noise textures serve.
    if (names && names[0]) {
        // The names lie back to back, each with its own terminator, and there must be one for each
        // noise layer. A shorter list fails the import, and the destroy call frees the names
        // already copied.
        const char16_t* at = names;
        for (uint32_t layer = 0; layer < WATER_NOISE_LAYERS; ++layer) {
            if (!at[0]) { // the list ended, or an empty name where one is due
                MapWaterDestroy(w);
                return nullptr;
            }
            w->noiseNames[layer] = StrDup(at);
            at += StrLen(at) + 1;
        }
    }
    return w;
}

void MapWaterDestroy(MapWater* w) {
    ASSERT_MSG(w, "water");
    // Leaves the reflection target and the programs alone, so they are closed separately below.
    IWaterDropBuilt(w);
    IWaterClose(&w->reflection);
    for (HGrMaterialProgram& p : w->programs)
        IWaterClose(&p);
    for (char16_t* name : w->noiseNames)
        MemFree(name);
    MemFree(w->patternName);
    MemFree(w->perturbationName);
    delete w;
}

void MapWaterSetTexture1(MapWater* w, const char16_t* name) {
    IWaterSetName(w, &w->patternName, name);
}

void MapWaterSetTexture2(MapWater* w, const char16_t* name) {
    IWaterSetName(w, &w->perturbationName, name);
}

void MapWaterUpdate(MapWater* w, float dt, const Coord3f& cameraPos, const Coord3f& sun,
                    uint32_t sunColor, const MapWaterParams& p, int32_t* reflection) {
    MapTraceAdd("MapWaterUpdate", {dt, float(sunColor & 0xFFFFFF), p.level, p.radius, p.windX,
                                   p.windY});
    for (uint32_t i = 0; i < 4; ++i) {
        // Wrapping keeps the phases small and the sine precise. One subtraction suffices as long
        // as a single step stays below a full turn.
        s_phase[i] += WATER_WAVE_SPEED[i] * dt;
        if (s_phase[i] >= WATER_TWO_PI)
            s_phase[i] -= WATER_TWO_PI;
    }
    float wave = 0.25f * std::sin(s_phase[1]) + 0.5f * std::sin(s_phase[2]) +
                 0.75f * std::sin(s_phase[3]);
    // z grows downwards, so the level enters negated. The wave sum stays within 1.5, so values[0]
    // = 10 and level = 100 move z between -130 and -70.
    w->z = 2 * wave * p.values[0] - p.level;
    // Must come before IWaterFrame, which works on the model and technique settled here. The
    // reflection flag set at the end is read from that technique too, and is off when color1 is
    // fully transparent or color2 fully opaque.
    IWaterChoose(w, p);
    IWaterFrame(w, dt, cameraPos, sun, sunColor, p);
    *reflection = IWaterUsesReflection(w->m_technique) && p.color1[3] != 0 && p.color2[3] != 255;
}

// Returns the z coordinate of the surface, waves included, as of the last update; it is not the
// level from the settings and has the opposite sign.
float MapWaterGetLevel(MapWater* w) {
    return w->z;
}

void MapWaterQueue(MapWater* w, TArray<HGrModel>* models) {
    MapTraceAdd("MapWaterQueue", {float(models->Count()), w->drawn ? 1.0f : 0.0f});
    if (!w->drawn)
        return;
    ASSERT_MSG(w->model, "m_model");
    // The water still owns this handle and may close it in a later update, so the list is good for
    // the current frame.
    models->Add(w->model);
}

void MapWaterRenderReflection(MapWater* w, uint32_t count, const HGrModel models[]) {
    MapTraceAdd("MapWaterRenderReflection", {float(count)});
    // Needs a target, so this belongs after an update that set its reflection flag; technique 0
    // has released its own.
    GrDeviceSetRenderTarget(nullptr, w->reflection, true);
    // The plane lies one unit below the surface, a small overlap at the waterline: with w->z at
    // -100 it crosses z = -99.
    const float plane[4] = {0, 0, -1, w->z + 1};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    const uint32_t black = 0;
    GrDeviceClear(nullptr, 2, &black);
    GrDeviceRenderModels(nullptr, count, models, 0);
    // Target and clip plane are device state and must be put back, or the main view would be drawn
    // into the texture and cut at the water.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}
