// The store requests against msgpeer: the messages they send, the replies that fill
// their records, the catalogue's limit, a broken products reply, and the card
// purchase whose card data leaves only encrypted.
#include "Kv/Net/Cli/KcApiStore.h"

#include "Kv/Net/Cli/Os/Win32/KcAuthPeerMsg.h"
#include "Net/Services/VtlEncrypt/VtlTestKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kc_test::PeerMsg;
using kc_test::PeerRead;

// Plays a scripted server against the client's store calls: each test builds a list of steps,
// starts the server with it, makes its calls inside InTurn, pumps until the awaited event arrives,
// and then compares the messages received and the records posted. Script and calls are tied
// together by transaction id, so the counter is set to 100 first and the replies name 101, 102 and
// on in call order. Adding, removing or moving a call shifts the ids of those after it, and the
// script must follow.
class KcApiStorePeerTest : public kc_test::KcAuthPeerTest {};

// Message 3 ends a request: earlier messages with the same id supply the values, and this one
// supplies the error for the record.
PeerMsg KcStoreTestDone(uint32_t transId, uint32_t error) {
    return PeerMsg(3).U32(transId).U32(error);
}

// The three words and five floats all differ, so a record that swaps two fields fails its
// comparison.
PeerMsg KcStoreTestResult(uint32_t transId) {
    PeerMsg msg(30);
    msg.U32(transId).U32(1).U32(2).U32(3);
    for (float f : {1.5f, -2.0f, 2.5f, 4.0f, 5.0f})
        msg.F32(f);
    return msg;
}

// Numbers derive from i so that a record can be checked by position: entry 1 has id 1001, floats
// 100 to 111 and the text "itemb". The letter wraps after 26 entries, so entry 127 gets 127 % 26 =
// 23, "itemx".
PeerMsg KcStoreTestEntry(uint32_t transId, uint32_t i) {
    PeerMsg msg(35);
    msg.U32(transId).U32(1000 + i);
    for (uint32_t k = 0; k < 12; ++k)
        msg.F32(float(i * 100 + k));
    return msg.Text(u"item" + std::u16string(1, char16_t(u'a' + i % 26)), 16);
}

TEST_F(KcApiStorePeerTest, RequestsSendTheirMessagesAndRecordTheReplies) {
    // Lives to the end of the test, past both the purchase that encrypts and the VtlTestDecrypt
    // call that reads the block back.
    vtl_test::VtlTestKey key;
    std::vector<MsgPeerStep> script = Open(1);
    size_t sent = OPEN_MESSAGES;
    // Expect takes a running total for the connection, so the count begins at OPEN_MESSAGES and
    // rises by one per request. Each reply is thus held back until its request has arrived.
    auto expect = [&script, &sent] { script.push_back(MsgPeerStep::Expect(++sent)); };
    expect(); // 29 open
    script.push_back(KcStoreTestDone(101, 0));
    expect(); // 39 catalogue
    script.push_back(KcStoreTestEntry(102, 0));
    script.push_back(KcStoreTestEntry(102, 1));
    // A catalogue ends with message 29, whose two words become a and b; no message 3 follows.
    script.push_back(PeerMsg(29).U32(102).U32(11).U32(12));
    expect(); // 48 catalogue: one entry too many
    // Entries 0 to 128 come with no closing message 29, so the request has to end by itself on the
    // 129th, keeping the first 128.
    for (uint32_t i = 0; i < 129; ++i)
        script.push_back(KcStoreTestEntry(103, i));
    expect(); // 31 order
    script.push_back(PeerMsg(28).U32(104).U32(66));
    script.push_back(KcStoreTestDone(104, 0));
    expect(); // 36 payment texts
    script.push_back(PeerMsg(28).U32(105).U32(67));
    // The error comes after the value 67, and the record is expected to carry both.
    script.push_back(KcStoreTestDone(105, 3));
    expect(); // 54 card purchase
    // This value must not surface as a store result: the count of three such events checked below
    // would then be four.
    script.push_back(PeerMsg(28).U32(106).U32(1));
    script.push_back(KcStoreTestResult(106));
    script.push_back(KcStoreTestDone(106, 0));
    expect(); // 51 phone purchase
    script.push_back(KcStoreTestResult(107));
    script.push_back(KcStoreTestDone(107, 0));
    expect(); // 52 quote
    script.push_back(PeerMsg(36).U32(108).U32(77).F32(9.5f).Text(u"EUR", 4).Text(u"twenty", 20)
                         .Text(u"sixteen", 16));
    script.push_back(KcStoreTestDone(108, 0));
    expect(); // 43 products
    const uint32_t first[2] = {21, 22}, second[2] = {31, 32};
    script.push_back(KcStoreTestResult(109));
    script.push_back(PeerMsg(31).U32(109).Array(first, 2, 4, 16).Array(second, 2, 4, 16));
    script.push_back(KcStoreTestDone(109, 0));
    expect(); // 45 close
    script.push_back(KcStoreTestDone(110, 0));
    script.push_back(MsgPeerStep::Silence(200));
    KcApiTestSetTransCounter(100);
    Start(script);

    const uint32_t words[5] = {1, 2, 3, 4, 5};
    const uint32_t ids[3] = {7, 8, 9}, prices[3] = {70, 80, 90};
    std::vector<std::u16string> order;
    for (uint32_t i = 0; i < 16; ++i)
        order.push_back(u"order" + std::u16string(1, char16_t(u'A' + i)));
    order[2] = std::u16string(300, u'z'); // cut to its 256-character field
    // Positions carry the meaning: 5 is the number and 13 the security code, which are joined and
    // encrypted, while 7 is the expiry, given without its leading zero.
    const std::u16string card[14] = {u"First",  u"Last",  u"Street",  u"DE",   u"NW",
                                     u"4111 1111 1111 1234",          u"Zip",  u"5/27",
                                     u"City",   u"State", u"a@b.com", u"Phone", u"Ref",
                                     u"987"};
    InTurn([&] {
        KcApiStoreOpen(5);
        KcApiStoreGetCatalog();
        KcApiStoreGetCatalogEx();
        // The pointers borrow from the strings in order, which is complete by now and outlives
        // this array.
        const char16_t* orderTexts[16];
        for (uint32_t i = 0; i < 16; ++i)
            orderTexts[i] = order[i].c_str();
        KcApiStoreOrder(words, orderTexts);
        KcApiStoreSendPaymentTexts(u"pay", u"x");
        const char16_t* cardTexts[14];
        for (uint32_t i = 0; i < 14; ++i)
            cardTexts[i] = card[i].c_str();
        KcApiStoreCardPurchase(3, ids, prices, words, cardTexts);
        const uint32_t phoneWords[3] = {7, 8, 9};
        KcApiStorePhonePurchase(phoneWords, u"555-1234");
        KcApiStoreQuote(3, 4);
        KcApiStoreGetProducts(3, ids, prices);
        KcApiStoreClose();
    });
    // Close is answered last, so its event shows that the replies to the nine earlier requests
    // have already gone out.
    ASSERT_TRUE(PumpEvents(NET_EVENT_STORE_ACCOUNT, 1));
    ASSERT_TRUE(m_server->Wait(20000)) << m_server->Error();

    std::vector<std::vector<uint8_t>> msgs = Sent();
    ASSERT_EQ(msgs.size(), 10u);
    EXPECT_EQ(msgs[0], PeerMsg(29).U32(101).U32(5).Data());
    EXPECT_EQ(msgs[1], PeerMsg(39).U32(102).Data());
    EXPECT_EQ(msgs[2], PeerMsg(48).U32(103).Data());
    {
        PeerMsg expected(31);
        expected.U32(104);
        for (uint32_t w : words)
            expected.U32(w);
        // Field widths in characters, by position. Fields 11 and 13 hold only 4, so the
        // six-character "orderL" and "orderN" are shortened as well as the long text at index 2.
        const uint32_t chars[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};
        for (uint32_t i = 0; i < 16; ++i)
            expected.Text(order[i], chars[i]);
        EXPECT_EQ(msgs[3], expected.Data());
    }
    EXPECT_EQ(msgs[4], PeerMsg(36).U32(105).Text(u"pay", 64).Text(u"x", 16).Data());
    {
        PeerRead r(msgs[5]);
        EXPECT_EQ(r.U32(), 54u);
        EXPECT_EQ(r.U32(), 106u);
        for (uint32_t w : words)
            EXPECT_EQ(r.U32(), w);
        // The encrypted block has a fixed 256 bytes whatever the card data's length; inside,
        // number and code are joined by a colon and the number keeps its spaces.
        std::vector<uint8_t> block = r.Bytes(256);
        EXPECT_EQ(vtl_test::VtlTestDecrypt(block.data()), "4111 1111 1111 1234:987");
        EXPECT_EQ(r.Text(32), u"1234"); // only the last four digits in clear
        // Maps the twelve clear fields back to card positions, leaving out 5 and 13. The widths in
        // chars54 run in message order, so entry 5 (width 12) belongs to card[6], the "Zip" text.
        const uint32_t order54[12] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12};
        const uint32_t chars54[12] = {64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10};
        for (uint32_t i = 0; i < 12; ++i)
            EXPECT_EQ(r.Text(chars54[i]), order54[i] == 7 ? u"05/27" : card[order54[i]]);
        EXPECT_EQ(r.Words(128), std::vector<uint32_t>(ids, ids + 3));
        EXPECT_EQ(r.Words(128), std::vector<uint32_t>(prices, prices + 3));
        // Ending exactly at the message's size proves that nothing trails the two lists.
        EXPECT_EQ(r.At(), msgs[5].size());
    }
    // Neither the number nor the security code travels in clear, in any message.
    for (const std::vector<uint8_t>& msg : m_server->Received()) {
        // Texts are compared as raw UTF-16 bytes, two per character, at every byte offset. The
        // digits 1234 are left out because they are meant to be sent.
        for (const char16_t* secret : {u"4111", u"1111 1111", u"987"}) {
            std::u16string text(secret);
            auto* p = reinterpret_cast<const uint8_t*>(text.data());
            EXPECT_EQ(std::search(msg.begin(), msg.end(), p, p + text.size() * 2), msg.end());
        }
    }
    EXPECT_EQ(msgs[6], PeerMsg(51).U32(107).U32(7).U32(8).U32(9).Text(u"555-1234", 18).Data());
    EXPECT_EQ(msgs[7], PeerMsg(52).U32(108).U32(3).U32(4).Data());
    EXPECT_EQ(msgs[8], PeerMsg(43).U32(109).Array(ids, 3, 4, 128).Array(prices, 3, 4, 128).Data());
    EXPECT_EQ(msgs[9], PeerMsg(45).U32(110).Data());

    // Open, order and payment texts share this event code, and arrive in call order. The first
    // holds four bytes only, so it is compared raw instead of being read as a KcStoreResultRecord.
    std::vector<kc_test::AppEvent> results = Events(NET_EVENT_STORE_RESULT);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].data, std::vector<uint8_t>(4, 0)); // open: the error alone
    auto orderResult = As<KcStoreResultRecord>(results[1]);
    EXPECT_EQ(orderResult.error, 0u);
    EXPECT_EQ(orderResult.value, 66u);
    auto payResult = As<KcStoreResultRecord>(results[2]);
    EXPECT_EQ(payResult.error, 3u);
    EXPECT_EQ(payResult.value, 67u);

    std::vector<kc_test::AppEvent> catalogs = Events(NET_EVENT_STORE_CATALOG);
    ASSERT_EQ(catalogs.size(), 2u);
    auto catalog = std::make_unique<KcStoreCatalogRecord>(As<KcStoreCatalogRecord>(catalogs[0]));
    EXPECT_EQ(catalog->error, 0u);
    EXPECT_EQ(catalog->a, 11u);
    EXPECT_EQ(catalog->b, 12u);
    EXPECT_EQ(catalog->count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(catalog->itemIds[i], 1000 + i);
        // An entry's twelve floats are split four to a group and stored by column: for entry 1,
        // float 6 is 106 and lands in groupB[2][1].
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(catalog->groupA[k][i], float(i * 100 + k));
            EXPECT_EQ(catalog->groupB[k][i], float(i * 100 + 4 + k));
            EXPECT_EQ(catalog->groupC[k][i], float(i * 100 + 8 + k));
        }
        EXPECT_EQ(std::u16string(catalog->texts[i]), i ? u"itemb" : u"itema");
    }
    // Slots past the count must stay zero, both id and text.
    EXPECT_EQ(catalog->itemIds[2], 0u);
    EXPECT_EQ(catalog->texts[2][0], 0);
    auto full = std::make_unique<KcStoreCatalogRecord>(As<KcStoreCatalogRecord>(catalogs[1]));
    EXPECT_EQ(full->error, NET_ERROR_CATALOG_TOO_LONG);
    EXPECT_EQ(full->count, 128u);
    EXPECT_EQ(full->itemIds[127], 1127u);
    EXPECT_EQ(std::u16string(full->texts[127]), u"itemx");

    // Purchase results: w1, w3, w2 and the third float negated.
    const float floats[5] = {1.5f, -2.0f, -2.5f, 4.0f, 5.0f};
    // Both purchase kinds were answered with the same message 30, so one set of values serves for
    // both.
    for (uint32_t code : {NET_EVENT_STORE_PURCHASE, NET_EVENT_STORE_PHONE}) {
        auto purchase = As<KcStorePurchaseRecord>(Events(code).at(0));
        EXPECT_EQ(purchase.error, 0u);
        EXPECT_EQ(purchase.w1, 1u);
        EXPECT_EQ(purchase.w3, 3u);
        EXPECT_EQ(purchase.w2, 2u);
        EXPECT_EQ(std::memcmp(purchase.f, floats, sizeof(floats)), 0);
    }
    auto quote = As<KcStoreQuoteRecord>(Events(NET_EVENT_STORE_QUOTE).at(0));
    EXPECT_EQ(quote.word, 77u);
    EXPECT_EQ(quote.value, 9.5f);
    EXPECT_EQ(std::u16string(quote.text4), u"EUR");
    EXPECT_EQ(std::u16string(quote.text20), u"twenty");
    EXPECT_EQ(std::u16string(quote.text16), u"sixteen");
    auto products = As<KcStoreProductsRecord>(Events(NET_EVENT_STORE_PRODUCTS).at(0));
    EXPECT_EQ(products.w1, 1u);
    EXPECT_EQ(products.w3, 3u);
    EXPECT_EQ(products.zero, 0u);
    EXPECT_EQ(std::memcmp(products.f, floats, sizeof(floats)), 0);
    // The lists held two ids each, so index 2 is the first unused slot and has to read zero.
    EXPECT_EQ(products.count, 2u);
    EXPECT_EQ(products.second[1], 32u);
    EXPECT_EQ(products.first[0], 21u);
    EXPECT_EQ(products.first[2], 0u);
    EXPECT_EQ(Events(NET_EVENT_STORE_ACCOUNT).at(0).data, std::vector<uint8_t>(4, 0));
}

// The two lists of a products reply must be equally long. A mismatch fails the request and also
// takes the whole connection down.
TEST_F(KcApiStorePeerTest, UnpairedProductListsBreakTheConnection) {
    std::vector<MsgPeerStep> script = Open(1);
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 1));
    const uint32_t first[2] = {1, 2}, second[1] = {3};
    script.push_back(PeerMsg(31).U32(101).Array(first, 2, 4, 16).Array(second, 1, 4, 16));
    // The script has no Close step, so the break has to come from the client refusing the reply.
    script.push_back(MsgPeerStep::Silence(300));
    KcApiTestSetTransCounter(100);
    Start(script);
    const uint32_t ids[1] = {5}, words[1] = {6};
    InTurn([&] { KcApiStoreGetProducts(1, ids, words); });
    ASSERT_TRUE(PumpEvents(NET_EVENT_STORE_PRODUCTS, 1));
    auto products = As<KcStoreProductsRecord>(Events(NET_EVENT_STORE_PRODUCTS).at(0));
    // The two entries that did arrive in the first list are not reported: the record has an error
    // and a count of zero.
    EXPECT_NE(products.error, 0u);
    EXPECT_EQ(products.count, 0u);
    uint32_t connId = 0;
    EXPECT_NE(KcAuthCmdGetStatus(&connId), 0);
}

} // namespace
