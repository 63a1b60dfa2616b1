/*
 * Builds the triangle meshes of terrain chunks so that leaf boxes of different sizes meet without
 * gaps. Each leaf of a chunk's box tree has a binary tree of triangles, kept as one bit a node in
 * the tree's TriMap. Triangulate refines leaves beside more finely split boxes, and splits that
 * reach the chunk's border are listed and queued as stitch jobs. SendSplits carries a list out in
 * the neighbour, which can queue further jobs, and Model turns the bits into vertex indices, so
 * the splits must be in place before it runs. The module scratch is shared, so two chunks cannot
 * be worked at the same time.
 */
#include "Engine/Map/Terrain/TrnLod.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

namespace {

// A split still to be forced: the box that must be matched and the side of it from which the split
// comes.
struct TrnWorkPair {
    uint16_t box;
    uint8_t edge;
};

// Module scratch: one triangulation at a time.
struct TrnTriScratch {
    // Can grow while TrnForceWorkList walks it.
    TArray<TrnWorkPair> work;
    TArray<uint16_t> indices;
    // Triangulate and SendSplits set this and the two members below before any split is forced.
    // The pointers are borrowed for that call.
    TrnChunk* chunk = nullptr; // the chunk whose tree the splits go to
    Coord2u grid = {};
    TArray<TrnStitchJob>* stitches = nullptr;
} s_trnTri;

// Takes exactly one edge code; a combination of them ends in the assert.
uint32_t TrnEdgeDirection(uint8_t edge) {
    switch (edge) {
    case EDGE_LEFT: return TRN_DIR_LEFT;
    case EDGE_RIGHT: return TRN_DIR_RIGHT;
    case EDGE_TOP: return TRN_DIR_UP;
    case EDGE_BOTTOM: return TRN_DIR_DOWN;
    }
    ASSERT_MSG(false, "No valid case for switch variable 'edge'");
    return 0;
}

// Swaps bit 0 with bit 1 and bit 2 with bit 3, and keeps the upper four: 0x1 becomes 0x2 and 0x8
// becomes 0x4.
uint8_t TrnOppositeEdge(uint8_t edge) {
    return uint8_t((edge & 0xF0) | ((edge & 0x5) << 1) | ((edge & 0xA) >> 1));
}

// The edge code that receives splits sent towards `direction`.
uint8_t TrnReceivingEdge(uint32_t direction) {
    // Indexed by direction: what is sent left arrives at the receiver's right side.
    const uint8_t codes[DIRECTIONS] = {EDGE_RIGHT, EDGE_LEFT, EDGE_BOTTOM, EDGE_TOP};
    return codes[direction];
}

// A box of size s has 2 * s * s smallest triangles, and with both roots and all levels between
// that makes 4 * s * s - 2 nodes. Size 1 has just the two roots, size 2 has 2 + 4 + 8 = 14.
uint32_t TrnNodeCount(uint32_t box) {
    uint32_t s = g_trnTables.boxes[box].size;
    return 4 * s * s - 2;
}

// Each box has its own run of bits from triOffset on. The node must be below TrnNodeCount(box), or
// the bit belongs to something else.
bool TrnTriBit(const TrnBoxTree& tree, uint32_t box, uint32_t node) {
    uint32_t bit = g_trnTables.boxes[box].triOffset + node;
    return (tree.TriMap()[bit / 8] >> (bit % 8)) & 1;
}

void TrnTriMark(TrnBoxTree& tree, uint32_t box, uint32_t node) {
    uint32_t bit = g_trnTables.boxes[box].triOffset + node;
    tree.TriMap()[bit / 8] |= uint8_t(1u << (bit % 8));
}

// The children of n are 2n + 2 and 2n + 3. The range test comes first because the smallest
// triangles have none: in a box of size 2, node 5 has 12 and 13, but node 6 would need 14 and 15.
bool TrnIsTriSplit(const TrnBoxTree& tree, uint32_t box, uint32_t node) {
    return 2 * node + 3 < TrnNodeCount(box) && (TrnTriBit(tree, box, 2 * node + 2) || TrnTriBit(tree, box, 2 * node + 3));
}

// Splits node n of the leaf box's bintree; true when a missing ancestor had to be split.
bool SplitTri(TrnBoxTree& tree, uint32_t box, uint32_t node) {
    // Splitting a node twice asserts, so callers ask TrnIsTriSplit first, and check the range
    // where the node may be one of the smallest.
    ASSERT_MSG(!TrnIsTriSplit(tree, box, node), "!triMap.IsTriSplit(triIndex)");
    ASSERT(2 * node + 3 < TrnNodeCount(box));
    bool ancestor = false;
    // Each pass climbs to the nearest node that exists and adds its two children. For node 14 with
    // only the roots set it climbs 6, 2, 0 and adds 2 and 3, then 6 and 7, then 14 and 15. The
    // roots must be marked, or the climb runs into the assert.
    while (!TrnTriBit(tree, box, node)) {
        // Create the topmost missing level first, then look again.
        uint32_t p = (node - 2) / 2;
        while (!TrnTriBit(tree, box, p)) {
            ASSERT_MSG(p >= 2, "success");
            p = (p - 2) / 2;
        }
        TrnTriMark(tree, box, 2 * p + 2);
        TrnTriMark(tree, box, 2 * p + 3);
        ancestor = true;
    }
    TrnTriMark(tree, box, 2 * node + 2);
    TrnTriMark(tree, box, 2 * node + 3);
    return ancestor;
}

// Gives null at the border of the grid, whatever neighbours[d] holds there.
TrnChunk* TrnNeighbourOn(TrnChunk* chunk, const Coord2u& grid, uint32_t d) {
    bool ends = (d == TRN_DIR_LEFT && chunk->x == 0) || (d == TRN_DIR_RIGHT && chunk->x + 1 >= grid.x) ||
                (d == TRN_DIR_UP && chunk->y == 0) || (d == TRN_DIR_DOWN && chunk->y + 1 >= grid.y);
    return ends ? nullptr : chunk->neighbours[d];
}

bool TrnSplitListHas(const TrnSplitList& list, uint32_t value) {
    for (const TrnSplitNode* n = list.head; n; n = n->next)
        if (n->value == value)
            return true;
    return false;
}

// The children of box p are 4p + 1 to 4p + 4, in the order top left, top right, bottom left,
// bottom right. Box 0 is no child, so the answer means nothing for it.
bool TrnIsTopLeftOrBottomRight(uint32_t box) {
    uint32_t slot = (box - 1) % 4;
    return slot == 0 || slot == 3;
}

// A split of box p's node f reached p's border: the box across owes a matching split.
void TrnRecordAcrossEdge(uint32_t p, uint32_t f) {
    // The place of p in its parent and the low bit of f tell which side was reached: a top-right
    // box with odd f gives the right side. Box 0 is treated like a top-left one.
    uint32_t slot = p ? (p - 1) % 4 : 0;
    const uint8_t sides[4][2] = {{EDGE_LEFT, EDGE_TOP}, {EDGE_TOP, EDGE_RIGHT}, {EDGE_BOTTOM, EDGE_LEFT},
                                 {EDGE_RIGHT, EDGE_BOTTOM}};
    uint8_t edge = sides[slot][f & 1];
    uint32_t d = TrnEdgeDirection(edge);
    TrnChunk* chunk = s_trnTri.chunk;
    const TrnBoxInfo& box = g_trnTables.boxes[p];
    uint32_t across = box.adjacent[d];
    // The side lies inside the chunk, so the box across is in the same tree. It is queued, not
    // split at once, since its leaf may still be waiting for TrnTriangulateLeaf, which clears its
    // bits.
    if (!(box.edgeMask & (1u << d))) {
        if (!chunk->treeA.IsSplit(across))
            s_trnTri.work.Add({uint16_t(across), TrnOppositeEdge(edge)});
        return;
    }
    bool ends = (d == TRN_DIR_LEFT && chunk->x == 0) || (d == TRN_DIR_RIGHT && chunk->x + 1 >= s_trnTri.grid.x) ||
                (d == TRN_DIR_UP && chunk->y == 0) || (d == TRN_DIR_DOWN && chunk->y + 1 >= s_trnTri.grid.y);
    if (ends)
        return;
    // Each box is listed once; Triangulate compares list lengths and relies on this.
    if (!TrnSplitListHas(chunk->splits[d], across))
        TrnSplitListAdd(&chunk->splits[d], across);
    TrnChunk* n = chunk->neighbours[d];
    // Tells the built neighbour that splits await it on the side facing this chunk, which
    // RequestNeighbourSplits reads later.
    if (n && n->ChunkIsBuilt())
        n->edgeFlags |= uint8_t(1u << (d ^ 1));
    // The bit allows one queued job for each side until SendSplits clears it. Splits found
    // meanwhile go out with that job, which reads the list when it runs.
    if (!(chunk->m_splitsToBeSent & (1u << d))) {
        s_trnTri.stitches->Add({chunk->x, chunk->y, d});
        chunk->m_splitsToBeSent |= uint8_t(1u << d);
    }
}

void ForceSplit(uint32_t j, uint8_t edge) {
    TrnBoxTree& tree = s_trnTri.chunk->treeA;
    // Box j lies inside a coarser leaf, which must get triangles fine enough to meet it. If j is a
    // leaf itself, or the box found is split, nothing is owed.
    uint32_t leaf = tree.FindLeaf(j);
    if (tree.IsSplit(leaf) || leaf == j)
        return;
    ASSERT_MSG(leaf < j, "leafBoxIndex < boxIndex");
    // The triangle to split covers half of the square of p, the parent of j; f is its node in the
    // leaf's tree.
    uint32_t p = (j - 1) / 4;
    bool vertical = !(edge & EDGE_HORIZONTAL);
    bool diagonalDown = false; // p's square is a top-left or bottom-right child
    uint32_t f;
    if (p == leaf) {
        f = (edge == EDGE_LEFT || edge == EDGE_TOP) ? 0 : 1;
    } else {
        // Notes the child slots from p up to the leaf and replays them from box 0, which gives the
        // box lying in the whole chunk as p lies in the leaf. Slots 2 and then 1 below the leaf
        // give g = 3 and then 14. The pair of that box holds the two nodes of the square.
        uint32_t slots[CHUNK_SIZE_LOG2];
        uint32_t depth = 0;
        for (uint32_t b = p; b != leaf; b = (b - 1) / 4) {
            ASSERT_MSG(depth < CHUNK_SIZE_LOG2, "pathPtr - s_path < CHUNK_SIZE_LOG2");
            slots[depth++] = (b - 1) % 4;
        }
        uint32_t g = 0;
        while (depth)
            g = 4 * g + 1 + slots[--depth];
        const TrnBoxInfo& square = g_trnTables.boxes[g];
        diagonalDown = TrnIsTopLeftOrBottomRight(g);
        bool first = diagonalDown ? (edge == EDGE_LEFT || edge == EDGE_BOTTOM) : (edge == EDGE_LEFT || edge == EDGE_TOP);
        f = square.pair[first ? 0 : 1];
    }
    // SplitTri would create the missing ancestors but not split the triangles opposite them.
    // Forcing the next larger box first does both. The recursion ends because p moves up towards
    // the leaf each time.
    if (f >= 6 && !TrnTriBit(tree, leaf, f))
        ForceSplit(p, edge);
    if (!TrnIsTriSplit(tree, leaf, f)) {
        SplitTri(tree, leaf, f);
        // Splitting f puts a vertex in the middle of its longest side, so the triangle sharing
        // that side must be split as well or a gap opens. When this also splits an ancestor, the
        // change reaches the border of p and is passed on.
        uint32_t base = g_trnTables.nodes[f].baseNeighbour;
        if (!TrnIsTriSplit(tree, leaf, base) && SplitTri(tree, leaf, base))
            TrnRecordAcrossEdge(p, f);
    }
    // Picks the child that lies along the given edge and splits it too, which puts the vertex in
    // the middle of that edge. With p the leaf and f = 0, the left edge gives child 2 and the top
    // edge child 3.
    bool second = vertical ? (p != leaf && diagonalDown) : !(p != leaf && diagonalDown);
    uint32_t child = 2 * f + (second ? 3 : 2);
    if (2 * child + 3 < TrnNodeCount(leaf) && !TrnIsTriSplit(tree, leaf, child))
        SplitTri(tree, leaf, child);
}

void TrnForceWorkList() {
    // The count is read anew each time and the pair is copied, because ForceSplit can add entries
    // and so move the array.
    for (uint32_t i = 0; i < s_trnTri.work.Count(); ++i) {
        TrnWorkPair pair = s_trnTri.work[i];
        ForceSplit(pair.box, pair.edge);
    }
    s_trnTri.work.Clear();
}

// A triangle of the leaf that touches side `edge` of `box`, a box within the leaf's area.
struct TrnEdgeItem {
    uint16_t node, box;
    uint8_t edge;
};

// The child of `node` whose hypotenuse lies on the box side `edge`.
uint32_t TrnEdgeChild(uint32_t node, uint8_t edge) {
    const uint32_t c = TRN_CHUNK_CELLS;
    // The table's coordinates run from 0 to TRN_CHUNK_CELLS whatever the size of the leaf, so its
    // sides are at these two values.
    for (uint32_t child = 2 * node + 2; child <= 2 * node + 3; ++child) {
        const TrnPoint16& l = g_trnTables.vertices[g_trnTables.nodes[child].left];
        const TrnPoint16& r = g_trnTables.vertices[g_trnTables.nodes[child].right];
        bool on = edge == EDGE_LEFT ? (l.x == 0 && r.x == 0)
                : edge == EDGE_RIGHT ? (l.x == c && r.x == c)
                : edge == EDGE_TOP ? (l.y == 0 && r.y == 0) : (l.y == c && r.y == c);
        if (on)
            return child;
    }
    ASSERT_MSG(false, "edge child");
    return 0;
}

// Starts again from the two root triangles and refines only along sides where the box across is
// split. Splits forced into this leaf earlier are lost, so those have to be made or sent again.
void TrnTriangulateLeaf(TrnChunk* chunk, uint32_t leafBox) {
    TrnBoxTree& tree = chunk->treeA;
    const TrnBoxInfo& info = g_trnTables.boxes[leafBox];
    uint32_t nodes = TrnNodeCount(leafBox);
    for (uint32_t n = 0; n < nodes; ++n) {
        uint32_t bit = info.triOffset + n;
        tree.TriMap()[bit / 8] &= uint8_t(~(1u << (bit % 8)));
    }
    TrnTriMark(tree, leafBox, 0);
    TrnTriMark(tree, leafBox, 1);
    if (info.size <= 1)
        return;
    // An item is replaced by at most two of half the box size, so the stack grows by one at most
    // for each halving.
    TrnEdgeItem items[64];
    uint32_t top = 0;
    items[top++] = {1, uint16_t(leafBox), EDGE_BOTTOM};
    items[top++] = {1, uint16_t(leafBox), EDGE_RIGHT};
    items[top++] = {0, uint16_t(leafBox), EDGE_TOP};
    items[top++] = {0, uint16_t(leafBox), EDGE_LEFT};
    while (top) {
        TrnEdgeItem item = items[--top];
        const TrnBoxInfo& box = g_trnTables.boxes[item.box];
        uint32_t d = TrnEdgeDirection(item.edge);
        const TrnBoxTree* owner = &tree;
        // The box across belongs to the neighbouring chunk; adjacent[d] is then an index into that
        // chunk's tree. Without a neighbour the side stays as it is.
        if (box.adjacentOutside & (1u << d)) {
            TrnChunk* n = TrnNeighbourOn(chunk, s_trnTri.grid, d);
            if (!n)
                continue;
            owner = &n->treeA;
        }
        // The neighbour is no finer here, so this stretch needs no vertex in its middle.
        if (!owner->IsSplit(box.adjacent[d]))
            continue;
        uint32_t edgeChild = TrnEdgeChild(item.node, item.edge);
        if (!TrnIsTriSplit(tree, leafBox, item.node)) {
            SplitTri(tree, leafBox, item.node);
            uint32_t base = g_trnTables.nodes[item.node].baseNeighbour;
            if (!TrnIsTriSplit(tree, leafBox, base) && SplitTri(tree, leafBox, base))
                TrnRecordAcrossEdge(item.box, item.node);
        }
        if (2 * edgeChild + 3 < nodes && !TrnIsTriSplit(tree, leafBox, edgeChild))
            SplitTri(tree, leafBox, edgeChild);
        // Goes on with the two halves of the side, as the box across may be split further there.
        // At size 2 the halves have size 1 and cannot be split, so the descent stops.
        if (box.size > 2) {
            // Child boxes along each side, in direction order, paired with the two children of
            // edgeChild. For the left side of box 0 and edgeChild 2 these are node 6 with box 3
            // and node 7 with box 1.
            const uint8_t halves[4][2] = {{3, 1}, {2, 4}, {1, 2}, {4, 3}};
            // Pushed in reverse so the first half is worked first.
            for (uint32_t k = 2; k-- > 0;)
                items[top++] = {uint16_t(2 * edgeChild + 2 + k), uint16_t(4 * item.box + halves[d][k]), item.edge};
        }
    }
}

} // namespace

// Rebuilds the chunk's triangles and its border split lists, then compares the lists with the old
// ones. Neighbours that must drop splits go on triangulationList; splits to be sent go on
// stitchList.
void TrnChunk::Triangulate(const Coord2u& gridDims, TArray<TrnChunk*>* triangulationList,
                           TArray<TrnStitchJob>* stitchList) {
    TrnChunk* chunk = this;
    ASSERT(chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
    TrnBoxTree& tree = chunk->treeA;
    tree.CollectLeaves();
    TrnSplitList old[DIRECTIONS];
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        // The old nodes pass to this copy, which is cleared once compared. The neighbour's flag is
        // taken back and set again only if splits for that side turn up.
        old[d] = chunk->splits[d];
        chunk->splits[d] = {};
        TrnChunk* n = chunk->neighbours[d];
        if (n && n->ChunkIsBuilt())
            n->edgeFlags &= uint8_t(~(1u << (d ^ 1)));
    }
    s_trnTri.chunk = chunk;
    s_trnTri.grid = gridDims;
    s_trnTri.stitches = stitchList;
    if (!chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        s_trnTri.work.Clear();
        tree.ForEachLeaf([chunk](uint32_t box) { TrnTriangulateLeaf(chunk, box); });
        // Runs after all leaves are done, since TrnTriangulateLeaf would wipe splits forced into a
        // leaf before its turn.
        TrnForceWorkList();
    }
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        // Sending only adds splits, so a neighbour can drop one only by being triangulated again.
        // Old 5, 9 against new 5, 7 has equal counts but lacks 9, so it is lost; new 5, 9, 12 is
        // not.
        bool lost = chunk->splits[d].count < old[d].count;
        for (const TrnSplitNode* n = old[d].head; n && !lost; n = n->next)
            lost = !TrnSplitListHas(chunk->splits[d], n->value);
        TrnChunk* n = chunk->neighbours[d];
        // The flag also keeps a neighbour from being listed twice.
        if (lost && n && n->ChunkIsBuilt() && !n->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            n->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
            triangulationList->Add(n);
        }
        TrnSplitListClear(&old[d]);
    }
    chunk->flags &= ~(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_FIRST_TRIANGULATION);
    // installedTree is set to treeA before the chain of treeB is freed, so it does not refer to
    // the tree given up here.
    chunk->installedTree = &chunk->treeA;
    chunk->treeB.FreeChain();
}

// Has the neighbours repeat the splits this chunk needs on its flagged sides. The job names the
// neighbour as sender and the direction back to this chunk; one already queued is not added again.
void TrnChunk::RequestNeighbourSplits(TArray<TrnStitchJob>* stitchList) {
    TrnChunk* chunk = this;
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        TrnChunk* n = chunk->neighbours[d];
        if (!(chunk->edgeFlags & (1u << d)) || !n || !n->ChunkIsBuilt() || (n->m_splitsToBeSent & (1u << (d ^ 1))))
            continue;
        n->m_splitsToBeSent |= uint8_t(1u << (d ^ 1));
        stitchList->Add({n->x, n->y, d ^ 1});
    }
}

void TrnChunk::SendSplits(TrnChunk* sender, const Coord2u& gridDims, TrnChunk* receiver, uint32_t direction,
                          TArray<TrnStitchJob>* stitchList) {
    ASSERT_MSG(direction < DIRECTIONS, "direction < DIRECTIONS");
    // Cleared before the work, so that splits added to the sender later can queue a new job.
    sender->m_splitsToBeSent &= uint8_t(~(1u << direction));
    s_trnTri.chunk = receiver;
    s_trnTri.grid = gridDims;
    s_trnTri.stitches = stitchList;
    s_trnTri.work.Clear();
    uint8_t edge = TrnReceivingEdge(direction);
    // The values are box indices in the receiver's tree. ForceSplit can add to the receiver's own
    // lists and to stitchList during this walk, so sender and receiver must be different chunks
    // and the caller must expect more jobs.
    for (const TrnSplitNode* n = sender->splits[direction].head; n; n = n->next)
        ForceSplit(n->value, edge);
    TrnForceWorkList();
}

void TrnChunk::Model() {
    TrnChunk* chunk = this;
    ASSERT(chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING));
    // A list left from an earlier call must have been taken or freed, as the pointer is
    // overwritten below.
    ASSERT_MSG(!chunk->pendingIndices, "!m_indexBuffer.indices");
    chunk->flags &= ~CHUNK_FLAG_AWAITING_MODELING;
    // Such a chunk gets counts only; pendingIndices stays null.
    if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL)) {
        chunk->pendingIndexCount = 4096;
        chunk->pendingVertexCount = 0;
        return;
    }
    const TrnBoxTree& tree = chunk->treeA;
    TArray<uint16_t>& out = s_trnTri.indices;
    out.Clear();
    uint32_t largest = 0;
    tree.ForEachLeaf([&](uint32_t box) {
        const TrnBoxInfo& info = g_trnTables.boxes[box];
        uint32_t nodes = TrnNodeCount(box);
        // Walks the triangles depth first, with node 0 and the lower child first. Only one sibling
        // waits at each level, so the stack stays shallow.
        uint16_t stack[64];
        uint32_t top = 0;
        stack[top++] = 1;
        stack[top++] = 0;
        while (top) {
            uint32_t n = stack[--top];
            if (2 * n + 3 < nodes && (TrnTriBit(tree, box, 2 * n + 2) || TrnTriBit(tree, box, 2 * n + 3))) {
                stack[top++] = uint16_t(2 * n + 3);
                stack[top++] = uint16_t(2 * n + 2);
                continue;
            }
            const TrnNode& node = g_trnTables.nodes[n];
            // Table coordinates span the whole chunk and are scaled to the box, multiplying before
            // dividing to keep the fraction. Half of TRN_CHUNK_CELLS in a box of size 8 at x = 16
            // gives 16 + 4 = 20.
            for (uint16_t v : {node.apex, node.left, node.right}) {
                const TrnPoint16& p = g_trnTables.vertices[v];
                uint32_t index = TrnVertexAt(info.x + p.x * info.size / TRN_CHUNK_CELLS,
                                             info.y + p.y * info.size / TRN_CHUNK_CELLS);
                largest = index > largest ? index : largest;
                out.Add(uint16_t(index));
            }
        }
    });
    chunk->pendingIndexCount = out.Count();
    // The count covers the vertices up to the highest index used, not the number of different
    // ones. An empty list still gets a count of 1 and a small allocation, so the pointer is set.
    chunk->pendingVertexCount = out.Count() ? largest + 1 : 1;
    chunk->pendingIndices = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t) * (out.Count() ? out.Count() : 1)));
    // The chunk gets its own copy because the scratch array is reused by the next call.
    MemCopy(chunk->pendingIndices, out.Ptr(), sizeof(uint16_t) * out.Count());
}
