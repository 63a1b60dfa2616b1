// Host build: there is no socket engine. Connects fail at once with "network is
// down" (no notice follows, as for any immediate error), and nothing is ever sent;
// portable code that holds a socket handle still links and runs.
#include "Base/Os/IoSocket.h"

namespace {

constexpr uint32_t HOST_SOCKET_ERROR_NETDOWN = 10050;

} // namespace

uint32_t SocketConnect(uint32_t* socketId, const IoAddr*, SocketNotifyProc, void*, const void*,
                       uint32_t, uint32_t, uint32_t) {
    if (socketId)
        *socketId = 0;
    return HOST_SOCKET_ERROR_NETDOWN;
}

void SocketCancelConnect(SocketNotifyProc, uint32_t) {}

bool SocketSend(IoSocket*, const void*, uint32_t) {
    return false;
}

void SocketDisconnect(IoSocket*, bool) {}

void SocketDelete(IoSocket*) {}

int SocketSetNagle(IoSocket*, bool) {
    return -1;
}
