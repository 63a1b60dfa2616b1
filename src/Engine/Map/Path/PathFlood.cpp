/*
 * Turns a grid of terrain heights into border segments around the ground that can be reached from
 * given start points. PathFloodClassify builds the shared grid, two triangles per tile, and sets a
 * class and slope for the triangles. For each start point PathFlood then fills outwards, collects
 * the edges between reached and unreached triangles, links them into closed rings, simplifies the
 * rings and appends their segments; a final shuffle reorders the whole list. The steps talk
 * through the class bits, so their order matters. PathGetTileMap stands apart: it rasterizes the
 * trapezoids of an existing path into a tile map.
 */
#include "Engine/Map/Path/PathFlood.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Fifo.h"
#include "Base/Rtl/Random.h"
#include "Engine/Services/GridWalker.h"

#include <cmath>

using IPath::BuildSegment;

namespace IPath {
// One border edge between a reached triangle (on its right) and an unreached one, in
// grid vertex units. The set of edges still to trace is a bit per triangle and type.
struct TraceEdge {
    // The edge runs from (x0, y0) to (x1, y1), and y grows downwards with the rows. Tracing
    // continues from the second point, so the direction matters.
    uint32_t x0, y0, x1, y1;
    // From 0 to 5, naming both the side and the triangle's half of the tile: types 0, 2 and 5
    // belong to even triangles, 1, 3 and 4 to odd ones.
    uint32_t type;
    uint32_t triangle;
};
} // namespace IPath

namespace {

// Limit for one skipped point's squared distance from a shortcut, in world units. The sum below
// limits the plain distances of the skipped points together.
constexpr float PATH_FLOOD_MAX_OFFSET_SQ = 18496.0f; // 136 squared
constexpr float PATH_FLOOD_MAX_OFFSET_SUM = 300.0f;
// Failures in a row after which the search for a longer shortcut from an anchor stops.
constexpr uint32_t PATH_FLOOD_MAX_FAILS = 7;

uint32_t IPathFloodTriangleCount(const PathFloodGrid& grid) {
    return grid.cols * grid.rows * 2;
}

// Row 0 lies at the top, at y1, and rows go down towards smaller y. The walkers are set up on this
// rectangle so that their cells match the grid's tiles.
Rect2f IPathFloodRect(const PathFloodGrid& grid) {
    return {grid.x0, grid.y1 - PATH_FLOOD_TILE * float(grid.rows),
            grid.x0 + PATH_FLOOD_TILE * float(grid.cols), grid.y1};
}

// Flags the 5 by 5 tiles around (c, r) as near a mark, cut off at the grid's edges, and marks the
// tile itself. With 7 columns, c = 1 gives columns 0 to 3.
void IPathFloodMarkTile(PathFloodGrid* grid, uint32_t c, uint32_t r) {
    uint32_t c0 = c >= 2 ? c - 2 : 0, r0 = r >= 2 ? r - 2 : 0;
    uint32_t c1 = c + 2 < grid->cols ? c + 2 : grid->cols - 1;
    uint32_t r1 = r + 2 < grid->rows ? r + 2 : grid->rows - 1;
    uint32_t w2 = grid->cols * 2;
    for (uint32_t y = r0; y <= r1; ++y) {
        for (uint32_t x = c0; x <= c1; ++x) {
            // Only a bit is added here, so a neighbour keeps its blocked or steep class, and a
            // tile marked earlier stays marked.
            grid->triangles[y * w2 + 2 * x].cls |= PATH_FLOOD_NEAR_MARK;
            grid->triangles[y * w2 + 2 * x + 1].cls |= PATH_FLOOD_NEAR_MARK;
        }
    }
    // Plain assignment drops the blocked and steep bits: a marked tile can be entered whatever its
    // slope.
    grid->triangles[r * w2 + 2 * c].cls = PATH_FLOOD_MARKED | PATH_FLOOD_NEAR_MARK;
    grid->triangles[r * w2 + 2 * c + 1].cls = PATH_FLOOD_MARKED | PATH_FLOOD_NEAR_MARK;
}

// The tile column or row of a quotient, clamped into [0, count).
uint32_t IPathFloodClampTile(float q, uint32_t count) {
    if (!(q >= 0)) // NaN too
        return 0;
    float f = std::floor(q);
    // The comparison is made in float, before the cast, so a huge quotient is not converted out of
    // range. With a count of 10, 9.7 and 12.3 both give 9.
    return f >= float(count - 1) ? count - 1 : uint32_t(f);
}

// Returns the angle in radians between the triangle's normal, the cross product of u and v, and
// the vertical. Callers must order the two sides so that nz is positive; a flat triangle then
// gives cosine 1 and slope 0.
float IPathFloodSlope(float ux, float uy, float uz, float vx, float vy, float vz) {
    float nx = uy * vz - uz * vy;
    float ny = uz * vx - ux * vz;
    float nz = ux * vy - uy * vx;
    float inverse = nx * nx + ny * ny + nz * nz;
    MathFastInverseSqrt(inverse);
    float cosine = nz * inverse;
    // The table's reciprocal may overshoot a flat triangle's exact 1.
    cosine = cosine > 1 ? 1 : (cosine < -1 ? -1 : cosine);
    return float(MathAcos(double(cosine)));
}

// The tests run in order and the first match wins. For example, with material level 1 a slope of
// 0.65 is blocked, being over 0.611, while with level 2 it is below the steep limit of 0.698 and
// gets class 0.
uint32_t IPathFloodClass(const PathFloodGrid& grid, bool lowGround, float slope, float za,
                         float zb, float zc) {
    // On low ground the first corner's height alone decides: at zero or above, the triangle is
    // open even if it is steep or high. Below zero the usual slope limits apply.
    if (lowGround && za >= 0)
        return 0;
    if ((za > 40 && zb > 40 && zc > 40) || slope > grid.blockedLimit)
        return PATH_FLOOD_BLOCKED;
    if (slope > grid.steepLimit)
        return PATH_FLOOD_STEEP;
    return 0;
}

// Offsets of the tracing tables; W2 terms are added at run time.
struct PathFloodStep {
    // The six triangles around the edge's end point, in turning order. Entry 0 is the edge's own
    // triangle and entry 5 the one across the edge, which is unreached.
    int32_t offset[6];
    int32_t offsetW2[6]; // multiples of W2
    // For k reached triangles after the first, next[k] is the type of the edge between fan entries
    // k and k + 1, and dx[k], dy[k] lead from the shared point to that edge's end.
    uint32_t next[5];
    int32_t dx[5], dy[5];
};

// With w2 = 20, an edge of type 0 on triangle 46 runs from (3, 2) to (4, 2), and its fan is 46,
// 47, 48, 29, 28, 27. If 47 is reached and 48 is not, k is 1, and the next edge is type 3 of
// triangle 47, from (4, 2) to (4, 3). These entries must agree with IPathFloodMakeEdge.
constexpr PathFloodStep PATH_FLOOD_STEPS[6] = {
    {{0, 1, 2, 3, 2, 1}, {0, 0, 0, -1, -1, -1}, {5, 3, 0, 4, 2}, {-1, 0, 1, 1, 0}, {1, 1, 0, -1, -1}},
    {{0, -1, -2, -3, -2, -1}, {0, 0, 0, 1, 1, 1}, {4, 2, 1, 5, 3}, {1, 0, -1, -1, 0}, {-1, -1, 0, 1, 1}},
    {{0, 1, 0, -1, -2, -1}, {0, -1, -1, -1, 0, 0}, {0, 4, 2, 1, 5}, {1, 1, 0, -1, -1}, {0, -1, -1, 0, 1}},
    {{0, -1, 0, 1, 2, 1}, {0, 1, 1, 1, 0, 0}, {1, 5, 3, 0, 4}, {-1, -1, 0, 1, 1}, {0, 1, 1, 0, -1}},
    {{0, 1, 2, 1, 0, -1}, {0, 0, -1, -1, -1, 0}, {3, 0, 4, 2, 1}, {0, 1, 1, 0, -1}, {1, 0, -1, -1, 0}},
    {{0, -1, -2, -1, 0, 1}, {0, 0, 1, 1, 1, 0}, {2, 1, 5, 3, 0}, {0, -1, -1, 0, 1}, {-1, 0, 1, 1, 0}},
};

// Entry k of the fan for an edge of this type. Reached triangles lie inside the blocked ring,
// which keeps the negative offsets within the grid.
uint32_t IPathFloodOffset(uint32_t triangle, uint32_t type, uint32_t k, uint32_t w2) {
    const PathFloodStep& s = PATH_FLOOD_STEPS[type];
    return uint32_t(int64_t(triangle) + s.offset[k] + int64_t(s.offsetW2[k]) * w2);
}

// The edge of the given type of a triangle, in grid vertex units.
IPath::TraceEdge IPathFloodMakeEdge(uint32_t triangle, uint32_t type, uint32_t w2) {
    // A row holds w2 triangles, two per tile, so halving the remainder gives the column. Triangle
    // 46 with w2 = 20 is row 2, column 3.
    uint32_t r = triangle / w2, c = (triangle % w2) / 2;
    switch (type) {
    case 0:
        return {c, r, c + 1, r, type, triangle};
    case 1:
        return {c + 1, r + 1, c, r + 1, type, triangle};
    case 2:
        return {c, r + 1, c, r, type, triangle};
    case 3:
        return {c + 1, r, c + 1, r + 1, type, triangle};
    case 4:
        return {c, r + 1, c + 1, r, type, triangle};
    default:
        return {c + 1, r, c, r + 1, type, triangle};
    }
}

// Walks the tiles under the line from a to b and stops at the first marked one. A line on which
// the walker cannot start counts as no hit.
bool IPathFloodWalkHitsMark(const PathFloodGrid& grid, const PathFloodPoint& a,
                            const PathFloodPoint& b) {
    CGridWalker walker;
    walker.Init(IPathFloodRect(grid), grid.cols, grid.rows);
    if (!walker.Start({a.x, a.y}, {b.x, b.y}))
        return false;
    uint32_t w2 = grid.cols * 2;
    do {
        uint32_t i = walker.GetCellY() * w2 + 2 * walker.GetCellX();
        if ((grid.triangles[i].cls | grid.triangles[i + 1].cls) & PATH_FLOOD_MARKED)
            return true;
    } while (walker.Step());
    return false;
}

// Tests whether the straight line from p[a] to p[j] may replace the points between them. Those
// points must lie on the proper side, stay close to the line singly and in sum, and the line must
// not cross a marked tile where they run near one.
bool IPathFloodCandidate(const PathFloodGrid& grid, const PathFloodPoint* p, uint32_t a,
                         uint32_t j) {
    float jx = p[j].x - p[a].x, jy = p[j].y - p[a].y;
    float lengthSq = jx * jx + jy * jy;
    float inverse = lengthSq;
    if (lengthSq > 0)
        MathFastInverse(inverse);
    float sum = 0;
    for (uint32_t k = a + 1; k < j; ++k) {
        float kx = p[k].x - p[a].x, ky = p[k].y - p[a].y;
        // Reached ground is on the right of the ring's direction, so a skipped point to the right
        // of the chord would mean taking in unreached ground. From (0, 0) to (300, 0), the point
        // (100, 50) passes and (100, -50) is refused.
        if (ky * jx - kx * jy < 0)
            return false;
        // Back to the anchor itself when the candidate is the anchor again (a ring).
        float t = lengthSq > 0 ? (kx * jx + ky * jy) * inverse : 0;
        // Clamping measures the distance to the segment itself rather than to the endless line
        // through it.
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        float ex = kx - t * jx, ey = ky - t * jy;
        float eSq = ex * ex + ey * ey;
        if (eSq > PATH_FLOOD_MAX_OFFSET_SQ)
            return false;
        // Offsets add up: seven skipped points at 50 each come to 350 and fail, though each is far
        // below 136.
        sum += std::sqrt(eSq);
        if (sum > PATH_FLOOD_MAX_OFFSET_SUM)
            return false;
        // The walk is the costly test, so it is left for points whose triangle was flagged as near
        // a mark.
        if ((p[k].flags & PATH_FLOOD_NEAR_MARK) && IPathFloodWalkHitsMark(grid, p[a], p[j]))
            return false;
    }
    return true;
}

// Stores the end with the larger y as upper, and on equal y the one with the larger x. A line from
// (0, 0) to (96, 0) thus gets upper (96, 0) and vector (-96, 0). The ring's direction is lost, and
// the two ends must differ.
void IPathFloodAddSegment(float ax, float ay, float bx, float by,
                          TArray<BuildSegment>* segments) {
    BuildSegment s = {};
    bool bUpper = by > ay || (by == ay && bx > ax);
    s.upper = bUpper ? IPath::BuildVec{bx, by} : IPath::BuildVec{ax, ay};
    s.lower = bUpper ? IPath::BuildVec{ax, ay} : IPath::BuildVec{bx, by};
    s.vector = {s.lower.x - s.upper.x, s.lower.y - s.upper.y};
    ASSERT_MSG(s.vector.x || s.vector.y, "segment->vector.x || segment->vector.y");
    s.plane = 0;
    s.portal = -1;
    segments->Add(s);
}

// Traces the collected edges into polygons and appends their segments.
void IPathFloodTrace(const PathFloodGrid& grid, const TArray<IPath::TraceEdge>& edges,
                     TArray<uint8_t>* inSet, TArray<PathFloodPoint>* polygon,
                     TArray<PathFloodPoint>* polygons, TArray<BuildSegment>* segments) {
    uint32_t w2 = grid.cols * 2;
    polygons->Shrink(0);
    for (const IPath::TraceEdge& first : edges) {
        // A cleared bit means that an earlier ring has already used this edge.
        if (!((*inSet)[first.triangle] & (1u << first.type)))
            continue;
        (*inSet)[first.triangle] &= uint8_t(~(1u << first.type));
        polygon->Shrink(0);
        polygon->Add({float(first.x0), float(first.y0), grid.triangles[first.triangle].cls});
        IPath::TraceEdge edge = first;
        for (;;) {
            uint32_t p = edge.triangle;
            // Points carry the class of the triangle whose edge ends there; the shortcut test
            // later reads the near-mark bit from it.
            polygon->Add({float(edge.x1), float(edge.y1), grid.triangles[p].cls});
            uint32_t k = 0;
            // Turns around the end point through reached triangles until the next one is
            // unreached. Fan entry 5 is unreached by construction, so k stops at 4 or earlier.
            while (k < 5 && (grid.triangles[IPathFloodOffset(p, edge.type, k + 1, w2)].cls &
                             PATH_FLOOD_REACHED))
                ++k;
            ASSERT_MSG(k < 5, "k < 5");
            const PathFloodStep& s = PATH_FLOOD_STEPS[edge.type];
            IPath::TraceEdge next = {edge.x1,
                                  edge.y1,
                                  uint32_t(int32_t(edge.x1) + s.dx[k]),
                                  uint32_t(int32_t(edge.y1) + s.dy[k]),
                                  s.next[k],
                                  IPathFloodOffset(p, edge.type, k, w2)};
            // The first edge's bit was cleared at the start, so this test has to come before the
            // assertion on the bits. The last point added is then the ring's starting point again.
            if (next.triangle == first.triangle && next.type == first.type)
                break;
            uint8_t& bits = (*inSet)[next.triangle];
            ASSERT_MSG(bits & (1u << next.type), "No adjacent edge");
            bits &= uint8_t(~(1u << next.type));
            edge = next;
        }
        // Simplification measures in world units, so the conversion has to come first. Rows grow
        // downwards and world y upwards, hence the subtraction.
        for (PathFloodPoint& v : *polygon) {
            v.x = grid.x0 + PATH_FLOOD_TILE * v.x;
            v.y = grid.y1 - PATH_FLOOD_TILE * v.y;
        }
        uint32_t kept = PathFloodSimplify(grid, polygon->Ptr(), polygon->Count());
        if (kept) {
            polygons->Add(polygon->Ptr(), kept);
            // The terminator travels in the same field as the class bits, so it must be a bit that
            // no triangle class uses.
            polygons->Add({0, 0, PATH_FLOOD_TERMINATOR});
        }
    }
    const PathFloodPoint* run = polygons->Ptr();
    // Pairs that touch a terminator are skipped, which keeps separate rings from being joined. No
    // closing segment is needed, because a ring repeats its first point at the end.
    for (uint32_t i = 0; i + 1 < polygons->Count(); ++i) {
        if (run[i].flags & PATH_FLOOD_TERMINATOR || run[i + 1].flags & PATH_FLOOD_TERMINATOR)
            continue;
        IPathFloodAddSegment(run[i].x, run[i].y, run[i + 1].x, run[i + 1].y, segments);
    }
}

} // namespace

// Builds the grid in a fixed order: slopes and classes, then marks, then the blocked border. Marks
// written earlier would be overwritten by the classes, and marks on the border have to give way to
// the block.
void PathFloodClassify(uint32_t materialLevel, uint32_t vw, uint32_t vh, const float* heights,
                       float minX, float maxY, bool lowGround, uint32_t startCount,
                       const PathStartPoint* startPoints, uint32_t outlinePointCount,
                       const Coord2f* outlinePoints, PathFloodGrid* grid) {
    ASSERT_MSG(outlinePointCount % 2 == 0, "pointCount % 2 == 0");
    ASSERT_MSG(heights || !vw || !vh, "heights || !vw || !vh");
    // A ring of one tile surrounds one tile per height sample. With vw = 5 there are 7 columns:
    // cells 0 to 3 fill columns 1 to 4, column 5 copies column 4, and columns 0 and 6 are the
    // ring.
    grid->cols = vw + 2;
    grid->rows = vh + 2;
    grid->x0 = minX - PATH_FLOOD_TILE;
    grid->y1 = maxY + PATH_FLOOD_TILE;
    grid->triangles.SetCount(IPathFloodTriangleCount(*grid));
    MemZero(grid->triangles.Ptr(), grid->triangles.Bytes());
    if (materialLevel <= 1) {
        // The limits are in radians: 30, 35 and 15 degrees here, and 40, 45 and 10 degrees in the
        // other branch. The smoothing value is the largest slope change allowed on entering a
        // steep triangle, itself excluded.
        grid->steepLimit = 0.5235988f;
        grid->blockedLimit = 0.6108653f;
        grid->smoothing = 0.2617994f;
    } else {
        grid->steepLimit = 0.69813174f;
        grid->blockedLimit = 0.7853982f;
        grid->smoothing = 0.17453294f;
    }
    uint32_t w2 = grid->cols * 2;
    PathFloodTriangle* tri = grid->triangles.Ptr();

    // The terrain's cells; then the last column and row copy their neighbours.
    for (uint32_t j = 0; j + 1 < vh; ++j) {
        for (uint32_t i = 0; i + 1 < vw; ++i) {
            float z00 = heights[j * vw + i], z10 = heights[j * vw + i + 1];
            float z01 = heights[(j + 1) * vw + i], z11 = heights[(j + 1) * vw + i + 1];
            // Shifted by one column and one row to leave room for the border ring.
            PathFloodTriangle* t = tri + (j + 1) * w2 + 2 * (i + 1);
            // Triangle 0: A (i, j), B (i + 1, j), C (i, j + 1).
            t[0].slope = IPathFloodSlope(-PATH_FLOOD_TILE, 0, z00 - z10, -PATH_FLOOD_TILE,
                                         -PATH_FLOOD_TILE, z01 - z10);
            t[0].cls = IPathFloodClass(*grid, lowGround, t[0].slope, z00, z10, z01);
            // Triangle 1: A (i + 1, j), B (i + 1, j + 1), C (i, j + 1).
            t[1].slope = IPathFloodSlope(0, PATH_FLOOD_TILE, z10 - z11, -PATH_FLOOD_TILE, 0,
                                         z01 - z11);
            t[1].cls = IPathFloodClass(*grid, lowGround, t[1].slope, z10, z11, z01);
        }
        // With fewer than two samples there is no computed column to copy, and the index vw - 1
        // would hit the border or wrap.
        if (vw >= 2) {
            PathFloodTriangle* row = tri + (j + 1) * w2;
            row[2 * vw] = row[2 * (vw - 1)];
            row[2 * vw + 1] = row[2 * (vw - 1) + 1];
        }
    }
    if (vh >= 2) {
        // Runs after the last column has been filled, so the bottom right tile gets its copy too.
        for (uint32_t c = 1; c <= vw; ++c) {
            tri[vh * w2 + 2 * c] = tri[(vh - 1) * w2 + 2 * c];
            tri[vh * w2 + 2 * c + 1] = tri[(vh - 1) * w2 + 2 * c + 1];
        }
    }

    CGridWalker walker;
    walker.Init(IPathFloodRect(*grid), grid->cols, grid->rows);
    // Outline points come in pairs, each pair being one line whose tiles are marked.
    for (uint32_t i = 0; i < outlinePointCount; i += 2) {
        if (!walker.Start(outlinePoints[i], outlinePoints[i + 1]))
            continue;
        do
            IPathFloodMarkTile(grid, walker.GetCellX(), walker.GetCellY());
        while (walker.Step());
    }
    // A start point outside the grid is clamped to the nearest edge tile here, whereas
    // PathFloodStartTriangle rejects it.
    for (uint32_t i = 0; i < startCount; ++i) {
        uint32_t c = IPathFloodClampTile((startPoints[i].x - grid->x0) / PATH_FLOOD_TILE,
                                         grid->cols);
        uint32_t r = IPathFloodClampTile((grid->y1 - startPoints[i].y) / PATH_FLOOD_TILE,
                                         grid->rows);
        IPathFloodMarkTile(grid, c, r);
    }

    constexpr float halfPi = 1.5707964f;
    for (uint32_t r = 0; r < grid->rows; ++r) {
        for (uint32_t c = 0; c < grid->cols; ++c) {
            // Only the outermost tiles get past this. Blocking them keeps the fill and the tracing
            // from indexing outside the grid.
            if (r && c && r + 1 < grid->rows && c + 1 < grid->cols)
                continue;
            tri[r * w2 + 2 * c] = {halfPi, PATH_FLOOD_BLOCKED};
            tri[r * w2 + 2 * c + 1] = {halfPi, PATH_FLOOD_BLOCKED};
        }
    }
}

// Returns the index of the triangle under a world position, or UINT32_MAX when it lies outside the
// grid.
uint32_t PathFloodStartTriangle(const PathFloodGrid& grid, float x, float y) {
    float qx = (x - grid.x0) / PATH_FLOOD_TILE;
    float qy = (grid.y1 - y) / PATH_FLOOD_TILE;
    // Written as a negated condition so that NaN is rejected as well.
    if (!(qx >= 0 && qy >= 0 && qx < float(grid.cols) && qy < float(grid.rows)))
        return UINT32_MAX;
    float fx = std::floor(qx), fy = std::floor(qy);
    uint32_t tx = uint32_t(fx), ty = uint32_t(fy);
    if (tx >= grid.cols || ty >= grid.rows)
        return UINT32_MAX;
    // The tile's diagonal is where the two fractions add up to 1. With 10 columns, quotients 3.25
    // and 2.5 sum to 0.75 and give triangle 46; 3.75 and 2.5 sum to 1.25 and give 47.
    return ty * grid.cols * 2 + 2 * tx + ((qx - fx) + (qy - fy) > 1 ? 1 : 0);
}

// Breadth-first fill over shared sides that adds the reached bit. Bits from earlier calls stay, so
// the fills of several start points add up. A blocked start does nothing.
void PathFloodFill(PathFloodGrid* grid, uint32_t triangle) {
    PathFloodTriangle* tri = grid->triangles.Ptr();
    if (tri[triangle].cls & PATH_FLOOD_BLOCKED)
        return;
    uint32_t w2 = grid->cols * 2;
    TFifo<uint32_t> queue(256);
    queue.Push(triangle);
    while (!queue.IsEmpty()) {
        uint32_t t = queue.Pop();
        // The bit is set on leaving the queue, not on entering it, so a triangle may be queued
        // more than once; repeats end here.
        if (tri[t].cls & PATH_FLOOD_REACHED)
            continue;
        tri[t].cls |= PATH_FLOOD_REACHED;
        // The border ring is blocked, so a reached triangle's neighbours exist.
        uint32_t across = (t & 1) ? t + w2 - 1 : t - w2 + 1;
        const uint32_t neighbours[3] = {t - 1, t + 1, across};
        for (uint32_t n : neighbours) {
            uint32_t cls = tri[n].cls;
            if (cls & (PATH_FLOOD_BLOCKED | PATH_FLOOD_REACHED))
                continue;
            // A steep triangle is entered only from one of similar slope. With a smoothing of
            // 0.262, slope 0.55 is entered from 0.40 but not from flat ground. A refusal is not
            // recorded, so another neighbour may still let it in.
            if (cls & PATH_FLOOD_STEEP) {
                float diff = tri[n].slope - tri[t].slope;
                if (!((diff < 0 ? -diff : diff) < grid->smoothing))
                    continue;
            }
            queue.Push(n);
        }
    }
}

// Reduces a closed ring in place and returns the new count, or 0 if too little is left. Expects
// the first point repeated at the end. Writing never overtakes reading, since each anchor step
// adds at most one point.
uint32_t PathFloodSimplify(const PathFloodGrid& grid, PathFloodPoint* p, uint32_t count) {
    if (count <= 2)
        return 0;
    // Greedy reduction: from each anchor, the farthest point whose shortcut stays close
    // to the points it skips.
    uint32_t out = 1;
    uint32_t a = 0;
    while (a + 1 < count) {
        uint32_t best = a + 1;
        uint32_t fails = 0;
        // A failed candidate does not end the search, as a farther one may pass. If point 5 was
        // the last to fit, points 6 to 12 are tried before giving up.
        for (uint32_t j = a + 2; j < count && fails < PATH_FLOOD_MAX_FAILS; ++j) {
            if (IPathFloodCandidate(grid, p, a, j)) {
                best = j;
                fails = 0;
            } else {
                ++fails;
            }
        }
        PathFloodPoint v = p[best];
        const PathFloodPoint& last = p[out - 1];
        if (v.x != last.x || v.y != last.y) {
            if (out >= 2) {
                const PathFloodPoint& prev = p[out - 2];
                float cross = (last.x - prev.x) * (v.y - prev.y) - (last.y - prev.y) * (v.x - prev.x);
                // The last point kept lies on the line from the one before it to v, so it is
                // dropped: (0, 0), (96, 0), (192, 0) becomes (0, 0), (192, 0).
                if (cross == 0)
                    --out;
            }
            // Turning straight back onto the point before (a ring one tile wide) would
            // repeat it: the ring just ends there.
            if (v.x != p[out - 1].x || v.y != p[out - 1].y)
                p[out++] = v;
        }
        a = best;
    }
    count = out;

    // Corner smoothing.
    if (count > 3) {
        // Point 0 and its repeat at the end are not moved, so the ring stays closed. A moved
        // corner is used at its new place when the next one is judged.
        for (uint32_t v = 1; v + 1 < count; ++v) {
            const PathFloodPoint& prev = p[v - 1];
            const PathFloodPoint& next = v + 2 == count ? p[0] : p[v + 1];
            float d1x = prev.x - p[v].x, d1y = prev.y - p[v].y;
            float d2x = next.x - p[v].x, d2y = next.y - p[v].y;
            float dot = d1x * d2x + d1y * d2y;
            // Skips corners of 90 degrees or more. It also skips zero-length sides, which would
            // make the divisions below fail.
            if (!(dot > 0))
                continue;
            float l1 = d1x * d1x + d1y * d1y, l2 = d2x * d2x + d2y * d2y;
            // The squared cosine of the corner's angle: above 0.75 is sharper than 30 degrees,
            // above 0.5 sharper than 45. The wider range counts only if one side is at most 136
            // long.
            float ratio = dot * dot / (l1 * l2);
            if (!(ratio > 0.75f || (ratio > 0.49999997f && (l1 <= PATH_FLOOD_MAX_OFFSET_SQ ||
                                                           l2 <= PATH_FLOOD_MAX_OFFSET_SQ))))
                continue;
            float x = p[v].x, y = p[v].y;
            // Moves the corner to the foot of the shorter side's far end on the longer side, which
            // cuts off the spike. With sides (96, 32) and (192, 0) the ratio is 0.9 and the corner
            // shifts by (96, 0).
            if (l1 <= l2) {
                x += d2x * dot / l2;
                y += d2y * dot / l2;
            } else {
                x += d1x * dot / l1;
                y += d1y * dot / l1;
            }
            p[v].x = float(MathFloatToInt(x));
            p[v].y = float(MathFloatToInt(y));
        }
    }

    // Smoothing and the conversion to integers can make neighbours coincide. Removing repeats here
    // keeps zero-length segments out of IPathFloodAddSegment.
    uint32_t kept = count ? 1 : 0;
    for (uint32_t i = 1; i < count; ++i) {
        if (p[i].x != p[kept - 1].x || p[i].y != p[kept - 1].y)
            p[kept++] = p[i];
    }
    // A closed triangle takes four points, three corners and the repeated first one, so anything
    // shorter encloses no area.
    return kept < 4 ? 0 : kept;
}

void PathFloodShuffle(TArray<BuildSegment>* segments) {
    uint32_t count = segments->Count();
    CRandom random;
    // The fixed seed keeps the order repeatable for a given number of segments.
    random.Seed(0);
    for (uint32_t i = count; i-- > 0;) {
        // The partner comes from the whole list, not just from the part still to visit. An empty
        // list skips the loop, so there is no division by zero.
        uint32_t j = random.Get() % count;
        BuildSegment swap = (*segments)[i];
        (*segments)[i] = (*segments)[j];
        (*segments)[j] = swap;
    }
}

void PathFlood(uint32_t materialLevel, uint32_t vw, uint32_t vh, const float* heights, float minX,
               float maxY, bool lowGround, uint32_t startCount, const PathStartPoint* startPoints,
               uint32_t outlinePointCount, const Coord2f* outlinePoints,
               TArray<BuildSegment>* segments) {
    PathFloodGrid grid;
    PathFloodClassify(materialLevel, vw, vh, heights, minX, maxY, lowGround, startCount,
                      startPoints, outlinePointCount, outlinePoints, &grid);
    uint32_t w2 = grid.cols * 2;
    // Stays valid through the loop, because the fill changes triangles in place and does not
    // resize the array.
    const PathFloodTriangle* tri = grid.triangles.Ptr();
    TArray<IPath::TraceEdge> edges(1024);
    TArray<uint8_t> inSet;
    inSet.SetCount(IPathFloodTriangleCount(grid));
    TArray<PathFloodPoint> polygon(256), polygons(1024);
    for (uint32_t s = 0; s < startCount; ++s) {
        uint32_t start = PathFloodStartTriangle(grid, startPoints[s].x, startPoints[s].y);
        if (start != UINT32_MAX)
            PathFloodFill(&grid, start);

        // Edges and their bits are rebuilt for each start point while the reached bits carry over,
        // so a pass traces the border of everything reached so far.
        edges.Shrink(0);
        MemZero(inSet.Ptr(), inSet.Bytes());
        auto reached = [&](uint32_t t) { return (tri[t].cls & PATH_FLOOD_REACHED) != 0; };
        // Adds an edge when the triangle across it is unreached. The list and the bit set must be
        // filled together: tracing takes starting edges from the list and checks each further step
        // against the bits.
        auto collect = [&](uint32_t t, uint32_t type, uint32_t other) {
            if (!reached(other)) {
                edges.Add(IPathFloodMakeEdge(t, type, w2));
                inSet[t] |= uint8_t(1u << type);
            }
        };
        // The border ring is blocked and so never reached; leaving it out keeps the neighbour
        // indices below within the grid.
        for (uint32_t r = 1; r + 1 < grid.rows; ++r) {
            for (uint32_t c = 1; c + 1 < grid.cols; ++c) {
                uint32_t t0 = r * w2 + 2 * c, t1 = t0 + 1;
                if (reached(t0)) {
                    collect(t0, 5, t1);
                    collect(t0, 2, t0 - 1);
                    collect(t0, 0, t0 - w2 + 1);
                }
                if (reached(t1)) {
                    collect(t1, 3, t1 + 1);
                    collect(t1, 4, t0);
                    collect(t1, 1, t1 + w2 - 1);
                }
            }
        }
        IPathFloodTrace(grid, edges, &inSet, &polygon, &polygons, segments);
    }
    PathFloodShuffle(segments);
}

// Writes 1 to the whole tile map, then 0 where trapezoids of the path's first map cover a tile.
// Row 0 is at the top of mapRect. The dimensions and the filled map are set even when there is no
// path.
void PathGetTileMap(PathState* path, const Rect2f& mapRect, uint32_t tileDims[2],
                    TArray<uint8_t>* tileMap) {
    ASSERT_MSG(tileDims, "tileDims");
    ASSERT_MSG(tileMap, "tileMap");
    float w = float(double(mapRect.x1 - mapRect.x0) / 96.0);
    float h = float(double(mapRect.y1 - mapRect.y0) / 96.0);
    uint32_t cols = w > 0 ? MathFloatToUnsigned(w) : 0;
    uint32_t rows = h > 0 ? MathFloatToUnsigned(h) : 0;
    tileDims[0] = cols;
    tileDims[1] = rows;
    tileMap->SetCount(cols * rows);
    MemSet(tileMap->Ptr(), 1, tileMap->Bytes());
    // A path without planes (a map without a Path chunk) shows nothing walkable.
    if (!path || !path->staticData || !path->staticData->map.Count())
        return;
    const PathMap& ground = path->staticData->map[0];
    uint8_t* tiles = tileMap->Ptr();
    for (uint32_t i = 0; i < ground.trapezoidCount; ++i) {
        const PathTrapezoid& t = ground.trapezoids[i];
        // A trapezoid without height would divide by zero below.
        if (t.topY == t.bottomY)
            continue;
        float height = t.topY - t.bottomY;
        // Change of x per unit of descent, used to move both sides down with the rows.
        float slopeLeft = (t.bottomLeftX - t.topLeftX) / height;
        float slopeRight = (t.bottomRightX - t.topRightX) / height;
        float dy = mapRect.y1 - t.topY;
        float xl = t.topLeftX - mapRect.x0, xr = t.topRightX - mapRect.x0;
        float end = mapRect.y1 - t.bottomY;
        // Samples the trapezoid once per tile height, starting at its top edge, so one lower than
        // a tile still touches a row.
        while (dy < end) {
            float row = std::floor(dy / PATH_FLOOD_TILE);
            if (xr - xl >= 0 && row >= 0 && row < float(rows)) {
                float first = std::floor(xl / PATH_FLOOD_TILE);
                // The width is rounded down in whole tiles from the first column. In tile units,
                // sides at 2.6 and 4.9 give columns 2 to 4.
                float last = first + std::floor((xr - xl) / PATH_FLOOD_TILE);
                float c0 = first < 0 ? 0 : first;
                // Clamping in float avoids unsigned wrap with zero columns. A span wholly outside
                // the map ends up with c0 above c1 and writes nothing.
                float c1 = last > float(cols) - 1 ? float(cols) - 1 : last;
                for (float c = c0; c <= c1; c += 1)
                    tiles[uint32_t(row) * cols + uint32_t(c)] = 0;
            }
            xl += PATH_FLOOD_TILE * slopeLeft;
            xr += PATH_FLOOD_TILE * slopeRight;
            dy += PATH_FLOOD_TILE;
        }
    }
}
