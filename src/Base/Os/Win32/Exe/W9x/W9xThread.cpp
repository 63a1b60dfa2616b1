// The two worker threads "W9xWorker": one holds the idle token and runs the idle
// procedures, the other serves queued tasks. Also the main thread's wait and the
// shut-down signal.
#include "Base/Os/CritSect.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <windows.h>

#include <atomic>
#include <new>

namespace {

constexpr unsigned NUM_WORKERS = 2;

// A thread waiting for a task, linked from that thread's stack.
struct CTaskWaiter {
    CTaskWaiter* next;
    HANDLE event;
};

struct CTask {
    IoTaskOwner* owner;
    void* param;
    uint32_t key;
    CTaskWaiter* waiters;
    CTask* prev;
    CTask* next;
};

// Doubly linked list in queue order.
struct CTaskList {
    CTask* head = nullptr;
    CTask* tail = nullptr;

    bool IsEmpty() const { return !head; }
    void Append(CTask* task) {
        task->next = nullptr;
        task->prev = tail;
        (tail ? tail->next : head) = task;
        tail = task;
    }
    void Unlink(CTask* task) {
        (task->prev ? task->prev->next : head) = task->next;
        (task->next ? task->next->prev : tail) = task->prev;
        task->prev = task->next = nullptr;
    }
    CTask* Find(uint32_t key) const {
        for (CTask* task = head; task; task = task->next) {
            if (task->key == key)
                return task;
        }
        return nullptr;
    }
};

HANDLE s_threads[NUM_WORKERS];
HANDLE s_destroyEvent;  // manual reset: the workers must end
HANDLE s_signalEvent;   // auto reset: work arrived
HANDLE s_shutdownEvent; // manual reset: the program must shut down
// Set under the worker lock before s_destroyEvent; read without it by the workers.
std::atomic<bool> s_destroying;
CTaskList s_pending;
CTaskList s_running;
// The lengths of the two lists, changed under the worker lock, read without it by a
// worker that spins on idle procedures.
std::atomic<uint32_t> s_pendingCount;
std::atomic<uint32_t> s_runningCount;
uint32_t s_lastKey;
std::atomic<int32_t> s_idleToken{-1};
// Set when idle procedures are added. The wake that goes with it can reach the worker
// without the token, which then sleeps on; the holder, whose pass may have missed the
// new procedure, looks at this flag after giving the token back.
std::atomic<bool> s_idleAdded;

CCritSect& IWorkerLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

struct CWorkerStartup {
    CWorkerStartup() { IWorkerLock(); }
} s_workerStartup;

// Under the worker lock.
void IOwnerDropRef(IoTaskOwner* owner) {
    long prevCount = InterlockedDecrement(&owner->refCount) + 1;
    ASSERT(prevCount);
    if (prevCount == 1)
        owner->procs->destroy(owner);
}

void ITaskFinish(CTask* task) {
    if (task->owner->procs->releaseParam)
        task->owner->procs->releaseParam(task->param);
    {
        CCritSectLock lock(IWorkerLock());
        s_running.Unlink(task);
        s_runningCount.fetch_sub(1);
        // The task's reference goes first: a waiter that wakes finds the task done
        // with its owner.
        IOwnerDropRef(task->owner);
        for (CTaskWaiter* waiter = task->waiters; waiter;) {
            CTaskWaiter* next = waiter->next;
            waiter->next = nullptr;
            SetEvent(waiter->event);
            waiter = next;
        }
        task->waiters = nullptr;
    }
    MemFree(task);
}

// Takes and runs the first pending task; false when there was none.
bool IWorkerRunTask() {
    CCritSect& workerLock = IWorkerLock();
    workerLock.Enter();
    CTask* task = s_pending.head;
    if (!task) {
        workerLock.Leave();
        return false;
    }
    s_pending.Unlink(task);
    s_running.Append(task);
    s_pendingCount.fetch_sub(1);
    s_runningCount.fetch_add(1);
    // The run procedure takes its owner's lock and then leaves the worker lock.
    task->owner->procs->run(task->owner, task->param, &workerLock, task->key);
    ITaskFinish(task);
    return true;
}

uint32_t IWorkerProc(void* param) {
    uint32_t threadNum = uint32_t(uintptr_t(param)) + 1;
    CPerfClock clock;
    // Task procedures and the loop itself must never block.
    IoSetFailWaitCall(true);
    bool holdsToken = false;
    for (;;) {
        DWORD wait = INFINITE;
        if (!holdsToken) {
            holdsToken = s_idleToken.fetch_add(1) == -1;
            if (!holdsToken)
                s_idleToken.fetch_sub(1);
        }
        bool busyIdle = false;
        if (holdsToken) {
            s_idleAdded.store(false);
            uint32_t wish = IoIdleProcsRun(clock.GetMs(), threadNum);
            if (!wish) {
                // A busy idle procedure runs again at once; this worker takes no task.
                busyIdle = true;
                wait = 0;
            } else {
                s_idleToken.fetch_sub(1);
                holdsToken = false;
                wait = s_idleAdded.load() ? 0 : wish;
            }
        }
        if (!busyIdle && IWorkerRunTask())
            wait = 0;
        // Tasks queued while a worker served others woke nobody (IoQueueTask); when
        // no worker serves them now, the other worker must.
        if (busyIdle && s_pendingCount.load() && !s_runningCount.load())
            SetEvent(s_signalEvent);

        if (!wait) {
            // The flag spares a call into the system per task and per busy pass.
            if (s_destroying.load() && WaitForSingleObject(s_destroyEvent, 0) == WAIT_OBJECT_0)
                break;
        } else {
            HANDLE events[2] = {s_destroyEvent, s_signalEvent};
            if (WaitForMultipleObjects(2, events, FALSE, wait) == WAIT_OBJECT_0)
                break;
        }
    }
    if (holdsToken)
        s_idleToken.fetch_sub(1);
    return 0;
}

HANDLE ICreateEvent(bool manualReset, const char* name) {
    HANDLE event = CreateEventW(nullptr, manualReset, FALSE, nullptr);
    ASSERT_MSG(event, name);
    return event;
}

} // namespace

void IoWorkersStart() {
    s_destroying = false;
    // Created once: a later start must not lose a shut-down signal already given,
    // nor replace the event a sleeping worker waits on.
    if (!s_destroyEvent)
        s_destroyEvent = ICreateEvent(true, "s_destroyEvent");
    if (!s_signalEvent)
        s_signalEvent = ICreateEvent(false, "s_signalEvent");
    if (!s_shutdownEvent)
        s_shutdownEvent = ICreateEvent(true, "s_shutdownEvent");
    for (unsigned index = 0; index < NUM_WORKERS; ++index) {
        if (!s_threads[index])
            s_threads[index] =
                ThreadCreate(IWorkerProc, reinterpret_cast<void*>(uintptr_t(index)), u"W9xWorker");
    }
}

void IoWorkersStop(uint32_t ms) {
    CCritSect& lock = IWorkerLock();
    lock.Enter();
    while (!s_pending.IsEmpty() || !s_running.IsEmpty()) {
        lock.Leave();
        Sleep(10);
        lock.Enter();
    }
    s_destroying = true;
    lock.Leave();
    if (s_destroyEvent)
        SetEvent(s_destroyEvent);
    for (unsigned index = NUM_WORKERS; index-- > 0;) {
        if (!s_threads[index])
            continue;
        WaitForSingleObject(s_threads[index], ms);
        CloseHandle(s_threads[index]);
        s_threads[index] = nullptr;
    }
    W9xSocketStop();
    for (HANDLE* event : {&s_destroyEvent, &s_shutdownEvent, &s_signalEvent}) {
        if (*event)
            CloseHandle(*event);
        *event = nullptr;
    }
}

void W9xMainWait() {
    if (!s_shutdownEvent)
        return;
    SetEvent(s_signalEvent);
    WaitForSingleObject(s_shutdownEvent, INFINITE);
}

void W9xSignalShutdown() {
    if (s_shutdownEvent)
        SetEvent(s_shutdownEvent);
}

void W9xSleep(uint32_t ms) {
    Sleep(ms);
}

void W9xTestSetLastKey(uint32_t key) {
    CCritSectLock lock(IWorkerLock());
    s_lastKey = key;
}

uint32_t W9xTestCountWaiters(uint32_t key) {
    CCritSectLock lock(IWorkerLock());
    CTask* task = s_pending.Find(key);
    if (!task)
        task = s_running.Find(key);
    uint32_t count = 0;
    for (CTaskWaiter* waiter = task ? task->waiters : nullptr; waiter; waiter = waiter->next)
        ++count;
    return count;
}

void IoWorkersSignal() {
    s_idleAdded.store(true);
    if (s_signalEvent)
        SetEvent(s_signalEvent);
}

uint32_t IoQueueTask(IoTaskOwner* owner, void* param) {
    auto* task = static_cast<CTask*>(MemAlloc(sizeof(CTask), MEM_FLAG_ZERO));
    task->owner = owner;
    task->param = param;
    uint32_t key;
    bool wake;
    {
        CCritSectLock lock(IWorkerLock());
        // A worker that is serving tasks takes this one after those before it, unless
        // it turns to busy idle procedures (it then wakes the other worker). Waking
        // the other worker for every task of a burst would only make the two contend
        // for the owners' locks.
        wake = s_pending.IsEmpty();
        ASSERT(!s_destroying);
        InterlockedIncrement(&owner->refCount);
        key = s_lastKey + 1;
        if (!key)
            key = 1;
        s_lastKey = key;
        task->key = key;
        s_pending.Append(task);
        s_pendingCount.fetch_add(1);
    }
    if (wake)
        SetEvent(s_signalEvent);
    return key;
}

void IoTaskOwnerRelease(IoTaskOwner* owner) {
    CCritSectLock lock(IWorkerLock());
    IOwnerDropRef(owner);
}

bool W9xWaitTask(IoTaskOwner*, uint32_t key, uint32_t ms) {
    CCritSect& lock = IWorkerLock();
    lock.Enter();
    CTask* task = s_pending.Find(key);
    if (!task)
        task = s_running.Find(key);
    if (!task) {
        lock.Leave();
        return true;
    }
    if (!ms) {
        lock.Leave();
        return false;
    }
    lock.Leave();
    // A worker waiting for a task could wait for itself.
    IoAssertCanWait();
    lock.Enter();
    // Look again: the task may have finished while the lock was free.
    task = s_pending.Find(key);
    if (!task)
        task = s_running.Find(key);
    if (!task) {
        lock.Leave();
        return true;
    }
    CTaskWaiter waiter = {task->waiters, CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    ASSERT_MSG(waiter.event, "CreateEvent");
    task->waiters = &waiter;
    lock.Leave();

    bool finished = WaitForSingleObject(waiter.event, ms) == WAIT_OBJECT_0;
    if (!finished) {
        lock.Enter();
        // The task may have finished between the time-out and the lock: then the
        // finisher has unlinked the waiter already.
        CTask* current = s_pending.Find(key);
        if (!current)
            current = s_running.Find(key);
        if (current) {
            for (CTaskWaiter** link = &current->waiters; *link; link = &(*link)->next) {
                if (*link == &waiter) {
                    *link = waiter.next;
                    break;
                }
            }
        } else {
            finished = true;
        }
        lock.Leave();
    }
    CloseHandle(waiter.event);
    return finished;
}
