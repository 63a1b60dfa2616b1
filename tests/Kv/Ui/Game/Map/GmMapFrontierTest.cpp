// The frontier's field, raster, contour tracing, chain linking and ribbon over hand-made
// control points; expected values worked from the falloff formula, not from the code.
#include "Kv/Ui/Game/Map/GmMapFrontier.h"

#include "Base/Rtl/Log.h"
#include "Kv/Ui/Game/Map/GmMapHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The falloff weight with an exact square root.
double FrontierTestWeight(double d) {
    // Near branch: 1 at distance 0 and 1 / 6 at 100. It reaches 1 / 26 at 500, which is where the
    // 26 of the far branch comes from, so the two meet without a step.
    if (d < 500)
        return 1 / (d / 20 + 1);
    // Falls in a straight line from 1 / 26 at 500 to 0 at 1000.
    if (d < 1000)
        return (1000 - d) / 26 / 500;
    return 0;
}

// The sink is a plain function without state of its own, so the lines live in a static it can
// reach. They outlast a test, hence the clear() before each count.
std::vector<std::string>& FrontierTestLines() {
    static std::vector<std::string> s_lines;
    return s_lines;
}
// Keeps only LOG_DEBUG text, so the line counts in the tests are not disturbed by other
// severities. Characters outside ASCII become '?', which keeps the result a plain narrow string.
void FrontierTestSink(uint32_t severity, const char16_t* text) {
    if (severity != LOG_DEBUG)
        return;
    std::string line;
    for (const char16_t* c = text; *c; ++c)
        line.push_back(*c < 128 ? char(*c) : '?');
    FrontierTestLines().push_back(line);
}

// Fixture with one initialised frontier and a pool of hand-made nodes. Nodes from Node() belong to
// the fixture, whereas nodes from Trace() belong to the frontier and are released with
// FreeIntercepts().
class GmMapFrontierTest : public ::testing::Test {
protected:
    void SetUp() override { m_frontier.Init(); }
    // Deletes through the pool and not through the links, so each node is freed once however a
    // test has joined, reversed or closed the chains.
    ~GmMapFrontierTest() override {
        for (GmMapIntercept* n : m_nodes)
            delete n;
    }
    GmMapIntercept* Node(float x = 0, float y = 0) {
        GmMapIntercept* n = new GmMapIntercept{nullptr, nullptr, x, y, 0, 0, 0};
        m_nodes.push_back(n);
        return n;
    }
    // A chain of fresh nodes, head first.
    std::vector<GmMapIntercept*> Chain(int count) {
        std::vector<GmMapIntercept*> c;
        for (int i = 0; i < count; ++i) {
            // Links are set in both directions, and the outer ends stay null, so the first node is
            // a head and the last a tail. A chain of one node is both.
            c.push_back(Node(float(i)));
            if (i) {
                c[i - 1]->next = c[i];
                c[i]->prev = c[i - 1];
            }
        }
        return c;
    }
    // Lists the nodes from head on and stops at a null link or on return to head, so a ring is
    // listed once. A cycle that does not pass through head would never end. The mirror check
    // covers the links between listed nodes, not the one that closes a ring.
    static std::vector<GmMapIntercept*> Walk(GmMapIntercept* head) {
        std::vector<GmMapIntercept*> order;
        for (GmMapIntercept* n = head; n; n = n->next) {
            order.push_back(n);
            if (n->next == head)
                break;
        }
        // every link is mirrored
        for (size_t i = 1; i < order.size(); ++i)
            EXPECT_EQ(order[i]->prev, order[i - 1]);
        return order;
    }
    // The bounds must come first, as the trace samples the raster they describe. The vector copies
    // only the pointers: the nodes stay valid until FreeIntercepts().
    std::vector<GmMapIntercept*> Trace(int32_t faction) {
        GmMapRasterBounds bounds;
        EXPECT_TRUE(m_frontier.CalculateRasterBounds(&bounds));
        TArray<GmMapIntercept*> hooks;
        m_frontier.TraceContours(faction, bounds, &hooks);
        return std::vector<GmMapIntercept*>(hooks.begin(), hooks.end());
    }

    GmMapFrontier m_frontier;
    std::vector<GmMapIntercept*> m_nodes;
};

TEST_F(GmMapFrontierTest, FieldOfTwoFactionsIsZeroAtTheMidpoint) {
    m_frontier.SetControlPoint(1, 0, {0, 0});
    m_frontier.SetControlPoint(2, 1, {100, 0});
    for (int32_t f : {0, 1}) {
        const GmMapFrontierSample s = m_frontier.EvaluateField(f, {50, 0});
        // Both distances are exactly 50, so the two weights are the same number and cancel without
        // rounding. That is why no tolerance is used here.
        EXPECT_EQ(s.value, 0.0f);
        EXPECT_NEAR(s.strength, 1 / 3.5, 1e-6); // ≈ 0.286: opaque
        // Points away from the own point, towards the other.
        EXPECT_EQ(s.gradient.x > 0, f == 0);
        EXPECT_NEAR(s.gradient.y, 0, 1e-6);
    }
    // Nearer the own point the value is positive; outside both falloffs it is zero.
    EXPECT_GT(m_frontier.EvaluateField(0, {30, 0}).value, 0);
    EXPECT_LT(m_frontier.EvaluateField(1, {30, 0}).value, 0);
    // More than 1000 from both points each weight is 0, and 1 / (1 + 0) - 1 / (1 + 0) is exactly
    // 0.
    EXPECT_EQ(m_frontier.EvaluateField(0, {50, 1200}).value, 0);
    // On a control point itself the value is finite.
    EXPECT_TRUE(std::isfinite(m_frontier.EvaluateField(0, {0, 0}).gradient.x));
}

TEST_F(GmMapFrontierTest, FieldWeightsMatchTheFalloffOnBothBranches) {
    // One point of the other faction: value = 1 / (1 + w) - 1, strength = w.
    m_frontier.SetControlPoint(1, 1, {0, 0});
    // The distances lie on both sides of the branch changes at 500 and 1000. At 10, for example, w
    // = 1 / 1.5 = 0.667, so the value is 1 / 1.667 - 1 = -0.4.
    for (double d : {10.0, 100.0, 499.0, 500.0, 700.0, 999.0, 1000.0, 1500.0}) {
        const GmMapFrontierSample s = m_frontier.EvaluateField(0, {0, float(d)});
        const double w = FrontierTestWeight(d);
        const double tol = 1e-6;
        EXPECT_NEAR(s.strength, w, tol) << d;
        EXPECT_NEAR(s.value, 1 / (1 + w) - 1, tol) << d;
    }
    // Just inside the end distance: no negative weight.
    for (float y : {999.712f, 999.9f}) {
        const GmMapFrontierSample s = m_frontier.EvaluateField(0, {0, y});
        EXPECT_GE(s.strength, 0) << y;
        EXPECT_LE(s.value, 0) << y;
    }
    // The bias moves the value only.
    m_frontier.SetFalloff(20, 500, 1000, 0.25f);
    EXPECT_NEAR(m_frontier.EvaluateField(0, {0, 2000}).value, -0.25f, 1e-6);
}

TEST_F(GmMapFrontierTest, AsymmetricFieldShiftsTheZeroTowardsTheWeakerSide) {
    // Two points of faction 0 at the origin against one of faction 1 at x = 100:
    // 2 / (1 + d / 20) = 1 / (1 + (100 - d) / 20) gives d = 11 / 0.15 = 73.33.
    m_frontier.SetControlPoint(1, 0, {0, 0});
    m_frontier.SetControlPoint(2, 0, {0, 0});
    m_frontier.SetControlPoint(3, 1, {100, 0});
    EXPECT_NEAR(m_frontier.EvaluateField(0, {73.333f, 0}).value, 0, 2e-3);
    EXPECT_GT(m_frontier.EvaluateField(0, {71, 0}).value, 0);
    EXPECT_LT(m_frontier.EvaluateField(0, {76, 0}).value, 0);

    // Row y = 0 of the raster holds samples at x = 50 and 75: one top intercept between
    // them where the straight line through their values crosses zero.
    auto exact = [](double x) {
        // The field along y = 0 in double precision: two points of faction 0 at distance x against
        // one of faction 1 at 100 - x. It is positive on faction 0's side.
        const double same = 2 * FrontierTestWeight(x), other = FrontierTestWeight(100 - x);
        return 1 / (1 + other) - 1 / (1 + same);
    };
    const double v50 = exact(50), v75 = exact(75);
    // The trace interpolates between samples, so the expected crossing is that of the straight
    // line and not the true zero. With v50 = 0.1414 and v75 = -0.0114 it lies at 50 + 25 x 0.925 =
    // 73.14, against 73.33 on the curve.
    const double expectX = 50 + 25 * (-v50 / (v75 - v50));
    const std::vector<GmMapIntercept*> hooks = Trace(0);
    int found = 0;
    for (GmMapIntercept* h : hooks) {
        for (GmMapIntercept* n : Walk(h)) {
            // An intercept on a horizontal raster edge keeps the row's y unchanged, so the exact
            // comparison picks out this row.
            if (n->y == 0.0f && n->x > 50 && n->x < 75) {
                EXPECT_NEAR(n->x, expectX, 0.3);
                ++found;
            }
        }
    }
    EXPECT_EQ(found, 1);
    m_frontier.FreeIntercepts();
}

TEST_F(GmMapFrontierTest, RasterBoundsAndTheSafeForm) {
    GmMapRasterBounds b;
    // Without control points the call still succeeds and gives an empty raster; false is kept for
    // bounds that cannot be used.
    ASSERT_TRUE(m_frontier.CalculateRasterBounds(&b));
    EXPECT_EQ(b.columns, 0u);
    EXPECT_EQ(b.rows, 0u);

    m_frontier.SetControlPoint(1, 0, {100, -200});
    m_frontier.SetControlPoint(2, 1, {160, 10});
    ASSERT_TRUE(m_frontier.CalculateRasterBounds(&b));
    // The box of the points grows by the end distance of 1000 on each side: 100 - 1000 = -900 on
    // the left and 10 + 1000 = 1010 at the top. Columns and rows round up, 82.4 to 83 and 88.4 to
    // 89.
    EXPECT_EQ(b.left, -900);
    EXPECT_EQ(b.right, 1160);
    EXPECT_EQ(b.bottom, -1200);
    EXPECT_EQ(b.top, 1010);
    EXPECT_EQ(b.columns, 83u); // ceil(2060 / 25)
    EXPECT_EQ(b.rows, 89u);    // ceil(2210 / 25)

    // 100,400 apart: 102,400 wide, exactly 4,096 columns; 25 more is one too many.
    LogAddSink(FrontierTestSink);
    FrontierTestLines().clear();
    struct Case {
        float dx, dy;
        bool ok;
    };
    // Each case stretches one axis only. The other stays 2000 wide, which is 80 cells, so the
    // larger of the two counts is the one under test.
    for (const Case& c : {Case{100400, 0, true}, Case{100425, 0, false}, Case{0, 100400, true},
                          Case{0, 100425, false}}) {
        GmMapFrontier f;
        f.Init();
        f.SetControlPoint(1, 0, {0, 0});
        f.SetControlPoint(2, 1, {c.dx, c.dy});
        EXPECT_EQ(f.CalculateRasterBounds(&b), c.ok) << c.dx << ' ' << c.dy;
        if (c.ok) {
            EXPECT_EQ(std::max(b.columns, b.rows), 4096u);
        }
    }
    // One debug line for each of the two refused rasters and none for the accepted ones.
    EXPECT_EQ(FrontierTestLines().size(), 2u);

    // Infinite positions: a width that is not a number is the logged case; neither
    // gives a raster.
    for (float other : {INFINITY, -INFINITY}) {
        FrontierTestLines().clear();
        GmMapFrontier f;
        f.Init();
        f.SetControlPoint(1, 0, {INFINITY, 0});
        f.SetControlPoint(2, 1, {other, 0});
        EXPECT_FALSE(f.CalculateRasterBounds(&b));
        GmMapRibbonGeoset g;
        // The build returns true because the faction was dirty and has been processed, even though
        // the refused raster leaves the geoset empty.
        EXPECT_TRUE(f.BuildFactionGeoset(0, &g));
        EXPECT_EQ(g.vertices.Count(), 0u);
        ASSERT_GE(FrontierTestLines().size(), 1u);
        if (other > 0) {
            // rfind with start 0 can match only at the beginning, so this is a prefix test. What
            // follows the four bounds in the message is left open.
            EXPECT_EQ(FrontierTestLines()[0].rfind(
                          "NaN from CalculateRasterBounds: inf, inf, -1000, 1000, ", 0),
                      0u)
                << FrontierTestLines()[0];
        }
    }
    // The sink is registered with the global log, so it has to be removed again or later tests
    // would go on filling the list.
    LogRemoveSink(FrontierTestSink);
}

TEST_F(GmMapFrontierTest, NaNPositionIsAPreconditionFailure) {
    m_frontier.SetControlPoint(1, 0, {NAN, 0});
    GmMapRasterBounds b;
    // The pattern quotes the asserted expression, with its parentheses escaped for the regular
    // expression. Renaming the variable in that assertion therefore breaks this test.
    EXPECT_DEATH(m_frontier.CalculateRasterBounds(&b), "!isnan\\(controlPoint->position.x\\)");
}

TEST_F(GmMapFrontierTest, TwoFactionsHundredApartGiveOneOpaqueChainOnTheBisector) {
    // (0, 0) and (61, 79.3), 100.05 apart: the bisector misses every raster point (a
    // sample exactly 0 would cut the chain).
    const double len = std::hypot(61.0, 79.3), ux = 61 / len, uy = 79.3 / len;
    const double mx = 30.5, my = 39.65; // the midpoint
    m_frontier.SetControlPoint(1, 0, {0, 0});
    m_frontier.SetControlPoint(2, 1, {61, 79.3f});
    for (int32_t faction : {0, 1}) {
        const std::vector<GmMapIntercept*> hooks = Trace(faction);
        ASSERT_EQ(hooks.size(), 1u) << faction;
        ASSERT_TRUE(hooks[0]->IsHead());
        const std::vector<GmMapIntercept*> chain = Walk(hooks[0]);
        // The bisector stays within both falloffs for about 2 x sqrt(1000² - 50²) = 1997 units. On
        // 25-unit cells that gives at least some 80 crossings, so 40 is a loose lower bound that
        // still catches a chain cut in pieces.
        ASSERT_GT(chain.size(), 40u);
        EXPECT_TRUE(chain.back()->IsTail());
        double nearest = 1e9;
        float strength = 0;
        for (GmMapIntercept* n : chain) {
            const double dm = std::hypot(n->x - mx, n->y - my);
            if (dm < 400) { // near the ends the falloff's kink bends the straight-line estimate
                EXPECT_NEAR((n->x - mx) * ux + (n->y - my) * uy, 0, 2.0);
            }
            // Remembers the strength of the node closest to the midpoint, where both points are 50
            // away and the weight is 1 / 3.5 = 0.286. The tolerance allows for the node lying a
            // little off and for interpolated strength.
            if (dm < nearest)
                nearest = dm, strength = n->strength;
        }
        EXPECT_LT(nearest, 25);
        EXPECT_NEAR(strength, 0.286, 0.012);
        // The nodes belong to the frontier, so they are released before the other faction is
        // traced and before the geosets are built.
        m_frontier.FreeIntercepts();
    }

    for (int32_t faction : {0, 1}) {
        GmMapRibbonGeoset g;
        ASSERT_TRUE(m_frontier.BuildFactionGeoset(faction, &g));
        ASSERT_GE(g.vertices.Count(), 4u);
        // Each step of the ribbon is a quad of two triangles, so six indices.
        EXPECT_EQ(g.indices.Count() % 6, 0u);
        // The vertex pair nearest the midpoint: opaque, and its outer vertex 32 towards
        // the faction's own point.
        const Coord2f own = faction ? Coord2f{61, 79.3f} : Coord2f{0, 0};
        uint32_t best = 0;
        // Vertices come in pairs, the outer one at the even index and the one on the line at the
        // odd index. The loop visits the line vertices, while best holds the even index that
        // starts the pair.
        for (uint32_t i = 1; i < g.vertices.Count(); i += 2) {
            if (std::hypot(g.vertices[i].x - mx, g.vertices[i].y - my) <
                std::hypot(g.vertices[best + 1].x - mx, g.vertices[best + 1].y - my))
                best = i - 1;
        }
        const GmMapRibbonVertex& outer = g.vertices[best];
        const GmMapRibbonVertex& line = g.vertices[best + 1];
        EXPECT_EQ(outer.v, 1.0f);
        EXPECT_EQ(line.v, 0.0f);
        // A strength of about 0.286 is above the high threshold of 0.18, hence full alpha.
        EXPECT_EQ(line.color, 0xFFFFFFFFu);
        EXPECT_EQ(outer.z, 0.0f);
        EXPECT_NEAR(std::hypot(outer.x - line.x, outer.y - line.y), 32, 0.01);
        // The outer vertex is 32 from the line. Asking for 30 leaves room for a gradient that does
        // not point exactly at the faction's own point.
        EXPECT_LT(std::hypot(outer.x - own.x, outer.y - own.y),
                  std::hypot(line.x - own.x, line.y - own.y) - 30);
        // Built once: clean until something changes.
        EXPECT_FALSE(m_frontier.BuildFactionGeoset(faction, &g));
    }
}

TEST_F(GmMapFrontierTest, ThousandApartGiveATransparentLineAndNoVertices) {
    m_frontier.SetControlPoint(1, 0, {0, 0});
    m_frontier.SetControlPoint(2, 1, {610, 793}); // 1,000.47 apart, off the raster points
    // The midpoint is 500.2 from both points, just on the far branch, where the weight is still
    // close to 1 / 26 = 0.038. That is well below the low alpha threshold of 0.17.
    EXPECT_NEAR(m_frontier.EvaluateField(0, {305, 396.5f}).strength, 1 / 26.0, 0.001);
    EXPECT_EQ(Trace(0).size(), 1u); // the line is there ...
    m_frontier.FreeIntercepts();
    GmMapRibbonGeoset g;
    // True reports that the dirty faction was rebuilt, not that there is anything to draw.
    ASSERT_TRUE(m_frontier.BuildFactionGeoset(0, &g));
    EXPECT_EQ(g.vertices.Count(), 0u); // ... but fully transparent
    EXPECT_EQ(g.indices.Count(), 0u);
}

TEST_F(GmMapFrontierTest, ZeroSamplesGiveNoIntercepts) {
    // Side by side on a raster row: the whole column x = 50 samples exactly 0.
    m_frontier.SetControlPoint(1, 0, {0, 0});
    m_frontier.SetControlPoint(2, 1, {100, 0});
    // An edge counts as crossed only if its two samples have strictly opposite signs. The 0 at x =
    // 50 makes the product 0 with both neighbours, so neither edge yields an intercept.
    EXPECT_EQ(Trace(0).size(), 0u);
}

TEST_F(GmMapFrontierTest, TraceInterpolatesTheFieldOfItsRasterPointsToTheBit) {
    // The trace evaluates a row's field several points at a time: each intercept must still
    // be the interpolation of EvaluateField at its edge's two raster points, bit for bit.
    // Fractional positions, both falloff branches, and (0, 20) and (50, 20) on raster points
    // themselves, the line running between them.
    const Coord2f points[] = {{0, 20},        {50, 20},  {130.5f, 40.25f}, {-220, 310},
                              {610, -90.75f}, {45, 520}, {-700, -380},     {890.125f, 260}};
    const int32_t factions[] = {0, 1, 1, 0, 1, 1, 0, 1};
    // The index serves as the point's id, so each of the eight stays a separate control point.
    for (uint32_t i = 0; i < 8; ++i)
        m_frontier.SetControlPoint(i, factions[i], points[i]);
    GmMapRasterBounds b;
    ASSERT_TRUE(m_frontier.CalculateRasterBounds(&b));
    const float cell = GM_MAP_FRONTIER_CELL;
    // The leftmost point is at -700, so left is -1700 and 68 cells of 25 lead to x = 0. The lowest
    // is at -380, so bottom is -1380 and 56 cells lead to y = 20. This confirms that (0, 20) and
    // (50, 20) really fall on raster points.
    ASSERT_EQ(b.left + 68 * cell, 0.0f);
    ASSERT_EQ(b.bottom + 56 * cell, 20.0f);
    using Node = std::array<float, 5>;
    // Position, gradient and strength as a plain array, which brings the lexicographic order for
    // sorting and the equality for the final comparison.
    for (int32_t f : {0, 1}) {
        std::vector<Node> expected;
        // Sample (j, i) lies j + 1 and i + 1 cells from the corner, so no sample is taken on the
        // left or bottom border itself.
        auto at = [&](uint32_t j, uint32_t i) {
            return m_frontier.EvaluateField(
                f, {b.left + float(j + 1) * cell, b.bottom + float(i + 1) * cell});
        };
        auto crossing = [&](const GmMapFrontierSample& from, const GmMapFrontierSample& to, float x,
                            float y, bool vertical) {
            // Strictly negative, so an edge with a 0 at either end gives no node, as in the trace.
            if (!(to.value * from.value < 0))
                return;
            // a is the fraction of the way from the first sample to the second: values 0.3 and
            // -0.1 give 0.75. The position is then measured back from the second point, here 0.25
            // x 25 = 6.25. The order of the operations matters, since the results are compared to
            // the last bit.
            const float a = -from.value / (to.value - from.value);
            expected.push_back({vertical ? x : x - (1.0f - a) * cell,
                                vertical ? y - (1.0f - a) * cell : y,
                                from.gradient.x + a * (to.gradient.x - from.gradient.x),
                                from.gradient.y + a * (to.gradient.y - from.gradient.y),
                                from.strength + a * (to.strength - from.strength)});
        };
        for (uint32_t i = 0; i < b.rows; ++i) {
            for (uint32_t j = 0; j < b.columns; ++j) {
                const GmMapFrontierSample s = at(j, i);
                const float x = b.left + float(j + 1) * cell, y = b.bottom + float(i + 1) * cell;
                // Each edge is handled once, from its upper or right end. The first row has no
                // neighbour below and the first column none to the left.
                if (i)
                    crossing(at(j, i - 1), s, x, y, true);
                if (j)
                    crossing(at(j - 1, i), s, x, y, false);
            }
        }
        std::vector<Node> traced;
        for (GmMapIntercept* head : Trace(f)) {
            for (GmMapIntercept* n = head; n; n = n->next) {
                traced.push_back({n->x, n->y, n->gradX, n->gradY, n->strength});
                if (n->next == head)
                    break;
            }
        }
        m_frontier.FreeIntercepts();
        // Chains list the nodes in line order and the loop above in raster order, so both are
        // sorted before they are compared.
        std::sort(expected.begin(), expected.end());
        std::sort(traced.begin(), traced.end());
        // Guards against two empty lists passing as equal.
        EXPECT_GT(expected.size(), 20u) << f;
        // Compared as one truth value, so a failure prints the two counts instead of every node.
        EXPECT_TRUE(traced == expected)
            << f << ": " << traced.size() << " traced, " << expected.size() << " expected";
    }
}

TEST_F(GmMapFrontierTest, OneFactionGivesNothing) {
    m_frontier.SetControlPoint(1, 0, {0, 0});
    m_frontier.SetControlPoint(2, 0, {300, 0});
    // For faction 0 the other side has no weight and the value never falls below 0; for faction 1
    // it never rises above 0. Without a change of sign there is no line for either.
    for (int32_t faction : {0, 1}) {
        EXPECT_EQ(Trace(faction).size(), 0u);
        GmMapRibbonGeoset g;
        m_frontier.BuildFactionGeoset(faction, &g);
        EXPECT_EQ(g.vertices.Count(), 0u);
    }
    EXPECT_GE(m_frontier.EvaluateField(0, {150, 10}).value, 0);
}

TEST_F(GmMapFrontierTest, DirtyRules) {
    GmMapRibbonGeoset g;
    // A build clears the flag of its own faction only, so both must be built before the frontier
    // counts as clean.
    auto clean = [&] {
        m_frontier.BuildFactionGeoset(0, &g);
        m_frontier.BuildFactionGeoset(1, &g);
        ASSERT_FALSE(m_frontier.IsDirty(0));
        ASSERT_FALSE(m_frontier.IsDirty(1));
    };
    m_frontier.SetControlPoint(1, 0, {100, 100});
    clean();
    m_frontier.SetControlPoint(1, 0, {100.0009f, 99.9991f}); // within 0.001
    EXPECT_FALSE(m_frontier.IsDirty(0));
    // The values in force are 20, 500, 1000 and 0, a cell of 25 and thresholds 0.17 and 0.18.
    // These calls stay just inside the tolerances, for instance 0.009 on the start distance, while
    // the table below steps just outside, with 0.02.
    m_frontier.SetFalloff(20.1f, 500.009f, 999.991f, 0.00009f); // k, start, end, bias in tolerance
    m_frontier.SetCellSize(25.009f);
    m_frontier.SetAlphaThresholds(0.179f, 0.189f);
    EXPECT_FALSE(m_frontier.IsDirty(0));
    // Removing an id that is not there changes no field and so must not cause a rebuild.
    m_frontier.RemoveControlPoint(7); // none: nothing
    EXPECT_FALSE(m_frontier.IsDirty(1));

    struct Change {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each acts on the
        // frontier it is handed.
        void (*apply)(GmMapFrontier*);
    };
    const Change changes[] = {
        {"moved x",
         [](GmMapFrontier* f) {
             f->SetControlPoint(1, 0, {100.0025f, 100});
         }},
        {"moved y",
         [](GmMapFrontier* f) {
             f->SetControlPoint(1, 0, {100, 99.997f});
         }},
        {"faction",
         [](GmMapFrontier* f) {
             // Same id and same place, only the owner changes. That alone has to count as a
             // change.
             f->SetControlPoint(1, 1, {100, 100});
         }},
        {"new point",
         [](GmMapFrontier* f) {
             f->SetControlPoint(2, 1, {0, 0});
         }},
        {"removed", [](GmMapFrontier* f) { f->RemoveControlPoint(1); }},
        {"end", [](GmMapFrontier* f) { f->SetFalloff(20, 500, 1000.02f, 0); }},
        {"start", [](GmMapFrontier* f) { f->SetFalloff(20, 499.98f, 1000, 0); }},
        {"scale", [](GmMapFrontier* f) { f->SetFalloff(10, 500, 1000, 0); }},
        {"bias", [](GmMapFrontier* f) { f->SetFalloff(20, 500, 1000, 0.0002f); }},
        {"cell", [](GmMapFrontier* f) { f->SetCellSize(25.02f); }},
        {"low", [](GmMapFrontier* f) { f->SetAlphaThresholds(0.181f, 0.18f); }},
        {"high", [](GmMapFrontier* f) { f->SetAlphaThresholds(0.17f, 0.191f); }},
    };
    for (const Change& c : changes) {
        // A new frontier for each entry, so one change can neither hide nor cause the result of
        // the next.
        GmMapFrontier f;
        f.Init();
        f.SetControlPoint(1, 0, {100, 100});
        f.BuildFactionGeoset(0, &g);
        f.BuildFactionGeoset(1, &g);
        c.apply(&f);
        EXPECT_TRUE(f.IsDirty(0)) << c.what;
        // A point enters both fields, as own weight for one faction and as opposing weight for the
        // other, so any change makes both ribbons stale.
        EXPECT_TRUE(f.IsDirty(1)) << c.what;
    }
}

TEST_F(GmMapFrontierTest, LinkNewCrossingsStartAChain) {
    TArray<GmMapIntercept*> hooks;
    // The outputs start as real nodes, so the null checks show that the call overwrites them even
    // when there is nothing to link.
    GmMapIntercept *rh = Node(), *th = Node();
    GmMapFrontier::LinkIntercepts(nullptr, nullptr, &hooks, nullptr, nullptr, &rh, &th);
    EXPECT_EQ(rh, nullptr);
    EXPECT_EQ(th, nullptr);
    EXPECT_EQ(hooks.Count(), 0u);

    GmMapIntercept *r = Node(), *t = Node();
    // The first two arguments are the new crossings on the right and top edges, the two after
    // hooks the chain ends arriving from below and from the left. Two new crossings become one
    // chain that runs from top to right, with the top node as its hook.
    GmMapFrontier::LinkIntercepts(r, t, &hooks, nullptr, nullptr, &rh, &th);
    EXPECT_EQ(rh, r);
    EXPECT_EQ(th, t);
    EXPECT_EQ(Walk(t), (std::vector<GmMapIntercept*>{t, r}));
    ASSERT_EQ(hooks.Count(), 1u);
    EXPECT_EQ(hooks[0], t);

    GmMapIntercept* r2 = Node();
    // A single new crossing starts a chain of one node. Its hook is appended, as the list collects
    // over many cells.
    GmMapFrontier::LinkIntercepts(r2, nullptr, &hooks, nullptr, nullptr, &rh, &th);
    EXPECT_EQ(rh, r2);
    EXPECT_EQ(th, nullptr);
    EXPECT_EQ(hooks[1], r2);
}

TEST_F(GmMapFrontierTest, LinkOneEndExtendsItsChain) {
    struct Case {
        bool fromBottom, endIsHead, right;
    };
    for (const Case c : {Case{true, false, true}, Case{true, true, true}, Case{false, false, false},
                         Case{false, true, true}}) {
        std::vector<GmMapIntercept*> chain = Chain(3);
        // The arriving end may be a head or a tail, because the direction of a chain depends on
        // how it was started.
        GmMapIntercept* e = c.endIsHead ? chain.front() : chain.back();
        GmMapIntercept* n = Node();
        TArray<GmMapIntercept*> hooks;
        GmMapIntercept *rh, *th;
        GmMapFrontier::LinkIntercepts(c.right ? n : nullptr, c.right ? nullptr : n, &hooks,
                                      c.fromBottom ? e : nullptr, c.fromBottom ? nullptr : e, &rh,
                                      &th);
        // Extending a chain adds no hook, since it was hooked when it began. If the new node goes
        // in front, that hook no longer names the head, which FinishChainHooks later puts right.
        EXPECT_EQ(hooks.Count(), 0u);
        EXPECT_EQ(rh, c.right ? n : nullptr);
        EXPECT_EQ(th, c.right ? nullptr : n);
        // The new node goes before a head or after a tail, and the order of the existing nodes
        // stays as it was.
        if (c.endIsHead) {
            EXPECT_EQ(Walk(n), (std::vector<GmMapIntercept*>{n, chain[0], chain[1], chain[2]}));
        } else {
            EXPECT_EQ(Walk(chain[0]),
                      (std::vector<GmMapIntercept*>{chain[0], chain[1], chain[2], n}));
        }
    }
    // A lone end without a new crossing stays as it is.
    std::vector<GmMapIntercept*> chain = Chain(2);
    TArray<GmMapIntercept*> hooks;
    GmMapIntercept *rh, *th;
    // Here the line ends inside the cell: nothing is passed on to the right or upwards, and the
    // chain keeps its open end.
    GmMapFrontier::LinkIntercepts(nullptr, nullptr, &hooks, chain[1], nullptr, &rh, &th);
    EXPECT_EQ(rh, nullptr);
    EXPECT_EQ(th, nullptr);
    EXPECT_TRUE(chain[1]->IsTail());
}

TEST_F(GmMapFrontierTest, LinkJoinsBottomAndLeftEnds) {
    GmMapIntercept *rh, *th;
    TArray<GmMapIntercept*> hooks;
    { // two tails: B's chain reversed after L
        std::vector<GmMapIntercept*> b = Chain(3), l = Chain(2);
        // Joining needs a tail to meet a head. Two tails cannot meet that way, so one chain has to
        // be turned round, and it is the bottom one.
        GmMapFrontier::LinkIntercepts(nullptr, nullptr, &hooks, b[2], l[1], &rh, &th);
        EXPECT_EQ(Walk(l[0]), (std::vector<GmMapIntercept*>{l[0], l[1], b[2], b[1], b[0]}));
        EXPECT_TRUE(b[0]->IsTail());
    }
    { // B a tail, L a head: L follows B
        std::vector<GmMapIntercept*> b = Chain(2), l = Chain(2);
        // The ends already fit, so the chains are joined without turning either of them.
        GmMapFrontier::LinkIntercepts(nullptr, nullptr, &hooks, b[1], l[0], &rh, &th);
        EXPECT_EQ(Walk(b[0]), (std::vector<GmMapIntercept*>{b[0], b[1], l[0], l[1]}));
    }
    { // B a head, L a tail: B follows L
        std::vector<GmMapIntercept*> b = Chain(2), l = Chain(3);
        GmMapFrontier::LinkIntercepts(nullptr, nullptr, &hooks, b[0], l[2], &rh, &th);
        EXPECT_EQ(Walk(l[0]), (std::vector<GmMapIntercept*>{l[0], l[1], l[2], b[0], b[1]}));
    }
    { // two heads: B's chain reversed before L
        std::vector<GmMapIntercept*> b = Chain(3), l = Chain(2);
        GmMapFrontier::LinkIntercepts(nullptr, nullptr, &hooks, b[0], l[0], &rh, &th);
        EXPECT_EQ(Walk(b[2]), (std::vector<GmMapIntercept*>{b[2], b[1], b[0], l[0], l[1]}));
        EXPECT_TRUE(b[2]->IsHead());
    }
    { // the two ends of one chain: a ring
        std::vector<GmMapIntercept*> c = Chain(4);
        // Both ends belong to the same chain, so joining them closes it and leaves neither a head
        // nor a tail. The closing link is checked directly, as Walk() does not verify it.
        GmMapFrontier::LinkIntercepts(nullptr, nullptr, &hooks, c[3], c[0], &rh, &th);
        EXPECT_EQ(c[3]->next, c[0]);
        EXPECT_EQ(c[0]->prev, c[3]);
    }
    // None of the five joins may add a hook, since the chains involved had theirs already. The
    // count of 1 after the saddle below relies on this.
    EXPECT_EQ(hooks.Count(), 0u);
    { // a saddle: B and L joined, R and T start a new chain
        std::vector<GmMapIntercept*> b = Chain(2), l = Chain(2);
        GmMapIntercept *r = Node(), *t = Node();
        // All four edges are crossed, so two lines pass through the cell. The arriving ends are
        // paired with each other and the new crossings with each other.
        GmMapFrontier::LinkIntercepts(r, t, &hooks, b[1], l[0], &rh, &th);
        EXPECT_EQ(Walk(b[0]), (std::vector<GmMapIntercept*>{b[0], b[1], l[0], l[1]}));
        EXPECT_EQ(Walk(t), (std::vector<GmMapIntercept*>{t, r}));
        EXPECT_EQ(rh, r);
        EXPECT_EQ(th, t);
        ASSERT_EQ(hooks.Count(), 1u);
        EXPECT_EQ(hooks[0], t);
    }
}

TEST_F(GmMapFrontierTest, LinkAssertions) {
    TArray<GmMapIntercept*> hooks;
    GmMapIntercept *rh, *th;
    std::vector<GmMapIntercept*> c = Chain(2);
    // A new crossing must not be linked yet, or linking it would tear it out of another chain.
    // Death tests run the call in a child process, so the chains here stay untouched and can be
    // used again.
    EXPECT_DEATH(GmMapFrontier::LinkIntercepts(c[1], nullptr, &hooks, nullptr, nullptr, &rh, &th),
                 "!rightIntercept \\|\\| !rightIntercept->IsLinked\\(\\)");
    EXPECT_DEATH(GmMapFrontier::LinkIntercepts(nullptr, c[0], &hooks, nullptr, nullptr, &rh, &th),
                 "!topIntercept \\|\\| !topIntercept->IsLinked\\(\\)");
    // B a tail, L in the middle of a chain
    std::vector<GmMapIntercept*> b = Chain(2), l = Chain(3);
    // The bottom end is a tail and would need a head to join, but l[1] has neighbours on both
    // sides and is neither head nor tail.
    EXPECT_DEATH(GmMapFrontier::LinkIntercepts(nullptr, nullptr, &hooks, b[1], l[1], &rh, &th),
                 "targetHead->IsHead\\(\\)");
    // B in the middle, L a tail
    EXPECT_DEATH(GmMapFrontier::LinkIntercepts(nullptr, nullptr, &hooks, l[1], b[1], &rh, &th),
                 "IsHead\\(\\)");
}

TEST_F(GmMapFrontierTest, FinishChainHooksNamesEachChainOnce) {
    std::vector<GmMapIntercept*> open = Chain(3), ring = Chain(4), lone = Chain(1);
    ring[3]->next = ring[0];
    ring[0]->prev = ring[3];
    // A ring has no head to name it, so its node with the lowest address stands for it. std::less
    // is used because a bare < between separately allocated nodes has no guaranteed order.
    GmMapIntercept* low = ring[0];
    for (GmMapIntercept* n : ring)
        low = std::less<GmMapIntercept*>()(n, low) ? n : low;
    TArray<GmMapIntercept*> hooks;
    // The hooks are mixed, name nodes in the middle of chains and name the same chain several
    // times, as they can after chains have been extended and joined.
    for (GmMapIntercept* h : {open[2], ring[2], open[1], ring[1], lone[0], open[0]})
        hooks.Add(h);
    GmMapFrontier::FinishChainHooks(&hooks);
    std::vector<GmMapIntercept*> expect = {open[0], low, lone[0]};
    // The finished list holds one hook per chain in address order, so the expectation is sorted in
    // the same way.
    std::sort(expect.begin(), expect.end(), std::less<GmMapIntercept*>());
    EXPECT_EQ(std::vector<GmMapIntercept*>(hooks.begin(), hooks.end()), expect);
}

// A std::map never moves its entries, so record pointers handed out earlier stay valid while other
// missions are added. It is global because the lookup below is passed as a plain function.
std::map<uint32_t, ConstMissionData> s_frontierTestRecords;

// Missions without a test record fall through to the real client data, so only the entries under
// test are replaced.
const ConstMissionData* FrontierTestRecord(uint32_t mission) {
    const auto it = s_frontierTestRecords.find(mission);
    return it != s_frontierTestRecords.end() ? &it->second : ConstMissionGetClientData(mission);
}

TEST_F(GmMapFrontierTest, ControlPointsFromTheWorldsLocations) {
    uint32_t count = 0;
    const uint32_t* list = ConstMissionGetWorldMissions(2, &count);
    // The test overwrites the first four entries of the real mission list, so that list must have
    // at least four.
    ASSERT_GE(count, 4u);
    // The first four missions of world 2's list: factions 0 and 1, one with an icon x of 0,
    // one without faction; the rest without icon.
    s_frontierTestRecords.clear();
    // An all-zero record has an icon x of 0, which means no icon, so these missions add no control
    // points that would disturb the field.
    for (uint32_t i = 4; i < count; ++i)
        s_frontierTestRecords[list[i]] = {};
    const uint32_t faction[4] = {0, 1, 1, GM_MAP_FACTION_NONE};
    const uint32_t iconX[4] = {300, 500, 0, 700};
    for (uint32_t i = 0; i < 4; ++i) {
        ConstMissionData& r = s_frontierTestRecords[list[i]];
        r = {};
        r.word[MISSION_WORD_WORLD] = 2;
        r.word[GM_MAP_WORD_FACTION] = faction[i];
        r.word[GM_MAP_WORD_ICON_X] = iconX[i];
        r.word[GM_MAP_WORD_ICON_Y] = 400;
    }
    // Replaces the mission lookup for the whole process. It is reset at the end, before the
    // records it points into are cleared.
    GmMapTestSetMissionData(FrontierTestRecord);
    m_frontier.UpdateControlPoints(2);
    EXPECT_TRUE(m_frontier.HasControlPoint(list[0]));
    EXPECT_TRUE(m_frontier.HasControlPoint(list[1]));
    EXPECT_FALSE(m_frontier.HasControlPoint(list[2]));
    EXPECT_FALSE(m_frontier.HasControlPoint(list[3]));
    // Position (x, -y): the field at (300, -400) is the own point's.
    GmMapFrontier probe;
    // A second frontier with the expected points set by hand. Its ids 1 and 2 differ from the
    // mission ids, which is harmless because an id only identifies a point and does not enter the
    // field.
    probe.Init();
    probe.SetControlPoint(1, 0, {300, -400});
    probe.SetControlPoint(2, 1, {500, -400});
    // (400, -400) is the midpoint, where the value is 0. (350, -380) is the telling sample, about
    // 54 from one point and 151 from the other, so a wrong sign on y would show.
    for (const Coord2f p : {Coord2f{400, -400}, Coord2f{350, -380}})
        EXPECT_EQ(m_frontier.EvaluateField(0, p).value, probe.EvaluateField(0, p).value);

    GmMapRibbonGeoset g;
    // Building both factions clears their flags, so the checks that follow see only what the next
    // update does.
    m_frontier.BuildFactionGeoset(0, &g);
    m_frontier.BuildFactionGeoset(1, &g);
    m_frontier.UpdateControlPoints(2); // nothing changed
    EXPECT_FALSE(m_frontier.IsDirty(0));
    // The location loses its faction: the point goes and both ribbons rebuild.
    s_frontierTestRecords[list[1]].word[GM_MAP_WORD_FACTION] = GM_MAP_FACTION_NONE;
    m_frontier.UpdateControlPoints(2);
    EXPECT_FALSE(m_frontier.HasControlPoint(list[1]));
    EXPECT_TRUE(m_frontier.IsDirty(0));
    EXPECT_TRUE(m_frontier.IsDirty(1));
    GmMapTestSetMissionData(nullptr);
    s_frontierTestRecords.clear();
}

// Feeds hand-made chains straight into the ribbon builder, so no field, raster or linking takes
// part and the vertices can be stated exactly.
class GmMapRibbonTest : public GmMapFrontierTest {
protected:
    // Nodes up the y axis, 64 apart, gradient +x (the offset goes to -x).
    std::vector<GmMapIntercept*> Line(int count, float strength) {
        std::vector<GmMapIntercept*> c = Chain(count);
        for (int i = 0; i < count; ++i) {
            c[i]->x = 0;
            c[i]->y = 64.0f * float(i);
            // The length is deliberately not 1: the outer vertices are still expected 32 away, so
            // the gradient has to be normalised first. gradY stays 0 from Node().
            c[i]->gradX = 3;
            c[i]->strength = strength;
        }
        return c;
    }
    // Uses the fixture's frontier and so its default alpha thresholds. Each head becomes one hook,
    // and the geoset is returned by value.
    GmMapRibbonGeoset Build(float uScale, std::initializer_list<GmMapIntercept*> heads) {
        TArray<GmMapIntercept*> hooks;
        for (GmMapIntercept* h : heads)
            hooks.Add(h);
        GmMapRibbonGeoset g;
        m_frontier.BuildRibbonGeoset(uScale, hooks, &g);
        return g;
    }
};

TEST_F(GmMapRibbonTest, StripOfAnOpaqueChain) {
    std::vector<GmMapIntercept*> c = Line(3, 0.5f);
    const GmMapRibbonGeoset g = Build(0.5f, {c[0]});
    // du = 64 / 32 x 0.5 = 1 per step
    const std::vector<GmMapRibbonVertex> expect = {
        {-32, 0, 0, 0xFFFFFFFF, 0, 1},   {0, 0, 0, 0xFFFFFFFF, 0, 0},
        {-32, 64, 0, 0xFFFFFFFF, 1, 1},  {0, 64, 0, 0xFFFFFFFF, 1, 0},
        {-32, 128, 0, 0xFFFFFFFF, 2, 1}, {0, 128, 0, 0xFFFFFFFF, 2, 0},
    };
    ASSERT_EQ(g.vertices.Count(), expect.size());
    for (uint32_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(g.vertices[i].x, expect[i].x) << i;
        EXPECT_EQ(g.vertices[i].y, expect[i].y) << i;
        EXPECT_EQ(g.vertices[i].color, expect[i].color) << i;
        EXPECT_FLOAT_EQ(g.vertices[i].u, expect[i].u) << i;
        EXPECT_EQ(g.vertices[i].v, expect[i].v) << i;
    }
    // Each quad uses the pair before and the pair after it: 0, 1, 2 and 2, 1, 3, then the same
    // shifted by 2. Three nodes give 6 vertices and two quads, so 12 indices.
    const std::vector<uint16_t> idx = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    EXPECT_EQ(std::vector<uint16_t>(g.indices.begin(), g.indices.end()), idx);
}

TEST_F(GmMapRibbonTest, AlphaFollowsTheThresholds) {
    struct Case {
        float strength;
        uint32_t alpha;
    };
    // low 0.17, high 0.18; the in-between case on wide thresholds to stay exact
    for (const Case& c : {Case{0.17f, 0}, Case{0.16f, 0}, Case{0.18f, 255}, Case{0.3f, 255}}) {
        std::vector<GmMapIntercept*> l = Line(2, c.strength);
        // Keeps the other end opaque. A step with both ends transparent draws nothing, and there
        // would be no vertex left to check.
        l[1]->strength = 1;
        const GmMapRibbonGeoset g = Build(0.5f, {l[0]});
        ASSERT_EQ(g.vertices.Count(), 4u) << c.strength;
        EXPECT_EQ(g.vertices[0].color >> 24, c.alpha) << c.strength;
        EXPECT_EQ(g.vertices[1].color >> 24, c.alpha) << c.strength;
    }
    GmMapFrontier f;
    // Between the thresholds alpha rises in a straight line, so with 0 and 1 it is the strength
    // times 255.
    f.SetAlphaThresholds(0.0f, 1.0f);
    std::vector<GmMapIntercept*> l = Line(2, 0.5f);
    l[1]->strength = 0.999f;
    TArray<GmMapIntercept*> hooks;
    hooks.Add(l[0]);
    GmMapRibbonGeoset g;
    f.BuildRibbonGeoset(1, hooks, &g);
    ASSERT_EQ(g.vertices.Count(), 4u);
    // 0.5 x 255 = 127.5 and 0.999 x 255 = 254.7. Both are cut off, not rounded, giving 127 and
    // 254.
    EXPECT_EQ(g.vertices[0].color >> 24, 127u);
    EXPECT_EQ(g.vertices[2].color >> 24, 254u);
}

TEST_F(GmMapRibbonTest, TransparentStepsBreakTheStrip) {
    std::vector<GmMapIntercept*> c = Line(5, 1);
    c[2]->strength = 0; // 0-1 and 1-2 draw (one end opaque), 2-3 and 3-4 do not
    c[3]->strength = 0;
    c[4]->strength = 0;
    GmMapRibbonGeoset g = Build(0.5f, {c[0]});
    // Nodes 0, 1 and 2 give three pairs and two quads. Node 2 is transparent itself but is still
    // needed as the end of the step from node 1.
    EXPECT_EQ(g.vertices.Count(), 6u);
    EXPECT_EQ(g.indices.Count(), 12u);
    EXPECT_EQ(g.vertices[5].color, 0x00FFFFFFu);
    c[4]->strength = 1; // 3-4 again, but a new strip: 4 more vertices
    c[1]->strength = 0;
    c[0]->strength = 0;
    g = Build(0.5f, {c[0]});
    // 0-1 nothing, 1-2 nothing (both 0), 2-3 nothing, 3-4: new strip
    EXPECT_EQ(g.vertices.Count(), 4u);
    // The texture coordinate keeps counting through the steps that are not drawn, so the new strip
    // starts at 3 and not at 0.
    EXPECT_FLOAT_EQ(g.vertices[0].u, 3.0f);
    EXPECT_FLOAT_EQ(g.vertices[2].u, 4.0f);
}

TEST_F(GmMapRibbonTest, TextureCoordinateWrapsAtAThousandAndRestartsTheStrip) {
    std::vector<GmMapIntercept*> c = Line(4, 1);
    // du = 2 x 300 = 600: u 0, 600, 1200 -> 200 (new strip), 800
    const GmMapRibbonGeoset g = Build(300, {c[0]});
    // Nodes 0 to 2 give six vertices. Passing 1000 takes 1000 off the coordinate, so node 2 is
    // needed twice, at 1200 to end the first strip and at 200 to begin the second. Node 3 brings
    // the total to ten.
    ASSERT_EQ(g.vertices.Count(), 10u);
    const float u[10] = {0, 0, 600, 600, 1200, 1200, 200, 200, 800, 800};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(g.vertices[i].u, u[i]) << i;
    EXPECT_EQ(g.vertices[6].y, 128); // the restart repeats node 2
    // Three quads of six. The second strip starts at index 12 with vertex 6, so no triangle spans
    // the jump from 1200 to 200.
    EXPECT_EQ(g.indices.Count(), 18u);
    EXPECT_EQ(g.indices[12], 6u);
    // Negative scales wrap the other way.
    const GmMapRibbonGeoset n = Build(-300, {c[0]});
    ASSERT_EQ(n.vertices.Count(), 10u);
    // The same steps with the sign reversed: -1200 passes -1000 and becomes -200.
    EXPECT_FLOAT_EQ(n.vertices[6].u, -200);
}

TEST_F(GmMapRibbonTest, RingsCloseAndZeroWidthStaysFinite) {
    std::vector<GmMapIntercept*> c = Line(3, 1);
    c[2]->next = c[0];
    c[0]->prev = c[2];
    // The hook of a ring may be any of its nodes; the walk starts there and comes back to it.
    GmMapRibbonGeoset g = Build(0.5f, {c[1]});
    // three steps: 1-2, 2-0, 0-1
    EXPECT_EQ(g.vertices.Count(), 8u);
    // The fourth pair repeats node 1, the starting node, because it needs a different texture
    // coordinate at the end of the ring.
    EXPECT_EQ(g.vertices[6].y, 64);
    // Opens the ring again, so the second build sees a plain chain from c[0] to c[2].
    c[2]->next = nullptr;
    c[0]->prev = nullptr;
    for (GmMapIntercept* n : c)
        n->gradX = 0;
    g = Build(0.5f, {c[0]});
    ASSERT_EQ(g.vertices.Count(), 6u);
    for (const GmMapRibbonVertex& v : g.vertices) {
        // With no gradient there is no direction for the offset, so both vertices of a pair
        // coincide. The coordinate is divided by the width, and it stays 0 here instead of
        // becoming infinite, although the nodes are 64 apart.
        EXPECT_EQ(v.u, 0);
        EXPECT_EQ(v.x, 0);
    }
}

} // namespace
