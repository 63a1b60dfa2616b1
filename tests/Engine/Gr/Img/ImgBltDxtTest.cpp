#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Img/ImgTestRandom.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using ::testing::HasSubstr;

class ImgBltDxt : public ::testing::Test {
protected:
    void SetUp() override { ImgStartup(); }
};
using ImgBltDxtDeathTest = ImgBltDxt;

using DxbBlock = std::array<uint8_t, 16>;

// Four colour blocks of one colour, all index 0.
constexpr uint32_t DXB_RED = 0xF000F800;

uint32_t DxbBlockBytes(uint32_t format) {
    return format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16;
}

// The codec pair of each format (DXTN decoded as DXT5).
void DxbPair(uint32_t format, uint32_t* alphaEnc, uint32_t* mode) {
    static const uint32_t pairs[8][2] = {{1, 0}, {2, 1}, {2, 0}, {3, 1},
                                         {3, 0}, {3, 3}, {3, 2}, {3, 0}};
    *alphaEnc = pairs[format - GR_FORMAT_DXT1][0];
    *mode = pairs[format - GR_FORMAT_DXT1][1];
}

DxbBlock DxbWords(uint32_t w0, uint32_t w1, uint32_t w2 = 0, uint32_t w3 = 0) {
    DxbBlock b{};
    uint32_t w[4] = {w0, w1, w2, w3};
    std::memcpy(b.data(), w, 16);
    return b;
}

// Random blocks; every fourth one forced into a three colour block.
std::vector<uint8_t> DxbRandomBlocks(uint32_t format, uint32_t blocks, uint32_t seed) {
    ImgTestRandom rnd{seed};
    uint32_t bytes = DxbBlockBytes(format);
    std::vector<uint8_t> out(size_t(blocks) * bytes);
    for (uint8_t& b : out)
        b = uint8_t(rnd.Next());
    for (uint32_t i = 0; i < blocks; i += 4) {
        uint8_t* color = &out[size_t(i) * bytes + (bytes == 16 ? 8 : 0)];
        if (format != GR_FORMAT_DXTA && color[1] > color[3])
            std::swap(color[1], color[3]);
    }
    return out;
}

// One blit through the registered blitter of the key.
void DxbBlit(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags, void* dest,
             uint32_t destPitch, const void* source, uint32_t sourcePitch, Coord2u dims) {
    const CImgBlitter* blitter = ImgBltLookup(destFormat, sourceFormat, flags);
    ASSERT_NE(blitter, nullptr) << destFormat << " <- " << sourceFormat << " flags " << flags;
    blitter->Blit(static_cast<uint8_t*>(dest), nullptr, nullptr, destPitch,
                  static_cast<const uint8_t*>(source), nullptr, sourcePitch, dims);
}

DxbBlock DxbBlockBlit(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags,
                      const DxbBlock& dest, const DxbBlock& source) {
    DxbBlock out = dest;
    DxbBlit(destFormat, sourceFormat, flags, out.data(), 16, source.data(), 16, {4, 4});
    return out;
}

std::array<uint32_t, 16> DxbDecode(uint32_t format, const DxbBlock& block) {
    std::array<uint32_t, 16> pixels;
    DxbBlit(GR_FORMAT_ARGB_8888, format, 0, pixels.data(), 16, block.data(), 16, {4, 4});
    return pixels;
}

TEST_F(ImgBltDxt, PackedLanesEqualThePerChannelFormulas) {
    ImgTestRandom rnd{5};
    auto widen = [](uint32_t c, uint32_t shift) {
        return shift == 8 ? ImgPrecRuleUp(8, 6, (c >> 5) & 63)
                          : ImgPrecRuleUp(8, 5, (c >> (shift == 16 ? 11 : 0)) & 31);
    };
    for (uint32_t c0 = 0; c0 < 65536; ++c0) {
        for (uint32_t k = 0; k < 24; ++k) {
            uint32_t c1 = k < 4 ? (c0 + k) & 0xFFFF : rnd.Next() & 0xFFFF;
            uint32_t palette[4], dxt1[4];
            ImgBltDxtColorPalette(palette, c0, c1, false);
            ImgBltDxtColorPalette(dxt1, c0, c1, true);
            uint32_t want[4] = {0, 0, 0, 0};
            for (uint32_t shift = 0; shift < 24; shift += 8) {
                uint32_t e0 = widen(c0, shift), e1 = widen(c1, shift);
                want[0] |= e0 << shift;
                want[1] |= e1 << shift;
                want[2] |= (c0 > c1 ? (2 * e0 + e1 + 1) / 3 : (e0 + e1 + 1) / 2) << shift;
                want[3] |= (c0 > c1 ? (e0 + 2 * e1 + 1) / 3 : (e0 + e1 + 1) / 2) << shift;
            }
            for (uint32_t i = 0; i < 4; ++i) {
                ASSERT_EQ(palette[i], want[i]) << c0 << " " << c1 << " " << i;
                uint32_t alpha = i == 3 && c0 <= c1 ? 0 : 0xFF000000;
                ASSERT_EQ(dxt1[i], want[i] | alpha) << c0 << " " << c1 << " " << i;
            }
        }
    }
}

TEST_F(ImgBltDxt, DecodeRules) {
    // DXT1: colour 0 = colour 1 is a three colour block; index 3 is the midpoint with
    // alpha 0. 0xF800 (red) and 0x001F (blue): midpoint (128, 0, 128).
    auto px = DxbDecode(GR_FORMAT_DXT1, DxbWords(0xF800001F, 0xFFFFFFE4));
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[1], 0xFFFF0000u);
    EXPECT_EQ(px[2], 0xFF800080u);
    EXPECT_EQ(px[3], 0x00800080u);
    px = DxbDecode(GR_FORMAT_DXT1, DxbWords(0x12341234, 0xFFFFFFFF));
    EXPECT_EQ(px[5] >> 24, 0u);
    // A DXT3 three colour block: indices 2 and 3 both the midpoint, opaque by the alpha.
    px = DxbDecode(GR_FORMAT_DXT3, DxbWords(0xFFFFFFFF, 0xFFFFFFFF, 0xF800001F, 0xFFFFFFE4));
    EXPECT_EQ(px[2], 0xFF800080u);
    EXPECT_EQ(px[3], 0xFF800080u);
    // DXT2: nibble 8 (A 136) and stored red 68 (index 3 between reds 90 and 57) give
    // (68 x 255 + 68) / 136 = 128; alpha 0 returns the colour as stored.
    px = DxbDecode(GR_FORMAT_DXT2, DxbWords(0x88888888, 0, 0x38005800, 0x3));
    EXPECT_EQ(px[0], 0x88800000u);
    px = DxbDecode(GR_FORMAT_DXT2, DxbWords(0, 0, 0x38005800, 0x3));
    EXPECT_EQ(px[0], 0x00440000u);
    // Interpolated alpha, both forms; DXTA is white with the alpha, DXTL scales.
    px = DxbDecode(GR_FORMAT_DXTA, DxbWords(0xD0 | 0x58 << 8 | 0x88 << 16, 0));
    EXPECT_EQ(px[0], 0xD0FFFFFFu);
    EXPECT_EQ(px[1], 0x58FFFFFFu);
    EXPECT_EQ(px[2], (6 * 0xD0 + 0x58 + 3) / 7 << 24 | 0xFFFFFFu);
    px = DxbDecode(GR_FORMAT_DXTA, DxbWords(0x40 | 0xC0 << 8 | 0x3E << 16, 0));
    EXPECT_EQ(px[0] >> 24, 0u);   // index 6 of the six-value form
    EXPECT_EQ(px[1] >> 24, 255u); // index 7
    px = DxbDecode(GR_FORMAT_DXTL, DxbWords(0x80 | 0x80 << 8, 0, 0xFFFFFFFF, 0));
    EXPECT_EQ(px[0], 0xFF808080u);
    // DXTN: red from the alpha block, green and blue from the colour block.
    px = DxbDecode(GR_FORMAT_DXTN, DxbWords(0x40 | 0x40 << 8, 0, 0xFFFFFFFF, 0));
    EXPECT_EQ(px[0], 0xFF40FFFFu);
}

TEST_F(ImgBltDxt, ArgbReadersEqualTheBlockCodec) {
    for (uint32_t format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTL; ++format) {
        if (format == GR_FORMAT_DXTA)
            continue;
        std::vector<uint8_t> blocks = DxbRandomBlocks(format, 64, format * 7 + 1);
        uint32_t bytes = DxbBlockBytes(format);
        std::vector<uint32_t> pixels(32 * 32);
        DxbBlit(GR_FORMAT_ARGB_8888, format, 0, pixels.data(), 32 * 4, blocks.data(), 8 * bytes,
                {32, 32});
        uint32_t alphaEnc, mode;
        DxbPair(format, &alphaEnc, &mode);
        for (uint32_t b = 0; b < 64; ++b) {
            uint32_t want[16];
            ImgDxtDecodeBlock(want, &blocks[size_t(b) * bytes], alphaEnc, mode);
            for (uint32_t i = 0; i < 16; ++i)
                ASSERT_EQ(pixels[(b / 8 * 4 + i / 4) * 32 + b % 8 * 4 + i % 4], want[i])
                    << format << " block " << b << " pixel " << i;
        }
    }
}

TEST_F(ImgBltDxt, DirectReadersEqualTheArgbReaderThenTheReduction) {
    const uint32_t direct[][2] = {
        {GR_FORMAT_RGB_565, GR_FORMAT_DXT1},    {GR_FORMAT_L_8, GR_FORMAT_DXT1},
        {GR_FORMAT_A_8, GR_FORMAT_DXT1},        {GR_FORMAT_ARGB_1555, GR_FORMAT_DXT1},
        {GR_FORMAT_ARGB_4444, GR_FORMAT_DXT2},  {GR_FORMAT_ARGB_4444, GR_FORMAT_DXT3},
        {GR_FORMAT_ARGB_4444, GR_FORMAT_DXT4},  {GR_FORMAT_ARGB_4444, GR_FORMAT_DXT5},
        {GR_FORMAT_ARGB_4444, GR_FORMAT_DXTA},  {GR_FORMAT_RGB_565, GR_FORMAT_DXTL}};
    for (const auto& key : direct) {
        for (Coord2u dims : {Coord2u{16, 8}, Coord2u{6, 7}}) {
            uint32_t bytes = DxbBlockBytes(key[1]);
            std::vector<uint8_t> blocks = DxbRandomBlocks(key[1], 8, key[0] * 31 + key[1]);
            uint32_t db = ImgFmtGetBitCount(key[0]) / 8;
            std::vector<uint8_t> got(16 * 8 * 4, 0xCC), want(16 * 8 * 4, 0xCC);
            std::vector<uint32_t> argb(16 * 8);
            DxbBlit(key[0], key[1], 0, got.data(), 16 * db, blocks.data(), 4 * bytes, dims);
            DxbBlit(GR_FORMAT_ARGB_8888, key[1], 0, argb.data(), 64, blocks.data(), 4 * bytes, dims);
            DxbBlit(key[0], GR_FORMAT_ARGB_8888, 0, want.data(), 16 * db, argb.data(), 64, dims);
            EXPECT_EQ(got, want) << key[0] << " <- " << key[1] << " " << dims.x << "x" << dims.y;
        }
    }
}

TEST_F(ImgBltDxt, PartialBlocksWriteOnlyInsideDims) {
    std::vector<uint8_t> block = DxbRandomBlocks(GR_FORMAT_DXT5, 1, 9);
    std::vector<uint32_t> pixels(16, 0xDEADBEEF);
    DxbBlit(GR_FORMAT_ARGB_8888, GR_FORMAT_DXT5, 0, pixels.data(), 16, block.data(), 16, {2, 2});
    uint32_t all[16];
    ImgDxtDecodeBlock(all, block.data(), 3, 0);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(pixels[i], i % 4 < 2 && i / 4 < 2 ? all[i] : 0xDEADBEEF) << i;
    std::vector<uint8_t> small(16, 0xEE);
    DxbBlit(GR_FORMAT_L_8, GR_FORMAT_DXT1, 0, small.data(), 4, block.data(), 8, {1, 1});
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), 15);
}

TEST_F(ImgBltDxt, BlockConversions) {
    const uint32_t D1 = GR_FORMAT_DXT1, D3 = GR_FORMAT_DXT3, D5 = GR_FORMAT_DXT5;
    DxbBlock none{};
    // DXT1 <- DXTL: all-0 intensity is opaque black; all-255 copies the colour half.
    EXPECT_EQ(DxbBlockBlit(D1, GR_FORMAT_DXTL, 0, none, DxbWords(0, 0, 0x12345678, 0x9ABCDEF0)),
              DxbWords(0x00000001, 0x55555555));
    EXPECT_EQ(DxbBlockBlit(D1, GR_FORMAT_DXTL, 0, none, DxbWords(0xFF, 0, 0x001FF800, 0xE4E4E4E4)),
              DxbWords(0x001FF800, 0xE4E4E4E4));
    // DXT5 <- DXTA: the alpha block, then white.
    EXPECT_EQ(DxbBlockBlit(D5, GR_FORMAT_DXTA, 0, none, DxbWords(0x1234FF00, 0x00ABCDEF)),
              DxbWords(0x1234FF00, 0x00ABCDEF, 0xFFFEFFFF, 0));
    // DXT1 <- DXT3: all 15 copies the colour half bit for bit; all 0 is transparent.
    EXPECT_EQ(DxbBlockBlit(D1, D3, 0, none, DxbWords(~0u, ~0u, 0x001FF800, 0x1B1B1B1B)),
              DxbWords(0x001FF800, 0x1B1B1B1B));
    EXPECT_EQ(DxbBlockBlit(D1, D3, 0, none, DxbWords(0, 0, 0x001FF800, 0x1B1B1B1B)),
              DxbWords(0xF800F800, 0xFFFFFFFF));
    // A three colour half that uses index 3 is opaque in DXT3 and must stay so.
    auto out = DxbDecode(D1, DxbBlockBlit(D1, D3, 0, none, DxbWords(~0u, ~0u, 0x001F001F, ~0u)));
    for (uint32_t p : out)
        EXPECT_EQ(p >> 24, 255u);
    // Mixed alpha: pixels at or above 128 stay opaque.
    DxbBlock mixed = DxbWords(0x000000FF, 0, 0xF800F800, 0);
    out = DxbDecode(D1, DxbBlockBlit(D1, D3, 0, none, mixed));
    EXPECT_EQ(out[0] >> 24, 255u);
    EXPECT_EQ(out[1] >> 24, 255u);
    EXPECT_EQ(out[2] >> 24, 0u);
    // DXT3 <- DXT1: 15 everywhere for four colours, 0 at index 3 of three colours.
    EXPECT_EQ(DxbBlockBlit(D3, D1, 0, none, DxbWords(0x0000FFFF, 0xFFFFFFFF)),
              DxbWords(~0u, ~0u, 0x0000FFFF, 0xFFFFFFFF));
    EXPECT_EQ(DxbBlockBlit(D3, D1, 0, none, DxbWords(0xFFFF0000, 0x000000C0)),
              DxbWords(0xFFFF0FFF, ~0u, 0xFFFF0000, 0x000000C0));
    // DXT5 <- DXT1: four colours give 255/255 with every index 7; three colours'
    // alphas are 0 at index 3 and 255 elsewhere.
    EXPECT_EQ(DxbBlockBlit(D5, D1, 0, none, DxbWords(0x0000FFFF, 0x12345678)),
              DxbWords(0xFFFFFFFF, 0xFFFFFFFF, 0x0000FFFF, 0x12345678));
    DxbBlock three = DxbWords(0xFFFF0000, 0xC0C0C0C0);
    auto alphas = DxbDecode(D5, DxbBlockBlit(D5, D1, 0, none, three));
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(alphas[i] >> 24, i % 4 == 3 ? 0u : 255u) << i;
    // DXT3 <- DXT5: the nibbles (A x 15 + 128) / 255 of the eight values.
    DxbBlock five = DxbWords(0x00000080 | 0x80 << 8, 0, 0xFFFF0000, 0);
    EXPECT_EQ(DxbBlockBlit(D3, D5, 0, none, five), DxbWords(0x88888888, 0x88888888, 0xFFFF0000, 0));
}

TEST_F(ImgBltDxt, KeepingTheDestinationColour) {
    const uint32_t D1 = GR_FORMAT_DXT1, D3 = GR_FORMAT_DXT3, D5 = GR_FORMAT_DXT5, F = 4;
    DxbBlock dest = DxbWords(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    DxbBlock source = DxbWords(0x55555555, 0x66666666, 0x77777777, 0x88888888);
    EXPECT_EQ(DxbBlockBlit(D3, D3, F, dest, source), DxbWords(0x55555555, 0x66666666, 0x33333333, 0x44444444));
    EXPECT_EQ(DxbBlockBlit(D5, D5, F, dest, source), DxbWords(0x55555555, 0x66666666, 0x33333333, 0x44444444));
    EXPECT_EQ(DxbBlockBlit(D5, GR_FORMAT_DXTA, F, dest, source),
              DxbWords(0x55555555, 0x66666666, 0x33333333, 0x44444444));
    EXPECT_EQ(DxbBlockBlit(D3, GR_FORMAT_DXTA, F, dest, DxbWords(0xFF | 0xFF << 8, 0)),
              DxbWords(~0u, ~0u, 0x33333333, 0x44444444));
    // DXT1 <- DXT1: an opaque source over a three colour destination makes it opaque
    // everywhere, showing the smaller colour.
    DxbBlock threeDest = DxbWords(0xF0008000, 0xFFFFFFFF);
    DxbBlock opaque = DxbWords(0x0000FFFF, 0);
    EXPECT_EQ(DxbBlockBlit(D1, D1, F, threeDest, opaque), DxbWords(0xF0008000, 0));
    // Both opaque, or both wholly transparent: unchanged.
    DxbBlock fourDest = DxbWords(0x1000F000, 0x12345678);
    EXPECT_EQ(DxbBlockBlit(D1, D1, F, fourDest, opaque), fourDest);
    DxbBlock clearSource = DxbWords(0xFFFF0000, 0xFFFFFFFF);
    DxbBlock clearDest = DxbWords(0x20001000, 0xFFFFFFFF);
    EXPECT_EQ(DxbBlockBlit(D1, D1, F, clearDest, clearSource), clearDest);
    // A transparent pixel of the source becomes index 3 of the destination.
    DxbBlock someClear = DxbWords(0xFFFF0000, 0x000000C3);
    EXPECT_EQ(DxbBlockBlit(D1, D1, F, fourDest, someClear), DxbWords(0xF0001000, 0x000000C3));
}

// The 16 pixels as the writers gather them from a cols x rows corner.
void DxbGather(uint32_t out[16], const uint32_t* image, uint32_t pitch, uint32_t cols,
               uint32_t rows) {
    uint32_t last = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        if (i % 4 < cols && i / 4 < rows)
            last = image[(i / 4) * pitch + i % 4];
        out[i] = last;
    }
}

TEST_F(ImgBltDxt, WritersGatherAndCompress) {
    ImgTestRandom rnd{21};
    std::vector<uint32_t> image(8 * 8);
    for (uint32_t& p : image)
        p = rnd.Next();
    for (uint32_t format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTL; ++format) {
        uint32_t alphaEnc, mode;
        DxbPair(format, &alphaEnc, &mode);
        for (Coord2u dims : {Coord2u{2, 2}, Coord2u{4, 4}, Coord2u{3, 1}}) {
            DxbBlock got{};
            DxbBlit(format, GR_FORMAT_ARGB_8888, 0, got.data(), 16, image.data(), 32, dims);
            uint32_t pixels[16], words[4] = {0, 0, 0, 0}, count = 0;
            DxbGather(pixels, image.data(), 8, dims.x, dims.y);
            ImgDxtEncodeBlock(words, &count, pixels, alphaEnc, mode);
            DxbBlock want{};
            std::memcpy(want.data(), words, count * 4);
            EXPECT_EQ(got, want) << format << " " << dims.x << "x" << dims.y;
        }
    }
    // DXTN moves the red channel into the alpha block: red comes back through it,
    // green and blue through the colour block, alpha 255.
    std::vector<uint32_t> grey(16, 0x20C04080);
    DxbBlock n{};
    DxbBlit(GR_FORMAT_DXTN, GR_FORMAT_ARGB_8888, 0, n.data(), 16, grey.data(), 16, {4, 4});
    EXPECT_EQ(n[0], 0xC0);
    auto back = DxbDecode(GR_FORMAT_DXTN, n);
    EXPECT_EQ(back[0] >> 16, 0xFFC0u);
    EXPECT_NEAR(double(back[0] >> 8 & 0xFF), 0x40, 2.0);
    EXPECT_NEAR(double(back[0] & 0xFF), 0x80, 2.0);
    // DXT5 <- ARGB 4444: the pixels widened first.
    std::vector<uint16_t> wide(16, 0x8F3C);
    std::vector<uint32_t> widened(16, 0x88FF33CC);
    DxbBlock a{}, b{};
    DxbBlit(GR_FORMAT_DXT5, GR_FORMAT_ARGB_4444, 0, a.data(), 16, wide.data(), 8, {4, 4});
    DxbBlit(GR_FORMAT_DXT5, GR_FORMAT_ARGB_8888, 0, b.data(), 16, widened.data(), 16, {4, 4});
    EXPECT_EQ(a, b);
}

TEST_F(ImgBltDxt, WritersKeepingAlphaOrColour) {
    ImgTestRandom rnd{4};
    std::vector<uint32_t> image(16);
    for (uint32_t& p : image)
        p = rnd.Next();
    // DXT3 and DXT5: only the alpha half is written.
    DxbBlock dest = DxbWords(1, 2, 0x12345678, 0x9ABCDEF0);
    for (uint32_t format : {GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        DxbBlock got = dest, full{};
        DxbBlit(format, GR_FORMAT_ARGB_8888, 4, got.data(), 16, image.data(), 16, {4, 4});
        DxbBlit(format, GR_FORMAT_ARGB_8888, 0, full.data(), 16, image.data(), 16, {4, 4});
        EXPECT_EQ(std::memcmp(got.data(), full.data(), 8), 0) << format;
        EXPECT_EQ(std::memcmp(got.data() + 8, dest.data() + 8, 8), 0) << format;
    }
    // DXT1: a solid red block takes the source's alpha (opaque at 128 and above), or
    // keeps its alpha and takes the source's colour.
    DxbBlock red = DxbWords(DXB_RED, 0);
    std::vector<uint32_t> alphas(16);
    for (uint32_t i = 0; i < 16; ++i)
        alphas[i] = (i & 1 ? 0x80u : 0x7Fu) << 24 | 0x0000FF;
    DxbBlock got = red;
    DxbBlit(GR_FORMAT_DXT1, GR_FORMAT_ARGB_8888, 4, got.data(), 16, alphas.data(), 16, {4, 4});
    auto px = DxbDecode(GR_FORMAT_DXT1, got);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(px[i] >> 24, i & 1 ? 255u : 0u) << i;
        if (i & 1) {
            EXPECT_EQ(px[i] & 0xFF0000, 0xFF0000u) << i;
        }
    }
    std::vector<uint32_t> blue(16, 0x000000FF);
    DxbBlock keep = got;
    DxbBlit(GR_FORMAT_DXT1, GR_FORMAT_ARGB_8888, 2, keep.data(), 16, blue.data(), 16, {4, 4});
    px = DxbDecode(GR_FORMAT_DXT1, keep);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(px[i] >> 24, i & 1 ? 255u : 0u) << i;
        if (i & 1) {
            EXPECT_EQ(px[i] & 0xFFFFFF, 0x0000FFu) << i;
        }
    }
}

TEST_F(ImgBltDxt, BlendsFromPixels) {
    // Outside the rectangle the decoded pixels stay; inside the blend rule applies.
    std::vector<uint32_t> grey(16, 0xFF808080);
    DxbBlock dest{};
    DxbBlit(GR_FORMAT_DXT5, GR_FORMAT_ARGB_8888, 0, dest.data(), 16, grey.data(), 16, {4, 4});
    std::vector<uint32_t> white(16, 0x80FFFFFF);
    DxbBlock got = dest;
    DxbBlit(GR_FORMAT_DXT5, GR_FORMAT_ARGB_8888, 1, got.data(), 16, white.data(), 16, {2, 2});
    auto px = DxbDecode(GR_FORMAT_DXT5, got);
    uint32_t blended = g_alphaBlendTable[8][255] + g_alphaBlendTable[7][128];
    EXPECT_NEAR(double(px[0] & 0xFF), blended, 8.0);
    EXPECT_EQ(px[0] >> 24, 255u);
    EXPECT_NEAR(double(px[15] & 0xFF), 128, 8.0); // re-compressed with the blend
    // Flags 3 keep the destination's alpha.
    std::vector<uint32_t> half(16, 0x40000000);
    DxbBlit(GR_FORMAT_DXT5, GR_FORMAT_ARGB_8888, 0, dest.data(), 16, half.data(), 16, {4, 4});
    got = dest;
    DxbBlit(GR_FORMAT_DXT5, GR_FORMAT_ARGB_8888, 3, got.data(), 16, white.data(), 16, {4, 4});
    px = DxbDecode(GR_FORMAT_DXT5, got);
    EXPECT_EQ(px[0] >> 24, 0x40u);
    got = dest;
    DxbBlit(GR_FORMAT_DXT5, GR_FORMAT_ARGB_8888, 1, got.data(), 16, white.data(), 16, {4, 4});
    EXPECT_EQ(DxbDecode(GR_FORMAT_DXT5, got)[0] >> 24, 0x80u);
}

TEST_F(ImgBltDxt, BlockBlends) {
    const uint32_t D1 = GR_FORMAT_DXT1, D2 = GR_FORMAT_DXT2, D3 = GR_FORMAT_DXT3,
                   D5 = GR_FORMAT_DXT5;
    DxbBlock dest = DxbWords(0x11111111, 0x22222222, 0x001F001F, 0);
    // DXT3 over DXT3: all 15 copies bit for bit, all 0 leaves the destination; flags 3
    // copy only the colour half.
    DxbBlock opaque = DxbWords(~0u, ~0u, DXB_RED, 0x5A5A5A5A);
    DxbBlock clear = DxbWords(0, 0, 0xF800F800, 0x5A5A5A5A);
    EXPECT_EQ(DxbBlockBlit(D3, D3, 1, dest, opaque), opaque);
    EXPECT_EQ(DxbBlockBlit(D3, D3, 1, dest, clear), dest);
    EXPECT_EQ(DxbBlockBlit(D3, D3, 3, dest, opaque), DxbWords(0x11111111, 0x22222222, DXB_RED, 0x5A5A5A5A));
    // DXT5 over DXT5 with flags 5 and an opaque source: only the alpha half changes.
    DxbBlock opaque5 = DxbWords(0xFF, 0, 0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(DxbBlockBlit(D5, D5, 5, dest, opaque5), DxbWords(0xFF, 0, 0x001F001F, 0));
    // Per pixel: half-transparent red over blue.
    DxbBlock halfRed = DxbWords(0x88888888, 0x88888888, DXB_RED, 0);
    auto px = DxbDecode(D3, DxbBlockBlit(D3, D3, 1, dest, halfRed));
    EXPECT_NEAR(double(px[0] >> 16 & 0xFF), double(g_alphaBlendTable[8][255]), 2.0);
    EXPECT_NEAR(double(px[0] & 0xFF), double(g_alphaBlendTable[7][255]), 8.0);
    EXPECT_EQ(px[0] >> 24, 0x88u); // the larger: the destination's 0x11 nibble is 1
    // Premultiplied sums saturate: a DXT2 white at nibble 8 over DXT2 white stays white.
    DxbBlock whiteDest = DxbWords(~0u, ~0u, 0xFFFFFFFF, 0);
    DxbBlock whiteHalf = DxbWords(0x88888888, 0x88888888, 0xFFFFFFFF, 0);
    px = DxbDecode(D2, DxbBlockBlit(D2, D2, 1, whiteDest, whiteHalf));
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    px = DxbDecode(D3, DxbBlockBlit(D3, D2, 1, whiteDest, whiteHalf));
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    // DXT1 <- DXT1 flags 3 with a four colour source: the source's colour everywhere,
    // the destination's transparent pixels stay transparent.
    DxbBlock someClear = DxbWords(0xFFFF0000, 0x0000000F);
    DxbBlock green = DxbWords(0x07E0 | 0x07C0 << 16, 0);
    px = DxbDecode(D1, DxbBlockBlit(D1, D1, 3, someClear, green));
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(px[i] >> 24, i < 2 ? 0u : 255u) << i;
        if (i >= 2) {
            EXPECT_EQ(px[i] & 0xFFFFFF, 0x00FF00u) << i;
        }
    }
    // Flags 1: a four colour source is copied whole; a wholly transparent one leaves it.
    EXPECT_EQ(DxbBlockBlit(D1, D1, 1, someClear, green), green);
    EXPECT_EQ(DxbBlockBlit(D1, D1, 1, green, DxbWords(0xFFFF0000, 0xFFFFFFFF)), green);
    // DXT3 nibble 8 over a transparent DXT1 pixel: alpha 136, kept opaque.
    DxbBlock clear1 = DxbWords(0xFFFF0000, 0xFFFFFFFF);
    px = DxbDecode(D1, DxbBlockBlit(D1, D3, 1, clear1, halfRed));
    for (uint32_t p : px)
        EXPECT_EQ(p >> 24, 255u);
    // DXT1 <- DXT5 flags 3 over a three colour destination does not copy.
    DxbBlock opaque5Red = DxbWords(0xFF, 0, DXB_RED, 0);
    px = DxbDecode(D1, DxbBlockBlit(D1, D5, 3, someClear, opaque5Red));
    EXPECT_EQ(px[0] >> 24, 0u);
    EXPECT_EQ(px[4], 0xFFFF0000u);
    DxbBlock four = DxbWords(0x0000FFFF, 0);
    EXPECT_EQ(DxbBlockBlit(D1, D5, 3, four, opaque5Red), DxbWords(DXB_RED, 0));
}

TEST_F(ImgBltDxt, AnyToAnyWithoutFlags) {
    std::vector<uint32_t> palette(256);
    ImgTestRandom rnd{8};
    for (uint32_t& e : palette)
        e = rnd.Next();
    for (uint32_t dest = 0; dest < GR_FORMATS; ++dest) {
        if (dest == GR_FORMAT_R_32F)
            continue;
        for (uint32_t source = 0; source < GR_FORMATS; ++source) {
            std::vector<uint8_t> src(8 * 8 * 4);
            for (uint8_t& b : src)
                b = uint8_t(rnd.Next());
            if (source == GR_FORMAT_R_32F)
                std::fill(src.begin(), src.end(), 0);
            std::vector<uint8_t> dst(8 * 8 * 4, 0);
            uint8_t* destLevels[1] = {dst.data()};
            const uint8_t* sourceLevels[1] = {src.data()};
            uint32_t result = 0;
            ImgBltLevels(destLevels, palette.data(), dest, nullptr, sourceLevels, palette.data(),
                         source, nullptr, {8, 8}, 1, 0, &result);
            EXPECT_TRUE(result == 1 || result == 2) << dest << " <- " << source;
        }
    }
}

TEST_F(ImgBltDxt, RectIntoADxtImage) {
    // An 8 x 8 uncompressed area to x = 4 of a DXT1 image: level 0 is blitted; at level
    // 1 the area covers pixels 2 to 6, no whole block, so levels 1 and 2 are rebuilt
    // from the level above.
    Coord2u dims = {16, 16};
    uint8_t** source = ImgMemAlloc(GR_FORMAT_ARGB_8888, {8, 8}, 3, nullptr);
    uint8_t** dest = ImgMemAlloc(GR_FORMAT_DXT1, dims, 3, nullptr);
    ImgTestRandom rnd{17};
    for (uint32_t level = 0; level < 3; ++level) {
        uint32_t n = ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, {8, 8}, level);
        for (uint32_t i = 0; i < n; ++i)
            source[level][i] = uint8_t(rnd.Next() | (i % 4 == 3 ? 0xFF : 0));
        uint32_t m = ImgCalcFormatLevelSize(GR_FORMAT_DXT1, dims, level);
        for (uint32_t i = 0; i < m; ++i)
            dest[level][i] = uint8_t(rnd.Next());
    }
    std::vector<uint8_t> before(dest[0], dest[0] + 128), before1(dest[1], dest[1] + 32);
    uint32_t result = 0;
    ImgBltRect(dest, nullptr, GR_FORMAT_DXT1, {4, 0}, dims, nullptr, source, nullptr,
               GR_FORMAT_ARGB_8888, {0, 0, 8, 8}, {8, 8}, nullptr, 3, 0, &result);
    EXPECT_EQ(result, 1u);
    // Level 0: blocks (1..2, 0..1) compressed from the source, the rest unchanged.
    std::vector<uint8_t> area(32);
    DxbBlit(GR_FORMAT_DXT1, GR_FORMAT_ARGB_8888, 0, area.data(), 16, source[0], 32, {8, 8});
    for (uint32_t by = 0; by < 4; ++by) {
        for (uint32_t bx = 0; bx < 4; ++bx) {
            const uint8_t* got = dest[0] + by * 32 + bx * 8;
            bool inside = bx >= 1 && bx <= 2 && by <= 1;
            const uint8_t* want = inside ? &area[by * 16 + (bx - 1) * 8] : &before[by * 32 + bx * 8];
            EXPECT_EQ(std::memcmp(got, want, 8), 0) << bx << "," << by;
        }
    }
    // Level 1 (2 x 2 blocks): the top row of blocks rebuilt from level 0, the bottom
    // row untouched.
    uint8_t** mip = ImgMemAlloc(GR_FORMAT_DXT1, dims, 2, nullptr);
    std::memcpy(mip[0], dest[0], 128);
    ImgMipGenerate(mip, GR_FORMAT_DXT1, dims, nullptr, 1, 2);
    EXPECT_EQ(std::memcmp(dest[1], mip[1], 16), 0);
    EXPECT_EQ(std::memcmp(dest[1] + 16, before1.data() + 16, 16), 0);
    MemFree(mip);
    MemFree(source);
    MemFree(dest);
}

// Every key that reads or writes blocks, over random images: the digest is shared by
// the host and Windows runs, so the re-compressed blocks agree to the bit.
// Writers into DXT blocks remember their last block; a run of blocks whose source (or
// destination) repeats while the other changes must still give, block by block, what
// each block gives when it is blitted alone. Three source and three destination
// patterns, shifted against each other; 14 x 14 adds partial blocks at two edges.
TEST_F(ImgBltDxt, RepeatedBlocksGiveWhatEachBlockGivesAlone) {
    ImgTestRandom rnd{0x7A11};
    uint32_t checked = 0;
    for (uint32_t dest = GR_FORMAT_DXT1; dest <= GR_FORMAT_DXTN; ++dest) {
        for (uint32_t source = 0; source < GR_FORMATS; ++source) {
            for (uint32_t flags = 0; flags < 8; ++flags) {
                const CImgBlitter* blitter = ImgBltLookup(dest, source, flags);
                if (!blitter || (dest == source && flags == 0))
                    continue;
                Coord2u sb;
                ImgFmtGetBlockDims(&sb, source);
                // A source block: 4 x 4 pixels or one block of its format.
                const uint32_t sbBytes = ImgFmtGetBitCount(source) * 16 / 8;
                const uint32_t dbBytes = DxbBlockBytes(dest);
                std::vector<std::vector<uint8_t>> sourcePool(3), destPool(3);
                for (auto& b : sourcePool) {
                    b.resize(sbBytes);
                    if (sb.x == 4) {
                        b = DxbRandomBlocks(source, 1, rnd.Next());
                    } else {
                        for (uint8_t& v : b)
                            v = uint8_t(rnd.Next());
                    }
                }
                for (auto& b : destPool)
                    b = DxbRandomBlocks(dest, 1, rnd.Next());
                for (Coord2u dims : {Coord2u{16, 16}, Coord2u{14, 14}}) {
                    const uint32_t cols = 4, rows = 4; // blocks across and down
                    uint32_t sp = 0, dp = 0;
                    ImgBltCalcPitches(source, 16, 1, &sp);
                    ImgBltCalcPitches(dest, 16, 1, &dp);
                    std::vector<uint8_t> src(size_t(sp) * (sb.x == 4 ? rows : 16));
                    std::vector<uint8_t> dst(size_t(dp) * rows);
                    for (uint32_t i = 0; i < cols * rows; ++i) {
                        const auto& s = sourcePool[(i / 2) % 3];
                        const auto& d = destPool[((i + 1) / 2) % 3];
                        const uint32_t bx = i % cols, by = i / cols;
                        std::memcpy(&dst[by * dp + bx * dbBytes], d.data(), dbBytes);
                        if (sb.x == 4) {
                            std::memcpy(&src[by * sp + bx * sbBytes], s.data(), sbBytes);
                        } else {
                            const uint32_t row = sbBytes / 4;
                            for (uint32_t r = 0; r < 4; ++r)
                                std::memcpy(&src[(by * 4 + r) * sp + bx * row], &s[r * row], row);
                        }
                    }
                    std::vector<uint8_t> alone = dst;
                    blitter->Blit(dst.data(), nullptr, nullptr, dp, src.data(), nullptr, sp, dims);
                    for (uint32_t i = 0; i < cols * rows; ++i) {
                        const uint32_t bx = i % cols, by = i / cols;
                        const Coord2u one = {std::min(4u, dims.x - bx * 4),
                                             std::min(4u, dims.y - by * 4)};
                        const uint8_t* from = &src[size_t(by) * (sb.x == 4 ? sp : 4 * sp) +
                                                   size_t(bx) * (sb.x == 4 ? sbBytes : sbBytes / 4)];
                        blitter->Blit(&alone[by * dp + bx * dbBytes], nullptr, nullptr, dp, from,
                                      nullptr, sp, one);
                    }
                    ASSERT_EQ(dst, alone) << dest << " <- " << source << " flags " << flags
                                          << " dims " << dims.x;
                    ++checked;
                }
                // A full block and a 2-wide one after it with the same destination and
                // the same pixels inside, the full one's right half zero.
                if (sb.x == 1 && ImgFmtGetBitCount(source) == 32) {
                    std::vector<uint32_t> src(8 * 4, 0);
                    for (uint32_t r = 0; r < 4; ++r) {
                        src[r * 8 + 0] = src[r * 8 + 4] = rnd.Next();
                        src[r * 8 + 1] = src[r * 8 + 5] = rnd.Next();
                    }
                    std::vector<uint8_t> dst(2 * dbBytes);
                    std::memcpy(dst.data(), destPool[0].data(), dbBytes);
                    std::memcpy(&dst[dbBytes], destPool[0].data(), dbBytes);
                    std::vector<uint8_t> alone = dst;
                    blitter->Blit(dst.data(), nullptr, nullptr, 0, reinterpret_cast<uint8_t*>(src.data()),
                                  nullptr, 32, {6, 4});
                    blitter->Blit(alone.data(), nullptr, nullptr, 0,
                                  reinterpret_cast<uint8_t*>(src.data()), nullptr, 32, {4, 4});
                    blitter->Blit(&alone[dbBytes], nullptr, nullptr, 0,
                                  reinterpret_cast<uint8_t*>(src.data() + 4), nullptr, 32, {2, 4});
                    ASSERT_EQ(dst, alone) << dest << " <- " << source << " flags " << flags
                                          << " partial";
                }
            }
        }
    }
    EXPECT_GT(checked, 100u);
}

TEST_F(ImgBltDxt, OutputsAgreeOnEveryBuild) {
    ImgTestRandom rnd{0x51ED270B};
    uint32_t crc = 0, keys = 0;
    for (uint32_t dest = 0; dest < GR_FORMATS; ++dest) {
        for (uint32_t source = 0; source < GR_FORMATS; ++source) {
            if (dest < GR_FORMAT_DXT1 && source < GR_FORMAT_DXT1)
                continue;
            for (uint32_t flags = 0; flags < 8; ++flags) {
                const CImgBlitter* blitter = ImgBltLookup(dest, source, flags);
                if (!blitter || (dest == source && flags == 0))
                    continue;
                ++keys;
                std::vector<uint8_t> src(16 * 16 * 4), dst(16 * 16 * 4);
                for (uint8_t& b : src)
                    b = uint8_t(rnd.Next());
                for (uint8_t& b : dst)
                    b = uint8_t(rnd.Next());
                uint32_t sp = 0, dp = 0;
                ImgBltCalcPitches(source, 16, 1, &sp);
                ImgBltCalcPitches(dest, 16, 1, &dp);
                blitter->Blit(dst.data(), nullptr, nullptr, dp, src.data(), nullptr, sp, {16, 16});
                crc = CrcCompute(crc, dst.data(), dst.size());
            }
        }
    }
    EXPECT_EQ(keys, 77u); // the 75 block converters and the two block copies under blend
    EXPECT_EQ(crc, 0xB5BF9E89u) << std::hex << crc;
}

// The memo of block blends, started for one test and stopped again.
class ImgBltDxtMemo : public ImgBltDxt {
protected:
    void TearDown() override { ImgBltDxtMemoStop(); }
    static ImgBltDxtMemoCounts Counts() {
        ImgBltDxtMemoCounts counts;
        ImgBltDxtMemoGetCounts(&counts);
        return counts;
    }
};

// Every key over random images, as OutputsAgreeOnEveryBuild, giving the digest.
uint32_t DxbEveryKeyDigest() {
    ImgTestRandom rnd{0x51ED270B};
    uint32_t crc = 0;
    for (uint32_t dest = 0; dest < GR_FORMATS; ++dest) {
        for (uint32_t source = 0; source < GR_FORMATS; ++source) {
            if (dest < GR_FORMAT_DXT1 && source < GR_FORMAT_DXT1)
                continue;
            for (uint32_t flags = 0; flags < 8; ++flags) {
                const CImgBlitter* blitter = ImgBltLookup(dest, source, flags);
                if (!blitter || (dest == source && flags == 0))
                    continue;
                std::vector<uint8_t> src(16 * 16 * 4), dst(16 * 16 * 4);
                for (uint8_t& b : src)
                    b = uint8_t(rnd.Next());
                for (uint8_t& b : dst)
                    b = uint8_t(rnd.Next());
                uint32_t sp = 0, dp = 0;
                ImgBltCalcPitches(source, 16, 1, &sp);
                ImgBltCalcPitches(dest, 16, 1, &dp);
                blitter->Blit(dst.data(), nullptr, nullptr, dp, src.data(), nullptr, sp, {16, 16});
                crc = CrcCompute(crc, dst.data(), dst.size());
            }
        }
    }
    return crc;
}

// Filled by one run and answered from by the next, the memo gives the same bytes; a
// memo of two entries (each set's slots reused, the ring wrapping at every step) too.
TEST_F(ImgBltDxtMemo, HitsGiveTheBytesWorkedOutAfresh) {
    for (size_t bytes : {size_t(8) << 20, size_t(1)}) {
        ImgBltDxtMemoStart(bytes);
        EXPECT_EQ(DxbEveryKeyDigest(), 0xB5BF9E89u) << bytes;
        const ImgBltDxtMemoCounts first = Counts();
        EXPECT_EQ(DxbEveryKeyDigest(), 0xB5BF9E89u) << bytes;
        const ImgBltDxtMemoCounts second = Counts();
        EXPECT_GT(first.misses, 100u);
        if (bytes > 1) {
            EXPECT_GT(first.capacity, 60000u);
            EXPECT_EQ(second.misses, first.misses); // every block found again
            EXPECT_EQ(second.hits - first.hits, first.misses + first.hits);
        } else {
            EXPECT_EQ(first.capacity, 2u);
        }
        ImgBltDxtMemoStop();
        EXPECT_EQ(Counts().capacity, 0u);
    }
}

// After one blend is remembered, a blend that differs in any one thing its result
// depends on is a miss and gives what it gives with the memo off.
TEST_F(ImgBltDxtMemo, AChangeInAnythingTheResultDependsOnMisses) {
    const uint32_t D1 = GR_FORMAT_DXT1, D2 = GR_FORMAT_DXT2, D3 = GR_FORMAT_DXT3,
                   D5 = GR_FORMAT_DXT5, A = GR_FORMAT_ARGB_8888, K = GR_BLT_PRESERVE_DEST_RGB;
    struct Blend {
        uint32_t dest, source, flags;
        Coord2u dims;
        uint32_t destByte, sourceByte; // one byte changed (index + 1; 0: none)
    };
    struct Case {
        const char* what;
        Blend base, changed;
    };
    // Half-transparent sources, so that neither block rule's shortcut (clear, opaque)
    // applies and every block is blended. Plain writes from pixels read no destination.
    const Case cases[] = {
        {"block source's colour", {D5, D5, 1, {4, 4}, 0, 0}, {D5, D5, 1, {4, 4}, 0, 13}},
        {"block source's alpha", {D5, D5, 1, {4, 4}, 0, 0}, {D5, D5, 1, {4, 4}, 0, 3}},
        {"destination block", {D5, D5, 1, {4, 4}, 0, 0}, {D5, D5, 1, {4, 4}, 11, 0}},
        {"flags", {D5, D5, 1, {4, 4}, 0, 0}, {D5, D5, 3, {4, 4}, 0, 0}},
        {"source format", {D3, D2, 1, {4, 4}, 0, 0}, {D3, D3, 1, {4, 4}, 0, 0}},
        {"destination format", {D3, D3, 1, {4, 4}, 0, 0}, {D5, D5, 1, {4, 4}, 0, 0}},
        {"pixels", {D1, A, 1, {4, 4}, 0, 0}, {D1, A, 1, {4, 4}, 0, 62}},
        {"pixel destination", {D5, A, 3, {4, 4}, 0, 0}, {D5, A, 3, {4, 4}, 15, 0}},
        {"pixel flags", {D5, A, 1, {4, 4}, 0, 0}, {D5, A, 3, {4, 4}, 0, 0}},
        {"pixel destination format", {D3, A, 1, {4, 4}, 0, 0}, {D5, A, 1, {4, 4}, 0, 0}},
        {"columns", {D5, A, 1, {4, 4}, 0, 0}, {D5, A, 1, {3, 4}, 0, 0}},
        {"rows", {D5, A, 1, {4, 4}, 0, 0}, {D5, A, 1, {4, 3}, 0, 0}},
        {"written pixels", {D5, A, 0, {4, 4}, 0, 0}, {D5, A, 0, {4, 4}, 0, 21}},
        {"written flags", {D5, A, 0, {4, 4}, 0, 0}, {D5, A, K, {4, 4}, 0, 0}},
        {"written format", {D3, A, 0, {4, 4}, 0, 0}, {D5, A, 0, {4, 4}, 0, 0}},
        // The same pixels inside, zero outside: only the rectangle differs.
        {"columns, zero beyond", {D1, A, K, {4, 4}, 0, 0}, {D1, A, K, {3, 4}, 0, 0}},
        {"rows, zero beyond", {D1, A, K, {4, 4}, 0, 0}, {D1, A, K, {4, 3}, 0, 0}},
    };
    ImgTestRandom rnd{0xB1E4D};
    DxbBlock destBlock{}, sourceBlock{};
    for (uint8_t& b : destBlock)
        b = uint8_t(rnd.Next());
    for (uint8_t& b : sourceBlock)
        b = uint8_t(rnd.Next());
    sourceBlock[0] = 0x30; // DXT5: interpolated alpha between 0x30 and 0xC0
    sourceBlock[1] = 0xC0;
    for (uint32_t i = 0; i < 8; ++i)
        sourceBlock[i] = i < 2 ? sourceBlock[i] : uint8_t(0x5A ^ i); // DXT3: nibbles 5 and 10
    std::array<uint32_t, 16> pixels;
    for (uint32_t& p : pixels)
        p = (rnd.Next() & 0x00FFFFFF) | 0x80000000;
    auto blend = [&](const Blend& b) {
        DxbBlock out = destBlock, source = sourceBlock;
        if (b.destByte)
            out[b.destByte - 1] ^= 0x24;
        std::array<uint32_t, 16> px = pixels;
        for (uint32_t i = 0; i < 16 && b.flags == K && b.dest == D1; ++i)
            px[i] = i % 4 == 3 || i / 4 == 3 ? 0 : px[i];
        if (b.sourceByte) {
            if (b.source == A)
                reinterpret_cast<uint8_t*>(px.data())[b.sourceByte - 1] ^= 0x11;
            else
                source[b.sourceByte - 1] ^= 0x11;
        }
        const void* from = b.source == A ? static_cast<const void*>(px.data()) : source.data();
        DxbBlit(b.dest, b.source, b.flags, out.data(), 16, from, 16, b.dims);
        return out;
    };
    for (const Case& c : cases) {
        const DxbBlock alone = blend(c.changed);
        ImgBltDxtMemoStart(1 << 20);
        blend(c.base);
        const ImgBltDxtMemoCounts before = Counts();
        EXPECT_EQ(before.misses, 1u) << c.what;
        EXPECT_EQ(blend(c.changed), alone) << c.what;
        EXPECT_EQ(Counts().misses, 2u) << c.what;
        EXPECT_EQ(blend(c.base), blend(c.base)) << c.what;
        EXPECT_EQ(Counts().misses, 2u) << c.what; // both found again
        ImgBltDxtMemoStop();
    }
}

// Through ARGB pixels a strip of rows at a time: what the two passes give over the
// whole rectangle, with strips of 64, of 4 (a wide image: the least, and 4096 / 600
// rounded down to whole blocks) and partial blocks at the end.
TEST_F(ImgBltDxt, TwoPassBlitsInStripsGiveWhatWholePassesGive) {
    struct Case {
        uint32_t dest, source, flags;
        Coord2u dims;
    };
    const Case cases[] = {
        {GR_FORMAT_DXT1, GR_FORMAT_DXT5, 1, {64, 203}},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT5, 1, {1500, 10}},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT5, 1, {600, 23}},
        {GR_FORMAT_RGB_565, GR_FORMAT_DXT3, 0, {64, 130}},
    };
    ImgTestRandom rnd{0x571F};
    for (const Case& c : cases) {
        const CImgBlitter *one = nullptr, *two = nullptr;
        ImgBltFindBlitters(c.dest, c.source, c.flags, true, &one, &two);
        ASSERT_NE(two, nullptr) << c.dest << " <- " << c.source;
        uint32_t sp = 0, dp = 0;
        ImgBltCalcPitches(c.source, c.dims.x, 1, &sp);
        ImgBltCalcPitches(c.dest, c.dims.x, 1, &dp);
        std::vector<uint8_t> src(size_t(sp) * (c.dims.y + 3)), dst(size_t(dp) * (c.dims.y + 3));
        for (uint8_t& b : src)
            b = uint8_t(rnd.Next());
        for (uint8_t& b : dst)
            b = uint8_t(rnd.Next());
        std::vector<uint8_t> whole = dst;
        std::vector<uint32_t> buffer(size_t(c.dims.x) * c.dims.y);
        one->Blit(reinterpret_cast<uint8_t*>(buffer.data()), nullptr, nullptr, c.dims.x * 4,
                  src.data(), nullptr, sp, c.dims);
        two->Blit(whole.data(), nullptr, nullptr, dp, reinterpret_cast<uint8_t*>(buffer.data()),
                  nullptr, c.dims.x * 4, c.dims);
        uint8_t* destBits[1] = {dst.data()};
        const uint8_t* sourceBits[1] = {src.data()};
        uint32_t result = 0;
        ImgBltLevels(destBits, nullptr, c.dest, &dp, sourceBits, nullptr, c.source, &sp, c.dims, 1,
                     c.flags, &result);
        EXPECT_EQ(result, 2u);
        EXPECT_TRUE(dst == whole) << c.dest << " <- " << c.source << " " << c.dims.x;
    }
}

} // namespace
