#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Img/ImgTestRandom.h"

#include "Base/Rtl/Mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using ::testing::HasSubstr;

class ImgMip : public ::testing::Test {
protected:
    void SetUp() override { ImgStartup(); }
};
using ImgMipDeathTest = ImgMip;

const CImgMipFilter* MipFilter(uint32_t format) {
    const CImgMipFilter* filter = ImgMipFindFilter(format);
    EXPECT_NE(filter, nullptr) << format;
    return filter;
}

// One destination sample from 2 x 2 (or 2 x 1, or 1 x 2) packed samples.
uint32_t MipFour(uint32_t format, uint32_t bytes, const uint32_t s[4]) {
    uint8_t src[16] = {}, dest[4] = {};
    for (uint32_t i = 0; i < 4; ++i)
        std::memcpy(src + i * bytes, &s[i], bytes);
    MipFilter(format)->ShrinkBoth(dest, 0, {1, 1}, src, 0);
    uint32_t out = 0;
    std::memcpy(&out, dest, bytes);
    return out;
}
uint32_t MipTwo(uint32_t format, uint32_t bytes, uint32_t a, uint32_t b, bool alongX) {
    uint8_t src[8] = {}, dest[4] = {};
    std::memcpy(src, &a, bytes);
    std::memcpy(src + bytes, &b, bytes);
    if (alongX)
        MipFilter(format)->ShrinkX(dest, 0, {1, 1}, src, 0);
    else
        MipFilter(format)->ShrinkY(dest, 0, {1, 1}, src, 0);
    uint32_t out = 0;
    std::memcpy(&out, dest, bytes);
    return out;
}

TEST_F(ImgMip, RegistryHoldsNineteenFilters) {
    EXPECT_EQ(ImgMipGetFilterCount(), 19u);
    ImgStartup(); // a second start-up registers nothing more
    EXPECT_EQ(ImgMipGetFilterCount(), 19u);
    for (uint32_t format : {GR_FORMAT_R_32F, GR_FORMAT_VU_88, GR_FORMAT_DXTN, GR_FORMAT_P_8})
        EXPECT_EQ(ImgMipFindFilter(format), nullptr) << format;
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if (const CImgMipFilter* filter = ImgMipFindFilter(format)) {
            EXPECT_EQ(filter->GetFormat(), format);
        }
    }
}

TEST_F(ImgMip, SampleRules) {
    struct Case {
        uint32_t format, bytes;
        uint32_t s[4];
        uint32_t expected;
    } cases[] = {
        // Equal alphas: plain average, (s1 + s2 + s3 + s4 + 2) >> 2.
        {GR_FORMAT_ARGB_8888, 4, {0xFF000000, 0xFF000000, 0xFF0000FF, 0xFF0000FF}, 0xFF000080},
        // Mixed alphas: colour weighted by alpha, alpha the sum >> 2.
        {GR_FORMAT_ARGB_8888, 4, {0x00FF0000, 0x00FF0000, 0x00FF0000, 0xFF0000FF}, 0x3F0000FF},
        {GR_FORMAT_ARGB_8888, 4, {0x80FF0000, 0x40000000, 0x00FFFFFF, 0xC00000FF}, 0x6055007F},
        // XRGB 8888 follows the same rule on its top byte.
        {GR_FORMAT_XRGB_8888, 4, {0x00102030, 0x00102030, 0x00102034, 0x00102034}, 0x00102032},
        {GR_FORMAT_ARGB_4444, 2, {0xF00F, 0xF00F, 0xF000, 0xF000}, 0xF008},
        {GR_FORMAT_ARGB_4444, 2, {0x0F00, 0x0F00, 0x0F00, 0xF00F}, 0x300F},
        // One-bit alpha: one opaque white among three transparent blacks is transparent
        // white; two opaque samples are averaged and opaque.
        {GR_FORMAT_ARGB_1555, 2, {0x0000, 0x0000, 0x0000, 0xFFFF}, 0x7FFF},
        {GR_FORMAT_ARGB_1555, 2, {0x0000, 0x8000, 0x0000, 0xFFFF}, 0xBDEF},
        {GR_FORMAT_ARGB_1555, 2, {0x801F, 0x8000, 0x0000, 0xFFFF}, 0xA954},
        {GR_FORMAT_ARGB_1555, 2, {0x0001, 0x0002, 0x0002, 0x0002}, 0x0002},
        // Plain formats average each field in place.
        {GR_FORMAT_RGB_888, 3, {0x0000FF, 0x000001, 0x00FF00, 0xFF0000}, 0x404040},
        {GR_FORMAT_RGB_565, 2, {0xF800, 0x07E0, 0x001F, 0xFFFF}, 0x8410},
        {GR_FORMAT_RGB_555, 2, {0xFC00, 0x83E0, 0x001F, 0xFFFF}, 0x4210},
        {GR_FORMAT_AL_88, 2, {0xFF10, 0xFF20, 0xFF30, 0xFF41}, 0xFF28},
        {GR_FORMAT_AL_88, 2, {0x00FF, 0x00FF, 0x00FF, 0x4010}, 0x1010},
        {GR_FORMAT_AL_44, 1, {0xF1, 0xF2, 0xF3, 0xF4}, 0xF3},
        {GR_FORMAT_AL_44, 1, {0x0F, 0x0F, 0x4A, 0xC2}, 0x44},
        {GR_FORMAT_L_8, 1, {1, 2, 2, 2}, 2},
        {GR_FORMAT_A_8, 1, {0, 0, 0, 255}, 64},
        {GR_FORMAT_AL_8, 1, {255, 255, 255, 254}, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MipFour(c.format, c.bytes, c.s), c.expected)
            << "format " << c.format << " case " << std::hex << c.expected;

    // Two samples: (s1 + s2 + 1) >> 1, alpha sum >> 1, the opaque sample whole.
    EXPECT_EQ(MipTwo(GR_FORMAT_ARGB_8888, 4, 0x00FF0000, 0xFF0000FF, true), 0x7F0000FFu);
    EXPECT_EQ(MipTwo(GR_FORMAT_ARGB_8888, 4, 0x00FF0000, 0xFF0000FF, false), 0x7F0000FFu);
    EXPECT_EQ(MipTwo(GR_FORMAT_ARGB_8888, 4, 0xFF000001, 0xFF000002, true), 0xFF000002u);
    EXPECT_EQ(MipTwo(GR_FORMAT_ARGB_1555, 2, 0x0000, 0xFC00, true), 0xFC00u);
    EXPECT_EQ(MipTwo(GR_FORMAT_ARGB_1555, 2, 0xFC00, 0x001F, false), 0xFC00u);
    EXPECT_EQ(MipTwo(GR_FORMAT_ARGB_1555, 2, 0x0001, 0x0002, false), 0x0002u);
    EXPECT_EQ(MipTwo(GR_FORMAT_RGB_555, 2, 0xFFFF, 0xFFFF, true), 0x7FFFu); // bit 15 cleared
}

// The opaque reference: four samples (+2) >> 2, two samples (+1) >> 1, per byte.
uint32_t MipRefAverage(const uint32_t* s, uint32_t n) {
    uint32_t out = 0;
    for (uint32_t c = 0; c < 32; c += 8) {
        uint32_t sum = n / 2;
        for (uint32_t i = 0; i < n; ++i)
            sum += (s[i] >> c) & 0xFF;
        out |= (sum / n) << c;
    }
    return out;
}

TEST_F(ImgMip, WideImageHalvesBothSidesThenOnlyTheWidth) {
    // 256 x 64 to 9 levels: levels 1-6 from 2 x 2 samples, 7 and 8 (2 x 1, 1 x 1) from
    // 2 x 1. Reading a second row there would leave the level (the sanitizers watch) and
    // round as four samples.
    Coord2u dims = {256, 64};
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 9, nullptr);
    ImgTestRandom rnd{77};
    auto* base = reinterpret_cast<uint32_t*>(image[0]);
    for (uint32_t i = 0; i < 256 * 64; ++i)
        base[i] = 0xFF000000 | (rnd.Next() & 0xFFFFFF);
    ImgMipGenerate(image, GR_FORMAT_ARGB_8888, dims, nullptr, 1, 9);
    for (uint32_t level = 1; level < 9; ++level) {
        uint32_t w = ImgCalcLevelSide(256, level), h = ImgCalcLevelSide(64, level);
        uint32_t pw = ImgCalcLevelSide(256, level - 1), ph = ImgCalcLevelSide(64, level - 1);
        auto* prev = reinterpret_cast<const uint32_t*>(image[level - 1]);
        auto* cur = reinterpret_cast<const uint32_t*>(image[level]);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t expected;
                if (ph > h) {
                    uint32_t s[4] = {prev[2 * y * pw + 2 * x], prev[2 * y * pw + 2 * x + 1],
                                     prev[(2 * y + 1) * pw + 2 * x],
                                     prev[(2 * y + 1) * pw + 2 * x + 1]};
                    expected = MipRefAverage(s, 4);
                } else {
                    uint32_t s[2] = {prev[y * pw + 2 * x], prev[y * pw + 2 * x + 1]};
                    expected = MipRefAverage(s, 2);
                }
                ASSERT_EQ(cur[y * w + x], expected) << "level " << level << " " << x << "," << y;
            }
        }
    }
    MemFree(image);
}

TEST_F(ImgMip, TallImageHalvesOnlyTheHeightAtTheEnd) {
    Coord2u dims = {2, 8};
    uint8_t** image = ImgMemAlloc(GR_FORMAT_RGB_565, dims, 4, nullptr);
    auto* base = reinterpret_cast<uint16_t*>(image[0]);
    for (uint32_t i = 0; i < 16; ++i)
        base[i] = uint16_t(i * 0x0801);
    ImgMipGenerate(image, GR_FORMAT_RGB_565, dims, nullptr, 1, 4);
    auto* l1 = reinterpret_cast<const uint16_t*>(image[1]); // 1 x 4
    auto* l2 = reinterpret_cast<const uint16_t*>(image[2]); // 1 x 2
    auto* l3 = reinterpret_cast<const uint16_t*>(image[3]); // 1 x 1
    EXPECT_EQ(l1[0], uint16_t(((0 + 1 + 2 + 3 + 2) >> 2) * 0x0801));
    EXPECT_EQ(l1[3], uint16_t(((12 + 13 + 14 + 15 + 2) >> 2) * 0x0801));
    EXPECT_EQ(l2[1], uint16_t(((l1[2] / 0x0801 + l1[3] / 0x0801 + 1) >> 1) * 0x0801));
    EXPECT_EQ(l3[0], uint16_t(((l2[0] / 0x0801 + l2[1] / 0x0801 + 1) >> 1) * 0x0801));
    MemFree(image);
}

TEST_F(ImgMip, PitchesLeaveRowPaddingAlone) {
    // The rectangle rebuild: one level provided, one made, both with padded rows.
    const uint32_t pitches[2] = {24, 12};
    std::vector<uint8_t> source(24 * 4, 0xEE), dest(12 * 2, 0xAB);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            uint32_t px = 0xFF000000 | (y * 4 + x) * 0x010101;
            std::memcpy(&source[y * 24 + x * 4], &px, 4);
        }
    }
    uint8_t* levels[2] = {source.data(), dest.data()};
    ImgMipGenerate(levels, GR_FORMAT_ARGB_8888, {4, 4}, pitches, 1, 2);
    uint32_t px;
    std::memcpy(&px, &dest[12 + 4], 4); // (1, 1) averages 10, 11, 14, 15
    EXPECT_EQ(px, 0xFF000000u | ((10 + 11 + 14 + 15 + 2) >> 2) * 0x010101u);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t i = 8; i < 12; ++i)
            EXPECT_EQ(dest[y * 12 + i], 0xAB) << y << " " << i;
    }
}

// The reference of one DXT5 level made from opaque blocks: decode, average 2 x 2
// texels (all alphas equal), encode as (3, 0).
void MipDxt5Reference(uint8_t* out, const uint32_t* srcTexels /*16 x 4 blocks*/) {
    uint32_t texels[16];
    for (uint32_t t = 0; t < 16; ++t) {
        uint32_t tx = t % 4, ty = t / 4;
        const uint32_t* b = srcTexels + 16 * ((tx / 2) + 2 * (ty / 2));
        uint32_t lx = (tx % 2) * 2, ly = (ty % 2) * 2;
        uint32_t s[4] = {b[ly * 4 + lx], b[ly * 4 + lx + 1], b[ly * 4 + 4 + lx],
                         b[ly * 4 + 4 + lx + 1]};
        texels[t] = MipRefAverage(s, 4);
    }
    uint32_t words[4], count;
    ImgDxtEncodeBlock(words, &count, texels, 3, 0);
    ASSERT_EQ(count, 4u);
    std::memcpy(out, words, 16);
}

TEST_F(ImgMip, Dxt5NarrowLevelsReadTheRightBlocks) {
    // 64 x 256: level 4 is 4 x 16 (one block column, four rows), level 5 is 2 x 8 and
    // level 6 is 1 x 4. Blocks outside the source level are not read: the last one
    // decoded stands in for them.
    Coord2u dims = {64, 256};
    uint8_t** image = ImgMemAlloc(GR_FORMAT_DXT5, dims, 7, nullptr);
    ImgTestRandom rnd{5};
    uint8_t* l4 = image[4];
    for (uint32_t b = 0; b < 4; ++b) {
        uint32_t px[16];
        for (uint32_t& p : px)
            p = 0xFF000000 | (rnd.Next() & 0xFFFFFF);
        uint32_t words[4], count;
        ImgDxtEncodeBlock(words, &count, px, 3, 0);
        std::memcpy(l4 + 16 * b, words, 16);
    }
    ImgMipGenerate(image, GR_FORMAT_DXT5, dims, nullptr, 5, 7);

    auto decode = [](const uint8_t* block, uint32_t* texels) {
        ImgDxtDecodeBlock(texels, block, 3, 0);
    };
    // Level 5: block row r from source blocks r * 2 (upper) and r * 2 + 1 (lower).
    for (uint32_t r = 0; r < 2; ++r) {
        uint32_t src[64];
        decode(l4 + 16 * (2 * r), src);
        std::memcpy(src + 16, src, 64);
        decode(l4 + 16 * (2 * r + 1), src + 32);
        std::memcpy(src + 48, src + 32, 64);
        uint8_t expected[16];
        MipDxt5Reference(expected, src);
        EXPECT_EQ(std::memcmp(image[5] + 16 * r, expected, 16), 0) << "level 5 block " << r;
    }
    // Level 6 (1 x 4) from level 5's two blocks.
    {
        uint32_t src[64];
        decode(image[5], src);
        std::memcpy(src + 16, src, 64);
        decode(image[5] + 16, src + 32);
        std::memcpy(src + 48, src + 32, 64);
        uint8_t expected[16];
        MipDxt5Reference(expected, src);
        EXPECT_EQ(std::memcmp(image[6], expected, 16), 0);
    }
    MemFree(image);
}

TEST_F(ImgMip, DxtFormatsKeepTheirAlphaRules) {
    // A DXT1 block whose upper-left 2 x 2 has one opaque texel becomes transparent
    // there; a DXTA image keeps only alpha; DXT2 colours are un-premultiplied before
    // they are averaged and premultiplied again when encoded.
    uint32_t px[16];
    for (uint32_t i = 0; i < 16; ++i)
        px[i] = 0xFFFFFFFF;
    px[0] = px[1] = px[4] = 0x00000000;
    uint32_t words[4], count;
    uint32_t work[16];
    std::memcpy(work, px, sizeof(px));
    ImgDxtEncodeBlock(words, &count, work, 1, 0);
    uint8_t dxt1[8], out1[8];
    std::memcpy(dxt1, words, 8);
    MipFilter(GR_FORMAT_DXT1)->ShrinkBoth(out1, 0, {2, 2}, dxt1, 0);
    uint32_t decoded[16];
    ImgDxtDecodeBlock(decoded, out1, 1, 0);
    EXPECT_EQ(decoded[0] >> 24, 0u);
    EXPECT_EQ(decoded[1], 0xFFFFFFFFu);
    EXPECT_EQ(decoded[4], 0xFFFFFFFFu);

    for (uint32_t i = 0; i < 16; ++i)
        px[i] = (i * 16u) << 24 | 0x123456;
    std::memcpy(work, px, sizeof(px));
    ImgDxtEncodeBlock(words, &count, work, 3, 3);
    uint8_t dxta[8], outa[8];
    std::memcpy(dxta, words, 8);
    MipFilter(GR_FORMAT_DXTA)->ShrinkBoth(outa, 0, {2, 2}, dxta, 0);
    ImgDxtDecodeBlock(decoded, outa, 3, 3);
    uint32_t source[16];
    ImgDxtDecodeBlock(source, dxta, 3, 3);
    uint32_t expectedAlpha = ((source[0] >> 24) + (source[1] >> 24) + (source[4] >> 24) +
                              (source[5] >> 24) + 2) >> 2;
    EXPECT_NEAR(double(decoded[0] >> 24), double(expectedAlpha), 8.0);
    EXPECT_EQ(decoded[0] & 0xFFFFFF, 0u);

    // DXT2: half-transparent mid grey and opaque grey of the same colour average to
    // that colour, not to a darker one.
    for (uint32_t i = 0; i < 16; ++i)
        px[i] = (i % 2 ? 0xFF000000u : 0x80000000u) | 0x808080;
    std::memcpy(work, px, sizeof(px));
    ImgDxtEncodeBlock(words, &count, work, 2, 1);
    uint8_t dxt2[16], out2[16];
    std::memcpy(dxt2, words, 16);
    MipFilter(GR_FORMAT_DXT2)->ShrinkBoth(out2, 0, {2, 2}, dxt2, 0);
    ImgDxtDecodeBlock(decoded, out2, 2, 1);
    for (uint32_t c = 0; c < 24; c += 8)
        EXPECT_NEAR(double((decoded[0] >> c) & 0xFF), 128.0, 6.0) << c;
    EXPECT_NEAR(double(decoded[0] >> 24), (0x88 + 0xFF) / 2.0, 10.0);
}

TEST_F(ImgMipDeathTest, Preconditions) {
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB_8888, {6, 6}, 3, nullptr);
    // 6 x 6 -> 3 x 3 is allowed; 3 x 3 cannot be halved.
    EXPECT_EXIT(ImgMipGenerate(image, GR_FORMAT_ARGB_8888, {6, 6}, nullptr, 1, 3),
                ::testing::ExitedWithCode(1), HasSubstr("(prevDims.x == 1) || !(prevDims.x & 1)"));
    MemFree(image);
    image = ImgMemAlloc(GR_FORMAT_ARGB_8888, {256, 256}, 9, nullptr);
    std::vector<uint8_t*> levels(image, image + 10);
    levels[9] = image[8];
    // Level 9 would be made from a 1 x 1 level.
    EXPECT_EXIT(ImgMipGenerate(levels.data(), GR_FORMAT_ARGB_8888, {256, 256}, nullptr, 8, 10),
                ::testing::ExitedWithCode(1), HasSubstr("prevDims.y > nextDims.y"));
    EXPECT_EXIT(ImgMipGenerate(image, GR_FORMAT_P_8, {256, 256}, nullptr, 1, 2),
                ::testing::ExitedWithCode(1), HasSubstr("IMG_FMT_PALETTED"));
    EXPECT_EXIT(ImgMipGenerate(image, GR_FORMAT_VU_88, {256, 256}, nullptr, 1, 2),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: shrink"));
    EXPECT_EXIT(ImgMipGenerate(image, GR_FORMAT_ARGB_8888, {256, 256}, nullptr, 0, 2),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: levelsProvided"));
    EXPECT_EXIT(ImgMipGenerate(image, GR_FORMAT_ARGB_8888, {256, 256}, nullptr, 3, 2),
                ::testing::ExitedWithCode(1), HasSubstr("levelsProvided <= levelsRequested"));
    MemFree(image);
}

} // namespace
