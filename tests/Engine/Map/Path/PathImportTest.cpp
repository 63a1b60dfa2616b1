/*
 * Feeds synthetic map files to PathImport and checks the PathState that comes back, or that bad
 * input is refused. A test takes a File from the builders, changes a few fields and passes it to
 * the fixture, which serialises it, imports the bytes and owns the resulting path. The tests then
 * read the path's static data and workspace directly or call the plane and prop functions on it.
 * Each import through the fixture destroys the path before it, so pointers into an earlier path
 * must be fetched again.
 */
#include "Engine/Map/Path/PathApi.h"
#include "PathTestPlanes.h"

#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace pathtest;

// Four different words, so that a swapped or repeated word shows both in the memcmp of the stored
// guid and in the logged text.
const uint32_t kGuid[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};

// Owns at most one path at a time. m_path is null before the first import and after a failed one,
// which is why both Import and TearDown test it before destroying.
class PathImportTest : public ::testing::Test {
protected:
    void SetUp() override { MapProgressInit(&m_progress, nullptr, nullptr); }
    void TearDown() override {
        if (m_path)
            PathDestroy(m_path);
    }
    // Returns null when the import fails, and m_path is then null too. The old path is released
    // first, so references taken from it dangle once this is called.
    PathState* Import(const std::vector<uint8_t>& bytes) {
        if (m_path)
            PathDestroy(m_path);
        m_path = PathImport(kGuid, bytes.data(), uint32_t(bytes.size()), &m_progress);
        return m_path;
    }
    // The serialised bytes are a temporary that is gone when this returns, while the tests go on
    // reading the path. They rely on the import keeping no pointer into its input.
    bool Imports(const File& f) { return Import(Write(f)) != nullptr; }

    MsProgress m_progress;
    PathState* m_path = nullptr;
    CLogCapture m_log;
};

TEST_F(PathImportTest, TwoPlanesResolveIntoReferences) {
    File f = TwoPlanes();
    f.skippedTag = 200; // the first sub-chunk is skipped whatever its tag
    ASSERT_TRUE(Imports(f));
    const PathStaticData& d = *m_path->staticData;
    // An ASSERT, because the references below index planes 0 and 1 and would be out of range with
    // fewer planes.
    ASSERT_EQ(d.map.Count(), 2u);
    EXPECT_EQ(d.trapezoidCount, 6u);
    EXPECT_EQ(std::memcmp(d.guid, kGuid, sizeof(kGuid)), 0);
    const PathMap& p0 = d.map[0];
    const PathMap& p1 = d.map[1];
    // Trapezoid ids run over all planes; node ids are 1-based over all planes, per plane
    // X nodes, then Y nodes, then sinks.
    EXPECT_EQ(p0.trapezoids[3].id, 3u);
    EXPECT_EQ(p1.trapezoids[0].id, 4u);
    // Plane 0 has four nodes of each kind: X nodes take 1 to 4, Y nodes 5 to 8, sinks 9 to 12.
    // Plane 1 goes on with its X node at 13 and, having no Y nodes, its sinks at 14 and 15.
    EXPECT_EQ(p0.xNodes[0].header.id, 1u);
    EXPECT_EQ(p0.yNodes[0].header.id, 5u);
    EXPECT_EQ(p0.sinkNodes[3].header.id, 12u);
    EXPECT_EQ(p1.xNodes[0].header.id, 13u);
    EXPECT_EQ(p1.sinkNodes[1].header.id, 15u);
    EXPECT_EQ(p0.root, &p0.yNodes[0].header);
    EXPECT_EQ(p1.root, &p1.xNodes[0].header);
    EXPECT_EQ(p0.seedCount, 1u);
    EXPECT_EQ(p0.seeds[0].x, 150);
    // Children, neighbours, sinks.
    EXPECT_EQ(p0.yNodes[2].above, &p0.yNodes[3].header);
    EXPECT_EQ(p0.yNodes[2].below, &p0.sinkNodes[0].header);
    // A missing child is a valid null link, not an import error; the same holds for the X child
    // and the neighbour checked below.
    EXPECT_EQ(p0.yNodes[0].below, nullptr);
    EXPECT_EQ(p0.xNodes[1].left, &p0.yNodes[2].header);
    EXPECT_EQ(p0.xNodes[3].left, nullptr);
    // The right side of the hole, a vertical edge at x = 200 from y = 100 to y = 200. The node
    // holds the edge as a start plus a direction, hence dx = 0 and dy = 100.
    EXPECT_EQ(p0.xNodes[3].x, 200);
    EXPECT_EQ(p0.xNodes[3].dx, 0);
    EXPECT_EQ(p0.xNodes[3].dy, 100);
    EXPECT_EQ(p0.trapezoids[0].upperRight, &p0.trapezoids[2]);
    EXPECT_EQ(p0.trapezoids[3].lowerRight, &p0.trapezoids[2]);
    EXPECT_EQ(p0.trapezoids[0].lowerLeft, nullptr);
    EXPECT_EQ(p0.sinkNodes[2].trapezoid, &p0.trapezoids[2]);
    // The trapezoid names its portal by index within the plane, while the portal points back at
    // the trapezoid; the check of a.trapezoids[0] further down covers the other direction.
    EXPECT_EQ(p0.trapezoids[2].portalRight, 0);
    EXPECT_EQ(p0.trapezoids[2].topLeftX, 200);
    EXPECT_EQ(p0.trapezoids[2].bottomY, 100);
    // Portals pair across the planes.
    const PathPortal& a = p0.portals[0];
    const PathPortal& b = p1.portals[0];
    EXPECT_EQ(a.pair, &b);
    EXPECT_EQ(b.pair, &a);
    EXPECT_EQ(a.ownPlane, 0);
    EXPECT_EQ(a.otherPlane, 1);
    EXPECT_EQ(b.flags, PATH_PORTAL_FLAG_NO_SEARCH);
    ASSERT_EQ(a.trapezoidCount, 1u);
    EXPECT_EQ(a.trapezoids[0], &p0.trapezoids[2]);
    // Workspace: flags per plane, a node slot per trapezoid.
    EXPECT_EQ(m_path->planeFlags.Count(), 2u);
    // The slots cover the trapezoids of both planes together: 4 + 2 = 6.
    EXPECT_EQ(m_path->nodes.Count(), 6u);
    EXPECT_TRUE(PathIsInSync(m_path));
    EXPECT_EQ(m_progress.m_tasks.Count(), 1u);
    EXPECT_NEAR(m_progress.m_current, 1.0f, 1e-6f);

    // The pair is found whichever plane comes first.
    f.planes = {SlantedPair(), SquareWithHole()};
    // The planes have changed places, so the plane numbers stored in their portals must be swapped
    // too, or each portal would name its own plane as the other.
    f.planes[0].portals[0].other = 1;
    f.planes[1].portals[0].other = 0;
    ASSERT_TRUE(Imports(f));
    // Taken anew from m_path, because d, p0 and p1 refer to the path that the second import
    // destroyed.
    const PathStaticData& e = *m_path->staticData;
    EXPECT_EQ(e.map[0].portals[0].pair, &e.map[1].portals[0]);
    EXPECT_EQ(e.map[1].portals[0].pair, &e.map[0].portals[0]);
    EXPECT_EQ(e.map[1].portals[0].ownPlane, 1);
    // A portal whose partner is missing keeps no pair.
    f.planes[1].portals[0].id = 6;
    ASSERT_TRUE(Imports(f));
    EXPECT_EQ(m_path->staticData->map[0].portals[0].pair, nullptr);
}

TEST_F(PathImportTest, HeaderMagicVersionAndSequence) {
    struct Case {
        const char* what;
        std::function<void(File*)> change;
        bool ok;
    };
    // Versions 11 and 13 both fail, so the version must match exactly, not just reach a minimum.
    // Among the sequences, 0xFFFFFFFF is refused while its neighbour 0xFFFFFFFE is accepted, which
    // pins the test to that single value.
    const Case cases[] = {
        {"as written", [](File*) {}, true},
        {"version 11", [](File* f) { f->version = 11; }, false},
        {"version 13", [](File* f) { f->version = 13; }, false},
        {"magic", [](File* f) { f->magic ^= 1; }, false},
        {"fast-save sequence", [](File* f) { f->sequence = 0xFFFFFFFF; }, false},
        {"sequence below it", [](File* f) { f->sequence = 0xFFFFFFFE; }, true},
    };
    for (const Case& c : cases) {
        File f = TwoPlanes();
        c.change(&f);
        EXPECT_EQ(Imports(f), c.ok) << c.what;
        // The progress object is set up once per test, not per import, so the count staying at 1
        // shows that neither repeated nor failed imports pile up tasks.
        EXPECT_EQ(m_progress.m_tasks.Count(), 1u) << c.what;
    }
    // Fewer than 12 header bytes; no data at all.
    std::vector<uint8_t> bytes = Write(TwoPlanes());
    bytes.resize(11);
    EXPECT_FALSE(Import(bytes));
    EXPECT_FALSE(PathImport(kGuid, nullptr, 0, &m_progress));
    // Cut anywhere before the end tag's header is complete: no path.
    bytes = Write(TwoPlanes());
    // A sub-chunk header takes 5 bytes, so the first cut leaves the end tag's header one byte
    // short and the second removes it whole. The cut at 40 falls early in the planes data, which
    // starts at byte 27.
    for (size_t n : {bytes.size() - 1, bytes.size() - 5, size_t(40)}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        EXPECT_FALSE(Import(cut)) << n;
    }
}

// Each plane record at its exact size imports; one byte short fails.
TEST_F(PathImportTest, RecordSizesAreExact) {
    for (uint32_t tag : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 10u, 9u}) {
        File f = TwoPlanes();
        // The cut key is plane * 256 + tag, so tag 4 of plane 1 is 260. Tag 5 has nothing to
        // shorten there, so the map is replaced by one with the single key 5, the same record in
        // plane 0.
        f.cut[256 + tag] = 1; // plane 1 has a record of every kind but Y nodes
        if (tag == 5)
            f.cut = {{0 + tag, 1}};
        EXPECT_FALSE(Imports(f)) << "tag " << tag;
    }
    for (uint32_t tag : {12u, 13u, 14u}) {
        File f = TwoPlanes();
        // One cell holding one circle, so that the obstacle records have content to lose. Their
        // cut keys start at 0x10000, apart from those of the planes.
        f.obstacles = {1, 1, {1}, {0}, {10, 10, 5}};
        f.cut[0x10000 + tag] = 1;
        EXPECT_FALSE(Imports(f)) << "tag " << tag;
    }
    // The seed points' length field counts 16 bytes a point although 8 follow; the
    // reader takes the size from the count whatever the field says.
    File f = TwoPlanes();
    f.seedLength = 16;
    EXPECT_TRUE(Imports(f));
    f.seedLength = 0;
    EXPECT_TRUE(Imports(f));
    // A plane count that the data cannot hold.
    f = TwoPlanes();
    std::vector<uint8_t> bytes = Write(f);
    size_t count = 12 + 5 + 10 + 5; // header, skipped sub-chunk, planes header
    // Offset 12 + 5 + 10 + 5 = 32 is the first byte of the plane count. It now claims 200 planes
    // while the data still holds two.
    bytes[count] = 200;
    EXPECT_FALSE(Import(bytes));
}

TEST_F(PathImportTest, EveryIndexIsChecked) {
    struct Case {
        const char* what;
        std::function<void(File*)> change;
        bool ok;
    };
    // Limits are tested in pairs, the last valid index and the one after it: plane 0 has 4
    // trapezoids, so 3 passes and 4 fails, and 8 vertices, so 7 passes and 8 fails. Children of X
    // and Y nodes are stored as an index plus an offset for the kind, none for X, kY or kSink for
    // the others. NaN needs its own case because ordered comparisons with it are false, so a check
    // that only looks for a wrong order would let it through.
    const Case cases[] = {
        {"neighbour at the last trapezoid", [](File* f) { f->planes[0].traps[0].ll = 3; }, true},
        {"neighbour past it", [](File* f) { f->planes[0].traps[0].ll = 4; }, false},
        {"portal index at the count", [](File* f) { f->planes[0].traps[1].portalLeft = 1; }, false},
        {"vertex at the last", [](File* f) { f->planes[0].xNodes[0].second = 7; }, true},
        {"vertex past the count", [](File* f) { f->planes[0].xNodes[0].second = 8; }, false},
        {"Y vertex past the count", [](File* f) { f->planes[0].yNodes[1].vertex = 8; }, false},
        {"X child at the last", [](File* f) { f->planes[0].xNodes[3].left = 3; }, true},
        {"X child past it", [](File* f) { f->planes[0].xNodes[3].left = 4; }, false},
        {"Y child at the last", [](File* f) { f->planes[0].yNodes[0].above = kY + 3; }, true},
        {"Y child past it", [](File* f) { f->planes[0].yNodes[0].above = kY + 4; }, false},
        {"sink child at the last", [](File* f) { f->planes[0].yNodes[0].below = kSink + 3; }, true},
        {"sink child past it", [](File* f) { f->planes[0].yNodes[0].below = kSink + 4; }, false},
        {"sink trapezoid past it", [](File* f) { f->planes[0].sinks[3] = 4; }, false},
        {"portal list entry past it", [](File* f) { f->planes[0].list[0] = 4; }, false},
        {"portal first + count at the list end",
         [](File* f) {
             // The list has two entries and the portal's count stays 1, so first + count = 1 + 1 =
             // 2 ends exactly at the list's end.
             f->planes[0].list = {2, 1};
             f->planes[0].portals[0].first = 1;
         },
         true},
        {"portal first + count past it", [](File* f) { f->planes[0].portals[0].count = 2; }, false},
        // Each fits the list of two on its own; only their sum runs past it.
        {"portal first and count in range, their sum past it",
         [](File* f) {
             f->planes[0].list = {2, 1};
             f->planes[0].portals[0].first = 1;
             // 1 + 2 = 3 runs past the two entries, although neither number exceeds 2.
             f->planes[0].portals[0].count = 2;
         },
         false},
        {"other plane past the planes", [](File* f) { f->planes[0].portals[0].other = 2; }, false},
        {"a second pair for one portal",
         [](File* f) {
             // Gives plane 1 a second portal that matches the same portal of plane 0, and lets a
             // trapezoid refer to it. A portal can hold one partner only, so the import fails.
             f->planes[1].portals.push_back({1, 0, 0, 5, 0});
             f->planes[1].traps[1].portalLeft = 1;
         },
         false},
        {"root type 3", [](File* f) { f->planes[0].rootType = 3; }, false},
        {"root kind without nodes", [](File* f) { f->planes[1].rootType = 1; }, true},
        {"top edge right to left", [](File* f) { f->planes[0].traps[0].topRightX = -1; }, false},
        {"bottom above top", [](File* f) { f->planes[0].traps[0].bottomY = 101; }, false},
        {"NaN coordinate",
         [](File* f) { f->planes[0].traps[0].topY = std::numeric_limits<float>::quiet_NaN(); },
         false},
        {"grid first + count at n",
         [](File* f) {
             // One cell with two circles of three floats: 0 + 2 = 2 is the circle count and
             // passes. The next case starts at 1, and 1 + 2 = 3 fails.
             f->obstacles = {1, 1, {2}, {0}, {1, 1, 1, 2, 2, 2}};
         },
         true},
        {"grid first + count past n",
         [](File* f) {
             f->obstacles = {1, 1, {2}, {1}, {1, 1, 1, 2, 2, 2}};
         },
         false},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, so that one case's damage does not carry over into the next.
        File f = TwoPlanes();
        c.change(&f);
        EXPECT_EQ(Imports(f), c.ok) << c.what;
    }
}

TEST_F(PathImportTest, PropLayersCountPerPropInPlaneOrder) {
    File f;
    f.planes.assign(7, Empty());
    // Prop 7 twice, prop 9, prop 7 twice again, then a plane past propCount.
    f.props = {0, 7, 7, 9, 7, 7};
    ASSERT_TRUE(Imports(f));
    const PathStaticData& d = *m_path->staticData;
    // A layer counts the planes in an unbroken run of the same prop. Prop 9 at plane 3 ends the
    // run of 7s, so plane 4 starts again at layer 0 and shares the key (7, 0) with plane 1. Plane
    // 6 has no entry in props and reads (0, 0).
    const int32_t expected[7][2] = {{-1, -1}, {7, 0}, {7, 1}, {9, 0}, {7, 0}, {7, 1}, {0, 0}};
    for (uint32_t plane = 0; plane < 7; ++plane) {
        // 5 is not among the expected values, so an output left unwritten fails the checks.
        int32_t prop = 5, layer = 5;
        PathGetProp(m_path, plane, &prop, &layer);
        EXPECT_EQ(prop, expected[plane][0]) << plane;
        EXPECT_EQ(layer, expected[plane][1]) << plane;
    }
    // Planes 1 to 5 are listed; plane 0 and the plane past propCount are not.
    EXPECT_EQ(d.propLayers.Count(), 5u);
    EXPECT_EQ(PathGetPropMap(m_path, 7, 1), 2u);
    EXPECT_EQ(PathGetPropMap(m_path, 9, 0), 3u);
    // The first plane of a key answers.
    EXPECT_EQ(PathGetPropMap(m_path, 7, 0), 1u);
    // 0 is the answer for a key that is not found, so callers cannot tell it from plane 0.
    EXPECT_EQ(PathGetPropMap(m_path, 7, 2), 0u);
    EXPECT_EQ(PathGetPropMap(m_path, 0xFFFF, 0xFFFF), 0u); // plane 0's (-1, -1)
    EXPECT_EQ(PathGetPropMap(m_path, 3, 0), 0u);

    // propCount 0: every plane past 0 keeps prop 0 layer 0, nothing is found.
    f.props = {};
    ASSERT_TRUE(Imports(f));
    int32_t prop = 5, layer = 5;
    PathGetProp(m_path, 1, &prop, &layer);
    EXPECT_EQ(prop, 0);
    EXPECT_EQ(layer, 0);
    PathGetProp(m_path, 0, &prop, &layer);
    EXPECT_EQ(prop, -1);
    EXPECT_EQ(PathGetPropMap(m_path, 0, 0), 0u);
    EXPECT_EQ(m_path->staticData->propLayers.Count(), 0u);

    // propCount at the plane count is fine, one past it fails.
    f.props.assign(7, 1);
    EXPECT_TRUE(Imports(f));
    f.props.assign(8, 1);
    EXPECT_FALSE(Imports(f));
}

TEST_F(PathImportTest, PlaneOutsideThePlanesIsLoggedAndAnsweredAsTheGround) {
    ASSERT_TRUE(Imports(TwoPlanes()));
    MapStandInCreate({0, 0, 1000, 1000});
    // The map id appears in the log as the mission, whereas "Map=2" there is the plane that was
    // asked for.
    MapSetId(77);
    int32_t prop = 5, layer = 5;
    PathGetProp(m_path, 2, &prop, &layer);
    EXPECT_EQ(prop, -1);
    EXPECT_EQ(layer, -1);
    EXPECT_EQ(m_log.Take(), "Perf: PathGetProp: Map=2 (guid=11111111-22222222-33333333-44444444)\n"
                            "Perf: PathGetProp: mission=77 map=2\n");
    PathGetProp(m_path, 1, &prop, &layer);
    EXPECT_EQ(prop, 9);
    EXPECT_EQ(layer, 0);
    // Take empties the log, so this sees only what the valid lookup wrote, which is nothing.
    EXPECT_EQ(m_log.Take(), "");
    MapStandInDestroy();
}

TEST_F(PathImportTest, ChecksumMismatchMarksTheMapOutOfSync) {
    File f = TwoPlanes();
    f.mismatch = 1;
    // A mismatch does not stop the import; the path is usable and the result is reported through
    // PathIsInSync alone.
    ASSERT_TRUE(Imports(f));
    EXPECT_FALSE(PathIsInSync(m_path));
    f.mismatch = 0;
    f.checksum = 0x12345678; // the stored value alone changes nothing
    ASSERT_TRUE(Imports(f));
    EXPECT_TRUE(PathIsInSync(m_path));
}

TEST_F(PathImportTest, PlaneSwitchesSetBitZero) {
    ASSERT_TRUE(Imports(TwoPlanes()));
    PathDisableMap(m_path, 1);
    EXPECT_EQ(m_path->planeFlags[1], PATH_PLANE_DISABLED);
    EXPECT_EQ(m_path->planeFlags[0], 0u);
    // Disabled twice but enabled once: the state is a bit, not a counter, so a single enable
    // clears it.
    PathDisableMap(m_path, 1);
    PathEnableMap(m_path, 1);
    EXPECT_EQ(m_path->planeFlags[1], 0u);
}

TEST_F(PathImportTest, CreatedPathHasNoPlanes) {
    const PathStartPoint origin = {0, 0};
    // Held in a local, which the fixture does not know about, so the test must destroy it itself
    // at the end.
    PathState* path = PathCreate(kGuid, 1, &origin);
    EXPECT_EQ(PathGetPlaneCount(path), 0u);
    EXPECT_EQ(path->staticData->startPoints.Count(), 1u);
    const PathPoint p = {0, 0, 0, nullptr};
    PathPoint located;
    EXPECT_EQ(PathLocate(path, p, &located), nullptr);
    // The rectangle contains the point, so the refusal comes from the lack of planes and not from
    // the rectangle.
    EXPECT_FALSE(PathIsWalkable(path, {-100, -100, 100, 100}, p));
    EXPECT_FALSE(PathIsNearMap(path, p));
    EXPECT_EQ(PathGetPropMap(path, 0, 0), 0u);
    EXPECT_TRUE(PathIsInSync(path));
    PathSetDebug(path, true, 0xFF00FF00); // nothing to show
    EXPECT_EQ(path->debugModel, nullptr);
    PathDestroy(path);
}

using PathImportDeathTest = PathImportTest;

// EXPECT_DEATH runs its statement in a child process, so m_path stays intact here for the next
// check and for TearDown. The second argument is a regular expression, hence the escaped bars.
TEST_F(PathImportDeathTest, CallerErrorsAssert) {
    ASSERT_TRUE(Imports(TwoPlanes()));
    // 2 is the first index past the two planes. The switches assert on it, while PathGetProp logs
    // the same index and answers as for plane 0.
    EXPECT_DEATH(PathDisableMap(m_path, 2), "index < m_count");
    EXPECT_DEATH(PathEnableMap(m_path, 2), "index < m_count");
    EXPECT_DEATH(PathGetProp(m_path, 0, nullptr, nullptr), "propIndex && propLayer");
    // Null data asserts only with a non-zero length; with length 0 it is an ordinary failed
    // import, as the header test checks.
    EXPECT_DEATH(PathImport(kGuid, nullptr, 4, &m_progress), "bloatData \\|\\| !bloatDataLength");
    EXPECT_DEATH(PathCreate(kGuid, 1, nullptr), "!startCount \\|\\| startPoints");
}

} // namespace
