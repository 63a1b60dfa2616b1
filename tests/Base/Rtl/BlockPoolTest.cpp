#include "Base/Rtl/BlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Chunk sizes as the pool grows: allocating past each chunk's last block makes the next.
TEST(BlockPool, ChunksGrowByDoublingBetweenBounds) {
    struct Case {
        size_t blockBytes;
        std::vector<uint32_t> chunks;
    } cases[] = {
        {16, {16, 32, 64, 128, 256, 512, 1024, 2048, 2048, 2048}},
        {100, {2, 4, 8, 16, 32, 64, 128, 256, 512, 512}}, // upper bound never below 512
        {1000, {1, 2, 4, 8}},
        {8, {32, 64, 128, 256, 512, 1024, 2048, 4096, 4096}},
        {300, {1, 2, 4}},
    };
    for (const Case& c : cases) {
        CBlockPool pool;
        EXPECT_EQ(pool.GetGrowthCount(), 0u);
        for (uint32_t chunk : c.chunks) {
            uint8_t* first = static_cast<uint8_t*>(pool.Alloc(c.blockBytes, "Test"));
            ASSERT_EQ(pool.GetGrowthCount(), chunk) << c.blockBytes;
            // A new chunk hands out its highest block first, then downward.
            for (uint32_t i = 1; i < chunk; ++i)
                ASSERT_EQ(pool.Alloc(c.blockBytes, "Test"), first - i * c.blockBytes);
        }
        pool.Clear();
        EXPECT_EQ(pool.GetGrowthCount(), 0u);
        pool.Alloc(c.blockBytes, "Test");
        EXPECT_EQ(pool.GetGrowthCount(), c.chunks[0]) << "after Clear";
    }
}

TEST(BlockPool, FreedBlocksAreReusedLastInFirstOut) {
    CBlockPool pool;
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i)
        blocks.push_back(pool.Alloc(24, "Test"));
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    uint32_t growth = pool.GetGrowthCount();
    pool.Free(blocks[10]);
    pool.Free(blocks[50]);
    pool.Free(blocks[3]);
    EXPECT_EQ(pool.Alloc(24, "Test"), blocks[3]);
    EXPECT_EQ(pool.Alloc(24, "Test"), blocks[50]);
    EXPECT_EQ(pool.Alloc(24, "Test"), blocks[10]);
    EXPECT_EQ(pool.GetGrowthCount(), growth);
}

// Blocks never overlap each other or the chunk links, also for sizes that are not
// multiples of a pointer; the sanitizers check the bounds.
TEST(BlockPool, BlocksHoldTheirContents) {
    for (size_t blockBytes : {size_t(8), size_t(12), size_t(100), size_t(5000)}) {
        CBlockPool pool;
        std::vector<uint8_t*> blocks;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 700; ++i) {
                auto* b = static_cast<uint8_t*>(pool.Alloc(blockBytes, "Test"));
                std::memset(b, uint8_t(blocks.size()), blockBytes);
                blocks.push_back(b);
            }
            for (size_t i = 0; i < blocks.size(); ++i)
                for (size_t j = 0; j < blockBytes; ++j)
                    ASSERT_EQ(blocks[i][j], uint8_t(i)) << blockBytes;
            // Free every other block, and refill those slots.
            for (size_t i = 0; i < blocks.size(); i += 2)
                pool.Free(blocks[i]);
            for (size_t i = 0; i < blocks.size(); i += 2) {
                blocks[i] = static_cast<uint8_t*>(pool.Alloc(blockBytes, "Test"));
                std::memset(blocks[i], uint8_t(i), blockBytes);
            }
        }
    }
}

} // namespace
