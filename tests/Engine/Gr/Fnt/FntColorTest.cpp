#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntConvert.h"
#include "Engine/Gr/GrFrameHooks.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Format 0 keeps the ARGB word as it is, so tests read the channels back.
uint32_t FntColorTestPack(uint32_t format, uint32_t argb) {
    return format ? ImgFmtConvertPixel(format, GR_FORMAT_ARGB_8888, argb) : argb;
}

class FntColor : public ::testing::Test {
protected:
    void SetUp() override { FntColorSetPackProc(FntColorTestPack); }
    void TearDown() override { FntColorAgeRamps(true); }
};

TEST_F(FntColor, PlainThresholdsGiveLinearAlphaInTheTextColour) {
    const uint32_t* ramp = FntColorGetRamp(0, 0x80FF4020, 0, 255, 255, 255);
    for (uint32_t i : {0u, 1u, 100u, 254u, 255u})
        EXPECT_EQ(ramp[FONT_RAMP_NORMAL + i], ((0x80 * i / 255) << 24) | 0xFF4020) << i;
    // Blended block 0 lies over black of alpha 0: the same as the normal block.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(ramp[FONT_RAMP_BLENDED_BLACK + i], ramp[FONT_RAMP_NORMAL + i]) << i;
}

TEST_F(FntColor, ThresholdsShapeAlphaAndColour) {
    // A = 255, R 0x60, G 0x40, B 0x20; t0..t3 = 10, 100, 200, 250.
    const uint32_t* ramp = FntColorGetRamp(0, 0xFF604020, 10, 100, 200, 250);
    struct Case {
        uint32_t index, value;
    } cases[] = {
        {5, 0x00302010},   // below t0: no alpha, dark colour (colour * t1 / t2)
        {55, 0x7F302010},  // alpha rises between t0 and t1
        {100, 0xFF302010}, // full alpha at t1, still dark
        {150, 0xFF483018}, // halfway from dark to the colour
        {200, 0xFF604020}, // the colour itself at t2
        {225, 0xFF8A653A}, // halfway to the light colour
        {250, 0xFFB58A55}, // light: (5 c + larger other) / 3
        {255, 0xFFB58A55},
        // Blended block 8 lies over black of full alpha: colour premultiplied by coverage alpha.
        {FONT_RAMP_BLENDED_BLACK + 8 * 256 + 5, 0xFF000000},
        {FONT_RAMP_BLENDED_BLACK + 8 * 256 + 55, 0xFF170F07},
        // Block 4: black of alpha 153 under text of alpha 127 gives alpha 204.
        {FONT_RAMP_BLENDED_BLACK + 4 * 256 + 55, 0xCC1D1309},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ramp[c.index], c.value) << c.index;

    // Light channels stop at 255.
    EXPECT_EQ(FntColorGetRamp(0, 0xFFFFC000, 0, 0, 0, 0)[255], 0xFFFFFF55u);
    // The caller's format reaches the pack procedure.
    EXPECT_EQ(FntColorGetRamp(GR_FORMAT_ARGB_4444, 0xFF604020, 10, 100, 200, 250)[150], 0xF431u);
}

TEST_F(FntColor, CacheSharesRampsAndTellsEqualSumsApart) {
    const uint32_t* a = FntColorGetRamp(0, 0xFF102030, 0, 255, 255, 255);
    EXPECT_EQ(FntColorGetRamp(0, 0xFF102030, 0, 255, 255, 255), a);
    // Same byte sums, so the same hash: each still gets its own ramp.
    const uint32_t* swapped = FntColorGetRamp(0, 0xFF301020, 0, 255, 255, 255);
    const uint32_t* moved = FntColorGetRamp(0, 0xFF102030, 255, 0, 255, 255);
    const uint32_t* format = FntColorGetRamp(1, 0xFF102030, 0, 254, 255, 255);
    EXPECT_NE(swapped, a);
    EXPECT_NE(moved, a);
    EXPECT_NE(format, a);
    EXPECT_EQ(swapped[255], 0xFF301020u);
    EXPECT_EQ(FntColorGetRampCount(), 4u);
}

TEST_F(FntColor, RampsAgeOutAfterTheirFrames) {
    FntColorGetRamp(0, 0xFF000000, 0, 255, 255, 255);
    FntColorGetRamp(0, 0xFFFFFFFF, 0, 255, 255, 255);
    for (uint32_t frame = 1; frame <= 6000; ++frame) {
        FntCacheEndFrame(false); // the device's end-of-frame name
        if (frame == 3000)
            FntColorGetRamp(0, 0xFFFFFFFF, 0, 255, 255, 255); // a request makes it young again
    }
    EXPECT_EQ(FntColorGetRampCount(), 2u);
    FntCacheEndFrame(false);
    EXPECT_EQ(FntColorGetRampCount(), 1u);
    FntCacheEndFrame(true);
    EXPECT_EQ(FntColorGetRampCount(), 0u);
    // The cache starts over after being emptied.
    EXPECT_EQ(FntColorGetRamp(0, 0xFF000000, 0, 255, 255, 255)[255], 0xFF000000u);
}

// Scrambled ramp entries, so that even the low byte of a pixel tells which block it came from.
std::vector<uint32_t> FntConvertTestRamp() {
    std::vector<uint32_t> ramp(FONT_RAMP_ENTRIES);
    for (uint32_t i = 0; i < FONT_RAMP_ENTRIES; ++i) {
        uint32_t x = (i + 1) * 0x9E3779B1u;
        x ^= x >> 15;
        x *= 0x85EBCA77u;
        ramp[i] = x ^ (x >> 13);
    }
    return ramp;
}

uint32_t FntConvertTestRead(const std::vector<uint8_t>& dest, uint32_t bytes, uint32_t at) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < bytes; ++b)
        value |= uint32_t(dest[at * bytes + b]) << (8 * b);
    return value;
}

uint32_t FntConvertTestBlock(uint32_t block, uint32_t v) {
    return FONT_RAMP_BLENDED_BLACK + 256 * block + v;
}

TEST(FntConvert, EachEffectPicksItsRampEntry) {
    const std::vector<uint32_t> ramp = FntConvertTestRamp();
    // 4 x 3 band.
    const std::vector<uint8_t> band = {
        0, 0,   0,  0,   //
        0, 200, 40, 0,   //
        0, 0,   0,  255, //
    };
    struct Probe {
        uint32_t x, y, index;
    };
    struct Case {
        uint32_t bytes, effects;
        std::vector<Probe> probes;
    } cases[] = {
        {1, 0, {{1, 1, 200}, {3, 2, 255}}},
        {2, 0, {{1, 1, 200}, {0, 0, 0}}},
        {4, 0, {{2, 1, 40}}},
        {2, FONT_EFFECT_BOLD, {{0, 1, 0}, {1, 1, 200}, {2, 1, 200}, {3, 1, 40}, {3, 2, 255}}},
        {1, FONT_EFFECT_INVERT, {{1, 1, 55}, {0, 0, 255}}},
        {2, FONT_EFFECT_INVERT, {{3, 2, 0}}},
        {4, FONT_EFFECT_INVERT, {{2, 1, 215}}},
        // 3 x 3 sums: 200 -> block 6, 495 -> block 15 (below 512), 40 -> block 1, 0 -> plain.
        {2, FONT_EFFECT_OUTLINE,
         {{0, 0, FntConvertTestBlock(6, 0)}, {2, 1, FntConvertTestBlock(15, 40)}, {3, 0, FntConvertTestBlock(1, 0)}}},
        // Up-left neighbour: 200 -> block 12, 40 -> block 2; none on the first row or column.
        {1, FONT_EFFECT_SHADOW, {{2, 2, FntConvertTestBlock(12, 0)}, {3, 2, FntConvertTestBlock(2, 255)}, {1, 1, 200}}},
        {2, FONT_EFFECT_SHADOW, {{2, 2, FntConvertTestBlock(12, 0)}, {3, 2, FntConvertTestBlock(2, 255)}, {2, 1, 40}}},
        {4, FONT_EFFECT_SHADOW, {{3, 2, FntConvertTestBlock(2, 255)}, {0, 2, 0}}},
        // Down-right neighbour; none on the last row or column.
        {2, FONT_EFFECT_SHADOW_UP,
         {{2, 1, FntConvertTestBlock(15, 40)}, {0, 0, FntConvertTestBlock(12, 0)}, {1, 0, FntConvertTestBlock(2, 0)},
          {3, 2, 255}, {3, 1, 0}}},
        // 5 x 5 sums / 12: 240 / 12 -> block 1, 495 / 12 -> block 2.
        {2, FONT_EFFECT_GLOW, {{0, 0, FntConvertTestBlock(1, 0)}, {3, 2, FntConvertTestBlock(2, 255)}}},
    };
    for (const Case& c : cases) {
        const CFntConverter* conv = FntConvertFind(c.bytes, c.effects);
        ASSERT_EQ(conv->m_effects, c.effects);
        // Destination rows 6 pixels apart; columns 4 and 5 must stay untouched.
        std::vector<uint8_t> dest(6 * 3 * c.bytes, 0xEE);
        conv->Convert(dest.data(), 6, band.data(), {4, 3}, ramp.data());
        const uint32_t mask = c.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * c.bytes)) - 1;
        for (const Probe& p : c.probes)
            EXPECT_EQ(FntConvertTestRead(dest, c.bytes, p.y * 6 + p.x), ramp[p.index] & mask)
                << c.bytes << " " << c.effects << " at " << p.x << "," << p.y;
        for (uint32_t y = 0; y < 3; ++y)
            EXPECT_EQ(FntConvertTestRead(dest, c.bytes, y * 6 + 5), mask & 0xEEEEEEEE) << c.effects;
    }
}

TEST(FntConvert, NeighbourhoodLimitsAndEdges) {
    const std::vector<uint32_t> ramp = FntConvertTestRamp();
    struct Case {
        uint32_t effects, width, height;
        std::vector<uint8_t> band;
        uint32_t x, y, index;
    } cases[] = {
        {FONT_EFFECT_OUTLINE, 2, 2, {255, 255, 255, 255}, 0, 0, FntConvertTestBlock(15, 255)}, // sum 1020
        {FONT_EFFECT_OUTLINE, 2, 2, {1, 0, 0, 0}, 1, 1, 0},                                     // sum 1: plain
        {FONT_EFFECT_OUTLINE, 2, 2, {2, 0, 0, 0}, 1, 1, FntConvertTestBlock(0, 0)},             // sum 2
        {FONT_EFFECT_GLOW, 4, 4, std::vector<uint8_t>(16, 255), 1, 1, FntConvertTestBlock(15, 255)}, // 340
        {FONT_EFFECT_GLOW, 4, 4, std::vector<uint8_t>(16, 255), 0, 0, FntConvertTestBlock(11, 255)}, // 191
        {FONT_EFFECT_GLOW, 6, 1, {255, 0, 0, 0, 0, 0}, 2, 0, FntConvertTestBlock(1, 0)},
        {FONT_EFFECT_GLOW, 6, 1, {255, 0, 0, 0, 0, 0}, 3, 0, 0}, // out of reach: plain
        {FONT_EFFECT_GLOW, 6, 1, {11, 0, 0, 0, 0, 0}, 1, 0, 0},  // 11 / 12 is 0: plain
        // Shadow neighbours never wrap to the row before or after.
        {FONT_EFFECT_SHADOW, 2, 2, {0, 200, 0, 0}, 0, 1, 0},
        {FONT_EFFECT_SHADOW_UP, 2, 3, {0, 0, 0, 0, 200, 0}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dest(c.width * c.height * 2);
        FntConvertFind(2, c.effects)->Convert(dest.data(), c.width, c.band.data(), {c.width, c.height}, ramp.data());
        EXPECT_EQ(FntConvertTestRead(dest, 2, c.y * c.width + c.x), ramp[c.index] & 0xFFFF)
            << c.effects << " at " << c.x << "," << c.y;
    }
}

TEST(FntConvert, RepeatedRegistrationsConvertAlike) {
    const std::vector<uint32_t> ramp = FntConvertTestRamp();
    std::vector<uint8_t> band(7 * 5);
    for (uint32_t i = 0; i < band.size(); ++i)
        band[i] = uint8_t(i * 37 % 251);
    for (uint32_t row = 1; row <= FntConvertGetCount(); ++row) {
        const CFntConverter* conv = FntConvertGetRow(row);
        ASSERT_TRUE(conv) << row;
        const CFntConverter* found = FntConvertFind(conv->m_bytesPerPixel, conv->m_effects);
        std::vector<uint8_t> mine(7 * 5 * 4), theirs(7 * 5 * 4);
        conv->Convert(mine.data(), 7, band.data(), {7, 5}, ramp.data());
        found->Convert(theirs.data(), 7, band.data(), {7, 5}, ramp.data());
        EXPECT_EQ(mine, theirs) << row;
    }
    EXPECT_FALSE(FntConvertGetRow(17));
}

TEST(FntConvert, FontConvertPlacesEveryLevel) {
    const std::vector<uint32_t> ramp = FntConvertTestRamp();
    // Page 8 x 8 with a 4 x 4 level; band 4 x 4 with a 2 x 2 level.
    std::vector<uint16_t> page0(64, 0xEEEE), page1(16, 0xEEEE);
    std::vector<uint8_t> band0(16), band1 = {1, 2, 3, 4};
    for (uint32_t i = 0; i < 16; ++i)
        band0[i] = uint8_t(10 + i);
    uint8_t* destLevels[2] = {reinterpret_cast<uint8_t*>(page0.data()), reinterpret_cast<uint8_t*>(page1.data())};
    const uint8_t* bandLevels[2] = {band0.data(), band1.data()};
    FontConvert(destLevels, {4, 2}, 8, bandLevels, {4, 4}, 2, 0x2 /* no converter bit */, ramp.data(), 2);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 4 && y >= 2 && y < 6;
            EXPECT_EQ(page0[y * 8 + x], inside ? uint16_t(ramp[10 + (y - 2) * 4 + (x - 4)]) : 0xEEEE) << x << "," << y;
        }
    }
    const uint16_t e = 0xEEEE;
    EXPECT_THAT(page1, testing::ElementsAre(e, e, e, e, e, e, uint16_t(ramp[1]), uint16_t(ramp[2]), e, e,
                                            uint16_t(ramp[3]), uint16_t(ramp[4]), e, e, e, e));
    EXPECT_EXIT(FontConvert(destLevels, {0, 0}, 3, bandLevels, {4, 4}, 1, 0, ramp.data(), 2),
                ::testing::ExitedWithCode(1), ::testing::HasSubstr("destWidth >= bandDims.x"));
}

} // namespace
