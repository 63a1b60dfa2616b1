/*
 * Checks colour adjustment of images: a matrix of three rows with an offset column is built up by
 * concatenation, turned into 16.16 fixed point, and applied in place to the levels of an image.
 * Expected pixels come from the one-pixel transform, from arithmetic by hand, or from decoding
 * blocks before and after. Packed and luminance formats are checked by value, while
 * block-compressed ones are also checked for endpoint order and indices, since these decide how a
 * block decodes. ImgStartup has to run before the adjusters are used, and the switch to the
 * portable path is global state that a test must put back.
 */
#include "Engine/Gr/Img/ImgAdj.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Img/ImgTestRandom.h"

#include "Base/Rtl/Mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using ::testing::HasSubstr;

class ImgAdj : public ::testing::Test {
protected:
    // Runs before each test in the same process, so ImgStartup has to bear repeated calls.
    void SetUp() override { ImgStartup(); }
};
using ImgAdjDeathTest = ImgAdj;

// An image of random bytes in every level; returns its bytes per level.
uint8_t** AdjRandomImage(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t seed) {
    // The caller owns the result and releases it, levels included, with one MemFree.
    uint8_t** image = ImgMemAlloc(format, dims, levels, nullptr);
    // The bytes depend on the seed and the sizes alone, so two calls with equal arguments give
    // equal images; one can then serve as the untouched reference for the other.
    ImgTestRandom rnd{seed};
    for (uint32_t level = 0; level < levels; ++level) {
        // The size comes from the format, so block-compressed levels are filled by whole blocks,
        // not by pixels.
        uint32_t bytes = ImgCalcFormatLevelSize(format, dims, level);
        for (uint32_t i = 0; i < bytes; ++i)
            image[level][i] = uint8_t(rnd.Next());
    }
    return image;
}

ImgAdjMatrix AdjIdentity() {
    ImgAdjMatrix m;
    ImgAdjIdentity(&m);
    return m;
}

// Colours inverted: c becomes 255 - c.
ImgAdjMatrix AdjInvert() {
    ImgAdjMatrix m = AdjIdentity();
    ImgAdjMatrix invert = {{{-1, 0, 0, 255}, {0, -1, 0, 255}, {0, 0, -1, 255}}};
    // The result replaces the second argument, so adjustments are chained by passing the same
    // matrix again.
    ImgAdjConcat(invert, &m);
    return m;
}

TEST_F(ImgAdj, RegistryHoldsSeventeenAdjusters) {
    EXPECT_EQ(ImgAdjGetCount(), 17u);
}

TEST_F(ImgAdj, FixedPointTruncatesTowardZero) {
    // Entries are multiplied by 65536 and the fraction is cut off: 0.99999994 gives 65535.996, so
    // 65535. The negative entries tell truncation from rounding down: -0.50000006 gives
    // -32768.004, which becomes -32768 and not -32769, and -0.0000152 becomes 0 and not -1.
    ImgAdjMatrix m = {{{0.99999994f, -0.50000006f, 1.0f / 3, 255.5f},
                       {-1e12f, 1e12f, 0.0000152f, -0.0000152f},
                       {2.5f, -2.5f, 0, 1}}};
    ImgAdjFixed f;
    ImgAdjToFixed(&f, m);
    EXPECT_EQ(f.m[0][0], 65535);
    EXPECT_EQ(f.m[0][1], -32768);
    EXPECT_EQ(f.m[0][2], 21845);
    EXPECT_EQ(f.m[0][3], 16744448);
    EXPECT_EQ(f.m[1][0], INT32_MIN); // pinned, not undefined
    EXPECT_EQ(f.m[1][1], INT32_MAX);
    EXPECT_EQ(f.m[1][2], 0);
    EXPECT_EQ(f.m[1][3], 0);
    EXPECT_EQ(f.m[2][0], 163840);
    EXPECT_EQ(f.m[2][1], -163840);
    // Large entries clamp instead of wrapping around.
    uint32_t bgr[3] = {255, 255, 255};
    // Row 0 sums to about 468 and clamps to 255. In row 1 the two pinned entries nearly cancel,
    // leaving -255 in fixed point, which clamps to 0. The products there are far beyond 32 bits,
    // so the transform has to sum in a wider type.
    ImgAdjTransform(f, bgr);
    EXPECT_EQ(bgr[0], 255u);
    EXPECT_EQ(bgr[1], 0u);
    EXPECT_EQ(bgr[2], 1u); // offset 1.0: one channel step
}

// 32-bit pixels, four at a time where the CPU allows, give what the fixed-point transform
// gives pixel by pixel, alpha kept: random pixels (185, so a tail of one) under matrices
// whose sums fit 32 bits (up to the bound itself) and ones past it (the portable loop),
// through both paths.
TEST_F(ImgAdj, PackedPixelsEqualTheTransformOnEveryPath) {
    // The bound comes from 16.16 sums: 255 x 128 + 127 = 32767, and times 65536 that still fits a
    // signed 32-bit integer. With an offset of 128 the sum is 32768 x 65536 = 2^31, one step too
    // far.
    const ImgAdjMatrix matrices[] = {
        AdjIdentity(),
        AdjInvert(),
        {{{0.61f, 0.3f, -0.45f, 16}, {-1.07f, 1.4f, 0.19f, -64}, {16, -16, 1, 0}}},
        {{{128, 0, 0, 127}, {0, 128, 0, 0}, {0, 0, -128, 255}}},     // 255 x 128 + 127: the bound
        {{{128, 0, 0, 128}, {1, 1, 1, 0}, {0.5f, 0.25f, 0.25f, 0}}}, // one past it
        {{{-128, -128, 0, 0}, {3, 3, 3, -300}, {-2, 5, -1, 40}}},
    };
    const Coord2u dims = {37, 5};
    for (uint32_t format : {GR_FORMAT_ARGB_8888, GR_FORMAT_XRGB_8888}) {
        for (const ImgAdjMatrix& m : matrices) {
            ImgAdjFixed fixed;
            ImgAdjToFixed(&fixed, m);
            uint8_t** image = AdjRandomImage(format, dims, 1, 0xADD5 + format);
            std::vector<uint32_t> source(dims.x * dims.y), expected(dims.x * dims.y);
            // Keeps the original pixels, because the adjustment overwrites the image and both
            // paths have to start from the same input.
            std::memcpy(source.data(), image[0], source.size() * 4);
            for (size_t i = 0; i < source.size(); ++i) {
                // Channel order is blue, green, red: blue is the low byte of the pixel and the
                // first entry of the array, matching the first matrix row and column.
                uint32_t bgr[3] = {source[i] & 0xFF, source[i] >> 8 & 0xFF, source[i] >> 16 & 0xFF};
                ImgAdjTransform(fixed, bgr);
                // The top byte is carried over for the XRGB format too, so its unused byte must
                // also survive.
                expected[i] = (source[i] & 0xFF000000) | bgr[2] << 16 | bgr[1] << 8 | bgr[0];
            }
            for (bool portable : {false, true}) {
                std::memcpy(image[0], source.data(), source.size() * 4);
                // The switch is global, so it is put back right after the call; otherwise later
                // tests would run on the portable loop alone.
                ImgAdjTestSetPortable(portable);
                ImgAdjApply(image, format, dims, 1, &m);
                ImgAdjTestSetPortable(false);
                std::vector<uint32_t> got(source.size());
                std::memcpy(got.data(), image[0], got.size() * 4);
                EXPECT_EQ(got, expected) << format << " portable " << portable << " row 0 "
                                         << fixed.m[0][0] << " " << fixed.m[0][3];
            }
            MemFree(image);
        }
    }
}

TEST_F(ImgAdj, IdentityKeepsPackedFormatsAndDxt1) {
    // In the narrow formats this also checks that widening a channel to 8 bits and cutting it back
    // returns the same bits.
    const uint32_t formats[] = {GR_FORMAT_ARGB_8888, GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444,
                                GR_FORMAT_ARGB_1555, GR_FORMAT_RGB_888,   GR_FORMAT_RGB_565,
                                GR_FORMAT_RGB_555,   GR_FORMAT_AL_88,     GR_FORMAT_AL_44,
                                GR_FORMAT_AL_8,      GR_FORMAT_L_8,       GR_FORMAT_DXT1};
    ImgAdjMatrix identity = AdjIdentity();
    for (uint32_t format : formats) {
        // The levels are 16x8, 8x4 and 4x2. The last is lower than a DXT block, which still takes
        // up a whole 8 bytes.
        Coord2u dims = {16, 8};
        uint8_t** image = AdjRandomImage(format, dims, 3, format + 1);
        uint8_t** copy = AdjRandomImage(format, dims, 3, format + 1);
        ImgAdjApply(image, format, dims, 3, &identity);
        for (uint32_t level = 0; level < 3; ++level) {
            uint32_t bytes = ImgCalcFormatLevelSize(format, dims, level);
            for (uint32_t i = 0; i < bytes; ++i) {
                uint8_t expected = copy[level][i];
                // Odd bytes are the high halves of the 16-bit pixels, and the random fill may have
                // set their top bit.
                if (format == GR_FORMAT_RGB_555 && i % 2)
                    expected &= 0x7F; // bit 15 is written as 0
                ASSERT_EQ(image[level][i], expected)
                    << "format " << format << " level " << level << " byte " << i;
            }
        }
        MemFree(image);
        MemFree(copy);
    }
}

TEST_F(ImgAdj, BrightnessContrastAndScales) {
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB_8888, {4, 1}, 1, nullptr);
    auto* px = reinterpret_cast<uint32_t*>(image[0]);
    const uint32_t start[4] = {0x12000010, 0x340080A0, 0xFFFFFFFF, 0x00000000};
    std::memcpy(px, start, sizeof(start));
    ImgAdjMatrix m = AdjIdentity();
    // Brightness is in units of 256, so 0.5 adds 128. In the second pixel blue 0xA0 + 0x80 exceeds
    // 255 and stops at 0xFF instead of wrapping, and alpha is left alone.
    ImgAdjBrightnessContrast(0.5f, 1, &m); // adds 128, clamps at 255
    ImgAdjApply(image, GR_FORMAT_ARGB_8888, {4, 1}, 1, &m);
    EXPECT_EQ(px[0], 0x12808090u);
    EXPECT_EQ(px[1], 0x3480FFFFu);
    EXPECT_EQ(px[2], 0xFFFFFFFFu);
    EXPECT_EQ(px[3], 0x00808080u);

    std::memcpy(px, start, sizeof(start));
    m = AdjIdentity();
    // The first value belongs to blue: 128 + 64 = 0xC0 in the low byte, 0x80 for green, and 128 -
    // 64 = 0x40 for red. With no contrast the source colour drops out, so all four pixels end up
    // alike.
    ImgAdjBrightnessRgb(0.25f, 0, -0.25f, 0, &m); // contrast 0: 128 + 256 x brightness
    ImgAdjApply(image, GR_FORMAT_ARGB_8888, {4, 1}, 1, &m);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(px[i], (start[i] & 0xFF000000) | 0x4080C0u) << i;

    std::memcpy(px, start, sizeof(start));
    m = AdjIdentity();
    // Factors come in the order blue, green, red. Blue 0xFF halves to 127.5 and is cut to 0x7F,
    // green 0x80 doubles to 256 and clamps to 0xFF.
    ImgAdjScaleRgb(0.5f, 2, 1, &m);
    ImgAdjBrightnessContrast(0, 1, &m); // no change after the scales
    ImgAdjApply(image, GR_FORMAT_ARGB_8888, {4, 1}, 1, &m);
    EXPECT_EQ(px[0], 0x12000008u);
    EXPECT_EQ(px[1], 0x3400FF50u);
    EXPECT_EQ(px[2], 0xFFFFFF7Fu);
    MemFree(image);
}

TEST_F(ImgAdj, LuminanceWeights) {
    // Only one of blue, green and red left: the new luminance is that weight x 255.
    struct Case {
        float b, g, r;
        // The weights add up to 65793, which is 65536 + 257. For white that gives 255 + (257 x 255
        // >> 16), and since 257 x 255 is 65535 the extra part is cut off and the result stays 255.
        uint32_t l8, al44;
    } cases[] = {{1, 0, 0, 4701 * 255 >> 16, 0x1}, {0, 1, 0, 46649 * 255 >> 16, 0xB},
                 {0, 0, 1, 14443 * 255 >> 16, 0x3},  {1, 1, 1, 255, 0xF}};
    for (const Case& c : cases) {
        // In the 4-bit pair the upper nibble is alpha and the lower one luminance. Luminance 0xF
        // widens to the full 255 before weighting: green gives 181 = 0xB5, stored as 0xB. Widening
        // to 240 instead would give 0xA.
        uint8_t l8[2] = {255, 255}, al44[1] = {0x5F}, al88[2] = {255, 0x77};
        // The adjuster writes through the level pointers, so plain local arrays can stand in for
        // an allocated image.
        uint8_t* levels[1];
        ImgAdjMatrix m = AdjIdentity();
        ImgAdjScaleRgb(c.b, c.g, c.r, &m);
        levels[0] = l8;
        ImgAdjApply(levels, GR_FORMAT_L_8, {2, 1}, 1, &m);
        EXPECT_EQ(l8[0], c.l8);
        EXPECT_EQ(l8[1], c.l8);
        levels[0] = al88;
        ImgAdjApply(levels, GR_FORMAT_AL_88, {1, 1}, 1, &m);
        EXPECT_EQ(al88[0], c.l8);
        EXPECT_EQ(al88[1], 0x77); // alpha stays
        levels[0] = al44;
        ImgAdjApply(levels, GR_FORMAT_AL_44, {1, 1}, 1, &m);
        EXPECT_EQ(al44[0], 0x50 | c.al44) << c.l8;
    }
}

TEST_F(ImgAdj, HueAndSaturation) {
    uint8_t** image = ImgMemAlloc(GR_FORMAT_XRGB_8888, {4, 1}, 1, nullptr);
    auto* px = reinterpret_cast<uint32_t*>(image[0]);
    const uint32_t start[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::memcpy(px, start, sizeof(start));
    ImgAdjMatrix m = AdjIdentity();
    ImgAdjHueSaturation(0, 0, 1, &m); // grey: one third of the sum in each channel
    ImgAdjApply(image, GR_FORMAT_XRGB_8888, {4, 1}, 1, &m);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(px[i], 0xFF545454u) << i; // 255 x 21845 >> 16
    EXPECT_EQ(px[3], 0xFFFEFEFEu);          // white becomes 254

    // A third of a turn permutes the primaries.
    std::memcpy(px, start, sizeof(start));
    m = AdjIdentity();
    ImgAdjHueSaturation(float(2 * 3.14159265358979323846 / 3), 1, 1, &m);
    ImgAdjApply(image, GR_FORMAT_XRGB_8888, {4, 1}, 1, &m);
    // Collects one bit for each channel that lights up. One bright channel per pixel and all three
    // bits set at the end mean that the primaries were permuted; since no pixel keeps its colour,
    // it is a full rotation, in either direction.
    uint32_t seen = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t big = 0;
        for (uint32_t c = 0; c < 3; ++c) {
            uint32_t v = (px[i] >> (8 * c)) & 0xFF;
            // The margins of 250 and 3 leave room for rounding in the rotation matrix and for
            // cutting off fractions.
            if (v >= 250) {
                ++big;
                seen |= 1u << c;
            } else {
                EXPECT_LE(v, 3u) << i << " " << c;
            }
        }
        EXPECT_EQ(big, 1u) << std::hex << px[i];
        EXPECT_NE(px[i], start[i]);
    }
    EXPECT_EQ(seen, 7u);
    MemFree(image);
}

// Decoded colours of a colour block (the alpha byte dropped).
void AdjDecode(uint32_t out[16], const uint8_t* block, uint32_t alphaEnc) {
    ImgDxtDecodeBlock(out, block, alphaEnc, 0);
}

void AdjBlock(uint8_t* block, uint32_t color0, uint32_t color1, uint32_t indices) {
    // A colour block is two 16-bit endpoints, colour 0 in the low half, followed by sixteen 2-bit
    // indices starting with the lowest bits.
    uint32_t words[2] = {color0 | color1 << 16, indices};
    std::memcpy(block, words, 8);
}

TEST_F(ImgAdj, Dxt1KeepsTheBlockMode) {
    // A DXT1 block has no mode bit: colour 0 > colour 1 as plain numbers means four colours,
    // otherwise three colours with index 3 transparent. Inverting reverses that order, so the
    // adjuster has to swap the endpoints and rewrite the indices to keep the picture.
    ImgAdjMatrix invert = AdjInvert();
    uint8_t* levels[1];
    // Three-colour block (colour0 <= colour1) whose endpoints change order.
    const uint32_t indices = 0xE4E4E4E4; // every index 0..3
    uint8_t three[8];
    AdjBlock(three, 0x0000, 0xFFFF, indices);
    levels[0] = three;
    ImgAdjApply(levels, GR_FORMAT_DXT1, {4, 4}, 1, &invert);
    uint32_t words[2];
    std::memcpy(words, three, 8);
    EXPECT_EQ(words[0], 0xFFFF0000u); // still colour0 <= colour1
    // In this mode index 2 is the midpoint of the endpoints and is the same after a swap, and
    // index 3 has to stay transparent. Just 0 and 1 trade places, which turns 0xE4 into 0xE1.
    EXPECT_EQ(words[1], 0xE1E1E1E1u); // 0 <-> 1, 2 and 3 stay
    uint32_t decoded[16];
    AdjDecode(decoded, three, 1);
    for (uint32_t i = 0; i < 16; i += 4) {
        EXPECT_EQ(decoded[i], 0xFFFFFFFFu);     // was black
        EXPECT_EQ(decoded[i + 1], 0xFF000000u); // was white
        EXPECT_EQ(decoded[i + 3] >> 24, 0u);    // transparent stays transparent
    }

    // Four-colour block whose endpoints change order: swapped, indices XOR 0x55555555.
    uint8_t four[8];
    AdjBlock(four, 0xF800, 0x001F, indices);
    uint32_t before[16];
    AdjDecode(before, four, 1);
    levels[0] = four;
    ImgAdjApply(levels, GR_FORMAT_DXT1, {4, 4}, 1, &invert);
    std::memcpy(words, four, 8);
    // Red 0xF800 inverts to cyan 0x07FF and blue 0x001F to yellow 0xFFE0. Left in place, the
    // smaller value would come first and the block would turn into a three-colour one.
    EXPECT_EQ(words[0], 0xFFE0u | 0x07FFu << 16);
    // Here indices 2 and 3 are the one-third and two-thirds blends, so they trade places as well;
    // flipping the low bit of each index does both swaps.
    EXPECT_EQ(words[1], indices ^ 0x55555555u);
    AdjDecode(decoded, four, 1);
    for (uint32_t i = 0; i < 16; ++i) {
        for (uint32_t c = 0; c < 24; c += 8)
            EXPECT_NEAR(double((decoded[i] >> c) & 0xFF), 255.0 - ((before[i] >> c) & 0xFF), 1.0);
        EXPECT_EQ(decoded[i] >> 24, 255u);
    }

    // Four-colour block whose endpoints become equal: every index 0, so none lands on
    // the transparent index of the three-colour form.
    uint8_t flat[8];
    AdjBlock(flat, 0xF800, 0x001F, indices);
    ImgAdjMatrix grey = AdjIdentity();
    // Zero brightness and contrast send any colour to 128, so the two endpoints become equal.
    ImgAdjBrightnessContrast(0, 0, &grey);
    levels[0] = flat;
    ImgAdjApply(levels, GR_FORMAT_DXT1, {4, 4}, 1, &grey);
    std::memcpy(words, flat, 8);
    EXPECT_EQ(words[0] & 0xFFFF, words[0] >> 16);
    EXPECT_EQ(words[1], 0u);
    AdjDecode(decoded, flat, 1);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(decoded[i] >> 24, 255u) << i;

    // A three-colour block whose endpoints become equal stays one: its transparent
    // texels stay transparent.
    AdjBlock(flat, 0x0000, 0xFFFF, indices);
    ImgAdjApply(levels, GR_FORMAT_DXT1, {4, 4}, 1, &grey);
    AdjDecode(decoded, flat, 1);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(decoded[i] >> 24, i % 4 == 3 ? 0u : 255u) << i;
}

// In these formats a block is 16 bytes: 8 of alpha that must stay as they are, then 8 of colour.
// The colour half is read as four colours whatever the endpoint order, so there is no three-colour
// mode to keep.
TEST_F(ImgAdj, AlphaDxtFormatsChangeOnlyTheirColourHalf) {
    ImgAdjMatrix identity = AdjIdentity(), invert = AdjInvert();
    for (uint32_t format : {GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5}) {
        uint8_t blocks[48];
        // The same alpha pattern goes into all three blocks. The products wrap to a byte, for
        // example 0x31 x 6 = 0x126 becomes 0x26, and the check at the end wraps them the same way.
        for (uint32_t i = 0; i < 8; ++i)
            blocks[i] = blocks[16 + i] = blocks[32 + i] = uint8_t(0x31 * (i + 1));
        AdjBlock(blocks + 8, 0xF800, 0x001F, 0x1B1B1B1B);  // colour0 > colour1
        AdjBlock(blocks + 24, 0x001F, 0xF800, 0x1B1B1B1B); // stored the other way round
        AdjBlock(blocks + 40, 0x1234, 0x1234, 0x1B1B1B1B); // equal endpoints
        uint8_t* levels[1] = {blocks};
        // Even the identity rewrites the colour half into a fixed form: the larger endpoint goes
        // first, with the indices flipped to match, and equal endpoints get all indices 0. The
        // decoded colours do not change.
        ImgAdjApply(levels, format, {12, 4}, 1, &identity);
        uint32_t words[2];
        std::memcpy(words, blocks + 8, 8);
        EXPECT_EQ(words[0], 0xF800u | 0x001Fu << 16);
        EXPECT_EQ(words[1], 0x1B1B1B1Bu);
        std::memcpy(words, blocks + 24, 8);
        EXPECT_EQ(words[0], 0xF800u | 0x001Fu << 16);
        EXPECT_EQ(words[1], 0x1B1B1B1Bu ^ 0x55555555u);
        std::memcpy(words, blocks + 40, 8);
        EXPECT_EQ(words[0], 0x1234u | 0x1234u << 16);
        EXPECT_EQ(words[1], 0u);

        // A 4x4 size covers the first block alone, which the identity left unchanged, so its input
        // is known. The alpha check below still looks at all three blocks.
        ImgAdjApply(levels, format, {4, 4}, 1, &invert);
        std::memcpy(words, blocks + 8, 8);
        EXPECT_EQ(words[0], 0xFFE0u | 0x07FFu << 16); // yellow, cyan: larger first
        EXPECT_EQ(words[1], 0x1B1B1B1Bu ^ 0x55555555u);
        for (uint32_t b = 0; b < 3; ++b) {
            for (uint32_t i = 0; i < 8; ++i)
                EXPECT_EQ(blocks[16 * b + i], uint8_t(0x31 * (i + 1))) << b << " " << i;
        }
    }
}

// This format is decoded, adjusted and encoded again as a whole, so the test compares decoded
// colours and not endpoints or indices.
TEST_F(ImgAdj, DxtlIsReencoded) {
    uint32_t px[16];
    for (uint32_t i = 0; i < 16; ++i)
        px[i] = 0xFF000000 | (i * 8) << 16 | (i * 4) << 8 | 0x40;
    uint32_t work[16], words[4], count;
    std::memcpy(work, px, sizeof(px));
    ImgDxtEncodeBlock(words, &count, work, 3, 2);
    uint8_t block[16];
    std::memcpy(block, words, 16);
    uint32_t before[16], after[16];
    // The reference is the decoded block and not px, so the loss from the first encoding does not
    // count against the adjustment.
    ImgDxtDecodeBlock(before, block, 3, 2);
    uint8_t* levels[1] = {block};
    ImgAdjMatrix invert = AdjInvert();
    ImgAdjApply(levels, GR_FORMAT_DXTL, {4, 4}, 1, &invert);
    ImgDxtDecodeBlock(after, block, 3, 2);
    for (uint32_t i = 0; i < 16; ++i) {
        for (uint32_t c = 0; c < 24; c += 8)
            EXPECT_NEAR(double((after[i] >> c) & 0xFF), 255.0 - ((before[i] >> c) & 0xFF), 24.0)
                << i << " " << c;
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others, which is why this test
// uses the alias and not the fixture's own name.
TEST_F(ImgAdjDeathTest, RefusedFormatsAndArguments) {
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB_8888, {4, 4}, 1, nullptr);
    ImgAdjMatrix m = AdjIdentity();
    // The image is ARGB whatever format is passed, so these calls depend on the checks stopping
    // them before pixels are touched. The four formats here fail the test for colour or luminance
    // content.
    for (uint32_t format : {GR_FORMAT_A_8, GR_FORMAT_VU_88, GR_FORMAT_DXTA, GR_FORMAT_DXTN})
        EXPECT_EXIT(ImgAdjApply(image, format, {4, 4}, 1, &m), ::testing::ExitedWithCode(1),
                    HasSubstr("(IMG_FMT_COLOR | IMG_FMT_LUMINANCE)"))
            << format;
    // Palette pixels are indices into a table, so colour arithmetic on them has no meaning; this
    // format has a check of its own.
    EXPECT_EXIT(ImgAdjApply(image, GR_FORMAT_P_8, {4, 4}, 1, &m), ::testing::ExitedWithCode(1),
                HasSubstr("IMG_FMT_PALETTED"));
    // This format gets past the checks on its kind and fails at a later step, where no adjuster is
    // found for it.
    EXPECT_EXIT(ImgAdjApply(image, GR_FORMAT_R_32F, {4, 4}, 1, &m), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: adj"));
    // An empty level range and a null matrix are refused outright, not treated as nothing to do.
    EXPECT_EXIT(ImgAdjApply(image, GR_FORMAT_ARGB_8888, {4, 4}, 0, &m),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: levels"));
    EXPECT_EXIT(ImgAdjApply(image, GR_FORMAT_ARGB_8888, {4, 4}, 1, nullptr),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: matrix"));
    MemFree(image);
}

} // namespace
