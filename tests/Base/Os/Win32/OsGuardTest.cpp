/*
 * Runs small procedures through OsCallGuarded and checks the return value, the exception code
 * written back, how often the filter was asked and whether the procedure got past its fault.
 * Procedures and filters report through two file-level counters, which have to be zeroed before
 * each run. One test walks a table under a filter that returns the verdict passed in its
 * parameter. The other uses a filter that moves the instruction pointer and lets the call go on.
 */
#include "Base/Os/Win32/OsSys.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

int s_filterCalls;
int s_after;

LONG IGuardTestFilter(EXCEPTION_POINTERS* pointers, void* param) {
    s_filterCalls++;
    return *static_cast<LONG*>(param);
}

void IGuardTestFault(void*) {
    *static_cast<volatile int*>(nullptr) = 1;
    // Not reached when the guard unwinds out of the faulting store, so a count of 0 proves the
    // procedure was abandoned there.
    s_after++;
}

void IGuardTestNothing(void*) {
    s_after++;
}

void IGuardTestCaughtThrow(void*) {
    try {
        throw std::runtime_error("inside");
    } catch (const std::exception&) {
        s_after++;
    }
}

// An inner guard takes the fault; the outer one never sees it.
void IGuardTestNested(void*) {
    LONG handle = EXCEPTION_EXECUTE_HANDLER;
    DWORD code = 0;
    // Inner and outer guard share one filter, so the single call expected in the table is the
    // inner one's.
    bool completed = OsCallGuarded(&IGuardTestFault, nullptr, &IGuardTestFilter, &handle, &code);
    if (!completed && code == EXCEPTION_ACCESS_VIOLATION)
        s_after++;
}

TEST(OsGuard, CallsUnderAnExceptionFilter) {
    struct Case {
        const char* name;
        void (*proc)(void*);
        bool completed;
        DWORD code;
        int filterCalls;
        int after;
    };
    const Case cases[] = {
        {"returns", &IGuardTestNothing, true, 0, 0, 1},
        {"faults", &IGuardTestFault, false, EXCEPTION_ACCESS_VIOLATION, 1, 0},
        {"throws and catches inside", &IGuardTestCaughtThrow, true, 0, 0, 1},
        {"nested guard takes it", &IGuardTestNested, true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_filterCalls = 0;
        s_after = 0;
        LONG handle = EXCEPTION_EXECUTE_HANDLER;
        // No case expects this value, so the 0 of a completed call must have been written by
        // OsCallGuarded.
        DWORD code = 12345;
        // Volatile, so the check after the call reads the stack slot again and notices a frame
        // damaged by the unwind.
        volatile int canary = 0x5A5A;
        EXPECT_EQ(OsCallGuarded(c.proc, nullptr, &IGuardTestFilter, &handle, &code), c.completed);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(s_filterCalls, c.filterCalls);
        EXPECT_EQ(s_after, c.after);
        EXPECT_EQ(canary, 0x5A5A);
    }
}

// Resuming: the filter steps over a one-byte breakpoint and the call goes on.
LONG IGuardTestStepOver(EXCEPTION_POINTERS* pointers, void*) {
    s_filterCalls++;
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT)
        return EXCEPTION_EXECUTE_HANDLER;
#if defined(_WIN64)
    // The saved context still points at the int3; continuing without this step would raise the
    // same breakpoint again.
    pointers->ContextRecord->Rip += 1;
#else
    pointers->ContextRecord->Eip += 1;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

void IGuardTestBreak(void*) {
    __asm__ volatile("int3\n\tnop");
    s_after++;
}

TEST(OsGuard, FilterMayResumeTheCall) {
    s_filterCalls = 0;
    s_after = 0;
    DWORD code = 1;
    EXPECT_TRUE(OsCallGuarded(&IGuardTestBreak, nullptr, &IGuardTestStepOver, nullptr, &code));
    EXPECT_EQ(s_filterCalls, 1);
    EXPECT_EQ(s_after, 1);
    EXPECT_EQ(code, 0u);
}

} // namespace
