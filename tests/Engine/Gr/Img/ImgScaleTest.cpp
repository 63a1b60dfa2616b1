/*
 * Tests the bicubic image scaler, which has a special path for exact halving and a general path
 * for other sizes. Helpers build a reproducible source image, run the scaler into a marked buffer
 * and hash the result. The tests check which path is chosen, the filter weights, visible
 * properties such as wrapping and alpha weighting, and bit-exact results across builds and loop
 * variants. The switch for the portable loops outlives a test, so the fixture turns it off after
 * each one.
 */
#include "Engine/Gr/Img/ImgScale.h"
#include "Engine/Gr/Img/ImgTestRandom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::HasSubstr;

// Smooth colour, noise and an alpha channel with opaque, clear and translucent parts.
std::vector<uint32_t> ScaleTestImage(const Coord2u& dims, uint32_t seed) {
    std::vector<uint32_t> image(size_t(dims.x) * dims.y);
    // One number is drawn per pixel in row order, so changing the loops or the draws changes the
    // image and the fixed checksums below. The seed must not be 0, since xorshift would then
    // return 0 forever.
    ImgTestRandom rnd{seed};
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            uint32_t n = rnd.Next();
            uint32_t r = (x * 255 / dims.x) ^ (n & 15), g = (y * 255 / dims.y) ^ ((n >> 4) & 15),
                     b = (n >> 8) & 0xFF;
            // Zones are 8x8 squares in a diagonal pattern: x = 0 is opaque, x = 8 clear and x = 16
            // takes random alpha on the first row.
            uint32_t zone = (x / 8 + y / 8) % 3;
            uint32_t a = zone == 0 ? 255 : zone == 1 ? 0 : (n >> 16) & 0xFF;
            image[size_t(y) * dims.x + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return image;
}

uint32_t ScaleFnv(const std::vector<uint32_t>& pixels) {
    // FNV-1a over the four bytes of each pixel, lowest first by shifting, so the hash does not
    // depend on the byte order of the machine.
    uint32_t hash = 2166136261u;
    for (uint32_t p : pixels) {
        for (uint32_t i = 0; i < 4; ++i)
            hash = (hash ^ ((p >> (8 * i)) & 0xFF)) * 16777619u;
    }
    return hash;
}

std::vector<uint32_t> ScaleRun(const std::vector<uint32_t>& source, const Coord2u& from,
                               const Coord2u& to, float sharpness) {
    // The marker value makes a pixel the scaler failed to write stand out in the comparisons.
    std::vector<uint32_t> dest(size_t(to.x) * to.y, 0xDEADBEEF);
    ImgScale(dest.data(), to, source.data(), from, sharpness);
    return dest;
}

class ImgScaleTest : public ::testing::Test {
protected:
    // Runs after a failed assertion as well, so a test that stops early cannot leave the portable
    // loops on for the next one.
    void TearDown() override { ImgScaleTestSetPortable(false); }
};
using ImgScaleDeathTest = ImgScaleTest;

TEST_F(ImgScaleTest, PathChoice) {
    EXPECT_TRUE(ImgScaleTakesHalf({128, 128}, {256, 256}, 1));
    EXPECT_TRUE(ImgScaleTakesHalf({1, 1}, {2, 2}, 0.5f));
    EXPECT_TRUE(ImgScaleTakesHalf({64, 1}, {128, 2}, 1));
    EXPECT_FALSE(ImgScaleTakesHalf({128, 64}, {256, 256}, 1));
    EXPECT_FALSE(ImgScaleTakesHalf({100, 100}, {256, 256}, 1));
    // An exact half that is still refused: 3 and 6 are not powers of two, unlike the sizes
    // accepted above.
    EXPECT_FALSE(ImgScaleTakesHalf({3, 4}, {6, 8}, 1));
    EXPECT_FALSE(ImgScaleTakesHalf({256, 256}, {256, 256}, 1));
    // The closed-form inner weight rounds apart from the filter's here: the general
    // path serves it rather than the 2:1 path's assertion ending the program.
    EXPECT_FALSE(ImgScaleTakesHalf({128, 128}, {256, 256}, 0.19f));
    std::vector<uint32_t> source = ScaleTestImage({16, 16}, 3);
    std::vector<uint32_t> viaScale = ScaleRun(source, {16, 16}, {8, 8}, 0.19f);
    std::vector<uint32_t> general(64);
    ImgScaleBicubic(general.data(), {8, 8}, source.data(), {16, 16}, 0.19f);
    EXPECT_EQ(viaScale, general);
}

TEST_F(ImgScaleTest, WeightsSumToOneAndMatchTheHalfForms) {
    for (float s : {0.0f, 0.5f, 1.0f, 1.5f}) {
        for (float u : {0.0f, 0.25f, 0.5f, 0.75f, 0.999f}) {
            float sum = ImgScaleWeight0(u, s) + ImgScaleWeight1(u, s) + ImgScaleWeight2(u, s) +
                        ImgScaleWeight3(u, s);
            EXPECT_NEAR(sum, 1.0f, 1e-6f) << s << " " << u;
        }
        // At the midpoint the outer weights are -s / 8 and the inner ones (4 + s) / 8; sharpness 1
        // gives -0.125 and 0.625, and the four add up to 1. The comparison is exact because the
        // 2:1 path asserts equality. It holds for these four values but not for 0.19, as the path
        // test shows.
        EXPECT_EQ(ImgScaleWeight3(0.5f, s), -s / 8);
        EXPECT_EQ(ImgScaleWeight2(0.5f, s), (4 + s) / 8);
    }
}

TEST_F(ImgScaleTest, UniformColourStays) {
    struct Case {
        Coord2u from, to;
    } cases[] = {{{64, 64}, {32, 32}}, {{64, 32}, {17, 41}}, {{5, 7}, {64, 3}}, {{1, 1}, {4, 4}}};
    for (uint32_t colour : {0xFF3377AAu, 0xFF000000u, 0xFFFFFFFFu}) {
        for (const Case& c : cases) {
            for (float s : {0.0f, 0.5f, 1.0f, 2.0f}) {
                std::vector<uint32_t> source(size_t(c.from.x) * c.from.y, colour);
                for (uint32_t p : ScaleRun(source, c.from, c.to, s))
                    ASSERT_EQ(p, colour) << c.to.x << "x" << c.to.y << " s " << s;
            }
        }
    }
}

TEST_F(ImgScaleTest, SamplesWrapAroundTheEdges) {
    // Black with a white left column; a negative sharpness makes the outer weights
    // positive, so the far column's share shows.
    for (Coord2u to : {Coord2u{4, 4}, Coord2u{5, 5}}) {
        std::vector<uint32_t> source(64, 0xFF000000);
        for (uint32_t y = 0; y < 8; ++y)
            source[y * 8] = 0xFFFFFFFF;
        // At the midpoint, sharpness -1 gives outer weights of 1/8 and inner ones of 3/8. Halving
        // 8 columns, the last pixel reads columns 5, 6, 7 and 0, so it gets about 255 / 8 = 32.
        // The first pixel gets about 96 and the second none.
        std::vector<uint32_t> dest = ScaleRun(source, {8, 8}, to, -1);
        for (uint32_t y = 0; y < to.y; ++y) {
            uint32_t last = dest[y * to.x + to.x - 1] & 0xFF;
            EXPECT_GT(last, 20u) << to.x << " row " << y; // reads column 0 past the right edge
            EXPECT_GT(dest[y * to.x] & 0xFF, last) << to.x;
            EXPECT_LT(dest[y * to.x + 1] & 0xFF, last) << to.x;
        }
    }
}

TEST_F(ImgScaleTest, TransparentPixelsDoNotBleed) {
    // Three columns of transparent red, five of opaque blue.
    uint32_t translucent = 0;
    // The first size is an exact half; the other two go through the general path.
    for (Coord2u to : {Coord2u{4, 4}, Coord2u{3, 3}, Coord2u{4, 1}}) {
        std::vector<uint32_t> source(64);
        for (uint32_t i = 0; i < 64; ++i)
            source[i] = i % 8 < 3 ? 0x00FF0000 : 0xFF0000FF;
        for (uint32_t p : ScaleRun(source, {8, 8}, to, 1)) {
            uint32_t a = p >> 24;
            // A fully clear result has no meaningful colour, so its colour bits are not checked.
            if (a == 0)
                continue;
            // Colour must be weighted by alpha: an edge pixel gets less alpha but stays pure blue,
            // with no red from its clear neighbours.
            EXPECT_EQ((p >> 16) & 0xFF, 0u) << std::hex << p;
            EXPECT_EQ(p & 0xFF, 255u) << std::hex << p;
            translucent += a < 255;
        }
    }
    // Shows that some pixels did mix both areas; otherwise the checks above would prove nothing.
    EXPECT_GT(translucent, 0u);
}

TEST_F(ImgScaleTest, SameBitsOnEveryBuild) {
    // Fixed checksums: the host build and the Windows build under Wine must both give
    // them, so no build rounds, contracts or reorders a sum differently.
    std::vector<uint32_t> source = ScaleTestImage({64, 64}, 12345);
    struct Case {
        Coord2u to;
        float sharpness;
        uint32_t hash;
    } cases[] = {
        {{32, 32}, 1.0f, 0x6716c8cf},
        {{32, 32}, 0.5f, 0xc558abef},
        {{41, 23}, 1.0f, 0x8463fdbb},
        {{100, 77}, 0.75f, 0xc3d2f9e1},
    };
    for (const Case& c : cases) {
        uint32_t ours = ScaleFnv(ScaleRun(source, {64, 64}, c.to, c.sharpness));
        EXPECT_EQ(ours, c.hash) << c.to.x << "x" << c.to.y << " s " << c.sharpness << " hash 0x"
                                << std::hex << ours;
    }
}

TEST_F(ImgScaleTest, PortableLoopsGiveTheSameBits) {
    // Widths with and without a remainder after the groups of four.
    for (Coord2u from : {Coord2u{128, 64}, Coord2u{4, 64}, Coord2u{32, 2}}) {
        std::vector<uint32_t> source = ScaleTestImage(from, 777);
        Coord2u to = {from.x / 2, from.y / 2};
        for (float s : {1.0f, 0.5f, 2.0f}) {
            std::vector<uint32_t> fast = ScaleRun(source, from, to, s);
            ImgScaleTestSetPortable(true);
            std::vector<uint32_t> portable = ScaleRun(source, from, to, s);
            ImgScaleTestSetPortable(false);
            EXPECT_EQ(fast, portable) << from.x << "x" << from.y << " s " << s;
        }
    }
}

TEST_F(ImgScaleDeathTest, Preconditions) {
    uint32_t pixel = 0, dest[4];
    EXPECT_EXIT(ImgScale(dest, {0, 2}, &pixel, {1, 1}, 1), ::testing::ExitedWithCode(1),
                HasSubstr("destDims.x && destDims.y"));
    EXPECT_EXIT(ImgScale(dest, {2, 2}, &pixel, {1, 0}, 1), ::testing::ExitedWithCode(1),
                HasSubstr("sourceDims.x && sourceDims.y"));
    std::vector<uint32_t> source(16 * 16);
    std::vector<uint32_t> half(64);
    // Calling the halving function directly meets the assertion that the path choice avoids for
    // this sharpness.
    EXPECT_EXIT(ImgScaleHalf(half.data(), {8, 8}, source.data(), {16, 16}, 0.19f),
                ::testing::ExitedWithCode(1), HasSubstr("b12 == B2(0.5f, sharpness)"));
    EXPECT_EXIT(ImgScaleHalf(half.data(), {8, 4}, source.data(), {16, 16}, 1),
                ::testing::ExitedWithCode(1), HasSubstr("destDims * 2 == sourceDims"));
}

} // namespace
