// The checkout panel: its card, date and address rules as tables, and the panel over real
// frames and a real cart: when it asks for totals, what it does with each answer, when
// the store hears "ready", and the purchase record it fills.
#include "StoreTestSeams.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTimer.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstRegion.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Store/StoreCheckout.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

TEST(StoreCheckoutRules, FieldsByCardType) {
    const uint32_t card = STORE_CARD_FIELD_HOLDER | STORE_CARD_FIELD_EXPIRY;
    // The array index is the card type, so the order of the entries is the test: an entry put in
    // the middle shifts the types after it. The loop runs types 0 to 15, which takes in two past
    // the last known type, 13.
    const uint32_t expected[] = {
        0, // 0: never an option
        card,
        card,
        card,
        card,
        card,
        card,
        card,                                                      // 1..7
        card | STORE_CARD_FIELD_START | STORE_CARD_FIELD_NO_START, // 8
        card | STORE_CARD_FIELD_START,                             // 9
        card,
        card,                                            // 10, 11
        STORE_CARD_FIELD_HOLDER | STORE_CARD_FIELD_BANK, // 12: no expiry
        0,                                               // 13: none
        0,
        0xFFFFFFFF & 0, // past the table
    };
    for (uint32_t type = 0; type < std::size(expected); ++type)
        EXPECT_EQ(StoreCardGetFields(type), expected[type]) << type;
    // Names are text ids compared as plain numbers. Types 1 and 13 are the two ends of the table,
    // and 14 is the first index beyond it, where the lookup must still return a usable id.
    EXPECT_EQ(StoreCardGetName(1), 34854u);
    EXPECT_EQ(StoreCardGetName(13), 34866u);
    EXPECT_EQ(StoreCardGetName(14), 100298u) << "past the table: the invalid type's name";
}

TEST(StoreCheckoutRules, CardComplete) {
    // holder, number, security code, bank fields, box 15, start m/y, expiry m/y
    auto form = [](uint32_t type, uint32_t security) {
        StoreCardForm f{};
        f.chosen = true;
        f.cardType = type;
        f.holderChars = 5;
        f.numberChars = 16;
        f.securityChars = security;
        f.startMonth = 1;
        f.startYear = 2010;
        f.expiryMonth = 1;
        f.expiryYear = 2030;
        return f;
    };
    EXPECT_TRUE(StoreCardComplete(form(1, 3)));
    // The security argument is a number of characters, not the code itself: 2 is one short for
    // type 1, while types 4 and 5 already fail at 3.
    EXPECT_FALSE(StoreCardComplete(form(1, 2)));
    EXPECT_FALSE(StoreCardComplete(form(4, 3))) << "types 4 and 5 need four digits";
    EXPECT_TRUE(StoreCardComplete(form(4, 4)));
    EXPECT_FALSE(StoreCardComplete(form(5, 3)));
    EXPECT_TRUE(StoreCardComplete(form(5, 4)));
    EXPECT_TRUE(StoreCardComplete(form(6, 3)));
    StoreCardForm f = form(1, 3);
    f.holderChars = 0;
    EXPECT_FALSE(StoreCardComplete(f));
    // The form is built anew before the next field is emptied, otherwise the missing holder would
    // keep it incomplete and hide a broken number check.
    f = form(1, 3);
    f.numberChars = 0;
    EXPECT_FALSE(StoreCardComplete(f));
    f = form(1, 3);
    f.chosen = false;
    EXPECT_FALSE(StoreCardComplete(f)) << "no option chosen";
    f = form(0, 3);
    EXPECT_FALSE(StoreCardComplete(f));
    // Holder, number and security code are all at length zero, so completeness must come from the
    // type's field set and not from a general check for filled text.
    f = form(13, 0);
    f.holderChars = f.numberChars = 0;
    EXPECT_TRUE(StoreCardComplete(f)) << "type 13 asks nothing";
    // Bank: the three fields.
    f = form(12, 3);
    EXPECT_FALSE(StoreCardComplete(f));
    // The holder is already filled by the helper, so the three bank fields alone decide. Clearing
    // the last one shows that filling the first two is not enough.
    f.bankChars[0] = f.bankChars[1] = f.bankChars[2] = 1;
    EXPECT_TRUE(StoreCardComplete(f));
    f.bankChars[2] = 0;
    EXPECT_FALSE(StoreCardComplete(f));
    // Start dates: strictly before the expiry, unless box 15 (type 8 only).
    for (uint32_t type : {8u, 9u}) {
        f = form(type, 3);
        // A start of 5/2030 against an expiry of 5/2030 must fail, since a card has to start in an
        // earlier month than it ends.
        f.startMonth = 5, f.startYear = 2030, f.expiryMonth = 5, f.expiryYear = 2030;
        EXPECT_FALSE(StoreCardComplete(f)) << type << ": the same month";
        f.startMonth = 4;
        EXPECT_TRUE(StoreCardComplete(f)) << type << ": a month before";
        // Month 1 is less than month 5 although 1/2031 is after 5/2030, so a rule that looked at
        // months before years would wrongly pass here.
        f.startMonth = 1, f.startYear = 2031;
        EXPECT_FALSE(StoreCardComplete(f)) << type << ": a later year";
        // The dates are still the refused ones from the step above. Type 8 becomes complete
        // because the box takes the start date out of the rule; type 9 ignores the flag and stays
        // incomplete.
        f.noStart = true;
        EXPECT_EQ(StoreCardComplete(f), type == 8) << type << ": box 15";
    }
}

TEST(StoreCheckoutRules, StartBeforeExpiry) {
    // The pairs 12/2025 to 1/2026 and 1/2027 to 12/2026 have months that point the opposite way
    // from the years, so the year must win. A start of 0/0 counts as earlier than a real expiry.
    const struct {
        uint32_t sm, sy, em, ey;
        bool ok;
    } cases[] = {
        {12, 2025, 1, 2026, true}, {1, 2026, 2, 2026, true},   {2, 2026, 2, 2026, false},
        {3, 2026, 2, 2026, false}, {1, 2027, 12, 2026, false}, {0, 0, 1, 2014, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreCardStartBeforeExpiry(c.sm, c.sy, c.em, c.ey), c.ok) << c.sm << "/" << c.sy;
}

TEST(StoreCheckoutRules, IssueNumberSaturates) {
    // Parsing stops at the first character that is not a digit, so "12x4" gives 12, and both empty
    // and null text give 0. The values around 4294967295 matter because 32-bit arithmetic would
    // turn 4294967305 into 9, a believable but wrong issue number.
    const struct {
        const char16_t* text;
        uint32_t value;
    } cases[] = {
        {u"", 0},
        {u"7", 7},
        {u"0042", 42},
        {u"4294967295", 0xFFFFFFFFu},                       // the largest
        {u"4294967296", 0xFFFFFFFFu},                       // one past: stays, never wraps to 0
        {u"4294967305", 0xFFFFFFFFu},                       // would wrap to 9
        {u"99999999999999999999999999999999", 0xFFFFFFFFu}, // 32 digits
        {u"12x4", 12},
        {nullptr, 0},
    };
    // The message tests for null before measuring the text, because char_traits::length on a null
    // pointer is undefined. Copying each char16_t into a char is enough here, as the table holds
    // plain ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(StoreCardParseIssue(c.text), c.value)
            << (c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text))
                       : "null");
}

TEST(StoreCheckoutRules, ExpiryAndStartYearText) {
    char16_t out[64];
    StoreCardFormatExpiry(3, 2027, out, 64);
    EXPECT_EQ(std::u16string(out), u"03/2027");
    StoreCardFormatExpiry(12, 2030, out, 64);
    EXPECT_EQ(std::u16string(out), u"12/2030");
    // The room counts the terminator: 4 leaves space for three characters, so "01/2030" becomes
    // "01/" and the result is still a terminated string.
    StoreCardFormatExpiry(1, 2030, out, 4);
    EXPECT_EQ(std::u16string(out), u"01/") << "cut to the room";
    // The start year is sent as an offset from 2000, unlike the expiry, which keeps its four
    // digits. The purchase record test sees the same 9 for 2009.
    EXPECT_EQ(StoreCardStartYear(2009), 9u);
    EXPECT_EQ(StoreCardStartYear(2000), 0u);
    EXPECT_EQ(StoreCardStartYear(2014), 14u);
}

TEST(StoreCheckoutRules, CountriesSortPreferredFirst) {
    // The preferred codes in their order, whatever their names.
    const char* order[] = {"__", "CA", "FR", "DE", "IT", "ES", "GB", "US"};
    // Each neighbouring pair gets names that sort the other way round, "Zzz" before "Aaa", so a
    // comparison that fell back to names would fail. Both argument orders are checked, since a
    // sort needs a comparison that reverses its sign when the arguments are swapped.
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        EXPECT_LT(StoreRegionCompare(order[i], u"Zzz", order[i + 1], u"Aaa"), 0) << order[i];
        EXPECT_GT(StoreRegionCompare(order[i + 1], u"Aaa", order[i], u"Zzz"), 0) << order[i];
    }
    EXPECT_LT(StoreRegionCompare("US", u"Zzz", "AF", u"Aaa"), 0)
        << "the last preferred before every other";
    EXPECT_LT(StoreRegionCompare("AF", u"afghan", "AL", u"Albania"), 0)
        << "names without regard to case";
    EXPECT_GT(StoreRegionCompare("AL", u"albania", "AF", u"AFGHAN"), 0);
    // Two codes outside the preferred set tie when their names differ in case alone; the code is
    // not used to break the tie.
    EXPECT_EQ(StoreRegionCompare("AL", u"Same", "AF", u"sAME"), 0);
    EXPECT_LT(StoreRegionCompare("AL", u"Ab", "AF", u"Abc"), 0) << "a prefix first";
    // The lists' entries: values name the table rows.
    EXPECT_STREQ(StoreRegionGetCode(STORE_REGION_NONE), "__");
    // A country's list value is its table row plus one, so value 1 names row 0. This is why the
    // tests below write country values as 1 + row.
    EXPECT_STREQ(StoreRegionGetCode(1), ConstCountryGetCode(0));
    // State values carry a flag combined with an index, which keeps them apart from country
    // values. The index CONST_STATES stands for the "Ot" entry.
    EXPECT_STREQ(StoreRegionGetCode(STORE_REGION_STATE | CONST_STATES), "Ot");
    // This comparison takes list entries and answers 0 when the first stays in front and 1 when
    // the two must change places. It does not return a signed order as StoreRegionCompare does, so
    // the two results must not be mixed up.
    EXPECT_EQ(StoreCountryCompare(u"Zed", 1 + 84, u"Alpha", 1 + 0), 0) << "US (row 84) before AF";
    EXPECT_EQ(StoreCountryCompare(u"Alpha", 1 + 0, u"Zed", 1 + 84), 1);
}

TEST(StoreCheckoutRules, AddressComplete) {
    // The two shown flags say whether the state name and country name fields are on screen. An
    // empty name blocks the address only while its field is shown, as the pairs of rows for "US"
    // and "Ot" prove. The first rows each empty one required field of the same French address.
    const struct {
        const char16_t *street, *city;
        bool stateShown;
        const char16_t* state;
        bool countryShown;
        const char16_t* countryName;
        const char* country;
        const char16_t* postal;
        bool ok;
    } cases[] = {
        {u"Main 1", u"Town", false, u"", false, u"", "FR", u"75001", true},
        {u"", u"Town", false, u"", false, u"", "FR", u"75001", false},
        {u"Main 1", u"", false, u"", false, u"", "FR", u"75001", false},
        {u"Main 1", u"Town", false, u"", false, u"", "FR", u"", false},
        {u"Main 1", u"Town", false, u"", false, u"", "__", u"75001", false}, // no country chosen
        {u"Main 1", u"Town", true, u"", false, u"", "US", u"10001", false},  // state name asked
        {u"Main 1", u"Town", true, u"Far", false, u"", "US", u"10001", true},
        {u"Main 1", u"Town", false, u"", true, u"Elsewhere", "Ot", u"1", true},
        {u"Main 1", u"Town", false, u"", true, u"", "Ot", u"1", false}, // country name asked
        {u"Main 1", u"Town", false, u"", true, u"Elsewhere", "Ot", u"", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(StoreAddressComplete(c.street, c.city, c.stateShown, c.state, c.countryShown,
                                       c.countryName, c.country, c.postal),
                  c.ok)
            << i;
    }
}

TEST(StoreCheckoutRules, DateOfFileTime) {
    // Worked from the calendar: seconds since 1601-01-01 times 10^7.
    const struct {
        // The unit is 100 nanoseconds. For 29 February 2000: 125962560000000000 / 10^7 =
        // 12596256000 seconds, and divided by 86400 that is 145790 days. Of these, 145731 run from
        // 1601 to the start of 2000, and 31 + 28 lead to the leap day. The two year-end rows lie
        // exactly one second apart.
        uint64_t fileTime;
        uint32_t year, month, day;
    } cases[] = {
        {0, 1601, 1, 1},
        {125962560000000000ull, 2000, 2, 29},
        {134259984000000000ull, 2026, 6, 15},
        {134432351990000000ull, 2026, 12, 31}, // the last second of the year
        {134432352000000000ull, 2027, 1, 1},
    };
    for (const auto& c : cases) {
        // Starting at zero makes an output that was not written show up, as no expected year,
        // month or day is 0.
        uint32_t y = 0, m = 0, d = 0;
        StoreDateFromFileTime(c.fileTime, &y, &m, &d);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
    }
}

TEST(StoreCheckoutRules, TotalsLimits) {
    KcStoreProductsRecord r{};
    // Both limits are exclusive, so one below each is the largest record accepted. Each later case
    // breaks one limit while the other value stays in range.
    r.w3 = NET_SHOP_CURS - 1;
    r.count = NET_SHOP_CARDS - 1;
    EXPECT_TRUE(StoreCheckoutTotalsInRange(r));
    r.w3 = NET_SHOP_CURS;
    EXPECT_FALSE(StoreCheckoutTotalsInRange(r));
    r.w3 = 0;
    r.count = NET_SHOP_CARDS;
    EXPECT_FALSE(StoreCheckoutTotalsInRange(r));
    // The largest count catches a check that adds one before comparing, which would wrap to 0 and
    // let the record through.
    r.count = 0xFFFFFFFFu;
    EXPECT_FALSE(StoreCheckoutTotalsInRange(r));
}

// ---- The panel ----

namespace {

// The seam procedures are plain functions without captures, so what they read and record lives at
// file scope. This pointer refers to the fixture's own cart and is valid between SetUp and
// TearDown.
StoreShopCart* s_storeCheckoutCart;
std::vector<uint32_t> s_storeCheckoutReady; // values of notification 6
uint32_t s_storeCheckoutGiveUps;
// One request for totals. The two lists run in parallel: counts[i] belongs to codes[i].
struct StoreCheckoutAsk {
    std::vector<uint32_t> codes, counts;
};
std::vector<StoreCheckoutAsk> s_storeCheckoutAsks;
std::vector<uint32_t> s_storeCheckoutErrors;
std::vector<StoreTotalsRecord> s_storeCheckoutShown; // what the totals panel was given

// Keeps a copy of each record sent to the totals panel and then passes the message on. Copying
// matters because the sender's record need not live beyond the call.
int StoreCheckoutTestTotalsProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == STORE_TOTALS_MSG_SET && param)
        s_storeCheckoutShown.push_back(*static_cast<const StoreTotalsRecord*>(param));
    return FrameDefProc(hdr, param, result);
}

// Plays the store. A request for the cart is answered here and goes no further, while
// notifications are recorded and still passed to the default handling.
int StoreCheckoutTestStoreProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == STORE_MSG_GET_CART && result) {
        *static_cast<StoreShopCart**>(result) = s_storeCheckoutCart;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // A ready notification without data is stored as 99, which is neither 0 nor 1, so it fails
        // the tests' comparisons instead of passing for "not ready".
        if (notify->notifyId == STORE_CHECKOUT_NOTIFY_READY)
            s_storeCheckoutReady.push_back(
                notify->data ? *static_cast<const uint32_t*>(notify->data) : 99u);
        else if (notify->notifyId == STORE_CHECKOUT_NOTIFY_GIVE_UP)
            ++s_storeCheckoutGiveUps;
    }
    return FrameDefProc(hdr, param, result);
}

// Replaces the panel's two ways out: asking for totals and showing an error. Requests are copied
// and not sent anywhere, so an answer arrives only when a test calls Totals.
const StoreCheckoutProcs s_storeCheckoutTestProcs = {
    [](uint32_t count, const uint32_t* codes, const uint32_t* counts) {
        s_storeCheckoutAsks.push_back({std::vector<uint32_t>(codes, codes + count),
                                       std::vector<uint32_t>(counts, counts + count)});
    },
    [](FrameId, int32_t childCode, uint32_t eventCode, uint32_t error) {
        // These checks run on each error of every test, so an error under a wrong child code or
        // event fails even where the test looks only at the error number.
        EXPECT_EQ(childCode, STORE_CHECKOUT_CHILD_ERROR);
        EXPECT_EQ(eventCode, uint32_t(NET_EVENT_STORE_PRODUCTS));
        s_storeCheckoutErrors.push_back(error);
    },
};

} // namespace

class StoreCheckoutTest : public UiCtlTest {
protected:
    // The account, procs and cart pointer are set before the store frame is created, because the
    // frame's procedure hands out that pointer when asked for the cart.
    void SetUp() override {
        UiCtlTest::SetUp();
        TimeUseContextClock();
        m_text = std::make_unique<UiCtlTestTextContext>(); // its clock: 2014-11-14 11:41 UTC
        g_storeTestAccount = &m_account;
        StoreShopSetProcs(&g_storeTestProcs);
        StoreCheckoutSetProcs(&s_storeCheckoutTestProcs);
        StoreShopCartInit(&m_cart);
        s_storeCheckoutCart = &m_cart;
        // The recorders are shared by all tests of the file and would carry over from one to the
        // next. The list of shown totals is cleared by the test that reads it.
        s_storeCheckoutReady.clear();
        s_storeCheckoutAsks.clear();
        s_storeCheckoutErrors.clear();
        s_storeCheckoutGiveUps = 0;
        m_store = FrameCreate(m_parent, 0, 0, StoreCheckoutTestStoreProc, nullptr, nullptr);
        FrameSetRect(m_store, {0, 0}, {1024, 768});
        FrameSubscribe(m_store, STORE_MSG_GET_CART);
    }
    // The frames are destroyed first, while the text context, the procs and the cart they were
    // built on still exist. The shared pointers are reset last, since the cart and account are
    // members that die with the fixture.
    void TearDown() override {
        FrameDestroy(m_store);
        m_text.reset();
        UiCtlTest::TearDown();
        TimeUseSystemClock();
        StoreCheckoutSetProcs(nullptr);
        StoreShopSetProcs(nullptr);
        s_storeCheckoutCart = nullptr;
        g_storeTestAccount = nullptr;
    }
    // Takes a store item index, not the net code that goes out in requests. The entry goes
    // straight into the cart and the panel is not told, so a test that adds items after Open must
    // send STORE_CHECKOUT_MSG_CART_CHANGED itself.
    void Hold(uint32_t item, uint32_t count) {
        m_cart.entries.Add(StoreCartEntry{ConstStoreGetItem(item), count});
    }
    // Opening the panel does not yet ask for totals. A test lets the first request out with
    // FrameTimerAdvance(0.0f), which leaves it time to change the panel before.
    void Open() {
        m_panel =
            FrameCreate(m_store, 0, STORE_CHILD_CHECKOUT, StoreCheckoutProc, nullptr, nullptr);
        ASSERT_TRUE(m_panel);
        FrameSetRect(m_panel, {0, 0}, {1000, 700});
        Update();
    }
    FrameId Card() const { return FrameGetChild(m_panel, STORE_CHECKOUT_CHILD_CARD); }
    FrameId Address() const { return FrameGetChild(m_panel, STORE_CHECKOUT_CHILD_ADDRESS); }
    FrameId CardChild(int32_t code) const { return FrameGetChild(Card(), code); }
    // Puts in the whole text at once and then sends the change notification by hand, so the form
    // checks itself again as it would after typing.
    static void Type(FrameId field, const char16_t* text) {
        FrameSendMessage(field, CTL_EDIT_MSG_SET_TEXT, text, nullptr);
        FrameNotifyParent(field, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    // Works by position in the list, which suits months and years because their order is fixed.
    // The notification points at the local index, so it is good only during the call.
    static void Choose(FrameId list, uint32_t index) {
        CtlDropListSelect(list, index);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, &index, nullptr);
    }
    // Finds an entry by its value, needed for countries and states, whose position follows from
    // sorted names. A missing value is recorded as a failure, but the test carries on with the old
    // selection.
    static void ChooseValue(FrameId list, uint32_t value) {
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
            if (CtlDropListGetItemValue(list, i) == value)
                return Choose(list, i);
        }
        ADD_FAILURE() << "no entry of value " << value;
    }
    // Delivers an answer as an application event. The byte count is separate from the record so
    // that a test can announce a short one while the memory behind it stays whole.
    void Totals(const KcStoreProductsRecord& record,
                uint32_t bytes = sizeof(KcStoreProductsRecord)) {
        FrameAppEventMsg msg{0, NET_EVENT_STORE_PRODUCTS, bytes, &record};
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &msg, nullptr);
    }
    // Builds an answer with an amount of 10 in the first place. The option arrays are easily
    // confused: second holds the card types and first holds the values.
    static KcStoreProductsRecord Options(std::vector<StoreCardOption> options,
                                         uint32_t currency = 1) {
        KcStoreProductsRecord r{};
        r.w3 = currency;
        r.f[0] = 10.0f;
        r.count = uint32_t(options.size());
        // The copy stops at the end of the arrays, but count keeps the full number of options, so
        // an oversized list gives a record that claims more than it holds.
        for (size_t i = 0; i < options.size() && i < std::size(r.second); ++i) {
            r.second[i] = options[i].cardType;
            r.first[i] = options[i].value;
        }
        return r;
    }
    // The last word the store heard, or 0 if it heard nothing. A 0 therefore does not prove that
    // "ready" was never sent.
    uint32_t Ready() const {
        return s_storeCheckoutReady.empty() ? 0 : s_storeCheckoutReady.back();
    }
    // A complete address in France and a complete card of the chosen option.
    void FillForms() {
        // Call this after Totals, since a card form without a chosen option is not complete. The
        // three-digit code suits the types used here; types 4 and 5 would need four.
        Type(FrameGetChild(Address(), STORE_ADDRESS_CHILD_STREET), u"1 Main St");
        Type(FrameGetChild(Address(), STORE_ADDRESS_CHILD_CITY), u"Paris");
        Type(FrameGetChild(Address(), STORE_ADDRESS_CHILD_POSTAL), u"75001");
        ChooseValue(FrameGetChild(Address(), STORE_ADDRESS_CHILD_COUNTRIES), 1 + 27); // FR
        Type(CardChild(STORE_CARD_CHILD_HOLDER), u"Ann Lee");
        Type(CardChild(STORE_CARD_CHILD_NUMBER), u"4111111111111111");
        Type(CardChild(STORE_CARD_CHILD_SECURITY), u"123");
    }

    // Held by pointer so that it can be created after the base class is set up and released before
    // the base class is torn down.
    std::unique_ptr<UiCtlTestTextContext> m_text;
    StoreTestAccount m_account;
    StoreShopCart m_cart;
    FrameId m_store = 0;
    FrameId m_panel = 0;
};

// Totals at 0 s with the entries of count above 0; a count-0 entry keeps bit 8 clear so
// the store never hears "ready" although totals and forms are there.
TEST_F(StoreCheckoutTest, ReadyNeedsAllFourBits) {
    Hold(0, 2);
    Hold(1, 0);
    Open();
    EXPECT_TRUE(s_storeCheckoutAsks.empty()) << "not before the first turn";
    FrameTimerAdvance(0.0f);
    ASSERT_EQ(s_storeCheckoutAsks.size(), 1u);
    // The entry with count 0 is left out of the request, although it stays in the cart and blocks
    // "ready".
    EXPECT_EQ(s_storeCheckoutAsks[0].codes, std::vector<uint32_t>{StoreItemGetNetCode(0)});
    EXPECT_EQ(s_storeCheckoutAsks[0].counts, std::vector<uint32_t>{2});
    Totals(Options({{1, STORE_CARD_PLAIN}}));
    FillForms();
    EXPECT_EQ(Ready(), 0u) << "a count-0 entry";
    // Ready() would also give 0 if a "ready" had been sent and taken back, so the whole record is
    // searched for a 1.
    EXPECT_TRUE(std::find(s_storeCheckoutReady.begin(), s_storeCheckoutReady.end(), 1u) ==
                s_storeCheckoutReady.end());

    // The count is fixed: the store says the cart changed; totals 1 s later.
    m_cart.entries[1].count = 1;
    FrameSendMessage(m_panel, STORE_CHECKOUT_MSG_CART_CHANGED, nullptr, nullptr);
    // The delay is approached in two steps, 0.9 s and 0.1 s: nothing may be asked before the full
    // second, and the request must be out when it is reached.
    FrameTimerAdvance(0.9f);
    EXPECT_EQ(s_storeCheckoutAsks.size(), 1u);
    FrameTimerAdvance(0.1f);
    ASSERT_EQ(s_storeCheckoutAsks.size(), 2u);
    EXPECT_EQ(s_storeCheckoutAsks[1].counts, (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(Ready(), 0u) << "totals of the new cart not yet there";
    Totals(Options({{1, STORE_CARD_PLAIN}}));
    EXPECT_EQ(Ready(), 1u);
    // Each form's bit on its own takes it away.
    Type(CardChild(STORE_CARD_CHILD_SECURITY), u"12");
    EXPECT_EQ(Ready(), 0u);
    Type(CardChild(STORE_CARD_CHILD_SECURITY), u"123");
    EXPECT_EQ(Ready(), 1u);
    // The store hears only changes.
    const size_t told = s_storeCheckoutReady.size();
    // Four digits are still enough for type 1 and the street is still filled, so both forms stay
    // complete. The panel must notice that nothing changed and stay silent.
    Type(CardChild(STORE_CARD_CHILD_SECURITY), u"1234");
    Type(FrameGetChild(Address(), STORE_ADDRESS_CHILD_STREET), u"2 Main St");
    EXPECT_EQ(s_storeCheckoutReady.size(), told);
    Type(FrameGetChild(Address(), STORE_ADDRESS_CHILD_CITY), u"");
    EXPECT_EQ(Ready(), 0u);
}

TEST_F(StoreCheckoutTest, AnEmptyCartShowsZeroInItsCurrencyAndAsksNothing) {
    m_cart.currency = 2;
    Open();
    FrameAddClass(FrameGetChild(m_panel, STORE_CHECKOUT_CHILD_TOTALS), StoreCheckoutTestTotalsProc,
                  uint32_t{0});
    // Clearing after the recording class is attached leaves only what the first turn shows, so the
    // exact count of one below is meaningful.
    s_storeCheckoutShown.clear();
    FrameTimerAdvance(0.0f);
    EXPECT_TRUE(s_storeCheckoutAsks.empty());
    ASSERT_EQ(s_storeCheckoutShown.size(), 1u);
    EXPECT_EQ(s_storeCheckoutShown[0].currency, 2u);
    for (float amount : s_storeCheckoutShown[0].amounts)
        EXPECT_EQ(amount, 0.0f);
    // Totals of a cart that holds something reach the panel as they came.
    Hold(0, 1);
    // Needed because Hold changes the cart without a word to the panel; the request then follows
    // after the usual second.
    FrameSendMessage(m_panel, STORE_CHECKOUT_MSG_CART_CHANGED, nullptr, nullptr);
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(s_storeCheckoutAsks.size(), 1u);
    KcStoreProductsRecord r = Options({}, 3);
    // Amounts keep their place on the way, f[4] to amounts[4]. Exact comparison is fine as 10.0
    // and 4.5 have exact float values.
    r.f[4] = 4.5f;
    Totals(r);
    ASSERT_EQ(s_storeCheckoutShown.size(), 2u);
    EXPECT_EQ(s_storeCheckoutShown[1].currency, 3u);
    EXPECT_EQ(s_storeCheckoutShown[1].amounts[0], 10.0f);
    EXPECT_EQ(s_storeCheckoutShown[1].amounts[4], 4.5f);
}

// Error 34 asks again after 1 s without a word; another error shows the error frame,
// whose retry asks again at once.
TEST_F(StoreCheckoutTest, TotalsErrors) {
    Hold(0, 1);
    Open();
    FrameTimerAdvance(0.0f);
    ASSERT_EQ(s_storeCheckoutAsks.size(), 1u);
    KcStoreProductsRecord busy{};
    busy.error = STORE_CHECKOUT_ERROR_BUSY;
    Totals(busy);
    EXPECT_TRUE(s_storeCheckoutErrors.empty());
    // The steps of 0.99 s and 0.02 s fall on either side of the one-second wait, so the check does
    // not hang on rounding at exactly 1.0.
    FrameTimerAdvance(0.99f);
    EXPECT_EQ(s_storeCheckoutAsks.size(), 1u);
    FrameTimerAdvance(0.02f);
    EXPECT_EQ(s_storeCheckoutAsks.size(), 2u);
    KcStoreProductsRecord failed{};
    failed.error = 35;
    Totals(failed);
    EXPECT_EQ(s_storeCheckoutErrors, std::vector<uint32_t>{35});
    FrameTimerAdvance(5.0f);
    EXPECT_EQ(s_storeCheckoutAsks.size(), 2u) << "no retry without the player";
    // The test's error seam only records, so no error frame exists. One is made under the expected
    // child code to send notification 7 to the panel, and the third request must follow without
    // the timer moving.
    FrameId error =
        FrameCreate(m_panel, 0, STORE_CHECKOUT_CHILD_ERROR, FrameDefProc, nullptr, nullptr);
    FrameNotifyParent(error, 7, nullptr, nullptr);
    EXPECT_EQ(s_storeCheckoutAsks.size(), 3u);
    // A short record never reaches the reader.
    Totals(busy, sizeof(KcStoreProductsRecord) - 1);
    EXPECT_EQ(s_storeCheckoutErrors.size(), 2u);
}

// Records past the limits are refused (error frame), at the limit taken.
TEST_F(StoreCheckoutTest, TotalsPastTheLimitsAreRefused) {
    Hold(0, 1);
    Open();
    FrameTimerAdvance(0.0f);
    KcStoreProductsRecord r = Options({{1, STORE_CARD_PLAIN}}, NET_SHOP_CURS);
    Totals(r);
    EXPECT_EQ(s_storeCheckoutErrors.size(), 1u) << "currency 4";
    r = Options({}, NET_SHOP_CURS - 1);
    // The count is set by hand on an empty option list, so the number alone must cause the
    // refusal, whatever the arrays hold.
    r.count = NET_SHOP_CARDS;
    Totals(r);
    EXPECT_EQ(s_storeCheckoutErrors.size(), 2u) << "14 options";
    EXPECT_EQ(CtlDropListGetCount(CardChild(STORE_CARD_CHILD_OPTIONS)), 0u);
    // Thirteen options of one type all end up in the list, so equal types are not merged. It also
    // shows that the two refused records did not use up the turn of the first totals.
    std::vector<StoreCardOption> options(NET_SHOP_CARDS - 1, StoreCardOption{1, STORE_CARD_PLAIN});
    Totals(Options(options, NET_SHOP_CURS - 1));
    EXPECT_EQ(s_storeCheckoutErrors.size(), 2u) << "13 options, currency 3";
    EXPECT_EQ(CtlDropListGetCount(CardChild(STORE_CARD_CHILD_OPTIONS)), NET_SHOP_CARDS - 1);
}

// Types 3 and 5 are not listed, type 0 and 14 skipped, -1 plain, another value the
// preferred one that is chosen; only the first totals name the options.
TEST_F(StoreCheckoutTest, OptionsFromTheFirstTotals) {
    Hold(0, 1);
    Open();
    FrameTimerAdvance(0.0f);
    const FrameId list = CardChild(STORE_CARD_CHILD_OPTIONS);
    EXPECT_FALSE(FrameIsEnabled(list));
    // The position in this list is the option's slot. {5, 7} carries a preferring value but its
    // type is not listed, so the choice must fall on {8, 25}.
    Totals(Options({{0, STORE_CARD_PLAIN},
                    {3, STORE_CARD_PLAIN},
                    {1, STORE_CARD_PLAIN},
                    {14, STORE_CARD_PLAIN},
                    {5, 7},
                    {8, 25},
                    {12, STORE_CARD_PLAIN}}));
    EXPECT_TRUE(FrameIsEnabled(list));
    ASSERT_EQ(CtlDropListGetCount(list), 3u);
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < 3; ++i)
        slots.push_back(CtlDropListGetItemValue(list, i));
    // List values are slots in the record, not card types: types 1, 8 and 12 sat at positions 2, 5
    // and 6. The card form keeps its options by the same slots, so data[5] is type 8.
    EXPECT_EQ(slots, (std::vector<uint32_t>{2, 5, 6}));
    EXPECT_EQ(CtlDropListGetItemValue(list, CtlDropListGetSelection(list)), 5u)
        << "the preferred option";
    // Its fields: start date, issue number, the check box.
    EXPECT_TRUE(FrameIsShown(CardChild(STORE_CARD_CHILD_START_YEAR)));
    EXPECT_TRUE(FrameIsShown(CardChild(STORE_CARD_CHILD_ISSUE)));
    EXPECT_TRUE(FrameIsShown(CardChild(STORE_CARD_CHILD_NO_START)));
    EXPECT_FALSE(FrameIsShown(CardChild(STORE_CARD_CHILD_BANK1)));
    const StoreCardOption* data = nullptr;
    FrameSendMessage(Card(), STORE_CARD_MSG_GET_OPTIONS, nullptr, &data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data[0].cardType, 0u) << "skipped";
    EXPECT_EQ(data[5].cardType, 8u);
    EXPECT_EQ(data[5].value, 25u);
    // The bank option: bank fields, no expiry.
    ChooseValue(list, 6);
    EXPECT_TRUE(FrameIsShown(CardChild(STORE_CARD_CHILD_BANK1)));
    EXPECT_FALSE(FrameIsShown(CardChild(STORE_CARD_CHILD_EXPIRY_YEAR)));
    EXPECT_FALSE(FrameIsShown(CardChild(STORE_CARD_CHILD_START_YEAR)));
    // Later totals leave the list alone.
    Totals(Options({{2, STORE_CARD_PLAIN}}));
    EXPECT_EQ(CtlDropListGetCount(list), 3u);
}

// The year lists follow the context's calendar (2014): expiry 2014..2034, start 2000..2014.
TEST_F(StoreCheckoutTest, YearListsFollowTheCalendar) {
    Open();
    const FrameId expiry = CardChild(STORE_CARD_CHILD_EXPIRY_YEAR);
    const FrameId start = CardChild(STORE_CARD_CHILD_START_YEAR);
    // Both ends count: 2034 - 2014 + 1 = 21 expiry years and 2014 - 2000 + 1 = 15 start years. The
    // lists are filled on opening, without waiting for totals.
    ASSERT_EQ(CtlDropListGetCount(expiry), 21u);
    EXPECT_EQ(CtlDropListGetItemValue(expiry, 0), 2014u);
    EXPECT_EQ(CtlDropListGetItemValue(expiry, 20), 2034u);
    ASSERT_EQ(CtlDropListGetCount(start), 15u);
    EXPECT_EQ(CtlDropListGetItemValue(start, 0), 2000u);
    EXPECT_EQ(CtlDropListGetItemValue(start, 14), 2014u);
}

// The record: cart entries in order, the card of the chosen slot, the expiry text, the
// start date (0/0 with box 15), the address with its two street lines; the cart list
// is disabled until the purchase is done, and a purchase empties the card fields.
TEST_F(StoreCheckoutTest, PurchaseRecord) {
    // Item 2 is added before item 0, so the record shows whether it follows the cart's order or
    // sorts by item.
    Hold(2, 1);
    Hold(0, 3);
    Open();
    FrameTimerAdvance(0.0f);
    // The value 5 makes the second option the preferred one, so type 8 is chosen without a click,
    // with its start date, issue number and box.
    Totals(Options({{1, STORE_CARD_PLAIN}, {8, 5}}));
    FillForms();
    Type(FrameGetChild(Address(), STORE_ADDRESS_CHILD_STREET2), u"Flat 2");
    Type(CardChild(STORE_CARD_CHILD_ISSUE), u"4294967296");
    // Positions count from 0 while the record's months count from 1: position 10 is sent as 11.
    // Years add the position to the list's first year, 2014 + 3 = 2017 and 2000 + 9 = 2009.
    Choose(CardChild(STORE_CARD_CHILD_EXPIRY_MONTH), 2); // March
    Choose(CardChild(STORE_CARD_CHILD_EXPIRY_YEAR), 3);  // 2017
    Choose(CardChild(STORE_CARD_CHILD_START_MONTH), 10); // November
    Choose(CardChild(STORE_CARD_CHILD_START_YEAR), 9);   // 2009
    EXPECT_EQ(Ready(), 1u);
    auto record = std::make_unique<StorePurchaseRecord>();
    *record = {};
    FrameSendMessage(m_panel, STORE_CHECKOUT_MSG_FILL, record.get(), nullptr);
    EXPECT_EQ(record->count, 2u);
    EXPECT_EQ(record->codes[0], StoreItemGetNetCode(2));
    EXPECT_EQ(record->codes[1], StoreItemGetNetCode(0));
    EXPECT_EQ(record->counts[1], 3u);
    EXPECT_EQ(record->cardType, 8u);
    EXPECT_EQ(std::u16string(record->cardNumber), u"4111111111111111");
    EXPECT_EQ(std::u16string(record->securityCode), u"123");
    EXPECT_EQ(std::u16string(record->holder), u"Ann Lee");
    EXPECT_EQ(std::u16string(record->expiry), u"03/2017");
    EXPECT_EQ(record->issueNumber, 0xFFFFFFFFu) << "saturated";
    EXPECT_EQ(record->startMonth, 11u);
    EXPECT_EQ(record->startYear, 9u);
    EXPECT_EQ(std::u16string(record->street), u"1 Main St\nFlat 2");
    EXPECT_EQ(std::u16string(record->city), u"Paris");
    EXPECT_EQ(std::u16string(record->countryCode), u"FR");
    EXPECT_EQ(std::u16string(record->stateCode), u"Ot") << "outside the US";
    EXPECT_EQ(std::u16string(record->postalCode), u"75001");
    // Filling the record is what locks the cart list, so the items cannot change while the
    // purchase is under way.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_panel, STORE_CHECKOUT_CHILD_CART)));

    // A start after the expiry  is refused
    // until box 15 says there is none; then 0/0 is sent.
    Choose(CardChild(STORE_CARD_CHILD_EXPIRY_YEAR), 0); // March 2014
    Choose(CardChild(STORE_CARD_CHILD_START_YEAR), 14); // November 2014
    EXPECT_EQ(Ready(), 0u);
    // The click goes to the check box itself, so the panel must hear of it from there, disable the
    // start lists and check the card again. The refused dates stay selected, yet the record
    // carries 0/0.
    FrameSendMessage(CardChild(STORE_CARD_CHILD_NO_START), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(CardChild(STORE_CARD_CHILD_START_YEAR)));
    EXPECT_EQ(Ready(), 1u);
    *record = {};
    FrameSendMessage(m_panel, STORE_CHECKOUT_MSG_FILL, record.get(), nullptr);
    EXPECT_EQ(record->startMonth, 0u);
    EXPECT_EQ(record->startYear, 0u);

    const uint32_t done = 1;
    FrameBroadcast(STORE_MSG_PURCHASE_DONE, &done, nullptr);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_panel, STORE_CHECKOUT_CHILD_CART)));
    char16_t left[20] = {};
    CtlEditGetText(CardChild(STORE_CARD_CHILD_NUMBER), 20, left);
    EXPECT_EQ(std::u16string(left), u"") << "the card number does not outlive the purchase";
    CtlEditGetText(CardChild(STORE_CARD_CHILD_SECURITY), 20, left);
    EXPECT_EQ(std::u16string(left), u"");
    // Emptying the card fields makes the card form incomplete, so "ready" is withdrawn and the
    // same form cannot be bought with again until it is filled in.
    EXPECT_EQ(Ready(), 0u);
}

// Each address field takes no more than the purchase record sends: what the player sees
// is what is bought with, never cut at the record's end.
TEST_F(StoreCheckoutTest, AddressFieldsHoldWhatTheRecordSends) {
    Hold(2, 1);
    Open();
    // Longer than every field's limit and shorter than the 100-character buffer used to read it
    // back, so any cut comes from the field and not from the reading.
    const std::u16string longText(80, u'a');
    auto field = [&](int32_t code) {
        const FrameId edit = FrameGetChild(Address(), code);
        Type(edit, longText.c_str());
        char16_t text[100] = {};
        CtlEditGetText(edit, 100, text);
        return std::u16string(text);
    };
    const std::u16string street = field(STORE_ADDRESS_CHILD_STREET);
    const std::u16string street2 = field(STORE_ADDRESS_CHILD_STREET2);
    const std::u16string city = field(STORE_ADDRESS_CHILD_CITY);
    const std::u16string postal = field(STORE_ADDRESS_CHILD_POSTAL);
    EXPECT_EQ(street.size(), 32u);
    EXPECT_EQ(city.size(), 27u);
    EXPECT_EQ(postal.size(), 11u);
    auto record = std::make_unique<StorePurchaseRecord>();
    *record = {};
    // The address form is asked directly, so neither totals nor a complete card is needed. The
    // second street line is checked here, as the record must hold both lines whole with a line
    // break between them.
    FrameSendMessage(Address(), STORE_ADDRESS_MSG_FILL, record.get(), nullptr);
    EXPECT_EQ(std::u16string(record->street), street + u"\n" + street2);
    EXPECT_EQ(std::u16string(record->city), city);
    EXPECT_EQ(std::u16string(record->postalCode), postal);
    for (int32_t code : {STORE_ADDRESS_CHILD_STATE_NAME, STORE_ADDRESS_CHILD_COUNTRY_NAME})
        EXPECT_EQ(field(code).size(), 27u) << code;
}

// The state list only for the US; its "Ot" asks for the state's name.
TEST_F(StoreCheckoutTest, AddressStatesOnlyForTheUs) {
    Open();
    const FrameId countries = FrameGetChild(Address(), STORE_ADDRESS_CHILD_COUNTRIES);
    const FrameId states = FrameGetChild(Address(), STORE_ADDRESS_CHILD_STATES);
    const FrameId stateName = FrameGetChild(Address(), STORE_ADDRESS_CHILD_STATE_NAME);
    ChooseValue(countries, 1 + 12); // CA
    EXPECT_FALSE(FrameIsShown(states));
    ChooseValue(countries, 1 + 84); // US
    EXPECT_TRUE(FrameIsShown(states));
    EXPECT_FALSE(FrameIsShown(stateName));
    ChooseValue(states, STORE_REGION_STATE | CONST_STATES); // Ot
    EXPECT_TRUE(FrameIsShown(stateName));
    // A new language refills both lists and keeps the chosen codes.
    FrameLanguageMsg language = {0, 0};
    // Sent to the address form alone. New names can reorder a sorted list, so the selection has to
    // be found again by value and not by position.
    FrameMsgSendToClasses(F(Address()), FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    EXPECT_EQ(CtlDropListGetCount(countries), CONST_COUNTRIES + 1);
    EXPECT_EQ(CtlDropListGetCount(states), CONST_STATES);
    EXPECT_EQ(CtlDropListGetItemValue(countries, CtlDropListGetSelection(countries)), 1u + 84);
    EXPECT_EQ(CtlDropListGetItemValue(states, CtlDropListGetSelection(states)),
              STORE_REGION_STATE | CONST_STATES);
    // The state list still has "Ot" selected when the country changes, yet the state name field
    // must go as well, or a hidden list would keep asking for text.
    ChooseValue(countries, 1 + 27); // FR
    EXPECT_FALSE(FrameIsShown(states));
    EXPECT_FALSE(FrameIsShown(stateName));
}

TEST_F(StoreCheckoutTest, IdleFor600SecondsGivesUp) {
    Hold(0, 1);
    Open();
    FrameTimerAdvance(0.0f);
    Type(FrameGetChild(Address(), STORE_ADDRESS_CHILD_STREET), u"1 Main St");
    // The second change comes at 599 s, so by the next check 1198 s have passed in all without
    // giving up. The last second completes 600 s since that change.
    FrameTimerAdvance(599.0f);
    Type(FrameGetChild(Address(), STORE_ADDRESS_CHILD_CITY), u"Paris"); // a change restarts it
    FrameTimerAdvance(599.0f);
    EXPECT_EQ(s_storeCheckoutGiveUps, 0u);
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(s_storeCheckoutGiveUps, 1u);
}

// The store's fields: characters typed into the box, '<' and '>' dropped, at most the
// field's count kept.
TEST_F(StoreCheckoutTest, MarkupNeverEntersAField) {
    // The final 5 is the number of characters the field keeps.
    const FrameId field = StoreFieldCreate(m_store, 0x300, 60, 0, 34879, 5);
    const FrameId edit = StoreFieldGetEdit(field);
    ASSERT_TRUE(edit);
    FrameSetKeyFocus(edit);
    // The nine characters lose the two marks and leave "abcdefg", of which five stay: "abcde". If
    // the marks counted towards the limit, only "abc" would be left.
    for (char16_t c : std::u16string(u"a<b>cdefg")) {
        FrameCharMsg msg{c, 0, 0};
        FrameMsgSendToClasses(F(edit), FRAME_MSG_CHAR, &msg, nullptr);
    }
    char16_t text[16] = {};
    CtlEditGetText(field, 16, text);
    EXPECT_EQ(std::u16string(text), u"abcde");
}
