/*
 * Finds where a segment or ray goes in through the front of the terrain surface. TrnQueryRay makes
 * the ray a segment, TrnQuerySegment walks the chunks along it, and TrnChunkSegment walks a
 * chunk's cells and tests their two triangles through TrnSegmentPlane. Hits are passed back as a
 * fraction of the segment, which TrnQueryRay turns into a distance. Both walks stop at the first
 * hit, so they rely on the walker going from start to end.
 */
#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Services/GridWalker.h"

namespace {

constexpr float TRN_RAY_MAX = 40000.0f;

// The delta turns a hit fraction into a position, while the unit vector serves only the facing
// test.
struct TrnSegment {
    Coord3f start, end, delta, unit;
};

// Only a segment running toward the plane's front can enter it.
bool TrnSegmentPlane(const TrnSegment& s, const float plane[4], float minT, float* t) {
    if (s.unit.x * plane[0] + s.unit.y * plane[1] + s.unit.z * plane[2] > 0)
        return false;
    float d0 = plane[0] * s.start.x + plane[1] * s.start.y + plane[2] * s.start.z + plane[3];
    float d1 = plane[0] * s.end.x + plane[1] * s.end.y + plane[2] * s.end.z + plane[3];
    if (!((d0 <= 0 || d1 <= 0) && (d0 >= 0 || d1 >= 0)))
        return false;
    // Distances of 3 in front and 1 behind give 3 / (3 + 1) = 0.75. Equal distances get this far
    // only when both are 0, with the segment lying in the plane, and count as a hit at the start.
    float hit = d0 == d1 ? 0.0f : d0 / (d0 - d1);
    if (!(hit >= minT))
        return false;
    *t = hit;
    return true;
}

bool TrnChunkSegment(const TrnTerrain* terrain, const TrnSegment& s, float minT, uint32_t cx, uint32_t cy,
                     float* t) {
    TrnChunkBox box = TrnChunkBounds(terrain->mapMgr, terrain->rect, cx, cy);
    // Both ends are inclusive, so a flat chunk, whose lowest and highest heights are equal, can
    // still be hit.
    auto overlaps = [](float a, float b, float lo, float hi) {
        return (a < b ? a : b) <= hi && (a < b ? b : a) >= lo;
    };
    if (!overlaps(s.start.x, s.end.x, box.x0, box.x1) || !overlaps(s.start.y, s.end.y, box.y0, box.y1) ||
        !overlaps(s.start.z, s.end.z, box.minHeight, box.maxHeight))
        return false;
    CGridWalker walker;
    walker.Init({box.x0, box.y0, box.x1, box.y1}, TRN_CHUNK_CELLS, TRN_CHUNK_CELLS);
    if (!walker.Start({s.start.x, s.start.y}, {s.end.x, s.end.y}))
        return false;
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    do {
        uint32_t i = cx * TRN_CHUNK_CELLS + walker.GetCellX(), j = cy * TRN_CHUNK_CELLS + walker.GetCellY();
        Rect2f c = walker.GetCellRect();
        const Coord3f nw = {c.x0, c.y1, h.At(i, j)}, ne = {c.x1, c.y1, h.At(i + 1, j)};
        const Coord3f sw = {c.x0, c.y0, h.At(i, j + 1)}, se = {c.x1, c.y0, h.At(i + 1, j + 1)};
        for (uint32_t tri = 0; tri < 2; ++tri) {
            float plane[4];
            if (tri == 0)
                GrMathPlaneFromPoints(plane, nw, ne, sw);
            else
                GrMathPlaneFromPoints(plane, ne, se, sw);
            float hit;
            if (!TrnSegmentPlane(s, plane, minT, &hit))
                continue;
            float x = s.start.x + hit * s.delta.x, y = s.start.y + hit * s.delta.y;
            float fu = x - c.x0, fv = c.y1 - y;
            // The plane is endless, so the hit must also lie within the triangle. Both tests
            // accept fu + fv == XY_DIST, so a hit on the shared diagonal is not lost between them.
            bool inside = tri == 0 ? x >= c.x0 && y <= c.y1 && fu + fv <= XY_DIST
                                   : x <= c.x1 && y >= c.y0 && fu + fv >= XY_DIST;
            if (inside) {
                *t = hit;
                return true;
            }
        }
    } while (walker.Step());
    return false;
}

} // namespace

// On success t is a fraction from 0 to 1, not below minT. On a miss it is set to 0, except when
// the walker cannot start, which leaves it untouched.
bool TrnQuerySegment(const TrnTerrain* terrain, const Coord3f& start, const Coord3f& end, float minT, float* t) {
    ASSERT_MSG(terrain, "terrain");
    const Rect2f& r = terrain->rect;
    CGridWalker walker;
    walker.Init(r, terrain->chunkDims.x, terrain->chunkDims.y);
    if (!walker.Start({start.x, start.y}, {end.x, end.y}))
        return false;
    TrnSegment s;
    s.start = start;
    s.end = end;
    s.delta = {end.x - start.x, end.y - start.y, end.z - start.z};
    float inv = s.delta.x * s.delta.x + s.delta.y * s.delta.y + s.delta.z * s.delta.z;
    // A segment of no length has no direction; its planes are tested by position alone.
    if (inv > 0)
        MathFastInverseSqrt(inv);
    s.unit = {s.delta.x * inv, s.delta.y * inv, s.delta.z * inv};

    bool zeroHit = false;
    float tp = 0;
    if (terrain->flags & 1) {
        // The front of this plane is negative z, so it is met only by a segment with z rising:
        // from -5 to 15 the hit is 5 / 20 = 0.25.
        static const float zeroPlane[4] = {0, 0, -1, 0};
        float hit;
        if (TrnSegmentPlane(s, zeroPlane, minT, &hit)) {
            float x = start.x + hit * s.delta.x, y = start.y + hit * s.delta.y;
            if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) {
                zeroHit = true;
                tp = hit;
            }
        }
    }
    do {
        float hit;
        if (TrnChunkSegment(terrain, s, minT, walker.GetCellX(), walker.GetCellY(), &hit)) {
            *t = zeroHit && tp < hit ? tp : hit;
            return true;
        }
    } while (walker.Step());
    *t = zeroHit ? tp : 0.0f;
    return zeroHit;
}

// The distance is the reach going in and the hit going out, measured in lengths of direction, and
// is unchanged on a miss. A reach of 100000 is cut to 40000, so a hit at 0.25 returns 10000.
bool TrnQueryRay(const TrnTerrain* terrain, const Coord3f& origin, const Coord3f& direction, float* distance) {
    ASSERT_MSG(terrain, "terrain");
    float length = *distance < TRN_RAY_MAX ? *distance : TRN_RAY_MAX;
    Coord3f end = {origin.x + length * direction.x, origin.y + length * direction.y,
                   origin.z + length * direction.z};
    float t;
    if (!TrnQuerySegment(terrain, origin, end, 0, &t))
        return false;
    *distance = t * length;
    return true;
}
