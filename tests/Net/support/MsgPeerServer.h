// "msgpeer": a loopback TCP server that speaks the message-connection protocol from
// the server's side, for tests and for running the client against by hand. It takes
// one connection: reads the connect record and the client's key-exchange record,
// answers with a key record (or a refusal), then plays a script of channel traffic
// through the server-side codec.
#pragma once

#include "Net/support/MsgPeerCodec.h"
#include "Net/support/MsgPeerHandshake.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct MsgPeerStep {
    enum Kind {
        SEND,     // the structure in `bytes`, packed and enciphered
        SEND_RAW, // `bytes` as plain stream bytes, enciphered (garbage, oversize counts)
        SILENCE,  // wait `ms`
        CLOSE,    // close the connection
        EXPECT,   // read until `count` client messages have come (or `ms` passed)
        EXPECT_ID, // read until a client message whose word 0 is one of `ids` has come (or `ms` passed)
    };
    Kind kind;
    std::vector<uint8_t> bytes;
    // SEND, SEND_RAW: the bytes leave in pieces of these sizes (the last one repeats),
    // each its own socket write; 0 or empty: one write. keep: only the first `keep`
    // bytes leave (0: all), for closing mid-message.
    std::vector<size_t> pieces;
    size_t keep = 0;
    uint32_t ms = 0;
    size_t count = 0;
    // SEND: word 1 (a reply's transaction id) is taken from the last client message.
    bool echo = false;
    std::vector<uint32_t> ids;
    // Not 0: the step runs only when the last EXPECT_ID ended with a message of this id
    // (a script that serves clients which take one of two ways).
    uint32_t when = 0;
    // SEND: when set, the structure is made from the client's last message (unpacked);
    // false fails the script with the error it gives (a client message it cannot answer).
    using Answerer = std::function<bool(const std::vector<uint8_t>& last, std::vector<uint8_t>* msg,
                                        std::string* error)>;
    Answerer answer;

    static MsgPeerStep Send(std::vector<uint8_t> msg, std::vector<size_t> pieces = {},
                            size_t keep = 0) {
        return {SEND, std::move(msg), std::move(pieces), keep, 0, 0, false, {}, 0, {}};
    }
    // A reply to the client's last message: its transaction id (word 1) replaces the one
    // in msg, so a script can answer requests whose ids it does not know in advance.
    static MsgPeerStep Reply(std::vector<uint8_t> msg) {
        MsgPeerStep step = Send(std::move(msg));
        step.echo = true;
        return step;
    }
    static MsgPeerStep Raw(std::vector<uint8_t> plain, std::vector<size_t> pieces = {}) {
        return {SEND_RAW, std::move(plain), std::move(pieces), 0, 0, 0, false, {}, 0, {}};
    }
    static MsgPeerStep Silence(uint32_t ms) { return {SILENCE, {}, {}, 0, ms, 0, false, {}, 0, {}}; }
    static MsgPeerStep Close() { return {CLOSE, {}, {}, 0, 0, 0, false, {}, 0, {}}; }
    static MsgPeerStep Expect(size_t count, uint32_t ms = 10000) {
        return {EXPECT, {}, {}, 0, ms, count, false, {}, 0, {}};
    }
    // For messages the client may or may not send before the one awaited (the first of
    // any of the ids).
    static MsgPeerStep ExpectId(std::vector<uint32_t> ids, uint32_t ms = 10000) {
        return {EXPECT_ID, {}, {}, 0, ms, 0, false, std::move(ids), 0, {}};
    }
    static MsgPeerStep ExpectId(uint32_t id, uint32_t ms = 10000) {
        return ExpectId(std::vector<uint32_t>{id}, ms);
    }
    static MsgPeerStep Answer(Answerer answer) {
        MsgPeerStep step = Send({});
        step.answer = std::move(answer);
        return step;
    }
    static MsgPeerStep When(uint32_t id, MsgPeerStep step) {
        step.when = id;
        return step;
    }
};

class CMsgPeerServer {
public:
    // keyBlock: the 136-byte block the client uses; serverPrivate: its private value.
    CMsgPeerServer(const void* keyBlock, const uint8_t serverPrivate[64]);
    ~CMsgPeerServer();

    // Definitions, as for the codec: what the peer sends (the client's received ones)
    // and what it receives.
    void AddSendDefs(const MsgRecvDef* defs, uint32_t count);
    void AddRecvDefs(const MsgSendDef* defs, uint32_t count);
    // Answer the handshake with this refusal code instead of a key record, to every
    // client that comes (Wait returns after the first).
    void Refuse(uint32_t code) { m_refuse = true, m_refuseCode = code; }
    // Close right after the connect record (a server that goes away mid-handshake).
    void CloseInHandshake() { m_closeInHandshake = true; }
    void SetCipherKey(const uint8_t key[20]);
    void SetScript(std::vector<MsgPeerStep> steps) { m_steps = std::move(steps); }
    // How long Start's thread waits for the client to connect (default 10 s).
    void SetAcceptWait(uint32_t ms) { m_acceptMs = ms; }

    // Listens on 127.0.0.<loopback> (port 0: any) and serves one connection on its own thread.
    bool Start(uint16_t port = 0, uint8_t loopback = 1);
    uint16_t Port() const { return m_port; }
    // True when the script ran to its end within the time.
    bool Wait(uint32_t ms);

    // After Wait: what happened.
    std::vector<std::vector<uint8_t>> Received();
    uint32_t ConnectWord() const { return m_connectWord; }
    std::string Error();

private:
    void IRun();
    void IRefuseLater(const std::vector<uint8_t>& refuse);
    bool IReadExact(uint8_t* out, size_t bytes, uint32_t ms);
    void IFail(const std::string& what);

    uint8_t m_block[136];
    uint8_t m_private[64];
    uint8_t m_cipherKey[20];
    std::vector<std::pair<std::vector<uint32_t>, bool>> m_defs; // definition, sent by the peer
    bool m_refuse = false;
    uint32_t m_refuseCode = 0;
    bool m_closeInHandshake = false;
    std::vector<MsgPeerStep> m_steps;
    uint32_t m_acceptMs = 10000;

    intptr_t m_listen = -1;
    intptr_t m_conn = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    bool m_ok = false;
    std::string m_error;
    std::vector<std::vector<uint8_t>> m_received;
    std::atomic<uint32_t> m_connectWord{0};
    std::atomic<bool> m_stopping{false};
};

// A plain blocking client socket for tests that drive a connection by hand (the host
// build has no socket engine).
class CMsgPeerClientSocket {
public:
    ~CMsgPeerClientSocket();
    bool Connect(uint16_t port);
    bool Send(const void* data, size_t bytes);
    // Bytes received within ms: empty on silence; closed set when the peer closed.
    std::vector<uint8_t> Recv(uint32_t ms, bool* closed);

private:
    intptr_t m_socket = -1;
};
