/*
 * Builds a terrain of wavy ground, lets the camera update work until its task queue is empty, and
 * draws the resulting chunk models on a Direct3D 9 device. The device caps are set before the
 * terrain is created, and the visibility window is filled before the models are collected. One
 * list of models then serves two passes, which differ only in where the camera looks. Each pass
 * counts the pixels that differ from the clear colour, and the counts decide the result.
 */
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "../../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Terrain/TrnTexShader.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t TRN_RENDER_SIZE = 64;
constexpr uint32_t TRN_RENDER_CLEAR = 0xFF102030;

class Dx9TerrainRender : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
    }
    void TearDown() override {
        TimeUseSystemClock();
        GrTest::TearDown();
    }
};

// The chunks the update builds and installs, drawn by the real back end from above:
// the ground fills the view and nothing of the clear colour shows through between
// chunks; looking away from it leaves the picture clear.
TEST_F(Dx9TerrainRender, InstalledChunksFillTheView) {
    HGrDevice device = Dx9TestCreateSuiteDevice(TRN_RENDER_SIZE, TRN_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    // The textured chunks on the shader-program path: this display's own caps choose the
    // lit material files, which draw nothing on it.
    const uint32_t mode = GrDeviceGetMode(device);
    // Restored after the terrain is destroyed, so the changed caps last for the whole life of the
    // terrain.
    const uint32_t realCaps = GrDeviceGetMetric(device, GR_METRIC_CAPS);
    GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, TRN_CAPS_PROGRAMS | TRN_CAPS_PIXEL_PROGRAM | TRN_CAPS_PROGRAM_BLEND);
    {
        TrnTerrain* terrain = TrnCreate({0, 0, 5 * 3072, 5 * 3072}, 0);
        // Five chunks of 32 cells make 160 cells a side, hence 161 corners with both ends
        // included. Heights stay within 700 of zero.
        for (uint32_t y = 0; y <= 160; ++y)
            for (uint32_t x = 0; x <= 160; ++x)
                terrain->mapMgr.heights.At(x, y) = -700.0f * std::sin(float(x) * 0.09f) * std::cos(float(y) * 0.07f);
        // Above the middle of the terrain. At the lowest ground, 9700 below the eye, the view
        // reaches about 5300 to each side, less than the 7680 to the terrain's edge, so ground can
        // fill the picture.
        const Coord3f eye = {2.5f * 3072, 2.5f * 3072, -9000};
        uint32_t frames = 0;
        // Updates at least once, as the queue may be empty before the first call, and at most 500
        // times. The assertion after the loop tells a finished queue from one that ran out of
        // tries.
        do
            TrnUpdateCamera(terrain, eye, eye, true);
        while (terrain->taskQueue.Count() && ++frames < 500);
        ASSERT_EQ(terrain->taskQueue.Count(), 0u);
        MapVisWindowFillVisible();
        TArray<HGrModel> models;
        TrnCollectModels(terrain, 0, &models);
        // One model for each of the 5 x 5 chunks.
        ASSERT_EQ(models.Count(), 25u);

        uint32_t covered[2] = {};
        for (uint32_t pass = 0; pass < 2; ++pass) {
            GrTransformPush(GR_TRANSFORM_PROJECTION);
            GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 100000, 1, GR_PERSPECTIVE_VERTICAL);
            GrTransformPush(GR_TRANSFORM_VIEW);
            GrTransformSetIdentity(GR_TRANSFORM_VIEW);
            // Down at the ground (z grows downwards), then straight up.
            Coord3f target = {eye.x, eye.y, pass ? -20000.0f : 0.0f};
            // The eye is at z -9000, so a target at 0 lies below it and one at -20000 above. The
            // up vector is at right angles to both directions.
            GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 1, 0});
            GrModelSetFrustumList(models.Count(), models.Ptr());
            GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &TRN_RENDER_CLEAR);
            GrDeviceRenderModels(device, models.Count(), models.Ptr(), 0);
            std::vector<uint32_t> pixels(TRN_RENDER_SIZE * TRN_RENDER_SIZE);
            ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                               Coord2u{TRN_RENDER_SIZE, TRN_RENDER_SIZE}, pixels.data()));
            GrDeviceEndFrame(device);
            GrTransformPop(GR_TRANSFORM_VIEW, 1);
            GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
            // Alpha is left out of the comparison. Each differing pixel adds 1, so full cover is
            // 64 x 64 = 4096.
            for (uint32_t p : pixels)
                covered[pass] += (p & 0xFFFFFF) != (TRN_RENDER_CLEAR & 0xFFFFFF);
        }
        EXPECT_EQ(covered[0], TRN_RENDER_SIZE * TRN_RENDER_SIZE);
        EXPECT_EQ(covered[1], 0u);
        TrnDestroy(terrain);
    }
    GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, realCaps);
    Dx9TestCloseSuiteDevice(device);
}

} // namespace
