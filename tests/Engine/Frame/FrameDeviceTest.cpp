// The UI drawn on a real Direct3D 9 device (Wine's under Xvfb): what the frames paint
// is read back from the back buffer at the end of the render pass.
#if defined(_WIN32)

#include "FrameTestLog.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

constexpr uint32_t DEVICE_TEST_SIDE = 128;

// Frames that paint their client white in layer 3, and the pixels read back at the end
// of each render pass (rows as the device gives them).
std::set<FrameId> s_deviceWhite;
std::vector<uint32_t> s_devicePixels;
// Frames that answer insets, and those that paint their frame rectangle white in layer 1.
std::map<FrameId, FrameInsets> s_deviceInsets;
std::set<FrameId> s_deviceWhiteFrame;

int DeviceTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
        return 0;
    case FRAME_MSG_GET_INSETS:
        if (s_deviceInsets.count(hdr->frameId))
            *static_cast<FrameInsets*>(result) = s_deviceInsets[hdr->frameId];
        return 0;
    case FRAME_MSG_PAINT_DONE:
        if (s_deviceWhiteFrame.count(hdr->frameId)) {
            auto done = static_cast<const FramePaintDoneMsg*>(param);
            HGrMaterial white = GrMaterialCreateColor(0xFFFFFFFF);
            FrameContentAddQuad(FrameFromId(hdr->frameId), done->frame, white, {0, 0}, {1, 1}, 1, nullptr);
            HandleClose(white);
        }
        if (s_deviceWhite.count(hdr->frameId)) {
            auto done = static_cast<const FramePaintDoneMsg*>(param);
            FramePaintMsg paint{0, 0, done->client, 3, nullptr};
            FrameMsgHdr down = *hdr;
            down.msgId = FRAME_MSG_PAINT;
            return FrameDefProc(&down, &paint, nullptr);
        }
        return 0;
    case FRAME_MSG_RENDER_END:
        s_devicePixels.assign(DEVICE_TEST_SIDE * DEVICE_TEST_SIDE, 0);
        GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {DEVICE_TEST_SIDE, DEVICE_TEST_SIDE},
                               s_devicePixels.data());
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

void DeviceTestDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class FrameDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_device = Dx9TestCreateSuiteDevice(DEVICE_TEST_SIDE, DEVICE_TEST_SIDE, false); }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device);
        DeviceTestDrain();
    }
    void SetUp() override {
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        GrDeviceSetCurrent(s_device);
        s_deviceWhite.clear();
        s_deviceWhiteFrame.clear();
        s_deviceInsets.clear();
        s_devicePixels.clear();
        FrameInitialize();
        FrameRenderReset();
        EventWindowSize size{DEVICE_TEST_SIDE, DEVICE_TEST_SIDE};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        FrameOnViewport(&info, &size);
        Coord2f screen = FrameGetScreenSize();
        m_unit = screen.x / 8;
        // A black background over the whole screen, which reads the pixels back.
        m_background = Make(0, 0, 8, 8);
        FrameSubscribe(m_background, FRAME_MSG_RENDER_END);
    }
    void TearDown() override {
        if (!s_device)
            return;
        FrameShutdown();
        FrameIdReleasePending();
        DeviceTestDrain();
    }
    // A frame of the test class over the screen eighths given.
    FrameId Make(float x, float y, float w, float h, uint32_t style = 0) {
        FrameId id = FrameCreate(0, style, 0, DeviceTestProc, nullptr, nullptr);
        FrameSetRect(id, {x * m_unit, y * m_unit}, {w * m_unit, h * m_unit});
        return id;
    }
    void Turn(uint32_t ms) {
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        DeviceTestDrain();
    }
    // The colour (no alpha) at the eighths given, counted from the middle of the rows.
    static uint32_t Rgb(float x, float y) {
        uint32_t px = uint32_t(x * DEVICE_TEST_SIDE / 8), py = uint32_t(y * DEVICE_TEST_SIDE / 8);
        return s_devicePixels.at(py * DEVICE_TEST_SIDE + px) & 0xFFFFFF;
    }

    // The colour (no alpha) of one pixel, x from the left and y from the bottom.
    static uint32_t RgbAt(uint32_t x, uint32_t y) {
        return s_devicePixels.at((DEVICE_TEST_SIDE - 1 - y) * DEVICE_TEST_SIDE + x) & 0xFFFFFF;
    }

    static HGrDevice s_device;
    float m_unit = 1;
    FrameId m_background = 0;
    EventDrawResult m_drawResult{};
};

HGrDevice FrameDeviceTest::s_device;

TEST_F(FrameDeviceTest, PaintedLayersReachTheBackBuffer) {
    FrameId white = Make(3, 3, 2, 2);
    FrameId hidden = Make(0, 3, 2, 2, FRAME_STYLE_HIDDEN);
    FrameId fading = Make(6, 3, 2, 2);
    s_deviceWhite = {white, hidden, fading};
    FrameContentFade(FrameFromId(fading), 1, 0, 0.25f, 0);
    Turn(300);
    ASSERT_EQ(s_devicePixels.size(), size_t(DEVICE_TEST_SIDE * DEVICE_TEST_SIDE));
    // The layer-3 quad over the layer-0 black at the white frame's centre.
    EXPECT_EQ(Rgb(4, 4), 0xFFFFFFu);
    EXPECT_EQ(Rgb(1, 4), 0u);
    EXPECT_EQ(Rgb(2.5f, 4), 0u);
    Turn(300);
    // The fade reached 0: the frame is gone from the screen.
    EXPECT_EQ(FrameFromId(fading)->content.m_opacity, 0.0f);
    EXPECT_EQ(Rgb(7, 4), 0u);
    EXPECT_EQ(Rgb(4, 4), 0xFFFFFFu);
}

TEST_F(FrameDeviceTest, InsetFramesFillTheirRectanglesToThePixel) {
    // Pixels 32..95 both ways, insets {2, 3, 4, 5} pixels: client 34..91 across, 35..90 up.
    const float px = m_unit / 16;
    FrameId whole = Make(2, 2, 4, 4);
    s_deviceInsets[whole] = {2 * px, 3 * px, 4 * px, 5 * px};
    s_deviceWhiteFrame = {whole};
    FrameId client = Make(2, 2, 4, 4);
    s_deviceInsets[client] = {2 * px, 3 * px, 4 * px, 5 * px};
    Turn(300);
    ASSERT_EQ(s_devicePixels.size(), size_t(DEVICE_TEST_SIDE * DEVICE_TEST_SIDE));
    const struct {
        uint32_t x, y, rgb;
    } frameProbes[] = {
        {32, 32, 0xFFFFFF}, {95, 95, 0xFFFFFF}, {31, 32, 0}, {32, 31, 0}, {96, 95, 0}, {95, 96, 0},
    };
    for (const auto& p : frameProbes)
        EXPECT_EQ(RgbAt(p.x, p.y), p.rgb) << "frame " << p.x << "," << p.y;

    // The layer-colour background over the client rectangle, in the outer layer 3. The
    // insets are not whole UI units, so its edges are probed a pixel off.
    s_deviceWhiteFrame.clear();
    FrameShow(whole, 0);
    s_deviceWhite = {client};
    FrameContentInvalidate(FrameFromId(client), FRAME_CONTENT_LAYERS_MASK, 0x8);
    Turn(300);
    const struct {
        uint32_t x, y, rgb;
    } clientProbes[] = {
        {35, 36, 0xFFFFFF}, {90, 89, 0xFFFFFF}, {33, 36, 0}, {35, 34, 0}, {93, 89, 0}, {90, 91, 0},
    };
    for (const auto& p : clientProbes)
        EXPECT_EQ(RgbAt(p.x, p.y), p.rgb) << "client " << p.x << "," << p.y;
}

} // namespace

#endif
