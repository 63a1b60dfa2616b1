// The message stream's cipher and the reader that unpacks received bytes.
#pragma once

#include <cstdint>

// One direction's keystream: RC4 keyed from a mixed 20-byte key.
struct MsgCipherState {
    uint32_t i;
    uint32_t j;
    uint8_t s[256];
};
static_assert(sizeof(MsgCipherState) == 264);

constexpr uint32_t MSG_CIPHER_KEY_BYTES = 20;

// keyBytes <= 20; a shorter key is padded with zeros.
void MsgCipherInit(MsgCipherState* state, uint32_t keyBytes, const void* key);
// output may equal input.
void MsgCipherProcess(MsgCipherState* state, uint32_t bytes, const void* input, void* output);

// Reads whole bytes as little-endian values. A read that runs out of data keeps what
// it took, and the next read of the same size, after new data, completes it.
struct MsgBitReader {
    const uint8_t* pos;
    const uint8_t* end;
    uint64_t accumulator;
    uint32_t bits; // held in the accumulator
};

void MsgBitReaderSetData(MsgBitReader* reader, const void* data, uint32_t bytes);
// True with bitCount bits (a multiple of 8, at most 32) AND mask stored in the first
// outBytes bytes of out, least significant first; false when the data ends first.
bool MsgBitReaderRead(MsgBitReader* reader, uint32_t bitCount, uint32_t mask, void* out,
                      uint32_t outBytes);
// Copies up to `bytes` whole bytes; returns how many. Only between reads.
uint32_t MsgBitReaderCopy(MsgBitReader* reader, void* out, uint32_t bytes);
inline bool MsgBitReaderHasData(const MsgBitReader* reader) {
    return reader->pos != reader->end || reader->bits;
}
