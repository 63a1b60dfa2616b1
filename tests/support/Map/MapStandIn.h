// Test support: a ground of the test's own in place of a map's, and a fixed answer of
// the map's visibility. Linked into the tests and benches (library map_standin), never
// into the program.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Map/Map.h"

#include <cstdint>

// The stand-in's map: a bare map record (or the loaded map, which keeps its modules)
// whose walking queries answer for a flat ground (plane 0, altitude 0, up is -z) over the
// rectangle, obstacles added; destroying frees the record only when the stand-in made it.
void MapStandInCreate(const Rect2f& rect);
bool MapStandInAddObstacle(const Circle2f& circle);
// The ground inside the rectangle is on the plane (the last rectangle added wins).
bool MapStandInAddPlane(const Rect2f& rect, uint32_t plane);
void MapStandInDestroy();
// Frees the map's stand-in, if any (before the map itself is destroyed).
void MapStandInRelease(MapData* map);

// The visibility answers these instead of looking (for tests that run without ground),
// until MapVisTestAnswerOff.
void MapVisTestSetAnswer(bool changed, bool reflectVisible);
void MapVisTestAnswerOff();
// The visibility's answer "nothing changed, no water seen".
void MapModuleStandInReset();
