/*
 * Exercises the heap wrappers, the raw byte operations and the memory status query, first in
 * normal use and then at the points where they end the process. Blocks are followed through
 * allocation, resizing, duplication and release, with fill patterns showing whether their contents
 * survive. The fatal paths run as death tests, which execute in a child process and are judged by
 * its exit code and its stderr text. Test hooks count calls, fail the next heap request or mark
 * the process as out of memory, so those states need no real shortage.
 */
#include "Base/Rtl/Mem.h"
#include "Base/Os/Heap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// Gives true for a length of 0 without reading the block, which the zero-size allocation case
// relies on.
bool AllBytes(const void* block, size_t bytes, uint8_t value) {
    auto* p = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i] != value)
            return false;
    return true;
}

TEST(Mem, AllocSizesZeroFillAndFree) {
    // Size 0 is a valid request too: it must yield a non-null block that can be measured and
    // freed.
    for (size_t bytes : {size_t(0), size_t(1), size_t(15), size_t(4096), size_t(1) << 20}) {
        void* plain = MemAlloc(bytes);
        ASSERT_NE(plain, nullptr);
        EXPECT_GE(MemSize(plain), bytes);
        std::memset(plain, 0xA5, bytes);
        MemFree(plain);

        // Fresh memory after dirtying blocks of the same size: flag 2 must still clear it.
        void* zero = MemAlloc(bytes, MEM_FLAG_ZERO);
        EXPECT_TRUE(AllBytes(zero, bytes, 0)) << bytes;
        MemFreeProc(zero);
    }
    MemFree(nullptr);
    MemFreeProc(nullptr);
    MemFree(MemAllocDefault(100));
}

TEST(Mem, ReallocKeepsContentsAndNullAllocates) {
    void* zero = MemRealloc(nullptr, 300, MEM_FLAG_ZERO);
    EXPECT_GE(MemSize(zero), 300u);
    EXPECT_TRUE(AllBytes(zero, 300, 0));
    MemFree(zero);

    auto* p = static_cast<uint8_t*>(MemAlloc(64));
    // The cast keeps the low 8 bits, so 63 * 7 = 441 is stored as 185. As 7 is odd, the 64 values
    // all differ, and a shifted or partial copy would be noticed.
    for (int i = 0; i < 64; ++i)
        p[i] = uint8_t(i * 7);
    // Grow far enough that the block moves, then shrink.
    p = static_cast<uint8_t*>(MemRealloc(p, 1 << 20));
    EXPECT_GE(MemSize(p), size_t(1) << 20);
    p = static_cast<uint8_t*>(MemRealloc(p, 32));
    EXPECT_GE(MemSize(p), 32u);
    // After the shrink only the first 32 bytes are still part of the block, so only those are
    // compared.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(p[i], uint8_t(i * 7)) << i;
    MemFree(p);
}

TEST(Mem, InPlaceOnlyReallocNeverMoves) {
    auto* p = static_cast<uint8_t*>(MemAlloc(100));
    std::memset(p, 0x5C, 100);
    // Within the usable size the block stays where it is.
    EXPECT_EQ(MemRealloc(p, MemSize(p), MEM_FLAG_IN_PLACE_ONLY), p);
    // From here on only 40 bytes are promised, which is why the checks after the refused growth
    // look no further.
    EXPECT_EQ(MemRealloc(p, 40, MEM_FLAG_IN_PLACE_ONLY), p);
    // No heap grows a 100-byte block by 2 GB where it stands: null, block untouched,
    // and no out-of-memory report.
    EXPECT_EQ(MemRealloc(p, MAX_ALLOC - 1, MEM_FLAG_IN_PLACE_ONLY), nullptr);
    EXPECT_GE(MemSize(p), 40u);
    EXPECT_TRUE(AllBytes(p, 40, 0x5C));
    MemFree(p);
}

TEST(Mem, DupCopiesCountBytes) {
    const char text[] = "block of text";
    auto* copy = static_cast<char*>(MemDup(text, sizeof(text)));
    EXPECT_STREQ(copy, text);
    EXPECT_NE(copy, text);
    MemFree(copy);
    MemFree(MemDup(nullptr, 0));
}

// The test counter sees each allocating call (a duplicate allocates once, a free not at
// all) only while on, and starts again from 0.
TEST(Mem, TheTestCounterCountsAllocatingCallsWhileOn) {
    // Allocated before counting starts and freed while it runs, so neither call may show up in the
    // total.
    void* before = MemAlloc(8);
    EXPECT_EQ(MemTestGetCallCount(), 0u);
    MemTestCountCalls(true);
    EXPECT_EQ(MemTestGetCallCount(), 0u);
    void* block = MemAlloc(16);
    block = MemRealloc(block, 64);
    void* copy = MemDup(block, 64);
    MemFree(copy);
    MemFree(block);
    MemFree(before);
    // One each for MemAlloc, MemRealloc and MemDup; the three frees add nothing.
    EXPECT_EQ(MemTestGetCallCount(), 3u);
    MemTestCountCalls(false);
    MemFree(MemAlloc(8));
    EXPECT_EQ(MemTestGetCallCount(), 0u);
}

TEST(Mem, ByteOperations) {
    struct Case {
        std::vector<uint8_t> a, b;
        int expected;
    } cases[] = {
        {{}, {}, 0},
        {{0x80}, {0x01}, 1}, // unsigned bytes
        {{0x01}, {0x80}, -1},
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 0xFF}, -1}, // tail byte
        {{1, 2, 0xF0, 4}, {1, 2, 3, 0xFF}, 1},                             // first difference wins
        {{0, 0, 0, 0, 0, 0, 0, 9}, {0, 0, 0, 0, 0, 0, 0, 1}, 1},
    };
    // Results must be exactly -1, 0 or 1, not merely have the right sign. The length comes from a
    // alone, so both vectors of a case have to be equally long.
    for (const Case& c : cases)
        EXPECT_EQ(MemCmp(c.a.data(), c.b.data(), c.a.size()), c.expected);
    EXPECT_EQ(MemCmp(nullptr, nullptr, 0), 0);

    uint8_t buffer[40], copy[40];
    MemSet(buffer, 0xEE, sizeof(buffer));
    EXPECT_TRUE(AllBytes(buffer, sizeof(buffer), 0xEE));
    // Clears offsets 3 to 32, which makes 2 and 33 the neighbours that must keep 0xEE.
    MemZero(buffer + 3, 30);
    EXPECT_TRUE(AllBytes(buffer + 3, 30, 0));
    EXPECT_EQ(buffer[2], 0xEE);
    EXPECT_EQ(buffer[33], 0xEE);
    MemCopy(copy, buffer, sizeof(buffer));
    EXPECT_EQ(MemCmp(copy, buffer, sizeof(buffer)), 0);
    MemCopy(nullptr, nullptr, 0);
    MemZero(nullptr, 0);
}

TEST(Mem, StatusIsPlausible) {
    MemStatus status;
    // Starting from all ones exposes a field that is left unwritten: memoryLoad, for one, would
    // then be above 100.
    std::memset(&status, 0xFF, sizeof(status));
    MemGetStatus(&status);
    EXPECT_GT(status.totalPhys, 0u);
    EXPECT_LE(status.availPhys, status.totalPhys);
    EXPECT_GE(status.totalPageFile, status.availPageFile);
    EXPECT_GT(status.totalVirtual, 0u);
    EXPECT_LE(status.availVirtual, status.totalVirtual);
    EXPECT_LE(status.memoryLoad, 100u);
}

TEST(Mem, ThreadsAllocateAndFreeConcurrently) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            std::vector<void*> blocks;
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 16 to 515 and differ between threads at the same step: for i = 1,
                // thread 0 asks for 53 bytes and thread 1 for 54.
                blocks.push_back(MemAlloc(size_t(16 + (i * 37 + t) % 500), MEM_FLAG_ZERO));
                // Frees 667 of the 2000 blocks at once and holds the other 1333 until the loop
                // ends, so short-lived and long-lived blocks from four threads mix in the heap.
                if (i % 3 == 0) {
                    MemFree(blocks.back());
                    blocks.pop_back();
                }
            }
            for (void* b : blocks)
                MemFree(b);
        });
    for (auto& t : threads)
        t.join();
}

TEST(MemDeathTest, LimitAssertionNamesTheHeap) {
    // The limit itself is already refused, since the asserted comparison is strict.
    EXPECT_EXIT(MemAlloc(MAX_ALLOC), ::testing::ExitedWithCode(1),
                AllOf(HasSubstr("Assertion: bytes < MAX_ALLOC"),
                      HasSubstr("Base\\Os\\Win32\\Exe\\ExeHeapCliRelease(")));
    void* block = MemAlloc(8);
    EXPECT_EXIT(MemRealloc(block, size_t(0x80000000u)), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: bytes < MAX_ALLOC"));
    // The fatal MemRealloc ran in the child process, so the parent's block is still valid and
    // still has to be freed.
    MemFree(block);
}

TEST(MemDeathTest, ExhaustedHeapReportsTheCaller) {
    EXPECT_EXIT(
        {
            OsHeapTestFailNext();
            MemAlloc(64, 0, "Kv\\Test\\Caller", 123);
        },
        ::testing::ExitedWithCode(1),
        AllOf(HasSubstr("Assertion: Out of memory"), HasSubstr("Kv\\Test\\Caller(123)")));
    // The block is obtained before the failure is armed; otherwise MemAlloc would use it up and
    // the report would not name the grower.
    EXPECT_EXIT(
        {
            void* block = MemAlloc(16);
            OsHeapTestFailNext();
            MemRealloc(block, 1 << 20, 0, "Kv\\Test\\Grower", 77);
        },
        ::testing::ExitedWithCode(1),
        AllOf(HasSubstr("Assertion: Out of memory"), HasSubstr("Kv\\Test\\Grower(77)")));
}

// While one thread's report runs, any other thread that runs out of memory ends itself
// without a second report and without ending the process.
TEST(MemDeathTest, LaterThreadsEndThemselves) {
    // The inner thread acts as the latecomer. If MemOutOfMemory ends just that thread, returned
    // stays false, join comes back and the process leaves with code 3; a report would leave with
    // code 1 instead.
    EXPECT_EXIT(
        {
            std::atomic<bool> returned{false};
            std::thread late([&] {
                // Puts the process in the state of a report already under way, so the next call
                // takes the latecomer's route.
                MemTestMarkOutOfMemory();
                MemOutOfMemory("Kv\\Test\\Late", 5);
                returned = true;
            });
            late.join();
            std::fprintf(stderr, "late thread ended, returned=%d\n", int(returned.load()));
            std::fflush(stderr);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3),
        AllOf(HasSubstr("late thread ended, returned=0"),
              ::testing::Not(HasSubstr("Out of memory"))));
}

} // namespace
