/*
 * Folds a byte run into a 32-bit hash, one MemHashByte step per byte.
 */
#include "Base/Rtl/MemHash.h"

uint32_t* MemHash(uint32_t* record, const void* data, size_t bytes) {
    auto p = static_cast<const uint8_t*>(data);
    uint32_t h = MEM_HASH_SEED;
    for (size_t i = 0; i < bytes; ++i)
        h = MemHashByte(h, p[i]);
    *record = h;
    return record;
}
