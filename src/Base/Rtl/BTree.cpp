/*
 * Sorted nodes hold pointers to pooled copies of the items; full nodes split and short ones borrow
 * or merge, so the leaves stay at one depth. Insertion records its way down to a leaf and carries
 * splits back up that path, while deletion recurses down and repairs children as it returns. Both
 * shift item pointers between nodes but leave the blocks in place, so a pointer from Insert holds
 * until that item is deleted or the tree cleared. An iterator keeps its own stack of node
 * positions, which a change would leave stale, so Insert, Delete and Clear assert that no iterator
 * is registered.
 */
#include "Base/Rtl/BTree.h"

#include "Base/Rtl/Mem.h"

#include <cstring>

namespace {
// Pool blocks hold a free-list link when unused, and items of 8-byte types stay aligned.
uint32_t IBTreeBlockBytes(uint32_t itemBytes) {
    uint32_t bytes = itemBytes < sizeof(void*) ? uint32_t(sizeof(void*)) : itemBytes;
    // Rounds up to a multiple of 8: a 4-byte item takes 8 bytes, a 12-byte one 16.
    return (bytes + 7) & ~7u;
}

bool IBTreeIsLeaf(const BTreeNode* node) {
    return !node->child[0];
}
} // namespace

CBTreeBase::CBTreeBase(FBTreeCompare compare, uint32_t itemBytes)
    : m_compare(compare), m_itemBytes(itemBytes) {
    ASSERT(compare);
}

CBTreeBase::~CBTreeBase() {
    Clear();
    m_pool.Clear();
}

// Only the child slots are cleared, because a null child 0 is what marks a leaf. Item slots from
// count upwards stay uninitialised and must not be read.
BTreeNode* CBTreeBase::INodeNew() {
    auto node = static_cast<BTreeNode*>(MemAlloc(sizeof(BTreeNode)));
    node->count = 0;
    std::memset(node->child, 0, sizeof(node->child));
    return node;
}

void CBTreeBase::IFreeNode(BTreeNode* node) {
    if (!IBTreeIsLeaf(node)) {
        // An inner node has one more child than items, hence the <=. The node itself is freed
        // last, as its count and pointers drive both loops.
        for (uint32_t i = 0; i <= node->count; ++i)
            IFreeNode(node->child[i]);
    }
    for (uint32_t i = 0; i < node->count; ++i)
        m_pool.Free(node->item[i]);
    MemFree(node);
}

void CBTreeBase::Clear() {
    ASSERT(!m_iterators);
    if (m_root)
        IFreeNode(m_root);
    m_root = nullptr;
}

void* CBTreeBase::Insert(const void* item, uintptr_t user) {
    ASSERT(!m_iterators);
    void* block = m_pool.Alloc(IBTreeBlockBytes(m_itemBytes), "BTreeSpare");
    // The descent compares this copy, so the caller's item is not read again after this line.
    std::memcpy(block, item, m_itemBytes);
    if (!m_root) {
        m_root = INodeNew();
        m_root->count = 1;
        m_root->item[0] = block;
        return block;
    }

    // Descend, always to the right of items that are not greater than the new one.
    struct {
        BTreeNode* node;
        uint32_t pos;
    } path[BTREE_MAX_DEPTH];
    uint32_t depth = 0;
    BTreeNode* node = m_root;
    uint32_t pos;
    for (;;) {
        // Finds the first item greater than the new one. With 10, 20, 20, 30 and a new 20, mid 2
        // moves lo to 3, then mid 3 moves hi to 3, so pos is 3, after both equals.
        uint32_t lo = 0, hi = node->count;
        while (lo < hi) {
            uint32_t mid = (lo + hi) >> 1;
            if (m_compare(block, node->item[mid], user) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        pos = lo;
        if (IBTreeIsLeaf(node))
            break;
        ASSERT(depth < BTREE_MAX_DEPTH);
        path[depth].node = node;
        path[depth++].pos = pos;
        node = node->child[pos];
    }

    // Insert (item, right child) at pos, splitting full nodes on the way up.
    void* up = block;
    // Null at leaf level, where the child slots stay null throughout. After a split it is the new
    // sibling, which belongs directly to the right of `up`.
    BTreeNode* right = nullptr;
    for (;;) {
        uint32_t count = node->count;
        if (count < BTREE_MAX_ITEMS) {
            // Child pos keeps its place, since it is the left half of any split below; only the
            // children after it make room.
            std::memmove(&node->item[pos + 1], &node->item[pos], (count - pos) * sizeof(void*));
            std::memmove(&node->child[pos + 2], &node->child[pos + 1],
                         (count - pos) * sizeof(BTreeNode*));
            node->item[pos] = up;
            node->child[pos + 1] = right;
            node->count = count + 1;
            return block;
        }
        // 17 items: the left node keeps 8, the middle one moves up, the right takes 8.
        void* items[BTREE_MAX_ITEMS + 1];
        // Lays out the overfull node in order before cutting it. With pos 3, old items 3 to 15
        // land in slots 4 to 16, so the item that moves up from slot 8 is old item 7.
        BTreeNode* kids[BTREE_MAX_ITEMS + 2];
        std::memcpy(items, node->item, pos * sizeof(void*));
        items[pos] = up;
        std::memcpy(items + pos + 1, node->item + pos, (count - pos) * sizeof(void*));
        std::memcpy(kids, node->child, (pos + 1) * sizeof(BTreeNode*));
        kids[pos + 1] = right;
        std::memcpy(kids + pos + 2, node->child + pos + 1, (count - pos) * sizeof(BTreeNode*));

        BTreeNode* sibling = INodeNew();
        constexpr uint32_t half = BTREE_MIN_ITEMS;
        std::memcpy(node->item, items, half * sizeof(void*));
        std::memcpy(node->child, kids, (half + 1) * sizeof(BTreeNode*));
        // These children now belong to the sibling, so the left node must not keep links to them.
        std::memset(node->child + half + 1, 0, (BTREE_MAX_ITEMS - half) * sizeof(BTreeNode*));
        node->count = half;
        std::memcpy(sibling->item, items + half + 1, half * sizeof(void*));
        std::memcpy(sibling->child, kids + half + 1, (half + 1) * sizeof(BTreeNode*));
        sibling->count = half;
        up = items[half];
        right = sibling;

        if (!depth) {
            // The root itself was split, so the tree gains a level at the top and every leaf gets
            // deeper by one. The new root starts with a single item, which is why the minimum
            // cannot apply to it.
            BTreeNode* root = INodeNew();
            root->count = 1;
            root->item[0] = up;
            root->child[0] = node;
            root->child[1] = right;
            m_root = root;
            return block;
        }
        // Back in the parent, pos is the child that was descended into, so `up` goes in at pos and
        // the sibling at pos + 1.
        --depth;
        node = path[depth].node;
        pos = path[depth].pos;
    }
}

// The key is passed as the first argument and the item as the second, so a caller's procedure may
// take a key of another type, provided it agrees with the tree's order. Among equal items it
// returns the first one the search meets, not necessarily the leftmost.
void* CBTreeBase::Find(const void* key, FBTreeCompare compare, uintptr_t user) const {
    if (!compare)
        compare = m_compare;
    for (const BTreeNode* node = m_root; node;) {
        uint32_t lo = 0, hi = node->count;
        while (lo < hi) {
            uint32_t mid = (lo + hi) >> 1;
            int c = compare(key, node->item[mid], user);
            if (c > 0)
                lo = mid + 1;
            else if (c < 0)
                hi = mid;
            else
                return node->item[mid];
        }
        node = node->child[lo];
    }
    return nullptr;
}

void* CBTreeBase::FindCeil(const void* key, uintptr_t user) const {
    void* best = nullptr;
    for (const BTreeNode* node = m_root; node;) {
        uint32_t i = 0;
        while (i < node->count && m_compare(node->item[i], key, user) < 0)
            ++i;
        // Child i holds items that come before item i, so a match found deeper is closer to the
        // key and replaces this one. Among equals the leftmost wins.
        if (i < node->count)
            best = node->item[i];
        node = node->child[i];
    }
    return best;
}

void* CBTreeBase::FindFloor(const void* key, uintptr_t user) const {
    void* best = nullptr;
    for (const BTreeNode* node = m_root; node;) {
        uint32_t i = 0;
        while (i < node->count && m_compare(node->item[i], key, user) < 0)
            ++i;
        // Item i - 1 is the last one before the key, and child i lies after it, so a deeper match
        // is larger and replaces it. For key 20 among 10, 20, 30, i stops at 1 and best is 10.
        if (i)
            best = node->item[i - 1];
        node = node->child[i];
    }
    return best;
}

bool CBTreeBase::Delete(const void* key, uintptr_t user) {
    ASSERT(!m_iterators);
    if (!m_root)
        return false;
    void* removed;
    if (!IDelete(m_root, key, user, &removed))
        return false;
    // Freed only after the search is over, since the pool overwrites the start of the block with
    // its link and the key may point into that block.
    m_pool.Free(removed);
    if (!m_root->count) {
        // An empty root is replaced by its only child.
        BTreeNode* old = m_root;
        // A merge of the root's last two children leaves the merged node in child 0. A leaf root
        // that lost its last item has null there, which makes the tree empty.
        m_root = old->child[0];
        MemFree(old);
    }
    return true;
}

// A repair may take an item from the node it works in, leaving that node short in turn; the caller
// one level up then repairs it. The root has no caller to do so and is checked in Delete.
bool CBTreeBase::IDelete(BTreeNode* node, const void* key, uintptr_t user, void** removed) {
    uint32_t lo = 0, hi = node->count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) >> 1;
        int c = m_compare(key, node->item[mid], user);
        if (c > 0) {
            lo = mid + 1;
        } else if (c < 0) {
            hi = mid;
        } else {
            *removed = node->item[mid];
            if (IBTreeIsLeaf(node)) {
                --node->count;
                std::memmove(&node->item[mid], &node->item[mid + 1],
                             (node->count - mid) * sizeof(void*));
            } else {
                // Exchanged with its in-order successor, whose leaf then loses it.
                node->item[mid] = IRemoveFirst(node->child[mid + 1]);
                // Slot mid must already hold the successor, because the repair may use it as the
                // separator.
                IRepair(node, mid + 1);
            }
            return true;
        }
    }
    if (IBTreeIsLeaf(node) || !IDelete(node->child[lo], key, user, removed))
        return false;
    IRepair(node, lo);
    return true;
}

void* CBTreeBase::IRemoveFirst(BTreeNode* node) {
    if (IBTreeIsLeaf(node)) {
        void* first = node->item[0];
        --node->count;
        std::memmove(&node->item[0], &node->item[1], node->count * sizeof(void*));
        return first;
    }
    // The leftmost leaf gives up its item, and each level repairs its child 0 on the way back.
    void* first = IRemoveFirst(node->child[0]);
    IRepair(node, 0);
    return first;
}

// A child left with fewer than 8 items borrows through the parent from a sibling with
// 9 or more (the left one first), or else merges with a sibling.
void CBTreeBase::IRepair(BTreeNode* parent, uint32_t index) {
    BTreeNode* node = parent->child[index];
    if (node->count >= BTREE_MIN_ITEMS)
        return;
    if (index) {
        BTreeNode* left = parent->child[index - 1];
        if (left->count > BTREE_MIN_ITEMS) {
            // The left sibling's last item goes up, the separator comes down.
            std::memmove(&node->item[1], &node->item[0], node->count * sizeof(void*));
            std::memmove(&node->child[1], &node->child[0], (node->count + 1) * sizeof(BTreeNode*));
            node->item[0] = parent->item[index - 1];
            // The left sibling's last child holds items between its last item and the separator,
            // so it moves along as the first child here.
            node->child[0] = left->child[left->count];
            ++node->count;
            parent->item[index - 1] = left->item[left->count - 1];
            left->child[left->count] = nullptr;
            --left->count;
            return;
        }
    }
    if (index < parent->count) {
        BTreeNode* right = parent->child[index + 1];
        if (right->count > BTREE_MIN_ITEMS) {
            // The right sibling's first item goes up, the separator comes down.
            node->item[node->count] = parent->item[index];
            node->child[node->count + 1] = right->child[0];
            ++node->count;
            parent->item[index] = right->item[0];
            --right->count;
            std::memmove(&right->item[0], &right->item[1], right->count * sizeof(void*));
            std::memmove(&right->child[0], &right->child[1],
                         (right->count + 1) * sizeof(BTreeNode*));
            right->child[right->count + 1] = nullptr;
            return;
        }
    }
    // No neighbour can spare an item, so the sizes are at most 7 + 1 + 8 = 16 and the merged node
    // fits. Child 0 has no left sibling and absorbs its right one.
    IMerge(parent, index ? index - 1 : 0);
}

// Merges child index + 1 and the separating item into child index.
void CBTreeBase::IMerge(BTreeNode* parent, uint32_t index) {
    BTreeNode* left = parent->child[index];
    BTreeNode* right = parent->child[index + 1];
    uint32_t n = left->count;
    left->item[n] = parent->item[index];
    std::memcpy(&left->item[n + 1], right->item, right->count * sizeof(void*));
    std::memcpy(&left->child[n + 1], right->child, (right->count + 1) * sizeof(BTreeNode*));
    left->count = n + 1 + right->count;
    MemFree(right);
    // Lowered first, so the moves below count from the new value: with 10 items and index 3 it
    // becomes 9, and 6 items and 6 children shift left.
    --parent->count;
    std::memmove(&parent->item[index], &parent->item[index + 1],
                 (parent->count - index) * sizeof(void*));
    std::memmove(&parent->child[index + 1], &parent->child[index + 2],
                 (parent->count - index) * sizeof(BTreeNode*));
    parent->child[parent->count + 1] = nullptr;
}

// Stacks a node and its chain of last children, each with all its items still to give, so the
// largest item ends up on top.
void CBTreeIter::IPushRight(const BTreeNode* node) {
    for (; node; node = node->child[node->count]) {
        ASSERT(m_depth < BTREE_MAX_DEPTH);
        m_stack[m_depth++] = {node, node->count};
    }
}

void* CBTreeIter::Start(CBTreeBase* tree) {
    // Leaves any earlier tree first, so that its iterator count drops before this one registers
    // elsewhere.
    Release();
    m_tree = tree;
    ++tree->m_iterators;
    m_depth = 0;
    IPushRight(tree->m_root);
    return Prev();
}

void* CBTreeIter::Prev() {
    while (m_depth) {
        Pos& top = m_stack[m_depth - 1];
        // This node has given all its items; the walk resumes in the parent below it on the stack.
        if (!top.index) {
            --m_depth;
            continue;
        }
        --top.index;
        const BTreeNode* node = top.node;
        uint32_t index = top.index;
        // The items left of this one, largest first, come next.
        IPushRight(node->child[index]);
        return node->item[index];
    }
    // Reaching the end unregisters the iterator, so the tree may change again without an explicit
    // Release. Further calls return null.
    Release();
    return nullptr;
}

void CBTreeIter::Release() {
    if (m_tree) {
        --m_tree->m_iterators;
        m_tree = nullptr;
    }
    m_depth = 0;
}
