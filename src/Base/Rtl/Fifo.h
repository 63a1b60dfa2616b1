// TFifo<T>: a first-in, first-out ring of records over raw memory. Records are
// copied as bytes, never constructed or destroyed. The ring grows by the array
// growth rule (ArrayCalcAlloc), straightening the records in the new block.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <cstdint>
#include <type_traits>

template <class T> class TFifo {
    static_assert(std::is_trivially_copyable_v<T>, "TFifo moves its records as raw bytes");

public:
    explicit TFifo(uint32_t chunk = TArray<T>::DEFAULT_CHUNK) : m_chunk(chunk ? chunk : 1) {}
    ~TFifo() { MemFree(m_data); }
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_alloc; }
    bool IsEmpty() const { return !m_count; }

    // Makes room for at least `capacity` records.
    void Grow(uint32_t capacity) {
        if (capacity <= m_alloc)
            return;
        uint32_t alloc = ArrayCalcAlloc(capacity, m_alloc, &m_chunk);
        T* data = static_cast<T*>(ArrayRealloc(nullptr, uint64_t(alloc) * sizeof(T)));
        uint32_t firstRun = m_alloc - m_head < m_count ? m_alloc - m_head : m_count;
        if (firstRun)
            ArrayCopy(data, m_data + m_head, size_t(firstRun) * sizeof(T));
        if (m_count > firstRun)
            ArrayCopy(data + firstRun, m_data, size_t(m_count - firstRun) * sizeof(T));
        MemFree(m_data);
        m_data = data;
        m_alloc = alloc;
        m_head = 0;
    }

    void Push(const T& record) {
        if (m_count == m_alloc) {
            T copy = record; // the record may live in this ring
            Grow(m_count + 1);
            m_data[ISlot(m_count++)] = copy;
        } else {
            m_data[ISlot(m_count++)] = record;
        }
    }
    // The oldest record, or null.
    T* Peek() { return m_count ? &m_data[m_head] : nullptr; }
    // Takes out the oldest record.
    T Pop() {
        ASSERT(m_count);
        T record = m_data[m_head];
        m_head = m_head + 1 == m_alloc ? 0 : m_head + 1;
        --m_count;
        return record;
    }
    // Empties the ring; the block stays.
    void Clear() { m_head = m_count = 0; }

private:
    uint32_t ISlot(uint32_t n) const {
        uint32_t slot = m_head + n;
        return slot >= m_alloc ? slot - m_alloc : slot;
    }

    T* m_data = nullptr;
    uint32_t m_alloc = 0;
    uint32_t m_head = 0; // index of the oldest record
    uint32_t m_count = 0;
    uint32_t m_chunk;
};
