#include "Net/support/FcPeerServer.h"
#include "Net/support/PeerSocket.h"

#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr uint8_t FCPEER_CONNECT[21] = {1, 0, 0, 0, 0, 0xF1, 0, 16, 0, 1, 0,
                                        0, 0, 0, 0,  0, 0, 0,    0, 0, 0};
constexpr uint32_t FCPEER_STALL_MS = 20000;



void FcPeerPut32(std::vector<uint8_t>& out, uint32_t value) {
    size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &value, 4);
}

uint32_t FcPeerGet32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

std::vector<uint8_t> FcPeerMessage(uint8_t seq, uint8_t id, const uint8_t* body, size_t bytes) {
    std::vector<uint8_t> out(bytes + 4);
    out[0] = seq;
    out[1] = id;
    out[2] = uint8_t((bytes + 4) & 0xFF);
    out[3] = uint8_t((bytes + 4) >> 8);
    if (bytes)
        std::memcpy(out.data() + 4, body, bytes);
    return out;
}

using FcPeerClock = std::chrono::steady_clock;

} // namespace

CFcPeerServer::CFcPeerServer() {
    PeerSocketStartup();
}

CFcPeerServer::~CFcPeerServer() {
    Stop();
}

void CFcPeerServer::SetInfo(uint32_t depListFileId, uint32_t programFileId, uint32_t extra,
                            uint32_t programFileId28) {
    m_info[0] = depListFileId;
    m_info[1] = programFileId;
    m_info[2] = extra;
    m_info[3] = programFileId28;
}

void CFcPeerServer::AddFile(uint32_t fileId, FcPeerFile file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[fileId] = std::move(file);
}

void CFcPeerServer::AddDelta(uint32_t fileId, uint32_t oldVersion, FcPeerFile file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deltas[{fileId, oldVersion & 0x7FFFFFFF}] = std::move(file);
}

void CFcPeerServer::HoldTransfer(uint32_t fileId) {
    m_holding = 0;
    m_holdFile = fileId;
}

void CFcPeerServer::ReleaseTransfer() {
    m_holdFile = 0;
}

void CFcPeerServer::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_cv.notify_all();
}

bool CFcPeerServer::Start(const char* ip, uint16_t port, bool listenToo) {
    intptr_t s = intptr_t(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (PeerSocketIsBad(s))
        return false;
    m_listen = s;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = inet_addr(ip);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)))
        return false;
    if (listenToo && listen(s, 4))
        return false;
    socklen_t length = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
    if (listenToo)
        m_thread = std::thread([this] { IRun(); });
    return true;
}

void CFcPeerServer::Stop() {
    m_stop = true;
    Release();
    if (m_thread.joinable())
        m_thread.join();
    if (!PeerSocketIsBad(m_listen))
        PeerSocketClose(m_listen);
    m_listen = -1;
}

std::vector<FcPeerMsg> CFcPeerServer::Received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::string CFcPeerServer::Error() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void CFcPeerServer::IFail(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error.empty())
        m_error = what;
}

void CFcPeerServer::IRun() {
    while (!m_stop) {
        if (!PeerSocketReadable(m_listen, 20))
            continue;
        intptr_t conn = PeerSocketAccept(m_listen);
        if (PeerSocketIsBad(conn))
            continue;
        ++m_connections;
        IServe(conn);
        PeerSocketClose(conn);
        if (m_connections == 1 && m_onFirstEnd)
            m_onFirstEnd();
    }
}


bool CFcPeerServer::IPump(intptr_t conn, uint32_t ms) {
    if (!PeerSocketReadable(conn, ms))
        return true;
    uint8_t buffer[65536];
    int got = int(recv(conn, reinterpret_cast<char*>(buffer), sizeof(buffer), 0));
    if (got <= 0) {
        ++m_closed;
        return false;
    }
    m_in.insert(m_in.end(), buffer, buffer + got);
    size_t pos = 0;
    while (m_in.size() - pos >= 4) {
        uint32_t bytes = uint32_t(m_in[pos + 2]) | uint32_t(m_in[pos + 3]) << 8;
        if (bytes < 4) {
            IFail("client message shorter than its header");
            return false;
        }
        if (m_in.size() - pos < bytes)
            break;
        FcPeerMsg msg = {m_in[pos], m_in[pos + 1],
                         std::vector<uint8_t>(m_in.begin() + long(pos) + 4,
                                              m_in.begin() + long(pos + bytes))};
        pos += bytes;
        IHandle(conn, msg);
    }
    m_in.erase(m_in.begin(), m_in.begin() + long(pos));
    return true;
}

void CFcPeerServer::IHandle(intptr_t conn, const FcPeerMsg& msg) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(msg);
    }
    m_clientSeq = msg.seq;
    if (m_silent)
        return;
    const uint8_t* body = msg.body.data();
    switch (msg.id) {
    case 3: // request
        for (size_t at = 0; at + 8 <= msg.body.size(); at += 8)
            m_queue.push_back({FcPeerGet32(body + at), FcPeerGet32(body + at + 4)});
        break;
    case 7: { // acknowledgement
        uint32_t bytes = msg.body.size() >= 4 ? FcPeerGet32(body) : 0;
        m_unacked -= bytes < m_unacked ? bytes : m_unacked;
        break;
    }
    case 15: { // cancel: the requests not started go; the reply names the last one kept
        uint32_t kept = m_lastStarted;
        m_queue.clear();
        std::vector<uint8_t> body4;
        FcPeerPut32(body4, kept);
        std::vector<uint8_t> reply = FcPeerMessage(m_clientSeq, 15, body4.data(), 4);
        PeerSocketWriteAll(conn, reply.data(), reply.size());
        break;
    }
    case 16:
        if (msg.body.size() >= 8 && FcPeerGet32(body) == 4)
            m_window = FcPeerGet32(body + 4);
        break;
    default:
        break;
    }
}

bool CFcPeerServer::ISendFile(intptr_t conn, uint32_t fileId, uint32_t oldVersion) {
    FcPeerFile file;
    bool found = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A delta against the old version the client holds, when the store has one.
        auto delta = m_deltas.find({fileId, oldVersion & 0x7FFFFFFF});
        auto it = m_files.find(fileId);
        if (oldVersion && delta != m_deltas.end())
            file = delta->second;
        else if (it != m_files.end())
            file = it->second;
        else
            found = false;
    }
    if (!found) {
        IFail("request for an unknown file");
        return true;
    }
    m_lastStarted = fileId;
    std::vector<uint8_t> body;
    FcPeerPut32(body, fileId);
    FcPeerPut32(body, file.expandedBytes ? file.expandedBytes : uint32_t(file.data.size()));
    FcPeerPut32(body, uint32_t(file.data.size()));
    FcPeerPut32(body, file.checksum);
    std::vector<uint8_t> header = FcPeerMessage(m_clientSeq, 5, body.data(), body.size());
    if (!PeerSocketWriteAll(conn, header.data(), header.size()))
        return false;
    size_t at = 0;
    while (at < file.data.size()) {
        // Within the window the client set: wait for its acknowledgements.
        auto stall = FcPeerClock::now() + std::chrono::milliseconds(FCPEER_STALL_MS);
        while (m_unacked >= m_window && !m_stop) {
            if (!IPump(conn, 10))
                return false;
            if (FcPeerClock::now() > stall) {
                IFail("no acknowledgement within the window");
                return false;
            }
        }
        if (!IPump(conn, 0))
            return false;
        size_t n = file.data.size() - at < m_dataBytes ? file.data.size() - at : m_dataBytes;
        std::vector<uint8_t> data = FcPeerMessage(m_clientSeq, 6, file.data.data() + at, n);
        if (!PeerSocketWriteAll(conn, data.data(), data.size()))
            return false;
        at += n;
        m_unacked += n;
        if (fileId == m_closeFile && m_connections == 1 && at < file.data.size())
            return false;
        if (fileId == m_holdFile && at < file.data.size()) {
            m_holding = fileId;
            while (m_holdFile == fileId && !m_stop) {
                if (!IPump(conn, 10))
                    return false;
            }
            m_holding = 0;
        }
    }
    return true;
}

void CFcPeerServer::IServe(intptr_t conn) {
    m_in.clear();
    m_clientSeq = 0xF1;
    m_window = 16384;
    m_unacked = 0;
    m_queue.clear();
    m_lastStarted = 0;
    // The connect bytes.
    uint8_t first[21];
    size_t have = 0;
    auto deadline = FcPeerClock::now() + std::chrono::seconds(10);
    while (have < sizeof(first)) {
        if (m_stop)
            return;
        if (FcPeerClock::now() > deadline) {
            IFail("no connect bytes");
            return;
        }
        if (!PeerSocketReadable(conn, 20))
            continue;
        int got = int(recv(conn, reinterpret_cast<char*>(first + have), int(sizeof(first) - have), 0));
        if (got <= 0) {
            ++m_closed;
            return;
        }
        have += size_t(got);
    }
    if (m_stop)
        return;
    bool ok = !std::memcmp(first, FCPEER_CONNECT, sizeof(first));
    m_connectOk = ok;
    if (!ok)
        IFail("connect bytes differ");

    if (m_silent) {
        while (!m_stop && IPump(conn, 20)) {
        }
        return;
    }
    // The info: now, after the delay, or once released.
    auto due = FcPeerClock::now() + std::chrono::milliseconds(m_delayMs);
    for (;;) {
        if (m_stop)
            return;
        bool go;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            bool late = FcPeerClock::now() >= due;
            go = m_hold ? m_released || (m_delayMs && late) : late;
        }
        if (go)
            break;
        if (!IPump(conn, 5))
            return;
    }
    std::vector<uint8_t> info;
    FcPeerPut32(info, 0);
    FcPeerPut32(info, m_info[0]);
    FcPeerPut32(info, m_info[1]);
    for (int k = 0; k < 3; ++k)
        FcPeerPut32(info, 0);
    FcPeerPut32(info, m_info[3]);
    std::memcpy(info.data(), &m_info[2], 4);
    std::vector<uint8_t> msg = FcPeerMessage(m_clientSeq, 2, info.data(), info.size());
    if (!PeerSocketWriteAll(conn, msg.data(), msg.size()))
        return;
    bool rawDue = !m_raw.empty() && m_connections == 1;
    if (rawDue && !m_rawOnRequest) {
        if (!PeerSocketWriteAll(conn, m_raw.data(), m_raw.size()) || m_closeAfterRaw)
            return;
        rawDue = false;
    }

    while (!m_stop) {
        if (m_queue.empty()) {
            if (!IPump(conn, 10))
                return;
            continue;
        }
        if (rawDue) {
            m_queue.clear();
            if (!PeerSocketWriteAll(conn, m_raw.data(), m_raw.size()) || m_closeAfterRaw)
                return;
            rawDue = false;
            continue;
        }
        std::pair<uint32_t, uint32_t> next = m_queue.front();
        m_queue.erase(m_queue.begin());
        if (!ISendFile(conn, next.first, next.second))
            return;
    }
}
