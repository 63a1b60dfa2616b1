// The warm-up frame under Direct3D 9 (Wine's, on llvmpipe under Xvfb): the map's water,
// queued in the camera-relative pass and seen from above, drawn through the
// post-processing chain, reaches the back buffer over the environment's haze colour;
// into a render target the frame runs to its end on the same device.
#include "Engine/Map/Map.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Sound/Snd.h"
#include "support/DeviceSkip.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t MAP_RENDER_SIZE = 64;
constexpr uint32_t MAP_RENDER_COLOUR = 0xFFE02010;
constexpr uint32_t MAP_RENDER_HAZE = 0x000080;

class Dx9MapWarmUp : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        MapModuleStandInReset();
    }
    void TearDown() override {
        MapUnload();
        MapModuleStandInReset();
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
};

TEST_F(Dx9MapWarmUp, WaterReachesTheBackBuffer) {
    HGrDevice device = Dx9TestCreateSuiteDevice(MAP_RENDER_SIZE, MAP_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        // Bump mapping without shaders (technique 2 at most): this back end does not run
        // material programs, so a program material it validates draws nothing.
        const uint32_t mode = GrDeviceGetMode(device), realCaps = GrDeviceGetMetric(device, GR_METRIC_CAPS);
        GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, WATER_CAP_BUMP);
        // Water in sight: the frame asks for a clear to the haze colour.
        MapVisTestSetAnswer(false, true);
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        EnvSettings& s = MapGetData()->environment->global.s;
        const uint8_t haze[3] = {MAP_RENDER_HAZE & 0xFF, 0, 0};
        std::memcpy(s.haze.color, haze, 3);
        // The water 500 below the camera (z grows downward), looked at from above.
        s.water.level = -500;
        const uint32_t middle = MAP_RENDER_SIZE * MAP_RENDER_SIZE / 2 + MAP_RENDER_SIZE / 2;
        auto warmUp = [&](std::vector<uint32_t>* pixels) {
            MapWarmUp({0, 0, 0}, {0, 0, 100}, {0, 1, 0}, nullptr);
            pixels->assign(MAP_RENDER_SIZE * MAP_RENDER_SIZE, 0);
            ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                               Coord2u{MAP_RENDER_SIZE, MAP_RENDER_SIZE},
                                               pixels->data()));
            GrDeviceEndFrame(device);
        };
        // Both colour alphas 0: the water is not drawn, the frame is the haze.
        std::vector<uint32_t> pixels;
        const uint8_t c1 = s.water.color1[3], c2 = s.water.color2[3];
        s.water.color1[3] = s.water.color2[3] = 0;
        warmUp(&pixels);
        EXPECT_EQ(pixels[middle] & 0xFFFFFF, MAP_RENDER_HAZE);
        EXPECT_EQ(pixels[0] & 0xFFFFFF, MAP_RENDER_HAZE);
        s.water.color1[3] = c1, s.water.color2[3] = c2;
        warmUp(&pixels);
        EXPECT_GE(MapGetData()->water->m_technique, 1u);
        uint32_t drawn = 0;
        for (uint32_t p : pixels)
            drawn += (p & 0xFFFFFF) != MAP_RENDER_HAZE;
        EXPECT_GT(drawn, MAP_RENDER_SIZE * MAP_RENDER_SIZE / 2) << "water pixels";
        EXPECT_NE(pixels[middle] & 0xFFFFFF, MAP_RENDER_HAZE);

        // Into a render target: the frame runs to its end and the device keeps working.
        HGrTexture target = GrTextureCreateRenderTarget({MAP_RENDER_SIZE, MAP_RENDER_SIZE}, false);
        ASSERT_TRUE(target);
        MapWarmUp({0, 0, 0}, {0, 0, 100}, {0, 1, 0}, target);
        EXPECT_TRUE(GrDeviceFlush(device));
        GrDeviceEndFrame(device);
        HandleClose(target);
        MapUnload();
        PostProcShutdown();
        GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, realCaps);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    Dx9TestCloseSuiteDevice(device);
}

} // namespace
