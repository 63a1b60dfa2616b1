// Window input against a real window: translation of every record type, key ids
// through the US layout, the queue's retention and close rules, capture, the cursor
// lock, the pump, and gamepads through the XInput seam.
#include "Base/Os/OsInput.h"
#include "Base/Os/Win32/OsInputWin.h"

#include <gtest/gtest.h>

#include <dbt.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

LRESULT CALLBACK InputTestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // As the device window does: the precision is changed inside the procedure.
    uint32_t precision = OsFpuSetPrecision(0);
    // The default window procedure runs after the precision has been put back, so the changed
    // precision covers the translation alone.
    int handled = OsInputPostWindowMessage(window, message, wParam, lParam);
    OsFpuSetPrecision(precision);
    // WM_CLOSE is stopped here whatever the queue answered, because the default procedure would
    // destroy the window at once. The queue decides on the destruction when the close record is
    // read or dropped.
    if (message == WM_CLOSE || handled)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Gives each test a real visible window and an empty input queue. Tests either put messages into
// the queue directly with Post and Translate, or let the system send them through InputTestProc
// and the pump.
class OsInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = "KvInputTest" + std::to_string(GetCurrentProcessId());
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = InputTestProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = name.c_str();
        RegisterClassA(&windowClass);
        // A popup without a border, so the client area is the full 320 by 200 and begins at the
        // window's corner.
        m_window = CreateWindowExA(0, name.c_str(), "input", WS_POPUP | WS_VISIBLE, 100, 80, 320,
                                   200, nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_TRUE(m_window);
        // Creating and showing a window sends it messages such as focus and activation, and their
        // records would otherwise be read in place of a test's own.
        Drain();
    }
    void TearDown() override {
        // Several tests let the queue destroy the window, so it may already be gone.
        if (IsWindow(m_window))
            DestroyWindow(m_window);
        Drain();
    }
    // Empties the thread's message queue and the input queue.
    static void Drain() {
        int quit = 0;
        // The thread's messages go first, because dispatching them adds records to the input queue
        // that the second loop then has to remove.
        while (OsInputPumpMessage(&quit)) {
        }
        OsMsg msg;
        while (OsInputGetMsg(&msg)) {
        }
    }
    // Goes straight to the queue, past the message loop and the window procedure, so the test
    // controls exactly what arrives and when.
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        OsInputPostWindowMessage(m_window, message, wParam, lParam);
    }
    // The translation of one posted record, or type ~0u when it yields none.
    OsMsg Translate(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        // Returns the oldest record in the queue, so the result belongs to this message only if
        // the queue was empty beforehand.
        Post(message, wParam, lParam);
        OsMsg msg;
        if (!OsInputGetMsg(&msg)) {
            msg = {};
            msg.type = ~0u;
        }
        return msg;
    }
    static uint32_t QueueBytes() {
        uint32_t bytes, readPos;
        int32_t close;
        OsInputTestGetQueue(&bytes, &readPos, &close);
        return bytes;
    }

    HWND m_window = nullptr;
};

// Packs two signed 16-bit values the way Windows does. Going through uint16_t keeps a negative x
// from spilling into the upper half: Coords(-5, 7) is 0x0007FFFB.
intptr_t Coords(int x, int y) {
    return intptr_t(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}

// Builds a keystroke parameter: repeat count 1 in the low word, scan code from bit 16, the
// extended flag in bit 24 and the previous key state in bit 30. Scan code 0x1C with the extended
// flag gives 0x011C0001.
intptr_t KeyParam(uint32_t scan, bool extended, bool repeat = false) {
    return intptr_t((scan << 16) | (extended ? 1u << 24 : 0) | (repeat ? 1u << 30 : 0) | 1);
}

// The same value Translate puts into the type when a message yields no record.
constexpr uint32_t NONE = ~0u;

TEST_F(OsInputTest, RecordTypes) {
    struct Case {
        const char* what;
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        uint32_t type;
        int32_t x, y;
        uint32_t value, flags;
    };
    // Positions are read as signed and sizes as unsigned 16-bit values: a width of 40000 stays
    // 40000, where a signed reading would give -25536. The 0x4000 of a repeated character is bit
    // 30 of the parameter seen in its upper word. Characters below the space and 127 yield
    // nothing.
    const Case cases[] = {
        {"move", WM_MOVE, 0, Coords(-5, 7), OS_MSG_WINDOW_MOVE, -5, 7, 0, 0},
        {"move extreme", WM_MOVE, 0, Coords(-32768, 32767), OS_MSG_WINDOW_MOVE, -32768, 32767, 0,
         0},
        {"size", WM_SIZE, 0, MAKELPARAM(640, 480), OS_MSG_WINDOW_SIZE, 640, 480, 0, 0},
        {"size wide", WM_SIZE, 0, MAKELPARAM(40000, 1), OS_MSG_WINDOW_SIZE, 40000, 1, 0, 0},
        {"activate", WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 1), 0, OS_MSG_ACTIVATE, 0, 0, 1, 0},
        {"deactivate", WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0, OS_MSG_ACTIVATE, 0, 0, 0, 0},
        {"app", WM_ACTIVATEAPP, 1, 0, OS_MSG_APP_ACTIVATE, 0, 0, 1, 0},
        {"timer", WM_TIMER, 1, 0, OS_MSG_TIMER, 0, 0, 0, 0},
        {"arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, OS_MSG_DEVICE_CHANGE, 0, 0, 1, 0},
        {"removal", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0, OS_MSG_DEVICE_CHANGE, 0, 0, 0, 0},
        {"other device event", WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, NONE, 0, 0, 0, 0},
        {"driver error", 0x8000, 0, 0, OS_MSG_DRIVER_ERROR, 0, 0, 0, 0},
        {"device reset", 0x8001, 0, 0, OS_MSG_DEVICE_RESET, 0, 0, 0, 0},
        {"focus", WM_SETFOCUS, 0, 0, OS_MSG_FOCUS_GAINED, 0, 0, 0, 0},
        {"focus lost", WM_KILLFOCUS, 0, 0, OS_MSG_FOCUS_LOST, 0, 0, 0, 0},
        {"char", WM_CHAR, 'a', KeyParam(0x1E, false), OS_MSG_CHAR, 0, 0, 'a', 0},
        {"char repeat", WM_CHAR, 0x263A, KeyParam(0, false, true), OS_MSG_CHAR, 0, 0, 0x263A,
         0x4000},
        {"char space", WM_CHAR, ' ', 0, OS_MSG_CHAR, 0, 0, ' ', 0},
        {"control char", WM_CHAR, 31, 0, NONE, 0, 0, 0, 0},
        {"delete char", WM_CHAR, 127, 0, NONE, 0, 0, 0, 0},
        {"input-method char", 0x8003, 'b', 0, OS_MSG_IME_CHAR, 0, 0, 'b', 0},
        {"mouse move", WM_MOUSEMOVE, 0, Coords(-32768, 32767), OS_MSG_MOUSE_MOVE, -32768, 32767, 0,
         0},
        {"leave", WM_MOUSELEAVE, 0, 0, OS_MSG_MOUSE_LEAVE, 0, 0, 0, 0},
        {"composition", WM_IME_COMPOSITION, 0, 0, NONE, 0, 0, 0, 0},
        {"text services record", 0x8005, 0, 0, NONE, 0, 0, 0, 0},
        {"unknown", WM_USER + 5, 1, 2, NONE, 0, 0, 0, 0},
        {"paint", WM_PAINT, 0, 0, NONE, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OsMsg msg = Translate(c.message, c.wParam, c.lParam);
        EXPECT_EQ(msg.type, c.type);
        // A message that yields nothing leaves a cleared record, so there are no other fields to
        // compare.
        if (c.type == NONE)
            continue;
        EXPECT_EQ(msg.x, c.x);
        EXPECT_EQ(msg.y, c.y);
        EXPECT_EQ(msg.value, c.value);
        EXPECT_EQ(msg.flags, c.flags);
        // None of these records carries a data block, so reading them leaves nothing to free.
        EXPECT_EQ(msg.data, nullptr);
    }
}

TEST_F(OsInputTest, WheelInClientPixels) {
    // Wheel messages carry screen coordinates, unlike the other mouse messages. The test builds
    // its point from the client origin, so the offsets 3 and 4 have to come back.
    POINT origin = {0, 0};
    ClientToScreen(m_window, &origin);
    OsMsg msg =
        Translate(WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-120)), Coords(origin.x + 3, origin.y + 4));
    EXPECT_EQ(msg.type, OS_MSG_MOUSE_WHEEL);
    EXPECT_EQ(msg.x, 3);
    EXPECT_EQ(msg.y, 4);
    // The distance travels as an unsigned 16-bit value, 0xFF88 for -120, and has to be widened
    // with its sign.
    EXPECT_EQ(int32_t(msg.value), -120);
    // A point that cannot be converted drops the message.
    DestroyWindow(m_window);
    // Destroying the window queues records of its own, which Translate would return in place of
    // the wheel's.
    Drain();
    EXPECT_EQ(Translate(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), Coords(1, 1)).type, NONE);
}

TEST_F(OsInputTest, KeyIdsThroughUsLayout) {
    struct Case {
        const char* what;
        uintptr_t vKey;
        uint32_t scan;
        bool extended;
        uint32_t key;
    };
    // The scan code and the extended flag decide the id, not the virtual key. Scan code 0x47 is
    // 102 whether it arrives as numpad 7 or as home, and becomes 24 with the extended flag; 0x35
    // is slash or, extended, numpad divide. Print screen is found even without a scan code, while
    // other unrecognised keys give 116.
    const Case cases[] = {
        {"Q", 'Q', 0x10, false, 81},
        {"A", 'A', 0x1E, false, 65},
        {"Z", 'Z', 0x2C, false, 90},
        {"1", '1', 0x02, false, 49},
        {"0", '0', 0x0B, false, 48},
        {"escape", VK_ESCAPE, 0x01, false, 9},
        {"grave", VK_OEM_3, 0x29, false, 17},
        {"minus", VK_OEM_MINUS, 0x0C, false, 7},
        {"backspace", VK_BACK, 0x0E, false, 18},
        {"tab", VK_TAB, 0x0F, false, 22},
        {"return", VK_RETURN, 0x1C, false, 20},
        {"numpad enter", VK_RETURN, 0x1C, true, 105},
        {"left ctrl", VK_CONTROL, 0x1D, false, 1},
        {"right ctrl", VK_CONTROL, 0x1D, true, 115},
        {"left shift", VK_SHIFT, 0x2A, false, 2},
        {"right shift", VK_SHIFT, 0x36, false, 2},
        {"left alt", VK_MENU, 0x38, false, 0},
        {"right alt", VK_MENU, 0x38, true, 114},
        {"space", VK_SPACE, 0x39, false, 21},
        {"caps lock", VK_CAPITAL, 0x3A, false, 5},
        {"F1", VK_F1, 0x3B, false, 32},
        {"F10", VK_F10, 0x44, false, 41},
        {"F12", VK_F12, 0x58, false, 43},
        {"slash", VK_OEM_2, 0x35, false, 15},
        {"numpad divide", VK_DIVIDE, 0x35, true, 93},
        {"numpad minus", VK_SUBTRACT, 0x4A, false, 106},
        {"numpad plus", VK_ADD, 0x4E, false, 91},
        {"home", VK_HOME, 0x47, true, 24},
        {"numpad 7", VK_NUMPAD7, 0x47, false, 102},
        {"numpad 7 as home", VK_HOME, 0x47, false, 102},
        {"left", VK_LEFT, 0x4B, true, 29},
        {"numpad 4", VK_NUMPAD4, 0x4B, false, 99},
        {"page down", VK_NEXT, 0x51, true, 26},
        {"numpad 0", VK_NUMPAD0, 0x52, false, 95},
        {"insert", VK_INSERT, 0x52, true, 25},
        {"delete", VK_DELETE, 0x53, true, 19},
        {"numpad decimal", VK_DECIMAL, 0x53, false, 92},
        {"print screen", VK_SNAPSHOT, 0x37, true, 16},
        {"print screen without scan code", VK_SNAPSHOT, 0, false, 16},
        {"no scan code", 'A', 0x00, false, 116},
        {"unknown scan code", 0xFF, 0x7F, false, 116},
        {"unknown extended", 0xFF, 0x10, true, 116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OsMsg down = Translate(WM_KEYDOWN, c.vKey, KeyParam(c.scan, c.extended));
        EXPECT_EQ(down.type, OS_MSG_KEY_DOWN);
        EXPECT_EQ(down.value, c.key);
        EXPECT_EQ(down.flags, 0u);
        // Windows sets the previous-state bit on every key-up, so an ordinary release carries the
        // repeat flag. Code that reads the flag has to look at the record type first.
        OsMsg up = Translate(WM_KEYUP, c.vKey, KeyParam(c.scan, c.extended) | (1 << 30));
        EXPECT_EQ(up.type, OS_MSG_KEY_UP);
        EXPECT_EQ(up.value, c.key);
        EXPECT_EQ(up.flags, OS_MSG_FLAG_REPEAT);
    }
}

TEST_F(OsInputTest, SpecialKeys) {
    // Alt+F4 and Alt+Return stay with the window; their key-ups still come.
    EXPECT_EQ(Translate(WM_SYSKEYDOWN, VK_F4, KeyParam(0x3E, false)).type, NONE);
    EXPECT_EQ(Translate(WM_SYSKEYDOWN, VK_RETURN, KeyParam(0x1C, false)).type, NONE);
    OsMsg up = Translate(WM_SYSKEYUP, VK_F4, KeyParam(0x3E, false));
    EXPECT_EQ(up.type, OS_MSG_KEY_UP);
    EXPECT_EQ(up.value, uint32_t(KEY_F4));
    // Without Alt the same keys arrive as WM_KEYDOWN and are reported like any other.
    EXPECT_EQ(Translate(WM_KEYDOWN, VK_F4, KeyParam(0x3E, false)).value, uint32_t(KEY_F4));
    EXPECT_EQ(Translate(WM_KEYDOWN, VK_RETURN, KeyParam(0x1C, false)).value, uint32_t(KEY_RETURN));
    // The numpad's Enter is another key.
    OsMsg enter = Translate(WM_SYSKEYDOWN, VK_RETURN, KeyParam(0x1C, true));
    EXPECT_EQ(enter.type, OS_MSG_KEY_DOWN);
    EXPECT_EQ(enter.value, uint32_t(KEY_NUMPAD_ENTER));
    OsMsg alt = Translate(WM_SYSKEYDOWN, VK_MENU, KeyParam(0x38, true, true));
    EXPECT_EQ(alt.value, uint32_t(KEY_RIGHT_ALT));
    EXPECT_EQ(alt.flags, OS_MSG_FLAG_REPEAT);
    // Keys the input method processes yield nothing.
    EXPECT_EQ(Translate(WM_KEYDOWN, VK_PROCESSKEY, KeyParam(0x1E, false)).type, NONE);
    EXPECT_EQ(Translate(WM_KEYUP, VK_PROCESSKEY, KeyParam(0x1E, false)).type, NONE);
}

TEST(OsInputHotKeyTest, BlockedInputMethodKeys) {
    struct Case {
        uint32_t vKey;
        bool ctrl, shift, blocked;
    };
    // Modifiers count exactly for some keys and loosely for others. F7 is blocked with Ctrl or
    // with Shift but not with both, and Ctrl+Y is let through once Shift is added. F10 is blocked
    // with Ctrl whatever Shift does, and the Apps key only without Ctrl.
    const Case cases[] = {
        {VK_BACK, true, false, true},   {VK_BACK, false, false, false},
        {'8', true, false, true},       {'Y', true, false, true},
        {'Y', true, true, false},       {VK_SPACE, true, false, true},
        {VK_DELETE, true, false, true}, {VK_APPS, false, false, true},
        {VK_APPS, true, false, false},  {VK_F2, false, false, true},
        {VK_F5, false, false, true},    {VK_F5, false, true, false},
        {VK_F6, false, true, true},     {VK_F6, false, false, false},
        {VK_F7, true, false, true},     {VK_F7, false, true, true},
        {VK_F7, true, true, false},     {VK_F8, false, true, true},
        {VK_F9, true, false, true},     {VK_F10, true, false, true},
        {VK_F10, true, true, true},     {VK_F10, false, true, false},
        {VK_F11, true, false, true},    {VK_F12, true, false, true},
        {VK_F1, false, false, false},   {0, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsInputIsBlockedImeKey(c.vKey, c.ctrl, c.shift), c.blocked)
            << c.vKey << " " << c.ctrl << c.shift;
    }
}

TEST_F(OsInputTest, KeyToChar) {
    EXPECT_EQ(OsInputKeyToChar(65), u'A');
    EXPECT_EQ(OsInputKeyToChar(90), u'Z');
    EXPECT_EQ(OsInputKeyToChar(48), u'0');
    EXPECT_EQ(OsInputKeyToChar(KEY_SPACE), u' ');
    EXPECT_EQ(OsInputKeyToChar(44), 0); // no row
    EXPECT_EQ(OsInputKeyToChar(KEY_UNKNOWN), 0);
    // An id outside the table has to be caught by a range check and gives 0, like a key without a
    // character.
    EXPECT_EQ(OsInputKeyToChar(500), 0);
}

TEST_F(OsInputTest, ButtonsAndCapture) {
    OsMsg down = Translate(WM_LBUTTONDOWN, MK_LBUTTON, Coords(10, -20));
    EXPECT_EQ(down.type, OS_MSG_MOUSE_DOWN);
    EXPECT_EQ(down.x, 10);
    EXPECT_EQ(down.y, -20);
    EXPECT_EQ(down.value, uint32_t(OS_MOUSE_LEFT));
    EXPECT_EQ(down.flags, 0u);
    EXPECT_EQ(GetCapture(), m_window);
    // Windows sends a double-click message in place of the second press. It has to count as a
    // press, marked by flag 1, or the release that follows would have no partner.
    OsMsg right = Translate(WM_RBUTTONDBLCLK, 0, Coords(1, 2));
    EXPECT_EQ(right.value, uint32_t(OS_MOUSE_RIGHT));
    EXPECT_EQ(right.flags, 1u);
    OsMsg up = Translate(WM_LBUTTONUP, 0, Coords(3, 4));
    EXPECT_EQ(up.type, OS_MSG_MOUSE_UP);
    EXPECT_EQ(up.value, uint32_t(OS_MOUSE_LEFT));
    EXPECT_EQ(GetCapture(), m_window); // the right button is still held
    // The last held button goes up here, and only now is the capture given back.
    EXPECT_EQ(Translate(WM_RBUTTONUP, 0, 0).value, uint32_t(OS_MOUSE_RIGHT));
    EXPECT_EQ(GetCapture(), nullptr);
    // Giving up the capture makes Windows send WM_CAPTURECHANGED to the window, and its procedure
    // passes that on to the queue. Anything it left there is removed before the next Translate.
    Drain();

    EXPECT_EQ(Translate(WM_MBUTTONDOWN, 0, 0).value, uint32_t(OS_MOUSE_MIDDLE));
    // Both extra buttons share one message; the upper word of wParam tells them apart.
    EXPECT_EQ(Translate(WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0).value, uint32_t(OS_MOUSE_X1));
    OsMsg x2 = Translate(WM_XBUTTONDBLCLK, MAKEWPARAM(0, XBUTTON2), 0);
    EXPECT_EQ(x2.value, uint32_t(OS_MOUSE_X2));
    EXPECT_EQ(x2.flags, 1u);
    // The middle button and the first extra button are still down after this, which the capture
    // check below needs.
    EXPECT_EQ(Translate(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), 0).value, uint32_t(OS_MOUSE_X2));
    // Losing the capture while buttons are held is reported once.
    EXPECT_EQ(Translate(WM_CAPTURECHANGED, 0, 0).type, uint32_t(OS_MSG_CAPTURE_LOST));
    // The first loss cleared the held buttons, so a second one has nothing to report.
    EXPECT_EQ(Translate(WM_CAPTURECHANGED, 0, 0).type, NONE);
    // A release after the loss is still passed on, although the button no longer counts as held,
    // and it must not disturb the capture state.
    EXPECT_EQ(Translate(WM_MBUTTONUP, 0, 0).type, uint32_t(OS_MSG_MOUSE_UP));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(OsInputTest, QueueKeepsRecordsTwoFrames) {
    // Every message takes one record of fixed size here, so the byte count divided by this size is
    // the number of records.
    const uint32_t size = sizeof(OsInputRecord);
    Post(WM_TIMER, 1, 0);
    Post(WM_TIMER, 2, 0);
    EXPECT_EQ(QueueBytes(), 2 * size);
    OsInputEndFrame(m_window); // the frame they came in
    EXPECT_EQ(QueueBytes(), 2 * size);
    // Arrives one frame after the first two and so leaves one frame after them. An unread record
    // survives two ends of frame and goes at the third.
    Post(WM_TIMER, 3, 0);
    OsInputEndFrame(m_window);
    EXPECT_EQ(QueueBytes(), 3 * size);
    OsInputEndFrame(m_window); // two more frames have ended: the first two go
    EXPECT_EQ(QueueBytes(), size);
    OsInputEndFrame(m_window);
    EXPECT_EQ(QueueBytes(), 0u);
    OsMsg msg;
    EXPECT_FALSE(OsInputGetMsg(&msg));

    // A read record goes at the next end of frame; reading everything empties at once.
    Post(WM_SIZE, 0, MAKELPARAM(1, 1));
    Post(WM_SIZE, 0, MAKELPARAM(2, 2));
    Post(WM_SIZE, 0, MAKELPARAM(3, 3));
    ASSERT_TRUE(OsInputGetMsg(&msg));
    EXPECT_EQ(msg.x, 1);
    // The record that was read goes after a single end of frame, while the two unread ones stay.
    OsInputEndFrame(m_window);
    EXPECT_EQ(QueueBytes(), 2 * size);
    ASSERT_TRUE(OsInputGetMsg(&msg));
    EXPECT_EQ(msg.x, 2);
    ASSERT_TRUE(OsInputGetMsg(&msg));
    EXPECT_EQ(msg.x, 3);
    // Reading the last record empties the queue without waiting for an end of frame.
    EXPECT_EQ(QueueBytes(), 0u);
    EXPECT_FALSE(OsInputGetMsg(&msg));

    // Thousands of records within one frame are all kept in order.
    for (int i = 0; i < 5000; ++i)
        Post(WM_SIZE, 0, MAKELPARAM(i, 0));
    // The queue has to grow as needed within a frame. The index travels as the width, so a lost or
    // swapped record shows up in the loop below.
    EXPECT_EQ(QueueBytes(), 5000 * size);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(OsInputGetMsg(&msg));
        ASSERT_EQ(msg.x, i);
    }
}

TEST_F(OsInputTest, UnreadCloseDestroysAfterTwoFrames) {
    // An ordinary record in front of the close shows that dropping both in the same frame still
    // acts on the close.
    Post(WM_TIMER, 0, 0);
    Post(WM_CLOSE, 0, 0);
    OsInputEndFrame(m_window);
    OsInputEndFrame(m_window);
    EXPECT_TRUE(IsWindow(m_window));
    // The third end of frame drops the unread close record. The request is carried out at that
    // moment, so a program that stops reading its input can still be closed.
    OsInputEndFrame(m_window);
    EXPECT_FALSE(IsWindow(m_window));
    uint32_t bytes, readPos;
    int32_t close;
    OsInputTestGetQueue(&bytes, &readPos, &close);
    // The position of the waiting close record, or -1 when there is none.
    EXPECT_EQ(close, -1);
}

TEST_F(OsInputTest, CloseBehindReadRecordStaysUntilDropped) {
    uint32_t bytes, readPos;
    int32_t close;
    Post(WM_TIMER, 0, 0);
    Post(WM_CLOSE, 0, 0);
    OsMsg msg;
    // Reads the timer record only: the close record yields none and would be read next.
    Post(WM_TIMER, 0, 0);
    ASSERT_TRUE(OsInputGetMsg(&msg));
    OsInputEndFrame(m_window); // drops the timer record, not the close record
    EXPECT_TRUE(IsWindow(m_window));
    OsInputTestGetQueue(&bytes, &readPos, &close);
    // The timer record in front is gone, so the remembered position has to move with the data and
    // the close record is now at 0.
    EXPECT_EQ(close, 0);
    // The close record and the second timer record are left.
    EXPECT_EQ(bytes, 2 * sizeof(OsInputRecord));
    OsInputEndFrame(m_window);
    EXPECT_TRUE(IsWindow(m_window));
    OsInputEndFrame(m_window);
    EXPECT_FALSE(IsWindow(m_window));
    OsInputTestGetQueue(&bytes, &readPos, &close);
    EXPECT_EQ(close, -1);
}

TEST_F(OsInputTest, ReadCloseDestroysAndCloseTwice) {
    Post(WM_CLOSE, 0, 0);
    // The second request is read when the window is already gone and has to pass without effect.
    Post(WM_CLOSE, 0, 0);
    OsMsg msg;
    // The destruction queues messages of its own (focus, activation); the closes yield none.
    while (OsInputGetMsg(&msg))
        EXPECT_NE(msg.type, uint32_t(OS_MSG_KEY_DOWN));
    EXPECT_FALSE(IsWindow(m_window));
    OsInputEndFrame(m_window);
    OsInputEndFrame(m_window);

    // Records of the destroyed window: nothing fails, conversions drop their messages.
    HWND dead = m_window;
    Drain();
    EXPECT_EQ(Translate(WM_CLOSE, 0, 0).type, NONE);
    EXPECT_EQ(Translate(WM_MOUSEWHEEL, 0, Coords(5, 5)).type, NONE);
    // Client coordinates need no conversion, so a mouse move works without a window, while the
    // wheel message above is dropped.
    EXPECT_EQ(Translate(WM_MOUSEMOVE, 0, Coords(5, 6)).y, 6);
    EXPECT_EQ(Translate(WM_KEYDOWN, 'A', KeyParam(0x1E, false)).value, 65u);
    // No capture can be taken for a destroyed window, but the press and its release are still
    // reported.
    EXPECT_EQ(Translate(WM_LBUTTONDOWN, 0, 0).type, uint32_t(OS_MSG_MOUSE_DOWN));
    EXPECT_EQ(Translate(WM_LBUTTONUP, 0, 0).type, uint32_t(OS_MSG_MOUSE_UP));
    // An unread close for a dead window must also leave the queue by the usual rule, without a
    // failure when its turn to destroy comes.
    Post(WM_CLOSE, 0, 0);
    for (int frame = 0; frame < 3; ++frame)
        OsInputEndFrame(dead);
    EXPECT_EQ(QueueBytes(), 0u);
}

TEST_F(OsInputTest, PumpDispatchesIntoQueueAndReportsQuit) {
    // Neither 0 nor 1, so the 0 checked below must have been written by the pump.
    int quit = 5;
    EXPECT_FALSE(OsInputPumpMessage(&quit));
    uint32_t precision = OsFpuGetPrecision();
    PostMessageA(m_window, WM_KEYDOWN, 'Q', KeyParam(0x10, false));
    EXPECT_TRUE(OsInputPumpMessage(&quit));
    EXPECT_EQ(quit, 0);
    // InputTestProc changes the precision during the dispatch, and the caller has to find it as it
    // was.
    EXPECT_EQ(OsFpuGetPrecision(), precision);
    OsMsg msg;
    // Windows may have sent other messages of its own, so the key is searched for among all
    // records and not expected first.
    bool found = false;
    while (OsInputGetMsg(&msg))
        found |= msg.type == OS_MSG_KEY_DOWN && msg.value == 81;
    EXPECT_TRUE(found);
    Drain();
    PostQuitMessage(0);
    // The quit message counts as pumped, so the call returns true. The 1 is a flag and not the
    // exit code, which was posted as 0.
    EXPECT_TRUE(OsInputPumpMessage(&quit));
    EXPECT_EQ(quit, 1);
}

TEST_F(OsInputTest, CursorLock) {
    // The lock depends on the window having the focus, so this is arranged and asserted before
    // anything else.
    SetForegroundWindow(m_window);
    SetFocus(m_window);
    ASSERT_EQ(GetFocus(), m_window);
    // A known place that unlocking has to bring the cursor back to.
    SetCursorPos(50, 60);
    Drain();
    ASSERT_TRUE(OsInputLockCursor());
    POINT basis;
    ASSERT_TRUE(OsInputTestGetCursorLock(&basis));
    RECT client;
    GetClientRect(m_window, &client);
    // Half the client size: 160 and 100 for this window.
    EXPECT_EQ(basis.x, client.right / 2);
    EXPECT_EQ(basis.y, client.bottom / 2);
    // Locking again succeeds; the saved cursor position must survive it, as the check after
    // unlocking shows.
    EXPECT_TRUE(OsInputLockCursor());
    // Motion is relative to the basis, taken as a screen point.
    POINT screen = {7, 9};
    ClientToScreen(m_window, &screen);
    OsMsg msg = Translate(WM_MOUSEMOVE, 0, Coords(7, 9));
    EXPECT_EQ(msg.type, OS_MSG_MOUSE_MOVE);
    // With the client area at 100, 80 the point 7, 9 is 107, 89 on the screen. Less the basis of
    // 160, 100 that is a motion of -53, -11.
    EXPECT_EQ(msg.x, screen.x - basis.x);
    EXPECT_EQ(msg.y, screen.y - basis.y);
    POINT cursor;
    GetCursorPos(&cursor);
    // After each motion the cursor is put back on the basis, so the next motion is measured from
    // the same point and the cursor does not reach the screen's edge.
    EXPECT_EQ(cursor.x, basis.x);
    EXPECT_EQ(cursor.y, basis.y);
    OsInputUnlockCursor();
    EXPECT_FALSE(OsInputTestGetCursorLock(&basis));
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 50);
    EXPECT_EQ(cursor.y, 60);
    // Unlocking twice does no harm, and the move below is reported in client coordinates again.
    OsInputUnlockCursor();
    msg = Translate(WM_MOUSEMOVE, 0, Coords(7, 9));
    EXPECT_EQ(msg.x, 7);
}

TEST_F(OsInputTest, BadUse) {
    // The failing calls run in a child process, which has to end with a message that matches the
    // text.
    EXPECT_DEATH(OsInputGetMsg(nullptr), "osMsg");
    EXPECT_DEATH(OsInputGetAsyncKey(KEY_CAPS_LOCK), "No valid case for switch variable 'key'");
}

// ---- Gamepads ----

XINPUT_STATE s_padState;
DWORD s_padResult;
// Remembers which pad was asked for, so a test can see that the index is passed on unchanged.
DWORD s_padIndex;

// Takes the place of the system's call. The state is filled in even when the result reports a
// failure, so the caller must go by the result.
DWORD WINAPI PadGetState(DWORD index, XINPUT_STATE* state) {
    s_padIndex = index;
    *state = s_padState;
    return s_padResult;
}

class OsInputGamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_padState = {};
        s_padResult = ERROR_SUCCESS;
        OsInputTestSetXInputGetState(PadGetState);
    }
    // Null drops the fake, so later tests do not read its leftover state.
    void TearDown() override { OsInputTestSetXInputGetState(nullptr); }
};

TEST_F(OsInputGamepadTest, SticksDeadZoneAndScaling) {
    struct Case {
        const char* what;
        int16_t x, y;
        float outX, outY;
    };
    // Turns a fraction of full travel into a raw stick value. Raw v stands for (v + 0.5) /
    // 32767.5, which puts 32767 at exactly 1 and -32768 at exactly -1 although the raw range is
    // lopsided.
    auto at = [](double fraction) { return int16_t(std::lround(fraction * 32767.5 - 0.5)); };
    // Travel below 0.48 reads as 0 and the rest is stretched over the full range: (0.74 - 0.48) /
    // 0.52 = 0.5. The length of the stick vector is held to 1, so a full diagonal gives 0.7071 on
    // each axis and not 1.
    const Case cases[] = {
        {"centre", 0, 0, 0, 0},
        {"0.4 of full", at(0.4), 0, 0, 0},
        {"just inside", at(0.479), 0, 0, 0},
        {"0.74 reads half", at(0.74), 0, 0.5f, 0},
        {"0.74 down", 0, at(-0.74), 0, -0.5f},
        {"full right", 32767, 0, 1, 0},
        {"full left", -32768, 0, -1, 0},
        {"full diagonal", 32767, 32767, 0.70710677f, 0.70710677f},
        {"corner", -32768, -32768, -0.70710677f, -0.70710677f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_padState.Gamepad.sThumbLX = c.x;
        s_padState.Gamepad.sThumbLY = c.y;
        // The right stick gets the same values with the axes swapped, so mixing up sticks or axes
        // fails in every row that is not symmetric.
        s_padState.Gamepad.sThumbRX = c.y;
        s_padState.Gamepad.sThumbRY = c.x;
        OsGamepadState state;
        ASSERT_TRUE(OsInputGetGamepadState(2, &state));
        EXPECT_EQ(s_padIndex, 2u);
        EXPECT_NEAR(state.leftX, c.outX, 2e-4);
        EXPECT_NEAR(state.leftY, c.outY, 2e-4);
        EXPECT_NEAR(state.rightX, c.outY, 2e-4);
        EXPECT_NEAR(state.rightY, c.outX, 2e-4);
        float length = std::sqrt(state.leftX * state.leftX + state.leftY * state.leftY);
        // The small margin allows for float rounding.
        EXPECT_LE(length, 1.0001f);
    }
}

TEST_F(OsInputGamepadTest, ButtonsAndTriggers) {
    struct Case {
        uint16_t xinput;
        uint32_t bit;
    };
    // Bits 9 and 10 are left out because the triggers use them; they have no button bit in XInput
    // and come from their analogue values.
    const Case cases[] = {
        {XINPUT_GAMEPAD_A, 1},
        {XINPUT_GAMEPAD_B, 2},
        {XINPUT_GAMEPAD_X, 3},
        {XINPUT_GAMEPAD_Y, 4},
        {XINPUT_GAMEPAD_START, 5},
        {XINPUT_GAMEPAD_BACK, 6},
        {XINPUT_GAMEPAD_LEFT_SHOULDER, 7},
        {XINPUT_GAMEPAD_RIGHT_SHOULDER, 8},
        {XINPUT_GAMEPAD_LEFT_THUMB, 11},
        {XINPUT_GAMEPAD_RIGHT_THUMB, 12},
        {XINPUT_GAMEPAD_DPAD_DOWN, 13},
        {XINPUT_GAMEPAD_DPAD_LEFT, 14},
        {XINPUT_GAMEPAD_DPAD_UP, 15},
        {XINPUT_GAMEPAD_DPAD_RIGHT, 16},
    };
    OsGamepadState state;
    for (const Case& c : cases) {
        s_padState.Gamepad.wButtons = c.xinput;
        ASSERT_TRUE(OsInputGetGamepadState(0, &state));
        EXPECT_EQ(state.buttons, 1u << c.bit) << c.xinput;
    }
    s_padState.Gamepad.wButtons = 0xFFFF;
    // The smallest nonzero trigger value already sets the trigger's button bit, without a dead
    // zone.
    s_padState.Gamepad.bLeftTrigger = 1;
    s_padState.Gamepad.bRightTrigger = 255;
    ASSERT_TRUE(OsInputGetGamepadState(3, &state));
    // The 14 buttons of the table and the two triggers fill bits 1 to 16. The two bits of 0xFFFF
    // that belong to no button in the table must not show up.
    EXPECT_EQ(state.buttons, 0x1FFFEu); // bit 0 never, the 16 others all
    EXPECT_FLOAT_EQ(state.leftTrigger, 1.0f / 255.0f);
    EXPECT_FLOAT_EQ(state.rightTrigger, 1.0f);
    s_padState.Gamepad.bLeftTrigger = 0;
    s_padState.Gamepad.wButtons = 0;
    ASSERT_TRUE(OsInputGetGamepadState(3, &state));
    // The right trigger is still at 255 from before, while the left one at 0 has lost its bit.
    EXPECT_EQ(state.buttons, 1u << GAMEPAD_BUTTON_RIGHT_TRIGGER);
    EXPECT_EQ(state.leftTrigger, 0.0f);
}

TEST_F(OsInputGamepadTest, AbsentPadsAndBadIndex) {
    OsGamepadState state;
    s_padResult = ERROR_DEVICE_NOT_CONNECTED;
    EXPECT_FALSE(OsInputGetGamepadState(1, &state));
    // The system's XInput (Wine has no pads): every pad reads as absent.
    OsInputTestSetXInputGetState(nullptr);
    for (uint32_t pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad)
        EXPECT_FALSE(OsInputGetGamepadState(pad, &state));
    // The first library of the list that loads is the one kept.
    EXPECT_TRUE(GetModuleHandleA("xinput1_4.dll"));
    // The limit itself is the first index out of range.
    EXPECT_DEATH(OsInputGetGamepadState(OS_INPUT_MAX_GAMEPADS, &state),
                 "index < OS_INPUT_MAX_GAMEPADS");
}

// Other threads run on while the process's exit routines do (the library's own reader
// thread, a worker reading a pad): the library must still be there after them.
TEST(OsInputGamepadDeathTest, TheLibraryOutlivesTheExitRoutines) {
    // In this style the child starts the test program afresh, so it does not inherit a library
    // that earlier tests have already loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit routines run in reverse order of registration. The one registered first ends the
    // process through _exit, so its verdict becomes the exit code in place of the 0 given to
    // std::exit: 0 if the library is still loaded, 3 if it has gone.
    EXPECT_EXIT(
        {
            // Registered first, so it runs after every exit routine of the first read.
            std::atexit([] { _exit(GetModuleHandleA("xinput1_4.dll") ? 0 : 3); });
            OsInputTestSetXInputGetState(nullptr);
            OsGamepadState state;
            OsInputGetGamepadState(0, &state);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
