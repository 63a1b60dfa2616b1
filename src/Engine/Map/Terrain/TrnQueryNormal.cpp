/*
 * Works out terrain normals, with negative z, from the height grid. The point query finds the
 * chunk, then the cell, and takes the normal of whichever of the cell's two triangles holds the
 * point. The circle query averages vertex normals weighted by nearness to the centre, and falls
 * back on the point query when the circle is small or takes in no usable vertex. Height rows run
 * downward from the top edge y1, so row numbers grow as y falls.
 */
#include "Base/Rtl/Err.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"

#include <cmath>

namespace {

// Index of v / step, floored and held inside 0..last (points off the terrain read its edge).
uint32_t TrnFloorIndex(float v, float step, uint32_t last) {
    float q = std::floor(v / step);
    // The negated test also sends NaN to 0, and with the upper bound it keeps the cast to unsigned
    // in range.
    if (!(q > 0))
        return 0;
    return q < float(last) ? uint32_t(q) : last;
}

} // namespace

void TrnQueryNormalAtPoint(const TrnTerrain* terrain, const Coord2f& point, Coord3f* normal) {
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    const Rect2f& t = terrain->rect;
    uint32_t cx = TrnFloorIndex(point.x - t.x0, CHUNK_DIMS, terrain->chunkDims.x - 1);
    uint32_t cy = TrnFloorIndex(t.y1 - point.y, CHUNK_DIMS, terrain->chunkDims.y - 1);
    float west = t.x0 + CHUNK_DIMS * float(cx), north = t.y1 - CHUNK_DIMS * float(cy);
    uint32_t k = TrnFloorIndex(point.x - west, XY_DIST, TRN_CHUNK_CELLS - 1);
    uint32_t i = TrnFloorIndex(north - point.y, XY_DIST, TRN_CHUNK_CELLS - 1);
    float fu = point.x - (west + XY_DIST * float(k)), fv = (north - XY_DIST * float(i)) - point.y;
    uint32_t gx = cx * TRN_CHUNK_CELLS + k, gy = cy * TRN_CHUNK_CELLS + i;
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    float nw = h.At(gx, gy), ne = h.At(gx + 1, gy), sw = h.At(gx, gy + 1), se = h.At(gx + 1, gy + 1);
    // The cell is cut from ne to sw. The vector is XY_DIST squared times (x slope, y slope, -1):
    // if ne exceeds nw by XY_DIST and sw equals nw, it normalizes to about (0.71, 0, -0.71).
    Coord3f n = fu + fv <= XY_DIST ? Coord3f{XY_DIST * (ne - nw), XY_DIST * (nw - sw), -XY_DIST * XY_DIST}
                                   : Coord3f{XY_DIST * (se - sw), XY_DIST * (ne - se), -XY_DIST * XY_DIST};
    MathNormalize(&n);
    *normal = n;
}

void TrnQuerySmoothNormal(const TrnTerrain* terrain, const TrnCircle& circle, Coord3f* normal) {
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERT_MSG(circle.radius >= 0, "circle.radius >= 0");
    const float r = circle.radius;
    if (r < XY_DIST) {
        TrnQueryNormalAtPoint(terrain, {circle.x, circle.y}, normal);
        return;
    }
    const Rect2f& t = terrain->rect;
    Rect2f c = MathRectIntersect({circle.x - r, circle.y - r, circle.x + r, circle.y + r}, t);
    ASSERT(c.x0 <= c.x1 && c.y0 <= c.y1);
    uint32_t i0 = MathFloatToUnsignedFloor((c.x0 - t.x0) / XY_DIST);
    // The upper bounds are exclusive. A vertex exactly on the circle's right or bottom extreme is
    // left out, but its weight would be 0 at most.
    uint32_t i1 = MathFloatToUnsignedCeil((c.x1 - t.x0) / XY_DIST);
    uint32_t j0 = MathFloatToUnsignedFloor((t.y1 - c.y1) / XY_DIST);
    uint32_t j1 = MathFloatToUnsignedCeil((t.y1 - c.y0) / XY_DIST);
    // Only vertices with four neighbours.
    i0 = i0 ? i0 : 1;
    j0 = j0 ? j0 : 1;
    i1 = i1 < terrain->dims.x ? i1 : terrain->dims.x - 1;
    j1 = j1 < terrain->dims.y ? j1 : terrain->dims.y - 1;
    if (i0 >= i1 || j0 >= j1) {
        TrnQueryNormalAtPoint(terrain, {circle.x, circle.y}, normal);
        return;
    }
    const TMapGrid<float>& h = terrain->mapMgr.heights;
    const float inverseR2 = 1.0f / (r * r);
    Coord3f sum = {0, 0, 0};
    for (uint32_t j = j0; j < j1; ++j) {
        for (uint32_t i = i0; i < i1; ++i) {
            float dx = t.x0 + XY_DIST * float(i) - circle.x, dy = t.y1 - XY_DIST * float(j) - circle.y;
            // Falls from 1 at the centre to 0 at the rim. The loops cover a square, so its corners
            // come out negative: dx = dy = 0.8r gives 1 - 1.28 = -0.28.
            float w = 1 - (dx * dx + dy * dy) * inverseR2;
            if (w < 0)
                continue;
            Coord3f n = {2 * XY_DIST * (h.At(i + 1, j) - h.At(i - 1, j)), 2 * XY_DIST * (h.At(i, j - 1) - h.At(i, j + 1)),
                         -4 * XY_DIST * XY_DIST};
            // Holds the squared length first, then the factor that brings n to unit length, so
            // steep vertices weigh no more than flat ones.
            float scale = n.x * n.x + n.y * n.y + n.z * n.z;
            MathFastInverseSqrt(scale);
            sum = {sum.x + n.x * scale * w, sum.y + n.y * scale * w, sum.z + n.z * scale * w};
        }
    }
    float scale = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
    // Nothing was added if the vertices visited all lie on or outside the rim, as when the circle
    // barely overlaps the terrain.
    if (!(scale > 0)) {
        TrnQueryNormalAtPoint(terrain, {circle.x, circle.y}, normal);
        return;
    }
    MathFastInverseSqrt(scale);
    *normal = {sum.x * scale, sum.y * scale, sum.z * scale};
}
