// Host build: the part of the I/O core that portable code calls (idle procedures,
// the shut-down signal, sleeping). There are no worker threads: whoever drives the
// idle procedures calls IoIdleProcsRun itself.
#include "Base/Os/CritSect.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct CHostIoState {
    CCritSect lock;
    TArray<IoIdleProc> procs;
    std::mutex shutdownMutex;
    std::condition_variable shutdownCv;
    bool shutdown = false;
};

CHostIoState& IHostIoState() {
    // Never destroyed, so static destructors and exit code can still use the lock and the list.
    // The local static makes the first call safe from several threads at once.
    static CHostIoState& state = *new CHostIoState;
    return state;
}

} // namespace

void IoInitialize() {}

void IoMainWait() {
    CHostIoState& state = IHostIoState();
    std::unique_lock<std::mutex> lock(state.shutdownMutex);
    // The predicate handles spurious wake-ups and a signal that came before the wait. The flag is
    // never reset, so later calls return at once.
    state.shutdownCv.wait(lock, [&state] { return state.shutdown; });
}

void IoSignalShutdown() {
    CHostIoState& state = IHostIoState();
    {
        std::lock_guard<std::mutex> lock(state.shutdownMutex);
        // Set under the mutex; otherwise a waiter could test the flag, miss the notification and
        // sleep on.
        state.shutdown = true;
    }
    state.shutdownCv.notify_all();
}

void IoSleep(uint32_t ms) {
    if (ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else
        std::this_thread::yield();
}

void IoIdleProcAdd(IoIdleProc proc) {
    CCritSectLock lock(IHostIoState().lock);
    IHostIoState().procs.Add(proc);
}

void IoIdleProcRemove(IoIdleProc proc) {
    CCritSectLock lock(IHostIoState().lock);
    TArray<IoIdleProc>& procs = IHostIoState().procs;
    uint32_t count = procs.Count();
    for (uint32_t index = 0; index < count; ++index) {
        if (procs[index] == proc) {
            // Order is not kept: removing A from A, B, C leaves C, B. Only one entry goes per
            // call, and an unknown procedure changes nothing.
            procs[index] = procs[count - 1];
            procs.Shrink(count - 1);
            return;
        }
    }
}

uint32_t IoIdleProcCount() {
    CCritSectLock lock(IHostIoState().lock);
    return IHostIoState().procs.Count();
}

uint32_t IoIdleProcsRun(uint32_t nowMs, uint32_t threadNum) {
    TArray<IoIdleProc> copy;
    {
        CCritSectLock lock(IHostIoState().lock);
        // Procedures run from a copy with the lock released, so they may add or remove entries.
        // Such changes count from the next pass, and a procedure removed meanwhile may still be
        // called once.
        copy.Add(IHostIoState().procs.Ptr(), IHostIoState().procs.Count());
    }
    // "No wish" is also the largest value, so a plain minimum works: wishes of 50, 0xFFFFFFFF and
    // 20 give 20.
    uint32_t result = 0xFFFFFFFF;
    for (IoIdleProc proc : copy) {
        uint32_t wish = proc(nowMs, threadNum);
        if (wish < result)
            result = wish;
    }
    return result;
}

namespace {

std::atomic<int32_t> s_hostIoPerfCounters[NUM_IOPERF_COUNTERS];

} // namespace

int32_t IoGetPerfCounter(uint32_t id) {
    ASSERT_MSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    return s_hostIoPerfCounters[id].load();
}

void IoChangePerfCounter(uint32_t id, int32_t delta) {
    ASSERT_MSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    s_hostIoPerfCounters[id].fetch_add(delta);
}
