#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/Path/PathBuild.h"
#include "PathTestPlanes.h"

#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

using IPath::BuildSegment;

constexpr float kHalfPi = 1.5707964f;

// A vw x vh terrain at the map rectangle's top-left (0, vh * 96 - 96).
struct Terrain {
    uint32_t vw, vh;
    std::vector<float> z;
    Terrain(uint32_t w, uint32_t h, float height = 0) : vw(w), vh(h), z(size_t(w) * h, height) {}
    float& At(uint32_t i, uint32_t j) { return z[size_t(j) * vw + i]; }
    float MaxY() const { return float(vh - 1) * 96; }
};

std::vector<BuildSegment> Flood(const Terrain& t, std::vector<PathStartPoint> starts,
                                uint32_t level = 0, bool lowGround = false,
                                std::vector<Coord2f> outline = {}) {
    TArray<BuildSegment> out;
    PathFlood(level, t.vw, t.vh, t.z.data(), 0, t.MaxY(), lowGround, uint32_t(starts.size()),
              starts.data(), uint32_t(outline.size()), outline.data(), &out);
    return std::vector<BuildSegment>(out.begin(), out.end());
}

PathFloodGrid Classify(const Terrain& t, uint32_t level, bool lowGround,
                       std::vector<PathStartPoint> starts = {}, std::vector<Coord2f> outline = {}) {
    PathFloodGrid grid;
    PathFloodClassify(level, t.vw, t.vh, t.z.data(), 0, t.MaxY(), lowGround,
                      uint32_t(starts.size()), starts.data(), uint32_t(outline.size()),
                      outline.data(), &grid);
    return grid;
}

const PathFloodTriangle& Tri(const PathFloodGrid& g, uint32_t c, uint32_t r, uint32_t k) {
    return g.triangles[r * g.cols * 2 + 2 * c + k];
}

// Every end point of a closed outline is shared by an even number of segments.
void ExpectClosed(const std::vector<BuildSegment>& segments) {
    std::map<std::pair<double, double>, int> degree;
    for (const BuildSegment& s : segments) {
        EXPECT_TRUE(s.vector.x || s.vector.y);
        EXPECT_TRUE(s.upper.y > s.lower.y || (s.upper.y == s.lower.y && s.upper.x > s.lower.x));
        EXPECT_EQ(s.plane, 0);
        EXPECT_EQ(s.portal, -1);
        ++degree[{s.upper.x, s.upper.y}];
        ++degree[{s.lower.x, s.lower.y}];
    }
    for (const auto& [point, count] : degree)
        EXPECT_EQ(count % 2, 0) << point.first << ", " << point.second;
}

std::vector<std::vector<double>> Coords(const std::vector<BuildSegment>& segments) {
    std::vector<std::vector<double>> out;
    for (const BuildSegment& s : segments)
        out.push_back({s.upper.x, s.upper.y, s.lower.x, s.lower.y});
    return out;
}

TEST(PathFloodTest, FlatGroundGivesItsOutlineInTheGeneratorsOrder) {
    // Reached: the terrain's tiles and the copied last column and row, [0, 576] x
    // [-96, 480]; the simplification cuts its corners by up to 136 units.
    Terrain t(6, 6);
    std::vector<BuildSegment> one = Flood(t, {{200, 200}});
    const std::vector<std::vector<double>> expected = {
        {0, 384, 96, -96}, {480, 480, 0, 384}, {480, 480, 576, 0}, {576, 0, 96, -96}};
    EXPECT_EQ(Coords(one), expected);
    ExpectClosed(one);
    // Two starts in the same ground: traced twice, every segment twice.
    std::vector<BuildSegment> two = Flood(t, {{200, 200}, {300, 100}});
    ASSERT_EQ(two.size(), 8u);
    ExpectClosed(two);
    std::map<std::vector<double>, int> seen;
    for (const auto& c : Coords(two))
        ++seen[c];
    for (const auto& c : expected)
        EXPECT_EQ(seen[c], 2);
}

TEST(PathFloodTest, GroundAroundAPitTracesBothRings) {
    // A 16 x 16 flat terrain with a deep pit of 3 x 3 vertices in the middle: the
    // outline of the ground and the ring around the pit, with its diagonal steps.
    Terrain t(16, 16);
    for (uint32_t j = 6; j <= 8; ++j) {
        for (uint32_t i = 6; i <= 8; ++i)
            t.At(i, j) = 100;
    }
    std::vector<BuildSegment> segments = Flood(t, {{100, 100}});
    ExpectClosed(segments);
    uint32_t inner = 0;
    for (const BuildSegment& s : segments) {
        for (const IPath::BuildVec& p : {s.upper, s.lower}) {
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x, 96 * 16);
            EXPECT_GE(p.y, -96);
            EXPECT_LE(p.y, t.MaxY());
        }
        // Around the pit: vertices 6..8 lie at x 576..768 and y 768..960.
        inner += s.upper.x > 300 && s.upper.x < 1100 && s.upper.y > 500 && s.upper.y < 1200;
    }
    EXPECT_GE(inner, 4u);
    EXPECT_GT(segments.size(), inner);
    // The same input gives the same bits.
    std::vector<BuildSegment> again = Flood(t, {{100, 100}});
    EXPECT_EQ(Coords(again), Coords(segments));
    // A start in the pit floods only its own marked tile, a ring too small to keep.
    EXPECT_TRUE(Flood(t, {{96 * 7 + 10, t.MaxY() - 96 * 7 - 10}}).empty());
}

TEST(PathFloodTest, RoughGroundGivesTheSameBitsOnEveryBuild) {
    // Rolling ground with steep and deep patches: the whole output is hashed, so a
    // difference in any slope, class, trace step or rounding shows; the value is the
    // same in the Windows and the host builds.
    Terrain t(40, 32);
    CRandom random;
    random.Seed(77);
    for (uint32_t j = 0; j < 32; ++j) {
        for (uint32_t i = 0; i < 40; ++i)
            // The input too must not depend on the C library's trigonometry.
            t.At(i, j) = 60 * float(MathSin(i * 0.37) * MathCos(j * 0.29)) +
                         90 * random.GetFloat() - 45;
    }
    std::vector<BuildSegment> segments = Flood(t, {{1500, 1500}, {300, 2700}}, 0, false,
                                               {{1000, 1000}, {1400, 1300}});
    ASSERT_GT(segments.size(), 20u);
    uint32_t hash = 0;
    for (const BuildSegment& s : segments) {
        const double v[6] = {s.upper.x, s.upper.y, s.lower.x, s.lower.y, s.vector.x, s.vector.y};
        uint32_t h;
        MemHash(&h, v, sizeof(v));
        hash = hash * 31 + h;
    }
    EXPECT_EQ(segments.size(), 716u);
    EXPECT_EQ(hash, 583771316u);
}

TEST(PathFloodTest, ShuffleFollowsTheGeneratorSeededWithZero) {
    TArray<BuildSegment> segments;
    for (int i = 0; i < 37; ++i) {
        BuildSegment s = {};
        s.upper.x = i;
        segments.Add(s);
    }
    PathFloodShuffle(&segments);
    std::vector<int> order(37);
    for (int i = 0; i < 37; ++i)
        order[i] = i;
    CRandom random;
    random.Seed(0);
    for (int i = 36; i >= 0; --i)
        std::swap(order[i], order[random.Get() % 37]);
    for (int i = 0; i < 37; ++i)
        EXPECT_EQ(segments[i].upper.x, order[i]) << i;
}

TEST(PathFloodTest, TrianglesAreClassedBySlopeAndDepth) {
    struct Case {
        uint32_t level;
        float degrees; // the ground rises toward +x by this angle
        float z;       // depth of the lowest corner
        bool lowGround;
        uint32_t cls;
    };
    const Case cases[] = {
        {0, 29, 0, false, 0},
        {0, 31, 0, false, PATH_FLOOD_STEEP},
        {0, 36, 0, false, PATH_FLOOD_BLOCKED},
        {1, 34, 0, false, PATH_FLOOD_STEEP},
        {2, 39, 0, false, 0},
        {2, 41, 0, false, PATH_FLOOD_STEEP},
        {2, 46, 0, false, PATH_FLOOD_BLOCKED},
        // Deeper than 40 at every corner: blocked however flat.
        {0, 0, 40.5f, false, PATH_FLOOD_BLOCKED},
        {0, 0, 40, false, 0},
        // Low ground below the water line walks whatever its slope.
        {0, 60, 0, true, 0},
        {0, 60, 0, false, PATH_FLOOD_BLOCKED},
        {0, 0, 50, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.degrees << " " << c.z);
        Terrain t(4, 4);
        float rise = std::tan(c.degrees * 3.14159265f / 180) * 96;
        for (uint32_t j = 0; j < 4; ++j) {
            for (uint32_t i = 0; i < 4; ++i)
                t.At(i, j) = c.z - rise * float(i);
        }
        // With the low-ground flag, the first corner decides: make it the deep one.
        if (c.lowGround) {
            for (uint32_t j = 0; j < 4; ++j) {
                for (uint32_t i = 0; i < 4; ++i)
                    t.At(i, j) = c.z + rise * float(i);
            }
        }
        PathFloodGrid g = Classify(t, c.level, c.lowGround);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(Tri(g, 2, 2, k).cls, c.cls) << k;
            // The table-based reciprocal length is coarse: near flat, acos magnifies it.
            EXPECT_NEAR(Tri(g, 2, 2, k).slope, c.degrees * 3.14159265f / 180, 0.08f) << k;
        }
        // The copied last column and row, and the ring.
        EXPECT_EQ(Tri(g, 4, 2, 0).cls, Tri(g, 3, 2, 0).cls);
        EXPECT_EQ(Tri(g, 2, 4, 1).cls, Tri(g, 2, 3, 1).cls);
        EXPECT_EQ(Tri(g, 0, 2, 0).cls, PATH_FLOOD_BLOCKED);
        EXPECT_EQ(Tri(g, 5, 5, 1).slope, kHalfPi);
    }
}

TEST(PathFloodTest, OutlinesAndStartsMarkTheirTiles) {
    // 12 x 12 vertices: tiles 0..13; tile (c, r) spans x [96 (c - 1), 96 c).
    Terrain t(12, 12, 50); // all blocked by depth
    const float maxY = t.MaxY();
    // A horizontal outline through the tiles of row 6 from column 3 to column 5.
    std::vector<Coord2f> outline = {{96 * 2 + 10, maxY + 96 - 96 * 6 - 48},
                                    {96 * 4 + 50, maxY + 96 - 96 * 6 - 48}};
    PathFloodGrid g = Classify(t, 0, false, {{96 * 9 + 5, maxY + 96 - 96 * 10 - 5}}, outline);
    for (uint32_t c = 3; c <= 5; ++c)
        EXPECT_EQ(Tri(g, c, 6, 0).cls, 0x30u) << c;
    EXPECT_EQ(Tri(g, 1, 6, 1).cls, PATH_FLOOD_BLOCKED | PATH_FLOOD_NEAR_MARK);
    EXPECT_EQ(Tri(g, 7, 4, 0).cls, PATH_FLOOD_BLOCKED | PATH_FLOOD_NEAR_MARK);
    EXPECT_EQ(Tri(g, 8, 6, 0).cls, PATH_FLOOD_BLOCKED);
    EXPECT_EQ(Tri(g, 4, 9, 0).cls, PATH_FLOOD_BLOCKED);
    // The start's tile: no longer blocked, so its flood runs.
    EXPECT_EQ(Tri(g, 10, 10, 1).cls, 0x30u);
    uint32_t start = PathFloodStartTriangle(g, 96 * 9 + 5, maxY + 96 - 96 * 10 - 5);
    EXPECT_EQ(start, 10 * g.cols * 2 + 2 * 10);
    EXPECT_EQ(PathFloodStartTriangle(g, 96 * 9 + 90, maxY + 96 - 96 * 10 - 90), start + 1);
    EXPECT_EQ(PathFloodStartTriangle(g, -97, 0), UINT32_MAX);
    PathFloodFill(&g, start);
    EXPECT_EQ(Tri(g, 10, 10, 0).cls, 0x34u);
    EXPECT_EQ(Tri(g, 10, 10, 1).cls, 0x34u);
    EXPECT_EQ(Tri(g, 9, 10, 1).cls & PATH_FLOOD_REACHED, 0u);
    // Clamped into the grid at its edge, and the ring stays blocked.
    PathFloodGrid edge = Classify(t, 0, false, {{-5000, 5000}});
    EXPECT_EQ(Tri(edge, 0, 0, 0).cls, PATH_FLOOD_BLOCKED);
    EXPECT_EQ(Tri(edge, 2, 2, 0).cls, PATH_FLOOD_BLOCKED | PATH_FLOOD_NEAR_MARK);
    EXPECT_EQ(Tri(edge, 3, 3, 0).cls, PATH_FLOOD_BLOCKED);
}

TEST(PathFloodTest, SteepGroundIsEnteredOnlyFromASimilarSlope) {
    // The ground rises toward +x, cell i - 1..i by degrees(i); 31.5 degrees is steep.
    auto flood = [](float (*degrees)(uint32_t)) {
        Terrain t(14, 4);
        for (uint32_t j = 0; j < 4; ++j) {
            float z = 0;
            for (uint32_t i = 1; i < 14; ++i) {
                z -= std::tan(degrees(i) * 3.14159265f / 180) * 96;
                t.At(i, j) = z;
            }
        }
        PathFloodGrid g = Classify(t, 0, false);
        PathFloodFill(&g, PathFloodStartTriangle(g, 100, 150));
        return g;
    };
    // Through 20 degrees (not steep) onto 31.5: 11.5 apart, entered.
    PathFloodGrid ramp = flood([](uint32_t i) { return i <= 5 ? 0.0f : (i <= 8 ? 20.0f : 31.5f); });
    EXPECT_EQ(Tri(ramp, 11, 2, 0).cls & (PATH_FLOOD_STEEP | PATH_FLOOD_REACHED),
              PATH_FLOOD_STEEP | PATH_FLOOD_REACHED);
    // Straight from flat ground onto 31.5: not entered.
    PathFloodGrid step = flood([](uint32_t i) { return i <= 5 ? 0.0f : 31.5f; });
    EXPECT_EQ(Tri(step, 5, 2, 1).cls & PATH_FLOOD_REACHED, PATH_FLOOD_REACHED);
    EXPECT_EQ(Tri(step, 7, 2, 0).cls & (PATH_FLOOD_STEEP | PATH_FLOOD_REACHED), PATH_FLOOD_STEEP);
}

TEST(PathFloodTest, FloodCrossesEachOfTheThreeEdges) {
    // Everything blocked but a chain: triangle 0 of (5, 5); across its top edge triangle
    // 1 of (5, 4); after that in the row triangle 0 and then 1 of (6, 4); across the
    // latter's bottom edge triangle 0 of (6, 5).
    Terrain t(10, 10);
    PathFloodGrid g = Classify(t, 0, false);
    for (PathFloodTriangle& tri : g.triangles)
        tri.cls = PATH_FLOOD_BLOCKED;
    const uint32_t w2 = g.cols * 2;
    const uint32_t chain[] = {5 * w2 + 10, 4 * w2 + 11, 4 * w2 + 12, 4 * w2 + 13, 5 * w2 + 12};
    for (uint32_t i : chain)
        g.triangles[i].cls = 0;
    PathFloodFill(&g, chain[0]);
    for (uint32_t i : chain)
        EXPECT_EQ(g.triangles[i].cls, PATH_FLOOD_REACHED) << i;
    uint32_t reached = 0;
    for (const PathFloodTriangle& tri : g.triangles)
        reached += (tri.cls & PATH_FLOOD_REACHED) != 0;
    EXPECT_EQ(reached, 5u);
}

TEST(PathFloodTest, SimplifyKeepsCornersDropsCollinearPointsAndSmallRings) {
    Terrain t(4, 4);
    PathFloodGrid g = Classify(t, 0, false);
    // A 960-unit square, clockwise, with a point halfway along each side.
    std::vector<PathFloodPoint> square = {{0, 0, 0},     {0, 480, 0},   {0, 960, 0},
                                          {480, 960, 0}, {960, 960, 0}, {960, 480, 0},
                                          {960, 0, 0},   {480, 0, 0},   {0, 0, 0}};
    uint32_t n = PathFloodSimplify(g, square.data(), uint32_t(square.size()));
    ASSERT_EQ(n, 5u);
    const float corners[5][2] = {{0, 0}, {0, 960}, {960, 960}, {960, 0}, {0, 0}};
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(square[i].x, corners[i][0]) << i;
        EXPECT_EQ(square[i].y, corners[i][1]) << i;
    }
    // A single tile's ring cuts down to fewer than four points: nothing.
    std::vector<PathFloodPoint> tile = {{0, 0, 0}, {0, 96, 0}, {96, 96, 0}, {96, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(PathFloodSimplify(g, tile.data(), 5), 0u);
    EXPECT_EQ(PathFloodSimplify(g, tile.data(), 2), 0u);
}

TEST(PathFloodTest, SharpCornersAreSmoothedByAngleAndEdgeLength) {
    Terrain t(4, 4);
    PathFloodGrid g = Classify(t, 0, false);
    // A quadrilateral whose corner (x1, 0) meets its edges from (x0, 0) and (x1 - a, b):
    // cos^2 of the corner's angle is a^2 / (a^2 + b^2). Long edges are smoothed above
    // 0.75, one edge within the offset limit (136) above 0.5.
    const struct {
        float x0, x1, a, b;
        bool smoothed;
    } cases[] = {
        {0, 3000, 3000, 1680, true},  // 0.761
        {0, 3000, 3000, 1800, false}, // 0.735
        {0, 3000, 300, 245, false},   // 0.600, both edges long
        {2900, 3000, 300, 245, true}, // 0.600, an edge of 100
        {2900, 3000, 300, 306, false}, // 0.490
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b);
        std::vector<PathFloodPoint> ring = {{c.x0, 0, 0},           {c.x1, 0, 0},
                                            {c.x1 - c.a, c.b, 0},   {c.x0 - 2000, -3000, 0},
                                            {c.x0, 0, 0}};
        ASSERT_EQ(PathFloodSimplify(g, ring.data(), uint32_t(ring.size())), 5u);
        EXPECT_EQ(ring[1].x != c.x1 || ring[1].y != 0, c.smoothed);
        EXPECT_EQ(ring[2].x, c.x1 - c.a);
        EXPECT_EQ(ring[2].y, c.b);
    }
}

TEST(PathFloodTest, TileMapMarksTheGroundsTrapezoids) {
    // Plane 0: [0, 300]^2 with the hole [100, 200]^2.
    pathtest::File f = pathtest::TwoPlanes();
    std::vector<uint8_t> bytes = pathtest::Write(f);
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    const uint32_t guid[4] = {};
    PathState* path = PathImport(guid, bytes.data(), uint32_t(bytes.size()), &progress);
    ASSERT_TRUE(path);
    uint32_t dims[2];
    TArray<uint8_t> tiles;
    PathGetTileMap(path, {0, 0, 576, 576}, dims, &tiles);
    EXPECT_EQ(dims[0], 6u);
    EXPECT_EQ(dims[1], 6u);
    const char* expected[6] = {"111111", "111111", "000011", "000011", "000011", "000011"};
    for (uint32_t r = 0; r < 6; ++r) {
        std::string row;
        for (uint32_t c = 0; c < 6; ++c)
            row += char('0' + tiles[r * 6 + c]);
        EXPECT_EQ(row, expected[r]) << r;
    }
    // Reaching past the map's right and bottom edges is clipped.
    PathGetTileMap(path, {0, 100, 192, 300}, dims, &tiles);
    EXPECT_EQ(dims[0], 2u);
    EXPECT_EQ(dims[1], 2u);
    PathDestroy(path);
    // No planes: nothing walkable.
    PathState* none = PathCreate(guid, 0, nullptr);
    PathGetTileMap(none, {0, 0, 192, 96}, dims, &tiles);
    ASSERT_EQ(tiles.Count(), 2u);
    EXPECT_EQ(tiles[0] + tiles[1], 2);
    PathDestroy(none);
}

} // namespace

namespace {

TEST(PathFloodTest, FloodedGroundBuildsIntoAClosedPlane) {
    // The flood's rings (traced twice for two starts, shuffled) make a plane whose
    // every trapezoid is bounded, holding both starts and not the pit.
    Terrain t(24, 24);
    for (uint32_t j = 8; j <= 12; ++j) {
        for (uint32_t i = 9; i <= 13; ++i)
            t.At(i, j) = 100;
    }
    std::vector<PathStartPoint> starts = {{200, 300}, {2000, 1800}};
    std::vector<BuildSegment> segments = Flood(t, starts);
    ASSERT_GT(segments.size(), 8u);
    std::vector<IPath::BuildSeed> seeds;
    for (const PathStartPoint& s : starts)
        seeds.push_back({s.x, s.y, 0});
    PathBuilder b;
    ASSERT_TRUE(b.Build(0, uint32_t(segments.size()), segments.data(), 0, nullptr,
                        uint32_t(seeds.size()), seeds.data(), nullptr, nullptr));
    ASSERT_TRUE(b.GetFirstTrapezoid());
    for (const PathStartPoint& s : starts)
        EXPECT_TRUE(b.Locate(s.x, s.y));
    EXPECT_FALSE(b.Locate(96 * 11, t.MaxY() - 96 * 10));
    EXPECT_FALSE(b.Locate(-500, -500));
}

} // namespace
