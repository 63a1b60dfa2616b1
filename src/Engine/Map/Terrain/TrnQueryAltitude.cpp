/*
 * Answers how high the ground is under a disc and maps points and world rectangles to terrain
 * vertices. Smaller z is higher ground, so the altitude queries keep a running minimum that starts
 * at infinity. They clip the disc to a range of cells, visit the chunks of that range and pass
 * triangles, moved so that the disc's centre is the origin, to one shared triangle test. One query
 * walks the full grid, the other the triangles of each chunk's installed tree, using two shared
 * query stacks that it must acquire first. Rows count down from the north edge, so y is flipped
 * throughout.
 */
#include "Base/Rtl/Err.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr float TRN_INFINITY = std::numeric_limits<float>::infinity();

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A NaN in b fails the comparison and leaves a, so the running minimum is passed as a.
float Min(float a, float b) {
    return b < a ? b : a;
}

// z of (W - V) x (E - V): not above 0 on the inner side of every edge.
bool InsideTriangle(const Coord3f* v[3], float ex, float ey) {
    // A zero cross product passes, so a point on an edge counts as inside. The sign only works for
    // corners listed clockwise with y up, the order in which the cell walk lists them.
    for (uint32_t e = 0; e < 3; ++e) {
        const Coord3f& a = *v[e];
        const Coord3f& b = *v[(e + 1) % 3];
        float cross = (b.x - a.x) * (ey - a.y) - (b.y - a.y) * (ex - a.x);
        if (cross > 0)
            return false;
    }
    return true;
}

struct TrnRimLow {
    float z;    // the plane's smallest z over the rim
    float x, y; // where the rim point up the slope lies
    bool level; // a level plane: z is the height at the centre
};

// The plane of a triangle (corners relative to the disc's centre) over the disc's rim.
TrnRimLow TrnPlaneRimLow(const Coord3f& p, const Coord3f& q, const Coord3f& r, float radius) {
    // With the corner order used here n.z is negative, so the normal points up, towards smaller z.
    Coord3f n = Cross(Sub(r, q), Sub(p, q));
    float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / length, n.y / length, n.z / length};
    float d = -(n.x * p.x + n.y * p.y + n.z * p.z);
    float g2 = n.x * n.x + n.y * n.y;
    if (g2 == 0)
        return {p.z, 0, 0, true};
    float g = std::sqrt(g2);
    // On the rim n.x * x + n.y * y runs from -radius * g to radius * g, so the two extremes of z
    // come from these ends. For n = (0.6, 0, -0.8), d = 0 and radius 8 they are -6 and 6, and -6
    // is kept.
    float ze = Min((radius * g - d) / n.z, (-radius * g - d) / n.z);
    // Solves the plane equation for the rim point along (n.x, n.y) that has height ze. In the same
    // example k is -4.8 / 0.36, which puts the point at x = -8.
    float k = -(n.z * ze + d) / g2;
    return {ze, k * n.x, k * n.y, false};
}

// One triangle against the disc of radius r at the origin (corners relative to its
// centre): lowers *altitude and adds to *normal when asked; true when it meets the disc.
bool TrnTriangleDisc(const Coord3f& p, const Coord3f& q, const Coord3f& r, float radius, float* altitude,
                     Coord3f* normal) {
    // A plane's highest point over the overlap of triangle and disc is a corner inside the disc, a
    // crossing of an edge with the rim, or the rim point up the slope. The loop gathers the first
    // two in m, and the plane test after it adds the third.
    const Coord3f* v[3] = {&p, &q, &r};
    const float r2 = radius * radius;
    float m = TRN_INFINITY;
    bool hit = false;
    for (uint32_t e = 0; e < 3; ++e) {
        const Coord3f& a = *v[e];
        const Coord3f d = Sub(*v[(e + 1) % 3], a);
        const Coord3f& b = *v[(e + 1) % 3];
        float a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y;
        if (a2 < r2 && b2 < r2) {
            m = Min(m, Min(a.z, b.z));
            hit = true;
            continue;
        }
        // An end inside the disc with the other outside: the crossing alone would miss a
        // peak at that end when its other edges leave the disc too.
        if (a2 < r2)
            m = Min(m, a.z);
        if (b2 < r2)
            m = Min(m, b.z);
        float qa = d.x * d.x + d.y * d.y;
        // An edge without horizontal length would divide by zero below. Its ends have already been
        // counted if they lie in the disc.
        if (qa == 0)
            continue;
        // Solves |a + t * d|^2 = r2 for t. An edge from (-10, 0) to (10, 0) with radius 5 has qa
        // 400, qb -400 and qc 75, which gives t = 0.75 and 0.25, the points x = 5 and x = -5.
        float qb = 2 * (a.x * d.x + a.y * d.y), qc = a2 - r2;
        float disc = qb * qb - 4 * qa * qc;
        if (disc < 0)
            continue;
        float s = std::sqrt(disc);
        for (float t : {(s - qb) / (2 * qa), (-qb - s) / (2 * qa)}) {
            // Roots outside 0..1 lie on the edge's line but beyond its ends.
            if (t >= 0 && t <= 1) {
                m = Min(m, a.z + t * d.z);
                hit = true;
            }
        }
    }
    if (!hit) {
        bool inside = false;
        for (const Coord3f* c : v)
            inside = inside || c->x * c->x + c->y * c->y < r2;
        // A corner lies in the disc although no edge was counted as meeting it. The highest of the
        // three corners then stands in for the crossings.
        if (inside) {
            if (altitude)
                *altitude = Min(*altitude, Min(p.z, Min(q.z, r.z)));
            if (normal) {
                Coord3f n = TrnTriangleNormal(p, q, r);
                *normal = {normal->x + n.x, normal->y + n.y, normal->z + n.z};
            }
            return true;
        }
        // With no edge met, the disc lies either wholly within the triangle or wholly outside it,
        // and its centre decides which.
        if (!InsideTriangle(v, 0, 0))
            return false;
    }
    if (altitude) {
        *altitude = Min(*altitude, m);
        const TrnRimLow low = TrnPlaneRimLow(p, q, r, radius);
        // The plane's rim height counts only where the triangle really has ground: when the plane
        // is level, when the disc lies wholly within the triangle, or when the rim point falls
        // inside it. Otherwise the plane would be read beyond the triangle's edge and report
        // ground that is too high.
        if (low.level || !hit || InsideTriangle(v, low.x, low.y))
            *altitude = Min(*altitude, low.z);
    }
    if (normal) {
        // Unit normals are summed, so a triangle weighs the same however little of it the disc
        // covers.
        Coord3f n = TrnTriangleNormal(p, q, r);
        *normal = {normal->x + n.x, normal->y + n.y, normal->z + n.z};
    }
    return true;
}

struct TrnGridRange {
    uint32_t i0, j0, i1, j1; // cells, upper ends exclusive
};

// The cells under the disc's bounding square; false when it misses the terrain.
bool TrnCircleRange(const TrnTerrain* terrain, const TrnCircle& c, float r, TrnGridRange* range) {
    const Rect2f& t = terrain->rect;
    float left = c.x - r > t.x0 ? c.x - r : t.x0;
    float bottom = c.y - r > t.y0 ? c.y - r : t.y0;
    float right = c.x + r < t.x1 ? c.x + r : t.x1;
    float top = c.y + r < t.y1 ? c.y + r : t.y1;
    // NaN coordinates fail these tests too.
    if (!(left < right) || !(bottom < top))
        return false;
    // Floor and ceil take in partly covered cells: a span from 2.3 to 4.1 cells becomes i0 = 2 and
    // i1 = 5. The top edge gives j0 because rows run southwards.
    range->i0 = MathFloatToUnsignedFloor((left - t.x0) / XY_DIST);
    range->j0 = MathFloatToUnsignedFloor((t.y1 - top) / XY_DIST);
    range->i1 = MathFloatToUnsignedCeil((right - t.x0) / XY_DIST);
    range->j1 = MathFloatToUnsignedCeil((t.y1 - bottom) / XY_DIST);
    // Rounding at the far edges must not reach past the last cell.
    range->i1 = range->i1 < terrain->dims.x ? range->i1 : terrain->dims.x;
    range->j1 = range->j1 < terrain->dims.y ? range->j1 : terrain->dims.y;
    return true;
}

// Both triangles of every cell of the range inside chunk (cx, cy).
bool TrnChunkCellsDisc(const TrnTerrain* terrain, const TrnCircle& c, float r, const TrnGridRange& g,
                       uint32_t cx, uint32_t cy, float* altitude, Coord3f* normal) {
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    const Rect2f& t = terrain->rect;
    uint32_t ci0 = cx * TRN_CHUNK_CELLS, cj0 = cy * TRN_CHUNK_CELLS;
    // Cuts the range down to this chunk, so neighbouring chunks never test the same cell twice and
    // their normals are not added twice.
    uint32_t i0 = g.i0 > ci0 ? g.i0 : ci0, j0 = g.j0 > cj0 ? g.j0 : cj0;
    uint32_t i1 = g.i1 < ci0 + TRN_CHUNK_CELLS ? g.i1 : ci0 + TRN_CHUNK_CELLS;
    uint32_t j1 = g.j1 < cj0 + TRN_CHUNK_CELLS ? g.j1 : cj0 + TRN_CHUNK_CELLS;
    bool found = false;
    for (uint32_t j = j0; j < j1; ++j) {
        for (uint32_t i = i0; i < i1; ++i) {
            float px = t.x0 + XY_DIST * float(i) - c.x, py = t.y1 - XY_DIST * float(j) - c.y;
            Coord3f p00 = {px, py, h.At(i, j)};
            Coord3f p10 = {px + XY_DIST, py, h.At(i + 1, j)};
            Coord3f p01 = {px, py - XY_DIST, h.At(i, j + 1)};
            Coord3f p11 = {px + XY_DIST, py - XY_DIST, h.At(i + 1, j + 1)};
            // Each cell is split along the diagonal from its top-right to its bottom-left corner.
            // Both calls are made before the results are combined, because each also updates
            // altitude and normal.
            bool a = TrnTriangleDisc(p00, p10, p01, r, altitude, normal);
            bool b = TrnTriangleDisc(p10, p11, p01, r, altitude, normal);
            found = found || a || b;
        }
    }
    return found;
}

// The common case of a small disc: within one cell, inside one of its triangles and
// clear of every edge. The walk over the cell would find no crossing and no corner in
// the disc, the other triangle missed, and only this triangle's plane: the same answer
// without the edge tests. The margin lies far above the rounding of those tests.
// False (nothing written) when the disc is not such a disc.
bool TrnCellTriangleDisc(const TrnTerrain* terrain, const TrnCircle& c, float r, const TrnGridRange& g,
                         float* altitude, Coord3f* normal) {
    if (g.i1 - g.i0 != 1 || g.j1 - g.j0 != 1)
        return false;
    const Rect2f& t = terrain->rect;
    const uint32_t i = g.i0, j = g.j0;
    // As the walk computes the corners, relative to the centre.
    const float px = t.x0 + XY_DIST * float(i) - c.x, py = t.y1 - XY_DIST * float(j) - c.y;
    const float u = -px, v = py; // the centre from the cell's top-left corner
    const float clear = r + 0.25f, diagonal = 1.5f * clear; // 1.5 > the diagonal's sqrt 2
    // The diagonal is the line u + v = XY_DIST, and a point's distance from it is the difference
    // in u + v divided by sqrt 2. For radius 1, clear is 1.25 and diagonal 1.875, so the first
    // triangle needs u and v of at least 1.25 and a sum of at most XY_DIST - 1.875.
    const bool first = u >= clear && v >= clear && u + v <= XY_DIST - diagonal;
    const bool second = u <= XY_DIST - clear && v <= XY_DIST - clear && u + v >= XY_DIST + diagonal;
    if (!first && !second)
        return false;
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    const Coord3f p10 = {px + XY_DIST, py, h.At(i + 1, j)};
    const Coord3f p01 = {px, py - XY_DIST, h.At(i, j + 1)};
    // Both triangles end in p01, and their corner order matches the cell walk, so plane and normal
    // come out the same.
    const Coord3f p = first ? Coord3f{px, py, h.At(i, j)} : p10;
    const Coord3f q = first ? p10 : Coord3f{px + XY_DIST, py - XY_DIST, h.At(i + 1, j + 1)};
    // The whole rim lies inside the triangle, so the plane's rim height needs no further test.
    if (altitude)
        *altitude = Min(*altitude, TrnPlaneRimLow(p, q, p01, r).z);
    if (normal) {
        Coord3f n = TrnTriangleNormal(p, q, p01);
        *normal = {normal->x + n.x, normal->y + n.y, normal->z + n.z};
    }
    return true;
}

} // namespace

namespace {

// Height of chunk vertex number v of chunk (cx, cy).
float TrnVertexHeight(const TrnTerrain* terrain, uint32_t cx, uint32_t cy, uint32_t v) {
    // The table holds positions within a chunk, and the chunk's first cell is added to reach the
    // terrain-wide height grid.
    const TrnPoint16& p = g_trnTables.vertices[v];
    return terrain->mapMgr.heights.At(cx * TRN_CHUNK_CELLS + p.x, cy * TRN_CHUNK_CELLS + p.y);
}

// The drawn mesh of one chunk under the disc (altitude only).
bool TrnChunkLodDisc(TrnTerrain* terrain, const TrnCircle& c, float r, const TrnGridRange& g, uint32_t cx,
                     uint32_t cy, float* altitude) {
    ASSERT_MSG(cx < terrain->chunkMgr.m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERT_MSG(cy < terrain->chunkMgr.m_gridDims.y, "coord.y < m_gridDims.y");
    TrnChunk* chunk = terrain->chunkMgr.Get({cx, cy});
    // A chunk without a record has no tree to walk, so its full-resolution cells are tested
    // instead.
    if (!chunk)
        return TrnChunkCellsDisc(terrain, c, r, g, cx, cy, altitude, nullptr);
    // Must run before installedTree is read, as a chunk that was never triangulated has its mesh
    // built here.
    TrnUpdate::BuildChunkNow(terrain, chunk, 3);
    const TrnBoxTree& tree = *chunk->installedTree;
    const float left = terrain->rect.x0 + CHUNK_DIMS * float(cx) - c.x;
    const float top = terrain->rect.y1 - CHUNK_DIMS * float(cy) - c.y;
    const float r2 = r * r;
    // Both buffers are shared query stacks that the caller holds for the whole walk. The first
    // serves the box walk and then, once that is finished, the triangle walk; the second keeps the
    // leaf boxes in between.
    auto* stack = static_cast<uint16_t*>(TrnQueryStackGet(0));
    auto* leaves = static_cast<uint16_t*>(TrnQueryStackGet(1));
    const uint32_t stackMax = TRN_QUERY_STACK_BYTES / sizeof(uint16_t);
    uint32_t leafCount = 0;
    bool found = false;
    if (!tree.IsSplit(0)) {
        leaves[leafCount++] = 0;
    } else {
        uint32_t top_ = 0;
        // Children of box b are 4 * b + 1 to 4 * b + 4. Pushing them in reverse makes the lowest
        // number come off the stack first.
        for (uint32_t k = 4; k >= 1; --k)
            stack[top_++] = uint16_t(k);
        while (top_) {
            uint32_t box = stack[--top_];
            const TrnBoxInfo& info = g_trnTables.boxes[box];
            float west = left + XY_DIST * float(info.x), east = west + XY_DIST * float(info.size);
            float north = top - XY_DIST * float(info.y), south = north - XY_DIST * float(info.size);
            const float corners[4][2] = {{west, north}, {east, north}, {west, south}, {east, south}};
            uint32_t inside = 0;
            for (const auto& q : corners)
                inside += q[0] * q[0] + q[1] * q[1] < r2;
            // A box with all four corners in the disc lies wholly under it, so its highest vertex
            // answers for it and its triangles are skipped.
            if (inside == 4) {
                float peak;
                if (box < TRN_BOX_COUNT) {
                    peak = TrnVertexHeight(terrain, cx, cy, chunk->m_peakField[box]);
                } else {
                    // Boxes numbered from TRN_BOX_COUNT up have no entry in the peak field, so the
                    // four corners of their single cell are compared.
                    peak = INFINITY;
                    for (uint32_t dy = 0; dy <= 1; ++dy)
                        for (uint32_t dx = 0; dx <= 1; ++dx)
                            peak = Min(peak, TrnVertexHeight(terrain, cx, cy, TrnVertexAt(info.x + dx, info.y + dy)));
                }
                *altitude = Min(*altitude, peak);
                // Ground wholly under the disc is ground found: a disc over whole boxes
                // only would otherwise read as no ground at all.
                found = true;
                continue;
            }
            // Compares the box with the disc's bounding square, which may let through a box that
            // the disc just misses. That costs only time, as the triangle test below is exact.
            bool overlaps = inside || ((-r > west ? -r : west) < (r < east ? r : east) &&
                                       (-r > south ? -r : south) < (r < north ? r : north));
            if (!overlaps)
                continue;
            if (box < TRN_BOX_COUNT && tree.IsSplit(box)) {
                for (uint32_t k = 4; k >= 1; --k)
                    stack[top_++] = uint16_t(4 * box + k);
            } else if (leafCount < stackMax) {
                leaves[leafCount++] = uint16_t(box);
            }
        }
    }
    for (uint32_t l = 0; l < leafCount; ++l) {
        uint32_t box = leaves[l];
        const TrnBoxInfo& info = g_trnTables.boxes[box];
        uint32_t s = info.size;
        // A box of s x s cells has two root triangles that halve down to 2 * s * s, in all 4 * s *
        // s - 2 nodes: 2 for s = 1 and 14 for s = 2. Node t has the children 2 * t + 2 and 2 * t +
        // 3.
        uint32_t nodes = 4 * s * s - 2;
        uint32_t top_ = 0;
        stack[top_++] = 1;
        stack[top_++] = 0;
        while (top_) {
            uint32_t t = stack[--top_];
            auto bit = [&](uint32_t n) {
                uint32_t b = info.triOffset + n;
                return (tree.TriMap()[b / 8] >> (b % 8)) & 1;
            };
            // A node is split when either child's bit is set. The bound is tested first so that
            // the smallest triangles do not read bits beyond this box's own.
            bool split = 2 * t + 3 < nodes && (bit(2 * t + 2) || bit(2 * t + 3));
            const TrnNode& node = g_trnTables.nodes[t];
            Coord3f corner[3];
            const uint16_t ids[3] = {node.apex, node.left, node.right};
            for (uint32_t k = 0; k < 3; ++k) {
                const TrnPoint16& p = g_trnTables.vertices[ids[k]];
                // Node corners are tabulated for a whole chunk and scaled to the box. With 32
                // cells to a chunk, x = 16 in a box of size 8 becomes 4. Multiplying before
                // dividing keeps the integer result from dropping to 0.
                uint32_t vx = info.x + p.x * s / TRN_CHUNK_CELLS, vy = info.y + p.y * s / TRN_CHUNK_CELLS;
                corner[k] = {left + XY_DIST * float(vx), top - XY_DIST * float(vy),
                             terrain->mapMgr.heights.At(cx * TRN_CHUNK_CELLS + vx, cy * TRN_CHUNK_CELLS + vy)};
            }
            // A split triangle is not drawn, so it is tested without altitude, merely to learn
            // whether the disc meets it. Its children cover the same ground area, so a miss
            // discards the whole subtree.
            bool counts = TrnTriangleDisc(corner[0], corner[1], corner[2], r, split ? nullptr : altitude, nullptr);
            if (!counts)
                continue;
            if (!split) {
                found = true;
                continue;
            }
            stack[top_++] = uint16_t(2 * t + 3);
            stack[top_++] = uint16_t(2 * t + 2);
        }
    }
    return found;
}

} // namespace

bool TrnQueryAltitudeCircleLod(TrnTerrain* terrain, const TrnCircle& circle, float* altitude) {
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERT_MSG(circle.radius >= 0, "circle.radius >= 0");
    ASSERT_MSG(altitude, "altitude");
    float r = circle.radius > 1.0f ? circle.radius : 1.0f;
    TrnGridRange g;
    bool placed = std::isfinite(circle.x) && std::isfinite(circle.y) && std::isfinite(r);
    if (!placed || !TrnCircleRange(terrain, circle, r, &g)) {
        *altitude = 0;
        return false;
    }
    // Taken once for all chunks, after the early return, so that the releases below match on every
    // path.
    TrnQueryStackAcquire(0);
    TrnQueryStackAcquire(1);
    float a = TRN_INFINITY;
    bool found = false;
    // The end is rounded up to whole chunks: for 32-cell chunks i1 = 32 gives 1 and i1 = 33 gives
    // 2.
    for (uint32_t cy = g.j0 >> CHUNK_SIZE_LOG2; cy < (g.j1 + 31) >> CHUNK_SIZE_LOG2; ++cy)
        for (uint32_t cx = g.i0 >> CHUNK_SIZE_LOG2; cx < (g.i1 + 31) >> CHUNK_SIZE_LOG2; ++cx)
            found = TrnChunkLodDisc(terrain, circle, r, g, cx, cy, &a) || found;
    TrnQueryStackRelease(0);
    TrnQueryStackRelease(1);
    // With flag bit 0 the plane z = 0 counts as ground: a height of 12 lies below it and becomes
    // 0, while -5 stays. Where no triangle was found a is still infinite, so this also reports
    // ground at 0.
    if (a > 0 && (terrain->flags & 1)) {
        *altitude = 0;
        return true;
    }
    *altitude = found ? a : 0;
    return found;
}

Coord3f TrnTriangleNormal(const Coord3f& p, const Coord3f& q, const Coord3f& r) {
    Coord3f n = Cross(Sub(r, q), Sub(p, q));
    float scale = n.x * n.x + n.y * n.y + n.z * n.z;
    // A triangle without area, or with NaN corners, yields the zero vector, which adds nothing to
    // a sum of normals.
    if (!(scale > 0))
        return {0, 0, 0};
    // Replaces scale in place, so from here it holds the reciprocal of the length.
    MathFastInverseSqrt(scale);
    return {n.x * scale, n.y * scale, n.z * scale};
}

Rect2f MathRectIntersect(const Rect2f& a, const Rect2f& b) {
    return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
            a.y1 < b.y1 ? a.y1 : b.y1};
}

bool TrnQueryAltitudeCircle(const TrnTerrain* terrain, const TrnCircle& circle, float* altitude, Coord3f* normal) {
    ASSERT_MSG(terrain, "terrain");
    ASSERT_MSG(circle.radius >= 0, "circle.radius >= 0");
    float r = circle.radius > 1.0f ? circle.radius : 1.0f;
    TrnGridRange g;
    // A disc without a place (NaN or infinite) meets nothing.
    bool placed = std::isfinite(circle.x) && std::isfinite(circle.y) && std::isfinite(r);
    // On this path *normal keeps the value the caller gave it.
    if (!placed || !TrnCircleRange(terrain, circle, r, &g)) {
        if (altitude)
            *altitude = 0;
        return false;
    }
    float a = TRN_INFINITY;
    Coord3f n = {0, 0, 0};
    float* aOut = altitude ? &a : nullptr;
    Coord3f* nOut = normal ? &n : nullptr;
    // Tried first; when it declines it has written nothing, so the full walk starts from untouched
    // totals.
    bool found = TrnCellTriangleDisc(terrain, circle, r, g, aOut, nOut);
    if (!found)
        for (uint32_t cy = g.j0 >> CHUNK_SIZE_LOG2; cy < (g.j1 + 31) >> CHUNK_SIZE_LOG2; ++cy)
            for (uint32_t cx = g.i0 >> CHUNK_SIZE_LOG2; cx < (g.i1 + 31) >> CHUNK_SIZE_LOG2; ++cx)
                found = TrnChunkCellsDisc(terrain, circle, r, g, cx, cy, aOut, nOut) || found;
    if (normal) {
        // Brings the sum of unit normals back to unit length, which makes it their mean direction.
        // Normals that cancel out give the zero vector.
        float scale = n.x * n.x + n.y * n.y + n.z * n.z;
        if (found && scale > 0) {
            MathFastInverseSqrt(scale);
            *normal = {n.x * scale, n.y * scale, n.z * scale};
        } else {
            *normal = {0, 0, 0};
        }
    }
    if (altitude) {
        // The test sits inside the altitude branch because a is filled only when altitude was
        // asked for. The plane's normal points straight up, which is negative z.
        if (a > 0 && (terrain->flags & 1)) {
            *altitude = 0;
            if (normal)
                *normal = {0, 0, -1};
            return true;
        }
        *altitude = found ? a : 0;
    }
    return found;
}

bool TrnQueryVertexFromPoint(const TrnTerrain* terrain, const Coord2f& point, TrnVertexCoord* coord) {
    ASSERT_MSG(coord, "coord");
    float dx = point.x - terrain->rect.x0, dy = terrain->rect.y1 - point.y;
    // Points up to half a spacing outside the terrain are still accepted, so border vertices get
    // the same reach as inner ones. When the point is rejected *coord is not written.
    float half = XY_DIST / 2;
    // Written so that NaN is off the grid too.
    if (!(dx >= -half) || !(dy >= -half) || !(dx < CHUNK_DIMS * float(terrain->chunkDims.x) + half) ||
        !(dy < CHUNK_DIMS * float(terrain->chunkDims.y) + half))
        return false;
    coord->i = MathFloatToUnsigned(dx / XY_DIST);
    coord->j = MathFloatToUnsigned(dy / XY_DIST);
    return true;
}

Coord2f TrnGetElementSize(uint32_t element) {
    switch (element) {
    case 0:
        return {CHUNK_DIMS, CHUNK_DIMS};
    case 1:
        return {XY_DIST, XY_DIST};
    default:
        ASSERT_NO_VALID_CASE(element);
        return {0, 0};
    }
}

TrnVertexRect TrnGetVertexRect(const TrnTerrain* terrain) {
    // A side of n cells has n + 1 vertices: 64 cells give the exclusive end 65 and the last vertex
    // 64.
    return {0, 0, terrain->dims.x + 1, terrain->dims.y + 1};
}

namespace {

// Nearest integer in 64 bits: world rectangles come from callers and may be anywhere.
int64_t Nearest(float v) {
    // Written so that NaN takes this branch as well. The limits keep the conversion within
    // int64_t, and leave room for the sums and differences the callers form.
    if (!(v > -1e15f))
        return int64_t(-1e15);
    if (v > 1e15f)
        return int64_t(1e15);
    return int64_t(std::nearbyint(v));
}

int32_t ClampInt(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

uint32_t ClampEdge(int64_t v, uint32_t hi) {
    return v < 0 ? 0u : v > int64_t(hi) ? hi : uint32_t(v);
}

} // namespace

bool TrnQueryVertexRect(const TrnTerrain* terrain, const Rect2f& worldRect, uint32_t alignment,
                        TrnVertexRect* vertexRect, TrnVertexOrigin* origin, Coord2u* size) {
    ASSERT_MSG(terrain, "terrain");
    ASSERT_MSG(vertexRect, "vertexRect");
    ASSERT_MSG(worldRect.x1 >= worldRect.x0, "worldRect.x1 >= worldRect.x0");
    ASSERT_MSG(worldRect.y1 >= worldRect.y0, "worldRect.y1 >= worldRect.y0");
    // The masking below works only for a power of two.
    ASSERT_MSG(std::popcount(alignment) == 1, "MathBitCount(alignment) == 1");
    const Rect2f& t = terrain->rect;
    float hx = (worldRect.x1 - worldRect.x0) / 2, hy = (worldRect.y1 - worldRect.y0) / 2;
    // Only the centre is snapped, while the half extents stay as they are. In units of the
    // spacing, 0.4 to 3.0 has the centre 1.7, which snaps to 2, so the rectangle becomes 0.7 to
    // 3.3 and covers vertices 1 to 3, a size of 3.
    float cxs = XY_DIST * float(Nearest((worldRect.x0 + hx) / XY_DIST));
    float cys = XY_DIST * float(Nearest((worldRect.y0 + hy) / XY_DIST));
    if (size) {
        // Counted before clipping, so the size does not shrink at the terrain's edge.
        size->x = uint32_t(Nearest((cxs + hx) / XY_DIST) - Nearest((cxs - hx) / XY_DIST) + 1);
        size->y = uint32_t(Nearest((cys + hy) / XY_DIST) - Nearest((cys - hy) / XY_DIST) + 1);
    }
    Rect2f c = MathRectIntersect({cxs - hx, cys - hy, cxs + hx, cys + hy}, t);
    // Edges of a rectangle off the terrain are held on the vertex grid.
    const uint32_t vx = terrain->dims.x + 1, vy = terrain->dims.y + 1;
    // The north edge c.y1 gives the first row and the south edge c.y0 the last. The + 1 turns the
    // last vertex into an exclusive end.
    TrnVertexRect v = {ClampEdge(Nearest((c.x0 - t.x0) / XY_DIST), vx),
                       ClampEdge(Nearest((t.y1 - c.y1) / XY_DIST), vy),
                       ClampEdge(Nearest((c.x1 - t.x0) / XY_DIST) + 1, vx),
                       ClampEdge(Nearest((t.y1 - c.y0) / XY_DIST) + 1, vy)};
    if (alignment > 1) {
        uint32_t mask = alignment - 1;
        // Starts move down and ends up to a multiple: with alignment 8, 13 to 19 becomes 8 to 24.
        // The ends are then held to dims, one less than the unaligned limit.
        v.x0 &= ~mask;
        v.y0 &= ~mask;
        v.x1 = uint32_t(MathNextMultiplePow2(v.x1, alignment));
        v.y1 = uint32_t(MathNextMultiplePow2(v.y1, alignment));
        v.x1 = v.x1 < terrain->dims.x ? v.x1 : terrain->dims.x;
        v.y1 = v.y1 < terrain->dims.y ? v.y1 : terrain->dims.y;
    }
    *vertexRect = v;
    if (origin)
        *origin = {ClampInt(Nearest((cxs - t.x0) / XY_DIST)), ClampInt(Nearest((t.y1 - cys) / XY_DIST))};
    // Clipping may leave the edges crossed, which shows up here as an empty rectangle. The outputs
    // have been written by then even if the result is false.
    return v.x0 < v.x1 && v.y0 < v.y1;
}
