/*
 * Keeps a set of ids by linear probing: the low bits of an id choose its first slot and a
 * collision moves on to the next, wrapping at the end. AddMany owns the count and the growth of
 * the table, and Add relies on it for free slots.
 */
#include "Base/Services/IdCache.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

namespace {

// Slots for ids at half load: 2 x ids rounded up to a power of two.
uint32_t IIdCacheSlots(uint32_t ids) {
    // Five ids want 10 slots and get 16. No ids still give one slot, which keeps the mask valid.
    uint64_t wanted = uint64_t(ids) * 2;
    ASSERT_MSG(wanted <= (uint64_t(1) << 31), "wanted <= (1 << 31)");
    uint32_t slots = 1;
    while (slots < wanted)
        slots <<= 1;
    return slots;
}

} // namespace

void CIdCache::IResize(uint32_t ids) {
    uint32_t slots = IIdCacheSlots(ids);
    m_slots.SetCount(slots);
    MemZero(m_slots.Ptr(), size_t(slots) * sizeof(uint32_t));
    m_mask = slots - 1;
    m_count = 0;
}

void CIdCache::Init(uint32_t expectedCount) {
    ASSERT_MSG(!m_count, "!m_count");
    IResize(expectedCount);
}

bool CIdCache::Add(uint32_t id) {
    if (!id)
        return false;
    ASSERT(m_slots.Count());
    uint32_t* slots = m_slots.Ptr();
    const uint32_t start = id & m_mask;
    uint32_t index = start;
    for (;;) {
        if (!slots[index]) {
            slots[index] = id;
            return true;
        }
        if (slots[index] == id)
            return false;
        index = (index + 1) & m_mask;
        ASSERT(index != start);
    }
}

bool CIdCache::Contains(uint32_t id) const {
    // The count test also keeps the probe off a table that has no slots yet.
    if (!m_count || !id)
        return false;
    const uint32_t* slots = m_slots.Ptr();
    const uint32_t start = id & m_mask;
    uint32_t index = start;
    do {
        if (!slots[index])
            return false;
        if (slots[index] == id)
            return true;
        index = (index + 1) & m_mask;
    } while (index != start);
    return false;
}

void CIdCache::AddMany(uint32_t count, const uint32_t* ids) {
    ASSERT(ids || !count);
    // Counts duplicates as if they were new. With 16 slots, 10 ids pass (30 < 32) and 11 do not. A
    // table without slots fails too, so Init is optional.
    if ((uint64_t(m_count) + count) * 3 < uint64_t(m_slots.Count()) * 2) {
        for (uint32_t k = 0; k < count; ++k)
            m_count += Add(ids[k]);
        return;
    }
    // Rebuild: every id held, in slot order, then the new ones.
    TArray<uint32_t> all(64);
    for (uint32_t id : m_slots) {
        if (id)
            all.Add(id);
    }
    all.Add(ids, count);
    // The held ids must be copied out before this, because it zeroes the slots and the count.
    IResize(all.Count());
    for (uint32_t id : all)
        m_count += Add(id);
}

void CIdCache::Clear() {
    m_count = 0;
    MemZero(m_slots.Ptr(), size_t(m_slots.Count()) * sizeof(uint32_t));
}
