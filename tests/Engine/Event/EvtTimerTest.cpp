#include "Engine/Event/EvtApi.h"

#include "Engine/Event/EvtTestUtil.h"

#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Time.h"

#include <algorithm>
#include <memory>

namespace {

using namespace evt_test;

struct Fired {
    uint32_t param;
    float seconds;
    float ms;
    uint32_t clock;
};
std::vector<Fired>& FiredLog() {
    static std::vector<Fired> fired;
    return fired;
}

void ITimerTestHandler(const EventInfo* info, const void* payload) {
    EXPECT_EQ(info->id, uint32_t(EVENT_TIMER));
    EXPECT_EQ(info->mode, 0u);
    EXPECT_EQ(info->stop, nullptr);
    EventTimerInfo timer;
    std::memcpy(&timer, payload, sizeof(timer));
    FiredLog().push_back({timer.param, timer.seconds, timer.ms, TimeGetMs()});
    Log().push_back(std::string("t").append(std::to_string(timer.param)));
}

// Re-arms itself with no delay twice (same draw step), then with 1 ms.
int s_rearms;
void IRearm(const EventInfo*, const void*) {
    Log().push_back("r");
    if (++s_rearms < 3)
        EventTimerSet(0, &IRearm, 0);
    else if (s_rearms == 3)
        EventTimerSet(0.001f, &IRearm, 0);
}

// A started interactive context whose tick handler runs what the test asks for.
class EventTimerTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        F().ms = StartMs();
        FiredLog().clear();
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            EventHandlerAdd(EVENT_TICK, &Handler, 0);
            EventHandlerAdd(EVENT_DRAW, &Handler, 0);
        };
        Create();
        Start();
    }
    virtual uint32_t StartMs() { return 1000; }
    // One turn after `stepMs`, running `inTick` in its tick handler.
    void Turn(uint32_t stepMs, std::function<void()> inTick = nullptr) {
        static std::function<void()> s_inTick;
        s_inTick = std::move(inTick);
        Hooks()[EVENT_TICK] = [](const EventInfo*, const void*) {
            if (s_inTick)
                s_inTick();
        };
        F().ms += stepMs;
        Run();
        s_inTick = nullptr;
    }
};

TEST_F(EventTimerTest, DelayIsTruncatedAndFiresBeforeTheDraw) {
    struct Case {
        float seconds;
        uint32_t turnsUntilFired; // turns of 1 ms after the one that sets it
    };
    const Case cases[] = {
        {0.0009f, 0},             // 0 ms: the same turn's draw step
        {0.0f, 0},    {-1.0f, 0}, // already past
        {0.0019f, 1},             // 1 ms
        {0.005f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Log().clear();
        FiredLog().clear();
        Turn(1, [&] { EventTimerSet(c.seconds, &ITimerTestHandler, 9); });
        for (uint32_t turn = 0; turn < c.turnsUntilFired; ++turn) {
            EXPECT_TRUE(FiredLog().empty());
            Turn(1);
        }
        ASSERT_EQ(FiredLog().size(), 1u);
        // Fired in the draw step, before the draw handlers.
        ASSERT_GE(Log().size(), 3u);
        EXPECT_EQ(Log()[Log().size() - 2], "t9");
        EXPECT_EQ(Log().back(), "2");
    }
}

TEST_F(EventTimerTest, DelaysOutOfTheClockRangeAreHeldAtItsEdge) {
    Turn(1, [] {
        EventTimerSet(1e30f, &ITimerTestHandler, 1);  // far future: never within a turn
        EventTimerSet(-1e30f, &ITimerTestHandler, 2); // far past: due at once
    });
    ASSERT_EQ(FiredLog().size(), 1u);
    EXPECT_EQ(FiredLog()[0].param, 2u);
    for (int turn = 0; turn < 10; ++turn)
        Turn(600000);
    EXPECT_EQ(FiredLog().size(), 1u);
}

TEST_F(EventTimerTest, DuplicatesAreKeptAndKillRemovesOne) {
    Turn(1, [] {
        EventTimerSet(0.002f, &ITimerTestHandler, 1);
        EventTimerSet(0.002f, &ITimerTestHandler, 1);
        EventTimerSet(0.002f, &ITimerTestHandler, 2);
        EventTimerKill(&ITimerTestHandler, 1);
        EventTimerKill(&ITimerTestHandler, 3); // none: nothing happens
        EventTimerKill(&Handler, 2);           // other handler: nothing happens
    });
    Turn(5);
    ASSERT_EQ(FiredLog().size(), 2u);
    std::vector<uint32_t> params = {FiredLog()[0].param, FiredLog()[1].param};
    std::sort(params.begin(), params.end());
    EXPECT_EQ(params, std::vector<uint32_t>({1, 2}));
}

TEST_F(EventTimerTest, AClockStepFiresEveryDueTimerInOrderWithItsTimes) {
    uint32_t setAt = 0;
    Turn(1, [&] {
        setAt = TimeGetMs();
        EventTimerSet(120.0f, &ITimerTestHandler, 3);
        EventTimerSet(0.25f, &ITimerTestHandler, 1);
        EventTimerSet(60.0f, &ITimerTestHandler, 2);
        EventTimerSet(700.0f, &ITimerTestHandler, 4); // past the longest turn
    });
    // Twenty minutes pass; the turn reports ten.
    Turn(1200000);
    ASSERT_EQ(FiredLog().size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(FiredLog()[i].param, i + 1);
        EXPECT_EQ(FiredLog()[i].clock, setAt + 600000);
        EXPECT_FLOAT_EQ(FiredLog()[i].ms, 600000.0f);
        EXPECT_FLOAT_EQ(FiredLog()[i].seconds, 600.0f);
    }
    Turn(100000);
    ASSERT_EQ(FiredLog().size(), 4u);
    EXPECT_FLOAT_EQ(FiredLog()[3].seconds, 700.0f);
}

// The timers' heap keeps the base priority queue's rules, ties included: the same
// sets and kills fire in the same order as that queue gives. Delays of few values
// make many ties; kills take timers out of the middle.
TEST_F(EventTimerTest, FiringOrderIsThePriorityQueuesOnTies) {
    struct Ref {
        uint32_t param;
        CPriorityTime priority;
    };
    TPriQ<Ref, CPriorityTime> ref(LinkOffset<Ref>(&Ref::priority));
    std::vector<std::unique_ptr<Ref>> refs;
    std::vector<uint32_t> expected;
    uint32_t seed = 99;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    uint32_t now = 0;
    for (uint32_t turn = 0; turn < 40; ++turn) {
        Turn(1, [&] {
            now = TimeGetMs();
            for (uint32_t i = 0, n = next(40); i < n; ++i) {
                const uint32_t param = 1000 * turn + i, delayMs = next(5);
                EventTimerSet(float(delayMs) / 1000.0f + 0.0005f, &ITimerTestHandler, param);
                refs.push_back(std::make_unique<Ref>());
                refs.back()->param = param;
                refs.back()->priority.m_priority = now + delayMs;
                ref.Add(refs.back().get());
            }
            for (uint32_t k = 0, n = next(3); k < n && ref.Count(); ++k) {
                const uint32_t param = ref[next(ref.Count())]->param;
                EventTimerKill(&ITimerTestHandler, param);
                for (uint32_t index = 0; index < ref.Count(); ++index) {
                    if (ref[index]->param == param) {
                        ref.Remove(index);
                        break;
                    }
                }
            }
        });
        // This turn's draw step fired what was due at its clock.
        while (ref.Head() && int32_t(ref.Head()->priority.m_priority - now) <= 0)
            expected.push_back(ref.Dequeue()->param);
    }
    Turn(100);
    while (ref.Head())
        expected.push_back(ref.Dequeue()->param);
    std::vector<uint32_t> fired;
    for (const Fired& f : FiredLog())
        fired.push_back(f.param);
    EXPECT_GT(expected.size(), 500u);
    EXPECT_EQ(fired, expected);
}

TEST_F(EventTimerTest, SetFromATimerHandler) {
    s_rearms = 0;
    Turn(1, [] { EventTimerSet(0, &IRearm, 0); });
    EXPECT_EQ(Joined(), "1 r r r 2");
    Log().clear();
    Turn(1);
    EXPECT_EQ(Joined(), "1 r 2");
}

// The context clock starts at the creation time: just below the wrap here.
class EventTimerWrapTest : public EventTimerTest {
protected:
    uint32_t StartMs() override { return 0xFFFFFF00; }
};

TEST_F(EventTimerWrapTest, DueTimesOrderAcrossTheContextClockWrap) {
    Turn(1, [] {
        ASSERT_EQ(TimeGetMs(), 0xFFFFFF01u);
        EventTimerSet(0.300f, &ITimerTestHandler, 2); // due at 0x2D, after the wrap
        EventTimerSet(0.200f, &ITimerTestHandler, 1); // due at 0xFFFFFFC9, before it
    });
    Turn(199);
    EXPECT_TRUE(FiredLog().empty());
    Turn(1);
    ASSERT_EQ(FiredLog().size(), 1u);
    EXPECT_EQ(FiredLog()[0].param, 1u);
    Turn(99);
    EXPECT_EQ(FiredLog().size(), 1u);
    Turn(1);
    ASSERT_EQ(FiredLog().size(), 2u);
    EXPECT_EQ(FiredLog()[1].param, 2u);
    EXPECT_FLOAT_EQ(FiredLog()[1].seconds, 0.3f);
}

TEST_F(EventTimerTest, PendingTimersAreFreedWithTheContext) {
    Turn(1, [] { EventTimerSet(1000.0f, &ITimerTestHandler, 1); });
    EventQuit();
    Turn(1);
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    EXPECT_TRUE(FiredLog().empty());
}

} // namespace
