// TArray<T>: a growable array over raw memory. Elements are moved with block copies
// and never constructed or destroyed by the array; elements past the count are
// uninitialised.
#pragma once

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// The growth rule: the next allocation for `wanted` elements given the current
// allocation; doubles `*chunk` once the array passes 16 chunks.
uint32_t ArrayCalcAlloc(uint32_t wanted, uint32_t alloc, uint32_t* chunk);
// Null for 0 bytes. With a block, resizes it in place when the heap can; otherwise
// returns a new block, and the caller copies the elements and frees the old one.
void* ArrayRealloc(void* block, uint64_t bytes);
// Copies whole elements between ranges that must not overlap.
void ArrayCopy(void* dest, const void* source, size_t bytes);

template <class T>
class TArray {
    static_assert(std::is_trivially_copyable_v<T>, "TArray moves its elements as raw bytes");

public:
    static constexpr uint32_t DEFAULT_CHUNK = 16;

    explicit TArray(uint32_t chunk = DEFAULT_CHUNK) : m_chunk(chunk ? chunk : 1) {}
    ~TArray() { MemFree(m_data); }
    TArray(const TArray&) = delete;
    TArray& operator=(const TArray&) = delete;
    TArray(TArray&& other) noexcept
        : m_data(other.m_data), m_alloc(other.m_alloc), m_count(other.m_count),
          m_chunk(other.m_chunk) {
        other.m_data = nullptr;
        other.m_alloc = other.m_count = 0;
    }
    TArray& operator=(TArray&& other) noexcept {
        if (this != &other) {
            MemFree(m_data);
            m_data = other.m_data;
            m_alloc = other.m_alloc;
            m_count = other.m_count;
            m_chunk = other.m_chunk;
            other.m_data = nullptr;
            other.m_alloc = other.m_count = 0;
        }
        return *this;
    }

    uint32_t Count() const { return m_count; }
    uint32_t Alloc() const { return m_alloc; }
    uint32_t Chunk() const { return m_chunk; }
    // The growth step of later allocations (at least 1).
    void SetChunk(uint32_t chunk) { m_chunk = chunk ? chunk : 1; }
    uint32_t Bytes() const { return m_count * static_cast<uint32_t>(sizeof(T)); }
    T* Ptr() { return m_data; }
    const T* Ptr() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    T& operator[](uint32_t index) {
        ASSERT_MSG(index < m_count, "index < m_count");
        return m_data[index];
    }
    const T& operator[](uint32_t index) const {
        ASSERT_MSG(index < m_count, "index < m_count");
        return m_data[index];
    }
    // The last element.
    T* Top() {
        ASSERT_MSG(m_count, "m_count");
        return m_data + m_count - 1;
    }
    const T* Top() const {
        ASSERT_MSG(m_count, "m_count");
        return m_data + m_count - 1;
    }

    // Appends a copy of the element and returns its index.
    uint32_t Add(const T& element) {
        uint32_t index = m_count;
        if (m_alloc < index + 1) {
            // The element may live inside this array: copy it before the block moves.
            T copy = element;
            IGrow(index + 1);
            m_data[index] = copy;
        } else {
            m_data[index] = element;
        }
        m_count = index + 1;
        return index;
    }
    // Appends `count` elements copied from `elements` (which must not lie in this array).
    void Add(const T* elements, uint32_t count) {
        uint32_t old = m_count;
        ASSERT_MSG(count <= UINT32_MAX - old, "count <= UINT32_MAX - m_count");
        SetCount(old + count, old + count);
        if (count)
            ArrayCopy(m_data + old, elements, size_t(count) * sizeof(T));
    }

    // Grows the allocation to at least `minAlloc` by the growth rule, then sets the count.
    void SetCount(uint32_t minAlloc, uint32_t count) {
        if (m_alloc < minAlloc)
            IGrow(minAlloc);
        ASSERT_MSG(count <= m_alloc, "count <= m_alloc");
        m_count = count;
    }
    void SetCount(uint32_t count) { SetCount(count, count); }
    // Lowers the count; the allocation stays.
    void Shrink(uint32_t count) {
        ASSERT_MSG(count <= m_count, "count <= this->m_count");
        m_count = count;
    }

    // Makes the allocation exactly `alloc` elements (0 frees the block), keeping the
    // first min(old count, count) elements, and sets the count.
    void SetAlloc(uint32_t alloc, uint32_t count) {
        ASSERT_MSG(count <= alloc, "count <= alloc");
        if (!alloc) {
            MemFree(m_data);
            m_data = nullptr;
        } else if (alloc != m_alloc) {
            IMove(alloc, count < m_count ? count : m_count);
        }
        m_alloc = alloc;
        m_count = count;
    }
    void SetSize(uint32_t alloc, uint32_t count) { SetAlloc(alloc, count); }

    void Clear() {
        MemFree(m_data);
        m_data = nullptr;
        m_alloc = m_count = 0;
    }

    // For a bit set kept in 32-bit words (bit n is bit n % 32 of word n / 32): clears
    // one bit; a bit beyond the last word changes nothing, and trailing zero words
    // are dropped from the count.
    void ClearBit(uint32_t bit)
        requires std::is_same_v<T, unsigned>
    {
        uint32_t word = bit >> 5;
        if (word >= m_count)
            return;
        m_data[word] &= ~(1u << (bit & 31));
        if (word + 1 == m_count) {
            while (m_count && !m_data[m_count - 1])
                --m_count;
        }
    }

private:
    void IGrow(uint32_t wanted) {
        uint32_t alloc = ArrayCalcAlloc(wanted, m_alloc, &m_chunk);
        IMove(alloc, m_count);
        m_alloc = alloc;
    }
    void IMove(uint32_t alloc, uint32_t keep) {
        T* block = static_cast<T*>(ArrayRealloc(m_data, uint64_t(alloc) * sizeof(T)));
        if (block != m_data) {
            if (keep)
                ArrayCopy(block, m_data, size_t(keep) * sizeof(T));
            MemFree(m_data);
            m_data = block;
        }
    }

    T* m_data = nullptr;
    uint32_t m_alloc = 0;
    uint32_t m_count = 0;
    uint32_t m_chunk;
};
