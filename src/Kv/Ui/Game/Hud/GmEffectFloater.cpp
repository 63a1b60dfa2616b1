/*
 * Plays one image along separate opacity, position and scale tracks, driven by frame messages.
 * Creation copies the tracks, turns their step times into times from the start, takes the longest
 * as the duration and samples time 0. Each update then advances the clock, samples again and
 * clears the frame's content; painting draws from the sampled values and never moves the clock.
 * When the clock reaches the duration, updates stop and the parent is notified, while the last
 * sample stays for later paints. A list of live floaters lets the query functions find one by its
 * frame id.
 */
#include "Kv/Ui/Game/Hud/GmEffectFloater.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <new>

namespace {

// The single-precision value of one third.
constexpr float GM_FLOATER_ONE_THIRD = 0.3333333432674408f;

// The key's interpolation between two values at a fraction of the way.
float IGmFloaterBlend(uint32_t kind, float fraction, float start, float end) {
    switch (kind) {
    case EFFECT_FLOATER_KIND_LINEAR:
        return start + fraction * (end - start);
    case EFFECT_FLOATER_KIND_CUBIC:
        // Slow start: from 0 to 8, half of the time gives only 0.125 * 8 = 1.
        return start + fraction * fraction * fraction * (end - start);
    case EFFECT_FLOATER_KIND_CUBE_ROOT:
        // Fast start: from 0 to 8, an eighth of the time already gives 0.5 * 8 = 4.
        return start + std::pow(fraction, GM_FLOATER_ONE_THIRD) * (end - start);
    // A step holds the start value all the way; the jump comes when the clock reaches the end
    // key's time and that key becomes the start.
    default:
        return start;
    }
}

// The index of the first key whose time is greater than t; count when none is.
template <class Key> uint32_t IGmFloaterFind(const Key* keys, uint32_t count, float t) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // Needs ascending times. A key at exactly t counts as passed, so times 0, 1, 1, 2 with t =
        // 1 give index 3. The key before the result is thus at or before t and the result itself
        // after it, which keeps the callers' end.time - start.time above zero.
        if (keys[mid].time > t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Copies a track, its first key a step at 0 and every later time the sum up to it.
template <class Key> void IGmFloaterCopy(TArray<Key>* track, const Key* keys, uint32_t count) {
    ASSERT_MSG(keys && count, "track && keys");
    // A track without keys becomes a single zeroed key, so that Count() - 1 stays a valid index in
    // Create and Sample.
    if (!keys || !count) {
        track->SetCount(1);
        (*track)[0] = Key{};
        return;
    }
    track->SetCount(count);
    float sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Works on a copy because the creator keeps the keys. Times 9, 1, 2 are stored as 0, 1, 3:
        // the first is dropped and the others add up.
        Key key = keys[i];
        if (i == 0) {
            key.kind = EFFECT_FLOATER_KIND_STEP;
            key.time = 0;
        } else {
            sum += key.time;
            key.time = sum;
        }
        (*track)[i] = key;
    }
}

struct CGmEffectFloater {
    FrameId m_frameId = 0;
    float m_elapsed = 0, m_duration = 0;
    // The floater's own handle, duplicated in Create and closed on destroy; null when the creator
    // gave no image.
    HHandle m_image = nullptr;
    float m_rect[4] = {};
    float m_baseWidth = 0, m_baseHeight = 0;
    TArray<EffectFloaterKey> m_opacity;
    TArray<EffectFloaterKey2d> m_position;
    TArray<EffectFloaterKey> m_scale;
    // The latest sample: written by Sample alone, read by Paint and GmEffectFloaterGetValues.
    float m_curOpacity = 0, m_curX = 0, m_curY = 0, m_curScale = 0;
    bool m_finished = false;

    void Sample() {
        m_curOpacity = GmEffectFloaterSample(m_opacity.Ptr(), m_opacity.Count(), m_elapsed);
        m_curScale = GmEffectFloaterSample(m_scale.Ptr(), m_scale.Count(), m_elapsed);
        const uint32_t count = m_position.Count();
        const uint32_t next = IGmFloaterFind(m_position.Ptr(), count, m_elapsed);
        // Past its last key a track holds its end value, which happens whenever another track is
        // longer.
        if (next >= count) {
            m_curX = m_position[count - 1].x;
            m_curY = m_position[count - 1].y;
            return;
        }
        // The first key sits at 0, so with an elapsed time that is not negative next is at least 1
        // and next - 1 is a valid index.
        const EffectFloaterKey2d& start = m_position[next - 1];
        const EffectFloaterKey2d& end = m_position[next];
        const float fraction = (m_elapsed - start.time) / (end.time - start.time);
        // The kind belongs to the key being approached; both axes share it and the fraction.
        m_curX = IGmFloaterBlend(end.kind, fraction, start.x, end.x);
        m_curY = IGmFloaterBlend(end.kind, fraction, start.y, end.y);
    }

    void Create(const EffectFloaterCreate& create) {
        FrameSetMouseInputMask(m_frameId, 0, ~0u);
        FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
        m_image = create.image ? HandleDuplicate(create.image) : nullptr;
        for (int i = 0; i < 4; ++i)
            m_rect[i] = create.rect[i];
        m_baseWidth = create.baseWidth;
        m_baseHeight = create.baseHeight;
        IGmFloaterCopy(&m_opacity, create.opacity, create.opacityCount);
        IGmFloaterCopy(&m_position, create.position, create.positionCount);
        IGmFloaterCopy(&m_scale, create.scale, create.scaleCount);
        // After the copy, the last key's time is the length of its track. Tracks of 1, 2.5 and 0.5
        // seconds make a duration of 2.5.
        const float lengths[] = {m_opacity[m_opacity.Count() - 1].time,
                                 m_position[m_position.Count() - 1].time,
                                 m_scale[m_scale.Count() - 1].time};
        for (float length : lengths)
            if (length > m_duration)
                m_duration = length;
        // Gives a paint that comes before the first update the values at time 0 instead of the
        // zeroed fields.
        Sample();
    }

    void Update(float seconds) {
        if (m_finished)
            return;
        m_elapsed += seconds;
        // The clamp makes the last frame land exactly on the end: with a duration of 1, a clock at
        // 0.95 and a step of 0.1, the sample is taken at 1, not 1.05. A duration of 0 finishes on
        // the first update.
        if (m_elapsed >= m_duration) {
            m_elapsed = m_duration;
            m_finished = true;
        }
        Sample();
        // The content added by Paint carries the previous sample, so it is dropped before the new
        // one is drawn.
        FrameContentClear(m_frameId);
        if (m_finished) {
            FrameUnsubscribe(m_frameId, FRAME_MSG_UPDATE);
            // Comes last, so a parent that queries the floater from its handler already reads the
            // final values and finished set.
            FrameNotifyParent(m_frameId, GM_EFFECT_FLOATER_NOTIFY_DONE, nullptr, nullptr);
        }
    }

    void Paint(const FramePaintDoneMsg& done) {
        if (!(done.layers & (1u << GM_EFFECT_FLOATER_LAYER)))
            return;
        // The creators of this tree may hand over no image: nothing to draw then.
        if (!m_image)
            return;
        float width = m_curScale * m_baseWidth, height = m_curScale * m_baseHeight;
        float x = m_curX, y = m_curY;
        // Scale 1, a base width of 0.5 and a client width of 200 give 100; without the style the
        // 0.5 would be used as it is.
        if (FrameTestStyles(m_frameId, GM_EFFECT_FLOATER_STYLE_RELATIVE)) {
            width *= done.width;
            x *= done.width;
            height *= done.height;
            y *= done.height;
        }
        const float x0 = m_rect[0], y0 = m_rect[1], x1 = m_rect[2], y1 = m_rect[3];
        const Rect2f rect = {x0, y0, x1, y1};
        ASSERT_MSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
        // Opacity goes into the top byte over white: 1 gives 0xFFFFFFFF, 0 gives 0x00FFFFFF.
        const uint32_t color = 0x00FFFFFFu | (MathFloatToUnsigned(m_curOpacity * 255.0f) << 24);
        if (m_image->accessKey == GR_MATERIAL_KEY) {
            // An image-list material: the rectangle of its texture as a quad of that size.
            HGrModel model = nullptr;
            // The position is the quad's centre: x = 50 with a width of 20 spans 40 to 60. The new
            // model is asked for only to colour it, and its handle is closed right after.
            FrameContentAddMaterial(
                m_frameId,
                {x - width * 0.5f, y - height * 0.5f, x + width * 0.5f, y + height * 0.5f}, m_image,
                {x1 - x0, y1 - y0}, {x0, y0}, GM_EFFECT_FLOATER_LAYER, &model);
            if (model) {
                GrModelSetColor(model, color);
                HandleClose(model);
            }
            return;
        }
        // The image's centre lands on the position, at the animated size.
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        // The last translation acts on the image first, moving its centre to the origin so that
        // scaling does not shift it. For a rectangle from 0 to 64, a width of 32 and x = 100, the
        // right edge goes 64, 32, 16, 116, which is x plus half the width. The rectangle's sides
        // are divisors, so neither may be zero.
        GrTransformTranslate(GR_TRANSFORM_WORLD, {x, y, 0});
        GrTransformScaleXyz(GR_TRANSFORM_WORLD, {width / (x1 - x0), height / (y1 - y0), 1});
        GrTransformTranslate(GR_TRANSFORM_WORLD,
                             {-x0 - (x1 - x0) * 0.5f, -y0 - (y1 - y0) * 0.5f, 0});
        GrModelSetWorldTransform(m_image, 0);
        GrModelSetColor(m_image, color);
        FrameContentAddModels(m_frameId, 1, &m_image, GM_EFFECT_FLOATER_LAYER);
    }
};

// Holds each floater from its create message to its destroy message; the pointers do not own, and
// the order means nothing.
TArray<CGmEffectFloater*> s_gmFloaters;

CGmEffectFloater* IGmFloaterFind(FrameId frame) {
    for (CGmEffectFloater* floater : s_gmFloaters)
        if (floater->m_frameId == frame)
            return floater;
    return nullptr;
}

// Null until the create message has stored the floater, and again once destroy has cleared the
// slot.
CGmEffectFloater* IGmFloaterPtr(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CGmEffectFloater*>(*hdr->param) : nullptr;
}

} // namespace

// Times must already be counted from the start, as IGmFloaterCopy leaves them. With 0 at time 0
// and a linear key of 10 at time 2, t = 0.5 gives a fraction of 0.25 and the value 2.5.
float GmEffectFloaterSample(const EffectFloaterKey* keys, uint32_t count, float t) {
    ASSERT_MSG(keys && count, "track && keys");
    const uint32_t next = IGmFloaterFind(keys, count, t);
    if (next >= count)
        return keys[count - 1].value;
    if (next == 0) // before the first key (a negative time): the first key's value
        return keys[0].value;
    const EffectFloaterKey& start = keys[next - 1];
    const EffectFloaterKey& end = keys[next];
    const float fraction = (t - start.time) / (end.time - start.time);
    return IGmFloaterBlend(end.kind, fraction, start.value, end.value);
}

int GmEffectFloaterProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The message parameter points to the create pointer, not to the record itself.
        const auto* create =
            param ? static_cast<const EffectFloaterCreate*>(*static_cast<const void* const*>(param))
                  : nullptr;
        ASSERT_MSG(create, "msg.createParam");
        // Placement new on allocated memory, so destroy has to pair it with an explicit destructor
        // call and MemFree.
        auto* floater =
            new (MemAlloc(sizeof(CGmEffectFloater), MEM_FLAG_ZERO, __FILE__)) CGmEffectFloater;
        *hdr->param = floater;
        // Must be set before Create, which subscribes to updates through this id.
        floater->m_frameId = hdr->frameId;
        s_gmFloaters.Add(floater);
        // Without a record the floater exists but has no image and no update subscription, so it
        // draws nothing and never reports itself done.
        if (create)
            floater->Create(*create);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (CGmEffectFloater* floater = IGmFloaterPtr(hdr)) {
            HandleCloseIfValid(floater->m_image);
            for (uint32_t i = 0; i < s_gmFloaters.Count(); ++i)
                if (s_gmFloaters[i] == floater) {
                    // The last entry fills the gap, which avoids shifting the rest; if the floater
                    // is itself last, it is simply cut off.
                    s_gmFloaters[i] = s_gmFloaters[s_gmFloaters.Count() - 1];
                    s_gmFloaters.Shrink(s_gmFloaters.Count() - 1);
                    break;
                }
            floater->~CGmEffectFloater();
            MemFree(floater);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_UPDATE:
        if (CGmEffectFloater* floater = IGmFloaterPtr(hdr))
            floater->Update(static_cast<const FrameUpdateMsg*>(param)->elapsed);
        // Updates stop here, while the other messages go on to FrameDefProc, create and destroy
        // included.
        return 1;
    case FRAME_MSG_PAINT_DONE:
        if (CGmEffectFloater* floater = IGmFloaterPtr(hdr))
            floater->Paint(*static_cast<const FramePaintDoneMsg*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

bool GmEffectFloaterGetValues(FrameId frame, GmEffectFloaterValues* values) {
    const CGmEffectFloater* floater = IGmFloaterFind(frame);
    if (!floater)
        return false;
    *values = {floater->m_elapsed, floater->m_duration, floater->m_curOpacity, floater->m_curX,
               floater->m_curY,    floater->m_curScale, floater->m_finished};
    return true;
}

float GmEffectFloaterGetElapsed(FrameId frame, float* duration) {
    // Zeroed values, so a frame that is no floater yields 0 for both the elapsed time and the
    // duration.
    GmEffectFloaterValues values = {};
    const bool found = GmEffectFloaterGetValues(frame, &values);
    if (duration)
        *duration = found ? values.duration : 0;
    return found ? values.elapsed : 0;
}
