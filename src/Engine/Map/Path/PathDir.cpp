// The straight walk: through trapezoids and across portals in a fixed direction until
// the distance runs out or a wall stops it; without stopping, it slides along walls,
// around corners and across trapezoids and planes, until the wall turns back against
// the walk or the walk can leave it.
#include "Engine/Map/Path/PathApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Edges of a trapezoid, clockwise: the walkable side lies right of every edge's vector.
enum : uint32_t {
    EDGE_TOP = 0,
    EDGE_RIGHT = 1,
    EDGE_BOTTOM = 2,
    EDGE_LEFT = 3,
    EDGES = 4,
    EDGE_NONE = 4,
};

constexpr float PATH_DIR_INFINITY = std::numeric_limits<float>::infinity();
// A direction closer than this to an axis is turned off it.
constexpr float PATH_DIR_AXIS = 0.001f;
constexpr float PATH_DIR_AXIS_ALONG = 0.999999f;
// How far outside an edge's ends a ray still meets it.
constexpr float PATH_DIR_EDGE_SLACK = 0.001f;
// Hits closer together than this along the ray are one corner.
constexpr float PATH_DIR_SAME_HIT = 0.01f;
// How near a corner (in x and y) counts as at it.
constexpr float PATH_DIR_AT_CORNER = 0.01f;
// How far outside a portal side the position may lie and still cross it.
constexpr float PATH_DIR_PORTAL_SLACK = 0.01f;
// Horizontal edges of neighbours whose y differ by this much do not meet.
constexpr float PATH_DIR_EDGE_Y_GAP = 0.01f;
// A wall shorter than this (squared) gives no direction of its own.
constexpr float PATH_DIR_SHORT_WALL_SQ = 0.0001f;
// The walk ends unreported this far outside the map rectangle.
constexpr float PATH_DIR_RECT_MARGIN = 1024.0f;
constexpr uint32_t PATH_DIR_CROSSING_LIMIT = 500;
constexpr uint32_t PATH_DIR_SLIDE_LIMIT = 500;
constexpr uint32_t PATH_DIR_ZERO_WALL_LIMIT = 500;
constexpr uint32_t PATH_DIR_WALL_CHANGE_LIMIT = 500;
constexpr uint32_t PATH_DIR_EXAMINE_LIMIT = 20;

bool g_pathDirLimitLogged = false;

struct PathDirVec {
    float x, y;
};

// A stretch of wall, running in the clockwise order of its edge.
struct PathBarrier {
    uint32_t slideToFirst; // 1 when the walk slides toward the first point
    PathDirVec first, second;
    PathDirVec vector; // second - first
    uint32_t edge;
    uint32_t plane;
    const PathTrapezoid* trapezoid;
};

struct PathDirEdge {
    PathDirVec origin, vector;
};

struct PathWalker {
    PathBarrier barrier;
    float remaining;
    PathDirVec direction; // unit
    PathDirEdge edges[EDGES];
    uint32_t lastEdge; // the edge the walk left the previous trapezoid through
    uint32_t plane;
    PathState* path;
    PathPoint* first;
    PathPoint* next;
    PathPoint start; // as the caller passed it, for the log
    PathPoint* end;
    PathDirVec position;
    const PathTrapezoid* trapezoid;
};

uint32_t IPathDirOpposite(uint32_t edge) {
    return (edge + 2) % EDGES;
}

float IPathDirClamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

uint32_t IPathDirBits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// Outside a game thread's context (tools, tests) there is no replay to keep quiet for.
bool IPathDirPlayback() {
    return !PropIsDefault() && EventContextIsPlayback();
}

// A walk over planes that do not fit together.
void IPathDirLog(const PathWalker* w) {
    if (IPathDirPlayback())
        return;
    LogMsg(LOG_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)",
           MapIsCreated() ? MapGetId() : 0, IPathDirBits(w->start.x), IPathDirBits(w->start.y),
           w->start.plane, IPathDirBits(w->direction.x), IPathDirBits(w->direction.y));
}

// Going past a limit fails the walk; the line is written once per run.
bool IPathDirLimit(const PathWalker* w, uint32_t limit) {
    if (!g_pathDirLimitLogged && !IPathDirPlayback()) {
        g_pathDirLimitLogged = true;
        LogMsg(LOG_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d",
               MapIsCreated() ? MapGetId() : 0, IPathDirBits(w->start.x),
               IPathDirBits(w->start.y), w->start.plane, IPathDirBits(w->direction.x),
               IPathDirBits(w->direction.y), limit);
    }
    return false;
}

void IPathDirLoadEdges(PathWalker* w) {
    const PathTrapezoid& t = *w->trapezoid;
    PathDirVec tl = {t.topLeftX, t.topY}, tr = {t.topRightX, t.topY};
    PathDirVec br = {t.bottomRightX, t.bottomY}, bl = {t.bottomLeftX, t.bottomY};
    w->edges[EDGE_TOP] = {tl, {tr.x - tl.x, tr.y - tl.y}};
    w->edges[EDGE_RIGHT] = {tr, {br.x - tr.x, br.y - tr.y}};
    w->edges[EDGE_BOTTOM] = {br, {bl.x - br.x, bl.y - br.y}};
    w->edges[EDGE_LEFT] = {bl, {tl.x - bl.x, tl.y - bl.y}};
}

void IPathDirEmit(PathWalker* w) {
    PathPoint p = {w->position.x, w->position.y, w->plane, w->trapezoid};
    if (w->next != w->first && w->next[-1].x == p.x && w->next[-1].y == p.y) {
        // The same place on another plane: the later plane stands.
        if (w->next[-1].plane != p.plane)
            w->next[-1] = p;
        return;
    }
    if (w->next != w->end)
        *w->next++ = p;
}

// Moves to where the ray leaves the current trapezoid; the edge, or EDGE_NONE.
uint32_t IPathDirMoveToExit(PathWalker* w) {
    const PathTrapezoid& tz = *w->trapezoid;
    const PathDirVec d = w->direction;
    const uint32_t candidates[3] = {d.y > 0 ? EDGE_TOP : EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT};
    uint32_t skip = w->lastEdge == EDGE_NONE ? EDGE_NONE : IPathDirOpposite(w->lastEdge);
    float along[EDGES], on[EDGES];
    bool meets[EDGES] = {};
    uint32_t hits[3];
    uint32_t hitCount = 0;
    float tBest = -PATH_DIR_INFINITY;
    for (uint32_t e : candidates) {
        if (e == skip)
            continue;
        const PathDirEdge& edge = w->edges[e];
        meets[e] = MathIntersectLines2({edge.origin.x, edge.origin.y},
                                       {edge.vector.x, edge.vector.y},
                                       {w->position.x, w->position.y}, {d.x, d.y}, &on[e],
                                       &along[e]);
        if (!meets[e] || on[e] < -PATH_DIR_EDGE_SLACK || on[e] > 1 + PATH_DIR_EDGE_SLACK)
            continue;
        if (along[e] > tBest + PATH_DIR_SAME_HIT) {
            hits[0] = e;
            hitCount = 1;
            tBest = along[e];
        } else if (along[e] >= tBest - PATH_DIR_SAME_HIT) {
            hits[hitCount++] = e;
        }
    }
    uint32_t chosen = EDGE_NONE;
    if (!hitCount) {
        // A ray that meets no edge leaves by the one it misses by the least.
        float bestMiss = PATH_DIR_INFINITY;
        for (uint32_t e : candidates) {
            if (e == skip || !meets[e])
                continue;
            float s = on[e];
            float miss = s < -PATH_DIR_EDGE_SLACK ? -s : (s > 1 + PATH_DIR_EDGE_SLACK ? s - 1 : 0);
            if (miss < bestMiss) {
                bestMiss = miss;
                chosen = e;
            }
        }
        if (chosen == EDGE_NONE)
            return EDGE_NONE;
    } else if (hitCount == 1) {
        chosen = hits[0];
    } else {
        // A corner: leave by the edge that runs most along the walk, away from the corner.
        bool bottom = std::fabs(w->position.y - tz.bottomY) <= std::fabs(w->position.y - tz.topY);
        float lx = bottom ? tz.bottomLeftX : tz.topLeftX;
        float rx = bottom ? tz.bottomRightX : tz.topRightX;
        PathDirVec k = {std::fabs(w->position.x - lx) < std::fabs(w->position.x - rx) ? lx : rx,
                        bottom ? tz.bottomY : tz.topY};
        bool flat = tz.topY == tz.bottomY;
        float bestScore = -PATH_DIR_INFINITY;
        for (uint32_t e = 0; e < EDGES; ++e) {
            bool hit = false;
            for (uint32_t i = 0; i < hitCount; ++i)
                hit = hit || hits[i] == e;
            if (!hit || (flat && (e == EDGE_LEFT || e == EDGE_RIGHT)))
                continue;
            const PathDirEdge& edge = w->edges[e];
            PathDirVec u = edge.vector;
            if (!(std::fabs(edge.origin.x - k.x) <= PATH_DIR_AT_CORNER &&
                  std::fabs(edge.origin.y - k.y) <= PATH_DIR_AT_CORNER))
                u = {-u.x, -u.y};
            float scale = u.x * u.x + u.y * u.y;
            MathFastInverseSqrt(scale);
            float score = (u.x * d.x + u.y * d.y) * scale;
            if (score > bestScore) {
                bestScore = score;
                chosen = e;
            }
        }
        if (chosen == EDGE_NONE)
            chosen = hits[0];
    }
    float t = along[chosen];
    PathDirVec p = {w->position.x + t * d.x, w->position.y + t * d.y};
    PathDirVec exit = p;
    bool clamped = false;
    switch (chosen) {
    case EDGE_TOP:
        exit = {IPathDirClamp(p.x, tz.topLeftX, tz.topRightX), tz.topY};
        clamped = exit.x != p.x;
        break;
    case EDGE_BOTTOM:
        exit = {IPathDirClamp(p.x, tz.bottomLeftX, tz.bottomRightX), tz.bottomY};
        clamped = exit.x != p.x;
        break;
    case EDGE_RIGHT:
    case EDGE_LEFT: {
        float x0 = chosen == EDGE_RIGHT ? tz.topRightX : tz.topLeftX;
        float x1 = chosen == EDGE_RIGHT ? tz.bottomRightX : tz.bottomLeftX;
        if (p.y > tz.topY)
            exit = {x0, tz.topY};
        else if (p.y < tz.bottomY)
            exit = {x1, tz.bottomY};
        clamped = p.y > tz.topY || p.y < tz.bottomY;
        break;
    }
    }
    float length;
    if (clamped) {
        float ex = exit.x - w->position.x, ey = exit.y - w->position.y;
        length = std::sqrt(ex * ex + ey * ey);
    } else {
        length = t > 0 ? t : 0;
    }
    if (length <= w->remaining) {
        w->position = exit;
        w->remaining -= length;
    } else {
        w->position.x += d.x * w->remaining;
        w->position.y += d.y * w->remaining;
        w->remaining = 0;
    }
    w->lastEdge = chosen;
    return chosen;
}

void IPathDirBlock(PathWalker* w, uint32_t edge, PathDirVec first, PathDirVec second) {
    PathDirVec v = {second.x - first.x, second.y - first.y};
    // The sign of the dot product with the unit vector is that with the vector.
    float dot = v.x * w->direction.x + v.y * w->direction.y;
    w->barrier = {dot <= 0 ? 1u : 0u, first, second, v, edge, w->plane, w->trapezoid};
}

// The overlap of a horizontal edge of the trapezoid with one of a neighbour.
struct PathDirSpan {
    float l, r;
};

PathDirSpan IPathDirSpan(const PathWalker* w, float al, float ar, float ay, float bl, float br,
                         float by) {
    if (std::fabs(ay - by) >= PATH_DIR_EDGE_Y_GAP)
        IPathDirLog(w);
    return {std::fmax(al, bl), std::fmin(ar, br)};
}

PathDirSpan IPathDirUpperSpan(const PathWalker* w, const PathTrapezoid& t,
                              const PathTrapezoid& u) {
    return IPathDirSpan(w, t.topLeftX, t.topRightX, t.topY, u.bottomLeftX, u.bottomRightX,
                        u.bottomY);
}

PathDirSpan IPathDirLowerSpan(const PathWalker* w, const PathTrapezoid& t,
                              const PathTrapezoid& l) {
    return IPathDirSpan(w, t.bottomLeftX, t.bottomRightX, t.bottomY, l.topLeftX, l.topRightX,
                        l.topY);
}

bool IPathDirPlaneEnabled(const PathWalker* w, uint32_t plane) {
    return !(w->path->planeFlags[plane] & PATH_PLANE_DISABLED);
}

// Crosses the portal on a side when it leads to an enabled plane and the far side holds
// the position; true when crossed.
bool IPathDirCrossPortal(PathWalker* w, uint16_t index, bool left) {
    if (index == PATH_PORTAL_NONE)
        return false;
    const PathMap& map = w->path->staticData->map[w->plane];
    if (left)
        ASSERT_MSG(index < map.portalCount, "m_trapezoid->portalLeft < pathMap.portalCount");
    else
        ASSERT_MSG(index < map.portalCount, "m_trapezoid->portalRight < pathMap.portalCount");
    const PathPortal& portal = map.portals[index];
    // A portal whose other side the file lacks is a wall.
    if (!IPathDirPlaneEnabled(w, portal.otherPlane) || !portal.pair)
        return false;
    const PathPortal& pair = *portal.pair;
    for (uint32_t i = 0; i < pair.trapezoidCount; ++i) {
        const PathTrapezoid* o = pair.trapezoids[i];
        // Entering through the left side meets the far trapezoid's right side.
        PathDirVec a = left ? PathDirVec{o->topRightX, o->topY}
                            : PathDirVec{o->bottomLeftX, o->bottomY};
        PathDirVec v = left ? PathDirVec{o->bottomRightX - o->topRightX, o->bottomY - o->topY}
                            : PathDirVec{o->topLeftX - o->bottomLeftX, o->topY - o->bottomY};
        float u = ((w->position.x - a.x) * v.x + (w->position.y - a.y) * v.y) /
                  (v.x * v.x + v.y * v.y);
        if (u >= -PATH_DIR_PORTAL_SLACK && u <= 1 + PATH_DIR_PORTAL_SLACK) {
            w->plane = pair.ownPlane;
            w->trapezoid = o;
            IPathDirEmit(w);
            return true;
        }
    }
    return false;
}

// Crosses the exit edge; false when a wall blocks it (the barrier then holds the wall).
bool IPathDirCross(PathWalker* w, uint32_t edge) {
    if (!w->trapezoid)
        IPathDirLog(w);
    ASSERT_MSG(w->trapezoid, "trapezoid");
    const PathTrapezoid& t = *w->trapezoid;
    const float x = w->position.x;
    PathDirVec tl = {t.topLeftX, t.topY}, tr = {t.topRightX, t.topY};
    PathDirVec br = {t.bottomRightX, t.bottomY}, bl = {t.bottomLeftX, t.bottomY};
    const PathTrapezoid* enter = nullptr;
    switch (edge) {
    case EDGE_TOP: {
        const PathTrapezoid* ul = t.upperLeft;
        const PathTrapezoid* ur = t.upperRight == ul ? nullptr : t.upperRight;
        if (!ul) {
            IPathDirBlock(w, edge, tl, tr);
            return false;
        }
        PathDirSpan a = IPathDirUpperSpan(w, t, *ul);
        PathDirSpan b = ur ? IPathDirUpperSpan(w, t, *ur) : a;
        if (x < a.l) {
            IPathDirBlock(w, edge, tl, {a.l, t.topY});
            return false;
        }
        if (x > b.r) {
            IPathDirBlock(w, edge, {b.r, t.topY}, tr);
            return false;
        }
        if (!ur || (x == a.r && x == b.l && w->direction.x <= 0) || x <= a.r)
            enter = ul;
        else if (x >= b.l)
            enter = ur;
        else {
            IPathDirBlock(w, edge, {a.r, t.topY}, {b.l, t.topY});
            return false;
        }
        if (ur && x == a.r && x == b.l && w->direction.x > 0)
            enter = ur;
        break;
    }
    case EDGE_BOTTOM: {
        const PathTrapezoid* ll = t.lowerLeft;
        const PathTrapezoid* lr = t.lowerRight == ll ? nullptr : t.lowerRight;
        if (!ll) {
            IPathDirBlock(w, edge, br, bl);
            return false;
        }
        PathDirSpan a = IPathDirLowerSpan(w, t, *ll);
        PathDirSpan b = lr ? IPathDirLowerSpan(w, t, *lr) : a;
        if (x < a.l) {
            IPathDirBlock(w, edge, {a.l, t.bottomY}, bl);
            return false;
        }
        if (x > b.r) {
            IPathDirBlock(w, edge, br, {b.r, t.bottomY});
            return false;
        }
        if (!lr || (x == a.r && x == b.l && w->direction.x <= 0) || x <= a.r)
            enter = ll;
        else if (x >= b.l)
            enter = lr;
        else {
            IPathDirBlock(w, edge, {b.l, t.bottomY}, {a.r, t.bottomY});
            return false;
        }
        if (lr && x == a.r && x == b.l && w->direction.x > 0)
            enter = lr;
        break;
    }
    case EDGE_LEFT:
        if (IPathDirCrossPortal(w, t.portalLeft, true))
            return true;
        IPathDirBlock(w, edge, bl, tl);
        return false;
    default:
        if (IPathDirCrossPortal(w, t.portalRight, false))
            return true;
        IPathDirBlock(w, edge, tr, br);
        return false;
    }
    w->trapezoid = enter;
    return true;
}

// Through trapezoids until the distance runs out or a wall stops the walk.
bool IPathDirWalkPass(PathWalker* w) {
    w->lastEdge = EDGE_NONE;
    for (uint32_t crossings = 0;;) {
        uint32_t edge = IPathDirMoveToExit(w);
        if (edge == EDGE_NONE)
            return false;
        if (w->remaining == 0) {
            Rect2f r;
            MapGetRect(&r);
            const float x = w->position.x, y = w->position.y;
            if (r.x0 - PATH_DIR_RECT_MARGIN <= x && x < r.x1 + PATH_DIR_RECT_MARGIN &&
                r.y0 - PATH_DIR_RECT_MARGIN <= y && y < r.y1 + PATH_DIR_RECT_MARGIN)
                IPathDirEmit(w);
            return true;
        }
        ASSERT_MSG(edge != EDGE_NONE, "edge != EDGE_NONE");
        if (!IPathDirCross(w, edge)) {
            IPathDirEmit(w);
            return true;
        }
        IPathDirLoadEdges(w);
        if (++crossings > PATH_DIR_CROSSING_LIMIT)
            return IPathDirLimit(w, PATH_DIR_CROSSING_LIMIT);
    }
}

void IPathDirSlideAlong(PathWalker* w) {
    const PathBarrier& b = w->barrier;
    if (!b.trapezoid)
        return;
    PathDirVec target = b.slideToFirst ? b.first : b.second;
    if (b.edge == EDGE_TOP || b.edge == EDGE_BOTTOM) {
        float gap = std::fabs(target.x - w->position.x);
        if (gap <= w->remaining) {
            w->position.x = target.x;
            w->remaining -= gap;
        } else {
            w->position.x += target.x > w->position.x ? w->remaining : -w->remaining;
            w->remaining = 0;
        }
        return;
    }
    float dx = target.x - w->position.x, dy = target.y - w->position.y;
    float distance = std::sqrt(dx * dx + dy * dy);
    if (distance <= w->remaining) {
        w->position = target;
        w->remaining -= distance;
    } else {
        w->position.x += dx / distance * w->remaining;
        w->position.y += dy / distance * w->remaining;
        w->remaining = 0;
    }
}

// The edge examined after the wall of this edge ends (table by edge and slide flag).
uint32_t IPathDirFirstExamined(const PathBarrier& b) {
    const PathTrapezoid& t = *b.trapezoid;
    bool noTop = !t.upperLeft && t.topLeftX == t.topRightX;
    bool noBottom = !t.lowerLeft && t.bottomLeftX == t.bottomRightX;
    switch (b.edge) {
    case EDGE_TOP:
        return b.slideToFirst ? EDGE_LEFT : EDGE_RIGHT;
    case EDGE_RIGHT:
        if (b.slideToFirst)
            return noTop ? EDGE_LEFT : EDGE_TOP;
        return noBottom ? EDGE_LEFT : EDGE_BOTTOM;
    case EDGE_BOTTOM:
        return b.slideToFirst ? EDGE_RIGHT : EDGE_LEFT;
    default:
        if (b.slideToFirst)
            return noBottom ? EDGE_RIGHT : EDGE_BOTTOM;
        return noTop ? EDGE_RIGHT : EDGE_TOP;
    }
}

// The edge examined after moving on from the examined one.
uint32_t IPathDirAfterMove(uint32_t edge, uint32_t slideToFirst) {
    static const uint32_t s_after[EDGES][2] = {
        {EDGE_LEFT, EDGE_RIGHT},
        {EDGE_TOP, EDGE_BOTTOM},
        {EDGE_RIGHT, EDGE_LEFT},
        {EDGE_BOTTOM, EDGE_TOP},
    };
    return s_after[edge][slideToFirst ? 1 : 0];
}

void IPathDirWall(PathBarrier* n, PathDirVec first, PathDirVec second) {
    n->first = first;
    n->second = second;
    n->vector = {second.x - first.x, second.y - first.y};
}

// Moves the examination across a side portal at one of its corners; false when the
// side is a wall there.
bool IPathDirSidePortal(PathWalker* w, PathBarrier* n, uint16_t index, bool right) {
    if (index == PATH_PORTAL_NONE)
        return false;
    ASSERT_MSG(n->plane <= w->path->staticData->map.Count(),
               "barrier->map <= m_path.staticData->map.Count()");
    const PathMap& map = w->path->staticData->map[n->plane];
    if (index >= map.portalCount)
        return false;
    const PathPortal& portal = map.portals[index];
    if (!IPathDirPlaneEnabled(w, portal.otherPlane) || !portal.pair)
        return false;
    const PathPortal& pair = *portal.pair;
    const float y = w->position.y;
    // Sliding down a side the trapezoid at the corner's height is taken, sliding up the
    // one above it.
    bool inclusive = right ? !n->slideToFirst : n->slideToFirst;
    const PathTrapezoid* found = nullptr;
    const PathTrapezoid* level = nullptr;
    for (uint32_t i = 0; i < pair.trapezoidCount && !found; ++i) {
        const PathTrapezoid* o = pair.trapezoids[i];
        if (inclusive ? o->bottomY <= y : o->bottomY < y)
            found = o;
        else if (o->bottomY == y)
            level = o;
    }
    if (!found)
        found = level;
    if (!found)
        return false;
    n->plane = pair.ownPlane;
    n->trapezoid = found;
    return true;
}

// The wall that follows the barrier at the position reached; false past the limit.
bool IPathDirNextWall(PathWalker* w, PathBarrier* n) {
    *n = w->barrier;
    n->edge = IPathDirFirstExamined(*n);
    const float x = w->position.x, y = w->position.y;
    for (uint32_t examined = 0;; ++examined) {
        if (examined == PATH_DIR_EXAMINE_LIMIT + 1)
            return IPathDirLimit(w, PATH_DIR_EXAMINE_LIMIT);
        const PathTrapezoid& t = *n->trapezoid;
        const uint32_t s = n->slideToFirst;
        PathDirVec tl = {t.topLeftX, t.topY}, tr = {t.topRightX, t.topY};
        PathDirVec br = {t.bottomRightX, t.bottomY}, bl = {t.bottomLeftX, t.bottomY};
        const PathTrapezoid* move = nullptr;
        switch (n->edge) {
        case EDGE_TOP: {
            const PathTrapezoid* ul = t.upperLeft;
            const PathTrapezoid* ur = t.upperRight == ul ? nullptr : t.upperRight;
            if (!ul) {
                IPathDirWall(n, tl, tr);
                return true;
            }
            PathDirSpan a = IPathDirUpperSpan(w, t, *ul);
            PathDirSpan b = ur ? IPathDirUpperSpan(w, t, *ur) : a;
            if (x < a.l || (x == a.l && s == 1 && tl.x < a.l)) {
                IPathDirWall(n, tl, {a.l, t.topY});
                return true;
            }
            if (x > b.r || (x == b.r && s == 0 && b.r < tr.x)) {
                IPathDirWall(n, {b.r, t.topY}, tr);
                return true;
            }
            bool pastA = x >= a.r && !(x == a.r && s == 1);
            if (ur && pastA && x <= b.l && !(x == b.l && s == 0)) {
                IPathDirWall(n, {a.r, t.topY}, {b.l, t.topY});
                return true;
            }
            move = ur && pastA ? ur : ul;
            break;
        }
        case EDGE_BOTTOM: {
            const PathTrapezoid* ll = t.lowerLeft;
            const PathTrapezoid* lr = t.lowerRight == ll ? nullptr : t.lowerRight;
            if (!ll) {
                IPathDirWall(n, br, bl);
                return true;
            }
            PathDirSpan a = IPathDirLowerSpan(w, t, *ll);
            PathDirSpan b = lr ? IPathDirLowerSpan(w, t, *lr) : a;
            if (x < a.l || (x == a.l && s == 0 && bl.x < a.l)) {
                IPathDirWall(n, {a.l, t.bottomY}, bl);
                return true;
            }
            if (x > b.r || (x == b.r && s == 1 && b.r < br.x)) {
                IPathDirWall(n, br, {b.r, t.bottomY});
                return true;
            }
            bool pastA = x >= a.r && !(x == a.r && s == 0);
            if (lr && pastA && x <= b.l && !(x == b.l && s == 1)) {
                IPathDirWall(n, {b.l, t.bottomY}, {a.r, t.bottomY});
                return true;
            }
            move = lr && pastA ? lr : ll;
            break;
        }
        case EDGE_LEFT:
        case EDGE_RIGHT: {
            bool right = n->edge == EDGE_RIGHT;
            PathDirVec top = right ? tr : tl, bottom = right ? br : bl;
            bool atTop = std::fabs(x - top.x) <= PATH_DIR_AT_CORNER &&
                         std::fabs(y - top.y) <= PATH_DIR_AT_CORNER;
            bool atBottom = std::fabs(x - bottom.x) <= PATH_DIR_AT_CORNER &&
                            std::fabs(y - bottom.y) <= PATH_DIR_AT_CORNER;
            if (!atTop && !atBottom) {
                n->edge = IPathDirAfterMove(n->edge, s);
                continue;
            }
            if (IPathDirSidePortal(w, n, right ? t.portalRight : t.portalLeft, right))
                continue;
            if (right)
                IPathDirWall(n, tr, br);
            else
                IPathDirWall(n, bl, tl);
            return true;
        }
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'nextBarrier->edge'");
            return false;
        }
        n->edge = IPathDirAfterMove(n->edge, s);
        n->trapezoid = move;
    }
}

void IPathDirTake(PathWalker* w, const PathBarrier& n) {
    w->plane = n.plane;
    w->trapezoid = n.trapezoid;
}

// Slides along walls after a blocked pass; false when a limit was passed.
bool IPathDirSlide(PathWalker* w) {
    IPathDirSlideAlong(w);
    for (uint32_t changes = 0;;) {
        if (w->remaining == 0) {
            IPathDirEmit(w);
            return true;
        }
        PathBarrier n;
        if (!IPathDirNextWall(w, &n))
            return false;
        for (uint32_t zero = 0; n.vector.x == 0 && n.vector.y == 0;) {
            if (!n.trapezoid) {
                IPathDirEmit(w);
                w->remaining = 0;
                return true;
            }
            w->barrier = n;
            if (++zero > PATH_DIR_ZERO_WALL_LIMIT)
                return IPathDirLimit(w, PATH_DIR_ZERO_WALL_LIMIT);
            if (!IPathDirNextWall(w, &n))
                return false;
        }
        float lengthSq = n.vector.x * n.vector.x + n.vector.y * n.vector.y;
        if (lengthSq >= PATH_DIR_SHORT_WALL_SQ) {
            float inverse = 1 / std::sqrt(lengthSq);
            PathDirVec u = {n.vector.x * inverse, n.vector.y * inverse};
            const PathDirVec d = w->direction;
            if (u.x * d.y - d.x * u.y < 0) {
                // The wall turns away into the open: walk on from here.
                IPathDirTake(w, n);
                IPathDirEmit(w);
                IPathDirLoadEdges(w);
                return true;
            }
            float along = d.x * u.x + d.y * u.y;
            if (n.slideToFirst)
                along = -along;
            if (along < 0) {
                // The wall leads back against the walk: a concave corner ends it.
                IPathDirTake(w, n);
                IPathDirEmit(w);
                w->remaining = 0;
                return true;
            }
            if (n.plane != w->plane) {
                IPathDirTake(w, n);
                IPathDirEmit(w);
                IPathDirLoadEdges(w);
                return true;
            }
        }
        const PathBarrier& b = w->barrier;
        if (n.vector.x * b.vector.y - b.vector.x * n.vector.y != 0) {
            IPathDirTake(w, n);
            IPathDirEmit(w);
        }
        w->barrier = n;
        if (++changes > PATH_DIR_WALL_CHANGE_LIMIT)
            return IPathDirLimit(w, PATH_DIR_WALL_CHANGE_LIMIT);
        IPathDirSlideAlong(w);
    }
}

} // namespace

bool PathDir(PathState* path, const PathPoint& start, float dirX, float dirY, float distance,
             bool stopAtBarrier, uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray) {
    ASSERT_MSG(pathCount, "pathCount");
    ASSERT_MSG(pathArray, "pathArray");
    *pathCount = 0;
    PathPoint located;
    if (!PathLocate(path, start, &located))
        return true;
    PathWalker w{};
    w.path = path;
    w.start = start;
    w.position = {located.x, located.y};
    w.plane = located.plane;
    w.trapezoid = located.trapezoid;
    // Never exactly along an axis: the edge tests would meet corners head on.
    if (std::fabs(dirY) < PATH_DIR_AXIS)
        w.direction = {dirX > 0 ? PATH_DIR_AXIS_ALONG : -PATH_DIR_AXIS_ALONG, PATH_DIR_AXIS};
    else if (std::fabs(dirX) < PATH_DIR_AXIS)
        w.direction = {PATH_DIR_AXIS, dirY > 0 ? PATH_DIR_AXIS_ALONG : -PATH_DIR_AXIS_ALONG};
    else
        w.direction = {dirX, dirY};
    w.remaining = distance;
    w.first = w.next = pathArray;
    w.end = pathArray + maxCount;
    w.lastEdge = EDGE_NONE;
    IPathDirLoadEdges(&w);
    bool ok = IPathDirWalkPass(&w);
    if (ok && !stopAtBarrier) {
        const PathTrapezoid* previous = nullptr;
        for (uint32_t slides = 0;;) {
            if (w.remaining == 0 || w.trapezoid == previous)
                break;
            previous = w.trapezoid;
            if (!IPathDirSlide(&w)) {
                ok = false;
                break;
            }
            if (w.remaining == 0)
                break;
            if (++slides > PATH_DIR_SLIDE_LIMIT) {
                ok = IPathDirLimit(&w, PATH_DIR_SLIDE_LIMIT);
                break;
            }
            if (!IPathDirWalkPass(&w)) {
                ok = false;
                break;
            }
        }
    }
    if (!ok)
        return false;
    *pathCount = uint32_t(w.next - w.first);
    return true;
}
