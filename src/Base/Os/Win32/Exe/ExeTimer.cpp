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
#include "Base/Rtl/Prop.h"

#include <windows.h>

#include <atomic>
#include <new>

namespace {

constexpr int32_t TIMER_NEGATIVE_DELAY_MS = 120000;

// Priority record: due times on the wrapping millisecond clock, ordered by the sign
// of their difference.
struct CTimerPriority {
    bool queued;
    uint32_t index;
    uint32_t due;
};

struct CDeleteLink {
    IoTimer* next;
    bool linked;
    bool IsLinked() const { return linked; }
};

} // namespace

struct IoTimer {
    CTimerPriority priority;
    IoTimerProc proc;
    IoTimerProc finalProc; // always null here; would run once, in the timer's context
    void* param;
    PropContext* context;
    CDeleteLink deleteLink;
    bool negativeLogged;
};

namespace {

// Min-heap of timers by due time. A timer added later never rises above an equal one.
class CTimerQueue {
public:
    IoTimer* Root() const { return m_heap.Count() ? m_heap.Ptr()[0] : nullptr; }
    void Add(IoTimer* timer) {
        uint32_t index = m_heap.Add(timer);
        timer->priority.queued = true;
        ISiftUp(timer, index);
    }
    void Remove(IoTimer* timer) {
        if (!timer->priority.queued)
            return;
        uint32_t index = timer->priority.index;
        timer->priority.queued = false;
        uint32_t last = m_heap.Count() - 1;
        IoTimer* moved = m_heap[last];
        m_heap.Shrink(last);
        if (index == last)
            return;
        ISiftDown(moved, ISiftUp(moved, index));
    }

private:
    static bool IBefore(const IoTimer* a, const IoTimer* b) {
        return int32_t(a->priority.due - b->priority.due) < 0;
    }
    uint32_t ISiftUp(IoTimer* timer, uint32_t index) {
        IoTimer** heap = m_heap.Ptr();
        while (index) {
            uint32_t parent = (index - 1) / 2;
            if (!IBefore(timer, heap[parent]))
                break;
            heap[index] = heap[parent];
            heap[index]->priority.index = index;
            index = parent;
        }
        heap[index] = timer;
        timer->priority.index = index;
        return index;
    }
    void ISiftDown(IoTimer* timer, uint32_t index) {
        IoTimer** heap = m_heap.Ptr();
        uint32_t count = m_heap.Count();
        for (;;) {
            uint32_t child = 2 * index + 1;
            if (child >= count)
                break;
            if (child + 1 < count && IBefore(heap[child + 1], heap[child]))
                ++child;
            if (!IBefore(heap[child], timer))
                break;
            heap[index] = heap[child];
            heap[index]->priority.index = index;
            index = child;
        }
        heap[index] = timer;
        timer->priority.index = index;
    }

    TArray<IoTimer*> m_heap;
};

CTimerQueue* s_timerProcs;
IoTimer* s_deleteHead;
IoTimer* s_deleteTail;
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

template <class T>
T* IStatic() {
    alignas(T) static unsigned char storage[sizeof(T)];
    return new (storage) T;
}

// Never destroyed: the exit clean-up runs after static destructors may have.
CCritSect& ITimerLock() {
    static CCritSect* lock = IStatic<CCritSect>();
    return *lock;
}
CCritSect& IIdleLock() {
    static CCritSect* lock = IStatic<CCritSect>();
    return *lock;
}

struct CTimerStartup {
    CTimerStartup() {
        ITimerLock();
        IIdleLock();
        s_timerProcs = IStatic<CTimerQueue>();
        s_idleProcs = IStatic<TArray<IoIdleProc>>();
    }
} s_startup;

// Under the timer lock.
int32_t ICheckDelay(IoTimer* timer, int32_t delay) {
    if (delay >= 0)
        return delay;
    if (!timer->negativeLogged) {
        timer->negativeLogged = true;
        LogMsg(LOG_ERROR, "ExeTimer: negative sleep from %p",
               reinterpret_cast<void*>(timer->proc));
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
        s_timerProcs->Remove(timer);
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
        if (IoTimer* timer = s_timerProcs->Root()) {
            int32_t left = int32_t(timer->priority.due - now);
            if (left <= 0) {
                s_timerProcs->Remove(timer);
                s_runningProc.store(timer->proc);
                lock.Leave();
                PropContextSet(timer->context);
                int32_t next = timer->proc(timer->param);
                PropContextSet(nullptr);
                s_runningProc.store(nullptr);
                lock.Enter();
                now = ITimerNow();
                if (next != IO_TIMER_NEVER) {
                    uint32_t due = now + uint32_t(ICheckDelay(timer, next));
                    // The procedure's own IoTimerSet may have queued it meanwhile: the
                    // earlier time wins.
                    if (timer->priority.queued) {
                        if (int32_t(due - timer->priority.due) < 0) {
                            s_timerProcs->Remove(timer);
                            timer->priority.due = due;
                            s_timerProcs->Add(timer);
                        }
                    } else {
                        timer->priority.due = due;
                        s_timerProcs->Add(timer);
                    }
                }
                continue;
            }
            wait = DWORD(left);
        }
        lock.Leave();
        WaitForSingleObject(s_wakeEvent, wait);
        lock.Enter();
        now = ITimerNow();
    }
    lock.Leave();
    return 0;
}

// Under the timer lock.
void IWakeIfRoot(IoTimer* timer) {
    if (s_timerProcs->Root() == timer)
        SetEvent(s_wakeEvent);
}

} // namespace

void IoTimerCreate(IoTimer** timerOut, IoTimerProc proc, int32_t firstDelay, void* param,
                   PropContext* context) {
    auto* timer = static_cast<IoTimer*>(MemAlloc(sizeof(IoTimer), MEM_FLAG_ZERO));
    timer->proc = proc;
    timer->param = param;
    timer->context = context;
    timer->priority.due = ITimerNow() + uint32_t(firstDelay);
    // Stored before the timer can run: its procedure may read it.
    *timerOut = timer;

    CCritSectLock lock(ITimerLock());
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
        if (!(flags & IO_TIMER_SET_ONLY_IF_EARLIER))
            s_timerProcs->Remove(timer);
        return;
    }
    uint32_t due = ITimerNow() + uint32_t(ICheckDelay(timer, delay));
    if (timer->priority.queued) {
        if ((flags & IO_TIMER_SET_ONLY_IF_EARLIER) && int32_t(due - timer->priority.due) > 0)
            return;
        s_timerProcs->Remove(timer);
    }
    timer->priority.due = due;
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
    ASSERT_MSG(!s_timerProcs->Root(), "!s_timerProcs.Root()");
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
    s_testClockSkew.store(skew);
}
