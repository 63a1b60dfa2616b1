/*
 * Checks critically damped smoothing of one, two and three values towards a target, then a few
 * small vector and bit helpers. Each update call advances value and velocity in place by one time
 * step. The wider springs are compared with single ones run in step, so the scalar version serves
 * as their reference.
 */
#include "Base/Rtl/Smooth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(Smooth, StepMatchesTheSeries) {
    // x = 0.2, decay = 1 / 1.221333..., temp = -20.
    SmoothSpring s = {1.0f, 0, 100, 0};
    SmoothSpringUpdate(&s, 0.1f);
    // With time 1, x is 2 * 0.1 and the decay's divisor is 1 + x + x^2/2 + x^3/6. The start is 100
    // below the target; adding temp gives -120, scaled and added to 100.
    EXPECT_NEAR(s.value, 100 - 120 / 1.2213333f, 1e-4);
    EXPECT_NEAR(s.value, 1.747f, 1e-3);
    EXPECT_NEAR(s.velocity, 40 / 1.2213333f, 1e-4);

    SmoothSpring still = {0.3f, 7, 7, 0};
    for (float dt : {0.0f, 0.016f, 5.0f}) {
        SmoothSpringUpdate(&still, dt);
        EXPECT_EQ(still.value, 7);
        EXPECT_EQ(still.velocity, 0);
    }
    // With no time passed the decay is 1, so value and velocity must come back exactly, even in
    // motion.
    SmoothSpring moving = {1.0f, 3, 50, 12};
    SmoothSpringUpdate(&moving, 0);
    EXPECT_EQ(moving.value, 3);
    EXPECT_EQ(moving.velocity, 12);
}

TEST(Smooth, ApproachesWithoutOvershoot) {
    SmoothSpring s = {0.5f, 0, 10, 0};
    float last = 0;
    // 300 frames are 5 seconds, ten times the smoothing time of 0.5.
    for (int frame = 0; frame < 300; ++frame) {
        SmoothSpringUpdate(&s, 1 / 60.0f);
        EXPECT_GE(s.value, last);
        EXPECT_LE(s.value, 10);
        last = s.value;
    }
    EXPECT_NEAR(s.value, 10, 1e-3);
}

TEST(Smooth, AxesAreIndependent) {
    SmoothSpring one = {0.7f, 1, 9, 2};
    SmoothSpring2 two = {0.7f, 1, -4, 9, -4, 2, 0};
    SmoothSpring3 three = {0.7f, {1, -4, 5}, {9, -4, -6}, {2, 0, 1}};
    SmoothSpring refZ = {0.7f, 5, -6, 1};
    for (int frame = 0; frame < 20; ++frame) {
        SmoothSpringUpdate(&one, 0.05f);
        SmoothSpringUpdate(&refZ, 0.05f);
        SmoothSpring2Update(&two, 0.05f);
        SmoothSpring3Update(&three, 0.05f);
    }
    // Compared exactly, because each axis must go through the same arithmetic as the single
    // spring. The y axis starts at rest on its target and must stay there.
    EXPECT_EQ(two.valueX, one.value);
    EXPECT_EQ(two.velocityX, one.velocity);
    EXPECT_EQ(two.valueY, -4);
    EXPECT_EQ(two.velocityY, 0);
    EXPECT_EQ(three.value.x, one.value);
    EXPECT_EQ(three.value.y, -4);
    EXPECT_EQ(three.value.z, refZ.value);
    EXPECT_EQ(three.velocity.z, refZ.velocity);
}

TEST(MathVec, SmallHelpers) {
    struct {
        unsigned val;
        bool pow2;
        unsigned lowBit;
    } cases[] = {{0, true, 0},           {1, true, 1},           {2, true, 2},
                 {3, false, 1},          {12, false, 4},         {0x80000000u, true, 0x80000000u},
                 {0xFFFFFFFFu, false, 1}, {0x80000001u, false, 1}, {4096, true, 4096}};
    // Zero counts as a power of two and has no low bit; 12 is binary 1100, so its lowest set bit
    // is 4.
    for (const auto& c : cases) {
        EXPECT_EQ(MathIsPow2(c.val), c.pow2) << c.val;
        EXPECT_EQ(MathLowBitValue(c.val), c.lowBit) << c.val;
    }
    Coord3f x = {1, 0, 0}, y = {0, 1, 0}, out;
    MathCross(&out, x, y);
    EXPECT_EQ(out.z, 1);
    MathCross(&out, y, x);
    EXPECT_EQ(out.z, -1);
    Coord3f a = {2, 3, 4};
    MathCross(&a, a, y); // aliasing the output
    EXPECT_EQ(a.x, -4);
    EXPECT_EQ(a.z, 2);
    MathVec3Sub(&out, {5, 5, 5}, {1, 2, 3});
    EXPECT_EQ(MathVec3LengthSq(out), 16 + 9 + 4);
    Coord2f mid = MathVec2Lerp({0, 10}, {4, 20}, 0.25f);
    EXPECT_EQ(mid.x, 1);
    EXPECT_EQ(mid.y, 12.5f);
    // A rectangle of zero width is valid; only a far edge before the near one asserts.
    Coord2f size = MathRectGetSize({1, 2, 1, 7});
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 5);
    EXPECT_EXIT(MathRectGetSize({1, 2, 0.5f, 7}), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Assertion: MathRectIsValid(rect)"));
}

} // namespace
