// Numeric routines: fast float-to-integer conversions (single-precision magic
// numbers, asserted ranges), bit positions, table approximations of 1/x, 1/sqrt(x)
// and sqrt(x), and 2-D/3-D geometry. Pure functions; the results have the same bits
// on every build.
#pragma once

#include "Base/Rtl/Err.h"

#include <bit>
#include <cstdint>

struct Coord2f {
    float x, y;
};
static_assert(sizeof(Coord2f) == 8);

// Image dimensions and other unsigned pairs.
struct Coord2u {
    uint32_t x, y;
};
static_assert(sizeof(Coord2u) == 8);

struct Coord3f {
    float x, y, z;
};
static_assert(sizeof(Coord3f) == 12);

// Unit normal (a, b, c) and distance d: a*x + b*y + c*z + d = 0 on the plane.
struct Plane4f {
    float a, b, c, d;
};
static_assert(sizeof(Plane4f) == 16);

struct Circle2f {
    float x, y, radius;
};
static_assert(sizeof(Circle2f) == 12);

// Axis-aligned rectangle; valid when x1 >= x0 and y1 >= y0.
struct Rect2f {
    float x0, y0, x1, y1;
};
static_assert(sizeof(Rect2f) == 16);

// Float to integer. The value plus 1.5 * 2^23 (unsigned) or 1.75 * 2^23 (signed) is
// rounded to single precision, to nearest with ties to even; the ranges keep the sum
// in [2^23, 2^24), where the low mantissa bits are the integer.
inline int MathFloatToInt(float val) {
    ASSERT_MSG(val >= -0x001FFFFF, "val >= -0x001FFFFF");
    ASSERT_MSG(val <= 0x001FFFFF, "val <= 0x001FFFFF");
    return int(std::bit_cast<uint32_t>(val + 14680064.0f) & 0x3FFFFF) - 0x200000;
}
inline int MathFloatToIntCeil(float val) {
    int n = MathFloatToInt(val);
    return n + int(float(n) < val);
}
inline int MathFloatToIntFloor(float val) {
    int n = MathFloatToInt(val);
    return n - int(val < float(n));
}
inline float MathRound(float val) {
    return float(MathFloatToInt(val));
}
inline float MathFloor(float val) {
    return float(MathFloatToIntFloor(val));
}
// No range limit.
float MathCeil(float val);

inline unsigned MathFloatToUnsigned(float val) {
    ASSERT_MSG(val >= -0.5f, "val >= -0.5f");
    ASSERT_MSG(val <= 0x003FFFFF, "val <= 0x003FFFFF");
    return std::bit_cast<uint32_t>(val + 12582912.0f) & 0x3FFFFF;
}
inline unsigned MathFloatToUnsignedCeil(float val) {
    unsigned n = MathFloatToUnsigned(val);
    return n + unsigned(float(n) < val);
}
inline unsigned MathFloatToUnsignedFloor(float val) {
    ASSERT_MSG(val >= 0, "val >= 0");
    ASSERT_MSG(val <= 0x003FFFFF, "val <= 0x003FFFFF");
    unsigned n = std::bit_cast<uint32_t>(val + 12582912.0f) & 0x3FFFFF;
    return n - unsigned(val < float(n));
}

// Number of the highest set bit (bit 0 = 1); 0 for 0.
inline unsigned MathHighBitPos(unsigned val) {
    return val ? unsigned(31 - std::countl_zero(uint32_t(val))) : 0;
}
// Number of the lowest set bit; val must not be 0.
inline unsigned MathLowBitPos(unsigned val) {
    ASSERT(val);
    return unsigned(std::countr_zero(uint32_t(val)));
}

// True for 0 too: callers that must refuse 0 check it first.
inline bool MathIsPow2(unsigned val) {
    return !(val & (val - 1));
}
// The value of the lowest set bit; 0 for 0.
inline unsigned MathLowBitValue(unsigned val) {
    return val & (0u - val);
}
// val rounded up to a multiple of a power of two, in 64 bits so that no 32-bit value
// wraps.
inline uint64_t MathNextMultiplePow2(uint64_t val, uint32_t multiple) {
    ASSERT_MSG(multiple, "multiple");
    ASSERT_MSG(MathIsPow2(multiple), "MathIsPow2(multiple)");
    return (val + multiple - 1) & ~uint64_t(multiple - 1);
}

// Tables of tools/gen/math_tables.py (MathTables.cpp).
extern const uint32_t MATH_INVERSE_TABLE[256];
extern const uint32_t MATH_INVERSE_SQRT_TABLE[256];
extern const uint32_t MATH_SQRT_TABLE[256];

// Approximations without a division or square root: a table lookup on the top
// mantissa bits plus integer arithmetic on the exponent.
inline void MathFastInverse(float& val) {
    uint32_t bits = std::bit_cast<uint32_t>(val);
    bits = MATH_INVERSE_TABLE[(bits >> 15) & 0xFF] - (bits & 0xFF800000) + 0x7E800001;
    val = std::bit_cast<float>(bits);
}
// val > 0.
inline void MathFastInverseSqrt(float& val) {
    uint32_t bits = std::bit_cast<uint32_t>(val);
    bits = MATH_INVERSE_SQRT_TABLE[(bits >> 16) & 0xFF] - ((bits >> 24) << 23) + 0x5E800000;
    val = std::bit_cast<float>(bits);
}
// val > 0.
inline void MathFastSqrt(float& val) {
    uint32_t bits = std::bit_cast<uint32_t>(val);
    bits = MATH_SQRT_TABLE[(bits >> 16) & 0xFF] + (((bits >> 24) + 63) << 23);
    val = std::bit_cast<float>(bits);
}

// Divides each component by the length; a vector of all-zero bits stays zero.
void MathNormalize(Coord2f* vec);
void MathNormalize(Coord2f* dest, const Coord2f& src);
void MathNormalize(Coord3f* vec);
void MathNormalize(Coord3f* dest, const Coord3f& src);

// The point of segment a-b closest to p.
Coord3f* MathClosestPointOnSegment(Coord3f* dest, const Coord3f& p, const Coord3f& a,
                                   const Coord3f& b);
// Squared distance from p to segment a-b (a != b).
float MathDistSqPointSegment2(const Coord2f& p, const Coord2f& a, const Coord2f& b);
// The same, also giving the segment parameter of the closest point in [0, 1].
float MathProjectPointSegment2(const Coord2f& p, const Coord2f& a, const Coord2f& b, float* t);
// Crossing point p1 + s*d1 = p2 + t*d2; false when the lines are parallel.
bool MathIntersectLines2(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2, const Coord2f& d2,
                         float* s, float* t);
// Segments given by start and direction (end = start + direction); false when parallel.
bool MathIntersectSegments2(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2,
                            const Coord2f& d2);
// Roots t1 <= t2 of |p + t*d - centre| = radius; false when d is zero or they miss.
bool MathIntersectLineCircle2(const Circle2f& circle, const Coord2f& p, const Coord2f& d, float* t1,
                              float* t2);
// The same roots for a ray given by loose numbers: t1 where it enters the circle of
// (cx, cy, radius), t2 where it leaves; false when (dx, dy) is zero or the line misses.
bool MathRayCircle(float cx, float cy, float radius, float px, float py, float dx, float dy,
                   float* t1, float* t2);
// Whether segment p..p+d touches the circle or lies inside it (roots as above).
bool MathSegmentHitsCircle2(const Circle2f& circle, const Coord2f& p, const Coord2f& d, float* t1,
                            float* t2);
// Plane through three points; the normal is (p2 - p1) x (p0 - p1), normalised.
Plane4f* MathPlaneFromPoints(Plane4f* dest, const Coord3f& p0, const Coord3f& p1,
                             const Coord3f& p2);

inline Coord3f* MathVec3Sub(Coord3f* out, const Coord3f& a, const Coord3f& b) {
    *out = {a.x - b.x, a.y - b.y, a.z - b.z};
    return out;
}
inline float MathVec3Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float MathVec3LengthSq(const Coord3f& v) {
    return MathVec3Dot(v, v);
}
// out = a x b; out may alias a or b.
inline Coord3f* MathCross(Coord3f* out, const Coord3f& a, const Coord3f& b) {
    *out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return out;
}
// Half the length of (p1 - p0) x (p2 - p0); 0 for a degenerate triangle.
float MathTriangleArea(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2);
inline Coord2f MathVec2Lerp(const Coord2f& from, const Coord2f& to, float t) {
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
}
// out = a + t (b - a) per component; out may alias a or b.
inline Coord3f* MathVec3Lerp(Coord3f* out, const Coord3f& a, const Coord3f& b, float t) {
    *out = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    return out;
}
// v turned by angle (radians) about the unit axis, clockwise seen from the axis' tip
// (+x goes to -y about +z); out may alias v.
Coord3f* MathVec3RotateAxis(Coord3f* out, const Coord3f& v, const Coord3f& axis, float angle);

// Trigonometry and remainder built from + - * / and sqrt alone, so that stored or
// compared results have the same bits on every build and C library. Arguments far
// beyond 2^20 radians lose accuracy (not determinism). MathAcos of |x| > 1 and
// MathFmod by 0 or of an infinity give a NaN.
double MathSin(double x);
double MathCos(double x);
double MathAcos(double x);
// x - n y with n = trunc(x / y), exact, the sign of x.
double MathFmod(double x, double y);

inline bool MathRectIsValid(const Rect2f& rect) {
    return rect.x1 >= rect.x0 && rect.y1 >= rect.y0;
}
inline Coord2f MathRectGetSize(const Rect2f& rect) {
    ASSERT_MSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    return {rect.x1 - rect.x0, rect.y1 - rect.y0};
}
