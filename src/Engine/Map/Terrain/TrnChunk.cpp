/*
 * Owns the terrain's chunk records and the pools they draw on. TrnChunkMgr keeps a grid of chunk
 * pointers: GetOrCreate fills a cell from the free list or the heap, Release puts the record on
 * the free list with its larger buffers still attached, and Destroy frees both sets. Box trees
 * share one chain buffer per manager, while split lists share a node pool for the whole program,
 * which is freed once its user count falls back to the base value.
 */
#include "Engine/Map/Terrain/TrnChunk.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Space.h"

#include <cstddef>
#include <new>

void TrnChainBuffer::Init() {
    m_blocks.Clear();
    TrnChainBlock none = {};
    m_blocks.Add(none); // block 0 means none
    m_freeHead = 0;
}

void TrnChainBuffer::Destroy() {
    m_blocks.Clear();
    m_freeHead = 0;
}

// Takes the free list's head first and grows the array only when that is empty. Indices are 16
// bits wide, hence the limit. A reused block keeps its old contents except for next, so the caller
// must fill it.
uint16_t TrnChainBuffer::Alloc() {
    uint16_t index = m_freeHead;
    if (index) {
        m_freeHead = m_blocks[index].next;
    } else {
        ASSERT_MSG(m_blocks.Count() < 0xFFFF, "m_chunkBuffer.Count() < 0xFFFF");
        TrnChainBlock block = {};
        index = uint16_t(m_blocks.Add(block));
    }
    m_blocks[index].next = 0;
    return index;
}

// Pushes the blocks one at a time, so they come back in reverse: freeing 3 -> 5 onto an empty list
// leaves 5 -> 3. A head of 0 does nothing.
void TrnChainBuffer::FreeChain(uint16_t head) {
    while (head) {
        uint16_t next = m_blocks[head].next;
        m_blocks[head].next = m_freeHead;
        m_freeHead = head;
        head = next;
    }
}

namespace {

void TrnBoxTreeEmpty(TrnBoxTree* tree, TrnChainBuffer* buffer) {
    // A null buffer means the tree was never set up, as in a record fresh from GetOrCreate, so
    // there is no chain to give back.
    if (tree->buffer)
        tree->FreeChain();
    tree->Init(buffer);
}

struct TrnSplitBlock {
    TrnSplitNode nodes[TRN_SPLIT_POOL_BLOCK];
    TrnSplitBlock* link;
};

struct TrnSplitPool {
    TrnSplitBlock* blocks = nullptr;
    TrnSplitNode* free = nullptr;
    // Starts at the base count, so the pool is freed when the last registered user leaves and not
    // before.
    uint32_t users = TRN_SPLIT_POOL_MODULE_USERS;
    uint32_t blockCount = 0;
} s_trnSplitPool;

void TrnCloseHandle(HHandle* handle) {
    if (*handle)
        HandleClose(*handle);
    *handle = HHandle();
}

void* s_trnQueryStack[TRN_QUERY_STACKS];

} // namespace

void TrnSplitPoolRegister(uint32_t users) {
    s_trnSplitPool.users += users;
}

// Frees whole blocks, whether or not their nodes are back on the free list. Every split list must
// therefore be cleared before its user unregisters for the last time.
void TrnSplitPoolUnregister(uint32_t users) {
    TrnSplitPool& pool = s_trnSplitPool;
    ASSERT_MSG(pool.users >= TRN_SPLIT_POOL_MODULE_USERS + users, "users");
    pool.users -= users;
    if (pool.users > TRN_SPLIT_POOL_MODULE_USERS)
        return;
    while (TrnSplitBlock* block = pool.blocks) {
        pool.blocks = block->link;
        MemFree(block);
    }
    pool.free = nullptr;
    pool.blockCount = 0;
}

uint32_t TrnSplitPoolUsers() {
    return s_trnSplitPool.users;
}

uint32_t TrnSplitPoolBlocks() {
    return s_trnSplitPool.blockCount;
}

TrnSplitNode* TrnSplitNodeAlloc() {
    TrnSplitPool& pool = s_trnSplitPool;
    if (!pool.free) {
        auto* block = static_cast<TrnSplitBlock*>(MemAlloc(sizeof(TrnSplitBlock)));
        block->link = pool.blocks;
        pool.blocks = block;
        ++pool.blockCount;
        // Runs backwards so that nodes are handed out in address order, node 0 first.
        for (uint32_t i = TRN_SPLIT_POOL_BLOCK; i-- > 0;) {
            block->nodes[i].next = pool.free;
            pool.free = &block->nodes[i];
        }
    }
    // The node's value and next are left as they were; the caller sets both.
    TrnSplitNode* node = pool.free;
    pool.free = node->next;
    return node;
}

void TrnSplitNodeFree(TrnSplitNode* node) {
    node->next = s_trnSplitPool.free;
    s_trnSplitPool.free = node;
}

// Adds at the head, so the list runs from newest to oldest, and equal values are not merged.
void TrnSplitListAdd(TrnSplitList* list, uint32_t value) {
    TrnSplitNode* node = TrnSplitNodeAlloc();
    node->value = value;
    node->next = list->head;
    list->head = node;
    ++list->count;
}

void TrnSplitListClear(TrnSplitList* list) {
    for (TrnSplitNode* node = list->head; node;) {
        // Read before the free, which reuses next for the pool's own list.
        TrnSplitNode* next = node->next;
        TrnSplitNodeFree(node);
        node = next;
    }
    list->head = nullptr;
    list->count = 0;
}

void TrnChunk::SetCoord(const TrnChunkCoord& coord, const Rect2f& terrainRect) {
    ASSERT(!FlagTest(CHUNK_FLAG_DESTROYED));
    x = coord.x;
    y = coord.y;
    left = terrainRect.x0 + CHUNK_DIMS * float(coord.x);
    // Rows count downwards from the rectangle's y1 edge, so row 2 starts two chunk sizes below it.
    top = terrainRect.y1 - CHUNK_DIMS * float(coord.y);
}

void TrnChunk::SetCornerHeights(float topLeft, float topRight, float bottomLeft, float bottomRight) {
    corners[0] = topLeft;
    corners[1] = topRight;
    corners[2] = bottomLeft;
    corners[3] = bottomRight;
}

namespace {

// The slot gets its own duplicate, so the caller still owns and closes the handle passed in. A
// nonzero highFlag is then set to match the chunk's current high-detail flag, even for a null
// handle; zero leaves the flags alone.
void TrnChunkSetHandle(TrnChunk* chunk, HHandle* slot, HHandle handle, uint32_t highFlag) {
    ASSERT_MSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    TrnCloseHandle(slot);
    *slot = handle ? HandleDuplicate(handle) : HHandle();
    if (!highFlag)
        return;
    if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL))
        chunk->flags |= highFlag;
    else
        chunk->flags &= ~highFlag;
}

} // namespace

void TrnChunk::SetPendingGeoset(HHandle handle) {
    TrnChunkSetHandle(this, &pendingGeoset, handle, CHUNK_FLAG_GEOSET_HIGH);
}

void TrnChunk::SetPendingMaterial(HHandle handle) {
    TrnChunkSetHandle(this, &pendingMaterial, handle, CHUNK_FLAG_MATERIAL_HIGH);
}

void TrnChunk::SetTexture(HHandle handle) {
    TrnChunkSetHandle(this, &texture, handle, 0);
}

void TrnChunk::LinkNeighbours(TrnChunkMgr* mgr, const Coord2u& gridDims, const TrnChunkCoord& coord) {
    // Opposite directions sit in pairs, so d ^ 1 is the way back: 0 and 1 along x, 2 and 3 along
    // y.
    static const int32_t step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        // Signed 64-bit, so that stepping back from 0 gives -1 and fails the range test instead of
        // wrapping.
        int64_t nx = int64_t(coord.x) + step[d][0];
        int64_t ny = int64_t(coord.y) + step[d][1];
        TrnChunk* other = nullptr;
        if (nx >= 0 && ny >= 0 && nx < gridDims.x && ny < gridDims.y)
            other = mgr->Get({uint32_t(nx), uint32_t(ny)});
        // An unbuilt neighbour is left out for now. When it is linked in its turn, it sets the
        // pointers on both sides.
        if (!other || !other->ChunkIsBuilt()) {
            neighbours[d] = nullptr;
            continue;
        }
        neighbours[d] = other;
        other->neighbours[d ^ 1] = this;
        // Splits waiting on either side of the shared edge mark the chunk on the other side, in
        // the bit of the direction that faces back.
        if (splits[d].count)
            other->edgeFlags |= uint8_t(1u << (d ^ 1));
        if (other->splits[d ^ 1].count)
            edgeFlags |= uint8_t(1u << d);
    }
}

// The free list threads through the chunk's own link member, so listing a chunk needs no
// allocation.
TrnChunkMgr::TrnChunkMgr() {
    m_free.SetLinkOffset(uint32_t(offsetof(TrnChunk, link)));
}

// Drops everything held before, so it can be called again for another map. The shift rounds down:
// cells beyond the last full chunk get no chunk.
void TrnChunkMgr::Init(const Coord2u& cellDims) {
    Destroy();
    m_chunkBuffer.Init();
    m_gridDims = {cellDims.x >> CHUNK_SIZE_LOG2, cellDims.y >> CHUNK_SIZE_LOG2};
    m_chunks.SetCount(m_gridDims.x * m_gridDims.y);
    MemZero(m_chunks.Ptr(), m_chunks.Bytes());
}

uint32_t TrnChunkMgr::IIndex(const TrnChunkCoord& coord) const {
    ASSERT_MSG(coord.x < m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERT_MSG(coord.y < m_gridDims.y, "coord.y < m_gridDims.y");
    // Row by row: in a grid 8 wide, chunk (3, 2) has index 2 * 8 + 3 = 19.
    uint32_t index = coord.y * m_gridDims.x + coord.x;
    ASSERT_MSG(index < m_chunks.Count(), "index < m_count");
    return index;
}

// Null for a cell that has no chunk yet; coordinates outside the grid assert.
TrnChunk* TrnChunkMgr::Get(const TrnChunkCoord& coord) const {
    return m_chunks[IIndex(coord)];
}

void TrnChunkMgr::IInitChunk(TrnChunk* c) {
    c->x = c->y = 0;
    c->left = c->top = 0;
    c->scaledDistance = 0;
    for (uint32_t d = 0; d < DIRECTIONS; ++d)
        c->neighbours[d] = nullptr;
    for (float& h : c->corners)
        h = 0;
    c->pendingIndexCount = c->pendingVertexCount = 0;
    c->pendingIndices = nullptr;
    // A recycled record still has its block. Both fields share one allocation, the 16-bit peaks
    // first and the error bytes behind them, so freeing m_peakField frees both.
    if (!c->m_peakField) {
        ASSERT_MSG(!c->m_errorField, "!m_errorField");
        auto* block = static_cast<uint8_t*>(MemAlloc(TRN_FIELD_BLOCK_BYTES));
        c->m_peakField = reinterpret_cast<uint16_t*>(block);
        c->m_errorField = block + TRN_PEAK_COUNT * 2;
    }
    TrnBoxTreeEmpty(&c->treeA, &m_chunkBuffer);
    TrnBoxTreeEmpty(&c->treeB, &m_chunkBuffer);
    c->installedTree = &c->treeA;
    // Plain assignment, which also clears CHUNK_FLAG_DESTROYED on a recycled record.
    c->flags = CHUNK_FLAG_FIRST_TRIANGULATION | CHUNK_FLAG_GEOMETRY_DIRTY;
    c->wantedTexLevel = c->buildTexLevel = -1;
    c->triangleCount = 0;
    c->edgeFlags = c->m_splitsToBeSent = 0;
    // Release leaves the split lists filled, so a recycled record gives its nodes back here.
    for (TrnSplitList& list : c->splits)
        TrnSplitListClear(&list);
    // Overwritten without closing: IFreeResources has closed them already, or the record is new
    // and zeroed.
    c->geoset = c->pendingGeoset = c->material = c->pendingMaterial = HHandle();
    c->model = c->texture = c->debugModel = HHandle();
}

TrnChunk* TrnChunkMgr::GetOrCreate(const TrnChunkCoord& coord) {
    uint32_t index = IIndex(coord);
    if (m_chunks[index])
        return m_chunks[index];
    TrnChunk* chunk = m_free.Head();
    if (chunk) {
        ASSERT_MSG(chunk->FlagTest(CHUNK_FLAG_DESTROYED), "chunk->FlagTest(CHUNK_FLAG_DESTROYED)");
        chunk->link.Unlink();
    } else {
        // The zero fill matters: IInitChunk tests m_peakField and clears the split lists before
        // anything else has set them.
        chunk = static_cast<TrnChunk*>(MemAlloc(sizeof(TrnChunk), MEM_FLAG_ZERO));
        new (&chunk->link) TLink<TrnChunk>();
        chunk->treeA.map = static_cast<uint8_t*>(MemAlloc(TRN_BOX_MAP_BYTES));
        chunk->treeB.map = static_cast<uint8_t*>(MemAlloc(TRN_BOX_MAP_BYTES));
        chunk->treeA.buffer = chunk->treeB.buffer = nullptr;
        TrnSplitPoolRegister(DIRECTIONS);
    }
    IInitChunk(chunk);
    m_chunks[index] = chunk;
    return chunk;
}

// Gives back what belongs to one use of the chunk. The field block, box maps and split lists stay
// until IFreeRecord.
void TrnChunkMgr::IFreeResources(TrnChunk* c) {
    TrnCloseHandle(&c->geoset);
    TrnCloseHandle(&c->pendingGeoset);
    TrnCloseHandle(&c->material);
    TrnCloseHandle(&c->pendingMaterial);
    TrnCloseHandle(&c->model);
    TrnCloseHandle(&c->debugModel);
    TrnCloseHandle(&c->texture);
    MemFree(c->pendingIndices);
    c->pendingIndices = nullptr;
    c->pendingIndexCount = c->pendingVertexCount = 0;
    c->treeA.FreeChain();
    c->treeB.FreeChain();
    c->flags |= CHUNK_FLAG_DESTROYED;
}

// The record keeps its place among the split pool's users while it waits on the free list.
void TrnChunkMgr::Release(const TrnChunkCoord& coord) {
    uint32_t index = IIndex(coord);
    TrnChunk* chunk = m_chunks[index];
    ASSERT(chunk);
    IFreeResources(chunk);
    m_free.Link(chunk);
    m_chunks[index] = nullptr;
}

void TrnChunkMgr::IFreeRecord(TrnChunk* c) {
    ASSERT_MSG(c->m_peakField, "m_peakField");
    MemFree(c->m_peakField);
    // Must come before the unregister, which may free the blocks these nodes lie in.
    for (TrnSplitList& list : c->splits)
        TrnSplitListClear(&list);
    TrnSplitPoolUnregister(DIRECTIONS);
    MemFree(c->treeA.map);
    MemFree(c->treeB.map);
    c->link.~TLink<TrnChunk>();
    MemFree(c);
}

// Chunks in the grid still hold resources and need both steps; those on the free list have given
// theirs up. The chain buffer goes last, because freeing the trees puts blocks back into it.
void TrnChunkMgr::Destroy() {
    for (TrnChunk*& chunk : m_chunks) {
        if (!chunk)
            continue;
        IFreeResources(chunk);
        IFreeRecord(chunk);
        chunk = nullptr;
    }
    while (TrnChunk* chunk = m_free.Head()) {
        chunk->link.Unlink();
        IFreeRecord(chunk);
    }
    m_chunks.Clear();
    m_chunkBuffer.Destroy();
    m_gridDims = {};
}

// x1 and y1 are exclusive and may equal x0 and y0, which makes an empty range.
TrnChunkIter::TrnChunkIter(TrnChunkMgr* mgr, const TrnChunkRect& rect)
    : m_mgr(mgr), m_rect(rect), m_coord{rect.x0, rect.y0} {
    ASSERT_MSG(m_mgr, "m_mgr");
    ASSERT_MSG(rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y,
               "rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y");
    ASSERT_MSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "rect.x1 >= rect.x0 && rect.y1 >= rect.y0");
}

void TrnChunkIter::Next() {
    ASSERT_MSG(m_mgr, "m_mgr");
    // With x0 = 2 and x1 = 4 the order is 2, 3, then 2 on the next row.
    if (++m_coord.x >= m_rect.x1) {
        m_coord.x = m_rect.x0;
        ++m_coord.y;
    }
}

// Returns the cell's address, so the caller can see an empty cell as well as a chunk. Only valid
// while the position is inside the rectangle.
TrnChunk** TrnChunkIter::Slot() const {
    ASSERT_MSG(m_mgr, "m_mgr");
    return &m_mgr->m_chunks[m_coord.y * m_mgr->m_gridDims.x + m_coord.x];
}

// Each index has one holder at a time; a second acquire before the release asserts.
void* TrnQueryStackAcquire(uint32_t index) {
    ASSERT_MSG(index < TRN_QUERY_STACKS, "index < arrsize(s_stack)");
    ASSERT_MSG(!s_trnQueryStack[index], "!s_stack[index]");
    s_trnQueryStack[index] = SpaceAlloc(TRN_QUERY_STACK_BYTES, false);
    return s_trnQueryStack[index];
}

void* TrnQueryStackGet(uint32_t index) {
    ASSERT_MSG(index < TRN_QUERY_STACKS, "index < arrsize(s_stack)");
    ASSERT_MSG(s_trnQueryStack[index], "s_stack[index]");
    return s_trnQueryStack[index];
}

void TrnQueryStackRelease(uint32_t index) {
    ASSERT_MSG(index < TRN_QUERY_STACKS, "index < arrsize(s_stack)");
    ASSERT_MSG(s_trnQueryStack[index], "s_stack[index]");
    SpaceFree(s_trnQueryStack[index]);
    // Null marks the index as free for the next acquire.
    s_trnQueryStack[index] = nullptr;
}
