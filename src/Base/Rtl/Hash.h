// THash<T, K>: an intrusive hash table. Each element carries a THashLink<T> (its
// stored hash, a link in its slot's list and a link in the list of all elements)
// and derives from its key class K, which gives GetHash() and operator==. The table
// holds no references and never allocates per element, so adding cannot fail.
#pragma once

#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Str.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// The record an element keeps for its table. Its two links are words 1-4, the layout
// ListInitLinks2 initialises in records that are never constructed.
template <class T> struct THashLink {
    uint32_t m_hash = 0;
    TLink<T> m_slotLink; // in the list of the slot (hash AND mask)
    TLink<T> m_listLink; // in the table's list of all elements, in insertion order
};

// A key of one value, hashed with MemHash over its bytes in memory order (for an
// unsigned value: least significant byte first).
template <class V> class THashKeyVal {
    static_assert(std::is_trivially_copyable_v<V>);

public:
    THashKeyVal() = default;
    explicit THashKeyVal(const V& value) : m_value(value) {}

    uint32_t GetHash() const {
        if constexpr (std::is_integral_v<V> && sizeof(V) == 4) {
            return MemHashU32(static_cast<uint32_t>(m_value));
        } else {
            uint32_t hash;
            MemHash(&hash, &m_value, sizeof(V));
            return hash;
        }
    }
    bool operator==(const THashKeyVal& other) const { return m_value == other.m_value; }

    const V& GetValue() const { return m_value; }
    void SetValue(const V& value) { m_value = value; }

protected:
    V m_value{};
};

// A key of 16-bit text, found regardless of A-Z case. The text is not copied: the
// element keeps it alive while it is in a table.
class CHashKeyStrI {
public:
    CHashKeyStrI() = default;
    explicit CHashKeyStrI(const char16_t* text) : m_text(text) {}

    uint32_t GetHash() const { return StrHashI(m_text, uint32_t(-1)); }
    bool operator==(const CHashKeyStrI& other) const {
        return !StrCmpI(m_text, other.m_text, uint32_t(-1));
    }

    const char16_t* GetString() const { return m_text; }
    void SetString(const char16_t* text) { m_text = text; }

protected:
    const char16_t* m_text = u"";
};

template <class T, class K> class THash {
public:
    // linkOffset: the byte offset of the element's THashLink<T>. slotCount: the
    // starting slot count (a power of two, at least 2). slotLimit: the largest slot
    // count that Add's growth may reach.
    explicit THash(uint32_t linkOffset, uint32_t slotCount = 8, uint32_t slotLimit = 1024)
        : m_fullList(linkOffset + uint32_t(offsetof(THashLink<T>, m_listLink))),
          m_hashOffset(linkOffset + uint32_t(offsetof(THashLink<T>, m_hash))),
          m_slotOffset(linkOffset + uint32_t(offsetof(THashLink<T>, m_slotLink))),
          m_slotLimit(slotLimit) {
        static_assert(offsetof(THashLink<T>, m_slotLink) == sizeof(void*));
        SetSlotCount(slotCount);
    }
    // Unlinks every element (the owner frees them) and frees the slots.
    ~THash() {
        UnlinkAll();
        MemFree(m_slots);
        m_slots = nullptr;
        m_slotMask = 0;
    }
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;

    uint32_t GetSlotCount() const { return m_slotMask + 1; }

    // Rebuilds the slots: every element, in insertion order, goes to the tail of the
    // list of slot (its stored hash AND (count - 1)).
    void SetSlotCount(uint32_t count) {
        ASSERT(!(count & (count - 1)));
        ASSERT(count >= 2);
        if (m_slots && count == m_slotMask + 1)
            return;
        auto slots = static_cast<TLink<T>*>(MemAlloc(size_t(count) * sizeof(TLink<T>)));
        for (uint32_t i = 0; i < count; ++i)
            new (&slots[i]) TLink<T>;
        MemFree(m_slots);
        m_slots = slots;
        m_slotMask = count - 1;
        // The old slot lists are gone: each element's slot link is simply rewritten.
        for (T* node = m_fullList.Head(); node; node = m_fullList.Next(node)) {
            TLink<T>* slot = &m_slots[IHash(node) & m_slotMask];
            ISlotLink(node)->ILinkAfter(slot->PrevLink(), node, m_slotOffset);
        }
    }

    // Stores the hash and links the node at the tail of its slot and of the full
    // list, first doubling the slots when that slot already holds 4 or more
    // elements and the doubled count stays within the limit. A node already in a
    // table is taken out of it first.
    void Add(T* node, uint32_t hash) {
        Remove(node);
        *reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(node) + m_hashOffset) = hash;
        TLink<T>* slot = &m_slots[hash & m_slotMask];
        if (uint64_t(m_slotMask + 1) * 2 <= m_slotLimit && ISlotHolds4(slot)) {
            SetSlotCount((m_slotMask + 1) * 2);
            slot = &m_slots[hash & m_slotMask];
        }
        m_fullList.LinkTail(node);
        ISlotLink(node)->ILinkAfter(slot->PrevLink(), node, m_slotOffset);
    }
    void Add(T* node) { Add(node, static_cast<const K&>(*node).GetHash()); }

    // The first element, in insertion order, whose key equals the key.
    T* Find(const K& key) const { return Find(key, key.GetHash()); }
    T* Find(const K& key, uint32_t hash) const {
        uintptr_t next = m_slots[hash & m_slotMask].m_next;
        while (!TermCheck(next)) {
            T* node = reinterpret_cast<T*>(next);
            if (IHash(node) == hash && static_cast<const K&>(*node) == key)
                return node;
            next = ISlotLink(node)->m_next;
        }
        return nullptr;
    }

    // Takes the node out of the table (harmless when it is in none).
    void Remove(T* node) {
        TLink<T>* slotLink = ISlotLink(node);
        if (slotLink->IsLinked())
            slotLink->IUnlink(m_slotOffset);
        m_fullList.Unlink(node);
    }

    // Unlinks every element; the slots stay.
    void UnlinkAll() {
        for (T* node = m_fullList.Head(); node; node = m_fullList.Next(node))
            ISlotLink(node)->InitUnlinked();
        for (uint32_t i = 0; m_slots && i <= m_slotMask; ++i)
            m_slots[i].InitUnlinked();
        m_fullList.UnlinkAll();
    }

    // Every element in insertion order.
    T* Head() const { return m_fullList.Head(); }
    T* Next(const T* node) const { return m_fullList.Next(node); }
    bool IsEmpty() const { return m_fullList.IsEmpty(); }

private:
    uint32_t IHash(const T* node) const {
        return *reinterpret_cast<const uint32_t*>(reinterpret_cast<uintptr_t>(node) + m_hashOffset);
    }
    TLink<T>* ISlotLink(const T* node) const {
        return reinterpret_cast<TLink<T>*>(reinterpret_cast<uintptr_t>(node) + m_slotOffset);
    }
    bool ISlotHolds4(const TLink<T>* slot) const {
        uintptr_t next = slot->m_next;
        for (int n = 0; n < 4; ++n) {
            if (TermCheck(next))
                return false;
            next = ISlotLink(reinterpret_cast<T*>(next))->m_next;
        }
        return true;
    }

    TList<T> m_fullList;
    uint32_t m_hashOffset;
    uint32_t m_slotOffset;
    TLink<T>* m_slots = nullptr; // slotMask + 1 terminators, rebuilt rather than moved
    uint32_t m_slotMask = 0;
    uint32_t m_slotLimit;
};
