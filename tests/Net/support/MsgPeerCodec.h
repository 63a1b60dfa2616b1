// The server's side of the message stream, written apart from the client's so that
// each checks the other: messages leave with plain ids and arrive with bit 15 set,
// both directions enciphered from one key. Loopback peers of the network tests
// build on it.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CMsgPeerCodec {
public:
    enum class Result { Message, NeedMore, Bad };

    // Both directions start from the same key, as the client's do.
    explicit CMsgPeerCodec(const uint8_t key[20]);

    // What the peer sends: the client's received definitions.
    void AddSendDefs(const MsgRecvDef* defs, uint32_t count);
    // What the peer receives: the client's sent definitions.
    void AddRecvDefs(const MsgSendDef* defs, uint32_t count);
    // Any definition, either way (e.g. to pack the client's own messages in a test).
    void AddSendDef(const uint32_t* cmds, uint32_t count);
    void AddRecvDef(const uint32_t* cmds, uint32_t count);

    // Appends the plain wire form of the structure (word 0 the id; bytes its size).
    void Pack(const void* msg, uint32_t bytes, std::vector<uint8_t>* plain) const;
    // Enciphers (or deciphers) bytes in place with one direction's keystream.
    void SendCipher(uint8_t* data, size_t bytes) { IRc4(&m_send, data, bytes); }
    void RecvCipher(uint8_t* data, size_t bytes) { IRc4(&m_recv, data, bytes); }
    // Pack, then encipher: the bytes a server writes to its socket.
    std::vector<uint8_t> Seal(const void* msg, uint32_t bytes);

    // Takes enciphered client bytes.
    void Feed(const void* data, size_t bytes);
    // The next complete message as an unpacked structure (with group slots past the
    // count zeroed); NeedMore until it has come whole; Bad for a stream that breaks
    // the definitions (undefined id, id without bit 15, count above its maximum).
    Result Next(std::vector<uint8_t>* msg);
    // Plain bytes received and not yet taken as messages.
    size_t Pending() const { return m_plain.size() - m_taken; }

    // Size of a definition's structure with exactly `items` group items.
    static uint32_t StructBytes(const uint32_t* cmds, uint32_t count);

private:
    struct Rc4 {
        uint32_t i = 0, j = 0;
        uint8_t s[256];
    };
    static void IRc4(Rc4* state, uint8_t* data, size_t bytes);

    std::map<uint32_t, std::vector<uint32_t>> m_sendDefs;
    std::map<uint32_t, std::vector<uint32_t>> m_recvDefs;
    Rc4 m_send;
    Rc4 m_recv;
    std::vector<uint8_t> m_plain;
    size_t m_taken = 0;
};
