// The store frame against the real client API: its shop login and catalogue requests go
// on channel 3 to msgpeer, whose answers come back as the application events the store
// turns into its start page or its error frames.
#include "Kv/Ui/UiKit/Os/Win32/UiKitAuth.h"
#include "Kv/Ui/UiKit/UiKit.h"
#include "Kv/Ui/UiGameTestSeams.h"

#include "Engine/Sound/Snd.h"
#include "Kv/Ui/UiContext.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiRoot.h"

#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcApiStore.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCheckout.h"
#include "Kv/Ui/Store/StoreNav.h"
#include "Kv/Ui/Store/StoreConfirm.h"
#include "Kv/Ui/Store/StoreCatalog.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreDetails.h"
#include "Kv/Ui/Store/StorePhone.h"
#include "Kv/Ui/Store/StoreShopCart.h"
#include "Kv/Ui/Store/StoreStart.h"
#include "Net/Services/VtlEncrypt/VtlTestKey.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using kc_test::PeerMsg;

constexpr uint32_t kStoreLoginTrans = UI_KIT_AUTH_LOGIN_TRANS;
constexpr uint32_t kStoreLoginArg = 77;

const char* const kStoreStub = "accounts player\n";

std::vector<uint32_t>& StoreAuthNotes() {
    static std::vector<uint32_t> notes;
    return notes;
}
// The Game frame's stand-in: it keeps the store's notifications.
int StoreAuthGameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX)
        StoreAuthNotes().push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

// One catalogue entry of the transaction: product code 1000 + i, twelve prices.
MsgPeerStep StoreAuthEntry(uint32_t trans, uint32_t i) {
    PeerMsg msg(35);
    msg.U32(trans).U32(1000 + i);
    for (uint32_t k = 0; k < 12; ++k)
        msg.F32(float(i * 100 + k));
    return MsgPeerStep::Send(msg.Text(u"item", 16).Data());
}

// The Checkout panel's stand-in: it fills the purchase record as the panel would.
int StoreAuthCheckoutProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_EX && param) {
        auto record = static_cast<StorePurchaseRecord*>(const_cast<void*>(param));
        record->count = 1;
        record->codes[0] = 1001;
        record->counts[0] = 2;
        record->cardType = 1;
        std::u16string(u"987").copy(record->securityCode, 3);
        std::u16string(u"Holder").copy(record->holder, 6);
        std::u16string(u"4111 1111 1111 1234").copy(record->cardNumber, 19);
        std::u16string(u"5/27").copy(record->expiry, 4);
        std::u16string(u"Zip").copy(record->postalCode, 3);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// The account panels' stand-ins: CreateNew and CreateLogin fill their halves of the
// new-account record, LinkExisting the link record.
int StoreAuthCreateNewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_EX && param) {
        auto record = static_cast<StoreNewAccountRecord*>(const_cast<void*>(param));
        record->birthYear = 1990;
        record->birthMonth = 4;
        record->birthDay = 17;
        std::u16string(u"Ann").copy(record->firstName, 3);
        std::u16string(u"Lee").copy(record->lastName, 3);
        std::u16string(u"FR").copy(record->countryCode, 2);
        std::u16string(u"Ot").copy(record->stateCode, 2);
        std::u16string(u"a@b.example").copy(record->email, 11);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}
int StoreAuthCreateLoginProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_EX && param) {
        auto record = static_cast<StoreNewAccountRecord*>(const_cast<void*>(param));
        std::u16string(u"annlee").copy(record->login, 6);
        std::u16string(u"secret12").copy(record->password, 8);
        record->newCheck = 1;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}
int StoreAuthLinkProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_EX + 1 && param) {
        auto record = static_cast<StoreLinkRecord*>(const_cast<void*>(param));
        std::u16string(u"player").copy(record->name, 6);
        std::u16string(u"hunter22").copy(record->password, 8);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

class StoreAuthTest : public UiKitTest {
protected:
    void SetUp() override {
        m_auth.Up();
        UiKitTest::SetUp();
        StoreAuthNotes().clear();
        m_game = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, StoreAuthGameProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (m_game && FrameIsValid(m_game))
            FrameDestroy(m_game);
        UiKitTest::TearDown();
        m_auth.Down();
    }
    // The connection opened, the shop login answered with the error, then the rest.
    void Open(uint32_t loginError, std::vector<MsgPeerStep> rest, uint32_t promoFlags = 0, uint64_t access = 0) {
        Start(loginError, std::move(rest), access);
        const StoreCreateParam param = {kStoreLoginArg, promoFlags, 0};
        m_store = FrameCreate(m_game, 64, 4, StoreFrameProc, &param, nullptr);
        ASSERT_TRUE(m_store);
        Answered();
    }
    void Start(uint32_t loginError, std::vector<MsgPeerStep> rest, uint64_t access) {
        std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 1);
        // The account's access sets, as the login reply sends them.
        if (access) {
            const uint64_t none = 0;
            script.push_back(MsgPeerStep::Send(PeerMsg(24).U32(0).Bytes(&access, 8).Bytes(&none, 8).Array(nullptr, 0, 1, 200).Data()));
        }
        script.push_back(MsgPeerStep::ExpectId(29));
        script.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans).U32(loginError).Data()));
        script.insert(script.end(), rest.begin(), rest.end());
        script.push_back(MsgPeerStep::Silence(200));
        m_auth.Start(std::move(script), kStoreStub);
    }
    // The store waits for the shop login's answer, then takes it.
    void Answered() {
        EXPECT_TRUE(FrameGetChild(m_store, STORE_CHILD_WAIT_NET));
        ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_RESULT) == 1; }));
        Turn();
        EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_WAIT_NET)) << "gone with the answer";
    }
    // The catalogue request's answer: entries, then its end with currency and discount.
    static std::vector<MsgPeerStep> Catalogue(uint32_t request, uint32_t entries, uint32_t currency,
                                              uint32_t trans = kStoreLoginTrans + 1) {
        std::vector<MsgPeerStep> steps = {MsgPeerStep::ExpectId(request)};
        for (uint32_t i = 0; i < entries; ++i)
            steps.push_back(StoreAuthEntry(trans, i));
        steps.push_back(MsgPeerStep::Send(PeerMsg(29).U32(trans).U32(currency).U32(0).Data()));
        return steps;
    }
    // A panel of the store in place of its stand-in procedure.
    FrameId Replace(int32_t code, FrameProc proc) {
        if (FrameId old = FrameGetChild(m_store, code))
            FrameDestroy(old);
        return FrameCreate(m_store, 0, code, proc, nullptr, nullptr);
    }
    // One item in the cart and NavBar's checkout: without a store account the link page.
    void CheckOut() {
        Cart()->entries.Add(StoreCartEntry{ConstStoreGetItem(3), 1});
        StoreCartCountMsg count{3, 1};
        FrameBroadcast(STORE_MSG_CART_COUNT, &count, nullptr);
        uint32_t none = 0;
        FrameNotifyParent(FrameGetChild(m_store, STORE_CHILD_NAV_BAR), FRAME_MSG_EX, &none, nullptr);
    }
    void Link(uint32_t error);
    StoreShopCart* Cart() {
        StoreShopCart* cart = nullptr;
        FrameSendMessage(m_store, STORE_MSG_GET_CART, nullptr, &cart);
        return cart;
    }

    CUiKitAuth m_auth;
    FrameId m_game = 0;
    FrameId m_store = 0;
};

// Login 0 asks for the catalogue, whose prices and currency reach the cart; the store then
// shows its start page.
TEST_F(StoreAuthTest, ALoginBringsTheCatalogueAndTheStartPage) {
    Open(0, Catalogue(39, 2, 1));
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 1; }));
    Turn();
    ASSERT_EQ(m_auth.Sent(29).size(), 1u);
    EXPECT_EQ(m_auth.Sent(29)[0], PeerMsg(29).U32(kStoreLoginTrans).U32(kStoreLoginArg).Data());
    EXPECT_EQ(m_auth.Sent(39).size(), 1u);
    EXPECT_TRUE(m_auth.Sent(48).empty());
    ASSERT_TRUE(Cart());
    EXPECT_EQ(Cart()->currency, 1u);
    FrameId start = FrameGetChild(m_store, STORE_CHILD_START_PAGE);
    ASSERT_TRUE(start);
    EXPECT_TRUE(FrameIsEnabled(start));
    EXPECT_TRUE(FrameIsEnabled(m_store));
    // The fixture's "Store-Base" lays the start page out: 1008 of its 1024 columns.
    Turn();
    Coord2f at = {}, size = {}, storeAt = {}, storeSize = {};
    FrameGetClientGeometry(start, &at, &size, nullptr, nullptr);
    FrameGetClientGeometry(m_store, &storeAt, &storeSize, nullptr, nullptr);
    ASSERT_GT(storeSize.x, 0.0f);
    EXPECT_NEAR(size.x / storeSize.x, 1008.0f / 1024.0f, 0.01f);
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// 176 (no store account) asks for the catalogue without an account; the start page shows.
TEST_F(StoreAuthTest, NoStoreAccountStillLoadsTheCatalogue) {
    Open(176, Catalogue(48, 1, 2));
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 1; }));
    Turn();
    EXPECT_TRUE(m_auth.Sent(39).empty());
    EXPECT_EQ(m_auth.Sent(48).size(), 1u);
    EXPECT_EQ(Cart()->currency, 2u);
    EXPECT_TRUE(FrameGetChild(m_store, STORE_CHILD_START_PAGE));
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// 11 and any other error become the login error frames; no catalogue is asked for.
TEST_F(StoreAuthTest, LoginErrorsBecomeErrorFrames) {
    Open(11, {});
    EXPECT_TRUE(FrameGetChild(m_store, STORE_CHILD_ERROR_LOGIN));
    EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_ERROR_ACCOUNT));
    EXPECT_TRUE(m_auth.Sent(39).empty());
    EXPECT_TRUE(m_auth.Sent(48).empty());
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

TEST_F(StoreAuthTest, AnotherLoginErrorIsTheAccountErrorFrame) {
    Open(34, {});
    EXPECT_TRUE(FrameGetChild(m_store, STORE_CHILD_ERROR_ACCOUNT));
    EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_ERROR_LOGIN));
    EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_START_PAGE));
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// A card purchase from the card page: the record the Checkout panel filled goes out as
// message 54 with the card number and security code only inside the encrypted block, and
// the result brings the confirmation with the order number.
TEST_F(StoreAuthTest, ACardPurchaseSendsTheRecordAndConfirms) {
    vtl_test::VtlTestKey key;
    std::vector<MsgPeerStep> rest = Catalogue(39, 2, 1);
    rest.push_back(MsgPeerStep::ExpectId(54));
    PeerMsg result(30);
    result.U32(kStoreLoginTrans + 2).U32(1).U32(2).U32(3);
    for (float f : {1.5f, 0.0f, 2.5f, 4.0f, 5.0f})
        result.F32(f);
    rest.push_back(MsgPeerStep::Send(result.Data()));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 2).U32(0).Data()));
    Open(0, rest);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 1; }));
    Turn();
    Cart()->entries.Add(StoreCartEntry{ConstStoreGetItem(3), 1});
    StoreCartCountMsg count{3, 1};
    FrameBroadcast(STORE_MSG_CART_COUNT, &count, nullptr);
    uint32_t none = 0;
    FrameNotifyParent(FrameGetChild(m_store, STORE_CHILD_NAV_BAR), FRAME_MSG_EX, &none, nullptr);
    ASSERT_TRUE(FrameGetChild(m_store, STORE_CHILD_CHECKOUT));
    FrameDestroy(FrameGetChild(m_store, STORE_CHILD_CHECKOUT));
    FrameId checkout = FrameCreate(m_store, 0, STORE_CHILD_CHECKOUT, StoreAuthCheckoutProc, nullptr, nullptr);
    uint32_t complete = 1;
    FrameNotifyParent(checkout, 6, &complete, nullptr);
    FrameId next = FrameGetChild(m_store, STORE_CHILD_CHECKOUT_NEXT);
    ASSERT_TRUE(FrameIsEnabled(next));
    FrameSendMessage(next, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(m_store));
    EXPECT_TRUE(FrameGetChild(m_store, STORE_CHILD_WAIT_PURCHASE));
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_PURCHASE) == 1; }));
    Turn();
    EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_WAIT_PURCHASE));
    EXPECT_TRUE(FrameIsEnabled(m_store));
    FrameId confirm = FrameGetChild(m_store, STORE_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(FrameIsEnabled(confirm));
    const TextParam params[] = {TextParamText(7, u"2"), TEXT_PARAM_END};
    EXPECT_EQ(Coded(FrameGetChild(confirm, STORE_CONFIRM_CHILD_ORDER)),
              std::u16string(TextEncodeIdParams(34894, params)));

    ASSERT_EQ(m_auth.Sent(54).size(), 1u);
    const std::vector<uint8_t> purchase = m_auth.Sent(54)[0];
    kc_test::PeerRead r(purchase);
    EXPECT_EQ(r.U32(), 54u);
    EXPECT_EQ(r.U32(), kStoreLoginTrans + 2);
    for (uint32_t word : {0u, 1u, 0u, 0u, 0u})
        EXPECT_EQ(r.U32(), word);
    std::vector<uint8_t> block = r.Bytes(256);
    EXPECT_EQ(vtl_test::VtlTestDecrypt(block.data()), "4111 1111 1111 1234:987");
    EXPECT_EQ(r.Text(32), u"1234");
    const uint32_t chars[12] = {64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10};
    std::vector<std::u16string> texts;
    for (uint32_t width : chars)
        texts.push_back(r.Text(width));
    EXPECT_EQ(texts[0], u"Holder");
    EXPECT_EQ(texts[5], u"Zip");
    EXPECT_EQ(texts[6], u"05/27") << "a one-digit month gets its leading zero";
    EXPECT_EQ(r.Words(128), std::vector<uint32_t>{1001});
    EXPECT_EQ(r.Words(128), std::vector<uint32_t>{2});
    for (const std::vector<uint8_t>& msg : m_auth.Server().Received()) {
        for (const char16_t* secret : {u"4111", u"1111 1111", u"987"}) {
            std::u16string text(secret);
            auto* p = reinterpret_cast<const uint8_t*>(text.data());
            EXPECT_EQ(std::search(msg.begin(), msg.end(), p, p + text.size() * 2), msg.end());
        }
    }
    EXPECT_EQ(Logged().find("4111"), std::string::npos);
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// The real checkout panel: its totals request (43) carries the cart's product codes, a
// busy answer (34) is asked again a second later without a word to the player, the
// answer's options fill the payment list, and what the player types (through the key
// input, markup dropped) leaves in the purchase (54); the card number and security code
// only inside the encrypted block, and the fields are empty once the purchase is done.
TEST_F(StoreAuthTest, TheCheckoutAsksForTotalsAndBuysWhatThePlayerTyped) {
    vtl_test::VtlTestKey key;
    std::vector<MsgPeerStep> rest = Catalogue(39, 2, 1);
    rest.push_back(MsgPeerStep::ExpectId(43));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 2).U32(STORE_CHECKOUT_ERROR_BUSY).Data()));
    rest.push_back(MsgPeerStep::ExpectId(43));
    PeerMsg totals(30);
    totals.U32(kStoreLoginTrans + 3).U32(0).U32(1).U32(0);
    for (float f : {10.0f, 0.0f, 1.0f, 0.0f, 11.0f})
        totals.F32(f);
    rest.push_back(MsgPeerStep::Send(totals.Data()));
    const uint32_t values[2] = {0xFFFFFFFFu, 0xFFFFFFFFu}, types[2] = {1, 2};
    rest.push_back(MsgPeerStep::Send(
        PeerMsg(31).U32(kStoreLoginTrans + 3).Array(values, 2, 4, 16).Array(types, 2, 4, 16).Data()));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 3).U32(0).Data()));
    rest.push_back(MsgPeerStep::ExpectId(54));
    PeerMsg result(30);
    result.U32(kStoreLoginTrans + 4).U32(1).U32(2).U32(3);
    for (float f : {10.0f, 0.0f, 1.0f, 0.0f, 11.0f})
        result.F32(f);
    rest.push_back(MsgPeerStep::Send(result.Data()));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 4).U32(0).Data()));
    Open(0, rest);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 1; }));
    Turn();
    CheckOut();
    const FrameId checkout = FrameGetChild(m_store, STORE_CHILD_CHECKOUT);
    ASSERT_TRUE(checkout);
    // The store tells the new panel of the cart (72) as it opens it: totals a second later.
    Turn(0.9f);
    EXPECT_TRUE(m_auth.Sent(43).empty());
    Turn(0.1f);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_PRODUCTS) == 1; }))
        << m_auth.Server().Error();
    Turn();
    EXPECT_FALSE(FrameGetChild(checkout, STORE_CHECKOUT_CHILD_ERROR)) << "busy is retried silently";
    Turn(0.5f);
    EXPECT_EQ(m_auth.Sent(43).size(), 1u);
    Turn(0.6f);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_PRODUCTS) == 2; }));
    Turn();
    const FrameId card = FrameGetChild(checkout, STORE_CHECKOUT_CHILD_CARD);
    const FrameId address = FrameGetChild(checkout, STORE_CHECKOUT_CHILD_ADDRESS);
    EXPECT_EQ(CtlDropListGetCount(FrameGetChild(card, STORE_CARD_CHILD_OPTIONS)), 2u);

    auto type = [](FrameId field, const char16_t* text) {
        FrameSetKeyFocus(StoreFieldGetEdit(field));
        Type(text);
    };
    type(FrameGetChild(card, STORE_CARD_CHILD_HOLDER), u"Ann <b>Lee");
    type(FrameGetChild(card, STORE_CARD_CHILD_NUMBER), u"4111111111111111");
    type(FrameGetChild(card, STORE_CARD_CHILD_SECURITY), u"123");
    type(FrameGetChild(address, STORE_ADDRESS_CHILD_STREET), u"1 Main St");
    type(FrameGetChild(address, STORE_ADDRESS_CHILD_CITY), u"Paris");
    type(FrameGetChild(address, STORE_ADDRESS_CHILD_POSTAL), u"75001");
    const FrameId countries = FrameGetChild(address, STORE_ADDRESS_CHILD_COUNTRIES);
    for (uint32_t i = 0; i < CtlDropListGetCount(countries); ++i) {
        if (CtlDropListGetItemValue(countries, i) == 1 + 27) { // FR
            CtlDropListSelect(countries, i);
            FrameNotifyParent(countries, CTL_DROPLIST_NOTIFY_SELECT, &i, nullptr);
        }
    }
    Turn();
    char16_t typed[40] = {};
    CtlEditGetText(FrameGetChild(card, STORE_CARD_CHILD_HOLDER), 40, typed);
    EXPECT_EQ(std::u16string(typed), u"Ann bLee");
    CtlEditGetText(FrameGetChild(address, STORE_ADDRESS_CHILD_POSTAL), 40, typed);
    EXPECT_EQ(std::u16string(typed), u"75001");
    const FrameId next = FrameGetChild(m_store, STORE_CHILD_CHECKOUT_NEXT);
    ASSERT_TRUE(FrameIsEnabled(next));
    FrameSendMessage(next, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_PURCHASE) == 1; }));
    Turn();
    ASSERT_TRUE(FrameGetChild(m_store, STORE_CHILD_CONFIRM));

    ASSERT_EQ(m_auth.Sent(43).size(), 2u);
    const std::vector<uint8_t> totalsAsk = m_auth.Sent(43)[1];
    kc_test::PeerRead ask(totalsAsk);
    EXPECT_EQ(ask.U32(), 43u);
    EXPECT_EQ(ask.U32(), kStoreLoginTrans + 3);
    EXPECT_EQ(ask.Words(128), std::vector<uint32_t>{StoreItemGetNetCode(3)});
    EXPECT_EQ(ask.Words(128), std::vector<uint32_t>{1});
    ASSERT_EQ(m_auth.Sent(54).size(), 1u);
    const std::vector<uint8_t> purchase = m_auth.Sent(54)[0];
    kc_test::PeerRead r(purchase);
    EXPECT_EQ(r.U32(), 54u);
    EXPECT_EQ(r.U32(), kStoreLoginTrans + 4);
    for (uint32_t word : {0u, 1u, 0u, 0u, 0u})
        EXPECT_EQ(r.U32(), word);
    std::vector<uint8_t> block = r.Bytes(256);
    EXPECT_EQ(vtl_test::VtlTestDecrypt(block.data()), "4111111111111111:123");
    EXPECT_EQ(r.Text(32), u"1111");
    const uint32_t chars[12] = {64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10};
    std::vector<std::u16string> texts;
    for (uint32_t width : chars)
        texts.push_back(r.Text(width));
    EXPECT_EQ(texts[0], u"Ann bLee") << "markup never enters a field";
    EXPECT_EQ(texts[1], u"1 Main St");
    EXPECT_EQ(texts[2], u"Paris");
    EXPECT_EQ(texts[3], u"Ot");
    EXPECT_EQ(texts[4], u"FR");
    EXPECT_EQ(texts[5], u"75001");
    EXPECT_EQ(texts[6].substr(0, 3), u"01/") << "January of this year";
    EXPECT_EQ(r.Words(128), std::vector<uint32_t>{StoreItemGetNetCode(3)});
    EXPECT_EQ(Logged().find("4111"), std::string::npos);
    char16_t left[20] = {};
    CtlEditGetText(FrameGetChild(card, STORE_CARD_CHILD_NUMBER), 20, left);
    EXPECT_EQ(std::u16string(left), u"");
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// Without a store account the player makes one: personal details, then login details;
// NewNext sends the record as message 31, and the answer brings the catalogue again,
// after which the card page shows with the start page behind it.
TEST_F(StoreAuthTest, ANewAccountIsSentAndLeadsToTheCardPage) {
    std::vector<MsgPeerStep> rest = Catalogue(48, 1, 1);
    rest.push_back(MsgPeerStep::ExpectId(31));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 2).U32(0).Data()));
    std::vector<MsgPeerStep> again = Catalogue(39, 1, 1, kStoreLoginTrans + 3);
    for (MsgPeerStep& step : again)
        rest.push_back(step);
    Open(176, rest);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 1; }));
    Turn();
    CheckOut();
    ASSERT_TRUE(FrameGetChild(m_store, STORE_CHILD_LINK_EXISTING));
    uint32_t choice = 0; // a new account
    FrameNotifyParent(FrameGetChild(m_store, STORE_CHILD_LINK_EXISTING), 7, &choice, nullptr);
    Click(FrameGetChild(m_store, STORE_CHILD_BTN_NEXT));
    FrameId details = Replace(STORE_CHILD_CREATE_NEW, StoreAuthCreateNewProc);
    uint32_t complete = 1;
    FrameNotifyParent(details, 6, &complete, nullptr);
    Click(FrameGetChild(m_store, STORE_CHILD_BTN_NEXT));
    FrameId login = Replace(STORE_CHILD_CREATE_LOGIN, StoreAuthCreateLoginProc);
    FrameNotifyParent(login, 6, &complete, nullptr);
    FrameId next = FrameGetChild(m_store, STORE_CHILD_NEW_NEXT);
    ASSERT_TRUE(next);
    ASSERT_TRUE(FrameIsEnabled(next));
    Click(next);
    FrameId wait = FrameGetChild(m_store, STORE_CHILD_WAIT_ACCOUNT);
    ASSERT_TRUE(wait);
    EXPECT_EQ(FrameGetStyle(wait) & 0x8030u, 0x8030u);
    EXPECT_FALSE(FrameIsEnabled(m_store));
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 2; }));
    Turn();
    EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_WAIT_ACCOUNT));
    EXPECT_TRUE(FrameIsEnabled(m_store));
    FrameId checkout = FrameGetChild(m_store, STORE_CHILD_CHECKOUT);
    ASSERT_TRUE(checkout);
    EXPECT_TRUE(FrameIsEnabled(checkout));
    EXPECT_EQ(Cart()->entries.Count(), 1u) << "the cart survives the new account";

    ASSERT_EQ(m_auth.Sent(31).size(), 1u);
    PeerMsg expected(31);
    expected.U32(kStoreLoginTrans + 2);
    for (uint32_t word : {1990u, 4u, 17u, 1u, 0u})
        expected.U32(word);
    const char16_t* const texts[16] = {u"annlee", u"secret12", u"", u"", u"Ann", u"Lee", u"", u"",
                                       u"", u"Ot", u"", u"FR", u"", u"", u"", u"a@b.example"};
    const uint32_t chars[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};
    for (uint32_t i = 0; i < 16; ++i)
        expected.Text(texts[i], chars[i]);
    EXPECT_EQ(m_auth.Sent(31)[0], expected.Data());
    EXPECT_EQ(m_auth.Sent(39).size(), 1u) << "logged in now";
    EXPECT_EQ(Logged().find("secret12"), std::string::npos);
    // Back from the card page is the start page.
    Click(FrameGetChild(m_store, STORE_CHILD_BTN_PREV));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_store, STORE_CHILD_START_PAGE)));
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

// An existing store account: LoginNext sends name and password as message 36; a refusal
// (34) is the account error frame on the login page, an acceptance the card page.
void StoreAuthTest::Link(uint32_t error) {
    std::vector<MsgPeerStep> rest = Catalogue(48, 1, 1);
    rest.push_back(MsgPeerStep::ExpectId(36));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 2).U32(error).Data()));
    if (error == 0) {
        std::vector<MsgPeerStep> again = Catalogue(39, 1, 1, kStoreLoginTrans + 3);
        rest.insert(rest.end(), again.begin(), again.end());
    }
    Open(176, rest);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 1; }));
    Turn();
    CheckOut();
    FrameId link = Replace(STORE_CHILD_LINK_EXISTING, StoreAuthLinkProc);
    uint32_t existing = 1, filled = 1;
    FrameNotifyParent(link, 7, &existing, nullptr);
    FrameNotifyParent(link, 6, &filled, nullptr);
    FrameId next = FrameGetChild(m_store, STORE_CHILD_LOGIN_NEXT);
    ASSERT_TRUE(next);
    ASSERT_TRUE(FrameIsEnabled(next));
    Click(next);
    EXPECT_TRUE(FrameGetChild(m_store, STORE_CHILD_WAIT_ACCOUNT));
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_RESULT) == 2; }));
    Turn();
    ASSERT_EQ(m_auth.Sent(36).size(), 1u);
    EXPECT_EQ(m_auth.Sent(36)[0],
              PeerMsg(36).U32(kStoreLoginTrans + 2).Text(u"player", 64).Text(u"hunter22", 16).Data());
    EXPECT_EQ(Logged().find("hunter22"), std::string::npos);
    if (error) {
        EXPECT_TRUE(FrameGetChild(m_store, STORE_CHILD_ERROR_ACCOUNT));
        EXPECT_TRUE(m_auth.Sent(39).empty());
    } else {
        ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 2; }));
        Turn();
        FrameId checkout = FrameGetChild(m_store, STORE_CHILD_CHECKOUT);
        ASSERT_TRUE(checkout);
        EXPECT_TRUE(FrameIsEnabled(checkout));
        EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_ERROR_ACCOUNT));
    }
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

TEST_F(StoreAuthTest, ALinkedAccountLeadsToTheCardPage) {
    Link(0);
}

// What the pregame stand-in was told by the Game frame, "message parameter" each, and the
// downloader's modes.
std::vector<std::string>& StoreRoadCalls() {
    static std::vector<std::string> calls;
    return calls;
}
// The Game frame's neighbours on the road: the pregame the stand-in, no login record; the
// rest the product's.
const UiGameHooks& StoreRoadHooks() {
    static const UiGameHooks hooks = [] {
        UiGameHooks h = UiGameProductHooks();
        h.downloadMode = [](uint32_t mode) { StoreRoadCalls().push_back("mode " + std::to_string(mode)); };
        h.loginRecord = []() -> const MainLoginRecord* { return nullptr; };
        h.pregameProc = UiGamePregameStandInProc;
        return h;
    }();
    return hooks;
}

// The store as the player reaches it: through the real Game frame, which opens it when the
// pregame asks and brings the pregame back when it closes.
class StoreRoadTest : public StoreAuthTest {
protected:
    void SetUp() override {
        StoreAuthTest::SetUp();
        FrameDestroy(m_game);
        StoreRoadCalls().clear();
        UiContextCreate();
        LdFrameTestSetSeams(&UiGameTestLdSeams());
        UiGameTestSetHooks(&StoreRoadHooks());
        UiGameTestPregameGet() = UiGameTestPregame();
        UiGameTestPregameGet().state = UI_STATE_PREGAME;
        UiGameTestPregameGet().msg = [](uint32_t msg, const void* param) {
            StoreRoadCalls().push_back(std::to_string(msg) + " " + std::to_string(uintptr_t(param)));
        };
        // The root's form gives the Game frame the whole screen.
        m_game = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, UI_ROOT_CHILD_GAME, UiGameFrameProc,
                             nullptr, u"Game");
        ASSERT_TRUE(FrameIsValid(m_game));
    }
    void TearDown() override {
        if (m_game && FrameIsValid(m_game))
            FrameDestroy(m_game);
        m_game = 0;
        UiGameTestSetHooks(nullptr);
        UiGameTestPregameGet() = UiGameTestPregame();
        LdFrameTestSetSeams(nullptr);
        UiContextDestroy();
        SndSetMusicMode(0, 0);
        StoreAuthTest::TearDown();
    }
    // Frames of the main loop: the update broadcast, then a turn.
    static void Frames(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            FrameUpdateMsg msg{0.016f, 0.016f};
            FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
            Turn();
        }
    }
    FrameId GameChild(int32_t code) {
        FrameId child = FrameGetChild(m_game, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
};

// The whole road without a store account: the pregame asks for the store, whose login
// (176) brings the catalogue without an account and the start page; promotion flags
// 4 | 32 show banner kind 1, whose click opens item 73 in its category; its add button puts
// it in the cart (its picture flies to the cart button), checkout leads to the link page,
// the linked account's new catalogue to the card page, whose totals bring the payment
// options; the purchase carries the card inside the encrypted block, the confirmation
// follows, shopping on empties the cart, leaving closes the store (message 45), the music
// is the store's theme again and the pregame's panel and character list come back.
TEST_F(StoreRoadTest, FromThePregameThroughAPurchaseAndBack) {
    vtl_test::VtlTestKey key;
    std::vector<MsgPeerStep> rest = Catalogue(48, 2, 1);
    rest.push_back(MsgPeerStep::ExpectId(36));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 2).U32(0).Data()));
    std::vector<MsgPeerStep> again = Catalogue(39, 2, 1, kStoreLoginTrans + 3);
    rest.insert(rest.end(), again.begin(), again.end());
    rest.push_back(MsgPeerStep::ExpectId(43));
    PeerMsg totals(30);
    totals.U32(kStoreLoginTrans + 4).U32(0).U32(1).U32(0);
    for (float f : {10.0f, 0.0f, 1.0f, 0.0f, 11.0f})
        totals.F32(f);
    rest.push_back(MsgPeerStep::Send(totals.Data()));
    const uint32_t values[2] = {0xFFFFFFFFu, 0xFFFFFFFFu}, types[2] = {1, 2};
    rest.push_back(MsgPeerStep::Send(
        PeerMsg(31).U32(kStoreLoginTrans + 4).Array(values, 2, 4, 16).Array(types, 2, 4, 16).Data()));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 4).U32(0).Data()));
    rest.push_back(MsgPeerStep::ExpectId(54));
    PeerMsg result(30);
    result.U32(kStoreLoginTrans + 5).U32(1).U32(2).U32(3);
    for (float f : {10.0f, 0.0f, 1.0f, 0.0f, 11.0f})
        result.F32(f);
    rest.push_back(MsgPeerStep::Send(result.Data()));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 5).U32(0).Data()));
    rest.push_back(MsgPeerStep::ExpectId(45));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 6).U32(0).Data()));
    Start(176, rest, 0x3F);

    // The pregame asks for the store: child 4, the panel and its drawing gone.
    FrameId pregame = GameChild(UI_GAME_CHILD_PREGAME);
    ASSERT_TRUE(pregame);
    Frames(2);
    EXPECT_EQ(StoreRoadCalls(), std::vector<std::string>{"mode 1"});
    StoreRoadCalls().clear();
    const StoreCreateParam words = {kStoreLoginArg, 4 | 32, 0};
    FrameNotifyParent(pregame, UI_PREGAME_NOTIFY_STORE, &words, nullptr);
    m_store = GameChild(UI_GAME_CHILD_STORE);
    ASSERT_TRUE(m_store);
    EXPECT_EQ(UiGetState(), UI_STATE_STORE);
    EXPECT_TRUE(FrameGetState(pregame) & FRAME_STATE_NO_CUSTOM_DRAW);
    Answered();
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 1; }));
    Frames(2);
    EXPECT_EQ(StoreRoadCalls(), (std::vector<std::string>{
                                    std::to_string(UI_PREGAME_MSG_SHOW_PANEL) + " 0", "mode 2"}));
    EXPECT_TRUE(m_auth.Sent(39).empty()) << "no store account: the catalogue without one";
    EXPECT_EQ(m_auth.Sent(48).size(), 1u);

    // The start page: banner kind 1 for flags 4 | 32, its click item 73 in its category.
    FrameId start = FrameGetChild(m_store, STORE_CHILD_START_PAGE);
    ASSERT_TRUE(start);
    FrameId banner = FrameGetChild(start, STORE_START_CHILD_BANNER);
    ASSERT_TRUE(banner);
    EXPECT_EQ(Coded(FrameGetChild(banner, STORE_BANNER_CHILD_SUBLINE)), std::u16string(TextEncodeId(78771)));
    Turn(0.5f); // the start page fades in
    ASSERT_TRUE(FrameIsVisible(banner));
    MouseClick(banner, 0);
    Turn(0.5f);
    FrameId page = FrameGetChild(m_store, STORE_CHILD_STORE);
    ASSERT_TRUE(page) << "the category of item 73 is shown";
    EXPECT_TRUE(FrameIsVisible(page));
    FrameId details = CtlViewGetPageFrame(FrameGetChild(page, STORE_CATALOG_CHILD_DETAILS_1));
    ASSERT_EQ(StoreDetailsGetItem(details), 73u);
    FrameId add = FrameGetChild(details, STORE_DETAILS_CHILD_ADD);
    ASSERT_TRUE(FrameIsEnabled(add)) << "item 73 can be bought";
    Click(add);
    EXPECT_TRUE(FrameGetChild(page, STORE_CATALOG_CHILD_FLY));
    ASSERT_EQ(StoreShopCartGetCount(Cart(), 73), 1u);
    Turn(0.5f);

    // Checkout without an account: link the existing one; its catalogue, then the card page.
    uint32_t none = 0;
    FrameNotifyParent(FrameGetChild(m_store, STORE_CHILD_NAV_BAR), STORE_NAV_NOTIFY_CHECKOUT, &none, nullptr);
    FrameId link = Replace(STORE_CHILD_LINK_EXISTING, StoreAuthLinkProc);
    uint32_t existing = 1, filled = 1;
    FrameNotifyParent(link, 7, &existing, nullptr);
    FrameNotifyParent(link, 6, &filled, nullptr);
    Click(FrameGetChild(m_store, STORE_CHILD_LOGIN_NEXT));
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 2; }));
    Turn();
    EXPECT_EQ(m_auth.Sent(36)[0],
              PeerMsg(36).U32(kStoreLoginTrans + 2).Text(u"player", 64).Text(u"hunter22", 16).Data());
    const FrameId checkout = FrameGetChild(m_store, STORE_CHILD_CHECKOUT);
    ASSERT_TRUE(checkout);
    Turn(0.5f);
    EXPECT_TRUE(FrameIsVisible(checkout));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(m_store, STORE_CHILD_STORE)));
    EXPECT_EQ(StoreShopCartGetCount(Cart(), 73), 1u);

    // The card page's totals a second after it opened, with the payment options.
    Turn(0.6f);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_PRODUCTS) == 1; }))
        << m_auth.Server().Error();
    Turn();
    ASSERT_EQ(m_auth.Sent(43).size(), 1u);
    const std::vector<uint8_t> totalsAsk = m_auth.Sent(43)[0];
    kc_test::PeerRead ask(totalsAsk);
    EXPECT_EQ(ask.U32(), 43u);
    EXPECT_EQ(ask.U32(), kStoreLoginTrans + 4);
    EXPECT_EQ(ask.Words(128), std::vector<uint32_t>{StoreItemGetNetCode(73)});
    EXPECT_EQ(ask.Words(128), std::vector<uint32_t>{1});
    const FrameId card = FrameGetChild(checkout, STORE_CHECKOUT_CHILD_CARD);
    const FrameId address = FrameGetChild(checkout, STORE_CHECKOUT_CHILD_ADDRESS);
    EXPECT_EQ(CtlDropListGetCount(FrameGetChild(card, STORE_CARD_CHILD_OPTIONS)), 2u);
    auto type = [](FrameId field, const char16_t* text) {
        FrameSetKeyFocus(StoreFieldGetEdit(field));
        Type(text);
    };
    type(FrameGetChild(card, STORE_CARD_CHILD_HOLDER), u"Ann Lee");
    type(FrameGetChild(card, STORE_CARD_CHILD_NUMBER), u"4111111111111111");
    type(FrameGetChild(card, STORE_CARD_CHILD_SECURITY), u"123");
    type(FrameGetChild(address, STORE_ADDRESS_CHILD_STREET), u"1 Main St");
    type(FrameGetChild(address, STORE_ADDRESS_CHILD_CITY), u"Paris");
    type(FrameGetChild(address, STORE_ADDRESS_CHILD_POSTAL), u"75001");
    const FrameId countries = FrameGetChild(address, STORE_ADDRESS_CHILD_COUNTRIES);
    for (uint32_t i = 0; i < CtlDropListGetCount(countries); ++i) {
        if (CtlDropListGetItemValue(countries, i) == 1 + 27) { // FR
            CtlDropListSelect(countries, i);
            FrameNotifyParent(countries, CTL_DROPLIST_NOTIFY_SELECT, &i, nullptr);
        }
    }
    Turn();

    // The purchase: the server opens the card block; the confirmation with the order number.
    const FrameId next = FrameGetChild(m_store, STORE_CHILD_CHECKOUT_NEXT);
    ASSERT_TRUE(FrameIsEnabled(next));
    Click(next);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_PURCHASE) == 1; }));
    Turn();
    ASSERT_EQ(m_auth.Sent(54).size(), 1u);
    const std::vector<uint8_t> purchase = m_auth.Sent(54)[0];
    kc_test::PeerRead r(purchase);
    EXPECT_EQ(r.U32(), 54u);
    EXPECT_EQ(r.U32(), kStoreLoginTrans + 5);
    for (uint32_t word : {0u, 1u, 0u, 0u, 0u})
        EXPECT_EQ(r.U32(), word);
    std::vector<uint8_t> block = r.Bytes(256);
    EXPECT_EQ(vtl_test::VtlTestDecrypt(block.data()), "4111111111111111:123");
    EXPECT_EQ(r.Text(32), u"1111");
    EXPECT_EQ(r.Text(64), u"Ann Lee");
    FrameId confirm = FrameGetChild(m_store, STORE_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(FrameIsEnabled(confirm));
    const TextParam params[] = {TextParamText(7, u"2"), TEXT_PARAM_END};
    EXPECT_EQ(Coded(FrameGetChild(confirm, STORE_CONFIRM_CHILD_ORDER)),
              std::u16string(TextEncodeIdParams(34894, params)));

    // Shop on: the start page again with an empty cart.
    Click(FrameGetChild(confirm, STORE_CONFIRM_CHILD_SHOP_ON));
    Turn(0.5f);
    EXPECT_EQ(Cart()->entries.Count(), 0u);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(m_store, STORE_CHILD_START_PAGE)));
    EXPECT_EQ(GameChild(UI_GAME_CHILD_STORE), m_store);

    // Leave: the store fades out and goes; the Game frame brings the pregame back.
    SndSetMusicMode(1, 7); // whatever played meanwhile
    StoreRoadCalls().clear();
    FrameId leave = FrameGetChild(FrameGetChild(m_store, STORE_CHILD_NAV_BAR), STORE_NAV_CHILD_LEAVE);
    ASSERT_TRUE(leave);
    ASSERT_TRUE(FrameIsEnabled(leave));
    Click(leave);
    EXPECT_EQ(StoreRoadCalls(), (std::vector<std::string>{
                                    std::to_string(UI_PREGAME_MSG_SHOW_PANEL) + " 1",
                                    std::to_string(UI_PREGAME_MSG_REFRESH_LIST) + " 0"}));
    EXPECT_FALSE(FrameGetState(pregame) & FRAME_STATE_NO_CUSTOM_DRAW);
    Turn(0.5f);
    Turn();
    EXPECT_FALSE(GameChild(UI_GAME_CHILD_STORE));
    m_store = 0;
    EXPECT_EQ(SndGetMusicMode(), STORE_MUSIC_MODE);
    EXPECT_EQ(SndGetKeyValue(SND_KEY_MUSIC_THEME), STORE_MUSIC_THEME);
    EXPECT_NE(UiGetState(), UI_STATE_STORE);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Sent(45).size() == 1; }));
    EXPECT_EQ(m_auth.Sent(45)[0], PeerMsg(45).U32(kStoreLoginTrans + 6).Data());
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

TEST_F(StoreAuthTest, ARefusedLinkIsTheAccountErrorFrame) {
    Link(34);
}

// Buy now while logged in leads to the phone page, whose panel asks for the quote at once
// (message 52, answered by 36); its buy button sends the phone purchase (message 51), whose
// result (event 201) ends on the confirmation page.
TEST_F(StoreAuthTest, APhonePurchaseEndsOnTheConfirmation) {
    std::vector<MsgPeerStep> rest = Catalogue(39, 1, 1);
    rest.push_back(MsgPeerStep::ExpectId(52));
    rest.push_back(MsgPeerStep::Send(PeerMsg(36)
                                         .U32(kStoreLoginTrans + 2)
                                         .U32(1)
                                         .U32(0)
                                         .Text(u"DE", 4)
                                         .Text(u"SMS 8822", 20)
                                         .Text(u"Call 0900", 16)
                                         .Data()));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 2).U32(0).Data()));
    rest.push_back(MsgPeerStep::ExpectId(51));
    PeerMsg result(30);
    result.U32(kStoreLoginTrans + 3).U32(1).U32(41).U32(0);
    for (float f : {1.5f, 0.0f, 2.5f, 4.0f, 5.0f})
        result.F32(f);
    rest.push_back(MsgPeerStep::Send(result.Data()));
    rest.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans + 3).U32(0).Data()));
    Open(0, rest);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_CATALOG) == 1; }));
    Turn();
    StoreShopCartBuyNow(Cart(), 19); // product code 3
    FrameId phone = FrameGetChild(m_store, STORE_CHILD_PHONE_PAYMENT);
    ASSERT_TRUE(phone);
    EXPECT_TRUE(FrameGetChild(phone, STORE_PHONE_CHILD_WAIT)) << "waits for the quote";
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_QUOTE) == 1; }));
    Turn();
    EXPECT_EQ(m_auth.Sent(52)[0], PeerMsg(52).U32(kStoreLoginTrans + 2).U32(3).U32(0).Data());
    EXPECT_TRUE(FrameIsEnabled(phone));
    FrameId details = FrameGetChild(phone, STORE_PHONE_CHILD_DETAILS1);
    ASSERT_TRUE(details);
    FrameId number = FrameGetChild(details, STORE_PHONE_DETAILS_NUMBER);
    CtlEditSetText(number, u"5551234"); // digits only
    FrameNotifyParent(number, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    FrameNotifyParent(FrameGetChild(details, STORE_PHONE_DETAILS_BUY), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_PHONE) == 1; }));
    Turn();
    EXPECT_EQ(m_auth.Sent(51)[0],
              PeerMsg(51).U32(kStoreLoginTrans + 3).U32(3).U32(0).U32(1).Text(u"5551234", 18).Data());
    FrameId confirm = FrameGetChild(m_store, STORE_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(FrameIsEnabled(confirm));
    const TextParam params[] = {TextParamText(7, u"41"), TEXT_PARAM_END};
    EXPECT_EQ(Coded(FrameGetChild(confirm, STORE_CONFIRM_CHILD_ORDER)),
              std::u16string(TextEncodeIdParams(34894, params)));
    ASSERT_TRUE(m_auth.Finish()) << m_auth.Server().Error();
}

} // namespace
