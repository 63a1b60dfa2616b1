// The kit's dialog under Xvfb: focus, keys, mouse and hover driven through its input
// records, and the message and question windows driven by posted messages.
#include "Base/Os/Win32/WindowTestUtil.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Kv/Alert/Os/Win32/Alert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

class AlertProbeDialog : public AlertDialog {
public:
    AlertProbeDialog() : AlertDialog("probe", 200, 100, true) {}
    void OnCommand(uint32_t id) override { m_commands.push_back(id); }
    void Send(uint32_t type, uint32_t value, int32_t x = 0, int32_t y = 0) {
        OsMsg msg = {type, x, y, value, 0, nullptr};
        OnInput(&msg);
    }
    std::vector<uint32_t> m_commands;
};

// text, button A (default), link, a tab stop that is not push-like, button B.
struct AlertProbe {
    AlertProbe() {
        AlertDialogAddControls(
            &dialog,
            {fill = new AlertCtlFill(0, {0, 0, 200, 100}, 0xFF808080),
             text = new AlertCtlText(0, {0, 0, 100, 10}, 0, 0, "text"),
             a = new AlertCtlButton(1, {10, 20, 50, 40}, CTL_FLAG_DEFAULT, 0xFF808080, 0, "A"),
             link = new AlertCtlLink(2, {60, 20, 100, 40}, 0, 0, 0, "link"),
             plain = new AlertCtl(3, {110, 20, 130, 40}, CTL_FLAG_TABSTOP),
             b = new AlertCtlButton(4, {140, 20, 180, 40}, 0, 0xFF808080, 0, "B")});
    }
    AlertCtl* Focused() { return AlertDialogFindByFlags(&dialog, CTL_FLAG_FOCUS); }
    AlertCtl* Shown() { return AlertDialogFindByFlags(&dialog, CTL_FLAG_DEFAULT_SHOWN); }
    AlertCtl* Pressed() { return AlertDialogFindByFlags(&dialog, CTL_FLAG_PRESSED); }

    AlertProbeDialog dialog;
    AlertCtl *fill, *text, *a, *link, *plain, *b;
};

void AlertSetShift(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

TEST(AlertDialog, FocusWalksTheTabStopsAndWraps) {
    AlertProbe p;
    EXPECT_EQ(p.Focused(), p.a);
    EXPECT_EQ(p.Shown(), p.a);
    EXPECT_TRUE(p.dialog.IsDirty());
    struct Step {
        uint32_t key;
        bool shift;
        AlertCtl* AlertProbe::*focused;
        AlertCtl* AlertProbe::*shown;
    };
    const Step steps[] = {
        {KEY_TAB, false, &AlertProbe::link, &AlertProbe::link}, // the link is push-like
        {KEY_TAB, false, &AlertProbe::plain, &AlertProbe::a},   // back to the default button
        {KEY_TAB, false, &AlertProbe::b, &AlertProbe::b},
        {KEY_TAB, false, &AlertProbe::a, &AlertProbe::a}, // wraps to the first
        {KEY_TAB, true, &AlertProbe::b, &AlertProbe::b},  // wraps to the last
        {KEY_UP, false, &AlertProbe::plain, &AlertProbe::a},
        {KEY_LEFT, false, &AlertProbe::link, &AlertProbe::link},
        {KEY_DOWN, false, &AlertProbe::plain, &AlertProbe::a},
        {KEY_RIGHT, false, &AlertProbe::b, &AlertProbe::b},
    };
    int index = 0;
    for (const Step& step : steps) {
        AlertSetShift(step.shift);
        p.dialog.Send(OS_MSG_KEY_DOWN, step.key);
        EXPECT_EQ(p.Focused(), p.*step.focused) << "step " << index;
        EXPECT_EQ(p.Shown(), p.*step.shown) << "step " << index;
        ++index;
    }
    AlertSetShift(false);
    // One control at a time holds either flag.
    uint32_t focused = 0;
    for (uint32_t i = 0; i < p.dialog.GetControlCount(); ++i)
        focused += (p.dialog.GetControl(i)->m_flags & CTL_FLAG_FOCUS) != 0;
    EXPECT_EQ(focused, 1u);
    EXPECT_TRUE(p.dialog.m_commands.empty());
}

TEST(AlertDialog, EnterAndSpacePressAndActivateOnRelease) {
    AlertProbe p;
    p.dialog.Send(OS_MSG_KEY_DOWN, KEY_RETURN);
    EXPECT_EQ(p.Pressed(), p.a);
    EXPECT_TRUE(p.dialog.m_commands.empty());
    // Keys that move the focus wait while a control is held down.
    p.dialog.Send(OS_MSG_KEY_DOWN, KEY_TAB);
    EXPECT_EQ(p.Focused(), p.a);
    p.dialog.Send(OS_MSG_KEY_UP, KEY_RETURN);
    EXPECT_EQ(p.Pressed(), nullptr);
    EXPECT_EQ(p.dialog.m_commands, std::vector<uint32_t>{1});

    // Space on the focused link runs it on release.
    p.dialog.Send(OS_MSG_KEY_DOWN, KEY_TAB);
    p.dialog.Send(OS_MSG_KEY_DOWN, KEY_SPACE);
    p.dialog.Send(OS_MSG_KEY_UP, KEY_SPACE);
    EXPECT_EQ(p.dialog.m_commands, (std::vector<uint32_t>{1, 2}));

    // On a control that is not push-like, Space does nothing and Enter presses the
    // control with the default frame.
    p.dialog.Send(OS_MSG_KEY_DOWN, KEY_TAB);
    ASSERT_EQ(p.Focused(), p.plain);
    p.dialog.Send(OS_MSG_KEY_DOWN, KEY_SPACE);
    EXPECT_EQ(p.Pressed(), nullptr);
    p.dialog.Send(OS_MSG_KEY_UP, KEY_SPACE);
    p.dialog.Send(OS_MSG_KEY_DOWN, KEY_RETURN);
    EXPECT_EQ(p.Pressed(), p.a);
    p.dialog.Send(OS_MSG_KEY_UP, KEY_RETURN);
    EXPECT_EQ(p.dialog.m_commands, (std::vector<uint32_t>{1, 2, 1}));
    // A release without a press runs nothing.
    p.dialog.Send(OS_MSG_KEY_UP, KEY_RETURN);
    EXPECT_EQ(p.dialog.m_commands.size(), 3u);
}

TEST(AlertDialog, MouseRunsOnlyWhatWasPressedAndReleasedOnIt) {
    AlertProbe p;
    // Pressed on A, released over B: neither runs, and nothing stays pressed.
    p.dialog.Send(OS_MSG_MOUSE_DOWN, OS_MOUSE_LEFT, 15, 25);
    EXPECT_EQ(p.Pressed(), p.a);
    p.dialog.Send(OS_MSG_MOUSE_UP, OS_MOUSE_LEFT, 150, 25);
    EXPECT_EQ(p.Pressed(), nullptr);
    // Pressed on the background, released over A.
    p.dialog.Send(OS_MSG_MOUSE_DOWN, OS_MOUSE_LEFT, 5, 90);
    p.dialog.Send(OS_MSG_MOUSE_UP, OS_MOUSE_LEFT, 15, 25);
    EXPECT_TRUE(p.dialog.m_commands.empty());
    // Any button; the last-added control under the pointer wins over the fill.
    p.dialog.Send(OS_MSG_MOUSE_DOWN, OS_MOUSE_RIGHT, 175, 39);
    p.dialog.Send(OS_MSG_MOUSE_UP, OS_MOUSE_RIGHT, 140, 20);
    EXPECT_EQ(p.dialog.m_commands, std::vector<uint32_t>{4});
    // Right and bottom edges are outside.
    EXPECT_EQ(AlertDialogHitTest(&p.dialog, 180, 25), p.fill);
    EXPECT_EQ(AlertDialogHitTest(&p.dialog, 150, 40), p.fill);
    EXPECT_EQ(AlertDialogHitTest(&p.dialog, 200, 50), nullptr);
}

TEST(AlertDialog, HoverMovesTheFocusButNotTheDefaultFrame) {
    AlertProbe p;
    // The system's own pointer moves must not reach the window: the pointer goes just
    // past its corner (a fixed spot such as 0, 0 can lie inside it).
    RECT rect = {};
    GetWindowRect(p.dialog.GetHandle(), &rect);
    SetCursorPos(rect.right + 20, rect.bottom + 20);
    p.dialog.Send(OS_MSG_MOUSE_MOVE, 0, 70, 25);
    EXPECT_TRUE(p.link->m_flags & CTL_FLAG_HOVER);
    // Over a control that does not react to the pointer: the hover ends.
    p.dialog.Send(OS_MSG_MOUSE_MOVE, 0, 5, 5);
    EXPECT_EQ(AlertDialogFindByFlags(&p.dialog, CTL_FLAG_HOVER), nullptr);
    p.dialog.Send(OS_MSG_TIMER, 0);
    EXPECT_EQ(p.Focused(), p.a);

    p.dialog.Send(OS_MSG_MOUSE_MOVE, 0, 70, 25);
    p.dialog.Send(OS_MSG_TIMER, 0);
    EXPECT_EQ(p.Focused(), p.link);
    EXPECT_EQ(p.Shown(), p.a);
    // A button press stops the pending hover.
    p.dialog.Send(OS_MSG_MOUSE_MOVE, 0, 150, 25);
    EXPECT_EQ(AlertDialogFindByFlags(&p.dialog, CTL_FLAG_HOVER), p.b);
    EXPECT_EQ(p.Focused(), p.link);

    // The window's own timer fires after 500 ms.
    p.dialog.Send(OS_MSG_MOUSE_MOVE, 0, 20, 25);
    auto start = std::chrono::steady_clock::now();
    while (p.Focused() != p.a &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        ASSERT_TRUE(OsWindowPumpMessages(false));
        Sleep(5);
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(p.Focused(), p.a);
    EXPECT_GE(elapsed, std::chrono::milliseconds(450));
    EXPECT_EQ(p.Shown(), p.a);
}

TEST(AlertDialog, IdleRedrawsTheControlsIntoTheWindow) {
    AlertProbe p;
    // The pump calls the idle operation once the queue is empty.
    for (int i = 0; i < 1000 && p.dialog.IsDirty(); ++i)
        ASSERT_TRUE(OsWindowPumpMessages(false));
    EXPECT_FALSE(p.dialog.IsDirty());
    HDC dc = GetDC(p.dialog.GetHandle());
    EXPECT_EQ(GetPixel(dc, 195, 95), RGB(0x80, 0x80, 0x80));
    // Button A: light top-left, the default frame in black around it.
    EXPECT_EQ(GetPixel(dc, 10, 20), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 11, 21), RGB(0xC0, 0xC0, 0xC0));
    ReleaseDC(p.dialog.GetHandle(), dc);
}

// The message and question windows, driven from the seam once their controls exist.
std::function<void(AlertDialog*)> s_alertTestDrive;
std::vector<std::string> s_alertTestUrls;

void AlertTestDrive(AlertDialog* dialog) {
    s_alertTestDrive(dialog);
}

intptr_t AlertTestOpenUrl(const char16_t* url) {
    std::string text;
    for (; *url; ++url)
        text += char(*url);
    s_alertTestUrls.push_back(text);
    return 42;
}

class AlertWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        AlertTestSetShowProc(AlertTestDrive);
        UrlTestSetOpenProc(AlertTestOpenUrl);
        s_alertTestUrls.clear();
    }
    void TearDown() override {
        AlertTestSetShowProc(nullptr);
        UrlTestSetOpenProc(nullptr);
        s_alertTestDrive = nullptr;
    }
};

TEST_F(AlertWindowTest, ShowLaysOutItsWindowAndOpensTheLink) {
    // The graphics device whose window the link minimises, on the recording back end.
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeSetRealTime(1, 0, 0); // closing the device ends a frame, which reads the clock
    CGrDdiRecorder recorder;
    HWND deviceWindow = CreateWindowExA(0, "STATIC", "device", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                        0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    recorder.onPacket = [&](const GrDdiRecordedPacket& recorded, void* live) {
        if (recorded.type == DDI_GET_WINDOW)
            *static_cast<DdiGetWindow*>(live)->window = deviceWindow;
    };
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_TRUE(GrDeviceExists());

    HWND shown = nullptr;
    s_alertTestDrive = [&](AlertDialog* dialog) {
        shown = dialog->GetHandle();
        RECT client;
        GetClientRect(shown, &client);
        EXPECT_EQ(client.right, 600);
        EXPECT_EQ(client.bottom, 200);
        char title[32];
        GetWindowTextA(shown, title, sizeof(title));
        EXPECT_STREQ(title, "Quorvast");
        EXPECT_FALSE(GetWindowLongA(shown, GWL_STYLE) & WS_SYSMENU);
        ASSERT_EQ(dialog->GetControlCount(), 4u);
        AlertCtl* button = dialog->GetControl(2);
        EXPECT_EQ(button->m_id, 2u);
        EXPECT_STREQ(button->GetText(), "OK");
        EXPECT_EQ(button->m_flags,
                  CTL_FLAG_DEFAULT | 0x19 | CTL_FLAG_FOCUS | CTL_FLAG_DEFAULT_SHOWN);
        EXPECT_EQ(button->m_rect.left, 262);
        EXPECT_EQ(button->m_rect.bottom, 190);
        char url[260];
        UrlGet(URL_ID_WIKI_SEARCH, sizeof(url), url);
        EXPECT_STREQ(dialog->GetControl(3)->GetText(), url);
        EXPECT_STREQ(dialog->GetControl(1)->GetText(), "message\nsecond line");
        dialog->Redraw();
        HDC dc = GetDC(shown);
        EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0xEC, 0xE9, 0xD8));
        ReleaseDC(shown, dc);
        // A click on the link, then Enter on the focused "OK".
        PostMessageA(shown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 130));
        PostMessageA(shown, WM_LBUTTONUP, 0, MAKELPARAM(20, 130));
        TestPostKey(shown, VK_RETURN, 0x1C);
    };
    AlertShow("message\nsecond line", URL_ID_WIKI_SEARCH);
    EXPECT_FALSE(IsWindow(shown));
    ASSERT_EQ(s_alertTestUrls.size(), 1u);
    EXPECT_TRUE(IsIconic(deviceWindow));

    HandleClose(device);
    DestroyWindow(deviceWindow);
    PropContextSet(previous);
    PropContextDestroy(context);
}

TEST_F(AlertWindowTest, AskAnswersYesNoOrClosed) {
    struct Case {
        std::function<void(HWND)> drive;
        bool answer;
    };
    const Case cases[] = {
        {[](HWND window) { TestPostKey(window, VK_RETURN, 0x1C); }, true},
        {[](HWND window) {
             TestPostKey(window, VK_TAB, 0x0F);
             TestPostKey(window, VK_SPACE, 0x39);
         },
         false},
        {[](HWND window) {
             PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(230, 170));
             PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(230, 170));
         },
         true},
        {[](HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }, false},
    };
    for (const Case& c : cases) {
        s_alertTestDrive = [&](AlertDialog* dialog) {
            ASSERT_EQ(dialog->GetControlCount(), 6u);
            EXPECT_STREQ(dialog->GetControl(3)->GetText(), "Yes");
            EXPECT_STREQ(dialog->GetControl(4)->GetText(), "No");
            EXPECT_TRUE(dialog->GetControl(3)->m_flags & CTL_FLAG_FOCUS);
            c.drive(dialog->GetHandle());
        };
        EXPECT_EQ(AlertAsk("message", "question?", 1), c.answer);
    }
    EXPECT_TRUE(s_alertTestUrls.empty());
}

} // namespace
