// The interface customisation page over a stand-in game view that answers the window query:
// the handles, the reset and revert buttons and the "shown" checks.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Ui/Controls/UiCtlPlace.h"
#include "Kv/Ui/Options/DlgCustomize.h"
#include "Kv/Ui/Options/DlgOptions.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The arrays run in parallel, one entry per window: the window with code 20 has flags 0 and
// preference 30. The middle window carries the flag that denies it a check.
constexpr int32_t DLG_CUSTOMIZE_TEST_CODES[] = {20, 21, 22};
constexpr uint32_t DLG_CUSTOMIZE_TEST_FLAGS[] = {0, UI_CUSTOMIZE_FLAG_NO_CHECK, 0};
constexpr uint32_t DLG_CUSTOMIZE_TEST_PREFS[] = {30, 31, 32};
// Handles are numbered on from here by window index, so the three have codes 60, 61 and 62.
constexpr int32_t DLG_CUSTOMIZE_TEST_FIRST_HANDLE = 60;
FrameId s_dlgCustomizeTestView;
// Counts the end messages the view hears, to show that closing the page sends exactly one.
uint32_t s_dlgCustomizeTestEnds;

// The game view: its windows are its children; it names them when asked.
int DlgCustomizeTestViewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CUSTOMIZE_QUERY) {
        // The sender passes its own answer structure as the parameter, and the view fills it in
        // place. The arrays it points to are static, so they stay valid after the message.
        auto answer = const_cast<UiCustomizeAnswer*>(static_cast<const UiCustomizeAnswer*>(param));
        *answer = {hdr->frameId, 3, DLG_CUSTOMIZE_TEST_CODES, DLG_CUSTOMIZE_TEST_FLAGS,
                   DLG_CUSTOMIZE_TEST_PREFS, DLG_CUSTOMIZE_TEST_FIRST_HANDLE};
    } else if (hdr->msgId == UI_MSG_CUSTOMIZE_END) {
        ++s_dlgCustomizeTestEnds;
    }
    return FrameDefProc(hdr, param, result);
}

class DlgCustomizeTest : public UiCtlTest {
protected:
    // The view and its windows must be there and subscribed before a page opens, because the page
    // asks for the windows at that time.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_dlgCustomizeTestEnds = 0;
        s_dlgCustomizeTestView = FrameCreate(m_parent, 0, 5, DlgCustomizeTestViewProc, nullptr, nullptr);
        FrameSetRect(s_dlgCustomizeTestView, {0, 0}, {1024, 768});
        FrameSubscribe(s_dlgCustomizeTestView, UI_MSG_CUSTOMIZE_QUERY);
        FrameSubscribe(s_dlgCustomizeTestView, UI_MSG_CUSTOMIZE_END);
        for (int32_t code : DLG_CUSTOMIZE_TEST_CODES) {
            // The windows land at x = 100, 200 and 300 and are 80 wide, so they do not overlap.
            FrameId window = FrameCreate(s_dlgCustomizeTestView, 0, code, nullptr, nullptr, nullptr);
            FrameSetRect(window, {100.0f * float(code - 19), 200}, {80, 60});
        }
        Update();
    }
    void TearDown() override {
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Opens the page and lets it settle. The tests destroy it themselves, since closing it is part
    // of what they check.
    FrameId Open() {
        FrameId page = FrameCreate(m_parent, 0, 6, DlgCustomizeFrameProc, nullptr, nullptr);
        FrameSetRect(page, {0, 0}, {600, 400});
        Update();
        return page;
    }
    // The checks sit in the view's inner page frame, with the window's preference number as child
    // code, and not directly under the page.
    static FrameId List(FrameId page) {
        return CtlViewGetPageFrame(FrameGetChild(page, DLG_CUSTOMIZE_VIEW));
    }
    static bool Enabled(FrameId page, int32_t code) {
        return FrameIsEnabled(FrameGetChild(page, code));
    }
    static bool Checked(FrameId box) {
        // Stays 0 when nothing answers, so a missing box reads as unchecked.
        uintptr_t checked = 0;
        FrameSendMessage(box, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
        return checked != 0;
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
};

TEST_F(DlgCustomizeTest, HandlesForEveryWindowChecksForThoseWithout) {
    FrameId page = Open();
    for (uint32_t index = 0; index < 3; ++index) {
        // The handles are children of the game view, beside the windows they move, not of the
        // page.
        FrameId handle =
            FrameGetChild(s_dlgCustomizeTestView, DLG_CUSTOMIZE_TEST_FIRST_HANDLE + int32_t(index));
        ASSERT_TRUE(handle) << index;
        EXPECT_TRUE(FrameHasClass(handle, UiCtlPlaceProc));
        EXPECT_FALSE(FrameIsShown(handle)) << "shown once the options window says so";
    }
    FrameId list = List(page);
    ASSERT_TRUE(list);
    EXPECT_TRUE(FrameGetChild(list, 30));
    EXPECT_FALSE(FrameGetChild(list, 31)) << "flag bit 0: no check";
    EXPECT_TRUE(FrameGetChild(list, 32));
    // Compared with the current preference and not a fixed value, as the test does not set the
    // preference before opening.
    EXPECT_EQ(Checked(FrameGetChild(list, 30)), PrefGetWindowVisible(30));

    // The preference changed by other means: the check follows.
    PrefSetWindowVisible(30, false);
    // No Update comes between the change and this check, so the box must follow at once.
    EXPECT_FALSE(Checked(FrameGetChild(list, 30)));
    PrefSetWindowVisible(30, true);
    EXPECT_TRUE(Checked(FrameGetChild(list, 30)));
    // The check hides the window.
    FrameNotifyParent(FrameGetChild(list, 32), CTL_BTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    EXPECT_FALSE(PrefGetWindowVisible(32));

    // The 1 is carried in the pointer itself and tells the handles to show.
    FrameBroadcast(UI_MSG_OPTIONS_CUSTOMIZE, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(s_dlgCustomizeTestView, DLG_CUSTOMIZE_TEST_FIRST_HANDLE)));

    // Closing the page ends every handle.
    FrameDestroy(page);
    EXPECT_EQ(s_dlgCustomizeTestEnds, 1u);
    for (uint32_t index = 0; index < 3; ++index) {
        FrameId handle =
            FrameGetChild(s_dlgCustomizeTestView, DLG_CUSTOMIZE_TEST_FIRST_HANDLE + int32_t(index));
        // Destruction may still be under way, so a handle that is on its way out counts as ended.
        EXPECT_TRUE(!handle || FrameIsDestroying(handle)) << index;
    }
}

TEST_F(DlgCustomizeTest, MovingEnablesResetAndRevertAndRevertPutsItBack) {
    // Preferences outlive a test, and the one above hides window 32. Without these resets the
    // reset button could start out enabled.
    PrefResetWindow(30);
    PrefResetWindow(31);
    PrefResetWindow(32);
    FrameId page = Open();
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_RESET));
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_REVERT));
    // The test's own copy of the window as it was when the page opened, to compare with after the
    // revert.
    PrefWindow opened;
    PrefGetWindow(31, &opened);
    // A change made elsewhere and undone there leaves nothing to revert.
    const bool visible = PrefGetWindowVisible(31);
    PrefSetWindowVisible(31, !visible);
    // Revert depends on how the preferences now differ from those at opening, so undoing the
    // change by hand turns it off again.
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_REVERT));
    PrefSetWindowVisible(31, visible);
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_REVERT));

    // The handle moves its window a pixel down.
    FrameId handle = FrameGetChild(s_dlgCustomizeTestView, DLG_CUSTOMIZE_TEST_FIRST_HANDLE + 1);
    FrameKeyMsg key = {28, 0, 0};
    // The key goes straight to the handle's classes, so the handle needs no keyboard focus.
    FrameMsgSendToClasses(F(handle), FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_RESET));
    EXPECT_TRUE(Enabled(page, DLG_CUSTOMIZE_REVERT));

    FrameNotifyParent(FrameGetChild(page, DLG_CUSTOMIZE_REVERT), CTL_BTN_NOTIFY_CLICKED, nullptr,
                      nullptr);
    PrefWindow now;
    PrefGetWindow(31, &now);
    EXPECT_TRUE(PrefWindowEqual(&now, &opened));
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_REVERT));

    // Reset: every window at its default, the button off again.
    FrameMsgSendToClasses(F(handle), FRAME_MSG_KEY_DOWN, &key, nullptr);
    FrameNotifyParent(FrameGetChild(page, DLG_CUSTOMIZE_RESET), CTL_BTN_NOTIFY_CLICKED, nullptr,
                      nullptr);
    EXPECT_TRUE(PrefIsWindowDefault(31));
    EXPECT_FALSE(Enabled(page, DLG_CUSTOMIZE_RESET));
    FrameDestroy(page);
}

} // namespace
