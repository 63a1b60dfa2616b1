#include "Engine/Map/Terrain/TrnTexBlock.h"

#include "Engine/Gr/Img/ImgDxt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t Corner(uint8_t order, uint32_t k) {
    return (order >> (2 * k)) & 3;
}

TEST(TrnTexBlock, BlendOrderSortsByKindStably) {
    struct Case {
        uint32_t k[4];
        uint32_t o[4];
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 1, 2, 3}}, {{1, 1, 1, 0}, {3, 1, 2, 0}}, {{0, 1, 1, 0}, {0, 3, 2, 1}},
        {{3, 2, 1, 0}, {3, 2, 1, 0}}, {{1, 0, 0, 1}, {1, 2, 0, 3}}, {{2, 0, 1, 0}, {1, 3, 2, 0}},
    };
    for (const Case& c : cases) {
        uint8_t order = TrnTexBlendOrder(c.k[0], c.k[1], c.k[2], c.k[3]);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(Corner(order, k), c.o[k])
                << c.k[0] << c.k[1] << c.k[2] << c.k[3] << " o" << k;
    }
    // Over every kind pattern: a permutation, o0 the first corner of the smallest kind,
    // o1..o3 ascending by kind.
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t k[4] = {n & 3, (n >> 2) & 3, (n >> 4) & 3, n >> 6};
        uint8_t order = TrnTexBlendOrder(k[0], k[1], k[2], k[3]);
        uint32_t seen = 0, smallest = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            seen |= 1u << Corner(order, i);
            if (k[i] < k[smallest])
                smallest = i;
        }
        ASSERT_EQ(seen, 15u) << n;
        ASSERT_EQ(Corner(order, 0), smallest) << n;
        for (uint32_t i = 1; i < 4; ++i)
            ASSERT_LE(k[Corner(order, i - 1)], k[Corner(order, i)]) << n;
    }
}

TEST(TrnTexBlock, LightCellInterpolatesAlongTheTerrainDiagonal) {
    uint8_t texels[8 * 8];
    TrnTexLightCell(2, 0, 64, 128, 255, texels, 8);
    EXPECT_EQ(texels[0], 0);
    EXPECT_EQ(texels[1], 32);
    EXPECT_EQ(texels[8], 64);
    EXPECT_EQ(texels[9], 96);
    TrnTexLightCell(0, 0, 64, 128, 255, texels, 8);
    EXPECT_EQ(texels[63], 215);
    EXPECT_EQ(texels[0], 0);
    TrnTexLightCell(3, 0, 64, 128, 255, texels, 8);
    EXPECT_EQ(texels[0], 0);
    // Equal corners stay flat at every level, up to 255.
    for (uint32_t level = 0; level < 4; ++level) {
        std::memset(texels, 0, sizeof(texels));
        TrnTexLightCell(level, 255, 255, 255, 255, texels, 8);
        for (uint32_t j = 0; j < (8u >> level); ++j)
            for (uint32_t i = 0; i < (8u >> level); ++i)
                ASSERT_EQ(texels[j * 8 + i], 255) << level;
    }
    // Level 1 at the diagonal (i + j = t) still takes the upper triangle.
    TrnTexLightCell(1, 0, 64, 128, 255, texels, 8);
    EXPECT_EQ(texels[3 * 8 + 1], (4 * 0 + 1 * 64 + 3 * 128 + 2) >> 2);
    EXPECT_EQ(texels[3 * 8 + 2], (4 * 255 - 2 * (255 - 128) - 1 * (255 - 64) + 2) >> 2);
}

struct Shadow {
    uint8_t bits[TRN_SHADOW_SIDE * TRN_SHADOW_PITCH] = {};
    void Set(uint32_t row, uint32_t col) {
        bits[row * TRN_SHADOW_PITCH + col / 8] |= uint8_t(0x80 >> (col % 8));
    }
};

TEST(TrnTexBlock, ShadeCellWeightsTheBitsAroundEachTexel) {
    uint8_t texels[8 * 8];
    // Level 3: one shadowed bit of 64 darkens by 1/64; a bit of the neighbour does not.
    {
        Shadow s;
        s.Set(8 + 8 * 5 + 7, 8 + 8 * 4);
        s.Set(8 + 8 * 5, 8 + 8 * 4 - 1);
        texels[0] = 255;
        TrnTexShadeCell(3, s.bits, 4, 5, texels, 8);
        EXPECT_EQ(texels[0], (255 * 63) >> 6);
        // A whole row of the cell: 8 of 64.
        for (uint32_t x = 0; x < 8; ++x)
            s.Set(8 + 8 * 5 + 2, 8 + 8 * 4 + x);
        texels[0] = 255;
        TrnTexShadeCell(3, s.bits, 4, 5, texels, 8);
        EXPECT_EQ(texels[0], (255 * 55) >> 6);
    }
    // Level 0: a bit in the neighbouring cell (and in the border) counts with weight 1
    // diagonally, 2 beside; the texel's own bit weighs 4.
    {
        Shadow s;
        s.Set(8, 7); // border, beside texel (0, 0) of cell (0, 0)
        s.Set(7, 7); // border, diagonal
        std::memset(texels, 200, sizeof(texels));
        TrnTexShadeCell(0, s.bits, 0, 0, texels, 8);
        EXPECT_EQ(texels[0], (200 * (16 - 3)) >> 4);
        EXPECT_EQ(texels[1], 200);
        EXPECT_EQ(texels[8], (200 * (16 - 1)) >> 4);
        EXPECT_EQ(texels[9], 200);
        Shadow own;
        own.Set(8 + 8 * 31 + 7, 8 + 8 * 31 + 7);
        std::memset(texels, 200, sizeof(texels));
        TrnTexShadeCell(0, own.bits, 31, 31, texels, 8);
        EXPECT_EQ(texels[63], (200 * 12) >> 4);
        EXPECT_EQ(texels[62], (200 * 14) >> 4);
        EXPECT_EQ(texels[54], (200 * 15) >> 4);
    }
    // Level 1: weights (1, 1, 2, 2, 1, 1) across and down; two bits out is weight 1.
    {
        Shadow s;
        s.Set(8 + 2, 8 + 2); // texel (1, 1)'s own bit: 2 x 2 = 4; texel (0, 0)'s outer ring: 1
        std::memset(texels, 128, sizeof(texels));
        TrnTexShadeCell(1, s.bits, 0, 0, texels, 8);
        EXPECT_EQ(texels[8 + 1], (128 * 60) >> 6);
        EXPECT_EQ(texels[0], (128 * 63) >> 6);
        EXPECT_EQ(texels[1], (128 * 62) >> 6);
        EXPECT_EQ(texels[2], (128 * 63) >> 6); // two bits beyond its own
        EXPECT_EQ(texels[3], 128);
        // One bit left of texel (1, 1)'s own: weight 1 across, 2 down.
        Shadow left;
        left.Set(8 + 2, 8 + 1);
        std::memset(texels, 128, sizeof(texels));
        TrnTexShadeCell(1, left.bits, 0, 0, texels, 8);
        EXPECT_EQ(texels[8 + 1], (128 * 62) >> 6);
    }
    // Level 2: each texel its own 4 x 4 bits; all set gives 0.
    {
        Shadow s;
        for (uint32_t j = 0; j < 4; ++j)
            for (uint32_t i = 0; i < 4; ++i)
                s.Set(8 + 4 + j, 8 + i);
        std::memset(texels, 255, sizeof(texels));
        TrnTexShadeCell(2, s.bits, 0, 0, texels, 8);
        EXPECT_EQ(texels[0], 255);
        EXPECT_EQ(texels[8], 0);
        EXPECT_EQ(texels[9], 255);
    }
}

TEST(TrnTexBlock, LightBlockIsDarknessInAlphaOverTheShadowColour) {
    // The shadow colour (0, 0, 255) as 5:6:5.
    const uint16_t shadow = 31;
    uint8_t values[16], block[16];
    for (uint32_t k = 0; k < 16; ++k)
        values[k] = uint8_t(k * 17);
    TrnTexEncodeLightBlock(values, shadow, block);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[8] | block[9] << 8, shadow);
    EXPECT_EQ(block[10] | block[11] << 8, shadow);
    EXPECT_EQ(block[12] | block[13] | block[14] | block[15], 0);
    // The decoded alpha is 255 - value to within one eighth of the range.
    uint32_t alpha[16] = {};
    ImgDxtDecodeAlpha8(alpha, block);
    for (uint32_t& a : alpha)
        a >>= 24;
    for (uint32_t k = 0; k < 16; ++k) {
        int32_t expect = 255 - values[k];
        EXPECT_NEAR(int32_t(alpha[k]), expect, 255 / 14 + 1) << k;
    }
    EXPECT_EQ(alpha[0], 255u);
    EXPECT_EQ(alpha[15], 0u);
    // Exact indices at the limits of each level: (x M + 0x8000 - lo M) >> 16.
    // lo 10, hi 80: M = 0x70000 / 70 = 6553.
    const uint8_t probe[16] = {10, 15, 16, 25, 26, 35, 36, 45, 46, 55, 56, 65, 66, 75, 76, 80};
    const uint32_t expectLevel[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
    static const uint32_t index[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    TrnTexEncodeLightBlock(probe, shadow, block);
    uint64_t bits = 0;
    for (uint32_t k = 0; k < 6; ++k)
        bits |= uint64_t(block[2 + k]) << (8 * k);
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t m = 0x70000 / 70;
        uint32_t level = (probe[k] * m + 0x8000 - 10 * m) >> 16;
        ASSERT_EQ(level, expectLevel[k]) << k;
        EXPECT_EQ((bits >> (3 * k)) & 7, index[level]) << k;
    }
    // The full range: M = 0x70000 / 255 = 1799 puts 237 at level 7 and 236 at 6 (a
    // multiplier a few units smaller would not).
    uint8_t wide[16] = {0, 255, 236, 237};
    TrnTexEncodeLightBlock(wide, shadow, block);
    bits = 0;
    for (uint32_t k = 0; k < 6; ++k)
        bits |= uint64_t(block[2 + k]) << (8 * k);
    EXPECT_EQ((bits >> 6) & 7, index[6]);
    EXPECT_EQ((bits >> 9) & 7, index[7]);
    // One value throughout: both alphas equal, every index 0.
    std::memset(values, 77, sizeof(values));
    TrnTexEncodeLightBlock(values, shadow, block);
    EXPECT_EQ(block[0], 178);
    EXPECT_EQ(block[1], 178);
    for (uint32_t k = 2; k < 8; ++k)
        EXPECT_EQ(block[k], 0);
}

TEST(TrnTexBlock, ColourBlockPositionsFromTheKeyRange) {
    // Keys 0..7 (blue 0..7) along the rows: d = 7 gives positions 0,0,1,1,2,2,2,3.
    TrnTexel texels[16];
    for (uint32_t n = 0; n < 16; ++n)
        texels[n] = {0, 0, uint8_t(n < 8 ? n : 7)};
    uint8_t block[8];
    TrnTexEncodeColourBlock(texels, block);
    // c_lo = 0 < c_hi = 7: colour 0 = hi, indices (1, 3, 2, 0)[p].
    EXPECT_EQ(block[0] | block[1] << 8, 7);
    EXPECT_EQ(block[2] | block[3] << 8, 0);
    const uint32_t p[8] = {0, 0, 1, 1, 2, 2, 2, 3};
    const uint32_t map[4] = {1, 3, 2, 0};
    for (uint32_t n = 0; n < 16; ++n)
        EXPECT_EQ((block[4 + n / 4] >> (2 * (n % 4))) & 3, map[p[n < 8 ? n : 7]]) << n;

    // The rounding term: d = 12 gives m = 16384 and r = 2, so key 2 already sits at
    // position 1 (without the term, or with r = 1, it would stay at 0), key 1 at 0.
    for (uint32_t n = 0; n < 16; ++n)
        texels[n] = {0, 0, uint8_t(n == 3 ? 12 : n == 6 ? 2 : n == 9 ? 1 : 0)};
    TrnTexEncodeColourBlock(texels, block);
    EXPECT_EQ((block[4 + 6 / 4] >> (2 * (6 % 4))) & 3, map[1]);
    EXPECT_EQ((block[4 + 9 / 4] >> (2 * (9 % 4))) & 3, map[0]);

    // d from 1 to 6: every texel shows lo's colour.
    for (uint32_t d = 1; d <= 6; ++d) {
        for (uint32_t n = 0; n < 16; ++n)
            texels[n] = {0, 0, uint8_t(n == 5 ? d : 0)};
        TrnTexEncodeColourBlock(texels, block);
        TrnTexel out[16];
        TrnTexDecodeColourBlock(block, out);
        for (uint32_t n = 0; n < 16; ++n)
            EXPECT_EQ(out[n].b, 0) << d << " " << n;
    }

    // c_lo >= c_hi: red 1 (key 3) is lo but the larger 5:6:5 value against green 1 (key 5).
    for (uint32_t n = 0; n < 16; ++n)
        texels[n] = n < 8 ? TrnTexel{1, 0, 0} : TrnTexel{0, 1, 0};
    TrnTexEncodeColourBlock(texels, block);
    EXPECT_EQ(block[0] | block[1] << 8, 1 << 11);
    EXPECT_EQ(block[2] | block[3] << 8, 1 << 5);
    TrnTexel out[16];
    TrnTexDecodeColourBlock(block, out); // d = 2: all lo
    for (uint32_t n = 0; n < 16; ++n)
        EXPECT_EQ(out[n].r, 1) << n;

    // One key throughout: the texel with the smallest 4x + y, (0, 0), wins, whatever the rest.
    for (uint32_t n = 0; n < 16; ++n)
        texels[n] = n % 2 ? TrnTexel{5, 0, 0} : TrnTexel{0, 3, 0}; // keys 15 and 15
    texels[0] = {0, 3, 0};
    TrnTexEncodeColourBlock(texels, block);
    TrnTexDecodeColourBlock(block, out);
    for (uint32_t n = 0; n < 16; ++n)
        EXPECT_EQ(out[n].g, 3) << n;
    // ...and with the order reversed at (0, 0), (0, 0) still wins.
    texels[0] = {5, 0, 0};
    TrnTexEncodeColourBlock(texels, block);
    TrnTexDecodeColourBlock(block, out);
    for (uint32_t n = 0; n < 16; ++n)
        EXPECT_EQ(out[n].r, 5) << n;
}

TEST(TrnTexBlock, ColourBlockRoundTripsAGradientAndAgreesWithTheDecoder) {
    TrnTexel texels[16];
    for (uint32_t n = 0; n < 16; ++n)
        texels[n] = {uint8_t(2 * n), uint8_t(4 * n), uint8_t(31 - 2 * n)};
    uint8_t block[8];
    TrnTexEncodeColourBlock(texels, block);
    TrnTexel out[16];
    TrnTexDecodeColourBlock(block, out);
    // The extremes come back exactly.
    EXPECT_EQ(out[0].r, 0);
    EXPECT_EQ(out[0].b, 31);
    EXPECT_EQ(out[15].r, 30);
    EXPECT_EQ(out[15].g, 60);
    for (uint32_t n = 0; n < 16; ++n)
        EXPECT_NEAR(int32_t(out[n].g), int32_t(texels[n].g), 10) << n;
}

// A DXT3 block of one colour with one 4-bit alpha throughout.
std::vector<uint8_t> Dxt3(uint16_t colour, uint8_t alpha) {
    std::vector<uint8_t> b(16, 0);
    for (uint32_t k = 0; k < 8; ++k)
        b[k] = uint8_t(alpha * 17);
    b[8] = b[10] = uint8_t(colour);
    b[9] = b[11] = uint8_t(colour >> 8);
    return b;
}

TrnTexel DecodedTexel(const uint8_t block[8], uint32_t n) {
    TrnTexel out[16];
    TrnTexDecodeColourBlock(block, out);
    return out[n];
}

TEST(TrnTexBlock, ComposeTakesTheTopOpaqueLayerElseBlends) {
    const uint16_t red = 31 << 11, green = 63 << 5, blue = 31;
    auto l0 = Dxt3(red, 15), l1o = Dxt3(blue, 15), l1t = Dxt3(blue, 0), l1h = Dxt3(blue, 8);
    auto l2o = Dxt3(green, 15), l2t = Dxt3(green, 0), l2h = Dxt3(green, 8);
    uint8_t out[8];
    struct Case {
        const uint8_t* layers[3];
        const uint8_t* copyOf; // the layer whose colour block is copied, else null
    };
    const Case copies[] = {
        {{l0.data(), l1t.data(), l2o.data()}, l2o.data()},
        {{l0.data(), l1o.data(), l2t.data()}, l1o.data()},
        {{l0.data(), l1o.data(), nullptr}, l1o.data()},
        {{l0.data(), l1t.data(), l2t.data()}, l0.data()},
        {{l0.data(), nullptr, nullptr}, l0.data()},
    };
    for (const Case& c : copies) {
        TrnTexComposeBlock(c.layers, out);
        EXPECT_EQ(0, std::memcmp(out, c.copyOf + 8, 8)) << (&c - copies);
    }
    // Half-transparent blue over red: x = ((new A + old (255 - A)) 258) >> 16, A = 136.
    const uint8_t* half[3] = {l0.data(), l1h.data(), nullptr};
    TrnTexComposeBlock(half, out);
    for (uint32_t n = 0; n < 16; ++n) {
        TrnTexel t = DecodedTexel(out, n);
        EXPECT_EQ(t.r, (31 * 119 * 258) >> 16);
        EXPECT_EQ(t.b, (31 * 136 * 258) >> 16);
        EXPECT_EQ(t.g, 0);
    }
    // Over an opaque middle layer the bottom one does not show.
    const uint8_t* top[3] = {l0.data(), l1o.data(), l2h.data()};
    TrnTexComposeBlock(top, out);
    TrnTexel t = DecodedTexel(out, 0);
    EXPECT_EQ(t.r, 0);
    EXPECT_EQ(t.b, (31 * 119 * 258) >> 16);
    EXPECT_EQ(t.g, (63 * 136 * 258) >> 16);
    // Otherwise all three mix, each by its own alpha.
    const uint8_t* three[3] = {l0.data(), l1h.data(), l2h.data()};
    TrnTexComposeBlock(three, out);
    t = DecodedTexel(out, 0);
    EXPECT_EQ(t.r, (((31 * 119 * 258) >> 16) * 119 * 258) >> 16);
    EXPECT_EQ(t.g, (63 * 136 * 258) >> 16);
}

TEST(TrnTexBlock, MipBlockAveragesEachQuadrantRoundingDown) {
    // Red and black in a checker: each 2 x 2 averages 62 / 4, stored as 15.
    const uint8_t checker[8] = {0x00, 0xF8, 0, 0, 0x44, 0x11, 0x44, 0x11}; // red, black
    uint8_t black[8] = {};
    for (uint32_t q = 0; q < 4; ++q) {
        const uint8_t* source[4] = {black, black, black, black};
        source[q] = checker;
        uint8_t out[8];
        TrnTexMipBlock(source, out);
        for (uint32_t n = 0; n < 16; ++n) {
            const uint32_t x = n & 3, y = n >> 2;
            const bool mine = (x >> 1) == (q & 1) && (y >> 1) == (q >> 1);
            EXPECT_EQ(DecodedTexel(out, n).r, mine ? 15 : 0) << q << " " << n;
        }
    }
}

uint32_t AlphaAt(const uint8_t* block, uint32_t k) {
    uint32_t alpha[16] = {};
    ImgDxtDecodeAlpha8(alpha, block);
    return alpha[k] >> 24;
}

TEST(TrnTexBlock, ChunkLightImageAndItsLevels) {
    std::vector<uint8_t> corners(33 * 33, 251), mask(128, 0), scratch(256 * 256, 0xCD);
    Shadow shadow;
    mask[0] = 0x80; // cells (0, 0) and (0, 1) in full shadow
    mask[4] = 0x80;
    mask[31 * 4 + 3] = 0x01;          // cell (31, 31)
    corners[33 * 10 + 20] = 0;        // sample (20, 10): corner of four cells
    shadow.Set(8 + 8 * 4, 8 + 8 * 6); // one bit of cell (6, 4)
    // Level 0 in two halves, as the step does.
    TrnTexLightRows(0, 0, 16, corners.data(), mask.data(), shadow.bits, scratch.data());
    EXPECT_EQ(scratch[16 * 8 * 256], 0xCD); // second half untouched yet
    TrnTexLightRows(0, 16, 32, corners.data(), mask.data(), shadow.bits, scratch.data());
    auto at = [&](uint32_t x, uint32_t y) { return scratch[y * 256 + x]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(7, 7), 0);
    EXPECT_EQ(at(8, 0), 251);
    EXPECT_EQ(at(255, 255), 0);
    EXPECT_EQ(at(160, 80), 0);                    // the dark sample itself
    EXPECT_EQ(at(159, 79), (251 + 251 + 4) >> 3); // its top-left cell: c11 = 0
    EXPECT_EQ(at(48, 32), (251 * 12) >> 4);
    EXPECT_EQ(at(49, 33), (251 * 15) >> 4);

    // Level 3: one texel a cell, 32 x 32, encoded with five smaller levels.
    TrnTexLightRows(3, 0, 32, corners.data(), mask.data(), shadow.bits, scratch.data());
    EXPECT_EQ(scratch[0], 0);
    EXPECT_EQ(scratch[1], 251);
    EXPECT_EQ(scratch[4 * 32 + 6], (251 * 63) >> 6);
    // Levels 32, 16, 8, 4, 2, 1: blocks 64, 16, 4, 1, 1, 1, each level in its own place
    // with a guard byte after it.
    const uint32_t blocks[6] = {64, 16, 4, 1, 1, 1};
    std::vector<uint8_t> map((64 + 16 + 4 + 3) * 16 + 6, 0xEE);
    uint8_t* levels[6];
    for (uint32_t n = 0, at = 0; n < 6; at += blocks[n] * 16 + 1, ++n)
        levels[n] = map.data() + at;
    TrnTexLightEncode(3, scratch.data(), 31, levels);
    for (uint32_t n = 0; n < 6; ++n)
        EXPECT_EQ(levels[n][blocks[n] * 16], 0xEE) << n;
    // Level 0 of the texture: block (0, 0) holds 0 and 251 only: exact.
    EXPECT_EQ(AlphaAt(levels[0], 0), 255u);
    EXPECT_EQ(AlphaAt(levels[0], 1), 4u);
    // Level 1 (16 x 16), block (0, 0): texel (0, 0) = (0 + 251 + 0 + 251) >> 2.
    EXPECT_EQ(AlphaAt(levels[1], 0), 255u - ((2 * 251) >> 2));
    EXPECT_EQ(AlphaAt(levels[1], 1), 4u);
    // Last level (1 x 1): one value, both alphas equal.
    const uint8_t* last = levels[5];
    EXPECT_EQ(last[0], last[1]);
    EXPECT_GT(last[0], 4);
}

} // namespace
