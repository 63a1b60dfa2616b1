// The path search: A* over trapezoids, each entered at one point of the window it
// shares with its predecessor, then a funnel along the chain that pulls the route taut
// and puts a point on every portal window crossed. No route: a straight walk toward the
// goal that stops at the first wall.
#include "Engine/Map/Path/PathApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"

#include <bit>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Finds a route between two points and writes it as a bounded array of points. PathFind locates
// both ends, then repeatedly dequeues a node from path->open and expands it through edges and
// portals, with PathNodeRelax keeping one node per trapezoid in path->nodes. Once a target is
// settled, IPathFindReverse turns the parent links forward and IPathFunnelRun walks them,
// gathering portal windows in path->crossings until a corner or the target is emitted. The funnel
// looks nodes up by trapezoid id, so IPathFindCleanUp must come after it.
constexpr float PATH_FIND_INFINITY = std::numeric_limits<float>::infinity();
// The entry-point blend when the goal line does not cross a window: the f32 value 0.9
// and one minus it, taken in double.
constexpr double PATH_FIND_NEAR_WEIGHT = double(0.9f);
constexpr double PATH_FIND_FAR_WEIGHT = 1.0 - double(0.9f);
// Turns smaller than this are straight.
constexpr float PATH_CROSS_EPSILON = 0.01f;
// The estimate favours the trapezoids whose y range holds the goal.
constexpr float PATH_FIND_GOAL_BAND_BONUS = 0.01f;
// How far a crossing's window may be met beyond its ends.
constexpr float PATH_FIND_WINDOW_SLACK = 0.01f;
constexpr uint32_t PATH_FUNNEL_STEP_LIMIT = 3000;

struct PathFindVec {
    float x, y;
};

// Positive when v lies counterclockwise of u: (1,0) and (0,1) give 1. The funnel's left and right
// tests rest on this sign.
float IPathFindCross(PathFindVec u, PathFindVec v) {
    return u.x * v.y - v.x * u.y;
}

float IPathFindClamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

float IPathFindFastLength(float dx, float dy) {
    float v = dx * dx + dy * dy;
    MathFastSqrt(v);
    return v;
}

// The blend of two window parameters when the goal line misses the window.
float IPathFindBlend(float own, float goal) {
    // Stays close to the current position and leans slightly toward the goal: own 10 and goal 20
    // give about 11. The sum is formed in double and rounded once.
    return float(PATH_FIND_NEAR_WEIGHT * double(own) + PATH_FIND_FAR_WEIGHT * double(goal));
}

// The sides count as inside, the top and bottom edges do not.
bool IPathFindInside(const PathTrapezoid& t, float x, float y) {
    if (!(t.bottomY < y && y < t.topY))
        return false;
    float left =
        (y - t.topY) * (t.bottomLeftX - t.topLeftX) - (t.bottomY - t.topY) * (x - t.topLeftX);
    float right =
        (y - t.topY) * (t.bottomRightX - t.topRightX) - (t.bottomY - t.topY) * (x - t.topRightX);
    return left >= 0 && right <= 0;
}

// Outside a game thread's context (tools, tests) there is no replay to keep quiet for.
bool IPathFindPlayback() {
    // The order matters: the event context is not asked when the properties are the default ones.
    return !PropIsDefault() && EventContextIsPlayback();
}

const PathPortal& IPathFindPortal(const PathState* path, uint32_t plane, uint32_t index) {
    const TArray<PathMap>& planes = path->staticData->map;
    ASSERT_MSG(plane < planes.Count(), "m_map < m_path.staticData->map.Count()");
    const PathMap& map = planes[plane];
    ASSERT_MSG(index < map.portalCount, "index < pathMap.portalCount");
    return map.portals[index];
}

// Tells whether t lies across this portal, by scanning the paired portal's list. An unpaired
// portal leads nowhere.
bool IPathFindPortalLists(const PathPortal& portal, const PathTrapezoid* t) {
    if (!portal.pair)
        return false;
    for (uint32_t i = 0; i < portal.pair->trapezoidCount; ++i)
        if (portal.pair->trapezoids[i] == t)
            return true;
    return false;
}

struct PathFindSearch {
    PathState* path;
    PathPoint goal; // located
    // Compared with the distance travelled so far, not with the total that includes the estimate.
    float maxDistance;
};

// Creates or improves the node of trapezoid t. The entry point's trapezoid must be t itself,
// because the clean-up finds the table slot through it. Callers filter out closed trapezoids
// first, since this would open them again.
void PathNodeRelax(PathState* path, const PathTrapezoid* t, PathNode* parent,
                   const PathPoint& point, float g, float f) {
    // A reference to the table slot, so that storing a new node through it registers the node.
    PathNode*& slot = path->nodes[t->id];
    PathNode* node = slot;
    if (!node) {
        node = static_cast<PathNode*>(path->nodePool.Alloc(sizeof(PathNode)));
        new (node) PathNode{};
        slot = node;
        // Lets the clean-up visit just the nodes used instead of the whole table.
        path->takenNodes.Add(node);
    } else {
        // A node already reached at a smaller total keeps its route.
        if (node->link.m_priority > -f)
            return;
        // Taken out before its priority changes, as the heap's order depends on that value. An
        // equal total gets here too, so the later of two equal routes replaces the earlier.
        path->open.Unlink(node);
    }
    node->closed = 0;
    node->g = g;
    // Negated so that a smaller total ranks higher: 10 is stored as -10, which beats -12.
    node->link.m_priority = -f;
    node->parent = parent;
    node->entry = point;
    path->open.Add(node);
}

// The cost is the sum of straight steps between entry points. With 90 travelled, a step of 15 and
// a maximum of 100, the neighbour is dropped at 105.
void IPathFindReach(PathFindSearch* s, PathNode* n, const PathTrapezoid* t, const PathPoint& e) {
    float g = n->g + IPathFindFastLength(e.x - n->entry.x, e.y - n->entry.y);
    if (g < s->maxDistance)
        PathNodeRelax(s->path, t, n, e, g, g + PathFindEstimate(*t, s->goal.x, s->goal.y));
}

// A trapezoid not reached yet, or reached but not expanded, may still get a better route; a closed
// one is final.
bool IPathFindOpen(const PathState* path, const PathTrapezoid* t) {
    const PathNode* node = path->nodes[t->id];
    return !node || !node->closed;
}

// The entry point on a horizontal window [l, r] at y = w.
void IPathFindHorizontal(PathFindSearch* s, PathNode* n, const PathTrapezoid* u, float l, float r,
                         float w) {
    const PathPoint& p = n->entry;
    float x = PathFindEntryX(p.x, p.y, s->goal.x, s->goal.y, l, r, w);
    IPathFindReach(s, n, u, {x, w, p.plane, u});
}

// Offers each trapezoid across the portal on one side as a neighbour, entered through the stretch
// of the side that both share.
void IPathFindPortalSide(PathFindSearch* s, PathNode* n, uint16_t index, bool left) {
    if (index == PATH_PORTAL_NONE)
        return;
    const PathTrapezoid& t = *n->entry.trapezoid;
    const PathPortal& portal = IPathFindPortal(s->path, n->entry.plane, index);
    // Checked for each search, so a plane disabled in planeFlags closes its portals without any
    // change to the map data.
    if ((portal.flags & PATH_PORTAL_FLAG_NO_SEARCH) ||
        (s->path->planeFlags[portal.otherPlane] & PATH_PLANE_DISABLED) || !portal.pair)
        return;
    const PathPortal& pair = *portal.pair;
    const PathPoint& p = n->entry;
    const PathPoint& g = s->goal;
    for (uint32_t i = 0; i < pair.trapezoidCount; ++i) {
        const PathTrapezoid* o = pair.trapezoids[i];
        if (!IPathFindOpen(s->path, o))
            continue;
        PathFindVec a, b;
        if (left) {
            // The upper end a is the lower of the two top corners, the lower end b the higher of
            // the two bottom ones. If t spans y 0 to 10 and o spans 4 to 14, a is t's corner at 10
            // and b is o's corner at 4.
            a = o->topY <= t.topY ? PathFindVec{o->topRightX, o->topY}
                                  : PathFindVec{t.topLeftX, t.topY};
            b = t.bottomY <= o->bottomY ? PathFindVec{o->bottomRightX, o->bottomY}
                                        : PathFindVec{t.bottomLeftX, t.bottomY};
        } else {
            a = o->topY <= t.topY ? PathFindVec{o->topLeftX, o->topY}
                                  : PathFindVec{t.topRightX, t.topY};
            b = t.bottomY <= o->bottomY ? PathFindVec{o->bottomLeftX, o->bottomY}
                                        : PathFindVec{t.bottomRightX, t.bottomY};
        }
        // No common height. Equal values pass: the two meet in a single point.
        if (!(b.y <= a.y))
            continue;
        Coord2f d = {b.x - a.x, b.y - a.y};
        float sw, tl;
        PathFindVec e;
        if (MathIntersectLines2({a.x, a.y}, d, {p.x, p.y}, {g.x - p.x, g.y - p.y}, &sw, &tl) &&
            sw >= 0) {
            // Past the lower end the crossing is held at b: sw = 1.4 becomes 1. A negative sw does
            // not come here but goes to the blend below.
            float k = sw < 1 ? sw : 1;
            e = {a.x + k * d.x, a.y + k * d.y};
        } else {
            float inverse = d.x * d.x + d.y * d.y;
            MathFastInverse(inverse);
            // The entry point and the goal are each projected on the window and clamped to it.
            // Parameters 0.2 and 0.8 blend to about 0.9 * 0.2 + 0.1 * 0.8 = 0.26.
            float up = IPathFindClamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) * inverse, 0, 1);
            float ug = IPathFindClamp(((g.x - a.x) * d.x + (g.y - a.y) * d.y) * inverse, 0, 1);
            float u = IPathFindBlend(up, ug);
            e = {a.x + u * d.x, a.y + u * d.y};
        }
        // The new entry carries the plane on the far side, so later portal lookups use that
        // plane's map.
        IPathFindReach(s, n, o, {e.x, e.y, pair.ownPlane, o});
    }
}

void IPathFindExpand(PathFindSearch* s, PathNode* n) {
    const PathTrapezoid& t = *n->entry.trapezoid;
    // The window is the overlap of t's top edge with the neighbour's bottom edge: 0 to 10 against
    // 4 to 20 leaves 4 to 10.
    for (const PathTrapezoid* u : {t.upperLeft, t.upperRight})
        if (u && IPathFindOpen(s->path, u))
            IPathFindHorizontal(s, n, u, std::fmax(t.topLeftX, u->bottomLeftX),
                                std::fmin(t.topRightX, u->bottomRightX), u->bottomY);
    for (const PathTrapezoid* l : {t.lowerLeft, t.lowerRight})
        if (l && IPathFindOpen(s->path, l))
            IPathFindHorizontal(s, n, l, std::fmax(t.bottomLeftX, l->topLeftX),
                                std::fmin(t.bottomRightX, l->topRightX), l->topY);
    IPathFindPortalSide(s, n, t.portalLeft, true);
    IPathFindPortalSide(s, n, t.portalRight, false);
}

// The parent links from the node back to the start, turned into next links; returns the
// start's node.
PathNode* IPathFindReverse(PathNode* node) {
    PathNode* next = nullptr;
    while (node) {
        PathNode* parent = node->parent;
        // From here on parent means the next node toward the target. The search cannot continue on
        // these nodes, which is why the callers reverse once it has ended.
        node->parent = next;
        next = node;
        node = parent;
    }
    return next;
}

void IPathFindCleanUp(PathState* path) {
    // Dequeued one by one, the heap keeps its storage for the next search.
    while (path->open.Dequeue()) {
    }
    for (PathNode* node : path->takenNodes) {
        // The slot is cleared before the node is freed, because its index is read from the node. A
        // slot left set would look like a reached trapezoid to the next search.
        path->nodes[node->entry.trapezoid->id] = nullptr;
        path->nodePool.Free(node);
    }
    path->takenNodes.Shrink(0);
}

// ---- The funnel ----

struct PathFunnelPoint {
    float x, y;
    uint32_t plane;
    const PathTrapezoid* trapezoid;
    uint32_t crossings; // the crossing list's length when the point was taken
};

struct PathFunnel {
    PathState* path;
    PathFunnelPoint left;
    // Reaches from the apex to the left point. A zero vector marks a side not yet set, and
    // IPathFunnelCheck gives 0 for it, so the next window is accepted whole.
    PathFindVec leftVector;
    PathFunnelPoint right;
    PathFindVec rightVector;
    PathFunnelPoint apex;
    uint32_t plane;
    // The last point offered for output, remembered even when the array had no room for it.
    float lastX, lastY;
    uint32_t lastPlane;
    PathPoint start, target;
    PathPoint* first;
    PathPoint* next;
    PathPoint* end;
    // The chain node whose window to its successor is examined next; a turn can move it back.
    PathNode* iterator;
};

float IPathFindLengthSq(PathFindVec v) {
    return v.x * v.x + v.y * v.y;
}

} // namespace

// Finds where the line from p to g meets height w and clamps that to the window. From (0,0) to
// (10,10) with w = 5 and the window 6 to 9, x = 5 becomes 6. If the window lies behind p, the
// clamped ends are blended instead: 6 and 9 give about 6.3.
float PathFindEntryX(float px, float py, float gx, float gy, float l, float r, float w) {
    // A level line never meets another height, so the negative start value sends it to the blend.
    float t = -1;
    if (py != gy) {
        float inverse = gy - py;
        MathFastInverse(inverse);
        t = (w - py) * inverse;
    }
    if (t >= 0)
        return IPathFindClamp(px + (gx - px) * t, l, r);
    return IPathFindBlend(IPathFindClamp(px, l, r), IPathFindClamp(gx, l, r));
}

// The distance from the goal to the nearer of the top and bottom edges, even when the goal is
// inside. For a square from 0 to 10 and the goal (5,4), the edges are 6 and 4 away and the result
// is about 3.99 after the bonus.
float PathFindEstimate(const PathTrapezoid& t, float gx, float gy) {
    float top = IPathFindFastLength(gx - IPathFindClamp(gx, t.topLeftX, t.topRightX), gy - t.topY);
    float bottom = IPathFindFastLength(gx - IPathFindClamp(gx, t.bottomLeftX, t.bottomRightX),
                                       gy - t.bottomY);
    float h = top < bottom ? top : bottom;
    if (t.bottomY <= gy && gy <= t.topY)
        h -= PATH_FIND_GOAL_BAND_BONUS;
    return h;
}

// The sign gives the turn from u to v, with slight turns flattened to 0. For (10,0) and (10,0.05)
// the raw product is 0.5, but between unit vectors it is about 0.005, so they count as straight.
float PathCrossCheck(float ux, float uy, float vx, float vy) {
    // A zero vector has no direction, and the normalisation below would divide by its length.
    if ((ux == 0 && uy == 0) || (vx == 0 && vy == 0))
        return 0;
    float c = IPathFindCross({ux, uy}, {vx, vy});
    if (std::fabs(c) < PATH_CROSS_EPSILON)
        return 0;
    if (std::fabs(c) >= 1)
        return c;
    // Between the two: a turn between long vectors may still be too slight to count.
    float lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
    float n = IPathFindCross({ux / lu, uy / lu}, {vx / lv, vy / lv});
    return std::fabs(n) < PATH_CROSS_EPSILON ? 0 : c;
}

namespace {

float IPathFunnelCheck(PathFindVec u, PathFindVec v) {
    return PathCrossCheck(u.x, u.y, v.x, v.y);
}

void IPathFunnelOutput(PathFunnel* f, float x, float y, uint32_t plane,
                       const PathTrapezoid* trapezoid) {
    // Repeats are dropped before the space check, so a corner that is also a crossing on the same
    // plane appears once.
    if (x == f->lastX && y == f->lastY && plane == f->lastPlane)
        return;
    f->lastX = x;
    f->lastY = y;
    f->lastPlane = plane;
    // Points beyond the caller's array are discarded; the route is then cut short at its far end.
    if (f->next == f->end)
        return;
    // A point at the same place on another plane stands for both.
    if (f->next != f->first && f->next[-1].x == x && f->next[-1].y == y)
        f->next[-1] = {x, y, plane, trapezoid};
    else
        *f->next++ = {x, y, plane, trapezoid};
}

// The crossings since the apex, met by the line from the apex to q, then q.
void IPathFunnelEmit(PathFunnel* f, float qx, float qy, uint32_t plane,
                     const PathTrapezoid* trapezoid) {
    TArray<PathCrossing>& crossings = f->path->crossings;
    for (uint32_t i = 0; i < crossings.Count() && f->next != f->end; ++i) {
        const PathCrossing& c = crossings[i];
        float x = c.x, y = c.y;
        // A window without extent is a single point and is taken as it stands.
        if (c.dx != 0 || c.dy != 0) {
            float s = 0, u;
            // A line parallel to the window falls back to the window's first end.
            if (!MathIntersectLines2({c.x, c.y}, {c.dx, c.dy}, {f->apex.x, f->apex.y},
                                     {qx - f->apex.x, qy - f->apex.y}, &s, &u))
                s = 0;
            // Clearly past the far end the far end is used, and clearly before the first end the
            // first one stays: s = 1.5 gives the far end, -0.5 the first. Within the slack s is
            // applied as it is, so 1.005 lands slightly outside.
            if (s > 1 + PATH_FIND_WINDOW_SLACK) {
                x += c.dx;
                y += c.dy;
            } else if (s >= -PATH_FIND_WINDOW_SLACK) {
                x += s * c.dx;
                y += s * c.dy;
            }
        }
        IPathFunnelOutput(f, x, y, c.plane, c.trapezoid);
    }
    // These windows now belong to a finished stretch and must not be emitted again from the next
    // apex.
    crossings.Shrink(0);
    IPathFunnelOutput(f, qx, qy, plane, trapezoid);
}

void IPathFunnelSetApex(PathFunnel* f, const PathFunnelPoint& apex) {
    // Windows met after the apex point was taken lie beyond it. With three listed and a count of 1
    // in the point, the first is kept.
    f->path->crossings.Shrink(apex.crossings);
    // Emitted while f->apex is still the old one, since the line through the windows starts there.
    IPathFunnelEmit(f, apex.x, apex.y, apex.plane, apex.trapezoid);
    f->apex = apex;
    // Zero vectors reopen the funnel, so the next window sets both sides afresh.
    f->leftVector = f->rightVector = {0, 0};
    f->plane = apex.plane;
}

// The funnel restarts from one of its sides: the other side joins it and the walk over
// the chain goes back to that point's trapezoid.
void IPathFunnelTurn(PathFunnel* f, bool left) {
    PathFunnelPoint apex = left ? f->left : f->right;
    f->left = f->right = apex;
    // Windows between the corner and the current trapezoid were measured from the old apex and
    // have to be walked again.
    f->iterator = f->path->nodes[apex.trapezoid->id];
    IPathFunnelSetApex(f, apex);
}

// One window of the chain: a the walker's left-hand end, b the right-hand end.
void IPathFunnelStep(PathFunnel* f, PathFindVec a, PathFindVec b, const PathTrapezoid* u) {
    PathFindVec va = {a.x - f->apex.x, a.y - f->apex.y};
    PathFindVec vb = {b.x - f->apex.x, b.y - f->apex.y};
    uint32_t count = f->path->crossings.Count();
    PathFunnelPoint left = f->left, right = f->right;
    PathFindVec leftVector = f->leftVector, rightVector = f->rightVector;
    // The new left end is taken unless it would widen the funnel. With the left vector (-1,5), an
    // end at (-2,5) gives -5 and is refused, while (0,5) gives 5 and narrows it. The right side
    // mirrors this.
    if (!(IPathFunnelCheck(va, f->leftVector) < 0)) {
        left = {a.x, a.y, f->plane, u, count};
        leftVector = va;
    }
    if (!(IPathFunnelCheck(vb, f->rightVector) > 0)) {
        right = {b.x, b.y, f->plane, u, count};
        rightVector = vb;
    }
    // On the first window after an apex there is no earlier side to turn around, so the crossing
    // test is skipped.
    bool open = f->leftVector.x == 0 && f->leftVector.y == 0;
    if (!open && IPathFunnelCheck(leftVector, rightVector) > 0) {
        // The left side did not move, so the right end has swung across it and the route bends at
        // the left point.
        if (f->left.x == left.x && f->left.y == left.y) {
            IPathFunnelTurn(f, true);
        } else if (f->right.x == right.x && f->right.y == right.y) {
            IPathFunnelTurn(f, false);
        } else {
            // Both sides moved in the same step. The nearer new end decides which of the old
            // points becomes the apex, and the iterator stays where it is.
            PathFindVec dl = {left.x - f->apex.x, left.y - f->apex.y};
            PathFindVec dr = {right.x - f->apex.x, right.y - f->apex.y};
            IPathFunnelSetApex(f, IPathFindLengthSq(dl) < IPathFindLengthSq(dr) ? f->left
                                                                               : f->right);
        }
        // The window is not consumed: the iterator has not advanced, and the next step starts from
        // the new apex.
        return;
    }
    f->left = left;
    f->right = right;
    f->leftVector = leftVector;
    f->rightVector = rightVector;
    f->iterator = f->iterator->parent;
}

// The window from the iterator's trapezoid to the next one; false when they do not meet.
bool IPathFunnelWindow(PathFunnel* f) {
    const PathTrapezoid& t = *f->iterator->entry.trapezoid;
    const PathNode* nextNode = f->iterator->parent;
    const PathTrapezoid* u = nextNode->entry.trapezoid;
    // The chain's own planes: after an apex change the funnel's plane may lag behind.
    f->plane = nextNode->entry.plane;
    // Going up, the walker's left hand is the smaller x.
    if (u == t.upperLeft || u == t.upperRight) {
        IPathFunnelStep(f, {std::fmax(t.topLeftX, u->bottomLeftX), t.topY},
                        {std::fmin(t.topRightX, u->bottomRightX), t.topY}, u);
        return true;
    }
    if (u == t.lowerLeft || u == t.lowerRight) {
        PathFindVec l = {std::fmax(t.bottomLeftX, u->topLeftX), t.bottomY};
        PathFindVec r = {std::fmin(t.bottomRightX, u->topRightX), t.bottomY};
        // Going down, the left hand is the larger x, so the ends are swapped.
        IPathFunnelStep(f, r, l, u);
        return true;
    }
    // Portal indices belong to the map of the current trapezoid, whereas f->plane already names
    // the next one's.
    uint32_t plane = f->iterator->entry.plane;
    for (bool right : {true, false}) {
        uint16_t index = right ? t.portalRight : t.portalLeft;
        if (index == PATH_PORTAL_NONE)
            continue;
        const PathPortal& portal = IPathFindPortal(f->path, plane, index);
        if (!IPathFindPortalLists(portal, u))
            continue;
        float topY = std::fmin(t.topY, u->topY), bottomY = std::fmax(t.bottomY, u->bottomY);
        PathFindVec top, bottom;
        if (right) {
            // Each end comes from the trapezoid that stops first at that height, so the window
            // spans the shared part of the side.
            top = {u->topY > t.topY ? t.topRightX : u->topLeftX, topY};
            bottom = {u->bottomY < t.bottomY ? t.bottomRightX : u->bottomLeftX, bottomY};
        } else {
            top = {u->topY > t.topY ? t.topLeftX : u->topRightX, topY};
            bottom = {u->bottomY < t.bottomY ? t.bottomLeftX : u->bottomRightX, bottomY};
        }
        // Added before the step, so the counts stored in the new side points include this portal.
        f->path->crossings.Add(
            {top.x, top.y, bottom.x - top.x, bottom.y - top.y, portal.otherPlane, u});
        // Walking right, the top end is on the left hand; walking left, the bottom end is.
        if (right)
            IPathFunnelStep(f, top, bottom, u);
        else
            IPathFunnelStep(f, bottom, top, u);
        return true;
    }
    return false;
}

// Logs the exact float, which decimal output could round.
uint32_t IPathFindBits(float v) {
    return std::bit_cast<uint32_t>(v);
}

void IPathFunnelRun(PathState* path, const PathPoint& start, const PathPoint& target,
                    PathNode* first, uint32_t maxCount, PathPoint* out, uint32_t* count) {
    PathFunnel f{};
    f.path = path;
    f.left = f.right = f.apex = {start.x, start.y, start.plane, start.trapezoid, 0};
    f.plane = start.plane;
    // No real point equals infinity, so the first one offered is not mistaken for a repeat.
    f.lastX = f.lastY = PATH_FIND_INFINITY;
    f.lastPlane = 0xFFFFFFFF;
    f.start = start;
    f.target = target;
    f.first = f.next = out;
    f.end = out + maxCount;
    f.iterator = first;
    path->crossings.Shrink(0);
    const PathNode* targetNode = path->nodes[target.trapezoid->id];
    for (uint32_t step = 0;; ++step) {
        if (step == PATH_FUNNEL_STEP_LIMIT) {
            // Well-formed chains never come near this; the points so far stand.
            if (!IPathFindPlayback())
                LogMsg(LOG_PERF, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)",
                       MapIsCreated() ? MapGetId() : 0, IPathFindBits(start.x),
                       IPathFindBits(start.y), start.plane, IPathFindBits(target.x),
                       IPathFindBits(target.y), target.plane);
            break;
        }
        // More windows remain until the chain ends or the target's node is reached.
        if (f.iterator->parent && f.iterator != targetNode) {
            if (!IPathFunnelWindow(&f)) {
                if (!IPathFindPlayback())
                    LogMsg(LOG_PERF, "Next pathing trapezoid not found");
                break;
            }
            continue;
        }
        PathFindVec v = {target.x - f.apex.x, target.y - f.apex.y};
        // The target is tested like a last window. If it lies outside a side, the route bends
        // there and the walk resumes from that corner's trapezoid, perhaps several times before
        // the target is in view.
        if (IPathFunnelCheck(v, f.leftVector) < 0) {
            IPathFunnelTurn(&f, true);
        } else if (IPathFunnelCheck(v, f.rightVector) > 0) {
            IPathFunnelTurn(&f, false);
        } else {
            IPathFunnelEmit(&f, target.x, target.y, target.plane, target.trapezoid);
            break;
        }
    }
    path->crossings.Shrink(0);
    *count = uint32_t(f.next - f.first);
}

} // namespace

// The start is not written up front; the array holds the bends, portal points and target that
// follow it. The count stays 0 when no trapezoid is within the buffer of the start.
void PathFind(PathState* path, const PathPoint& start, const PathPoint& goal, float maxDistance,
              uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray) {
    ASSERT_MSG(pathCount, "pathCount");
    ASSERT_MSG(pathArray, "pathArray");
    ASSERT_MSG(maxCount, "maxCount");
    *pathCount = 0;
    const PathTrapezoid* startTrapezoid = PathFindBufferTrapezoid(path, start);
    if (!startTrapezoid)
        return;
    PathFindSearch s;
    s.path = path;
    s.maxDistance = maxDistance;
    // May be null when the goal is off the map. The search then spreads as far as maxDistance
    // allows, and the goal keeps its given coordinates.
    const PathTrapezoid* goalTrapezoid = PathLocate(path, goal, &s.goal);
    // Both ends share one trapezoid, so a straight line serves and no node is taken. A null goal
    // cannot match, as the start's trapezoid is known to exist.
    if (goalTrapezoid == startTrapezoid) {
        pathArray[0] = s.goal;
        *pathCount = 1;
        return;
    }
    // The start itself is not moved onto its trapezoid.
    PathPoint from = {start.x, start.y, start.plane, startTrapezoid};
    const PathTrapezoid* best = nullptr;
    float bestDistance = PATH_FIND_INFINITY;
    uint32_t bestPlane = 0;
    bool done = false;
    PathNodeRelax(path, startTrapezoid, nullptr, from, 0, 0);
    while (PathNode* n = path->open.Dequeue()) {
        // Set before the expansion, so no neighbour leads back into this trapezoid.
        n->closed = 1;
        const PathTrapezoid* t = n->entry.trapezoid;
        // Tested when the node is dequeued rather than when first reached, which leaves time for a
        // cheaper entry to replace it.
        if (t == goalTrapezoid) {
            IPathFunnelRun(path, from, s.goal, IPathFindReverse(n), maxCount, pathArray,
                           pathCount);
            done = true;
            break;
        }
        // Remembers the expanded trapezoid nearest the goal by x and y alone, whatever its plane.
        float d = PathTrapezoidDistanceSq(*t, s.goal.x, s.goal.y);
        if (d < bestDistance) {
            best = t;
            bestDistance = d;
            bestPlane = n->entry.plane;
        }
        IPathFindExpand(&s, n);
    }
    // The goal's own trapezoid was not reached, but one that covers the same coordinates, possibly
    // on another plane, was. The route ends there, on that plane.
    if (!done && best && IPathFindInside(*best, s.goal.x, s.goal.y)) {
        PathNode* node = path->nodes[best->id];
        ASSERT_MSG(node, "ptr");
        PathPoint target = {s.goal.x, s.goal.y, bestPlane, best};
        IPathFunnelRun(path, from, target, IPathFindReverse(node), maxCount, pathArray,
                       pathCount);
        done = true;
    }
    // Needed on success and failure alike, and before the straight walk: the next search expects
    // an empty node table and heap.
    IPathFindCleanUp(path);
    if (done)
        return;
    // The fallback heads for the goal as given, not the located one, with the offset scaled to
    // unit length.
    float dx = goal.x - start.x, dy = goal.y - start.y;
    float scale = dx * dx + dy * dy;
    MathFastInverseSqrt(scale);
    PathDir(path, start, dx * scale, dy * scale, maxDistance, true, maxCount, pathCount, pathArray);
}
