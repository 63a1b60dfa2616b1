// TBTree<T>: a B-tree of fixed-size items ordered by a compare procedure. Items are
// copied into blocks of the tree's own pool; nodes hold up to 16 item pointers and
// 17 children, and every node but the root holds at least 8 items. Equal items are
// allowed: a new one goes to the right of the items it equals.
//
// Iteration runs from the largest item downwards; while an iterator is live the tree
// must not change ("!m_iterators").
#pragma once

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Negative, 0 or positive as item a orders before, with or after item b.
using FBTreeCompare = int (*)(const void* a, const void* b, uintptr_t user);

constexpr uint32_t BTREE_MAX_ITEMS = 16;
constexpr uint32_t BTREE_MIN_ITEMS = 8; // every node but the root
constexpr uint32_t BTREE_MAX_DEPTH = 32;

struct BTreeNode {
    uint32_t count;                        // items held: 1..16 (0 only transiently)
    BTreeNode* child[BTREE_MAX_ITEMS + 1]; // null in leaves; child i lies between items i - 1 and i
    void* item[BTREE_MAX_ITEMS];           // blocks of the tree's pool
};

class CBTreeIter;

class CBTreeBase {
public:
    CBTreeBase(FBTreeCompare compare, uint32_t itemBytes);
    // Frees every node and item, then empties the pool.
    ~CBTreeBase();
    CBTreeBase(const CBTreeBase&) = delete;
    CBTreeBase& operator=(const CBTreeBase&) = delete;

    // Copies the item into a new block and inserts it in order; returns the copy.
    void* Insert(const void* item, uintptr_t user = 0);
    // Removes one item that compares equal to the key; false when there is none.
    bool Delete(const void* key, uintptr_t user = 0);
    // An item that compares equal to the key (by `compare`, or the tree's own when
    // null), or null.
    void* Find(const void* key, FBTreeCompare compare = nullptr, uintptr_t user = 0) const;
    // The smallest item not ordered before the key, or null.
    void* FindCeil(const void* key, uintptr_t user = 0) const;
    // The largest item ordered before the key, or null.
    void* FindFloor(const void* key, uintptr_t user = 0) const;
    // Frees every node and every item (the pool keeps its blocks for reuse).
    void Clear();

    const BTreeNode* GetRoot() const { return m_root; }
    uint32_t GetIterators() const { return m_iterators; }

private:
    friend class CBTreeIter;

    BTreeNode* INodeNew();
    void IFreeNode(BTreeNode* node);
    bool IDelete(BTreeNode* node, const void* key, uintptr_t user, void** removed);
    void* IRemoveFirst(BTreeNode* node);
    void IRepair(BTreeNode* parent, uint32_t index);
    void IMerge(BTreeNode* parent, uint32_t index);

    BTreeNode* m_root = nullptr;
    FBTreeCompare m_compare;
    CBlockPool m_pool; // item blocks, tagged "BTreeSpare"
    uint32_t m_itemBytes;
    uint32_t m_iterators = 0;
};

// Walks a tree from its largest item down. Starting registers the iterator with the
// tree; releasing it, or running past the smallest item, unregisters it.
class CBTreeIter {
public:
    CBTreeIter() = default;
    ~CBTreeIter() { Release(); }
    CBTreeIter(const CBTreeIter&) = delete;
    CBTreeIter& operator=(const CBTreeIter&) = delete;

    // The largest item, or null for an empty tree.
    void* Start(CBTreeBase* tree);
    // The next smaller item, or null after the smallest.
    void* Prev();
    void Release();

private:
    struct Pos {
        const BTreeNode* node;
        uint32_t index; // items of the node not yet given
    };
    void IPushRight(const BTreeNode* node);

    CBTreeBase* m_tree = nullptr;
    uint32_t m_depth = 0;
    Pos m_stack[BTREE_MAX_DEPTH];
};

template <class T> class TBTree : public CBTreeBase {
    static_assert(std::is_trivially_copyable_v<T>, "TBTree copies its items as raw bytes");

public:
    explicit TBTree(FBTreeCompare compare) : CBTreeBase(compare, sizeof(T)) {}

    T* Insert(const T& item, uintptr_t user = 0) {
        return static_cast<T*>(CBTreeBase::Insert(&item, user));
    }
    bool Delete(const T& key, uintptr_t user = 0) { return CBTreeBase::Delete(&key, user); }
    T* Find(const void* key, FBTreeCompare compare = nullptr, uintptr_t user = 0) const {
        return static_cast<T*>(CBTreeBase::Find(key, compare, user));
    }
    T* FindCeil(const T& key, uintptr_t user = 0) const {
        return static_cast<T*>(CBTreeBase::FindCeil(&key, user));
    }
    T* FindFloor(const T& key, uintptr_t user = 0) const {
        return static_cast<T*>(CBTreeBase::FindFloor(&key, user));
    }
};
