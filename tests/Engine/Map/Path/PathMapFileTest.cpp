// The Path chunk inside map files: loaded, created when absent, converted.
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Props/Props.h"
#include "PathTestPlanes.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Builds map files in memory with the map generator, loads them and checks the path data that
// results: planes stored in the file, planes built by a conversion, and files whose Path chunk is
// bad or absent. Parse is the way in for file bytes, while PathBloatTest, derived from this
// fixture, calls the plane build and the import directly on a chunk's payload. Both share one
// progress record and one log capture, and the record must be initialised before any parse, so a
// derived SetUp has to call this one first. Maps and path states that come back belong to the
// test, which destroys them itself.
class PathMapFileTest : public ::testing::Test {
protected:
    void SetUp() override { MapProgressInit(&m_progress, nullptr, nullptr); }
    // Returns null when the file is refused, which the tests of bad chunks rely on. The name
    // path.map given here is the one they look for in the log text.
    MapData* Parse(const TArray<uint8_t>& file) {
        return MapDataParse(MAP_TYPE_CLIENT, u"path.map", file.Count(), file.Ptr(), &m_progress);
    }
    MsProgress m_progress;
    CLogCapture m_log;
};

TEST_F(PathMapFileTest, BloatedMapLoadsItsPlanes) {
    MapGenOptions options;
    options.stage = MAP_STAGE_BLOAT;
    TArray<uint8_t> file;
    MapGenBuild(options, &file);
    MapData* map = Parse(file);
    ASSERT_TRUE(map) << m_log.Take();
    ASSERT_TRUE(map->path);
    EXPECT_EQ(PathGetPlaneCount(map->path), 1u);
    // The path data must carry the guid of the map it was loaded with, compared as 16 raw bytes.
    EXPECT_EQ(std::memcmp(map->path->staticData->guid, map->params.guid, 16), 0);
    const Rect2f rect = {map->params.minX, map->params.minY, map->params.maxX, map->params.maxY};
    // The last field, the trapezoid, is null, so the calls below have only the coordinates and
    // plane 0 to go by.
    PathPoint p = {100, -200, 0, nullptr};
    EXPECT_TRUE(PathIsWalkable(map->path, rect, p));
    PathPoint located;
    // Compares addresses: the point must be located in the first trapezoid of plane 0 itself,
    // within the map's own static data, not in an equal copy.
    EXPECT_EQ(PathLocate(map->path, p, &located), &map->path->staticData->map[0].trapezoids[0]);
    EXPECT_TRUE(PathIsInSync(map->path));
    MapDataDestroy(map);
}

TEST_F(PathMapFileTest, ConvertedMapLoadsItsBuiltPlanes) {
    MapGenOptions options;
    TArray<uint8_t> stripped, bloated;
    MapGenBuild(options, &stripped);
    // The options keep their default stage here, so the planes checked below come from this
    // conversion rather than from the generator.
    ASSERT_TRUE(MapDataConvert(u"path.map", stripped.Count(), stripped.Ptr(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &m_progress, &bloated))
        << m_log.Take();
    MapData* map = Parse(bloated);
    ASSERT_TRUE(map) << m_log.Take();
    EXPECT_GE(PathGetPlaneCount(map->path), 1u);
    const Rect2f rect = {map->params.minX, map->params.minY, map->params.maxX, map->params.maxY};
    // Uses the same options and rectangle as the generated map, so the point is the start that map
    // was made with and has to lie on the built planes.
    Coord2f start = MapGenPathStart(options, rect);
    EXPECT_TRUE(PathFindTrapezoid(map->path, {start.x, start.y, 0, nullptr}));
    EXPECT_FALSE(PathIsInSync(map->path)); // the generator stores checksum 0
    MapDataDestroy(map);
}

// The converted fixtures of the map tests (hilly maps 1 to 4 chunks wide): their ground
// plane keeps the properties the search relies on. Each sizable trapezoid locates from
// its centre, neighbours meet on a level and name each other, and a route between two
// trapezoids joined by neighbour links reaches its goal with every leg on the plane.
TEST_F(PathMapFileTest, ConvertedFixturesGiveSoundPlanes) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        MapGenOptions options;
        options.seed = seed;
        options.chunksX = seed;
        TArray<uint8_t> stripped, bloated;
        MapGenBuild(options, &stripped);
        ASSERT_TRUE(MapDataConvert(u"path.map", stripped.Count(), stripped.Ptr(), MAP_TYPE_CLIENT,
                                   MAP_STAGE_BLOAT, &m_progress, &bloated))
            << m_log.Take();
        MapData* map = Parse(bloated);
        ASSERT_TRUE(map && map->path) << m_log.Take();
        const PathMap& ground = map->path->staticData->map[0];
        // Neighbour links point into this one array, so subtracting first from a link gives the
        // trapezoid's index. The component search and the joined test below both depend on that.
        const PathTrapezoid* first = ground.trapezoids;
        const uint32_t n = ground.trapezoidCount;
        ASSERT_GT(n, 4u);
        std::vector<PathPoint> centres;
        // UINT32_MAX marks a trapezoid that no component has claimed yet.
        std::vector<uint32_t> component(n, UINT32_MAX);
        for (uint32_t i = 0; i < n; ++i) {
            const PathTrapezoid& t = first[i];
            for (const PathTrapezoid* below : {t.lowerLeft, t.lowerRight}) {
                if (below) {
                    EXPECT_EQ(below->topY, t.bottomY) << i;
                    // A link must be answered from the other side, but in either slot: the lower
                    // trapezoid may have this one as its upper left or its upper right neighbour.
                    EXPECT_TRUE(below->upperLeft == &t || below->upperRight == &t) << i;
                    // A point on the level between the two, in the middle of the stretch
                    // they share, locates into a trapezoid whose levels hold it (one of
                    // the two, or a sliver flattened onto the level when written).
                    float from = std::max(t.bottomLeftX, below->topLeftX);
                    float to = std::min(t.bottomRightX, below->topRightX);
                    // Shared stretches under 2 wide are passed over, so the middle lies at least 1
                    // from both ends. With from 10 and to 14 the point tested is at x 12.
                    if (to - from >= 2) {
                        float x = (from + to) / 2, y = t.bottomY;
                        const PathTrapezoid* found =
                            PathFindTrapezoid(map->path, {x, y, 0, nullptr});
                        ASSERT_TRUE(found) << i;
                        EXPECT_TRUE(found->bottomY <= y && y <= found->topY) << i;
                    }
                }
            }
            for (const PathTrapezoid* above : {t.upperLeft, t.upperRight}) {
                if (above) {
                    EXPECT_EQ(above->bottomY, t.topY) << i;
                    EXPECT_TRUE(above->lowerLeft == &t || above->lowerRight == &t) << i;
                }
            }
            float left = (t.topLeftX + t.bottomLeftX) / 2,
                  right = (t.topRightX + t.bottomRightX) / 2;
            // Slivers are left out, since a centre too close to an edge could locate next door.
            // Width is measured at half height: left corners at 0 and 10 and right corners at 20
            // and 30 give 5 and 25, so a width of 20 and a centre at x 15.
            if (t.topY - t.bottomY < 2 || right - left < 2)
                continue;
            PathPoint c = {(left + right) / 2, (t.topY + t.bottomY) / 2, 0, nullptr};
            EXPECT_EQ(PathFindTrapezoid(map->path, c), &t) << i;
            // Set only after the lookup above, which had to work without it. Centres skip slivers,
            // so their positions in the vector are not trapezoid indexes, and this pointer is what
            // leads back to the component.
            c.trapezoid = &t;
            centres.push_back(c);
        }
        // Components through the neighbour links.
        for (uint32_t i = 0, label = 0; i < n; ++i, ++label) {
            // The label advances with i, so a component is named after its lowest trapezoid index
            // and labels may have gaps. Only equality between labels matters.
            if (component[i] != UINT32_MAX)
                continue;
            std::vector<uint32_t> stack = {i};
            component[i] = label;
            while (!stack.empty()) {
                const PathTrapezoid& t = first[stack.back()];
                stack.pop_back();
                for (const PathTrapezoid* m :
                     {t.upperLeft, t.upperRight, t.lowerLeft, t.lowerRight}) {
                    // Marked when pushed rather than when popped, so no trapezoid gets onto the
                    // stack twice.
                    if (m && component[uint32_t(m - first)] == UINT32_MAX) {
                        component[uint32_t(m - first)] = label;
                        stack.push_back(uint32_t(m - first));
                    }
                }
            }
        }
        // Also keeps the remainders below from dividing by zero.
        ASSERT_GT(centres.size(), 2u);
        uint32_t reached = 0;
        for (uint32_t k = 0; k < 40; ++k) {
            // Fixed multipliers scatter the pairs while keeping them the same on every run. With
            // 20 centres, k = 1 goes from centre 19 (7919 % 20) to centre 2 (104742 % 20).
            const PathPoint& from = centres[(k * 7919) % centres.size()];
            const PathPoint& to = centres[(k * 104729 + 13) % centres.size()];
            std::vector<PathPoint> route(256);
            uint32_t count = 0;
            // The distance limit is set so high that it cannot be the reason for a missing route.
            // Both ends are passed without their trapezoids, so the search has to locate them
            // itself.
            PathFind(map->path, {from.x, from.y, 0, nullptr}, {to.x, to.y, 0, nullptr}, 1e9f, 256,
                     &count, route.data());
            route.resize(count);
            // Holds for unjoined pairs too: without a route the search still gives the points of a
            // straight walk towards the goal.
            ASSERT_FALSE(route.empty());
            PathPoint prev = from;
            for (const PathPoint& p : route) {
                // On the plane or on its edge: a route runs along a wall past a corner, and
                // a point exactly on a level between trapezoids locates in neither.
                float mx = (prev.x + p.x) / 2, my = (prev.y + p.y) / 2;
                // One hit among the four points half a unit from the leg's middle is enough. A leg
                // from (0,0) to (10,0) is tried at (5,0.5), (5,-0.5), (5.5,0) and (4.5,0), on the
                // plane carried by the point it starts from.
                bool on = false;
                for (const Coord2f& d :
                     {Coord2f{0, 0.5f}, Coord2f{0, -0.5f}, Coord2f{0.5f, 0}, Coord2f{-0.5f, 0}})
                    on |= PathFindTrapezoid(map->path, {mx + d.x, my + d.y, prev.plane, nullptr}) !=
                          nullptr;
                EXPECT_TRUE(on) << prev.x << "," << prev.y << " - " << p.x << "," << p.y;
                prev = p;
            }
            bool joined = component[uint32_t(from.trapezoid - first)] ==
                          component[uint32_t(to.trapezoid - first)];
            bool arrived = route.back().x == to.x && route.back().y == to.y;
            // Goes one way only: a joined pair must arrive, while an unjoined one may or may not,
            // as links within the ground plane are not the only way across (portals lead to other
            // planes).
            EXPECT_TRUE(!joined || arrived)
                << from.x << "," << from.y << " to " << to.x << "," << to.y;
            reached += arrived;
        }
        // Without this the loop could pass with no route completed, if no pair happened to be
        // joined.
        EXPECT_GT(reached, 0u);
        MapDataDestroy(map);
    }
}

// The plane build over a generated map's own modules (those of its Bloated form).
class PathBloatTest : public PathMapFileTest {
protected:
    void SetUp() override {
        // Has to come first, because Parse below uses the progress record it initialises.
        PathMapFileTest::SetUp();
        MapGenOptions options;
        options.stage = MAP_STAGE_BLOAT;
        TArray<uint8_t> file;
        MapGenBuild(options, &file);
        m_map = Parse(file);
        ASSERT_TRUE(m_map && m_map->terrain && m_map->props);
        m_rect = {m_map->params.minX, m_map->params.minY, m_map->params.maxX, m_map->params.maxY};
        // Made for the rectangle of the parsed map, so that the stripped chunk and the terrain and
        // props it is built over agree.
        MapGenPath(MAP_STAGE_STRIP, m_rect, &m_stripped, MapGenPathStart(options, m_rect));
    }
    void TearDown() override { MapDataDestroy(m_map); }
    // The length is passed apart from the array so that a test can offer only the front part of a
    // chunk.
    bool Bloat(const TArray<uint8_t>& stripped, uint32_t bytes, TArray<uint8_t>* out) {
        return PathBloat(MapParamsGetMaterialLevel(m_map->params), m_rect, m_map->params.flags,
                         m_map->terrain, m_map->collision, m_map->props, m_map->zones,
                         stripped.Ptr(), bytes, &m_progress, out);
    }
    // Takes the bare chunk payload, without a map file around it, under an all-zero guid. The
    // caller destroys the result.
    PathState* Import(const TArray<uint8_t>& bloated) {
        const uint32_t guid[4] = {};
        return PathImport(guid, bloated.Ptr(), bloated.Count(), &m_progress);
    }
    MapData* m_map = nullptr;
    Rect2f m_rect;
    TArray<uint8_t> m_stripped;
};

TEST_F(PathBloatTest, PlanesAreBuiltAndTheStoredChecksumIsChecked) {
    TArray<uint8_t> bloated;
    ASSERT_TRUE(Bloat(m_stripped, m_stripped.Count(), &bloated)) << m_log.Take();
    // Every bit of the bloat is the same on every build: one constant for the payload.
    EXPECT_EQ(CrcCompute(0, bloated.Ptr(), bloated.Count()), 3927713295u) << bloated.Count();
    PathState* path = Import(bloated);
    ASSERT_TRUE(path);
    ASSERT_GE(PathGetPlaneCount(path), 1u);
    PathStartPoint start;
    // Reads a start point straight from the stripped bytes, 8 bytes at offset 12, so the built
    // planes are checked against the input and not against their own output.
    std::memcpy(&start, m_stripped.Ptr() + 9 + 1 + 2, 8);
    EXPECT_TRUE(PathFindTrapezoid(path, {start.x, start.y, 0, nullptr}));
    // The generator stores checksum 0, which the built planes do not give.
    EXPECT_FALSE(PathIsInSync(path));
    PathDestroy(path);

    // The checksum: CRC of sub-chunk 8's contents xor CRC of sub-chunk 13's.
    const uint8_t* p = bloated.Ptr() + 12;
    // The walk starts after the 12 header bytes. Each sub-chunk is one tag byte, four length bytes
    // and the contents, so one with 20 bytes of contents moves p on by 25.
    uint32_t checksum = 0;
    while (p < bloated.Ptr() + bloated.Count()) {
        uint32_t tag = p[0], length;
        // Copied rather than read through a pointer, since the length follows a single byte and is
        // not aligned.
        std::memcpy(&length, p + 1, 4);
        if (tag == 8 || tag == 13)
            checksum ^= CrcCompute(0, p + 5, length);
        p += 5 + length;
    }
    // Stored as the servers store it: in sync; one bit off: out of sync.
    for (uint32_t flip : {0u, 1u}) {
        // A fresh copy for each pass leaves m_stripped with its checksum of 0. The value computed
        // above stays right for the rebuild only because the stored checksum does not affect the
        // contents of sub-chunks 8 and 13.
        TArray<uint8_t> stripped;
        stripped.Add(m_stripped.Ptr(), m_stripped.Count());
        uint32_t stored = checksum ^ flip;
        // The checksum starts 6 bytes before the end: in a chunk of 100 bytes it fills bytes 94 to
        // 97.
        std::memcpy(stripped.Ptr() + stripped.Count() - 1 - 5, &stored, 4);
        bloated.Shrink(0);
        ASSERT_TRUE(Bloat(stripped, stripped.Count(), &bloated));
        path = Import(bloated);
        ASSERT_TRUE(path);
        EXPECT_EQ(PathIsInSync(path), flip == 0);
        PathDestroy(path);
    }
}

TEST_F(PathBloatTest, CollisionPortalEndingTheLastPolygonIsDropped) {
    // One triangle whose last vertex is a portal vertex: no vertex follows to close it.
    TArray<uint8_t> bytes;
    // Appends the lowest byte first, so 300 (0x12c) is written as 2c 01 00 00.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.Add(uint8_t(v >> (8 * i)));
    };
    put32(0xfa9a8550);
    for (uint8_t b : {0, 1, 0, 3, 0, 3})
        bytes.Add(b);
    // Each vertex is written as x, y and one flag byte, 9 bytes in all. The flag 1 on the last one
    // makes it the portal vertex.
    const int32_t vertices[3][3] = {{100, 100, 0}, {300, 100, 0}, {300, 300, 1}};
    for (const int32_t* v : vertices) {
        put32(uint32_t(v[0]));
        put32(uint32_t(v[1]));
        bytes.Add(uint8_t(v[2]));
    }
    CollData* collision = CollImport(bytes.Count(), bytes.Ptr(), 1);
    ASSERT_TRUE(collision);
    TArray<uint8_t> bloated;
    // Called directly because the Bloat helper passes the map's own collision data. The build
    // still succeeds: the unfinished portal is logged and left out, not treated as a failure.
    EXPECT_TRUE(PathBloat(MapParamsGetMaterialLevel(m_map->params), m_rect, m_map->params.flags,
                          m_map->terrain, collision, m_map->props, m_map->zones, m_stripped.Ptr(),
                          m_stripped.Count(), &m_progress, &bloated));
    EXPECT_THAT(m_log.Take(), HasSubstr("Error: Collision portal at (300, 300) has no end\n"));
    CollDestroy(collision);
}

TEST_F(PathBloatTest, CutStrippedChunksAreRefusedWithNothingWritten) {
    TArray<uint8_t> out;
    // Tries every length from 0 to one byte short of the whole; the full length is the case that
    // succeeds in the tests above.
    for (uint32_t n = 0; n < m_stripped.Count(); ++n) {
        // Emptied before each call, so a count of 0 afterwards shows that this call wrote nothing.
        out.Shrink(0);
        EXPECT_FALSE(Bloat(m_stripped, n, &out)) << n;
        EXPECT_EQ(out.Count(), 0u);
    }
}

TEST_F(PathMapFileTest, BadPathChunkFailsTheMap) {
    MapGenOptions options;
    options.stage = MAP_STAGE_BLOAT;
    TArray<uint8_t> file;
    MapGenBuild(options, &file);
    // Version 13 in the chunk's header.
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, file.Count(), file.Ptr());
    uint32_t id = MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA, MAP_CHUNK_PATH);
    uint32_t bytes = 0;
    // The file was opened in place, so this pointer leads into the file's own bytes and the edit
    // below changes what Parse reads, with no save step. The cast is needed because the read hands
    // out const data.
    auto* path = static_cast<uint8_t*>(const_cast<void*>(RiffChunkRead(riff, id, &bytes)));
    ASSERT_TRUE(path && bytes > 12);
    path[4] = 13;
    RiffChunkReadEnd(riff, id);
    HandleClose(riff);
    EXPECT_EQ(Parse(file), nullptr);
    EXPECT_THAT(m_log.Take(), HasSubstr("Map 'path.map' corrupt chunk 'Path Bloated Data'"));
    EXPECT_EQ(m_progress.m_tasks.Count(), 1u);
}

TEST_F(PathMapFileTest, PropPlaneNamingAPropPastTheMapsPropsFailsTheMap) {
    MapGenOptions options;
    options.stage = MAP_STAGE_BLOAT;
    TArray<uint8_t> file;
    MapGenBuild(options, &file);
    MapData* map = Parse(file);
    ASSERT_TRUE(map && map->props);
    // The limit is taken from a first parse of the unedited file, so the cases below follow
    // whatever number of props the generator places.
    const uint32_t propCount = PropsGetCount(map->props);
    ASSERT_GT(propCount, 0u);
    MapDataDestroy(map);
    // The file's Path chunk replaced by two planes whose second names the last prop, then
    // the one past it (which the surface and overlay queries would take the model of).
    const uint32_t id = MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA, MAP_CHUNK_PATH);
    // With 5 props, 4 is accepted, while 5 and 65535, the largest value the 16-bit field holds,
    // are refused.
    for (uint32_t prop : {propCount - 1, propCount, 0xFFFFu}) {
        SCOPED_TRACE(prop);
        pathtest::File planes = pathtest::TwoPlanes();
        // One entry per plane: plane 0 keeps prop 0 and plane 1 gets the value under test.
        planes.props = {0, uint16_t(prop)};
        std::vector<uint8_t> chunk = pathtest::Write(planes);
        HRiff riff = RiffOpen(RIFF_CREATE_WRITE, file.Count(), file.Ptr());
        TArray<uint8_t>* data = RiffChunkWrite(riff, id);
        data->Add(chunk.data(), uint32_t(chunk.size()));
        RiffChunkWriteEnd(riff, id);
        // The result goes to a separate array, and each pass starts again from file.
        TArray<uint8_t> edited;
        RiffSave(riff, &edited);
        HandleClose(riff);
        map = Parse(edited);
        if (prop < propCount) {
            ASSERT_TRUE(map) << m_log.Take();
            // Starting at -1 makes the check below fail if PathGetProp writes nothing, even when
            // the expected prop is 0.
            int32_t index = -1, layer = -1;
            PathGetProp(map->path, 1, &index, &layer);
            EXPECT_EQ(index, int32_t(prop));
            MapDataDestroy(map);
        } else {
            EXPECT_EQ(map, nullptr);
            // Taken once and kept, as both messages are looked for in the same text.
            std::string log = m_log.Take();
            EXPECT_THAT(log, HasSubstr("Error: Path plane 1 names prop " + std::to_string(prop) +
                                       " of " + std::to_string(propCount) + "\n"));
            EXPECT_THAT(log, HasSubstr("corrupt chunk 'Path Bloated Data'"));
        }
    }
}

TEST_F(PathMapFileTest, MapWithoutPathChunkGetsAnEmptyPath) {
    MapData* map = MapDataCreateDefault(MAP_TYPE_CLIENT, {6144, 6144}, &m_progress);
    ASSERT_TRUE(map && map->path);
    EXPECT_EQ(PathGetPlaneCount(map->path), 0u);
    // Even a path without planes has one start point, at the origin, so the list is not empty for
    // such a map.
    ASSERT_EQ(map->path->staticData->startPoints.Count(), 1u);
    EXPECT_EQ(map->path->staticData->startPoints[0].x, 0);
    // Nothing counts as near when there are no planes, not even the start point's own position.
    EXPECT_FALSE(PathIsNearMap(map->path, {0, 0, 0, nullptr}));
    MapDataDestroy(map);
}

} // namespace
