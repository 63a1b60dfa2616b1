#include "Base/Os/CritSect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(CritSect, KeepsThreadsOut) {
    CCritSect critSect;
    uint64_t counter = 0; // plain on purpose: only the lock keeps it whole
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CCritSectLock lock(critSect);
                uint64_t value = counter;
                std::this_thread::yield();
                counter = value + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 4u * 20000);
}

// The owner enters twice; another thread gets in only after both leaves.
TEST(CritSect, IsReentrantAndReleasedByTheLastLeave) {
    CCritSect critSect;
    std::atomic<bool> entered{false};
    critSect.Enter();
    critSect.Enter();
    std::thread other([&] {
        CCritSectLock lock(critSect);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    critSect.Leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    critSect.Leave();
    other.join();
    EXPECT_TRUE(entered);
}

} // namespace

namespace {

// Each lasting lock is a lock of its own: one held elsewhere never blocks another.
TEST(CritSect, LastingLocksAreDistinct) {
    CCritSect& a = CritSectLasting();
    CCritSect& b = CritSectLasting();
    EXPECT_NE(&a, &b);
    a.Enter();
    bool gotB = false, gotA = true;
    std::thread other([&] {
        gotB = b.TryEnter();
        if (gotB)
            b.Leave();
        gotA = a.TryEnter();
    });
    other.join();
    a.Leave();
    EXPECT_TRUE(gotB);
    EXPECT_FALSE(gotA);
    delete &a; // the product keeps its lasting locks; the test needs no leak
    delete &b;
}

} // namespace
