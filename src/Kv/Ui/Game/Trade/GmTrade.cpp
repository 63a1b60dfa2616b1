// The trade window.
#include "Kv/Ui/Game/Trade/GmTrade.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Trade/Cli/TrdCliContext.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Trade/GmSplit.h"
#include "Kv/Ui/UiApi.h"

#include <algorithm>

namespace {

// Runs the window of a trade with another player, from an optional invitation to the finished or
// cancelled exchange. Each request to the trade client is a transaction: Start records it and
// locks the controls, and the client's done or failed message reaches EndTransaction, which moves
// m_tradeState on and unlocks them. One transaction is pending at a time, so items taken out of
// the cart wait in m_revokeQueue. Messages about the partner change m_partnerFlags, from which the
// visible frames and the Accept button are derived. The window destroys itself in Close alone.
constexpr uint32_t TRADE_STYLE_PROMPT = 0x40300;
constexpr uint32_t TRADE_STYLE_BUTTON = 0x20300;
constexpr uint32_t TRADE_STYLE_TEXT = 0x20300;
constexpr uint32_t TRADE_STYLE_GOLD = 0x80300;
constexpr uint32_t TRADE_STYLE_NOTICE = 0x24300;
constexpr uint32_t TRADE_STYLE_GOLD_EDIT = 0x4300;
constexpr uint32_t TRADE_STYLE_CART_PARTNER = 0x1300;
constexpr uint32_t TRADE_STYLE_CART_PLAYER = 0x300;
constexpr uint32_t TRADE_STYLE_WARNING = 0x294030;
constexpr uint32_t TRADE_WARN_COLOR = 0xFFFC423B;

constexpr uint32_t TRADE_TEXT_NEXT = 2;
// Separates item names in the chat report; the warning box separates them with TRADE_TEXT_NEXT
// instead.
constexpr uint32_t TRADE_TEXT_LIST_SEP = 9;
constexpr uint32_t TRADE_TEXT_DECLINE = 19;
constexpr uint32_t TRADE_TEXT_CANCEL = 24;
constexpr uint32_t TRADE_TEXT_YES = 25;
constexpr uint32_t TRADE_TEXT_NO = 26;
constexpr uint32_t TRADE_TEXT_ACCEPT = 35;
constexpr uint32_t TRADE_TEXT_TITLE = 1099;
constexpr uint32_t TRADE_TEXT_RECEIVED = 1100;
constexpr uint32_t TRADE_TEXT_GIVEN = 1101;
constexpr uint32_t TRADE_TEXT_CHANGE = 1102;
constexpr uint32_t TRADE_TEXT_06 = 1103;
constexpr uint32_t TRADE_TEXT_PARTNER_OFFER = 1104;
constexpr uint32_t TRADE_TEXT_PARTNER_CHANGING = 1105;
constexpr uint32_t TRADE_TEXT_PLAYER_OFFER = 1106;
constexpr uint32_t TRADE_TEXT_SUBMIT = 1107;
constexpr uint32_t TRADE_TEXT_PROMPT = 1108;
constexpr uint32_t TRADE_TEXT_VIEW = 1109;
constexpr uint32_t TRADE_TEXT_WARN_MARKED = 1110;
constexpr uint32_t TRADE_TEXT_CANCELLED = 1113;
constexpr uint32_t TRADE_TEXT_WARN_MODIFIED = 40466;
constexpr uint32_t TRADE_TEXT_PARTNER_STATUS = 73528;
constexpr uint32_t TRADE_TEXT_WARN_FLAGGED = 77619;
constexpr uint32_t TRADE_TEXT_WARN_ASK = 77620;

constexpr uint32_t TRADE_COMM_CHANNEL = 10;
constexpr uint32_t TRADE_SOUND_CANCELLED = 134907;
constexpr uint32_t TRADE_SOUND_COMPLETED = 134909;
// An offered item with this bit makes OnAccept ask before it accepts.
constexpr uint32_t TRADE_ITEM_FLAG_WARN = 0x40000000;
// Report adds the offered quantity to the name of items with this bit.
constexpr uint32_t TRADE_ITEM_FLAG_STACK = 0x80000;
constexpr uint32_t TRADE_NAME_PLAIN = 1;
constexpr uint32_t TRADE_NAME_WITH_QUANTITY = 1027;

constexpr uint32_t TRADE_PLACE_PROMPT = 304;
constexpr uint32_t TRADE_PLACE_BUTTONS = 152;
constexpr float TRADE_BUTTON_WIDTH = 100;
// OnResized and OnMeasure both take the larger of this and the font height as the row height. The
// two must stay in step, or the measured size no longer fits the layout.
constexpr float TRADE_ROW_MIN = 14;
constexpr float TRADE_CART_HEIGHT = 110;
constexpr float TRADE_MIN_WIDTH = 330;

// The window's test seam: its state, transaction and queue.
constexpr uint32_t GM_TRADE_MSG_TEST_STATE = 0x7FFFFF00;
// ClassMessage fills this by position, so the order of the fields matters.
struct TradeTestState {
    uint32_t state, transaction, queued, first;
};

// Moves the remaining entries down one place, which keeps the order in which they were queued. The
// queue must not be empty, because the new length is the count minus one.
void ITradeDropFirst(TArray<uint32_t>* queue) {
    for (uint32_t i = 1; i < queue->Count(); ++i)
        (*queue)[i - 1] = (*queue)[i];
    queue->Shrink(queue->Count() - 1);
}

// Frame messages have one pointer parameter; this passes a plain number in it, such as a gold
// amount or a lock flag of 0 or 1.
const void* ITradeWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// The caller passes the result by address to FrameMarginsPlace, and OnResized reads the height
// back from it afterwards.
FrameMarginsParams ITradeFixedWidth() {
    FrameMarginsParams params = {};
    params.inputMask = FRAME_MARGINS_WIDTH_FIXED;
    params.givenWidth = TRADE_BUTTON_WIDTH;
    return params;
}

void ITradeSound(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    UiSoundPlay(path, true);
}

// Names joined by a separator text; items the item client does not know are logged and
// left out.
template <class Name>
bool ITradeJoinNames(TextWordArray* list, const uint32_t* items, uint32_t count, uint32_t sep,
                     Name&& name) {
    // Tracks whether a name has been written yet, so that a separator goes between names and not
    // beside a skipped one: A, unknown, B gives A, separator, B. The result is false if no name
    // could be used, and the list is then untouched.
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* text = name(i);
        if (!text || !*text || !TextValidateCoded(text)) {
            LogMsg(LOG_ERROR, "GmTrade: item %u has no name to show", items[i]);
            continue;
        }
        if (any)
            TextAppendId(list, sep);
        TextAppendCoded(list, text);
        any = true;
    }
    return any;
}

// In state NONE the window is an invitation with just the prompt, View and Decline; in the other
// states it has the offer controls instead. Code that handles messages must therefore check the
// state before it works on children, as the partner messages may arrive while the invitation is
// still open.
class CGmTrade final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnCloseQuery(void* result) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // True while this window waits for an answer, or while the client is busy for another reason.
    // New requests are held back in both cases.
    bool Busy() const { return m_tradeTransaction != TRADE_TRANSACT_NONE || TradeCliIsBusy(); }
    const char16_t* PartnerName() const;
    bool OnUiMessage(uint32_t msg, const void* param);

    void BuildPrompt();
    void BuildTrade();
    void UpdateStatus();
    void RefreshPartner();
    void EnableAccept();
    void Start(uint32_t transaction, bool started);
    void BeginTransaction(uint32_t transaction);
    void EndTransaction(bool success);
    void ProcessRevokeQueue();
    void Close(bool notifyParent, uint32_t text, uint32_t sound);
    void Report(bool partner);
    void OnModify();
    void OnAccept();
    void OpenWarning(const TArray<uint32_t>& flagged, const TArray<uint32_t>& marked);

    // SHOWN follows whether the partner's offer is on display. CHANGED is set when an offer is
    // withdrawn and stays set for the rest of the trade, so a later offer appears together with
    // the modified warning.
    uint32_t m_partnerFlags = 0;
    // The last number from the offer count message, kept even during the invitation so that
    // UpdateStatus can use it once the trade controls exist.
    uint32_t m_partnerStatus = 0;
    uint32_t m_partner = 0;
    // Item ids still to be taken out of the own offer, oldest first. The entry 0 stands for no
    // item: it merely makes the submitted offer reopen, as when the gold amount was lowered.
    TArray<uint32_t> m_revokeQueue{64};
    // The normal path is COMPOSING, SUBMITTED, ACCEPTED, COMPLETING. Changing the offer leads back
    // to COMPOSING, and a confirmed cancel leads to CLOSING.
    uint32_t m_tradeState = TRADE_STATE_NONE;
    // The request whose answer is awaited. EndTransaction needs it because the done and failed
    // messages do not say here which request they answer.
    uint32_t m_tradeTransaction = TRADE_TRANSACT_NONE;
};

// OnCreate subscribes to these. Each has a case in OnUiMessage, and a case added there needs an
// entry here as well.
const uint32_t s_tradeUiMessages[] = {
    UI_MSG_TRADE_CLOSED,      UI_MSG_TRADE_PARTNER_GOLD,    UI_MSG_TRADE_ENDED,
    UI_MSG_TRADE_06,          UI_MSG_TRADE_PARTNER_CLEARED, UI_MSG_TRADE_RESULT_3,
    UI_MSG_TRADE_OFFER_COUNT, UI_MSG_TRADE_REQUEST_FAILED,  UI_MSG_TRADE_REQUEST_DONE,
};

// Handles the messages that go beyond the virtual handlers. Without an instance behind the header
// it returns false, and it does the same for ids OnUiMessage does not know; otherwise the answer
// is set to 0 and the message counts as handled.
bool CGmTrade::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
    if (!hdr.param || !*hdr.param)
        return false;
    auto trade = static_cast<CGmTrade*>(Ptr(hdr));
    switch (hdr.msgId) {
    case GM_TRADE_MSG_REDECODE:
        // The View button exists only during the invitation, so the lookup also serves as the test
        // for whether there is anything to relabel.
        if (FrameId view = trade->Child(GM_TRADE_BTN_VIEW))
            CtlBtnSetCodedText(view, TextEncodeId(TRADE_TEXT_VIEW));
        break;
    case GM_TRADE_MSG_IS_TRADING:
        // An invitation that has not been viewed yet answers 0, because its state is still NONE.
        if (result)
            *static_cast<uint32_t*>(result) = trade->m_tradeState != TRADE_STATE_NONE;
        break;
    case GM_TRADE_MSG_GET_PARTNER:
        if (result)
            *static_cast<uint32_t*>(result) = trade->m_partner;
        break;
    case GM_TRADE_MSG_TEST_STATE:
        if (result) {
            const uint32_t queued = trade->m_revokeQueue.Count();
            *static_cast<TradeTestState*>(result) = {trade->m_tradeState, trade->m_tradeTransaction,
                                                     queued, queued ? trade->m_revokeQueue[0] : 0};
        }
        break;
    default:
        if (!trade->OnUiMessage(hdr.msgId, param))
            return false;
        break;
    }
    *answer = 0;
    return true;
}

// Gives an empty text instead of null, so that the callers can put the result straight into a text
// parameter.
const char16_t* CGmTrade::PartnerName() const {
    const char16_t* name = CharCliPlayerGetName(m_partner);
    return name ? name : u"";
}

// The create parameter arrives as a pointer to the pointer to GmTradeCreate, hence the extra
// dereference. The state is set before the children are built, since RefreshPartner, called from
// BuildTrade, asserts that it is not NONE.
void CGmTrade::OnCreate(const void* param) {
    auto create = param ? *static_cast<const GmTradeCreate* const*>(param) : nullptr;
    ASSERT_MSG(create, "msg.createParam");
    m_partner = create->partner;
    for (uint32_t msg : s_tradeUiMessages)
        FrameSubscribe(m_frameId, msg);
    // The partner comes from the server: one without a name still trades, nameless.
    if (!CharCliPlayerGetName(m_partner))
        LogMsg(LOG_ERROR, "GmTrade: partner %u has no name", m_partner);
    if (create->invited) {
        m_tradeState = TRADE_STATE_NONE;
        BuildPrompt();
    } else {
        m_tradeState = TRADE_STATE_COMPOSING;
        TradeCliSetPartnerName(CharCliPlayerGetCharName(m_partner));
        BuildTrade();
    }
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, PartnerName()),
                                TEXT_PARAM_END};
    TextWordArray words;
    FrameSetTitle(m_frameId, TextEncodeIdParamsTo(&words, TRADE_TEXT_TITLE, params));
}

void CGmTrade::BuildPrompt() {
    const FrameId id = m_frameId;
    const FrameId prompt = FrameCreate(id, TRADE_STYLE_PROMPT, GM_TRADE_TXT_PROMPT, CtlTextProc,
                                       nullptr, u"TxtPrompt");
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, PartnerName()),
                                TEXT_PARAM_END};
    TextWordArray words;
    CtlTextSetCodedText(prompt, TextEncodeIdParamsTo(&words, TRADE_TEXT_PROMPT, params));
    const FrameId view =
        FrameCreate(id, TRADE_STYLE_BUTTON, GM_TRADE_BTN_VIEW, UiCtlBtnProc, nullptr, u"BtnView");
    CtlBtnSetCodedText(view, TextEncodeId(TRADE_TEXT_VIEW));
    const FrameId decline = FrameCreate(id, TRADE_STYLE_BUTTON, GM_TRADE_BTN_DECLINE, UiCtlBtnProc,
                                        nullptr, u"BtnDecline");
    CtlBtnSetCodedText(decline, TextEncodeId(TRADE_TEXT_DECLINE));
}

// Runs either at creation or when an invitation is viewed. In the second case the partner's
// messages may already have changed the flags and the count, so the last calls bring the new
// frames into line with them.
void CGmTrade::BuildTrade() {
    const FrameId id = m_frameId;
    const TextParam named[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, PartnerName()),
                               TEXT_PARAM_END};
    TextWordArray words;
    const struct {
        int32_t code;
        const char16_t* name;
        uint32_t text;
    } buttons[] = {{GM_TRADE_BTN_MODIFY, u"BtnModify", TRADE_TEXT_SUBMIT},
                   {GM_TRADE_BTN_CANCEL, u"BtnCancel", TRADE_TEXT_CANCEL},
                   {GM_TRADE_BTN_ACCEPT, u"BtnAccept", TRADE_TEXT_ACCEPT}};
    for (const auto& button : buttons) {
        const FrameId frame =
            FrameCreate(id, TRADE_STYLE_BUTTON, button.code, UiCtlBtnProc, nullptr, button.name);
        CtlBtnSetCodedText(frame, TextEncodeId(button.text));
    }
    const FrameId partnerOffer = FrameCreate(id, TRADE_STYLE_TEXT, GM_TRADE_TXT_PARTNER_OFFER,
                                             CtlTextProc, nullptr, u"TxtPartnerOffer");
    CtlTextSetCodedText(partnerOffer,
                        TextEncodeIdParamsTo(&words, TRADE_TEXT_PARTNER_OFFER, named));
    FrameCreate(id, TRADE_STYLE_GOLD, GM_TRADE_GOLD_PARTNER, GmGoldProc, nullptr, u"GoldPartner");
    const FrameId status = FrameCreate(id, TRADE_STYLE_NOTICE, GM_TRADE_TXT_STATUS, CtlTextProc,
                                       nullptr, u"TxtPartnerModifying");
    // The 1 is replaced at once by UpdateStatus if the status is visible. If the partner's offer
    // is already shown, the status frame is hidden, and its text is set anew when that offer is
    // cleared.
    const TextParam statusParams[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, PartnerName()),
                                      TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, 1),
                                      TEXT_PARAM_END};
    CtlTextSetCodedText(status,
                        TextEncodeIdParamsTo(&words, TRADE_TEXT_PARTNER_STATUS, statusParams));
    const FrameId warn = FrameCreate(id, TRADE_STYLE_NOTICE, GM_TRADE_TXT_WARN_MODIFIED,
                                     UiCtlTextShyProc, nullptr, u"TxtWarnModified");
    CtlTextSetCodedText(warn, TextEncodeId(TRADE_TEXT_WARN_MODIFIED));
    FrameSendMessage(warn, CTL_TEXT_MSG_SET_COLOR, ITradeWord(TRADE_WARN_COLOR), nullptr);
    // OnResized puts the warning over the top strip of the partner's cart, so it gets a layer
    // setting of its own.
    FrameSetLayer(warn, 1);
    const FrameId playerOffer = FrameCreate(id, TRADE_STYLE_TEXT, GM_TRADE_TXT_PLAYER_OFFER,
                                            CtlTextProc, nullptr, u"TxtPlayerOffer");
    CtlTextSetCodedText(playerOffer, TextEncodeId(TRADE_TEXT_PLAYER_OFFER));
    FrameCreate(id, TRADE_STYLE_GOLD_EDIT, GM_TRADE_GOLD_EDIT, GmGoldEdit, nullptr,
                u"GoldEditPlayer");
    FrameCreate(id, TRADE_STYLE_CART_PARTNER, GM_TRADE_CART_PARTNER, GmTradeCartProc, nullptr,
                u"CartPartner");
    FrameCreate(id, TRADE_STYLE_CART_PLAYER, GM_TRADE_CART_PLAYER, GmTradeCartProc, nullptr,
                u"CartPlayer");
    EnableAccept();
    RefreshPartner();
    if (!(m_partnerFlags & GM_TRADE_PARTNER_SHOWN))
        UpdateStatus();
}

// Accepting needs both sides: the own offer submitted and the partner's offer on display. It is
// called again after each event that can change either one.
void CGmTrade::EnableAccept() {
    FrameEnable(Child(GM_TRADE_BTN_ACCEPT),
                m_tradeState == TRADE_STATE_SUBMITTED && (m_partnerFlags & GM_TRADE_PARTNER_SHOWN));
}

void CGmTrade::UpdateStatus() {
    const FrameId status = Child(GM_TRADE_TXT_STATUS);
    ASSERT_MSG(status, "statusFrame");
    const uint32_t text = (m_partnerFlags & GM_TRADE_PARTNER_CHANGED) ? TRADE_TEXT_PARTNER_CHANGING
                                                                      : TRADE_TEXT_PARTNER_STATUS;
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, PartnerName()),
                                TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, m_partnerStatus),
                                TEXT_PARAM_END};
    TextWordArray words;
    CtlTextSetCodedText(status, TextEncodeIdParamsTo(&words, text, params));
}

// The status text and the partner's offer exclude each other and share the same area. A first
// offer shows without the warning; once it is cleared and another arrives, SHOWN and CHANGED are
// both set and the warning shows too.
void CGmTrade::RefreshPartner() {
    ASSERT_MSG(m_tradeState != TRADE_STATE_NONE, "m_tradeState != TRADE_STATE_NONE");
    const bool shown = (m_partnerFlags & GM_TRADE_PARTNER_SHOWN) != 0;
    FrameShow(Child(GM_TRADE_TXT_STATUS), !shown);
    for (int32_t code : {GM_TRADE_TXT_PARTNER_OFFER, GM_TRADE_GOLD_PARTNER, GM_TRADE_CART_PARTNER})
        FrameShow(Child(code), shown);
    FrameShow(Child(GM_TRADE_TXT_WARN_MODIFIED),
              shown && (m_partnerFlags & GM_TRADE_PARTNER_CHANGED));
    const TradeCliOfferEntry* items = nullptr;
    uint32_t count = 0, gold = 0;
    TradeCliGetPartnerOffer(&items, &count, &gold);
    FrameSendMessage(Child(GM_TRADE_GOLD_PARTNER), GM_GOLD_MSG_SET, ITradeWord(gold), nullptr);
    const FrameId cart = Child(GM_TRADE_CART_PARTNER);
    // The cart is emptied and filled again from the client's current list, so a repeated refresh
    // does not leave duplicates.
    FrameSendMessage(cart, GM_TRADE_CART_MSG_CLEAR, nullptr, nullptr);
    ASSERT_MSG(items || !count, "partnerItems");
    for (uint32_t i = 0; i < count; ++i) {
        // The cart takes an entry as two words, the item id followed by the quantity.
        const uint32_t entry[2] = {items[i].itemId, items[i].quantity};
        FrameSendMessage(cart, GM_TRADE_CART_MSG_ADD, entry, nullptr);
    }
}

// A request the trade client refused to start leaves the window as it was (the client
// refuses only against its own session state, which the server drives).
void CGmTrade::Start(uint32_t transaction, bool started) {
    if (!started) {
        LogMsg(LOG_ERROR, "GmTrade: the trade client refused transaction %u in state %u",
               transaction, m_tradeState);
        return;
    }
    BeginTransaction(transaction);
}

// Locks whichever set of controls the current state has, so the player cannot start a second
// request before EndTransaction has dealt with the first. The assertion guards the same rule in
// code.
void CGmTrade::BeginTransaction(uint32_t transaction) {
    ASSERT_MSG(m_tradeTransaction == TRADE_TRANSACT_NONE,
               "m_tradeTransaction == TRADE_TRANSACT_NONE");
    m_tradeTransaction = transaction;
    if (m_tradeState != TRADE_STATE_NONE) {
        FrameSendMessage(Child(GM_TRADE_CART_PLAYER), GM_TRADE_CART_MSG_LOCK, ITradeWord(1),
                         nullptr);
        for (int32_t code :
             {GM_TRADE_GOLD_EDIT, GM_TRADE_BTN_ACCEPT, GM_TRADE_BTN_CANCEL, GM_TRADE_BTN_MODIFY})
            FrameEnable(Child(code), 0);
    } else {
        FrameEnable(Child(GM_TRADE_BTN_VIEW), 0);
        FrameEnable(Child(GM_TRADE_BTN_DECLINE), 0);
    }
}

// An answer with no transaction pending is ignored. Otherwise the state changes on success, the
// transaction is cleared, and then the window closes, goes on with the revoke queue, or unlocks
// its controls. A failure leaves the state as it was.
void CGmTrade::EndTransaction(bool success) {
    if (m_tradeTransaction == TRADE_TRANSACT_NONE)
        return;
    // Close must know whether an invitation or an open trade is ending, but by then m_tradeState
    // already reads CLOSING.
    const uint32_t stateBefore = m_tradeState;
    switch (m_tradeTransaction) {
    case TRADE_TRANSACT_CANCEL:
        if (success)
            m_tradeState = TRADE_STATE_CLOSING;
        break;
    case TRADE_TRANSACT_ACCEPT:
        if (success)
            m_tradeState = TRADE_STATE_ACCEPTED;
        break;
    // Withdrawing an acceptance reopens the offer completely: it leads to COMPOSING, not back to
    // SUBMITTED.
    case TRADE_TRANSACT_UNACCEPT:
    case TRADE_TRANSACT_RETRACT:
        if (success)
            m_tradeState = TRADE_STATE_COMPOSING;
        break;
    case TRADE_TRANSACT_OFFER_ITEM:
        // The cart holds a dropped item provisionally until it is told to keep or refuse it.
        FrameSendMessage(Child(GM_TRADE_CART_PLAYER),
                         success ? GM_TRADE_CART_MSG_KEEP : GM_TRADE_CART_MSG_REFUSE, nullptr,
                         nullptr);
        break;
    case TRADE_TRANSACT_REVOKE_ITEM:
        ASSERT_MSG(m_revokeQueue.Count(), "m_revokeQueue.Count()");
        // The entry is dropped whether or not the withdrawal succeeded, so a refused item is not
        // asked for again.
        ITradeDropFirst(&m_revokeQueue);
        break;
    case TRADE_TRANSACT_SUBMIT:
        if (success)
            m_tradeState = TRADE_STATE_SUBMITTED;
        break;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'm_tradeTransaction'");
        break;
    }
    // This has to come before ProcessRevokeQueue, which does nothing while Busy is true and
    // asserts that no transaction is pending when it starts one.
    m_tradeTransaction = TRADE_TRANSACT_NONE;
    if (m_tradeState == TRADE_STATE_CLOSING) {
        Close(stateBefore != TRADE_STATE_NONE, TRADE_TEXT_CANCELLED, TRADE_SOUND_CANCELLED);
        return;
    }
    ProcessRevokeQueue();
    // Work is still outstanding, so the controls stay locked until a later answer finds the queue
    // empty.
    if (m_revokeQueue.Count() || m_tradeTransaction != TRADE_TRANSACT_NONE)
        return;
    if (m_tradeState == TRADE_STATE_NONE) {
        // A refused decline: the invitation can be answered again.
        FrameEnable(Child(GM_TRADE_BTN_VIEW), 1);
        FrameEnable(Child(GM_TRADE_BTN_DECLINE), 1);
        return;
    }
    const FrameId modify = Child(GM_TRADE_BTN_MODIFY);
    if (m_tradeState == TRADE_STATE_COMPOSING)
        CtlBtnSetCodedText(modify, TextEncodeId(TRADE_TEXT_SUBMIT));
    else if (m_tradeState == TRADE_STATE_SUBMITTED || m_tradeState == TRADE_STATE_ACCEPTED)
        CtlBtnSetCodedText(modify, TextEncodeId(TRADE_TEXT_CHANGE));
    else
        CtlBtnSetCodedText(modify, u"");
    // The player can edit the cart and the gold only while composing; after submitting, the Modify
    // button has to reopen the offer first.
    FrameSendMessage(Child(GM_TRADE_CART_PLAYER), GM_TRADE_CART_MSG_LOCK,
                     ITradeWord(m_tradeState != TRADE_STATE_COMPOSING), nullptr);
    FrameEnable(Child(GM_TRADE_GOLD_EDIT), m_tradeState == TRADE_STATE_COMPOSING);
    FrameEnable(Child(GM_TRADE_BTN_CANCEL), 1);
    FrameEnable(modify, 1);
    EnableAccept();
}

// Takes one step towards an empty queue, and EndTransaction calls it again after each answer.
// Example: item 7 is removed in state ACCEPTED. The first call withdraws the acceptance, success
// leads to COMPOSING, the next call withdraws item 7, and the answer to that drops the entry. The
// step is chosen from the state each time, so new states need a case here.
void CGmTrade::ProcessRevokeQueue() {
    if (!m_revokeQueue.Count() || Busy())
        return;
    switch (m_tradeState) {
    case TRADE_STATE_COMPOSING:
        while (m_revokeQueue.Count()) {
            // The entry has done its work once the offer is open again, so it is removed without a
            // request to the client.
            if (m_revokeQueue[0] == 0) {
                ITradeDropFirst(&m_revokeQueue);
                continue;
            }
            if (TradeCliWithdrawItem(m_revokeQueue[0])) {
                BeginTransaction(TRADE_TRANSACT_REVOKE_ITEM);
                // One withdrawal is pending now, and the rest of the queue waits for its answer.
                return;
            }
            // Not (or no longer) in the offer: nothing to take back.
            LogMsg(LOG_ERROR, "GmTrade: item %u is not in the offer", m_revokeQueue[0]);
            ITradeDropFirst(&m_revokeQueue);
        }
        break;
    case TRADE_STATE_SUBMITTED:
        Start(TRADE_TRANSACT_RETRACT, TradeCliChangeOffer());
        break;
    case TRADE_STATE_ACCEPTED:
        Start(TRADE_TRANSACT_UNACCEPT, TradeCliCancelAccept());
        break;
    default:
        // The server moved the trade on (completing) while the queue waited: the offer
        // is locked, so what was to be taken back stays.
        LogMsg(LOG_ERROR, "GmTrade: %u revokes dropped in state %u", m_revokeQueue.Count(),
               m_tradeState);
        m_revokeQueue.Clear();
        break;
    }
}

// The id is copied first and no member is used after the parent has been told, because its handler
// may already have destroyed the window; the validity check covers that case. Callers return
// without touching the object again. A text of 0 means no line in the chat.
void CGmTrade::Close(bool notifyParent, uint32_t text, uint32_t sound) {
    const FrameId id = m_frameId;
    if (notifyParent) {
        TradeCliSetPartnerName(nullptr);
        FrameNotifyParent(id, GM_TRADE_NOTIFY_ENDED, nullptr, nullptr);
    }
    if (text)
        CommCliShowText(TRADE_COMM_CHANNEL, TextEncodeId(text));
    if (FrameIsValid(id))
        FrameDestroy(id);
    ITradeSound(sound);
}

// The completed trade's offer in the chat: the items received from the partner, or given.
void CGmTrade::Report(bool partner) {
    const TradeCliOfferEntry* items = nullptr;
    uint32_t count = 0;
    if (partner)
        TradeCliGetPartnerOffer(&items, &count, nullptr);
    else
        TradeCliGetOwnOffer(&items, &count, nullptr);
    if (!count)
        return;
    // The ids lie in the same order as the offer entries, so one index serves the log in
    // ITradeJoinNames and the name lookup below.
    TArray<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i)
        ids.Add(items[i].itemId);
    TextWordArray list;
    const bool any = ITradeJoinNames(
        &list, ids.Ptr(), count, TRADE_TEXT_LIST_SEP, [&](uint32_t i) -> const char16_t* {
            const ItemCliData* data = ItemCliGetData(items[i].itemId);
            if (!data)
                return nullptr;
            // The quantity comes from the offer entry, since part of a stack can be traded.
            if (data->flags & TRADE_ITEM_FLAG_STACK)
                return ItemCliGetName(items[i].itemId, TRADE_NAME_WITH_QUANTITY, items[i].quantity);
            return ItemCliGetName(items[i].itemId, TRADE_NAME_PLAIN, 0);
        });
    // With no usable name there is no line at all, rather than one with an empty list.
    if (!any)
        return;
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, PartnerName()),
                                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, list.Ptr()),
                                TEXT_PARAM_END};
    TextWordArray words;
    CommCliShowText(
        TRADE_COMM_CHANNEL,
        TextEncodeIdParamsTo(&words, partner ? TRADE_TEXT_RECEIVED : TRADE_TEXT_GIVEN, params));
}

bool CGmTrade::OnUiMessage(uint32_t msg, const void* param) {
    switch (msg) {
    case UI_MSG_TRADE_CLOSED:
        // A declined or withdrawn invitation has state NONE, and then the parent is not told that
        // a trade ended.
        Close(m_tradeState != TRADE_STATE_NONE, TRADE_TEXT_CANCELLED, TRADE_SOUND_CANCELLED);
        break;
    case UI_MSG_TRADE_PARTNER_GOLD:
        // The flag is recorded even during the invitation, so that viewing it later shows the
        // offer immediately.
        m_partnerFlags |= GM_TRADE_PARTNER_SHOWN;
        if (m_tradeState != TRADE_STATE_NONE) {
            EnableAccept();
            RefreshPartner();
        }
        break;
    case UI_MSG_TRADE_ENDED:
        // Both reports come before Close, because they read the partner from this object, which
        // Close destroys.
        Report(true);
        Report(false);
        Close(true, 0, TRADE_SOUND_COMPLETED);
        break;
    case UI_MSG_TRADE_06: {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, PartnerName()),
                                    TEXT_PARAM_END};
        TextWordArray words;
        CommCliShowText(TRADE_COMM_CHANNEL, TextEncodeIdParamsTo(&words, TRADE_TEXT_06, params));
        break;
    }
    case UI_MSG_TRADE_PARTNER_CLEARED:
        m_partnerFlags = (m_partnerFlags & ~GM_TRADE_PARTNER_SHOWN) | GM_TRADE_PARTNER_CHANGED;
        // The acceptance applied to an offer that no longer stands, so the player must accept
        // again. The Modify button can keep its label, as both states use the same one.
        if (m_tradeState == TRADE_STATE_ACCEPTED)
            m_tradeState = TRADE_STATE_SUBMITTED;
        if (m_tradeState != TRADE_STATE_NONE) {
            RefreshPartner();
            UpdateStatus();
            EnableAccept();
        }
        break;
    case UI_MSG_TRADE_RESULT_3:
        // The state is set before the cart and the gold edit are changed, so that removals or a
        // new gold value they report in response are ignored by OnNotify.
        m_tradeState = TRADE_STATE_COMPLETING;
        FrameSendMessage(Child(GM_TRADE_CART_PLAYER), GM_TRADE_CART_MSG_COMPLETING, ITradeWord(1),
                         nullptr);
        FrameSendMessage(Child(GM_TRADE_GOLD_EDIT), GM_GOLD_MSG_SET, ITradeWord(0), nullptr);
        break;
    case UI_MSG_TRADE_OFFER_COUNT:
        m_partnerStatus = param ? *static_cast<const uint32_t*>(param) : 0;
        // While the partner's offer is shown the status is hidden, so the number is just stored.
        if (m_tradeState != TRADE_STATE_NONE && !(m_partnerFlags & GM_TRADE_PARTNER_SHOWN))
            UpdateStatus();
        break;
    case UI_MSG_TRADE_REQUEST_FAILED:
    case UI_MSG_TRADE_REQUEST_DONE:
        EndTransaction(msg == UI_MSG_TRADE_REQUEST_DONE);
        break;
    default:
        return false;
    }
    return true;
}

// Answers 1 to stop the frame from closing by itself, then decides how to go on. While a request
// is pending the close is ignored; with an open session the client is asked to cancel, and the
// window stays until EndTransaction or a closed message ends it.
void CGmTrade::OnCloseQuery(void* result) {
    ASSERT_MSG(result, "breakClose");
    *static_cast<uint32_t*>(result) = 1;
    if (Busy())
        return;
    // Without a session there is no server to confirm the cancel: the window goes now.
    if (!(TradeCliGetFlags() & TRADE_FLAG_OPEN)) {
        Close(m_tradeState != TRADE_STATE_NONE, 0, TRADE_SOUND_CANCELLED);
        return;
    }
    Start(TRADE_TRANSACT_CANCEL, TradeCliCancel());
}

// One button with two meanings: it submits the offer while composing, and takes it back once it
// has been submitted or accepted.
void CGmTrade::OnModify() {
    if (Busy())
        return;
    switch (m_tradeState) {
    case TRADE_STATE_COMPOSING: {
        // The gold becomes part of the offer at this point, with the amount then in the edit;
        // items were offered one by one as they were dropped.
        uint32_t gold = 0;
        FrameSendMessage(Child(GM_TRADE_GOLD_EDIT), GM_GOLD_EDIT_MSG_GET_VALUE, nullptr, &gold);
        Start(TRADE_TRANSACT_SUBMIT, TradeCliSubmitOffer(gold));
        break;
    }
    case TRADE_STATE_SUBMITTED:
        Start(TRADE_TRANSACT_RETRACT, TradeCliChangeOffer());
        break;
    case TRADE_STATE_ACCEPTED:
        Start(TRADE_TRANSACT_UNACCEPT, TradeCliCancelAccept());
        break;
    default:
        // Completing: the offer is locked.
        LogMsg(LOG_ERROR, "GmTrade: nothing to modify in state %u", m_tradeState);
        break;
    }
}

// Builds one text from up to two sections, marked items first and flagged ones second, followed by
// the question. The answer arrives later in OnNotify under the child code GM_TRADE_WARNING.
void CGmTrade::OpenWarning(const TArray<uint32_t>& flagged, const TArray<uint32_t>& marked) {
    const auto plainName = [](const TArray<uint32_t>& items) {
        return [&items](uint32_t i) { return ItemCliGetName(items[i], TRADE_NAME_PLAIN, 0); };
    };
    TextWordArray text;
    const struct {
        const TArray<uint32_t>* items;
        uint32_t textId;
    } parts[] = {{&marked, TRADE_TEXT_WARN_MARKED}, {&flagged, TRADE_TEXT_WARN_FLAGGED}};
    for (const auto& part : parts) {
        if (!part.items->Count())
            continue;
        TextWordArray list;
        const bool named = ITradeJoinNames(&list, part.items->Ptr(), part.items->Count(),
                                           TRADE_TEXT_NEXT, plainName(*part.items));
        // If no item of the section has a usable name, its text is still shown with an empty list,
        // so the player is warned all the same.
        const TextParam params[] = {named ? TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, list.Ptr())
                                          : TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u""),
                                    TEXT_PARAM_END};
        TextAppendIdParams(&text, part.textId, params);
        TextAppendId(&text, TRADE_TEXT_NEXT);
        TextAppendId(&text, TRADE_TEXT_NEXT);
    }
    TextAppendId(&text, TRADE_TEXT_WARN_ASK);
    // A warning from an earlier click is replaced, so that one child at most uses this code.
    if (FrameId old = Child(GM_TRADE_WARNING))
        FrameDestroy(old);
    const char16_t* coded = text.Ptr();
    const FrameId box = FrameCreate(m_frameId, TRADE_STYLE_WARNING, GM_TRADE_WARNING,
                                    UiCtlDlgFrameProc, &coded, nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, uint32_t(0));
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncodeId(TRADE_TEXT_YES), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncodeId(TRADE_TEXT_NO), nullptr);
}

// Sorts the partner's items into two lists. If both are empty the accept request goes out at once;
// otherwise it waits for Yes in the warning box.
void CGmTrade::OnAccept() {
    if (Busy())
        return;
    const TradeCliOfferEntry* items = nullptr;
    uint32_t count = 0;
    TradeCliGetPartnerOffer(&items, &count, nullptr);
    TArray<uint32_t> flagged, marked;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t item = items[i].itemId;
        const ItemCliData* data = ItemCliGetData(item);
        if (!data) {
            LogMsg(LOG_ERROR, "GmTrade: the partner offers item %u, which is unknown", item);
            continue;
        }
        // An item that is both flagged and marked goes into the first list alone and so is named
        // once.
        if (data->flags & TRADE_ITEM_FLAG_WARN)
            flagged.Add(item);
        else if (ItemCliIsMarked(item))
            marked.Add(item);
    }
    if (flagged.Count() || marked.Count()) {
        OpenWarning(flagged, marked);
        return;
    }
    Start(TRADE_TRANSACT_ACCEPT, TradeCliAccept());
}

void CGmTrade::OnNotify(const void* param) {
    if (!param)
        return;
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    const auto words = static_cast<const uint32_t*>(note.data);
    switch (note.childCode) {
    case GM_TRADE_BTN_VIEW:
        if (note.notifyId != CTL_BTN_NOTIFY_CLICKED)
            break;
        ASSERT_MSG(m_tradeState == TRADE_STATE_NONE, "m_tradeState == TRADE_STATE_NONE");
        // The state leaves NONE before BuildTrade runs, as the assertion in RefreshPartner
        // requires. The prompt frames are destroyed because the new layout has no place for them.
        m_tradeState = TRADE_STATE_COMPOSING;
        for (int32_t code : {GM_TRADE_TXT_PROMPT, GM_TRADE_BTN_DECLINE, GM_TRADE_BTN_VIEW})
            if (FrameId child = Child(code))
                FrameDestroy(child);
        BuildTrade();
        TradeCliSetPartnerName(CharCliPlayerGetCharName(m_partner));
        FrameNotifyParent(m_frameId, GM_TRADE_NOTIFY_VIEWED, nullptr, nullptr);
        break;
    case GM_TRADE_BTN_MODIFY:
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            OnModify();
        break;
    // Both buttons go through FrameClose, so that they follow the same rules in OnCloseQuery as
    // any other attempt to close the window.
    case GM_TRADE_BTN_CANCEL:
    case GM_TRADE_BTN_DECLINE:
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            FrameClose(m_frameId);
        break;
    case GM_TRADE_BTN_ACCEPT:
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            OnAccept();
        break;
    case GM_TRADE_WARNING:
        if (note.notifyId == DLG_MSG_NOTIFY_BTN6 && !Busy())
            Start(TRADE_TRANSACT_ACCEPT, TradeCliAccept());
        break;
    case GM_TRADE_CART_PLAYER:
        if (note.notifyId == GM_TRADE_CART_NOTIFY_DROPPED && words) {
            // The cart expects an answer for each dropped item. A drop during a pending request is
            // turned down right away, as it cannot be queued the way a removal can.
            if (Busy())
                FrameSendMessage(Child(GM_TRADE_CART_PLAYER), GM_TRADE_CART_MSG_REFUSE, nullptr,
                                 nullptr);
            else
                Start(TRADE_TRANSACT_OFFER_ITEM, TradeCliOfferItem(words[0], words[1]));
        } else if (note.notifyId == GM_TRADE_CART_NOTIFY_REMOVED && words &&
                   m_tradeState != TRADE_STATE_COMPLETING) {
            // A removal is queued even while a request is pending, and EndTransaction takes it up
            // when the answer comes.
            m_revokeQueue.Add(words[0]);
            ProcessRevokeQueue();
        }
        break;
    case GM_TRADE_GOLD_EDIT: {
        if (note.notifyId != GM_GOLD_EDIT_NOTIFY_VALUE || !words)
            break;
        // While composing, the gold is sent with the next submit, so there is nothing to take
        // back. A waiting queue entry will reopen the offer anyway, which makes another 0
        // needless.
        if (m_tradeState == TRADE_STATE_COMPLETING || m_tradeState == TRADE_STATE_COMPOSING ||
            m_revokeQueue.Count())
            break;
        uint32_t submitted = 0;
        TradeCliGetOwnOffer(nullptr, nullptr, &submitted);
        // Only a fall below the submitted amount matters: with 500 submitted, a value of 300
        // queues a 0 and reopens the offer, while 500 or 600 leaves it alone.
        if (words[0] < submitted) {
            m_revokeQueue.Add(0);
            ProcessRevokeQueue();
        }
        break;
    }
    default:
        break;
    }
}

void CGmTrade::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    const float h = FrameGetFontHeight(m_frameId);
    Rect2f margins = {0, 0, msg->clientWidth, msg->clientHeight};
    if (m_tradeState == TRADE_STATE_NONE) {
        FrameMarginsPlace(Child(GM_TRADE_TXT_PROMPT), TRADE_PLACE_PROMPT, &margins, nullptr);
        FrameMarginsShrink(h / 2, FRAME_MARGINS_TOP, &margins);
        FrameMarginsParams params = ITradeFixedWidth();
        for (int32_t code : {GM_TRADE_BTN_DECLINE, GM_TRADE_BTN_VIEW})
            FrameMarginsPlace(Child(code), TRADE_PLACE_BUTTONS, &margins, &params);
        return;
    }
    // The buttons along the bottom, right to left.
    FrameMarginsParams fixed = ITradeFixedWidth();
    // The buttons use up a copy of the area from the right, one after another. The original keeps
    // its full width for the offers and loses just height below.
    Rect2f bottom = margins;
    for (int32_t code : {GM_TRADE_BTN_CANCEL, GM_TRADE_BTN_MODIFY, GM_TRADE_BTN_ACCEPT}) {
        FrameMarginsPlace(Child(code),
                          FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_X,
                          &bottom, &fixed);
        FrameMarginsShrink(h / 2, FRAME_MARGINS_RIGHT, &bottom);
    }
    // The height is read after the placements, since it is zero in the structure ITradeFixedWidth
    // returns.
    FrameMarginsShrink(fixed.height + h / 2, FRAME_MARGINS_BOTTOM, &margins);
    // Two halves: the partner's offer on top, the player's below; each a label row
    // with its gold, then the cart.
    const float half = (margins.y1 - margins.y0) / 2;
    // The label takes the left half of the row and the gold the right half; then the top of the
    // area moves below the row. With a font height of 12 the row is 14 high and the area starts 20
    // lower.
    const auto row = [&](int32_t label, int32_t gold, Rect2f* area) {
        const float rowHeight = std::max(TRADE_ROW_MIN, h);
        FrameSetRect(Child(label), {area->x0, area->y0}, {(area->x1 - area->x0) / 2, rowHeight});
        FrameSetRect(Child(gold), {(area->x0 + area->x1) / 2, area->y0},
                     {(area->x1 - area->x0) / 2, rowHeight});
        area->y0 += rowHeight + h / 2;
    };
    Rect2f top = {margins.x0, margins.y0, margins.x1, margins.y0 + half};
    Rect2f low = {margins.x0, margins.y0 + half, margins.x1, margins.y1};
    row(GM_TRADE_TXT_PARTNER_OFFER, GM_TRADE_GOLD_PARTNER, &top);
    // The height is clamped at zero, so a very low window gives an empty cart rather than a
    // negative size.
    FrameSetRect(Child(GM_TRADE_CART_PARTNER), {top.x0, top.y0},
                 {top.x1 - top.x0, std::max(0.0f, top.y1 - top.y0)});
    // The status has the same rectangle as the cart, which works because RefreshPartner shows one
    // of the two at a time.
    FrameSetRect(Child(GM_TRADE_TXT_STATUS), {top.x0, top.y0},
                 {top.x1 - top.x0, std::max(0.0f, top.y1 - top.y0)});
    FrameSetRect(Child(GM_TRADE_TXT_WARN_MODIFIED), {top.x0, top.y0}, {top.x1 - top.x0, h});
    row(GM_TRADE_TXT_PLAYER_OFFER, GM_TRADE_GOLD_EDIT, &low);
    FrameSetRect(Child(GM_TRADE_CART_PLAYER), {low.x0, low.y0},
                 {low.x1 - low.x0, std::max(0.0f, low.y1 - low.y0)});
}

// The size mirrors the two layouts of OnResized. With a font height of 16 the trade wants 330 by
// 300: two halves of 16 + 8 + 110 = 134, and 32 for the button strip. The minimum width holds up
// to a font height of 30, and an invitation wants 216 by 56.
void CGmTrade::OnMeasure(const void* param) {
    auto msg = static_cast<const FrameMeasureMsg*>(param);
    const float h = FrameGetFontHeight(m_frameId);
    if (m_tradeState == TRADE_STATE_NONE) {
        *msg->desired = {2 * TRADE_BUTTON_WIDTH + h, 3 * h + h / 2};
        return;
    }
    const float row = std::max(TRADE_ROW_MIN, h);
    *msg->desired = {std::max(TRADE_MIN_WIDTH, 3 * TRADE_BUTTON_WIDTH + h),
                     2 * (row + h / 2 + TRADE_CART_HEIGHT) + 2 * h};
}

} // namespace

int GmTradeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmTrade>(hdr, param, result);
}

namespace {
// The structure starts zeroed, so a frame that does not answer the message reads as all zeros.
TradeTestState ITradeTestState(FrameId trade) {
    TradeTestState state = {};
    FrameSendMessage(trade, GM_TRADE_MSG_TEST_STATE, nullptr, &state);
    return state;
}
} // namespace

uint32_t GmTradeTestGetState(FrameId trade) {
    return ITradeTestState(trade).state;
}

uint32_t GmTradeTestGetTransaction(FrameId trade) {
    return ITradeTestState(trade).transaction;
}

// The first entry reads 0 both for an empty queue and for a queued gold change; the returned count
// tells the two apart.
uint32_t GmTradeTestGetQueue(FrameId trade, uint32_t* first) {
    const TradeTestState state = ITradeTestState(trade);
    if (first)
        *first = state.first;
    return state.queued;
}
