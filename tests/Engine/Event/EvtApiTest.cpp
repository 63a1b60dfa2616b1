#include "Engine/Event/EvtApi.h"

#include "Engine/Event/EvtTestUtil.h"

#include <atomic>
#include <thread>

namespace {

using namespace evt_test;

using EventSchedulerTest = EventTest;

TEST_F(EventSchedulerTest, QuitWithoutContextSignalsShutdownAtOnce) {
    EventQuit();
    EXPECT_EQ(F().shutdowns, 1);
    EXPECT_TRUE(EventTestIsQuitSet());
    // A context created after the quit would never run: it ends at once instead of
    // keeping shut-down waiting.
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    EXPECT_EQ(F().shutdowns, 2);
    EXPECT_TRUE(Log().empty());
}

TEST_F(EventSchedulerTest, ContextLivesFromCreationToItsCloseTurn) {
    const char param[] = "login";
    EventContext* context = Create(sizeof(param), param);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(EventTestGetContextCount(), 1u);
    EXPECT_EQ(F().idleAdds, 1);
    EXPECT_TRUE(EventTestIsQueued(context));
    EXPECT_EQ(EventTestGetDue(context), F().ms);

    Hooks()[EVENT_START] = [&](const EventInfo* info, const void* payload) {
        EventStartHdr hdr;
        std::memcpy(&hdr, payload, sizeof(hdr));
        EXPECT_EQ(info->bytes, sizeof(hdr) + sizeof(param));
        EXPECT_EQ(info->mode, EVENT_MODE_LIVE);
        EXPECT_EQ(hdr.ms, 1000u);
        EXPECT_EQ(hdr.paramBytes, sizeof(param));
        EXPECT_NE(hdr.realTime, 0u);
        EXPECT_STREQ(static_cast<const char*>(payload) + sizeof(hdr), param);
        EXPECT_EQ(EventContextGetActive(), context);
        EventHandlerAdd(EVENT_TICK, &Handler, 0);
        EventHandlerAdd(EVENT_DRAW, &Handler, 0);
        EventHandlerAdd(EVENT_CLOSE, &Handler, 0);
    };
    EXPECT_EQ(Run(), 0u);
    EXPECT_EQ(Joined(), "4"); // the first turn only starts it
    EXPECT_TRUE(EventTestGetFlags(context) & EVENT_CONTEXT_STARTED);
    EXPECT_TRUE(PropIsDefault()); // the worker leaves without a context

    F().ms += 16;
    Run();
    EXPECT_EQ(Joined(), "4 1 2");

    EventQuit();
    EXPECT_EQ(F().shutdowns, 0);
    F().ms += 16;
    Run();
    EXPECT_EQ(Joined(), "4 1 2 6");
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    EXPECT_EQ(F().idleRemoves, 1);
    EXPECT_EQ(F().shutdowns, 1);
}

TEST_F(EventSchedulerTest, ContextRequeuedDuringACallWaitsForTheNextCall) {
    Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        EventHandlerAdd(EVENT_TICK, &Handler, 0);
    };
    Create();
    Start();
    // Unpaced: each call runs exactly one turn, back to back, with no sleep.
    for (int call = 0; call < 5; ++call)
        EXPECT_EQ(Run(), 0u);
    EXPECT_EQ(Joined(), "1 1 1 1 1");
    EXPECT_TRUE(F().sleeps.empty());
}

TEST_F(EventSchedulerTest, InteractiveContextStaysWithItsFirstWorker) {
    EventContext* context = Create();
    EXPECT_EQ(EventSchedulerIdleProc(F().ms, 2), 0u);
    EXPECT_EQ(EventTestGetOwner(context), 2u);
    EXPECT_EQ(Joined(), "4");
    // The other worker is told to look again soon and runs nothing.
    EXPECT_EQ(EventSchedulerIdleProc(F().ms, 1), 1u);
    EXPECT_EQ(Joined(), "4");
    EXPECT_TRUE(F().sleeps.empty());
    EXPECT_EQ(EventTestGetOwner(context), 2u);
}

std::atomic<bool> s_passDuringCreation;
std::atomic<uint32_t> s_passWish;

// The idle procedure is added (and a worker woken) before the new context is queued. A
// worker's pass in between finds no context queued and must not sleep for good: nothing
// else wakes it for the context.
TEST_F(EventSchedulerTest, PassBeforeANewContextIsQueuedLooksAgainSoon) {
    EventTestSeams seams = {};
    // Read while the context is made, after it is counted and before it is queued.
    seams.systemMs = [] {
        if (s_passDuringCreation.exchange(false))
            std::thread([] { s_passWish = EventSchedulerIdleProc(F().ms, 1); }).join();
        return F().ms;
    };
    seams.microseconds = [] { return F().us; };
    seams.sleep = [](uint32_t ms) { F().sleeps.push_back(ms); };
    seams.signalShutdown = [] { F().shutdowns++; };
    seams.idleProcAdd = [](uint32_t (*)(uint32_t, uint32_t)) { F().idleAdds++; };
    seams.idleProcRemove = [](uint32_t (*)(uint32_t, uint32_t)) { F().idleRemoves++; };
    EventTestSetSeams(&seams);
    s_passWish = 0;
    s_passDuringCreation = true;
    EventContext* context = Create();
    ASSERT_FALSE(s_passDuringCreation);
    EXPECT_EQ(F().idleAdds, 1);
    EXPECT_LE(s_passWish, 16u);
    EXPECT_EQ(Joined(), "");
    EXPECT_EQ(Run(), 0u);
    EXPECT_EQ(Joined(), "4");
    EXPECT_TRUE(EventTestIsQueued(context));
}

// Pacing at 100 turns per second (a period of 10,000 microseconds). Each step is
// one scheduler call at a millisecond and microsecond time, in order.
TEST_F(EventSchedulerTest, PacingSleepsYieldsAndSpins) {
    EventSetPacingRate(100);
    Create();
    int turns = 0;
    Hooks()[EVENT_START] = [&](const EventInfo*, const void*) {
        EventHandlerAdd(EVENT_TICK, &Handler, 0);
    };
    Hooks()[EVENT_TICK] = [&](const EventInfo*, const void*) { turns++; };
    struct Step {
        uint32_t ms;
        uint64_t us;
        uint64_t usStep;
        int turns; // turns run so far
        int sleep; // the sleep of this call, -1 for none
        const char* what;
    };
    const Step steps[] = {
        {1000, 20000, 0, 0, 1, "first turn: 10 ms of the period remain"},
        {1005, 25000, 0, 0, 1, "due in 5 ms: sleeps 1 ms"},
        {1009, 29000, 0, 0, 0, "due in 1 ms: yields"},
        {1010, 29500, 0, 0, 0, "due, 500 us of the period left: yields"},
        {1010, 29800, 10, 1, 1, "due, 200 us left: spins, runs, then waits"},
        {1020, 41000, 0, 2, 1, "late: runs at once"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        F().ms = step.ms;
        F().us = step.us;
        F().usStep = step.usStep;
        F().sleeps.clear();
        EXPECT_EQ(Run(), 0u); // the owning worker never reports a wait
        EXPECT_EQ(turns, step.turns);
        if (step.sleep < 0) {
            EXPECT_TRUE(F().sleeps.empty());
        } else {
            ASSERT_EQ(F().sleeps.size(), 1u);
            EXPECT_EQ(F().sleeps[0], uint32_t(step.sleep));
        }
    }
    // The spin ended at the period, not before it.
    EXPECT_GE(F().us, 41000u);
}

TEST_F(EventSchedulerTest, OtherContextsSleepUntilDueAtMost16Ms) {
    EventContext* context = CreateOther();
    Hooks()[EVENT_START] = [&](const EventInfo*, const void*) {
        EventTimerSet(0.005f, &Handler, 7);
        EventHandlerAdd(EVENT_APP, &Handler, 0);
    };
    // Start turn: the timer makes it due 5 ms later.
    EXPECT_EQ(Run(), 5u);
    EXPECT_EQ(EventTestGetDue(context), 1005u);
    F().ms = 1002;
    EXPECT_EQ(Run(), 3u);
    // Nothing pending: the context's own wait of ten minutes, capped so that a post
    // is seen soon.
    F().ms = 1005;
    EXPECT_EQ(Run(), 16u);
    EXPECT_EQ(Joined(), "4 40");
    EXPECT_EQ(EventTestGetDue(context), 1005u + EVENT_NEXT_WAIT_MS);
    EXPECT_EQ(Run(), 16u);
    // A post wakes it at once.
    F().ms = 1010;
    EXPECT_EQ(EventPost(context, 0, 99, nullptr, 0), 1u);
    EXPECT_EQ(EventTestGetDue(context), 1010u);
    EXPECT_EQ(Run(), 16u);
    EXPECT_EQ(Joined(), "4 40 35");
    EXPECT_TRUE(F().sleeps.empty());
}

TEST_F(EventSchedulerTest, DueTimesOrderAcrossTheClockWrapThenBySequence) {
    Hooks()[EVENT_START] = [](const EventInfo*, const void* payload) {
        char name = static_cast<const char*>(payload)[sizeof(EventStartHdr)];
        Log().push_back(std::string(1, name));
        EventHandlerAdd(EVENT_TICK, name == 'A' ? &Named<'a'> : &Named<'b'>, 0);
    };
    F().ms = 0xFFFFFFF0;
    EventTestContextCreate(0, &Handler, 1, "A");
    F().ms = 0x10;
    EventContext* b = EventTestContextCreate(0, &Handler, 1, "B");
    F().ms = 0xFFFFFFF0;
    Log().clear();
    Run(); // 0x10 lies after the wrap: only A is due
    EXPECT_EQ(Joined(), "4 A");
    EXPECT_TRUE(EventTestIsQueued(b));
    // Both due at one time: B's sequence number is older than A's from its re-queue.
    EventWakeAll(0x20);
    F().ms = 0x20;
    Run();
    EXPECT_EQ(Joined(), "4 A 4 B a");
}

TEST_F(EventSchedulerTest, EndOfTheInteractiveContextClosesTheOthers) {
    static int s_shutdownProcCalls;
    static EventContext* s_interactive;
    s_shutdownProcCalls = 0;
    EventSetShutdownProc([] { s_shutdownProcCalls++; });
    Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        EventHandlerAdd(EVENT_CLOSE, &Handler, 0);
        EventHandlerAdd(EVENT_TICK, &Handler, 0);
    };
    Hooks()[EVENT_TICK] = [](const EventInfo*, const void*) {
        if (EventContextGetActive() == s_interactive)
            EventContextClose();
    };
    s_interactive = Create();
    CreateOther();
    Run();
    EXPECT_EQ(Joined(), "4 4");
    F().ms += 1;
    Run();
    // The close drained in the interactive turn skips its draw and ends it; that
    // sets the quit flag, so the other closes in the same call.
    EXPECT_EQ(Joined(), "4 4 1 6 6");
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    EXPECT_EQ(s_shutdownProcCalls, 1);
    EXPECT_EQ(F().shutdowns, 1);
    EXPECT_EQ(F().idleRemoves, 1);
}

} // namespace
