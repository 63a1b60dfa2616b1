/*
 * Builds the pages of an open book: a slot frame that holds one replaceable content child, the
 * left and right halves, the paper behind them and the picture on the left. A fill message
 * carrying a page index goes through the slot to the half inside it, which reads the page's
 * record, updates its children and sends itself further messages. Those that pick the paper art
 * are handled by the paper class, which both halves name as their base. Clicks travel the other
 * way, as notifications from a half to the slot and on to the slot's parent. Book type, flags and
 * page count come from the shared book context, so they must be current when a page is filled,
 * laid out or painted.
 */
#include "Kv/Ui/Game/Book/BkPage.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Book/BkArt.h"
#include "Kv/Ui/Game/Book/BkButton.h"
#include "Kv/Ui/Game/Book/BkContext.h"
#include "Kv/Ui/Game/Book/BkUtil.h"

#include <algorithm>

namespace {

constexpr uint32_t BK_PAGE_DIVIDER_STYLE = 0x1100, BK_PAGE_BUTTON_STYLE = 0x20100,
                   BK_PAGE_TEXT_STYLE = 0x100, BK_PAGE_VIEW_STYLE = 0x20100,
                   BK_PAGE_IMAGE_IMG_STYLE = 0x380;
// The greyed value is the plain one with bit 64 added (48 + 64 = 112); Set pairs it with a texture
// adjustment after loading.
constexpr uint32_t BK_PAGE_IMAGE_TEX_FLAGS = 48, BK_PAGE_IMAGE_TEX_FLAGS_GREY = 112;
// The missing-page picture: its part of the art file.
constexpr float BK_PAGE_MISSING_WIDTH = 101, BK_PAGE_MISSING_HEIGHT = 103;

FrameId IBkPageCreate(FrameId parent, int32_t code, uint32_t style, FrameProc proc,
                      const void* createParam = nullptr) {
    return FrameCreate(parent, style, code, proc, createParam, nullptr);
}

FrameId IBkPageButton(FrameId parent, int32_t code, uint32_t text) {
    const FrameId button = IBkPageCreate(parent, code, BK_PAGE_BUTTON_STYLE, UiCtlBtnProc);
    if (button) {
        CtlBtnSetCodedText(button, TextEncodeId(text));
        FrameSetClassFlags(button, UiCtlBtnProc, UI_CTL_BTN_FLAG_MIN_WIDTH_100, 0);
    }
    return button;
}

// A null text leaves the control unset, for children whose text arrives with the first fill.
FrameId IBkPageText(FrameId parent, int32_t code, FrameProc proc, const char16_t* coded) {
    const FrameId text = IBkPageCreate(parent, code, BK_PAGE_TEXT_STYLE, proc);
    if (text && coded)
        CtlTextSetCodedText(text, coded);
    return text;
}

// The gap left between the heading block and the body text, so it follows the book's text style.
float IBkPageHalfLine() {
    return FrameGetTextStyleHeight(BK_TEXT_STYLE) * 0.5f;
}

// A child that could not be created counts as hidden, so layouts can skip both cases with one
// test.
bool IBkPageShown(FrameId frame) {
    return frame && FrameIsShown(frame);
}

// ---- Page background ----

class BkPageBack final : public UiCtlInstance {
public:
    // Both messages carry one uint32_t and differ only in the field they set. Returning false
    // leaves a message unhandled here; this also happens when there is no instance yet to receive
    // it.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != BK_PAGE_MSG_IMAGELESS && hdr.msgId != BK_PAGE_MSG_SIDE)
            return false;
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<BkPageBack*>(Ptr(hdr));
        uint32_t& slot = hdr.msgId == BK_PAGE_MSG_SIDE ? self->m_side : self->m_imageless;
        const uint32_t value = *static_cast<const uint32_t*>(param);
        // Painted content is dropped only on a real change, so filling the same page again costs
        // no repaint of the paper.
        if (slot != value) {
            slot = value;
            FrameContentClear(hdr.frameId);
        }
        *answer = 0;
        return true;
    }

    // Until a side is set, the insets are those of the left half, unless the book type is 1, which
    // ignores the side.
    void OnGetInsets(void* result) override {
        *static_cast<FrameInsets*>(result) = BkPageBackGetInsets(BkContextGet()->bookType, m_side);
    }

    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        uint32_t file = 0;
        // Draws only in the paint pass whose layers include bit 2, and not before a side has been
        // chosen.
        if (!(done->layers & 2) ||
            !BkPageBackGetArt(BkContextGet()->bookType, m_side, m_imageless != 0, &file))
            return;
        // The scale is the part of the art that the page covers: art twice as wide as the page
        // gives 0.5 across.
        const Coord2u art = BkArtGetSize(file);
        BkArtDrawMaterial(m_frameId, file, done->frame, {0, 0},
                          {BK_PAGE_WIDTH / float(art.x), BK_PAGE_HEIGHT / float(art.y)}, 1);
    }

    // The page size is fixed, whatever space is offered.
    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_PAGE_WIDTH, BK_PAGE_HEIGHT};
    }

private:
    // Affects only the left half, and only when the book type is not 1.
    uint32_t m_imageless = 0;
    // Stays at none until the owner sends its side, and nothing is painted until then.
    uint32_t m_side = BK_PAGE_SIDE_NONE;
};

// ---- Page picture ----

class BkPageImage final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != BK_PAGE_IMAGE_MSG_SET || !hdr.param || !*hdr.param)
            return false;
        static_cast<BkPageImage*>(Ptr(hdr))->Set(*static_cast<const BkPageImageMsg*>(param));
        *answer = 0;
        return true;
    }

    // The mouse mask is set on the frame and on its image child separately, because they are two
    // frames.
    void OnCreate(const void*) override {
        FrameSetMouseInputMask(m_frameId, 0, 0xFFFFFFFFu);
        if (const FrameId img = IBkPageCreate(m_frameId, 0, BK_PAGE_IMAGE_IMG_STYLE, CtlImgProc))
            FrameSetMouseInputMask(img, 0, 0xFFFFFFFFu);
    }

    // Zero until the first picture loads, so an unset picture takes no room in the layout.
    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = m_size;
    }

private:
    // Source 1 reads fileId as an archive file; any other source passes it to the composite
    // loader. Both failure paths clear the image and return before m_size changes, so the frame
    // goes on measuring at its last size.
    void Set(const BkPageImageMsg& msg) {
        const FrameId img = FrameGetChild(m_frameId, 0);
        if (!img)
            return;
        HGrTexture texture = nullptr;
        if (msg.source == 1) {
            // Book definitions and covers name archive files; another id shows nothing.
            if (!msg.fileId || (msg.fileId & FILE_ID_RESERVED_BIT)) {
                LogMsg(LOG_ERROR, "BkPageImageSet (%u): not an archive file id", msg.fileId);
                CtlImgSetImage(img, nullptr, {0, 0}, {0, 0}, {0, 0});
                return;
            }
            char16_t path[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(msg.fileId, path);
            texture = GrTextureCreateFromFile(path, msg.greyed ? BK_PAGE_IMAGE_TEX_FLAGS_GREY
                                                               : BK_PAGE_IMAGE_TEX_FLAGS);
        } else {
            texture = CompositeLoadUiTexture(msg.fileId);
        }
        if (!texture) {
            LogMsg(LOG_ERROR, "BkPageImageSet (%u): no texture", msg.fileId);
            CtlImgSetImage(img, nullptr, {0, 0}, {0, 0}, {0, 0});
            return;
        }
        // Must run before the material is built, while the texture is still held here.
        if (msg.greyed)
            GrTextureAdjust(texture, 0, 1, 0, 0.3f, 0.8f);
        const uint32_t op = 7, flags = 402;
        HGrMaterial material =
            GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
        // Releases the reference gained by loading, whether or not the material was created; the
        // texture must not be used below this line.
        HandleClose(texture);
        Coord2f extent{};
        // Sets m_size, which OnMeasure reports, together with the part of the texture to show.
        BkPageImageGetMode(msg.sizeMode, &m_size, &extent);
        CtlImgSetImage(img, material, m_size, extent, {0, 0});
        if (material)
            HandleClose(material);
        // Without this the parent would keep the rectangle it worked out for the previous
        // picture's size.
        FrameInvalidateSize(m_frameId);
    }

    Coord2f m_size{0, 0};
};

// ---- Left half ----

class BkLeftPage final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        // Names the paper class as the base, so messages this class leaves alone, such as side and
        // imageless, reach it. False is returned so that the query is still processed further.
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            *static_cast<const FrameClassQuery*>(param)->baseProc = BkPageBackFrameProc;
            return false;
        }
        if (hdr.msgId != BK_PAGE_MSG_FILL || !hdr.param || !*hdr.param)
            return false;
        static_cast<BkLeftPage*>(Ptr(hdr))->Fill(*static_cast<const uint32_t*>(param));
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        using namespace BkLeftPageChild;
        IBkPageButton(m_frameId, TAKE_OUT, BK_TEXT_TAKE_OUT);
        IBkPageButton(m_frameId, ACT, BK_TEXT_ACT);
        IBkPageCreate(m_frameId, IMAGE, BK_PAGE_TEXT_STYLE, BkPageImageFrameProc);
        IBkPageText(m_frameId, NAME, BkTextProc, nullptr);
        IBkPageCreate(m_frameId, DIVIDER, BK_PAGE_DIVIDER_STYLE, UiCtlSeparatorProc);
        // Sent to this same frame: ClassMessage here ignores it and the paper class stores it,
        // which turns on the left paper and margins.
        const uint32_t side = BK_PAGE_SIDE_LEFT;
        FrameSendMessage(m_frameId, BK_PAGE_MSG_SIDE, &side, nullptr);
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        // Both notifications carry 0 rather than a page index, so the receiver has to know for
        // itself which page is shown.
        const uint32_t zero = 0;
        if (notify->childCode == BkLeftPageChild::TAKE_OUT)
            FrameNotifyParent(m_frameId, BK_PAGE_NOTIFY_TAKE_OUT, &zero, nullptr);
        else if (notify->childCode == BkLeftPageChild::ACT)
            FrameNotifyParent(m_frameId, BK_PAGE_NOTIFY_ACT, &zero, nullptr);
    }

    // Works inwards from both ends: y grows upwards, so the name and divider stack down from r.y1,
    // the buttons sit on r.y0 and the picture is centred in what is left.
    void OnResized(const void* param) override {
        using namespace BkLeftPageChild;
        const Rect2f r = BkPageClientArea(param);
        const float width = r.x1 - r.x0;
        float top = r.y1;
        for (int32_t code : {NAME, DIVIDER}) {
            if (const FrameId child = FrameGetChild(m_frameId, code)) {
                const float h = FrameMeasure(child, {width, r.y1 - r.y0}).y;
                FrameSetRect(child, {r.x0, top - h}, {width, h});
                top -= h;
            }
        }
        // The buttons side by side at the bottom, centred as a row.
        FrameId buttons[2];
        Coord2f sizes[2];
        uint32_t count = 0;
        float rowWidth = 0, rowHeight = 0;
        // Hidden buttons take no width, so a single visible one is centred alone. That is why Fill
        // asks for a new layout when a button appears or disappears.
        for (int32_t code : {ACT, TAKE_OUT}) {
            const FrameId button = FrameGetChild(m_frameId, code);
            if (!IBkPageShown(button))
                continue;
            Coord2f size = FrameMeasure(button, {width, r.y1 - r.y0});
            size.x = std::max(size.x, BK_PAGE_BUTTON_MIN_WIDTH);
            buttons[count] = button;
            sizes[count++] = size;
            rowWidth += size.x;
            rowHeight = std::max(rowHeight, size.y);
        }
        // In a width of 300, buttons of 100 and 120 leave 80 over, so the row starts at 40 and the
        // second button at 140.
        float x = r.x0 + (width - rowWidth) / 2;
        for (uint32_t i = 0; i < count; ++i) {
            FrameSetRect(buttons[i], {x, r.y0}, sizes[i]);
            x += sizes[i].x;
        }
        if (const FrameId image = FrameGetChild(m_frameId, IMAGE)) {
            // With no buttons rowHeight is 0 and the picture may use the space down to the bottom.
            // With a band from 40 to 360, a 64 high picture starts at 40 + (320 - 64) / 2 = 168.
            const float bottom = r.y0 + rowHeight;
            const Coord2f size = FrameMeasure(image, {width, top - bottom});
            FrameSetRect(image, {r.x0 + (width - size.x) / 2, bottom + (top - bottom - size.y) / 2},
                         size);
        }
    }

private:
    // Shows the record of the given page on this half. The book's name is the same for each page;
    // the picture and the take-out button depend on the record, and the action button on the
    // book's flags.
    void Fill(uint32_t pageIndex) {
        using namespace BkLeftPageChild;
        m_page = int32_t(pageIndex);
        BkPage page;
        BkUtilGetPage(pageIndex, &page);
        if (const FrameId name = FrameGetChild(m_frameId, NAME)) {
            const char16_t* coded = BkUtilGetBookName();
            CtlTextSetCodedText(name, coded ? coded : u"");
        }
        const FrameId image = FrameGetChild(m_frameId, IMAGE);
        // Starts as "no picture" and is cleared only when the page is held and its definition
        // names an image, so a page that is not held gets the blank paper.
        uint32_t imageless = 1;
        if (page.held && page.def && page.def->image) {
            // Bit 1 of kind selects a composite image instead of an archive file, and bit 2 the
            // small size. Kind 3 gives a 64 by 64 composite image; kind 4 gives a 240 by 330
            // archive picture and, through its own bit, the take-out button.
            const BkPageImageMsg msg = {(page.def->kind & 1) ? 0u : 1u, page.def->image,
                                        (page.def->kind & 2) ? 0u : 1u, 0};
            if (image) {
                FrameSendMessage(image, BK_PAGE_IMAGE_MSG_SET, &msg, nullptr);
                FrameShow(image, 1);
            }
            imageless = 0;
        } else if (image) {
            FrameShow(image, 0);
        }
        // Also sent when nothing changed; the paper class compares the value and repaints only if
        // it differs.
        FrameSendMessage(m_frameId, BK_PAGE_MSG_IMAGELESS, &imageless, nullptr);
        bool relayout = false;
        if (const FrameId takeOut = FrameGetChild(m_frameId, TAKE_OUT)) {
            const bool show = page.held && page.def && (page.def->kind & 4);
            // The old visibility has to be read before FrameShow changes it, or no difference
            // would ever be seen.
            relayout |= show != FrameIsShown(takeOut);
            FrameShow(takeOut, show);
        }
        if (const FrameId act = FrameGetChild(m_frameId, ACT)) {
            const bool show = BkContextGet()->flags & BK_BOOK_FLAG_ACTION;
            relayout |= show != FrameIsShown(act);
            FrameShow(act, show);
            // Enabling does not alter the button's place in the row, so it plays no part in
            // relayout.
            FrameEnable(act, MissionCliGetMap() == MISSION_MAP_OUTPOST);
        }
        if (relayout)
            FrameInvalidateLayout(m_frameId, 1);
    }

    int32_t m_page = -1;
};

// ---- Right half ----

class BkRightPage final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            *static_cast<const FrameClassQuery*>(param)->baseProc = BkPageBackFrameProc;
            return false;
        }
        // Everything below needs the instance, so messages that arrive without one are left
        // unhandled.
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<BkRightPage*>(Ptr(hdr));
        switch (hdr.msgId) {
        case BK_PAGE_MSG_FILL:
            self->Fill(*static_cast<const uint32_t*>(param));
            break;
        case BK_PAGE_MSG_MISSING:
            self->ShowMissing(*static_cast<const uint32_t*>(param) != 0);
            break;
        case FRAME_MSG_PAINT_DONE:
            // The corner lies over the paper.
            *answer = FrameDefProc(&hdr, param, result);
            self->PaintCorner(*static_cast<const FramePaintDoneMsg*>(param));
            // Returns here to keep the answer of the default handling, which the shared assignment
            // after the switch would overwrite with 0.
            return true;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        using namespace BkRightPageChild;
        // The scrolling view creates the multi-line text as its page frame, so the body text is
        // set on that inner frame and scrolling on the view.
        const CtlViewFrameCreate body = {0, BkTextMlProc, nullptr};
        if (const FrameId view =
                IBkPageCreate(m_frameId, BODY, BK_PAGE_VIEW_STYLE, BkViewProc, &body))
            FrameSetMouseInputMask(CtlViewGetPageFrame(view), 0, 0xFFFFFFFFu);
        IBkPageText(m_frameId, TITLE, BkTextProc, nullptr);
        IBkPageCreate(m_frameId, DIVIDER, BK_PAGE_DIVIDER_STYLE, UiCtlSeparatorProc);
        if (const FrameId missing =
                IBkPageCreate(m_frameId, MISSING_IMAGE, BK_PAGE_TEXT_STYLE, CtlImgProc)) {
            // When the art has no material the control still gets its size, so the layout of a
            // missing page stays the same.
            HGrMaterial material =
                BkArtHasMaterial(BK_ART_MISSING) ? BkArtGetMaterial(BK_ART_MISSING) : nullptr;
            const Coord2u art = BkArtGetSize(BK_ART_MISSING);
            CtlImgSetImage(
                missing, material, {BK_PAGE_MISSING_WIDTH, BK_PAGE_MISSING_HEIGHT},
                {BK_PAGE_MISSING_WIDTH / float(art.x), BK_PAGE_MISSING_HEIGHT / float(art.y)},
                {0, 0});
            // Drops the reference held here once the image control has been given the material.
            if (material)
                HandleClose(material);
        }
        IBkPageText(m_frameId, MISSING_TEXT, BkTextProc, TextEncodeId(BK_TEXT_MISSING));
        if (const FrameId insert =
                IBkPageCreate(m_frameId, INSERT, BK_PAGE_TEXT_STYLE, BkIconButtonFrameProc)) {
            const uint32_t group = BK_ICON_GROUP_INSERT;
            FrameSendMessage(insert, BK_ICON_MSG_GROUP, &group, nullptr);
        }
        IBkPageText(m_frameId, INSERT_TEXT, BkTextProc, TextEncodeId(BK_TEXT_INSERT));
        IBkPageText(m_frameId, NUMBER, BkTextHeadProc, nullptr);
        const uint32_t side = BK_PAGE_SIDE_RIGHT;
        FrameSendMessage(m_frameId, BK_PAGE_MSG_SIDE, &side, nullptr);
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // m_page is -1 until the first fill, so a click before then sends nothing; page 0 is not
        // sent either. Unlike the left half, this notification carries the page index.
        if (notify->childCode == BkRightPageChild::INSERT &&
            notify->notifyId == CTL_BTN_NOTIFY_CLICKED && m_page > 0) {
            const uint32_t page = uint32_t(m_page);
            FrameNotifyParent(m_frameId, BK_PAGE_NOTIFY_INSERT, &page, nullptr);
        }
    }

    void OnResized(const void* param) override {
        const Rect2f r = BkPageClientArea(param);
        // The two layouts place different children, so ShowMissing must request a layout after it
        // changes this flag.
        if (m_missing)
            LayoutMissing(r);
        else
            LayoutPresent(r);
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // Sets texts and their visibility from the record first and settles the missing state last,
    // since that step may hide the body and title again.
    void Fill(uint32_t pageIndex) {
        using namespace BkRightPageChild;
        // Compared before m_page is overwritten. Filling the same page again keeps the reader's
        // scroll position, while a new page starts at the top.
        const bool changed = m_page != int32_t(pageIndex);
        m_page = int32_t(pageIndex);
        BkUtilGetPage(pageIndex, &m_record);
        if (const FrameId view = Child(BODY)) {
            const char16_t* body = m_record.texts[BK_PAGE_TEXT_BODY];
            if (body && *body) {
                CtlTextMlSetCodedText(CtlViewGetPageFrame(view), body);
                if (changed)
                    CtlViewSetScrollY(view, 0);
            }
            // An empty body hides the view, so the old text left in it is not seen.
            FrameShow(view, body && *body);
        }
        if (const FrameId number = Child(NUMBER))
            CtlTextSetCodedText(number, BkPageNumberText(pageIndex));
        if (const FrameId title = Child(TITLE)) {
            const char16_t* coded = BkUtilGetPageTitle(m_record);
            if (coded && *coded)
                CtlTextSetCodedText(title, coded);
            FrameShow(title, coded && *coded);
        }
        // Goes through the message rather than a direct call, and only after m_page is set,
        // because ShowMissing looks up the insertable item for that page.
        const uint32_t missing = m_record.held ? 0 : 1;
        FrameSendMessage(m_frameId, BK_PAGE_MSG_MISSING, &missing, nullptr);
    }

    void ShowMissing(bool missing) {
        using namespace BkRightPageChild;
        m_missing = missing;
        // The insert button and its text appear only when the page is missing and an item for it
        // is found. The test on m_page guards the lookup when the message comes before any fill.
        const bool insert = missing && m_page >= 0 && BkUtilGetPageItem(uint32_t(m_page));
        for (int32_t code : {INSERT, INSERT_TEXT})
            if (const FrameId child = Child(code))
                FrameShow(child, insert);
        for (int32_t code : {MISSING_TEXT, MISSING_IMAGE})
            if (const FrameId child = Child(code))
                FrameShow(child, missing);
        if (const FrameId divider = Child(DIVIDER))
            FrameShow(divider, !missing);
        // This only hides. When the page is present, body and title keep the visibility that Fill
        // gave them according to their texts.
        if (missing) {
            for (int32_t code : {BODY, TITLE})
                if (const FrameId child = Child(code))
                    FrameShow(child, 0);
        }
        FrameInvalidateLayout(m_frameId, 1);
    }

    void PaintCorner(const FramePaintDoneMsg& done) {
        if (!(done.layers & 2) || m_page < 0)
            return;
        // Pages count from 0, so in a book of 10 pages page 9 is the last and gets no corner.
        if (BkContextGet()->pageCount == uint32_t(m_page) + 1)
            return;
        BkArtDrawCorner(m_frameId, false, done.frame);
    }

    // The number at the bottom centre; its height.
    float PlaceNumber(const Rect2f& r) {
        const FrameId number = Child(BkRightPageChild::NUMBER);
        if (!number)
            return 0;
        const float width = r.x1 - r.x0;
        const Coord2f size = FrameMeasure(number, {width, r.y1 - r.y0});
        FrameSetRect(number, {r.x0 + (width - size.x) / 2, r.y0}, size);
        return size.y;
    }

    // Stacks the picture, the message and the insert row downwards from 100 below the top edge.
    // The insert row is placed even while hidden.
    void LayoutMissing(const Rect2f& r) {
        using namespace BkRightPageChild;
        PlaceNumber(r);
        const float width = r.x1 - r.x0, height = r.y1 - r.y0;
        float top = r.y1 - 100;
        // Places a child with its top edge at top, then moves top 20 below it. Starting at 500, a
        // picture 103 high fills 397 to 500 and the next child starts at 377.
        auto centred = [&](FrameId child) {
            const Coord2f size = FrameMeasure(child, {width, height});
            FrameSetRect(child, {r.x0 + (width - size.x) / 2, top - size.y}, size);
            top -= size.y + 20;
        };
        if (const FrameId picture = Child(MISSING_IMAGE))
            centred(picture);
        if (const FrameId text = Child(MISSING_TEXT))
            centred(text);
        const FrameId icon = Child(INSERT), text = Child(INSERT_TEXT);
        if (!icon || !text)
            return;
        const Coord2f iconSize = FrameMeasure(icon, {width, height});
        // The text is measured against the width left beside the icon and the gap of 10, so that
        // both fit on one row.
        const Coord2f textSize = FrameMeasure(text, {width - iconSize.x - 10, height});
        // Icon, gap and text are centred as one block: in a width of 300, a 40 wide icon and 150
        // wide text start at 50, with the text at 100.
        const float x = r.x0 + (width - iconSize.x - 10 - textSize.x) / 2;
        FrameSetRect(icon, {x, top - iconSize.y}, iconSize);
        FrameSetRect(text, {x + iconSize.x + 10, top - iconSize.y + (iconSize.y - textSize.y) / 2},
                     textSize);
    }

    void LayoutPresent(const Rect2f& r) {
        using namespace BkRightPageChild;
        PlaceNumber(r);
        const float width = r.x1 - r.x0;
        float top = r.y1;
        // Hidden children are skipped, so on a page without a title the divider moves up to the
        // top edge.
        for (int32_t code : {TITLE, DIVIDER}) {
            const FrameId child = Child(code);
            if (!IBkPageShown(child))
                continue;
            const float h = FrameMeasure(child, {width, r.y1 - r.y0}).y;
            FrameSetRect(child, {r.x0, top - h}, {width, h});
            top -= h;
        }
        top -= IBkPageHalfLine();
        // The lowest 32 units are kept for the page number, whatever its measured height. If top
        // ends at 452 with r.y0 at 0, the body is 420 high; when the heading leaves too little
        // room, the height stops at 0 instead of going negative.
        if (const FrameId body = Child(BODY))
            FrameSetRect(body, {r.x0, r.y0 + 32}, {width, std::max(top - r.y0 - 32, 0.0f)});
    }

    // -1 means no page has been filled yet; the corner, the insert lookup and the insert click all
    // test for it.
    int32_t m_page = -1;
    bool m_missing = false;
    BkPage m_record{};
};

} // namespace

// The halves mirror each other: the first and third insets are 20 and 8 on the left, 8 and 20 on
// the right. Book type 1 is tested first because it uses one set for both sides.
FrameInsets BkPageBackGetInsets(uint32_t bookType, uint32_t side) {
    if (bookType == 1)
        return {8, 24, 16, 12};
    if (side == BK_PAGE_SIDE_RIGHT)
        return {8, 24, 20, 20};
    return {20, 24, 8, 12};
}

// On false *file is left untouched, so callers must check the result before using it. Book type 1
// has one art for both sides and ignores imageless.
bool BkPageBackGetArt(uint32_t bookType, uint32_t side, bool imageless, uint32_t* file) {
    if (side == BK_PAGE_SIDE_NONE)
        return false;
    if (bookType == 1)
        *file = BK_ART_MODEL_PAGE;
    else if (side == BK_PAGE_SIDE_RIGHT)
        *file = BK_ART_RIGHT;
    else
        *file = imageless ? BK_ART_LEFT_BLANK : BK_ART_LEFT_PICTURE;
    return true;
}

// The extent is the part of the texture that holds the picture: in mode 1, 240 / 0.9375 = 256 and
// 330 / 0.64453125 = 512, so the picture fills the corner of a 256 by 512 texture. An unknown mode
// gives a zero size and so takes no room.
void BkPageImageGetMode(uint32_t sizeMode, Coord2f* size, Coord2f* texExtent) {
    switch (sizeMode) {
    case 0:
        *size = {64, 64};
        *texExtent = {1, 1};
        break;
    case 1:
        *size = {240, 330};
        *texExtent = {0.9375f, 0.64453125f};
        break;
    default:
        *size = {0, 0};
        *texExtent = {0, 0};
        break;
    }
}

// The rectangle starts at 0, 0 and has the client size from the message, so layouts work in client
// coordinates and add no insets of their own.
Rect2f BkPageClientArea(const void* resized) {
    auto msg = static_cast<const FrameResizedMsg*>(resized);
    return {0, 0, msg->clientWidth, msg->clientHeight};
}

const char16_t* BkPageNumberText(uint32_t page) {
    const TextParam params[] = {TextParamNumber(1, page), TEXT_PARAM_END};
    return TextEncodeIdParams(BK_TEXT_NUMBER, params);
}

// The slot has no page state of its own: it keeps its content as child 0 and passes messages down
// to it and notifications up from it.
int BkPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    // Tested before the forwarding below, which would otherwise hand the message to the old
    // content. That content is destroyed first because its successor takes the same child code, 0.
    if (hdr->msgId == BK_PAGE_MSG_CONTENT) {
        if (const FrameId old = FrameGetChild(id, 0))
            FrameDestroy(old);
        auto content = static_cast<const BkPageContentMsg*>(param);
        FrameCreate(id, content->style, 0, content->proc, content->createParam, nullptr);
        return 0;
    }
    // An empty slot answers 0 and leaves result unwritten, so content must be set before a fill
    // can have any effect.
    if (hdr->msgId >= FRAME_MSG_EX) {
        const FrameId child = FrameGetChild(id, 0);
        return child ? FrameSendMessage(child, hdr->msgId, param, result) : 0;
    }
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseInputMask(id, 0, 0xFFFFFFFFu);
        break;
    case FRAME_MSG_NOTIFY: {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // Passes on only the content's own notifications, from FRAME_NOTIFY_EX up. The result
        // pointer goes along, so an answer written by the slot's parent reaches the page that
        // asked.
        if (notify->childCode == 0 && notify->notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(id, notify->notifyId, notify->data, notify->result);
        break;
    }
    case FRAME_MSG_RESIZED:
        // The content gets the full page size even if the slot itself was given another one.
        if (const FrameId child = FrameGetChild(id, 0))
            FrameSetRect(child, {0, 0}, {BK_PAGE_WIDTH, BK_PAGE_HEIGHT});
        break;
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_PAGE_WIDTH, BK_PAGE_HEIGHT};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Works as the base class of both halves; used on its own it paints nothing until it is sent a
// side.
int BkPageBackFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkPageBack>(hdr, param, result);
}

int BkPageImageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkPageImage>(hdr, param, result);
}

int BkLeftPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkLeftPage>(hdr, param, result);
}

int BkRightPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkRightPage>(hdr, param, result);
}
