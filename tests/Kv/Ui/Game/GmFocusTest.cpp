// The view-focus rules and the friend entries of the game-UI API over the game feeder:
// the own character, party members, heroes and henchmen as the server announces them.
#include "GameFeeder.h"

#include "Kv/Friend/FriendApi.h"
#include "Kv/Friend/FriendTable.h"
#include "Kv/Ui/Game/GmApi.h"

#include <gtest/gtest.h>

namespace {

// Asks GmAgentCanFocusView and GmPlayerCanFocusView the same questions while the own character is
// alive, dead or observing, and once with no own player, then adds a friend by player id. World
// feeds one fixed cast of agents, and Expect checks a table of agents against the agent rule. The
// map kind given to World or a later SetStatus is what changes between the tests, so differing
// answers come from that state and not from the cast.
constexpr AgentId GM_FOCUS_OWN = 1, GM_FOCUS_MATE = 2, GM_FOCUS_HERO = 3, GM_FOCUS_HENCH = 4,
                  GM_FOCUS_STRANGER = 5, GM_FOCUS_FOE = 6, GM_FOCUS_OWN_HERO = 8;
constexpr uint32_t GM_FOCUS_MATE_PLAYER = 12, GM_FOCUS_STRANGER_PLAYER = 13;

} // namespace

class GmFocusTest : public CGameFeedTest {
protected:
    // The own character and a party member with a hero each, a henchman, a player of
    // another party and a foe.
    void World(gm_feed::GameFeedMap map) {
        EnterMap(map);
        OwnCharacter(GM_FOCUS_OWN);
        Player(GM_FOCUS_MATE_PLAYER, GM_FOCUS_MATE, {1050, 1000}, gm_feed::GAME_FEED_OWN_TEAM);
        Hero(GM_FOCUS_HERO, 5);
        Hero(GM_FOCUS_OWN_HERO, 6);
        Npc(GM_FOCUS_HENCH, {1200, 1000}, gm_feed::GAME_FEED_OWN_TEAM);
        Player(GM_FOCUS_STRANGER_PLAYER, GM_FOCUS_STRANGER, {1300, 1000}, 0x200);
        Npc(GM_FOCUS_FOE, {1400, 1000}, 0x300);
        // Each hero is listed with its owner's player id. The stranger and the foe stay out of the
        // party, which is what the refusals for the dead case rest on.
        Party(9, {gm_feed::GAME_FEED_OWN_PLAYER, GM_FOCUS_MATE_PLAYER},
              {{GM_FOCUS_HERO, GM_FOCUS_MATE_PLAYER}, {GM_FOCUS_OWN_HERO, gm_feed::GAME_FEED_OWN_PLAYER}},
              {{GM_FOCUS_HENCH, u"Hench"}});
        Turn(100);
        // A message the client complains about shows up here, before it can pass for a wrong focus
        // answer. The ASSERTs below leave only World when they fail; the calling test still goes
        // on.
        EXPECT_EQ(Logged(), "") << "a consistent server's messages";
        ASSERT_EQ(CharCliAgentGetControlled(), GM_FOCUS_OWN);
        ASSERT_EQ(AvGetPlayerId(GM_FOCUS_MATE), GM_FOCUS_MATE_PLAYER);
    }
    struct Focus {
        AgentId agent;
        bool can;
    };
    void Expect(std::initializer_list<Focus> cases, const char* when) {
        for (const Focus& f : cases)
            EXPECT_EQ(GmAgentCanFocusView(f.agent), f.can) << when << ": agent " << f.agent;
    }
};

TEST_F(GmFocusTest, AliveOnlyTheOwnCharacterTakesTheView) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    Expect({{0, false},
            {GM_FOCUS_OWN, true},
            {GM_FOCUS_MATE, false},
            {GM_FOCUS_HERO, false},
            {GM_FOCUS_OWN_HERO, false},
            {GM_FOCUS_HENCH, false},
            {GM_FOCUS_STRANGER, false},
            {GM_FOCUS_FOE, false}},
           "alive");
    EXPECT_TRUE(GmPlayerCanFocusView(gm_feed::GAME_FEED_OWN_PLAYER));
    EXPECT_FALSE(GmPlayerCanFocusView(GM_FOCUS_MATE_PLAYER));
    EXPECT_FALSE(GmPlayerCanFocusView(0));
}

TEST_F(GmFocusTest, DeadThePartysMembersHeroesAndHenchmenTakeIt) {
    World(gm_feed::GAME_FEED_EXPLORABLE);
    SetStatus(GM_FOCUS_OWN, 0x10);
    ASSERT_EQ(AvGetCharFlags(GM_FOCUS_OWN) & 0x10, 0x10u);
    // Both heroes qualify, whoever owns them, while 999, an agent never announced, is refused.
    Expect({{GM_FOCUS_OWN, true},
            {GM_FOCUS_MATE, true},
            {GM_FOCUS_HERO, true},
            {GM_FOCUS_OWN_HERO, true},
            {GM_FOCUS_HENCH, true},
            {GM_FOCUS_STRANGER, false},
            {GM_FOCUS_FOE, false},
            {999, false}},
           "dead");
    EXPECT_TRUE(GmPlayerCanFocusView(GM_FOCUS_MATE_PLAYER));
    EXPECT_FALSE(GmPlayerCanFocusView(GM_FOCUS_STRANGER_PLAYER));
    // Other flags than 0x10 are not death.
    SetStatus(GM_FOCUS_OWN, 0xEF);
    // 0xEF sets the low eight bits except 0x10, so a check for any nonzero status would wrongly
    // accept these two.
    Expect({{GM_FOCUS_MATE, false}, {GM_FOCUS_HERO, false}}, "flags without 0x10");
}

TEST_F(GmFocusTest, ObservingEveryAgentTakesIt) {
    World(gm_feed::GAME_FEED_OBSERVER);
    ASSERT_TRUE(MissionCliIsObserver());
    // Unlike in the dead case, the unannounced 999 is accepted; only agent 0 is still refused.
    Expect({{0, false},
            {GM_FOCUS_OWN, true},
            {GM_FOCUS_MATE, true},
            {GM_FOCUS_HERO, true},
            {GM_FOCUS_STRANGER, true},
            {GM_FOCUS_FOE, true},
            {999, true}},
           "observing");
    EXPECT_TRUE(GmPlayerCanFocusView(GM_FOCUS_STRANGER_PLAYER));
}

// Without an own player id (none told yet) players never qualify, nor agents without a
// controlled character.
TEST_F(GmFocusTest, WithoutAnOwnPlayerNothingQualifies) {
    // World does not fit here, as it feeds an own character and asserts that it is controlled.
    EnterMap(gm_feed::GAME_FEED_EXPLORABLE, 30, 0);
    Player(GM_FOCUS_MATE_PLAYER, GM_FOCUS_MATE, {1050, 1000}, gm_feed::GAME_FEED_OWN_TEAM);
    Npc(GM_FOCUS_FOE, {1400, 1000}, 0x300);
    Turn(100);
    Expect({{GM_FOCUS_MATE, false}, {GM_FOCUS_FOE, false}}, "no own player");
    EXPECT_FALSE(GmPlayerCanFocusView(GM_FOCUS_MATE_PLAYER));
    EXPECT_EQ(Logged(), "");
}

TEST_F(GmFocusTest, FriendEntriesUnderTheCharacterName) {
    FriendClear();
    World(gm_feed::GAME_FEED_OUTPOST);
    EXPECT_TRUE(GmFriendAddPlayer(GM_FOCUS_MATE_PLAYER, GM_FRIEND_CATEGORY_PARTY));
    // The test never sets this name: it comes from the feeder's Player, so the two must stay the
    // same.
    const FriendEntry* entry = FriendFindByName(u"Other Player");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->category, GM_FRIEND_CATEGORY_PARTY);
    EXPECT_NE(FriendFindByFriendName(u"Other Player"), nullptr);
    // A player the character client does not know: no entry.
    EXPECT_FALSE(GmFriendAddPlayer(77, GM_FRIEND_CATEGORY_TRADE));
    // Clearing at both ends keeps entries from leaking between tests and satisfying the lookups by
    // name.
    FriendClear();
}
