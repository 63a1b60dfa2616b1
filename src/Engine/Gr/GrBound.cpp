/*
 * Builds bounds made of a box and a sphere around the same centre, and tests them against boxes,
 * cones, rays and view frustums. The builders set the box first, since the radius depends on it.
 * The cone and ray tests use the sphere alone and need unit directions; the frustum test tries the
 * sphere first and the box where the sphere leaves it open, with positive plane distances meaning
 * outside.
 */
#include "Engine/Gr/GrBound.h"

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float GR_BOUND_TOLERANCE = 1.0f;

// One axis is enough: the radius plus 1 must reach the smallest half-extent, so radius 4 passes
// with extents 5, 9, 9. A NaN radius fails all three.
bool IGrBoundIsSane(const GrBound& b) {
    return b.m_sphereRadius + GR_BOUND_TOLERANCE >= b.m_boxExtent.x ||
           b.m_sphereRadius + GR_BOUND_TOLERANCE >= b.m_boxExtent.y ||
           b.m_sphereRadius + GR_BOUND_TOLERANCE >= b.m_boxExtent.z;
}

void IGrBoundAssertSane(const GrBound& b) {
    ASSERT_MSG(IGrBoundIsSane(b), "(m_sphereRadius + TOLERANCE >= m_boxExtent.x) || "
                                  "(m_sphereRadius + TOLERANCE >= m_boxExtent.y) || "
                                  "(m_sphereRadius + TOLERANCE >= m_boxExtent.z)");
}

void IGrBoundSetBox(GrBound* b, const Coord3f& min, const Coord3f& max) {
    b->m_centre = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    b->m_boxExtent = {max.x - b->m_centre.x, max.y - b->m_centre.y, max.z - b->m_centre.z};
}

// The part of v off the unit axis d, and the distance t along it (0 behind the apex).
float IGrBoundOffAxisSq(const Coord3f& v, const Coord3f& d, float* t) {
    // With v = (3, 4, 0), axis (1, 0, 0) gives t = 3 and 16; axis (-1, 0, 0) gives t = 0 and 25,
    // the squared distance to the apex.
    float along = MathVec3Dot(d, v);
    if (along > 0) {
        *t = along;
        Coord3f w = {v.x - d.x * along, v.y - d.y * along, v.z - d.z * along};
        return MathVec3LengthSq(w);
    }
    *t = 0;
    return MathVec3LengthSq(v);
}

} // namespace

void GrBoundClear(GrBound* bound) {
    std::memset(bound, 0, sizeof(*bound));
}

void GrBoundFromBox(GrBound* bound, const Coord3f& min, const Coord3f& max) {
    bound->m_centre = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    bound->m_boxExtent = {(max.x - min.x) / 2, (max.y - min.y) / 2, (max.z - min.z) / 2};
    bound->m_sphereRadius = IGrMathFastSqrt(MathVec3LengthSq(bound->m_boxExtent));
    IGrBoundAssertSane(*bound);
}

void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* first, uint32_t stride) {
    if (!count) {
        GrBoundClear(bound);
        return;
    }
    auto point = [&](uint32_t i) {
        Coord3f p;
        // Copied bytewise, so the points need no alignment.
        std::memcpy(&p, static_cast<const uint8_t*>(first) + size_t(i) * stride, sizeof(p));
        return p;
    };
    Coord3f min = point(0), max = min;
    for (uint32_t i = 1; i < count; ++i) {
        Coord3f p = point(i);
        min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
        max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
    }
    IGrBoundSetBox(bound, min, max);
    // A second pass, as the centre is known only now. The farthest point can give less than the
    // half diagonal: (±1, 0, 0) and (0, ±1, 0) give 1, not 1.41.
    float farthestSq = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Coord3f p = point(i), d;
        farthestSq = std::fmax(farthestSq, MathVec3LengthSq(*MathVec3Sub(&d, p, bound->m_centre)));
    }
    bound->m_sphereRadius = IGrMathFastSqrt(farthestSq);
    IGrBoundAssertSane(*bound);
}

void GrBoundFromSpheres(GrBound* bound, uint32_t count, const float (*spheres)[4]) {
    ASSERT(count);
    const float* s = spheres[0];
    Coord3f min = {s[0] - s[3], s[1] - s[3], s[2] - s[3]};
    Coord3f max = {s[0] + s[3], s[1] + s[3], s[2] + s[3]};
    for (uint32_t i = 1; i < count; ++i) {
        s = spheres[i];
        min = {std::fmin(min.x, s[0] - s[3]), std::fmin(min.y, s[1] - s[3]),
               std::fmin(min.z, s[2] - s[3])};
        max = {std::fmax(max.x, s[0] + s[3]), std::fmax(max.y, s[1] + s[3]),
               std::fmax(max.z, s[2] + s[3])};
    }
    IGrBoundSetBox(bound, min, max);
    bound->m_sphereRadius = IGrMathFastSqrt(MathVec3LengthSq(bound->m_boxExtent));
    // Bad input, such as a NaN radius, ends as a zeroed bound instead of an assertion.
    if (!IGrBoundIsSane(*bound))
        GrBoundClear(bound);
}

void GrBoundFromModels(uint32_t count, const HHandle models[], const Coord3f& axis, float* radius,
                       float zRange[2]) {
    *radius = 0;
    // An inverted range lets the first sphere set both ends; without a sphere of nonzero radius it
    // stays inverted and the radius stays 0.
    zRange[0] = std::numeric_limits<float>::infinity();
    zRange[1] = -std::numeric_limits<float>::infinity();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t sphereCount = 0;
        const GrCombinerSphere* spheres = IGrModelGetBounds(IGrModelFromHandle(models[i]), &sphereCount);
        for (uint32_t j = 0; j < sphereCount; ++j) {
            const float* v = spheres[j].v;
            if (v[3] == 0)
                continue;
            // Measured in xy, about a line along z: with the axis at 0, a sphere at (3, 4, 10) of
            // radius 2 gives radius 7 and range 8 to 12.
            float dx = v[0] - axis.x, dy = v[1] - axis.y;
            *radius = std::max(*radius, IGrMathFastSqrt(dx * dx + dy * dy) + v[3]);
            zRange[0] = std::min(zRange[0], v[2] - v[3]);
            zRange[1] = std::max(zRange[1], v[2] + v[3]);
        }
    }
}

float GrMathPlaneDistance(const Coord3f& p, const Plane4f& plane) {
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

bool GrBoundTestBox(const GrBound& bound, const Coord3f& min, const Coord3f& max) {
    const Coord3f& c = bound.m_centre;
    const Coord3f& e = bound.m_boxExtent;
    // Strict comparisons: boxes that only touch do not overlap.
    return c.x - e.x < max.x && c.x + e.x > min.x && c.y - e.y < max.y && c.y + e.y > min.y &&
           c.z - e.z < max.z && c.z + e.z > min.z;
}

bool GrBoundTestCone(const GrBound& bound, const Coord3f& apex, const Coord3f& axis, float slope) {
    Coord3f v;
    float t;
    float offSq = IGrBoundOffAxisSq(*MathVec3Sub(&v, bound.m_centre, apex), axis, &t);
    // At 10 along the axis and 6 off it, slope 0.5 and radius 1 just pass: 6 <= 5 + 1. Behind the
    // apex t is 0, so the sphere must reach the apex itself.
    return IGrMathFastSqrt(offSq) <= t * slope + bound.m_sphereRadius;
}

float GrBoundIntersectRay(const GrBound& bound, const Coord3f& origin, const Coord3f& dir) {
    Coord3f v;
    float t;
    float offSq = IGrBoundOffAxisSq(*MathVec3Sub(&v, bound.m_centre, origin), dir, &t);
    float r2 = bound.m_sphereRadius * bound.m_sphereRadius;
    if (r2 < offSq)
        return std::numeric_limits<float>::infinity();
    // Half the chord is taken off: centre 10 ahead and 3 aside with radius 5 gives 10 - 4 = 6.
    // From inside the sphere the result is negative and becomes 0.
    float dist = t - IGrMathFastSqrt(r2 - offSq);
    return dist < 0 ? 0 : dist;
}

bool GrBoundTestFrustum(const GrBound& bound, const Plane4f planes[GR_FRUSTUM_PLANES], float length,
                        uint32_t occluderPlaneCount, const Plane4f* occluders, float* depth) {
    const Coord3f& c = bound.m_centre;
    const Coord3f& e = bound.m_boxExtent;
    float r = bound.m_sphereRadius;
    float minBoxDist = std::fmin(e.x, std::fmin(e.y, e.z));
    ASSERT_MSG(minBoxDist <= r, "minBoxDist <= m_sphereRadius");

    float farDist = GrMathPlaneDistance(c, planes[GR_FRUSTUM_FAR]);
    // Inside is negative, down to -length at the near end: with length 100 and radius 5, distances
    // from -105 to 5 go on.
    if (farDist > r || farDist < -length - r)
        return false;
    // Planes the sphere straddles by more than the box's smallest half-size: the box
    // decides those.
    uint32_t boxPlanes = farDist > minBoxDist ? 1u << GR_FRUSTUM_FAR : 0;
    for (uint32_t side = GR_FRUSTUM_LEFT; side <= GR_FRUSTUM_BOTTOM; ++side) {
        uint32_t plane = side;
        float dist = GrMathPlaneDistance(c, planes[plane]);
        if (dist > r)
            return false;
        if (dist < -r) {
            // Wholly inside this side: only the opposite side can cut it.
            plane = side + 2;
            dist = GrMathPlaneDistance(c, planes[plane]);
            if (dist > r)
                return false;
        }
        // A ball of radius minBoxDist fits in the box, so at a smaller distance the box reaches
        // across the plane and needs no corner test.
        if (dist > minBoxDist)
            boxPlanes |= 1u << plane;
    }
    for (uint32_t plane = 0; plane < GR_FRUSTUM_PLANES; ++plane) {
        if (!(boxPlanes & (1u << plane)))
            continue;
        const Plane4f& p = planes[plane];
        // The corner farthest to the inner side: if even that one is outside, the whole box is.
        Coord3f corner = {p.a > 0 ? c.x - e.x : c.x + e.x, p.b > 0 ? c.y - e.y : c.y + e.y,
                          p.c > 0 ? c.z - e.z : c.z + e.z};
        if (GrMathPlaneDistance(corner, p) > 0)
            return false;
    }
    // Hidden when the sphere lies wholly inside every plane of one group; an incomplete last group
    // is not read.
    for (uint32_t first = 0; first + GR_OCCLUDER_PLANES <= occluderPlaneCount;
         first += GR_OCCLUDER_PLANES) {
        uint32_t i = 0;
        while (i < GR_OCCLUDER_PLANES && GrMathPlaneDistance(c, occluders[first + i]) <= -r)
            ++i;
        if (i == GR_OCCLUDER_PLANES)
            return false;
    }
    // The sphere's nearest depth as a share of length, mapped from 0..1 to 1/1024..1: length 100,
    // farDist -50, radius 10 gives about 0.4006. A 0 / 0 at zero length gives NaN and ends as
    // 1/1024.
    float w = ((length + farDist - r) * 0.9990234375f) / length + 0.0009765625f;
    *depth = std::isnan(w) ? 0.0009765625f : w;
    return true;
}
