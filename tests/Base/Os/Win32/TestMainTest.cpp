// The test programs' own start-up: what a framework check that aborts leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The framework's stderr capture stands for a death test's parent, whose check failed
// while its children's output went to the capture file.
TEST(TestMainDeathTest, AnAbortWhileStderrIsCapturedStillShowsWhatWasWritten) {
    EXPECT_EXIT(
        {
            ::testing::internal::CaptureStderr();
            std::fprintf(stderr, "CHECK failed: the child did not start\n");
            std::abort();
        },
        ::testing::ExitedWithCode(3),
        ::testing::AllOf(::testing::HasSubstr("CHECK failed: the child did not start"),
                         ::testing::HasSubstr("The test program aborted (last system error")));
}

} // namespace
