#include "Base/Rtl/Fifo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace {

struct Record {
    uint32_t id;
    uint16_t extra[3];
};

// Random pushes and pops against std::deque, so the ring wraps and grows while wrapped.
TEST(Fifo, MatchesADequeAcrossWrapAndGrowth) {
    std::mt19937 rng(3);
    TFifo<Record> fifo(4);
    std::deque<uint32_t> model;
    uint32_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        if (rng() % 5 < 3) {
            fifo.Push({next, {1, 2, 3}});
            model.push_back(next++);
        } else if (!model.empty()) {
            ASSERT_EQ(fifo.Peek()->id, model.front());
            ASSERT_EQ(fifo.Pop().id, model.front()) << step;
            model.pop_front();
        }
        ASSERT_EQ(fifo.Count(), model.size());
    }
    EXPECT_GE(fifo.Capacity(), fifo.Count());
    fifo.Clear();
    EXPECT_EQ(fifo.Peek(), nullptr);
}

TEST(Fifo, GrowKeepsOrderOfAWrappedRing) {
    TFifo<uint32_t> fifo(4);
    for (uint32_t i = 0; i < 4; ++i)
        fifo.Push(i);
    fifo.Pop();
    fifo.Pop();
    fifo.Push(4);
    fifo.Push(5); // wrapped: 4 and 5 sit before 2 and 3 in the block
    fifo.Grow(40);
    EXPECT_GE(fifo.Capacity(), 40u);
    fifo.Push(*fifo.Peek()); // a record of the ring itself
    for (uint32_t expected : {2u, 3u, 4u, 5u, 2u})
        EXPECT_EQ(fifo.Pop(), expected);
    EXPECT_TRUE(fifo.IsEmpty());
}

TEST(FifoDeathTest, PopOfAnEmptyRing) {
    TFifo<uint32_t> fifo;
    EXPECT_EXIT(fifo.Pop(), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Assertion: m_count"));
}

} // namespace
