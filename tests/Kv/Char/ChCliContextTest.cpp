/*
 * Exercises the client's character context through its public calls: characters, per-agent
 * records, id tables, the explored map, stats, turning and timers. A typical test seeds the shared
 * context from Ctx(), makes one call, then compares the context, the broadcasts collected by
 * Received() and the log text in m_log. Both collectors gather output across calls, so a test
 * empties them between steps whose output must be told apart. The helpers build expected values in
 * the form the code yields: bit indexes for maps, byte images for packed strips and encoded
 * strings for texts.
 */
#include "ChCliTestFixture.h"

#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvAgent.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

constexpr uint32_t MONSTER_CLASS = CHAR_CLASS_MONSTER_BASE + 1;

using char_test::Broadcast;
using char_test::Received;
using char_test::U16;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Bits set in the words, as indices.
std::vector<uint32_t> SetBits(const uint32_t* words, uint32_t count) {
    // count is in words, not bits. Bits are read from the lowest of each word upward, so bit 37 is
    // bit 5 of word 1, and the result is in ascending order, which lets tests compare it with a
    // plain list.
    std::vector<uint32_t> bits;
    for (uint32_t bit = 0; bit < count * 32; ++bit)
        if ((words[bit >> 5] >> (bit & 31)) & 1)
            bits.push_back(bit);
    return bits;
}

std::vector<uint32_t> MapBits() {
    const TArray<uint32_t>& bits = *CharCliGetMapExploredBits();
    return SetBits(bits.Ptr(), bits.Count());
}

// The range is half open: end itself is left out, and first equal to end gives an empty list.
std::vector<uint32_t> Range(uint32_t first, uint32_t end) {
    std::vector<uint32_t> bits;
    for (uint32_t bit = first; bit < end; ++bit)
        bits.push_back(bit);
    return bits;
}

TEST_F(CharCliTest, TheOwnPlayersCharacterIsControlledUntilItsAgentGoes) {
    MakeOwn();
    MakeChar(2, CHAR_CLASS_PLAYER_BASE + 8, OWN_TEAM);
    MakeChar(3, CHAR_CLASS_MONSTER_BASE + 4, 9);
    // Three characters exist, one of them another player's on the same team, so being a player or
    // a team mate is not enough to be the controlled one.
    EXPECT_EQ(Ctx()->playerControlledChar, Char(1));
    EXPECT_TRUE(Char(1)->m_flags & CHAR_FLAG_CONTROLLED);
    EXPECT_FALSE(Char(2)->m_flags & CHAR_FLAG_CONTROLLED);
    EXPECT_EQ(Char(3)->classWord, CHAR_CLASS_MONSTER_BASE + 4);
    // Folds the agent ids into decimal digits, 1 then 12 then 123, so one comparison checks both
    // the order of the list and that nobody is in it twice. This works only while the ids have one
    // digit.
    uint32_t linked = 0;
    for (CharCliChar* c = Ctx()->characters.Head(); c; c = Ctx()->characters.Next(c))
        linked = linked * 10 + c->m_agent;
    EXPECT_EQ(linked, 123u);
    EXPECT_EQ(m_log.Take(), "");

    // Removal must clear the controlled pointer as well as unlink the character, or the context
    // would keep pointing at a character that has left the list.
    ASSERT_TRUE(AgentRemove(1));
    EXPECT_EQ(Ctx()->playerControlledChar, nullptr);
    EXPECT_EQ(Ctx()->characters.Head()->m_agent, 2u);
}

TEST_F(CharCliTest, AStatusFromAnEarlierPoolRecordIsTakenAndDeadEmptiesThePools) {
    // The pools are made before agent 5 has a character, which is the order under test: the status
    // has to wait in the pool record until MakeChar picks it up.
    CharCliAgentPools* pools = CharCliAgentPoolsGrow("test", 5);
    ASSERT_TRUE(pools);
    for (const CharPool& pool : pools->pool)
        EXPECT_EQ(pool.Peek(0), 1.0f);
    // A value of 80 with a rate of 2 makes the later zeros meaningful. If only the value were
    // emptied, the rate would show up in the reading taken at 10000.
    for (CharPool& pool : pools->pool) {
        pool.SetRange(0, 100, false);
        pool.SetValue(0, 80);
        pool.SetRate(0, 2);
    }
    CharCliAgentPoolsSetFlags(pools, CHAR_STATUS_DEAD | 1);
    for (const CharPool& pool : pools->pool) {
        EXPECT_EQ(pool.Peek(10000), 0.0f);
        EXPECT_EQ(pool.GetRate(), 0.0f);
    }
    MakeChar(5, CHAR_CLASS_MONSTER_BASE + 1, 9);
    // The low bit set next to CHAR_STATUS_DEAD shows that the new character takes the whole status
    // word and not just the dead flag.
    EXPECT_EQ(Char(5)->m_status, CHAR_STATUS_DEAD | 1);
}

TEST_F(CharCliTest, ResetKeepsHistoryMissionsTiersLocationsAndTheFourthFactionValue) {
    MakeOwn();
    CharCliContext* c = Ctx();
    c->questHistory.Add(0x5);
    c->missionBits[0].Add(1);
    c->missionBits[4].Add(2);
    CharCliTitleTierGrow("test", 3)->points = 40;
    c->locationBits.Add(0x80);
    // Every slot gets its own number, so a value that survives the reset also tells which slot it
    // came from: 13 can only be slot 3, and 22 in the next array only slot 2.
    for (uint32_t i = 0; i < 4; ++i)
        c->factionValues[i] = 10 + i;
    for (uint32_t i = 0; i < 5; ++i)
        c->compositeApply[i] = 20 + i;
    c->stat[2] = {3, 3};
    c->activeQuest = 4;
    c->ownNameOverride = StrDup(u"Me");
    SetPlayerNames(3, u"Ann", u"[Ann]");
    CharCliMonsterGrow("test", 2);
    CharCliDisplayGrow("test", 1)->nameOverride = StrDup(u"Shown");
    c->minions.Add({9, 1, CHAR_CLASS_MONSTER_BASE});
    c->announcedAgents.Add(9);
    c->lastPair = {1, 2};
    c->equipVisibility = 0xFF;

    CharCliReset();
    EXPECT_EQ(c->questHistory.Count(), 1u);
    EXPECT_EQ(c->missionBits[0].Count(), 1u);
    EXPECT_EQ(c->missionBits[4].Count(), 1u);
    EXPECT_EQ(CharCliTitleGetTier(3)->points, 40u);
    EXPECT_EQ(c->locationBits.Count(), 1u);
    // The getter numbers do not follow the array order. Getter 1 returns 13, which was stored in
    // factionValues[3], while the other three read slots that the reset zeroed.
    EXPECT_EQ(CharCliGetFactionValue0(), 0u);
    EXPECT_EQ(CharCliGetFactionValue1(), 13u); // the fourth value: message 0xec
    EXPECT_EQ(CharCliGetFactionValue2(), 0u);
    EXPECT_EQ(CharCliGetFactionValue3(), 0u);
    EXPECT_THAT(std::vector<uint32_t>(c->compositeApply, c->compositeApply + 5),
                ElementsAre(0, 0, 22, 0, 0));
    EXPECT_EQ(c->playerControlledChar, nullptr);
    EXPECT_EQ(c->playerId, 0u);
    EXPECT_EQ(c->ownNameOverride, nullptr);
    EXPECT_EQ(c->stat[2].shown, 0);
    EXPECT_EQ(c->players.Count(), 0u);
    EXPECT_EQ(c->monsters.Count(), 0u);
    EXPECT_EQ(c->displays.Count(), 0u);
    EXPECT_EQ(c->minions.Count(), 0u);
    EXPECT_EQ(c->announcedAgents.Count(), 0u);
    EXPECT_EQ(c->equipVisibility, 0u);
    EXPECT_EQ(CharCliGetLastPairFirst(), 0u);
    // An unset position is marked by AGENT_INVALID_COORD rather than 0, since 0 could be a real
    // coordinate.
    CharCliPoint point;
    CharCliGetMapPoint(&point);
    EXPECT_EQ(point.x, AGENT_INVALID_COORD);
    EXPECT_EQ(c->lastSentPos.y, AGENT_INVALID_COORD);
    // activeQuest was 4 before the reset, so the false result shows that the reset dropped it.
    uint32_t quest = 1, map = 0;
    EXPECT_FALSE(CharCliQuestGetActive(&quest, &point, &map));
}

TEST_F(CharCliTest, PlayerRemovalKeepsTheNamesAndRemovesTheAgent) {
    SetPlayerNames(5, u"Bo", u"[Bo]");
    CharCliPlayer* player = CharCliPlayerGrow("test", 5);
    player->agentId = 20;
    player->data[3] = 0x1234;
    player->value = 9;
    // The array has room for four entries with one in use. Its buffer comes from MemAlloc because
    // the player record takes it over.
    player->members = {static_cast<uint32_t*>(MemAlloc(4 * sizeof(uint32_t))), 1, 4};
    player->members.data[0] = 6;
    CharCliDisplayGrow("test", 20)->nameOverride = StrDup(u"Hood");
    CharCliDisplayGrow("test", 20)->appearance = 77;
    // Agent 11 is announced next to agent 20 so that the removal can be seen to take out one entry
    // and leave the other.
    Ctx()->announcedAgents.Add(11);
    Ctx()->announcedAgents.Add(20);

    AvCharSetLevel(20, 7);
    CharCliPlayerRemove(5);
    // The record is looked up again, so the checks do not depend on the earlier pointer staying
    // good through the removal.
    player = &Ctx()->players[5];
    EXPECT_EQ(player->agentId, 0u);
    EXPECT_EQ(player->data[3], 0u);
    EXPECT_EQ(player->value, 0u);
    EXPECT_EQ(player->members.count, 0u);
    EXPECT_EQ(U16(CharCliPlayerGetName(5)), u"[Bo]");
    EXPECT_EQ(U16(CharCliPlayerGetCharName(5)), u"Bo");
    EXPECT_EQ(CharCliFindPlayerByName(u"Bo"), 5u);
    EXPECT_EQ(Ctx()->displays[20].nameOverride, nullptr);
    EXPECT_EQ(Ctx()->displays[20].appearance, 0u);
    EXPECT_THAT(Received(), ElementsAre(Broadcast{CHAR_UI_MSG_AGENT_WITHDRAWN, {20}}));
    EXPECT_EQ(AvGetCharLevel(20), 255u); // the data record was reset: no level
    // The enumeration keeps its place in iterator, which starts at 0, and returns agent 0 once the
    // list is used up.
    uint32_t iterator = 0;
    EXPECT_EQ(CharCliAnnouncedAgentEnum(&iterator), 11u);
    EXPECT_EQ(CharCliAnnouncedAgentEnum(&iterator), 0u);

    // A removal of an agent that was never announced broadcasts nothing.
    Received().clear();
    CharCliAgentRemove(12);
    EXPECT_TRUE(Received().empty());
}

TEST_F(CharCliTest, AMinionLeavesItsOwnersTeamsOnlyOnAGameMap) {
    for (uint32_t map : {MISSION_MAP_OUTPOST, MISSION_MAP_GAME}) {
        PartyCliTestReset();
        MissionCliTestReset();
        MissionCliTestSetMap(map);
        // Teams 3 and 4 share the value 0x55 with the minions' owner and team 9 does not. On a
        // game map the removal must therefore reach teams 3 and 4, in the order they were added,
        // and skip team 9.
        MissionCliTestAddTeam(3, 0x55);
        MissionCliTestAddTeam(9, 0x66);
        MissionCliTestAddTeam(4, 0x55);
        Ctx()->minions.Add({30, 0x55, CHAR_CLASS_MONSTER_BASE + 2});
        Ctx()->minions.Add({31, 0x55, CHAR_CLASS_MONSTER_BASE + 2});
        EXPECT_TRUE(CharCliAgentIsMinion(30));
        CharCliAgentRemove(30);
        EXPECT_FALSE(CharCliAgentIsMinion(30));
        // Agent 31 has the same owner and class as agent 30, so its survival shows that minions
        // are matched by agent.
        EXPECT_TRUE(CharCliAgentIsMinion(31));
        if (map == MISSION_MAP_GAME) {
            ASSERT_EQ(PartyCliTestMinionCallCount(), 2u);
            EXPECT_EQ(PartyCliTestMinionCallGet(0).team, 3u);
            EXPECT_EQ(PartyCliTestMinionCallGet(1).team, 4u);
            EXPECT_EQ(PartyCliTestMinionCallGet(1).agent, 30u);
            EXPECT_FALSE(PartyCliTestMinionCallGet(1).added);
        } else {
            EXPECT_EQ(PartyCliTestMinionCallCount(), 0u);
        }
        Ctx()->minions.Clear();
    }
}

TEST_F(CharCliTest, TablesByServerIdStopAtTheirLimits) {
    struct Case {
        const char* name;
        uint32_t limit;
        // A plain function pointer is enough because the lambdas capture nothing. Each one turns
        // the returned record pointer into a bool, null meaning refused.
        bool (*grow)(uint32_t);
    };
    const Case cases[] = {
        {"player", CHAR_CLI_PLAYER_LIMIT, [](uint32_t id) { return !!CharCliPlayerGrow("Op", id); }},
        {"monster class", CHAR_CLI_MONSTER_LIMIT,
         [](uint32_t id) { return !!CharCliMonsterGrow("Op", id); }},
        {"marker", CHAR_CLI_MARKER_LIMIT, [](uint32_t id) { return !!CharCliMarkerGrow("Op", id); }},
        {"title", CHAR_CLI_TITLE_LIMIT, [](uint32_t id) { return !!CharCliTitleGrow("Op", id); }},
        {"tier", CHAR_CLI_TIER_LIMIT, [](uint32_t id) { return !!CharCliTitleTierGrow("Op", id); }},
    };
    for (const Case& c : cases) {
        // The limit is exclusive: the id just below it must be accepted without a log line, and
        // the limit itself must be refused with one.
        EXPECT_TRUE(c.grow(c.limit - 1)) << c.name;
        EXPECT_EQ(m_log.Take(), "") << c.name;
        EXPECT_FALSE(c.grow(c.limit)) << c.name;
        EXPECT_THAT(m_log.Take(), HasSubstr(std::string("Error: Op (") + std::to_string(c.limit) +
                                            "): " + c.name + " id past its limit"));
    }
    EXPECT_FALSE(CharCliAgentPoolsGrow("Op", CHAR_CLI_AGENT_LIMIT));
    EXPECT_FALSE(CharCliDisplayGrow("Op", CHAR_CLI_AGENT_LIMIT));
    EXPECT_TRUE(CharCliDisplayGrow("Op", 300));
    // Tables are indexed directly by id, so growing to id 300 gives 301 entries, 0 to 300.
    EXPECT_EQ(Ctx()->displays.Count(), 301u);
    // Drops what the two refused agent ids may have logged, so that the next check sees only the
    // player message.
    m_log.Take();
    // 805306369 in the expected text is 0x30000001, the player class base plus 1: a class word
    // passed where a bare player id belongs.
    EXPECT_FALSE(CharCliPlayerGrow("Op", CHAR_CLASS_PLAYER_BASE + 1));
    EXPECT_THAT(m_log.Take(), HasSubstr("Op (player 805306369): !(playerId & CHAR_CLASS_BASE_MASK)"));
    // A removal that names a player with class bits is logged and dropped.
    CharCliPlayerRemove(0x80000000);
    EXPECT_THAT(m_log.Take(), HasSubstr("CharCliPlayerRemove (player 2147483648)"));
}

// One strip's image: a length word and the runs.
std::vector<uint8_t> Strip(std::vector<uint8_t> runs) {
    // The length goes low byte first. Two runs give 2, 0 and then the runs; 512 runs would give 0,
    // 2.
    std::vector<uint8_t> out = {uint8_t(runs.size()), uint8_t(runs.size() >> 8)};
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

TEST(CharCliMapDecode, RunsAlternateFromClearAndSumThrough255) {
    struct Case {
        const char* name;
        uint32_t x, y;
        std::vector<uint8_t> data;
        std::vector<uint32_t> bits;
    };
    // A byte of 255 adds to the next byte instead of ending the run, so 255, 10, 2 means 265 clear
    // blocks and then 2 set ones, at 265 and 266.
    std::vector<uint32_t> sums = {265, 266};
    std::vector<uint32_t> wholeStrip = Range(0, 512);
    wholeStrip.push_back(513);
    // The first strip asks for 0 clear and 255 + 255 + 10 = 520 set blocks, but a strip of 32 x 16
    // holds 512. The run must stop at 511, and the second strip starts afresh at 512 with one
    // clear and one set block, which gives 513.
    std::vector<uint8_t> twoStrips = Strip({0, 255, 255, 10});
    for (uint8_t b : Strip({1, 1}))
        twoStrips.push_back(b);
    const Case cases[] = {
        {"clear then set", 32, 16, Strip({5, 3}), {5, 6, 7}},
        {"a sum through 255", 32, 16, Strip({255, 10, 2}), sums},
        {"set first", 32, 16, Strip({0, 2, 1, 1}), {0, 1, 3}},
        {"a run past its strip stops there", 32, 32, twoStrips, wholeStrip},
        {"a length past the data is cut", 32, 16, {9, 0, 4, 2}, {4, 5}},
        {"one byte left is no strip", 32, 32, {2, 0, 0, 1, 7}, {0}},
        {"rows past the strips are ignored", 32, 17, {2, 0, 0, 1, 2, 0, 0, 1}, {0}},
        {"a 255 ending the row is a run", 32, 16, Strip({255}), {}},
        {"an empty image", 64, 32, {}, {}},
    };
    for (const Case& c : cases) {
        // With 17 rows this is 17 words but only one whole strip of 16 rows, so the last row has
        // to stay clear even though the data holds a second strip.
        const uint32_t words = c.x * c.y / 32;
        // One extra word sits behind the map as a guard, and the decoder is told only about the
        // words before it. A write past the end would change the guard.
        std::vector<uint32_t> bits(words + 1, 0);
        bits[words] = 0xDEADBEEF; // must survive
        CharCliMapDecode(c.x, c.y, c.data.data(), uint32_t(c.data.size()), bits.data(), words);
        EXPECT_EQ(SetBits(bits.data(), words), c.bits) << c.name;
        EXPECT_EQ(bits[words], 0xDEADBEEFu) << c.name;
    }
}

TEST_F(CharCliTest, TheExploredMapArrivesInPiecesAndSizeZeroClearsAtOnce) {
    const std::vector<uint8_t> image = Strip({5, 3});
    CharCliMapInitBegin(32, 16, uint32_t(image.size()));
    EXPECT_EQ(Ctx()->mapBits.Count(), 0u);
    // The image is 2, 0, 5, 3, so this first piece carries just the length word. The map must stay
    // empty until the last byte is in, so that no half-decoded state can be seen.
    CharCliMapInitData(2, image.data());
    EXPECT_EQ(Ctx()->mapBits.Count(), 0u);
    // More than is left: the rest is taken and the image decoded.
    const uint8_t tail[] = {5, 3, 99, 99};
    // Two bytes are still due and four are offered: 5 and 3 complete the image and both 99s are
    // ignored.
    CharCliMapInitData(4, tail);
    EXPECT_THAT(MapBits(), ElementsAre(5, 6, 7));
    EXPECT_EQ(CharCliGetMapDims()->x, 32u);
    EXPECT_EQ(Ctx()->accumMapInitData.Count(), 0u);
    EXPECT_EQ(m_log.Take(), "");
    // A piece after the image is complete is logged and dropped.
    CharCliMapInitData(4, tail);
    EXPECT_THAT(m_log.Take(), HasSubstr("CharCliMapInitData (4 bytes): context->accumMapInitOffset"));
    EXPECT_THAT(MapBits(), ElementsAre(5, 6, 7));

    CharCliMapInitBegin(64, 32, 0);
    // 64 x 32 blocks at 32 to a word make 64 words. With an announced size of 0 no data will
    // follow, so the cleared map has to be there at once.
    EXPECT_EQ(Ctx()->mapBits.Count(), 64u);
    EXPECT_TRUE(MapBits().empty());
    EXPECT_EQ(CharCliGetMapDims()->y, 32u);
}

TEST_F(CharCliTest, BadExploredMapAnnouncementsAreLoggedAndDropped) {
    struct Case {
        uint32_t x, y, size;
        bool taken;
        const char* problem;
    };
    // The width must fill whole words, and 48 leaves 16 over. Both cases with 0x80000000 have a
    // product that wraps to 0 in 32 bits, so a limit tested on the wrapped product would let them
    // through. 4096 x 4096 is the largest map accepted. A strip needs at most 2 + 512 bytes, hence
    // 514 is taken and 515 refused, and 15 rows make no whole strip.
    const Case cases[] = {
        {48, 16, 0, false, "!(context->accumMapInitDims.x % (8 * sizeof(unsigned)))"},
        {0x80000000, 4, 0, false, "map larger than"},
        {32, 0x80000000, 0, false, "map larger than"},
        {4096, 4096, 0, true, ""},
        {4096, 4097, 0, false, "map larger than"},
        {32, 16, 514, true, ""},
        {32, 16, 515, false, "size past the 1 strips"},
        {32, 15, 481, false, "size past the 0 strips"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, because a count of 0 afterwards proves a refusal only if nothing
        // was left from a case before.
        Ctx()->mapBits.Clear();
        CharCliMapInitBegin(c.x, c.y, c.size);
        // Taken once into a variable, since Take also empties the log and a second call would find
        // nothing.
        const std::string log = m_log.Take();
        if (c.taken) {
            EXPECT_EQ(log, "") << c.x << "x" << c.y << " " << c.size;
        } else {
            EXPECT_THAT(log, HasSubstr(c.problem)) << c.x << "x" << c.y << " " << c.size;
            EXPECT_EQ(Ctx()->mapBits.Count(), 0u);
        }
    }
    // A full image at the size limit: every block a run of one.
    Ctx()->accumMapInitData.Clear();
    std::vector<uint8_t> image(2 + 512, 1);
    // The length word for 512, low byte first: 0 + 2 * 256.
    image[0] = 0;
    image[1] = 2;
    CharCliMapInitBegin(32, 16, uint32_t(image.size()));
    CharCliMapInitData(uint32_t(image.size()), image.data());
    // Runs of one alternate from clear, so block 0 is clear, block 1 set, and so on: exactly the
    // odd blocks end up set.
    std::vector<uint32_t> odd;
    for (uint32_t bit = 1; bit < 512; bit += 2)
        odd.push_back(bit);
    EXPECT_EQ(MapBits(), odd);
}

TEST_F(CharCliTest, MarkingExploredBlocksSetsThreeRowsClippedAtTheEdges) {
    // No map has been announced yet, so marking must do nothing and broadcast nothing.
    CharCliMapMarkExplored(3, 3);
    EXPECT_TRUE(Received().empty());
    CharCliMapInitBegin(64, 32, 0);
    struct Case {
        uint32_t x, y;
        std::vector<uint32_t> bits;
    };
    // A row is 64 bits, so a block's bit is y * 64 + x. The mark covers the block and its
    // neighbours, nine in all for 10,5 and four in a corner. Without clipping, column 64 next to
    // 63 would land on the first bit of the following row.
    const Case cases[] = {
        {0, 0, {0, 1, 64, 65}},
        {63, 31, {30 * 64 + 62, 30 * 64 + 63, 31 * 64 + 62, 31 * 64 + 63}},
        {10, 5, {4 * 64 + 9, 4 * 64 + 10, 4 * 64 + 11, 5 * 64 + 9, 5 * 64 + 10, 5 * 64 + 11,
                 6 * 64 + 9, 6 * 64 + 10, 6 * 64 + 11}},
    };
    for (const Case& c : cases) {
        // Marks only add bits, so the map is zeroed to keep one case's blocks out of the next.
        MemSet(Ctx()->mapBits.Ptr(), 0, Ctx()->mapBits.Bytes());
        Received().clear();
        CharCliMapMarkExplored(c.x, c.y);
        EXPECT_EQ(MapBits(), c.bits) << c.x << "," << c.y;
        EXPECT_THAT(Received(), ElementsAre(Broadcast{CHAR_UI_MSG_MAP_EXPLORED, {}}));
    }
    Received().clear();
    MemSet(Ctx()->mapBits.Ptr(), 0, Ctx()->mapBits.Bytes());
    // A coordinate equal to the width or height is already outside. Such a call changes no bit and
    // sends no broadcast.
    CharCliMapMarkExplored(64, 0);
    CharCliMapMarkExplored(0, 32);
    EXPECT_TRUE(MapBits().empty());
    EXPECT_TRUE(Received().empty());
    EXPECT_THAT(m_log.Take(), HasSubstr("CharCliMapMarkExplored (0, 32): outside the 64 x 32 map"));
}

std::u16string StatNotice(uint32_t value, uint32_t tier) {
    // The parameter list has no count, so TEXT_PARAM_END must close it.
    const TextParam params[] = {TextParamNumber(1, value), TextParamNumber(2, tier), TEXT_PARAM_END};
    return TextEncodeIdParams(84410, params);
}

// One captured float text with its own copy of the string, so it can be compared after the message
// has been delivered. The equality operator is what the matcher uses.
struct FloatText {
    AgentId agent;
    std::u16string text;
    uint32_t color;
    bool operator==(const FloatText& o) const {
        return agent == o.agent && text == o.text && color == o.color;
    }
};

// A static list, because the frame procedure is a plain function with no test object to write to.
// It outlives a single test and must be cleared before use.
std::vector<FloatText>& Floats() {
    static std::vector<FloatText> floats;
    return floats;
}

int FloatProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Only float texts are recorded, but each message, recorded or not, still goes on to
    // FrameDefProc and returns its result.
    if (hdr->msgId == AV_UI_MSG_FLOAT_TEXT) {
        const auto* msg = static_cast<const AvFloatTextMsg*>(param);
        EXPECT_EQ(msg->kind, 2u);
        EXPECT_EQ(msg->value[0], 8u);
        Floats().push_back({msg->agent, U16(msg->text), msg->color});
    }
    return FrameDefProc(hdr, param, result);
}

std::u16string GainText(uint32_t text, uint32_t amount) {
    const TextParam params[] = {TextParamNumber(1, amount), TEXT_PARAM_END};
    return TextEncodeIdParams(text, params);
}

TEST_F(CharCliTest, StatDeltasShowGainsAndRefreshAfterTheQueuedCharacterRecords) {
    MakeOwn();
    Floats().clear();
    // Subscribed before the first delta, otherwise the early gains would not reach the list.
    FrameSubscribe(FrameCreate(0, 0, 0, FloatProc, nullptr, nullptr), AV_UI_MSG_FLOAT_TEXT);
    CharCliStatAdd(0, 5);
    CharCliStatAdd(1, 2);
    CharCliStatAdd(3, 3);
    CharCliStatAdd(5, 4);
    CharCliStatAdd(11, 6);
    CharCliStatAdd(2, 1);
    CharCliStatAdd(1, -2); // back to 0: no change to show
    CharCliStatAdd(9, 16);
    // Stat 0 by the first text, the others by the second in their kind's colour.
    const FloatText gains[] = {{1, GainText(1149, 5), 0xFF00FF00},
                               {1, GainText(1150, 2), 0xFF0000FF},
                               {1, GainText(1150, 3), 0xFFFF0000},
                               {1, GainText(1150, 4), 0xFF7D6E96},
                               {1, GainText(1150, 6), 0xFFFADC46}};
    // Eight calls give five texts: stats 2 and 9 have none, and neither does the negative delta on
    // stat 1.
    EXPECT_THAT(Floats(), ElementsAreArray(gains));
    // No character record is queued: each delta is shown at once, a delta back to the
    // shown value too.
    std::vector<Broadcast> expect;
    // Same order as the calls above, with stat 1 twice because the step back to 0 is broadcast
    // too.
    for (uint32_t stat : {0, 1, 3, 5, 11, 2, 1, 9})
        expect.push_back({CHAR_UI_MSG_STAT, {stat}});
    EXPECT_EQ(Received(), expect);
    EXPECT_EQ(CharCliGetStat(0), 5);
    EXPECT_EQ(CharCliGetStat(9), 16);
    ASSERT_EQ(CommCliTestShownCount(), 1u);
    EXPECT_EQ(CommCliTestShownChannel(0), 10u);
    EXPECT_EQ(U16(CommCliTestShownText(0)), StatNotice(16, 15));
    EXPECT_EQ(Ctx()->pendingStat, 0u);

    // The notice's tier by value: below 11, 11..15, 16 and up.
    const uint32_t values[][2] = {{10, 5}, {11, 10}, {15, 10}, {16, 15}, {0, 5}};
    int32_t shown = 16;
    for (const auto& v : values) {
        CommCliTestReset();
        // CharCliStatAdd takes a difference, so the target is turned into one: from 16 to 10 is
        // -6, then 10 to 11 is 1. The cast comes before the subtraction to keep it signed.
        CharCliStatAdd(9, int32_t(v[0]) - shown);
        shown = int32_t(v[0]);
        ASSERT_EQ(CommCliTestShownCount(), 1u) << v[0];
        EXPECT_EQ(U16(CommCliTestShownText(0)), StatNotice(v[0], v[1])) << v[0];
    }
}

TEST_F(CharCliTest, StatsWithoutAControlledCharacterOrBadIndexes) {
    CharCliStatAdd(0, 5);
    // The last valid index. One more is refused with a log line and sends no broadcast, which is
    // why only two broadcasts are expected below.
    CharCliStatAdd(CHAR_STATS - 1, 1);
    EXPECT_EQ(m_log.Take(), "");
    CharCliStatAdd(CHAR_STATS, 1);
    EXPECT_THAT(m_log.Take(), HasSubstr("CharCliStatAdd (stat 15, 1): stat < CHAR_STATS"));
    EXPECT_THAT(Received(), ElementsAre(Broadcast{CHAR_UI_MSG_STAT, {0}},
                                        Broadcast{CHAR_UI_MSG_STAT, {CHAR_STATS - 1}}));
    EXPECT_EQ(Ctx()->pendingStat, 0u);
}

TEST_F(CharCliTest, SettingAllStatsAnnouncesOnlyShownValuesThatChange) {
    int32_t stats[CHAR_STATS] = {};
    stats[1] = 4;
    stats[2] = 7;
    CharCliStatSetAll(stats);
    EXPECT_TRUE(Received().empty()); // nothing was shown before
    stats[1] = 4;
    stats[2] = 8;
    stats[3] = 1;
    CharCliStatSetAll(stats);
    // Stat 1 keeps its 4 and stat 3 rises from 0, so neither is announced. Stat 2 goes from 7 to
    // 8, a nonzero value that changed.
    EXPECT_THAT(Received(), ElementsAre(Broadcast{CHAR_UI_MSG_STAT, {2}}));
    EXPECT_EQ(CharCliGetStat(3), 1);
    EXPECT_EQ(Ctx()->stat[3].pending, 1);
    // The balance is not stat 3 itself: as that stat goes 1, 4, 5 here, the balance reads 0, 4, 1.
    EXPECT_EQ(CharCliGetStatBalance(), 0u);
    stats[3] = 4;
    CharCliStatSetAll(stats);
    EXPECT_EQ(CharCliGetStatBalance(), 4u);
    stats[3] = 5;
    CharCliStatSetAll(stats);
    EXPECT_EQ(CharCliGetStatBalance(), 1u);
}

TEST_F(CharCliTest, TurningTowardsASource) {
    MakeChar(1, MONSTER_CLASS, 9, 100);
    MakeChar(2, MONSTER_CLASS, 9, 100); // the same point
    MakeChar(3, MONSTER_CLASS, 9, 100);
    AgentPoint point = {100, 300, 0, 0};
    AgentMove(3, point, 1, 0, 0); // ends straight "above" agent 1
    // Gives agent 3 time to reach its goal, so that the direction from agent 1 is settled before
    // any turn is asked for.
    char_test::ServerTicks(5000);
    auto facingAngle = [](AgentId agent) {
        float facing[2];
        AgentGetFacing(facing, agent);
        return std::atan2(facing[1], facing[0]);
    };
    const float before = facingAngle(1);
    // Three requests that must not turn agent 1: a source at its own position, which gives no
    // direction, an agent that was never made, and a valid source while CHAR_FLAG_NO_TURN is set.
    // One angle check after the wait covers all three.
    CharCliCharTurnTowards(Char(1), 2);
    CharCliCharTurnTowards(Char(1), 99);
    Char(1)->m_flags |= CHAR_FLAG_NO_TURN;
    CharCliCharTurnTowards(Char(1), 3);
    char_test::ServerTicks(2000);
    EXPECT_FLOAT_EQ(facingAngle(1), before);
    Char(1)->m_flags &= ~CHAR_FLAG_NO_TURN;
    CharCliCharTurnTowards(Char(1), 3);
    // A quarter turn at a third of a turn per second: done within a second.
    char_test::ServerTicks(1000);
    EXPECT_NEAR(facingAngle(1), 1.5707964f, 1e-4f);
}

TEST_F(CharCliTest, TheTimerTakesTheEarliestArmedTimeAcrossTheWrap) {
    MakeOwn();
    CharCliChar* c = Char(1);
    // As times that wrap, 0xFFFFFF00 comes 0x200 before 0x100, though a plain unsigned comparison
    // would call it the latest.
    const uint32_t times[] = {0x00000100, 0xFFFFFF00, 0x00000050};
    EXPECT_TRUE(CharCliTimerSchedule(c, 0x3, 2, times));
    EXPECT_EQ(c->m_timerTarget, 0xFFFFFF00u);
    // Bits 0 and 2 are armed, so the 0xFFFFFF00 at index 1 must be skipped and 0x50 beats 0x100.
    EXPECT_TRUE(CharCliTimerSchedule(c, 0x5, 3, times));
    EXPECT_EQ(c->m_timerTarget, 0x50u);
    // Only 0x100 is armed now. It replaces the earlier target 0x50, so each call starts afresh
    // instead of keeping the minimum so far.
    EXPECT_TRUE(CharCliTimerSchedule(c, 0x1, 2, times));
    EXPECT_EQ(c->m_timerTarget, 0x100u);
    // A bit past the count arms nothing.
    EXPECT_FALSE(CharCliTimerSchedule(c, 0x4, 2, times));
    EXPECT_FALSE(c->m_timerArmed);
    EXPECT_FALSE(CharCliTimerSchedule(c, 0, 3, times));
}

} // namespace
