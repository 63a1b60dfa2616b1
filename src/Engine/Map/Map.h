// The map facade: the queries the agents and the views ask of the loaded map.
//
// Until the map's own code comes this is a stand-in: a flat ground (plane 0, altitude
// 0, up is -z) over a rectangle, with circular obstacles and rectangles whose walkable
// ground lies on another path plane (ramps onto props). The map of the calling
// thread's context lives in its map slot; without one every query answers for an
// open plane without bounds or obstacles.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// A query point: plane 0 is the ground, others are path planes of props.
struct MapPoint {
    float x, y;
    uint32_t plane;
};
static_assert(sizeof(MapPoint) == 12);

// A point of the path data: the plane and the trapezoid it lies in.
struct PathPoint {
    float x, y;
    uint32_t plane;
    uint32_t trapezoid;
};
static_assert(sizeof(PathPoint) == 16);

bool MapIsCreated();
// The loaded map's rectangle {min x, min y, max x, max y}; returns its argument.
Rect2f* MapGetRect(Rect2f* rect);

// Ground height under the point (0) and the ground normal (0, 0, -1); false off the
// map. A point outside the rectangle is logged and clamped inside.
bool MapQueryAltitude(const MapPoint& point, float radius, float* altitude, Coord3f* normal);
float MapGetAltitude(const MapPoint& point, float radius);
void MapQueryNormal(const MapPoint& point, float radius, Coord3f* normal);

// Whether the point lies on walkable ground (inside the rectangle, outside every
// obstacle, on the plane of the ground there).
bool MapIsWalkable(const PathPoint& point);
// Whether the point is a position of the map's path data (inside the rectangle).
bool MapIsNearPath(const PathPoint& point);

// The walking distance between two points, at most limit + 1 (also when no path
// exists). The same in both directions.
float MapQueryPathDistance(const PathPoint& a, const PathPoint& b, float limit, bool straight);
// A path from `from` to `to` of at most maxLength and maxCount points (the last one
// `to`); no points when none is found.
void MapQueryPath(const PathPoint& from, const PathPoint& to, float maxLength, uint32_t maxCount,
                  uint32_t* count, PathPoint* points);
// A straight walk from `from` along vector (direction times length), ending where the
// ground stops being walkable: a point (with its new plane) where the walk changes
// plane, then the end (at most maxCount points in all); the point itself for a zero
// vector, no points when nothing can be walked.
void MapQueryWalk(const PathPoint& from, const Coord2f& vector, bool stop, uint32_t maxCount,
                  uint32_t* count, PathPoint* points);
// Seconds until a circle of the radius at centre, moving with velocity (units per
// second), touches an obstacle that reaches into rect (x0, y0, x1, y1); +infinity
// when none or for a zero velocity, 0 when already overlapping one it moves towards.
// The obstacle's circle goes to the outs.
float MapQueryObstacle(const Coord2f& centre, const Coord2f& velocity, float radius,
                       const Rect2f& rect, Coord2f* obstacleCentre, float* obstacleRadius);
// True when the segment is blocked, with the fraction of the way to the nearest block;
// identical points are never blocked.
bool MapQueryLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* fraction,
                         float value);

// The stand-in's map: made (replacing any) over the rectangle, obstacles added, freed.
void MapStandInCreate(const Rect2f& rect);
bool MapStandInAddObstacle(const Circle2f& circle);
// The ground inside the rectangle is on the plane (the last rectangle added wins).
bool MapStandInAddPlane(const Rect2f& rect, uint32_t plane);
void MapStandInDestroy();
