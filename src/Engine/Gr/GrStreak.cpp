/*
 * Keeps a ring of cross-sections for each emitter and turns the rings into triangles.
 * GrStreakSetEmitter ages and moves the old sections, adds the drops that fell due, puts a
 * temporary head at the current end points and recounts m_totalSegments. The vertex and index
 * counts and OutputVertices rest on that total and on the rings, so the counts must be read after
 * the last update and used before the next one. GrStreakUpdateBound merges the boxes the updates
 * left behind.
 */
#include "Engine/Gr/GrStreak.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <cmath>
#include <limits>

namespace {

constexpr float s_streakInf = std::numeric_limits<float>::infinity();

void StreakWiden(GrStreakEmitter* e, const Coord3f& p) {
    e->boxMin.x = p.x < e->boxMin.x ? p.x : e->boxMin.x;
    e->boxMin.y = p.y < e->boxMin.y ? p.y : e->boxMin.y;
    e->boxMin.z = p.z < e->boxMin.z ? p.z : e->boxMin.z;
    e->boxMax.x = p.x > e->boxMax.x ? p.x : e->boxMax.x;
    e->boxMax.y = p.y > e->boxMax.y ? p.y : e->boxMax.y;
    e->boxMax.z = p.z > e->boxMax.z ? p.z : e->boxMax.z;
}

Coord3f StreakMove(const Coord3f& p, const Coord3f& v, float t) {
    return {p.x + v.x * t, p.y + v.y * t, p.z + v.z * t};
}

void StreakPopFront(GrStreakEmitter* e) {
    ASSERT_MSG(e->count, "m_count");
    e->oldest = (e->oldest + 1) % e->capacity;
    --e->count;
}

void StreakPopBack(GrStreakEmitter* e) {
    ASSERT_MSG(e->count, "m_count");
    --e->count;
}

void StreakPushBack(GrStreakEmitter* e, const GrStreakSegment& segment) {
    // The drop rule keeps a frame within the ring; should it not, the oldest goes.
    if (e->count == e->capacity)
        StreakPopFront(e);
    e->ring[(e->oldest + e->count) % e->capacity] = segment;
    ++e->count;
}

void StreakUpdate(GrStreakEmitter* e, float dt, const Coord3f& A, const Coord3f& vA,
                  const Coord3f& B, const Coord3f& vB) {
    // Inside out, so the first point widened sets both corners.
    e->boxMax = {-s_streakInf, -s_streakInf, -s_streakInf};
    e->boxMin = {s_streakInf, s_streakInf, s_streakInf};
    // Without a history both earlier positions equal the current one, and the curve below starts
    // from a standstill.
    if (e->firstUpdate) {
        e->firstUpdate = 0;
        e->beforeLastA = e->lastA = A;
        e->beforeLastB = e->lastB = B;
    }
    // The newest entry only marked last frame's position. A lone entry stays, as it is the first
    // update's head and now becomes the start of the ribbon.
    if (e->count > 1)
        StreakPopBack(e); // last frame's head
    // Lifetime and period are lengths in this mode. At rest dt is 0: nothing ages, and no drop
    // falls due because the timer was left below the period, so the division by dt further down is
    // not reached.
    if (e->flags & GR_STREAK_DISTANCE) {
        const float dx = A.x - e->lastA.x, dy = A.y - e->lastA.y, dz = A.z - e->lastA.z;
        dt = std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // One fully faded cross-section always ends the ribbon.
    const float f = dt / e->lifetime;
    // With lives 0, 0.1 and 0.4 and f 0.2, the first is popped because the second fades this
    // frame; the second then stays as the faded end.
    while (e->count > 1 && e->At(1).life <= f)
        StreakPopFront(e);
    for (uint32_t i = 0; i < e->count; ++i) {
        GrStreakSegment& s = e->At(i);
        s.life = s.life > f ? s.life - f : 0;
        s.a = StreakMove(s.a, s.velocityA, dt);
        s.b = StreakMove(s.b, s.velocityB, dt);
        StreakWiden(e, s.a);
        StreakWiden(e, s.b);
    }

    const float period = e->dropPeriod;
    e->dropTimer += dt;
    // After a long frame, whole periods whose drops would already have faded are skipped, which
    // bounds the loop. With lifetime 1, period 0.25 and a timer of 10.1, 36 periods go, the timer
    // becomes 1.1 and four drops follow.
    if (e->dropTimer > e->lifetime)
        e->dropTimer -= std::trunc((e->dropTimer - e->lifetime) / period) * period;
    while (e->dropTimer >= period) {
        e->dropClock += period;
        e->dropTimer -= period;
        // Where in this frame the drop falls, on the curve through the last two updates
        // and this one.
        const float t = (dt - e->dropTimer) / dt;
        // The weights add up to 1. At t 0 they are 0, 1, 0, the last position; at t 1 they are 0,
        // 0, 1, the current one; at 0.5 they are about -0.094, 0.688 and 0.406, which bends the
        // path by the update before.
        const float s = 0.75f * t * t - 0.25f * t * t * t;
        const float w0 = s - 0.5f * t, w1 = 1 - 2 * s, w2 = 0.5f * t + s;
        auto curve = [&](const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
            return Coord3f{w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y,
                           w0 * p0.z + w1 * p1.z + w2 * p2.z};
        };
        GrStreakSegment seg;
        // dropTimer is now the time since this drop, so the section is moved and aged by that
        // much, as if it had been in the ring already.
        seg.a = StreakMove(curve(e->beforeLastA, e->lastA, A), vA, e->dropTimer);
        seg.b = StreakMove(curve(e->beforeLastB, e->lastB, B), vB, e->dropTimer);
        seg.velocityA = vA;
        seg.velocityB = vB;
        seg.life = 1 - e->dropTimer / e->lifetime;
        seg.textureClock = e->dropClock;
        StreakPushBack(e, seg);
    }

    // Shifted only after the drops, which still need both earlier positions.
    e->beforeLastA = e->lastA;
    e->beforeLastB = e->lastB;
    e->lastA = A;
    e->lastB = B;

    GrStreakSegment head;
    head.a = A;
    head.b = B;
    head.velocityA = vA;
    head.velocityB = vB;
    head.life = 1;
    // Equals now in OutputVertices, so the head's u is 1 unless absolute coordinates are on.
    head.textureClock = e->dropClock + e->dropTimer;
    StreakPushBack(e, head);
    StreakWiden(e, A);
    StreakWiden(e, B);
}

} // namespace

CIGrStreak::CIGrStreak(uint32_t transformIndex) : CIGrDynGeometry(transformIndex), m_emitters(64) {}

CIGrStreak::~CIGrStreak() {
    // The ring goes first, as its pointer is stored in the emitter.
    for (GrStreakEmitter* e : m_emitters) {
        MemFree(e->ring);
        MemFree(e);
    }
}

uint32_t CIGrStreak::GetIndexCount() const {
    uint32_t count = 0;
    // Four sections bound three quads, so 18 indices. The test for an empty emitter keeps 0 - 1
    // from wrapping.
    for (const GrStreakEmitter* e : m_emitters)
        count += e->count ? 6 * (e->count - 1) : 0;
    return count;
}

void CIGrStreak::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                                uint32_t indexCount, uint16_t* indices, const GrMatrix*,
                                const GrMatrix*, int* transformed, uint32_t renderFlags) {
    ASSERT_MSG(vertexCount == m_totalSegments * 2, "vertexCount == m_totalSegments * 2");
    ASSERT_MSG(vertexFvf == Vertex::Fvf, "vertexFvf == Vertex::Fvf");
    *transformed = 0;
    auto pv = static_cast<Vertex*>(vertices);
    Vertex* const pvTerm = pv + vertexCount;
    uint16_t* pi = indices;
    uint16_t* const piTerm = indices + indexCount;
    uint32_t base = 0;
    for (const GrStreakEmitter* e : m_emitters) {
        const uint32_t alphaByte = e->color >> 24;
        const float now = e->dropClock + e->dropTimer;
        for (uint32_t i = 0; i < e->count; ++i) {
            const GrStreakSegment& s = e->At(i);
            const float life = s.life > 0 ? s.life : 0;
            // Truncated, not rounded: a life of 0.5 with an alpha byte of 255 gives 127.
            uint32_t alpha = e->flags & GR_STREAK_OPAQUE ? 0xFF : uint32_t(life * float(alphaByte));
            uint32_t color = alpha << 24 | (e->color & 0x00FFFFFF);
            // Halves all four channels at once; the mask removes the bit each channel would pass
            // to the one below it.
            if (renderFlags & 0x2000)
                color = (color >> 1) & 0x7F7F7F7F;
            // Relative to now, the texture slides along the ribbon: with scale 1 a section one
            // lifetime old has u 0. From the drop clock alone, u stays fixed to each section.
            const float u = e->flags & GR_STREAK_ABSOLUTE_TEXCOORD
                                ? s.textureClock / e->lifetime * e->textureScale
                                : (s.textureClock - now) / e->lifetime * e->textureScale + 1;
            *pv++ = {s.a, color, {u, 0}};
            *pv++ = {s.b, color, {u, 1}};
        }
        for (uint32_t i = 0; i + 1 < e->count; ++i) {
            // Section i owns vertices b and b + 1, the next one b + 2 and b + 3. The two triangles
            // share the edge from b to b + 3.
            const uint32_t b = base + 2 * i;
            const uint32_t tri[6] = {b, b + 2, b + 3, b, b + 3, b + 1};
            for (uint32_t index : tri)
                *pi++ = uint16_t(index);
        }
        base += 2 * e->count;
    }
    ASSERT_MSG(pv == pvTerm, "pv == pvTerm");
    ASSERT_MSG(pi == piTerm, "pi == piTerm");
}

CIGrStreak* IGrStreakResolve(HGrStreak streak) {
    auto geometry =
        static_cast<CIGrDynGeometry*>(IGrIdFromHandle(streak, GR_GEOMETRY_KEY, DDI_ID_DYNASET));
    // The lookup only establishes a dynamic geometry; the cast confirms that it is a streak.
    auto ptr = dynamic_cast<CIGrStreak*>(geometry);
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

HGrStreak GrStreakCreate(uint32_t transformIndex) {
    ASSERT(PropIsInteractive());
    return HandleCreate(new CIGrStreak(transformIndex), "HGrStreak", GR_GEOMETRY_KEY);
}

uint32_t GrStreakAddEmitter(HGrStreak handle, float lifeTime, float period, float textureScale,
                            uint32_t flags) {
    CIGrStreak* streak = IGrStreakResolve(handle);
    ASSERT_MSG(period > 0, "period > 0");
    ASSERT_MSG(lifeTime > 0, "lifeTime > 0");
    auto e = static_cast<GrStreakEmitter*>(MemAlloc(sizeof(GrStreakEmitter)));
    *e = {};
    e->color = 0xFFFFFFFF;
    e->dropPeriod = period;
    ASSERT_MSG(e->dropPeriod > 0, "dropPeriod > 0");
    e->firstUpdate = 1;
    e->flags = flags;
    e->lifetime = lifeTime;
    e->boxMax = {-s_streakInf, -s_streakInf, -s_streakInf};
    e->boxMin = {s_streakInf, s_streakInf, s_streakInf};
    // In doubles: a tiny period from model data must not wrap the count.
    const double wanted = std::ceil(double(lifeTime) / double(period)) + 3;
    // The three spare places leave room for the head, the faded end and rounding. Lifetime 1 with
    // period 0.25 gives 4 + 3 = 7.
    e->capacity = wanted < double(GR_STREAK_MAX_CAPACITY) ? uint32_t(wanted) : GR_STREAK_MAX_CAPACITY;
    e->ring = static_cast<GrStreakSegment*>(MemAlloc(size_t(e->capacity) * sizeof(GrStreakSegment)));
    e->textureScale = textureScale;
    return streak->m_emitters.Add(e);
}

void GrStreakSetEmitter(HGrStreak handle, uint32_t emitter, float dt, const Coord3f* a,
                        const Coord3f* velocityA, const Coord3f* b, const Coord3f* velocityB) {
    CIGrStreak* streak = IGrStreakResolve(handle);
    ASSERT_MSG(emitter < streak->m_emitters.Count(), "emitter < m_emitters.Count()");
    StreakUpdate(streak->m_emitters[emitter], dt, *a, *velocityA, *b, *velocityB);
    // Recounted over all emitters, since drops and pops change one emitter's count by a varying
    // amount.
    uint32_t total = 0;
    for (const GrStreakEmitter* e : streak->m_emitters)
        total += e->count;
    streak->m_totalSegments = total;
}

void GrStreakSetEmitterColor(HGrStreak handle, uint32_t emitter, const uint32_t* color) {
    CIGrStreak* streak = IGrStreakResolve(handle);
    ASSERT_MSG(emitter < streak->m_emitters.Count(), "emitter < m_emitters.Count()");
    streak->m_emitters[emitter]->color = *color;
}

void GrStreakUpdateBound(HGrStreak handle) {
    CIGrStreak* streak = IGrStreakResolve(handle);
    Coord3f min = {s_streakInf, s_streakInf, s_streakInf};
    Coord3f max = {-s_streakInf, -s_streakInf, -s_streakInf};
    for (const GrStreakEmitter* e : streak->m_emitters) {
        // An emitter that was not updated yet has no sections, and its box is still inside out.
        if (!e->count)
            continue;
        min = {std::fmin(min.x, e->boxMin.x), std::fmin(min.y, e->boxMin.y),
               std::fmin(min.z, e->boxMin.z)};
        max = {std::fmax(max.x, e->boxMax.x), std::fmax(max.y, e->boxMax.y),
               std::fmax(max.z, e->boxMax.z)};
    }
    // No cross-section anywhere: nothing to draw, an empty bound.
    if (!(min.x <= max.x && min.y <= max.y && min.z <= max.z)) {
        GrBoundClear(&streak->m_bound);
        return;
    }
    IGrDynGeometryUpdateBound(&streak->m_bound, &min, &max);
}
