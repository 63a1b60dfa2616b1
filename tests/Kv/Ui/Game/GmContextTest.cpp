// The game-UI context: its record, what a reset leaves, and that resets and destruction
// take the game windows' contexts with them.
#include "Kv/Ui/Game/GmContext.h"

#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/Person/PersonContext.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <gtest/gtest.h>

#include <cstddef>

// The documented 120 bytes, with pointer-sized arrays on 64-bit.
static_assert(offsetof(GmContext, heroCommanders) == 32);
static_assert(offsetof(GmContext, heroCommanderSlot) == 32 + sizeof(TArray<GmHeroCommander>));
static_assert(offsetof(GmContext, mapWindowZoom) == offsetof(GmContext, heroCommanderSlot) + 28);

// Gives each test a fresh prop context with the frame layer and the three UI contexts set up, and
// makes the earlier prop context current again afterwards.
class GmContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The character client's slot (registered by other tests too) asks the agent layer's.
        AgentContextRegister();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        FrameInitialize();
        // The help-guide and person contexts come before the game context, whose reset and
        // destruction reach into both. The tests that rebuild the contexts keep this order.
        HelpGuideContextCreate();
        PersonContextCreate();
        GmContextCreate();
    }
    void TearDown() override {
        // This also takes down the help-guide and person contexts, so they are not destroyed
        // separately. A test must therefore end with all three in place.
        GmContextDestroy();
        FrameShutdown();
        FrameIdReleasePending();
        // The earlier context becomes current before this one is destroyed, so the current pointer
        // never refers to a dead context.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    // Every member away from its reset value.
    static void Dirty(GmContext* c) {
        for (uint32_t i = 0; i < GM_CONTEXT_DECK_MEMBERS; ++i)
            c->deckBuilderState[i] = 100 + i;
        // Nine records exceed the seven reserved at creation, so a reset is also tried on an array
        // that had to grow.
        for (uint32_t i = 0; i < 9; ++i)
            c->heroCommanders.Add({i, i % 7, 40 + i});
        for (uint32_t i = 0; i < GM_CONTEXT_HERO_SLOTS; ++i)
            c->heroCommanderSlot[i] = 40 + i;
        c->mapWindowZoom = 3.5f;
        c->partyBattleType = 4;
        for (TArray<char16_t>& name : c->partyBattleName) {
            // The name already holds its terminator; emptying it first leaves exactly five
            // characters, "Dusk" and one zero, instead of six.
            name.SetCount(0);
            name.Add(u"Dusk\0", 5);
        }
        c->partySearchTab = LISTS - 1;
    }
    static void ExpectCleared(const GmContext* c) {
        for (uint32_t word : c->deckBuilderState)
            EXPECT_EQ(word, 0u);
        EXPECT_EQ(c->heroCommanders.Count(), 0u);
        for (uint32_t slot : c->heroCommanderSlot)
            EXPECT_EQ(slot, 0u) << "every commander slot free";
        // Not every reset value is zero: the zoom returns to 1 and the battle type to 11, so
        // clearing the record's bytes would not be enough.
        EXPECT_EQ(c->mapWindowZoom, 1.0f);
        EXPECT_EQ(c->partyBattleType, 11u);
        for (const TArray<char16_t>& name : c->partyBattleName) {
            // An empty array must stop the check here, before element 0 is read.
            ASSERT_EQ(name.Count(), 1u) << "exactly one zero character";
            EXPECT_EQ(name[0], u'\0');
        }
        EXPECT_EQ(c->partySearchTab, 0u);
    }

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(GmContextTest, CreationReservesAndClears) {
    const GmContext* c = GmContextGet();
    ExpectCleared(c);
    EXPECT_EQ(c->heroCommanders.Alloc(), 7u) << "seven commander records reserved";
    EXPECT_EQ(c->heroCommanders.Chunk(), 21u);
    EXPECT_EQ(c->partyBattleName[0].Chunk(), 128u);
    EXPECT_EQ(c->partyBattleName[1].Chunk(), 128u);
}

TEST_F(GmContextTest, ResetClearsThisAndTheGameWindowsContexts) {
    GmContext* c = GmContextGet();
    Dirty(c);
    PersonSetFriendName(0, u"Acct", u"Mira Vell");
    HelpGuideAddSkill(5);
    // Both lists must hold something before the reset, or finding them empty afterwards would
    // prove nothing.
    ASSERT_FALSE(PersonContextGetNotices().IsEmpty());
    ASSERT_FALSE(HelpGuideGetSkills().IsEmpty());
    GmContextReset();
    EXPECT_EQ(GmContextGet(), c) << "the same record";
    ExpectCleared(c);
    EXPECT_TRUE(PersonContextGetNotices().IsEmpty());
    EXPECT_TRUE(HelpGuideGetSkills().IsEmpty());
    // Twice in a row is as good as once.
    GmContextReset();
    ExpectCleared(c);
}

TEST_F(GmContextTest, DestroyTakesTheGameWindowsContexts) {
    Dirty(GmContextGet());
    GmContextDestroy();
    // The help-guide and person contexts went with it: they can be made again.
    HelpGuideContextCreate();
    PersonContextCreate();
    GmContextCreate();
    ExpectCleared(GmContextGet());
    // The second round destroys a freshly cleared record rather than a filled one, then rebuilds
    // everything for tear-down.
    GmContextDestroy();
    HelpGuideContextCreate();
    PersonContextCreate();
    GmContextCreate();
}

using GmContextDeathTest = GmContextTest;

TEST_F(GmContextDeathTest, GetAndResetAssertWithoutTheRecord) {
    GmContextDestroy();
    // The asserting call runs in a child process, so the test itself goes on afterwards.
    EXPECT_DEATH(GmContextGet(), "s_context");
    // Destruction took these two as well; with them back, the game context's own record is the
    // only one absent when the reset is called.
    HelpGuideContextCreate();
    PersonContextCreate();
    EXPECT_DEATH(GmContextReset(), "s_context");
    GmContextCreate();
}
