// The stylist's rules: the wrap of a chosen index and the scale's height mapping.
#include "Kv/Ui/Game/Style/GmHairStyle.h"

#include <gtest/gtest.h>

TEST(GmHairStyle, ChosenIndexesWrapOrClamp) {
    struct Case {
        uint32_t value, highest, result;
    };
    const Case cases[] = {
        {0, 5, 0},  {5, 5, 5},           {6, 5, 0},   // m + 1 wraps to 0
        {7, 5, 5},  {0xFFFFFFFF, 5, 5},  {40, 5, 5},  // larger, and a step below 0, clamp
        {0, 0, 0},  {1, 0, 0},           {2, 0, 0},
        {0xFFFFFFFF, 0xFFFFFFFE, 0}, // m + 1 at the top of the range
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmHairStyleWrap(c.value, c.highest), c.result) << c.value << " " << c.highest;
}

TEST(GmHairStyle, ScaleEightIsTheNeutralHeight) {
    const uint32_t heights[16] = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
    for (uint32_t s = 0; s < 16; ++s) {
        EXPECT_EQ(GmHairStyleScaleToHeight(s), heights[s]) << s;
        EXPECT_EQ(GmHairStyleHeightToScale(heights[s]), s) << s;
    }
}
