// Source of the scratch buffers: a priority queue of the free ones by size and a hash
// of every one by address, under one lock.
#include "Base/Services/Space.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"

namespace {

// The key is the buffer's address. Whether priority is linked is the sole mark of a free buffer,
// and its value is the full capacity, not the size last asked for.
struct CSpaceRecord : public THashKeyVal<uintptr_t> {
    void* data;
    CPriorityLarger priority; // size in bytes; linked while the buffer is free
    THashLink<CSpaceRecord> m_link;

    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
};

struct CSpacePool {
    CCritSect lock;
    TPriQ<CSpaceRecord, CPriorityLarger> freeQueue{
        LinkOffset<CSpaceRecord>(&CSpaceRecord::priority)};
    THash<CSpaceRecord, THashKeyVal<uintptr_t>> index{
        LinkOffset<CSpaceRecord>(&CSpaceRecord::m_link), 8, 1024};

    // Buffers still in use at this point assert. Free records leave the queue before they are
    // deleted, as both containers link through the record itself.
    ~CSpacePool() {
        for (CSpaceRecord* record = index.Head(); record; record = index.Next(record))
            ASSERT_MSG(record->priority.IsLinked(), "spaceReleased");
        while (CSpaceRecord* record = index.Head()) {
            if (record->priority.IsLinked())
                freeQueue.Unlink(record);
            index.Remove(record);
            MemFree(record->data);
            delete record;
        }
    }
};

CSpacePool& ISpacePool() {
    static CSpacePool pool;
    return pool;
}

// Builds the pool during static initialization. Static objects completed after it are destroyed
// before it, so they can still return buffers from their destructors.
struct CSpaceStartup {
    CSpaceStartup() { ISpacePool(); }
} s_spaceStartup;

void ISpaceIndex(CSpacePool& pool, CSpaceRecord* record, void* data) {
    record->data = data;
    record->SetValue(reinterpret_cast<uintptr_t>(data));
    pool.index.Add(record);
}

} // namespace

void* SpaceAlloc(uint32_t bytes, bool zero) {
    ASSERT_MSG(bytes > 0, "bytes > 0");
    CSpacePool& pool = ISpacePool();
    void* data;
    {
        CCritSectLock lock(pool.lock);
        CSpaceRecord* record = nullptr;
        // A request above the retain limit gets a new buffer and leaves the free ones alone.
        if (pool.freeQueue.Count() && bytes <= SPACE_RETAIN_BYTES) {
            record = pool.freeQueue.Dequeue();
            // A longer buffer is used as it is: one of 300 bytes taken for a request of 100 keeps
            // its priority of 300.
            if (record->priority.m_priority < bytes) {
                // Growing may change the address, which is the hash key, so the record leaves the
                // index first and is added again under the new one.
                pool.index.Remove(record);
                void* grown = MemRealloc(record->data, bytes, MEM_FLAG_IN_PLACE_ONLY);
                // The old contents are not needed, so the block is released and a new one
                // allocated, with no copying.
                if (!grown) {
                    MemFree(record->data);
                    grown = MemAlloc(bytes);
                }
                record->priority.m_priority = bytes;
                ISpaceIndex(pool, record, grown);
            }
        } else {
            record = new CSpaceRecord;
            record->priority.m_priority = bytes;
            ISpaceIndex(pool, record, MemAlloc(bytes));
        }
        data = record->data;
    }
    // Done outside the lock, as the buffer is already the caller's. Only the requested bytes are
    // cleared; the rest of a longer buffer keeps old data.
    if (zero)
        MemZero(data, bytes);
    return data;
}

// Takes exactly the address SpaceAlloc returned; an unknown address or a second release asserts.
void SpaceFree(void* ptr) {
    CSpacePool& pool = ISpacePool();
    CCritSectLock lock(pool.lock);
    CSpaceRecord* record = pool.index.Find(THashKeyVal<uintptr_t>(reinterpret_cast<uintptr_t>(ptr)));
    ASSERT_MSG(record && !record->priority.IsLinked(), "space");
    if (record->priority.m_priority <= SPACE_RETAIN_BYTES) {
        pool.freeQueue.Add(record);
        return;
    }
    pool.index.Remove(record);
    MemFree(record->data);
    delete record;
}

// The first count includes the free buffers: 5 owned and 2 free means 3 in use.
void SpaceGetCounts(uint32_t* owned, uint32_t* free) {
    CSpacePool& pool = ISpacePool();
    CCritSectLock lock(pool.lock);
    uint32_t count = 0;
    for (CSpaceRecord* r = pool.index.Head(); r; r = pool.index.Next(r))
        ++count;
    *owned = count;
    *free = pool.freeQueue.Count();
}
