/*
 * Exercises the lightning effect by driving it through its public calls and then looking inside
 * the resolved CIGrLightning. A test makes an effect, adds targets and sources, and steps it with
 * GrLightningAdvance, which fires bolts, ages them and re-shapes them; the ribbon test goes on to
 * turn live bolts into vertices and indices. The random generator is shared state, so tests that
 * predict a draw seed it right before the call under test. Tests that expect an exact number of
 * bolts also overwrite the source's phase after adding it, because the starting phase is not
 * fixed.
 */
#include "Engine/Gr/GrLightning.h"

#include "Engine/Gr/GrRand.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

using LVertex = CIGrLightning::Vertex;

// Owns the effects a test makes and gives the generator a known seed, so that tests which do not
// seed it themselves still repeat exactly.
class GrLightningTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        GrRandSeed(1);
    }
    void TearDown() override {
        // The handles are closed before the base fixture shuts down. Pointers returned by Make
        // must not be used after this.
        for (HGrLightning h : m_handles)
            HandleClose(h);
        GrRandSeed(1);
        GrTest::TearDown();
    }
    // Long-lived bolts unless given; no jitter, no scroll.
    CIGrLightning* Make(uint32_t numSegments, float lifeMin = 100, float lifeMax = 100,
                        float jitterRate = 0, float amplitude = 0) {
        const float life[2] = {lifeMin, lifeMax};
        m_handles.push_back(
            GrLightningCreate(0, life, 0, jitterRate, numSegments, 0, 1, 0.5f, amplitude));
        return IGrLightningResolve(m_handles.back());
    }
    // Handle of the newest effect only. After a second Make in the same test, calls through H() no
    // longer reach the first one. Needs at least one Make before it, since back() on an empty
    // vector is undefined.
    HGrLightning H() const { return m_handles.back(); }

    std::vector<HGrLightning> m_handles;
};

// A min and max pair with both ends equal. The range check accepts this, as it asks only for min
// <= max.
const float kLightningPoint[2] = {0, 0};

// A source fires while its phase is strictly above its period, taking one period off per bolt. The
// times in the table are exact binary fractions, so the comparisons at equality do not depend on
// rounding.
TEST_F(GrLightningTest, SourcesFireAtTheirPeriodWithDtCappedAtOneSecond) {
    struct Case {
        float phase, dt;
        // In the second row 0.03125 + 0.25 = 0.28125 falls to 0.21875, 0.15625, 0.09375 and
        // 0.03125, which is four bolts. In the third, dt is cut to 1, or 16 periods, and the last
        // one only equals the period, so 15 fire.
        uint32_t bolts;
    } cases[] = {
        {0, 0.25f, 3},        // 0.25 -> 0.1875, 0.125, 0.0625: not above the period
        {0.03125f, 0.25f, 4}, // the phase decides between three and four
        {0, 5, 15},           // only one second counts
        {0, 0.0625f, 0},
    };
    for (const Case& c : cases) {
        CIGrLightning* l = Make(1);
        const Coord3f src = {0, 0, 0}, dst = {10, 0, 0};
        GrLightningAddTarget(H(), 0, kLightningPoint, &dst);
        GrLightningAddSource(H(), 0, 0.0625f, kLightningPoint, &src, 1);
        l->m_sources[0].phase = c.phase;
        // The last two arguments are bit masks of the active sources and the active targets. The
        // result tells whether any bolt is alive.
        EXPECT_EQ(GrLightningAdvance(H(), c.dt, 1, 1), c.bolts ? 1 : 0);
        EXPECT_EQ(l->m_bolts.Count(), c.bolts) << c.phase << " " << c.dt;
    }
    // A period below the floor is raised to it; the phase starts within the period.
    CIGrLightning* l = Make(1);
    const Coord3f p = {0, 0, 0};
    GrLightningAddSource(H(), 0, 0.001f, kLightningPoint, &p, 1);
    EXPECT_EQ(l->m_sources[0].period, GR_LIGHTNING_MIN_PERIOD);
    EXPECT_LE(l->m_sources[0].phase, GR_LIGHTNING_MIN_PERIOD);
    // No active allowed target: no bolt, and nothing drawn from the generator.
    GrLightningAddTarget(H(), 0, kLightningPoint, &p);
    GrRandSeed(7);
    GrLightningAdvance(H(), 0.5f, 1, 0);
    GrLightningAdvance(H(), 0.5f, 0, 1);
    EXPECT_EQ(l->m_bolts.Count(), 0u);
    // If the two calls above had drawn a number, this would be a later value of the seed 7
    // sequence instead of its first.
    uint32_t next = GrRand();
    GrRandSeed(7);
    EXPECT_EQ(next, GrRand());
}

TEST_F(GrLightningTest, TargetsAreChosenAmongAllowedActiveOnes) {
    CIGrLightning* l = Make(1);
    for (uint32_t i = 0; i < 4; ++i) {
        // The x coordinate equals the target's index, so a bolt's end point shows which target it
        // really went to.
        const Coord3f p = {float(i), 10, 0};
        GrLightningAddTarget(H(), 0, kLightningPoint, &p);
    }
    const Coord3f src = {0, 0, 0};
    // The short period gives many draws within one second, enough for both remaining candidates to
    // turn up. The candidates are allowed AND active: 0b1011 & 0b1110 = 0b1010, bits 1 and 3.
    GrLightningAddSource(H(), 0, 0.01f, kLightningPoint, &src, 0b1011);
    // Targets 0, 1 and 3 allowed, 0 inactive: 1 and 3 only, both hit.
    GrLightningAdvance(H(), 1, 1, 0b1110);
    std::set<uint32_t> hit;
    for (const GrLightningBolt& b : l->m_bolts) {
        hit.insert(b.target);
        EXPECT_EQ(b.end.x, float(b.target));
        EXPECT_EQ(b.source, 0u);
    }
    EXPECT_EQ(hit, (std::set<uint32_t>{1, 3}));

    // The draw picks the k-th lowest candidate, k = rand() mod count.
    CIGrLightning* m = Make(1);
    for (uint32_t i = 0; i < 4; ++i) {
        const Coord3f p = {float(i), 10, 0};
        GrLightningAddTarget(H(), 0, kLightningPoint, &p);
    }
    GrLightningAddSource(H(), 0, 1, kLightningPoint, &src, 0b1101);
    // 0.9 + 0.2 = 1.1 passes the period of 1 once, so exactly one bolt is fired.
    m->m_sources[0].phase = 0.9f;
    // Seeding comes after the source is added, so nothing drawn there can shift the sequence. The
    // prediction holds only while choosing the target is the first draw a new bolt makes.
    GrRandSeed(3);
    uint32_t k = GrRand() % 3;
    GrRandSeed(3);
    GrLightningAdvance(H(), 0.2f, 1, 0xF);
    ASSERT_EQ(m->m_bolts.Count(), 1u);
    const uint32_t expected[3] = {0, 2, 3};
    EXPECT_EQ(m->m_bolts[0].target, expected[k]);
}

// Calls Shape directly on a bolt that is not in m_bolts, with points on the stack. Three segments
// here mean three inner points plus two ends, hence five entries.
TEST_F(GrLightningTest, ShapingDrawsTwiceForEachMidpoint) {
    CIGrLightning* l = Make(3, 100, 100, 0, 2);
    GrLightningBolt bolt = {};
    float points[5][2];
    bolt.points = points;
    GrRandSeed(11);
    uint32_t r[8];
    for (uint32_t& v : r)
        v = GrRand();
    GrRandSeed(11);
    l->Shape(&bolt);
    EXPECT_EQ(GrRand(), r[7]); // 3 midpoints x 2 draws, then the random value
    // Maps a draw from 0..32767 onto -scale..scale: 0 gives -scale, 32767 gives +scale.
    auto off = [](uint32_t v, float scale) { return (float(v) * (2.0f / 32767) - 1) * scale; };
    // Run 0..4: middle 2 (x from the second draw, y from the first), then 0..2, then 2..4.
    const float s4 = 4.0f / 3 * 2, s2 = 2.0f / 3 * 2;
    // The offset shrinks with the run: 4 / 3 x amplitude 2 is about 2.67 for the whole run and
    // half that for each half. Points 1 and 3 start from half of point 2 because the ends are at
    // zero.
    EXPECT_FLOAT_EQ(points[2][0], off(r[1], s4));
    EXPECT_FLOAT_EQ(points[2][1], off(r[0], s4));
    EXPECT_FLOAT_EQ(points[1][0], points[2][0] / 2 + off(r[3], s2));
    EXPECT_FLOAT_EQ(points[1][1], points[2][1] / 2 + off(r[2], s2));
    EXPECT_FLOAT_EQ(points[3][0], points[2][0] / 2 + off(r[5], s2));
    // The array was not initialised, so these zeros must have been written by Shape. Ends without
    // offset keep the bolt attached to its source and target.
    EXPECT_EQ(points[0][0], 0);
    EXPECT_EQ(points[4][1], 0);
    EXPECT_FLOAT_EQ(bolt.random, float(r[6]) / 32767);
}

TEST_F(GrLightningTest, RibbonVerticesAndIndices) {
    for (uint32_t n : {1u, 3u}) {
        CIGrLightning* l = Make(n);
        const Coord3f src = {0, 0, 0}, dst = {8, 0, 0};
        GrLightningAddTarget(H(), 0, kLightningPoint, &dst);
        GrLightningAddSource(H(), 0, 0.5f, kLightningPoint, &src, 1);
        l->m_sources[0].phase = 0.1f;
        // 0.1 + 1 = 1.1 passes the period of 0.5 twice, leaving 0.1.
        GrLightningAdvance(H(), 1, 1, 1); // two bolts
        ASSERT_EQ(l->m_bolts.Count(), 2u);
        const uint32_t vc = l->GetVertexCount(), ic = l->GetIndexCount();
        // A bolt has one vertex at each end and a pair at each of its n inner points, joined by 2n
        // triangles. For n = 3 that is 8 vertices and 18 indices, so the second bolt's indices
        // start at 8.
        EXPECT_EQ(vc, 2 * (2 * n + 2));
        EXPECT_EQ(ic, 2 * 6 * n);
        EXPECT_EQ(DdiDynasetGetFvf(l->m_id), 0x109u);
        std::vector<LVertex> v(vc);
        std::vector<uint16_t> idx(ic);
        int transformed = -1;
        // The eye above the line: the ribbon spreads across y.
        GrMatrix view = GR_MATRIX_IDENTITY;
        view.m[2][3] = -10; // eye at z = 10
        l->OutputVertices(vc, v.data(), 0x109, ic, idx.data(), &GR_MATRIX_IDENTITY, &view,
                          &transformed, 0);
        EXPECT_EQ(transformed, 0);
        if (n == 1) {
            EXPECT_THAT(std::vector<uint16_t>(idx.begin(), idx.begin() + 6),
                        testing::ElementsAre(0, 2, 1, 1, 2, 3));
            EXPECT_THAT(std::vector<uint16_t>(idx.begin() + 6, idx.end()),
                        testing::ElementsAre(4, 6, 5, 5, 6, 7));
        } else {
            const std::vector<uint16_t> first = {0, 2, 1, 1, 2, 3, 2, 4, 3,
                                                 3, 4, 5, 4, 6, 5, 5, 6, 7};
            EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 18), first);
            EXPECT_EQ(idx[18], 8);
        }
        // Per bolt: ends on the axis at v 0.5; pairs straddle the line by the half width.
        for (uint32_t b = 0; b < 2; ++b) {
            const LVertex* p = &v[b * (2 * n + 2)];
            EXPECT_EQ(p[0].position.x, 0);
            EXPECT_EQ(p[0].uv[1], 0.5f);
            EXPECT_EQ(p[2 * n + 1].position.x, 8);
            EXPECT_FLOAT_EQ(p[2 * n + 1].uv[0], 8.0f); // L / repeat length 1
            // Inner point j owns vertices 2j - 1 and 2j. With n = 3 the pairs are 1-2, 3-4 and 5-6
            // at x = 2, 4 and 6; they sit evenly on the line because the amplitude is 0.
            for (uint32_t j = 1; j <= n; ++j) {
                const LVertex& a = p[2 * j - 1];
                const LVertex& c = p[2 * j];
                EXPECT_FLOAT_EQ((a.position.x + c.position.x) / 2, 8.0f * j / (n + 1));
                EXPECT_NEAR(std::fabs(a.position.y - c.position.y), 1.0f, 0.01f);
                EXPECT_EQ(a.position.z, c.position.z);
                EXPECT_EQ(a.uv[1], 0);
                EXPECT_EQ(c.uv[1], 1);
                EXPECT_FLOAT_EQ(a.uv[0], 8.0f * j / (n + 1));
                EXPECT_EQ(a.diffuse, 0xFFFFFFFFu);
            }
        }
        // Halved with the dim flag.
        l->OutputVertices(vc, v.data(), 0x109, ic, idx.data(), &GR_MATRIX_IDENTITY, &view,
                          &transformed, 0x2000);
        // 0xFF halves to 0x7F in all four bytes, alpha included.
        EXPECT_EQ(v[0].diffuse, 0x7F7F7F7Fu);
    }
}

TEST_F(GrLightningTest, ColourRampHasAtMostSixteenEntries) {
    CIGrLightning* l = Make(1, 1, 2);
    const float times[2] = {0, 2};
    const uint32_t colors[2] = {0xFFFF0000, 0xFF0000FF};
    GrLightningSetColorRamp(H(), 2, times, colors);
    // The longest life of 2 s would ask for 2 x 60 + 1 = 121 entries. With 16, the 15 steps spread
    // over 2 s give the rate of 7.5 entries per second checked next.
    EXPECT_EQ(l->m_colors.Count(), 16u); // not 121
    EXPECT_FLOAT_EQ(l->m_colorRate, 7.5f);
    EXPECT_EQ(l->m_colors[0], 0xFFFF0000u);
    EXPECT_EQ(l->m_colors[15] & 0xFFFFFF00, 0xFF000000u); // the last key, to rounding
    EXPECT_GE(l->m_colors[15] & 0xFF, 0xFEu);
    EXPECT_GE(l->m_colors[5] >> 24, 0xFEu); // interpolated in floats, truncated
    // Entry 5 stands at 5 / 7.5 = 0.67 s, a third of the way to blue, and entry 10 at two thirds.
    EXPECT_LT(l->m_colors[5] & 0xFF, l->m_colors[10] & 0xFF);
    // A short life: trunc(L x 60) + 1 entries.
    CIGrLightning* s = Make(1, 0.05f, 0.1f);
    GrLightningSetColorRamp(H(), 2, times, colors);
    EXPECT_EQ(s->m_colors.Count(), 7u);
    GrLightningSetColorRamp(H(), 1, times, colors + 1);
    EXPECT_EQ(s->m_colors.Count(), 1u);
    EXPECT_EQ(s->m_colors[0], 0xFF0000FFu);
    // A single key has nothing to step through, so a rate of 0 keeps the lookup on entry 0.
    EXPECT_EQ(s->m_colorRate, 0);
}

TEST_F(GrLightningTest, BoltsAgeMoveWithTheirEndsAndReuseTheirPoints) {
    CIGrLightning* l = Make(4, 0.5f, 0.5f, 0, 1);
    const Coord3f src = {0, 0, 0}, dst = {4, 0, 0};
    GrLightningAddTarget(H(), 0, kLightningPoint, &dst);
    GrLightningAddSource(H(), 0, 0.25f, kLightningPoint, &src, 1);
    l->m_sources[0].phase = 0.2f;
    GrLightningAdvance(H(), 0.1f, 1, 1); // one bolt
    ASSERT_EQ(l->m_bolts.Count(), 1u);
    float (*points)[2] = l->m_bolts[0].points;
    // The values are copied because points refers to the live buffer, which would otherwise be
    // compared with itself.
    const float before[2] = {points[2][0], points[2][1]};

    // Moving the target drags the live bolt's end, the shape stays.
    const Coord3f moved = {4, 3, 0};
    GrLightningSetTarget(H(), 0, 0, kLightningPoint, &moved);
    EXPECT_EQ(l->m_bolts[0].end.y, 3);
    const Coord3f movedSrc = {1, 0, 0};
    GrLightningSetSource(H(), 0, 0, 0.25f, kLightningPoint, &movedSrc, 1);
    EXPECT_EQ(l->m_bolts[0].start.x, 1);
    GrLightningAdvance(H(), 0.2f, 0, 0); // no jitter: no re-shaping
    EXPECT_EQ(points[2][0], before[0]);
    EXPECT_EQ(points[2][1], before[1]);
    // The bound covers the bolt's ends.
    EXPECT_FLOAT_EQ(l->m_bound.m_centre.x, 2.5f);
    // Start (1, 0, 0) and end (4, 3, 0) have their middle at (2.5, 1.5).
    EXPECT_FLOAT_EQ(l->m_bound.m_centre.y, 1.5f);

    // Past its lifetime the bolt dies; its points serve the next bolt.
    EXPECT_EQ(GrLightningAdvance(H(), 0.4f, 0, 0), 0);
    EXPECT_EQ(l->m_freePoints.Count(), 1u);
    GrLightningAdvance(H(), 0.25f, 1, 1);
    ASSERT_EQ(l->m_bolts.Count(), 1u);
    // Compares addresses, not contents: the buffer itself was taken back from the free list.
    EXPECT_EQ(l->m_bolts[0].points, points);
    EXPECT_EQ(l->m_freePoints.Count(), 0u);
}

TEST_F(GrLightningTest, JitterReshapesAtItsRate) {
    CIGrLightning* l = Make(2, 100, 100, 4, 1); // every 0.25 s
    const Coord3f src = {0, 0, 0}, dst = {4, 0, 0};
    GrLightningAddTarget(H(), 0, kLightningPoint, &dst);
    GrLightningAddSource(H(), 0, 10, kLightningPoint, &src, 1);
    // 9.95 + 0.1 passes the period of 10 once, and the next shot is almost 10 s away, so
    // m_bolts[0] stays the same bolt throughout.
    l->m_sources[0].phase = 9.95f;
    GrLightningAdvance(H(), 0.1f, 1, 1);
    ASSERT_EQ(l->m_bolts.Count(), 1u);
    // Point 1 is an inner point; the end points stay at zero and would not reveal a new shape.
    const float x = l->m_bolts[0].points[1][0];
    GrLightningAdvance(H(), 0.1f, 1, 1);
    EXPECT_EQ(l->m_bolts[0].points[1][0], x);
    EXPECT_EQ(l->m_jitterOffset, 0);
    GrLightningAdvance(H(), 0.1f, 1, 1); // timer reaches 0
    EXPECT_NE(l->m_bolts[0].points[1][0], x);
    EXPECT_NE(l->m_jitterOffset, 0);
    // 0.3 s have passed against an interval of 0.25 s, yet the timer holds a full interval again:
    // the 0.05 s overshoot is not carried over.
    EXPECT_FLOAT_EQ(l->m_jitterTimer, 0.25f);
}

TEST_F(GrLightningTest, MisuseIsFatal) {
    Make(1);
    const Coord3f p = {0, 0, 0};
    for (uint32_t i = 0; i < 32; ++i)
        GrLightningAddTarget(H(), 0, kLightningPoint, &p);
    // EXPECT_EXIT runs its statement in a child process, so the test carries on with its 32
    // targets intact. The 32 calls before it must succeed, which pins the limit from both sides.
    EXPECT_EXIT(GrLightningAddTarget(H(), 0, kLightningPoint, &p), testing::ExitedWithCode(1),
                testing::HasSubstr("m_targets.Count() < 32"));
    const float badRange[2] = {2, 1};
    EXPECT_EXIT(GrLightningAddSource(H(), 0, 1, badRange, &p, 1), testing::ExitedWithCode(1),
                testing::HasSubstr("range.min <= range.max"));
}

} // namespace
