/*
 * Traces a straight line over the terrain's triangles and returns the points where it meets their
 * edges, with heights. The grid walker supplies the chunks in turn; in each, FindBox and then
 * FindNode locate the triangle under the current point, TrnEdgeLine finds where the line crosses
 * its edges, and the point moves on into the next triangle. Points gather in a static list shared
 * between calls, and near duplicates are thinned out on the way to the caller's array. Inside a
 * chunk, y runs south from the north edge, opposite to world y.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Services/GridWalker.h"

#include <algorithm>
#include <cmath>

namespace {

// Greatest distance from the line's start to a parallel edge at which the two still count as lying
// on each other.
constexpr float TRN_LINE_PARALLEL = 0.0001f;

TArray<Coord3f>& TrnLineList() {
    static TArray<Coord3f> list(64);
    return list;
}

// Describes each bintree node as a square plus a code for the part of it the triangle fills, so
// FindNode needs only a few comparisons. Filled once on first use, so g_trnTables must be ready
// before that.
const TrnNodeSquare* TrnNodeSquares() {
    static TrnNodeSquare squares[TRN_NODE_COUNT];
    static bool made = false;
    if (made)
        return squares;
    for (uint32_t t = 0; t < TRN_NODE_COUNT; ++t) {
        const TrnNode& n = g_trnTables.nodes[t];
        const TrnPoint16& a = g_trnTables.vertices[n.apex];
        const TrnPoint16& l = g_trnTables.vertices[n.left];
        const TrnPoint16& r = g_trnTables.vertices[n.right];
        int32_t minX = std::min({int32_t(a.x), int32_t(l.x), int32_t(r.x)});
        int32_t minY = std::min({int32_t(a.y), int32_t(l.y), int32_t(r.y)});
        int32_t maxX = std::max({int32_t(a.x), int32_t(l.x), int32_t(r.x)});
        TrnNodeSquare& q = squares[t];
        // For a hypotenuse from (0, 0) to (0, 8) with the apex at (4, 4), side is 8, the square
        // starts at (0, 0) and the code is 4, its west quarter.
        if (l.x == r.x || l.y == r.y) {
            // Hypotenuse along an axis: the square it borders, with the apex at the centre.
            int32_t side = l.x == r.x ? std::abs(int32_t(l.y) - int32_t(r.y)) : std::abs(int32_t(l.x) - int32_t(r.x));
            q.side = uint8_t(side);
            if (l.x == r.x) {
                q.code = a.x > l.x ? 4 : 6;
                q.u = uint8_t(a.x > l.x ? l.x : l.x - side);
                q.v = uint8_t(minY);
            } else {
                q.code = a.y > l.y ? 5 : 7;
                q.u = uint8_t(minX);
                q.v = uint8_t(a.y > l.y ? l.y : l.y - side);
            }
        } else {
            // Legs along the axes: the square they span, named by the right angle's corner.
            q.side = uint8_t(maxX - minX);
            q.u = uint8_t(minX);
            q.v = uint8_t(minY);
            bool left = a.x == minX, top = a.y == minY;
            // The right angle's corner gives the code: 0 north-west, 1 south-east, 2 south-west, 3
            // north-east.
            q.code = left ? (top ? 0 : 2) : (top ? 3 : 1);
        }
    }
    made = true;
    return squares;
}

float Cross2(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

// Position within one chunk; everything but terrain and stack is set anew for each chunk. FindBox
// and FindNode both start at the bottom of stack, which works because neither runs inside the
// other.
struct TrnLineWalk {
    const TrnTerrain* terrain;
    const TrnBoxTree* tree;
    uint32_t cx, cy;
    float west, north; // world edges of the chunk
    uint16_t* stack;

    // A node is split when either child's bit is set. Nodes whose children would fall outside the
    // box's bintree are leaves, and their bits are not read.
    bool Split(const TrnBoxInfo& info, uint32_t t) const {
        uint32_t nodes = 4u * info.size * info.size - 2;
        if (2 * t + 3 >= nodes)
            return false;
        auto bit = [&](uint32_t n) {
            uint32_t b = info.triOffset + n;
            return (tree->TriMap()[b / 8] >> (b % 8)) & 1;
        };
        return bit(2 * t + 2) || bit(2 * t + 3);
    }

    // Finds the leaf box holding a chunk-local point, which must lie within the chunk or the
    // assertion below fires. Borders belong to both neighbours, and the box popped first wins.
    uint32_t FindBox(float px, float py) const {
        if (!tree->IsSplit(0))
            return 0;
        uint32_t top = 0;
        for (uint32_t k = 4; k >= 1; --k)
            stack[top++] = uint16_t(k);
        while (top) {
            uint32_t box = stack[--top];
            const TrnBoxInfo& info = g_trnTables.boxes[box];
            float fx = px - XY_DIST * float(info.x), fy = py - XY_DIST * float(info.y);
            float size = XY_DIST * float(info.size);
            if (!(fx >= 0 && fx <= size && fy >= 0 && fy <= size))
                continue;
            if (box >= TRN_BOX_COUNT || !tree->IsSplit(box))
                return box;
            for (uint32_t k = 4; k >= 1; --k)
                stack[top++] = uint16_t(4 * box + k);
        }
        ASSERT_MSG(false, "found");
        return 0;
    }

    // Descends the box's bintree to the unsplit triangle holding the point. A triangle that does
    // not hold it is dropped with its children.
    uint32_t FindNode(uint32_t box, float px, float py) const {
        const TrnBoxInfo& info = g_trnTables.boxes[box];
        const TrnNodeSquare* squares = TrnNodeSquares();
        const uint32_t s = info.size;
        uint32_t top = 0;
        stack[top++] = 1;
        stack[top++] = 0;
        while (top) {
            uint32_t t = stack[--top];
            const TrnNodeSquare& q = squares[t];
            // The squares are on a grid of 32 and are scaled to the box by s / 32: with s = 8, a u
            // of 16 becomes 4 cells.
            float fx = px - XY_DIST * float(info.x + (q.u * s >> 5));
            float fy = py - XY_DIST * float(info.y + (q.v * s >> 5));
            float side = XY_DIST * float(q.side * s >> 5);
            if (!(fx >= 0 && fx <= side && fy >= 0 && fy <= side))
                continue;
            bool inside;
            // Codes 0 to 3 are halves of the square cut by a diagonal; 4 to 7 are its west, north,
            // east and south quarters. Shared edges count for both sides, so a point on one leaves
            // no gap.
            switch (q.code) {
            case 0: inside = fx + fy <= side; break;
            case 1: inside = fx + fy >= side; break;
            case 2: inside = fx <= fy; break;
            case 3: inside = fy <= fx; break;
            case 4: inside = fx + fy <= side && fx <= fy; break;
            case 5: inside = fx + fy <= side && fy <= fx; break;
            case 6: inside = fx + fy >= side && fy <= fx; break;
            case 7: inside = fx + fy >= side && fx <= fy; break;
            default: ASSERT_MSG(false, "No valid case for switch variable 'triIndex'"); inside = false;
            }
            if (!inside)
                continue;
            // The deepest level starts at 2 * s * s - 2: for s = 2, nodes 6 to 13 have no
            // children.
            if (t >= 2 * s * s - 2 || !Split(info, t))
                return t;
            stack[top++] = uint16_t(2 * t + 3);
            stack[top++] = uint16_t(2 * t + 2);
        }
        return 0;
    }

    // Corner k of node t in box, chunk-local (y down from the north edge) with its height.
    Coord3f Corner(uint32_t box, uint32_t t, uint32_t k) const {
        const TrnBoxInfo& info = g_trnTables.boxes[box];
        const TrnNode& node = g_trnTables.nodes[t];
        const uint16_t ids[3] = {node.apex, node.left, node.right};
        const TrnPoint16& p = g_trnTables.vertices[ids[k]];
        uint32_t vx = info.x + p.x * info.size / TRN_CHUNK_CELLS, vy = info.y + p.y * info.size / TRN_CHUNK_CELLS;
        return {XY_DIST * float(vx), XY_DIST * float(vy),
                terrain->mapMgr.heights.At(cx * TRN_CHUNK_CELLS + vx, cy * TRN_CHUNK_CELLS + vy)};
    }

    // Turns the southward local y back into world y; the height is unchanged.
    Coord3f World(const Coord3f& local) const { return {west + local.x, north - local.y, local.z}; }
};

// s measures along the edge and t along the line. Both ends of each range are equal for a crossing
// and differ when the edge lies along the line.
struct TrnEdgeHit {
    bool counts;
    float s0, s1, t0, t1;
};

// The line P + tR against the edge O + sE, both t and s in 0..1.
TrnEdgeHit TrnEdgeLine(float px, float py, float rx, float ry, const Coord3f& o, const Coord3f& e) {
    TrnEdgeHit hit = {};
    float denom = Cross2(e.x, e.y, rx, ry);
    float dx = px - o.x, dy = py - o.y;
    if (denom != 0) {
        // Crossing D + tR = sE with R or E removes one unknown. For P (0, 0), R (10, 0), O (4, -2)
        // and E (0, 4), denom is -40, s is 0.5 and t is 0.4, so they meet at (4, 0).
        float s = Cross2(dx, dy, rx, ry) / denom, t = Cross2(dx, dy, e.x, e.y) / denom;
        hit.counts = s >= 0 && s <= 1 && t >= 0 && t <= 1;
        hit.s0 = hit.s1 = s;
        hit.t0 = hit.t1 = t;
        return hit;
    }
    float e2 = e.x * e.x + e.y * e.y;
    ASSERT_MSG(e2 > 0, "seg1Ray.y");
    // The cross product divided by the edge's length is P's distance from the edge's line, so
    // scaling the tolerance by that length saves the division.
    if (std::fabs(Cross2(dx, dy, e.x, e.y)) > TRN_LINE_PARALLEL * std::sqrt(e2))
        return hit;
    float r2 = rx * rx + ry * ry;
    if (r2 == 0)
        return hit;
    // Projects each segment's ends on the other and clips to 0..1. For P (0, 0), R (10, 0), O (4,
    // 0) and E (2, 0), s runs from -2 to 3 and clips to 0..1, while t is 0.4..0.6.
    float sa = (dx * e.x + dy * e.y) / e2, sb = ((dx + rx) * e.x + (dy + ry) * e.y) / e2;
    float ta = (-dx * rx - dy * ry) / r2, tb = ((e.x - dx) * rx + (e.y - dy) * ry) / r2;
    hit.s0 = std::max(std::min(sa, sb), 0.0f);
    hit.s1 = std::min(std::max(sa, sb), 1.0f);
    hit.t0 = std::max(std::min(ta, tb), 0.0f);
    hit.t1 = std::min(std::max(ta, tb), 1.0f);
    hit.counts = hit.s0 <= hit.s1 && hit.t0 <= hit.t1;
    return hit;
}

} // namespace

const TrnNodeSquare* TrnGetNodeSquares() {
    return TrnNodeSquares();
}

// Returns whether the walker could start. Points are appended to lineVertices without clearing it
// first, and the fallback at the end looks at its total count.
bool TrnQueryLine(TrnTerrain* terrain, const Coord2f& from, const Coord2f& to, TArray<Coord3f>* lineVertices) {
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERT_MSG(lineVertices, "lineVertices");
    TArray<Coord3f>& list = TrnLineList();
    CGridWalker walker;
    walker.Init(terrain->rect, terrain->chunkDims.x, terrain->chunkDims.y);
    bool built = walker.Start(from, to);
    if (built) {
        list.SetCount(0);
        Coord2f first = walker.GetPosition();
        float z = 0;
        TrnQueryAltitudeCircleLod(terrain, {first.x, first.y, 0}, &z);
        list.Add({first.x, first.y, z});
        TrnLineWalk w;
        w.terrain = terrain;
        w.stack = static_cast<uint16_t*>(TrnQueryStackAcquire(0));
        do {
            w.cx = walker.GetCellX();
            w.cy = walker.GetCellY();
            TrnChunk* chunk = terrain->chunkMgr.Get({w.cx, w.cy});
            // In a do-while loop, continue still evaluates the condition, so the walker steps on;
            // this chunk merely adds no points.
            if (!chunk)
                continue;
            TrnUpdate::BuildChunkNow(terrain, chunk, 3);
            w.tree = chunk->installedTree;
            w.west = terrain->rect.x0 + CHUNK_DIMS * float(w.cx);
            w.north = terrain->rect.y1 - CHUNK_DIMS * float(w.cy);
            // Chunk-local: x east from the west edge, y south from the north edge.
            Coord2f entry = walker.GetPosition();
            // Rounding can put the entry point just outside the chunk, where FindBox would find
            // nothing.
            float px = std::clamp(entry.x - w.west, 0.0f, CHUNK_DIMS);
            float py = std::clamp(w.north - entry.y, 0.0f, CHUNK_DIMS);
            // R is all of the line that remains, not just its part in this chunk; its y is flipped
            // like that of P.
            float rx = to.x - entry.x, ry = entry.y - to.y;
            uint32_t box = w.FindBox(px, py);
            uint32_t node = w.FindNode(box, px, py);
            // Stops once less than about 3.16 units remain (the square root of 10). Setting R to
            // zero further down ends the loop the same way.
            for (uint32_t loop = 0; rx * rx + ry * ry >= 10; ++loop) {
                ASSERT_MSG(loop < 1000, "loop < 1000");
                Coord3f c[3] = {w.Corner(box, node, 0), w.Corner(box, node, 1), w.Corner(box, node, 2)};
                Coord3f e[3];
                TrnEdgeHit hits[3];
                int32_t entryEdge = -1, exitEdge = -1;
                // Edge i runs from corner i to the next. The smallest t0 marks the way in and the
                // largest t1 the way out; on a tie the higher-numbered edge stays.
                for (int32_t i = 2; i >= 0; --i) {
                    const Coord3f& b = c[(i + 1) % 3];
                    e[i] = {b.x - c[i].x, b.y - c[i].y, b.z - c[i].z};
                    hits[i] = TrnEdgeLine(px, py, rx, ry, c[i], e[i]);
                    if (!hits[i].counts)
                        continue;
                    if (entryEdge < 0 || hits[i].t0 < hits[entryEdge].t0)
                        entryEdge = i;
                    if (exitEdge < 0 || hits[i].t1 > hits[exitEdge].t1)
                        exitEdge = i;
                }
                if (entryEdge < 0) {
                    // The line ends inside this triangle: its end on the triangle's plane.
                    float ex = px + rx, ey = py + ry;
                    // Solves end - c0 = a*u + b*v and applies a and b to the heights. With u (4,
                    // 0, 2), v (0, 4, 6) and an offset of (1, 2), a is 0.25 and b is 0.5, which
                    // puts the end 3.5 above c0.
                    Coord3f u = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
                    Coord3f v = {c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
                    float det = Cross2(u.x, u.y, v.x, v.y);
                    float a = Cross2(ex - c[0].x, ey - c[0].y, v.x, v.y) / det;
                    float b = Cross2(u.x, u.y, ex - c[0].x, ey - c[0].y) / det;
                    list.Add(w.World({ex, ey, c[0].z + a * u.z + b * v.z}));
                    rx = ry = 0;
                    break;
                }
                const TrnEdgeHit& in = hits[entryEdge];
                const Coord3f& oi = c[entryEdge];
                const Coord3f& ei = e[entryEdge];
                list.Add(w.World({oi.x + in.s0 * ei.x, oi.y + in.s0 * ei.y, oi.z + in.s0 * ei.z}));
                const TrnEdgeHit& out = hits[exitEdge];
                const Coord3f& oo = c[exitEdge];
                const Coord3f& eo = e[exitEdge];
                px = oo.x + out.s1 * eo.x;
                py = oo.y + out.s1 * eo.y;
                // Past the first triangle of a chunk P stands a unit inside, so only the way out
                // counts and entry and exit are one edge; entered on the chunk's border, the
                // first triangle's way out would otherwise go unrecorded.
                if (exitEdge != entryEdge)
                    list.Add(w.World({px, py, oo.z + out.s1 * eo.z}));
                // Keeps only what lies past the exit: at t1 = 0.4, a remainder of 100 units
                // becomes 60.
                rx *= 1 - out.t1;
                ry *= 1 - out.t1;
                float r2 = rx * rx + ry * ry;
                if (r2 > 0) {
                    // One unit on, into the next triangle.
                    MathFastInverseSqrt(r2);
                    // r2 now holds roughly 1 / length. For R (3, 4) that is 0.2, so P moves by
                    // (0.6, 0.8) and R shrinks to (2.4, 3.2), leaving P + R at the line's end.
                    // Without this step P would stay on the shared edge, where FindNode may return
                    // the old triangle again.
                    px += rx * r2;
                    py += ry * r2;
                    rx -= rx * r2;
                    ry -= ry * r2;
                }
                // Out of this chunk: the next one starts afresh from the walker's own position.
                if (!(px >= 0 && px <= CHUNK_DIMS && py >= 0 && py <= CHUNK_DIMS))
                    break;
                uint32_t nextBox = w.FindBox(px, py);
                uint32_t nextNode = w.FindNode(nextBox, px, py);
                // If the step has not reached another triangle, P goes to the line's end and the
                // zero R ends the loop, rather than working on the same triangle again.
                if (out.t1 >= 0 && (nextBox != box || nextNode != node)) {
                    box = nextBox;
                    node = nextNode;
                } else {
                    px += rx;
                    py += ry;
                    rx = ry = 0;
                }
            }
        } while (walker.Step());
        TrnQueryStackRelease(0);
        uint32_t n = list.Count();
        for (uint32_t k = 0; k < n; ++k) {
            const Coord3f& v = list[k];
            // The last point, and a list of one or two, are kept whatever the spacing.
            if (n <= 2 || k + 1 == n) {
                lineVertices->Add(v);
                continue;
            }
            const Coord3f& next = list[k + 1];
            // Of two neighbours within 0.1 on all axes the later stays: x values 0, 0.05 and 5
            // give 0.05 and 5.
            if (std::fabs(v.x - next.x) > 0.1f || std::fabs(v.y - next.y) > 0.1f || std::fabs(v.z - next.z) > 0.1f)
                lineVertices->Add(v);
        }
    }
    // Gives the caller a drawable segment even if the walk yielded too little; its ends have
    // height 0, not the terrain's.
    if (lineVertices->Count() < 2) {
        lineVertices->SetCount(0);
        lineVertices->Add({from.x, from.y, 0});
        lineVertices->Add({to.x, to.y, 0});
    }
    return built;
}
