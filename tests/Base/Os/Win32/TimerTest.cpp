/*
 * Exercises the timers with real threads and short real delays: scheduling, re-arming, deletion,
 * negative delays, clock wrap and what is asserted on misuse or at exit. Each procedure runs
 * outside the test's own flow and reports through a probe or the shared s_fired list, which the
 * test polls with IoTestWaitFor. Where a call must not happen, the test sleeps long enough for a
 * wrong one to show. Probes live on the test's stack, so a timer has to be finished with its probe
 * before the test returns.
 */
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Prop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Parameter of the test procedures: counts calls and returns the scripted delays.
struct CTimerProbe {
    IoTimer* timer = nullptr;
    std::atomic<int> calls{0};
    std::vector<int32_t> delays; // one per call; -1 after the end
    // Once false it stays false, so a single call in the wrong context is enough to fail the test.
    std::atomic<bool> contextOk{true};
    PropContext* context = nullptr;
    // Stretches each call so that a test can act while the procedure is still inside.
    uint32_t sleepMs = 0;
    std::atomic<bool> inside{false};
};

// Plays back the script: call number n returns delays[n], and calls past the end return
// IO_TIMER_NEVER. With an empty script the timer therefore runs once each time it is set.
int32_t IProbeProc(void* param) {
    auto* probe = static_cast<CTimerProbe*>(param);
    probe->inside = true;
    if (PropContextGet() != probe->context)
        probe->contextOk = false;
    int call = probe->calls;
    if (probe->sleepMs)
        Sleep(probe->sleepMs);
    int32_t next = call < int(probe->delays.size()) ? probe->delays[call] : IO_TIMER_NEVER;
    probe->inside = false;
    // Counted last, after inside is cleared and the delay is copied to a local: a test that sees
    // the new count knows that this call no longer touches the probe.
    probe->calls++;
    return next;
}

TEST(TimerTest, PeriodicTimerRunsInItsContextUntilItReturnsMinusOne) {
    CTimerProbe probe;
    probe.context = PropContextCreate(PROP_FLAG_BARE);
    probe.delays = {0, 5, 1, IO_TIMER_NEVER};
    IoTimerCreate(&probe.timer, IProbeProc, 1, &probe, probe.context);
    EXPECT_TRUE(IoTestWaitFor([&] { return probe.calls == 4; }));
    // Time for an unwanted fifth call to show up.
    Sleep(50);
    EXPECT_EQ(probe.calls, 4); // -1: not again until IoTimerSet
    EXPECT_TRUE(probe.contextOk);
    // The fifth call is past the four scripted delays, so it returns IO_TIMER_NEVER and the timer
    // stops again.
    IoTimerSet(probe.timer, 0, 0);
    EXPECT_TRUE(IoTestWaitFor([&] { return probe.calls == 5; }));
    // The procedure uses both the probe and the context, so the deletion must wait for it before
    // the context is destroyed.
    IoTimerDelete(probe.timer, IO_TIMER_DELETE_WAIT);
    PropContextDestroy(probe.context);
}

TEST(TimerTest, FirstDelayMinusOneWaitsForSet) {
    CTimerProbe probe;
    IoTimerCreate(&probe.timer, IProbeProc, IO_TIMER_NEVER, &probe, nullptr);
    Sleep(50);
    EXPECT_EQ(probe.calls, 0);
    IoTimerSet(probe.timer, 10, 0);
    EXPECT_TRUE(IoTestWaitFor([&] { return probe.calls == 1; }));
    IoTimerDelete(probe.timer, IO_TIMER_DELETE_WAIT);
}

TEST(TimerTest, SetOnlyIfEarlierNeverDelaysAndMinusOneDequeues) {
    CTimerProbe probe;
    IoTimerCreate(&probe.timer, IProbeProc, 100000, &probe, nullptr);
    IoTimerSet(probe.timer, 200000, IO_TIMER_SET_ONLY_IF_EARLIER); // later: unchanged
    IoTimerSet(probe.timer, 20, IO_TIMER_SET_ONLY_IF_EARLIER);     // earlier: moved
    EXPECT_TRUE(IoTestWaitFor([&] { return probe.calls == 1; }));

    IoTimerSet(probe.timer, 30, 0);
    // Never counts as later than any time, so with this flag it cannot cancel the pending 30 ms.
    IoTimerSet(probe.timer, IO_TIMER_NEVER, IO_TIMER_SET_ONLY_IF_EARLIER); // kept
    EXPECT_TRUE(IoTestWaitFor([&] { return probe.calls == 2; }));

    IoTimerSet(probe.timer, 30, 0);
    IoTimerSet(probe.timer, IO_TIMER_NEVER, 0); // taken out
    // Well past the 30 ms at which the timer would have run had it stayed queued.
    Sleep(100);
    EXPECT_EQ(probe.calls, 2);
    IoTimerDelete(probe.timer, 0);
}

TEST(TimerTest, NegativeDelayIsLoggedOncePerTimerAndMeansTwoMinutes) {
    CTimerProbe probe;
    IoTimerCreate(&probe.timer, IProbeProc, IO_TIMER_NEVER, &probe, nullptr);
    CLogCapture capture;
    IoTimerSet(probe.timer, -5, 0);
    IoTimerSet(probe.timer, -7, 0);
    std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("Error: ExeTimer: negative sleep from "));
    // The first and last match being the same position means one message for the two calls; the
    // check above rules out that both are npos.
    EXPECT_EQ(log.find("negative sleep"), log.rfind("negative sleep"));
    // A negative delay taken as already due would run the procedure within this time.
    Sleep(100);
    EXPECT_EQ(probe.calls, 0);
    IoTimerDelete(probe.timer, 0);
}

// A procedure that returns a negative delay gets the same treatment.
TEST(TimerTest, NegativeReturnedDelayIsLoggedAndPostponed) {
    CTimerProbe probe;
    probe.delays = {-20};
    CLogCapture capture;
    IoTimerCreate(&probe.timer, IProbeProc, 0, &probe, nullptr);
    EXPECT_TRUE(IoTestWaitFor([&] { return probe.calls == 1; }));
    // The count rises before the procedure returns, so its result may not have been handled yet.
    // The pause leaves time for the message, and for a wrong second call.
    Sleep(50);
    std::string log = capture.Take();
    EXPECT_THAT(log, HasSubstr("ExeTimer: negative sleep from "));
    EXPECT_EQ(probe.calls, 1);
    IoTimerDelete(probe.timer, 0);
}

TEST(TimerTest, DeleteWhileRunningWaitsAndTheProcedureIsNotCalledAgain) {
    CTimerProbe probe;
    probe.sleepMs = 100;
    // Delays of 0 ask for another call at once, so only the deletion can prevent one.
    probe.delays = {0, 0, 0};
    IoTimerCreate(&probe.timer, IProbeProc, 0, &probe, nullptr);
    // Deleting before the procedure has been entered would not test the wait.
    ASSERT_TRUE(IoTestWaitFor([&] { return probe.inside.load(); }));
    IoTimerDelete(probe.timer, IO_TIMER_DELETE_WAIT);
    EXPECT_FALSE(probe.inside);
    int calls = probe.calls;
    EXPECT_EQ(calls, 1);
    // A further call would take 100 ms before it is counted, so the pause has to be longer than
    // that.
    Sleep(150);
    EXPECT_EQ(probe.calls, calls);
}

// Procedures that delete or re-arm their own timer.
struct CSelfProbe {
    IoTimer* timer = nullptr;
    std::atomic<int> calls{0};
    int32_t setDelay = 0;
    int32_t returned = 0;
    DWORD lastCall = 0;
};

// Needs probe->timer to be filled in by the time the procedure runs. The deletion must not wait
// here, since it would be waiting for this very call to return.
int32_t ISelfDeleteProc(void* param) {
    auto* probe = static_cast<CSelfProbe*>(param);
    probe->calls++;
    IoTimerDelete(probe->timer, 0);
    return 0; // would run again at once, but the deletion comes first
}

// Re-arms on calls 1 and 2 only. After call 3 just the returned delay counts, which ends the quick
// series.
int32_t ISelfSetProc(void* param) {
    auto* probe = static_cast<CSelfProbe*>(param);
    probe->lastCall = GetTickCount();
    if (++probe->calls < 3)
        IoTimerSet(probe->timer, probe->setDelay, 0);
    return probe->returned;
}

// The test does not delete the timer itself: the procedure already has, and a second deletion is
// an assertion.
TEST(TimerTest, ProcedureDeletingItselfIsNotCalledAgain) {
    CSelfProbe probe;
    IoTimerCreate(&probe.timer, ISelfDeleteProc, 0, &probe, nullptr);
    EXPECT_TRUE(IoTestWaitFor([&] { return probe.calls == 1; }));
    Sleep(50);
    EXPECT_EQ(probe.calls, 1);
}

TEST(TimerTest, ProcedureReArmingItselfGetsTheEarlierTime) {
    CSelfProbe probe;
    probe.setDelay = 10;     // its own IoTimerSet: soon
    probe.returned = 100000; // its result: much later
    IoTimerCreate(&probe.timer, ISelfSetProc, 0, &probe, nullptr);
    // Calls 2 and 3 come from the 10 ms set inside the procedure; had the returned 100000 won, the
    // second would be 100 seconds away.
    EXPECT_TRUE(IoTestWaitFor([&] { return probe.calls == 3; }));
    IoTimerDelete(probe.timer, IO_TIMER_DELETE_WAIT);
}

// Guards s_fired while timers may fire. The test touches the list without it only before creating
// a timer or after a deletion that waited.
std::mutex s_orderMutex;
std::vector<int> s_fired;
// The parameter is a small number cast to a pointer, never dereferenced; it records which timer
// fired.
int32_t IOrderProc(void* param) {
    std::lock_guard<std::mutex> guard(s_orderMutex);
    s_fired.push_back(int(uintptr_t(param)));
    return IO_TIMER_NEVER;
}

TEST(TimerTest, DueTimesAcrossTheClockWrapKeepTheirOrder) {
    // Deletions are carried out when the thread next looks at its lists: a timer that
    // falls due now makes it look, so no earlier test's timer is left queued on the
    // old time scale.
    s_fired.clear();
    IoTimer* flush;
    IoTimerCreate(&flush, IOrderProc, 0, reinterpret_cast<void*>(0), nullptr);
    ASSERT_TRUE(IoTestWaitFor([] {
        std::lock_guard<std::mutex> guard(s_orderMutex);
        return s_fired.size() == 1;
    }));
    IoTimerDelete(flush, IO_TIMER_DELETE_WAIT);
    s_fired.clear();
    // Timers' clock 250 ms below 2^32: one due before the wrap, two after it.
    IoTimerTestSetClockSkew(0xFFFFFF06u - IoTimeGetMs());
    // The clock starts at 0xFFFFFF06, so delays of 100, 300 and 400 fall due at 0xFFFFFF6A, 50 and
    // 150. Comparing these as plain unsigned numbers would fire 2, 3, 1. They are created in the
    // order 3, 1, 2 so that creation order cannot pass for due order.
    IoTimer* timers[3];
    IoTimerCreate(&timers[0], IOrderProc, 400, reinterpret_cast<void*>(3), nullptr);
    IoTimerCreate(&timers[1], IOrderProc, 100, reinterpret_cast<void*>(1), nullptr);
    IoTimerCreate(&timers[2], IOrderProc, 300, reinterpret_cast<void*>(2), nullptr);
    EXPECT_TRUE(IoTestWaitFor([] {
        std::lock_guard<std::mutex> guard(s_orderMutex);
        return s_fired.size() == 3;
    }));
    for (IoTimer* timer : timers)
        IoTimerDelete(timer, IO_TIMER_DELETE_WAIT);
    // Restored only after the timers are gone, as their due times belong to the skewed clock.
    IoTimerTestSetClockSkew(0);
    EXPECT_THAT(s_fired, ElementsAre(1, 2, 3));
}

// Takes the address of the timer variable, because the timer does not exist yet when the parameter
// is passed to IoTimerCreate.
int32_t IDeleteSelfWaitingProc(void* param) {
    IoTimerDelete(*static_cast<IoTimer**>(param), IO_TIMER_DELETE_WAIT);
    return IO_TIMER_NEVER;
}

TEST(TimerDeathTest, ProcedureDeletingItselfWithWaitIsAnAssertion) {
    EXPECT_EXIT(
        {
            IoTestWatchdog(60000);
            static IoTimer* timer;
            IoTimerCreate(&timer, IDeleteSelfWaitingProc, 0, &timer, nullptr);
            Sleep(50000); // the timer thread may wait long on a loaded machine
        },
        ExitedWithCode(1), HasSubstr("Assertion: IoTimerDelete wait from the timer's own"));
}

// The first deletion leaves the timer linked for deletion, and the second call finds it in that
// state.
TEST(TimerDeathTest, DeletingTwiceIsAnAssertion) {
    EXPECT_EXIT(
        {
            IoTimer* timer;
            IoTimerCreate(&timer, IOrderProc, IO_TIMER_NEVER, nullptr, nullptr);
            IoTimerDelete(timer, 0);
            IoTimerDelete(timer, 0);
        },
        ExitedWithCode(1), HasSubstr("Assertion: !timer->deleteLink.IsLinked()"));
}

// The long delay keeps the timer queued when the process exits.
TEST(TimerDeathTest, TimerLeftQueuedAtExitIsAnAssertion) {
    EXPECT_EXIT(
        {
            IoTestWatchdog(20000);
            IoInitialize();
            IoTimer* timer;
            IoTimerCreate(&timer, IOrderProc, 100000, nullptr, nullptr);
            std::exit(0);
        },
        ExitedWithCode(1), HasSubstr("Assertion: !s_timerProcs.Root()"));
}

uint32_t IIdleLeft(uint32_t, uint32_t) {
    return 0xFFFFFFFF;
}

TEST(TimerDeathTest, IdleProcedureLeftAtExitIsAnAssertion) {
    EXPECT_EXIT(
        {
            IoTestWatchdog(20000);
            IoIdleProcAdd(IIdleLeft);
            std::exit(0);
        },
        ExitedWithCode(1), HasSubstr("Assertion: !s_idleProcs.Count()"));
}

} // namespace
