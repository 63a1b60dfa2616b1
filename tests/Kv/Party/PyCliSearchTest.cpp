/*
 * Feeds packed server messages to the party client and checks what its search part stores,
 * broadcasts and sends. A test first fills the store through Advertise, then receives further
 * messages or calls the PartyCliSearch functions, and reads the outcome from Ids(),
 * R().broadcasts, SentIds() and SentWords(). Clear() between steps drops the broadcasts of the
 * preparation, so the expected lists hold only the step under test.
 */
#include "PyCliTestFixture.h"

#include <gmock/gmock.h>

using py_test::PyRecord;
using py_test::R;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PyCliSearchTest : public PyCliTest {
protected:
    // Packs message 0x1dc word by word in the order the client unpacks it. The fixed numbers all
    // differ, so two swapped fields would show up in the checks on the stored record.
    void Advertise(uint32_t searchId, uint32_t mode = 1, uint32_t e = 2,
                   const std::u16string& description = u"Farm") {
        EXPECT_TRUE(Receive(PyRecord(0x1dc)
                                .Word(searchId)
                                .Word(0x1234)
                                .Word(3)
                                .Word(4)
                                .Word(5)
                                .Word(mode)
                                .Word(e)
                                .Text(description, 32)
                                .Text(u"Leader", 20)
                                .Word(6)
                                .Word(7)
                                .Word(8)
                                .Word(0x89abcdef)));
    }
};

TEST_F(PyCliSearchTest, AdvertisementsAreStoredAndChangedByTheirBits) {
    Advertise(70);
    Advertise(3);
    // A second advertisement for a known id updates the record and is announced as a change, not
    // as another addition.
    Advertise(70, 9, 2, u"Again");
    ASSERT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_SEARCH_PARTY_ADDED, UI_MSG_PARTY_SEARCH_PARTY_ADDED,
                                   UI_MSG_PARTY_SEARCH_PARTY_CHANGED));
    // The bits are 0 although mode went from 1 to 9 and the description changed: only 0x1df and
    // 0x1e0 below report bits.
    EXPECT_THAT(R().broadcasts[2].words, ElementsAre(70u, 0u));
    const PartyClient::SearchParty* party = PartyCliSearchGetParty(70);
    ASSERT_NE(party, nullptr);
    EXPECT_EQ(R().broadcasts[0].entry, party);
    EXPECT_EQ(party->district, 0x1234u);
    EXPECT_EQ(party->districtLanguage, 3u);
    EXPECT_EQ(party->c, 4u);
    EXPECT_EQ(party->d, 5u);
    EXPECT_EQ(party->mode, 9u);
    EXPECT_EQ(std::u16string(party->description), u"Again");
    EXPECT_EQ(std::u16string(party->name), u"Leader");
    EXPECT_EQ(party->h, 8u);
    EXPECT_EQ(party->i, 0x89abcdefu);
    EXPECT_EQ(PartyCliSearchGetParty(71), nullptr);
    // Id 4 lies between the stored ids 3 and 70, so this is the gap case, while 71 is past the
    // highest one.
    EXPECT_EQ(PartyCliSearchGetParty(4), nullptr);
    std::vector<uint32_t> listed;
    uint32_t position = 0;
    // The position starts at 0 and is moved on by each call. The walk goes by ascending id, not by
    // arrival, and ends one past the last id found: 70 + 1 = 71.
    while (const PartyClient::SearchParty* p = PartyCliSearchEnum(&position))
        listed.push_back(p->searchId);
    EXPECT_THAT(listed, ElementsAre(3u, 70u));
    EXPECT_EQ(position, 71u);

    Clear();
    Receive3(0x1df, 70, 11, 12);
    Receive3(0x1e0, 70, 9, 2); // the stored values: nothing
    // Only e differs from the stored 9 and 2, which gives bit 0x2. The next message changes only
    // mode, 9 to 1, for 0x4, and the one after it changes both, for 0x6.
    Receive3(0x1e0, 70, 9, 5);
    Receive3(0x1e0, 70, 1, 5);
    Receive3(0x1e0, 70, 2, 6);
    Receive3(0x1e0, 50, 2, 6); // an empty slot
    Receive3(0x1df, 50, 1, 1);
    std::vector<uint32_t> bits;
    for (const py_test::Broadcast& b : R().broadcasts)
        bits.push_back(b.words[1]);
    EXPECT_THAT(bits, ElementsAre(0x1u, 0x2u, 0x4u, 0x6u));
    EXPECT_EQ(party->c, 11u);
    EXPECT_EQ(party->e, 6u);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(PyCliSearchTest, RequestsSetTheBitsOfTheOwnAdvertisementOnly) {
    Advertise(3);
    Advertise(40);
    Advertise(41);
    // 0x1dd names party 3 as the own advertisement. The request messages below are judged against
    // this id, so it has to arrive first.
    Receive1(0x1dd, 3);
    Clear();
    Receive2(0x1da, 3, 40); // sent
    Receive2(0x1da, 41, 3); // received
    Receive2(0x1da, 40, 41); // neither is the own: nothing
    Receive2(0x1da, 3, 42);  // no such party: nothing
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_SEARCH_REQUEST_SENT,
                                   UI_MSG_PARTY_SEARCH_REQUEST_RECEIVED));
    // The broadcast carries the other party's id, whichever side of the pair it stood on.
    EXPECT_THAT(R().broadcasts[0].words, ElementsAre(40u));
    EXPECT_THAT(R().broadcasts[1].words, ElementsAre(41u));
    EXPECT_TRUE(PartyCliSearchHasSent(40));
    EXPECT_FALSE(PartyCliSearchHasSent(41));
    EXPECT_TRUE(PartyCliSearchHasReceived(41));
    EXPECT_FALSE(PartyCliSearchHasReceived(40));
    EXPECT_FALSE(PartyCliSearchHasSent(100000)); // past the words: clear
    Clear();
    Receive2(0x1db, 3, 40);
    Receive2(0x1db, 40, 41);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_SEARCH_REQUEST_ENDED));
    EXPECT_FALSE(PartyCliSearchHasSent(40));
    // A new own id empties both arrays, also for parties still listed.
    Receive1(0x1dd, 40);
    EXPECT_FALSE(PartyCliSearchHasReceived(41));
    EXPECT_EQ(PartyCliSearchGetOwnId(), 40u);
}

TEST_F(PyCliSearchTest, RemovalEndsAPendingRequestFirst) {
    Advertise(3);
    Advertise(33);
    Advertise(34);
    Receive1(0x1dd, 3);
    // Party 33 now has a received request pending and 34 has none, so the two removals below take
    // different paths.
    Receive2(0x1da, 33, 3);
    Clear();
    Receive1(0x1de, 33);
    Receive1(0x1de, 34);
    Receive1(0x1de, 34); // the slot is empty now: logged
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PARTY_SEARCH_REQUEST_ENDED,
                                   UI_MSG_PARTY_SEARCH_PARTY_REMOVED,
                                   UI_MSG_PARTY_SEARCH_PARTY_REMOVED));
    EXPECT_FALSE(PartyCliSearchHasReceived(33));
    EXPECT_EQ(PartyCliSearchGetParty(33), nullptr);
    EXPECT_NE(m_log.Take().find("PartyCliSearchOnRemove (search id 34): party"), std::string::npos);
}

TEST_F(PyCliSearchTest, CommandsNeedTheirRecordOrTheLeader) {
    Advertise(3);
    PartyCliSearchSendRequest(4);
    PartyCliSearchDropRequest(4);
    PartyCliSearchSetMode(2); // no own advertisement
    PartyCliSearchSet(1, u"x", 3); // not leader
    EXPECT_THAT(SentIds(), IsEmpty());
    // The record alone is enough here: no own advertisement is set yet, and the drop goes out
    // although no server message confirmed the request.
    PartyCliSearchSendRequest(3);
    PartyCliSearchDropRequest(3);
    Receive1(0x1dd, 3);
    PartyCliSearchSetMode(2);
    // With this message the client counts as leader, which PartyCliSearchSet lacked above.
    Receive1(0x1c9, 1);
    PartyCliSearchSet(5, std::u16string(40, u'd').c_str(), 3);
    PartyCliSearchSet(5, u"y", 9); // no such party: id 0
    PartyCliSearchWithdraw();
    EXPECT_THAT(SentIds(), ElementsAre(0xabu, 0xacu, 0xadu, 0xa9u, 0xa9u, 0xaau));
    EXPECT_THAT(SentWords(0), ElementsAre(0xabu, 3u));
    EXPECT_THAT(SentWords(2), ElementsAre(0xadu, 2u));
    const std::vector<uint32_t> set = SentWords(3);
    // Message id and first argument, then 32 characters of two bytes in 16 words, then the party
    // id at index 18.
    ASSERT_EQ(set.size(), 2u + 16u + 1u);
    EXPECT_EQ(set[1], 5u);
    EXPECT_EQ(set[18], 3u);
    // Reading stops at the terminator, so equality shows both that 40 characters were cut to 31
    // and that the 32nd is zero.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(&set[2])), std::u16string(31, u'd'));
    EXPECT_EQ(SentWords(4)[18], 0u);
}
