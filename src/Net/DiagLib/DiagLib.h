// The network-diagnostics utility: a small modal progress dialog runs six tests on a
// thread of its own (adapter settings, open connections, the external address, the
// servers' ports, the routes, a DirectX report), writes everything into a plain-text
// report and offers to open it. The report text itself is built by portable code.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t DIAG_TESTS = 6;
// Longest report path, terminator included.
constexpr uint32_t DIAG_PATH_CHARS = 260;
// The external-address answer is kept up to this size; a larger one ends the
// connection.
constexpr uint32_t DIAG_HTTP_MAX_BYTES = 64 << 10;
// A reader's buffer: complete lines go to the output, a full buffer without a line
// end goes whole.
constexpr uint32_t DIAG_READ_BUFFER_BYTES = 8192;

// Kinds of test.
enum : uint32_t {
    DIAG_KIND_COMMAND = 0, // a tool with fixed arguments
    DIAG_KIND_ADDRESS = 1, // the external address over HTTP
    DIAG_KIND_PROBE = 2,   // connect probes of the servers' ports
    DIAG_KIND_ROUTE = 3,   // route traces
    DIAG_KIND_DXDIAG = 4,  // the DirectX report
};

// Tools the utility runs, by full path from the system folder.
enum : uint32_t {
    DIAG_TOOL_IPCONFIG = 0,
    DIAG_TOOL_NETSTAT = 1,
    DIAG_TOOL_TRACERT = 2,
    DIAG_TOOL_PATHPING = 3,
    DIAG_TOOL_DXDIAG = 4,
    DIAG_TOOLS = 5,
};

// Probe ports of the connectivity test, in order.
constexpr uint32_t DIAG_PROBE_PORTS = 2;
constexpr uint16_t DIAG_PROBE_PORT_GAME = 6112;
constexpr uint16_t DIAG_PROBE_PORT_WEB = 80;

// "NetworkDiag.log".
const char16_t* DiagGetLogName();

// Title, kind and, for a command test, the tool and its arguments.
struct DiagTestInfo {
    const char* title;
    uint32_t kind;
    uint32_t tool;
    const char* args;
};
const DiagTestInfo* DiagGetTest(uint32_t test);
// The tool's file name without extension ("ipconfig").
const char* DiagGetToolName(uint32_t tool);

// The class of a Windows version as GetVersionExA gives it: 0 for the Windows 95
// family; NT below 6: 1 up to 4.x, 2 for 5.0, 3 for 5.1 and 5.2; 3 for the rest.
uint32_t DiagGetWindowsClass(uint32_t platformId, uint32_t major, uint32_t minor);
// The route tool of a class and its arguments.
uint32_t DiagGetRouteTool(uint32_t windowsClass, const char** args);

// The report text: 8-bit, always terminated, the terminator counted.
void DiagReportPrintf(TArray<char>* report, const char* format, ...);
// Raw bytes (child output, a page body); NULs in them are dropped by DiagToCrLf.
void DiagReportAppend(TArray<char>* report, const void* data, uint32_t bytes);
// A line of 78 equals signs, "= title", another line.
void DiagReportSection(TArray<char>* report, const char* title);
// The text of an HTTP answer between the first "<body>" and the following "</body>",
// then two line ends; "Invalid http response\n" when either is missing.
void DiagReportHttpBody(TArray<char>* report, const uint8_t* data, uint32_t bytes);
// Every LF becomes CR LF; NUL and CR are dropped. Replaces the content of dest.
void DiagToCrLf(const char* text, uint32_t bytes, TArray<char>* dest);

// The bytes of a reader's buffer that go to the output now: up to the last LF, the
// whole buffer when it is full without one, everything at the end of the pipe.
uint32_t DiagReadTake(const uint8_t* buffer, uint32_t held, bool ended);

// Runs the utility: the modal dialog, its tests and the report at reportPath;
// returns the dialog's result (1: the report was opened). Windows only.
intptr_t DiagRun(const char16_t* reportPath);

// Test seam (never armed by the product). Null members keep the product's values.
using DiagLookupProc = void (*)(uint32_t* cancelId, IoAddrLookupProc proc, const char16_t* name,
                                uint32_t defaultPort, void* param);
using DiagOpenProc = intptr_t (*)(const char16_t* path);
struct DiagTestSeam {
    const char16_t* toolFolder;               // in place of the system folder
    const char16_t* const* hosts[DIAG_TESTS]; // host lists ended by null
    DiagLookupProc lookup;                    // in place of IoAddrLookup
    uint16_t probePorts[DIAG_PROBE_PORTS];    // both nonzero: in place of 6112 and 80
    DiagOpenProc open;                        // in place of the shell's "open"
    uint32_t windowsClass;                    // nonzero: class - 1 in place of the system's
};
void DiagTestSetSeam(const DiagTestSeam* seam);
