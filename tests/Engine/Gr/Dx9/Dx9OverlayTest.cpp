/*
 * Checks the arithmetic behind the on-screen graph with plain numbers and no device: layout,
 * sample heights, labels, keys and selection. Dx9HudLayoutMake has to run before the point and
 * sample functions, which take its layout; the remaining functions need no layout.
 */
#include "Engine/Gr/Dx9/Dx9Overlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(Dx9OverlayTest, LayoutOfTheBackBuffer) {
    Dx9HudLayout layout;
    ASSERT_TRUE(Dx9HudLayoutMake(800, 600, &layout));
    EXPECT_EQ(layout.left, 4);
    EXPECT_EQ(layout.right, 612);
    EXPECT_EQ(layout.top, 120);
    EXPECT_EQ(layout.bottom, 480);
    EXPECT_EQ(layout.points, 304u);
    // Points are 2 pixels apart: (612 - 4) / 2 = 304, and the last lies at 4 + 2 * 303 = 610.
    EXPECT_EQ(Dx9HudPointX(layout, 0), 4.0f);
    EXPECT_EQ(Dx9HudPointX(layout, 303), 610.0f);
    // The height of 360 is split into ten bands of 36, so these lines are at 120 + 36 and 480 -
    // 36.
    EXPECT_EQ(layout.gridY[0], 156);
    EXPECT_EQ(layout.gridY[8], 444);
    EXPECT_EQ(layout.column, 676);
    // Odd sizes round down.
    ASSERT_TRUE(Dx9HudLayoutMake(1025, 767, &layout));
    EXPECT_EQ(layout.bottom - layout.top, 460);
    EXPECT_EQ(layout.top, 153);
    EXPECT_EQ(layout.points, 416u);
    // Too small for a graph: no points, nothing drawn.
    EXPECT_FALSE(Dx9HudLayoutMake(100, 600, &layout));
    EXPECT_EQ(layout.points, 0u);
}

TEST(Dx9OverlayTest, SamplesAreClampedToTheGraph) {
    Dx9HudLayout layout;
    Dx9HudLayoutMake(800, 600, &layout);
    // y grows downwards, so the minimum is at 480. An empty range (5 to 5) and a NaN must give the
    // bottom too, not a division by zero or a NaN coordinate.
    const struct {
        float sample, minimum, maximum, y;
    } cases[] = {
        {0, 0, 100, 480},   {100, 0, 100, 120}, {50, 0, 100, 300},   {-5, 0, 100, 480},
        {500, 0, 100, 120}, {15, 10, 20, 300},  {7, 5, 5, 480},      {NAN, 0, 1, 480},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Dx9HudSampleY(layout, c.sample, c.minimum, c.maximum), c.y) << c.sample;
}

TEST(Dx9OverlayTest, ValueLabels) {
    char labels[DX9_HUD_VALUE_LABELS][DX9_HUD_LABEL_CHARS];
    auto texts = [&] { return std::vector<std::string>(labels, labels + DX9_HUD_VALUE_LABELS); };
    Dx9HudValueLabels(0, 100, labels);
    EXPECT_THAT(texts(), ElementsAre("10", "20", "30", "40", "50", "60", "70", "80", "90", "100"));
    Dx9HudValueLabels(0, 1, labels);
    EXPECT_THAT(texts(), ElementsAre("0.10", "0.20", "0.30", "0.40", "0.50", "0.60", "0.70", "0.80",
                                     "0.90", "1.00"));
    Dx9HudValueLabels(20, 40, labels);
    // Labels start one step above the minimum: (40 - 20) / 10 = 2.
    EXPECT_EQ(texts().front(), "22");
    EXPECT_EQ(texts().back(), "40");
    // Huge values still fit their 16 characters.
    Dx9HudValueLabels(0, 3e30f, labels);
    for (const std::string& s : texts())
        EXPECT_LT(s.size(), DX9_HUD_LABEL_CHARS);
}

TEST(Dx9OverlayTest, KeysFlipToggles) {
    // Letters go on from 10 and wrap at 32, so w (32) gives 0 and z (35) gives 3. 0x430 has the
    // low byte of '0', which means that the key must not be cut to a byte.
    const struct {
        uint32_t key;
        int32_t toggle;
    } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'v', 31}, {'w', 0}, {'z', 3},
                 {'A', -1}, {'/', -1}, {':', -1}, {'{', -1}, {0x430, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(Dx9HudKeyToggle(c.key), c.toggle) << c.key;
}

TEST(Dx9OverlayTest, SelectionPagesThroughFilledSlots) {
    // The search wraps at both ends, and the current slot need not be filled or even exist: 9
    // gives slot 1.
    const bool filled[6] = {false, true, false, true, true, false};
    const struct {
        uint32_t current;
        bool backwards;
        uint32_t next;
    } cases[] = {{0, false, 1}, {1, false, 3}, {3, false, 4}, {4, false, 1},
                 {0, true, 4},  {1, true, 4},  {4, true, 3},  {9, false, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Dx9HudSelectNext(filled, 6, c.current, c.backwards), c.next) << c.current;
    const bool one[3] = {false, false, true};
    // A lone slot is found again after a full round; with nothing filled, or no slots, the result
    // is 0.
    EXPECT_EQ(Dx9HudSelectNext(one, 3, 2, false), 2u);
    EXPECT_EQ(Dx9HudSelectNext(one, 3, 2, true), 2u);
    const bool none[3] = {};
    EXPECT_EQ(Dx9HudSelectNext(none, 3, 0, false), 0u);
    EXPECT_EQ(Dx9HudSelectNext(none, 0, 0, false), 0u);
}

// 16 for each line, rounded up to a power of two: 3 lines need 48 and get 64.
TEST(Dx9OverlayTest, LabelHeights) {
    EXPECT_EQ(Dx9HudLabelHeight(1), 16u);
    EXPECT_EQ(Dx9HudLabelHeight(3), 64u);
    EXPECT_EQ(Dx9HudLabelHeight(4), 64u);
    EXPECT_EQ(Dx9HudLabelHeight(10), 256u);
    EXPECT_EQ(Dx9HudLabelHeight(33), 1024u);
}

} // namespace
