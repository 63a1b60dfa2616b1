/*
 * Checks a timer that keeps many entries, each an object with a parameter and a due time, behind a
 * single entry in the sync world's timer queue. The test timer logs each OnTimer and OnCancel
 * call, and the tests move the queue's clock by hand and compare the log. Entries must fire in due
 * order, and the queue entry must follow the earliest one left and go away with the last. A timer
 * has to be empty before it is destroyed, so the fixture drains it first.
 */
#include "Kv/Item/ItemTimer.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records what ran, as "timer 7" / "cancel 7", with the sync clock's time.
class ItemTimerTestTimer final : public ItemTimer {
public:
    std::vector<std::string> log;
    // Adds an entry from inside OnTimer, once.
    void* addFromTimer = nullptr;

protected:
    void OnTimer(void* object, uint32_t param) override {
        // The time is logged relative to base; the unsigned subtraction stays right when the clock
        // has wrapped in between.
        log.push_back("timer " + std::to_string(param) + " @" +
                      std::to_string(AgentGetSyncTime() - base) + Who(object));
        if (addFromTimer) {
            void* object2 = addFromTimer;
            // Cleared so that the added entry, when it fires in turn, adds nothing more.
            addFromTimer = nullptr;
            Add(object2, 50, 99);
        }
    }
    void OnCancel(void* object, uint32_t param) override {
        log.push_back("cancel " + std::to_string(param) + Who(object));
    }

public:
    uint32_t base = 0;
    // The object must be null or point to a zero-terminated string, as its characters go into the
    // log line.
    static std::string Who(void* object) {
        return object ? " " + std::string(static_cast<const char*>(object)) : "";
    }
};

// The addresses of these arrays tell the entries' owners apart; the letters only make the log
// readable.
char s_itTimerA[] = "a";
char s_itTimerB[] = "b";

class ItemTimerTest : public ::testing::Test {
protected:
    // The agent context is registered before the context is created, so that the new context
    // carries the sync queue. The base time can only be read once that context is current.
    void SetUp() override {
        AgentContextRegister();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        m_owned = std::make_unique<ItemTimerTestTimer>();
        m_owned->base = AgentGetSyncTime();
    }
    void TearDown() override {
        Drain();
        m_owned.reset(); // leaves the queue while the context lives
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    // Cancels whatever is left, whoever it belongs to.
    void Drain() {
        // Cancel removes one entry of the given object per call, so it is repeated. A call that
        // logs nothing means that this object has none left, and the loop goes on to the next one.
        for (void* object : {static_cast<void*>(s_itTimerA), static_cast<void*>(s_itTimerB)})
            while (!m_owned->IsEmpty()) {
                const size_t before = m_owned->log.size();
                m_owned->Cancel(object);
                if (m_owned->log.size() == before)
                    break;
            }
    }
    static void Advance(uint32_t ms) {
        AgentContextGet()->world[WORLD_SYNC].timerQueue.Advance(ms);
    }
    static CAgentTimerQueue& Queue() { return AgentContextGet()->world[WORLD_SYNC].timerQueue; }

    PropContext* m_context = nullptr;
    std::unique_ptr<ItemTimerTestTimer> m_owned;
};

TEST_F(ItemTimerTest, EntriesFireEarliestFirstAndEqualTimesNewestFirst) {
    m_owned->Add(s_itTimerA, 500, 1);
    m_owned->Add(s_itTimerA, 100, 2);
    m_owned->Add(s_itTimerB, 300, 3);
    m_owned->Add(s_itTimerB, 300, 4); // same time: runs before 3
    EXPECT_EQ(m_owned->GetTargetMs(), m_owned->base + 100);
    EXPECT_EQ(Queue().Count(), 1u); // one queue entry for all four
    Advance(99);
    EXPECT_TRUE(m_owned->log.empty());
    Advance(1);
    // This single step crosses both 300 and 500, yet each callback sees the clock at its own due
    // time.
    Advance(400);
    EXPECT_EQ(m_owned->log, (std::vector<std::string>{"timer 2 @100 a", "timer 4 @300 b",
                                                      "timer 3 @300 b", "timer 1 @500 a"}));
    EXPECT_TRUE(m_owned->IsEmpty());
    EXPECT_FALSE(m_owned->IsLinked());
}

TEST_F(ItemTimerTest, DelayZeroRunsInsideAddAndKeepsNothing) {
    m_owned->Add(s_itTimerA, 0, 7);
    EXPECT_EQ(m_owned->log, (std::vector<std::string>{"timer 7 @0 a"}));
    EXPECT_TRUE(m_owned->IsEmpty());
    EXPECT_FALSE(m_owned->IsLinked());
    // One millisecond is an entry.
    m_owned->Add(s_itTimerA, 1, 8);
    EXPECT_TRUE(m_owned->IsLinked());
    Advance(1);
    EXPECT_EQ(m_owned->log.back(), "timer 8 @1 a");
}

TEST_F(ItemTimerTest, CancelRearmsForTheNextOrLeavesTheQueue) {
    m_owned->Add(s_itTimerA, 100, 1);
    m_owned->Add(s_itTimerB, 200, 2);
    m_owned->Add(s_itTimerA, 300, 3);
    m_owned->Cancel(s_itTimerA); // the first entry: the timer moves to 200
    EXPECT_EQ(m_owned->log, (std::vector<std::string>{"cancel 1 a"}));
    EXPECT_EQ(m_owned->GetTargetMs(), m_owned->base + 200);
    m_owned->Cancel(s_itTimerA); // a later entry: the timer stays at 200
    EXPECT_EQ(m_owned->log.back(), "cancel 3 a");
    EXPECT_EQ(m_owned->GetTargetMs(), m_owned->base + 200);
    m_owned->Cancel(s_itTimerA); // none left for a: nothing
    EXPECT_EQ(m_owned->log.size(), 2u);
    m_owned->Cancel(s_itTimerB); // the last one: out of the queue
    EXPECT_EQ(m_owned->log.back(), "cancel 2 b");
    EXPECT_FALSE(m_owned->IsLinked());
    EXPECT_EQ(Queue().Count(), 0u);
    // Runs past all three original due times: a cancelled entry must not fire later.
    Advance(500);
    EXPECT_EQ(m_owned->log.size(), 3u);
}

TEST_F(ItemTimerTest, AnEntryAddedWhileFiringIsKept) {
    m_owned->addFromTimer = s_itTimerB;
    m_owned->Add(s_itTimerA, 10, 1);
    Advance(10);
    EXPECT_TRUE(m_owned->IsLinked());
    // The entry was added at 10 with a delay of 50, so it is due at 60, exactly where this step
    // ends.
    Advance(50);
    EXPECT_EQ(m_owned->log, (std::vector<std::string>{"timer 1 @10 a", "timer 99 @60 b"}));
    EXPECT_FALSE(m_owned->IsLinked());
}

TEST_F(ItemTimerTest, DueTimesCompareAcrossTheClocksWrap) {
    Queue().SetTime(0xFFFFFFFF - 50);
    // Read again because SetTime moved the clock away from the value taken in SetUp.
    m_owned->base = AgentGetSyncTime();
    // The clock stands at 0xFFFFFFCD, so this entry is due at 0x31 and the next at 0xFFFFFFE1. A
    // plain unsigned comparison would put this one first, although it is due 80 ms later.
    m_owned->Add(s_itTimerA, 100, 1); // due past the wrap
    m_owned->Add(s_itTimerB, 20, 2);  // due before it
    Advance(200);
    EXPECT_EQ(m_owned->log, (std::vector<std::string>{"timer 2 @20 b", "timer 1 @100 a"}));
}

using ItemTimerDeathTest = ItemTimerTest;

// The timer is created and deleted in the child process, so the fixture's own timer stays empty.
// The pattern is a regular expression, hence the escaped parentheses.
TEST_F(ItemTimerDeathTest, DestroyedWithEntriesAsserts) {
    EXPECT_DEATH(
        {
            auto* timer = new ItemTimerTestTimer;
            timer->Add(s_itTimerA, 10, 1);
            delete timer;
        },
        "!m_list.Head\\(\\)");
}

} // namespace
