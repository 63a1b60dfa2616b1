/*
 * Works out which columns of each grid row lie under the current view frustum. The frustum's five
 * points give a bounding box in cells, and GrCullOutline picks the edges that border its downward
 * projection and turns them into lines facing outwards. GrCullBuildGrid then walks the requested
 * rows in one pass and narrows the box's x range in each by those lines. Nothing is kept between
 * calls, so the wanted frustum must be current beforehand.
 */
#include "Engine/Gr/GrCull.h"

#include "Engine/Gr/GrFrustum.h"

namespace {

// Five points projected onto a plane have a convex outline of at most five sides.
constexpr uint32_t GR_CULL_MAX_LINE_COUNT = 5;
// Slack in world units, not cells, for rounding where two lines meet at a corner of the outline.
constexpr float GR_CULL_TOLERANCE = 0.1f;

// p and q are the edge's ends; r and s lie on planeA's face, t and u on planeB's. A triangular
// side face has one further point, so it is listed twice.
struct GrCullEdge {
    uint8_t planeA, planeB, p, q, r, s, t, u;
};
// The frustum's eight edges: the two planes meeting there, its points, and the point
// pairs that decide whether a vertical face's edge is its longest projected segment.
const GrCullEdge s_cullEdges[8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4},
    {3, 0, 0, 4, 3, 3, 1, 1}, {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 4, 4},
    {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

// The line a x + b y + c = 0 with (a, b) pointing outwards, so points inside the outline give
// values of at most 0.
struct GrCullLine {
    float a, b, c;
};

float GrCullDistSq(const Coord3f& p, const Coord3f& q) {
    float dx = p.x - q.x, dy = p.y - q.y;
    return dx * dx + dy * dy;
}

// Of a vertical face only its longest projected segment lies on the outline.
bool GrCullIsLongest(const Coord3f& p, const Coord3f& q, const Coord3f& r, const Coord3f& s) {
    float d = GrCullDistSq(p, q);
    // Ties count as longest, so coinciding edges can both pass; GrCullOutline drops the repeat.
    return d >= GrCullDistSq(p, r) && GrCullDistSq(q, r) <= d && GrCullDistSq(p, s) <= d &&
           GrCullDistSq(q, s) <= d;
}

uint32_t GrCullOutline(const Plane4f* planes, const Coord3f* points, GrCullLine* lines) {
    uint32_t lineCount = 0;
    for (const GrCullEdge& e : s_cullEdges) {
        const Coord3f& p = points[e.p];
        const Coord3f& q = points[e.q];
        const Plane4f& a = planes[e.planeA];
        const Plane4f& b = planes[e.planeB];
        // An edge seen end-on projects to a point and has no direction to normalise.
        if (p.x == q.x && p.y == q.y)
            continue;
        if ((a.c < 0 && b.c < 0) || (a.c > 0 && b.c > 0))
            continue; // both faces up or both down: not on the outline
        if (a.c == 0 && !GrCullIsLongest(p, q, points[e.r], points[e.s]))
            continue;
        if (b.c == 0 && !GrCullIsLongest(p, q, points[e.t], points[e.u]))
            continue;
        // The edge direction turned by 90 degrees: from (0, 0) to (4, 3) it gives (-3, 4), scaled
        // to about (-0.6, 0.8).
        GrCullLine line = {p.y - q.y, q.x - p.x, 0};
        float scale = IGrMathFastInverseSqrt(line.a * line.a + line.b * line.b);
        line.a *= scale;
        line.b *= scale;
        line.c = -(line.a * p.x + line.b * p.y);
        if (line.a == 0)
            continue; // the rows' own y limits bound it
        // (a, b) must point out of the outline, to the side of the two faces' normals.
        float ex = q.x - p.x, ey = q.y - p.y;
        float nx = a.a + b.a, ny = a.b + b.b;
        // Both cross products are taken with the edge, so equal signs mean the same side. In the
        // example the line gives -5; normals summing to (1, -1) give 7, so it flips to (0.6,
        // -0.8).
        bool normalSide = nx * ey - ny * ex > 0;
        bool lineSide = line.a * ey - line.b * ex > 0;
        if (normalSide != lineSide)
            line = {-line.a, -line.b, -line.c};
        bool seen = false;
        for (uint32_t i = 0; i < lineCount; ++i)
            seen |= lines[i].a == line.a && lines[i].b == line.b && lines[i].c == line.c;
        if (seen)
            continue;
        ASSERT_MSG(lineCount < GR_CULL_MAX_LINE_COUNT, "*lineCount < MAX_LINE_COUNT");
        lines[lineCount++] = line;
    }
    return lineCount;
}

} // namespace

void GrCullBuildGrid(const Coord2f* gridStep, const int* horzLineRange,
                     GrCullRowSpan* horzLineData, int* overallBounds) {
    ASSERT_MSG(gridStep->x > 0, "gridStep.x > 0");
    ASSERT_MSG(gridStep->y > 0, "gridStep.y > 0");
    const int rangeMin = horzLineRange[0], rangeMax = horzLineRange[1];
    ASSERT_MSG(horzLineData || rangeMin == rangeMax,
               "horzLineData || (horzLineRange.min == horzLineRange.max)");
    ASSERT_MSG(horzLineData || overallBounds, "horzLineData || overallBounds");

    const Plane4f* planes;
    const Coord3f* points;
    GrFrustumGetPlanes(GrFrustumGetCurrent(), &planes, &points);
    float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (uint32_t i = 1; i < 5; ++i) {
        minX = points[i].x < minX ? points[i].x : minX;
        maxX = points[i].x > maxX ? points[i].x : maxX;
        minY = points[i].y < minY ? points[i].y : minY;
        maxY = points[i].y > maxY ? points[i].y : maxY;
    }
    const float invX = 1 / gridStep->x, invY = 1 / gridStep->y;
    // Lower bounds round down and upper bounds up: x from 12 to 37 with a step of 10 gives 1 and
    // 4.
    const int block[4] = {MathFloatToIntFloor(minX * invX), MathFloatToIntFloor(minY * invY),
                          MathFloatToIntCeil(maxX * invX), MathFloatToIntCeil(maxY * invY)};

    if (horzLineData) {
        GrCullLine lines[GR_CULL_MAX_LINE_COUNT];
        const uint32_t lineCount = GrCullOutline(planes, points, lines);
        int row = rangeMin;
        // Clamped to the requested range. With rows 0 to 9 and a box from 2 to 5, rows 0 and 1 get
        // {0, 0}, 2 to 4 are scanned and 5 to 9 get {0, 0}.
        const int firstRow = rangeMax < block[1] ? rangeMax : block[1];
        for (; row < firstRow; ++row)
            horzLineData[row - rangeMin] = {0, 0};
        const int endRow = rangeMax < block[3] ? rangeMax : block[3];
        float yLow = float(row) * gridStep->y;
        for (; row < endRow; ++row, yLow += gridStep->y) {
            const float yHigh = yLow + gridStep->y;
            float x0 = minX, x1 = maxX;
            for (uint32_t i = 0; i < lineCount; ++i) {
                const GrCullLine& curr = lines[i];
                ASSERT_MSG(curr.a != 0, "curr->x");
                // Each line where it reaches farthest within the band.
                float y = curr.b > 0 ? yLow : yHigh;
                // For (0.6, -0.8, 0) and a band from 3 to 6, b is negative, so y is 6 and x is 8;
                // y = 3 would give 4 and cut off covered cells.
                float x = (-curr.b * y - curr.c) / curr.a;
                // An outward normal towards +x bounds the row on the right, otherwise on the left;
                // the tightest line on each side wins.
                if (curr.a >= 0)
                    x1 = x < x1 ? x : x1;
                else
                    x0 = x > x0 ? x : x0;
            }
            ASSERT_MSG(x1 + GR_CULL_TOLERANCE >= x0, "x1 + TOLERANCE >= x0");
            horzLineData[row - rangeMin] = {MathFloatToIntFloor(x0 * invX),
                                            MathFloatToIntCeil(x1 * invX)};
        }
        for (; row < rangeMax; ++row)
            horzLineData[row - rangeMin] = {0, 0};
    }
    if (overallBounds) {
        for (int i = 0; i < 4; ++i)
            overallBounds[i] = block[i];
    }
}
