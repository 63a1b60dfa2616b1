// The terrain's chunk materials under Direct3D 9 (Wine's, on llvmpipe under Xvfb), once
// per display mode and material path: a chunk-sized quad seen from above shows the
// solid white tile (or white colour texture) where the light texture is clear and
// the black shadow colour where its darkness is full, whichever path the device took
// (the normal form: that it draws). The material files are not drawn here: their one
// shader technique draws nothing on this back end.
#include "Engine/Map/Terrain/TrnTexShader.h"

#include "../../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SIZE = 64;
// Magenta has no green, so a pixel left at the clear colour also fails the brightness check on the
// green channel.
constexpr uint32_t CLEAR = 0xFFFF00FF;

// DXT5 light levels: alpha (the darkness) a everywhere, shadow colour black.
uint8_t** LightLevels(uint32_t side, uint8_t a) {
    uint8_t** bits = GrImageAllocate(GR_FORMAT_DXT5, {side, side}, 0, nullptr);
    // Both alpha endpoints are a and all indices are 0, so each texel decodes to alpha a; the zero
    // colour half decodes to black.
    uint8_t block[16] = {a, a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t l = 0; bits[l]; ++l) {
        // Blocks along one side of the level. A level smaller than 4 texels still takes one whole
        // block: side 256 gives 64 blocks at level 0 and 1 block from level 6 on.
        uint32_t s = (side >> l) < 4 ? 1 : (side >> l) / 4;
        for (uint32_t i = 0; i < s * s; ++i)
            std::memcpy(bits[l] + 16 * i, block, 16);
    }
    return bits;
}

uint8_t** WhiteColour(uint32_t side) {
    uint8_t** bits = GrImageAllocate(GR_FORMAT_DXT1, {side, side}, 0, nullptr);
    // The first endpoint is 0xFFFF, white in 5:6:5, and the zero indices select it for each texel.
    const uint8_t block[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    for (uint32_t l = 0; bits[l]; ++l) {
        uint32_t s = (side >> l) < 4 ? 1 : (side >> l) / 4;
        for (uint32_t i = 0; i < s * s; ++i)
            std::memcpy(bits[l] + 8 * i, block, 8);
    }
    return bits;
}

// Runs each test on the context clock, set to a fixed start time, and goes back to the system
// clock before the base fixture is torn down.
class Dx9TerrainMaterial : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
    }
    void TearDown() override {
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    // Draws the model alone over a fresh clear and returns the pixel at (32, 32) without its
    // alpha, so callers must mask CLEAR the same way. The view and projection must already be
    // pushed. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    static uint32_t Centre(HGrDevice device, HGrModel model) {
        uint32_t clear = CLEAR;
        GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &clear);
        GrModelSetFrustumList(1, &model);
        GrDeviceRenderModels(device, 1, &model, 0);
        EXPECT_TRUE(GrDeviceFlush(device));
        std::vector<uint32_t> pixels(SIZE * SIZE);
        // The picture is read before the frame is ended.
        EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{SIZE, SIZE}, pixels.data()));
        GrDeviceEndFrame(device);
        return pixels[SIZE * SIZE / 2 + SIZE / 2] & 0xFFFFFF;
    }
};

TEST_F(Dx9TerrainMaterial, EveryPathShowsTheTileUnderTheLight) {
    HGrDevice device = Dx9TestCreateSuiteDevice(SIZE, SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    const uint32_t mode = GrDeviceGetMode(device);
    // Kept because each case below overwrites the caps metric; the test puts it back before it
    // closes the device.
    const uint32_t realCaps = GrDeviceGetMetric(device, GR_METRIC_CAPS);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 40000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    // The eye is 500 units from the quad. With a vertical angle of 1 radian it sees about 273
    // units to each side of the centre, well inside the quad's 2000.
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, -500}, {0, 0, 0}, {0, 1, 0});
    {
        TrnTerrain* terrain = TrnCreate({0, 0, 3072, 3072}, 0);
        TrnChunk* chunk = terrain->chunkMgr.GetOrCreate({0, 0});
        chunk->rangeMinZ = 0;
        // A quad over the view; the layer sets inside tile 0's quadrant 0, set 3 over the chunk.
        const TrnTileSet& set = terrain->tex.tileSet;
        Coord2f q = TrnAtlasQuadrant(set, 0, 0);
        TrnHighVertex high[4] = {};
        TrnVertex normal[4] = {};
        // Bit 0 of i chooses the x side and bit 1 the y side, so corner 2 is (-2000, 2000). The
        // normals point along -z, towards the eye.
        for (uint32_t i = 0; i < 4; ++i) {
            float x = i & 1 ? 2000.0f : -2000.0f, y = i & 2 ? 2000.0f : -2000.0f;
            high[i].position = normal[i].position = {x, y, 0};
            high[i].normal = normal[i].normal = {0, 0, -1};
            for (uint32_t k = 0; k < 3; ++k) {
                high[i].tex[k][0] = q.x + (i & 1 ? set.quadSize.x : 0);
                high[i].tex[k][1] = q.y + (i & 2 ? set.quadSize.y : 0);
            }
            high[i].tex[3][0] = normal[i].u = i & 1 ? 1.0f : 0.0f;
            high[i].tex[3][1] = normal[i].v = i & 2 ? 1.0f : 0.0f;
        }
        // Both triangles share the edge between corners 1 and 2 and wind the same way, so culling
        // treats them alike.
        const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
        // The order matters: form indexes this array, 0 for high detail and 1 for normal detail,
        // and each vertex format must match its vertex array.
        HHandle geosets[2] = {
            GrGeosetCreate(4, TRN_FVF_HIGH_DETAIL, high, 6, indices, 0),
            GrGeosetCreate(4, TRN_FVF_NORMAL_DETAIL, normal, 6, indices, 0),
        };
        // One row per material path. The two shiny rows have the same caps and shine and differ
        // only in texture quality, 0 against 4.
        struct Case {
            const char* what;
            uint32_t caps;
            float shine;
            uint32_t quality;
        } cases[] = {
            {"layers", TRN_CAPS_PROGRAMS, 0, 0},
            {"programs", TRN_CAPS_PROGRAMS | TRN_CAPS_PIXEL_PROGRAM | TRN_CAPS_PROGRAM_BLEND, 0, 0},
            {"reduced shiny", 0x200 | 0x8000 | 0x400000 | 0x800000, 1, 0},
            {"shiny", 0x200 | 0x8000 | 0x400000 | 0x800000, 1, 4},
        };
        for (const Case& c : cases) {
            // The caps are replaced before this case's materials are made, so that the choice of
            // path is made under them.
            GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, c.caps);
            TrnTex& tex = terrain->tex;
            // Set again for every case, so that whatever an earlier case left in these flags does
            // not decide which path this one tries.
            tex.tryHighProgram = tex.tryHighPasses = tex.tryNormalProgram = 1;
            TrnSetShine(terrain, nullptr, c.shine, 1, 1, 100);
            TrnSetTextureQuality(terrain, c.quality);
            for (uint32_t form = 0; form < 2; ++form) {
                uint32_t seen[2] = {};
                for (uint32_t dark = 0; dark < 2; ++dark) {
                    // The textures shrink with the level: the high form gets a light texture of
                    // side 256, the normal form one of 256 >> 3 = 32 and a colour texture of 1024
                    // >> 3 = 128.
                    const uint32_t level = form ? 3 : 0;
                    chunk->buildTexLevel = int32_t(level);
                    tex.lightMap = LightLevels(256 >> level, dark ? 255 : 0);
                    if (form)
                        tex.loResBuffer = WhiteColour(1024 >> level);
                    ITerrain::TextureTask task = {};
                    int32_t allowance = 5000;
                    // The finish step has to come before the model, which is built from the
                    // chunk's pendingMaterial. A failure ends the test here, since there would be
                    // no material to draw.
                    ASSERT_TRUE(form ? TrnTex::FinishNormal(terrain, &task, &allowance)
                                     : TrnTex::FinishHighDetail(terrain, &task, &allowance));
                    HGrModel model = GrModelCreate(1, &geosets[form], &chunk->pendingMaterial, nullptr, nullptr);
                    GrTransformPush(GR_TRANSFORM_WORLD);
                    // The identity has to be on top of the world stack when the model's world
                    // transform is set; the pop then leaves the stack as it was.
                    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
                    GrModelSetWorldTransform(model, 0);
                    GrTransformPop(GR_TRANSFORM_WORLD, 1);
                    for (int frame = 0; frame < 10; ++frame) { // textures settle
                        GrDeviceFlush(device);
                        GrDeviceEndFrame(device);
                    }
                    seen[dark] = Centre(device, model);
                    HandleClose(model);
                }
                const std::string what = std::string(c.what) + (form ? " normal" : " high");
                // Holds for the dark picture too: even under full darkness the quad must cover the
                // clear colour.
                EXPECT_NE(seen[0], CLEAR & 0xFFFFFF) << what;
                EXPECT_NE(seen[1], CLEAR & 0xFFFFFF) << what;
                if (form)
                    continue; // the normal form's DXT1 colour texture shows black on this back end
                // Green: the shine texture stands in blue and the reflection adds to
                // every channel, so darkness shows as a drop rather than as black.
                const uint32_t bright = seen[0] >> 8 & 0xFF, darkened = seen[1] >> 8 & 0xFF;
                EXPECT_GE(bright, 0xC0u) << what << " " << std::hex << seen[0];
                // The drop must be at least 0x80. A bright value of 0xFF allows at most 0x7F here,
                // and the lowest accepted one, 0xC0, at most 0x40. Adding on the left avoids an
                // unsigned subtraction that could wrap.
                EXPECT_LE(darkened + 0x80, bright) << what << " " << std::hex << seen[1];
            }
        }
        // The geosets are shared by the models of all cases, so they are closed only after the
        // last one.
        for (HHandle g : geosets)
            HandleClose(g);
        TrnDestroy(terrain);
    }
    GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, realCaps);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    Dx9TestCloseSuiteDevice(device);
}

} // namespace
