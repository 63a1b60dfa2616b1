#include "Base/Os/Stress.h"
#include "Base/Os/Win32/IoTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// The table comes from an independent implementation (tools/gen/stress_table.py):
// our computation must reproduce it pass by pass.
TEST(StressTest, ComputationReproducesTheGeneratedTable) {
    std::vector<double> slice(STRESS_SLICE_DOUBLES);
    for (uint32_t j = 0; j < STRESS_SLICE_DOUBLES; ++j)
        slice[j] = j + 1.0;
    uint32_t seed = 0;
    for (uint32_t pass = 0; pass < STRESS_PASSES; ++pass) {
        seed = OsStressCompute(slice.data(), seed);
        ASSERT_EQ(seed, g_stressExpected[pass]) << "pass " << pass;
    }
}

TEST(StressTest, FirstCallRefillsThenAFullCyclePassesAndStartsAgain) {
    // A budget of 0 runs the minimum of 10 steps per call.
    EXPECT_EQ(OsStressTest(0), 1u); // 8 refills, then slices 0 and 1 of pass 0
    EXPECT_EQ(OsStressTestGetPass(), 0u);
    // 8 refills and 1,024 passes of 8 slices: the last pass ends exactly with call 820.
    for (uint32_t call = 1; call < 820; ++call)
        ASSERT_EQ(OsStressTest(0), 1u) << call;
    EXPECT_EQ(OsStressTestGetPass(), STRESS_PASSES); // refill next
    EXPECT_EQ(OsStressTest(0), 1u);
    EXPECT_EQ(OsStressTestGetPass(), 0u); // refilled, next cycle under way
}

void IPrintBox(const char* text, const char* caption) {
    std::fprintf(stderr, "[%s] %s\n", caption, text);
}

TEST(StressDeathTest, FailedCheckStaysFailedAndTheBoxEndsTheProcess) {
    EXPECT_EXIT(
        {
            IoTestWatchdog(20000);
            OsStressTest(1);
            OsStressTestCorrupt();
            uint32_t result = 1;
            for (int i = 0; i < 100 && result; ++i)
                result = OsStressTest(1);
            std::fprintf(stderr, "failed %u then %u\n", result, OsStressTest(1000));
            OsStressTestSetCaption("Quorvast");
            OsStressTestSetBoxProc(IPrintBox);
            OsStressTestFail();
        },
        ExitedWithCode(1),
        AllOf(HasSubstr("failed 0 then 0"),
              HasSubstr("[Quorvast] Quorvast detected a possible hardware malfunction. This may "
                        "be due to a faulty or overheating processor or memory chip. The "
                        "application will now terminate.")));
}

} // namespace
