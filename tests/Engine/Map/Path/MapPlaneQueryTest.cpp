#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/Path/PathApi.h"
#include "PathChainPlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

namespace {

using namespace pathtest;

// A loaded map record whose Path chunk gave the U of the search tests: the facade's
// walking queries answer on its planes.
class MapPlaneQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<ChainTrap> t = {{0, 100, 0, 300, 0, 300}, {100, 300, 0, 100, 0, 100},
                                    {100, 300, 200, 300, 200, 300}};
        t[0].ul = 1;
        t[0].ur = 2;
        t[1].ll = 0;
        t[2].ll = 0;
        File f;
        f.planes = {ChainPlane(t)};
        m_map = new (MemAlloc(sizeof(MapData), MEM_FLAG_ZERO)) MapData;
        m_map->params = {0, 0, 300, 300, 0, {}};
        m_map->path = ImportFile(f);
        ASSERT_TRUE(m_map->path);
        PropSet(PROP_SLOT_MAP, m_map);
        // As importing a map's Path chunk does.
        MapPlaneQueryInstall();
    }
    void TearDown() override {
        PropSet(PROP_SLOT_MAP, nullptr);
        if (m_map->path)
            PathDestroy(m_map->path);
        m_map->~MapData();
        MemFree(m_map);
    }
    std::vector<PathPoint> Path(PathPoint from, PathPoint to, float maxLength = 10000) {
        std::vector<PathPoint> out(16);
        uint32_t count = 99;
        MapQueryPath(from, to, maxLength, 16, &count, out.data());
        out.resize(count);
        return out;
    }

    MapData* m_map = nullptr;
};

TEST_F(MapPlaneQueryTest, PathsWalksAndDistancesUseThePlanes) {
    // Around the wall between the arms; the target itself comes last.
    std::vector<PathPoint> got = Path({50, 250, 0, nullptr}, {250, 250, 0, nullptr});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0].x, 100, 0.01f);
    EXPECT_NEAR(got[1].x, 200, 0.01f);
    EXPECT_EQ(got[2].x, 250);
    EXPECT_EQ(got[2].y, 250);
    // A free straight line: the walk reaches the target, which replaces its end.
    got = Path({50, 50, 0, nullptr}, {250, 60, 0, nullptr});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x, 250);
    EXPECT_EQ(got[0].y, 60);
    // The walk runs half a unit past the vector.
    PathPoint walk[4];
    uint32_t count = 0;
    MapQueryWalk({50, 50, 0, nullptr}, {100, 0}, true, 4, &count, walk);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(walk[0].x, 150.5f, 0.01f);
    // Into the wall between the arms.
    MapQueryWalk({150, 50, 0, nullptr}, {0, 500}, true, 4, &count, walk);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(walk[0].y, 100, 0.01f);
    // The walking distance around the wall, the same both ways, capped at limit + 1.
    PathPoint a = {50, 250, 0, nullptr}, b = {250, 250, 0, nullptr};
    float around = 2 * std::hypot(50.0f, 150.0f) + 100;
    EXPECT_NEAR(MapQueryPathDistance(a, b, 1000, false), around, 2);
    EXPECT_EQ(MapQueryPathDistance(a, b, 1000, false), MapQueryPathDistance(b, a, 1000, false));
    EXPECT_EQ(MapQueryPathDistance(a, b, 300, false), 301);
    EXPECT_NEAR(MapQueryPathDistance(a, b, 1000, true), 200, 1);
    // Walkable: on the plane only.
    EXPECT_TRUE(MapIsWalkable({50, 250, 0, nullptr}));
    EXPECT_FALSE(MapIsWalkable({150, 250, 0, nullptr}));
    EXPECT_TRUE(MapIsNearPath({150, 120, 0, nullptr}));
    EXPECT_FALSE(MapIsNearPath({150, 160, 0, nullptr}));
}

TEST_F(MapPlaneQueryTest, ObstaclesComeFromThePathsGrid) {
    // One circle of radius 20 at (150, 150) in the map's single cell.
    PathObstacleGrid& grid = m_map->path->staticData->obstacles;
    grid.cols = grid.rows = 1;
    grid.entries.Add({150, 150, 20});
    grid.cells.Add({1, grid.entries.Ptr()});
    const Rect2f all = {0, 0, 300, 300};
    Coord2f centre = {0, 0};
    float radius = 0;
    // 100 units apart, radii 10 + 20, at 10 units a second.
    EXPECT_FLOAT_EQ(MapQueryObstacle({50, 150}, {10, 0}, 10, all, &centre, &radius), 7.0f);
    EXPECT_EQ(centre.x, 150);
    EXPECT_EQ(radius, 20);
    EXPECT_EQ(MapQueryObstacle({50, 150}, {-10, 0}, 10, all, nullptr, nullptr), INFINITY);
}

} // namespace
