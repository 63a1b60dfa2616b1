// The phone payment panel on the recording back end: the provider's product groups, regions
// and links, the query sent on opening, the query results (good, failed, outside the
// record's limits), the buy button and the purchase it sends.
#include "StoreTestSeams.h"

#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Store/StorePhone.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Checks the phone payment panel in two layers: first the plain lookups from item, region and
// method to a link address, then the panel itself as a frame. The fixture puts the panel under a
// store proc that answers the cart and keeps notifications, while replaced procs write queries,
// purchases and opened addresses into file-level lists. A test opens the panel for an item, which
// sends a query, broadcasts a quote record as the answer, then presses links, cards or the buy
// button and compares the lists.
TEST(StorePhoneLinks, GroupsRegionsAndIds) {
    struct GroupCase {
        uint32_t item;
        int32_t group;
    };
    // A group of -1 means the item is not sold by telephone. The cases sit on both sides of the
    // ranges: 36 and 43 around 37 to 42, 48 and 54 around 49 to 53, and the largest uint32_t for
    // an id far out of range.
    for (const GroupCase& c : {GroupCase{18, -1}, GroupCase{19, 1}, GroupCase{20, -1}, GroupCase{36, -1},
                               GroupCase{37, 0}, GroupCase{42, 0}, GroupCase{43, -1}, GroupCase{48, -1},
                               GroupCase{49, 3}, GroupCase{51, 5}, GroupCase{53, 7}, GroupCase{54, -1},
                               GroupCase{55, 2}, GroupCase{56, -1}, GroupCase{0, -1}, GroupCase{100, -1},
                               GroupCase{0xFFFFFFFF, -1}})
        EXPECT_EQ(StorePhoneProductGroup(c.item), c.group) << c.item;

    struct RegionCase {
        char16_t code[4];
        uint32_t region;
    };
    // Only the exact code "DE" gives region 1: lower case, a lone D and a longer code starting
    // with DE all give 0. The {D, E, U, X} case fills the array without a terminator, so the
    // lookup must not read past four characters.
    for (const RegionCase& c : {RegionCase{u"GB", 0}, RegionCase{u"DE", 1}, RegionCase{u"FR", 0},
                                RegionCase{u"D", 0}, RegionCase{{u'D', u'E', u'U', 0}, 0},
                                RegionCase{{u'D', u'E', u'U', u'X'}, 0}, RegionCase{u"", 0},
                                RegionCase{u"de", 0}, RegionCase{u"1E", 0}})
        EXPECT_EQ(StorePhoneRegion(c.code), c.region) << std::string(c.code, c.code + 2);

    // The first argument is the region and the second the method. Region 1 has set 2 for both
    // methods; in region 0 the method itself picks set 0 or 1.
    EXPECT_EQ(StorePhoneLinkSet(0, 0), 0u);
    EXPECT_EQ(StorePhoneLinkSet(0, 1), 1u);
    EXPECT_EQ(StorePhoneLinkSet(1, 0), 2u);
    EXPECT_EQ(StorePhoneLinkSet(1, 1), 2u);
    // Rows are link sets and columns are product groups; 0 means the set has no id for that group.
    const uint32_t ids[3][8] = {{922, 921, 0, 0, 0, 0, 0, 0},
                                {912, 911, 2102, 2122, 2124, 2126, 2128, 2130},
                                {942, 941, 2105, 2123, 2125, 2127, 2129, 2131}};
    for (uint32_t set = 0; set < 3; ++set)
        for (int32_t group = 0; group < 8; ++group)
            EXPECT_EQ(StorePhonePaywinId(set, group), ids[set][group]) << set << " " << group;
    // A set or group outside the table gives 0, the same answer as an empty cell.
    EXPECT_EQ(StorePhonePaywinId(3, 0), 0u);
    EXPECT_EQ(StorePhonePaywinId(0, -1), 0u);
    EXPECT_EQ(StorePhonePaywinId(1, 8), 0u);

    char out[STORE_PHONE_LINK_CHARS];
    // Item 38 is in group 0 and region 1 selects set 2, so the id is ids[2][0] = 942. The langID
    // part appears with region 1 and is absent from the two region 0 addresses below.
    ASSERT_TRUE(StorePhoneLinkAddress("terms.aspx", 38, 1, 0, out));
    EXPECT_STREQ(out, "https://phone.quorvast.example/terms.aspx?PaywinID=942&langID=2");
    ASSERT_TRUE(StorePhoneLinkAddress("privacy.aspx", 53, 0, 1, out));
    EXPECT_STREQ(out, "https://phone.quorvast.example/privacy.aspx?PaywinID=2130");
    ASSERT_TRUE(StorePhoneLinkAddress("support.aspx", 19, 0, 0, out));
    EXPECT_STREQ(out, "https://phone.quorvast.example/support.aspx?PaywinID=921");
    // Item 55 is in group 2, whose id in set 0 is 0. The buffer still holds the previous address
    // here, so the check after this shows that a refusal empties it.
    EXPECT_FALSE(StorePhoneLinkAddress("terms.aspx", 55, 0, 0, out)); // no id in set 0
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(StorePhoneLinkAddress("terms.aspx", 20, 1, 1, out)); // not sold by telephone
    EXPECT_FALSE(StorePhoneLinkAddress("terms.aspx", 0xFFFFFFFF, 1, 1, out));
}

namespace {

StoreShopCart* s_phoneCart;
std::vector<std::pair<uint32_t, uint32_t>> s_phoneNotes; // id, first word
std::vector<std::string> s_phoneCalls;
std::vector<std::u16string> s_phoneUrls;
uint32_t s_phoneWaits;

// The cart request is answered here and goes no further; waits and notifications are recorded and
// then still passed to FrameDefProc.
int StorePhoneTestStoreProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == STORE_MSG_GET_CART && result) {
        *static_cast<StoreShopCart**>(result) = s_phoneCart;
        return 0;
    }
    if (hdr->msgId == STORE_MSG_WAIT)
        ++s_phoneWaits;
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId >= FRAME_NOTIFY_EX)
            s_phoneNotes.push_back(
                {notify->notifyId, notify->data ? *static_cast<const uint32_t*>(notify->data) : 0u});
    }
    return FrameDefProc(hdr, param, result);
}

// Each call becomes one line of text, so a test can compare kind, arguments and order at once. The
// lambdas capture nothing, as plain function pointers require, and therefore write to the
// file-level list.
const StorePhoneProcs s_phoneTestProcs = {
    [](uint32_t code, uint32_t flag) {
        s_phoneCalls.push_back("query " + std::to_string(code) + " " + std::to_string(flag));
    },
    [](const uint32_t words[3], const char16_t* number) {
        std::string digits(number, number + std::char_traits<char16_t>::length(number));
        s_phoneCalls.push_back("purchase " + std::to_string(words[0]) + " " + std::to_string(words[1]) + " " +
                               std::to_string(words[2]) + " " + digits);
    },
};

} // namespace

class StorePhoneTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        g_storeTestAccount = &m_account;
        StoreShopSetProcs(&g_storeTestProcs);
        StoreShopCartInit(&m_cart);
        s_phoneCart = &m_cart;
        s_phoneNotes.clear();
        s_phoneCalls.clear();
        s_phoneUrls.clear();
        s_phoneWaits = 0;
        StorePhoneSetProcs(&s_phoneTestProcs);
        UrlTestSetOpenProc([](const char16_t* url) -> intptr_t {
            s_phoneUrls.push_back(url);
            return 42;
        });
        m_store = FrameCreate(m_parent, 0, 0, StorePhoneTestStoreProc, nullptr, nullptr);
        FrameSetRect(m_store, {0, 0}, {1024, 768});
        FrameSubscribe(m_store, STORE_MSG_GET_CART);
        FrameSubscribe(m_store, STORE_MSG_WAIT);
    }
    // The frames go before the procs and globals they may use. The globals point at members of
    // this fixture and would dangle after the test if they were not set back to null.
    void TearDown() override {
        FrameDestroy(m_store);
        m_text.reset();
        UiCtlTest::TearDown();
        UrlTestSetOpenProc(nullptr);
        StorePhoneSetProcs(nullptr);
        StoreShopSetProcs(nullptr);
        g_storeTestAccount = nullptr;
        s_phoneCart = nullptr;
    }
    // The item and currency must be in the cart before the panel is created, because creating it
    // already sends the query. Each call overwrites m_phone, so a test that opens several panels
    // destroys the old one first.
    void Open(uint32_t item) {
        m_cart.buyNowItem = item;
        m_cart.currency = 1;
        m_phone = FrameCreate(m_store, 0, 14, StorePhonePaymentProc, nullptr, nullptr);
        FrameSetRect(m_phone, {0, 0}, {1000, 700});
        Update();
    }
    // Builds a quote answer, good unless an error or a bad currency is passed. Two characters of
    // the region are copied, so the literal needs at least two. Neither memcpy nor copy() adds a
    // terminator; the zeroed record supplies it after "SMS 8822" (8 characters) and "Call 0900"
    // (9).
    KcStoreQuoteRecord Record(const char16_t* region, uint32_t error = 0, uint32_t currency = 1) {
        KcStoreQuoteRecord record = {};
        record.error = error;
        record.word = currency;
        std::memcpy(record.text4, region, 2 * sizeof(char16_t));
        std::u16string(u"SMS 8822").copy(record.text20, 8);
        std::u16string(u"Call 0900").copy(record.text16, 9);
        return record;
    }
    // Broadcasts the record as the answer to a query. The byte count is separate from the record
    // so that a test can announce a truncated one.
    void Result(const KcStoreQuoteRecord& record, uint32_t bytes = sizeof(KcStoreQuoteRecord)) {
        FrameAppEventMsg msg{0, NET_EVENT_STORE_QUOTE, bytes, &record};
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &msg, nullptr);
    }
    FrameId Details(uint32_t method) { return FrameGetChild(m_phone, STORE_PHONE_CHILD_DETAILS0 + int32_t(method)); }
    FrameId DetailsChild(uint32_t method, int32_t code) { return FrameGetChild(Details(method), code); }
    static std::u16string Coded(FrameId id) {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(id, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static std::u16string Param(uint32_t id, const char16_t* literal) {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, literal), TEXT_PARAM_END};
        return TextEncodeIdParams(id, params);
    }
    // Sends notification 7 from the link to its details panel, in place of a real click.
    void Link(uint32_t method, int32_t code) {
        FrameNotifyParent(DetailsChild(method, code), 7, nullptr, nullptr);
    }
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        calls.swap(s_phoneCalls);
        return calls;
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    StoreTestAccount m_account;
    StoreShopCart m_cart;
    FrameId m_store = 0;
    FrameId m_phone = 0;
};

TEST_F(StorePhoneTest, OpeningQueriesAtOnceWithBothCardsHidden) {
    Open(19);
    // The trailing 0 is the method flag of the query: opening asks for the second method, and
    // choosing the first card later asks with 1.
    EXPECT_EQ(Calls(), std::vector<std::string>{"query " + std::to_string(StoreItemGetNetCode(19)) + " 0"});
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_phone, STORE_PHONE_CHILD_CARD0)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_phone, STORE_PHONE_CHILD_CARD1)));
    EXPECT_FALSE(FrameIsEnabled(m_phone));
    EXPECT_TRUE(FrameGetChild(m_phone, STORE_PHONE_CHILD_WAIT));
    EXPECT_FALSE(FrameIsEnabled(DetailsChild(0, STORE_PHONE_DETAILS_BUY)));
    EXPECT_FALSE(FrameIsEnabled(DetailsChild(1, STORE_PHONE_DETAILS_BUY)));
    // A second buy-now asks again.
    FrameBroadcast(STORE_MSG_BUY_NOW, nullptr, nullptr);
    // Calls() emptied the list above, so the single entry is the new query alone.
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(StorePhoneTest, SecondMethodResultAndItsLinks) {
    Open(19);
    Calls();
    Result(Record(u"DE"));
    EXPECT_TRUE(FrameIsEnabled(m_phone));
    EXPECT_FALSE(FrameGetChild(m_phone, STORE_PHONE_CHILD_WAIT));
    EXPECT_TRUE(FrameIsShown(Details(1)));
    // The second method shows the record's text20; the first method, tested further down, shows
    // text16.
    EXPECT_EQ(Coded(DetailsChild(1, STORE_PHONE_DETAILS_INSTRUCTION)), Param(STORE_PHONE_TEXT_METHOD1, u"SMS 8822"));
    EXPECT_FALSE(FrameIsShown(DetailsChild(1, STORE_PHONE_DETAILS_HELP_LINK)));
    EXPECT_FALSE(FrameIsShown(DetailsChild(1, STORE_PHONE_DETAILS_PICTURE)));
    Link(1, STORE_PHONE_DETAILS_TERMS);
    Link(1, STORE_PHONE_DETAILS_PRIVACY);
    // Item 19 is in group 1 and "DE" selects set 2, which gives 941. With "GB" below, the second
    // method uses set 1 and gives 911.
    EXPECT_EQ(s_phoneUrls, (std::vector<std::u16string>{
                               u"https://phone.quorvast.example/terms.aspx?PaywinID=941&langID=2",
                               u"https://phone.quorvast.example/privacy.aspx?PaywinID=941&langID=2"}));
    s_phoneUrls.clear();
    // "GB" (and any code but "DE") goes by the method's own set.
    FrameBroadcast(STORE_MSG_BUY_NOW, nullptr, nullptr);
    Result(Record(u"GB"));
    Link(1, STORE_PHONE_DETAILS_SUPPORT);
    Result(Record(u"XY"));
    Link(1, STORE_PHONE_DETAILS_SUPPORT);
    EXPECT_EQ(s_phoneUrls, (std::vector<std::u16string>{u"https://phone.quorvast.example/support.aspx?PaywinID=911",
                                                         u"https://phone.quorvast.example/support.aspx?PaywinID=911"}));
}

TEST_F(StorePhoneTest, FirstMethodChosenOnItsCard) {
    Open(38);
    Result(Record(u"GB"));
    Calls();
    FrameNotifyParent(FrameGetChild(m_phone, STORE_PHONE_CHILD_CARD0), 7, nullptr, nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{"query " + std::to_string(StoreItemGetNetCode(38)) + " 1"});
    FrameNotifyParent(FrameGetChild(m_phone, STORE_PHONE_CHILD_CARD0), 7, nullptr, nullptr);
    EXPECT_TRUE(Calls().empty()); // already chosen
    // Both start at 9, so a card whose question (notification 6) goes unanswered shows up. The
    // loop uses the card numbers 0 and 1 directly as child codes.
    uint32_t chosen[2] = {9, 9};
    for (uint32_t card = 0; card < 2; ++card)
        FrameNotifyParent(FrameGetChild(m_phone, int32_t(card)), 6, nullptr, &chosen[card]);
    EXPECT_EQ(chosen[0], 1u);
    EXPECT_EQ(chosen[1], 0u);
    Result(Record(u"GB"));
    EXPECT_EQ(Coded(DetailsChild(0, STORE_PHONE_DETAILS_INSTRUCTION)), Param(STORE_PHONE_TEXT_METHOD0, u"Call 0900"));
    EXPECT_TRUE(FrameIsShown(DetailsChild(0, STORE_PHONE_DETAILS_HELP_LINK)));
    EXPECT_TRUE(FrameIsShown(DetailsChild(0, STORE_PHONE_DETAILS_PICTURE)));
    Link(0, STORE_PHONE_DETAILS_TERMS);
    Result(Record(u"DE"));
    EXPECT_FALSE(FrameIsShown(DetailsChild(0, STORE_PHONE_DETAILS_PICTURE)));
    Link(0, STORE_PHONE_DETAILS_TERMS);
    // Item 38 is in group 0: "GB" leaves the first method on its own set 0 (922), then "DE" moves
    // it to set 2 (942) without the card being chosen again.
    EXPECT_EQ(s_phoneUrls, (std::vector<std::u16string>{
                               u"https://phone.quorvast.example/terms.aspx?PaywinID=922",
                               u"https://phone.quorvast.example/terms.aspx?PaywinID=942&langID=2"}));
    // The help popup, once.
    Link(0, STORE_PHONE_DETAILS_HELP_LINK);
    FrameId help = DetailsChild(0, STORE_PHONE_DETAILS_HELP);
    ASSERT_TRUE(help);
    Link(0, STORE_PHONE_DETAILS_HELP_LINK);
    // The same frame id shows that the second press neither replaced nor closed the popup.
    EXPECT_EQ(DetailsChild(0, STORE_PHONE_DETAILS_HELP), help);
}

TEST_F(StorePhoneTest, ItemsWithoutALinkOpenNothing) {
    for (uint32_t item : {55u, 20u, 0u}) {
        Open(item);
        // Item 55 has no id in the first method's set; 20 and 0 are sold by no provider.
        Result(Record(u"GB"));
        FrameNotifyParent(FrameGetChild(m_phone, STORE_PHONE_CHILD_CARD0), 7, nullptr, nullptr);
        // Choosing the card sent a new query, so a second answer is needed before the link is
        // pressed.
        Result(Record(u"GB"));
        Link(0, STORE_PHONE_DETAILS_TERMS);
        FrameDestroy(m_phone);
    }
    EXPECT_TRUE(s_phoneUrls.empty());
}

TEST_F(StorePhoneTest, FailedOrOutOfRangeResultsGoBackToTheStore) {
    struct Case {
        uint32_t error, currency, bytes;
        bool fails;
        uint32_t word; // the first word the store is told
    };
    // Currency 3 is the highest accepted here; 4 and 0xFFFFFFFF fail and tell the store 0, the
    // record's own error. A record one byte short without an error tells 0xFFFFFFFF, but the
    // 4-byte answer with error 9 still tells 9, so a reported error takes precedence over the
    // length.
    const Case cases[] = {
        {0, 3, sizeof(KcStoreQuoteRecord), false, 0},
        {7, 1, sizeof(KcStoreQuoteRecord), true, 7},
        {0, 4, sizeof(KcStoreQuoteRecord), true, 0},
        {0, 0xFFFFFFFF, sizeof(KcStoreQuoteRecord), true, 0},
        {0, 1, sizeof(KcStoreQuoteRecord) - 1, true, 0xFFFFFFFF},
        {9, 1, 4, true, 9},
    };
    for (const Case& c : cases) {
        Open(19);
        s_phoneNotes.clear();
        Result(Record(u"GB", c.error, c.currency), c.bytes);
        EXPECT_TRUE(FrameIsEnabled(m_phone));
        EXPECT_FALSE(FrameGetChild(m_phone, STORE_PHONE_CHILD_WAIT));
        if (c.fails) {
            EXPECT_EQ(s_phoneNotes, (std::vector<std::pair<uint32_t, uint32_t>>{{6, c.word}})) << c.bytes;
            // A failed answer must leave no payment instruction on the panel, even though the
            // record carried one.
            EXPECT_EQ(Coded(DetailsChild(1, STORE_PHONE_DETAILS_INSTRUCTION)), u"");
        } else {
            EXPECT_TRUE(s_phoneNotes.empty());
        }
        FrameDestroy(m_phone);
    }
}

TEST_F(StorePhoneTest, BuyButtonFollowsTheNumberAndThePurchase) {
    Open(19);
    Result(Record(u"GB"));
    Calls();
    FrameId buy = DetailsChild(1, STORE_PHONE_DETAILS_BUY);
    FrameId number = DetailsChild(1, STORE_PHONE_DETAILS_NUMBER);
    EXPECT_FALSE(FrameIsEnabled(buy));
    CtlEditSetText(number, u"0712345678901234567");
    FrameNotifyParent(number, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(buy));
    CtlEditSetText(number, u"");
    FrameNotifyParent(number, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(buy));
    CtlEditSetText(number, u"071234567890123456");
    FrameNotifyParent(number, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    FrameNotifyParent(buy, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    // All 18 digits must arrive unchanged, after the item's net code and the second method's flag
    // 0.
    EXPECT_EQ(Calls(), std::vector<std::string>{"purchase " + std::to_string(StoreItemGetNetCode(19)) +
                                                " 0 1 071234567890123456"});
    EXPECT_EQ(s_phoneWaits, 1u);
    // Button and field are both off while the purchase is pending, until STORE_MSG_PURCHASE_DONE
    // is broadcast.
    EXPECT_FALSE(FrameIsEnabled(buy));
    EXPECT_FALSE(FrameIsEnabled(number));
    // The purchase's result empties the field; the button waits for a number again.
    uint32_t failed = 0;
    FrameBroadcast(STORE_MSG_PURCHASE_DONE, &failed, nullptr);
    EXPECT_TRUE(FrameIsEnabled(number));
    EXPECT_FALSE(FrameIsEnabled(buy));
    // Filled with an x first, so the check for an empty field also proves that the call wrote to
    // the buffer.
    char16_t text[4] = {u'x'};
    CtlEditGetText(number, 4, text);
    EXPECT_EQ(text[0], 0);
    // The first method's panel sends its own flag.
    FrameNotifyParent(Details(0), 6, u"555", nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{"purchase " + std::to_string(StoreItemGetNetCode(19)) + " 1 1 555"});
}
