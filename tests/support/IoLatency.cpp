// Latency report of the worker threads and the timer thread (no peer): task round
// trips through the workers, and the lateness of a 1-ms periodic timer with the
// multimedia timer period raised as main does.
#include "Base/Os/CritSect.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsTime.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// Leaving the lock it is handed is the task's whole work, so the round trip times only queueing,
// dispatch and wake-up.
void IRun(IoTaskOwner*, void*, CCritSect* workerLock, uint32_t) {
    workerLock->Leave();
}
void IDestroy(IoTaskOwner*) {}

// Filled by the timer callback without a lock; main reads it only once s_timerDone is set and the
// timer deleted.
std::vector<uint64_t> s_ticks;
std::atomic<bool> s_timerDone;

int32_t ITimerProc(void*) {
    s_ticks.push_back(OsTimeGetPerfCounter());
    // 1,001 ticks give 1,000 intervals.
    if (s_ticks.size() >= 1001) {
        s_timerDone = true;
        return IO_TIMER_NEVER;
    }
    return 1;
}

// Takes its own copy to sort. The values must not be empty; of 2,000 sorted ones, the median is
// index 1000 and p99 index 1980.
void IPrint(const char* name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values)
        sum += v;
    std::printf("%-28s | %9.1f | %9.1f | %9.1f | %9.1f\n", name, values[values.size() / 2],
                sum / values.size(), values[values.size() * 99 / 100], values.back());
}

} // namespace

int main() {
    timeBeginPeriod(1);
    // Counter ticks per microsecond: at 10 MHz, 10.
    double perUs = OsTimeGetPerfFrequency() / 1e6;
    std::printf("%-28s | %9s | %9s | %9s | %9s\n", "case (microseconds)", "median", "mean",
                "p99", "max");

    static const IoTaskOwnerProcs procs = {IDestroy, IRun, nullptr};
    IoTaskOwner owner = {&procs, 1};
    IoInitialize();
    std::vector<double> roundTrips;
    for (int i = 0; i < 2100; ++i) {
        uint64_t start = OsTimeGetPerfCounter();
        uint32_t key = IoQueueTask(&owner, nullptr);
        IoWaitTask(&owner, key, INFINITE);
        if (i >= 100) // warm-up
            roundTrips.push_back((OsTimeGetPerfCounter() - start) / perUs);
    }
    IPrint("task round trip", roundTrips);

    // Room beyond the 1,001 ticks, so that no reallocation in the callback disturbs the timing.
    s_ticks.reserve(1100);
    IoTimer* timer;
    IoTimerCreate(&timer, ITimerProc, 1, nullptr, nullptr);
    while (!s_timerDone)
        Sleep(10);
    IoTimerDelete(timer, IO_TIMER_DELETE_WAIT);
    std::vector<double> lateness;
    // Measured from the previous tick, not a fixed schedule: a gap of 1,250 us counts as 250, a
    // short gap as negative.
    for (size_t i = 1; i < s_ticks.size(); ++i)
        lateness.push_back((s_ticks[i] - s_ticks[i - 1]) / perUs - 1000.0);
    IPrint("timer 1 ms: lateness", lateness);
    timeEndPeriod(1);
    return 0;
}
