#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Sight/Sight.h"
#include "SightWriter.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/Zones.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace sighttest;

struct SightDeleter {
    void operator()(StSight* s) const { StDestroy(s); }
};
using SightPtr = std::unique_ptr<StSight, SightDeleter>;

SightPtr Import(const Bytes& b) {
    return SightPtr(StImport(MAP_STAGE_BLOAT, b.data(), uint32_t(b.size())));
}

// The exact entry of the segment into the box by slabs; a start inside is no block. A thick
// segment meets the box grown by the radius, and a start inside that is a block at 0.
bool BoxOracle(const Box& box, const Coord3f& f, const Coord3f& t, float* hit, float radius = 0) {
    const float lo[3] = {box.lo.x - radius, box.lo.y - radius, box.lo.z - radius};
    const float hi[3] = {box.hi.x + radius, box.hi.y + radius, box.hi.z + radius};
    const float a[3] = {f.x, f.y, f.z}, d[3] = {t.x - f.x, t.y - f.y, t.z - f.z};
    bool inside = true;
    double enter = 0, leave = 1;
    for (int i = 0; i < 3; ++i) {
        inside &= a[i] > lo[i] && a[i] < hi[i];
        if (d[i] == 0) {
            if (a[i] < lo[i] || a[i] > hi[i])
                return false;
            continue;
        }
        double t0 = (lo[i] - a[i]) / double(d[i]), t1 = (hi[i] - a[i]) / double(d[i]);
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    if (inside && radius > 0) {
        *hit = 0;
        return true;
    }
    if (inside || enter > leave)
        return false;
    *hit = float(enter);
    return true;
}

// Root splits x at 0, its children split y at 0; a box goes to every leaf it overlaps,
// or stays in the root when it is large.
std::vector<Node> Tree(const std::vector<Box>& boxes) {
    std::vector<Node> nodes(7);
    nodes[0] = {0, {}, 1, 4};
    nodes[1] = {0, {}, 2, 3};
    nodes[4] = {0, {}, 5, 6};
    for (uint32_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        if (b.hi.x - b.lo.x > 60) {
            nodes[0].placements.push_back(i);
            continue;
        }
        for (int leaf : {2, 3, 5, 6}) {
            bool right = leaf >= 5, top = leaf == 3 || leaf == 6;
            bool xs = right ? b.hi.x > 0 : b.lo.x < 0;
            bool ys = top ? b.hi.y > 0 : b.lo.y < 0;
            if (xs && ys)
                nodes[size_t(leaf)].placements.push_back(i);
        }
    }
    return nodes;
}

class StQueryRadius : public testing::TestWithParam<float> {};

TEST_P(StQueryRadius, AgreesWithTheBruteForceBoxTest) {
    const float radius = GetParam();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-100, 100), size(2, 40), big(61, 90);
    std::vector<Box> boxes;
    for (int i = 0; i < 40; ++i) {
        Coord3f lo = {pos(rng), pos(rng), pos(rng) * 0.2f};
        float s = i % 10 == 0 ? big(rng) : size(rng);
        boxes.push_back({lo, {lo.x + s, lo.y + size(rng), lo.z + size(rng)}});
    }
    SightPtr sight = Import(SightPayload(boxes, Tree(boxes)));
    ASSERT_TRUE(sight);
    uint32_t blocked = 0, compared = 0;
    for (int i = 0; i < 3000; ++i) {
        Coord3f f = {pos(rng) * 1.2f, pos(rng) * 1.2f, pos(rng) * 0.3f};
        Coord3f t = {pos(rng) * 1.2f, pos(rng) * 1.2f, pos(rng) * 0.3f};
        if (i % 7 == 0)
            t.x = f.x; // parallel to a split
        bool expect = false;
        float first = 1;
        for (const Box& b : boxes) {
            float hit;
            if (BoxOracle(b, f, t, &hit, radius) && hit < first) {
                first = hit;
                expect = true;
            }
        }
        float fraction = -1;
        bool got = StQueryLine(sight.get(), f, t, 0, &fraction, radius);
        // Grazing cases lie within float noise of either answer.
        if (expect && first > 0.999f)
            continue;
        ++compared;
        EXPECT_EQ(got, expect) << i;
        EXPECT_NEAR(fraction, expect ? first : 1.0f, 1e-3f) << i;
        blocked += got;
    }
    EXPECT_GT(blocked, 300u);
    EXPECT_GT(compared - blocked, 300u);
    EXPECT_EQ(sight->queryCount, 3000u);
}

// 0 is the thin segment; the thick ones reach across the tree's splits into the neighbours.
INSTANTIATE_TEST_SUITE_P(StQuery, StQueryRadius, testing::Values(0.0f, 3.0f, 8.0f));

TEST(StQuery, ThickSegmentsGrowEverySolid) {
    // Box 1 is scaled unevenly by its matrix: the growth is in world units on every axis.
    std::vector<Box> boxes = {{{10, -5, -5}, {20, 5, 5}}, {{30, -1, -40}, {70, 1, 40}}};
    std::vector<Node> nodes = {{0, {0, 1}, -1, -1}};
    SightPtr sight = Import(SightPayload(boxes, nodes));
    ASSERT_TRUE(sight);
    struct Case {
        Coord3f f, t;
        float radius;
        bool blocked;
        float fraction;
    };
    const Case cases[] = {
        {{0, 7, 0}, {25, 7, 0}, 0, false, 1},         // beside box 0, thin
        {{0, 7, 0}, {25, 7, 0}, 2.1f, true, 7.9f / 25}, // within the radius: blocked at the grown face
        {{0, 7, 0}, {25, 7, 0}, 1.9f, false, 1},      // just outside it
        {{0, 0, 6}, {25, 0, 6}, 1.1f, true, 8.9f / 25}, // above the box
        {{0, 0, 6}, {25, 0, 6}, 0.9f, false, 1},
        {{9, 0, 0}, {0, 0, 0}, 1.5f, true, 0},        // starts inside the grown box, moving away
        {{15, 0, 0}, {25, 0, 0}, 0, false, 1},        // starts inside the box itself, thin
        {{15, 0, 0}, {25, 0, 0}, 0.5f, true, 0},      // ... thick
        {{0, 0, 0}, {9.5f, 0, 0}, 1, true, 9 / 9.5f}, // ends inside the grown box
        {{0, 0, 0}, {8.5f, 0, 0}, 1, false, 1},       // ends short of it
        {{50, 3.5f, -60}, {50, 3.5f, 60}, 3, true, 17 / 120.f}, // box 1: y grown by 3, not 3/2
        {{50, 4.5f, -60}, {50, 4.5f, 60}, 3, false, 1},
        {{25, 0, 0}, {25, 0, 0}, 0, false, 1},        // a point between the boxes
        {{25, 0, 0}, {25, 0, 0}, 5.5f, true, 0},      // a point within reach of box 0
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        float fraction = -1;
        EXPECT_EQ(StQueryLine(sight.get(), c.f, c.t, 0, &fraction, c.radius), c.blocked) << i;
        EXPECT_NEAR(fraction, c.fraction, 1e-4f) << i;
    }
}

TEST(StQuery, ThickWalkReachesAcrossTheSplit) {
    // The root splits x at 0; box 0 lies right of it (child 1 only), box 1 left (child 0
    // only), each 1 from the split. A segment on the other side within the radius must
    // still reach the box through the widened walk.
    std::vector<Box> boxes = {{{1, -5, -5}, {10, 5, 5}}, {{-10, 20, -5}, {-1, 30, 5}}};
    std::vector<Node> nodes = {{0, {}, 1, 2}, {0, {1}, -1, -1}, {0, {0}, -1, -1}};
    SightPtr sight = Import(SightPayload(boxes, nodes));
    ASSERT_TRUE(sight);
    struct Case {
        Coord3f f, t;
        float radius;
        bool blocked;
    };
    const Case cases[] = {
        {{-0.5f, -20, 0}, {-0.5f, 15, 0}, 1.6f, true},  // left of the split, reaches box 0
        {{-0.5f, -20, 0}, {-0.5f, 15, 0}, 1.4f, false},
        {{-30, -10, 0}, {-0.5f, 0, 0}, 1.6f, true},     // only its end crosses into reach
        {{0.5f, 10, 0}, {0.5f, 40, 0}, 1.6f, true},     // right of the split, reaches box 1
        {{0.5f, 10, 0}, {0.5f, 40, 0}, 1.4f, false},
        {{20, 25, 0}, {0.5f, 25, 0}, 1.6f, true},       // its end reaches box 1
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        float fraction = -1;
        EXPECT_EQ(StQueryLine(sight.get(), c.f, c.t, 0, &fraction, c.radius), c.blocked) << i;
    }
}

TEST(StQuery, InsideStatesClassesAndSplits) {
    std::vector<Box> boxes = {
        {{10, -5, -5}, {20, 5, 5}},                                  // 0: plain
        {{30, -5, -5}, {40, 5, 5}, ST_SOLID_CLASS_8 | ST_SOLID_STATE_2, 77}, // 1: a door
        {{50, -5, -5}, {60, 5, 5}, ST_SOLID_CLASS_4},                // 2: class 4 only
        {{-5, 10, -5}, {5, 20, 5}},                                  // 3: on the split x = 0
    };
    // Box 3 straddles the root's split but is listed in child 1 only: a segment lying on
    // the split walks child 0 alone and misses it.
    std::vector<Node> nodes = {{0, {}, 1, 2}, {0, {}, -1, -1}, {0, {0, 1, 2, 3}, -1, -1}};
    SightPtr sight = Import(SightPayload(boxes, nodes));
    ASSERT_TRUE(sight);
    struct Case {
        Coord3f f, t;
        uint32_t mask;
        bool blocked;
        float fraction;
    };
    const Case cases[] = {
        {{1, 0, 0}, {9, 0, 0}, 0, false, 1},        // short of box 0
        {{0, 0, 0}, {20, 0, 0}, 0, true, 0.5f},     // ends past box 0's entry
        {{0, 0, 0}, {15, 0, 0}, 0, true, 10 / 15.f}, // ends inside: blocked at the entry
        {{15, 0, 0}, {25, 0, 0}, 0, false, 1},      // starts inside: not blocked
        {{15, 0, 0}, {35, 0, 0}, 0, false, 1},      // past the door in state 0
        {{45, 0, 0}, {65, 0, 0}, 0, false, 1},      // class 4 against the default mask 8
        {{45, 0, 0}, {65, 0, 0}, 4, true, 0.25f},   // ... and against mask 4
        {{45, 0, 0}, {65, 0, 0}, 0x10, false, 1},   // neither class
        {{0, 0, 0}, {0, 30, 0}, 0, false, 1},       // on the split: child 0 only
        {{1, 0, 0}, {1, 30, 0}, 0, true, 1 / 3.f},  // just above the split: child 1
    };
    for (const Case& c : cases) {
        float fraction = -1;
        EXPECT_EQ(StQueryLine(sight.get(), c.f, c.t, c.mask, &fraction, 0), c.blocked)
            << c.f.x << ".." << c.t.x << " mask " << c.mask;
        EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.f.x << ".." << c.t.x;
    }
    // The door blocks in state 2 only; unknown keys change nothing.
    float fraction;
    for (auto [state, blocked] : {std::pair{1u, false}, {2u, true}, {0u, false}}) {
        StSetState(sight.get(), 77, state);
        StSetState(sight.get(), 78, 2);
        EXPECT_EQ(StQueryLine(sight.get(), {25, 0, 0}, {45, 0, 0}, 0, &fraction, 0), blocked)
            << state;
    }
    // State bits in the mask are no class: the open door still passes such a query.
    StSetState(sight.get(), 77, 2);
    EXPECT_FALSE(StQueryLine(sight.get(), {25, 0, 0}, {45, 0, 0}, ST_SOLID_STATE_2, &fraction, 0));
}

TEST(StImport, EmptySightsAreNeverBlocked) {
    SightPtr created(StCreate());
    SightPtr empty = Import(SightPayload({}, {}));
    SightPtr root = Import(SightPayload({}, {{0, {}, -1, -1}}));
    for (StSight* s : {created.get(), empty.get(), root.get()}) {
        ASSERT_TRUE(s);
        float fraction = 0;
        EXPECT_FALSE(StQueryLine(s, {-10, 0, 0}, {10, 0, 0}, 0, &fraction, 0));
        EXPECT_EQ(fraction, 1.0f);
        StSetState(s, 1, 2);
    }
}

TEST(StImport, DamagedPayloadsFail) {
    const std::vector<Box> boxes = {{{0, 0, 0}, {1, 1, 1}, ST_SOLID_CLASS_8, 5},
                                    {{2, 0, 0}, {3, 1, 1}}};
    const Bytes good = SightPayload(boxes, {{0, {0}, 1, 2}, {0, {1}, -1, -1}, {0, {0, 1}, -1, -1}});
    ASSERT_TRUE(Import(good));
    // Offsets in the payload: header 8, tag 0 header 5, nodes (3 nodes: 20, 20, 24 bytes).
    const size_t nodes = 13, placements = nodes + 64 + 5, models = placements + 112 + 5;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"magic", 0, 0x53474855},
        {"version", 4, 1},
        {"child pointing back", nodes + 40, 20},
        {"child at its own node", nodes + 40 + 4, 40},
        {"child past the nodes", nodes + 4, 64},
        {"node count past the nodes", nodes + 40 + 12, 3},
        {"placement index at the count", nodes + 16, 2},
        {"model offset past the models", placements, 2 * 104},
        {"model offset one short of a record", placements + 56, 2 * 104 - 3},
        {"no solids", models, 0},
        {"solid offset past the models", models + 4, 2 * 104 - 7},
        {"no planes", models + 12, 0},
        {"planes past the models", models + 104 + 12, 7},
        {"end marker with a length", good.size() - 4, 1},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        Set32(&b, c.at, c.value);
        EXPECT_FALSE(Import(b)) << c.what;
    }
    // The placements not a whole number of records; and every truncation.
    Bytes odd = good;
    Set32(&odd, placements - 4, 111);
    EXPECT_FALSE(Import(odd));
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + long(n));
        EXPECT_FALSE(Import(cut)) << n;
    }
    // The key hash finds the keyed placement.
    SightPtr sight = Import(good);
    StSetState(sight.get(), 5, 2);
    EXPECT_EQ(sight->state[0], 2u);
    EXPECT_EQ(sight->state[1], 0u);
}

} // namespace

namespace {

// Unit cubes [0, 1]^3 as model solids; flags 8 unless told.
StBuildSolids Cube(uint32_t flags = ST_SOLID_CLASS_8) {
    StBuildSolids s;
    s.flags.Add(flags);
    s.planeCounts.Add(6);
    const float planes[6][4] = {{1, 0, 0, -1}, {-1, 0, 0, 0}, {0, 1, 0, -1},
                                {0, -1, 0, 0}, {0, 0, 1, -1}, {0, 0, -1, 0}};
    for (const auto& p : planes)
        s.planes.Add(p, 4);
    return s;
}

struct Built {
    TArray<uint8_t> nodes, placements, models;
    Bytes Payload() const {
        Bytes out;
        Put32(&out, ST_MAGIC);
        Put32(&out, ST_VERSION);
        for (auto [tag, block] : {std::pair{ST_TAG_NODES, &nodes},
                                  std::pair{ST_TAG_PLACEMENTS, &placements},
                                  std::pair{ST_TAG_MODELS, &models}}) {
            out.push_back(uint8_t(tag));
            Put32(&out, block->Count());
            out.insert(out.end(), block->Ptr(), block->Ptr() + block->Count());
        }
        out.push_back(ST_TAG_END);
        Put32(&out, 0);
        return out;
    }
};

// Forward (0, 1, 0) and up (0, 0, -1) map the model axes onto the world's, scaled.
StBuildItem Place(uint32_t model, float x, float y, float scale, uint32_t key = ST_NO_KEY) {
    return {model, {x, y, 0}, {0, 1, 0}, {0, 0, -1}, scale, key};
}

uint32_t NodeCount(const uint8_t* nodes, uint32_t offset) {
    uint32_t c0 = 0, c1 = 0, n = 0;
    std::memcpy(&c0, nodes + offset, 4);
    std::memcpy(&c1, nodes + offset + 4, 4);
    n = 1;
    if (c0)
        n += NodeCount(nodes, c0);
    if (c1)
        n += NodeCount(nodes, c1);
    return n;
}

TEST(StBuild, TreeSplitsOnTheSixthSmallPlacementAndAgreesWithTheOracle) {
    const StBuildSolids cube = Cube(), empty = [] {
        StBuildSolids s = Cube();
        s.planes[3] = 5; // x <= -5 and x >= 0 never meet: no corner
        return s;
    }();
    TArray<const StBuildSolids*> models;
    models.Add(&cube);
    models.Add(&empty);
    const Rect2f map = {-128, -128, 128, 128};
    TArray<StBuildItem> items;
    for (int i = 0; i < 5; ++i)
        items.Add(Place(0, -100.0f + 40 * i, 10, 8));
    {
        Built b;
        IStBuildTree(models, items, map, &b.nodes, &b.placements, &b.models);
        EXPECT_EQ(b.nodes.Count(), 16u + 5 * 4); // five in the root
        EXPECT_EQ(b.placements.Count(), 5u * 56);
        EXPECT_EQ(b.models.Count(), 4u + 4 + 8 + 6 * 16); // one shared model record
    }
    items.Add(Place(1, 0, 0, 8));         // no corners: left out
    items.Add(Place(0, 60, -60, 8, 42)); // the sixth usable one splits the root
    items.Add(Place(0, -1, 50, 4));       // straddles x = 0
    items.Add(Place(0, -128, -128, 150)); // larger than a quarter: stays in the root
    items.Add(Place(0, 0, 0, 128));       // exactly a quarter: goes down
    Built b;
    IStBuildTree(models, items, map, &b.nodes, &b.placements, &b.models);
    EXPECT_EQ(b.placements.Count(), 9u * 56);
    EXPECT_GT(NodeCount(b.nodes.Ptr(), 0), 1u);
    uint32_t rootCount;
    std::memcpy(&rootCount, b.nodes.Ptr() + 12, 4);
    EXPECT_EQ(rootCount, 1u);
    SightPtr sight = Import(b.Payload());
    ASSERT_TRUE(sight);
    std::vector<Box> boxes;
    for (const StBuildItem& it : items)
        if (it.model == 0)
            boxes.push_back({{it.pos.x, it.pos.y, 0},
                             {it.pos.x + it.scale, it.pos.y + it.scale, it.scale}});
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-128, 128), z(-10, 30);
    uint32_t blocked = 0;
    for (int i = 0; i < 2000; ++i) {
        Coord3f f = {pos(rng), pos(rng), z(rng)}, t = {pos(rng), pos(rng), z(rng)};
        bool expect = false;
        float first = 1, hit;
        for (const Box& box : boxes)
            if (BoxOracle(box, f, t, &hit) && hit < first)
                first = hit, expect = true;
        if (expect && first > 0.999f)
            continue;
        float fraction;
        bool got = StQueryLine(sight.get(), f, t, 0, &fraction, 0);
        EXPECT_EQ(got, expect) << i;
        EXPECT_NEAR(fraction, expect ? first : 1.0f, 1e-3f) << i;
        blocked += got;
    }
    EXPECT_GT(blocked, 100u);
    StSetState(sight.get(), 42, 2);
    uint32_t keyed = 0;
    for (uint32_t s : sight->state)
        keyed += s == 2;
    EXPECT_EQ(keyed, 1u);
}

TEST(StBuild, NothingSolidGivesABareRoot) {
    TArray<const StBuildSolids*> models;
    TArray<StBuildItem> items;
    Built b;
    IStBuildTree(models, items, {0, 0, 64, 64}, &b.nodes, &b.placements, &b.models);
    EXPECT_EQ(b.nodes.Count(), 16u);
    EXPECT_EQ(b.placements.Count(), 0u);
    SightPtr sight = Import(b.Payload());
    ASSERT_TRUE(sight);
    float fraction;
    EXPECT_FALSE(StQueryLine(sight.get(), {0, 0, 0}, {64, 64, 0}, 0, &fraction, 0));
}

} // namespace

namespace {

// The bloat writes these bytes into map files: turned and scaled placements give the same
// tree on every build.
TEST(StBuild, SameBytesOnEveryBuild) {
    const StBuildSolids cube = Cube();
    TArray<const StBuildSolids*> models;
    models.Add(&cube);
    TArray<StBuildItem> items;
    std::mt19937 rng(11);
    for (int i = 0; i < 60; ++i) {
        float x = float(int(rng() % 480) - 240), y = float(int(rng() % 480) - 240);
        float a = float(int(rng() % 21) - 10), b = float(int(rng() % 21) - 10);
        if (a == 0 && b == 0)
            a = 1;
        float len = std::sqrt(a * a + b * b);
        float scale = 1.0f + float(rng() % 40) * 0.75f;
        items.Add({0, {x, y, float(int(rng() % 9)) - 4}, {a / len, b / len, 0}, {0, 0, -1},
                   scale, i % 7 ? ST_NO_KEY : uint32_t(i)});
    }
    Built b;
    IStBuildTree(models, items, {-256, -256, 256, 256}, &b.nodes, &b.placements, &b.models);
    uint64_t digest = 14695981039346656037ull;
    for (const TArray<uint8_t>* block : {&b.nodes, &b.placements, &b.models})
        for (uint32_t i = 0; i < block->Count(); ++i)
            digest = (digest ^ (*block)[i]) * 1099511628211ull;
    EXPECT_GT(NodeCount(b.nodes.Ptr(), 0), 1u);
    EXPECT_EQ(digest, 1345806206003565577ull);
}

} // namespace

namespace {

// A bar of 10 x 1 x 1 model units along the model's x axis: a turned copy would miss
// the segments that cross its far end.
void BarReader(const char16_t* name, StBuildSolids* s) {
    if (name[0] != u'z' || name[1] != u'n')
        return;
    *s = Cube();
    s->planes[3] = -10;
}

struct ZoneMap {
    CLogCapture log; // the zones' model files are missing
    MapGenOptions options;
    Zones* zones = nullptr;
    TrnTerrain* terrain = nullptr;
    Rect2f rect = {-6144, -6144, 6144, 6144};
    ZoneMap() {
        options.stage = MAP_STAGE_BLOAT;
        options.chunksX = options.chunksY = 4;
        options.zones = 12;
        TArray<uint8_t> payload;
        TArray<char16_t> names;
        MapGenZonesChunk(options, &payload, &names);
        zones = ZonesImport(rect, options.materialLevel << 24, payload.Count(), payload.Ptr(),
                            names.Ptr());
        terrain = TrnCreate(rect, 0);
        for (uint32_t j = 0; j <= terrain->dims.y; ++j)
            for (uint32_t i = 0; i <= terrain->dims.x; ++i)
                terrain->mapMgr.heights.At(i, j) = -1000.0f; // dry land, flat
        ZonesSetTerrain(zones, terrain);
        Size(6);
    }
    // Sizes as the model files would give them.
    void Size(float radius) {
        for (uint32_t k = 0; k < 7; ++k) {
            const std::string n = "zn1_" + std::to_string(k) + ".mdl";
            ZnModelsGet(&zones->models, std::u16string(n.begin(), n.end()).c_str())->radius =
                radius;
        }
    }
    ~ZoneMap() {
        ZonesDestroy(zones);
        TrnDestroy(terrain);
    }
};

Coord3f Apply(const float m[3][4], float x, float y, float z) {
    return {m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3],
            m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3],
            m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3]};
}

// The grown coarse props of a generated map join the tree, each once, facing (0, 1, 0)
// with its own up vector; props without size do not.
TEST(StBuild, ZonePropsBlockTheLine) {
    ZoneMap map;
    ASSERT_TRUE(map.zones);
    TArray<ZnPlacement> grown;
    ZonesGetPlacements(map.zones, 1, true, &grown);
    ASSERT_GT(grown.Count(), 20u);
    Built b;
    IStBuild(nullptr, map.zones, map.rect, BarReader, &b.nodes, &b.placements, &b.models);
    ASSERT_EQ(b.placements.Count(), grown.Count() * sizeof(StPlacement));
    for (uint32_t i = 0; i < grown.Count(); ++i) {
        StPlacement p;
        std::memcpy(&p, b.placements.Ptr() + i * sizeof(p), sizeof(p));
        EXPECT_EQ(p.key, ST_NO_KEY);
    }
    SightPtr sight = Import(b.Payload());
    ASSERT_TRUE(sight);
    Built bare;
    IStBuild(nullptr, nullptr, map.rect, BarReader, &bare.nodes, &bare.placements, &bare.models);
    SightPtr empty = Import(bare.Payload());
    ASSERT_TRUE(empty);
    uint32_t turned = 0;
    for (const ZnPlacement& p : grown) {
        turned += std::fabs(p.forward.y) < 0.99f;
        float m[3][4];
        ModelBuildTransform(p.position, {0, 1, 0}, p.up, p.scale, m[0], m[1], m[2]);
        // Across the bar's far end, a third of the way in.
        const Coord3f from = Apply(m, 9.5f, -1, 0.5f), to = Apply(m, 9.5f, 2, 0.5f);
        float fraction = 1;
        ASSERT_TRUE(StQueryLine(sight.get(), from, to, 0, &fraction, 0)) << p.position.x;
        EXPECT_NEAR(fraction, 1.0f / 3, 1e-3f);
        EXPECT_FALSE(StQueryLine(empty.get(), from, to, 0, &fraction, 0));
    }
    EXPECT_GT(turned, grown.Count() / 2); // the rows' own forward vectors are turned
    map.Size(0);
    Built sizeless;
    IStBuild(nullptr, map.zones, map.rect, BarReader, &sizeless.nodes, &sizeless.placements,
             &sizeless.models);
    EXPECT_EQ(sizeless.placements.Count(), 0u);
}

} // namespace
