// The experience bar: its fill from the skill point's range (a full bar outside it), its
// caption, its shape, the marker that follows preference flag 49 and stands on the side
// facing the middle, and the click that targets the own agent and calls it out.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Hud/GmLevelProgress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct GmLevelWorld {
    int32_t experience = 1500;
    int32_t skillPoints = 3;
    uint32_t start = 1000, end = 2000;
    AgentId controlled = 7;
    bool callDown = false;
    std::vector<AgentId> targets;
    std::vector<std::pair<uint8_t, AgentId>> calls;
};
GmLevelWorld g_gmLevel;

// The entries are matched to the members of GmLevelProgressCalls by position, so a new or moved
// member there needs the same change here. A stat other than the two named ones reads as 0, and 7
// is the one agent reported as valid.
const GmLevelProgressCalls s_gmLevelCalls = {
    [](uint32_t stat) {
        return stat == GM_LEVEL_STAT_EXPERIENCE     ? g_gmLevel.experience
               : stat == GM_LEVEL_STAT_SKILL_POINTS ? g_gmLevel.skillPoints
                                                    : 0;
    },
    [](uint32_t, uint32_t* start, uint32_t* end) {
        *start = g_gmLevel.start;
        *end = g_gmLevel.end;
    },
    [] { return g_gmLevel.controlled; },
    [](AgentId agent) { return agent == 7; },
    [](AgentId agent) { g_gmLevel.targets.push_back(agent); },
    [] { return g_gmLevel.callDown; },
    [](uint8_t kind, AgentId agent) {
        g_gmLevel.calls.push_back({kind, agent});
    },
};

// Both ends belong to the range: 1000 gives 0 of 1000 and 2000 gives 1000 of 1000, while 999 and
// 2001 give 1 of 1. The last row has the bit pattern of a signed -1, which therefore fills the bar
// too.
TEST(GmLevelProgressRules, FullBarOutsideTheRange) {
    const struct {
        uint32_t xp, start, end, maximum, value;
    } cases[] = {{1500, 1000, 2000, 1000, 500},  {1000, 1000, 2000, 1000, 0},
                 {2000, 1000, 2000, 1000, 1000}, {999, 1000, 2000, 1, 1},
                 {2001, 1000, 2000, 1, 1},       {0xFFFFFFFF, 0, 2000, 1, 1}};
    for (const auto& c : cases) {
        const GmLevelFill fill = GmLevelProgressFill(c.xp, c.start, c.end);
        EXPECT_EQ(fill.maximum, c.maximum) << c.xp;
        EXPECT_EQ(fill.value, c.value) << c.xp;
    }
}

// The longer side is kept and the shorter one is capped at 8 percent of it, but never below 4: 500
// x 100 becomes 500 x 40, and for 40 x 10 the cap of 3.2 is raised to 4. A square counts as wide,
// so 100 x 100 becomes 100 x 8.
TEST(GmLevelProgressRules, ShapeByTheLongerSide) {
    const struct {
        float w, h, width, height;
    } cases[] = {{500, 20, 500, 20}, {500, 100, 500, 40}, {100, 100, 100, 8}, {40, 10, 40, 4},
                 {20, 500, 20, 500}, {100, 500, 40, 500}, {10, 40, 4, 40},    {0, 0, 0, 4}};
    for (const auto& c : cases) {
        const GmLevelSize size = GmLevelProgressMeasure(c.w, c.h);
        EXPECT_EQ(size.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.height) << c.w << "x" << c.h;
    }
}

class GmLevelProgressTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        // The state is reset before the calls are installed, and both come before OpenAt, because
        // the new frame takes its first fill from them.
        g_gmLevel = GmLevelWorld{};
        GmLevelProgressTestSetCalls(&s_gmLevelCalls);
    }
    void TearDown() override {
        // The frame goes while the test calls are still installed. The check covers tests that
        // have already destroyed it.
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        GmLevelProgressTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    // Overwrites m_frame without destroying the frame it held, so a test that opens several has to
    // destroy each one first.
    FrameId OpenAt(Coord2f at, Coord2f size) {
        m_frame = FrameCreate(m_parent, 0, 81, GmLevelProgressFrameProc, nullptr, nullptr);
        FrameSetRect(m_frame, at, size);
        Turn();
        return m_frame;
    }
    FrameId Bar() const { return FrameGetChild(m_frame, GM_LEVEL_CHILD_BAR); }
    FrameId Marker() const { return FrameGetChild(m_frame, GM_LEVEL_CHILD_MARKER); }
    uintptr_t Curr() const { return CtlGetMsg71(Bar()); }
    uintptr_t Max() const {
        // Starts at 0, which differs from both expected maxima, 1 and 1000, so an unanswered
        // message fails the test.
        uintptr_t max = 0;
        FrameSendMessage(Bar(), CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        return max;
    }
    // Hands the frame the notification its bar would send for a mouse button, so no pointer
    // position or hit test is involved.
    void Press(const uint32_t* button) {
        const FrameNotifyMsg msg = {Bar(), GM_LEVEL_CHILD_BAR, FRAME_NOTIFY_MOUSE_DOWN, button,
                                    nullptr};
        FrameMsgSendToClasses(F(m_frame), FRAME_MSG_NOTIFY, &msg, nullptr);
    }
    static void Stat(uint32_t stat) { FrameBroadcast(CHAR_UI_MSG_STAT, &stat, nullptr); }
    FrameId m_frame = 0;
};

TEST_F(GmLevelProgressTest, FillFollowsTheExperienceStatOnly) {
    OpenAt({100, 100}, {400, 10});
    EXPECT_EQ(Max(), 1000u);
    EXPECT_EQ(Curr(), 500u);
    EXPECT_EQ(F(m_frame)->mouse.m_mask, 0u);
    g_gmLevel.experience = 2500; // past the range the table gives
    // Experience has changed already, but stat 5 is not the experience stat, so the bar keeps its
    // old 500.
    Stat(5);
    EXPECT_EQ(Curr(), 500u);
    Stat(GM_LEVEL_STAT_EXPERIENCE);
    EXPECT_EQ(Max(), 1u);
    EXPECT_EQ(Curr(), 1u);
    // Read as signed or as unsigned, -5 lies outside 1000 to 2000, so the bar stays full at 1 of
    // 1.
    g_gmLevel.experience = -5;
    Stat(GM_LEVEL_STAT_EXPERIENCE);
    EXPECT_EQ(Curr(), 1u);
}

TEST_F(GmLevelProgressTest, MarkerFollowsPreferenceFortyNine) {
    // Set before opening, because the frame reads the flag when it is created.
    PrefSetFlag(GM_LEVEL_PREF_MARKER, 0);
    OpenAt({100, 100}, {400, 10});
    EXPECT_FALSE(Marker());
    Stat(GM_LEVEL_STAT_SKILL_POINTS); // a new skill point sets the flag
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PREF_MARKER), 1u);
    EXPECT_TRUE(Marker());

    // Pressing it clears the flag, and the flag's change removes it.
    Listen(UI_MSG_PREF_FLAG);
    Notify(Marker(), 6);
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PREF_MARKER), 0u);
    Turn();
    // The child may still be found while its destruction is pending, so a destroying marker counts
    // as removed.
    EXPECT_FALSE(FrameIsValid(Marker()) && !FrameIsDestroying(Marker()));

    PrefSetFlag(GM_LEVEL_PREF_MARKER, 1);
    EXPECT_TRUE(Marker());
    // The second word is the number of points left: 1 keeps the flag, and 0 below clears it.
    const uint32_t points[2] = {7, 1};
    FrameBroadcast(UI_MSG_ATTRIB_POINTS, points, nullptr);
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PREF_MARKER), 1u);
    const uint32_t none[2] = {7, 0}; // the last point spent
    FrameBroadcast(UI_MSG_ATTRIB_POINTS, none, nullptr);
    EXPECT_EQ(PrefGetFlag(GM_LEVEL_PREF_MARKER), 0u);
    Turn();
    EXPECT_FALSE(FrameIsValid(Marker()) && !FrameIsDestroying(Marker()));
}

// The marker stands one unit off the bar on the side facing the parent's middle.
TEST_F(GmLevelProgressTest, MarkerFacesTheMiddle) {
    PrefSetFlag(GM_LEVEL_PREF_MARKER, 1);
    const struct {
        Coord2f at, size;
        bool above, right, tall;
    } cases[] = {{{100, 100}, {300, 10}, true, false, false},
                 {{600, 700}, {300, 10}, false, true, false},
                 {{900, 100}, {10, 300}, true, true, true}};
    for (const auto& c : cases) {
        OpenAt(c.at, c.size);
        ASSERT_TRUE(Marker());
        Turn();
        const Rect2f r = FrameRectOf(Marker()), own = FrameRectOf(m_frame);
        const Coord2f pos = {r.x0 - own.x0, r.y0 - own.y0}, size = {r.x1 - r.x0, r.y1 - r.y0};
        // In the first case the marker begins at y = 10 + 1 = 11. In the second it ends at -1, so
        // its own height is subtracted as well.
        if (c.above)
            EXPECT_EQ(pos.y, c.size.y + 1) << c.at.x;
        else
            EXPECT_EQ(pos.y, -1 - size.y) << c.at.x;
        // On a tall bar the marker is centred across the thin side, so the right column is not
        // checked there.
        if (c.tall)
            EXPECT_EQ(pos.x, c.size.x / 2 - size.x / 2);
        else if (c.right)
            EXPECT_EQ(pos.x + size.x, c.size.x) << c.at.x;
        else
            EXPECT_EQ(pos.x, 0.0f) << c.at.x;
        // Destroyed here because the next OpenAt overwrites m_frame.
        FrameDestroy(m_frame);
        Turn();
    }
}

TEST_F(GmLevelProgressTest, ClickTargetsTheOwnAgentAndCallsItWithTheKey) {
    OpenAt({100, 100}, {400, 10});
    const uint32_t left = 0, right = 1;
    Press(&right);
    EXPECT_TRUE(g_gmLevel.targets.empty());
    Press(&left);
    EXPECT_EQ(g_gmLevel.targets, std::vector<AgentId>{7});
    EXPECT_TRUE(g_gmLevel.calls.empty());
    g_gmLevel.callDown = true;
    Press(&left);
    ASSERT_EQ(g_gmLevel.calls.size(), 1u);
    EXPECT_EQ(g_gmLevel.calls[0], (std::pair<uint8_t, AgentId>{2, 7}));
    // The key is still down, so an agent that got past the validity check would add both a target
    // and a call. The totals stay at the two targets and one call of the earlier left presses.
    g_gmLevel.controlled = 9; // not a valid agent
    Press(&left);
    g_gmLevel.controlled = 0;
    Press(&left);
    EXPECT_EQ(g_gmLevel.targets.size(), 2u);
    EXPECT_EQ(g_gmLevel.calls.size(), 1u);
}

} // namespace
