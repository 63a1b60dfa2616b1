#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Model/Model.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// A generated hilly map loaded as the current one: the facade's altitude and sight
// queries answer from its terrain and sight data.
class MapGroundQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapGenOptions options;
        options.stage = MAP_STAGE_BLOAT;
        m_map = MapGenParseClient(options, u"ground.map");
        ASSERT_TRUE(m_map && m_map->terrain) << m_log.Take();
        PropSet(PROP_SLOT_MAP, m_map);
        MapPlaneQueryInstall();
        m_log.Take();
    }
    void TearDown() override {
        g_mapPathLib = nullptr;
        PropSet(PROP_SLOT_MAP, nullptr);
        if (m_map)
            MapDataDestroy(m_map);
    }
    float Ground(float x, float y, float radius = 1) const {
        float z = 0;
        EXPECT_TRUE(TrnQueryAltitudeCircle(m_map->terrain, {x, y, radius}, &z, nullptr));
        return z;
    }

    MapData* m_map = nullptr;
    CLogCapture m_log;
};

TEST_F(MapGroundQueryTest, AltitudeIsTheTerrainsAndOutsidePointsAreClamped) {
    const MapParams& p = m_map->params;
    const float midY = (p.minY + p.maxY) / 2;
    // The hills: heights differ across the map, so a flat answer would show.
    EXPECT_NE(Ground(p.minX + 100, midY), Ground((p.minX + p.maxX) / 2, midY));
    float altitude = 1, expected;
    Coord3f normal = {}, expectedNormal = {};
    for (float x : {p.minX + 100, (p.minX + p.maxX) / 2, p.maxX - 300}) {
        ASSERT_TRUE(TrnQueryAltitudeCircle(m_map->terrain, {x, midY, 40}, &expected,
                                           &expectedNormal));
        EXPECT_TRUE(MapQueryAltitude({x, midY, 0}, 40, &altitude, &normal));
        EXPECT_EQ(altitude, expected) << x;
        EXPECT_EQ(normal.z, expectedNormal.z) << x;
        EXPECT_EQ(MapGetAltitude({x, midY, 0}, 40), expected) << x;
    }
    // The border is inside: silent.
    for (MapPoint border : {MapPoint{p.minX, midY, 0}, MapPoint{p.maxX, p.maxY, 0}})
        EXPECT_TRUE(MapQueryAltitude(border, 1, &altitude, nullptr));
    EXPECT_EQ(m_log.Take(), "");
    // 0.001 outside: one line, and the answer of the point one unit inside.
    struct Case {
        MapPoint point;
        float x, y;
    } cases[] = {
        {{p.minX - 0.001f, midY, 0}, p.minX + 1, midY},
        {{p.maxX + 0.001f, midY, 0}, p.maxX - 1, midY},
        {{p.minX + 500, p.maxY + 0.001f, 3}, p.minX + 500, p.maxY - 1},
    };
    for (const Case& c : cases) {
        MapQueryAltitude({c.point.x, c.point.y, 0}, 1, &altitude, nullptr);
        EXPECT_EQ(altitude, Ground(c.x, c.y)) << c.x << "," << c.y;
        std::string log = m_log.Take();
        EXPECT_THAT(log, HasSubstr("MapQueryAltitude() invalid params point=("));
        EXPECT_EQ(log.find("invalid params"), log.rfind("invalid params"));
    }
}

// A rectangle narrower than two units clamps onto its centre line, not past its far side.
TEST_F(MapGroundQueryTest, NarrowRectangleClampsToItsCentreLine) {
    MapParams& p = m_map->params;
    const float x0 = p.minX + 96 * 3;
    // A row where the ground slopes in x, so the two clamps give different heights.
    float y = p.minY + 50;
    while (y < p.maxY && Ground(x0 + 0.75f, y) == Ground(x0 + 0.5f, y))
        y += 37;
    ASSERT_LT(y, p.maxY);
    const float expected = Ground(x0 + 0.75f, y);
    p.minX = x0;
    p.maxX = x0 + 1.5f;
    float altitude = 0;
    for (float x : {x0 - 10, x0 + 20}) {
        EXPECT_TRUE(MapQueryAltitude({x, y, 0}, 1, &altitude, nullptr));
        EXPECT_EQ(altitude, expected) << x;
    }
    EXPECT_THAT(m_log.Take(), HasSubstr("invalid params"));
}

// A plane point over no prop layer: false with the ground's altitude; the normal up.
TEST_F(MapGroundQueryTest, PlaneWithoutAltitudeKeepsTheGroundsValue) {
    const MapParams& p = m_map->params;
    const float x = p.minX + 700, y = p.minY + 900;
    float altitude = 1;
    Coord3f normal = {};
    EXPECT_FALSE(MapQueryAltitude({x, y, 999}, 1, &altitude, &normal));
    EXPECT_EQ(altitude, Ground(x, y));
    EXPECT_EQ(normal.x, 0);
    EXPECT_EQ(normal.z, -1);
    // Without an altitude out the ground answers.
    EXPECT_TRUE(MapQueryAltitude({x, y, 999}, 1, nullptr, &normal));
    m_log.Take();
}

TEST_F(MapGroundQueryTest, LineOfSightAddsTheGroundWithItsFlag) {
    const MapParams& p = m_map->params;
    const float y = (p.minY + p.maxY) / 2;
    const float x = (p.minX + p.maxX) / 2;
    const float z = Ground(x, y);
    // From high above down to far under the ground.
    const Coord3f from = {x - 300, y, z - 2000}, to = {x + 300, y, z + 2000};
    float sightT = 0;
    const bool sight = StQueryLine(m_map->sight, from, to, 0x04, &sightT, 0);
    float fraction = -1;
    EXPECT_EQ(MapQueryLineOfSight(from, to, 0x04, &fraction, 0), sight);
    EXPECT_EQ(fraction, sightT);
    float groundT = -1;
    ASSERT_TRUE(TrnQuerySegment(m_map->terrain, from, to, 0, &groundT));
    EXPECT_TRUE(MapQueryLineOfSight(from, to, 0x14, &fraction, 0));
    EXPECT_EQ(fraction, sight && sightT < groundT ? sightT : groundT);
    EXPECT_GT(fraction, 0.3f);
    EXPECT_LT(fraction, 0.7f);
    // Equal points are never blocked, whatever the flags.
    EXPECT_FALSE(MapQueryLineOfSight(to, to, 0x14, &fraction, 0));
    // Above the ground all the way: the flag adds nothing.
    const Coord3f high = {x - 300, y, -100000}, higher = {x + 300, y, -100000};
    EXPECT_FALSE(MapQueryLineOfSight(high, higher, 0x14, &fraction, 0));
}

TEST_F(MapGroundQueryTest, RayAndLineAreTheTerrains) {
    const MapParams& p = m_map->params;
    const float x = (p.minX + p.maxX) / 2, y = (p.minY + p.maxY) / 2;
    const Coord3f origin = {x, y, Ground(x, y) - 600}, down = {0.6f, 0, 0.8f};
    // The distance in is the length of interest.
    float distance = 2000, expected = 2000;
    ASSERT_TRUE(TrnQueryRay(m_map->terrain, origin, down, &expected));
    EXPECT_TRUE(MapQueryIntersection(origin, down, &distance));
    EXPECT_EQ(distance, expected);
    EXPECT_GT(distance, 300);
    distance = 300;
    EXPECT_FALSE(MapQueryIntersection(origin, down, &distance));
    EXPECT_EQ(distance, 300);
    distance = 7;
    EXPECT_FALSE(MapQueryIntersection(origin, {0.6f, 0, -0.8f}, &distance));
    EXPECT_EQ(distance, 7);
    TArray<Coord3f> line, direct;
    const Coord2f a = {p.minX + 200, y}, b = {p.maxX - 200, y + 50};
    EXPECT_EQ(MapQueryLine(a, b, &line), TrnQueryLine(m_map->terrain, a, b, &direct));
    ASSERT_EQ(line.Count(), direct.Count());
    for (uint32_t i = 0; i < line.Count(); ++i)
        EXPECT_EQ(line[i].z, direct[i].z) << i;
}

TEST_F(MapGroundQueryTest, NormalIsTheGroundsSmoothedOneOrUp) {
    const MapParams& p = m_map->params;
    bool tilted = false;
    for (float radius : {10.0f, 300.0f})
        for (float x : {p.minX + 500, p.minX + 1300}) {
            const float y = p.minY + 1100;
            Coord3f normal = {}, expected = {};
            TrnQuerySmoothNormal(m_map->terrain, {x, y, radius}, &expected);
            MapQueryNormal({x, y, 0}, radius, &normal);
            EXPECT_EQ(std::memcmp(&normal, &expected, sizeof(normal)), 0) << x << " r " << radius;
            tilted |= expected.z != -1.0f;
            MapQueryNormal({x, y, 3}, radius, &normal);
            EXPECT_EQ(normal.x, 0);
            EXPECT_EQ(normal.y, 0);
            EXPECT_EQ(normal.z, -1);
        }
    EXPECT_TRUE(tilted);
}

TEST_F(MapGroundQueryTest, TerrainAltitudeAndIntersectAll) {
    const MapParams& p = m_map->params;
    const float x = p.minX + 700, y = p.minY + 900;
    EXPECT_EQ(MapGetTerrainAltitude({x, y}, 40), Ground(x, y, 40));
    // Straight down: the ground counts up to 25,000 along the direction, not beyond.
    const float z = Ground(x, y);
    struct Case {
        float above;
        bool hit;
    } cases[] = {{24990, true}, {25010, false}, {10, true}};
    for (const Case& c : cases) {
        Coord3f point = {9, 9, 9};
        uint32_t plane = 7;
        EXPECT_EQ(MapQueryIntersectAll({x, y, z - c.above}, {0, 0, 1}, &point, &plane), c.hit)
            << c.above;
        EXPECT_EQ(plane, 0u);
        if (c.hit) {
            float t = 25000;
            ASSERT_TRUE(TrnQueryRay(m_map->terrain, {x, y, z - c.above}, {0, 0, 1}, &t));
            EXPECT_EQ(point.x, x);
            EXPECT_EQ(point.z, z - c.above + t) << c.above;
            EXPECT_NEAR(point.z, z, 1) << c.above;
        } else {
            EXPECT_EQ(point.x, 0);
            EXPECT_EQ(point.z, 0);
        }
    }
}

// The ground's surface is its tile value's bits 0x3c, 4 when they are clear; off the
// terrain and on a plane without a prop model nothing.
TEST_F(MapGroundQueryTest, SurfaceFromTheTileValue) {
    const MapParams& p = m_map->params;
    uint32_t count = 0;
    MapGetTileValues(&count);
    ASSERT_GT(count, 0u);
    struct Case {
        uint32_t value, surface;
    } cases[] = {{0x13, 0x10}, {0x03, 4}, {0xFFFFFFFF, 0x3c}, {0x40, 4}, {0x04, 4}, {0x20, 0x20}};
    for (const Case& c : cases) {
        std::vector<uint32_t> values(count, c.value);
        TrnSetTileValues(m_map->terrain, count, values.data());
        EXPECT_EQ(MapQuerySurface({p.minX + 300, p.minY + 300, 0, nullptr}), c.surface) << c.value;
        EXPECT_EQ(MapQuerySurface({p.maxX, p.maxY, 0, nullptr}), c.surface) << c.value;
    }
    EXPECT_EQ(MapQuerySurface({p.maxX + 1000, p.minY + 300, 0, nullptr}), 0u);
    EXPECT_EQ(MapQuerySurface({p.minX + 300, p.minY + 300, 999, nullptr}), 0u);
    m_log.Take();
}

TEST_F(MapGroundQueryTest, TerrainForwardsAndCommands) {
    const MapParams& p = m_map->params;
    TrnVertexRect all = {}, rect = {}, expected = {};
    MapGetVertexRect(&all);
    EXPECT_EQ(all.x1, TrnGetVertexRect(m_map->terrain).x1);
    TrnVertexOrigin origin = {}, expectedOrigin = {};
    Coord2u size = {}, expectedSize = {};
    const Rect2f world = {p.minX + 100, p.minY + 200, p.minX + 700, p.minY + 500};
    EXPECT_EQ(MapQueryVertexRect(world, 2, &rect, &origin, &size),
              TrnQueryVertexRect(m_map->terrain, world, 2, &expected, &expectedOrigin, &expectedSize));
    EXPECT_EQ(std::memcmp(&rect, &expected, sizeof(rect)), 0);
    EXPECT_EQ(origin.i, expectedOrigin.i);
    EXPECT_EQ(size.y, expectedSize.y);
    MapIter<float> heights;
    EXPECT_EQ(MapGetTerrainGridCursor(&heights, {3, 4, 9, 9}), &heights);
    EXPECT_EQ(heights.Cell(), &m_map->terrain->mapMgr.heights.At(3, 4));
    MapIter<uint8_t> tiles;
    EXPECT_EQ(MapGetTileGridCursor(&tiles, {5, 2, 9, 9}), &tiles);
    EXPECT_EQ(tiles.Cell(), &m_map->terrain->mapMgr.tiles.At(5, 2));

    // The walls of the path planes come and go.
    EXPECT_FALSE(m_map->path->debugModel);
    MapTogglePathDebug(0xFFFF0000);
    EXPECT_TRUE(m_map->path->debugModel);
    MapTogglePathDebug(0xFFFF0000);
    EXPECT_FALSE(m_map->path->debugModel);

    // A door's sight state; an unknown key changes nothing. The generated props have no
    // model files, so the door's placement is added here.
    ASSERT_TRUE(m_map->sight->data);
    StData* sight = m_map->sight->data;
    StKey* key = new (sight->keyPool.Alloc(sizeof(StKey))) StKey;
    key->SetValue(4242);
    key->placement = m_map->sight->state.Count();
    sight->keyHash.Add(key);
    m_map->sight->state.Add(0);
    m_map->sight->state.Add(0);
    MapSetSightState(4242, 2);
    EXPECT_EQ(m_map->sight->state[key->placement], 2u);
    EXPECT_EQ(m_map->sight->state[key->placement + 1], 0u);
    MapSetSightState(4243, 1);
    EXPECT_EQ(m_map->sight->state[key->placement], 2u);
    EXPECT_EQ(m_map->sight->state[key->placement + 1], 0u);
    MapSetSightState(4242, 1);
    EXPECT_EQ(m_map->sight->state[key->placement], 1u);
}

// A map carrying the outside library's mesh: altitude, path and walk go to the
// library; the straight-line point of a path stays the facade's.
namespace libseam {
uint32_t s_calls = 0;
bool HasMesh(MapData*) {
    return true;
}
bool Altitude(MapData*, const MapPoint& point, float* altitude) {
    ++s_calls;
    *altitude = -point.x;
    return point.x > 0;
}
void Path(MapData*, const PathPoint&, const PathPoint& to, float, uint32_t, uint32_t* count,
          PathPoint* points) {
    ++s_calls;
    points[0] = {to.x, to.y, 5, nullptr};
    *count = 1;
}
void Walk(MapData*, const PathPoint& from, const Coord2f&, bool, uint32_t, uint32_t* count,
          PathPoint* points) {
    ++s_calls;
    points[0] = points[1] = from;
    *count = 2;
}
const MapPathLibQueries s_lib = {HasMesh, Altitude, Path, Walk};
} // namespace libseam

TEST_F(MapGroundQueryTest, LibraryMeshAnswersFirst) {
    g_mapPathLib = &libseam::s_lib;
    libseam::s_calls = 0;
    float altitude = 1;
    Coord3f normal = {};
    EXPECT_TRUE(MapQueryAltitude({7, 8, 0}, 1, &altitude, &normal));
    EXPECT_EQ(altitude, -7);
    EXPECT_EQ(normal.z, -1);
    // No altitude there: 0, and no clamping log for a point off the map.
    EXPECT_FALSE(MapQueryAltitude({-1e6f, 8, 0}, 1, &altitude, nullptr));
    EXPECT_EQ(altitude, 0);
    PathPoint points[4];
    uint32_t count = 0;
    MapQueryPath({0, 0, 0, nullptr}, {50, 60, 0, nullptr}, 1000, 4, &count, points);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(points[0].plane, 5u);
    MapQueryPath({50, 60, 0, nullptr}, {50, 60, 0, nullptr}, 1000, 4, &count, points);
    EXPECT_EQ(points[0].plane, 0u);
    MapQueryWalk({1, 2, 0, nullptr}, {10, 0}, true, 4, &count, points);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(libseam::s_calls, 4u);
    g_mapPathLib = nullptr;
    EXPECT_EQ(m_log.Take(), "");
}

TEST(MapPathTiles, FillScalesTheBlockedShareIntoRed) {
    // Equal sizes: any blocked byte is full red.
    const uint8_t same[4] = {0, 1, 7, 0};
    uint16_t out[16] = {};
    MapPathTilesFill(same, 2, 2, out, 2, 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0x7800);
    EXPECT_EQ(out[2], 0x7800);
    // 3 tiles onto 4 texels: texel 1 covers a third of tile 0 and two thirds of tile 1.
    const uint8_t row[3] = {1, 0, 1};
    MapPathTilesFill(row, 3, 1, out, 4, 1);
    // ((3/2 + w*256)/3*15 + 128) >> 8, w the blocked area in units of 1/4 x 1/1.
    EXPECT_EQ(out[0], 15 << 11);                                  // w 3
    EXPECT_EQ(out[1], ((1 + 1 * 256) / 3 * 15 + 128) >> 8 << 11); // w 1
    EXPECT_EQ(out[2], ((1 + 1 * 256) / 3 * 15 + 128) >> 8 << 11);
    EXPECT_EQ(out[3], 15 << 11);
    // All walkable stays black; all blocked is full red after scaling.
    const uint8_t none[6] = {}, all[6] = {1, 1, 1, 1, 1, 1};
    MapPathTilesFill(none, 3, 2, out, 4, 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], 0) << i;
    MapPathTilesFill(all, 3, 2, out, 4, 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], 0x7800) << i;
}

} // namespace
