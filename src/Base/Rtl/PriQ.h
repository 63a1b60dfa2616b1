// TPriQ<T, P>: a binary-heap priority queue of element pointers. Each element carries
// a priority record P (derived from CBasePriority) at a fixed offset; the record
// always holds the element's queue and current heap index, so an owner can take an
// element out of the middle. P::IsPriorityHigher(other) says whether the record
// comes strictly before the other one; the head (index 0) comes first.
//
// Ties: an added element never rises above one that compares equal, but equal
// priorities are not promised first-in, first-out (removals reshuffle them).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"

#include <cstdint>

class CBasePriority {
public:
    bool IsLinked() const { return m_queue != nullptr; }
    uint32_t GetIndex() const { return m_index; }
    const void* GetQueue() const { return m_queue; }

private:
    template <class, class> friend class TPriQ;
    void* m_queue = nullptr; // the queue holding the element, null while in none
    uint32_t m_index = 0;    // its place in that queue's heap
};

// Smaller first, two 32-bit values ordered by the sign of their difference, so
// millisecond times that wrap around still order correctly.
class CPriorityTime : public CBasePriority {
public:
    bool IsPriorityHigher(const CPriorityTime& other) const {
        return int32_t(m_priority - other.m_priority) < 0;
    }
    uint32_t m_priority = 0;
};

// Larger first, as unsigned 32-bit values (sizes).
class CPriorityLarger : public CBasePriority {
public:
    bool IsPriorityHigher(const CPriorityLarger& other) const {
        return m_priority > other.m_priority;
    }
    uint32_t m_priority = 0;
};

template <class T, class P> class TPriQ {
public:
    TPriQ() = default;
    // linkOffset: the byte offset of the priority record inside the element.
    explicit TPriQ(uint32_t linkOffset, uint32_t chunk = TArray<T*>::DEFAULT_CHUNK)
        : m_heap(chunk), m_linkOffset(linkOffset) {}
    ~TPriQ() { Clear(); }
    TPriQ(const TPriQ&) = delete;
    TPriQ& operator=(const TPriQ&) = delete;

    void SetLinkOffset(uint32_t linkOffset) {
        ASSERT_MSG(!m_heap.Count(), "!m_heap.Count()");
        m_linkOffset = linkOffset;
    }

    uint32_t Count() const { return m_heap.Count(); }
    T* Head() const { return m_heap.Count() ? m_heap[0] : nullptr; }
    T* operator[](uint32_t index) const { return m_heap[index]; }
    P* GetPriority(const T* element) const {
        return reinterpret_cast<P*>(reinterpret_cast<uintptr_t>(element) + m_linkOffset);
    }

    // Adds the element, whose priority is already stored in its record.
    void Add(T* element) {
        ASSERT_MSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
        P* priority = GetPriority(element);
        ASSERT(!priority->IsLinked());
        uint32_t index = m_heap.Add(element);
        priority->m_queue = this;
        ISiftUp(element, priority, index);
    }

    // Takes out the element at the heap index and returns it.
    T* Remove(uint32_t index) {
        T* element = m_heap[index];
        P* priority = GetPriority(element);
        priority->m_queue = nullptr;
        priority->m_index = 0;
        uint32_t last = m_heap.Count() - 1;
        T* moved = m_heap[last];
        m_heap.Shrink(last);
        if (index == last)
            return element;
        P* movedPriority = GetPriority(moved);
        index = ISiftUp(moved, movedPriority, index);
        ISiftDown(moved, movedPriority, index);
        return element;
    }
    // Takes the element out when it is in this queue.
    void Unlink(T* element) {
        P* priority = GetPriority(element);
        if (priority->m_queue == this)
            Remove(priority->m_index);
    }
    T* Dequeue() { return m_heap.Count() ? Remove(0) : nullptr; }

    // Unlinks every element and frees the heap.
    void Clear() {
        for (T* element : m_heap) {
            P* priority = GetPriority(element);
            priority->m_queue = nullptr;
            priority->m_index = 0;
        }
        m_heap.Clear();
    }

private:
    // Moves the element up from `index` while it comes strictly before its parent;
    // stores it and returns its final index.
    uint32_t ISiftUp(T* element, P* priority, uint32_t index) {
        T** heap = m_heap.Ptr();
        while (index) {
            uint32_t parent = (index - 1) / 2;
            P* parentPriority = GetPriority(heap[parent]);
            if (!priority->IsPriorityHigher(*parentPriority))
                break;
            heap[index] = heap[parent];
            parentPriority->m_index = index;
            index = parent;
        }
        heap[index] = element;
        priority->m_index = index;
        return index;
    }
    // Moves the element down while a child comes first (the left child on a tie)
    // and the element does not come strictly before it.
    void ISiftDown(T* element, P* priority, uint32_t index) {
        T** heap = m_heap.Ptr();
        uint32_t count = m_heap.Count();
        for (;;) {
            uint32_t child = 2 * index + 1;
            if (child >= count)
                break;
            P* childPriority = GetPriority(heap[child]);
            if (child + 1 < count) {
                P* rightPriority = GetPriority(heap[child + 1]);
                if (rightPriority->IsPriorityHigher(*childPriority)) {
                    ++child;
                    childPriority = rightPriority;
                }
            }
            if (priority->IsPriorityHigher(*childPriority))
                break;
            heap[index] = heap[child];
            childPriority->m_index = index;
            index = child;
        }
        heap[index] = element;
        priority->m_index = index;
    }

    TArray<T*> m_heap;
    uint32_t m_linkOffset = LINK_OFFSET_UNINIT;
};
