// Map visibility: the entry points the facade and the map modules call, over the
// visibility window (MapVisWindow.h) fed by the loaded map's terrain heights and
// VisData and the current view frustum. The level words are read through the facade's
// MapVisGetLevel (Map.h).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapVisWindow.h"

#include <cstdint>

void MapVisReset();
void MapVisSetMargin(float z);
float MapVisGetMargin();
void MapVisUpdate(float x, float y, float z, float reflectionZ, bool* changed,
                  bool* reflectVisible);
void MapVisFillVisible();
// The debug display's picture and box lines, built from the last update.
void MapVisDebugBuild();
void MapVisDebugQueueImage(TArray<HGrModel>* models);
void MapVisDebugQueueLines(TArray<HGrModel>* models);
void MapVisDebugDestroy();
// What the last MapVisDebugBuild made (null before one, or after MapVisDebugDestroy).
const uint16_t* MapVisDebugGetImage();
const TArray<MapVisDebugLine>& MapVisDebugGetLines();
// The graphics objects showing them: the picture's texture and material, the screen
// quad showing the picture and the line model (null without lines).
struct MapVisDebugObjects {
    HHandle texture = nullptr;
    HHandle material = nullptr;
    HGrModel imageModel = nullptr;
    HGrModel lineModel = nullptr;
};
const MapVisDebugObjects& MapVisDebugGetObjects();

// A seam for the facade's tests, which run without ground: while set, a hook that
// returns true answers MapVisUpdate instead of looking (test support's
// MapVisTestSetAnswer); null removes it. The product never sets one.
using MapVisUpdateHook = bool (*)(bool* changed, bool* reflectVisible);
void MapVisSetUpdateHook(MapVisUpdateHook hook);
