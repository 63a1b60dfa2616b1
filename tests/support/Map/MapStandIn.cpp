// The tests' stand-in ground for a map: flat (plane 0, altitude 0, up is -z) over a
// rectangle, with circular obstacles and rectangles whose walkable ground lies on
// another path plane (ramps onto props). The agents' and sound tests and the benches
// use it for a world without map files. It answers the facade's walking queries through
// the map's stand-in calls (MapPlaneQuery.h), which the product never installs.
#include "support/Map/MapStandIn.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>

struct MapStandInPlane {
    Rect2f rect;
    uint32_t plane;
};

// MapData points at it.
struct MapStandIn {
    bool madeMap; // the record was made by the stand-in, not loaded
    Rect2f rect;
    TArray<Circle2f> obstacles;
    TArray<MapStandInPlane> planes;
};

namespace {

constexpr float MAP_STANDIN_INFINITY = std::numeric_limits<float>::infinity();
// Paths of the stand-in have at most this many points.
constexpr uint32_t MAP_STANDIN_PATH_POINTS = 9;
// How far a detour point keeps from an obstacle, and how far a walk stops short of one.
constexpr float MAP_STANDIN_CLEARANCE = 1.0f;
constexpr float MAP_STANDIN_WALK_BACKOFF = 0.01f;
constexpr uint32_t MAP_STANDIN_DETOUR_DEPTH = 4;

MapStandIn* IMapStandIn() {
    MapData* map = MapGetData();
    return map ? map->standIn : nullptr;
}

float IMapLength(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// The first fraction t in [0, limit] at which a + t * d lies within distance r of c;
// 0 when a already does; +infinity when never.
float IMapHitTime(const Coord2f& a, const Coord2f& d, const Coord2f& c, float r, float limit) {
    float fx = a.x - c.x, fy = a.y - c.y;
    float cc = fx * fx + fy * fy - r * r;
    if (cc <= 0)
        return 0;
    float aa = d.x * d.x + d.y * d.y;
    float bb = 2 * (fx * d.x + fy * d.y);
    if (aa <= 0 || bb >= 0)
        return MAP_STANDIN_INFINITY;
    // Grazing the circle is no contact.
    float disc = bb * bb - 4 * aa * cc;
    if (disc <= 0)
        return MAP_STANDIN_INFINITY;
    float t = (-bb - std::sqrt(disc)) / (2 * aa);
    return t <= limit ? (t < 0 ? 0 : t) : MAP_STANDIN_INFINITY;
}

bool IMapInsideRect(const MapStandIn* map, float x, float y) {
    return x >= map->rect.x0 && x <= map->rect.x1 && y >= map->rect.y0 && y <= map->rect.y1;
}

// The plane of the walkable ground at the point.
uint32_t IMapPlaneAt(const MapStandIn* map, float x, float y) {
    if (!map)
        return 0;
    for (uint32_t i = map->planes.Count(); i-- > 0;) {
        const Rect2f& r = map->planes[i].rect;
        if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)
            return map->planes[i].plane;
    }
    return 0;
}

// The fractions at which the segment a + t * d (t in [0, 1]) enters and leaves the
// rectangle; false when it misses it.
bool IMapSegmentRect(const Coord2f& a, const Coord2f& d, const Rect2f& r, float* enter,
                     float* leave) {
    float t0 = 0, t1 = 1;
    const float from[2] = {a.x, a.y}, step[2] = {d.x, d.y};
    const float low[2] = {r.x0, r.y0}, high[2] = {r.x1, r.y1};
    for (int axis = 0; axis < 2; ++axis) {
        if (step[axis] == 0) {
            if (from[axis] < low[axis] || from[axis] > high[axis])
                return false;
            continue;
        }
        float u = (low[axis] - from[axis]) / step[axis];
        float v = (high[axis] - from[axis]) / step[axis];
        if (u > v) {
            float swap = u;
            u = v;
            v = swap;
        }
        t0 = std::fmax(t0, u);
        t1 = std::fmin(t1, v);
    }
    *enter = t0;
    *leave = t1;
    return t0 <= t1;
}

bool IMapFree(const MapStandIn* map, float x, float y) {
    if (!map)
        return true;
    if (!IMapInsideRect(map, x, y))
        return false;
    for (const Circle2f& circle : map->obstacles) {
        float dx = x - circle.x, dy = y - circle.y;
        if (dx * dx + dy * dy < circle.radius * circle.radius)
            return false;
    }
    return true;
}

// The fraction of the segment a..b at which it first meets an obstacle, or +infinity;
// `hit` gets that obstacle.
float IMapSegmentHit(const MapStandIn* map, const Coord2f& a, const Coord2f& b,
                     const Circle2f** hit) {
    float best = MAP_STANDIN_INFINITY;
    if (!map)
        return best;
    Coord2f d = {b.x - a.x, b.y - a.y};
    for (const Circle2f& circle : map->obstacles) {
        float t = IMapHitTime(a, d, {circle.x, circle.y}, circle.radius, 1.0f);
        if (t < best) {
            best = t;
            if (hit)
                *hit = &circle;
        }
    }
    return best;
}

// Appends the points of a way from a to b (b last) around the obstacles in the way,
// each detour passing beside the first obstacle met.
bool IMapDetour(const MapStandIn* map, const Coord2f& a, const Coord2f& b, uint32_t depth,
                uint32_t maxCount, TArray<Coord2f>* points) {
    const Circle2f* hit = nullptr;
    if (IMapSegmentHit(map, a, b, &hit) == MAP_STANDIN_INFINITY) {
        if (!IMapFree(map, b.x, b.y) || points->Count() >= maxCount)
            return false;
        points->Add(b);
        return true;
    }
    if (!depth)
        return false;
    float dx = b.x - a.x, dy = b.y - a.y;
    float length = IMapLength(dx, dy);
    if (length <= 0)
        return false;
    // Beside the obstacle, across the line on the side of its centre's offset first.
    float nx = -dy / length, ny = dx / length;
    float side = (hit->x - a.x) * nx + (hit->y - a.y) * ny;
    float reach = hit->radius * 1.4142136f + MAP_STANDIN_CLEARANCE;
    uint32_t kept = points->Count();
    for (float sign : {side > 0 ? -1.0f : 1.0f, side > 0 ? 1.0f : -1.0f}) {
        Coord2f via = {hit->x + sign * nx * reach, hit->y + sign * ny * reach};
        if (IMapFree(map, via.x, via.y) &&
            IMapDetour(map, a, via, depth - 1, maxCount, points) &&
            IMapDetour(map, via, b, depth - 1, maxCount, points))
            return true;
        points->Shrink(kept);
    }
    return false;
}

// ---- Its answers to the facade (each for the current map, which carries the record) ----

bool IMapStandInAltitude(const MapPoint& point, float, float* altitude, Coord3f* normal,
                         bool* found) {
    if (normal)
        *normal = {0, 0, -1};
    if (altitude)
        *altitude = 0;
    const MapStandIn* map = IMapStandIn();
    const Rect2f& r = map->rect;
    if (!(point.x >= r.x0 && point.y >= r.y0 && point.x <= r.x1 && point.y <= r.y1))
        LogMsg(LOG_ERROR,
               "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)",
               double(point.x), double(point.y), point.plane, double(r.x0), double(r.y0),
               double(r.x1), double(r.y1));
    // The ground is flat: the clamped point's height is the same everywhere.
    *found = true;
    return true;
}

bool IMapStandInNormal(const MapPoint&, float, Coord3f* normal) {
    *normal = {0, 0, -1};
    return true;
}

bool IMapStandInIsWalkable(const PathPoint& point, bool* walkable) {
    const MapStandIn* map = IMapStandIn();
    *walkable = point.plane == IMapPlaneAt(map, point.x, point.y) && IMapFree(map, point.x, point.y);
    return true;
}

bool IMapStandInIsNearPath(const PathPoint& point, bool* nearPath) {
    const MapStandIn* map = IMapStandIn();
    *nearPath = point.plane == IMapPlaneAt(map, point.x, point.y) && IMapInsideRect(map, point.x, point.y);
    return true;
}

bool IMapStandInPath(const PathPoint& from, const PathPoint& to, float maxLength, uint32_t maxCount,
                     uint32_t* count, PathPoint* points) {
    *count = 0;
    float dx = to.x - from.x, dy = to.y - from.y;
    if (dx * dx + dy * dy <= 1.1920929e-07f) {
        points[0] = to;
        *count = 1;
        return true;
    }
    const MapStandIn* map = IMapStandIn();
    if (from.plane != 0 || to.plane != 0 || !IMapFree(map, to.x, to.y))
        return true;
    TArray<Coord2f> way;
    uint32_t limit = maxCount < MAP_STANDIN_PATH_POINTS ? maxCount : MAP_STANDIN_PATH_POINTS;
    if (!IMapDetour(map, {from.x, from.y}, {to.x, to.y}, MAP_STANDIN_DETOUR_DEPTH, limit, &way))
        return true;
    float length = 0;
    Coord2f at = {from.x, from.y};
    for (const Coord2f& point : way) {
        length += IMapLength(point.x - at.x, point.y - at.y);
        at = point;
    }
    if (length > maxLength)
        return true;
    for (uint32_t i = 0; i < way.Count(); ++i)
        points[i] = {way[i].x, way[i].y, 0, 0};
    // The last point is the target itself, as given.
    points[way.Count() - 1] = to;
    *count = way.Count();
    return true;
}

// The stand-in's walks always stop at the first obstacle.
bool IMapStandInWalk(const PathPoint& from, const Coord2f& vector, bool, uint32_t maxCount,
                     uint32_t* count, PathPoint* points) {
    *count = 0;
    float length = IMapLength(vector.x, vector.y);
    if (length == 0) {
        points[0] = from;
        *count = 1;
        return true;
    }
    const MapStandIn* map = IMapStandIn();
    if (from.plane != IMapPlaneAt(map, from.x, from.y) || !IMapFree(map, from.x, from.y))
        return true;
    float t = 1.0f;
    TArray<float> crossings;
    // Leaving the rectangle ends the walk on its border.
    const Rect2f& r = map->rect;
    if (vector.x > 0)
        t = std::fmin(t, (r.x1 - from.x) / vector.x);
    else if (vector.x < 0)
        t = std::fmin(t, (r.x0 - from.x) / vector.x);
    if (vector.y > 0)
        t = std::fmin(t, (r.y1 - from.y) / vector.y);
    else if (vector.y < 0)
        t = std::fmin(t, (r.y0 - from.y) / vector.y);
    Coord2f end = {from.x + vector.x, from.y + vector.y};
    float hit = IMapSegmentHit(map, {from.x, from.y}, end, nullptr);
    if (hit < t)
        t = std::fmax(0.0f, hit - MAP_STANDIN_WALK_BACKOFF / length);
    for (const MapStandInPlane& plane : map->planes) {
        float enter, leave;
        if (!IMapSegmentRect({from.x, from.y}, vector, plane.rect, &enter, &leave))
            continue;
        for (float at : {enter, leave})
            if (at > 0 && at < t)
                crossings.Add(at);
    }
    if (t * length < MAP_STANDIN_WALK_BACKOFF)
        return true;
    // Where the ground's plane changes along the way, in walking order.
    for (uint32_t i = 1; i < crossings.Count(); ++i)
        for (uint32_t j = i; j > 0 && crossings[j] < crossings[j - 1]; --j) {
            float swap = crossings[j];
            crossings[j] = crossings[j - 1];
            crossings[j - 1] = swap;
        }
    uint32_t plane = from.plane;
    for (float at : crossings) {
        // The plane just past the crossing.
        float past = at + MAP_STANDIN_WALK_BACKOFF / length;
        uint32_t next = IMapPlaneAt(map, from.x + vector.x * past, from.y + vector.y * past);
        if (next == plane || *count + 1 >= maxCount)
            continue;
        plane = next;
        points[(*count)++] = {from.x + vector.x * at, from.y + vector.y * at, plane, 0};
    }
    points[(*count)++] = {from.x + vector.x * t, from.y + vector.y * t, plane, 0};
    ASSERT_MSG(*count <= maxCount, "*pathCount <= maxCount");
    return true;
}

bool IMapStandInLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t, float* fraction, float,
                            bool* blocked) {
    float hit = IMapSegmentHit(IMapStandIn(), {from.x, from.y}, {to.x, to.y}, nullptr);
    *blocked = hit != MAP_STANDIN_INFINITY;
    if (*blocked && fraction)
        *fraction = hit;
    return true;
}

float IMapStandInObstacle(const Coord2f& centre, const Coord2f& velocity, float radius,
                          const Rect2f& rect, Coord2f* obstacleCentre, float* obstacleRadius) {
    float best = MAP_STANDIN_INFINITY;
    const MapStandIn* map = IMapStandIn();
    // A mover only meets the circles it approaches; standing still meets none.
    if (velocity.x == 0 && velocity.y == 0)
        return best;
    for (const Circle2f& circle : map->obstacles) {
        if (circle.x + circle.radius < rect.x0 || circle.x - circle.radius > rect.x1 ||
            circle.y + circle.radius < rect.y0 || circle.y - circle.radius > rect.y1)
            continue;
        float dx = centre.x - circle.x, dy = centre.y - circle.y;
        if (velocity.x * dx + velocity.y * dy >= 0)
            continue;
        float t = IMapHitTime(centre, velocity, {circle.x, circle.y}, radius + circle.radius,
                              MAP_STANDIN_INFINITY);
        if (t < best) {
            best = t;
            if (obstacleCentre)
                *obstacleCentre = {circle.x, circle.y};
            if (obstacleRadius)
                *obstacleRadius = circle.radius;
        }
    }
    return best;
}

Rect2f IMapStandInRect() {
    return IMapStandIn()->rect;
}

const MapStandInCalls s_mapStandInCalls = {
    {IMapStandInIsWalkable, IMapStandInIsNearPath, nullptr, IMapStandInPath, IMapStandInWalk,
     IMapStandInAltitude, IMapStandInLineOfSight, IMapStandInNormal},
    IMapStandInObstacle,
    IMapStandInRect,
    MapStandInRelease,
};

} // namespace

void MapStandInCreate(const Rect2f& rect) {
    g_mapStandIn = &s_mapStandInCalls;
    MapData* map = MapGetData();
    if (map) {
        // A loaded map keeps its modules; its queries answer for the rectangle.
        bool made = map->standIn && map->standIn->madeMap;
        MapStandInRelease(map);
        map->standIn = new (MemAlloc(sizeof(MapStandIn))) MapStandIn;
        map->standIn->madeMap = made;
    } else {
        // A bare record: every module pointer null, which MapDataDestroy also accepts.
        map = new (MemAlloc(sizeof(MapData), MEM_FLAG_ZERO)) MapData;
        map->params = {rect.x0, rect.y0, rect.x1, rect.y1, 0, {}};
        map->standIn = new (MemAlloc(sizeof(MapStandIn))) MapStandIn;
        map->standIn->madeMap = true;
        PropSet(PROP_SLOT_MAP, map);
    }
    map->standIn->rect = rect;
}

void MapStandInRelease(MapData* map) {
    if (!map || !map->standIn)
        return;
    map->standIn->~MapStandIn();
    MemFree(map->standIn);
    map->standIn = nullptr;
}

bool MapStandInAddPlane(const Rect2f& rect, uint32_t plane) {
    MapStandIn* map = IMapStandIn();
    if (!map || !std::isfinite(rect.x0) || !std::isfinite(rect.y0) || !std::isfinite(rect.x1) ||
        !std::isfinite(rect.y1) || rect.x1 < rect.x0 || rect.y1 < rect.y0)
        return false;
    map->planes.Add({rect, plane});
    return true;
}

bool MapStandInAddObstacle(const Circle2f& circle) {
    MapStandIn* map = IMapStandIn();
    if (!map || !std::isfinite(circle.x) || !std::isfinite(circle.y) ||
        !std::isfinite(circle.radius) || circle.radius < 0)
        return false;
    map->obstacles.Add(circle);
    return true;
}

void MapStandInDestroy() {
    MapData* map = MapGetData();
    if (!map || !map->standIn)
        return;
    bool made = map->standIn->madeMap;
    MapStandInRelease(map);
    if (!made)
        return;
    PropSet(PROP_SLOT_MAP, nullptr);
    map->~MapData();
    MemFree(map);
}
