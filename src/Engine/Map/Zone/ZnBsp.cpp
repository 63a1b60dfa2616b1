// Polygon trees and coverage maps of the zones. The tree's shape decides which discs
// near a border are accepted, so the edge order (a fixed-seed shuffle) and the float
// arithmetic are part of where plants grow.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Zone/Zones.h"

namespace {

// Fractions along a segment. A crossing closer to an end than this does not cut, which keeps
// sliver pieces out of the tree: on an edge 100 long, a crossing 0.005 from its start gives t =
// 0.00005 and the edge stays whole.
constexpr float ZONE_SPLIT_MIN = 0.0001f;
constexpr float ZONE_SPLIT_MAX = 0.9999f;

// Cross product whose sign tells the side. With direction (1, 0) from the origin, the point (0,
// -1) gives 1 and is in front, while (0, 1) gives -1 and is behind. The value scales with the
// direction's length, so it is not a distance.
float ISide(const Coord2f& origin, const Coord2f& direction, const Coord2f& p) {
    return (p.x - origin.x) * direction.y - (p.y - origin.y) * direction.x;
}

ZnBspSegment IEdge(const Coord2f& a, const Coord2f& b) {
    return {a, {b.x - a.x, b.y - a.y}};
}

// A child index that is -1 gets a new node for the part; otherwise the part goes on down.
void IPlace(ZnZonePop* pop, int32_t node, bool front, const ZnBspSegment& part) {
    int32_t child = front ? pop->nodes[uint32_t(node)].front : pop->nodes[uint32_t(node)].back;
    if (child != -1) {
        ZnBspStackPush(pop, {child, part});
        return;
    }
    int32_t added = ZnBspAddNode(pop, part);
    // Looked up only after ZnBspAddNode, which may move the node array and leave an earlier
    // reference dangling.
    ZnBspNode& parent = pop->nodes[uint32_t(node)];
    (front ? parent.front : parent.back) = added;
}

} // namespace

float ZnBspSide(const ZnBspNode& node, const Coord2f& p) {
    return ISide(node.origin, node.direction, p);
}

// A new node has no children. Walks of the finished tree read a missing front child as inside the
// polygon and a missing back child as outside.
int32_t ZnBspAddNode(ZnZonePop* pop, const ZnBspSegment& segment) {
    return int32_t(pop->nodes.Add({segment.origin, segment.direction, -1, -1}));
}

void ZnBspStackPush(ZnZonePop* pop, const ZnBspStackEntry& entry) {
    pop->buildStack.Add(entry);
}

// Cuts at the fraction t of the segment, and the side of its origin decides which piece is front.
// With origin (0, 0), direction (10, 0) and t = 0.3, the pieces are (0, 0) with (3, 0) and (3, 0)
// with (7, 0).
void ZnBspSplitSegment(const ZnBspSegment& segment, const ZnBspNode& node, float t,
                       ZnBspSegment* front, ZnBspSegment* back) {
    ZnBspSegment first = {segment.origin, {t * segment.direction.x, t * segment.direction.y}};
    ZnBspSegment second = {
        {segment.origin.x + first.direction.x, segment.origin.y + first.direction.y},
        {segment.direction.x - first.direction.x, segment.direction.y - first.direction.y}};
    if (ZnBspSide(node, segment.origin) < 0) {
        *back = first;
        *front = second;
    } else {
        *front = first;
        *back = second;
    }
}

// Sends the edge down from the root. Each node whose line cuts it divides it in two, and every
// piece ends as a new node in the first empty child slot it reaches.
void ZnBspInsertEdge(ZnZonePop* pop, int32_t root, const ZnBspSegment& segment) {
    pop->buildStack.Shrink(0);
    ZnBspStackPush(pop, {root, segment});
    while (pop->buildStack.Count()) {
        // Copied out before the shrink, because IPlace pushes onto the same stack and could
        // overwrite the slot.
        ZnBspStackEntry entry = *pop->buildStack.Top();
        pop->buildStack.Shrink(pop->buildStack.Count() - 1);
        int32_t c = entry.node;
        const ZnBspSegment& s = entry.segment;
        for (;;) {
            const ZnBspNode node = pop->nodes[uint32_t(c)];
            float t = 0, u = 0;
            // Only t is tested. The place u on the node's own line is ignored, since a node
            // divides the plane by its whole line and not just by its edge.
            if (MathIntersectLines2(s.origin, s.direction, node.origin, node.direction, &t, &u) &&
                t > ZONE_SPLIT_MIN && t < ZONE_SPLIT_MAX) {
                ZnBspSegment front, back;
                ZnBspSplitSegment(s, node, t, &front, &back);
                IPlace(pop, c, true, front);
                IPlace(pop, c, false, back);
                break;
            }
            // An uncut segment may still touch the line at an end, so its midpoint picks the side.
            // A midpoint exactly on the line goes to the back.
            Coord2f mid = {s.origin.x + 0.5f * s.direction.x, s.origin.y + 0.5f * s.direction.y};
            bool front = ZnBspSide(node, mid) > 0;
            int32_t child = front ? node.front : node.back;
            if (child == -1) {
                int32_t added = ZnBspAddNode(pop, s);
                ZnBspNode& parent = pop->nodes[uint32_t(c)];
                (front ? parent.front : parent.back) = added;
                break;
            }
            c = child;
        }
    }
}

// The vertices must run so that the interior lies on the positive side of each edge, as in (0, 0),
// (0, 1), (1, 1), (1, 0). In the opposite order ZnZoneTestPoint would report the outside as
// inside.
void ZnZoneBuildBsp(ZnZonePop* pop, IZones::Zone* zone) {
    ASSERT_MSG(zone->vertexCount > 2, "zone->vertexCount > 2");
    const uint32_t n = zone->vertexCount;
    const Coord2f* v = pop->vertices.Ptr() + zone->firstVertex;
    CRandom random;
    random.Seed(0);
    uint32_t edges[ZONE_MAX_VERTICES];
    TArray<uint32_t> many;
    uint32_t* e = edges;
    if (n - 1 > ZONE_MAX_VERTICES) {
        many.SetCount(n - 1);
        e = many.Ptr();
    }
    for (uint32_t i = 0; i + 1 < n; ++i)
        e[i] = i;
    for (uint32_t j = 0; j + 1 < n; ++j) {
        // Each swap draws from the whole range, not just from the entries still to come. Narrowing
        // the range would change the edge order and so the tree.
        uint32_t k = random.Get() % (n - 1);
        uint32_t swap = e[j];
        e[j] = e[k];
        e[k] = swap;
    }
    int32_t root = ZnBspAddNode(pop, IEdge(v[e[0]], v[e[0] + 1]));
    zone->bspRoot = root;
    for (uint32_t j = 1; j + 1 < n; ++j)
        ZnBspInsertEdge(pop, root, IEdge(v[e[j]], v[e[j] + 1]));
    // The closing edge stays out of the shuffle, where v[e + 1] would read past the polygon's last
    // vertex.
    ZnBspInsertEdge(pop, root, IEdge(v[n - 1], v[0]));
    pop->buildStack.Clear();
}

// Follows one path down the tree, and the side on which it runs out gives the answer. A point
// exactly on a node's line counts as behind it.
bool ZnZoneTestPoint(const ZnZonePop* pop, const IZones::Zone* zone, const Coord2f& p) {
    int32_t c = zone->bspRoot;
    while (c != -1) {
        const ZnBspNode& node = pop->nodes[uint32_t(c)];
        if (ZnBspSide(node, p) > 0) {
            c = node.front;
            if (c == -1)
                return true;
        } else {
            c = node.back;
        }
    }
    return false;
}

// True only if every part of the tree the disc reaches accepts it. Distances are taken to whole
// lines, so a disc can be refused near the extension of an edge as well as near the edge. Uses the
// shared pop->nodeStack, so calls on one pop must not overlap.
bool ZnZoneTestCircle(ZnZonePop* pop, const IZones::Zone* zone, const Coord2f& centre,
                      float radius) {
    pop->nodeStack.Shrink(0);
    pop->nodeStack.Add(zone->bspRoot);
    const float r2 = radius * radius;
    while (pop->nodeStack.Count()) {
        int32_t c = *pop->nodeStack.Top();
        pop->nodeStack.Shrink(pop->nodeStack.Count() - 1);
        while (c != -1) {
            const ZnBspNode& node = pop->nodes[uint32_t(c)];
            Coord2f w = {centre.x - node.origin.x, centre.y - node.origin.y};
            float inv = node.direction.x * node.direction.x + node.direction.y * node.direction.y;
            // Turns the squared length into its approximate reciprocal in place. With node origin
            // (0, 0), direction (10, 0) and centre (3, 2), u is about 0.3, the nearest point is
            // about (3, 0) and d2 is about 4.
            MathFastInverse(inv);
            float u = (w.y * node.direction.y + w.x * node.direction.x) * inv;
            float dx = w.x - node.direction.x * u;
            float dy = w.y - node.direction.y * u;
            float d2 = dx * dx + dy * dy;
            if (d2 < r2) {
                // The disc straddles this line, so both sides must hold it. A missing child here
                // means the disc overlaps a border.
                if (node.front == -1 || node.back == -1)
                    return false;
                pop->nodeStack.Add(node.front);
                pop->nodeStack.Add(node.back);
                break;
            }
            if (ZnBspSide(node, centre) <= 0) {
                c = node.back;
                if (c == -1)
                    return false;
            } else {
                c = node.front;
            }
        }
    }
    return true;
}

// Returns whether some piece of the segment ends inside; entirelyInside, which may be null, tells
// whether no piece ended outside. True with true means wholly inside, false with false wholly
// outside, and true with false a crossing of the border.
bool ZnZoneClassifySegment(ZnZonePop* pop, const IZones::Zone* zone,
                           const ZnBspSegment& segment, bool* entirelyInside) {
    pop->buildStack.Shrink(0);
    ZnBspStackPush(pop, {zone->bspRoot, segment});
    bool partly = false, entirely = true;
    while (pop->buildStack.Count()) {
        ZnBspStackEntry entry = *pop->buildStack.Top();
        pop->buildStack.Shrink(pop->buildStack.Count() - 1);
        int32_t c = entry.node;
        const ZnBspSegment& s = entry.segment;
        while (c != -1) {
            const ZnBspNode node = pop->nodes[uint32_t(c)];
            Coord2f end = {s.origin.x + s.direction.x, s.origin.y + s.direction.y};
            float a = ZnBspSide(node, s.origin);
            float b = ZnBspSide(node, end);
            float t = 0, u = 0;
            if (((a < 0 && b > 0) || (b < 0 && a > 0)) &&
                MathIntersectLines2(s.origin, s.direction, node.origin, node.direction, &t, &u)) {
                ZnBspSegment front, back;
                ZnBspSplitSegment(s, node, t, &front, &back);
                if (node.front == -1)
                    partly = true;
                else
                    ZnBspStackPush(pop, {node.front, front});
                if (node.back == -1)
                    entirely = false;
                else
                    ZnBspStackPush(pop, {node.back, back});
                break;
            }
            if (a > 0) {
                c = node.front;
                if (c == -1)
                    partly = true;
            } else {
                c = node.back;
                if (c == -1)
                    entirely = false;
            }
        }
    }
    if (entirelyInside)
        *entirelyInside = entirely;
    return partly;
}

// Stores two bits per cell, row by row, for the part of the bounds within the map. The zone's tree
// must already be built.
void ZnZoneBuildCoverage(ZnZonePop* pop, const Rect2f& mapRect, const Rect2f& bounds,
                         IZones::Zone* zone) {
    // Written so that a NaN bound takes the map's edge.
    const float x0c = bounds.x0 > mapRect.x0 ? bounds.x0 : mapRect.x0;
    const float y0c = bounds.y0 > mapRect.y0 ? bounds.y0 : mapRect.y0;
    const float x1c = bounds.x1 < mapRect.x1 ? bounds.x1 : mapRect.x1;
    const float y1c = bounds.y1 < mapRect.y1 ? bounds.y1 : mapRect.y1;
    zone->coverageOffset = pop->coverage.Count();
    if (x0c > x1c || y0c > y1c) {
        // Outside the map: no cells, so every test of the zone gives 0.
        for (int32_t& v : zone->coverageRect)
            v = 0;
        return;
    }
    // The low edges round down and the high edges round up, so cells only partly covered by the
    // bounds are included.
    const int32_t x0 = MathFloatToIntFloor(x0c / ZONE_COVERAGE_CELL);
    const int32_t y0 = MathFloatToIntFloor(y0c / ZONE_COVERAGE_CELL);
    int32_t x1 = MathFloatToIntCeil(x1c / ZONE_COVERAGE_CELL);
    const int32_t y1 = MathFloatToIntCeil(y1c / ZONE_COVERAGE_CELL);
    // Rounds the width up to a multiple of 4 so that each row fills whole bytes. For x0 = 3 and x1
    // = 8 the width 5 becomes 8 and x1 becomes 11, which can reach past the bounds.
    const int32_t width = (x1 - x0 + 3) / 4 * 4;
    x1 = x0 + width;
    zone->coverageRect[0] = x0;
    zone->coverageRect[1] = y0;
    zone->coverageRect[2] = x1;
    zone->coverageRect[3] = y1;
    const uint32_t first = pop->coverage.Count();
    const uint32_t bytes = uint32_t(y1 - y0) * uint32_t(width) / 4;
    pop->coverage.SetCount(first + bytes);
    // The cells are merged in with OR below, so the bytes must start at zero.
    for (uint32_t i = 0; i < bytes; ++i)
        pop->coverage[first + i] = 0;
    uint32_t u = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x, ++u) {
            const float X = ZONE_COVERAGE_CELL * float(x), Y = ZONE_COVERAGE_CELL * float(y);
            const ZnBspSegment sides[4] = {{{X, Y}, {ZONE_COVERAGE_CELL, 0}},
                                           {{X, Y + ZONE_COVERAGE_CELL}, {ZONE_COVERAGE_CELL, 0}},
                                           {{X, Y + ZONE_COVERAGE_CELL}, {0, -ZONE_COVERAGE_CELL}},
                                           {{X + ZONE_COVERAGE_CELL, Y + ZONE_COVERAGE_CELL},
                                            {0, -ZONE_COVERAGE_CELL}}};
            uint32_t value = ZONE_COVER_OUTSIDE;
            bool crossed = false, allInside = true;
            for (const ZnBspSegment& side : sides) {
                bool entirely = false;
                bool partly = ZnZoneClassifySegment(pop, zone, side, &entirely);
                // One side that crosses the border settles the cell, so the other sides are
                // skipped.
                if (partly && !entirely) {
                    crossed = true;
                    break;
                }
                allInside = allInside && entirely;
            }
            if (crossed)
                value = ZONE_COVER_PARTIAL;
            else if (allInside)
                value = ZONE_COVER_INSIDE;
            else if (ZnZoneTestPoint(pop, zone, {X, Y}))
                value = ZONE_COVER_PARTIAL;
            // The first cell of a byte takes its top two bits. Cell u = 5 goes into byte 1,
            // shifted left by 4.
            pop->coverage[first + u / 4] |= uint8_t(value << (6 - 2 * (u % 4)));
        }
    }
}
