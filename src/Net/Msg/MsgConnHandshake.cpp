/*
 * Runs the unenciphered opening of a connection, a Diffie-Hellman exchange that ends with both
 * stream ciphers keyed. MsgConnOpen computes a shared secret from the key block passed to it,
 * keeps the low 20 bytes in the connection and writes the client's public value as a record. What
 * the server answers goes through IMsgConnReceiveHandshake, which walks the records until one
 * starts the cipher or fails the connection. The key record is combined with the kept secret
 * bytes, so these must be in place before anything is received.
 */
#include "Base/Os/IoSocket.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/BigNum.h"
#include "Net/GameLib/GmRandom.h"
#include "Net/Msg/MsgConn.h"

namespace {

// The group and the server's public value that the servers expect by default.
const uint8_t s_msgKeyBlockDefault[MSG_KEY_BLOCK_BYTES] = {
    // version 1, generator 2
    0x01,
    0x00,
    0x00,
    0x00,
    0x02,
    0x00,
    0x00,
    0x00,
    // prime modulus, least significant byte first
    0xbf,
    0xc3,
    0xbb,
    0x70,
    0xfd,
    0x12,
    0x3f,
    0x56,
    0x36,
    0xde,
    0xa0,
    0x43,
    0xc9,
    0xd7,
    0x86,
    0xcb,
    0x3b,
    0x6b,
    0x8b,
    0xcc,
    0x4a,
    0x5c,
    0x28,
    0xe3,
    0xfd,
    0xd8,
    0x1a,
    0x71,
    0x36,
    0xe0,
    0xfc,
    0xfa,
    0x5e,
    0x9b,
    0xae,
    0x03,
    0x32,
    0xab,
    0xa5,
    0xe6,
    0x7f,
    0xf7,
    0x67,
    0x01,
    0x5c,
    0xde,
    0xfa,
    0x0c,
    0x3e,
    0x9b,
    0x9d,
    0x7d,
    0xec,
    0x31,
    0xca,
    0xcc,
    0x6d,
    0xad,
    0xe4,
    0xbf,
    0x49,
    0x73,
    0xa0,
    0xba,
    // server public value
    0xbf,
    0xb2,
    0x02,
    0x61,
    0x38,
    0x30,
    0xdd,
    0x7b,
    0xac,
    0xc7,
    0xb3,
    0x3b,
    0x74,
    0xf9,
    0xce,
    0xcd,
    0x3b,
    0x27,
    0x4f,
    0x9b,
    0x6e,
    0x43,
    0x6a,
    0xe3,
    0x64,
    0xf2,
    0x7d,
    0xf9,
    0x11,
    0x29,
    0xc7,
    0x5d,
    0x2a,
    0x7a,
    0x1a,
    0xb9,
    0x3b,
    0x9d,
    0x6b,
    0xe0,
    0x02,
    0x1f,
    0xb9,
    0x15,
    0x42,
    0x8d,
    0x70,
    0xfc,
    0x9b,
    0x96,
    0xd4,
    0x2b,
    0x40,
    0x9f,
    0x78,
    0x72,
    0x49,
    0x58,
    0x4b,
    0x9c,
    0xf4,
    0x26,
    0xf5,
    0x13,
};

// The setting: a copy of the key block in use (the default until replaced).
uint8_t* s_msgKeyBlock = nullptr;
// Counts only while a block is set; otherwise the getter reports the default's size.
uint32_t s_msgKeyBlockBytes = 0;

// The first byte of a record. The second is its whole length, so a record has at most 255 bytes.
enum : uint32_t {
    MSG_RECORD_CLIENT_VALUE = 0,
    MSG_RECORD_KEY = 1,
    MSG_RECORD_REFUSE = 2,
    MSG_NUM_RECORDS = 3,
};
constexpr uint32_t MSG_RECORD_KEY_BYTES = 2 + MSG_CIPHER_KEY_BYTES;
// Two header bytes and a 32-bit code.
constexpr uint32_t MSG_RECORD_REFUSE_MIN_BYTES = 6;
constexpr uint32_t MSG_CLIENT_VALUE_MAX_BYTES = 64;

// Assembled byte by byte, so the source may be unaligned, as the refusal code at offset 2 of a
// record can be.
uint32_t IMsgLoad32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Accepted only during the handshake and at its exact length of 22 bytes. The callback's result is
// passed on, so a callback returning 0 fails the receive.
uint32_t IMsgConnOnKeyRecord(MsgConn* mc, void* param, const uint8_t* record) {
    if (mc->mode != MSGCONN_MODE_HANDSHAKE || record[1] != MSG_RECORD_KEY_BYTES)
        return 0;
    uint8_t cipherKey[MSG_CIPHER_KEY_BYTES];
    for (uint32_t k = 0; k < MSG_CIPHER_KEY_BYTES; ++k)
        cipherKey[k] = record[2 + k] ^ mc->key[k];
    // Must come before the callback: messages sent before the cipher has started are dropped.
    MsgConnStartCipher(mc, cipherKey);
    MemZero(cipherKey, sizeof(cipherKey));
    return mc->handshakeProc ? mc->handshakeProc(param, 0) : 1;
}

// Returns 0 in every case, as a refused connection cannot go on; the callback only learns the
// code. Bytes after the code are ignored.
uint32_t IMsgConnOnRefuseRecord(MsgConn* mc, void* param, const uint8_t* record) {
    if (mc->mode == MSGCONN_MODE_HANDSHAKE && record[1] >= MSG_RECORD_REFUSE_MIN_BYTES &&
        mc->handshakeProc)
        mc->handshakeProc(param, IMsgLoad32(record + 2));
    return 0;
}

} // namespace

bool MsgKeyBlockIsValid(uint32_t bytes, const void* keyBlock) {
    // The size and null tests come first, so the version is read only from a full block.
    return bytes == MSG_KEY_BLOCK_BYTES && keyBlock &&
           IMsgLoad32(static_cast<const uint8_t*>(keyBlock)) == MSG_KEY_BLOCK_VERSION;
}

// The pointer to a block that was set lasts until the next MsgSetKeyBlock, which frees it.
const void* MsgGetKeyBlock(uint32_t* bytes) {
    ASSERT(bytes);
    if (!s_msgKeyBlock) {
        *bytes = MSG_KEY_BLOCK_BYTES;
        return s_msgKeyBlockDefault;
    }
    *bytes = s_msgKeyBlockBytes;
    return s_msgKeyBlock;
}

void MsgSetKeyBlock(uint32_t bytes, const void* keyBlock) {
    MemFree(s_msgKeyBlock);
    s_msgKeyBlock = nullptr;
    s_msgKeyBlockBytes = 0;
    if (!keyBlock)
        return;
    // Nothing is validated here; MsgConnOpen refuses a wrong block. Copying at least one byte
    // keeps a zero-length setting distinct from no setting, which would bring back the default.
    s_msgKeyBlock = static_cast<uint8_t*>(MemDup(keyBlock, bytes ? bytes : 1));
    s_msgKeyBlockBytes = bytes;
}

void MsgKeyExchange(uint32_t keyBlockBytes, const void* keyBlock, uint32_t valueBytes,
                    const void* value, CBigNum* secret, CBigNum* clientPublic) {
    ASSERT(secret);
    ASSERT(clientPublic);
    secret->SetValue(0);
    clientPublic->SetValue(0);
    if (!MsgKeyBlockIsValid(keyBlockBytes, keyBlock))
        return;
    auto* block = static_cast<const uint8_t*>(keyBlock);
    // Offsets follow the block's layout: 4 + 4 = 8 for the prime, 8 + 64 = 72 for the public
    // value, ending at 136.
    CBigNum prime(64, block + 8);
    CBigNum serverPublic(64, block + 72);
    CBigNum generator(IMsgLoad32(block + 4));
    CBigNum seed(valueBytes, value);
    CBigNum exponent;
    exponent.Random(512, &seed);
    // The server reaches the same secret by raising the client's public value to its own exponent,
    // so the secret itself is never sent.
    secret->ModExp(serverPublic, exponent, prime);
    clientPublic->ModExp(generator, exponent, prime);
    // The exponent, or the seed it is drawn from, would be enough to recompute the secret from the
    // key block.
    exponent.SetValue(0);
    seed.SetValue(0);
}

MsgConn* MsgConnOpen(IoSocket* socket, uint32_t channelNum, MsgConnHandshakeProc handshakeProc,
                     uint32_t keyBlockBytes, const void* keyBlock, uint32_t valueBytes,
                     const void* value) {
    // A wrong block would agree on an all-zero key: refuse instead of talking in
    // the clear to anyone.
    if (!MsgKeyBlockIsValid(keyBlockBytes, keyBlock)) {
        LogMsg(LOG_ERROR, "MsgConnOpen: key block of %u bytes is not a version 1 block",
               keyBlockBytes);
        return nullptr;
    }
    MsgConn* mc = MsgConnCreate(socket, channelNum, handshakeProc);
    if (!mc)
        return nullptr;
    // Zero-filled first, so a value of 8 bytes is followed by 12 zeros; one longer than 20 is cut.
    uint8_t exchange[MSG_CIPHER_KEY_BYTES] = {};
    if (valueBytes)
        MemCopy(exchange, value, valueBytes < sizeof(exchange) ? valueBytes : sizeof(exchange));
    else
        GmRandomGetBytes(exchange, sizeof(exchange));
    CBigNum secret, clientPublic;
    MsgKeyExchange(keyBlockBytes, keyBlock, sizeof(exchange), exchange, &secret, &clientPublic);
    MemZero(exchange, sizeof(exchange));

    // The key is the secret's low 160 bits, least significant byte first.
    uint32_t secretBytes;
    const CBigNum::Val* secretWords = secret.GetData(&secretBytes);
    // A secret may have fewer than 20 bytes; the high key bytes then stay zero.
    MemZero(mc->key, sizeof(mc->key));
    MemCopy(mc->key, secretWords, secretBytes < sizeof(mc->key) ? secretBytes : sizeof(mc->key));
    secret.SetValue(0);

    // Without a socket the key is still derived, but no record is built.
    if (socket) {
        uint32_t publicBytes;
        const CBigNum::Val* publicWords = clientPublic.GetData(&publicBytes);
        ASSERT(publicBytes <= MSG_CLIENT_VALUE_MAX_BYTES);
        uint8_t record[2 + MSG_CLIENT_VALUE_MAX_BYTES];
        record[0] = MSG_RECORD_CLIENT_VALUE;
        // At most 2 + 64 = 66, which fits the length byte.
        record[1] = uint8_t(2 + publicBytes);
        MemCopy(record + 2, publicWords, publicBytes);
        IMsgConnSocketWrite(mc, record, 2 + publicBytes);
    }
    return mc;
}

// One read may hold several records, or a record and the start of the enciphered stream. With 30
// bytes that begin with a 22-byte key record, data moves on by 22, bytes becomes 8 and the result
// is 2; with exactly 22 bytes it is 1.
uint32_t IMsgConnReceiveHandshake(MsgConn* mc, const uint8_t** data, uint32_t* bytes, void* param) {
    while (mc->mode == MSGCONN_MODE_HANDSHAKE) {
        const uint8_t* record = *data;
        // A partial header fails the connection, since nothing is kept for a later call.
        if (*bytes < 2)
            return 0;
        uint32_t type = record[0];
        uint32_t length = record[1];
        // A record always comes whole; its length counts its two header bytes.
        if (length > *bytes || type >= MSG_NUM_RECORDS || length < 2)
            return 0;
        uint32_t result = 0;
        switch (type) {
        case MSG_RECORD_CLIENT_VALUE:
            result = 0; // a client's record from the server
            break;
        case MSG_RECORD_KEY:
            result = IMsgConnOnKeyRecord(mc, param, record);
            break;
        case MSG_RECORD_REFUSE:
            result = IMsgConnOnRefuseRecord(mc, param, record);
            break;
        }
        // Covers a refusal, a malformed key record and a callback that returned 0.
        if (!result)
            return 0;
        *data += length;
        *bytes -= length;
        if (!*bytes)
            return 1;
    }
    return 2; // encrypted bytes follow
}
