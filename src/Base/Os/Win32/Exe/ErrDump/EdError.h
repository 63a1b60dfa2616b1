// The Windows side of the crash reporter: exception reports, the deadlock report,
// the crash-report mail settings and the test seams.
#pragma once

#include <windows.h>

#include <cstdint>

// The process's unhandled-exception filter: the exception report; ends the process
// when the fault is the deadlock report's forced fault.
LONG WINAPI ErrExceptionFilter(EXCEPTION_POINTERS* exception);
// Static start-up's exception handling: the unhandled-exception filter, plus a
// first-chance handler for stack overflows (the frame-based search would exhaust the
// little stack left before the filter runs) and room for it on the calling thread.
void ErrInstallExceptionFilter();
// Room for the stack-overflow report on the calling thread (every thread calls it).
void ErrPrepareThreadStack();
// The report of an exception. A breakpoint is stepped over (continue execution);
// anything else is reported and the handler is to be executed.
LONG ErrDumpException(EXCEPTION_POINTERS* exception);

// A thread of the deadlock report: its OS handle and name.
struct ErrThreadInfo {
    HANDLE handle;
    const char16_t* name;
};
// Reports every listed thread. With a deadlocked thread (one of the list) the report
// is handed over and the process ends; without one it only goes to the crash log.
void ErrDumpThreads(const ErrThreadInfo* threads, uint32_t count, const ErrThreadInfo* deadlocked);

// The crash-report mail server (host name, port); defaults are the deployment's.
void ErrSetMailServer(const char* host, uint32_t port);
// Bound of one whole mail dialogue in ms (connect, every reply and send).
void ErrSetMailTimeout(uint32_t ms);

// Test seams; the product never arms them.
struct ErrTestSeams {
    bool skipDialog; // hand-over without the crash dialog
    bool skipDump;   // hand-over without Crash.dmp
    // Called when the crash dialog is set up, before it shows.
    void (*onDialog)(HWND dialog);
    // Replaces the dialog's task-modal message boxes.
    void (*onMessageBox)(const char* text);
    // Replaces the dialog's 60,000 ms send deadline when not 0.
    uint32_t sendDeadlineMs;
};
// Null restores the product's behaviour. The seams are copied.
void ErrTestSetSeams(const ErrTestSeams* seams);
