// CIdCache: a set of nonzero 32-bit ids in one open-addressed table. 0 marks an
// empty slot, so the id 0 is never held.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class CIdCache {
public:
    // Only while the cache is empty: room for the expected count at half load.
    void Init(uint32_t expectedCount);
    // Adds the ids (0 is skipped); the count grows by the ids that were new. The
    // table is rebuilt larger rather than pass two thirds full.
    void AddMany(uint32_t count, const uint32_t* ids);
    // True when the id was new. Leaves the count to AddMany; the table must have room.
    bool Add(uint32_t id);
    bool Contains(uint32_t id) const;
    // Count 0 and every slot empty; the slot count stays.
    void Clear();

    uint32_t Count() const { return m_count; }
    uint32_t SlotCount() const { return m_slots.Count(); }

private:
    void IResize(uint32_t ids);

    uint32_t m_count = 0;
    uint32_t m_mask = 0;
    TArray<uint32_t> m_slots;
};
