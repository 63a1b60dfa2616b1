// The agent status widget on the UI kit: its bars' maths, its children by style, what it
// sends the stat bars for living, dead and changed agents, its selection broadcasts and a
// party member's icon.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/Game/GmCoreAction.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"

#include <map>
#include <set>
#include <vector>

namespace {

// Tests the agent status widget against a made-up world instead of the running game. The widget
// asks its questions through a table of functions that answer from one global record, and a hook
// logs what it sends its children, so a test sets the record, builds the widget, drives it by
// messages or mouse presses and reads the log. The record must be filled before the widget is
// built or told of a new agent, because the widget reads it then; later changes reach it by an
// update or a broadcast. SetUp replaces the whole record, so nothing carries over between tests.
struct GmAgentStatusWorld {
    uint32_t map = 1;
    AgentId manual = 0;
    std::map<AgentId, uint32_t> types; // valid agents and their types
    std::map<AgentId, uint32_t> charFlags;
    std::map<AgentId, AvStatus> health, energy;
    bool callDown = false;
    std::vector<std::pair<uint8_t, AgentId>> calls;
    std::vector<std::tuple<FrameId, uint32_t, uintptr_t>> sent;
    std::vector<UiMsgGameSelect> selects;
    std::vector<uint32_t> selectMsgs;
    uint32_t ownParty = 5;
    std::set<uint32_t> members;  // players of the own party
    std::set<uint32_t> stateBit2; // members with the per-player state bit
    AgentId controlled = 0;
    bool observer = false;
};
// Global because the lambdas in the call table capture nothing and the hook is a plain function;
// neither could reach a member of the fixture.
GmAgentStatusWorld g_gmStatus;

// The entries are matched by position, so their order must stay that of GmAgentStatusCalls. The
// type lookup counts before it indexes: indexing alone would insert the agent and make it valid
// from then on. The flag and status lookups do insert, which just gives an unlisted agent zeros.
const GmAgentStatusCalls s_gmStatusTestCalls = {
    [] { return g_gmStatus.map; },
    [] { return g_gmStatus.manual; },
    [](AgentId a) { return g_gmStatus.types.count(a) != 0; },
    [](AgentId a) { return g_gmStatus.types.count(a) ? g_gmStatus.types[a] : 0u; },
    [](AgentId a) { return g_gmStatus.charFlags[a]; },
    [](AgentId a, AvStatus* s) { *s = g_gmStatus.health[a]; },
    [](AgentId a, AvStatus* s) { *s = g_gmStatus.energy[a]; },
    [](AgentId) { return 3u; },
    [] { return g_gmStatus.callDown; },
    [](uint8_t kind, AgentId a) { g_gmStatus.calls.push_back({kind, a}); },
    [](uint32_t player) { return AgentId(player + 1000); },
    [] { return g_gmStatus.ownParty; },
    [](uint32_t party, uint32_t player) {
        // Both must match: a question about another party answers false even for a listed player.
        return party == g_gmStatus.ownParty && g_gmStatus.members.count(player) != 0;
    },
    [](uint32_t party, uint32_t player) {
        return party == g_gmStatus.ownParty && g_gmStatus.stateBit2.count(player) != 0;
    },
    [] { return g_gmStatus.controlled; },
    [] { return g_gmStatus.observer; },
};

// Keeps the messages in the order of sending, which the reset check for a changed agent depends
// on.
void GmStatusHook(FrameId child, uint32_t msg, uintptr_t word) {
    g_gmStatus.sent.emplace_back(child, msg, word);
}

// Subscribes while it is being created and still passes that message on to the default handler.
// The selection record is copied, so a test can read it after the press has returned.
int GmStatusSelectListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameSubscribe(hdr->frameId, UI_MSG_GAME_SELECT);
        FrameSubscribe(hdr->frameId, UI_MSG_GAME_SELECT_PLAYER);
    }
    if ((hdr->msgId == UI_MSG_GAME_SELECT || hdr->msgId == UI_MSG_GAME_SELECT_PLAYER) && param) {
        g_gmStatus.selects.push_back(*static_cast<const UiMsgGameSelect*>(param));
        g_gmStatus.selectMsgs.push_back(hdr->msgId);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

constexpr AgentId GM_STATUS_ALIVE = 7, GM_STATUS_DEAD = 8, GM_STATUS_GADGET = 9;

} // namespace

class GmAgentStatusTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        // A fresh record drops the log, the clicks and any map or party setting of the test
        // before.
        g_gmStatus = GmAgentStatusWorld{};
        g_gmStatus.types = {{GM_STATUS_ALIVE, 0xDB}, {GM_STATUS_DEAD, 0xDB}, {GM_STATUS_GADGET, 0x200}};
        // The fields are fraction, maximum, rate, maximum fraction and flags. This one gives a bar
        // of 0.5 x 2048 = 1024, the number 240 and 0.01 x 480 / 2 = 2.4, shown as 2 pips.
        g_gmStatus.health[GM_STATUS_ALIVE] = {0.5f, 480, 0.01f, 1.0f, 0};
        // 0.25 x 2048 = 512 for the bar, and 0.25 x 30 = 7.5 points, shown as 7.
        g_gmStatus.energy[GM_STATUS_ALIVE] = {0.25f, 30, 0.033f, 1.0f, 0};
        // Death is marked twice, in the character's flags here and in the flags of both status
        // records below, with the same bit 0x10.
        g_gmStatus.charFlags[GM_STATUS_DEAD] = 0x10;
        g_gmStatus.health[GM_STATUS_DEAD] = {0.0f, 480, 0.0f, 1.0f, 0x10};
        g_gmStatus.energy[GM_STATUS_DEAD] = {0.0f, 30, 0.0f, 1.0f, 0x10};
        GmAgentStatusTestSetCalls(&s_gmStatusTestCalls, GmStatusHook);
    }
    void TearDown() override {
        // Some tests destroy the widget themselves, hence the check. It goes before the table is
        // taken away, so it is still served by the test's functions while it is torn down.
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        GmAgentStatusTestSetCalls(nullptr, nullptr);
        GmStandInTestReset();
        UiKitTest::TearDown();
    }
    // The agent is handed over by address, and that address is good just for the creation call.
    // The fixture remembers one widget, so a test that makes several destroys each before it makes
    // the next. The turn gives the frame its layout before the test looks at it.
    FrameId Make(uint32_t style, AgentId agent) {
        m_frame = FrameCreate(m_parent, style, 110, GmAgentStatusFrameProc, &agent, nullptr);
        FrameSetRect(m_frame, {100, 100}, {300, 40});
        Turn();
        return m_frame;
    }
    // The last word of msg sent to the child.
    static uintptr_t Last(FrameId child, uint32_t msg) {
        // A start value that no test expects, so a message that was never sent fails the
        // comparison instead of passing as 0. The loop runs on after a match, so the latest one
        // wins.
        uintptr_t word = ~uintptr_t(0) - 1;
        for (const auto& [frame, m, w] : g_gmStatus.sent)
            if (frame == child && m == msg)
                word = w;
        return word;
    }
    // A press and release on the frame's middle, as the event layer hands it over.
    static void Press(FrameId frame, int32_t button, uint32_t doubleClick) {
        // The turn settles the layout first; otherwise the middle could be taken from an old
        // rectangle.
        Turn();
        const Coord2f at = Middle(frame);
        // Whatever an earlier test left held or dragged lets go first.
        FrameDragCancel();
        for (int32_t held = 0; held < 3; ++held)
            if (FrameIsMouseButtonDown(uint32_t(held)))
                MouseUp(at, held);
        // The pointer must be over the frame before the button goes down, as the press goes to
        // what lies under it.
        MouseMove(at);
        const Coord2f screen = FrameGetScreenSize();
        // Built by hand so that the double click mark can be set. The position is a fraction of
        // the screen, hence the division, and the button mask has the bit of the pressed button.
        EventMouseMsg down{button, doubleClick, at.x / screen.x, at.y / screen.y, 1u << button, 0};
        EventInfo info{0, EVENT_MOUSE_DOWN, sizeof(down), nullptr, nullptr};
        FrameOnMouseDown(&info, &down);
        MouseUp(at, button);
    }
    // Asks the progress control for the value it holds, while Last reads what the widget sent;
    // together they cover both ends. A bar that gives no answer reads as 0.
    static uintptr_t Curr(FrameId bar) {
        uintptr_t value = 0;
        FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_CURR, nullptr, &value);
        return value;
    }
    FrameId m_frame = 0;
};

// ----- Maths

TEST_F(GmAgentStatusTest, BarMathsFollowTheRecord) {
    // The value and the marker are fractions of 2048 rounded to the nearest, so 0.33 gives 675.84
    // and thus 676. The number is floored after 0.001 is added, which absorbs float error without
    // lifting 9.9 to 10. A scale of 0 means no scaling, and a scale changes the two bar positions
    // but not the number.
    const struct {
        AvStatus status;
        uint32_t minimum;
        float divisor, scale;
        uint32_t value, marker, number;
        int32_t pips;
    } cases[] = {
        // half of 480 with 0.01 x 480 / 2 = 2.4 pips
        {{0.5f, 480, 0.01f, 1.0f, 0}, 1, 2.0f, 0, 1024, 2048, 240, 2},
        // above its maximum fraction: the maximum fraction shows
        {{0.9f, 480, 0.0f, 0.75f, 0}, 1, 2.0f, 0, 1536, 1536, 360, 0},
        // dead: number 0 though the minimum is 1
        {{0.0f, 480, 0.0f, 1.0f, 0x10}, 1, 2.0f, 0, 0, 2048, 0, 0},
        // a living agent at 0 shows the minimum
        {{0.0f, 480, 0.0f, 1.0f, 0}, 1, 2.0f, 0, 0, 2048, 1, 0},
        // 0.33 x 30 = 9.9 points: 0.001 lifts nothing below 9.999; floor 9
        {{0.33f, 30, 0.033f, 1.0f, 0}, 0, 0.33f, 0, 676, 2048, 9, 3},
        // 0.7 as a float is 0.69999999: 6.9999999 points show as 7
        {{0.7f, 10, 0.0f, 1.0f, 0}, 0, 0.33f, 0, 1434, 2048, 7, 0},
        // 0.1 x 30 = 3 within float error
        {{0.1f, 30, -0.066f, 1.0f, 0}, 0, 0.33f, 0, 205, 2048, 3, -6},
        // scaled to 80 %: value 0.8 x 0.5 x 2048 = 819.2, marker 1638.4
        {{0.5f, 480, 0.0f, 1.0f, 0x20}, 1, 2.0f, 0.8f, 819, 1638, 240, 0},
        // out of range from the server: clamped
        {{1.5f, 100, 0.0f, 3.0f, 0}, 1, 2.0f, 0, 2048, 2048, 100, 0},
        {{-0.5f, 100, 0.0f, -1.0f, 0}, 1, 2.0f, 0, 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        const GmAgentStatusBar bar =
            GmAgentStatusBarCompute(c.status, true, 5, 8, c.divisor, c.minimum, c.scale);
        EXPECT_EQ(bar.value, c.value) << c.status.fraction;
        EXPECT_EQ(bar.marker, c.marker) << c.status.fraction;
        EXPECT_TRUE(bar.hasNumber);
        EXPECT_EQ(bar.number, c.number) << c.status.fraction;
        EXPECT_EQ(bar.pips, c.pips) << c.status.fraction;
    }
    // Without a number there are no pips either, though this rate would give 1.0 x 480 / 2 = 240
    // of them.
    const GmAgentStatusBar quiet = GmAgentStatusBarCompute({0.5f, 480, 1.0f, 1, 0}, false, 3, 8, 2, 1, 0);
    EXPECT_FALSE(quiet.hasNumber);
    EXPECT_EQ(quiet.pips, 0);
    // An empty bar still has its marker at the full width, so it differs from a bar whose maximum
    // fraction is 0.
    const GmAgentStatusBar empty = GmAgentStatusBarEmpty(2);
    EXPECT_EQ(empty.value, 0u);
    EXPECT_EQ(empty.marker, 2048u);
    EXPECT_EQ(empty.kind, 8u);
    EXPECT_EQ(empty.color, 2u);
}

TEST_F(GmAgentStatusTest, PortraitColoursHealthColoursAndMeasure) {
    // A ranking: each of the first three rows drops the flag that won the row before, so 0x2 beats
    // 0x1, which beats 0x8, which beats 0x10. The last of them colours the portrait just when
    // style 0x8000 is set; without it the result is plain white, as it is for a flag outside the
    // ranking.
    const struct {
        uint32_t flags, styles, color;
    } tints[] = {
        {0x2 | 0x1 | 0x8 | 0x10, 0x8000, 0xFF808080}, {0x1 | 0x8 | 0x10, 0x8000, 0xFFA0A0A0},
        {0x8 | 0x10, 0x8000, 0xFFC0C0C0},             {0x10, 0x8000, 0xFFFFEB46},
        {0x10, 0, 0xFFFFFFFF},                        {0x4, 0x8000, 0xFFFFFFFF},
    };
    for (const auto& t : tints)
        EXPECT_EQ(GmAgentStatusPortraitColor(t.flags, t.styles), t.color) << t.flags;
    // Also a ranking: 0x40 wins over 0x1, and 0x1 over 0x400. The flag 0x20 affects the scale of
    // the bar and leaves colour 5.
    EXPECT_EQ(GmAgentStatusHealthColor(0x40 | 0x1 | 0x400), 7u);
    EXPECT_EQ(GmAgentStatusHealthColor(0x1 | 0x400), 0u);
    EXPECT_EQ(GmAgentStatusHealthColor(0x400), 1u);
    EXPECT_EQ(GmAgentStatusHealthColor(0x20), 5u);

    // With 0x2000 the longer side is used in full and the shorter one grows with it, from 4 at a
    // length of 40 to 24 at 300, but stays within what is offered: 300 x 10 keeps 10. A square
    // lies flat. With both bar bits, 0x10000 and 0x20000, the height grows by 12, from 22 to 34 or
    // from 24 to 36.
    const struct {
        uint32_t styles;
        float w, h, x, y;
    } sizes[] = {
        {0x2000, 300, 100, 300, 24},      {0x2000, 300, 10, 300, 10},
        {0x2000, 40, 30, 40, 4},          {0x2000, 30, 40, 4, 40},
        {0x2000, 30, 300, 24, 300},       {0x2000, 50, 50, 50, 4},
        {0, 300, 100, 300, 22},           {0x30000, 300, 100, 300, 34},
        {0x32000, 300, 100, 300, 36},     {0x22000, 300, 100, 300, 24},
    };
    for (const auto& s : sizes) {
        const Coord2f size = GmAgentStatusMeasure(s.styles, s.w, s.h);
        EXPECT_FLOAT_EQ(size.x, s.x) << s.styles << " " << s.w << " x " << s.h;
        EXPECT_FLOAT_EQ(size.y, s.y) << s.styles << " " << s.w << " x " << s.h;
    }
}

// ----- The widget

TEST_F(GmAgentStatusTest, ChildrenFollowTheStyleBits) {
    // Bit 0x20000 brings the health bar (3), 0x10000 the energy bar (4) and 0x4000 the core action
    // (0). The portrait (2) and the dot (5) are there unless 0x2000 drops both or 0x1000 drops the
    // dot. Code 1 is missing from every row, since it is the party icon and needs a player.
    const struct {
        uint32_t style;
        std::vector<int32_t> codes;
    } cases[] = {
        {0xA2000, {3}},                     // the HUD's health bar
        {0x92000, {4}},                     // the HUD's energy bar
        {0x20100, {2, 3, 5}},               // the target frame's
        {0x34000, {0, 2, 3, 4, 5}},         // core action, both bars
        {0x31000, {2, 3, 4}},               // no dot
    };
    for (const auto& c : cases) {
        const FrameId status = Make(c.style, GM_STATUS_ALIVE);
        std::vector<int32_t> codes;
        for (int32_t code = 0; code <= 5; ++code)
            if (FrameGetChild(status, code))
                codes.push_back(code);
        EXPECT_EQ(codes, c.codes) << std::hex << c.style;
        if (FrameId action = FrameGetChild(status, 0)) {
            EXPECT_TRUE(FrameHasClass(action, GmCoreActionFrameProc));
        }
        for (int32_t code : {3, 4})
            if (FrameId bar = FrameGetChild(status, code)) {
                uintptr_t max = 0;
                FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
                EXPECT_EQ(max, 2048u);
                // The mask also covers 0x20000, so the check fails if that style is set. 0x10000
                // is expected just for widgets with 0x2000.
                EXPECT_EQ(FrameTestStyles(bar, ~0u) & 0x38100, 0x8100u | (c.style & 0x2000 ? 0x10000u : 0u));
            }
        FrameDestroy(status);
    }
}

TEST_F(GmAgentStatusTest, LivingDeadAndChangedAgentsFillTheBars) {
    const FrameId status = Make(0xB2000, GM_STATUS_ALIVE);
    const FrameId health = FrameGetChild(status, 3), energy = FrameGetChild(status, 4);
    EXPECT_EQ(Curr(health), 1024u);
    // In these checks message 77 carries the number, 82 the marker, 83 the pips and 85 the colour.
    EXPECT_EQ(Last(health, 77), 240u);
    EXPECT_EQ(Last(health, 83), 2u);
    EXPECT_EQ(Last(health, 85), 5u);
    EXPECT_EQ(Curr(energy), 512u);
    EXPECT_EQ(Last(energy, 77), 7u);
    EXPECT_EQ(Last(energy, 85), 3u);
    EXPECT_EQ(Last(energy, 86), 8u);

    // Each update reads the record again.
    g_gmStatus.health[GM_STATUS_ALIVE].fraction = 0.25f;
    // No message names the agent here: the widget has to fetch the changed record by itself, and
    // 0.25 x 2048 gives the 512.
    const FrameUpdateMsg update{0.016f, 0.016f};
    FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    EXPECT_EQ(Curr(health), 512u);

    // A dead agent: empty bars, the marker at the full width, number 0.
    g_gmStatus.sent.clear();
    // The agent's id travels as the value of the pointer; nothing is stored behind it.
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_AGENT,
                     reinterpret_cast<const void*>(uintptr_t(GM_STATUS_DEAD)), nullptr);
    EXPECT_EQ(Curr(health), 0u);
    EXPECT_EQ(Last(health, 82), 2048u);
    // The smallest health number, 1, is for the living; the dead flag in the record lets 0
    // through.
    EXPECT_EQ(Last(health, 77), 0u);
    EXPECT_EQ(Last(energy, 77), 0u);
    // The new agent's colours came after a reset of the old ones.
    std::vector<std::pair<uint32_t, uintptr_t>> healthOrder;
    for (const auto& [frame, m, w] : g_gmStatus.sent)
        if (frame == health && (m == 85 || m == 86 || m == 73))
            healthOrder.push_back({m, w});
    // Stops the test before the three entries below are read from a shorter list.
    ASSERT_GE(healthOrder.size(), 3u);
    // The reset sends 8 and then colour 9 before anything of the new agent, so colour 9 must never
    // be the last one a filled bar receives.
    EXPECT_EQ(healthOrder[0], std::make_pair(86u, uintptr_t(8)));
    EXPECT_EQ(healthOrder[1], std::make_pair(85u, uintptr_t(9)));
    EXPECT_EQ(healthOrder[2].first, 73u);

    // The same agent again resets nothing.
    g_gmStatus.sent.clear();
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_AGENT,
                     reinterpret_cast<const void*>(uintptr_t(GM_STATUS_DEAD)), nullptr);
    // The log was cleared, so this colour is a new one: the bars are filled again even when the
    // agent stays the same.
    EXPECT_EQ(Last(health, 85), 5u);

    // A gadget: empty with colour 8; an unknown agent too, and it is logged.
    for (AgentId other : {GM_STATUS_GADGET, AgentId(55)}) {
        // The two arrive at the same empty bars by different ways: agent 9 is valid but has type
        // 0x200, while 55 is not in the world at all.
        FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_AGENT,
                         reinterpret_cast<const void*>(uintptr_t(other)), nullptr);
        EXPECT_EQ(Last(health, 85), 8u);
        EXPECT_EQ(Last(energy, 85), 8u);
        EXPECT_EQ(Last(health, 82), 2048u);
    }
    EXPECT_NE(Logged().find("agent 55 has no view"), std::string::npos);

    // Disabled: empty with colour 2.
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_AGENT,
                     reinterpret_cast<const void*>(uintptr_t(GM_STATUS_ALIVE)), nullptr);
    // A null word means off. The agent stays set, yet its living record no longer shows.
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_ENABLE, nullptr, nullptr);
    EXPECT_EQ(Last(health, 85), 2u);
    EXPECT_EQ(Last(energy, 85), 2u);
    EXPECT_EQ(Curr(health), 0u);
}

TEST_F(GmAgentStatusTest, HealthColoursScaleAndViewColour) {
    // Two flags with separate effects: 0x20 scales the bar to 0.5 x 0.8 x 2048 = 819.2 and the
    // marker to 1638.4, and 0x400 selects colour 1.
    g_gmStatus.health[GM_STATUS_ALIVE] = {0.5f, 480, 0.0f, 1.0f, 0x20 | 0x400};
    const FrameId status = Make(0xA2000, GM_STATUS_ALIVE);
    const FrameId health = FrameGetChild(status, 3);
    EXPECT_EQ(Curr(health), 819u);
    EXPECT_EQ(Last(health, 82), 1638u);
    EXPECT_EQ(Last(health, 85), 1u);
    EXPECT_EQ(Last(health, 86), 8u);
    FrameDestroy(status);

    // Style 0x100000 makes message 86 carry the 3 that the call table answers for the agent, in
    // place of the usual 8. The colour in message 85 is not touched by it.
    const FrameId viewed = Make(0x120000, GM_STATUS_ALIVE);
    EXPECT_EQ(Last(FrameGetChild(viewed, 3), 86), 3u);
    EXPECT_EQ(Last(FrameGetChild(viewed, 3), 85), 5u);
    FrameDestroy(viewed);

    // Any agent: a full bar for a gadget.
    const FrameId any = Make(0x420000, GM_STATUS_GADGET);
    EXPECT_EQ(Curr(FrameGetChild(any, 3)), 2048u);
    EXPECT_EQ(Last(FrameGetChild(any, 3), 85), 5u);
}

TEST_F(GmAgentStatusTest, PortraitTintFollowsDeathSelectionAndGone) {
    // Set before the widget is made, so that it starts out selected without any target message.
    g_gmStatus.manual = GM_STATUS_ALIVE;
    // Made up of 0x20000 for the health bar, 0x8000 for the highlight and 0x40000, the tracking
    // style that the removal steps below need.
    const FrameId status = Make(0x68000, GM_STATUS_ALIVE);
    const FrameId portrait = FrameGetChild(status, 2);
    ASSERT_TRUE(portrait);
    EXPECT_TRUE(FrameHasClass(portrait, GmAgentPortraitProc));
    uintptr_t word = 0;
    ASSERT_TRUE(GmStandInGetLast(portrait, 74, &word));
    EXPECT_EQ(word, 16u);
    EXPECT_EQ(Last(portrait, 72), 0xFFFFEB46u); // selected, with the highlight style
    // The fields are the agent, its state bits and the bits that changed. This one reports a
    // death, but of another agent.
    const GmAgentStateMsg other = {GM_STATUS_DEAD, 0x10, 0x10};
    FrameBroadcast(UI_MSG_AGENT_STATE, &other, nullptr);
    EXPECT_EQ(Last(portrait, 72), 0xFFFFEB46u);
    // The state has the death bit, but the third field says that a different bit changed, so the
    // tint must stay.
    const GmAgentStateMsg unchanged = {GM_STATUS_ALIVE, 0x10, 0x08};
    FrameBroadcast(UI_MSG_AGENT_STATE, &unchanged, nullptr);
    EXPECT_EQ(Last(portrait, 72), 0xFFFFEB46u);
    // The world's flags for this agent stay 0 throughout, so the grey can come just from the
    // message. Death outranks the selection, which is kept and shows again once the agent lives.
    const GmAgentStateMsg dies = {GM_STATUS_ALIVE, 0x10, 0x10};
    g_gmStatus.sent.clear();
    FrameBroadcast(UI_MSG_AGENT_STATE, &dies, nullptr);
    EXPECT_EQ(Last(portrait, 72), 0xFFA0A0A0u);
    const GmAgentStateMsg lives = {GM_STATUS_ALIVE, 0x00, 0x10};
    FrameBroadcast(UI_MSG_AGENT_STATE, &lives, nullptr);
    EXPECT_EQ(Last(portrait, 72), 0xFFFFEB46u);
    // Gone and back, with the tracking style; another agent's removal changes nothing.
    // The agent views send a record {agent}.
    const uint32_t dead[1] = {GM_STATUS_DEAD}, alive[1] = {GM_STATUS_ALIVE};
    FrameBroadcast(AV_UI_MSG_CHAR_REMOVED, dead, nullptr);
    EXPECT_EQ(Last(portrait, 72), 0xFFFFEB46u);
    FrameBroadcast(AV_UI_MSG_CHAR_REMOVED, alive, nullptr);
    // Being gone also outranks the selection without ending it: the creation below brings the
    // highlight back.
    EXPECT_EQ(Last(portrait, 72), 0xFFC0C0C0u);
    FrameBroadcast(AV_UI_MSG_CHAR_CREATED, alive, nullptr);
    EXPECT_EQ(Last(portrait, 72), 0xFFFFEB46u);
    // Another manual target deselects (outside outposts); in an outpost it leaves it.
    uint32_t target[5] = {0, 0, 0, 0, GM_STATUS_DEAD};
    g_gmStatus.map = MISSION_MAP_OUTPOST;
    FrameBroadcast(UI_MSG_TARGET_CHANGED, target, nullptr);
    EXPECT_EQ(Last(portrait, 72), 0xFFFFEB46u);
    g_gmStatus.map = 1;
    FrameBroadcast(UI_MSG_TARGET_CHANGED, target, nullptr);
    EXPECT_EQ(Last(portrait, 72), 0xFFFFFFFFu);
    // Disabled wins over everything.
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_ENABLE, nullptr, nullptr);
    EXPECT_EQ(Last(portrait, 72), 0xFF808080u);
}

TEST_F(GmAgentStatusTest, ClickBroadcastsTheSelection) {
    // It must exist before the first press, because a broadcast reaches just the frames subscribed
    // at that moment.
    const FrameId listener = FrameCreate(m_parent, 0, 200, GmStatusSelectListener, nullptr, nullptr);
    const struct {
        uint32_t style;
        AgentId agent;
        uint32_t doubleClick;
        bool callDown;
        uint32_t flags;
        std::vector<std::pair<uint8_t, AgentId>> calls;
    } cases[] = {
        {0xB2000, GM_STATUS_ALIVE, 0, false, 6, {}},
        {0xB2000, GM_STATUS_ALIVE, 1, false, 7, {}},
        {0xB2000, GM_STATUS_ALIVE, 0, true, 6, {{5, GM_STATUS_ALIVE}, {1, GM_STATUS_ALIVE}}},
        {0xA2000, GM_STATUS_DEAD, 0, true, 6, {{0, GM_STATUS_DEAD}}},
        {0xA2000, GM_STATUS_GADGET, 0, true, 6, {}},
        {0x20100, GM_STATUS_ALIVE, 1, true, 3, {}},
        {0x20100, GM_STATUS_ALIVE, 0, true, 6, {}},
    };
    // Flag 1 marks the double click: 6 becomes 7 on the HUD's bars, but 3 on the target frame's
    // style, which also loses flag 4. With the call key down, a living agent's calls come as 5 and
    // then 1 when both bars are there, a dead one gives the single call 0, and a gadget or the
    // target frame's style gives none.
    for (const auto& c : cases) {
        g_gmStatus.selects.clear();
        g_gmStatus.calls.clear();
        g_gmStatus.callDown = c.callDown;
        const FrameId status = Make(c.style, c.agent);
        Press(status, 0, c.doubleClick);
        // Sent to the same widget right after the left press, so the count of one below covers
        // both presses.
        Press(status, 1, 0); // only the left button selects
        ASSERT_EQ(g_gmStatus.selects.size(), 1u)
            << std::hex << c.style << " hover " << FrameGetHoverFrame() << " frame " << status;
        EXPECT_EQ(g_gmStatus.selectMsgs[0], UI_MSG_GAME_SELECT);
        EXPECT_EQ(g_gmStatus.selects[0].selectFlags, c.flags) << std::hex << c.style;
        EXPECT_EQ(g_gmStatus.selects[0].id, c.agent);
        EXPECT_EQ(g_gmStatus.calls, c.calls) << std::hex << c.style;
        FrameDestroy(status);
    }
    // A player's widget broadcasts the player.
    g_gmStatus.selects.clear();
    g_gmStatus.selectMsgs.clear();
    const FrameId status = Make(0xA2000, GM_STATUS_ALIVE);
    // The player is set on top of the agent, and from then on the selection carries the player's
    // number 12, neither the agent 7 nor the player's agent 1012.
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_PLAYER, reinterpret_cast<const void*>(uintptr_t(12)),
                     nullptr);
    Press(status, 0, 0);
    ASSERT_EQ(g_gmStatus.selects.size(), 1u);
    EXPECT_EQ(g_gmStatus.selectMsgs[0], UI_MSG_GAME_SELECT_PLAYER);
    EXPECT_EQ(g_gmStatus.selects[0].id, 12u);
    // The fixture tracks just the status widget, so the listener has to be destroyed here.
    FrameDestroy(listener);
}

// ----- The party icon

TEST_F(GmAgentStatusTest, PartyIconOnlyForAnotherMemberOnAPlayedMap) {
    // Player 12's agent is 1012.
    const struct {
        const char* name;
        bool member;
        AgentId controlled;
        uint32_t map;
        bool observer;
        bool icon;
    } cases[] = {
        {"member", true, 7, 1, false, true},
        {"not in the party", false, 7, 1, false, false},
        {"own player", true, 1012, 1, false, false},
        {"outpost", true, 7, MISSION_MAP_OUTPOST, false, false},
        {"observing", true, 7, 1, true, false},
    };
    // The first row meets every condition, and each later row breaks a single one, so a failure
    // names the condition at fault. In "own player" the controlled agent is 12 + 1000 = 1012, the
    // agent of the player shown.
    for (const auto& c : cases) {
        g_gmStatus.members.clear();
        if (c.member)
            g_gmStatus.members.insert(12);
        g_gmStatus.controlled = c.controlled;
        g_gmStatus.map = c.map;
        g_gmStatus.observer = c.observer;
        const FrameId status = Make(0xA2000, GM_STATUS_ALIVE);
        EXPECT_FALSE(FrameGetChild(status, 1)) << c.name; // an agent's widget has none
        FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_PLAYER,
                         reinterpret_cast<const void*>(uintptr_t(12)), nullptr);
        const FrameId icon = FrameGetChild(status, 1);
        EXPECT_EQ(icon != 0, c.icon) << c.name;
        if (icon) {
            EXPECT_TRUE(FrameHasClass(icon, GmAgentStatusIconProc));
            EXPECT_EQ(FrameGetLayer(icon), 1);
        }
        FrameDestroy(status);
    }
}

TEST_F(GmAgentStatusTest, PartyIconFollowsThePlayersState) {
    // Both players are members but just 12 has the state bit, so the icon of 13 exists and is
    // hidden: membership creates it, the state shows it.
    g_gmStatus.members = {12, 13};
    g_gmStatus.stateBit2 = {12};
    const FrameId status = Make(0xA2000, GM_STATUS_ALIVE);
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_PLAYER,
                     reinterpret_cast<const void*>(uintptr_t(13)), nullptr);
    const FrameId icon = FrameGetChild(status, 1);
    ASSERT_TRUE(icon);
    EXPECT_FALSE(FrameIsShown(icon)); // the state is read at once

    // The entry lives on this function's stack and the message points to it, which is enough
    // because the broadcast is handled before it returns. Just the player's number is filled in;
    // the state itself comes from the call table.
    const auto broadcast = [](uint32_t player) {
        const PartyClient::PlayerEntry entry = {player, 0, 0};
        const PartyCliPlayerMsg msg = {0, &entry};
        FrameBroadcast(UI_MSG_PARTY_PLAYER_STATE2, &msg, nullptr);
    };
    // The world already has the bit for 13, so the icon staying hidden after the broadcast for 12
    // shows that the widget compares the player before it reads the state.
    g_gmStatus.stateBit2 = {12, 13};
    broadcast(12); // another player's change
    EXPECT_FALSE(FrameIsShown(icon));
    broadcast(13);
    EXPECT_TRUE(FrameIsShown(icon));
    g_gmStatus.stateBit2 = {12};
    broadcast(13);
    EXPECT_FALSE(FrameIsShown(icon));
    // A message without an entry must be passed over; reading the player from it would go through
    // a null pointer.
    const PartyCliPlayerMsg noEntry = {0, nullptr};
    FrameBroadcast(UI_MSG_PARTY_PLAYER_STATE2, &noEntry, nullptr);

    // Another member replaces the icon; a player outside the party drops it.
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_PLAYER,
                     reinterpret_cast<const void*>(uintptr_t(12)), nullptr);
    // Setting a player destroys the old icon and makes a new one, so a frame id kept from before
    // is no longer valid. The new one is visible at once, since 12 has the state bit.
    const FrameId second = FrameGetChild(status, 1);
    ASSERT_TRUE(second);
    EXPECT_FALSE(FrameIsValid(icon));
    EXPECT_TRUE(FrameIsShown(second));
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_PLAYER,
                     reinterpret_cast<const void*>(uintptr_t(14)), nullptr);
    EXPECT_FALSE(FrameGetChild(status, 1));
    EXPECT_FALSE(FrameIsValid(second));
    // The widget now shows player 14 and has no icon, so a matching message must neither need one
    // nor create one.
    broadcast(14);
    EXPECT_FALSE(FrameGetChild(status, 1));
}

TEST_F(GmAgentStatusTest, PartyIconDrawsItsImageAndMeasures) {
    g_gmStatus.members = {12};
    g_gmStatus.stateBit2 = {12};
    const FrameId status = Make(0xA2000, GM_STATUS_ALIVE);
    FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_PLAYER,
                     reinterpret_cast<const void*>(uintptr_t(12)), nullptr);
    const FrameId icon = FrameGetChild(status, 1);
    ASSERT_TRUE(icon);
    Coord2f desired = {};
    // The answer is written through the pointer to desired. The icon asks for a fixed 24 x 24 and
    // not for the 300 x 40 it is offered.
    const FrameMeasureMsg measure = {300, 40, &desired};
    FrameMsgSendToClasses(F(icon), FRAME_MSG_MEASURE, &measure, nullptr);
    EXPECT_FLOAT_EQ(desired.x, 24);
    EXPECT_FLOAT_EQ(desired.y, 24);

    const std::vector<UiCtlTestRecord> records = Paint(icon);
    ASSERT_EQ(Count(records, UI_CTL_CONTENT_IMAGE), 1u);
    const UiCtlTestRecord image = Find(records, UI_CTL_CONTENT_IMAGE, 0);
    EXPECT_EQ(image.art, GM_AGENT_STATUS_ICON_ART);
    EXPECT_EQ(image.index, 1u);
    // Compares sizes and not positions: the image must fill the icon's placed rectangle. The check
    // that the width is above 0 keeps two empty rectangles from passing.
    const Rect2f placed = F(icon)->rect.m_frame;
    EXPECT_FLOAT_EQ(image.rect.x1 - image.rect.x0, placed.x1 - placed.x0);
    EXPECT_FLOAT_EQ(image.rect.y1 - image.rect.y0, placed.y1 - placed.y0);
    EXPECT_GT(placed.x1 - placed.x0, 0);
    // Another layer's rebuild leaves the image alone.
    g_uiCtlRecords.clear();
    FrameContentClearLayers(icon, 2);
    Update();
    uint32_t images = 0;
    // Other frames may paint in the same update, so the records are filtered by frame as well as
    // by kind.
    for (const UiCtlTestRecord& r : g_uiCtlRecords)
        images += r.frameId == icon && r.kind == UI_CTL_CONTENT_IMAGE;
    EXPECT_EQ(images, 0u);
}
