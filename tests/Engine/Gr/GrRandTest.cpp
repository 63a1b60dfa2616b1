/*
 * Checks that seed 1 yields a fixed opening sequence, that 100,000 draws from seed 7 peak at
 * exactly GR_RAND_MAX, and that reseeding restarts the sequence.
 */
#include "Engine/Gr/GrRand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(GrRand, TheClassicSequenceFromSeedOne) {
    GrRandSeed(1);
    uint32_t first[5];
    for (uint32_t& v : first)
        v = GrRand();
    EXPECT_THAT(first, testing::ElementsAre(41, 18467, 6334, 26500, 19169));
    GrRandSeed(7);
    uint32_t max = 0;
    for (int i = 0; i < 100000; ++i)
        max = std::max(max, GrRand());
    EXPECT_EQ(max, GR_RAND_MAX);
    GrRandSeed(1);
    EXPECT_EQ(GrRand(), 41u);
}

} // namespace
