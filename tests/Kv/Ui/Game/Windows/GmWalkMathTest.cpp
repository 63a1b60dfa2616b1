// The walking arithmetic, as tables worked by hand: the move direction of the keys, the
// turn ramp's steps, the stick's heading and the re-send thresholds at their limits.
#include "Kv/Ui/Game/GmWalkMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float GM_WALK_MATH_EPS = 1e-5f;

} // namespace

TEST(GmWalkMathTest, KeysGiveTheMoveDirection) {
    const float r5 = 1 / std::sqrt(5.0f), r2 = 1 / std::sqrt(2.0f);
    const struct {
        Coord2f d;
        int32_t forward, strafe;
        Coord2f m;
    } cases[] = {
        {{1, 0}, 1, 0, {1, 0}},
        {{1, 0}, -1, 0, {-1, 0}},
        {{1, 0}, 0, 1, {0, -1}}, // positive strafe is to the right of d
        {{1, 0}, 0, -1, {0, 1}},
        {{1, 0}, 1, 1, {2 * r5, -r5}}, // unit(2f + s): 26.6° off forward
        {{1, 0}, 1, -1, {2 * r5, r5}},
        {{1, 0}, -1, 1, {-r2, -r2}}, // unit(f + s): 45° off backward
        {{0, 1}, 1, 1, {r5, 2 * r5}},
        {{0, 1}, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        const Coord2f m = GmWalkMoveDir(c.d, c.forward, c.strafe);
        EXPECT_NEAR(m.x, c.m.x, GM_WALK_MATH_EPS) << c.forward << " " << c.strafe;
        EXPECT_NEAR(m.y, c.m.y, GM_WALK_MATH_EPS) << c.forward << " " << c.strafe;
    }
    const Coord2f lean = GmWalkMoveDir({1, 0}, 1, 1);
    EXPECT_NEAR(std::atan2(-lean.y, lean.x) * 180 / GM_WALK_PI, 26.565f, 1e-3f);
}

TEST(GmWalkMathTest, TurnRampStepsAtHalfThreeQuartersAndOneSecond) {
    const struct {
        float ramp, factor;
    } cases[] = {
        {0, 0.425f},     {0.4999f, 0.425f},
        {0.5f, 0.565f},  {0.7499f, 0.565f},
        {0.75f, 0.752f}, {0.9999f, 0.752f},
        {1.0f, 1.0f},    {std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmWalkRampFactor(c.ramp), c.factor) << c.ramp;
}

TEST(GmWalkMathTest, StickHeadingTurnsTheViewHeading) {
    const float half = GM_WALK_PI / 2;
    const struct {
        Coord2f view, stick;
        float angle;
    } cases[] = {
        {{1, 0}, {0, 1}, 0},       // stick ahead: along the view
        {{1, 0}, {1, 0}, -half},   // stick right: to the right of the view
        {{1, 0}, {-1, 0}, half},   // stick left
        {{0, 1}, {0, 1}, half},    // the view turned a quarter
        {{0, 2}, {0, 0.5f}, half}, // lengths do not count
        {{-1, 0}, {0, -1}, 0},     // back, seen from behind: +x
    };
    for (const auto& c : cases)
        EXPECT_NEAR(GmWalkStickAngle(c.view, c.stick), c.angle, GM_WALK_MATH_EPS)
            << c.stick.x << "," << c.stick.y;
}

TEST(GmWalkMathTest, Atan2MatchesTheLibraryOnEveryQuadrant) {
    for (int i = 0; i < 16; ++i) {
        const float a = -3.0f + 0.4f * float(i);
        const float x = std::cos(a) * 3, y = std::sin(a) * 3;
        EXPECT_NEAR(GmWalkAtan2(y, x), std::atan2(y, x), 2e-6f) << a;
        const Coord2f back = GmWalkFromAngle(GmWalkAtan2(y, x));
        EXPECT_NEAR(back.x, std::cos(a), 2e-6f);
        EXPECT_NEAR(back.y, std::sin(a), 2e-6f);
    }
    EXPECT_EQ(GmWalkAtan2(0, 0), 0.0f);
}

TEST(GmWalkMathTest, DirectionResendThresholdsAtTheirLimits) {
    const float wide = 0.268f, fine = 0.0003f;
    const struct {
        float drift;
        uint32_t sinceMs;
        bool send;
    } cases[] = {
        {1.0f, 249, false}, // never before 250 ms
        {wide, 250, true},  // 30° at 250 ms
        {std::nextafter(wide, 0.0f), 250, false},
        {std::nextafter(wide, 0.0f), 499, false},
        {fine, 499, false}, // 1° waits for 500 ms
        {fine, 500, true},
        {std::nextafter(fine, 0.0f), 500, false},
        {std::nextafter(fine, 0.0f), 100000, false},
        {std::numeric_limits<float>::quiet_NaN(), 1000, false}, // no last target
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmWalkDirChanged(c.drift, c.sinceMs), c.send) << c.drift << " " << c.sinceMs;
    EXPECT_EQ(GmWalkDrift({1, 0}, {0, 1}), 2.0f);
}

TEST(GmWalkMathTest, UnitOfNothingOrNonFiniteIsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Coord2f& v : {Coord2f{0, 0}, Coord2f{inf, 1}, Coord2f{nan, 0}, Coord2f{1, -inf}}) {
        const Coord2f u = GmWalkUnit(v);
        EXPECT_EQ(u.x, 0.0f);
        EXPECT_EQ(u.y, 0.0f);
    }
    const Coord2f u = GmWalkUnit({3, -4});
    EXPECT_FLOAT_EQ(u.x, 0.6f);
    EXPECT_FLOAT_EQ(u.y, -0.8f);
}
