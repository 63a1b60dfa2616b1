// Fixed-size block allocator: a free list over chunks that grow geometrically.
// One pool per kind of record; the block size is given on every call and must be
// the same for every call on one pool. No lock: the owner serialises its calls.
#pragma once

#include <cstddef>
#include <cstdint>

class CBlockPool {
public:
    CBlockPool() = default;
    ~CBlockPool() { Clear(); }
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;

    // blockBytes: at least a pointer's size (a free block holds the link). path tags
    // the chunks (line 0).
    void* Alloc(size_t blockBytes, const char* path = __builtin_FILE());
    // Last freed, first reused.
    void Free(void* block);
    // Frees every chunk; blocks still in use become invalid. The next chunk is the
    // smallest again.
    void Clear();

    // Blocks in the last chunk allocated (0 before the first).
    uint32_t GetGrowthCount() const { return m_growthCount; }

private:
    void* m_freeList = nullptr;  // first free block; each free block links to the next
    void* m_chunkList = nullptr; // newest chunk; each chunk links to the previous one
    uint32_t m_growthCount = 0;
};
