#include "Base/Rtl/Math.h"

#include <cmath>

namespace {
// Written out term by term, left to right, so that every build rounds alike.
float IMathDot(const Coord2f& u, const Coord2f& v) {
    return u.x * v.x + u.y * v.y;
}
float IMathDot(const Coord3f& u, const Coord3f& v) {
    return u.x * v.x + u.y * v.y + u.z * v.z;
}
float IMathCross(const Coord2f& u, const Coord2f& v) {
    return u.x * v.y - u.y * v.x;
}
Coord2f IMathSub(const Coord2f& u, const Coord2f& v) {
    return {u.x - v.x, u.y - v.y};
}
Coord3f IMathSub(const Coord3f& u, const Coord3f& v) {
    return {u.x - v.x, u.y - v.y, u.z - v.z};
}
bool IMathIsZeroBits(float f) {
    return std::bit_cast<uint32_t>(f) == 0;
}
bool IMathInUnit(float t) {
    return t >= 0 && t <= 1;
}

// Roots of |p + t*d - c|^2 = r^2 with a = d.d, b = 2 d.(p - c).
bool IMathCircleRoots(const Circle2f& circle, const Coord2f& p, const Coord2f& d, float* t1,
                      float* t2) {
    float a = IMathDot(d, d);
    if (a == 0)
        return false;
    Coord2f pc = {p.x - circle.x, p.y - circle.y};
    float b = 2 * IMathDot(d, pc);
    float c = IMathDot(pc, pc) - circle.radius * circle.radius;
    float disc = b * b - 4 * a * c;
    if (disc < 0)
        return false;
    float root = std::sqrt(disc);
    *t1 = (-b - root) / (2 * a);
    *t2 = (-b + root) / (2 * a);
    return true;
}
} // namespace

float MathCeil(float val) {
    return std::ceil(val);
}

void MathNormalize(Coord2f* dest, const Coord2f& src) {
    if (IMathIsZeroBits(src.x) && IMathIsZeroBits(src.y)) {
        *dest = {0, 0};
        return;
    }
    float length = std::sqrt(IMathDot(src, src));
    *dest = {src.x / length, src.y / length};
}

void MathNormalize(Coord2f* vec) {
    MathNormalize(vec, *vec);
}

void MathNormalize(Coord3f* dest, const Coord3f& src) {
    if (IMathIsZeroBits(src.x) && IMathIsZeroBits(src.y) && IMathIsZeroBits(src.z)) {
        *dest = {0, 0, 0};
        return;
    }
    float length = std::sqrt(IMathDot(src, src));
    *dest = {src.x / length, src.y / length, src.z / length};
}

void MathNormalize(Coord3f* vec) {
    MathNormalize(vec, *vec);
}

Coord3f* MathClosestPointOnSegment(Coord3f* dest, const Coord3f& p, const Coord3f& a,
                                   const Coord3f& b) {
    Coord3f ab = IMathSub(b, a);
    float product = IMathDot(ab, IMathSub(p, a));
    if (product <= 0) {
        *dest = a;
        return dest;
    }
    float lengthSq = IMathDot(ab, ab);
    if (product >= lengthSq) {
        *dest = b;
        return dest;
    }
    float t = product / lengthSq;
    *dest = {a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t};
    return dest;
}

float MathProjectPointSegment2(const Coord2f& p, const Coord2f& a, const Coord2f& b, float* t) {
    Coord2f ab = IMathSub(b, a);
    float s = IMathDot(IMathSub(p, a), ab) / IMathDot(ab, ab);
    s = s < 0 ? 0 : s > 1 ? 1 : s;
    *t = s;
    Coord2f offset = {p.x - (a.x + s * ab.x), p.y - (a.y + s * ab.y)};
    return IMathDot(offset, offset);
}

float MathDistSqPointSegment2(const Coord2f& p, const Coord2f& a, const Coord2f& b) {
    float t;
    return MathProjectPointSegment2(p, a, b, &t);
}

bool MathIntersectLines2(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2, const Coord2f& d2,
                         float* s, float* t) {
    float denom = IMathCross(d1, d2);
    if (denom == 0)
        return false;
    Coord2f w = IMathSub(p2, p1);
    *s = IMathCross(w, d2) / denom;
    *t = IMathCross(w, d1) / denom;
    return true;
}

bool MathIntersectSegments2(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2,
                            const Coord2f& d2) {
    float denom = IMathCross(d1, d2);
    if (denom == 0)
        return false;
    Coord2f w = IMathSub(p2, p1);
    float sNum = IMathCross(w, d2);
    float tNum = IMathCross(w, d1);
    if (denom > 0)
        return sNum >= 0 && sNum <= denom && tNum >= 0 && tNum <= denom;
    return sNum <= 0 && sNum >= denom && tNum <= 0 && tNum >= denom;
}

bool MathIntersectLineCircle2(const Circle2f& circle, const Coord2f& p, const Coord2f& d, float* t1,
                              float* t2) {
    return IMathCircleRoots(circle, p, d, t1, t2);
}

bool MathSegmentHitsCircle2(const Circle2f& circle, const Coord2f& p, const Coord2f& d, float* t1,
                            float* t2) {
    if (!IMathCircleRoots(circle, p, d, t1, t2))
        return false;
    return IMathInUnit(*t1) || IMathInUnit(*t2) || (*t1 < 0 && *t2 > 1);
}

Plane4f* MathPlaneFromPoints(Plane4f* dest, const Coord3f& p0, const Coord3f& p1,
                             const Coord3f& p2) {
    Coord3f u = IMathSub(p2, p1);
    Coord3f v = IMathSub(p0, p1);
    Coord3f n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    MathNormalize(&n);
    *dest = {n.x, n.y, n.z, -IMathDot(n, p0)};
    return dest;
}
