// The lookup tables of the mesh adjacency and reduction: 64-bit keys to 32-bit
// values, open addressing with linear probing, sized once for the most entries a
// call can hold (it never grows) and freed with the call.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"

#include <cstdint>

class CMeshReduceHash {
public:
    // Marks an empty slot: no key may have this value.
    static constexpr uint64_t EMPTY = ~uint64_t(0);

    explicit CMeshReduceHash(uint32_t maxEntries) {
        uint32_t slots = 16;
        while (slots < uint64_t(maxEntries) * 2)
            slots *= 2;
        m_keys.SetCount(slots);
        m_values.SetCount(slots);
        for (uint64_t& key : m_keys)
            key = EMPTY;
        m_mask = slots - 1;
        m_limit = maxEntries;
    }

    // The value under the key, or -1.
    int32_t Find(uint64_t key) const {
        const uint64_t* keys = m_keys.Ptr();
        for (uint32_t slot = ISlot(key);; slot = (slot + 1) & m_mask) {
            if (keys[slot] == key)
                return m_values.Ptr()[slot];
            if (keys[slot] == EMPTY)
                return -1;
        }
    }
    // Adds the key with the value unless it is there; returns the value it holds.
    int32_t Insert(uint64_t key, int32_t value) {
        ASSERT_MSG(key != EMPTY, "key != EMPTY");
        uint64_t* keys = m_keys.Ptr();
        uint32_t slot = ISlot(key);
        for (; keys[slot] != EMPTY; slot = (slot + 1) & m_mask)
            if (keys[slot] == key)
                return m_values.Ptr()[slot];
        ASSERT_MSG(m_count < m_limit, "m_count < m_limit");
        ++m_count;
        keys[slot] = key;
        m_values.Ptr()[slot] = value;
        return value;
    }
    // Removes the key when present, moving later entries of its probe run back.
    void Remove(uint64_t key) {
        uint64_t* keys = m_keys.Ptr();
        int32_t* values = m_values.Ptr();
        uint32_t slot = ISlot(key);
        for (; keys[slot] != key; slot = (slot + 1) & m_mask)
            if (keys[slot] == EMPTY)
                return;
        --m_count;
        uint32_t hole = slot;
        for (uint32_t next = (hole + 1) & m_mask; keys[next] != EMPTY; next = (next + 1) & m_mask) {
            uint32_t home = ISlot(keys[next]);
            // The entry may fill the hole when its home does not lie in (hole, next].
            if (((next - home) & m_mask) >= ((next - hole) & m_mask)) {
                keys[hole] = keys[next];
                values[hole] = values[next];
                hole = next;
            }
        }
        keys[hole] = EMPTY;
    }

private:
    uint32_t ISlot(uint64_t key) const {
        return uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }

    TArray<uint64_t> m_keys;
    TArray<int32_t> m_values;
    uint32_t m_mask = 0;
    uint32_t m_count = 0;
    uint32_t m_limit = 0;
};
