// Ground overlays under Direct3D 9 (Wine's, on llvmpipe under Xvfb): a circle overlay over
// a settled terrain, seen from above, draws its textured patch over the clear in the middle
// of the view and nothing near the corners, while its alpha pulse runs; hidden, it leaves
// the clear alone.
#include "Engine/Map/Overlay/MapOverlay.h"

#include "../../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "support/DeviceSkip.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t OVERLAY_RENDER_SIZE = 64;
constexpr uint32_t OVERLAY_CLEAR = 0xFFFF00FF;

class Dx9Overlay : public GrTest {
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

TEST_F(Dx9Overlay, ThePatchReachesTheBackBuffer) {
    HGrDevice device = Dx9TestCreateSuiteDevice(OVERLAY_RENDER_SIZE, OVERLAY_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    // Gentle hills over one chunk, settled around its middle.
    MapVisWindowFillVisible();
    TrnTerrain* terrain = TrnCreate({0, 0, 3072, 3072}, 0);
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x)
            terrain->mapMgr.heights.At(x, y) = -60.0f * std::sin(float(x) * 0.4f) * std::cos(float(y) * 0.3f);
    const Coord3f middle = {1536, 1536, -500};
    for (uint32_t frame = 0; frame < 2000 && (frame == 0 || terrain->taskQueue.Count()); ++frame)
        TrnUpdateCamera(terrain, middle, middle, true);
    MapStandInCreate({0, 0, 3072, 3072});
    MapData* map = MapGetData();
    map->terrain = terrain;

    // A green texture on a circle of radius 300 under the view's centre.
    std::vector<uint32_t> texels(16 * 16, 0xFF00FF00);
    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(texels.data())};
    HHandle texture = GrTextureCreate(levels, GR_FORMAT_ARGB_8888, {16, 16}, 1, 0);
    const uint32_t flags = MAP_OVERLAY_LAYER_ALPHA_PULSE;
    MapOverlay* overlay = MapOverlayListCreateCircle(&map->overlays, 300, 1, &texture, &flags);
    HHandle handle = HandleCreate(overlay, "HMapOverlay", HandleKey("ovrl"));
    MapOverlaySetPosition(overlay, {1536, 1536, 0}, {0, 1});

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 40000, 1, GR_PERSPECTIVE_VERTICAL);
    // 1500 above the patch looking down: it covers about a fifth of the view's width.
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {1536, 1536, -1500}, {1536, 1536, 0}, {0, 1, 0});
    for (int frame = 0; frame < 10; ++frame) { // the texture settles
        GrDeviceFlush(device);
        GrDeviceEndFrame(device);
    }
    auto frame = [&](float elapsed, uint32_t* drawn) {
        GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &OVERLAY_CLEAR);
        TArray<HGrModel> models;
        MapOverlayRenderAll(&map->overlays, elapsed, &models);
        *drawn = models.Count();
        if (models.Count()) {
            GrModelSetFrustumList(models.Count(), models.Ptr());
            GrDeviceRenderModels(device, models.Count(), models.Ptr(), 0);
        }
        EXPECT_TRUE(GrDeviceFlush(device));
        std::vector<uint32_t> pixels(OVERLAY_RENDER_SIZE * OVERLAY_RENDER_SIZE);
        EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                           Coord2u{OVERLAY_RENDER_SIZE, OVERLAY_RENDER_SIZE},
                                           pixels.data()));
        GrDeviceEndFrame(device);
        return pixels;
    };
    const uint32_t centre = OVERLAY_RENDER_SIZE * OVERLAY_RENDER_SIZE / 2 + OVERLAY_RENDER_SIZE / 2;
    uint32_t drawn = 0;
    for (float elapsed : {0.0f, 0.5f, 0.5f}) { // the pulse at half, then full strength
        SCOPED_TRACE(elapsed);
        const std::vector<uint32_t> pixels = frame(elapsed, &drawn);
        ASSERT_EQ(drawn, 1u);
        EXPECT_NE(pixels[centre] & 0xFFFFFF, OVERLAY_CLEAR & 0xFFFFFF);
        EXPECT_GT(pixels[centre] >> 8 & 0xFF, 0x40u); // green from the texture
        EXPECT_EQ(pixels[0] & 0xFFFFFF, OVERLAY_CLEAR & 0xFFFFFF);
        EXPECT_EQ(pixels.back() & 0xFFFFFF, OVERLAY_CLEAR & 0xFFFFFF);
    }
    MapOverlayHide(handle);
    const std::vector<uint32_t> hidden = frame(0.5f, &drawn);
    EXPECT_EQ(drawn, 0u);
    EXPECT_EQ(hidden[centre] & 0xFFFFFF, OVERLAY_CLEAR & 0xFFFFFF);

    HandleClose(handle);
    HandleClose(texture);
    map->terrain = nullptr;
    MapStandInDestroy();
    TrnDestroy(terrain);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    Dx9TestCloseSuiteDevice(device);
}

} // namespace
