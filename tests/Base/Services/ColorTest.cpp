/*
 * Runs byte buffers through a chain of conversion steps, then checks integer colour averaging and
 * mixing and the float conversions between HSL and RGB. The chain tests use two small steps that
 * share a letter through the param pointer, so the output text shows which steps ran and in what
 * order. Integer colours are compared exactly; float results get a tolerance where rounding can
 * show.
 */
#include "Base/Services/Color.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies its input, adds the letter param points to and moves that letter on for the next step.
// Two steps over xy starting at 'a' give xya, then xyab.
bool IColorTestAppend(uint32_t bytes, const void* data, void* param, TArray<uint8_t>* out) {
    out->Add(static_cast<const uint8_t*>(data), bytes);
    out->Add(*static_cast<uint8_t*>(param));
    ++*static_cast<uint8_t*>(param);
    return true;
}

bool IColorTestFail(uint32_t, const void*, void*, TArray<uint8_t>*) {
    return false;
}

std::string IColorTestText(const TArray<uint8_t>& a) {
    return std::string(reinterpret_cast<const char*>(a.Ptr()), a.Count());
}

TEST(ConvertChain, RunsEachStepOnThePreviousOutput) {
    const ConvertProc steps[] = {IColorTestAppend, IColorTestAppend, IColorTestFail, IColorTestAppend,
                                 nullptr, IColorTestAppend};
    TArray<uint8_t> out;
    // Leftover content that the run must replace: the result is xyab, not ?xyab.
    out.Add(uint8_t('?'));
    uint8_t next = 'a';
    EXPECT_EQ(ConvertChainRun(2, "xy", 0, 2, steps, &next, &out), 2u);
    EXPECT_EQ(IColorTestText(out), "xyab");
    next = 'a';
    // Start and end are the same index, so no step runs: the input is copied to out and the start
    // index comes back.
    EXPECT_EQ(ConvertChainRun(2, "xy", 1, 1, steps, &next, &out), 1u);
    EXPECT_EQ(IColorTestText(out), "xy");
    next = 'a';
    EXPECT_EQ(ConvertChainRun(2, "xy", 1, 4, steps, &next, &out), 2u); // the second step fails
    EXPECT_EQ(IColorTestText(out), "xya");
    next = 'a';
    EXPECT_EQ(ConvertChainRun(2, "xy", 3, 6, steps, &next, &out), 4u); // a null entry stops it
    EXPECT_EQ(IColorTestText(out), "xya");
    next = 'a';
    EXPECT_EQ(ConvertChainRun(1, "z", 0, 1, steps, &next, &out), 1u); // one step: into out
    EXPECT_EQ(IColorTestText(out), "za");
}

TEST(Color, AverageRoundsUp) {
    const uint8_t pair[] = {0, 0, 0, 1, 1, 1};
    uint8_t out[3];
    ColorAverageRgb(2, pair, out);
    // Each channel averages 0 and 1 to 0.5, which rounds up to 1, so the three sum to 3.
    EXPECT_EQ(out[0] + out[1] + out[2], 3);
    const uint8_t one[] = {10, 20, 30};
    ColorAverageRgb(1, one, out);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 30);
    const uint8_t three[] = {255, 0, 1, 0, 0, 1, 0, 0, 2};
    ColorAverageRgb(3, three, out);
    EXPECT_EQ(out[0], 85);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 2); // 4 / 3 rounded up
}

// Worked by hand: each channel is 255 - floor(sum(255 - c) / count).
TEST(Color, MixSubtractive) {
    struct Case {
        uint32_t count;
        uint8_t in[12];
        uint8_t out[3];
    };
    const Case cases[] = {
        {1, {12, 200, 255}, {12, 200, 255}},
        // 255 and 0: distances 0 and 255, average 127 -> 128.
        {2, {255, 0, 100, 0, 255, 101}, {128, 128, 101}},
        // distances 254, 255, 253 -> 762 / 3 = 254 -> 1; 0, 0, 1 -> 0 -> 255; 100, 50, 0 -> 50 -> 205
        {3, {1, 255, 155, 0, 255, 205, 2, 254, 255}, {1, 255, 205}},
        // four dyes: distances 255, 0, 0, 1 -> 256 / 4 = 64 -> 191
        {4, {0, 0, 0, 255, 0, 0, 255, 0, 0, 254, 0, 0}, {191, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[3] = {};
        ColorMixSubtractive(c.count, c.in, out);
        // The counts differ from row to row, so printing the count names the failing case.
        EXPECT_EQ(out[0], c.out[0]) << c.count;
        EXPECT_EQ(out[1], c.out[1]) << c.count;
        EXPECT_EQ(out[2], c.out[2]) << c.count;
    }
}

TEST(Color, HslAndRgb) {
    float r, g, b;
    ColorHslToRgb(0.0f, 1.0f, 0.5f, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 1.0f);
    // A relative comparison against zero would reject the smallest rounding residue, hence an
    // absolute tolerance.
    EXPECT_NEAR(g, 0.0f, 1e-5f);
    EXPECT_NEAR(b, 0.0f, 1e-5f);
    ColorHslToRgb(0.7f, 0.0f, 0.3f, &r, &g, &b);
    EXPECT_EQ(r, 0.3f);
    EXPECT_EQ(g, 0.3f);
    EXPECT_EQ(b, 0.3f);
    float h, s, l;
    ColorRgbToHsl(0.0f, 0.0f, 1.0f, &h, &s, &l);
    // Hue is a fraction of a full turn: blue at 240 degrees is 240 / 360 = 0.6667.
    EXPECT_NEAR(h, 0.666666f, 1e-5f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(l, 0.5f);
    ColorRgbToHsl(0.5f, 0.5f, 0.5f, &h, &s, &l);
    EXPECT_EQ(h + s, 0.0f);
    // Round trips through both for a spread of colours.
    for (float hue : {0.05f, 0.2f, 0.4f, 0.6f, 0.9f}) {
        // These hues stay away from 0 and 1, which are the same red, so rounding cannot flip one
        // to the other end.
        ColorHslToRgb(hue, 0.6f, 0.4f, &r, &g, &b);
        ColorRgbToHsl(r, g, b, &h, &s, &l);
        EXPECT_NEAR(h, hue, 1e-4f);
        EXPECT_NEAR(s, 0.6f, 1e-4f);
        EXPECT_NEAR(l, 0.4f, 1e-4f);
    }
}

} // namespace
