// The facade's walking queries answered on the loaded map's path planes. Each returns
// false, touching nothing, when the map has no planes or answers through its stand-in;
// the caller then answers for the flat ground.
#pragma once

#include "Engine/Map/Map.h"

#include <cstdint>

bool MapPlaneIsWalkable(const PathPoint& point, bool* walkable);
bool MapPlaneIsNearPath(const PathPoint& point, bool* nearPath);
bool MapPlaneQueryPathDistance(const PathPoint& a, const PathPoint& b, float limit, bool straight,
                               float* distance);
bool MapPlaneQueryPath(const PathPoint& from, const PathPoint& to, float maxLength,
                       uint32_t maxCount, uint32_t* count, PathPoint* points);
bool MapPlaneQueryWalk(const PathPoint& from, const Coord2f& vector, bool stop, uint32_t maxCount,
                       uint32_t* count, PathPoint* points);
