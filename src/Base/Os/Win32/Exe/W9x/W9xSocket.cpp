// The socket engine: every socket selects its network events onto the hidden window
// "IoSelectWindow" of the thread "W9xSock", which turns them into calls of the
// owner's notify procedure.
//
// Records are freed only on the engine thread, between two messages: a handler
// that found a record keeps using it outside the engine lock, so a record that is
// deleted (by its owner, or by the engine after a failed connect) is first taken
// out of the registry and marked, then buried, and the engine destroys it (closing
// its OS socket) once no handler can hold it.
#include "Base/Os/CritSect.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Exe/ExeIoApi.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <new>

struct IoSocket {};

namespace {

constexpr UINT SOCK_MSG_CONNECT_CHECK = WM_USER;
constexpr UINT SOCK_MSG_WAKE = WM_USER + 1;
constexpr UINT SOCK_MSG_FIRST = 0x8000;
constexpr UINT SOCK_MSG_LAST = 0xBFFF;
constexpr uint32_t SOCK_FLAG_CONNECTED = 1;
constexpr uint32_t SOCK_FLAG_DISCONNECTED = 2;
constexpr uint32_t SOCK_CMD_CONNECT = 0;
constexpr uint32_t SOCK_SEND_CHUNK = 256;
// One recv takes up to this much; the owner still sees at most
// SOCKET_RECV_BUFFER_BYTES per notice. Each recv is a round trip to the system
// (a costly one under Wine): reading only the owner's window at a time made
// transfers twenty times slower than a plain blocking reader.
constexpr uint32_t SOCK_RECV_READ_BYTES = 64 << 10;
const char SOCK_WINDOW_NAME[] = "IoSelectWindow";

struct CSockCommand {
    TLink<CSockCommand> link;
    uint32_t code = SOCK_CMD_CONNECT;
    void* param = nullptr;
    uint32_t connectByte = 0;
};

class CW9xSocket : public IoSocket {
public:
    bool IsConnected() const { return m_flags.load() & SOCK_FLAG_CONNECTED; }
    bool IsDisconnected() const { return m_flags.load() & SOCK_FLAG_DISCONNECTED; }

    CCritSect m_lock; // the commands and the send buffer
    TList<CSockCommand> m_commands{LinkOffset<CSockCommand>(&CSockCommand::link)};
    TArray<uint8_t> m_sendBuffer{SOCK_SEND_CHUNK};
    uint32_t m_sendStart = 0; // bytes at the front already sent

    uint32_t m_messageId = 0;
    SocketNotifyProc m_notifyProc = nullptr;
    uint32_t m_socketId = 0;
    SOCKET m_socket = INVALID_SOCKET;
    std::atomic<uint32_t> m_flags{0};
    std::atomic<bool> m_deleted{false};
    TLink<CW9xSocket> m_buryLink;
    // Received bytes not yet consumed start at m_recvStart; the owner has been shown
    // the first m_recvShown of them (at most SOCKET_RECV_BUFFER_BYTES), the rest wait
    // for the next notice.
    uint32_t m_recvStart = 0;
    uint32_t m_recvHeld = 0;
    uint32_t m_recvShown = 0;
    void* m_ownerWord = nullptr;
    uint8_t m_recvBuffer[SOCK_RECV_READ_BYTES];
};

struct CSockEntry {
    uint32_t socketId;
    SOCKET sock;
    uint32_t messageId;
    CW9xSocket* record;
    SocketNotifyProc notifyProc;
};

struct CSockEngine {
    CCritSect lock; // never held with a socket's lock, nor during a notice
    HWND window = nullptr;
    HANDLE thread = nullptr;
    HANDLE readyEvent = nullptr;
    DWORD threadId = 0;
    uint32_t lastSocketId = 0;
    uint32_t created = 0;
    TArray<CSockEntry> registry;
    TList<CW9xSocket> buried{LinkOffset<CW9xSocket>(&CW9xSocket::m_buryLink)};
};

// Never destroyed: the exit clean-up runs after static destructors may have.
CSockEngine& ISockEngine() {
    static CSockEngine& engine = *new CSockEngine;
    return engine;
}

struct CSockStartup {
    CSockStartup() { ISockEngine(); }
} s_sockStartup;

CW9xSocket* ISockFromHandle(IoSocket* socket) {
    ASSERT_MSG(socket, "sock");
    return static_cast<CW9xSocket*>(socket);
}

// Under the engine lock.
void ISockUnregister(CW9xSocket* sock) {
    TArray<CSockEntry>& registry = ISockEngine().registry;
    for (uint32_t index = 0; index < registry.Count(); ++index) {
        if (registry[index].record == sock) {
            registry[index] = *registry.Top();
            registry.Shrink(registry.Count() - 1);
            return;
        }
    }
}

void ISockDestroy(CW9xSocket* sock) {
    if (sock->m_socket != INVALID_SOCKET) {
        closesocket(sock->m_socket);
        sock->m_socket = INVALID_SOCKET;
    }
    while (CSockCommand* command = sock->m_commands.Head()) {
        sock->m_commands.Unlink(command);
        command->~CSockCommand();
        MemFree(command);
    }
    sock->~CW9xSocket();
    MemFree(sock);
}

// No notice reaches the owner after this; the memory goes when no handler can
// hold the record any more.
void ISockBury(CW9xSocket* sock) {
    CSockEngine& engine = ISockEngine();
    {
        CCritSectLock lock(engine.lock);
        ISockUnregister(sock);
        sock->m_deleted = true;
        if (engine.window) {
            engine.buried.LinkTail(sock);
            // The engine thread looks at the buried ones after every message.
            if (GetCurrentThreadId() != engine.threadId)
                PostMessageA(engine.window, SOCK_MSG_WAKE, 0, 0);
            return;
        }
    }
    ISockDestroy(sock);
}

// On the engine thread, between messages.
void ISockDestroyBuried() {
    CSockEngine& engine = ISockEngine();
    for (;;) {
        CW9xSocket* sock;
        {
            CCritSectLock lock(engine.lock);
            sock = engine.buried.Head();
            if (!sock)
                return;
            engine.buried.Unlink(sock);
        }
        ISockDestroy(sock);
    }
}

void ISockPostClose(CW9xSocket* sock) {
    CSockEngine& engine = ISockEngine();
    CCritSectLock lock(engine.lock);
    if (engine.window)
        PostMessageA(engine.window, sock->m_messageId, WPARAM(sock->m_socket),
                     WSAMAKESELECTREPLY(FD_CLOSE, 0));
}

// Shuts the OS socket down and has the close event follow.
void ISockShutdownAndPostClose(CW9xSocket* sock) {
    shutdown(sock->m_socket, SD_BOTH);
    ISockPostClose(sock);
}

int ISockNotify(CW9xSocket* sock, IoSocket* handle, uint32_t op, SocketNotice* notice) {
    if (sock->m_deleted)
        return 0;
    return sock->m_notifyProc(handle, op, notice, &sock->m_ownerWord);
}

void ISockOnRead(CW9xSocket* sock);
void ISockOnWrite(CW9xSocket* sock);
void ISockOnClose(CW9xSocket* sock);

void ISockConnectCheck(CW9xSocket* sock) {
    if (sock->IsConnected() || sock->m_deleted)
        return;
    CSockCommand* command;
    {
        CCritSectLock lock(sock->m_lock);
        command = sock->m_commands.Head();
        if (!command || command->code != SOCK_CMD_CONNECT)
            return;
        sock->m_commands.Unlink(command);
    }
    SocketNotice notice = {};
    notice.param = command->param;
    notice.connectByte = command->connectByte;
    // A peer address means a connection; without one (still connecting, or
    // failed) the socket's error says why, else the not-connected error stands.
    int error = 0;
    sockaddr_in peer = {};
    int peerLength = sizeof(peer);
    if (getpeername(sock->m_socket, reinterpret_cast<sockaddr*>(&peer), &peerLength)) {
        int peerError = WSAGetLastError();
        int length = sizeof(error);
        if (getsockopt(sock->m_socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length))
            error = WSAGetLastError();
        if (!error)
            error = peerError;
    } else {
        static_assert(sizeof(peer) <= sizeof(IoAddr));
        MemCopy(&notice.peerAddr, &peer, sizeof(peer));
    }
    command->~CSockCommand();
    MemFree(command);

    if (error) {
        ISockNotify(sock, nullptr, SOCKET_NOTIFY_CONNECT_FAILED, &notice);
        ISockBury(sock);
        return;
    }
    int keep = ISockNotify(sock, sock, SOCKET_NOTIFY_CONNECTED, &notice);
    if (sock->m_deleted)
        return;
    {
        // Under the socket's lock: a SocketSend that queued its bytes while the
        // socket was connecting has them sent by the write below.
        CCritSectLock lock(sock->m_lock);
        sock->m_flags |= SOCK_FLAG_CONNECTED;
    }
    if (!keep) {
        // Close handling runs now: a posted close event would find nothing.
        shutdown(sock->m_socket, SD_BOTH);
        ISockOnClose(sock);
        return;
    }
    // Write and read events that came before the connect was handled were
    // skipped: send what was queued and take what has arrived.
    ISockOnWrite(sock);
    ISockOnRead(sock);
}

// Close handling: the owner learns of the end once; the record stays its own.
void ISockOnClose(CW9xSocket* sock) {
    if (!sock->IsConnected()) {
        ISockConnectCheck(sock);
        // A connect that succeeded just now still ends here.
        if (sock->m_deleted || !sock->IsConnected())
            return;
    }
    if (sock->IsDisconnected() || sock->m_deleted)
        return;
    {
        CCritSectLock lock(ISockEngine().lock);
        ISockUnregister(sock);
    }
    sock->m_flags |= SOCK_FLAG_DISCONNECTED;
    ISockNotify(sock, sock, SOCKET_NOTIFY_DISCONNECTED, nullptr);
}

// A read or write error, or the peer's end.
void ISockEndConnection(CW9xSocket* sock) {
    // Close handling runs now: a posted close event would find nothing.
    shutdown(sock->m_socket, SD_BOTH);
    ISockOnClose(sock);
}

void ISockOnRead(CW9xSocket* sock) {
    // A read that got less than it asked for emptied the OS's buffer: the read
    // event comes again once more arrives, so asking again now would only learn
    // that it would block (another round trip).
    bool drained = false;
    for (;;) {
        if (!sock->IsConnected() || sock->IsDisconnected() || sock->m_deleted)
            return;
        // The owner is not taking data: the connection ends as if the peer had
        // closed it (a read for no more bytes).
        if (sock->m_recvShown == SOCKET_RECV_BUFFER_BYTES) {
            ISockEndConnection(sock);
            return;
        }
        if (sock->m_recvHeld == sock->m_recvShown) {
            if (drained)
                return;
            // Nothing new held: ask the OS. What is held moves to the front first
            // (at most one window's worth).
            if (sock->m_recvStart) {
                memmove(sock->m_recvBuffer, sock->m_recvBuffer + sock->m_recvStart, sock->m_recvHeld);
                sock->m_recvStart = 0;
            }
            int got = recv(sock->m_socket, reinterpret_cast<char*>(sock->m_recvBuffer) + sock->m_recvHeld,
                           int(SOCK_RECV_READ_BYTES - sock->m_recvHeld), 0);
            if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
                return;
            if (got <= 0) {
                ISockEndConnection(sock);
                return;
            }
            drained = uint32_t(got) < SOCK_RECV_READ_BYTES - sock->m_recvHeld;
            sock->m_recvHeld += uint32_t(got);
        }
        uint32_t shown = sock->m_recvHeld < SOCKET_RECV_BUFFER_BYTES ? sock->m_recvHeld
                                                                     : SOCKET_RECV_BUFFER_BYTES;
        sock->m_recvShown = shown;
        SocketNotice notice = {};
        notice.data = sock->m_recvBuffer + sock->m_recvStart;
        notice.bytes = shown;
        int keep = ISockNotify(sock, sock, SOCKET_NOTIFY_DATA, &notice);
        if (sock->m_deleted)
            return;
        uint32_t consumed = notice.consumed < shown ? notice.consumed : shown;
        sock->m_recvStart += consumed;
        sock->m_recvHeld -= consumed;
        sock->m_recvShown -= consumed;
        if (!sock->m_recvHeld)
            sock->m_recvStart = 0;
        if (!keep) {
            // The close event is posted, not left to the peer: a peer that never
            // closes must not keep the owner from its disconnect notice.
            ISockShutdownAndPostClose(sock);
            return;
        }
    }
}

// Under the socket's lock: sends until everything went or the OS would block (only
// then does a write event follow). The bytes sent, or -1 on another error.
int64_t ISockSendAll(SOCKET osSocket, const uint8_t* data, uint32_t bytes) {
    uint32_t sent = 0;
    while (sent < bytes) {
        int result = send(osSocket, reinterpret_cast<const char*>(data) + sent, int(bytes - sent), 0);
        if (result == SOCKET_ERROR)
            return WSAGetLastError() == WSAEWOULDBLOCK ? int64_t(sent) : -1;
        sent += uint32_t(result);
    }
    return sent;
}

// Under the socket's lock: drops the bytes the OS took from the front. The rest
// moves to the front only once the sent part is at least as large, so a long
// backlog is not moved for every send.
void ISockDropSent(CW9xSocket* sock, uint32_t sent) {
    TArray<uint8_t>& buffer = sock->m_sendBuffer;
    sock->m_sendStart += sent;
    uint32_t rest = buffer.Count() - sock->m_sendStart;
    if (!rest) {
        buffer.Shrink(0);
        sock->m_sendStart = 0;
    } else if (sock->m_sendStart >= rest) {
        memmove(buffer.Ptr(), buffer.Ptr() + sock->m_sendStart, rest);
        buffer.Shrink(rest);
        sock->m_sendStart = 0;
    }
}

void ISockOnWrite(CW9xSocket* sock) {
    if (!sock->IsConnected() || sock->IsDisconnected() || sock->m_deleted)
        return;
    bool failed = false;
    {
        CCritSectLock lock(sock->m_lock);
        TArray<uint8_t>& buffer = sock->m_sendBuffer;
        if (!buffer.Count())
            return;
        int64_t sent = ISockSendAll(sock->m_socket, buffer.Ptr() + sock->m_sendStart,
                                    buffer.Count() - sock->m_sendStart);
        failed = sent < 0;
        if (!failed)
            ISockDropSent(sock, uint32_t(sent));
    }
    if (failed)
        ISockEndConnection(sock);
}

void ISockOnNetEvent(uint32_t messageId, SOCKET osSocket, uint32_t event) {
    CW9xSocket* sock = nullptr;
    {
        CSockEngine& engine = ISockEngine();
        CCritSectLock lock(engine.lock);
        for (const CSockEntry& entry : engine.registry) {
            if (entry.messageId == messageId && entry.sock == osSocket) {
                sock = entry.record;
                break;
            }
        }
    }
    if (!sock)
        return;
    ASSERT_MSG(!sock->IsDisconnected(), "!object || !object->IsDisconnected()");
    switch (event) {
    case FD_READ:
        ISockOnRead(sock);
        break;
    case FD_WRITE:
        ISockOnWrite(sock);
        break;
    case FD_CONNECT:
        ISockConnectCheck(sock);
        break;
    case FD_CLOSE:
        ISockOnClose(sock);
        break;
    default:
        break;
    }
}

LRESULT CALLBACK ISockWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == SOCK_MSG_CONNECT_CHECK) {
        CW9xSocket* sock = nullptr;
        {
            CSockEngine& engine = ISockEngine();
            CCritSectLock lock(engine.lock);
            for (const CSockEntry& entry : engine.registry) {
                if (entry.socketId == uint32_t(lParam)) {
                    sock = entry.record;
                    break;
                }
            }
        }
        if (sock)
            ISockConnectCheck(sock);
        return 0;
    }
    if (message == SOCK_MSG_WAKE)
        return 0;
    if (message >= SOCK_MSG_FIRST && message <= SOCK_MSG_LAST) {
        ISockOnNetEvent(message, SOCKET(wParam), WSAGETSELECTEVENT(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

uint32_t ISockThreadProc(void*) {
    CSockEngine& engine = ISockEngine();
    HWND window;
    {
        CCritSectLock lock(engine.lock);
        ASSERT_MSG(!engine.window, "!s_window");
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = ISockWindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = SOCK_WINDOW_NAME;
        // Fails harmlessly when an earlier run of this thread registered it.
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, SOCK_WINDOW_NAME, SOCK_WINDOW_NAME, 0, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 instance, nullptr);
        if (!window)
            ErrFatal("CreateWindow %#x", unsigned(GetLastError()));
        engine.window = window;
        engine.threadId = GetCurrentThreadId();
    }
    SetEvent(engine.readyEvent);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != WM_CLOSE) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ISockDestroyBuried();
    }
    {
        CCritSectLock lock(engine.lock);
        if (engine.window == window)
            engine.window = nullptr;
    }
    DestroyWindow(window);
    ISockDestroyBuried();
    return 0;
}

// The engine's window, starting the thread on first use.
HWND ISockEnsureThread() {
    CSockEngine& engine = ISockEngine();
    CCritSectLock lock(engine.lock);
    if (!engine.window) {
        if (!engine.thread) {
            ASSERT_MSG(!engine.readyEvent, "!s_readyEvent");
            engine.readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (!engine.readyEvent)
                ErrFatal("CreateEvent %#x", unsigned(GetLastError()));
            engine.thread = ThreadCreate(ISockThreadProc, nullptr, u"W9xSock");
        }
        HANDLE ready = engine.readyEvent;
        engine.lock.Leave();
        WaitForSingleObject(ready, INFINITE);
        engine.lock.Enter();
    }
    return engine.window;
}

bool W9xSocketSend(IoSocket* handle, const void* data, uint32_t bytes);

uint32_t W9xSocketConnect(uint32_t* socketId, const IoAddr* addr, SocketNotifyProc notifyProc,
                          void* param, const void* initialData, uint32_t initialBytes,
                          uint32_t sendBufferBytes, uint32_t recvBufferBytes) {
    ASSERT_MSG(socketId, "socketId");
    ASSERT_MSG(addr, "addr");
    ASSERT_MSG(notifyProc, "notifyProc");
    HWND window = ISockEnsureThread();

    int socketError = 0;
    SOCKET osSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (osSocket == INVALID_SOCKET) {
        socketError = WSAGetLastError();
        LogMsg(LOG_ERROR, "socket() failed %#x", unsigned(socketError));
    } else {
        int value;
        if (sendBufferBytes) {
            value = int(sendBufferBytes);
            setsockopt(osSocket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&value), sizeof(value));
        }
        if (recvBufferBytes) {
            value = int(recvBufferBytes);
            setsockopt(osSocket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&value), sizeof(value));
        }
    }

    auto* sock = new (MemAlloc(sizeof(CW9xSocket))) CW9xSocket;
    sock->m_notifyProc = notifyProc;
    sock->m_socket = osSocket;
    {
        CSockEngine& engine = ISockEngine();
        CCritSectLock lock(engine.lock);
        uint32_t id = engine.lastSocketId + 1;
        if (!id)
            id = 1;
        engine.lastSocketId = id;
        *socketId = id;
        sock->m_socketId = id;
        sock->m_messageId = SOCK_MSG_FIRST | (engine.created & 0x3FFF);
        ++engine.created;
        engine.registry.Add({id, osSocket, sock->m_messageId, sock, notifyProc});
    }

    ASSERT_MSG(!sock->IsConnected() && !sock->IsDisconnected(), "!IsConnected() && !IsDisconnected()");
    auto* command = new (MemAlloc(sizeof(CSockCommand))) CSockCommand;
    command->param = param;
    command->connectByte = initialData && initialBytes ? *static_cast<const uint8_t*>(initialData) : 0;
    {
        CCritSectLock lock(sock->m_lock);
        sock->m_commands.LinkTail(command);
    }
    if (initialBytes)
        W9xSocketSend(sock, initialData, initialBytes);

    uint32_t error = uint32_t(socketError);
    if (!error &&
        WSAAsyncSelect(osSocket, window, sock->m_messageId, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE)) {
        error = uint32_t(WSAGetLastError());
        LogMsg(LOG_ERROR, "WSAAsyncSelect() failed %#x", unsigned(error));
    }
    if (!error && connect(osSocket, reinterpret_cast<const sockaddr*>(addr), 16))
        error = uint32_t(WSAGetLastError());
    if (!error) {
        // Done at once: the connect check reports it.
        PostMessageA(window, SOCK_MSG_CONNECT_CHECK, 0, LPARAM(sock->m_socketId));
    } else if (error != WSAEWOULDBLOCK) {
        // Nothing will ever report on this socket: it goes now, and the caller
        // has only the error.
        ISockBury(sock);
    }
    return error;
}

void W9xSocketCancelConnect(SocketNotifyProc notifyProc, uint32_t socketId) {
    CSockEngine& engine = ISockEngine();
    CCritSectLock lock(engine.lock);
    if (!engine.window)
        return;
    if (socketId) {
        PostMessageA(engine.window, SOCK_MSG_CONNECT_CHECK, 0, LPARAM(socketId));
        return;
    }
    for (const CSockEntry& entry : engine.registry) {
        if (entry.notifyProc == notifyProc)
            PostMessageA(engine.window, SOCK_MSG_CONNECT_CHECK, 0, LPARAM(entry.socketId));
    }
}

bool W9xSocketSend(IoSocket* handle, const void* data, uint32_t bytes) {
    CW9xSocket* sock = ISockFromHandle(handle);
    if (sock->IsDisconnected())
        return false;
    if (!bytes)
        return true;
    ASSERT_MSG(data, "data");
    bool failed = false;
    {
        CCritSectLock lock(sock->m_lock);
        TArray<uint8_t>& buffer = sock->m_sendBuffer;
        uint32_t sent = 0;
        if (sock->IsConnected() && !buffer.Count()) {
            int64_t result = ISockSendAll(sock->m_socket, static_cast<const uint8_t*>(data), bytes);
            failed = result < 0;
            if (!failed)
                sent = uint32_t(result);
        }
        uint32_t rest = bytes - sent;
        if (!failed && rest) {
            if (uint64_t(buffer.Count() - sock->m_sendStart) + rest > SOCKET_SEND_BUFFER_MAX_BYTES)
                failed = true;
            else
                buffer.Add(static_cast<const uint8_t*>(data) + sent, rest);
        }
    }
    if (failed) {
        ISockShutdownAndPostClose(sock);
        return false;
    }
    return true;
}

void W9xSocketDisconnect(IoSocket* handle, bool postClose) {
    CW9xSocket* sock = ISockFromHandle(handle);
    if (sock->m_socket == INVALID_SOCKET)
        return;
    shutdown(sock->m_socket, SD_BOTH);
    if (postClose)
        ISockPostClose(sock);
}

void W9xSocketDelete(IoSocket* handle) {
    CW9xSocket* sock = ISockFromHandle(handle);
    ASSERT_MSG(sock->IsDisconnected() || !sock->IsConnected(), "IsDisconnected() || !IsConnected()");
    ISockBury(sock);
}

int W9xSocketSetNagle(IoSocket* handle, bool enable) {
    CW9xSocket* sock = ISockFromHandle(handle);
    BOOL noDelay = enable ? FALSE : TRUE;
    return setsockopt(sock->m_socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&noDelay),
                      sizeof(noDelay));
}

} // namespace

void W9xSocketApiFill(IoApi* api) {
    api->socketConnect = W9xSocketConnect;
    api->socketCancelConnect = W9xSocketCancelConnect;
    api->socketSend = W9xSocketSend;
    api->socketDisconnect = W9xSocketDisconnect;
    api->socketDelete = W9xSocketDelete;
    api->socketSetNagle = W9xSocketSetNagle;
}

void W9xSocketStop() {
    CSockEngine& engine = ISockEngine();
    HANDLE thread;
    {
        CCritSectLock lock(engine.lock);
        if (engine.window)
            PostMessageA(engine.window, WM_CLOSE, 0, 0);
        engine.window = nullptr;
        thread = engine.thread;
        engine.thread = nullptr;
    }
    if (thread)
        ThreadWaitAndClose(thread);
    CCritSectLock lock(engine.lock);
    if (engine.readyEvent)
        CloseHandle(engine.readyEvent);
    engine.readyEvent = nullptr;
}

void W9xSocketTestSetCounters(uint32_t lastSocketId, uint32_t created) {
    CSockEngine& engine = ISockEngine();
    CCritSectLock lock(engine.lock);
    engine.lastSocketId = lastSocketId;
    engine.created = created;
}
