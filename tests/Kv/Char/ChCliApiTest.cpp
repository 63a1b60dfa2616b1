/*
 * Exercises the read side of the client's character API: the fixture tests put records straight
 * into the shared context, through helpers such as MakeChar and Monster or by writing Ctx(), and
 * then compare what the getters, enumerators and target check answer. Many stored values differ by
 * record and index, so a read from the wrong place shows in the result. Several tests go on from
 * the state their earlier steps left, so the order of steps matters. The last test stands outside
 * the fixture: it builds its own small world in a child process, because the calls it checks end
 * the process.
 */
#include "ChCliTestFixture.h"

#include "Kv/Char/Cli/ChCliHero.h"

#include "Engine/Gr/GrShape.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/Const/ConstSkill.h"
#include "support/Map/MapStandIn.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <iterator>

namespace {

using char_test::U16;
using ::testing::ElementsAre;

// A class word is one of these bases plus a record index: MONSTER + 4 reads monster record 4 and
// PLAYER + 8 reads player 8.
constexpr uint32_t MONSTER = CHAR_CLASS_MONSTER_BASE;
constexpr uint32_t PLAYER = CHAR_CLASS_PLAYER_BASE;

TEST_F(CharCliTest, AllegianceByTeamTokenAndMonsterFlags) {
    MakeOwn();
    struct Case {
        uint32_t team, classWord, flags, allegiance;
    };
    // The rows also pin which flag wins when several are set. 0x230 gives 1 although 0x200 alone
    // gives 6, so 0x10 and 0x20 together come before 0x200; 0x300 gives 6 although 0x100 alone
    // gives 5, so 0x200 comes before 0x100. The last row uses monster 9, for which this test
    // writes no record, and it reads like flags of 0.
    const Case cases[] = {
        {0x616E696D, MONSTER + 1, 0, 2},     {0x6E6F6E63, MONSTER + 1, 0, 6},
        {0x6E6F6E6E, MONSTER + 1, 0, 6},     {0x6E6F6E6D, MONSTER + 1, 0, 3},
        {0x200, PLAYER + 8, 0, 3},           {OWN_TEAM, PLAYER + 8, 0, 1},
        {OWN_TEAM, MONSTER + 1, 0x10, 1},    {OWN_TEAM, MONSTER + 1, 0x20, 1},
        {OWN_TEAM, MONSTER + 1, 0x230, 1},   {OWN_TEAM, MONSTER + 1, 0x200, 6},
        {OWN_TEAM, MONSTER + 1, 0x300, 6},   {OWN_TEAM, MONSTER + 1, 0x100, 5},
        {OWN_TEAM, MONSTER + 1, 0x4000, 4},  {OWN_TEAM, MONSTER + 9, 0, 4},
    };
    // Each row gets a fresh agent, 10 to 23, so no row reads a character or display left by the
    // one before it.
    AgentId agent = 10;
    for (const Case& c : cases) {
        Monster(1, c.flags);
        MakeChar(agent, c.classWord, c.team);
        EXPECT_EQ(CharCliAgentGetAllegiance(agent), c.allegiance)
            << std::hex << c.team << " " << c.classWord << " " << c.flags;
        EXPECT_LT(agent, Ctx()->displays.Count());
        ++agent;
    }
    // The disguise does not change the allegiance.
    Monster(2, 0x100);
    MakeChar(40, MONSTER + 1, OWN_TEAM);
    Monster(1, 0);
    Char(40)->overrideClassWord = MONSTER + 2;
    // Disguise record 2 has flag 0x100, which would give 5 as in the table. 4 is the answer for
    // record 1 without flags, so the true class word was used.
    EXPECT_EQ(CharCliAgentGetAllegiance(40), 4u);
}

TEST_F(CharCliTest, ValidTargetsByType) {
    MakeOwn();
    // 2: living ally player; 3: dead ally player in the party; 4: dead ally player not in
    // it; 5: living hostile monster; 6: dead ally monster in the party (by agent);
    // 7: living ally monster with flags 0x200 | 0x4000 | 0x100; 8: dead monster, flags 0x8.
    MakeChar(2, PLAYER + 8, OWN_TEAM);
    MakeChar(3, PLAYER + 9, OWN_TEAM);
    MakeChar(4, PLAYER + 10, OWN_TEAM);
    MakeChar(5, MONSTER + 1, 0x999);
    MakeChar(6, MONSTER + 1, OWN_TEAM);
    Monster(2, 0x4300);
    MakeChar(7, MONSTER + 2, OWN_TEAM);
    Monster(3, 0x8);
    MakeChar(8, MONSTER + 3, 0x999);
    for (AgentId dead : {3u, 4u, 6u, 8u})
        Char(dead)->m_status |= CHAR_STATUS_DEAD;
    // Membership is matched in two ways: agent 3 belongs through its player id 9, while monster
    // agent 6 is added by agent.
    PartyCliTestAddPlayer(9);
    PartyCliTestAddAgent(6);
    PartyCliTestAddPlayer(10 + 100); // another player id: not agent 4's
    // Pets: 2 (alive) and 3 (dead) of the own agent, 6 (dead) of another.
    PetAdd(2, 1, u"a", 0, 0, 0);
    PetAdd(3, 1, u"b", 0, 0, 0);
    PetAdd(6, 5, u"c", 0, 0, 0);

    // 17 is left out because that type stops the program; the death test at the end of this file
    // covers it.
    const uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19};
    // Valid agents among 1..8 per type, as digits.
    const uint32_t expect[] = {
        1,       // 0: alive and self
        1257,    // 1: alive
        257,     // 2: alive, not self
        127,     // 3: friendly and alive
        27,      // 4: friendly, alive, not self
        5,       // 5: hostile and alive
        36,      // 6: dead, not self, in the party
        3,       // 7: dead pet of the own agent
        0,       // 8: never
        7,       // 9: alive with flags 0x200
        0,       // 10: never
        8,       // 11: dead, status 0x4 clear, flags 0x8
        12,      // 12: alive player
        2,       // 13: alive player, not self
        7,       // 14: friendly, alive, flags 0x100
        346,     // 15: friendly, dead, not self
        5,       // 16: as 5
        7,       // 18: friendly, alive, flags 0x4000
        7,       // 19: alive, flags 0x4000
    };
    for (uint32_t i = 0; i < std::size(types); ++i) {
        uint32_t valid = 0;
        // Appending agents as decimal digits keeps a whole result in one number: agents 1, 2, 5
        // and 7 build 1, 12, 125, 1257. This works because the agents stay below 10; no valid
        // agent leaves 0.
        for (AgentId agent = 1; agent <= 8; ++agent)
            if (CharCliAgentIsValidTarget(types[i], agent))
                valid = valid * 10 + agent;
        EXPECT_EQ(valid, expect[i]) << "type " << types[i];
    }
    Char(8)->m_status |= 0x04;
    EXPECT_FALSE(CharCliAgentIsValidTarget(11, 8));
    // The own character dead: never its own dead friend or party member.
    Char(1)->m_status |= CHAR_STATUS_DEAD;
    // The own player joins the party first, so the type 6 refusal below cannot come from missing
    // membership.
    PartyCliTestAddPlayer(OWN_PLAYER);
    EXPECT_FALSE(CharCliAgentIsValidTarget(15, 1));
    EXPECT_FALSE(CharCliAgentIsValidTarget(6, 1));
    EXPECT_FALSE(CharCliAgentIsValidTarget(0, 1));
    EXPECT_TRUE(CharCliAgentIsValidTarget(15, 4));
    // Not a character, or no agent at all.
    EXPECT_FALSE(CharCliAgentIsValidTarget(1, 99));
}

TEST_F(CharCliTest, NamesFallBackInOrder) {
    MakeOwn();
    SetPlayerNames(OWN_PLAYER, u"Own", u"[Own]");
    SetPlayerNames(8, u"Ann", u"[Ann]");
    MakeChar(2, PLAYER + 8, OWN_TEAM);
    CharCliMonster* monster = Monster(4, 0);
    monster->name = StrDup(TextEncodeId(555));
    MakeChar(3, MONSTER + 4, 0x999);
    MakeChar(4, MONSTER + 5, 0x999); // its class record never came
    MakeChar(5, PLAYER + 60, 0x999); // nor this player's

    const std::u16string unknown = TextEncodeId(3);
    EXPECT_EQ(U16(CharCliAgentGetName(99)), unknown);
    EXPECT_EQ(U16(CharCliAgentGetName(1)), u"[Own]");
    EXPECT_EQ(U16(CharCliAgentGetName(2)), u"[Ann]");
    EXPECT_EQ(U16(CharCliAgentGetName(3)), std::u16string(TextEncodeId(555)));
    EXPECT_EQ(U16(CharCliAgentGetName(4)), unknown);
    EXPECT_EQ(U16(CharCliAgentGetName(5)), unknown);

    // An empty override is no override; a disguise does not change the name.
    CharCliDisplayGrow("test", 2)->nameOverride = StrDup(u"");
    EXPECT_EQ(U16(CharCliAgentGetName(2)), u"[Ann]");
    // Monster 4 has a name of its own, text 555, so a lookup through the disguise would answer
    // that instead of [Ann].
    Char(2)->overrideClassWord = MONSTER + 4;
    EXPECT_EQ(U16(CharCliAgentGetName(2)), u"[Ann]");
    // The old override is a heap copy whose pointer is overwritten on the next line, so it is
    // freed first.
    MemFree(Ctx()->displays[2].nameOverride);
    Ctx()->displays[2].nameOverride = StrDup(u"Hood");
    EXPECT_EQ(U16(CharCliAgentGetName(2)), u"Hood");
    // The own override comes before the player's coded name in both lookups, by agent and by
    // player id. The bare character name still reads "Own".
    Ctx()->ownNameOverride = StrDup(u"Me");
    EXPECT_EQ(U16(CharCliAgentGetName(1)), u"Me");
    EXPECT_EQ(U16(CharCliPlayerGetName(OWN_PLAYER)), u"Me");
    EXPECT_EQ(U16(CharCliPlayerGetCharName(OWN_PLAYER)), u"Own");
    EXPECT_EQ(CharCliPlayerGetName(CHAR_CLI_PLAYER_LIMIT + 5), nullptr);
    EXPECT_EQ(CharCliPlayerGetValue(CHAR_CLI_PLAYER_LIMIT + 5), 0u);
}

TEST_F(CharCliTest, FindingAPlayerByNameNeverAnswersPlayerZero) {
    // Player 0 shares its name with 5 and 6. Since 0 also means "not found", the search has to
    // pass over it and answer the lowest match after it, 5.
    SetPlayerNames(0, u"Bo", u"[Bo]");
    SetPlayerNames(3, u"Ann", u"[Ann]");
    SetPlayerNames(5, u"Bo", u"[Bo]");
    SetPlayerNames(6, u"Bo", u"[Bo]");
    CharCliPlayerGrow("test", 9); // no name
    EXPECT_EQ(CharCliFindPlayerByName(u"Bo"), 5u);
    EXPECT_EQ(CharCliFindPlayerByName(u"Ann"), 3u);
    EXPECT_EQ(CharCliFindPlayerByName(u"ann"), 0u);
    EXPECT_EQ(CharCliFindPlayerByName(nullptr), 0u);
}

TEST_F(CharCliTest, EquipmentViewSlotsAndDisplayWords) {
    MakeChar(2, PLAYER + 8, OWN_TEAM);
    // Each item is 100 plus its slot, so subtracting 100 from an answer gives back the slot it was
    // read from.
    for (uint32_t slot = 0; slot < CHAR_EQUIP_SLOTS; ++slot)
        Char(2)->equipment[slot] = 100 + slot;
    std::vector<uint32_t> items;
    for (uint32_t view = 0; view < CHAR_EQUIP_SLOTS; ++view)
        items.push_back(CharCliAgentGetEquipItem(2, view) - 100);
    // Views 3 to 6 are reordered: view 3 reads slot 4, view 4 reads 6, view 5 reads 3 and view 6
    // reads 5. The others map to themselves.
    EXPECT_THAT(items, ElementsAre(0, 1, 2, 4, 6, 3, 5, 7, 8));

    // The linked agent is what equipment slot 0 holds, here 100, but only while heldKind says
    // bundle. As MakeChar leaves it, the answer is 0 even though slot 0 is filled.
    EXPECT_EQ(CharCliAgentGetLinkedAgent(2), 0u);
    Char(2)->heldKind = CHAR_HELD_BUNDLE;
    EXPECT_EQ(CharCliAgentGetLinkedAgent(2), 100u);
    EXPECT_EQ(CharCliAgentGetLinkedAgent(99), 0u);

    CharCliDisplay* display = CharCliDisplayGrow("test", 2);
    display->appearance = 0xABCD;
    // Models are read from the display record by plain index: asking for 4 gives entry 4, not
    // entry 6 as the view order above would.
    display->equipModel[4] = 0x00020001;
    display->equipDye[0] = 7;
    EXPECT_EQ(CharCliAgentGetAppearance(2), 0xABCDu);
    EXPECT_EQ(CharCliAgentGetEquipModel(2, 4), 0x00020001u);
    EXPECT_EQ(CharCliAgentGetEquipDye(2, 0), 7u);
}

TEST_F(CharCliTest, ClassDataFollowsTheDisguiseButTrueClassDoesNot) {
    CharCliMonster* monster = Monster(4, 0x30);
    // The values 44, 47, 82 and 87 name their source: the first digit is the record, monster 4 or
    // player 8, and the second is the index, 2 or 7.
    monster->data[2] = 44;
    monster->data[7] = 47;
    monster->compositeCount = 4;
    for (uint32_t i = 0; i < 4; ++i)
        monster->composites[i] = 900 + i;
    CharCliPlayer* player = CharCliPlayerGrow("test", 8);
    player->data[2] = 82;
    player->data[7] = 87;
    MakeChar(2, PLAYER + 8, OWN_TEAM);

    EXPECT_EQ(CharCliAgentGetClassData(2)[7], 87u);
    EXPECT_EQ(CharCliAgentGetCompositeValue(2), 82u);
    uint32_t iterator = 0, id = 0;
    // The iterator is not reset before the loop below, so this failed call must not move it past
    // entry 1.
    EXPECT_FALSE(CharCliCharacterEnumCompositeData(2, &iterator, &id));

    Char(2)->overrideClassWord = MONSTER + 4;
    Char(2)->hiddenMask = 0x5; // entries 0 and 2 hidden
    EXPECT_EQ(CharCliAgentGetClassData(2)[7], 47u);
    EXPECT_EQ(CharCliAgentGetTrueClassData(2)[7], 87u);
    EXPECT_EQ(CharCliAgentGetClassValue(2), 47u);
    std::vector<uint32_t> ids;
    while (CharCliCharacterEnumCompositeData(2, &iterator, &id))
        ids.push_back(id);
    EXPECT_THAT(ids, ElementsAre(901, 903));
    // Without an override the composite value is entry 2 of the disguise's class data. The
    // display's word12 replaces it as a whole once its top byte is nonzero.
    EXPECT_EQ(CharCliAgentGetCompositeValue(2), 44u);
    CharCliDisplay* display = CharCliDisplayGrow("test", 2);
    display->word12 = 0x00FFFFFF; // top byte 0: not used
    EXPECT_EQ(CharCliAgentGetCompositeValue(2), 44u);
    display->word12 = 0x01000005;
    EXPECT_EQ(CharCliAgentGetCompositeValue(2), 0x01000005u);
    display->word11 = 11;
    EXPECT_EQ(CharCliAgentGetClassValue(2), 11u);

    EXPECT_EQ(CharCliClassGetRecord(MONSTER + 4), monster);
    // For a player the record is the data array inside the player entry, so what the returned
    // pointer refers to depends on the class word's base.
    EXPECT_EQ(CharCliClassGetRecord(PLAYER + 8), Ctx()->players[8].data);
    // A class whose record never came reads as zeros.
    EXPECT_EQ(static_cast<const CharCliMonster*>(CharCliClassGetRecord(MONSTER + 77))->data[4], 0u);
}

TEST_F(CharCliTest, ControlledAgentFromTheMissionsPlayerId) {
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    MakeOwn();
    EXPECT_EQ(CharCliAgentGetControlled(), 1u);
    MissionCliTestSetPlayerId(12);
    // Player 12 has no agent, so the answer is 0, yet playerControlledChar still points at the own
    // character and the reads below go on using it.
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    EXPECT_EQ(Ctx()->players.Count(), 13u); // grown to the id

    float facing[2] = {9, 9};
    Ctx()->playerControlledChar->facingDir[0] = 0.5f;
    CharCliGetControlledFacing(facing);
    EXPECT_EQ(facing[0], 0.5f);
    EXPECT_EQ(CharCliControlledGetStateBit0(), 0u);
    Ctx()->playerControlledChar->m_flags |= 1;
    EXPECT_EQ(CharCliControlledGetStateBit0(), 1u);
    EXPECT_FALSE(CharCliControlledHasRecentStamp());
    Ctx()->players[OWN_PLAYER].data[CHAR_PLAYER_DATA_FLAGS] = CHAR_PLAYER_FLAG_PVP;
    EXPECT_TRUE(CharCliIsPvpCharacter());
    // facing still holds 0.5 from the call above, so the 0 below shows that it is cleared, not
    // left alone, when no character is controlled.
    Ctx()->playerControlledChar = nullptr;
    CharCliGetControlledFacing(facing);
    EXPECT_EQ(facing[0], 0.0f);
}

TEST_F(CharCliTest, QuestsMarkersAndProgressReads) {
    uint32_t quest = 9, map = 0;
    CharCliPoint marker = {};
    EXPECT_FALSE(CharCliQuestGetActive(&quest, &marker, &map));
    EXPECT_EQ(quest, 0u);
    EXPECT_EQ(marker.x, AGENT_INVALID_COORD);
    EXPECT_EQ(marker.y, AGENT_INVALID_COORD);
    EXPECT_EQ(map, MISSION_ID_NONE);

    CharCliQuest q = {};
    q.questId = 4;
    q.markerX = 1.5f;
    q.markerY = 2.5f;
    q.mapId = 33;
    q.name = StrDup(u"Q");
    Ctx()->challengeSortArray.Add(q);
    // Clearing q drops the name pointer given to the first entry, so the two quests do not share
    // one heap string.
    q = {};
    q.questId = 8;
    q.flags = CHAR_CHALLENGE_FLAG_DESC_FILLED;
    q.value = 5;
    q.objectives = StrDup(u"Do");
    Ctx()->challengeSortArray.Add(q);
    Ctx()->activeQuest = 4;
    EXPECT_TRUE(CharCliQuestGetActive(&quest, &marker, &map));
    EXPECT_EQ(quest, 4u);
    EXPECT_EQ(marker.x, 1.5f);
    EXPECT_EQ(map, 33u);
    uint32_t iterator = 0;
    EXPECT_EQ(CharCliQuestEnum(&iterator), 4u);
    EXPECT_EQ(CharCliQuestEnum(&iterator), 8u);
    EXPECT_EQ(CharCliQuestEnum(&iterator), 0xFFFFFFFFu);

    const std::u16string empty = TextEncodeId(CHAR_TEXT_EMPTY);
    CharCliQuestText text = {};
    CharCliQuestGetText(4, &text);
    EXPECT_EQ(U16(text.name), u"Q");
    EXPECT_EQ(U16(text.category), empty);
    CharCliQuestDescription description = {};
    // Quest 4 lacks the filled flag and has no description to give. Quest 8 has the flag, and its
    // missing description string comes back as the coded empty text rather than null.
    EXPECT_FALSE(CharCliQuestGetDescription(4, &description));
    EXPECT_TRUE(CharCliQuestGetDescription(8, &description));
    EXPECT_EQ(U16(description.objectives), u"Do");
    EXPECT_EQ(U16(description.description), empty);
    EXPECT_EQ(description.value, 5u);

    // Markers are stored at the index of their id, so adding 6 before 2 still enumerates 2 first,
    // and the unfilled entries are skipped.
    CharCliMarkerGrow("test", 6)->markerId = 6;
    Ctx()->markers[6].value[2] = 3;
    CharCliMarkerGrow("test", 2)->markerId = 2;
    CharCliMarkerOut out = {};
    iterator = 0;
    std::vector<uint32_t> ids;
    while (CharCliMarkerEnum(&iterator, &out))
        ids.push_back(out.id);
    EXPECT_THAT(ids, ElementsAre(2, 6));
    EXPECT_TRUE(CharCliGetMarker(6, &out));
    EXPECT_EQ(out.value[2], 3u);
    EXPECT_FALSE(CharCliGetMarker(5, &out));
    EXPECT_FALSE(CharCliGetMarker(500, &out));
    // out held marker 6 from the successful call, so 0 shows that a failed lookup clears it.
    EXPECT_EQ(out.id, 0u);

    // Each mission is one bit. 0x2 puts mission 1 in set 0, and 0x6 puts missions 1 and 2 in set
    // 1. Set 0 counts 2 and set 1 counts 1, so mission 1 gives 3 and mission 2 gives 1; a mission
    // past the arrays gives 0.
    Ctx()->missionBits[0].Add(0x2);
    Ctx()->missionBits[1].Add(0x6);
    Ctx()->missionBits[3].Add(0x1);
    EXPECT_EQ(CharCliGetMissionCompletion(1), 3u);
    EXPECT_EQ(CharCliGetMissionCompletion(2), 1u);
    EXPECT_EQ(CharCliGetMissionCompletion(0), 0u);
    EXPECT_EQ(CharCliGetMissionCompletion(5000), 0u);
    EXPECT_EQ(CharCliGetMissionCompletionMode1(0), 1u);
    EXPECT_EQ(CharCliGetMissionBitsMode1Second(), &Ctx()->missionBits[3]);
}

TEST_F(CharCliTest, TitlesAndTierTexts) {
    CharCliTitleGrow("test", 5)->data[1] = 12;
    CharCliTitleGrow("test", 2)->data[1] = 1;
    uint32_t iterator = 0;
    EXPECT_EQ(CharCliTitleEnumPresent(&iterator), 2u);
    EXPECT_EQ(CharCliTitleEnumPresent(&iterator), 5u);
    EXPECT_EQ(CharCliTitleEnumPresent(&iterator), 0xFFFFFFFFu);
    EXPECT_EQ(CharCliTitleGetValue(5), 12u);
    EXPECT_EQ(CharCliTitleGetValue(6), 0u);

    // With a first argument of 1 the points are shown in tenths: 123 becomes the parameters 12 and
    // 3. With 0 it stays the whole number 123.
    const TextParam tenths[] = {TextParamNumber(1, 12), TextParamNumber(2, 3), TEXT_PARAM_END};
    EXPECT_EQ(U16(CharCliFormatTierPoints(1, 123)), std::u16string(TextEncodeIdParams(33145, tenths)));
    const TextParam whole[] = {TextParamNumber(1, 123), TEXT_PARAM_END};
    EXPECT_EQ(U16(CharCliFormatTierPoints(0, 123)), std::u16string(TextEncodeIdParams(4, whole)));

    CharCliTitleTier* tier = CharCliTitleTierGrow("test", 1);
    tier->name = StrDup(TextEncodeId(700));
    tier->points = 50;
    EXPECT_EQ(U16(CharCliTitleTierGetName(1, false, false)), std::u16string(TextEncodeId(700)));
    // params is built from points.c_str(), so the string is kept in a local that lives until
    // TextConcatIdParams has run.
    const std::u16string points = CharCliFormatTierPoints(0, 50);
    const TextParam params[] = {TextParamText(10, TextEncodeId(700)),
                                TextParamText(11, points.c_str()), TEXT_PARAM_END};
    const std::u16string expect = TextConcatIdParams(TextEncodeId(10), 33146, params);
    const std::u16string named = CharCliTitleTierGetName(1, true, true);
    EXPECT_EQ(named, expect);
    EXPECT_TRUE(TextValidateCoded(named.c_str()));
}

TEST_F(CharCliTest, OwnValuesAndSharedData) {
    Ctx()->factionValues[0] = 1;
    Ctx()->factionValues[1] = 2;
    Ctx()->factionValues[2] = 3;
    Ctx()->factionValues[3] = 4;
    // The getters' numbers are not the array's indexes: getter 1 reads entry 3, getter 2 reads
    // entry 1 and getter 3 reads entry 2.
    EXPECT_EQ(CharCliGetFactionValue0(), 1u);
    EXPECT_EQ(CharCliGetFactionValue1(), 4u);
    EXPECT_EQ(CharCliGetFactionValue2(), 2u);
    EXPECT_EQ(CharCliGetFactionValue3(), 3u);
    Ctx()->equipVisibility = 0x81;
    EXPECT_TRUE(CharCliIsEquipVisible(0));
    EXPECT_FALSE(CharCliIsEquipVisible(1));
    EXPECT_TRUE(CharCliIsEquipVisible(7));
    EXPECT_EQ(CharCliGetSkillLearnValue(20), 1000u);
    EXPECT_EQ(CharCliGetSkillLearnValue(0), 50u);
    EXPECT_EQ(CharCliAppearanceDecode(3, CharCliAppearanceEncode(3, 9)), 9u);
    uint32_t low = 0, high = 0;
    CharCliExperienceGetSkillRange(2000, &low, &high);
    EXPECT_EQ(high, 4600u);

    Ctx()->agentValues.Add({4, 40});
    Ctx()->agentValues.Add({4, 41});
    Ctx()->agentValues.Add({6, 60});
    // Agent 4 has two entries, and the first one added wins.
    EXPECT_EQ(CharCliAgentGetValue(4), 40u);
    EXPECT_EQ(CharCliAgentGetValue(5), 0u);
    // The iterator is an array index: starting at 2 skips both entries of agent 4 and yields the
    // third. The next call is past the end and clears out.
    uint32_t iterator = 2;
    CharCliAgentValueOut out = {};
    EXPECT_TRUE(CharCliAgentValueEnum(&iterator, &out));
    EXPECT_EQ(out.value, 60u);
    EXPECT_EQ(out.agent, 6u);
    EXPECT_FALSE(CharCliAgentValueEnum(&iterator, &out));
    EXPECT_EQ(out.value, 0u);
}

TEST_F(CharCliTest, SkillsMatchingProfessionAndAttributeInCampaignOne) {
    // The row the constant tables promise: skill 100 is campaign 1, profession 4, attribute 7.
    uint32_t iterator = 0, skill = 0;
    std::vector<uint32_t> found;
    while (CharCliSkillEnumMatching(4, 7, &iterator, &skill))
        found.push_back(skill);
    EXPECT_NE(std::find(found.begin(), found.end(), 100u), found.end());
    for (uint32_t id : found) {
        const ConstSkill* data = ConstSkillGetData(id);
        EXPECT_EQ(data->campaign, 1u);
        EXPECT_EQ(data->profession, 4u);
        EXPECT_EQ(data->attribute, 7u);
    }
    EXPECT_EQ(iterator, SKILLS);
}

TEST(CharCliApiDeathTest, ImpossibleTargetTypesAndViewSlotsStop) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // EXPECT_DEATH runs its statement in a child process, and in the threadsafe style that child
    // starts the test program anew. The whole world is therefore built inside run, and none of it
    // reaches the parent.
    auto run = [](uint32_t type, uint32_t viewSlot) {
        PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(context);
        MapStandInCreate({0, 0, 4096, 4096});
        const float rect[4] = {0, 0, 4096, 4096};
        AgentSetWorldRect(rect);
        // No archive is open: the agent views' own textures are plain ones.
        AvSetTextureLoader([](uint32_t, uint32_t) { return GrTextureCreateColor(0xFFFFFFFF); });
        AvInitialize();
        MissionCliTestSetPlayerId(7);
        CharCliPlayerGrow("test", 7)->agentId = 1;
        AgentCreateInfo info = {};
        info.agent = 1;
        info.factoryParam = CHAR_CLASS_PLAYER_BASE + 7;
        info.def = KV_AGENTDEF_CHAR;
        info.position = {100, 100, 0, 0};
        info.facing[0] = 1;
        info.maxSpeed = 100;
        info.moveSpeed = 1;
        info.boundingRadius = 10;
        info.teamRadius = 5;
        AgentCreate(info);
        // A view slot below 100 selects the equipment call; run(17, 100) passes 100 to reach the
        // target check instead.
        if (viewSlot < 100)
            CharCliAgentGetEquipItem(1, viewSlot);
        else
            CharCliAgentIsValidTarget(type, 1);
    };
    EXPECT_DEATH(run(17, 100), "No valid case for switch variable 'targetType'");
    // The views are 0 to 8, so 9 is the first one out of range.
    EXPECT_DEATH(run(0, 9), "No valid case for switch variable 'prop'");
}

} // namespace
