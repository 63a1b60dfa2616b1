// The hide-UI countdown: the delay and the ten seconds in the caption, input restarting
// it, paired hiding and showing, one instance; the fade class's opacity.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTimer.h"
#include "Kv/Ui/Controls/UiCtlHideUi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Handlers the control registers through the test seams, as id and handler pairs. Input() calls
// them directly, so a test can play an event by its number. They sit at file scope because the
// seam lambdas capture nothing.
std::vector<std::pair<uint32_t, EventHandler>> s_hideUiHandlers;
std::vector<std::u16string> s_hideUiCaptions;

// A frame class added to the control under test: it notes each coded caption in the order it is
// set, then hands every message on to FrameDefProc.
int HideUiTestCaptions(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_BTN_MSG_SET_CODED_TEXT)
        s_hideUiCaptions.push_back(static_cast<const char16_t*>(param));
    return FrameDefProc(hdr, param, result);
}

class UiCtlHideUiTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        // Static because only its address is handed over; the table must outlive SetUp, until
        // TearDown passes null.
        static const UiCtlHideUiTestSeams seams = {
            [](uint32_t id, EventHandler handler, int32_t) {
                s_hideUiHandlers.push_back({id, handler});
            },
            [](uint32_t id, EventHandler handler) {
                auto it = std::find(s_hideUiHandlers.begin(), s_hideUiHandlers.end(),
                                    std::pair<uint32_t, EventHandler>{id, handler});
                // Removes one matching pair only, so a handler registered twice but removed once
                // would stay and fail the checks for an empty list.
                if (it != s_hideUiHandlers.end())
                    s_hideUiHandlers.erase(it);
            }};
        UiCtlHideUiTestSetSeams(&seams);
        // The hide requests nest program-wide: start from a shown UI, leave it as found.
        for (m_hiddenBefore = 0; !FrameIsUiShown() && m_hiddenBefore < 64; ++m_hiddenBefore)
            FrameShowUi(1);
        // The two lists are file-scope and would otherwise carry entries from one test into the
        // next.
        s_hideUiHandlers.clear();
        s_hideUiCaptions.clear();
    }
    void TearDown() override {
        UiCtlHideUiTestSetSeams(nullptr);
        for (uint32_t n = 0; n < m_hiddenBefore; ++n)
            FrameShowUi(0);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // The recorder is added after Make returns, so a caption set during creation is not in the
    // list.
    FrameId MakeHideUi() {
        FrameId id = Make(UiCtlHideUiFrameProc, 0, {120, 24});
        FrameAddClass(id, HideUiTestCaptions, 0u);
        return id;
    }
    // Plays one engine turn of the given length: the clock in whole milliseconds, the update
    // broadcast, the timers, then the fixture's Update. A delay that runs out in a turn therefore
    // fires after that turn's update message.
    static void Turn(float seconds) {
        TimeAdvance(uint32_t(seconds * 1000));
        FrameUpdateMsg msg{seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
        FrameTimerAdvance(seconds);
        Update(seconds);
    }
    static void Input(uint32_t event) {
        ASSERT_FALSE(s_hideUiHandlers.empty());
        // Walks a copy, since a handler may register or remove handlers while it runs.
        for (auto& [id, handler] : std::vector(s_hideUiHandlers)) {
            if (id == event)
                handler(nullptr, nullptr);
        }
    }
    static std::u16string Plain() {
        return TextEncodeId(UI_CTL_HIDE_UI_CAPTION_TEXT);
    }
    static std::u16string Time(uint32_t seconds) {
        return UiCtlHideUiEncodeCaption(seconds);
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
    // How many FrameShowUi(1) calls SetUp made, at most 64; TearDown makes as many FrameShowUi(0)
    // calls to restore the nesting.
    uint32_t m_hiddenBefore = 0;
};

TEST_F(UiCtlHideUiTest, TheCaptionCountsTenSecondsAfterASecondAndThenTheUiHides) {
    FrameId id = MakeHideUi();
    EXPECT_TRUE(FrameTestStyles(id, CTL_BTN_STYLE_CHECK));
    FrameSendMessage(id, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(1), nullptr);
    FrameSendMessage(id, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(1), nullptr);
    std::vector<uint32_t> events;
    for (auto& h : s_hideUiHandlers)
        events.push_back(h.first);
    // Sorted so that the order of registration does not matter, while a duplicate still fails.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<uint32_t>{25, 29, 31})); // once, though checked twice

    Turn(0.9f);
    EXPECT_TRUE(s_hideUiCaptions.empty());
    // 0.9 + 0.2 = 1.1 s passes the one-second delay, and the count opens at 10.
    Turn(0.2f);
    std::vector<std::u16string> want = {Time(10)};
    EXPECT_EQ(s_hideUiCaptions, want);
    for (uint32_t left = 9; left >= 1; --left) {
        Turn(1.0f);
        want.push_back(Time(left));
    }
    // Comparing the whole list also catches a caption that is repeated or skipped.
    EXPECT_EQ(s_hideUiCaptions, want);
    EXPECT_TRUE(FrameIsUiShown());
    Turn(0.9f); // 0.1 s short of zero
    EXPECT_TRUE(FrameIsUiShown());
    Turn(0.2f);
    EXPECT_FALSE(FrameIsUiShown());
    EXPECT_EQ(s_hideUiCaptions.back(), Plain());
    Turn(5.0f); // no more captions once hidden
    EXPECT_EQ(s_hideUiCaptions.back(), Plain());

    // Input shows the UI once and starts the delay again; the count restarts from 10.
    Input(31);
    EXPECT_TRUE(FrameIsUiShown());
    Input(25);
    EXPECT_TRUE(FrameIsUiShown());
    FrameShowUi(0); // another hider's request: the control must not undo it
    Input(29);
    // Still hidden: the control had already taken back its own request at the first input, so this
    // one must not cancel the other hider's.
    EXPECT_FALSE(FrameIsUiShown());
    FrameShowUi(1);
    s_hideUiCaptions.clear();
    Turn(1.1f);
    // One long turn gives one caption: 10 - 3 = 7, with 9 and 8 never shown.
    Turn(3.0f);
    EXPECT_EQ(s_hideUiCaptions, (std::vector<std::u16string>{Time(10), Time(7)}));
    Input(31); // during the countdown: plain caption, delay again
    EXPECT_EQ(s_hideUiCaptions.back(), Plain());
    Turn(0.5f);
    EXPECT_EQ(s_hideUiCaptions.back(), Plain());
    // 0.5 + 0.6 = 1.1 s since the input, so the restarted delay has run out.
    Turn(0.6f);
    EXPECT_EQ(s_hideUiCaptions.back(), Time(10));

    // Unchecking disarms: no handlers, plain caption, a pending delay does nothing.
    FrameSendMessage(id, CTL_BTN_MSG_SET_CHECK, nullptr, nullptr);
    EXPECT_TRUE(s_hideUiHandlers.empty());
    EXPECT_EQ(s_hideUiCaptions.back(), Plain());
    // Longer than the delay and the count together (1 + 10 s), so a countdown still running would
    // have hidden the UI.
    Turn(20.0f);
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_EQ(s_hideUiCaptions.back(), Plain());
    // Unchecked while the delay is pending: the timer finds the button unchecked.
    FrameSendMessage(id, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(1), nullptr);
    Turn(0.5f);
    FrameSendMessage(id, CTL_BTN_MSG_SET_CHECK, nullptr, nullptr);
    Turn(0.6f);
    Turn(20.0f);
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_EQ(s_hideUiCaptions.back(), Plain());
    FrameDestroy(id);
}

TEST_F(UiCtlHideUiTest, DestroyingShowsWhatItHidAndASecondControlReplacesTheFirst) {
    FrameId id = MakeHideUi();
    FrameSendMessage(id, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(1), nullptr);
    Turn(1.1f);
    Turn(10.0f);
    EXPECT_FALSE(FrameIsUiShown());
    // Destroying the control while its hide request is in force must release that request, or the
    // UI would stay hidden.
    FrameDestroy(id);
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_TRUE(s_hideUiHandlers.empty());

    FrameId first = MakeHideUi();
    FrameSendMessage(first, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(1), nullptr);
    // Creating the second control destroys the first, which is still armed, and its handlers must
    // go with it.
    FrameId second = MakeHideUi();
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_TRUE(s_hideUiHandlers.empty());
    // A destroyed control's input never reaches the new one: it is not armed yet.
    Turn(12.0f);
    EXPECT_TRUE(FrameIsUiShown());
    FrameDestroy(second);
}

TEST_F(UiCtlHideUiTest, TheFadeClassFollowsThePointerIntoItsSubtree) {
    FrameId panel = Make(UiCtlFadeFrameProc, 0, {200, 100});
    FrameId child = FrameCreate(panel, 0, 0, nullptr, nullptr, nullptr);
    FrameId other = Make(nullptr, 0, {10, 10});
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
    // The first member is the frame the pointer enters, the second the one it leaves.
    FrameHoverChangedMsg in = {child, other};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &in, nullptr);
    // Partway through the fade; the next turn brings the total to 0.3 s, enough to reach full
    // opacity.
    Turn(0.1f);
    EXPECT_GT(FrameGetOpacity(panel), 0.7f);
    EXPECT_LT(FrameGetOpacity(panel), 1.0f);
    Turn(0.2f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 1.0f);
    // Both frames lie in the panel's subtree, so the pointer has not left it. The 0.3 s turn that
    // follows is long enough for a wrongly started fade-out to show.
    FrameHoverChangedMsg within = {panel, child};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &within, nullptr);
    Turn(0.3f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 1.0f);
    FrameHoverChangedMsg out = {other, child};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &out, nullptr);
    Turn(0.3f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
}

} // namespace
