/*
 * Feeds server messages to the party client, calls its commands, and compares what it then sends,
 * broadcasts to the UI, logs and refreshes. Receive and its short forms run a record through the
 * message handlers; R().sent and R().broadcasts hold the results, read mostly through SentIds and
 * Ids. Clear empties those lists, so an expected list covers what happened since the last Clear.
 * Some tests write the context's flags and wait state directly to reach a rule without the
 * messages leading there. Party id 0 in a query or message means the own party.
 */
#include "PyCliTestFixture.h"

#include "Kv/Const/ConstMission.h"

#include <gmock/gmock.h>

using py_test::PyRecord;
using py_test::R;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The encoder is given no count, so the list has to end with TEXT_PARAM_END; it is added here so
// that callers cannot leave it out.
std::u16string CodedParams(uint32_t textId, std::initializer_list<TextParam> params) {
    std::vector<TextParam> list(params);
    list.push_back(TEXT_PARAM_END);
    return TextEncodeIdParams(textId, list.data());
}

} // namespace

// The rows sit at the edges of the runs, where an off-by-one in the table would show: 43 still
// gives the bare text 2599 and 44 is the first with 2600. Codes past the end, such as 255, fall
// back to 2599 as well.
TEST_F(PyCliTest, ResultCodesHaveTheirTextsAndTheBareCodesShowText2599) {
    struct Case {
        uint32_t code;
        uint32_t textId;
    };
    const Case cases[] = {{0, 59896},  {1, 63117},  {2, 2599},   {6, 2599},   {7, 62668},
                          {33, 2592},  {34, 2599},  {41, 2599},  {42, 2599},  {43, 2599},
                          {44, 2600},  {56, 2610},  {70, 2619},  {80, 89156}, {81, 2599},
                          {82, 2599},  {255, 2599}};
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(PartyCliGetResultText(c.code)), Coded(c.textId)) << c.code;
    // The index is the search code. The last entry is asked for as 9 + 200 = 209, to test a code
    // far past the table.
    const uint32_t search[] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804, 2599, 2599};
    for (uint32_t code = 0; code < std::size(search); ++code)
        EXPECT_EQ(std::u16string(PartyCliGetSearchResultText(code + (code == 9 ? 200 : 0))),
                  Coded(search[code]))
            << code;
}

TEST_F(PyCliTest, CodesWithParametersReadTheCurrentMission) {
    // Without a mission the numbers are 0.
    MissionCliTestSetMission(MISSIONS);
    EXPECT_EQ(std::u16string(PartyCliGetResultText(47)),
              CodedParams(2601, {TextParamNumber(1, 0), TextParamNumber(2, 0)}));
    uint32_t mission = 0;
    // Looks for a mission whose numbers differ from the zeros of the case above, since a zero
    // parameter would pass even if the mission were never read. The bound is tested first, so no
    // data is read past the last mission.
    while (mission < CONST_MISSIONS &&
           (!ConstMissionGetClientData(mission)->word[12] ||
            ConstMissionGetClientData(mission)->word[7] == ConstMissionGetClientData(mission)->word[8]))
        ++mission;
    ASSERT_LT(mission, CONST_MISSIONS);
    MissionCliTestSetMission(mission);
    const uint32_t* w = ConstMissionGetClientData(mission)->word;
    EXPECT_EQ(std::u16string(PartyCliGetResultText(48)),
              CodedParams(2602, {TextParamNumber(1, w[12]), TextParamNumber(2, w[13])}));
    // Code 69 shows the difference of two words, which is why the search above insists that they
    // are not equal.
    EXPECT_EQ(std::u16string(PartyCliGetResultText(69)),
              CodedParams(57809, {TextParamNumber(1, w[7] - w[8])}));
    EXPECT_EQ(std::u16string(PartyCliGetResultText(71)),
              CodedParams(82876, {TextParamText(10, TextEncodeId(82779))}));
    // The chosen mission outlives this test, so it is put back to none.
    MissionCliTestSetMission(MISSIONS);
}

// The table fixes the order of the refusals. A pending request gives 2 before anything else; then
// a wrong started state gives 43; only then does a missing leader flag give 56. Starting a started
// party without being leader therefore gives 43, not 56.
TEST_F(PyCliTest, StartAndStopTakeTheLaterRule) {
    struct Case {
        bool stop;
        bool leader;
        uint32_t flags;
        uint32_t code;
    };
    const Case cases[] = {
        {false, true, 0, 81},
        {false, false, 0, 56},
        {false, true, PARTY_FLAG_STARTED, 43},
        {false, false, PARTY_FLAG_STARTED, 43},
        {false, true, PARTY_FLAG_STARTED | PARTY_FLAG_TRAVEL_PENDING, 2},
        {false, true, PARTY_FLAG_WAIT_CANCEL_PENDING, 2},
        {true, true, PARTY_FLAG_STARTED, 81},
        {true, false, PARTY_FLAG_STARTED, 56},
        {true, true, 0, 43},
        {true, true, PARTY_FLAG_START_PENDING, 2},
    };
    OwnParty();
    for (const Case& c : cases) {
        Clear();
        CommCliTestReset();
        // Assigned, not or-ed in, so that pending bits left by an earlier row cannot leak into
        // this one.
        Context()->partyFlags = c.flags | (c.leader ? uint32_t(PARTY_FLAG_LEADER) : 0u);
        c.stop ? PartyCliStop() : PartyCliStart();
        // In this table 81 marks the rows that go through: one message is sent, the start-pending
        // bit is set for both start and stop, and the UI hears nothing yet.
        if (c.code == 81) {
            EXPECT_THAT(SentIds(), ElementsAre(c.stop ? 0x98u : 0x97u));
            EXPECT_TRUE(Context()->partyFlags & PARTY_FLAG_START_PENDING);
            EXPECT_THAT(Ids(), IsEmpty());
            continue;
        }
        EXPECT_THAT(SentIds(), IsEmpty()) << c.code;
        ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_RESULT)) << c.code;
        EXPECT_EQ(R().broadcasts[0].words[0], c.code);
        EXPECT_EQ(R().broadcasts[0].text, std::u16string(PartyCliGetResultText(c.code)));
        // A refusal is shown twice, as the broadcast above and as one line in the chat.
        ASSERT_EQ(CommCliTestShownCount(), 1u);
        EXPECT_EQ(CommCliTestShownChannel(0), 10u);
        // A refusal must neither set the start-pending bit nor clear one that was already there.
        EXPECT_EQ(Context()->partyFlags & PARTY_FLAG_START_PENDING,
                  c.flags & PARTY_FLAG_START_PENDING);
    }
}

// The own party exists but the player does not lead it, so the first block must vanish without a
// message or a broadcast. The same kinds of command go through after 0x1c9 has made the player
// leader.
TEST_F(PyCliTest, LeaderOnlyCommandsAreDroppedSilently) {
    OwnParty(false);
    Receive1(0x1c4, 5); // an invitation in, to accept
    Clear();
    PartyCliAcceptInvite(5);
    PartyCliCancelInvite(5);
    PartyCliDeclineInvite(5);
    PartyCliInviteAgent(3);
    PartyCliInvitePlayer(4);
    PartyCliInviteByName(u"Ann");
    PartyCliRemoveHenchman(3);
    PartyCliKickPlayer(4);
    PartyCliSearchSet(1, u"x", 0);
    PartyCliSearchWithdraw();
    PartyCliRedirect();
    EXPECT_THAT(SentIds(), IsEmpty());
    EXPECT_THAT(Ids(), IsEmpty());
    // No leader check: mission mode and state bit 2.
    PartyCliSetMissionMode(1);
    // Both commands are sent without the leader flag, and the mission mode is taken over locally
    // at once, before any answer from the server.
    PartyCliSetPlayerStateBit2(1);
    EXPECT_THAT(SentIds(), ElementsAre(0x9au, 0xaeu));
    EXPECT_EQ(PartyCliGetMissionMode(), 1u);

    Receive1(0x1c9, 1);
    Clear();
    PartyCliAcceptInvite(5);  // in the list
    PartyCliCancelInvite(5);  // not invited out: logged, sent anyway
    PartyCliInviteByName(u"A name of more than twenty characters");
    EXPECT_THAT(SentIds(), ElementsAre(0x9bu, 0x9cu, 0xa0u));
    EXPECT_EQ(SentWords(0)[1], 5u);
    EXPECT_NE(m_log.Take().find("PartyCliCancelInvite (party 5): found"), std::string::npos);
    // The name field holds 20 characters, terminator included: 4 bytes of id and 40 of text. "A
    // name of more than" is exactly 19 characters, so the cut falls before the next blank.
    const std::vector<uint8_t>& name = R().sent[2];
    ASSERT_EQ(name.size(), 4u + 40u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.data() + 4)),
              u"A name of more than");
}

// A henchman counts as a member. With player 10 alone the command is dropped; once 0x1be adds a
// henchman there are two members and 0xa1 goes out.
TEST_F(PyCliTest, LeaveNeedsTwoMembers) {
    BuildParty(5, {10});
    Receive2(0x1b1, 5, 1);
    Clear();
    PartyCliLeave();
    EXPECT_THAT(SentIds(), IsEmpty());
    EXPECT_TRUE(Receive(PyRecord(0x1be).Word(0).Word(300).Text(u"Hench", 20).Word(1).Word(2)));
    PartyCliLeave();
    EXPECT_THAT(SentIds(), ElementsAre(0xa1u));
}

// MISSIONS as the destination turns the call into the default travel: 0xa4 carries just the last
// argument, 4, and the 9 is dropped. A real mission sends 0xa5 with all three arguments.
TEST_F(PyCliTest, TravelSendsByMissionAndRefusesInOrder) {
    OwnParty();
    PartyCliTravel(MISSIONS, 9, 4);
    PartyCliTravelDefault(6); // refused: a travel request is outstanding
    ASSERT_THAT(SentIds(), ElementsAre(0xa4u));
    EXPECT_THAT(SentWords(0), ElementsAre(0xa4u, 4u));
    ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_TRAVEL_RESULT));
    // The refusal's first word is the code, here 2 for a request still outstanding.
    EXPECT_THAT(R().broadcasts[0].words, ElementsAre(2u, 8u));
    EXPECT_EQ(R().broadcasts[0].text, Coded(2599));
    EXPECT_FALSE(Context()->partyFlags & PARTY_FLAG_TRAVEL_PENDING); // cleared by the refusal

    Clear();
    PartyCliTravel(12, 0x12345678, 3);
    EXPECT_THAT(SentWords(0), ElementsAre(0xa5u, 12u, 0x12345678u, 3u));
    // Without this answer the next travel would be refused as pending and the rules below would
    // not be reached.
    Receive1(0x1e1, 5); // the server's answer clears the pending bit
    Clear();
    // A wait state other than 0 refuses with 43 even for the leader. It is put back to 0 so that
    // the next refusal can only come from the missing leader flag.
    Context()->waitState = 1;
    PartyCliTravel(12, 0, 0);
    Context()->waitState = 0;
    Receive1(0x1c9, 0);
    PartyCliTravel(12, 0, 0);
    EXPECT_THAT(SentIds(), IsEmpty());
    // The middle one of the three is the leader change announced by 0x1c9, so the second refusal
    // stands at index 2.
    ASSERT_EQ(R().broadcasts.size(), 3u);
    EXPECT_EQ(R().broadcasts[0].words[0], 43u);
    EXPECT_EQ(R().broadcasts[2].words[0], 56u);
}

TEST_F(PyCliTest, EnterBattleRulesApplyInOrder) {
    OwnParty();
    EXPECT_TRUE(Receive(PyRecord(0x1b2).Word(3).Word(1).Text(u"Arena", 32).Word(7).Word(8).Word(0)));
    // An entry at index 0 is never entered.
    EXPECT_TRUE(Receive(PyRecord(0x1b2).Word(0).Word(1).Text(u"Zero", 32).Word(7).Word(8).Word(0)));
    struct Case {
        uint32_t flags;
        uint32_t wait;
        uint32_t index;
        uint32_t code;
    };
    // The first rows break several rules at once to show which comes first. Row one is neither
    // started nor leader, yet gives 2 for its pending bit; row three lacks both as well and gives
    // 43, not 56.
    const Case cases[] = {
        {PARTY_FLAG_START_PENDING, 0, 3, 2},
        {PARTY_FLAG_STARTED | PARTY_FLAG_WAIT_CANCEL_PENDING, 0, 3, 2},
        {0, 0, 3, 43},
        {PARTY_FLAG_STARTED, 1, 3, 43},
        {PARTY_FLAG_STARTED, 0, 3, 56}, // not leader
        {PARTY_FLAG_STARTED | PARTY_FLAG_LEADER, 0, 0, 43},
        {PARTY_FLAG_STARTED | PARTY_FLAG_LEADER, 0, 2, 43}, // an empty slot
        {PARTY_FLAG_STARTED | PARTY_FLAG_LEADER, 0, 4, 43}, // past the list
        {PARTY_FLAG_STARTED | PARTY_FLAG_LEADER, 0, 3, 81},
    };
    for (const Case& c : cases) {
        Clear();
        Context()->partyFlags = c.flags;
        Context()->waitState = c.wait;
        PartyCliEnterBattle(c.index, u"go");
        // The row that succeeds leaves the travel-pending bit set, which would refuse all later
        // entries; the next assignment of the flags clears it.
        if (c.code == 81) {
            ASSERT_THAT(SentIds(), ElementsAre(0xa3u));
            EXPECT_TRUE(Context()->partyFlags & PARTY_FLAG_TRAVEL_PENDING);
            continue;
        }
        EXPECT_THAT(SentIds(), IsEmpty());
        ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_TRAVEL_RESULT)) << c.code;
        EXPECT_THAT(R().broadcasts[0].words, ElementsAre(c.code, 8u));
    }
    // The player's text is cut to the field's 63 characters and its terminator.
    Clear();
    Context()->partyFlags = PARTY_FLAG_STARTED | PARTY_FLAG_LEADER;
    // 64 characters are one too many: 63 and the terminator fill the field, and the record is 4 +
    // 4 + 128 bytes long.
    const std::u16string text(64, u'x');
    PartyCliEnterBattle(3, text.c_str());
    const std::vector<uint8_t>& record = R().sent.at(0);
    ASSERT_EQ(record.size(), 8u + 128u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record.data() + 8)),
              std::u16string(63, u'x'));
}

// The two commands differ when they cannot run: a repeated wait cancel is refused aloud with 43,
// while a redirect is dropped without a word.
TEST_F(PyCliTest, CancelWaitAndRedirect) {
    OwnParty();
    PartyCliCancelWait();
    PartyCliCancelWait(); // pending: refused with 43
    EXPECT_THAT(SentIds(), ElementsAre(0xa2u));
    ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_RESULT));
    EXPECT_EQ(R().broadcasts[0].words[0], 43u);
    // The server's answer clears the pending bit, so a later cancel could be sent again.
    Receive1(0x1d5, 4);
    EXPECT_FALSE(Context()->partyFlags & PARTY_FLAG_WAIT_CANCEL_PENDING);

    Clear();
    PartyCliRedirect(); // no redirect flag
    // This message grants the redirect and causes the one broadcast expected below. Of the four
    // calls only the third is sent: the others lack the flag, meet a wait state, or find the
    // travel bit already set by the third.
    Receive0(0x1d7);
    Context()->waitState = 2;
    PartyCliRedirect();
    Context()->waitState = 0;
    PartyCliRedirect();
    PartyCliRedirect(); // travel now pending
    EXPECT_THAT(SentIds(), ElementsAre(0xa6u));
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_REDIRECT));
}

// A party id of 0 in 0x1b1 leaves the own party as it is, but the second word still sets or clears
// the leader flag. Here the flag is lost, and still only the own-party message is broadcast.
TEST_F(PyCliTest, OwnPartyMessageKeepsThePartyForZeroAndClearsThePendingBits) {
    BuildParty(5, {10, 11});
    BuildParty(6, {20});
    Receive2(0x1b1, 5, 1);
    EXPECT_EQ(PartyCliGetOwnPartyId(), 5u);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_OWN_PARTY, UI_MSG_PARTY_LEADER));
    EXPECT_THAT(R().broadcasts[0].words, ElementsAre(5u, 1u));
    Clear();
    // Every request bit is set by hand so that the message has to clear them all.
    Context()->partyFlags |= PARTY_FLAGS_REQUEST;
    Receive2(0x1b1, 0, 0);
    EXPECT_EQ(PartyCliGetOwnPartyId(), 5u);
    EXPECT_FALSE(PartyCliIsLeader());
    EXPECT_EQ(Context()->partyFlags & PARTY_FLAGS_REQUEST, 0u);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_OWN_PARTY));
    EXPECT_THAT(py_test::C().refreshed, ElementsAre(~0u));
    // Party 0 and the own id name the same party; another id is another party.
    EXPECT_EQ(PartyCliGetPlayerCount(0), 2u);
    EXPECT_EQ(PartyCliGetPlayerCount(5), 2u);
    EXPECT_EQ(PartyCliGetPlayerCount(6), 1u);
    EXPECT_EQ(PartyCliGetPlayerCount(7), 0u);
    // An index past the end gives null; party 6 has just the one player at index 0.
    EXPECT_EQ(PartyCliGetPlayer(6, 1), nullptr);
}

TEST_F(PyCliTest, WithoutAnOwnPartyQueriesAreEmpty) {
    EXPECT_EQ(PartyCliGetOwnPartyId(), 0u);
    EXPECT_EQ(PartyCliGetPlayerCount(0), 0u);
    EXPECT_EQ(PartyCliGetPlayer(0, 0), nullptr);
    EXPECT_EQ(PartyCliGetMember(0, 0), nullptr);
    EXPECT_EQ(PartyCliGetMemberByPlayer(0, 1), nullptr);
    EXPECT_EQ(PartyCliGetMarkedPlayer(0), nullptr);
    // This query answers true when there is no party to look in, unlike its neighbours, which
    // answer with null, false or 0.
    EXPECT_TRUE(PartyCliIsPlayerStateBit2(0, 1));
    // Starts at 9 to show that a failed search still writes the position, as 0.
    uint32_t position = 9;
    EXPECT_FALSE(PartyCliFindPlayer(0, 1, &position));
    EXPECT_EQ(position, 0u);
    // Commands that need the own party log and send nothing.
    PartyCliStart();
    PartyCliLeave();
    EXPECT_THAT(SentIds(), IsEmpty());
    EXPECT_NE(m_log.Take().find("PartyCliStart: m_partyClient"), std::string::npos);
}

// 0x1d1 opens a new record, the member messages fill it, and 0x1d2 puts it in place of the old
// one. Players, henchmen, heroes and marks come from the new record; the invitation link, the team
// agents and the party value are carried over from the old.
TEST_F(PyCliTest, ABuiltPartyAnnouncesNothingAndTheCommitKeepsTheRecordsOwnState) {
    OwnParty();
    Receive1(0x1c3, 5); // the own party is in the invitations-out list
    PartyCliAddTeamAgent(5, 900);
    Receive2(0x1d9, 5, 33);
    PartyCliSetPlayerMark(10, 4);
    Clear();
    Receive1(0x1d1, 5);
    // While the build is open, messages naming party 5 go to the new record. The live one keeps
    // its three players until the commit, and neither the UI nor the views are told.
    Receive3(0x1ca, 5, 40, 3);
    EXPECT_TRUE(Receive(PyRecord(0x1be).Word(5).Word(300).Text(u"Hench", 20).Word(1).Word(2)));
    EXPECT_TRUE(Receive(PyRecord(0x1c1).Word(5).Word(40).Word(301).Word(1).Word(9)));
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_THAT(py_test::C().refreshed, IsEmpty());
    EXPECT_EQ(PartyCliGetPlayerCount(0), 3u); // the old record still answers
    Receive1(0x1d2, 5);
    EXPECT_THAT(Ids(), IsEmpty());
    // The commit refreshes once with ~0 in place of a single agent id, as the whole member list
    // may have changed.
    EXPECT_THAT(py_test::C().refreshed, ElementsAre(~0u));
    ASSERT_EQ(PartyCliGetPlayerCount(0), 1u);
    EXPECT_EQ(PartyCliGetPlayer(0, 0)->playerId, 40u);
    EXPECT_EQ(PartyCliGetPlayer(0, 0)->state, 3u);
    EXPECT_EQ(PartyCliGetMarkedPlayer(0), nullptr); // the marks went with the old players
    EXPECT_EQ(PartyCliGetHenchmanCount(0), 1u);
    EXPECT_EQ(PartyCliGetHeroCount(0), 1u);
    EXPECT_EQ(PartyCliGetTeamAgentCount(5), 1u);
    EXPECT_EQ(PartyCliGetPartyValue(5), 33u);
    EXPECT_EQ(PartyCliGetOwnPartyId(), 5u);
    TArray<uint32_t> out;
    PartyCliGetInvitesOut(&out);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 5u);
    // The carried-over invitation now covers the new players: 40 counts as invited and 10, who is
    // gone, does not.
    EXPECT_TRUE(PartyCliIsPlayerInvited(40));
    EXPECT_FALSE(PartyCliIsPlayerInvited(10));
    // The members follow the built players.
    ASSERT_NE(PartyCliGetMemberByAgent(0, 301), nullptr);
    // Player 40 takes position 0 and the hero that player owns follows directly at 1.
    EXPECT_EQ(PartyCliGetMemberByAgent(0, 301)->position, 1u);
}

// The list runs player by player, each followed by the heroes they own, then the henchmen and last
// the team agents. Hero 500 was received first but comes after hero 20, because its owner 12
// stands behind owner 10.
TEST_F(PyCliTest, MembersAreRebuiltInOrderAndFoundByBinarySearch) {
    OwnParty(); // players 10, 11, 12
    EXPECT_TRUE(Receive(PyRecord(0x1c1).Word(0).Word(12).Word(500).Word(1).Word(0)));
    EXPECT_TRUE(Receive(PyRecord(0x1c1).Word(0).Word(10).Word(20).Word(1).Word(0)));
    EXPECT_TRUE(Receive(PyRecord(0x1c1).Word(0).Word(99).Word(7).Word(1).Word(0))); // no owner
    EXPECT_TRUE(Receive(PyRecord(0x1be).Word(0).Word(3).Text(u"H", 20).Word(0).Word(0)));
    PartyCliAddTeamAgent(5, 1000);
    struct Expect {
        uint32_t kind, id;
    };
    // Kind 0 is a player and kind 1 an agent. The agents' ids stand in the order 20, 500, 3, 1000,
    // so a search by id cannot lean on the list being sorted.
    const Expect order[] = {{0, 10}, {1, 20}, {0, 11}, {0, 12}, {1, 500}, {1, 3}, {1, 1000}};
    ASSERT_EQ(PartyCliGetMemberCount(0), std::size(order));
    for (uint32_t i = 0; i < std::size(order); ++i) {
        const PartyClient::MemberEntry* member = PartyCliGetMember(0, i);
        EXPECT_EQ(member->position, i);
        EXPECT_EQ(member->kind, order[i].kind) << i;
        EXPECT_EQ(member->id, order[i].id) << i;
    }
    for (uint32_t i = 0; i < std::size(order); ++i) {
        const PartyClient::MemberEntry* member =
            order[i].kind ? PartyCliGetMemberByAgent(0, order[i].id)
                          : PartyCliGetMemberByPlayer(0, order[i].id);
        ASSERT_NE(member, nullptr) << i;
        EXPECT_EQ(member->position, i);
    }
    // An unowned hero is left out of the members. The next two ids fall between and beyond the
    // known ones, where a search is most likely to stop at the wrong entry.
    EXPECT_EQ(PartyCliGetMemberByAgent(0, 7), nullptr); // the hero without an owner
    EXPECT_EQ(PartyCliGetMemberByAgent(0, 4), nullptr);
    EXPECT_EQ(PartyCliGetMemberByAgent(0, 2000), nullptr);
    // Players and agents are looked up separately: 20 is a hero's id and must not be found as a
    // player.
    EXPECT_EQ(PartyCliGetMemberByPlayer(0, 20), nullptr);
    // A change marks the party for a rebuild.
    Receive2(0x1cf, 0, 10);
    EXPECT_EQ(PartyCliGetMember(0, 0)->id, 11u);
    EXPECT_EQ(PartyCliGetMemberByAgent(0, 20), nullptr);
}

// Removing or adding something that changes nothing must not be announced: a henchman already
// present, an unknown party and an absent hero all stay silent.
TEST_F(PyCliTest, HenchmenHeroesAndTheirAnnouncements) {
    OwnParty();
    EXPECT_TRUE(Receive(PyRecord(0x1be).Word(5).Word(300).Text(u"Hench", 20).Word(1).Word(2)));
    EXPECT_TRUE(Receive(PyRecord(0x1be).Word(5).Word(300).Text(u"Again", 20).Word(1).Word(2)));
    EXPECT_TRUE(Receive(PyRecord(0x1be).Word(9).Word(301).Text(u"None", 20).Word(1).Word(2)));
    ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_HENCHMAN_ADDED));
    EXPECT_THAT(R().broadcasts[0].words, ElementsAre(0u, 300u, 1u, 2u)); // own id reads 0
    EXPECT_EQ(R().broadcasts[0].text, u"Hench");
    EXPECT_THAT(py_test::C().refreshed, ElementsAre(300u));
    Clear();
    // Hero 400 carries value 0 and hero 401 value 2. Both are announced when added, but only the
    // removal of 401 is.
    EXPECT_TRUE(Receive(PyRecord(0x1c1).Word(5).Word(10).Word(400).Word(0).Word(6)));
    EXPECT_TRUE(Receive(PyRecord(0x1c1).Word(5).Word(11).Word(401).Word(2).Word(7)));
    EXPECT_TRUE(Receive(PyRecord(0x1c2).Word(5).Word(10).Word(400)));
    EXPECT_TRUE(Receive(PyRecord(0x1c2).Word(5).Word(11).Word(401)));
    EXPECT_TRUE(Receive(PyRecord(0x1c2).Word(5).Word(11).Word(402))); // absent
    ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_ADDED,
                                   UI_MSG_PARTY_HERO_REMOVED));
    EXPECT_THAT(R().broadcasts[1].words, ElementsAre(0u, 401u, 11u, 2u, 7u));
    // The value, 2, is still in the removal message, so it has to be read before the entry is
    // deleted.
    EXPECT_THAT(R().broadcasts[2].words, ElementsAre(0u, 401u, 11u, 2u));
    // A hero of value 0 goes silently but its view is still refreshed.
    EXPECT_THAT(py_test::C().refreshed, ElementsAre(400u, 401u, 400u, 401u, 402u));
    uint32_t owner = 0;
    EXPECT_FALSE(PartyCliFindHeroOwner(0, 400, &owner));
    Clear();
    // The second removal finds nothing, and so neither broadcasts nor refreshes. Henchman 302 is
    // added afterwards so that the clearing message has something to remove.
    Receive2(0x1bf, 5, 300);
    Receive2(0x1bf, 5, 300);
    EXPECT_TRUE(Receive(PyRecord(0x1be).Word(5).Word(302).Text(u"H", 20).Word(0).Word(0)));
    Receive1(0x1c0, 5);
    EXPECT_EQ(PartyCliGetHenchmanCount(0), 0u);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_HENCHMAN_REMOVED, UI_MSG_PARTY_HENCHMAN_ADDED,
                                   UI_MSG_PARTY_HENCHMEN_CLEARED));
    EXPECT_THAT(py_test::C().refreshed, ElementsAre(300u, 302u, ~0u));
}

// Follows one player's state through its bits. It starts at 3, bit 4 is set to make 7, bit 1
// cleared for 6, bit 2 cleared for 4, bit 4 cleared for 0, and bit 1 set again for 1.
TEST_F(PyCliTest, PlayerStatesAndRemoval) {
    OwnParty();
    BuildParty(6, {20});
    Clear();
    Receive3(0x1ca, 6, 77, 0xff);
    ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_PLAYER_ADDED));
    EXPECT_THAT(R().broadcasts[0].words, ElementsAre(6u, 77u, 3u)); // only bits 0x1 and 0x2
    Receive2(0x1cc, 6, 77);
    Receive2(0x1ce, 6, 77);
    Receive3(0x1d0, 6, 77, 0);
    Receive2(0x1cb, 6, 77);
    Receive2(0x1cd, 6, 77);
    std::vector<uint32_t> states;
    // Starts at 1 to skip the broadcast of the player being added, whose state was checked above.
    for (uint32_t i = 1; i < R().broadcasts.size(); ++i)
        states.push_back(R().broadcasts[i].words[2]);
    EXPECT_THAT(states, ElementsAre(7u, 6u, 4u, 0u, 1u));
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_PLAYER_ADDED, UI_MSG_PARTY_PLAYER_STATE4_SET,
                                   UI_MSG_PARTY_PLAYER_STATE1_CLEARED, UI_MSG_PARTY_PLAYER_STATE2,
                                   UI_MSG_PARTY_PLAYER_STATE4_CLEARED,
                                   UI_MSG_PARTY_PLAYER_STATE1_SET));
    EXPECT_FALSE(PartyCliIsPlayerStateBit2(6, 77));
    // Any value other than 0 sets bit 2: the 5 is not stored as it stands.
    Receive3(0x1d0, 6, 77, 5);
    EXPECT_TRUE(PartyCliIsPlayerStateBit2(6, 77));
    Clear();
    Receive2(0x1cf, 6, 77); // the character client knows player 77's agent
    Receive2(0x1cf, 6, 20);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_PLAYER_REMOVED, UI_MSG_PARTY_PLAYER_REMOVED));
    EXPECT_THAT(R().broadcasts[0].words, ElementsAre(6u, 77u));
    // Only player 77 has a known agent, 1077 in this setup. Player 20 is removed and announced
    // too, but has no view to refresh.
    EXPECT_THAT(py_test::C().refreshed, ElementsAre(1077u));
    EXPECT_EQ(PartyCliGetPlayerCount(6), 0u);
}

// Marks form a stack with the newest on top; index 0 of PartyCliGetMarkedPlayer is the newest.
// Marking a player again moves them to the top instead of adding a second entry.
TEST_F(PyCliTest, MarksKeepTheNewestLast) {
    OwnParty(); // players 10, 11, 12
    // Returns the words of the first broadcast, or an empty list if there was none. They read:
    // player now shown, that player's value, player whose mark was cleared.
    auto mark = [&](uint32_t player, uint32_t value) {
        Clear();
        PartyCliSetPlayerMark(player, value);
        return R().broadcasts.empty() ? std::vector<uint32_t>() : R().broadcasts[0].words;
    };
    EXPECT_THAT(mark(10, 7), ElementsAre(10u, 7u, 0u));
    // Clearing the only mark.
    EXPECT_THAT(mark(10, 0), ElementsAre(0u, 0u, 10u));
    EXPECT_THAT(mark(10, 1), ElementsAre(10u, 1u, 0u));
    EXPECT_THAT(mark(11, 2), ElementsAre(11u, 2u, 0u));
    EXPECT_THAT(mark(12, 3), ElementsAre(12u, 3u, 0u));
    EXPECT_THAT(mark(10, 4), ElementsAre(10u, 4u, 0u)); // now the newest
    EXPECT_EQ(PartyCliGetMarkedPlayer(0)->playerId, 10u);
    EXPECT_EQ(PartyCliGetMarkedPlayer(1)->playerId, 12u);
    EXPECT_EQ(PartyCliGetMarkedPlayer(2)->playerId, 11u);
    EXPECT_EQ(PartyCliGetMarkedPlayer(3), nullptr);
    // Clearing an older one names only the player; clearing the newest names the next.
    EXPECT_THAT(mark(11, 0), ElementsAre(0u, 0u, 11u));
    EXPECT_THAT(mark(10, 0), ElementsAre(12u, 3u, 10u));
    EXPECT_THAT(mark(99, 5), IsEmpty()); // not in the party
    // A removed player's later neighbours keep their marks.
    Receive2(0x1cf, 0, 10);
    ASSERT_NE(PartyCliGetMarkedPlayer(0), nullptr);
    EXPECT_EQ(PartyCliGetMarkedPlayer(0)->playerId, 12u);
}

// Team agents can be added before the server has named their party: the first call creates party
// 40. A second call with the same agent changes nothing and is not announced.
TEST_F(PyCliTest, TeamAgentsMakeTheirPartyAndAreAnnounced) {
    PartyCliAddTeamAgent(40, 900);
    PartyCliAddTeamAgent(40, 900);
    PartyCliAddTeamAgent(40, 901);
    ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_TEAM_AGENT_ADDED, UI_MSG_PARTY_TEAM_AGENT_ADDED));
    EXPECT_THAT(R().broadcasts[0].words, ElementsAre(40u, 900u));
    // The broadcast points at the stored entry itself, not at a copy, so the pointer must equal
    // the one the getter returns.
    EXPECT_EQ(R().broadcasts[1].entry, PartyCliGetTeamAgent(40, 1));
    EXPECT_EQ(PartyCliGetMemberByAgent(40, 901)->position, 1u);
    PartyCliRemoveTeamAgent(40, 900);
    // A repeated removal and an unknown party are both ignored, which is why the refresh list ends
    // after the third entry.
    PartyCliRemoveTeamAgent(40, 900);
    PartyCliRemoveTeamAgent(41, 900);
    EXPECT_EQ(PartyCliGetTeamAgentCount(40), 1u);
    EXPECT_EQ(PartyCliGetMemberByAgent(40, 900), nullptr);
    EXPECT_THAT(py_test::C().refreshed, ElementsAre(900u, 901u, 900u));
    // 0 and 0x10000 lie just outside the accepted party ids. They are refused with a log line, and
    // no party is created for them.
    PartyCliAddTeamAgent(0, 5);
    PartyCliAddTeamAgent(0x10000, 5);
    EXPECT_NE(m_log.Take().find("no such party id"), std::string::npos);
}

// A party hangs in the lists by a single link, so it is in at most one of them at a time. The list
// in keeps the order of arrival, 8 before 7, not the order of the ids.
TEST_F(PyCliTest, InvitationListsLinkUnlinkAndCount) {
    BuildParty(7, {70});
    BuildParty(8, {80});
    BuildParty(9, {90});
    Clear();
    Receive1(0x1c4, 8);
    Receive1(0x1c4, 7);
    Receive1(0x1c3, 9);
    TArray<uint32_t> in;
    PartyCliGetInvitesIn(&in);
    ASSERT_EQ(in.Count(), 2u);
    EXPECT_EQ(in[0], 8u);
    EXPECT_EQ(in[1], 7u);
    EXPECT_EQ(Context()->invitesInCount, 2u);
    EXPECT_TRUE(PartyCliIsPlayerInvited(90));
    // Party 8 is linked, but in the other list. The message must leave that link and its count
    // alone, so that 0x1c7 can still remove it.
    Receive1(0x1c5, 8); // not in the out list: logged
    Receive1(0x1c7, 8);
    Receive1(0x1c8, 9);
    // Linking party 7 a second time would tear it out of the list in without lowering that count,
    // so the message is dropped.
    Receive1(0x1c3, 7); // already linked: logged
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_INVITE_IN_ADDED, UI_MSG_PARTY_INVITE_IN_ADDED,
                                   UI_MSG_PARTY_INVITE_OUT_ADDED, UI_MSG_PARTY_INVITE_REMOVED,
                                   UI_MSG_PARTY_INVITE_REMOVED));
    EXPECT_THAT(R().broadcasts[3].words, ElementsAre(8u, 2u));
    EXPECT_THAT(R().broadcasts[4].words, ElementsAre(9u, 3u));
    EXPECT_EQ(Context()->invitesInCount, 1u);
    EXPECT_EQ(Context()->invitesOutCount, 0u);
    const std::string log = m_log.Take();
    EXPECT_NE(log.find("(party 8): party->link.IsLinked()"), std::string::npos);
    EXPECT_NE(log.find("(party 7): !party->link.IsLinked()"), std::string::npos);
    // Party 7 is still in the list in after the refused message, and its removal brings the count
    // to 0.
    Receive1(0x1c6, 7);
    EXPECT_EQ(Context()->invitesInCount, 0u);
}

// Goes through the list's growth, its limit, the filter by tournament and entry by tournament,
// with one list reused for the steps.
TEST_F(PyCliTest, BattleListLimitKindSixAndTheTournamentFilter) {
    auto battle = [&](uint32_t index, uint32_t kind, uint32_t tournament, uint32_t id = 0x1b2) {
        EXPECT_TRUE(Receive(
            PyRecord(id).Word(index).Word(kind).Text(u"B", 32).Word(1).Word(2).Word(tournament)));
    };
    battle(2, 1, 0);
    battle(4, 6, 0); // kind 6: stored without a message
    battle(2, 3, 0); // replaces
    battle(6, 1, 0, 0x1b4);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_BATTLES_CHANGED, UI_MSG_PARTY_BATTLES_CHANGED));
    // Entries are stored at their own index, so index 6 makes the list 7 slots long. The gaps,
    // such as slot 3, read as null.
    EXPECT_EQ(Context()->battles.Count(), 7u);
    EXPECT_EQ(PartyCliBattleGet(2)->kind, 3u);
    EXPECT_EQ(PartyCliBattleGet(3), nullptr);
    battle(19, 1, 0); // 20 slots
    Clear();
    // Being full is judged by the length, not by the slots in use: with 20 slots even the empty
    // slot 0 takes nothing more.
    battle(0, 1, 0); // the list is full: dropped even below 20
    battle(20, 1, 0);
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_EQ(PartyCliBattleGet(0), nullptr);
    EXPECT_EQ(Context()->battles.Count(), 20u);

    Receive0(0x1b3);
    // Tournament 50 has a challenge code and 51 has none, which decides the kinds the enumeration
    // skips.
    MissionCliTestAddTourn(50, 1);
    MissionCliTestAddTourn(51, 0);
    battle(1, 6, 50); // challenge code: kind 6 skipped
    battle(2, 6, 51);
    battle(3, 7, 50);
    battle(4, 7, 51); // no challenge code: kinds 7 and 8 skipped
    battle(5, 8, 51);
    battle(6, 1, 52); // unknown tournament
    battle(7, 1, 51);
    std::vector<uint32_t> seen, positions;
    uint32_t position = 0;
    // The position goes in and out: after an entry is returned it holds that entry's index plus
    // one, so the call can be repeated as it is. Entry 2 leaves 3, and entry 7 leaves 8.
    while (const PartyClient::BattleEntry* entry = PartyCliBattleEnum(&position)) {
        seen.push_back(entry->index);
        positions.push_back(position);
    }
    EXPECT_THAT(seen, ElementsAre(2u, 3u, 7u));
    EXPECT_THAT(positions, ElementsAre(3u, 4u, 8u));
    // A tournament entry is entered by its index.
    OwnParty();
    Context()->partyFlags |= PARTY_FLAG_STARTED;
    // Tournament 50 has entries at 1 and 3, but the first is of the skipped kind 6, so index 3 is
    // sent.
    PartyCliEnterTournament(50);
    PartyCliEnterTournament(99); // none: index 0, refused
    ASSERT_THAT(SentIds(), ElementsAre(0xa3u));
    EXPECT_EQ(SentWords(0)[1], 3u);

    Clear();
    Receive1(0x1b6, 3);
    // Index 8 is exactly the length of the list, the first one that is out of range.
    Receive1(0x1b6, 8); // past the slots: logged
    EXPECT_EQ(PartyCliBattleGet(3), nullptr);
    EXPECT_NE(m_log.Take().find("(index 8): index < m_count"), std::string::npos);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_BATTLES_CHANGED));
}

// The lock is a count with two holders: being started adds one and any wait state other than 0
// adds one. The UI hears of it only when the count leaves 0 and when it returns to 0, so the step
// from 1 to 2 is silent.
TEST_F(PyCliTest, StartedAndWaitingDriveTheMembershipLock) {
    Receive0(0x1b8);
    EXPECT_TRUE(PartyCliIsFlag40());
    EXPECT_TRUE(PartyCliIsMembershipLocked());
    EXPECT_TRUE(Receive(PyRecord(0x1d8).Word(2).Word(1).Text(u"Waiting", 122)));
    EXPECT_EQ(Context()->m_membershipLockRefCount, 2u);
    EXPECT_TRUE(Context()->partyFlags & PARTY_FLAG_NOTICE);
    // Set by hand to show that a wait message clears a pending travel even when the state in it is
    // unchanged. The notice flag follows the second word and goes too.
    Context()->partyFlags |= PARTY_FLAG_TRAVEL_PENDING;
    EXPECT_TRUE(Receive(PyRecord(0x1d8).Word(2).Word(0).Text(u"", 122))); // the same state
    EXPECT_FALSE(Context()->partyFlags & (PARTY_FLAG_TRAVEL_PENDING | PARTY_FLAG_NOTICE));
    // Moving from one wait state to another keeps the single hold; counting it again would leave
    // the lock raised for good.
    EXPECT_TRUE(Receive(PyRecord(0x1d8).Word(3).Word(0).Text(u"", 122))); // 2 to 3
    EXPECT_TRUE(PartyCliIsBusy());
    EXPECT_EQ(Context()->m_membershipLockRefCount, 2u);
    EXPECT_TRUE(Receive(PyRecord(0x1d8).Word(0).Word(0).Text(u"", 122)));
    EXPECT_FALSE(PartyCliIsWaiting());
    // Drops the second hold, so this message, not the end of the wait, is what opens the lock.
    Receive0(0x1b9);
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_MEMBERSHIP_LOCK, UI_MSG_PARTY_STARTED,
                                   UI_MSG_PARTY_WAITING, UI_MSG_PARTY_NOTICE, UI_MSG_PARTY_WAITING,
                                   UI_MSG_PARTY_MEMBERSHIP_LOCK, UI_MSG_PARTY_BATTLES_CHANGED,
                                   UI_MSG_PARTY_STARTED));
    EXPECT_THAT(R().broadcasts[0].words, ElementsAre(1u));
    EXPECT_THAT(R().broadcasts[3].words, ElementsAre(1u, 0u));
    EXPECT_EQ(R().broadcasts[3].text, u"Waiting");
    EXPECT_THAT(R().broadcasts[5].words, ElementsAre(0u));
    EXPECT_THAT(R().broadcasts[7].words, ElementsAre(0u));
    // Lowering at 0 is logged and leaves the count.
    Receive0(0x1b9);
    EXPECT_NE(m_log.Take().find("m_membershipLockRefCount > 0"), std::string::npos);
    EXPECT_EQ(Context()->m_membershipLockRefCount, 0u);
    // The wait option's bit 0 is busy too.
    Receive1(0x1bc, 1);
    EXPECT_TRUE(PartyCliIsBusy());
}

TEST_F(PyCliTest, ResultAndTextMessages) {
    // All request bits start out set, so the check at the end shows which ones these messages
    // clear and which they leave.
    Context()->partyFlags = PARTY_FLAGS_REQUEST;
    Receive1(0x1b7, 44);
    Receive1(0x1bb, 200); // past the table: text 2599
    EXPECT_TRUE(Receive(PyRecord(0x1ba).Word(6).Word(3).Text(u"Note", 122)));
    Receive1(0x1e1, 7);
    EXPECT_TRUE(Receive(PyRecord(0x1e2).Text(u"Server says", 122)));
    // Set again because the travel answers above have already cleared it; 0x1e3 must be seen to
    // clear it by itself.
    Context()->partyFlags |= PARTY_FLAG_TRAVEL_PENDING;
    Receive1(0x1e3, 1);
    Receive1(0x1e4, 9);
    EXPECT_TRUE(Receive(PyRecord(0x1d3).Text(u"Dialog", 122)));
    ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_START_RESULT, UI_MSG_PARTY_RESULT,
                                   UI_MSG_PARTY_NOTICE, UI_MSG_PARTY_TRAVEL_RESULT,
                                   UI_MSG_PARTY_TRAVEL_RESULT, UI_MSG_PARTY_TRAVEL_RESULT,
                                   UI_MSG_PARTY_SEARCH_RESULT, UI_MSG_SERVER_DIALOG));
    const auto& b = R().broadcasts;
    EXPECT_EQ(b[0].text, Coded(2600));
    EXPECT_THAT(b[1].words, ElementsAre(200u));
    EXPECT_EQ(b[1].text, Coded(2599));
    // The two words change places between the message and the broadcast: 6, 3 comes in and 3, 6
    // goes out.
    EXPECT_THAT(b[2].words, ElementsAre(3u, 6u));
    EXPECT_THAT(b[3].words, ElementsAre(7u, 8u));
    EXPECT_EQ(b[3].text, Coded(62668));
    // A text written by the server is broadcast with code 81, and so is the search text of 0x1e3;
    // just the second word differs.
    EXPECT_THAT(b[4].words, ElementsAre(81u, 8u));
    EXPECT_EQ(b[4].text, u"Server says");
    EXPECT_THAT(b[5].words, ElementsAre(81u, 1u));
    EXPECT_EQ(b[5].text, Coded(2620));
    EXPECT_EQ(b[6].text, Coded(2599));
    EXPECT_EQ(b[7].text, u"Dialog");
    EXPECT_EQ(Context()->partyFlags, uint32_t(PARTY_FLAG_WAIT_CANCEL_PENDING | PARTY_FLAG_NOTICE));
    // Start and plain results go to the chat's channel 10 too.
    ASSERT_EQ(CommCliTestShownCount(), 2u);
    EXPECT_EQ(std::u16string(CommCliTestShownText(0)), Coded(2600));
}

// The first request has to ask the server. Once a summary has been received, the same call answers
// from the stored lists and sends nothing.
TEST_F(PyCliTest, SummaryListsAnswerTheRequestOnceValid) {
    PartyCliRequestSummary();
    EXPECT_THAT(SentIds(), ElementsAre(0x99u));
    PyRecord summary(0x1d6);
    // An unpacked record always holds its arrays at full size: the count 2 is followed by 16 ids,
    // of which the first two are used.
    summary.Word(2);
    for (uint16_t i = 0; i < 16; ++i)
        summary.Half(i < 2 ? uint16_t(0xFFF0 + i) : 0);
    summary.Word(1).Word(7).Word(8).Word(9);
    // The group has room for 16 rows of three words. One row is filled, so 48 - 3 = 45 words of
    // padding remain.
    for (uint32_t i = 3; i < 3 * 16; ++i)
        summary.Word(0); // the group's unused items
    EXPECT_TRUE(Receive(summary));
    Clear();
    PartyCliRequestSummary();
    EXPECT_THAT(SentIds(), IsEmpty());
    ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_SUMMARY));
    // The broadcast carries the used items only, and the ids from 0xFFF0 up arrive without sign
    // extension.
    EXPECT_THAT(R().broadcasts[0].words, ElementsAre(0xFFF0u, 0xFFF1u, 7u, 8u, 9u));
}

TEST_F(PyCliTest, FlagsFromTheirMessages) {
    // The mode is kept as 0 or 1, so the 2 sent here reads back as 1.
    Receive1(0x1bd, 2);
    EXPECT_EQ(PartyCliGetMissionMode(), 1u);
    Receive1(0x1bd, 0);
    EXPECT_EQ(PartyCliGetMissionMode(), 0u);
    Receive0(0x1d4);
    EXPECT_TRUE(PartyCliIsFlag100());
    Receive1(0x1c9, 1);
    EXPECT_TRUE(PartyCliIsLeader());
    BuildParty(3, {30});
    Receive2(0x1d9, 3, 200);
    Receive2(0x1d9, 4, 1); // no party: nothing
    EXPECT_EQ(PartyCliGetPartyValue(3), 200u);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_MISSION_MODE, UI_MSG_PARTY_MISSION_MODE,
                                   UI_MSG_PARTY_FLAG100, UI_MSG_PARTY_LEADER, UI_MSG_PARTY_VALUE));
}

// Sets up nearly every kind of state, then resets. Parties, flags, lock and search entries must go
// without a broadcast; the wait option, the own search id and the note of requests already sent
// must stay.
TEST_F(PyCliTest, TheResetKeepsTheWaitOptionAndTheSearchIdentity) {
    OwnParty();
    Receive1(0x1bc, 6);
    Receive0(0x1d7);
    Receive0(0x1b8);
    Receive1(0x1dd, 3);
    EXPECT_TRUE(Receive(PyRecord(0x1dc).Word(3).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0)
                            .Text(u"", 32).Text(u"", 20).Word(0).Word(0).Word(0).Word(0)));
    EXPECT_TRUE(Receive(PyRecord(0x1dc).Word(4).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0)
                            .Text(u"", 32).Text(u"", 20).Word(0).Word(0).Word(0).Word(0)));
    Receive2(0x1da, 3, 4);
    // Leaves a build open on purpose. If the reset kept it, the 0x1d1 of the build further down
    // would be refused.
    Receive1(0x1d1, 9);
    Clear();
    PartyCliReset();
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_EQ(PartyCliGetOwnPartyId(), 0u);
    EXPECT_EQ(Context()->partyFlags, 0u);
    EXPECT_EQ(Context()->m_partyBuilding, nullptr);
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    EXPECT_EQ(Context()->parties.Count(), 0u);
    // The entry is gone although the own search id still reads 3, so code that uses the id must
    // allow for a missing entry.
    EXPECT_EQ(PartyCliSearchGetParty(3), nullptr);
    EXPECT_EQ(Context()->waitOption, 6u);
    EXPECT_EQ(PartyCliSearchGetOwnId(), 3u);
    EXPECT_TRUE(PartyCliSearchHasSent(4));
    // Building works again after the reset.
    BuildParty(9, {1});
    EXPECT_EQ(PartyCliGetPlayerCount(9), 1u);
}

// Server data that breaks the client's expectations is logged and dropped.
TEST_F(PyCliTest, ServerConsistencyFaultsAreLoggedAndDropped) {
    struct Case {
        std::vector<uint32_t> words;
        const char* log;
    };
    BuildParty(5, {10});
    // Party 6 stays open throughout the table, so that the begin and commit messages for party 7
    // collide with it.
    Receive1(0x1d1, 6); // building party 6
    const Case cases[] = {
        {{0x1b1, 9, 1}, "PartyCliOnOwnParty (party 9): party"},
        {{0x1c3, 9}, "PartyCliInviteLink (party 9): party"},
        {{0x1c4, 9}, "PartyCliInviteLink (party 9): party"},
        {{0x1c5, 9}, "PartyCliInviteUnlink (party 9): party"},
        {{0x1c6, 5}, "PartyCliInviteUnlink (party 5): party->link.IsLinked()"},
        {{0x1ca, 9, 1, 0}, "PartyCliOnPlayerAdd (party 9): party"},
        {{0x1cb, 5, 11}, "PartyCliPlayerState4Clear (party 5, player 11): player != term"},
        {{0x1cc, 9, 10}, "PartyCliPlayerState4Set (party 9): party"},
        {{0x1cd, 5, 11}, "player != term"},
        {{0x1ce, 5, 11}, "player != term"},
        {{0x1cf, 5, 11}, "PartyCliOnPlayerRemove (party 5, player 11): found"},
        {{0x1d0, 5, 11, 1}, "player != term"},
        {{0x1d1, 7}, "PartyCliBuildBegin (party 7): !m_partyBuilding"},
        {{0x1d2, 7}, "PartyCliBuildCommit (party 7): m_partyBuilding->partyId == partyId"},
        {{0x1de, 40}, "PartyCliSearchOnRemove (search id 40): index < m_count"},
        {{0x1df, 40, 1, 1}, "PartyCliSearchOnValues (search id 40): index < m_count"},
        {{0x1e0, 40, 1, 1}, "PartyCliSearchOnMode (search id 40): index < m_count"},
    };
    Clear();
    for (const Case& c : cases) {
        PyRecord record(c.words[0]);
        for (uint32_t i = 1; i < c.words.size(); ++i)
            record.Word(c.words[i]);
        // Receive must still return true: a message that fits badly is dropped, but it does not
        // count as a failure to handle it.
        EXPECT_TRUE(Receive(record));
        const std::string log = m_log.Take();
        EXPECT_NE(log.find(c.log), std::string::npos) << std::hex << c.words[0] << ": " << log;
        // The first line break has to be the last character, so a fault that is checked and logged
        // twice on its way out fails here.
        EXPECT_EQ(log.find("\n"), log.size() - 1) << log; // one line
    }
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_EQ(PartyCliGetOwnPartyId(), 0u);
    // The first commit succeeds and closes the build; the second finds none open, which is logged
    // in different words from a commit for the wrong party.
    Receive1(0x1d2, 6);
    Receive1(0x1d2, 6); // nothing being built
    EXPECT_NE(m_log.Take().find("PartyCliBuildCommit (party 6): m_partyBuilding"),
              std::string::npos);
    // 0 is no party id a build can be opened for.
    Receive1(0x1d1, 0);
    EXPECT_NE(m_log.Take().find("PartyCliBuildBegin (party 0)"), std::string::npos);
    EXPECT_EQ(Context()->m_partyBuilding, nullptr);
}

// Each command's record has its row's unpacked layout: the peer packs every one.
TEST_F(PyCliTest, EveryCommandsRecordFitsItsRow) {
    OwnParty();
    Receive1(0x1c4, 5);
    Receive1(0x1c3, 5);
    EXPECT_TRUE(Receive(PyRecord(0x1b2).Word(3).Word(1).Text(u"B", 32).Word(0).Word(0).Word(0)));
    EXPECT_TRUE(Receive(PyRecord(0x1dc).Word(3).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0)
                            .Text(u"", 32).Text(u"", 20).Word(0).Word(0).Word(0).Word(0)));
    Receive1(0x1dd, 3);
    Receive0(0x1d7);
    Clear();
    // The flags most commands need. The lambdas that need another set assign it themselves just
    // before the call.
    const uint32_t leader = PARTY_FLAG_LEADER | PARTY_FLAG_REDIRECT;
    const uint8_t key[16] = {1, 2, 3};
    const std::function<void()> commands[] = {
        [] { PartyCliStart(); },
        [&] { Context()->partyFlags = leader | PARTY_FLAG_STARTED; PartyCliStop(); },
        [] { PartyCliRequestSummary(); },
        [] { PartyCliSetMissionMode(1); },
        [] { PartyCliAcceptInvite(5); },
        [] { PartyCliCancelInvite(5); },
        [] { PartyCliDeclineInvite(5); },
        [] { PartyCliInviteAgent(0xFFFF); },
        [] { PartyCliInvitePlayer(0xFFFF); },
        [] { PartyCliInviteByName(std::u16string(30, u'n').c_str()); },
        [] { PartyCliLeave(); },
        [&] { Context()->partyFlags = leader; PartyCliCancelWait(); },
        [&] { Context()->partyFlags = leader | PARTY_FLAG_STARTED; PartyCliEnterBattle(3, u"t"); },
        [&] { Context()->partyFlags = leader; PartyCliTravelDefault(0xFF); },
        [&] { Context()->partyFlags = leader; PartyCliTravel(12, 0xFFFFFFFF, 0xFF); },
        [&] { Context()->partyFlags = leader; PartyCliRedirect(); },
        [] { PartyCliRemoveHenchman(0xFFFF); },
        [] { PartyCliKickPlayer(0xFFFF); },
        [] { PartyCliSearchSet(0xFF, std::u16string(40, u'd').c_str(), 3); },
        [] { PartyCliSearchWithdraw(); },
        [] { PartyCliSearchSendRequest(3); },
        [] { PartyCliSearchDropRequest(3); },
        [] { PartyCliSearchSetMode(0xFF); },
        [] { PartyCliSetPlayerStateBit2(1); },
        [&] { PartyCliTravelToKey(key, 0xFF); },
        [] { PartyCliTravelToMap(0xFFFF, 0xFF, 0xFFFF, 0xFF, 0xFF); },
        [] { PartyCliTravelKind2(0xFF); },
    };
    for (const auto& command : commands) {
        // Clears the pending bits set by the command before; otherwise a single start would make
        // the later ones refuse.
        Context()->partyFlags = leader;
        command();
    }
    uint8_t codecKey[20] = {};
    // The peer's codec is filled with the module's own send rows, so each record is packed by the
    // same description the real connection is given.
    CMsgPeerCodec client{codecKey};
    uint32_t count = 0;
    const MsgSendDef* rows = PartyMsgGetSendDefs(&count);
    ASSERT_EQ(count, 27u);
    for (uint32_t i = 0; i < count; ++i)
        client.AddSendDef(rows[i].cmds, rows[i].count);
    ASSERT_EQ(R().sent.size(), 27u);
    for (uint32_t i = 0; i < 27; ++i) {
        // Checked before packing, so that a command missing from the middle shows as a wrong id
        // and not merely as a packing error.
        EXPECT_EQ(SentWords(i)[0], 0x97u + i);
        std::vector<uint8_t> wire;
        EXPECT_NO_THROW(client.Pack(R().sent[i].data(), uint32_t(R().sent[i].size()), &wire))
            << std::hex << 0x97 + i;
    }
    // Proves that no command got its record out while complaining about a missing own party.
    EXPECT_EQ(m_log.Take().find("m_partyClient"), std::string::npos);
}

// 52 ids from 0x1b1 without a gap or a repeat end at 0x1e4. The ids are sorted for that check, so
// it allows any order, but the lookup of 0x1d6 by its distance from 0x1b1 expects row 37 to hold
// it.
TEST_F(PyCliTest, TheTablesHoldTheModulesIdSpaces) {
    uint32_t count = 0;
    const MsgRecvDef* recv = PartyMsgGetRecvDefs(&count);
    ASSERT_EQ(count, 52u);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(recv[i].cmds[0]);
    std::sort(ids.begin(), ids.end());
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(ids[i], 0x1b1 + i);
    // 0x1d6: a list of at most 16 16-bit ids, then a group of at most 16 rows of three words.
    const MsgRecvDef& summary = recv[0x1d6 - 0x1b1];
    EXPECT_THAT(std::vector<uint32_t>(summary.cmds, summary.cmds + summary.count),
                ElementsAre(0x1d6u, 0x101bu, 0x6u, 0x100cu, 0x404u, 0x404u, 0x404u));
}
