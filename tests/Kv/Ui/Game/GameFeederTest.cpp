// The game feeder's set-up calls land where the windows read them: each through the
// modules' own queries.
#include "GameFeeder.h"

#include <gtest/gtest.h>

using GameFeederTest = CGameFeedTest;

// Later calls name agents that earlier ones created, so the order matters: the pet's owner and the
// buff's target are agent 1, the buff's source is the hero's agent 4.
TEST_F(GameFeederTest, EverySetUpCallReachesItsModule) {
    EnterMap(gm_feed::GAME_FEED_OUTPOST, 21);
    EXPECT_EQ(MissionCliGetMap(), uint32_t(MISSION_MAP_OUTPOST));
    EXPECT_EQ(MissionCliGetMission(), 21u);
    // An observer enters with the same map word as an explorable map; only the message's last
    // word, 1 here, sets it apart, hence the separate query.
    EnterMap(gm_feed::GAME_FEED_OBSERVER);
    EXPECT_EQ(MissionCliGetMap(), uint32_t(MISSION_MAP_GAME));
    EXPECT_TRUE(MissionCliIsObserver());
    OwnCharacter(1, {500, 500}, u"Mira Vell");
    EXPECT_EQ(CharCliAgentGetControlled(), 1u);
    EXPECT_NE(CharCliContextGet()->playerControlledChar, nullptr);
    EXPECT_EQ(std::u16string(CharCliPlayerGetCharName(gm_feed::GAME_FEED_OWN_PLAYER)), u"Mira Vell");
    Player(12, 2, {600, 500}, 0x200, u"Tor");
    Npc(3, {700, 500}, 0x300);
    Hero(4, 5);
    Pet(6, 1);
    Buff(1, 4, 100, 9);
    // Players go in by player id (7 and 12), heroes and henchmen by agent id (4 and 3).
    Party(9, {gm_feed::GAME_FEED_OWN_PLAYER, 12}, {{4, gm_feed::GAME_FEED_OWN_PLAYER}}, {{3, u"Hench"}});
    SetStatus(3, 0x10);
    Turn(100);
    // 5 is left out because it is the hero id given to agent 4, not an agent.
    for (AgentId agent : {1u, 2u, 3u, 4u, 6u})
        EXPECT_TRUE(AvValidate(agent)) << agent;
    EXPECT_EQ(AvGetPlayerId(2), 12u);
    EXPECT_EQ(AgentGetTeamToken(3), 0x300u);
    EXPECT_TRUE(CharCliHeroFindActivated(4));
    PetRecord pet = {};
    EXPECT_TRUE(CharCliPetGetData(6, &pet));
    EXPECT_EQ(pet.owner, 1u);
    uint32_t index = 0;
    const BuffTarget* buff = CharCliBuffEnumEffects(1, &index);
    ASSERT_TRUE(buff);
    EXPECT_EQ(buff->skill, 100u);
    EXPECT_EQ(buff->buffId, 9u);
    EXPECT_EQ(buff->sourceAgent, 4u);
    EXPECT_EQ(PartyCliGetOwnPartyId(), 9u);
    EXPECT_EQ(PartyCliGetPlayerCount(9), 2u);
    EXPECT_TRUE(PartyCliFindHero(9, 4, nullptr));
    EXPECT_TRUE(PartyCliFindHenchman(9, 3, nullptr));
    EXPECT_EQ(AvGetCharFlags(3) & 0x10, 0x10u);
    // An empty log shows that none of the calls above made a module complain.
    EXPECT_EQ(Logged(), "");
}
