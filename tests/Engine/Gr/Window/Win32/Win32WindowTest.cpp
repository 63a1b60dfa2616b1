/*
 * Runs a real Win32 window through its modes, messages, placement, cursors and destruction, and
 * checks what comes out. The fixture creates the window with a callback that stores notifications
 * in file-level vectors, and swaps the sticky-keys system call for a fake that logs into another.
 * Tests then call the window's methods or use SendMessageW, which runs the window procedure
 * directly on the owning thread, so the records are complete when the call returns. Because that
 * state and the thread's queues outlive a test, SetUp clears them before creating the window and
 * TearDown drains the queues again. Two tests work without the fixture: the cursor mask, which
 * needs no window, and the one about another program's window.
 */
#include "Engine/Gr/Window/Win32/Win32Window.h"

#include "Base/Os/OsInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One notification as the callback saw it. The precision is sampled inside the callback, because
// it has to show the floating-point state during the window procedure and not the state after it
// returned. The case table below fills it with 0 but compares only the code and the two arguments.
struct WindowTestNote {
    uint32_t code;
    intptr_t arg1;
    intptr_t arg2;
    uint32_t precision;
};

std::vector<WindowTestNote> s_windowTestNotes;
// Action and flags of every call to the fake, in call order. For a read these are the flags handed
// out, for a write the flags the window asked to set.
std::vector<std::pair<UINT, DWORD>> s_windowTestStickyCalls;
DWORD s_windowTestStickyFlags;
BOOL s_windowTestStickyAnswer;

// Copies the fields out instead of keeping the pointer, so a note does not depend on how long the
// notification object lives. The context argument is ignored, which lets callers pass either the
// fixture or null.
void WindowTestNotify(const Win32WindowNotify* notify, void*) {
    s_windowTestNotes.push_back({notify->code, notify->arg1, notify->arg2, OsFpuGetPrecision()});
}

// Stands in for the system call so that the user's real setting is left alone. A read fills in the
// flags before logging, even when the configured answer is FALSE, so the failure case still offers
// a tempting 0x5 that the window must ignore.
BOOL WindowTestSticky(UINT action, STICKYKEYS* keys) {
    if (action == SPI_GETSTICKYKEYS)
        keys->dwFlags = s_windowTestStickyFlags;
    s_windowTestStickyCalls.push_back({action, keys->dwFlags});
    return s_windowTestStickyAnswer;
}

// Empties the thread's message queue (WM_QUIT included) and the input queue.
void WindowTestDrain() {
    MSG msg;
    // PeekMessageW returns TRUE for WM_QUIT as well, so the loop runs past it, where a GetMessageW
    // loop would stop.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    OsMsg osMsg;
    // Emptied after the message loop, since dispatching a message to a window can put new entries
    // into the input queue.
    while (OsInputGetMsg(&osMsg)) {
    }
}

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Leftovers from an earlier test, a posted WM_QUIT above all, would otherwise be read as
        // results of this one.
        WindowTestDrain();
        s_windowTestNotes.clear();
        s_windowTestStickyCalls.clear();
        s_windowTestStickyFlags = 0;
        s_windowTestStickyAnswer = TRUE;
        // Must come before the window is created, because creation may already activate the
        // application and so reach the sticky-keys code.
        Win32WindowTestSetStickyKeys(WindowTestSticky);
        // Tests compare against this count rather than zero, so they also hold when other windows
        // exist in the process.
        m_countBefore = Win32WindowGetCount();
        m_window = Win32WindowCreate("Device window test", 0, WindowTestNotify, this);
        // On failure this returns from SetUp with m_handle still null. TearDown runs regardless,
        // finds that IsWindow is false and does not touch m_window.
        ASSERT_NE(m_window, nullptr);
        m_handle = m_window->GetHandle();
    }
    void TearDown() override {
        // Some tests destroy the window themselves. The handle is tested, not the pointer, because
        // m_window is not reset when that happens.
        if (IsWindow(m_handle))
            m_window->Destroy();
        WindowTestDrain();
        // Removed only after the window is gone and the queue is empty, so that late activation
        // messages still meet the fake.
        Win32WindowTestSetStickyKeys(nullptr);
        EXPECT_EQ(Win32WindowGetCount(), m_countBefore);
    }
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> codes;
        for (const WindowTestNote& note : s_windowTestNotes)
            codes.push_back(note.code);
        return codes;
    }
    LONG_PTR Style() const { return GetWindowLongPtrW(m_handle, GWL_STYLE); }

    CWin32Window* m_window = nullptr;
    HWND m_handle = nullptr;
    uint32_t m_countBefore = 0;
};

TEST_F(Win32WindowTest, CreatedAsAWideOverlappedWindowOverTheWorkArea) {
    wchar_t className[64] = {};
    GetClassNameW(m_handle, className, 64);
    // The class name is compared literally, so renaming the class in the window code breaks this
    // line.
    EXPECT_STREQ(className, L"Hollowmere_Dx_Window_Class");
    EXPECT_TRUE(IsWindowUnicode(m_handle));
    EXPECT_EQ(Style() & WS_OVERLAPPEDWINDOW, LONG_PTR(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(m_window->GetMode(), WIN32_WINDOW_MODE_WINDOWED);
    EXPECT_EQ(Win32WindowGetCount(), m_countBefore + 1);
    EXPECT_NE(GetClassLongPtrW(m_handle, GCLP_HCURSOR), 0); // the transparent cursor

    RECT work, outer;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(m_handle, &outer);
    EXPECT_EQ(outer.left, work.left);
    EXPECT_EQ(outer.top, work.top);
    // Only the left, top and width are compared with the work area; the height is left open.
    EXPECT_EQ(outer.right - outer.left, work.right - work.left);

    // Borders measured right after creation: the window minus its client area.
    RECT client;
    m_window->GetClientRect(&client);
    const RECT& borders = m_window->GetBorders();
    // The member GetClientRect gives screen coordinates, unlike the Win32 function of that name,
    // whose origin is 0,0. That is why subtracting the outer window's corner yields the border
    // sizes.
    EXPECT_EQ(client.left - outer.left, borders.left);
    EXPECT_EQ(client.top - outer.top, borders.top);
    EXPECT_GT(borders.top, 0);

    ASSERT_FALSE(s_windowTestNotes.empty());
    // Index 0 matters: creation has to be reported ahead of anything else the new window sends.
    // SetUp cleared the list just before, so nothing older can stand there.
    EXPECT_EQ(s_windowTestNotes[0].code, WIN32_WINDOW_CREATED);
    EXPECT_EQ(s_windowTestNotes[0].arg1, intptr_t(m_window));
    EXPECT_EQ(s_windowTestNotes[0].precision, 0u); // single precision inside the procedure
}

// Sends one message per row and compares the full list of notes, so an extra notification fails a
// row as surely as a missing one. Two rows show decoding: MAKELPARAM(-5, 7) stores -5 as the word
// 0xFFFB, which must be sign-extended again, and the system character 0x174 arrives as its low
// byte 0x74. Modes are raw numbers here; the labels pair 0 with full screen, 1 with hidden and 2
// with windowed.
TEST_F(Win32WindowTest, NotificationsByMessageAndMode) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const struct {
        const char* what;
        uint32_t mode;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool shift;
        std::vector<WindowTestNote> notes;
    } cases[] = {
        {"moved", 2, WM_MOVE, 0, MAKELPARAM(-5, 7), false, {{WIN32_WINDOW_MOVED, -5, 7, 0}}},
        {"resized", 2, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480), false, {{WIN32_WINDOW_RESIZED, 640, 480, 0}}},
        {"minimised", 2, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0), false, {}},
        {"maximised", 2, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600), false, {}},
        {"display change", 2, WM_DISPLAYCHANGE, 32, MAKELPARAM(800, 600), false, {{WIN32_WINDOW_DISPLAY_CHANGE, 0, 0, 0}}},
        {"maximise request", 2, WM_SYSCOMMAND, SC_MAXIMIZE, 0, false, {{WIN32_WINDOW_GO_FULLSCREEN, 0, 0, 0}}},
        {"Alt+Enter windowed", 2, WM_SYSCOMMAND, SC_KEYMENU, VK_RETURN, false, {{WIN32_WINDOW_GO_FULLSCREEN, 0, 0, 0}}},
        {"Alt+Enter full screen", 0, WM_SYSCOMMAND, SC_KEYMENU, VK_RETURN, false, {{WIN32_WINDOW_GO_WINDOWED, 0, 0, 0}}},
        {"Alt+Enter hidden", 1, WM_SYSCOMMAND, SC_KEYMENU, VK_RETURN, false, {}},
        {"Alt+other key", 2, WM_SYSCOMMAND, SC_KEYMENU, 'f', false, {}},
        {"Tab", 2, WM_CHAR, 9, 1, false, {{WIN32_WINDOW_TAB, 0, 0, 0}}},
        {"Shift+Tab", 2, WM_CHAR, 9, 1, true, {{WIN32_WINDOW_TAB, 1, 0, 0}}},
        {"other character", 2, WM_CHAR, 'a', 1, false, {}},
        {"system character", 2, WM_SYSCHAR, 0x174, 1, false, {{WIN32_WINDOW_SYSCHAR, 0x74, 0, 0}}},
    };
    for (const auto& c : cases) {
        // Set anew for each row and before the notes are cleared, since a mode change can itself
        // send move and size messages.
        m_window->SetMode(c.mode, 0, nullptr);
        // The high bit, 0x80, marks a key as down in the keyboard state array. SetKeyboardState
        // changes it for this thread only, which suffices because the message is handled on the
        // same thread.
        keys[VK_SHIFT] = c.shift ? 0x80 : 0;
        SetKeyboardState(keys);
        s_windowTestNotes.clear();
        SendMessageW(m_handle, c.message, c.wParam, c.lParam);
        // An assertion, because the loop below indexes the recorded notes by the expected count
        // and would run past the end of a shorter list.
        ASSERT_EQ(s_windowTestNotes.size(), c.notes.size()) << c.what;
        for (size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(s_windowTestNotes[i].code, c.notes[i].code) << c.what;
            EXPECT_EQ(s_windowTestNotes[i].arg1, c.notes[i].arg1) << c.what;
            EXPECT_EQ(s_windowTestNotes[i].arg2, c.notes[i].arg2) << c.what;
        }
    }
    // Shift must be released again, or later tests on this thread would still see it held.
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    m_window->SetMode(WIN32_WINDOW_MODE_WINDOWED, 0, nullptr);
    EXPECT_FALSE(IsZoomed(m_handle)); // the maximise request was handled, not carried out
}

TEST_F(Win32WindowTest, HandledMessages) {
    // Closing never destroys the window by default.
    SendMessageW(m_handle, WM_CLOSE, 0, 0);
    // DefWindowProc answers WM_CLOSE by destroying the window, so survival shows that the
    // procedure keeps the message to itself.
    EXPECT_TRUE(IsWindow(m_handle));
    // A non-zero answer tells Windows that the background is already erased, so it does not mark
    // it for erasing again.
    EXPECT_EQ(SendMessageW(m_handle, WM_ERASEBKGND, 0, 0), 1);

    // Full screen: the whole window is client area.
    LPARAM outside = MAKELPARAM(30000, 30000);
    m_window->SetMode(WIN32_WINDOW_MODE_FULLSCREEN, 0, nullptr);
    // The point lies far from the window on purpose. Default hit testing would not call it client
    // area, so HTCLIENT can only come from the full-screen branch; the same point in windowed mode
    // gives another answer.
    EXPECT_EQ(SendMessageW(m_handle, WM_NCHITTEST, 0, outside), HTCLIENT);
    m_window->SetMode(WIN32_WINDOW_MODE_WINDOWED, 0, nullptr);
    EXPECT_NE(SendMessageW(m_handle, WM_NCHITTEST, 0, outside), HTCLIENT);
}

TEST_F(Win32WindowTest, MessagesReachTheInputLayerUnlessHidden) {
    // The size message must be the first entry read below, so whatever window creation queued has
    // to go.
    WindowTestDrain();
    OsMsg msg;
    SendMessageW(m_handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 200));
    ASSERT_TRUE(OsInputGetMsg(&msg));
    EXPECT_EQ(msg.type, uint32_t(OS_MSG_WINDOW_SIZE));
    EXPECT_EQ(msg.x, 320);

    m_window->SetMode(WIN32_WINDOW_MODE_HIDDEN, 0, nullptr);
    // Drained after the mode change, because switching to hidden may queue entries of its own, and
    // the check below wants none at all.
    WindowTestDrain();
    SendMessageW(m_handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 200));
    EXPECT_FALSE(OsInputGetMsg(&msg));
    m_window->SetMode(WIN32_WINDOW_MODE_WINDOWED, 0, nullptr);
}

// Traces the flags 0x5 through one activation. Activating reads 0x5 and writes it back without bit
// 0x4, giving 0x1; deactivating writes the saved 0x5 without reading again. That makes three calls
// in all, and a second deactivation adds none.
TEST_F(Win32WindowTest, StickyKeysHotKeyClearedWhileActiveAndRestored) {
    s_windowTestStickyFlags = 0x4 | 0x1;
    SendMessageW(m_handle, WM_ACTIVATEAPP, TRUE, 0);
    ASSERT_EQ(s_windowTestStickyCalls.size(), 2u);
    EXPECT_EQ(s_windowTestStickyCalls[0].first, UINT(SPI_GETSTICKYKEYS));
    EXPECT_EQ(s_windowTestStickyCalls[1].first, UINT(SPI_SETSTICKYKEYS));
    EXPECT_EQ(s_windowTestStickyCalls[1].second, DWORD(0x1));
    SendMessageW(m_handle, WM_ACTIVATEAPP, FALSE, 0);
    ASSERT_EQ(s_windowTestStickyCalls.size(), 3u);
    EXPECT_EQ(s_windowTestStickyCalls[2].first, UINT(SPI_SETSTICKYKEYS));
    EXPECT_EQ(s_windowTestStickyCalls[2].second, DWORD(0x5));
    // Restored once: the saved copy is cleared.
    SendMessageW(m_handle, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_EQ(s_windowTestStickyCalls.size(), 3u);

    // Without the hot-key bit, or when the setting cannot be read: never written.
    for (BOOL answer : {TRUE, FALSE}) {
        s_windowTestStickyCalls.clear();
        // Each pass isolates one reason not to write. With answer TRUE the flags are 0x1, so the
        // read succeeds but there is no hot-key bit to clear. With FALSE they are 0x5, so the bit
        // is there but the read failed. Either way the single read is the only call, and
        // deactivation finds nothing saved to restore.
        s_windowTestStickyFlags = answer ? 0x1 : 0x5;
        s_windowTestStickyAnswer = answer;
        SendMessageW(m_handle, WM_ACTIVATEAPP, TRUE, 0);
        SendMessageW(m_handle, WM_ACTIVATEAPP, FALSE, 0);
        ASSERT_EQ(s_windowTestStickyCalls.size(), 1u) << answer;
        EXPECT_EQ(s_windowTestStickyCalls[0].first, UINT(SPI_GETSTICKYKEYS));
    }
}

TEST_F(Win32WindowTest, CursorClippedOnlyWhileActiveInFullScreen) {
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    m_window->SetDesktopSize(uint32_t(screen.right), uint32_t(screen.bottom));
    m_window->SetMode(WIN32_WINDOW_MODE_FULLSCREEN, 0, nullptr);
    // A size unlike the screen's, so the clip checked below must come from the window's rectangle
    // and not from the desktop size.
    m_window->Move(0, 0, 200, 100);
    SendMessageW(m_handle, WM_ACTIVATEAPP, TRUE, 0);
    RECT clip;
    GetClipCursor(&clip);
    EXPECT_EQ(clip.right - clip.left, 200);
    EXPECT_EQ(clip.bottom - clip.top, 100);
    SendMessageW(m_handle, WM_ACTIVATEAPP, FALSE, 0);
    GetClipCursor(&clip);
    // After deactivation the clip spans the screen again, which is what GetClipCursor reports when
    // the cursor is free.
    EXPECT_EQ(clip.right - clip.left, screen.right);
    EXPECT_EQ(clip.bottom - clip.top, screen.bottom);

    // Windowed activation never clips.
    m_window->SetMode(WIN32_WINDOW_MODE_WINDOWED, 0, nullptr);
    SendMessageW(m_handle, WM_ACTIVATEAPP, TRUE, 0);
    GetClipCursor(&clip);
    EXPECT_EQ(clip.right - clip.left, screen.right);
    SendMessageW(m_handle, WM_ACTIVATEAPP, FALSE, 0);
}

TEST_F(Win32WindowTest, ModesStylesAndCount) {
    // Taken with the window visible to the count, so hiding must give exactly one less.
    uint32_t counted = Win32WindowGetCount();
    m_window->SetMode(WIN32_WINDOW_MODE_FULLSCREEN, 0, nullptr);
    // WS_CAPTION is in the mask but not in the expected value, so the test also proves that the
    // caption is gone.
    EXPECT_EQ(Style() & (WS_POPUP | WS_SYSMENU | WS_CAPTION), LONG_PTR(WS_POPUP | WS_SYSMENU));
    EXPECT_TRUE(GetWindowLongPtrW(m_handle, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT rect;
    m_window->SetDesktopSize(1024, 768);
    m_window->GetClientRect(&rect);
    EXPECT_EQ(rect.left, 0);
    // No Move has been made in this mode, so 1024 by 768 can only come from SetDesktopSize.
    EXPECT_EQ(rect.right, 1024);
    EXPECT_EQ(rect.bottom, 768);

    m_window->SetMode(WIN32_WINDOW_MODE_WINDOWED, WIN32_WINDOW_STYLE_NORMAL, nullptr);
    EXPECT_EQ(Style() & WS_OVERLAPPEDWINDOW, LONG_PTR(WS_OVERLAPPEDWINDOW));
    EXPECT_FALSE(GetWindowLongPtrW(m_handle, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // Borderless over the work area / the monitor.
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(m_window->GetMonitor(), &info);
    // Deliberately unlike either monitor rectangle. Both borderless styles must ignore the request
    // and return their own area.
    RECT requested = {10, 20, 50, 60};
    m_window->SetMode(WIN32_WINDOW_MODE_WINDOWED, WIN32_WINDOW_STYLE_WORK_AREA, nullptr);
    EXPECT_EQ(Style() & (WS_CAPTION | WS_THICKFRAME | WS_BORDER), 0);
    m_window->FitRect(&rect, requested, false);
    EXPECT_TRUE(EqualRect(&rect, &info.rcWork));
    m_window->SetMode(WIN32_WINDOW_MODE_WINDOWED, WIN32_WINDOW_STYLE_MONITOR, nullptr);
    m_window->FitRect(&rect, requested, false);
    EXPECT_TRUE(EqualRect(&rect, &info.rcMonitor));

    // Hidden windows are not counted; leaving hidden counts again.
    m_window->SetMode(WIN32_WINDOW_MODE_HIDDEN, 0, nullptr);
    EXPECT_EQ(Win32WindowGetCount(), counted - 1);
    // Repeated to show that the count follows changes into and out of hidden and not calls; a
    // second decrement here would let the last-window logic fire too early.
    m_window->SetMode(WIN32_WINDOW_MODE_HIDDEN, 0, nullptr);
    EXPECT_EQ(Win32WindowGetCount(), counted - 1);
    // Show must do nothing while the mode is hidden; the same call after the return to windowed
    // makes the window visible.
    m_window->Show();
    EXPECT_FALSE(IsWindowVisible(m_handle));
    m_window->SetMode(WIN32_WINDOW_MODE_WINDOWED, 0, nullptr);
    EXPECT_EQ(Win32WindowGetCount(), counted);
    m_window->Show();
    EXPECT_TRUE(IsWindowVisible(m_handle));

    // A parent makes it a visible child.
    HWND parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    m_window->SetMode(WIN32_WINDOW_MODE_WINDOWED, 0, parent);
    EXPECT_EQ(GetParent(m_handle), parent);
    EXPECT_EQ(Style() & (WS_CHILD | WS_VISIBLE | WS_CAPTION), LONG_PTR(WS_CHILD | WS_VISIBLE));
    // Destroyed ahead of its parent, because DestroyWindow on a parent takes its children with it.
    // TearDown then sees a dead handle and skips its own Destroy.
    m_window->Destroy();
    DestroyWindow(parent);
}

// Requests and results are client rectangles, so the caption lies above their top edge. With a
// work area of 0,0 to 1920,1040 and a top border of 30, a 100-wide request far to the left ends at
// -70 to 30, and one far to the right starts at 1890: 30 pixels stay reachable. One far above gets
// top 30. One far below gets top 1040, which leaves just the caption on the work area.
TEST_F(Win32WindowTest, FitRectKeepsACaptionOnTheWorkArea) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(m_window->GetMonitor(), &info));
    const RECT& work = info.rcWork;
    int caption = m_window->GetBorders().top;
    int workCx = work.right - work.left;
    int workCy = work.bottom - work.top;
    const struct {
        const char* what;
        RECT requested;
        bool keep;
        RECT expected;
    } cases[] = {
        {"inside", {work.left + 10, work.top + caption + 5, work.left + 110, work.top + caption + 85}, false,
         {work.left + 10, work.top + caption + 5, work.left + 110, work.top + caption + 85}},
        {"keep position", {300, 300, 400, 380}, true,
         {work.left, work.top + caption, work.left + 100, work.top + caption + 80}},
        {"too large", {work.left, work.top + caption, work.left + workCx + 500, work.top + workCy + 500}, false,
         {work.left, work.top + caption, work.right, work.bottom}},
        {"far left", {work.left - 5000, work.top + caption, work.left - 4900, work.top + caption + 50}, false,
         {work.left + caption - 100, work.top + caption, work.left + caption, work.top + caption + 50}},
        {"far right", {work.right + 100, work.top + caption, work.right + 200, work.top + caption + 50}, false,
         {work.right - caption, work.top + caption, work.right - caption + 100, work.top + caption + 50}},
        {"above", {work.left, work.top - 500, work.left + 100, work.top - 450}, false,
         {work.left, work.top + caption, work.left + 100, work.top + caption + 50}},
        {"below", {work.left, work.bottom + 500, work.left + 100, work.bottom + 550}, false,
         {work.left, work.bottom, work.left + 100, work.bottom + 50}},
    };
    // With the flag true, the requested 300,300 is dropped: only the size of 100 by 80 survives,
    // set at the work area's corner below the caption. The oversized request loses its extra size,
    // so its right and bottom edges meet those of the work area.
    for (const auto& c : cases) {
        RECT out;
        m_window->FitRect(&out, c.requested, c.keep);
        EXPECT_EQ(out.left, c.expected.left) << c.what;
        EXPECT_EQ(out.top, c.expected.top) << c.what;
        EXPECT_EQ(out.right, c.expected.right) << c.what;
        EXPECT_EQ(out.bottom, c.expected.bottom) << c.what;
    }
}

TEST_F(Win32WindowTest, MovePlacesTheClientArea) {
    // The position and size describe the client area, so the outer window starts further up and
    // left by the border sizes.
    m_window->Move(100, 120, 320, 240);
    RECT client;
    m_window->GetClientRect(&client);
    EXPECT_EQ(client.left, 100);
    EXPECT_EQ(client.top, 120);
    EXPECT_EQ(client.right - client.left, 320);
    EXPECT_EQ(client.bottom - client.top, 240);

    // Full screen: the size goes out as a maximised WM_SIZE, which the input layer reports.
    m_window->SetMode(WIN32_WINDOW_MODE_FULLSCREEN, 0, nullptr);
    // Without this, a size entry from the mode change could be taken for the one that Move
    // produces.
    WindowTestDrain();
    s_windowTestNotes.clear();
    m_window->Move(0, 0, 640, 480);
    OsMsg msg;
    bool sized = false;
    // Reads the whole queue and accepts a match anywhere, since other input entries may surround
    // the size message.
    while (OsInputGetMsg(&msg))
        sized |= msg.type == OS_MSG_WINDOW_SIZE && msg.x == 640 && msg.y == 480;
    EXPECT_TRUE(sized);
    RECT outer;
    GetWindowRect(m_handle, &outer);
    // Full screen has no borders, so the outer size equals the client size that was asked for.
    EXPECT_EQ(outer.right - outer.left, 640);
    EXPECT_EQ(outer.bottom - outer.top, 480);
}

TEST_F(Win32WindowTest, TitleOperations) {
    m_window->SetTitle("Another title");
    char title[64] = {};
    GetWindowTextA(m_handle, title, 64);
    EXPECT_STREQ(title, "Another title");
    EXPECT_FALSE(m_window->IsIconic());
}

// One bit per pixel, most significant bit first, set where the alpha is below 128: 32 by 32 pixels
// fill 128 bytes. Pixel 9 falls in byte 9 / 8 = 1 at bit 9 % 8 = 1, hence 0x40, and pixel 1023 is
// the lowest bit of byte 127. The values 127 and 128 pin both sides of the threshold within the
// first byte.
TEST(Win32WindowCursor, MaskFromAlpha) {
    uint8_t alpha[32 * 32];
    memset(alpha, 255, sizeof(alpha));
    alpha[0] = 127;   // transparent
    alpha[1] = 128;   // shown
    alpha[9] = 0;     // second byte, second bit
    alpha[1023] = 64; // last pixel
    uint8_t mask[128];
    Win32WindowBuildCursorMask(alpha, mask);
    EXPECT_EQ(mask[0], 0x80);
    EXPECT_EQ(mask[1], 0x40);
    EXPECT_EQ(mask[127], 0x01);
    for (int i = 2; i < 127; ++i)
        ASSERT_EQ(mask[i], 0) << i;
}

TEST_F(Win32WindowTest, CursorFromBitmapBecomesTheClassCursor) {
    uint32_t colour32[32 * 32];
    uint16_t colour16[32 * 32];
    uint8_t alpha[32 * 32];
    for (int i = 0; i < 32 * 32; ++i) {
        colour32[i] = 0xFF00FF00;
        colour16[i] = 0x07E0;
        // Wraps at 256, so the alpha runs through its full range four times and the mask gets both
        // shown and transparent pixels.
        alpha[i] = uint8_t(i);
    }
    m_window->SetCursorBitmap(WIN32_WINDOW_CURSOR_ARGB8888, colour32, alpha, 3, 4);
    ASSERT_NE(m_window->GetCursor(), nullptr);
    EXPECT_EQ(HCURSOR(GetClassLongPtrW(m_handle, GCLP_HCURSOR)), m_window->GetCursor());
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(m_window->GetCursor(), &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 3u);
    EXPECT_EQ(info.yHotspot, 4u);
    // GetIconInfo creates both bitmaps for the caller, who has to delete them.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);

    m_window->SetCursorBitmap(WIN32_WINDOW_CURSOR_RGB565, colour16, alpha, 0, 0);
    EXPECT_NE(m_window->GetCursor(), nullptr);
    // Another format only removes the cursor.
    m_window->SetCursorBitmap(1, colour32, alpha, 0, 0);
    EXPECT_EQ(m_window->GetCursor(), nullptr);
    EXPECT_EQ(GetClassLongPtrW(m_handle, GCLP_HCURSOR), 0);
    // Set once more because the unknown format has just removed the cursor, and RemoveCursor needs
    // one to take away.
    m_window->SetCursorBitmap(WIN32_WINDOW_CURSOR_ARGB8888, colour32, alpha, 0, 0);
    m_window->RemoveCursor();
    EXPECT_EQ(m_window->GetCursor(), nullptr);
    EXPECT_EQ(GetClassLongPtrW(m_handle, GCLP_HCURSOR), 0);
}

// The process priority serves as a marker. It is raised first, so that it stays raised after one
// of two windows goes and drops to normal only when the last one does, together with WM_QUIT being
// posted.
TEST_F(Win32WindowTest, DestroyNotifiesAndTheLastWindowEndsTheLoop) {
    // A second window: destroying one of two leaves the loop running.
    CWin32Window* second = Win32WindowCreate("second", 0, WindowTestNotify, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(Win32WindowGetCount(), m_countBefore + 2);
    SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);
    s_windowTestNotes.clear();
    second->Destroy();
    EXPECT_EQ(Codes(), std::vector<uint32_t>{WIN32_WINDOW_DESTROYED});
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(ABOVE_NORMAL_PRIORITY_CLASS));

    // Only with no foreign windows at the start is m_window really the last one; otherwise its
    // destruction would neither post WM_QUIT nor reset the priority.
    if (m_countBefore == 0) {
        m_window->Destroy();
        EXPECT_FALSE(IsWindow(m_handle));
        EXPECT_EQ(Win32WindowGetCount(), 0u);
        EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(NORMAL_PRIORITY_CLASS));
    }
    // Needed when the block above was skipped, since the raised priority would otherwise last for
    // the rest of the run.
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

// Another program's window of that class is hidden and told to go.
std::vector<UINT> s_windowTestMomMessages;
// Swallows both destroy messages, so the window outlives them and its visibility can still be
// examined afterwards.
LRESULT CALLBACK WindowTestMomProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
        s_windowTestMomMessages.push_back(message);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Creating a device window must find the window of this class, hide it and send it WM_DESTROY
// followed by WM_NCDESTROY. The null callback also shows that notifications are optional.
TEST(Win32WindowMom, OverlayWindowIsHiddenAndSentDestroy) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowTestMomProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "MOM Class";
    RegisterClassA(&windowClass);
    HWND mom = CreateWindowExA(0, "MOM Class", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    ASSERT_TRUE(mom);
    s_windowTestMomMessages.clear();
    CWin32Window* window = Win32WindowCreate("mom test", 0, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(mom));
    EXPECT_EQ(s_windowTestMomMessages, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
    window->Destroy();
    // Sending the messages did not free the window, so it is really destroyed here. That has to
    // precede UnregisterClassA, which fails while a window of the class exists.
    DestroyWindow(mom);
    UnregisterClassA("MOM Class", windowClass.hInstance);
    // There is no fixture to do it here, and destroying the last window can leave a WM_QUIT behind
    // for the next test.
    WindowTestDrain();
}

} // namespace
