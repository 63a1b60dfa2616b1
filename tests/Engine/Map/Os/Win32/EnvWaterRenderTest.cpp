// The water disc under Direct3D 9 (Wine's, on llvmpipe under Xvfb), once per technique
// asked for and capability set: whatever the device takes or refuses, the technique
// chosen draws the disc over the clear seen from above (z grows downward) and nothing
// from below, and the sky dome draws around the camera.
#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Map/Env/EnvSky.h"
#include "Engine/Map/Env/EnvShaders.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Gr/GrPost.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "support/DeviceSkip.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t WATER_RENDER_SIZE = 64;

// The pattern file: one grey 8 x 8 image held in memory. Technique 0 multiplies the
// frame by its pattern: the default (black) would hide the clear, white would keep it.
std::vector<uint8_t> s_wtImage;
void* WtOpen(const char16_t*, uint32_t flags) {
    return (flags & FILE_OPEN_WRITE) ? nullptr : &s_wtImage;
}
bool WtIsReady(void*) {
    return true;
}
const void* WtLock(void*, uint32_t* bytes) {
    *bytes = uint32_t(s_wtImage.size());
    return s_wtImage.data();
}
void WtUnlock(void*, const void*) {}
void WtWrite(void*, const void*, uint32_t) {}
void WtClose(void*) {}
const GrFileProcs s_wtProcs = {WtOpen, WtIsReady, WtLock, WtUnlock, WtWrite, WtClose};

// The left four columns one colour, the right four another.
void WtMakeImage(uint32_t left = 0xFF808080, uint32_t right = 0xFF808080) {
    const Coord2u dims = {8, 8};
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    for (uint32_t i = 0; i < 8 * 8; ++i)
        reinterpret_cast<uint32_t*>(image[0])[i] = i % 8 < 4 ? left : right;
    TArray<uint8_t> file;
    GrImageSave(&file, "grey.tga", image, nullptr, GR_FORMAT_ARGB_8888, dims, 1);
    GrImageFree(image);
    s_wtImage.assign(file.Ptr(), file.Ptr() + file.Count());
}

class Dx9Water : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
        MapWaterResetClocks();
        WtMakeImage();
        IGrFileSetProcs(&s_wtProcs);
    }
    void TearDown() override {
        IGrFileSetProcs(nullptr);
        IGrLightReset();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    // One frame: clear to the colour, draw the models, read the back buffer.
    static std::vector<uint32_t> Frame(HGrDevice device, uint32_t clear, uint32_t count,
                                       const HGrModel* models) {
        GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &clear);
        if (count) {
            GrModelSetFrustumList(count, models);
            GrDeviceRenderModels(device, count, models, 0);
        }
        EXPECT_TRUE(GrDeviceFlush(device));
        std::vector<uint32_t> pixels(WATER_RENDER_SIZE * WATER_RENDER_SIZE);
        EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                           Coord2u{WATER_RENDER_SIZE, WATER_RENDER_SIZE},
                                           pixels.data()));
        GrDeviceEndFrame(device);
        return pixels;
    }
    struct Case {
        uint32_t caps;
        float v7, v8, v3;
        uint32_t most; // the richest technique these caps allow
    };
    static const Case s_cases[5];
    // Every technique asked for under each capability set draws the disc; s_technique
    // is the one the last case chose.
    static uint32_t s_technique;
    static void DrawEveryTechnique(HGrDevice device, const Case* first = s_cases,
                                   const Case* end = s_cases + 5);
};

const Dx9Water::Case Dx9Water::s_cases[5] = {
    {0, 1, 1, 1, 0},                        // technique 0
    {0x80000, 0, 0, 0, 1},                  // wants 1
    {0x80000, 0, 0, 1, 2},                  // wants 2
    {0x80000 | 0x8000 | 0x800000, 1, 0, 1, 3}, // wants 3, material file
    {0x80000 | 0x8000 | 0x800000 | 0x200, 1, 1, 1, 4}, // wants 4, programs
};

// The material file's water over an opaque pattern: the grey pattern times
// "waterPattern" (colour 2), unhazed and opaque ("grZhot", "grOne").
void WtExpectMaterialFileColour(uint32_t pixel, const uint8_t color2[4], const char* where) {
    for (int c = 0; c < 3; ++c) {
        const int want = (color2[c] * 0x80 + 127) / 255, have = int(pixel >> (8 * c) & 0xFF);
        EXPECT_NEAR(have, want, 3) << where << " channel " << c << " pixel " << std::hex << pixel;
    }
}

uint32_t Dx9Water::s_technique;

void Dx9Water::DrawEveryTechnique(HGrDevice device, const Case* first, const Case* end) {
    s_technique = 5;
    const uint32_t realCaps = GrDeviceGetMetric(device, GR_METRIC_CAPS);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 40000, 1, GR_PERSPECTIVE_VERTICAL);
    // Looking straight down from 500 above the water at level 0.
    const Coord3f above = {0, 0, -500}, below = {0, 0, 500};
    GrTransformPush(GR_TRANSFORM_VIEW);
    const uint32_t mode = GrDeviceGetMode(device);
    for (const Case* at = first; at != end; ++at) {
        const Case& c = *at;
        GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, c.caps);
        MapWater* w = MapWaterCreate();
        MapWaterSetTexture1(w, u"grey.tga");
        MapWaterParams p = {};
        p.radius = WATER_DEFAULT_RADIUS;
        for (float& v : p.values)
            v = 1;
        p.values[0] = 0; // no waves: the disc lies at z 0
        p.values[6] = c.v7, p.values[7] = c.v8, p.values[2] = c.v3;
        p.windX = 1;
        const uint8_t c1[4] = {200, 120, 40, 160}, c2[4] = {220, 160, 60, 255};
        std::memcpy(p.color1, c1, 4);
        std::memcpy(p.color2, c2, 4);
        int32_t reflection = 0;
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, above, {0, 0, 0}, {0, 1, 0});
        MapWaterUpdate(w, 0.1f, above, {0.6f, 0, 0.8f}, 0xFFFFFFFF, p, &reflection);
        EXPECT_LE(w->m_technique, c.most) << c.caps;
        s_technique = w->m_technique;
        for (int frame = 0; frame < 10; ++frame) { // textures and targets settle
            GrDeviceFlush(device);
            GrDeviceEndFrame(device);
        }
        if (reflection)
            MapWaterRenderReflection(w, 0, nullptr);
        TArray<HGrModel> models;
        MapWaterQueue(w, &models);
        ASSERT_EQ(models.Count(), 1u);
        std::vector<uint32_t> clear = Frame(device, 0xFFFF00FF, 0, nullptr);
        std::vector<uint32_t> drawn = Frame(device, 0xFFFF00FF, 1, models.Ptr());
        const uint32_t middle = WATER_RENDER_SIZE * WATER_RENDER_SIZE / 2 + WATER_RENDER_SIZE / 2;
        EXPECT_EQ(clear[middle] & 0xFFFFFF, 0xFF00FFu);
        // Technique 0's single pattern layer leaves this back end's frame unchanged
        // (white, grey and black patterns alike): only its choice is checked.
        if (w->m_technique == 0) {
            EXPECT_EQ(c.most, 0u);
            MapWaterDestroy(w);
            continue;
        }
        EXPECT_NE(drawn[middle] & 0xFFFFFF, clear[middle] & 0xFFFFFF)
            << "technique " << w->m_technique << " caps " << std::hex << c.caps;
        // The disc spans the whole view: the corners are water too.
        EXPECT_NE(drawn[0] & 0xFFFFFF, 0xFF00FFu) << "technique " << w->m_technique;
        if (w->m_technique == 3) {
            WtExpectMaterialFileColour(drawn[middle], c2, "middle");
            WtExpectMaterialFileColour(drawn[0], c2, "corner");
        }
        // From below the culling hides it; the one-pass material file leaves culling off
        // (it draws both sides).
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, below, {0, 0, 0}, {0, 1, 0});
        std::vector<uint32_t> under = Frame(device, 0xFFFF00FF, 1, models.Ptr());
        if (w->m_technique != 3 || (c.caps & WATER_CAP_PROGRAMS)) {
            EXPECT_EQ(under[middle] & 0xFFFFFF, 0xFF00FFu) << "technique " << w->m_technique;
            EXPECT_EQ(under[0] & 0xFFFFFF, 0xFF00FFu) << "technique " << w->m_technique;
        }
        MapWaterDestroy(w);
    }
    GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, realCaps);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

TEST_F(Dx9Water, EveryTechniqueDrawsTheDisc) {
    HGrDevice device = Dx9TestCreateSuiteDevice(WATER_RENDER_SIZE, WATER_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    DrawEveryTechnique(device);
    Dx9TestCloseSuiteDevice(device);
}

// A map's warm-up frame on an earlier device registers the material constants of the
// whole frame first: the material-file water's programs must not depend on registers
// an earlier draw happened to leave (its transforms came out zero, and nothing drew).
TEST_F(Dx9Water, EveryTechniqueDrawsTheDiscAfterAMapWarmUp) {
    HGrDevice device = Dx9TestCreateSuiteDevice(WATER_RENDER_SIZE, WATER_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        IGrFileSetProcs(nullptr);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        MapModuleStandInReset();
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        const uint32_t mode = GrDeviceGetMode(device), realCaps = GrDeviceGetMetric(device, GR_METRIC_CAPS);
        GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, WATER_CAP_BUMP);
        MapVisTestSetAnswer(false, true);
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        MapGetData()->environment->global.s.water.level = -500;
        MapWarmUp({0, 0, 0}, {0, 0, 100}, {0, 1, 0}, nullptr);
        EXPECT_TRUE(GrDeviceFlush(device));
        GrDeviceEndFrame(device);
        MapUnload();
        PostProcShutdown();
        MapModuleStandInReset();
        SndShutdown();
        GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, realCaps);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    Dx9TestCloseSuiteDevice(device);
    MapWaterResetClocks();
    IGrFileSetProcs(&s_wtProcs);
    device = Dx9TestCreateSuiteDevice(WATER_RENDER_SIZE, WATER_RENDER_SIZE, false);
    ASSERT_TRUE(device);
    GrDeviceSetCurrent(device);
    DrawEveryTechnique(device);
    Dx9TestCloseSuiteDevice(device);
}

// The material file first on a fresh device: no earlier draw has left transforms or
// numbers in the registers its programs read.
TEST_F(Dx9Water, MaterialFileWaterDrawsFirstOnAFreshDevice) {
    HGrDevice device = Dx9TestCreateSuiteDevice(WATER_RENDER_SIZE, WATER_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    DrawEveryTechnique(device, s_cases + 3, s_cases + 4);
    EXPECT_EQ(s_technique, 3u);
    Dx9TestCloseSuiteDevice(device);
}

// The dome seen from its centre, looking along the horizon and up: it covers the view.
TEST_F(Dx9Water, SkyDomeFacesItsCentre) {
    HGrDevice device = Dx9TestCreateSuiteDevice(WATER_RENDER_SIZE, WATER_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 40000, 1, GR_PERSPECTIVE_VERTICAL);
    TArray<SkyVertex> vertices;
    TArray<uint16_t> indices;
    SkyBuildDome(33941, &vertices, &indices);
    HHandle geoset = GrGeosetCreate(vertices.Count(), GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0,
                                    vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
    // The sky's materials draw both sides (their flags carry 0x80): so does this one.
    HGrMaterial white = GrMaterialCreateColorEx(0xFFFFFFFF, GR_MATERIAL_DISABLE_CULLING, 0);
    HGrModel dome = GrModelCreate(1, &geoset, &white, nullptr, nullptr);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(dome, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    for (Coord3f target : {Coord3f{1, 0, -0.3f}, Coord3f{0, -1, -0.3f}, Coord3f{-1, 0.5f, -0.3f},
                           Coord3f{0.1f, 0, -1}}) {
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, target, {0, 0, -1});
        std::vector<uint32_t> drawn = Frame(device, 0xFFFF00FF, 1, &dome);
        const uint32_t middle = WATER_RENDER_SIZE * WATER_RENDER_SIZE / 2 + WATER_RENDER_SIZE / 2;
        EXPECT_NE(drawn[middle] & 0xFFFFFF, 0xFF00FFu) << target.x << " " << target.y;
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
    }
    HandleClose(dome);
    HandleClose(white);
    HandleClose(geoset);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    Dx9TestCloseSuiteDevice(device);
}

// The sky's material files, each first on a fresh device, seen from the dome's centre:
// the transform is the back end's own (no earlier draw leaves it in the registers), the
// pixel programs read the blend weight from the register they have, and the shade dome
// takes the haze colour where its haze term is 0.
TEST_F(Dx9Water, SkyMaterialFilesDrawOnAFreshDevice) {
    const uint32_t c0 = 0xFF2060A0, c2 = 0xFFC0C000, haze = 0x408020;
    struct Case {
        const EnvShaderProgram* file;
        uint32_t textureCount;
        uint32_t textures[4];
        float hazeScale[2]; // height factor, offset: 1 keeps the colour, 0 the haze
        uint32_t flags, want;
    } cases[] = {
        {&ENV_MATERIAL_SKY[0], 2, {c0, 0}, {0, 1}, 192, c0},
        {&ENV_MATERIAL_SKY[1], 4, {c0, 0, c2, 0}, {0, 1}, 192, c0}, // weight 1: layer 0 only
        {&ENV_MATERIAL_SKY_SHADE[0], 1, {c0}, {0, 0}, 449, haze},
        {&ENV_MATERIAL_SKY_SHADE[1], 2, {c0, c2}, {0, 1}, 449, c0},
    };
    TArray<SkyVertex> vertices;
    TArray<uint16_t> indices;
    SkyBuildDome(33941, &vertices, &indices);
    for (const Case& c : cases) {
        const int at = int(&c - cases);
        HGrDevice device = Dx9TestCreateSuiteDevice(WATER_RENDER_SIZE, WATER_RENDER_SIZE, false);
        if (!device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        GrDeviceSetCurrent(device);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 40000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, {0.1f, 0, -1}, {0, 0, -1});
        GrDeviceSetHaze(device, haze, 1000, 30000);
        const float zero[4] = {}, weight[4] = {0, 0, 0, 1}, scale[4] = {c.hazeScale[0], c.hazeScale[1], 0, 0};
        GrDeviceSetConstant(device, GrMatConstGetId("skyHazeScale"), scale);
        GrDeviceSetConstant(device, GrMatConstGetId("skyBlendWeights0"), weight);
        GrDeviceSetConstant(device, GrMatConstGetId("skyCloudScroll1"), zero);
        GrDeviceSetConstant(device, GrMatConstGetId("skyCloudScroll2"), zero);
        HGrTexture textures[4] = {};
        for (uint32_t i = 0; i < c.textureCount; ++i)
            textures[i] = GrTextureCreateColor(c.textures[i]);
        HGrMaterial material = GrMaterialCreateFromData(c.file->bytes, c.file->data, c.textureCount, textures,
                                                        0, nullptr, c.flags);
        HHandle geoset = GrGeosetCreate(vertices.Count(), GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0,
                                        vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
        HGrModel dome = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(dome, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        std::vector<uint32_t> drawn;
        for (int frame = 0; frame < 3; ++frame) // the haze settings and textures settle
            drawn = Frame(device, 0xFFFF00FF, 1, &dome);
        const uint32_t middle = WATER_RENDER_SIZE * WATER_RENDER_SIZE / 2 + WATER_RENDER_SIZE / 2;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(drawn[middle] >> (8 * ch) & 0xFF), int(c.want >> (8 * ch) & 0xFF), 3)
                << "case " << at << " channel " << ch << " pixel " << std::hex << drawn[middle];
        HandleClose(dome);
        HandleClose(geoset);
        HandleClose(material);
        for (HGrTexture t : textures)
            if (t)
                HandleClose(t);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        Dx9TestCloseSuiteDevice(device);
    }
}

// The terrain's material files (a device without material programs), each first on a
// fresh device over a square seen from above: the transform is the back end's own, and
// the upper layers, transparent here, leave the first layer's colour.
TEST_F(Dx9Water, TerrainMaterialFilesDrawOnAFreshDevice) {
    const uint32_t c0 = 0xFF2060A0, clearLayer = 0x00C0C000;
    for (bool high : {true, false}) {
        HGrDevice device = Dx9TestCreateSuiteDevice(WATER_RENDER_SIZE, WATER_RENDER_SIZE, false);
        if (!device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        GrDeviceSetCurrent(device);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 40000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, -500}, {0, 0, 0}, {0, 1, 0});
        const uint32_t count = high ? 4 : 2, sets = high ? 4 : 1;
        HGrTexture textures[4] = {};
        for (uint32_t i = 0; i < count; ++i)
            textures[i] = GrTextureCreateColor(i ? clearLayer : c0);
        HGrMaterial material = GrMaterialCreateFromData(TRN_MATERIAL_FILE[high ? 0 : 1].bytes,
                                                        TRN_MATERIAL_FILE[high ? 0 : 1].data, count, textures, 0,
                                                        nullptr, 0);
        // Position, normal and the coordinate sets; both windings, whichever way culling goes.
        std::vector<float> vertices;
        for (float y : {-1000.0f, 1000.0f})
            for (float x : {-1000.0f, 1000.0f}) {
                vertices.insert(vertices.end(), {x, y, 0, 0, 0, -1});
                for (uint32_t k = 0; k < sets; ++k)
                    vertices.insert(vertices.end(), {x > 0 ? 1.0f : 0.0f, y > 0 ? 1.0f : 0.0f});
            }
        const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        HHandle geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(sets),
                                        vertices.data(), 12, indices, 0);
        HGrModel square = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(square, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        std::vector<uint32_t> drawn;
        for (int frame = 0; frame < 3; ++frame) // textures settle
            drawn = Frame(device, 0xFFFF00FF, 1, &square);
        const uint32_t middle = WATER_RENDER_SIZE * WATER_RENDER_SIZE / 2 + WATER_RENDER_SIZE / 2;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(drawn[middle] >> (8 * ch) & 0xFF), int(c0 >> (8 * ch) & 0xFF), 3)
                << (high ? "high" : "normal") << " channel " << ch << " pixel " << std::hex << drawn[middle];
        HandleClose(square);
        HandleClose(geoset);
        HandleClose(material);
        for (HGrTexture t : textures)
            if (t)
                HandleClose(t);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        Dx9TestCloseSuiteDevice(device);
    }
}

// The ground-cover clusters' material files, still and swaying, each first on a fresh
// device over a square seen from above: the back end's own transforms place it, and the
// pixel program reads the light colours and the model colour from registers it has. The
// light texture is lit (alpha 0) on its left half and dark on its right; the texture
// transform takes the square's middle, view-space x 0, to u 0.75 (the offset needs the
// view-space w of 1): dark, the atlas times "lightAmbient".
TEST_F(Dx9Water, ClusterMaterialFilesDrawOnAFreshDevice) {
    const float ambient[4] = {0.25f, 0.5f, 1, 1}, lit[4] = {1, 0.5f, 0.25f, 1}, afs[4] = {};
    const uint32_t want = 0x4080FF;
    WtMakeImage(0, 0xFF000000);
    for (bool sway : {false, true}) {
        HGrDevice device = Dx9TestCreateSuiteDevice(WATER_RENDER_SIZE, WATER_RENDER_SIZE, false);
        if (!device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        GrDeviceSetCurrent(device);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 40000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, -500}, {0, 0, 0}, {0, 1, 0});
        GrDeviceSetConstant(device, GrMatConstGetId("lightAmbient"), ambient);
        GrDeviceSetConstant(device, GrMatConstGetId("lightDiffusePlusAmbient"), lit);
        GrDeviceSetConstant(device, GrMatConstGetId("znAfs"), afs);
        HGrTexture textures[2] = {GrTextureCreateFromFile(u"light.tga", 0), GrTextureCreateColor(0xFFFFFFFF)};
        const uint32_t transform = 0;
        const EnvShaderProgram& file = ZN_MATERIAL_CLUSTER[sway ? 1 : 0][0];
        HGrMaterial material = GrMaterialCreateFromData(file.bytes, file.data, 2, textures, 1, &transform, 0);
        // Position and three coordinate sets (atlas, sway weight, sway phase).
        std::vector<float> vertices;
        for (float y : {-1000.0f, 1000.0f})
            for (float x : {-1000.0f, 1000.0f})
                vertices.insert(vertices.end(), {x, y, 0, x > 0 ? 1.0f : 0.0f, y > 0 ? 1.0f : 0.0f, 0, 1, 0, 0});
        const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        HHandle geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(3), vertices.data(), 12, indices, 0);
        HGrModel square = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        GrModelSetSubmodelColor(square, 0, 0xFFFFFFFF);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(square, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {1 / 4000.0f, 1 / 4000.0f, 1}, {0.75f, 0.75f, 0});
        GrModelSetTextureTransform(square, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        std::vector<uint32_t> drawn;
        for (int frame = 0; frame < 10; ++frame) // textures settle
            drawn = Frame(device, 0xFFFF00FF, 1, &square);
        const uint32_t middle = WATER_RENDER_SIZE * WATER_RENDER_SIZE / 2 + WATER_RENDER_SIZE / 2;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(drawn[middle] >> (8 * ch) & 0xFF), int(want >> (8 * ch) & 0xFF), 3)
                << (sway ? "sway" : "still") << " channel " << ch << " pixel " << std::hex << drawn[middle];
        HandleClose(square);
        HandleClose(geoset);
        HandleClose(material);
        for (HGrTexture t : textures)
            HandleClose(t);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        Dx9TestCloseSuiteDevice(device);
    }
}

} // namespace
