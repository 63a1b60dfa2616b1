// Native dialog windows under Xvfb: size and placement, fonts, drawing into the
// surface, text measuring and wrapping, input, timers, closing and the pump.
#include "Base/Os/Win32/OsWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Test double for COsWindow: counts idle and paint calls and keeps every input message, so a test
// can compare what arrived with what it sent. Tests run code inside a paint through m_paint.
class WindowProbe : public COsWindow {
public:
    WindowProbe(uint32_t width, uint32_t height, bool closable = true)
        : COsWindow("probe", width, height, closable) {}
    void OnIdle() override { ++m_idles; }
    // Stores a copy of the message, so it can still be checked after the call has returned.
    void OnInput(const OsMsg* osMsg) override { m_inputs.push_back(*osMsg); }
    // The paint is counted before the callback runs, and also when no callback is set.
    void OnPaint(uint8_t* pixels, uint32_t width) override {
        ++m_paints;
        if (m_paint)
            m_paint(pixels, width);
    }

    int m_idles = 0;
    int m_paints = 0;
    std::vector<OsMsg> m_inputs;
    // Empty by default. Once set it runs in every paint, also one caused by WM_PAINT, so what a
    // lambda captures by reference must outlive the last paint.
    std::function<void(uint8_t*, uint32_t)> m_paint;
};

class OsWindowTest : public ::testing::Test {
protected:
    // The locale setting and the priority class belong to no single window, so a test that changed
    // them would otherwise influence the tests after it.
    void TearDown() override {
        OsWindowTestSetLocale(~0u, ~0u);
        // Deactivation lowers the process's priority class.
        SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    }
    // Dispatches all messages queued for this thread and returns as soon as none is left, without
    // waiting. Tests call it to get the messages of window creation out of the way before they
    // count paints or inputs.
    static void Drain() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
};

TEST_F(OsWindowTest, SizeRoundingPlacementAndStyle) {
    WindowProbe window(301, 150, false);
    HWND handle = window.GetHandle();
    ASSERT_TRUE(handle);
    // Both sides are rounded up to a multiple of 4: 301 becomes 304 and 150 becomes 152.
    EXPECT_EQ(window.GetWidth(), 304u);
    EXPECT_EQ(window.GetHeight(), 152u);
    RECT client;
    GetClientRect(handle, &client);
    EXPECT_EQ(client.right, 304);
    EXPECT_EQ(client.bottom, 152);
    POINT origin = {0, 0};
    // The client area is what gets centred, not the frame around it, so its origin is converted to
    // screen coordinates. On a screen 1024 wide, x would be (1024 - 304) / 2 = 360.
    ClientToScreen(handle, &origin);
    EXPECT_EQ(origin.x, (GetSystemMetrics(SM_CXSCREEN) - 304) / 2);
    EXPECT_EQ(origin.y, (GetSystemMetrics(SM_CYSCREEN) - 152) / 2);
    char name[64];
    GetClassNameA(handle, name, sizeof(name));
    EXPECT_STREQ(name, "Hollowmere_Dialog_Class");
    LONG style = GetWindowLongA(handle, GWL_STYLE);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_SYSMENU);
    EXPECT_EQ(OsWindowGetActive(), handle);

    // The closable argument defaults to true, which adds the system menu. A height of 1 rounds up
    // to 4, while the width of 4 is already a multiple and stays. The newest window becomes the
    // active one.
    WindowProbe closable(4, 1);
    EXPECT_TRUE(GetWindowLongA(closable.GetHandle(), GWL_STYLE) & WS_SYSMENU);
    EXPECT_EQ(closable.GetWidth(), 4u);
    EXPECT_EQ(closable.GetHeight(), 4u);
    EXPECT_EQ(OsWindowGetActive(), closable.GetHandle());
}

TEST_F(OsWindowTest, NineFonts) {
    OsWindowTestSetLocale(1, 1);
    WindowProbe window(100, 100);
    struct Expect {
        int height;
        const char* face;
        uint32_t sizeClass;
    };
    // Each height is added three times, as plain, bold and underlined, so the three rows give the
    // nine fonts with indices 0 to 8.
    const Expect expects[] = {{-15, "MS Shell Dlg", 2}, {-18, "MS Shell Dlg", 3}, {-22, "", 3}};
    uint32_t index = 0;
    for (const Expect& e : expects) {
        for (int kind = 0; kind < 3; ++kind, ++index) {
            ASSERT_EQ(window.AddFont(e.height, kind == 1, kind == 2), index);
            LOGFONTA font;
            // GetObjectA returns the number of bytes it filled in, so a full LOGFONTA shows that
            // the handle is a live font.
            ASSERT_EQ(GetObjectA(window.GetFont(index), sizeof(font), &font), int(sizeof(font)));
            EXPECT_EQ(font.lfHeight, e.height);
            EXPECT_EQ(font.lfWeight, kind == 1 ? FW_BOLD : FW_NORMAL);
            EXPECT_EQ(font.lfUnderline != 0, kind == 2);
            EXPECT_FALSE(font.lfItalic);
            EXPECT_STREQ(font.lfFaceName, e.face);
            // A negative lfHeight asks for a character height instead of a cell height;
            // GetFontHeight gives the same number without the sign.
            EXPECT_EQ(window.GetFontHeight(index), -e.height);
            EXPECT_EQ(window.GetFontSizeClass(index), e.sizeClass);
        }
    }
    // The boundary between the two smallest classes tested: 11 gives class 1, and 12, passed as
    // -12, gives class 2.
    EXPECT_EQ(window.GetFontSizeClass(window.AddFont(11, false, false)), 1u);
    EXPECT_EQ(window.GetFontSizeClass(window.AddFont(-12, false, false)), 2u);
    // Eleven fonts exist by now, 0 to 10. An index beyond them must yield 0 instead of reading
    // past the list.
    EXPECT_EQ(window.GetFontHeight(99), 0);
    EXPECT_EQ(window.GetFontSizeClass(99), 0u);
    // Font 0 was added under locale (1, 1) and had class 2 there. The class follows the current
    // locale at each query, and a 0 in either number is enough to turn it into 0.
    OsWindowTestSetLocale(0, 1);
    EXPECT_EQ(window.GetFontSizeClass(0), 0u);
    OsWindowTestSetLocale(1, 0);
    EXPECT_EQ(window.GetFontSizeClass(0), 0u);
}

TEST_F(OsWindowTest, DrawsIntoSurfaceAndWindow) {
    WindowProbe window(30, 20);
    Drain();
    DWORD face = GetSysColor(COLOR_BTNFACE);
    bool filled = true;
    window.m_paint = [&](uint8_t* pixels, uint32_t width) {
        // The callback gets the rounded width, 32 for the 30 asked for, and must use it to step
        // from row to row.
        EXPECT_EQ(width, 32u);
        for (uint32_t i = 0; i < 32 * 20; ++i) {
            // The surface is expected to be filled with the dialog colour before OnPaint is
            // called. One wrong pixel among the 640 clears the flag for good, which gives a single
            // failure at the end.
            filled &= pixels[i * 3] == GetBValue(face) && pixels[i * 3 + 1] == GetGValue(face) &&
                      pixels[i * 3 + 2] == GetRValue(face);
        }
        // Row 5, column 7: {blue, green, red}, rows top-down without padding.
        uint8_t* pixel = pixels + (5 * width + 7) * 3;
        // The byte offset is (5 * 32 + 7) * 3 = 501. Blue comes first, so these bytes read back as
        // RGB(0x10, 0x20, 0x30).
        pixel[0] = 0x30;
        pixel[1] = 0x20;
        pixel[2] = 0x10;
    };
    int before = window.m_paints;
    // A null result means the window was drawn. The paint happens within the call, so the counter
    // can be checked right after it.
    EXPECT_EQ(OsWindowBeginDraw(&window), nullptr);
    EXPECT_EQ(window.m_paints, before + 1);
    EXPECT_TRUE(filled);
    HDC dc = GetDC(window.GetHandle());
    // Read from the window itself, which shows that the surface was copied there. The neighbour at
    // column 8 still has the background, so exactly one pixel changed in that direction.
    EXPECT_EQ(GetPixel(dc, 7, 5), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(GetPixel(dc, 8, 5), face);
    ReleaseDC(window.GetHandle(), dc);

    // WM_PAINT renders too.
    InvalidateRect(window.GetHandle(), nullptr, FALSE);
    // UpdateWindow sends WM_PAINT straight to the window procedure, so no pumping is needed before
    // the count is checked.
    UpdateWindow(window.GetHandle());
    EXPECT_EQ(window.m_paints, before + 2);
    before = window.m_paints;

    // A closed window is not drawn; its record is handed back.
    window.Close();
    EXPECT_NE(OsWindowBeginDraw(&window), nullptr);
    EXPECT_EQ(window.m_paints, before);
}

TEST_F(OsWindowTest, DestroyedWhileRenderingIsFatal) {
    // The statement runs in a child process, so the assertion ends only that one. The text must
    // appear in the child's error output: destroying the window asserts that no drawing context is
    // in use.
    EXPECT_DEATH(
        {
            auto* window = new WindowProbe(20, 20);
            window->m_paint = [window](uint8_t*, uint32_t) { delete window; };
            OsWindowBeginDraw(window);
        },
        "!data->memDc");
}

TEST_F(OsWindowTest, ActivationSetsPriorityClass) {
    WindowProbe window(20, 20);
    // SendMessageA to a window of the same thread calls its procedure directly, so the new
    // priority class is in force on the next line. FALSE stands for deactivation.
    SendMessageA(window.GetHandle(), WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(IDLE_PRIORITY_CLASS));
    SendMessageA(window.GetHandle(), WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(NORMAL_PRIORITY_CLASS));
}

TEST_F(OsWindowTest, MeasureAndWrap) {
    WindowProbe window(400, 100);
    uint32_t font = window.AddFont(-15, false, false);
    Drain();
    const char* text = "alpha beta gamma";
    const char* rest = nullptr;
    EXPECT_EQ(window.MeasureText(font, text), 0); // only while rendering
    // Outside a paint nothing is drawn, but the rest is still set to the end of the text, so a
    // caller that loops until the rest is empty comes to an end.
    window.DrawTextLine(font, 0, nullptr, 0, text, &rest);
    EXPECT_STREQ(rest, "");

    std::vector<std::string> rests;
    window.m_paint = [&](uint8_t*, uint32_t) {
        // Only font 0 was added; an unknown index measures as 0.
        EXPECT_EQ(window.MeasureText(7, text), 0);
        // Wide enough for "alpha" and two letters of the second word, so a wrapped line has to go
        // back to the space.
        int width = window.MeasureText(font, "alpha be");
        EXPECT_GT(width, window.MeasureText(font, "alpha"));
        RECT rect = {0, 0, width, 40};
        const char* out;
        // Ends inside the second word: the first word and its space are drawn.
        window.DrawTextLine(font, 0x0000FF, &rect, OS_WINDOW_TEXT_WRAP, text, &out);
        rests.push_back(out);
        // Without wrapping the whole line is drawn (clipped); one line break is consumed.
        window.DrawTextLine(font, 0, &rect, OS_WINDOW_TEXT_CENTER, "one  \n\ntwo", &out);
        rests.push_back(out);
        // A space after the first character still takes the cut; one before it does not.
        RECT narrow = {0, 0, window.MeasureText(font, "a bcd"), 40};
        // Five characters fit, "a bcd". The cut goes back to the blank at index 1, so "bcdefgh" is
        // left.
        window.DrawTextLine(font, 0, &narrow, OS_WINDOW_TEXT_WRAP | OS_WINDOW_TEXT_RIGHT,
                            "a bcdefgh", &out);
        rests.push_back(out);
        RECT leading = {0, 0, window.MeasureText(font, " bcd"), 40};
        // The only blank is at index 0, and cutting there would draw nothing. Four characters fit,
        // the cut falls one after them, " bcde" is drawn and "fgh" is left.
        window.DrawTextLine(font, 0, &leading, OS_WINDOW_TEXT_WRAP, " bcdefgh", &out);
        rests.push_back(out);
        // Scripts without spaces cut one character after the last that fits.
        OsWindowTestSetLocale(5, 8);
        // Eight characters fit, "alpha be", so the cut comes after the ninth and leaves "a gamma",
        // although there is a blank to go back to.
        window.DrawTextLine(font, 0, &rect, OS_WINDOW_TEXT_WRAP | OS_WINDOW_TEXT_BOTTOM, text,
                            &out);
        rests.push_back(out);
        OsWindowTestSetLocale(~0u, ~0u);
        // All fits: the whole line.
        RECT wide = {0, 0, 400, 40};
        window.DrawTextLine(font, 0, &wide, OS_WINDOW_TEXT_WRAP | OS_WINDOW_TEXT_VCENTER, text,
                            &out);
        rests.push_back(out);
    };
    OsWindowBeginDraw(&window);
    // The callback adds six entries per paint, so this shows it ran exactly once, and it guards
    // the indexing below.
    ASSERT_EQ(rests.size(), 6u);
    EXPECT_EQ(rests[0], "beta gamma");
    EXPECT_EQ(rests[1], "\ntwo");
    EXPECT_EQ(rests[2], "bcdefgh");
    EXPECT_EQ(rests[3], "fgh");
    EXPECT_EQ(rests[4], "a gamma"); // "alpha bet" drawn
    EXPECT_EQ(rests[5], "");
}

TEST_F(OsWindowTest, InputTimerAndClose) {
    auto window = std::make_unique<WindowProbe>(200, 100);
    HWND handle = window->GetHandle();
    Drain();
    window->m_inputs.clear();
    // The low word of the last argument is the repeat count 1, and bits 16 to 23 hold the scan
    // code 0x1E.
    SendMessageA(handle, WM_KEYDOWN, 'A', (0x1E << 16) | 1);
    SendMessageA(handle, WM_CHAR, 'a', (0x1E << 16) | 1);
    SendMessageA(handle, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 6));
    // Pressing the button captures the mouse, so the release arrives even when the pointer has
    // left the window; the release gives the capture up again.
    EXPECT_EQ(GetCapture(), handle);
    SendMessageA(handle, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    EXPECT_EQ(GetCapture(), nullptr);
    // Not an input message: the count of four below shows that it was not passed to OnInput.
    SendMessageA(handle, WM_USER, 0, 0);
    // The window's own release of the capture comes first, as a lost capture.
    std::erase_if(window->m_inputs,
                  [](const OsMsg& msg) { return msg.type == OS_MSG_CAPTURE_LOST; });
    ASSERT_EQ(window->m_inputs.size(), 4u);
    EXPECT_EQ(window->m_inputs[0].type, uint32_t(OS_MSG_KEY_DOWN));
    EXPECT_EQ(window->m_inputs[0].value, 65u);
    EXPECT_EQ(window->m_inputs[1].type, uint32_t(OS_MSG_CHAR));
    EXPECT_EQ(window->m_inputs[2].type, uint32_t(OS_MSG_MOUSE_DOWN));
    EXPECT_EQ(window->m_inputs[2].x, 5);
    EXPECT_EQ(window->m_inputs[3].type, uint32_t(OS_MSG_MOUSE_UP));

    window->SetTimer(5);
    auto start = std::chrono::steady_clock::now();
    bool ticked = false;
    while (!ticked && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        // The pump must return true as long as a window is open. The tick arrives through OnInput,
        // and the loop gives up after five seconds.
        ASSERT_TRUE(OsWindowPumpMessages(false));
        for (const OsMsg& msg : window->m_inputs)
            ticked |= msg.type == OS_MSG_TIMER;
        Sleep(1);
    }
    EXPECT_TRUE(ticked);
    window->KillTimer();

    // The close box destroys the window; the object stays, and a second close is harmless.
    SendMessageA(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window->GetHandle(), nullptr);
    EXPECT_EQ(OsWindowGetActive(), nullptr);
    SendMessageA(handle, WM_CLOSE, 0, 0);
    window->Close();
    // Starting a timer on a closed window must do nothing, and so must the key sent to the dead
    // handle below.
    window->SetTimer(5);
    size_t inputs = window->m_inputs.size();
    SendMessageA(handle, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(window->m_inputs.size(), inputs);
    // With no window left the pump reports false even when asked to wait; otherwise it would block
    // here. The same holds once the object is gone.
    EXPECT_FALSE(OsWindowPumpMessages(true));
    window.reset();
    EXPECT_FALSE(OsWindowPumpMessages(false));
}

TEST_F(OsWindowTest, PumpIdlesAndSlotsAreReused) {
    EXPECT_FALSE(OsWindowPumpMessages(true));
    auto first = std::make_unique<WindowProbe>(50, 50);
    auto second = std::make_unique<WindowProbe>(60, 60);
    // Messages of the system may still arrive: pump until the queue is found empty.
    for (int i = 0; i < 1000 && !first->m_idles; ++i)
        EXPECT_TRUE(OsWindowPumpMessages(false));
    // Idle calls go to both open windows on each empty pass, and both existed before the first
    // pump, so their counts stay equal.
    EXPECT_GE(first->m_idles, 1);
    EXPECT_EQ(second->m_idles, first->m_idles);
    // Messages of a window reach its own object after the slots are reused.
    first.reset();
    auto third = std::make_unique<WindowProbe>(70, 70);
    Drain();
    second->m_inputs.clear();
    third->m_inputs.clear();
    // No timer was started, so this message is the only input. It must reach the third window and
    // leave the second alone.
    SendMessageA(third->GetHandle(), WM_TIMER, 1, 0);
    EXPECT_EQ(third->m_inputs.size(), 1u);
    EXPECT_EQ(second->m_inputs.size(), 0u);
    EXPECT_EQ(third->GetWidth(), 72u);
    // With every window closed the pump has none to wait for.
    second->Close();
    third->Close();
    EXPECT_FALSE(OsWindowPumpMessages(true));
}

TEST_F(OsWindowTest, CenterMinimizeRestore) {
    WindowProbe window(200, 100);
    HWND handle = window.GetHandle();
    // Moves the window off the screen, so that centring has to change its position. SWP_NOSIZE
    // makes the two zero sizes count for nothing.
    SetWindowPos(handle, nullptr, -500, 3000, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    OsWindowCenter(handle);
    RECT rect;
    GetWindowRect(handle, &rect);
    int width = rect.right - rect.left;
    // Unlike the placement at creation, the whole window with its frame is centred here, hence the
    // width from GetWindowRect.
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    // Larger than the screen: kept at the top left.
    SetWindowPos(handle, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN) + 300, 50, SWP_NOZORDER);
    OsWindowCenter(handle);
    GetWindowRect(handle, &rect);
    // Plain centring would give (screen - (screen + 300)) / 2 = -150, which would put the left
    // edge out of reach; it is held at 0.
    EXPECT_EQ(rect.left, 0);
    OsWindowMinimize(handle);
    EXPECT_TRUE(IsIconic(handle));
    // Minimizing twice must not need two restores.
    OsWindowMinimize(handle);
    OsWindowRestore(handle);
    EXPECT_FALSE(IsIconic(handle));
    // The handle is dead from here on; the three calls only have to return.
    window.Close();
    OsWindowMinimize(handle);
    OsWindowRestore(handle);
    OsWindowCenter(handle);
}

} // namespace
