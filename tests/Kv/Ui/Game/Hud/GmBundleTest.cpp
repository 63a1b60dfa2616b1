// The bundle button on the UI kit: its fades on carrying and not carrying, and nothing
// for a second bundle or other agents.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Hud/GmBundle.h"

#include "Engine/Frame/FrameApi.h"

namespace {

// Drives the bundle button with broadcast messages and reads the outcome back from the frame's
// enabled state and opacity. The frame's calls go to a table backed by g_gmBundle, where a test
// sets the linked bundle and reads the number of drop requests. SetUp resets that state before
// installing the table, and Make has to run before Button is used.
struct GmBundleWorld {
    AgentId controlled = 7, linked = 0;
    uint32_t drops = 0;
};
GmBundleWorld g_gmBundle;

const GmBundleCalls s_gmBundleTestCalls = {
    [] { return g_gmBundle.controlled; },
    [](AgentId agent) { return agent == g_gmBundle.controlled ? g_gmBundle.linked : 0u; },
    [] { ++g_gmBundle.drops; },
};

} // namespace

class GmBundleTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmBundle = GmBundleWorld{};
        GmBundleTestSetCalls(&s_gmBundleTestCalls);
    }
    void TearDown() override {
        // Destroyed while the test table is still installed, so calls made during destruction
        // reach g_gmBundle.
        if (FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        GmBundleTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    FrameId Make() {
        m_frame = FrameCreate(m_parent, 0, 11, GmBundleFrameProc, nullptr, nullptr);
        FrameSetRect(m_frame, {100, 100}, {200, 40});
        Turn();
        return m_frame;
    }
    FrameId Button() const { return FrameGetChild(m_frame, 0); }
    static void Carry(AgentId agent, AgentId bundle) {
        // The agent comes first, then the bundle; a bundle of 0 names none.
        const uint32_t words[2] = {agent, bundle};
        FrameBroadcast(UI_MSG_EQUIP_BUNDLE, words, nullptr);
    }
    static void Drop(AgentId agent) {
        const uint32_t words[1] = {agent};
        FrameBroadcast(UI_MSG_EQUIP_BUNDLE_GONE, words, nullptr);
    }
    FrameId m_frame = 0;
};

TEST_F(GmBundleTest, FadesOnlyWhenCarryingChanges) {
    Make();
    ASSERT_TRUE(FrameHasClass(Button(), UiCtlBtnProc));
    EXPECT_EQ(FrameTestStyles(Button(), 0x20380), 0x20380u);
    EXPECT_FALSE(FrameIsEnabled(Button()));
    EXPECT_EQ(FrameGetOpacity(Button()), 0.0f);

    Carry(7, 40);
    EXPECT_TRUE(FrameIsEnabled(Button()));
    // Part way at 0.1 s and full at 0.2 s: the fade must last longer than one of these turns and
    // no longer than both.
    Turn(0.1f);
    EXPECT_GT(FrameGetOpacity(Button()), 0.0f);
    EXPECT_LT(FrameGetOpacity(Button()), 1.0f);
    Turn(0.1f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Button()), 1.0f);

    Carry(7, 41); // a second bundle: nothing fades
    // Long enough for a wrongly started fade to pull the opacity below 1.
    Turn(0.05f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Button()), 1.0f);
    Carry(8, 0); // another agent's bundle
    Drop(8);
    Turn(0.05f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Button()), 1.0f);
    EXPECT_TRUE(FrameIsEnabled(Button()));

    Notify(Button(), 6);
    EXPECT_EQ(g_gmBundle.drops, 1u);

    Drop(7);
    EXPECT_FALSE(FrameIsEnabled(Button()));
    Turn(0.1f);
    EXPECT_LT(FrameGetOpacity(Button()), 1.0f);
    EXPECT_GT(FrameGetOpacity(Button()), 0.0f);
    Turn(0.1f);
    EXPECT_EQ(FrameGetOpacity(Button()), 0.0f);
    EXPECT_TRUE(FrameIsValid(Button())) << "the button stays, invisible";
    Drop(7); // again: nothing
    Carry(7, 0); // a bundle message naming none: nothing
    EXPECT_FALSE(FrameIsEnabled(Button()));
}

TEST_F(GmBundleTest, ACarriedBundleShowsFromTheStart) {
    // Set before Make because no Carry follows: the frame can learn of this bundle only through
    // the call table.
    g_gmBundle.linked = 40;
    Make();
    EXPECT_TRUE(FrameIsEnabled(Button()));
    Turn(0.2f);
    Turn(0.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Button()), 1.0f);
    const Coord2f size = FrameMeasure(m_frame, {300, 100});
    // The width takes all 300 offered, while the height stays below the 100 offered.
    EXPECT_FLOAT_EQ(size.x, 300);
    EXPECT_GT(size.y, 0);
    EXPECT_LT(size.y, 100);
}
