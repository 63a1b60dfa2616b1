// The agent status dots on the recording back end (the UI kit over FrameDrawTest): which dots the
// agent's flags and combo state show, the broadcasts they follow, and where the shown dots are
// drawn.
#include "Kv/Ui/Game/Hud/GmAgentStatusDot.h"

#include "Kv/Ui/UiKit/UiKit.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

struct GmDotWorld {
    std::map<AgentId, uint32_t> types; // valid agents
    std::map<AgentId, uint32_t> flags, combo;
};
GmDotWorld g_gmDot;

const GmAgentStatusDotCalls s_gmDotTestCalls = {
    [](AgentId a) { return g_gmDot.types.count(a) != 0; },
    [](AgentId a) { return g_gmDot.types.count(a) ? g_gmDot.types[a] : 0u; },
    [](AgentId a) { return g_gmDot.flags[a]; },
    [](AgentId a) { return g_gmDot.combo[a]; },
};

constexpr AgentId GM_DOT_HERO = 7, GM_DOT_OTHER = 8, GM_DOT_GADGET = 9, GM_DOT_GONE = 10;

class GmAgentStatusDotTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmDot = {};
        g_gmDot.types = {{GM_DOT_HERO, 0xDB}, {GM_DOT_OTHER, 0xDB}, {GM_DOT_GADGET, 0x200}};
        GmAgentStatusDotTestSetCalls(&s_gmDotTestCalls);
    }
    void TearDown() override {
        GmAgentStatusDotTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    // The row filling a 200 x height parent.
    FrameId Make(float height, AgentId agent = 0) {
        m_host = MakeAt(FrameGetId(FrameGetRoot()), 10, 20, 200, height);
        m_row = FrameCreate(m_host, 0x100, 5, GmAgentStatusDotProc,
                            reinterpret_cast<const void*>(uintptr_t(agent)), nullptr);
        FrameSetRect(m_row, {0, 0}, {200, height});
        Update();
        return m_row;
    }
    void SetAgent(AgentId agent) {
        FrameSendMessage(m_row, GM_AGENT_STATUS_DOT_MSG_SET_AGENT,
                         reinterpret_cast<const void*>(uintptr_t(agent)), nullptr);
        Update();
    }
    static void Flags(AgentId agent, uint32_t flags, uint32_t changed) {
        const uint32_t msg[3] = {agent, flags, changed};
        FrameBroadcast(AV_UI_MSG_CHAR_STATUS, msg, nullptr);
        Update();
    }
    static void Combo(AgentId agent, uint32_t state) {
        const uint32_t msg[2] = {agent, state};
        FrameBroadcast(UI_MSG_AGENT_COMBO_STATE, msg, nullptr);
        Update();
    }
    // The codes of the shown children.
    std::vector<int32_t> Shown() const {
        std::vector<int32_t> codes;
        for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code)
            if (FrameIsShown(FrameGetChild(m_row, code)))
                codes.push_back(code);
        return codes;
    }
    uint32_t Index(int32_t code) const {
        HandleRec* list = nullptr;
        uint32_t index = ~0u;
        CtlImageListGetImageList(FrameGetChild(m_row, code), &list, &index);
        HandleCloseIfValid(list);
        return index;
    }
    // The child's rectangle relative to the row.
    Rect2f Placed(int32_t code) const {
        const Rect2f row = FrameRectOf(m_row), child = FrameRectOf(FrameGetChild(m_row, code));
        return {child.x0 - row.x0, child.y0 - row.y0, child.x1 - row.x0, child.y1 - row.y0};
    }
    Coord2f Measure(float height) const {
        Coord2f desired = {-1, -1};
        const FrameMeasureMsg measure = {300, height, &desired};
        FrameMsgSendToClasses(F(m_row), FRAME_MSG_MEASURE, &measure, nullptr);
        return desired;
    }
    FrameId m_host = 0, m_row = 0;
};

using Codes = std::vector<int32_t>;

TEST_F(GmAgentStatusDotTest, FlagsAndComboStateChooseTheDots) {
    const struct {
        uint32_t flags, combo;
        Codes shown;
        uint32_t comboIndex;
    } cases[] = {
        {0, 0, {}, 0},           {0x80, 0, {1}, 0},   {0x2, 0, {2}, 0},
        {0x800, 0, {3}, 0},      {0x8000, 0, {4}, 0}, {0x8882, 1, {0, 1, 2, 3, 4}, 0},
        {0x7FFF777D, 2, {0}, 1}, // every other bit
        {0x10, 3, {0}, 2},
    };
    for (const auto& c : cases) {
        g_gmDot.flags[GM_DOT_HERO] = c.flags;
        g_gmDot.combo[GM_DOT_HERO] = c.combo;
        Make(16, GM_DOT_HERO);
        EXPECT_EQ(Shown(), c.shown) << std::hex << c.flags << " combo " << c.combo;
        for (int32_t code = 1; code <= 4; ++code)
            EXPECT_EQ(Index(code), uint32_t(code - 1));
        if (c.combo) {
            EXPECT_EQ(Index(0), c.comboIndex) << c.combo;
        }
        FrameDestroy(m_host);
    }
}

TEST_F(GmAgentStatusDotTest, AnAgentThatIsNoCharacterHidesEveryDot) {
    g_gmDot.flags = {{GM_DOT_HERO, 0x8882}, {GM_DOT_GADGET, 0x8882}, {GM_DOT_GONE, 0x8882}};
    g_gmDot.combo = {{GM_DOT_HERO, 2}, {GM_DOT_GADGET, 2}, {GM_DOT_GONE, 2}};
    Make(16, GM_DOT_HERO);
    ASSERT_EQ(Shown(), (Codes{0, 1, 2, 3, 4}));
    for (AgentId agent : {GM_DOT_GADGET, GM_DOT_GONE, AgentId(0)}) {
        SetAgent(GM_DOT_HERO);
        ASSERT_EQ(Shown().size(), 5u);
        SetAgent(agent);
        EXPECT_EQ(Shown(), Codes{}) << agent;
        EXPECT_EQ(Measure(16), (Coord2f{0, 16})) << "no room asked";
    }
}

// Outside data: the combo byte past the table is logged and hides the dot.
TEST_F(GmAgentStatusDotTest, ComboStatesPastTheTableHideTheComboDot) {
    g_gmDot.combo[GM_DOT_HERO] = 3;
    Make(16, GM_DOT_HERO);
    ASSERT_EQ(Shown(), Codes{0});
    Combo(GM_DOT_HERO, 4);
    EXPECT_EQ(Shown(), Codes{});
    Combo(GM_DOT_HERO, 3);
    ASSERT_EQ(Shown(), Codes{0});
    Combo(GM_DOT_HERO, 255);
    EXPECT_EQ(Shown(), Codes{});
    g_gmDot.combo[GM_DOT_HERO] = 4;
    SetAgent(GM_DOT_HERO);
    EXPECT_EQ(Shown(), Codes{});
}

TEST_F(GmAgentStatusDotTest, BroadcastsForItsAgentOnly) {
    Make(16, GM_DOT_HERO);
    // The flags follow only a change of a watched bit, for this agent.
    Flags(GM_DOT_HERO, 0x80, 0x80);
    EXPECT_EQ(Shown(), Codes{1});
    Flags(GM_DOT_HERO, 0x8000, 0x7777777D); // no watched bit changed
    EXPECT_EQ(Shown(), Codes{1});
    Flags(GM_DOT_OTHER, 0x8882, 0x8882);
    EXPECT_EQ(Shown(), Codes{1});
    for (uint32_t bit : {0x2u, 0x800u, 0x8000u}) {
        Flags(GM_DOT_HERO, 0x8000, bit);
        EXPECT_EQ(Shown(), Codes{4}) << std::hex << bit;
        Flags(GM_DOT_HERO, 0x80, 0x80);
    }
    // The combo dot follows this agent's state; another agent's broadcast hides it.
    Combo(GM_DOT_HERO, 2);
    EXPECT_EQ(Shown(), (Codes{0, 1}));
    EXPECT_EQ(Index(0), 1u);
    Combo(GM_DOT_OTHER, 3);
    EXPECT_EQ(Shown(), Codes{1});
    Combo(GM_DOT_HERO, 1);
    EXPECT_EQ(Index(0), 0u);
    Combo(GM_DOT_HERO, 0);
    EXPECT_EQ(Shown(), Codes{1});
    // Without an agent nothing is followed.
    SetAgent(0);
    Flags(0, 0x80, 0x80);
    Combo(0, 1);
    EXPECT_EQ(Shown(), Codes{});
}

// Right to left from the right edge, min(height, 16) square, centred vertically; the
// frame measures the shown dots only.
TEST_F(GmAgentStatusDotTest, ShownDotsAreDrawnRightToLeft) {
    const struct {
        float height, size, y;
    } cases[] = {{10, 10, 0}, {16, 16, 0}, {17, 16, 0.5f}, {30, 16, 7}};
    for (const auto& c : cases) {
        g_gmDot.flags[GM_DOT_HERO] = 0x8002; // dots 2 and 4
        g_gmDot.combo[GM_DOT_HERO] = 1;
        Make(c.height, GM_DOT_HERO);
        ASSERT_EQ(Shown(), (Codes{0, 2, 4}));
        const float s = c.size;
        EXPECT_EQ(Placed(0), (Rect2f{200 - s, c.y, 200, c.y + s})) << c.height;
        EXPECT_EQ(Placed(2), (Rect2f{200 - 2 * s, c.y, 200 - s, c.y + s})) << c.height;
        EXPECT_EQ(Placed(4), (Rect2f{200 - 3 * s, c.y, 200 - 2 * s, c.y + s})) << c.height;
        EXPECT_EQ(Measure(c.height), (Coord2f{3 * s, s})) << c.height;
        // Each shown dot draws its one image quad; the hidden ones draw nothing.
        for (int32_t code = 0; code < GM_AGENT_STATUS_DOT_CHILDREN; ++code) {
            const FrameId child = FrameGetChild(m_row, code);
            const bool shown = code == 0 || code == 2 || code == 4;
            EXPECT_EQ(ModelCount(child, CTL_IMAGELIST_LAYER), shown ? 1u : 0u) << code;
            EXPECT_EQ(Drawn(child), shown) << code;
        }
        FrameDestroy(m_host);
    }
}

} // namespace
