// Floaters on plain numbers: the three floater splines (every key, the ends, values
// worked by hand between keys), the rows' fade, the model floaters' size factor and the
// spacing of a new floater against the live ones.
#include "Kv/Ui/Game/AgentText/AtFloat.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

float Curve(uint32_t spline, uint32_t curve, float time) {
    const AtSplineCurve& c = AtFloatSpline(spline).curves[curve];
    return AtSplineEvaluate(c.keys, c.count, time, c.cubic);
}

class AtFloatSplineTest : public ::testing::Test {
protected:
    void SetUp() override { AtModelFloatInitialize(); }
};

TEST_F(AtFloatSplineTest, EveryKeyGivesItsValueAndTheEndsClamp) {
    for (uint32_t s = 0; s < FLOATER_SPLINES; ++s) {
        EXPECT_EQ(AtFloatSpline(s).duration, 1.25f) << "spline " << s;
        for (uint32_t c = 0; c < AT_SPLINE_CURVES; ++c) {
            const AtSplineCurve& curve = AtFloatSpline(s).curves[c];
            for (uint32_t k = 0; k < curve.count; ++k)
                EXPECT_EQ(Curve(s, c, curve.keys[k].time), curve.keys[k].value)
                    << "spline " << s << " curve " << c << " key " << k;
            EXPECT_EQ(Curve(s, c, -1.0f), curve.keys[0].value) << "before the first key";
            EXPECT_EQ(Curve(s, c, 9.0f), curve.keys[curve.count - 1].value) << "after the last";
        }
        // Every floater is clear at its duration, and destroyed.
        EXPECT_EQ(Curve(s, AT_SPLINE_ALPHA, 1.25f), 0.0f) << "spline " << s;
    }
    // The stored keys, as 32-bit floats.
    EXPECT_EQ(Curve(0, AT_SPLINE_ALPHA, 0.0f), 0.001f);
    EXPECT_EQ(Curve(1, AT_SPLINE_SCALE, 0.07879f), 1.230104f);
    EXPECT_EQ(Curve(2, AT_SPLINE_SCALE, 0.218691f), 0.757401f);
    for (float t : {0.0f, 0.3f, 1.0f, 1.25f})
        EXPECT_EQ(Curve(2, AT_SPLINE_RISE, t), 22.102146f) << "one key: constant";
    EXPECT_EQ(Curve(0, AT_SPLINE_SCALE, 0.7f), 0.757401f);
    EXPECT_EQ(Curve(1, AT_SPLINE_SCALE, 1.0f), 0.88414f) << "past its last key";
}

TEST_F(AtFloatSplineTest, BetweenKeysLinearAndCatmullRom) {
    // Linear: half way from 42.102146 to 150.
    EXPECT_NEAR(Curve(0, AT_SPLINE_RISE, 0.625f), 96.051073f, 1e-4f);
    EXPECT_NEAR(Curve(2, AT_SPLINE_SCALE, 0.218691f / 4.0f), 0.432134f + 0.325267f / 4.0f, 1e-6f);
    // Two keys repeat the ends: Hermite with both tangents (b - a) / 2, at u = 0.25:
    // 0.84375 a + 0.15625 b + 0.09375 (b - a) / 2.
    EXPECT_NEAR(Curve(1, AT_SPLINE_RISE, 0.3125f), 64.0188976f, 1e-4f);
    // The first segment of spline 0's alpha repeats key 0 before it and reads key 2
    // after: u = 0.1 / 0.200865, tangents (0.37137 - 0.001) / 2 and (1 - 0.001) / 2.
    EXPECT_NEAR(Curve(0, AT_SPLINE_ALPHA, 0.1f), 0.1460687f, 1e-5f);
    // A middle segment reads one key on each side: (0.424039, 1) to (0.837391, 1) with
    // neighbours 0.37137 and 0.37137 bulges above 1 half way (the animation clamps it).
    EXPECT_NEAR(Curve(0, AT_SPLINE_ALPHA, 0.630715f), 1.0f + 2.0f * 0.125f * 0.62863f / 2.0f,
                1e-4f);
}

TEST(AtSplineEvaluate, ShortAndDegenerateKeyLists) {
    EXPECT_EQ(AtSplineEvaluate(nullptr, 0, 0.5f, true), 0.0f);
    const AtSplineKey same[] = {{1.0f, 2.0f}, {1.0f, 6.0f}, {3.0f, 10.0f}};
    EXPECT_EQ(AtSplineEvaluate(same, 3, 0.5f, false), 2.0f);
    EXPECT_EQ(AtSplineEvaluate(same, 3, 2.0f, false), 8.0f);
    EXPECT_EQ(AtSplineEvaluate(same, 3, 1.0f, false), 2.0f) << "the first key at that time";
}

TEST(AtFloatRows, FadeInHoldAndFadeOut) {
    const struct {
        uint32_t row;
        float travelled;
        uint32_t alpha;
    } cases[] = {
        {0, 0.0f, 0},    {0, 1.0f, 102},  {0, 2.5f, 255}, {0, 25.0f, 255},
        {0, 40.0f, 102}, {0, 50.0f, 0},   {1, 5.0f, 102}, {1, 12.5f, 255},
        {1, 37.5f, 255}, {1, 45.0f, 102}, {1, -3.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtFloatAlpha(g_atFloatRows[c.row], c.travelled), c.alpha)
            << "row " << c.row << " at " << c.travelled;
    // 50 units at 40 and at 25 a second: 1.25 s and 2 s.
    EXPECT_EQ(g_atFloatRows[0].distance / g_atFloatRows[0].speed, 1.25f);
    EXPECT_EQ(g_atFloatRows[1].distance / g_atFloatRows[1].speed, 2.0f);
}

TEST(AtModelFloatSizeFactor, PreferenceTextScaleAndDistance) {
    const struct {
        float textScale;
        uint32_t floaterScale;
        bool distance;
        float distanceSq, factor;
    } cases[] = {
        {1.0f, 0, false, 0.0f, 0.7f},
        {1.0f, 100, false, 0.0f, 1.5f},
        {1.0f, 50, false, 0.0f, 1.1f},
        {0.5f, 100, false, 0.0f, 1.5f}, // a small text scale never enlarges
        {2.0f, 100, false, 0.0f, 0.75f},
        {2.0f, 0, false, 0.0f, 0.5f},   // 0.35 is raised to the floor
        {1.0f, 100, true, 0.0f, 1.65f}, // beside the camera: 1.1
        {1.0f, 100, true, 3000000.0f, 1.2f},
        {1.0f, 100, true, 1e9f, 0.5f}, // far away: below zero, raised to the floor
        {1.4f, 0, false, 0.0f, 0.5f},  // exactly at the floor
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AtModelFloatSizeFactor(c.textScale, c.floaterScale, c.distance, c.distanceSq),
                    c.factor, 1e-5f)
            << c.textScale << " " << c.floaterScale << " " << c.distanceSq;
}

// Floaters whose rectangles are set by hand, listed as the live ones.
class AtFloatSpacingTest : public ::testing::Test {
protected:
    void SetUp() override {
        AtFloatInitialize();
        AtFloatTestResetDirection();
    }
    void TearDown() override { m_live.clear(); }
    AtFloat* Live(const AtRect& rect) {
        m_live.push_back(std::make_unique<AtFloat>(0));
        AtFloat* floater = m_live.back().get();
        floater->m_rect = rect;
        floater->Append();
        return floater;
    }
    static std::unique_ptr<AtFloat> New(const AtRect& rect) {
        auto floater = std::make_unique<AtFloat>(0);
        floater->m_rect = rect;
        floater->m_position = {rect.left, rect.top};
        return floater;
    }
    std::vector<std::unique_ptr<AtFloat>> m_live;
};

TEST_F(AtFloatSpacingTest, ConsecutiveFloatersGoToAlternateSides) {
    Live({0, 0, 10, 10});
    auto first = New({2, 0, 12, 10});
    first->StackAway(4.0f);
    // Left by 12 - 0, clear of the live one, then the gap further.
    EXPECT_EQ(first->m_rect.left, -14.0f);
    EXPECT_EQ(first->m_rect.right, -4.0f);
    EXPECT_EQ(first->m_offset.x, -16.0f);
    EXPECT_EQ(first->m_position.x, -14.0f);
    auto second = New({2, 0, 12, 10});
    second->StackAway(4.0f);
    EXPECT_EQ(second->m_rect.left, 18.0f) << "right by the same 12, then the gap";
    EXPECT_EQ(second->m_offset.x, 16.0f);
    auto third = New({2, 0, 12, 10});
    third->StackAway(10.0f);
    EXPECT_EQ(third->m_rect.left, -20.0f);
}

TEST_F(AtFloatSpacingTest, RightwardStepsRepeatUntilClearOfEveryFloater) {
    Live({0, 0, 10, 10});
    Live({10.5f, 0, 20, 10});
    auto left = New({-50, 0, -40, 10});
    left->StackAway(4.0f); // uses up the leftward turn without moving
    EXPECT_EQ(left->m_rect.left, -50.0f) << "nothing overlapped: no step, no gap";
    auto floater = New({1, 0, 11, 10});
    floater->StackAway(4.0f);
    // Past the first by 11 onto the second, then past the second by 22 - 10.5.
    EXPECT_EQ(floater->m_rect.left, 1.0f + 11.0f + 11.5f + 4.0f);
    EXPECT_EQ(floater->m_rect.right, 11.0f + 11.0f + 11.5f + 4.0f);
}

TEST_F(AtFloatSpacingTest, TouchingOrApartIsNoOverlap) {
    Live({0, 0, 10, 10});
    for (const AtRect& rect : {AtRect{10, 0, 20, 10}, AtRect{-10, 0, 0, 10}, AtRect{0, 10, 10, 20},
                               AtRect{0, -10, 10, 0}}) {
        auto floater = New(rect);
        floater->StackAway(4.0f);
        EXPECT_EQ(floater->m_rect.left, rect.left);
        EXPECT_EQ(floater->m_offset.x, 0.0f);
    }
    auto barely = New({9.75f, 9.75f, 19.75f, 19.75f});
    barely->StackAway(4.0f);
    EXPECT_NE(barely->m_rect.left, 9.75f) << "a quarter unit of overlap moves it";
}

TEST_F(AtFloatSpacingTest, ListKeepsTheOrderAndForgetsTheDead) {
    AtFloat* a = Live({0, 0, 1, 1});
    AtFloat* b = Live({0, 0, 1, 1});
    AtFloat* c = Live({0, 0, 1, 1});
    EXPECT_EQ(AtFloatCount(), 3u);
    a->Append(); // moved to the tail
    EXPECT_EQ(AtFloatAt(0), b);
    EXPECT_EQ(AtFloatAt(2), a);
    m_live.erase(m_live.begin() + 1); // b dies
    EXPECT_EQ(AtFloatCount(), 2u);
    EXPECT_EQ(AtFloatAt(0), c);
    m_live.clear();
    EXPECT_EQ(AtFloatCount(), 0u);
}

} // namespace
