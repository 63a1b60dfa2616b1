/*
 * Drives the client's tables of parties and scores with built messages and reads them back through
 * query functions, UI broadcasts and the log. Party, Guild and Score each deliver one message;
 * TeamUiProc copies what the UI is told into the list UiMsgs, which the tests compare. A refused
 * message still counts as received, so a refusal shows in the log and in the unchanged table. A
 * party must arrive before its account or guild block.
 */
#include "MsCliMsgFixture.h"

#include "Kv/Const/ConstColor.h"
#include "Kv/Mission/Cli/MsCliTeam.h"
#include "Kv/Party/Cli/PyCliContext.h"

#include <gmock/gmock.h>

using ms_test::MsRecord;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Maps a null text to an empty one so that results can be compared by value; the copy also
// outlives the buffer it came from. Null and empty look the same afterwards.
std::u16string Coded(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

// What the UI is told of the scores and the match messages.
struct TeamUiMsg {
    uint32_t id;
    uint32_t index;      // score messages
    std::u16string text; // score text 1, or the match message's text
    std::u16string text2;
    uint32_t word; // the score's value, or the match message's colour
};

std::vector<TeamUiMsg>& UiMsgs() {
    static std::vector<TeamUiMsg> msgs;
    return msgs;
}

// The type behind param depends on the message: a struct for a set score or a shown message, a
// bare index for a removed score. Each message still goes on to FrameDefProc, whose result is
// returned.
int TeamUiProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_MISSION_SCORE_SET) {
        auto set = static_cast<const MissionCliScoreSetMsg*>(param);
        UiMsgs().push_back({hdr->msgId, set->index, set->values->text1, u"", set->values->value});
    } else if (hdr->msgId == UI_MSG_SCORE_REMOVE) {
        UiMsgs().push_back({hdr->msgId, *static_cast<const uint32_t*>(param), u"", u"", 0});
    } else if (hdr->msgId == UI_MSG_SHOW_MESSAGE) {
        auto show = static_cast<const MissionCliShowMessage*>(param);
        UiMsgs().push_back({hdr->msgId, 0, Coded(show->text), Coded(show->text2), show->color});
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class MsCliTeamTest : public MsCliMsgTest {
protected:
    void SetUp() override {
        MsCliMsgTest::SetUp();
        UiMsgs().clear();
        m_ui = FrameCreate(0, 0, 0, TeamUiProc, nullptr, nullptr);
        for (uint32_t id : {uint32_t(UI_MSG_MISSION_SCORE_SET), uint32_t(UI_MSG_SCORE_REMOVE),
                            uint32_t(UI_MSG_SHOW_MESSAGE)})
            FrameSubscribe(m_ui, id);
        // From here on the clock moves by TimeAdvance, which makes exact millisecond checks
        // possible; TearDown switches back to the system clock for later tests.
        TimeUseContextClock();
        // Team queries such as MissionCliFindTeam assert a game map and would end the process
        // without this.
        Context()->map = MISSION_MAP_GAME;
    }
    void TearDown() override {
        // A test may have pointed this at a Party on its own stack, which is gone by now, so it is
        // cleared before the base teardown.
        IPyCliGet()->m_partyClient = nullptr;
        MsCliMsgTest::TearDown();
        TimeUseSystemClock();
    }

    // Receive returns true even when the handler refuses the party, as for a duplicate id; callers
    // look for that in the log or the table.
    void Party(uint32_t partyId, uint32_t token, uint32_t flags, uint32_t color,
               uint32_t byteValue = 0, const std::u16string& name = u"") {
        EXPECT_TRUE(Receive(
            MsRecord(0x1ac).Word(partyId).Word(token).Word(flags).Word(color).Word(byteValue).Text(
                name, 20)));
    }
    // The seven tabard words are partyId * 10 + 0..6, so party 2 carries 20 to 26, and value B is
    // value A + 1. Distinct numbers make a mix-up between parties or words visible.
    void Guild(uint32_t partyId, uint32_t valueA, const std::u16string& name,
               const std::u16string& tag) {
        MsRecord record(0x1ad);
        record.Word(partyId);
        for (uint32_t word = 0; word < 7; ++word)
            record.Word(partyId * 10 + word);
        EXPECT_TRUE(Receive(record.Word(valueA).Word(valueA + 1).Text(name, 32).Text(tag, 6)));
    }
    // Flag 2 gives the entry a timer: with limit 0 it counts up, otherwise down from limit
    // milliseconds. Each score carries the value 40.
    void Score(uint32_t index, uint32_t flags, uint32_t limit, const std::u16string& text1 = u"",
               const std::u16string& text2 = u"") {
        EXPECT_TRUE(Receive(MsRecord(0x1a5)
                                .Word(index)
                                .Word(flags)
                                .Word(limit)
                                .Text(text1, 122)
                                .Word(40)
                                .Text(text2, 122)
                                .Word(1)
                                .Word(2)
                                .Word(3)));
    }

    // Builds an expected text: the literals take consecutive kinds from
    // TEXT_PARAM_KIND_LITERAL_FIRST on, and TEXT_PARAM_END must close the list.
    static std::u16string Named(uint32_t id, std::initializer_list<const char16_t*> literals) {
        std::vector<TextParam> params;
        uint32_t kind = TEXT_PARAM_KIND_LITERAL_FIRST;
        for (const char16_t* literal : literals)
            params.push_back(TextParamText(kind++, literal));
        params.push_back(TEXT_PARAM_END);
        return Coded(TextEncodeIdParams(id, params.data()));
    }

    FrameId m_ui = 0;
};

TEST_F(MsCliTeamTest, PartiesAreFoundByIdAndByToken) {
    Party(3, 77, 0, 2, 5);
    Party(9, 77, 0, 0, 1);
    Party(4, 88, 0, 6, 0);
    // A party id comes once per map: the second is logged and changes nothing.
    Party(3, 99, 0, 1, 1);
    EXPECT_NE(m_log.Take().find("!m_tableByPartyId[partyId]"), std::string::npos);
    EXPECT_EQ(MissionCliTeamGetCount(), 3u);

    // The second argument picks among the parties that share a token, from 0: token 77 has party
    // 3, then 9, and no third, so 0 comes back. Token 99 came with the refused duplicate and must
    // not be found.
    EXPECT_EQ(MissionCliFindTeam(77, 0), 3u);
    EXPECT_EQ(MissionCliFindTeam(77, 1), 9u);
    EXPECT_EQ(MissionCliFindTeam(77, 2), 0u);
    EXPECT_EQ(MissionCliFindTeam(99, 0), 0u);
    EXPECT_TRUE(MissionCliValidateTeam(88));
    EXPECT_FALSE(MissionCliValidateTeam(99));
    TArray<uint32_t> tokens;
    tokens.Add(1);
    MissionCliEnumTeams(&tokens);
    EXPECT_THAT(std::vector<uint32_t>(tokens.begin(), tokens.end()),
                ElementsAre(1u, 77u, 77u, 88u));

    // The owner adapter lists the token's parties up to the room it is given.
    uint32_t keys[4] = {};
    EXPECT_EQ(MissionCliFindTeam(77, keys, 4), 2u);
    EXPECT_THAT(keys, ElementsAre(3u, 9u, 0u, 0u));
    EXPECT_EQ(MissionCliFindTeam(77, keys, 1), 1u);
    EXPECT_EQ(MissionCliFindTeam(99, keys, 4), 0u);

    // Party ids beyond the array and empty slots inside it have no record.
    EXPECT_EQ(MissionCliTeamGetColor(3), 2u);
    EXPECT_EQ(MissionCliTeamGetColor(5), 0u);
    EXPECT_EQ(MissionCliTeamGetColor(10), 0u);
    EXPECT_EQ(MissionCliTeamGetByteValue(9), 1u);
    // A missing party reads as 7 here but as colour 0 above, so a byte value of 0 stays distinct
    // from no record. 0xFFFF gives 7 until its party arrives, then 3.
    EXPECT_EQ(MissionCliTeamGetByteValue(5), 7u);
    EXPECT_EQ(MissionCliTeamGetByteValue(0xFFFF), 7u);
    Party(0xFFFF, 1, 0, 0, 3); // the largest party id the wire carries
    EXPECT_EQ(MissionCliTeamGetByteValue(0xFFFF), 3u);

    // Only the validation is asked outside a game map.
    Context()->map = MISSION_MAP_OUTPOST;
    EXPECT_TRUE(MissionCliValidateTeam(77));
    // EXPECT_DEATH runs the call in a separate process, so the failed assertion does not end this
    // test and the next checks still run.
    EXPECT_DEATH(MissionCliFindTeam(77, 0), "context->map == MISSION_MAP_GAME");
    EXPECT_DEATH(MissionCliTeamGetCount(), "context->map == MISSION_MAP_GAME");
    EXPECT_DEATH(MissionCliTeamGetColor(3), "context->map == MISSION_MAP_GAME");
}

TEST_F(MsCliTeamTest, AccountAndGuildBlocksNameTheTeams) {
    Party(1, 10, TEAM_PARTY_FLAG_ACCOUNT, 1, 0, u"Ones");
    Party(2, 20, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_TABARD, 2, 0, u"Twos");
    Party(3, 30, TEAM_PARTY_FLAG_GUILD, 3, 0, u"Threes");
    Party(4, 40, 0, 4, 0, u"Fours");
    // Each block needs its party with the matching flag.
    EXPECT_TRUE(Receive(MsRecord(0x1ab).Word(4).Word(5).Word(6).Text(u"Nobody", 20)));
    EXPECT_NE(m_log.Take().find("party->flags & TEAM_PARTY_FLAG_ACCOUNT"), std::string::npos);
    EXPECT_TRUE(Receive(MsRecord(0x1ab).Word(8).Word(5).Word(6).Text(u"Nobody", 20)));
    EXPECT_NE(m_log.Take().find("(party 8): party"), std::string::npos);
    Guild(1, 7, u"Wrong", u"W");
    EXPECT_NE(m_log.Take().find("party->flags & TEAM_PARTY_FLAG_GUILD"), std::string::npos);
    EXPECT_EQ(MsnTeamGetParty(4)->account, nullptr);
    EXPECT_EQ(MsnTeamGetParty(1)->guild, nullptr);
    // Names become literals of coded texts: a control word drops the message.
    Party(5, 50, 0, 0, 0, u"Bad\x0003");
    EXPECT_TRUE(Receive(MsRecord(0x1ab).Word(1).Word(5).Word(6).Text(u"\x0009x", 20)));
    Guild(2, 7, u"Guild", u"T\x0001");
    // Refusal covers the whole message: party 5 is not created, and parties 1 and 2 get no block.
    // The guild's name is plain and its tag holds the control word, yet the log speaks of the
    // name.
    EXPECT_EQ(MsnTeamGetParty(5), nullptr);
    EXPECT_EQ(MsnTeamGetParty(1)->account, nullptr);
    EXPECT_EQ(MsnTeamGetParty(2)->guild, nullptr);
    const std::string controls = m_log.Take();
    EXPECT_THAT(controls,
                HasSubstr("MissionCliOnTeamParty (party 5): name holds the control word 3"));
    EXPECT_THAT(controls,
                HasSubstr("MissionCliOnTeamAccount (party 1): name holds the control word 9"));
    EXPECT_THAT(controls,
                HasSubstr("MissionCliOnTeamGuild (party 2): name holds the control word 1"));

    // Values before their block: 0 and logged.
    EXPECT_EQ(MissionCliTeamGetValueA(1), 0u);
    EXPECT_NE(m_log.Take().find("party->accountInfo"), std::string::npos);
    EXPECT_TRUE(Receive(MsRecord(0x1ab).Word(1).Word(11).Word(12).Text(u"Account", 20)));
    const std::u16string longName(31, u'g');
    Guild(2, 21, longName, u"ABCDE"); // the tag keeps 4 characters
    Guild(3, 31, u"Plain", u"PL");
    EXPECT_EQ(MissionCliTeamGetValueA(1), 11u);
    EXPECT_EQ(MissionCliTeamGetValueB(1), 12u);
    EXPECT_EQ(MissionCliTeamGetValueA(2), 21u);
    EXPECT_EQ(MissionCliTeamGetValueB(3), 32u);
    EXPECT_EQ(MissionCliTeamGetValueA(4), 0u);
    EXPECT_EQ(MissionCliTeamGetValueB(9), 0u);

    // The text id shows which source was used: 3 without a record, 8 with the account's name, 2654
    // with the guild's name and tag, 2656 with the party's own name. For party 1 the account's
    // name wins over Ones.
    EXPECT_EQ(Coded(MissionCliTeamGetName(9)), Coded(TextEncodeId(3)));
    EXPECT_EQ(Coded(MissionCliTeamGetName(1)), Named(8, {u"Account"}));
    EXPECT_EQ(Coded(MissionCliTeamGetName(2)), Named(2654, {longName.c_str(), u"ABCD"}));
    EXPECT_EQ(Coded(MissionCliTeamGetName(4)), Named(2656, {u"Fours"}));

    // The tabard only with flag 4, even once the guild's block is there.
    const GuildCliTabard* tabard = MissionCliTeamGetTabard(2);
    ASSERT_NE(tabard, nullptr);
    EXPECT_THAT(tabard->word, ElementsAre(20u, 21u, 22u, 23u, 24u, 25u, 26u));
    EXPECT_EQ(MissionCliTeamGetTabard(3), nullptr);
    EXPECT_EQ(MissionCliTeamGetTabard(9), nullptr);
    m_log.Take();
}

TEST_F(MsCliTeamTest, ScoreTimersCountAndFreeze) {
    Score(3, 2, 0, u"Up");
    Score(4, 2, 10000);
    Score(5, 0, 0, u"", u"Still");
    ASSERT_EQ(UiMsgs().size(), 3u);
    EXPECT_EQ(UiMsgs()[0].index, 3u);
    EXPECT_EQ(UiMsgs()[0].text, u"Up");
    EXPECT_EQ(UiMsgs()[0].word, 40u);
    EXPECT_EQ(Context()->scores.entries[3]->text1, std::u16string(u"Up"));
    EXPECT_EQ(Context()->scores.entries[4]->text1, nullptr);
    EXPECT_EQ(Context()->scores.entries[5]->text2, std::u16string(u"Still"));
    EXPECT_EQ(Context()->scores.entries[0], nullptr);

    TimeAdvance(1200);
    EXPECT_EQ(MissionCliScoreGetTime(3), 1200u);
    EXPECT_EQ(MissionCliScoreGetTime(4), 8800u);
    EXPECT_EQ(MissionCliScoreGetTime(5), 0u);
    EXPECT_EQ(MissionCliScoreGetTime(6), 0u);
    // A counting-up timer frozen at 5,000 ms stays there, then runs on from it.
    EXPECT_TRUE(Receive(MsRecord(0x1a8).Word(3).Word(5000)));
    TimeAdvance(3000);
    EXPECT_EQ(MissionCliScoreGetTime(3), 5000u);
    EXPECT_TRUE(Receive(MsRecord(0x1a8).Word(3).Word(700))); // stopped already: unchanged
    EXPECT_EQ(MissionCliScoreGetTime(3), 5000u);
    EXPECT_TRUE(Receive(MsRecord(0x1a7).Word(3).Word(0)));
    TimeAdvance(250);
    EXPECT_EQ(MissionCliScoreGetTime(3), 5250u);
    EXPECT_TRUE(Receive(MsRecord(0x1a7).Word(3).Word(0))); // already running: unchanged
    EXPECT_EQ(MissionCliScoreGetTime(3), 5250u);
    // Counting down stops at 0, one millisecond before the limit it shows 1.
    TimeAdvance(10000 - 4450 - 1);
    // 1200 + 3000 + 250 = 4450 ms had passed before the last step, so entry 4 now stands at 9,999
    // of 10,000; freezing entry 3 did not affect it.
    EXPECT_EQ(MissionCliScoreGetTime(4), 1u);
    TimeAdvance(1);
    EXPECT_EQ(MissionCliScoreGetTime(4), 0u);
    TimeAdvance(1);
    EXPECT_EQ(MissionCliScoreGetTime(4), 0u);
    // Entries without a timer neither stop nor run.
    EXPECT_TRUE(Receive(MsRecord(0x1a8).Word(5).Word(700)));
    EXPECT_TRUE(Receive(MsRecord(0x1a7).Word(5).Word(0)));
    EXPECT_EQ(MissionCliScoreGetTime(5), 0u);
    EXPECT_TRUE(Receive(MsRecord(0x1a8).Word(200).Word(700))); // no such entry
    EXPECT_TRUE(Receive(MsRecord(0x1a7).Word(200).Word(0)));

    // A new entry at an index replaces the old; the largest index grows the table.
    Score(3, 0, 0, u"Again");
    EXPECT_EQ(MissionCliScoreGetTime(3), 0u);
    Score(255, 2, 0);
    EXPECT_EQ(Context()->scores.entries.Count(), 256u);
    UiMsgs().clear();
    // The second removal finds the slot empty already, yet the UI is told again, hence two
    // messages.
    EXPECT_TRUE(Receive(MsRecord(0x1a6).Word(3)));
    EXPECT_TRUE(Receive(MsRecord(0x1a6).Word(3)));
    EXPECT_EQ(Context()->scores.entries[3], nullptr);
    ASSERT_EQ(UiMsgs().size(), 2u);
    EXPECT_EQ(UiMsgs()[1].id, UI_MSG_SCORE_REMOVE);
    EXPECT_EQ(UiMsgs()[1].index, 3u);

    // The mission reset empties both tables.
    Party(2, 5, 0, 0);
    MissionCliReset();
    Context()->map = MISSION_MAP_GAME;
    EXPECT_EQ(MissionCliTeamGetCount(), 0u);
    EXPECT_EQ(MsnTeamGetParty(2), nullptr);
    EXPECT_FALSE(MissionCliValidateTeam(5));
    EXPECT_EQ(MissionCliScoreGetTime(255), 0u);
    EXPECT_EQ(Context()->scores.entries.Count(), 0u);
}

TEST_F(MsCliTeamTest, MatchMessagesNameTheTeamAndTellOwnFromOther) {
    PartyClient::Party own;
    // The own team is known by this party's token, 70. Party 6 shares the token, so comparing
    // party ids instead of tokens could take the own team for another.
    own.partyId = 4;
    IPyCliGet()->m_partyClient = &own;
    Party(6, 70, 0, 2); // the own party's team, found before the own party
    Party(4, 70, 0, 2);
    Party(5, 71, 0, 0);
    Party(7, 72, 0, 5);
    Party(8, 0, 0, 5); // token 0 still means no team
    uint32_t red = 0, blue = 0;
    ConstColorGetTeamArgb(&red, 2);
    ConstColorGetTeamArgb(&blue, 5);
    auto withTeam = [](uint32_t id, uint32_t teamName) {
        // name holds the inner coded text, which params refers to by address, so it must live
        // until the outer text is encoded; Coded then copies the result out.
        TextWordArray name;
        const TextParam params[] = {
            {TEXT_PARAM_KIND_SEGMENT_FIRST, uintptr_t(TextEncodeIdTo(&name, teamName))},
            TEXT_PARAM_END};
        return Coded(TextEncodeIdParams(id, params));
    };
    struct Case {
        bool observing;
        uint32_t type, token;
        std::u16string text;
        uint32_t color;
    };
    // For a player, type 2 gives 2630 in green for the own token 70 and 2631 in red for 71. An
    // observer has no side, so 2632 names the team and takes its colour; a team without colour, or
    // token 0, gets text 3 as its name and green. Type 11 expects 0xFFFF0000 for colour 2 and
    // 0xFFFFFFFF for colour 5.
    const Case cases[] = {
        {false, 2, 70, Coded(TextEncodeId(2630)), 0xFF00FF00},
        {false, 2, 71, Coded(TextEncodeId(2631)), 0xFFFF0000},
        {false, 4, 72, withTeam(2638, ConstColorGetTeamName(5)), 0xFFFF0000},
        {true, 2, 70, withTeam(2632, ConstColorGetTeamName(2)), red},
        {true, 2, 72, withTeam(2632, ConstColorGetTeamName(5)), blue},
        {true, 2, 71, withTeam(2632, 3), 0xFF00FF00}, // a team without colour
        {true, 2, 0, withTeam(2632, 3), 0xFF00FF00},
        {true, 11, 70, withTeam(54747, ConstColorGetTeamName(2)), 0xFFFF0000},
        {true, 11, 72, withTeam(54747, ConstColorGetTeamName(5)), 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.observing << " " << c.type << " " << c.token);
        UiMsgs().clear();
        MissionCliTestSetObserver(c.observing);
        EXPECT_TRUE(Receive(MsRecord(0x18f).Word(c.type).Word(c.token)));
        ASSERT_EQ(UiMsgs().size(), 1u);
        EXPECT_EQ(UiMsgs()[0].text, c.text);
        EXPECT_EQ(UiMsgs()[0].word, c.color);
    }
    // Own-team-only messages: nothing for another team.
    UiMsgs().clear();
    MissionCliTestSetObserver(false);
    EXPECT_TRUE(Receive(MsRecord(0x18f).Word(0).Word(71)));
    EXPECT_TRUE(Receive(MsRecord(0x18f).Word(0).Word(70)));
    ASSERT_EQ(UiMsgs().size(), 1u);
    EXPECT_EQ(UiMsgs()[0].text, Coded(TextEncodeId(2628)));
}

TEST_F(MsCliTeamTest, TheTestSettingsWriteTheTable) {
    // Guild data is reset before and after the test, apart from the team table, to keep guild 5
    // out of other tests.
    GuildCliTestReset();
    const GuildCliTabard cape = {{9, 8, 7, 6, 5, 4, 3}};
    GuildCliTestDescribe(5, u"T", 25, cape, 0, 0);
    MissionCliTestAddTeam(3, 0x55);
    MissionCliTestAddTeam(4, 0x55);
    MissionCliTestSetTeamInfo(4, 6, 5);
    // Party 8 was not added before: setting its info creates it with its own id as token, as the
    // lookup of token 8 shows. The 5 in the call for party 4 links it to guild 5 and so to the
    // cape.
    MissionCliTestSetTeamInfo(8, 1, 0);
    EXPECT_EQ(MissionCliFindTeam(0x55, 1), 4u);
    EXPECT_EQ(MissionCliFindTeam(8, 0), 8u);
    EXPECT_EQ(MissionCliTeamGetColor(4), 6u);
    ASSERT_NE(MissionCliTeamGetTabard(4), nullptr);
    EXPECT_EQ(MissionCliTeamGetTabard(4)->word[0], 9u);
    EXPECT_EQ(MissionCliTeamGetCount(), 3u);
    MissionCliTestSetTeamCount(2);
    EXPECT_EQ(MissionCliTeamGetCount(), 2u);
    MissionCliTestResetMore();
    EXPECT_EQ(MsnTeamGetParty(4), nullptr);
    GuildCliTestReset();
}
