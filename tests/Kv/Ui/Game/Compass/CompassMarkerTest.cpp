// The compass's marker layer: visibility over the explored grid, the atlas cells and
// groups, the per-frame quads with their alphas, and the hit and near-point tests.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/Compass/CompassMarker.h"
#include "Kv/Ui/UiContext.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrDynaset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

TEST(CompassMarkerRules, AlphaByDistanceFromTheCentre) {
    const struct {
        float r;
        uint32_t alpha; // worked by hand from the formulas
    } rows[] = {
        {0.0f, 0},         {0.05f, 77},      // 158.1 x 0.05 / 0.1015625 = 77.83
        {0.1015f, 158},                      // 157.99
        {0.1015625f, 158},                   // the flat band starts
        {0.2f, 158},       {0.328125f, 158}, // still the band (the edge formula is for r above it)
        {0.36f, 171},                        // 0.031875 / 0.078125 x 33.15 + 158.1 = 171.63
        {0.40625f, 191},                     // 191.25 at the rim itself
        {0.41f, 191},                        // beyond: on the rim
        {1.0f, 191},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CompassMarkerAlpha(row.r, false), row.alpha) << row.r;
    EXPECT_EQ(CompassMarkerAlpha(0, true), 255u);
    EXPECT_EQ(CompassMarkerAlpha(0.2f, true), 255u);
}

TEST(CompassMarkerRules, VisibilityOverTheExploredGrid) {
    // A 4 x 3 grid, rows bit after bit: blocks (1, 0) and (2, 2) explored; the array holds
    // the first word only. The map starts at world (0, 0) and is 9,600 high; the reference
    // rectangle puts the map's first texel at grid texel (32, 0), block 1.
    const uint32_t words[1] = {1u << 1 | 1u << 10};
    CompassMarkerGrid grid = {};
    grid.bits = {words, 1, {4, 3}};
    grid.ref = {32, 0, 132, 100};
    grid.mapRect = {0, 0, 9600, 9600};
    const auto at = [](float tx, float ty) {
        return Coord2f{tx * 96, 9600 - ty * 96};
    }; // map texel -> world
    const struct {
        const char* what;
        uint32_t flags;
        Coord2f point;
        bool fully;
        bool visible;
    } rows[] = {
        {"explored block (1, 0)", 0x2, at(0.5f, 0.5f), false, true},
        {"last texel of block (1, 0)", 0x2, at(31.9f, 31.9f), false, true},
        {"block (2, 0) not explored", 0x2, at(32.1f, 0.5f), false, false},
        {"block (2, 2): bit 10", 0x2, at(32.5f, 64.5f), false, true},
        {"without 0x2 never", 0x1, at(0.5f, 0.5f), false, false},
        {"without 0x2, fully explored", 0x0, at(0.5f, 0.5f), true, false},
        {"0x1 on unexplored ground", 0x3, at(32.1f, 0.5f), false, true},
        {"fully explored map", 0x2, at(32.1f, 0.5f), true, true},
        // Mended: blocks off the server's grid are unexplored instead of asserting.
        {"right of the grid", 0x2, at(100, 0.5f), false, false},
        {"below the grid", 0x2, at(0.5f, 100), false, false},
        {"left of the map, still on the grid: block (0, 0)", 0x2, {-200, 9500}, false, false},
        {"above the map (negative row)", 0x2, {10, 9700}, false, false},
        {"not finite", 0x2, {NAN, 9500}, false, false},
    };
    for (const auto& row : rows) {
        grid.fullyExplored = row.fully;
        EXPECT_EQ(CompassMarkerIsVisible(row.flags, row.point, grid), row.visible) << row.what;
    }
    grid.fullyExplored = false;
    // A bit past the array is unset: block (0, 2) is bit 8 of word 0, block (2, 2) at a
    // row of 16 would be bit 34 (word 1, absent).
    grid.bits.dims = {16, 3};
    EXPECT_FALSE(CompassMarkerIsVisible(0x2, at(32.5f, 64.5f), grid));
    // No grid columns: shown.
    grid.bits.dims = {0, 0};
    EXPECT_TRUE(CompassMarkerIsVisible(0x2, at(32.1f, 0.5f), grid));
    // An empty reference rectangle puts every marker on its corner's block.
    grid.bits.dims = {4, 3};
    grid.ref = {32, 0, 32, 0};
    EXPECT_TRUE(CompassMarkerIsVisible(0x2, at(90, 90), grid));
    grid.ref = {64, 0, 0, 0};
    EXPECT_FALSE(CompassMarkerIsVisible(0x2, at(0.5f, 0.5f), grid));
}

const Rect2f COMPASS_MARKER_RECT = {0, 18.2f, 181.8f, 200}; // W = H = 181.8

class CompassMarkerTest : public UiKitTest {
protected:
    void SetUp() override {
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_PARTY_CLI, PartyCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_PARTY_CLI, PartyCliContextDestroy);
        UiKitTest::SetUp();
        UiContextCreate();
        MissionCliTestSetMap(1);
    }
    void TearDown() override {
        CompassMarkerDestroy(m_layer);
        UiContextDestroy();
        MissionCliTestSetMap(0);
        UiKitTest::TearDown();
    }
    // Team colour, flags, icon file.
    static void Marker(uint32_t id, float x, float y, uint32_t flags, uint32_t team = 0) {
        CharCliMarkerSet(id, x, y, 0, team, flags, 5000 + id, u"tip");
    }
    void Create() { m_layer = CompassMarkerCreate(0, COMPASS_MARKER_RECT); }
    void Draw(const Coord2f& centre = {1000, 1000}, const Coord2f& dir = {0, 1}) {
        CompassMarkerUpdate(m_layer, centre, dir);
    }
    // The group's vertices as last written.
    std::vector<CompassMarkerVertex> Vertices(uint32_t group) const {
        const CIGrDynaset* dynaset = IGrDynasetResolve(m_layer->groups[group]->dynaset);
        const auto* v = reinterpret_cast<const CompassMarkerVertex*>(dynaset->m_vertexData.Ptr());
        return std::vector<CompassMarkerVertex>(v, v + dynaset->m_vertexCount);
    }
    const CompassMarkerEntry& Entry(uint32_t id) const { return m_layer->entries[id]; }
    CompassMarker* m_layer = nullptr;
};

TEST_F(CompassMarkerTest, AtlasCellsAndGroups) {
    // Markers 1..16 fill the first group's cells; 20 has no 0x2 and takes none; the next
    // marker with 0x2 opens the second group.
    for (uint32_t id = 1; id <= 16; ++id)
        Marker(id, 1000 + id, 1000, 0x3);
    Marker(20, 1000, 1000, 0x1);
    Create();
    ASSERT_EQ(m_layer->groups.Count(), 1u);
    EXPECT_TRUE(m_layer->groups[0]->model);
    EXPECT_TRUE(m_layer->groups[0]->atlas);
    EXPECT_TRUE(m_layer->groups[0]->dynaset);
    EXPECT_EQ(Entry(1).slot, 0u);
    EXPECT_EQ(Entry(16).slot, 15u);
    EXPECT_FALSE(Entry(20).hasCell);
    EXPECT_FALSE(Entry(20).visible);
    Marker(21, 1000, 1000, 0x2);
    CompassMarkerChanged(m_layer, 21);
    ASSERT_EQ(m_layer->groups.Count(), 2u);
    EXPECT_EQ(Entry(21).slot, 16u);
    // Updating keeps the cell, twice over.
    Marker(5, 3000, 3000, 0x3);
    CompassMarkerChanged(m_layer, 5);
    CompassMarkerChanged(m_layer, 5);
    EXPECT_EQ(Entry(5).slot, 4u);
    EXPECT_EQ(m_layer->nextSlot, 17u);
    // A marker the character client does not have is skipped; so is one past its bound.
    CompassMarkerChanged(m_layer, 30);
    CompassMarkerChanged(m_layer, CHAR_CLI_MARKER_LIMIT + 7);
    EXPECT_EQ(m_layer->entries.Count(), 22u);
    // The 17th marker's quad is in the second group, at cell 0 of its atlas.
    Draw();
    EXPECT_EQ(Vertices(0).size(), 16u * 4);
    const std::vector<CompassMarkerVertex> second = Vertices(1);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0].u, 0.0f);
    EXPECT_EQ(second[0].v, 0.0f);
    EXPECT_EQ(second[3].u, 0.25f);
    EXPECT_EQ(second[3].v, 0.25f);
    // Marker 16 (slot 15): column 3, row 3.
    const std::vector<CompassMarkerVertex> first = Vertices(0);
    EXPECT_EQ(first[15 * 4].u, 0.75f);
    EXPECT_EQ(first[15 * 4].v, 0.75f);
    // A removed marker keeps its entry but is no longer drawn.
    CharCliMarkerRemove(21);
    Draw();
    EXPECT_TRUE(Vertices(1).empty());
}

TEST_F(CompassMarkerTest, QuadsRimCentreAndHits) {
    Marker(1, 1000, 1000, 0x2); // at the centre: alpha 0
    Marker(2, 7000, 1000, 0x2); // 6,000 east: on the rim, 191
    Marker(3, 1000, 2500, 0x2); // 1,500 north: |d| = 0.1354, 158
    Create();
    Draw();
    const std::vector<CompassMarkerVertex> v = Vertices(0);
    ASSERT_EQ(v.size(), 12u);
    const float size = 181.8f, half = size * 16 / 256;
    const struct {
        uint32_t quad;
        float px, py; // worked by hand: ((0.5 + d) x 181.8, (0.5 + d) x 181.8 + 18.2)
        uint32_t alpha;
    } rows[] = {
        {0, 90.9f, 109.1f, 0},
        {1, 0.90625f * size, 109.1f, 191},
        {2, 90.9f, (0.5f + 1500 * 0.40625f / 4500) * size + 18.2f, 158},
    };
    for (const auto& row : rows) {
        const CompassMarkerVertex* q = &v[row.quad * 4];
        EXPECT_NEAR(q[0].x, row.px - half, 1e-3) << row.quad;
        EXPECT_NEAR(q[0].y, row.py + half, 1e-3) << row.quad;
        EXPECT_NEAR(q[3].x, row.px + half, 1e-3) << row.quad;
        EXPECT_NEAR(q[3].y, row.py - half, 1e-3) << row.quad;
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(q[i].color, row.alpha << 24 | 0xFFFFFF) << row.quad;
    }
    EXPECT_EQ(IGrDynasetResolve(m_layer->groups[0]->dynaset)->m_index.Count(), 18u);
    // Turned to look east: the east marker is straight up.
    Draw({1000, 1000}, {1, 0});
    EXPECT_NEAR(Entry(2).px, 90.9f, 1e-3);
    EXPECT_NEAR(Entry(2).py, 0.90625f * size + 18.2f, 1e-3);
    Draw();

    // Hit test: within 12 / 256 of the width, the nearest, the first on a tie.
    Coord2f at = {};
    const float reach = std::sqrt(COMPASS_MARKER_HIT_SQ) * size; // 8.52 pixels
    EXPECT_EQ(CompassMarkerHitTest(m_layer, {Entry(2).px - reach * 0.99f, Entry(2).py}, &at), 2u);
    EXPECT_NEAR(at.x, Entry(2).px, 1e-4);
    EXPECT_EQ(CompassMarkerHitTest(m_layer, {Entry(2).px - reach * 1.01f, Entry(2).py}, &at), 0u);
    // Hovered: opaque.
    CompassMarkerSetHovered(m_layer, 1);
    Draw();
    EXPECT_EQ(Vertices(0)[0].color, 0xFFFFFFFFu);
    // Two markers at one place: the first entry wins the hit, the later one the near point.
    Marker(4, 1000, 2500, 0x2);
    CompassMarkerChanged(m_layer, 4);
    Draw();
    EXPECT_EQ(CompassMarkerHitTest(m_layer, {Entry(3).px, Entry(3).py}, nullptr), 3u);
    EXPECT_EQ(CompassMarkerNear(m_layer, {1000, 2500}), 4u);
    // Near: (d x 0.40625 / 4500)^2 <= 0.002197265625, i.e. d <= 519.23.
    EXPECT_EQ(CompassMarkerNear(m_layer, {7000 + 519, 1000}), 2u);
    EXPECT_EQ(CompassMarkerNear(m_layer, {7000 + 520, 1000}), 0u);
}

TEST_F(CompassMarkerTest, ExploredBitsChangeVisibility) {
    // A grid of 8 x 8 blocks with nothing explored: markers with 0x2 alone are hidden.
    CharCliContext* context = CharCliContextGet();
    context->mapDims = {8, 8};
    context->mapBits.SetCount(2);
    context->mapBits[0] = context->mapBits[1] = 0;
    Marker(1, 1000, 1000, 0x2);
    Marker(2, 1000, 1000, 0x3);
    Create();
    // Every marker on block (0, 0), whatever the test mission's placement.
    m_layer->ref = {0, 0, 0, 0};
    CompassMarkerExploredChanged(m_layer);
    EXPECT_FALSE(Entry(1).visible);
    EXPECT_TRUE(Entry(1).hasCell) << "0x2 takes a cell while hidden";
    EXPECT_TRUE(Entry(2).visible);
    context->mapBits[0] = 1;
    CompassMarkerExploredChanged(m_layer);
    EXPECT_TRUE(Entry(1).visible);
    Draw();
    EXPECT_EQ(Vertices(0).size(), 8u);
    // The server's bits shrink below the block: unexplored again, nothing asserts.
    context->mapDims = {0, 0};
    CompassMarkerExploredChanged(m_layer);
    EXPECT_TRUE(Entry(1).visible) << "no grid columns: shown";
    context->mapDims = {8, 8};
    context->mapBits.SetCount(0);
    CompassMarkerExploredChanged(m_layer);
    EXPECT_FALSE(Entry(1).visible);
}

} // namespace
