// Windows-only: the breakpoint filter on hand-made and real breakpoints, and the
// stack guard re-armed after a stack overflow, on a thread's stack and after a real
// overflow in a separate process.
#include "Base/Os/Win32/OsSys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

#ifdef _WIN64
DWORD64& Ip(CONTEXT* context) {
    return context->Rip;
}
DWORD64& Sp(CONTEXT* context) {
    return context->Rsp;
}
#else
DWORD& Ip(CONTEXT* context) {
    return context->Eip;
}
DWORD& Sp(CONTEXT* context) {
    return context->Esp;
}
#endif

// One page of code, one reserved page right behind it.
class ExecutablePages {
public:
    ExecutablePages() {
        m_base = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, 2 * 65536, MEM_RESERVE, PAGE_NOACCESS));
        if (m_base)
            VirtualAlloc(m_base, 4096, MEM_COMMIT, PAGE_EXECUTE_READWRITE);
    }
    ~ExecutablePages() { VirtualFree(m_base, 0, MEM_RELEASE); }
    unsigned char* Code() const { return m_base; }
    unsigned char* PageEnd() const { return m_base + 4096; }
    void Flush() const { FlushInstructionCache(GetCurrentProcess(), m_base, 4096); }

private:
    unsigned char* m_base;
};

TEST(OsException, BreakpointFilterOnMadeUpExceptions) {
    ExecutablePages pages;
    ASSERT_NE(pages.Code(), nullptr);
    const struct {
        DWORD code;
        unsigned char bytes[2];
        bool lastByteOfPage; // the second byte falls on the reserved page
        LONG result;
        int advance;
    } cases[] = {
        {EXCEPTION_BREAKPOINT, {0xCC, 0xC3}, false, EXCEPTION_EXECUTE_HANDLER, 0},
        {EXCEPTION_BREAKPOINT, {0xCC, 0xCC}, false, EXCEPTION_EXECUTE_HANDLER, 0},
        {EXCEPTION_BREAKPOINT, {0xCC, 0x90}, false, EXCEPTION_CONTINUE_EXECUTION, 1},
        {EXCEPTION_BREAKPOINT, {0xCC, 0x48}, false, EXCEPTION_CONTINUE_EXECUTION, 1},
        {EXCEPTION_BREAKPOINT, {0x90, 0xC3}, false, EXCEPTION_CONTINUE_EXECUTION, 1},
        {EXCEPTION_BREAKPOINT, {0xCC, 0xC3}, true, EXCEPTION_CONTINUE_EXECUTION, 1},
        {EXCEPTION_ACCESS_VIOLATION, {0xCC, 0x90}, false, EXCEPTION_EXECUTE_HANDLER, 0},
        {EXCEPTION_SINGLE_STEP, {0xCC, 0x90}, false, EXCEPTION_EXECUTE_HANDLER, 0},
        {(DWORD)STATUS_STACK_OVERFLOW, {0xCC, 0x90}, false, EXCEPTION_EXECUTE_HANDLER, 0},
    };
    for (const auto& c : cases) {
        unsigned char* at = c.lastByteOfPage ? pages.PageEnd() - 1 : pages.Code();
        at[0] = c.bytes[0];
        if (!c.lastByteOfPage)
            at[1] = c.bytes[1];
        EXCEPTION_RECORD record = {};
        record.ExceptionCode = c.code;
        record.ExceptionAddress = at;
        CONTEXT context = {};
        Ip(&context) = reinterpret_cast<uintptr_t>(at);
        EXCEPTION_POINTERS pointers = {&record, &context};
        EXPECT_EQ(OsBreakpointFilter(&pointers), c.result)
            << std::hex << c.code << " " << int(c.bytes[0]) << " " << int(c.bytes[1]);
        EXPECT_EQ(Ip(&context), reinterpret_cast<uintptr_t>(at) + c.advance);
    }

    // Instruction pointer on no memory at all: stepped over, the read is guarded.
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = EXCEPTION_BREAKPOINT;
    CONTEXT context = {};
    Ip(&context) = reinterpret_cast<uintptr_t>(pages.PageEnd() + 100);
    EXCEPTION_POINTERS pointers = {&record, &context};
    EXPECT_EQ(OsBreakpointFilter(&pointers), EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_EQ(Ip(&context), reinterpret_cast<uintptr_t>(pages.PageEnd() + 101));
    Ip(&context) = 0;
    EXPECT_EQ(OsBreakpointFilter(&pointers), EXCEPTION_CONTINUE_EXECUTION);
}

// Real breakpoints: a vectored handler asks the filter, as the event loop's
// handler does, and resumes behind the breakpoint either way.
struct {
    void* from;
    void* to;
    int count;
    LONG result;
    void* address;
    uintptr_t ip;
} s_break;

LONG CALLBACK IBreakpointHandler(EXCEPTION_POINTERS* pointers) {
    auto* address = static_cast<char*>(pointers->ExceptionRecord->ExceptionAddress);
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_BREAKPOINT ||
        address < s_break.from || address >= s_break.to)
        return EXCEPTION_CONTINUE_SEARCH;
    s_break.count++;
    s_break.address = address;
    s_break.ip = Ip(pointers->ContextRecord);
    s_break.result = OsBreakpointFilter(pointers);
    if (s_break.result == EXCEPTION_EXECUTE_HANDLER)
        Ip(pointers->ContextRecord) += 1; // what a handler would do: leave the routine
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(OsException, BreakpointFilterOnRealBreakpoints) {
    ExecutablePages pages;
    ASSERT_NE(pages.Code(), nullptr);
    void* handler = AddVectoredExceptionHandler(1, IBreakpointHandler);
    ASSERT_NE(handler, nullptr);
    using Routine = int (*)();

    // A breakpoint inside code: stepped over, the code goes on.
    const unsigned char lone[] = {0xCC, 0xB8, 0x2A, 0x00,
                                  0x00, 0x00, 0xC3}; // int3; mov eax, 42; ret
    std::memcpy(pages.Code(), lone, sizeof(lone));
    pages.Flush();
    s_break = {pages.Code(), pages.Code() + sizeof(lone), 0, 0, nullptr, 0};
    EXPECT_EQ(reinterpret_cast<Routine>(pages.Code())(), 42);
    EXPECT_EQ(s_break.count, 1);
    EXPECT_EQ(s_break.result, EXCEPTION_CONTINUE_EXECUTION);
    EXPECT_EQ(s_break.address, pages.Code());
    EXPECT_EQ(s_break.ip, reinterpret_cast<uintptr_t>(pages.Code()));

    // A debug-break routine: breakpoint then return.
    const unsigned char debugBreak[] = {0xCC, 0xC3};
    std::memcpy(pages.Code(), debugBreak, sizeof(debugBreak));
    pages.Flush();
    s_break = {pages.Code(), pages.Code() + sizeof(debugBreak), 0, 0, nullptr, 0};
    reinterpret_cast<void (*)()>(pages.Code())();
    EXPECT_EQ(s_break.count, 1);
    EXPECT_EQ(s_break.result, EXCEPTION_EXECUTE_HANDLER);

    // The system's own debug break is such a routine.
    void* systemBreak =
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "DbgBreakPoint"));
    ASSERT_NE(systemBreak, nullptr);
    s_break = {systemBreak, static_cast<char*>(systemBreak) + 16, 0, 0, nullptr, 0};
    DebugBreak();
    EXPECT_EQ(s_break.count, 1);
    EXPECT_EQ(s_break.result, EXCEPTION_EXECUTE_HANDLER);

    RemoveVectoredExceptionHandler(handler);
}

// --- Stack guard re-arming on a thread's stack.

struct GuardRegion {
    bool found;
    uintptr_t base, size;
    DWORD protect;
};

// The highest guard region below `from`, looking no further than `range` bytes.
// A query describes the memory from the queried page upwards, so the region's
// lower end is found by stepping down page by page.
GuardRegion IFindGuardBelow(uintptr_t from, uintptr_t range) {
    const uintptr_t page = 4096;
    GuardRegion guard = {};
    uintptr_t end = 0;
    for (uintptr_t address = from & ~(page - 1); address > from - range; address -= page) {
        MEMORY_BASIC_INFORMATION region;
        if (!VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof(region)))
            break;
        bool isGuard = region.State == MEM_COMMIT && (region.Protect & PAGE_GUARD);
        if (isGuard && !guard.found) {
            guard = {true, address, 0, region.Protect};
            end = address + page;
        } else if (isGuard && region.Protect == guard.protect) {
            guard.base = address;
        } else if (guard.found) {
            break;
        }
    }
    guard.size = end - guard.base;
    return guard;
}

struct RearmRun {
    ULONG guarantee; // set before, 0 leaves the thread's default
    DWORD code;
    bool result;
    uintptr_t marker; // the lowest byte of the caller's frame
    uintptr_t page;
    GuardRegion guard;
};

__attribute__((noinline)) void ITouchStack() {
    // Commits the stack well below where the test works, so the system's own
    // guard page lies far below.
    volatile char area[96 * 1024];
    for (size_t i = 0; i < sizeof(area); i += 1024)
        area[i] = 0;
}

__attribute__((noinline)) void IRearmFromDeepFrame(RearmRun* run) {
    // A deep frame, so that the caller later queries the memory with room to spare
    // above the new guard pages (touching one would consume it).
    volatile char area[16 * 1024];
    area[0] = 0;
    area[sizeof(area) - 1] = area[0];
    run->marker = reinterpret_cast<uintptr_t>(&area[0]);
    run->result = OsRecoverStackOverflow(run->code);
}

DWORD WINAPI IRearmThread(void* parameter) {
    auto* run = static_cast<RearmRun*>(parameter);
    if (run->guarantee) {
        ULONG size = run->guarantee;
        if (!SetThreadStackGuarantee(&size))
            return 1;
    }
    ITouchStack();
    IRearmFromDeepFrame(run);
    run->guard = IFindGuardBelow(run->marker, 8 * run->page);
    return 0;
}

RearmRun IRunRearm(ULONG guarantee, DWORD code) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    RearmRun run = {};
    run.guarantee = guarantee;
    run.code = code;
    run.page = system.dwPageSize;
    HANDLE thread = CreateThread(nullptr, 1 << 20, IRearmThread, &run, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        DWORD exitCode = 99;
        GetExitCodeThread(thread, &exitCode);
        EXPECT_EQ(exitCode, 0u);
        CloseHandle(thread);
    }
    return run;
}

TEST(OsException, RecoverStackOverflowRearmsTwoGuardPagesBelow) {
    RearmRun run = IRunRearm(0, STATUS_STACK_OVERFLOW);
    EXPECT_TRUE(run.result);
    ASSERT_TRUE(run.guard.found);
    EXPECT_EQ(run.guard.protect, (DWORD)(PAGE_GUARD | PAGE_READWRITE));
    EXPECT_EQ(run.guard.size, 2 * run.page);
    // Right below the page of the recovering frame, which lies below the marker.
    EXPECT_LE(run.guard.base + run.guard.size, run.marker);
    EXPECT_GT(run.guard.base + run.guard.size, run.marker - 2 * run.page);
}

TEST(OsException, RecoverStackOverflowCoversTheStackGuarantee) {
    // 12 KiB of guarantee: three pages, plus the guard page itself.
    RearmRun run = IRunRearm(12 * 1024, STATUS_STACK_OVERFLOW);
    EXPECT_TRUE(run.result);
    ASSERT_TRUE(run.guard.found);
    EXPECT_EQ(run.guard.protect, (DWORD)(PAGE_GUARD | PAGE_READWRITE));
    EXPECT_EQ(run.guard.size, 3 * run.page + run.page);
}

TEST(OsException, RecoverStackOverflowIgnoresOtherExceptions) {
    RearmRun run = IRunRearm(0, EXCEPTION_ACCESS_VIOLATION);
    EXPECT_FALSE(run.result);
    EXPECT_FALSE(run.guard.found);
}

// --- A real stack overflow, in a child process: a vectored handler moves the
// overflowing thread back up its stack into IAfterOverflow, which recovers the
// guard and overflows once more. Without the re-armed guard the second overflow
// would find no guard page and end the process without an exception.

struct {
    DWORD thread;
    uintptr_t resumeSp;
    int overflows;
    bool rearmed;
    GuardRegion guard;
    uintptr_t here;
} s_overflow;

void (*volatile s_overflowNext)(int);

__attribute__((noinline)) void IOverflowRecurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    s_overflowNext(depth + 1);
    frame[1] = frame[0]; // keeps the call from becoming a jump
}

__attribute__((noinline)) void IRecoverAndCheck() {
    volatile char deep[8 * 1024];
    deep[0] = 0;
    deep[sizeof(deep) - 1] = deep[0];
    s_overflow.rearmed = OsRecoverStackOverflow(STATUS_STACK_OVERFLOW);
}

void IAfterOverflow() {
    s_overflow.overflows++;
    if (s_overflow.overflows == 1) {
        volatile char here = 0;
        s_overflow.here = reinterpret_cast<uintptr_t>(&here);
        IRecoverAndCheck();
        s_overflow.guard = IFindGuardBelow(s_overflow.here, 16 * 4096);
        IOverflowRecurse(0);
    }
    ExitThread(0);
}

LONG CALLBACK IOverflowHandler(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != (DWORD)STATUS_STACK_OVERFLOW ||
        GetCurrentThreadId() != s_overflow.thread)
        return EXCEPTION_CONTINUE_SEARCH;
    // Enter IAfterOverflow as if called: the return address slot below an aligned top.
    Sp(pointers->ContextRecord) = s_overflow.resumeSp;
    Ip(pointers->ContextRecord) = reinterpret_cast<uintptr_t>(&IAfterOverflow);
    return EXCEPTION_CONTINUE_EXECUTION;
}

DWORD WINAPI IOverflowThread(void*) {
    volatile char anchor = 0;
    s_overflow.thread = GetCurrentThreadId();
    s_overflow.resumeSp =
        ((reinterpret_cast<uintptr_t>(&anchor) - 4096) & ~uintptr_t(15)) - sizeof(void*);
    IOverflowRecurse(0);
    return 1;
}

void IOverflowTwiceAndExit() {
    s_overflowNext = IOverflowRecurse;
    AddVectoredExceptionHandler(1, IOverflowHandler);
    HANDLE thread = CreateThread(nullptr, 256 * 1024, IOverflowThread, nullptr,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        ExitProcess(2);
    WaitForSingleObject(thread, 30000);
    fprintf(stderr, "overflows %d rearmed %d guard %d size %u\n", s_overflow.overflows,
            s_overflow.rearmed, s_overflow.guard.found, (unsigned)s_overflow.guard.size);
    fflush(stderr);
    ExitProcess(0);
}

TEST(OsExceptionDeathTest, RealStackOverflowIsRecoveredAndCaughtAgain) {
    EXPECT_EXIT(IOverflowTwiceAndExit(), ::testing::ExitedWithCode(0),
                ::testing::HasSubstr("overflows 2 rearmed 1 guard 1 size 8192"));
}

} // namespace
