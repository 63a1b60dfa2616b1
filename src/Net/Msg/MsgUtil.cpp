/*
 * Runs the message stream's cipher and turns received bytes into little-endian values.
 * MsgCipherInit must come before MsgCipherProcess, whose calls then go on through one keystream,
 * so both ends must process the same bytes in the same order. MsgBitReaderSetData leaves the held
 * bits alone, which lets a value split across two buffers be finished from the second.
 */
#include "Net/Msg/MsgUtil.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptRc4.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

void MsgCipherInit(MsgCipherState* state, uint32_t keyBytes, const void* key) {
    ASSERT(state);
    ASSERT_MSG(keyBytes <= MSG_CIPHER_KEY_BYTES, "init");
    ASSERT(key || !keyBytes);
    uint8_t mixed[MSG_CIPHER_KEY_BYTES] = {};
    auto* bytes = static_cast<const uint8_t*>(key);
    for (uint32_t k = 0; k < keyBytes; ++k)
        mixed[k] ^= bytes[k];
    // The same fixed mixing as the derived keys of the crypto service: the servers
    // key their side with it too.
    ICryptKeyMix(mixed);
    CryptRc4SetKey(state->s, &state->i, &state->j, MSG_CIPHER_KEY_BYTES, mixed);
    MemZero(mixed, sizeof(mixed));
}

void MsgCipherProcess(MsgCipherState* state, uint32_t bytes, const void* input, void* output) {
    CryptRc4Process(state->s, &state->i, &state->j, static_cast<uint8_t*>(output),
                    static_cast<const uint8_t*>(input), bytes);
}

void MsgBitReaderSetData(MsgBitReader* reader, const void* data, uint32_t bytes) {
    reader->pos = static_cast<const uint8_t*>(data);
    reader->end = reader->pos + bytes;
}

bool MsgBitReaderRead(MsgBitReader* reader, uint32_t bitCount, uint32_t mask, void* out,
                      uint32_t outBytes) {
    ASSERT(bitCount <= 32 && outBytes <= 4);
    while (reader->bits < bitCount) {
        if (reader->pos == reader->end)
            return false;
        reader->accumulator |= uint64_t(*reader->pos++) << reader->bits;
        reader->bits += 8;
    }
    // Each later byte went in above the held bits: bytes 0x34, 0x12 with bitCount 16 and a full
    // mask give 0x1234.
    uint32_t value = uint32_t(reader->accumulator) & mask;
    auto* dst = static_cast<uint8_t*>(out);
    for (uint32_t k = 0; k < outBytes; ++k)
        dst[k] = uint8_t(value >> (8 * k));
    reader->accumulator >>= bitCount;
    reader->bits -= bitCount;
    return true;
}

uint32_t MsgBitReaderCopy(MsgBitReader* reader, void* out, uint32_t bytes) {
    // A direct copy from pos would skip bytes already held in the accumulator.
    ASSERT(!reader->bits);
    uint64_t left = uint64_t(reader->end - reader->pos);
    uint32_t take = left < bytes ? uint32_t(left) : bytes;
    MemCopy(out, reader->pos, take);
    reader->pos += take;
    return take;
}
