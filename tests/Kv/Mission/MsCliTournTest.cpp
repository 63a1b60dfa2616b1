/*
 * Plays the server's tournament messages into the mission client and checks its getters, the
 * requests it sends and the UI messages it raises. A frame subscribed in SetUp writes the UI
 * messages to s_tournSeen, and the tests compare that log, clearing it midway where only later
 * messages matter. Small helpers build one record each and pass it to Receive. Time comes from the
 * context clock and is moved by hand with TimeAdvance, so elapsed and remaining times can be
 * compared exactly.
 */
#include "MsCliMsgFixture.h"

#include "Kv/Mission/Cli/MsCliTourn.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Party/Cli/PyCliParty.h"

#include <gmock/gmock.h>

using ms_test::N;
using ::testing::ElementsAre;

namespace {

// The meaning of words depends on id: kind, tournament and seconds left for a banner, tournament
// and round for matches, and nothing for the other two messages.
struct MsTournSeen {
    uint32_t id;
    std::vector<uint32_t> words;
    std::u16string text;
};
// Global because the frame procedure is a plain function without access to the fixture. It
// outlives a test, so SetUp has to empty it.
std::vector<MsTournSeen> s_tournSeen;

int MsTournProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_TOURN_BANNER: {
        const auto* m = static_cast<const MissionCliTournBannerMsg*>(param);
        // A null text becomes "(none)", because a string can't be built from null and a cleared
        // banner must stay distinct from one with an empty text.
        s_tournSeen.push_back(
            {hdr->msgId, {m->kind, m->id, m->remaining}, m->text ? m->text : u"(none)"});
        break;
    }
    case UI_MSG_TOURN_MATCHES: {
        const auto* m = static_cast<const MissionCliTournMatchesMsg*>(param);
        s_tournSeen.push_back({hdr->msgId, {m->id, m->round}, {}});
        break;
    }
    case UI_MSG_TOURN_LIST:
    case UI_MSG_PARTY_BATTLES_CHANGED:
        s_tournSeen.push_back({hdr->msgId, {}, {}});
        break;
    default:
        break;
    }
    // Recorded messages go on to the default procedure too, as the log only listens.
    return FrameDefProc(hdr, param, result);
}

} // namespace

class MsCliTournTest : public MsCliMsgTest {
protected:
    void SetUp() override {
        MsCliMsgTest::SetUp();
        TimeUseContextClock();
        s_tournSeen.clear();
        const FrameId frame = FrameCreate(0, 0, 0, MsTournProc, nullptr, nullptr);
        const uint32_t ids[] = {UI_MSG_TOURN_BANNER, UI_MSG_TOURN_MATCHES, UI_MSG_TOURN_LIST,
                                UI_MSG_PARTY_BATTLES_CHANGED};
        for (uint32_t id : ids)
            FrameSubscribe(frame, id);
    }
    void TearDown() override {
        TimeUseSystemClock();
        MsCliMsgTest::TearDown();
    }

    // 0x170 (or 0x173): field n is `fields[n]` when given, else 100 + n.
    void Tourn(uint32_t msgId, std::vector<std::pair<uint32_t, uint32_t>> fields) {
        // Slot 0 is unused so that the index equals the field number. A caller may override fields
        // 1 to 23; a higher number would write past the array.
        uint32_t value[24];
        for (uint32_t n = 1; n <= 23; ++n)
            value[n] = 100 + n;
        for (auto [n, v] : fields)
            value[n] = v;
        MsRecord record(msgId);
        for (uint32_t n = 1; n <= 23; ++n)
            record.Word(value[n]);
        // True means the message was handled, not that its content was accepted: a 0x173 for an
        // absent tournament also passes here and shows up only in the log.
        EXPECT_TRUE(Receive(record));
    }
    // A tournament that starts `inSeconds` from now.
    void TournAt(uint32_t id, uint32_t kind, uint32_t state, uint32_t inSeconds) {
        // Field 5 is the sender's clock and field 8 the start on that clock, so only their
        // difference counts. With inSeconds 300 they are 1000 and 1300, which leaves 300 seconds
        // on the local clock whatever its value.
        Tourn(0x170, {{1, id}, {2, kind}, {3, 500 + id}, {5, 1000}, {8, 1000 + inSeconds},
                      {12, 1}, {23, state}});
    }
    // 0x174 adds a registration and 0x176 replaces the one with the same key. The third word is a
    // fixed 9 that no test looks at.
    void Reg(uint32_t msgId, uint32_t key, uint32_t type, const std::u16string& name = u"") {
        EXPECT_TRUE(Receive(MsRecord(msgId).Word(key).Word(type).Word(9).Text(name, 64)));
    }
    void Match(uint32_t first, const std::u16string& name, const std::u16string& tag,
               uint32_t opponent) {
        MsRecord record(0x177);
        record.Word(first).Text(name, 64).Text(tag, 6).Word(opponent);
        // Each remaining word carries its own field number, so a test can tell from a stored value
        // which field it came from.
        for (uint32_t n = 5; n <= 20; ++n)
            record.Word(n);
        EXPECT_TRUE(Receive(record));
    }
    // Hands the matches received so far to the given round. The value is kept with the round and
    // comes back in later requests for it.
    void Attach(uint32_t id, uint32_t round, uint32_t value) {
        EXPECT_TRUE(Receive(MsRecord(0x178).Word(id).Word(round).Word(value)));
    }
    static std::vector<uint32_t> SeenIds() {
        std::vector<uint32_t> ids;
        for (const MsTournSeen& seen : s_tournSeen)
            ids.push_back(seen.id);
        return ids;
    }
    // Passing an earlier log size as from counts only the banners raised since then.
    static size_t Banners(size_t from = 0) {
        size_t count = 0;
        for (size_t at = from; at < s_tournSeen.size(); ++at)
            count += s_tournSeen[at].id == UI_MSG_TOURN_BANNER;
        return count;
    }
    // Whether the coded text is the text id's, with or without parameters.
    static bool IsText(const std::u16string& coded, uint32_t textId) {
        const std::u16string id = TextEncodeId(textId);
        // Only the front is compared, since parameters follow the encoded id. A coded text shorter
        // than the id simply compares unequal.
        return coded.compare(0, id.size(), id) == 0;
    }
};

TEST_F(MsCliTournTest, ABatchReplacesTheTableWhileTheUiKeepsReadingTheOldOne) {
    Tourn(0x170, {{1, 5}});
    Reg(0x174, 5, 1);
    // Outside a batch each message is announced by itself, so the order here is that of the two
    // records.
    EXPECT_THAT(SeenIds(), ElementsAre(UI_MSG_TOURN_LIST, UI_MSG_PARTY_BATTLES_CHANGED));
    s_tournSeen.clear();

    EXPECT_TRUE(Receive(MsRecord(0x16e)));
    EXPECT_EQ(MissionCliTournGetRegistrationType(5), 0u); // registrations start afresh
    Tourn(0x170, {{1, 7}});
    Tourn(0x170, {{1, 9}});
    // Tournaments 7 and 9 are in the table being filled, while the getters still answer from the
    // old one, which holds only 5.
    ASSERT_TRUE(MissionCliTournGet(5));
    EXPECT_EQ(MissionCliTournGet(7), nullptr);
    EXPECT_EQ(MissionCliTournGetCount(), 1u);
    EXPECT_TRUE(s_tournSeen.empty());
    // A begin inside a batch is logged and otherwise ignored: 7 and 9, added before it, are both
    // there after the end.
    EXPECT_TRUE(Receive(MsRecord(0x16e)));
    EXPECT_NE(m_log.Take().find("IMsCliOnTournBegin: !IsBatching()"), std::string::npos);

    EXPECT_TRUE(Receive(MsRecord(0x16f)));
    // The end of the batch raises one message of each sort for the whole batch, registrations
    // first.
    EXPECT_THAT(SeenIds(), ElementsAre(UI_MSG_PARTY_BATTLES_CHANGED, UI_MSG_TOURN_LIST));
    EXPECT_EQ(MissionCliTournGet(5), nullptr);
    EXPECT_EQ(MissionCliTournGetCount(), 2u);
    // The index is both the id to start from and the place to resume. From 0 the search stops at 7
    // and leaves 8, then finds 9 and leaves 10; at the end it returns null and the index stays at
    // 10.
    uint32_t index = 0;
    EXPECT_EQ(MissionCliTournEnum(&index)->id, 7u);
    EXPECT_EQ(index, 8u);
    EXPECT_EQ(MissionCliTournEnum(&index)->id, 9u);
    EXPECT_EQ(MissionCliTournEnum(&index), nullptr);
    EXPECT_EQ(index, 10u);
    EXPECT_TRUE(Receive(MsRecord(0x16f)));
    EXPECT_NE(m_log.Take().find("IMsCliOnTournEnd: IsBatching()"), std::string::npos);

    // A second batch writes into the table freed by the first.
    EXPECT_TRUE(Receive(MsRecord(0x16e)));
    Tourn(0x170, {{1, 5}});
    EXPECT_TRUE(Receive(MsRecord(0x16f)));
    EXPECT_TRUE(MissionCliTournGet(5));
    // Tournament 7 was in the first batch's table, so its absence shows that nothing of an older
    // batch shines through.
    EXPECT_EQ(MissionCliTournGet(7), nullptr);
    EXPECT_EQ(MissionCliTournGetCount(), 1u);
}

TEST_F(MsCliTournTest, TheRecordKeepsTheFieldsInTheTablesOrder) {
    Tourn(0x170, {{1, 3}});
    const MissionCliTourn* t = MissionCliTournGet(3);
    ASSERT_TRUE(t);
    // With the default of 100 + n, each expected number names its source field: 102 is field 2,
    // 110 is field 10.
    EXPECT_EQ(t->kind, 102u);
    EXPECT_EQ(t->nameId, 103u);
    EXPECT_EQ(t->value3, 104u);
    EXPECT_EQ(t->value4, 106u);
    EXPECT_EQ(t->value5, 107u);
    EXPECT_EQ(t->start, 108u);
    EXPECT_EQ(t->value8, 110u);
    EXPECT_EQ(t->scheduleA, 111u);
    EXPECT_EQ(t->scheduleKind, 112u);
    EXPECT_EQ(t->scheduleB, 113u);
    EXPECT_EQ(t->values12[0], 114u);
    EXPECT_EQ(t->values12[4], 118u);
    EXPECT_EQ(t->challengeCode, 119u);
    // These two are crossed: field 21 goes to value18 and field 20 to value19.
    EXPECT_EQ(t->value18, 121u);
    EXPECT_EQ(t->value19, 120u);
    EXPECT_EQ(t->value20, 122u);
    EXPECT_EQ(t->state, 123u);
    // Field 5 is not stored as sent but turned into the offset between the local clock and the
    // sender's. The equality holds because the context clock stands still between the receipt and
    // this line.
    EXPECT_EQ(t->clockBase, TimeGetSeconds() - 105u);

    // 0x173 replaces; an absent tournament is logged and nothing changes.
    Tourn(0x173, {{1, 3}, {3, 77}});
    EXPECT_EQ(MissionCliTournGet(3)->nameId, 77u);
    EXPECT_EQ(MissionCliTournGetCount(), 1u);
    Tourn(0x173, {{1, 4}});
    EXPECT_TRUE(Receive(MsRecord(0x171).Word(4)));
    EXPECT_TRUE(Receive(MsRecord(0x172).Word(4)));
    // The whole log is compared, so an additional line or another order would fail as well.
    EXPECT_EQ(m_log.Take(), "Error: IMsCliOnTournReplace (tournament 4): tourn\n"
                            "Error: IMsCliOnTournRemove (tournament 4): tourn\n"
                            "Error: IMsCliOnTournDropRounds (tournament 4): tourn\n");
    EXPECT_EQ(MissionCliTournGet(4), nullptr);

    // Ids size the table: the last below the limit is taken, the limit is refused.
    Tourn(0x170, {{1, MS_TOURN_ID_LIMIT - 1}});
    EXPECT_TRUE(MissionCliTournGet(MS_TOURN_ID_LIMIT - 1));
    Tourn(0x170, {{1, MS_TOURN_ID_LIMIT}});
    // The largest id would wrap to 0 if one were added to it for a table size, so the limit has to
    // be tested on the id itself. The two entries counted below are 3 and 65535.
    Tourn(0x170, {{1, 0xFFFFFFFF}});
    EXPECT_EQ(MissionCliTournGetCount(), 2u);
    EXPECT_NE(m_log.Take().find("IMsCliOnTournAdd (tournament 65536): id < 65536"),
              std::string::npos);

    EXPECT_TRUE(Receive(MsRecord(0x171).Word(3)));
    EXPECT_EQ(MissionCliTournGet(3), nullptr);
    EXPECT_EQ(MissionCliTournGetCount(), 1u);
}

TEST_F(MsCliTournTest, RegistrationsAreFoundByKeyAndTheLastTakesARemovedOnesPlace) {
    // The list is now (8, 4), (8, 6), (5, 1), (5, 2). A lookup by key returns the first hit, hence
    // 4 for key 8 below.
    Reg(0x174, 8, 4, u"First");
    Reg(0x174, 8, 6);
    Reg(0x174, 5, 1);
    Reg(0x174, 5, 2);
    EXPECT_EQ(MissionCliTournGetRegistrationType(8), 4u);
    // The type must match when given; the last registration, (5, 2), takes the place.
    EXPECT_TRUE(Receive(MsRecord(0x175).Word(8).Word(6)));
    EXPECT_EQ(MissionCliTournGetRegistrationType(8), 4u);
    EXPECT_EQ(MissionCliTournGetRegistrationType(5), 2u);
    // Type 0 matches whatever type the registration has.
    EXPECT_TRUE(Receive(MsRecord(0x175).Word(8).Word(0))); // now (5, 1) moves to the front
    EXPECT_EQ(MissionCliTournGetRegistrationType(8), 0u);
    EXPECT_EQ(MissionCliTournGetRegistrationType(5), 1u);
    EXPECT_TRUE(Receive(MsRecord(0x175).Word(5).Word(0)));
    Reg(0x174, 9, 7);
    s_tournSeen.clear();
    // Neither key is registered any more, and a removal that finds nothing must not raise a UI
    // message.
    EXPECT_TRUE(Receive(MsRecord(0x175).Word(8).Word(0)));
    EXPECT_TRUE(Receive(MsRecord(0x175).Word(1).Word(0)));
    EXPECT_TRUE(s_tournSeen.empty());
    Reg(0x176, 9, 10, std::u16string(63, u'n'));
    EXPECT_EQ(MissionCliTournGetRegistrationType(9), 10u);
    Reg(0x176, 2, 1); // no registration with the key: nothing
    EXPECT_THAT(SeenIds(), ElementsAre(UI_MSG_PARTY_BATTLES_CHANGED));
}

TEST_F(MsCliTournTest, MatchesWaitForTheirRoundAndAreNumberedInArrivalOrder) {
    Tourn(0x170, {{1, 6}});
    // Both texts are longer than their stored fields: the name is cut from 40 to 31 characters and
    // the tag from 5 to 4. The opponent 0xFFFF is read as a signed 16-bit number, giving -1.
    Match(1, std::u16string(40, u'a'), u"TAGXY", 0xFFFF);
    Match(2, u"Two", u"T", 3);
    Attach(6, 2, 44);
    EXPECT_EQ(s_tournSeen.back().id, UI_MSG_TOURN_MATCHES);
    EXPECT_THAT(s_tournSeen.back().words, ElementsAre(6u, 2u));
    ASSERT_EQ(MissionCliTournGetMatchCount(6, 2), 2u);
    EXPECT_EQ(MissionCliTournGetMatchCount(6, 1), 0u);
    EXPECT_EQ(MissionCliTournGetMatchCount(7, 2), 0u);
    const MissionCliTournMatch* a = MissionCliTournGetMatch(6, 2, 0);
    EXPECT_EQ(a->value1, 1u);
    EXPECT_EQ(std::u16string(a->name), std::u16string(31, u'a'));
    EXPECT_EQ(std::u16string(a->tag), u"TAGX");
    EXPECT_EQ(a->opponent, -1);
    // The last two words of each group are crossed, so field 10 comes before field 9 and field 16
    // before field 15.
    EXPECT_THAT(a->statsA, ElementsAre(5u, 6u, 7u, 8u, 10u, 9u));
    EXPECT_THAT(a->statsB, ElementsAre(11u, 12u, 13u, 14u, 16u, 15u));
    EXPECT_EQ(a->value17, 17u);
    EXPECT_EQ(a->value19, 19u);
    // The position isn't sent. It counts from 1 in arrival order, while the index passed to the
    // getter counts from 0.
    EXPECT_EQ(a->position, 1u);
    EXPECT_EQ(a->value20, 20u);
    EXPECT_EQ(MissionCliTournGetMatch(6, 2, 1)->opponent, 3);
    EXPECT_EQ(MissionCliTournGetMatch(6, 2, 1)->position, 2u);
    EXPECT_EQ(MissionCliTournGetMatch(6, 2, 2), nullptr);

    // Matches for an unknown tournament are discarded, not kept for the next round.
    Match(3, u"x", u"x", 0);
    Attach(99, 1, 0);
    // Nothing is pending by now, so round 2 is replaced by an empty one and its two earlier
    // matches go. The UI is still told.
    Attach(6, 2, 45);
    EXPECT_EQ(MissionCliTournGetMatchCount(6, 2), 0u);
    EXPECT_EQ(SeenIds().back(), UI_MSG_TOURN_MATCHES);

    // Dropping the rounds frees them.
    EXPECT_TRUE(Receive(MsRecord(0x172).Word(6)));
    EXPECT_EQ(MissionCliTournGetMatchCount(6, 2), 0u);
    // The tournament itself stays; only its rounds are gone.
    EXPECT_EQ(MissionCliTournGet(6)->rounds.Count(), 0u);
}

TEST_F(MsCliTournTest, RoundRequestsAreThrottledAndGoStale) {
    Tourn(0x170, {{1, 6}});
    // The result is the number of milliseconds since the last request for the round, or 0 when one
    // is sent now or the tournament is unknown. Without a round there is no time to throttle by,
    // so both calls send.
    EXPECT_EQ(MissionCliTournRequestMatches(6, 1), 0u); // no round yet: value 0, every time
    EXPECT_EQ(MissionCliTournRequestMatches(6, 1), 0u);
    EXPECT_EQ(MissionCliTournRequestMatches(5, 1), 0u); // unknown: nothing sent
    ASSERT_EQ(gm_test::R().values.size(), 2u);
    EXPECT_THAT(gm_test::R().values[1], ElementsAre(0x95u, 6u, 1u, 0u));

    Attach(6, 1, 33); // the attach counts as a request
    TimeAdvance(1999);
    // One millisecond short of the 2000 limit nothing is sent, and the caller gets the elapsed
    // time.
    EXPECT_EQ(MissionCliTournRequestMatches(6, 1), 1999u);
    TimeAdvance(1);
    EXPECT_EQ(MissionCliTournRequestMatches(6, 1), 0u);
    ASSERT_EQ(gm_test::R().values.size(), 3u);
    EXPECT_THAT(gm_test::R().values[2], ElementsAre(0x95u, 6u, 1u, 33u));
    // A result of 0 doesn't prove that a request went out; here it is just the time elapsed, and
    // the count of sent records stays at 3.
    EXPECT_EQ(MissionCliTournRequestMatches(6, 1), 0u); // within 2 s again: the same time
    EXPECT_EQ(gm_test::R().values.size(), 3u);
    // Staleness runs from the last request, not from the attach: 62000 ms after the attach the
    // value 33 is still sent. One millisecond beyond 60000 since the last request it falls back to
    // 0.
    TimeAdvance(60000);
    MissionCliTournRequestMatches(6, 1);
    EXPECT_THAT(gm_test::R().values.back(), ElementsAre(0x95u, 6u, 1u, 33u));
    TimeAdvance(60001);
    MissionCliTournRequestMatches(6, 1);
    EXPECT_THAT(gm_test::R().values.back(), ElementsAre(0x95u, 6u, 1u, 0u));
}

TEST_F(MsCliTournTest, TheBannerNamesTheNextRegisteredTournament) {
    const uint32_t outpost4 = MissionOfType(4);
    // MISSIONS stands for no such mission, and is used at the end of the test as a mission of
    // neither type.
    ASSERT_NE(outpost4, MISSIONS);
    MissionCliTestSetMission(outpost4);
    TournAt(1, 1, 1, 300);
    TournAt(2, 1, 2, 200);
    TournAt(3, 0, 1, 100); // shown in missions of type 15 only
    TournAt(4, 1, 3, 50);
    EXPECT_EQ(Banners(), 0u);
    Reg(0x174, 3, 1);
    Reg(0x174, 4, 2); // types 2 and 3 never give a banner
    // The type 2 registration must go first, since a lookup by key would stop at it and never
    // reach the type 3 one.
    EXPECT_TRUE(Receive(MsRecord(0x175).Word(4).Word(0)));
    Reg(0x174, 4, 3);
    EXPECT_EQ(Banners(), 0u);
    Reg(0x174, 1, 12);
    ASSERT_EQ(s_tournSeen.back().id, UI_MSG_TOURN_BANNER);
    // Tournament 4 starts sooner and is registered, but with type 3, so tournament 1 is named with
    // its 300 seconds.
    EXPECT_THAT(s_tournSeen.back().words, ElementsAre(4u, 1u, 300u));
    EXPECT_TRUE(IsText(s_tournSeen.back().text, 59884));

    // The earlier one wins; state 2 with type 1, then with another type and no party.
    Reg(0x174, 2, 1);
    EXPECT_THAT(s_tournSeen.back().words, ElementsAre(4u, 2u, 200u));
    EXPECT_TRUE(IsText(s_tournSeen.back().text, 63053));
    Reg(0x176, 2, 8, u"Mine");
    ASSERT_FALSE(PartyCliIsBusy());
    EXPECT_THAT(s_tournSeen.back().words, ElementsAre(5u, 2u, 200u));
    EXPECT_TRUE(IsText(s_tournSeen.back().text, 61782));
    EXPECT_NE(s_tournSeen.back().text.find(u"Mine"), std::u16string::npos);
    // A busy party: kind 6 only when waiting and led by the player.
    struct {
        // The first case leads but has wait state 0, the second waits but doesn't lead, and the
        // third does both. Its wait option is 0, so kind 6 doesn't depend on that option.
        uint32_t waitOption, waitState, flags, kind;
    } const busy[] = {{1, 0, PARTY_FLAG_LEADER, 4}, {1, 2, 0, 4}, {0, 3, PARTY_FLAG_LEADER, 6}};
    PartyCliContext* party = IPyCliGet();
    for (const auto& c : busy) {
        party->waitOption = c.waitOption;
        party->waitState = c.waitState;
        party->partyFlags = c.flags;
        // The fields are written straight into the party context, which tells nobody, so the
        // banner has to be updated by hand.
        MissionCliTournUpdateBanner();
        EXPECT_THAT(s_tournSeen.back().words, ElementsAre(c.kind, 2u, 200u));
        EXPECT_TRUE(IsText(s_tournSeen.back().text, 59885));
    }
    // The party must be idle again, because tournament 2 is expected with kind 5 further down.
    party->waitOption = party->waitState = party->partyFlags = 0;

    // State 3 with its schedule text; the time left runs down to 0.
    Reg(0x176, 4, 4);
    EXPECT_THAT(s_tournSeen.back().words, ElementsAre(4u, 4u, 50u));
    EXPECT_TRUE(IsText(s_tournSeen.back().text, 59901));
    TimeAdvance(30 * 1000);
    MissionCliTournUpdateBanner();
    EXPECT_THAT(s_tournSeen.back().words, ElementsAre(4u, 4u, 20u));
    // 130 seconds have passed and tournament 4 began 80 seconds ago. The time left stops at 0
    // instead of wrapping, and the started tournament still comes before tournament 2 with its 70
    // seconds.
    TimeAdvance(100 * 1000);
    MissionCliTournUpdateBanner();
    EXPECT_THAT(s_tournSeen.back().words, ElementsAre(4u, 4u, 0u));
    // After 230 seconds tournaments 4 and 2 both have 0 left, while tournament 1 still has 70.
    TimeAdvance(100 * 1000); // both started: the lower id wins the tie
    MissionCliTournUpdateBanner();
    EXPECT_THAT(s_tournSeen.back().words, ElementsAre(5u, 2u, 0u));

    // With no registration left the banner is cleared once.
    for (uint32_t key : {1u, 2u, 4u})
        EXPECT_TRUE(Receive(MsRecord(0x175).Word(key).Word(0)));
    EXPECT_EQ(s_tournSeen.back().text, u"(none)");
    EXPECT_THAT(s_tournSeen.back().words, ElementsAre(0u, 0u, 0u));
    const size_t seen = s_tournSeen.size();
    MissionCliTournUpdateBanner();
    Reg(0x174, 3, 1); // a type-15 tournament in a type-4 mission
    EXPECT_EQ(Banners(seen), 0u);

    // Outside missions of type 4 and 15 nothing changes.
    MissionCliTestSetMission(MISSIONS);
    // In a type 4 mission this registration would raise a banner. Here not even a clearing one is
    // sent.
    Reg(0x174, 1, 1);
    EXPECT_EQ(Banners(seen), 0u);
}

TEST_F(MsCliTournTest, TheMissionResetFreesEverything) {
    // Fills every store before the reset: a tournament with an attached round, a registration, a
    // match still pending and a batch left open with a tournament in its hidden table.
    Tourn(0x170, {{1, 6}});
    Reg(0x174, 6, 1);
    Match(1, u"a", u"b", 0);
    Attach(6, 3, 0);
    Match(2, u"pending", u"b", 0);
    EXPECT_TRUE(Receive(MsRecord(0x16e)));
    Tourn(0x170, {{1, 7}});
    MissionCliReset();
    EXPECT_EQ(MissionCliTournGet(6), nullptr);
    EXPECT_EQ(MissionCliTournGetCount(), 0u);
    EXPECT_EQ(MissionCliTournGetRegistrationType(6), 0u);
    // Not batching any more: an add is announced at once.
    s_tournSeen.clear();
    Tourn(0x170, {{1, 7}});
    EXPECT_THAT(SeenIds(), ElementsAre(UI_MSG_TOURN_LIST));
    // What the context still holds at its end is freed with it (the sanitizer's leak check).
    Match(2, u"pending", u"b", 0);
    Attach(7, 1, 0);
    Match(3, u"pending", u"b", 0);
}
