// The current map's last camera: the position and target given to the last map update,
// for screens that picture the map as the player last saw it. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"

// Asserts "map" when no map exists; zeros before the map's first update.
void MapGetCamera(Coord3f* position, Coord3f* target);

// The map's own calls: each update records its camera; a destroyed map forgets it.
void MapCameraSet(const Coord3f& position, const Coord3f& target);
void MapCameraReset();
