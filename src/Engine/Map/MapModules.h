// Entry points of the map modules the facade drives each frame (shores, terrain, props, zones, overlays; the cube maps, occluders and map sounds are their own modules). Until
// each module's code comes these stand-ins record their calls (MapTrace.h) and give
// the answers a test sets; the objects they are handed are the chunk table's
// stand-in objects.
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

// One-shot sounds of the map's own effects (the fireworks): a handle, 0 when none.
uint32_t MapEffectSoundPlay(const char16_t* name, uint32_t flags);
void MapEffectSoundClose(uint32_t sound);

// Overlays.
void MapOverlayInvalidateAll();
void MapOverlayRenderAll(TArray<HGrModel>* models);

// Ground overlays, whose operations the facade's overlay handles forward to (Map.h).
// Until their module comes the stand-in keeps only the layers' textures and the flags
// and records every call.
struct MapOverlay;
struct MapOverlayLayerParam {
    uint32_t layer;
    uint32_t param;
    float value;
};
MapOverlay* MapOverlayListCreate(const Rect2f& rect, uint32_t layerCount,
                                 const HHandle* textures, const uint32_t* layerFlags);
MapOverlay* MapOverlayListCreateCircle(float radius, uint32_t layerCount,
                                       const HHandle* textures, const uint32_t* layerFlags);
void MapOverlayDestroy(MapOverlay* overlay);
uint32_t MapOverlayGetLayerCount(const MapOverlay* overlay);
// A duplicate handle of the layer's texture.
HHandle MapOverlayGetLayerTexture(const MapOverlay* overlay, uint32_t layer);
uint32_t MapOverlayGetFlags(const MapOverlay* overlay);
void MapOverlaySetFlags(MapOverlay* overlay, uint32_t flags);
void MapOverlaySetColor(MapOverlay* overlay, uint32_t color);
void MapOverlaySetAlpha(MapOverlay* overlay, uint8_t alpha);
void MapOverlaySetLayerParams(MapOverlay* overlay, uint32_t count,
                              const MapOverlayLayerParam* params);
void MapOverlaySetPosition(MapOverlay* overlay, const MapPoint& position, const Coord2f& rotation);
void MapOverlaySetTextureScale(MapOverlay* overlay, float scale);
void MapOverlaySetRect(MapOverlay* overlay, const Rect2f& rect);
void MapOverlaySetRadius(MapOverlay* overlay, float radius);
void MapOverlaySetLayerTexture(MapOverlay* overlay, uint32_t layer, HHandle texture);

// Sets the visibility's answer "nothing changed, no water seen" without looking
// (MapVisTestSetAnswer).
void MapModuleStandInReset();
