// The facade's walking queries answered on the loaded map's path planes. Each returns
// false, touching nothing, when the map has no planes or answers through its stand-in;
// the caller then answers for the flat ground. The facade reaches them through a table
// that importing a Path chunk installs, so that code using only the stand-in's queries
// (the agents, sound occlusion) links none of the path code nor what it needs.
#pragma once

#include "Engine/Map/Map.h"

#include <cstdint>

struct MapData;

struct MapPlaneQueries {
    bool (*isWalkable)(const PathPoint& point, bool* walkable);
    bool (*isNearPath)(const PathPoint& point, bool* nearPath);
    bool (*pathDistance)(const PathPoint& a, const PathPoint& b, float limit, bool straight,
                         float* distance);
    bool (*path)(const PathPoint& from, const PathPoint& to, float maxLength, uint32_t maxCount,
                 uint32_t* count, PathPoint* points);
    bool (*walk)(const PathPoint& from, const Coord2f& vector, bool stop, uint32_t maxCount,
                 uint32_t* count, PathPoint* points);
    // Answered by the loaded map's terrain, props and sight data; false (touching
    // nothing) when the map has no terrain or answers through its stand-in.
    bool (*altitude)(const MapPoint& point, float radius, float* altitude, Coord3f* normal,
                     bool* found);
    bool (*lineOfSight)(const Coord3f& from, const Coord3f& to, uint32_t flags, float* fraction,
                        float value, bool* blocked);
    bool (*normal)(const MapPoint& point, float radius, Coord3f* normal);
};

// The outside path-finding library's answers on a map that carries its mesh: altitude,
// path and walk go to it before anything else. Null (the planes answer) until its
// wrapper installs the table; hasMesh false also leaves the map to the planes.
struct MapPathLibQueries {
    bool (*hasMesh)(MapData* map);
    // False when the library has no altitude at the point.
    bool (*altitude)(MapData* map, const MapPoint& point, float* altitude);
    void (*path)(MapData* map, const PathPoint& from, const PathPoint& to, float maxLength,
                 uint32_t maxCount, uint32_t* count, PathPoint* points);
    void (*walk)(MapData* map, const PathPoint& from, const Coord2f& vector, bool stop,
                 uint32_t maxCount, uint32_t* count, PathPoint* points);
};
extern const MapPathLibQueries* g_mapPathLib;

// Null until MapPlaneQueryInstall (defined with the queries, MapQuery.cpp).
extern const MapPlaneQueries* g_mapPlaneQueries;
void MapPlaneQueryInstall();

// The ground a test stands in for a map (the test-support stand-in): the facade asks it
// after the planes while the current map carries its record (MapData::standIn), which
// only the stand-in sets. Each query answers (true) for that map. The product never
// installs it.
struct MapStandInCalls {
    MapPlaneQueries queries; // pathDistance unused: the facade's own goes through path
    float (*obstacle)(const Coord2f& centre, const Coord2f& velocity, float radius,
                      const Rect2f& rect, Coord2f* obstacleCentre, float* obstacleRadius);
    Rect2f (*rect)();
    // Frees the map's record before the map itself is destroyed.
    void (*release)(MapData* map);
};
extern const MapStandInCalls* g_mapStandIn;

bool MapPlaneIsWalkable(const PathPoint& point, bool* walkable);
bool MapPlaneIsNearPath(const PathPoint& point, bool* nearPath);
bool MapPlaneQueryPathDistance(const PathPoint& a, const PathPoint& b, float limit, bool straight,
                               float* distance);
bool MapPlaneQueryPath(const PathPoint& from, const PathPoint& to, float maxLength,
                       uint32_t maxCount, uint32_t* count, PathPoint* points);
bool MapGroundQueryAltitude(const MapPoint& point, float radius, float* altitude, Coord3f* normal,
                            bool* found);
bool MapGroundQueryNormal(const MapPoint& point, float radius, Coord3f* normal);
bool MapGroundQueryLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags,
                               float* fraction, float value, bool* blocked);
bool MapPlaneQueryWalk(const PathPoint& from, const Coord2f& vector, bool stop, uint32_t maxCount,
                       uint32_t* count, PathPoint* points);
