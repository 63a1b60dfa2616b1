/*
 * Builds the diagnostic report as 8-bit text in a growing array and holds the tables that say what
 * each test runs. The text keeps plain LF line ends while tests add to it, and DiagToCrLf converts
 * it once, when the file is written. Nothing here takes a lock, so callers that share a report
 * between threads must hold one of their own.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Net/DiagLib/DiagLib.h"

#include <cstdarg>
#include <cstring>

namespace {

struct DiagTestUi {
    uint32_t testIndex;
    DiagTestInfo info;
};

// Indexed by test number; testIndex repeats the position so that DiagGetTest can assert the order
// of the rows.
const DiagTestUi s_testUi[DIAG_TESTS] = {
    {0, {"Gathering adapter settings", DIAG_KIND_COMMAND, DIAG_TOOL_IPCONFIG, "/all"}},
    {1, {"Detecting network connections", DIAG_KIND_COMMAND, DIAG_TOOL_NETSTAT, "-n"}},
    {2, {"Discovering external address", DIAG_KIND_ADDRESS, 0, nullptr}},
    {3, {"Checking server connectivity", DIAG_KIND_PROBE, 0, nullptr}},
    {4, {"Tracing network paths", DIAG_KIND_ROUTE, 0, nullptr}},
    {5, {"Running DirectX diagnostic", DIAG_KIND_DXDIAG, DIAG_TOOL_DXDIAG, "/whql:off /t"}},
};

const char* const s_diagToolNames[DIAG_TOOLS] = {"ipconfig", "netstat", "tracert", "pathping",
                                                 "dxdiag"};

// Bounded search: the answer is outside data and may hold NULs.
const uint8_t* IDiagFind(const uint8_t* data, uint32_t bytes, const char* pattern) {
    uint32_t length = StrLen(pattern);
    if (bytes < length)
        return nullptr;
    for (uint32_t at = 0; at + length <= bytes; ++at) {
        if (!memcmp(data + at, pattern, length))
            return data + at;
    }
    return nullptr;
}

} // namespace

const char16_t* DiagGetLogName() {
    return u"NetworkDiag.log";
}

const DiagTestInfo* DiagGetTest(uint32_t test) {
    ASSERT_MSG(test < DIAG_TESTS, "test < DIAG_TESTS");
    ASSERT_MSG(s_testUi[test].testIndex == test, "s_testUi[test].testIndex == test");
    return &s_testUi[test].info;
}

const char* DiagGetToolName(uint32_t tool) {
    ASSERT_MSG(tool < DIAG_TOOLS, "tool < DIAG_TOOLS");
    return s_diagToolNames[tool];
}

uint32_t DiagGetWindowsClass(uint32_t platformId, uint32_t major, uint32_t minor) {
    // VER_PLATFORM_WIN32_NT
    if (platformId != 2)
        return 0;
    if (major >= 6)
        return 3;
    if (major <= 4)
        return 1;
    if (major == 5 && minor == 0)
        return 2;
    // 5.1 and 5.2 end here, while 5.0 has left with 2 and 4.0 with 1.
    return 3;
}

uint32_t DiagGetRouteTool(uint32_t windowsClass, const char** args) {
    switch (windowsClass) {
    case 0:
    case 1:
        *args = "-w 500";
        return DIAG_TOOL_TRACERT;
    case 2:
        *args = "-w 500 -q 3";
        return DIAG_TOOL_PATHPING;
    // Class 3 lands here, as would a value outside the range, so args is set on every path.
    default:
        *args = "-w 500 -q 3 -4";
        return DIAG_TOOL_PATHPING;
    }
}

void DiagReportPrintf(TArray<char>* report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    StrPrintfAppendV(report, format, args);
    va_end(args);
}

void DiagReportAppend(TArray<char>* report, const void* data, uint32_t bytes) {
    // The old terminator is cut before the bytes go in, so "ab" plus "cd" reads "abcd" with no NUL
    // between them.
    uint32_t count = report->Count();
    if (count && !report->Ptr()[count - 1])
        report->Shrink(--count);
    report->Add(static_cast<const char*>(data), bytes);
    report->Add('\0');
}

void DiagReportSection(TArray<char>* report, const char* title) {
    static const char rule[] =
        "==============================================================================\n";
    static_assert(sizeof(rule) == 78 + 2);
    DiagReportPrintf(report, "%s= %s\n%s", rule, title, rule);
}

void DiagReportHttpBody(TArray<char>* report, const uint8_t* data, uint32_t bytes) {
    const uint8_t* open = IDiagFind(data, bytes, "<body>");
    const uint8_t* close = nullptr;
    if (open) {
        open += 6;
        // The second search starts behind the opening tag and covers only the bytes that remain,
        // so a "</body>" ahead of "<body>" does not count.
        close = IDiagFind(open, uint32_t(data + bytes - open), "</body>");
    }
    if (!close) {
        DiagReportPrintf(report, "Invalid http response\n");
        return;
    }
    DiagReportAppend(report, open, uint32_t(close - open));
    DiagReportPrintf(report, "\n\n");
}

void DiagToCrLf(const char* text, uint32_t bytes, TArray<char>* dest) {
    uint32_t lines = 0;
    for (uint32_t at = 0; at < bytes; ++at)
        lines += text[at] == '\n';
    // Summed in 64 bits, because a wrapped 32-bit sum would leave dest too small for the loop
    // below.
    ASSERT_MSG(uint64_t(bytes) + lines <= UINT32_MAX, "bytes + lines <= UINT32_MAX");
    // Sized for one extra CR per LF, then cut back by what was dropped: "a", CR, LF, "b" reserves
    // 5 bytes and uses 4.
    dest->SetCount(bytes + lines);
    char* out = dest->Ptr();
    for (uint32_t at = 0; at < bytes; ++at) {
        char ch = text[at];
        if (!ch || ch == '\r')
            continue;
        if (ch == '\n')
            *out++ = '\r';
        *out++ = ch;
    }
    dest->Shrink(uint32_t(out - dest->Ptr()));
}

uint32_t DiagReadTake(const uint8_t* buffer, uint32_t held, bool ended) {
    if (ended || held >= DIAG_READ_BUFFER_BYTES)
        return held;
    // Searches backwards for the last line end: with "ab", LF, "cd" held it returns 3, and "cd"
    // waits for the next read.
    for (uint32_t at = held; at; --at) {
        if (buffer[at - 1] == '\n')
            return at;
    }
    return 0;
}
