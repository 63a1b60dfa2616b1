// TList<T> with TLink<T>: intrusive doubly linked lists. The link lives inside the
// element at a per-list byte offset, so linking never allocates and cannot fail.
//
// A link is {prev: the previous link; next: the next element, or the list's terminator
// link + 1 after the last element}. The low bit of "next" marks the end, so a walk
// needs no list pointer. An unlinked link points to itself (prev = itself,
// next = itself + 1), which makes unlinking it again harmless.
#pragma once

#include "Base/Rtl/Err.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

constexpr uint32_t LINK_OFFSET_UNINIT = 0xDDDDDDDD;

constexpr int LIST_LINK_AFTER = 1;
constexpr int LIST_LINK_BEFORE = 2;

// True for a "next" value that is a terminator mark rather than an element.
inline bool TermCheck(uintptr_t ptr) {
    return ptr & 1;
}
inline bool TermCheck(const void* ptr) {
    return reinterpret_cast<uintptr_t>(ptr) & 1;
}

// The byte offset of a data member of T (which may be declared in a base of T), for
// binding lists to their links. Unlike offsetof it also serves classes that are not
// standard-layout, such as elements that derive from their hash key. Used as
// LinkOffset<Elem>(&Elem::link).
template <class T, class M, class B> inline uint32_t LinkOffset(M B::*member) {
    M T::*inT = member;
    // A pointer to data member holds the member's byte offset (Itanium C++ ABI, which
    // both our compilers follow).
    ptrdiff_t offset;
    static_assert(sizeof(inT) == sizeof(offset));
    std::memcpy(&offset, &inT, sizeof(offset));
    return uint32_t(offset);
}

// Initialises as unlinked the two links that a record carries in its second to
// fifth pointer-sized words (the slot and list links of a hash record).
void ListInitLinks2(void* record);

template <class T> class TList;

template <class T> class TLink {
public:
    TLink() { InitUnlinked(); }
    // An element that dies while linked leaves its list intact.
    ~TLink() { Unlink(); }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    void InitUnlinked() {
        ASSERT_MSG(!(reinterpret_cast<uintptr_t>(this) & 3), "!((unsigned_ptr)this & 3)");
        m_prev = reinterpret_cast<uintptr_t>(this);
        m_next = m_prev + 1;
    }
    bool IsLinked() const { return m_prev != reinterpret_cast<uintptr_t>(this); }

    // The byte offset of this link inside its element, worked out from the previous
    // link (whose "next" is this element); meaningless for an unlinked link.
    uintptr_t CalcLinkOffset() const {
        return reinterpret_cast<uintptr_t>(this) - PrevLink()->m_next;
    }

    // Takes the link out of whatever list holds it; harmless when unlinked.
    void Unlink() {
        if (!IsLinked())
            return;
        IUnlink(CalcLinkOffset());
    }

    TLink* PrevLink() const { return reinterpret_cast<TLink*>(m_prev); }
    // The next link, given the byte offset of the links in this list.
    TLink* NextLink(uintptr_t linkOffset) const {
        return reinterpret_cast<TLink*>(TermCheck(m_next) ? m_next - 1 : m_next + linkOffset);
    }
    // The next element, or null after the last.
    T* Next() const { return TermCheck(m_next) ? nullptr : reinterpret_cast<T*>(m_next); }

private:
    friend class TList<T>;
    template <class, class> friend class THash;

    void IUnlink(uintptr_t linkOffset) {
        PrevLink()->m_next = m_next;
        NextLink(linkOffset)->m_prev = m_prev;
        m_prev = reinterpret_cast<uintptr_t>(this);
        m_next = m_prev + 1;
    }
    // Links this (unlinked) link after `prev`.
    void ILinkAfter(TLink* prev, T* node, uintptr_t linkOffset) {
        uintptr_t next = prev->m_next;
        prev->NextLink(linkOffset)->m_prev = reinterpret_cast<uintptr_t>(this);
        m_prev = reinterpret_cast<uintptr_t>(prev);
        m_next = next;
        prev->m_next = reinterpret_cast<uintptr_t>(node);
    }

    uintptr_t m_prev; // address of the previous link
    uintptr_t m_next; // address of the next element, or terminator link + 1
};

static_assert(sizeof(TLink<int>) == 2 * sizeof(void*));

template <class T> class TList {
public:
    TList() = default;
    explicit TList(uint32_t linkOffset) : m_linkOffset(linkOffset) {}
    // Nodes still linked are unlinked, never freed.
    ~TList() { UnlinkAll(); }
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    // Binds the list to its element type's link; the list must be empty.
    void SetLinkOffset(uint32_t linkOffset) {
        ASSERT_MSG(IsEmpty(), "!Head()");
        m_linkOffset = linkOffset;
    }
    uint32_t GetLinkOffset() const { return m_linkOffset; }

    bool IsEmpty() const { return TermCheck(m_terminator.m_next); }
    T* Head() const { return m_terminator.Next(); }
    T* Tail() const {
        TLink<T>* last = m_terminator.PrevLink();
        return last == &m_terminator ? nullptr : INode(last);
    }
    T* Next(const T* node) const { return GetLink(node)->Next(); }
    T* Prev(const T* node) const {
        TLink<T>* prev = GetLink(node)->PrevLink();
        return prev == &m_terminator ? nullptr : INode(prev);
    }

    TLink<T>* GetLink(const T* node) const {
        ASSERT_MSG(!TermCheck(node), "!TermCheck(ptr)");
        return reinterpret_cast<TLink<T>*>(reinterpret_cast<uintptr_t>(node) + m_linkOffset);
    }

    // Unlinks the node from wherever it is, then links it after or before the
    // existing node; with no existing node, after means at the head and before at
    // the tail.
    void Link(T* node, int linkType = LIST_LINK_BEFORE, T* existingNode = nullptr) {
        ASSERT_MSG(node != existingNode, "node != existingNode");
        ASSERT_MSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
        ASSERT_MSG((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE),
                   "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
        TLink<T>* link = GetLink(node);
        if (link->IsLinked()) {
            ASSERT_MSG(m_linkOffset == link->CalcLinkOffset(), "linkOffset == CalcLinkOffset()");
            link->IUnlink(m_linkOffset);
        }
        TLink<T>* prev;
        if (existingNode) {
            TLink<T>* existing = GetLink(existingNode);
            // The existing node must sit in a list of this link offset.
            ASSERT_MSG(existing->IsLinked() && m_linkOffset == existing->CalcLinkOffset(),
                       "linkOffset == CalcLinkOffset()");
            prev = linkType == LIST_LINK_AFTER ? existing : existing->PrevLink();
        } else {
            prev = linkType == LIST_LINK_AFTER ? &m_terminator : m_terminator.PrevLink();
        }
        link->ILinkAfter(prev, node, m_linkOffset);
    }
    void LinkHead(T* node) { Link(node, LIST_LINK_AFTER, nullptr); }
    void LinkTail(T* node) { Link(node, LIST_LINK_BEFORE, nullptr); }

    // Takes the node out of this list (harmless when it is not linked).
    void Unlink(T* node) {
        TLink<T>* link = GetLink(node);
        if (link->IsLinked())
            link->IUnlink(m_linkOffset);
    }

    // Moves the run from `first` (null: the source's head) up to, not including,
    // `end` (null: to the source's end) out of `list` into this list, after or
    // before `existingNode` (null: at the head or tail as for Link). The nodes keep
    // their order. An empty run (first == end) moves nothing.
    void Splice(TList* list, T* first, T* end, int linkType, T* existingNode) {
        ASSERT_MSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
        ASSERT_MSG(m_linkOffset == list->m_linkOffset, "m_linkOffset == list->m_linkOffset");
        TLink<T>* sourceTerminator = &list->m_terminator;
        ASSERT_MSG(sourceTerminator != &m_terminator, "sourceTerminator != &m_terminator");
        T* firstNode = first ? first : list->Head();
        ASSERT(firstNode);
        if (firstNode == end)
            return;
        TLink<T>* firstLink = GetLink(firstNode);
        TLink<T>* endLink = end ? GetLink(end) : sourceTerminator;
        TLink<T>* lastLink = endLink->PrevLink();
        uintptr_t lastNextNode = lastLink->m_next; // `end`, or the source terminator + 1
        ASSERT(lastNextNode);

        TLink<T>* afterLink; // the run goes between afterLink and beforeLink
        switch (linkType) {
        case LIST_LINK_AFTER:
            afterLink = existingNode ? GetLink(existingNode) : &m_terminator;
            break;
        case LIST_LINK_BEFORE:
            afterLink = (existingNode ? GetLink(existingNode) : &m_terminator)->PrevLink();
            break;
        default:
            ASSERT_NO_VALID_CASE(linkType);
        }
        TLink<T>* beforeLink = afterLink->NextLink(m_linkOffset);
        ASSERT(firstLink != beforeLink);

        // Close the gap in the source.
        TLink<T>* beforeFirst = firstLink->PrevLink();
        beforeFirst->m_next = lastNextNode;
        endLink->m_prev = reinterpret_cast<uintptr_t>(beforeFirst);
        // Open one here.
        lastLink->m_next = afterLink->m_next;
        beforeLink->m_prev = reinterpret_cast<uintptr_t>(lastLink);
        afterLink->m_next = reinterpret_cast<uintptr_t>(firstNode);
        firstLink->m_prev = reinterpret_cast<uintptr_t>(afterLink);
    }

    // Unlinks every node (each link then points to itself); nodes are not freed.
    void UnlinkAll() {
        uintptr_t next = m_terminator.m_next;
        while (!TermCheck(next)) {
            TLink<T>* link = reinterpret_cast<TLink<T>*>(next + m_linkOffset);
            next = link->m_next;
            link->InitUnlinked();
        }
        m_terminator.InitUnlinked();
    }

private:
    T* INode(const TLink<T>* link) const {
        return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(link) - m_linkOffset);
    }

    uint32_t m_linkOffset = LINK_OFFSET_UNINIT;
    TLink<T> m_terminator; // next = the head (or itself + 1), prev = the tail's link
};
