// The facade's slot accessors and walking queries. A loaded map answers through its own
// planes and ground (MapPlaneQuery.h); a map that carries a test's stand-in ground
// answers through that; with neither, the ground is an open, flat plane 0 without
// bounds: every point of plane 0 walkable, paths and walks straight, nothing in the way.
#include "Engine/Map/Map.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Locations/LocData.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/Path/PathApi.h"

#include <cmath>
#include <limits>

const MapPlaneQueries* g_mapPlaneQueries = nullptr;
const MapStandInCalls* g_mapStandIn = nullptr;

namespace {

constexpr float MAP_QUERY_INFINITY = std::numeric_limits<float>::infinity();
// Compared with a squared distance, so points up to about 0.000345 apart count as the same.
constexpr float MAP_QUERY_SAME_POINT_SQ = 1.1920929e-07f;
// A walk shorter than this goes nowhere.
constexpr float MAP_QUERY_WALK_MIN = 0.01f;
// Paths of the distance query have at most this many points, and may run this much
// longer than the limit.
constexpr uint32_t MAP_QUERY_DISTANCE_POINTS = 9;
constexpr float MAP_QUERY_DISTANCE_REACH = 500.0f;

// The stand-in's calls while the current map carries its ground.
const MapStandInCalls* IMapQueryStandIn() {
    const MapData* map = MapGetData();
    if (!map || !map->standIn)
        return nullptr;
    ASSERT_MSG(g_mapStandIn, "g_mapStandIn");
    return g_mapStandIn;
}

float IMapQueryLength(float x, float y) {
    return std::sqrt(x * x + y * y);
}

} // namespace

MapData* MapGetData() {
    return static_cast<MapData*>(PropGet(PROP_SLOT_MAP));
}

bool MapIsCreated() {
    return MapGetData() != nullptr;
}

// Returns its argument, so a caller can pass a local and use the result in the same expression.
// Without a map the rectangle is all zeros.
Rect2f* MapGetRect(Rect2f* rect) {
    const MapData* data = MapGetData();
    if (!data)
        *rect = {};
    else if (const MapStandInCalls* standIn = IMapQueryStandIn())
        *rect = standIn->rect();
    else
        *rect = {data->params.minX, data->params.minY, data->params.maxX, data->params.maxY};
    return rect;
}

// On failure this logs, returns false and leaves the point unwritten.
bool MapGetSpawnPoint(uint32_t kind, uint32_t index, LocRecord* point) {
    const MapData* map = MapGetData();
    if (!map || !map->locations || kind >= LOC_LISTS) {
        LogMsg(LOG_ERROR, "MapGetSpawnPoint: no list %u", kind);
        return false;
    }
    const TArray<LocRecord>& list = map->locations->lists[kind];
    if (index >= list.Count()) {
        LogMsg(LOG_ERROR, "MapGetSpawnPoint: list %u has %u points, no point %u", kind,
               list.Count(), index);
        return false;
    }
    *point = list[index];
    return true;
}

// Two results are kept apart here: a table's return value says whether it answered at all, and
// `found` whether there is an altitude. An answer of "not found" is therefore final and does not
// fall through to the flat ground. The flat ground writes altitude 0 but still returns false.
bool MapQueryAltitude(const MapPoint& point, float radius, float* altitude, Coord3f* normal) {
    bool found;
    if (g_mapPlaneQueries && g_mapPlaneQueries->altitude(point, radius, altitude, normal, &found))
        return found;
    if (const MapStandInCalls* standIn = IMapQueryStandIn())
        if (standIn->queries.altitude(point, radius, altitude, normal, &found))
            return found;
    // Both outputs are optional. The normal points up, as z points down.
    if (normal)
        *normal = {0, 0, -1};
    if (altitude)
        *altitude = 0;
    return false;
}

float MapGetAltitude(const MapPoint& point, float radius) {
    // The found result is dropped, so where no table answers the caller gets 0.
    float altitude = 0;
    MapQueryAltitude(point, radius, &altitude, nullptr);
    return altitude;
}

void MapQueryNormal(const MapPoint& point, float radius, Coord3f* normal) {
    if (g_mapPlaneQueries && g_mapPlaneQueries->normal(point, radius, normal))
        return;
    if (const MapStandInCalls* standIn = IMapQueryStandIn())
        if (standIn->queries.normal(point, radius, normal))
            return;
    *normal = {0, 0, -1};
}

bool MapIsWalkable(const PathPoint& point) {
    // Left unset because it is read only after a table has returned true, which means it was
    // written.
    bool walkable;
    if (g_mapPlaneQueries && g_mapPlaneQueries->isWalkable(point, &walkable))
        return walkable;
    if (const MapStandInCalls* standIn = IMapQueryStandIn())
        if (standIn->queries.isWalkable(point, &walkable))
            return walkable;
    return point.plane == 0;
}

bool MapIsNearPath(const PathPoint& point) {
    bool nearPath;
    if (g_mapPlaneQueries && g_mapPlaneQueries->isNearPath(point, &nearPath))
        return nearPath;
    if (const MapStandInCalls* standIn = IMapQueryStandIn())
        if (standIn->queries.isNearPath(point, &nearPath))
            return nearPath;
    return point.plane == 0;
}

// The result never exceeds limit + 1, so anything above the limit means too far or no route. With
// limit 100, a straight distance of 250 comes back as 101.
float MapQueryPathDistance(const PathPoint& a, const PathPoint& b, float limit, bool straight) {
    float planeDistance;
    if (g_mapPlaneQueries &&
        g_mapPlaneQueries->pathDistance(a, b, limit, straight, &planeDistance))
        return planeDistance;
    // A fixed order of the two points, so the answer does not depend on the argument order.
    bool swap = b.plane > a.plane || (b.plane == a.plane && b.y > a.y);
    const PathPoint& first = swap ? b : a;
    const PathPoint& second = swap ? a : b;
    float capped = limit + 1;
    float d = IMapQueryLength(second.x - first.x, second.y - first.y);
    // Points on one plane at most a unit apart skip the path search; `straight` skips it even
    // across planes.
    if (straight || (first.plane == second.plane && d <= 1))
        return d < capped ? d : capped;
    PathPoint points[MAP_QUERY_DISTANCE_POINTS];
    uint32_t count = 0;
    // The search reaches past the limit, but the answer is still capped: with limit 1000 a route
    // of 1200 is found and returned as 1001.
    MapQueryPath(first, second, limit + MAP_QUERY_DISTANCE_REACH, MAP_QUERY_DISTANCE_POINTS,
                 &count, points);
    // No route gives the same value as one that is too long.
    if (!count)
        return capped;
    float distance = 0;
    float x = first.x, y = first.y;
    // Sums the legs starting from `first`, then adds the leg from the last point to `second`. From
    // (0, 0) through (3, 4) to (3, 10) that is 5 + 6, and the closing leg adds 0 when the route
    // already ends at `second`.
    for (uint32_t i = 0; i < count; ++i) {
        distance += IMapQueryLength(points[i].x - x, points[i].y - y);
        x = points[i].x;
        y = points[i].y;
    }
    distance += IMapQueryLength(second.x - x, second.y - y);
    return distance < capped ? distance : capped;
}

void MapQueryPath(const PathPoint& from, const PathPoint& to, float maxLength, uint32_t maxCount,
                  uint32_t* count, PathPoint* points) {
    // At least one point must fit, because points[0] is written below without looking at maxCount.
    ASSERT_MSG(maxCount, "maxCount");
    ASSERT_MSG(count, "pathCount");
    ASSERT_MSG(points, "pathArray");
    // True means answered, even with a count of 0, so a map's "no path" is not replaced by a
    // straight line.
    if (g_mapPlaneQueries && g_mapPlaneQueries->path(from, to, maxLength, maxCount, count, points))
        return;
    if (const MapStandInCalls* standIn = IMapQueryStandIn())
        if (standIn->queries.path(from, to, maxLength, maxCount, count, points))
            return;
    *count = 0;
    float dx = to.x - from.x, dy = to.y - from.y;
    // Tested before the planes, so two points at the same place give a path of one point even when
    // their planes differ.
    if (dx * dx + dy * dy <= MAP_QUERY_SAME_POINT_SQ) {
        points[0] = to;
        *count = 1;
        return;
    }
    // The count stays 0, which MapQueryPathDistance takes as no route.
    if (from.plane != 0 || to.plane != 0 || IMapQueryLength(dx, dy) > maxLength)
        return;
    // The start is not part of the path; a straight path is its target alone.
    points[0] = to;
    *count = 1;
}

void MapQueryWalk(const PathPoint& from, const Coord2f& vector, bool stop, uint32_t maxCount,
                  uint32_t* count, PathPoint* points) {
    ASSERT_MSG(maxCount, "maxCount");
    ASSERT_MSG(count, "pathCount");
    ASSERT_MSG(points, "pathArray");
    if (g_mapPlaneQueries && g_mapPlaneQueries->walk(from, vector, stop, maxCount, count, points))
        return;
    if (const MapStandInCalls* standIn = IMapQueryStandIn())
        if (standIn->queries.walk(from, vector, stop, maxCount, count, points))
            return;
    *count = 0;
    float length = IMapQueryLength(vector.x, vector.y);
    // Only an exactly zero vector yields the start point. A tiny one such as (0.003, 0.004),
    // length 0.005, falls under the minimum below and yields no points.
    if (length == 0) {
        points[0] = from;
        *count = 1;
        return;
    }
    if (from.plane != 0 || length < MAP_QUERY_WALK_MIN)
        return;
    // Nothing blocks on the flat ground, so `stop` plays no part and the walk covers the whole
    // vector.
    points[0] = {from.x + vector.x, from.y + vector.y, 0, nullptr};
    *count = 1;
}

float MapQueryObstacle(const Coord2f& centre, const Coord2f& velocity, float radius,
                       const Rect2f& rect, Coord2f* obstacleCentre, float* obstacleRadius) {
    // A loaded map's own obstacle grid.
    if (MapData* map = MapGetData(); map && !map->standIn && map->path) {
        Rect2f mapRect;
        return PathQueryObstacle(map->path, *MapGetRect(&mapRect), centre, velocity, radius, rect,
                                 obstacleCentre, obstacleRadius);
    }
    if (const MapStandInCalls* standIn = IMapQueryStandIn())
        return standIn->obstacle(centre, velocity, radius, rect, obstacleCentre, obstacleRadius);
    // Infinity stands for no obstacle; obstacleCentre and obstacleRadius are then left unwritten.
    return MAP_QUERY_INFINITY;
}

bool MapQueryLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* fraction,
                         float value) {
    // A line of no length is never blocked, and the tables are not asked. The fraction is not
    // written here, nor on the flat ground at the end, so a caller that reads it must set it
    // beforehand.
    if (from.x == to.x && from.y == to.y && from.z == to.z)
        return false;
    bool blocked;
    if (g_mapPlaneQueries &&
        g_mapPlaneQueries->lineOfSight(from, to, flags, fraction, value, &blocked))
        return blocked;
    if (const MapStandInCalls* standIn = IMapQueryStandIn())
        if (standIn->queries.lineOfSight(from, to, flags, fraction, value, &blocked))
            return blocked;
    return false;
}
