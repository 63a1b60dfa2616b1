/*
 * Shows the contents of a book on one page: a heading and a divider, and under them either a list
 * of entries or, for an empty page range, the cover picture and the title. A fill message gives a
 * half its page range; the half rebuilds its list and sends every entry its page index, from which
 * the entry looks up the page. Clicks travel the other way: the entry reports its page, the list
 * wraps that report, and the half unwraps it for its own parent. Filling changes which children
 * are shown, and the resize code reads that, so both fills end by invalidating the layout.
 */
#include "Kv/Ui/Game/Book/BkToc.h"

#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Book/BkArt.h"
#include "Kv/Ui/Game/Book/BkButton.h"
#include "Kv/Ui/Game/Book/BkContext.h"
#include "Kv/Ui/Game/Book/BkPage.h"
#include "Kv/Ui/Game/Book/BkUtil.h"

#include <algorithm>

namespace {

constexpr uint32_t BK_TOC_TITLE_STYLE = 0x24000, BK_TOC_TEXT_STYLE = 0x100,
                   BK_TOC_DIVIDER_STYLE = 0x1100, BK_TOC_VIEW_STYLE = 0x20100;
constexpr uint32_t BK_TOC_ENTRY_TITLE_STYLE = 0x300, BK_TOC_ENTRY_LEADER_STYLE = 0x80000,
                   BK_TOC_ENTRY_ICON_STYLE = 0x20300;
constexpr float BK_TOC_BOTTOM_FREE = 32;
constexpr FrameInsets BK_TOC_ENTRY_INSETS = {0, 4, 0, 4};
constexpr char16_t BK_TOC_LEADER[] =
    u" . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .";
// std::size counts the terminating zero too, hence the minus one: 64 visible characters in an
// array of 65.
static_assert(std::size(BK_TOC_LEADER) - 1 == 64);

float IBkTocLine(int32_t style) {
    return FrameGetTextStyleHeight(style);
}

// The page background is the base class of a half. The column number doubles as the background's
// side, 0 for left and 1 for right.
class BkTocHalf final : public UiCtlInstance {
public:
    // True means the message is finished and *answer holds its result; false leaves it to the
    // remaining handling. The class query is tested before the instance check because it needs no
    // instance; the cases after it dereference one.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            *static_cast<const FrameClassQuery*>(param)->baseProc = BkPageBackFrameProc;
            return false;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<BkTocHalf*>(Ptr(hdr));
        switch (hdr.msgId) {
        case BK_PAGE_MSG_FILL:
            self->Fill(*static_cast<const BkTocFillMsg*>(param));
            break;
        case FRAME_MSG_PAINT_DONE:
            // The corner lies over the paper.
            *answer = FrameDefProc(&hdr, param, result);
            // The default procedure has already run at this point, so the corner ends up on top of
            // the paper. Only column 1, the right page, has a corner, and only when bit 2 of the
            // painted layers is set. Returning true afterwards keeps the message from being
            // handled twice.
            if (self->m_column == 1 && (static_cast<const FramePaintDoneMsg*>(param)->layers & 2))
                BkArtDrawCorner(hdr.frameId, false,
                                static_cast<const FramePaintDoneMsg*>(param)->frame);
            return true;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        using namespace BkTocHalfChild;
        FrameCreate(m_frameId, BK_TOC_TITLE_STYLE, TITLE, BkTextProc, nullptr, nullptr);
        FrameCreate(m_frameId, BK_TOC_TEXT_STYLE, COVER, BkPageImageFrameProc, nullptr, nullptr);
        // This text stands only until the first fill, which puts the book's name in its place.
        if (const FrameId heading = FrameCreate(m_frameId, BK_TOC_TEXT_STYLE, HEADING,
                                                BkTextHeadProc, nullptr, nullptr))
            CtlTextSetCodedText(heading, TextEncodeId(BK_TEXT_CONTENTS));
        FrameCreate(m_frameId, BK_TOC_DIVIDER_STYLE, DIVIDER, UiCtlSeparatorProc, nullptr, nullptr);
        // The view hosts a frame list as its page. Item calls must therefore go to the frame from
        // CtlViewGetPageFrame, not to the view.
        const CtlViewFrameCreate list = {0, CtlFrameListProc, nullptr};
        if (const FrameId view =
                FrameCreate(m_frameId, BK_TOC_VIEW_STYLE, VIEW, BkViewProc, &list, nullptr)) {
            // Neither the view nor the list page reacts to the mouse itself; the icon and the
            // title inside an entry are what can be pressed.
            FrameSetMouseInputMask(view, 0, 0xFFFFFFFFu);
            FrameSetMouseInputMask(CtlViewGetPageFrame(view), 0, 0xFFFFFFFFu);
        }
    }

    // An entry's notification arrives wrapped: the outer message comes from the view with the
    // list's item id, and its data points to the entry's own message. The inner child code is the
    // page index, because Fill adds the items under that code. The half's notification ids equal
    // the entry's, so the id is passed on unchanged.
    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode != BkTocHalfChild::VIEW ||
            notify->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !notify->data)
            return;
        auto item = static_cast<const FrameNotifyMsg*>(notify->data);
        if (item->notifyId != BK_TOC_NOTIFY_INSERT && item->notifyId != BK_TOC_NOTIFY_GO)
            return;
        const uint32_t page = uint32_t(item->childCode);
        FrameNotifyParent(m_frameId, item->notifyId, &page, nullptr);
    }

    // Lays the children out from the top down. y grows upwards, so r.y1 is the top edge, and a
    // child of height h gets its lower left corner at top - h. Heading and divider come first, as
    // everything else starts below them.
    void OnResized(const void* param) override {
        using namespace BkTocHalfChild;
        const Rect2f r = BkPageClientArea(param);
        const float width = r.x1 - r.x0;
        float top = r.y1;
        for (int32_t code : {HEADING, DIVIDER}) {
            if (const FrameId child = FrameGetChild(m_frameId, code)) {
                const float h = FrameMeasure(child, {width, r.y1 - r.y0}).y;
                FrameSetRect(child, {r.x0, top - h}, {width, h});
                top -= h;
            }
        }
        top -= IBkTocLine(BK_TEXT_STYLE) * 0.5f;
        const FrameId view = FrameGetChild(m_frameId, VIEW);
        // A shown list takes all the room down to the free strip at the bottom, clamped to zero on
        // a very low page. Fill never shows the list together with the cover or the title, so the
        // rest can be skipped.
        if (view && FrameIsShown(view)) {
            const float bottom = r.y0 + BK_TOC_BOTTOM_FREE;
            FrameSetRect(view, {r.x0, bottom}, {width, std::max(top - bottom, 0.0f)});
            return;
        }
        const FrameId cover = FrameGetChild(m_frameId, COVER);
        if (cover && FrameIsShown(cover)) {
            // The cover keeps its measured size and is centred: 240 wide in an area of 250, it
            // starts 5 from the left edge. The title then follows half a line below it.
            const Coord2f size = FrameMeasure(cover, {width, top - r.y0});
            FrameSetRect(cover, {r.x0 + (width - size.x) / 2, top - size.y}, size);
            top -= size.y + IBkTocLine(BK_TEXT_STYLE) * 0.5f;
        }
        if (const FrameId title = FrameGetChild(m_frameId, TITLE)) {
            const float h = FrameMeasure(title, {width, top - r.y0}).y;
            FrameSetRect(title, {r.x0, top - h}, {width, h});
        }
    }

private:
    // Switches the half between two looks. A range with pages shows the list; an empty one, such
    // as 5 to 5, hides it and shows cover and title as far as the context has them. The end page
    // is excluded, so 1 to 10 gives nine entries.
    void Fill(const BkTocFillMsg& msg) {
        using namespace BkTocHalfChild;
        const BkContext* context = BkContextGet();
        const bool empty = msg.first == msg.end;
        m_column = msg.column;
        // ClassMessage doesn't take this message, so it falls through to the page background,
        // which picks its art for the side. It has to go out again on every fill because the
        // column may have changed.
        FrameSendMessage(m_frameId, BK_PAGE_MSG_SIDE, &m_column, nullptr);
        if (const FrameId cover = FrameGetChild(m_frameId, COVER)) {
            const bool show = empty && context->coverFile;
            if (show) {
                const BkPageImageMsg image = {1, context->coverFile, 1, 0};
                FrameSendMessage(cover, BK_PAGE_IMAGE_MSG_SET, &image, nullptr);
            }
            FrameShow(cover, show);
        }
        // The empty test above compares for equality only, so a reversed range would count as
        // filled and yet add no entry.
        ASSERT_MSG(msg.first <= msg.end, "tocDef.pageRange.min <= tocDef.pageRange.max");
        const FrameId view = FrameGetChild(m_frameId, VIEW);
        const FrameId list = view ? CtlViewGetPageFrame(view) : 0;
        if (list) {
            FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
            for (uint32_t page = msg.first; page < msg.end; ++page) {
                // The page index is the item's code in the list. An item that exists under that
                // code is filled again rather than added twice.
                FrameId entry = CtlFrameListGetItemFrameId(list, int32_t(page));
                if (!entry)
                    entry =
                        CtlFrameListAddItem(list, 0, int32_t(page), BkTocEntryFrameProc, nullptr);
                if (entry)
                    FrameSendMessage(entry, BK_TOC_ENTRY_MSG_FILL, &page, nullptr);
            }
        }
        if (view)
            FrameShow(view, !empty);
        if (const FrameId title = FrameGetChild(m_frameId, TITLE)) {
            // Both a zero text id and the special "no title" id leave the title hidden.
            const bool show = empty && context->titleText && context->titleText != BK_TEXT_NO_TITLE;
            if (show)
                CtlTextSetCodedText(title, TextEncodeId(context->titleText));
            FrameShow(title, show);
        }
        if (const FrameId heading = FrameGetChild(m_frameId, HEADING)) {
            const char16_t* name = BkUtilGetBookName();
            CtlTextSetCodedText(heading, name ? name : u"");
        }
        FrameInvalidateLayout(m_frameId, 1);
    }

    uint32_t m_column = 2;
};

// One line of the contents: icon, title, a dotted leader and the page number. It keeps only the
// page index and whether pages are numbered; everything else goes straight into the child frames
// on a fill.
class BkTocEntry final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != BK_TOC_ENTRY_MSG_FILL || !hdr.param || !*hdr.param)
            return false;
        static_cast<BkTocEntry*>(Ptr(hdr))->Fill(*static_cast<const uint32_t*>(param));
        *answer = 0;
        return true;
    }

    // Only what is the same for every page is set here, namely the styles, the colours and the
    // leader's dots. Icon group, title and number wait for the fill message.
    void OnCreate(const void*) override {
        using namespace BkTocEntryChild;
        if (const FrameId title = FrameCreate(m_frameId, BK_TOC_ENTRY_TITLE_STYLE, TITLE,
                                              CtlTextBtnProc, nullptr, nullptr)) {
            FrameSetTextStyle(title, BK_TEXT_STYLE_SMALL);
            const uint32_t color = BK_TOC_TITLE_COLOR, hover = BK_TOC_TITLE_HOVER_COLOR;
            FrameSendMessage(title, CTL_TEXTBTN_MSG_SET_COLOR, &color, nullptr);
            FrameSendMessage(title, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, &hover, nullptr);
        }
        if (const FrameId leader = FrameCreate(m_frameId, BK_TOC_ENTRY_LEADER_STYLE, LEADER,
                                               BkTextSmallProc, nullptr, nullptr)) {
            const TextParam params[] = {TextParamText(7, BK_TOC_LEADER), TEXT_PARAM_END};
            CtlTextSetCodedText(leader, TextEncodeIdParams(8, params));
        }
        FrameCreate(m_frameId, BK_TOC_ENTRY_TITLE_STYLE, NUMBER, BkTextSmallProc, nullptr, nullptr);
        FrameCreate(m_frameId, BK_TOC_ENTRY_ICON_STYLE, ICON, BkIconButtonFrameProc, nullptr,
                    nullptr);
    }

    void OnGetInsets(void* result) override {
        *static_cast<FrameInsets*>(result) = BK_TOC_ENTRY_INSETS;
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // Before the first fill there is no page to report, so notifications are dropped. The
        // negative start value must not reach the unsigned conversion below.
        if (m_page < 0)
            return;
        const uint32_t page = uint32_t(m_page);
        if (notify->childCode == BkTocEntryChild::ICON &&
            notify->notifyId == CTL_BTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, BK_TOC_NOTIFY_INSERT, &page, nullptr);
        else if (notify->childCode == BkTocEntryChild::TITLE &&
                 notify->notifyId == CTL_TEXTBTN_NOTIFY_ACTIVATED)
            FrameNotifyParent(m_frameId, BK_TOC_NOTIFY_GO, &page, nullptr);
    }

    // Takes the full width on offer. The height is that of the icon or of the title, whichever is
    // greater, with the title counted as two lines at most.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        float height = BK_ICON_SIZE;
        if (const FrameId title = FrameGetChild(m_frameId, BkTocEntryChild::TITLE))
            height = std::max(height, TitleHeight(title, measure->availWidth));
        *measure->desired = {measure->availWidth, height};
    }

    // Places icon and number at the two ends first, then gives the title what is left between
    // them, and the leader what the title leaves. The order matters because each step narrows left
    // or right for the next. All children are centred on the same middle line.
    void OnResized(const void* param) override {
        using namespace BkTocEntryChild;
        const Rect2f r = BkPageClientArea(param);
        const float height = r.y1 - r.y0, mid = r.y0 + height / 2;
        const float halfLine = IBkTocLine(BK_TEXT_STYLE_SMALL) * 0.5f;
        float left = r.x0, right = r.x1;
        if (const FrameId icon = FrameGetChild(m_frameId, ICON)) {
            FrameSetRect(icon, {left, mid - BK_ICON_SIZE / 2}, {BK_ICON_SIZE, BK_ICON_SIZE});
            left += BK_ICON_SIZE + 2;
        }
        const FrameId number = FrameGetChild(m_frameId, NUMBER);
        const bool numbered = number && FrameIsShown(number);
        // A hidden number takes no room, so the title may run to the right edge. A shown one of
        // width 12 gets 16, and half a line of space is kept before it.
        if (numbered) {
            const Coord2f size = FrameMeasure(number, {right - left, height});
            const float width = size.x + 4;
            FrameSetRect(number, {right - width, mid - size.y / 2}, {width, size.y});
            right -= width + halfLine;
        }
        float titleRight = left;
        if (const FrameId title = FrameGetChild(m_frameId, TITLE)) {
            const float avail = std::max(right - left, 0.0f);
            const Coord2f size = FrameMeasure(title, {avail, height});
            const float width = std::min(size.x, avail);
            const float h = TitleHeight(title, avail);
            FrameSetRect(title, {left, mid - h / 2}, {width, h});
            // Without a shown title the leader starts right after the icon.
            if (FrameIsShown(title))
                titleRight = left + width;
        }
        if (const FrameId leader = FrameGetChild(m_frameId, LEADER)) {
            const float start = titleRight + halfLine;
            // The leader needs more than two line heights of room. With a line height of 14, a
            // title ending at 100 and a right limit of 177, it starts at 107 and has 70, which is
            // more than 28, so it shows. A title ending at 150 leaves 20, and it is hidden. This
            // is decided on every resize, so a wider entry can bring it back.
            const bool show = numbered && right - start > 2 * IBkTocLine(BK_TEXT_STYLE_SMALL);
            FrameShow(leader, show && m_numbered);
            if (show) {
                const float h = FrameMeasure(leader, {right - start, height}).y;
                FrameSetRect(leader, {start, mid - h / 2}, {right - start, h});
            }
        }
    }

private:
    // At most two lines of the title.
    static float TitleHeight(FrameId title, float width) {
        // The huge height lets the text wrap freely, so the measured value is the full height
        // before the cap is applied.
        const float h = FrameMeasure(title, {width, 1e6f}).y;
        return std::min(h, 2 * IBkTocLine(BK_TEXT_STYLE_SMALL));
    }

    // Can be called again for another page: each child is set or hidden anew, so nothing of the
    // previous page stays visible.
    void Fill(uint32_t pageIndex) {
        using namespace BkTocEntryChild;
        m_page = int32_t(pageIndex);
        BkPage page;
        BkUtilGetPage(pageIndex, &page);
        const BkContext* context = BkContextGet();
        uint32_t group = BK_ICON_GROUP_NONE, state = BK_ICON_STATE_AUTO;
        bool enabled = false;
        // A held page wins over an available page item: its icon shows the held state and can't be
        // pressed. Only a page that isn't held but has an item gets an enabled insert icon. With
        // neither, the group stays at none.
        if (page.held) {
            group = BK_ICON_GROUP_HELD;
            state = 0;
        } else if (page.pageItem) {
            group = context->bookType == 1 ? BK_ICON_GROUP_MODEL_INSERT : BK_ICON_GROUP_INSERT;
            enabled = true;
        }
        if (const FrameId icon = FrameGetChild(m_frameId, ICON)) {
            FrameSendMessage(icon, BK_ICON_MSG_GROUP, &group, nullptr);
            FrameSendMessage(icon, BK_ICON_MSG_STATE, &state, nullptr);
            FrameEnable(icon, enabled);
            // The same bits are passed either as the ones to set or as the ones to clear, so a
            // disabled icon also stops taking the mouse.
            FrameSetMouseInputMask(icon, enabled ? BK_TOC_ICON_INPUT : 0,
                                   enabled ? 0 : BK_TOC_ICON_INPUT);
        }
        // Books of type 1 have no page numbers, and without a number there is no leader either.
        m_numbered = context->bookType != 1;
        if (const FrameId number = FrameGetChild(m_frameId, NUMBER)) {
            if (m_numbered)
                CtlTextSetCodedText(number, BkPageNumberText(pageIndex));
            FrameShow(number, m_numbered);
        }
        // Only hiding is done here. Whether a numbered entry shows its leader depends on the free
        // width, which OnResized works out.
        if (!m_numbered)
            if (const FrameId leader = FrameGetChild(m_frameId, LEADER))
                FrameShow(leader, 0);
        if (const FrameId title = FrameGetChild(m_frameId, TITLE)) {
            const char16_t* coded = BkUtilGetPageTitle(page);
            if (coded && *coded)
                CtlTextBtnSetCodedText(title, coded);
            FrameShow(title, coded && *coded);
        }
        FrameInvalidateLayout(m_frameId, 1);
    }

    int32_t m_page = -1;
    bool m_numbered = true;
};

} // namespace

int BkTocHalfFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkTocHalf>(hdr, param, result);
}

int BkTocEntryFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkTocEntry>(hdr, param, result);
}
