// Party colouring: the characters' party membership is looked at again only while the
// selection module's switch is on.
#include "Kv/AgentView/AvTestFixture.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"

using IAgentView::CChar;

namespace {

class AvCharPartyTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        MissionCliTestReset();
        PartyCliTestReset();
        MissionCliTestSetMap(MISSION_MAP_GAME);
        AvMapInitialize();
        AvCharInitialize();
    }
    void TearDown() override {
        AvSelectSetPartyColoring(false);
        AvManagerShutdown();
        AvCharShutdown();
        AvMapShutdown();
        MissionCliTestReset();
        PartyCliTestReset();
        AvTest::TearDown();
    }
    static CChar* MakeChar(AgentId agent, uint32_t playerId, uint32_t allegiance = 1) {
        MakeAgent(agent, 100, 100);
        auto* view = new CChar({agent, AV_TYPE_CHAR, 0x1234, allegiance, playerId});
        AvManagerAdd(view);
        return view;
    }
};

// Players 50 and 51 join the party after their views were made; the calls pick that up
// only with the switch on, and one agent's call leaves the other views alone.
TEST_F(AvCharPartyTest, SwitchDecidesWhetherMembershipIsLookedAtAgain) {
    const struct {
        bool coloring;
        bool all;
        bool first, second; // ally flags afterwards
    } cases[] = {
        {false, false, false, false},
        {false, true, false, false},
        {true, false, true, false},
        {true, true, true, true},
    };
    AgentId agent = 40;
    for (const auto& c : cases) {
        PartyCliTestReset();
        const AgentId own = agent;
        CChar* first = MakeChar(agent++, 50);
        CChar* second = MakeChar(agent++, 51, 6); // another allegiance: still enumerated
        ASSERT_FALSE(first->m_charFlags & AV_CHAR_ALLY);
        PartyCliTestAddPlayer(50);
        PartyCliTestAddPlayer(51);
        AvSelectSetPartyColoring(c.coloring);
        if (c.all)
            AvCharUpdatePartyAll();
        else
            AvCharUpdateParty(own);
        EXPECT_EQ((first->m_charFlags & AV_CHAR_ALLY) != 0, c.first) << c.coloring << c.all;
        EXPECT_EQ((second->m_charFlags & AV_CHAR_ALLY) != 0, c.second) << c.coloring << c.all;
        AvManagerRemove(first);
        AvManagerRemove(second);
    }
    AvCharUpdateParty(999); // no view: nothing
}

// No view answers 0; nothing says how a view plays from an offset, so it answers the same.
TEST_F(AvCharPartyTest, AnimateOffsetAnswersZero) {
    MakeChar(40, 0);
    const struct {
        AgentId agent;
        uint32_t animation, offset;
    } cases[] = {{999, 3, 10}, {40, 3, 10}, {40, 3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AvCharAnimateOffset(c.agent, c.animation, c.offset), 0u) << c.agent;
}

} // namespace
