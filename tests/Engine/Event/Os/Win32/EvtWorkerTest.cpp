// The event loop on the real worker threads, and crashes inside a turn.
#include "Engine/Event/EvtApi.h"

#include "Engine/Event/EvtTestUtil.h"

#include "Base/Os/Io.h"
#include "Base/Os/Win32/CrashLogTestUtil.h"
#include "Base/Rtl/Time.h"

#include <windows.h>

#include <gmock/gmock.h>

#include <atomic>
#include <set>

namespace {

using namespace evt_test;

// Handlers on a worker write these while the test thread polls them, hence the atomics. Only the
// test thread uses `context`, so a plain pointer will do.
struct {
    std::atomic<int> shutdowns;
    std::atomic<int> draws;
    std::atomic<int> apps;
    std::atomic<bool> foreignThread;
    std::atomic<DWORD> thread;
    EventContext* context;
} s_run;

// The first draw stores its thread id over the 0 that the test put there. In later draws the
// exchange fails and loads the stored id into `expected`, so a draw on a second thread raises the
// flag. The thirtieth draw closes the context, and the test expects no draw after it.
void IWorkerDraw(const EventInfo*, const void*) {
    DWORD self = GetCurrentThreadId();
    DWORD expected = 0;
    if (!s_run.thread.compare_exchange_strong(expected, self) && expected != self)
        s_run.foreignThread = true;
    if (++s_run.draws == 30)
        EventContextClose();
}

void IWorkerApp(const EventInfo*, const void*) {
    s_run.apps++;
}

void IWorkerStart(const EventInfo*, const void*) {
    EventHandlerAdd(EVENT_DRAW, &IWorkerDraw, 0);
    EventHandlerAdd(EVENT_APP, &IWorkerApp, 0);
}

TEST(EventWorkers, TwoWorkersRunTheContextOnOneThreadUntilItCloses) {
    s_run.shutdowns = 0;
    s_run.draws = 0;
    s_run.apps = 0;
    s_run.foreignThread = false;
    s_run.thread = 0;
    EventTestReset();
    EventTestSeams seams = {};
    // Only the shut-down signal is replaced. The clock, sleep and idle-procedure seams stay null,
    // so this test, unlike the fixture's, runs in real time on real workers.
    seams.signalShutdown = [] { s_run.shutdowns++; };
    EventTestSetSeams(&seams);
    EventSetPacingRate(200); // 5 ms per turn

    uint32_t begin = TimeGetSystemMs();
    s_run.context = EventContextCreate(&IWorkerStart, 0, nullptr, nullptr);
    ASSERT_NE(s_run.context, nullptr);
    // These posts race with the start turn that registers the EVENT_APP handler on a worker; all
    // ten must arrive whichever comes first.
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(EventPost(s_run.context, 0, i, &i, sizeof(i)), 1u);
    // Gives up after about 10 s (1000 waits of 10 ms), so a loop that never shuts down fails the
    // checks below rather than hanging the run.
    for (int wait = 0; wait < 1000 && !s_run.shutdowns; ++wait)
        Sleep(10);
    uint32_t took = TimeGetSystemMs() - begin;

    EXPECT_EQ(s_run.shutdowns, 1);
    EXPECT_EQ(s_run.draws, 30);
    EXPECT_EQ(s_run.apps, 10);
    EXPECT_FALSE(s_run.foreignThread);
    EXPECT_NE(s_run.thread, GetCurrentThreadId());
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    // 31 paced turns of 5 ms; generous on the other side for a loaded machine.
    EXPECT_GE(took, 140u);
    // The idle procedure may still be registered when the shut-down signal is seen, so its removal
    // is polled for up to a second, before the seams are reset.
    for (int wait = 0; wait < 100 && IoIdleProcCount(); ++wait)
        Sleep(10);
    EXPECT_EQ(IoIdleProcCount(), 0u);
    EventTestSetSeams(nullptr);
    EventTestReset();
}

using EventCrashTest = EventTest;

TEST_F(EventCrashTest, StrayBreakpointInATurnIsSteppedOver) {
    Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        EventHandlerAdd(EVENT_DRAW, &Handler, 0);
    };
    Hooks()[EVENT_DRAW] = [](const EventInfo*, const void*) {
        // Execution must resume at the nop behind the one-byte int3, or "after" is never logged.
        // The "2" in front of it is Handler's own entry, made before it calls this hook.
        __asm__ volatile("int3\n\tnop");
        Log().push_back("after");
    };
    EventContext* context = Create();
    Start();
    F().ms += 1;
    Run();
    EXPECT_EQ(Joined(), "2 after");
    EXPECT_TRUE(EventTestIsQueued(context));
}

std::atomic<int> s_crashShutdowns;

// The draw handler faults; so does the close handler, when asked.
void ICrashInTurn(bool closeFaults) {
    EventTestSeams seams = {};
    seams.systemMs = [] { return F().ms; };
    // With adding and removing the idle procedure turned into no-ops, no worker enters the
    // scheduler, and the calls below are the only turns.
    seams.idleProcAdd = [](uint32_t (*)(uint32_t, uint32_t)) {};
    seams.idleProcRemove = [](uint32_t (*)(uint32_t, uint32_t)) {};
    seams.signalShutdown = [] { ++s_crashShutdowns; };
    EventTestSetSeams(&seams);
    F().ms = 1000;
    // Static because the handlers are plain function pointers and their lambdas cannot capture the
    // argument.
    static bool s_closeFaults;
    s_closeFaults = closeFaults;
    EventContext* context = EventContextCreate(
        [](const EventInfo*, const void*) {
            EventContextSetMapId(77);
            EventHandlerAdd(
                EVENT_DRAW,
                [](const EventInfo*, const void*) { *static_cast<volatile int*>(nullptr) = 1; }, 0);
            EventHandlerAdd(
                EVENT_CLOSE,
                [](const EventInfo*, const void*) {
                    // Printed before the possible fault, so the expected text is the same whether
                    // or not the closing turn faults.
                    std::fprintf(stderr, "closing\n");
                    if (s_closeFaults)
                        *static_cast<volatile int*>(nullptr) = 2;
                },
                0);
        },
        0, nullptr, nullptr);
    // The start turn only registers the handlers. The draw, and with it the fault, comes in the
    // second call, which is why the report shows the elapsed time added in between.
    EventSchedulerIdleProc(F().ms, 1);
    F().ms += 3723000; // 1 h 2 min 3 s after the creation
    EventSchedulerIdleProc(F().ms, 1);
    // The faulting turn leaves the context queued with quit set, so it takes the next call to run
    // the close handler and drop the count to 0.
    std::fprintf(stderr, "after the fault: queued %d, contexts %u, quit %d\n",
                 EventTestIsQueued(context), EventTestGetContextCount(), EventTestIsQuitSet());
    F().ms += 1;
    EventSchedulerIdleProc(F().ms, 1);
    std::fprintf(stderr, "next turn: contexts %u, shut-down %d\n", EventTestGetContextCount(),
                 s_crashShutdowns.load());
    std::fflush(stderr);
    // Returning would make the death test fail as "failed to die"; exit code 0 is what both
    // expectations ask for.
    ExitProcess(0);
}

// A turn ended by an exception is reported, and its context still ends: shut-down never
// waits for a context that no turn will end, even when its closing turn faults too.
TEST(EventCrashDeathTest, CrashInATurnIsReportedAndTheContextStillEnds) {
    // The crash log is written by the child process, so the size taken here lets the check read
    // only what this crash added.
    size_t from = CrashTestLogSize();
    const auto ended = ::testing::AllOf(
        ::testing::HasSubstr("after the fault: queued 1, contexts 1, quit 1\nclosing\n"),
        ::testing::HasSubstr("next turn: contexts 0, shut-down 1"));
    EXPECT_EXIT(ICrashInTurn(false), ::testing::ExitedWithCode(0), ended);
    std::string log = CrashTestLogFrom(from);
    EXPECT_NE(log.find("*--> Game Context <--*"), std::string::npos) << log;
    EXPECT_NE(log.find("MapId: 77\r\nFlags: 0x241\r\nElapsedTime: 01:02:03\r\n"), std::string::npos)
        << log;
    EXPECT_EXIT(ICrashInTurn(true), ::testing::ExitedWithCode(0), ended);
}

} // namespace
