/*
 * Checks the agent timer queue's firing order, its clock arithmetic and its limits on repeated
 * firing at one clock value. Probe timers are scheduled at absolute times; Advance moves the clock
 * and runs OnTimer on the due entries, and the probes append their ids to one shared list that the
 * tests compare with the expected order. An entry stays linked after firing until it is unlinked
 * or rescheduled, so the probe has to do one of the two itself. Advance returns the milliseconds
 * left to the next entry, or -1 when none is linked.
 */
#include "Engine/Agent/AgInt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Shared by all probes whatever their queue, so a test that loops over several queues clears it
// between them.
std::vector<AgentId> s_agTimerFired;

// Fires, records its id and unlinks itself after `fires` firings (re-arming at
// `rearmMs` from the clock instead, when that is set).
class CAgTimerProbe : public CAgentTimer {
public:
    CAgTimerProbe(CAgentTimerQueue* queue, AgentId id, uint32_t fires = 1)
        : CAgentTimer(id), m_queue(queue), m_id(id), m_fires(fires) {}
    void OnTimer() override {
        s_agTimerFired.push_back(m_id);
        ++m_count;
        // The count already includes this firing, so m_rearmAt = 1 means the first one, and the
        // default 0 never matches.
        if (m_count == m_rearmAt) {
            m_queue->Unlink(this);
            // With m_rearmMs left at 0 the entry is due again at the same clock value.
            m_queue->Schedule(this, m_queue->GetTime() + m_rearmMs);
        } else if (m_count >= m_fires) {
            m_queue->Unlink(this);
        }
    }
    CAgentTimerQueue* m_queue;
    AgentId m_id;
    uint32_t m_fires;
    uint32_t m_count = 0;
    uint32_t m_rearmAt = 0;
    uint32_t m_rearmMs = 0;
};

class AgentTimerTest : public ::testing::Test {
protected:
    void SetUp() override { s_agTimerFired.clear(); }
    CAgentTimerQueue m_queue;
};

TEST_F(AgentTimerTest, EntriesFireByWrappedTimeThenById) {
    struct Case {
        uint32_t clock;
        uint32_t targetA;
        AgentId idA;
        uint32_t targetB;
        AgentId idB;
        std::vector<AgentId> order;
    };
    // In the last case the clock is 96 ms short of the wrap: target 5 is 101 ms ahead but
    // 4294967280 only 80, so id 2 fires first although its target is the larger number.
    const Case cases[] = {
        {0, 10, 9, 10, 4, {4, 9}},                 // a tie goes to the smaller id
        {0, 10, 4, 10, 9, {4, 9}},                 // whatever the scheduling order
        {0, 11, 1, 10, 2, {2, 1}},                 // time before id
        {4294967200u, 5, 1, 4294967280u, 2, {2, 1}}, // 5 comes after the wrap
    };
    for (const Case& c : cases) {
        s_agTimerFired.clear();
        CAgentTimerQueue queue;
        queue.SetTime(c.clock);
        CAgTimerProbe a(&queue, c.idA), b(&queue, c.idB);
        queue.Schedule(&a, c.targetA);
        queue.Schedule(&b, c.targetB);
        EXPECT_EQ(queue.Advance(1000), -1);
        EXPECT_EQ(s_agTimerFired, c.order) << c.clock << " " << c.targetA << " " << c.targetB;
        // The sum wraps as the clock does: 4294967200 + 1000 gives 904.
        EXPECT_EQ(queue.GetTime(), c.clock + 1000);
    }
}

TEST_F(AgentTimerTest, AdvanceShortOfTheNextEntryReturnsTheRest) {
    CAgTimerProbe timer(&m_queue, 1);
    m_queue.SetTime(500);
    m_queue.Schedule(&timer, 650);
    EXPECT_EQ(m_queue.Advance(100), 50);
    EXPECT_TRUE(s_agTimerFired.empty());
    EXPECT_EQ(m_queue.GetTime(), 600u);
    // Exactly due: fires, and the clock stops at the elapsed end.
    EXPECT_EQ(m_queue.Advance(50), -1);
    EXPECT_EQ(s_agTimerFired, std::vector<AgentId>{1});
    EXPECT_EQ(m_queue.GetTime(), 650u);
}

TEST_F(AgentTimerTest, RescheduleMovesALinkedEntryAndUnlinkTakesItOut) {
    CAgTimerProbe a(&m_queue, 1), b(&m_queue, 2), c(&m_queue, 3);
    m_queue.Schedule(&a, 10);
    m_queue.Schedule(&b, 20);
    m_queue.Schedule(&c, 30);
    m_queue.Schedule(&a, 40); // linked: moved behind the others
    m_queue.Unlink(&b);
    EXPECT_FALSE(b.IsLinked());
    // The clock stands at 35 and the moved entry is due at 40.
    EXPECT_EQ(m_queue.Advance(35), 5);
    EXPECT_EQ(s_agTimerFired, std::vector<AgentId>{3});
    EXPECT_EQ(m_queue.Count(), 1u);
}

TEST_F(AgentTimerTest, SetTimeKeepsEveryDistance) {
    CAgTimerProbe a(&m_queue, 1), b(&m_queue, 2);
    m_queue.SetTime(100);
    m_queue.Schedule(&a, 150);
    m_queue.Schedule(&b, 400);
    m_queue.SetTime(1100);
    EXPECT_EQ(a.GetTargetMs(), 1150u);
    EXPECT_EQ(b.GetTargetMs(), 1400u);
    EXPECT_EQ(m_queue.Advance(0), 50);
    // Back over the wrap.
    m_queue.SetTime(UINT32_MAX - 9);
    // The clock is now 10 ms before the wrap, so the 50 ms still to go end at 40.
    EXPECT_EQ(a.GetTargetMs(), 40u);
    EXPECT_EQ(m_queue.Advance(49), 1);
    EXPECT_EQ(s_agTimerFired, std::vector<AgentId>{});
    // The second entry was due 250 ms after the first, and both clock changes kept that gap.
    EXPECT_EQ(m_queue.Advance(1), 250);
    EXPECT_EQ(s_agTimerFired, std::vector<AgentId>{1});
}

TEST_F(AgentTimerTest, AnEntryLeftDueFiresAgainUpToTheLimit) {
    CAgTimerProbe timer(&m_queue, 1, CAgentTimerQueue::MAX_REPS_AT_TIME);
    m_queue.Schedule(&timer, 0);
    EXPECT_EQ(m_queue.Advance(0), -1);
    EXPECT_EQ(timer.m_count, 4095u);
    EXPECT_TRUE(m_queue.IsErrorState());
    // Time moving on ends the error state.
    m_queue.Advance(1);
    EXPECT_FALSE(m_queue.IsErrorState());
}

TEST_F(AgentTimerTest, BelowTheErrorStateAnEntryMayBeAddedNow) {
    CAgTimerProbe timer(&m_queue, 1, CAgentTimerQueue::ERROR_REPS_AT_TIME);
    // One firing below the error state is the last at which scheduling for the current time is
    // accepted.
    timer.m_rearmAt = CAgentTimerQueue::ERROR_REPS_AT_TIME - 1;
    m_queue.Schedule(&timer, 0);
    // Re-added at the 3,071st firing, it fires once more at the same clock value.
    m_queue.Advance(0);
    EXPECT_EQ(timer.m_count, CAgentTimerQueue::ERROR_REPS_AT_TIME);
}

TEST_F(AgentTimerTest, DeliveryRunsBeforeEveryFiring) {
    // Static, because a lambda that converts to a plain function pointer cannot capture a local.
    static uint32_t s_delivered;
    s_delivered = 0;
    m_queue.SetDeliverProc([](void*) { ++s_delivered; }, nullptr);
    CAgTimerProbe a(&m_queue, 1), b(&m_queue, 2);
    m_queue.Schedule(&a, 5);
    m_queue.Schedule(&b, 6);
    m_queue.Advance(10);
    // Once before each firing and once with the heap empty.
    EXPECT_EQ(s_delivered, 3u);
}

using AgentTimerDeathTest = AgentTimerTest;

TEST_F(AgentTimerDeathTest, OneFiringPastTheLimitAsserts) {
    // The probe would unlink itself only at firing 4,096 (0x1000), one more than the queue allows.
    CAgTimerProbe timer(&m_queue, 1, CAgentTimerQueue::MAX_REPS_AT_TIME + 1);
    m_queue.Schedule(&timer, 0);
    EXPECT_DEATH(m_queue.Advance(0), "repsAtTime < 0x1000");
}

TEST_F(AgentTimerDeathTest, InTheErrorStateAnEntryAddedNowAsserts) {
    CAgTimerProbe timer(&m_queue, 1, CAgentTimerQueue::ERROR_REPS_AT_TIME + 1);
    timer.m_rearmAt = CAgentTimerQueue::ERROR_REPS_AT_TIME;
    m_queue.Schedule(&timer, 0);
    // The death statement runs in a child process, so the queue here stays as it was.
    EXPECT_DEATH(m_queue.Advance(0), "m_errorRepsAtTime");
}

TEST_F(AgentTimerDeathTest, SchedulingInThePastAsserts) {
    CAgTimerProbe timer(&m_queue, 1);
    m_queue.SetTime(100);
    // The target is compared by its signed distance from the clock, here 99 - 100 = -1.
    EXPECT_DEATH(m_queue.Schedule(&timer, 99), "timer->GetTargetMs\\(\\) - m_time\\) >= 0");
}

} // namespace
