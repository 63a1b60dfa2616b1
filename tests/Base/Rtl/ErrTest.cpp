#include "Base/Rtl/Err.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

TEST(ErrDeathTest, AssertReportsExpressionPathAndLineAndExitsWithOne) {
    EXPECT_EXIT(ASSERT(1 + 1 == 3), ::testing::ExitedWithCode(1),
                AllOf(HasSubstr("Assertion: 1 + 1 == 3"), HasSubstr("tests/Base/Rtl/ErrTest.cpp(")));
}

TEST(ErrDeathTest, FatalFormatsItsMessageWithoutPath) {
    EXPECT_EXIT(ErrFatal("MsgDefErr: %u", 42u), ::testing::ExitedWithCode(1),
                AllOf(HasSubstr("Assertion: MsgDefErr: 42"), HasSubstr("EdError(0)")));
}

} // namespace
