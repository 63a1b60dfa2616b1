/*
 * Gathers the terrain triangles that meet a circle or quad, seen from above, and turns them into a
 * geoset. Both entry points build a shape and its bounds for TrnQueryGeo, which clips them to the
 * terrain and the active chunks and has TrnGeoChunk append each chunk's triangles to one static
 * vertex array. That array is cleared at the start of a query, so two queries must not overlap.
 * The result is hashed against the caller's checksum, and the geoset is rebuilt only when the hash
 * differs or no geoset is held.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"

#include <cmath>

namespace {

// Reaching this count already drops the mesh. Vertices come in threes, so 5461 triangles (16383
// vertices) pass and 5462 do not.
constexpr uint32_t TRN_GEO_MAX_VERTICES = 16 * 1024;

// The shape a mesh query collects under: a circle or a clockwise quad.
struct TrnGeoShape {
    // Selects which member counts: corners when true, circle when false.
    bool quad;
    TrnCircle circle;
    Coord2f corners[4];

    // The square's sides in world units.
    bool Box(float west, float east, float south, float north) const {
        // Only the circle's bounding square is compared, so a box near a corner of that square can
        // pass although the circle misses it. Mere touching fails.
        if (!quad) {
            const TrnCircle& c = circle;
            return (c.x - c.radius > west ? c.x - c.radius : west) < (c.x + c.radius < east ? c.x + c.radius : east) &&
                   (c.y - c.radius > south ? c.y - c.radius : south) < (c.y + c.radius < north ? c.y + c.radius : north);
        }
        for (uint32_t e = 0; e < 4; ++e)
            if (SegmentMeetsRect(corners[e], corners[(e + 1) & 3], west, east, south, north))
                return true;
        // With no edge meeting the box, the box lies either wholly inside the quad or wholly
        // outside, so one corner settles it.
        return Inside(corners, 4, {east, north});
    }
    // Horizontal corners of a triangle.
    bool Triangle(const Coord2f t[3]) const {
        if (!quad) {
            const TrnCircle& c = circle;
            const float r2 = c.radius * c.radius;
            for (uint32_t k = 0; k < 3; ++k) {
                float dx = t[k].x - c.x, dy = t[k].y - c.y;
                if (dx * dx + dy * dy < r2)
                    return true;
            }
            // No corner is inside the circle, but the circle may sit within the triangle. For
            // clockwise winding the centre must be on or right of each edge.
            bool centre = true;
            for (uint32_t k = 0; k < 3 && centre; ++k) {
                const Coord2f &v = t[k], &w = t[(k + 1) % 3];
                centre = (w.x - v.x) * (c.y - v.y) - (w.y - v.y) * (c.x - v.x) <= 0;
            }
            if (centre)
                return true;
            // What remains is an edge cutting the circle between its end points: solve |a + t*d| =
            // radius for t. With radius 5 and an edge from (-10, 3) to (10, 3) about the centre,
            // disc is 25600 and t is 0.3 and 0.7, so it cuts.
            for (uint32_t k = 0; k < 3; ++k) {
                Coord2f a = {t[k].x - c.x, t[k].y - c.y};
                Coord2f d = {t[(k + 1) % 3].x - t[k].x, t[(k + 1) % 3].y - t[k].y};
                float qa = d.x * d.x + d.y * d.y, qb = 2 * (a.x * d.x + a.y * d.y), qc = a.x * a.x + a.y * a.y - r2;
                float disc = qb * qb - 4 * qa * qc;
                if (qa == 0 || disc < 0)
                    continue;
                float s = std::sqrt(disc);
                float t1 = (-qb - s) / (2 * qa), t2 = (s - qb) / (2 * qa);
                if ((t1 >= 0 && t1 <= 1) || (t2 >= 0 && t2 <= 1))
                    return true;
            }
            return false;
        }
        // Tries each quad edge against each triangle edge. Without a crossing, one figure can
        // still contain the other, which a single point of each decides.
        for (uint32_t e = 0; e < 4; ++e) {
            const Coord2f& p = corners[e];
            Coord2f d = {corners[(e + 1) & 3].x - p.x, corners[(e + 1) & 3].y - p.y};
            for (uint32_t k = 0; k < 3; ++k) {
                Coord2f dt = {t[(k + 1) % 3].x - t[k].x, t[(k + 1) % 3].y - t[k].y};
                if (MathIntersectSegments2(p, d, t[k], dt))
                    return true;
            }
        }
        // The triangles are wound like the quad (clockwise seen from above).
        return Inside(t, 3, corners[0]) || Inside(corners, 4, t[0]);
    }
    // True when c is strictly right of each edge, so poly must be convex and clockwise with y up.
    // A point on an edge is not inside, and the negated test rejects NaN.
    static bool Inside(const Coord2f* poly, uint32_t n, const Coord2f& c) {
        for (uint32_t k = 0; k < n; ++k) {
            const Coord2f &a = poly[k], &b = poly[(k + 1) % n];
            if (!((b.x - a.x) * (c.y - a.y) < (b.y - a.y) * (c.x - a.x)))
                return false;
        }
        return true;
    }
    // Slab test; the segment's end points count.
    static bool SegmentMeetsRect(const Coord2f& a, const Coord2f& b, float west, float east, float south,
                                 float north) {
        // t0..t1 is the part of the segment still within the slabs seen so far. From (0, 0) to
        // (10, 10) against x 4..6 and y 0..3, x leaves 0.4..0.6 and y ends at 0.3, so it misses.
        float t0 = 0, t1 = 1;
        const float d[2] = {b.x - a.x, b.y - a.y}, p[2] = {a.x, a.y};
        const float lo[2] = {west, south}, hi[2] = {east, north};
        for (uint32_t axis = 0; axis < 2; ++axis) {
            // A segment running along the other axis would divide by zero here; it is in this slab
            // for its whole length or not at all.
            if (d[axis] == 0) {
                if (p[axis] < lo[axis] || p[axis] > hi[axis])
                    return false;
                continue;
            }
            float u0 = (lo[axis] - p[axis]) / d[axis], u1 = (hi[axis] - p[axis]) / d[axis];
            if (u0 > u1) {
                float s = u0;
                u0 = u1;
                u1 = s;
            }
            t0 = u0 > t0 ? u0 : t0;
            t1 = u1 < t1 ? u1 : t1;
            if (t0 > t1)
                return false;
        }
        return true;
    }
};

// Three entries per triangle, with no sharing of corners. TrnGeoChunk only appends.
TArray<Coord3f> s_trnGeoVertices;

struct TrnGeoWalk {
    const TrnTerrain* terrain;
    const TrnGeoShape* shape;
    uint32_t cx, cy;
    float left, top; // world corner of the chunk

    // Grid rows count southwards while world y grows northwards, hence the minus on y. Heights are
    // indexed across the whole map, not per chunk.
    Coord3f Vertex(uint32_t vx, uint32_t vy) const {
        return {left + XY_DIST * float(vx), top - XY_DIST * float(vy),
                terrain->mapMgr.heights.At(cx * TRN_CHUNK_CELLS + vx, cy * TRN_CHUNK_CELLS + vy)};
    }
    bool BoxPasses(uint32_t box) const {
        const TrnBoxInfo& info = g_trnTables.boxes[box];
        float west = left + XY_DIST * float(info.x), north = top - XY_DIST * float(info.y);
        return shape->Box(west, west + XY_DIST * float(info.size), north - XY_DIST * float(info.size), north);
    }
    // Boxes from 0 (its children when split), depth first; `split` says which to descend.
    template <class Split, class Leaf>
    void Boxes(uint16_t* stack, Split split, Leaf leaf) const {
        uint32_t top_ = 0;
        if (!split(0)) {
            if (BoxPasses(0))
                leaf(0);
            return;
        }
        // Children are pushed last to first so that child 1 is popped first. Box b has children 4b
        // + 1 to 4b + 4.
        for (uint32_t k = 4; k >= 1; --k)
            stack[top_++] = uint16_t(k);
        while (top_) {
            uint32_t box = stack[--top_];
            if (!BoxPasses(box))
                continue;
            // The range check must come first: boxes from TRN_BOX_COUNT on are always leaves, and
            // split is not asked about them.
            if (box < TRN_BOX_COUNT && split(box)) {
                for (uint32_t k = 4; k >= 1; --k)
                    stack[top_++] = uint16_t(4 * box + k);
            } else {
                leaf(box);
            }
        }
    }
};

void TrnGeoChunk(TrnTerrain* terrain, const TrnGeoShape& shape, uint32_t cx, uint32_t cy, uint16_t* stack) {
    TrnGeoWalk w = {terrain, &shape, cx, cy, terrain->rect.x0 + CHUNK_DIMS * float(cx),
                    terrain->rect.y1 - CHUNK_DIMS * float(cy)};
    TrnChunk* chunk = terrain->chunkMgr.Get({cx, cy});
    // Without a chunk there is no tree to follow, so the walk goes down to single cells and takes
    // both triangles of each cell that passes. No triangle test follows, so the box test alone
    // decides.
    if (!chunk) {
        w.Boxes(
            stack, [](uint32_t box) { return box < TRN_BOX_COUNT; },
            [&](uint32_t box) {
                const TrnBoxInfo& info = g_trnTables.boxes[box];
                uint32_t i = info.x, j = info.y;
                for (const Coord3f& v : {w.Vertex(i, j), w.Vertex(i + 1, j), w.Vertex(i, j + 1), w.Vertex(i + 1, j + 1),
                                         w.Vertex(i + 1, j), w.Vertex(i, j + 1)})
                    s_trnGeoVertices.Add(v);
            });
        return;
    }
    // Must precede reading installedTree, so that the walk uses the tree this call leaves
    // installed.
    TrnUpdate::BuildChunkNow(terrain, chunk, 3);
    const TrnBoxTree& tree = *chunk->installedTree;
    // Leaves first (stack 1 of the caller's buffer half), then their bintrees.
    uint16_t* leaves = stack + 256;
    uint32_t leafCount = 0;
    // All leaves are gathered before any bintree is walked, because both walks use the start of
    // the same stack.
    w.Boxes(stack, [&](uint32_t box) { return tree.IsSplit(box); }, [&](uint32_t box) { leaves[leafCount++] = uint16_t(box); });
    for (uint32_t l = 0; l < leafCount; ++l) {
        const TrnBoxInfo& info = g_trnTables.boxes[leaves[l]];
        // A box of s by s cells has at most 2 * s * s triangles, and its two-rooted bintree has 4
        // * s * s - 2 nodes. For s = 2 that is 2 + 4 + 8 = 14.
        uint32_t s = info.size, nodes = 4 * s * s - 2, top_ = 0;
        stack[top_++] = 1;
        stack[top_++] = 0;
        while (top_) {
            uint32_t t = stack[--top_];
            auto bit = [&](uint32_t n) {
                uint32_t b = info.triOffset + n;
                return (tree.TriMap()[b / 8] >> (b % 8)) & 1;
            };
            const TrnNode& node = g_trnTables.nodes[t];
            Coord3f corner[3];
            const uint16_t ids[3] = {node.apex, node.left, node.right};
            for (uint32_t k = 0; k < 3; ++k) {
                const TrnPoint16& p = g_trnTables.vertices[ids[k]];
                // Table vertices span a full chunk and are scaled down to the box. Multiplying
                // before dividing keeps the integer result from collapsing to zero.
                corner[k] = w.Vertex(info.x + p.x * s / TRN_CHUNK_CELLS, info.y + p.y * s / TRN_CHUNK_CELLS);
            }
            const Coord2f flat[3] = {{corner[0].x, corner[0].y}, {corner[1].x, corner[1].y}, {corner[2].x, corner[2].y}};
            // A triangle that misses the shape takes its whole subtree with it.
            if (!shape.Triangle(flat))
                continue;
            // A node is split when either child's bit is set. The range check keeps the bit lookup
            // inside this box's share of the map: for s = 2, node 6 would have children 14 and 15,
            // past the 14 nodes.
            if (2 * t + 3 < nodes && (bit(2 * t + 2) || bit(2 * t + 3))) {
                stack[top_++] = uint16_t(2 * t + 3);
                stack[top_++] = uint16_t(2 * t + 2);
            } else {
                for (const Coord3f& v : corner)
                    s_trnGeoVertices.Add(v);
            }
        }
    }
}

// Leaves the caller with no mesh. The old handle is closed here, so it must be valid or null on
// entry, and a change is reported even if there was no geoset before.
void TrnGeoNone(HGrGeoset* geoset, uint32_t* checksum, bool* geosetChanged) {
    *checksum = 0;
    if (*geoset)
        HandleClose(*geoset);
    *geoset = HHandle();
    *geosetChanged = true;
}

void TrnQueryGeo(TrnTerrain* terrain, const TrnGeoShape& shape, const Rect2f& bounds, HGrGeoset* geoset,
                 uint32_t* checksum, bool* geosetChanged) {
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    const Rect2f& t = terrain->rect;
    Rect2f c = MathRectIntersect(bounds, t);
    // NaN bounds fail these tests as well.
    if (!(c.x0 < c.x1) || !(c.y0 < c.y1)) {
        TrnGeoNone(geoset, checksum, geosetChanged);
        return;
    }
    const TrnChunkRect& a = terrain->update.active;
    // Rounds outwards to whole chunks, then clamps to the active range: 1.2 to 2.5 chunks becomes
    // 1 up to but not including 3. The clipping above keeps v from being negative.
    auto lo = [](float v, uint32_t from) { uint32_t n = MathFloatToUnsignedFloor(v / CHUNK_DIMS); return n > from ? n : from; };
    auto hi = [](float v, uint32_t to) { uint32_t n = MathFloatToUnsignedCeil(v / CHUNK_DIMS); return n < to ? n : to; };
    uint32_t x0 = lo(c.x0 - t.x0, a.x0), x1 = hi(c.x1 - t.x0, a.x1);
    // Chunk rows count from the north edge, so the northern bound y1 gives the first row.
    uint32_t y0 = lo(t.y1 - c.y1, a.y0), y1 = hi(t.y1 - c.y0, a.y1);
    s_trnGeoVertices.Clear();
    if (x0 < x1 && y0 < y1) {
        auto* stack = static_cast<uint16_t*>(TrnQueryStackAcquire(0));
        for (uint32_t cy = y0; cy < y1; ++cy)
            for (uint32_t cx = x0; cx < x1; ++cx)
                TrnGeoChunk(terrain, shape, cx, cy, stack);
        TrnQueryStackRelease(0);
    }
    uint32_t n = s_trnGeoVertices.Count();
    if (!n) {
        TrnGeoNone(geoset, checksum, geosetChanged);
        return;
    }
    if (n >= TRN_GEO_MAX_VERTICES) {
        // The shape's size comes from game data: too large a mesh is dropped, not fatal.
        LogMsg(LOG_ERROR, "Terrain: mesh of %u vertices under the shape is too large.", n);
        TrnGeoNone(geoset, checksum, geosetChanged);
        return;
    }
    uint32_t hash;
    MemHash(&hash, s_trnGeoVertices.Ptr(), n * sizeof(Coord3f));
    hash ^= n;
    // The handle is checked too, since a matching checksum is no use to a caller that holds no
    // geoset.
    if (hash == *checksum && *geoset) {
        *geosetChanged = false;
        return;
    }
    *checksum = hash;
    if (*geoset)
        HandleClose(*geoset);
    // The count is rounded up to even, so 3 vertices get room for 4 indices. The buffer is handed
    // over with the adopt flag and is not freed here.
    auto* indices = static_cast<uint16_t*>(MemAlloc(((n + 1) & ~1u) * sizeof(uint16_t)));
    for (uint32_t i = 0; i < n; ++i)
        indices[i] = uint16_t(i);
    *geoset = GrGeosetCreate(n, GR_FVF_POSITION, s_trnGeoVertices.Ptr(), n, indices, GR_GEOSET_ADOPT_INDICES);
    *geosetChanged = true;
}

} // namespace

void TrnQueryGeoCircle(TrnTerrain* terrain, const TrnCircle& circle, HGrGeoset* geoset, uint32_t* checksum,
                       bool* geosetChanged) {
    TrnGeoShape shape = {false, circle, {}};
    // A zero radius bypasses TrnQueryGeo, so the terrain assertion is repeated here.
    if (circle.radius == 0) {
        ASSERT_MSG(terrain, "terrainPtr");
        TrnGeoNone(geoset, checksum, geosetChanged);
        return;
    }
    float r = circle.radius;
    TrnQueryGeo(terrain, shape, {circle.x - r, circle.y - r, circle.x + r, circle.y + r}, geoset, checksum,
                geosetChanged);
}

// The corners must go clockwise seen from above. In the other order Inside rejects interior
// points, and boxes wholly within the quad would be lost.
void TrnQueryGeoQuad(TrnTerrain* terrain, const Coord2f corners[4], HGrGeoset* geoset, uint32_t* checksum,
                     bool* geosetChanged) {
    TrnGeoShape shape = {true, {}, {corners[0], corners[1], corners[2], corners[3]}};
    Rect2f b = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (uint32_t k = 1; k < 4; ++k) {
        b.x0 = corners[k].x < b.x0 ? corners[k].x : b.x0;
        b.y0 = corners[k].y < b.y0 ? corners[k].y : b.y0;
        b.x1 = corners[k].x > b.x1 ? corners[k].x : b.x1;
        b.y1 = corners[k].y > b.y1 ? corners[k].y : b.y1;
    }
    TrnQueryGeo(terrain, shape, b, geoset, checksum, geosetChanged);
}
