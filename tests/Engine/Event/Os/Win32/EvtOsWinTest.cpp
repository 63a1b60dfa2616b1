// The OS step against a hidden real window: window messages pumped on the test
// thread become events, WM_QUIT closes the context after that turn's input, and
// gamepads come through the XInput seam.
#include "Engine/Event/EvtOs.h"

#include "Engine/Event/EvtTestUtil.h"

#include "Base/Os/Win32/OsInputWin.h"

#include <windows.h>

#include <string>

namespace {

using namespace evt_test;

// Messages that the input layer takes stop here, and so does WM_CLOSE, since DefWindowProcA would
// answer it by destroying the window while the fixture still holds its handle.
LRESULT CALLBACK EvtOsWinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (OsInputPostWindowMessage(window, message, wParam, lParam) || message == WM_CLOSE)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

XINPUT_STATE s_evtOsWinPad;
DWORD s_evtOsWinPadResult;

// Pad 0 alone can be connected: whatever result the test chose, the other indexes answer "not
// connected", so a press shows up in the log once. The state is copied out in either case, and the
// result alone tells whether a pad is there.
DWORD WINAPI EvtOsWinPadGetState(DWORD index, XINPUT_STATE* state) {
    *state = s_evtOsWinPad;
    return index ? ERROR_DEVICE_NOT_CONNECTED : s_evtOsWinPadResult;
}

} // namespace

class EventOsWinTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        EventOsTestReset();
        s_evtOsWinPad = {};
        s_evtOsWinPadResult = ERROR_DEVICE_NOT_CONNECTED;
        OsInputTestSetXInputGetState(&EvtOsWinPadGetState);
        std::string name = "KvEvtOsTest" + std::to_string(GetCurrentProcessId());
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = EvtOsWinProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = name.c_str();
        // The class outlives the fixture, so from the second test on this call fails and its
        // result is ignored; CreateWindowExA then finds the first registration under the same
        // name, with the same procedure.
        RegisterClassA(&windowClass);
        // Hidden: nothing is shown, messages still flow.
        m_window = CreateWindowExA(0, name.c_str(), "events", WS_POPUP, 0, 0, 320, 200, nullptr,
                                   nullptr, windowClass.hInstance, nullptr);
        ASSERT_TRUE(m_window);
        int quit = 0;
        // Both stages have to be emptied: pumping turns window messages into queued OsMsg entries,
        // and entries left in that queue would appear as events in the test's first turn.
        while (OsInputPumpMessage(&quit)) {
        }
        OsMsg msg;
        while (OsInputGetMsg(&msg)) {
        }
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            for (uint32_t id : {EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_CLOSE, EVENT_GAMEPAD_CONNECT,
                                EVENT_GAMEPAD_DISCONNECT, EVENT_GAMEPAD_BUTTON_DOWN,
                                EVENT_GAMEPAD_BUTTON_UP, EVENT_GAMEPAD_AXES})
                EventHandlerAdd(id, &Handler, 0);
        };
    }
    void TearDown() override {
        // The base goes first because it may still run turns to close a context, and those turns
        // need the pad seam and the window in place.
        EventTest::TearDown();
        OsInputTestSetXInputGetState(nullptr);
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        EventOsTestReset();
    }
    HWND m_window = nullptr;
};

TEST_F(EventOsWinTest, QuitClosesAfterTheTurnsInput) {
    EventContext* context = Create();
    ASSERT_TRUE(context);
    Start();
    // Q by its scan code, then the quit, then a key that comes after it.
    PostMessageA(m_window, WM_KEYDOWN, 'Q', (0x10 << 16) | 1);
    // Windows delivers WM_QUIT once the posted messages are used up, so the key above is pumped
    // first. The log then holds the key's event (25) before the close (6), both from a single
    // turn.
    PostQuitMessage(0);
    F().ms += 16;
    Run();
    EXPECT_EQ(Joined(), "25 6");
    EXPECT_EQ(EventTestGetContextCount(), 0u);
}

TEST_F(EventOsWinTest, PadThroughTheXInputReader) {
    Create();
    Start();
    s_evtOsWinPadResult = ERROR_SUCCESS;
    s_evtOsWinPad.Gamepad.wButtons = XINPUT_GAMEPAD_A;
    F().ms += 16;
    Run();
    EXPECT_EQ(Joined(), "10 13");
    Log().clear();
    // The button is still down when the pad vanishes, so its release (14) has to be made up from
    // the loss, and it comes before the disconnect (11).
    s_evtOsWinPadResult = ERROR_DEVICE_NOT_CONNECTED;
    F().ms += 16;
    Run();
    EXPECT_EQ(Joined(), "14 11");
}
