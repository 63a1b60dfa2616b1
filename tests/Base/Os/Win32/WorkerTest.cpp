#include "Base/Os/CritSect.h"
#include "Base/Os/Io.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Prop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Direct passes use this thread number, so the workers' own passes don't count.
constexpr uint32_t TEST_THREAD = 99;

std::vector<int>* s_order;
uint32_t IIdleA(uint32_t, uint32_t n) {
    if (n == TEST_THREAD)
        s_order->push_back(1);
    return 500;
}
uint32_t IIdleB(uint32_t, uint32_t n) {
    if (n == TEST_THREAD)
        s_order->push_back(2);
    return 40;
}
uint32_t IIdleC(uint32_t, uint32_t n) {
    if (n == TEST_THREAD)
        s_order->push_back(3);
    return 0xFFFFFFFF;
}

TEST(WorkerTest, IdleProceduresRunInOrderAddedTwiceRunTwiceAndRemovalMovesTheLast) {
    std::vector<int> order;
    s_order = &order;
    EXPECT_EQ(IoIdleProcsRun(0, TEST_THREAD), 0xFFFFFFFFu); // none registered
    IoIdleProcAdd(IIdleA);
    IoIdleProcAdd(IIdleB);
    IoIdleProcAdd(IIdleA);
    IoIdleProcAdd(IIdleC);
    EXPECT_EQ(IoIdleProcsRun(0, TEST_THREAD), 40u); // the smallest wish
    EXPECT_THAT(order, ElementsAre(1, 2, 1, 3));
    order.clear();
    IoIdleProcRemove(IIdleA); // the first one; C takes its place
    EXPECT_EQ(IoIdleProcsRun(0, TEST_THREAD), 40u);
    EXPECT_THAT(order, ElementsAre(3, 2, 1));
    IoIdleProcRemove(IIdleA);
    IoIdleProcRemove(IIdleA); // absent: nothing happens
    IoIdleProcRemove(IIdleB);
    IoIdleProcRemove(IIdleC);
    EXPECT_EQ(IoIdleProcCount(), 0u);
}

// Forty distinct procedures: more than a pass copies into its fixed room. Each
// records its number; the last one wishes the shortest sleep.
constexpr uint32_t MANY_IDLE_PROCS = 40;
template <uint32_t N> uint32_t IIdleNumbered(uint32_t, uint32_t n) {
    if (n == TEST_THREAD)
        s_order->push_back(int(N));
    return N == MANY_IDLE_PROCS - 1 ? 7 : 1000 + N;
}
template <uint32_t... N>
constexpr std::array<IoIdleProc, sizeof...(N)>
IIdleNumberedProcs(std::integer_sequence<uint32_t, N...>) {
    return {&IIdleNumbered<N>...};
}

TEST(WorkerTest, MoreIdleProceduresThanTheFixedRoomAllRun) {
    std::vector<int> order;
    s_order = &order;
    const auto procs = IIdleNumberedProcs(std::make_integer_sequence<uint32_t, MANY_IDLE_PROCS>());
    for (IoIdleProc proc : procs)
        IoIdleProcAdd(proc);
    EXPECT_EQ(IoIdleProcCount(), MANY_IDLE_PROCS);
    EXPECT_EQ(IoIdleProcsRun(0, TEST_THREAD), 7u); // the wish of the last one
    std::vector<int> expected(MANY_IDLE_PROCS);
    for (uint32_t i = 0; i < MANY_IDLE_PROCS; ++i)
        expected[i] = int(i);
    EXPECT_EQ(order, expected);
    for (IoIdleProc proc : procs)
        IoIdleProcRemove(proc);
    EXPECT_EQ(IoIdleProcCount(), 0u);
}

// An owner whose tasks record their order, thread and whether they may wait.
struct CTestOwner {
    IoTaskOwner base;
    CCritSect lock;
    std::mutex mutex;
    std::vector<uintptr_t> ran;
    std::vector<DWORD> threads;
    bool couldWait = true;
    HANDLE gate = nullptr; // when set, tasks wait for it
    std::atomic<int> released{0};
    std::atomic<int> destroyed{0};

    static void Destroy(IoTaskOwner* owner) { reinterpret_cast<CTestOwner*>(owner)->destroyed++; }
    static void Run(IoTaskOwner* owner, void* param, CCritSect* workerLock, uint32_t) {
        auto* self = reinterpret_cast<CTestOwner*>(owner);
        self->lock.Enter();
        workerLock->Leave();
        if (self->gate)
            WaitForSingleObject(self->gate, 10000);
        {
            std::lock_guard<std::mutex> guard(self->mutex);
            self->ran.push_back(uintptr_t(param));
            self->threads.push_back(GetCurrentThreadId());
            self->couldWait = self->couldWait && IoCanWait();
        }
        self->lock.Leave();
    }
    static void Release(void* param) { (void)param; }

    CTestOwner() {
        static const IoTaskOwnerProcs procs = {Destroy, Run, Release};
        base.procs = &procs;
        base.refCount = 1;
    }
};

TEST(WorkerTest, TasksOfOneOwnerRunInQueueOrderAndHoldReferences) {
    IoInitialize();
    CTestOwner owner;
    std::vector<uint32_t> keys;
    for (uintptr_t i = 0; i < 50; ++i)
        keys.push_back(IoQueueTask(&owner.base, reinterpret_cast<void*>(i)));
    for (uint32_t key : keys) {
        EXPECT_NE(key, 0u);
        EXPECT_TRUE(IoWaitTask(&owner.base, key, 10000));
    }
    ASSERT_EQ(owner.ran.size(), 50u);
    for (uintptr_t i = 0; i < 50; ++i)
        EXPECT_EQ(owner.ran[i], i);
    EXPECT_FALSE(owner.couldWait); // task procedures must not block
    EXPECT_EQ(owner.base.refCount, 1);
    EXPECT_EQ(owner.destroyed, 0);
    IoTaskOwnerRelease(&owner.base);
    EXPECT_EQ(owner.destroyed, 1);
}

TEST(WorkerTest, WaitTaskTestsTimesOutAndSeesUnknownKeysAsFinished) {
    IoInitialize();
    CTestOwner owner;
    owner.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(IoWaitTask(nullptr, 0, 0)); // 0 is never a key
    uint32_t key = IoQueueTask(&owner.base, nullptr);
    EXPECT_FALSE(IoWaitTask(nullptr, key, 0));
    EXPECT_FALSE(IoWaitTask(nullptr, key, 30));
    SetEvent(owner.gate);
    EXPECT_TRUE(IoWaitTask(nullptr, key, 10000));
    EXPECT_TRUE(IoWaitTask(nullptr, key, 0)); // finished long ago
    CloseHandle(owner.gate);
    IoTaskOwnerRelease(&owner.base);
}

TEST(WorkerTest, TimedOutWaitersLeaveTheTaskAndALaterOneIsStillWoken) {
    IoInitialize();
    CTestOwner owner;
    owner.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    uint32_t key = IoQueueTask(&owner.base, nullptr);
    std::atomic<int> lasting{-1}, first{-1}, second{-1};
    // Registered first, so it ends the waiter list and outlives the others.
    std::thread lastingWaiter([&] { lasting = IoWaitTask(nullptr, key, 20000); });
    ASSERT_TRUE(IoTestWaitFor([&] { return W9xTestCountWaiters(key) == 1; }));
    // Two waits that time out, the shorter one behind the longer in the list: it
    // leaves from the middle, the other from the head.
    std::thread firstWaiter([&] { first = IoWaitTask(nullptr, key, 500); });
    ASSERT_TRUE(IoTestWaitFor([&] { return W9xTestCountWaiters(key) == 2; }));
    std::thread secondWaiter([&] { second = IoWaitTask(nullptr, key, 1000); });
    firstWaiter.join();
    secondWaiter.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    // Their frames are gone: the task must not point at them any more.
    EXPECT_EQ(W9xTestCountWaiters(key), 1u);
    EXPECT_FALSE(IoWaitTask(nullptr, key, 30));
    EXPECT_EQ(W9xTestCountWaiters(key), 1u);
    EXPECT_EQ(lasting, -1);

    SetEvent(owner.gate);
    lastingWaiter.join();
    EXPECT_EQ(lasting, 1);
    EXPECT_EQ(W9xTestCountWaiters(key), 0u);
    EXPECT_TRUE(IoWaitTask(nullptr, key, 0));
    CloseHandle(owner.gate);
    IoTaskOwnerRelease(&owner.base);
}

TEST(WorkerTest, KeyAfterTheLastIsOne) {
    IoInitialize();
    CTestOwner owner;
    W9xTestSetLastKey(0xFFFFFFFE);
    EXPECT_EQ(IoQueueTask(&owner.base, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(IoQueueTask(&owner.base, nullptr), 1u);
    EXPECT_TRUE(IoWaitTask(nullptr, 1, 10000));
    EXPECT_TRUE(IoWaitTask(nullptr, 0xFFFFFFFF, 10000));
    IoTaskOwnerRelease(&owner.base);
}

std::atomic<DWORD> s_busyThread;
std::atomic<bool> s_busyCouldWait;
std::atomic<int> s_busyCalls;
std::atomic<bool> s_busyHadContext;
uint32_t IIdleBusy(uint32_t, uint32_t n) {
    if (n == TEST_THREAD)
        return 0;
    s_busyThread = GetCurrentThreadId();
    s_busyCouldWait = IoCanWait();
    if (PropContextGet())
        s_busyHadContext = true;
    s_busyCalls++;
    return 0;
}

TEST(WorkerTest, BusyIdleProcedureKeepsOneWorkerAndTheOtherServesTasks) {
    s_busyCalls = 0;
    IoIdleProcAdd(IIdleBusy);
    ASSERT_TRUE(IoTestWaitFor([] { return s_busyCalls > 100; }));
    CTestOwner owner;
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(IoWaitTask(nullptr, IoQueueTask(&owner.base, nullptr), 10000));
    // A burst wakes a worker once; the worker that serves it takes every task.
    uint32_t last = 0;
    for (uintptr_t i = 1; i <= 200; ++i)
        last = IoQueueTask(&owner.base, reinterpret_cast<void*>(i));
    EXPECT_TRUE(IoWaitTask(nullptr, last, INFINITE)); // the owner lives in this frame
    {
        std::lock_guard<std::mutex> guard(owner.mutex);
        EXPECT_EQ(owner.ran.size(), 210u);
        for (uintptr_t i = 1; i <= 200 && 9 + i < owner.ran.size(); ++i)
            EXPECT_EQ(owner.ran[9 + i], i);
    }
    int calls = s_busyCalls;
    DWORD idleThread = s_busyThread;
    ASSERT_TRUE(IoTestWaitFor([&] { return s_busyCalls > calls + 100; }));
    IoIdleProcRemove(IIdleBusy);
    EXPECT_TRUE(s_busyCouldWait); // idle procedures may block
    EXPECT_FALSE(s_busyHadContext);
    for (DWORD thread : owner.threads)
        EXPECT_NE(thread, idleThread);
    EXPECT_EQ(s_busyThread.load(), idleThread); // the holder kept the token
    IoTaskOwnerRelease(&owner.base);
}

std::atomic<bool> s_turnBusy;
uint32_t IIdleTurnsBusy(uint32_t, uint32_t n) {
    return s_turnBusy && n != TEST_THREAD ? 0 : 0xFFFFFFFF;
}
HANDLE s_firstGate;
std::atomic<int> s_burstRan;
void IRunBurst(IoTaskOwner*, void* param, CCritSect* workerLock, uint32_t) {
    workerLock->Leave();
    if (param == reinterpret_cast<void*>(1)) {
        WaitForSingleObject(s_firstGate, 10000);
        s_turnBusy = true;
    }
    s_burstRan++;
}

// Only the first task of a burst wakes a worker. When the worker serving the burst
// turns to a busy idle procedure, the other worker must take the rest.
TEST(WorkerTest, BurstIsServedWhenItsWorkerTurnsToBusyIdleProcedures) {
    s_turnBusy = false;
    s_burstRan = 0;
    IoIdleProcAdd(IIdleTurnsBusy);
    Sleep(50); // both workers asleep without a wish
    s_firstGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static const IoTaskOwnerProcs procs = {CTestOwner::Destroy, IRunBurst, nullptr};
    static CTestOwner owner; // outlives tasks left over by a failure
    owner.base.procs = &procs;
    uint32_t last = 0;
    for (uintptr_t i = 1; i <= 20; ++i)
        last = IoQueueTask(&owner.base, reinterpret_cast<void*>(i));
    SetEvent(s_firstGate);
    // The tasks take no lock of their owner: they may finish in any order.
    EXPECT_TRUE(IoTestWaitFor([] { return s_burstRan == 20; }, 5000)) << s_burstRan;
    s_turnBusy = false;
    IoIdleProcRemove(IIdleTurnsBusy);
    IoWaitTask(nullptr, last, INFINITE);
}

HANDLE s_holderInside;
HANDLE s_holderGo;
std::atomic<int> s_addedCalls;
// Holds the token in a pass that began before the next procedure was added.
uint32_t IIdleHoldsThePass(uint32_t, uint32_t n) {
    if (n != TEST_THREAD) {
        SetEvent(s_holderInside);
        WaitForSingleObject(s_holderGo, 10000);
    }
    return 0xFFFFFFFF;
}
uint32_t IIdleAddedDuringThePass(uint32_t, uint32_t n) {
    if (n != TEST_THREAD)
        s_addedCalls++;
    return 0xFFFFFFFF;
}

// The wake for a new idle procedure reaches the worker without the token, which sleeps
// on; the holder's pass began before the procedure was there. It must still run.
TEST(WorkerTest, IdleProcedureAddedDuringAPassOfTheOtherWorkerRuns) {
    IoInitialize();
    Sleep(50); // both workers asleep without a wish
    s_holderInside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s_holderGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s_addedCalls = 0;
    IoIdleProcAdd(IIdleHoldsThePass);
    ASSERT_EQ(WaitForSingleObject(s_holderInside, 5000), WAIT_OBJECT_0);
    IoIdleProcRemove(IIdleHoldsThePass);
    IoIdleProcAdd(IIdleAddedDuringThePass);
    Sleep(50); // the other worker takes the wake and finds the token held
    SetEvent(s_holderGo);
    EXPECT_TRUE(IoTestWaitFor([] { return s_addedCalls > 0; }, 2000));
    IoIdleProcRemove(IIdleAddedDuringThePass);
    CloseHandle(s_holderInside);
    CloseHandle(s_holderGo);
}

// A task queued while both workers sleep starts at once.
TEST(WorkerTest, TaskQueuedWhileWorkersSleepStartsAtOnce) {
    IoInitialize();
    Sleep(50);
    CTestOwner owner;
    DWORD start = GetTickCount();
    EXPECT_TRUE(IoWaitTask(nullptr, IoQueueTask(&owner.base, nullptr), 10000));
    EXPECT_LT(GetTickCount() - start, 1000u);
    IoTaskOwnerRelease(&owner.base);
}

CTestOwner* s_waitingOwner;
void IRunWaitsForAnother(IoTaskOwner*, void*, CCritSect* workerLock, uint32_t) {
    workerLock->Leave();
    uint32_t key = IoQueueTask(&s_waitingOwner->base, nullptr);
    IoWaitTask(nullptr, key, 1000);
}

void IWaitInsideTask() {
    IoTestWatchdog(10000);
    IoInitialize();
    static CTestOwner other;
    other.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s_waitingOwner = &other;
    static const IoTaskOwnerProcs procs = {CTestOwner::Destroy, IRunWaitsForAnother, nullptr};
    static IoTaskOwner owner = {&procs, 1};
    IoQueueTask(&owner, nullptr);
    Sleep(5000);
}

TEST(WorkerDeathTest, WaitingInsideATaskIsAnAssertion) {
    EXPECT_EXIT(IWaitInsideTask(), ExitedWithCode(1), HasSubstr("Assertion: AssertCanWait"));
}

std::atomic<int> s_exitTasksDone;
void IExitOwnerDestroy(IoTaskOwner*) {
    std::fprintf(stderr, "tasks done %d\n", s_exitTasksDone.load());
}
void IExitOwnerRun(IoTaskOwner*, void*, CCritSect* workerLock, uint32_t) {
    workerLock->Leave();
    Sleep(10);
    s_exitTasksDone++;
}

void IExitWithQueuedTasks() {
    IoTestWatchdog(20000);
    static const IoTaskOwnerProcs procs = {IExitOwnerDestroy, IExitOwnerRun, nullptr};
    static IoTaskOwner owner = {&procs, 1};
    IoInitialize();
    for (int i = 0; i < 30; ++i)
        IoQueueTask(&owner, nullptr);
    IoTaskOwnerRelease(&owner);
    std::exit(0);
}

TEST(WorkerDeathTest, ExitRunsEveryQueuedTaskAndEnds) {
    EXPECT_EXIT(IExitWithQueuedTasks(), ExitedWithCode(0), HasSubstr("tasks done 30"));
}

} // namespace
