// The countdown clock's sector rows, edge points and the triangles it writes into its
// dynaset, on the recording back end.
#include "Engine/Frame/FrameDrawTest.h"

#include "Kv/Ui/Game/Controls/GmClock.h"

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Reads back what a clock wrote. Each test using it inits a GmClock, creates its model, changes
// the time with GmClockSet or GmClockAdvance, then takes the vertices from the dynaset through
// these helpers.
class GmClockTest : public FrameDrawTest {
protected:
    // Reinterprets the dynaset's raw vertex bytes as GmClockVertex, so the result only means
    // something while the dynaset's vertex format is GM_CLOCK_FVF; TrianglesCoverWhatIsStillToRun
    // checks that first.
    static std::vector<GmClockVertex> Vertices(const GmClock& clock) {
        const CIGrDynaset* d = IGrDynasetResolve(clock.m_dynaset);
        const auto* v = reinterpret_cast<const GmClockVertex*>(d->m_vertexData.Ptr());
        // Returns a copy, so a result taken before a GmClockSet can still be compared with the
        // triangles after it. A count of 0 gives an empty vector.
        return std::vector<GmClockVertex>(v, v + d->m_vertexCount);
    }
    // The triangles' x, y, three vertices each.
    static std::vector<std::vector<float>> Points(const GmClock& clock) {
        // Plain nested vectors, so that gtest can compare and print them without operators on
        // GmClockVertex.
        std::vector<std::vector<float>> out;
        for (const GmClockVertex& v : Vertices(clock))
            out.push_back({v.x, v.y});
        return out;
    }
};

using GmClockPoints = std::vector<std::vector<float>>;

// The ASSERT on the size leaves just this helper, not the calling test; it keeps the loop from
// indexing past the shorter list. The coordinates get a small tolerance because edge points are
// worked out through tangents.
void GmClockExpectPoints(const GmClockPoints& got, const GmClockPoints& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i][0], want[i][0], 1e-5f) << "vertex " << i;
        EXPECT_NEAR(got[i][1], want[i][1], 1e-5f) << "vertex " << i;
    }
}

// The limits are the odd multiples of pi/4 and then the full turn. The literals 0.7853981f and
// 0.7853982f lie on either side of pi/4, and the one that reaches the limit belongs to row 1, not
// row 0.
TEST(GmClockRows, AngleOnALimitStartsTheNextRow) {
    // Not-a-number compares false with every limit, so it needs its own case: it must come back as
    // GM_CLOCK_ROWS, the same "no row" answer as a full turn, and never as an index into the rows.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float angle;
        uint32_t row;
    } cases[] = {
        {0.0f, 0},
        {0.7853981f, 0},
        {0.7853982f, 1},
        {1.5707964f, 1},
        {2.3561945f, 2},
        {3.9269910f, 3},
        {5.4977875f, 4},
        {6.2831850f, 4},
        {6.2831855f, GM_CLOCK_ROWS},
        {nan, GM_CLOCK_ROWS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmClockFindRow(c.angle), c.row) << c.angle;
}

TEST(GmClockRows, CornersOfANonSquareRectangle) {
    // 2 wide, 1 high: cx 1, cy 0.5, hw 1, hh 0.5.
    const GmClockRect rect = {0, 0, 2, 1};
    // Sides are 0 left, 1 top, 2 right and 3 bottom. The tangent is scaled by the other axis's
    // half extent: for side 2, y = 0.5 - 1 * 1 = -0.5, which lies outside the rectangle. A square
    // would hide this, as there hw equals hh.
    const struct {
        uint32_t side;
        float tangent;
        float x, y;
    } cases[] = {
        {3, 1, 1.5f, 1},   // row 0: cx + hh on the bottom edge (y = bottom)
        {2, -1, 2, -0.5f}, // row 1: cy - hw on the right edge
        {1, 1, 0.5f, 0},   // row 2: cx - hh on the top edge
        {0, -1, 0, 1.5f},  // row 3: cy + hw on the left edge
        {3, 0, 1, 1},      // row 4: the middle of the bottom edge
    };
    for (const auto& c : cases) {
        const Coord2f p = GmClockRectEdgePoint(rect, c.side, c.tangent);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.side;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.side;
    }
}

TEST_F(GmClockTest, TrianglesCoverWhatIsStillToRun) {
    GmClock clock;
    GmClockInit(&clock, 10.0f);
    // In the unit square with its centre at 0.5, the edge points are simple to work out by hand.
    HGrModel model = GmClockCreateModel(&clock, {0, 0, 1, 1});
    EXPECT_EQ(IGrDynasetResolve(clock.m_dynaset)->m_vertexFvf, GM_CLOCK_FVF);
    // Elapsed 0: five triangles from the middle of the bottom edge round the square.
    GmClockExpectPoints(Points(clock), {{0.5f, 0.5f},
                                        {0.5f, 1},
                                        {1, 1},
                                        {0.5f, 0.5f},
                                        {1, 1},
                                        {1, 0},
                                        {0.5f, 0.5f},
                                        {1, 0},
                                        {0, 0},
                                        {0.5f, 0.5f},
                                        {0, 0},
                                        {0, 1},
                                        {0.5f, 0.5f},
                                        {0, 1},
                                        {0.5f, 1}});
    // A single texture coordinate for all vertices means that one point of the texture colours the
    // whole clock, untinted because the vertex colour is white.
    for (const GmClockVertex& v : Vertices(clock)) {
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
        EXPECT_EQ(v.u, 0.5f);
        EXPECT_EQ(v.v, 0.5f);
    }
    const CIGrDynaset* d = IGrDynasetResolve(clock.m_dynaset);
    EXPECT_EQ(d->m_bound.m_centre.x, 0.5f) << "unlocked with the rectangle's box";
    // The extent is half the box: 0.5 for a rectangle 1 high.
    EXPECT_EQ(d->m_bound.m_boxExtent.y, 0.5f);

    // An eighth: exactly pi/4, which starts at row 1.
    GmClockSet(&clock, 1.25f, 10.0f);
    // 1.25 / 10 of a turn is 2 * pi * 0.125 = pi/4. The angle is on the limit, so row 0's triangle
    // is dropped altogether rather than kept with no area: 12 vertices, not 15.
    GmClockExpectPoints(Points(clock), {{0.5f, 0.5f},
                                        {1, 1},
                                        {1, 0},
                                        {0.5f, 0.5f},
                                        {1, 0},
                                        {0, 0},
                                        {0.5f, 0.5f},
                                        {0, 0},
                                        {0, 1},
                                        {0.5f, 0.5f},
                                        {0, 1},
                                        {0.5f, 1}});
    // Just past a quarter: the right edge just below the middle.
    GmClockSet(&clock, 2.5001f, 10.0f);
    std::vector<GmClockVertex> v = Vertices(clock);
    // 0.25001 of a turn is still short of row 2's limit at 3 * pi/4, so the count stays at four
    // triangles and just the first edge point moves.
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[1].x, 1.0f);
    // y is 1 on the bottom edge and falls on the way up the right one. The angle is about 0.00006
    // past pi/2, which puts y near 0.49997.
    EXPECT_LT(v[1].y, 0.5f);
    EXPECT_GT(v[1].y, 0.499f);
    // Just before the end: one sliver left of the bottom middle.
    GmClockSet(&clock, 9.99f, 10.0f);
    v = Vertices(clock);
    ASSERT_EQ(v.size(), 3u);
    // At 0.999 of a turn the tangent is about -0.0063, so x is about 0.4969.
    EXPECT_NEAR(v[1].x, 0.5f + 0.5f * std::tan(2 * 3.14159265f * 0.999f), 1e-5f);
    EXPECT_LT(v[1].x, 0.5f);
    EXPECT_EQ(v[1].y, 1.0f);
    EXPECT_EQ(v[2].x, 0.5f);

    const CIGrModel* m = IGrModelFromHandle(model);
    EXPECT_EQ(m->m_renderGroup, GM_CLOCK_RENDER_GROUP);
    ASSERT_EQ(m->m_submodel.Count(), 1u);
    EXPECT_EQ(m->m_submodel[0].dynasetRef == nullptr, false);
    // The test holds the model and the clock separately and gives up each one: the model's handle
    // is closed, then the clock destroyed. A clock left alive would keep s_count above 0 and upset
    // ClocksShareOneMaterial.
    HandleClose(model);
    GmClockDestroy(&clock);
}

TEST_F(GmClockTest, AdvanceStopsAtTheTotalAndKeepsTheLastTriangles) {
    GmClock clock;
    GmClockInit(&clock, 2.0f);
    HGrModel model = GmClockCreateModel(&clock, {0, 0, 1, 1});
    // The result says whether time is left. 1.5 of 2 seconds is an angle of 3 * pi/2, about 4.71,
    // which lies in row 3 between 3.93 and 5.50.
    EXPECT_TRUE(GmClockAdvance(&clock, 1.5f));
    const GmClockPoints before = Points(clock);
    ASSERT_EQ(before.size(), 6u) << "three quarters gone: rows 3 and 4";
    // 1.5 + 1.0 would be 2.5; the elapsed time is held at 2, so the angle is a full turn, which
    // has no row and writes no triangles.
    EXPECT_FALSE(GmClockAdvance(&clock, 1.0f));
    EXPECT_EQ(clock.m_elapsedSeconds, 2.0f) << "never past the total";
    // Compared exactly, since the vertices should be untouched and not worked out anew.
    EXPECT_EQ(Points(clock), before) << "a full turn leaves the dynaset";
    EXPECT_FALSE(GmClockAdvance(&clock, 0.0f));
    HandleClose(model);
    GmClockDestroy(&clock);
}

// A total of 0 has no elapsed share to turn into an angle. The dynaset exists all the same, so a
// later GmClockSet with a real total can fill it without a new model.
TEST_F(GmClockTest, NoTotalDrawsNothingUntilOneIsSet) {
    GmClock clock;
    GmClockInit(&clock, 0.0f);
    HGrModel model = GmClockCreateModel(&clock, {0, 0, 4, 4});
    EXPECT_TRUE(Vertices(clock).empty());
    EXPECT_FALSE(GmClockAdvance(&clock, 1.0f));
    GmClockSet(&clock, 0.0f, 0.0f);
    EXPECT_TRUE(Vertices(clock).empty());
    GmClockSet(&clock, 0.0f, 5.0f);
    EXPECT_EQ(Vertices(clock).size(), 15u);
    HandleClose(model);
    GmClockDestroy(&clock);
}

TEST_F(GmClockTest, ClocksShareOneMaterial) {
    // Holds only if every clock made earlier in this process has been destroyed.
    EXPECT_EQ(GmClock::s_count, 0u);
    GmClock a, b;
    GmClockInit(&a, 1.0f);
    HGrMaterial material = GmClock::s_clockMaterial;
    ASSERT_TRUE(material);
    GmClockInit(&b, 1.0f);
    EXPECT_EQ(GmClock::s_count, 2u);
    EXPECT_EQ(GmClock::s_clockMaterial, material);
    HGrModel model = GmClockCreateModel(&b, {0, 0, 1, 1});
    // The submodel keeps the resolved material, so the handle is resolved too before the two are
    // compared.
    EXPECT_EQ(IGrModelFromHandle(model)->m_submodel[0].material, IGrMaterialFromHandle(material));
    HandleClose(model);
    GmClockDestroy(&a);
    // The clock that brought the material into being goes first; the material has to last as long
    // as the other one counts.
    EXPECT_EQ(GmClock::s_clockMaterial, material);
    GmClockDestroy(&b);
    EXPECT_EQ(GmClock::s_count, 0u);
    EXPECT_EQ(GmClock::s_clockMaterial, nullptr);
}

} // namespace
