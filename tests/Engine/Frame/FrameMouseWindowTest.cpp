// Mouse input end to end: window messages posted to the real device window (Wine's,
// under Xvfb) are pumped by the interactive context's turn, become mouse events and
// reach the frames through the mouse part.
#if defined(_WIN32)

#include "FrameTestLog.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtTestUtil.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "support/DeviceSkip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace evt_test;

// Posts real Win32 mouse messages to the device window and compares the lines two frames write.
// One Run pumps the messages, turns them into mouse events and dispatches them to the handlers the
// start hook adds, and WindowTestProc appends what arrives to s_windowHeard. The device and its
// window are shared by the suite, so SetUp, TearDown and the suite's end drain leftover messages.
// The start hook has to be in place before Start, since it also creates the frames.
constexpr uint32_t WINDOW_TEST_SIDE = 256;

std::vector<std::string> s_windowHeard;

int WindowTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_UP: {
        auto m = static_cast<const FrameMouseMsg*>(param);
        s_windowHeard.push_back(FrameTestFmt("%u:%u b%d u%u @%g,%g", hdr->frameId, hdr->msgId, m->button,
                                             m->underPointer, double(m->x), double(m->y)));
        return 0;
    }
    default:
        return FrameDefProc(hdr, param, result);
    }
}

void WindowTestDrain() {
    int quit = 0;
    // Pumping comes first because it can add input records, which the second loop then throws
    // away.
    while (OsInputPumpMessage(&quit)) {
    }
    OsMsg msg;
    while (OsInputGetMsg(&msg)) {
    }
}

HGrDevice s_windowDevice;
FrameId s_windowLeft, s_windowRight;

class FrameMouseWindowTest : public EventTest {
protected:
    static void SetUpTestSuite() { s_windowDevice = Dx9TestCreateSuiteDevice(WINDOW_TEST_SIDE, WINDOW_TEST_SIDE, false); }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_windowDevice);
        WindowTestDrain();
    }
    void SetUp() override {
        EventTest::SetUp();
        if (!s_windowDevice)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        EventOsTestReset();
        WindowTestDrain();
        s_windowHeard.clear();
        // The two halves of the screen, left and right.
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            EventHandlerAdd(EVENT_MOUSE_DOWN, FrameOnMouseDown, 0);
            EventHandlerAdd(EVENT_MOUSE_UP, FrameOnMouseUp, 0);
            EventHandlerAdd(EVENT_MOUSE_MOVE, FrameOnMouseMove, 0);
            EventHandlerAdd(EVENT_MOUSE_LEAVE, FrameOnMouseLeave, 0);
            FrameInitialize();
            // The scale is set before FrameGetScreenSize is read, since both halves are cut from
            // that size.
            FrameComputeScale(WINDOW_TEST_SIDE, WINDOW_TEST_SIDE);
            Coord2f screen = FrameGetScreenSize();
            s_windowLeft = FrameCreate(0, 0, 0, WindowTestProc, nullptr, nullptr);
            FrameSetRect(s_windowLeft, {0, 0}, {screen.x / 2, screen.y});
            s_windowRight = FrameCreate(0, 0, 0, WindowTestProc, nullptr, nullptr);
            FrameSetRect(s_windowRight, {screen.x / 2, 0}, {screen.x / 2, screen.y});
            FrameLayoutRun();
        };
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skip in SetUp too; without a device the frame system
        // was not started.
        if (s_windowDevice) {
            FrameShutdown();
            FrameIdReleasePending();
        }
        EventTest::TearDown();
        WindowTestDrain();
        EventOsTestReset();
    }
};

TEST_F(FrameMouseWindowTest, APressHeldAcrossTheWindowStaysWithItsFrame) {
    ASSERT_TRUE(Create());
    Start();
    HWND window = static_cast<HWND>(GrDeviceGetWindow(s_windowDevice));
    ASSERT_TRUE(window);
    // Pixels from the top-left of the client area.
    PostMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WINDOW_TEST_SIDE, WINDOW_TEST_SIDE));
    PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(10, 100));
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 100));
    // Column 200 is in the right half, which begins at 128, while the left button is still down.
    PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 100));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(200, 100));
    PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(201, 100));
    F().ms += 16;
    Run();
    // The real window may bring further messages of its own, so more than five lines are allowed
    // and the first five are compared.
    ASSERT_GE(s_windowHeard.size(), 5u);
    Coord2f screen = FrameGetScreenSize();
    float unit = screen.x / WINDOW_TEST_SIDE;
    // Client rows count from the top and frames from the bottom: row 100 of 256 is 256 - 1 - 100 =
    // 155 pixels up, times the UI units per pixel.
    float y = (WINDOW_TEST_SIDE - 101) * unit;
    std::vector<std::string> expected = {
        FrameTestFmt("%u:42 b5 u1 @%g,%g", s_windowLeft, double(10 * unit), double(y)),
        FrameTestFmt("%u:34 b0 u1 @%g,%g", s_windowLeft, double(10 * unit), double(y)),
        FrameTestFmt("%u:42 b5 u0 @%g,%g", s_windowLeft, double(200 * unit), double(y)),
        FrameTestFmt("%u:44 b0 u0 @%g,%g", s_windowLeft, double(200 * unit), double(y)),
        FrameTestFmt("%u:42 b5 u1 @%g,%g", s_windowRight, double(201 * unit - screen.x / 2), double(y)),
    };
    // The left frame keeps the move and the release at column 200, marked u0; the move at 201,
    // with no button down, goes to the right frame at 201 - 128 = 73 pixels.
    EXPECT_EQ(std::vector<std::string>(s_windowHeard.begin(), s_windowHeard.begin() + 5), expected);
}

} // namespace

#endif
