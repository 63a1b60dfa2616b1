/*
 * Checks a growable multi-level bit array, two polygon helpers, a grid-cell walker and a
 * rectangle-to-window mapping against small hand-worked inputs. The walker tests share a fixture
 * that sets up the grid before each test. A start call places the walker and reports whether it
 * reached a cell, then stepping yields the remaining cells in order, which are compared with an
 * exact list. The other tests call their functions directly and compare results, edge cases
 * included.
 */
#include "Engine/Services/BitArray2d.h"
#include "Engine/Services/GridWalker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(BitArray2dTest, LevelsGrowTogetherAndStartZero) {
    CBitArray2d bits;
    bits.Grow(2);
    // Written before the later growth, so the checks below can tell kept contents from freshly
    // zeroed words.
    bits.GetLevel(0)[1] = 0xffffffffu;
    // Levels added after a Grow take the size already reached: Grow takes a highest index, so
    // Grow(2) means 3 words here too.
    bits.EnsureLevels(3);
    ASSERT_EQ(bits.GetLevel(2).Count(), 3u);
    EXPECT_EQ(bits.GetLevel(2)[1], 0u);
    bits.Grow(4);
    for (uint32_t level = 0; level < 3; ++level)
        EXPECT_EQ(bits.GetLevel(level).Count(), 5u) << level;
    EXPECT_EQ(bits.GetLevel(0)[1], 0xffffffffu);
    EXPECT_EQ(bits.GetLevel(0)[4], 0u);
    bits.Grow(5); // one past the count
    EXPECT_EQ(bits.GetLevel(2).Count(), 6u);
    bits.Grow(1); // never shrinks
    EXPECT_EQ(bits.GetLevel(1).Count(), 6u);
}

TEST(BitArray2dDeathTest, LevelPastTheChainAsserts) {
    CBitArray2d bits;
    bits.EnsureLevels(2);
    // The statement runs in a child process, which must exit with code 1 and print "array" to
    // stderr. With two levels, index 2 is the first invalid one.
    EXPECT_EXIT(bits.GetLevel(2), testing::ExitedWithCode(1), testing::HasSubstr("array"));
}

TEST(PointInPolygonTest, WindingAndTruncation) {
    const Coord2f square[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // The same corners in the opposite order: the answers, edge cases included, must not depend on
    // winding.
    const Coord2f reversed[] = {{0, 100}, {100, 100}, {100, 0}, {0, 0}};
    struct Case {
        Coord2f p;
        bool inside;
    } cases[] = {
        {{50, 50}, true},
        {{150, 50}, false},
        {{-0.5f, 50}, false},
        // Within one unit of the left edge's line (|c| = 100 * 0.005 < 1) that edge is
        // not crossed, so a point just outside still counts as inside.
        {{-0.005f, 50}, true},
        {{-0.02f, 50}, false}, // c = -2
        {{0.005f, 50}, true},
        {{0, 0}, true},        // on a vertex
        {{50, 0}, true},     // bottom edge counts as inside (y from A.y <= P.y)
        {{50, 100}, false},  // top edge does not
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointInPolygon(c.p, square, 4), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(PointInPolygon(c.p, reversed, 4), c.inside) << c.p.x << "," << c.p.y;
    }
    EXPECT_FALSE(PointInPolygon({0, 0}, square, 0));
}

TEST(PointsCentroidRadiusTest, MeanAndLargestDistance) {
    const Coord2f points[] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}, {2, 6}};
    Coord2f centre;
    float radiusSq;
    // Both coordinate sums are 10, so the mean is (2, 2). The rectangle's corners lie at squared
    // distance 8, and (2, 6) at 16.
    MathPointsCentroidRadius(points, 5, &centre, &radiusSq);
    EXPECT_FLOAT_EQ(centre.x, 2.0f);
    EXPECT_FLOAT_EQ(centre.y, 2.0f);
    EXPECT_FLOAT_EQ(radiusSq, 16.0f); // (2, 6)
    // With no points the radius must be zero; the centre is left unchecked.
    MathPointsCentroidRadius(points, 0, &centre, &radiusSq);
    EXPECT_EQ(radiusSq, 0.0f);
}

class GridWalkerTest : public ::testing::Test {
protected:
    // 4 x 4 cells of 10 over x 0..40, y 0..40; row 0 is y 30..40.
    void SetUp() override { m_walker.Init({0, 0, 40, 40}, 4, 4); }
    // Takes the result of a start call, which therefore runs before the body reads the walker. A
    // failed start gives an empty list.
    std::vector<std::pair<uint32_t, uint32_t>> Walk(bool started) {
        std::vector<std::pair<uint32_t, uint32_t>> cells;
        if (!started)
            return cells;
        // The start cell is recorded before the first Step. The cap of 64, well above the grid's
        // 16 cells, ends a walk that would never finish.
        do
            cells.push_back({m_walker.GetCellX(), m_walker.GetCellY()});
        while (m_walker.Step() && cells.size() < 64);
        return cells;
    }
    using Cells = std::vector<std::pair<uint32_t, uint32_t>>;
    CGridWalker m_walker;
};

TEST_F(GridWalkerTest, SegmentStopsInItsEndCell) {
    EXPECT_EQ(Walk(m_walker.Start({5, 35}, {25, 35})), (Cells{{0, 0}, {1, 0}, {2, 0}}));
    // Rows count downward from the top, so y = 5 is row 3 and moving up in y lowers the row.
    EXPECT_EQ(Walk(m_walker.Start({5, 5}, {5, 32})), (Cells{{0, 3}, {0, 2}, {0, 1}, {0, 0}}));
    // Ends exactly on an edge: that edge is crossed (t == remaining).
    EXPECT_EQ(Walk(m_walker.Start({5, 35}, {10, 35})), (Cells{{0, 0}, {1, 0}}));
    EXPECT_EQ(Walk(m_walker.Start({5, 35}, {5, 35})), (Cells{{0, 0}}));
}

TEST_F(GridWalkerTest, OutsideStartsEnterOrFail) {
    EXPECT_EQ(Walk(m_walker.Start({-10, 15}, {15, 15})), (Cells{{0, 2}, {1, 2}}));
    EXPECT_FALSE(m_walker.Start({-10, 15}, {-20, 15})); // moving away
    EXPECT_FALSE(m_walker.Start({-10, 15}, {-10, 15})); // direction (0, 0)
    EXPECT_FALSE(m_walker.Start({-10, 15}, {-1, 15}));  // stops short of the grid
    // Leaving the grid ends the walk, also off the left and top edges.
    EXPECT_EQ(Walk(m_walker.Start({15, 35}, {15, 60})), (Cells{{1, 0}}));
    EXPECT_EQ(Walk(m_walker.Start({5, 15}, {-20, 15})), (Cells{{0, 2}}));
}

TEST_F(GridWalkerTest, CornerCrossesTheYEdgeFirst) {
    // The line meets x = 10 and y = 20 at the same point; the row changes first, so (0, 2) comes
    // between (0, 1) and (1, 2).
    EXPECT_EQ(Walk(m_walker.Start({5, 25}, {25, 5})), (Cells{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(Walk(m_walker.Start({35, 5}, {15, 25})), (Cells{{3, 3}, {3, 2}, {2, 2}, {2, 1}, {1, 1}}));
}

TEST_F(GridWalkerTest, WindowedRayStaysInTheWindow) {
    // The second argument is a direction, not an end point. The window ends at x = 25, inside
    // column 2, so that column is still visited.
    EXPECT_EQ(Walk(m_walker.StartWindowed({5, 35}, {1, 0}, {0, 25, 25, 40})),
              (Cells{{0, 0}, {1, 0}, {2, 0}}));
    // Inside the grid but already past the window's right side and moving away.
    EXPECT_FALSE(m_walker.StartWindowed({35, 35}, {1, 0}, {0, 25, 25, 40}));
    EXPECT_EQ(Walk(m_walker.StartWindowed({-5, 35}, {1, 0}, {0, 0, 40, 40})),
              (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    // The comma operator drops the start's result and guarantees the walker is placed before its
    // cell is read.
    Rect2f r = (m_walker.StartWindowed({15, 15}, {0, 1}, {0, 0, 40, 40}), m_walker.GetCellRect());
    EXPECT_EQ(r.x0, 10.0f);
    EXPECT_EQ(r.y0, 10.0f);
    EXPECT_EQ(r.x1, 20.0f);
    EXPECT_EQ(r.y1, 20.0f);
}

TEST(MapVisRectToWindowTest, ShiftsByTwelveChunksBeforeTheCamera) {
    struct Case {
        MapVisRect in;
        MapVisChunkPos camera;
        uint32_t level;
        MapVisRect out;
    } cases[] = {
        {{20, 30, 22, 31}, {20, 30}, 4, {12, 12, 14, 13}}, // s = 0: whole chunks
        {{20, 30, 22, 31}, {25, 30}, 4, {7, 12, 9, 13}},
        {{20, 30, 22, 31}, {40, 30}, 4, {0, 12, 2, 13}},   // clamped, width kept
        {{37, 5, 40, 9}, {2, 0}, 0, {(37 % 16) + (12 - 2 + 2) * 16, 5 + 12 * 16, 0, 0}},
        {{9, 0, 11, 1}, {4, 3}, 3, {1 + (4 - 4 + 12) * 2, 0 + (0 - 3 + 12) * 2, 0, 0}},
    };
    for (Case& c : cases) {
        // A zero x1 marks a row whose far corner is derived from the input size: 37..40 is 3 wide,
        // so x0 = 5 + 12 * 16 = 197 gives x1 = 200.
        if (!c.out.x1) {
            c.out.x1 = c.out.x0 + (c.in.x1 - c.in.x0);
            c.out.y1 = c.out.y0 + (c.in.y1 - c.in.y0);
        }
        MapVisRect out;
        MapVisRectToWindow(c.in, c.camera, c.level, &out);
        EXPECT_EQ(out.x0, c.out.x0);
        EXPECT_EQ(out.y0, c.out.y0);
        EXPECT_EQ(out.x1, c.out.x1);
        EXPECT_EQ(out.y1, c.out.y1);
    }
}

} // namespace
