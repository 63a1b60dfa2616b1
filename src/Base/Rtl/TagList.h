// TTagList<T>: a list of (tag, value) pairs in insertion order, with its own pool of
// free nodes so that removing and adding again does not go back to the heap. Values
// are copied as bytes, never constructed or destroyed.
#pragma once

#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

template <class T> class TTagList {
    static_assert(std::is_trivially_copyable_v<T>, "TTagList copies its values as raw bytes");

public:
    struct CNode {
        TLink<CNode> m_link;
        uint32_t m_tag;
        T m_value;
    };

    TTagList() : m_list(offsetof(CNode, m_link)), m_free(offsetof(CNode, m_link)) {}
    ~TTagList() {
        Clear();
        while (CNode* node = m_free.Head()) {
            m_free.Unlink(node);
            MemFree(node);
        }
    }
    TTagList(const TTagList&) = delete;
    TTagList& operator=(const TTagList&) = delete;

    uint32_t Count() const { return m_count; }
    CNode* Head() const { return m_list.Head(); }
    CNode* Next(const CNode* node) const { return m_list.Next(node); }

    // Appends a pair and returns its node.
    CNode* Add(uint32_t tag, const T& value) {
        CNode* node = m_free.Head();
        if (node)
            m_free.Unlink(node);
        else
            node = new (MemAlloc(sizeof(CNode))) CNode;
        node->m_tag = tag;
        node->m_value = value;
        m_list.LinkTail(node);
        ++m_count;
        return node;
    }
    // The first pair with the tag, or null.
    CNode* Find(uint32_t tag) const {
        for (CNode* node = m_list.Head(); node; node = m_list.Next(node)) {
            if (node->m_tag == tag)
                return node;
        }
        return nullptr;
    }
    uint32_t CountTag(uint32_t tag) const {
        uint32_t n = 0;
        for (CNode* node = m_list.Head(); node; node = m_list.Next(node))
            n += node->m_tag == tag;
        return n;
    }
    // Returns the node to the pool.
    void Remove(CNode* node) {
        m_list.Unlink(node);
        m_free.LinkHead(node);
        --m_count;
    }
    // Removes the first pair with the tag; false when there is none.
    bool RemoveTag(uint32_t tag) {
        CNode* node = Find(tag);
        if (node)
            Remove(node);
        return node != nullptr;
    }
    // Returns every node to the pool.
    void Clear() {
        while (CNode* node = m_list.Head())
            Remove(node);
    }

private:
    TList<CNode> m_list;
    TList<CNode> m_free;
    uint32_t m_count = 0;
};
