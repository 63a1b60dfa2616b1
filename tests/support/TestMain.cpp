#include "Base/Rtl/Err.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the program rather than fork: the only style Windows has,
    // and it keeps host and Windows runs alike.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Assertions in death tests write their crash report without a dialog or a dump.
    ErrTestSetUnattended(true);
    return RUN_ALL_TESTS();
}
