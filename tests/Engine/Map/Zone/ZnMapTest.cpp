// The zone map: level windows, ring slots and prop blocks, camera moves and jumps, the
// visible lists of both passes, drawing and the fades; and the windows filled by a camera
// walk against a fresh fill and the whole-map placement query.
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/ZnMap.h"
#include "Engine/Map/Zone/Zones.h"
#include "Engine/Model/MdlModel.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace {

// 1600 x 1600 tiles; a camera in tile (400, 1199) lies in visibility chunk (12, 12), so
// the visibility window starts at the map's corner.
const Rect2f kBigMap = {0, 0, 153600, 153600};
const Coord3f kCamera = {400 * 96 + 48, 153600 - 400 * 96 - 48, -500};

ZnLayer MakeLayer(uint32_t level, float fadeStart, float* impostor = nullptr) {
    ZnLayer layer = {};
    layer.level = level;
    layer.fadeStart = fadeStart;
    layer.spacing = 10;
    layer.impostorDistances = impostor;
    return layer;
}

ZnProp MakeProp(const ZnLayer* layer, float x, float y) {
    ZnProp p;
    p.level = uint8_t(layer->level);
    p.layer = layer;
    p.position = {x, y, 0};
    return p;
}

uint32_t FreeListLength(const ZnMap* map, uint32_t count) {
    uint32_t n = 0;
    for (int32_t i = map->freeHeads[count - 1]; i != -1; ++n)
        std::memcpy(&i, map->pools[count - 1].Ptr() + i, sizeof(i));
    return n;
}

// Keeps the process-wide visibility words as they were.
struct VisWords {
    std::vector<uint32_t> saved[MAP_VIS_TYPES][MAP_VIS_MIP_LEVELS];
    VisWords() {
        for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t)
            for (uint32_t l = 0; l < MAP_VIS_MIP_LEVELS; ++l) {
                const uint32_t* end;
                const uint32_t* w = MapVisWindowGetLevel(t, l, &end);
                saved[t][l].assign(w, end);
            }
        MapVisWindowFillVisible();
    }
    ~VisWords() {
        for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t)
            for (uint32_t l = 0; l < MAP_VIS_MIP_LEVELS; ++l)
                std::memcpy(Words(t, l), saved[t][l].data(), saved[t][l].size() * 4);
    }
    static uint32_t* Words(uint32_t type, uint32_t level) {
        return const_cast<uint32_t*>(MapVisWindowGetLevel(type, level, nullptr));
    }
    static void Clear(uint32_t type, uint32_t level, uint32_t row, uint32_t column) {
        const uint32_t rowWords = ((MAP_VIS_CX >> level) + 31) >> 5;
        Words(type, level)[row * rowWords + column / 32] &= ~(1u << (column & 31));
    }
};

struct ZnMapTest : ::testing::Test {
    Zones* zones = nullptr;
    ~ZnMapTest() override {
        if (zones)
            ZonesDestroy(zones);
        ZonesSetDetail(1);
    }
    ZnMap* Map() { return &zones->map; }
    ZnRect Window(uint32_t level, int32_t cx, int32_t cy) {
        const int32_t e = ZnMapLevelExtent(level, Map()->detail);
        return {cx - e, cy - e, cx + e, cy + e};
    }
    static Coord3f AtTile(int32_t tx, int32_t ty) {
        return {float(tx) * 96 + 48, float(ty) * 96 + 48, 0};
    }
};

void ExpectRect(const ZnRect& got, const ZnRect& want, const char* what) {
    EXPECT_EQ(std::make_tuple(got.x0, got.y0, got.x1, got.y1),
              std::make_tuple(want.x0, want.y0, want.x1, want.y1))
        << what;
}

TEST_F(ZnMapTest, WindowsAndReachByDetail) {
    struct Case {
        uint32_t detail;
        int32_t extent[5];
        float reach[5];
    } cases[] = {
        {1, {24, 24, 20, 17, 11}, {2208, 4416, 7296, 12288, 15360}},
        {2, {84, 47, 39, 33, 21}, {7968, 8832, 14592, 24576, 30720}},
    };
    for (const Case& c : cases) {
        ZonesSetDetail(c.detail);
        zones = ZonesCreate({140, 150, 9700, 9650}, 0);
        for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l) {
            EXPECT_EQ(ZnMapLevelExtent(l, c.detail), c.extent[l]) << c.detail << " " << l;
            EXPECT_EQ(ZnMapVisibleDistance(l, c.detail), c.reach[l]) << c.detail << " " << l;
            EXPECT_EQ(Map()->levels[l].width, uint32_t(2 * c.extent[l]));
            EXPECT_EQ(Map()->levels[l].slots.Count(), 4u * c.extent[l] * c.extent[l]);
            ExpectRect(Map()->levels[l].active, {}, "empty at creation");
        }
        EXPECT_EQ(Map()->clusters.Count(), uint32_t(c.extent[0] / 2 * c.extent[0] / 2));
        ZonesDestroy(zones);
        zones = nullptr;
    }
    ZonesSetDetail(1);
    zones = ZonesCreate({140, 150, 9700, 9650}, 0);
    // Edges / cell size rounded to the nearest: 1.46 -> 1, 1.56 -> 2, 101.04, 100.52.
    ExpectRect(Map()->levels[0].mapCell, {1, 2, 101, 101}, "level 0");
    ExpectRect(Map()->levels[4].mapCell, {0, 0, 6, 6}, "level 4");
    EXPECT_EQ(Map()->camera.x, 140 - 9560);
    EXPECT_EQ(Map()->camera.y, 9650 + 9500);
    EXPECT_EQ(Map()->m_propsInvalid, 1u);
}

// Slot words, blocks per size and their reuse through the free lists.
TEST_F(ZnMapTest, SlotWordsAndFreeLists) {
    zones = ZonesCreate(kBigMap, 0);
    ZonesUpdate(zones, kCamera, kCamera);
    const ZnLayer layer = MakeLayer(1, 1000);
    std::vector<ZnProp> props;
    for (int i = 0; i < 5; ++i)
        props.push_back(MakeProp(&layer, float(i), 0));
    ZnLevel& l = Map()->levels[1];
    const int32_t x = l.active.x0, y = l.active.y0;
    for (uint32_t c = 1; c <= SLOTS_PER_CHUNK; ++c)
        ZnMapSetSlot(Map(), 1, x + int32_t(c), y, c, (1u << c) - 1, props.data());
    ZnMapSetSlot(Map(), 1, x, y + 1, 5, 0x1F, props.data());
    EXPECT_EQ(l.slots[ZnMapSlotIndex(l, x + 5, y)], 5u << 29 | 0x1Fu << 24 | 0u);
    EXPECT_EQ(l.slots[ZnMapSlotIndex(l, x, y + 1)], 5u << 29 | 0x1Fu << 24 | 5u);
    EXPECT_EQ(l.slots[ZnMapSlotIndex(l, x + 2, y)], 2u << 29 | 3u << 24 | 0u);
    for (uint32_t c = 1; c <= SLOTS_PER_CHUNK; ++c) {
        ZnProp* got = nullptr;
        uint32_t used = 0;
        ASSERT_EQ(ZnMapGetSlot(Map(), 1, x + int32_t(c), y, &got, &used), c);
        EXPECT_EQ(used, (1u << c) - 1);
        for (uint32_t i = 0; i < c; ++i)
            EXPECT_EQ(got[i].position.x, float(i));
    }
    EXPECT_EQ(ZnMapGetSlot(Map(), 1, x, y, nullptr, nullptr), 0u);

    // Freed blocks go to the list of their size, last freed first.
    ZnMapFreeRect(Map(), 1, {x, y, x + 6, y + 2});
    EXPECT_EQ(ZnMapGetSlot(Map(), 1, x + 5, y, nullptr, nullptr), 0u);
    EXPECT_EQ(FreeListLength(Map(), 5), 2u);
    EXPECT_EQ(FreeListLength(Map(), 3), 1u);
    EXPECT_EQ(Map()->freeHeads[4], 5);
    EXPECT_EQ(ZnMapAllocProps(Map(), 5), 5u);
    EXPECT_EQ(ZnMapAllocProps(Map(), 5), 0u);
    EXPECT_EQ(ZnMapAllocProps(Map(), 5), 10u);
    EXPECT_EQ(ZnMapAllocProps(Map(), 3), 0u);
    EXPECT_EQ(ZnMapAllocProps(Map(), 3), 3u);
    EXPECT_EQ(Map()->pools[2].Count(), 6u);
    EXPECT_DEATH(ZnMapSetSlot(Map(), 1, x, y, 6, 0, props.data()), "propCount <= SLOTS_PER_CHUNK");
    EXPECT_DEATH(ZnMapAllocProps(Map(), 0), "propCount");
}

// Freed props' models wait for a prop of the same layer, model and shade flag; those no
// prop took are closed when the change ends.
TEST_F(ZnMapTest, FreedModelsWaitForPropsOfTheSameLayerModelAndShade) {
    CLogCapture log; // the model file is missing
    zones = ZonesCreate(kBigMap, 0);
    ZonesUpdate(zones, kCamera, kCamera);
    HandleStats start, now;
    HandleGetStats(&start);
    const ZnLayer a = MakeLayer(1, 1000), b = MakeLayer(1, 1000);
    const struct {
        const ZnLayer* layer;
        uint8_t k, shade;
    } kinds[] = {{&a, 0, 0}, {&a, 1, 0}, {&a, 0, 1}, {&b, 0, 0}};
    ZnProp props[4];
    const Coord3f at = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        props[i] = MakeProp(kinds[i].layer, float(i), 0);
        props[i].modelIndex = kinds[i].k;
        props[i].fullShade = kinds[i].shade;
        props[i].model = ModelCreate(u"zspare.mdl", &at, 0);
    }
    HandleStats made;
    HandleGetStats(&made);
    const ZnLevel& l = Map()->levels[1];
    ZnMapSetSlot(Map(), 1, l.active.x0, l.active.y0, 4, 0xF, props);
    ZnMapFreeRect(Map(), 1, {l.active.x0, l.active.y0, l.active.x0 + 1, l.active.y0 + 1});
    EXPECT_EQ(ZnMapGetSlot(Map(), 1, l.active.x0, l.active.y0, nullptr, nullptr), 0u);
    HandleGetStats(&now);
    EXPECT_EQ(now.allocCount, made.allocCount);
    EXPECT_EQ(ZnMapTakeSpare(Map(), &a, 0, false), props[0].model);
    EXPECT_EQ(ZnMapTakeSpare(Map(), &a, 0, false), nullptr);
    EXPECT_EQ(ZnMapTakeSpare(Map(), &b, 0, false), props[3].model);
    EXPECT_EQ(ZnMapTakeSpare(Map(), &a, 0, true), props[2].model);
    EXPECT_EQ(ZnMapTakeSpare(Map(), &b, 1, false), nullptr);
    EXPECT_EQ(ZnMapTakeSpare(Map(), &b, 0, true), nullptr);
    ZnMapCloseSpares(Map());
    EXPECT_EQ(ZnMapTakeSpare(Map(), &a, 1, false), nullptr);
    HandleGetStats(&now);
    EXPECT_LT(now.allocCount, made.allocCount);
    for (int i : {0, 2, 3})
        HandleClose(props[i].model);
    HandleGetStats(&now);
    EXPECT_EQ(now.allocCount, start.allocCount);
}

// A walk of small moves slides every window by strips over its ring: cells that stay
// keep their props, cells that leave are freed, cells that enter are new.
TEST_F(ZnMapTest, SmallMovesSlideTheRings) {
    zones = ZonesCreate(kBigMap, 0);
    const ZnLayer layer = MakeLayer(1, 1000);
    std::map<std::tuple<uint32_t, int32_t, int32_t>, int> seen;
    int32_t tx = 400, ty = 1199;
    uint32_t bad = 0;
    auto mark = [&](uint32_t level) {
        const ZnRect r = Map()->levels[level].active;
        uint32_t freed = 0;
        for (auto it = seen.begin(); it != seen.end();) {
            const auto [l, x, y] = it->first;
            const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
            if (l == level && !inside) {
                ++freed;
                it = seen.erase(it);
            } else {
                ++it;
            }
        }
        uint32_t added = 0;
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) {
                ZnProp* got = nullptr;
                uint32_t used = 0;
                const uint32_t n = ZnMapGetSlot(Map(), level, x, y, &got, &used);
                if (seen.count({level, x, y})) {
                    // A cell that stayed keeps its own prop.
                    if (n != 1 || got->position.x != float(x) || got->position.y != float(y))
                        ++bad;
                    continue;
                }
                // A cell that entered is empty.
                if (n != 0)
                    ++bad;
                ZnProp p = MakeProp(&layer, float(x), float(y));
                ZnMapSetSlot(Map(), level, x, y, 1, 1, &p);
                seen[{level, x, y}] = 1;
                ++added;
            }
        return std::make_pair(freed, added);
    };
    ZonesUpdate(zones, AtTile(tx, ty), kCamera);
    for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l)
        mark(l);
    CRandom random;
    random.Seed(7);
    for (int step = 0; step < 120; ++step) {
        const uint32_t before = FreeListLength(Map(), 1);
        tx += int32_t(random.Get() % 13) - 4;
        ty += int32_t(random.Get() % 13) - 8;
        ZonesUpdate(zones, AtTile(tx, ty), kCamera);
        const uint32_t released = FreeListLength(Map(), 1) - before;
        uint32_t freed = 0;
        for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l) {
            const ZnLevel& level = Map()->levels[l];
            ASSERT_LT(level.rx, level.width);
            ASSERT_LT(level.ry, level.height);
            freed += mark(l).first;
        }
        ASSERT_EQ(released, freed) << step;
        ASSERT_EQ(bad, 0u) << step;
    }
    // The walk went far enough for every ring to wrap.
    EXPECT_GT(std::abs(tx - 400), 2 * 48);
}

// Level 0 moves by 4-tile blocks: after small moves its centre is the tile quotient by 4
// toward zero, after a jump (33 tiles or more) the tile rounded down to a multiple of 4.
TEST_F(ZnMapTest, MovesAndJumps) {
    struct Case {
        int32_t from, to;
        int32_t centre0;
        const char* what;
    } cases[] = {
        {0, -5, -4, "small move, toward zero"},  {27, -5, -4, "32 tiles is a move"},
        {28, -5, -8, "33 tiles is a jump"},      {0, 3, 0, "within a block"},
        {-3, 0, -4, "-3 and 0 share block 0"},    {-4, -7, -4, "-4 .. -7"},
        {100, 67, 64, "jump rounds down"},       {100, 68, 68, "move"},
    };
    const Rect2f map = {-76800, -76800, 76800, 76800};
    for (const Case& c : cases) {
        zones = ZonesCreate(map, 0);
        ZonesUpdate(zones, AtTile(c.from, c.from), kCamera);
        ExpectRect(Map()->levels[0].active, Window(0, c.from & ~3, c.from & ~3), "after the jump");
        const ZnRect before0 = Map()->levels[0].active;
        const uint32_t ring0 = Map()->levels[0].rx;
        ZonesUpdate(zones, AtTile(c.to, c.to), kCamera);
        ExpectRect(Map()->levels[0].active, Window(0, c.centre0, c.centre0), c.what);
        if (c.centre0 == (c.from & ~3)) {
            ExpectRect(Map()->levels[0].active, before0, c.what);
            EXPECT_EQ(Map()->levels[0].rx, ring0) << c.what;
        }
        for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l)
            ExpectRect(Map()->levels[l].active, Window(l, c.to >> l, c.to >> l), c.what);
        ZonesDestroy(zones);
        zones = nullptr;
    }
}

TEST_F(ZnMapTest, WindowsClipToTheMapAndRecentreWithinATileNotAtAll) {
    zones = ZonesCreate({0, 0, 9600, 9600}, 0);
    ZonesUpdate(zones, AtTile(2, 97), kCamera);
    ExpectRect(Map()->levels[1].active, {0, 24, 25, 50}, "clipped");
    ExpectRect(Map()->levels[0].active, {0, 72, 24, 100}, "clipped");
    const ZnLayer layer = MakeLayer(1, 1000);
    ZnProp p = MakeProp(&layer, 1, 1);
    ZnMapSetSlot(Map(), 1, 3, 40, 1, 1, &p);
    const uint32_t pool = Map()->pools[0].Count();
    // Within the tile: the same windows, the target changes the lists only.
    ZonesUpdate(zones, {2 * 96 + 95, 97 * 96 + 1, 7}, {1, 2, 3});
    EXPECT_EQ(Map()->m_propsInvalid, 0u);
    EXPECT_EQ(ZnMapGetSlot(Map(), 1, 3, 40, nullptr, nullptr), 1u);
    EXPECT_EQ(Map()->pools[0].Count(), pool);
    EXPECT_EQ(Map()->target.z, 3.0f);
    // A camera far off the map empties every window.
    ZonesUpdate(zones, {-100000, -100000, 0}, {0, 0, 0});
    for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l)
        ExpectRect(Map()->levels[l].active, {}, "off the map");
    EXPECT_EQ(FreeListLength(Map(), 1), 1u);
}

// Gathering reads, per level-L cell, the bit of visibility level L - 1; rows from the top.
TEST_F(ZnMapTest, GatherByVisibilityOfEachPass) {
    VisWords vis;
    zones = ZonesCreate(kBigMap, 0);
    ZonesUpdate(zones, kCamera, kCamera);
    const ZnLayer l1 = MakeLayer(1, 1000), l2 = MakeLayer(2, 1000);
    ZnProp a[2] = {MakeProp(&l1, 1, 0), MakeProp(&l1, 2, 0)};
    ZnProp b = MakeProp(&l1, 3, 0), c = MakeProp(&l1, 4, 0);
    ZnProp d = MakeProp(&l2, 5, 0), e = MakeProp(&l2, 6, 0);
    // Level 1 of this map: bit column x, bit row 799 - y; level 2: x and 399 - y.
    ZnMapSetSlot(Map(), 1, 200, 599, 2, 3, a);
    ZnMapSetSlot(Map(), 1, 201, 599, 1, 1, &b);
    ZnMapSetSlot(Map(), 1, 202, 600, 1, 1, &c);
    ZnMapSetSlot(Map(), 2, 100, 299, 1, 1, &d);
    ZnMapSetSlot(Map(), 2, 101, 299, 1, 1, &e);
    VisWords::Clear(0, 0, 200, 200);
    VisWords::Clear(1, 0, 200, 201);
    VisWords::Clear(0, 1, 100, 101);
    VisWords::Clear(1, 1, 100, 101);
    ZonesUpdate(zones, kCamera, {0, 0, 0});
    auto xs = [](const TArray<ZnProp*>& list) {
        std::vector<float> v;
        for (const ZnProp* p : list)
            v.push_back(p->position.x);
        return v;
    };
    EXPECT_EQ(xs(Map()->visibleProps[0]), (std::vector<float>{4, 3, 5}));
    EXPECT_EQ(xs(Map()->visibleProps[1]), (std::vector<float>{4, 1, 2, 5}));
    EXPECT_EQ(Map()->m_propsInvalid, 0u);
}

// At detail 3 the coarsest window reaches past its visibility level on the left, the
// right and the bottom (the camera in visibility chunk (25, 11): the level's columns start
// 26 cells right of the map's, its rows 2 cells above the map's top): those cells are not seen,
// every other one is, in row order.
TEST_F(ZnMapTest, GatherSkipsCellsOffTheVisibilityWindow) {
    VisWords vis;
    ZonesSetDetail(3);
    zones = ZonesCreate(kBigMap, 0);
    const Coord3f camera = {800 * 96 + 48, 1230 * 96 + 48, kCamera.z};
    ZonesUpdate(zones, camera, camera);
    const ZnLayer layer = MakeLayer(4, 1e6f);
    const ZnLevel& level = Map()->levels[4];
    const ZnRect r = level.active;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
            const ZnProp p = MakeProp(&layer, float(x), float(y));
            ZnMapSetSlot(Map(), 4, x, y, 1, 1, &p);
        }
    ZonesUpdate(zones, camera, {0, 0, 0});
    const uint32_t* end;
    const uint32_t* words = MapVisWindowGetLevel(0, 3, &end);
    const int32_t columns = MAP_VIS_CX >> 3, rowWords = (columns + 31) / 32;
    std::vector<std::pair<float, float>> want, got;
    bool left = false, right = false, below = false;
    for (int32_t y = r.y1 - 1; y >= r.y0; --y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
            const int32_t column = x - level.mapCell.x0 - 26, row = level.mapCell.y1 - 1 - y + 2;
            left |= column < 0;
            right |= column >= columns;
            below |= row * rowWords >= end - words;
            if (column >= 0 && column < columns && row * rowWords + column / 32 < end - words)
                want.push_back({float(x), float(y)});
        }
    ASSERT_TRUE(left && right && below);
    for (const ZnProp* p : Map()->visibleProps[0])
        got.push_back({p->position.x, p->position.y});
    EXPECT_EQ(got, want);
    EXPECT_EQ(Map()->visibleProps[1].Count(), want.size());
}

// Pass 0 draws a prop strictly within its level's reach in x and y; pass 1 all of them.
TEST_F(ZnMapTest, RenderCullsAtTheReachOnTheMainPassOnly) {
    VisWords vis;
    zones = ZonesCreate(kBigMap, 0);
    ZonesUpdate(zones, kCamera, kCamera);
    const ZnLayer layer = MakeLayer(1, 100000);
    ZnProp p[3] = {MakeProp(&layer, kCamera.x + 4416, kCamera.y),
                   MakeProp(&layer, kCamera.x + 4415.99f, kCamera.y),
                   MakeProp(&layer, kCamera.x, kCamera.y - 4416)};
    ZnMapSetSlot(Map(), 1, 220, 600, 3, 7, p);
    ZonesUpdate(zones, kCamera, {1, 1, 1});
    TArray<HGrModel> models;
    ZonesRender(zones, 0, 0.1f, 1, 9, &models);
    ZnProp* got = nullptr;
    uint32_t used;
    ASSERT_EQ(ZnMapGetSlot(Map(), 1, 220, 600, &got, &used), 3u);
    EXPECT_EQ(got[0].lastFrame, -1);
    EXPECT_EQ(got[1].lastFrame, 9);
    EXPECT_EQ(got[2].lastFrame, -1);
    ZonesRender(zones, 1, 0.1f, 1, 10, &models);
    EXPECT_EQ(got[0].lastFrame, 10);
    EXPECT_EQ(got[2].lastFrame, 10);
    // The lists must be rebuilt after a camera move before the next draw.
    Map()->m_propsInvalid = 1;
    EXPECT_DEATH(ZonesRender(zones, 0, 0.1f, 1, 11, &models), "!m_propsInvalid");
    EXPECT_DEATH(ZonesRender(zones, 0, 0.1f, 1, 11, nullptr), "models");
}

// A drawn prop fades out toward its own level's visible distance: halfway between the
// fade start and that distance, it is half seen.
TEST_F(ZnMapTest, DrawnPropsFadeToTheirOwnLevelsReach) {
    VisWords vis;
    zones = ZonesCreate(kBigMap, 0);
    ZonesUpdate(zones, kCamera, kCamera);
    const float reach[ZONE_LEVEL_COUNT] = {2208, 4416, 7296, 12288, 15360};
    ZnLayer layers[ZONE_LEVEL_COUNT];
    for (uint32_t level = 1; level < ZONE_LEVEL_COUNT; ++level) {
        layers[level] = MakeLayer(level, 1000);
        const float d = (1000 + reach[level]) / 2;
        const ZnProp p = MakeProp(&layers[level], kCamera.x + d, kCamera.y);
        const float side = float(96 << level);
        ZnMapSetSlot(Map(), level, int32_t(kCamera.x / side), int32_t(kCamera.y / side), 1, 1,
                     &p);
    }
    ZonesUpdate(zones, kCamera, {1, 1, 1});
    TArray<HGrModel> models;
    ZonesRender(zones, 0, 0.1f, 1, 9, &models);
    ASSERT_EQ(Map()->visibleProps[0].Count(), ZONE_LEVEL_COUNT - 1);
    for (const ZnProp* p : Map()->visibleProps[0]) {
        EXPECT_EQ(p->lastFrame, 9);
        EXPECT_NEAR(p->opacity, 0.5f, 6e-3) << int(p->level); // the fast square root
    }
}

TEST_F(ZnMapTest, DistanceOpacity) {
    zones = ZonesCreate(kBigMap, 0);
    ZonesUpdate(zones, {0, 0, 0}, {0, 0, 0});
    float farther = 3000, nearer = 1000, infinite = INFINITY;
    struct Case {
        float d;
        float* impostor;
        float opacity;
    } cases[] = {
        {0, nullptr, 1},       {2000, nullptr, 1},     {2001, nullptr, 0.9996f},
        {3208, nullptr, 0.5f}, {4415, nullptr, 0.0004f}, {4416, nullptr, 0},
        {9000, nullptr, 0},    {2500, &farther, 1},    {3708, &farther, 0.5f},
        {3208, &nearer, 0.5f}, {3208, &infinite, 0.5f},
    };
    for (const Case& c : cases) {
        const ZnLayer layer = MakeLayer(1, 2000, c.impostor);
        // Diagonal, so that both axes count.
        ZnProp p = MakeProp(&layer, c.d * 0.6f, -c.d * 0.8f);
        p.opacity = 0.25f;
        ZnMapComputeOpacity(Map(), &p);
        EXPECT_NEAR(p.opacity, c.opacity, 6e-3) << c.d; // the fast square root
    }
    // At the reach itself a new prop is not shown, whatever the fast root gives.
    const ZnLayer layer = MakeLayer(1, 2000);
    for (float d : {4416.0f, 4416.5f}) {
        ZnProp p = MakeProp(&layer, d, 0);
        ZnMapComputeOpacity(Map(), &p);
        EXPECT_EQ(p.opacity, 0.0f) << d;
    }
}

// Occluded for 1.5 s before it fades at 2 per second down to 0.2; back at 4 per second
// 0.5 s after it is free.
TEST_F(ZnMapTest, OcclusionFade) {
    const ZnLayer layer = MakeLayer(2, 1000);
    ZnProp p = MakeProp(&layer, 0, 0);
    auto run = [&](bool hit, int steps, float opacity, float delay, float elapsed = 0.125f) {
        for (int i = 0; i < steps; ++i)
            ZnMapFadeOcclusion(&p, hit, elapsed);
        EXPECT_NEAR(p.opacity, opacity, 1e-6) << hit << " " << steps;
        EXPECT_NEAR(p.occlusionFade, delay, 1e-6) << hit << " " << steps;
    };
    run(true, 8, 1, 0.5f); // 1 s: not yet fading
    run(false, 4, 1, 0.5f);
    p.occlusionFade = 1.5f;
    run(true, 12, 1, 0);
    run(true, 2, 0.5f, 0);
    run(true, 2, 0.2f, 0);
    run(true, 8, 0.2f, 0);
    run(false, 1, 0.2f, 0.45f, 0.45f);
    run(false, 1, 0.2f, 0.46f, 0.01f);
    run(false, 1, 0.2f, 0.5f, 0.25f);
    run(false, 1, 0.7f, 0.5f);
    run(false, 1, 1, 1.5f);

    const Coord2f a = {0, 0}, b = {100, 0};
    struct Case {
        Coord2f c;
        float r;
        bool hit;
    } cases[] = {{{50, 10}, 10, true}, {{50, 10.01f}, 10, false}, {{-5, 0}, 5, true},
                 {{-5.01f, 0}, 5, false}, {{108, 6}, 10, true},  {{108, 7}, 10, false}};
    for (const Case& c : cases)
        EXPECT_EQ(MathSegmentCircleIntersect(a, b, c.c, c.r), c.hit) << c.c.x << " " << c.c.y;
}

// ----- Windows grown by the populator

const Rect2f kWorld = {0, 0, 24576, 24576};

struct Grown {
    uint32_t level;
    int32_t x, y;
    uint32_t used;
    std::vector<uint32_t> bits; // position, forward, up, model index of each prop
    bool operator==(const Grown& o) const {
        return level == o.level && x == o.x && y == o.y && used == o.used && bits == o.bits;
    }
};

struct ZnMapGrowTest : ZnMapTest {
    TrnTerrain* terrain = nullptr;
    CLogCapture log; // model files are missing
    void SetUp() override {
        zones = ZonesCreate(kWorld, 0);
        terrain = TrnCreate(kWorld, 0);
        for (uint32_t j = 0; j <= terrain->dims.y; ++j)
            for (uint32_t i = 0; i <= terrain->dims.x; ++i)
                terrain->mapMgr.heights.At(i, j) = 100.0f + float((i * 7 + j * 3) % 5);
        ZonesSetTerrain(zones, terrain);
        // One layer per level 1..4 (spacing picks the level).
        const float spacing[] = {12, 25, 50, 100};
        std::vector<uint32_t> rc(4, 0), counts(4, 2), flags(8, 0);
        std::vector<float> space(spacing, spacing + 4), exclusion(4, 20), density(4, 0.6f),
            scale(4, 0.2f), thresholds = {0.5f, 1, 0.5f, 1, 0.5f, 1, 0.5f, 1};
        std::vector<uint8_t> pattern = {0, 1, 2, 0};
        std::u16string names;
        for (int i = 0; i < 8; ++i) {
            names += u"g" + std::u16string(1, char16_t(u'a' + i)) + u".mdl";
            names.push_back(0);
        }
        names.push_back(0);
        const ZnDefInput in = {4, rc.data(), space.data(), exclusion.data(), density.data(),
                               scale.data(), pattern.data(), counts.data(), thresholds.data(),
                               flags.data()};
        ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, in, names.c_str(), 1);
        // Clockwise: the inside lies right of each edge.
        const Coord2f poly[] = {{-100, -100}, {3000, 22000}, {24000, 24000}, {20000, 1000}};
        const int32_t rect[4] = {};
        IZones::Zone* zone =
            ZnZonePopAddZone(zones, def->id, 4, poly, 77, 200, uint32_t(-1), rect);
        ZnZonePopInsertZone(zones, zone);
    }
    void TearDown() override {
        if (zones)
            ZonesDestroy(zones);
        zones = nullptr;
        TrnDestroy(terrain);
    }
    std::vector<Grown> Snapshot() {
        std::vector<Grown> out;
        for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l) {
            const ZnRect r = Map()->levels[l].active;
            for (int32_t y = r.y0; y < r.y1; ++y)
                for (int32_t x = r.x0; x < r.x1; ++x) {
                    ZnProp* p = nullptr;
                    uint32_t used = 0;
                    const uint32_t n = ZnMapGetSlot(Map(), l, x, y, &p, &used);
                    Grown g = {l, x, y, n ? used : 0, {}};
                    for (uint32_t i = 0; i < n; ++i) {
                        for (const Coord3f* v : {&p[i].position, &p[i].forward, &p[i].up})
                            for (float f : {v->x, v->y, v->z})
                                g.bits.push_back(std::bit_cast<uint32_t>(f));
                        g.bits.push_back(p[i].modelIndex);
                        EXPECT_EQ(p[i].level, l);
                        EXPECT_TRUE(p[i].model);
                    }
                    out.push_back(g);
                }
        }
        return out;
    }
};

// A camera walk that slides the windows by strips grows the same props in every cell
// as filling the final windows afresh, and each of them is one of the placements the
// whole-map query lists; the props have the same bits on every build.
TEST_F(ZnMapGrowTest, CameraWalkMatchesFreshFillAndPlacementQuery) {
    VisWords vis;
    HandleStats start;
    HandleGetStats(&start);
    CRandom random;
    random.Seed(3);
    Coord3f c = AtTile(40, 40);
    ZonesUpdate(zones, c, c);
    TArray<HGrModel> models(1024);
    uint32_t drawn = 0;
    for (int step = 0; step < 60; ++step) {
        const bool jump = step % 17 == 16;
        const float reach = jump ? 12000 : 800;
        c.x += (random.GetFloat() - 0.45f) * reach;
        c.y += (random.GetFloat() - 0.45f) * reach;
        c.x = c.x < 0 ? 0 : c.x > kWorld.x1 ? kWorld.x1 : c.x;
        c.y = c.y < 0 ? 0 : c.y > kWorld.y1 ? kWorld.y1 : c.y;
        ZonesUpdate(zones, c, {c.x + 100, c.y, c.z});
        // Drawing fades the props by distance; it must not change what grows.
        models.Shrink(0);
        ZonesRender(zones, 0, 0.02f, 0.5f, uint32_t(step), &models);
        ZonesRender(zones, 1, 0.02f, 0.5f, uint32_t(step), &models);
        drawn += models.Count();
    }
    EXPECT_GT(drawn, 1000u);
    const std::vector<Grown> walked = Snapshot();
    uint32_t props = 0;
    uint32_t hash = 2166136261u;
    for (const Grown& g : walked) {
        props += uint32_t(g.bits.size() / 10);
        for (uint32_t w : g.bits)
            hash = (hash ^ w) * 16777619u;
    }
    EXPECT_GT(props, 3000u);
    // Freed props close their models: a rebuild leaves as many handles alive.
    HandleStats before, after;
    HandleGetStats(&before);
    ZnMapRebuild(zones);
    HandleGetStats(&after);
    EXPECT_EQ(after.allocCount, before.allocCount);
    const std::vector<Grown> fresh = Snapshot();
    ASSERT_EQ(walked.size(), fresh.size());
    for (size_t i = 0; i < walked.size(); ++i)
        ASSERT_EQ(walked[i], fresh[i]) << walked[i].level << " " << walked[i].x << " "
                                       << walked[i].y;

    TArray<ZnPlacement> placements;
    ZonesGetPlacements(zones, 1, false, &placements);
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, int> listed;
    for (const ZnPlacement& p : placements)
        ++listed[{std::bit_cast<uint32_t>(p.position.x), std::bit_cast<uint32_t>(p.position.y),
                  std::bit_cast<uint32_t>(p.forward.x)}];
    for (const Grown& g : walked)
        for (size_t i = 0; i < g.bits.size(); i += 10)
            ASSERT_TRUE(listed.count({g.bits[i], g.bits[i + 1], g.bits[i + 3]}))
                << g.level << " " << g.x << " " << g.y;
    // The query puts the windows back as they were, its refill moving the freed props'
    // models to the new ones: each stands where its prop does, at the listed scale.
    EXPECT_EQ(Snapshot(), walked);
    std::map<std::pair<uint32_t, uint32_t>, float> scales;
    for (const ZnPlacement& p : placements)
        scales[{std::bit_cast<uint32_t>(p.position.x), std::bit_cast<uint32_t>(p.position.y)}] =
            p.scale;
    uint32_t placed = 0;
    for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l) {
        const ZnRect r = Map()->levels[l].active;
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) {
                ZnProp* p = nullptr;
                const uint32_t n = ZnMapGetSlot(Map(), l, x, y, &p, nullptr);
                for (uint32_t i = 0; i < n; ++i, ++placed) {
                    const CModel* m = ModelGet(p[i].model);
                    char16_t file[64];
                    ModelGetFileName(p[i].model, 64, file);
                    ASSERT_EQ(std::u16string(file),
                              std::u16string(p[i].layer->modelNames[p[i].modelIndex]));
                    ASSERT_EQ(std::memcmp(&m->m_position, &p[i].position, sizeof(Coord3f)), 0);
                    ASSERT_EQ(std::memcmp(&m->m_forward, &p[i].forward, sizeof(Coord3f)), 0);
                    ASSERT_EQ(std::memcmp(&m->m_up, &p[i].up, sizeof(Coord3f)), 0);
                    EXPECT_EQ(m->m_scale,
                              (scales[{std::bit_cast<uint32_t>(p[i].position.x),
                                       std::bit_cast<uint32_t>(p[i].position.y)}]));
                }
            }
    }
    EXPECT_EQ(placed, props);
    ZonesUpdate(zones, c, c);
    EXPECT_EQ(hash, 433327761u) << props;
    // Destroying closes every prop's model.
    ZonesDestroy(zones);
    zones = nullptr;
    HandleGetStats(&after);
    EXPECT_EQ(after.allocCount, start.allocCount);
}

// The visible lists as each cell's own bit gives them (bit column and row of the cell
// in the visibility window around the camera's chunk), after walks that wrap the rings,
// clip the windows at the map's edges and jump; with bits cleared at random. At detail
// 3 the coarse windows reach past the visibility window on every side.
TEST_F(ZnMapGrowTest, GatheredListsMatchEachCellsBitsAsTheRingsWrap) {
    VisWords vis;
    CRandom random;
    random.Seed(11);
    uint32_t listed = 0;
    for (uint32_t detail : {1u, 3u}) {
        TearDown();
        ZonesSetDetail(detail);
        SetUp();
        Coord3f c = AtTile(40, 40);
        ZonesUpdate(zones, c, c);
        for (int step = 0; step < 40; ++step) {
            const float reach = step % 13 == 12 ? 12000 : 900;
            c.x += (random.GetFloat() - 0.5f) * reach;
            c.y += (random.GetFloat() - 0.5f) * reach;
            // Past the edges too: the visibility chunk stays at the map's.
            c.x = c.x < -500 ? -500 : c.x > kWorld.x1 + 500 ? kWorld.x1 + 500 : c.x;
            c.y = c.y < -500 ? -500 : c.y > kWorld.y1 + 500 ? kWorld.y1 + 500 : c.y;
            MapVisWindowFillVisible();
            for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t)
                for (uint32_t l = 0; l + 1 < ZONE_LEVEL_COUNT; ++l)
                    for (int k = 0; k < 3000; ++k)
                        VisWords::Clear(t, l, random.Get() % (MAP_VIS_CY >> l),
                                        random.Get() % (MAP_VIS_CX >> l));
            ZonesUpdate(zones, c, {c.x + 1, c.y, float(step)});
            const float cx = std::clamp(c.x, kWorld.x0, kWorld.x1);
            const float cy = std::clamp(c.y, kWorld.y0, kWorld.y1);
            const int32_t chunkX = int32_t(std::floor(double(cx - kWorld.x0) / 96)) >> 5;
            const int32_t chunkY = int32_t(std::floor(double(kWorld.y1 - cy) / 96)) >> 5;
            std::vector<const ZnProp*> want[2];
            for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l) {
                const ZnLevel& level = Map()->levels[l];
                const ZnRect r = level.active;
                const uint32_t columns = MAP_VIS_CX >> (l - 1), rowWords = (columns + 31) / 32;
                for (int32_t y = r.y1 - 1; y >= r.y0; --y)
                    for (int32_t x = r.x0; x < r.x1; ++x) {
                        const int32_t column = x - level.mapCell.x0 - ((chunkX - 12) * 32 >> l);
                        const int32_t row = level.mapCell.y1 - 1 - y - ((chunkY - 12) * 32 >> l);
                        ZnProp* p = nullptr;
                        const uint32_t n = ZnMapGetSlot(Map(), l, x, y, &p, nullptr);
                        for (uint32_t t = 0; t < 2; ++t) {
                            const uint32_t* end;
                            const uint32_t* words = MapVisWindowGetLevel(t, l - 1, &end);
                            if (row < 0 || column < 0 || uint32_t(column) >= columns ||
                                size_t(row) * rowWords + uint32_t(column) / 32 >=
                                    size_t(end - words))
                                continue;
                            if (words[size_t(row) * rowWords + uint32_t(column) / 32] >>
                                    (column & 31) &
                                1)
                                for (uint32_t i = 0; i < n; ++i)
                                    want[t].push_back(p + i);
                        }
                    }
            }
            for (uint32_t t = 0; t < 2; ++t) {
                const TArray<ZnProp*>& got = Map()->visibleProps[t];
                ASSERT_EQ(std::vector<const ZnProp*>(got.Ptr(), got.Ptr() + got.Count()), want[t])
                    << step << " pass " << t;
                listed += got.Count();
            }
        }
    }
    EXPECT_GT(listed, 20000u);
}

// Ground cover alone: one level-0 layer of two textured models over the whole map.
struct ZnMapGroundTest : ZnMapTest {
    TrnTerrain* terrain = nullptr;
    CLogCapture log; // model files are missing: the clusters draw quads
    void SetUp() override {
        zones = ZonesCreate(kWorld, 0);
        terrain = TrnCreate(kWorld, 0);
        for (uint32_t j = 0; j <= terrain->dims.y; ++j)
            for (uint32_t i = 0; i <= terrain->dims.x; ++i)
                terrain->mapMgr.heights.At(i, j) = 100.0f + float((i * 5 + j * 11) % 7);
        ZonesSetTerrain(zones, terrain);
        uint32_t rc = 0, counts = 2, flags[2] = {0, 0};
        float spacing = 3, exclusion = 10, density = 0.9f, scale = 0.2f,
              thresholds[2] = {0.5f, 1};
        uint8_t pattern = 1;
        const char16_t names[] = u"ga.mdl\0gb.mdl\0";
        const char16_t* grass[2] = {names, names + 7};
        const uint32_t sizes[4] = {32, 32, 64, 32};
        ZnModelsSetTextureSizes(&zones->models, 2, grass, sizes);
        const ZnDefInput in = {1,       &rc,   &spacing,   &exclusion, &density,
                               &scale,  &pattern, &counts, thresholds, flags};
        ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, in, names, 1);
        const Coord2f poly[] = {{-100, -100}, {3000, 22000}, {24000, 24000}, {20000, 1000}};
        const int32_t rect[4] = {};
        ZnZonePopInsertZone(
            zones, ZnZonePopAddZone(zones, def->id, 4, poly, 5, 200, uint32_t(-1), rect));
        ZnMapRebuild(zones);
    }
    void TearDown() override {
        if (zones)
            ZonesDestroy(zones);
        zones = nullptr;
        TrnDestroy(terrain);
    }
    // Each level-0 cell's props and each block's cluster, as bits.
    std::vector<std::vector<uint32_t>> Snapshot() {
        std::vector<std::vector<uint32_t>> out;
        const ZnRect r = Map()->levels[0].active;
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) {
                ZnProp* p = nullptr;
                uint32_t used = 0;
                const uint32_t n = ZnMapGetSlot(Map(), 0, x, y, &p, &used);
                std::vector<uint32_t> cell = {uint32_t(x), uint32_t(y), n ? used : 0};
                for (uint32_t i = 0; i < n; ++i) {
                    for (const Coord3f* v : {&p[i].position, &p[i].forward, &p[i].up})
                        for (float f : {v->x, v->y, v->z})
                            cell.push_back(std::bit_cast<uint32_t>(f));
                    cell.push_back(p[i].texIndex);
                    cell.push_back(p[i].modelIndex);
                }
                out.push_back(cell);
            }
        std::vector<std::vector<uint32_t>> clusters;
        for (const ZnCluster& c : Map()->clusters) {
            if (!c.model)
                continue;
            std::vector<uint32_t> bits = {
                std::bit_cast<uint32_t>(c.x), std::bit_cast<uint32_t>(c.y),
                std::bit_cast<uint32_t>(c.z), std::bit_cast<uint32_t>(c.lightOffset.x),
                std::bit_cast<uint32_t>(c.lightOffset.y), c.flags};
            // The block's quads as they were placed: position, normal, texture set.
            const auto* g = static_cast<const CIGrGeoset*>(
                IGrModelGetSubmodelGeometry(IGrModelFromHandle(c.model), 0));
            std::vector<float> v(8 * size_t(IGrGeosetGetVertexCount(g)));
            std::vector<uint16_t> indices(IGrGeosetGetIndexCount(g));
            uint32_t vo = 0, io = 0;
            IGrGeosetAppend(g, v.data(), 0x105, indices.data(), &GR_MATRIX_IDENTITY,
                            &GR_MATRIX_IDENTITY, &vo, &io);
            for (float f : v)
                bits.push_back(std::bit_cast<uint32_t>(f));
            clusters.push_back(bits);
        }
        std::sort(clusters.begin(), clusters.end());
        out.insert(out.end(), clusters.begin(), clusters.end());
        return out;
    }
};

// A walk that slides the level-0 window by strips, past the map's edges and with
// jumps, leaves the same ground cover and the same clusters as filling it afresh.
TEST_F(ZnMapGroundTest, WalkedGroundCoverMatchesAFreshFill) {
    VisWords vis;
    CRandom random;
    random.Seed(5);
    const Coord3f start = AtTile(40, 40);
    Coord3f c = start;
    ZonesUpdate(zones, c, c);
    HandleStats first, last;
    HandleGetStats(&first);
    uint32_t clusters = 0;
    for (int step = 0; step < 80; ++step) {
        const float reach = step % 23 == 22 ? 12000 : 500;
        c.x += (random.GetFloat() - 0.45f) * reach;
        c.y += (random.GetFloat() - 0.45f) * reach;
        c.x = c.x < 0 ? 0 : c.x > kWorld.x1 ? kWorld.x1 : c.x;
        c.y = c.y < 0 ? 0 : c.y > kWorld.y1 ? kWorld.y1 : c.y;
        ZonesUpdate(zones, c, c);
        clusters += Map()->visibleClusters[0].Count();
    }
    EXPECT_GT(clusters, 500u);
    const auto walked = Snapshot();
    size_t props = 0; // 11 words each, after the cell's three
    const ZnRect r = Map()->levels[0].active;
    for (size_t i = 0; i < size_t(r.x1 - r.x0) * size_t(r.y1 - r.y0); ++i)
        props += (walked[i].size() - 3) / 11;
    EXPECT_GT(props, 1000u);
    ZnMapRebuild(zones);
    const auto fresh = Snapshot();
    ASSERT_EQ(walked.size(), fresh.size());
    for (size_t i = 0; i < walked.size(); ++i)
        ASSERT_EQ(walked[i], fresh[i]) << i;
    // Back where it began, as many clusters and geosets alive: none leaked on the way.
    ZonesUpdate(zones, start, start);
    HandleGetStats(&last);
    EXPECT_EQ(last.allocCount, first.allocCount);
}

// Ground cover under props of every coarser level, which it keeps its spacing from.
struct ZnMapAheadTest : ZnMapGroundTest {
    void SetUp() override {
        zones = ZonesCreate(kWorld, 0);
        terrain = TrnCreate(kWorld, 0);
        for (uint32_t j = 0; j <= terrain->dims.y; ++j)
            for (uint32_t i = 0; i <= terrain->dims.x; ++i)
                terrain->mapMgr.heights.At(i, j) = 100.0f + float((i * 5 + j * 11) % 7);
        ZonesSetTerrain(zones, terrain);
        std::vector<uint32_t> rc(5, 0), counts(5, 2), flags(10, 0);
        std::vector<float> spacing = {3, 12, 25, 50, 100}, exclusion(5, 40),
                           density = {0.9f, 0.6f, 0.5f, 0.5f, 0.5f}, scale(5, 0.2f), thresholds;
        std::vector<uint8_t> pattern = {1, 0, 1, 2, 0};
        std::u16string names;
        for (int i = 0; i < 10; ++i) {
            thresholds.push_back(i % 2 ? 1.0f : 0.5f);
            names += u"g" + std::u16string(1, char16_t(u'a' + i)) + u".mdl";
            names.push_back(0);
        }
        names.push_back(0);
        const char16_t* grass[2] = {names.c_str(), names.c_str() + 7};
        const uint32_t sizes[4] = {32, 32, 64, 32};
        ZnModelsSetTextureSizes(&zones->models, 2, grass, sizes);
        const ZnDefInput in = {5, rc.data(), spacing.data(), exclusion.data(), density.data(),
                               scale.data(), pattern.data(), counts.data(), thresholds.data(),
                               flags.data()};
        ZnDef* def = ZnDefCreate(&zones->defs, 0, nullptr, in, names.c_str(), 1);
        const Coord2f poly[] = {{-100, -100}, {3000, 22000}, {24000, 24000}, {20000, 1000}};
        const int32_t rect[4] = {};
        ZnZonePopInsertZone(
            zones, ZnZonePopAddZone(zones, def->id, 4, poly, 5, 200, uint32_t(-1), rect));
        ZnMapRebuild(zones);
    }
    // The ground cover, then the coarser levels' props, as bits.
    std::vector<std::vector<uint32_t>> Everything() {
        std::vector<std::vector<uint32_t>> out = Snapshot();
        for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l) {
            const ZnRect r = Map()->levels[l].active;
            for (int32_t y = r.y0; y < r.y1; ++y)
                for (int32_t x = r.x0; x < r.x1; ++x) {
                    ZnProp* p = nullptr;
                    uint32_t used = 0;
                    const uint32_t n = ZnMapGetSlot(Map(), l, x, y, &p, &used);
                    std::vector<uint32_t> cell = {l, uint32_t(x), uint32_t(y), n ? used : 0};
                    for (uint32_t i = 0; i < n; ++i)
                        for (float f : {p[i].position.x, p[i].position.y, p[i].forward.x})
                            cell.push_back(std::bit_cast<uint32_t>(f));
                    out.push_back(cell);
                }
        }
        return out;
    }
    // The cells the last step right took in hold what they grow now.
    void ExpectStripGrownNow() {
        const ZnRect r = Map()->levels[0].active;
        uint32_t props = 0;
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x1 - 4; x < r.x1; ++x) {
                ZnProp want[SLOTS_PER_CHUNK];
                uint32_t wantUsed = 0, used = 0;
                const uint32_t n = ZnPopFillCellProps(zones, 0, x, y, want, &wantUsed);
                ZnProp* got = nullptr;
                ASSERT_EQ(ZnMapGetSlot(Map(), 0, x, y, &got, &used), n) << x << " " << y;
                for (uint32_t i = 0; i < n; ++i, ++props)
                    ASSERT_EQ(std::memcmp(&got[i].position, &want[i].position, sizeof(Coord3f)), 0)
                        << x << " " << y;
            }
        EXPECT_GT(props, 100u);
    }
    uint32_t AheadCells() {
        uint32_t n = 0;
        for (const ZnAheadStrip& s : Map()->ahead.strips)
            n += s.done;
        return n;
    }
};

// A camera at run speed, turning now and then: the window's steps take their strips
// from the cells filled ahead, and every level holds what a fresh fill grows.
TEST_F(ZnMapAheadTest, StepsTakeTheCellsFilledAheadAndGrowTheSame) {
    VisWords vis;
    CRandom random;
    random.Seed(7);
    Coord3f c = AtTile(128, 128);
    ZonesUpdate(zones, c, c);
    float dx = 0, dy = 0;
    for (int step = 0; step < 700; ++step) {
        if (step % 90 == 0) {
            const float angle = random.GetFloat() * 6.2831855f;
            dx = 30 * std::cos(angle);
            dy = 30 * std::sin(angle);
        }
        c.x = std::clamp(c.x + dx, 3000.0f, kWorld.x1 - 3000);
        c.y = std::clamp(c.y + dy, 3000.0f, kWorld.y1 - 3000);
        ZonesUpdate(zones, c, c);
    }
    // Most of each step's strip came from the cells filled ahead: those of the steps the
    // camera heads for are filled first (filled last, only a few hundred are ready).
    EXPECT_GT(Map()->ahead.placed, 6000u);
    const auto walked = Everything();
    ZnMapRebuild(zones);
    EXPECT_EQ(AheadCells(), 0u);
    const auto fresh = Everything();
    ASSERT_EQ(walked.size(), fresh.size());
    for (size_t i = 0; i < walked.size(); ++i)
        ASSERT_EQ(walked[i], fresh[i]) << i;
}

// A coarser window that leaves a cell the strips' spacing test reads (its own coarser
// cell, or the one left of it) drops the strips, and the step grows what the windows
// hold now; a move that keeps every such cell keeps the strips.
TEST_F(ZnMapAheadTest, ACoarserMoveOffTheReadCellsDropsTheStrips) {
    VisWords vis;
    const Coord3f c = AtTile(128, 128), away = AtTile(10, 10);
    const uint32_t strip = uint32_t(2 * ZnMapLevelExtent(0, 1) * 4);
    struct Case {
        uint32_t level;
        int32_t cx, cy;
        bool kept;
    };
    // The step right takes in level-0 columns 152..155: level-1 columns 76 and 77,
    // whose left neighbour is 75. Level 1's window starts at column 76 when centred
    // on 100.
    const Case cases[] = {{1, 65, 64, true},     {1, 99, 64, true},     {1, 100, 64, false},
                          {2, -100, -100, false}, {3, -100, -100, false}, {4, -100, -100, false}};
    for (const Case& k : cases) {
        ZonesUpdate(zones, away, away);
        ZonesUpdate(zones, c, c);
        ZnMapAheadFill(zones, 100000);
        ASSERT_EQ(AheadCells(), 4 * strip);
        const uint32_t placed = Map()->ahead.placed;
        ZnMapRecenterLevel(zones, k.level, k.cx, k.cy);
        // The strip of the step right; the others lie elsewhere.
        EXPECT_EQ(Map()->ahead.strips[0].done, k.kept ? strip : 0u) << k.level << " " << k.cx;
        ZnMapRecenterLevel(zones, 0, 128 + 4, 128);
        EXPECT_EQ(Map()->ahead.placed - placed, k.kept ? strip : 0u);
        ExpectStripGrownNow();
    }
}

// Nothing is filled ahead while a strip's reads lie off a coarser window: they could
// come back with other props.
TEST_F(ZnMapAheadTest, NoFillWhileTheReadCellsAreOffTheirWindow) {
    VisWords vis;
    const Coord3f c = AtTile(128, 128);
    ZonesUpdate(zones, c, c);
    ZnMapRecenterLevel(zones, 2, 8, 8);
    ZnMapAheadFill(zones, 100000);
    EXPECT_EQ(AheadCells(), 0u);
    ZnMapRecenterLevel(zones, 2, 32, 32);
    ZnMapRecenterLevel(zones, 0, 128 + 4, 128);
    ExpectStripGrownNow();
}

// Other ground drops the strips.
TEST_F(ZnMapAheadTest, NewGroundDropsTheStrips) {
    VisWords vis;
    const Coord3f c = AtTile(128, 128);
    ZonesUpdate(zones, c, c);
    ZnMapAheadFill(zones, 100000);
    TrnTerrain* other = TrnCreate(kWorld, 0);
    for (uint32_t j = 0; j <= other->dims.y; ++j)
        for (uint32_t i = 0; i <= other->dims.x; ++i)
            other->mapMgr.heights.At(i, j) = 90.0f + float((i * 3 + j * 7) % 11);
    ZonesSetTerrain(zones, other);
    EXPECT_EQ(AheadCells(), 0u);
    ZnMapRecenterLevel(zones, 0, 128 + 4, 128);
    ExpectStripGrownNow();
    ZonesSetTerrain(zones, terrain);
    TrnDestroy(other);
}

} // namespace
