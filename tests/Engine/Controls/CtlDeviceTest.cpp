// An element request with no skin above the control, drawn on a real Direct3D 9 device
// (Wine's under Xvfb) and read back at the end of the render pass.
#if defined(_WIN32)

#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// One eighth of the screen, the unit the tests lay out in, is 16 pixels at this size.
constexpr uint32_t CTL_DEVICE_SIDE = 128;
// Filled by the background procedure at the end of a render pass and emptied by SetUp, so its size
// tells a test whether a pass was read back at all.
std::vector<uint32_t> s_ctlDevicePixels;

// Asks for an element in layer 3 (white) over its client; kind 0 stays with CtlDefProc.
int CtlDeviceTestControl(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & (1u << 3))
            FrameSendPaint(hdr->frameId, 1, 0, done->client, 3, nullptr);
    }
    return FrameDefProc(hdr, param, result);
}

// The whole screen in layer 0 (black), reading the pixels back.
int CtlDeviceTestBackground(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & 1u) {
            FramePaintMsg paint{1, 0, done->frame, 0, nullptr};
            FrameMsgSendToClasses(FrameFromId(hdr->frameId), FRAME_MSG_PAINT, &paint, nullptr);
        }
    }
    // The tests subscribe the frame to this message to have the read-back happen. The vector gets
    // its full 128 by 128 size before its storage is handed over as the target.
    if (hdr->msgId == FRAME_MSG_RENDER_END) {
        s_ctlDevicePixels.assign(CTL_DEVICE_SIDE * CTL_DEVICE_SIDE, 0);
        GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {CTL_DEVICE_SIDE, CTL_DEVICE_SIDE},
                               s_ctlDevicePixels.data());
    }
    return FrameDefProc(hdr, param, result);
}

// Empties the thread's window message queue without waiting, so that messages of the device's
// window do not pile up between turns or pass into the next suite.
void CtlDeviceTestDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

} // namespace

class CtlDeviceTest : public ::testing::Test {
protected:
    // One device serves the whole suite. A null one is no failure here: SetUp then skips each
    // test.
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(CTL_DEVICE_SIDE, CTL_DEVICE_SIDE, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        CtlDeviceTestDrain();
    }
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        // The order matters: the device is made current first, the frame system starts next, and
        // the viewport event goes to it after that. Only then is the screen size read for m_unit,
        // an eighth of the width in UI units.
        GrDeviceSetCurrent(s_device);
        s_ctlDevicePixels.clear();
        FrameInitialize();
        FrameRenderReset();
        EventWindowSize size{CTL_DEVICE_SIDE, CTL_DEVICE_SIDE};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        FrameOnViewport(&info, &size);
        m_unit = FrameGetScreenSize().x / 8;
    }
    void TearDown() override {
        // GoogleTest runs TearDown after a skipped SetUp too, and in that case the frame system
        // was not started.
        if (!s_device)
            return;
        FrameShutdown();
        FrameIdReleasePending();
        CtlDeviceTestDrain();
    }
    FrameId Make(FrameProc proc, float x, float y, float w, float h, FrameId parent = 0) {
        FrameId id = FrameCreate(parent, 0, 0, proc, nullptr, nullptr);
        FrameSetRect(id, {x * m_unit, y * m_unit}, {w * m_unit, h * m_unit});
        return id;
    }
    // One update and one render with the same time step. The update runs first, so that frames
    // made or changed just before are ready when the render pass draws them and reads the screen
    // back.
    void Turn(uint32_t ms) {
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        CtlDeviceTestDrain();
    }
    // The colour (no alpha) at the screen eighths given.
    static uint32_t Rgb(float x, float y) {
        // The point 4, 4 becomes pixel 64, 64, which is index 64 * 128 + 64 = 8256. Before a
        // read-back the vector is empty and at() throws.
        uint32_t px = uint32_t(x * CTL_DEVICE_SIDE / 8), py = uint32_t(y * CTL_DEVICE_SIDE / 8);
        return s_ctlDevicePixels.at(py * CTL_DEVICE_SIDE + px) & 0xFFFFFF;
    }

    static HGrDevice s_device;
    float m_unit = 1;
    EventDrawResult m_drawResult{};
};

HGrDevice CtlDeviceTest::s_device;

TEST_F(CtlDeviceTest, AnUnskinnedElementIsASolidQuadOfItsLayerColour) {
    FrameId background = Make(CtlDeviceTestBackground, 0, 0, 8, 8);
    FrameSubscribe(background, FRAME_MSG_RENDER_END);
    // A child draws after its parent; siblings of one layer share a batch, whose opaque
    // quads the renderer orders by state ids, not by frame.
    Make(CtlDeviceTestControl, 3, 3, 2, 2, background);
    Turn(300);
    ASSERT_EQ(s_ctlDevicePixels.size(), size_t(CTL_DEVICE_SIDE * CTL_DEVICE_SIDE));
    // The control covers eighths 3 to 5, pixels 48 to 79. The samples are its middle, a point to
    // its left, and 5.5, which is pixel 88, just past its right edge.
    EXPECT_EQ(Rgb(4, 4), 0xFFFFFFu);
    EXPECT_EQ(Rgb(1, 4), 0u);
    EXPECT_EQ(Rgb(5.5f, 4), 0u);
}

TEST_F(CtlDeviceTest, AnUnskinnedButtonIsItsPlainLook) {
    FrameId background = Make(CtlDeviceTestBackground, 0, 0, 8, 8);
    FrameSubscribe(background, FRAME_MSG_RENDER_END);
    FrameId button = FrameCreate(background, CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_PUSHLIKE, 0,
                                 CtlBtnProc, nullptr, nullptr);
    FrameSetRect(button, {3 * m_unit, 3 * m_unit}, {2 * m_unit, 2 * m_unit});
    Turn(300);
    ASSERT_EQ(s_ctlDevicePixels.size(), size_t(CTL_DEVICE_SIDE * CTL_DEVICE_SIDE));
    // Colour textures keep 5 or 6 bits a channel.
    auto similar = [](uint32_t seen, uint32_t wanted) {
        for (uint32_t shift : {0u, 8u, 16u}) {
            if (std::abs(int(seen >> shift & 0xFF) - int(wanted >> shift & 0xFF)) > 4)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(similar(Rgb(4, 4), 0x404040u)) << std::hex << Rgb(4, 4);
    EXPECT_EQ(Rgb(1, 4), 0u);
    // The message changes the colour the button shows, but the stored pixels keep the old one
    // until the second turn draws and reads back anew.
    CtlSetMsg72(button, 1);
    Turn(300);
    EXPECT_TRUE(similar(Rgb(4, 4), 0x8080FFu)) << std::hex << Rgb(4, 4);
}

TEST_F(CtlDeviceTest, AnUnskinnedEditBoxShowsItsBackgroundAndSelection) {
    const char16_t* none = nullptr;
    // The font and the style have to be registered before the box measures or draws text; the end
    // of the test resets both.
    FrameFontRegister(0, 0, 0, 0, {9, 20}, 0, &none, nullptr);
    FrameTextStyleRegister(0, 0, 0, 0xFF102030, nullptr);
    FrameId background = Make(CtlDeviceTestBackground, 0, 0, 8, 8);
    FrameSubscribe(background, FRAME_MSG_RENDER_END);
    FrameId edit = FrameCreate(background, 0, 0, CtlEditProc, nullptr, nullptr);
    FrameSetRect(edit, {1 * m_unit, 3 * m_unit}, {6 * m_unit, 2 * m_unit});
    CtlEditSetText(edit, u"mmmm");
    CtlSetPairMsg78(edit, 4, 0);
    Turn(300);
    ASSERT_EQ(s_ctlDevicePixels.size(), size_t(CTL_DEVICE_SIDE * CTL_DEVICE_SIDE));
    // The width is measured, not assumed, so that the sample points follow the font: one in the
    // middle of the text, the other two pixels past its end.
    float width = FrameMeasureText(edit, u"mmmm", FRAME_TEXT_ALL, {0, 0, 1e6f, 100}, FRAME_TEXT_SINGLE_LINE, -1, 0, 0,
                                   nullptr)
                      .x;
    float pixel = FrameGetScreenSize().x / CTL_DEVICE_SIDE;
    auto at = [&](float uiX, float uiY) {
        uint32_t px = uint32_t(uiX / pixel), py = uint32_t(uiY / pixel);
        return s_ctlDevicePixels.at(py * CTL_DEVICE_SIDE + px) & 0xFFFFFF;
    };
    auto similarTo = [](uint32_t seen, uint32_t wanted) {
        for (uint32_t shift : {0u, 8u, 16u}) {
            if (std::abs(int(seen >> shift & 0xFF) - int(wanted >> shift & 0xFF)) > 12)
                return false;
        }
        return true;
    };
    // 0x60a096dc blended over the background's 0x464646.
    uint32_t inside = at(1 * m_unit + width / 2, 3.2f * m_unit);
    uint32_t outside = at(1 * m_unit + width + 2 * pixel, 3.2f * m_unit);
    EXPECT_NE(inside, outside) << std::hex << inside << " " << outside;
    // The selection's alpha 0x60 is 96 of 255, about 0.376. Red goes from 70 towards 160 and ends
    // at 104, which is 0x68; green ends at 100 (0x64) and blue at 127 (0x7f).
    EXPECT_TRUE(similarTo(inside, 0x68647f)) << std::hex << inside;
    // Beside the text the unfocused background (the caret, two UI units wide, is below one
    // pixel of this small screen: the recording tests check it).
    EXPECT_TRUE(similarTo(outside, 0x464646)) << std::hex << outside;
    FrameTextStyleReset();
    FrameFontReset();
}

#endif
