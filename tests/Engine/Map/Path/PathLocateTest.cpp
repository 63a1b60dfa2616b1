#include "Engine/Map/Path/PathApi.h"
#include "PathTestPlanes.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pathtest;

const uint32_t kLocateGuid[4] = {1, 2, 3, 4};

class PathLocateTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapProgressInit(&m_progress, nullptr, nullptr);
        Load(TwoPlanes());
    }
    void TearDown() override { PathDestroy(m_path); }
    void Load(const File& f) {
        if (m_path)
            PathDestroy(m_path);
        std::vector<uint8_t> bytes = Write(f);
        m_path = PathImport(kLocateGuid, bytes.data(), uint32_t(bytes.size()), &m_progress);
        ASSERT_TRUE(m_path);
    }
    // The index of the trapezoid in its plane, -1 for none.
    int Find(float x, float y, uint32_t plane = 0) {
        return Index(PathFindTrapezoid(m_path, {x, y, plane, nullptr}), plane);
    }
    int Index(const PathTrapezoid* t, uint32_t plane) {
        return t ? int(t - m_path->staticData->map[plane].trapezoids) : -1;
    }

    MsProgress m_progress;
    PathState* m_path = nullptr;
    CLogCapture m_log;
};

TEST_F(PathLocateTest, PointsFindTheirTrapezoid) {
    struct Case {
        float x, y;
        uint32_t plane;
        int found;
    };
    const Case cases[] = {
        {150, 50, 0, 0},
        {50, 150, 0, 1},
        {250, 150, 0, 2},
        {150, 250, 0, 3},
        {150, 150, 0, -1}, // the hole
        {450, 90, 1, 0},
        {590, 10, 1, 1},
        {520, 50, 1, 1},
        {480, 50, 1, 0},
        {150, 50, 2, -1}, // no such plane
        // A point equal to a Y node's point: the above child first (T1, not T0).
        {100, 100, 0, 1},
        // Equal y, smaller x: below (T0); greater x: above, then the hole.
        {50, 100, 0, 0},
        {150, 100, 0, -1},
        // On an X node's line: the left child first.
        {500, 50, 1, 0},
        {100, 150, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.x, c.y, c.plane), c.found) << c.x << ", " << c.y << " plane " << c.plane;
    EXPECT_EQ(m_path->stack.Count(), 0u);
}

TEST_F(PathLocateTest, BufferedLocationReachesFiftyUnits) {
    struct Case {
        float x, y;
        int found;    // by PathLocate
        float lx, ly; // the located point
    };
    const Case cases[] = {
        // Inside: the point itself.
        {150, 50, 0, 150, 50},
        // 49 left of the square: onto T0's left side, pulled in by 0.01.
        {-49, 50, 0, 0.01f, 50},
        // 49 below: onto T0's bottom edge.
        {150, -49, 0, 150, -49 + 49},
        // 49 into the hole from T1's side: onto T1's pulled right side.
        {149, 150, 1, 99.99f, 150},
        // 51 outside, 50 exactly: not located.
        {-51, 50, -1, -51, 50},
        {-50, 50, -1, -50, 50},
        {150, 150, -1, 150, 150},
    };
    for (const Case& c : cases) {
        PathPoint located = {7, 7, 9, nullptr};
        const PathTrapezoid* t = PathLocate(m_path, {c.x, c.y, 0, nullptr}, &located);
        EXPECT_EQ(Index(t, 0), c.found) << c.x << ", " << c.y;
        EXPECT_EQ(located.trapezoid, t);
        EXPECT_EQ(located.plane, 0u);
        EXPECT_FLOAT_EQ(located.x, c.lx) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(located.y, c.ly) << c.x << ", " << c.y;
        EXPECT_EQ(m_path->nodeCache.Count(), 0u);
    }
    // The nearest trapezoid wins: 10 below T0 and 49 from nothing else.
    EXPECT_EQ(Index(PathFindBufferTrapezoid(m_path, {150, -10, 0, nullptr}), 0), 0);
    // A corner: the top edge is taken before the side at the same distance.
    PathPoint located;
    ASSERT_TRUE(PathLocate(m_path, {-10, 310, 0, nullptr}, &located));
    EXPECT_FLOAT_EQ(located.x, 0);
    EXPECT_FLOAT_EQ(located.y, 300);
}

TEST_F(PathLocateTest, WalkableAndNear) {
    // Plane 0 with an obstacle of radius 20 at (50, 50) in the one 1,024-unit cell.
    File f = TwoPlanes();
    f.obstacles = {2, 2, {1, 0, 0, 0}, {0, 0, 0, 0}, {50, 50, 20}};
    Load(f);
    const Rect2f rect = {0, -1000, 2048, 1024};
    struct Case {
        float x, y;
        uint32_t plane;
        bool walkable, nearMap;
    };
    const Case cases[] = {
        {150, 50, 0, true, true},
        {-49, 50, 0, false, true}, // located, but moved onto the boundary
        {-51, 50, 0, false, false},
        {150, 150, 0, false, false}, // the hole's centre: 50 from every side
        {50, 50, 0, false, true},    // inside the circle
        {50, 69.9f, 0, false, true},
        {50, 70, 0, true, true}, // on the circle: outside
        {520, 50, 1, true, true},
        {520, 50, 2, false, false}, // no such plane
    };
    for (const Case& c : cases) {
        PathPoint p = {c.x, c.y, c.plane, nullptr};
        EXPECT_EQ(PathIsWalkable(m_path, rect, p), c.walkable) << c.x << ", " << c.y;
        EXPECT_EQ(PathIsNearMap(m_path, p), c.nearMap) << c.x << ", " << c.y;
    }
    // The circle test itself: strictly inside the rectangle, cells past the grid empty.
    const PathObstacleGrid& grid = m_path->staticData->obstacles;
    EXPECT_TRUE(PathObstacleContains(grid, rect, 50, 40));
    EXPECT_FALSE(PathObstacleContains(grid, {50, -1000, 2048, 1024}, 50, 40));   // on minX
    EXPECT_FALSE(PathObstacleContains(grid, {0, -1000, 2048, 1024}, 2000, 40));  // cell 1 empty
    EXPECT_FALSE(PathObstacleContains(grid, {0, -5000, 2048, 1024}, 50, -3000)); // row 3
}

// A chain of Y nodes, each sending a point above it on to the next, ending in a sink.
File LocateChain(uint32_t yNodes) {
    File f;
    Plane p;
    p.vertices = {0, 0};
    p.traps = {{kNone, kNone, kNone, kNone, 0xFFFF, 0xFFFF, 200, 0, -100, 100, -100, 100}};
    p.rootType = 1;
    for (uint32_t i = 0; i < yNodes; ++i)
        p.yNodes.push_back({0, i + 1 < yNodes ? kY + i + 1 : kSink, kNone});
    p.sinks = {0};
    f.planes = {p};
    return f;
}

TEST_F(PathLocateTest, WalksGiveUpAfter49999Nodes) {
    // 49,998 Y nodes and the sink: the 49,999th node taken is the sink.
    Load(LocateChain(49998));
    EXPECT_EQ(Find(0, 100), 0);
    EXPECT_EQ(Index(PathFindBufferTrapezoid(m_path, {0, 100, 0, nullptr}), 0), 0);
    EXPECT_EQ(m_log.Take(), "");
    Load(LocateChain(49999));
    EXPECT_EQ(Find(0, 100), -1);
    EXPECT_EQ(m_log.Take(), "Perf: Path: FindTrapezoid loop count exceeded\n");
    EXPECT_EQ(PathFindBufferTrapezoid(m_path, {0, 100, 0, nullptr}), nullptr);
    EXPECT_EQ(m_log.Take(), "Perf: Path: FindBufferTrapezoid loop count exceeded\n");
    EXPECT_EQ(m_path->nodeCache.Count(), 0u);
    EXPECT_EQ(m_path->stack.Count(), 0u);
}

TEST_F(PathLocateTest, CyclesEndAtTheGuard) {
    // A Y node whose children are itself: the plain walk spins to the guard; the
    // buffered walk skips visited nodes and finds nothing.
    File f;
    Plane p;
    p.vertices = {0, 0};
    p.traps = {{kNone, kNone, kNone, kNone, 0xFFFF, 0xFFFF, 10, 0, 0, 10, 0, 10}};
    p.rootType = 1;
    p.yNodes = {{0, kY, kY}};
    p.sinks = {0};
    f.planes = {p};
    Load(f);
    EXPECT_EQ(Find(0, 0), -1);
    EXPECT_EQ(m_log.Take(), "Perf: Path: FindTrapezoid loop count exceeded\n");
    EXPECT_EQ(PathFindBufferTrapezoid(m_path, {0, 0, 0, nullptr}), nullptr);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(PathLocateTest, DistanceToATrapezoid) {
    const PathTrapezoid& t = m_path->staticData->map[0].trapezoids[0]; // [0,300] x [0,100]
    EXPECT_EQ(PathTrapezoidDistanceSq(t, 150, 50), 0);
    // The horizontal edges are not inside: their distance is 0 all the same.
    EXPECT_NEAR(PathTrapezoidDistanceSq(t, 150, 100), 0, 1);
    EXPECT_NEAR(PathTrapezoidDistanceSq(t, 150, 130), 900, 5);
    EXPECT_NEAR(PathTrapezoidDistanceSq(t, -30, -40), 2500, 5);
    // A triangle (top edge of zero length).
    PathTrapezoid tri = t;
    tri.topLeftX = tri.topRightX = 150;
    EXPECT_EQ(PathTrapezoidDistanceSq(tri, 150, 99), 0);
    EXPECT_NEAR(PathTrapezoidDistanceSq(tri, 150, 110), 100, 1);
}

} // namespace
