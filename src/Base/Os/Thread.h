// Threads of the whole program: named threads with a list of the live ones, and the
// deadlock watch that reports threads still running at shut-down.
#pragma once

#include <cstdint>

using ThreadProc = uint32_t (*)(void* param);
// Thread handle as the OS gives it (a Windows HANDLE).
using ThreadHandle = void*;

// Names keep at most 15 characters (the field is 16 with its terminator).
constexpr uint32_t THREAD_NAME_CHARS = 16;

// Starts a named thread; a failure is fatal. The handle is the caller's to close.
ThreadHandle ThreadCreate(ThreadProc proc, void* param, const char16_t* name);
// Waits without time-out, then closes the handle.
void ThreadWaitAndClose(ThreadHandle thread);
// Copies the names of the live threads of ThreadCreate, in start order, one per line
// ('\n' after each), bounded and terminated; returns how many threads are live.
uint32_t ThreadGetNames(char16_t* dest, uint32_t chars);

// Flag 1: the key chord D+L+Alt+Shift+Ctrl writes a report of every thread.
constexpr uint32_t THREAD_WATCH_FLAG_KEYS = 1;
// flags = (flags | set) & ~clear; the first call with set bits starts the watch thread.
uint32_t ThreadWatchSetFlags(uint32_t set, uint32_t clear);
// Stops the watch thread (waiting up to `ms` for it), then waits at most the grace
// period for the threads of ThreadCreate to end and reports those still running.
void ThreadWatchStop(uint32_t ms);

// Test seam: the watch's poll interval and the grace period at shut-down (5,000 and
// 10,000 ms in the product).
void ThreadWatchSetIntervals(uint32_t pollMs, uint32_t graceMs);
