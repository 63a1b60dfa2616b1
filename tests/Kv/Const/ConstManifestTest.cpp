/*
 * Checks that manifests 0 to 2 give strictly ascending file ids and their count, and that 3 is
 * fatal.
 */
#include "Kv/Const/ConstManifest.h"

#include <gtest/gtest.h>

TEST(ConstManifest, KnownManifestsAreSortedListsAndTheProgramIdIsFixed) {
    const uint32_t counts[3] = {4706, 3659, 109};
    for (uint32_t manifest = 0; manifest < 3; ++manifest) {
        // The junk value shows that the call really writes the count.
        uint32_t count = 0xDEAD;
        const uint32_t* ids = ConstManifestGet(manifest, &count);
        ASSERT_NE(ids, nullptr);
        EXPECT_EQ(count, counts[manifest]);
        EXPECT_NE(ids[0], 0u);
        for (uint32_t i = 1; i < count; ++i)
            EXPECT_LT(ids[i - 1], ids[i]) << manifest;
    }
    EXPECT_EQ(ConstManifestGetProgramFileId(), 381657u);
}

using ConstManifestDeathTest = ::testing::Test;

TEST_F(ConstManifestDeathTest, AnUnknownManifestIsFatal) {
    // This style runs the test program afresh for the child, so threads in the parent cannot upset
    // it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uint32_t count;
    EXPECT_DEATH(ConstManifestGet(3, &count), "No valid case for switch variable 'manifest'");
}
