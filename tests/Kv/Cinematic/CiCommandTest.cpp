/*
 * Checks, without the module harness, that the statement table is well formed over the byte range
 * of ids and that degrees are wrapped into one turn as radians.
 */
#include "Kv/Cinematic/CiCommand.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float CI_CMD_TEST_PI = 3.14159265358979f;

TEST(CiCommandTest, FortyNineOfTheIdsAreDefinedAndEachListEnds) {
    uint32_t defined = 0;
    for (uint32_t id = 0; id < 256; ++id) {
        const CineField* fields = CiCommandGetFields(id);
        if (!fields)
            continue;
        EXPECT_LT(id, CINE_STATEMENTS);
        ++defined;
        uint32_t n = 0;
        // The bound of 12 stops the walk if a list has no end marker.
        while (fields[n].target != CINE_TARGET_END)
            ASSERT_LT(++n, 12u) << id;
        EXPECT_EQ(fields[0].target, CINE_TARGET_ID) << id;
    }
    EXPECT_EQ(defined, 49u);
    EXPECT_TRUE(CiCommandGetFields(90));
    EXPECT_FALSE(CiCommandGetFields(2));
    EXPECT_FALSE(CiCommandGetFields(91));
}

TEST(CiCommandTest, DegreesBecomeRadiansInMinusPiToPi) {
    // Whole turns are removed and the half turn is reported as positive, so -180 gives +pi. For
    // 32767, 91 turns are 32760, which leaves 7 degrees.
    const struct {
        float degrees, radians;
    } cases[] = {
        {0, 0},
        {90, CI_CMD_TEST_PI / 2},
        {180, CI_CMD_TEST_PI},
        {-180, CI_CMD_TEST_PI},
        {190, -170 * CI_CMD_TEST_PI / 180},
        {-190, 170 * CI_CMD_TEST_PI / 180},
        {540, CI_CMD_TEST_PI},
        {-128, -128 * CI_CMD_TEST_PI / 180},
        {32767, 7 * CI_CMD_TEST_PI / 180},
        {-32768, -8 * CI_CMD_TEST_PI / 180},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CiCommandDegreesToRadians(c.degrees), c.radians, 1e-4f) << c.degrees;
}

} // namespace
