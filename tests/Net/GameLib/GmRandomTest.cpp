/*
 * Checks that the random source gives fresh bytes on each call, over the whole of a buffer and
 * from several threads at once, by collecting outputs in a set that refuses duplicates.
 */
#include "Net/GameLib/GmRandom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

TEST(GmRandom, FillsAreFreshEachTime) {
    std::set<std::vector<uint8_t>> seen;
    for (uint32_t bytes : {1u, 4u, 19u, 20u, 21u, 64u}) {
        for (int k = 0; k < 50; ++k) {
            std::vector<uint8_t> buffer(bytes, 0);
            GmRandomGetBytes(buffer.data(), bytes);
            // One-byte buffers may repeat, as 50 draws from 256 values often do; from 4 bytes up a
            // repeat counts as a failure.
            EXPECT_TRUE(seen.insert(buffer).second || bytes == 1) << bytes << " bytes";
        }
    }
    // Long buffers: every byte gets digest bytes, not only the first twenty.
    std::vector<uint8_t> longBuffer(64, 0);
    GmRandomGetBytes(longBuffer.data(), 64);
    int zeros = 0;
    for (size_t k = 20; k < 64; ++k)
        zeros += longBuffer[k] == 0;
    // Chance gives about 44 / 256 zeros here, so eight or more point to an unfilled tail.
    EXPECT_LT(zeros, 8);
    uint32_t a = 0, b = 0;
    GmRandomGetWord(&a);
    GmRandomGetWord(&b);
    EXPECT_NE(a, b);
}

TEST(GmRandom, SeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<std::vector<uint8_t>> out(4, std::vector<uint8_t>(20 * 200));
    for (int t = 0; t < 4; ++t) {
        // Threads write to separate vectors, so they need no lock of their own.
        threads.emplace_back([&out, t] {
            for (int k = 0; k < 200; ++k)
                GmRandomGetBytes(out[t].data() + 20 * k, 20);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::vector<uint8_t>> seen;
    for (const auto& o : out) {
        for (int k = 0; k < 200; ++k)
            EXPECT_TRUE(
                seen.insert(std::vector<uint8_t>(o.begin() + 20 * k, o.begin() + 20 * k + 20))
                    .second);
    }
}
