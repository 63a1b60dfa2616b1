/*
 * Solves small 2D and 3D geometry problems in float, then computes sine, cosine, arc cosine and
 * remainder in double from series and basic arithmetic. The three public circle tests share one
 * quadratic solver, and the segment routines rest on the dot and cross helpers. Sine and cosine
 * reduce the angle to a quadrant and a small rest, taking very large angles through MathFmod
 * first, then pick a kernel and a sign by quadrant. The axis rotation is the one geometry routine
 * that uses them. Nothing here keeps state between calls.
 */
#include "Base/Rtl/Math.h"

#include <cmath>
#include <limits>

namespace {
// Written out term by term, left to right, so that every build rounds alike.
float IMathDot(const Coord2f& u, const Coord2f& v) {
    return u.x * v.x + u.y * v.y;
}
float IMathDot(const Coord3f& u, const Coord3f& v) {
    return u.x * v.x + u.y * v.y + u.z * v.z;
}
// Zero when u and v are parallel or either is zero; swapping the arguments flips the sign. The
// intersection tests use it as their denominator.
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
    // A zero direction describes no line, and the roots below divide by 2a.
    if (a == 0)
        return false;
    Coord2f pc = {p.x - circle.x, p.y - circle.y};
    float b = 2 * IMathDot(d, pc);
    float c = IMathDot(pc, pc) - circle.radius * circle.radius;
    float disc = b * b - 4 * a * c;
    // No real root means the line misses. Otherwise a > 0 gives t1 <= t2, equal at a tangent. Unit
    // circle at the origin, p = (-2, 0), d = (1, 0): a = 1, b = -4, c = 3, disc = 4, so t1 = 1 and
    // t2 = 3.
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

// Source and target are the same vector here, which works because the length and the quotients are
// taken before the assignment writes.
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
    // Behind a, or a and b coincide: the product is then 0, so the division below never sees a
    // zero length.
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
    // Clamping turns the line's foot point into the segment's nearest point. With a = (0, 0), b =
    // (4, 0), p = (6, 3), s = 24 / 16 = 1.5 becomes 1, and the squared distance is 4 + 9 = 13.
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
    // Crossing p1 + s*d1 = p2 + t*d2 with d2 removes t, and with d1 removes s. Parallel lines,
    // coincident ones included, have left already with s and t unwritten.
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
    // Tests 0 <= s, t <= 1 without dividing, so a negative denom reverses the comparisons.
    // Touching end points count as a hit; parallel segments do not, even when they overlap.
    if (denom > 0)
        return sNum >= 0 && sNum <= denom && tNum >= 0 && tNum <= denom;
    return sNum <= 0 && sNum >= denom && tNum <= 0 && tNum >= denom;
}

bool MathIntersectLineCircle2(const Circle2f& circle, const Coord2f& p, const Coord2f& d, float* t1,
                              float* t2) {
    return IMathCircleRoots(circle, p, d, t1, t2);
}

bool MathRayCircle(float cx, float cy, float radius, float px, float py, float dx, float dy,
                   float* t1, float* t2) {
    return IMathCircleRoots({cx, cy, radius}, {px, py}, {dx, dy}, t1, t2);
}

bool MathSegmentHitsCircle2(const Circle2f& circle, const Coord2f& p, const Coord2f& d, float* t1,
                            float* t2) {
    if (!IMathCircleRoots(circle, p, d, t1, t2))
        return false;
    // The last case is a segment wholly inside the circle, whose roots lie on either side of it.
    // The roots are written even when the answer is false, provided the line meets the circle.
    return IMathInUnit(*t1) || IMathInUnit(*t2) || (*t1 < 0 && *t2 > 1);
}

// The normal is (p2 - p1) x (p0 - p1), so reversing the point order flips it. The fourth component
// makes n.p + d zero on the plane.
Plane4f* MathPlaneFromPoints(Plane4f* dest, const Coord3f& p0, const Coord3f& p1,
                             const Coord3f& p2) {
    Coord3f u = IMathSub(p2, p1);
    Coord3f v = IMathSub(p0, p1);
    Coord3f n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    MathNormalize(&n);
    *dest = {n.x, n.y, n.z, -IMathDot(n, p0)};
    return dest;
}

float MathTriangleArea(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
    Coord3f u = IMathSub(p1, p0), v = IMathSub(p2, p0), n;
    MathCross(&n, u, v);
    return 0.5f * std::sqrt(MathVec3LengthSq(n));
}

// The axis must have unit length; it is not normalized here. A positive angle turns (1, 0, 0)
// about (0, 0, 1) towards -y: a quarter turn gives (0, -1, 0).
Coord3f* MathVec3RotateAxis(Coord3f* out, const Coord3f& v, const Coord3f& axis, float angle) {
    float c = float(MathCos(angle));
    float s = float(MathSin(angle));
    float k = 1 - c;
    float ux = axis.x, uy = axis.y, uz = axis.z;
    // Collected in a local so that out may be v itself: each row reads all of v.
    Coord3f r;
    r.x = v.x * (c + k * ux * ux) + v.y * (k * ux * uy + s * uz) + v.z * (k * ux * uz - s * uy);
    r.y = v.x * (k * ux * uy - s * uz) + v.y * (c + k * uy * uy) + v.z * (k * uy * uz + s * ux);
    r.z = v.x * (k * ux * uz + s * uy) + v.y * (k * uy * uz - s * ux) + v.z * (c + k * uz * uz);
    *out = r;
    return out;
}

namespace {

// pi/2 in three parts; the first two have 33 significant bits, so k * part is exact
// for k below 2^20.
constexpr double MATH_PIO2_1 = 1.57079632673412561417e+00;
constexpr double MATH_PIO2_2 = 6.07710050630396597660e-11;
constexpr double MATH_PIO2_3 = 2.02226624879595063154e-21;
// pi/2 as the nearest double, and below it the part that rounding lost; MathAcos adds both.
constexpr double MATH_PIO2_HI = 1.57079632679489655800e+00;
constexpr double MATH_PIO2_LO = 6.12323399573676603587e-17;
constexpr double MATH_TWO_PI = 6.28318530717958623200e+00;
constexpr double MATH_INV_PIO2 = 6.36619772367581382433e-01;

// Taylor series on |r| <= pi/4, Horner in r^2; the first omitted terms are below 1e-19.
double IMathSinKernel(double r) {
    double z = r * r;
    double p = 1.0 / 355687428096000.0 - z / 121645100408832000.0;
    p = -1.0 / 1307674368000.0 + z * p;
    p = 1.0 / 6227020800.0 + z * p;
    p = -1.0 / 39916800.0 + z * p;
    p = 1.0 / 362880.0 + z * p;
    p = -1.0 / 5040.0 + z * p;
    p = 1.0 / 120.0 + z * p;
    p = -1.0 / 6.0 + z * p;
    return r + r * z * p;
}

double IMathCosKernel(double r) {
    double z = r * r;
    double p = -1.0 / 6402373705728000.0 + z / 2432902008176640000.0;
    p = 1.0 / 20922789888000.0 + z * p;
    p = -1.0 / 87178291200.0 + z * p;
    p = 1.0 / 479001600.0 + z * p;
    p = -1.0 / 3628800.0 + z * p;
    p = 1.0 / 40320.0 + z * p;
    p = -1.0 / 720.0 + z * p;
    p = 1.0 / 24.0 + z * p;
    return 1.0 - 0.5 * z + z * z * p;
}

// x = k pi/2 + r with |r| <= pi/4 (a little more far out); k mod 4 is the quadrant.
uint32_t IMathReduce(double x, double* r) {
    // Keeps k below about 636,620, within the 2^20 that the split constants allow.
    if (std::fabs(x) > 1.0e6)
        x = MathFmod(x, MATH_TWO_PI);
    double k = std::floor(x * MATH_INV_PIO2 + 0.5);
    *r = ((x - k * MATH_PIO2_1) - k * MATH_PIO2_2) - k * MATH_PIO2_3;
    // Masking the two's complement value also maps negative k: -1 becomes quadrant 3.
    return uint32_t(int32_t(k)) & 3;
}

// Series on |x| <= 0.5: the terms fall by at least 4 each, 30 of them reach 1e-19.
double IMathAsinSmall(double x) {
    double z = x * x, term = x, sum = x;
    for (int n = 1; n < 30; ++n) {
        // Each term comes from the one before: n = 1 gives x^3/6, n = 2 multiplies by 9/20 x^2 for
        // 3x^5/40.
        term = term * z * double((2 * n - 1) * (2 * n - 1)) / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

} // namespace

double MathSin(double x) {
    if (!std::isfinite(x))
        return x - x;
    double r;
    // For x = 2, k = 1 and r is about 0.429, so the result is cos(r), about 0.909.
    switch (IMathReduce(x, &r)) {
    case 0:
        return IMathSinKernel(r);
    case 1:
        return IMathCosKernel(r);
    case 2:
        return -IMathSinKernel(r);
    default:
        return -IMathCosKernel(r);
    }
}

double MathCos(double x) {
    if (!std::isfinite(x))
        return x - x;
    double r;
    switch (IMathReduce(x, &r)) {
    case 0:
        return IMathCosKernel(r);
    case 1:
        return -IMathSinKernel(r);
    case 2:
        return -IMathCosKernel(r);
    default:
        return IMathSinKernel(r);
    }
}

double MathAcos(double x) {
    // Written as a negated range test so that NaN fails it too.
    if (!(x >= -1.0 && x <= 1.0))
        return std::numeric_limits<double>::quiet_NaN();
    // Uses acos(x) = 2 asin(sqrt((1 - x) / 2)), which keeps the series argument at or below 0.5;
    // the negative side mirrors it from pi.
    if (x > 0.5)
        return 2.0 * IMathAsinSmall(std::sqrt((1.0 - x) * 0.5));
    if (x < -0.5)
        return 2.0 * MATH_PIO2_HI - (2.0 * IMathAsinSmall(std::sqrt((1.0 + x) * 0.5)) -
                                      2.0 * MATH_PIO2_LO);
    return MATH_PIO2_HI - (IMathAsinSmall(x) - MATH_PIO2_LO);
}

double MathFmod(double x, double y) {
    if (!std::isfinite(x) || std::isnan(y) || y == 0.0)
        return std::numeric_limits<double>::quiet_NaN();
    double ax = std::fabs(x), ay = std::fabs(y);
    // Also answers an infinite y, so the loop works on finite values only.
    if (ax < ay)
        return x;
    // Subtract y scaled by powers of two: each step is exact (the operands lie within
    // a factor of two), so the result is the exact remainder.
    int ey = std::ilogb(ay);
    while (ax >= ay) {
        // Gives t the exponent of ax, halved if that overshoots. For 10 and 3: 12 becomes 6,
        // leaving 4; then 6 becomes 3, leaving 1.
        double t = std::ldexp(ay, std::ilogb(ax) - ey);
        if (t > ax)
            t *= 0.5;
        ax -= t;
    }
    // The remainder takes the sign of x, even when it is zero.
    return std::copysign(ax, x);
}
