// Frame rectangles: position records, the layout queue and pass, measuring, hit tests
// and coordinate conversions.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Log.h"

#include <cmath>

namespace {

// Everything waiting for the next layout pass, in the order it was queued.
TList<CFrameRect>& IRectQueue() {
    // Built on first use, because a CFrameRect constructor links itself here whatever the order in
    // which other statics are set up.
    static TList<CFrameRect> s_rectQueue(LinkOffset<CFrameRect>(&CFrameRect::m_queueLink));
    return s_rectQueue;
}

Frame* IRectOwner(CFrameRect* part) {
    return reinterpret_cast<Frame*>(reinterpret_cast<char*>(part) -
                                    LinkOffset<Frame>(&Frame::rect));
}

// Differences below this do not count, so rounding noise does not ripple down the tree.
constexpr float RECT_TOLERANCE = 0.1f;

// IRectApply compares with the stored rectangle and replaces it only on a difference, so small
// steps add up instead of being lost: 0.06 twice makes 0.12 and counts.
bool IRectDiffers(const Rect2f& a, const Rect2f& b) {
    return std::fabs(a.x0 - b.x0) >= RECT_TOLERANCE || std::fabs(a.y0 - b.y0) >= RECT_TOLERANCE ||
           std::fabs(a.x1 - b.x1) >= RECT_TOLERANCE || std::fabs(a.y1 - b.y1) >= RECT_TOLERANCE;
}

bool IRectSizeDiffers(const Rect2f& a, const Rect2f& b) {
    return std::fabs((a.x1 - a.x0) - (b.x1 - b.x0)) >= RECT_TOLERANCE ||
           std::fabs((a.y1 - a.y0) - (b.y1 - b.y0)) >= RECT_TOLERANCE;
}

Rect2f IRectScreen() {
    Coord2f screen = FrameGetScreenSize();
    return {0, 0, screen.x, screen.y};
}

Coord2f IRectSizeOf(const Rect2f& r) {
    return {r.x1 - r.x0, r.y1 - r.y0};
}

bool IRectIsPopupOrOverlay(const Frame* frame) {
    return frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY);
}

// The rectangle a frame's children and hit tests are limited to by the frame's parent.
Rect2f IRectParentClip(Frame* frame) {
    Frame* parent = frame->relation.GetParent();
    if (!parent || IRectIsPopupOrOverlay(frame))
        return IRectScreen();
    return FrameSnapRectOut(parent->rect.m_clip);
}

// One axis of the anchor rectangle from the offsets and the flags of the axis.
void IRectAxis(bool nearEdge, bool farEdge, float nearOffset, float farOffset, float extent,
               float* lo, float* hi) {
    // The flags decide where the offsets are measured from. With an extent of 100: both edges, 10
    // and 20, give 10..80; near only, 10 and 40, give 10..40; far only, 40 and 10, give 60..90;
    // neither, 20 and 30, give 30..80 around the centre at 50. With both edges, a parent too small
    // gives an empty span instead of a reversed one.
    if (nearEdge && farEdge) {
        *lo = nearOffset;
        *hi = std::fmax(nearOffset, extent - farOffset);
    } else if (nearEdge) {
        *lo = nearOffset;
        *hi = farOffset;
    } else if (farEdge) {
        *lo = extent - nearOffset;
        *hi = extent - farOffset;
    } else {
        *lo = extent / 2 - nearOffset;
        *hi = extent / 2 + farOffset;
    }
}

// The offsets that put one axis at lo..lo + size.
void IRectAxisPlace(bool nearEdge, bool farEdge, float lo, float size, float extent,
                    float* nearOffset, float* farOffset) {
    // The inverse of IRectAxis, case by case: far only, 60..90 in an extent of 100 gives the
    // offsets 40 and 10.
    if (nearEdge && farEdge) {
        *nearOffset = lo;
        *farOffset = extent - lo - size;
    } else if (nearEdge) {
        *nearOffset = lo;
        *farOffset = lo + size;
    } else if (farEdge) {
        *nearOffset = extent - lo;
        *farOffset = extent - lo - size;
    } else {
        *nearOffset = extent / 2 - lo;
        *farOffset = lo + size - extent / 2;
    }
}

// A new extent for one axis, keeping the anchored edge (or the centre).
void IRectAxisExtent(bool nearEdge, bool farEdge, float extent, float* nearOffset,
                     float* farOffset) {
    // A negative extent is replaced by 1, while 0 stays and lets the layout find the size. With
    // both edges anchored the parent dictates the extent, so nothing changes.
    if (extent < 0)
        extent = 1.0f;
    if (nearEdge && farEdge)
        return;
    if (farEdge) {
        *nearOffset = extent + *farOffset;
    } else if (nearEdge) {
        *farOffset = extent + *nearOffset;
    } else {
        // Half the difference is how far the span's centre lies from the parent's: offsets 20 and
        // 30 give 5, and a new extent of 80 gives 35 and 45, still centred 5 off.
        float b = (*farOffset - *nearOffset) / 2;
        *nearOffset = extent / 2 - b;
        *farOffset = extent / 2 + b;
    }
}

Coord2f IRectParentClientSize(Frame* frame) {
    Frame* parent = frame->relation.GetParent();
    return parent ? IRectSizeOf(parent->rect.m_client) : FrameGetScreenSize();
}

uint32_t IRectFloatToUnsigned(float value) {
    // NaN and negatives give 0. The upper bound is the largest float below 2^32; from 2^32 on the
    // conversion would be undefined, so large values saturate.
    if (!(value > 0))
        return 0;
    return value >= 4294967040.0f ? UINT32_MAX : uint32_t(value);
}

int16_t IRectSaturate16(int32_t value) {
    return int16_t(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

void IRectSendInsets(Frame* frame, FrameInsets* insets) {
    *insets = {};
    // The insets start at zero, so classes that do not answer leave none. A handler may destroy
    // the frame, so check its id before using it again.
    FrameMsgSendToClasses(frame, FRAME_MSG_GET_INSETS, nullptr, insets);
}

// The frame's rectangle in screen coordinates (steps that ask the classes may kill it).
Rect2f IRectCompute(Frame* frame) {
    // An axis takes its size from the first source that gives one: the anchors, the form, then
    // measuring; the minimum is applied on top. The root fills the screen and a fill-parent frame
    // copies the parent's client, both skipping all of that.
    Frame* parent = frame->relation.GetParent();
    if (!parent)
        return IRectScreen();
    if (frame->style & FRAME_STYLE_FILL_PARENT)
        return parent->rect.m_client;
    const Rect2f& client = parent->rect.m_client;
    Coord2f parentSize = IRectSizeOf(client);
    Rect2f a = FrameRectGetAnchorRect(frame);
    float w = a.x1 - a.x0, h = a.y1 - a.y0;
    if (w == 0 || h == 0) {
        FrameSizeInt formSize = FrameFormGetSize(&frame->form, IRectFloatToUnsigned(parentSize.x),
                                                 IRectFloatToUnsigned(parentSize.y));
        if (w == 0)
            w = float(formSize.width);
        if (h == 0)
            h = float(formSize.height);
    }
    if (w == 0 || h == 0) {
        Coord2f screen = FrameGetScreenSize();
        FrameId frameId = frame->msg.m_id;
        // A known axis is passed as it is and an open one as the screen's extent, so the measuring
        // can fit the open axis to the known one.
        Coord2f measured = FrameRectMeasure(frame, {w != 0 ? w : screen.x, h != 0 ? h : screen.y});
        if (!CFrameMsg::Validate(frameId))
            return {};
        if (w == 0)
            w = measured.x;
        if (h == 0)
            h = measured.y;
    }
    FrameSizeInt minSize = FrameRectGetMinSize(frame);
    w = std::fmax(w, float(minSize.width));
    h = std::fmax(h, float(minSize.height));

    const FramePosition& pos = frame->rect.m_position;
    float ox = 0, oy = 0;
    if (!(pos.flags & FRAME_ANCHOR_FORM)) {
        ox = a.x0;
        oy = a.y0;
        // With a zero anchor height a.y0 is the top line: in a parent 300 high with both offsets
        // 50 it is 250, and a height of 40 gives 210..250.
        if ((pos.flags & FRAME_ANCHOR_TOP) && a.y1 - a.y0 == 0)
            oy = a.y0 - h; // grows downward from its anchor line
    } else if (frame->form.m_ctlSpec >= 0) {
        // The form counts y downward from the screen's top, so the client's top edge is converted
        // on the way in and the place on the way out: y 20 and height 40 in a parent 300 high give
        // 300 - 20 - 40 = 240.
        Coord2f screen = FrameGetScreenSize();
        FrameSizeInt origin{FrameRectFloatToInt(client.x0),
                            FrameRectFloatToInt(screen.y - client.y1)};
        FrameSizeInt size{FrameRectFloatToInt(w), FrameRectFloatToInt(h)};
        FrameSizeInt place =
            FrameFormGetPosition(&frame->form, origin, IRectFloatToUnsigned(parentSize.x),
                                 IRectFloatToUnsigned(parentSize.y), size);
        ox = float(place.width);
        oy = parentSize.y - float(place.height) - h;
    }

    float x0, y0;
    // A modal popup is centred on the screen; the offsets worked out above do not count.
    if ((frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_MODAL)) ==
        (FRAME_STYLE_POPUP | FRAME_STYLE_MODAL)) {
        Coord2f screen = FrameGetScreenSize();
        x0 = screen.x / 2 - w / 2;
        y0 = screen.y / 2 - h / 2;
    } else {
        x0 = client.x0 + float(parent->rect.m_childOffsetX) + ox;
        y0 = client.y0 + float(parent->rect.m_childOffsetY) + oy;
    }
    return {std::fmin(x0, x0 + w), std::fmin(y0, y0 + h), x0 + w, y0 + h};
}

// Direct children only; theirs follow when their own client or clip changes in IRectApply.
void IRectQueueChildren(Frame* frame) {
    for (Frame* child = FrameFirstChild(frame); child; child = FrameNextChild(child))
        FrameRectQueue(child);
}

// Stores a computed rectangle and its consequences; false when the frame died.
bool IRectApply(Frame* frame, Rect2f r) {
    // Works from the outside in: frame, client, then clip, each needed for the next, and after
    // that the messages. Each send may destroy the frame, so the id is checked before going on.
    FrameId frameId = frame->msg.m_id;
    CFrameRect& part = frame->rect;
    Frame* parent = frame->relation.GetParent();
    Coord2f screen = FrameGetScreenSize();
    if (frame->style & FRAME_STYLE_POPUP) {
        // Pushes a popup back onto the screen: at 950..1050 on a width of 1000 it moves to
        // 900..1000. One wider than the screen is cut to it.
        float dx = r.x0 < 0 ? -r.x0 : r.x1 > screen.x ? -(r.x1 - screen.x) : 0;
        float dy = r.y0 < 0 ? -r.y0 : r.y1 > screen.y ? -(r.y1 - screen.y) : 0;
        r = {std::fmax(0.0f, r.x0 + dx), std::fmax(0.0f, r.y0 + dy), std::fmin(screen.x, r.x1 + dx),
             std::fmin(screen.y, r.y1 + dy)};
    }

    bool rectChanged = IRectDiffers(r, part.m_frame);
    bool sizeKept = true;
    if (rectChanged) {
        sizeKept = !IRectSizeDiffers(r, part.m_frame);
        part.m_frame = r;
    }

    Rect2f c = IRectParentClip(frame);
    bool clippedOut = std::fmax(r.x0, c.x0) >= std::fmin(r.x1, c.x1) ||
                      std::fmax(r.y0, c.y0) >= std::fmin(r.y1, c.y1);
    // Tested first because the call toggles the bit; without the test an unchanged frame would
    // flip back and forth.
    if (clippedOut != bool(frame->state.Test(FRAME_STATE_CLIPPED_OUT))) {
        // A key focus clipped out is dropped, and its handler may destroy the frame.
        frame->state.Set(frame, 0, 0, FRAME_STATE_CLIPPED_OUT);
        if (!CFrameMsg::Validate(frameId))
            return false;
    }

    FrameInsets insets;
    IRectSendInsets(frame, &insets);
    if (!CFrameMsg::Validate(frameId))
        return false;
    // y runs upward, so the bottom inset raises y0 and the top inset lowers y1. Insets larger than
    // the frame leave an empty client instead of a reversed one.
    Rect2f client{r.x0 + insets.left, r.y0 + insets.bottom, r.x1 - insets.right, r.y1 - insets.top};
    client.x0 = std::fmin(client.x0, client.x1);
    client.y0 = std::fmin(client.y0, client.y1);
    bool clientChanged = IRectDiffers(client, part.m_client);
    bool clientSizeChanged = clientChanged && IRectSizeDiffers(client, part.m_client);
    if (clientChanged)
        part.m_client = client;

    Rect2f clip;
    // By default a frame passes on the clip it gets from outside, so children may reach beyond its
    // client; with the normalized-mouse style or a child offset the clip is narrowed to the client
    // as well.
    if (!parent) {
        clip = IRectScreen();
    } else if (!(frame->style & FRAME_STYLE_NORMALIZED_MOUSE) &&
               !frame->state.Test(FRAME_STATE_CHILD_OFFSET)) {
        clip = IRectIsPopupOrOverlay(frame) ? IRectScreen() : parent->rect.m_clip;
    } else {
        // A popup or overlay is not held by its parent's clip.
        Rect2f outer = IRectIsPopupOrOverlay(frame) ? IRectScreen() : parent->rect.m_clip;
        clip = {std::fmax(client.x0, outer.x0), std::fmax(client.y0, outer.y0),
                std::fmin(client.x1, outer.x1), std::fmin(client.y1, outer.y1)};
    }
    clip.x0 = std::fmin(clip.x0, clip.x1);
    clip.y0 = std::fmin(clip.y0, clip.y1);
    bool clipChanged = IRectDiffers(clip, part.m_clip);
    if (clipChanged)
        part.m_clip = clip;

    // One of the two runs on each layout, even for an unchanged rectangle, which counts as moved.
    if (sizeKept)
        frame->content.OnFrameMoved(frame);
    else
        frame->content.OnFrameResized(frame);
    if (clientSizeChanged || clientChanged || clipChanged) {
        if (!clientSizeChanged)
            frame->content.OnClientMoved(frame);
        else
            frame->content.OnClientResized(frame);
    }

    if (clientChanged || clipChanged)
        IRectQueueChildren(frame);

    if (clientSizeChanged || frame->state.Test(FRAME_STATE_LAYOUT_DIRTY)) {
        // Cleared before the send, so that a mark set again by a handler is not lost.
        frame->state.Set(frame, 0, FRAME_STATE_LAYOUT_DIRTY);
        const Rect2f& fr = part.m_frame;
        const Rect2f& cl = part.m_client;
        FrameResizedMsg msg{cl.x1 - cl.x0, cl.y1 - cl.y0, fr.x0 - cl.x0,
                            fr.y0 - cl.y0, fr.x1 - cl.x0, fr.y1 - cl.y0};
        FrameMsgSendToClasses(frame, FRAME_MSG_RESIZED, &msg, nullptr);
        if (!CFrameMsg::Validate(frameId))
            return false;
    }

    // The first layout sends this even when the rectangle equals the stored one. The root, having
    // no parent to be placed in, never gets it.
    if (parent && (rectChanged || !frame->state.Test(FRAME_STATE_LAID_OUT))) {
        const Rect2f& fr = part.m_frame;
        const Rect2f& pc = parent->rect.m_client;
        FrameMovedMsg msg{fr.x0 - pc.x0, fr.y0 - pc.y0, fr.x1 - fr.x0,
                          fr.y1 - fr.y0, pc.x1 - pc.x0, pc.y1 - pc.y0};
        FrameMsgSendToClasses(frame, FRAME_MSG_MOVED, &msg, nullptr);
        if (!CFrameMsg::Validate(frameId))
            return false;
    }
    return true;
}

Frame* IRectFrame(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameFromId(frameId);
}

} // namespace

CFrameRect::CFrameRect() {
    IRectQueue().LinkTail(this);
}

void CFrameRect::OnCreated(Frame* frame) {
    if (Frame* parent = frame->relation.GetParent())
        FrameRectNotifyParent(parent, frame->style);
}

// The part has a single queue link, so a frame waits at most once however often it is queued.
void FrameRectQueue(Frame* frame) {
    IRectQueue().LinkTail(&frame->rect);
}

bool FrameRectIsQueued(const Frame* frame) {
    return frame->rect.m_queueLink.IsLinked();
}

void FrameRectNotifyParent(Frame* parent, uint32_t childStyle) {
    FrameId parentId = parent->msg.m_id;
    if (childStyle & FRAME_STYLE_PARENT_RESIZE) {
        FrameRectInvalidateSize(parent);
        if (!CFrameMsg::Validate(parentId))
            return;
    }
    if (childStyle & FRAME_STYLE_PARENT_RELAYOUT)
        FrameRectInvalidateLayout(parent, 1);
}

int32_t FrameRectFloatToInt(float value) {
    // The negated test also catches NaN, which gives 0, while anything at or below the bound gives
    // INT32_MIN. In between the value is cut toward zero: -1.5 gives -1.
    if (!(value > -2147483520.0f))
        return value < 0 ? INT32_MIN : 0;
    if (value >= 2147483520.0f)
        return INT32_MAX;
    return int32_t(value);
}

Rect2f FrameRectGetAnchorRect(Frame* frame) {
    Frame* parent = frame->relation.GetParent();
    if (!parent)
        return IRectScreen();
    Coord2f ps = IRectSizeOf(parent->rect.m_client);
    const FramePosition& p = frame->rect.m_position;
    float x0, x1, y0, y1;
    IRectAxis(p.flags & FRAME_ANCHOR_LEFT, p.flags & FRAME_ANCHOR_RIGHT, p.left, p.right, ps.x, &x0,
              &x1);
    IRectAxis(p.flags & FRAME_ANCHOR_BOTTOM, p.flags & FRAME_ANCHOR_TOP, p.bottom, p.top, ps.y, &y0,
              &y1);
    // Crossed offsets shrink to a zero extent: left 40 and right 10 on a left anchor give 10..10,
    // which the layout then sizes as if no extent were set.
    return {std::fmin(x0, x1), std::fmin(y0, y1), x1, y1};
}

void FrameRectSetPosition(Frame* frame, const FramePosition& position) {
    frame->rect.m_position = position;
    FrameRectQueue(frame);
}

void FrameRectSetAnchoredRect(Frame* frame, Coord2f offset, Coord2f size, uint32_t flags) {
    if (!frame->relation.GetParent())
        return;
    // Offsets from the far edge or the centre are fitted to the parent's client size of this
    // moment; later changes of the parent act through the anchors.
    Coord2f ps = IRectParentClientSize(frame);
    FramePosition& p = frame->rect.m_position;
    p.flags = flags;
    IRectAxisPlace(flags & FRAME_ANCHOR_LEFT, flags & FRAME_ANCHOR_RIGHT, offset.x, size.x, ps.x,
                   &p.left, &p.right);
    IRectAxisPlace(flags & FRAME_ANCHOR_BOTTOM, flags & FRAME_ANCHOR_TOP, offset.y, size.y, ps.y,
                   &p.bottom, &p.top);
    FrameRectQueue(frame);
}

void FrameRectMoveTo(Frame* frame, Coord2f pos) {
    // Takes the anchor extent, not the laid-out size, so an axis sized by content keeps its zero
    // and stays that way. The old anchors are replaced, so a frame stretched between two edges
    // stops following the parent's size.
    Coord2f size = IRectSizeOf(FrameRectGetAnchorRect(frame));
    frame->rect.m_position = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, pos.x, pos.y, pos.x + size.x,
                              pos.y + size.y};
    FrameRectQueue(frame);
}

void FrameRectMoveToTop(Frame* frame, Coord2f pos) {
    Coord2f size = IRectSizeOf(FrameRectGetAnchorRect(frame));
    // On a top anchor both offsets count down from the parent's top: pos.y 20 and height 100 in a
    // parent 300 high store 120 and 20, which is 180..280.
    frame->rect.m_position = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, pos.x, pos.y + size.y,
                              pos.x + size.x, pos.y};
    FrameRectQueue(frame);
}

Coord2f FrameRectGetTopLeftOffset(Frame* frame) {
    Frame* parent = frame->relation.GetParent();
    if (!parent)
        return {0, 0};
    // Read from the last layout, so a queued move does not show yet; y counts down, as in
    // FrameRectMoveToTop.
    return {frame->rect.m_frame.x0 - parent->rect.m_client.x0,
            parent->rect.m_client.y1 - frame->rect.m_frame.y1};
}

// Leaves the offsets alone when both edges are anchored; a width of 0 hands the axis back to the
// form or to measuring.
void FrameRectSetWidth(Frame* frame, float width) {
    FramePosition& p = frame->rect.m_position;
    IRectAxisExtent(p.flags & FRAME_ANCHOR_LEFT, p.flags & FRAME_ANCHOR_RIGHT, width, &p.left,
                    &p.right);
    FrameRectQueue(frame);
}

void FrameRectSetHeight(Frame* frame, float height) {
    FramePosition& p = frame->rect.m_position;
    IRectAxisExtent(p.flags & FRAME_ANCHOR_BOTTOM, p.flags & FRAME_ANCHOR_TOP, height, &p.bottom,
                    &p.top);
    FrameRectQueue(frame);
}

void FrameRectSetSize(Frame* frame, Coord2f size) {
    FrameRectSetWidth(frame, size.x);
    FrameRectSetHeight(frame, size.y);
}

FrameSizeInt FrameRectGetMinSize(Frame* frame) {
    // Each axis falls back on its own: 80 x 0 with a form minimum of 50 x 30 gives 80 x 30.
    FrameSizeInt size{frame->rect.m_minWidth, frame->rect.m_minHeight};
    if (size.width && size.height)
        return size;
    FrameSizeInt formMin = FrameFormGetMinSize(&frame->form);
    if (!size.width)
        size.width = formMin.width;
    if (!size.height)
        size.height = formMin.height;
    return size;
}

void FrameRectInvalidateLayout(Frame* frame, uint32_t mark) {
    // With a mark the next layout sends FRAME_MSG_RESIZED even if the client keeps its size;
    // without one the frame is merely computed again.
    if (mark)
        frame->state.Set(frame, FRAME_STATE_LAYOUT_DIRTY, 0);
    FrameRectQueue(frame);
}

void FrameRectInvalidateSize(Frame* frame) {
    FrameId frameId = frame->msg.m_id;
    if (Frame* parent = frame->relation.GetParent()) {
        FrameRectNotifyParent(parent, frame->style);
        if (!CFrameMsg::Validate(frameId))
            return;
    }
    FrameMsgNotify(frame, FRAME_NOTIFY_CHILD_SIZE, nullptr, nullptr);
    if (!CFrameMsg::Validate(frameId))
        return;
    // A frame that sizes to its content is laid out again.
    Rect2f a = FrameRectGetAnchorRect(frame);
    // Only an axis with neither an anchor extent nor a form extent takes its size from measuring;
    // a frame without such an axis is not queued here.
    FrameSizeInt formSize = FrameFormGetSize(&frame->form, 0, 0);
    if ((a.x1 - a.x0 == 0 && formSize.width == 0) || (a.y1 - a.y0 == 0 && formSize.height == 0))
        FrameRectQueue(frame);
}

FrameInsets FrameRectGetInsets(Frame* frame) {
    FrameInsets insets;
    IRectSendInsets(frame, &insets);
    return insets;
}

Coord2f FrameRectMeasure(Frame* frame, Coord2f available) {
    FrameId frameId = frame->msg.m_id;
    FrameSizeInt minSize = FrameRectGetMinSize(frame);
    // Zero or less means no limit, taken as 100000. A limited axis is never offered less than the
    // minimum.
    float aw = available.x > 0 ? std::fmax(available.x, float(minSize.width)) : 100000.0f;
    float ah = available.y > 0 ? std::fmax(available.y, float(minSize.height)) : 100000.0f;
    FrameInsets insets;
    IRectSendInsets(frame, &insets);
    if (!CFrameMsg::Validate(frameId))
        return {0, 0};
    float innerW = std::fmax(0.0f, aw - insets.left - insets.right);
    float innerH = std::fmax(0.0f, ah - insets.bottom - insets.top);
    Coord2f desired{0, 0};
    FrameMeasureMsg msg{innerW, innerH, &desired};
    // The classes answer first. Each later source fills only an axis still at 0, so an earlier
    // answer is kept.
    FrameMsgSendToClasses(frame, FRAME_MSG_MEASURE, &msg, nullptr);
    if (!CFrameMsg::Validate(frameId))
        return {0, 0};
    if (desired.x == 0 || desired.y == 0) {
        FrameSizeInt design = FrameFormGetDesignSize(&frame->form);
        if (desired.x == 0)
            desired.x = std::fmin(float(uint32_t(design.width)), innerW);
        if (desired.y == 0)
            desired.y = std::fmin(float(uint32_t(design.height)), innerH);
    }
    if (desired.x == 0 || desired.y == 0) {
        Coord2f anchored = FrameLayoutMeasure(frame, {innerW, innerH});
        if (!CFrameMsg::Validate(frameId))
            return {0, 0};
        if (desired.x == 0)
            desired.x = anchored.x;
        if (desired.y == 0)
            desired.y = anchored.y;
    }
    // The insets go back on: 200 available with insets of 5 offers 190 inside, and a desired 120
    // returns 130.
    return {desired.x + insets.left + insets.right, desired.y + insets.bottom + insets.top};
}

uint32_t FrameRectHitTest(Frame* frame, Coord2f point) {
    FrameId frameId = frame->msg.m_id;
    Rect2f c = IRectParentClip(frame);
    // Half-open on both axes, so of two neighbours sharing an edge only one is hit.
    if (!(c.x0 <= point.x && point.x < c.x1 && c.y0 <= point.y && point.y < c.y1))
        return 0;
    Rect2f fr = frame->rect.m_frame;
    // Starts as 1 inside and 0 outside, and the classes may write another code through the
    // pointer; they are asked even for a point outside the frame.
    uint32_t result =
        fr.x0 <= point.x && point.x < fr.x1 && fr.y0 <= point.y && point.y < fr.y1 ? 1 : 0;
    FrameHitTestMsg msg{point.x - fr.x0, point.y - fr.y0, fr.x1 - fr.x0, fr.y1 - fr.y0, &result};
    FrameMsgSendToClasses(frame, FRAME_MSG_HIT_TEST, &msg, nullptr);
    if (!CFrameMsg::Validate(frameId))
        return 0;
    // Only a plain hit goes on to the client test; a code such as a border's is final.
    if (result == 1) {
        Rect2f cl = frame->rect.m_client;
        FrameHitTestMsg clientMsg{point.x - cl.x0, point.y - cl.y0, cl.x1 - cl.x0, cl.y1 - cl.y0,
                                  &result};
        FrameMsgSendToClasses(frame, FRAME_MSG_HIT_TEST_CLIENT, &clientMsg, nullptr);
        if (!CFrameMsg::Validate(frameId))
            return 0;
    }
    return result;
}

void FrameLayoutRun() {
    static uint32_t s_rectLayoutPass;
    const uint32_t pass = ++s_rectLayoutPass;
    TList<CFrameRect>& queue = IRectQueue();
    TList<CFrameRect> nextPass(LinkOffset<CFrameRect>(&CFrameRect::m_queueLink));
    while (CFrameRect* part = queue.Head()) {
        // Unlinked before the work, so a frame that queues itself again during its layout gets
        // another turn.
        queue.Unlink(part);
        // The count starts over when a part first comes up in a new pass, so frames that are not
        // queued need no reset.
        if (part->m_layoutPass != pass) {
            part->m_layoutPass = pass;
            part->m_layoutsInPass = 0;
        }
        Frame* frame = IRectOwner(part);
        // Bounds the work: frames that keep queuing each other would otherwise keep this loop from
        // ending.
        if (++part->m_layoutsInPass > FRAME_LAYOUTS_PER_PASS_MAX) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                       "FrameLayoutRun: frame %u keeps asking for layout; it waits for the next pass",
                       frame->msg.m_id);
            nextPass.LinkTail(part);
            continue;
        }
        Frame* parent = frame->relation.GetParent();
        // Queued again once the parent's rectangles exist.
        if (parent && !parent->state.Test(FRAME_STATE_LAID_OUT))
            continue;
        FrameId frameId = frame->msg.m_id;
        Rect2f r = IRectCompute(frame);
        if (!CFrameMsg::Validate(frameId) || !IRectApply(frame, r))
            continue;
        if (!FrameLayoutRunAnchors(frame, IRectSizeOf(frame->rect.m_client)))
            continue;
        // Set before the children queued by IRectApply come off the queue, as they are skipped
        // while their parent lacks it.
        frame->state.Set(frame, FRAME_STATE_LAID_OUT, 0);
    }
    // These go back only after the main loop, which might otherwise never run empty. The loop here
    // relies on LinkTail moving the part out of nextPass.
    while (CFrameRect* part = nextPass.Head())
        queue.LinkTail(part);
}

void FrameRelayoutAll() {
    Frame* root = FrameGetRoot();
    // Parents before their children, without recursion.
    Frame* frame = root;
    while (frame) {
        // Clearing the flag makes the next layout send FRAME_MSG_MOVED again and holds the
        // children back until their parent is done.
        frame->state.Set(frame, 0, FRAME_STATE_LAID_OUT);
        // Zeroed so that the new rectangles differ from the stored ones and the changes reach the
        // children.
        frame->rect.m_client = frame->rect.m_clip = frame->rect.m_frame = Rect2f{};
        FrameRectQueue(frame);
        if (Frame* child = FrameFirstChild(frame)) {
            frame = child;
            continue;
        }
        // Without a child, climbs to the nearest ancestor that has a next sibling; reaching the
        // root ends the walk.
        while (frame != root) {
            if (Frame* next = FrameNextChild(frame)) {
                frame = next;
                break;
            }
            frame = frame->relation.GetParent();
        }
        if (frame == root)
            break;
    }
}

Rect2f FrameRectGetSnappedClient(Frame* frame) {
    const Rect2f& c = frame->rect.m_client;
    // Only the corner is snapped; the size is carried over, so it does not change as the frame
    // moves across pixels.
    Coord2f origin = FrameSnapPoint({c.x0, c.y0});
    return {origin.x, origin.y, origin.x + (c.x1 - c.x0), origin.y + (c.y1 - c.y0)};
}

// Operations by id.

void FrameGetPosition(FrameId frameId, FramePosition* position) {
    Frame* frame = IRectFrame(frameId);
    ASSERT_MSG(position, "position");
    *position = frame->rect.m_position;
}

void FrameSetPosition(FrameId frameId, const FramePosition* position) {
    Frame* frame = IRectFrame(frameId);
    ASSERT_MSG(position, "position");
    FrameRectSetPosition(frame, *position);
}

void FrameSetAnchoredRect(FrameId frameId, Coord2f offset, Coord2f size, uint32_t anchorFlags) {
    FrameRectSetAnchoredRect(IRectFrame(frameId), offset, size, anchorFlags);
}

void FrameSetRect(FrameId frameId, Coord2f offset, Coord2f size) {
    FrameRectSetAnchoredRect(IRectFrame(frameId), offset, size,
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void FrameMoveTo(FrameId frameId, Coord2f pos) {
    FrameRectMoveTo(IRectFrame(frameId), pos);
}

void FrameSetWidth(FrameId frameId, float width) {
    FrameRectSetWidth(IRectFrame(frameId), width);
}

void FrameSetHeight(FrameId frameId, float height) {
    FrameRectSetHeight(IRectFrame(frameId), height);
}

void FrameSetSize(FrameId frameId, Coord2f size) {
    FrameRectSetSize(IRectFrame(frameId), size);
}

void FrameSetMinSize(FrameId frameId, FrameSizeInt size) {
    Frame* frame = IRectFrame(frameId);
    // Saturated before the compare, so a repeated oversized request counts as unchanged and queues
    // nothing.
    int16_t w = IRectSaturate16(size.width), h = IRectSaturate16(size.height);
    if (w == frame->rect.m_minWidth && h == frame->rect.m_minHeight)
        return;
    frame->rect.m_minWidth = w;
    frame->rect.m_minHeight = h;
    FrameRectQueue(frame);
}

// IRectCompute does not apply the maximum; it limits the border drag in INcSize, where 0 means
// none.
void FrameSetMaxSize(FrameId frameId, FrameSizeInt size) {
    Frame* frame = IRectFrame(frameId);
    int16_t w = IRectSaturate16(size.width), h = IRectSaturate16(size.height);
    if (w == frame->rect.m_maxWidth && h == frame->rect.m_maxHeight)
        return;
    frame->rect.m_maxWidth = w;
    frame->rect.m_maxHeight = h;
    FrameRectQueue(frame);
}

FrameSizeInt FrameGetMinSize(FrameId frameId) {
    return FrameRectGetMinSize(IRectFrame(frameId));
}

void FrameSetChildOffset(FrameId frameId, Coord2f offset) {
    Frame* frame = IRectFrame(frameId);
    // The first offset, even a zero one, also narrows the frame's clip to its client, so the frame
    // itself is queued, ahead of its children.
    bool bitNew = !frame->state.Test(FRAME_STATE_CHILD_OFFSET);
    if (bitNew) {
        frame->state.Set(frame, FRAME_STATE_CHILD_OFFSET, 0);
        FrameRectQueue(frame);
    }
    int16_t x = IRectSaturate16(FrameRectFloatToInt(offset.x));
    int16_t y = IRectSaturate16(FrameRectFloatToInt(offset.y));
    if (bitNew || x != frame->rect.m_childOffsetX || y != frame->rect.m_childOffsetY) {
        frame->rect.m_childOffsetX = x;
        frame->rect.m_childOffsetY = y;
        IRectQueueChildren(frame);
    }
}

void FrameInvalidateLayout(FrameId frameId, uint32_t mark) {
    FrameRectInvalidateLayout(IRectFrame(frameId), mark);
}

void FrameInvalidateSize(FrameId frameId) {
    FrameRectInvalidateSize(IRectFrame(frameId));
}

Coord2f FrameMeasure(FrameId frameId, Coord2f available) {
    return FrameRectMeasure(IRectFrame(frameId), available);
}

Coord2f FrameGetNaturalSize(FrameId frameId) {
    return FrameRectMeasure(IRectFrame(frameId), {0, 0});
}

FrameInsets FrameGetInsets(FrameId frameId) {
    return FrameRectGetInsets(IRectFrame(frameId));
}

Rect2f FrameGetClipRect(FrameId frameId) {
    return IRectFrame(frameId)->rect.m_clip;
}

Coord2f FrameNormalizedToPoint(FrameId frameId, Coord2f normalized) {
    Coord2f size = IRectSizeOf(IRectFrame(frameId)->rect.m_client);
    // Maps -1..1 to 0..size: 0.5 on a width of 200 gives 150.
    return {(normalized.x + 1) / 2 * size.x, (normalized.y + 1) / 2 * size.y};
}

Coord2f FramePointToNormalized(FrameId frameId, Coord2f point) {
    Coord2f size = IRectSizeOf(IRectFrame(frameId)->rect.m_client);
    // The inverse, 150 of 200 giving 0.5; it needs a client with a nonzero size.
    return {point.x / size.x * 2 - 1, point.y / size.y * 2 - 1};
}

Coord2f FrameMapPoint(FrameId srcFrameId, Coord2f point, FrameId dstFrameId) {
    ASSERT_MSG(srcFrameId != dstFrameId, "srcFrameId != dstFrameId");
    // Id 0 stands for the root. The point goes through screen coordinates: 10 in a client at 100
    // is 110, and in one at 40 it is 70.
    Frame* src = srcFrameId ? FrameFromId(srcFrameId) : FrameGetRoot();
    Frame* dst = dstFrameId ? FrameFromId(dstFrameId) : FrameGetRoot();
    return {point.x + src->rect.m_client.x0 - dst->rect.m_client.x0,
            point.y + src->rect.m_client.y0 - dst->rect.m_client.y0};
}

void FrameSetPerspective(FrameId frameId, float fov, float zFar, uint32_t flags) {
    Frame* frame = IRectFrame(frameId);
    FrameRectSetPerspective(frame, fov, zFar, flags);
}
