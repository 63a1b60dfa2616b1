/*
 * Runs the pay-by-telephone step of the store: it asks for a quote on the buy-now item, shows the
 * number or code to use, takes what the buyer types and sends the purchase. The panel owns two
 * method cards and two details panels and moves them with four springs, indexed by child code. A
 * buy-now broadcast or a card click starts a query, which locks the panel behind a wait text. The
 * answer comes back as an application event, unlocks the panel and slides the chosen details in.
 * The details panel hands the typed text up to the panel, which calls the purchase procedure.
 * Rectangles count y upwards from the bottom edge throughout.
 */
#include "Kv/Ui/Store/StorePhone.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Smooth.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreShopCart.h"

#include <cstring>

namespace {

// The two network calls the panel makes, kept behind a table so that StorePhoneSetProcs can put
// others in their place.
const StorePhoneProcs s_storePhoneProcsProduct = {
    KcApiStoreQuote,
    KcApiStorePhonePurchase,
};
const StorePhoneProcs* s_storePhoneProcs = &s_storePhoneProcsProduct;

constexpr char STORE_PHONE_SITE[] = "https://phone.quorvast.example/";
constexpr uint32_t STORE_PHONE_REGIONS = 2;
// The position in this list is the region number used everywhere else: GB is 0 and DE is 1.
// StorePhoneLinkSet tests for region 1 by number, so the order matters.
const char16_t s_storePhoneRegionCodes[STORE_PHONE_REGIONS][3] = {u"GB", u"DE"};
constexpr uint32_t STORE_PHONE_GROUPS = 8;
constexpr uint32_t STORE_PHONE_SETS = 3;
// Rows are picked by StorePhoneLinkSet, columns by StorePhoneProductGroup. A zero means there is
// no page for that pair, and StorePhoneLinkAddress then gives no link.
const uint32_t s_storePhoneIds[STORE_PHONE_SETS][STORE_PHONE_GROUPS] = {
    {922, 921, 0, 0, 0, 0, 0, 0},
    {912, 911, 2102, 2122, 2124, 2126, 2128, 2130},
    {942, 941, 2105, 2123, 2125, 2127, 2129, 2131},
};
// Must stay the index of the third row above; it also decides whether the language argument is
// added to the address.
constexpr uint32_t STORE_PHONE_SET_REGION1 = 2;

constexpr uint32_t STORE_PHONE_CHILD_STYLE = 0x300;
constexpr float STORE_PHONE_SPRING_SECONDS = 0.25f;
constexpr uint32_t STORE_PHONE_SPRINGS = 4;
constexpr float STORE_PHONE_CARD_ABOVE = 100;    // the cards come in from above the top
constexpr float STORE_PHONE_DETAILS_ABOVE = 1500; // the chosen details start this far up
constexpr float STORE_PHONE_CARD_EDGE = 10;
constexpr uint32_t STORE_PHONE_NOTIFY_PRESS = 6;
constexpr uint32_t STORE_PHONE_NOTIFY_CHOSEN = 7;
constexpr uint32_t STORE_PHONE_MSG_RESET = FRAME_MSG_EX;      // 71
constexpr uint32_t STORE_PHONE_MSG_RESULT = FRAME_MSG_EX + 1; // 72
constexpr uint32_t STORE_PHONE_MSG_PRICE = FRAME_MSG_EX + 2;  // 73
constexpr uint32_t STORE_PHONE_TEXT_METHOD_NAME = 71949;      // + method
constexpr uint32_t STORE_PHONE_ART_METHOD[2] = {329731, 329733};
constexpr float STORE_PHONE_DETAILS_CX = 575;
constexpr float STORE_PHONE_DETAILS_CY = 406;
constexpr uint32_t STORE_PHONE_TEXT_STYLE = 7;
constexpr uint32_t STORE_PHONE_HELP_STYLE = 0x30;
constexpr uint32_t STORE_PHONE_HELP_ART = 327195;
// Also fixes the popup's child codes: pictures take 0 to 5 and texts 6 to 11, so the close
// button's code has to stay above 11.
constexpr uint32_t STORE_PHONE_HELP_PANELS = 6;
constexpr float STORE_PHONE_HELP_STRIP = 83;
constexpr float STORE_PHONE_HELP_STRIP_CY = 60;
const uint32_t s_storePhoneHelpTexts[STORE_PHONE_HELP_PANELS] = {63377, 63426, 63427, 63433, 63434, 63435};
constexpr int32_t STORE_PHONE_HELP_CLOSE = 14;

// Extent and origin are fractions of the texture, the whole of it by default. If the texture gives
// no material the frame is still returned, without an image, so the layout code finds its child
// either way.
FrameId IStorePhonePicture(FrameId parent, int32_t code, uint32_t art, Coord2f size, Coord2f extent = {1, 1},
                           Coord2f origin = {0, 0}) {
    FrameId picture = FrameCreate(parent, STORE_PHONE_CHILD_STYLE, code, CtlImgProc, nullptr, nullptr);
    if (!picture)
        return 0;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    if (HGrMaterial material = StoreMaterialFromTexture(path, false)) {
        CtlImgSetImage(picture, material, size, extent, origin);
        // The material handle obtained here belongs to this function, so it is released once the
        // image has been set.
        HandleClose(material);
    }
    return picture;
}

FrameId IStorePhoneText(FrameId parent, int32_t code, CodedString text, FrameProc proc = CtlTextProc) {
    FrameId child = FrameCreate(parent, STORE_PHONE_CHILD_STYLE, code, proc, &text, nullptr);
    if (child)
        FrameSetTextStyle(child, STORE_PHONE_TEXT_STYLE);
    return child;
}

// A text that leads somewhere: a left click tells the parent (notification 7).
int IStorePhoneLinkTextProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The press is reported and then still goes on to the default procedure below, so the text
    // keeps its ordinary mouse handling.
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && static_cast<const FrameMouseMsg*>(param)->button == 0)
        FrameNotifyParent(hdr->frameId, STORE_PHONE_NOTIFY_CHOSEN, nullptr, nullptr);
    return FrameDefProc(hdr, param, result);
}

// The create message carries a pointer to the caller's create pointer, hence the two steps. A null
// at either step reads as word 0, which the callers take as the first method.
uint32_t ICreateWord(const void* param) {
    const void* create = param ? *static_cast<const void* const*>(param) : nullptr;
    return create ? *static_cast<const uint32_t*>(create) : 0;
}

// The cart is found by broadcast: whoever holds it writes its address into the result. With no
// answer the pointer stays null, so callers have to test it.
StoreShopCart* IStorePhoneCart() {
    StoreShopCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

// The cart is dereferenced without a test, so the caller must have checked it; StorePhoneSetItem
// returns early when there is none.
StorePriceRecord IStorePhonePrice(const StoreShopCart* cart, bool third) {
    StorePriceRecord record = {};
    if (third)
        StorePriceGetBuyNow3(cart, record.price);
    else
        StorePriceGetBuyNow2(cart, record.price);
    record.currency = cart->currency;
    return record;
}

// ---- Method card ----

class CStorePhoneCard : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        // The second part of the test covers messages that arrive while the frame has no instance
        // behind it. Anything refused here goes on to the ordinary message handling.
        if (hdr.msgId != STORE_PHONE_MSG_RESET || !hdr.param || !*hdr.param)
            return false;
        // The message's parameter is the price record itself and is passed straight on to the
        // price child.
        FrameSendMessage(FrameGetChild(hdr.frameId, 2), STORE_PRICE_MSG_SET, param, nullptr);
        *answer = 0;
        return true;
    }
    void OnCreate(const void* param) override {
        // Any non-zero word becomes 1, which keeps the index into the two-entry art table in
        // range.
        m_method = ICreateWord(param) ? 1 : 0;
        FrameAddClass(m_frameId, StorePanelFrameProc, uint32_t{0});
        IStorePhonePicture(m_frameId, 0, STORE_PHONE_ART_METHOD[m_method], {128, 128});
        FrameAddClass(m_frameId, StoreHoverFrameProc, uint32_t{0});
        IStorePhoneText(m_frameId, 1, TextEncodeId(STORE_PHONE_TEXT_METHOD_NAME + m_method));
        FrameCreate(m_frameId, STORE_PHONE_CHILD_STYLE, 2, StorePriceProc, nullptr, nullptr);
    }
    void OnMouseDown(const void* param) override {
        if (static_cast<const FrameMouseMsg*>(param)->button != 0)
            return;
        // The parent learns of the choice before the card clears its own content; the panel
        // identifies the method from this frame's child code.
        FrameNotifyParent(m_frameId, STORE_PHONE_NOTIFY_CHOSEN, nullptr, nullptr);
        FrameContentClear(m_frameId);
        StoreSoundClick();
    }
    // Stacks from the bottom: price, then name, then the picture against the top edge. In a 160 by
    // 164 card with a price 16 high and a name 20 high, the price is at y 0, the name at 16 and
    // the picture at x 16, y 36.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float w = resized->clientWidth, h = resized->clientHeight;
        const Coord2f name = FrameMeasure(FrameGetChild(m_frameId, 1), {w, 0});
        const Coord2f price = FrameMeasure(FrameGetChild(m_frameId, 2), {w, 0});
        FrameSetRect(FrameGetChild(m_frameId, 0), {(w - 128) / 2, h - 128}, {128, 128});
        FrameSetRect(FrameGetChild(m_frameId, 1), {0, price.y}, {w, name.y});
        FrameSetRect(FrameGetChild(m_frameId, 2), {0, 0}, {w, price.y});
    }
    // The height is the sum of the three parts OnResized stacks, so a change to either method
    // needs the same change in the other. With a name 20 high and a price 16 high it asks for 160
    // by 164.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const Coord2f name = FrameMeasure(FrameGetChild(m_frameId, 1), {160, 0});
        const Coord2f price = FrameMeasure(FrameGetChild(m_frameId, 2), {160, 0});
        *measure->desired = {160, 128 + name.y + price.y};
    }

private:
    uint32_t m_method = 0;
};

// ---- Details panel ----

class CStorePhoneDetails : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {STORE_PHONE_DETAILS_CX, STORE_PHONE_DETAILS_CY};
    }

    void StorePhoneDetailsReset();
    void StorePhoneDetailsUpdateBuy();
    void SetPrice(const StorePriceRecord* record);
    void ShowResult(const KcStoreQuoteRecord& record);
    void OpenLink(const char* page);
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    uint32_t m_method = 0;
    // Set by ShowResult from the quote's country code; until a quote arrives the links use region
    // 0.
    uint32_t m_region = 0;
    // The text shown by the first method, with its terminator. It is a member because the help
    // popup is created from it later, long after the quote record has been handled.
    TArray<char16_t> m_instruction;
};

// StorePhoneDetailsMessage: the details panel's own messages.
bool CStorePhoneDetails::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    // Without an instance there is no panel to act on, and the cast below would yield a null
    // pointer.
    if (!hdr.param || !*hdr.param)
        return false;
    auto panel = static_cast<CStorePhoneDetails*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_PHONE_MSG_RESET:
    case STORE_MSG_PURCHASE_DONE: panel->StorePhoneDetailsReset(); break;
    case STORE_PHONE_MSG_PRICE: panel->SetPrice(static_cast<const StorePriceRecord*>(param)); break;
    case STORE_PHONE_MSG_RESULT:
        // A result without a record is accepted and changes nothing.
        if (param)
            panel->ShowResult(*static_cast<const KcStoreQuoteRecord*>(param));
        break;
    default: return false;
    }
    // The purchase result is a broadcast: others hear it too.
    if (hdr.msgId == STORE_MSG_PURCHASE_DONE)
        return false;
    *answer = 0;
    return true;
}

// Builds the children only; texts that depend on the item or the quote start empty and are filled
// by SetPrice and ShowResult. The plain numbers used as codes here are used again in OnResized and
// must match.
void CStorePhoneDetails::OnCreate(const void* param) {
    m_method = ICreateWord(param) ? 1 : 0;
    FrameAddClass(m_frameId, StorePanelFrameProc, uint32_t{0});
    CodedString buy = TextEncodeId(31);
    // The button starts disabled because the number field is still empty;
    // StorePhoneDetailsUpdateBuy turns it on.
    if (FrameId button = FrameCreate(m_frameId, 0x20300, STORE_PHONE_DETAILS_BUY, UiCtlBtnProc, &buy, nullptr))
        FrameEnable(button, 0);
    IStorePhonePicture(m_frameId, 1, 200559, {16, 16});
    IStorePhonePicture(m_frameId, 2, 200559, {16, 16});
    IStorePhonePicture(m_frameId, 3, 329739, {128, 128});
    IStorePhonePicture(m_frameId, 4, 329737, {222, 27});
    IStorePhonePicture(m_frameId, 5, 329735, {128, 44});
    if (FrameId number = FrameCreate(m_frameId, 0x800300, STORE_PHONE_DETAILS_NUMBER, UiCtlEditFrameProc, nullptr,
                                     nullptr))
        FrameSendMessage(number, CTL_EDIT_MSG_SET_MAX_CHARS,
                         reinterpret_cast<const void*>(uintptr_t(STORE_PHONE_NUMBER_CHARS + 1)), nullptr);
    if (FrameId price = FrameCreate(m_frameId, STORE_PHONE_CHILD_STYLE, STORE_PHONE_DETAILS_PRICE, StorePriceProc,
                                    nullptr, nullptr))
        FrameSetTextStyle(price, STORE_PHONE_TEXT_STYLE);
    IStorePhoneText(m_frameId, STORE_PHONE_DETAILS_NAME, nullptr, CtlTextMlProc);
    IStorePhoneText(m_frameId, STORE_PHONE_DETAILS_INSTRUCTION, nullptr, CtlTextMlProc);
    const struct {
        int32_t code;
        uint32_t text;
        bool link;
    } texts[] = {{STORE_PHONE_DETAILS_HELP_LINK, 63256, true}, {11, 78153, false},
                 {12, 63046, false},
                 {STORE_PHONE_DETAILS_PRIVACY, 63437, true},
                 {STORE_PHONE_DETAILS_SUPPORT, 68152, true},
                 {STORE_PHONE_DETAILS_TERMS, 63436, true}};
    // Entries marked as links get the click class, which turns a left click into the notification
    // OnNotify waits for, and the hover class. The other two stay plain text.
    for (const auto& t : texts) {
        FrameId child = IStorePhoneText(m_frameId, t.code, TextEncodeId(t.text));
        if (child && t.link) {
            FrameAddClass(child, IStorePhoneLinkTextProc, uint32_t{0});
            FrameAddClass(child, StoreHoverFrameProc, uint32_t{0});
        }
    }
    // The purchase result is broadcast rather than sent to this panel, so without the subscription
    // the fields locked by the buy button would not be released by it.
    FrameSubscribe(m_frameId, STORE_MSG_PURCHASE_DONE);
}

// Reads a single character plus terminator, which is enough to tell an empty field from a filled
// one.
void CStorePhoneDetails::StorePhoneDetailsUpdateBuy() {
    char16_t first[2] = {};
    CtlEditGetText(Child(STORE_PHONE_DETAILS_NUMBER), 2, first);
    FrameEnable(Child(STORE_PHONE_DETAILS_BUY), first[0] != 0);
}

// Undoes the locking done by the buy button. It runs when a purchase result is broadcast and again
// before a new quote is shown, so text typed for an earlier item does not carry over.
void CStorePhoneDetails::StorePhoneDetailsReset() {
    FrameEnable(Child(STORE_PHONE_DETAILS_BUY), 0);
    FrameEnable(Child(STORE_PHONE_DETAILS_NUMBER), 1);
    CtlEditSetText(Child(STORE_PHONE_DETAILS_NUMBER), u"");
    StorePhoneDetailsUpdateBuy();
}

void CStorePhoneDetails::SetPrice(const StorePriceRecord* record) {
    FrameSendMessage(Child(STORE_PHONE_DETAILS_PRICE), STORE_PRICE_MSG_SET, record, nullptr);
    StoreShopCart* cart = IStorePhoneCart();
    const uint32_t item = cart ? StoreShopCartGetBuyNowItem(cart) : STORE_ITEM_NONE;
    // Guards the item table lookup below. The price has been set by then, so on this path the new
    // price stands while the name text is left as it was.
    if (item >= CONST_STORE_ITEMS) {
        LogMsg(2, "StorePhoneDetails (item %u): no store item to name", item);
        return;
    }
    CtlTextMlSetCodedText(Child(STORE_PHONE_DETAILS_NAME), TextEncodeId(ConstStoreGetItem(item)->nameTextId));
}

// Fills in the part of the panel that differs by method: the first gets the help link and, in
// region 0, the picture; the second gets neither.
void CStorePhoneDetails::ShowResult(const KcStoreQuoteRecord& record) {
    m_region = StorePhoneRegion(record.text4);
    FrameId instruction = Child(STORE_PHONE_DETAILS_INSTRUCTION);
    if (m_method == 0) {
        m_instruction.SetCount(0);
        uint32_t chars = 0;
        // The field may use all sixteen characters and then has no terminator, so the count stops
        // at sixteen and the terminator is added to the copy.
        while (chars < 16 && record.text16[chars])
            ++chars;
        m_instruction.Add(record.text16, chars);
        m_instruction.Add(u'\0');
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, m_instruction.Ptr()),
                                    TEXT_PARAM_END};
        CtlTextMlSetCodedText(instruction, TextEncodeIdParams(STORE_PHONE_TEXT_METHOD0, params));
        FrameShow(Child(STORE_PHONE_DETAILS_HELP_LINK), 1);
        FrameShow(Child(STORE_PHONE_DETAILS_PICTURE), m_region == 0);
    } else {
        // Zero-filled and longer than the record's field, so that the text is terminated even when
        // the field is completely used. It has to stay at least one element longer than text20.
        char16_t text[21] = {};
        std::memcpy(text, record.text20, sizeof(record.text20));
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text), TEXT_PARAM_END};
        CtlTextMlSetCodedText(instruction, TextEncodeIdParams(STORE_PHONE_TEXT_METHOD1, params));
        FrameShow(Child(STORE_PHONE_DETAILS_HELP_LINK), 0);
        FrameShow(Child(STORE_PHONE_DETAILS_PICTURE), 0);
    }
    // The new instruction may have another height, and OnResized places the rows beneath it by
    // measured height, so the layout has to run again.
    FrameInvalidateLayout(m_frameId, 1);
}

// The item is read from the cart at the moment of the click. Without a cart STORE_ITEM_NONE is
// passed on, and StorePhoneLinkAddress refuses an item that has no product group.
void CStorePhoneDetails::OpenLink(const char* page) {
    StoreShopCart* cart = IStorePhoneCart();
    const uint32_t item = cart ? StoreShopCartGetBuyNowItem(cart) : STORE_ITEM_NONE;
    char address[STORE_PHONE_LINK_CHARS];
    if (StorePhoneLinkAddress(page, item, m_region, m_method, address))
        UrlOpen(address);
}

void CStorePhoneDetails::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    switch (notify->childCode) {
    case STORE_PHONE_DETAILS_BUY: {
        if (notify->notifyId != CTL_BTN_NOTIFY_CLICKED)
            break;
        // The wait broadcast and the two disabled controls come before the purchase is handed on,
        // so the button cannot be pressed a second time meanwhile. They stay disabled until
        // StorePhoneDetailsReset.
        FrameBroadcast(STORE_MSG_WAIT, nullptr, nullptr);
        FrameEnable(Child(STORE_PHONE_DETAILS_BUY), 0);
        FrameEnable(Child(STORE_PHONE_DETAILS_NUMBER), 0);
        char16_t number[STORE_PHONE_NUMBER_CHARS + 1] = {};
        CtlEditGetText(Child(STORE_PHONE_DETAILS_NUMBER), STORE_PHONE_NUMBER_CHARS + 1, number);
        // The buffer lives on this stack frame; the panel's handler passes the same pointer to the
        // purchase procedure.
        FrameNotifyParent(m_frameId, STORE_PHONE_NOTIFY_PRESS, number, nullptr);
        StoreSoundClick();
        break;
    }
    case STORE_PHONE_DETAILS_NUMBER:
        if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
            StorePhoneDetailsUpdateBuy();
        break;
    case STORE_PHONE_DETAILS_HELP_LINK:
        if (notify->notifyId != STORE_PHONE_NOTIFY_CHOSEN)
            break;
        // The child test keeps a second click from creating another popup under the same code.
        if (!Child(STORE_PHONE_DETAILS_HELP)) {
            // An extra zero after an existing terminator does not change the text, which still
            // ends at the first one; on an empty array it makes the pointer below a valid empty
            // string.
            m_instruction.Add(u'\0'); // never without a terminator
            FrameCreate(m_frameId, STORE_PHONE_HELP_STYLE, STORE_PHONE_DETAILS_HELP, StorePhoneHelpProc,
                        m_instruction.Ptr(), nullptr);
            FrameFadeOpacity(m_frameId, 0.0f, 1.0f, STORE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        }
        StoreSoundClick();
        break;
    case STORE_PHONE_DETAILS_PRIVACY:
    case STORE_PHONE_DETAILS_SUPPORT:
    case STORE_PHONE_DETAILS_TERMS:
        if (notify->notifyId != STORE_PHONE_NOTIFY_CHOSEN)
            break;
        OpenLink(notify->childCode == STORE_PHONE_DETAILS_PRIVACY   ? "privacy.aspx"
                 : notify->childCode == STORE_PHONE_DETAILS_SUPPORT ? "support.aspx"
                                                                     : "terms.aspx");
        StoreSoundClick();
        break;
    default: break;
    }
}

// The pictures across the top, the name and price under them, the instructions, the
// number field with the buy button, the links along the bottom.
void CStorePhoneDetails::OnResized(const void* param) {
    auto resized = static_cast<const FrameResizedMsg*>(param);
    const float w = resized->clientWidth, h = resized->clientHeight;
    // A cursor that moves down from the top edge; the row helper lowers it by the height of what
    // it has just placed.
    float top = h;
    FrameSetRect(Child(3), {0, top - 128}, {128, 128});
    FrameSetRect(Child(5), {w - 128, top - 44}, {128, 44});
    FrameSetRect(Child(STORE_PHONE_DETAILS_PICTURE), {w - 222, top - 44 - 27}, {222, 27});
    const float text = w - 136;
    // Measures the child at the given width, sets its upper edge at the cursor and moves the
    // cursor to its lower edge, so the order of the calls is the order on screen.
    auto row = [&](int32_t code, float x, float width) {
        const Coord2f size = FrameMeasure(Child(code), {width, 0});
        FrameSetRect(Child(code), {x, top - size.y}, {width, size.y});
        top -= size.y;
    };
    top = h - 80;
    // Keeps clear of the 128 wide picture on the left. At a width of 575, text is 439 and the row
    // runs from 136 to 439; in a narrow panel where the difference is not positive, the full text
    // width is used instead.
    row(STORE_PHONE_DETAILS_NAME, 136, text - 136 > 0 ? text - 136 : text);
    row(STORE_PHONE_DETAILS_PRICE, 136, text - 136 > 0 ? text - 136 : text);
    // Starts again at a fixed height, 8 below the lower edge of the left picture, whatever height
    // the name and price took.
    top = h - 136;
    row(STORE_PHONE_DETAILS_INSTRUCTION, 0, w);
    row(STORE_PHONE_DETAILS_HELP_LINK, 0, w);
    row(11, 0, w);
    FrameSetRect(Child(1), {0, top - 20}, {16, 16});
    // Marker, field and button share one line under the cursor, so they are placed directly and
    // the cursor then drops 30 for all of them.
    FrameSetRect(Child(STORE_PHONE_DETAILS_NUMBER), {24, top - 24}, {w / 2, 22});
    const Coord2f buy = FrameMeasure(Child(STORE_PHONE_DETAILS_BUY), {0, 0});
    FrameSetRect(Child(STORE_PHONE_DETAILS_BUY), {w - buy.x, top - buy.y}, buy);
    top -= 30;
    row(12, 0, w);
    FrameSetRect(Child(2), {0, 0}, {16, 16});
    const float third = w / 3;
    for (int32_t i = 0; i < 3; ++i) {
        // Relies on the privacy, support and terms codes being consecutive in that order. The
        // three links take equal thirds of the width along the bottom.
        const int32_t code = STORE_PHONE_DETAILS_PRIVACY + i;
        const Coord2f size = FrameMeasure(Child(code), {third, 0});
        FrameSetRect(Child(code), {third * float(i), 0}, {third, size.y});
    }
}

// ---- Help popup ----

int IStorePhoneHelpCreate(FrameId id, const char16_t* instruction) {
    // Cuts six strips side by side out of one picture, in fractions of 512 by 64. Strip 5 starts
    // at 415 and ends at 498, so all six fit in the width.
    for (uint32_t i = 0; i < STORE_PHONE_HELP_PANELS; ++i)
        IStorePhonePicture(id, int32_t(i), STORE_PHONE_HELP_ART, {STORE_PHONE_HELP_STRIP, STORE_PHONE_HELP_STRIP_CY},
                           {STORE_PHONE_HELP_STRIP / 512, STORE_PHONE_HELP_STRIP_CY / 64},
                           {STORE_PHONE_HELP_STRIP * float(i) / 512, 0});
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, instruction ? instruction : u""),
                                TEXT_PARAM_END};
    for (uint32_t i = 0; i < STORE_PHONE_HELP_PANELS; ++i) {
        // The first text alone takes the instruction as its parameter; a null instruction has
        // become an empty string above.
        CodedString text = i == 0 ? TextEncodeIdParams(s_storePhoneHelpTexts[0], params)
                                  : TextEncodeId(s_storePhoneHelpTexts[i]);
        IStorePhoneText(id, int32_t(STORE_PHONE_HELP_PANELS + i), text, CtlTextMlProc);
    }
    CodedString close = TextEncodeId(40);
    FrameCreate(id, 0x26300, STORE_PHONE_HELP_CLOSE, UiCtlBtnProc, &close, nullptr);
    FrameAddClass(id, UiCtlDlgProc, uint32_t{0});
    return 0;
}

// ---- Panel ----

class CStorePhonePanel : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        // The buy-now broadcast is acted on but not claimed: false is returned so that it
        // continues to other handling.
        if (hdr.msgId == STORE_MSG_BUY_NOW && hdr.param && *hdr.param)
            static_cast<CStorePhonePanel*>(Ptr(hdr))->StorePhoneSetItem();
        return false;
    }
    void OnCreate(const void* param) override;
    void OnRender(const void* param) override;
    void OnEvent(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override { StorePhoneLayoutCards(); }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    Coord2f Size(FrameId id) const {
        Coord2f size = {};
        FrameGetClientGeometry(id, nullptr, &size, nullptr, nullptr);
        return size;
    }
    // The size a child asks for when measured without a given width or height; the positions and
    // rectangles of the cards and details are computed from it.
    Coord2f Natural(int32_t code) const { return FrameMeasure(Child(code), {0, 0}); }
    void StorePhoneResetPositions();
    void StorePhoneLayoutCards();
    void StorePhoneSetItem();
    void StorePhoneChooseMethod(uint32_t method);
    void Query();
    void OnQueryResult(const KcStoreQuoteRecord& record);

    // Spring i drives child i: 0 and 1 are the cards, 2 and 3 the details panels. The child codes
    // must keep this order.
    SmoothSpring2 m_springs[STORE_PHONE_SPRINGS] = {};
    // Starts just out of range, so OnNotify refuses to send a purchase until an item has been
    // taken from the cart.
    uint32_t m_currentItem = NET_SHOP_ITEMS;
    uint32_t m_method = STORE_PHONE_METHOD_NONE;
};

// The order matters: the children must exist before their sizes are measured for the springs, and
// the event subscription must stand before StorePhoneSetItem sends the first query.
void CStorePhonePanel::OnCreate(const void*) {
    for (uint32_t method = 0; method < 2; ++method) {
        FrameCreate(m_frameId, STORE_PHONE_CHILD_STYLE, STORE_PHONE_CHILD_CARD0 + int32_t(method),
                    StorePhoneMethodCardProc, &method, nullptr);
    }
    for (uint32_t method = 0; method < 2; ++method) {
        FrameCreate(m_frameId, STORE_PHONE_CHILD_STYLE, STORE_PHONE_CHILD_DETAILS0 + int32_t(method),
                    StorePhoneDetailsProc, &method, nullptr);
    }
    for (SmoothSpring2& spring : m_springs)
        spring.smoothTime = STORE_PHONE_SPRING_SECONDS;
    FrameSubscribe(m_frameId, FRAME_MSG_RENDER);
    FrameSubscribe(m_frameId, FRAME_MSG_APP_EVENT);
    FrameSubscribe(m_frameId, STORE_MSG_BUY_NOW);
    StorePhoneResetPositions();
    StorePhoneLayoutCards();
    StorePhoneSetItem();
    FrameSetMouseInputMask(m_frameId, 0, ~0u);
}

// The cards a hundred pixels above the top, the details panels below the bottom.
void CStorePhonePanel::StorePhoneResetPositions() {
    const Coord2f size = Size(m_frameId);
    for (uint32_t i = 0; i < STORE_PHONE_SPRINGS; ++i) {
        const Coord2f natural = Natural(int32_t(i));
        SmoothSpring2& s = m_springs[i];
        s.valueX = (size.x - natural.x) / 2;
        s.valueY = i < 2 ? size.y + STORE_PHONE_CARD_ABOVE : -natural.y - STORE_PHONE_CARD_ABOVE;
        // Target equals value and the velocity is zero, so nothing moves until a target is
        // changed. A details panel 406 high rests at y -506, its upper edge 100 below the bottom.
        s.targetX = s.valueX;
        s.targetY = s.valueY;
        s.velocityX = s.velocityY = 0;
    }
}

// The cards centred a third and two thirds across, the details panels waiting below.
void CStorePhonePanel::StorePhoneLayoutCards() {
    const Coord2f size = Size(m_frameId);
    for (uint32_t i = 0; i < 2; ++i) {
        const Coord2f natural = Natural(int32_t(i));
        m_springs[i].targetX = size.x * float(i + 1) / 3 - natural.x / 2;
        m_springs[i].targetY = (size.y - natural.y) / 2;
    }
}

void CStorePhonePanel::Query() {
    // The flag is 1 for the first method and 0 for the second, the same coding OnNotify uses in
    // the purchase words.
    s_storePhoneProcs->query(m_currentItem, m_method == 0 ? 1 : 0);
    // Locks the whole panel while the answer is awaited; OnQueryResult enables it again and
    // destroys the wait text.
    FrameEnable(m_frameId, 0);
    if (!Child(STORE_PHONE_CHILD_WAIT)) {
        CodedString text = TextEncodeId(STORE_PHONE_TEXT_WAIT);
        if (FrameId wait = FrameCreate(m_frameId, STORE_STYLE_WAIT, STORE_PHONE_CHILD_WAIT, CtlTextProc, &text, nullptr))
            FrameAddClass(wait, UiCtlDlgProc, uint32_t{0});
    }
}

void CStorePhonePanel::StorePhoneSetItem() {
    StoreShopCart* cart = IStorePhoneCart();
    // Without a cart the panel keeps its previous item, method and positions.
    if (!cart)
        return;
    m_method = STORE_PHONE_METHOD_NONE;
    StorePhoneResetPositions();
    StorePhoneLayoutCards();
    // Has to be set before Query, which sends it; the purchase later uses the same code.
    m_currentItem = StoreShopCartGetBuyNowCode(cart);
    // Every buy-now item goes by the second method: it is asked for at once.
    m_method = 1;
    Query();
    FrameShow(Child(STORE_PHONE_CHILD_CARD0), 0);
    FrameShow(Child(STORE_PHONE_CHILD_CARD1), 0);
    // The first card and details panel show the second buy-now price, the other pair the third.
    const StorePriceRecord second = IStorePhonePrice(cart, false);
    const StorePriceRecord third = IStorePhonePrice(cart, true);
    FrameSendMessage(Child(STORE_PHONE_CHILD_CARD0), STORE_PHONE_MSG_RESET, &second, nullptr);
    FrameSendMessage(Child(STORE_PHONE_CHILD_DETAILS0), STORE_PHONE_MSG_PRICE, &second, nullptr);
    FrameSendMessage(Child(STORE_PHONE_CHILD_CARD1), STORE_PHONE_MSG_RESET, &third, nullptr);
    FrameSendMessage(Child(STORE_PHONE_CHILD_DETAILS1), STORE_PHONE_MSG_PRICE, &third, nullptr);
}

void CStorePhonePanel::StorePhoneChooseMethod(uint32_t method) {
    if (method == m_method)
        return;
    // Stored before Query runs, because the query's flag is derived from it. Choosing the current
    // method again returns above and sends nothing.
    m_method = method;
    if (method == STORE_PHONE_METHOD_NONE) {
        StorePhoneResetPositions();
        StorePhoneLayoutCards();
        return;
    }
    Query();
}

void CStorePhonePanel::OnRender(const void* param) {
    // A render message without data counts as zero elapsed time.
    const float dt = param ? static_cast<const FrameRenderMsg*>(param)->elapsed : 0;
    for (uint32_t i = 0; i < STORE_PHONE_SPRINGS; ++i) {
        SmoothSpring2Update(&m_springs[i], dt);
        FrameSetRect(Child(int32_t(i)), {m_springs[i].valueX, m_springs[i].valueY}, Natural(int32_t(i)));
    }
}

void CStorePhonePanel::OnQueryResult(const KcStoreQuoteRecord& record) {
    // Unlocking and removing the wait text come first so that they happen on failure and on a
    // withdrawn choice as well.
    FrameEnable(m_frameId, 1);
    if (FrameId wait = Child(STORE_PHONE_CHILD_WAIT))
        FrameDestroy(wait);
    // A currency outside the known range is handled like a reported error, and the whole record
    // goes to the parent, which can read the cause from it.
    if (record.error != 0 || record.word >= NET_SHOP_CURS) {
        if (record.error == 0)
            LogMsg(2, "StorePhoneOnQueryResult (currency %u): out of range, shown as a failure", record.word);
        FrameNotifyParent(m_frameId, STORE_PHONE_NOTIFY_PRESS, &record, nullptr);
        return;
    }
    if (m_method > 1)
        return; // the choice was taken back while the query ran
    const Coord2f size = Size(m_frameId);
    for (uint32_t i = 0; i < 2; ++i) {
        m_springs[i].targetX = STORE_PHONE_CARD_EDGE;
        // Puts the first card above the second at the left edge. With a panel 600 high and cards
        // 164 high, the targets are y 318 and 118.
        m_springs[i].targetY = size.y * float(2 - i) / 3 - Natural(int32_t(i)).y / 2;
    }
    // Maps the method to spring and child numbers: method 1 gives chosen 3 and other 2. The test
    // above keeps the method at 0 or 1, so the subtraction cannot wrap.
    const uint32_t chosen = 2 + m_method, other = 2 + (1 - m_method);
    m_springs[other].targetY = -Natural(int32_t(other)).y - STORE_PHONE_CARD_ABOVE;
    const Coord2f natural = Natural(int32_t(chosen));
    // Value and target are set together across, so the panel drops straight down from far above
    // instead of drifting sideways.
    m_springs[chosen].valueX = m_springs[chosen].targetX = (size.x - natural.x) / 2;
    m_springs[chosen].valueY = size.y + STORE_PHONE_DETAILS_ABOVE;
    m_springs[chosen].targetY = (size.y - natural.y) / 2;
    FrameId details = Child(int32_t(chosen));
    FrameShow(details, 1);
    // The reset goes first, clearing the number field and releasing the controls before the new
    // quote is filled in.
    FrameSendMessage(details, STORE_PHONE_MSG_RESET, nullptr, nullptr);
    FrameSendMessage(details, STORE_PHONE_MSG_RESULT, &record, nullptr);
}

void CStorePhonePanel::OnEvent(const void* param) {
    auto msg = static_cast<const FrameAppEventMsg*>(param);
    if (!msg || msg->code != NET_EVENT_STORE_QUOTE)
        return;
    // A record that is missing or too short must not be read as a full one, so a failed record is
    // built in its place.
    if (!msg->data || uint64_t{msg->bytes} < sizeof(KcStoreQuoteRecord)) {
        LogMsg(2, "StorePhoneOnQueryResult (%u bytes): short record, shown as a failure", msg->bytes);
        KcStoreQuoteRecord failed = {};
        failed.error = ~0u;
        // The leading word is kept as the error when it is there and not zero: four bytes holding
        // 5 report error 5. A zero would read as success, so that case keeps the all-ones error.
        if (msg->data && msg->bytes >= sizeof(uint32_t) && *static_cast<const uint32_t*>(msg->data))
            failed.error = *static_cast<const uint32_t*>(msg->data);
        OnQueryResult(failed);
        return;
    }
    OnQueryResult(*static_cast<const KcStoreQuoteRecord*>(msg->data));
}

void CStorePhonePanel::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    switch (notify->childCode) {
    case STORE_PHONE_CHILD_CARD0:
    case STORE_PHONE_CHILD_CARD1: {
        // The card's child code is itself the method number, which is why the card codes have to
        // be 0 and 1.
        const uint32_t method = uint32_t(notify->childCode);
        if (notify->notifyId == STORE_PHONE_NOTIFY_CHOSEN)
            StorePhoneChooseMethod(method);
        else if (notify->notifyId == STORE_PHONE_NOTIFY_PRESS && notify->result)
            *static_cast<uint32_t*>(notify->result) = method == m_method ? 1 : 0;
        break;
    }
    case STORE_PHONE_CHILD_DETAILS0:
    case STORE_PHONE_CHILD_DETAILS1: {
        if (notify->notifyId != STORE_PHONE_NOTIFY_PRESS)
            break;
        if (m_currentItem >= NET_SHOP_ITEMS) {
            LogMsg(2, "StorePhonePurchase (product %u): out of range, not sent", m_currentItem);
            break;
        }
        // Taken from the panel that sent the notification, not from m_method; 1 stands for the
        // first method, as in Query.
        const uint32_t flag = notify->childCode == STORE_PHONE_CHILD_DETAILS0 ? 1 : 0;
        const uint32_t words[3] = {m_currentItem, flag, 1};
        s_storePhoneProcs->purchase(words, static_cast<const char16_t*>(notify->data));
        break;
    }
    default: break;
    }
}

} // namespace

// Maps store items to the columns of the id table, with -1 for items that have none. Items 49 to
// 53 take groups 3 to 7, so item 51 gives 5.
int32_t StorePhoneProductGroup(uint32_t item) {
    if (item >= 37 && item <= 42)
        return 0;
    if (item == 19)
        return 1;
    if (item == 55)
        return 2;
    if (item >= 49 && item <= 53)
        return int32_t(item - 49 + 3);
    return -1;
}

// Turns a country code into a region number. DE gives 1; a well-formed code that is not listed
// gives 0 silently, while lower-case or longer codes are logged and also give 0.
uint32_t StorePhoneRegion(const char16_t code[4]) {
    const bool letters = code[0] >= u'A' && code[0] <= u'Z' && code[1] >= u'A' && code[1] <= u'Z' && code[2] == 0;
    if (!letters) {
        LogMsg(2, "StorePhoneRegion: the code is not two letters, first region taken");
        return 0;
    }
    for (uint32_t region = 0; region < STORE_PHONE_REGIONS; ++region)
        if (code[0] == s_storePhoneRegionCodes[region][0] && code[1] == s_storePhoneRegionCodes[region][1])
            return region;
    return 0;
}

// Region 1 has one set for both methods; elsewhere the method picks between the first two.
uint32_t StorePhoneLinkSet(uint32_t region, uint32_t method) {
    return region == 1 ? STORE_PHONE_SET_REGION1 : method == 0 ? 0 : 1;
}

// Returns 0 both for indexes outside the table and for empty entries, so the caller needs a single
// test.
uint32_t StorePhonePaywinId(uint32_t set, int32_t group) {
    if (set >= STORE_PHONE_SETS || group < 0 || uint32_t(group) >= STORE_PHONE_GROUPS)
        return 0;
    return s_storePhoneIds[set][group];
}

// Builds the page address, or returns false with an empty string. Item 51 in region 0 by the
// second method is group 5 of set 1, id 2126; in region 1 it is id 2127 with the language argument
// added.
bool StorePhoneLinkAddress(const char* page, uint32_t item, uint32_t region, uint32_t method,
                           char (&out)[STORE_PHONE_LINK_CHARS]) {
    // Terminates the buffer before the early returns, so it holds an empty string when no link
    // exists.
    out[0] = 0;
    const int32_t group = StorePhoneProductGroup(item);
    if (group < 0) {
        LogMsg(2, "StorePhoneOpenLink (item %u): not sold by telephone, no link", item);
        return false;
    }
    const uint32_t set = StorePhoneLinkSet(region, method);
    const uint32_t id = StorePhonePaywinId(set, group);
    if (!id)
        return false;
    StrPrintf(out, STORE_PHONE_LINK_CHARS, "%s%s?PaywinID=%u%s", STORE_PHONE_SITE, page, id,
              set == STORE_PHONE_SET_REGION1 ? "&langID=2" : "");
    return true;
}

// The pointer is kept, not the table's contents, so the table must outlive its use. Null restores
// the built-in procedures.
void StorePhoneSetProcs(const StorePhoneProcs* procs) {
    s_storePhoneProcs = procs ? procs : &s_storePhoneProcsProduct;
}

int StorePhonePaymentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStorePhonePanel>(hdr, param, result);
}

int StorePhoneMethodCardProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStorePhoneCard>(hdr, param, result);
}

int StorePhoneDetailsProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStorePhoneDetails>(hdr, param, result);
}

// Works without an instance object: what the popup needs after creation is found again through its
// child codes.
int StorePhoneHelpProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const void* create = param ? *static_cast<const void* const*>(param) : nullptr;
        IStorePhoneHelpCreate(id, static_cast<const char16_t*>(create));
        break;
    }
    case FRAME_MSG_NOTIFY: {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode == STORE_PHONE_HELP_CLOSE && notify->notifyId == CTL_BTN_NOTIFY_CLICKED) {
            StoreSoundClick();
            // The fade removes the popup when it ends, after which the help link can create a new
            // one.
            FrameFadeOpacity(id, 1.0f, 0.0f, STORE_FADE_SECONDS, FRAME_FADE_DESTROY);
        }
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float w = resized->clientWidth, h = resized->clientHeight;
        // At the measured width of 558 a column is 93 wide, leaving 10 beside each 83 wide strip.
        // The texts fill the space between the strips and the 40 kept for the close button.
        const float column = w / float(STORE_PHONE_HELP_PANELS);
        for (uint32_t i = 0; i < STORE_PHONE_HELP_PANELS; ++i) {
            FrameSetRect(FrameGetChild(id, int32_t(i)), {column * float(i), h - STORE_PHONE_HELP_STRIP_CY},
                         {STORE_PHONE_HELP_STRIP, STORE_PHONE_HELP_STRIP_CY});
            FrameSetRect(FrameGetChild(id, int32_t(STORE_PHONE_HELP_PANELS + i)), {column * float(i), 40},
                         {column, h - STORE_PHONE_HELP_STRIP_CY - 40});
        }
        const Coord2f close = FrameMeasure(FrameGetChild(id, STORE_PHONE_HELP_CLOSE), {0, 0});
        FrameSetRect(FrameGetChild(id, STORE_PHONE_HELP_CLOSE), {(w - close.x) / 2, 0}, close);
        break;
    }
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = {STORE_PHONE_HELP_STRIP * STORE_PHONE_HELP_PANELS + 60,
                                                                 320};
        return 0;
    default: break;
    }
    return FrameDefProc(hdr, param, result);
}
