#include "Base/Services/Space.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The pool is process-wide: each test gives back everything it takes, and the free
// buffers it leaves are drained by asking for them first.
class SpacePool : public testing::Test {};

TEST_F(SpacePool, RequestsUpToTheThresholdReuseTheLargestFreeBuffer) {
    uint32_t owned0, free0;
    SpaceGetCounts(&owned0, &free0);

    void* big = SpaceAlloc(60000, false);
    SpaceFree(big);
    void* small = SpaceAlloc(100, false);
    EXPECT_EQ(small, big);
    SpaceFree(small);
    void* huge = SpaceAlloc(70000, false);
    EXPECT_NE(huge, big);
    SpaceFree(huge); // freed at once
    uint32_t owned, free;
    SpaceGetCounts(&owned, &free);
    EXPECT_EQ(owned, owned0 + (free0 ? 0 : 1));

    // At the threshold a free buffer may be reused and is retained; above, never.
    void* edge = SpaceAlloc(65536, false);
    SpaceFree(edge);
    SpaceGetCounts(&owned, &free);
    uint32_t ownedAtEdge = owned;
    void* above = SpaceAlloc(65537, false);
    SpaceFree(above);
    SpaceGetCounts(&owned, &free);
    EXPECT_EQ(owned, ownedAtEdge);
}

TEST_F(SpacePool, ATooSmallFreeBufferIsGrownInsteadOfASecondOne) {
    // Take whatever is free first, so that only the buffer made here is free.
    uint32_t owned, free;
    SpaceGetCounts(&owned, &free);
    void* held[64] = {};
    uint32_t heldCount = 0;
    while (free && heldCount < 64) {
        held[heldCount++] = SpaceAlloc(1, false);
        SpaceGetCounts(&owned, &free);
    }
    void* a = SpaceAlloc(1000, false);
    void* b = SpaceAlloc(50000, false);
    SpaceFree(a);
    SpaceFree(b);
    void* got = SpaceAlloc(2000, false);
    EXPECT_EQ(got, b); // the largest; the 1,000-byte one stays
    void* grown = SpaceAlloc(2000, true);
    SpaceGetCounts(&owned, &free);
    EXPECT_EQ(free, 0u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(static_cast<uint8_t*>(grown)[i], 0);
    SpaceFree(got);
    SpaceFree(grown);
    for (uint32_t i = 0; i < heldCount; ++i)
        SpaceFree(held[i]);
}

TEST_F(SpacePool, ZeroClearsOnlyTheRequestedBytes) {
    auto* block = static_cast<uint8_t*>(SpaceAlloc(40000, false));
    std::memset(block, 0xEE, 40000);
    SpaceFree(block);
    auto* again = static_cast<uint8_t*>(SpaceAlloc(10, true));
    ASSERT_EQ(again, block);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(again[i], 0);
    EXPECT_EQ(again[10], 0xEE);
    SpaceFree(again);
}

TEST(SpacePoolDeathTest, UnknownPointerAsserts) {
    int local = 0;
    EXPECT_DEATH(SpaceFree(&local), "space");
}

} // namespace
