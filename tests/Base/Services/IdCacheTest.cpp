#include "Base/Services/IdCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

TEST(IdCache, GrowsOnlyPastTwoThirds) {
    CIdCache cache;
    EXPECT_FALSE(cache.Contains(1));
    cache.Init(3);
    EXPECT_EQ(cache.SlotCount(), 8u);
    const uint32_t five[] = {10, 20, 30, 40, 50};
    cache.AddMany(5, five); // 15 < 16: fits
    EXPECT_EQ(cache.SlotCount(), 8u);
    EXPECT_EQ(cache.Count(), 5u);

    CIdCache other;
    other.Init(3);
    const uint32_t six[] = {1, 2, 3, 4, 5, 6};
    other.AddMany(6, six); // 18 >= 16: rebuilt for 6 ids
    EXPECT_EQ(other.SlotCount(), 16u);
    EXPECT_EQ(other.Count(), 6u);
    for (uint32_t id : six)
        EXPECT_TRUE(other.Contains(id));

    // A cache never initialised is built by its first AddMany.
    CIdCache fresh;
    fresh.AddMany(1, six);
    EXPECT_EQ(fresh.SlotCount(), 2u);
    EXPECT_TRUE(fresh.Contains(1));
}

TEST(IdCache, DuplicatesZeroAndWrapAround) {
    CIdCache cache;
    cache.Init(8); // 16 slots
    // 15, 31 and 47 all start at the last slot: two of them wrap to the front.
    const uint32_t ids[] = {15, 31, 47, 31, 0, 15};
    cache.AddMany(6, ids);
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_TRUE(cache.Contains(15));
    EXPECT_TRUE(cache.Contains(31));
    EXPECT_TRUE(cache.Contains(47));
    EXPECT_FALSE(cache.Contains(63));
    EXPECT_FALSE(cache.Contains(0));
    EXPECT_FALSE(cache.Add(47));
    EXPECT_FALSE(cache.Add(0));
    EXPECT_EQ(cache.Count(), 3u);

    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.SlotCount(), 16u);
    EXPECT_FALSE(cache.Contains(15));
    cache.Init(100); // empty again: may be sized anew
    EXPECT_EQ(cache.SlotCount(), 256u);
}

// A full table has no empty slot to stop a search: Contains must still end.
TEST(IdCache, ContainsEndsOnAFullTable) {
    CIdCache cache;
    cache.Init(1); // 2 slots
    const uint32_t two[] = {2};
    cache.AddMany(1, two);
    EXPECT_TRUE(cache.Add(4)); // fills the table; Add leaves the count to AddMany
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_TRUE(cache.Contains(4));
    EXPECT_FALSE(cache.Contains(6));
    EXPECT_FALSE(cache.Contains(7));
}

TEST(IdCache, MatchesASetOverManyBatches) {
    std::mt19937 gen(1);
    CIdCache cache;
    cache.Init(8);
    std::set<uint32_t> reference;
    for (int batch = 0; batch < 200; ++batch) {
        std::vector<uint32_t> ids(gen() % 40);
        for (auto& id : ids)
            id = gen() % 3000; // duplicates and zeros among them
        cache.AddMany(uint32_t(ids.size()), ids.data());
        for (uint32_t id : ids)
            if (id)
                reference.insert(id);
        ASSERT_EQ(cache.Count(), reference.size());
        ASSERT_LE(uint64_t(cache.Count()) * 3, uint64_t(cache.SlotCount()) * 2);
    }
    for (uint32_t id = 0; id < 3200; ++id)
        ASSERT_EQ(cache.Contains(id), reference.count(id) == 1) << id;
}

TEST(IdCacheDeathTest, AddToAFullTable) {
    CIdCache cache;
    cache.Init(1);
    cache.Add(1);
    cache.Add(2);
    EXPECT_EXIT(cache.Add(3), ::testing::ExitedWithCode(1), ::testing::HasSubstr("index != start"));
}

} // namespace
