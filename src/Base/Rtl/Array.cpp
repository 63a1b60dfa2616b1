#include "Base/Rtl/Array.h"

uint32_t ArrayCalcAlloc(uint32_t wanted, uint32_t alloc, uint32_t* chunk) {
    uint64_t w = wanted, a = alloc, c = *chunk ? *chunk : 1;
    uint64_t result;
    if (!a)
        result = w;
    else if (w >= (2 * a > c ? 2 * a : c))
        result = w;
    else if (w < c)
        result = 2 * a > w ? 2 * a : w; // doubles while smaller than one chunk
    else if (w >= a + c)
        result = (w + c - 1) / c * c;
    else {
        if (w >= 16 * c) {
            c *= 2;
            *chunk = static_cast<uint32_t>(c);
        }
        result = a + c;
    }
    // Sizes this large fail the allocation limit; never wrap to a small block.
    return result > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(result);
}

void* ArrayRealloc(void* block, uint64_t bytes) {
    if (!bytes)
        return nullptr;
    // Checked before narrowing, so a 32-bit build cannot wrap to a small block.
    if (bytes >= MAX_ALLOC)
        ErrAssert("bytes < MAX_ALLOC", __FILE__, __LINE__);
    if (block) {
        if (void* same = MemRealloc(block, bytes, MEM_FLAG_IN_PLACE_ONLY))
            return same;
    }
    return MemAlloc(bytes);
}

void ArrayCopy(void* dest, const void* source, size_t bytes) {
    auto d = static_cast<char*>(dest);
    auto s = static_cast<const char*>(source);
    ASSERT_MSG((d + bytes <= s) || (s + bytes <= d),
               "(dest + count <= source) || (source + count <= dest)");
    std::memcpy(d, s, bytes);
}
