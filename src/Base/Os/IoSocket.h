// Outgoing TCP connections that never block the caller. All network events of all
// sockets arrive on one engine thread, "W9xSock", which calls each socket owner's
// notify procedure: connected, connect failed, data received, disconnected.
#pragma once

#include "Base/Os/ExeAddr.h"

#include <cstdint>

// A socket handle; owners get it with SOCKET_NOTIFY_CONNECTED.
struct IoSocket;

enum : uint32_t {
    SOCKET_NOTIFY_CONNECT_FAILED = 0, // null socket, connect notice; the engine freed it
    SOCKET_NOTIFY_CONNECTED = 1,      // connect notice
    SOCKET_NOTIFY_DISCONNECTED = 2,   // null notice; the owner deletes the socket
    SOCKET_NOTIFY_DATA = 4,           // data notice
};

// A data notice never shows more than this; an owner that leaves this much
// unconsumed loses the connection.
constexpr uint32_t SOCKET_RECV_BUFFER_BYTES = 2920;
// Bytes SocketSend keeps for a peer that is not taking them: past this the bytes
// are dropped and the connection ends.
constexpr uint32_t SOCKET_SEND_BUFFER_MAX_BYTES = 4u << 20;

struct SocketNotice {
    // Connect notices.
    void* param;          // SocketConnect's parameter
    IoAddr localAddr;     // left zero
    IoAddr peerAddr;      // zero when not connected
    uint32_t connectByte; // the first byte of the initial data (0 without)
    // Data notices: the owner sets `consumed` to the bytes it took from the front
    // (at least `bytes`: all of them); the rest is shown again with the next data.
    uint8_t* data;
    uint32_t bytes;
    uint32_t consumed;
};

// Returns nonzero to keep the connection. Runs on the engine thread with no engine
// lock held; notices of all sockets are serialised. *ownerWord is the socket's
// word for the owner (0 at first).
using SocketNotifyProc = int (*)(IoSocket* socket, uint32_t op, SocketNotice* notice,
                                 void** ownerWord);

// 0 when the connect completed at once, else WinSock's error; 10035 (would block)
// is the normal result, with the outcome following as CONNECT_FAILED or CONNECTED.
// After any other error the socket is gone and no notice follows. *socketId (never
// 0) is stored before any notice. The initial bytes are the first sent. Buffer
// sizes of 0 keep the system's.
uint32_t SocketConnect(uint32_t* socketId, const IoAddr* addr, SocketNotifyProc notifyProc,
                       void* param, const void* initialData, uint32_t initialBytes,
                       uint32_t sendBufferBytes, uint32_t recvBufferBytes);
// Makes the connect of that socket (0: of every socket of the procedure) report
// now: CONNECT_FAILED unless it has just succeeded. Connected sockets are not
// affected.
void SocketCancelConnect(SocketNotifyProc notifyProc, uint32_t socketId);
// Sends or queues the bytes in order; any thread. False when the bytes were
// dropped: the socket is disconnected, or the send failed or overflowed the send
// buffer, and then the connection ends with DISCONNECTED.
bool SocketSend(IoSocket* socket, const void* data, uint32_t bytes);
// Shuts the connection down; with postClose the owner then gets DISCONNECTED.
void SocketDisconnect(IoSocket* socket, bool postClose);
// Frees a socket that is still connecting (no notice follows) or has had
// DISCONNECTED; deleting a connected socket is an assertion.
void SocketDelete(IoSocket* socket);
// Turns send coalescing on or off; the setsockopt result.
int SocketSetNagle(IoSocket* socket, bool enable);
