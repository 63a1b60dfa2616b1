// Helpers of the socket-engine tests and benchmark: a listening socket on
// 127.0.0.1 in the test process, and blocking reads and writes for its side.
#pragma once

#include "Base/Os/ExeAddr.h"

#include <winsock2.h>

#include <windows.h>

#include <cstdint>
#include <string>

class CSockTestServer {
public:
    explicit CSockTestServer(int backlog = 16) {
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        listen(m_listener, backlog);
        int length = sizeof(local);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }
    ~CSockTestServer() { Close(); }
    CSockTestServer(const CSockTestServer&) = delete;
    CSockTestServer& operator=(const CSockTestServer&) = delete;

    void Close() {
        if (m_listener != INVALID_SOCKET)
            closesocket(m_listener);
        m_listener = INVALID_SOCKET;
    }
    uint16_t Port() const { return m_port; }
    IoAddr Addr() const {
        IoAddr addr = {};
        addr.family = IOADDR_FAMILY_INET;
        IoAddrSetPort(m_port, &addr);
        addr.addr = htonl(INADDR_LOOPBACK);
        return addr;
    }
    // The next connection, or INVALID_SOCKET after `ms`.
    SOCKET Accept(uint32_t ms = 5000) {
        if (!IReadable(m_listener, ms))
            return INVALID_SOCKET;
        return accept(m_listener, nullptr, nullptr);
    }

    static bool IReadable(SOCKET sock, uint32_t ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(sock, &set);
        timeval timeout = {long(ms / 1000), long(ms % 1000 * 1000)};
        return select(0, &set, nullptr, nullptr, &timeout) == 1;
    }
    // Reads exactly `bytes` (fewer when the peer ends or `ms` passes per read).
    static std::string Read(SOCKET sock, size_t bytes, uint32_t ms = 5000) {
        std::string out;
        char buffer[65536];
        while (out.size() < bytes && IReadable(sock, ms)) {
            int want = int(bytes - out.size() < sizeof(buffer) ? bytes - out.size() : sizeof(buffer));
            int got = recv(sock, buffer, want, 0);
            if (got <= 0)
                break;
            out.append(buffer, size_t(got));
        }
        return out;
    }
    // True when the peer ended the connection within `ms` (data before it is dropped).
    static bool SeesEnd(SOCKET sock, uint32_t ms = 5000) {
        char buffer[4096];
        while (IReadable(sock, ms)) {
            if (recv(sock, buffer, sizeof(buffer), 0) <= 0)
                return true;
        }
        return false;
    }
    static bool Write(SOCKET sock, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            int result = send(sock, data.data() + sent, int(data.size() - sent), 0);
            if (result <= 0)
                return false;
            sent += size_t(result);
        }
        return true;
    }

private:
    SOCKET m_listener = INVALID_SOCKET;
    uint16_t m_port = 0;
};
