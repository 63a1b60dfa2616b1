// The report buffer, its formatter and the sections every report shares: the App
// block, "System", the thread sections, "Error Logs" and the extra crash text.
#include "Base/Os/Win32/Exe/ErrDump/EdReport.h"

#include "Base/Os/Product.h"
#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <dbghelp.h>

#include <winsock.h>

#include <cstdarg>

// Builds the text of a crash report in one block of virtual memory, and holds the section writers
// that append to it. Each section goes through the formatter, which adds at the report's current
// length; the character columns of the code and stack dumps are written directly and move the same
// length on. The sections therefore appear in the order they are called. Thread sections also need
// an EdSymbols that was opened before and is closed after them, since their stack trace calls
// through its pointers. The error log section reads the log's kept messages through a filter that
// drops repeats.
EdReport* EdReportCreate() {
    // Fresh pages rather than the heap: the report must come out after "Out of memory".
    auto* report = static_cast<EdReport*>(
        VirtualAlloc(nullptr, sizeof(EdReport), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    // Newly committed pages are zero, so the length is 0 and the text is empty and terminated
    // without further set-up. Only the log path has to be filled in.
    if (report)
        EdGetUserDataPath(u"Hollowmere.log", report->logPath, MAX_PATH);
    return report;
}

void EdReportRelease(EdReport* report) {
    // MEM_RELEASE demands a size of 0 and frees the whole reservation made at creation.
    if (report)
        VirtualFree(report, 0, MEM_RELEASE);
}

void EdReportPrintf(EdReport* report, const char* format, ...) {
    // Remembered so that the line-feed pass below touches this piece alone and not text already in
    // the report.
    uint32_t start = report->length;
    va_list args;
    va_start(args, format);
    // The room passed is what is left of the text area. The terminator field behind it is not
    // counted and so stays zero.
    int written = StrPrintfV(report->text + start, ED_TEXT_BYTES - start, format, args);
    va_end(args);
    // Nothing was added, so the length stays and the next piece starts at the same place.
    if (written <= 0)
        return;
    report->length += uint32_t(written);
    // A bare LF would break the lines of the crash log's readers.
    for (uint32_t i = start; i < report->length; ++i) {
        // Inserted arguments are covered too: a log message "a\nb" comes out as "a b", while
        // "a\r\nb" keeps its break. A CR that ended the previous piece does not count, so CR and
        // LF must be passed in the same call.
        if (report->text[i] == '\n' && (i == start || report->text[i - 1] != '\r'))
            report->text[i] = ' ';
    }
}

void EdReportHeader(EdReport* report, const char* name) {
    EdReportPrintf(report, "*--> %s <--*\r\n", name);
}

void EdReportApp(EdReport* report) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The time is local, with the month first: 7 March 2024 is written 3/7/2024. BaseAddr is the
    // address the executable was loaded at; subtracting it from a code address in the thread
    // sections gives an offset that can be compared between runs.
    EdReportPrintf(report,
                   "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d "
                   "%02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
                   "Kv.exe", static_cast<void*>(GetModuleHandleW(nullptr)), ProductGetId(),
                   BuildGetId(), now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute,
                   now.wSecond, 0u);
}

namespace {

// The host's IPv4 addresses joined by spaces; empty when any step fails.
void IEdGetIpAddresses(char* dest, uint32_t chars) {
    // Emptied first, so that each early way out leaves a terminated string and StrCat has
    // something to append to.
    dest[0] = 0;
    WSADATA data;
    // A failed start-up must not be paired with WSACleanup, hence the direct return.
    if (WSAStartup(MAKEWORD(1, 1), &data))
        return;
    char name[256];
    if (!gethostname(name, sizeof(name))) {
        hostent* host = gethostbyname(name);
        // The loop copies exactly 4 bytes per address into an in_addr, so other address families
        // and lengths are refused here.
        if (host && host->h_addrtype == AF_INET && host->h_length == 4) {
            for (char** address = host->h_addr_list; *address; ++address) {
                in_addr addr;
                MemCopy(&addr, *address, 4);
                if (dest[0])
                    StrCat(dest, " ", chars);
                StrCat(dest, inet_ntoa(addr), chars);
            }
        }
    }
    // Balances the successful WSAStartup, also when the name or address lookup failed.
    WSACleanup();
}

// True when the process runs under 64-bit Windows.
bool IEdIs64BitWindows() {
    // A 64-bit process runs on nothing else; IsWow64Process answers false there.
    if (sizeof(void*) == 8)
        return true;
    using IsWow64Proc = BOOL(WINAPI*)(HANDLE, BOOL*);
    // Looked up at run time because not every kernel32 exports it. When it is absent, the answer
    // is 32-bit.
    auto isWow64 = reinterpret_cast<IsWow64Proc>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

} // namespace

void EdReportSystem(EdReport* report) {
    char name[129];
    // In and out parameter: the buffer size going in, the name's length coming back.
    DWORD nameChars = sizeof(name);
    if (!GetComputerNameA(name, &nameChars) || !name[0])
        StrCopy(name, "*unknown*", sizeof(name));
    char addresses[256];
    IEdGetIpAddresses(addresses, sizeof(addresses));
    OsSystemDescription facts;
    OsGetSystemDescription(&facts);
    EdReportHeader(report, "System");
    // The precision of 12 bounds the vendor text. The signature's three lowest hex digits are
    // printed as separate decimal numbers: 0x6A7 gives 6:10:7.
    EdReportPrintf(report,
                   "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d "
                   "(%s bit)\r\n\r\n",
                   name, addresses, uint32_t(facts.processors), 12, facts.vendor,
                   (facts.signature >> 8) & 15, (facts.signature >> 4) & 15, facts.signature & 15,
                   facts.osMajor, facts.osMinor, IEdIs64BitWindows() ? "64" : "32");
}

// ---------------------------------------------------------------------------------
// Thread sections

namespace {

#if defined(_WIN64)
using EdReg = DWORD64;
constexpr DWORD ED_MACHINE = IMAGE_FILE_MACHINE_AMD64;
// The format must match the width of EdReg: DWORD64 takes "ll" and DWORD, an unsigned long, takes
// "l". A mismatch would shift every later argument of the same call.
#define ED_REG "%016llx"
#define ED_REG_NAME(x86, x64) x64
#else
using EdReg = DWORD;
constexpr DWORD ED_MACHINE = IMAGE_FILE_MACHINE_I386;
#define ED_REG "%08lx"
#define ED_REG_NAME(x86, x64) x86
#endif

// Reads 16 bytes without faulting on an unreadable page.
bool IEdRead16(uintptr_t address, uint8_t bytes[16]) {
    // The count is checked as well as the result, so a row that is not read in full is dropped
    // rather than printed with stale bytes.
    SIZE_T read = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), bytes, 16,
                             &read) &&
           read == 16;
}

// Assembles a little-endian word byte by byte, with no alignment needed: bytes 78 56 34 12 give
// 0x12345678.
uint32_t IEdWord(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// The 16 bytes as characters, written straight into the text.
void IEdPutChars(EdReport* report, const uint8_t bytes[16]) {
    // Needs 17 free bytes, 16 characters and the terminator. With less room the whole column is
    // left out.
    if (ED_TEXT_BYTES - report->length <= 16)
        return;
    // Anything outside printable ASCII becomes a dot, which also keeps CR, LF and zero bytes of
    // the dumped memory from breaking the line or ending the text.
    for (int i = 0; i < 16; ++i)
        report->text[report->length++] = bytes[i] >= 32 && bytes[i] <= 126 ? char(bytes[i]) : '.';
    // Not counted in the length, so the next piece overwrites it.
    report->text[report->length] = 0;
}

// Prints up to six rows of 16 bytes around the address a register holds, in case it is a pointer.
// Unreadable rows are skipped one by one, so a register with a plain number usually adds nothing.
void IEdDumpRegisterMemory(EdReport* report, const char* name, EdReg value) {
    // Rounded down to a multiple of 4 so that the words line up: 0x20013 becomes 0x20010, and the
    // rows run from 0x1FFF0 to 0x20040.
    uintptr_t base = uintptr_t(value) & ~uintptr_t(3);
    for (int offset = -32; offset <= 48; offset += 16) {
        uint8_t bytes[16];
        uintptr_t address = base + intptr_t(offset);
        if (!IEdRead16(address, bytes))
            continue;
        EdReportPrintf(report, "%s%+ 3d %p  %08x %08x %08x %08x ", name, offset,
                       reinterpret_cast<void*>(address), IEdWord(bytes), IEdWord(bytes + 4),
                       IEdWord(bytes + 8), IEdWord(bytes + 12));
        EdReportPrintf(report, "\r\n");
    }
}

using StackWalkProc = BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, STACKFRAME64*, void*,
                                    PREAD_PROCESS_MEMORY_ROUTINE64,
                                    PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                                    PTRANSLATE_ADDRESS_ROUTINE64);
using SymInitializeProc = BOOL(WINAPI*)(HANDLE, const char*, BOOL);
using SymCleanupProc = BOOL(WINAPI*)(HANDLE);

// Substitutes for missing entry points: the walk then ends at once.
BOOL WINAPI IEdNoStackWalk(DWORD, HANDLE, HANDLE, STACKFRAME64*, void*,
                           PREAD_PROCESS_MEMORY_ROUTINE64, PFUNCTION_TABLE_ACCESS_ROUTINE64,
                           PGET_MODULE_BASE_ROUTINE64, PTRANSLATE_ADDRESS_ROUTINE64) {
    // Ends the loop in IEdTrace on its first step, leaving the "Trace" section with its header
    // only.
    return FALSE;
}
PVOID WINAPI IEdNoFunctionTable(HANDLE, DWORD64) {
    return nullptr;
}
DWORD64 WINAPI IEdNoModuleBase(HANDLE, DWORD64) {
    return 0;
}

#if defined(_WIN64)
// The walk runs in this process: the unwind tables and module bases are read from the
// loaded images directly, so no module has to be loaded into the symbol engine.
PVOID WINAPI IEdFunctionTable(HANDLE, DWORD64 address) {
    // RtlLookupFunctionEntry requires somewhere to store the image base; the value is not used
    // here. It returns null for an address without an unwind entry, such as one in a leaf
    // function.
    DWORD64 base = 0;
    return RtlLookupFunctionEntry(address, &base, nullptr);
}
DWORD64 WINAPI IEdModuleBase(HANDLE, DWORD64 address) {
    MEMORY_BASIC_INFORMATION info;
    // Only addresses inside a mapped image have a module base. Heap, stack and free addresses
    // yield 0, the walker's sign for "no module".
    if (!VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof(info)) ||
        info.Type != MEM_IMAGE)
        return 0;
    // For an image mapping the allocation base is the address the module was loaded at.
    return DWORD64(info.AllocationBase);
}
#endif

// Accepts a null library, so the callers need no separate path for a failed load.
void* IEdProc(HMODULE library, const char* name) {
    return library ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
}

void IEdTrace(EdReport* report, EdSymbols* symbols, HANDLE thread, const CONTEXT* context) {
    EdReportHeader(report, "Trace");
    // Null unless SymInitialize succeeded; the section then consists of its header and a blank
    // line.
    if (symbols->process) {
        CONTEXT walkContext = *context; // the walk changes it
        STACKFRAME64 frame = {};
#if defined(_WIN64)
        // The walk starts from the captured registers, not from the current ones, so it shows the
        // stack of the given context.
        frame.AddrPC.Offset = context->Rip;
        frame.AddrFrame.Offset = context->Rbp;
        frame.AddrStack.Offset = context->Rsp;
#else
        frame.AddrPC.Offset = context->Eip;
        frame.AddrFrame.Offset = context->Ebp;
        frame.AddrStack.Offset = context->Esp;
#endif
        frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
        auto walk = reinterpret_cast<StackWalkProc>(symbols->stackWalk);
        // The cap of 100 frames ends the walk even if a damaged stack leads it in a circle.
        for (int i = 0; i < 100; ++i) {
            // Each successful call advances the frame and the copied context to the caller. The
            // null read routine makes the walker read memory through the process handle itself.
            if (!walk(ED_MACHINE, symbols->process, thread, &frame, &walkContext, nullptr,
                      reinterpret_cast<PFUNCTION_TABLE_ACCESS_ROUTINE64>(
                          symbols->functionTableAccess),
                      reinterpret_cast<PGET_MODULE_BASE_ROUTINE64>(symbols->getModuleBase),
                      nullptr))
                break;
            EdReportPrintf(report,
                           "Pc:" ED_REG " Fr:" ED_REG " Rt:" ED_REG " Arg:" ED_REG " " ED_REG
                           " " ED_REG " " ED_REG " \r\n",
                           EdReg(frame.AddrPC.Offset), EdReg(frame.AddrFrame.Offset),
                           EdReg(frame.AddrReturn.Offset), EdReg(frame.Params[0]),
                           EdReg(frame.Params[1]), EdReg(frame.Params[2]), EdReg(frame.Params[3]));
        }
    }
    EdReportPrintf(report, "\r\n");
}

} // namespace

void EdSymbolsOpen(EdSymbols* symbols) {
    // Leaves process null, which marks the engine as unusable until the last step below succeeds.
    MemZero(symbols, sizeof(*symbols));
    symbols->programName = EdGetProgramName();
    // A path that does not fit returns the full buffer size and a failure returns 0; both end up
    // as an empty module path.
    DWORD length = GetModuleFileNameA(nullptr, symbols->modulePath, MAX_PATH);
    if (length >= MAX_PATH)
        length = 0;
    symbols->modulePath[length] = 0;
    // The program's folder is the search path.
    char searchPath[MAX_PATH];
    StrCopy(searchPath, symbols->modulePath, MAX_PATH);
    // Cuts the file name off: "C:\Game\Kv.exe" becomes "C:\Game".
    if (char* slash = StrChrR(searchPath, '\\'))
        *slash = 0;
    symbols->library = LoadLibraryW(L"ImageHlp.dll");
    symbols->stackWalk = IEdProc(symbols->library, "StackWalk64");
    symbols->functionTableAccess = IEdProc(symbols->library, "SymFunctionTableAccess64");
    symbols->getModuleBase = IEdProc(symbols->library, "SymGetModuleBase64");
#if defined(_WIN64)
    // Must come before the substitutes are filled in: afterwards the pointers are never null, and
    // this test could no longer tell a found entry point from a missing one.
    if (symbols->functionTableAccess)
        symbols->functionTableAccess = reinterpret_cast<void*>(&IEdFunctionTable);
    if (symbols->getModuleBase)
        symbols->getModuleBase = reinterpret_cast<void*>(&IEdModuleBase);
#endif
    // From here on the three pointers are non-null, so IEdTrace calls them without a test.
    if (!symbols->stackWalk)
        symbols->stackWalk = reinterpret_cast<void*>(&IEdNoStackWalk);
    if (!symbols->functionTableAccess)
        symbols->functionTableAccess = reinterpret_cast<void*>(&IEdNoFunctionTable);
    if (!symbols->getModuleBase)
        symbols->getModuleBase = reinterpret_cast<void*>(&IEdNoModuleBase);
    auto initialize =
        reinterpret_cast<SymInitializeProc>(IEdProc(symbols->library, "SymInitialize"));
    // FALSE keeps the engine from enumerating and loading the process's modules.
    if (initialize && initialize(GetCurrentProcess(), searchPath, FALSE))
        symbols->process = GetCurrentProcess();
}

void EdSymbolsClose(EdSymbols* symbols) {
    // SymCleanup lives in the library, so it has to be looked up and called before FreeLibrary.
    auto cleanup = reinterpret_cast<SymCleanupProc>(IEdProc(symbols->library, "SymCleanup"));
    if (symbols->process && cleanup)
        cleanup(symbols->process);
    if (symbols->library)
        FreeLibrary(symbols->library);
    // With both fields null a second close does nothing. The walk pointers may still point into
    // the freed library, but IEdTrace does not call them while process is null.
    symbols->library = nullptr;
    symbols->process = nullptr;
}

void EdReportThread(EdReport* report, EdSymbols* symbols, const char16_t* label, HANDLE thread,
                    const CONTEXT* context, bool dumpRegisters) {
#if defined(_WIN64)
    const EdReg regs[6] = {context->Rax, context->Rbx, context->Rcx,
                           context->Rdx, context->Rsi, context->Rdi};
    EdReg ip = context->Rip, sp = context->Rsp, fp = context->Rbp;
#else
    const EdReg regs[6] = {context->Eax, context->Ebx, context->Ecx,
                           context->Edx, context->Esi, context->Edi};
    EdReg ip = context->Eip, sp = context->Esp, fp = context->Ebp;
#endif
    // Same order as regs: the two arrays are read with one index, here and in the register dumps.
    static const char* const names[6] = {ED_REG_NAME("eax", "rax"), ED_REG_NAME("ebx", "rbx"),
                                         ED_REG_NAME("ecx", "rcx"), ED_REG_NAME("edx", "rdx"),
                                         ED_REG_NAME("esi", "rsi"), ED_REG_NAME("edi", "rdi")};
    // The label runs straight into "Thread", so it has to bring its own trailing space. The number
    // is the handle's value, not the thread's id.
    EdReportPrintf(report, "*--> %SThread %#x <--*\r\n", label ? label : u"",
                   uint32_t(uintptr_t(thread)));
    EdReportPrintf(report,
                   "%s=" ED_REG " %s=" ED_REG " %s=" ED_REG " %s=" ED_REG " %s=" ED_REG
                   " %s=" ED_REG "\r\n",
                   names[0], regs[0], names[1], regs[1], names[2], regs[2], names[3], regs[3],
                   names[4], regs[4], names[5], regs[5]);
    EdReportPrintf(report, "%s=" ED_REG " %s=" ED_REG " %s=" ED_REG "\r\n",
                   ED_REG_NAME("eip", "rip"), ip, ED_REG_NAME("esp", "rsp"), sp,
                   ED_REG_NAME("ebp", "rbp"), fp);
    // The segment fields are 16 bits wide in the 64-bit CONTEXT and 32 bits in the other; the
    // casts make them fit %lx in both.
    EdReportPrintf(
        report, "cs=%04lx ss=%04lx ds=%04lx es=%04lx fs=%04lx gs=%04lx efl=%08lx\r\n\r\n",
        (unsigned long)context->SegCs, (unsigned long)context->SegSs, (unsigned long)context->SegDs,
        (unsigned long)context->SegEs, (unsigned long)context->SegFs, (unsigned long)context->SegGs,
        (unsigned long)context->EFlags);

    if (dumpRegisters) {
        for (int i = 0; i < 6; ++i)
            IEdDumpRegisterMemory(report, names[i], regs[i]);
    }

    EdReportPrintf(report, "\r\n");
    EdReportHeader(report, "Code");
    for (int line = 0; line < 6; ++line) {
        // Six rows from 32 bytes before the instruction pointer, which therefore starts the third
        // row: for 0x401010 they run from 0x400FF0 to 0x401040.
        uintptr_t address = uintptr_t(ip) - 32 + uintptr_t(line) * 16;
        uint8_t b[16];
        // Later rows may still be readable, for instance when the code begins just after an
        // unmapped page, so the loop goes on.
        if (!IEdRead16(address, b))
            continue;
        EdReportPrintf(report,
                       "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                       reinterpret_cast<void*>(address), b[0], b[1], b[2], b[3], b[4], b[5], b[6],
                       b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        IEdPutChars(report, b);
        EdReportPrintf(report, "\r\n");
    }
    EdReportPrintf(report, "\r\n");

    IEdTrace(report, symbols, thread, context);

    EdReportHeader(report, "Stack");
    // At most 1024 bytes, upwards from the stack pointer, towards the older frames.
    for (int line = 0; line < 64; ++line) {
        uintptr_t address = uintptr_t(sp) + uintptr_t(line) * 16;
        uint8_t b[16];
        // Unlike the code dump this stops at the first unreadable row, which is taken as the end
        // of the stack.
        if (!IEdRead16(address, b))
            break;
        EdReportPrintf(report, "%p  %08x %08x %08x %08x ", reinterpret_cast<void*>(address),
                       IEdWord(b), IEdWord(b + 4), IEdWord(b + 8), IEdWord(b + 12));
        IEdPutChars(report, b);
        EdReportPrintf(report, "\r\n");
    }
    EdReportPrintf(report, "\r\n");
}

// ---------------------------------------------------------------------------------
// "Error Logs" and the extra crash text

bool CEdLogRing::Admit(const char16_t* text) {
    // A repeat does not renew its slot. After A, B, C, D, another A is dropped, then E replaces A,
    // and the next A is printed again.
    for (auto& kept : m_texts) {
        if (!StrCmp(kept, text))
            return false;
    }
    StrCopy(m_texts[m_next], text, TEXT_CHARS);
    // Wraps from 3 to 0, so the slot to be overwritten is the one filled longest ago.
    m_next = (m_next + 1) % SIZE;
    return true;
}

void EdReportLogMessage(EdReport* report, CEdLogRing* ring, uint32_t severity,
                        const char16_t* text) {
    if (ring->Admit(text))
        EdReportPrintf(report, "(%u) %S\r\n", severity, text);
}

namespace {
// Bound of the wait for the log's lock.
constexpr uint32_t ED_LOG_LOCK_MS = 500;

// Carries the report and the ring through the log's untyped callback parameter. The ring lives as
// long as one visit, so each report starts with a fresh filter.
struct EdLogVisit {
    EdReport* report;
    CEdLogRing ring;
};
void IEdOnKeptMessage(void* param, uint32_t severity, const char16_t* text) {
    auto* visit = static_cast<EdLogVisit*>(param);
    EdReportLogMessage(visit->report, &visit->ring, severity, text);
}
} // namespace

void EdReportErrorLogs(EdReport* report) {
    EdReportHeader(report, "Error Logs");
    // The messages are read in place under a bounded try-lock: a report after "Out of
    // memory" must not allocate, and a thread stuck inside the log must not hang it.
    EdLogVisit visit;
    // The ring needs no set-up here; its member initialisers have emptied it.
    visit.report = report;
    // The log file gets what was logged before the process ends without a close.
    LogFileFlush(ED_LOG_LOCK_MS);
    // The note tells a reader that messages are missing, as opposed to a log that had none. The
    // flush before it has its own wait, so the two bounds can add up.
    if (!LogEnumKept(&IEdOnKeptMessage, &visit, ED_LOG_LOCK_MS))
        EdReportPrintf(report, "(log locked: kept messages left out)\r\n");
    EdReportPrintf(report, "\r\n");
}
