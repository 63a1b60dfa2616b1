/*
 * Simulates lightning bolts and turns them into triangles. After creation, sources and targets are
 * added and a colour ramp may be set; GrLightningAdvance then ages and drops bolts, re-shapes them
 * when the jitter timer runs out and spawns new ones, and OutputVertices builds geometry from what
 * m_bolts holds. Bit i of a mask stands for index i, so 32 is the limit for both masks. Random
 * values all come from GrRand, so adding, removing or reordering a draw changes every result after
 * it.
 */
#include "Engine/Gr/GrLightning.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrRand.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr float s_lightningInf = std::numeric_limits<float>::infinity();
constexpr float s_lightningTwoPi = 6.2831853f;

Coord3f LightningSub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Coord3f LightningCross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Turns (min, max) into the (min, size) form that the draw functions expect: 2 to 5 is stored as
// 2, 3. Passing an unconverted range to them would draw from 2 to 7.
void LightningSetRange(float out[2], const float range[2]) {
    ASSERT_MSG(range[0] <= range[1], "range.min <= range.max");
    out[0] = range[0];
    out[1] = range[1] - range[0];
}

float LightningRand01() {
    return float(GrRand()) / float(GR_RAND_MAX);
}

// A point of an endpoint shape around position; facing is the direction to the other end.
Coord3f LightningEndpoint(const Coord3f& position, uint32_t shape, const float range[2],
                          const Coord3f& facing) {
    Coord3f offset;
    switch (shape) {
    case GR_LIGHTNING_SHAPE_CIRCLE: {
        // The radius, not the area, is drawn evenly, so points crowd towards the inner edge. The
        // circle ignores facing.
        float angle = LightningRand01() * s_lightningTwoPi;
        float r = IGrEffectDrawRange(range);
        offset = {r * std::cos(angle), r * std::sin(angle), 0};
        break;
    }
    case GR_LIGHTNING_SHAPE_HEMISPHERE:
        offset = IGrEffectRandomVector(range);
        // Mirroring a vector that points away folds the whole sphere onto the facing half. Only
        // the sign of the dot product counts, so facing needn't be unit length.
        if (offset.x * facing.x + offset.y * facing.y + offset.z * facing.z < 0)
            offset = {-offset.x, -offset.y, -offset.z};
        break;
    case GR_LIGHTNING_SHAPE_SPHERE:
        offset = IGrEffectRandomVector(range);
        break;
    default:
        ErrAssert("No valid case for switch variable 'ep.shape'", __FILE__, __LINE__);
        offset = {0, 0, 0};
        break;
    }
    return {position.x + offset.x, position.y + offset.y, position.z + offset.z};
}

// Grows a box that the caller starts inverted, min at +infinity and max at -infinity, so the first
// point sets both corners.
void LightningWiden(Coord3f* min, Coord3f* max, const Coord3f& p) {
    ASSERT_MSG(p.x != s_lightningInf, "position.x != (float)HUGE_VAL");
    min->x = p.x < min->x ? p.x : min->x;
    min->y = p.y < min->y ? p.y : min->y;
    min->z = p.z < min->z ? p.z : min->z;
    max->x = p.x > max->x ? p.x : max->x;
    max->y = p.y > max->y ? p.y : max->y;
    max->z = p.z > max->z ? p.z : max->z;
}

// Only the bits below the count are indices in use (all 32 once there are that many).
uint32_t LightningActive(uint32_t mask, uint32_t count) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the separate case. With a count of
    // 3 the mask keeps bits 0 to 2 (& 7).
    return count >= 32 ? mask : mask & ((1u << count) - 1);
}

} // namespace

float IGrEffectDrawRange(const float range[2]) {
    // A range of size 0 takes no draw from the generator.
    if (range[1] == 0)
        return range[0];
    return range[0] + float(GrRand()) * range[1] / float(GR_RAND_MAX);
}

Coord3f IGrEffectRandomVector(const float range[2]) {
    if (range[0] != 0) {
        Coord3f v;
        float lengthSq;
        // Points outside the unit ball are redrawn, as keeping the cube's corners would favour
        // diagonal directions. A zero vector is redrawn too, since it has no direction to
        // normalize.
        do {
            v.x = float(GrRand()) * (2.0f / float(GR_RAND_MAX)) - 1;
            v.y = float(GrRand()) * (2.0f / float(GR_RAND_MAX)) - 1;
            v.z = float(GrRand()) * (2.0f / float(GR_RAND_MAX)) - 1;
            lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
        } while (!(lengthSq > 0 && lengthSq <= 1));
        MathNormalize(&v);
        float length = IGrEffectDrawRange(range);
        return {v.x * length, v.y * length, v.z * length};
    }
    // With min 0 the size is also the max. Here points fill the ball evenly by volume, whereas the
    // branch above draws the length evenly.
    const float size = range[1];
    if (size == 0)
        return {0, 0, 0};
    Coord3f v;
    do {
        v.x = float(GrRand()) * (2 * size / float(GR_RAND_MAX)) - size;
        v.y = float(GrRand()) * (2 * size / float(GR_RAND_MAX)) - size;
        v.z = float(GrRand()) * (2 * size / float(GR_RAND_MAX)) - size;
    } while (v.x * v.x + v.y * v.y + v.z * v.z > size * size);
    return v;
}

CIGrLightning::CIGrLightning(uint32_t transformIndex, const GrLightningParams& params)
    : CIGrDynGeometry(transformIndex), m_bolts(5), m_colors(1),
      m_jitterTimer(params.jitterRate > 0 ? 1 / params.jitterRate : s_lightningInf),
      m_freePoints(64), m_params(params), m_sources(7), m_targets(10) {
    // One white entry with m_colorRate 0 makes index 0 valid for a bolt of any age before a ramp
    // is set.
    m_colors.Add(0xFFFFFFFF);
}

CIGrLightning::~CIGrLightning() {
    // A point buffer belongs either to a live bolt or to m_freePoints, never to both, so the two
    // loops free each one once.
    for (GrLightningBolt& bolt : m_bolts)
        MemFree(bolt.points);
    for (float (*points)[2] : m_freePoints)
        MemFree(points);
}

// Midpoint displacement: sets the point halfway between a and b to their average plus a random
// offset, then does the same for both halves. points[a] and points[b] must already be set. A span
// of 1 has no inner point and ends the recursion.
void CIGrLightning::ISubdivide(float (*points)[2], uint32_t a, uint32_t b) {
    const uint32_t m = b - a;
    if (m <= 1)
        return;
    const uint32_t c = a + m / 2;
    const float r1 = float(GrRand());
    const float r2 = float(GrRand());
    // The offset shrinks with the span, giving large bends first and fine ones later. With 3
    // segments the first span is 4 and may shift by 4/3 of the amplitude, the next two by 2/3.
    const float scale = float(m) / float(m_params.numSegments) * m_params.amplitude;
    points[c][0] = (points[a][0] + points[b][0]) / 2 + (r2 * (2.0f / float(GR_RAND_MAX)) - 1) * scale;
    points[c][1] = (points[a][1] + points[b][1]) / 2 + (r1 * (2.0f / float(GR_RAND_MAX)) - 1) * scale;
    ISubdivide(points, a, c);
    ISubdivide(points, c, b);
}

// Builds a new polyline in the bolt's existing buffer. Both ends are pinned to 0 first because the
// subdivision starts from them and they must meet the bolt's start and end.
void CIGrLightning::Shape(GrLightningBolt* bolt) {
    const uint32_t last = m_params.numSegments + 1;
    bolt->points[0][0] = bolt->points[0][1] = 0;
    bolt->points[last][0] = bolt->points[last][1] = 0;
    ISubdivide(bolt->points, 0, last);
    // Redrawn at each re-shaping as well, so with GR_LIGHTNING_ADD_RANDOM the texture jumps along
    // with the shape.
    bolt->random = LightningRand01();
}

void CIGrLightning::ISpawn(uint32_t sourceIndex, uint32_t activeTargets) {
    const GrLightningSource& source = m_sources[sourceIndex];
    const uint32_t origBits = source.allowedTargets & activeTargets;
    // No allowed target is active: no bolt (there is no candidate to pick from).
    if (!origBits)
        return;
    uint32_t bits = origBits;
    // Clears the lowest set bit k times, so each candidate is equally likely up to the modulo.
    // From bits 1, 2 and 4 with k = 2, bits 1 and 2 go and target 4 is picked.
    for (uint32_t k = GrRand() % uint32_t(std::popcount(origBits)); k; --k)
        bits &= bits - 1;
    const uint32_t index = uint32_t(std::countr_zero(bits));
    ASSERT_MSG((1u << index) & origBits, "(1 << index) & origBits");
    const GrLightningTarget& target = m_targets[index];

    const Coord3f d = LightningSub(target.position, source.position);
    GrLightningBolt bolt = {};
    bolt.source = sourceIndex;
    // Each end faces the other, so the target's direction is the reverse of d. The indices stored
    // beside the points let GrLightningSetSource and GrLightningSetTarget move live bolts.
    bolt.end = LightningEndpoint(target.position, target.shape, target.range, {-d.x, -d.y, -d.z});
    bolt.target = index;
    const float lo = m_params.lifetimeMin, hi = m_params.lifetimeMax;
    bolt.lifetime = hi == lo ? lo : lo + float(GrRand()) * (hi - lo) / float(GR_RAND_MAX);
    bolt.start = LightningEndpoint(source.position, source.shape, source.range, d);
    // Buffers all hold numSegments + 2 pairs, so any recycled one fits. Its old contents don't
    // matter, as Shape overwrites every point.
    if (m_freePoints.Count()) {
        bolt.points = *m_freePoints.Top();
        m_freePoints.Shrink(m_freePoints.Count() - 1);
    } else {
        bolt.points = static_cast<float(*)[2]>(
            MemAlloc((size_t(m_params.numSegments) + 2) * sizeof(float[2])));
    }
    Shape(&bolt);
    m_bolts.Add(bolt);
}

// Ageing comes before spawning, so a new bolt still has age 0 when this call returns.
void CIGrLightning::Advance(float dt, uint32_t sourceMask, uint32_t targetMask) {
    // Bounds the work after a long stall: at the minimum period, one second of phase is already
    // about 100 bolts per source.
    if (dt > 1)
        dt = 1;

    Coord3f min = {s_lightningInf, s_lightningInf, s_lightningInf};
    Coord3f max = {-s_lightningInf, -s_lightningInf, -s_lightningInf};
    for (uint32_t i = 0; i < m_bolts.Count();) {
        GrLightningBolt& bolt = m_bolts[i];
        bolt.age += dt;
        if (bolt.age > bolt.lifetime) {
            // The buffer must be saved before the last bolt is copied over this one, or its
            // pointer would be lost.
            m_freePoints.Add(bolt.points);
            bolt = m_bolts[m_bolts.Count() - 1];
            m_bolts.Shrink(m_bolts.Count() - 1);
            continue; // the moved bolt is aged next
        }
        LightningWiden(&min, &max, bolt.start);
        LightningWiden(&min, &max, bolt.end);
        ++i;
    }
    // Without bolts min and max are still infinite, so the bound keeps its previous value.
    if (m_bolts.Count())
        IGrDynGeometryUpdateBound(&m_bound, &min, &max);

    m_jitterTimer -= dt;
    // Re-shapes at most once per call, and the timer restarts in full without carrying over the
    // overshoot. With a jitterRate of 0 the timer is infinite and never runs out.
    if (m_jitterTimer <= 0 && m_params.jitterRate > 0) {
        m_jitterOffset = float(GrRand()) * (2.0f / float(GR_RAND_MAX)) - 1;
        m_jitterTimer = 1 / m_params.jitterRate;
        for (GrLightningBolt& bolt : m_bolts)
            Shape(&bolt);
    }

    const uint32_t sources = LightningActive(sourceMask, m_sources.Count());
    const uint32_t targets = LightningActive(targetMask, m_targets.Count());
    for (uint32_t s = m_sources.Count(); s-- > 0;) {
        // Sources from index 32 on have no mask bit and never fire. A source that is masked off
        // keeps its phase and resumes from there.
        if (s >= 32 || !(sources & (1u << s)))
            continue;
        GrLightningSource* source = &m_sources[s];
        source->phase += dt;
        // Fires once per whole period passed: period 0.25, phase 0.125 and dt 0.5 give two bolts
        // and leave 0.125. The phase is used up even with no active target, so no burst follows
        // when one returns.
        while (source->phase > source->period) {
            source->phase -= source->period;
            if (targets)
                ISpawn(s, targets);
            source = &m_sources[s];
        }
    }
}

// Writes 2n + 2 vertices and 6n indices per bolt, n being numSegments: a point at each end and a
// pair of edge vertices at each inner point. The counts must be taken from the getters with no
// Advance in between, since they depend on the number of bolts.
void CIGrLightning::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                                   uint32_t indexCount, uint16_t* indices,
                                   const GrMatrix* transforms, const GrMatrix* frustumView,
                                   int* transformed, uint32_t renderFlags) {
    const uint32_t n = m_params.numSegments;
    ASSERT_MSG(vertexFvf == Vertex::Fvf, "vertexFvf == Vertex::Fvf");
    ASSERT_MSG(vertexCount == m_bolts.Count() * (n * 2 + 2),
               "vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)");
    ASSERT_MSG(indexCount == m_bolts.Count() * ((n - 1) * 6 + 6),
               "indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)");
    *transformed = 0;

    // The eye is the origin of view space; undoing the view and then the model transform brings it
    // into the space the bolts are stored in. A null matrix skips its step.
    Coord3f eye = {0, 0, 0};
    if (frustumView)
        eye = GrMatrixInverseTransformPoint(*frustumView, eye);
    if (transforms)
        eye = GrMatrixInverseTransformPoint(transforms[0], eye);

    auto pv = static_cast<Vertex*>(vertices);
    uint16_t* pi = indices;
    for (const GrLightningBolt& bolt : m_bolts) {
        const Coord3f D = LightningSub(bolt.end, bolt.start);
        const float L = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
        // A bolt of zero length gets a zero direction instead of a division by zero, and all its
        // vertices fall on the start point.
        const Coord3f u = L > 0 ? Coord3f{D.x / L, D.y / L, D.z / L} : Coord3f{0, 0, 0};
        // Perpendicular to both the bolt and the line to the eye, which turns the ribbon's flat
        // side to the viewer. When the eye lies on the bolt's line this is zero and the ribbon has
        // no width.
        Coord3f side = LightningCross(LightningSub(eye, bolt.start), u);
        const float sideSq = side.x * side.x + side.y * side.y + side.z * side.z;
        if (sideSq > 0) {
            const float inv = IGrMathFastInverseSqrt(sideSq);
            side = {side.x * inv, side.y * inv, side.z * inv};
        }
        // Two axes across the bolt for the offsets. Neither is normalized: both are as long as the
        // sine of the angle between bolt and z axis, so a bolt along z is drawn straight.
        const Coord3f nA = LightningCross(u, {0, 0, 1});
        const Coord3f nB = LightningCross(u, nA);

        // fmod keeps the scroll within one texture repeat however old the bolt is. At rate 2 and
        // age 0.75, fmod(-0.75, 0.5) is -0.25 and u0 becomes -0.5.
        float u0 = m_params.scrollRate != 0
                       ? m_params.scrollRate * std::fmod(-bolt.age, 1 / m_params.scrollRate)
                       : 0;
        u0 += m_jitterOffset;
        if (m_params.flags & GR_LIGHTNING_ADD_RANDOM)
            u0 += bolt.random;
        // One repeat per repeatLength of straight length: L = 12, n = 5 and repeatLength 4 give
        // 0.5 per step, 3 repeats over the 6 steps.
        const float du = L / float(n + 1) / m_params.repeatLength;

        // Stays inside the table because Advance drops bolts older than their lifetime, which is
        // at most lifetimeMax, the age of the last entry.
        uint32_t color = m_colors[uint32_t(bolt.age * m_colorRate)];
        // Halves all four channels at once; the mask removes the bit each byte would pass to its
        // lower neighbour.
        if (renderFlags & 0x2000)
            color = (color >> 1) & 0x7F7F7F7F;

        const uint32_t b = uint32_t(pv - static_cast<Vertex*>(vertices));
        *pv++ = {bolt.start, color, {u0, 0.5f}};
        const float hw = m_params.halfWidth;
        for (uint32_t j = 1; j <= n; ++j) {
            const float t = float(j) / float(n + 1);
            const float ox = bolt.points[j][0], oy = bolt.points[j][1];
            // Offsets are fractions of the bolt's length: at L = 10 an offset of 0.1 moves the
            // point by up to 1 unit, so long bolts bend wider.
            const Coord3f P = {bolt.start.x + u.x * t * L + L * (ox * nB.x + oy * nA.x),
                               bolt.start.y + u.y * t * L + L * (ox * nB.y + oy * nA.y),
                               bolt.start.z + u.z * t * L + L * (ox * nB.z + oy * nA.z)};
            const float uj = u0 + float(j) * du;
            *pv++ = {{P.x + side.x * hw, P.y + side.y * hw, P.z + side.z * hw}, color, {uj, 0}};
            *pv++ = {{P.x - side.x * hw, P.y - side.y * hw, P.z - side.z * hw}, color, {uj, 1}};
        }
        *pv++ = {bolt.end, color, {u0 + float(n + 1) * du, 0.5f}};

        auto tri = [&pi](uint32_t i0, uint32_t i1, uint32_t i2) {
            *pi++ = uint16_t(i0);
            *pi++ = uint16_t(i1);
            *pi++ = uint16_t(i2);
        };
        // A triangle at each end and two per gap between pairs. For n = 2 that is (0,2,1),
        // (1,2,3), (2,4,3), (3,4,5): 12 indices.
        tri(b, b + 2, b + 1);
        for (uint32_t k = 0; k + 1 < n; ++k) {
            const uint32_t c = b + 1 + 2 * k;
            tri(c, c + 1, c + 2);
            tri(c + 1, c + 3, c + 2);
        }
        tri(b + 2 * n - 1, b + 2 * n, b + 2 * n + 1);
    }
    ASSERT_MSG(pv == static_cast<Vertex*>(vertices) + vertexCount,
               "pv == (Vertex *)vertices + vertexCount");
    ASSERT_MSG(pi == indices + indexCount, "pi == indices + indexCount");
}

CIGrLightning* IGrLightningResolve(HGrLightning lightning) {
    auto geometry = static_cast<CIGrDynGeometry*>(
        IGrIdFromHandle(lightning, GR_GEOMETRY_KEY, DDI_ID_DYNASET));
    // The key and id type cover dynamic geometry in general, so the dynamic_cast is what tells
    // lightning from other kinds.
    auto ptr = dynamic_cast<CIGrLightning*>(geometry);
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

HGrLightning GrLightningCreate(uint32_t transformIndex, const float boltLifetime[2], uint32_t flags,
                               float jitterRate, uint32_t numSegments, float scrollRate,
                               float repeatLength, float halfWidth, float amplitude) {
    ASSERT(PropIsInteractive());
    ASSERT_MSG(boltLifetime[0] <= boltLifetime[1], "boltLifetime[0] <= boltLifetime[1]");
    // numSegments is a divisor in ISubdivide, and the end triangles need at least one pair of edge
    // vertices.
    ASSERT_MSG(numSegments >= 1, "numSegments >= 1");
    const GrLightningParams params = {boltLifetime[0], boltLifetime[1], flags,
                                      jitterRate,      numSegments,     scrollRate,
                                      repeatLength,    halfWidth,       amplitude};
    return HandleCreate(new CIGrLightning(transformIndex, params), "HGrLightning", GR_GEOMETRY_KEY);
}

uint32_t GrLightningAddSource(HGrLightning handle, uint32_t shape, float period,
                              const float range[2], const Coord3f* position,
                              uint32_t allowedTargets) {
    CIGrLightning* lightning = IGrLightningResolve(handle);
    GrLightningSource source = {};
    source.position = *position;
    source.shape = shape;
    LightningSetRange(source.range, range);
    // The lower limit also lets the loop in Advance end: with a period of 0 the phase would never
    // shrink.
    source.period = period < GR_LIGHTNING_MIN_PERIOD ? GR_LIGHTNING_MIN_PERIOD : period;
    // A random starting phase keeps sources with equal periods from firing together.
    source.phase = source.period * float(GrRand()) / float(GR_RAND_MAX);
    source.allowedTargets = allowedTargets;
    return lightning->m_sources.Add(source);
}

// The phase is kept, so an update each frame doesn't disturb the firing rhythm. Shape, range and
// allowed targets affect later bolts only.
void GrLightningSetSource(HGrLightning handle, uint32_t index, uint32_t shape, float period,
                          const float range[2], const Coord3f* position, uint32_t allowedTargets) {
    CIGrLightning* lightning = IGrLightningResolve(handle);
    ASSERT_MSG(index < lightning->m_sources.Count(), "index < m_sources.Count()");
    GrLightningSource& source = lightning->m_sources[index];
    source.shape = shape;
    LightningSetRange(source.range, range);
    source.period = period < GR_LIGHTNING_MIN_PERIOD ? GR_LIGHTNING_MIN_PERIOD : period;
    source.allowedTargets = allowedTargets;
    // Must be taken before the position is overwritten. Shifting by the difference keeps each
    // bolt's random offset: a source moved from x = 2 to 5 takes a start at 2.5 to 5.5.
    const Coord3f d = LightningSub(*position, source.position);
    source.position = *position;
    for (GrLightningBolt& bolt : lightning->m_bolts) {
        if (bolt.source == index)
            bolt.start = {bolt.start.x + d.x, bolt.start.y + d.y, bolt.start.z + d.z};
    }
}

void GrLightningAddTarget(HGrLightning handle, uint32_t shape, const float range[2],
                          const Coord3f* position) {
    CIGrLightning* lightning = IGrLightningResolve(handle);
    // A target's index is its place in the order of adding, and it needs a bit in the 32-bit
    // masks.
    ASSERT_MSG(lightning->m_targets.Count() < GR_LIGHTNING_TARGETS, "m_targets.Count() < 32");
    GrLightningTarget target = {};
    target.position = *position;
    target.shape = shape;
    LightningSetRange(target.range, range);
    lightning->m_targets.Add(target);
}

void GrLightningSetTarget(HGrLightning handle, uint32_t index, uint32_t shape,
                          const float range[2], const Coord3f* position) {
    CIGrLightning* lightning = IGrLightningResolve(handle);
    ASSERT_MSG(index < lightning->m_targets.Count(), "index < m_targets.Count()");
    GrLightningTarget& target = lightning->m_targets[index];
    target.shape = shape;
    LightningSetRange(target.range, range);
    const Coord3f d = LightningSub(*position, target.position);
    target.position = *position;
    for (GrLightningBolt& bolt : lightning->m_bolts) {
        if (bolt.target == index)
            bolt.end = {bolt.end.x + d.x, bolt.end.y + d.y, bolt.end.z + d.z};
    }
}

// Samples the keys into a table evenly spaced over the longest bolt life, so drawing needs just
// one lookup per bolt. times must ascend, in seconds of bolt age.
void GrLightningSetColorRamp(HGrLightning handle, uint32_t keyCount, const float* times,
                             const uint32_t* colors) {
    CIGrLightning* lightning = IGrLightningResolve(handle);
    TArray<uint32_t>& table = lightning->m_colors;
    if (keyCount < 2) {
        table.SetCount(1);
        table[0] = keyCount ? colors[0] : 0xFFFFFFFF;
        lightning->m_colorRate = 0;
        return;
    }
    // 60 entries per second of the longest bolt life, at most 16.
    const float life = lightning->m_params.lifetimeMax;
    // A life of 0.125 gives 8 entries at rate 56; 0.5 is capped to 16 at rate 30. Below 1/60
    // second a single entry remains and the rate is 0.
    uint32_t n = uint32_t(life * 60) + 1;
    n = n < 16 ? n : 16;
    const float rate = life > 0 ? float(n - 1) / life : 0;
    lightning->m_colorRate = rate;
    table.SetCount(n);
    float prevTime = 0;
    uint32_t prevColor = colors[0];
    uint32_t key = 0;
    float age = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Moves on to the first key at or after this age, or stays on the last one. Ages before
        // the first key blend colors[0] with itself; those after a later last key take its colour.
        while (times[key] < age && key + 1 < keyCount) {
            prevTime = times[key];
            prevColor = colors[key];
            ++key;
        }
        float w;
        if (times[key] <= prevTime)
            w = 0;
        else if (times[key] <= age)
            w = 1;
        else
            w = (age - prevTime) / (times[key] - prevTime);
        // Blends each byte separately. With keys at 0 and 0.4, age 0.1 gives w = 0.25, so a byte
        // going from 0 to 200 comes out at about 50.
        uint32_t out = 0;
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            const float cur = float((colors[key] >> shift) & 0xFF);
            const float prev = float((prevColor >> shift) & 0xFF);
            out |= uint32_t(cur * w + prev * (1 - w)) << shift;
        }
        table[i] = out;
        if (rate > 0)
            age += 1 / rate;
    }
}

int GrLightningAdvance(HGrLightning handle, float dt, uint32_t sourceMask, uint32_t targetMask) {
    CIGrLightning* lightning = IGrLightningResolve(handle);
    lightning->Advance(dt, sourceMask, targetMask);
    // Counted after spawning, so a bolt fired by this very call already gives 1.
    return lightning->m_bolts.Count() ? 1 : 0;
}
