// The warm-up bar and the skill monitor on the UI kit: their skill-progress images (the
// recording stand-in), codes, fades and timers, driven by the skill-use broadcasts.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/AgentView/AvSelect.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/SkillBar/GmSkMonitor.h"
#include "Kv/Ui/Game/SkillBar/GmSkWarmup.h"

#include "Engine/Frame/FrameApi.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

struct GmSkUseWorld {
    AgentId controlled = 7;
    AgentId manual = 0, target = 0;
    bool callDown = false;
    std::vector<std::pair<AgentId, uint32_t>> calls;
};
// The lambdas in the call tables capture nothing, so the state they answer from has to live at
// namespace scope.
GmSkUseWorld g_gmSkUse;

const GmSkWarmupCalls s_gmSkWarmupTestCalls = {[] { return g_gmSkUse.controlled; }};
const GmSkMonitorCalls s_gmSkMonitorTestCalls = {
    [] { return g_gmSkUse.manual; },
    [] { return g_gmSkUse.target; },
    [] { return g_gmSkUse.callDown; },
    [](AgentId agent, uint32_t skill) {
        // Only records the call, in order, so a test can also show that earlier clicks made none.
        g_gmSkUse.calls.push_back({agent, skill});
    },
};

} // namespace

class GmSkUseTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        // The world outlives a test; a fresh one drops the selection and the recorded calls of the
        // test before.
        g_gmSkUse = GmSkUseWorld{};
        GmSkWarmupTestSetCalls(&s_gmSkWarmupTestCalls);
        GmSkMonitorTestSetCalls(&s_gmSkMonitorTestCalls);
        HelpGuideContextCreate();
    }
    void TearDown() override {
        // The frame goes first, while the guide context and the call tables it works with are
        // still in place.
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        HelpGuideContextDestroy();
        GmStandInTestReset();
        GmSkWarmupTestSetCalls(nullptr);
        GmSkMonitorTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    // Keeps the frame in m_frame for TearDown, so a test should open one frame: a second call
    // would overwrite the first id. The turn at the end lets the new rectangle take effect before
    // the test goes on.
    FrameId OpenAt(FrameProc proc, Coord2f size) {
        m_frame = FrameCreate(m_parent, 0, 106, proc, nullptr, nullptr);
        FrameSetRect(m_frame, {100, 100}, size);
        Turn();
        return m_frame;
    }
    // The message lives on this stack frame, so it is valid only during the broadcast. Tests check
    // the children right afterwards without a turn, so they rely on the controls handling it at
    // once. The seconds matter to warm-up starts; endings and instant skills leave them at 0.
    static void Use(uint32_t msg, AgentId agent, uint32_t skill, float seconds = 0) {
        const GmSkUseMsg use = {agent, skill, seconds};
        FrameBroadcast(msg, &use, nullptr);
    }
    // Walks the children in sibling order, and the expected lists depend on that order. A child
    // already marked for destruction is left out even while it is still linked.
    static std::vector<int32_t> Codes(FrameId frame) {
        std::vector<int32_t> codes;
        for (FrameId child = FrameGetRelative(frame, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(frame, FRAME_RELATION_NEXT, child))
            if (!FrameIsDestroying(child))
                codes.push_back(FrameGetChildCode(child));
        return codes;
    }
    static uintptr_t Last(FrameId frame, uint32_t msg) {
        uintptr_t value = ~uintptr_t(0);
        GmStandInGetLast(frame, msg, &value);
        return value;
    }
    // A fade that destroys ends in one turn and destroys in the next.
    static bool Alive(FrameId frame) {
        // Asking runs a turn, so each use also moves the frames on by one step.
        Turn();
        return FrameIsValid(frame) && !FrameIsDestroying(frame);
    }
    FrameId m_frame = 0;
};

// ----- Warm-up bar

TEST_F(GmSkUseTest, WarmupMeasureKeepsTheBarThinWithinTwentyAndTheOffer) {
    // The heights fit 8% of the width, cut to the offered height and then raised to at least 20.
    // Width 400 gives 32, an offer of 30 cuts that to 30, and an offer of 10 still gives 20
    // because the minimum is applied last. Width 262.5 gives 21, just above the minimum.
    const struct {
        float w, h, height;
    } cases[] = {{400, 100, 32}, {400, 10, 20},     {400, 30, 30}, {400, 32, 32},
                 {250, 100, 20}, {262.5f, 100, 21}, {100, 100, 20}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(GmSkWarmupMeasureHeight(c.w, c.h), c.height) << c.w << " x " << c.h;
    const FrameId bar = OpenAt(GmSkWarmupFrameProc, {400, 40});
    // The same rule through the frame's own measuring: the answer follows the offer of 400 x 100,
    // not the 40 the frame was opened with.
    const Coord2f desired = FrameMeasure(bar, {400, 100});
    EXPECT_EQ(desired.x, 400);
    EXPECT_EQ(desired.y, 32);
}

// 1.4 s shows nothing and its completion does not advance the code; 1.5 s is the first
// warm-up shown, under the first code after the start.
TEST_F(GmSkUseTest, WarmupShowsOnlyLongWarmupsOfTheOwnCharacter) {
    const FrameId bar = OpenAt(GmSkWarmupFrameProc, {400, 40});
    Use(UI_MSG_SKILL_WARMUP_START, 7, 312, 1.4f);
    EXPECT_TRUE(Codes(bar).empty());
    Use(UI_MSG_SKILL_WARMUP_DONE, 7, 312);
    Use(UI_MSG_SKILL_WARMUP_START, 8, 312, 3.0f); // another agent
    EXPECT_TRUE(Codes(bar).empty());
    // The controlled id and the message's agent id are now both 0, so comparing them alone would
    // show a warm-up. The bar has to refuse 0 by itself.
    g_gmSkUse.controlled = 0; // no character yet: agent 0 is nobody's
    Use(UI_MSG_SKILL_WARMUP_START, 0, 312, 3.0f);
    EXPECT_TRUE(Codes(bar).empty());
    g_gmSkUse.controlled = 7;

    Use(UI_MSG_SKILL_WARMUP_START, 7, 313, 1.5f);
    ASSERT_EQ(Codes(bar), std::vector<int32_t>{0x1000001});
    const FrameId image = FrameGetChild(bar, 0x1000001);
    EXPECT_TRUE(FrameHasClass(image, GmCtlSkProgressProc));
    // Compared with the whole mask, since a test for non-zero would pass with only one of the two
    // bits set.
    EXPECT_EQ(FrameGetStyle(image) & 0x1080, 0x1080u);
    EXPECT_EQ(Last(image, GM_SK_PROGRESS_MSG_SET_SKILL), 313u);
    EXPECT_EQ(GmStandInGetCount(image, GM_SK_PROGRESS_MSG_START), 1u);
    EXPECT_EQ(FrameGetOpacity(image), 0.0f);
    // Half opacity after half a second fits an even fade-in of one second.
    Turn(0.5f);
    EXPECT_NEAR(FrameGetOpacity(image), 0.5f, 0.01f);
    // Another agent's ending leaves it alone.
    Use(UI_MSG_SKILL_WARMUP_DONE, 8, 313);
    EXPECT_EQ(GmStandInGetCount(image, GM_SK_PROGRESS_MSG_COMPLETED), 0u);
}

// A completed image fades in 1 s, an interrupted one in 2 s; a warm-up during the fade has
// an image of its own.
TEST_F(GmSkUseTest, WarmupEndingsFadeAndTheNextWarmupGetsItsOwnImage) {
    const FrameId bar = OpenAt(GmSkWarmupFrameProc, {400, 40});
    Use(UI_MSG_SKILL_WARMUP_START, 7, 10, 2.0f);
    // Lets the fade-in finish, so the fade-out below starts from full opacity and half opacity
    // means half its time.
    Turn(1.0f);
    const FrameId first = FrameGetChild(bar, 0x1000001);
    Use(UI_MSG_SKILL_WARMUP_DONE, 7, 10);
    EXPECT_EQ(GmStandInGetCount(first, GM_SK_PROGRESS_MSG_COMPLETED), 1u);
    Use(UI_MSG_SKILL_WARMUP_START, 7, 11, 2.0f);
    // A start, and an ending that finds its image, each move the code on by one. The first start
    // took 1, its completion moved on to 2, and this start takes 3, so it cannot collide with the
    // image still fading.
    EXPECT_EQ(Codes(bar), (std::vector<int32_t>{0x1000001, 0x1000003}));
    const FrameId second = FrameGetChild(bar, 0x1000003);
    Turn(0.5f);
    EXPECT_NEAR(FrameGetOpacity(first), 0.5f, 0.01f);
    // 0.5 + 0.6 = 1.1 s is past the 1 s fade; the turn inside Alive is the one that destroys the
    // image.
    Turn(0.6f);
    EXPECT_FALSE(Alive(first));
    EXPECT_TRUE(Alive(second));

    Use(UI_MSG_SKILL_WARMUP_INTERRUPTED, 7, 11);
    EXPECT_EQ(GmStandInGetCount(second, GM_SK_PROGRESS_MSG_INTERRUPTED), 1u);
    EXPECT_EQ(GmStandInGetCount(second, GM_SK_PROGRESS_MSG_COMPLETED), 0u);
    // The second image has had over 1 s since its start and is fully in, so half opacity after 1 s
    // shows a fade-out of 2 s.
    Turn(1.0f);
    EXPECT_NEAR(FrameGetOpacity(second), 0.5f, 0.01f);
    Turn(1.1f);
    EXPECT_FALSE(Alive(second));
    // A second ending finds no image under the advanced code: nothing advances.
    Use(UI_MSG_SKILL_WARMUP_DONE, 7, 11);
    Use(UI_MSG_SKILL_WARMUP_START, 7, 12, 2.0f);
    // The interruption moved the code to 4 and the stray completion left it there, so this start
    // takes 5. Had the stray one counted, it would be 6.
    EXPECT_EQ(Codes(bar), std::vector<int32_t>{0x1000005});
}

// Notification 6 from the image makes the bar fade it out over 1 s and remove it, with no ending
// broadcast. Notification 7 goes first and must leave it at full opacity.
TEST_F(GmSkUseTest, WarmupImageNotifyingSixFadesAway) {
    const FrameId bar = OpenAt(GmSkWarmupFrameProc, {400, 40});
    Use(UI_MSG_SKILL_WARMUP_START, 7, 10, 2.0f);
    Turn(1.0f);
    const FrameId image = FrameGetChild(bar, 0x1000001);
    Notify(image, 7);
    Turn(0.5f);
    EXPECT_EQ(FrameGetOpacity(image), 1.0f);
    Notify(image, 6);
    Turn(0.5f);
    EXPECT_NEAR(FrameGetOpacity(image), 0.5f, 0.01f);
    Turn(0.6f);
    EXPECT_FALSE(Alive(image));
}

// ----- Skill monitor

TEST_F(GmSkUseTest, MonitorOfTheSelectedAgentIsCreatedVisibleOthersHidden) {
    // Set before the frame opens: no selection message names 9, so the monitor can learn of it
    // only by asking through its call table.
    g_gmSkUse.manual = 9;
    const FrameId monitor = OpenAt(GmSkMonitorFrameProc, {60, 60});
    EXPECT_TRUE(Codes(monitor).empty());
    Use(UI_MSG_SKILL_INSTANT, 9, 55);
    Use(UI_MSG_SKILL_WARMUP_START, 5, 56, 2.0f);
    // An agent's monitor is made by its first skill message and sits at the first monitor code
    // plus the agent id, so the id alone finds it again.
    const FrameId nine = FrameGetChild(monitor, CHILD_MONITOR_FIRST + 9);
    const FrameId five = FrameGetChild(monitor, CHILD_MONITOR_FIRST + 5);
    ASSERT_TRUE(nine && five);
    EXPECT_EQ(FrameGetOpacity(nine), 1.0f);
    EXPECT_EQ(FrameGetOpacity(five), 0.0f);
    // The message that made the monitor reached it once.
    EXPECT_EQ(Codes(nine), std::vector<int32_t>{CHILD_FAST_BOOST_FIRST});
    EXPECT_EQ(Codes(five), std::vector<int32_t>{CHILD_WARMUP_FIRST});
    const FrameId instant = FrameGetChild(nine, CHILD_FAST_BOOST_FIRST);
    EXPECT_EQ(Last(instant, GM_SK_PROGRESS_MSG_SET_SKILL), 55u);
    // An instant skill has no warm-up to run, so its image goes straight to finished and is never
    // started.
    EXPECT_EQ(GmStandInGetCount(instant, GM_SK_PROGRESS_MSG_FINISHED), 1u);
    EXPECT_EQ(GmStandInGetCount(instant, GM_SK_PROGRESS_MSG_START), 0u);
    const FrameId warmup = FrameGetChild(five, CHILD_WARMUP_FIRST);
    EXPECT_EQ(GmStandInGetCount(warmup, GM_SK_PROGRESS_MSG_START), 1u);
    EXPECT_EQ(GmStandInGetCount(warmup, GM_SK_PROGRESS_MSG_FINISHED), 0u);

    // Selecting 5 fades 9 out and 5 in over 0.1 s; selecting 0 hides 5.
    AvTargetChangedMsg changed = {5, 1, 0, 0, 5, 1};
    FrameBroadcast(UI_MSG_SKILL_MONITOR_TARGET_CHANGED, &changed, nullptr);
    Turn(0.05f);
    EXPECT_NEAR(FrameGetOpacity(nine), 0.5f, 0.01f);
    EXPECT_NEAR(FrameGetOpacity(five), 0.5f, 0.01f);
    Turn(0.06f);
    EXPECT_EQ(FrameGetOpacity(nine), 0.0f);
    EXPECT_EQ(FrameGetOpacity(five), 1.0f);
    // An agent that has never used a skill: nothing shows until it does, then visibly.
    changed = {3, 1, 0, 0, 3, 1};
    FrameBroadcast(UI_MSG_SKILL_MONITOR_TARGET_CHANGED, &changed, nullptr);
    Turn(0.2f);
    // Selecting 3 hides 5 even though 3 has no monitor yet; hiding the old one must not wait for a
    // new one to show.
    EXPECT_EQ(FrameGetOpacity(five), 0.0f);
    EXPECT_FALSE(FrameGetChild(monitor, CHILD_MONITOR_FIRST + 3));
    Use(UI_MSG_SKILL_INSTANT, 3, 57);
    EXPECT_EQ(FrameGetOpacity(FrameGetChild(monitor, CHILD_MONITOR_FIRST + 3)), 1.0f);

    // An agent that leaves loses its monitor at once.
    const AgentId gone = 5;
    FrameBroadcast(UI_MSG_SKILL_MONITOR_AGENT_GONE, &gone, nullptr);
    EXPECT_FALSE(Alive(five));
    EXPECT_TRUE(Alive(nine));
}

// An interrupted warm-up shows 73 and lingers its seconds + 5 from its start, then fades
// in 1 s; a second warm-up without an ending gets the next code.
TEST_F(GmSkUseTest, MonitorWarmupImagesLingerAndTakeNewCodes) {
    g_gmSkUse.manual = 9;
    const FrameId monitor = OpenAt(GmSkMonitorFrameProc, {60, 60});
    Use(UI_MSG_SKILL_WARMUP_DONE, 9, 50); // no monitor, no image: nothing
    EXPECT_TRUE(Codes(monitor).empty());
    Use(UI_MSG_SKILL_WARMUP_START, 9, 50, 3.0f);
    const FrameId agent = FrameGetChild(monitor, CHILD_MONITOR_FIRST + 9);
    Use(UI_MSG_SKILL_WARMUP_START, 9, 51, 1.0f);
    EXPECT_EQ(Codes(agent), (std::vector<int32_t>{CHILD_WARMUP_FIRST, CHILD_WARMUP_FIRST + 1}));
    const FrameId first = FrameGetChild(agent, CHILD_WARMUP_FIRST);
    const FrameId second = FrameGetChild(agent, CHILD_WARMUP_FIRST + 1);
    Use(UI_MSG_SKILL_WARMUP_INTERRUPTED, 9, 51);
    EXPECT_EQ(GmStandInGetCount(second, GM_SK_PROGRESS_MSG_INTERRUPTED), 1u);
    // The ending goes to the image under the current code, the newer one; the older image is left
    // alone.
    EXPECT_EQ(GmStandInGetCount(first, GM_SK_PROGRESS_MSG_INTERRUPTED), 0u);
    // A completion with no image under the advanced code changes nothing.
    Use(UI_MSG_SKILL_WARMUP_DONE, 9, 51);
    EXPECT_EQ(GmStandInGetCount(first, GM_SK_PROGRESS_MSG_COMPLETED), 0u);
    Use(UI_MSG_SKILL_WARMUP_START, 9, 52, 3.0f);
    // The interruption moved the code to first + 2, where the completion found nothing. The start
    // takes that same code; had the completion moved it on, the image would stand at first + 3.
    EXPECT_TRUE(FrameGetChild(agent, CHILD_WARMUP_FIRST + 2));

    // Timers fire after the turn's fades: each fade shows from the turn after.
    Turn(5.9f); // the 1-s warm-up's image: 6 s
    EXPECT_EQ(FrameGetOpacity(second), 1.0f);
    // 5.9 + 0.2 = 6.1 s passes the 1 + 5 = 6 s timer, which only begins the fade. The next 0.5 s
    // brings it to half.
    Turn(0.2f);
    Turn(0.5f);
    EXPECT_NEAR(FrameGetOpacity(second), 0.5f, 0.01f);
    EXPECT_EQ(FrameGetOpacity(first), 1.0f);
    Turn(0.6f);
    EXPECT_FALSE(Alive(second));
    Turn(0.7f); // 7.9 s: the 3-s warm-up's image still stands
    EXPECT_EQ(FrameGetOpacity(first), 1.0f);
    // 7.9 + 0.2 = 8.1 s passes 3 + 5 = 8 s. This image never got an ending, so the time to linger
    // runs from the start and needs none.
    Turn(0.2f);
    Turn(0.5f);
    EXPECT_NEAR(FrameGetOpacity(first), 0.5f, 0.01f);
    Turn(0.6f);
    EXPECT_FALSE(Alive(first));
}

TEST_F(GmSkUseTest, MonitorLaysOutWarmupsOverItAndInstantsOffsetByHalfTheSide) {
    g_gmSkUse.manual = 9;
    const FrameId monitor = OpenAt(GmSkMonitorFrameProc, {80, 60});
    Use(UI_MSG_SKILL_WARMUP_START, 9, 50, 3.0f);
    Use(UI_MSG_SKILL_INSTANT, 9, 51);
    // The children are placed during a turn, so their geometry is read after it.
    Turn();
    const FrameId agent = FrameGetChild(monitor, CHILD_MONITOR_FIRST + 9);
    Coord2f pos = {}, size = {};
    FrameGetClientGeometry(FrameGetChild(agent, CHILD_WARMUP_FIRST), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x, 0);
    EXPECT_EQ(pos.y, 0);
    EXPECT_EQ(size.x, 80);
    EXPECT_EQ(size.y, 60);
    FrameGetClientGeometry(FrameGetChild(agent, CHILD_FAST_BOOST_FIRST), &pos, &size, nullptr,
                           nullptr);
    // The offset is 30 on both axes, half of the height 60 and not of the width 80; a square frame
    // could not tell the two apart. The image keeps the full size and so reaches past the area the
    // warm-up covers.
    EXPECT_EQ(pos.x, 30);
    EXPECT_EQ(pos.y, -30);
    EXPECT_EQ(size.x, 80);
    EXPECT_EQ(size.y, 60);
}

TEST_F(GmSkUseTest, MonitorCallsOutALeftClickWithTheCallKeyAndFeedsTheHelpGuide) {
    g_gmSkUse.manual = 9;
    g_gmSkUse.target = 9;
    const FrameId monitor = OpenAt(GmSkMonitorFrameProc, {60, 60});
    Use(UI_MSG_SKILL_INSTANT, 9, 55);
    Use(UI_MSG_SKILL_INSTANT, 4, 56); // not the target: not in the guide
    Use(UI_MSG_SKILL_INSTANT, 9, 0);  // no skill: nothing
    ASSERT_FALSE(HelpGuideGetSkills().IsEmpty());
    EXPECT_EQ(HelpGuideGetSkills().Head()->skillId, 55u);
    // One entry in all: neither agent 4's skill nor skill 0 reached the guide.
    EXPECT_EQ(HelpGuideGetSkills().Next(HelpGuideGetSkills().Head()), nullptr);
    const FrameId agent = FrameGetChild(monitor, CHILD_MONITOR_FIRST + 9);
    EXPECT_EQ(Codes(agent), std::vector<int32_t>{CHILD_FAST_BOOST_FIRST});
    const FrameId image = FrameGetChild(agent, CHILD_FAST_BOOST_FIRST);
    const uint32_t left = 0, right = 1;
    // Each of the three notifications before the check lacks one condition: first the call key,
    // then the left button, then notification 7. The fourth meets all three and makes the only
    // call.
    Notify(image, 7, &left); // no call key
    g_gmSkUse.callDown = true;
    Notify(image, 7, &right);
    Notify(image, 6, &left);
    EXPECT_TRUE(g_gmSkUse.calls.empty());
    Notify(image, 7, &left);
    ASSERT_EQ(g_gmSkUse.calls.size(), 1u);
    EXPECT_EQ(g_gmSkUse.calls[0].first, 9u);
}

// Agent ids from the server past the monitors' codes are logged and ignored.
TEST_F(GmSkUseTest, MonitorIgnoresAgentsPastTheCodeSpan) {
    // The first id outside the span, while 0xFFFFFF below is the last one inside. The monitor
    // already meets it on opening, when it asks for the selection.
    g_gmSkUse.manual = 0x1000000;
    const FrameId monitor = OpenAt(GmSkMonitorFrameProc, {60, 60});
    EXPECT_NE(Logged().find("past the monitors' codes"), std::string::npos);
    Use(UI_MSG_SKILL_INSTANT, 0x1000000, 55);
    EXPECT_TRUE(Codes(monitor).empty());
    EXPECT_NE(Logged().find("past the monitors' codes"), std::string::npos);
    Use(UI_MSG_SKILL_INSTANT, 0xFFFFFF, 55);
    EXPECT_EQ(Codes(monitor), std::vector<int32_t>{CHILD_MONITOR_FIRST + 0xFFFFFF});
    // The rejected selection did not fall back on a neighbouring id: the last valid agent gets a
    // monitor, but a hidden one.
    EXPECT_EQ(FrameGetOpacity(FrameGetChild(monitor, CHILD_MONITOR_FIRST + 0xFFFFFF)), 0.0f);
    AvTargetChangedMsg changed = {0, 0, 0, 0, 0x1000000, 1};
    FrameBroadcast(UI_MSG_SKILL_MONITOR_TARGET_CHANGED, &changed, nullptr);
    EXPECT_NE(Logged().find("past the monitors' codes"), std::string::npos);
    changed.manualTarget = 0xFFFFFF;
    FrameBroadcast(UI_MSG_SKILL_MONITOR_TARGET_CHANGED, &changed, nullptr);
    Turn(0.2f);
    EXPECT_EQ(FrameGetOpacity(FrameGetChild(monitor, CHILD_MONITOR_FIRST + 0xFFFFFF)), 1.0f);
    const AgentId beyond = 0x1000000;
    // An id past the span must not remove another agent's monitor; the one for 0xFFFFFF stays.
    FrameBroadcast(UI_MSG_SKILL_MONITOR_AGENT_GONE, &beyond, nullptr);
    EXPECT_EQ(Codes(monitor).size(), 1u);
}
