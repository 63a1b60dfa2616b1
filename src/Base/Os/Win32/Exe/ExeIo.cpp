// The I/O core: the one door to files, sockets, sleeping, the main thread's wait and
// the shut-down signal. Each call checks its arguments and forwards to the table of
// platform operations that the W9x layer fills at static start-up.
#include "Base/Os/CritSect.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/Io.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Routes I/O calls through one table and keeps the state around it: a per-thread flag that forbids
// waiting, and atomic performance counters. The s_ioStartup object prepares the flag's slot, then
// WinSock, then the table, so no call may arrive before it is constructed. IoInitialize then
// brings the platform up and registers IIoExit, which takes everything down again at process exit.
// SocketConnect runs IoInitialize itself; the other socket calls forward directly and rely on that
// having happened.
IoApi s_api;
// The value -1 means no slot is held. It equals TLS_OUT_OF_INDEXES, so a failed TlsAlloc leaves
// the same mark.
DWORD s_tlsFailWaitCall = DWORD(-1);
// Holds 1 until the first IoInitialize takes it, then 0 for good.
std::atomic<long> s_oneShot{1};
std::atomic<int32_t> s_perfCounters[NUM_IOPERF_COUNTERS];

// Never destroyed: the exit clean-up may still need it after static destructors ran.
CCritSect& IInitLock() {
    // Created on the first call, which CIoStartup makes during static start-up.
    static CCritSect& lock = CritSectLasting();
    return lock;
}

// Run by the run-time library at process exit, each wait without time-out.
void IIoExit() {
    // The order matters: WSACleanup must follow the lookup stop, because the lookup thread still
    // cancels its pending WinSock requests while it winds down. The slot is freed last, so
    // IoCanWait keeps working until then.
    IoWorkersStop(INFINITE);
    IoTimersDestroy();
    IoAddrLookupStop(INFINITE);
    ThreadWatchStop(INFINITE);
    WSACleanup();
    TlsFree(s_tlsFailWaitCall);
    s_tlsFailWaitCall = DWORD(-1);
}

struct CIoStartup {
    CIoStartup() {
        ASSERT_MSG(s_tlsFailWaitCall == DWORD(-1), "s_tlsFailWaitCall == (DWORD) -1");
        s_tlsFailWaitCall = TlsAlloc();
        ASSERT_MSG(s_tlsFailWaitCall != TLS_OUT_OF_INDEXES, "s_tlsFailWaitCall != (DWORD) -1");

        WSADATA data;
        if (WSAStartup(MAKEWORD(1, 1), &data))
            ErrFatal("WSAStartup %#x", unsigned(WSAGetLastError()));
        // WSAStartup can succeed and still settle on a lower version than the one asked for, so
        // the result is compared as well.
        if (data.wVersion != MAKEWORD(1, 1))
            ErrFatal("WSA version %#x", unsigned(data.wVersion));

        ASSERT_MSG(!s_api.initialize, "!s_api.initialize");
        W9xApiFill(&s_api);
        IInitLock();
    }
} s_ioStartup;

} // namespace

uint32_t IoGetTlsFailWaitCall() {
    return s_tlsFailWaitCall;
}

void IoSetFailWaitCall(bool fail) {
    // The flag itself is stored as the slot's pointer value: true becomes 1, false becomes null. A
    // thread that never set it reads null and may therefore wait.
    TlsSetValue(s_tlsFailWaitCall, reinterpret_cast<void*>(uintptr_t(fail)));
}

bool IoCanWait() {
    return !TlsGetValue(s_tlsFailWaitCall);
}

void IoAssertCanWait() {
    ASSERT_MSG(IoCanWait(), "AssertCanWait");
}

void IoInitialize() {
    // The exchange returns the old value, so of several racing threads just one sees 1 and
    // registers the exit handler.
    if (s_oneShot.exchange(0))
        std::atexit(IIoExit);
    // The table's initialize runs on every call, not just the first, so it must accept being
    // repeated. The lock keeps two threads from running it at once.
    CCritSectLock lock(IInitLock());
    s_api.initialize();
}

void IoMainWait() {
    s_api.mainWait();
}

void IoSignalShutdown() {
    s_api.signalShutdown();
}

void IoSleep(uint32_t ms) {
    s_api.sleep(ms);
}

bool IoWaitTask(IoTaskOwner* owner, uint32_t key, uint32_t ms) {
    return s_api.waitTask(owner, key, ms);
}

uint32_t SocketConnect(uint32_t* socketId, const IoAddr* addr, SocketNotifyProc notifyProc,
                       void* param, const void* initialData, uint32_t initialBytes,
                       uint32_t sendBufferBytes, uint32_t recvBufferBytes) {
    IoInitialize();
    return s_api.socketConnect(socketId, addr, notifyProc, param, initialData, initialBytes,
                               sendBufferBytes, recvBufferBytes);
}

void SocketCancelConnect(SocketNotifyProc notifyProc, uint32_t socketId) {
    s_api.socketCancelConnect(notifyProc, socketId);
}

bool SocketSend(IoSocket* socket, const void* data, uint32_t bytes) {
    return s_api.socketSend(socket, data, bytes);
}

void SocketDisconnect(IoSocket* socket, bool postClose) {
    s_api.socketDisconnect(socket, postClose);
}

void SocketDelete(IoSocket* socket) {
    s_api.socketDelete(socket);
}

int SocketSetNagle(IoSocket* socket, bool enable) {
    return s_api.socketSetNagle(socket, enable);
}

const IoApi& IoGetApi() {
    return s_api;
}

uint32_t IoErrorFromWin32() {
    // Call this on the failing thread before any other Win32 call, which could overwrite the
    // error.
    DWORD error = GetLastError();
    switch (error) {
    case ERROR_SUCCESS:
        return FILE_SUCCESS;
    case ERROR_FILE_NOT_FOUND:
        return FILE_ERROR_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_CANT_ACCESS_DOMAIN_INFO:
        return FILE_ERROR_BAD_PATH;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FILE_ERROR_ACCESS;
    case ERROR_SHARING_VIOLATION:
        return FILE_ERROR_IN_USE;
    default:
        // An unlisted code is logged with its number, since the caller sees only a bad path and
        // could not tell it from a real one.
        LogMsg(LOG_PERF, "Unexpected Win32 error [%#x]", unsigned(error));
        return FILE_ERROR_BAD_PATH;
    }
}

void IoHideTopmostWindow() {
    // Finds only a window that belongs to the calling thread's message queue; from another thread
    // this is null and nothing is hidden.
    HWND window = GetActiveWindow();
    if (!window)
        return;
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (!(style & WS_POPUP) || !(exStyle & WS_EX_TOPMOST))
        return;
    // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the
    // topmost state and the visibility change.
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW | SWP_NOACTIVATE);
}

int32_t IoGetPerfCounter(uint32_t id) {
    ASSERT_MSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    return s_perfCounters[id].load();
}

void IoChangePerfCounter(uint32_t id, int32_t delta) {
    ASSERT_MSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    // Atomic, so threads need no lock. A negative delta counts down: a lookup adds 1 to the
    // pending counter and -1 when it completes.
    s_perfCounters[id].fetch_add(delta);
}
