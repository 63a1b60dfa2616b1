// Point location: a walk of the plane's search DAG with an explicit stack, so that a
// point on a node's line or point goes both ways and a point on a shared edge finds
// one of the trapezoids that touch it.
#include "Engine/Map/Path/PathApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <limits>

namespace {

// Turns a plane index and a coordinate pair into a trapezoid, exactly or within
// PATH_BUFFER_DISTANCE. PathLocate tries the exact descent first; on a miss it takes the nearest
// trapezoid from the buffered search and moves the point onto that trapezoid's boundary. Both
// searches reuse path->stack, so neither may run inside the other. The buffered one also marks
// visited nodes in path->nodeCache, which must be empty on entry and is emptied again on each way
// out. Either search returns null once it has popped PATH_LOCATE_NODE_LIMIT nodes.
constexpr float PATH_BUFFER_DISTANCE_SQ = PATH_BUFFER_DISTANCE * PATH_BUFFER_DISTANCE;
// How far the sides' ends are pulled inward before the nearest side point is taken.
constexpr float PATH_LOCATE_SIDE_PULL = 0.01f;

struct PathLocateVec {
    float x, y;
};

// Projects the point on a-b and clamps the parameter to the segment. With a = (0,0), b = (4,0) and
// the point (6,3), t = 24/16 = 1.5 is clamped to 1, and the result is 2*2 + 3*3 = 13.
float IPathLocateSegmentDistanceSq(PathLocateVec a, PathLocateVec b, float x, float y) {
    float ex = b.x - a.x, ey = b.y - a.y;
    float px = x - a.x, py = y - a.y;
    float lengthSq = ex * ex + ey * ey;
    float t = 0;
    // An edge collapsed to a point, as at the tip of a triangle, keeps t = 0 and is measured from
    // a.
    if (lengthSq > 0) {
        float inverse = lengthSq;
        MathFastInverse(inverse);
        t = (px * ex + py * ey) * inverse;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
    }
    float dx = px - t * ex, dy = py - t * ey;
    return dx * dx + dy * dy;
}

// The top and bottom edges are outside, the slanted sides inside. For a left side from (2,10) at
// the top to (0,0) at the bottom, the point (1,5) gives (-5)(-2) - (-10)(-1) = 0, which passes as
// on the side.
bool IPathLocateInside(const PathTrapezoid& t, float x, float y) {
    if (!(t.bottomY < y && y < t.topY))
        return false;
    float left =
        (y - t.topY) * (t.bottomLeftX - t.topLeftX) - (t.bottomY - t.topY) * (x - t.topLeftX);
    float right =
        (y - t.topY) * (t.bottomRightX - t.topRightX) - (t.bottomY - t.topY) * (x - t.topRightX);
    return left >= 0 && right <= 0;
}

const PathMap* IPathLocatePlane(PathState* path, uint32_t plane) {
    const TArray<PathMap>& planes = path->staticData->map;
    return plane < planes.Count() ? &planes[plane] : nullptr;
}

// The nearest point of a horizontal edge.
void IPathLocateEdge(PathLocateVec left, PathLocateVec right, float x, float y, float* bestSq,
                     PathLocateVec* best) {
    ASSERT_MSG(left.y == right.y, "left.y == right.y");
    ASSERT_MSG(right.x >= left.x, "right.x >= left.x");
    PathLocateVec p = {x < left.x ? left.x : (x > right.x ? right.x : x), left.y};
    float dx = p.x - x, dy = p.y - y;
    float d = dx * dx + dy * dy;
    // A strict comparison: at equal distance the edge tested earlier keeps the point.
    if (d < *bestSq) {
        *bestSq = d;
        *best = p;
    }
}

// The nearest point of a side, its y kept within the trapezoid's.
void IPathLocateSide(const PathTrapezoid& t, PathLocateVec a, PathLocateVec b, float x, float y,
                     float* bestSq, PathLocateVec* best) {
    float ex = b.x - a.x, ey = b.y - a.y;
    float lengthSq = ex * ex + ey * ey;
    float s = 0;
    if (lengthSq > 0) {
        s = ((x - a.x) * ex + (y - a.y) * ey) / lengthSq;
        s = s < 0 ? 0 : (s > 1 ? 1 : s);
    }
    PathLocateVec p = {a.x + s * ex, a.y + s * ey};
    // Rounding in the interpolation could otherwise put y just past the top or bottom.
    p.y = p.y < t.bottomY ? t.bottomY : (p.y > t.topY ? t.topY : p.y);
    float dx = p.x - x, dy = p.y - y;
    float d = dx * dx + dy * dy;
    if (d < *bestSq) {
        *bestSq = d;
        *best = p;
    }
}

} // namespace

// Zero for a point inside or on a side, else the least squared distance to the four edges. A point
// on the top or bottom edge fails the inside test and is measured against the segments.
float PathTrapezoidDistanceSq(const PathTrapezoid& t, float x, float y) {
    if (IPathLocateInside(t, x, y))
        return 0;
    PathLocateVec tl = {t.topLeftX, t.topY}, tr = {t.topRightX, t.topY};
    PathLocateVec br = {t.bottomRightX, t.bottomY}, bl = {t.bottomLeftX, t.bottomY};
    float best = IPathLocateSegmentDistanceSq(tl, tr, x, y);
    float d = IPathLocateSegmentDistanceSq(tr, br, x, y);
    best = d < best ? d : best;
    d = IPathLocateSegmentDistanceSq(br, bl, x, y);
    best = d < best ? d : best;
    d = IPathLocateSegmentDistanceSq(bl, tl, x, y);
    return d < best ? d : best;
}

const PathTrapezoid* PathFindTrapezoid(PathState* path, const PathPoint& point) {
    const PathMap* map = IPathLocatePlane(path, point.plane);
    if (!map)
        return nullptr;
    TArray<const PathNodeHeader*>& stack = path->stack;
    stack.Shrink(0);
    if (map->root)
        stack.Add(map->root);
    const float x = point.x, y = point.y;
    for (uint32_t taken = 0; stack.Count(); ++taken) {
        // A DAG node can be reached along several routes and this walk keeps no visited set, so
        // the limit bounds the work. Branches still waiting are dropped.
        if (taken == PATH_LOCATE_NODE_LIMIT) {
            stack.Shrink(0);
            LogMsg(LOG_PERF, "Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const PathNodeHeader* curr = *stack.Top();
        stack.Shrink(stack.Count() - 1);
        // The first sink reached wins; branches postponed for ties are thrown away with the stack.
        if (curr->type == PATH_SINK_NODE) {
            stack.Shrink(0);
            return reinterpret_cast<const PathSinkNode*>(curr)->trapezoid;
        }
        const PathNodeHeader* first = nullptr;  // pushed first, examined last
        const PathNodeHeader* second = nullptr; // pushed last, examined first
        if (curr->type == PATH_Y_NODE) {
            const auto* n = reinterpret_cast<const PathYNode*>(curr);
            // Points are ordered by y, then by x. Against a node at (3,5), (4,5) counts as above,
            // (2,5) as below, and (3,5) itself goes both ways with above examined first.
            if (y > n->y || (y == n->y && x > n->x))
                second = n->above;
            else if (y < n->y || x < n->x)
                second = n->below;
            else {
                first = n->below;
                second = n->above;
            }
        } else {
            ASSERT_MSG(curr->type == PATH_X_NODE, "curr->type == X_NODE");
            const auto* n = reinterpret_cast<const PathXNode*>(curr);
            // The cross product of the line's direction with the offset to the point: positive on
            // the left, zero on the line. For direction (0,1), a point 2 to the left gives s = 2.
            float s = (y - n->y) * n->dx - (x - n->x) * n->dy;
            if (s > 0)
                second = n->left;
            else if (s < 0)
                second = n->right;
            else {
                first = n->right;
                second = n->left;
            }
        }
        if (first)
            stack.Add(first);
        if (second)
            stack.Add(second);
    }
    return nullptr;
}

// Follows both children wherever the point is within the buffer of a node's line, so several sinks
// may be compared and the nearest kept.
const PathTrapezoid* PathFindBufferTrapezoid(PathState* path, const PathPoint& point) {
    const PathMap* map = IPathLocatePlane(path, point.plane);
    if (!map)
        return nullptr;
    CIdCache& visited = path->nodeCache;
    ASSERT_MSG(visited.Count() == 0, "nodeCache.IsEmpty()");
    TArray<const PathNodeHeader*>& stack = path->stack;
    stack.Shrink(0);
    if (map->root)
        stack.Add(map->root);
    const float x = point.x, y = point.y;
    const PathTrapezoid* best = nullptr;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (uint32_t taken = 0; stack.Count(); ++taken) {
        if (taken == PATH_LOCATE_NODE_LIMIT) {
            stack.Shrink(0);
            visited.Clear();
            LogMsg(LOG_PERF, "Path: FindBufferTrapezoid loop count exceeded");
            return nullptr;
        }
        const PathNodeHeader* curr = *stack.Top();
        stack.Shrink(stack.Count() - 1);
        // A node shared by several parents is expanded once, though each repeated pop still counts
        // toward the limit.
        if (visited.Contains(curr->id))
            continue;
        visited.AddMany(1, &curr->id);
        if (curr->type == PATH_Y_NODE) {
            const auto* n = reinterpret_cast<const PathYNode*>(curr);
            float dy = y - n->y;
            if (dy > PATH_BUFFER_DISTANCE) {
                if (n->above)
                    stack.Add(n->above);
            } else {
                if (n->below)
                    stack.Add(n->below);
                // Within the buffer on either side both children are needed: the point's own side
                // may hold a trapezoid farther away than one across the line.
                if (dy >= -PATH_BUFFER_DISTANCE && n->above)
                    stack.Add(n->above);
            }
        } else if (curr->type == PATH_X_NODE) {
            const auto* n = reinterpret_cast<const PathXNode*>(curr);
            // The node's direction need not have unit length. Scaling by the inverse length makes
            // s a true distance: direction (0,4) and a point 2 to the left give 8 * 1/4 = 2,
            // comparable with the buffer.
            float inverse = n->dx * n->dx + n->dy * n->dy;
            MathFastInverseSqrt(inverse);
            float s = ((y - n->y) * n->dx - (x - n->x) * n->dy) * inverse;
            if (s > PATH_BUFFER_DISTANCE) {
                if (n->left)
                    stack.Add(n->left);
            } else {
                if (n->right)
                    stack.Add(n->right);
                if (s >= -PATH_BUFFER_DISTANCE && n->left)
                    stack.Add(n->left);
            }
        } else {
            ASSERT_MSG(curr->type == PATH_SINK_NODE, "curr->type == SINK_NODE");
            const PathTrapezoid* t = reinterpret_cast<const PathSinkNode*>(curr)->trapezoid;
            float d = PathTrapezoidDistanceSq(*t, x, y);
            // Nothing can be nearer than zero, so the search ends here.
            if (d == 0) {
                stack.Shrink(0);
                visited.Clear();
                return t;
            }
            // A trapezoid at exactly the buffer distance is refused, and of two equally near the
            // first found stays.
            if (d < bestDistance && d < PATH_BUFFER_DISTANCE_SQ) {
                best = t;
                bestDistance = d;
            }
        }
    }
    visited.Clear();
    return best;
}

// On an exact hit the coordinates stay as given. With no trapezoid in reach, located keeps them
// too, but its trapezoid is null.
const PathTrapezoid* PathLocate(PathState* path, const PathPoint& point, PathPoint* located) {
    *located = point;
    if (const PathTrapezoid* t = PathFindTrapezoid(path, point)) {
        located->trapezoid = t;
        return t;
    }
    const PathTrapezoid* t = PathFindBufferTrapezoid(path, point);
    located->trapezoid = t;
    if (!t)
        return nullptr;
    const float x = point.x, y = point.y;
    float bestSq = std::numeric_limits<float>::infinity();
    PathLocateVec best = {x, y};
    PathLocateVec tl = {t->topLeftX, t->topY}, tr = {t->topRightX, t->topY};
    PathLocateVec bl = {t->bottomLeftX, t->bottomY}, br = {t->bottomRightX, t->bottomY};
    IPathLocateEdge(tl, tr, x, y, &bestSq, &best);
    IPathLocateEdge(bl, br, x, y, &bestSq, &best);
    // The sides' ends pulled inward keep the point off the corners.
    if (tr.x - tl.x >= 2 * PATH_LOCATE_SIDE_PULL) {
        // The width test stops the ends from passing each other: an edge from 0 to 0.02 shrinks to
        // a point at 0.01, and a narrower one is left alone.
        tl.x += PATH_LOCATE_SIDE_PULL;
        tr.x -= PATH_LOCATE_SIDE_PULL;
    }
    if (br.x - bl.x >= 2 * PATH_LOCATE_SIDE_PULL) {
        bl.x += PATH_LOCATE_SIDE_PULL;
        br.x -= PATH_LOCATE_SIDE_PULL;
    }
    // The sides compete with the edge results already in bestSq and replace them when strictly
    // nearer.
    IPathLocateSide(*t, tr, br, x, y, &bestSq, &best);
    IPathLocateSide(*t, tl, bl, x, y, &bestSq, &best);
    located->x = best.x;
    located->y = best.y;
    return t;
}
