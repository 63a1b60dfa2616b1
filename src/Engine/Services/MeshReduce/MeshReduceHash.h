// The lookup tables of the mesh adjacency and reduction: integer keys to 32-bit
// values, open addressing with linear probing, sized once for the most entries a
// call can hold (it never grows) and freed with the call.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"

#include <cstdint>

template <class Key>
class TMeshReduceHash {
public:
    // Marks an empty slot; a key of this value is held beside the slots.
    static constexpr Key EMPTY = Key(~Key(0));

    // Up to two thirds full: a key and its value share a slot, so a probe touches one
    // line, and the table stays small enough to keep in cache on large meshes.
    explicit TMeshReduceHash(uint32_t maxEntries) {
        uint32_t slots = 16;
        while (slots < uint64_t(maxEntries) * 3 / 2)
            slots *= 2;
        m_slots.SetCount(slots);
        for (Slot& slot : m_slots)
            slot.key = EMPTY;
        m_mask = slots - 1;
        m_limit = maxEntries;
    }

    // The value under the key, or -1.
    int32_t Find(Key key) const {
        if (key == EMPTY)
            return m_emptyKeyValue;
        const Slot* slots = m_slots.Ptr();
        for (uint32_t slot = ISlot(key);; slot = (slot + 1) & m_mask) {
            if (slots[slot].key == key)
                return slots[slot].value;
            if (slots[slot].key == EMPTY)
                return -1;
        }
    }
    // Adds the key with the value unless it is there; returns the value it holds.
    int32_t Insert(Key key, int32_t value) {
        if (key == EMPTY) {
            ASSERT_MSG(value >= 0, "value >= 0");
            if (m_emptyKeyValue >= 0)
                return m_emptyKeyValue;
            ASSERT_MSG(m_count < m_limit, "m_count < m_limit");
            ++m_count;
            return m_emptyKeyValue = value;
        }
        Slot* slots = m_slots.Ptr();
        uint32_t slot = ISlot(key);
        for (; slots[slot].key != EMPTY; slot = (slot + 1) & m_mask)
            if (slots[slot].key == key)
                return slots[slot].value;
        ASSERT_MSG(m_count < m_limit, "m_count < m_limit");
        ++m_count;
        slots[slot] = {key, value};
        return value;
    }
    // Removes the key when present, moving later entries of its probe run back.
    void Remove(Key key) {
        if (key == EMPTY) {
            m_count -= m_emptyKeyValue >= 0;
            m_emptyKeyValue = -1;
            return;
        }
        Slot* slots = m_slots.Ptr();
        uint32_t slot = ISlot(key);
        for (; slots[slot].key != key; slot = (slot + 1) & m_mask)
            if (slots[slot].key == EMPTY)
                return;
        --m_count;
        uint32_t hole = slot;
        for (uint32_t next = (hole + 1) & m_mask; slots[next].key != EMPTY;
             next = (next + 1) & m_mask) {
            uint32_t home = ISlot(slots[next].key);
            // The entry may fill the hole when its home does not lie in (hole, next].
            if (((next - home) & m_mask) >= ((next - hole) & m_mask)) {
                slots[hole] = slots[next];
                hole = next;
            }
        }
        slots[hole].key = EMPTY;
    }

private:
    struct Slot {
        Key key;
        int32_t value;
    };

    uint32_t ISlot(Key key) const {
        return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }

    TArray<Slot> m_slots;
    uint32_t m_mask = 0;
    uint32_t m_count = 0;
    uint32_t m_limit = 0;
    int32_t m_emptyKeyValue = -1;
};

using CMeshReduceHash = TMeshReduceHash<uint64_t>;   // cells
using CMeshReduceHash32 = TMeshReduceHash<uint32_t>; // pairs of 16-bit numbers
