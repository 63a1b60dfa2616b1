#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgTestRandom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using ::testing::HasSubstr;

constexpr uint32_t DXT_GOOD_ERROR = 524288; // per opaque pixel

uint32_t DxtArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
uint32_t DxtCh(uint32_t argb, int shift) {
    return (argb >> shift) & 0xFF;
}

// Deterministic pixels for property checks.
// Blocks of several kinds: noise, two-colour mixes, gradients, alpha edges.
std::vector<std::vector<uint32_t>> DxtTestBlocks(uint32_t count) {
    ImgTestRandom rnd{0x9E3779B9};
    std::vector<std::vector<uint32_t>> blocks;
    for (uint32_t n = 0; n < count; ++n) {
        std::vector<uint32_t> px(16);
        uint32_t a = rnd.Next(), b = rnd.Next();
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t r = rnd.Next();
            switch (n % 4) {
            case 0:
                px[i] = r;
                break;
            case 1:
                px[i] = (r & 1) ? a : b;
                break;
            case 2: {
                uint32_t t = i * 17;
                uint32_t c = 0;
                for (int s = 0; s < 32; s += 8)
                    c |= ((DxtCh(a, s) * (255 - t) + DxtCh(b, s) * t) / 255) << s;
                px[i] = (c ^ (r & 0x03030303));
                break;
            }
            default:
                px[i] = (a & 0xFFFFFF) | ((r & 3) ? 0xFF000000 : (r & 0x7F000000));
                break;
            }
        }
        blocks.push_back(px);
    }
    return blocks;
}

// One refinement move: a channel field (0 blue, 1 green, 2 red) of the endpoint at
// position 0 or 1 of a pair, one step up or down (wrapping), then the pair put in the
// order of its form.
uint32_t DxtMove(uint32_t pair, uint32_t position, uint32_t channel, bool up, bool transparent) {
    const uint32_t shift[3] = {0, 5, 11}, mask[3] = {0x1F, 0x3F, 0x1F};
    uint32_t e[2] = {pair & 0xFFFF, pair >> 16};
    uint32_t field = (e[position] >> shift[channel]) & mask[channel];
    field = (field + (up ? 1 : mask[channel])) & mask[channel];
    e[position] = (e[position] & ~(mask[channel] << shift[channel])) | field << shift[channel];
    if ((e[0] < e[1]) != transparent)
        return e[1] | e[0] << 16;
    return e[0] | e[1] << 16;
}

// The kind of move (position * 3 + channel) that turns one pair into another, or -1.
int DxtMoveKind(uint32_t from, uint32_t to, bool transparent) {
    for (uint32_t kind = 0; kind < 6; ++kind) {
        for (bool up : {false, true}) {
            if (DxtMove(from, kind / 3, kind % 3, up, transparent) == to)
                return int(kind);
        }
    }
    return -1;
}

TEST(ImgDxt, YccConstants) {
    struct Case {
        uint32_t rgb;
        ImgDxtYcc ycc;
    } cases[] = {
        {0x000000, {0, 8388480, 8388480}},        {0xFFFFFF, {16777215, 8388735, 8388735}},
        {0xFF0000, {3567960, 6465780, 16777215}}, {0x00FF00, {11998515, 1922700, 768825}},
        {0x0000FF, {1210740, 16777215, 7619655}}, {0x123456, {3106940, 9763390, 7167524}},
    };
    for (const Case& c : cases) {
        ImgDxtYcc got = IImgDxtRgbToYcc(0xAB000000 | c.rgb); // alpha plays no part
        EXPECT_EQ(got.y, c.ycc.y) << std::hex << c.rgb;
        EXPECT_EQ(got.cb, c.ycc.cb) << std::hex << c.rgb;
        EXPECT_EQ(got.cr, c.ycc.cr) << std::hex << c.rgb;
    }
}

TEST(ImgDxt, YccInverseFloorsAndClamps) {
    struct Case {
        ImgDxtYcc ycc;
        uint32_t rgb;
    } cases[] = {
        // Green's sum is -1.49999 x 2^32: a floor gives -2 (81), a truncation -1 (82).
        {{0, 842483, 0}, 0x005100},
        {{0, 0, 0}, 0x005300},
        {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFF},
        {{16777215, 8388735, 8388735}, 0xFFFFFF},
        {{3567960, 6465780, 16777215}, 0xFF0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IImgDxtYccToRgb(c.ycc), c.rgb) << c.ycc.y << " " << c.ycc.cb << " " << c.ycc.cr;
    // There and back is within one step per channel.
    for (uint32_t v = 0; v < (1u << 24); v += 4093) {
        uint32_t back = IImgDxtYccToRgb(IImgDxtRgbToYcc(v));
        for (int s = 0; s < 24; s += 8)
            ASSERT_LE(std::abs(int(DxtCh(back, s)) - int(DxtCh(v, s))), 1) << std::hex << v;
    }
}

TEST(ImgDxt, SolidColorBlocks) {
    struct Case {
        uint32_t color;
        bool dxt1;
        uint32_t color0, color1, index;
    } cases[] = {
        {0xFFFFFF, true, 0xFFFF, 0xFFFF, 2},    {0xFFFFFF, false, 0xFFFF, 0xFFFE, 0},
        {0x000000, false, 0x0001, 0x0000, 1},   {0x000000, true, 0x0000, 0x0000, 2},
        {0x7F000000, false, 0x0001, 0x0000, 1}, // the alpha byte is ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.color << " dxt1 " << c.dxt1);
        uint32_t words[2];
        uint32_t indices = ImgDxtEncodeColorBlock(words, c.color, c.dxt1);
        EXPECT_EQ(words[0] & 0xFFFF, c.color0);
        EXPECT_EQ(words[0] >> 16, c.color1);
        EXPECT_EQ(indices, c.index * 0x55555555u);
        EXPECT_EQ(words[1], indices);
    }
}

TEST(ImgDxt, SolidColorBlocksDecodeCloseToTheColor) {
    // Every 8-bit value of each channel, as DXT1 (opaque only) and as a colour half.
    for (bool dxt1 : {true, false}) {
        for (uint32_t shift : {0u, 8u, 16u}) {
            for (uint32_t v = 0; v < 256; ++v) {
                uint32_t color = 0x80 << 16 | 0x40 << 8 | 0xC0;
                color = (color & ~(0xFFu << shift)) | v << shift;
                uint8_t block[16] = {};
                uint32_t words[2];
                ImgDxtEncodeColorBlock(words, color, dxt1);
                std::memcpy(block + (dxt1 ? 0 : 8), words, 8);
                uint32_t px[16];
                ImgDxtDecodeBlock(px, block, dxt1 ? 1 : 3, 0);
                if (dxt1) {
                    ASSERT_EQ(px[0] >> 24, 255u) << "never the transparent index";
                }
                for (int s = 0; s < 24; s += 8)
                    ASSERT_LE(std::abs(int(DxtCh(px[0], s)) - int(DxtCh(color, s))), dxt1 ? 4 : 2)
                        << std::hex << color << " dxt1 " << dxt1;
            }
        }
    }
}

TEST(ImgDxt, AllTransparentDxt1Block) {
    struct Case {
        uint32_t pixel0;
        uint32_t color0, color1;
    } cases[] = {
        {DxtArgb(0, 0xFF, 0x80, 0x40), 0xFC08 - 1, 0xFC08},
        {DxtArgb(127, 0, 0, 0), 0, 1},
        {DxtArgb(0, 0, 0, 8), 0, 1}, // 565 code 1: c - 1 is 0
    };
    for (const Case& c : cases) {
        uint32_t px[16];
        for (uint32_t i = 0; i < 16; ++i)
            px[i] = i ? DxtArgb(i * 7, i * 3, 255 - i, i) : c.pixel0;
        uint32_t words[4], count = 9;
        ImgDxtEncodeBlock(words, &count, px, 1, 0);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(words[0], c.color0 | c.color1 << 16) << std::hex << c.pixel0;
        EXPECT_EQ(words[1], 0xFFFFFFFF);
        uint32_t out[16];
        ImgDxtDecodeBlock(out, words, 1, 0);
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(out[i] >> 24, 0u);
    }
}

TEST(ImgDxt, DecodeColorBlocks) {
    struct Case {
        uint32_t color0, color1, indices;
        uint32_t alphaEnc;
        uint32_t expected[4]; // pixels 0..3
    } cases[] = {
        // Four colours: thirds, rounded.
        {0xF800, 0x001F, 0xE4, 1, {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
        // Three colours: the mean, and the transparent index keeps it.
        {0x0000, 0xFFFF, 0xE4, 1, {0xFF000000, 0xFFFFFFFF, 0xFF808080, 0x00808080}},
        {0x001F, 0x001F, 0xE4, 1, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0x000000FF}},
    };
    for (const Case& c : cases) {
        uint8_t block[8];
        uint32_t words[2] = {c.color0 | c.color1 << 16, c.indices};
        std::memcpy(block, words, 8);
        uint32_t px[16];
        ImgDxtDecodeBlock(px, block, c.alphaEnc, 0);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(px[i], c.expected[i]) << std::hex << c.color0 << " " << c.color1 << " " << i;
        for (uint32_t i = 4; i < 16; ++i)
            EXPECT_EQ(px[i], c.expected[0]);
    }
}

TEST(ImgDxt, InterpolatedAlphaForms) {
    struct Case {
        const char* what;
        uint32_t alphas[16];
        uint32_t alpha0, alpha1;
        uint32_t codes[16]; // 3-bit indices
    } cases[] = {
        // Equal alphas: the six-level form (v, v + 1), everything at index 0.
        {"equal",
         {77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77},
         77,
         78,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"zero and full",
         {0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0},
         254,
         255,
         {6, 7, 6, 7, 6, 6, 6, 6, 7, 7, 7, 7, 6, 6, 6, 6}},
        // Eight levels exactly on the steps: index k of the ramp is remapTable[k].
        {"ramp",
         {0, 36, 72, 108, 144, 180, 216, 252, 0, 36, 72, 108, 144, 180, 216, 252},
         252,
         0,
         {1, 7, 6, 5, 4, 3, 2, 0, 1, 7, 6, 5, 4, 3, 2, 0}},
        // Values at both ends plus a narrow middle: the six-level form, with 0 and 255.
        {"ends and middle",
         {0, 255, 100, 110, 120, 100, 0, 255, 0, 255, 100, 100, 0, 255, 0, 255},
         100,
         120,
         {6, 7, 0, 4, 1, 0, 6, 7, 6, 7, 0, 0, 6, 7, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t px[16];
        for (uint32_t i = 0; i < 16; ++i)
            px[i] = c.alphas[i] << 24 | 0x123456;
        uint32_t words[2];
        ImgDxtEncodeAlpha8(words, px);
        EXPECT_EQ(words[0] & 0xFF, c.alpha0);
        EXPECT_EQ((words[0] >> 8) & 0xFF, c.alpha1);
        uint64_t bits = (words[0] >> 16) | uint64_t(words[1]) << 16;
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ((bits >> (3 * i)) & 7, c.codes[i]) << i;
        uint32_t out[16];
        for (uint32_t i = 0; i < 16; ++i)
            out[i] = 0xFFABCDEF;
        ImgDxtDecodeAlpha8(out, words);
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(out[i] & 0xFFFFFF, 0xABCDEFu) << "only alpha is replaced";
            EXPECT_LE(std::abs(int(out[i] >> 24) - int(c.alphas[i])), 4) << i;
        }
    }
}

TEST(ImgDxt, AlphaLevelsOfBothForms) {
    struct Case {
        uint32_t alpha0, alpha1;
        uint32_t levels[8];
    } cases[] = {
        {200, 10, {200, 10, 173, 146, 119, 91, 64, 37}},
        {10, 200, {10, 200, 48, 86, 124, 162, 0, 255}},
        {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
    };
    for (const Case& c : cases) {
        uint64_t bits = 0;
        for (uint64_t i = 0; i < 8; ++i)
            bits |= i << (3 * i);
        uint8_t block[8] = {uint8_t(c.alpha0), uint8_t(c.alpha1)};
        for (int i = 0; i < 6; ++i)
            block[2 + i] = uint8_t(bits >> (8 * i));
        uint32_t px[16] = {};
        ImgDxtDecodeAlpha8(px, block);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(px[i] >> 24, c.levels[i]) << c.alpha0 << " " << c.alpha1 << " " << i;
    }
}

TEST(ImgDxt, ExplicitAlpha) {
    const uint32_t alphas[16] = {0,  255, 128, 8,   9,   17,  18,  25,
                                 26, 127, 136, 200, 238, 246, 247, 1};
    const uint32_t expected[16] = {0,  255, 136, 0,   17,  17,  17,  17,
                                   34, 119, 136, 204, 238, 238, 255, 0};
    uint32_t px[16];
    for (uint32_t i = 0; i < 16; ++i)
        px[i] = alphas[i] << 24 | 0x00FFFFFF;
    uint32_t words[4], count;
    ImgDxtEncodeBlock(words, &count, px, 2, 0);
    ASSERT_EQ(count, 4u);
    uint32_t out[16];
    ImgDxtDecodeBlock(out, words, 2, 0);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(out[i] >> 24, expected[i]) << alphas[i];
}

TEST(ImgDxt, SolidAlphaBlock) {
    uint32_t words[2];
    ImgDxtSolidAlphaBlock(words, 0x5A);
    EXPECT_EQ(words[0], 0x5A5Au);
    EXPECT_EQ(words[1], 0u);
    uint32_t px[16] = {};
    ImgDxtDecodeAlpha8(px, words);
    for (uint32_t p : px)
        EXPECT_EQ(p, 0x5A000000u);
}

// The layout of each format: word counts, the colour block's place and the form of
// its endpoints, and the alpha threshold of DXT1.
TEST(ImgDxt, EndpointOrderAndTransparencyOverACorpus) {
    struct Format {
        uint32_t alphaEnc, mode, words;
    } formats[] = {{1, 0, 2}, {2, 1, 4}, {2, 0, 4}, {3, 1, 4}, {3, 0, 4}, {3, 3, 2}, {3, 2, 4}};
    for (const auto& px : DxtTestBlocks(400)) {
        for (const Format& f : formats) {
            std::vector<uint32_t> work = px;
            uint32_t words[4], count = 0;
            ImgDxtEncodeBlock(words, &count, work.data(), f.alphaEnc, f.mode);
            ASSERT_EQ(count, f.words);
            uint32_t out[16];
            ImgDxtDecodeBlock(out, words, f.alphaEnc, f.mode);
            if (f.mode == 3) {
                for (uint32_t i = 0; i < 16; ++i)
                    ASSERT_EQ(out[i] & 0xFFFFFF, 0u);
                continue;
            }
            uint32_t pair = words[count - 2];
            uint32_t c0 = pair & 0xFFFF, c1 = pair >> 16;
            if (f.alphaEnc == 1) {
                bool anyTransparent = false;
                for (uint32_t i = 0; i < 16; ++i) {
                    bool transparent = (px[i] >> 24) < 128;
                    anyTransparent |= transparent;
                    ASSERT_EQ(out[i] >> 24, transparent ? 0u : 255u) << i;
                }
                if (anyTransparent)
                    ASSERT_LE(c0, c1);
                else
                    ASSERT_GE(c0, c1);
            } else {
                ASSERT_GE(c0, c1);
            }
            if (f.mode == 2) {
                for (uint32_t i = 0; i < 16; ++i)
                    ASSERT_EQ(out[i] >> 24, 255u);
            }
        }
    }
}

TEST(ImgDxt, ModesOneAndTwoDecoding) {
    // Colour block: white and black, pixels 0..3 use indices 0, 1, 2, 3.
    uint8_t block[16] = {};
    uint32_t color[2] = {0xFFFF | 0x0000u << 16, 0xE4};
    std::memcpy(block + 8, color, 8);
    block[0] = 0;    // alpha0
    block[1] = 255;  // alpha1: pixel 0 gets 0, pixel 1 gets 255 (indices 0, 1, ...)
    block[2] = 0x08; // pixel 0 index 0, pixel 1 index 1
    uint32_t px[16];
    ImgDxtDecodeBlock(px, block, 3, 1);
    EXPECT_EQ(px[0], 0x00FFFFFFu) << "transparent pixels are left alone";
    EXPECT_EQ(px[1], 0xFF000000u);
    ImgDxtDecodeBlock(px, block, 3, 2);
    EXPECT_EQ(px[0], 0xFF000000u) << "scaled by alpha 0, then opaque";
    EXPECT_EQ(px[1], 0xFF000000u);
}

// Modes 1 and 2 fit the colour block to the alpha the block gives back: premultiplied,
// or scaled up to full brightness with the scale in the alpha block.
TEST(ImgDxt, ModesOneAndTwoEncodeAgainstTheDecodedAlpha) {
    for (const auto& px : DxtTestBlocks(200)) {
        for (uint32_t alphaEnc : {2u, 3u}) {
            for (uint32_t mode : {1u, 2u}) {
                std::vector<uint32_t> work = px;
                uint32_t words[4], count;
                ImgDxtEncodeBlock(words, &count, work.data(), alphaEnc, mode);
                ASSERT_EQ(count, 4u);

                uint32_t src[16];
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t r = DxtCh(px[i], 16), g = DxtCh(px[i], 8), b = DxtCh(px[i], 0);
                    uint32_t a = mode == 2 ? std::max({r, g, b}) : px[i] >> 24;
                    src[i] = (px[i] & 0xFFFFFF) | a << 24;
                }
                uint32_t alpha[2];
                if (alphaEnc == 2) {
                    ImgDxtEncodeAlpha4(alpha, src);
                    ImgDxtDecodeAlpha4(src, alpha);
                } else {
                    ImgDxtEncodeAlpha8(alpha, src);
                    ImgDxtDecodeAlpha8(src, alpha);
                }
                ASSERT_EQ(words[0], alpha[0]);
                ASSERT_EQ(words[1], alpha[1]);
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t a = src[i] >> 24, c[3];
                    for (int ch = 0; ch < 3; ++ch) {
                        uint32_t v = DxtCh(src[i], 8 * ch);
                        c[ch] = mode == 1 ? (v * a + 128) / 255
                                : a       ? std::min((v * 255 + (a >> 1)) / a, 255u)
                                          : 0;
                    }
                    src[i] = DxtArgb(a, c[2], c[1], c[0]);
                }
                uint32_t color[2];
                IImgDxtEncodeColor(color, src, 0, nullptr);
                ASSERT_EQ(words[2], color[0]) << "mode " << mode;
                ASSERT_EQ(words[3], color[1]) << "mode " << mode;
            }
        }
    }
}

TEST(ImgDxt, RefinementNeverEndsWorseThanTheFit) {
    uint32_t better = 0, early = 0, retried = 0;
    for (const auto& px : DxtTestBlocks(600)) {
        for (uint32_t threshold : {0u, 128u}) {
            ImgDxtColorTrace trace;
            uint32_t words[2];
            IImgDxtEncodeColor(words, px.data(), threshold, &trace);
            uint32_t opaque = 0;
            for (uint32_t p : px)
                opaque += (p >> 24) >= threshold;
            if (!opaque)
                continue;
            ASSERT_GE(trace.candidates, 1u);
            ASSERT_LE(trace.candidates, ImgDxtColorTrace::MAX_CANDIDATES);
            uint32_t indices;
            ASSERT_EQ(IImgDxtColorError(px.data(), threshold, words[0] & 0xFFFF, words[0] >> 16,
                                        &indices),
                      trace.bestError);
            ASSERT_EQ(indices, words[1]);
            better += trace.bestError < trace.error[0];
            // Without a trace a pair met again is not evaluated twice: the same block.
            uint32_t untraced[2];
            IImgDxtEncodeColor(untraced, px.data(), threshold, nullptr);
            ASSERT_EQ(untraced[0], words[0]);
            ASSERT_EQ(untraced[1], words[1]);
            // Every candidate's error is its own.
            for (uint32_t k = 0; k < trace.candidates; ++k) {
                ASSERT_EQ(trace.error[k],
                          IImgDxtColorError(px.data(), threshold, trace.pair[k] & 0xFFFF,
                                            trace.pair[k] >> 16, nullptr))
                    << k;
            }

            // Walk the trace: an improvement below n x 524,288 ends the search; a
            // search that never got there tried every kind of move at least once.
            uint32_t best = 0xFFFFFFFF;
            bool lastImproved = false;
            for (uint32_t k = 0; k < trace.candidates; ++k) {
                bool improved = trace.error[k] < best;
                lastImproved = improved;
                if (improved) {
                    best = trace.error[k];
                    if (best < opaque * DXT_GOOD_ERROR) {
                        ASSERT_EQ(k + 1, trace.candidates) << "no stop below the bound";
                        ++early;
                    }
                }
                // A move that helped is tried again: the next candidate keeps the same
                // endpoint unmoved and moves the same channel of the other.
                if (improved && k > 0 && k + 1 < trace.candidates) {
                    uint32_t prevBest = trace.pair[0], prevError = trace.error[0];
                    for (uint32_t j = 1; j < k; ++j) {
                        if (trace.error[j] < prevError) {
                            prevError = trace.error[j];
                            prevBest = trace.pair[j];
                        }
                    }
                    bool transparent = opaque < 16;
                    int kind = DxtMoveKind(prevBest, trace.pair[k], transparent);
                    ASSERT_GE(kind, 0) << "each candidate is one move from the best";
                    ASSERT_EQ(DxtMoveKind(trace.pair[k], trace.pair[k + 1], transparent), kind);
                    ++retried;
                }
            }
            // Only the bound ends a search on an improvement.
            if (best >= opaque * DXT_GOOD_ERROR) {
                ASSERT_FALSE(lastImproved);
            }
        }
    }
    // The corpus exercises each path.
    EXPECT_GT(better, 50u);
    EXPECT_GT(early, 50u);
    EXPECT_GT(retried, 20u);
}

TEST(ImgDxtDeathTest, Preconditions) {
    uint8_t block[16] = {};
    uint32_t px[16];
    EXPECT_EXIT(ImgDxtDecodeBlock(px, block, 4, 0), ::testing::ExitedWithCode(1),
                HasSubstr("No valid case for switch variable 'alphaEnc'"));
    uint32_t words[2];
    EXPECT_EXIT(ImgDxtSolidAlphaBlock(words, 256), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: alpha <= 0xff"));
    std::memset(px, 0xFF, sizeof(px));
    EXPECT_EXIT(IImgDxtColorError(px, 0, 1, 2, nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("(endpoint[0] > endpoint[1]) == (!transparent)"));
}

} // namespace
