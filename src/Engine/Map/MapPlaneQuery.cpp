// The facade's walking queries on the path planes: the outside path-finding library
// is not there, so the planes answer every path, distance and walk.
#include "Engine/Map/MapPlaneQuery.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include <cmath>

namespace {

// A distance query's route has at most this many points.
constexpr uint32_t MAP_PLANE_DISTANCE_POINTS = 20;
// A distance query searches this much beyond its limit.
constexpr float MAP_PLANE_DISTANCE_REACH = 500.0f;
// Walks run this much past their length, so that a walk to a point reaches it.
constexpr float MAP_PLANE_WALK_OVERSHOOT = 0.5f;
constexpr float MAP_PLANE_SAME_POINT_SQ = 1.1920929e-07f;

PathState* IMapPlanes() {
    MapData* map = MapGetData();
    if (!map || map->standIn || !map->path || !PathGetPlaneCount(map->path))
        return nullptr;
    return map->path;
}

float IMapPlaneFastLength(float dx, float dy) {
    float v = dx * dx + dy * dy;
    if (v <= 0)
        return 0;
    MathFastSqrt(v);
    return v;
}

// The map's outside-library mesh, when the wrapper is there and the map has one.
MapData* IMapPathLib() {
    MapData* map = MapGetData();
    return g_mapPathLib && map && !map->standIn && g_mapPathLib->hasMesh(map) ? map : nullptr;
}

// Lines of sight with this flag also meet the ground.
constexpr uint32_t MAP_SIGHT_TERRAIN = 0x10;

MapData* IMapGround() {
    MapData* map = MapGetData();
    return map && !map->standIn && map->terrain ? map : nullptr;
}

} // namespace

const MapPathLibQueries* g_mapPathLib = nullptr;

bool MapGroundQueryAltitude(const MapPoint& point, float radius, float* altitude, Coord3f* normal,
                            bool* found) {
    if (MapData* mesh = IMapPathLib()) {
        if (normal)
            *normal = {0, 0, -1};
        float onMesh = 0;
        *found = g_mapPathLib->altitude(mesh, point, &onMesh);
        if (altitude)
            *altitude = *found ? onMesh : 0;
        return true;
    }
    MapData* map = IMapGround();
    if (!map)
        return false;
    const MapParams& r = map->params;
    float x = point.x, y = point.y;
    if (!(x >= r.minX && y >= r.minY && x <= r.maxX && y <= r.maxY)) {
        LogMsg(LOG_ERROR,
               "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)",
               double(x), double(y), point.plane, double(r.minX), double(r.minY),
               double(r.maxX), double(r.maxY));
        // One unit inside, or the centre line of a rectangle narrower than two units
        // (a margin of a whole unit would put such a point past the far side).
        float mx = std::fmin((r.maxX - r.minX) * 0.5f, 1.0f);
        float my = std::fmin((r.maxY - r.minY) * 0.5f, 1.0f);
        x = std::fmin(std::fmax(r.minX + mx, x), r.maxX - mx);
        y = std::fmin(std::fmax(r.minY + my, y), r.maxY - my);
    }
    float ground = 0;
    *found = TrnQueryAltitudeCircle(map->terrain, {x, y, radius}, &ground, normal);
    if (!*found)
        ground = 0;
    if (altitude)
        *altitude = ground;
    if (point.plane == 0)
        return true;
    if (normal)
        *normal = {0, 0, -1};
    if (!altitude)
        return true;
    int32_t prop = -1, layer = -1;
    if (map->path)
        PathGetProp(map->path, point.plane, &prop, &layer);
    float onProp = 0;
    *found = map->props && prop >= 0 && layer >= 0 &&
             PropsQueryAltitude(map->props, uint32_t(prop), uint32_t(layer), {x, y, ground},
                                radius, &onProp);
    // z points down: the higher surface is the smaller z.
    if (*found)
        *altitude = std::fmin(ground, onProp);
    return true;
}

bool MapGroundQueryLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags,
                               float* fraction, float value, bool* blocked) {
    MapData* map = IMapGround();
    if (!map)
        return false;
    float t = 1.0f;
    *blocked = map->sight && StQueryLine(map->sight, from, to, flags, &t, value);
    float ground;
    if ((flags & MAP_SIGHT_TERRAIN) && TrnQuerySegment(map->terrain, from, to, 0, &ground) &&
        (!*blocked || ground < t)) {
        *blocked = true;
        t = ground;
    }
    if (fraction)
        *fraction = t;
    return true;
}

bool MapPlaneIsWalkable(const PathPoint& point, bool* walkable) {
    PathState* path = IMapPlanes();
    if (!path)
        return false;
    Rect2f rect;
    *walkable = PathIsWalkable(path, *MapGetRect(&rect), point);
    return true;
}

bool MapPlaneIsNearPath(const PathPoint& point, bool* nearPath) {
    PathState* path = IMapPlanes();
    if (!path)
        return false;
    *nearPath = PathIsNearMap(path, point);
    return true;
}

bool MapPlaneQueryPathDistance(const PathPoint& a, const PathPoint& b, float limit, bool straight,
                               float* distance) {
    PathState* path = IMapPlanes();
    if (!path)
        return false;
    // A fixed order of the two points, so the answer does not depend on the argument order.
    bool swap = b.plane > a.plane || (b.plane == a.plane && b.y > a.y);
    const PathPoint& first = swap ? b : a;
    const PathPoint& second = swap ? a : b;
    float capped = limit + 1;
    float d = IMapPlaneFastLength(second.x - first.x, second.y - first.y);
    if (straight || (first.plane == second.plane && d <= 1)) {
        *distance = d < capped ? d : capped;
        return true;
    }
    PathPoint points[MAP_PLANE_DISTANCE_POINTS];
    uint32_t count = 0;
    PathFind(path, first, second, limit + MAP_PLANE_DISTANCE_REACH, MAP_PLANE_DISTANCE_POINTS,
             &count, points);
    if (!count) {
        *distance = capped;
        return true;
    }
    float sum = 0;
    float x = first.x, y = first.y;
    for (uint32_t i = 0; i < count; ++i) {
        sum += IMapPlaneFastLength(points[i].x - x, points[i].y - y);
        x = points[i].x;
        y = points[i].y;
    }
    sum += IMapPlaneFastLength(second.x - x, second.y - y);
    *distance = sum < capped ? sum : capped;
    return true;
}

bool MapPlaneQueryPath(const PathPoint& from, const PathPoint& to, float maxLength,
                       uint32_t maxCount, uint32_t* count, PathPoint* points) {
    MapData* mesh = IMapPathLib();
    PathState* path = IMapPlanes();
    if (!path && !mesh)
        return false;
    *count = 0;
    float dx = to.x - from.x, dy = to.y - from.y;
    float lengthSq = dx * dx + dy * dy;
    if (lengthSq <= MAP_PLANE_SAME_POINT_SQ) {
        points[0] = to;
        *count = 1;
        return true;
    }
    if (mesh) {
        g_mapPathLib->path(mesh, from, to, maxLength, maxCount, count, points);
        return true;
    }
    // A straight walk first: when it reaches the target there is nothing to search.
    float length = std::sqrt(lengthSq);
    PathDir(path, from, dx / length, dy / length, length + MAP_PLANE_WALK_OVERSHOOT, true,
            maxCount, count, points);
    if (*count) {
        const PathPoint& last = points[*count - 1];
        float lx = last.x - from.x, ly = last.y - from.y;
        Rect2f rect;
        if (lx * lx + ly * ly >= lengthSq && last.plane == to.plane &&
            PathIsWalkable(path, *MapGetRect(&rect), to)) {
            points[*count - 1] = to;
            // Points that repeat the place of the one after them hand it their plane.
            while (*count > 1 && points[*count - 2].x == points[*count - 1].x &&
                   points[*count - 2].y == points[*count - 1].y) {
                points[*count - 2] = points[*count - 1];
                --*count;
            }
            return true;
        }
    }
    PathFind(path, from, to, maxLength, maxCount, count, points);
    return true;
}

bool MapPlaneQueryWalk(const PathPoint& from, const Coord2f& vector, bool stop, uint32_t maxCount,
                       uint32_t* count, PathPoint* points) {
    if (MapData* mesh = IMapPathLib()) {
        *count = 0;
        g_mapPathLib->walk(mesh, from, vector, stop, maxCount, count, points);
        ASSERT_MSG(*count <= maxCount, "*pathCount <= maxCount");
        return true;
    }
    PathState* path = IMapPlanes();
    if (!path)
        return false;
    *count = 0;
    float length = std::sqrt(vector.x * vector.x + vector.y * vector.y);
    if (length == 0) {
        points[0] = from;
        *count = 1;
        return true;
    }
    PathDir(path, from, vector.x / length, vector.y / length, length + MAP_PLANE_WALK_OVERSHOOT,
            stop, maxCount, count, points);
    ASSERT_MSG(*count <= maxCount, "*pathCount <= maxCount");
    return true;
}

void MapPlaneQueryInstall() {
    static const MapPlaneQueries s_queries = {MapPlaneIsWalkable, MapPlaneIsNearPath,
                                              MapPlaneQueryPathDistance, MapPlaneQueryPath,
                                              MapPlaneQueryWalk, MapGroundQueryAltitude,
                                              MapGroundQueryLineOfSight};
    g_mapPlaneQueries = &s_queries;
}
