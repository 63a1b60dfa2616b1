#include "Kv/Ui/Game/Map/MpExplored.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A bit set of dims blocks with the listed blocks explored, laid out as the character
// client keeps it.
struct MpxWorld {
    Coord2u dims;
    std::vector<uint32_t> words;
    MpxWorld(Coord2u d, std::initializer_list<Coord2u> explored) : dims(d) {
        words.assign((size_t(d.y) * d.x + 31) / 32, 0);
        for (Coord2u b : explored)
            Set(b.x, b.y);
    }
    void Set(uint32_t bx, uint32_t by) {
        const size_t bit = size_t(by) * dims.x + bx;
        words[bit / 32] |= 1u << (bit % 32);
    }
    GmMapExploredBits Bits() const { return {words.data(), uint32_t(words.size()), dims}; }
};

uint64_t MpxAlphaAt(const std::vector<uint8_t>& image, uint32_t blockCols, uint32_t c, uint32_t r) {
    uint64_t alpha = 0;
    for (uint32_t i = 0; i < 8; ++i)
        alpha |= uint64_t(image[(size_t(r) * blockCols + c) * 16 + i]) << (8 * i);
    return alpha;
}

} // namespace

TEST(MpExplored, BitAddressAndBounds) {
    // 64 blocks a row: two words per row; block (33, 2) is bit 1 of word 2 x 2 + 1.
    std::vector<uint32_t> words(6, 0);
    words[5] = 1u << 1;
    GmMapExploredBits bits{words.data(), 6, {64, 3}};
    for (int64_t y = -1; y <= 3; ++y) {
        for (int64_t x = -1; x <= 64; ++x)
            EXPECT_EQ(GmMapExploredGet(bits, x, y), x == 33 && y == 2) << x << "," << y;
    }
    // The word read is the array's last one at count 6 and missing at 5.
    bits.count = 5;
    EXPECT_FALSE(GmMapExploredGet(bits, 33, 2));
    words[4] = ~0u;
    EXPECT_TRUE(GmMapExploredGet(bits, 31, 2));
    EXPECT_FALSE(GmMapExploredGet(bits, 32, 2));
    // Rows that are not a multiple of 32 blocks long run on bit after bit, as the
    // character client stores them: block (3, 1) of 40-block rows is bit 11 of word 1.
    std::vector<uint32_t> odd(4, 0);
    odd[1] = 1u << 11;
    GmMapExploredBits oddBits{odd.data(), 4, {40, 3}};
    for (int64_t y = 0; y < 3; ++y) {
        for (int64_t x = 0; x < 40; ++x)
            EXPECT_EQ(GmMapExploredGet(oddBits, x, y), x == 3 && y == 1) << x << "," << y;
    }
    // Blocks outside the dims stay unexplored even where the words have bits.
    std::vector<uint32_t> full(8, ~0u);
    GmMapExploredBits wide{full.data(), 8, {40, 3}};
    EXPECT_TRUE(GmMapExploredGet(wide, 39, 2));
    EXPECT_FALSE(GmMapExploredGet(wide, 40, 0));
    EXPECT_FALSE(GmMapExploredGet(wide, 0, 3));
}

TEST(MpExplored, NeighbourhoodBitOrder) {
    for (uint32_t k = 0; k < 9; ++k) {
        const uint32_t r = k / 3, c = k % 3;
        MpxWorld world({32, 4}, {{4 - 1 + c, 2 - 1 + r}});
        EXPECT_EQ(GmMapExploredNeighbourhood(world.Bits(), 4, 2), 1u << k) << k;
    }
    // The edge of the dims: the outside counts as unexplored.
    MpxWorld corner({32, 2}, {{0, 0}, {31, 1}});
    EXPECT_EQ(GmMapExploredNeighbourhood(corner.Bits(), 0, 0), 1u << 4);
    EXPECT_EQ(GmMapExploredNeighbourhood(corner.Bits(), 31, 1), 1u << 4);
    EXPECT_EQ(GmMapExploredNeighbourhood(corner.Bits(), 32, 1), 1u << 3);
    EXPECT_EQ(GmMapExploredNeighbourhood(GmMapExploredBits{nullptr, 0, {32, 2}}, 0, 0), 0u);
}

TEST(MpExplored, CornerValues) {
    struct Row {
        uint32_t mask;
        GmMapExploredCorners k;
    };
    for (const Row& row :
         {Row{0x010, {0.25f, 0.25f, 0.25f, 0.25f}}, Row{0x1EF, {0.75f, 0.75f, 0.75f, 0.75f}},
          Row{0x001, {0.25f, 0, 0, 0}}, Row{0x004, {0, 0.25f, 0, 0}}, Row{0x040, {0, 0, 0.25f, 0}},
          Row{0x100, {0, 0, 0, 0.25f}}, Row{0x00A, {0.5f, 0.25f, 0.25f, 0}},
          Row{0x1FF, {1, 1, 1, 1}}}) {
        const GmMapExploredCorners k = GmMapExploredCornerValues(row.mask);
        EXPECT_EQ(k.tl, row.k.tl) << row.mask;
        EXPECT_EQ(k.tr, row.k.tr) << row.mask;
        EXPECT_EQ(k.bl, row.k.bl) << row.mask;
        EXPECT_EQ(k.br, row.k.br) << row.mask;
    }
}

TEST(MpExplored, BlockAlphaVectors) {
    struct Row {
        uint32_t mask;
        uint64_t alpha;
    };
    for (const Row& row : {
             Row{0x000, 0},                  // nothing around: fully transparent
             Row{0x010, 0x3333333333333333}, // isolated block: 3 in all 16 texels
             Row{0x008, 0x0123012301230123}, // right of it: 3, 2, 1, 0 in every row
             Row{0x1EF, 0xBBBBBBBBBBBBBBBB}, // all but the centre: 0.75 -> 11
             Row{0x001, 0x0000001101220123}, // top-left corner only, worked by hand
             Row{0x1FF, 0xFFFFFFFFFFFFFFFF},
         }) {
        EXPECT_EQ(GmMapExploredBlockAlpha(row.mask), row.alpha) << std::hex << row.mask;
    }
    for (uint32_t mask = 0; mask < 512; ++mask)
        ASSERT_EQ(GmMapExploredBlockAlphaFast(mask), GmMapExploredBlockAlpha(mask)) << mask;
}

TEST(MpExplored, Dxt3AlphaImage) {
    // An isolated block at (5, 3) and an all-but-centre ring around (10, 5).
    MpxWorld world({32, 8},
                   {{5, 3}, {9, 4}, {10, 4}, {11, 4}, {9, 5}, {11, 5}, {9, 6}, {10, 6}, {11, 6}});
    const uint32_t cols = 8, rows = 4; // blocks 4..11 x 2..5
    std::vector<uint8_t> image(cols * rows * 16, 0xAA);
    GmMapExploredWriteDxt3Alpha(world.Bits(), 4, 2, cols, rows, image.data());
    EXPECT_EQ(MpxAlphaAt(image, cols, 1, 1), 0x3333333333333333u);
    EXPECT_EQ(MpxAlphaAt(image, cols, 2, 1), 0x0123012301230123u);
    EXPECT_EQ(MpxAlphaAt(image, cols, 0, 1), 0x2100210021002100u); // left of it: 0, 0, 1, 2
    EXPECT_EQ(MpxAlphaAt(image, cols, 3, 0), 0u);
    EXPECT_EQ(MpxAlphaAt(image, cols, 6, 3), 0xBBBBBBBBBBBBBBBBu);
    for (size_t block = 0; block < cols * rows; ++block) {
        for (size_t i = 8; i < 16; ++i)
            ASSERT_EQ(image[block * 16 + i], 0xAA) << "colour half written";
    }
}

TEST(MpExplored, Dxt3AlphaMatchesReferenceAtEdges) {
    // Pseudo-random bits over 64 x 5 blocks, the image one block larger on every side.
    MpxWorld world({64, 5}, {});
    uint32_t state = 12345;
    for (uint32_t& word : world.words) {
        state = state * 1664525 + 1013904223;
        word = state ^ (state >> 7);
    }
    for (uint32_t count : {uint32_t(world.words.size()), 7u, 0u}) {
        GmMapExploredBits bits = world.Bits();
        bits.count = count; // short arrays: the missing words read as unexplored
        const uint32_t cols = 66, rows = 7;
        std::vector<uint8_t> image(cols * rows * 16);
        std::vector<uint32_t> padded(world.words.begin(), world.words.begin() + count);
        bits.words = padded.data(); // ASan sees a read past the short array
        GmMapExploredWriteDxt3Alpha(bits, 0, 0, cols, rows, image.data());
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < cols; ++c) {
                const uint32_t mask = GmMapExploredNeighbourhood(bits, c, r);
                ASSERT_EQ(MpxAlphaAt(image, cols, c, r), GmMapExploredBlockAlpha(mask))
                    << count << ": " << c << "," << r;
            }
        }
    }
}

TEST(MpExplored, ChunkVertices) {
    // Chunk (1, 2): map pixels [512, 1024) x [1024, 1536); an isolated block in its cell
    // (row 1, column 2).
    MpxWorld world({64, 64}, {{16 + 2, 32 + 1}});
    std::vector<GmMapChunkVertex> v(GM_MAP_CHUNK_VERTICES);
    std::vector<uint16_t> idx(GM_MAP_CHUNK_INDICES);
    GmMapBuildChunkVertices({512, 1024, 1024, 1536}, world.Bits(), {16, 32}, v.data(), idx.data());
    const uint32_t b = (1 * 16 + 2) * 4;
    const float tl[] = {576, -1056, 0, 2.0f / 16, 1.0f / 16, 0.25f, 0.25f};
    const float br[] = {608, -1088, 0, 3.0f / 16, 2.0f / 16, 0.25f, 0.25f};
    EXPECT_EQ(0, std::memcmp(&v[b], tl, sizeof(tl)));
    EXPECT_EQ(0, std::memcmp(&v[b + 3], br, sizeof(br)));
    EXPECT_EQ(v[b + 1].x, 608);
    EXPECT_EQ(v[b + 1].y, -1056);
    EXPECT_EQ(v[b + 2].x, 576);
    EXPECT_EQ(v[b + 2].y, -1088);
    // The cell to the right: explored value only on its left corners.
    const uint32_t n = b + 4;
    EXPECT_EQ(v[n].u1, 0.25f);
    EXPECT_EQ(v[n + 1].u1, 0);
    EXPECT_EQ(v[n + 2].v1, 0.25f);
    EXPECT_EQ(v[n + 3].v1, 0);
    // The cell below: explored value only on its top corners.
    const uint32_t d = b + 16 * 4;
    EXPECT_EQ(v[d].u1, 0.25f);
    EXPECT_EQ(v[d + 1].u1, 0.25f);
    EXPECT_EQ(v[d + 2].u1, 0);
    const std::vector<uint16_t> cell(idx.begin() + 18 * 6, idx.begin() + 19 * 6);
    EXPECT_EQ(cell, (std::vector<uint16_t>{72, 75, 74, 72, 73, 75}));
    EXPECT_EQ(idx.back(), 1023);
    EXPECT_EQ(v.back().x, 1024);
    EXPECT_EQ(v.back().y, -1536);
    EXPECT_EQ(v.back().u0, 1);
}

TEST(MpExplored, DirtyRanges) {
    GmMapRangeU chunks, texels;
    ASSERT_TRUE(GmMapExploredDirtyRanges({600, 100, 700, 200}, 8, &chunks, &texels));
    EXPECT_EQ(chunks.x0, 0u);
    EXPECT_EQ(chunks.y0, 0u);
    EXPECT_EQ(chunks.x1, 2u);
    EXPECT_EQ(chunks.y1, 1u);
    EXPECT_EQ(texels.x0, 59u);
    EXPECT_EQ(texels.y0, 0u);
    EXPECT_EQ(texels.x1, 104u);
    EXPECT_EQ(texels.y1, 41u);
    // The 128-pixel chunk margin at exactly the border and one pixel inside it.
    ASSERT_TRUE(GmMapExploredDirtyRanges({640, 640, 896, 896}, 8, &chunks, &texels));
    EXPECT_EQ(chunks.x0, 1u);
    EXPECT_EQ(chunks.x1, 2u);
    ASSERT_TRUE(GmMapExploredDirtyRanges({639, 640, 897, 896}, 8, &chunks, &texels));
    EXPECT_EQ(chunks.x0, 0u);
    EXPECT_EQ(chunks.x1, 3u);
    // The 16-texel margin: 128 map pixels at 8 per texel is the satellite's left edge.
    ASSERT_TRUE(GmMapExploredDirtyRanges({128, 136, 200, 200}, 8, &chunks, &texels));
    EXPECT_EQ(texels.x0, 0u);
    EXPECT_EQ(texels.y0, 1u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(GmMapExploredDirtyRanges({nan, 0, 1, 1}, 8, &chunks, &texels));
    EXPECT_FALSE(GmMapExploredDirtyRanges({0, 0, inf, 1}, 8, &chunks, &texels));
    EXPECT_FALSE(GmMapExploredDirtyRanges({0, 0, 1, 1}, 0, &chunks, &texels));
}

TEST(MpExplored, SatellitePartForTile) {
    struct Row {
        GmMapRangeU update;
        uint32_t tx, ty;
        bool overlaps;
        GmMapSatellitePart part;
    };
    const uint32_t tile = 256;
    const Coord2u total{512, 512};
    for (const Row& row : {
             Row{{59, 0, 104, 41}, 0, 0, true, {56, 0, 64, 64}}, // x0 down to 56
             Row{{59, 0, 104, 41}, 256, 0, false, {}},
             Row{{250, 10, 270, 20}, 0, 0, true, {248, 8, 8, 16}},
             Row{{250, 10, 270, 20}, 256, 0, true, {256, 8, 16, 16}},
             Row{{500, 500, 520, 520}, 256, 256, true, {496, 496, 16, 16}}, // back inside
             Row{{0, 0, 512, 512}, 256, 256, true, {256, 256, 256, 256}},   // at most a tile
             Row{{8, 8, 9, 12}, 0, 0, true, {8, 8, 4, 4}},                  // at least 4
             Row{{8, 8, 13, 16}, 0, 0, true, {8, 8, 8, 8}},
             Row{{0, 0, 256, 256}, 256, 0, false, {}}, // x1 exclusive
             Row{{256, 0, 300, 10}, 0, 0, false, {}},
         }) {
        GmMapSatellitePart part{};
        ASSERT_EQ(GmMapSatellitePartForTile(row.update, row.tx, row.ty, tile, total, &part),
                  row.overlaps)
            << row.update.x0 << " tile " << row.tx;
        if (!row.overlaps)
            continue;
        EXPECT_EQ(part.left, row.part.left);
        EXPECT_EQ(part.top, row.part.top);
        EXPECT_EQ(part.width, row.part.width);
        EXPECT_EQ(part.height, row.part.height);
    }
}
