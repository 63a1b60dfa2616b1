/*
 * Lays and fades the ribbon of one streak as plain vertices, six to a segment slot. Each update
 * first fades all slots and notes the invisible ones, then lays the segments that have come due on
 * a curve through the older, newer and current pairs of points, using free slots before growing
 * the array. A new segment starts at the far edge of the one before, so their order matters. The
 * list of free slots is shared by all trails and rebuilt in each update, so only one trail may be
 * updated at a time.
 */
#include "Kv/AgentView/AvStreak.h"

#include "Base/Rtl/Err.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstEffect.h"

#include <cmath>

namespace {

constexpr float STREAK_FALLBACK_HALF = 5.0f;
constexpr float STREAK_U_STEP = 0.1f;

// Slots of the streak being updated whose segments are no longer visible.
TArray<uint32_t> s_freeSlots;

uint8_t IAlpha(uint32_t color) {
    return uint8_t(color >> 24);
}

uint32_t IWithAlpha(uint32_t color, uint32_t alpha) {
    return (color & 0x00FFFFFF) | (alpha << 24);
}

// The box only grows until the trail is initialised again; segments that have faded out stay
// inside it.
void IGrow(AvStreakTrail* trail, const Coord3f& p) {
    if (!trail->bounded) {
        trail->min = trail->max = p;
        trail->bounded = true;
        return;
    }
    trail->min = {std::fmin(trail->min.x, p.x), std::fmin(trail->min.y, p.y),
                  std::fmin(trail->min.z, p.z)};
    trail->max = {std::fmax(trail->max.x, p.x), std::fmax(trail->max.y, p.y),
                  std::fmax(trail->max.z, p.z)};
}

Coord3f ICurve(const Coord3f& p0, const Coord3f& p1, const Coord3f& pn, float t) {
    // Gives p1 at t = 0 and pn at t = 1, while p0 only sets the direction of leaving p1. On one
    // axis with p0 = 0, p1 = pn = 10 and t = 0.5, a is 0.25 and b 0.15625, giving 10 + 2.5 -
    // 1.5625 = 10.9375: the curve swings past before it returns.
    const float a = t / 2, b = 0.75f * t * t - 0.25f * t * t * t;
    auto axis = [&](float c0, float c1, float cn) {
        return c1 + a * (cn - c0) + b * (c0 - 2 * c1 + cn);
    };
    return {axis(p0.x, p1.x, pn.x), axis(p0.y, p1.y, pn.y), axis(p0.z, p1.z, pn.z)};
}

// Vertex order in a slot: B0, A0, A1, B0, A1, B1.
void IBuildSegment(AvStreakTrail* trail, uint32_t slot, const Coord3f points[2], float t) {
    AvStreakVertex* v = &trail->vertices[slot * STREAK_VERTICES_PER_SEGMENT];
    Coord3f a0, b0;
    uint32_t alphaA0, alphaB0;
    if (trail->lastSegment >= 0) {
        const AvStreakVertex* last =
            &trail->vertices[uint32_t(trail->lastSegment) * STREAK_VERTICES_PER_SEGMENT];
        // Vertices 2 and 5 are the far edge (A1, B1) of the previous segment. Taking their
        // position and their faded alpha makes the ribbon join without a step.
        a0 = last[2].position;
        b0 = last[5].position;
        alphaA0 = IAlpha(last[2].color);
        alphaB0 = IAlpha(last[5].color);
    } else {
        // With no visible segment to join, the ribbon starts at the points of the last laying, at
        // full class alpha.
        a0 = trail->newer[0];
        b0 = trail->newer[1];
        alphaA0 = alphaB0 = trail->cls.alpha;
    }
    Coord3f a1 = points[0], b1 = points[1];
    if (t != 1.0f) {
        a1 = ICurve(trail->older[0], trail->newer[0], points[0], t);
        b1 = ICurve(trail->older[1], trail->newer[1], points[1], t);
    }
    const float classAlpha = trail->cls.alpha;
    auto toward = [&](uint32_t from) {
        // Alpha climbs from the near edge to the class value along the batch: from 100 toward 200
        // at t = 0.5 gives 150.
        return t == 1.0f ? trail->cls.alpha
                         : uint32_t(std::lround(float(from) + t * (classAlpha - float(from))));
    };
    const uint32_t alphaA1 = toward(alphaA0), alphaB1 = toward(alphaB0);
    // Counted by segments laid, not by slot, so the texture runs on across reused slots; ten
    // segments cover it once.
    const float u0 = STREAK_U_STEP * float(trail->segmentsMade);
    const float u1 = STREAK_U_STEP * float(trail->segmentsMade + 1);
    const AvStreakVertex b0v = {b0, IWithAlpha(v[0].color, alphaB0), u0, 0};
    const AvStreakVertex a0v = {a0, IWithAlpha(v[1].color, alphaA0), u0, 1};
    const AvStreakVertex a1v = {a1, IWithAlpha(v[2].color, alphaA1), u1, 1};
    const AvStreakVertex b1v = {b1, IWithAlpha(v[5].color, alphaB1), u1, 0};
    v[0] = b0v;
    v[1] = a0v;
    v[2] = a1v;
    v[3] = b0v;
    v[4] = a1v;
    v[5] = b1v;
    IGrow(trail, a1);
    IGrow(trail, b1);
}

} // namespace

AvStreakClass AvStreakGetClass(uint32_t streakClass) {
    ASSERT_MSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    const ConstStreakClass* row = ConstStreakGetClass(streakClass);
    // The colour holds hue, saturation, value and alpha from the lowest byte up, the first three
    // signed: 0xFF0A14EC reads as hue -20, saturation 20, value 10, alpha 255.
    return {row->flags,
            row->width,
            row->textureFileId,
            int8_t(row->color & 0xFF),
            int8_t((row->color >> 8) & 0xFF),
            int8_t((row->color >> 16) & 0xFF),
            uint8_t(row->color >> 24)};
}

bool AvStreakGetPoints(HModel model, bool fallback, Coord3f points[2]) {
    if (AvGetActionPoints(model, STREAK_POINT_KEY, 2, points))
        return true;
    if (!fallback)
        return false;
    Coord3f p;
    if (!AvGetActionPoint(model, 0, &p))
        return false;
    // Makes an upright pair ten units apart. The x is copied unchanged, so an infinite one still
    // shows the callers that the model is not posed.
    points[0] = {p.x, p.y, p.z - STREAK_FALLBACK_HALF};
    points[1] = {p.x, p.y, p.z + STREAK_FALLBACK_HALF};
    return true;
}

void AvStreakTrailInit(AvStreakTrail* trail, const AvStreakClass& cls, HModel model, float duration,
                       const Coord3f points[2]) {
    trail->age = 0;
    trail->cls = cls;
    // The duration must be above 0, which AvStreakCreate has checked. 20 segments over 2 s make 10
    // a second.
    trail->createRate = float(cls.segmentCount) / duration;
    ASSERT_MSG(trail->createRate >= 0.0f, "m_createRate >= 0.0f");
    // A class without a fade time (the empty row) is gone at the first frame.
    trail->fadeSpeed = cls.fadeTime > 0 ? float(cls.alpha) / cls.fadeTime : HUGE_VALF;
    // Both pairs start at the same points, so the first curve has no earlier movement to follow.
    trail->older[0] = trail->newer[0] = points[0];
    trail->older[1] = trail->newer[1] = points[1];
    trail->lastSegment = -1;
    trail->bounded = false;
    trail->min = trail->max = {};
    trail->model = model;
    trail->segmentsMade = 0;
    trail->vertices.Clear();
}

bool AvStreakTrailUpdate(AvStreakTrail* trail, float seconds) {
    ASSERT_MSG(trail->age >= 0.0f, "m_age >= 0.0f");
    // Held to a byte: a long stall or a zero fade time must not overflow the rounding.
    const float fade = std::fmin(seconds * trail->fadeSpeed, 255.0f);
    // The whole alpha steps of this frame: a speed of 400 over 0.016 s is 6.4 and takes off 6.
    const uint32_t drop = fade > 0 ? uint32_t(std::lround(fade)) : 0;
    s_freeSlots.Shrink(0);
    bool alive = false;
    const uint32_t slots = trail->vertices.Count() / STREAK_VERTICES_PER_SEGMENT;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        AvStreakVertex* v = &trail->vertices[slot * STREAK_VERTICES_PER_SEGMENT];
        for (uint32_t i = 0; i < STREAK_VERTICES_PER_SEGMENT; ++i) {
            const uint32_t alpha = IAlpha(v[i].color);
            v[i].color = IWithAlpha(v[i].color, alpha > drop ? alpha - drop : 0);
        }
        // The far edge is laid at least as opaque as the near one, so once both its ends reach 0
        // the whole slot is invisible.
        if (IAlpha(v[2].color) == 0 && IAlpha(v[5].color) == 0) {
            s_freeSlots.Add(slot);
            // The slot may be overwritten below, so the next segment must not take its starting
            // edge from it.
            if (trail->lastSegment == int32_t(slot))
                trail->lastSegment = -1;
        } else {
            alive = true;
        }
    }
    // Before the first segment is laid no slot can be visible; without this a new trail would end
    // in its first frame.
    if (!trail->segmentsMade)
        alive = true;

    trail->age += seconds;
    const float due = std::floor(trail->createRate * trail->age);
    // Compared as a float before the cast, so a long stall cannot overflow it. The total never
    // passes the class's segment count.
    const uint32_t target =
        due >= float(trail->cls.segmentCount) ? trail->cls.segmentCount : uint32_t(due);
    if (trail->segmentsMade < target) {
        Coord3f points[2];
        // Ends the trail at once when the points are gone or not posed, even if older segments are
        // still visible.
        if (!AvStreakGetPoints(trail->model, true, points) || points[0].x == HUGE_VALF)
            return false;
        if (!trail->segmentsMade) {
            IGrow(trail, points[0]);
            IGrow(trail, points[1]);
        }
        const uint32_t n = target - trail->segmentsMade;
        // Spreads the segments evenly over the movement since the last laying: four of them use t
        // = 0.25, 0.5, 0.75 and 1.
        const float step = 1.0f / float(n);
        float t = 0;
        for (uint32_t i = 0; i < n; ++i) {
            t += step;
            uint32_t slot;
            if (s_freeSlots.Count()) {
                slot = s_freeSlots[s_freeSlots.Count() - 1];
                s_freeSlots.Shrink(s_freeSlots.Count() - 1);
            } else {
                slot = trail->vertices.Count() / STREAK_VERTICES_PER_SEGMENT;
                // Adding may move the array, so IBuildSegment takes its vertex pointers only
                // afterwards.
                for (uint32_t k = 0; k < STREAK_VERTICES_PER_SEGMENT; ++k)
                    trail->vertices.Add(AvStreakVertex{});
            }
            IBuildSegment(trail, slot, points, t);
            ++trail->segmentsMade;
            trail->lastSegment = int32_t(slot);
        }
        // Moved on only after the whole batch, which needs the old pairs for its curve, and only
        // in frames that lay segments, so the pairs come from layings and not from every frame.
        trail->older[0] = trail->newer[0];
        trail->older[1] = trail->newer[1];
        trail->newer[0] = points[0];
        trail->newer[1] = points[1];
        alive = true;
    }
    return alive;
}

void AvStreakTrailShutdown() {
    s_freeSlots.Clear();
}
