// Named threads with a list of the live ones, two counters, and the deadlock watch.
#include "Base/Os/CritSect.h"
#include "Base/Os/Io.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Exe/ErrDump/EdError.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

#include <process.h>

#include <atomic>
#include <new>

namespace {

// Starts threads through a common entry procedure and keeps a linked record for each one until its
// procedure returns. ThreadCreate links the record; IThreadStart runs the caller's procedure, then
// unlinks and frees the record on the new thread itself. The list lock guards the list, so name
// queries and thread reports see whole records. A separate watch thread polls for a key chord that
// asks for a report. ThreadWatchStop ends it, gives the other threads a grace period and reports
// those still listed.
struct CThreadRecord {
    CThreadRecord* prev;
    CThreadRecord* next;
    ThreadProc proc;
    HANDLE handle;
    void* param;
    char16_t name[THREAD_NAME_CHARS];
};

CThreadRecord* s_head;
CThreadRecord* s_tail;

std::atomic<uint32_t> s_watchFlags;
std::atomic<long> s_watchStarted;
HANDLE s_watchThread;
HANDLE s_watchEvent;
std::atomic<bool> s_watchStop;
uint32_t s_pollMs = 5000;
uint32_t s_graceMs = 10000;

CCritSect& IListLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

struct CThreadStartup {
    CThreadStartup() { IListLock(); }
} s_threadStartup;

// Under the list lock.
void IListUnlink(CThreadRecord* record) {
    (record->prev ? record->prev->next : s_head) = record->next;
    (record->next ? record->next->prev : s_tail) = record->prev;
}

unsigned __stdcall IThreadStart(void* param) {
    auto* record = static_cast<CThreadRecord*>(param);
    ErrPrepareThreadStack();
    IoChangePerfCounter(IOPERF_THREADS_STARTED, 1);
    IoChangePerfCounter(IOPERF_THREADS_RUNNING, 1);
    uint32_t result = record->proc(record->param);
    {
        CCritSectLock lock(IListLock());
        // The running counter drops only after the unlink and under the same lock: once
        // ThreadWatchStop sees zero and takes the lock, the records of the finished threads are
        // gone.
        IListUnlink(record);
        MemFree(record);
        IoChangePerfCounter(IOPERF_THREADS_RUNNING, -1);
    }
    return result;
}

// The thread report of every listed thread (a "Check Deadlock" report: the program
// goes on). Under the list lock.
void IThreadReport() {
    uint32_t count = 0;
    for (CThreadRecord* record = s_head; record; record = record->next)
        ++count;
    if (!count)
        return;
    auto* threads = static_cast<ErrThreadInfo*>(MemAlloc(count * sizeof(ErrThreadInfo)));
    uint32_t index = 0;
    for (CThreadRecord* record = s_head; record; record = record->next)
        threads[index++] = {record->handle, record->name};
    ErrDumpThreads(threads, count, nullptr);
    MemFree(threads);
}

bool IKeyDown(int key) {
    return GetAsyncKeyState(key) & 0x8000;
}

unsigned __stdcall IWatchProc(void*) {
    for (;;) {
        // The event is set only to stop the thread, so normally this wait times out and the keys
        // are sampled once per interval: with 5000 ms, the chord must be down at that instant.
        WaitForSingleObject(s_watchEvent, s_pollMs);
        if (s_watchStop.load())
            break;
        CCritSectLock lock(IListLock());
        if ((s_watchFlags.load() & THREAD_WATCH_FLAG_KEYS) && IKeyDown('D') && IKeyDown('L') &&
            IKeyDown(VK_MENU) && IKeyDown(VK_SHIFT) && IKeyDown(VK_CONTROL))
            IThreadReport();
    }
    return 0;
}

} // namespace

ThreadHandle ThreadCreate(ThreadProc proc, void* param, const char16_t* name) {
    auto* record = static_cast<CThreadRecord*>(MemAlloc(sizeof(CThreadRecord), MEM_FLAG_ZERO));
    record->proc = proc;
    record->param = param;
    StrCopy(record->name, name, THREAD_NAME_CHARS);
    // Suspended, because a short procedure could otherwise finish and free the record before it
    // has its handle and its place in the list.
    HANDLE handle = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, IThreadStart, record, CREATE_SUSPENDED, nullptr));
    if (!handle) {
        LogMsg(LOG_ERROR, "%s (%u)", __FILE__, unsigned(GetLastError()));
        ASSERT_MSG(handle, "_beginthreadex");
    }
    record->handle = handle;
    {
        CCritSectLock lock(IListLock());
        record->prev = s_tail;
        (s_tail ? s_tail->next : s_head) = record;
        s_tail = record;
    }
    ResumeThread(handle);
    // The caller owns the handle, while the record keeps the same value for reports: close it only
    // once the thread has ended.
    return handle;
}

void ThreadWaitAndClose(ThreadHandle thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

uint32_t ThreadGetNames(char16_t* dest, uint32_t chars) {
    CCritSectLock lock(IListLock());
    if (chars)
        dest[0] = 0;
    uint32_t count = 0;
    for (CThreadRecord* record = s_head; record; record = record->next) {
        // Counts a thread even when its name no longer fits; with chars 0, dest is not touched.
        ++count;
        if (chars) {
            StrCat(dest, record->name, chars);
            StrCat(dest, u"\n", chars);
        }
    }
    return count;
}

uint32_t ThreadWatchSetFlags(uint32_t set, uint32_t clear) {
    uint32_t flags = s_watchFlags.load();
    while (!s_watchFlags.compare_exchange_weak(flags, (flags | set) & ~clear)) {
    }
    // A bit in both masks ends up clear: flags 1 with set 2 and clear 1 give 2. The exchange
    // leaves the old value in flags, so the new one is worked out again for the caller.
    flags = (flags | set) & ~clear;
    if (set && !s_watchStarted.exchange(1)) {
        s_watchStop.store(false);
        s_watchEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!s_watchEvent)
            ErrFatal("CreateEvent %#x", unsigned(GetLastError()));
        // Not made by ThreadCreate, so the watch thread is neither listed nor counted and cannot
        // report itself.
        s_watchThread =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, IWatchProc, nullptr, 0, nullptr));
        if (!s_watchThread)
            ErrFatal("_beginthreadex %#x", unsigned(GetLastError()));
        SetThreadPriority(s_watchThread, THREAD_PRIORITY_HIGHEST);
    }
    return flags;
}

void ThreadWatchStop(uint32_t ms) {
    if (s_watchThread) {
        s_watchStop.store(true);
        SetEvent(s_watchEvent);
        WaitForSingleObject(s_watchThread, ms);
        CloseHandle(s_watchThread);
        s_watchThread = nullptr;
        s_watchStarted.store(0);
    }
    if (s_watchEvent) {
        CloseHandle(s_watchEvent);
        s_watchEvent = nullptr;
    }
    // Adds up requested sleep, not measured time: 10000 ms of grace is at most 1000 sleeps of 10
    // ms.
    for (uint32_t waited = 0; IoGetPerfCounter(IOPERF_THREADS_RUNNING) && waited < s_graceMs;
         waited += 10)
        IoSleep(10);
    CCritSectLock lock(IListLock());
    if (s_head) {
        LogMsg(LOG_ERROR, "Deadlock on shutdown");
        IThreadReport();
    }
}

void ThreadWatchSetIntervals(uint32_t pollMs, uint32_t graceMs) {
    s_pollMs = pollMs;
    s_graceMs = graceMs;
}
