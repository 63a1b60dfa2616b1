// The mission status panel: the game clock, redirect and party-wait entries from their
// messages, the flag decoding, buttons and their broadcasts, the countdown's flash at 30 s
// on the 0.25-s clock, the default child's visibility, the layouts, and the server's
// data it refuses.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Const/ConstTime.h"
#include "Kv/Mission/Cli/MsCliClock.h"
#include "Kv/Mission/Cli/MsCliTourn.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmMissionStatus.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The game state the panel sees through the fake calls, plus a count of cancels coming back. The
// defaults describe a party member who is not the leader, on map 0 with mission type 1; SetUp
// restores them before each test.
struct GmStatusWorld {
    uint32_t map = 0, missionType = 1, missionMs = 0;
    bool party = true, leader = false, started = false, hasLeader = true;
    std::u16string leaderName;
    uint32_t cancels = 0;
};
GmStatusWorld g_status;

// The initialisers fill the struct by position, so their order must follow its members. Each
// lambda reads g_status at the time of the call, which lets a test change the world between two
// messages.
const GmMissionStatusCalls s_gmStatusTestCalls = {
    [] { return g_status.map; },
    [] { return g_status.missionType; },
    [] { return g_status.party; },
    [] { return g_status.leader; },
    [] { return g_status.started; },
    [](bool* hasLeader) -> const char16_t* {
        *hasLeader = g_status.hasLeader;
        // A null name is returned both for a missing leader and for an empty name; only hasLeader
        // tells the two apart. The pointer belongs to g_status.leaderName and stays good until
        // that string changes.
        return g_status.hasLeader && !g_status.leaderName.empty() ? g_status.leaderName.c_str()
                                                                  : nullptr;
    },
    [] { return g_status.missionMs; },
    [] { ++g_status.cancels; },
};

struct StatusSeen {
    uint32_t msg, word;
    bool operator==(const StatusSeen& o) const { return msg == o.msg && word == o.word; }
};
// Filled by the recorder frame in order of arrival, so comparing the whole vector checks the order
// and that nothing extra was sent.
std::vector<StatusSeen> g_statusSeen;
// The recorder's answer to the button 2 query: nonzero leaves the button disabled when its entry
// is made.
uint32_t g_statusBusy = 0;

// Stands in for the rest of the UI: it answers the panel's query and notes the button broadcasts.
int GmStatusRecorderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_STATUS_BUTTON2_QUERY && result) {
        *static_cast<uint32_t*>(result) = g_statusBusy;
        // Returning here keeps an answered query out of g_statusSeen.
        return 1;
    }
    // Only the first word of the parameter is read, so a message subscribed to here must carry at
    // least one word.
    if (hdr->msgId >= 0x10000000 && param)
        g_statusSeen.push_back({hdr->msgId, *static_cast<const uint32_t*>(param)});
    return FrameDefProc(hdr, param, result);
}

// A default child of a fixed size, for the layouts.
Coord2f g_statusDefaultSize = {200, 20};
// Answers the measure with a size the test can change, since the panel picks its layout from the
// default child's proportions.
int GmStatusDefaultProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = g_statusDefaultSize;
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

TEST(GmMissionStatusRules, PartyWaitFlags) {
    // Bit 0 gives 3, bit 1 gives 8 and bit 2 gives 0x40, so 7 gives 3 + 8 + 0x40 = 0x4B. Higher
    // bits are dropped: 0xFFFFFFF8 has the low three clear and gives 0.
    const struct {
        uint32_t in, out;
    } cases[] = {{0, 0}, {1, 3}, {2, 8}, {4, 0x40}, {7, 0x4B}, {8, 0}, {0xFFFFFFF8, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GmMissionStatusWaitFlags(c.in), c.out) << c.in;
}

} // namespace

class GmMissionStatusTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_status = GmStatusWorld{};
        g_status.leaderName = Id(951);
        g_statusSeen.clear();
        g_statusBusy = 0;
        // The calls are in place before Open creates the panel, so no test reaches the real
        // mission or party state.
        GmMissionStatusTestSetCalls(&s_gmStatusTestCalls);
        // The recorder lives outside the panel and hears only what it subscribes to, hence the
        // explicit list of messages.
        m_recorder = FrameCreate(0, 0, 0, GmStatusRecorderProc, nullptr, nullptr);
        for (uint32_t msg :
             {UI_MSG_STATUS_BUTTON0, UI_MSG_STATUS_BUTTON2, UI_MSG_STATUS_BUTTON2_QUERY})
            FrameSubscribe(m_recorder, msg);
    }
    // The panel goes first, while the recorder and the fake calls it may use are still there. The
    // validity check covers a test that ended without a live panel.
    void TearDown() override {
        if (FrameIsValid(m_panel))
            FrameDestroy(m_panel);
        FrameDestroy(m_recorder);
        GmStandInTestReset();
        GmMissionStatusTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    // The panel sits at 100, 100 rather than at the origin, so positions have to be taken relative
    // to its own rect, as Layouts does.
    FrameId Open(Coord2f size = {600, 300}) {
        m_panel = FrameCreate(m_parent, 0, 87, GmMissionStatusFrameProc, nullptr, nullptr);
        FrameSetRect(m_panel, {100, 100}, size);
        Turn();
        return m_panel;
    }
    // Gives 0 for a child that is on its way out, so a removed entry counts as gone at once,
    // without a turn in between.
    FrameId Entry(int32_t code) const {
        const FrameId entry = FrameGetChild(m_panel, code);
        return entry && !FrameIsDestroying(entry) ? entry : 0;
    }
    // Accepts entry 0 and then returns 0, so a check for an absent part can be nested around
    // Entry.
    static FrameId Part(FrameId entry, int32_t code) {
        const FrameId child = entry ? FrameGetChild(entry, code) : 0;
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    bool DefaultShown() const {
        return FrameIsShown(FrameGetChild(m_panel, GM_STATUS_CHILD_DEFAULT));
    }
    // A nonzero flag0 leaves out the clock and a nonzero flag1 the start button. The message only
    // borrows the text, for the length of the broadcast.
    static void Clock(uint32_t flag0, uint32_t flag1, const std::u16string& text) {
        const MissionCliClockMsg msg = {flag0, flag1, text.c_str()};
        FrameBroadcast(UI_MSG_CLOCK_SET, &msg, nullptr);
    }
    // A null or empty text removes the notice, 0 seconds gives no clock, and bit 0 of flags asks
    // for a button.
    static void RedirectText(const char16_t* text, uint32_t seconds, uint32_t flags) {
        const GmMissionStatusRedirectMsg msg = {text, 0, seconds, flags};
        FrameBroadcast(UI_MSG_STATUS_REDIRECT_TEXT, &msg, nullptr);
    }
    // Sets or, with a null or empty text, removes the party-wait entry. GmMissionStatusWaitFlags
    // decodes kind, and value is the word that buttons 0 and 2 broadcast when pressed.
    static void Banner(const char16_t* text, uint32_t kind, uint32_t value, uint32_t seconds) {
        const MissionCliTournBannerMsg msg = {text, kind, value, seconds};
        FrameBroadcast(UI_MSG_TOURN_BANNER, &msg, nullptr);
    }
    static void Word(uint32_t msg, uint32_t word) {
        const uint32_t words[1] = {word};
        FrameBroadcast(msg, words, nullptr);
    }
    static std::u16string Duration(uint32_t seconds) { return ConstTimeEncodeDuration(seconds); }
    FrameId m_panel = 0;
    FrameId m_recorder = 0;
};

// The game clock: the mission's time, a start button for the leader of a party in an
// outpost of a mission type other than 4, none with the second word.
TEST_F(GmMissionStatusTest, GameClockEntry) {
    Open();
    const std::u16string text = Id(961);
    // The first row meets all the conditions for the button; each later row breaks exactly one of
    // them, so a failure points at that condition.
    const struct {
        uint32_t map, type;
        bool party, leader, button;
    } cases[] = {{0, 1, true, true, true},
                 {1, 1, true, true, false},
                 {0, 4, true, true, false},
                 {0, 1, false, true, false},
                 {0, 1, true, false, false}};
    for (const auto& c : cases) {
        g_status.map = c.map;
        g_status.missionType = c.type;
        g_status.party = c.party;
        g_status.leader = c.leader;
        // The world is set before the message because the button is decided while the message is
        // handled. Repeating it also shows that an existing clock entry is brought up to date.
        Clock(0, 0, text);
        const FrameId entry = Entry(GM_STATUS_CHILD_CLOCK);
        ASSERT_TRUE(entry);
        EXPECT_EQ((GmMissionStatusTestGetFlags(entry) & GM_STATUS_FLAG_BUTTON1) != 0, c.button)
            << c.map << c.type << c.party << c.leader;
        EXPECT_EQ(Part(entry, 1) != 0, c.button);
    }
    const FrameId entry = Entry(GM_STATUS_CHILD_CLOCK);
    EXPECT_TRUE(FrameHasClass(entry, UiCtlTipProc)) << "every entry asks the tooltip skin";
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_TEXT)), text);
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_CLOCK)), Duration(0));
    EXPECT_TRUE(DefaultShown());

    // The clock follows the mission's time on its 0.25-s ticks.
    g_status.missionMs = 61400;
    // The time is rounded to the nearest second: 61400 ms shows 61 and 61600 ms shows 62.
    Turn(0.25f);
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_CLOCK)), Duration(61));
    g_status.missionMs = 61600;
    Turn(0.25f);
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_CLOCK)), Duration(62));

    Clock(1, 1, text); // no clock
    EXPECT_FALSE(Part(Entry(GM_STATUS_CHILD_CLOCK), GM_STATUS_ENTRY_CLOCK));
    FrameBroadcast(UI_MSG_CLOCK_CLEAR, nullptr, nullptr);
    EXPECT_FALSE(Entry(GM_STATUS_CHILD_CLOCK));
}

// A 45-s countdown with button 0 starts without the flash, flashes from 30 s and stays at 0.
TEST_F(GmMissionStatusTest, CountdownFlashesFromThirtySeconds) {
    Open();
    const std::u16string text = Id(971);
    Banner(text.c_str(), 1, 77, 45);
    FrameId entry = Entry(GM_STATUS_CHILD_PARTY_WAIT);
    ASSERT_TRUE(entry);
    // Kind 1 decodes to 3, and a party-wait entry adds 0x10. The flash bit is not among these; it
    // is set later, by the countdown.
    EXPECT_EQ(GmMissionStatusTestGetFlags(entry), 0x13u);
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_CLOCK)), Duration(45));
    for (int i = 0; i < 57; ++i) // 14.25 s: 30.75 left, shown 31
        Turn(0.25f);
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_CLOCK)), Duration(31));
    EXPECT_EQ(GmMissionStatusTestGetFlags(entry) & GM_STATUS_FLAG_FLASH, 0u);
    Turn(0.25f); // 30.5 rounds to 31 still? llround(30.5) = 31
    // The flash goes by the rounded value: at 30.5 s the clock still reads 31, and at 30.25 s it
    // reads 30 and the flash starts.
    Turn(0.25f); // 30.25: 30
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_CLOCK)), Duration(30));
    EXPECT_NE(GmMissionStatusTestGetFlags(entry) & GM_STATUS_FLAG_FLASH, 0u);
    // 50 s of ticks run well past the 30.25 s left, so the countdown has to stop at 0 instead of
    // wrapping round.
    for (int i = 0; i < 200; ++i)
        Turn(0.25f);
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_CLOCK)), Duration(0));
    EXPECT_NE(GmMissionStatusTestGetFlags(entry) & GM_STATUS_FLAG_FLASH, 0u);

    // Without button 0 no flash; a countdown below 0 from the server shows 0.
    Banner(text.c_str(), 0, 77, 10);
    entry = Entry(GM_STATUS_CHILD_PARTY_WAIT);
    EXPECT_EQ(GmMissionStatusTestGetFlags(entry) & GM_STATUS_FLAG_FLASH, 0u);
    // The seconds travel as an unsigned word; the panel has to read them as signed to see -5
    // rather than a countdown of over four billion seconds.
    Banner(text.c_str(), 0, 77, uint32_t(-5));
    entry = Entry(GM_STATUS_CHILD_PARTY_WAIT);
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_CLOCK)), Duration(0));
    EXPECT_NE(Logged().find("countdown of -5 seconds"), std::string::npos);
}

TEST_F(GmMissionStatusTest, ButtonsAndTheirBroadcasts) {
    Open();
    const std::u16string text = Id(971);
    // Set before the banner, as the entry asks for the state of button 2 when it is made.
    g_statusBusy = 1;
    Banner(text.c_str(), 7, 77, 0);
    FrameId entry = Entry(GM_STATUS_CHILD_PARTY_WAIT);
    ASSERT_TRUE(entry);
    // Kind 7 decodes to 0x4B, and the entry's own 0x10 makes 0x5B.
    EXPECT_EQ(GmMissionStatusTestGetFlags(entry), 0x5Bu);
    // 0 seconds means no countdown at all, not one that has already run out.
    EXPECT_FALSE(Part(entry, GM_STATUS_ENTRY_CLOCK));
    for (int32_t code = 0; code < 3; ++code)
        ASSERT_TRUE(Part(entry, code)) << code;
    EXPECT_FALSE(FrameIsEnabled(Part(entry, 2))) << "the query answered busy";
    // After the first query the button follows this broadcast: 0 enables it and 1 disables it.
    Word(UI_MSG_STATUS_BUTTON2_STATE, 0);
    EXPECT_TRUE(FrameIsEnabled(Part(entry, 2)));
    Word(UI_MSG_STATUS_BUTTON2_STATE, 1);
    EXPECT_FALSE(FrameIsEnabled(Part(entry, 2)));

    // Buttons 0 and 2 send their broadcasts with the banner's value, here 77.
    Notify(Part(entry, 0), 6);
    Notify(Part(entry, 2), 6);
    EXPECT_EQ(g_statusSeen,
              (std::vector<StatusSeen>{{UI_MSG_STATUS_BUTTON0, 77}, {UI_MSG_STATUS_BUTTON2, 77}}));
    // Button 1 makes the cancel call instead of a broadcast, then is disabled so that a second
    // press cannot cancel again.
    Notify(Part(entry, 1), 6);
    EXPECT_EQ(g_status.cancels, 1u);
    EXPECT_FALSE(FrameIsEnabled(Part(entry, 1)));

    g_statusBusy = 0;
    Banner(text.c_str(), 4, 78, 0);
    // Looked up again after each banner, since a new message may replace the entry's frame and
    // leave the old id stale.
    entry = Entry(GM_STATUS_CHILD_PARTY_WAIT);
    EXPECT_EQ(GmMissionStatusTestGetFlags(entry), 0x50u);
    EXPECT_TRUE(FrameIsEnabled(Part(entry, 2)));
    EXPECT_FALSE(Part(entry, 0));
    EXPECT_FALSE(Part(entry, 1));
    Banner(nullptr, 0, 0, 0);
    EXPECT_FALSE(Entry(GM_STATUS_CHILD_PARTY_WAIT));
}

// The redirect notice: its text, its countdown and button, its removal by an empty text
// (also when absent), and the default child hidden while a notice shows.
TEST_F(GmMissionStatusTest, RedirectEntryAndDefaultChild) {
    Open();
    RedirectText(u"", 0, 0); // absent: nothing happens
    EXPECT_FALSE(Entry(GM_STATUS_CHILD_REDIRECT));
    EXPECT_TRUE(DefaultShown());
    const std::u16string text = Id(981);
    RedirectText(text.c_str(), 20, 1);
    const FrameId entry = Entry(GM_STATUS_CHILD_REDIRECT);
    ASSERT_TRUE(entry);
    // 0x10 for the entry and 8 for its button, the same bit that the party-wait kind 2 decodes to.
    EXPECT_EQ(GmMissionStatusTestGetFlags(entry), 0x18u);
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_CLOCK)), Duration(20));
    EXPECT_FALSE(DefaultShown());
    // The same message without seconds changes the notice that is up, and its clock goes.
    RedirectText(text.c_str(), 0, 0);
    EXPECT_FALSE(Part(Entry(GM_STATUS_CHILD_REDIRECT), GM_STATUS_ENTRY_CLOCK));

    // With a party-wait entry the default child stays hidden when the notice goes.
    Banner(text.c_str(), 0, 1, 0);
    RedirectText(nullptr, 0, 0);
    EXPECT_FALSE(Entry(GM_STATUS_CHILD_REDIRECT));
    EXPECT_FALSE(DefaultShown());
    // The last entry goes here, and only then does the default child return.
    Banner(u"", 0, 0, 0);
    EXPECT_TRUE(DefaultShown());
}

// The party started: the notice names the leader, unless the player leads.
TEST_F(GmMissionStatusTest, RedirectNoticeNamesTheLeader) {
    Open();
    g_status.leader = true;
    Word(UI_MSG_PARTY_STARTED, 1);
    EXPECT_FALSE(Entry(GM_STATUS_CHILD_REDIRECT));
    g_status.leader = false;
    // g_status.started is still false here: this message goes by its own word, while the clear
    // message further down asks the call.
    Word(UI_MSG_PARTY_STARTED, 1);
    FrameId entry = Entry(GM_STATUS_CHILD_REDIRECT);
    ASSERT_TRUE(entry);
    EXPECT_EQ(GmMissionStatusTestGetFlags(entry), 0x30u);
    EXPECT_FALSE(Part(entry, GM_STATUS_ENTRY_CLOCK));
    // The name goes in as parameter 10. The comparison is between encoded strings, so it does not
    // depend on the text's translation.
    const TextParam params[] = {TextParamText(10, g_status.leaderName.c_str()), TEXT_PARAM_END};
    EXPECT_EQ(Coded(Part(entry, GM_STATUS_ENTRY_TEXT)),
              std::u16string(TextEncodeIdParams(GM_STATUS_TEXT_REDIRECT, params)));
    Word(UI_MSG_PARTY_STARTED, 0);
    EXPECT_FALSE(Entry(GM_STATUS_CHILD_REDIRECT));

    // Cleared with the party started: shown again; not started: gone.
    g_status.started = true;
    // The temporary string lives to the end of the full expression, which covers the broadcast.
    RedirectText(Id(981).c_str(), 0, 0);
    Word(UI_MSG_STATUS_REDIRECT_CLEAR, 1);
    EXPECT_TRUE(Entry(GM_STATUS_CHILD_REDIRECT));
    Word(UI_MSG_STATUS_REDIRECT_CLEAR, 0);
    entry = Entry(GM_STATUS_CHILD_REDIRECT);
    ASSERT_TRUE(entry);
    // The flags tell the two notices apart: 0x30 is the one naming the leader, so the server's own
    // text has been replaced.
    EXPECT_EQ(GmMissionStatusTestGetFlags(entry), 0x30u);
    g_status.started = false;
    Word(UI_MSG_STATUS_REDIRECT_CLEAR, 0);
    EXPECT_FALSE(Entry(GM_STATUS_CHILD_REDIRECT));

    // No leader in the party: logged, text 3 for the name.
    g_status.hasLeader = false;
    Word(UI_MSG_PARTY_STARTED, 1);
    const std::u16string unknown = Id(3);
    const TextParam none[] = {TextParamText(10, unknown.c_str()), TEXT_PARAM_END};
    EXPECT_EQ(Coded(Part(Entry(GM_STATUS_CHILD_REDIRECT), GM_STATUS_ENTRY_TEXT)),
              std::u16string(TextEncodeIdParams(GM_STATUS_TEXT_REDIRECT, none)));
    EXPECT_NE(Logged().find("no leader"), std::string::npos);
}

// Two entries at most: a third from the server is refused with a log line.
TEST_F(GmMissionStatusTest, AThirdEntryIsRefused) {
    Open();
    const std::u16string text = Id(991);
    Clock(0, 1, text);
    Banner(text.c_str(), 0, 1, 0);
    // The clock and the party wait already fill both places, so the refusal falls on whichever
    // entry comes third, here the redirect.
    RedirectText(text.c_str(), 0, 0);
    EXPECT_FALSE(Entry(GM_STATUS_CHILD_REDIRECT));
    EXPECT_NE(Logged().find("entry 1 refused"), std::string::npos);
    Banner(text.c_str(), 1, 2, 0); // replacing one of the two is fine
    // The first banner had kind 0 and so neither of these bits; finding both shows that the new
    // banner took effect.
    EXPECT_EQ(GmMissionStatusTestGetFlags(Entry(GM_STATUS_CHILD_PARTY_WAIT)) & 3u, 3u);
    Turn();
}

// Wide (the default child wider than high): entries at the top, side by side about the
// middle, the default child under their band. Stacked: entries 1, 3, 2 from the top.
TEST_F(GmMissionStatusTest, Layouts) {
    Open({600, 300});
    // The panel's own default child gives way to one under the same child code whose measured size
    // the test controls.
    FrameDestroy(FrameGetChild(m_panel, GM_STATUS_CHILD_DEFAULT));
    Turn();
    FrameCreate(m_panel, 0, GM_STATUS_CHILD_DEFAULT, GmStatusDefaultProc, nullptr, nullptr);
    const std::u16string text = Id(991);
    const Rect2f own = FrameRectOf(m_panel);
    // Gives x, y, width and height relative to the panel. Y grows upwards, so y plus height is the
    // top edge, and 300 is the top of the panel.
    const auto rel = [&](FrameId f) {
        const Rect2f r = FrameRectOf(f);
        return std::vector<float>{r.x0 - own.x0, r.y0 - own.y0, r.x1 - r.x0, r.y1 - r.y0};
    };

    g_statusDefaultSize = {200, 20};
    Clock(0, 1, text);
    Turn();
    Turn();
    std::vector<float> clock = rel(Entry(GM_STATUS_CHILD_CLOCK));
    EXPECT_EQ(clock[0], 300 - clock[2] / 2) << "one entry: centred";
    EXPECT_EQ(clock[1] + clock[3], 300);
    std::vector<float> def = rel(FrameGetChild(m_panel, GM_STATUS_CHILD_DEFAULT));
    // Centred in x at (600 - 200) / 2 = 200. Its top lies 10 below the clock entry, and its own
    // height of 20 comes off to give y.
    EXPECT_EQ(def, (std::vector<float>{200, 300 - (clock[3] + 10) - 20, 200, 20}));

    Banner(text.c_str(), 0, 1, 0);
    Turn();
    Turn();
    clock = rel(Entry(GM_STATUS_CHILD_CLOCK));
    std::vector<float> wait = rel(Entry(GM_STATUS_CHILD_PARTY_WAIT));
    // The gap of 10 is centred on the middle at 300, so the right entry starts at 305 and the left
    // one ends at 295.
    EXPECT_EQ(clock[0], 305);
    EXPECT_EQ(wait[0], 300 - wait[2] - 5) << "without entry 1 it takes the left place";
    EXPECT_FALSE(DefaultShown());

    // Stacked: a default child higher than wide.
    g_statusDefaultSize = {20, 200};
    // The clock has to go before the redirect comes, or the redirect would be refused as a third
    // entry.
    FrameBroadcast(UI_MSG_CLOCK_CLEAR, nullptr, nullptr);
    RedirectText(text.c_str(), 0, 0);
    Turn();
    Turn();
    const std::vector<float> redirect = rel(Entry(GM_STATUS_CHILD_REDIRECT));
    wait = rel(Entry(GM_STATUS_CHILD_PARTY_WAIT));
    EXPECT_EQ(redirect[1] + redirect[3], 300);
    EXPECT_EQ(wait[1] + wait[3], redirect[1] - 10);
    EXPECT_EQ(redirect[0], 300 - redirect[2] / 2);

    // The measure: stacked heights with 10 between, at least the offered size.
    const Coord2f small = FrameMeasure(m_panel, {10, 10});
    // The hidden default child, 200 high, does not count towards the measured height.
    EXPECT_EQ(small.y, redirect[3] + 10 + wait[3]);
    const Coord2f big = FrameMeasure(m_panel, {1000, 1000});
    EXPECT_EQ(big.x, 1000);
    EXPECT_EQ(big.y, 1000);
}
