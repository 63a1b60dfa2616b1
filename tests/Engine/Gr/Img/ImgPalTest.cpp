#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgTestRandom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::HasSubstr;

// The RGB 565 colour k widened to 8 bits per channel.
void PalWiden(uint32_t k, uint32_t* r, uint32_t* g, uint32_t* b) {
    *r = EQ_UP(8, 5, k >> 11);
    *g = EQ_UP(8, 6, (k >> 5) & 63);
    *b = EQ_UP(8, 5, k & 31);
}

uint32_t PalDistance(uint32_t argb, uint32_t k) {
    uint32_t r, g, b;
    PalWiden(k, &r, &g, &b);
    int dr = int((argb >> 16) & 0xFF) - int(r), dg = int((argb >> 8) & 0xFF) - int(g),
        db = int(argb & 0xFF) - int(b);
    return uint32_t(dr * dr + dg * dg + db * db);
}

TEST(ImgPal, CloseToTheBruteForceNearestEntry) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        ImgTestRandom rnd{seed * 7919};
        uint32_t palette[256];
        for (uint32_t& e : palette)
            e = rnd.Next();
        palette[5] = 0x7FFFFFFF; // alpha 127: never chosen
        palette[6] = 0x80102030; // alpha 128: a candidate
        uint8_t* inverse = ImgPalCreateInverse(palette);
        uint64_t ours = 0, best = 0;
        uint32_t exact = 0;
        for (uint32_t k = 0; k < 65536; ++k) {
            uint32_t chosen = inverse[k];
            ASSERT_GE(palette[chosen] >> 24, 128u) << k;
            uint32_t nearest = 0xFFFFFFFF;
            for (uint32_t i = 0; i < 256; ++i) {
                if (palette[i] >> 24 >= 128 && PalDistance(palette[i], k) < nearest)
                    nearest = PalDistance(palette[i], k);
            }
            uint32_t got = PalDistance(palette[chosen], k);
            ours += got;
            best += nearest;
            exact += got == nearest;
        }
        // The grid misses the true nearest entry only now and then, and never by far.
        EXPECT_GT(exact, 65536u * 3 / 4) << seed;
        EXPECT_LT(double(ours), double(best) * 1.1) << seed;
        ImgPalFreeInverse(inverse);
    }
}

TEST(ImgPal, ExactColoursAndTies) {
    // Every entry an exact RGB 565 colour: those colours map to their own entry, and a
    // colour held twice to the lower index.
    ImgTestRandom rnd{99};
    uint32_t palette[256];
    std::vector<uint32_t> keys(256);
    for (uint32_t i = 0; i < 256; ++i) {
        keys[i] = rnd.Next() & 0xFFFF;
        uint32_t r, g, b;
        PalWiden(keys[i], &r, &g, &b);
        palette[i] = 0xFF000000 | r << 16 | g << 8 | b;
    }
    palette[200] = palette[40];
    keys[200] = keys[40];
    uint8_t* inverse = ImgPalCreateInverse(palette);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t chosen = inverse[keys[i]];
        EXPECT_EQ(palette[chosen], palette[i]) << i;
        EXPECT_LE(chosen, i) << i;
    }
    EXPECT_EQ(inverse[keys[40]], 40);
    ImgPalFreeInverse(inverse);
}

TEST(ImgPal, CandidatesAndTheTransparentEntry) {
    uint32_t palette[256];
    // Only entry 7 is opaque enough: every colour maps to it.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = (i == 7 ? 0xFF : 0x7F) << 24 | i * 0x010101;
    uint8_t* inverse = ImgPalCreateInverse(palette);
    for (uint32_t k = 0; k < 65536; ++k)
        ASSERT_EQ(inverse[k], 7) << k;
    // The most transparent entry: all have 0x7F but entry 7, so the lowest index.
    EXPECT_EQ(inverse[IMG_PAL_INVERSE_TRANSPARENT], 0);
    ImgPalFreeInverse(inverse);

    // Entry 0 fully transparent, the rest opaque.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = (i ? 0xFF000000 : 0) | i * 0x010101;
    inverse = ImgPalCreateInverse(palette);
    EXPECT_EQ(inverse[IMG_PAL_INVERSE_TRANSPARENT], 0);
    EXPECT_EQ(inverse[0], 1); // black goes to the darkest opaque entry
    EXPECT_EQ(inverse[0xFFFF], 255);
    ImgPalFreeInverse(inverse);

    // The smallest alpha wins wherever it is.
    palette[0] = 0xFF000000;
    palette[77] = 0x10FFFFFF;
    palette[78] = 0x10FFFFFF;
    inverse = ImgPalCreateInverse(palette);
    EXPECT_EQ(inverse[IMG_PAL_INVERSE_TRANSPARENT], 77);
    ImgPalFreeInverse(inverse);

    // No candidate at all: index 0 throughout.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = uint32_t(i % 128) << 24 | i * 0x010101;
    inverse = ImgPalCreateInverse(palette);
    for (uint32_t k = 0; k < 65536; ++k)
        ASSERT_EQ(inverse[k], 0) << k;
    EXPECT_EQ(inverse[IMG_PAL_INVERSE_TRANSPARENT], 0);
    ImgPalFreeInverse(inverse);
}

TEST(ImgPal, EmptyCellsTakeTheLaterOfEqualEntries) {
    // Grey 128 lies in a cell neither entry reaches; both are 40 away from its centre.
    uint32_t palette[256] = {};
    palette[10] = 0xFF588080; // red 88
    palette[20] = 0xFFA88080; // red 168
    uint8_t* inverse = ImgPalCreateInverse(palette);
    EXPECT_EQ(inverse[16 << 11 | 32 << 5 | 16], 20);
    EXPECT_EQ(inverse[0], 10);
    EXPECT_EQ(inverse[0xFFFF], 20);
    ImgPalFreeInverse(inverse);
}

TEST(ImgPal, HasAlpha) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i;
    EXPECT_FALSE(ImgPalHasAlpha(palette));
    palette[255] = 0xFE000000;
    EXPECT_TRUE(ImgPalHasAlpha(palette));
}

TEST(ImgPalDeathTest, FreeingNothing) {
    EXPECT_EXIT(ImgPalFreeInverse(nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: inverse"));
}

} // namespace
