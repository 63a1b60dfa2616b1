#include "Base/Rtl/Handle.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <cstdio>
#include <new>

namespace {

constexpr uint32_t HANDLE_CHUNK_RECORDS = 256;
constexpr uint32_t HANDLE_FREE_KEY = 0xFFFFFFFF;

struct HandleChunk {
    HandleRec rec[HANDLE_CHUNK_RECORDS];
    HandleChunk* next;
};

// The table. Chunks are kept until the process ends: a stale handle or a second
// close must find a free record, never freed memory.
HandleRec* s_freeList[2];
uint32_t s_freeIndex; // receives freed records; list 1 - s_freeIndex feeds creation
uint32_t s_allocCount;
uint32_t s_chunkCount;
HandleChunk* s_chunkHead;
HandleChunk* s_chunkTail;

// Built on first use and never destroyed, so handles may be made and closed from
// static constructors and destructors of any module.
CCritSect& ITableLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

HandleRec* IFreeListPop(uint32_t list) {
    HandleRec* rec = s_freeList[list];
    if (rec)
        s_freeList[list] = rec->nextFree;
    return rec;
}

void IFreeListPush(uint32_t list, HandleRec* rec) {
    rec->nextFree = s_freeList[list];
    s_freeList[list] = rec;
}

// Adds a chunk; returns its first record and puts the others on the creation list
// in address order, so that the chunk's last record comes next.
HandleRec* IChunkAdd() {
    ASSERT_MSG(s_allocCount == uint64_t{s_chunkCount} * HANDLE_CHUNK_RECORDS,
               "s_allocCount == s_chunkCount * marrsize(HandleChunk, rec)");
    ++s_chunkCount;
    auto* chunk = static_cast<HandleChunk*>(MemAlloc(sizeof(HandleChunk)));
    chunk->next = nullptr;
    if (s_chunkTail)
        s_chunkTail->next = chunk;
    else
        s_chunkHead = chunk;
    s_chunkTail = chunk;
    for (uint32_t i = 1; i < HANDLE_CHUNK_RECORDS; ++i) {
        chunk->rec[i].object = nullptr;
        chunk->rec[i].accessKey = HANDLE_FREE_KEY;
        IFreeListPush(s_freeIndex ^ 1, &chunk->rec[i]);
    }
    return &chunk->rec[0];
}

} // namespace

CHandleObject::~CHandleObject() {
    ASSERT(!m_refCount);
}

HHandle HandleCreate(CHandleObject* object, const char* typeName, uint32_t accessKey,
                     HandleCloseProc closeProc, HandleDuplicateProc duplicateProc) {
    ASSERT(object);
    object->m_refCount.fetch_add(1);

    HandleRec* rec;
    {
        CCritSectLock lock(ITableLock());
        // Freed records wait on the receiving list until the creation list is used
        // up; then the lists swap roles. Two swaps bring the index back.
        rec = IFreeListPop(s_freeIndex ^ 1);
        for (int flips = 0; !rec && flips < 2; ++flips) {
            s_freeIndex ^= 1;
            rec = IFreeListPop(s_freeIndex ^ 1);
        }
        if (!rec)
            rec = IChunkAdd();
        ++s_allocCount;
        ASSERT(s_allocCount);
    }

    // The popped record is ours alone: fill it outside the lock.
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->closeProc = closeProc;
    rec->duplicateProc = duplicateProc;
    rec->object = object;
    return rec;
}

CHandleObject* HandleGet(HHandle handle, uint32_t accessKey) {
    if (!handle)
        return nullptr;
    HandleRec* rec = handle;
    ASSERT(rec->object);
    if (rec->accessKey && rec->accessKey != accessKey) {
        char text[80];
        // The object's address is shown by its low 32 bits, as on 32-bit builds.
        std::snprintf(text, sizeof(text),
                      "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%x)", accessKey,
                      rec->accessKey,
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec->object)));
        ErrAssert(text, __FILE__, __LINE__);
    }
    return rec->object;
}

void HandleClose(HHandle handle) {
    ASSERT(handle);
    HandleRec* rec = handle;
    ASSERT(rec->object);

    CHandleObject* object = rec->object;
    int32_t prevCount = object->m_refCount.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete object;

    HandleCloseProc closeProc = rec->closeProc;
    rec->object = nullptr;
    rec->accessKey = HANDLE_FREE_KEY;
    if (closeProc)
        closeProc(rec);

    CCritSectLock lock(ITableLock());
    IFreeListPush(s_freeIndex, rec);
    ASSERT(s_allocCount);
    --s_allocCount;
}

void HandleCloseIfValid(HHandle handle) {
    if (handle)
        HandleClose(handle);
}

HHandle HandleDuplicate(HHandle handle) {
    ASSERT(handle);
    HandleRec* rec = handle;
    ASSERT(rec->object);
    HHandle dup = HandleCreate(rec->object, rec->typeName, rec->accessKey, rec->closeProc,
                               rec->duplicateProc);
    if (rec->duplicateProc)
        rec->duplicateProc(rec, dup);
    return dup;
}

void HandleGetStats(HandleStats* stats) {
    CCritSectLock lock(ITableLock());
    stats->allocCount = s_allocCount;
    stats->chunkCount = s_chunkCount;
    stats->freeIndex = s_freeIndex;
    for (uint32_t list = 0; list < 2; ++list) {
        uint32_t count = 0;
        for (HandleRec* rec = s_freeList[list]; rec; rec = rec->nextFree)
            ++count;
        stats->freeCount[list] = count;
    }
}
