/*
 * Checks the math routines against hand-worked values, against the C library and against digests
 * of their exact result bits. Most tests run a table of cases through one family of functions and
 * compare with plain equality where the answer is exact in binary, or within a stated tolerance
 * where it is not. The range limits are tested as process exits, since a value outside them ends
 * the program on an assertion. The digest tests feed many results in a fixed order into one
 * number, so they catch a changed bit that a tolerance would let through. The tests share no state
 * beyond the helper that exposes a float's bits.
 */
#include "Base/Rtl/Math.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using ::testing::HasSubstr;

// Comparing bits is stricter than comparing floats: -0.0f equals 0.0f but has other bits, and a
// NaN has bits that can be compared. The table tests also use it to take a float apart into
// exponent and mantissa.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Ties go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4, and -2.5 gives -2. The rows at
// 2097151 and 2097150.5 sit at the edge of the accepted range, where precision would run out
// first.
TEST(Math, FloatToIntRoundsToNearestEven) {
    struct Case {
        float val;
        int nearest, floor, ceil;
    } cases[] = {
        {2.5f, 2, 2, 3},
        {3.5f, 4, 3, 4},
        {-2.5f, -2, -3, -2},
        {-0.25f, 0, -1, 0},
        {0.25f, 0, 0, 1},
        {0.0f, 0, 0, 0},
        {-0.0f, 0, 0, 0},
        {0.5f, 0, 0, 1},
        {-0.5f, 0, -1, 0},
        {1.4999999f, 1, 1, 2},
        {-7.0f, -7, -7, -7},
        {100.75f, 101, 100, 101},
        {2097151.0f, 2097151, 2097151, 2097151},
        {-2097151.0f, -2097151, -2097151, -2097151},
        {2097150.5f, 2097150, 2097150, 2097151},
        {-2097150.5f, -2097150, -2097151, -2097150},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathFloatToInt(c.val), c.nearest) << c.val;
        EXPECT_EQ(MathFloatToIntFloor(c.val), c.floor) << c.val;
        EXPECT_EQ(MathFloatToIntCeil(c.val), c.ceil) << c.val;
        // The float versions are held to the same integers. Plain equality accepts either sign of
        // zero here, so -0.25f may round to -0.0f or 0.0f.
        EXPECT_EQ(MathRound(c.val), float(c.nearest)) << c.val;
        EXPECT_EQ(MathFloor(c.val), float(c.floor)) << c.val;
    }
    // 1e20f is far outside the range of the integer conversions. A float that large has no
    // fraction, so it must come back unchanged, which rules out a detour through int.
    EXPECT_EQ(MathCeil(1e20f), 1e20f);
    EXPECT_EQ(MathCeil(-3.5f), -3.0f);
}

TEST(Math, FloatToUnsigned) {
    struct Case {
        float val;
        unsigned nearest, floor, ceil;
    } cases[] = {
        {0.0f, 0, 0, 0},
        {0.5f, 0, 0, 1},
        {1.5f, 2, 1, 2},
        {2.5f, 2, 2, 3},
        {0.1f, 0, 0, 1},
        {4194303.0f, 4194303, 4194303, 4194303},
        {3000000.25f, 3000000, 3000000, 3000001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathFloatToUnsigned(c.val), c.nearest) << c.val;
        EXPECT_EQ(MathFloatToUnsignedFloor(c.val), c.floor) << c.val;
        EXPECT_EQ(MathFloatToUnsignedCeil(c.val), c.ceil) << c.val;
    }
    // Rounding to nearest accepts inputs down to -0.5, because everything from there up to 0 still
    // rounds to 0 and fits an unsigned.
    EXPECT_EQ(MathFloatToUnsigned(-0.5f), 0u); // tie to even
    EXPECT_EQ(MathFloatToUnsignedCeil(-0.5f), 0u);
    EXPECT_EQ(MathFloatToUnsigned(-0.4f), 0u);
}

// Against the C library's own rounding over the whole range, in steps of 1/8 and
// at odd fractions.
TEST(Math, ConversionsMatchTheCLibrary) {
    // The bound times 8 is 16777208, below 2^24, so float(i) / 8 is exact. The step 997 is odd, so
    // i runs through all eight remainders modulo 8 and exact halves keep turning up on the way.
    for (int i = -(0x1FFFFF * 8); i <= 0x1FFFFF * 8; i += 997) {
        for (float val : {float(i) / 8, float(i) / 8 + 0.3f}) {
            // A value outside the range would end the whole process on the assertion rather than
            // fail one comparison.
            if (val > 0x1FFFFF || val < -0x1FFFFF)
                continue;
            // nearbyint follows the current rounding mode, which is to nearest even by default.
            // Code that changes the mode before this test would change the expected values.
            ASSERT_EQ(MathFloatToInt(val), int(std::nearbyint(val))) << val;
            ASSERT_EQ(MathFloatToIntFloor(val), int(std::floor(val))) << val;
            ASSERT_EQ(MathFloatToIntCeil(val), int(std::ceil(val))) << val;
            // Doubling is exact and stretches the signed range to the unsigned one: 2097151 * 2 =
            // 4194302, just inside the limit of 4194303.
            float u = std::fabs(val) * 2;
            ASSERT_EQ(MathFloatToUnsigned(u), unsigned(std::nearbyint(u))) << u;
            ASSERT_EQ(MathFloatToUnsignedFloor(u), unsigned(std::floor(u))) << u;
            ASSERT_EQ(MathFloatToUnsignedCeil(u), unsigned(std::ceil(u))) << u;
        }
    }
}

// Each input lies just past one limit, and the matched text shows that the intended check stopped
// it. The lower limits differ by rounding mode: floor needs val >= 0 because -0.1 would become -1,
// while nearest can go down to -0.5.
TEST(MathDeathTest, ConversionRangesAreAsserted) {
    EXPECT_EXIT(MathFloatToInt(2097152.0f), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: val <= 0x001FFFFF"));
    EXPECT_EXIT(MathFloatToIntFloor(-2097152.0f), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: val >= -0x001FFFFF"));
    EXPECT_EXIT(MathFloatToUnsignedFloor(-0.1f), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: val >= 0"));
    EXPECT_EXIT(MathFloatToUnsigned(-0.6f), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: val >= -0.5f"));
    EXPECT_EXIT(MathFloatToUnsignedCeil(4194304.0f), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: val <= 0x003FFFFF"));
}

// Positions count from 0 at the least significant bit. 0x00F00000 has bits 20 to 23 set, so high
// is 23 and low is 20; a single set bit gives the same answer for both.
TEST(Math, BitPositions) {
    struct Case {
        unsigned val, high, low;
    } cases[] = {
        {1, 0, 0},
        {2, 1, 1},
        {3, 1, 0},
        {0x80000000u, 31, 31},
        {0xFFFFFFFFu, 31, 0},
        {0x00F00000u, 23, 20},
        {0x10001000u, 28, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathHighBitPos(c.val), c.high) << std::hex << c.val;
        EXPECT_EQ(MathLowBitPos(c.val), c.low) << std::hex << c.val;
    }
    // Zero has no set bit, yet the result is 0, the same as for the value 1. A caller that must
    // tell them apart has to test for zero itself.
    EXPECT_EQ(MathHighBitPos(0), 0u);
}

// Fixed entries at the start and end of each table, plus index 127 of the square root tables, the
// last one before the rule switches to the other interval. Unlike the rule test, this one allows
// no deviation.
TEST(Math, TablesHaveTheirKnownRows) {
    struct Row {
        const uint32_t* table;
        int index;
        uint32_t value;
    } rows[] = {
        {MATH_INVERSE_TABLE, 0, 0x7F8040},        {MATH_INVERSE_TABLE, 1, 0x7E823D},
        {MATH_INVERSE_TABLE, 2, 0x7D8631},        {MATH_INVERSE_TABLE, 255, 0x2008},
        {MATH_INVERSE_SQRT_TABLE, 0, 0xB450FD},   {MATH_INVERSE_SQRT_TABLE, 1, 0xB39F1A},
        {MATH_INVERSE_SQRT_TABLE, 127, 0x800000}, {MATH_INVERSE_SQRT_TABLE, 255, 0x3504F4},
        {MATH_SQRT_TABLE, 0, 0x35B99D},           {MATH_SQRT_TABLE, 1, 0x366D95},
        {MATH_SQRT_TABLE, 127, 0x7FFFFF},         {MATH_SQRT_TABLE, 255, 0xB504F3},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.table[row.index], row.value) << row.index;
}

// Every entry agrees with the rule, computed here in double precision, to within one
// unit in the last place.
TEST(Math, TablesFollowTheirRule) {
    for (int i = 0; i < 256; ++i) {
        // The entry is the reciprocal at the middle of interval i, with only the 23 mantissa bits
        // kept. For i = 0 that is 512/513, or 1.9961014 * 2^-1, and the fraction 0.9961014 * 2^23
        // rounds to 0x7F8040.
        float inverse = float(1.0 / (1.0 + (i + 0.5) / 256.0));
        EXPECT_LE(std::abs(int64_t(MATH_INVERSE_TABLE[i]) - int64_t(Bits(inverse) & 0x7FFFFF)), 1)
            << i;

        // The top of the interval that index i selects: [2, 4) for 0..127, [1, 2) above.
        uint32_t top = i < 128 ? 0x40 : 0x3F;
        // The top bit of i lands in the lowest exponent bit and the other seven in the mantissa,
        // because a square root depends on whether the exponent is odd or even. The 0xFFFF fills
        // the remaining bits: i = 127 gives 0x407FFFFF, the last float below 4.
        float x = std::bit_cast<float>((top << 24) | (uint32_t(i) << 16) | 0xFFFF);
        float invSqrt = float(1.0 / std::sqrt(double(x)));
        float sqrt = float(std::sqrt(double(x)));
        // Removes the exponent part that does not belong to the entry. For i = 127 the inverse
        // root is 0.5, bits 0x3F000000, and 0x3F000000 - 0x5E800000 + 0x20000000 = 0x800000. The
        // 64-bit signed type lets the intermediate go negative without wrapping.
        int64_t invSqrtEntry = int64_t(Bits(invSqrt)) - 0x5E800000 + (int64_t(top) << 23);
        // For i = 127 the root is just below 2, bits 0x3FFFFFFF, and taking off 127 << 23 =
        // 0x3F800000 leaves 0x7FFFFF. For i = 255 the amount is 126 << 23, which leaves one
        // exponent bit in the entry.
        int64_t sqrtEntry = int64_t(Bits(sqrt)) - (int64_t(top + 63) << 23);
        EXPECT_LE(std::abs(int64_t(MATH_INVERSE_SQRT_TABLE[i]) - invSqrtEntry), 1) << i;
        EXPECT_LE(std::abs(int64_t(MATH_SQRT_TABLE[i]) - sqrtEntry), 1) << i;
    }
}

// These functions overwrite their argument, so v is set again before each call. The inverse of 2
// comes out as 0.4990 because the entry belongs to the middle of the interval, not to its start.
TEST(Math, FastApproximations) {
    float v = 2.0f;
    MathFastInverse(v);
    EXPECT_NEAR(v, 0.4990f, 0.0001f);
    v = -2.0f;
    MathFastInverse(v);
    EXPECT_NEAR(v, -0.4990f, 0.0001f);
    v = 1.0f;
    MathFastInverseSqrt(v);
    // 1.0 opens an interval that is 1/128 wide, and the square root tables hold the value for the
    // interval's top. The result is therefore the inverse root of about 1 + 1/128, while 3.99,
    // near the top of its interval, gives exactly 0.5.
    EXPECT_FLOAT_EQ(v, float(1.0 / std::sqrt(1.0 + 1.0 / 128)));
    v = 3.99f;
    MathFastInverseSqrt(v);
    EXPECT_EQ(v, 0.5f);
    v = 3.99f;
    MathFastSqrt(v);
    EXPECT_EQ(Bits(v), 0x3FFFFFFFu); // just below 2

    // Relative error over many magnitudes: half an interval for 1/x, a whole one
    // (halved by the root) for the square roots.
    for (float x = 1e-30f; x < 1e30f; x *= 1.0137f) {
        float inv = x, invSqrt = x, sqrt = x;
        MathFastInverse(inv);
        MathFastInverseSqrt(invSqrt);
        MathFastSqrt(sqrt);
        // Half of a 1/256 interval is 1/512 = 0.00195, hence 0.0021. For the roots, 1/128 halved
        // is 0.0039, hence 0.0040. The slack is small, so a coarser table or a wrong index would
        // show.
        ASSERT_NEAR(inv * x, 1.0, 0.0021) << x;
        ASSERT_NEAR(invSqrt * std::sqrt(double(x)), 1.0, 0.0040) << x;
        ASSERT_NEAR(sqrt / std::sqrt(double(x)), 1.0, 0.0040) << x;
    }
}

// Covers the in-place form and the form with a separate output. The vectors have whole lengths, 5
// and 7, so the quotients can be compared exactly.
TEST(Math, Normalize) {
    Coord2f v2 = {3, 4};
    MathNormalize(&v2);
    EXPECT_EQ(v2.x, 0.6f);
    EXPECT_EQ(v2.y, 0.8f);
    // The output starts at 5 so that a call that leaves it untouched fails. A zero vector must
    // give positive zeros, not the NaN that dividing by its length would produce; the bit test
    // rejects -0.0f too.
    Coord2f zero2 = {0, 0}, out2 = {5, 5};
    MathNormalize(&out2, zero2);
    EXPECT_EQ(Bits(out2.x) | Bits(out2.y), 0u);

    Coord3f v3 = {2, -3, 6}, out3;
    MathNormalize(&out3, v3);
    EXPECT_EQ(out3.x, 2.0f / 7);
    EXPECT_EQ(out3.y, -3.0f / 7);
    EXPECT_EQ(out3.z, 6.0f / 7);
    Coord3f zero3 = {0, 0, 0};
    MathNormalize(&zero3);
    EXPECT_EQ(Bits(zero3.x) | Bits(zero3.y) | Bits(zero3.z), 0u);
}

// The projection is clamped to the segment, so points beyond an end yield that end point. For (1,
// 7, -2) the dot product is 4 of a squared length of 16, which puts the result a quarter of the
// way along, at (1, 0, 0).
TEST(Math, ClosestPointOnSegment) {
    const Coord3f a = {0, 0, 0}, b = {4, 0, 0};
    struct Case {
        Coord3f p, expected;
    } cases[] = {
        {{-1, 5, 0}, {0, 0, 0}}, // before A
        {{0, 2, 2}, {0, 0, 0}},  // level with A
        {{9, 1, 0}, {4, 0, 0}},  // past B
        {{4, 0, 3}, {4, 0, 0}},  // level with B
        {{1, 7, -2}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Coord3f out;
        EXPECT_EQ(MathClosestPointOnSegment(&out, c.p, a, b), &out);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.z, c.expected.z);
    }
    Coord3f out;
    // (B - A).(P - A) = 1 of |B - A|^2 = 8.
    MathClosestPointOnSegment(&out, {0.5f, 1, 0}, {1, 1, 1}, {-1, 3, 1});
    // The parameter is 1/8, so A moves by an eighth of (-2, 2, 0) to (0.75, 1.25, 1). All these
    // values are exact in binary, which is why equality holds.
    EXPECT_EQ(out.x, 0.75f);
    EXPECT_EQ(out.y, 1.25f);
    EXPECT_EQ(out.z, 1.0f);
}

// t is the clamped position along the segment, and the distance is measured to that clamped point.
// (8, 5) projects past b, so t is 1 and the squared distance is 3 * 3 + 4 * 4 = 25.
TEST(Math, PointSegmentDistance2) {
    const Coord2f a = {1, 1}, b = {5, 1};
    struct Case {
        Coord2f p;
        float distSq, t;
    } cases[] = {
        {{3, 4}, 9, 0.5f}, {{0, 1}, 1, 0}, {{-2, 5}, 25, 0}, {{8, 5}, 25, 1}, {{2, 1}, 0, 0.25f},
    };
    for (const Case& c : cases) {
        // -1 cannot come out of a clamped projection, so a t that was not written is noticed.
        float t = -1;
        EXPECT_EQ(MathProjectPointSegment2(c.p, a, b, &t), c.distSq);
        EXPECT_EQ(t, c.t);
        EXPECT_EQ(MathDistSqPointSegment2(c.p, a, b), c.distSq);
    }
}

// Each line is a start point and a displacement, and s and t count in units of that displacement;
// the segments meet only if both lie in 0 to 1. In the second row the lines cross at (3, 0), so s
// = 3 / 2 = 1.5 and the segments miss.
TEST(Math, LinesAndSegments2) {
    struct Case {
        Coord2f p1, d1, p2, d2;
        bool lines;
        float s, t;
        bool segments;
    } cases[] = {
        {{0, 0}, {2, 0}, {1, -1}, {0, 2}, true, 0.5f, 0.5f, true},
        {{0, 0}, {2, 0}, {3, -1}, {0, 2}, true, 1.5f, 0.5f, false},   // past segment 1's end
        {{0, 0}, {2, 0}, {1, 1}, {0, 2}, true, 0.5f, -0.5f, false},   // before segment 2
        {{0, 0}, {2, 0}, {1, -1}, {0, -2}, true, 0.5f, -0.5f, false}, // negative denominator
        {{0, 0}, {2, 0}, {1, 1}, {0, -2}, true, 0.5f, 0.5f, true},    // negative denominator
        {{0, 0}, {2, 0}, {2, -1}, {0, 1}, true, 1, 1, true},          // touching end points
        {{0, 0}, {1, 1}, {0, 1}, {2, 2}, false, 0, 0, false},         // parallel
        {{0, 0}, {1, 1}, {1, 1}, {3, 3}, false, 0, 0, false},         // collinear
    };
    for (const Case& c : cases) {
        float s = 99, t = 99;
        EXPECT_EQ(MathIntersectLines2(c.p1, c.d1, c.p2, c.d2, &s, &t), c.lines);
        // For parallel and collinear lines only the false return is checked, so nothing may be
        // assumed about s and t then. Collinear segments count as not intersecting even where they
        // touch.
        if (c.lines) {
            EXPECT_EQ(s, c.s);
            EXPECT_EQ(t, c.t);
        }
        EXPECT_EQ(MathIntersectSegments2(c.p1, c.d1, c.p2, c.d2), c.segments)
            << c.p2.x << "," << c.p2.y;
    }
}

TEST(Math, SegmentsTouchingAtEndPointsInEitherOrder) {
    // Segment 1 runs (0,0)-(2,0); segment 2 points down, so d1 x d2 < 0, and
    // swapping the two makes it positive: both branches must agree at the ends.
    const Coord2f p1 = {0, 0}, d1 = {2, 0}, down = {0, -2};
    struct Case {
        Coord2f p2;
        bool hit;
    } cases[] = {
        {{0, 1}, true},      // s = 0
        {{2, 1}, true},      // s = 1
        {{1, 0}, true},      // t = 0
        {{1, 2}, true},      // t = 1
        {{2, 2}, true},      // s = 1, t = 1
        {{0, 0}, true},      // s = 0, t = 0
        {{-0.5f, 1}, false}, // s < 0
        {{2.5f, 1}, false},  // s > 1
        {{1, -0.5f}, false}, // t < 0
        {{1, 2.5f}, false},  // t > 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathIntersectSegments2(p1, d1, c.p2, down), c.hit) << c.p2.x << "," << c.p2.y;
        EXPECT_EQ(MathIntersectSegments2(c.p2, down, p1, d1), c.hit) << c.p2.x << "," << c.p2.y;
    }
}

// The line test reports where the infinite line enters and leaves; the segment test asks whether
// t1 to t2 overlaps 0 to 1. That is why a segment wholly inside, with -0.5 and 1.5, still hits
// although it never crosses the edge. A zero direction is a miss even from inside.
TEST(Math, Circles2) {
    const Circle2f circle = {2, 0, 1};
    struct Case {
        Coord2f p, d;
        bool line;
        float t1, t2;
        bool segment;
    } cases[] = {
        {{0, 0}, {4, 0}, true, 0.25f, 0.75f, true},   // through
        {{0, 0}, {1, 0}, true, 1, 3, true},           // ends on the circle
        {{0, 0}, {0.5f, 0}, true, 2, 6, false},       // stops short
        {{1.5f, 0}, {1, 0}, true, -0.5f, 1.5f, true}, // wholly inside
        {{0, 2}, {4, 0}, false, 0, 0, false},         // misses
        {{1.5f, 0}, {0, 0}, false, 0, 0, false},      // zero direction, inside the circle
        {{5, 0}, {1, 0}, true, -4, -2, false},        // behind the start
    };
    for (const Case& c : cases) {
        float t1 = 99, t2 = 99;
        EXPECT_EQ(MathIntersectLineCircle2(circle, c.p, c.d, &t1, &t2), c.line) << c.p.x;
        if (c.line) {
            EXPECT_EQ(t1, c.t1);
            EXPECT_EQ(t2, c.t2);
        }
        EXPECT_EQ(MathSegmentHitsCircle2(circle, c.p, c.d, &t1, &t2), c.segment) << c.p.x;
    }
}

// Entry and exit along an unnormalised ray; a ray starting inside enters behind its
// origin; a tangent enters and leaves at once.
TEST(Math, RayCircle) {
    struct Case {
        float px, py, dx, dy;
        bool hit;
        float t1, t2;
    } cases[] = {
        {0, 0, 0, 0, false, 0, 0},    // zero direction
        {-10, 3, 1, 0, false, 0, 0},  // passes above the circle
        {-10, 0, 1, 0, true, 8, 12},  // through the middle
        {-10, 0, 2, 0, true, 4, 6},   // twice as fast: half the parameters
        {0, 0, 0, -1, true, -2, 2},   // from inside
        {-10, 2, 1, 0, true, 10, 10}, // tangent
        {10, 0, 1, 0, true, -12, -8}, // the circle behind: the line still crosses it
    };
    for (const Case& c : cases) {
        float t1 = 99, t2 = 99;
        ASSERT_EQ(MathRayCircle(0, 0, 2, c.px, c.py, c.dx, c.dy, &t1, &t2), c.hit) << c.px << c.py;
        if (c.hit) {
            EXPECT_EQ(t1, c.t1) << c.px << c.py;
            EXPECT_EQ(t2, c.t2) << c.px << c.py;
        }
    }
    float t1, t2;
    // A circle away from the origin, to show that the centre is taken into account. From y = -40
    // downwards the edge is met at -45 and left at -55, which gives 5 and 15.
    ASSERT_TRUE(MathRayCircle(100, -50, 5, 100, -40, 0, -1, &t1, &t2));
    EXPECT_EQ(t1, 5);
    EXPECT_EQ(t2, 15);
}

TEST(Math, PlaneFromPoints) {
    Plane4f plane;
    EXPECT_EQ(MathPlaneFromPoints(&plane, {0, 0, 5}, {1, 0, 5}, {0, 1, 5}), &plane);
    // (p2 - p1) x (p0 - p1) = (-1, 1, 0) x (-1, 0, 0) = (0, 0, 1)
    EXPECT_EQ(plane.a, 0);
    // The normal has unit length and the plane satisfies a*x + b*y + c*z + d = 0, so d is -5 for a
    // plane at z = 5. The order of the points decides which way the normal faces.
    EXPECT_EQ(plane.b, 0);
    EXPECT_EQ(plane.c, 1);
    EXPECT_EQ(plane.d, -5);

    MathPlaneFromPoints(&plane, {1, 2, 3}, {4, -1, 2}, {0, 5, -2});
    for (Coord3f p : {Coord3f{1, 2, 3}, Coord3f{4, -1, 2}, Coord3f{0, 5, -2}})
        EXPECT_NEAR(plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d, 0, 1e-5f);
    EXPECT_NEAR(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c, 1, 1e-6f);
}

// Results that are stored or compared must have the same bits on every build: a
// digest of many results, the same constant for host and Windows.
TEST(Math, SameBitsOnEveryBuild) {
    uint32_t seed = 12345, digest = 0;
    auto next = [&] {
        // Unsigned overflow wraps by definition, so the sequence is the same everywhere. The upper
        // 24 bits, less 0x800000, fit a float exactly, and dividing by 65536 gives exact values
        // from -128 to just below 128.
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) - 0x800000) / 65536.0f;
    };
    auto mix = [&](float f) { digest = (digest ^ Bits(f)) * 16777619u; };
    for (int i = 0; i < 2000; ++i) {
        // Braced lists are evaluated left to right, so the draws reach the same components with
        // every compiler. Passing next() as several function arguments would lose that guarantee.
        Coord3f p = {next(), next(), next()}, a = {next(), next(), next()},
                b = {next(), next(), next()}, out;
        MathClosestPointOnSegment(&out, p, a, b);
        mix(out.x), mix(out.y), mix(out.z);
        Plane4f plane;
        MathPlaneFromPoints(&plane, p, a, b);
        mix(plane.a), mix(plane.b), mix(plane.c), mix(plane.d);
        Coord2f p2 = {p.x, p.y}, a2 = {a.x, a.y}, b2 = {b.x, b.y}, d2 = {p.z, a.z};
        float t1 = 0, t2 = 0;
        mix(MathProjectPointSegment2(p2, a2, b2, &t1));
        mix(t1);
        // The parameters are mixed in only on a hit, so the digest also depends on the yes or no
        // answer itself.
        if (MathIntersectLines2(p2, a2, b2, d2, &t1, &t2))
            mix(t1), mix(t2);
        if (MathIntersectLineCircle2({b.z, p.x, 40}, p2, a2, &t1, &t2))
            mix(t1), mix(t2);
        // The small offset keeps the input above zero, where an inverse square root has no finite
        // value.
        float f = std::fabs(p.x) + 1e-3f;
        MathFastInverseSqrt(f);
        mix(f);
        mix(MathFloor(p.y));
    }
    // The constant belongs to this exact sequence: adding, removing or reordering a mix() or
    // next() call changes it. A mismatch shows that some bit differs but not which function caused
    // it.
    EXPECT_EQ(digest, 801259191u);
}

TEST(Math, Vec3LerpAndRotateAxis) {
    Coord3f out;
    MathVec3Lerp(&out, {1, 2, 3}, {5, -2, 3}, 0.25f);
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(out.y, 1);
    EXPECT_EQ(out.z, 3);
    // The turn is clockwise seen from the axis' tip (world z points down): a quarter
    // turn about +z takes x to -y; the axis itself stays; about x, y goes to -z.
    struct Case {
        // The axes used here have unit length. The checks allow 1e-6 because the float angles only
        // come close to pi and pi / 2.
        Coord3f v, axis;
        float angle;
        Coord3f want;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 1}, 1.5707964f, {0, -1, 0}},
        {{0, 0, 2}, {0, 0, 1}, 0.7f, {0, 0, 2}},
        {{0, 1, 0}, {1, 0, 0}, 1.5707964f, {0, 0, -1}},
        {{3, 4, 0}, {0, 0, 1}, 3.1415927f, {-3, -4, 0}},
    };
    for (const Case& c : cases) {
        MathVec3RotateAxis(&out, c.v, c.axis, c.angle);
        EXPECT_NEAR(out.x, c.want.x, 1e-6f);
        EXPECT_NEAR(out.y, c.want.y, 1e-6f);
        EXPECT_NEAR(out.z, c.want.z, 1e-6f);
    }
}

// The tolerance is absolute, which suits results between -1 and 1 but says little about relative
// accuracy near a zero crossing.
TEST(Math, PortableTrigMatchesTheCLibrary) {
    for (double x = -40.0; x <= 40.0; x += 0.0173) {
        EXPECT_NEAR(MathSin(x), std::sin(x), 4e-16) << x;
        EXPECT_NEAR(MathCos(x), std::cos(x), 4e-16) << x;
    }
    // Far out the reduction by a rounded 2 pi costs accuracy, never the range.
    for (double x : {1e5 + 0.3, -7e5, 3e8}) {
        // The error in the rounded 2 pi is multiplied by the number of turns removed, so the
        // allowance grows with x: at 3e8 it is 3e-7.
        EXPECT_NEAR(MathSin(x), std::sin(x), std::fabs(x) * 1e-15) << x;
        EXPECT_NEAR(MathCos(x), std::cos(x), std::fabs(x) * 1e-15) << x;
    }
    // Both halves of acos' range split, their bounds and the ends.
    for (double x = -1.0; x <= 1.0; x += 1.0 / 1024)
        EXPECT_NEAR(MathAcos(x), std::acos(x), 2e-15) << x;
    EXPECT_EQ(MathAcos(1.0), 0.0);
    EXPECT_NEAR(MathAcos(-1.0), 3.141592653589793, 1e-15);
    // Input outside -1 to 1 gives NaN and is not clamped, so a caller whose cosine may exceed 1
    // through rounding has to clamp it first.
    EXPECT_TRUE(std::isnan(MathAcos(1.0000001)));
    EXPECT_TRUE(std::isnan(MathAcos(std::nan(""))));
    EXPECT_TRUE(std::isnan(MathSin(INFINITY)));
    EXPECT_EQ(MathSin(0.0), 0.0);
    EXPECT_EQ(MathCos(0.0), 1.0);
}

// The remainder of two doubles is itself a double, so no rounding is allowed and the bits must
// match. The sign follows x: -7.5 by 2 gives -1.5, and 7.5 by -2 gives 1.5. 1e300 by 3 tests a
// huge quotient, 1e-310 a subnormal divisor.
TEST(Math, FmodIsExact) {
    struct Case {
        double x, y;
    } cases[] = {{7.5, 2}, {-7.5, 2}, {7.5, -2}, {1e300, 3}, {5.0, 5.0}, {4.9, 5.0},
                 {0.1, 0.03}, {-1e-300, 1e-310}, {123456.789, 0.001}, {0.0, 1.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(std::bit_cast<uint64_t>(MathFmod(c.x, c.y)),
                  std::bit_cast<uint64_t>(std::fmod(c.x, c.y)))
            << c.x << " " << c.y;
    }
    EXPECT_TRUE(std::isnan(MathFmod(1, 0)));
    EXPECT_TRUE(std::isnan(MathFmod(INFINITY, 1)));
    EXPECT_EQ(MathFmod(3, INFINITY), 3);
}

// The portable routines give the same bits on host and Windows: a digest over many
// results, one constant for every build.
TEST(Math, PortableTrigSameBitsOnEveryBuild) {
    uint64_t digest = 0;
    auto mix = [&](double d) { digest = (digest ^ std::bit_cast<uint64_t>(d)) * 1099511628211ull; };
    for (int i = -3000; i <= 3000; ++i) {
        double x = i * 0.0123456789;
        mix(MathSin(x));
        mix(MathCos(x));
        // i / 3000.0 runs from exactly -1 to exactly 1, so both ends of the domain enter the
        // digest and no NaN does.
        mix(MathAcos(i / 3000.0));
        mix(MathFmod(x * 1000.0, 0.7));
        Coord3f out;
        MathVec3RotateAxis(&out, {1, 2, 3}, {0.6f, 0, 0.8f}, float(x));
        mix(out.x), mix(out.y), mix(out.z);
    }
    EXPECT_EQ(digest, 17308360199147714060ull);
}

// The area is half the length of the cross product of two edges, so it has no sign and reversing
// the points leaves it at 4 * 3 / 2 = 6. Degenerate triangles give exactly 0 here because small
// whole coordinates cancel without rounding.
TEST(Math, TriangleArea) {
    EXPECT_EQ(MathTriangleArea({0, 0, 0}, {4, 0, 0}, {0, 3, 0}), 6);
    // Either winding, any plane.
    EXPECT_EQ(MathTriangleArea({1, 1, 1}, {1, 1, 4}, {1, 5, 1}), 6);
    EXPECT_EQ(MathTriangleArea({0, 3, 0}, {4, 0, 0}, {0, 0, 0}), 6);
    // Degenerate: a repeated point, or three points on a line.
    EXPECT_EQ(MathTriangleArea({2, 2, 2}, {2, 2, 2}, {5, 1, 0}), 0);
    EXPECT_EQ(MathTriangleArea({0, 0, 0}, {1, 2, 3}, {2, 4, 6}), 0);
}

} // namespace
