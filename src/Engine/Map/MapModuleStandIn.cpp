#include "Engine/Map/MapModules.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/MapVis.h"

namespace {

MapModuleAnswers IMapModuleDefaults() {
    MapModuleAnswers a = {};
    a.sunDirection = {0, 0, 1};
    return a;
}

MapModuleAnswers s_mapModuleAnswers = IMapModuleDefaults();

void IMapModuleAppend(TArray<HGrModel>* models, uint32_t count, const HGrModel* list) {
    for (uint32_t i = 0; i < count; ++i)
        models->Add(list[i]);
}

} // namespace

MapModuleAnswers& MapModuleStandInAnswers() {
    return s_mapModuleAnswers;
}

void MapModuleStandInReset() {
    s_mapModuleAnswers = IMapModuleDefaults();
    MapVisTestSetAnswer(false, false);
}

void EnvUpdate(MapOpaque*, MapOpaque*, float elapsed, const Coord3f& t, const Coord3f& d) {
    MapTraceAdd("EnvUpdate", {elapsed, t.x, t.y, t.z, d.x, d.y});
}
float EnvGetWaterLevel(MapOpaque*) {
    return s_mapModuleAnswers.envWaterLevel;
}
bool EnvGetWaterVisible(MapOpaque*) {
    return s_mapModuleAnswers.envWaterVisible;
}
uint32_t EnvGetWaterFlags(MapOpaque*) {
    return s_mapModuleAnswers.envWaterFlags;
}
void EnvGetLights(MapOpaque*, uint32_t colors[2], float intensities[2]) {
    for (int i = 0; i < 2; ++i) {
        colors[i] = s_mapModuleAnswers.lightColors[i];
        intensities[i] = s_mapModuleAnswers.lightIntensities[i];
    }
}
void EnvGetSunDirection(MapOpaque*, Coord3f* direction) {
    *direction = s_mapModuleAnswers.sunDirection;
}
float EnvGetPropRange(MapOpaque*) {
    return s_mapModuleAnswers.propRange;
}
float EnvGetWindSway(MapOpaque*) {
    return s_mapModuleAnswers.windSway;
}
uint32_t EnvGetHazeColor(MapOpaque*) {
    return s_mapModuleAnswers.hazeColor;
}
void EnvRender(MapOpaque*, float time, TArray<HGrModel>* models) {
    MapTraceAdd("EnvRender", {time, float(models->Count())});
    IMapModuleAppend(models, s_mapModuleAnswers.envModelCount, s_mapModuleAnswers.envModels);
}
void EnvSelectLightZone(MapOpaque*, uint32_t zone) {
    MapTraceAdd("EnvSelectLightZone", {float(zone)});
}

float MapWaterGetLevel(MapOpaque*) {
    return s_mapModuleAnswers.waterLevel;
}
void MapWaterRenderReflection(MapOpaque*, uint32_t count, const HGrModel*) {
    MapTraceAdd("MapWaterRenderReflection", {float(count)});
}
void MapWaterQueue(MapOpaque*, TArray<HGrModel>* models) {
    MapTraceAdd("MapWaterQueue", {float(models->Count())});
}
void ShoreUpdate(MapOpaque*, float elapsed, float level, const Coord3f& p) {
    MapTraceAdd("ShoreUpdate", {elapsed, level, p.x, p.y, p.z});
}
void ShoreSetLightConstants(MapOpaque*, const uint32_t colors[2], const float intensities[2],
                            const Coord3f& sun) {
    MapTraceAdd("ShoreSetLightConstants",
                {float(colors[0]), intensities[0], float(colors[1]), intensities[1], sun.z});
}
void ShoreRender(MapOpaque*, TArray<HGrModel>* models) {
    MapTraceAdd("ShoreRender", {float(models->Count())});
}

void TrnSetLightConstants(TrnTerrain*, const uint32_t colors[2], const float intensities[2],
                          const Coord3f& sun) {
    MapTraceAdd("TrnSetLightConstants",
                {float(colors[0]), intensities[0], float(colors[1]), intensities[1], sun.z});
}
void TrnUpdateCamera(TrnTerrain*, const Coord3f& p, const Coord3f& t, bool run) {
    MapTraceAdd("TrnUpdateCamera", {p.x, p.y, p.z, t.x, t.y, run ? 1.0f : 0.0f});
}
void TrnCollectModels(TrnTerrain*, uint32_t reflection, TArray<HGrModel>* models) {
    MapTraceAdd("TrnCollectModels", {float(reflection), float(models->Count())});
}
void TrnSetBudget(TrnTerrain*, uint32_t level) {
    MapTraceAdd("TrnSetBudget", {float(level)});
}
void TrnEnable(TrnTerrain*, uint32_t on) {
    MapTraceAdd("TrnEnable", {float(on)});
}

void PropsUpdate(MapOpaque*, const Coord3f& p, const Coord3f& t, float range) {
    MapTraceAdd("PropsUpdate", {p.x, p.y, p.z, t.x, t.y, range});
}
void PropsRender(MapOpaque*, uint32_t reflection, float time, uint32_t frame,
                 TArray<HGrModel>* models, TArray<HGrModel>* second) {
    MapTraceAdd("PropsRender", {float(reflection), time, float(frame), float(models->Count()),
                                second ? 1.0f : 0.0f});
}
void PropsEnableFading(MapOpaque*, uint32_t on) {
    MapTraceAdd("PropsEnableFading", {float(on)});
}
void ZonesUpdate(MapOpaque*, const Coord3f& p, const Coord3f& t) {
    MapTraceAdd("ZonesUpdate", {p.x, p.y, p.z, t.x, t.y, t.z});
}
void ZonesRender(MapOpaque*, uint32_t reflection, float time, float sway, uint32_t frame,
                 TArray<HGrModel>* models) {
    MapTraceAdd("ZonesRender", {float(reflection), time, sway, float(frame),
                                float(models->Count())});
}
void ZonesEnableFading(MapOpaque*, uint32_t on) {
    MapTraceAdd("ZonesEnableFading", {float(on)});
}

void MapSoundUpdate(MapOpaque*, const Coord3f& t) {
    MapTraceAdd("MapSoundUpdate", {t.x, t.y, t.z});
}
void MapSoundEnable(MapOpaque*, uint32_t nearest, uint32_t area) {
    MapTraceAdd("MapSoundEnable", {float(nearest), float(area)});
}
void MapOverlayInvalidateAll() {
    MapTraceAdd("MapOverlayInvalidateAll");
}
void MapOverlayRenderAll(TArray<HGrModel>* models) {
    MapTraceAdd("MapOverlayRenderAll", {float(models->Count())});
}
void OccludersGetTriangles(MapOpaque*, const Coord3f& p, TArray<Coord3f>*) {
    MapTraceAdd("OccludersGetTriangles", {p.x, p.y, p.z});
}
void OccludersAddDebugModels(MapOpaque*, TArray<HGrModel>*) {
    MapTraceAdd("OccludersAddDebugModels");
}
