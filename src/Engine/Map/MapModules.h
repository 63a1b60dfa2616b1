// Entry points of the map modules the facade drives each frame (environment, water,
// shores, terrain, props, zones, map sounds, overlays, occluders). Until
// each module's code comes these stand-ins record their calls (MapTrace.h) and give
// the answers a test sets; the objects they are handed are the chunk table's
// stand-in objects.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

struct MapOpaque;
struct TrnTerrain;

// Environment.
void EnvUpdate(MapOpaque* env, MapOpaque* water, float elapsed, const Coord3f& target,
               const Coord3f& direction);
float EnvGetWaterLevel(MapOpaque* env);
bool EnvGetWaterVisible(MapOpaque* env);
uint32_t EnvGetWaterFlags(MapOpaque* env);
// Two ARGB colours and their intensities.
void EnvGetLights(MapOpaque* env, uint32_t colors[2], float intensities[2]);
void EnvGetSunDirection(MapOpaque* env, Coord3f* direction);
float EnvGetPropRange(MapOpaque* env);
float EnvGetWindSway(MapOpaque* env);
uint32_t EnvGetHazeColor(MapOpaque* env); // ARGB, alpha unused
void EnvRender(MapOpaque* env, float time, TArray<HGrModel>* models);
void EnvSelectLightZone(MapOpaque* env, uint32_t zone);

// Water and shores.
float MapWaterGetLevel(MapOpaque* water);
void MapWaterRenderReflection(MapOpaque* water, uint32_t count, const HGrModel models[]);
void MapWaterQueue(MapOpaque* water, TArray<HGrModel>* models);
void ShoreUpdate(MapOpaque* shore, float elapsed, float waterLevel, const Coord3f& position);
void ShoreSetLightConstants(MapOpaque* shore, const uint32_t colors[2],
                            const float intensities[2], const Coord3f& sun);
void ShoreRender(MapOpaque* shore, TArray<HGrModel>* models);

// Terrain.
void TrnSetLightConstants(TrnTerrain* terrain, const uint32_t colors[2],
                          const float intensities[2], const Coord3f& sun);
// The task run under the work budget is skipped when run is false.
void TrnUpdateCamera(TrnTerrain* terrain, const Coord3f& position, const Coord3f& target,
                     bool run);
void TrnCollectModels(TrnTerrain* terrain, uint32_t reflection, TArray<HGrModel>* models);
void TrnSetBudget(TrnTerrain* terrain, uint32_t level);
void TrnEnable(TrnTerrain* terrain, uint32_t on);

// Props and zones.
void PropsUpdate(MapOpaque* props, const Coord3f& position, const Coord3f& target, float range);
void PropsRender(MapOpaque* props, uint32_t reflection, float time, uint32_t frame,
                 TArray<HGrModel>* models, TArray<HGrModel>* second);
void PropsEnableFading(MapOpaque* props, uint32_t on);
void ZonesUpdate(MapOpaque* zones, const Coord3f& position, const Coord3f& target);
void ZonesRender(MapOpaque* zones, uint32_t reflection, float time, float sway, uint32_t frame,
                 TArray<HGrModel>* models);
void ZonesEnableFading(MapOpaque* zones, uint32_t on);

// Map sounds, overlays, occluders.
void MapSoundUpdate(MapOpaque* sound, const Coord3f& target);
void MapSoundEnable(MapOpaque* sound, uint32_t nearest, uint32_t area);
void MapOverlayInvalidateAll();
void MapOverlayRenderAll(TArray<HGrModel>* models);
// Occluder triangles seen from the position (three points each).
void OccludersGetTriangles(MapOpaque* occluders, const Coord3f& position,
                           TArray<Coord3f>* triangles);
void OccludersAddDebugModels(MapOpaque* occluders, TArray<HGrModel>* models);

// The stand-ins' answers.
struct MapModuleAnswers {
    float envWaterLevel;
    bool envWaterVisible;
    uint32_t envWaterFlags;
    uint32_t lightColors[2];
    float lightIntensities[2];
    Coord3f sunDirection;
    float propRange;
    float windSway;
    uint32_t hazeColor;
    float waterLevel;
    // Models the environment's render appends (the caller's handles, not owned).
    uint32_t envModelCount;
    HGrModel envModels[4];
};
MapModuleAnswers& MapModuleStandInAnswers();
// Also has the visibility answer "nothing changed, no water seen" without looking
// (MapVisTestSetAnswer).
void MapModuleStandInReset();
