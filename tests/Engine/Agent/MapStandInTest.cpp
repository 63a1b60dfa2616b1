// The map stand-in the agent layer runs on: a flat plane with circular obstacles.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Prop.h"
#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr float MAP_TEST_INF = std::numeric_limits<float>::infinity();

class MapStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        // A 1000 x 1000 map with an obstacle of radius 50 in its middle.
        MapStandInCreate({0, 0, 1000, 1000});
        ASSERT_TRUE(MapStandInAddObstacle({500, 500, 50}));
    }
    void TearDown() override {
        MapStandInDestroy();
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    PropContext* m_context = nullptr;
};

TEST_F(MapStandInTest, WalkableGroundEndsAtTheBorderAndTheObstacles) {
    struct Case {
        float x, y;
        uint32_t plane;
        bool walkable, nearPath;
    };
    const Case cases[] = {
        {0, 0, 0, true, true},          {1000, 1000, 0, true, true},
        {-0.001f, 10, 0, false, false}, {10, 1000.001f, 0, false, false},
        {550, 500, 0, true, true},      {549.99f, 500, 0, false, true},
        {10, 10, 1, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapIsWalkable({c.x, c.y, c.plane, 0}), c.walkable) << c.x << "," << c.y;
        EXPECT_EQ(MapIsNearPath({c.x, c.y, c.plane, 0}), c.nearPath) << c.x << "," << c.y;
    }
    EXPECT_FALSE(MapStandInAddObstacle({1, 1, -1}));
    EXPECT_FALSE(MapStandInAddObstacle({std::nanf(""), 1, 1}));
    Rect2f rect;
    EXPECT_EQ(MapGetRect(&rect), &rect);
    EXPECT_EQ(rect.x1, 1000.0f);
}

TEST_F(MapStandInTest, TheGroundIsFlatAndPointsOffTheMapAreLogged) {
    CLogCapture log;
    float altitude = 5;
    Coord3f normal = {};
    EXPECT_TRUE(MapQueryAltitude({1000, 0, 0}, 1, &altitude, &normal));
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_EQ(normal.z, -1.0f);
    EXPECT_EQ(log.Take(), "");
    EXPECT_TRUE(MapQueryAltitude({1000.5f, 0, 0}, 1, &altitude, nullptr));
    EXPECT_NE(log.Take().find("Error: MapQueryAltitude() invalid params point=(1000.5"),
              std::string::npos);
    EXPECT_EQ(MapGetAltitude({10, 10, 0}, 0), 0.0f);
    MapStandInDestroy();
    EXPECT_FALSE(MapIsCreated());
    EXPECT_FALSE(MapQueryAltitude({10, 10, 0}, 1, &altitude, nullptr));
}

TEST_F(MapStandInTest, WalksStopBeforeObstaclesAndAtTheBorder) {
    struct Case {
        PathPoint from;
        Coord2f vector;
        uint32_t count;
        float endX, endY;
    };
    const Case cases[] = {
        {{100, 500, 0, 0}, {200, 0}, 1, 300, 500},     // open ground
        {{100, 500, 0, 0}, {800, 0}, 1, 449.99f, 500}, // stops short of the obstacle
        {{900, 100, 0, 0}, {500, 0}, 1, 1000, 100},    // ends on the border
        {{100, 100, 0, 0}, {0, 0}, 1, 100, 100},       // no vector: the point itself
        {{500, 500, 0, 0}, {100, 0}, 0, 0, 0},         // inside the obstacle
        {{449.995f, 500, 0, 0}, {10, 0}, 0, 0, 0},     // nothing left to walk
    };
    for (const Case& c : cases) {
        PathPoint points[4] = {};
        uint32_t count = 9;
        MapQueryWalk(c.from, c.vector, true, 4, &count, points);
        ASSERT_EQ(count, c.count) << c.from.x << "," << c.from.y;
        if (count) {
            EXPECT_NEAR(points[0].x, c.endX, 1e-3f);
            EXPECT_NEAR(points[0].y, c.endY, 1e-3f);
        }
    }
}

TEST_F(MapStandInTest, WalksReportWhereTheyChangePlane) {
    // A ramp onto plane 3 across x 200..300, and plane 5 from x 250 on inside it.
    ASSERT_TRUE(MapStandInAddPlane({200, 0, 300, 1000}, 3));
    ASSERT_TRUE(MapStandInAddPlane({250, 0, 260, 1000}, 5));
    EXPECT_FALSE(MapStandInAddPlane({10, 10, 5, 20}, 1));
    EXPECT_FALSE(MapStandInAddPlane({10, std::nanf(""), 20, 20}, 1));
    EXPECT_TRUE(MapIsWalkable({220, 100, 3, 0}));
    EXPECT_FALSE(MapIsWalkable({220, 100, 0, 0}));
    EXPECT_TRUE(MapIsWalkable({300.5f, 100, 0, 0}));
    PathPoint points[4] = {};
    uint32_t count = 0;
    MapQueryWalk({100, 100, 0, 0}, {300, 0}, false, 4, &count, points);
    const struct {
        float x;
        uint32_t plane;
    } expected[] = {{200, 3}, {250, 5}, {260, 3}, {300, 0}};
    ASSERT_EQ(count, 4u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(points[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_EQ(points[i].plane, expected[i].plane) << i;
    }
    // The last place is the end: the crossing back to the ground does not fit.
    EXPECT_EQ(points[3].x, 400.0f);
    EXPECT_EQ(points[3].plane, 3u);
    // With room for every crossing the end follows them.
    PathPoint more[6] = {};
    MapQueryWalk({100, 100, 0, 0}, {300, 0}, false, 6, &count, more);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(more[3].plane, 0u);
    EXPECT_EQ(more[4].x, 400.0f);
    // A walk must start on the plane of the ground where it stands.
    MapQueryWalk({220, 100, 0, 0}, {10, 0}, false, 4, &count, points);
    EXPECT_EQ(count, 0u);
    MapQueryWalk({220, 100, 3, 0}, {10, 0}, false, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].plane, 3u);
}

TEST_F(MapStandInTest, PathsGoAroundObstaclesWithinTheirLimits) {
    PathPoint points[9];
    uint32_t count = 0;
    const PathPoint west = {300, 500, 0, 0}, east = {700, 500, 0, 0};
    MapQueryPath(west, east, 10000, 9, &count, points);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(points[count - 1].x, 700.0f);
    // Every leg is clear of the obstacle.
    float x = west.x, y = west.y, length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_FALSE(MapQueryLineOfSight({x, y, 0}, {points[i].x, points[i].y, 0}, 0, nullptr, 0));
        length += std::hypot(points[i].x - x, points[i].y - y);
        x = points[i].x, y = points[i].y;
    }
    // Too short a length or too few points: no path.
    MapQueryPath(west, east, length - 1, 9, &count, points);
    EXPECT_EQ(count, 0u);
    MapQueryPath(west, east, 10000, 1, &count, points);
    EXPECT_EQ(count, 0u);
    // The straight way, and a point to itself.
    MapQueryPath(west, {300, 900, 0, 0}, 10000, 9, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].y, 900.0f);
    MapQueryPath(west, west, 0, 1, &count, points);
    EXPECT_EQ(count, 1u);
    // A target inside the obstacle cannot be reached.
    MapQueryPath(west, {500, 500, 0, 0}, 10000, 9, &count, points);
    EXPECT_EQ(count, 0u);
}

TEST_F(MapStandInTest, PathDistancesAreCappedAndSymmetric) {
    const PathPoint a = {300, 500, 0, 0}, b = {700, 510, 0, 0};
    float ab = MapQueryPathDistance(a, b, 5000, false);
    EXPECT_EQ(ab, MapQueryPathDistance(b, a, 5000, false));
    EXPECT_GT(ab, 400.2f); // around the obstacle
    EXPECT_FLOAT_EQ(MapQueryPathDistance(a, b, 5000, true), std::hypot(400.0f, 10.0f));
    EXPECT_EQ(MapQueryPathDistance(a, b, 100, false), 101.0f);
    EXPECT_EQ(MapQueryPathDistance(a, {500, 500, 0, 0}, 3000, false), 3001.0f);
    // Within one unit the distance is straight, even inside the obstacle; past it a path
    // is needed, and there is none in there.
    EXPECT_EQ(MapQueryPathDistance({500, 500, 0, 0}, {501, 500, 0, 0}, 10, false), 1.0f);
    EXPECT_EQ(MapQueryPathDistance({500, 500, 0, 0}, {501.01f, 500, 0, 0}, 10, false), 11.0f);
    // Around two obstacles the way found depends on where it starts: the points are
    // taken in a fixed order.
    ASSERT_TRUE(MapStandInAddObstacle({700, 540, 40}));
    const PathPoint c = {300, 500, 0, 0}, d = {850, 560, 0, 0};
    EXPECT_EQ(MapQueryPathDistance(c, d, 5000, false), MapQueryPathDistance(d, c, 5000, false));
}

TEST_F(MapStandInTest, MovingCirclesMeetObstaclesInTheirRect) {
    Coord2f centre = {};
    float radius = 0;
    const Rect2f all = {0, 0, 1000, 1000};
    // Radius 10 moving at 10 per second from 400 units away: touches after 34 s.
    EXPECT_FLOAT_EQ(MapQueryObstacle({100, 500}, {10, 0}, 10, all, &centre, &radius), 34.0f);
    EXPECT_EQ(centre.x, 500.0f);
    EXPECT_EQ(radius, 50.0f);
    // Overlapping counts only while moving towards the circle; standing still never does
    // (the agents' obstacle pass queries again after a stop).
    EXPECT_EQ(MapQueryObstacle({445, 500}, {0, 0}, 5, all, nullptr, nullptr), MAP_TEST_INF);
    EXPECT_EQ(MapQueryObstacle({445, 500}, {1, 0}, 5, all, nullptr, nullptr), 0.0f);
    EXPECT_EQ(MapQueryObstacle({445, 500}, {-1, 0}, 5, all, nullptr, nullptr), MAP_TEST_INF);
    // Passing it tangentially is no contact.
    EXPECT_EQ(MapQueryObstacle({100, 440}, {10, 0}, 10, all, nullptr, nullptr), MAP_TEST_INF);
    EXPECT_LT(MapQueryObstacle({100, 440.01f}, {10, 0}, 10, all, nullptr, nullptr), MAP_TEST_INF);
    EXPECT_EQ(MapQueryObstacle({100, 500}, {-10, 0}, 10, all, nullptr, nullptr), MAP_TEST_INF);
    EXPECT_EQ(MapQueryObstacle({100, 500}, {10, 0}, 10, {0, 0, 449, 1000}, nullptr, nullptr),
              MAP_TEST_INF);
    EXPECT_EQ(MapQueryObstacle({100, 500}, {10, 0}, 10, {0, 0, 450, 1000}, nullptr, nullptr),
              34.0f);
}

TEST_F(MapStandInTest, SightIsBlockedByObstacles) {
    float fraction = -1;
    EXPECT_TRUE(MapQueryLineOfSight({400, 500, 0}, {600, 500, 0}, 0x1C, &fraction, 0));
    EXPECT_FLOAT_EQ(fraction, 0.25f);
    EXPECT_FALSE(MapQueryLineOfSight({400, 400, 0}, {600, 400, 0}, 0x1C, &fraction, 0));
    EXPECT_FALSE(MapQueryLineOfSight({500, 500, 0}, {500, 500, 0}, 0x1C, &fraction, 0));
}

} // namespace
