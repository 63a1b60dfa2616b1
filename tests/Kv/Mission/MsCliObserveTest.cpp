/*
 * Feeds the client a list of observable games, one 0x19c per game and 0x19d at the end, and checks
 * the table that readers see. Games gather out of sight until 0x19d, which replaces the whole
 * previous table. Requests for the list are limited by time, so the fixture runs on a clock the
 * tests can advance. Joining works only for a game in the visible table, and MissionCliReset
 * clears the pending games, the table and the request time.
 */
#include "MsCliMsgFixture.h"

#include "Kv/Mission/Cli/MsCliObserve.h"

#include <gmock/gmock.h>

using ms_test::MsRecord;
using ms_test::N;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class MsCliObserveTest : public MsCliMsgTest {
protected:
    void SetUp() override {
        MsCliMsgTest::SetUp();
        // TimeAdvance can only stand in for waiting while the context clock is in use; TearDown
        // returns to the system clock for later tests.
        TimeUseContextClock();
    }
    void TearDown() override {
        MsCliMsgTest::TearDown();
        TimeUseSystemClock();
    }

    struct Team {
        uint32_t bits, value, first;
        std::u16string name;
    };
    // A listed game; its unnamed values follow from the key, a team's from `first`.
    void Game(uint32_t key, const std::vector<Team>& teams) {
        MsRecord record(0x19c);
        record.Word(key).Word(key + 1).Word(key + 2).Word(1).Word(2).Word(3);
        record.Word(uint32_t(teams.size()));
        // The record has a fixed number of team slots, so those past the given teams are filled
        // too.
        for (uint32_t i = 0; i < MISSION_OBSERVE_TEAMS; ++i) {
            const Team team = i < teams.size() ? teams[i] : Team{0, 0, 0, u""};
            record.Word(team.bits).Word(team.value);
            // With first = 10 the values are 10 to 14, 1010 and 16; 1010 would not survive in a
            // byte. Unused slots get 0 to 4, 1000 and 6, so a client reading past the team count
            // would show non-zero entries.
            for (uint32_t v = 0; v < 7; ++v)
                record.Word(team.first + (v == 5 ? 1000 : v));
            record.Text(team.name, MISSION_OBSERVE_NAME_CHARS);
        }
        EXPECT_TRUE(Receive(record));
    }
    std::vector<uint32_t> Keys() {
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < MissionCliObserveGetCount(); ++i)
            keys.push_back(MissionCliObserveGetGame(i)->gameKey);
        return keys;
    }
};

TEST_F(MsCliObserveTest, TwoRequestsWithin15SecondsAskTheServerOnce) {
    MissionCliObserveRequestList();
    TimeAdvance(MISSION_OBSERVE_REQUEST_MS - 1);
    MissionCliObserveRequestList();
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x8eu));
    // The request held back by the limit is answered locally with the list broadcast. The ones
    // that reach the server add none, as the final count of 1 shows.
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_OBSERVE_LIST));
    // One more millisecond makes exactly the full interval since the first request, and that is
    // enough. The refused request did not start the interval again.
    TimeAdvance(1);
    MissionCliObserveRequestList();
    EXPECT_EQ(gm_test::R().values.size(), 2u);
    // The mission reset forgets the request time.
    MissionCliReset();
    MissionCliObserveRequestList();
    EXPECT_EQ(gm_test::R().values.size(), 3u);
    EXPECT_EQ(Ids().size(), 1u);
}

TEST_F(MsCliObserveTest, GamesBecomeVisibleWhenTheListIsComplete) {
    Game(100, {{3, 7, 10, u"Blue"}});
    Game(200, {{2, 8, 20, u"Red"}, {1, 9, 30, std::u16string(47, u'n')}});
    Game(300, {});
    EXPECT_EQ(MissionCliObserveGetCount(), 0u);
    EXPECT_EQ(MissionCliObserveFindGame(100), nullptr);
    EXPECT_TRUE(Receive(MsRecord(0x19d)));
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_OBSERVE_LIST));
    EXPECT_THAT(Keys(), ElementsAre(100u, 200u, 300u));

    // A game of one team: the second entry is zero.
    const MissionCliObserveGame* one = MissionCliObserveFindGame(100);
    ASSERT_EQ(one, MissionCliObserveGetGame(0));
    EXPECT_THAT(one->value16, ElementsAre(101u, 102u));
    EXPECT_THAT(one->value8, ElementsAre(1u, 2u, 3u));
    EXPECT_EQ(one->teamCount, 1u);
    EXPECT_EQ(one->teams[0].value, 7u);
    // The bits word is split in two: 3 gives 1 and 1, while Red's 2 gives 0 and 1.
    EXPECT_EQ(one->teams[0].bit0, 1u);
    EXPECT_EQ(one->teams[0].bit1, 1u);
    EXPECT_THAT(one->teams[0].values, ElementsAre(10u, 11u, 12u, 13u, 14u, 1010u, 16u));
    EXPECT_EQ(std::u16string(one->teams[0].name), u"Blue");
    const MissionCliObserveTeam zero = {};
    EXPECT_EQ(std::memcmp(&one->teams[1], &zero, sizeof(zero)), 0);

    const MissionCliObserveGame* two = MissionCliObserveGetGame(1);
    EXPECT_EQ(two->teams[0].bit0, 0u);
    EXPECT_EQ(two->teams[0].bit1, 1u);
    EXPECT_EQ(two->teams[1].bit0, 1u);
    EXPECT_EQ(std::u16string(two->teams[0].name), u"Red");
    EXPECT_EQ(std::u16string(two->teams[1].name), std::u16string(47, u'n'));
    // A team that was not sent has a null name, not an empty text, so readers must check before
    // using it.
    EXPECT_EQ(MissionCliObserveGetGame(2)->teams[0].name, nullptr);
    EXPECT_EQ(MissionCliObserveGetGame(3), nullptr);

    // Games after the last complete list wait for the next, which replaces the table.
    Game(400, {{0, 1, 40, u"Late"}});
    EXPECT_EQ(MissionCliObserveFindGame(400), nullptr);
    MissionCliObserveJoin(400);
    EXPECT_TRUE(gm_test::R().values.empty());
    EXPECT_THAT(m_log.Take(), HasSubstr("MissionCliObserveJoin (game 400)"));
    EXPECT_TRUE(Receive(MsRecord(0x19d)));
    EXPECT_THAT(Keys(), ElementsAre(400u));
    MissionCliObserveJoin(400);
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x8du, 400u));

    // The mission reset empties the pending list and the table.
    Game(500, {});
    // Game 500 is still pending here. The 0x19d that follows therefore completes an empty list.
    MissionCliReset();
    EXPECT_TRUE(Receive(MsRecord(0x19d)));
    EXPECT_EQ(MissionCliObserveGetCount(), 0u);
}
