#include "Engine/Map/Path/PathApi.h"
#include "PathChainPlanes.h"

#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace pathtest;

// A U: T0 the bottom band [0, 300] x [0, 100], T1 the left arm [0, 100] x [100, 300],
// T2 the right arm [200, 300] x [100, 300]; the arms meet only through T0.
File UPlane() {
    std::vector<ChainTrap> t = {{0, 100, 0, 300, 0, 300}, {100, 300, 0, 100, 0, 100},
                                {100, 300, 200, 300, 200, 300}};
    t[0].ul = 1;
    t[0].ur = 2;
    t[1].ll = 0;
    t[2].ll = 0;
    File f;
    f.planes = {ChainPlane(t)};
    return f;
}

File Bridge(uint8_t leftFlags = 0) {
    File f = BridgeFile(leftFlags);
    f.props = {0, 3};
    return f;
}

struct WallSegment {
    double x0, y0, x1, y1;
};

// The walls of brick cells: every side, and the parts of each top edge no open link
// to a cell above covers.
std::vector<WallSegment> BrickWalls(const std::vector<ChainTrap>& t) {
    std::vector<WallSegment> walls;
    for (const ChainTrap& c : t) {
        walls.push_back({c.bottomLeftX, c.bottomY, c.topLeftX, c.topY});
        walls.push_back({c.bottomRightX, c.bottomY, c.topRightX, c.topY});
        float x = c.topLeftX;
        for (uint32_t n : {c.ul, c.ur}) {
            if (n == kNone)
                continue;
            float l = std::max(c.topLeftX, t[n].bottomLeftX);
            float r = std::min(c.topRightX, t[n].bottomRightX);
            if (l > x)
                walls.push_back({x, c.topY, l, c.topY});
            x = std::max(x, r);
        }
        if (x < c.topRightX)
            walls.push_back({x, c.topY, c.topRightX, c.topY});
    }
    return walls;
}

double Turn(double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Whether p-q passes through the wall. Touching its line does not count, nor passing
// within 0.1 of an end: walks take an edge up to 0.001 of its length past its ends.
bool CrossesWall(const PathPoint& p, const PathPoint& q, const WallSegment& w) {
    const double eps = 1e-3, endSlack = 0.1;
    double d1 = Turn(w.x0, w.y0, w.x1, w.y1, p.x, p.y);
    double d2 = Turn(w.x0, w.y0, w.x1, w.y1, q.x, q.y);
    if (!((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)))
        return false;
    double u = d1 / (d1 - d2); // where p-q meets the wall's line
    double x = p.x + (q.x - p.x) * u, y = p.y + (q.y - p.y) * u;
    double length = std::hypot(w.x1 - w.x0, w.y1 - w.y0);
    double along = ((x - w.x0) * (w.x1 - w.x0) + (y - w.y0) * (w.y1 - w.y0)) / length;
    return along > endSlack && along < length - endSlack;
}

class PathSearchTest : public ::testing::Test {
protected:
    void SetUp() override { MapStandInCreate({0, 0, 300, 300}); }
    void TearDown() override {
        if (m_path)
            PathDestroy(m_path);
        MapStandInDestroy();
    }
    void Load(const File& f) {
        if (m_path)
            PathDestroy(m_path);
        m_path = ImportFile(f);
        ASSERT_TRUE(m_path);
    }
    const PathTrapezoid* Trap(uint32_t plane, uint32_t index) {
        return &m_path->staticData->map[plane].trapezoids[index];
    }
    std::vector<PathPoint> Find(PathPoint from, PathPoint to, float maxDistance = 10000,
                                uint32_t maxCount = 16) {
        std::vector<PathPoint> out(maxCount);
        uint32_t count = 99;
        PathFind(m_path, from, to, maxDistance, maxCount, &count, out.data());
        out.resize(count);
        // The workspace is left empty for the next search.
        EXPECT_EQ(m_path->open.Count(), 0u);
        EXPECT_EQ(m_path->takenNodes.Count(), 0u);
        EXPECT_EQ(m_path->crossings.Count(), 0u);
        for (PathNode* node : m_path->nodes)
            EXPECT_EQ(node, nullptr);
        return out;
    }
    void ExpectPoints(const std::vector<PathPoint>& got, const std::vector<PathPoint>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, 0.01f) << i;
            EXPECT_NEAR(got[i].y, want[i].y, 0.01f) << i;
            EXPECT_EQ(got[i].plane, want[i].plane) << i;
            if (want[i].trapezoid) {
                EXPECT_EQ(got[i].trapezoid, want[i].trapezoid) << i;
            }
        }
    }

    PathState* m_path = nullptr;
    CLogCapture m_log;
};

TEST_F(PathSearchTest, CrossCheckCountsOnlyRealTurns) {
    struct Case {
        float ux, uy, vx, vy, want;
    };
    const Case cases[] = {
        {0, 0, 1, 1, 0},                  // a zero vector
        {1, 0, 0, 0.0099f, 0},            // under 0.01
        {1, 0, 0, 0.01f, 0.01f},          // at 0.01, and square when normalised
        {1, 0, 0, -0.5f, -0.5f},          // the sign stays
        {1000, 0, 1000, 0.0009f, 0},      // 0.9: long vectors, too slight a turn
        {1000, 0, 1000, 0.001f, 1},       // at 1: counted however slight
        {-1000, 0, -1000, -0.0011f, 1.1f} // past 1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PathCrossCheck(c.ux, c.uy, c.vx, c.vy), c.want, 1e-4f)
            << c.ux << "," << c.uy << " x " << c.vx << "," << c.vy;
}

TEST_F(PathSearchTest, EntryPointsAndEstimateKeepTheirExactValues) {
    // Where the line to the goal meets the window (by the table reciprocal), clamped
    // into it.
    EXPECT_NEAR(PathFindEntryX(0, 0, 10, 10, 0, 100, 5), 5, 0.02f);
    EXPECT_EQ(PathFindEntryX(0, 0, 10, 10, 7, 100, 5), 7);
    // Behind the point, or level with the goal: the f32 0.9 and one minus it, in double.
    const double nearWeight = 0.8999999761581421, farWeight = 0.10000002384185791;
    float blend = PathFindEntryX(0, 0, 10, 0, 2, 8, 5);
    EXPECT_EQ(blend, float(nearWeight * 2 + farWeight * 8));
    EXPECT_NE(blend, 0.9f * 2 + 0.1f * 8);
    EXPECT_EQ(PathFindEntryX(0, 10, 10, 20, 2, 8, 5), float(nearWeight * 2 + farWeight * 8));
    // Where the f32 sum of the weights in double differs from 0.9 in double.
    EXPECT_EQ(PathFindEntryX(0, 0, 14, 0, 1, 14, 5), float(nearWeight + farWeight * 14));
    EXPECT_NE(PathFindEntryX(0, 0, 14, 0, 1, 14, 5), float(0.9 + farWeight * 14));
    // The estimate is 0.01 less while the goal's y lies within the trapezoid's, ends
    // included.
    PathTrapezoid t = {0, nullptr, nullptr, nullptr, nullptr, 0xFFFF, 0xFFFF, 0, 100, 100,
                       0, 100, 0};
    EXPECT_FLOAT_EQ(PathFindEstimate(t, 50, 50), PathFindEstimate(t, 50, 150) - 0.01f);
    EXPECT_NEAR(PathFindEstimate(t, 50, 100), -0.01f, 1e-6f);
    EXPECT_NEAR(PathFindEstimate(t, 50, 100.5f), 0.5f, 0.01f);
    EXPECT_NEAR(PathFindEstimate(t, 50, 0), -0.01f, 1e-6f);
    EXPECT_NEAR(PathFindEstimate(t, 50, -0.5f), 0.5f, 0.01f);
}

TEST_F(PathSearchTest, RoutesTurnAtTheCornersOfTheWay) {
    Load(UPlane());
    // Down one arm, along the band and up the other.
    ExpectPoints(Find({50, 250, 0, nullptr}, {250, 250, 0, nullptr}),
                 {{100, 100, 0, Trap(0, 0)}, {200, 100, 0, Trap(0, 2)}, {250, 250, 0, Trap(0, 2)}});
    // The reverse route turns at the same corners.
    ExpectPoints(Find({250, 250, 0, nullptr}, {50, 250, 0, nullptr}),
                 {{200, 100, 0, nullptr}, {100, 100, 0, nullptr}, {50, 250, 0, Trap(0, 1)}});
    // A clear line: the goal alone.
    ExpectPoints(Find({50, 250, 0, nullptr}, {250, 50, 0, nullptr}),
                 {{100, 100, 0, nullptr}, {250, 50, 0, Trap(0, 0)}});
    ExpectPoints(Find({20, 150, 0, nullptr}, {80, 20, 0, nullptr}), {{80, 20, 0, Trap(0, 0)}});
    // maxCount 1: the first corner only.
    ExpectPoints(Find({50, 250, 0, nullptr}, {250, 250, 0, nullptr}, 10000, 1),
                 {{100, 100, 0, nullptr}});
}

TEST_F(PathSearchTest, StartAndGoalLocation) {
    Load(UPlane());
    // One trapezoid: the goal alone, moved onto the plane when up to 50 outside.
    ExpectPoints(Find({50, 150, 0, nullptr}, {60, 250, 0, nullptr}), {{60, 250, 0, Trap(0, 1)}});
    ExpectPoints(Find({50, 150, 0, nullptr}, {-30, 250, 0, nullptr}), {{0, 250, 0, Trap(0, 1)}});
    // A start 30 outside still searches, from where it is.
    std::vector<PathPoint> got = Find({-30, 250, 0, nullptr}, {250, 250, 0, nullptr});
    ExpectPoints(got, {{100, 100, 0, nullptr}, {200, 100, 0, nullptr}, {250, 250, 0, nullptr}});
    // 49 outside searches, 51 outside does not; nor does a plane that is not there.
    EXPECT_EQ(Find({-49, 250, 0, nullptr}, {250, 250, 0, nullptr}).size(), 3u);
    EXPECT_EQ(Find({-51, 250, 0, nullptr}, {250, 250, 0, nullptr}).size(), 0u);
    EXPECT_EQ(Find({50, 250, 1, nullptr}, {250, 250, 0, nullptr}).size(), 0u);
}

TEST_F(PathSearchTest, UnreachableGoalWalksStraightToTheFirstWall) {
    Load(UPlane());
    // The goal's arm lies beyond maxDistance (no node is made at that length or more):
    // the walk east stops at the arm's wall. Walks are never exactly along an axis,
    // hence the rise.
    std::vector<PathPoint> got = Find({50, 250, 0, nullptr}, {250, 250, 0, nullptr}, 200);
    ExpectPoints(got, {{100, 250.05f, 0, Trap(0, 1)}});
    // maxDistance also bounds the walk.
    got = Find({50, 250, 0, nullptr}, {250, 250, 0, nullptr}, 30);
    ExpectPoints(got, {{80, 250.03f, 0, Trap(0, 1)}});
    // A goal off every plane: the walk too.
    got = Find({150, 50, 0, nullptr}, {150, 250, 0, nullptr});
    ExpectPoints(got, {{150.05f, 100, 0, Trap(0, 0)}});
}

TEST_F(PathSearchTest, RoutesAcrossPortalsCarryTheEnteredPlane) {
    Load(Bridge());
    const PathTrapezoid* deck = Trap(1, 0);
    const PathTrapezoid* r1 = Trap(0, 1);
    ExpectPoints(Find({50, 50, 0, nullptr}, {250, 50, 0, nullptr}),
                 {{100, 50, 1, deck}, {200, 50, 0, r1}, {250, 50, 0, r1}});
    // A goal given on the ground over the deck is met on the deck (nearest trapezoid of
    // the search that holds it).
    ExpectPoints(Find({50, 50, 0, nullptr}, {150, 80, 0, nullptr}),
                 {{100, 65, 1, deck}, {150, 80, 1, deck}});
    // A start on a disabled plane leaves it.
    PathDisableMap(m_path, 1);
    ExpectPoints(Find({150, 50, 1, nullptr}, {250, 50, 0, nullptr}),
                 {{200, 50, 0, r1}, {250, 50, 0, r1}});
}

TEST_F(PathSearchTest, SearchNeverEntersNoSearchPortalsOrDisabledPlanes) {
    Load(Bridge(PATH_PORTAL_FLAG_NO_SEARCH));
    // No route: the straight walk, which does cross the portal, runs on to the far wall.
    std::vector<PathPoint> got = Find({50, 50, 0, nullptr}, {250, 50, 0, nullptr}, 1000);
    ExpectPoints(got, {{100, 50.05f, 1, Trap(1, 0)},
                       {200, 50.15f, 0, Trap(0, 1)},
                       {300, 50.25f, 0, Trap(0, 1)}});
    Load(Bridge());
    PathDisableMap(m_path, 1);
    got = Find({50, 50, 0, nullptr}, {250, 50, 0, nullptr}, 1000);
    ExpectPoints(got, {{100, 50.05f, 0, Trap(0, 0)}});
    PathEnableMap(m_path, 1);
    EXPECT_EQ(Find({50, 50, 0, nullptr}, {250, 50, 0, nullptr}).size(), 3u);
    // Disabling the ground closes the way back down.
    PathDisableMap(m_path, 0);
    got = Find({150, 50, 1, nullptr}, {250, 50, 0, nullptr}, 1000);
    ExpectPoints(got, {{200, 50.05f, 1, Trap(1, 0)}});
}

// A chain of more trapezoids than the funnel takes steps: it stops after logging, with
// the points it has (none on this straight route), rather than running on.
TEST_F(PathSearchTest, FunnelStepGuardEndsLongChains) {
    std::vector<ChainTrap> strips;
    const uint32_t n = 3050;
    for (uint32_t i = 0; i < n; ++i) {
        ChainTrap t = {float(i), float(i + 1), 0, 100, 0, 100};
        if (i + 1 < n)
            t.ul = i + 1;
        if (i)
            t.ll = i - 1;
        strips.push_back(t);
    }
    File f;
    f.planes = {ChainPlane(strips)};
    Load(f);
    MapSetId(5);
    m_log.Take();
    EXPECT_EQ(Find({50, 0.5f, 0, nullptr}, {50, 3049.5f, 0, nullptr}).size(), 0u);
    EXPECT_EQ(m_log.Take(),
              "Perf: PathFind: map=5 (0x42480000,0x3f000000,0) (0x42480000,0x453e9800,0)\n");
    // 2,900 trapezoids are within the guard.
    ExpectPoints(Find({50, 0.5f, 0, nullptr}, {50, 2900.5f, 0, nullptr}), {{50, 2900.5f, 0, nullptr}});
}

// Brick rows with random walls: every segment of every route lies on the plane without
// passing through a wall, every point in its trapezoid, and no route is longer than
// maxDistance and the last leg inside the goal's cell.
TEST_F(PathSearchTest, RoutesStayOnThePlaneWithinTheirLength) {
    const uint32_t n = 8;
    const float w = 100;
    std::mt19937 rng(7);
    std::vector<ChainTrap> cells = BrickCells(n, n, w, &rng, 70);
    std::vector<WallSegment> walls = BrickWalls(cells);
    File f;
    f.planes = {ChainPlane(cells)};
    Load(f);
    std::uniform_real_distribution<float> at(1, n * w - 1);
    uint32_t routes = 0;
    for (int i = 0; i < 300; ++i) {
        PathPoint from = {at(rng), at(rng), 0, nullptr};
        PathPoint to = {at(rng), at(rng), 0, nullptr};
        float maxDistance = i % 3 ? 5000 : 400;
        std::vector<PathPoint> got = Find(from, to, maxDistance, 64);
        ASSERT_FALSE(got.empty());
        float length = 0;
        PathPoint prev = from;
        for (const PathPoint& p : got) {
            float mx = (prev.x + p.x) / 2, my = (prev.y + p.y) / 2;
            EXPECT_TRUE(PathFindTrapezoid(m_path, {mx, my, prev.plane, nullptr}))
                << "segment " << prev.x << "," << prev.y << " - " << p.x << "," << p.y;
            // Nor does it pass through a wall between two cells.
            for (const WallSegment& wall : walls)
                EXPECT_FALSE(CrossesWall(prev, p, wall))
                    << "segment " << prev.x << "," << prev.y << " - " << p.x << "," << p.y
                    << " through " << wall.x0 << "," << wall.y0 << " - " << wall.x1 << ","
                    << wall.y1;
            ASSERT_TRUE(p.trapezoid);
            EXPECT_LT(PathTrapezoidDistanceSq(*p.trapezoid, p.x, p.y), 0.01f);
            length += std::hypot(p.x - prev.x, p.y - prev.y);
            prev = p;
        }
        EXPECT_LE(length, maxDistance + w * 1.5f);
        routes += got.back().x == to.x && got.back().y == to.y;
    }
    // Most goals are reached; the rest end at a wall.
    EXPECT_GT(routes, 100u);
}

} // namespace
