/*
 * Tests two ways of working on alpha: sampling one texel from a DXT5 level, and remapping the
 * alpha of whole images in place. The sampling tests build compressed blocks by hand, so the
 * expected alpha follows from the endpoints and one index. The unpack tests run on a fixture that
 * calls the startup function before each test, then compare pixels or decoded blocks with values
 * worked out per mode. Death tests pin the assertion texts for bad arguments.
 */
#include "Engine/Gr/Img/ImgSample.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Img/ImgUnpack.h"

#include "Base/Rtl/Mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using ::testing::HasSubstr;

// A DXT5 alpha half with every texel on index `fill` except texel `at` on `index`.
void SampleAlphaBlock(uint8_t* block, uint32_t a0, uint32_t a1, uint32_t at, uint32_t index,
                      uint32_t fill = 0) {
    // Sixteen 3-bit indices fill 48 bits, texel 0 lowest, and are stored as six bytes, low byte
    // first. Texel 5 therefore starts at bit 15 and straddles two bytes.
    uint64_t bits = 0;
    for (uint32_t t = 0; t < 16; ++t)
        bits |= uint64_t(t == at ? index : fill) << (3 * t);
    block[0] = uint8_t(a0);
    block[1] = uint8_t(a1);
    for (uint32_t i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(bits >> (8 * i));
    // The colour half gets a fixed non-zero pattern, so reading the wrong eight bytes would give a
    // wrong alpha.
    std::memset(block + 8, 0x5A, 8);
}

TEST(ImgSample, Dxt5AlphaInterpolation) {
    struct Case {
        uint32_t a0, a1, index, alpha;
    } cases[] = {
        {200, 100, 0, 200}, {200, 100, 1, 100}, {200, 100, 2, 186}, {200, 100, 6, 129},
        {200, 100, 7, 114}, {100, 200, 2, 120}, {100, 200, 5, 180}, {100, 200, 6, 0},
        {100, 200, 7, 255}, {50, 50, 3, 50},    {0, 2, 2, 1},   {0, 255, 4, 153},
    };
    for (const Case& c : cases) {
        uint8_t block[16];
        SampleAlphaBlock(block, c.a0, c.a1, 5, c.index);
        // 4 x 4 level: texel (1, 1) is index 5.
        EXPECT_EQ(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT5, {4, 4}, {1.0f / 3, 1.0f / 3}),
                  c.alpha)
            << c.a0 << " " << c.a1 << " " << c.index;
    }
}

TEST(ImgSample, Dxt5TexelAddressing) {
    // 8 x 8: four blocks; texel (0, 0) at uv 0 and (7, 7) at uv 1.
    std::vector<uint8_t> level(64);
    // Blocks 0 to 3 carry 10 to 13 as their first endpoint, so the result names the block that was
    // read. Only the corner texel of block 0 and of block 3 gives 250.
    for (uint32_t b = 0; b < 4; ++b)
        SampleAlphaBlock(&level[16 * b], 10 + b, 250, b == 3 ? 15 : 0, 1);
    EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {0, 0}), 250u);
    EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {1, 1}), 250u);
    // The coordinate scales by size minus one: 0.9 * 7 = 6.3 picks texel 6, not the corner.
    // Scaling by 8 would give 7.2 and hit the 250 texel.
    EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {0.9f, 0.9f}), 13u);
    EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {0.9f, 0.2f}), 11u);
    EXPECT_EQ(ImgSampleDxt5Alpha(level.data(), GR_FORMAT_DXT5, {8, 8}, {0.2f, 0.9f}), 12u);
    // 2 x 8: texel (1, 5) is texel 5 of the second block, 16 bytes in.
    std::vector<uint8_t> narrow(32);
    SampleAlphaBlock(&narrow[0], 1, 2, 5, 0);
    SampleAlphaBlock(&narrow[16], 30, 40, 5, 1);
    // 5.5 / 7 scales back to about 5.5 and must land on row 5, which is row 1 of the second block.
    // Row 6 would read the fill index and give 30.
    EXPECT_EQ(ImgSampleDxt5Alpha(narrow.data(), GR_FORMAT_DXT5, {2, 8}, {1, 5.5f / 7}), 40u);
    EXPECT_EQ(ImgSampleDxt5Alpha(narrow.data(), GR_FORMAT_DXT5, {2, 8}, {0, 5.5f / 7}), 30u);
}

TEST(ImgSampleDeathTest, Preconditions) {
    uint8_t block[16] = {};
    // Each failing call runs in a child process, which must exit with code 1 and print the
    // asserted expression; the test process itself goes on.
    EXPECT_EXIT(ImgSampleDxt5Alpha(nullptr, GR_FORMAT_DXT5, {4, 4}, {0, 0}),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: bits"));
    EXPECT_EXIT(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT3, {4, 4}, {0, 0}),
                ::testing::ExitedWithCode(1), HasSubstr("format == GR_FORMAT_DXT5"));
    EXPECT_EXIT(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT5, {0, 4}, {0, 0}),
                ::testing::ExitedWithCode(1), HasSubstr("dims.x && dims.y"));
    EXPECT_EXIT(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT5, {4, 4}, {0, 1.01f}),
                ::testing::ExitedWithCode(1), HasSubstr("uv.y <= 1"));
}

class ImgUnpackTest : public ::testing::Test {
protected:
    void SetUp() override { ImgStartup(); }
};
using ImgUnpackDeathTest = ImgUnpackTest;

TEST_F(ImgUnpackTest, RegistryHoldsFourUnpackers) {
    // Startup runs again for each test of the fixture, so when they share a process this also
    // shows that a repeated startup adds no duplicates.
    EXPECT_EQ(ImgUnpackGetCount(), 4u);
}

TEST_F(ImgUnpackTest, ArgbAlphaInBothModes) {
    const uint32_t alphas[] = {0, 1, 64, 127, 128, 129, 200, 255};
    // Mode 1 doubles alpha and stops at 255: 127 gives 254, 128 gives 255. Mode 0 below keeps the
    // upper half, 2 * (a - 128) with a floor of 0: 200 gives 144 and 255 gives 254.
    const uint32_t mode1[] = {0, 2, 128, 254, 255, 255, 255, 255};
    const uint32_t mode0[] = {0, 0, 0, 0, 0, 2, 144, 254};
    for (uint32_t mode = 0; mode < 2; ++mode) {
        // 4 x 2 base level and its 2 x 1 level, each pixel its own alpha.
        uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB_8888, {4, 2}, 2, nullptr);
        auto* l0 = reinterpret_cast<uint32_t*>(image[0]);
        auto* l1 = reinterpret_cast<uint32_t*>(image[1]);
        for (uint32_t i = 0; i < 8; ++i)
            l0[i] = alphas[i] << 24 | 0x123456;
        l1[0] = 127u << 24 | 0xABCDEF;
        l1[1] = 255u << 24;
        ImgUnpack(image, GR_FORMAT_ARGB_8888, {4, 2}, 2, mode);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(l0[i], (mode ? mode1[i] : mode0[i]) << 24 | 0x123456) << mode << " " << i;
        // The second level must be remapped too, with its colour bits untouched.
        EXPECT_EQ(l1[0], (mode ? 254u : 0u) << 24 | 0xABCDEF);
        EXPECT_EQ(l1[1], (mode ? 255u : 254u) << 24);
        MemFree(image);
    }
}

TEST_F(ImgUnpackTest, Dxt5AlphaBlocks) {
    // Block 0: alphas 100 and 200; block 1 starts with four zero bytes and is left
    // alone; the colour halves never change.
    for (uint32_t mode = 0; mode < 2; ++mode) {
        uint8_t level[32];
        uint32_t px[16];
        for (uint32_t i = 0; i < 16; ++i)
            px[i] = (i % 3 ? 200u : 100u) << 24;
        uint32_t words[2];
        ImgDxtEncodeAlpha8(words, px);
        std::memcpy(level, words, 8);
        std::memset(level + 8, 0x77, 8);
        // The zero endpoints and the 0xFF index bytes make several texels of this block 255, which
        // mode 0 would turn into 254. It stays as it is because its first four bytes are zero,
        // whatever the rest holds.
        const uint8_t skipped[16] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                     1, 2, 3, 4, 5, 6, 7, 8};
        std::memcpy(level + 16, skipped, 16);
        uint8_t* levels[1] = {level};
        ImgUnpack(levels, GR_FORMAT_DXT5, {8, 4}, 1, mode);
        uint32_t decoded[16] = {};
        ImgDxtDecodeAlpha8(decoded, level);
        for (uint32_t i = 0; i < 16; ++i) {
            // 200 doubles past the limit to 255 in mode 1 and becomes 2 * 72 = 144 in mode 0; 100
            // becomes 200 or 0.
            uint32_t expected = i % 3 ? (mode ? 255u : 144u) : (mode ? 200u : 0u);
            EXPECT_EQ(decoded[i] >> 24, expected) << mode << " " << i;
        }
        for (uint32_t i = 8; i < 16; ++i)
            EXPECT_EQ(level[i], 0x77) << i;
        EXPECT_EQ(std::memcmp(level + 16, skipped, 16), 0);
    }
}

TEST_F(ImgUnpackDeathTest, FormatsAndModesWithoutUnpacker) {
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB_8888, {4, 4}, 1, nullptr);
    EXPECT_EXIT(ImgUnpack(image, GR_FORMAT_ARGB_8888, {4, 4}, 1, 2), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: unpack"));
    EXPECT_EXIT(ImgUnpack(image, GR_FORMAT_DXT3, {4, 4}, 1, 1), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: unpack"));
    EXPECT_EXIT(ImgUnpack(image, GR_FORMAT_XRGB_8888, {4, 4}, 1, 0), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: unpack"));
    MemFree(image);
}

} // namespace
