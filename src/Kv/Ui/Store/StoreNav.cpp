/*
 * Implements four frames around the shopping cart: the category tabs, the navigation bar, the cart
 * list and one entry of that list. None of them keeps the cart; each asks for it by broadcast when
 * needed and follows the cart's added, removed, replaced and count broadcasts. A typed quantity or
 * a press on remove goes from the entry to the cart, and the list reacts to the broadcasts. The
 * list tells the bar whether the cart has entries, and the bar opens or closes the list with a
 * spring advanced on every render.
 */
#include "Kv/Ui/Store/StoreNav.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Smooth.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreShopCart.h"

#include <algorithm>

namespace {

constexpr uint32_t STORE_NAV_NOTIFY_PRESS = 6;
constexpr float STORE_NAV_MIN_BUTTON = 32.0f;
constexpr uint32_t STORE_CART_BTN_STYLE = 0x20300;
constexpr uint32_t STORE_CART_VIEW_STYLE = 0xA0300;
constexpr uint32_t STORE_CART_VIEW_STYLE_COMPACT = 0x20300;
constexpr float STORE_CART_MARGIN = 10.0f;
constexpr float STORE_CART_ENTRY_GAP = 40.0f;

// Asks whoever owns the cart to write its pointer into the result. It stays null when nobody
// answers, so callers have to test it.
StoreShopCart* IStoreNavCart() {
    StoreShopCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// Checkout needs at least one entry and none of count 0.
bool IStoreNavCartValid(const StoreShopCart* cart) {
    // A cart with counts 2 and 0 fails as an empty one does: a single zero quantity holds up the
    // checkout.
    if (!cart || cart->entries.Count() == 0)
        return false;
    for (uint32_t i = 0; i < cart->entries.Count(); ++i) {
        if (cart->entries[i].count == 0)
            return false;
    }
    return true;
}

// Items come with the cart's broadcasts; one outside the table shows nothing.
const ConstStoreItem* IStoreNavItem(uint32_t item) {
    return item < CONST_STORE_ITEMS ? ConstStoreGetItem(item) : nullptr;
}

// Packs a number into the message parameter itself, for receivers that read the pointer's value.
// IStoreNavParamWord is for the other kind, where the parameter points to the number; mixing them
// up would dereference a small integer.
const void* IStoreNavWord(uint32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(value));
}

// A null parameter reads as 0, so for the on/off messages it means off.
uint32_t IStoreNavParamWord(const void* param) {
    return param ? *static_cast<const uint32_t*>(param) : 0u;
}

FrameId IStoreNavButton(FrameId parent, uint32_t style, int32_t code, FrameProc proc, uint32_t textId) {
    CodedString text = TextEncodeId(textId);
    // The store's buttons take the coded text itself, the UI buttons a pointer to it.
    const void* createParam = proc == StoreButtonProc ? static_cast<const void*>(text) : &text;
    return FrameCreate(parent, style, code, proc, createParam, nullptr);
}

// ---- Category tabs ----

// Rows {text id, word}; a tab shows the row of its category.
constexpr uint32_t s_storeCategoryTexts[STORE_CATEGORY_TABS] = {32943, 32944};
// Indexed by tab position, unlike the texts, which are looked up by category. The first tab shows
// category 1, so it gets text 32944 with the first style here.
constexpr uint32_t s_storeCategoryStyles[STORE_CATEGORY_TABS] = {STORE_BTN_STYLE_SKIN4, STORE_BTN_STYLE_SKIN0};
constexpr uint32_t STORE_CATEGORY_LAYER = 4;
constexpr uint32_t STORE_CATEGORY_TEX_OP = 7;
constexpr uint32_t STORE_CATEGORY_LAYER_FLAGS = 18;
// From the right edge, full height, each taking its width off the rest.
constexpr uint32_t STORE_CATEGORY_PLACE = FRAME_MARGINS_RIGHT | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_CONSUME_X;

class CStoreCategories : public UiCtlInstance {
public:
    void OnPaintDone(const void* param) override;
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
};

void CStoreCategories::OnCreate(const void*) {
    for (uint32_t tab = 0; tab < STORE_CATEGORY_TABS; ++tab)
        IStoreNavButton(m_frameId, s_storeCategoryStyles[tab] | 0x300, int32_t(tab), StoreButtonProc,
                        s_storeCategoryTexts[g_storeCategoryOrder[tab]]);
}

void CStoreCategories::OnPaintDone(const void* param) {
    auto done = static_cast<const FramePaintDoneMsg*>(param);
    // The art is added only when the layer of bit 0 was painted, not on a repaint of other layers
    // alone.
    if (done->layers & 1u)
        UiCtlContentAddArt(m_frameId, done->frame, STORE_CATEGORY_ART, {256, 64}, STORE_CATEGORY_TEX_OP,
                           STORE_CATEGORY_LAYER_FLAGS, STORE_CATEGORY_LAYER, nullptr, {256, 66});
}

void CStoreCategories::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    // The cast turns a negative child code into a large number, so the one range check below
    // rejects codes on both sides.
    const uint32_t tab = uint32_t(notify->childCode);
    if (notify->notifyId != STORE_NAV_NOTIFY_PRESS || tab >= STORE_CATEGORY_TABS)
        return;
    StoreSoundClick();
    // Each tab gets its new state, the pressed one 1 and the rest 0, which keeps exactly one
    // selected after a press.
    for (uint32_t other = 0; other < STORE_CATEGORY_TABS; ++other)
        FrameSendMessage(FrameGetChild(m_frameId, int32_t(other)), STORE_BTN_MSG_SELECT, IStoreNavWord(other == tab),
                         nullptr);
    // The broadcast carries the category and not the tab: a press on tab 0 sends 1.
    StoreBroadcastValue(STORE_MSG_SHOW_CATEGORY, g_storeCategoryOrder[tab]);
}

void CStoreCategories::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    // Starts as the whole client area and shrinks with each placed tab, so tab 0 sits at the right
    // edge and tab 1 to its left.
    Rect2f margins = {0, 0, msg->clientWidth, msg->clientHeight};
    for (uint32_t tab = 0; tab < STORE_CATEGORY_TABS; ++tab) {
        FrameMarginsParams params = {FRAME_MARGINS_WIDTH_FIXED, STORE_CATEGORY_TAB_WIDTH, 0, 0, 0, 0, 0};
        FrameMarginsPlace(FrameGetChild(m_frameId, int32_t(tab)), STORE_CATEGORY_PLACE, &margins, &params);
    }
}

// ---- Navigation bar ----

class CStoreNavBar : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnRender(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // The button reads the on/off value from the parameter itself, hence the packed word.
    void Pulse(bool on) { FrameSendMessage(Child(STORE_NAV_CHILD_CART), STORE_BTN_MSG_PULSE, IStoreNavWord(on), nullptr); }
    float ButtonWidth(int32_t code) const;

    // Opening state of the cart list, 0 closed and 1 open. Handlers change only the target;
    // OnRender moves the value towards it.
    SmoothSpring m_spring = {STORE_NAV_SPRING_SECONDS, 0.0f, 0.0f, 0.0f};
    // Remembers which fade was started last, so that OnRender does not start the same one again on
    // every frame.
    bool m_listShown = false;
};

// Serves requests from outside the bar. Every message handled here is answered with 0 and goes no
// further, including the collapse broadcast.
bool CStoreNavBar::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
    if (!hdr.param || !*hdr.param)
        return false;
    auto bar = static_cast<CStoreNavBar*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_NAV_MSG_CART_RECT:
        // The rectangle is returned as edges and not as position and size: a button at (100, 5)
        // measuring 80 by 32 gives 100, 5, 180, 37.
        if (result) {
            Coord2f at = {}, size = {};
            FrameGetClientGeometry(bar->Child(STORE_NAV_CHILD_CART), &at, &size, nullptr, nullptr);
            *static_cast<Rect2f*>(result) = {at.x, at.y, at.x + size.x, at.y + size.y};
        }
        break;
    case STORE_NAV_MSG_LEAVE:
        FrameSendMessage(bar->Child(STORE_NAV_CHILD_LEAVE), STORE_BTN_MSG_CLICK, nullptr, nullptr);
        break;
    case STORE_NAV_MSG_CHECKOUT:
        // Only switches the pulse of the cart button; the checkout button's own state follows the
        // list's notification in OnNotify.
        bar->Pulse(IStoreNavParamWord(param) != 0);
        break;
    case STORE_MSG_COLLAPSE_CART:
        bar->m_spring.target = 0.0f;
        bar->Pulse(false);
        break;
    default: return false;
    }
    *answer = 0;
    return true;
}

void CStoreNavBar::OnCreate(const void*) {
    // The buttons come before the list on purpose. A full list built over a filled cart sends its
    // has-entries notification while it is being created, and the handler then pulses the cart
    // button and enables checkout.
    IStoreNavButton(m_frameId, 0x4300, STORE_NAV_CHILD_CART, StoreButtonProc, STORE_NAV_TEXT_CART);
    IStoreNavButton(m_frameId, 0x8300 | FRAME_STYLE_DISABLED, STORE_NAV_CHILD_CHECKOUT, StoreButtonProc,
                    STORE_NAV_TEXT_CHECKOUT);
    IStoreNavButton(m_frameId, 0x2300, STORE_NAV_CHILD_LEAVE, StoreButtonProc, STORE_NAV_TEXT_LEAVE);
    if (FrameId list = FrameCreate(m_frameId, 0x300, STORE_NAV_CHILD_LIST, StoreCartListProc, nullptr, nullptr)) {
        // Starts invisible, matching m_listShown being false; the first fade in OnRender takes it
        // from there.
        FrameSetOpacity(list, 0.0f);
        FrameSetLayer(list, 2);
    }
    FrameSetMouseInputMask(m_frameId, 0, 0xFFFFFFFFu);
    // The list's movement depends on this subscription: without render messages the spring never
    // advances and the list stays closed.
    FrameSubscribe(m_frameId, FRAME_MSG_RENDER);
    FrameSubscribe(m_frameId, STORE_MSG_COLLAPSE_CART);
}

// Presses on the bar's own buttons and notifications from the list arrive here together, told
// apart by child code. Both checkout buttons lead to the same notification to the parent.
void CStoreNavBar::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    const uint32_t id = notify->notifyId;
    switch (notify->childCode) {
    case STORE_NAV_CHILD_CART:
        if (id == STORE_NAV_NOTIFY_PRESS)
            m_spring.target = m_spring.target != 0.0f ? 0.0f : 1.0f;
        break;
    case STORE_NAV_CHILD_CHECKOUT:
        if (id == STORE_NAV_NOTIFY_PRESS)
            FrameNotifyParent(m_frameId, STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
        break;
    case STORE_NAV_CHILD_LEAVE:
        if (id == STORE_NAV_NOTIFY_PRESS)
            FrameNotifyParent(m_frameId, STORE_NAV_NOTIFY_LEAVE, nullptr, nullptr);
        break;
    case STORE_NAV_CHILD_LIST:
        if (id == STORE_CART_LIST_NOTIFY_CHECKOUT) {
            FrameNotifyParent(m_frameId, STORE_NAV_NOTIFY_CHECKOUT, nullptr, nullptr);
        } else if (id == STORE_CART_LIST_NOTIFY_CLOSE) {
            m_spring.target = 0.0f;
            FrameContentClear(Child(STORE_NAV_CHILD_CART));
        } else if (id == STORE_CART_LIST_NOTIFY_HAS_ENTRIES) {
            // The list sends this again as entries are added, so adding an item reopens a list the
            // player had closed. Removing the last entry closes it and disables checkout.
            const bool entries = IStoreNavParamWord(notify->data) != 0;
            Pulse(entries);
            FrameEnable(Child(STORE_NAV_CHILD_CHECKOUT), entries);
            m_spring.target = entries ? 1.0f : 0.0f;
        }
        break;
    default: break;
    }
}

void CStoreNavBar::OnRender(const void* param) {
    const float elapsed = param ? static_cast<const FrameRenderMsg*>(param)->elapsed : 0.0f;
    // Advances even when the list frame is missing, so the state stays in step with time.
    SmoothSpringUpdate(&m_spring, elapsed);
    FrameId list = Child(STORE_NAV_CHILD_LIST);
    if (!list)
        return;
    Coord2f size = {};
    FrameGetClientGeometry(m_frameId, nullptr, &size, nullptr, nullptr);
    const float open = m_spring.value;
    // Position and height change together so that the upper edge stays at STORE_NAV_LIST_TOP. Half
    // open, y is the top minus half the height and the height is that same half, so the list
    // unrolls downwards.
    FrameSetRect(list, {size.x - STORE_NAV_LIST_WIDTH - STORE_NAV_LIST_RIGHT, STORE_NAV_LIST_TOP - STORE_NAV_LIST_HEIGHT * open},
                 {STORE_NAV_LIST_WIDTH, STORE_NAV_LIST_HEIGHT * open});
    // The fades start once, as the value crosses the threshold.
    if (m_listShown && m_spring.target == 0.0f && open < STORE_NAV_FADE_AT) {
        m_listShown = false;
        FrameFadeOpacity(list, 1.0f, 0.0f, STORE_NAV_FADE_SECONDS, 0);
    } else if (!m_listShown && m_spring.target == 1.0f && open > STORE_NAV_FADE_AT) {
        m_listShown = true;
        FrameFadeOpacity(list, 0.0f, 1.0f, STORE_NAV_FADE_SECONDS, 0);
    }
}

// Measures with no given width or height, and never returns less than 32, so a button with little
// or no text can still be hit.
float CStoreNavBar::ButtonWidth(int32_t code) const {
    return std::max(FrameMeasure(Child(code), {0, 0}).x, STORE_NAV_MIN_BUTTON);
}

// From the right edge: the third button, the cart button, checkout.
void CStoreNavBar::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    const float half = FrameGetFontHeight(m_frameId) * 0.5f;
    const float height = std::max(msg->clientHeight, STORE_NAV_MIN_BUTTON);
    // Holds the right limit of the space left. With width 290, font height 20 and buttons 100, 80
    // and 90 wide, the buttons start at 190, 100 and 0.
    float right = msg->clientWidth;
    for (int32_t code : {STORE_NAV_CHILD_LEAVE, STORE_NAV_CHILD_CART, STORE_NAV_CHILD_CHECKOUT}) {
        const float width = ButtonWidth(code);
        FrameSetRect(Child(code), {right - width, 0}, {width, height});
        right -= width + half;
    }
}

// The full font height added here equals the two half-height gaps that OnResized leaves between
// three buttons; the two sums must be changed together.
void CStoreNavBar::OnMeasure(const void* param) {
    auto msg = static_cast<const FrameMeasureMsg*>(param);
    *msg->desired = {ButtonWidth(STORE_NAV_CHILD_LEAVE) + ButtonWidth(STORE_NAV_CHILD_CART) +
                         ButtonWidth(STORE_NAV_CHILD_CHECKOUT) + FrameGetFontHeight(m_frameId),
                     STORE_NAV_MIN_BUTTON};
}

// ---- Cart list ----

class CStoreCartList : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool Compact() const { return (FrameGetStyle(m_frameId) & STORE_CART_LIST_STYLE_COMPACT) != 0; }
    void Add(uint32_t item);
    void Remove(uint32_t item);
    void ShowCount(const StoreCartCountMsg& count);
    FrameId FindEntry(uint32_t item) const;
    // Reports to the parent whether the cart has any entry, whatever its quantity. EnableCheckout
    // is stricter and also refuses a zero quantity.
    void TellEntries();
    // The compact form (the card page's) has no checkout button.
    void EnableCheckout() {
        if (FrameId checkout = Child(STORE_CART_LIST_CHILD_CHECKOUT))
            FrameEnable(checkout, IStoreNavCartValid(IStoreNavCart()));
    }

    // Child code for the next entry. It only grows, so an entry added while a removed one is still
    // fading out gets a code of its own.
    int32_t m_nextCode = 0;
};

bool CStoreCartList::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int*) {
    // The handled broadcasts all carry data, so a message without a parameter is passed on before
    // anything is read.
    if (!hdr.param || !*hdr.param || !param)
        return false;
    auto list = static_cast<CStoreCartList*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_MSG_CART_ADDED: list->Add(IStoreNavParamWord(param)); break;
    case STORE_MSG_CART_REMOVED: list->Remove(IStoreNavParamWord(param)); break;
    case STORE_MSG_CART_COUNT: list->ShowCount(*static_cast<const StoreCartCountMsg*>(param)); break;
    default: break;
    }
    // The broadcasts go on to the classes below.
    return false;
}

void CStoreCartList::OnCreate(const void*) {
    const bool compact = Compact();
    FrameId view = FrameCreate(m_frameId, compact ? STORE_CART_VIEW_STYLE_COMPACT : STORE_CART_VIEW_STYLE,
                               STORE_CART_LIST_CHILD_VIEW, UiCtlViewProc, nullptr, nullptr);
    // The page inside the view is what holds the entries; FindEntry looks them up there and not
    // among the list's own children.
    if (view)
        CtlViewCreatePage(view, 0, CtlFrameListProc, nullptr);
    const StoreShopCart* cart = IStoreNavCart();
    if (!compact) {
        // Only a first state: adding the entries below checks the cart again, this time including
        // zero quantities.
        const bool empty = !cart || cart->entries.Count() == 0;
        IStoreNavButton(m_frameId, STORE_CART_BTN_STYLE | (empty ? FRAME_STYLE_DISABLED : 0),
                        STORE_CART_LIST_CHILD_CHECKOUT, UiCtlBtnProc, STORE_NAV_TEXT_CHECKOUT);
        IStoreNavButton(m_frameId, STORE_CART_BTN_STYLE, STORE_CART_LIST_CHILD_CLOSE, UiCtlBtnProc,
                        STORE_CART_LIST_TEXT_CLOSE);
    }
    FrameAddClass(m_frameId, StorePanelFrameProc, uint32_t{compact ? 0u : 1u});
    for (uint32_t msgId : {STORE_MSG_CART_ADDED, STORE_MSG_CART_REMOVED, STORE_MSG_CART_COUNT})
        FrameSubscribe(m_frameId, msgId);
    // Entries already in the cart were announced before this list existed, so they are added by
    // hand. This needs the view and the checkout button created above.
    for (uint32_t i = 0; cart && i < cart->entries.Count(); ++i)
        Add(cart->entries[i].item->index);
}

void CStoreCartList::TellEntries() {
    const StoreShopCart* cart = IStoreNavCart();
    const uint32_t entries = cart && cart->entries.Count() ? 1 : 0;
    FrameNotifyParent(m_frameId, STORE_CART_LIST_NOTIFY_HAS_ENTRIES, &entries, nullptr);
}

// Used both for the first filling and for the added broadcast. An item outside the table, or a
// missing view, adds nothing and tells the parent nothing.
void CStoreCartList::Add(uint32_t item) {
    FrameId view = Child(STORE_CART_LIST_CHILD_VIEW);
    if (!view || !IStoreNavItem(item))
        return;
    const bool compact = Compact();
    // The address of the local item is enough, because the entry reads it in OnCreate while the
    // message below is still being handled.
    const CtlFrameListItemCreate create = {compact ? STORE_CART_LIST_STYLE_COMPACT : 0u, m_nextCode++,
                                           StoreCartEntryProc, &item};
    FrameId entry = 0;
    // The new frame comes back through the result; it stays 0 when no entry was made, and then
    // there is nothing to fade in.
    FrameSendMessage(view, CTL_FRAMELIST_MSG_ADD_ITEM, &create, &entry);
    if (entry)
        FrameFadeOpacity(entry, 0.0f, 1.0f, STORE_CART_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    if (!compact) {
        TellEntries();
        EnableCheckout();
    }
}

// Asks each living entry which item it shows instead of keeping a map, since a replacement can
// change an entry's item. The cost grows with every entry ever added, not just those present.
FrameId CStoreCartList::FindEntry(uint32_t item) const {
    FrameId page = CtlViewGetPageFrame(Child(STORE_CART_LIST_CHILD_VIEW));
    for (int32_t code = 0; page && code < m_nextCode; ++code) {
        FrameId entry = FrameGetChild(page, code);
        // Gaps are normal, as codes of removed entries are not used again. An entry on its way out
        // is skipped so that it cannot hide a newer one for the same item.
        if (!entry || FrameIsDestroying(entry))
            continue;
        // The starting value keeps an entry that does not answer from matching an ordinary item.
        uint32_t shown = STORE_CART_NOT_FOUND;
        FrameSendMessage(entry, STORE_CART_ENTRY_MSG_GET_ITEM, nullptr, &shown);
        if (shown == item)
            return entry;
    }
    return 0;
}

void CStoreCartList::Remove(uint32_t item) {
    if (FrameId entry = FindEntry(item))
        FrameFadeOpacity(entry, 1.0f, 0.0f, STORE_CART_FADE_SECONDS, FRAME_FADE_DESTROY);
    TellEntries();
    EnableCheckout();
}

void CStoreCartList::ShowCount(const StoreCartCountMsg& count) {
    if (FrameId entry = FindEntry(count.item))
        FrameSendMessage(entry, STORE_CART_ENTRY_MSG_SHOW_COUNT, IStoreNavWord(count.count), nullptr);
    // A quantity change can make the cart valid or invalid without changing the number of entries,
    // so only the button is updated.
    EnableCheckout();
}

void CStoreCartList::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    // The list's buttons both report a press with this id; anything else from the children is
    // ignored.
    if (notify->notifyId != STORE_NAV_NOTIFY_PRESS)
        return;
    if (notify->childCode == STORE_CART_LIST_CHILD_CHECKOUT) {
        StoreSoundClick();
        FrameNotifyParent(m_frameId, STORE_CART_LIST_NOTIFY_CHECKOUT, nullptr, nullptr);
    } else if (notify->childCode == STORE_CART_LIST_CHILD_CLOSE) {
        StoreSoundClick();
        FrameNotifyParent(m_frameId, STORE_CART_LIST_NOTIFY_CLOSE, nullptr, nullptr);
    }
}

void CStoreCartList::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    const float w = msg->clientWidth, h = msg->clientHeight;
    FrameId view = Child(STORE_CART_LIST_CHILD_VIEW);
    if (Compact()) {
        FrameSetRect(view, {STORE_CART_MARGIN, STORE_CART_MARGIN},
                     {std::max(w - STORE_CART_MARGIN, 1.0f), std::max(h - STORE_CART_MARGIN, 1.0f)});
        return;
    }
    const Coord2f checkout = FrameMeasure(Child(STORE_CART_LIST_CHILD_CHECKOUT), {0, 0});
    const Coord2f close = FrameMeasure(Child(STORE_CART_LIST_CHILD_CLOSE), {0, 0});
    // The two buttons are laid out from the right: with width 400, margin 10, checkout 100 wide
    // and close 60 wide, checkout starts at 290 and close at 220.
    const float checkoutX = w - checkout.x - STORE_CART_MARGIN;
    const float top = h - STORE_CART_MARGIN;
    FrameSetRect(Child(STORE_CART_LIST_CHILD_CHECKOUT), {checkoutX, top - checkout.y}, checkout);
    FrameSetRect(Child(STORE_CART_LIST_CHILD_CLOSE), {checkoutX - STORE_CART_MARGIN - close.x, top - close.y}, close);
    // Three margins are taken off: above the buttons, between them and the view, and below the
    // view. With height 300, buttons 30 high and margin 10, the view is 240 high and starts at y
    // 10.
    const float viewHeight = std::max(h - checkout.y - 3.0f * STORE_CART_MARGIN, 1.0f);
    FrameSetRect(view, {STORE_CART_MARGIN, h - checkout.y - 2.0f * STORE_CART_MARGIN - viewHeight},
                 {std::max(w - 2.0f * STORE_CART_MARGIN, 1.0f), viewHeight});
}

// ---- Cart entry ----

class CStoreCartEntry : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void ShowName();
    void ShowPrice();
    void ShowCount(uint32_t count);
    void ColourName(uint32_t count);
    void OnCountTyped();

    // The item this entry stands for, and the answer to the list's search. It can change during
    // the entry's life through the replaced broadcast.
    uint32_t m_item = STORE_ITEM_NONE;
    bool m_writing = false; // our own text in the quantity field is no typing
};

// The two messages sent by the list are used up here, while the cart broadcasts are passed on
// after the entry has updated itself.
bool CStoreCartEntry::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
    if (!hdr.param || !*hdr.param)
        return false;
    auto entry = static_cast<CStoreCartEntry*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_CART_ENTRY_MSG_GET_ITEM:
        if (result)
            *static_cast<uint32_t*>(result) = entry->m_item;
        *answer = 0;
        return true;
    case STORE_CART_ENTRY_MSG_SHOW_COUNT:
        // The count is the parameter's own value, so null means 0 and must not be treated as a
        // missing parameter.
        entry->ShowCount(uint32_t(reinterpret_cast<uintptr_t>(param)));
        *answer = 0;
        return true;
    case STORE_MSG_CART_ADDED:
    case STORE_MSG_CART_REMOVED:
        // The chosen pack, and with it the discount, may have changed.
        entry->ShowPrice();
        return false;
    case STORE_MSG_CART_REPLACED:
        // Only the entry showing the old item reacts, and only if the new one is in the table;
        // otherwise name and price would keep describing an item the entry no longer stands for.
        if (param && static_cast<const StoreCartReplacedMsg*>(param)->oldItem == entry->m_item &&
            IStoreNavItem(static_cast<const StoreCartReplacedMsg*>(param)->newItem)) {
            entry->m_item = static_cast<const StoreCartReplacedMsg*>(param)->newItem;
            entry->ShowPrice();
            entry->ShowName();
        }
        return false;
    default: return false;
    }
}

void CStoreCartEntry::OnCreate(const void* param) {
    // Two steps lead to the item: the create message holds the creation parameter, and that points
    // to the item number given by CStoreCartList::Add. If either is null, the entry stands for no
    // item.
    const void* createParam = param ? *static_cast<const void* const*>(param) : nullptr;
    m_item = createParam ? *static_cast<const uint32_t*>(createParam) : STORE_ITEM_NONE;
    IStoreNavButton(m_frameId, STORE_CART_BTN_STYLE, STORE_CART_ENTRY_CHILD_REMOVE, UiCtlBtnProc,
                    STORE_CART_ENTRY_TEXT_REMOVE);
    StoreFieldCreate(m_frameId, 0, STORE_CART_ENTRY_CHILD_COUNT, CTL_EDIT_STYLE_NUMERIC, STORE_CART_ENTRY_TEXT_COUNT,
                     STORE_CART_ENTRY_COUNT_CHARS);
    FrameCreate(m_frameId, 0, STORE_CART_ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr);
    FrameCreate(m_frameId, 0x8300, STORE_CART_ENTRY_CHILD_PRICE, StorePriceProc, nullptr, nullptr);
    if (FrameId image = FrameCreate(m_frameId, 0x300, STORE_CART_ENTRY_CHILD_IMAGE, CtlImgProc, nullptr, nullptr)) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(STORE_CART_ENTRY_ART, path);
        if (HGrMaterial material = StoreMaterialFromTexture(path, false)) {
            CtlImgSetImage(image, material, {STORE_CART_ENTRY_IMAGE_SIZE, STORE_CART_ENTRY_IMAGE_SIZE}, {1, 1}, {0, 0});
            HandleClose(material);
        }
    }
    // These need the children created above. Price and count are read from the cart now, since no
    // broadcast repeats them for an entry created later.
    ShowName();
    ShowPrice();
    const StoreShopCart* cart = IStoreNavCart();
    // An entry without an item or without a cart shows 0 and gets the zero colour.
    ShowCount(cart && m_item != STORE_ITEM_NONE ? StoreShopCartGetCount(cart, m_item) : 0);
    for (uint32_t msgId : {STORE_MSG_CART_ADDED, STORE_MSG_CART_REMOVED, STORE_MSG_CART_REPLACED})
        FrameSubscribe(m_frameId, msgId);
}

void CStoreCartEntry::ShowName() {
    if (const ConstStoreItem* item = IStoreNavItem(m_item))
        CtlTextSetCodedText(Child(STORE_CART_ENTRY_CHILD_NAME), TextEncodeId(item->nameTextId));
}

// The cart entry's discount rule: the packs of the first-pack offer show half their list
// price with the list price as the regular one; everything else its list price and the
// regular price of a known sale price.
void CStoreCartEntry::ShowPrice() {
    const StoreShopCart* cart = IStoreNavCart();
    // Without a cart the currency and the discount are unknown, so the price already shown is left
    // alone.
    if (!cart || !IStoreNavItem(m_item))
        return;
    StorePriceRecord record = {};
    StorePriceGet(m_item, record.price);
    // Clamped because it indexes the price array two lines on; a currency beyond the last one is
    // treated as the last.
    record.currency = std::min(cart->currency, NET_SHOP_CURS - 1);
    const float list = record.price[record.currency];
    const bool halvable = (m_item >= 7 && m_item <= 12) || m_item == 14 || m_item == 17 ||
                          (m_item >= 31 && m_item <= 36) || m_item == 63;
    if (halvable && StoreShopCartIsDiscounted(cart, m_item, true)) {
        // The list price was copied out before this call, which overwrites the whole price array.
        // For a discounted item 14 listed at 10.00, the regular price is therefore 10.00 and not
        // the reduced amount.
        record.regular = list;
        StorePriceGetHalf(m_item, record.price);
    } else {
        record.regular = StorePriceGetRegular(cart, list);
    }
    FrameSendMessage(Child(STORE_CART_ENTRY_CHILD_PRICE), STORE_PRICE_MSG_SET, &record, nullptr);
}

// A zero quantity changes the colour of the name, marking the entry that keeps checkout disabled.
void CStoreCartEntry::ColourName(uint32_t count) {
    FrameSendMessage(Child(STORE_CART_ENTRY_CHILD_NAME), CTL_TEXT_MSG_SET_COLOR,
                     IStoreNavWord(count ? STORE_CART_ENTRY_NAME : STORE_CART_ENTRY_NAME_ZERO), nullptr);
}

void CStoreCartEntry::ShowCount(uint32_t count) {
    char16_t text[16];
    // Sixteen characters hold the longest 32-bit number, ten digits, with its terminator.
    StrPrintf(text, 16, u"%u", count);
    // Setting the text can raise the same change notification as typing. Without the flag, showing
    // a count would be taken for input and written back into the cart.
    m_writing = true;
    FrameSendMessage(Child(STORE_CART_ENTRY_CHILD_COUNT), CTL_EDIT_MSG_SET_TEXT, text, nullptr);
    m_writing = false;
    ColourName(count);
}

// Carries the player's typing into the cart. The field's text is not rewritten, so the cursor and
// a half-typed number are left alone.
void CStoreCartEntry::OnCountTyped() {
    char16_t text[8] = {};
    CtlEditGetText(Child(STORE_CART_ENTRY_CHILD_COUNT), 8, text);
    // An emptied field gives 0. That is passed on as a quantity, so clearing the field to type a
    // new number does not take the entry out of the list.
    const uint32_t count = StoreCartParseCount(text);
    ColourName(count);
    StoreShopCart* cart = IStoreNavCart();
    // The entry can outlive its item in the cart while it fades out, so the item is looked up
    // before its count is set.
    if (cart && StoreShopCartFind(cart, m_item) != STORE_CART_NOT_FOUND)
        StoreShopCartSetCount(cart, m_item, count);
}

void CStoreCartEntry::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    if (notify->childCode == STORE_CART_ENTRY_CHILD_COUNT && notify->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
        if (!m_writing)
            OnCountTyped();
    } else if (notify->childCode == STORE_CART_ENTRY_CHILD_REMOVE && notify->notifyId == STORE_NAV_NOTIFY_PRESS) {
        // Both controls are switched off before the item is removed, because the entry stays
        // visible during its fade and could otherwise take another press or more typing.
        FrameEnable(Child(STORE_CART_ENTRY_CHILD_REMOVE), 0);
        FrameEnable(Child(STORE_CART_ENTRY_CHILD_COUNT), 0);
        StoreShopCart* cart = IStoreNavCart();
        if (cart && StoreShopCartFind(cart, m_item) != STORE_CART_NOT_FOUND)
            StoreShopCartRemove(cart, m_item);
        StoreSoundClick();
    }
}

// The sizes shared by OnMeasure and OnResized, so that the width asked for and the layout come
// from the same measurements.
struct StoreCartEntrySizes {
    float half;
    Coord2f remove, count, name, price;
};

StoreCartEntrySizes IStoreCartEntryMeasure(FrameId id) {
    StoreCartEntrySizes s = {};
    s.half = FrameGetFontHeight(id) * 0.5f;
    s.remove = FrameMeasure(FrameGetChild(id, STORE_CART_ENTRY_CHILD_REMOVE), {0, 0});
    s.name = FrameMeasure(FrameGetChild(id, STORE_CART_ENTRY_CHILD_NAME), {0, 0});
    s.price = FrameMeasure(FrameGetChild(id, STORE_CART_ENTRY_CHILD_PRICE), {0, 0});
    // The field: its caption and room for three digits.
    const FrameId count = FrameGetChild(id, STORE_CART_ENTRY_CHILD_COUNT);
    // Four half font heights are two full ones: with font height 20 and a caption 50 wide, the
    // field is 90 wide.
    s.count = {UiCtlLabelEditGetLabelSize(count).x + 4.0f * s.half,
               FrameMeasure(count, {0, 0}).y};
    return s;
}

// Full: the name fills the left, then the quantity field, the price and the remove button
// at the right. Compact: name, price and quantity on one line.
void CStoreCartEntry::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    const StoreCartEntrySizes s = IStoreCartEntryMeasure(m_frameId);
    const float h = msg->clientHeight;
    const bool compact = (FrameGetStyle(m_frameId) & STORE_CART_LIST_STYLE_COMPACT) != 0;
    float right = msg->clientWidth;
    // Puts a child at the right end of the free space, centred vertically, and moves the limit
    // left. In an entry 500 wide and 40 high with half 10, an 80 by 20 remove button lands at
    // (420, 10) and leaves 410.
    auto place = [&](int32_t code, Coord2f size) {
        FrameSetRect(Child(code), {right - size.x, (h - size.y) * 0.5f}, size);
        right -= size.x + s.half;
    };
    float left = 0;
    const FrameId image = Child(STORE_CART_ENTRY_CHILD_IMAGE);
    if (!compact) {
        place(STORE_CART_ENTRY_CHILD_REMOVE, s.remove);
        FrameShow(image, 0);
    } else {
        // One line: the picture, the name, the price and the quantity.
        FrameShow(Child(STORE_CART_ENTRY_CHILD_REMOVE), 0);
        FrameSetRect(image, {0, (h - STORE_CART_ENTRY_IMAGE_SIZE) * 0.5f},
                     {STORE_CART_ENTRY_IMAGE_SIZE, STORE_CART_ENTRY_IMAGE_SIZE});
        left = STORE_CART_ENTRY_IMAGE_SIZE + s.half;
    }
    place(STORE_CART_ENTRY_CHILD_COUNT, s.count);
    place(STORE_CART_ENTRY_CHILD_PRICE, s.price);
    // The name comes last because it takes what the others leave, from left to right. The width is
    // kept at 1 or more when the entry is too narrow.
    FrameSetRect(Child(STORE_CART_ENTRY_CHILD_NAME), {left, (h - s.name.y) * 0.5f},
                 {std::max(right - left, 1.0f), s.name.y});
}

// Asks for one row wide enough for the name, quantity, price and remove button plus the gaps, and
// as high as the tallest of them.
void CStoreCartEntry::OnMeasure(const void* param) {
    auto msg = static_cast<const FrameMeasureMsg*>(param);
    const StoreCartEntrySizes s = IStoreCartEntryMeasure(m_frameId);
    *msg->desired = {s.name.x + s.count.x + s.price.x + s.remove.x + STORE_CART_ENTRY_GAP + s.half,
                     std::max({s.remove.y, s.count.y, s.name.y, s.price.y})};
}

} // namespace

// Maps a tab position to its category. The tab texts and the category broadcast both go through
// it, so reordering the tabs means changing this array.
const uint32_t g_storeCategoryOrder[STORE_CATEGORY_TABS] = {1, 0};

int StoreCategoriesProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCategories>(hdr, param, result);
}

// Reads leading digits and stops at the first other character: "12" goes 1, then 1 * 10 + 2 = 12,
// and "12a" gives 12 too. Null, empty or non-numeric text gives 0.
uint32_t StoreCartParseCount(const char16_t* text) {
    uint32_t count = 0;
    // The index is tested before the character is read, so no more than
    // STORE_CART_ENTRY_COUNT_CHARS + 1 characters are looked at.
    for (uint32_t i = 0; text && i < STORE_CART_ENTRY_COUNT_CHARS + 1 && text[i] >= u'0' && text[i] <= u'9'; ++i)
        count = count * 10 + uint32_t(text[i] - u'0');
    return count;
}

int StoreNavBarProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreNavBar>(hdr, param, result);
}

int StoreCartListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCartList>(hdr, param, result);
}

int StoreCartEntryProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCartEntry>(hdr, param, result);
}
