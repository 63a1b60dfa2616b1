// The store frame against the real client API: its shop login and catalogue requests go
// on channel 3 to msgpeer, whose answers come back as the application events the store
// turns into its start page or its error frames.
#include "Kv/Ui/UiKit/Os/Win32/UiKitAuth.h"
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcApiStore.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreConfirm.h"
#include "Kv/Ui/Store/StoreShopCart.h"
#include "Net/Services/VtlEncrypt/VtlTestKey.h"

#include <algorithm>
#include <cstring>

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
    void Open(uint32_t loginError, std::vector<MsgPeerStep> rest) {
        std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 1);
        script.push_back(MsgPeerStep::ExpectId(29));
        script.push_back(MsgPeerStep::Send(PeerMsg(3).U32(kStoreLoginTrans).U32(loginError).Data()));
        script.insert(script.end(), rest.begin(), rest.end());
        script.push_back(MsgPeerStep::Silence(200));
        m_auth.Start(std::move(script), kStoreStub);
        const StoreCreateParam param = {kStoreLoginArg, 0, 0};
        m_store = FrameCreate(m_game, 64, 4, StoreFrameProc, &param, nullptr);
        ASSERT_TRUE(m_store);
        EXPECT_TRUE(FrameGetChild(m_store, STORE_CHILD_WAIT_NET));
        ASSERT_TRUE(m_auth.Pump([this] { return m_auth.Relayed(NET_EVENT_STORE_RESULT) == 1; }));
        Turn();
        EXPECT_FALSE(FrameGetChild(m_store, STORE_CHILD_WAIT_NET)) << "gone with the answer";
    }
    // The catalogue request's answer: entries, then its end with currency and discount.
    static std::vector<MsgPeerStep> Catalogue(uint32_t request, uint32_t entries, uint32_t currency) {
        std::vector<MsgPeerStep> steps = {MsgPeerStep::ExpectId(request)};
        for (uint32_t i = 0; i < entries; ++i)
            steps.push_back(StoreAuthEntry(kStoreLoginTrans + 1, i));
        steps.push_back(MsgPeerStep::Send(PeerMsg(29).U32(kStoreLoginTrans + 1).U32(currency).U32(0).Data()));
        return steps;
    }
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

} // namespace
