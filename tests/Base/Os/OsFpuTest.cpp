#include "Base/Os/OsInput.h"

#include <gtest/gtest.h>

#if defined(__i386__) || defined(__x86_64__)

// Divides in the x87 unit at its current precision.
static long double OsFpuTestThird() {
    volatile long double one = 1.0L;
    volatile long double three = 3.0L;
    return one / three;
}

TEST(OsFpu, SinglePrecisionAffectsOnlyX87AndIsRestored) {
    uint16_t before;
    __asm__ __volatile__("fnstcw %0" : "=m"(before));
    uint32_t initial = OsFpuGetPrecision();
    long double full = OsFpuTestThird();
    volatile double sseOne = 1.0, sseThree = 3.0;
    double sseFull = sseOne / sseThree;

    EXPECT_EQ(OsFpuSetPrecision(0), initial);
    EXPECT_EQ(OsFpuGetPrecision(), 0u);
    long double single = OsFpuTestThird();
    EXPECT_NE(single, full);
    EXPECT_EQ(single, (long double)(1.0f / 3.0f));
#if defined(__x86_64__)
    EXPECT_EQ(sseOne / sseThree, sseFull); // SSE keeps double precision
#endif
    EXPECT_EQ(OsFpuSetPrecision(0), 0u); // no change: previous is the same

    EXPECT_EQ(OsFpuSetPrecision(initial), 0u);
    uint16_t after;
    __asm__ __volatile__("fnstcw %0" : "=m"(after));
    EXPECT_EQ(after, before); // masks and rounding untouched, precision back
    EXPECT_EQ(OsFpuTestThird(), full);
}

#endif
