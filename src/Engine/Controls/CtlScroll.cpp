// The scroll bar. Geometry works in distances along the axis from the back end (the
// left or the top), whatever way the frame's y axis runs.
#include "Engine/Controls/Ctl.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrShape.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float SCROLL_THICKNESS = 12;
// Floor for the thumb's length on long ranges. A track shorter than twice this gives the thumb
// half the track instead.
constexpr float SCROLL_THUMB_MIN = 32;
constexpr float SCROLL_REPEAT_FIRST = 0.5f;
constexpr float SCROLL_REPEAT_NEXT = 0.1f;
// Tied to ICtlScrollEase, whose factor 4 is one over this time. If one changes without the other,
// the eased total no longer ends at 1.
constexpr float SCROLL_SMOOTH_SECONDS = 0.25f;
constexpr uint32_t SCROLL_TIMER = 0;

struct CtlScrollSmooth {
    int32_t delta;
    float elapsed;
};

// The bar tells the parent which position is wanted; pos itself changes only through the SET_POS,
// SET_SIZE and SET_RANGE messages. The struct is made on FRAME_MSG_CREATE, hangs on *hdr->param
// and is freed on FRAME_MSG_DESTROY, so it must not be touched once a call reports the frame gone.
struct CtlScroll {
    uint32_t element = CTL_SCROLL_ELEMENT_NONE;
    // The client size from the last FRAME_MSG_PAINT_DONE; mouse and geometry code read it, and it
    // is zero until then.
    Coord2f barSize{0, 0};
    float coord = 0; // the last pointer distance from the back end
    float grab = 0;  // from the thumb's start
    // How many positions are in view at once; CTL_SCROLL_MSG_SET_SIZE raises 0 to 1.
    uint32_t size = 0;
    int32_t pos = 0;
    // Inclusive at both ends: 0..99 holds 100 positions.
    CtlRangeMsg range{0, 0};
    uint32_t axis = 1; // 0 horizontal
    // Owned; null while no smooth scroll is running.
    CtlScrollSmooth* smooth = nullptr;
};

// Where the parts lie along the axis: arrows of length `arrow` at both ends, the track
// between them, the thumb from `thumbStart` (from the track's start).
struct CtlScrollGeom {
    // `step` is the length one position takes along the axis; 0 means the whole range is in view
    // and the thumb has nowhere to go.
    float length, arrow, track, thumb, step, thumbStart;
};

CtlScroll* ICtlScrollGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlScroll*>(*hdr->param) : nullptr;
}

// Worked in 64 bits because the full int32_t range holds 2^32 positions, more than 32 bits can
// count.
int64_t ICtlScrollCount(const CtlScroll* s) {
    return int64_t(s->range.max) - s->range.min + 1;
}

// Keeps a whole page inside the range. With range 0..99 and size 10 the last valid position is 90,
// so 95 becomes 90. A page that covers the range pins the position to the minimum, which also
// keeps std::clamp's lower bound from passing its upper one.
int32_t ICtlScrollClamp(const CtlScroll* s, int64_t pos) {
    int64_t count = ICtlScrollCount(s);
    if (int64_t(s->size) >= count)
        return s->range.min;
    int64_t last = int64_t(s->range.max) - s->size + 1;
    return int32_t(std::clamp<int64_t>(pos, s->range.min, last));
}

// A position's distance in positions from the track's back end.
int64_t ICtlScrollRel(const CtlScroll* s, uint32_t style, int64_t pos) {
    // Reversed bars measure from the last valid position: with range 0..99 and size 10, position 0
    // lies 90 away from the back end and position 90 lies at it.
    if (style & CTL_SCROLL_STYLE_REVERSE)
        return int64_t(s->range.max) - s->size + 1 - pos;
    return pos - s->range.min;
}

// Clamps before the cast, since converting a double outside int64_t is undefined. The 4e18 limit
// also leaves room for callers to add range values without overflow.
int64_t ICtlScrollRound(double value) {
    return int64_t(std::clamp(std::round(value), -4e18, 4e18));
}

// Asks the frame for its metrics and treats a zero as no answer. Thickness must be settled first
// because the arrow length falls back to it; with no answers at all both become 12.
CtlScrollMetrics ICtlScrollMetrics(FrameId frameId) {
    CtlScrollMetrics metrics{0, 0};
    FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_METRICS, nullptr, &metrics);
    if (metrics.thickness == 0)
        metrics.thickness = SCROLL_THICKNESS;
    if (metrics.arrowLength == 0)
        metrics.arrowLength = metrics.thickness;
    return metrics;
}

// Worked example: length 200, arrows 12, range 0..99, size 10. The track is 176 and the
// proportional thumb 17.6, raised to 32. The remaining 144 is shared by 90 moves, so step is 1.6,
// and position 45 puts thumbStart at 72.
CtlScrollGeom ICtlScrollGeom(FrameId frameId, const CtlScroll* s, uint32_t style) {
    CtlScrollGeom g{};
    g.length = s->axis ? s->barSize.y : s->barSize.x;
    // On a short bar the two arrows meet in the middle: length 16 gives arrows of 8 and no track.
    g.arrow = std::min(ICtlScrollMetrics(frameId).arrowLength, g.length / 2);
    g.track = std::max(g.length - 2 * g.arrow, 0.0f);
    int64_t count = ICtlScrollCount(s);
    if (int64_t(s->size) < count) {
        g.thumb = float(double(g.track) * s->size / double(count));
        if (g.thumb < SCROLL_THUMB_MIN)
            g.thumb = std::min(g.track / 2, SCROLL_THUMB_MIN);
        // Divides by the moves the thumb can make, not by the positions in the range. The branch
        // condition keeps the divisor above zero.
        g.step = float((g.track - g.thumb) / double(count - s->size));
    } else {
        g.thumb = g.track;
        g.step = 0;
    }
    g.thumbStart = float(double(g.step) * double(ICtlScrollRel(s, style, s->pos)));
    // While dragged, the thumb follows the pointer instead of pos, so it glides between positions
    // and does not wait for the parent to answer. Element must therefore be reset before geometry
    // is wanted from pos.
    if (s->element == CTL_SCROLL_ELEMENT_THUMB)
        g.thumbStart = std::clamp(s->coord - g.arrow - s->grab, 0.0f, g.track - g.thumb);
    return g;
}

// The position the pointer asks for while dragging the thumb.
int32_t ICtlScrollPointerPos(const CtlScroll* s, uint32_t style, const CtlScrollGeom& g,
                             float coord) {
    // Inverse of the thumbStart formula. With arrow 12, grab 8 and step 1.6, coord 100 gives rel
    // 50: position 50 in range 0..99, or 40 when reversed with size 10. A zero step has nothing to
    // divide by and gives rel 0.
    int64_t rel = g.step != 0 ? ICtlScrollRound((coord - g.arrow - s->grab) / double(g.step)) : 0;
    int64_t pos = (style & CTL_SCROLL_STYLE_REVERSE) ? int64_t(s->range.max) - s->size + 1 - rel
                                                     : s->range.min + rel;
    return ICtlScrollClamp(s, pos);
}

// Looks along the axis only, so sideways drift of the pointer does not matter. With length 200,
// arrows 12 and a thumb of 32 starting at 72, the thumb takes 84 up to 116, with paging areas on
// either side.
uint32_t ICtlScrollHitTest(CtlScroll* s, const CtlScrollGeom& g, float coord) {
    if (coord < 0 || coord > g.length)
        return CTL_SCROLL_ELEMENT_NONE;
    if (coord < g.arrow)
        return CTL_SCROLL_ELEMENT_ARROW_BACK;
    if (coord >= g.length - g.arrow)
        return CTL_SCROLL_ELEMENT_ARROW_FORWARD;
    float start = g.arrow + g.thumbStart;
    if (coord < start)
        return CTL_SCROLL_ELEMENT_PAGE_BACK;
    if (coord >= start + g.thumb)
        return CTL_SCROLL_ELEMENT_PAGE_FORWARD;
    // Side effect: a hit on the thumb records where it was taken hold of. Callers that merely
    // probe must put grab back.
    s->grab = coord - start;
    return CTL_SCROLL_ELEMENT_THUMB;
}

// The pointer's distance from the back end.
float ICtlScrollCoord(const CtlScroll* s, const FrameMouseMsg& mouse) {
    // The frame's y grows upwards while distances run from the top: in a bar 200 high, mouse.y 190
    // is 10 from the back end.
    return s->axis ? s->barSize.y - mouse.y : mouse.x;
}

// A span along the axis as a rectangle of the frame.
Rect2f ICtlScrollRect(const CtlScroll* s, float from, float to) {
    if (!s->axis)
        return {from, 0, to, s->barSize.y};
    // The flip swaps the ends as well, which keeps y0 below y1: span 0..12 of a bar 200 high
    // becomes y 188..200.
    return {0, s->barSize.y - to, s->barSize.x, s->barSize.y - from};
}

// False when a handler destroyed the frame.
bool ICtlScrollNotify(FrameId frameId, uint32_t notifyId, intptr_t data) {
    // The data travels in the pointer argument itself; it is a number, not an address to read
    // from.
    FrameNotifyParent(frameId, notifyId, reinterpret_cast<const void*>(data), nullptr);
    return FrameIsValid(frameId);
}

// Sends the line or page notice for the held element, on the first press and on each timer tick.
// Elements name places on the bar while notices name directions in the range, so a reversed bar
// swaps each pair.
bool ICtlScrollElementAction(FrameId frameId, CtlScroll* s, uint32_t style) {
    uint32_t notifyId = 0;
    bool reverse = style & CTL_SCROLL_STYLE_REVERSE;
    switch (s->element) {
    case CTL_SCROLL_ELEMENT_ARROW_FORWARD:
        notifyId = reverse ? CTL_SCROLL_NOTIFY_LINE_BACK : CTL_SCROLL_NOTIFY_LINE_FORWARD;
        break;
    case CTL_SCROLL_ELEMENT_ARROW_BACK:
        notifyId = reverse ? CTL_SCROLL_NOTIFY_LINE_FORWARD : CTL_SCROLL_NOTIFY_LINE_BACK;
        break;
    case CTL_SCROLL_ELEMENT_PAGE_FORWARD:
        notifyId = reverse ? CTL_SCROLL_NOTIFY_PAGE_BACK : CTL_SCROLL_NOTIFY_PAGE_FORWARD;
        break;
    case CTL_SCROLL_ELEMENT_PAGE_BACK:
        notifyId = reverse ? CTL_SCROLL_NOTIFY_PAGE_FORWARD : CTL_SCROLL_NOTIFY_PAGE_BACK;
        break;
    default:
        ASSERT_NO_VALID_CASE(m_element);
        return true;
    }
    CtlScrollGeom g = ICtlScrollGeom(frameId, s, style);
    // The hit test may overwrite grab, so it is saved and restored around this probe. Geometry is
    // computed afresh because the parent may have moved pos since the last tick.
    float grab = s->grab;
    uint32_t hit = ICtlScrollHitTest(s, g, s->coord);
    s->grab = grab;
    // Off the element (or the thumb came under the pointer) the repeat pauses.
    if (hit != s->element)
        return true;
    return ICtlScrollNotify(frameId, notifyId, 0);
}

void ICtlScrollStopSmooth(CtlScroll* s) {
    if (s->smooth) {
        MemFree(s->smooth);
        s->smooth = nullptr;
    }
}

// Maps 0..0.25 seconds to 0..1, fast at first and slowing to a stop: 0.05 gives 0.36, 0.125 gives
// 0.75 and 0.25 gives 1.
float ICtlScrollEase(float t) {
    float u = 1 - 4 * t;
    return 1 - u * u;
}

// Turns the eased progress since the last update into a position notice. With delta 100 and
// updates of 0.05 seconds, the increments are 36, 28, 20, 12 and 4.
bool ICtlScrollSmoothUpdate(FrameId frameId, CtlScroll* s, float dt) {
    CtlScrollSmooth* smooth = s->smooth;
    // Stopping a scroll just frees its state; the subscription is dropped here, on the next update
    // that finds none.
    if (!smooth) {
        FrameUnsubscribe(frameId, FRAME_MSG_UPDATE);
        return true;
    }
    float e0 = ICtlScrollEase(smooth->elapsed);
    smooth->elapsed = std::min(smooth->elapsed + dt, SCROLL_SMOOTH_SECONDS);
    float e1 = ICtlScrollEase(smooth->elapsed);
    // Each increment is rounded on its own; what rounding loses is not carried.
    int64_t increment = ICtlScrollRound(double(e1 - e0) * smooth->delta);
    bool done = smooth->elapsed >= SCROLL_SMOOTH_SECONDS;
    // The state is freed before the notice goes out: the handler may destroy the frame, or start a
    // new smooth scroll that must not be freed here.
    if (done)
        ICtlScrollStopSmooth(s);
    // Adds to the current pos, which the bar does not advance itself; increments build up only if
    // pos is set in reply to the notices.
    return ICtlScrollNotify(frameId, CTL_SCROLL_NOTIFY_POS,
                            ICtlScrollClamp(s, int64_t(s->pos) + increment));
}

// The span's max is exclusive here, unlike the bar's range. The view is moved by the least amount
// that shows the span or fills the view with it.
bool ICtlScrollMakeVisible(FrameId frameId, CtlScroll* s, const CtlRangeMsg& span) {
    ASSERT_MSG(span.max >= span.min, "range.max >= range.min");
    int64_t first = span.min, end = span.max, pos = s->pos, size = s->size;
    bool c = first < pos;
    bool d = pos + size < end;
    // Both false means the span is already in view; both true means it overhangs at each end and
    // fills the view. Neither needs a move.
    if (c == d)
        return true;
    int64_t wanted = first;
    // With 20..30 in view, span 12..15 asks for 12 and 25..33 asks for 23. Spans too long to fit
    // line up at the nearer edge: 25..45 asks for 25, 5..25 asks for 15.
    if (c != (end - first <= size))
        wanted = end - size;
    return ICtlScrollNotify(frameId, CTL_SCROLL_NOTIFY_POS, ICtlScrollClamp(s, wanted));
}

// Clears the thumb's layer alone, since the track and arrows do not depend on position, size or
// range.
void ICtlScrollThumbMoved(FrameId frameId) {
    FrameContentClearLayers(frameId, 1u << CTL_SCROLL_THUMB_LAYER);
}

void ICtlScrollPaintDone(const FrameMsgHdr* hdr, CtlScroll* s, const FramePaintDoneMsg& done) {
    FrameId id = hdr->frameId;
    // Must come before the geometry, which is computed from barSize.
    s->barSize = {done.client.x1 - done.client.x0, done.client.y1 - done.client.y0};
    bool arrowsOnly = hdr->style & CTL_SCROLL_STYLE_ARROWS_ONLY;
    CtlScrollGeom g = ICtlScrollGeom(id, s, hdr->style);
    // Asks for one part to be painted. Empty parts are skipped yet count as success, so the parts
    // after them still get their turn; false means a paint handler destroyed the frame.
    auto request = [&](uint32_t kind, float from, float to, uint32_t layer) {
        if (!(to > from) || !(s->axis ? s->barSize.x > 0 : s->barSize.y > 0))
            return true;
        FrameSendPaint(id, kind, 0, ICtlScrollRect(s, from, to), layer, nullptr);
        return FrameIsValid(id);
    };
    if ((done.layers & (1u << CTL_SCROLL_THUMB_LAYER)) && !arrowsOnly) {
        float start = g.arrow + g.thumbStart;
        if (!request(4, start, start + g.thumb, CTL_SCROLL_THUMB_LAYER))
            return;
    }
    if (done.layers & (1u << CTL_SCROLL_TRACK_LAYER)) {
        if (!arrowsOnly && !request(3, g.arrow, g.length - g.arrow, CTL_SCROLL_TRACK_LAYER))
            return;
        if (!request(2, 0, g.arrow, CTL_SCROLL_TRACK_LAYER))
            return;
        // The result can be dropped: nothing here touches the frame afterwards, and
        // ICtlScrollMessage checks it again.
        request(1, g.length - g.arrow, g.length, CTL_SCROLL_TRACK_LAYER);
    }
}

// Flat colours for the part numbers ICtlScrollPaintDone sends: 3 is the track, 4 the thumb, and
// the arrows 1 and 2 share the last colour.
void ICtlScrollPlainLook(FrameId frameId, const FramePaintMsg& paint) {
    uint32_t color = paint.first == 3 ? 0xFFC8C8C8 : paint.first == 4 ? 0xFF808080 : 0xFF606060;
    HGrMaterial material = GrMaterialCreateColor(color);
    FrameContentAddMaterial(frameId, paint.rect, material, {1, 1}, {0, 0}, paint.layer,
                            paint.modelOut);
    HandleClose(material);
}

// Takes all the length on offer but at least room for two arrows; an arrows-only bar asks for just
// those. With default metrics that is 12 by 24 for a vertical one.
void ICtlScrollMeasure(const FrameMsgHdr* hdr, const CtlScroll* s, const FrameMeasureMsg& msg) {
    CtlScrollMetrics metrics = ICtlScrollMetrics(hdr->frameId);
    float along = 2 * metrics.arrowLength;
    float avail = s->axis ? msg.availHeight : msg.availWidth;
    if (!(hdr->style & CTL_SCROLL_STYLE_ARROWS_ONLY))
        along = std::max(along, avail);
    *msg.desired = s->axis ? Coord2f{metrics.thickness, along} : Coord2f{along, metrics.thickness};
}

// The axis plays no part: down and right both go forward on either kind of bar. Other keys return
// true, so they go on to the default handler.
bool ICtlScrollKey(FrameId frameId, uint32_t style, uint32_t key) {
    uint32_t notifyId;
    switch (key) {
    case KEY_PAGE_DOWN:
        notifyId = CTL_SCROLL_NOTIFY_PAGE_FORWARD;
        break;
    case KEY_PAGE_UP:
        notifyId = CTL_SCROLL_NOTIFY_PAGE_BACK;
        break;
    case KEY_DOWN:
    case KEY_RIGHT:
        notifyId = CTL_SCROLL_NOTIFY_LINE_FORWARD;
        break;
    case KEY_LEFT:
    case KEY_UP:
        notifyId = CTL_SCROLL_NOTIFY_LINE_BACK;
        break;
    default:
        return true;
    }
    // Forward and back ids pair up as 6/7 and 8/9.
    if (style & CTL_SCROLL_STYLE_REVERSE)
        notifyId ^=
            (notifyId == CTL_SCROLL_NOTIFY_LINE_FORWARD || notifyId == CTL_SCROLL_NOTIFY_LINE_BACK)
                ? (CTL_SCROLL_NOTIFY_LINE_FORWARD ^ CTL_SCROLL_NOTIFY_LINE_BACK)
                : (CTL_SCROLL_NOTIFY_PAGE_FORWARD ^ CTL_SCROLL_NOTIFY_PAGE_BACK);
    return ICtlScrollNotify(frameId, notifyId, 0);
}

// Widens through the signed type so a negative position keeps its sign when the reader casts the
// word back.
uintptr_t ICtlScrollWord(int64_t value) {
    return uintptr_t(intptr_t(value));
}

// The bar's own handling; false when a handler destroyed the frame. *stop: not passed on.
bool ICtlScrollMessage(const FrameMsgHdr* hdr, CtlScroll* s, const void* param, void* result,
                       bool* stop) {
    FrameId id = hdr->frameId;
    // Messages that carry a plain number pass it as the pointer's own value.
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        if (paint->first >= 1 && paint->first <= 4) {
            ICtlScrollPlainLook(id, *paint);
            *stop = true;
        }
        return true;
    }
    case FRAME_MSG_PAINT_DONE:
        ICtlScrollPaintDone(hdr, s, *static_cast<const FramePaintDoneMsg*>(param));
        return FrameIsValid(id);
    case FRAME_MSG_MEASURE:
        ICtlScrollMeasure(hdr, s, *static_cast<const FrameMeasureMsg*>(param));
        return true;
    case FRAME_MSG_MOUSE_DOWN: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Accepts the first button only when no other is held.
        if (mouse->buttonState != 1)
            return true;
        ICtlScrollStopSmooth(s);
        FrameKillTimer(id, SCROLL_TIMER);
        // A leftover THUMB here would make ICtlScrollGeom place the thumb by the pointer rather
        // than by pos, and the hit test would then be wrong.
        s->element = CTL_SCROLL_ELEMENT_NONE;
        s->coord = ICtlScrollCoord(s, *mouse);
        CtlScrollGeom g = ICtlScrollGeom(id, s, hdr->style);
        s->element = ICtlScrollHitTest(s, g, s->coord);
        FrameContentClear(id);
        // Relies on the arrow and page elements having consecutive ids. The thumb and a miss start
        // no repeat.
        if (s->element >= CTL_SCROLL_ELEMENT_ARROW_FORWARD &&
            s->element <= CTL_SCROLL_ELEMENT_PAGE_BACK) {
            if (!ICtlScrollElementAction(id, s, hdr->style))
                return false;
            FrameSetTimer(id, SCROLL_TIMER, SCROLL_REPEAT_FIRST);
        }
        return true;
    }
    case FRAME_MSG_TIMER: {
        auto timer = static_cast<const FrameTimerMsg*>(param);
        if (timer->code != SCROLL_TIMER)
            return true;
        // Also returns true when the pointer is off the element, so the timer is set again and the
        // repeat resumes once the pointer comes back.
        if (!ICtlScrollElementAction(id, s, hdr->style))
            return false;
        FrameSetTimer(id, timer->code, SCROLL_REPEAT_NEXT);
        return true;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (!(mouse->buttonState & 1))
            return true;
        float coord = ICtlScrollCoord(s, *mouse);
        if (s->element == CTL_SCROLL_ELEMENT_THUMB) {
            CtlScrollGeom g = ICtlScrollGeom(id, s, hdr->style);
            int32_t before = ICtlScrollPointerPos(s, hdr->style, g, s->coord);
            int32_t after = ICtlScrollPointerPos(s, hdr->style, g, coord);
            // Stored before the notice, so geometry computed inside the handler already uses the
            // new pointer place.
            s->coord = coord;
            if (before != after && !ICtlScrollNotify(id, CTL_SCROLL_NOTIFY_POS, after))
                return false;
            // Needed even when the position stayed the same, because the dragged thumb follows the
            // pointer between positions.
            ICtlScrollThumbMoved(id);
        } else {
            // Kept for the next timer tick, which tests whether the pointer is still on the held
            // element.
            s->coord = coord;
        }
        return true;
    }
    case FRAME_MSG_MOUSE_UP:
        if (static_cast<const FrameMouseMsg*>(param)->button == 0) {
            // Once the element is cleared, the thumb is drawn from pos again and settles on a
            // whole position.
            s->element = CTL_SCROLL_ELEMENT_NONE;
            FrameContentClear(id);
            FrameKillTimer(id, SCROLL_TIMER);
        }
        return true;
    case FRAME_MSG_KEY_DOWN:
        return ICtlScrollKey(id, hdr->style, static_cast<const FrameKeyMsg*>(param)->key);
    case FRAME_MSG_UPDATE:
        return ICtlScrollSmoothUpdate(id, s, static_cast<const FrameUpdateMsg*>(param)->elapsed);
    case CTL_SCROLL_MSG_GET_ELEMENT:
        ASSERT_MSG(result, "element");
        *static_cast<uintptr_t*>(result) = s->element;
        return true;
    case CTL_SCROLL_MSG_GET_SIZE:
        ASSERT_MSG(result, "size");
        *static_cast<uintptr_t*>(result) = s->size;
        return true;
    case CTL_SCROLL_MSG_GET_POS:
        ASSERT_MSG(result, "pos");
        *static_cast<uintptr_t*>(result) = ICtlScrollWord(s->pos);
        return true;
    case CTL_SCROLL_MSG_GET_RANGE:
        ASSERT_MSG(result, "range");
        *static_cast<CtlRangeMsg*>(result) = s->range;
        return true;
    case CTL_SCROLL_MSG_SMOOTH_SCROLL:
        // A new request reuses the running state and starts over from zero time; what was left of
        // the old delta is dropped.
        if (!s->smooth)
            s->smooth =
                static_cast<CtlScrollSmooth*>(MemAlloc(sizeof(CtlScrollSmooth), 0, __FILE__));
        *s->smooth = {int32_t(intptr_t(word)), 0};
        FrameSubscribe(id, FRAME_MSG_UPDATE);
        return true;
    case CTL_SCROLL_MSG_MAKE_VISIBLE:
        return ICtlScrollMakeVisible(id, s, *static_cast<const CtlRangeMsg*>(param));
    case CTL_SCROLL_MSG_SET_SIZE:
        s->size = std::max(uint32_t(word), 1u);
        // A larger page lowers the last valid position: in range 0..99, growing size from 10 to 20
        // pulls pos 90 back to 80. The SET messages send no notice, so a parent can answer a
        // notice with SET_POS without starting a loop.
        s->pos = ICtlScrollClamp(s, s->pos);
        ICtlScrollThumbMoved(id);
        return true;
    case CTL_SCROLL_MSG_SET_POS:
        s->pos = ICtlScrollClamp(s, int32_t(intptr_t(word)));
        ICtlScrollThumbMoved(id);
        return true;
    case CTL_SCROLL_MSG_SET_RANGE: {
        auto range = static_cast<const CtlRangeMsg*>(param);
        ASSERT_MSG(range->max >= range->min, "range.max >= range.min");
        // Keeps the old range if execution goes on past the assertion; a reversed range would give
        // a count of zero or less.
        if (range->max < range->min)
            return true;
        s->range = *range;
        s->pos = ICtlScrollClamp(s, s->pos);
        ICtlScrollThumbMoved(id);
        return true;
    }
    default:
        return true;
    }
}

} // namespace

int CtlScrollProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE: {
        // Built by placement new in MemAlloc memory, which is why destruction calls the destructor
        // and MemFree instead of delete.
        auto s = new (MemAlloc(sizeof(CtlScroll), MEM_FLAG_ZERO, __FILE__)) CtlScroll;
        // The axis is fixed at creation, whereas the reverse and arrows-only styles are read from
        // each message.
        s->axis = (hdr->style & CTL_SCROLL_STYLE_HORZ) ? 0 : 1;
        *hdr->param = s;
        return FrameDefProc(hdr, param, result);
    }
    case FRAME_MSG_DESTROY:
        if (CtlScroll* s = ICtlScrollGet(hdr)) {
            // Has to run first, as the destructor does not free the smooth state.
            ICtlScrollStopSmooth(s);
            s->~CtlScroll();
            MemFree(s);
            *hdr->param = nullptr;
        }
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    if (CtlScroll* s = ICtlScrollGet(hdr)) {
        bool stop = false;
        // On false the frame and s are gone, so the default handler must not run either.
        if (!ICtlScrollMessage(hdr, s, param, result, &stop) || stop)
            return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// Uses the same condition as ICtlScrollGeom for a movable thumb: size 10 in range 0..99 scrolls,
// size 100 does not.
bool CtlScrollIsScrollable(FrameId frameId) {
    uintptr_t size = CtlGetMsg73(frameId);
    CtlRangeMsg range{0, 0};
    CtlGetIntoMsg75(&range, frameId);
    return int64_t(uint32_t(size)) < int64_t(range.max) - range.min + 1;
}
