// Entry points of the map modules the facade drives each frame (terrain, zones; the shores,
// cube maps, occluders, map sounds and overlays have headers of their own).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sound/MapSound.h"

#include <cstdint>

struct Props;
struct TrnTerrain;
struct Zones;

// What the environment hands the water each frame (the water: Env/EnvWater.h).
struct MapWaterParams {
    float level;
    float radius;
    float values[9];
    float windX, windY; // horizontal unit wind direction
    uint8_t color1[4], color2[4];
};

// Terrain.
void TrnSetLightConstants(TrnTerrain* terrain, const uint32_t colors[2],
                          const float intensities[2], const Coord3f& sun);
// The terrain's own (TrnTerrain.h); the task run under the work budget is skipped when
// run is false.
void TrnUpdateCamera(TrnTerrain* terrain, const Coord3f& position, const Coord3f& target,
                     bool run);
void TrnCollectModels(TrnTerrain* terrain, uint32_t reflection, TArray<HGrModel>* models);
void TrnSetBudget(TrnTerrain* terrain, uint32_t level);
void TrnEnable(TrnTerrain* terrain, uint32_t on);

// Zones (their own record, Zone/Zones.h; the props are drawn by PropsRender, Props.h).
void ZonesUpdate(Zones* zones, const Coord3f& position, const Coord3f& target);
void ZonesRender(Zones* zones, uint32_t reflection, float time, float sway, uint32_t frame,
                 TArray<HGrModel>* models);
void ZonesEnableFading(Zones* zones, uint32_t on);
