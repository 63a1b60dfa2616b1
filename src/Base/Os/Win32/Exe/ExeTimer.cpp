// The timer thread "ExeTimer", which calls timer procedures when they fall due, and
// the list of idle procedures that the workers run.
#include "Base/Os/CritSect.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"

#include <windows.h>

#include <atomic>
#include <new>

namespace {

// Runs timer procedures one after another on a single thread, which sleeps until the earliest due
// time in a priority queue or until it is woken. Creating or setting a timer queues it and wakes
// the thread if the timer is now first. Deletion only lists a record; the timer thread, or
// IoTimersDestroy once that thread has ended, unlinks and frees it. The timer lock guards the
// queue, the deletion list and the thread's state, and is released while a timer procedure runs.
// Idle procedures sit in a separate array with its own lock, which IoIdleProcsRun copies before
// calling them.
constexpr int32_t TIMER_NEGATIVE_DELAY_MS = 120000;

} // namespace

// Outside the unnamed namespace: IoTimer, which holds it, has external linkage.
struct CTimerDeleteLink {
    IoTimer* next;
    bool linked;
    bool IsLinked() const { return linked; }
};

struct IoTimer {
    // Due time on the wrapping millisecond clock, ordered by the sign of differences.
    CPriorityTime priority;
    IoTimerProc proc;
    IoTimerProc finalProc; // always null here; would run once, in the timer's context
    void* param;
    PropContext* context;
    CTimerDeleteLink deleteLink;
    bool negativeLogged;
};

namespace {

using CTimerQueue = TPriQ<IoTimer, CPriorityTime>;

CTimerQueue* s_timerProcs;
IoTimer* s_deleteHead;
IoTimer* s_deleteTail;
// The procedure being called now, or null. It names a procedure rather than a timer, so a waiting
// delete also waits for another timer that shares the procedure.
std::atomic<IoTimerProc> s_runningProc;
HANDLE s_thread;
DWORD s_threadId;
HANDLE s_wakeEvent;
bool s_running;

TArray<IoIdleProc>* s_idleProcs;
std::atomic<uint32_t> s_testClockSkew;

uint32_t ITimerNow() {
    return IoTimeGetMs() + s_testClockSkew.load();
}

// One never-destroyed object per type T.
template <class T> void* IStaticStorage() {
    // One buffer per type: a second object of the same T would be built over the first.
    alignas(T) static unsigned char storage[sizeof(T)];
    return storage;
}
template <class T> T* IStatic() {
    return new (IStaticStorage<T>()) T;
}

// Never destroyed: the exit clean-up runs after static destructors may have.
CCritSect& ITimerLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}
CCritSect& IIdleLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

struct CTimerStartup {
    CTimerStartup() {
        ITimerLock();
        IIdleLock();
        // The priority record is the timer's first member: offset 0.
        s_timerProcs = new (IStaticStorage<CTimerQueue>()) CTimerQueue(0);
        s_idleProcs = IStatic<TArray<IoIdleProc>>();
    }
} s_timerStartup;

// Under the timer lock.
int32_t ICheckDelay(IoTimer* timer, int32_t delay) {
    // Callers deal with IO_TIMER_NEVER before this. Another negative delay, such as -1, becomes
    // 120000 ms, which is two minutes, and is logged once per timer so that a repeating one does
    // not fill the log.
    if (delay >= 0)
        return delay;
    if (!timer->negativeLogged) {
        timer->negativeLogged = true;
        LogMsg(LOG_ERROR, "ExeTimer: negative sleep from %p", reinterpret_cast<void*>(timer->proc));
    }
    return TIMER_NEGATIVE_DELAY_MS;
}

// Under the timer lock: carries out every pending deletion.
void IRunDeletes() {
    while (IoTimer* timer = s_deleteHead) {
        if (IoTimerProc finalProc = timer->finalProc) {
            ITimerLock().Leave();
            PropContextSet(timer->context);
            finalProc(timer->param);
            PropContextSet(nullptr);
            ITimerLock().Enter();
        }
        s_deleteHead = timer->deleteLink.next;
        if (!s_deleteHead)
            s_deleteTail = nullptr;
        s_timerProcs->Unlink(timer);
        MemFree(timer);
    }
}

uint32_t ITimerThreadProc(void*) {
    CCritSect& lock = ITimerLock();
    lock.Enter();
    uint32_t now = ITimerNow();
    while (s_running) {
        IRunDeletes();
        DWORD wait = INFINITE;
        if (IoTimer* timer = s_timerProcs->Head()) {
            // The wrapped difference is read as signed: due 5 with now 0xFFFFFFFB gives 10 ms
            // left, although due is the smaller number.
            int32_t left = int32_t(timer->priority.m_priority - now);
            if (left <= 0) {
                s_timerProcs->Unlink(timer);
                // Stored before the lock is left, so an IoTimerDelete that gets the lock next sees
                // the call in progress and can wait for it.
                s_runningProc.store(timer->proc);
                lock.Leave();
                PropContextSet(timer->context);
                int32_t next = timer->proc(timer->param);
                PropContextSet(nullptr);
                s_runningProc.store(nullptr);
                // The record still exists even if it was deleted during the call: freeing waits
                // for IRunDeletes at the top of the next pass, which also takes it out of the
                // queue if it is added below.
                lock.Enter();
                now = ITimerNow();
                if (next != IO_TIMER_NEVER) {
                    uint32_t due = now + uint32_t(ICheckDelay(timer, next));
                    // The procedure's own IoTimerSet may have queued it meanwhile: the
                    // earlier time wins.
                    if (timer->priority.IsLinked()) {
                        // With 5000 queued and 5200 wanted, the difference is 200 and the queued
                        // time stays; 4900 gives -100 and replaces it. Unlink comes first because
                        // the queue is ordered by the field being changed.
                        if (int32_t(due - timer->priority.m_priority) < 0) {
                            s_timerProcs->Unlink(timer);
                            timer->priority.m_priority = due;
                            s_timerProcs->Add(timer);
                        }
                    } else {
                        timer->priority.m_priority = due;
                        s_timerProcs->Add(timer);
                    }
                }
                continue;
            }
            wait = DWORD(left);
        }
        lock.Leave();
        // The event resets itself and stays set until a wait takes it, so a wake between leaving
        // the lock and this call is not lost.
        WaitForSingleObject(s_wakeEvent, wait);
        lock.Enter();
        now = ITimerNow();
    }
    lock.Leave();
    return 0;
}

// Under the timer lock.
void IWakeIfRoot(IoTimer* timer) {
    // Only a new head can shorten the thread's wait; a timer behind it is found when the thread
    // next looks.
    if (s_timerProcs->Head() == timer)
        SetEvent(s_wakeEvent);
}

} // namespace

void IoTimerCreate(IoTimer** timerOut, IoTimerProc proc, int32_t firstDelay, void* param,
                   PropContext* context) {
    auto* timer = new (MemAlloc(sizeof(IoTimer), MEM_FLAG_ZERO)) IoTimer{};
    timer->proc = proc;
    timer->param = param;
    timer->context = context;
    timer->priority.m_priority = ITimerNow() + uint32_t(firstDelay);
    // Stored before the timer can run: its procedure may read it.
    *timerOut = timer;

    CCritSectLock lock(ITimerLock());
    // The new thread begins by taking the timer lock, held here, so it reads the queue only after
    // its id is stored and this timer is in place.
    if (!s_thread) {
        s_running = true;
        s_wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!s_wakeEvent)
            ErrFatal("CreateEvent %u", unsigned(GetLastError()));
        s_thread = ThreadCreate(ITimerThreadProc, nullptr, u"ExeTimer");
        s_threadId = GetThreadId(s_thread);
    }
    if (firstDelay != IO_TIMER_NEVER) {
        s_timerProcs->Add(timer);
        IWakeIfRoot(timer);
    }
}

void IoTimerSet(IoTimer* timer, int32_t delay, uint32_t flags) {
    CCritSectLock lock(ITimerLock());
    if (delay == IO_TIMER_NEVER) {
        // Never is later than any due time, so with the only-if-earlier flag a queued time stands.
        if (!(flags & IO_TIMER_SET_ONLY_IF_EARLIER))
            s_timerProcs->Unlink(timer);
        return;
    }
    uint32_t due = ITimerNow() + uint32_t(ICheckDelay(timer, delay));
    if (timer->priority.IsLinked()) {
        if ((flags & IO_TIMER_SET_ONLY_IF_EARLIER) && int32_t(due - timer->priority.m_priority) > 0)
            return;
        s_timerProcs->Unlink(timer);
    }
    timer->priority.m_priority = due;
    s_timerProcs->Add(timer);
    IWakeIfRoot(timer);
}

void IoTimerDelete(IoTimer* timer, uint32_t flags) {
    ASSERT_MSG(!timer->deleteLink.IsLinked(), "!timer->deleteLink.IsLinked()");
    IoTimerProc proc = timer->proc;
    bool onTimerThread;
    {
        CCritSectLock lock(ITimerLock());
        timer->finalProc = nullptr;
        // Once the record is listed, its procedure is not started again: the thread carries out
        // deletions before it picks a timer.
        timer->deleteLink.linked = true;
        timer->deleteLink.next = nullptr;
        (s_deleteTail ? s_deleteTail->deleteLink.next : s_deleteHead) = timer;
        s_deleteTail = timer;
        onTimerThread = s_thread && GetCurrentThreadId() == s_threadId;
    }
    if (!(flags & IO_TIMER_DELETE_WAIT))
        return;
    IoAssertCanWait();
    // A procedure waiting for its own call to end would wait forever.
    ASSERT_MSG(!onTimerThread || s_runningProc.load() != proc,
               "IoTimerDelete wait from the timer's own procedure");
    while (s_runningProc.load() == proc)
        Sleep(1);
}

void IoTimersDestroy() {
    CCritSect& lock = ITimerLock();
    lock.Enter();
    HANDLE thread = s_thread;
    if (thread) {
        s_running = false;
        SetEvent(s_wakeEvent);
        // The thread needs the lock to see the flag and leave its loop, so waiting while holding
        // it would never end.
        lock.Leave();
        WaitForSingleObject(thread, INFINITE);
        lock.Enter();
        CloseHandle(thread);
        CloseHandle(s_wakeEvent);
        s_thread = nullptr;
        s_threadId = 0;
        s_wakeEvent = nullptr;
    }
    IRunDeletes();
    ASSERT_MSG(!s_timerProcs->Head(), "!s_timerProcs.Root()");
    lock.Leave();
    CCritSectLock idleLock(IIdleLock());
    ASSERT_MSG(!s_idleProcs->Count(), "!s_idleProcs.Count()");
}

void IoIdleProcAdd(IoIdleProc proc) {
    IoInitialize();
    {
        CCritSectLock lock(IIdleLock());
        s_idleProcs->Add(proc);
    }
    // Both workers may sleep without a time-out: wake one for the new procedure.
    IoWorkersSignal();
}

void IoIdleProcRemove(IoIdleProc proc) {
    CCritSectLock lock(IIdleLock());
    uint32_t count = s_idleProcs->Count();
    for (uint32_t index = 0; index < count; ++index) {
        // The last entry fills the gap, so the order may change, and a procedure added twice loses
        // one entry per call.
        if ((*s_idleProcs)[index] == proc) {
            (*s_idleProcs)[index] = (*s_idleProcs)[count - 1];
            s_idleProcs->Shrink(count - 1);
            return;
        }
    }
}

uint32_t IoIdleProcCount() {
    CCritSectLock lock(IIdleLock());
    return s_idleProcs->Count();
}

uint32_t IoIdleProcsRun(uint32_t nowMs, uint32_t threadNum) {
    PropContextSet(nullptr);
    // A copy, so procedures can add and remove procedures (next pass).
    IoIdleProc local[32];
    IoIdleProc* procs = local;
    uint32_t count;
    {
        CCritSectLock lock(IIdleLock());
        count = s_idleProcs->Count();
        if (count > sizeof(local) / sizeof(local[0]))
            procs = static_cast<IoIdleProc*>(MemAlloc(count * sizeof(IoIdleProc)));
        MemCopy(procs, s_idleProcs->Ptr(), count * sizeof(IoIdleProc));
    }
    // Idle procedures may block.
    bool couldWait = IoCanWait();
    IoSetFailWaitCall(false);
    // The smallest wish wins: 500 and 20 give 20, and an empty list gives 0xFFFFFFFF.
    uint32_t result = 0xFFFFFFFF;
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t wish = procs[index](nowMs, threadNum);
        if (wish < result)
            result = wish;
    }
    IoSetFailWaitCall(!couldWait);
    PropContextSet(nullptr);
    if (procs != local)
        MemFree(procs);
    return result;
}

void IoTimerTestSetClockSkew(uint32_t skew) {
    // Shifts the clock without waking the thread: a skew of 60000 makes a timer one minute away
    // due at the next clock reading.
    s_testClockSkew.store(skew);
}
