/*
 * Compares the precomputed terrain tables with a few literal rows, then with rules that must hold
 * for whole tables. Nodes are triangles whose apex, left and right index the vertex list. Boxes
 * are squares that point to a pair of nodes and to other boxes by index, so a numbering change in
 * one table breaks the others. The tests only read the shared g_trnTables and can run in any
 * order.
 */
#include "Engine/Map/Terrain/TrnTables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The literal list pins the numbering that node entries rely on: 0 to 3 are the chunk corners, 4
// the centre, 5 to 8 the edge midpoints, then points of the next finer split.
TEST(TrnTables, VertexNumbering) {
    const TrnPoint16 first[] = {{0, 32}, {0, 0},  {32, 0}, {32, 32}, {16, 16}, {0, 16}, {16, 0},
                                {32, 16}, {16, 32}, {8, 24}, {8, 8},  {24, 8},  {24, 24}, {0, 24}};
    for (uint32_t i = 0; i < 14; ++i) {
        EXPECT_EQ(g_trnTables.vertices[i].x, first[i].x) << i;
        EXPECT_EQ(g_trnTables.vertices[i].y, first[i].y) << i;
    }
    // The grid and the list are inverses over all 1,089 samples.
    std::vector<bool> seen(TRN_VERTEX_COUNT);
    for (uint32_t y = 0; y < TRN_CHUNK_SAMPLES; ++y) {
        for (uint32_t x = 0; x < TRN_CHUNK_SAMPLES; ++x) {
            uint32_t v = TrnVertexAt(x, y);
            // Stops the test before v indexes seen; with no repeats either, every vertex number is
            // used exactly once.
            ASSERT_LT(v, TRN_VERTEX_COUNT);
            ASSERT_FALSE(seen[v]);
            seen[v] = true;
            EXPECT_EQ(g_trnTables.vertices[v].x, x);
            EXPECT_EQ(g_trnTables.vertices[v].y, y);
        }
    }
}

TEST(TrnTables, Nodes) {
    // Nodes 0 and 1 share the chunk's diagonal. Nodes 2 to 5 have their hypotenuse on a chunk
    // side, so their base neighbour is the mirrored node: 2 lies on x = 0 and pairs with 4 on x =
    // 32. Their leg stays 32 and only drops to 16 at node 6.
    struct Case {
        uint32_t node, apex, left, right, baseNeighbour, leg;
    } cases[] = {{0, 1, 2, 0, 1, 32},  {1, 3, 0, 2, 0, 32},  {2, 4, 0, 1, 4, 32},  {3, 4, 1, 2, 5, 32},
                 {4, 4, 2, 3, 2, 32},  {5, 4, 3, 0, 3, 32},  {6, 5, 4, 0, 13, 16}, {7, 5, 1, 4, 8, 16}};
    for (const Case& c : cases) {
        const TrnNode& n = g_trnTables.nodes[c.node];
        EXPECT_EQ(n.apex, c.apex) << c.node;
        EXPECT_EQ(n.left, c.left) << c.node;
        EXPECT_EQ(n.right, c.right) << c.node;
        EXPECT_EQ(n.baseNeighbour, c.baseNeighbour) << c.node;
        EXPECT_EQ(n.leg, c.leg) << c.node;
    }
    const uint16_t base[] = {13, 8, 7, 10, 9, 12, 11, 6};
    for (uint32_t n = 6; n < 14; ++n)
        EXPECT_EQ(g_trnTables.nodes[n].baseNeighbour, base[n - 6]) << n;
    EXPECT_EQ(g_trnTables.nodes[TRN_NODE_COUNT - 1].leg, 1);
    // The leg halves every second level, so five halvings bring 32 down to 1 at level 10.
    EXPECT_EQ(g_trnTables.nodes[TRN_NODE_COUNT - 1].level, 10);
    // Every node: a right isosceles triangle whose children halve it at the hypotenuse,
    // and whose base neighbour's hypotenuse is the same segment (or its mirror on the edge).
    for (uint32_t n = 0; n < TRN_NODE_COUNT; ++n) {
        const TrnNode& node = g_trnTables.nodes[n];
        TrnPoint16 a = g_trnTables.vertices[node.apex], l = g_trnTables.vertices[node.left],
                   r = g_trnTables.vertices[node.right];
        int dx1 = l.x - a.x, dy1 = l.y - a.y, dx2 = r.x - a.x, dy2 = r.y - a.y;
        // A zero dot product means a right angle at the apex. Node 2 gives (-16, 16) and (-16,
        // -16): 256 - 256 = 0, and both squared lengths are 512.
        ASSERT_EQ(dx1 * dx2 + dy1 * dy2, 0) << n;
        ASSERT_EQ(dx1 * dx1 + dy1 * dy1, dx2 * dx2 + dy2 * dy2) << n;
        const TrnNode& b = g_trnTables.nodes[node.baseNeighbour];
        ASSERT_EQ(b.baseNeighbour, n) << n;
        ASSERT_EQ(b.level, node.level) << n;
        // Children of n are 2n + 2 and 2n + 3; the last level has none, and its child indices
        // would run past the table. Node 2 splits into 6 and 7, whose apex, vertex 5 at (0, 16),
        // is the middle of (0, 32) and (0, 0). Comparing doubled coordinates avoids rounding.
        if (2 * n + 3 < TRN_NODE_COUNT) {
            const TrnNode& c0 = g_trnTables.nodes[2 * n + 2];
            const TrnNode& c1 = g_trnTables.nodes[2 * n + 3];
            ASSERT_EQ(c0.apex, c1.apex);
            TrnPoint16 m = g_trnTables.vertices[c0.apex];
            ASSERT_EQ(2 * m.x, l.x + r.x);
            ASSERT_EQ(2 * m.y, l.y + r.y);
        }
    }
}

TEST(TrnTables, Boxes) {
    const TrnBoxInfo* b = g_trnTables.boxes;
    const uint16_t offsets[] = {0, 0, 1024, 2048, 3072};
    const uint8_t masks[] = {0xF, 5, 6, 9, 10};
    const uint16_t pairs[][2] = {{0, 1}, {7, 8}, {9, 10}, {6, 13}, {12, 11}};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(b[i].triOffset, offsets[i]) << i;
        EXPECT_EQ(b[i].edgeMask, masks[i]) << i;
        EXPECT_EQ(b[i].pair[0], pairs[i][0]) << i;
        EXPECT_EQ(b[i].pair[1], pairs[i][1]) << i;
    }
    EXPECT_EQ(b[2].x, 16);
    EXPECT_EQ(b[3].y, 16);
    // Boxes are numbered size by size, 1 + 4 + 16 + 64 = 85 of them down to size 4, so 84 is the
    // last of size 4 and 85 the first of size 2.
    EXPECT_EQ(b[84].size, 4);
    EXPECT_EQ(b[85].size, 2);
    EXPECT_EQ(b[340].size, 2);
    EXPECT_EQ(b[340].x, 30);
    EXPECT_EQ(b[340].y, 30);
    // Box 1's left neighbour is box 2 of the chunk to the left; its right one box 2 here.
    EXPECT_EQ(b[1].adjacent[TRN_DIR_LEFT], 2);
    EXPECT_EQ(b[1].adjacentOutside, (1u << TRN_DIR_LEFT) | (1u << TRN_DIR_UP));
    EXPECT_EQ(b[1].adjacent[TRN_DIR_RIGHT], 2);
    EXPECT_EQ(b[1].adjacent[TRN_DIR_DOWN], 3);
    EXPECT_EQ(b[4].adjacent[TRN_DIR_DOWN], 2);
    // Every box's triangle range stays within the 4,096-bit map; the pair covers it.
    for (uint32_t i = 0; i < TRN_BOX_TABLE_COUNT; ++i) {
        // The two triangle trees under a box of size s hold 4s² - 2 nodes: 4,094 for size 32,
        // 1,022 for size 16. Box 4 therefore ends at 3072 + 1022 = 4094.
        EXPECT_LE(b[i].triOffset + 4u * b[i].size * b[i].size - 2, 4096u) << i;
        for (uint32_t d = 0; d < DIRECTIONS; ++d) {
            const TrnBoxInfo& o = b[b[i].adjacent[d]];
            EXPECT_EQ(o.size, b[i].size);
            // Opposite directions differ in the lowest bit, so d ^ 1 steps back. This must return
            // to the start even where the neighbour wraps into the next chunk.
            EXPECT_EQ(b[o.adjacent[d ^ 1]].x, b[i].x) << i;
            EXPECT_EQ(b[o.adjacent[d ^ 1]].y, b[i].y) << i;
        }
        if (i < TRN_BOX_COUNT) {
            EXPECT_EQ(g_trnTables.nodes[b[i].pair[0]].baseNeighbour, b[i].pair[1]) << i;
        }
    }
}

// Walks the sibling links depth first and appends the size 1 boxes in curve order; out is not
// cleared first.
void CollectCurve(uint32_t box, std::vector<uint32_t>* out) {
    if (g_trnTables.boxes[box].size == 1) {
        out->push_back(box);
        return;
    }
    for (uint32_t c = g_trnTables.boxes[box].firstChild; c != TRN_BOX_NONE; c = g_trnTables.boxes[c].nextSibling)
        CollectCurve(c, out);
}

// Child order varies by box: the root's pattern applied to box 1 would give 5, 6, 8, 7, not 7, 5,
// 6, 8. Such turns let the curve leave one box beside the start of the next.
TEST(TrnTables, CurveVisitsEveryBoxAlongSharedEdges) {
    const TrnBoxInfo* b = g_trnTables.boxes;
    std::vector<uint32_t> root;
    for (uint32_t c = b[0].firstChild; c != TRN_BOX_NONE; c = b[c].nextSibling)
        root.push_back(c);
    EXPECT_EQ(root, (std::vector<uint32_t>{1, 2, 4, 3}));
    std::vector<uint32_t> inBox1;
    for (uint32_t c = b[1].firstChild; c != TRN_BOX_NONE; c = b[c].nextSibling)
        inBox1.push_back(c);
    EXPECT_EQ(inBox1, (std::vector<uint32_t>{7, 5, 6, 8}));
    std::vector<uint32_t> leaves;
    CollectCurve(0, &leaves);
    ASSERT_EQ(leaves.size(), 1024u);
    std::vector<bool> seen(TRN_BOX_TABLE_COUNT);
    for (size_t i = 0; i < leaves.size(); ++i) {
        ASSERT_GE(leaves[i], TRN_BOX_COUNT);
        ASSERT_FALSE(seen[leaves[i]]);
        seen[leaves[i]] = true;
        if (!i)
            continue;
        int dx = std::abs(b[leaves[i]].x - b[leaves[i - 1]].x), dy = std::abs(b[leaves[i]].y - b[leaves[i - 1]].y);
        // A diagonal step would sum to 2 and a jump to more, so 1 means the two cells share an
        // edge.
        EXPECT_EQ(dx + dy, 1) << i;
        EXPECT_TRUE(dx == 0 || dy == 0) << i;
    }
}

TEST(TrnTables, TextureCoordinates) {
    // The ends are inset by 1/2048. Both values are exact in a float and can be compared for
    // equality.
    EXPECT_EQ(g_trnTables.texCoords[0], 0.00048828125f);
    EXPECT_EQ(g_trnTables.texCoords[32], 0.99951171875f);
    EXPECT_FLOAT_EQ(g_trnTables.texCoords[16], 0.5f);
}

TEST(TrnTables, BoxAt) {
    EXPECT_EQ(TrnBoxAt(32, 0, 0), 0u);
    EXPECT_EQ(TrnBoxAt(16, 16, 16), 4u);
    EXPECT_EQ(TrnBoxAt(2, 30, 30), 340u);
    // Size 1 boxes start after 341 larger ones, so the last is 341 + 1023 = 1364.
    EXPECT_EQ(TrnBoxAt(1, 0, 0), 341u);
    EXPECT_EQ(TrnBoxAt(1, 31, 31), 1364u);
    // No box exists for size 0, for a corner that is not a multiple of the size, or for one
    // outside the chunk.
    EXPECT_EQ(TrnBoxAt(0, 0, 0), TRN_BOX_NONE);
    EXPECT_EQ(TrnBoxAt(2, 1, 0), TRN_BOX_NONE);
    EXPECT_EQ(TrnBoxAt(2, 32, 0), TRN_BOX_NONE);
}

} // namespace
