// The slider. Its value lives as a fraction of the range; the thumb is one model that
// moves by its world transform, so dragging rebuilds nothing.
#include "Engine/Controls/Ctl.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr uint32_t SLIDER_DRAGGING = 0x1;
constexpr uint32_t SLIDER_TIMER = 0;
// The delay before the second step. Later delays are ICtlSliderStep taken as seconds, so range
// 0..100 repeats every 0.01 and any range takes about a second to cross.
constexpr float SLIDER_REPEAT_FIRST = 0.25f;

// Input changes fraction through ICtlSliderSetFraction, while the value and the thumb's place are
// worked out from it on demand. Pixel sizes come from ICtlSliderPaintDone and stay zero until it
// has run.
struct CtlSlider {
    uint32_t state = 0;
    float grab = 0; // the pointer's distance from the thumb's centre
    FrameId frameId = 0;
    CtlRangeMsg m_range{0, 0};
    // Kept in 0..1 and not rounded during a drag; reading the value or placing the thumb rounds
    // it.
    float fraction = 0;
    // The fraction under a pointer held outside the thumb; the repeat timer steps towards it.
    float target = 0;
    Coord2f thumb{0, 0};
    // The client size less the thumb's. Along the axis this is the thumb's travel; across it, half
    // of it centres the thumb.
    Coord2f freeTrack{0, 0};
    // Owned; null until a paint request hands back a model.
    HGrModel thumbModel = nullptr;
};

CtlSlider* ICtlSliderGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlSlider*>(*hdr->param) : nullptr;
}

bool ICtlSliderVert(const CtlSlider* s) {
    return FrameTestStyles(s->frameId, CTL_SLIDER_STYLE_VERT) != 0;
}

// The number of steps, one less than the number of values: 0..100 gives 100. Doubles keep the
// extremes of int32_t from overflowing.
double ICtlSliderSpan(const CtlSlider* s) {
    return double(s->m_range.max) - s->m_range.min;
}

// One value's share of the fraction; 0 for an empty range (nothing to step).
float ICtlSliderStep(const CtlSlider* s) {
    double span = ICtlSliderSpan(s);
    return span > 0 ? float(1 / span) : 0;
}

// With range 10..20, fraction 0.26 is 2.6 steps, which rounds to 3 and gives 13.
int32_t ICtlSliderValue(const CtlSlider* s) {
    double value = s->m_range.min + std::round(double(s->fraction) * ICtlSliderSpan(s));
    return int32_t(std::clamp<double>(value, INT32_MIN, INT32_MAX));
}

CtlSliderMetrics ICtlSliderMetrics(FrameId frameId) {
    CtlSliderMetrics metrics{0, 0, 0};
    FrameSendMessage(frameId, CTL_SLIDER_MSG_GET_METRICS, nullptr, &metrics);
    return metrics;
}

float ICtlSliderAlong(const CtlSlider* s, Coord2f v) {
    return ICtlSliderVert(s) ? v.y : v.x;
}

// The thumb snaps to whole values.
float ICtlSliderThumbOffset(const CtlSlider* s) {
    // In range 0..10 with 184 of travel, fraction 0.26 rounds to step 3 and lands at 55.2.
    double span = ICtlSliderSpan(s);
    if (!(span > 0))
        return 0;
    double steps = std::round(double(s->fraction) * span);
    return float(steps * ICtlSliderAlong(s, s->freeTrack) / span);
}

void ICtlSliderPlaceThumb(CtlSlider* s) {
    // With no model to move, clearing the thumb's layer is the way to get it drawn again.
    if (!s->thumbModel) {
        FrameContentClearLayers(s->frameId, 1u << CTL_SLIDER_THUMB_LAYER);
        return;
    }
    float offset = ICtlSliderThumbOffset(s);
    // The world transform is shared state, so it is reset before the offset goes in, and the model
    // takes it up last. The thumb is painted at offset zero, so this offset is the whole
    // displacement.
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD,
                         ICtlSliderVert(s) ? Coord3f{0, offset, 0} : Coord3f{offset, 0, 0});
    GrModelSetWorldTransform(s->thumbModel, 0);
}

// False when a handler destroyed the frame.
bool ICtlSliderNotify(FrameId frameId, uint32_t notifyId, int32_t value) {
    FrameNotifyParent(frameId, notifyId, reinterpret_cast<const void*>(intptr_t(value)), nullptr);
    return FrameIsValid(frameId);
}

// The one place that writes fraction, which keeps it within 0..1 and the thumb in step with it. In
// range 0..10, going from 0.26 to 0.33 moves nothing visible and sends no notice, as both round to
// 3; 0.36 rounds to 4 and does.
bool ICtlSliderSetFraction(CtlSlider* s, float fraction, bool notify) {
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    if (fraction == s->fraction)
        return true;
    int32_t before = ICtlSliderValue(s);
    s->fraction = fraction;
    ICtlSliderPlaceThumb(s);
    int32_t after = ICtlSliderValue(s);
    if (notify && after != before)
        return ICtlSliderNotify(s->frameId, CTL_SLIDER_NOTIFY_CHANGED, after);
    return true;
}

// Puts the thumb's centre under the pointer: in a track of 200 with a thumb of 16, coord 100 gives
// (100 - 8) / 184 = 0.5. With no travel the answer is 0.
float ICtlSliderPointFraction(const CtlSlider* s, float coord) {
    float free = ICtlSliderAlong(s, s->freeTrack);
    if (!(free > 0))
        return 0;
    return std::clamp((coord - ICtlSliderAlong(s, s->thumb) / 2) / free, 0.0f, 1.0f);
}

// Not flipped, unlike the scroll bar: a vertical slider's value grows with y.
float ICtlSliderCoord(const CtlSlider* s, const FrameMouseMsg& mouse) {
    return ICtlSliderVert(s) ? mouse.y : mouse.x;
}

// One value towards the target; *moved tells whether it came closer.
bool ICtlSliderStepToTarget(CtlSlider* s, bool* moved) {
    *moved = false;
    float step = ICtlSliderStep(s);
    float next = s->fraction + (s->target > s->fraction ? step : -step);
    // Refuses a step that would not end strictly closer, so the thumb cannot swing back and forth
    // around the target. In range 0..10 with target 0.56, it goes 0.4, 0.5, 0.6 and rests there. A
    // zero step is refused as well.
    if (!(std::fabs(next - s->target) < std::fabs(s->fraction - s->target)))
        return true;
    // Progress is judged by the stored fraction, since clamping at an end may swallow the step.
    float before = s->fraction;
    if (!ICtlSliderSetFraction(s, next, true))
        return false;
    *moved = s->fraction != before;
    return true;
}

void ICtlSliderPaintDone(const FrameMsgHdr* hdr, CtlSlider* s, const FramePaintDoneMsg& done) {
    FrameId id = hdr->frameId;
    CtlSliderMetrics metrics = ICtlSliderMetrics(id);
    // Asking for metrics sends a message, whose handler may have destroyed the frame and s with
    // it.
    if (!FrameIsValid(id))
        return;
    bool vert = ICtlSliderVert(s);
    float W = done.width, H = done.height;
    // Metrics describe a horizontal thumb, so a vertical slider swaps the two sizes.
    s->thumb = vert ? Coord2f{metrics.thumbHeight, metrics.thumbWidth}
                    : Coord2f{metrics.thumbWidth, metrics.thumbHeight};
    s->freeTrack = {W - s->thumb.x, H - s->thumb.y};
    if (done.layers & (1u << CTL_SLIDER_THUMB_LAYER)) {
        // The old model is let go and the field cleared before painting, so a destroy during the
        // paint request does not close the same handle twice.
        if (s->thumbModel) {
            HandleClose(s->thumbModel);
            s->thumbModel = nullptr;
        }
        Rect2f rect = vert ? Rect2f{W / 2 - s->thumb.x / 2, 0, W / 2 + s->thumb.x / 2, s->thumb.y}
                           : Rect2f{0, H / 2 - s->thumb.y / 2, s->thumb.x, H / 2 + s->thumb.y / 2};
        HGrModel model = nullptr;
        FrameSendPaint(id, 2, 0, rect, CTL_SLIDER_THUMB_LAYER, &model);
        // If the frame is gone, so is s; the new model then has no owner and is closed here.
        if (!FrameIsValid(id)) {
            if (model)
                HandleClose(model);
            return;
        }
        // Placed only when a model came back; without one, ICtlSliderPlaceThumb would clear the
        // layer just painted.
        s->thumbModel = model;
        if (model)
            ICtlSliderPlaceThumb(s);
    }
    if (done.layers & (1u << CTL_SLIDER_TRACK_LAYER)) {
        float t = metrics.trackThickness;
        Rect2f rect = vert ? Rect2f{W / 2 - t / 2, 0, W / 2 + t / 2, H}
                           : Rect2f{0, H / 2 - t / 2, W, H / 2 + t / 2};
        FrameSendPaint(id, 1, 0, rect, CTL_SLIDER_TRACK_LAYER, nullptr);
    }
}

bool ICtlSliderMouseDown(CtlSlider* s, const FrameMouseMsg& mouse) {
    FrameId id = s->frameId;
    // PRESSED goes out before anything is measured, so a value set by its handler is taken into
    // account below.
    if (!ICtlSliderNotify(id, CTL_SLIDER_NOTIFY_PRESSED, 0))
        return false;
    bool vert = ICtlSliderVert(s);
    float offset = ICtlSliderThumbOffset(s);
    // Rebuilt from the painted sizes plus the current offset, because the model moves by transform
    // and its painted rectangle stays at the start.
    Rect2f thumb = vert ? Rect2f{s->freeTrack.x / 2, offset, s->freeTrack.x / 2 + s->thumb.x,
                                 offset + s->thumb.y}
                        : Rect2f{offset, s->freeTrack.y / 2, offset + s->thumb.x,
                                 s->freeTrack.y / 2 + s->thumb.y};
    float coord = ICtlSliderCoord(s, mouse);
    if (mouse.x >= thumb.x0 && mouse.x < thumb.x1 && mouse.y >= thumb.y0 && mouse.y < thumb.y1) {
        // Remembering the distance from the centre keeps the thumb from jumping to the pointer
        // when the drag begins.
        s->grab = coord - (offset + ICtlSliderAlong(s, s->thumb) / 2);
        // The coordinate less grab is the centre of the snapped thumb, so this settles fraction on
        // the whole value shown: 0.26 in range 0..10 becomes 0.3.
        if (!ICtlSliderSetFraction(s, ICtlSliderPointFraction(s, coord - s->grab), true))
            return false;
        s->state |= SLIDER_DRAGGING;
        return true;
    }
    // A press beside the thumb takes one step at once and repeats only if that step made progress.
    s->target = ICtlSliderPointFraction(s, coord);
    bool moved = false;
    if (!ICtlSliderStepToTarget(s, &moved))
        return false;
    if (moved) {
        FrameKillTimer(id, SLIDER_TIMER);
        FrameSetTimer(id, SLIDER_TIMER, SLIDER_REPEAT_FIRST);
    }
    return true;
}

bool ICtlSliderMouseUp(CtlSlider* s, const FrameMouseMsg& mouse) {
    FrameId id = s->frameId;
    if (s->state & SLIDER_DRAGGING) {
        float fraction = ICtlSliderPointFraction(s, ICtlSliderCoord(s, mouse) - s->grab);
        double span = ICtlSliderSpan(s);
        // The final fraction is snapped to a whole value, without a CHANGED notice; RELEASED
        // carries the result. An empty range skips the division.
        if (span > 0)
            fraction = float(std::round(double(fraction) * span) / span);
        ICtlSliderSetFraction(s, fraction, false);
        s->state &= ~SLIDER_DRAGGING;
    } else {
        FrameKillTimer(id, SLIDER_TIMER);
    }
    return ICtlSliderNotify(id, CTL_SLIDER_NOTIFY_RELEASED, ICtlSliderValue(s));
}

void ICtlSliderMeasure(const CtlSlider* s, const FrameMeasureMsg& msg) {
    CtlSliderMetrics metrics = ICtlSliderMetrics(s->frameId);
    float thickness = std::max(metrics.trackThickness, metrics.thumbHeight);
    // Half a thickness for each step, so range 0..100 at thickness 16 asks for a length of 800.
    float length = float(ICtlSliderSpan(s) * thickness / 2);
    *msg.desired = ICtlSliderVert(s) ? Coord2f{thickness, length} : Coord2f{length, thickness};
}

void ICtlSliderPlainLook(FrameId frameId, const FramePaintMsg& paint) {
    uint32_t color = 0xFFC8C8C8;
    // A disabled slider's thumb keeps the track's colour.
    if (paint.first == 2 && FrameIsEnabled(frameId))
        color = 0xFF808080;
    HGrMaterial material = GrMaterialCreateColor(color);
    FrameContentAddMaterial(frameId, paint.rect, material, {1, 1}, {0, 0}, paint.layer,
                            paint.modelOut);
    HandleClose(material);
}

// The slider's own handling; false when a handler destroyed the frame. *stop: not passed on.
bool ICtlSliderMessage(const FrameMsgHdr* hdr, CtlSlider* s, const void* param, void* result,
                       bool* stop) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        if (paint->first == 1 || paint->first == 2) {
            ICtlSliderPlainLook(id, *paint);
            *stop = true;
        }
        return true;
    }
    case FRAME_MSG_PAINT_DONE:
        ICtlSliderPaintDone(hdr, s, *static_cast<const FramePaintDoneMsg*>(param));
        return FrameIsValid(id);
    case FRAME_MSG_MOUSE_DOWN: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        return mouse->button != 0 || ICtlSliderMouseDown(s, *mouse);
    }
    case FRAME_MSG_TIMER: {
        if (static_cast<const FrameTimerMsg*>(param)->code != SLIDER_TIMER)
            return true;
        bool moved = false;
        if (!ICtlSliderStepToTarget(s, &moved))
            return false;
        // The timer is set again only after progress, so the repeat ends when the target is
        // reached.
        if (moved)
            FrameSetTimer(id, SLIDER_TIMER, ICtlSliderStep(s));
        return true;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        float coord = ICtlSliderCoord(s, *mouse);
        if (s->state & SLIDER_DRAGGING)
            return ICtlSliderSetFraction(s, ICtlSliderPointFraction(s, coord - s->grab), true);
        // Moving the held pointer shifts the target without moving the thumb; the timer does the
        // stepping.
        if (mouse->buttonState & 1)
            s->target = ICtlSliderPointFraction(s, coord);
        return true;
    }
    case FRAME_MSG_MOUSE_UP: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        return mouse->button != 0 || ICtlSliderMouseUp(s, *mouse);
    }
    case FRAME_MSG_KEY_DOWN: {
        uint32_t key = static_cast<const FrameKeyMsg*>(param)->key;
        // One whole value per key press, on either axis; ICtlSliderSetFraction stops it at the
        // ends.
        float step = ICtlSliderStep(s);
        if (key == KEY_DOWN || key == KEY_RIGHT)
            return ICtlSliderSetFraction(s, s->fraction + step, true);
        if (key == KEY_LEFT || key == KEY_UP)
            return ICtlSliderSetFraction(s, s->fraction - step, true);
        return true;
    }
    case FRAME_MSG_MEASURE:
        ICtlSliderMeasure(s, *static_cast<const FrameMeasureMsg*>(param));
        return true;
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateSize(id);
        return true;
    case CTL_SLIDER_MSG_SET_RANGE:
        // The fraction is kept, so the value scales with the range: 5 in 0..10 becomes 50 in
        // 0..100, with no CHANGED notice. The snapped places and the wanted length depend on the
        // range, hence the thumb's redraw and the new measure.
        s->m_range = *static_cast<const CtlRangeMsg*>(param);
        FrameContentClearLayers(id, 1u << CTL_SLIDER_THUMB_LAYER);
        FrameInvalidateSize(id);
        *stop = true;
        return true;
    case CTL_SLIDER_MSG_SET_VALUE: {
        int32_t value = int32_t(intptr_t(param));
        ASSERT_MSG(value >= s->m_range.min, "value >= m_range.min");
        ASSERT_MSG(value <= s->m_range.max, "value <= m_range.max");
        *stop = true;
        // Past the assertions, a value outside the range is ignored rather than clamped.
        if (value < s->m_range.min || value > s->m_range.max)
            return true;
        double span = ICtlSliderSpan(s);
        // Value 3 in range 0..10 becomes 0.3. No notice goes out, since the caller already knows
        // the value.
        return ICtlSliderSetFraction(
            s, span > 0 ? float((value - double(s->m_range.min)) / span) : 0, false);
    }
    case CTL_SLIDER_MSG_GET_VALUE:
        ASSERT_MSG(result, "value");
        *static_cast<uintptr_t*>(result) = uintptr_t(intptr_t(ICtlSliderValue(s)));
        *stop = true;
        return true;
    case CTL_SLIDER_MSG_GET_METRICS:
        *static_cast<CtlSliderMetrics*>(result) = {4, 16, 8};
        *stop = true;
        return true;
    default:
        return true;
    }
}

} // namespace

int CtlSliderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE: {
        auto s = new (MemAlloc(sizeof(CtlSlider), MEM_FLAG_ZERO, __FILE__)) CtlSlider;
        // Set before any helper runs, as they test styles and send notices through it.
        s->frameId = hdr->frameId;
        // The parameter points to the creation data pointer. If that is null the range stays 0..0,
        // where the step is 0 and the value 0.
        if (auto range = *static_cast<const CtlRangeMsg* const*>(param))
            s->m_range = *range;
        *hdr->param = s;
        return FrameDefProc(hdr, param, result);
    }
    case FRAME_MSG_DESTROY:
        if (CtlSlider* s = ICtlSliderGet(hdr)) {
            // The destructor does not release the model, so it is closed here first.
            if (s->thumbModel)
                HandleClose(s->thumbModel);
            s->~CtlSlider();
            MemFree(s);
            *hdr->param = nullptr;
        }
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    if (CtlSlider* s = ICtlSliderGet(hdr)) {
        bool stop = false;
        // A stopped message and a destroyed frame both end here, without the default handler.
        if (!ICtlSliderMessage(hdr, s, param, result, &stop) || stop)
            return 0;
    }
    return FrameDefProc(hdr, param, result);
}
