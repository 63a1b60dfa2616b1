// The populator's cell fill over a small terrain: slots, seeds, patterns, the order of
// the draws, the coarser-level spacing, the site rules and the placement query.
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/ZnMap.h"
#include "Engine/Map/Zone/Zones.h"

#include "Base/Rtl/Random.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

const Rect2f kFillMap = {0, 0, 6144, 6144};

struct LayerSpec {
    float spacing = 12; // level 1
    float density = 1;
    uint8_t pattern = 0;
    float scaleVariance = 0;
    float exclusion = 0;
    std::vector<uint32_t> flags = {0};
    std::vector<float> thresholds = {1};
};

using Heights = std::function<float(uint32_t, uint32_t)>;

// A zone store with level grids over a terrain of 2 x 2 chunks, flat at height 100.
struct World {
    Zones* zones;
    TrnTerrain* terrain;
    CLogCapture log; // model files are missing
    explicit World(const Rect2f& map = kFillMap, const Heights& h = [](uint32_t, uint32_t) { return 100.0f; }) {
        zones = ZonesCreate(map, 0);
        terrain = TrnCreate(map, 0);
        for (uint32_t j = 0; j <= terrain->dims.y; ++j)
            for (uint32_t i = 0; i <= terrain->dims.x; ++i)
                terrain->mapMgr.heights.At(i, j) = h(i, j);
        ZonesSetTerrain(zones, terrain);
    }
    ~World() {
        ZonesDestroy(zones);
        TrnDestroy(terrain);
    }
    // Models named <tag><layer>_<k>.mdl with the given radius.
    ZnDef* Def(const std::vector<LayerSpec>& layers, const char* tag = "m", float radius = 10) {
        std::vector<uint32_t> rc, counts, flags;
        std::vector<float> spacing, exclusion, density, scale, thresholds;
        std::vector<uint8_t> pattern;
        std::u16string names;
        for (size_t i = 0; i < layers.size(); ++i) {
            const LayerSpec& l = layers[i];
            rc.push_back(0);
            spacing.push_back(l.spacing);
            exclusion.push_back(l.exclusion);
            density.push_back(l.density);
            scale.push_back(l.scaleVariance);
            pattern.push_back(l.pattern);
            counts.push_back(uint32_t(l.flags.size()));
            for (size_t k = 0; k < l.flags.size(); ++k) {
                flags.push_back(l.flags[k]);
                thresholds.push_back(l.thresholds[k]);
                const std::string n = tag + std::to_string(i) + "_" + std::to_string(k) + ".mdl";
                const std::u16string name(n.begin(), n.end());
                names += name;
                names.push_back(0);
                if (l.spacing >= 9.6f)
                    ZnModelsGet(&zones->models, name.c_str())->radius = radius;
            }
        }
        names.push_back(0);
        const ZnDefInput in = {uint32_t(layers.size()), rc.data(), spacing.data(), exclusion.data(),
                               density.data(), scale.data(), pattern.data(), counts.data(),
                               thresholds.data(), flags.data()};
        return ZnDefCreate(&zones->defs, 0, nullptr, in, names.c_str(), 1);
    }
    // A square zone over the whole map (or the given polygon).
    IZones::Zone* Zone(const ZnDef* def, uint32_t seed, float altitude = 200,
                       std::vector<Coord2f> poly = {}) {
        if (poly.empty())
            poly = {{-500, -500}, {7000, -500}, {7000, 7000}, {-500, 7000}};
        // Written counter-clockwise here; a zone's polygon winds clockwise.
        std::reverse(poly.begin(), poly.end());
        const int32_t rect[4] = {};
        IZones::Zone* zone = ZnZonePopAddZone(zones, def ? def->id : 0, uint32_t(poly.size()),
                                              poly.data(), seed, altitude, uint32_t(-1), rect);
        ZnZonePopInsertZone(zones, zone);
        return zone;
    }
    // Fills a cell while listing, so no model instances are made; the props it stored.
    std::vector<ZnProp> Fill(uint32_t level, int32_t cx, int32_t cy, uint32_t* used = nullptr) {
        TArray<ZnPlacement> list;
        ZnZonePopSetRecording(zones, &list, false);
        ZnPopFillCell(zones, level, cx, cy);
        ZnZonePopSetRecording(zones, nullptr, false);
        return Props(level, cx, cy, used);
    }
    std::vector<ZnProp> Props(uint32_t level, int32_t cx, int32_t cy, uint32_t* used = nullptr) {
        ZnProp* props = nullptr;
        uint32_t mask = 0;
        const uint32_t count = ZnMapGetSlot(&zones->map, level, cx, cy, &props, &mask);
        if (used)
            *used = count ? mask : 0;
        return std::vector<ZnProp>(props, props + count);
    }
};

// The tile table: a flag word and a texturing kind per tile index.
void SetTiles(TrnTerrain* terrain, uint32_t count, const uint32_t* values) {
    const uint8_t kinds[4] = {};
    TrnSetTileValues(terrain, count, values);
    TrnSetTileKinds(terrain, count, kinds);
}

const float kCorner[5][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};

struct Expect {
    uint32_t slot;
    Coord2f p;
    uint32_t k;
};

// The draws of one layer over the free slots, as the populator must make them: the
// pattern value, the density draw, two offsets, the model choice, then the prop's own
// draws (the angle, and the scale when it varies). site says whether a candidate stands.
std::vector<Expect> Oracle(uint32_t level, int32_t cx, int32_t cy, uint32_t seed,
                           const ZnLayer& layer, bool used[5],
                           const std::function<bool(Coord2f, uint32_t)>& site = {}) {
    CRandom g;
    g.Seed(((((uint32_t(cx) << 4) ^ uint32_t(cy)) << 8 ^ level) << 12) ^ seed);
    const float cs = float(96 << level), slot = cs * 0.4f, jitter = slot - 2 * layer.spacing;
    const int32_t nx = int32_t(uint32_t(cx) ^ seed), ny = int32_t(uint32_t(cy) ^ seed);
    std::vector<Expect> out;
    for (uint32_t i = 0; i < 5; ++i) {
        if (used[i])
            continue;
        const float n = ZnPopNoise(nx, ny, 0.5f);
        const float c[5] = {0, n + ZnPopNoise(nx, ny, 0.125f), 2 * n, 2.5f * n, 1};
        const float value = layer.pattern == 0 ? g.GetFloat() : c[layer.pattern];
        if (value > 1 || layer.density * value < g.GetFloat())
            continue;
        float dx = jitter + layer.spacing, dy = dx;
        if (layer.pattern != 4) {
            dx = g.GetFloat() * jitter + layer.spacing;
            dy = g.GetFloat() * jitter + layer.spacing;
        }
        const Coord2f p = {float(cx) * cs + kCorner[i][0] * cs + dx,
                           float(cy) * cs + kCorner[i][1] * cs + dy};
        const float d = g.GetFloat();
        uint32_t k = 0;
        while (k + 1 < layer.modelCount && !(d <= layer.thresholds[k]))
            ++k;
        if (site && !site(p, k))
            continue;
        g.GetFloat(); // angle
        if (level > 0 && layer.scaleVariance != 0)
            g.GetFloat();
        out.push_back({i, p, k});
        used[i] = true;
    }
    return out;
}

void ExpectProps(const std::vector<ZnProp>& got, const std::vector<Expect>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].position.x, want[i].p.x) << what << " prop " << i;
        EXPECT_EQ(got[i].position.y, want[i].p.y) << what << " prop " << i;
        EXPECT_EQ(got[i].modelIndex, want[i].k) << what << " prop " << i;
    }
}

TEST(ZnPopFill, SlotCornersWithoutJitter) {
    World w;
    LayerSpec l;
    l.pattern = 4;
    const ZnDef* def = w.Def({l});
    w.Zone(def, 7);
    uint32_t used = 0;
    const std::vector<ZnProp> props = w.Fill(1, 3, 4, &used);
    // Cell (3, 4) of 192 units; slot squares of 76.8, offsets jitter + spacing = 64.8.
    const float want[5][2] = {{576 + 115.2f + 64.8f, 768 + 153.6f + 64.8f},
                              {576 + 153.6f + 64.8f, 768 + 38.4f + 64.8f},
                              {576 + 76.8f + 64.8f, 768 + 76.8f + 64.8f},
                              {576 + 0.0f + 64.8f, 768 + 115.2f + 64.8f},
                              {576 + 38.4f + 64.8f, 768 + 0.0f + 64.8f}};
    ASSERT_EQ(props.size(), 5u);
    EXPECT_EQ(used, 0x1Fu);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(props[i].position.x, want[i][0], 1e-3f) << i;
        EXPECT_NEAR(props[i].position.y, want[i][1], 1e-3f) << i;
        EXPECT_EQ(props[i].position.z, 100.0f) << i;
        EXPECT_EQ(props[i].level, 1);
        EXPECT_EQ(props[i].layer, &def->layers[0]);
        EXPECT_EQ(props[i].lastFrame, -1);
        EXPECT_EQ(props[i].occlusionFade, 1.5f);
        EXPECT_EQ(props[i].model, nullptr); // listing makes no instances
    }
}

TEST(ZnPopFill, SeedsPatternsAndDrawsFollowTheCell) {
    // Cells on both sides of zero, at levels 0..3, each pattern, two zone seeds.
    const struct {
        uint32_t level;
        int32_t cx, cy;
    } cells[] = {{1, 0, 0}, {1, 5, 9}, {1, 29, 2}, {2, 3, 7}, {3, 1, 2}, {0, 0, 0}, {0, 17, 40}};
    for (uint8_t pattern = 0; pattern <= 4; ++pattern)
        for (uint32_t seed : {0u, 0xA5u}) {
            World fresh;
            LayerSpec l;
            l.pattern = pattern;
            l.density = 0.8f;
            l.flags = {0, 0, 0};
            l.thresholds = {0.2f, 0.7f, 0.9f}; // past 0.9: the last model
            std::vector<LayerSpec> layers;
            for (float spacing : {5.0f, 12.0f, 20.0f, 40.0f}) {
                l.spacing = spacing;
                l.scaleVariance = spacing > 30 ? 0.3f : 0;
                layers.push_back(l);
            }
            const ZnDef* def = fresh.Def(layers);
            const char16_t* tex[3] = {u"m0_0.mdl", u"m0_1.mdl", u"m0_2.mdl"};
            const uint32_t sizes[6] = {64, 64, 64, 64, 64, 64};
            ZnModelsSetTextureSizes(&fresh.zones->models, 3, tex, sizes);
            fresh.Zone(def, seed);
            for (const auto& c : cells) {
                bool used[5] = {};
                const ZnLayer& layer = def->layers[c.level];
                ASSERT_EQ(layer.level, c.level);
                const auto want = Oracle(c.level, c.cx, c.cy, seed, layer, used);
                const std::string what = "pattern " + std::to_string(pattern) + " seed " +
                                         std::to_string(seed) + " level " +
                                         std::to_string(c.level) + " cell " +
                                         std::to_string(c.cx) + "," + std::to_string(c.cy);
                ExpectProps(fresh.Fill(c.level, c.cx, c.cy), want, what.c_str());
            }
        }
}

TEST(ZnPopFill, PatternsGateCellsByTheNoise) {
    // Pattern 3 grows only where the noise is at most 0.4; pattern 2 where it is at most 0.5.
    for (uint8_t pattern : {2, 3}) {
        World w;
        LayerSpec l;
        l.pattern = pattern;
        w.Zone(w.Def({l}), 3);
        uint32_t grown = 0;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                const float n = ZnPopNoise(x ^ 3, y ^ 3, 0.5f);
                const size_t count = w.Fill(1, x, y).size();
                if (n * (pattern == 3 ? 2.5f : 2.0f) > 1) {
                    EXPECT_EQ(count, 0u) << x << "," << y;
                }
                grown += count != 0;
            }
        EXPECT_GT(grown, 50u) << int(pattern);
    }
}

TEST(ZnPopFill, EachLayerReseedsAndDrawsStopAtTheFirstFailedTest) {
    // A second layer draws the same numbers as a lone one: the generator is seeded
    // anew for each layer, so the first layer's draws do not shift it.
    LayerSpec none, some;
    none.density = 0;
    some.density = 0.6f;
    World lone, pair;
    const ZnDef* a = lone.Def({some});
    lone.Zone(a, 9);
    const ZnDef* b = pair.Def({none, some});
    pair.Zone(b, 9);
    for (int32_t x = 0; x < 8; ++x) {
        const auto one = lone.Fill(1, x, 2), two = pair.Fill(1, x, 2);
        ASSERT_EQ(one.size(), two.size()) << x;
        for (size_t i = 0; i < one.size(); ++i)
            EXPECT_EQ(one[i].position.x, two[i].position.x) << x;
    }
    // Two equal layers: the second fills, with its own fresh draws, only the slots the
    // first left free.
    {
        World w;
        const ZnDef* def = w.Def({some, some});
        w.Zone(def, 9);
        for (int32_t x = 0; x < 8; ++x) {
            bool used[5] = {};
            auto want = Oracle(1, x, 5, 9, def->layers[0], used);
            const auto second = Oracle(1, x, 5, 9, def->layers[1], used);
            want.insert(want.end(), second.begin(), second.end());
            ExpectProps(w.Fill(1, x, 5), want, "two layers");
        }
    }
    // Candidates on tiles without the 0x40 mark (east of x = 3072) fail the site test
    // after the model choice and before the prop's own draws; later slots go on with
    // the same sequence.
    World w;
    LayerSpec marked = some;
    marked.flags = {ZONE_MODEL_ONLY_MARKED_TILES};
    const ZnDef* def = w.Def({marked});
    w.Zone(def, 1);
    const uint32_t values[2] = {0, 0x40};
    SetTiles(w.terrain, 2, values);
    for (uint32_t j = 0; j <= w.terrain->dims.y; ++j)
        for (uint32_t i = 0; i < 32; ++i)
            w.terrain->mapMgr.tiles.At(i, j) = 1;
    auto site = [&](Coord2f p, uint32_t) {
        return ZnPopTestSite(w.zones, p, 12, 200, ZONE_MODEL_ONLY_MARKED_TILES, nullptr) == 0;
    };
    uint32_t kept = 0, rejected = 0;
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 14; x < 17; ++x) {
            bool used[5] = {}, all[5] = {};
            const auto want = Oracle(1, x, y, 1, def->layers[0], used, site);
            ExpectProps(w.Fill(1, x, y), want, "site");
            kept += uint32_t(want.size());
            rejected += uint32_t(Oracle(1, x, y, 1, def->layers[0], all).size() - want.size());
        }
    EXPECT_GT(kept, 0u);
    EXPECT_GT(rejected, 0u);
}

TEST(ZnPopFill, LayersWithoutModelsAndZonesWithoutDefinitionGrowNothing) {
    World w;
    LayerSpec empty;
    empty.flags = {};
    empty.thresholds = {};
    LayerSpec l;
    l.pattern = 4;
    w.Zone(w.Def({empty}), 0);
    w.Zone(nullptr, 0);
    EXPECT_TRUE(w.Fill(1, 2, 2).empty());
    // Level 0 without a ground-cover texture record: the slot stays free.
    LayerSpec ground = l;
    ground.spacing = 5;
    w.Zone(w.Def({ground}, "g"), 0);
    EXPECT_TRUE(w.Fill(0, 2, 2).empty());
    // Outside a zone's polygon, a partly covered cell keeps only what lies within.
    World part;
    part.Zone(part.Def({l}), 0, 200, {{0, 0}, {576 + 96, 0}, {576 + 96, 6000}, {0, 6000}});
    const auto props = part.Fill(1, 3, 4);
    ASSERT_FALSE(props.empty());
    for (const ZnProp& p : props)
        EXPECT_LE(p.position.x + 12, 576 + 96.0f);
}

TEST(ZnPopSite, TileHeightAndSlopeRules) {
    const uint32_t values[3] = {0, 0x2, 0x40};
    // Flat at 100, tile column 12 marked 0x2, columns 20 and 21 marked 0x40.
    World w;
    SetTiles(w.terrain, 3, values);
    for (uint32_t j = 0; j <= w.terrain->dims.y; ++j) {
        w.terrain->mapMgr.tiles.At(12, j) = 1;
        w.terrain->mapMgr.tiles.At(20, j) = 2;
        w.terrain->mapMgr.tiles.At(21, j) = 2;
    }
    const float y = 3000;
    const struct {
        const char* what;
        Coord2f p;
        float r, altitude;
        uint32_t flags, expect;
    } cases[] = {
        {"dry: h > altitude - 16 rejects", {500, y}, 10, 116, 0, 0},
        {"dry, one past", {500, y}, 10, 115.9f, 0, 2},
        {"underwater: h < altitude rejects", {500, y}, 10, 100, 0x80, 0},
        {"underwater, one past", {500, y}, 10, 100.5f, 0x80, 2},
        {"at altitude takes the underwater rule", {500, y}, 10, 100.5f, 0x40, 2},
        {"deep: h < altitude + 120 rejects", {500, y}, 10, -20, 0x100, 0},
        {"deep, one past", {500, y}, 10, -19.5f, 0x100, 2},
        {"underwater alone", {500, y}, 10, 50, 0x80, 0},
        {"deep before underwater", {500, y}, 10, 50, 0x100 | 0x80, 2},
        {"no height rule", {500, y}, 10, 0, 0x1, 0},
        // Column 12 spans x 1152..1248; the area reaches r + 96 east, r west.
        {"marked tile out of reach", {1010, y}, 46, 200, 0, 0},
        {"marked tile within r + 96", {1010, y}, 46.5f, 200, 0, 2},
        {"marked tile west within r", {1300, y}, 53, 200, 0, 2},
        {"marked tile west out of reach", {1300, y}, 52, 200, 0, 0},
        {"allowed on marked tiles", {1200, y}, 10, 200, 0x200, 0},
        {"only on 0x40 tiles", {2006, y}, 10, 200, 0x400, 0},
        {"only on 0x40 tiles, one column past", {2006.5f, y}, 10, 200, 0x400, 2},
        {"only on 0x40 tiles, elsewhere", {1800, y}, 10, 200, 0x400, 2},
        // South: the area reaches r + 96 down (y), r up.
        {"map edge west is in", {0, y}, 10, 200, 0, 0},
        {"map edge east is out", {6144, y}, 10, 200, 0, 2},
        {"map edge south is in", {500, 0}, 10, 200, 0, 0},
        {"map edge north is out", {500, 6144}, 10, 200, 0, 2},
    };
    for (const auto& c : cases) {
        Coord3f n = {0, 0, 0};
        EXPECT_EQ(ZnPopTestSite(w.zones, c.p, c.r, c.altitude, c.flags, &n), c.expect) << c.what;
    }
    // Slopes: z falls by s per vertex column, so tan of the slope is s / 96.
    for (const auto& s : {std::tuple{0.55f, 0u, 2u}, {1.0f, 2u, 2u}, {1.8f, 2u, 0u}}) {
        const float tanSlope = std::get<0>(s);
        World slope(kFillMap, [&](uint32_t i, uint32_t) { return 100.0f - tanSlope * 96.0f * float(i); });
        Coord3f n = {0, 0, 0};
        EXPECT_EQ(ZnPopTestSite(slope.zones, {3000, 3000}, 10, 0, 0x1 | 0x10, &n), std::get<1>(s))
            << "gentle only, tan " << tanSlope;
        EXPECT_LT(n.x, 0.0f); // the normal was taken
        EXPECT_EQ(ZnPopTestSite(slope.zones, {3000, 3000}, 10, 0, 0x1 | 0x8, &n), std::get<2>(s))
            << "cliff, tan " << tanSlope;
    }
}

TEST(ZnPopSpacing, CoarserCellsByDivisionTowardZero) {
    World w({-6144, -6144, 6144, 6144});
    LayerSpec l;
    l.spacing = 20; // level 2
    l.exclusion = 30;
    const ZnDef* def = w.Def({l});
    ZnMap* map = &w.zones->map;
    for (uint32_t level = 1; level < 5; ++level)
        map->levels[level].active = {-8, -8, 8, 8};
    // Props of level 2: cell (0, 0) one in slot 2; cell (1, 0) slots 0 and 1; cell (0, -1)
    // slot 0 only.
    auto put = [&](int32_t cx, int32_t cy, uint32_t used, std::vector<Coord2f> at) {
        ZnProp props[5];
        for (size_t i = 0; i < at.size(); ++i) {
            props[i].layer = &def->layers[0];
            props[i].level = 2;
            props[i].position = {at[i].x, at[i].y, 0};
        }
        ZnMapSetSlot(map, 2, cx, cy, uint32_t(at.size()), used, props);
    };
    put(0, 0, 0x4, {{100, 100}});
    put(1, 0, 0x3, {{600, 300}, {700, 50}});
    put(0, -1, 0x1, {{200, -20}});
    const struct {
        const char* what;
        Coord2f p;
        float r;
        uint32_t level;
        int32_t cx, cy;
        bool expect;
    } cases[] = {
        {"own coarser cell", {100, 139.9f}, 10, 1, 0, 0, true},
        {"at exactly the reach", {100, 140}, 10, 1, 0, 0, false},
        // Cell -1 of level 1 lies under level-2 cell 0, as cell 1 does.
        {"x = -1 looks in cell 0", {100, 139}, 10, 1, -1, 1, true},
        {"x = 1 looks in cell 0", {100, 139}, 10, 1, 1, 1, true},
        {"from level 0 through level 1", {100, 139}, 10, 0, -1, 3, true},
        // q = 1 (x odd, y even): cell (x, y - 1)'s slot 0 only.
        {"q = 1 sees slot 0 below", {200, 10}, 10, 1, 1, 0, true},
        {"q = 0 does not look below", {200, 10}, 10, 1, 0, 0, false},
        // q = 0: cell (x - 1, y)'s slot 1, the second prop when slot 0 is used too.
        {"q = 0 sees slot 1 to the left", {730, 50}, 5, 1, 4, 0, true},
        {"q = 0 skips slot 0 to the left", {600, 320}, 5, 1, 4, 0, false},
        {"own cell holds both", {600, 320}, 5, 1, 2, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZnPopTestSpacing(w.zones, c.p, c.r, c.level, c.cx, c.cy), c.expect) << c.what;
    // A coarser cell outside its level's window holds nothing.
    map->levels[2].active = {1, 0, 8, 8};
    EXPECT_FALSE(ZnPopTestSpacing(w.zones, {100, 139.9f}, 10, 1, 0, 0));
    ZnMapFreeRect(map, 2, {-8, -8, 8, 8});
}

// Two levels of props over a larger map, and the zone over most of it.
struct QueryWorld : World {
    const ZnDef* def;
    QueryWorld() : World({-12288, -12288, 12288, 12288}) {
        LayerSpec trees, bushes, stones;
        trees.spacing = 80; // level 4
        trees.density = 0.7f;
        trees.exclusion = 60;
        trees.scaleVariance = 0.5f;
        trees.flags = {0, ZONE_MODEL_UNLISTED};
        trees.thresholds = {0.8f, 1};
        bushes.spacing = 25; // level 2
        bushes.density = 0.5f;
        bushes.exclusion = 50;
        bushes.scaleVariance = 0.2f;
        bushes.flags = {ZONE_MODEL_SHRINK_ONLY};
        stones.spacing = 12; // level 1
        stones.density = 0.3f;
        def = Def({trees, bushes, stones});
        Zone(def, 0x3C, 200,
             {{-11000, -9000}, {9000, -11500}, {11000, 10000}, {-2000, 11000}, {-10500, 3000}});
    }
};

std::vector<std::tuple<std::u16string, float, float, float, float, float>> Listing(
    const TArray<ZnPlacement>& list) {
    std::vector<std::tuple<std::u16string, float, float, float, float, float>> out;
    for (const ZnPlacement& p : list)
        out.emplace_back(p.modelName, p.position.x, p.position.y, p.position.z, p.radius, p.scale);
    return out;
}

// The props of every cell of the level windows, with their models.
std::vector<std::tuple<uint32_t, int32_t, int32_t, float, float, bool>> Windows(World& w) {
    std::vector<std::tuple<uint32_t, int32_t, int32_t, float, float, bool>> out;
    for (uint32_t level = 1; level < 5; ++level) {
        const ZnRect a = w.zones->map.levels[level].active;
        for (int32_t y = a.y0; y < a.y1; ++y)
            for (int32_t x = a.x0; x < a.x1; ++x)
                for (const ZnProp& p : w.Props(level, x, y)) {
                    // Instances carry the scale in whole 1/250 steps.
                    const float steps = p.model ? ModelGetScale(p.model) * 250 : 0.5f;
                    out.emplace_back(level, x, y, p.position.x, p.position.y,
                                     std::fabs(steps - std::round(steps)) < 1e-3f);
                }
    }
    return out;
}

TEST(ZnPopPlacements, WholeMapListsAreRepeatableAndMatchTheWindows) {
    QueryWorld w;
    for (uint32_t level = 4; level >= 1; --level)
        ZnMapRecenterLevel(w.zones, level, 30 >> level, -50 >> level);
    const auto before = Windows(w);
    TArray<ZnPlacement> first, second;
    ZonesGetPlacements(w.zones, 1, true, &first);
    ZonesGetPlacements(w.zones, 1, true, &second);
    ASSERT_GT(first.Count(), 1000u);
    EXPECT_EQ(Listing(first), Listing(second));
    // The windows are grown again as they were, with model instances.
    EXPECT_EQ(Windows(w), before);
    EXPECT_GT(before.size(), 1000u);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](const auto& t) { return std::get<5>(t); }));
    EXPECT_EQ(w.zones->map.m_propsInvalid, 1u);
    // The same bits on every build: a hash of the listing.
    uint32_t hash = 2166136261u;
    for (const ZnPlacement& p : first) {
        const float f[12] = {p.position.x, p.position.y, p.position.z, p.forward.x, p.forward.y,
                             p.forward.z, p.up.x, p.up.y, p.up.z, p.radius, p.scale,
                             float(p.modelName[1])};
        for (float v : f)
            hash = (hash ^ std::bit_cast<uint32_t>(v)) * 16777619u;
    }
    EXPECT_EQ(hash, 2654464682u) << first.Count();
    std::map<std::u16string, uint32_t> byModel;
    for (const ZnPlacement& p : first) {
        ++byModel[p.modelName];
        // Scales in whole 1/250 steps; shrink-only never grows.
        const float steps = p.scale * 250;
        EXPECT_NEAR(steps, float(int(steps + 0.5f)), 1e-3f);
        EXPECT_EQ(p.radius, 10 * p.scale);
        if (p.modelName == std::u16string(u"m1_0.mdl")) {
            EXPECT_LE(p.scale, 1.0f);
        }
        EXPECT_GE(p.scale, 0.5f);
        EXPECT_LE(p.scale, 1.5f);
    }
    // Levels 1..4 listed; the unlisted tree model never.
    EXPECT_GT(byModel[u"m0_0.mdl"], 0u);
    EXPECT_EQ(byModel.count(u"m0_1.mdl"), 0u);
    EXPECT_GT(byModel[u"m1_0.mdl"], 0u);
    EXPECT_GT(byModel[u"m2_0.mdl"], 0u);
    // From level 2 the stones go; the rest stays as it was.
    TArray<ZnPlacement> coarse;
    ZonesGetPlacements(w.zones, 2, true, &coarse);
    auto all = Listing(first), some = Listing(coarse);
    std::erase_if(all, [](const auto& t) { return std::get<0>(t) == u"m2_0.mdl"; });
    std::sort(all.begin(), all.end());
    std::sort(some.begin(), some.end());
    EXPECT_EQ(all, some);
}

TEST(ZnPopPlacements, FromLevelZeroTheGroundCoverHasNoRadius) {
    World w({0, 0, 3072, 3072});
    LayerSpec ground;
    ground.spacing = 5;
    ground.pattern = 4;
    w.Zone(w.Def({ground}), 0);
    const char16_t* tex[1] = {u"m0_0.mdl"};
    const uint32_t sizes[2] = {64, 64};
    ZnModelsSetTextureSizes(&w.zones->models, 1, tex, sizes);
    TArray<ZnPlacement> all, sized;
    ZonesGetPlacements(w.zones, 0, false, &all);
    ZonesGetPlacements(w.zones, 0, true, &sized);
    // 32 x 32 cells of five props; the slots of the last row and column reach past the map.
    EXPECT_GT(all.Count(), 31u * 31 * 5);
    EXPECT_LE(all.Count(), 32u * 32 * 5);
    for (const ZnPlacement& p : all)
        EXPECT_EQ(p.radius, 0.0f);
    EXPECT_EQ(sized.Count(), 0u);
}

TEST(ZnPopPlacements, CellsSharingAKeyWordAreBothListed) {
    // ((1 x 256) xor 0) x 256 xor 256 and ((1 x 256) xor 1) x 256 xor 0 are one word.
    LayerSpec l;
    l.pattern = 4;
    World big({0, 0, 98304, 98304});
    big.Zone(big.Def({l}), 0, 200, {{-1000, -1000}, {99000, -1000}, {99000, 99000}, {-1000, 99000}});
    TArray<ZnPlacement> list;
    ZnZonePopSetRecording(big.zones, &list, false);
    ZnLevel& grid = big.zones->map.levels[1];
    // The ring addresses one window at a time.
    grid.oy = 256;
    ZnPopFillCell(big.zones, 1, 0, 256);
    ZnMapFreeRect(&big.zones->map, 1, {0, 256, 1, 257});
    grid.oy = 0;
    ZnPopFillCell(big.zones, 1, 1, 0);
    ZnMapFreeRect(&big.zones->map, 1, {1, 0, 2, 1});
    ZnPopFillCell(big.zones, 1, 1, 0); // the same cell again: listed once
    ZnMapFreeRect(&big.zones->map, 1, {1, 0, 2, 1});
    ZnZonePopSetRecording(big.zones, nullptr, false);
    EXPECT_EQ(list.Count(), 10u);
}

TEST(ZnPopPlacements, ACameraWalkGrowsWhatTheWholeMapListHolds) {
    QueryWorld w;
    TArray<ZnPlacement> list;
    ZonesGetPlacements(w.zones, 1, false, &list);
    std::map<std::tuple<float, float>, uint32_t> listed;
    for (const ZnPlacement& p : list)
        ++listed[{p.position.x, p.position.y}];
    CRandom walk;
    walk.Seed(77);
    Coord3f camera = {0, 0, 0};
    std::map<std::tuple<uint32_t, int32_t, int32_t>, std::vector<float>> seen;
    for (uint32_t step = 0; step < 12; ++step) {
        // Small steps and, every fourth, a jump.
        const float reach = step % 4 == 3 ? 20000.0f : 2000.0f;
        camera.x += (walk.GetFloat() - 0.5f) * reach;
        camera.y += (walk.GetFloat() - 0.5f) * reach;
        camera.x = std::min(std::max(camera.x, -12000.0f), 12000.0f);
        camera.y = std::min(std::max(camera.y, -12000.0f), 12000.0f);
        // The windows as the update moves them, coarse levels first.
        const int32_t tx = int32_t(std::floor(camera.x / 96)), ty = int32_t(std::floor(camera.y / 96));
        for (uint32_t level = 4; level >= 1; --level)
            ZnMapRecenterLevel(w.zones, level, tx >> level, ty >> level);
        for (uint32_t level = 1; level < 5; ++level) {
            const ZnRect a = w.zones->map.levels[level].active;
            std::set<std::tuple<float, float>> grown;
            for (int32_t y = a.y0; y < a.y1; ++y)
                for (int32_t x = a.x0; x < a.x1; ++x) {
                    std::vector<float> xy;
                    for (const ZnProp& p : w.Props(level, x, y)) {
                        xy.push_back(p.position.x);
                        xy.push_back(p.position.y);
                        grown.insert({p.position.x, p.position.y});
                        // Unlisted models still grow.
                        if (!(p.layer->modelFlags[p.modelIndex] & ZONE_MODEL_UNLISTED)) {
                            EXPECT_TRUE(listed.count({p.position.x, p.position.y}))
                                << "level " << level << " cell " << x << "," << y;
                        }
                    }
                    auto [at, fresh] = seen.try_emplace({level, x, y}, xy);
                    if (!fresh) {
                        EXPECT_EQ(at->second, xy) << "level " << level << " cell " << x << "," << y;
                    }
                }
            // And the other way: a listed prop of the level well inside the window (a
            // prop lies at most 0.2 of a cell outside its own) grows there.
            const float cs = float(96 << level);
            const char16_t layer = level == 4 ? u'0' : level == 2 ? u'1' : level == 1 ? u'2' : 0;
            for (const ZnPlacement& p : list)
                if (p.modelName[1] == layer && p.position.x >= float(a.x0 + 1) * cs &&
                    p.position.x < float(a.x1 - 1) * cs && p.position.y >= float(a.y0 + 1) * cs &&
                    p.position.y < float(a.y1 - 1) * cs) {
                    EXPECT_TRUE(grown.count({p.position.x, p.position.y}))
                        << "level " << level << " at " << p.position.x << "," << p.position.y;
                }
        }
    }
    EXPECT_GT(seen.size(), 2000u);
}

} // namespace
