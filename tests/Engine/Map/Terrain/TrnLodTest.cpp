/*
 * Tests how terrain chunks choose their level of detail, from the per-box data to the finished
 * vertices. A fixture fills a 2 x 2-chunk terrain from a height function and derives each chunk's
 * box errors and peaks, which the selection then reads together with the camera position. The
 * selected boxes form a quadtree whose leaves are gathered into a chain, and changed chunks go on
 * a list for triangulation. Several tests call the same chunk repeatedly, so flags, errors and
 * trees left by one step are the starting point of the next.
 */
#include "Engine/Map/Terrain/TrnLod.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using ::testing::HasSubstr;

// A 2 x 2-chunk terrain whose chunk (0, 0) is built; heights from `height`.
struct LodFixture {
    // Owns the chunks as well: chunk pointers and their trees end with it in the destructor.
    TrnTerrain* terrain;
    TrnChunk* chunk;
    template <class F>
    explicit LodFixture(F height) {
        terrain = TrnCreate({0, 0, 6144, 6144}, 0);
        // Heights come first, because the corner heights, errors and peaks below are all derived
        // from them. The 65th row and column are the far border samples.
        for (uint32_t y = 0; y <= 64; ++y)
            for (uint32_t x = 0; x <= 64; ++x)
                terrain->mapMgr.heights.At(x, y) = height(x, y);
        for (uint32_t cy = 0; cy < 2; ++cy) {
            for (uint32_t cx = 0; cx < 2; ++cx) {
                TrnChunk* c = terrain->chunkMgr.GetOrCreate({cx, cy});
                c->SetCoord({cx, cy}, terrain->rect);
                const TMapGrid<float>& h = terrain->mapMgr.heights;
                // Corner order is top left, top right, bottom left, bottom right in grid
                // coordinates.
                c->SetCornerHeights(h.At(32 * cx, 32 * cy), h.At(32 * cx + 32, 32 * cy), h.At(32 * cx, 32 * cy + 32),
                                    h.At(32 * cx + 32, 32 * cy + 32));
                TrnComputeBoxErrors(terrain, {cx, cy});
                TrnComputeBoxPeaks(terrain, {cx, cy});
                c->flags |= CHUNK_FLAG_BUILT;
            }
        }
        // A second pass, so that every neighbour already exists when the links are made.
        for (uint32_t cy = 0; cy < 2; ++cy)
            for (uint32_t cx = 0; cx < 2; ++cx)
                terrain->chunkMgr.Get({cx, cy})->LinkNeighbours(&terrain->chunkMgr, terrain->chunkMgr.m_gridDims, {cx, cy});
        chunk = terrain->chunkMgr.Get({0, 0});
    }
    ~LodFixture() { TrnDestroy(terrain); }
};

// Uneven ground between -390 and 300. The sine product gives broad hills and the modulo term makes
// single samples differ, so boxes of every size have something to measure.
float Bumpy(uint32_t x, uint32_t y) {
    return -300.0f * std::sin(float(x) * 0.37f) * std::cos(float(y) * 0.23f) - float((x * 7 + y * 13) % 11) * 9.0f;
}

TEST(TrnLod, BoxErrors) {
    {
        // A tilted plane: the corner planes pass through every sample, so no box has an error.
        LodFixture f([](uint32_t x, uint32_t y) { return 3.0f * float(x) - 5.0f * float(y); });
        for (uint32_t i = 0; i < TRN_BOX_COUNT; ++i)
            ASSERT_EQ(f.chunk->m_errorField[i], 0) << i;
    }
    {
        // Every sample off the even lattice lies 1 unit off both corner planes.
        LodFixture f([](uint32_t x, uint32_t y) { return (x % 2 || y % 2) ? 1.0f : 0.0f; });
        for (uint32_t i = 0; i < TRN_BOX_COUNT; ++i) {
            // The error is 4 * sqrt(sum of squared offsets) / number of samples. A box of size s
            // has (s + 1)^2 samples, of which (s / 2 + 1)^2 lie on the even lattice with offset 0.
            // Size 4 gives 4 * sqrt(16) / 25 = 0.64, stored as 1; size 8 gives 0.37, stored as 0.
            double s = g_trnTables.boxes[i].size;
            double off = (s + 1) * (s + 1) - (s / 2 + 1) * (s / 2 + 1);
            double want = std::round(4 * std::sqrt(off) / ((s + 1) * (s + 1)));
            ASSERT_EQ(f.chunk->m_errorField[i], uint8_t(want)) << i;
        }
        EXPECT_EQ(f.chunk->m_errorField[TRN_BOX_COUNT - 1], 1); // round(4 * sqrt(5) / 9)
        EXPECT_EQ(f.chunk->m_errorField[0], 0);                 // round(4 * sqrt(800) / 1089)
    }
    {
        // One spike far beyond the byte range: for the root 4 * 1e6 / 1089 is about 3673, so the
        // error has to stop at 255. The box at (16, 16) spans samples 16 to 18 and holds the
        // spike, the one at (14, 14) ends at 16 and does not.
        LodFixture f([](uint32_t x, uint32_t y) { return x == 17 && y == 17 ? -1e6f : 0.0f; });
        EXPECT_EQ(f.chunk->m_errorField[0], 255);
        EXPECT_EQ(f.chunk->m_errorField[TrnBoxAt(2, 16, 16)], 255);
        EXPECT_EQ(f.chunk->m_errorField[TrnBoxAt(2, 14, 14)], 0);
    }
}

TEST(TrnLod, BoxPeaksAndRange) {
    LodFixture f(Bumpy);
    const TMapGrid<float>& h = f.terrain->mapMgr.heights;
    for (uint32_t i = 0; i < TRN_BOX_COUNT; ++i) {
        const TrnBoxInfo& b = g_trnTables.boxes[i];
        // The peak is the smallest height in the box. Both edges count, so neighbouring boxes
        // share their border samples.
        float best = 1e30f;
        for (uint32_t y = b.y; y <= b.y + b.size; ++y)
            for (uint32_t x = b.x; x <= b.x + b.size; ++x)
                best = std::fmin(best, h.At(x, y));
        // The peak field holds a vertex index, not a height. Comparing the height and then the
        // position accepts whichever of several equal samples was taken; the tie rule is tested
        // further down.
        const TrnPoint16& p = g_trnTables.vertices[f.chunk->m_peakField[i]];
        ASSERT_EQ(h.At(p.x, p.y), best) << i;
        ASSERT_TRUE(p.x >= b.x && p.x <= b.x + b.size && p.y >= b.y && p.y <= b.y + b.size) << i;
    }
    float lo = 1e30f, hi = -1e30f;
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x)
            lo = std::fmin(lo, h.At(x, y)), hi = std::fmax(hi, h.At(x, y));
    EXPECT_EQ(f.chunk->rangeMinZ, lo);
    EXPECT_EQ(f.chunk->rangeMaxZ, hi);

    // Ties keep the first: row order in a 2-cell box, then the first child.
    LodFixture flat([](uint32_t, uint32_t) { return 5.0f; });
    EXPECT_EQ(flat.chunk->m_peakField[0], TrnVertexAt(0, 0));
    EXPECT_EQ(flat.chunk->m_peakField[340], TrnVertexAt(30, 30));
    LodFixture twin([](uint32_t x, uint32_t y) { return (x == 2 && y == 1) || (x == 1 && y == 2) ? -9.0f : 0.0f; });
    // Both low samples lie in this box, and (2, 1) wins because row 1 is read before row 2. The
    // next box starts at x = 2 and holds only (2, 1).
    EXPECT_EQ(twin.chunk->m_peakField[TrnBoxAt(2, 0, 0)], TrnVertexAt(2, 1));
    EXPECT_EQ(twin.chunk->m_peakField[TrnBoxAt(2, 2, 0)], TrnVertexAt(2, 1));
    EXPECT_EQ(twin.chunk->m_peakField[0], TrnVertexAt(2, 1));
}

TEST(TrnLod, CellNormal) {
    LodFixture f([](uint32_t x, uint32_t y) { return float(x * x) + 2.0f * float(y); });
    Coord3f n = TrnCellNormal(f.terrain, 5, 7);
    // The x part is right minus left, the y part is upper minus lower: 6 * 6 - 4 * 4 = 20 and 2 *
    // 6 - 2 * 8 = -4, each over 96. The vector is not normalised; z stays -2.
    EXPECT_FLOAT_EQ(n.x, (36.0f - 16.0f) / 96.0f);
    EXPECT_FLOAT_EQ(n.y, (12.0f - 16.0f) / 96.0f);
    EXPECT_EQ(n.z, -2.0f);
    // First column and row: one-sided differences.
    n = TrnCellNormal(f.terrain, 0, 0);
    // The missing neighbour is replaced by the sample itself and the divisor stays 96, so a
    // one-sided difference is not doubled.
    EXPECT_FLOAT_EQ(n.x, 1.0f / 96.0f);
    EXPECT_FLOAT_EQ(n.y, -2.0f / 96.0f);
    n = TrnCellNormal(f.terrain, 64, 64);
    EXPECT_FLOAT_EQ(n.x, (float(64 * 64) - float(63 * 63)) / 96.0f);
}

TEST(TrnBoxTree, SplitsHashAndLeaves) {
    LodFixture f([](uint32_t, uint32_t) { return 0.0f; });
    TrnBoxTree& a = f.chunk->treeA;
    EXPECT_TRUE(a.Exists(0));
    EXPECT_FALSE(a.Exists(1));
    EXPECT_FALSE(a.IsSplit(0));
    a.MarkSplit(0);
    EXPECT_EQ(a.leafCount, 4u);
    EXPECT_EQ(a.hash, (0u ^ 4u) | 0u);
    a.MarkSplit(3);
    // Each split adds (index ^ new leaf count) | index << 16. Splitting box 3 turns 4 leaves into
    // 7, so it adds (3 ^ 7) | 3 << 16. The leaf count makes the result depend on the order of the
    // splits.
    EXPECT_EQ(a.hash, 4u + ((3u ^ 7u) | (3u << 16)));
    EXPECT_TRUE(a.IsSplit(3));
    EXPECT_FALSE(a.IsSplit(4));
    // The children of box i are 4 * i + 1 to 4 * i + 4.
    EXPECT_TRUE(a.Exists(4 * 3 + 4));
    // The search ends at the first unsplit box. Box 4, bottom right, is whole, while the
    // bottom-left box 3 is split, so the next query ends one level deeper at size 8.
    EXPECT_EQ(a.FindLeaf(TrnBoxAt(2, 30, 30)), 4u);
    EXPECT_EQ(a.FindLeaf(TrnBoxAt(2, 0, 30)), TrnBoxAt(8, 0, 24));
    a.CollectLeaves();
    // Root curve 1, 2, 4, 3; inside box 3 its own order.
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < a.chainCount; ++i)
        got.push_back(a.ChainGet(i));
    std::vector<uint32_t> want = {1, 2, 4};
    for (uint32_t c = g_trnTables.boxes[3].firstChild; c != TRN_BOX_NONE; c = g_trnTables.boxes[c].nextSibling)
        want.push_back(c);
    EXPECT_EQ(got, want);
    EXPECT_EQ(a.chainCount, a.leafCount);
    // A full selection: 1,024 leaves in 64 blocks after the four inline ones.
    a.SetFull();
    EXPECT_EQ(a.hash, 0xFFFFFFFFu);
    a.CollectLeaves();
    ASSERT_EQ(a.chainCount, 1024u);
    // Leaves of a full tree are single cells, numbered after the last box, so they have no entry
    // in the box tables.
    EXPECT_EQ(a.ChainGet(1023) >= TRN_BOX_COUNT, true);
    uint32_t blocks = f.terrain->chunkMgr.m_chunkBuffer.Count();
    a.CollectLeaves(); // the old chain goes back first and is reused
    EXPECT_EQ(f.terrain->chunkMgr.m_chunkBuffer.Count(), blocks);
    TrnBoxTree& b = f.chunk->treeB;
    // The chain is handed over, not duplicated: the source is left with none.
    b.CopyFrom(&a);
    EXPECT_EQ(a.chainCount, 0u);
    EXPECT_EQ(b.chainCount, 1024u);
    EXPECT_EQ(b.leafCount, 1024u);
}

TEST(TrnBoxTreeDeathTest, CallerErrors) {
    LodFixture f([](uint32_t, uint32_t) { return 0.0f; });
    // Box 5 is a child of box 1, which does not exist while the root is unsplit.
    EXPECT_DEATH(f.chunk->treeA.MarkSplit(5), HasSubstr("m_boxMap[offset] & mask"));
    EXPECT_DEATH(f.chunk->treeA.MarkSplit(TRN_BOX_COUNT), HasSubstr("index < (MathRaise4"));
    TrnChainBuffer other;
    other.Init();
    TrnBoxTree stray = {};
    uint8_t block[TRN_BOX_MAP_BYTES];
    // The tree does not bring its own map storage; it must be set before Init.
    stray.map = block;
    stray.Init(&other);
    // Chain blocks belong to the buffer they were taken from, so a chain cannot move to a tree
    // with another buffer.
    EXPECT_DEATH(f.chunk->treeA.MoveChainFrom(&stray), HasSubstr("rhs->m_allocator == m_allocator"));
}

TEST(TrnLod, DetailClass) {
    LodFixture f([](uint32_t, uint32_t) { return 0.0f; });
    TrnChunk* c = f.chunk; // x 0..3072, y 3072..6144
    // The cases run in this order on one chunk, and the report tells what changed since the case
    // before. The first two have the same input: the first reports the new texture level, the
    // second 0. Reordering them changes the expected reports.
    struct Case {
        uint32_t quality;
        float camX, camY;
        uint32_t report;
        uint32_t flags;
        int32_t level;
    } cases[] = {
        {0, 1000, 5000, TRN_DETAIL_TEXTURE_LEVEL, CHUNK_FLAG_FULL_DETAIL, 0},
        {0, 1000, 5000, 0, CHUNK_FLAG_FULL_DETAIL, 0},
        // Within m of the square still level 0, so still full detail.
        {0, 3072 + 1535.69287109375f, 5000, 0, CHUNK_FLAG_FULL_DETAIL, 0},
        {0, 3072 + 1536.0f, 5000, TRN_DETAIL_TEXTURE_LEVEL, 0, 1},
        {0, 1000, 3072 - 1536 - 3072 * 2 - 1, TRN_DETAIL_TEXTURE_LEVEL, 0, 3},
        {0, 1000, -1e6f, 0, 0, 3},
        {2, 1000, 5000, TRN_DETAIL_REBUILD,
         CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_UPGRADE_PENDING, 0},
        {2, 2000, 4000, 0, CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_HIGH_DETAIL, 0},
        {2, 3072 + 3072.0f, 5000, TRN_DETAIL_REBUILD, 0, 1},
        {2, 3072 + 6200.0f, 5000, TRN_DETAIL_TEXTURE_LEVEL, 0, 2},
        // Quality 2 reaches one chunk further before leaving level 0.
        {2, 3072 + 3000.0f, 5000, TRN_DETAIL_REBUILD,
         CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_UPGRADE_PENDING, 0},
    };
    const uint32_t three = CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_UPGRADE_PENDING;
    int i = 0;
    for (const Case& k : cases) {
        f.terrain->tex.textureQuality = k.quality;
        // Case 6 left the upgrade pending. Clearing it here shows that staying in high detail does
        // not ask for it again.
        if (i == 7)
            c->flags &= ~CHUNK_FLAG_UPGRADE_PENDING; // the upgrade was taken
        EXPECT_EQ(c->UpdateDetail(f.terrain, {k.camX, k.camY, -500}), k.report) << i;
        EXPECT_EQ(c->flags & three, k.flags) << i;
        EXPECT_EQ(c->wantedTexLevel, k.level) << i;
        ++i;
    }
    // The scale divides: 0.01 is raised to 0.1, and 1 / 0.1 = 10 multiplies distances. A camera
    // 400 units right of the chunk then counts as about 4000 away.
    TrnSetLodScale(f.terrain, 0.01f); // 0.1 at least: distances x 10
    EXPECT_NEAR(TrnGetLodScale(), 10.0f, 0.1f);
    EXPECT_EQ(f.terrain->update.flags & 0x4, 0x4u);
    c->UpdateDetail(f.terrain, {3072 + 400, 5000, -500});
    EXPECT_NEAR(c->scaledDistance, 4000.0f, 40.0f);
    // The scale is not tied to one terrain, so it has to be put back or later tests would measure
    // other distances.
    TrnSetLodScale(nullptr, 1.0f);
    EXPECT_NEAR(TrnGetLodScale(), 1.0f, 0.01f);
}

TEST(TrnLod, Factor) {
    // Linear up close, quartic far away: equal near 21,544 units.
    float nearFactor = TrnLodFactor({0, 0, 0}, {1000, 0, 0});
    // The factor is (d^4 * 1e-13 + d) / 5000. At 1000 units the quartic part is 0.1 against 1000,
    // so the result is about 0.2.
    EXPECT_NEAR(nearFactor, (1e12f * 1e-13f + 1000.0f) / 5000.0f, 0.01f);
    // Here d^3 is about 1e13, which makes the two parts equal and the factor about 8.6.
    float atCross = TrnLodFactor({0, 0, 0}, {21544, 0, 0});
    EXPECT_NEAR(atCross, 2 * 21544.0f / 5000.0f, 0.1f);
}

std::vector<uint32_t> Chain(const TrnBoxTree& t) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < t.chainCount; ++i)
        out.push_back(t.ChainGet(i));
    return out;
}

TEST(TrnLod, Selection) {
    LodFixture f(Bumpy);
    TrnChunk* c = f.chunk;
    TArray<TrnChunk*> list;
    // First selection: all edges count, so the built neighbours right and down follow.
    c->flags &= ~CHUNK_FLAG_FIRST_TRIANGULATION;
    c->flags |= CHUNK_FLAG_FIRST_TRIANGULATION;
    Coord3f camera = {200, 6000, -2000};
    c->SelectLod(camera, &list);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0], c);
    EXPECT_EQ(list[1], c->neighbours[TRN_DIR_RIGHT]);
    EXPECT_EQ(list[2], c->neighbours[TRN_DIR_DOWN]);
    // While the chunk waits for its triangulation, the installed tree is B and the new selection
    // is in A.
    EXPECT_EQ(c->installedTree, &c->treeB);
    EXPECT_GT(c->treeA.leafCount, 100u);
    // Near the camera (top-left corner) finer than far away (bottom-right).
    EXPECT_EQ(c->treeA.FindLeaf(TrnBoxAt(2, 0, 0)), TrnBoxAt(2, 0, 0));
    EXPECT_LT(g_trnTables.boxes[c->treeA.FindLeaf(TrnBoxAt(2, 30, 30))].size,
              g_trnTables.boxes[c->treeA.FindLeaf(TrnBoxAt(2, 0, 0))].size + 32u);
    c->treeA.CollectLeaves();
    std::vector<uint32_t> leaves = Chain(c->treeA);
    // Puts the chunks by hand into the state after a triangulation: no longer waiting, no longer
    // new, with A installed. The next selection needs this state to compare against.
    c->flags &= ~(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_FIRST_TRIANGULATION);
    for (TrnChunk* n : {c->neighbours[TRN_DIR_RIGHT], c->neighbours[TRN_DIR_DOWN]})
        n->flags &= ~CHUNK_FLAG_AWAITING_TRIANGULATION;
    c->installedTree = &c->treeA;

    // The same camera again: unchanged, nothing queued, A keeps its chain.
    list.Clear();
    c->SelectLod(camera, &list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(Chain(c->treeA), leaves);
    EXPECT_EQ(c->installedTree, &c->treeA);
    // A forced reselect counts as changed.
    c->flags |= CHUNK_FLAG_FORCE_RESELECT;
    c->SelectLod(camera, &list);
    // The leaves did not change, so the neighbours stay off the list and only the chunk itself is
    // queued.
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_FORCE_RESELECT));
    c->flags &= ~CHUNK_FLAG_AWAITING_TRIANGULATION;

    // Far away on flat ground: one box.
    LodFixture flat([](uint32_t, uint32_t) { return 0.0f; });
    list.Clear();
    flat.chunk->flags &= ~CHUNK_FLAG_FIRST_TRIANGULATION;
    flat.chunk->SelectLod({1e5f, 1e5f, -1000}, &list);
    EXPECT_EQ(flat.chunk->treeA.leafCount, 1u);
    EXPECT_EQ(list.Count(), 0u);
    // Full detail: 1,024 leaves, all four edges changed.
    flat.chunk->flags |= CHUNK_FLAG_FULL_DETAIL;
    flat.chunk->SelectLod({0, 0, 0}, &list);
    EXPECT_EQ(flat.chunk->treeA.leafCount, 1024u);
    // Four edges changed, but a corner chunk has just two neighbours, right and down; with itself
    // that makes three entries.
    EXPECT_EQ(list.Count(), 3u);
}

TEST(TrnLod, CoarseningAndErrorSplit) {
    // Close camera over flat ground: every box wants to split, but with all errors 0
    // every group merges back into its parent, so only the root decision remains.
    LodFixture flat([](uint32_t, uint32_t) { return 0.0f; });
    TArray<TrnChunk*> list;
    flat.chunk->flags &= ~CHUNK_FLAG_FIRST_TRIANGULATION;
    // The camera hangs 10 units over the middle of the chunk, so distance alone asks for the
    // finest boxes.
    flat.chunk->SelectLod({1536, 4608, -10}, &list);
    EXPECT_EQ(flat.chunk->treeA.leafCount, 1u);
    // A parent error 7 above its children blocks the merge.
    flat.chunk->m_errorField[0] = 7;
    // The inner groups still merge, as their errors are all 0; only the root's four children stay.
    // A difference of 6 merges again, so 7 is the first that blocks.
    flat.chunk->SelectLod({1536, 4608, -10}, &list);
    EXPECT_EQ(flat.chunk->treeA.leafCount, 4u);
    flat.chunk->m_errorField[0] = 6;
    flat.chunk->SelectLod({1536, 4608, -10}, &list);
    EXPECT_EQ(flat.chunk->treeA.leafCount, 1u);
    // A child larger than its parent stops it too (the unsigned difference).
    flat.chunk->m_errorField[0] = 0;
    flat.chunk->m_errorField[2] = 1;
    // 0 - 1 wraps to a huge unsigned number, far over the limit of 6.
    flat.chunk->SelectLod({1536, 4608, -10}, &list);
    EXPECT_EQ(flat.chunk->treeA.leafCount, 4u);
    // Far away the wanted size is the box's: split only above error 40.
    flat.chunk->m_errorField[2] = 0;
    flat.chunk->m_errorField[0] = 40;
    flat.chunk->SelectLod({1e6f, 1e6f, -10}, &list);
    EXPECT_EQ(flat.chunk->treeA.leafCount, 1u);
    flat.chunk->m_errorField[0] = 41;
    // 41 passes the split limit, and being more than 6 above the children's 0 it also keeps them
    // from merging back.
    flat.chunk->SelectLod({1e6f, 1e6f, -10}, &list);
    EXPECT_EQ(flat.chunk->treeA.leafCount, 4u);
}

} // namespace

namespace {

TEST(TrnLod, NormalDetailVertices) {
    EXPECT_EQ(GrFvfGetLayout(TRN_FVF_NORMAL_DETAIL).size, 32u);
    EXPECT_EQ(GrFvfGetLayout(TRN_FVF_HIGH_DETAIL).size, 56u);
    LodFixture f([](uint32_t x, uint32_t y) { return float(x) * 2.0f - float(y); });
    TrnUpdate& u = f.terrain->update;
    TrnBuildVertices(&u, f.terrain, {1, 1});
    ASSERT_EQ(u.vertices.Count(), TRN_VERTEX_COUNT);
    // Vertex 0 is the bottom-left sample, 4 the centre.
    const TrnVertex& v0 = u.vertices[0];
    // Chunk (1, 1) starts at x = 3072 and, as world y runs against grid y, its bottom edge is y =
    // 0. Vertex 0 is therefore sample (32, 64).
    EXPECT_EQ(v0.position.x, 3072.0f);
    EXPECT_EQ(v0.position.y, 0.0f);
    EXPECT_EQ(v0.position.z, 32.0f * 2 - 64.0f);
    // Texture coordinates are inset from the edge: 1 / 2048 here and 1 - 1 / 2048 below.
    EXPECT_EQ(v0.u, 0.00048828125f);
    EXPECT_EQ(v0.v, 0.99951171875f);
    const TrnVertex& v4 = u.vertices[4];
    EXPECT_EQ(v4.position.x, 3072.0f + 16 * 96.0f);
    EXPECT_EQ(v4.position.y, 3072.0f - 16 * 96.0f);
    EXPECT_EQ(v4.normal.x, TrnCellNormal(f.terrain, 48, 48).x);
    EXPECT_EQ(v4.normal.z, -2.0f);
    // The same chunk again is left as it is.
    u.vertices[4].u = 7;
    TrnBuildVertices(&u, f.terrain, {1, 1});
    EXPECT_EQ(u.vertices[4].u, 7.0f);
    TrnBuildVertices(&u, f.terrain, {0, 1});
    EXPECT_EQ(u.vertices[4].u, 0.5f);
}

} // namespace
