#include "Base/Rtl/Array.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

TEST(ArrayCalcAlloc, GrowthRule) {
    struct Case {
        uint32_t wanted, alloc, chunk;
        uint32_t expected, chunkAfter;
    } cases[] = {
        {1, 0, 16, 1, 16},     {2, 1, 16, 2, 16},     {3, 2, 16, 4, 16},
        {5, 4, 16, 8, 16},     {9, 8, 16, 16, 16},    {17, 16, 16, 32, 16},
        {33, 32, 16, 48, 16},  {49, 48, 16, 64, 16},  {65, 64, 16, 80, 16},
        {100, 48, 16, 100, 16}, // at least double: exact
        {100, 64, 16, 112, 16}, // a chunk or more beyond: rounded up to the chunk
        {257, 256, 16, 288, 32}, // past 16 chunks the chunk doubles first
        {256, 250, 16, 282, 32}, // at exactly 16 chunks it doubles too
        {255, 250, 16, 266, 16}, // one short of 16 chunks it does not
        {7, 0, 16, 7, 16},       // first allocation is exact
    };
    for (const Case& c : cases) {
        uint32_t chunk = c.chunk;
        EXPECT_EQ(ArrayCalcAlloc(c.wanted, c.alloc, &chunk), c.expected)
            << c.wanted << " from " << c.alloc;
        EXPECT_EQ(chunk, c.chunkAfter);
    }
}

TEST(Array, AddGrowsByTheRuleAndKeepsElements) {
    TArray<uint32_t> a(16);
    const uint32_t allocs[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(a.Add(i * 7), i);
        EXPECT_EQ(a.Alloc(), allocs[i]);
    }
    for (uint32_t i = 0; i < 1000; ++i)
        a.Add(a[i / 2]); // an element of the array itself, while it may move
    ASSERT_EQ(a.Count(), 1009u);
    for (uint32_t i = 9; i < 1009; ++i)
        ASSERT_EQ(a[i], a[(i - 9) / 2]);
    EXPECT_EQ(*a.Top(), a[1008]);
}

TEST(Array, SetAllocSetCountAndClear) {
    TArray<uint16_t> a(4);
    const uint16_t data[] = {1, 2, 3, 4, 5};
    a.Add(data, 5);
    a.SetAlloc(3, 2); // keeps the first two
    EXPECT_EQ(a.Alloc(), 3u);
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    a.SetCount(10, 3);
    EXPECT_GE(a.Alloc(), 10u);
    EXPECT_EQ(a[1], 2);
    a.Shrink(1);
    EXPECT_EQ(a.Count(), 1u);
    a.SetAlloc(0, 0);
    EXPECT_EQ(a.Ptr(), nullptr);
    EXPECT_EQ(a.Count(), 0u);
    a.Add(9);
    a.Clear();
    EXPECT_EQ(a.Alloc(), 0u);
    EXPECT_EQ(a.Ptr(), nullptr);
}

TEST(ArrayDeathTest, PreconditionsAreAssertions) {
    TArray<int> a;
    a.Add(1);
    EXPECT_EXIT(a[1], ::testing::ExitedWithCode(1), HasSubstr("Assertion: index < m_count"));
    EXPECT_EXIT(a.Shrink(2), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: count <= this->m_count"));
    char buf[8] = {};
    EXPECT_EXIT(ArrayCopy(buf + 1, buf, 4), ::testing::ExitedWithCode(1),
                HasSubstr("(dest + count <= source) || (source + count <= dest)"));
}

} // namespace
