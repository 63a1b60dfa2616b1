// The cut-scene layer drawn on a real Direct3D 9 device (Wine's under Xvfb) over a white
// backdrop and read back: black bars of the computed height at the bottom and the top, a
// screen that starts black for a start with value 0, and its half-second fade at the end.
#include "Kv/Ui/UiKit/Os/Win32/UiKitDevice.h"

#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Ui/Game/Hud/GmCinematic.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrShape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const GmCinematicCalls s_gmCineDeviceCalls = {[] { return false; }, [] { return false; }, [] {}};

} // namespace

class GmCinematicDeviceTest : public UiKitDeviceTest {
protected:
    void SetUp() override {
        UiKitDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        GmCinematicTestSetCalls(&s_gmCineDeviceCalls, nullptr);
        m_backdrop = FrameCreate(m_parent, 0, 50, CtlImgProc, nullptr, nullptr);
        HGrMaterial white = GrMaterialCreateColor(0xFFFFFFFF);
        CtlImgSetImage(m_backdrop, white, {1, 1}, {1, 1}, {0, 0});
        HandleClose(white);
        FrameSetRect(m_backdrop, {0, 0}, {UI_KIT_DEVICE_CX, UI_KIT_DEVICE_CY});
        m_frame = FrameCreate(m_parent, 0, 1, GmCinematicEffectsFrameProc, nullptr, nullptr);
        FrameSetRect(m_frame, {0, 0}, {UI_KIT_DEVICE_CX, UI_KIT_DEVICE_CY});
        FrameSetLayer(m_frame, 1);
        m_ready = true;
    }
    void TearDown() override {
        if (m_ready) {
            FrameDestroy(m_frame);
            FrameDestroy(m_backdrop);
            GmCinematicTestSetCalls(nullptr, nullptr);
        }
        UiKitDeviceTest::TearDown();
    }
    static void Begin(uint32_t value) {
        FrameBroadcast(UI_MSG_CINEMATIC_BEGIN, reinterpret_cast<const void*>(uintptr_t(value)),
                       nullptr);
    }
    FrameId m_backdrop = 0, m_frame = 0;
    bool m_ready = false;
};

TEST_F(GmCinematicDeviceTest, BarsAndTheBlackStartAndItsFade) {
    ASSERT_EQ(RenderUntil(512, 384, 0xFFFFFF), 0xFFFFFFu) << "the white backdrop";
    EXPECT_EQ(Rgb(512, 2), 0xFFFFFFu);

    // Value 1: bars only. 1024 x 768: each bar 0.5 (768 - 1024 / 1.85) = 107.2 pixels.
    Begin(1);
    Render();
    const float b = GmCinematicBarHeight(UI_KIT_DEVICE_CX, UI_KIT_DEVICE_CY);
    ASSERT_NEAR(b, 107.24f, 0.01f);
    const uint32_t inside = uint32_t(std::floor(b)) - 2, outside = uint32_t(std::ceil(b)) + 2;
    EXPECT_EQ(Rgb(300, 2), 0x000000u);
    EXPECT_EQ(Rgb(300, inside), 0x000000u);
    EXPECT_EQ(Rgb(300, outside), 0xFFFFFFu);
    EXPECT_EQ(Rgb(300, UI_KIT_DEVICE_CY - 1 - inside), 0x000000u);
    EXPECT_EQ(Rgb(300, UI_KIT_DEVICE_CY - 1 - outside), 0xFFFFFFu);
    EXPECT_EQ(Rgb(300, 384), 0xFFFFFFu);
    FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    Render();
    EXPECT_EQ(Rgb(300, 2), 0xFFFFFFu) << "the bars go with the end";

    // Value 0: the whole screen black at once, then a half-second fade back at the end.
    Begin(0);
    Render();
    Render();
    EXPECT_EQ(Rgb(300, 384), 0x000000u);
    FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    uint32_t mid = 0;
    for (int turn = 0; turn < 16; ++turn) { // 16 ms each: about half the fade
        Render();
        mid = Rgb(300, 384);
    }
    EXPECT_GT(mid & 0xFF, 0x20u) << std::hex << mid;
    EXPECT_LT(mid & 0xFF, 0xE0u) << std::hex << mid;
    EXPECT_EQ(RenderUntil(300, 384, 0xFFFFFF), 0xFFFFFFu);
}
