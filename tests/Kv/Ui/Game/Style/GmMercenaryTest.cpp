// The mercenary roster's rules: slot count from the account features, the chatter table and its wrapping spinner.
#include "Kv/Ui/Game/Style/GmMercenary.h"

#include <gtest/gtest.h>

TEST(GmMercenary, FeaturesGiveAtMostEightSlots) {
    struct Case {
        uint32_t a, b, c, slots;
    };
    // Slots are the sum of the three counts, capped at 8: 2 + 2 + 3 gives 7, 3 + 3 + 3 gives 8. A
    // wrapped sum must not slip under the cap: 0xFFFFFFFF + 1 + 1 is 1 in 32 bits, yet 8 is
    // expected.
    const Case cases[] = {
        {0, 0, 0, 0},         {1, 0, 0, 1},          {0, 1, 0, 1},
        {0, 0, 1, 1},         {3, 3, 2, 8},          {3, 3, 3, 8},
        {9, 0, 0, 8},         {0xFFFFFFFF, 1, 1, 8}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 8},
        {2, 2, 3, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmMercenarySlotCount(c.a, c.b, c.c), c.slots) << c.a << " " << c.b << " " << c.c;
}

TEST(GmMercenary, ChatterTableAndSpinnerWrap) {
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(GmMercenaryChatterText(i), 93735u + 16 * i) << i;
    // The even step of 16 ends at index 9. Continued, it would give 93895 here, but that id
    // belongs to index 12, so one formula cannot replace the table.
    EXPECT_EQ(GmMercenaryChatterText(10), 93927u);
    EXPECT_EQ(GmMercenaryChatterText(11), 93943u);
    EXPECT_EQ(GmMercenaryChatterText(12), 93895u);
    EXPECT_EQ(GmMercenaryChatterText(13), 93911u);
    EXPECT_EQ(GmMercenaryChatterText(14), 93911u); // past the table: the last
    EXPECT_EQ(GmMercenaryChatterStep(13, 1), 0u);
    // Stepping below 0 lands on the last index, 13, not on 0xFFFFFFFF.
    EXPECT_EQ(GmMercenaryChatterStep(0, -1), 13u);
    EXPECT_EQ(GmMercenaryChatterStep(12, 1), 13u);
    EXPECT_EQ(GmMercenaryChatterStep(1, -1), 0u);
    EXPECT_EQ(GmMercenaryChatterStep(5, 1), 6u);
}
