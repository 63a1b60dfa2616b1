/*
 * Runs the in-game store as a state machine over a fixed set of child panels. User actions arrive
 * in OnNotify and StoreMessage, which move m_state and call ShowChildren to show the panels of the
 * new state. Login, catalogue and purchase requests go out through a table of procedures, and
 * their answers return in OnEvent, which checks their size before passing them on. The cart, the
 * account state and the buy-now flag are shared by these paths and decide where the next step
 * leads. The last part holds the panel tables, the dialogs and the functions that unpack records
 * for the network calls.
 */
#include "Kv/Ui/Store/Store.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/Store/StoreCatalog.h"
#include "Kv/Ui/Store/StoreCheckout.h"
#include "Kv/Ui/Store/StoreConfirm.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreCreate.h"
#include "Kv/Ui/Store/StoreFile.h"
#include "Kv/Ui/Store/StoreLink.h"
#include "Kv/Ui/Store/StoreNav.h"
#include "Kv/Ui/Store/StorePhone.h"
#include "Kv/Ui/Store/StorePromo.h"
#include "Kv/Ui/Store/StoreScene.h"
#include "Kv/Ui/Store/StoreStart.h"
#include "Kv/Ui/Store/StoreWizard.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiInterfaceState.h"
#include "Kv/Ui/UiLang.h"
#include "Kv/Ui/UiRoot.h"

namespace {

constexpr uint32_t Bit(uint32_t state) {
    return 1u << state;
}
// The states in which UpdateCheckoutButtons switches the navigation bar's button and links the
// next step.
constexpr uint32_t STORE_CATALOG_STATES =
    Bit(STORE_STATE_START) | Bit(STORE_STATE_STORE_START) | Bit(STORE_STATE_STORE_LAST);

// The account state.
enum : uint32_t {
    // Holds before any login answer and after an answer that there is no account; the way to
    // checkout then leads through the link page.
    STORE_ACCOUNT_NONE = 0,
    // A create or link request is on its way. The next good catalogue turns this into logged in
    // and carries on to payment.
    STORE_ACCOUNT_PENDING = 1,
    STORE_ACCOUNT_LOGGED_IN = 2,
};

// This login error is not shown as a failure: the catalogue is fetched through the call for users
// without an account.
constexpr uint32_t STORE_ERROR_NO_ACCOUNT = 176;
constexpr uint32_t STORE_ERROR_LOGIN = 11;
constexpr uint32_t STORE_NOTIFY_PRESS = 6;
constexpr uint32_t STORE_NOTIFY_OTHER = 7;
constexpr uint32_t STORE_LAYERS_CONTENT = 0x2; // paint-done: the content was rebuilt

// Class messages of the panels.
constexpr uint32_t STORE_PANEL_MSG_71 = FRAME_MSG_EX;
// The numbers mean different things to different panels: this one makes the link panel fill a
// login record, but asks the navigation bar for its button's rectangle. The navigation bar also
// uses the first two as notification ids.
constexpr uint32_t STORE_PANEL_MSG_72 = FRAME_MSG_EX + 1;
constexpr uint32_t STORE_PANEL_MSG_73 = FRAME_MSG_EX + 2;
constexpr uint32_t STORE_PANEL_MSG_74 = FRAME_MSG_EX + 3;

// The frame's way to the network, files, music and dialogs. The entries are matched by position,
// so their order must follow the members of StoreFrameProcs.
const StoreFrameProcs s_storeFrameProcsProduct = {
    KcApiStoreOpen,
    KcApiStoreGetCatalog,
    KcApiStoreGetCatalogEx,
    StoreSendNewAccountRecord,
    [](const StoreLinkRecord* record) { KcApiStoreSendPaymentTexts(record->name, record->password); },
    StoreSendPurchaseRecord,
    KcApiStoreClose,
    [](FrameId store, int32_t childCode, uint32_t eventCode, uint32_t error) {
        UiErrorRecord record{};
        record.code = error;
        UiErrorShow(store, childCode, eventCode, &record);
    },
    StoreCreateDialog,
    FrameApplyForm,
    SndSetMusicMode,
    MissionCliInvalidateChapterMasks,
    StoreFileDestroyAll,
    StoreSoundClick,
    [](uint32_t category) {
        // The category table is program data; a store without the category has no files.
        if (category < ConstStoreGetCategoryCount())
            StoreFileRequestCategory(ConstStoreGetCategory(category));
    },
    []() { StoreCheckLanguage(); },
    UiLanguageRestorePending,
};
const StoreFrameProcs* s_storeFrameProcs = &s_storeFrameProcsProduct;

// The store window's instance. A step forward takes two calls: a next state is linked first, which
// enables the matching buttons, and GoToNextState then follows that link.
class CStoreFrame : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnDestroy() override;
    void OnLanguageChanged(const void* param) override;
    void OnEvent(const void* param) override;
    void OnNotify(const void* param) override;
    void OnRender(const void* param) override;
    void OnUpdate(const void* param) override;
    void OnPaintDone(const void* param) override;
    void OnDraw(const void* param) override;
    const StoreScene& Scene() const { return m_scene; }

private:
    void ApplyScene();
    bool StoreMessage(uint32_t msgId, const void* param, void* result);
    void ShowChildren();
    void JumpToState(uint32_t state);
    void SetNextState(uint32_t state);
    void ClearNextState();
    void GoBack();
    void Close();
    void UpdateCheckoutButtons();
    void OnHomeClick();
    void TellCartButton(void* result);
    void SendPurchase();
    void SendCreateAccount();
    void SendLinkAccount();
    void SendStoreLogin();
    void SendToChild(int32_t code, uint32_t msgId, const void* param, void* result = nullptr);
    void DestroyChild(int32_t code);
    void OnLoginResult(uint32_t error);
    void OnCatalogResult(const FrameAppEventMsg& msg);
    void OnPurchaseResult(const FrameAppEventMsg& msg);
    void LinkToCheckoutOrLink(uint32_t* target);

    StoreScene m_scene;
    StoreShopCart m_cart;
    // Kept from creation so that a failed login can be sent again with the same argument.
    uint32_t m_loginArg = 0;
    uint32_t m_accountState = STORE_ACCOUNT_NONE;
    // The last value the link form sent with a press; non-zero lets the login step go on.
    uint32_t m_linkFormFlag = 0;
    // Remembers across the login that the user chose to buy at once, so the catalogue's arrival
    // leads to the phone page and not to checkout.
    uint32_t m_buyNow = 0;
    // Acts only when exactly 1, and is cleared after its first use.
    uint32_t m_showPromo = 0;
    UiInterfaceState m_state{STORE_STATES, STORE_STATE_LINK};
};

// The store frame alive (the Game frame holds at most one).
const CStoreFrame* s_storeFrameLive = nullptr;

// Sees messages before the instance's normal handling. A true return means the message is answered
// with *answer; false lets it go on, as the class query does even after adding its style bit.
bool CStoreFrame::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
    if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        if (query && query->style)
            *query->style |= STORE_STYLE_CLASS;
        return false;
    }
    // Without an instance behind the frame there is no store to receive the message, and Ptr would
    // have no object to give.
    if (!hdr.param || !*hdr.param)
        return false;
    if (static_cast<CStoreFrame*>(Ptr(hdr))->StoreMessage(hdr.msgId, param, result)) {
        *answer = 0;
        return true;
    }
    return false;
}

// Returns true for each message it knows, also when the request was refused, and false only for
// unknown ones. The parameter, where used, points to a 32-bit word, and null reads as 0.
bool CStoreFrame::StoreMessage(uint32_t msgId, const void* param, void* result) {
    auto word = [param]() { return param ? *static_cast<const uint32_t*>(param) : 0u; };
    switch (msgId) {
    case UI_MSG_LEAVE_GAME: Close(); return true;
    case STORE_MSG_CART_ADDED:
    case STORE_MSG_CART_REMOVED:
    case STORE_MSG_CART_COUNT: UpdateCheckoutButtons(); return true;
    case STORE_MSG_GET_CART:
        // Hands out the frame's own cart, not a copy; the pointer must not outlive the frame.
        if (result)
            *static_cast<StoreShopCart**>(result) = &m_cart;
        return true;
    case STORE_MSG_GET_CATEGORY: {
        // The category is the distance from the first catalogue state, so the question only makes
        // sense while a catalogue page is shown.
        uint32_t state = m_state.GetState();
        ASSERT_MSG(state >= STORE_STATE_STORE_START, "currentState >= STORE_STATE_STORE_START");
        ASSERT_MSG(state <= STORE_STATE_STORE_LAST, "currentState <= STORE_STATE_STORE_LAST");
        if (result)
            *static_cast<uint32_t*>(result) = state - STORE_STATE_STORE_START;
        return true;
    }
    case STORE_MSG_BUY_NOW: {
        m_buyNow = 1;
        uint32_t target = STORE_STATE_PHONE;
        // Without a login the link page comes first. Its form flag is reset together with the
        // panel, so a value from an earlier visit cannot enable the login step.
        if (m_accountState != STORE_ACCOUNT_LOGGED_IN) {
            m_linkFormFlag = 0;
            SendToChild(STORE_CHILD_LINK_EXISTING, STORE_PANEL_MSG_71, nullptr);
            target = STORE_STATE_LINK;
        }
        SetNextState(target);
        m_state.GoToNextState();
        ShowChildren();
        return true;
    }
    case STORE_MSG_SHOW_ITEM:
        m_scene.item = word();
        ApplyScene();
        return true;
    case STORE_MSG_WAIT:
        FrameEnable(m_frameId, 0);
        s_storeFrameProcs->createDialog(m_frameId, STORE_CHILD_WAIT_PURCHASE, STORE_STYLE_WAIT);
        return true;
    case STORE_MSG_SHOW_CATEGORY: {
        uint32_t category = word();
        // Checked before the addition below, which would otherwise turn a bad category into some
        // unrelated or invalid state.
        if (category > STORE_STATE_STORE_LAST - STORE_STATE_STORE_START) {
            LogMsg(2, "Store: category %u out of range", category);
            return true;
        }
        // Leaves the promotion page through its previous state before jumping to the category.
        if (m_state.GetState() == STORE_STATE_PROMO) {
            m_state.GoToPrevState();
            ShowChildren();
        }
        JumpToState(STORE_STATE_STORE_START + category);
        UpdateCheckoutButtons();
        StoreBroadcastValue(STORE_MSG_CATEGORY_SHOWN, category);
        return true;
    }
    case STORE_MSG_SHOW_PROMO:
        m_state.SetState(STORE_STATE_PROMO);
        // SetState alone gives no way back, so the start page is named as the previous state;
        // GoBack and the logo rely on it.
        m_state.SetPrevState(STORE_STATE_PROMO, STORE_STATE_START);
        ShowChildren();
        return true;
    default: return false;
    }
}

// The parameter points to a slot that holds the pointer to the creation data. If either is null,
// the zeroed defaults apply: login argument 0, no promotion flags and no promotion page.
void CStoreFrame::OnCreate(const void* param) {
    s_storeFrameLive = this;
    StoreCreateParam create{};
    if (param && *static_cast<const void* const*>(param))
        create = *static_cast<const StoreCreateParam*>(*static_cast<const void* const*>(param));
    StoreSceneInit(&m_scene);
    StoreSceneCreateModels(&m_scene);
    StoreShopCartInit(&m_cart);
    m_loginArg = create.loginArg;
    StoreShopCartSetPromoFlags(&m_cart, create.promoFlags);
    m_showPromo = create.showPromo;
    static const uint32_t s_subscriptions[] = {
        FRAME_MSG_UPDATE,         FRAME_MSG_LANGUAGE_CHANGED, FRAME_MSG_APP_EVENT,
        FRAME_MSG_RENDER,         UI_MSG_LEAVE_GAME,          STORE_MSG_CART_ADDED,
        STORE_MSG_SHOW_CATEGORY,  STORE_MSG_GET_CART,         STORE_MSG_SHOW_ITEM,
        STORE_MSG_BUY_NOW,        STORE_MSG_WAIT,             STORE_MSG_CART_REMOVED,
        STORE_MSG_SHOW_PROMO,     STORE_MSG_CART_COUNT,
    };
    for (uint32_t msgId : s_subscriptions)
        FrameSubscribe(m_frameId, msgId);
    // Comes after the cart and the subscriptions are ready, since the answer arrives as an
    // application event.
    SendStoreLogin();
    s_storeFrameProcs->checkLanguage();
}

void CStoreFrame::OnDestroy() {
    // Clears the pointer only if it still names this frame, so a store created in the meantime
    // stays registered.
    if (s_storeFrameLive == this)
        s_storeFrameLive = nullptr;
    s_storeFrameProcs->restoreLanguage();
    s_storeFrameProcs->destroyFiles();
    s_storeFrameProcs->leave();
    StoreSceneDestroy(&m_scene);
    s_storeFrameProcs->setMusic(STORE_MUSIC_MODE, STORE_MUSIC_THEME);
}

void CStoreFrame::OnRender(const void*) {
    // The files of the items on show are kept asked for while they are on show.
    uint32_t state = m_state.GetState();
    // Turns the state into a category by its distance from the first catalogue state: the first
    // one asks for category 0.
    if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST) {
        s_storeFrameProcs->requestCategory(state - STORE_STATE_STORE_START);
    } else if (state == STORE_STATE_START) {
        s_storeFrameProcs->requestCategory(0);
        s_storeFrameProcs->requestCategory(1);
    }
}

// Applies the current state to the scene and changes the music only when the scene reports a new
// theme, so repeated calls do not set the same theme again.
void CStoreFrame::ApplyScene() {
    uint32_t theme = StoreSceneApply(&m_scene, m_state.GetState());
    if (theme != STORE_SCENE_THEME_UNCHANGED)
        s_storeFrameProcs->setMusic(STORE_MUSIC_MODE, theme);
}

void CStoreFrame::OnUpdate(const void* param) {
    if (param)
        StoreSceneUpdate(&m_scene, static_cast<const FrameUpdateMsg*>(param)->elapsed);
}

void CStoreFrame::OnPaintDone(const void* param) {
    auto done = static_cast<const FramePaintDoneMsg*>(param);
    // Repaints that left the content layer alone are ignored.
    if (done && (done->layers & STORE_LAYERS_CONTENT))
        StoreScenePaintDone(&m_scene, m_state.GetState(), done->height);
}

void CStoreFrame::OnDraw(const void* param) {
    if (auto draw = static_cast<const FrameDrawMsg*>(param))
        StoreSceneDraw(&m_scene, m_frameId, draw->elapsed);
}

// Gives the store page the navigation bar's button in the page's own coordinates. Only the corner
// is mapped and the size is added back: a button from (10, 5) to (60, 25) whose corner maps to
// (200, 300) becomes (200, 300) to (250, 320). If a frame or the result is missing, nothing is
// written.
void CStoreFrame::TellCartButton(void* result) {
    FrameId navBar = FrameGetChild(m_frameId, STORE_CHILD_NAV_BAR);
    FrameId store = FrameGetChild(m_frameId, STORE_CHILD_STORE);
    if (!result || !navBar || !store)
        return;
    Rect2f button = {};
    FrameSendMessage(navBar, STORE_PANEL_MSG_72, nullptr, &button);
    Coord2f corner = FrameMapPoint(navBar, {button.x0, button.y0}, store);
    *static_cast<Rect2f*>(result) = {corner.x, corner.y, corner.x + (button.x1 - button.x0),
                                     corner.y + (button.y1 - button.y0)};
}

void CStoreFrame::OnLanguageChanged(const void*) {
    StoreShopCartApplyLocale(&m_cart);
}

// A panel that has not been created yet is skipped silently, and the result keeps the caller's
// value. Callers that need the panel must run ShowChildren for its state first.
void CStoreFrame::SendToChild(int32_t code, uint32_t msgId, const void* param, void* result) {
    if (FrameId child = FrameGetChild(m_frameId, code))
        FrameSendMessage(child, msgId, param, result);
}

void CStoreFrame::DestroyChild(int32_t code) {
    if (FrameId child = FrameGetChild(m_frameId, code))
        FrameDestroy(child);
}

// Brings the panels in line with the current state. Panels are created on first use and afterwards
// only faded and disabled, so a hidden form still exists and can be asked for its contents later.
// Each call fades the visible panels in again, which is why the helpers below call it only when
// something changed.
void CStoreFrame::ShowChildren() {
    uint32_t state = m_state.GetState();
    ASSERT_MSG(m_state.ValidateState(state), "m_state.ValidateState(state)");
    ApplyScene();
    bool nextLinked = m_state.GetNextState() != UI_INTERFACE_STATE_NONE;
    for (int32_t code = 0; code < STORE_CHILD_ROWS; ++code) {
        const StoreChildRow& row = g_storeChildRows[code];
        FrameId child = FrameGetChild(m_frameId, code);
        // One bit per state: a mask with bits 9 and 10 is 0x600, and state 9 tests 0x200, so the
        // panel is shown.
        if (row.stateMask & Bit(state)) {
            if (child) {
                FrameFadeOpacity(child, 0.0f, 1.0f, STORE_FADE_SECONDS, 0);
            } else {
                child = FrameCreate(m_frameId, 0, code, row.proc, nullptr, row.name);
                if (!child)
                    continue;
                FrameSetLayer(child, row.layer);
                FrameFadeOpacity(child, 0.0f, 1.0f, STORE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
                if (row.border)
                    FrameAddClass(child, StorePanelFrameProc, uint32_t{0});
            }
            // Focus is not set again on a panel that already has it, so a refresh does not disturb
            // the field being edited.
            if (row.focus && !FrameHasKeyFocus(child))
                FrameSetKeyFocus(child);
            // Step buttons marked this way stay visible but disabled until a next state is linked.
            FrameEnable(child, row.enableIfNext ? nextLinked : 1);
        } else if (child) {
            FrameFadeOpacity(child, 1.0f, 0.0f, STORE_FADE_SECONDS, 0);
            FrameEnable(child, 0);
        }
    }
    if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_LOGIN)
        FrameBroadcast(STORE_MSG_LINK_SHOWN, nullptr, nullptr);
    // The base form goes first so that the state's own form, if it has one, is applied over it.
    s_storeFrameProcs->applyForm(m_frameId, u"Store-Base");
    if (g_storeStateForms[state])
        s_storeFrameProcs->applyForm(m_frameId, g_storeStateForms[state]);
    FrameContentClear(m_frameId);
}

void CStoreFrame::JumpToState(uint32_t state) {
    // Panels are refreshed only when the jump is reported as made.
    if (m_state.JumpToState(state))
        ShowChildren();
}

void CStoreFrame::SetNextState(uint32_t state) {
    // An unchanged link skips the refresh, so forms that report their validity repeatedly do not
    // restart the fades.
    if (m_state.GetNextState() != state) {
        m_state.SetNextState(state);
        ShowChildren();
    }
}

void CStoreFrame::ClearNextState() {
    if (m_state.GetNextState() != UI_INTERFACE_STATE_NONE) {
        m_state.SetNextState(UI_INTERFACE_STATE_NONE);
        ShowChildren();
    }
}

void CStoreFrame::GoBack() {
    m_state.GoToPrevState();
    ShowChildren();
    // The state is read again after the step back. A catalogue page needs its button and next link
    // recomputed, because the cart may have changed on the page just left.
    uint32_t state = m_state.GetState();
    if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST)
        UpdateCheckoutButtons();
}

// Blocks input at once and lets the fade destroy the frame. The parent is notified when the fade
// begins, not when it ends.
void CStoreFrame::Close() {
    FrameEnable(m_frameId, 0);
    FrameFadeOpacity(m_frameId, 1.0f, 0.0f, STORE_FADE_SECONDS, FRAME_FADE_DESTROY);
    FrameNotifyParent(m_frameId, STORE_NOTIFY_CLOSED, nullptr, nullptr);
}

// Picks the step after the cart: checkout with a login, else the link page with its form flag
// reset. It only chooses the target; the caller sets it.
void CStoreFrame::LinkToCheckoutOrLink(uint32_t* target) {
    if (m_accountState == STORE_ACCOUNT_LOGGED_IN) {
        *target = STORE_STATE_CHECKOUT;
    } else {
        m_linkFormFlag = 0;
        *target = STORE_STATE_LINK;
    }
}

// Checkout is possible when the cart has entries and none has a count of zero: counts 2 and 1
// pass, while 2 and 0 or an empty cart do not. The result drives the navigation bar's button and
// the link to the next state together, so that one does not offer what the other lacks.
void CStoreFrame::UpdateCheckoutButtons() {
    uint32_t count = m_cart.entries.Count();
    bool possible = count > 0;
    for (uint32_t i = 0; i < count; ++i)
        possible = possible && m_cart.entries[i].count != 0;
    uint32_t state = m_state.GetState();
    bool catalog = (Bit(state) & STORE_CATALOG_STATES) != 0;
    if (possible) {
        if (state == STORE_STATE_CHECKOUT) {
            SendToChild(STORE_CHILD_CHECKOUT, STORE_PANEL_MSG_72, nullptr);
        } else if (catalog) {
            uint32_t on = 1;
            SendToChild(STORE_CHILD_NAV_BAR, STORE_PANEL_MSG_74, &on);
            uint32_t target;
            LinkToCheckoutOrLink(&target);
            if (target == STORE_STATE_LINK)
                SendToChild(STORE_CHILD_LINK_EXISTING, STORE_PANEL_MSG_71, nullptr);
            SetNextState(target);
        }
        return;
    }
    uint32_t off = 0;
    if (state == STORE_STATE_CHECKOUT) {
        // GoBack may call this method again, but then in a catalogue state, where it does not go
        // back, so the nesting ends there. The outer call continues with the state read at its
        // start.
        if (count == 0)
            GoBack();
        SendToChild(STORE_CHILD_CHECKOUT, STORE_PANEL_MSG_72, nullptr);
        ClearNextState();
        SendToChild(STORE_CHILD_NAV_BAR, STORE_PANEL_MSG_74, &off);
    } else if (catalog) {
        ClearNextState();
        SendToChild(STORE_CHILD_NAV_BAR, STORE_PANEL_MSG_74, &off);
    }
}

// From the promotion page home means the page before it; from a catalogue page it is the start
// page. In other states the click does nothing.
void CStoreFrame::OnHomeClick() {
    uint32_t state = m_state.GetState();
    if (state == STORE_STATE_PROMO)
        GoBack();
    else if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST)
        JumpToState(STORE_STATE_START);
}

// Collects the order from the checkout panel and sends it. The frame is disabled first, which
// keeps a second purchase from being started in it; the result or the error dialog enables it
// again. A retry runs the whole method anew, because the record does not survive the call.
void CStoreFrame::SendPurchase() {
    FrameEnable(m_frameId, 0);
    auto record = static_cast<StorePurchaseRecord*>(MemAlloc(sizeof(StorePurchaseRecord), 0, __FILE__, __LINE__));
    // Fields the panel does not fill go out as zeros and empty texts.
    MemZero(record, sizeof(*record));
    SendToChild(STORE_CHILD_CHECKOUT, STORE_PANEL_MSG_71, record);
    s_storeFrameProcs->createDialog(m_frameId, STORE_CHILD_WAIT_PURCHASE, STORE_STYLE_WAIT);
    s_storeFrameProcs->purchase(record);
    // The card number and security code live nowhere after the request is queued.
    MemWipe(record, sizeof(*record));
    MemFree(record);
}

// Two panels fill one record. The first was shown a step earlier and is still there, because
// leaving a state only hides its panels.
void CStoreFrame::SendCreateAccount() {
    FrameEnable(m_frameId, 0);
    auto record =
        static_cast<StoreNewAccountRecord*>(MemAlloc(sizeof(StoreNewAccountRecord), 0, __FILE__, __LINE__));
    MemZero(record, sizeof(*record));
    SendToChild(STORE_CHILD_CREATE_NEW, STORE_PANEL_MSG_71, record);
    SendToChild(STORE_CHILD_CREATE_LOGIN, STORE_PANEL_MSG_71, record);
    s_storeFrameProcs->createDialog(m_frameId, STORE_CHILD_WAIT_ACCOUNT, STORE_STYLE_WAIT_CREATE);
    s_storeFrameProcs->createAccount(record);
    MemWipe(record, sizeof(*record));
    MemFree(record);
    // Tells OnCatalogResult to continue to payment and not to return to the start page.
    m_accountState = STORE_ACCOUNT_PENDING;
}

void CStoreFrame::SendLinkAccount() {
    FrameEnable(m_frameId, 0);
    // Holds the name and password only for this call and is wiped before the stack space is given
    // up.
    StoreLinkRecord record{};
    SendToChild(STORE_CHILD_LINK_EXISTING, STORE_PANEL_MSG_72, &record);
    s_storeFrameProcs->createDialog(m_frameId, STORE_CHILD_WAIT_ACCOUNT, STORE_STYLE_WAIT);
    s_storeFrameProcs->linkAccount(&record);
    MemWipe(&record, sizeof(record));
    m_accountState = STORE_ACCOUNT_PENDING;
}

void CStoreFrame::SendStoreLogin() {
    // A repeated login would otherwise add a second dialog under the same child code.
    DestroyChild(STORE_CHILD_WAIT_NET);
    s_storeFrameProcs->createDialog(m_frameId, STORE_CHILD_WAIT_NET, 0);
    s_storeFrameProcs->login(m_loginArg);
}

// Both wait dialogs are removed, since the answer may belong to the first login or to an account
// request. A success or a missing account leads on to the catalogue; other errors are shown.
void CStoreFrame::OnLoginResult(uint32_t error) {
    DestroyChild(STORE_CHILD_WAIT_NET);
    DestroyChild(STORE_CHILD_WAIT_ACCOUNT);
    if (error == 0) {
        s_storeFrameProcs->getCatalog();
        // A pending state is left as it is, because the catalogue handler needs it to tell a new
        // login from an existing one.
        if (m_accountState != STORE_ACCOUNT_PENDING)
            m_accountState = STORE_ACCOUNT_LOGGED_IN;
    } else if (error == STORE_ERROR_NO_ACCOUNT) {
        s_storeFrameProcs->getCatalogNoAccount();
        m_accountState = STORE_ACCOUNT_NONE;
    } else {
        int32_t code = error == STORE_ERROR_LOGIN ? STORE_CHILD_ERROR_LOGIN : STORE_CHILD_ERROR_ACCOUNT;
        s_storeFrameProcs->showError(m_frameId, code, NET_EVENT_STORE_RESULT, error);
    }
}

// Takes the catalogue into the cart and then opens the right page. It is also the point where the
// frame is enabled again after a login or an account request.
void CStoreFrame::OnCatalogResult(const FrameAppEventMsg& msg) {
    auto record = static_cast<const KcStoreCatalogRecord*>(msg.data);
    if (record->error != 0) {
        s_storeFrameProcs->showError(m_frameId, STORE_CHILD_ERROR_CATALOG, NET_EVENT_STORE_CATALOG,
                                     record->error);
        return;
    }
    // The first two values must lie below their limits, while the count may equal NET_SHOP_ITEMS,
    // being a number of items and not an index.
    if (record->a >= NET_SHOP_CURS || record->b >= NET_SHOP_DISCOUNTS || record->count > NET_SHOP_ITEMS) {
        LogMsg(2, "Store: catalogue out of range (currency %u, discount %u, items %u)", record->a,
               record->b, record->count);
        s_storeFrameProcs->showError(m_frameId, STORE_CHILD_ERROR_CATALOG, NET_EVENT_STORE_CATALOG,
                                     record->error);
        return;
    }
    StoreShopCartSetCatalog(&m_cart, record);
    if (m_accountState == STORE_ACCOUNT_PENDING) {
        uint32_t target = m_buyNow ? STORE_STATE_PHONE : STORE_STATE_CHECKOUT;
        JumpToState(target);
        // Going back from payment must lead to the start page, not to the login form just
        // completed.
        m_state.SetPrevState(target, STORE_STATE_START);
        m_accountState = STORE_ACCOUNT_LOGGED_IN;
    } else {
        JumpToState(STORE_STATE_START);
    }
    if (m_showPromo == 1) {
        // The broadcast comes back to this frame through its own subscription and is handled in
        // StoreMessage, after the start or payment page has been set.
        FrameBroadcast(STORE_MSG_SHOW_PROMO, nullptr, nullptr);
        m_showPromo = 0;
    }
    FrameEnable(m_frameId, 1);
    // Runs last, as it depends on the state, the account and the cart set above.
    UpdateCheckoutButtons();
}

// Handles card and phone purchases alike. Listeners get a done message in both outcomes, with 1
// for success and 0 for failure.
void CStoreFrame::OnPurchaseResult(const FrameAppEventMsg& msg) {
    auto record = static_cast<const KcStorePurchaseRecord*>(msg.data);
    DestroyChild(STORE_CHILD_WAIT_PURCHASE);
    bool inRange = record->w3 < NET_SHOP_CURS;
    if (!inRange)
        LogMsg(2, "Store: purchase result currency %u out of range", record->w3);
    // A result with a bad currency counts as failed even if its error is zero, so the record is
    // not used any further.
    if (record->error != 0 || !inRange) {
        s_storeFrameProcs->showError(m_frameId, STORE_CHILD_ERROR_PURCHASE, NET_EVENT_STORE_PURCHASE,
                                     record->error);
        StoreBroadcastValue(STORE_MSG_PURCHASE_DONE, 0);
        return;
    }
    JumpToState(STORE_STATE_CONFIRM);
    // STORE_STATES is the number of states and not a state. Linked as the next one it only says
    // that the step may go on, as ShowChildren tests just for a link.
    SetNextState(STORE_STATES);
    // The jump above has to come first, because it creates the confirmation panel that receives
    // the record.
    SendToChild(STORE_CHILD_CONFIRM, STORE_PANEL_MSG_71, record);
    StoreShopCartNoteDiscount(&m_cart, record);
    s_storeFrameProcs->invalidateChapters();
    FrameEnable(m_frameId, 1);
    StoreBroadcastValue(STORE_MSG_PURCHASE_DONE, 1);
}

// Each known event has a least size, checked before its data is cast. Events of other kinds are
// ignored.
void CStoreFrame::OnEvent(const void* param) {
    auto msg = static_cast<const FrameAppEventMsg*>(param);
    if (!msg)
        return;
    uint64_t need;
    switch (msg->code) {
    case NET_EVENT_STORE_RESULT: need = sizeof(uint32_t); break;
    case NET_EVENT_STORE_CATALOG: need = sizeof(KcStoreCatalogRecord); break;
    case NET_EVENT_STORE_PURCHASE:
    case NET_EVENT_STORE_PHONE: need = sizeof(KcStorePurchaseRecord); break;
    default: return;
    }
    // More bytes than needed are accepted; missing data or too few bytes are treated as a failed
    // request. The matching wait dialog is closed and an error is shown, so the user is not left
    // waiting.
    if (!msg->data || uint64_t{msg->bytes} < need) {
        LogMsg(2, "Store: result %u of %u bytes, %llu expected", msg->code, msg->bytes,
               static_cast<unsigned long long>(need));
        if (msg->code == NET_EVENT_STORE_RESULT) {
            DestroyChild(STORE_CHILD_WAIT_NET);
            DestroyChild(STORE_CHILD_WAIT_ACCOUNT);
            s_storeFrameProcs->showError(m_frameId, STORE_CHILD_ERROR_ACCOUNT, NET_EVENT_STORE_RESULT, 0);
        } else if (msg->code == NET_EVENT_STORE_CATALOG) {
            s_storeFrameProcs->showError(m_frameId, STORE_CHILD_ERROR_CATALOG, NET_EVENT_STORE_CATALOG, 0);
        } else {
            DestroyChild(STORE_CHILD_WAIT_PURCHASE);
            s_storeFrameProcs->showError(m_frameId, STORE_CHILD_ERROR_PURCHASE, NET_EVENT_STORE_PURCHASE, 0);
            StoreBroadcastValue(STORE_MSG_PURCHASE_DONE, 0);
        }
        return;
    }
    switch (msg->code) {
    case NET_EVENT_STORE_RESULT: OnLoginResult(*static_cast<const uint32_t*>(msg->data)); break;
    case NET_EVENT_STORE_CATALOG: OnCatalogResult(*msg); break;
    default: OnPurchaseResult(*msg); break;
    }
}

// Turns the children's notifications into steps. The state is read once at the top, so the cases
// judge by the state in which the notification arrived, even after a handler has moved on.
void CStoreFrame::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    uint32_t id = notify->notifyId;
    // Assumes that data, when present, points to a 32-bit word; null reads as 0, which the forms'
    // cases take as incomplete.
    uint32_t value = notify->data ? *static_cast<const uint32_t*>(notify->data) : 0;
    uint32_t state = m_state.GetState();
    bool press = id == STORE_NOTIFY_PRESS;
    bool click = false;
    switch (notify->childCode) {
    case STORE_CHILD_BTN_CANCEL:
    case STORE_CHILD_BTN_PREV:
        if (press) {
            GoBack();
            click = true;
        }
        break;
    case STORE_CHILD_BTN_NEXT:
        if (press) {
            m_state.GoToNextState();
            ShowChildren();
            click = true;
        }
        break;
    case STORE_CHILD_BTN_SHOP_PREV:
        if (press) {
            JumpToState(STORE_STATE_START);
            click = true;
        }
        break;
    case STORE_CHILD_CHECKOUT:
        if (state == STORE_STATE_CHECKOUT && id == STORE_NOTIFY_OTHER) {
            // The form is faded out while the user is asked whether to give up.
            FrameFadeOpacity(FrameGetChild(m_frameId, STORE_CHILD_CHECKOUT), 1.0f, 0.0f, STORE_FADE_SECONDS, 0);
            s_storeFrameProcs->createDialog(m_frameId, STORE_CHILD_GIVE_UP, STORE_STYLE_GIVE_UP);
        } else if (state == STORE_STATE_CHECKOUT && press) {
            // For the form panels a press reports validity, not a button: non-zero links a next
            // step and enables the button, zero removes it.
            if (value)
                SetNextState(STORE_STATES);
            else
                ClearNextState();
        }
        break;
    case STORE_CHILD_CHECKOUT_NEXT:
        if (press) {
            SendPurchase();
            click = true;
        }
        break;
    case STORE_CHILD_CONFIRM:
        if (press) {
            Close();
        } else if (id == STORE_NOTIFY_OTHER) {
            // Starts a new round with an empty cart.
            StoreShopCartClear(&m_cart);
            m_state.SetState(STORE_STATE_START);
            ClearNextState();
            // ClearNextState refreshes the panels only if a link was set, so the new state still
            // needs a call of its own.
            ShowChildren();
            SendToChild(STORE_CHILD_STORE, STORE_PANEL_MSG_71, nullptr);
        }
        break;
    case STORE_CHILD_CREATE_LOGIN:
        if (state == STORE_STATE_NEW_LOGIN && press) {
            if (value)
                SetNextState(STORE_STATES);
            else
                ClearNextState();
        }
        break;
    case STORE_CHILD_CREATE_NEW:
        if (state == STORE_STATE_NEW_ACCOUNT && press) {
            if (value)
                SetNextState(STORE_STATE_NEW_LOGIN);
            else
                ClearNextState();
        }
        break;
    case STORE_CHILD_NEW_NEXT:
        if (press) {
            SendCreateAccount();
            click = true;
        }
        break;
    case STORE_CHILD_LINK_EXISTING:
        // This pair is the choice of a new account, which makes the account form the next step.
        if (id == STORE_NOTIFY_OTHER && value == 0) {
            JumpToState(STORE_STATE_LINK);
            SetNextState(STORE_STATE_NEW_ACCOUNT);
            break;
        }
        if (id == STORE_NOTIFY_OTHER || press) {
            // Only a press carries the form's value. The other notification just opens the login
            // page, which then uses the value kept from before.
            if (press)
                m_linkFormFlag = value;
            JumpToState(STORE_STATE_LINK_LOGIN);
            if (m_linkFormFlag)
                SetNextState(STORE_STATES);
            else
                ClearNextState();
        }
        break;
    case STORE_CHILD_LOGIN_NEXT:
        if (press) {
            SendLinkAccount();
            click = true;
        }
        break;
    case STORE_CHILD_LOGO:
    case STORE_CHILD_PROMO:
        if (press)
            OnHomeClick();
        break;
    case STORE_CHILD_PHONE_PAYMENT:
        if (press) {
            // Returns to the page before the phone payment first, so the message appears over that
            // page.
            GoBack();
            s_storeFrameProcs->showError(m_frameId, STORE_CHILD_ERROR_PHONE, NET_EVENT_STORE_QUOTE, value);
        }
        break;
    case STORE_CHILD_NAV_BAR:
        if (id == STORE_PANEL_MSG_71) {
            // Coming from the cart means ordinary checkout, so an earlier buy-now choice must not
            // redirect the step after login.
            m_buyNow = 0;
            uint32_t target;
            LinkToCheckoutOrLink(&target);
            SetNextState(target);
            m_state.GoToNextState();
            ShowChildren();
            // Sent after ShowChildren, which creates the checkout panel if this is its first use.
            if (target == STORE_STATE_CHECKOUT)
                SendToChild(STORE_CHILD_CHECKOUT, STORE_PANEL_MSG_72, nullptr);
        } else if (id == STORE_PANEL_MSG_72) {
            // An empty cart has nothing to lose, so the store closes without asking.
            if (m_cart.entries.Count() == 0)
                Close();
            else
                s_storeFrameProcs->createDialog(m_frameId, STORE_CHILD_LEAVE_CART, STORE_STYLE_LEAVE_CART);
        }
        break;
    case STORE_CHILD_STORE:
        if (press)
            TellCartButton(notify->result);
        break;
    case STORE_CHILD_LEAVE_CART:
        if (id == 11) {
            // The cart is emptied before the navigation bar is told, so the bar meets the new
            // contents.
            StoreShopCartClear(&m_cart);
            SendToChild(STORE_CHILD_NAV_BAR, STORE_PANEL_MSG_73, nullptr);
        }
        break;
    case STORE_CHILD_WAIT_NET:
        if (id == STORE_NOTIFY_OTHER)
            Close();
        break;
    case STORE_CHILD_GIVE_UP:
        if (id == 10)
            Close();
        break;
    case STORE_CHILD_ERROR_ACCOUNT:
        if (press) {
            // On the link pages there is nothing to go back to after the failure and the store
            // closes; elsewhere the frame disabled by the request is enabled again.
            if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_LOGIN)
                Close();
            else
                FrameEnable(m_frameId, 1);
        } else if (id == STORE_NOTIFY_OTHER) {
            // A retry repeats the request that belongs to the current page: account creation, the
            // store login or the linking.
            if (state == STORE_STATE_NEW_LOGIN)
                SendCreateAccount();
            else if (state == STORE_STATE_LINK)
                SendStoreLogin();
            else if (state == STORE_STATE_LINK_LOGIN)
                SendLinkAccount();
        }
        break;
    case STORE_CHILD_ERROR_CATALOG:
        if (press)
            Close();
        else if (id == STORE_NOTIFY_OTHER && m_accountState == STORE_ACCOUNT_LOGGED_IN)
            s_storeFrameProcs->getCatalog();
        else if (id == STORE_NOTIFY_OTHER)
            s_storeFrameProcs->getCatalogNoAccount();
        break;
    case STORE_CHILD_ERROR_PURCHASE:
        if (press)
            FrameEnable(m_frameId, 1);
        else if (id == STORE_NOTIFY_OTHER)
            SendPurchase();
        break;
    case STORE_CHILD_ERROR_LOGIN:
        if (press)
            FrameEnable(m_frameId, 1);
        break;
    default: break;
    }
    // Played once after the switch, so the cases only mark that the press deserves the sound.
    if (click)
        s_storeFrameProcs->click();
}

} // namespace

// A row's position is its child code, since ShowChildren uses one index for both; moving a row
// means changing the code too. The masks name states by number: the checkout row appears only in
// state 0, the logo in all but state 8.
const StoreChildRow g_storeChildRows[STORE_CHILD_ROWS] = {
    {u"BtnCancel", WizardBtnCancelProc, Bit(4) | Bit(5), 1, false, false, false},
    {u"BtnNext", WizardBtnNextProc, Bit(3) | Bit(4), 1, false, true, false},
    {u"BtnPrev", WizardBtnPrevProc, Bit(0) | Bit(2) | Bit(3) | Bit(6), 1, false, false, false},
    {u"BtnShopPrev", WizardBtnPrevProc, Bit(9) | Bit(10), 1, false, false, false},
    {u"Categories", StoreCategoriesProc, Bit(7) | Bit(9) | Bit(10), 2, false, false, false},
    {u"Checkout", StoreCheckoutProc, Bit(0), 0, true, false, true},
    {u"CheckoutNext", WizardBtnCheckoutProc, Bit(0), 0, false, true, false},
    {u"Confirm", StoreConfirmProc, Bit(1), 0, true, false, true},
    {u"CreateLogin", StoreCreateLoginProc, Bit(2), 0, true, false, true},
    {u"CreateNew", StoreCreateNewProc, Bit(3), 0, true, false, true},
    {u"NewNext", WizardBtnNextProc, Bit(2), 0, false, true, false},
    {u"LinkExisting", StoreLinkExistingProc, Bit(4) | Bit(5), -1, true, false, true},
    {u"LoginNext", WizardBtnNextProc, Bit(5), 1, false, true, false},
    {u"Logo", StoreLogoProc, STORE_STATE_MASK_ALL & ~Bit(8), 5, false, false, false},
    {u"PhonePayment", StorePhonePaymentProc, Bit(6), 1, true, false, false},
    {u"Promo", StorePromoProc, Bit(7), 2, true, false, false},
    {u"NavBar", StoreNavBarProc, Bit(7) | Bit(8) | Bit(9) | Bit(10), 4, false, false, false},
    {u"StartPage", StoreStartPageProc, Bit(8), 1, true, false, false},
    {u"Store", StoreCatalogPageProc, Bit(9) | Bit(10), 0, false, false, false},
    {u"TopBar", StoreTopBarProc, Bit(7) | Bit(8) | Bit(9) | Bit(10), -1, false, false, false},
    {u"Warning", StoreWarningProc, Bit(0) | Bit(6) | Bit(9) | Bit(10), 0, false, false, false},
};

// Indexed by state. Null means that the state uses the base form alone.
const char16_t* const g_storeStateForms[STORE_STATES] = {
    u"Store-Checkout", nullptr,      u"Store-CreateNew", u"Store-CreateNew", u"Store-Link", u"Store-Link",
    u"Store-PhonePay", nullptr,      nullptr,            nullptr,            nullptr,
};

// Creates the question and wait dialogs by child code; codes it does not name become a plain wait
// text.
void StoreCreateDialog(FrameId store, int32_t childCode, uint32_t style) {
    FrameId dialog = 0;
    switch (childCode) {
    case STORE_CHILD_LEAVE_CART:
    case STORE_CHILD_GIVE_UP: {
        const bool leaveCart = childCode == STORE_CHILD_LEAVE_CART;
        CodedString text = TextEncodeId(leaveCart ? STORE_TEXT_LEAVE_CART : STORE_TEXT_GIVE_UP);
        dialog = FrameCreate(store, style, childCode, UiCtlDlgFrameProc, &text, nullptr);
        if (leaveCart) {
            FrameSendMessage(dialog, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncodeId(STORE_TEXT_YES), nullptr);
            FrameSendMessage(dialog, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncodeId(STORE_TEXT_NO), nullptr);
        } else {
            FrameSendMessage(dialog, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncodeId(STORE_TEXT_OK), nullptr);
        }
        break;
    }
    case STORE_CHILD_WAIT_NET:
        // This dialog is complete by itself and returns before the dialog class is added below.
        FrameCreate(store, 0, childCode, DlgNetCancelFrameProc, nullptr, nullptr);
        return;
    default: {
        CodedString text = TextEncodeId(STORE_TEXT_WAIT);
        dialog = FrameCreate(store, style, childCode, CtlTextProc, &text, nullptr);
        break;
    }
    }
    if (dialog)
        FrameAddClass(dialog, UiCtlDlgProc, uint32_t{0});
}

// Returns a message frame only when the store refuses the text language, and 0 in the other cases.
// The default language is applied for any refusal, while the message is reserved for this one
// reason.
FrameId StoreCheckLanguage() {
    const int32_t language = UiLanguageGet(LANGUAGE_USE_TEXT);
    uint32_t reason = UI_LANGUAGE_OK;
    if (language == UI_LANGUAGE_NONE ||
        UiLanguageIsAvailable(uint32_t(language), LANGUAGE_USE_TEXT, &reason))
        return 0;
    UiLanguageApplyDefault();
    if (reason != UI_LANGUAGE_REFUSED_STORE)
        return 0;
    // Holds the encoded language name that the parameter refers to, so it must live until the full
    // text has been encoded.
    TextWordArray name;
    const TextParam params[] = {
        TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeIdTo(&name, LangGetName(uint32_t(language)))),
        TEXT_PARAM_END};
    return UiErrorCreateFrame(0, 0, TextEncodeIdParams(STORE_TEXT_LANGUAGE, params), false, false);
}

// Gives null unless the id belongs to the live store. The scene is a member of that frame and must
// not be kept beyond it.
const StoreScene* StoreFrameGetScene(FrameId store) {
    const CStoreFrame* frame = s_storeFrameLive;
    return frame && frame->ThisFrame() == store ? &frame->Scene() : nullptr;
}

// The table is not copied and must stay valid while it is in use; null brings back the product's
// own.
void StoreFrameSetProcs(const StoreFrameProcs* procs) {
    s_storeFrameProcs = procs ? procs : &s_storeFrameProcsProduct;
}

// Flattens the record into the two arrays the order call takes. Values are told apart only by
// position, so the order of the lists must not change.
void StoreSendNewAccountRecord(const StoreNewAccountRecord* r) {
    const uint32_t words[5] = {r->birthYear, r->birthMonth, r->birthDay, r->newCheck, r->loginCheck};
    const char16_t* const texts[KC_STORE_ORDER_TEXTS] = {
        r->login,  r->password,  r->field5,      r->field6, r->firstName,  r->lastName,
        r->street1, r->street2,  r->city,        r->stateCode, r->region,  r->countryCode,
        r->empty,  r->postalCode, r->phone,      r->email,
    };
    KcApiStoreOrder(words, texts);
}

void StoreSendPurchaseRecord(const StorePurchaseRecord* r) {
    uint32_t count = r->count;
    // A larger count would make the call read past the record's code and count arrays, so the
    // surplus entries are dropped and logged.
    if (count > STORE_PURCHASE_ENTRIES) {
        LogMsg(2, "Store: purchase of %u entries cut to %u", count, STORE_PURCHASE_ENTRIES);
        count = STORE_PURCHASE_ENTRIES;
    }
    const uint32_t words[5] = {0, r->cardType, r->issueNumber, r->startMonth, r->startYear};
    const char16_t* const texts[KC_CARD_TEXT_COUNT] = {
        r->holder,     r->street,     r->city,      r->stateCode, r->countryCode,
        r->cardNumber, r->postalCode, r->expiry,    r->stateName, r->countryName,
        r->bank1,      r->bank2,      r->bank3,     r->securityCode,
    };
    KcApiStoreCardPurchase(count, r->codes, r->counts, words, texts);
}

int StoreFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreFrame>(hdr, param, result);
}
