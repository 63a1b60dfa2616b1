/*
 * Computes the shared secret from the client's public value and uses it to mask the cipher key.
 * ReadClientRecord has to succeed before KeyRecord, which takes its mask from there; RefuseRecord
 * needs no state.
 */
#include "Net/support/MsgPeerHandshake.h"

#include "Base/Services/BigNum.h"

#include <cstring>

const uint8_t MSG_PEER_SERVER_PRIVATE[64] = {
    0xca, 0x1f, 0xa9, 0x8f, 0x32, 0xce, 0x95, 0x5c, 0x40, 0xe0, 0x14, 0x3f, 0x2f, 0x8e, 0x22, 0x34,
    0x6a, 0x69, 0x59, 0xeb, 0x41, 0x3e, 0xde, 0x90, 0x5d, 0x98, 0xd4, 0x47, 0x5f, 0x51, 0x58, 0xa3,
    0x7d, 0x3a, 0x68, 0xcc, 0xe2, 0x4d, 0x9c, 0xfb, 0x1d, 0x10, 0x98, 0x2c, 0xdb, 0xe0, 0x22, 0x97,
    0x7a, 0xdd, 0x2f, 0x83, 0x4a, 0xe7, 0x02, 0xfc, 0xb0, 0x57, 0x01, 0xe7, 0x0d, 0x13, 0x79, 0xa3,
};

CMsgPeerHandshake::CMsgPeerHandshake(const void* keyBlock, const uint8_t serverPrivate[64]) {
    std::memcpy(m_block, keyBlock, sizeof(m_block));
    std::memcpy(m_private, serverPrivate, sizeof(m_private));
}

bool CMsgPeerHandshake::ReadClientRecord(const uint8_t* data, size_t bytes) {
    // The length byte counts the two header bytes too, so a 64-byte value makes a record of 66.
    if (bytes < 2 || data[0] != 0 || data[1] != bytes || bytes > 2 + 64)
        return false;
    CBigNum clientPublic(uint32_t(bytes - 2), data + 2);
    CBigNum prime(64, m_block + 8);
    CBigNum exponent(64, m_private);
    CBigNum secret;
    secret.ModExp(clientPublic, exponent, prime);
    uint32_t secretBytes;
    const CBigNum::Val* words = secret.GetData(&secretBytes);
    // A secret shorter than 20 bytes leaves the rest of the mask zero.
    std::memset(m_key, 0, sizeof(m_key));
    std::memcpy(m_key, words, secretBytes < 20 ? secretBytes : 20);
    return true;
}

std::vector<uint8_t> CMsgPeerHandshake::KeyRecord(const uint8_t cipherKey[20]) const {
    std::vector<uint8_t> record = {1, 22};
    for (int k = 0; k < 20; ++k)
        record.push_back(uint8_t(cipherKey[k] ^ m_key[k]));
    return record;
}

// The code is stored low byte first and cut to fit: code 5 with length 4 gives 02 04 05 00. A
// length below 2 still yields two bytes.
std::vector<uint8_t> CMsgPeerHandshake::RefuseRecord(uint32_t code, size_t length) {
    std::vector<uint8_t> record(length < 2 ? 2 : length, 0);
    record[0] = 2;
    record[1] = uint8_t(length);
    for (size_t k = 0; k < 4 && 2 + k < record.size(); ++k)
        record[2 + k] = uint8_t(code >> (8 * k));
    return record;
}
