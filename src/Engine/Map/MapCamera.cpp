/*
 * Keeps one shared copy of the camera: MapCameraSet stores it, MapCameraReset zeroes it, and
 * MapGetCamera hands it out while a map exists.
 */
#include "Engine/Map/MapCamera.h"

#include "Base/Rtl/Err.h"
#include "Engine/Map/Map.h"

namespace {

Coord3f s_mapCameraPosition;
Coord3f s_mapCameraTarget;

} // namespace

void MapGetCamera(Coord3f* position, Coord3f* target) {
    ASSERT_MSG(MapGetData(), "map");
    // Either out pointer may be null when the caller wants just the other.
    if (position)
        *position = s_mapCameraPosition;
    if (target)
        *target = s_mapCameraTarget;
}

void MapCameraSet(const Coord3f& position, const Coord3f& target) {
    s_mapCameraPosition = position;
    s_mapCameraTarget = target;
}

void MapCameraReset() {
    s_mapCameraPosition = {0, 0, 0};
    s_mapCameraTarget = {0, 0, 0};
}
