// The OS layer's I/O core: lazy start of the worker threads, the main thread's wait
// and the shut-down signal, queued tasks on the workers, idle procedures and the
// timer thread. Every function may be called from any thread.
#pragma once

#include <cstdint>

struct PropContext;
class CCritSect;

// I/O result codes (unsigned).
enum : uint32_t {
    FILE_SUCCESS = 0,
    FILE_ERROR_NO_ARCHIVE = 1, // no default archive, a null archive or a null path
    FILE_ERROR_NOT_FOUND = 2,
    FILE_ERROR_BAD_PATH = 3,
    FILE_ERROR_ACCESS = 4,
    FILE_ERROR_IN_USE = 5,
    FILE_ERROR_BAD_ARCHIVE = 6, // the file cannot be opened or made an archive
};

// New file size meaning "leave the size unchanged".
constexpr uint64_t IO_FILE_DONT_TRUNCATE = ~uint64_t(0);

// Starts the worker threads on first use and registers the exit clean-up.
void IoInitialize();

// Blocks the calling (main) thread until IoSignalShutdown; returns at once when the
// I/O layer was never initialised.
void IoMainWait();
// One-way: once set, the main thread leaves IoMainWait. Calling it again does nothing.
void IoSignalShutdown();
void IoSleep(uint32_t ms);

// The I/O result code of the calling thread's last Windows error; an error outside
// the known ones is logged and gives FILE_ERROR_BAD_PATH.
uint32_t IoErrorFromWin32();
// Moves a top-most active pop-up window out of the way of a message box.
void IoHideTopmostWindow();

// Performance counters, changed atomically.
constexpr uint32_t NUM_IOPERF_COUNTERS = 17;
enum : uint32_t {
    IOPERF_THREADS_RUNNING = 1,
    IOPERF_THREADS_STARTED = 2,
    IOPERF_LOOKUPS_PENDING = 14,
    IOPERF_LOOKUPS_STARTED = 15,
};
int32_t IoGetPerfCounter(uint32_t id);
void IoChangePerfCounter(uint32_t id, int32_t delta);

// Tasks on the worker threads. An owner is reference-counted; each queued task
// holds one reference until it finished.
struct IoTaskOwner;
struct IoTaskOwnerProcs {
    // Last reference gone.
    void (*destroy)(IoTaskOwner* owner);
    // Entered holding the worker lock: take the owner's own lock first, then leave
    // `workerLock` (keeps one owner's tasks in queue order).
    void (*run)(IoTaskOwner* owner, void* param, CCritSect* workerLock, uint32_t key);
    // After the run, outside every lock.
    void (*releaseParam)(void* param);
};
struct IoTaskOwner {
    const IoTaskOwnerProcs* procs;
    volatile long refCount; // 1 on creation
};
// Drops one reference under the worker lock (the last one destroys the owner).
void IoTaskOwnerRelease(IoTaskOwner* owner);

// Queues a task and wakes a worker; the key is never 0.
uint32_t IoQueueTask(IoTaskOwner* owner, void* param);
// 1 when the task with this key has finished (or no task has it), 0 when it is still
// pending or running after `ms` (0: an immediate test). The owner is not used.
bool IoWaitTask(IoTaskOwner* owner, uint32_t key, uint32_t ms);

// Idle procedures: called by the worker that holds the idle token with (now ms,
// worker number 1 or 2); they return how long they can wait (0xFFFFFFFF: no wish).
using IoIdleProc = uint32_t (*)(uint32_t nowMs, uint32_t threadNum);
// Starts the workers on first use. A procedure added twice is called twice per pass.
void IoIdleProcAdd(IoIdleProc proc);
// Removes the first matching entry, moving the last one into its place.
void IoIdleProcRemove(IoIdleProc proc);
// Runs one pass; the smallest wish, 0xFFFFFFFF with none registered.
uint32_t IoIdleProcsRun(uint32_t nowMs, uint32_t threadNum);
uint32_t IoIdleProcCount();

// Asserts "AssertCanWait" on threads where blocking waits are forbidden (the
// workers outside their idle procedures).
void IoAssertCanWait();
bool IoCanWait();

// Timers on the "ExeTimer" thread. A procedure returns its next delay in ms
// (-1: not again until IoTimerSet).
struct IoTimer;
using IoTimerProc = int32_t (*)(void* param);
constexpr int32_t IO_TIMER_NEVER = -1;
constexpr uint32_t IO_TIMER_SET_ONLY_IF_EARLIER = 1; // IoTimerSet: also keeps a -1 from dequeuing
constexpr uint32_t IO_TIMER_DELETE_WAIT = 1;         // IoTimerDelete: wait for a running call
// *timer is stored before the timer can first run. firstDelay -1: not queued.
void IoTimerCreate(IoTimer** timer, IoTimerProc proc, int32_t firstDelay, void* param,
                   PropContext* context);
void IoTimerSet(IoTimer* timer, int32_t delay, uint32_t flags);
// The record is freed by the timer thread later; a call already running may finish
// (IO_TIMER_DELETE_WAIT waits for it).
void IoTimerDelete(IoTimer* timer, uint32_t flags);
