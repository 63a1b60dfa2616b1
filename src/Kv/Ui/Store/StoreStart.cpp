/*
 * Builds the store's start page as a tree of frames: a title, a promotion banner, a second title
 * strip and a scrolling view with two category sections. Promotion flags read from the shop cart,
 * together with a second set of access flags, go through ordered rule tables that give a banner
 * kind and, separately, a promoted item. The kind is handed to the banner at creation and selects
 * its picture, texts and text column. Presses travel upwards as notifications or out as broadcasts
 * that ask the rest of the store to show a category or an item. Pictures may arrive after the
 * banner exists, so it polls for them until both of its files are there. Layout runs in
 * coordinates that rise from the bottom edge.
 */
#include "Kv/Ui/Store/StoreStart.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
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
#include "Kv/Ui/Store/StoreCatalog.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreFile.h"
#include "Kv/Ui/Store/StoreShopCart.h"

#include <algorithm>

// Text ids indexed by section, which is also the store category index. A third section needs an
// entry here, a higher loop bound in CStoreStartPage::OnCreate and a wider assert in
// CStoreSectionHeader::OnCreate.
const uint32_t g_storeSectionTitles[2] = {73494, 73495};

namespace {

constexpr uint32_t STORE_START_VIEW_STYLE = 0x20300;
constexpr uint32_t STORE_BANNER_TEXT_STYLE = 0x4300;
constexpr int32_t STORE_BANNER_HEADLINE_STYLE = 9;
constexpr int32_t STORE_BANNER_SUBLINE_BIG = 10;
constexpr int32_t STORE_START_TITLE_STYLE = 9;
constexpr int32_t STORE_SECTION_TITLE_STYLE = 8;
constexpr int32_t STORE_SECTION_MORE_STYLE = 1;
constexpr float STORE_SECTION_MORE_GAP = 50;
constexpr uint32_t STORE_HEADER_ART_LAYER = 7;
// The op and flags here are shared with the call-to-action plate, so a change affects both the
// header art and the plate.
constexpr uint32_t STORE_HEADER_ART_FLAGS = 18;
constexpr uint32_t STORE_HEADER_ART_OP = 7;
constexpr uint32_t STORE_NOTIFY_LINK = CTL_TEXTML_NOTIFY_ANCHOR_CLICKED;
// A bit to test in FramePaintDoneMsg::layers, not a layer number.
constexpr uint32_t STORE_PAINT_BASE = 1;
constexpr uint32_t STORE_PLATE_ART = 341296;
constexpr uint32_t STORE_PLATE_ART_HOVER = 341298;
constexpr uint32_t STORE_PLATE_LAYER = 7;
// Lower bound for the text width only; the plate adds one font height on top of it.
constexpr float STORE_PLATE_MIN_TEXT = 120;

// One row of a priority list: the row applies when its flag is set and its access condition holds,
// and then yields value.
struct StorePromoRule {
    uint32_t flag;
    bool needsNoAccessEx; // only while the second access set lacks its bit
    uint32_t value;
};
// Row order is priority. Flag 256 has two rows: the early one beats 128 but needs the access bit
// to be absent, the later one has no condition. With flags 256 and 128 both set the kind is 10
// without the access bit, and 9 with it, because the 128 row is then reached first.
const StorePromoRule s_storePromoKinds[] = {
    {4, false, 1},        {8, false, 4},        {32, false, 7},       {64, false, 8},
    {0x40000, false, 20}, {256, true, 10},      {128, false, 9},      {0x80000, false, 21},
    {256, false, 10},     {512, false, 11},     {1024, false, 12},    {0x4000, false, 16},
    {0x8000, false, 17},  {0x10000, false, 18}, {0x20000, false, 19},
};
// Not every flag of the kind table has a row here; flag 4, for example, gives banner kind 1 but no
// item, so pressing that banner opens nothing. Flag 256 has only its conditional row, so with the
// access bit set it still selects kind 10 but no item.
const StorePromoRule s_storePromoItems[] = {
    {32, false, 73},   {8, false, 61},       {64, false, 76},      {0x40000, false, 95},
    {256, true, 17},   {128, false, 79},     {0x80000, false, 98}, {512, false, 83},
    {1024, false, 87}, {0x20000, false, 92},
};

// Walks the rows in order and returns the value of the first that applies, or the caller's none
// value when no row does, as with flags of 0.
uint32_t IStorePromoFirst(const StorePromoRule* rules, size_t count, uint32_t flags,
                          uint32_t accessEx, uint32_t none) {
    for (size_t i = 0; i < count; ++i) {
        const StorePromoRule& rule = rules[i];
        if ((flags & rule.flag) &&
            !(rule.needsNoAccessEx && (accessEx & STORE_PROMO_ACCESS_EX_BIT)))
            return rule.value;
    }
    return none;
}

// Indexed by banner kind, so the order must not change. The 0 at kind 3 means that kind has no
// picture to load.
const uint32_t s_storePromoPictures[STORE_PROMO_KINDS] = {
    337049, 347722, 341300, 0,      352364, 353690, 354847, 357498, 361133, 368340, 353690,
    365004, 369093, 369569, 369567, 369559, 369565, 369563, 369561, 371688, 373561, 375812,
};

// OnCreate's parameter points at the create parameter.
const uint32_t* IStoreStartCreateWord(const void* param) {
    // Two levels of indirection: param points at a slot, and the slot holds the creator's pointer.
    // The result is null both when param is null and when the creator passed null, so callers must
    // check it.
    return param ? static_cast<const uint32_t*>(*static_cast<const void* const*>(param)) : nullptr;
}

// Packs the value into the pointer itself, for messages such as CTL_TEXT_MSG_SET_COLOR that take a
// number rather than an address. The result must not be dereferenced.
const void* IStoreStartWord(uint32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(value));
}

FrameId IStoreStartImage(FrameId parent, int32_t code) {
    FrameId image = FrameCreate(parent, 0, code, CtlImgProc, nullptr, nullptr);
    // Pictures take no mouse input, so a press over them is left to the banner, which handles it
    // in OnMouseDown.
    if (image)
        FrameSetMouseInputMask(image, 0, 0xFFFFFFFFu);
    return image;
}

// A picture of the archive once the store has it; false while it has not arrived.
bool IStoreStartSetPicture(FrameId image, uint32_t fileId, float w, float h) {
    // File id 0 also returns false, so callers for whom 0 means "no picture" must test for it
    // themselves, or they would wait for a file that never comes.
    if (!fileId || !StoreFileIsReady(fileId))
        return false;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    HGrMaterial material = StoreMaterialFromTexture(path, false);
    CtlImgSetImage(image, material, {w, h}, {1, 1}, {0, 0});
    // The handle belongs to this function and is closed after the image has been given the
    // material. The result is true even when no material came out, since it only reports that the
    // file was ready.
    if (material)
        HandleClose(material);
    return true;
}

// Creates a markup text child, gives it its text style and then its text. Returns 0 when the frame
// could not be created, which callers must check before using it.
FrameId IStoreStartMarkup(FrameId parent, int32_t code, uint32_t style, CodedString text,
                          int32_t textStyle) {
    FrameId child = FrameCreate(parent, style, code, CtlTextMlProc, nullptr, nullptr);
    if (!child)
        return 0;
    FrameSetTextStyle(child, textStyle);
    CtlTextMlSetCodedText(child, text);
    return child;
}

void IStoreStartHeaderArt(FrameId id, const void* param) {
    auto done = static_cast<const FramePaintDoneMsg*>(param);
    // The art is added only when the base layer was repainted; adding it after a paint of other
    // layers would put it on top of content that is still there.
    if (done && (done->layers & STORE_PAINT_BASE))
        UiCtlContentAddArt(id, done->frame, STORE_START_ART_HEADER, {32, 32}, STORE_HEADER_ART_OP,
                           STORE_HEADER_ART_FLAGS, STORE_HEADER_ART_LAYER, nullptr, {32, 24});
}

// ---- Banner ----

class CStorePromoBanner : public UiCtlInstance {
public:
    // hdr.param is the slot that holds the instance pointer, so both the slot and its content are
    // checked before the cast. The return is false even after FileReady ran, whereas CStoreSection
    // returns true because it writes an answer.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int*) {
        if (hdr.msgId == STORE_MSG_FILE_READY && hdr.param && *hdr.param && param)
            static_cast<CStorePromoBanner*>(Ptr(hdr))->FileReady(
                *static_cast<const uint32_t*>(param));
        return false;
    }
    void OnCreate(const void* param) override;
    void OnMouseDown(const void* param) override;
    void OnRender(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void FileReady(uint32_t fileId);

    // Below STORE_PROMO_KINDS at all times: OnCreate replaces larger values by the default kind.
    uint32_t m_kind = STORE_PROMO_KIND_NONE;
    // Pictures still to arrive: the banner's and the sides'.
    bool m_pendingPicture = false;
    bool m_pendingSides = false;
};

// Creates the children and shows whatever pictures are ready. For what is late it leaves a pending
// flag and subscribes to the messages that OnRender and FileReady work from.
void CStorePromoBanner::OnCreate(const void* param) {
    const uint32_t* word = IStoreStartCreateWord(param);
    const uint32_t kind = word ? *word : STORE_PROMO_KIND_NONE;
    // A missing or out-of-range kind falls back to STORE_PROMO_KIND_NONE, so 22 becomes 12.
    m_kind = kind < STORE_PROMO_KINDS ? kind : STORE_PROMO_KIND_NONE;
    FrameId picture = IStoreStartImage(m_frameId, STORE_BANNER_CHILD_PICTURE);
    FrameId left = IStoreStartImage(m_frameId, STORE_BANNER_CHILD_LEFT);
    FrameId right = IStoreStartImage(m_frameId, STORE_BANNER_CHILD_RIGHT);
    // The side pictures lie on layer -1, behind the main picture, while texts and plate go to
    // layer 1 in front of it.
    FrameSetLayer(left, -1);
    FrameSetLayer(right, -1);
    const uint32_t file = StorePromoGetPicture(m_kind);
    // Pending only if there is a file and it could not be shown yet. With file 0, as for kind 3,
    // the flag stays false and nothing is waited for.
    m_pendingPicture =
        file && !IStoreStartSetPicture(picture, file, STORE_BANNER_WIDTH, STORE_BANNER_HEIGHT);
    // Left and right use the same file, so one flag covers both, and the right one is tried only
    // after the left one succeeded.
    m_pendingSides =
        !IStoreStartSetPicture(left, STORE_BANNER_ART_SIDE, STORE_BANNER_SIDE, STORE_BANNER_SIDE);
    if (!m_pendingSides)
        IStoreStartSetPicture(right, STORE_BANNER_ART_SIDE, STORE_BANNER_SIDE, STORE_BANNER_SIDE);
    // Kind 0 is a picture without texts. OnResized relies on the subline being absent in that case
    // and stops after placing the pictures.
    if (m_kind >= 1) {
        const StorePromoBannerTexts texts = StorePromoGetTexts(m_kind);
        // A kind without a headline keeps an empty one.
        CodedString headline = texts.headline ? TextEncodeId(texts.headline) : nullptr;
        if (FrameId text =
                FrameCreate(m_frameId, STORE_BANNER_TEXT_STYLE, STORE_BANNER_CHILD_HEADLINE,
                            CtlTextProc, headline ? &headline : nullptr, nullptr)) {
            FrameSetTextStyle(text, STORE_BANNER_HEADLINE_STYLE);
            FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR, IStoreStartWord(STORE_BANNER_WHITE),
                             nullptr);
            FrameSetLayer(text, 1);
            FrameSetMouseInputMask(text, 0, 0xFFFFFFFFu);
        }
        CodedString subline = TextEncodeId(texts.subline);
        if (FrameId text =
                FrameCreate(m_frameId, STORE_BANNER_TEXT_STYLE, STORE_BANNER_CHILD_SUBLINE,
                            CtlTextProc, &subline, nullptr)) {
            FrameSetTextStyle(text,
                              texts.big ? STORE_BANNER_SUBLINE_BIG : STORE_BANNER_HEADLINE_STYLE);
            FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                             IStoreStartWord(texts.gold ? STORE_BANNER_GOLD : STORE_BANNER_WHITE),
                             nullptr);
            FrameSetLayer(text, 1);
            FrameSetMouseInputMask(text, 0, 0xFFFFFFFFu);
        }
        if (texts.plate) {
            if (FrameId plate = FrameCreate(m_frameId, 0, STORE_BANNER_CHILD_PLATE,
                                            StorePromoButtonProc, nullptr, nullptr))
                FrameSetLayer(plate, 1);
        }
    }
    // With every picture in place no subscription is made, so a finished banner costs nothing per
    // frame. FileReady ends both subscriptions again.
    if (m_pendingPicture || m_pendingSides) {
        FrameSubscribe(m_frameId, FRAME_MSG_RENDER);
        FrameSubscribe(m_frameId, STORE_MSG_FILE_READY);
    }
}

// A picture that is late is asked for again each frame; once it arrives (its one
// FILE_READY) it is shown and the banner repaints.
void CStorePromoBanner::OnRender(const void*) {
    // The answer is dropped on purpose: the call only keeps the request going, and the picture is
    // set when STORE_MSG_FILE_READY reaches FileReady.
    if (m_pendingPicture)
        StoreFileIsReady(StorePromoGetPicture(m_kind));
    if (m_pendingSides)
        StoreFileIsReady(STORE_BANNER_ART_SIDE);
}

// Receives the id of any store file that became ready and acts only on the ones still pending
// here; other ids change nothing.
void CStorePromoBanner::FileReady(uint32_t fileId) {
    if (m_pendingPicture && fileId == StorePromoGetPicture(m_kind)) {
        // Cleared as soon as the file is matched, so a later message with the same id does not set
        // the picture again.
        m_pendingPicture = false;
        IStoreStartSetPicture(Child(STORE_BANNER_CHILD_PICTURE), fileId, STORE_BANNER_WIDTH,
                              STORE_BANNER_HEIGHT);
        FrameContentClear(m_frameId);
    }
    if (m_pendingSides && fileId == STORE_BANNER_ART_SIDE) {
        m_pendingSides = false;
        IStoreStartSetPicture(Child(STORE_BANNER_CHILD_LEFT), fileId, STORE_BANNER_SIDE,
                              STORE_BANNER_SIDE);
        IStoreStartSetPicture(Child(STORE_BANNER_CHILD_RIGHT), fileId, STORE_BANNER_SIDE,
                              STORE_BANNER_SIDE);
        FrameContentClear(m_frameId);
    }
    // Polling stops only when both files are done; ending it after the first would leave the other
    // one without requests or its ready message.
    if (!m_pendingPicture && !m_pendingSides) {
        FrameUnsubscribe(m_frameId, FRAME_MSG_RENDER);
        FrameUnsubscribe(m_frameId, STORE_MSG_FILE_READY);
    }
}

void CStorePromoBanner::OnMouseDown(const void* param) {
    if (!param || static_cast<const FrameMouseMsg*>(param)->button != 0)
        return;
    // The notification carries the address of this local, so a receiver may read it only during
    // the call. The start page does not read it and works out the item from the current flags
    // instead.
    const uint32_t kind = m_kind;
    FrameNotifyParent(m_frameId, STORE_BANNER_NOTIFY_PRESS, &kind, nullptr);
    StoreSoundClick();
}

// The picture centred at the top, the sides filling the rest of its height; the subline
// in the kind's text column with its top at m of the picture's height, the headline above
// it and the plate centred above that. Coordinates rise from the bottom.
void CStorePromoBanner::OnResized(const void* param) {
    auto resized = static_cast<const FrameResizedMsg*>(param);
    const float W = resized->clientWidth;
    const float H = resized->clientHeight;
    const float pw = STORE_BANNER_WIDTH;
    const float ph = STORE_BANNER_HEIGHT;
    // Negative when the frame is narrower than the picture. At width 1200 it is 88 and each side
    // gets 88; at width 900 it is -62, the picture overhangs by 62 at both ends and the sides get
    // width 0.
    const float x0 = (W - pw) * 0.5f;
    const float y0 = H - ph;
    FrameSetRect(Child(STORE_BANNER_CHILD_PICTURE), {x0, y0}, {pw, ph});
    const float side = std::max(0.0f, x0);
    FrameSetRect(Child(STORE_BANNER_CHILD_LEFT), {0, y0}, {side, ph});
    FrameSetRect(Child(STORE_BANNER_CHILD_RIGHT), {x0 + pw, y0}, {side, ph});
    FrameId subline = Child(STORE_BANNER_CHILD_SUBLINE);
    if (!subline)
        return;
    const StorePromoColumn column = StorePromoGetColumn(m_kind);
    const float a = column.a * pw;
    // The column's right edge lies e of the picture width inside the picture's right edge. With
    // width 1200 and the default column (a 0.35, e 0.025) this is 88 + 1024 - 25.6 - 358.4 = 728.
    const float cx = x0 + pw - column.e * pw - a;
    const float sh = FrameMeasure(subline, {a, 0}).y;
    // This is the lower edge of the subline, measured down from the top. With H 256 and m 0.5 it
    // is 128, and the text grows upwards from there, so a taller subline pushes headline and plate
    // up.
    const float sublineBottom = H - column.m * ph;
    FrameSetRect(subline, {cx, sublineBottom}, {a, sh});
    FrameId headline = Child(STORE_BANNER_CHILD_HEADLINE);
    const float hh = FrameMeasure(headline, {a, 0}).y;
    // The gap between the two texts is one font height less 10. With a font height of 16 and a
    // subline 30 high from 128, the headline starts at 128 + 30 + 6 = 164.
    const float headlineBottom = sublineBottom + sh + FrameGetFontHeight(m_frameId) - 10;
    FrameSetRect(headline, {cx, headlineBottom}, {a, hh});
    // The plate exists only for kinds whose texts ask for it, hence the check.
    if (FrameId plate = Child(STORE_BANNER_CHILD_PLATE)) {
        const Coord2f size = FrameMeasure(plate, {a, 0});
        FrameSetRect(plate, {cx + (a - size.x) * 0.5f, headlineBottom + hh}, size);
    }
}

// Asks for the full width of the root frame and a fixed height. The start page uses only the
// height and supplies its own width.
void CStorePromoBanner::OnMeasure(const void* param) {
    auto measure = static_cast<const FrameMeasureMsg*>(param);
    Coord2f root = {};
    FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
    *measure->desired = {root.x, STORE_BANNER_HEIGHT};
}

// ---- Call-to-action plate ----

class CStorePromoButton : public UiCtlInstance {
public:
    void OnCreate(const void*) override {
        CodedString text = TextEncodeId(STORE_PLATE_TEXT);
        // The label fills the plate, so its mouse input is masked off to leave hovering to the
        // plate frame, whose state OnPaintDone reads.
        if (FrameId label = FrameCreate(m_frameId, 0, 0, CtlTextProc, &text, nullptr))
            FrameSetMouseInputMask(label, 0, 0xFFFFFFFFu);
    }
    // Hovering changes only which art is drawn, and that is chosen in OnPaintDone, so the content
    // is cleared to force a new paint.
    void OnHover(const void*) override { FrameContentClear(m_frameId); }
    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (!done || !(done->layers & STORE_PAINT_BASE))
            return;
        static const float borders[4] = {16.6667f, 12, 34.3333f, 12};
        // The art reaches beyond the frame by 9 left, 12 below, 25 right and 22 above. A frame
        // from (0, 0) to (150, 40) gets art from (-9, -12) to (175, 62).
        const Rect2f r = {done->frame.x0 - 9, done->frame.y0 - 12, done->frame.x1 + 25,
                          done->frame.y1 + 22};
        UiCtlContentAddArtBorder(
            m_frameId, r, borders,
            FrameIsHovered(m_frameId) ? STORE_PLATE_ART_HOVER : STORE_PLATE_ART, {64, 64},
            STORE_HEADER_ART_OP, STORE_HEADER_ART_FLAGS, STORE_PLATE_LAYER, nullptr);
    }
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        FrameSetRect(FrameGetChild(m_frameId, 0), {0, 0},
                     {resized->clientWidth, resized->clientHeight});
    }
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        // Padding is one font height in each direction. With a font height of 16, a text of 90 by
        // 14 gives 136 by 30, because the width is first raised to 120.
        const float font = FrameGetFontHeight(m_frameId);
        const Coord2f text = FrameMeasure(FrameGetChild(m_frameId, 0), {measure->availWidth, 0});
        *measure->desired = {std::max(text.x, STORE_PLATE_MIN_TEXT) + font, text.y + font};
    }
};

// ---- Sections ----

class CStoreSection : public UiCtlInstance {
public:
    // Answers the section's index into the caller's u32. StoreSectionFill is a free function that
    // knows only the frame, and this message is how it learns the category.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void*, void* result, int* answer) {
        if (hdr.msgId != STORE_SECTION_MSG_GET_INDEX || !hdr.param || !*hdr.param || !result)
            return false;
        *static_cast<uint32_t*>(result) = static_cast<CStoreSection*>(Ptr(hdr))->m_index;
        *answer = 0;
        return true;
    }
    void OnCreate(const void* param) override {
        const uint32_t* word = IStoreStartCreateWord(param);
        // Must be set before the header is created, which reads it through &m_index, and before
        // StoreSectionFill, which asks for it by message.
        m_index = word ? *word : 0;
        FrameCreate(m_frameId, 0, STORE_SECTION_CHILD_HEADER, StoreSectionHeaderProc, &m_index,
                    nullptr);
        FrameCreate(m_frameId, 0, STORE_SECTION_CHILD_STRIP, CtlFrameListProc, nullptr, nullptr);
        // Runs last because it looks up the strip child and returns without doing anything if
        // there is none.
        StoreSectionFill(m_frameId);
    }
    // The header on top, the strip below at its preferred size.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float w = resized->clientWidth;
        const float h = resized->clientHeight;
        FrameId header = FrameGetChild(m_frameId, STORE_SECTION_CHILD_HEADER);
        // The header is cut to the section's height, so the strip's share h - hh cannot go
        // negative. With h 100 and a header of 30, the header sits at 70 and the strip gets the 70
        // below it.
        const float hh = std::min(h, FrameMeasure(header, {w, 0}).y);
        FrameSetRect(header, {0, h - hh}, {w, hh});
        FrameSetRect(FrameGetChild(m_frameId, STORE_SECTION_CHILD_STRIP), {0, 0}, {w, h - hh});
    }
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const Coord2f header = FrameMeasure(FrameGetChild(m_frameId, STORE_SECTION_CHILD_HEADER),
                                            {measure->availWidth, 0});
        const Coord2f strip = FrameMeasure(FrameGetChild(m_frameId, STORE_SECTION_CHILD_STRIP),
                                           {measure->availWidth, 0});
        *measure->desired = {measure->availWidth, header.y + strip.y};
    }

private:
    // Section number and store category index at once.
    uint32_t m_index = 0;
};

class CStoreSectionHeader : public UiCtlInstance {
public:
    void OnCreate(const void* param) override {
        const uint32_t* word = IStoreStartCreateWord(param);
        // Unlike the section, the header has no fallback for a missing index; the check also keeps
        // the lookup in g_storeSectionTitles inside its two entries.
        ASSERT_MSG(word && *word < 2, "itemCurrent && itemTerm");
        m_index = *word;
        IStoreStartMarkup(m_frameId, STORE_SECTION_HEADER_CHILD_TITLE, 0,
                          TextEncodeId(g_storeSectionTitles[m_index]), STORE_SECTION_TITLE_STYLE);
        IStoreStartMarkup(m_frameId, STORE_SECTION_HEADER_CHILD_MORE, 0,
                          TextEncodeId(STORE_START_TEXT_MORE), STORE_SECTION_MORE_STYLE);
    }
    void OnPaintDone(const void* param) override { IStoreStartHeaderArt(m_frameId, param); }
    void OnMouseDown(const void* param) override {
        if (param && static_cast<const FrameMouseMsg*>(param)->button == 0)
            Open();
    }
    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // The title is a markup control too, so the child code is compared as well as the
        // notification id.
        if (notify->childCode == STORE_SECTION_HEADER_CHILD_MORE &&
            notify->notifyId == STORE_NOTIFY_LINK)
            Open();
    }
    // The title at the left, the link text 50 to its right.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float w = resized->clientWidth;
        const float h = resized->clientHeight;
        FrameId title = FrameGetChild(m_frameId, STORE_SECTION_HEADER_CHILD_TITLE);
        const Coord2f ts = FrameMeasure(title, {w, 0});
        FrameSetRect(title, {0, 0}, {std::min(w, ts.x), h});
        // The link starts 50 after the title but never beyond the right edge. With w 400 and a
        // title of 120 it gets x 170 and width 230; with w 150 it gets x 150 and width 0.
        const float x = std::min(w, ts.x + STORE_SECTION_MORE_GAP);
        FrameSetRect(FrameGetChild(m_frameId, STORE_SECTION_HEADER_CHILD_MORE), {x, 0},
                     {std::max(0.0f, w - x), h});
    }
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const Coord2f title = FrameMeasure(
            FrameGetChild(m_frameId, STORE_SECTION_HEADER_CHILD_TITLE), {measure->availWidth, 0});
        const Coord2f more = FrameMeasure(FrameGetChild(m_frameId, STORE_SECTION_HEADER_CHILD_MORE),
                                          {measure->availWidth, 0});
        *measure->desired = {measure->availWidth, std::max(title.y, more.y)};
    }

private:
    // Shared by a press on the header and a click on its link. The index is broadcast as the
    // category to show.
    void Open() {
        StoreBroadcastValue(STORE_MSG_SHOW_CATEGORY, m_index);
        StoreSoundClick();
    }
    uint32_t m_index = 0;
};

// A strip with header art whose text child is created hidden. The text still matters, because
// OnMeasure takes the strip's height from it.
class CStoreStartTitle : public UiCtlInstance {
public:
    void OnCreate(const void*) override {
        if (FrameId text = IStoreStartMarkup(m_frameId, 0, 0, TextEncodeId(STORE_START_TEXT_TITLE2),
                                             STORE_START_TITLE_STYLE))
            FrameShow(text, 0);
    }
    void OnPaintDone(const void* param) override { IStoreStartHeaderArt(m_frameId, param); }
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        FrameSetRect(FrameGetChild(m_frameId, 0), {0, 0},
                     {resized->clientWidth, resized->clientHeight});
    }
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        *measure->desired = {measure->availWidth,
                             FrameMeasure(FrameGetChild(m_frameId, 0), {measure->availWidth, 0}).y};
    }
};

// ---- Start page ----

class CStoreStartPage : public UiCtlInstance {
public:
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
};

StoreShopCart* IStoreStartCart() {
    StoreShopCart* cart = nullptr;
    // The cart comes back through the result pointer. If nothing answers the broadcast it stays
    // null, and callers then use promotion flags of 0.
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    return cart;
}

uint32_t IStoreStartAccessEx() {
    // Only the low 32 bits are kept, which still include STORE_PROMO_ACCESS_EX_BIT.
    return uint32_t(StoreShopGetProcs()->accessFlagsEx(0));
}

void CStoreStartPage::OnCreate(const void*) {
    if (FrameId title =
            IStoreStartMarkup(m_frameId, STORE_START_CHILD_TITLE, 0,
                              TextEncodeId(STORE_START_TEXT_TITLE), STORE_START_TITLE_STYLE)) {
        const uint32_t white = STORE_BANNER_WHITE;
        // The markup control takes the colour by address, while the plain text control used in the
        // banner takes it as the pointer value itself.
        FrameSendMessage(title, CTL_TEXTML_MSG_SET_TEXT_COLOR, &white, nullptr);
    }
    FrameCreate(m_frameId, 0, STORE_START_CHILD_TITLE2, StoreStartTitleProc, nullptr, nullptr);
    const StoreShopCart* cart = IStoreStartCart();
    // Without a cart the flags are 0, no rule applies and the banner gets the default kind.
    const uint32_t kind = StorePromoKind(cart ? cart->promoFlags : 0, IStoreStartAccessEx());
    // The kind is passed by address; the banner copies it into m_kind during its OnCreate.
    FrameCreate(m_frameId, 0, STORE_START_CHILD_BANNER, StorePromoBannerProc, &kind, nullptr);
    if (FrameId view = FrameCreate(m_frameId, STORE_START_VIEW_STYLE, STORE_START_CHILD_SECTIONS,
                                   UiCtlViewProc, nullptr, nullptr)) {
        CtlViewCreatePage(view, 0, CtlFrameListProc, nullptr);
        FrameId page = CtlViewGetPageFrame(view);
        // The address of the loop variable is passed as create parameter, and each section copies
        // the number into m_index in its OnCreate.
        for (uint32_t section = 0; section < 2; ++section)
            CtlFrameListAddItem(page, 0, int32_t(section), StoreSectionProc, &section);
    }
}

// A banner click shows its promoted item in the item's category.
void CStoreStartPage::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    if (notify->childCode != STORE_START_CHILD_BANNER ||
        notify->notifyId != STORE_BANNER_NOTIFY_PRESS)
        return;
    const StoreShopCart* cart = IStoreStartCart();
    // Worked out afresh from the flags at the time of the press, not from those the banner was
    // built with.
    const uint32_t item = StorePromoItem(cart ? cart->promoFlags : 0, IStoreStartAccessEx());
    // Covers STORE_PROMO_NO_ITEM as well, and keeps ConstStoreGetItem within the item table.
    if (item >= CONST_STORE_ITEMS)
        return;
    const uint32_t category = ConstStoreGetItem(item)->category;
    // The category goes first so that its page is up when the item is asked for.
    FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
    FrameBroadcast(STORE_MSG_SHOW_ITEM, &item, nullptr);
}

// The title at the top inside half-font margins, the banner under it at full width, the
// secondary title and the sections below.
void CStoreStartPage::OnResized(const void* param) {
    auto resized = static_cast<const FrameResizedMsg*>(param);
    const float gap = FrameGetFontHeight(m_frameId) * 0.5f;
    const float w = resized->clientWidth;
    // Runs down from the top edge as each part takes its height. With height 600, font height 16,
    // a title of 24, a banner of 256 and a second title of 20, it goes 592, 568, 560, 304 and 284,
    // and the sections get the last 284.
    float top = resized->clientHeight - gap;
    FrameId title = Child(STORE_START_CHILD_TITLE);
    const float th = FrameMeasure(title, {std::max(0.0f, w - 2 * gap), 0}).y;
    top -= th;
    FrameSetRect(title, {gap, top}, {std::max(0.0f, w - 2 * gap), th});
    top -= gap;
    FrameId banner = Child(STORE_START_CHILD_BANNER);
    // Parts below the title take at most what is left. With height 200 and the same title, 160
    // remains, so the banner is cut to 160 and the second title and the sections get height 0.
    const float bh = std::min(std::max(0.0f, top), FrameMeasure(banner, {w, 0}).y);
    top -= bh;
    FrameSetRect(banner, {0, top}, {w, bh});
    FrameId title2 = Child(STORE_START_CHILD_TITLE2);
    const float t2 = std::min(std::max(0.0f, top), FrameMeasure(title2, {w, 0}).y);
    top -= t2;
    FrameSetRect(title2, {0, top}, {w, t2});
    FrameSetRect(Child(STORE_START_CHILD_SECTIONS), {0, 0}, {w, std::max(0.0f, top)});
}

} // namespace

// The fallback is itself a full kind with picture and texts, the same one that flag 1024 selects,
// so the page has a banner even with no promotion running.
uint32_t StorePromoKind(uint32_t promoFlags, uint32_t accessEx) {
    return IStorePromoFirst(s_storePromoKinds, std::size(s_storePromoKinds), promoFlags, accessEx,
                            STORE_PROMO_KIND_NONE);
}

// Separate from the kind because a promotion can have a banner without an item. Callers must be
// ready for STORE_PROMO_NO_ITEM.
uint32_t StorePromoItem(uint32_t promoFlags, uint32_t accessEx) {
    return IStorePromoFirst(s_storePromoItems, std::size(s_storePromoItems), promoFlags, accessEx,
                            STORE_PROMO_NO_ITEM);
}

StorePromoBannerTexts StorePromoGetTexts(uint32_t kind) {
    switch (kind) {
    case 1:
        return {78769, 78771, false, false, false};
    case 2:
        return {80948, 80949, false, false, true};
    case 3:
        return {78770, 78772, false, false, true};
    case 4:
        return {0, 88095, true, false, false};
    case 5:
        return {0, 88928, false, false, false};
    case 6:
        return {0, 89037, false, false, false};
    case 7:
        return {0, 90035, false, false, false};
    case 8:
        return {0, 92286, false, false, false};
    case 9:
        return {0, 92295, false, false, false};
    case 10:
        return {93367, 92304, true, false, false};
    case 11:
        return {0, 93056, false, false, false};
    case 12:
        return {0, 94066, false, false, false};
    case 13:
    case 14:
    case 15:
        return {0, 94706, false, true, false};
    case 16:
    case 17:
    case 18:
        // Three consecutive headlines over one common subline: kind 16 gives 94703, 17 gives 94704
        // and 18 gives 94705.
        return {94703 + (kind - 16), 94699, false, true, false};
    case 19:
        return {0, 96305, false, false, false};
    case 20:
        return {0, 97690, false, false, false};
    case 21:
        return {0, 97841, false, false, false};
    // Reached by kind 0 and by values past the last kind; the text ids of 0 mean there is nothing
    // to show.
    default:
        return {0, 0, false, false, false};
    }
}

uint32_t StorePromoGetPicture(uint32_t kind) {
    // A kind past the table gives 0, the same answer as a kind without a picture.
    return kind < STORE_PROMO_KINDS ? s_storePromoPictures[kind] : 0;
}

// Where e is written as a difference L - a, the column's left edge lies at 1 - L of the picture
// width whatever a is. The default has L 0.375, so the column starts at 0.625, which is 640 of
// 1024.
StorePromoColumn StorePromoGetColumn(uint32_t kind) {
    switch (kind) {
    case 1:
        return {0.375f, 0.95f - 0.375f, 0.85f};
    case 2:
    case 3:
        return {0.33333f - 0.05f, 0.05f, 0.6f};
    case 4:
        return {0.6f, 0.4f, 0.6f};
    case 5:
        return {0.35f, 0.375f - 0.35f, 0.37f};
    case 6:
        return {0.35f, 0.375f - 0.35f, 0.47f};
    case 10:
        // Here e is negative (-0.16), so the column runs about 164 past the picture's right edge
        // while its left edge stays at 0.41 of the width.
        return {0.75f, 0.59f - 0.75f, 0.45f};
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
        return {0.4f, 0.425f - 0.4f, 0.47f};
    default:
        return {0.35f, 0.375f - 0.35f, 0.5f};
    }
}

void StoreSectionFill(FrameId section) {
    FrameId strip = FrameGetChild(section, STORE_SECTION_CHILD_STRIP);
    if (!strip)
        return;
    // Emptied before the category is known, so refilling does not double the content and a section
    // without a valid category ends up empty.
    FrameDestroyChildren(strip);
    // Keeps this value if the section does not answer, and the range check below then ends the
    // fill.
    uint32_t category = STORE_CATEGORY_NONE;
    FrameSendMessage(section, STORE_SECTION_MSG_GET_INDEX, nullptr, &category);
    if (category >= ConstStoreGetCategoryCount())
        return;
    const uint32_t locale = StoreGetLocale();
    const ConstStoreCategory* run = ConstStoreGetCategory(category);
    // Both ends belong to the run: first 10 and last 12 visit positions 10, 11 and 12. Positions
    // index the display order, which is then mapped to an item id.
    for (uint32_t pos = run->first; pos <= run->last; ++pos) {
        const uint32_t item = ConstStoreGetOrdered(pos);
        if (item == STORE_ITEM_NONE || item >= CONST_STORE_ITEMS)
            continue;
        const uint32_t itemLocale = ConstStoreGetItem(item)->locale;
        // An item with locale 0 passes in every locale; any other must match the store's own.
        if (itemLocale != locale && itemLocale != 0)
            continue;
        // The shop lists no item, so the strip stays empty.
        if (!StoreShopListingAccepts(item))
            continue;
    }
}

// The classes above are local to this source, so these procs are how other code creates their
// frames.
int StoreStartPageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreStartPage>(hdr, param, result);
}

int StorePromoBannerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStorePromoBanner>(hdr, param, result);
}

int StorePromoButtonProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStorePromoButton>(hdr, param, result);
}

int StoreSectionProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreSection>(hdr, param, result);
}

// Needs a create parameter pointing at 0 or 1; the header asserts on anything else.
int StoreSectionHeaderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreSectionHeader>(hdr, param, result);
}

int StoreStartTitleProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreStartTitle>(hdr, param, result);
}
