// MemHash: a 32-bit hash of a byte run, table-driven. It keys in-memory hash tables
// (THashKeyVal<unsigned> among them) and mixes seeds, so its values must never change.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MEM_HASH_SEED = 0x325D1EAE; // the hash of no bytes

// The 256-word byte table; in the header so that hashing a key inlines fully.
inline constexpr uint32_t g_memHashTable[256] = {
#include "Base/Rtl/MemHashTable.inc"
};

// Hashes `bytes` bytes at `data` into *record and returns record.
uint32_t* MemHash(uint32_t* record, const void* data, size_t bytes);

// One step: the hash after one more byte.
constexpr uint32_t MemHashByte(uint32_t h, uint8_t b) {
    return h + (g_memHashTable[h >> 24] ^ g_memHashTable[b] ^ (h >> 6));
}

// The first two steps for a first byte b: the hash after b, and the part of the second
// step that depends only on it.
struct MemHashFirst {
    uint32_t hash;
    uint32_t mix;
};
inline constexpr auto g_memHashFirst = [] {
    struct {
        MemHashFirst at[256];
    } table{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t h = MemHashByte(MEM_HASH_SEED, uint8_t(b));
        table.at[b] = {h, g_memHashTable[h >> 24] ^ (h >> 6)};
    }
    return table;
}();

// The hash of one 32-bit value's bytes in memory order, least significant first.
// Hash lookups run back to back and their cache misses overlap only as far as the
// hash's latency allows, so the first two steps come from a table of the first byte.
inline uint32_t MemHashU32(uint32_t value) {
    const uint32_t* t = g_memHashTable;
    const MemHashFirst& first = g_memHashFirst.at[value & 0xFF];
    uint32_t h = first.hash + (first.mix ^ t[(value >> 8) & 0xFF]);
    h += t[h >> 24] ^ t[(value >> 16) & 0xFF] ^ (h >> 6);
    h += t[h >> 24] ^ t[value >> 24] ^ (h >> 6);
    return h;
}
