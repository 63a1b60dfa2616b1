/*
 * Checks the allocator that cuts one texture into rectangles and hands each out as a texture
 * handle. The tests allocate, close handles in chosen orders, and then look inside: at the
 * rectangle returned, the count of free texels and the number of nodes in the tree of cuts.
 * Closing a rectangle's handle is what frees its space, and free neighbours merge until an unused
 * sheet is one leaf again. The fixture also checks that no texture data survives a test, so each
 * must close its rectangles as well as its sheet.
 */
#include "GrTestFixture.h"

#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrSheet.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using SheetNode = CIGrRectangleSheet::Node;

// Counts a subtree and checks the guard value of each node on the way. A node has no children or
// two, so testing child[0] is enough; a tree with L leaves counts 2L - 1.
uint32_t SheetTestNodeCount(const SheetNode* node) {
    EXPECT_EQ(node->guardValue, SheetNode::GUARD_VALUE);
    return node->child[0] ? 1 + SheetTestNodeCount(node->child[0]) + SheetTestNodeCount(node->child[1]) : 1;
}

bool SheetTestEq(const ImgRect& a, const ImgRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The far edges are exclusive, so rectangles that only touch don't overlap: one ending at x = 128
// and one starting there fail the strict compare.
bool SheetTestOverlap(const ImgRect& a, const ImgRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

class GrSheet : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
    }
    void TearDown() override {
        // Read before the base class tears down, while the statistics still describe what the test
        // left behind.
        GrTextureStats stats;
        IGrTextureGetStats(&stats);
        EXPECT_EQ(stats.dataCount, 0u) << "texture data left alive";
        GrTest::TearDown();
    }
};

TEST_F(GrSheet, CutsMergesAndSharesTheSheetTexture) {
    HGrTextureSheet handle = GrTextureSheetCreate({256, 256});
    CIGrRectangleSheet* sheet = IGrTextureSheetFromHandle(handle);
    ImgRect a, b;
    HGrTexture ta = GrTextureSheetAlloc(handle, {128, 256}, &a);
    HGrTexture tb = GrTextureSheetAlloc(handle, {128, 128}, &b);
    ASSERT_TRUE(ta && tb);
    EXPECT_TRUE(SheetTestEq(a, {0, 0, 128, 256}));
    EXPECT_TRUE(SheetTestEq(b, {128, 0, 256, 128}));
    // 65536 - 128 x 256 - 128 x 128 = 16384 texels, exactly the lower right quarter that the third
    // request takes.
    EXPECT_EQ(sheet->m_freeTexels, 128u * 128u);
    EXPECT_FALSE(GrTextureSheetIsFull(handle));

    // Every rectangle and the sheet itself name one texture: a render target.
    HGrTexture whole = GrTextureSheetGetTexture(handle);
    const uint32_t id = IGrTextureGetId(IGrTextureFromHandle(whole));
    EXPECT_EQ(IGrTextureGetId(IGrTextureFromHandle(ta)), id);
    EXPECT_EQ(IGrTextureGetId(IGrTextureFromHandle(tb)), id);
    uint32_t w, h, levels, flags;
    DdiTextureGetInfo(id, &w, &h, &levels, &flags);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(levels, 1u);
    EXPECT_TRUE(flags & DDI_TEXTURE_RENDER_TARGET);
    // The sheet's own texture comes with a handle that the caller must close like any other.
    HandleClose(whole);

    ImgRect c;
    HGrTexture tc = GrTextureSheetAlloc(handle, {128, 128}, &c);
    EXPECT_TRUE(SheetTestEq(c, {128, 128, 256, 256}));
    EXPECT_TRUE(GrTextureSheetIsFull(handle));
    EXPECT_FALSE(GrTextureSheetHasRoom(handle, {4, 4}));
    EXPECT_EQ(GrTextureSheetAlloc(handle, {4, 4}, &c), nullptr);

    // Freed neighbours merge back up to a single leaf.
    HandleClose(tb);
    HandleClose(tc);
    // The three rectangles made 5 nodes. Closing tb merges nothing while tc is in use; closing tc
    // joins the two into the right half. The root stays split because ta still holds the left,
    // leaving 3.
    EXPECT_EQ(SheetTestNodeCount(sheet->m_root), 3u);
    HandleClose(ta);
    EXPECT_EQ(SheetTestNodeCount(sheet->m_root), 1u);
    EXPECT_EQ(sheet->m_freeTexels, sheet->m_totalTexels);
    EXPECT_FALSE(sheet->m_root->used);
    HandleClose(handle);
}

// A leaf that is its parent's first child and too wide is cut across first, which
// decides where later requests fit.
TEST_F(GrSheet, TheCutFollowsTheNeighbours) {
    HGrTextureSheet handle = GrTextureSheetCreate({128, 128});
    ImgRect r;
    HGrTexture a = GrTextureSheetAlloc(handle, {128, 64}, &r);
    EXPECT_TRUE(SheetTestEq(r, {0, 0, 128, 64}));
    HGrTexture b = GrTextureSheetAlloc(handle, {128, 64}, &r);
    EXPECT_TRUE(SheetTestEq(r, {0, 64, 128, 128}));
    HandleClose(a);
    HGrTexture c = GrTextureSheetAlloc(handle, {32, 16}, &r);
    EXPECT_TRUE(SheetTestEq(r, {0, 0, 32, 16}));
    // 7680 texels are free, far more than the 2048 asked for, so this fails on shape. The 32 x 16
    // request left pieces of 32 x 48 and 96 x 64, and neither is 128 wide.
    EXPECT_EQ(GrTextureSheetAlloc(handle, {128, 16}, &r), nullptr);
    // The 96 x 64 piece is still whole, which it would not be if the leaf had been cut the other
    // way first.
    HGrTexture e = GrTextureSheetAlloc(handle, {96, 64}, &r);
    EXPECT_TRUE(SheetTestEq(r, {32, 0, 128, 64}));
    for (HGrTexture t : {b, c, e})
        HandleClose(t);
    HandleClose(handle);
}

TEST_F(GrSheet, HasRoomTrustsLargeRequestsAndProbesSmallOnes) {
    HGrTextureSheet handle = GrTextureSheetCreate({256, 256});
    CIGrRectangleSheet* sheet = IGrTextureSheetFromHandle(handle);
    EXPECT_TRUE(GrTextureSheetHasRoom(handle, {200, 200}));
    ImgRect r;
    HGrTexture big = GrTextureSheetAlloc(handle, {200, 200}, &r);
    ASSERT_TRUE(big);
    HandleClose(big);

    // A band 106 high is left: a quarter-sheet request is answered yes without looking,
    // a smaller one is probed and the probe changes nothing.
    HGrTexture band = GrTextureSheetAlloc(handle, {256, 150}, &r);
    const uint32_t nodes = SheetTestNodeCount(sheet->m_root);
    // 128 x 128 is a quarter of the sheet, so the answer is yes although the band is only 106
    // high, and the allocation below fails. A yes is therefore no promise; callers must still test
    // the returned handle.
    EXPECT_TRUE(GrTextureSheetHasRoom(handle, {128, 128}));
    EXPECT_EQ(GrTextureSheetAlloc(handle, {128, 128}, &r), nullptr);
    // 11000 texels is under a quarter, so the tree is searched, and 110 does not fit in 106.
    EXPECT_FALSE(GrTextureSheetHasRoom(handle, {100, 110}));
    EXPECT_TRUE(GrTextureSheetHasRoom(handle, {100, 50}));
    EXPECT_EQ(SheetTestNodeCount(sheet->m_root), nodes);
    EXPECT_EQ(sheet->m_freeTexels, 256u * 106u);
    // This one is large too, but it needs 27392 texels and only 27136 are free, so the answer is
    // no.
    EXPECT_FALSE(GrTextureSheetHasRoom(handle, {256, 107}));
    HandleClose(band);
    HandleClose(handle);
}

TEST_F(GrSheet, RectanglesOutliveTheirSheet) {
    HGrTextureSheet handle = GrTextureSheetCreate({64, 64});
    ImgRect r;
    HGrTexture first = GrTextureSheetAlloc(handle, {16, 16}, &r);
    HGrTexture second = GrTextureSheetAlloc(handle, {32, 8}, &r);
    HandleClose(first); // its record is recycled
    HandleClose(handle);
    // The texture still answers; closing it only deletes its record.
    uint32_t w, h, levels, flags;
    DdiTextureGetInfo(IGrTextureGetId(IGrTextureFromHandle(second)), &w, &h, &levels, &flags);
    // The width is the sheet's 64, not the rectangle's 32: the handle names the shared texture,
    // and that stays alive until the last rectangle is closed.
    EXPECT_EQ(w, 64u);
    HandleClose(second);
}

// Random allocations and frees keep the free count exact, never overlap, stay inside
// the sheet and merge back to one leaf.
TEST_F(GrSheet, RandomAllocAndFreeKeepTheCountAndMerge) {
    // The fixed seed makes the generator give the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937 random(1234);
    for (uint32_t round = 0; round < 20; ++round) {
        HGrTextureSheet handle = GrTextureSheetCreate({256, 128});
        CIGrRectangleSheet* sheet = IGrTextureSheetFromHandle(handle);
        // The test's own record of what is allocated; the sheet is checked against it for overlap
        // and free space.
        struct Live {
            HGrTexture texture;
            ImgRect rect;
        };
        std::vector<Live> live;
        uint64_t used = 0;
        for (uint32_t step = 0; step < 300; ++step) {
            // About one step in three frees a random rectangle, as long as there is one; the rest
            // allocate, so the sheet fills up and requests start to fail.
            if (!live.empty() && random() % 3 == 0) {
                size_t pick = random() % live.size();
                used -= uint64_t(live[pick].rect.x1 - live[pick].rect.x0) * (live[pick].rect.y1 - live[pick].rect.y0);
                HandleClose(live[pick].texture);
                live.erase(live.begin() + long(pick));
            } else {
                const Coord2u dims = {1 + uint32_t(random() % 64), 1 + uint32_t(random() % 64)};
                const bool room = GrTextureSheetHasRoom(handle, dims);
                ImgRect rect;
                HGrTexture texture = GrTextureSheetAlloc(handle, dims, &rect);
                // Checked in one direction only: after a no the allocation must fail, while a yes
                // followed by a failure is let through.
                if (!room) {
                    EXPECT_EQ(texture, nullptr); // a probe that says no is right
                }
                if (texture) {
                    EXPECT_EQ(rect.x1 - rect.x0, dims.x);
                    EXPECT_EQ(rect.y1 - rect.y0, dims.y);
                    EXPECT_LE(rect.x1, 256u);
                    EXPECT_LE(rect.y1, 128u);
                    for (const Live& other : live)
                        ASSERT_FALSE(SheetTestOverlap(rect, other.rect));
                    live.push_back({texture, rect});
                    used += uint64_t(dims.x) * dims.y;
                }
            }
            // Runs after frees, successful requests and refused ones alike, so a refused request
            // that lost or gained texels is caught at that very step.
            ASSERT_EQ(sheet->m_freeTexels, sheet->m_totalTexels - used);
        }
        // Closing in random order shows that the merge back to one leaf does not depend on the
        // order of allocation.
        std::shuffle(live.begin(), live.end(), random);
        for (const Live& l : live)
            HandleClose(l.texture);
        EXPECT_EQ(sheet->m_freeTexels, sheet->m_totalTexels);
        EXPECT_EQ(SheetTestNodeCount(sheet->m_root), 1u);
        HandleClose(handle);
    }
}

TEST_F(GrSheet, FontSheetsTakePixels) {
    CIGrRectangleSheet* sheet = IGrRectangleSheetCreate({16, 16}, GR_FORMAT_ARGB_8888, GR_TEXTURE_SINGLE_LEVEL);
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, {8, 8}, 1, nullptr);
    for (uint32_t i = 0; i < 64; ++i) {
        // The low byte holds the pixel's index in the 8 x 8 source, so a value read back tells
        // where it came from.
        const uint32_t value = 0xFF000000 | i;
        std::memcpy(image[0] + 4 * i, &value, 4);
    }
    ImgRect first, second;
    HGrTexture a = IGrRectangleSheetAllocBits(sheet, {4, 4}, image, GR_FORMAT_ARGB_8888, {8, 8}, 1, &first);
    HGrTexture b = IGrRectangleSheetAllocBits(sheet, {4, 4}, image, GR_FORMAT_ARGB_8888, {8, 8}, 1, &second);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(SheetTestEq(second, {4, 0, 8, 4}));
    CIGrTexture2dData* data = IGrTextureGetData(IGrTextureFromHandle(a));
    ASSERT_TRUE(data->m_bits);
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint32_t value;
        // The row length is the sheet's 16 texels, not the source's 8. Reading through a's data
        // reaches b's pixels too, since both lie in one texture.
        std::memcpy(&value, data->m_bits[0] + 4 * (y * 16 + x), 4);
        return value;
    };
    // Sheet (5, 1) lies in the second rectangle, which starts at x = 4, so it is source (1, 1): 1
    // x 8 + 1 = 9. The next check is source (3, 3): 3 x 8 + 3 = 27 = 0x1B.
    EXPECT_EQ(pixel(5, 1), 0xFF000009u); // source (1, 1)
    EXPECT_EQ(pixel(3, 3), 0xFF00001Bu);
    // (8, 0) is just right of the second rectangle, so the copy stopped at 4 pixels and did not
    // run on along the source row.
    EXPECT_EQ(pixel(8, 0), 0u);
    GrImageFree(image);
    // The sheet goes first here as well, with both rectangles still open. It was made as a plain
    // pointer, so it is destroyed directly and not through a handle.
    IGrRectangleSheetDestroy(sheet);
    HandleClose(a);
    HandleClose(b);
}

} // namespace
