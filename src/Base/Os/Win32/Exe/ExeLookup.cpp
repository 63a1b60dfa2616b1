// Asynchronous host-name lookups: WinSock's asynchronous host lookups complete as
// messages on the hidden window "IoLookupWnd" of the thread "ExeLookup", which
// calls each lookup's procedure exactly once.
//
// WinSock writes the host entry into a buffer of ours whenever its lookup ends,
// even after a cancel (a cancel may not stop it: Wine's does nothing). So a buffer
// whose request was cancelled or abandoned at stop is parked until WinSock's own
// completion message for it arrives, and only then freed.
#include "Base/Os/CritSect.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <winsock2.h>

#include <windows.h>

#include <new>

namespace {

constexpr UINT LOOKUP_MSG_QUIT = WM_APP;
constexpr UINT LOOKUP_MSG_DONE = WM_APP + 1;
constexpr uint32_t LOOKUP_NAME_CHARS = 128;
constexpr uint32_t LOOKUP_BUFFER_BYTES = MAXGETHOSTSTRUCT;
const char LOOKUP_WINDOW_NAME[] = "IoLookupWnd";

struct CLookupBuffer {
    TLink<CLookupBuffer> link;
    HANDLE request; // while parked: the request that may still write here
    alignas(8) char bytes[LOOKUP_BUFFER_BYTES];
};

struct CLookup {
    TLink<CLookup> link;
    uint32_t cancelId = 0;
    HANDLE request = nullptr; // null once completed, cancelled or never started
    IoAddrLookupProc proc = nullptr;
    uint32_t port = 0;
    void* param = nullptr;
    CLookupBuffer* buffer = nullptr; // null once parked
    char16_t name[LOOKUP_NAME_CHARS] = {};
};

// One name-lookup setting: the name's address text as WinSock reads it.
struct CLookupHost {
    char name[2 * LOOKUP_NAME_CHARS];
    char addr[16];
    uint32_t port;
};
constexpr uint32_t LOOKUP_MAX_HOSTS = 16;

struct CLookupState {
    CCritSect lock;
    CLookupHost hosts[LOOKUP_MAX_HOSTS] = {};
    uint32_t hostCount = 0;
    TList<CLookup> lookups{LinkOffset<CLookup>(&CLookup::link)};
    TList<CLookupBuffer> parked{LinkOffset<CLookupBuffer>(&CLookupBuffer::link)};
    HWND window = nullptr;
    HANDLE thread = nullptr;
    uint32_t nextCancelId = 1;
};

// Never destroyed: the exit clean-up runs after static destructors may have.
CLookupState& ILookupState() {
    static CLookupState& state = *new CLookupState;
    return state;
}

struct CLookupStartup {
    CLookupStartup() { ILookupState(); }
} s_lookupStartup;

// Under the lock: WinSock may still write into the buffer, so it waits for the
// request's own completion message.
void ILookupPark(CLookup* lookup) {
    CLookupState& state = ILookupState();
    lookup->buffer->request = lookup->request;
    state.parked.LinkTail(lookup->buffer);
    lookup->buffer = nullptr;
    lookup->request = nullptr;
}

// Under the lock: the request has ended, so its parked buffer (if any) is free.
bool ILookupFreeParked(HANDLE request) {
    CLookupState& state = ILookupState();
    for (CLookupBuffer* buffer = state.parked.Head(); buffer; buffer = state.parked.Next(buffer)) {
        if (buffer->request == request) {
            state.parked.Unlink(buffer);
            buffer->~CLookupBuffer();
            MemFree(buffer);
            return true;
        }
    }
    return false;
}

// Outside the lock, with the record unlinked.
void ILookupComplete(CLookup* lookup, uint32_t error) {
    uint32_t count = 0;
    IoAddr* addrs = nullptr;
    if (!error && lookup->buffer) {
        const auto* host = reinterpret_cast<const hostent*>(lookup->buffer->bytes);
        if (host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list) {
            // The entry lies within the buffer, so it cannot list more than this.
            constexpr uint32_t maxAddrs = LOOKUP_BUFFER_BYTES / sizeof(char*);
            while (count < maxAddrs && host->h_addr_list[count])
                ++count;
            if (count) {
                addrs = static_cast<IoAddr*>(MemAlloc(count * sizeof(IoAddr), MEM_FLAG_ZERO));
                for (uint32_t index = 0; index < count; ++index) {
                    addrs[index].family = IOADDR_FAMILY_INET;
                    IoAddrSetPort(lookup->port, &addrs[index]);
                    MemCopy(&addrs[index].addr, host->h_addr_list[index], 4);
                }
            }
        }
    }
    lookup->proc(lookup->param, lookup->name, count, addrs);
    ASSERT_MSG(!lookup->link.IsLinked(), "!lookup->link.IsLinked()");
    MemFree(addrs);
    if (lookup->buffer) {
        lookup->buffer->~CLookupBuffer();
        MemFree(lookup->buffer);
    }
    lookup->~CLookup();
    MemFree(lookup);
    IoChangePerfCounter(IOPERF_LOOKUPS_PENDING, -1);
}

void ILookupOnDone(WPARAM wParam, LPARAM lParam) {
    CLookupState& state = ILookupState();
    HANDLE request = reinterpret_cast<HANDLE>(wParam);
    CLookup* found = nullptr;
    {
        CCritSectLock lock(state.lock);
        for (CLookup* lookup = state.lookups.Head(); lookup; lookup = state.lookups.Next(lookup)) {
            if (lookup->request == request) {
                found = lookup;
                break;
            }
        }
        if (!found) {
            // A cancelled request that finished after all.
            if (request)
                ILookupFreeParked(request);
            return;
        }
        found->request = nullptr;
        state.lookups.Unlink(found);
    }
    ILookupComplete(found, WSAGETASYNCERROR(lParam));
}

uint32_t ILookupThreadProc(void* param) {
    CLookupState& state = ILookupState();
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = LOOKUP_WINDOW_NAME;
    // Fails harmlessly when an earlier run of this thread registered it.
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, LOOKUP_WINDOW_NAME, LOOKUP_WINDOW_NAME, 0, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  instance, nullptr);
    if (!window)
        ErrFatal("CreateWindow %#x", unsigned(GetLastError()));
    state.window = window;
    SetEvent(static_cast<HANDLE>(param));

    MSG msg;
    while (GetMessageA(&msg, window, 0, 0) > 0 && msg.message != LOOKUP_MSG_QUIT) {
        if (msg.message == LOOKUP_MSG_DONE) {
            ILookupOnDone(msg.wParam, msg.lParam);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    for (;;) {
        CLookup* lookup;
        {
            CCritSectLock lock(state.lock);
            lookup = state.lookups.Head();
            if (!lookup)
                break;
            if (lookup->request) {
                WSACancelAsyncRequest(lookup->request);
                ILookupPark(lookup);
            }
            state.lookups.Unlink(lookup);
        }
        ILookupComplete(lookup, WSAEINTR);
    }
    CCritSectLock lock(state.lock);
    DestroyWindow(window);
    state.window = nullptr;
    return 0;
}

// Under the lock.
void ILookupStartThread() {
    CLookupState& state = ILookupState();
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!started)
        ErrFatal("CreateEvent %#x", unsigned(GetLastError()));
    state.thread = ThreadCreate(ILookupThreadProc, started, u"ExeLookup");
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
    ASSERT_MSG(state.window, "s_lookupWindow");
}

// Under the lock: a listed name becomes its address text (looked up without the
// resolver) and the entry's port, when it has one, replaces the lookup's.
void ILookupApplyHost(char* ansi, uint32_t bytes, uint32_t* port) {
    CLookupState& state = ILookupState();
    for (uint32_t i = 0; i < state.hostCount; ++i) {
        const CLookupHost& host = state.hosts[i];
        if (StrCmpI(host.name, ansi))
            continue;
        StrCopy(ansi, host.addr, bytes);
        if (host.port)
            *port = host.port;
        return;
    }
}

// One "name=a.b.c.d[:port]" entry; false when it is not one.
bool ILookupParseHost(const char16_t* entry, CLookupHost* host) {
    const char16_t* eq = StrChr(entry, u'=');
    if (!eq || eq == entry)
        return false;
    char16_t name[LOOKUP_NAME_CHARS];
    uint32_t nameChars = uint32_t(eq - entry);
    if (nameChars >= LOOKUP_NAME_CHARS)
        return false;
    StrCopy(name, entry, nameChars + 1);
    if (StrUnicodeToAnsi(host->name, name, sizeof(host->name)) >= sizeof(host->name) - 1)
        return false;
    IoAddr addr;
    if (!IoAddrFromString(&addr, eq + 1, 1))
        return false;
    host->port = StrChr(eq + 1, u':') ? IoAddrGetPort(&addr) : 0;
    char16_t text[24];
    IoAddrToString(&addr, text, 24, IOADDR_FORMAT_ADDR);
    StrUnicodeToAnsi(host->addr, text, sizeof(host->addr));
    return true;
}

} // namespace

uint32_t IoAddrSetHostTable(const char16_t* text) {
    CLookupHost hosts[LOOKUP_MAX_HOSTS];
    uint32_t count = 0;
    const char16_t* at = text ? text : u"";
    char16_t entry[2 * LOOKUP_NAME_CHARS];
    while (StrToken(&at, entry, 2 * LOOKUP_NAME_CHARS, u"; \t\r\n")) {
        if (count == LOOKUP_MAX_HOSTS || !ILookupParseHost(entry, &hosts[count])) {
            LogMsg(LOG_ERROR, u"Name-lookup setting skipped: %.127s", entry);
            continue;
        }
        ++count;
    }
    CLookupState& state = ILookupState();
    CCritSectLock lock(state.lock);
    for (uint32_t i = 0; i < count; ++i)
        state.hosts[i] = hosts[i];
    state.hostCount = count;
    return count;
}

void IoAddrLookup(uint32_t* cancelId, IoAddrLookupProc proc, const char16_t* name,
                  uint32_t defaultPort, void* param) {
    ASSERT_MSG(proc, "lookupProc");
    ASSERT_MSG(name, "name");
    IoInitialize();
    IoChangePerfCounter(IOPERF_LOOKUPS_PENDING, 1);
    IoChangePerfCounter(IOPERF_LOOKUPS_STARTED, 1);

    // A name cut to fit would be another name: it is not looked up at all, nor is
    // an empty one (WinSock gives the local host's addresses for it).
    char ansi[2 * LOOKUP_NAME_CHARS];
    bool valid = StrLen(name) < LOOKUP_NAME_CHARS &&
                 StrUnicodeToAnsi(ansi, name, sizeof(ansi)) < LOOKUP_NAME_CHARS;
    uint32_t port = defaultPort;
    if (valid) {
        if (char* colon = StrChr(ansi, ':')) {
            if (uint32_t number = StrToUnsigned(colon + 1, nullptr, 0))
                port = number;
            *colon = 0;
        }
        valid = ansi[0] && port <= 0xFFFF;
    }
    if (!valid)
        LogMsg(LOG_ERROR, u"Host name not looked up: %.127s", name);

    auto* lookup = new (MemAlloc(sizeof(CLookup))) CLookup;
    lookup->proc = proc;
    lookup->port = port;
    lookup->param = param;
    StrCopy(lookup->name, name, LOOKUP_NAME_CHARS);
    lookup->buffer = new (MemAlloc(sizeof(CLookupBuffer))) CLookupBuffer;

    CLookupState& state = ILookupState();
    CCritSectLock lock(state.lock);
    if (valid)
        ILookupApplyHost(ansi, sizeof(ansi), &port);
    lookup->port = port;
    if (!state.thread)
        ILookupStartThread();
    state.lookups.LinkTail(lookup);
    ASSERT_MSG(state.nextCancelId & 1, "s_nextLookupCancelId & 1");
    state.nextCancelId += 2;
    lookup->cancelId = state.nextCancelId;
    *cancelId = state.nextCancelId;
    HANDLE request = nullptr;
    if (valid) {
        request = WSAAsyncGetHostByName(state.window, LOOKUP_MSG_DONE, ansi, lookup->buffer->bytes,
                                        LOOKUP_BUFFER_BYTES);
        if (!request)
            LogMsg(LOG_ERROR, "WSAAsyncGetHostByName() failed %#x", unsigned(WSAGetLastError()));
    }
    if (request) {
        // WinSock gives a handle out again only once its earlier request has ended.
        ILookupFreeParked(request);
        lookup->request = request;
    } else {
        PostMessageA(state.window, LOOKUP_MSG_DONE, 0, LPARAM(-1));
    }
}

void IoAddrLookupCancel(IoAddrLookupProc proc, uint32_t cancelId) {
    CLookupState& state = ILookupState();
    CCritSectLock lock(state.lock);
    for (CLookup* lookup = state.lookups.Head(); lookup; lookup = state.lookups.Next(lookup)) {
        if (lookup->proc != proc || (cancelId && lookup->cancelId != cancelId) || !lookup->request)
            continue;
        WSACancelAsyncRequest(lookup->request);
        ILookupPark(lookup);
        PostMessageA(state.window, LOOKUP_MSG_DONE, 0, LPARAM(-1));
    }
}

void IoAddrLookupStop(uint32_t ms) {
    CLookupState& state = ILookupState();
    HANDLE thread;
    {
        CCritSectLock lock(state.lock);
        thread = state.thread;
        if (thread)
            PostMessageA(state.window, LOOKUP_MSG_QUIT, 0, 0);
    }
    if (thread) {
        WaitForSingleObject(thread, ms);
        CloseHandle(thread);
        CCritSectLock lock(state.lock);
        state.thread = nullptr;
    }
    ASSERT_MSG(!state.window, "!s_lookupWindow");
}

uint32_t IoAddrLookupTestParkedCount() {
    CLookupState& state = ILookupState();
    CCritSectLock lock(state.lock);
    uint32_t count = 0;
    for (CLookupBuffer* buffer = state.parked.Head(); buffer; buffer = state.parked.Next(buffer))
        ++count;
    return count;
}
