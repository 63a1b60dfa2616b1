// A streak drawn on a real Direct3D 9 device (Wine's under Xvfb): its dynaset's 24-byte
// vertices and its material reach the screen as the ribbon the blade swept.
#include "Kv/AgentView/AvStreak.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Kv/AgentView/support/AvModelStandIn.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t STREAK_SIDE = 64;
constexpr uint32_t STREAK_CLEAR = 0xFF0000FF;

void StreakDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class AvStreakDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(STREAK_SIDE, STREAK_SIDE, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        StreakDrain();
    }
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        GrDeviceSetCurrent(s_device);
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        ImgStartup();
        GrTextureResetModificationCount();
        AvStandInInstall();
    }
    void TearDown() override {
        if (!s_device)
            return;
        AvStreakShutdown();
        AvStandInRemove();
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
        StreakDrain();
    }

    static HGrDevice s_device;
    PropContext* m_context = nullptr;
};
HGrDevice AvStreakDeviceTest::s_device = nullptr;

TEST_F(AvStreakDeviceTest, TheSweptRibbonCoversHalfTheView) {
    // A blade across the view (x from -60 to 60, 40 units ahead; the view is 27 units
    // across there) swept from y = -60 to y = 0: the ribbon covers one half of the view.
    // The bounds hold the new points only, so those must be in view.
    HModel model = AvStandInCreate();
    AvStandInGet(model)->linkPoints[STREAK_POINT_KEY] = {{-60, -60, 40}, {60, -60, 40}};
    ASSERT_EQ(AvStreakCreate(3, model, 1, STREAK_FLAG_NO_HANDLE, false), nullptr);
    AvStandInGet(model)->linkPoints[STREAK_POINT_KEY] = {{-60, 0, 40}, {60, 0, 40}};

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    TArray<HGrModel> list;
    ASSERT_TRUE(AvStreakRenderAll(1.0f / 128, &list)); // one segment, edge to edge
    ASSERT_EQ(list.Count(), 1u);
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &STREAK_CLEAR);
    GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
    std::vector<uint32_t> pixels(STREAK_SIDE * STREAK_SIDE, 0);
    ASSERT_TRUE(GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {STREAK_SIDE, STREAK_SIDE},
                                       pixels.data()));
    GrDeviceEndFrame(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);

    // Rows wholly covered or wholly clear, as many of each (the middle one may be either).
    uint32_t covered = 0, clear = 0;
    for (uint32_t y = 0; y < STREAK_SIDE; ++y) {
        uint32_t changed = 0;
        for (uint32_t x = 0; x < STREAK_SIDE; ++x)
            changed += (pixels[y * STREAK_SIDE + x] & 0xFFFFFF) != (STREAK_CLEAR & 0xFFFFFF);
        covered += changed == STREAK_SIDE;
        clear += changed == 0;
    }
    EXPECT_GE(covered, STREAK_SIDE / 2 - 1) << std::hex << pixels[STREAK_SIDE * 16 + 32];
    EXPECT_GE(clear, STREAK_SIDE / 2 - 1) << std::hex << pixels[STREAK_SIDE * 48 + 32];
    EXPECT_LE(STREAK_SIDE - covered - clear, 1u);

    AvStreakShutdown();
    AvModel().close(model);
}

} // namespace
