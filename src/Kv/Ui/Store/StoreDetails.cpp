/*
 * Runs the store's item details panel: the text, price, picture, skill list and buttons of one
 * store item, m_item. Messages enter through StoreDetailsProc; ClassMessage answers the panel's
 * own requests and turns cart, locale and file news into a refresh, which mostly ends in
 * StoreDetailsShowItem. That method sets m_item first, because the button, price and layout code
 * read the item from there. The cart is not kept but asked for by broadcast at each use, so it may
 * be missing. OnMeasure and OnResized compute the same stack of children and must be changed
 * together.
 */
#include "Kv/Ui/Store/StoreDetails.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreFile.h"
#include "Kv/Ui/Store/StoreShopCart.h"
#include "Kv/Ui/Store/StoreSkillList.h"
#include "Kv/Ui/UiApi.h"

#include <algorithm>

namespace {

// Declared here because StoreDetailsGetItem below wraps it for callers. The answer is written
// through the result pointer.
constexpr uint32_t STORE_DETAILS_MSG_GET_ITEM = FRAME_MSG_EX + 1; // result: u32*
constexpr uint32_t STORE_DETAILS_BTN_STYLE = 0x20302;
constexpr uint32_t STORE_DETAILS_REASON_STYLE = 0x301;
constexpr uint32_t STORE_DETAILS_TOGGLE_STYLE = 0x8301;
constexpr int32_t STORE_DETAILS_TEXT_STYLE = 7;
constexpr uint32_t STORE_DETAILS_TEXTURE_FLAGS = 48;
// StoreDetailsShowItem sets no description for this kind, and Arranged returns false for it, so
// its children are not laid out.
constexpr uint32_t STORE_DETAILS_KIND_NO_TEXT = 2;
// For this kind entry 3 of the record's fileIds is the picture, and the skill list and its toggle
// come into use.
constexpr uint32_t STORE_DETAILS_KIND_SKILLS = 3;
constexpr uint32_t STORE_DETAILS_TERRITORY_ALT = 2;
// Bounds both the record's fileIds and m_ready, which run in parallel.
constexpr uint32_t STORE_DETAILS_FILES = 4;
// The one item for which ShowPrice asks the cart twice, the second time to learn whether the lower
// price already applies.
constexpr uint32_t STORE_DETAILS_DISCOUNT_ITEM = 63;
constexpr uint32_t STORE_DETAILS_LINK_CLICKED = CTL_TEXTML_NOTIFY_ANCHOR_CLICKED;
constexpr uint32_t STORE_DETAILS_NOTIFY_PRESS = CTL_BTN_NOTIFY_CLICKED;

// The result stays null when no frame answers the broadcast, so callers test it before use.
StoreShopCart* IStoreDetailsCart() {
    StoreShopCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// Range check in front of the item table. STORE_DETAILS_NO_ITEM and other ids past the end give
// null, which callers treat as nothing to show.
const ConstStoreItem* IStoreDetailsItem(uint32_t item) {
    return item < CONST_STORE_ITEMS ? ConstStoreGetItem(item) : nullptr;
}

// Packs a number into the pointer value itself, for messages that take a flag or colour as a word.
// The result points at nothing and must not be dereferenced.
const void* IStoreDetailsWord(uint32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(value));
}

// The opposite convention to IStoreDetailsWord: here param points at the number. A null pointer
// reads as no item.
uint32_t IStoreDetailsParamWord(const void* param) {
    return param ? *static_cast<const uint32_t*>(param) : STORE_DETAILS_NO_ITEM;
}

// The encoded caption is a local passed by address, so it is valid only during the create call.
FrameId IStoreDetailsButton(FrameId parent, uint32_t style, int32_t code, uint32_t textId) {
    CodedString text = TextEncodeId(textId);
    return FrameCreate(parent, style, code, UiCtlBtnProc, &text, nullptr);
}

// Web pages of links 2 and 3 by item.
struct StoreDetailsLinkRow {
    // Both ends are inclusive. The ranges do not overlap, so the order of the rows does not
    // matter.
    uint32_t first, last;
    // A page of 0 means that link opens nothing for these items.
    uint32_t page2, page3;
};
const StoreDetailsLinkRow s_storeDetailsLinks[] = {
    {58, 58, 41, 46}, {59, 59, 42, 46}, {60, 60, 43, 45}, {62, 62, 44, 47},
    {61, 61, 40, 0},  {68, 86, 50, 0},  {90, 99, 50, 0},  {87, 89, 51, 0},
};

class CStoreDetails : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void StoreDetailsShowItem(uint32_t item);
    void StoreDetailsUpdateButtons();
    void ShowPrice(const StoreShopCart* cart);
    void ShowPicture(uint32_t fileId);
    void FileReady(uint32_t fileId);
    void LocaleApplied();
    bool Arranged() const;
    // The children in their stack from the bottom, shown ones only.
    uint32_t Stack(FrameId out[4]) const;

    // Stays at the no-item value until the first successful StoreDetailsShowItem. A failed show
    // leaves the former item in place.
    uint32_t m_item = STORE_DETAILS_NO_ITEM;
    // Entry i tells whether fileIds[i] of the shown item was ready when last looked at. It lets
    // FileReady ignore repeated announcements.
    bool m_ready[STORE_DETAILS_FILES] = {};
};

// Returns true with *answer set only for the panel's own two messages. The broadcast ones are
// acted on but return false, leaving *answer untouched.
bool CStoreDetails::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                                 int* answer) {
    // Without an instance behind the header there is nothing to work on, so this test must stay
    // ahead of the Ptr call.
    if (!hdr.param || !*hdr.param)
        return false;
    auto details = static_cast<CStoreDetails*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_DETAILS_MSG_SHOW:
        details->StoreDetailsShowItem(IStoreDetailsParamWord(param));
        break;
    case STORE_DETAILS_MSG_GET_ITEM:
        if (result)
            *static_cast<uint32_t*>(result) = details->m_item;
        break;
    // Prices and the purchase rules may have changed.
    case STORE_MSG_CART_ADDED:
    // A cart change can alter the discount and whether the item may be added, so the whole item is
    // shown again. This also closes an open skill list.
    case STORE_MSG_CART_REMOVED:
    case STORE_MSG_CART_COUNT:
        if (details->m_item != STORE_DETAILS_NO_ITEM)
            details->StoreDetailsShowItem(details->m_item);
        return false;
    case STORE_MSG_CART_REPLACED:
        // The panel follows a swap only if the replaced item is the one on show. With item 5
        // shown, a swap of 5 for 9 shows 9, while a swap of 6 for 9 changes nothing.
        if (auto msg = static_cast<const StoreCartReplacedMsg*>(param);
            msg && msg->oldItem == details->m_item)
            details->StoreDetailsShowItem(msg->newItem);
        return false;
    case STORE_MSG_LOCALE_APPLIED:
        details->LocaleApplied();
        return false;
    case STORE_MSG_FILE_READY:
        details->FileReady(IStoreDetailsParamWord(param));
        return false;
    default:
        return false;
    }
    *answer = 0;
    return true;
}

// Builds all children once; later code finds them by child code and only fills, shows or hides
// them. No item is known yet, so the picture, toggle and list start hidden and the price starts at
// zero.
void CStoreDetails::OnCreate(const void*) {
    IStoreDetailsButton(m_frameId, STORE_DETAILS_BTN_STYLE, STORE_DETAILS_CHILD_ADD,
                        STORE_DETAILS_TEXT_ADD);
    if (FrameId buyNow =
            IStoreDetailsButton(m_frameId, STORE_DETAILS_BTN_STYLE, STORE_DETAILS_CHILD_BUY_NOW,
                                STORE_DETAILS_TEXT_BUY_NOW))
        FrameShow(buyNow, 0);
    if (FrameId picture =
            FrameCreate(m_frameId, 0, STORE_DETAILS_CHILD_PICTURE, CtlImgProc, nullptr, nullptr))
        FrameShow(picture, 0);
    CodedString reason = TextEncodeId(STORE_DETAILS_TEXT_UNAVAILABLE);
    if (FrameId text = FrameCreate(m_frameId, STORE_DETAILS_REASON_STYLE,
                                   STORE_DETAILS_CHILD_REASON, CtlTextProc, &reason, nullptr)) {
        FrameSetTextStyle(text, STORE_DETAILS_TEXT_STYLE);
        FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                         IStoreDetailsWord(STORE_DETAILS_REASON_COLOUR), nullptr);
    }
    StorePriceRecord zero = {};
    // The currency is later used as an array index in the price record, so it is capped at the
    // last valid one.
    if (const StoreShopCart* cart = IStoreDetailsCart())
        zero.currency = std::min(cart->currency, NET_SHOP_CURS - 1);
    if (FrameId price =
            FrameCreate(m_frameId, 0, STORE_DETAILS_CHILD_PRICE, StorePriceProc, &zero, nullptr))
        FrameSetTextStyle(price, STORE_DETAILS_TEXT_STYLE);
    FrameCreate(m_frameId, 0, STORE_DETAILS_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
    if (FrameId toggle =
            IStoreDetailsButton(m_frameId, STORE_DETAILS_TOGGLE_STYLE,
                                STORE_DETAILS_CHILD_SKILLS_TOGGLE, STORE_DETAILS_TEXT_SKILLS))
        FrameShow(toggle, 0);
    if (FrameId list = FrameCreate(m_frameId, 0, STORE_DETAILS_CHILD_SKILLS, StoreSkillListProc,
                                   nullptr, nullptr)) {
        FrameAddClass(list, UiCtlDlgProc, uint32_t{0});
        // OnResized stretches the list over the whole panel, so it gets a layer of its own apart
        // from its siblings.
        FrameSetLayer(list, 1);
        FrameShow(list, 0);
    }
    // Subscribing comes last, when the children that the handlers look up have been created. A
    // message added here also needs its case in ClassMessage.
    for (uint32_t msgId : {STORE_MSG_CART_ADDED, STORE_MSG_CART_REMOVED, STORE_MSG_CART_COUNT,
                           STORE_MSG_CART_REPLACED, STORE_MSG_LOCALE_APPLIED, STORE_MSG_FILE_READY})
        FrameSubscribe(m_frameId, msgId);
}

// Fills the panel from the item's record. An unknown id is logged, the no-item value is ignored
// silently, and in both cases the current item stays on show.
void CStoreDetails::StoreDetailsShowItem(uint32_t item) {
    const ConstStoreItem* record = IStoreDetailsItem(item);
    if (!record) {
        if (item != STORE_DETAILS_NO_ITEM)
            LogMsg(2, "StoreDetailsShowItem (%u): no such store item", item);
        return;
    }
    m_item = item;
    StoreDetailsUpdateButtons();
    const StoreShopCart* cart = IStoreDetailsCart();
    if (cart)
        ShowPrice(cart);
    // An id of 0 means no file and stays false. Files still missing are picked up later by
    // FileReady.
    for (uint32_t i = 0; i < STORE_DETAILS_FILES; ++i)
        m_ready[i] = record->fileIds[i] && StoreFileIsReady(record->fileIds[i]);
    FrameId description = Child(STORE_DETAILS_CHILD_DESCRIPTION);
    if (record->kind == STORE_DETAILS_KIND_SKILLS) {
        uint32_t counts[2] = {};
        // The list is built before the text is encoded because the text quotes the counts it
        // returns: with counts of 10 and 5, parameter 3 is 15, parameter 4 is 10 and parameter 5
        // is 5.
        const StoreSkillListBuildMsg build = {item, counts};
        FrameSendMessage(Child(STORE_DETAILS_CHILD_SKILLS), STORE_SKILL_LIST_MSG_BUILD, &build,
                         nullptr);
        // The inner text is encoded into its own array, which has to stay alive until
        // TextEncodeIdParams below has used the parameters.
        TextWordArray textId2;
        const TextParam params[] = {
            TextParamNumber(1, record->fileIds[0]),
            TextParamNumber(2, record->fileIds[1]),
            TextParamNumber(3, counts[0] + counts[1]),
            TextParamNumber(4, counts[0]),
            TextParamNumber(5, counts[1]),
            TextParamNumber(6, record->fileIds[2]),
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeIdTo(&textId2, record->textId2)),
            TEXT_PARAM_END,
        };
        CtlTextMlSetCodedText(description, TextEncodeIdParams(record->descTextId, params));
        FrameId toggle = Child(STORE_DETAILS_CHILD_SKILLS_TOGGLE);
        // The list is hidden further down, so the toggle is unchecked here to agree with it.
        FrameSendMessage(toggle, CTL_BTN_MSG_SET_CHECK, IStoreDetailsWord(0), nullptr);
        FrameShow(toggle, 1);
        ShowPicture(record->fileIds[3]);
        FrameShow(Child(STORE_DETAILS_CHILD_PICTURE), 1);
    } else if (record->kind != STORE_DETAILS_KIND_NO_TEXT) {
        TextWordArray textId2;
        const TextParam params[] = {
            TextParamNumber(1, record->fileIds[0]),
            TextParamNumber(2, record->fileIds[1]),
            TextParamNumber(3, record->fileIds[2]),
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeIdTo(&textId2, record->textId2)),
            TEXT_PARAM_END,
        };
        CtlTextMlSetCodedText(description, TextEncodeIdParams(record->descTextId, params));
        FrameShow(Child(STORE_DETAILS_CHILD_SKILLS_TOGGLE), 0);
        FrameShow(Child(STORE_DETAILS_CHILD_PICTURE), 0);
    }
    // Each show starts with the list closed, whatever the kind. The size is then invalidated
    // because the text and the set of visible children may have changed.
    FrameShow(Child(STORE_DETAILS_CHILD_SKILLS), 0);
    FrameContentClear(m_frameId);
    FrameInvalidateSize(m_frameId);
}

// The list price; a sale price shows the regular one beside it. Only the first
// profession pack shows its halved price here, and only once the cart would grant it.
void CStoreDetails::ShowPrice(const StoreShopCart* cart) {
    StorePriceRecord record = {};
    StorePriceGet(m_item, record.price);
    record.currency = std::min(cart->currency, NET_SHOP_CURS - 1);
    // Taken before StorePriceGetHalf can overwrite record.price, so that the full price is still
    // available as the regular one.
    const float list = record.price[record.currency];
    // Without a discount record.regular stays 0. For items other than STORE_DETAILS_DISCOUNT_ITEM
    // the listed price is already the sale price, and the regular one is worked out from it.
    if (StoreShopCartIsDiscounted(cart, m_item, false)) {
        if (m_item == STORE_DETAILS_DISCOUNT_ITEM) {
            record.regular = list;
            if (StoreShopCartIsDiscounted(cart, m_item, true))
                StorePriceGetHalf(m_item, record.price);
        } else {
            record.regular = StorePriceGetRegular(cart, list);
        }
    }
    FrameSendMessage(Child(STORE_DETAILS_CHILD_PRICE), STORE_PRICE_MSG_SET, &record, nullptr);
}

// Puts the file into the picture child. With no file, or one not ready yet, a null material is
// set, so the previous item's picture does not linger.
void CStoreDetails::ShowPicture(uint32_t fileId) {
    FrameId picture = Child(STORE_DETAILS_CHILD_PICTURE);
    HGrMaterial material = nullptr;
    if (fileId && StoreFileIsReady(fileId)) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(fileId, path);
        material = StoreMaterialFromTexture(path, false);
    }
    CtlImgSetImage(picture, material, {STORE_DETAILS_PICTURE_SIDE, STORE_DETAILS_PICTURE_SIDE},
                   {1, 1}, {0, 0});
    // The material made above belongs to this method, so its handle is closed once the image
    // control has been given it.
    if (material)
        HandleClose(material);
}

// A picture that arrives late is shown then; the panel repaints once for it.
void CStoreDetails::FileReady(uint32_t fileId) {
    const ConstStoreItem* record = IStoreDetailsItem(m_item);
    if (!record || !fileId)
        return;
    bool changed = false;
    // The loop runs on after a match because the same file may stand in more than one entry. Only
    // entry 3 of a skills item feeds the picture child; the others just need the repaint.
    for (uint32_t i = 0; i < STORE_DETAILS_FILES; ++i) {
        if (record->fileIds[i] != fileId || m_ready[i])
            continue;
        m_ready[i] = true;
        changed = true;
        if (i == 3 && record->kind == STORE_DETAILS_KIND_SKILLS)
            ShowPicture(fileId);
    }
    if (changed)
        FrameContentClear(m_frameId);
}

// Price and reason exclude each other: an item that can be added shows its price, any other shows
// why not. No cart counts as unavailable.
void CStoreDetails::StoreDetailsUpdateButtons() {
    const StoreShopCart* cart = IStoreDetailsCart();
    const uint32_t r = cart ? StoreShopCartCanAdd(cart, m_item) : STORE_ADD_UNAVAILABLE;
    const bool ok = r == STORE_ADD_OK;
    FrameEnable(Child(STORE_DETAILS_CHILD_ADD), ok);
    FrameEnable(Child(STORE_DETAILS_CHILD_BUY_NOW), ok);
    FrameShow(Child(STORE_DETAILS_CHILD_PRICE), ok);
    FrameId reason = Child(STORE_DETAILS_CHILD_REASON);
    FrameShow(reason, !ok);
    // The shop sells nothing for immediate payment here.
    FrameShow(Child(STORE_DETAILS_CHILD_BUY_NOW), 0);
    if (!ok)
        CtlTextSetCodedText(reason, StoreDetailsReasonText(r, m_item));
}

// The record of the same product for the store's locale, else one for the shown
// item's own locale.
void CStoreDetails::LocaleApplied() {
    // Nothing to do without an item or when its record already has the store's locale.
    const ConstStoreItem* shown = IStoreDetailsItem(m_item);
    if (!shown)
        return;
    const uint32_t locale = StoreGetLocale();
    if (shown->locale == locale)
        return;
    // The category indexes the category table below, so a bad one is logged and the current item
    // is kept.
    if (shown->category >= ConstStoreGetCategoryCount()) {
        LogMsg(2, "StoreDetails (%u): category %u out of range", m_item, shown->category);
        return;
    }
    const ConstStoreCategory* run = ConstStoreGetCategory(shown->category);
    // Records with the same net code count as the same product. Say the shown record has code 7
    // and locale 2 and the store changes to locale 3: the first record in the category with code 7
    // and locale 3 or 0 is shown.
    const uint32_t code = StoreItemGetNetCode(m_item);
    for (uint32_t pos = run->first; pos <= run->last; ++pos) {
        const uint32_t item = ConstStoreGetOrdered(pos);
        const ConstStoreItem* record = IStoreDetailsItem(item);
        if (record && StoreItemGetNetCode(item) == code &&
            (record->locale == locale || record->locale == 0)) {
            StoreDetailsShowItem(item);
            return;
        }
    }
    // The fallback no longer compares net codes, so it may land on a different product: the first
    // in the category's order with the old locale or locale 0.
    for (uint32_t pos = run->first; pos <= run->last; ++pos) {
        const uint32_t item = ConstStoreGetOrdered(pos);
        const ConstStoreItem* record = IStoreDetailsItem(item);
        if (record && (record->locale == shown->locale || record->locale == 0)) {
            StoreDetailsShowItem(item);
            return;
        }
    }
}

// Cases that act end in break and reach the click sound at the bottom; ignored notifications
// return early and stay silent.
void CStoreDetails::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    const ConstStoreItem* record = IStoreDetailsItem(m_item);
    switch (notify->childCode) {
    case STORE_DETAILS_CHILD_ADD:
        if (notify->notifyId != STORE_DETAILS_NOTIFY_PRESS || !record)
            return;
        {
            // The flight starts from the description's place. The end fields stay zero here, and
            // the record lives only for the notify call, so the parent must copy what it wants to
            // keep.
            StoreFlyRecord fly = {};
            fly.fileId = record->fileIds[0];
            FrameGetClientGeometry(Child(STORE_DETAILS_CHILD_DESCRIPTION), &fly.startPos,
                                   &fly.startSize, nullptr, nullptr);
            // Copied before the parent is notified, so the item that was pressed goes into the
            // cart even if the parent's handling changes m_item.
            const uint32_t item = m_item;
            FrameNotifyParent(m_frameId, STORE_DETAILS_NOTIFY_ADDED, &fly, nullptr);
            if (StoreShopCart* cart = IStoreDetailsCart())
                StoreShopCartAdd(cart, item);
            StoreDetailsUpdateButtons();
        }
        break;
    case STORE_DETAILS_CHILD_BUY_NOW:
        if (notify->notifyId != STORE_DETAILS_NOTIFY_PRESS || !record)
            return;
        if (StoreShopCart* cart = IStoreDetailsCart())
            StoreShopCartBuyNow(cart, m_item);
        break;
    case STORE_DETAILS_CHILD_SKILLS_TOGGLE: {
        if (notify->notifyId != STORE_DETAILS_NOTIFY_PRESS)
            return;
        FrameId list = Child(STORE_DETAILS_CHILD_SKILLS);
        // Flips the list's real visibility rather than reading the button's check state, which is
        // why other code that hides the list also unchecks the toggle.
        FrameShow(list, !FrameIsShown(list));
        FrameInvalidateSize(m_frameId);
        break;
    }
    case STORE_DETAILS_CHILD_SKILLS:
        if (notify->notifyId != FRAME_NOTIFY_CLOSE)
            return;
        // Closing the list from its own frame bypasses the toggle, so the toggle is unchecked by
        // hand to keep the two in step.
        FrameShow(Child(STORE_DETAILS_CHILD_SKILLS), 0);
        FrameSendMessage(Child(STORE_DETAILS_CHILD_SKILLS_TOGGLE), CTL_BTN_MSG_SET_CHECK,
                         IStoreDetailsWord(0), nullptr);
        if (notify->result)
            *static_cast<uint32_t*>(notify->result) = 1;
        break;
    case STORE_DETAILS_CHILD_DESCRIPTION: {
        if (notify->notifyId != STORE_DETAILS_LINK_CLICKED)
            return;
        // The link number travels in the pointer value itself, not behind it.
        const uint32_t link = uint32_t(reinterpret_cast<uintptr_t>(notify->data));
        const uint32_t page =
            StoreDetailsLinkPage(link, m_item, KcApiGetTerritory());
        if (page)
            UiUrlOpen(page);
        break;
    }
    default:
        return;
    }
    StoreSoundClick();
}

// False with no item or for the no-text kind. OnResized then leaves the children where they are,
// and OnMeasure asks for one gap of height.
bool CStoreDetails::Arranged() const {
    const ConstStoreItem* record = IStoreDetailsItem(m_item);
    return record && record->kind != STORE_DETAILS_KIND_NO_TEXT;
}

// Fills out from the bottom up and returns how many entries are valid. The four codes listed match
// the array size, so a fifth would need larger arrays here and in both callers.
uint32_t CStoreDetails::Stack(FrameId out[4]) const {
    uint32_t n = 0;
    for (int32_t code : {STORE_DETAILS_CHILD_ADD, STORE_DETAILS_CHILD_BUY_NOW,
                         STORE_DETAILS_CHILD_REASON, STORE_DETAILS_CHILD_PRICE}) {
        FrameId child = Child(code);
        if (child && FrameIsShown(child))
            out[n++] = child;
    }
    return n;
}

// The description at the top, the buttons, reason and price stacked up from the
// bottom-left corner; a pack's picture and skills toggle between the two.
void CStoreDetails::OnResized(const void* param) {
    if (!Arranged())
        return;
    auto resized = static_cast<const FrameResizedMsg*>(param);
    const float gap = FrameGetFontHeight(m_frameId) * 0.5f;
    const float w = std::max(0.0f, resized->clientWidth - 2 * gap);
    const float h = resized->clientHeight;
    FrameId description = Child(STORE_DETAILS_CHILD_DESCRIPTION);
    // OnMeasure wraps the text at this same width. If the two differed, the measured height would
    // not fit the laid-out text.
    const float dw = std::max(0.0f, w - STORE_DETAILS_DESCRIPTION_INSET);
    const float dh = FrameMeasure(description, {dw, 0}).y;
    // Vertical positions count from the bottom, so top is the lower edge of the last child placed
    // and shrinks going down. With a height of 128, a gap of 6 and a description 90 high it is 32.
    float top = h - gap - dh;
    FrameSetRect(description, {gap, top}, {dw, dh});
    FrameId picture = Child(STORE_DETAILS_CHILD_PICTURE);
    FrameId toggle = Child(STORE_DETAILS_CHILD_SKILLS_TOGGLE);
    if (FrameIsShown(picture)) {
        top -= STORE_DETAILS_PICTURE_GAP + STORE_DETAILS_PICTURE_SIDE;
        FrameSetRect(picture, {gap, top}, {STORE_DETAILS_PICTURE_SIDE, STORE_DETAILS_PICTURE_SIDE});
    }
    if (FrameIsShown(toggle)) {
        const Coord2f size = FrameMeasure(toggle, {w, 0});
        top -= gap + size.y;
        FrameSetRect(toggle, {gap, top}, {std::min(w, size.x), size.y});
    }
    FrameId stack[4];
    const uint32_t n = Stack(stack);
    float y = gap;
    for (uint32_t i = 0; i < n; ++i) {
        // Each child keeps its natural width unless that exceeds the room between the side gaps.
        const Coord2f size = FrameMeasure(stack[i], {w, 0});
        FrameSetRect(stack[i], {gap, y}, {std::min(w, size.x), size.y});
        y += size.y + gap;
    }
    FrameSetRect(Child(STORE_DETAILS_CHILD_SKILLS), {0, 0}, {resized->clientWidth, h});
}

// Takes the full width offered and adds up the heights OnResized will use. With a gap of 6, a
// description of 90 and one button of 20, that is 6 + 96 + 26 = 128, leaving exactly one gap
// between text and button.
void CStoreDetails::OnMeasure(const void* param) {
    auto measure = static_cast<const FrameMeasureMsg*>(param);
    const float gap = FrameGetFontHeight(m_frameId) * 0.5f;
    const float w = std::max(0.0f, measure->availWidth - 2 * gap);
    float height = gap;
    if (Arranged()) {
        height += FrameMeasure(Child(STORE_DETAILS_CHILD_DESCRIPTION),
                               {std::max(0.0f, w - STORE_DETAILS_DESCRIPTION_INSET), 0})
                      .y +
                  gap;
        if (FrameIsShown(Child(STORE_DETAILS_CHILD_PICTURE)))
            height += STORE_DETAILS_PICTURE_GAP + STORE_DETAILS_PICTURE_SIDE;
        if (FrameIsShown(Child(STORE_DETAILS_CHILD_SKILLS_TOGGLE)))
            height += FrameMeasure(Child(STORE_DETAILS_CHILD_SKILLS_TOGGLE), {w, 0}).y + gap;
        FrameId stack[4];
        const uint32_t n = Stack(stack);
        for (uint32_t i = 0; i < n; ++i)
            height += FrameMeasure(stack[i], {w, 0}).y + gap;
    }
    *measure->desired = {measure->availWidth, height};
}

} // namespace

// Turns a StoreShopCartCanAdd result into the coded text shown in place of the price. Reasons
// without a case of their own get the general unavailable text.
const char16_t* StoreDetailsReasonText(uint32_t reason, uint32_t item) {
    switch (reason) {
    case STORE_ADD_NEEDS_CAMPAIGN:
        return TextEncodeId(STORE_DETAILS_TEXT_NEEDS_CAMPAIGN);
    case STORE_ADD_NEEDS_FIRST:
        return TextEncodeId(STORE_DETAILS_TEXT_NEEDS_FIRST);
    case STORE_ADD_NEEDS_PRODUCT: {
        // The required product's name depends on the item: 52 gives text 51655, and anything other
        // than 51, 52 or 53 gives 82763.
        const uint32_t name = item == 51 ? 32950 : item == 52 ? 51655 : item == 53 ? 71951 : 82763;
        TextWordArray product;
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeIdTo(&product, name)),
            TEXT_PARAM_END,
        };
        return TextEncodeIdParams(STORE_DETAILS_TEXT_NEEDS_PRODUCT, params);
    }
    default:
        return TextEncodeId(STORE_DETAILS_TEXT_UNAVAILABLE);
    }
}

// Link 1 depends only on the territory, links 2 and 3 only on the item, and 0 means no page. Link
// 3 of item 60 gives 45, link 2 of item 88 gives 51, and link 3 of item 61 gives 0.
uint32_t StoreDetailsLinkPage(uint32_t link, uint32_t item, int32_t territory) {
    if (link == 1)
        return territory == int32_t(STORE_DETAILS_TERRITORY_ALT) ? 49 : 48;
    if (link != 2 && link != 3)
        return 0;
    for (const StoreDetailsLinkRow& row : s_storeDetailsLinks) {
        if (item >= row.first && item <= row.last)
            return link == 2 ? row.page2 : row.page3;
    }
    return 0;
}

uint32_t StoreDetailsGetItem(FrameId details) {
    // Preset so that a null frame, or one that does not answer, reads as no item.
    uint32_t item = STORE_DETAILS_NO_ITEM;
    if (details)
        FrameSendMessage(details, STORE_DETAILS_MSG_GET_ITEM, nullptr, &item);
    return item;
}

// Hands each message to the shared instance procedure, with CStoreDetails as the class behind the
// frame.
int StoreDetailsProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreDetails>(hdr, param, result);
}
