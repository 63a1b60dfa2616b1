// A character's status bar drawn on a real Direct3D 9 device (Wine's under Xvfb): the
// filled and the empty part show in different colours over the cleared back buffer.
#include "Kv/AgentView/AvCharStatusBar.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Kv/AgentView/AvMap.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws one half-filled status bar into a 128 by 128 back buffer and compares three of its pixels.
// The suite shares one device, while each test gets its own property context, fixed clock and
// status bar setup. The test body creates and fills the bar, queues its model, draws it over a
// blue clear and reads the pixels back. The camera given to the views and the device's view
// transform must agree, so both use the same eye and target.
constexpr uint32_t BAR_SIDE = 128;

void BarDrain() {
    MSG msg;
    // The null window takes messages for all windows of this thread, and the loop ends once the
    // queue is empty instead of waiting.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class AvCharBarDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_device = Dx9TestCreateSuiteDevice(BAR_SIDE, BAR_SIDE, false); }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        BarDrain();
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
        AvCharStatusBarInitialize();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, which got no further than the device check.
        if (!s_device)
            return;
        AvCharStatusBarShutdown();
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
        BarDrain();
    }

    static HGrDevice s_device;
    PropContext* m_context = nullptr;
};
HGrDevice AvCharBarDeviceTest::s_device = nullptr;

TEST_F(AvCharBarDeviceTest, FilledAndEmptyPartsDiffer) {
    IAgentView::CChar::StatusBar bar;
    AvCharStatusBarCreate(&bar);
    bar.fill = 0.5f;
    IAgentView::CChar::FillStatusBar(&bar);
    // The camera 25 units before the bar on -x; the bar's centre at the origin.
    const Coord3f eye = {-25, 0, 0}, target = {0, 0, 0}, up = {0, 0, -1};
    AvMapSetCamera(eye, target);
    TArray<HGrModel> list;
    // With up as -z, the point passed lies 16 below the origin.
    IAgentView::CChar::RenderStatusBar(&bar, {0, 0, 16}, 0, &list);
    ASSERT_EQ(list.Count(), 1u);

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    // No matrix is passed, so this comes after both transforms are set.
    GrModelSetFrustum(bar.bar);
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    const uint32_t blue = 0xFF0000FF;
    GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &blue);
    GrDeviceRenderModels(nullptr, 1, &bar.bar, 0);
    std::vector<uint32_t> pixels(BAR_SIDE * BAR_SIDE, 0);
    ASSERT_TRUE(
        GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {BAR_SIDE, BAR_SIDE}, pixels.data()));
    GrDeviceEndFrame(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);

    // Along the middle row: a quarter in, three quarters in, and above the bar.
    const uint32_t row = BAR_SIDE / 2;
    // The row is 64, so the samples are at x 32 and x 96, on either side of the half fill's edge.
    // The mask drops alpha.
    const uint32_t left = pixels[row * BAR_SIDE + BAR_SIDE / 4] & 0xFFFFFF;
    const uint32_t right = pixels[row * BAR_SIDE + 3 * BAR_SIDE / 4] & 0xFFFFFF;
    // Row 32, column 64: at 25 units the view reaches 25 * tan(0.6), about 17.1, from its centre,
    // so this looks about 8.5 units above the bar's middle.
    const uint32_t above = pixels[(row / 2) * BAR_SIDE + BAR_SIDE / 2] & 0xFFFFFF;
    EXPECT_EQ(above, 0x0000FFu);
    EXPECT_NE(left, 0x0000FFu) << std::hex << left;
    EXPECT_NE(right, 0x0000FFu) << std::hex << right;
    // Holds whichever side is the filled one.
    EXPECT_NE(left, right) << std::hex << left;
    AvCharStatusBarClose(&bar);
}

} // namespace
