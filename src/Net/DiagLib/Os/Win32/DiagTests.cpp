// The "Diag" thread: runs the six tests in order into the report, writes the report
// file and tells the dialog. The lookup and socket procedures run on the lookup and
// socket threads; they write under the test's lock and signal s_testEvent.
#include "Base/Os/CritSect.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/DnsName.h"
#include "Net/DiagLib/Os/Win32/DiagInt.h"

#include <windows.h>

#include <atomic>
#include <new>

namespace {

constexpr uint32_t DIAG_WOULD_BLOCK = 10035; // WSAEWOULDBLOCK
constexpr DWORD DIAG_WAIT_MS = 10000;
constexpr DWORD DIAG_WAIT_STEP_MS = 1000;
constexpr uint32_t DIAG_REPORT_RESERVE = 65536;
constexpr uint32_t DIAG_HOST_CHARS = 128;
constexpr uint32_t DIAG_HTTP_REQUEST_CHARS = 1024;

// Manual-reset: once set it stays set, because the test thread and each running tool's thread may
// all be waiting on it.
HANDLE s_cancelEvent;
// Auto-reset, with the test thread as its one waiter. It only says "look again": IDiagWait checks
// the condition itself, so a signal left over from an earlier test costs one more check and no
// more.
HANDLE s_testEvent;
std::atomic<bool> s_diagCanceled;
ThreadHandle s_diagThread;
DiagTestSeam s_diagSeam;

struct DiagThreadParam {
    HWND dialog;
    char16_t path[DIAG_PATH_CHARS];
};
// Static because the thread reads it after DiagStartTests has returned.
DiagThreadParam s_diagParam;

// The state of the running test, shared with the lookup and socket procedures.
struct DiagTestState {
    // Guards the members below and, while a test runs, the report that the pointer leads to.
    CCritSect lock;
    // Points at a local of the test thread: set at the start of IDiagThreadProc and cleared before
    // that local goes away.
    TArray<char>* report = nullptr;
    // Lookup.
    uint32_t lookupId = 0;
    bool lookupDone = false;
    TArray<IoAddr> addrs;
    // External address.
    uint32_t httpSocketId = 0;
    IoSocket* httpSocket = nullptr;
    bool httpDone = false;
    TArray<uint8_t> http;
    // Connect probes: the addresses by index (the socket's parameter) and the count
    // of probes not yet ended, plus one while they are being started.
    TArray<IoAddr> probes;
    uint32_t probesLeft = 0;
};
DiagTestState& IDiagState() {
    // Created on first use and not deleted, so procedures on other threads do not meet a destroyed
    // lock.
    static DiagTestState& state = *new DiagTestState;
    return state;
}

// Deployment values: an outside service that answers with the caller's address in
// the page body; the maker's diagnostic, file-server and auth-server hosts and the
// publisher's gateway; the maker's route-test host.
const char16_t* const s_diagEmptyHosts[] = {u"", nullptr};
const char16_t* const s_diagAddressHosts[] = {u"whoami.echo.example", nullptr};

void IDiagHostsOf(uint32_t test, TArray<const char16_t*>* hosts,
                  char16_t (*names)[DIAG_HOST_CHARS]) {
    // A list from the seam replaces the product's hosts entirely; one that holds just the ending
    // null makes the test run for no host at all.
    if (const char16_t* const* seamHosts = s_diagSeam.hosts[test]) {
        for (; *seamHosts; ++seamHosts)
            hosts->Add(*seamHosts);
        return;
    }
    switch (DiagGetTest(test)->kind) {
    case DIAG_KIND_ADDRESS:
        hosts->Add(s_diagAddressHosts[0]);
        return;
    case DIAG_KIND_PROBE:
        // hosts receives pointers into names, not copies, so names must live as long as hosts is
        // used. It needs four rows, the number filled here.
        DnsNameGet(DNS_BASE_MAKER, u"Diag", 1, 1, DIAG_HOST_CHARS, names[0], 0);
        DnsNameGet(DNS_BASE_MAKER, u"File", 1, 1, DIAG_HOST_CHARS, names[1], 0);
        DnsNameGet(DNS_BASE_MAKER, u"Auth", 1, 1, DIAG_HOST_CHARS, names[2], 0);
        DnsNameGet(DNS_BASE_PLATFORM, u"Gateway", 1, 1, DIAG_HOST_CHARS, names[3], 0);
        for (uint32_t k = 0; k < 4; ++k)
            hosts->Add(names[k]);
        return;
    case DIAG_KIND_ROUTE:
        DnsNameGet(DNS_BASE_MAKER, u"Route", 1, 1, DIAG_HOST_CHARS, names[0], 0);
        hosts->Add(names[0]);
        return;
    default:
        // These tests have no host list of their own. One entry is still needed, because
        // DiagRunTest runs a test once per host and would skip it with none.
        hosts->Add(s_diagEmptyHosts[0]);
        return;
    }
}

bool IDiagCanceled() {
    return s_diagCanceled.load();
}

// Waits for the test's procedures: up to 10 s for them (or the cancel) and then,
// having cancelled what they wait for, in 1-s steps until they have reported.
template <class Done, class Cancel> void IDiagWait(Done done, Cancel cancel) {
    DWORD start = GetTickCount();
    for (;;) {
        {
            // Checked before the first wait, so a procedure that has already reported costs no
            // time. This is the only way out of the loop, so a caller may come here only when its
            // procedure is certain to report.
            CCritSectLock hold(IDiagState().lock);
            if (done())
                return;
        }
        // The unsigned difference stays right when the tick count wraps between the two readings.
        // After 4000 ms the wait below gets the remaining 6000.
        DWORD elapsed = GetTickCount() - start;
        if (!IDiagCanceled() && elapsed < DIAG_WAIT_MS) {
            HANDLE events[2] = {s_testEvent, s_cancelEvent};
            WaitForMultipleObjects(2, events, FALSE, DIAG_WAIT_MS - elapsed);
            continue;
        }
        // Called without the lock, and again after every step that brings no result, so each
        // cancel step has to bear repetition.
        cancel();
        WaitForSingleObject(s_testEvent, DIAG_WAIT_STEP_MS);
    }
}

void IDiagOnLookup(void* param, const char16_t* name, uint32_t addrCount, const IoAddr* addrs) {
    DiagTestState& state = IDiagState();
    {
        CCritSectLock hold(state.lock);
        state.addrs.Add(addrs, addrCount);
        // Kept apart from addrs because a lookup can end without an address; IDiagLookup reports
        // that case.
        state.lookupDone = true;
    }
    SetEvent(s_testEvent);
}

// The addresses of the host with the port in state.addrs; false (reported) when none.
bool IDiagLookup(const char16_t* host, uint32_t port) {
    DiagTestState& state = IDiagState();
    {
        CCritSectLock hold(state.lock);
        // Cleared before the lookup starts, since the procedure may run on its own thread before
        // the call below has returned.
        state.addrs.Shrink(0);
        state.lookupDone = false;
        state.lookupId = 0;
    }
    uint32_t cancelId = 0;
    if (s_diagSeam.lookup)
        s_diagSeam.lookup(&cancelId, IDiagOnLookup, host, port, nullptr);
    else
        IoAddrLookup(&cancelId, IDiagOnLookup, host, port, nullptr);
    IDiagWait([&] { return state.lookupDone; },
              [&] { IoAddrLookupCancel(IDiagOnLookup, cancelId); });
    CCritSectLock hold(state.lock);
    // Success, failure and cancel all arrive here, and the number of addresses alone decides
    // between them.
    if (state.addrs.Count())
        return true;
    DiagReportPrintf(state.report, "%S - address lookup failed\n", host);
    return false;
}

// External address ------------------------------------------------------------------

int IDiagOnHttpSocket(IoSocket* socket, uint32_t op, SocketNotice* notice, void**) {
    DiagTestState& state = IDiagState();
    switch (op) {
    case SOCKET_NOTIFY_CONNECT_FAILED: {
        {
            CCritSectLock hold(state.lock);
            DiagReportPrintf(state.report, "Connect failed\n");
            state.httpDone = true;
        }
        // Signaled after the lock is released, so the woken test thread does not run straight into
        // it.
        SetEvent(s_testEvent);
        return 0;
    }
    case SOCKET_NOTIFY_CONNECTED: {
        CCritSectLock hold(state.lock);
        // Kept so that a time-out or a cancel can disconnect it.
        state.httpSocket = socket;
        return 1;
    }
    case SOCKET_NOTIFY_DATA: {
        notice->consumed = notice->bytes;
        CCritSectLock hold(state.lock);
        // The stored count never passes the cap, so this cannot wrap. With 60000 bytes held, room
        // is 5536: a notice of 8000 bytes stores 5536 and returns 0, while one of exactly 5536
        // returns 1.
        uint32_t room = DIAG_HTTP_MAX_BYTES - state.http.Count();
        state.http.Add(notice->data, notice->bytes < room ? notice->bytes : room);
        // An answer past the cap is no address page: stop taking it.
        return notice->bytes <= room;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
        {
            CCritSectLock hold(state.lock);
            // The tags are looked for only now, because the answer arrives in pieces and a tag may
            // be split between two notices.
            DiagReportHttpBody(state.report, state.http.Ptr(), state.http.Count());
            // Cleared under the lock and before SocketDelete, so the cancel step in
            // IDiagTestAddress finds either a live socket or null.
            state.httpSocket = nullptr;
            state.httpDone = true;
        }
        SocketDelete(socket);
        SetEvent(s_testEvent);
        return 0;
    }
    default:
        return 1;
    }
}

void IDiagTestAddress(const char16_t* host) {
    if (!IDiagLookup(host, DIAG_PROBE_PORT_WEB))
        return;
    DiagTestState& state = IDiagState();
    IoAddr addr;
    char request[DIAG_HTTP_REQUEST_CHARS];
    {
        CCritSectLock hold(state.lock);
        // Only the first address is asked. The fields are reset before SocketConnect because its
        // notices may arrive before it returns.
        addr = state.addrs[0];
        state.http.Shrink(0);
        state.httpDone = false;
        state.httpSocket = nullptr;
    }
    int length = StrPrintf(request, DIAG_HTTP_REQUEST_CHARS,
                           "GET /index.html HTTP/1.1\r\nHost: %S\r\n\r\n", host);
    uint32_t socketId = 0;
    uint32_t error = SocketConnect(&socketId, &addr, IDiagOnHttpSocket, nullptr, request,
                                   uint32_t(length), 65535, 65535);
    // After an immediate error no notice would set httpDone and the wait below would not end.
    // Would-block is no failure: the connect is under way.
    if (error && error != DIAG_WOULD_BLOCK) {
        CCritSectLock hold(state.lock);
        DiagReportPrintf(state.report, "Connect failed\n");
        return;
    }
    // A connected peer that never closes would hold the test for good: time-out and
    // cancel also end the connection, whose disconnect then reports.
    IDiagWait([&] { return state.httpDone; },
              [&] {
                  // Covers both stages: a connect still under way is canceled by its id, an
                  // established connection is disconnected. Holding the lock keeps the disconnect
                  // notice from deleting the socket in between.
                  SocketCancelConnect(IDiagOnHttpSocket, socketId);
                  CCritSectLock hold(state.lock);
                  if (state.httpSocket)
                      SocketDisconnect(state.httpSocket, true);
              });
}

// Connect probes ---------------------------------------------------------------------

// Under the state's lock.
void IDiagProbeEnded(DiagTestState& state) {
    // Reaches zero when the started probes have ended and the starting loop has given up its own
    // count. The blank line then closes the host's block.
    if (--state.probesLeft)
        return;
    DiagReportPrintf(state.report, "\n");
    SetEvent(s_testEvent);
}

void IDiagProbeLine(DiagTestState& state, uint32_t index, bool succeeded) {
    char16_t text[32];
    IoAddrToString(&state.probes[index], text, 32, IOADDR_FORMAT_ADDR_PORT);
    DiagReportPrintf(state.report, "% 20S - connect %s\n", text,
                     succeeded ? "succeeded" : "failed");
}

int IDiagOnConnectSocket(IoSocket* socket, uint32_t op, SocketNotice* notice, void**) {
    DiagTestState& state = IDiagState();
    CCritSectLock hold(state.lock);
    switch (op) {
    case SOCKET_NOTIFY_CONNECT_FAILED:
    case SOCKET_NOTIFY_CONNECTED:
        // The parameter is the index given to SocketConnect and leads back to the address in
        // state.probes.
        IDiagProbeLine(state, uint32_t(uintptr_t(notice->param)), op == SOCKET_NOTIFY_CONNECTED);
        // A connected probe is not counted off yet: its socket still exists, and the disconnect
        // notice ends it. Counting both notices would bring probesLeft to zero too early.
        if (op == SOCKET_NOTIFY_CONNECT_FAILED)
            IDiagProbeEnded(state);
        // A probe only asks whether the port answers.
        return 0;
    case SOCKET_NOTIFY_DISCONNECTED:
        SocketDelete(socket);
        IDiagProbeEnded(state);
        return 0;
    default:
        return 0;
    }
}

void IDiagTestServers(const char16_t* host) {
    if (!IDiagLookup(host, DIAG_PROBE_PORT_GAME))
        return;
    DiagTestState& state = IDiagState();
    uint16_t ports[DIAG_PROBE_PORTS] = {DIAG_PROBE_PORT_GAME, DIAG_PROBE_PORT_WEB};
    if (s_diagSeam.probePorts[0] && s_diagSeam.probePorts[1]) {
        ports[0] = s_diagSeam.probePorts[0];
        ports[1] = s_diagSeam.probePorts[1];
    }
    uint32_t addrCount;
    {
        CCritSectLock hold(state.lock);
        DiagReportPrintf(state.report, "%S\n", host);
        addrCount = state.addrs.Count();
        state.probes.Shrink(0);
        // Ports outside, addresses inside: with two addresses, entries 0 and 1 are for the first
        // port and 2 and 3 for the second. The list is complete before the first probe starts, so
        // the procedures can index it at any time.
        for (uint32_t port : ports) {
            for (uint32_t k = 0; k < addrCount; ++k) {
                IoAddr addr = state.addrs[k];
                IoAddrSetPort(port, &addr);
                state.probes.Add(addr);
            }
        }
        // This one belongs to the loop below. Without it, a first probe that fails at once would
        // take the count from 1 to 0 and close the block while others are still to be started.
        state.probesLeft = 1;
    }
    // A cancel leaves the remaining probes both unstarted and uncounted, so the count still comes
    // down to zero.
    for (uint32_t index = 0; index < addrCount * DIAG_PROBE_PORTS && !IDiagCanceled(); ++index) {
        IoAddr addr;
        {
            CCritSectLock hold(state.lock);
            addr = state.probes[index];
            // Counted before the connect, whose notice may come before the call returns.
            ++state.probesLeft;
        }
        uint32_t socketId = 0;
        uint32_t error = SocketConnect(&socketId, &addr, IDiagOnConnectSocket,
                                       reinterpret_cast<void*>(uintptr_t(index)), nullptr, 0, 0, 0);
        if (error && error != DIAG_WOULD_BLOCK) {
            // No notice follows for this one.
            CCritSectLock hold(state.lock);
            IDiagProbeLine(state, index, false);
            IDiagProbeEnded(state);
        }
    }
    {
        CCritSectLock hold(state.lock);
        // Gives up the loop's own count; if the probes have all ended by now, this call closes the
        // block.
        IDiagProbeEnded(state);
    }
    // The ids of the single probes are not kept, so the cancel step names only the procedure they
    // share.
    IDiagWait([&] { return state.probesLeft == 0; },
              [] { SocketCancelConnect(IDiagOnConnectSocket, 0); });
}

// Route traces ----------------------------------------------------------------------

struct DiagTrace {
    uint32_t tool;
    // Holds the longest case: 14 characters of flags, a space, two quotes and up to 31 of address
    // make 48, plus the terminator.
    char16_t args[64];
    char display[96];
    // One output per trace, so that tools running side by side do not mix their lines.
    TArray<char> output;
};

uint32_t IDiagTraceProc(void* param) {
    DiagTrace* trace = static_cast<DiagTrace*>(param);
    DiagExecCommand(&trace->output, trace->tool, trace->args, trace->display, s_cancelEvent);
    return 0;
}

void IDiagTraceRoutes(const char16_t* host, uint32_t windowsClass) {
    if (!IDiagLookup(host, DIAG_PROBE_PORT_WEB))
        return;
    DiagTestState& state = IDiagState();
    const char* args;
    uint32_t tool = DiagGetRouteTool(windowsClass, &args);
    TArray<IoAddr> addrs;
    {
        CCritSectLock hold(state.lock);
        // A copy of its own, so the lock need not be held while the traces are started and
        // awaited.
        addrs.Add(state.addrs.Ptr(), state.addrs.Count());
    }
    TArray<DiagTrace*> traces;
    TArray<ThreadHandle> threads;
    for (const IoAddr& addr : addrs) {
        // The thread keeps this pointer, so each trace is allocated separately; objects held by
        // value would move when the array grows. The memory comes from MemAlloc, hence the
        // explicit destructor and MemFree below.
        DiagTrace* trace = new (MemAlloc(sizeof(DiagTrace))) DiagTrace;
        trace->tool = tool;
        char16_t dotted[32];
        IoAddrToString(&addr, dotted, 32, IOADDR_FORMAT_ADDR);
        StrPrintf(trace->args, 64, u"%S \"%s\"", args, dotted);
        StrPrintf(trace->display, 96, "%s %s %S", DiagGetToolName(tool), args, dotted);
        traces.Add(trace);
        threads.Add(ThreadCreate(IDiagTraceProc, trace, u"Exec"));
    }
    for (uint32_t k = 0; k < traces.Count(); ++k) {
        // No time limit here: the tool ends by itself or through the cancel event. Waiting in the
        // order of starting also puts the outputs in the order of the addresses, whichever
        // finishes first.
        ThreadWaitAndClose(threads[k]);
        DiagTrace* trace = traces[k];
        uint32_t bytes = trace->output.Count();
        // The count includes the terminator, and DiagReportAppend writes one of its own; passing
        // this one along would leave a NUL in the middle of the report.
        if (bytes && !trace->output[bytes - 1])
            --bytes;
        {
            CCritSectLock hold(state.lock);
            DiagReportAppend(state.report, trace->output.Ptr(), bytes);
        }
        trace->~DiagTrace();
        MemFree(trace);
    }
}

// DirectX report ----------------------------------------------------------------------

void IDiagDxDiag(const DiagTestInfo* info) {
    DiagTestState& state = IDiagState();
    char16_t folder[MAX_PATH];
    char16_t path[MAX_PATH];
    PathGetTempDir(folder, MAX_PATH);
    // With 0 as the number Windows picks a free name and creates the file, so it exists before the
    // tool writes to it and has to be deleted at the end.
    if (!GetTempFileNameW(reinterpret_cast<wchar_t*>(folder), L"KVT", 0,
                          reinterpret_cast<wchar_t*>(path))) {
        CCritSectLock hold(state.lock);
        DiagReportPrintf(state.report, "%s() failed %u\n", "GetTempFileName",
                         unsigned(GetLastError()));
        return;
    }
    TArray<char16_t> args;
    // Quoted because the temporary folder may have spaces in its path; the display text goes
    // without the quotes.
    StrPrintfAppend(&args, u"%S \"%s\"", info->args, path);
    TArray<char> display;
    StrPrintfAppend(&display, "%s %s %S", DiagGetToolName(info->tool), info->args, path);
    TArray<char> output;
    // Runs into a separate array without the lock, since the tool may take long.
    DiagExecCommand(&output, info->tool, args.Ptr(), display.Ptr(), s_cancelEvent);

    CCritSectLock hold(state.lock);
    uint32_t bytes = output.Count();
    if (bytes && !output[bytes - 1])
        --bytes;
    DiagReportAppend(state.report, output.Ptr(), bytes);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    const void* data = nullptr;
    uint32_t fileBytes = 0;
    if (file)
        data = FileLockData(file, &fileBytes);
    // A file that cannot be opened and one whose data cannot be had both end in the error line,
    // and the report goes on.
    if (data) {
        DiagReportAppend(state.report, data, fileBytes);
        FileUnlockData(file, data);
    } else {
        DiagReportPrintf(state.report, "Error %u: unable to read file %S\n", unsigned(error), path);
    }
    if (file)
        HandleClose(file);
    // Comes after HandleClose, because an open file can block its own deletion on Windows.
    DeleteFileW(reinterpret_cast<wchar_t*>(path));
}

// The test thread -------------------------------------------------------------------

void IDiagRunCommand(const DiagTestInfo* info, const char16_t* host) {
    TArray<char16_t> args;
    TArray<char> display;
    if (*host) {
        StrPrintfAppend(&args, u"%S \"%s\"", info->args, host);
        StrPrintfAppend(&display, "%s %s %S", DiagGetToolName(info->tool), info->args, host);
    } else {
        StrPrintfAppend(&args, u"%S", info->args);
        StrPrintfAppend(&display, "%s %s", DiagGetToolName(info->tool), info->args);
    }
    TArray<char> output;
    // Blocks until the tool has ended or a cancel has ended it; state.lock is taken only
    // afterwards, to add the finished output in one go.
    DiagExecCommand(&output, info->tool, args.Ptr(), display.Ptr(), s_cancelEvent);
    uint32_t bytes = output.Count();
    if (bytes && !output[bytes - 1])
        --bytes;
    DiagTestState& state = IDiagState();
    CCritSectLock hold(state.lock);
    DiagReportAppend(state.report, output.Ptr(), bytes);
}

void DiagRunTest(uint32_t test, uint32_t windowsClass) {
    const DiagTestInfo* info = DiagGetTest(test);
    TArray<const char16_t*> hosts;
    char16_t names[4][DIAG_HOST_CHARS];
    IDiagHostsOf(test, &hosts, names);
    // A cancel during one host skips the rest.
    for (uint32_t k = 0; k < hosts.Count() && !IDiagCanceled(); ++k) {
        switch (info->kind) {
        case DIAG_KIND_COMMAND:
            IDiagRunCommand(info, hosts[k]);
            break;
        case DIAG_KIND_ADDRESS:
            IDiagTestAddress(hosts[k]);
            break;
        case DIAG_KIND_PROBE:
            IDiagTestServers(hosts[k]);
            break;
        case DIAG_KIND_ROUTE:
            IDiagTraceRoutes(hosts[k], windowsClass);
            break;
        case DIAG_KIND_DXDIAG:
            IDiagDxDiag(info);
            break;
        default:
            ASSERT_NO_VALID_CASE(info->kind);
        }
    }
}

void IDiagWriteReport(const TArray<char>& report, const char16_t* path) {
    TArray<char> text;
    uint32_t bytes = report.Count();
    if (bytes && !report[bytes - 1])
        --bytes;
    DiagToCrLf(report.Ptr(), bytes, &text);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    // A failed open is logged and not passed on: the test thread must still post its last message,
    // or the dialog would go on showing a running test.
    if (!file) {
        LogMsg(LOG_ERROR, u"DiagWriteReport(%s): error %u", path, unsigned(error));
        return;
    }
    FileWrite(file, text.Ptr(), text.Count());
    HandleClose(file);
}

uint32_t IDiagThreadProc(void* param) {
    const DiagThreadParam* diag = static_cast<const DiagThreadParam*>(param);
    DiagTestState& state = IDiagState();
    TArray<char> report;
    report.SetCount(DIAG_REPORT_RESERVE, 0);
    {
        CCritSectLock hold(state.lock);
        state.report = &report;
    }

    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    // No test has started yet, so nothing else writes to the report and the lock is not needed.
    DiagReportPrintf(&report, "Hollowmere diagnostic utility [%u]\n\n", BuildGetId());
    DiagReportPrintf(&report, "Windows version: %u.%u\nBuild %u\n%s\n\n",
                     unsigned(version.dwMajorVersion), unsigned(version.dwMinorVersion),
                     unsigned(version.dwBuildNumber), version.szCSDVersion);
    // The seam holds the class plus one, which leaves 0 for "not set": 1 stands for class 0 and 4
    // for class 3.
    uint32_t windowsClass = s_diagSeam.windowsClass
                                ? s_diagSeam.windowsClass - 1
                                : DiagGetWindowsClass(version.dwPlatformId, version.dwMajorVersion,
                                                      version.dwMinorVersion);

    for (uint32_t test = 0; test < DIAG_TESTS && !IDiagCanceled(); ++test) {
        // Posted, not sent: the dialog's thread may be blocked in DiagStop waiting for this
        // thread, and a sent message would leave each waiting for the other.
        PostMessageW(diag->dialog, DIAG_MSG_STATUS, test, 0);
        {
            CCritSectLock hold(state.lock);
            DiagReportPrintf(&report, "\n");
            DiagReportSection(&report, DiagGetTest(test)->title);
        }
        DWORD start = GetTickCount();
        DiagRunTest(test, windowsClass);
        {
            CCritSectLock hold(state.lock);
            // 2500 ms appear as 2.50.
            DiagReportPrintf(&report, "Completed in %3.2f seconds\n\n",
                             double(GetTickCount() - start) / 1000.0);
        }
        PostMessageW(diag->dialog, DIAG_MSG_STATUS, test, 1);
    }

    // Read once, so that the result line and the final message agree even when a cancel arrives
    // between them.
    bool canceled = IDiagCanceled();
    {
        CCritSectLock hold(state.lock);
        DiagReportPrintf(&report, "\n");
        DiagReportSection(&report, "Result");
        DiagReportPrintf(&report, "Test %s\n<EOF>\n", canceled ? "canceled" : "complete");
        state.report = nullptr;
    }
    // Written before the final message, because with DIAG_STATE_DONE the button offers to open
    // this very file.
    IDiagWriteReport(report, diag->path);

    if (canceled)
        PostMessageW(diag->dialog, DIAG_MSG_END, 0, 0);
    else
        PostMessageW(diag->dialog, DIAG_MSG_STATE, DIAG_STATE_DONE, 0);
    return 0;
}

} // namespace

const DiagTestSeam& IDiagSeam() {
    return s_diagSeam;
}

void DiagTestSetSeam(const DiagTestSeam* seam) {
    // The struct is copied, but the strings and lists it points to are not, so they must outlive
    // the runs. The test threads read it without a lock: change it only between runs.
    if (seam)
        s_diagSeam = *seam;
    else
        s_diagSeam = DiagTestSeam{};
}

void DiagStartTests(HWND dialog, const char16_t* path) {
    // The flag and both events must be ready before the thread starts, as its first test may use
    // them at once.
    s_diagCanceled = false;
    s_cancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_MSG(s_cancelEvent, "s_cancelEvent");
    s_testEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_MSG(s_testEvent, "s_testEvent");
    s_diagParam.dialog = dialog;
    StrCopy(s_diagParam.path, path, DIAG_PATH_CHARS);
    s_diagThread = ThreadCreate(IDiagThreadProc, &s_diagParam, u"Diag");
}

void DiagSignalCancel() {
    // The flag goes first, because a waiter woken by the event reads the flag to learn why. In the
    // other order IDiagWait could spin on the event, which stays set, until the flag changed.
    s_diagCanceled = true;
    if (s_cancelEvent)
        SetEvent(s_cancelEvent);
}

void DiagStop() {
    DiagSignalCancel();
    // The thread must be gone before the events are closed, since it and the threads of its tools
    // wait on them.
    if (s_diagThread)
        ThreadWaitAndClose(s_diagThread);
    s_diagThread = nullptr;
    if (s_cancelEvent)
        CloseHandle(s_cancelEvent);
    if (s_testEvent)
        CloseHandle(s_testEvent);
    // Null again, so that a later DiagSignalCancel or a second DiagStop does not touch closed
    // handles.
    s_cancelEvent = s_testEvent = nullptr;
}
