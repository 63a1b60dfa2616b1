// The target frame on the UI kit: shown only with a manual target, the flash on a switch,
// the tint rules and the clear button.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Hud/GmAgentSelection.h"
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"

#include "Engine/Frame/FrameApi.h"

#include <vector>

namespace {

// Replaces the game with one global record that the target frame reads through a table of stub
// calls, so a test sets the state it wants and then broadcasts a target change. The frame's answer
// is read back from its three children's visibility and opacity, or from the tints and set-target
// calls the stubs append to the same record. The record outlives each test, so it is reset before
// the stubs are installed, and the frame is destroyed before they are removed.
struct GmSelectionWorld {
    AgentId target = 0, manual = 0;
    std::vector<AgentId> setTargets;
    uint32_t map = 1, missionFlags = 0, type = 0xDB, team = 5, allegiance = 3;
    bool valid = true;
    std::vector<uintptr_t> tints;
};
GmSelectionWorld g_gmSel;

// The entries are positional and capture nothing, which lets them convert to plain function
// pointers; that is why their state has to be global.
const GmAgentSelectionCalls s_gmSelTestCalls = {
    [] { return g_gmSel.target; },
    [] { return g_gmSel.manual; },
    [](AgentId a) { g_gmSel.setTargets.push_back(a); },
    [] { return g_gmSel.map; },
    [] { return g_gmSel.missionFlags; },
    [](AgentId) { return g_gmSel.valid; },
    [](AgentId) { return g_gmSel.type; },
    [](AgentId) { return g_gmSel.team; },
    [](AgentId) { return 0xFF123456u; },
    [](AgentId) { return g_gmSel.allegiance; },
};

} // namespace

class GmAgentSelectionTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmSel = GmSelectionWorld{};
        // Only the tint word is kept; the frame and the number passed with it are dropped.
        GmAgentSelectionTestSetCalls(&s_gmSelTestCalls, [](FrameId, uint32_t, uintptr_t word) {
            g_gmSel.tints.push_back(word);
        });
    }
    void TearDown() override {
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        GmAgentSelectionTestSetCalls(nullptr, nullptr);
        UiKitTest::TearDown();
    }
    FrameId Make() {
        m_frame = FrameCreate(m_parent, 0, 113, GmAgentSelectionFrameProc, nullptr, nullptr);
        FrameSetRect(m_frame, {100, 100}, {300, 60});
        Turn();
        return m_frame;
    }
    // The record is updated before the broadcast, so a handler that asks through the calls sees
    // the same manual target as the message carries in its fifth word.
    static void Target(AgentId target, AgentId manual) {
        g_gmSel.target = target;
        g_gmSel.manual = manual;
        const uint32_t words[5] = {0, 0, 0, 0, manual};
        FrameBroadcast(UI_MSG_TARGET_CHANGED, words, nullptr);
    }
    std::vector<bool> Shown() const {
        std::vector<bool> shown;
        for (int32_t code : {0, 1, 2})
            shown.push_back(FrameIsShown(FrameGetChild(m_frame, code)));
        return shown;
    }
    FrameId m_frame = 0;
};

TEST_F(GmAgentSelectionTest, ShownOnlyWithAManualTarget) {
    const FrameId frame = Make();
    EXPECT_TRUE(FrameHasClass(FrameGetChild(frame, 0), GmAgentStatusFrameProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(frame, 1), UiCtlTipProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(frame, 2), GmAgentSelectionClearProc));
    // The mask drops the lowest and highest bytes, so only style bits 8 to 23 are compared.
    EXPECT_EQ(FrameTestStyles(FrameGetChild(frame, 0), ~0u) & 0xFFFF00, 0x20100u);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
    Target(5, 0); // an automatic target alone
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
    Target(5, 5);
    EXPECT_EQ(Shown(), (std::vector<bool>{true, true, true}));
    Target(6, 0); // the manual target cleared: hidden though an automatic one exists
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
    const Coord2f size = FrameMeasure(frame, {300, 100});
    EXPECT_FLOAT_EQ(size.x, 300);
    EXPECT_FLOAT_EQ(size.y, 60 + 3); // 0.2 of the width, and the insets 1 and 2
    // With 40 offered, less than the 63 wanted, the height is capped at the offer.
    EXPECT_FLOAT_EQ(FrameMeasure(frame, {300, 40}).y, 40);
}

TEST_F(GmAgentSelectionTest, ASwitchBetweenManualTargetsFlashesTheStatus) {
    const FrameId frame = Make();
    const FrameId status = FrameGetChild(frame, 0);
    Target(5, 5); // first shown: full at once
    EXPECT_FLOAT_EQ(FrameGetOpacity(status), 1.0f);
    Turn(0.1f);
    Target(6, 6);
    // A switch drops the opacity to 0.65 at once, then it climbs back over a quarter of a second:
    // 0.125 s is about halfway, and 0.125 + 0.126 = 0.251 s is just past the end.
    EXPECT_NEAR(FrameGetOpacity(status), 0.65f, 1e-4);
    Turn(0.125f);
    EXPECT_GT(FrameGetOpacity(status), 0.7f);
    EXPECT_LT(FrameGetOpacity(status), 0.95f);
    Turn(0.126f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(status), 1.0f);
}

// A tinted row keeps the low 24 bits of the stub's 0xFF123456 and has 0x80 as its top byte; 0
// means no tint. With mission flag 0x20000 allegiance 1 loses the tint and 3 has it.
TEST_F(GmAgentSelectionTest, TintRules) {
    Make();
    const struct {
        uint32_t map, missionFlags, type, team, allegiance;
        bool valid;
        uintptr_t tint;
    } cases[] = {
        {1, 0, 0xDB, 5, 1, true, 0x80123456},
        {MISSION_MAP_OUTPOST, 0, 0xDB, 5, 3, true, 0}, // never in an outpost
        {1, 0, 0xDB, 5, 1, false, 0},
        {1, 0, 0x200, 5, 1, true, 0},
        {1, 0, 0xDB, 0x6E6F6E63, 1, true, 0},
        {1, 0, 0xDB, 0x6E6F6E6E, 1, true, 0},
        {1, 0x20000, 0xDB, 5, 1, true, 0},
        {1, 0x20000, 0xDB, 5, 3, true, 0x80123456},
    };
    for (const auto& c : cases) {
        g_gmSel.map = c.map;
        g_gmSel.missionFlags = c.missionFlags;
        g_gmSel.type = c.type;
        g_gmSel.team = c.team;
        g_gmSel.allegiance = c.allegiance;
        g_gmSel.valid = c.valid;
        g_gmSel.tints.clear();
        // The target is 5 in every row, so the tint must be worked out again even when the
        // broadcast repeats the same target, and written exactly once.
        Target(5, 5);
        ASSERT_EQ(g_gmSel.tints.size(), 1u);
        EXPECT_EQ(g_gmSel.tints[0], c.tint) << c.map << " " << c.type << " " << c.team;
    }
}

TEST_F(GmAgentSelectionTest, TheClearButtonClearsTheManualTarget) {
    const FrameId frame = Make();
    Target(5, 5);
    // Notification 6 sets target 0; 7 must add no second call.
    Notify(FrameGetChild(frame, 2), 6, nullptr);
    EXPECT_EQ(g_gmSel.setTargets, std::vector<AgentId>{0});
    Notify(FrameGetChild(frame, 2), 7, nullptr);
    EXPECT_EQ(g_gmSel.setTargets.size(), 1u);
    EXPECT_EQ(FrameMeasure(FrameGetChild(frame, 2), {100, 100}).x, 16);
}
