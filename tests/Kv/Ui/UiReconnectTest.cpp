// The reconnect dialog (children, the countdown on the frame updates, the answers) and
// the character-type panel (cards by the account's chapter masks, restriction notices,
// confirm and back) on the recording back end.
#include "UiCtlTest.h"

#include "Engine/Frame/FrameObject.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/UiCardSelect.h"
#include "Kv/Ui/UiCharType.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiReconnect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the reconnect dialog and the character-type panel as children of an owner frame that
// records their answers. A test sends a notification on behalf of a button or card, the panel
// turns it into an answer to its parent, and the owner's procedure appends that to
// g_reconnectHeard. SetUp empties the list, and a test that opens several panels in a loop empties
// it for each one. The character-type fixture builds on the reconnect fixture, adding chapter
// masks and recorded sounds. The last test needs no frames and checks the default travel target.
struct ReconnectHeard {
    int32_t childCode;
    uint32_t notifyId;
    uintptr_t data;
    bool operator==(const ReconnectHeard&) const = default;
};
std::vector<ReconnectHeard> g_reconnectHeard;

// Records notifications from FRAME_NOTIFY_EX upwards and lets lower ones pass unrecorded. Every
// message, recorded or not, still goes on to the default procedure.
int ReconnectOwnerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // The data pointer is kept as a number because the character-type panel puts a card index
        // in it; null data is recorded as 0.
        g_reconnectHeard.push_back(
            {notify->childCode, notify->notifyId, reinterpret_cast<uintptr_t>(notify->data)});
    }
    return FrameDefProc(hdr, param, result);
}

std::u16string ReconnectCoded(const char16_t* coded) {
    return std::u16string(coded);
}

class UiReconnectTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        // The mission client's procedures are registered before the context is created, and the
        // context is made current before any frame exists.
        PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        g_reconnectHeard.clear();
        m_owner = FrameCreate(m_parent, 0, 0, ReconnectOwnerProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {1024, 768});
    }
    // The owner goes first, while the test's context is still current. The previous context is
    // then restored before the test's own is destroyed, so a destroyed context is never the
    // current one.
    void TearDown() override {
        FrameDestroy(m_owner);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        UiCtlTest::TearDown();
    }
    // Child code 9 is what the owner records for the dialog's answers. A countdown of 0 gives no
    // timer, while 1 starts one of three seconds.
    FrameId Dialog(uint32_t countdown) {
        const ReconnectParam param = {countdown, TextEncodeId(47342)};
        FrameId id = FrameCreate(m_owner, FRAME_STYLE_POPUP, 9, UiReconnectFrameProc, &param, nullptr);
        FrameLayoutRun();
        return id;
    }
    // Sends the update straight to this one frame, so a test decides exactly how much time its
    // countdown sees.
    static void Tick(FrameId id, float dt) {
        FrameUpdateMsg msg = {dt, dt};
        FrameMsgSendToClasses(F(id), FRAME_MSG_UPDATE, &msg, nullptr);
    }
    static std::u16string TimerText(FrameId id) {
        FrameId timer = FrameGetChild(id, UI_RECONNECT_CHILD_TIMER);
        // A missing timer gets its own marker, which keeps it apart from a timer whose text is
        // empty.
        if (!timer)
            return u"(none)";
        TArray<char16_t> coded;
        FrameSendMessage(timer, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : u"";
    }
    // Builds the expected text in coded form, with minutes as parameter 7 and seconds as parameter
    // 8. The digits are passed as ready-made strings, so callers supply the leading zero.
    static std::u16string Countdown(const char16_t* minutes, const char16_t* seconds) {
        const TextParam params[] = {TextParamText(7, minutes), TextParamText(8, seconds), TEXT_PARAM_END};
        return ReconnectCoded(TextEncodeIdParams(0x46A, params));
    }
    static bool YesEnabled(FrameId id) {
        return FrameIsEnabled(FrameGetChild(id, UI_RECONNECT_CHILD_YES));
    }

    FrameId m_owner = 0;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};
using UiReconnectDeathTest = UiReconnectTest;

TEST_F(UiReconnectTest, TheDialogIsAModalPopupWithIconMessageAndButtons) {
    FrameId id = Dialog(0);
    EXPECT_TRUE(FrameGetStyle(id) & FRAME_STYLE_MODAL);
    for (int32_t code : {UI_RECONNECT_CHILD_ICON, UI_RECONNECT_CHILD_MESSAGE, UI_RECONNECT_CHILD_YES,
                         UI_RECONNECT_CHILD_NO})
        EXPECT_TRUE(FrameGetChild(id, code)) << code;
    EXPECT_FALSE(FrameGetChild(id, UI_RECONNECT_CHILD_TIMER)) << "no countdown";
    EXPECT_TRUE(YesEnabled(id));
    FrameNotifyParent(FrameGetChild(id, UI_RECONNECT_CHILD_NO), FRAME_NOTIFY_EX, nullptr, nullptr);
    FrameNotifyParent(FrameGetChild(id, UI_RECONNECT_CHILD_YES), FRAME_NOTIFY_EX, nullptr, nullptr);
    // "No" answers 7 and "yes" answers 6, in the order pressed. The dialog does not remove itself
    // after an answer, so both presses are heard and the test destroys it.
    EXPECT_EQ(g_reconnectHeard, (std::vector<ReconnectHeard>{{9, 7, 0}, {9, 6, 0}}));
    FrameDestroy(id);
}

// 00:03, 00:02, 00:01, then "yes" is enabled and the timer text gone.
TEST_F(UiReconnectTest, TheCountdownReadsThreeTwoOneAndEnablesYes) {
    FrameId id = Dialog(1);
    EXPECT_FALSE(YesEnabled(id));
    // The text shows the time left rounded up: 3.0 and 2.5 read 03, 2.0 reads 02, and 0.75 and
    // 0.25 read 01.
    EXPECT_EQ(TimerText(id), Countdown(u"00", u"03"));
    Tick(id, 0.5f);
    EXPECT_EQ(TimerText(id), Countdown(u"00", u"03"));
    Tick(id, 0.5f);
    EXPECT_EQ(TimerText(id), Countdown(u"00", u"02"));
    Tick(id, 1.25f);
    EXPECT_EQ(TimerText(id), Countdown(u"00", u"01"));
    EXPECT_FALSE(YesEnabled(id));
    Tick(id, 0.5f); // -0.25
    EXPECT_EQ(TimerText(id), Countdown(u"00", u"01"));
    EXPECT_FALSE(YesEnabled(id));
    // The steps are all exact in binary floating point, so the remaining time reaches zero with no
    // rounding error and the countdown must end at zero, not only below it.
    Tick(id, 0.25f); // exactly the time left
    EXPECT_EQ(TimerText(id), u"(none)");
    EXPECT_TRUE(YesEnabled(id));
    Tick(id, 1.0f); // no longer subscribed: nothing changes
    EXPECT_TRUE(YesEnabled(id));
    FrameDestroy(id);
}

TEST_F(UiReconnectTest, OneLongUpdateEndsTheCountdown) {
    // Covers an update that uses up the three seconds exactly and two that overshoot them.
    for (float dt : {3.0f, 3.5f, 10.0f}) {
        FrameId id = Dialog(1);
        Tick(id, dt);
        EXPECT_EQ(TimerText(id), u"(none)") << dt;
        EXPECT_TRUE(YesEnabled(id)) << dt;
        FrameDestroy(id);
    }
    FrameId id = Dialog(1);
    Tick(id, 2.5f); // past two seconds at once
    // 0.5 seconds are left, which rounds up to 01; 02 is skipped.
    EXPECT_EQ(TimerText(id), Countdown(u"00", u"01"));
    FrameDestroy(id);
}

TEST_F(UiReconnectDeathTest, TheParameterIsRequired) {
    EXPECT_DEATH(FrameCreate(m_owner, FRAME_STYLE_POPUP, 9, UiReconnectFrameProc, nullptr, nullptr),
                 "msg.createParam");
}

// ---- Character-type panel ----

std::vector<uint32_t> g_charTypeSounds;

class UiCharTypeTest : public UiReconnectTest {
protected:
    // The base fixture runs first so that the mission client is reset with the test's context
    // current; TearDown resets it again before that context is destroyed.
    void SetUp() override {
        UiReconnectTest::SetUp();
        MissionCliTestReset();
        g_charTypeSounds.clear();
        UiCharTypeTestSetSoundProc([](uint32_t art) { g_charTypeSounds.push_back(art); });
        // The carousel's own sounds are discarded, so the recorded list holds only those the panel
        // plays.
        UiCardSelectTestSetSoundProc([](uint32_t) {});
    }
    void TearDown() override {
        UiCardSelectTestSetSoundProc(nullptr);
        UiCharTypeTestSetSoundProc(nullptr);
        MissionCliTestReset();
        UiReconnectTest::TearDown();
    }
    // The masks are set before the panel is created because its opening selection depends on them.
    // Answers from this panel are recorded under child code 2.
    FrameId Panel(uint32_t pvp, uint32_t pvm) {
        MissionCliTestSetChapterMasks(pvp, pvm);
        FrameId id = FrameCreate(m_owner, 0x80, 2, UiCharTypeFrameProc, nullptr, nullptr);
        FrameLayoutRun();
        return id;
    }
    static FrameId Cards(FrameId id) { return FrameGetChild(id, UI_CHAR_TYPE_CHILD_CARDS); }
    static uint32_t Selected(FrameId id) {
        uint32_t selected = 0;
        FrameSendMessage(Cards(id), UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &selected);
        return selected;
    }
    // Sends a notification as if from the carousel. The flag's meaning depends on the id: for a
    // hover, 1 is entering and 0 leaving; for a selection, 1 is a double click and 0 a single one.
    static void CardNotify(FrameId id, uint32_t notifyId, uint32_t flag, uint32_t index) {
        UiCardSelectNotify data = {flag, index};
        FrameNotifyParent(Cards(id), notifyId, &data, nullptr);
    }
    static void Press(FrameId id, int32_t code) {
        FrameNotifyParent(FrameGetChild(id, code), FRAME_NOTIFY_EX, nullptr, nullptr);
    }
};
using UiCharTypeDeathTest = UiCharTypeTest;

// The first allowed kind is selected; with neither allowed nothing is, and "Next" confirms
// the carousel's answer of no selection.
TEST_F(UiCharTypeTest, TheFirstAllowedKindIsSelectedAndNextConfirmsIt) {
    struct Case {
        uint32_t pvp, pvm, selected;
    };
    // Any non-zero mask allows its kind, whichever bit is set. Card 0 is player versus monster and
    // card 1 player versus player, so masks 0/2 select 0 and masks 4/0 select 1.
    for (const Case& c : {Case{1, 1, 0}, Case{0, 2, 0}, Case{4, 0, 1}, Case{0, 0, UI_CARD_SELECT_NONE}}) {
        g_reconnectHeard.clear();
        FrameId id = Panel(c.pvp, c.pvm);
        EXPECT_EQ(Selected(id), c.selected) << c.pvp << "/" << c.pvm;
        Press(id, UI_CHAR_TYPE_CHILD_NEXT);
        EXPECT_EQ(g_reconnectHeard, (std::vector<ReconnectHeard>{{2, 7, c.selected}}));
        FrameDestroy(id);
    }
    // One sound for each of the four "Next" presses, the one without a selection included; this
    // list is not cleared inside the loop.
    EXPECT_EQ(g_charTypeSounds, std::vector<uint32_t>(4, 0x0102AFDF));
    // The card count covers all panels, so zero here shows that destroying them released their
    // cards.
    EXPECT_EQ(UiCardSelectGetCardCount(), 0u);
}

TEST_F(UiCharTypeTest, OnlyADoubleClickOnACardConfirms) {
    FrameId id = Panel(1, 1);
    CardNotify(id, UI_CARD_SELECT_NOTIFY_SELECT, 0, 1);
    EXPECT_TRUE(g_reconnectHeard.empty());
    // Selects card 1 first, with the index carried in the pointer itself, so that the carousel's
    // selection agrees with the double click that follows.
    FrameSendMessage(Cards(id), UI_CARD_SELECT_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    CardNotify(id, UI_CARD_SELECT_NOTIFY_SELECT, 1, 1);
    EXPECT_EQ(g_reconnectHeard, (std::vector<ReconnectHeard>{{2, 7, 1}}));
    FrameDestroy(id);
}

TEST_F(UiCharTypeTest, BackDisablesThePanelAndTellsTheParent) {
    FrameId id = Panel(1, 1);
    Press(id, UI_CHAR_TYPE_CHILD_BACK);
    EXPECT_EQ(g_reconnectHeard, (std::vector<ReconnectHeard>{{2, 6, 0}}));
    // The panel is disabled but still exists after answering, so the test has to destroy it.
    EXPECT_FALSE(FrameIsEnabled(id));
    EXPECT_EQ(g_charTypeSounds, std::vector<uint32_t>{0x0102AFDF});
    FrameDestroy(id);
}

// Hovering a disabled card shows its notice; leaving fades it out and keeps the frame;
// hovering an enabled card shows none.
TEST_F(UiCharTypeTest, DisabledCardsShowTheirNoticeWhileHovered) {
    FrameId id = Panel(0, 1); // player versus player not allowed
    // Card 0 is allowed by the masks, so neither notice may be created.
    CardNotify(id, UI_CARD_SELECT_NOTIFY_HOVER, 1, 0);
    EXPECT_FALSE(FrameGetChild(id, UI_CHAR_TYPE_CHILD_PVM_RESTRICT));
    EXPECT_FALSE(FrameGetChild(id, UI_CHAR_TYPE_CHILD_PVP_RESTRICT));
    CardNotify(id, UI_CARD_SELECT_NOTIFY_HOVER, 1, 1);
    FrameId notice = FrameGetChild(id, UI_CHAR_TYPE_CHILD_PVP_RESTRICT);
    ASSERT_TRUE(notice);
    TArray<char16_t> coded;
    FrameSendMessage(notice, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(0x14FE4)));
    EXPECT_TRUE(FrameHasClass(notice, UiCtlTipProc));
    EXPECT_NEAR(FrameGetOpacity(notice), 0.0f, 1e-6f) << "fades in from nothing";
    // Together the two updates cover 0.55 seconds, enough for the fade to reach full opacity.
    Update(0.25f);
    Update(0.3f);
    EXPECT_NEAR(FrameGetOpacity(notice), 1.0f, 1e-6f);
    CardNotify(id, UI_CARD_SELECT_NOTIFY_HOVER, 0, 1);
    Update(0.6f);
    EXPECT_EQ(FrameGetChild(id, UI_CHAR_TYPE_CHILD_PVP_RESTRICT), notice) << "kept for the next hover";
    EXPECT_NEAR(FrameGetOpacity(notice), 0.0f, 1e-6f);
    CardNotify(id, UI_CARD_SELECT_NOTIFY_HOVER, 1, 1);
    // The same id shows that the second hover reuses the faded notice instead of creating another.
    EXPECT_EQ(FrameGetChild(id, UI_CHAR_TYPE_CHILD_PVP_RESTRICT), notice);
    FrameDestroy(id);
}

// The Game frame's stored travel target starts as this none.
TEST(UiStartTablesGameTest, TheTravelTargetNone) {
    // The fields do not share one empty value: district is 0, language -1, mission 877 and
    // territory -3. A zero-filled target is therefore not the same as this none.
    const UiTravelTarget target = UiTravelTargetNone();
    EXPECT_EQ(target.kind, UI_TRAVEL_NONE);
    EXPECT_EQ(target.district, 0u);
    EXPECT_EQ(target.language, -1);
    EXPECT_EQ(target.mission, 877u);
    EXPECT_EQ(target.territory, -3);
    for (uint8_t b : target.key)
        EXPECT_EQ(b, 0);
}

} // namespace
