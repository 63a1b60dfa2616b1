// A page of marked-up text drawn on a real Direct3D 9 device (Wine's under Xvfb) and read
// back, against the committed image tests/Engine/Controls/data/markup-page.ppm. Set
// KV_WRITE_MARKUP_PAGE to write the image anew from this run.
#if defined(_WIN32)

#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"
#include "CtlShotTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t TEXTML_SHOT_W = 256;
constexpr uint32_t TEXTML_SHOT_H = 128;
std::vector<uint32_t> s_textMlShotPixels;

// The whole screen in layer 0 (black), reading the pixels back.
int CtlDeviceTextMlBackground(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & 1u) {
            FramePaintMsg paint{1, 0, done->frame, 0, nullptr};
            FrameMsgSendToClasses(FrameFromId(hdr->frameId), FRAME_MSG_PAINT, &paint, nullptr);
        }
    }
    // Each pass overwrites the stored pixels, so the test sees those of its last turn.
    if (hdr->msgId == FRAME_MSG_RENDER_END) {
        s_textMlShotPixels.assign(TEXTML_SHOT_W * TEXTML_SHOT_H, 0);
        GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {TEXTML_SHOT_W, TEXTML_SHOT_H},
                               s_textMlShotPixels.data());
    }
    return FrameDefProc(hdr, param, result);
}

void CtlDeviceTextMlDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

} // namespace

class CtlDeviceTextMlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_device = Dx9TestCreateSuiteDevice(TEXTML_SHOT_W, TEXTML_SHOT_H, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        CtlDeviceTextMlDrain();
    }
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        GrDeviceSetCurrent(s_device);
        s_textMlShotPixels.clear();
        ImgBltStartup();
        FrameInitialize();
        FrameRenderReset();
        EventWindowSize size{TEXTML_SHOT_W, TEXTML_SHOT_H};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        FrameOnViewport(&info, &size);
        const char16_t* none = nullptr;
        // Glyphs of several pixels on the small screen.
        FrameFontRegister(0, 0, 0, 0, {36, 80}, 0, &none, nullptr);
        // The plain style is opaque white, so the red, green and link colours counted later come
        // from the markup and not from the base text.
        FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped the test, and nothing was started
        // then.
        if (!s_device)
            return;
        FrameShutdown();
        FrameIdReleasePending();
        // The style and the font go after the frames that draw with them have been shut down.
        FrameTextStyleReset();
        FrameFontReset();
        CtlDeviceTextMlDrain();
    }
    // Sends the tick ahead of the draw, with the same step for both, then clears the window
    // messages that are waiting.
    void Turn(uint32_t ms) {
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        CtlDeviceTextMlDrain();
    }

    static HGrDevice s_device;
    EventDrawResult m_drawResult{};
};

HGrDevice CtlDeviceTextMlTest::s_device;

TEST_F(CtlDeviceTextMlTest, APageOfMarkupLooksAsTheCommittedImage) {
    Coord2f screen = FrameGetScreenSize();
    FrameId background = FrameCreate(0, 0, 0, CtlDeviceTextMlBackground, nullptr, nullptr);
    FrameSetRect(background, {0, 0}, screen);
    FrameSubscribe(background, FRAME_MSG_RENDER_END);
    FrameId page = FrameCreate(background, 0, 0, CtlTextMlProc, nullptr, nullptr);
    // Taking 8 off the width and height leaves a margin of 4 UI units on each side of the page.
    FrameSetRect(page, {4, 4}, {screen.x - 8, screen.y - 8});
    // The text is sent as if its decoding had just finished, so no string file is needed and the
    // page takes the markup straight from this literal.
    FrameTextDecodedMsg decoded{0, u"<c=#FF0000>Red</c> and <c=@Quest>green</c> text,<br><b>bold</b>, "
                                   u"<u>under</u> and a <a=1>link that wraps to the next line</a>."};
    FrameMsgSendToClasses(FrameFromId(page), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    Turn(300);
    Turn(300);
    ASSERT_EQ(s_textMlShotPixels.size(), size_t(TEXTML_SHOT_W * TEXTML_SHOT_H));
    // The alpha byte is dropped before the image is written, counted or compared, so only the
    // colour decides.
    for (uint32_t& px : s_textMlShotPixels)
        px &= 0xFFFFFF;
    // Writing comes before the read further down, so a run with the variable set compares the page
    // with the image it has just written.
    if (std::getenv("KV_WRITE_MARKUP_PAGE"))
        CtlShotWrite("markup-page", TEXTML_SHOT_W, TEXTML_SHOT_H, s_textMlShotPixels);
    // The page shows red, green and the anchor's colour at all.
    auto count = [&](auto test) {
        size_t n = 0;
        for (uint32_t px : s_textMlShotPixels)
            n += test(px >> 16 & 0xFF, px >> 8 & 0xFF, px & 0xFF) ? 1 : 0;
        return n;
    };
    // The limits leave out the darker, blended edges of glyphs; more than 20 strongly coloured
    // pixels of each kind must remain. The last test wants strong blue with much green and less
    // red, the colour of the link.
    EXPECT_GT(count([](int r, int g, int b) { return r > 200 && g < 60 && b < 60; }), 20u);
    EXPECT_GT(count([](int r, int g, int b) { return g > 200 && r < 60 && b < 60; }), 20u);
    EXPECT_GT(count([](int r, int g, int b) { return b > 200 && g > 150 && r < 130; }), 20u);
    std::vector<uint32_t> wanted = CtlShotRead("markup-page", TEXTML_SHOT_W, TEXTML_SHOT_H);
    // Without an image of the same size the test stops here, as the pixels are compared one by
    // one.
    ASSERT_EQ(wanted.size(), s_textMlShotPixels.size()) << "no image at " << CtlShotPath("markup-page");
    // Glyph edges may differ a little between rasterisers: at most 1 % of the pixels
    // differ by more than 48 in a channel.
    size_t off = CtlShotCountOff(wanted, s_textMlShotPixels, 48);
    // The page has 256 * 128 = 32768 pixels, so up to 327 may be off and the 328th fails the test.
    EXPECT_LE(off, wanted.size() / 100) << off << " pixels differ";
}

#endif
