/*
 * Checks an intrusive heap queue through its pop order and through the index and queue pointer
 * that each linked record carries. Elements live in the tests' own storage; a queue is built with
 * the offset of the priority member and links those elements in place. Several tests fill a queue,
 * drain it into a string of names and compare the order. The random test validates the whole heap
 * after every step, because pop order alone would not show a stale index.
 */
#include "Base/Rtl/PriQ.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

struct Timer {
    char name;
    CPriorityTime priority;
};
struct Buffer {
    char name;
    CPriorityLarger priority;
};

using TimerQ = TPriQ<Timer, CPriorityTime>;
using BufferQ = TPriQ<Buffer, CPriorityLarger>;

// Empties the queue: Dequeue returns null once nothing is left, which ends the loop.
template <class Q> std::string Drain(Q& q) {
    std::string order;
    while (auto* e = q.Dequeue())
        order += e->name;
    return order;
}

// Every record holds its index and queue, and no child comes strictly before its parent.
template <class Q> void ExpectValidHeap(const Q& q) {
    for (uint32_t i = 0; i < q.Count(); ++i) {
        auto* priority = q.GetPriority(q[i]);
        ASSERT_EQ(priority->GetIndex(), i);
        ASSERT_EQ(priority->GetQueue(), &q);
        if (i) {
            // The parent of index i is (i - 1) / 2, so index 4 is compared with 1 and index 1 with
            // 0. Equal priorities pass.
            ASSERT_FALSE(priority->IsPriorityHigher(*q.GetPriority(q[(i - 1) / 2]))) << i;
        }
    }
}

TEST(PriQ, TimesOrderBySignOfTheDifferenceAcrossTheWrap) {
    struct Case {
        std::vector<uint32_t> times;
        const char* order; // element names are 'a' + position in times
    } cases[] = {
        {{10, 0xFFFFFFF0, 0xFFFFFFFF, 0, 5}, "bcdea"},
        {{0x80000000, 0x7FFFFFFF, 0x80000001}, "bac"},
        {{3, 1, 2}, "bca"},
    };
    // In the first case 0xFFFFFFF0 lies 16 before 0 and leaves first, where a plain unsigned order
    // would begin with 0. In the second, a plain signed order would put 0x80000000 ahead of
    // 0x7FFFFFFF.
    for (const Case& c : cases) {
        std::vector<Timer> timers(c.times.size());
        TimerQ q(LinkOffset<Timer>(&Timer::priority));
        for (size_t i = 0; i < timers.size(); ++i) {
            timers[i].name = char('a' + i);
            timers[i].priority.m_priority = c.times[i];
            q.Add(&timers[i]);
        }
        EXPECT_EQ(Drain(q), c.order);
    }
}

TEST(PriQ, TiesNeverRiseButAreNotFirstInFirstOut) {
    std::vector<Timer> timers(5);
    TimerQ q(LinkOffset<Timer>(&Timer::priority));
    for (int i = 0; i < 4; ++i) {
        timers[i].name = char('a' + i);
        timers[i].priority.m_priority = 5;
        q.Add(&timers[i]);
        EXPECT_EQ(timers[i].priority.GetIndex(), uint32_t(i)) << "an equal add stays at the end";
    }
    timers[4].name = 'e';
    timers[4].priority.m_priority = 4;
    q.Add(&timers[4]);
    // The path from index 4 to the root runs over index 1, and 4 is strictly earlier than both 5s
    // on it.
    EXPECT_EQ(q.Head(), &timers[4]);
    // Removal moves the last element into the hole and lets equal children rise past
    // it, so the equal times leave as a d b c, not a b c d.
    EXPECT_EQ(Drain(q), "eadbc");
}

TEST(PriQ, LargerFirstVariantComparesUnsigned) {
    const uint32_t sizes[] = {64, 0xFFFFFFFF, 4096, 0x80000000, 64};
    std::vector<Buffer> buffers(5);
    BufferQ q(LinkOffset<Buffer>(&Buffer::priority));
    for (int i = 0; i < 5; ++i) {
        buffers[i].name = char('a' + i);
        buffers[i].priority.m_priority = sizes[i];
        q.Add(&buffers[i]);
    }
    // Read as signed, 0xFFFFFFFF would be -1 and leave last instead of first.
    EXPECT_EQ(Drain(q), "bdcae");
}

// Random adds and removals from anywhere, by the index each record holds.
TEST(PriQ, RemovingFromTheMiddleKeepsTheHeapAndIndices) {
    std::mt19937 rng(11);
    std::vector<Timer> timers(300);
    TimerQ q(LinkOffset<Timer>(&Timer::priority));
    for (int step = 0; step < 5000; ++step) {
        Timer& t = timers[rng() % timers.size()];
        if (t.priority.IsLinked()) {
            ASSERT_EQ(q.Remove(t.priority.GetIndex()), &t);
            ASSERT_FALSE(t.priority.IsLinked());
        } else {
            // The priority is written only while the record is unlinked; changing it in place
            // would break the heap order.
            t.priority.m_priority = 1000 + rng() % 64; // many ties
            q.Add(&t);
        }
        ExpectValidHeap(q);
        // An ASSERT inside the helper returns from the helper only, so the loop has to stop
        // itself.
        if (HasFatalFailure())
            return;
    }
    uint32_t last = 0;
    while (Timer* t = q.Dequeue()) {
        ASSERT_GE(t->priority.m_priority, last);
        last = t->priority.m_priority;
    }
}

TEST(PriQ, ClearUnlinksEveryElement) {
    std::vector<Timer> timers(10);
    TimerQ q(LinkOffset<Timer>(&Timer::priority));
    for (Timer& t : timers)
        q.Add(&t);
    q.Unlink(&timers[3]);
    EXPECT_FALSE(timers[3].priority.IsLinked());
    EXPECT_EQ(q.Count(), 9u);
    q.Clear();
    EXPECT_EQ(q.Count(), 0u);
    for (const Timer& t : timers)
        EXPECT_FALSE(t.priority.IsLinked());
}

TEST(PriQDeathTest, AddingALinkedElementIsAnAssertion) {
    Timer t{};
    TimerQ q(LinkOffset<Timer>(&Timer::priority));
    q.Add(&t);
    // The failing add runs in a child process, so in this process t is still linked exactly once.
    EXPECT_EXIT(q.Add(&t), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !priority->IsLinked()"));
    q.Clear();
}

} // namespace
