// The trade window on the UI test kit over the real trade client: the trade client's
// messages are recorded at its send seam, and the server's answers reach it through the
// session's own result path, as its message table hands them on. What is checked: the
// states and transactions, the close rules, the revoke queue, the partner's changes, the
// accept warning, the chat reports and sounds, and the game view's trade row.
#include "GmViewTestFixture.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Trade/Cli/TrdCliContext.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/GmViewMsg.h"
#include "Kv/Ui/Game/Trade/GmSplit.h"
#include "Kv/Ui/Game/Trade/GmTrade.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t TRADE_PARTNER = 9;
constexpr uint32_t SWORD = 40, SHIELD = 41, GEM = 42, RING = 43, STRANGER = 77;

// The trade client's messages: their ids.
std::vector<uint32_t>& TradeSent() {
    static std::vector<uint32_t> sent;
    return sent;
}
void TradeRecord(const void* record, uint32_t bytes) {
    if (bytes >= 4)
        TradeSent().push_back(*static_cast<const uint32_t*>(record));
}

std::vector<uint32_t>& TradeNotes() {
    static std::vector<uint32_t> notes;
    return notes;
}
int TradeParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    if (hdr->msgId == FRAME_MSG_NOTIFY && note->notifyId >= FRAME_NOTIFY_EX)
        TradeNotes().push_back(note->notifyId);
    return FrameDefProc(hdr, param, result);
}

uint32_t& TradeTyped() {
    static uint32_t gold = 0;
    return gold;
}
int TradeGoldAnswer(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == GM_GOLD_EDIT_MSG_GET_VALUE && result)
        *static_cast<uint32_t*>(result) = TradeTyped();
    return FrameDefProc(hdr, param, result);
}

// The Modify button's labels as they are set.
std::vector<std::u16string>& TradeLabels() {
    static std::vector<std::u16string> labels;
    return labels;
}
int TradeLabelRecorder(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_BTN_MSG_SET_CODED_TEXT && param)
        TradeLabels().push_back(static_cast<const char16_t*>(param));
    return FrameDefProc(hdr, param, result);
}

std::u16string Named(uint32_t textId, const char16_t* name) {
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name), TEXT_PARAM_END};
    TextWordArray words;
    return TextEncodeIdParamsTo(&words, textId, params);
}

} // namespace

class GmTradeTest : public GmViewTestBase {
protected:
    static std::u16string Name(uint32_t item) { return Id(90000 + item); }
    // The name the item client builds for one of the item.
    static std::u16string Plain(uint32_t item) { return ItemCliGetName(item, 1, 0); }
    void SetUp() override {
        GmViewTestBase::SetUp();
        TradeSent().clear();
        TradeNotes().clear();
        TradeTyped() = 0;
        TradeCliReset();
        TradeCliSetPartnerName(nullptr);
        TradeCliTestSetSend(TradeRecord);
        ItemCliTestReset();
        CommCliTestReset();
        CharCliPlayer* partner = CharCliPlayerGrow("test", TRADE_PARTNER);
        ASSERT_TRUE(partner);
        partner->displayName = StrDup(u"Rook");
        partner->name = StrDup(u"Rook Char");
        // Names are coded texts: each item's is a text id of its own.
        for (uint32_t item : {SWORD, SHIELD, GEM, RING}) {
            ItemCliTestAdd(item, 2, 1);
            ItemCliTestSetName(item, Name(item).c_str(), nullptr);
        }
        m_opener =
            FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, TradeParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        if (FrameIsValid(m_opener))
            FrameDestroy(m_opener);
        TradeCliTestSetSend(nullptr);
        TradeCliReset();
        TradeCliSetPartnerName(nullptr);
        ItemCliTestReset();
        CommCliTestReset();
        GmViewTestBase::TearDown();
    }

    FrameId OpenTrade(uint32_t invited) {
        ITrdCliGet()->flags |= TRADE_FLAG_OPEN;
        const GmTradeCreate create = {invited, TRADE_PARTNER};
        m_trade = FrameCreate(m_opener, 0, 0, GmTradeFrameProc, &create, nullptr);
        if (FrameIsValid(m_trade) && !invited)
            AnswerGold();
        return m_trade;
    }
    void AnswerGold() {
        FrameAddClass(Part(GM_TRADE_GOLD_EDIT), TradeGoldAnswer, uint32_t(0));
        TradeLabels() = {Id(1107)};
        FrameAddClass(Part(GM_TRADE_BTN_MODIFY), TradeLabelRecorder, uint32_t(0));
    }
    FrameId Part(int32_t code) const { return FrameGetChild(m_trade, code); }
    void Click(int32_t code) { Notify(Part(code), CTL_BTN_NOTIFY_CLICKED); }
    uint32_t State() const { return GmTradeTestGetState(m_trade); }
    uint32_t Transaction() const { return GmTradeTestGetTransaction(m_trade); }
    // The server's answer to the outstanding request.
    static void Answer(bool done) {
        ITrdCliApplyResult(ITrdCliGet(), done ? TRADE_RESULT_DONE : TRADE_RESULT_REFUSED);
    }
    // The partner submits an offer of items and gold.
    static void PartnerOffers(std::vector<TradeCliOfferEntry> items, uint32_t gold) {
        TradeCliContext* context = ITrdCliGet();
        context->partner.items.Clear();
        for (const TradeCliOfferEntry& item : items)
            context->partner.items.Add(item);
        context->partner.gold = gold;
        FrameBroadcast(UI_MSG_TRADE_PARTNER_GOLD, nullptr, nullptr);
    }
    static void PartnerChanges() {
        TradeCliContext* context = ITrdCliGet();
        context->flags &= ~TRADE_FLAG_ACCEPTED;
        context->partner.items.Clear();
        context->partner.gold = 0;
        FrameBroadcast(UI_MSG_TRADE_PARTNER_CLEARED, nullptr, nullptr);
    }
    // Player offers an item through the cart and the server keeps it.
    void Offer(uint32_t item, uint32_t quantity = 1) {
        const uint32_t words[2] = {item, quantity};
        Notify(Part(GM_TRADE_CART_PLAYER), GM_TRADE_CART_NOTIFY_DROPPED, words);
        Answer(true);
    }
    void Submit(uint32_t gold) {
        TradeTyped() = gold;
        Click(GM_TRADE_BTN_MODIFY);
        Answer(true);
    }
    void GoldTyped(uint32_t gold) {
        Notify(Part(GM_TRADE_GOLD_EDIT), GM_GOLD_EDIT_NOTIFY_VALUE, &gold);
    }
    void CartRemoved(uint32_t item) {
        Notify(Part(GM_TRADE_CART_PLAYER), GM_TRADE_CART_NOTIFY_REMOVED, &item);
    }
    uintptr_t CartLast(int32_t cart, uint32_t msg) const {
        uintptr_t value = ~uintptr_t(0);
        GmStandInGetLast(Part(cart), msg, &value);
        return value;
    }
    static std::u16string ModifyLabel() { return TradeLabels().back(); }
    std::vector<std::u16string> Shown() const {
        std::vector<std::u16string> out;
        for (uint32_t i = 0; i < CommCliTestShownCount(); ++i) {
            EXPECT_EQ(CommCliTestShownChannel(i), 10u);
            out.push_back(CommCliTestShownText(i));
        }
        return out;
    }
    static std::u16string BoxText(FrameId box) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(At(box, {DLG_MSG_CHILD_MESSAGE}), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static std::u16string SoundPath(uint32_t fileId) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(fileId, path);
        return path;
    }
    // The player's offer is submitted (state 2) and the partner's shown.
    void ToSubmitted(std::vector<TradeCliOfferEntry> partnerItems = {}) {
        OpenTrade(0);
        Offer(SWORD);
        Submit(100);
        PartnerOffers(partnerItems, 5);
        TradeSent().clear();
        ASSERT_EQ(State(), TRADE_STATE_SUBMITTED);
    }

    FrameId m_opener = 0;
    FrameId m_trade = 0;
};

// An invitation opens on the prompt; View turns it into the trade, names the partner to
// the trade client and tells the parent. Declining cancels, and the window goes only on
// the server's confirmation, without telling the parent (nothing was traded), with the
// cancelled text and sound.
TEST_F(GmTradeTest, InvitationViewAndDecline) {
    RecordSounds();
    OpenTrade(1);
    ASSERT_TRUE(FrameIsValid(m_trade));
    EXPECT_EQ(State(), TRADE_STATE_NONE);
    EXPECT_TRUE(Part(GM_TRADE_TXT_PROMPT));
    EXPECT_EQ(Coded(Part(GM_TRADE_TXT_PROMPT)), Named(1108, u"Rook"));
    EXPECT_FALSE(Part(GM_TRADE_BTN_MODIFY));
    uint32_t answer = 7;
    FrameSendMessage(m_trade, GM_TRADE_MSG_IS_TRADING, nullptr, &answer);
    EXPECT_EQ(answer, 0u);
    FrameSendMessage(m_trade, GM_TRADE_MSG_GET_PARTNER, nullptr, &answer);
    EXPECT_EQ(answer, TRADE_PARTNER);
    EXPECT_FALSE(TradeCliIsPartnerName(u"Rook Char"));

    Click(GM_TRADE_BTN_DECLINE);
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x01});
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_CANCEL);
    EXPECT_FALSE(FrameIsEnabled(Part(GM_TRADE_BTN_VIEW)));
    // Refused: the invitation can be answered again.
    Answer(false);
    EXPECT_TRUE(FrameIsValid(m_trade));
    EXPECT_TRUE(FrameIsEnabled(Part(GM_TRADE_BTN_VIEW)));
    EXPECT_TRUE(FrameIsEnabled(Part(GM_TRADE_BTN_DECLINE)));

    Click(GM_TRADE_BTN_VIEW);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);
    EXPECT_FALSE(Part(GM_TRADE_TXT_PROMPT));
    EXPECT_TRUE(Part(GM_TRADE_CART_PLAYER));
    EXPECT_TRUE(TradeCliIsPartnerName(u"Rook Char"));
    EXPECT_EQ(TradeNotes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_VIEWED});
    FrameSendMessage(m_trade, GM_TRADE_MSG_IS_TRADING, nullptr, &answer);
    EXPECT_EQ(answer, 1u);

    // A declined invitation: closed on the confirmation, the parent not told.
    FrameDestroy(m_trade);
    TradeNotes().clear();
    CommCliTestReset();
    OpenTrade(1);
    Click(GM_TRADE_BTN_DECLINE);
    EXPECT_TRUE(FrameIsValid(m_trade));
    Answer(true);
    EXPECT_FALSE(FrameIsValid(m_trade));
    EXPECT_TRUE(TradeNotes().empty());
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Id(1113)});
    ASSERT_FALSE(Sounds().empty());
    EXPECT_EQ(Sounds().back(), SoundPath(134907));
}

// Closing during a pending request does nothing; otherwise it cancels, and the window
// goes only when the server confirms, telling the parent and clearing the partner name.
TEST_F(GmTradeTest, CloseWaitsForTheServer) {
    OpenTrade(0);
    EXPECT_TRUE(TradeCliIsPartnerName(u"Rook Char"));
    const uint32_t words[2] = {SWORD, 1};
    Notify(Part(GM_TRADE_CART_PLAYER), GM_TRADE_CART_NOTIFY_DROPPED, words);
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x02});
    FrameClose(m_trade);
    EXPECT_TRUE(FrameIsValid(m_trade));
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x02}) << "no cancel while the offer runs";
    Answer(true);
    Click(GM_TRADE_BTN_CANCEL);
    EXPECT_EQ(TradeSent(), (std::vector<uint32_t>{0x02, 0x01}));
    EXPECT_TRUE(FrameIsValid(m_trade));
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_CANCEL);
    // Refused: the window stays and is usable again.
    Answer(false);
    EXPECT_TRUE(FrameIsValid(m_trade));
    EXPECT_TRUE(FrameIsEnabled(Part(GM_TRADE_BTN_CANCEL)));
    EXPECT_TRUE(TradeNotes().empty());
    FrameClose(m_trade);
    Answer(true);
    EXPECT_FALSE(FrameIsValid(m_trade));
    EXPECT_EQ(TradeNotes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_ENDED});
    EXPECT_FALSE(TradeCliIsPartnerName(u"Rook Char"));
}

// Each transaction's effect on success and on failure, and the controls it locks while
// it runs.
TEST_F(GmTradeTest, TransactionsMoveTheState) {
    OpenTrade(0);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);
    EXPECT_EQ(ModifyLabel(), Id(1107));
    EXPECT_FALSE(FrameIsEnabled(Part(GM_TRADE_BTN_ACCEPT)));

    // 4: an offered item is kept, a refused one dropped; one dropped while busy refused.
    const uint32_t sword[2] = {SWORD, 1}, shield[2] = {SHIELD, 1};
    Notify(Part(GM_TRADE_CART_PLAYER), GM_TRADE_CART_NOTIFY_DROPPED, sword);
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_OFFER_ITEM);
    EXPECT_EQ(CartLast(GM_TRADE_CART_PLAYER, GM_TRADE_CART_MSG_LOCK), 1u);
    for (int32_t code : {GM_TRADE_GOLD_EDIT, GM_TRADE_BTN_MODIFY, GM_TRADE_BTN_CANCEL})
        EXPECT_FALSE(FrameIsEnabled(Part(code))) << code;
    Notify(Part(GM_TRADE_CART_PLAYER), GM_TRADE_CART_NOTIFY_DROPPED, shield);
    EXPECT_EQ(GmStandInGetCount(Part(GM_TRADE_CART_PLAYER), GM_TRADE_CART_MSG_REFUSE), 1u);
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x02});
    Answer(true);
    EXPECT_EQ(GmStandInGetCount(Part(GM_TRADE_CART_PLAYER), GM_TRADE_CART_MSG_KEEP), 1u);
    EXPECT_EQ(CartLast(GM_TRADE_CART_PLAYER, GM_TRADE_CART_MSG_LOCK), 0u);
    EXPECT_TRUE(FrameIsEnabled(Part(GM_TRADE_GOLD_EDIT)));
    Notify(Part(GM_TRADE_CART_PLAYER), GM_TRADE_CART_NOTIFY_DROPPED, shield);
    Answer(false);
    EXPECT_EQ(GmStandInGetCount(Part(GM_TRADE_CART_PLAYER), GM_TRADE_CART_MSG_REFUSE), 2u);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);

    // 6: submit the typed gold; refused stays in 1, done goes to 2.
    TradeSent().clear();
    TradeTyped() = 250;
    Click(GM_TRADE_BTN_MODIFY);
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x03});
    Answer(false);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);
    Submit(250);
    EXPECT_EQ(State(), TRADE_STATE_SUBMITTED);
    EXPECT_EQ(ModifyLabel(), Id(1102));
    EXPECT_EQ(CartLast(GM_TRADE_CART_PLAYER, GM_TRADE_CART_MSG_LOCK), 1u);
    EXPECT_FALSE(FrameIsEnabled(Part(GM_TRADE_GOLD_EDIT)));
    EXPECT_FALSE(FrameIsEnabled(Part(GM_TRADE_BTN_ACCEPT))) << "the partner's offer is not shown";
    PartnerOffers({}, 5);
    EXPECT_TRUE(FrameIsEnabled(Part(GM_TRADE_BTN_ACCEPT)));
    EXPECT_EQ(CartLast(GM_TRADE_GOLD_PARTNER, GM_GOLD_MSG_SET), 5u);

    // 2: accept; then 3: Modify unaccepts back to 1.
    TradeSent().clear();
    Click(GM_TRADE_BTN_ACCEPT);
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_ACCEPT);
    Answer(true);
    EXPECT_EQ(State(), TRADE_STATE_ACCEPTED);
    EXPECT_FALSE(FrameIsEnabled(Part(GM_TRADE_BTN_ACCEPT)));
    Click(GM_TRADE_BTN_MODIFY);
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_UNACCEPT);
    Answer(true);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);
    EXPECT_EQ(TradeSent(), (std::vector<uint32_t>{0x07, 0x04}));

    // 7: Modify in 2 retracts back to 1.
    Submit(250);
    TradeSent().clear();
    Click(GM_TRADE_BTN_MODIFY);
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_RETRACT);
    Answer(false);
    EXPECT_EQ(State(), TRADE_STATE_SUBMITTED);
    Click(GM_TRADE_BTN_MODIFY);
    Answer(true);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);
    EXPECT_EQ(TradeSent(), (std::vector<uint32_t>{0x06, 0x06}));
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_NONE);

    // Completing (4): the cart is told, the gold edit zeroed; a removal or a lower amount
    // is ignored, and Modify has nothing to do.
    FrameBroadcast(UI_MSG_TRADE_RESULT_3, nullptr, nullptr);
    EXPECT_EQ(State(), TRADE_STATE_COMPLETING);
    EXPECT_EQ(CartLast(GM_TRADE_CART_PLAYER, GM_TRADE_CART_MSG_COMPLETING), 1u);
    EXPECT_EQ(CartLast(GM_TRADE_GOLD_EDIT, GM_GOLD_MSG_SET), 0u);
    TradeSent().clear();
    CartRemoved(SWORD);
    GoldTyped(0);
    Click(GM_TRADE_BTN_MODIFY);
    EXPECT_EQ(GmTradeTestGetQueue(m_trade, nullptr), 0u);
    EXPECT_TRUE(TradeSent().empty());
}

// Removing an item after submitting retracts first, then revokes the item; removing in
// state 1 revokes at once.
TEST_F(GmTradeTest, RevokeQueueRetractsThenRevokes) {
    ToSubmitted();
    CartRemoved(SWORD);
    uint32_t first = 0;
    EXPECT_EQ(GmTradeTestGetQueue(m_trade, &first), 1u);
    EXPECT_EQ(first, SWORD);
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_RETRACT);
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x06});
    Answer(true);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_REVOKE_ITEM);
    EXPECT_EQ(TradeSent(), (std::vector<uint32_t>{0x06, 0x05}));
    // The controls stay locked until the queue is through.
    EXPECT_FALSE(FrameIsEnabled(Part(GM_TRADE_BTN_MODIFY)));
    Answer(true);
    EXPECT_EQ(GmTradeTestGetQueue(m_trade, nullptr), 0u);
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_NONE);
    EXPECT_TRUE(FrameIsEnabled(Part(GM_TRADE_BTN_MODIFY)));
    EXPECT_EQ(ITrdCliGet()->own.items.Count(), 0u);

    // In state 1 the item is revoked at once; a refused revoke still leaves the queue.
    Offer(SHIELD);
    TradeSent().clear();
    CartRemoved(SHIELD);
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x05});
    Answer(false);
    EXPECT_EQ(GmTradeTestGetQueue(m_trade, nullptr), 0u);
    // An item that is not in the offer is logged and dropped from the queue.
    Logged();
    CartRemoved(STRANGER);
    EXPECT_EQ(GmTradeTestGetQueue(m_trade, nullptr), 0u);
    EXPECT_NE(Logged().find("item 77 is not in the offer"), std::string::npos);
}

// A lower gold amount in state 2 retracts, in state 3 unaccepts; an equal or higher one
// changes nothing, and neither does any amount in state 1.
TEST_F(GmTradeTest, LowerGoldRetractsOrUnaccepts) {
    ToSubmitted();
    for (uint32_t gold : {100u, 101u, 5000u}) {
        GoldTyped(gold);
        EXPECT_TRUE(TradeSent().empty()) << gold;
        EXPECT_EQ(GmTradeTestGetQueue(m_trade, nullptr), 0u) << gold;
    }
    GoldTyped(99);
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x06});
    uint32_t first = 1;
    EXPECT_EQ(GmTradeTestGetQueue(m_trade, &first), 1u);
    EXPECT_EQ(first, 0u);
    // A second amount while the queue waits is ignored.
    GoldTyped(1);
    EXPECT_EQ(GmTradeTestGetQueue(m_trade, nullptr), 1u);
    Logged();
    Answer(true);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);
    EXPECT_EQ(GmTradeTestGetQueue(m_trade, nullptr), 0u) << "gold entries go in state 1";
    EXPECT_EQ(Logged(), "") << "a gold entry is no item to revoke";
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x06});
    GoldTyped(0);
    EXPECT_EQ(GmTradeTestGetQueue(m_trade, nullptr), 0u);

    // Accepted: a lower amount unaccepts.
    Submit(100);
    Click(GM_TRADE_BTN_ACCEPT);
    Answer(true);
    ASSERT_EQ(State(), TRADE_STATE_ACCEPTED);
    TradeSent().clear();
    GoldTyped(100);
    EXPECT_TRUE(TradeSent().empty());
    GoldTyped(50);
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x04});
    Answer(true);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);
}

// A partner change after accepting returns to state 2 with the changed-offer status;
// once the partner offers again the modified-offer warning shows and Accept is back.
TEST_F(GmTradeTest, PartnerChangeAfterAccepting) {
    ToSubmitted({{SHIELD, 1}});
    EXPECT_FALSE(FrameIsShown(Part(GM_TRADE_TXT_WARN_MODIFIED)));
    EXPECT_TRUE(FrameIsShown(Part(GM_TRADE_CART_PARTNER)));
    EXPECT_FALSE(FrameIsShown(Part(GM_TRADE_TXT_STATUS)));
    Click(GM_TRADE_BTN_ACCEPT);
    Answer(true);
    ASSERT_EQ(State(), TRADE_STATE_ACCEPTED);
    PartnerChanges();
    EXPECT_EQ(State(), TRADE_STATE_SUBMITTED);
    EXPECT_FALSE(FrameIsEnabled(Part(GM_TRADE_BTN_ACCEPT)));
    EXPECT_TRUE(FrameIsShown(Part(GM_TRADE_TXT_STATUS)));
    EXPECT_FALSE(FrameIsShown(Part(GM_TRADE_CART_PARTNER)));
    EXPECT_EQ(GmStandInGetCount(Part(GM_TRADE_CART_PARTNER), GM_TRADE_CART_MSG_CLEAR), 3u);
    // The status reads the changed-offer text with the partner's status value.
    const uint32_t value = 3;
    FrameBroadcast(UI_MSG_TRADE_OFFER_COUNT, &value, nullptr);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"Rook"),
                                TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, 3), TEXT_PARAM_END};
    TextWordArray words;
    EXPECT_EQ(Coded(Part(GM_TRADE_TXT_STATUS)),
              std::u16string(TextEncodeIdParamsTo(&words, 1105, params)));
    PartnerOffers({{GEM, 2}}, 7);
    EXPECT_TRUE(FrameIsShown(Part(GM_TRADE_TXT_WARN_MODIFIED)));
    EXPECT_TRUE(FrameIsEnabled(Part(GM_TRADE_BTN_ACCEPT)));
    uintptr_t added = 0;
    ASSERT_TRUE(GmStandInGetLast(Part(GM_TRADE_CART_PARTNER), GM_TRADE_CART_MSG_ADD, &added));
    EXPECT_EQ(GmStandInGetCount(Part(GM_TRADE_CART_PARTNER), GM_TRADE_CART_MSG_ADD), 2u);
}

// Before the partner's offer shows, the status follows the partner's status value.
TEST_F(GmTradeTest, StatusFollowsThePartnersValue) {
    OpenTrade(0);
    EXPECT_TRUE(FrameIsShown(Part(GM_TRADE_TXT_STATUS)));
    const uint32_t value = 4;
    FrameBroadcast(UI_MSG_TRADE_OFFER_COUNT, &value, nullptr);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"Rook"),
                                TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, 4), TEXT_PARAM_END};
    TextWordArray words;
    EXPECT_EQ(Coded(Part(GM_TRADE_TXT_STATUS)),
              std::u16string(TextEncodeIdParamsTo(&words, 73528, params)));
    FrameBroadcast(UI_MSG_TRADE_06, nullptr, nullptr);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Named(1103, u"Rook")});
}

// Accepting an offer with flagged or marked items asks first: text 1110 with the marked
// names, 77619 with the flagged ones, each followed by two line breaks, then 77620; the
// names within a list are separated by line breaks. Confirming accepts. Unknown items
// are logged and left out.
TEST_F(GmTradeTest, AcceptWarningNamesTheItems) {
    ItemCliData flagged = *ItemCliGetData(GEM);
    flagged.flags |= 0x40000000;
    ItemCliTestSetData(GEM, flagged);
    IItCliItemFind(SHIELD)->customText = StrDup(u"For Ann");
    IItCliItemFind(RING)->customText = StrDup(u"For Bo");
    ToSubmitted({{SWORD, 1}, {SHIELD, 1}, {GEM, 1}, {RING, 1}, {STRANGER, 1}});
    Logged();
    Click(GM_TRADE_BTN_ACCEPT);
    EXPECT_NE(Logged().find("item 77, which is unknown"), std::string::npos);
    EXPECT_TRUE(TradeSent().empty());
    const FrameId box = Part(GM_TRADE_WARNING);
    ASSERT_TRUE(box);

    TextWordArray marked;
    TextAppendCoded(&marked, Plain(SHIELD).c_str());
    TextAppendId(&marked, 2);
    TextAppendCoded(&marked, Plain(RING).c_str());
    TextWordArray expected;
    const TextParam markedParams[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, marked.Ptr()),
                                      TEXT_PARAM_END};
    TextAppendIdParams(&expected, 1110, markedParams);
    TextAppendId(&expected, 2);
    TextAppendId(&expected, 2);
    const std::u16string gem = Plain(GEM);
    const TextParam flaggedParams[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, gem.c_str()),
                                       TEXT_PARAM_END};
    TextAppendIdParams(&expected, 77619, flaggedParams);
    TextAppendId(&expected, 2);
    TextAppendId(&expected, 2);
    TextAppendId(&expected, 77620);
    EXPECT_EQ(BoxText(box), std::u16string(expected.Ptr()));

    Notify(box, DLG_MSG_NOTIFY_BTN6);
    EXPECT_EQ(TradeSent(), std::vector<uint32_t>{0x07});
    EXPECT_EQ(Transaction(), TRADE_TRANSACT_ACCEPT);

    // Only a flagged item: the first part is left out.
    Answer(false);
    FrameDestroy(m_trade);
    MemFree(IItCliItemFind(SHIELD)->customText);
    IItCliItemFind(SHIELD)->customText = nullptr;
    MemFree(IItCliItemFind(RING)->customText);
    IItCliItemFind(RING)->customText = nullptr;
    ITrdCliGet()->own.items.Clear();
    ITrdCliGet()->flags = 0;
    ToSubmitted({{GEM, 1}, {SHIELD, 1}});
    Click(GM_TRADE_BTN_ACCEPT);
    TextWordArray only;
    TextAppendIdParams(&only, 77619, flaggedParams);
    TextAppendId(&only, 2);
    TextAppendId(&only, 2);
    TextAppendId(&only, 77620);
    ASSERT_TRUE(Part(GM_TRADE_WARNING));
    EXPECT_EQ(BoxText(Part(GM_TRADE_WARNING)), std::u16string(only.Ptr()));
    EXPECT_TRUE(TradeSent().empty());
}

// A completed trade reports what was received (1100) and given (1101) in the chat, each
// a list joined by text 9 (a stack by its offered quantity); an empty side is not
// reported. The parent is told, the partner name cleared, and the sound plays.
TEST_F(GmTradeTest, CompletedTradeReportsInTheChat) {
    RecordSounds();
    ItemCliTestAdd(GEM, 2, 10);
    ItemCliData stack = *ItemCliGetData(GEM);
    stack.flags |= 0x80000;
    ItemCliTestSetData(GEM, stack);
    ToSubmitted({{SHIELD, 1}, {GEM, 4}, {STRANGER, 1}});
    ITrdCliEndSession(ITrdCliGet(), UI_MSG_TRADE_ENDED);
    EXPECT_FALSE(FrameIsValid(m_trade));
    TextWordArray received;
    TextAppendCoded(&received, ItemCliGetName(SHIELD, 1, 0));
    TextAppendId(&received, 9);
    TextAppendCoded(&received, ItemCliGetName(GEM, 1027, 4));
    const TextParam receivedParams[] = {
        TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"Rook"),
        TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, received.Ptr()), TEXT_PARAM_END};
    const std::u16string sword = Plain(SWORD);
    const TextParam givenParams[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"Rook"),
                                     TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, sword.c_str()),
                                     TEXT_PARAM_END};
    TextWordArray a, b;
    const std::vector<std::u16string> expected = {TextEncodeIdParamsTo(&a, 1100, receivedParams),
                                                  TextEncodeIdParamsTo(&b, 1101, givenParams)};
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(TradeNotes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_ENDED});
    EXPECT_FALSE(TradeCliIsPartnerName(u"Rook Char"));
    ASSERT_FALSE(Sounds().empty());
    EXPECT_EQ(Sounds().back(), SoundPath(134909));

    // An offer without items (gold only, on both sides here) is not reported.
    CommCliTestReset();
    OpenTrade(0);
    Submit(10);
    PartnerOffers({}, 20);
    ITrdCliEndSession(ITrdCliGet(), UI_MSG_TRADE_ENDED);
    EXPECT_FALSE(FrameIsValid(m_trade));
    EXPECT_TRUE(Shown().empty());
}

// The server closing the trade: the window goes at once with the cancelled text and
// sound, the parent told unless it was still the invitation.
TEST_F(GmTradeTest, ServerCloseEndsTheWindow) {
    RecordSounds();
    OpenTrade(0);
    ITrdCliApplyResult(ITrdCliGet(), TRADE_RESULT_CLOSED);
    EXPECT_FALSE(FrameIsValid(m_trade));
    EXPECT_EQ(TradeNotes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_ENDED});
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Id(1113)});
    ASSERT_FALSE(Sounds().empty());
    EXPECT_EQ(Sounds().back(), SoundPath(134907));
    TradeNotes().clear();
    OpenTrade(1);
    ITrdCliApplyResult(ITrdCliGet(), TRADE_RESULT_CLOSED);
    EXPECT_FALSE(FrameIsValid(m_trade));
    EXPECT_TRUE(TradeNotes().empty());
}

// A partner without a name (the server named an unknown player) still trades, and a
// window without a session closes when asked.
TEST_F(GmTradeTest, NamelessPartnerAndNoSession) {
    const GmTradeCreate create = {0, 55};
    m_trade = FrameCreate(m_opener, 0, 0, GmTradeFrameProc, &create, nullptr);
    ASSERT_TRUE(FrameIsValid(m_trade));
    EXPECT_NE(Logged().find("partner 55 has no name"), std::string::npos);
    EXPECT_EQ(State(), TRADE_STATE_COMPOSING);
    FrameClose(m_trade);
    EXPECT_FALSE(FrameIsValid(m_trade));
    EXPECT_TRUE(TradeSent().empty());
}

// The game view's trade row: the window opens from the trade message, and its end
// stamps the view's drop time (an item dropped soon after asks first).
TEST_F(GmTradeTest, ViewRowStampsTheDropTime) {
    View();
    ASSERT_TRUE(m_view);
    ITrdCliGet()->flags |= TRADE_FLAG_OPEN;
    const uint32_t opened[2] = {0, TRADE_PARTNER};
    EXPECT_TRUE(GmViewOnUiMessage(m_view, UI_MSG_TRADE_OPENED, opened, nullptr));
    const FrameId trade = GmViewDialogGetFrame(m_view, GM_DIALOG_TRADE);
    ASSERT_TRUE(trade);
    EXPECT_EQ(GmTradeTestGetState(trade), TRADE_STATE_COMPOSING);
    EXPECT_EQ(TimeGetMs() - GmViewGetDropTime(), 60000u);
    ITrdCliApplyResult(ITrdCliGet(), TRADE_RESULT_CLOSED);
    EXPECT_FALSE(GmViewDialogGetFrame(m_view, GM_DIALOG_TRADE));
    EXPECT_EQ(GmViewGetDropTime(), TimeGetMs());
}
