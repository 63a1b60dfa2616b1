// Every fatal condition ends in one kind of crash report: failed assertions,
// unhandled exceptions and deadlocks found by the thread watch.
#include "Base/Rtl/Err.h"

#include "Base/Os/Win32/Exe/ErrDump/EdReport.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <atomic>
#include <cstdarg>

namespace {

// Kept for the whole run; written by the game thread in normal running, unlocked.
TArray<char> s_extraText;
const char* s_dialogTexts[ERR_NUM_DIALOG_TEXTS] = {
    "&Send report to Hollowmere",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, "
    "your help can help prevent this error from occurring in the future by reporting the error "
    "to Hollowmere. Please press the send button to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address will "
    "not be used for any purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Hollowmere. Your help is appreciated!",
    "An error prevented your email from being sent to Hollowmere!",
    "Cancel send:%u",
    "Sho&w details >>",
};
// The fixed sender address until the player's address is known.
char s_replyAddress[128] = "crashreport@hollowmere.com";
char s_mailHost[128] = "crashreport.hollowmere.com";
uint32_t s_mailPort = ED_MAIL_PORT;
uint32_t s_mailTimeoutMs = ED_MAIL_TIMEOUT_MS;
ErrTestSeams s_seams;
char s_programName[MAX_PATH];

// One report at a time: a second crashing thread waits for the process to end, and a
// crash inside the report ends the process at once.
std::atomic<DWORD> s_reportingThread;

// The deadlock report points the deadlocked thread here.
volatile uintptr_t s_nullAddress = 0;
__attribute__((noinline)) void IEdForcedFault() {
    *reinterpret_cast<volatile int*>(s_nullAddress) = 0;
    for (;;)
        Sleep(INFINITE);
}
constexpr uintptr_t ED_FORCED_FAULT_BYTES = 64;

void IEdWriteStderr(const char* text, uint32_t bytes) {
    // Straight to the handle: the C library's stream lock may be held by a stuck
    // thread. Line ends as the text-mode stream would write them, so readers of
    // stderr see what the program always printed.
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE) {
        char out[256];
        uint32_t used = 0;
        DWORD written;
        for (uint32_t i = 0; i < bytes; ++i) {
            if (text[i] == '\n')
                out[used++] = '\r';
            out[used++] = text[i];
            if (used >= sizeof(out) - 2 || i + 1 == bytes) {
                WriteFile(error, out, used, &written, nullptr);
                used = 0;
            }
        }
    }
    OutputDebugStringA(text);
}

// False when a report already runs: the caller then must not start another.
bool IEdReportBegin() {
    DWORD self = GetCurrentThreadId();
    DWORD none = 0;
    if (s_reportingThread.compare_exchange_strong(none, self))
        return true;
    if (none == self)
        TerminateProcess(GetCurrentProcess(), 1); // crashed while reporting
    for (;;)
        Sleep(INFINITE); // another thread's report ends the process
}

void IEdReportEnd() {
    s_reportingThread = 0;
}

[[noreturn]] void IEdEndProcess() {
    MemSkipLeakReport();
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;)
        Sleep(INFINITE);
}

void IEdExceptionReport(EXCEPTION_POINTERS* exception, bool dumpRegisters) {
    EdReport* report = EdReportCreate();
    if (!report)
        return;
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    EdReportHeader(report, "Crash");
    EdReportPrintf(report, "%s: %08x %s\r\n", "Exception", uint32_t(record->ExceptionCode), "");
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        // Pointer-wide, as the register lines: a 64-bit address must not lose its top half.
        EdReportPrintf(report, "Memory at address %0*llx could not be %s\r\n",
                       int(2 * sizeof(void*)),
                       static_cast<unsigned long long>(record->ExceptionInformation[1]),
                       record->ExceptionInformation[0] == 1 ? "written" : "read");
    }
    IEdWriteStderr(report->text, report->length);
    EdSymbols symbols;
    EdSymbolsOpen(&symbols);
    EdReportApp(report);
    EdReportSystem(report);
    EdReportThread(report, &symbols, u"", GetCurrentThread(), exception->ContextRecord,
                   dumpRegisters);
    EdReportErrorLogs(report);
    EdReportExtraText(report);
    EdReportHandOver(report, "Exception", ED_MODULE_PATH, __LINE__, exception);
    EdSymbolsClose(&symbols);
    EdReportRelease(report);
    MemSkipLeakReport();
}

// The stack-overflow report runs on its own 64 KiB stack: the overflowed one has only
// its guard area left, too little for the report or for creating a fiber. The stack
// is set aside at load, so switching to it calls nothing.
alignas(16) uint8_t s_overflowStack[0x10000];

extern "C" void EdCallOnStack(void* stackTop, void (*proc)(void*), void* param);
#if defined(_WIN64)
// rcx = stack top, rdx = procedure, r8 = parameter (Windows x64 convention).
__asm__(".text\n"
        ".globl EdCallOnStack\n"
        "EdCallOnStack:\n"
        "    pushq %rbp\n"
        "    movq %rsp, %rbp\n"
        "    movq %rcx, %rsp\n"
        "    subq $32, %rsp\n" // the callee's home area
        "    movq %r8, %rcx\n"
        "    callq *%rdx\n"
        "    movq %rbp, %rsp\n"
        "    popq %rbp\n"
        "    retq\n");
#else
// cdecl: [esp+4] stack top, [esp+8] procedure, [esp+12] parameter.
__asm__(".text\n"
        ".globl _EdCallOnStack\n"
        "_EdCallOnStack:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    movl 8(%ebp), %esp\n"
        "    pushl 16(%ebp)\n"
        "    calll *12(%ebp)\n"
        "    movl %ebp, %esp\n"
        "    popl %ebp\n"
        "    retl\n");
#endif

void IEdOverflowReport(void* exception) {
    IEdExceptionReport(static_cast<EXCEPTION_POINTERS*>(exception), false);
}

// NtCurrentTeb reads a segment register, which GCC's bounds check takes for a
// zero-length array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void IEdStackOverflowReport(EXCEPTION_POINTERS* exception) {
    // The thread's stack bounds follow the switch, for code that checks them.
    NT_TIB* tib = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
    void* base = tib->StackBase;
    void* limit = tib->StackLimit;
    tib->StackBase = s_overflowStack + sizeof(s_overflowStack);
    tib->StackLimit = s_overflowStack;
    EdCallOnStack(s_overflowStack + sizeof(s_overflowStack), &IEdOverflowReport, exception);
    tib->StackBase = base;
    tib->StackLimit = limit;
}
#pragma GCC diagnostic pop

static_assert(sizeof(ED_MAIL_SENDER) <= sizeof(s_replyAddress));
static_assert(sizeof(ED_MAIL_HOST) <= sizeof(s_mailHost));

} // namespace

// Noinline: the captured context must be this function's own frame.
__attribute__((noinline)) void ErrAssert(const char* expression, const char* path, int line) {
    CONTEXT context;
    RtlCaptureContext(&context);
    IEdReportBegin();
    if (!path)
        path = ED_MODULE_PATH;
    if (!expression)
        expression = "";
    EdReport* report = EdReportCreate();
    if (!report) {
        char text[1024];
        int length =
            StrPrintf(text, sizeof(text), "Assertion: %s\r\n%s(%d)\r\n", expression, path, line);
        IEdWriteStderr(text, uint32_t(length));
        IEdEndProcess();
    }
    EdReportHeader(report, "Crash");
    uint32_t start = report->length;
    EdReportPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, path, line);
    IEdWriteStderr(report->text + start, report->length - start);
    EdSymbols symbols;
    EdSymbolsOpen(&symbols);
    EdReportApp(report);
    EdReportSystem(report);
    EdReportThread(report, &symbols, u"", GetCurrentThread(), &context, true);
    EdReportErrorLogs(report);
    EdReportExtraText(report);
    EdReportHandOver(report, "Assertion", path, line, nullptr);
    EdSymbolsClose(&symbols);
    EdReportRelease(report);
    IEdEndProcess();
}

LONG ErrDumpException(EXCEPTION_POINTERS* exception) {
    DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code == EXCEPTION_BREAKPOINT) {
        // A stray breakpoint is not a crash: step over the one-byte instruction.
#if defined(_WIN64)
        exception->ContextRecord->Rip += 1;
#else
        exception->ContextRecord->Eip += 1;
#endif
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    IEdReportBegin();
    if (code == EXCEPTION_STACK_OVERFLOW)
        IEdStackOverflowReport(exception);
    else
        IEdExceptionReport(exception, true);
    IEdReportEnd();
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG WINAPI ErrExceptionFilter(EXCEPTION_POINTERS* exception) {
    LONG result = ErrDumpException(exception);
    uintptr_t at = uintptr_t(exception->ExceptionRecord->ExceptionAddress);
    uintptr_t fault = uintptr_t(&IEdForcedFault);
    if (at >= fault && at < fault + ED_FORCED_FAULT_BYTES)
        IEdEndProcess();
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        // The system's own ending would run on the exhausted stack (and does not
        // keep the exit code under every system): end here with the exception code.
        TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    }
    return result;
}

namespace {
// Enough for the exception dispatch to reach the handler after an overflow; the
// report itself then runs on its own stack.
constexpr ULONG ED_STACK_GUARANTEE = 0x8000;

LONG WINAPI IEdFirstChance(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW)
        return EXCEPTION_CONTINUE_SEARCH;
    return ErrExceptionFilter(exception); // ends the process
}
} // namespace

void ErrPrepareThreadStack() {
    ULONG bytes = ED_STACK_GUARANTEE;
    SetThreadStackGuarantee(&bytes);
}

void ErrInstallExceptionFilter() {
    SetUnhandledExceptionFilter(&ErrExceptionFilter);
    AddVectoredExceptionHandler(1, &IEdFirstChance);
    ErrPrepareThreadStack();
}

namespace {
// Installed by static start-up, so a crash anywhere (start-up included) is reported.
// This file also holds ErrAssert, which every module uses: the linker always keeps it.
struct CEdStartup {
    CEdStartup() { ErrInstallExceptionFilter(); }
} s_edStartup;
} // namespace

void ErrDumpThreads(const ErrThreadInfo* threads, uint32_t count, const ErrThreadInfo* deadlocked) {
    IEdReportBegin();
    EdReport* report = EdReportCreate();
    if (!report) {
        IEdReportEnd();
        return;
    }
    EdReportHeader(report, "Crash");
    EdReportPrintf(report, "%s\r\n", deadlocked ? "Deadlock" : "Check Deadlock");
    EdSymbols symbols;
    EdSymbolsOpen(&symbols);
    EdReportApp(report);

    // Never suspend the reporting thread itself.
    DWORD self = GetCurrentThreadId();
    auto isSelf = [self](HANDLE thread) { return GetThreadId(thread) == self; };
    for (uint32_t i = 0; i < count; ++i) {
        if (!isSelf(threads[i].handle))
            SuspendThread(threads[i].handle);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (deadlocked && threads[i].handle == deadlocked->handle)
            EdReportHeader(report, "THIS ONE IS DEADLOCKED");
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_FULL;
        if (isSelf(threads[i].handle))
            RtlCaptureContext(&context);
        else if (!GetThreadContext(threads[i].handle, &context))
            MemZero(&context, sizeof(context));
        EdReportThread(report, &symbols, threads[i].name, threads[i].handle, &context, true);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!isSelf(threads[i].handle))
            ResumeThread(threads[i].handle);
    }
    EdSymbolsClose(&symbols);

    if (!deadlocked) {
        EdReportAppendToLog(report);
        EdReportRelease(report);
        IEdReportEnd();
        return;
    }
    EdReportHandOver(report, "Deadlock", ED_MODULE_PATH, __LINE__, nullptr);
    // Fault the deadlocked thread: its own exception report shows where it stood, and
    // the exception filter ends the process.
    HANDLE thread = deadlocked->handle;
    if (!isSelf(thread) && SuspendThread(thread) != DWORD(-1)) {
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(thread, &context)) {
#if defined(_WIN64)
            context.Rip = DWORD64(&IEdForcedFault);
#else
            context.Eip = DWORD(&IEdForcedFault);
#endif
            SetThreadContext(thread, &context);
        }
        ResumeThread(thread);
    }
    MemSkipLeakReport();
    EdReportRelease(report);
    // The faulting thread's report needs the reporter free.
    IEdReportEnd();
    Sleep(60000);
    IEdEndProcess();
}

void ErrAddCrashText(const char* title, const char* text) {
    // The count includes the terminator once the text is not empty.
    StrPrintfAppend(&s_extraText, "*--> %s <--*\r\n", title);
    StrPrintfAppend(&s_extraText, "%s\r\n", text);
}

void ErrSetDialogText(uint32_t index, const char* text) {
    if (index < ERR_NUM_DIALOG_TEXTS)
        s_dialogTexts[index] = text;
}

void ErrSetReplyAddress(const char16_t* address) {
    int length = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(address), -1,
                                     s_replyAddress, sizeof(s_replyAddress) - 1, nullptr, nullptr);
    s_replyAddress[length > 0 ? length - 1 : 0] = 0;
    s_replyAddress[sizeof(s_replyAddress) - 1] = 0;
}

void ErrSetMailServer(const char* host, uint32_t port) {
    StrCopy(s_mailHost, host, sizeof(s_mailHost));
    s_mailPort = port;
}

void ErrSetMailTimeout(uint32_t ms) {
    s_mailTimeoutMs = ms;
}

void EdGetMailServer(char* dest, uint32_t chars) {
    StrPrintf(dest, chars, "%s:%u", s_mailHost, s_mailPort);
}

uint32_t EdGetMailTimeout() {
    return s_mailTimeoutMs;
}

void ErrTestSetUnattended(bool unattended) {
    s_seams.skipDialog = s_seams.skipDump = unattended;
}

void ErrTestSetSeams(const ErrTestSeams* seams) {
    if (seams)
        s_seams = *seams;
    else
        s_seams = ErrTestSeams{};
}

void EdReportExtraText(EdReport* report) {
    uint32_t count = s_extraText.Count();
    if (!count)
        return;
    // Copied as far as the room allows, the terminator included.
    uint32_t room = ED_TEXT_BYTES - report->length;
    uint32_t bytes = count - 1 < room ? count - 1 : room - 1;
    MemCopy(report->text + report->length, s_extraText.Ptr(), bytes);
    report->length += bytes;
    report->text[report->length] = 0;
}

const char* EdGetProgramName() {
    if (!s_programName[0]) {
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        if (length >= MAX_PATH)
            length = 0;
        path[length] = 0;
        const char* slash = StrChrR(path, '\\');
        StrCopy(s_programName, slash ? slash + 1 : path, MAX_PATH);
    }
    return s_programName;
}

const char* EdGetDialogText(uint32_t index) {
    return index < ERR_NUM_DIALOG_TEXTS ? s_dialogTexts[index] : "";
}

const char* EdGetReplyAddress() {
    return s_replyAddress;
}

const ErrTestSeams* EdGetSeams() {
    return &s_seams;
}
