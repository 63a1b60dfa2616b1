// MemHash: a 32-bit hash of a byte run, table-driven. It keys in-memory hash tables
// (THashKeyVal<unsigned> among them) and mixes seeds, so its values must never change.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MEM_HASH_SEED = 0x325D1EAE; // the hash of no bytes

// Hashes `bytes` bytes at `data` into *record and returns record.
uint32_t* MemHash(uint32_t* record, const void* data, size_t bytes);

// The 256-word byte table, for tests and for callers that hash inline.
extern const uint32_t g_memHashTable[256];

// One step: the hash after one more byte.
inline uint32_t MemHashByte(uint32_t h, uint8_t b) {
    return h + (g_memHashTable[h >> 24] ^ g_memHashTable[b] ^ (h >> 6));
}

// The hash of one 32-bit value's bytes in memory order, least significant first.
inline uint32_t MemHashU32(uint32_t value) {
    uint32_t h = MEM_HASH_SEED;
    for (int i = 0; i < 4; ++i, value >>= 8)
        h = MemHashByte(h, uint8_t(value));
    return h;
}
