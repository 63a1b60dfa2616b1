// The warm-up frame under Direct3D 9 (Wine's, on llvmpipe under Xvfb): a model of the
// camera-relative pass (queued by the water), drawn through the post-processing chain,
// reaches the back buffer over the environment's haze colour; into a render target the
// frame runs to its end on the same device.
#include "Engine/Map/Map.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Sound/Snd.h"
#include "support/DeviceSkip.h"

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

TEST_F(Dx9MapWarmUp, SkyModelReachesTheBackBuffer) {
    HGrDevice device = Dx9TestCreateSuiteDevice(MAP_RENDER_SIZE, MAP_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        HGrMaterial material = GrMaterialCreateColor(MAP_RENDER_COLOUR);
        // The sky is drawn around a camera at the origin: a box ahead of it.
        HGrGeoset box = GrBuildBox({-40, -40, 80}, {40, 40, 120});
        HGrModel quad = GrModelCreate(1, &box, &material, nullptr, nullptr);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(quad, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        MapModuleAnswers& answers = MapModuleStandInAnswers();
        answers.waterModelCount = 1;
        answers.waterModels[0] = quad;
        // Water in sight: the frame asks for a clear to the haze colour.
        MapVisTestSetAnswer(false, true);
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        const uint8_t haze[3] = {MAP_RENDER_HAZE & 0xFF, 0, 0};
        std::memcpy(MapGetData()->environment->global.s.haze.color, haze, 3);

        MapWarmUp({0, 0, 0}, {0, 0, 100}, {0, 1, 0}, nullptr);
        std::vector<uint32_t> pixels(MAP_RENDER_SIZE * MAP_RENDER_SIZE);
        ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                           Coord2u{MAP_RENDER_SIZE, MAP_RENDER_SIZE},
                                           pixels.data()));
        GrDeviceEndFrame(device);
        uint32_t drawn = 0;
        for (uint32_t p : pixels)
            drawn += (p & 0xFFFFFF) != MAP_RENDER_HAZE;
        // Cleared to the haze colour, the box over the middle.
        EXPECT_EQ(pixels[0] & 0xFFFFFF, MAP_RENDER_HAZE);
        EXPECT_GT(drawn, 100u) << "box pixels";
        EXPECT_NE(pixels[MAP_RENDER_SIZE * MAP_RENDER_SIZE / 2 + MAP_RENDER_SIZE / 2] & 0xFFFFFF,
                  MAP_RENDER_HAZE);

        // Into a render target: the frame runs to its end and the device keeps working.
        HGrTexture target = GrTextureCreateRenderTarget({MAP_RENDER_SIZE, MAP_RENDER_SIZE}, false);
        ASSERT_TRUE(target);
        MapWarmUp({0, 0, 0}, {0, 0, 100}, {0, 1, 0}, target);
        EXPECT_TRUE(GrDeviceFlush(device));
        GrDeviceEndFrame(device);
        HandleClose(target);
        MapUnload();
        PostProcShutdown();
        answers.waterModelCount = 0;
        HandleClose(quad);
        HandleClose(box);
        HandleClose(material);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    Dx9TestCloseSuiteDevice(device);
}

} // namespace
