/*
 * Checks how a cell's four corner tiles become a base tile plus blended groups, and that random
 * tile variants repeat for a given chunk. The packed order from TrnTexBlendOrder feeds
 * TrnTexGroups, so the grouping cases depend on both.
 */
#include "Engine/Map/Terrain/TrnTexLayers.h"

#include "Engine/Map/Terrain/TrnTexBlock.h"

#include <gtest/gtest.h>

namespace {

TEST(TrnTexLayers, GroupsFollowTheBlendOrder) {
    struct Case {
        uint32_t kinds[4];
        uint32_t base;   // corner of the base tile
        uint32_t count;
        uint32_t masks[3];
    };
    // Bit k of a mask stands for corner k, and corners of the base's kind join no group. Kinds 1,
    // 0, 2, 2 make corner 1 the base, then corner 0 (mask 1) and corners 2 and 3 (4 + 8 = 12).
    const Case cases[] = {
        {{2, 2, 2, 2}, 0, 0, {}},
        {{0, 1, 1, 0}, 0, 1, {6}},
        {{1, 1, 1, 0}, 3, 1, {7}},
        {{3, 2, 1, 0}, 3, 3, {4, 2, 1}},
        {{1, 0, 2, 2}, 1, 2, {1, 12}},
    };
    const uint32_t tiles[4] = {10, 11, 12, 13};
    for (const Case& c : cases) {
        uint8_t order = TrnTexBlendOrder(c.kinds[0], c.kinds[1], c.kinds[2], c.kinds[3]);
        EXPECT_EQ(order & 3u, c.base);
        TrnTexGroup groups[3];
        ASSERT_EQ(TrnTexGroups(order, c.kinds, tiles, groups), c.count) << (&c - cases);
        for (uint32_t g = 0; g < c.count; ++g) {
            EXPECT_EQ(groups[g].mask, c.masks[g]) << (&c - cases) << " " << g;
            // The group's tile is its first corner's in blend order.
            uint32_t first = 4;
            // Slot 0 is the base, so the search starts at 1. Kinds 0, 1, 1, 0 order the corners 0,
            // 3, 2, 1, so the group takes tile 12 from corner 2, not 11.
            for (uint32_t k = 1; k < 4 && first == 4; ++k) {
                uint32_t corner = (order >> (2 * k)) & 3;
                if (groups[g].mask >> corner & 1)
                    first = corner;
            }
            EXPECT_EQ(groups[g].tile, tiles[first]);
        }
    }
}

TEST(TrnTexLayers, SeedAndVariantsRepeatPerChunk) {
    CRandom random;
    TrnTexSeedChunk(&random, {0, 0});
    EXPECT_EQ(random.GetState(), CRandom::DEFAULT_SEED);
    TrnTexSeedChunk(&random, {3, 5});
    EXPECT_EQ(random.GetSeed(), (3u << 16) ^ 5u);

    // Set bits win but the generator still advances; the sequence restarts with the seed.
    CRandom a, b;
    TrnTexSeedChunk(&a, {7, 2});
    TrnTexSeedChunk(&b, {7, 2});
    EXPECT_EQ(TrnTexVariant(&a, 3), 3u);
    // Matches the draw that a spent on the fixed variant 3; without it the two sequences would be
    // one step apart.
    b.Get();
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t v = TrnTexVariant(&a, 0);
        EXPECT_LT(v, 4u);
        EXPECT_EQ(v, b.Get() & 3);
    }
}

} // namespace
