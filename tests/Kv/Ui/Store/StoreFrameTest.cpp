// The store frame over real frames: its child and form tables, which panels each wizard
// state shows and enables, the shop results and their error frames, the account and
// purchase roads, and closing. Requests, error frames and dialogs go to a recorder.
#include "StoreTestSeams.h"

#include "Engine/Frame/FrameObject.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Engine/Controls/Ctl.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreConfirm.h"
#include "Kv/Ui/Store/StoreCreate.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StorePhone.h"
#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"
#include "Kv/Ui/UiRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The recorder's state is static because the tables below hold plain function pointers. SetUp
// clears this log, since destroying the store in the previous TearDown writes to it again.
std::vector<std::string> s_storeCalls;
std::vector<uint32_t> s_storeParentNotes;
uint32_t s_storeLinkFill; // what LinkExisting writes into the link record's first char
// Kept apart from the call log because it grows with each render and would disturb the exact
// comparisons there.
std::vector<uint32_t> s_storeCategories; // the categories whose files were asked for

void StoreCall(std::string text) {
    s_storeCalls.push_back(std::move(text));
}

// The entries are matched to StoreFrameProcs by position, so their order must follow that struct.
// Most write one word and their arguments to the log, which lets a test compare a whole sequence
// of requests at once.
const StoreFrameProcs s_storeTestFrameProcs = {
    [](uint32_t arg) { StoreCall("login " + std::to_string(arg)); },
    []() { StoreCall("catalog"); },
    []() { StoreCall("catalog no account"); },
    [](const StoreNewAccountRecord*) { StoreCall("create"); },
    [](const StoreLinkRecord* r) { StoreCall("link " + std::to_string(uint32_t(r->name[0]))); },
    [](const StorePurchaseRecord*) { StoreCall("purchase"); },
    []() { StoreCall("leave"); },
    [](FrameId store, int32_t code, uint32_t event, uint32_t error) {
        StoreCall("error " + std::to_string(code) + " " + std::to_string(event) + " " +
                  std::to_string(error));
        // A plain frame is created under the requested code, so that the store finds a child there
        // and a test can send the error frame's answer from it with Notify.
        FrameCreate(store, 0, code, FrameDefProc, nullptr, nullptr);
    },
    [](FrameId store, int32_t code, uint32_t style) {
        StoreCall("dialog " + std::to_string(code) + " " + std::to_string(style));
        FrameCreate(store, style, code, FrameDefProc, nullptr, nullptr);
    },
    [](FrameId, const char16_t*) {},
    [](uint32_t mode, uint32_t theme) { StoreCall("music " + std::to_string(mode) + " " + std::to_string(theme)); },
    []() { StoreCall("chapters"); },
    []() { StoreCall("files"); },
    []() { StoreCall("click"); },
    [](uint32_t category) { s_storeCategories.push_back(category); },
    []() { StoreCall("language"); },
    []() { StoreCall("restore language"); },
};

int StoreTestParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY)
        s_storeParentNotes.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

// NavBar records the checkout flags it is told (message 74) and the emptied carts (73),
// and answers its cart button's rectangle (72).
std::vector<uint32_t> s_storeNavChecks;
// Neither this counter nor the list above is cleared by SetUp; a test that reads them resets them
// first.
uint32_t s_storeNavEmptied;
int StoreTestNavProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_EX + 3 && param)
        s_storeNavChecks.push_back(*static_cast<const uint32_t*>(param));
    if (hdr->msgId == FRAME_MSG_EX + 2)
        ++s_storeNavEmptied;
    if (hdr->msgId == FRAME_MSG_EX + 1 && result) {
        *static_cast<Rect2f*>(result) = {10, 5, 40, 25};
        // Returns here so that the default handler doesn't see a message that has already been
        // answered.
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// LinkExisting fills the link record's name with a marker.
int StoreTestLinkProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The store passes its record as the message parameter and expects the panel to write into it,
    // hence the cast that removes const.
    if (hdr->msgId == FRAME_MSG_EX + 1 && param)
        static_cast<StoreLinkRecord*>(const_cast<void*>(param))->name[0] = char16_t(s_storeLinkFill);
    return FrameDefProc(hdr, param, result);
}

} // namespace

class StoreFrameTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        // The wizard's buttons and panels carry coded texts.
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_storeCalls.clear();
        s_storeCategories.clear();
        s_storeParentNotes.clear();
        // The account and the procs have to be in place before Open, because creating the store
        // already sends a login request.
        g_storeTestAccount = &m_account;
        StoreShopSetProcs(&g_storeTestProcs);
        StoreFrameSetProcs(&s_storeTestFrameProcs);
        // The phone page's panel asks for its quote at once: not of the client API here.
        static const StorePhoneProcs s_phoneProcs = {[](uint32_t, uint32_t) {},
                                                     [](const uint32_t*, const char16_t*) {}};
        StorePhoneSetProcs(&s_phoneProcs);
        m_fileScope = std::make_unique<StoreTestFileScope>(&m_files);
        m_game = FrameCreate(0, 0, 0, StoreTestParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        // The frames go first, while the recorder, the account and the text context still exist:
        // destroying the store calls its procs again. Resetting the tables earlier would send
        // those calls elsewhere.
        FrameDestroy(m_game);
        m_fileScope.reset();
        m_text.reset();
        UiCtlTest::TearDown();
        StoreFrameSetProcs(nullptr);
        StorePhoneSetProcs(nullptr);
        StoreShopSetProcs(nullptr);
        g_storeTestAccount = nullptr;
    }
    void Open(uint32_t showPromo = 0) {
        // The 77 has no meaning beyond being recognisable: it comes back as the argument of the
        // login request, "login 77".
        const StoreCreateParam param = {77, 0, showPromo};
        m_store = FrameCreate(m_game, 64, 4, StoreFrameProc, &param, nullptr);
        ASSERT_TRUE(m_store);
    }
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        // Swapping empties the log, so each check sees just the calls made since the one before. A
        // bare Calls() is used to throw away calls a test doesn't care about.
        calls.swap(s_storeCalls);
        return calls;
    }
    // The byte count is passed separately from the data, so a test can announce a record as
    // shorter than it is and see whether the store refuses it.
    void Event(uint32_t code, const void* data, uint32_t bytes) {
        FrameAppEventMsg msg{0, code, bytes, data};
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &msg, nullptr);
    }
    // The same event also answers the link and create requests, so tests call this after those as
    // well.
    void Login(uint32_t error) { Event(NET_EVENT_STORE_RESULT, &error, 4); }
    // The defaults describe a catalogue that the store accepts. The record is zeroed first, so
    // fields not set here read as zero, and a smaller byte count stands for a cut-off record.
    void Catalog(uint32_t error = 0, uint32_t currency = 1, uint32_t discount = 0, uint32_t items = 3,
                 uint32_t bytes = sizeof(KcStoreCatalogRecord)) {
        auto record = std::make_unique<KcStoreCatalogRecord>();
        *record = {};
        record->error = error;
        record->a = currency;
        record->b = discount;
        record->count = items;
        Event(NET_EVENT_STORE_CATALOG, record.get(), bytes);
    }
    void Purchase(uint32_t code, uint32_t error, uint32_t currency = 0) {
        KcStorePurchaseRecord record{};
        record.error = error;
        record.w3 = currency;
        // The order number that the confirmation panel is later expected to show as "1234".
        record.w2 = 1234;
        Event(code, &record, sizeof(record));
    }
    // The player fills the personal details page (1990-04-17, France).
    void CompleteCreateNew() {
        FrameId page = FrameGetChild(m_store, STORE_CHILD_CREATE_NEW);
        ASSERT_TRUE(page);
        // Picks the entry by its value rather than its position, then sends the selection notice
        // as the list would. A value that isn't in the list selects nothing and reports no failure
        // here.
        auto choose = [page](int32_t code, uint32_t value) {
            FrameId list = FrameGetChild(page, code);
            for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
                if (CtlDropListGetItemValue(list, i) == value) {
                    CtlDropListSelect(list, i);
                    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, &i, nullptr);
                }
            }
        };
        choose(STORE_CREATE_NEW_CHILD_YEAR, 1990);
        choose(STORE_CREATE_NEW_CHILD_MONTH, 4);
        choose(STORE_CREATE_NEW_CHILD_DAY, 17);
        choose(STORE_CREATE_NEW_CHILD_COUNTRIES, 1 + 27);
        const std::pair<int32_t, const char16_t*> fields[] = {
            {STORE_CREATE_NEW_CHILD_FIRST_NAME, u"Ann"}, {STORE_CREATE_NEW_CHILD_LAST_NAME, u"Lee"},
            {STORE_CREATE_NEW_CHILD_STREET, u"1 Main St"}, {STORE_CREATE_NEW_CHILD_CITY, u"Paris"},
            {STORE_CREATE_NEW_CHILD_POSTAL, u"75001"}, {STORE_CREATE_NEW_CHILD_PHONE, u"0123456789"},
            {STORE_CREATE_NEW_CHILD_EMAIL, u"ann@lee.example"}};
        for (const auto& [code, text] : fields) {
            FrameId field = FrameGetChild(page, code);
            FrameSendMessage(field, CTL_EDIT_MSG_SET_TEXT, text, nullptr);
            FrameNotifyParent(field, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        }
    }
    void Notify(int32_t code, uint32_t id, uint32_t value = 0) {
        FrameId child = FrameGetChild(m_store, code);
        // A failed assertion leaves this helper alone: the test is marked as failed but carries on
        // with its next line.
        ASSERT_TRUE(child) << code;
        FrameNotifyParent(child, id, &value, nullptr);
    }
    StoreShopCart* Cart() {
        // The store answers this broadcast with a pointer to its own cart, so writes through it
        // change the real one. Without an open store the result stays null, and callers here use
        // it unchecked.
        StoreShopCart* cart = nullptr;
        FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
        return cart;
    }
    void Hold(uint32_t item, uint32_t count) {
        // The entry goes straight into the cart, past the purchase rules, which also allows a
        // count of 0. Writing to the array tells nobody, so the count is broadcast afterwards for
        // the panels to follow.
        Cart()->entries.Add(StoreCartEntry{ConstStoreGetItem(item), count});
        StoreCartCountMsg msg{item, count};
        FrameBroadcast(STORE_MSG_CART_COUNT, &msg, nullptr);
    }
    // The wizard's panels that are shown (alive and enabled), as a bit per child code.
    uint32_t Enabled() {
        // Bit n stands for child code n. On the start page the bits are 16, 17 and 19: the NavBar,
        // StartPage and TopBar rows.
        uint32_t mask = 0;
        for (int32_t code = 0; code < STORE_CHILD_ROWS; ++code) {
            FrameId child = FrameGetChild(m_store, code);
            if (child && FrameIsEnabled(child))
                mask |= 1u << code;
        }
        return mask;
    }
    uint32_t Alive() {
        // Unlike Enabled, this also counts panels that exist but are hidden, such as the start
        // page behind a catalogue page.
        uint32_t mask = 0;
        for (int32_t code = 0; code < STORE_CHILD_ROWS; ++code)
            mask |= FrameGetChild(m_store, code) ? 1u << code : 0;
        return mask;
    }
    // The state, read off the panels shown: the rows whose mask holds exactly that state.
    uint32_t ShownState() {
        // For each state, collects the rows that belong to it and accepts the first state whose
        // rows all exist and are enabled, with no other row enabled. States 9 and 10 have the same
        // rows, so both are reported as 9.
        uint32_t alive = Alive();
        for (uint32_t s = 0; s < STORE_STATES; ++s) {
            uint32_t want = 0;
            for (int32_t code = 0; code < STORE_CHILD_ROWS; ++code)
                if (g_storeChildRows[code].stateMask & (1u << s))
                    want |= 1u << code;
            // The next buttons may be disabled on their own page while there is nowhere to go, so
            // they count as enabled here. Without this the link page wouldn't be recognised until
            // a choice had been made on it.
            uint32_t enabledNonNext = Enabled() | NextRows();
            if ((alive & want) == want && (enabledNonNext & want) == want &&
                (Enabled() & ~want) == 0)
                return s;
        }
        // No state fits, for instance before the first catalogue, when no panel exists. The value
        // lies outside the range of states, so a comparison with a real one fails.
        return 99;
    }
    static uint32_t NextRows() {
        uint32_t mask = 0;
        for (int32_t code = 0; code < STORE_CHILD_ROWS; ++code)
            mask |= g_storeChildRows[code].enableIfNext ? 1u << code : 0;
        return mask;
    }
    // Notifications 6 the Game frame got (the frame system's own ids lie below).
    static size_t Closes() {
        // The list isn't emptied here, so a test clears it before the step whose closing notice it
        // wants to count.
        return size_t(std::count(s_storeParentNotes.begin(), s_storeParentNotes.end(), STORE_NOTIFY_CLOSED));
    }
    std::vector<StoreTestMsg> Sent(uint32_t id) {
        std::vector<StoreTestMsg> out;
        for (auto& msg : m_account.sent)
            if (msg.id == id)
                out.push_back(msg);
        // All messages are dropped, not just the ones returned. Asking for a second id straight
        // afterwards finds nothing, so each step can look at one kind of message.
        m_account.sent.clear();
        return out;
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    StoreTestAccount m_account;
    FrameId m_game = 0; // the Game frame
    FrameId m_store = 0;
    StoreTestFiles m_files;
    // Declared after m_files so that it is destroyed before the object it points to, even when
    // TearDown didn't reset it.
    std::unique_ptr<StoreTestFileScope> m_fileScope;
};

namespace {

constexpr uint32_t B(uint32_t bit) {
    return 1u << bit;
}

} // namespace

TEST(StoreFrameTables, ChildRowsAndForms) {
    struct Row {
        const char16_t* name;
        uint32_t mask;
        int32_t layer;
        bool focus, next, border;
    };
    // The table is written out a second time by hand, so a change to a mask, layer or flag has to
    // be made on purpose in both places. The Logo mask 0xFFFFFEFF is every state except 8, the
    // start page.
    const Row rows[STORE_CHILD_ROWS] = {
        {u"BtnCancel", B(4) | B(5), 1, 0, 0, 0},
        {u"BtnNext", B(3) | B(4), 1, 0, 1, 0},
        {u"BtnPrev", B(0) | B(2) | B(3) | B(6), 1, 0, 0, 0},
        {u"BtnShopPrev", B(9) | B(10), 1, 0, 0, 0},
        {u"Categories", B(7) | B(9) | B(10), 2, 0, 0, 0},
        {u"Checkout", B(0), 0, 1, 0, 1},
        {u"CheckoutNext", B(0), 0, 0, 1, 0},
        {u"Confirm", B(1), 0, 1, 0, 1},
        {u"CreateLogin", B(2), 0, 1, 0, 1},
        {u"CreateNew", B(3), 0, 1, 0, 1},
        {u"NewNext", B(2), 0, 0, 1, 0},
        {u"LinkExisting", B(4) | B(5), -1, 1, 0, 1},
        {u"LoginNext", B(5), 1, 0, 1, 0},
        {u"Logo", 0xFFFFFEFF, 5, 0, 0, 0},
        {u"PhonePayment", B(6), 1, 1, 0, 0},
        {u"Promo", B(7), 2, 1, 0, 0},
        {u"NavBar", B(7) | B(8) | B(9) | B(10), 4, 0, 0, 0},
        {u"StartPage", B(8), 1, 1, 0, 0},
        {u"Store", B(9) | B(10), 0, 0, 0, 0},
        {u"TopBar", B(7) | B(8) | B(9) | B(10), -1, 0, 0, 0},
        {u"Warning", B(0) | B(6) | B(9) | B(10), 0, 0, 0, 0},
    };
    for (int32_t code = 0; code < STORE_CHILD_ROWS; ++code) {
        const StoreChildRow& got = g_storeChildRows[code];
        const Row& want = rows[code];
        EXPECT_EQ(std::u16string(got.name), std::u16string(want.name)) << code;
        EXPECT_EQ(got.stateMask, want.mask) << code;
        EXPECT_EQ(got.layer, want.layer) << code;
        EXPECT_EQ(got.focus, want.focus) << code;
        EXPECT_EQ(got.enableIfNext, want.next) << code;
        EXPECT_EQ(got.border, want.border) << code;
    }
    const char16_t* forms[STORE_STATES] = {u"Store-Checkout", nullptr, u"Store-CreateNew",
                                           u"Store-CreateNew", u"Store-Link", u"Store-Link",
                                           u"Store-PhonePay", nullptr, nullptr, nullptr, nullptr};
    // A state without a form holds null, which can't be turned into a string, so both sides use an
    // empty one instead.
    for (uint32_t s = 0; s < STORE_STATES; ++s)
        EXPECT_EQ(std::u16string(g_storeStateForms[s] ? g_storeStateForms[s] : u""),
                  std::u16string(forms[s] ? forms[s] : u""))
            << s;
}

TEST_F(StoreFrameTest, LoginThenCatalogueOpensTheStartPageOnce) {
    Open();
    // Creating the store is enough to put up the waiting dialog (25) and send the login; nothing
    // has to be clicked.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"dialog 25 0", "login 77", "language"}));
    EXPECT_EQ(Alive(), 0u) << "no panel before the first catalogue";
    EXPECT_TRUE(FrameGetStyle(m_store) & STORE_STYLE_CLASS);

    Login(0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"catalog"}));
    // The waiting dialog is gone once the login is answered, although the catalogue is still on
    // its way.
    EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_WAIT_NET));
    Catalog(0, 2, 3, NET_SHOP_ITEMS);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_EQ(Cart()->currency, 2u);
    EXPECT_EQ(Cart()->discount, 3u);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START});
    EXPECT_EQ(Enabled(), B(16) | B(17) | B(19));
    EXPECT_TRUE(FrameIsEnabled(m_store));

    // Going to a catalogue page hides the start page without destroying it.
    uint32_t category = 1;
    FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_STORE_START}) << "the two pages show the same";
    EXPECT_TRUE(FrameGetChild(m_store, STORE_CHILD_START_PAGE));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_store, STORE_CHILD_START_PAGE)));
    // Starts at a value that isn't the expected one, so a message left unanswered would show up.
    uint32_t shown = 9;
    FrameSendMessage(m_store, STORE_MSG_GET_CATEGORY, nullptr, &shown);
    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(Sent(STORE_MSG_CATEGORY_SHOWN).size(), 1u);
    // Notification 6 from a button is its click, which the store also reports through its click
    // proc, as the last check shows.
    Notify(STORE_CHILD_BTN_SHOP_PREV, 6);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START});
    EXPECT_EQ(Calls(), (std::vector<std::string>{"click"}));
}

TEST_F(StoreFrameTest, LoginResultsTable) {
    // Error 176 isn't treated as a failure: the store goes on with the catalogue for players
    // without an account. Error 11 gets its own frame, 30, while 34 gets frame 27. The logged
    // numbers are the frame's code, the event and the error.
    const struct {
        uint32_t error;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {"catalog"}},
        {176, {"catalog no account"}},
        {11, {"error 30 55 11"}},
        {34, {"error 27 55 34"}},
    };
    for (const auto& c : cases) {
        Open();
        Calls();
        Login(c.error);
        EXPECT_EQ(Calls(), c.calls) << c.error;
        EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_WAIT_NET)) << c.error;
        // Destroying the store logs calls of its own, so the log is emptied again before the next
        // case.
        FrameDestroy(m_store);
        Calls();
    }
    // A login record shorter than its error word is a failed login.
    Open();
    Calls();
    uint32_t error = 0;
    // Three of the four bytes: the word isn't read as a success even though it holds 0, and the
    // error frame is told error 0.
    Event(NET_EVENT_STORE_RESULT, &error, 3);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"error 27 55 0"}));
}

TEST_F(StoreFrameTest, CatalogueOutsideTheLimitsNeverReachesTheCart) {
    const struct {
        uint32_t currency, discount, items, bytes;
        bool ok;
    } cases[] = {
        {3, 3, 78, sizeof(KcStoreCatalogRecord), true},
        {4, 0, 3, sizeof(KcStoreCatalogRecord), false},
        {0, 4, 3, sizeof(KcStoreCatalogRecord), false},
        {0, 0, 79, sizeof(KcStoreCatalogRecord), false},
        {0, 0, 128, sizeof(KcStoreCatalogRecord), false},
        {3, 3, 3, sizeof(KcStoreCatalogRecord) - 1, false},
    };
    for (const auto& c : cases) {
        Open();
        Login(0);
        Calls();
        // A marker that differs from the currency in every row, so a refused catalogue that still
        // wrote to the cart would be noticed.
        Cart()->currency = 1;
        Catalog(0, c.currency, c.discount, c.items, c.bytes);
        if (c.ok) {
            EXPECT_EQ(Calls(), std::vector<std::string>{});
            EXPECT_EQ(Cart()->currency, c.currency);
        } else {
            // The server reported no error, so the frame is given 0; the refusal comes from the
            // store's own checks.
            EXPECT_EQ(Calls(), (std::vector<std::string>{"error 28 56 0"})) << c.currency << " " << c.items;
            EXPECT_EQ(Cart()->currency, 1u);
            EXPECT_EQ(Alive(), 0u);
        }
        FrameDestroy(m_store);
    }
    // A failed catalogue: retry asks again by the account state, dismiss closes.
    Open();
    // Logged in without an account, so the retry below must choose the request for that case and
    // not the plain catalogue. The error frame answers 7 for retry and 6 for dismiss.
    Login(176);
    Calls();
    Catalog(34);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"error 28 56 34"}));
    Notify(STORE_CHILD_ERROR_CATALOG, 7);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"catalog no account"}));
    s_storeParentNotes.clear();
    Notify(STORE_CHILD_ERROR_CATALOG, 6);
    EXPECT_EQ(Closes(), 1u);
}

TEST_F(StoreFrameTest, LinkingAnAccountEndsOnTheCardPageWithTheStartBehind) {
    Open();
    Login(176);
    Catalog();
    Calls();
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START});
    // The store looks its panels up by child code, so a recording frame created under the same
    // code takes the place of the real NavBar.
    FrameDestroy(FrameGetChild(m_store, STORE_CHILD_NAV_BAR));
    FrameCreate(m_store, 0, STORE_CHILD_NAV_BAR, StoreTestNavProc, nullptr, nullptr);
    s_storeNavChecks.clear();
    // Item 3 with no units keeps checkout blocked, and adding item 4 with one unit doesn't change
    // that: both flags are 0. When item 3 gets two units below, no entry is empty any more and the
    // flag becomes 1.
    Hold(3, 0);
    Hold(4, 1);
    EXPECT_EQ(s_storeNavChecks, (std::vector<uint32_t>{0, 0}));
    // A zero count blocks checkout; all counts set link the account page.
    Cart()->entries[0].count = 2;
    StoreCartCountMsg msg{3, 2};
    FrameBroadcast(STORE_MSG_CART_COUNT, &msg, nullptr);
    EXPECT_EQ(s_storeNavChecks.back(), 1u);
    // Notification 71 is the NavBar's checkout. This player has no account, so it leads to the
    // link page; with an account the same notice opens the card page, as in PurchaseResults.
    Notify(STORE_CHILD_NAV_BAR, 71);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_LINK});
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_store, STORE_CHILD_BTN_NEXT)))
        << "next is disabled while the next link is -1";
    // Value 1 moves on to the login page with its button enabled, and value 0 disables that button
    // again. It is sent once more below because the button is needed for the next step.
    Notify(STORE_CHILD_LINK_EXISTING, 6, 1);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_LINK_LOGIN});
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_store, STORE_CHILD_LOGIN_NEXT)));
    Notify(STORE_CHILD_LINK_EXISTING, 6, 0);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_store, STORE_CHILD_LOGIN_NEXT)));
    Notify(STORE_CHILD_LINK_EXISTING, 6, 1);

    // The real panel gives way to one that writes a marker into the link record. 'q' is 113, so
    // "link 113" proves the record was filled by the panel before the request went out.
    FrameDestroy(FrameGetChild(m_store, STORE_CHILD_LINK_EXISTING));
    FrameCreate(m_store, 0, STORE_CHILD_LINK_EXISTING, StoreTestLinkProc, nullptr, nullptr);
    s_storeLinkFill = 'q';
    Calls();
    Notify(STORE_CHILD_LOGIN_NEXT, 6);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"dialog 24 48", "link 113", "click"}));
    // The store stays disabled while the request is running, so the player can't start a second
    // one.
    EXPECT_FALSE(FrameIsEnabled(m_store));
    // Retry after a failed link sends the link again.
    Login(34);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"error 27 55 34"}));
    // The retry has to carry the same account data, again 113, without the player going back to
    // the page.
    Notify(STORE_CHILD_ERROR_ACCOUNT, 7);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"dialog 24 48", "link 113"}));
    // The link succeeded, so the catalogue is fetched again, now by the road for players with an
    // account. Checkout was what started all this, so the store then continues on the card page
    // and not on the start page.
    Login(0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"catalog"}));
    Catalog();
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_CHECKOUT});
    EXPECT_TRUE(FrameIsEnabled(m_store));
    Notify(STORE_CHILD_BTN_PREV, 6);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START});
}

TEST_F(StoreFrameTest, BuyNowWithoutAccountEndsOnThePhonePage) {
    Open();
    Login(176);
    Catalog();
    uint32_t item = 5;
    FrameBroadcast(STORE_MSG_BUY_NOW, &item, nullptr);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_LINK});
    // Notification 7 is the choice of a new account. It gives the next button a target, so the
    // button becomes enabled.
    Notify(STORE_CHILD_LINK_EXISTING, 7, 0);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_store, STORE_CHILD_BTN_NEXT)));
    Notify(STORE_CHILD_BTN_NEXT, 6);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_NEW_ACCOUNT});
    CompleteCreateNew();
    Notify(STORE_CHILD_BTN_NEXT, 6);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_NEW_LOGIN});
    Notify(STORE_CHILD_CREATE_LOGIN, 6, 1);
    Calls();
    Notify(STORE_CHILD_NEW_NEXT, 6);
    // The create request goes out from the login page, the second of the two account pages, once
    // its panel has reported value 1.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"dialog 24 32816", "create", "click"}));
    Login(0);
    Catalog();
    // The road began with buy now, so it ends on the phone page. The same steps started from the
    // cart end on the card page, as the previous test shows.
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_PHONE});
    Notify(STORE_CHILD_BTN_PREV, 6);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START});
}

TEST_F(StoreFrameTest, PurchaseResults) {
    Open();
    Login(0);
    Catalog();
    Hold(3, 1);
    Notify(STORE_CHILD_NAV_BAR, 71);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_CHECKOUT});
    Calls();
    Notify(STORE_CHILD_CHECKOUT_NEXT, 6);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"dialog 23 48", "purchase", "click"}));
    // Forgets the messages sent so far, so the checks below see just what the purchase result
    // causes.
    m_account.sent.clear();

    // A failure keeps the store disabled until the error frame answers.
    Purchase(NET_EVENT_STORE_PHONE, 34);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"error 29 59 34"}));
    EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_WAIT_PURCHASE));
    EXPECT_EQ(Sent(STORE_MSG_PURCHASE_DONE), (std::vector<StoreTestMsg>{{STORE_MSG_PURCHASE_DONE, {0}}}));
    EXPECT_FALSE(FrameIsEnabled(m_store));
    Notify(STORE_CHILD_ERROR_PURCHASE, 7);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"dialog 23 48", "purchase"}));
    m_account.sent.clear();
    // A currency past the limit is a failed purchase too.
    Purchase(NET_EVENT_STORE_PURCHASE, 0, NET_SHOP_CURS);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"error 29 59 0"}));
    EXPECT_EQ(Sent(STORE_MSG_PURCHASE_DONE), (std::vector<StoreTestMsg>{{STORE_MSG_PURCHASE_DONE, {0}}}));
    Notify(STORE_CHILD_ERROR_PURCHASE, 6);
    EXPECT_TRUE(FrameIsEnabled(m_store));

    // Dismissing the error has just enabled the store, so it is disabled by hand. Otherwise the
    // check after the success couldn't tell whether the result enabled it.
    FrameEnable(m_store, 0);
    Purchase(NET_EVENT_STORE_PURCHASE, 0, NET_SHOP_CURS - 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"chapters"}));
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_CONFIRM});
    EXPECT_TRUE(FrameIsEnabled(m_store));
    EXPECT_EQ(Sent(STORE_MSG_PURCHASE_DONE), (std::vector<StoreTestMsg>{{STORE_MSG_PURCHASE_DONE, {1}}}));
    // Shop again: an empty cart and the start page.
    Notify(STORE_CHILD_CONFIRM, 7);
    EXPECT_EQ(Cart()->entries.Count(), 0u);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START});
}

TEST_F(StoreFrameTest, PromoOnceThenACategoryReturnsThroughTheStartPage) {
    Open(1);
    Login(0);
    Catalog();
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_PROMO});
    uint32_t category = 0;
    FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_STORE_START});
    // The way back from a catalogue page goes to the start page even though the player came from
    // the promotion.
    Notify(STORE_CHILD_BTN_SHOP_PREV, 6);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START});
    Catalog();
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START}) << "the promotion shows once";
}

TEST_F(StoreFrameTest, LeavingClosesAndDestructionLetsGo) {
    Open();
    Login(0);
    Catalog();
    Calls();
    s_storeParentNotes.clear();
    FrameBroadcast(UI_MSG_LEAVE_GAME, nullptr, nullptr);
    EXPECT_EQ(Closes(), 1u);
    // The store disables itself and notifies its parent once, but it stays alive until the parent
    // destroys it, which the test does on the next line.
    EXPECT_FALSE(FrameIsEnabled(m_store));
    FrameDestroy(m_store);
    // The order is part of the check: the language is restored first, then the files and the leave
    // request follow, and the music comes last.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"restore language", "files", "leave", "music 4 4044642102"}));
}

// The wizard's buttons are the game's buttons; their clicks move the wizard.
TEST_F(StoreFrameTest, RealButtonsDriveTheWizard) {
    Open();
    Login(176);
    Catalog();
    Hold(3, 1);
    Notify(STORE_CHILD_NAV_BAR, 71);
    ASSERT_EQ(ShownState(), uint32_t{STORE_STATE_LINK});
    for (int32_t code : {STORE_CHILD_BTN_CANCEL, STORE_CHILD_BTN_NEXT, STORE_CHILD_LOGO})
        EXPECT_TRUE(FrameGetChild(m_store, code)) << code;
    EXPECT_TRUE(FrameHasClass(FrameGetChild(m_store, STORE_CHILD_BTN_NEXT), UiCtlBtnProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(m_store, STORE_CHILD_LINK_EXISTING), StorePanelFrameProc));
    Notify(STORE_CHILD_LINK_EXISTING, 7, 0);
    Calls();
    // The message goes to the button itself, unlike Notify, which would skip it. The state changes
    // just when the real button sends its notice on to the store.
    FrameSendMessage(FrameGetChild(m_store, STORE_CHILD_BTN_NEXT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_NEW_ACCOUNT});
    EXPECT_EQ(Calls(), (std::vector<std::string>{"click"}));
    FrameSendMessage(FrameGetChild(m_store, STORE_CHILD_BTN_PREV), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_LINK});
    // Cancel on the link page drops the purchase and returns to the start page.
    FrameSendMessage(FrameGetChild(m_store, STORE_CHILD_BTN_CANCEL), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START});
    // The logo's left click on a catalogue page goes home.
    uint32_t category = 0;
    FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
    FrameMouseMsg mouse{0, 0, 5, 5, 1, 1, 0};
    // Given straight to the logo's classes, so the test needs no layout and no cursor over the
    // logo.
    FrameMsgSendToClasses(F(FrameGetChild(m_store, STORE_CHILD_LOGO)), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_EQ(ShownState(), uint32_t{STORE_STATE_START});
}

TEST_F(StoreFrameTest, TheConfirmationPanelShowsTheOrderAndLeaves) {
    Open();
    Login(0);
    Catalog();
    Hold(3, 1);
    Notify(STORE_CHILD_NAV_BAR, 71);
    Notify(STORE_CHILD_CHECKOUT_NEXT, 6);
    // The other event code this time; a success under it must reach the confirmation page just as
    // well.
    Purchase(NET_EVENT_STORE_PHONE, 0, 1);
    ASSERT_EQ(ShownState(), uint32_t{STORE_STATE_CONFIRM});
    FrameId confirm = FrameGetChild(m_store, STORE_CHILD_CONFIRM);
    TArray<char16_t> order;
    FrameSendMessage(FrameGetChild(confirm, STORE_CONFIRM_CHILD_ORDER), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr,
                     &order);
    // Parameter 7 of the text is the order number, the 1234 that Purchase put into the record.
    const TextParam params[] = {TextParamText(7, u"1234"), TEXT_PARAM_END};
    ASSERT_TRUE(order.Count());
    EXPECT_EQ(std::u16string(order.Ptr()), std::u16string(TextEncodeIdParams(34894, params)));
    s_storeParentNotes.clear();
    FrameSendMessage(FrameGetChild(confirm, STORE_CONFIRM_CHILD_LEAVE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Closes(), 1u);
}

TEST_F(StoreFrameTest, LeavingWithACartAsksAndGivingUpLeaves) {
    Open();
    Login(0);
    Catalog();
    FrameDestroy(FrameGetChild(m_store, STORE_CHILD_NAV_BAR));
    FrameCreate(m_store, 0, STORE_CHILD_NAV_BAR, StoreTestNavProc, nullptr, nullptr);
    s_storeNavEmptied = 0;
    Hold(3, 1);
    Calls();
    s_storeParentNotes.clear();
    // Notification 72 is the NavBar's wish to leave. With something in the cart it asks first, and
    // the style 2441264 is 0x254030, the bits ProductDialogs checks on the real box.
    Notify(STORE_CHILD_NAV_BAR, 72);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"dialog 22 2441264"}));
    EXPECT_EQ(Closes(), 0u);
    Notify(STORE_CHILD_LEAVE_CART, 9); // cancel keeps the cart
    EXPECT_EQ(Cart()->entries.Count(), 1u);
    // Answer 11 empties the cart and tells the NavBar once, but it doesn't close the store: the
    // player has to ask to leave again, and that second request goes through without a question.
    Notify(STORE_CHILD_LEAVE_CART, 11);
    EXPECT_EQ(Cart()->entries.Count(), 0u);
    EXPECT_EQ(s_storeNavEmptied, 1u);
    Notify(STORE_CHILD_NAV_BAR, 72);
    EXPECT_EQ(Closes(), 1u);
    FrameDestroy(m_store);

    // The Checkout panel giving up fades it and asks the leave box; its answer 10 closes.
    Open();
    Login(0);
    Catalog();
    Hold(3, 1);
    Notify(STORE_CHILD_NAV_BAR, 71);
    ASSERT_EQ(ShownState(), uint32_t{STORE_STATE_CHECKOUT});
    Calls();
    s_storeParentNotes.clear();
    Notify(STORE_CHILD_CHECKOUT, 7);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"dialog 26 557104"}));
    // The fade runs over time, so a few updates are needed before the opacity has visibly dropped.
    // The test asks for less than full opacity and not for an exact value.
    Update();
    Update();
    EXPECT_LT(FrameGetOpacity(FrameGetChild(m_store, STORE_CHILD_CHECKOUT)), 1.0f);
    Notify(STORE_CHILD_GIVE_UP, 9);
    EXPECT_EQ(Closes(), 0u);
    Notify(STORE_CHILD_GIVE_UP, 10);
    EXPECT_EQ(Closes(), 1u);
    // Off the card page the panel's 7 is nobody's business.
    Notify(STORE_CHILD_BTN_PREV, 6);
    Calls();
    // The panel still exists behind the start page and can still send its notice, so the store has
    // to go by its state and not by the sender alone.
    Notify(STORE_CHILD_CHECKOUT, 7);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

// The product's dialogs: the message boxes answer through their buttons, the wait texts
// carry their text.
TEST_F(StoreFrameTest, ProductDialogs) {
    // The store outlives the test's body: the table must too.
    static StoreFrameProcs procs;
    // A copy of the recorder with one entry exchanged: dialogs are now the real ones, while
    // requests still go to the log.
    procs = s_storeTestFrameProcs;
    procs.createDialog = StoreCreateDialog;
    StoreFrameSetProcs(&procs);
    Open();
    ASSERT_TRUE(FrameGetChild(m_store, STORE_CHILD_WAIT_NET));
    Login(0);
    Catalog();
    Hold(3, 1);
    Notify(STORE_CHILD_NAV_BAR, 72);
    FrameId box = FrameGetChild(m_store, STORE_CHILD_LEAVE_CART);
    ASSERT_TRUE(box);
    EXPECT_TRUE(FrameHasClass(box, UiCtlDlgProc));
    // Masked, because the dialog may carry further style bits of its own; just the requested ones
    // have to be there.
    EXPECT_EQ(FrameGetStyle(box) & 0x254030, 0x254030u);
    // Clicking this button has the effect of answer 11 in the previous test: the cart is emptied.
    // In the second box, button 5 acts like answer 10 and closes the store.
    FrameSendMessage(FrameGetChild(box, DLG_MSG_CHILD_BTN6), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Cart()->entries.Count(), 0u);

    Hold(3, 1);
    Notify(STORE_CHILD_NAV_BAR, 71);
    Notify(STORE_CHILD_CHECKOUT, 7);
    box = FrameGetChild(m_store, STORE_CHILD_GIVE_UP);
    ASSERT_TRUE(box);
    EXPECT_EQ(FrameGetStyle(box) & 0x88030, 0x88030u);
    s_storeParentNotes.clear();
    FrameSendMessage(FrameGetChild(box, DLG_MSG_CHILD_BTN5), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Closes(), 1u);

    // The broadcast alone puts up the purchase wait dialog, without a purchase having been sent
    // from the card page.
    FrameBroadcast(STORE_MSG_WAIT, nullptr, nullptr);
    FrameId wait = FrameGetChild(m_store, STORE_CHILD_WAIT_PURCHASE);
    ASSERT_TRUE(wait);
    EXPECT_TRUE(FrameHasClass(wait, UiCtlDlgProc));
    TArray<char16_t> text;
    FrameSendMessage(wait, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &text);
    ASSERT_TRUE(text.Count());
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncodeId(41250)));
}

// The catalogue page asks where the cart button is, in its own coordinates.
TEST_F(StoreFrameTest, TheCartButtonInTheCataloguePagesCoordinates) {
    Open();
    Login(0);
    Catalog();
    uint32_t category = 1;
    FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
    FrameDestroy(FrameGetChild(m_store, STORE_CHILD_NAV_BAR));
    FrameId nav = FrameCreate(m_store, 0, STORE_CHILD_NAV_BAR, StoreTestNavProc, nullptr, nullptr);
    // The NavBar and the page get different offsets inside the store, so a conversion that forgot
    // one of them would give a wrong rectangle. The update then lays the frames out before the
    // question is asked.
    FrameSetRect(m_game, {0, 0}, {1000, 700});
    FrameSetRect(m_store, {0, 0}, {1000, 700});
    FrameSetRect(nav, {100, 500}, {300, 100});
    FrameSetRect(FrameGetChild(m_store, STORE_CHILD_STORE), {50, 20}, {600, 400});
    Update();
    Rect2f place = {};
    uint32_t value = 0;
    FrameNotifyParent(FrameGetChild(m_store, STORE_CHILD_STORE), 6, &value, &place);
    // The button is at 10, 5 to 40, 25 in the NavBar. Adding the bar's origin 100, 500 gives 110,
    // 505 to 140, 525 in the store, and taking off the page's origin 50, 20 leaves 60, 485 to 90,
    // 505.
    EXPECT_EQ(place, (Rect2f{60, 485, 90, 505}));
}

// The files of the items on show are asked for on every render.
TEST_F(StoreFrameTest, CategoryFilesWhileOnShow) {
    // Clears the list, renders one frame of 16 ms and returns the categories asked for during that
    // frame alone.
    auto render = [] {
        s_storeCategories.clear();
        FrameRenderMsg msg{0.016f};
        FrameMsgBroadcast(FRAME_MSG_RENDER, &msg, nullptr);
        return s_storeCategories;
    };
    Open();
    EXPECT_EQ(render(), std::vector<uint32_t>{}) << "nothing before the catalogue";
    Login(0);
    Catalog();
    // The start page asks for both categories, a catalogue page just for its own, and the card
    // page at the end for none.
    EXPECT_EQ(render(), (std::vector<uint32_t>{0, 1}));
    uint32_t category = 1;
    FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
    EXPECT_EQ(render(), std::vector<uint32_t>{1});
    category = 0;
    FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
    EXPECT_EQ(render(), std::vector<uint32_t>{0});
    Hold(3, 1);
    Notify(STORE_CHILD_NAV_BAR, 71);
    EXPECT_EQ(render(), std::vector<uint32_t>{});
}
