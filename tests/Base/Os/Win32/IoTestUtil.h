// Helpers of the I/O-layer tests: a watchdog for child processes (a hang becomes exit
// code 99, never a stuck test) and a bounded wait for a condition.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

inline DWORD WINAPI IoTestWatchdogProc(void* param) {
    Sleep(DWORD(uintptr_t(param)));
    TerminateProcess(GetCurrentProcess(), 99);
    return 0;
}

// Ends the process with code 99 after `ms`, whatever it is doing.
inline void IoTestWatchdog(uint32_t ms) {
    CreateThread(nullptr, 0, IoTestWatchdogProc, reinterpret_cast<void*>(uintptr_t(ms)), 0,
                 nullptr);
}

// Polls until the condition holds or `ms` passed; the condition's last value.
inline bool IoTestWaitFor(const std::function<bool()>& condition, uint32_t ms = 5000) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > ms)
            return condition();
        Sleep(1);
    }
    return true;
}
