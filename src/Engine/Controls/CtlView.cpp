// The scrolling view: a port (child 0) holding the page, an optional header (child 1) and
// scroll bars (children 2 and 3) made and dropped by the layout as the page needs them.
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameObject.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Initial distance of a line or wheel step; CTL_VIEW_MSG_SET_STEP replaces it.
constexpr uint32_t VIEW_STEP = 32;
// Added to whatever style the creator asks for, since a port, page or header that changes size
// affects the view's layout.
constexpr uint32_t VIEW_CHILD_STYLE = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t VIEW_BAR_STYLE = FRAME_STYLE_PARENT_RELAYOUT;
constexpr float VIEW_FIT_SLACK = 0.1f;
constexpr float VIEW_BAR_GAP = 4;
// Margin placement: a strip at an edge across the whole other axis, its extent consumed.
constexpr uint32_t VIEW_PLACE_TOP =
    FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_Y;
constexpr uint32_t VIEW_PLACE_BOTTOM =
    FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_Y;
constexpr uint32_t VIEW_PLACE_LEFT =
    FRAME_MARGINS_LEFT | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_CONSUME_X;
constexpr uint32_t VIEW_PLACE_RIGHT =
    FRAME_MARGINS_RIGHT | FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_CONSUME_X;
constexpr uint32_t VIEW_PLACE_FILL = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;

// Holds settings only. The scroll position is kept by the bars, and the code asks them for it
// whenever it is needed.
struct CtlViewObject {
    uint32_t step;
    FrameId m_frame;
    // Handed to FrameShow for each bar on layout. A hidden bar still exists and still holds the
    // position.
    uint32_t barsShown;
};

CtlViewObject* ICtlViewGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlViewObject*>(*hdr->param) : nullptr;
}

FrameId ICtlViewPort(FrameId view) {
    return FrameGetChild(view, CTL_VIEW_CODE_PORT);
}

// The page is a grandchild of the view, child 0 of the port. Returns 0 when either is missing,
// which callers take as nothing to lay out or forward to.
FrameId ICtlViewPage(FrameId view) {
    FrameId port = ICtlViewPort(view);
    return port ? FrameGetChild(port, 0) : 0;
}

// Creation asserts that the two edges are not both set, so at most one bar per axis is wanted.
bool ICtlViewScrollsX(FrameId view) {
    return FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP);
}

bool ICtlViewScrollsY(FrameId view) {
    return FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
}

// A missing bar reads as all zeros, which lets the layout describe an axis without a bar in its
// resize note.
CtlViewScrollInfo ICtlViewInfo(FrameId bar) {
    CtlViewScrollInfo info{0, 0, 0, 0};
    if (!bar)
        return info;
    uintptr_t size = 0, pos = 0;
    CtlRangeMsg range{0, 0};
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    info = {uint32_t(size), range.min, range.max, uint32_t(pos)};
    return info;
}

// Without a bar the position is 0, so dropping a bar brings the page back to its start on that
// axis.
int32_t ICtlViewPos(FrameId bar) {
    if (!bar)
        return 0;
    uintptr_t pos = 0;
    FrameSendMessage(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    return int32_t(intptr_t(pos));
}

// Moves the page to match the bars. The signs differ because y grows upwards: scrolling right
// shifts the page left, scrolling down shifts it up. Must be called after each change of a bar's
// position, as nothing else here moves the page.
void ICtlViewUpdateOffset(FrameId view) {
    FrameId port = ICtlViewPort(view);
    if (!port)
        return;
    float x = float(ICtlViewPos(FrameGetChild(view, CTL_VIEW_CODE_SCROLL_X)));
    float y = float(ICtlViewPos(FrameGetChild(view, CTL_VIEW_CODE_SCROLL_Y)));
    FrameSetChildOffset(port, {-x, y});
}

void ICtlViewCreateChild(FrameId parent, int32_t code, const CtlViewFrameCreate& create) {
    FrameCreate(parent, create.style | VIEW_CHILD_STYLE, code, create.proc, create.createParam, nullptr);
}

// Replaces the page. The old one is destroyed first because the page is always looked up as child
// 0 of the port.
void ICtlViewCreatePage(FrameId view, const CtlViewFrameCreate* create) {
    ASSERT_MSG(create, "create");
    FrameId port = ICtlViewPort(view);
    FrameDestroyChildren(port);
    ICtlViewCreateChild(port, 0, *create);
    // The new page's creation can destroy the view, so this is tested before asking for a layout.
    if (FrameIsValid(view))
        FrameInvalidateLayout(view, 1);
}

// A bar the layout needs: made when missing (with the class the view's stack names),
// shown as the view says, placed at its edge with a gap beside it.
FrameId ICtlViewPlaceBar(const CtlViewObject* v, int32_t code, uint32_t style, FrameProc scrollClass,
                         uint32_t place, uint32_t gapEdge, Rect2f* margins) {
    FrameId view = v->m_frame;
    FrameId bar = FrameGetChild(view, code);
    if (!bar) {
        bar = FrameCreate(view, style, code, CtlScrollProc, nullptr, nullptr);
        // Creating the bar runs its procedure, which can end with the bar gone; the caller then
        // treats the axis as having none.
        if (!FrameIsValid(bar))
            return 0;
        // Added only when the bar is made; an existing bar keeps the class it has.
        if (scrollClass)
            FrameAddClass(bar, scrollClass, static_cast<const void*>(nullptr));
    }
    // Applied on every layout, which is how CTL_VIEW_MSG_SHOW_SCROLL_BARS takes effect on existing
    // bars.
    FrameShow(bar, v->barsShown);
    FrameMarginsPlace(bar, place, margins, nullptr);
    // Must follow the placement: the bar first takes its strip, then the gap is cut from the same
    // edge of what is left.
    FrameMarginsShrink(VIEW_BAR_GAP, gapEdge, margins);
    return bar;
}

void ICtlViewDropBar(FrameId view, int32_t code) {
    if (FrameId bar = FrameGetChild(view, code))
        FrameDestroy(bar);
}

// Lays out header, bars and page for a client size. It measures the page in the area below the
// header, makes or drops each bar by the result, and places bars and header. If the bars took
// space it measures the page again, then sets the bars' sizes and ranges, the page's rectangle and
// its offset. The parent is told when the page size changed. Does nothing without a page.
void ICtlViewLayout(const CtlViewObject* v, Coord2f size) {
    FrameId view = v->m_frame;
    FrameId page = ICtlViewPage(view);
    if (!page)
        return;
    FrameId header = FrameGetChild(view, CTL_VIEW_CODE_HEADER);
    bool headerShown = header && FrameIsShown(header);
    // The old size and scroll data are taken first because the bars may be changed or destroyed
    // below, and the final note reports both states.
    Coord2f oldSize{0, 0};
    FrameGetClientGeometry(page, nullptr, &oldSize, nullptr, nullptr);
    CtlViewScrollInfo oldX = ICtlViewInfo(FrameGetChild(view, CTL_VIEW_CODE_SCROLL_X));
    CtlViewScrollInfo oldY = ICtlViewInfo(FrameGetChild(view, CTL_VIEW_CODE_SCROLL_Y));

    bool scrollsX = ICtlViewScrollsX(view), scrollsY = ICtlViewScrollsY(view);
    Rect2f area{0, 0, size.x, size.y};
    // Only reserves the header's height for now. It is placed after the bars, since they decide
    // how much width it gets.
    if (headerShown) {
        Coord2f occupied{0, 0};
        FrameMarginsMeasure(header, VIEW_PLACE_TOP, &area, &occupied, nullptr);
    }
    float areaW = area.x1 - area.x0, areaH = area.y1 - area.y0;
    // An axis that can scroll is measured with 0, meaning unbounded, so the page reports its full
    // extent there; the other axis is held to the area.
    Coord2f desired = FrameMeasure(page, {scrollsX ? 0 : areaW, scrollsY ? 0 : areaH});

    // Asks by message, so a class on the view can name the class its bars should get; with no
    // answer the pointer stays null and the bars stay plain.
    FrameProc scrollClass = nullptr;
    FrameSendMessage(view, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &scrollClass);
    if (!FrameIsValid(view))
        return;

    bool always = FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ALWAYS);
    // Starts again from the full client area, because the bars are placed before the header and
    // run along the whole edge.
    Rect2f place{0, 0, size.x, size.y};
    FrameId barY = 0, barX = 0;
    if (scrollsY && (always || desired.y > areaH + VIEW_FIT_SLACK)) {
        bool left = FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_LEFT);
        barY = ICtlViewPlaceBar(v, CTL_VIEW_CODE_SCROLL_Y, VIEW_BAR_STYLE, scrollClass,
                                left ? VIEW_PLACE_LEFT : VIEW_PLACE_RIGHT,
                                left ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT, &place);
    } else {
        ICtlViewDropBar(view, CTL_VIEW_CODE_SCROLL_Y);
    }
    if (scrollsX && (always || desired.x > areaW + VIEW_FIT_SLACK)) {
        bool bottom = FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM);
        barX = ICtlViewPlaceBar(v, CTL_VIEW_CODE_SCROLL_X, CTL_SCROLL_STYLE_HORZ | VIEW_BAR_STYLE,
                                scrollClass, bottom ? VIEW_PLACE_BOTTOM : VIEW_PLACE_TOP,
                                bottom ? FRAME_MARGINS_BOTTOM : FRAME_MARGINS_TOP, &place);
    } else {
        ICtlViewDropBar(view, CTL_VIEW_CODE_SCROLL_X);
    }
    // Making, showing and dropping bars runs other procedures, which may have destroyed the view
    // or the page.
    if (!FrameIsValid(view) || !FrameIsValid(page))
        return;
    if (headerShown)
        FrameMarginsPlace(header, VIEW_PLACE_TOP, &place, nullptr);
    float placeW = place.x1 - place.x0, placeH = place.y1 - place.y0;
    // A difference means that a bar took space. The page may then need another shape, as wrapped
    // text gets taller when it gets narrower. Only an axis that has a bar is left unbounded this
    // time.
    if (place.x0 != area.x0 || place.y0 != area.y0 || place.x1 != area.x1 || place.y1 != area.y1)
        desired = FrameMeasure(page, {barX ? 0 : placeW, barY ? 0 : placeH});
    if (barY) {
        // Clamped before the conversion, since a negative extent would turn into a huge unsigned
        // size.
        FrameSendMessage(barY, CTL_SCROLL_MSG_SET_SIZE,
                         reinterpret_cast<void*>(uintptr_t(std::lround(std::max(placeH, 0.0f)))), nullptr);
        // Rounded up so the last fraction of the page can be reached: a height of 300.4 gives a
        // range of 0 to 301.
        CtlRangeMsg range{0, int32_t(std::ceil(desired.y))};
        FrameSendMessage(barY, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    }
    if (barX) {
        FrameSendMessage(barX, CTL_SCROLL_MSG_SET_SIZE,
                         reinterpret_cast<void*>(uintptr_t(std::lround(std::max(placeW, 0.0f)))), nullptr);
        CtlRangeMsg range{0, int32_t(std::ceil(desired.x))};
        FrameSendMessage(barX, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    }
    FrameMarginsPlace(ICtlViewPort(view), VIEW_PLACE_FILL, &place, nullptr);
    // Right alignment only matters for a page narrower than the port: 80 in 100 starts at 20. A
    // wider page starts at 0 so that its left edge shows first.
    float x = FrameTestStyles(view, CTL_VIEW_STYLE_ALIGN_RIGHT) && desired.x < placeW ? placeW - desired.x : 0;
    // y is measured from the bottom, so the page is normally hung from the top: 60 in 100 gets y
    // 40, and 300 in 200 gets -100, which a scroll position of 100 brings to 0. A short page with
    // bottom alignment sits at 0.
    float y = FrameTestStyles(view, CTL_VIEW_STYLE_ALIGN_BOTTOM) && desired.y < placeH ? 0 : placeH - desired.y;
    FrameSetRect(page, {x, y}, desired);
    // Needed even if nobody scrolled, because bars may have come or gone and their positions may
    // differ after the new ranges.
    ICtlViewUpdateOffset(view);
    // The view takes wheel input only while it shows a bar.
    bool wheel = (barX && FrameIsShown(barX)) || (barY && FrameIsShown(barY));
    FrameSetMouseInputMask(view, wheel ? FRAME_MOUSE_MASK_WHEEL : 0, wheel ? 0 : FRAME_MOUSE_MASK_WHEEL);
    // The page's rectangle is applied by the layout pass; its new size is the one set.
    Coord2f newSize = desired;
    if (newSize.x != oldSize.x || newSize.y != oldSize.y) {
        CtlViewResizedNote note{oldSize, oldX, oldY, newSize, ICtlViewInfo(barX), ICtlViewInfo(barY)};
        FrameNotifyParent(view, CTL_VIEW_NOTIFY_PAGE_RESIZED, &note, nullptr);
    }
}

void ICtlViewScrollBy(FrameId bar, int64_t delta) {
    FrameSendMessage(bar, CTL_SCROLL_MSG_SMOOTH_SCROLL, reinterpret_cast<void*>(intptr_t(delta)), nullptr);
}

// Does nothing without a bar or when the bar is already at the position. The page offset is then
// read back from the bar, so the page follows what the bar accepted and not the value asked for.
void ICtlViewSetPos(FrameId view, int32_t code, uintptr_t pos) {
    FrameId bar = FrameGetChild(view, code);
    if (!bar || ICtlViewPos(bar) == int32_t(pos))
        return;
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void*>(pos), nullptr);
    if (FrameIsValid(view))
        ICtlViewUpdateOffset(view);
}

// Handles notifications from direct children only. Those of the port are passed up, those of the
// bars become scrolling, and those of the header are ignored here.
void ICtlViewNotify(const CtlViewObject* v, const FrameNotifyMsg& note) {
    FrameId view = v->m_frame;
    if (FrameGetParent(note.frameId) != view)
        return;
    if (note.childCode == CTL_VIEW_CODE_PORT) {
        // These come from the page through CtlViewPortProc, so the view's parent hears the page as
        // if the view had spoken. Lower ids stay inside.
        if (note.notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(view, note.notifyId, note.data, note.result);
        return;
    }
    if (note.childCode != CTL_VIEW_CODE_SCROLL_X && note.childCode != CTL_VIEW_CODE_SCROLL_Y)
        return;
    FrameId bar = note.frameId;
    int64_t step = v->step;
    switch (note.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_FORWARD:
        ICtlViewScrollBy(bar, step);
        break;
    case CTL_SCROLL_NOTIFY_LINE_BACK:
        ICtlViewScrollBy(bar, -step);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
        // A page step keeps one line step in sight: with a page size of 200 and a step of 32 it
        // moves by 168. The unsigned size is widened first so that the backward distance can be
        // negative.
        ICtlViewScrollBy(bar, int64_t(ICtlViewInfo(bar).pageSize) - step);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK:
        ICtlViewScrollBy(bar, step - int64_t(ICtlViewInfo(bar).pageSize));
        break;
    case CTL_SCROLL_NOTIFY_POS:
        // The bar only announces the position; the view sets it and then moves the page, which
        // keeps the two in step.
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_POS, note.data, nullptr);
        if (FrameIsValid(view))
            ICtlViewUpdateOffset(view);
        break;
    default:
        break;
    }
}

// Scrolls until the rectangle, given in page coordinates, is in view. An axis without a bar is
// skipped. Bounds are rounded outwards so that no fraction is cut off.
void ICtlViewShowRect(FrameId view, const Rect2f* rect) {
    ASSERT_MSG(rect && MathRectIsValid(*rect), "MathRectIsValid(data)");
    if (FrameId bar = FrameGetChild(view, CTL_VIEW_CODE_SCROLL_X)) {
        CtlRangeMsg span{int32_t(std::floor(rect->x0)), int32_t(std::ceil(rect->x1))};
        FrameSendMessage(bar, CTL_SCROLL_MSG_MAKE_VISIBLE, &span, nullptr);
    }
    // Scrolling the first axis may already have destroyed the view.
    if (!FrameIsValid(view))
        return;
    if (FrameId bar = FrameGetChild(view, CTL_VIEW_CODE_SCROLL_Y)) {
        // The bar counts down from the top of the page while the rectangle counts up from the
        // bottom, so the bounds are mirrored and swapped. With a maximum of 300, y from 50 to 80
        // becomes the span 220 to 250.
        int32_t max = ICtlViewInfo(bar).max;
        CtlRangeMsg span{max - int32_t(std::ceil(rect->y1)), max - int32_t(std::floor(rect->y0))};
        FrameSendMessage(bar, CTL_SCROLL_MSG_MAKE_VISIBLE, &span, nullptr);
    }
}

// The view's own messages; true when handled.
bool ICtlViewOwnMessage(const FrameMsgHdr* hdr, CtlViewObject* v, const void* param, void* result) {
    FrameId view = hdr->frameId;
    // Positions, steps and show flags travel in the pointer itself.
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case CTL_VIEW_MSG_GET_HEADER:
        ASSERT_MSG(result, "headerId");
        *static_cast<FrameId*>(result) = FrameGetChild(view, CTL_VIEW_CODE_HEADER);
        return true;
    case CTL_VIEW_MSG_GET_SCROLL_INFO_X:
        ASSERT_MSG(result, "scrollData");
        *static_cast<CtlViewScrollInfo*>(result) = ICtlViewInfo(FrameGetChild(view, CTL_VIEW_CODE_SCROLL_X));
        return true;
    case CTL_VIEW_MSG_GET_SCROLL_INFO_Y:
        ASSERT_MSG(result, "scrollData");
        *static_cast<CtlViewScrollInfo*>(result) = ICtlViewInfo(FrameGetChild(view, CTL_VIEW_CODE_SCROLL_Y));
        return true;
    case CTL_VIEW_MSG_GET_PAGE:
        ASSERT_MSG(result, "pageId");
        *static_cast<FrameId*>(result) = ICtlViewPage(view);
        return true;
    case CTL_VIEW_MSG_SHOW_SCROLL_BARS:
        v->barsShown = uint32_t(word);
        FrameInvalidateLayout(view, 1);
        return true;
    case CTL_VIEW_MSG_SHOW_RECT:
        ICtlViewShowRect(view, static_cast<const Rect2f*>(param));
        return true;
    case CTL_VIEW_MSG_CREATE_HEADER: {
        auto create = static_cast<const CtlViewFrameCreate*>(param);
        ASSERT_MSG(create, "create");
        // The old header goes first, since both would use the same child code.
        if (FrameId header = FrameGetChild(view, CTL_VIEW_CODE_HEADER))
            FrameDestroy(header);
        ICtlViewCreateChild(view, CTL_VIEW_CODE_HEADER, *create);
        if (FrameIsValid(view))
            FrameInvalidateLayout(view, 1);
        return true;
    }
    case CTL_VIEW_MSG_SET_SCROLL_X:
        ICtlViewSetPos(view, CTL_VIEW_CODE_SCROLL_X, word);
        return true;
    case CTL_VIEW_MSG_SET_SCROLL_Y:
        ICtlViewSetPos(view, CTL_VIEW_CODE_SCROLL_Y, word);
        return true;
    case CTL_VIEW_MSG_SET_STEP:
        v->step = uint32_t(word);
        return true;
    case CTL_VIEW_MSG_CREATE_PAGE:
        ICtlViewCreatePage(view, static_cast<const CtlViewFrameCreate*>(param));
        return true;
    case CTL_VIEW_MSG_SHOW_HEADER: {
        FrameId header = FrameGetChild(view, CTL_VIEW_CODE_HEADER);
        // Showing or hiding requires a header created earlier.
        ASSERT_MSG(header, "headerId");
        FrameShow(header, uint32_t(word));
        if (FrameIsValid(view))
            FrameInvalidateLayout(view, 1);
        return true;
    }
    default:
        return false;
    }
}

void ICtlViewCreate(const FrameMsgHdr* hdr, const void* param) {
    FrameId view = hdr->frameId;
    ASSERT_MSG(!*hdr->param, "!*hdr.param");
    // Bars start out as shown, so they appear as soon as a layout finds them necessary.
    auto v = new (MemAlloc(sizeof(CtlViewObject), MEM_FLAG_ZERO, __FILE__)) CtlViewObject{VIEW_STEP, view, 1};
    *hdr->param = v;
    ASSERT_MSG(!(FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_LEFT) &&
                 FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_RIGHT)),
               "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && "
               "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_RIGHT))");
    ASSERT_MSG(!(FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) &&
                 FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_TOP)),
               "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && "
               "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_TOP))");
    FrameId port = FrameCreate(view, VIEW_CHILD_STYLE, CTL_VIEW_CODE_PORT, CtlViewPortProc, nullptr, nullptr);
    // The port's creation may fail or take the view down; without a port there is nothing to put a
    // page in.
    if (!FrameIsValid(port))
        return;
    FrameSetChildOffset(port, {0, 0});
    // The port takes no mouse input itself.
    FrameSetMouseInputMask(port, 0, ~0u);
    // The parameter points to a pointer to the page's description. A null leaves the view empty
    // until CTL_VIEW_MSG_CREATE_PAGE arrives.
    auto create = param ? *static_cast<const CtlViewFrameCreate* const*>(param) : nullptr;
    if (create)
        ICtlViewCreatePage(view, create);
}

} // namespace

// Repeats the page's extended notifications to the view, which passes them on to its own parent.
// The result pointer goes along, so an answer from above gets back to the page.
int CtlViewPortProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->notifyId >= FRAME_NOTIFY_EX) {
            FrameNotifyParent(hdr->frameId, note->notifyId, note->data, note->result);
            if (!FrameIsValid(hdr->frameId))
                return 0;
        }
    }
    return FrameDefProc(hdr, param, result);
}

// Most cases break out to the default procedure at the end, provided the view survived. Measuring
// is the exception: its answer is complete here.
int CtlViewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId view = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ICtlViewCreate(hdr, param);
        if (!FrameIsValid(view))
            return 0;
        return FrameDefProc(hdr, param, result);
    }
    CtlViewObject* v = ICtlViewGet(hdr);
    // Without state only system messages are expected; a control message at this point means a
    // caller is using a view that is not set up.
    if (!v) {
        ASSERT_MSG(hdr->msgId < FRAME_MSG_EX, "ptr");
        return FrameDefProc(hdr, param, result);
    }
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        // The object has only plain fields, so no destructor call is needed. v is not used after
        // this.
        MemFree(v);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MOUSE_WHEEL: {
        FrameId bar = FrameGetChild(view, CTL_VIEW_CODE_SCROLL_Y);
        // The wheel drives the vertical bar when there is one, else the horizontal one.
        if (!bar)
            bar = FrameGetChild(view, CTL_VIEW_CODE_SCROLL_X);
        if (bar) {
            // For wheel messages the button field holds the turn; a positive one scrolls back
            // towards the start.
            int32_t delta = static_cast<const FrameMouseMsg*>(param)->button;
            ICtlViewScrollBy(bar, delta > 0 ? -int64_t(v->step) : int64_t(v->step));
        }
        break;
    }
    case FRAME_MSG_NOTIFY:
        ICtlViewNotify(v, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_RESIZED: {
        auto msg = static_cast<const FrameResizedMsg*>(param);
        ICtlViewLayout(v, {msg->clientWidth, msg->clientHeight});
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        Coord2f desired{0, 0};
        // The view wants the page's size, limited to what is offered, as the rest can be scrolled.
        // Without a page it wants nothing.
        if (FrameId page = ICtlViewPage(view)) {
            desired = FrameMeasure(page, {msg->availWidth, msg->availHeight});
            // 0 or less is an unbounded extent.
            if (msg->availWidth > 0)
                desired.x = std::min(desired.x, msg->availWidth);
            if (msg->availHeight > 0)
                desired.y = std::min(desired.y, msg->availHeight);
        }
        *msg->desired = desired;
        return 0;
    }
    default:
        if (ICtlViewOwnMessage(hdr, v, param, result))
            return FrameIsValid(view) ? FrameDefProc(hdr, param, result) : 0;
        // Messages the view does not know are meant for the page, so a caller can address the
        // page's control through the view's id.
        if (hdr->msgId >= FRAME_MSG_EX || hdr->msgId == FRAME_MSG_KEY_FOCUS) {
            // Class dispatch: the page also learns of focus changes, which the message
            // sender refuses below the class ids.
            if (FrameId page = ICtlViewPage(view))
                FrameMsgSendToClasses(FrameFromId(page), hdr->msgId, param, result);
        }
        break;
    }
    if (!FrameIsValid(view))
        return 0;
    return FrameDefProc(hdr, param, result);
}

// Returns 0 when there is no header, and also when nothing answers the message.
FrameId CtlViewGetHeaderFrame(FrameId frameId) {
    FrameId id = 0;
    FrameSendMessage(frameId, CTL_VIEW_MSG_GET_HEADER, nullptr, &id);
    return id;
}

FrameId CtlViewGetPageFrame(FrameId frameId) {
    FrameId id = 0;
    FrameSendMessage(frameId, CTL_VIEW_MSG_GET_PAGE, nullptr, &id);
    return id;
}

// All zeros mean that this axis has no bar at the moment.
void CtlViewGetScrollInfoX(FrameId frameId, CtlViewScrollInfo* info) {
    FrameSendMessage(frameId, CTL_VIEW_MSG_GET_SCROLL_INFO_X, nullptr, info);
}

void CtlViewGetScrollInfoY(FrameId frameId, CtlViewScrollInfo* info) {
    FrameSendMessage(frameId, CTL_VIEW_MSG_GET_SCROLL_INFO_Y, nullptr, info);
}

// Shows or hides the scroll bars without removing them; the view lays itself out again.
void CtlViewSetLayoutParam(FrameId frameId, uint32_t showScrollBars) {
    FrameSendMessage(frameId, CTL_VIEW_MSG_SHOW_SCROLL_BARS, reinterpret_cast<void*>(uintptr_t(showScrollBars)),
                     nullptr);
}

// The rectangle is in page coordinates with y growing upwards.
void CtlViewShowRect(FrameId frameId, const Rect2f& rect) {
    ASSERT_MSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    FrameSendMessage(frameId, CTL_VIEW_MSG_SHOW_RECT, &rect, nullptr);
}

// Has no effect while the page fits and no bar exists, so a position set before the layout has
// made the bar is not remembered.
void CtlViewSetScrollX(FrameId frameId, uint32_t pos) {
    FrameSendMessage(frameId, CTL_VIEW_MSG_SET_SCROLL_X, reinterpret_cast<void*>(uintptr_t(pos)), nullptr);
}

void CtlViewSetScrollY(FrameId frameId, uint32_t pos) {
    FrameSendMessage(frameId, CTL_VIEW_MSG_SET_SCROLL_Y, reinterpret_cast<void*>(uintptr_t(pos)), nullptr);
}

// Replaces an existing header. The description lives on this stack frame, which suffices because
// the view creates the child before the message returns.
void CtlViewCreateHeader(FrameId frameId, uint32_t style, FrameProc proc, const void* createParam) {
    CtlViewFrameCreate create{style, proc, createParam};
    FrameSendMessage(frameId, CTL_VIEW_MSG_CREATE_HEADER, &create, nullptr);
}

// Destroys the current page, so frame ids obtained from CtlViewGetPageFrame before this call are
// no longer the page.
void CtlViewCreatePage(FrameId frameId, uint32_t style, FrameProc proc, const void* createParam) {
    CtlViewFrameCreate create{style, proc, createParam};
    FrameSendMessage(frameId, CTL_VIEW_MSG_CREATE_PAGE, &create, nullptr);
}

// Sets the distance of line and wheel steps, which is also the overlap kept by page steps.
void CtlViewSetOption(FrameId frameId, uint32_t step) {
    FrameSendMessage(frameId, CTL_VIEW_MSG_SET_STEP, reinterpret_cast<void*>(uintptr_t(step)), nullptr);
}

// Shows or hides the header, which must exist, and has the page laid out again in the space that
// leaves.
void CtlViewSendMsgFFF3(FrameId frameId, uint32_t show) {
    FrameSendMessage(frameId, CTL_VIEW_MSG_SHOW_HEADER, reinterpret_cast<void*>(uintptr_t(show)), nullptr);
}
