/*
 * Checks the registry of material constants, which gives a new name the next id and remembers its
 * register count. The tests do not reset the registry, so each uses names of its own.
 */
#include "GrTestFixture.h"

#include "Engine/Gr/GrMatConst.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

TEST(GrMatConst, NamesGetIdsInOrderAndKeepTheSmallerRegisterCount) {
    CGrLogCapture log;
    uint32_t levels = GrMatConstRegister("ConstTestLevels", 1);
    EXPECT_EQ(GrMatConstRegister("ConstTestLevels", 4), levels);
    // A clash does not raise the count: 1 then 4 stays 1, and 4 then 1 further down drops to 1.
    // The message quotes the earlier count first.
    EXPECT_EQ(GrMatConstGetRegisters(levels), 1u);
    EXPECT_THAT(log.Messages(), ElementsAre("Constant ConstTestLevels already specified as 1 registers not 4."));

    uint32_t wide = GrMatConstRegister("WideLevels", 4);
    EXPECT_EQ(wide, levels + 1);
    EXPECT_EQ(GrMatConstRegister("WideLevels", 1), wide);
    EXPECT_EQ(GrMatConstGetRegisters(wide), 1u);
    EXPECT_EQ(log.Messages().size(), 2u);
    EXPECT_EQ(log.Messages()[1], "Constant WideLevels already specified as 4 registers not 1.");

    // Same count again: silent.
    EXPECT_EQ(GrMatConstGetId("ConstTestLevels"), levels);
    EXPECT_EQ(log.Messages().size(), 2u);

    EXPECT_STREQ(GrMatConstGetName(levels), "ConstTestLevels");
    EXPECT_STREQ(GrMatConstGetName(wide), "WideLevels");
    // An id far past the registered ones yields an empty string, not null.
    EXPECT_STREQ(GrMatConstGetName(wide + 1000), "");
}

TEST(GrMatConst, NamesAreCaseSensitive) {
    uint32_t upper = GrMatConstGetId("BloomAmountCase");
    uint32_t lower = GrMatConstGetId("bloomamountcase");
    EXPECT_NE(upper, lower);
    EXPECT_STREQ(GrMatConstGetName(upper), "BloomAmountCase");
    EXPECT_STREQ(GrMatConstGetName(lower), "bloomamountcase");
    // Reached through the callback table too.
    EXPECT_EQ(GrTestCallbacks().GrMatConstRegister("BloomAmountCase", 1), upper);
    EXPECT_STREQ(GrTestCallbacks().GrMatConstGetName(lower), "bloomamountcase");
}

} // namespace
