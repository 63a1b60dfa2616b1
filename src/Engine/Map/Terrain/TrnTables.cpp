/*
 * Fills the tables that describe how a chunk is divided, once, during static initialization.
 * TrnBuildNodes goes first: it numbers the vertices and lays out the triangle tree, and
 * TrnBuildBoxes then looks up both to tie each box to its pair of triangles. Both trees are stored
 * without child pointers for the layout itself: triangle n splits into 2n + 2 and 2n + 3, and box
 * i into 4i + 1 to 4i + 4. Static initializers in other source files must not read the tables, as
 * C++ does not fix the order between files.
 */
#include "Engine/Map/Terrain/TrnTables.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

TrnTables g_trnTables;

namespace {

// Level L holds 2 << L nodes, so levels 0 to 10 add up to 2 + 4 + ... + 2048 = 4,094, which is
// TRN_NODE_COUNT.
constexpr uint32_t TRN_TABLE_LEVELS = 11;
constexpr uint32_t TRN_HALF_GRID = 2 * TRN_CHUNK_CELLS + 1; // doubled coordinates 0..64

// Corners in cells, with the right angle at a and the hypotenuse from l to r. Needed only while
// the nodes are built.
struct TrnShape {
    TrnPoint16 a, l, r;
};

// Level L starts at node (2 << L) - 2. For n = 5, 7 >> 2 is 1 and 7 >> 3 is 0, giving level 1,
// which holds nodes 2 to 5.
uint32_t TrnTableNodeLevel(uint32_t n) {
    uint32_t level = 0;
    while ((n + 2) >> (level + 2))
        ++level;
    return level;
}

// Kind of segment: 0 horizontal, 1 vertical, 2 falling diagonal, 3 rising diagonal.
uint32_t TrnSegmentKey(TrnPoint16 p, TrnPoint16 q) {
    uint32_t kind;
    if (p.y == q.y)
        kind = 0;
    else if (p.x == q.x)
        kind = 1;
    else
        kind = ((p.x < q.x) == (p.y < q.y)) ? 2 : 3;
    // The sum of the ends is twice the midpoint, which avoids halves and makes the key the same
    // from either end. Among segments of one length, midpoint and kind identify the segment:
    // (32,0)-(0,32) gives (32 * 65 + 32) * 4 + 3 = 8451.
    uint32_t mx = uint32_t(p.x) + q.x, my = uint32_t(p.y) + q.y;
    return (my * TRN_HALF_GRID + mx) * 4 + kind;
}

// Both ends must lie on the same side of the chunk; touching a side with one end does not count.
bool TrnOnBoxEdge(TrnPoint16 p, TrnPoint16 q) {
    return (p.x == q.x && (p.x == 0 || p.x == TRN_CHUNK_CELLS)) ||
           (p.y == q.y && (p.y == 0 || p.y == TRN_CHUNK_CELLS));
}

// Goes through the nodes in index order, so a parent's shape is ready before its children are
// reached. Vertices are numbered in the order they are first met.
void TrnBuildNodes() {
    TrnTables& t = g_trnTables;
    TrnShape* shapes = static_cast<TrnShape*>(MemAlloc(sizeof(TrnShape) * TRN_NODE_COUNT));
    for (uint32_t i = 0; i < TRN_VERTEX_COUNT; ++i)
        t.vertexGrid[i] = 0xFFFFFFFF;
    uint32_t next = 0;
    auto number = [&](TrnPoint16 p) -> uint16_t {
        uint32_t& slot = t.vertexGrid[p.y * TRN_CHUNK_SAMPLES + p.x];
        if (slot == 0xFFFFFFFF) {
            slot = next;
            t.vertices[next++] = p;
        }
        return uint16_t(slot);
    };
    const uint8_t c = uint8_t(TRN_CHUNK_CELLS), h = uint8_t(TRN_CHUNK_CELLS / 2);
    // These calls fix vertices 0 to 4 as bottom-left, top-left, top-right, bottom-right and
    // centre, whatever order the nodes would meet them in.
    number({0, c});
    number({0, 0});
    number({c, 0});
    number({c, c});
    number({h, h});
    shapes[0] = {{0, 0}, {c, 0}, {0, c}};
    shapes[1] = {{c, c}, {0, c}, {c, 0}};
    for (uint32_t n = 0; n < TRN_NODE_COUNT; ++n) {
        const TrnShape& s = shapes[n];
        uint32_t level = TrnTableNodeLevel(n);
        TrnNode& node = t.nodes[n];
        node.apex = number(s.a);
        node.left = number(s.l);
        node.right = number(s.r);
        node.level = uint8_t(level);
        // At even levels this is the length of the two short sides. At odd levels those run
        // diagonally and the value is the hypotenuse: level 1 gives 32 >> 0 = 32, a whole side of
        // the chunk.
        node.leg = uint8_t(TRN_CHUNK_CELLS >> (level / 2));
        node.onEdge = TrnOnBoxEdge(s.a, s.l) || TrnOnBoxEdge(s.l, s.r) || TrnOnBoxEdge(s.r, s.a);
        // Nodes from 2046 on are the last level and have no children.
        if (2 * n + 3 >= TRN_NODE_COUNT)
            continue;
        TrnPoint16 m = {uint8_t((s.l.x + s.r.x) / 2), uint8_t((s.l.y + s.r.y) / 2)};
        number(m);
        // The split runs from the hypotenuse's middle to the apex, so each half has its right
        // angle at m and one of the parent's short sides as its hypotenuse. Which half takes the
        // lower slot alternates by level.
        TrnShape first = {m, s.r, s.a}, second = {m, s.a, s.l};
        shapes[2 * n + 2] = (level & 1) ? second : first;
        shapes[2 * n + 3] = (level & 1) ? first : second;
    }
    ASSERT(next == TRN_VERTEX_COUNT);

    // Base neighbours: the node of the same level across the hypotenuse, or the
    // mirrored node of the adjacent box when the hypotenuse lies on the box edge.
    const uint32_t keys = TRN_HALF_GRID * TRN_HALF_GRID * 4;
    int16_t* owner = static_cast<int16_t*>(MemAlloc(sizeof(int16_t) * keys));
    for (uint32_t level = 0; level < TRN_TABLE_LEVELS; ++level) {
        uint32_t first = (2u << level) - 2, end = (4u << level) - 2;
        for (uint32_t k = 0; k < keys; ++k)
            owner[k] = -1;
        for (uint32_t n = first; n < end; ++n) {
            uint32_t key = TrnSegmentKey(shapes[n].l, shapes[n].r);
            // The first node with a hypotenuse leaves its number, and the second links the two and
            // marks the slot as used. Hypotenuses on the chunk's edge have one node only, so their
            // slot keeps its number for the next loop.
            if (owner[key] < 0) {
                owner[key] = int16_t(n);
            } else {
                t.nodes[n].baseNeighbour = uint16_t(owner[key]);
                t.nodes[owner[key]].baseNeighbour = uint16_t(n);
                owner[key] = int16_t(0x7FFF);
            }
        }
        for (uint32_t n = first; n < end; ++n) {
            TrnPoint16 l = shapes[n].l, r = shapes[n].r;
            if (!TrnOnBoxEdge(l, r))
                continue;
            if (l.x == r.x) {
                l.x = r.x = uint8_t(l.x ? 0 : c);
            } else {
                l.y = r.y = uint8_t(l.y ? 0 : c);
            }
            int16_t other = owner[TrnSegmentKey(l, r)];
            ASSERT(other >= 0 && other != 0x7FFF);
            t.nodes[n].baseNeighbour = uint16_t(other);
        }
    }
    MemFree(owner);
    MemFree(shapes);
}

// Corner codes: bit 0 right, bit 1 bottom; the quadrant of a corner is its child slot.
void TrnBuildCurve(uint32_t box, uint32_t entry, uint32_t exit) {
    // Entry and exit must be neighbouring corners, differing in one bit; the corners passed down
    // keep to that. Entry 2 and exit 3 visit children 2, 0, 1, 3, so each child touches the next.
    TrnTables& t = g_trnTables;
    if (t.boxes[box].size <= 1)
        return;
    uint32_t b = ((entry ^ exit) == 1) ? 2 : 1; // the axis the curve does not end along
    uint32_t order[4] = {entry, entry ^ b, exit ^ b, exit};
    uint32_t corners[4][2] = {{entry, entry ^ b}, {entry, exit}, {entry, exit}, {exit ^ b, exit}};
    t.boxes[box].firstChild = uint16_t(4 * box + 1 + order[0]);
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t child = 4 * box + 1 + order[k];
        t.boxes[child].nextSibling = k < 3 ? uint16_t(4 * box + 1 + order[k + 1]) : TRN_BOX_NONE;
        TrnBuildCurve(child, corners[k][0], corners[k][1]);
    }
}

uint16_t TrnFindNode(uint32_t level, uint16_t apex, uint16_t a, uint16_t b) {
    for (uint32_t n = (2u << level) - 2; n < (4u << level) - 2; ++n) {
        const TrnNode& node = g_trnTables.nodes[n];
        if (node.apex == apex && ((node.left == a && node.right == b) || (node.left == b && node.right == a)))
            return uint16_t(n);
    }
    ASSERT_MSG(false, "pair node");
    return 0;
}

// Parents come before children, and each parent sets its children's size, position and offset. The
// curve links are made after the loop, because it resets both links of every box.
void TrnBuildBoxes() {
    TrnTables& t = g_trnTables;
    t.boxes[0] = {};
    t.boxes[0].size = uint8_t(TRN_CHUNK_CELLS);
    for (uint32_t i = 0; i < TRN_BOX_TABLE_COUNT; ++i) {
        TrnBoxInfo& box = t.boxes[i];
        box.firstChild = box.nextSibling = TRN_BOX_NONE;
        uint32_t s = box.size;
        box.edgeMask = uint8_t((box.x == 0 ? TRN_EDGE_LEFT : 0) | (box.x + s == TRN_CHUNK_CELLS ? TRN_EDGE_RIGHT : 0) |
                               (box.y == 0 ? TRN_EDGE_TOP : 0) | (box.y + s == TRN_CHUNK_CELLS ? TRN_EDGE_BOTTOM : 0));
        if (4 * i + 4 < TRN_BOX_TABLE_COUNT) {
            for (uint32_t k = 0; k < 4; ++k) {
                TrnBoxInfo& child = t.boxes[4 * i + 1 + k];
                child = {};
                child.size = uint8_t(s / 2);
                child.x = uint8_t(box.x + (k & 1) * s / 2);
                child.y = uint8_t(box.y + (k >> 1) * s / 2);
                // A box's range takes 4 bits per cell, so the four 16-cell boxes start at 0, 1024,
                // 2048 and 3072.
                child.triOffset = uint16_t(box.triOffset + k * child.size * child.size * 4);
            }
        }
        const int32_t c = int32_t(TRN_CHUNK_CELLS);
        const int32_t step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        box.adjacentOutside = 0;
        for (uint32_t d = 0; d < DIRECTIONS; ++d) {
            int32_t x = box.x + step[d][0] * int32_t(s), y = box.y + step[d][1] * int32_t(s);
            if (x < 0 || y < 0 || x >= c || y >= c)
                box.adjacentOutside |= uint8_t(1u << d);
            // Wraps round to the far side of the chunk: for an 8-cell box at x = 0, left is (-8 +
            // 32) % 32 = 24, with the outside bit set.
            box.adjacent[d] = uint16_t(TrnBoxAt(s, uint32_t((x + c) % c), uint32_t((y + c) % c)));
        }
        // The diagonal of the square: top-left/bottom-right children run it from
        // top-left to bottom-right, the others (and the chunk) from top-right to bottom-left.
        uint32_t slot = i ? (i - 1) % 4 : 1;
        uint16_t tl = uint16_t(TrnVertexAt(box.x, box.y)), tr = uint16_t(TrnVertexAt(box.x + s, box.y));
        uint16_t bl = uint16_t(TrnVertexAt(box.x, box.y + s)), br = uint16_t(TrnVertexAt(box.x + s, box.y + s));
        uint32_t level = 0;
        while ((TRN_CHUNK_CELLS >> (level / 2)) != s)
            level += 2;
        if (s == 1) {
            box.pair[0] = box.pair[1] = 0; // a cell's nodes are only its own two roots
        } else if (slot == 0 || slot == 3) {
            box.pair[0] = TrnFindNode(level, bl, tl, br);
            box.pair[1] = TrnFindNode(level, tr, tl, br);
        } else {
            box.pair[0] = TrnFindNode(level, tl, tr, bl);
            box.pair[1] = TrnFindNode(level, br, tr, bl);
        }
    }
    // The root's four halves meet at its middle; deeper boxes follow the curve rule.
    t.boxes[0].firstChild = 1;
    // Top-left, top-right, bottom-right, bottom-left. With these corners the curve ends beside the
    // place where it began, forming a closed loop.
    const uint32_t rootOrder[4] = {1, 2, 4, 3};
    const uint32_t rootCorners[4][2] = {{2, 3}, {2, 3}, {1, 0}, {1, 0}};
    for (uint32_t k = 0; k < 4; ++k) {
        t.boxes[rootOrder[k]].nextSibling = k < 3 ? uint16_t(rootOrder[k + 1]) : TRN_BOX_NONE;
        TrnBuildCurve(rootOrder[k], rootCorners[k][0], rootCorners[k][1]);
    }
}

struct TrnTablesAtStart {
    TrnTablesAtStart() { TrnTablesBuild(); }
} s_trnTablesAtStart;

} // namespace

uint32_t TrnBoxAt(uint32_t size, uint32_t x, uint32_t y) {
    uint32_t box = 0, s = TRN_CHUNK_CELLS;
    if (size < 1 || x >= s || y >= s || x % size || y % size)
        return TRN_BOX_NONE;
    // Each halving picks a quadrant. Size 8 at (24, 8) goes to box 2, then to 4 * 2 + 1 + 1 + 2 =
    // 12. A size that is no power of two is stepped over and fails the last test.
    while (s > size) {
        s /= 2;
        box = 4 * box + 1 + ((x / s) & 1) + 2 * ((y / s) & 1);
    }
    return s == size ? box : TRN_BOX_NONE;
}

void TrnTablesBuild() {
    TrnBuildNodes();
    TrnBuildBoxes();
    // The coordinates stop just short of 0 and 1, and sample 16 lands on 0.5.
    float first = 1.0f / 2048.0f, last = 2047.0f / 2048.0f;
    for (uint32_t k = 0; k < TRN_CHUNK_SAMPLES; ++k)
        g_trnTables.texCoords[k] = first + float(k) / 32.0f * (last - first);
}
