#include "Base/Rtl/Err.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
    // Forking is far cheaper than re-running the sanitized program for each death
    // test; Windows only has the re-running style.
    GTEST_FLAG_SET(death_test_style, "fast");
#endif
    // Assertions in death tests write their crash report without a dialog or a dump.
    ErrTestSetUnattended(true);
    return RUN_ALL_TESTS();
}
