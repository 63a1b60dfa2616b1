#include "Base/Rtl/BlockPool.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

namespace {
// Blocks start this far into a chunk, after the link to the previous chunk.
constexpr size_t BLOCK_POOL_CHUNK_HEADER = 8;
static_assert(sizeof(void*) <= BLOCK_POOL_CHUNK_HEADER);

// Links live in the first word of a block, which need not be pointer-aligned
// (e.g. 12-byte records); memcpy compiles to a plain move.
void* IBlockPoolGetLink(const void* block) {
    void* next;
    std::memcpy(&next, block, sizeof(next));
    return next;
}

void IBlockPoolSetLink(void* block, void* next) {
    std::memcpy(block, &next, sizeof(next));
}
} // namespace

void* CBlockPool::Alloc(size_t blockBytes, const char* path) {
    if (!m_freeList) {
        ASSERT(blockBytes >= sizeof(void*));
        // Double the last chunk, between 256 bytes' worth (at least one block) and
        // 32 KB's worth (but never fewer than 512 blocks).
        size_t lower = 256 / blockBytes;
        if (!lower)
            lower = 1;
        size_t upper = 32768 / blockBytes;
        if (upper < 512)
            upper = 512;
        size_t count = size_t(m_growthCount) * 2;
        if (count < lower)
            count = lower;
        if (count > upper)
            count = upper;
        m_growthCount = uint32_t(count);

        // Computed in 64 bits so that a huge block size meets the heap's limit
        // assertion rather than wrapping on 32-bit builds.
        uint64_t bytes = uint64_t(blockBytes) * count + BLOCK_POOL_CHUNK_HEADER;
        auto* chunk = static_cast<uint8_t*>(
            MemAlloc(bytes < MAX_ALLOC ? size_t(bytes) : MAX_ALLOC, 0, path, 0));
        IBlockPoolSetLink(chunk, m_chunkList);
        m_chunkList = chunk;

        // In address order, so the highest block ends up first.
        uint8_t* block = chunk + BLOCK_POOL_CHUNK_HEADER;
        void* head = nullptr;
        for (size_t i = 0; i < count; ++i, block += blockBytes) {
            IBlockPoolSetLink(block, head);
            head = block;
        }
        m_freeList = head;
    }
    void* block = m_freeList;
    m_freeList = IBlockPoolGetLink(block);
    return block;
}

void CBlockPool::Free(void* block) {
    IBlockPoolSetLink(block, m_freeList);
    m_freeList = block;
}

void CBlockPool::Clear() {
    for (void* chunk = m_chunkList; chunk;) {
        void* previous = IBlockPoolGetLink(chunk);
        MemFree(chunk);
        chunk = previous;
    }
    m_freeList = nullptr;
    m_chunkList = nullptr;
    m_growthCount = 0;
}
