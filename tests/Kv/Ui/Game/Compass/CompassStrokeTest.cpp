// The compass canvas's strokes without graphics: knots, the free-id queue, sampling,
// the send countdown and its batches, received strokes and their timing, the path and the
// ribbon mesh's sizes and layout.
#include "Kv/Ui/Game/Compass/CompassStroke.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float STROKE_W = 200, STROKE_H = 200;
const Coord2f STROKE_CENTRE = {1000, 1000}, STROKE_NORTH = {0, 1};

struct StrokeBatch {
    uint32_t id;
    std::vector<std::pair<uint16_t, uint16_t>> knots;
};
std::vector<StrokeBatch> s_sent;

void StrokeSend(uint32_t id, uint32_t count, const CharMsgKnot* knots) {
    StrokeBatch batch = {id, {}};
    for (uint32_t i = 0; i < count; ++i)
        batch.knots.push_back({knots[i].x, knots[i].y});
    s_sent.push_back(batch);
}

} // namespace

class CompassStrokeTest : public ::testing::Test {
protected:
    void SetUp() override { s_sent.clear(); }
    void Age(float dt, uint32_t now) {
        CompassStrokesAge(&m_strokes, dt, now, STROKE_CENTRE, STROKE_NORTH, STROKE_W, STROKE_H);
    }
    // A stroke drawn with n samples 30 ms apart (each a new point), then released.
    uint32_t Draw(uint32_t n, uint32_t* now) {
        EXPECT_TRUE(CompassStrokesBegin(&m_strokes, {1000, 1000}, *now));
        const uint32_t id = m_strokes.ownId;
        for (uint32_t i = 1; i <= n; ++i) {
            *now += 30;
            CompassStrokesMove(&m_strokes, {1000.0f + 200 * i, 1000}, *now);
        }
        Coord2f ping;
        EXPECT_FALSE(CompassStrokesEnd(&m_strokes, {1000.0f + 200 * n, 1000}, *now, &ping));
        return id;
    }
    void Flush() { CompassStrokesSend(&m_strokes, COMPASS_STROKE_SEND_MS, StrokeSend); }

    CompassStrokes m_strokes;
    CLogCapture m_log;
};

TEST(CompassKnot, RoundsWorldOverNinetySixToNearestEven) {
    const struct {
        float world;
        int32_t knot;
    } rows[] = {
        {0, 0},
        {47.9f, 0},
        {48, 0},
        {48.1f, 1},
        {144, 2}, // 1.5: ties to even
        {-48, 0},
        {-48.1f, -1},
        {-144, -2},
        {9638, 100},
        {-9638, -100},
        {3145632, 32767},
        {3145728, 32767},
        {-3145728, -32768},
        {-1e30f, -32768},
        {1e30f, 32767},
        {NAN, 0},
        {INFINITY, 32767},
        {-INFINITY, -32768},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CompassKnotFromWorld(row.world), row.knot) << row.world;
}

TEST(CompassKnot, ProjectionPullsOntoTheRadius) {
    // 4,500 units east is the rim (0.40625): with radius 0.375 it is pulled in.
    const Coord2f rim =
        CompassProjectClamped({5500, 1000}, STROKE_CENTRE, STROKE_NORTH, 200, 100, 0.375f);
    EXPECT_NEAR(rim.x, (0.375f + 0.5f) * 200, 1e-3);
    EXPECT_NEAR(rim.y, 50, 1e-3);
    // Inside: unchanged, and north is down the frame (sy grows with y).
    const Coord2f inside =
        CompassProjectClamped({1000, 2000}, STROKE_CENTRE, STROKE_NORTH, 200, 100, 0.375f);
    EXPECT_NEAR(inside.x, 100, 1e-3);
    EXPECT_NEAR(inside.y, (1000 * 0.40625f / 4500 + 0.5f) * 100, 1e-3);
    // Exactly on the radius stays; a hair beyond moves.
    const float onRadius = 1000 + 0.375f * 4500 / 0.40625f;
    EXPECT_NEAR(
        CompassProjectClamped({onRadius, 1000}, STROKE_CENTRE, STROKE_NORTH, 200, 200, 0.375f).x,
        175, 1e-3);
    const Coord2f distant =
        CompassProjectClamped({1e30f, -1e30f}, STROKE_CENTRE, STROKE_NORTH, 200, 200, 0.375f);
    EXPECT_NEAR(std::hypot(distant.x - 100, distant.y - 100), 75, 1e-2);
}

TEST_F(CompassStrokeTest, IdsSevenToZeroThenEightOnAndReusedFirstInFirstOut) {
    uint32_t now = 1000;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 10; ++i) {
        ids.push_back(Draw(2, &now));
        Flush();
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{7, 6, 5, 4, 3, 2, 1, 0, 8, 9}));
    EXPECT_EQ(m_strokes.nextId, 10u);
    // Every stroke fades out: their ids go back in the order the strokes were made.
    Age(5.5f, now);
    EXPECT_TRUE(m_strokes.strokes.IsEmpty());
    std::vector<uint32_t> again;
    for (int i = 0; i < 3; ++i) {
        again.push_back(Draw(2, &now));
        Flush();
    }
    EXPECT_EQ(again, (std::vector<uint32_t>{7, 6, 5}));
}

TEST_F(CompassStrokeTest, SamplesOnlyAfterMoreThanTwentyFiveMilliseconds) {
    ASSERT_TRUE(CompassStrokesBegin(&m_strokes, {960, 1000}, 1000));
    CompassStroke* stroke = CompassStrokesFind(&m_strokes, 0, 7);
    ASSERT_TRUE(stroke);
    ASSERT_EQ(stroke->points.Count(), 2u);
    CompassStrokesMove(&m_strokes, {1100, 1000}, 1025); // 25 ms: the last point moves
    EXPECT_EQ(stroke->points.Count(), 2u);
    EXPECT_EQ(stroke->points[1].x, 1100);
    EXPECT_EQ(stroke->points[0].x, 960);
    EXPECT_EQ(m_strokes.pending.Count(), 0u);
    CompassStrokesMove(&m_strokes, {1200, 1000}, 1026); // 26 ms: a new point, the first knot too
    ASSERT_EQ(stroke->points.Count(), 3u);
    ASSERT_EQ(m_strokes.pending.Count(), 2u);
    EXPECT_EQ(m_strokes.pending[0].x, 10);              // 960 / 96
    EXPECT_EQ(m_strokes.pending[1].x, 12);              // 1200 / 96 = 12.5: even
    CompassStrokesMove(&m_strokes, {1300, 1000}, 1051); // 25 since the sample
    EXPECT_EQ(stroke->points.Count(), 3u);
    EXPECT_EQ(stroke->points[2].x, 1300);
    CompassStrokesMove(&m_strokes, {1400, -1000}, 1052);
    EXPECT_EQ(stroke->points.Count(), 4u);
    ASSERT_EQ(m_strokes.pending.Count(), 3u);
    EXPECT_EQ(m_strokes.pending[2].y, uint16_t(-10)); // -1000 / 96 = -10.4
    // Knots still pending: no new stroke.
    Coord2f ping;
    EXPECT_FALSE(CompassStrokesEnd(&m_strokes, {1500, 1000}, 1060, &ping));
    EXPECT_EQ(m_strokes.pending.Count(), 4u);
    EXPECT_FALSE(CompassStrokesBegin(&m_strokes, {0, 0}, 1070));
    Flush();
    ASSERT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(s_sent[0].id, 7u);
    EXPECT_EQ(s_sent[0].knots.size(), 4u);
    EXPECT_TRUE(CompassStrokesBegin(&m_strokes, {0, 0}, 1080));
    EXPECT_EQ(m_strokes.ownId, 6u);
}

TEST_F(CompassStrokeTest, AClickSendsOneKnotAndLeavesNoStroke) {
    ASSERT_TRUE(CompassStrokesBegin(&m_strokes, {500, 500}, 1000));
    CompassStrokesMove(&m_strokes, {520, 500}, 1010); // within 25 ms: still a click
    Coord2f ping = {};
    ASSERT_TRUE(CompassStrokesEnd(&m_strokes, {530, -500}, 1020, &ping));
    EXPECT_EQ(ping.x, 530);
    EXPECT_EQ(ping.y, -500);
    EXPECT_TRUE(m_strokes.strokes.IsEmpty());
    EXPECT_FALSE(m_strokes.drawing);
    Flush();
    ASSERT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(s_sent[0].id, 7u);
    ASSERT_EQ(s_sent[0].knots.size(), 1u);
    EXPECT_EQ(s_sent[0].knots[0].first, 6u); // 5.52
    EXPECT_EQ(s_sent[0].knots[0].second, uint16_t(-5));
    // The id went to the back of the queue.
    EXPECT_EQ(m_strokes.freeIds[m_strokes.freeIds.Count() - 1], 7u);
    EXPECT_EQ(m_strokes.freeIds[0], 6u);
    // A second release without a press does nothing.
    EXPECT_FALSE(CompassStrokesEnd(&m_strokes, {0, 0}, 1030, &ping));
}

TEST_F(CompassStrokeTest, SendCountdownRefillsAsTwoFiftyMinusItsValue) {
    // Frames of 16 ms: the countdown runs 250, 234, ... 10, then 240 with a send.
    std::vector<uint32_t> sendFrames;
    for (uint32_t frame = 1; frame <= 64; ++frame) {
        m_strokes.pending.Add({1, 2});
        const size_t before = s_sent.size();
        CompassStrokesSend(&m_strokes, 16, StrokeSend);
        if (s_sent.size() != before)
            sendFrames.push_back(frame);
    }
    EXPECT_EQ(sendFrames, (std::vector<uint32_t>{16, 31, 46, 61}));
    // About 250 ms apart (the arithmetic ignores the frame's overshoot).
    for (size_t i = 1; i < sendFrames.size(); ++i) {
        EXPECT_GE((sendFrames[i] - sendFrames[i - 1]) * 16, 240u);
        EXPECT_LE((sendFrames[i] - sendFrames[i - 1]) * 16, 256u);
    }
    EXPECT_EQ(s_sent[0].knots.size(), 16u);
    EXPECT_EQ(s_sent[1].knots.size(), 15u);
    // Exactly equal to the countdown flushes; one more ms than elapsed waits.
    CompassStrokes exact;
    exact.pending.Add({1, 1});
    s_sent.clear();
    CompassStrokesSend(&exact, 250, StrokeSend);
    EXPECT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(exact.countdown, 0u);
    CompassStrokes before;
    before.pending.Add({1, 1});
    CompassStrokesSend(&before, 249, StrokeSend);
    EXPECT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(before.countdown, 1u);
}

TEST_F(CompassStrokeTest, MoreThanSixteenPendingGoOutInBatchesOfSixteen) {
    for (uint16_t i = 0; i < 40; ++i)
        m_strokes.pending.Add({i, uint16_t(i + 100)});
    Flush();
    ASSERT_EQ(s_sent.size(), 3u);
    EXPECT_EQ(s_sent[0].knots.size(), 16u);
    EXPECT_EQ(s_sent[1].knots.size(), 16u);
    EXPECT_EQ(s_sent[2].knots.size(), 8u);
    EXPECT_EQ(s_sent[1].knots[0].first, 16u);
    EXPECT_EQ(s_sent[2].knots[7].second, 139u);
    EXPECT_EQ(m_strokes.pending.Count(), 0u);
    // Exactly sixteen: one message.
    s_sent.clear();
    for (uint16_t i = 0; i < 16; ++i)
        m_strokes.pending.Add({i, i});
    Flush();
    ASSERT_EQ(s_sent.size(), 1u);
    EXPECT_EQ(s_sent[0].knots.size(), 16u);
}

TEST_F(CompassStrokeTest, ReceivedKnotsShowAtFortyASecondAndFadeOverFiveSeconds) {
    uint32_t pairs[32];
    for (uint32_t k = 0; k < 16; ++k) {
        pairs[2 * k] = 10 + k; // from the centre east, inside the disc
        pairs[2 * k + 1] = 0xFFFF & uint32_t(int32_t(10) - 20);
    }
    Coord2f ping;
    ASSERT_FALSE(CompassStrokesReceive(&m_strokes, 42, 3, 16, pairs, 10000, &ping));
    CompassStroke* stroke = CompassStrokesFind(&m_strokes, 42, 3);
    ASSERT_TRUE(stroke);
    ASSERT_EQ(stroke->points.Count(), 16u);
    EXPECT_EQ(stroke->points[0].due, 10025u);
    EXPECT_EQ(stroke->points[15].due, 10400u);
    EXPECT_EQ(stroke->points[3].x, 13 * 96.0f);
    EXPECT_EQ(stroke->points[3].y, -10 * 96.0f);
    EXPECT_EQ(stroke->color, COMPASS_STROKE_WHITE);
    // At reception none shows; at 200 ms the first eight; at 400 ms every one.
    Age(0, 10000);
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(m_strokes.m_intensities[k], 0) << k;
    // (Ages in binary fractions, so that five seconds is exactly reached.)
    Age(0.1875f, 10200);
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(m_strokes.m_intensities[k] > 0.9f, k < 8) << k;
    Age(0.015625f, 10212); // 13 ms before knot 8: 1 - 13 / 25
    EXPECT_NEAR(m_strokes.m_intensities[8], 0.48f, 1e-6);
    Age(0.1875f, 10399);
    EXPECT_NEAR(m_strokes.m_intensities[15], 0.96f, 1e-6); // 1 ms before due: rising
    Age(0, 10400);
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_NEAR(m_strokes.m_intensities[k], 1 - 0.078125f * 0.078125f, 1e-6) << k;
    // Quadratic from reception: 2.5 s old -> 0.75; 5 s still there at 0; past 5 s gone.
    Age(2.109375f, 12500);
    EXPECT_NEAR(m_strokes.m_intensities[0], 0.75f, 1e-6);
    EXPECT_NEAR(m_strokes.m_intensities[15], 0.75f, 1e-6);
    Age(2.5f, 15000);
    EXPECT_EQ(m_strokes.m_points.Count(), 16u);
    EXPECT_NEAR(m_strokes.m_intensities[0], 0, 1e-6);
    Age(0.015625f, 15010);
    EXPECT_EQ(m_strokes.m_points.Count(), 0u);
    EXPECT_TRUE(m_strokes.strokes.IsEmpty());
    EXPECT_EQ(m_strokes.freeIds.Count(), 8u) << "a received stroke gives no id to the queue";
}

TEST_F(CompassStrokeTest, ReceivedOneKnotPingsSeventeenAreDroppedEmptyIgnored) {
    const uint32_t one[2] = {0xFFFF, 2}; // signed: (-1, 2)
    Coord2f ping = {};
    ASSERT_TRUE(CompassStrokesReceive(&m_strokes, 5, 1, 1, one, 0, &ping));
    EXPECT_EQ(ping.x, -96);
    EXPECT_EQ(ping.y, 192);
    EXPECT_TRUE(m_strokes.strokes.IsEmpty());
    // Sign-extended words read the same.
    const uint32_t widened[2] = {uint32_t(-3), 4};
    ASSERT_TRUE(CompassStrokesReceive(&m_strokes, 5, 1, 1, widened, 0, &ping));
    EXPECT_EQ(ping.x, -288);
    // A knot for a stroke that exists extends it.
    const uint32_t two[4] = {1, 1, 2, 2};
    EXPECT_FALSE(CompassStrokesReceive(&m_strokes, 5, 1, 2, two, 0, &ping));
    EXPECT_FALSE(CompassStrokesReceive(&m_strokes, 5, 1, 1, one, 0, &ping));
    EXPECT_EQ(CompassStrokesFind(&m_strokes, 5, 1)->points.Count(), 3u);
    uint32_t many[34] = {};
    m_log.Take();
    EXPECT_FALSE(CompassStrokesReceive(&m_strokes, 6, 1, 17, many, 0, &ping));
    EXPECT_EQ(CompassStrokesFind(&m_strokes, 6, 1), nullptr);
    EXPECT_NE(m_log.Take().find("CompassStrokesReceive (sender 6, stroke 1, count 17)"),
              std::string::npos);
    EXPECT_FALSE(CompassStrokesReceive(&m_strokes, 6, 1, 16, many, 0, &ping));
    EXPECT_EQ(CompassStrokesFind(&m_strokes, 6, 1)->points.Count(), 16u);
    EXPECT_FALSE(CompassStrokesReceive(&m_strokes, 7, 1, 0, nullptr, 0, &ping));
    EXPECT_EQ(CompassStrokesFind(&m_strokes, 7, 1), nullptr);
}

TEST_F(CompassStrokeTest, PathReplacesItselfInItsOwnColour) {
    const CompassPathPoint path[4] = {
        {1000, 1000, 0, 0}, {NAN, 5, 0, 0}, {1500, 1200, 0, 0}, {2000, 900, 0, 0}};
    CompassStrokesShowPath(&m_strokes, 4, path, 700);
    CompassStroke* stroke =
        CompassStrokesFind(&m_strokes, COMPASS_STROKE_PATH, COMPASS_STROKE_PATH);
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->color, 0xFFFFFF20u);
    ASSERT_EQ(stroke->points.Count(), 3u) << "the point that is not finite is skipped";
    EXPECT_EQ(stroke->points[0].due, 700u);
    Age(0, 700);
    EXPECT_NEAR(m_strokes.m_intensities[0], 1, 1e-6) << "due now: shown at once";
    CompassStrokesShowPath(&m_strokes, 2, path + 2, 800);
    stroke = CompassStrokesFind(&m_strokes, COMPASS_STROKE_PATH, COMPASS_STROKE_PATH);
    ASSERT_TRUE(stroke);
    EXPECT_EQ(stroke->points.Count(), 2u);
    EXPECT_EQ(m_strokes.freeIds.Count(), 8u);
    CompassStrokesShowPath(&m_strokes, 0, nullptr, 900);
    EXPECT_TRUE(m_strokes.strokes.IsEmpty());
}

TEST_F(CompassStrokeTest, MeshSizesAndLayout) {
    // Strokes of 2 and 5 knots and one of a single point (left out): P = 7, S = 2.
    const uint32_t two[4] = {10, 0, 11, 1};
    // Out and sharply back: the tangent at the turn points against the samples before it,
    // and the ribbon must not twist there.
    const uint32_t five[10] = {0, 0, 12, 0, uint32_t(-1), 1, uint32_t(-1), 8, 4, 12};
    const uint32_t lone[4] = {2, 2, 2, 2};
    Coord2f ping;
    CompassStrokesReceive(&m_strokes, 1, 1, 2, two, 0, &ping);
    CompassStrokesReceive(&m_strokes, 1, 2, 5, five, 0, &ping);
    CompassStrokesReceive(&m_strokes, 1, 3, 2, lone, 0, &ping);
    CompassStrokesFind(&m_strokes, 1, 3)->points.Shrink(1);
    Age(1, 1000);
    ASSERT_EQ(m_strokes.m_points.Count(), 7u);
    ASSERT_EQ(m_strokes.m_knotCounts.Count(), 2u);
    EXPECT_EQ(m_strokes.m_intensities.Count(), 7u);
    EXPECT_EQ(m_strokes.m_colors[1], COMPASS_STROKE_WHITE);
    const uint32_t vertices = CompassStrokesVertexCount(&m_strokes);
    const uint32_t indices = CompassStrokesIndexCount(&m_strokes);
    EXPECT_EQ(vertices, 2u * (7 + 3 * (7 - 2)));
    EXPECT_EQ(indices, 24u * (7 - 2));
    // Exact ranges: a write past either end is caught by the sanitizers and the asserts.
    std::vector<CompassDotVertex> vb(vertices);
    std::vector<uint16_t> ib(indices);
    CompassStrokesWriteMesh(&m_strokes, STROKE_W, STROKE_H, vb.data(), vertices, ib.data(),
                            indices);
    // Stroke 1: knots at v 0 and 0.5, three pairs between at 0.25; u 0 and 0.5 in turn.
    const float vs[8] = {0, 0.25f, 0.25f, 0.25f, 0.5f};
    for (uint32_t pair = 0; pair < 5; ++pair) {
        EXPECT_EQ(vb[2 * pair].v, vs[pair]) << pair;
        EXPECT_EQ(vb[2 * pair].u, 0);
        EXPECT_EQ(vb[2 * pair + 1].u, 0.5f);
    }
    // Its knots: the pair straddles the knot 1.92 pixels to either side.
    const Coord2f k0 = m_strokes.m_points[0];
    EXPECT_NEAR((vb[0].x + vb[1].x) / 2, k0.x, 1e-4);
    EXPECT_NEAR((vb[0].y + vb[1].y) / 2, k0.y, 1e-4);
    EXPECT_NEAR(std::hypot(vb[1].x - vb[0].x, vb[1].y - vb[0].y), 2 * 1.92f, 1e-4);
    // The intensity: alpha of (1 - (1/5)^2) x 255 rounded down, white.
    EXPECT_EQ(vb[0].color, 0xF4FFFFFFu);
    // Indices: each pair after a stroke's first joins the previous one.
    EXPECT_EQ(std::vector<uint16_t>(ib.begin(), ib.begin() + 12),
              (std::vector<uint16_t>{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5}));
    // The second stroke starts at vertex 10 with no quad back into the first.
    EXPECT_EQ(ib[24], 10);
    EXPECT_EQ(vb[10].v, 0);
    EXPECT_EQ(vb[vertices - 1].v, 0.5f);
    for (const CompassDotVertex& v : vb) {
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        EXPECT_EQ(v.z, 0);
    }
    for (uint16_t i : ib)
        EXPECT_LT(i, vertices);
    // Tangents agree along a stroke: the u-0 side stays on one side of the line.
    for (uint32_t pair = 1; pair < vertices / 2; ++pair) {
        if (pair == 5)
            continue; // the second stroke starts afresh
        const float ax = vb[2 * pair - 1].x - vb[2 * pair - 2].x,
                    ay = vb[2 * pair - 1].y - vb[2 * pair - 2].y;
        const float bx = vb[2 * pair + 1].x - vb[2 * pair].x,
                    by = vb[2 * pair + 1].y - vb[2 * pair].y;
        EXPECT_GE(ax * bx + ay * by, 0) << pair;
    }
}

TEST_F(CompassStrokeTest, StrokesStayOnTheDiscAndNothingLeavesAnEmptyMesh) {
    // Knots distant outside the disc: every knot on the 0.375 circle, every sample inside it.
    const uint32_t distant[8] = {200, 0, 0, 200, uint32_t(-200), 0, 0, uint32_t(-200)};
    Coord2f ping;
    CompassStrokesReceive(&m_strokes, 9, 9, 4, distant, 0, &ping);
    Age(1, 1000);
    ASSERT_EQ(m_strokes.m_points.Count(), 4u);
    for (const Coord2f& p : m_strokes.m_points)
        EXPECT_NEAR(std::hypot(p.x - 100, p.y - 100), 75, 1e-3);
    const uint32_t vertices = CompassStrokesVertexCount(&m_strokes);
    std::vector<CompassDotVertex> vb(vertices);
    std::vector<uint16_t> ib(CompassStrokesIndexCount(&m_strokes));
    CompassStrokesWriteMesh(&m_strokes, STROKE_W, STROKE_H, vb.data(), vertices, ib.data(),
                            uint32_t(ib.size()));
    for (uint32_t pair = 0; pair < vertices / 2; ++pair) {
        const float mx = (vb[2 * pair].x + vb[2 * pair + 1].x) / 2,
                    my = (vb[2 * pair].y + vb[2 * pair + 1].y) / 2;
        EXPECT_LE(std::hypot(mx - 100, my - 100), 75.001f) << pair;
    }
    // Everything gone: no vertices, no indices.
    Age(5, 6000);
    EXPECT_EQ(CompassStrokesVertexCount(&m_strokes), 0u);
    EXPECT_EQ(CompassStrokesIndexCount(&m_strokes), 0u);
    CompassStrokesWriteMesh(&m_strokes, STROKE_W, STROKE_H, nullptr, 0, nullptr, 0);
}

TEST_F(CompassStrokeTest, HeldStillPastFiveSecondsTheStrokeEndsQuietly) {
    ASSERT_TRUE(CompassStrokesBegin(&m_strokes, {0, 0}, 0));
    Age(5.1f, 5100);
    EXPECT_TRUE(m_strokes.strokes.IsEmpty());
    CompassStrokesMove(&m_strokes, {500, 0}, 5200);
    Coord2f ping;
    EXPECT_FALSE(CompassStrokesEnd(&m_strokes, {500, 0}, 5300, &ping));
    EXPECT_FALSE(m_strokes.drawing);
    EXPECT_EQ(m_strokes.pending.Count(), 0u);
}
