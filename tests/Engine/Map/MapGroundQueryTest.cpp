#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Model/Model.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::HasSubstr;

// A generated hilly map loaded as the current one: the facade's altitude and sight
// queries answer from its terrain and sight data.
class MapGroundQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapGenOptions options;
        options.stage = MAP_STAGE_BLOAT;
        TArray<uint8_t> file;
        MapGenBuild(options, &file);
        ModelStandInReset();
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        m_map = MapDataParse(MAP_TYPE_CLIENT, u"ground.map", file.Count(), file.Ptr(), &progress);
        ASSERT_TRUE(m_map && m_map->terrain) << m_log.Take();
        PropSet(PROP_SLOT_MAP, m_map);
        MapPlaneQueryInstall();
        m_log.Take();
    }
    void TearDown() override {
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
