// The trade client: requests one at a time with their preconditions, the server's results
// applied to the outstanding request, the partner's offer, and the session's endings.
#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Trade/Cli/TrdCliContext.h"
#include "Kv/Trade/Cli/TrdCliMsg.h"

#include "support/GameMsgTest.h"

#include <gmock/gmock.h>

#include <functional>

using gm_test::MsgRecord;
using gm_test::R;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr uint32_t TRD_TEST_CHANNEL = 0x67;

// Records the trade broadcasts so tests can compare their order and words through Ids() and B().
// The two item messages are tested by name, the others as a range from closed to request done, so
// a new trade message outside these ids would go unrecorded.
int TrdRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const uint32_t id = hdr->msgId;
    if (id == UI_MSG_TRADE_ITEM_ADDED || id == UI_MSG_TRADE_ITEM_REMOVED ||
        (id >= UI_MSG_TRADE_CLOSED && id <= UI_MSG_TRADE_REQUEST_DONE)) {
        gm_test::Broadcast b = {id, {}, {}, {}, nullptr};
        // The number of words to keep from param depends on the message: two for opened, one for
        // an item or the offer count. The rest are recorded without words, so a test reads the
        // partner's gold through Partner() instead of from the broadcast.
        const uint32_t words = id == UI_MSG_TRADE_OPENED ? 2
                               : id == UI_MSG_TRADE_ITEM_ADDED || id == UI_MSG_TRADE_ITEM_REMOVED ||
                                       id == UI_MSG_TRADE_OFFER_COUNT
                                   ? 1
                                   : 0;
        gm_test::Words(&b, param, words);
        R().broadcasts.push_back(b);
    }
    // A recorded message still goes to the default procedure; recording does not consume it.
    return FrameDefProc(hdr, param, result);
}

} // namespace

// Drives the client from both sides: the TradeCli calls act as the player, the Receive helpers as
// the server. What the client sends lands in R().sent and what it announces in R().broadcasts.
// Both lists grow until Clear(), so a test clears them before it checks exact contents.
class TrdCliTest : public CGameMsgTest {
protected:
    void SetUp() override {
        StartModule({PROP_SLOT_TRADE_CLI, TradeCliContextCreate, TradeCliContextDestroy,
                     TRD_TEST_CHANNEL, TradeMsgGetRecvDefs, TrdRecordProc, UI_MSG_TRADE_ITEM_ADDED,
                     UI_MSG_TRADE_REQUEST_DONE});
        // Requests go to the recorder in place of a connection, so no server answers them. A
        // request stays outstanding until the test feeds a result or resets the field.
        TradeCliTestSetSend(gm_test::Sent);
    }
    void TearDown() override {
        TradeCliTestSetSend(nullptr);
        CGameMsgTest::TearDown();
    }

    // A session the partner asked for.
    void Open() {
        // Message 0x00 makes the client send an acknowledgement and announce the opening. Both
        // records are dropped here, so the test's own first request is at index 0.
        Receive1(0x00, 9);
        Clear();
    }
    // Message 0x01 names no request. The client applies it to the one outstanding, so the request
    // has to be made first.
    void Result(uint32_t result) { Receive1(0x01, result); }
    // Offers the item and has the server take it.
    void Offered(uint32_t item, uint32_t quantity) {
        // Needs an open session: without one the result is ignored, the request stays outstanding
        // and the next offer is refused. A failed assertion leaves only this helper, not the
        // calling test.
        ASSERT_TRUE(TradeCliOfferItem(item, quantity));
        Result(TRADE_RESULT_DONE);
        Clear();
    }
    // {gold, item, quantity, item, quantity, ...}
    static std::vector<uint32_t> Offer(void (*get)(const TradeCliOfferEntry**, uint32_t*,
                                                   uint32_t*)) {
        // Flattens an offer into one list, so gold, items and their order are compared in one
        // step. Gold 40 with item 8 twice and item 9 once gives {40, 8, 2, 9, 1}; an empty offer
        // gives {0}.
        const TradeCliOfferEntry* items;
        uint32_t count, gold;
        get(&items, &count, &gold);
        std::vector<uint32_t> words = {gold};
        for (uint32_t i = 0; i < count; ++i)
            words.insert(words.end(), {items[i].itemId, items[i].quantity});
        return words;
    }
    static std::vector<uint32_t> Own() { return Offer(TradeCliGetOwnOffer); }
    static std::vector<uint32_t> Partner() { return Offer(TradeCliGetPartnerOffer); }
};

// The partner's ask (0x00) is answered by sending its word back and is announced with a first word
// of 1. Message 0x05 opens the session with nothing sent and a first word of 0.
TEST_F(TrdCliTest, TheSessionOpensEitherWayAndTheAskIsAcknowledged) {
    Receive1(0x00, 9);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    ASSERT_EQ(R().sent.size(), 1u);
    EXPECT_THAT(SentWords(0), ElementsAre(0x00u, 9u));
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_OPENED));
    EXPECT_THAT(B(0).words, ElementsAre(1u, 9u));
    // Ends the first session, so the second opening starts from cleared flags.
    Receive0(0x09);
    Clear();
    Receive1(0x05, 12);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    EXPECT_THAT(R().sent, IsEmpty());
    EXPECT_THAT(B(0).words, ElementsAre(0u, 12u));
    Receive0(0x06);
    EXPECT_EQ(B(1).id, UI_MSG_TRADE_06);
}

TEST_F(TrdCliTest, RequestsRefuseWhileOneIsOutstandingOrTheirPreconditionFails) {
    // Without a session the cancel is done at once.
    EXPECT_TRUE(TradeCliCancel());
    EXPECT_FALSE(TradeCliIsBusy());
    EXPECT_THAT(R().sent, IsEmpty());
    Open();
    Offered(5, 3);
    // One row per call. A refused row expects request 0, which is the idle value, and no words.
    struct Case {
        const char* name;
        std::function<bool()> call;
        uint32_t flags;   // set before the call
        bool sent;        // when nothing is outstanding
        uint32_t request; // recorded
        std::vector<uint32_t> words;
    };
    // Withdraw is given only item 5; the 3 in its record is looked up in the own offer made above.
    // The offer row sends item 6 but gets no result, so 6 never joins the own offer and
    // withdrawing it is refused.
    const Case cases[] = {
        {"cancel", TradeCliCancel, 0, true, 1, {0x01}},
        {"accept", TradeCliAccept, 0, true, 2, {0x07}},
        {"offer", [] { return TradeCliOfferItem(6, 2); }, 0, true, 3, {0x02, 6, 2}},
        {"cancel accept", TradeCliCancelAccept, TRADE_FLAG_ACCEPTED, true, 4, {0x04}},
        {"cancel accept unaccepted", TradeCliCancelAccept, 0, false, 0, {}},
        {"withdraw", [] { return TradeCliWithdrawItem(5); }, 0, true, 5, {0x05, 5, 3}},
        {"withdraw absent", [] { return TradeCliWithdrawItem(6); }, 0, false, 0, {}},
        {"change", TradeCliChangeOffer, TRADE_FLAG_SUBMITTED, true, 6, {0x06}},
        {"change unsubmitted", TradeCliChangeOffer, 0, false, 0, {}},
        {"submit", [] { return TradeCliSubmitOffer(70); }, 0, true, 7, {0x03, 70}},
        {"submit twice",
         [] { return TradeCliSubmitOffer(70); },
         TRADE_FLAG_SUBMITTED,
         false,
         0,
         {}},
    };
    TradeCliContext* context = ITrdCliGet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned afresh in each round, because a sent accept or submit changes the flags and
        // would spoil the next row's precondition.
        context->flags = TRADE_FLAG_OPEN | c.flags;
        // Busy: nothing at all.
        context->request = TRADE_REQUEST_CANCEL;
        EXPECT_FALSE(c.call());
        EXPECT_THAT(R().sent, IsEmpty());
        // Accept and submit set their flag when they send, so a refused call must leave the flags
        // as they were.
        EXPECT_EQ(context->flags, TRADE_FLAG_OPEN | c.flags);
        context->request = TRADE_REQUEST_NONE;
        EXPECT_EQ(c.call(), c.sent);
        EXPECT_EQ(context->request, c.request);
        if (c.sent) {
            ASSERT_EQ(R().sent.size(), 1u);
            EXPECT_EQ(SentWords(0), c.words);
        } else {
            EXPECT_THAT(R().sent, IsEmpty());
        }
        // No server result arrives here, so the request is ended by hand; otherwise the next row
        // would start busy.
        context->request = TRADE_REQUEST_NONE;
        Clear();
    }
    // The flags the sends set.
    context->flags = TRADE_FLAG_OPEN;
    // Both flags appear at the send, before any result. That is why a refusal has to take them
    // back.
    EXPECT_TRUE(TradeCliAccept());
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_ACCEPTED);
    context->request = TRADE_REQUEST_NONE;
    EXPECT_TRUE(TradeCliSubmitOffer(1));
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_ACCEPTED | TRADE_FLAG_SUBMITTED);
}

// Follows one session through every kind of request, each answered before the next is made, so
// flags and gold carry over from step to step.
TEST_F(TrdCliTest, ResultsApplyToTheOutstandingRequest) {
    Open();
    // Offer, then withdraw: the pair's item is announced each way.
    ASSERT_TRUE(TradeCliOfferItem(5, 3));
    Result(TRADE_RESULT_DONE);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_ITEM_ADDED, UI_MSG_TRADE_REQUEST_DONE));
    EXPECT_THAT(B(0).words, ElementsAre(5u));
    Offered(6, 1);
    Offered(5, 4);
    // Offering item 5 again adds a second pair and does not raise the first one's quantity.
    EXPECT_THAT(Own(), ElementsAre(0u, 5u, 3u, 6u, 1u, 5u, 4u));
    // The first pair with item 5 is chosen, quantity 3. Of 5/3, 6/1, 5/4 the result removes 5/3
    // and leaves 6/1, 5/4 in order.
    ASSERT_TRUE(TradeCliWithdrawItem(5));
    Result(TRADE_RESULT_DONE);
    EXPECT_THAT(Own(), ElementsAre(0u, 6u, 1u, 5u, 4u)); // the first pair of both words
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_ITEM_REMOVED, UI_MSG_TRADE_REQUEST_DONE));
    // A pair gone meanwhile: the request ends without a removal.
    ASSERT_TRUE(TradeCliWithdrawItem(6));
    // The request was sent for 6/1. Changing the stored quantity to 2 means no pair matches both
    // words when the result arrives.
    ITrdCliGet()->own.items[0].quantity = 2;
    Clear();
    Result(TRADE_RESULT_DONE);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_REQUEST_DONE));
    EXPECT_FALSE(TradeCliIsBusy());
    // Submit, change, accept, cancel the acceptance.
    ASSERT_TRUE(TradeCliSubmitOffer(70));
    Result(TRADE_RESULT_DONE);
    // The gold enters the own offer when the result is done, not at the send; the refused 90 below
    // therefore leaves 80 in place.
    EXPECT_EQ(Own()[0], 70u);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED);
    ASSERT_TRUE(TradeCliAccept());
    Result(TRADE_RESULT_DONE);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED | TRADE_FLAG_ACCEPTED);
    ASSERT_TRUE(TradeCliCancelAccept());
    Result(TRADE_RESULT_DONE);
    // A cancelled acceptance clears the submitted flag as well as the accepted one, so the offer
    // can be submitted again at once.
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    ASSERT_TRUE(TradeCliSubmitOffer(80));
    Result(TRADE_RESULT_DONE);
    ASSERT_TRUE(TradeCliChangeOffer());
    Result(TRADE_RESULT_DONE);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    // Changing the offer reopens it but keeps the gold submitted before.
    EXPECT_EQ(Own()[0], 80u);
    // Refusals: an acceptance and a submission take their flag back; others keep theirs.
    Clear();
    ASSERT_TRUE(TradeCliAccept());
    Result(TRADE_RESULT_REFUSED);
    ASSERT_TRUE(TradeCliSubmitOffer(90));
    Result(TRADE_RESULT_REFUSED);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    EXPECT_EQ(Own()[0], 80u);
    ASSERT_TRUE(TradeCliSubmitOffer(90));
    Result(TRADE_RESULT_DONE);
    ASSERT_TRUE(TradeCliAccept());
    Result(TRADE_RESULT_DONE);
    ASSERT_TRUE(TradeCliCancelAccept());
    Result(TRADE_RESULT_REFUSED);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED | TRADE_FLAG_ACCEPTED);
    // One broadcast for each of the five results since the last Clear(), in the order they
    // arrived.
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_REQUEST_FAILED, UI_MSG_TRADE_REQUEST_FAILED,
                                   UI_MSG_TRADE_REQUEST_DONE, UI_MSG_TRADE_REQUEST_DONE,
                                   UI_MSG_TRADE_REQUEST_FAILED));
    // Result 3 is announced and the request stays; other values do nothing.
    Clear();
    // Allowed because the submitted flag is still set: the refused cancel above removed nothing.
    ASSERT_TRUE(TradeCliChangeOffer());
    Result(TRADE_RESULT_3);
    Result(4);
    Result(255);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_RESULT_3));
    EXPECT_TRUE(TradeCliIsBusy());
}

// An offer needs no open session to be sent, but its result does. The result is dropped
// unannounced, so the request stays outstanding and the item never reaches the own offer.
TEST_F(TrdCliTest, AResultWithoutASessionChangesNothing) {
    ASSERT_TRUE(TradeCliOfferItem(5, 3));
    for (uint32_t result : {0u, 1u, 2u, 3u})
        Result(result);
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_TRUE(TradeCliIsBusy());
    EXPECT_THAT(Own(), ElementsAre(0u));
}

// Covers both endings, result closed and message 0x09. Each round first fills both offers, sets
// the flags and leaves an acceptance unanswered, so everything the ending must clear is present.
// The second round also relies on the first having left nothing behind.
TEST_F(TrdCliTest, EndingsAnnounceEveryOwnItemFirstAndEmptyBothOffers) {
    for (uint32_t end : {UI_MSG_TRADE_CLOSED, UI_MSG_TRADE_ENDED}) {
        SCOPED_TRACE(end);
        Open();
        Offered(5, 3);
        Offered(6, 1);
        ASSERT_TRUE(TradeCliSubmitOffer(70));
        Result(TRADE_RESULT_DONE);
        Receive1(0x03, 40);
        Receive2(0x04, 8, 2);
        ASSERT_TRUE(TradeCliAccept());
        Clear();
        if (end == UI_MSG_TRADE_CLOSED)
            Result(TRADE_RESULT_CLOSED);
        else
            Receive0(0x09);
        // Removals come in the order of offering and before the ending itself, so a listener hears
        // of each own item while the trade has not yet been announced as over.
        EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_ITEM_REMOVED, UI_MSG_TRADE_ITEM_REMOVED, end));
        EXPECT_THAT(B(0).words, ElementsAre(5u));
        EXPECT_THAT(B(1).words, ElementsAre(6u));
        EXPECT_EQ(TradeCliGetFlags(), 0u);
        EXPECT_FALSE(TradeCliIsBusy());
        EXPECT_THAT(Own(), ElementsAre(0u));
        EXPECT_THAT(Partner(), ElementsAre(0u));
        Clear();
    }
}

TEST_F(TrdCliTest, ThePartnersOfferAndTheOfferCount) {
    Open();
    Receive1(0x03, 40);
    Receive2(0x04, 8, 2);
    Receive2(0x04, 9, 255);
    EXPECT_THAT(Partner(), ElementsAre(40u, 8u, 2u, 9u, 255u));
    // The partner's gold is announced, but the two added items are not; they show only in the
    // offer.
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_PARTNER_GOLD));
    // 0x07 takes the acceptance back, not the submission; 0x08 leaves the flags.
    ASSERT_TRUE(TradeCliSubmitOffer(1));
    Result(TRADE_RESULT_DONE);
    ASSERT_TRUE(TradeCliAccept());
    Result(TRADE_RESULT_DONE);
    Clear();
    Receive0(0x07);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_PARTNER_CLEARED));
    EXPECT_THAT(Partner(), ElementsAre(0u));
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED);
    // Accepts again because 0x07 withdrew the acceptance, and the item below refills the partner's
    // offer, so 0x08 has both a flag to keep and an item to remove.
    ASSERT_TRUE(TradeCliAccept());
    Result(TRADE_RESULT_DONE);
    Receive2(0x04, 8, 2);
    Receive0(0x08);
    EXPECT_THAT(Partner(), ElementsAre(0u));
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED | TRADE_FLAG_ACCEPTED);
    // Status 0 carries the count; any other is logged and dropped.
    Clear();
    EXPECT_TRUE(Receive(MsgRecord(0x02).Word(0).Word(17)));
    // The message still counts as handled, so Receive returns true; the bad status shows only in
    // the log.
    EXPECT_TRUE(Receive(MsgRecord(0x02).Word(1).Word(18)));
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_TRADE_OFFER_COUNT));
    EXPECT_THAT(B(0).words, ElementsAre(17u));
    EXPECT_EQ(m_log.Take(),
              "Error: TradeCliOnStatus (status 1): statusCode == TRADE_STATUS_OFFER_COUNT\n");
}

// The name has to match whole and with case. An empty or null name clears the stored one, and a
// cleared name matches nothing, not even the empty string.
TEST_F(TrdCliTest, PartnerNameAndReset) {
    EXPECT_FALSE(TradeCliIsPartnerName(u"Ann"));
    TradeCliSetPartnerName(u"Ann");
    EXPECT_TRUE(TradeCliIsPartnerName(u"Ann"));
    EXPECT_FALSE(TradeCliIsPartnerName(u"ann"));
    EXPECT_FALSE(TradeCliIsPartnerName(u"An"));
    EXPECT_FALSE(TradeCliIsPartnerName(nullptr));
    TradeCliSetPartnerName(u"");
    EXPECT_FALSE(TradeCliIsPartnerName(u""));
    TradeCliSetPartnerName(u"Bo");
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartnerName(u"Bo"));
    // The reset chain empties the session silently.
    Open();
    Offered(5, 3);
    Receive2(0x04, 8, 2);
    // Left unanswered, so the reset has an outstanding request and a submitted flag to clear
    // besides the two offers. Unlike the endings, it announces no removal for item 5.
    ASSERT_TRUE(TradeCliSubmitOffer(70));
    Clear();
    TradeCliReset();
    EXPECT_THAT(Ids(), IsEmpty());
    EXPECT_EQ(TradeCliGetFlags(), 0u);
    EXPECT_FALSE(TradeCliIsBusy());
    EXPECT_EQ(ITrdCliGet()->arg1, 0u);
    EXPECT_THAT(Own(), ElementsAre(0u));
    EXPECT_THAT(Partner(), ElementsAre(0u));
}

// Makes the client send each of its eight records once, then packs them with the client's own send
// table. A record that disagrees with its row makes Pack throw.
TEST_F(TrdCliTest, EveryClientRecordFitsItsRowAndTheRowsKeepTheIdSpace) {
    Open();
    Offered(5, 3);
    // Change needs the submitted flag and cancel accept the accepted one. With both set, every
    // call in the list passes.
    ITrdCliGet()->flags |= TRADE_FLAG_ACCEPTED | TRADE_FLAG_SUBMITTED;
    const std::function<bool()> calls[] = {
        TradeCliCancel,       [] { return TradeCliOfferItem(6, 255); }, TradeCliChangeOffer,
        TradeCliCancelAccept, [] { return TradeCliWithdrawItem(5); },   TradeCliAccept};
    for (const auto& call : calls) {
        EXPECT_TRUE(call());
        ITrdCliGet()->request = TRADE_REQUEST_NONE;
    }
    // Submit is refused while the submitted flag is set, so it runs apart from the list with the
    // flag cleared.
    ITrdCliGet()->flags = TRADE_FLAG_OPEN;
    EXPECT_TRUE(TradeCliSubmitOffer(70));
    // The acknowledgement goes out although the submission is still outstanding, since it is not a
    // request of its own.
    Receive1(0x00, 9); // the acknowledgement
    uint8_t codecKey[20] = {};
    CMsgPeerCodec client{codecKey};
    uint32_t count = 0;
    const MsgSendDef* rows = TradeMsgGetSendDefs(&count);
    ASSERT_EQ(count, 8u);
    for (uint32_t i = 0; i < count; ++i) {
        // Each row's position is its message id, so a row inserted or moved in the middle would
        // shift the ids after it.
        EXPECT_EQ(rows[i].cmds[0], i);
        client.AddSendDef(rows[i].cmds, rows[i].count);
    }
    // The order of the calls above, with submit and the acknowledgement last; together the ids
    // cover 0x00 to 0x07 once each.
    EXPECT_THAT(SentIds(), ElementsAre(0x01u, 0x02u, 0x06u, 0x04u, 0x05u, 0x07u, 0x03u, 0x00u));
    for (uint32_t i = 0; i < R().sent.size(); ++i) {
        std::vector<uint8_t> wire;
        EXPECT_NO_THROW(client.Pack(R().sent[i].data(), uint32_t(R().sent[i].size()), &wire))
            << SentWords(i)[0];
    }
    // The receive table keeps the same rule over ten rows, 0x00 to 0x09.
    const MsgRecvDef* recv = TradeMsgGetRecvDefs(&count);
    ASSERT_EQ(count, 10u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(recv[i].cmds[0], i);
}
