/*
 * Plays a scripted message server for one client on a thread of its own, and offers a plain
 * blocking client socket. IRun accepts the connection, reads the connect and key-exchange records,
 * answers with a key record or a refusal, then works through m_steps with a codec keyed by
 * m_cipherKey. Definitions, keys and steps are read there without a lock, so they must be set
 * before Start. The received messages, the error and the outcome are shared under m_mutex, and
 * Wait blocks on m_cv until the outcome is known.
 */
#include "Net/support/MsgPeerServer.h"
#include "Net/support/PeerSocket.h"

#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using PeerSocketLen = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using PeerSocketLen = socklen_t;
#endif

namespace {
// How often IRefuseLater looks at m_stopping, and so roughly how long an idle refusal loop can
// delay the destructor.
constexpr uint32_t MSG_PEER_POLL_MS = 50;
constexpr uint32_t MSG_PEER_LINGER_MS = 1000;
} // namespace

CMsgPeerServer::CMsgPeerServer(const void* keyBlock, const uint8_t serverPrivate[64]) {
    std::memcpy(m_block, keyBlock, sizeof(m_block));
    std::memcpy(m_private, serverPrivate, sizeof(m_private));
    // A default key of distinct bytes that wraps past 255: k = 9 gives 0xff, k = 10 gives 0x06.
    for (int k = 0; k < 20; ++k)
        m_cipherKey[k] = uint8_t(0xc0 + 7 * k);
}

CMsgPeerServer::~CMsgPeerServer() {
    // The refusal loop runs until this is set, so it has to come before the join. Script steps
    // don't look at it: the join waits for their delays and time limits to pass.
    m_stopping = true;
    if (!PeerSocketIsBad(m_listen))
        PeerSocketClose(m_listen);
    if (m_thread.joinable())
        m_thread.join();
    // The thread uses m_conn until it ends, so this waits for the join. It is bad already when the
    // script closed the connection.
    if (!PeerSocketIsBad(m_conn))
        PeerSocketClose(m_conn);
}

// Keeps copies, since the codec is built only after the handshake; true marks a definition for
// sending, false one for receiving.
void CMsgPeerServer::AddSendDefs(const MsgRecvDef* defs, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
        m_defs.emplace_back(std::vector<uint32_t>(defs[k].cmds, defs[k].cmds + defs[k].count),
                            true);
}

void CMsgPeerServer::AddRecvDefs(const MsgSendDef* defs, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
        m_defs.emplace_back(std::vector<uint32_t>(defs[k].cmds, defs[k].cmds + defs[k].count),
                            false);
}

void CMsgPeerServer::SetCipherKey(const uint8_t key[20]) {
    std::memcpy(m_cipherKey, key, 20);
}

bool CMsgPeerServer::Start(uint16_t port, uint8_t loopback) {
    PeerSocketStartup();
    intptr_t s = intptr_t(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (PeerSocketIsBad(s))
        return false;
    // Stored before bind, so the destructor also closes the socket of a failed Start.
    m_listen = s;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(0x7F000000u | loopback);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) || listen(s, 1))
        return false;
    // With port 0 the system picks the port; this reads back which one.
    PeerSocketLen len = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // The thread starts last, once m_listen and m_port are set; clients can connect from here on.
    m_thread = std::thread([this] { IRun(); });
    return true;
}

// False means either that the script failed or that it was still running after ms. The predicate
// also covers a script that finished before the call.
bool CMsgPeerServer::Wait(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
    return m_done && m_ok;
}

std::vector<std::vector<uint8_t>> CMsgPeerServer::Received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::string CMsgPeerServer::Error() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

// Keeps the first error, as later ones may only follow from it. It takes m_mutex, so the caller
// must not hold it.
void CMsgPeerServer::IFail(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error.empty())
        m_error = what;
}

// ms limits the whole read, not each recv: the time left is worked out anew for every piece. Zero
// bytes succeed at once, as for a key-exchange record with no value.
bool CMsgPeerServer::IReadExact(uint8_t* out, size_t bytes, uint32_t ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (bytes) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !PeerSocketReadable(m_conn, uint32_t(left.count())))
            return false;
        int got = int(recv(m_conn, reinterpret_cast<char*>(out), int(bytes), 0));
        if (got <= 0)
            return false;
        out += got;
        bytes -= size_t(got);
    }
    return true;
}

// After the first refusal (Wait returns): a real server refuses whoever comes next
// too, so a client that tries again is refused again, until the server is destroyed.
void CMsgPeerServer::IRefuseLater(const std::vector<uint8_t>& refuse) {
    {
        // The outcome is published before the loop, since IRun reaches its own end only after the
        // loop does.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_ok = true;
        m_cv.notify_all();
    }
    while (!m_stopping) {
        if (!PeerSocketReadable(m_listen, MSG_PEER_POLL_MS))
            continue;
        intptr_t conn = PeerSocketAccept(m_listen);
        if (PeerSocketIsBad(conn))
            return;
        // Its connect and key-exchange records go unread: the refusal answers them.
        PeerSocketWriteAll(conn, refuse.data(), refuse.size());
        PeerSocketReadable(conn, MSG_PEER_LINGER_MS); // the client closes first
        PeerSocketClose(conn);
    }
}

void CMsgPeerServer::IRun() {
    // The script runs in a lambda so that every early return still reaches the code below that
    // wakes Wait.
    bool ok = [this] {
        if (!PeerSocketReadable(m_listen, m_acceptMs))
            return IFail("no client came"), false;
        m_conn = PeerSocketAccept(m_listen);
        if (PeerSocketIsBad(m_conn))
            return IFail("accept failed"), false;
        // The connect record: 16 bytes (auth, 0x000C0400) or 64 (game, 0x000C0500).
        uint8_t head[64];
        if (!IReadExact(head, 4, 10000))
            return IFail("no connect record"), false;
        uint32_t word = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                        uint32_t(head[3]) << 24;
        m_connectWord = word;
        // Any first word other than 0x000C0500 is read as the 16-byte form.
        size_t recordBytes = word == 0x000C0500 ? 64 : 16;
        if (!IReadExact(head + 4, recordBytes - 4, 10000))
            return IFail("connect record cut short"), false;
        // Closing here is a scripted outcome, so it counts as success; -1 keeps the destructor
        // from closing the socket again.
        if (m_closeInHandshake) {
            PeerSocketClose(m_conn);
            m_conn = -1;
            return true;
        }
        uint8_t client[2 + 64];
        // The length byte includes its two header bytes. It is checked before the rest is read, as
        // that read must fit in client: 66 leaves 64 bytes.
        if (!IReadExact(client, 2, 10000) || client[1] < 2 || client[1] > sizeof(client) ||
            !IReadExact(client + 2, client[1] - 2u, 10000))
            return IFail("no key-exchange record"), false;
        CMsgPeerHandshake handshake(m_block, m_private);
        if (!handshake.ReadClientRecord(client, client[1]))
            return IFail("bad key-exchange record"), false;
        if (m_refuse) {
            std::vector<uint8_t> refuse = CMsgPeerHandshake::RefuseRecord(m_refuseCode);
            bool sent = PeerSocketWriteAll(m_conn, refuse.data(), refuse.size());
            if (sent)
                IRefuseLater(refuse);
            return sent;
        }
        std::vector<uint8_t> keyRecord = handshake.KeyRecord(m_cipherKey);
        if (!PeerSocketWriteAll(m_conn, keyRecord.data(), keyRecord.size()))
            return IFail("key record not sent"), false;
        // The key record went out plain; all that follows in either direction is enciphered,
        // starting from fresh states.
        CMsgPeerCodec codec(m_cipherKey);
        for (auto& def : m_defs) {
            if (def.second)
                codec.AddSendDef(def.first.data(), uint32_t(def.first.size()));
            else
                codec.AddRecvDef(def.first.data(), uint32_t(def.first.size()));
        }
        uint32_t lastId = 0; // of the message that ended the last EXPECT_ID
        for (const MsgPeerStep& step : m_steps) {
            // A step with when set runs only if the last awaited id matches: after an EXPECT_ID
            // ended by id 9, steps for id 5 are skipped.
            if (step.when && step.when != lastId)
                continue;
            switch (step.kind) {
            case MsgPeerStep::SEND:
            case MsgPeerStep::SEND_RAW: {
                std::vector<uint8_t> out;
                if (step.kind == MsgPeerStep::SEND) {
                    std::vector<uint8_t> msg = step.bytes;
                    // The callback gets the latest received message, empty if none, and may
                    // rewrite the outgoing one. The lock is released first, so it can call
                    // Received or Error.
                    if (step.answer) {
                        std::vector<uint8_t> last;
                        {
                            std::lock_guard<std::mutex> lock(m_mutex);
                            if (!m_received.empty())
                                last = m_received.back();
                        }
                        std::string error;
                        if (!step.answer(last, &msg, &error))
                            return IFail(error), false;
                    }
                    // Copies the word at offset 4 of the latest received message into the same
                    // place of the answer; if either is under 8 bytes, nothing changes.
                    if (step.echo && msg.size() >= 8) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        if (!m_received.empty() && m_received.back().size() >= 8)
                            std::memcpy(msg.data() + 4, m_received.back().data() + 4, 4);
                    }
                    out = codec.Seal(msg.data(), uint32_t(msg.size()));
                } else {
                    out = step.bytes;
                    // Raw bytes skip the definitions but not the cipher, so the client deciphers
                    // them to step.bytes.
                    codec.SendCipher(out.data(), out.size());
                }
                // Cut after enciphering: the keystream has already passed the dropped bytes, so
                // later sends would no longer decipher at the client.
                if (step.keep && step.keep < out.size())
                    out.resize(step.keep);
                size_t at = 0, piece = 0;
                while (at < out.size()) {
                    // The last piece size repeats: sizes 1 and 3 split 10 bytes into 1, 3, 3, 3.
                    // No sizes, or a size of 0, sends all that is left.
                    size_t size = step.pieces.empty()
                                      ? 0
                                      : step.pieces[std::min(piece, step.pieces.size() - 1)];
                    size_t n = size ? std::min(size, out.size() - at) : out.size() - at;
                    if (!PeerSocketWriteAll(m_conn, out.data() + at, n))
                        return IFail("send failed"), false;
                    at += n;
                    ++piece;
                    // Without a pause TCP is more likely to join the pieces into one read at the
                    // client.
                    if (at < out.size())
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                break;
            }
            case MsgPeerStep::SILENCE:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case MsgPeerStep::CLOSE:
                PeerSocketClose(m_conn);
                m_conn = -1;
                return true;
            case MsgPeerStep::EXPECT:
            case MsgPeerStep::EXPECT_ID: {
                // One deadline covers the whole step, however many messages it awaits.
                auto end = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(step.ms ? step.ms : 10000);
                size_t have = 0;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // EXPECT counts from the start of the connection: a count of 2 followed by a
                    // count of 3 waits for one more message.
                    have = m_received.size();
                }
                bool found = false;
                while (step.kind == MsgPeerStep::EXPECT ? have < step.count : !found) {
                    std::vector<uint8_t> msg;
                    // Buffered messages are taken before the socket is waited on, since one recv
                    // can bring several and no more bytes may come.
                    CMsgPeerCodec::Result result = codec.Next(&msg);
                    if (result == CMsgPeerCodec::Result::Bad)
                        return IFail("client sent a bad stream"), false;
                    if (result == CMsgPeerCodec::Result::Message) {
                        uint32_t id = 0;
                        if (msg.size() >= 4)
                            std::memcpy(&id, msg.data(), 4);
                        for (uint32_t awaited : step.ids)
                            found = found || id == awaited;
                        if (found)
                            lastId = id;
                        // Messages with other ids are recorded too, and the wait goes on.
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_received.push_back(std::move(msg));
                        have = m_received.size();
                        continue;
                    }
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now());
                    uint8_t buffer[4096];
                    if (left.count() <= 0 || !PeerSocketReadable(m_conn, uint32_t(left.count())))
                        return IFail("client messages did not come"), false;
                    int got = int(recv(m_conn, reinterpret_cast<char*>(buffer), sizeof(buffer), 0));
                    if (got <= 0)
                        return IFail("client closed"), false;
                    codec.Feed(buffer, size_t(got));
                }
                break;
            }
            }
        }
        // The connection stays open after the last step, until the destructor closes it.
        return true;
    }();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_ok = ok;
    m_cv.notify_all();
}

CMsgPeerClientSocket::~CMsgPeerClientSocket() {
    if (!PeerSocketIsBad(m_socket))
        PeerSocketClose(m_socket);
}

bool CMsgPeerClientSocket::Connect(uint16_t port) {
    PeerSocketStartup();
    m_socket = intptr_t(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (PeerSocketIsBad(m_socket))
        return false;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

// send may take only part of the data, so it repeats until all is handed over.
bool CMsgPeerClientSocket::Send(const void* data, size_t bytes) {
    auto* p = static_cast<const char*>(data);
    while (bytes) {
        int sent = int(send(m_socket, p, int(bytes), 0));
        if (sent <= 0)
            return false;
        p += sent;
        bytes -= size_t(sent);
    }
    return true;
}

// Makes one recv of at most 4096 bytes, which need not match message bounds. An empty result with
// closed false means nothing came within ms; closed is true on an orderly end and on an error
// alike.
std::vector<uint8_t> CMsgPeerClientSocket::Recv(uint32_t ms, bool* closed) {
    *closed = false;
    std::vector<uint8_t> out;
    if (!PeerSocketReadable(m_socket, ms))
        return out;
    uint8_t buffer[4096];
    int got = int(recv(m_socket, reinterpret_cast<char*>(buffer), sizeof(buffer), 0));
    if (got <= 0)
        *closed = true;
    else
        out.assign(buffer, buffer + got);
    return out;
}
