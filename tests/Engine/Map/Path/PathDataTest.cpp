#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathData.h"
#include "PathBuildTestUtil.h"

#include "Base/Rtl/Crc.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using IPath::BuildPortalInput;
using IPath::BuildSeed;
using IPath::BuildSegment;

const uint32_t kDataGuid[4] = {9, 9, 9, 9};

PropsCollisionPoint Pt(float x, float y, uint32_t plane, uint32_t flags = 0, uint16_t portal = 0,
                       uint16_t other = 0) {
    return {x, y, 0, plane, flags, portal, other};
}

class PathDataTest : public ::testing::Test {
protected:
    void SetUp() override { MapProgressInit(&m_progress, nullptr, nullptr); }
    // A square room of the plane around (cx, cy), walls as one closed polyline.
    void Room(float cx, float cy, float half, uint32_t plane, std::vector<PropsCollisionPoint>* p) {
        p->push_back(Pt(cx - half, cy - half, plane));
        p->push_back(Pt(cx + half, cy - half, plane));
        p->push_back(Pt(cx + half, cy + half, plane));
        p->push_back(Pt(cx - half, cy + half, plane));
        p->push_back(Pt(cx - half, cy - half, plane, PROP_POINT_LAST));
        p->push_back(Pt(cx, cy, plane, PROP_POINT_SEED));
    }
    bool Planes(const std::vector<PropsCollisionPoint>& points, uint32_t expected,
                TArray<uint8_t>* out) {
        TArray<BuildSegment> segments;
        TArray<BuildPortalInput> portals;
        TArray<BuildSeed> seeds;
        PathBuildSegments(uint32_t(points.size()), points.data(), &segments, &portals, &seeds);
        return PathBuildPlanes(MAP_STAGE_BLOAT, expected, segments.Count(), segments.Ptr(),
                               portals.Count(), portals.Ptr(), seeds.Count(), seeds.Ptr(),
                               &m_progress, out);
    }
    MsProgress m_progress;
    CLogCapture m_log;
};

TEST_F(PathDataTest, StartPointsBecomeGroundSeedsOnAGridOfFour) {
    struct Case {
        float x, y;
        bool ok;
        double sx, sy;
    };
    const Case cases[] = {
        {10.6f, -7.2f, true, 8, -4},   // rounded to (11, -7), then toward zero
        {-10.6f, 7.5f, true, -8, 8},
        {11.6f, -11.6f, true, 12, -12}, // rounded, not floored: 12 stays a multiple of 4
        {131070.9f, -131070.9f, true, 131068, -131068},
        {131071.0f, 0, false, 0, 0},
        {0, -131071.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        BuildSeed seed = {};
        EXPECT_EQ(PathBuildStartSeed({c.x, c.y}, &seed), c.ok) << c.x << ", " << c.y;
        std::string log = m_log.Take();
        EXPECT_EQ(log.find("Error: Path start point") == 0, !c.ok) << log;
        if (c.ok) {
            EXPECT_EQ(seed.x, c.sx) << c.x;
            EXPECT_EQ(seed.y, c.sy) << c.y;
            EXPECT_EQ(seed.plane, 0);
        }
    }
}

TEST_F(PathDataTest, CollisionPointsGiveSeedsSegmentsAndPortals) {
    const std::vector<PropsCollisionPoint> points = {
        Pt(5, 5, 0, PROP_POINT_SEED),
        Pt(0, 0, 0), Pt(10, 0, 0), Pt(10, 10, 0, PROP_POINT_LAST), // two walls
        Pt(3, 3, 0), Pt(3, 3, 0, PROP_POINT_LAST),                 // degenerate
        Pt(0, 0, 1, PROP_POINT_PORTAL | 8, 7, 0), Pt(0, 10, 1, PROP_POINT_LAST), // upper = second
        Pt(0, 10, 1, PROP_POINT_PORTAL | 8 | 16, 8, 0), Pt(0, 0, 1, PROP_POINT_LAST),
    };
    TArray<BuildSegment> segments;
    TArray<BuildPortalInput> portals;
    TArray<BuildSeed> seeds;
    PathBuildSegments(uint32_t(points.size()), points.data(), &segments, &portals, &seeds);
    ASSERT_EQ(seeds.Count(), 1u);
    EXPECT_EQ(seeds[0].x, 5);
    EXPECT_EQ(m_log.Take(), "Debug: Degenerate pathing segment at (3, 3)\n");
    ASSERT_EQ(segments.Count(), 4u);
    // Upper end: greater y, at equal y the greater x.
    EXPECT_EQ(segments[0].upper.x, 10);
    EXPECT_EQ(segments[0].lower.x, 0);
    EXPECT_EQ(segments[0].vector.x, -10);
    EXPECT_EQ(segments[1].upper.y, 10);
    EXPECT_EQ(segments[1].portal, -1);
    // Portal indexes count the plane's own records.
    EXPECT_EQ(segments[2].plane, 1);
    EXPECT_EQ(segments[2].portal, 0);
    EXPECT_EQ(segments[3].portal, 1);
    ASSERT_EQ(portals.Count(), 2u);
    EXPECT_EQ(portals[0].portalId, 7);
    EXPECT_EQ(portals[0].sideFlags, 2); // upper is the second point: flag 8 gives 2
    EXPECT_EQ(portals[1].portalId, 8);
    EXPECT_EQ(portals[1].sideFlags, 3); // upper is the first point: 8 gives 1, 16 adds 2
}

TEST_F(PathDataTest, WrittenPlanesImportAndLocate) {
    std::vector<PropsCollisionPoint> points;
    Room(0, 0, 100, 0, &points);
    Room(1000, 0, 50, 1, &points);
    TArray<uint8_t> planes;
    ASSERT_TRUE(Planes(points, 2, &planes)) << m_log.Take();
    // Wrapped into a whole Bloated chunk without obstacles.
    TArray<uint8_t> chunk;
    MsChunkPut32(&chunk, PATH_MAGIC);
    MsChunkPut32(&chunk, PATH_VERSION);
    MsChunkPut32(&chunk, 1);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 7, 2, nullptr, &chunk);
    MsChunkPut16(&chunk, 0);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 8, planes.Count(), nullptr, &chunk);
    chunk.Add(planes.Ptr(), planes.Count());
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 12, 2, nullptr, &chunk);
    MsChunkPut16(&chunk, 0);
    TArray<uint8_t> grid;
    PathObstacleWrite({-200, -200, 1200, 200}, 0, nullptr, &grid);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 13, grid.Count(), nullptr, &chunk);
    chunk.Add(grid.Ptr(), grid.Count());
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 14, 5, nullptr, &chunk);
    MsChunkPut32(&chunk, 0);
    chunk.Add(uint8_t(0));
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 255, 0, nullptr, &chunk);
    PathState* path = PathImport(kDataGuid, chunk.Ptr(), chunk.Count(), &m_progress);
    ASSERT_TRUE(path);
    ASSERT_EQ(PathGetPlaneCount(path), 2u);
    const PathMap& ground = path->staticData->map[0];
    EXPECT_EQ(ground.trapezoidCount, 1u); // the room, flooded from its seed
    EXPECT_EQ(ground.seedCount, 1u);
    struct Case {
        float x, y;
        uint32_t plane;
        bool inside;
    };
    for (const Case& c : {Case{0, 0, 0, true}, Case{99, -99, 0, true}, Case{101, 0, 0, false},
                          Case{1000, 0, 1, true}, Case{1049, 49, 1, true}, Case{0, 0, 1, false}}) {
        const PathTrapezoid* t = PathFindTrapezoid(path, {c.x, c.y, c.plane, nullptr});
        EXPECT_EQ(t != nullptr, c.inside) << c.x << ", " << c.y << " plane " << c.plane;
    }
    PathDestroy(path);
    // The seed sub-chunk's length counts 16 bytes a point: after the 4-byte plane count
    // and the 37 bytes of the plane header sub-chunk.
    EXPECT_EQ(planes[4 + 37], 11u);
    EXPECT_EQ(planes[4 + 37 + 1], 16u);
}

// A plane worked by hand from the build's rules, written byte for byte. Walls, in input
// order: W1 level (10, 1)-(0, 1); W2 upright (3, 8)-(3, -17); W3 (3, 8)-(10, 7.996), less
// than 0.01 off level; W4 upright (10, 7.996)-(10, 1); seed (5, 3).
// - W2 meets W1 at t = (-10 * 7) / (-250) = 0.28; upper + t * vector gives
//   y = 8 + 0.28 * -25 = 8 - 7.000000000000001 = 0.9999999999999991 (C), a rounding error
//   below the level, and its vertex snaps toward zero to (3, 0.99), not (3, 1).
// - Within 0.01 the walk orders C and the level's ends by x: (0, 1) below C, (10, 1)
//   above it. The piece (3, 8)-C goes down through the level's left sliver (its bottom
//   vertex (10, 1) lies right of the piece) and cuts it at C; the piece C-(3, -17) climbs
//   from below the level into the right sliver (top (10, 1) is not below C) and cuts it
//   at C, a sliver turned over by 9e-16.
// - The seed's flood keeps the sliver between W2 and W1 above C (id 13: top (10, 1),
//   bottom C), the wedge under W3 (id 24) and the room (id 26), in the order their
//   trapezoids were made (each thread makes its pieces from the bottom up).
// - Output numbers from the stack walk of the DAG from the root Y(10, 1): Y0 (10, 1),
//   Y1 (0, 1), X0 W1, Y2 C, X1 W2-upper, sink0 id13, Y3 (3, 8), X2 W2-upper, Y4 (10, 7.996),
//   X3 W4, sink1 id26, X4 W3, sink2 id24.
TEST_F(PathDataTest, HandWorkedPlaneIsWrittenBitForBit) {
    using pathbuildtest::Seg;
    const BuildSegment segments[] = {Seg(0, 1, 10, 1), Seg(3, 8, 3, -17), Seg(3, 8, 10, 7.996),
                                     Seg(10, 7.996, 10, 1)};
    const BuildSeed seed = {5, 3, 0};
    TArray<uint8_t> out;
    ASSERT_TRUE(PathBuildPlanes(MAP_STAGE_BLOAT, 1, 4, segments, 0, nullptr, 1, &seed,
                                &m_progress, &out))
        << m_log.Take();

    constexpr uint32_t N = 0xFFFFFFFF, Y = 0x40000000, S = 0x80000000;
    const double c = 0.9999999999999991; // C's y
    const float vertices[6][2] = {{10, 1}, {0, 1}, {3, 8}, {3, 0.99f}, {3, -17}, {10, 7.99f}};
    const struct {
        uint32_t ul, ur, ll, lr;
        float topY, bottomY, topLeftX, topRightX, bottomLeftX, bottomRightX;
    } traps[3] = {
        {2, N, N, N, 1, float(c), 3, 10, 3, 3},          // id 13: W2 left, W1 right
        {N, N, 2, N, 8, 7.996f, 3, 3, 3, 10},            // id 24: W2 left, W3 right
        {1, N, 0, N, 7.996f, 1, 3, 10, 3, 10},           // id 26: W2 left, W4 right
    };
    const uint32_t xNodes[5][4] = {
        {0, 1, Y + 2, N}, {2, 3, N, S + 0}, {2, 3, N, Y + 4}, {5, 0, S + 1, N}, {2, 5, S + 2, N}};
    const uint32_t yNodes[5][3] = {{0, Y + 3, Y + 1}, {1, 0, N}, {3, 1, N}, {2, N, 2}, {5, 4, 3}};
    const uint32_t sinks[3] = {0, 2, 1};

    TArray<uint8_t> want;
    uint32_t at;
    MsChunkPut32(&want, 1);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 0, 0, &at, &want);
    for (uint32_t v : {1, 6, 3, 5, 5, 3, 0, 0})
        MsChunkPut32(&want, v);
    MsChunkWriteEnd(MAP_STAGE_BLOAT, at, &want);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 11, 16, nullptr, &want);
    MsChunkPutF(&want, 5);
    MsChunkPutF(&want, 3);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 1, 0, &at, &want);
    for (const auto& v : vertices) {
        MsChunkPutF(&want, v[0]);
        MsChunkPutF(&want, v[1]);
    }
    MsChunkWriteEnd(MAP_STAGE_BLOAT, at, &want);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 2, 0, &at, &want);
    for (const auto& t : traps) {
        for (uint32_t v : {t.ul, t.ur, t.ll, t.lr})
            MsChunkPut32(&want, v);
        MsChunkPut16(&want, 0xFFFF);
        MsChunkPut16(&want, 0xFFFF);
        for (float v : {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX})
            MsChunkPutF(&want, v);
    }
    MsChunkWriteEnd(MAP_STAGE_BLOAT, at, &want);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 3, 1, nullptr, &want);
    want.Add(1); // a Y node
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 4, 0, &at, &want);
    for (const auto& n : xNodes)
        for (uint32_t v : n)
            MsChunkPut32(&want, v);
    MsChunkWriteEnd(MAP_STAGE_BLOAT, at, &want);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 5, 0, &at, &want);
    for (const auto& n : yNodes)
        for (uint32_t v : n)
            MsChunkPut32(&want, v);
    MsChunkWriteEnd(MAP_STAGE_BLOAT, at, &want);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 6, 0, &at, &want);
    for (uint32_t v : sinks)
        MsChunkPut32(&want, v);
    MsChunkWriteEnd(MAP_STAGE_BLOAT, at, &want);
    for (uint8_t tag : {10, 9}) {
        MsChunkWriteBegin(MAP_STAGE_BLOAT, tag, 0, &at, &want);
        MsChunkWriteEnd(MAP_STAGE_BLOAT, at, &want);
    }

    ASSERT_EQ(want.Count(), 427u);
    EXPECT_EQ(std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count()),
              std::vector<uint8_t>(want.Ptr(), want.Ptr() + want.Count()));
    // The CRC of those 427 bytes, taken apart from the build.
    EXPECT_EQ(CrcCompute(0, out.Ptr(), out.Count()), 2178635919u);
}

TEST_F(PathDataTest, MissingPlanesFailTheBuild) {
    std::vector<PropsCollisionPoint> points;
    Room(0, 0, 100, 0, &points);
    TArray<uint8_t> out;
    EXPECT_TRUE(Planes(points, 1, &out));
    EXPECT_EQ(m_log.Take(), "");
    out.Shrink(0);
    EXPECT_FALSE(Planes(points, 2, &out));
    EXPECT_EQ(m_log.Take(),
              "Error: This map has 2 pathable props but only 1 pathing maps were built. This can "
              "happen when there are props that have nothing but degenerate pathing segments. "
              "Check for props that have been placed in ways that would invalidate their "
              "pathing.  For example a horizontal walkable plane that has been rotated making "
              "it vertical would cause this error.Check VevAduz.log for the locations of the "
              "degenerate pathing data.\n");
    // A prop plane of degenerate segments alone ends the planes before the next one.
    points.push_back(Pt(5, 5, 1));
    points.push_back(Pt(5, 5, 1, PROP_POINT_LAST));
    Room(1000, 0, 50, 2, &points);
    out.Shrink(0);
    EXPECT_FALSE(Planes(points, 3, &out));
    uint32_t built;
    std::memcpy(&built, out.Ptr(), 4);
    EXPECT_EQ(built, 1u);
    // A plane whose seed lies outside its walls floods nothing and fails.
    m_log.Take();
    std::vector<PropsCollisionPoint> open;
    Room(0, 0, 100, 0, &open);
    open.back() = Pt(500, 500, 0, PROP_POINT_SEED);
    out.Shrink(0);
    EXPECT_FALSE(Planes(open, 1, &out));
    EXPECT_NE(m_log.Take().find("Error: Failed to build path map for map index 0"),
              std::string::npos);
}

} // namespace
