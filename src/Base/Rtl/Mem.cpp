#include "Base/Rtl/Mem.h"

#include "Base/Rtl/Err.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

void* MemAlloc(size_t bytes, uint32_t flags, const char* path, int line) {
    if (bytes >= MAX_ALLOC)
        ErrAssert("bytes < MAX_ALLOC", path, line);
    void* block = (flags & MEM_FLAG_ZERO) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!block)
        ErrAssert("Out of memory", path, line);
    return block;
}

void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* path, int line) {
    if (!block)
        return MemAlloc(bytes, flags, path, line);
    if (bytes >= MAX_ALLOC)
        ErrAssert("bytes < MAX_ALLOC", path, line);
    if (flags & MEM_FLAG_IN_PLACE_ONLY)
        return MemSize(block) >= bytes ? block : nullptr;
    void* moved = std::realloc(block, bytes ? bytes : 1);
    if (!moved)
        ErrAssert("Out of memory", path, line);
    return moved;
}

void* MemDup(const void* source, size_t bytes, uint32_t flags, const char* path, int line) {
    void* block = MemAlloc(bytes, flags, path, line);
    std::memcpy(block, source, bytes);
    return block;
}

void MemFree(void* block) {
    std::free(block);
}

size_t MemSize(const void* block) {
#ifdef _WIN32
    return _msize(const_cast<void*>(block));
#else
    return malloc_usable_size(const_cast<void*>(block));
#endif
}
