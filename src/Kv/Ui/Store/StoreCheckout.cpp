/*
 * Runs the store's checkout page: a card form, an address form, a totals panel and the cart list,
 * under one panel that tells its parent when a purchase may go ahead. Totals are asked for through
 * a replaceable table of procedures and come back as an application event, which fills the totals
 * panel and names the payment options for the card form. Each form validates itself on every edit
 * and reports complete or not to the checkout, which keeps one flag per condition. On purchase the
 * parent sends a record that the checkout and both forms fill in turn. The rest is plain logic
 * without frames: card rules, expiry text, region ordering, address checks and date conversion.
 */
#include "Kv/Ui/Store/StoreCheckout.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstRegion.h"
#include "Kv/Const/ConstTime.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreNav.h"
#include "Kv/Ui/UiError.h"

#include <algorithm>

namespace {

constexpr uint32_t STORE_CHECKOUT_PANEL_STYLE = 0x300;
constexpr uint32_t STORE_CHECKOUT_CART_STYLE = 0x1300;
constexpr uint32_t STORE_CHECKOUT_EDIT_IME = CTL_EDIT_STYLE_ENABLE_IME;
constexpr uint32_t STORE_CHECKOUT_EDIT_DIGITS = CTL_EDIT_STYLE_NUMERIC;
constexpr uint32_t STORE_CHECKOUT_LABEL_STRONG = 0x8000;
constexpr uint32_t STORE_CARD_CHECK_STYLE = 0x8301;
constexpr uint32_t STORE_CARD_TEXT_NO_START = 44249;
constexpr uint32_t STORE_CARD_TEXT_YEAR = 8;
constexpr uint32_t STORE_CARD_ART = 200550;
constexpr uint32_t STORE_CARD_ART2 = 296977;

// Indexed by card type, so the order of the entries must follow the type numbers. StoreCardGetName
// guards the index.
const uint32_t s_storeCardNames[NET_SHOP_CARDS] = {100298, 34854, 34855, 34856, 34857,
                                                   34858,  34859, 34860, 34861, 34862,
                                                   34863,  34864, 34865, 34866};

// Counts UTF-16 units up to the terminator; a null pointer counts as empty, so callers need no
// check of their own.
uint32_t IStoreCheckoutLength(const char16_t* text) {
    uint32_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

// The first words of the totals record are the totals panel's record.
StoreTotalsRecord IStoreCheckoutTotals(const KcStoreProductsRecord& record) {
    // Positional initialisation: the order here must match the member order of StoreTotalsRecord,
    // with the amounts copied one by one after it.
    StoreTotalsRecord totals{record.error, record.w1, record.w3, record.zero, {}};
    for (uint32_t i = 0; i < STORE_TOTALS_AMOUNTS; ++i)
        totals.amounts[i] = record.f[i];
    return totals;
}

void IStoreCheckoutGetTotals(uint32_t count, const uint32_t* codes, const uint32_t* counts) {
    KcApiStoreGetProducts(count, codes, counts);
}

void IStoreCheckoutShowError(FrameId parent, int32_t childCode, uint32_t eventCode,
                             uint32_t error) {
    UiErrorRecord record{};
    record.code = error;
    UiErrorShow(parent, childCode, eventCode, &record);
}

const StoreCheckoutProcs s_storeCheckoutProcsProduct = {IStoreCheckoutGetTotals,
                                                        IStoreCheckoutShowError};
// Shared by every checkout panel. StoreCheckoutSetProcs swaps it, so requests and error boxes must
// go through this pointer and not call the functions above directly.
const StoreCheckoutProcs* s_storeCheckoutProcs = &s_storeCheckoutProcsProduct;

uint32_t IStoreCheckoutYear() {
    uint32_t year = 0, month = 0, day = 0;
    StoreDateFromFileTime(TimeGetFileTime(), &year, &month, &day);
    return year;
}

FrameId IStoreCheckoutText(FrameId parent, uint32_t style, int32_t code, uint32_t textId) {
    CodedString text = TextEncodeId(textId);
    return FrameCreate(parent, style, code, CtlTextProc, &text, nullptr);
}

// The height comes from the list's own font, so the frame has to exist before it can be sized.
FrameId IStoreCheckoutList(FrameId parent, uint32_t style, int32_t code) {
    FrameId list = FrameCreate(parent, style, code, UiCtlDropListProc, nullptr, nullptr);
    if (list)
        FrameSetRect(list, {0, 0}, {STORE_CARD_LIST_WIDTH, FrameGetFontHeight(list)});
    return list;
}

// Each item's value is the month number, 1 to 12, so ListValue returns a month that can be used
// directly instead of a list index.
void IStoreCheckoutMonths(FrameId list) {
    for (uint32_t month = 1; month <= 12; ++month)
        CtlDropListAddItem(list, TextEncodeId(ConstTimeGetMonthName(month)), month);
}

// Adds one item for each year from first to last inclusive, with the year itself as the item's
// value. Nothing is added when first is greater than last.
void IStoreCheckoutYears(FrameId list, uint32_t first, uint32_t last) {
    for (uint32_t year = first; year <= last; ++year) {
        char16_t digits[12];
        uint32_t n = 0;
        char16_t reversed[12];
        // The digits come out lowest first and are turned round below: 2031 gives 1, 3, 0, 2 and
        // then "2031". The n == 0 test makes zero print as one digit, and 12 units hold the ten
        // digits of any 32-bit value with its terminator.
        for (uint32_t v = year; n == 0 || v; v /= 10)
            reversed[n++] = char16_t(u'0' + v % 10);
        for (uint32_t i = 0; i < n; ++i)
            digits[i] = reversed[n - 1 - i];
        digits[n] = 0;
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, digits),
                                    TEXT_PARAM_END};
        CtlDropListAddItem(list, TextEncodeIdParams(STORE_CARD_TEXT_YEAR, params), year);
    }
}

void IStoreCheckoutPicture(FrameId parent, uint32_t style, int32_t code, uint32_t fileId,
                           Coord2f size, Coord2f extent) {
    FrameId picture = FrameCreate(parent, style, code, CtlImgProc, nullptr, nullptr);
    if (!picture)
        return;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    // Without a material the picture child stays, but empty. The handle made here is closed as
    // soon as the control has been given the image.
    if (HGrMaterial material = StoreMaterialFromTexture(path, false)) {
        CtlImgSetImage(picture, material, size, extent, {0, 0});
        HandleClose(material);
    }
}

// Visible children stacked from the top with a line between; their total height.
float IStoreCheckoutStack(FrameId panel, const int32_t* codes, uint32_t count, float width,
                          float top, bool place) {
    // One pass serves both measuring and placing, so the height reported by OnMeasure matches what
    // OnResized lays out. With place false nothing moves and top is not used.
    const float line = FrameGetFontHeight(panel);
    float used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        FrameId child = FrameGetChild(panel, codes[i]);
        // Hidden rows take neither height nor a gap, which is why a change of visibility has to be
        // followed by FrameInvalidateSize.
        if (!child || !FrameIsShown(child))
            continue;
        const Coord2f size = FrameMeasure(child, {width, 0});
        // The gap goes in front of a row only once something has been stacked, so there is none at
        // the top or the bottom. With a line of 16 and rows of 30 and 20, the second row starts 46
        // below the top and the total is 66.
        if (used > 0)
            used += line;
        // Y grows upwards, so a row's origin is its lower edge: top less what is used less its own
        // height.
        if (place)
            FrameSetRect(child, {0, top - used - size.y}, {width, size.y});
        used += size.y;
    }
    return used;
}

// ---- Payment panel ----

struct StoreCheckoutFieldRow {
    // One labelled edit field: the child code, the caption's text id, the edit style and the most
    // characters it takes. Both forms build their fields from tables of these.
    int32_t code;
    uint32_t caption;
    uint32_t editStyle;
    uint32_t chars;
};
// The longest limit here is 64. CStoreCardPanel::Chars reads into 80 units, so a longer field
// would need that buffer to grow, and the matching member of StorePurchaseRecord too.
const StoreCheckoutFieldRow s_storeCardFields[] = {
    {STORE_CARD_CHILD_HOLDER, 34879, STORE_CHECKOUT_EDIT_IME, 64},
    {STORE_CARD_CHILD_NUMBER, 34882, STORE_CHECKOUT_EDIT_DIGITS, 19},
    {STORE_CARD_CHILD_SECURITY, 34884, STORE_CHECKOUT_EDIT_DIGITS, 4},
    {STORE_CARD_CHILD_BANK1, 43664, 0, 64},
    {STORE_CARD_CHILD_BANK2, 43663, 0, 64},
    {STORE_CARD_CHILD_BANK3, 43662, STORE_CHECKOUT_EDIT_DIGITS, 8},
    {STORE_CARD_CHILD_ISSUE, 43665, STORE_CHECKOUT_EDIT_DIGITS, 32},
};

// The payment form. The chosen option decides which rows are visible and which checks apply;
// ShowOption handles a change of option, Validate reports completeness to the parent, and Fill
// copies the form into a purchase record.
class CStoreCardPanel : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    uint32_t Chars(int32_t code) const;
    uint32_t ListValue(int32_t code) const;
    bool Checked() const;
    // The slot of the chosen option, NET_SHOP_CARDS when none.
    uint32_t ChosenSlot() const;
    void Reset();
    void Fill(StorePurchaseRecord* record) const;
    void TakeOptions(const KcStoreProductsRecord& record);
    void ShowOption(uint32_t slot);
    void ShowNote(uint32_t slot);
    void Validate();
    float Rows(float width, float top, bool place);

    // Indexed by the option's position in the totals record, not by its position in the drop list.
    // The two differ once an option is left out of the list; each list item carries its slot as
    // its value.
    StoreCardOption m_cardData[NET_SHOP_CARDS] = {};
};

bool CStoreCardPanel::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                                   int* answer) {
    // Without an instance behind the header there is no panel to act on, so the message is left
    // unhandled.
    if (!hdr.param || !*hdr.param)
        return false;
    auto panel = static_cast<CStoreCardPanel*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_CARD_MSG_RESET:
        panel->Reset();
        break;
    // The record belongs to the sender and is written in place; the cast is needed because message
    // parameters arrive as const.
    case STORE_CARD_MSG_FILL:
        if (param)
            panel->Fill(static_cast<StorePurchaseRecord*>(const_cast<void*>(param)));
        break;
    case STORE_CARD_MSG_OPTIONS:
        if (param)
            panel->TakeOptions(*static_cast<const KcStoreProductsRecord*>(param));
        break;
    case STORE_CARD_MSG_GET_OPTIONS:
        // Hands out a pointer into the panel itself, valid only while the panel lives. The array
        // has NET_SHOP_CARDS entries, and slots that no option has filled are zero.
        if (result)
            *static_cast<const StoreCardOption**>(result) = panel->m_cardData;
        break;
    default:
        return false;
    }
    *answer = 0;
    return true;
}

void CStoreCardPanel::OnCreate(const void*) {
    for (const StoreCheckoutFieldRow& f : s_storeCardFields)
        StoreFieldCreate(m_frameId, STORE_CHECKOUT_PANEL_STYLE, f.code, f.editStyle, f.caption,
                         f.chars);
    IStoreCheckoutText(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CARD_CHILD_LABEL_CARD, 40462);
    IStoreCheckoutText(m_frameId, STORE_CHECKOUT_PANEL_STYLE | STORE_CHECKOUT_LABEL_STRONG,
                       STORE_CARD_CHILD_LABEL_EXPIRY, 34886);
    IStoreCheckoutText(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CARD_CHILD_NOTE,
                       STORE_CARD_TEXT_NOTE);
    IStoreCheckoutText(m_frameId, STORE_CHECKOUT_PANEL_STYLE | STORE_CHECKOUT_LABEL_STRONG,
                       STORE_CARD_CHILD_LABEL_START, 43666);
    // Read once at creation: the expiry list runs from this year to STORE_CARD_YEARS_AHEAD later,
    // and the start list ends at this year. The max below leaves the start list with one entry,
    // its first year, if the clock stands before STORE_CARD_START_FIRST_YEAR.
    const uint32_t year = IStoreCheckoutYear();
    if (FrameId list = IStoreCheckoutList(m_frameId, STORE_CHECKOUT_PANEL_STYLE,
                                          STORE_CARD_CHILD_EXPIRY_MONTH))
        IStoreCheckoutMonths(list);
    if (FrameId list =
            IStoreCheckoutList(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CARD_CHILD_EXPIRY_YEAR))
        IStoreCheckoutYears(list, year, year + STORE_CARD_YEARS_AHEAD);
    if (FrameId list =
            IStoreCheckoutList(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CARD_CHILD_START_MONTH))
        IStoreCheckoutMonths(list);
    if (FrameId list =
            IStoreCheckoutList(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CARD_CHILD_START_YEAR))
        IStoreCheckoutYears(list, STORE_CARD_START_FIRST_YEAR,
                            std::max(year, STORE_CARD_START_FIRST_YEAR));
    CodedString check = TextEncodeId(STORE_CARD_TEXT_NO_START);
    FrameCreate(m_frameId, STORE_CARD_CHECK_STYLE, STORE_CARD_CHILD_NO_START, UiCtlBtnProc, &check,
                nullptr);
    IStoreCheckoutPicture(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CARD_CHILD_PICTURE,
                          STORE_CARD_ART, {128, 32}, {1, 1});
    IStoreCheckoutPicture(m_frameId, STORE_CHECKOUT_PANEL_STYLE | FRAME_STYLE_HIDDEN,
                          STORE_CARD_CHILD_PICTURE2, STORE_CARD_ART2, {48, 29}, {0.75f, 0.453125f});
    // Enabled once the totals have named the options.
    IStoreCheckoutList(m_frameId, 0x1302, STORE_CARD_CHILD_OPTIONS);
    // Has to come last, since Reset clears, selects and shows children that must exist by then.
    Reset();
}

// Gives the length of a field's text, which is all that Validate needs; the text itself is read
// only in Fill.
uint32_t CStoreCardPanel::Chars(int32_t code) const {
    char16_t text[80] = {};
    CtlEditGetText(Child(code), uint32_t(std::size(text)), text);
    return IStoreCheckoutLength(text);
}

uint32_t CStoreCardPanel::ListValue(int32_t code) const {
    const FrameId list = Child(code);
    const uint32_t index = CtlDropListGetSelection(list);
    // Returns 0 when nothing is selected. Months start at 1, so 0 cannot be mistaken for a choice.
    return index < CtlDropListGetCount(list) ? CtlDropListGetItemValue(list, index) : 0;
}

bool CStoreCardPanel::Checked() const {
    // Starting from zero makes a query that nobody answers count as unchecked.
    uintptr_t checked = 0;
    FrameSendMessage(Child(STORE_CARD_CHILD_NO_START), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    return checked != 0;
}

uint32_t CStoreCardPanel::ChosenSlot() const {
    const FrameId list = Child(STORE_CARD_CHILD_OPTIONS);
    const uint32_t index = CtlDropListGetSelection(list);
    if (index >= CtlDropListGetCount(list))
        return NET_SHOP_CARDS;
    // Translates the list position to the slot stored as the item's value. For options of card
    // types 1, 3 and 2 the list holds slots 0 and 2, so list index 1 means slot 2. The min keeps
    // the result within the range that callers compare against.
    return std::min(CtlDropListGetItemValue(list, index), NET_SHOP_CARDS);
}

void CStoreCardPanel::ShowNote(uint32_t slot) {
    // An option without fields has no note. With no valid slot the note stays visible and keeps
    // the text it had.
    const bool none = slot < NET_SHOP_CARDS && m_cardData[slot].cardType == STORE_CARD_NO_FIELDS;
    FrameShow(Child(STORE_CARD_CHILD_NOTE), none ? 0 : 1);
    if (slot >= NET_SHOP_CARDS)
        return;
    char16_t value[12] = {};
    uint32_t n = 0;
    char16_t reversed[12];
    // Writes the option's value in decimal, lowest digit first, then reversed. The buffer was
    // zeroed and a 32-bit value has at most ten digits, so the text stays terminated.
    for (uint32_t v = m_cardData[slot].value; n == 0 || v; v /= 10)
        reversed[n++] = char16_t(u'0' + v % 10);
    for (uint32_t i = 0; i < n; ++i)
        value[i] = reversed[n - 1 - i];
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, value),
                                TEXT_PARAM_END};
    CtlTextSetCodedText(Child(STORE_CARD_CHILD_NOTE),
                        TextEncodeIdParams(STORE_CARD_TEXT_NOTE, params));
}

void CStoreCardPanel::Reset() {
    // The holder's name is left out on purpose of this list's effect: Reset keeps it while the
    // number, security code, bank fields and issue number are emptied. The list of payment options
    // and its selection are not touched either.
    for (int32_t code : {STORE_CARD_CHILD_NUMBER, STORE_CARD_CHILD_SECURITY, STORE_CARD_CHILD_BANK3,
                         STORE_CARD_CHILD_BANK2, STORE_CARD_CHILD_BANK1, STORE_CARD_CHILD_ISSUE})
        CtlEditSetText(Child(code), u"");
    // Index 0 is the first month and the first year of each list, so the dates are set again to a
    // definite value and not to blank.
    for (int32_t code : {STORE_CARD_CHILD_EXPIRY_MONTH, STORE_CARD_CHILD_EXPIRY_YEAR,
                         STORE_CARD_CHILD_START_MONTH, STORE_CARD_CHILD_START_YEAR})
        CtlDropListSelect(Child(code), 0);
    for (int32_t code : {STORE_CARD_CHILD_HOLDER, STORE_CARD_CHILD_NUMBER,
                         STORE_CARD_CHILD_SECURITY, STORE_CARD_CHILD_EXPIRY_MONTH,
                         STORE_CARD_CHILD_EXPIRY_YEAR, STORE_CARD_CHILD_LABEL_EXPIRY})
        FrameShow(Child(code), 1);
    for (int32_t code :
         {STORE_CARD_CHILD_BANK1, STORE_CARD_CHILD_BANK2, STORE_CARD_CHILD_BANK3,
          STORE_CARD_CHILD_ISSUE, STORE_CARD_CHILD_LABEL_START, STORE_CARD_CHILD_START_MONTH,
          STORE_CARD_CHILD_START_YEAR, STORE_CARD_CHILD_NO_START, STORE_CARD_CHILD_PICTURE2})
        FrameShow(Child(code), 0);
    ShowNote(0);
}

void CStoreCardPanel::TakeOptions(const KcStoreProductsRecord& record) {
    const FrameId list = Child(STORE_CARD_CHILD_OPTIONS);
    // Options are taken from the first usable answer only. Totals arrive again after each cart
    // change, and refilling the list then would throw away the player's choice and move the key
    // focus.
    if (CtlDropListGetCount(list) != 0)
        return;
    // The caller checked the count against the slots.
    const uint32_t optionCount = std::min(record.count, NET_SHOP_CARDS);
    // Holds a list index; NET_SHOP_CARDS stands for none found.
    uint32_t preferred = NET_SHOP_CARDS;
    for (uint32_t i = 0; i < optionCount; ++i) {
        const uint32_t type = record.second[i];
        const uint32_t value = record.first[i];
        // A type outside the known range would index past the name table and has no field rules,
        // so the option is dropped. The loop goes on, and later options keep their own slot
        // numbers.
        if (type == NET_SHOP_CARD_INVALID || type >= NET_SHOP_CARDS) {
            LogMsg(2, "Store: payment option %u of card type %u skipped", i, type);
            continue;
        }
        // Stored before the next test, so options of types 3 and 5 are known to
        // STORE_CARD_MSG_GET_OPTIONS although they never appear in the list.
        m_cardData[i] = {type, value};
        if (type == 3 || type == 5)
            continue;
        if (value == STORE_CARD_PLAIN) {
            CtlDropListAddItem(list, TextEncodeId(StoreCardGetName(type)), i);
        } else {
            // Any value other than STORE_CARD_PLAIN wraps the card's name in the preferred text
            // and makes the option the default. If several qualify, the last one added is
            // selected.
            TextWordArray name;
            const TextParam params[] = {
                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                              TextEncodeIdTo(&name, StoreCardGetName(type))),
                TEXT_PARAM_END};
            CtlDropListAddItem(list, TextEncodeIdParams(STORE_CARD_TEXT_PREFERRED, params), i);
            preferred = CtlDropListGetCount(list) - 1;
        }
    }
    // With no usable option the list stays as it was created, and the next totals answer gets
    // another try because the count is still zero.
    if (CtlDropListGetCount(list) == 0)
        return;
    CtlDropListSelect(list, preferred < NET_SHOP_CARDS ? preferred : 0);
    FrameEnable(list, 1);
    // Called directly, so the rows match the selection without relying on a notification from the
    // list.
    ShowOption(ChosenSlot());
}

void CStoreCardPanel::ShowOption(uint32_t slot) {
    if (slot >= NET_SHOP_CARDS)
        return;
    // Rows follow the field bits of the card type. Number and security code share the holder bit,
    // so they appear and vanish together with the name.
    const uint32_t fields = StoreCardGetFields(m_cardData[slot].cardType);
    const bool holder = (fields & STORE_CARD_FIELD_HOLDER) != 0;
    for (int32_t code :
         {STORE_CARD_CHILD_HOLDER, STORE_CARD_CHILD_NUMBER, STORE_CARD_CHILD_SECURITY})
        FrameShow(Child(code), holder);
    for (int32_t code : {STORE_CARD_CHILD_BANK1, STORE_CARD_CHILD_BANK2, STORE_CARD_CHILD_BANK3})
        FrameShow(Child(code), (fields & STORE_CARD_FIELD_BANK) != 0);
    for (int32_t code : {STORE_CARD_CHILD_EXPIRY_MONTH, STORE_CARD_CHILD_EXPIRY_YEAR,
                         STORE_CARD_CHILD_LABEL_EXPIRY})
        FrameShow(Child(code), (fields & STORE_CARD_FIELD_EXPIRY) != 0);
    for (int32_t code : {STORE_CARD_CHILD_ISSUE, STORE_CARD_CHILD_LABEL_START,
                         STORE_CARD_CHILD_START_MONTH, STORE_CARD_CHILD_START_YEAR})
        FrameShow(Child(code), (fields & STORE_CARD_FIELD_START) != 0);
    for (int32_t code : {STORE_CARD_CHILD_NO_START, STORE_CARD_CHILD_PICTURE2})
        FrameShow(Child(code), (fields & STORE_CARD_FIELD_NO_START) != 0);
    ShowNote(slot);
    FrameSetKeyFocus(
        StoreFieldGetEdit(Child(holder ? STORE_CARD_CHILD_HOLDER : STORE_CARD_CHILD_NUMBER)));
    // A new option changes what counts as complete even if no text changed, so the parent must be
    // told again. The size is invalidated because the set of visible rows, and with it the height,
    // may differ.
    Validate();
    FrameInvalidateSize(m_frameId);
}

void CStoreCardPanel::Validate() {
    // Gathers lengths and list values into a plain form and leaves the decision to
    // StoreCardComplete, which needs no frames. The result goes to the parent every time, changed
    // or not; the checkout uses each report to restart its idle timer.
    const uint32_t slot = ChosenSlot();
    StoreCardForm form{};
    form.chosen = slot < NET_SHOP_CARDS;
    // Without a choice the type is set to the invalid one, since m_cardData must not be indexed
    // with NET_SHOP_CARDS.
    form.cardType = form.chosen ? m_cardData[slot].cardType : NET_SHOP_CARD_INVALID;
    form.holderChars = Chars(STORE_CARD_CHILD_HOLDER);
    form.numberChars = Chars(STORE_CARD_CHILD_NUMBER);
    form.securityChars = Chars(STORE_CARD_CHILD_SECURITY);
    form.bankChars[0] = Chars(STORE_CARD_CHILD_BANK1);
    form.bankChars[1] = Chars(STORE_CARD_CHILD_BANK2);
    form.bankChars[2] = Chars(STORE_CARD_CHILD_BANK3);
    form.noStart = Checked();
    form.startMonth = ListValue(STORE_CARD_CHILD_START_MONTH);
    form.startYear = ListValue(STORE_CARD_CHILD_START_YEAR);
    form.expiryMonth = ListValue(STORE_CARD_CHILD_EXPIRY_MONTH);
    form.expiryYear = ListValue(STORE_CARD_CHILD_EXPIRY_YEAR);
    const uint32_t complete = StoreCardComplete(form) ? 1 : 0;
    FrameNotifyParent(m_frameId, STORE_CARD_NOTIFY_COMPLETE, &complete, nullptr);
}

// Writes only what applies to the chosen type: expiry, start date, issue number and bank fields
// keep the sender's values when skipped. Without a chosen option the record is not touched at all,
// so the sender should hand it over initialised.
void CStoreCardPanel::Fill(StorePurchaseRecord* record) const {
    const uint32_t slot = ChosenSlot();
    if (slot >= NET_SHOP_CARDS) {
        LogMsg(2, "Store: purchase without a payment option");
        return;
    }
    const uint32_t type = m_cardData[slot].cardType;
    record->cardType = type;
    CtlEditGetText(Child(STORE_CARD_CHILD_NUMBER), uint32_t(std::size(record->cardNumber)),
                   record->cardNumber);
    CtlEditGetText(Child(STORE_CARD_CHILD_SECURITY), uint32_t(std::size(record->securityCode)),
                   record->securityCode);
    // Bank payments have no expiry rows, and the lists behind them would still give their selected
    // month and year, so the text is not written for them.
    if (type != STORE_CARD_BANK)
        StoreCardFormatExpiry(ListValue(STORE_CARD_CHILD_EXPIRY_MONTH),
                              ListValue(STORE_CARD_CHILD_EXPIRY_YEAR), record->expiry,
                              uint32_t(std::size(record->expiry)));
    CtlEditGetText(Child(STORE_CARD_CHILD_HOLDER), uint32_t(std::size(record->holder)),
                   record->holder);
    if (StoreCardGetFields(type) & STORE_CARD_FIELD_START) {
        char16_t issue[40] = {};
        CtlEditGetText(Child(STORE_CARD_CHILD_ISSUE), uint32_t(std::size(issue)), issue);
        record->issueNumber = StoreCardParseIssue(issue);
        // Both conditions are needed: the check box keeps its state while hidden, so a tick left
        // from another card type must not wipe the start date of a type that does not offer the
        // choice. Zero month and year stand for no start date.
        if ((StoreCardGetFields(type) & STORE_CARD_FIELD_NO_START) && Checked()) {
            record->startMonth = 0;
            record->startYear = 0;
        } else {
            record->startMonth = ListValue(STORE_CARD_CHILD_START_MONTH);
            record->startYear = StoreCardStartYear(ListValue(STORE_CARD_CHILD_START_YEAR));
        }
    }
    if (type == STORE_CARD_BANK) {
        CtlEditGetText(Child(STORE_CARD_CHILD_BANK1), uint32_t(std::size(record->bank1)),
                       record->bank1);
        CtlEditGetText(Child(STORE_CARD_CHILD_BANK2), uint32_t(std::size(record->bank2)),
                       record->bank2);
        CtlEditGetText(Child(STORE_CARD_CHILD_BANK3), uint32_t(std::size(record->bank3)),
                       record->bank3);
    }
}

void CStoreCardPanel::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    const int32_t code = notify->childCode;
    // Relies on the child codes of the edit fields lying together from HOLDER to ISSUE. A new
    // field outside that range would not trigger validation.
    if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED && code >= STORE_CARD_CHILD_HOLDER &&
        code <= STORE_CARD_CHILD_ISSUE) {
        Validate();
    } else if (code == STORE_CARD_CHILD_NO_START &&
               (notify->notifyId == CTL_BTN_NOTIFY_CHECKED ||
                notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)) {
        // Unticking the box makes the start date apply again, so its lists are enabled exactly
        // when the box is clear. Validation follows because the start date check is switched on or
        // off with it.
        const uint32_t use = notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED ? 1 : 0;
        FrameEnable(Child(STORE_CARD_CHILD_START_MONTH), use);
        FrameEnable(Child(STORE_CARD_CHILD_START_YEAR), use);
        Validate();
    } else if (notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
        if (code == STORE_CARD_CHILD_OPTIONS)
            ShowOption(ChosenSlot());
        else if (code >= STORE_CARD_CHILD_EXPIRY_MONTH && code <= STORE_CARD_CHILD_START_YEAR)
            Validate();
    }
}

// Top to bottom order of the rows. The stack skips hidden ones, so this one table covers each card
// type; a child missing here would never be placed.
const int32_t s_storeCardRows[] = {
    STORE_CARD_CHILD_LABEL_CARD,  STORE_CARD_CHILD_OPTIONS,      STORE_CARD_CHILD_NOTE,
    STORE_CARD_CHILD_PICTURE,     STORE_CARD_CHILD_HOLDER,       STORE_CARD_CHILD_NUMBER,
    STORE_CARD_CHILD_SECURITY,    STORE_CARD_CHILD_BANK1,        STORE_CARD_CHILD_BANK2,
    STORE_CARD_CHILD_BANK3,       STORE_CARD_CHILD_LABEL_EXPIRY, STORE_CARD_CHILD_EXPIRY_MONTH,
    STORE_CARD_CHILD_EXPIRY_YEAR, STORE_CARD_CHILD_LABEL_START,  STORE_CARD_CHILD_NO_START,
    STORE_CARD_CHILD_PICTURE2,    STORE_CARD_CHILD_START_MONTH,  STORE_CARD_CHILD_START_YEAR,
    STORE_CARD_CHILD_ISSUE,
};

void CStoreCardPanel::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    IStoreCheckoutStack(m_frameId, s_storeCardRows, uint32_t(std::size(s_storeCardRows)),
                        msg->clientWidth, msg->clientHeight, true);
}

void CStoreCardPanel::OnMeasure(const void* param) {
    auto msg = static_cast<const FrameMeasureMsg*>(param);
    *msg->desired = {msg->availWidth, IStoreCheckoutStack(m_frameId, s_storeCardRows,
                                                          uint32_t(std::size(s_storeCardRows)),
                                                          msg->availWidth, 0, false)};
}

// ---- Billing address panel ----

// A field takes no more than its record holds before the terminator, so nothing the
// player typed is cut when the record is filled; the two street lines share one field
// with a line break between them.
#define STORE_ADDRESS_CHARS(member) uint32_t(std::size(StorePurchaseRecord{}.member) - 1)
// The first line's share of the record's street text. The second line gets the remainder less one
// for the line break, so the two always fit together.
constexpr uint32_t STORE_ADDRESS_STREET_CHARS = 32;
const StoreCheckoutFieldRow s_storeAddressFields[] = {
    {STORE_ADDRESS_CHILD_STREET, 34872, STORE_CHECKOUT_EDIT_IME, STORE_ADDRESS_STREET_CHARS},
    {STORE_ADDRESS_CHILD_STREET2, 1, STORE_CHECKOUT_EDIT_IME,
     STORE_ADDRESS_CHARS(street) - STORE_ADDRESS_STREET_CHARS - 1},
    {STORE_ADDRESS_CHILD_CITY, 36095, STORE_CHECKOUT_EDIT_IME, STORE_ADDRESS_CHARS(city)},
    {STORE_ADDRESS_CHILD_STATE_NAME, 40399, STORE_CHECKOUT_EDIT_IME, STORE_ADDRESS_CHARS(stateName)},
    {STORE_ADDRESS_CHILD_COUNTRY_NAME, 40399, STORE_CHECKOUT_EDIT_IME, STORE_ADDRESS_CHARS(countryName)},
    {STORE_ADDRESS_CHILD_POSTAL, 34887, 0, STORE_ADDRESS_CHARS(postalCode)},
};
#undef STORE_ADDRESS_CHARS

// The address form. It remembers the chosen region codes, derives from them which of the extra
// rows are visible, and reports completeness to the parent after each change.
class CStoreAddressPanel : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnEnable(const void* param) override;
    void OnLanguageChanged(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void FillLists();
    void ApplyVisibility();
    void Validate();
    void Fill(StorePurchaseRecord* record) const;

    // Points to code text that the panel does not own; "__" means no country is chosen. Keeping
    // the code and not the list index lets the choice survive a refill.
    const char* m_country = "__";
    // Null until FillLists has run once, hence the null tests before it is used for a selection.
    const char* m_state = nullptr;
};

bool CStoreAddressPanel::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*,
                                      int* answer) {
    if (hdr.msgId != STORE_ADDRESS_MSG_FILL || !hdr.param || !*hdr.param)
        return false;
    if (param)
        static_cast<CStoreAddressPanel*>(Ptr(hdr))->Fill(
            static_cast<StorePurchaseRecord*>(const_cast<void*>(param)));
    *answer = 0;
    return true;
}

void CStoreAddressPanel::OnCreate(const void*) {
    for (const StoreCheckoutFieldRow& f : s_storeAddressFields) {
        const bool hidden =
            f.code == STORE_ADDRESS_CHILD_STATE_NAME || f.code == STORE_ADDRESS_CHILD_COUNTRY_NAME;
        StoreFieldCreate(m_frameId, STORE_CHECKOUT_PANEL_STYLE | (hidden ? FRAME_STYLE_HIDDEN : 0),
                         f.code, f.editStyle, f.caption, f.chars);
    }
    IStoreCheckoutText(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_ADDRESS_CHILD_LABEL, 40461);
    IStoreCheckoutText(m_frameId, STORE_CHECKOUT_PANEL_STYLE | STORE_CHECKOUT_LABEL_STRONG,
                       STORE_ADDRESS_CHILD_LABEL_COUNTRY, 36097);
    IStoreCheckoutText(
        m_frameId, STORE_CHECKOUT_PANEL_STYLE | STORE_CHECKOUT_LABEL_STRONG | FRAME_STYLE_HIDDEN,
        STORE_ADDRESS_CHILD_LABEL_STATE, 36096);
    IStoreCheckoutList(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_ADDRESS_CHILD_COUNTRIES);
    IStoreCheckoutList(m_frameId, STORE_CHECKOUT_PANEL_STYLE | FRAME_STYLE_HIDDEN,
                       STORE_ADDRESS_CHILD_STATES);
    // Needs both lists created. It also sets m_country and m_state from the selection, so the
    // codes agree with the lists from the start.
    FillLists();
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
}

void CStoreAddressPanel::FillLists() {
    const FrameId countries = Child(STORE_ADDRESS_CHILD_COUNTRIES);
    const FrameId states = Child(STORE_ADDRESS_CHILD_STATES);
    // Refilled on creation and on a change of language, since the order depends on the translated
    // names. An index from before the refill may mean another region afterwards, so the selection
    // is restored by code.
    StoreRegionListFill(countries, false);
    StoreRegionListFill(states, true);
    // Item 1 is the fallback when the remembered code is not found in the list.
    if (!StoreRegionListSelect(countries, m_country))
        CtlDropListSelect(countries, 1);
    if (!m_state || !StoreRegionListSelect(states, m_state))
        CtlDropListSelect(states, 1);
    // Read back from the lists, so that after a fallback the members name what is really selected.
    m_country = StoreRegionListGetCode(countries);
    m_state = StoreRegionListGetCode(states);
}

void CStoreAddressPanel::ApplyVisibility() {
    // The state rows exist for "US" only. The typed name fields open for the code "Ot": the
    // country's when that is the country, the state's when the country is "US" and that is the
    // state.
    const bool us = StoreRegionIs(m_country, "US");
    FrameShow(Child(STORE_ADDRESS_CHILD_COUNTRY_NAME), StoreRegionIs(m_country, "Ot"));
    FrameShow(Child(STORE_ADDRESS_CHILD_STATES), us);
    FrameShow(Child(STORE_ADDRESS_CHILD_LABEL_STATE), us);
    FrameShow(Child(STORE_ADDRESS_CHILD_STATE_NAME), us && StoreRegionIs(m_state, "Ot"));
}

void CStoreAddressPanel::Validate() {
    // Only emptiness matters here, so three characters and a terminator are enough and longer text
    // may be cut.
    char16_t street[4] = {}, city[4] = {}, stateName[4] = {}, countryName[4] = {}, postal[4] = {};
    CtlEditGetText(Child(STORE_ADDRESS_CHILD_STREET), 4, street);
    CtlEditGetText(Child(STORE_ADDRESS_CHILD_CITY), 4, city);
    CtlEditGetText(Child(STORE_ADDRESS_CHILD_STATE_NAME), 4, stateName);
    CtlEditGetText(Child(STORE_ADDRESS_CHILD_COUNTRY_NAME), 4, countryName);
    CtlEditGetText(Child(STORE_ADDRESS_CHILD_POSTAL), 4, postal);
    // Visibility is part of the test: a name field counts only while shown. ApplyVisibility
    // therefore has to run before this, as OnNotify does.
    const uint32_t complete =
        StoreAddressComplete(street, city, FrameIsShown(Child(STORE_ADDRESS_CHILD_STATE_NAME)),
                             stateName, FrameIsShown(Child(STORE_ADDRESS_CHILD_COUNTRY_NAME)),
                             countryName, m_country, postal)
            ? 1
            : 0;
    FrameNotifyParent(m_frameId, STORE_ADDRESS_NOTIFY_COMPLETE, &complete, nullptr);
}

void CStoreAddressPanel::Fill(StorePurchaseRecord* record) const {
    char16_t second[33] = {};
    CtlEditGetText(Child(STORE_ADDRESS_CHILD_STREET), uint32_t(std::size(record->street)),
                   record->street);
    CtlEditGetText(Child(STORE_ADDRESS_CHILD_STREET2), uint32_t(std::size(second)), second);
    // Joins the two lines with a break, as in "12 High St" and "Flat 2" giving "12 High St\nFlat
    // 2". An empty second line adds no break, and n never passes room, so the terminator always
    // has a place.
    if (second[0]) {
        uint32_t n = IStoreCheckoutLength(record->street);
        const uint32_t room = uint32_t(std::size(record->street)) - 1;
        if (n < room)
            record->street[n++] = u'\n';
        for (uint32_t i = 0; second[i] && n < room; ++i)
            record->street[n++] = second[i];
        record->street[n] = 0;
    }
    CtlEditGetText(Child(STORE_ADDRESS_CHILD_CITY), uint32_t(std::size(record->city)),
                   record->city);
    // Widens a two-letter code to UTF-16. A null or empty code gives empty text, and the second
    // letter is read only if the first is not the terminator.
    auto code = [](const char* from, char16_t* to) {
        to[0] = from ? char16_t(from[0]) : 0;
        to[1] = from && from[0] ? char16_t(from[1]) : 0;
        to[2] = 0;
    };
    code(m_country, record->countryCode);
    // A name typed earlier stays in the edit field after it is hidden, so the record gets it only
    // while the field is shown and is cleared otherwise.
    if (FrameIsShown(Child(STORE_ADDRESS_CHILD_COUNTRY_NAME)))
        CtlEditGetText(Child(STORE_ADDRESS_CHILD_COUNTRY_NAME),
                       uint32_t(std::size(record->countryName)), record->countryName);
    else
        record->countryName[0] = 0;
    // m_state keeps its value while another country is selected, so it is used for "US" only;
    // other countries send "Ot" as the state.
    code(StoreRegionIs(m_country, "US") ? m_state : "Ot", record->stateCode);
    if (FrameIsShown(Child(STORE_ADDRESS_CHILD_STATE_NAME)))
        CtlEditGetText(Child(STORE_ADDRESS_CHILD_STATE_NAME),
                       uint32_t(std::size(record->stateName)), record->stateName);
    else
        record->stateName[0] = 0;
    CtlEditGetText(Child(STORE_ADDRESS_CHILD_POSTAL), uint32_t(std::size(record->postalCode)),
                   record->postalCode);
}

void CStoreAddressPanel::OnEnable(const void* param) {
    if (param && *static_cast<const uint32_t*>(param))
        ApplyVisibility();
}

void CStoreAddressPanel::OnLanguageChanged(const void*) {
    FillLists();
}

void CStoreAddressPanel::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    const int32_t code = notify->childCode;
    if (notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT && code == STORE_ADDRESS_CHILD_COUNTRIES) {
        m_country = StoreRegionListGetCode(Child(code));
    } else if (notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT &&
               code == STORE_ADDRESS_CHILD_STATES) {
        m_state = StoreRegionListGetCode(Child(code));
    } else if (notify->notifyId != CTL_EDIT_NOTIFY_CHANGED || code < STORE_ADDRESS_CHILD_STREET ||
               code > STORE_ADDRESS_CHILD_POSTAL) {
        // Anything other than a list choice or an edit in the address fields ends here. The range
        // test relies on those child codes lying together from STREET to POSTAL.
        return;
    }
    // Order matters: the codes are up to date by now, visibility follows from them, and both the
    // height and the completeness test depend on visibility.
    ApplyVisibility();
    FrameInvalidateSize(m_frameId);
    Validate();
}

const int32_t s_storeAddressRows[] = {
    STORE_ADDRESS_CHILD_LABEL,         STORE_ADDRESS_CHILD_STREET,
    STORE_ADDRESS_CHILD_STREET2,       STORE_ADDRESS_CHILD_CITY,
    STORE_ADDRESS_CHILD_LABEL_COUNTRY, STORE_ADDRESS_CHILD_COUNTRIES,
    STORE_ADDRESS_CHILD_COUNTRY_NAME,  STORE_ADDRESS_CHILD_LABEL_STATE,
    STORE_ADDRESS_CHILD_STATES,        STORE_ADDRESS_CHILD_STATE_NAME,
    STORE_ADDRESS_CHILD_POSTAL,
};

void CStoreAddressPanel::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    IStoreCheckoutStack(m_frameId, s_storeAddressRows, uint32_t(std::size(s_storeAddressRows)),
                        msg->clientWidth, msg->clientHeight, true);
}

void CStoreAddressPanel::OnMeasure(const void* param) {
    auto msg = static_cast<const FrameMeasureMsg*>(param);
    *msg->desired = {msg->availWidth, IStoreCheckoutStack(m_frameId, s_storeAddressRows,
                                                          uint32_t(std::size(s_storeAddressRows)),
                                                          msg->availWidth, 0, false)};
}

// ---- Checkout panel ----

class CStoreCheckout : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnEvent(const void* param) override;
    void OnNotify(const void* param) override;
    void OnTimer(const void* param) override;
    void OnResized(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    static StoreShopCart* Cart();
    void SetReady(uint32_t bit, bool on);
    void RequestTotals();
    void Restart(uint32_t timer, float seconds);
    void Fill(StorePurchaseRecord* record);
    void PurchaseDone(bool bought);
    void OnTotals(const KcStoreProductsRecord& subtotal);

    // One bit per condition for buying: totals, counts, payment and address. Change it through
    // SetReady only, which tells the parent.
    uint32_t m_flags = 0;
};

bool CStoreCheckout::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    // Answered ahead of the instance test because it names the base class and needs no panel.
    // Returning false lets the query carry on.
    if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        return false;
    }
    if (!hdr.param || !*hdr.param)
        return false;
    auto panel = static_cast<CStoreCheckout*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_CHECKOUT_MSG_FILL:
        if (param)
            panel->Fill(static_cast<StorePurchaseRecord*>(const_cast<void*>(param)));
        break;
    case STORE_CHECKOUT_MSG_CART_CHANGED:
        // The old totals no longer match the cart, so the page stops being ready at once. The new
        // request waits on the timer, so several quick changes lead to one request after the last
        // of them.
        panel->SetReady(STORE_CHECKOUT_TOTALS_OK, false);
        panel->Restart(STORE_CHECKOUT_TIMER_TOTALS, STORE_CHECKOUT_RETRY_SECONDS);
        break;
    case STORE_MSG_PURCHASE_DONE:
        panel->PurchaseDone(param && *static_cast<const uint32_t*>(param) != 0);
        return false; // a broadcast: the classes below hear it too
    default:
        return false;
    }
    *answer = 0;
    return true;
}

StoreShopCart* CStoreCheckout::Cart() {
    // Asked for by broadcast at each use instead of being stored. It stays null if nobody answers,
    // so callers have to test it.
    StoreShopCart* cart = nullptr;
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

void CStoreCheckout::OnCreate(const void*) {
    if (FrameId card = FrameCreate(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CHECKOUT_CHILD_CARD,
                                   StoreCardPanelProc, nullptr, nullptr))
        FrameAddClass(card, StorePanelFrameProc, uint32_t{0});
    FrameCreate(m_frameId, STORE_CHECKOUT_CART_STYLE, STORE_CHECKOUT_CHILD_CART, StoreCartListProc,
                nullptr, nullptr);
    if (FrameId totals =
            FrameCreate(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CHECKOUT_CHILD_TOTALS,
                        StoreTotalsProc, nullptr, nullptr))
        FrameAddClass(totals, StorePanelFrameProc, uint32_t{0});
    if (FrameId address =
            FrameCreate(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CHECKOUT_CHILD_ADDRESS,
                        StoreAddressPanelProc, nullptr, nullptr))
        FrameAddClass(address, StorePanelFrameProc, uint32_t{0});
    IStoreCheckoutText(m_frameId, STORE_CHECKOUT_PANEL_STYLE, STORE_CHECKOUT_CHILD_TEXT,
                       STORE_CHECKOUT_TEXT);
    FrameSubscribe(m_frameId, FRAME_MSG_APP_EVENT);
    FrameSubscribe(m_frameId, STORE_MSG_PURCHASE_DONE);
    SetReady(STORE_CHECKOUT_TOTALS_OK, false);
    // A timer of zero seconds puts the first request outside OnCreate, after the children have
    // been built.
    FrameSetTimer(m_frameId, STORE_CHECKOUT_TIMER_TOTALS, 0.0f);
}

void CStoreCheckout::SetReady(uint32_t bit, bool on) {
    const uint32_t flags = on ? m_flags | bit : m_flags & ~bit;
    // The parent hears only about changes to the flags. It may still get the same ready value
    // twice running, for example when the first of two outstanding conditions is met.
    if (flags == m_flags)
        return;
    m_flags = flags;
    // An exact comparison: ready needs every bit of STORE_CHECKOUT_READY and no other bit in the
    // flags.
    const uint32_t ready = flags == STORE_CHECKOUT_READY ? 1 : 0;
    FrameNotifyParent(m_frameId, STORE_CHECKOUT_NOTIFY_READY, &ready, nullptr);
}

void CStoreCheckout::Restart(uint32_t timer, float seconds) {
    // Ends the pending wait first, so calling this again moves the deadline back.
    FrameKillTimer(m_frameId, timer);
    FrameSetTimer(m_frameId, timer, seconds);
}

void CStoreCheckout::RequestTotals() {
    const StoreShopCart* cart = Cart();
    uint32_t codes[KC_STORE_PRODUCTS_MAX], counts[KC_STORE_PRODUCTS_MAX];
    uint32_t n = 0;
    bool zero = false;
    for (uint32_t i = 0; cart && i < cart->entries.Count(); ++i) {
        const StoreCartEntry& entry = cart->entries[i];
        // An entry with no copies is left out of the request but still blocks the purchase. Counts
        // of 2, 0 and 1 send two codes and clear STORE_CHECKOUT_COUNTS_OK.
        if (entry.count == 0) {
            zero = true;
            continue;
        }
        // Keeps the writes inside the two arrays; the totals then cover only the entries gathered
        // so far, which the log records.
        if (n == KC_STORE_PRODUCTS_MAX) {
            LogMsg(2, "Store: totals asked for the first %u entries only", KC_STORE_PRODUCTS_MAX);
            break;
        }
        codes[n] = StoreItemGetNetCode(entry.item->index);
        counts[n++] = entry.count;
    }
    SetReady(STORE_CHECKOUT_COUNTS_OK, !zero);
    if (n) {
        s_storeCheckoutProcs->getTotals(n, codes, counts);
        return;
    }
    // Nothing to price, so no request goes out and the totals panel is cleared with a zero record
    // in the cart's currency. STORE_CHECKOUT_TOTALS_OK is not set on this path.
    StoreTotalsRecord empty{};
    empty.currency = cart ? cart->currency : 0;
    FrameSendMessage(Child(STORE_CHECKOUT_CHILD_TOTALS), STORE_TOTALS_MSG_SET, &empty, nullptr);
}

// The checkout writes the cart's codes and counts, then passes the same record to both forms for
// their parts. FrameSendMessage has to finish with each form before the record is used.
void CStoreCheckout::Fill(StorePurchaseRecord* record) {
    const StoreShopCart* cart = Cart();
    uint32_t n = 0;
    for (uint32_t i = 0; cart && i < cart->entries.Count(); ++i) {
        if (n == STORE_PURCHASE_ENTRIES) {
            LogMsg(2, "Store: purchase of the first %u entries only", STORE_PURCHASE_ENTRIES);
            break;
        }
        record->codes[n] = StoreItemGetNetCode(cart->entries[i].item->index);
        record->counts[n++] = cart->entries[i].count;
    }
    record->count = n;
    FrameSendMessage(Child(STORE_CHECKOUT_CHILD_CARD), STORE_CARD_MSG_FILL, record, nullptr);
    FrameSendMessage(Child(STORE_CHECKOUT_CHILD_ADDRESS), STORE_ADDRESS_MSG_FILL, record, nullptr);
    // Locks the cart so that it cannot drift from the record while the purchase runs. PurchaseDone
    // unlocks it whatever the outcome.
    FrameEnable(Child(STORE_CHECKOUT_CHILD_CART), 0);
    Restart(STORE_CHECKOUT_TIMER_IDLE, STORE_CHECKOUT_IDLE_SECONDS);
}

void CStoreCheckout::PurchaseDone(bool bought) {
    FrameEnable(Child(STORE_CHECKOUT_CHILD_CART), 1);
    // After a failure both forms keep their contents, so the player can correct them and try
    // again.
    if (!bought)
        return;
    FrameSendMessage(Child(STORE_CHECKOUT_CHILD_CARD), STORE_CARD_MSG_RESET, nullptr, nullptr);
    // Cleared by hand because Reset does not validate, so the card form sends no report of its own
    // there. The counts bit comes back with the next RequestTotals.
    SetReady(STORE_CHECKOUT_PAYMENT_OK, false);
    SetReady(STORE_CHECKOUT_COUNTS_OK, false);
}

void CStoreCheckout::OnEvent(const void* param) {
    auto msg = static_cast<const FrameAppEventMsg*>(param);
    if (!msg || msg->code != NET_EVENT_STORE_PRODUCTS)
        return;
    // A shorter block must not be read as a record; longer ones are accepted. The failure is shown
    // with error 0, as there is no code from the record to give.
    if (!msg->data || uint64_t{msg->bytes} < sizeof(KcStoreProductsRecord)) {
        LogMsg(2, "Store: totals of %u bytes, %u expected", msg->bytes,
               uint32_t(sizeof(KcStoreProductsRecord)));
        s_storeCheckoutProcs->showError(m_frameId, STORE_CHECKOUT_CHILD_ERROR,
                                        NET_EVENT_STORE_PRODUCTS, 0);
        return;
    }
    OnTotals(*static_cast<const KcStoreProductsRecord*>(msg->data));
}

void CStoreCheckout::OnTotals(const KcStoreProductsRecord& subtotal) {
    // Checked before anything is passed on, since the currency and the option count are used as
    // table limits further down. A record that carries an error skips this test, as its other
    // fields are not used.
    if (subtotal.error == 0 && !StoreCheckoutTotalsInRange(subtotal)) {
        // Past the record's limits: shown as a failed request, whose retry asks again.
        LogMsg(2, "Store: totals of currency %u with %u payment options refused", subtotal.w3,
               subtotal.count);
        SetReady(STORE_CHECKOUT_TOTALS_OK, false);
        s_storeCheckoutProcs->showError(m_frameId, STORE_CHECKOUT_CHILD_ERROR,
                                        NET_EVENT_STORE_PRODUCTS, 0);
        return;
    }
    if (subtotal.error == 0) {
        SetReady(STORE_CHECKOUT_TOTALS_OK, true);
        const StoreTotalsRecord totals = IStoreCheckoutTotals(subtotal);
        // The totals panel gets a converted copy, while the card form gets the whole record
        // because the options are in its later part. Both are locals or event data, valid for the
        // duration of the call only.
        FrameSendMessage(Child(STORE_CHECKOUT_CHILD_TOTALS), STORE_TOTALS_MSG_SET, &totals,
                         nullptr);
        FrameSendMessage(Child(STORE_CHECKOUT_CHILD_CARD), STORE_CARD_MSG_OPTIONS, &subtotal,
                         nullptr);
    } else if (subtotal.error == STORE_CHECKOUT_ERROR_BUSY) {
        // A busy answer is not shown to the player: the timer asks again after
        // STORE_CHECKOUT_RETRY_SECONDS, and repeats for as long as the answer stays busy.
        SetReady(STORE_CHECKOUT_TOTALS_OK, false);
        Restart(STORE_CHECKOUT_TIMER_TOTALS, STORE_CHECKOUT_RETRY_SECONDS);
    } else {
        s_storeCheckoutProcs->showError(m_frameId, STORE_CHECKOUT_CHILD_ERROR,
                                        NET_EVENT_STORE_PRODUCTS, subtotal.error);
    }
}

void CStoreCheckout::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    // Notifications without data read as 0, which means not complete.
    const uint32_t value = notify->data ? *static_cast<const uint32_t*>(notify->data) : 0;
    switch (notify->childCode) {
    case STORE_CHECKOUT_CHILD_CARD:
    case STORE_CHECKOUT_CHILD_ADDRESS:
        if (notify->notifyId != STORE_CARD_NOTIFY_COMPLETE)
            return;
        SetReady(notify->childCode == STORE_CHECKOUT_CHILD_CARD ? STORE_CHECKOUT_PAYMENT_OK
                                                                : STORE_CHECKOUT_ADDRESS_OK,
                 value != 0);
        // Each report from a form counts as activity and puts off the give-up notice, even if the
        // form is still incomplete.
        Restart(STORE_CHECKOUT_TIMER_IDLE, STORE_CHECKOUT_IDLE_SECONDS);
        break;
    case STORE_CHECKOUT_CHILD_ERROR:
        // Asks again at once, without the delay used after a cart change or a busy answer.
        if (notify->notifyId == 7)
            RequestTotals();
        break;
    default:
        break;
    }
}

void CStoreCheckout::OnTimer(const void* param) {
    auto msg = static_cast<const FrameTimerMsg*>(param);
    // The two timers share this handler: one asks for the totals, the other tells the parent that
    // nothing has happened for STORE_CHECKOUT_IDLE_SECONDS.
    if (msg->code == STORE_CHECKOUT_TIMER_TOTALS)
        RequestTotals();
    else if (msg->code == STORE_CHECKOUT_TIMER_IDLE)
        FrameNotifyParent(m_frameId, STORE_CHECKOUT_NOTIFY_GIVE_UP, nullptr, nullptr);
}

// The two forms side by side at the top, as tall as the taller; the text, the totals,
// then the cart in the rest; a line between.
void CStoreCheckout::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    const float line = FrameGetFontHeight(m_frameId);
    const float w = msg->clientWidth;
    // Each form gives up one line of width, which leaves two lines between them: a width of 800
    // and a line of 20 give forms of 380 with the right one at 420. The max keeps the width
    // positive in a very narrow panel.
    const float half = std::max(w * 0.5f - line, 1.0f);
    const FrameId card = Child(STORE_CHECKOUT_CHILD_CARD);
    const FrameId address = Child(STORE_CHECKOUT_CHILD_ADDRESS);
    const float formHeight =
        std::max(FrameMeasure(card, {half, 0}).y, FrameMeasure(address, {half, 0}).y);
    float top = msg->clientHeight;
    FrameSetRect(card, {0, top - formHeight}, {half, formHeight});
    FrameSetRect(address, {w - half, top - formHeight}, {half, formHeight});
    top -= formHeight + line;
    for (int32_t code : {STORE_CHECKOUT_CHILD_TEXT, STORE_CHECKOUT_CHILD_TOTALS}) {
        const Coord2f size = FrameMeasure(Child(code), {w, 0});
        FrameSetRect(Child(code), {0, top - size.y}, {w, size.y});
        top -= size.y + line;
    }
    // The cart sits on the bottom edge and takes what is left, at least one unit high when the
    // rows above use up the panel.
    FrameSetRect(Child(STORE_CHECKOUT_CHILD_CART), {0, 0}, {w, std::max(top, 1.0f)});
}

// Preferred countries first, in this order.
const char* const s_storeRegionFirst[] = {"__", "CA", "FR", "DE", "IT", "ES", "GB", "US"};

uint32_t IStoreRegionRank(const char* code) {
    for (uint32_t i = 0; i < std::size(s_storeRegionFirst); ++i) {
        if (StoreRegionIs(code, s_storeRegionFirst[i]))
            return i;
    }
    // Codes not in the table share the rank after the last one, so among themselves they are
    // ordered by name.
    return uint32_t(std::size(s_storeRegionFirst));
}

char16_t IStoreRegionFold(char16_t c) {
    // Folds the letters A to Z only; accented and other letters compare by their code value.
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

} // namespace

// The single source of the rules per card type: ShowOption uses it for the rows, StoreCardComplete
// for the checks and Fill for what is written. Types not listed have no fields.
uint32_t StoreCardGetFields(uint32_t cardType) {
    switch (cardType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 11:
        return STORE_CARD_FIELD_HOLDER | STORE_CARD_FIELD_EXPIRY;
    case 8:
        return STORE_CARD_FIELD_HOLDER | STORE_CARD_FIELD_EXPIRY | STORE_CARD_FIELD_START |
               STORE_CARD_FIELD_NO_START;
    case 9:
        return STORE_CARD_FIELD_HOLDER | STORE_CARD_FIELD_EXPIRY | STORE_CARD_FIELD_START;
    case STORE_CARD_BANK:
        return STORE_CARD_FIELD_HOLDER | STORE_CARD_FIELD_BANK;
    default:
        return 0;
    }
}

uint32_t StoreCardGetName(uint32_t cardType) {
    // An out-of-range type falls back to the name of the invalid card, so any value may be passed.
    return s_storeCardNames[cardType < NET_SHOP_CARDS ? cardType : NET_SHOP_CARD_INVALID];
}

bool StoreCardStartBeforeExpiry(uint32_t startMonth, uint32_t startYear, uint32_t expiryMonth,
                                uint32_t expiryYear) {
    // Strictly before: 12/2023 precedes 1/2024, but the same month and year on both sides fails.
    return startYear < expiryYear || (startYear == expiryYear && startMonth < expiryMonth);
}

bool StoreCardComplete(const StoreCardForm& form) {
    if (!form.chosen || form.cardType == NET_SHOP_CARD_INVALID || form.cardType >= NET_SHOP_CARDS)
        return false;
    // Has to come before the length checks, because this type has nothing to type in and would
    // never pass them.
    if (form.cardType == STORE_CARD_NO_FIELDS)
        return true;
    // Types 4 and 5 need a security code of four digits, all others three. The field itself takes
    // at most four.
    const uint32_t security = form.cardType == 4 || form.cardType == 5 ? 4 : 3;
    if (!form.holderChars || !form.numberChars || form.securityChars < security)
        return false;
    const uint32_t fields = StoreCardGetFields(form.cardType);
    // Bank payments need all three bank fields on top of the holder, number and security code
    // tested above.
    if (fields & STORE_CARD_FIELD_BANK)
        return form.bankChars[0] && form.bankChars[1] && form.bankChars[2];
    // The dates are compared only if the type has a start date and the player has not declared
    // that the card lacks one.
    if ((fields & STORE_CARD_FIELD_START) &&
        !((fields & STORE_CARD_FIELD_NO_START) && form.noStart))
        return StoreCardStartBeforeExpiry(form.startMonth, form.startYear, form.expiryMonth,
                                          form.expiryYear);
    return true;
}

uint32_t StoreCardParseIssue(const char16_t* text) {
    uint64_t value = 0;
    // Stops at the first character that is not a digit, so "12a4" gives 12, and null or empty text
    // gives 0. The 64-bit value leaves room for one more digit before the clamp, so long numbers
    // stick at 0xFFFFFFFF and do not wrap.
    for (uint32_t i = 0; text && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<uint64_t>(value * 10 + uint64_t(text[i] - u'0'), 0xFFFFFFFFull);
    return uint32_t(value);
}

void StoreCardFormatExpiry(uint32_t month, uint32_t year, char16_t* out, uint32_t chars) {
    char16_t text[24];
    uint32_t n = 0;
    // "%02d": at least two digits.
    char16_t reversed[12];
    uint32_t r = 0;
    // Pads to two digits: month 7 stores 7 then 0 and comes out as "07", so with year 2031 the
    // result is "07/2031".
    for (uint32_t v = month; r < 2 || v; v /= 10)
        reversed[r++] = char16_t(u'0' + v % 10);
    while (r)
        text[n++] = reversed[--r];
    text[n++] = u'/';
    // Depends on r being back at 0 after the loop above; the r == 0 test then gives at least one
    // digit for the year, without padding.
    for (uint32_t v = year; r == 0 || v; v /= 10)
        reversed[r++] = char16_t(u'0' + v % 10);
    while (r)
        text[n++] = reversed[--r];
    text[n] = 0;
    if (!out || !chars)
        return;
    // Cuts the text to what the caller's buffer holds and always terminates it.
    const uint32_t copy = std::min(n, chars - 1);
    for (uint32_t i = 0; i < copy; ++i)
        out[i] = text[i];
    out[copy] = 0;
}

const char* StoreRegionGetCode(uint32_t value) {
    if (value == STORE_REGION_NONE)
        return "__";
    // Undoes the packing of StoreRegionListFill: the low 16 bits are the table index plus one, and
    // the STORE_REGION_STATE bit picks the table. A country value of 5 means index 4.
    const uint32_t index = (value & 0xFFFF) - 1;
    return (value & STORE_REGION_STATE) ? ConstStateGetCode(index) : ConstCountryGetCode(index);
}

// Orders by rank first, then by name without regard to ASCII case. Returns a negative, zero or
// positive result.
int StoreRegionCompare(const char* codeA, const char16_t* nameA, const char* codeB,
                       const char16_t* nameB) {
    const uint32_t rankA = IStoreRegionRank(codeA), rankB = IStoreRegionRank(codeB);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    // Equal ranks inside the table mean the same code, so the names need not be compared.
    if (rankA < std::size(s_storeRegionFirst))
        return 0;
    for (uint32_t i = 0;; ++i) {
        // A missing name reads as empty and sorts first. The loop cannot run past either text,
        // because it ends at the first difference or at a shared terminator.
        const char16_t a = nameA ? IStoreRegionFold(nameA[i]) : 0;
        const char16_t b = nameB ? IStoreRegionFold(nameB[i]) : 0;
        if (a != b)
            return a < b ? -1 : 1;
        if (!a)
            return 0;
    }
}

// The drop list's ordering callback: non-zero when A belongs after B. "US" against "CA" gives 1,
// and equal items give 0.
int StoreCountryCompare(const char16_t* textA, uint32_t valueA, const char16_t* textB,
                        uint32_t valueB) {
    return StoreRegionCompare(StoreRegionGetCode(valueA), textA, StoreRegionGetCode(valueB),
                              textB) > 0;
}

void StoreRegionListFill(FrameId list, bool states) {
    if (!list)
        return;
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    // Set before the items go in, so that it is in force as each one is added.
    CtlDropListSetParam(list, StoreCountryCompare);
    if (!states)
        CtlDropListAddItem(list, TextEncodeId(STORE_REGION_TEXT_NONE), STORE_REGION_NONE);
    const uint32_t count = states ? CONST_STATES : CONST_COUNTRIES;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t name = states ? ConstStateGetName(i) : ConstCountryGetName(i);
        // The index is stored plus one, so the low bits of an entry are never zero;
        // StoreRegionGetCode subtracts it again.
        CtlDropListAddItem(list, TextEncodeId(name), (states ? STORE_REGION_STATE : 0) | (i + 1));
    }
}

bool StoreRegionListSelect(FrameId list, const char* code) {
    const uint32_t count = CtlDropListGetCount(list);
    // Compares by code, as the position of an entry depends on the language. With a null or
    // unknown code the selection stays as it was and the caller picks a fallback.
    for (uint32_t i = 0; code && i < count; ++i) {
        if (StoreRegionIs(StoreRegionGetCode(CtlDropListGetItemValue(list, i)), code)) {
            CtlDropListSelect(list, i);
            return true;
        }
    }
    return false;
}

const char* StoreRegionListGetCode(FrameId list) {
    const uint32_t index = CtlDropListGetSelection(list);
    if (index >= CtlDropListGetCount(list))
        return "__";
    const char* code = StoreRegionGetCode(CtlDropListGetItemValue(list, index));
    // Never returns null: no selection and a value without a code both read as "__".
    return code ? code : "__";
}

bool StoreAddressComplete(const char16_t* street, const char16_t* city, bool stateNameShown,
                          const char16_t* stateName, bool countryNameShown,
                          const char16_t* countryName, const char* countryCode,
                          const char16_t* postalCode) {
    if (!IStoreCheckoutLength(street) || !IStoreCheckoutLength(city))
        return false;
    if (stateNameShown && !IStoreCheckoutLength(stateName))
        return false;
    if (!IStoreCheckoutLength(postalCode))
        return false;
    // A shown name field replaces the code as proof of a country; otherwise the code must be
    // present and differ from "__".
    if (countryNameShown)
        return IStoreCheckoutLength(countryName) > 0;
    return countryCode && countryCode[0] && !StoreRegionIs(countryCode, "__");
}

void StoreDateFromFileTime(uint64_t fileTime, uint32_t* year, uint32_t* month, uint32_t* day) {
    // Days since 1601-01-01, then the civil date of the proleptic Gregorian calendar.
    const int64_t days =
        int64_t(fileTime / (TIME_FILE_TIME_PER_SECOND * 86400ull)) - 134774; // to 1970-01-01
    // Moves the origin to 1 March of year 0. With years starting in March the leap day falls at
    // the end, so month lengths follow one fixed pattern. File time 0 gives z = 584694.
    const int64_t z = days + 719468;
    // An era is 400 years or 146097 days, after which the calendar repeats; the adjustment makes
    // negative days round down. For z = 584694 the era is 4 and 306 days remain.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days, so dividing by 365 gives a year of the era from 0 to
    // 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Five months from March always have 153 days, which gives the month number with March as 0.
    // Day 306 gives mp = 10, hence day 1 and month 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March year before, so one is added: 0 + 4 * 400 + 1 =
    // 1601, completing 1601-01-01 for file time 0.
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    // Each output may be null if the caller does not need it.
    if (year)
        *year = uint32_t(y);
    if (month)
        *month = uint32_t(m);
    if (day)
        *day = uint32_t(d);
}

bool StoreCheckoutTotalsInRange(const KcStoreProductsRecord& record) {
    // Both limits are exclusive, so the currency can index a table of NET_SHOP_CURS entries and
    // the options fit the card form's slots with one to spare.
    return record.w3 < NET_SHOP_CURS && record.count < NET_SHOP_CARDS;
}

void StoreCheckoutSetProcs(const StoreCheckoutProcs* procs) {
    // Null restores the built-in table. Only the pointer is kept, so a table passed in must
    // outlive its use, with both of its procedures set.
    s_storeCheckoutProcs = procs ? procs : &s_storeCheckoutProcsProduct;
}

int StoreCardPanelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCardPanel>(hdr, param, result);
}

int StoreAddressPanelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreAddressPanel>(hdr, param, result);
}

int StoreCheckoutProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCheckout>(hdr, param, result);
}
