// The mesh queries: altitude, straight walks and paths through the outside library.
#include "Engine/Map/Path/PeApi.h"

#include "Base/Rtl/Math.h"

#include <cstdlib>

namespace {

// A walk slides along at most one wall.
constexpr uint32_t PE_WALK_LEGS = 2;

// A start point and a direction, not two end points: the edge 2,3 to 7,3 is kept as 2, 3, 5, 0.
struct IPeEdge {
    int32_t x0, y0, ex, ey;
};

// Reads object->mesh unchecked, so the queries below need an object for which PeHasMesh is true.
// The cell starts at -1, so a position the library leaves unwritten counts as off the mesh.
PeLibPosition IPePosition(PeObject* object, int32_t x, int32_t y) {
    PeLibPosition at = {0, 0, -1};
    object->mesh->calls->position(object->mesh, x, y, PE_QUERY_HEIGHT, &at);
    return at;
}

PeLibPosition IPePosition(PeObject* object, float x, float y) {
    return IPePosition(object, MathFloatToInt(x), MathFloatToInt(y));
}

// The edge's walkable side is its left.
bool IPeBeyond(const IPeEdge& e, double x, double y) {
    // Sign of a cross product. For an edge from 0,0 to 10,0 it is -10 * y, so points below are
    // beyond and points on the line still count as walkable.
    return (x - e.x0) * e.ey - (y - e.y0) * e.ex > 0;
}

// One unit back towards the walkable side.
void IPeNudge(const IPeEdge& e, float* x, float* y) {
    // Moves along one axis, the one that crosses the edge more squarely: x for a steep edge, y for
    // a flat one. The edge 0,0 to 10,0 has its left side above, so y gets +1.
    if (std::abs(e.ex) < std::abs(e.ey))
        *x += e.ey <= 0 ? 1.0f : -1.0f;
    else
        *y += e.ex < 0 ? -1.0f : 1.0f;
}

void IPeNudge(const IPeEdge& e, int32_t* x, int32_t* y) {
    if (std::abs(e.ex) < std::abs(e.ey))
        *x += e.ey <= 0 ? 1 : -1;
    else
        *y += e.ex < 0 ? -1 : 1;
}

void IPeAppend(int32_t x, int32_t y, uint32_t maxCount, uint32_t* count, PathPoint* points) {
    // Points past the caller's capacity are dropped.
    if (*count < maxCount)
        points[(*count)++] = {float(x), float(y), 0, nullptr};
}

} // namespace

bool PeQueryAltitude(PeObject* object, const MapPoint& point, float* altitude) {
    PeLibPosition at = IPePosition(object, point.x, point.y);
    if (at.cell == -1) {
        *altitude = 0;
        return false;
    }
    *altitude = -object->mesh->calls->height(object->mesh, &at);
    return true;
}

void PeWalk(PeObject* object, const PathPoint& start, const Coord2f& vector, bool stop,
            uint32_t maxCount, uint32_t* count, PathPoint* points) {
    *count = 0;
    PeLibPosition at = IPePosition(object, start.x, start.y);
    if (at.cell == -1)
        return;
    Coord2f m = vector;
    for (uint32_t leg = 0; leg < PE_WALK_LEGS; ++leg) {
        // The library takes whole units, so the target is rounded here and may differ slightly
        // from the exact vector.
        int32_t tx = MathFloatToInt(float(at.x) + m.x);
        int32_t ty = MathFloatToInt(float(at.y) + m.y);
        PeLibCollision* hit =
            object->mesh->calls->firstCollision(object->mesh, object->shape, nullptr, &at, tx, ty);
        if (!hit) {
            IPeAppend(tx, ty, maxCount, count, points);
            return;
        }
        int32_t edge[4];
        hit->calls->getEdge(hit, edge);
        hit->calls->release(hit);
        IPeEdge e = {edge[0], edge[1], edge[2] - edge[0], edge[3] - edge[1]};
        // Where the movement's line meets the edge's, in whole units on the walkable side.
        int32_t hx = at.x, hy = at.y;
        // Zero when the movement runs parallel to the edge; the hit point then stays at the
        // current position. Otherwise, from 0,0 by 10,4 against the edge 5,-5 to 5,5: the
        // denominator is 100, t is 50 / 100 = 0.5 and the hit is 5,2.
        double denominator = double(m.x) * e.ey - double(m.y) * e.ex;
        if (denominator != 0) {
            double t = ((double(e.x0) - at.x) * e.ey - (double(e.y0) - at.y) * e.ex) / denominator;
            hx = int32_t(at.x + t * m.x);
            hy = int32_t(at.y + t * m.y);
            // The cast cuts towards zero, which can put the point just across the wall.
            if (IPeBeyond(e, hx, hy))
                IPeNudge(e, &hx, &hy);
        }
        IPeAppend(hx, hy, maxCount, count, points);
        if (stop || leg + 1 == PE_WALK_LEGS)
            return;
        // The hit point is a new place on the mesh, so its cell has to be looked up before the
        // next leg starts from it.
        at = IPePosition(object, hx, hy);
        if (at.cell == -1)
            return;
        // What is left of the movement runs along the wall.
        int64_t length2 = int64_t(e.ex) * e.ex + int64_t(e.ey) * e.ey;
        // An edge of no length has no direction to slide along, and would divide by zero below.
        if (!length2)
            return;
        // Projects the movement on the edge: 10,4 on the edge direction 0,10 gives 40 / 100 = 0.4,
        // so the next leg moves by 0,4.
        float along = (float(e.ex) * m.x + float(e.ey) * m.y) / float(length2);
        m = {float(e.ex) * along, float(e.ey) * along};
        // Rounding may carry the slide's end across the wall, where the next leg would hit the
        // same edge again.
        if (IPeBeyond(e, MathFloatToInt(float(at.x) + m.x), MathFloatToInt(float(at.y) + m.y)))
            IPeNudge(e, &m.x, &m.y);
    }
}

void PeFindPath(PeObject* object, const PathPoint& start, const PathPoint& goal, bool curved,
                uint32_t maxCount, uint32_t* count, PathPoint* points) {
    *count = 0;
    PeLibPosition from = IPePosition(object, start.x, start.y);
    PeLibPosition to = IPePosition(object, goal.x, goal.y);
    if (from.cell == -1 || to.cell == -1)
        return;
    PeLibMesh* mesh = object->mesh;
    PeLibPath* path = mesh->calls->shortestPath(mesh, object->shape, nullptr, &from, &to);
    if (!path)
        return;
    if (curved) {
        const int32_t none[2] = {0, 0};
        PeLibPath* smooth =
            mesh->calls->curvedPath(mesh, object->shape, path, nullptr, none, none,
                                    PE_CURVE_SECTION_LENGTH, PE_CURVE_TURN_RATIO_1,
                                    PE_CURVE_TURN_RATIO_2);
        // The curve replaces the straight path, which is released at once; without a curve the
        // straight path is kept. Either way one path is left to release at the end.
        if (smooth) {
            path->calls->release(path);
            path = smooth;
        }
    }
    uint32_t size = path->calls->size(path);
    const PeLibPosition* positions = path->calls->positions(path);
    // The positions belong to the path, so they are copied before its release. A path longer than
    // maxCount loses its far end.
    for (uint32_t i = 0; i < size && i < maxCount; ++i)
        points[i] = {float(positions[i].x), float(positions[i].y), 0, nullptr};
    *count = size < maxCount ? size : maxCount;
    path->calls->release(path);
}
