/*
 * Checks how a terrain is sized and created blank, and how the chunk manager hands out, recycles
 * and links chunk records. Sizes reach the manager in cells of 96 units, and 32 cells make a chunk
 * of 3072 units, so a grid of {96, 64} cells holds 3 x 2 chunks. A manager gets its grid from
 * Init, lends records through GetOrCreate and Release, and is ended by Destroy. Broken caller
 * rules stop the process on an assertion, which the death tests recognise by its text.
 */
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Rtl/Handle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::HasSubstr;

// Widths are rounded to the nearest cell first and then up to a whole chunk: 3100 / 96 is 32.29,
// hence 32 cells and not 64, while exactly 33 cells take 64. A width of 0 gives 64. The corner
// (x0, y1) stays put and the other two sides move, so a width of 3000 from -500 ends at -500 +
// 3072 = 2572.
TEST(TrnCalcDims, RoundsToChunksAndHangsFromTopLeft) {
    struct Case {
        float width;
        uint32_t cells;
    } cases[] = {{0, 64},       {3000, 32},          {3100, 32},   {3072, 32},
                 {96 * 33, 64},     {96 * 4096, 4096}, {96 * 4096 + 47, 4096}};
    for (const Case& c : cases) {
        Coord2u dims;
        Rect2f rect;
        TrnCalcDims({-500, -700, -500 + c.width, 300}, &dims, &rect);
        EXPECT_EQ(dims.x, c.cells) << c.width;
        EXPECT_EQ(dims.y, 32u);
        EXPECT_EQ(rect.x0, -500);
        EXPECT_EQ(rect.y1, 300);
        EXPECT_EQ(rect.x1, -500 + 96.0f * float(c.cells));
        EXPECT_EQ(rect.y0, 300 - 96.0f * 32);
    }
}

// The limit applies after rounding to cells: 47 units past 4096 cells passes in the test above, 60
// units past fails here.
TEST(TrnCalcDimsDeathTest, BoundsAreCallerErrors) {
    Coord2u dims;
    Rect2f rect;
    // 4,096.625 cells round to 4,097.
    EXPECT_DEATH(TrnCalcDims({0, 0, 96 * 4096 + 60, 96}, &dims, &rect), HasSubstr("adjDims->x <= 4096"));
    EXPECT_DEATH(TrnCalcDims({0, 0, 96, 96 * 4097}, &dims, &rect), HasSubstr("adjDims->y <= 4096"));
    EXPECT_DEATH(TrnCalcDims({0, 0, -1, 96}, &dims, &rect), HasSubstr("mapRect.x1 - mapRect.x0 >= 0"));
}

// A height of 6000 units is 62.5 cells, which become 64 and put y0 at 3000 - 6144 = -3144, below
// the -3000 asked for. The sample grids have one row and column more than there are cells, 33 x 65
// here, and that last row and column hold 0 instead of the blank height and light.
TEST(TrnCreate, BlankTerrain) {
    TrnTerrain* t = TrnCreate({0, -3000, 3100, 3000}, 0x20);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->type, TERRAIN_TYPE_CLIENT);
    EXPECT_EQ(t->dims.x, 32u);
    EXPECT_EQ(t->dims.y, 64u);
    EXPECT_EQ(t->chunkDims.x, 1u);
    EXPECT_EQ(t->chunkDims.y, 2u);
    EXPECT_EQ(t->chunkMgr.m_gridDims.x, 1u);
    EXPECT_EQ(t->tex.materialSet, 1u);
    EXPECT_EQ(t->rect.y0, 3000 - 64 * 96.0f);
    for (uint32_t y = 0; y <= 64; ++y) {
        for (uint32_t x = 0; x <= 32; ++x) {
            bool border = x == 32 || y == 64;
            ASSERT_EQ(t->mapMgr.heights.At(x, y), border ? 0.0f : -100.0f) << x << "," << y;
            ASSERT_EQ(t->mapMgr.light.At(x, y), border ? 0 : 255) << x << "," << y;
            ASSERT_EQ(t->mapMgr.tiles.At(x, y), 0);
        }
    }
    EXPECT_EQ(t->mapMgr.GetTileCount(), 1u);
    EXPECT_EQ(TrnGetTileValue(t, 5, 5), 0u);
    // Shadows are kept run-length coded: an empty bitmap of 272 rows takes two bytes a row, 544 in
    // all. Both chunks point at the same bytes, so neither may treat them as its own to change.
    EXPECT_EQ(t->mapMgr.shadows.Get(0, 1).bytes, 544u);
    EXPECT_EQ(t->mapMgr.shadows.Get(0, 0).data, t->mapMgr.shadows.Get(0, 1).data);
    ASSERT_EQ(t->tex.tileSet.Count(), 1u); // tile 0, which every sample names, is the solid white tile
    EXPECT_EQ(std::u16string(t->tex.tileSet.Name(0)), u"SolidWhite");
    EXPECT_EQ(t->tex.shadowColour, 0u);
    TrnDestroy(t);
    t = TrnCreate({0, 0, 0, 0}, 0);
    EXPECT_EQ(t->dims.x, 64u);
    EXPECT_EQ(t->tex.materialSet, 0u);
    TrnDestroy(t);
}

// The bytes are passed as blue, green, red and end up as a 5-6-5 colour repeated in both halves of
// the word. Red 5 becomes 5 << 11 = 0x2800. In the second call blue 20 gives (20 x 31 + 128) / 255
// = 2 and green 10 gives (10 x 63 + 128) / 255 = 2.
TEST(TrnTex, ShadowColourFromBytes) {
    TrnTerrain* t = TrnCreate({0, 0, 96, 96}, 0);
    // Pure red is scaled to 38: (38 x 31 + 128) / 255 = 5.
    TrnSetShadowColourRgb(t, 0, 0, 255);
    EXPECT_EQ(t->tex.shadowColour, 0x28002800u);
    TrnSetShadowColourRgb(t, 20, 10, 0); // under the limit, as given
    EXPECT_EQ(t->tex.shadowColour, uint32_t((2u << 5 | 2u) * 0x10001u));
    TrnDestroy(t);
}

// Handle objects that record the order they are closed in.
std::vector<int> s_closed;

// The destructor runs when the last reference to the handle is closed, so an id that is absent
// from s_closed belongs to an object somebody still holds.
class CTrnTestObject : public CHandleObject {
public:
    explicit CTrnTestObject(int id) : m_id(id) {}
    ~CTrnTestObject() override { s_closed.push_back(m_id); }

private:
    int m_id;
};

HHandle TrnTestHandle(int id) {
    return HandleCreate(new CTrnTestObject(id), "trntest", 0);
}

TEST(TrnChunkMgr, CreateReleaseRecycle) {
    TrnChunkMgr mgr;
    mgr.Init({96, 64});
    EXPECT_EQ(mgr.m_gridDims.x, 3u);
    EXPECT_EQ(mgr.m_gridDims.y, 2u);
    // Block 0 counts as taken from the start, because index 0 means "no block" both at the end of
    // a chain and for an empty free list.
    EXPECT_EQ(mgr.m_chunkBuffer.Count(), 1u);
    EXPECT_EQ(mgr.Get({2, 1}), nullptr);
    TrnChunk* c = mgr.GetOrCreate({2, 1});
    EXPECT_EQ(mgr.GetOrCreate({2, 1}), c);
    EXPECT_EQ(mgr.Get({2, 1}), c);
    EXPECT_EQ(c->flags, 0xA00u);
    EXPECT_EQ(c->wantedTexLevel, -1);
    EXPECT_EQ(c->buildTexLevel, -1);
    EXPECT_EQ(c->installedTree, &c->treeA);
    EXPECT_EQ(c->m_errorField, reinterpret_cast<uint8_t*>(c->m_peakField) + 682);
    // Rows count downwards from y1: chunk (2, 1) starts at x = 1000 + 6144 = 7144 and y = 1144 -
    // 3072 = -1928.
    c->SetCoord({2, 1}, {1000, -5000, 10216, 1144});
    EXPECT_EQ(c->left, 1000 + 2 * 3072.0f);
    EXPECT_EQ(c->top, 1144 - 3072.0f);

    // Fill the record as the pipeline would, then release it.
    c->geoset = TrnTestHandle(1);
    // The setter takes a reference of its own, so closing the local handle leaves object 2 alive
    // until Release. It also copies the record's current detail level into the flag of that
    // resource: set here for the geoset, cleared below for the material.
    HHandle pending = TrnTestHandle(2);
    c->flags |= CHUNK_FLAG_HIGH_DETAIL;
    c->SetPendingGeoset(pending);
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_GEOSET_HIGH));
    HandleClose(pending);
    c->material = TrnTestHandle(3);
    HHandle mat = TrnTestHandle(4);
    c->flags &= ~CHUNK_FLAG_HIGH_DETAIL;
    c->flags |= CHUNK_FLAG_MATERIAL_HIGH;
    c->SetPendingMaterial(mat);
    EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_MATERIAL_HIGH));
    HandleClose(mat);
    c->model = TrnTestHandle(5);
    c->debugModel = TrnTestHandle(6);
    HHandle tex = TrnTestHandle(7);
    c->SetTexture(tex);
    HandleClose(tex);
    c->treeA.chain = mgr.m_chunkBuffer.Alloc();
    // The right side of an assignment is evaluated first, so the second Alloc has finished before
    // Block hands out a reference into the buffer. A reference taken before an Alloc could be left
    // dangling if the buffer grew.
    mgr.m_chunkBuffer.Block(c->treeA.chain).next = mgr.m_chunkBuffer.Alloc();
    c->treeB.leafCount = 9;
    c->treeB.map[5] = 3;
    c->flags |= CHUNK_FLAG_BUILT | CHUNK_FLAG_QUEUED_LIGHT;
    c->pendingIndices = static_cast<uint16_t*>(MemAlloc(64));
    c->pendingIndexCount = 32;
    uint16_t* peaks = c->m_peakField;
    s_closed.clear();
    mgr.Release({2, 1});
    // The ids are numbered in the closing order: geoset, pending geoset, material, pending
    // material, model, debug model, texture.
    EXPECT_EQ(s_closed, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(mgr.Get({2, 1}), nullptr);
    // Reading c after Release is valid because the record goes to the free list and is not freed.
    EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_DESTROYED));
    EXPECT_EQ(c->pendingIndices, nullptr);
    EXPECT_NE(mgr.m_chunkBuffer.FreeHead(), 0);

    // The released record comes back first, reset, its blocks kept.
    TrnChunk* again = mgr.GetOrCreate({0, 0});
    EXPECT_EQ(again, c);
    EXPECT_EQ(again->m_peakField, peaks);
    EXPECT_EQ(again->flags, 0xA00u);
    for (const TrnBoxTree* tree : {&again->treeA, &again->treeB}) {
        EXPECT_EQ(tree->leafCount, 1u);
        EXPECT_EQ(tree->hash, 0u);
        EXPECT_EQ(tree->chain, 0);
        EXPECT_EQ(tree->map[0], 0xFF);
        for (uint32_t i = 1; i < TRN_BOX_MAP_BYTES; ++i)
            ASSERT_EQ(tree->map[i], 0) << i;
    }
    EXPECT_EQ(again->geoset, HHandle());
    // Both freed chain blocks are reused before the buffer grows.
    uint32_t blocks = mgr.m_chunkBuffer.Count();
    mgr.m_chunkBuffer.Alloc();
    mgr.m_chunkBuffer.Alloc();
    EXPECT_EQ(mgr.m_chunkBuffer.Count(), blocks);
    mgr.m_chunkBuffer.Alloc();
    EXPECT_EQ(mgr.m_chunkBuffer.Count(), blocks + 1);
    TrnChunk* fresh = mgr.GetOrCreate({1, 0});
    EXPECT_NE(fresh, c);
    mgr.Release({1, 0});
    mgr.Destroy(); // ASan/LSan: the table's and the free list's records are freed
}

// Directions are 0 left, 1 right, 2 up, 3 down, so the facing edge of direction i is i ^ 1.
// Linking sets the pointers on both sides at once, and bit i of edgeFlags says that the
// neighbour's facing edge holds splits: down->splits[2] gives the centre bit 3.
TEST(TrnChunkMgr, NeighboursLinkOnlyWhenBuilt) {
    TrnChunkMgr mgr;
    mgr.Init({96, 96});
    TrnChunk* centre = mgr.GetOrCreate({1, 1});
    TrnChunk* left = mgr.GetOrCreate({0, 1});
    TrnChunk* down = mgr.GetOrCreate({1, 2});
    down->flags |= CHUNK_FLAG_BUILT;
    TrnSplitNode node = {7, nullptr};
    down->splits[2] = {1, &node};     // down's upward edge holds splits
    centre->splits[0] = {1, &node};   // the centre's left edge holds splits
    centre->neighbours[0] = left;     // stale: cleared since left is not built
    centre->LinkNeighbours(&mgr, mgr.m_gridDims, {1, 1});
    EXPECT_EQ(centre->neighbours[0], nullptr);
    EXPECT_EQ(centre->neighbours[1], nullptr);
    EXPECT_EQ(centre->neighbours[2], nullptr);
    EXPECT_EQ(centre->neighbours[3], down);
    EXPECT_EQ(down->neighbours[2], centre);
    EXPECT_EQ(centre->edgeFlags, 1u << 3);
    EXPECT_EQ(left->edgeFlags, 0u);
    // Once the left one is built it links itself, and learns of the centre's splits.
    centre->flags |= CHUNK_FLAG_BUILT;
    left->flags |= CHUNK_FLAG_BUILT;
    left->LinkNeighbours(&mgr, mgr.m_gridDims, {0, 1});
    EXPECT_EQ(left->neighbours[1], centre);
    EXPECT_EQ(centre->neighbours[0], left);
    EXPECT_EQ(left->neighbours[0], nullptr); // outside the grid
    EXPECT_EQ(left->edgeFlags, 1u << 1);
    // The node is a local of this test and not from the split pool, so no list may still point at
    // it when the manager takes its records down.
    centre->splits[0] = {};
    down->splits[2] = {};
    mgr.Destroy();
}

// The rectangle is half open: {1, 0, 3, 2} covers columns 1 and 2 of rows 0 and 1. A slot without
// a record yields null, so callers have to test it. An empty rectangle at the far corner {4, 3} of
// this 4 x 3 grid is accepted and ends at once.
TEST(TrnChunkMgr, IteratorWalksRowsXFastest) {
    TrnChunkMgr mgr;
    mgr.Init({128, 96});
    TrnChunk* c = mgr.GetOrCreate({2, 1});
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    TrnChunk* found = nullptr;
    for (TrnChunkIter it(&mgr, {1, 0, 3, 2}); !it.Done(); it.Next()) {
        seen.push_back({it.Coord().x, it.Coord().y});
        if (*it.Slot())
            found = *it.Slot();
    }
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {2, 0}, {1, 1}, {2, 1}}));
    EXPECT_EQ(found, c);
    int steps = 0;
    for (TrnChunkIter it(&mgr, {4, 3, 4, 3}); !it.Done(); it.Next())
        ++steps;
    EXPECT_EQ(steps, 0);
    mgr.Destroy();
}

// Each statement builds its own manager because it runs in a child process, whose state is lost
// when it dies. The grids are 2 x 2 chunks, so column 2 and x1 = 3 are the first values out of
// range.
TEST(TrnChunkMgrDeathTest, CallerErrors) {
    EXPECT_DEATH(
        {
            TrnChunkMgr mgr;
            mgr.Init({64, 64});
            mgr.GetOrCreate({2, 0});
        },
        HasSubstr("coord.x < m_gridDims.x"));
    EXPECT_DEATH(
        {
            TrnChunkMgr mgr;
            mgr.Init({64, 64});
            mgr.Release({1, 1});
        },
        HasSubstr("chunk"));
    EXPECT_DEATH(
        {
            TrnChunkMgr mgr;
            mgr.Init({64, 64});
            TrnChunkIter it(&mgr, {0, 0, 3, 1});
        },
        HasSubstr("rect.x1 <= m_mgr->m_gridDims.x"));
    EXPECT_DEATH(
        {
            TrnChunkMgr mgr;
            mgr.Init({64, 64});
            TrnChunk* c = mgr.GetOrCreate({0, 0});
            mgr.Release({0, 0});
            c->SetTexture(HHandle());
        },
        HasSubstr("!FlagTest(CHUNK_FLAG_DESTROYED)"));
}

TEST(TrnQueryStackDeathTest, FourSlotsOneHolderEach) {
    void* stacks[TRN_QUERY_STACKS];
    for (uint32_t i = 0; i < TRN_QUERY_STACKS; ++i) {
        stacks[i] = TrnQueryStackAcquire(i);
        ASSERT_TRUE(stacks[i]);
        MemSet(stacks[i], 0xAB, TRN_QUERY_STACK_BYTES); // ASan: the whole size
        EXPECT_EQ(TrnQueryStackGet(i), stacks[i]);
    }
    // All slots must be free again here: the Get below has to find slot 2 empty, and the last case
    // needs its first Acquire of slot 3 to succeed so that the second one is what fails.
    for (uint32_t i = 0; i < TRN_QUERY_STACKS; ++i)
        TrnQueryStackRelease(i);
    EXPECT_DEATH(TrnQueryStackAcquire(4), HasSubstr("index < arrsize(s_stack)"));
    EXPECT_DEATH(TrnQueryStackGet(2), HasSubstr("s_stack[index]"));
    EXPECT_DEATH(
        {
            TrnQueryStackAcquire(3);
            TrnQueryStackAcquire(3);
        },
        HasSubstr("!s_stack[index]"));
}

} // namespace
