// Streak trails laid behind a stand-in model's two points, their fading and slots.
#include "AvTestFixture.h"

#include "Kv/AgentView/AvStreak.h"

#include <cmath>

class AvStreakTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        m_model = AvStandInCreate();
        Move(0);
    }
    void TearDown() override {
        AvStreakTrailShutdown();
        AvModel().close(m_model);
        AvTest::TearDown();
    }
    // The blade from (x, 0, 0) to (x, 0, 10).
    void Move(float x) {
        AvStandInGet(m_model)->linkPoints[STREAK_POINT_KEY] = {{x, 0, 0}, {x, 0, 10}};
    }
    void Start(uint32_t count, float fadeTime, float duration, uint8_t alpha = 200) {
        const Coord3f points[2] = {{0, 0, 0}, {0, 0, 10}};
        AvStreakTrailInit(&m_trail, {count, fadeTime, 0, 0, 0, 0, alpha}, m_model, duration,
                          points);
    }
    const AvStreakVertex* Segment(uint32_t slot) const {
        return &m_trail.vertices[slot * STREAK_VERTICES_PER_SEGMENT];
    }
    static uint32_t Alpha(const AvStreakVertex& v) { return v.color >> 24; }

    HModel m_model = nullptr;
    AvStreakTrail m_trail;
};

TEST_F(AvStreakTest, ClassBytesBecomeMaterialAdjustments) {
    struct Case {
        uint8_t byte;
        float steps;
    } cases[] = {{0, 0}, {99, 99}, {127, 127}, {0xFF, 99}, {0x80, -28}, {0x9C, 0}, {0x9B, -1}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AvStreakHue(int8_t(c.byte)), c.steps * 0.06283185631036758f) << +c.byte;
    EXPECT_FLOAT_EQ(AvStreakScale(int8_t(0xF6)), 0.9f);
    EXPECT_FLOAT_EQ(AvStreakScale(100), 2.0f);

    const AvStreakClass row = AvStreakGetClass(3); // {128, 0.3, 0, 0x80F60013}
    EXPECT_EQ(row.segmentCount, 128u);
    EXPECT_FLOAT_EQ(row.fadeTime, 0.3f);
    EXPECT_EQ(row.textureFileId, 0u);
    EXPECT_EQ(row.hue, 0x13);
    EXPECT_EQ(row.saturation, 0);
    EXPECT_EQ(row.value, -10);
    EXPECT_EQ(row.alpha, 0x80);
    EXPECT_EQ(AvStreakGetClass(STREAK_CLASSES - 1).textureFileId, 9192u);
}

TEST_F(AvStreakTest, TrailPointsFallBackToTheModelPoint) {
    AvStandInModel* m = AvStandInGet(m_model);
    Coord3f p[2];
    EXPECT_TRUE(AvStreakGetPoints(m_model, false, p));
    EXPECT_FLOAT_EQ(p[1].z, 10);

    m->linkPoints[STREAK_POINT_KEY] = {{1, 2, 3}}; // one is not enough
    m->linkPoints[0] = {{4, 5, 6}};
    EXPECT_FALSE(AvStreakGetPoints(m_model, false, p));
    ASSERT_TRUE(AvStreakGetPoints(m_model, true, p));
    EXPECT_FLOAT_EQ(p[0].z, 1);
    EXPECT_FLOAT_EQ(p[1].z, 11);
    EXPECT_FLOAT_EQ(p[1].x, 4);

    m->linkPoints.erase(0);
    EXPECT_FALSE(AvStreakGetPoints(m_model, true, p));
}

TEST_F(AvStreakTest, MakesSegmentsAtTheClassRateUpToItsCount) {
    Start(10, 1, 0.5f); // 20 a second
    EXPECT_FLOAT_EQ(m_trail.createRate, 20);
    const uint32_t expected[] = {2, 5, 7, 10, 10};
    for (uint32_t i = 0; i < 5; ++i) {
        Move(float(i + 1) * 10);
        EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.125f));
        EXPECT_EQ(m_trail.segmentsMade, expected[i]) << i;
    }
}

TEST_F(AvStreakTest, LongFrameLaysItsSegmentsAlongTheCurve) {
    Start(8, 2, 1); // 8 a second, alpha 200 fading 100 a second
    Move(10);
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.125f));
    ASSERT_EQ(m_trail.segmentsMade, 1u);
    const AvStreakVertex* first = Segment(0);
    // B0, A0, A1, B0, A1, B1 from the creation points to the new ones.
    EXPECT_FLOAT_EQ(first[0].position.z, 10);
    EXPECT_FLOAT_EQ(first[1].position.x, 0);
    EXPECT_FLOAT_EQ(first[2].position.x, 10);
    EXPECT_FLOAT_EQ(first[5].position.x, 10);
    EXPECT_FLOAT_EQ(first[5].position.z, 10);
    EXPECT_EQ(Alpha(first[1]), 200u);
    EXPECT_FLOAT_EQ(first[1].v, 1);
    EXPECT_FLOAT_EQ(first[0].v, 0);
    EXPECT_FLOAT_EQ(first[0].u, 0);
    EXPECT_FLOAT_EQ(first[2].u, 0.1f);

    Move(30);
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.25f)); // two due: t = 1/2 and 1
    ASSERT_EQ(m_trail.segmentsMade, 3u);
    EXPECT_EQ(Alpha(Segment(0)[2]), 175u); // the array grew: fetch again
    const AvStreakVertex* mid = Segment(1);
    const AvStreakVertex* end = Segment(2);
    // P1 + t/2 (Pn - P0) + (0.75 t^2 - 0.25 t^3)(P0 - 2 P1 + Pn) from 0, 10 to 30.
    EXPECT_FLOAT_EQ(mid[2].position.x, 19.0625f);
    EXPECT_FLOAT_EQ(mid[1].position.x, 10); // starts where the last one ended
    EXPECT_EQ(Alpha(mid[1]), 175u);
    EXPECT_EQ(Alpha(mid[2]), 188u); // halfway back to the class alpha, rounded
    EXPECT_FLOAT_EQ(end[1].position.x, 19.0625f);
    EXPECT_FLOAT_EQ(end[2].position.x, 30);
    EXPECT_FLOAT_EQ(end[5].position.z, 10);
    EXPECT_EQ(Alpha(end[5]), 200u);
    EXPECT_FLOAT_EQ(end[1].u, 0.2f);
    EXPECT_FLOAT_EQ(end[2].u, 0.3f);
    EXPECT_EQ(m_trail.lastSegment, 2);
    EXPECT_FLOAT_EQ(m_trail.min.x, 10); // from the first points read, not the creation ones
    EXPECT_FLOAT_EQ(m_trail.max.x, 30);
    EXPECT_FLOAT_EQ(m_trail.max.z, 10);
}

TEST_F(AvStreakTest, FadedSegmentsFreeTheirSlotsAndEndTheStreak) {
    Start(4, 0.25f, 1); // 4 a second; a segment is gone a quarter second after it is made
    for (uint32_t i = 0; i < 4; ++i) {
        Move(float(i + 1) * 20);
        ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.25f)) << i;
        EXPECT_EQ(m_trail.segmentsMade, i + 1);
        // Each new segment takes the faded one's slot and starts from the stored points.
        EXPECT_EQ(m_trail.vertices.Count(), STREAK_VERTICES_PER_SEGMENT);
        EXPECT_EQ(Alpha(Segment(0)[1]), 200u);
        EXPECT_FLOAT_EQ(Segment(0)[1].position.x, float(i) * 20);
    }
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 0.25f)); // none visible, none due
}

TEST_F(AvStreakTest, LivesWhileASegmentShowsOrNoneIsMadeYet) {
    Start(2, 0.5f, 0.25f); // 400 alpha a second
    Move(10);
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.0625f)); // none due yet
    EXPECT_EQ(m_trail.segmentsMade, 0u);
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.0625f));
    ASSERT_TRUE(AvStreakTrailUpdate(&m_trail, 0.125f));
    ASSERT_EQ(m_trail.segmentsMade, 2u);
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.375f));  // newest at 200 - 150
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 0.125f)); // 50 - 50: gone
}

TEST_F(AvStreakTest, UnposedModelEndsTheStreakWhenSegmentsAreDue) {
    Start(8, 1, 1);
    AvStandInGet(m_model)->linkPoints[STREAK_POINT_KEY] = {{HUGE_VALF, 0, 0}, {0, 0, 0}};
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.0625f)); // nothing due: alive
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 0.125f));
    EXPECT_EQ(m_trail.segmentsMade, 0u);
}

TEST_F(AvStreakTest, HugeFramesFadeWithoutOverflow) {
    Start(1, 1, 0.25f);
    Move(10);
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.25f));
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 1e30f)); // a stall fades it whole
}

TEST_F(AvStreakTest, EmptyClassRowFadesAtOnceWithoutOverflow) {
    Start(4, 0, 1, 0); // the all-zero row
    Move(10);
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 0.25f));
    EXPECT_TRUE(AvStreakTrailUpdate(&m_trail, 1e30f)); // the rest are laid, invisible
    EXPECT_EQ(m_trail.segmentsMade, 4u);
    EXPECT_FALSE(AvStreakTrailUpdate(&m_trail, 1e30f));
}
