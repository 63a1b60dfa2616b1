// CPU clocks for the benchmarks under Wine. Wine answers GetThreadTimes from the kernel's
// tick counts (10 ms steps), too coarse for one frame's stages; its threads are the
// kernel's own, so under Wine the kernel's per-thread and per-process CPU clocks are
// read straight through clock_gettime's system call (nanoseconds). On Windows itself
// (no Wine) the system's own counters are read.
#pragma once

#include <windows.h>

#include <cstdint>

namespace bench {

inline bool UnderWine() {
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// clock_gettime(clock) of the Linux kernel, in seconds.
inline double WineClockSeconds(int64_t clock) {
    struct {
        int64_t seconds, nanoseconds;
    } t = {0, 0};
    int64_t result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "0"(int64_t(228)), "D"(clock), "S"(&t)
                 : "rcx", "r11", "memory");
    return result == 0 ? double(t.seconds) + double(t.nanoseconds) * 1e-9 : 0.0;
}

inline double FileTimeSeconds(const FILETIME& a, const FILETIME& b) {
    return (double((uint64_t(a.dwHighDateTime) << 32 | a.dwLowDateTime)) +
            double((uint64_t(b.dwHighDateTime) << 32 | b.dwLowDateTime))) *
           1e-7;
}

// This thread's CPU time (user and kernel).
inline double ThreadCpuSeconds() {
    if (UnderWine())
        return WineClockSeconds(3); // CLOCK_THREAD_CPUTIME_ID
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return FileTimeSeconds(kernel, user);
}

// The CPU time of every thread of the process (under Wine: of Wine's own threads too).
inline double ProcessCpuSeconds() {
    if (UnderWine())
        return WineClockSeconds(2); // CLOCK_PROCESS_CPUTIME_ID
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return FileTimeSeconds(kernel, user);
}

inline double WallSeconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

} // namespace bench
