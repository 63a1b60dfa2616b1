// The server's half of the handshake for the tests' peers: reads the client's
// key-exchange record, agrees on the secret with the server's private value, and
// writes the key record (the cipher key masked with the secret's low 160 bits) or a
// refusal.
#pragma once

#include <cstdint>
#include <vector>

// The server's private value that belongs to the default key block (test fixtures
// only: the client never holds it).
extern const uint8_t MSG_PEER_SERVER_PRIVATE[64];

class CMsgPeerHandshake {
public:
    // The key block the client was given, and the server's private value for it.
    CMsgPeerHandshake(const void* keyBlock, const uint8_t serverPrivate[64]);

    // The client's record {0, length, value}: false when it is not one (wrong type,
    // length, or a value over 64 bytes). On success the masking key is known.
    bool ReadClientRecord(const uint8_t* data, size_t bytes);
    // The 22-byte key record that gives the client this cipher key.
    std::vector<uint8_t> KeyRecord(const uint8_t cipherKey[20]) const;
    static std::vector<uint8_t> RefuseRecord(uint32_t code, size_t length = 6);
    const uint8_t* MaskKey() const { return m_key; }

private:
    uint8_t m_block[136];
    uint8_t m_private[64];
    uint8_t m_key[20] = {};
};
