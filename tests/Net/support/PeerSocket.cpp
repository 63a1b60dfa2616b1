/*
 * Wraps Winsock and POSIX sockets in one set of blocking calls on intptr_t handles; on Windows,
 * PeerSocketStartup must run before any socket is used.
 */
#include "Net/support/PeerSocket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

void PeerSocketStartup() {
#ifdef _WIN32
    // A local static is initialised once even when threads race, so later calls skip WSAStartup.
    static const bool s_peerSocketStarted = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)s_peerSocketStarted;
#endif
}

bool PeerSocketIsBad(intptr_t s) {
#ifdef _WIN32
    return s == intptr_t(INVALID_SOCKET);
#else
    return s < 0;
#endif
}

void PeerSocketClose(intptr_t s) {
#ifdef _WIN32
    closesocket(SOCKET(s));
#else
    close(int(s));
#endif
}

bool PeerSocketReadable(intptr_t s, uint32_t ms) {
#ifdef _WIN32
    fd_set set;
    FD_ZERO(&set);
    FD_SET(SOCKET(s), &set);
    // Seconds and microseconds: 2500 ms gives 2 and 500000.
    timeval tv = {long(ms / 1000), long(ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
#else
    pollfd p = {int(s), POLLIN, 0};
    // A hang-up or error also counts, so the next read may find the connection closed.
    return poll(&p, 1, int(ms)) > 0;
#endif
}

bool PeerSocketWriteAll(intptr_t s, const uint8_t* data, size_t bytes) {
    // send may take only part of the data, so each pass resumes at the first unsent byte.
    while (bytes) {
        int sent = int(send(s, reinterpret_cast<const char*>(data), int(bytes), 0));
        if (sent <= 0)
            return false;
        data += sent;
        bytes -= size_t(sent);
    }
    return true;
}

intptr_t PeerSocketAccept(intptr_t listenSocket) {
    intptr_t conn = intptr_t(accept(listenSocket, nullptr, nullptr));
    if (PeerSocketIsBad(conn))
        return conn;
    int one = 1;
    setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
    return conn;
}
