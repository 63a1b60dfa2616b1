// A recharge clock run half way, drawn on a real Direct3D 9 device (Wine's under Xvfb)
// over a white square and read back: the left half still shaded, the right half clear.
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Game/Controls/GmCtlSkImageEffect.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t GM_CLOCK_DEVICE_SIDE = 128;
// Shared between the background's handler, which refills it at the end of a render, and Rgb, which
// reads it. It outlives a single test.
std::vector<uint32_t> s_gmClockDevicePixels;

// Handler of the root frame. It answers the class query with a base proc and copies the back
// buffer when a render ends; other messages go to FrameDefProc.
int GmClockDeviceBackground(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
        return 0;
    case FRAME_MSG_RENDER_END:
        // Sizing comes first, because the read back writes through a bare pointer and needs room
        // for 128 * 128 pixels.
        s_gmClockDevicePixels.assign(GM_CLOCK_DEVICE_SIDE * GM_CLOCK_DEVICE_SIDE, 0);
        GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888,
                               {GM_CLOCK_DEVICE_SIDE, GM_CLOCK_DEVICE_SIDE},
                               s_gmClockDevicePixels.data());
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

// The square the clock shades.
int GmClockDeviceWhite(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Colour is added only when bit 0 of the painted layers is set.
        if (done->layers & 1)
            UiCtlContentAddColor(hdr->frameId, done->frame, 0xFFFFFFFF, 0, 0);
    }
    return FrameDefProc(hdr, param, result);
}

// Empties the calling thread's message queue, for all its windows, without waiting.
void GmClockDeviceDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// One device serves the whole suite, while the frame system is started and shut down around each
// test. Turn drives a render, which fills the pixel buffer that Rgb then samples.
class GmClockDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(GM_CLOCK_DEVICE_SIDE, GM_CLOCK_DEVICE_SIDE, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        GmClockDeviceDrain();
    }
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        GrDeviceSetCurrent(s_device);
        FrameInitialize();
        FrameRenderReset();
        EventWindowSize size{GM_CLOCK_DEVICE_SIDE, GM_CLOCK_DEVICE_SIDE};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        // The viewport size has to be delivered before the screen size is read below.
        FrameOnViewport(&info, &size);
        // Frame units per back buffer pixel, so that tests can place frames by pixel: 32 * m_unit
        // is 32 pixels.
        m_unit = FrameGetScreenSize().x / GM_CLOCK_DEVICE_SIDE;
        m_background = FrameCreate(0, 0, 0, GmClockDeviceBackground, nullptr, nullptr);
        FrameSetRect(m_background, {0, 0}, FrameGetScreenSize());
        FrameSubscribe(m_background, FRAME_MSG_RENDER_END);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp has skipped, and then no frames were set up.
        if (!s_device)
            return;
        FrameShutdown();
        FrameIdReleasePending();
        GmClockDeviceDrain();
    }
    // One 16 ms step: update first, then draw, so the picture shows the advanced state.
    void Turn() {
        uint32_t ms = 16;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        GmClockDeviceDrain();
    }
    // Here y counts up from the bottom, while the buffer's rows start at the top: Rgb(40, 64)
    // reads row 63, index 63 * 128 + 40 = 8104. Alpha is masked off.
    static uint32_t Rgb(uint32_t x, uint32_t y) {
        return s_gmClockDevicePixels.at((GM_CLOCK_DEVICE_SIDE - 1 - y) * GM_CLOCK_DEVICE_SIDE + x) &
               0xFFFFFF;
    }

    static HGrDevice s_device;
    FrameId m_background = 0;
    float m_unit = 1;
    EventDrawResult m_drawResult{};
};

HGrDevice GmClockDeviceTest::s_device;

TEST_F(GmClockDeviceTest, AHalfRunClockShadesTheLeftHalf) {
    // Inside the background, so that it is drawn after it: the order of overlapping
    // siblings' layers is the renderer's state order, which ids recycled by earlier
    // tests change.
    FrameId square = FrameCreate(m_background, 0, 0, GmClockDeviceWhite, nullptr, nullptr);
    // Position, then size: the square spans pixels 32 to 96 on both axes, with its centre at 64.
    FrameSetRect(square, {32 * m_unit, 32 * m_unit}, {64 * m_unit, 64 * m_unit});
    FrameId clock = FrameCreate(square, 0, 12, GmCtlSkEffectRechargeProc, nullptr, nullptr);
    FrameSetRect(clock, {0, 0}, {64 * m_unit, 64 * m_unit});
    // A long total, so that the turns below barely move it.
    const GmCtlSkEffectSeconds half = {500, 1000};
    FrameSendMessage(clock, GM_CTL_SK_EFFECT_RECHARGE_MSG_SET, &half, nullptr);
    for (int i = 0; i < 5; ++i)
        Turn();
    // Without a finished render the buffer could be empty, and at() in Rgb would throw.
    ASSERT_FALSE(s_gmClockDevicePixels.empty());
    // Black at alpha 160 over white: 255 * 95 / 255 in each channel.
    const uint32_t shaded = Rgb(40, 64);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(double((shaded >> shift) & 0xFF), 95.0, 3.0)
            << "shaded, channel at bit " << shift;
    // Points near the edges and two pixels left of the centre line must match the first sample
    // exactly, so the shade is even.
    for (const auto& [x, y] : {std::pair{36u, 40u}, std::pair{36u, 90u}, std::pair{62u, 92u}})
        EXPECT_EQ(Rgb(x, y), shaded) << "left half " << x << ", " << y;
    for (const auto& [x, y] : {std::pair{88u, 64u}, std::pair{66u, 40u}, std::pair{66u, 92u}})
        EXPECT_EQ(Rgb(x, y), 0xFFFFFFu) << "right half " << x << ", " << y;
    EXPECT_EQ(Rgb(10, 64), 0u) << "outside the square";
}

} // namespace
