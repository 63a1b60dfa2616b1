/*
 * Picks one store offer for an account by walking a fixed table from the top, then shows it as a
 * panel of two texts, a picture and a button. The choice is made once, when the panel is created;
 * a later class message brings a flags word that can replace the offer, the texts and the picture.
 * Until that message arrives the panel neither measures, lays out nor paints itself. The free
 * functions that map flags and offer to texts, picture and size keep no state, and the panel calls
 * them with its stored flags and offer. They test the flags in a fixed order, and that order
 * decides which flag wins when several are set.
 */
#include "Kv/Ui/Char/UiChSelectPurchase.h"

#include "Kv/Const/ConstItem.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Text/Text.h"

#include <iterator>

namespace {

// One reason to hold an offer back: the account has the unlock at least minimum times. {91, 2}
// lets the offer through at a count of 0 or 1 and stops it at 2.
struct ChPurchaseExclusion {
    uint32_t unlock;
    uint32_t minimum;
};

// A row applies when all its conditions hold, and a zero mask, zero unlock or empty list sets no
// condition. a and b need at least one of their bits present in the first and second flag set; c
// and d need at least one of their bits missing. A row of zeros would therefore apply to every
// account.
struct ChPurchaseRow {
    uint32_t item;
    uint64_t a, b, c, d;
    uint32_t unlock;
    const ChPurchaseExclusion* exclusions;
    uint32_t exclusionCount;
};

// Bit 33, above what a 32-bit shift can reach, so the 2 is widened before it is shifted.
constexpr uint64_t CH_PURCHASE_HIGH2 = uint64_t(2) << 32;

const ChPurchaseExclusion s_chPurchaseE91[] = {{91, 2}};
const ChPurchaseExclusion s_chPurchaseE90[] = {{90, 2}};
const ChPurchaseExclusion s_chPurchaseE93[] = {{93, 1}};
const ChPurchaseExclusion s_chPurchaseE1[] = {{1, 5}};
// One entry that reaches its minimum is enough to exclude: a single count of 1 for unlock 28, 15,
// 17 or 18 holds these rows back.
const ChPurchaseExclusion s_chPurchaseE49[] = {{28, 1}, {15, 1}, {17, 1}, {18, 1}};
const ChPurchaseExclusion s_chPurchaseE50[] = {{29, 1}, {15, 1}};
const ChPurchaseExclusion s_chPurchaseE51[] = {{30, 1}, {17, 1}};
const ChPurchaseExclusion s_chPurchaseE52[] = {{31, 1}, {18, 1}};
const ChPurchaseExclusion s_chPurchaseE53[] = {{32, 1}};

// Fills the last two fields of a row, list and length, from one name so that they cannot disagree.
// It needs a real array, since std::size does not take a pointer.
#define CH_PURCHASE_E(list) list, uint32_t(std::size(list))

// Order is priority, because the first row that applies ends the search. With both flag sets zero
// the first row gives 31; with access 1 it fails on c and the next row gives 14; with access 5 the
// third gives 7. Rows that differ only in a = 1, 2, 4 together mean any of those bits. The array
// size is fixed by the header, so change the constant along with the rows: a missing row would be
// all zeros and match everyone with item 0.
const ChPurchaseRow s_chPurchaseRows[UI_CH_PURCHASE_ROWS] = {
    {31, 0, 0, 1, 0x3F80, 0, nullptr, 0},
    {14, 0, 0, 4, 0, 0, nullptr, 0},
    {7, 0, 0, 2, 0, 0, nullptr, 0},
    {17, 1, 0, 0, 0x20000, 0, nullptr, 0},
    {17, 2, 0, 0, 0x20000, 0, nullptr, 0},
    {17, 4, 0, 0, 0x20000, 0, nullptr, 0},
    {87, 1, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE91)},
    {87, 2, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE91)},
    {87, 4, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE91)},
    {61, 1, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE90)},
    {61, 2, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE90)},
    {61, 4, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE90)},
    {58, 1, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE91)},
    {58, 2, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE91)},
    {58, 4, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE91)},
    {62, 1, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE93)},
    {62, 2, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE93)},
    {62, 4, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE93)},
    {19, 1, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE1)},
    {19, 2, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE1)},
    {19, 4, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE1)},
    {56, 1, 0, 0, CH_PURCHASE_HIGH2, 0, nullptr, 0},
    {56, 2, 0, 0, CH_PURCHASE_HIGH2, 0, nullptr, 0},
    {56, 4, 0, 0, CH_PURCHASE_HIGH2, 0, nullptr, 0},
    {49, 1, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE49)},
    {49, 2, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE49)},
    {49, 4, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE49)},
    {50, 1, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE50)},
    {50, 0, 0, 0, 0, 27, CH_PURCHASE_E(s_chPurchaseE50)},
    {51, 2, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE51)},
    {51, 0, 0, 0, 0, 27, CH_PURCHASE_E(s_chPurchaseE51)},
    {52, 4, 0, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE52)},
    {52, 0, 0, 0, 0, 27, CH_PURCHASE_E(s_chPurchaseE52)},
    {53, 0, 0x20000, 0, 0, 0, CH_PURCHASE_E(s_chPurchaseE53)},
    {53, 0, 0, 0, 0, 27, CH_PURCHASE_E(s_chPurchaseE53)},
};

#undef CH_PURCHASE_E

// Goes from cheap mask tests to the unlock counts, which call back through the account, and leaves
// at the first condition that fails.
bool IChPurchaseApplies(const ChPurchaseRow& row, const UiChPurchaseAccount& account) {
    if (row.a && !(row.a & account.access))
        return false;
    if (row.b && !(row.b & account.accessEx))
        return false;
    // True bits of the mask that the account lacks survive the AND. For d = 0x3F80 the row drops
    // out only when the account has all seven bits.
    if (row.c && !(row.c & ~account.access))
        return false;
    if (row.d && !(row.d & ~account.accessEx))
        return false;
    if (row.unlock && !account.unlockCount(row.unlock))
        return false;
    // The range test comes before the callback, so an entry outside 1 to UI_CH_PURCHASE_UNLOCKS is
    // ignored and never asked for.
    for (uint32_t i = 0; i < row.exclusionCount; ++i) {
        const ChPurchaseExclusion& e = row.exclusions[i];
        if (e.unlock >= 1 && e.unlock <= UI_CH_PURCHASE_UNLOCKS &&
            account.unlockCount(e.unlock) >= e.minimum)
            return false;
    }
    return true;
}

// The flag tests that pick a title (and a 244-wide panel), in order.
struct ChPurchaseFlagRow {
    uint32_t flag;
    bool needsNoEx; // only while the second set lacks 0x20000
    uint32_t title;
    uint32_t art;
};
// The first match wins, and 0x100 stands here twice with the same title and art to change only its
// rank. With flags 0x180 it beats 0x80 while the second set lacks 0x20000 (title 92305); once the
// account has that bit, the 0x80 row comes first (title 92301).
const ChPurchaseFlagRow s_chPurchaseFlagRows[] = {
    {0x20, false, 90032, 357496},  {0x8, false, 88095, 350610},
    {0x40, false, 92292, 361131},  {0x40000, false, 97696, 373559},
    {0x100, true, 92305, 353692},  {0x80, false, 92301, 368342},
    {0x80000, false, 97847, 375814}, {0x100, false, 92305, 353692},
    {0x200, false, 93070, 365006},
};
constexpr uint64_t CH_PURCHASE_EX_BIT = 0x20000;

// The returned row belongs to the static table, so the caller has nothing to free. Null means that
// none of the table's flags decides.
const ChPurchaseFlagRow* IChPurchaseFlagRow(uint32_t flags, uint64_t accessEx) {
    for (const ChPurchaseFlagRow& row : s_chPurchaseFlagRows)
        if ((flags & row.flag) && (!row.needsNoEx || !(accessEx & CH_PURCHASE_EX_BIT)))
            return &row;
    return nullptr;
}

// Every flag of the table above plus 0x20000. A flag added to that table belongs here too, or its
// picture is 244 wide while the size and layout still follow the offer.
constexpr uint32_t CH_PURCHASE_WIDE_FLAGS =
    0x20 | 0x8 | 0x40 | 0x40000 | 0x100 | 0x80 | 0x80000 | 0x200 | 0x20000;

// The offer item after the flags that name one.
uint32_t IChPurchaseOffer(uint32_t flags, uint32_t offer) {
    // The lowest of the three flags wins: 0x1800 gives 87, not 68. Applying this twice with the
    // same flags gives the same item, which lets SetFlags store the result and the picture and
    // size functions apply it again.
    if (flags & 0x800)
        return 87;
    if (flags & 0x1000)
        return 68;
    if (flags & 0x2000)
        return 61;
    return offer;
}

// The offers whose picture is cut with a margin of 6, leaving 256 - 12 = 244. Keep the list in
// step with the m = 6 cases of UiChPurchaseGetPicture.
bool IChPurchaseNarrowMargin(uint32_t offer) {
    switch (offer) {
    case 68: case 69: case 71: case 72: case 74: case 75: case 83: case 87: case 90: case 91:
        return true;
    default:
        return false;
    }
}

// A plain function with the signature of UiChPurchaseAccount::unlockCount, so that its address can
// stand in the account record.
uint32_t IChPurchaseUnlockCount(uint32_t unlock) {
    return KcApiGetUnlockCount(unlock);
}

// Marks that no flags have arrived yet. Zero cannot serve, because it is a valid word that leaves
// the chosen offer as it is.
constexpr uint32_t CH_PURCHASE_FLAGS_UNKNOWN = 0xFFFFFFFF;
constexpr int32_t CH_PURCHASE_TITLE_STYLE = 9;
constexpr int32_t CH_PURCHASE_DESCRIPTION_STYLE = 7;
constexpr uint32_t CH_PURCHASE_TEXT_FORMAT = 8;
constexpr uint32_t CH_PURCHASE_EDGE = 15;

class CPurchaseOfferPanel final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer);
    void OnCreate(const void* param) override;
    void OnPaintDone(const void* param) override;
    void OnMouseDown(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    void SetFlags(uint32_t flags);
    void SetText(int32_t code, uint32_t textId);

    // Replaced for good when a flags word names an item; later words without such a flag start
    // from the replaced item, not from the table's choice.
    uint32_t m_offer = UI_CH_PURCHASE_OFFER_NONE;
    uint32_t m_flags = CH_PURCHASE_FLAGS_UNKNOWN;
};

// Takes only the set-flags message and only once the instance exists; false passes everything else
// on. The flags travel in the pointer value itself, so param must not be dereferenced.
bool CPurchaseOfferPanel::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*,
                                       int* answer) {
    if (hdr.msgId != UI_CH_PURCHASE_MSG_SET_FLAGS || !hdr.param || !*hdr.param)
        return false;
    static_cast<CPurchaseOfferPanel*>(Ptr(hdr))->SetFlags(
        uint32_t(reinterpret_cast<uintptr_t>(param)));
    *answer = 0;
    return true;
}

void CPurchaseOfferPanel::SetText(int32_t code, uint32_t textId) {
    CtlTextSetCodedText(FrameGetChild(m_frameId, code), TextEncodeId(textId));
}

void CPurchaseOfferPanel::OnCreate(const void*) {
    // Chosen before the children are filled, since both texts and their styles depend on the
    // offer.
    m_offer = UiChPurchaseChooseOffer();
    const UiChPurchaseTexts texts = UiChPurchaseGetOfferTexts(m_offer);
    FrameId title = FrameCreate(m_frameId, 0x4300, UI_CH_PURCHASE_CHILD_TITLE, CtlTextProc,
                                nullptr, nullptr);
    FrameId description = FrameCreate(m_frameId, 0x4300, UI_CH_PURCHASE_CHILD_DESCRIPTION,
                                      CtlTextProc, nullptr, nullptr);
    FrameSetTextStyle(title, texts.swapStyles ? CH_PURCHASE_DESCRIPTION_STYLE
                                              : CH_PURCHASE_TITLE_STYLE);
    FrameSetTextStyle(description, texts.swapStyles ? CH_PURCHASE_TITLE_STYLE
                                                    : CH_PURCHASE_DESCRIPTION_STYLE);
    for (FrameId text : {title, description})
        FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(CH_PURCHASE_TEXT_FORMAT)), nullptr);
    // These two share one title text that has a place for the item's name. The nested buffer lives
    // until the title has been set, and an item not found in the store table gives text id 0.
    if (m_offer == 7 || m_offer == 14) {
        const ConstStoreItem* item = ConstStoreGetItem(m_offer);
        TextWordArray nested;
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                          TextEncodeIdTo(&nested, item ? item->nameTextId : 0)),
            TEXT_PARAM_END};
        CtlTextSetCodedText(title, TextEncodeIdParams(texts.title, params));
    } else {
        SetText(UI_CH_PURCHASE_CHILD_TITLE, texts.title);
    }
    // Zero means no text, so the description child is created but left unset.
    if (texts.description)
        SetText(UI_CH_PURCHASE_CHILD_DESCRIPTION, texts.description);
    FrameId button = FrameCreate(m_frameId, 0x220100, UI_CH_PURCHASE_CHILD_BUTTON, UiCtlBtnProc,
                                 nullptr, nullptr);
    CtlBtnSetCodedText(button, TextEncodeId(UI_CH_PURCHASE_TEXT_BUTTON));
    FrameAddClass(button, UiCtlBtnProc, 2u);
}

// Stores the flags first, since paint, measure and layout read them later. When no flag decides
// the texts, those already shown stay, including ones set by an earlier flags word.
void CPurchaseOfferPanel::SetFlags(uint32_t flags) {
    m_flags = flags;
    const UiChPurchaseFlagTexts texts = UiChPurchaseGetFlagTexts(flags, KcApiGetAccessFlagsEx(0));
    if (texts.changed) {
        if (texts.title)
            SetText(UI_CH_PURCHASE_CHILD_TITLE, texts.title);
        if (texts.description)
            SetText(UI_CH_PURCHASE_CHILD_DESCRIPTION, texts.description);
    }
    m_offer = IChPurchaseOffer(flags, m_offer);
    // The picture, the layout and the panel's size all depend on the flags and offer just stored,
    // so each of the three is renewed.
    FrameContentClear(m_frameId);
    FrameInvalidateLayout(m_frameId, 1);
    FrameInvalidateSize(m_frameId);
}

void CPurchaseOfferPanel::OnPaintDone(const void* param) {
    const auto* done = static_cast<const FramePaintDoneMsg*>(param);
    if (!done || !(done->layers & 1) || m_flags == CH_PURCHASE_FLAGS_UNKNOWN)
        return;
    const UiChPurchasePicture picture =
        UiChPurchaseGetPicture(m_flags, KcApiGetAccessFlagsEx(0), m_offer);
    // Only the extent of the source rectangle goes on to the art call: {6, 6, 250, 250} becomes
    // 244 by 244, and the flag 4 picture becomes 263 by 392.
    const Coord2u part = {uint32_t(picture.source.x1 - picture.source.x0),
                          uint32_t(picture.source.y1 - picture.source.y0)};
    UiCtlContentAddArt(m_frameId, done->frame, picture.art, {picture.artSide, picture.artSide}, 7,
                       18, 1, nullptr, part);
}

void CPurchaseOfferPanel::OnMouseDown(const void*) {
    FrameNotifyParent(m_frameId, UI_CH_PURCHASE_NOTIFY_CLICK, nullptr, nullptr);
}

// A click on the button reaches the panel as a child notification rather than a mouse-down, so it
// is passed on here as the same notification without data.
void CPurchaseOfferPanel::OnNotify(const void* param) {
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    if (note.childCode == UI_CH_PURCHASE_CHILD_BUTTON && note.notifyId == CTL_BTN_NOTIFY_CLICKED)
        FrameNotifyParent(m_frameId, UI_CH_PURCHASE_NOTIFY_CLICK, nullptr, nullptr);
}

// Works from the bottom up: outer margins by case, then the button, a gap of half a line, and the
// two texts. The placements share one margins rectangle, so their order is part of the layout.
void CPurchaseOfferPanel::OnResized(const void* param) {
    const auto* resized = static_cast<const FrameResizedMsg*>(param);
    if (!resized || m_flags == CH_PURCHASE_FLAGS_UNKNOWN)
        return;
    Rect2f margins = {resized->x0, resized->y0, resized->x1, resized->y1};
    FrameMarginsShrink(CH_PURCHASE_EDGE, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP, &margins);
    const uint64_t ex = KcApiGetAccessFlagsEx(0);
    uint32_t textPlace = 259;
    bool titleFirst = false;
    // The large picture keeps more room clear below: 15 from the common edge plus 110 makes 125 at
    // the bottom.
    if (m_flags & 4) {
        FrameMarginsShrink(20, FRAME_MARGINS_LEFT, &margins);
        FrameMarginsShrink(15, FRAME_MARGINS_RIGHT, &margins);
        FrameMarginsShrink(110, FRAME_MARGINS_BOTTOM, &margins);
        textPlace = 274;
        titleFirst = true;
    } else if (!(m_flags & CH_PURCHASE_WIDE_FLAGS) &&
               (m_offer == 7 || m_offer == 14 || m_offer == 17 || m_offer == 19 || m_offer == 31 ||
                m_offer == 56)) {
        textPlace = 274;
    } else if (!(m_flags & CH_PURCHASE_WIDE_FLAGS) && m_offer >= 49 && m_offer <= 53) {
        textPlace = 274;
        titleFirst = true;
    } else {
        FrameMarginsShrink(CH_PURCHASE_EDGE, FRAME_MARGINS_LEFT, &margins);
        // Asks for the deciding row instead of testing the bit, since 0x100 may be set and still
        // lose to another flag. When it wins, the bottom margin is 30 instead of 15.
        const ChPurchaseFlagRow* row = IChPurchaseFlagRow(m_flags, ex);
        if (row && row->flag == 0x100)
            FrameMarginsShrink(CH_PURCHASE_EDGE, FRAME_MARGINS_BOTTOM, &margins);
    }
    FrameMarginsPlace(FrameGetChild(m_frameId, UI_CH_PURCHASE_CHILD_BUTTON), 259, &margins,
                      nullptr);
    FrameMarginsShrink(FrameGetFontHeight(m_frameId) / 2, FRAME_MARGINS_BOTTOM, &margins);
    // The text placed first takes the place next to the button's gap, and the second follows in
    // what is left.
    const int32_t first = titleFirst ? UI_CH_PURCHASE_CHILD_TITLE : UI_CH_PURCHASE_CHILD_DESCRIPTION;
    const int32_t second = titleFirst ? UI_CH_PURCHASE_CHILD_DESCRIPTION : UI_CH_PURCHASE_CHILD_TITLE;
    FrameMarginsPlace(FrameGetChild(m_frameId, first), textPlace, &margins, nullptr);
    FrameMarginsPlace(FrameGetChild(m_frameId, second), textPlace, &margins, nullptr);
}

void CPurchaseOfferPanel::OnMeasure(const void* param) {
    const auto* measure = static_cast<const FrameMeasureMsg*>(param);
    // Leaves desired untouched until the flags are known; SetFlags then invalidates the size.
    if (!measure || !measure->desired || m_flags == CH_PURCHASE_FLAGS_UNKNOWN)
        return;
    *measure->desired = UiChPurchaseGetSize(m_flags, KcApiGetAccessFlagsEx(0), m_offer);
}

} // namespace

// Reads nothing but the record passed in, so any combination of flags and counts can be tried
// without a logged-in account.
uint32_t UiChPurchaseChooseOffer(const UiChPurchaseAccount& account) {
    for (const ChPurchaseRow& row : s_chPurchaseRows)
        if (IChPurchaseApplies(row, account))
            return row.item;
    return UI_CH_PURCHASE_OFFER_NONE;
}

uint32_t UiChPurchaseChooseOffer() {
    const UiChPurchaseAccount account = {KcApiGetAccessFlags(0), KcApiGetAccessFlagsEx(0),
                                         IChPurchaseUnlockCount};
    return UiChPurchaseChooseOffer(account);
}

// Used for the texts at creation, before any flags word. Offer 87 is the one case that swaps the
// two styles.
UiChPurchaseTexts UiChPurchaseGetOfferTexts(uint32_t offer) {
    switch (offer) {
    case 7: case 14: return {81805, 0, false};
    case 17: return {82399, 0, false};
    case 19: return {82394, 82397, false};
    case 31: return {82398, 0, false};
    case 49: case 50: case 51: case 52: case 53: return {82393, 82396, false};
    case 56: return {82392, 82395, false};
    case 58: return {87710, 82396, false};
    case 61: return {87712, 82396, false};
    case 62: return {87711, 82396, false};
    case 64: case 65: case 66: return {88927, 88925, false};
    case 68: case 69: return {89043, 0, false};
    case 71: case 72: return {90032, 0, false};
    case 87: return {82397, 94065, true};
    case 90: case 91: return {96311, 0, false};
    case 93: case 94: return {97696, 0, false};
    default: return {UI_CH_PURCHASE_TEXT_DEFAULT, 0, false};
    }
}

// Flag 4 outranks the flag table, which outranks the offer flags. With 0x808 the texts come from
// the 0x8 row (88095), although the offer still becomes 87.
UiChPurchaseFlagTexts UiChPurchaseGetFlagTexts(uint32_t flags, uint64_t accessEx) {
    if (flags & 4)
        return {true, 78771, 78769};
    if (const ChPurchaseFlagRow* row = IChPurchaseFlagRow(flags, accessEx))
        return {true, row->title, 1};
    if (flags & 0x800)
        return {true, 94065, 88094};
    if (flags & 0x1000)
        return {true, 1, 88094};
    if (flags & 0x2000)
        return {true, 88093, 88094};
    if (flags & (0x4000 | 0x8000 | 0x10000))
        return {true, 94707, 94706};
    if (flags & 0x20000)
        return {true, 96311, 1};
    return {false, 0, 0};
}

UiChPurchasePicture UiChPurchaseGetPicture(uint32_t flags, uint64_t accessEx, uint32_t offer) {
    if (flags & 4)
        return {347724, 512, {512 - 263, 0, 512, 392}};
    const Rect2f wide = {6, 6, 250, 250};
    if (const ChPurchaseFlagRow* row = IChPurchaseFlagRow(flags, accessEx))
        return {row->art, 256, wide};
    static const struct {
        uint32_t flag, art;
    } s_more[] = {{0x4000, 369579}, {0x8000, 369577}, {0x10000, 369573}, {0x20000, 371690}};
    // Tested before the offer flags, so one of these pictures is used even when the word also
    // names an item.
    for (const auto& more : s_more)
        if (flags & more.flag)
            return {more.art, 256, wide};
    offer = IChPurchaseOffer(flags, offer);
    uint32_t art = 344384;
    // The margin cut from every side of the 256 art: 48 leaves 160, 20 leaves 216 and 6 leaves
    // 244. These are the widths UiChPurchaseGetSize returns, so change the two together.
    float m = 20;
    switch (offer) {
    case 7: art = 344374; m = 48; break;
    case 14: art = 344376; m = 48; break;
    case 17: art = 344378; m = 48; break;
    case 19: art = 344382; m = 48; break;
    case 31: art = 344372; m = 48; break;
    case 49: case 50: case 51: case 52: case 53: art = 344380; m = 48; break;
    case 56: art = 344370; m = 48; break;
    case 58: art = 350614; m = 48; break;
    case 61: art = 350610; m = 48; break;
    case 62: art = 350612; m = 48; break;
    case 64: case 65: case 66: art = 353692; m = 48; break;
    case 68: case 69: art = 354845; m = 6; break;
    case 71: case 72: art = 357496; m = 6; break;
    case 74: case 75: art = 361131; m = 6; break;
    case 83: art = 365006; m = 6; break;
    case 87: art = 369091; m = 6; break;
    case 90: case 91: art = 371690; m = 6; break;
    default: break;
    }
    return {art, 256, {m, m, 256 - m, 256 - m}};
}

Coord2f UiChPurchaseGetSize(uint32_t flags, uint64_t accessEx, uint32_t offer) {
    (void)accessEx;
    if (flags & 4)
        return {263, 392};
    // The same order as the picture: flag 4, wide flags, then the offer after its replacement.
    // With flags 0x800 any offer becomes 87 and the panel is 244 wide.
    if (flags & CH_PURCHASE_WIDE_FLAGS)
        return {244, 256};
    offer = IChPurchaseOffer(flags, offer);
    if (IChPurchaseNarrowMargin(offer))
        return {244, 256};
    return {offer == UI_CH_PURCHASE_OFFER_NONE ? 216.0f : 160.0f, 256};
}

int UiChPurchaseFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CPurchaseOfferPanel>(hdr, param, result);
}
