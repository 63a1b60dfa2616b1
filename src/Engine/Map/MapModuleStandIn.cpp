#include "Engine/Map/MapModules.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/MapVis.h"

namespace {

MapModuleAnswers IMapModuleDefaults() {
    return MapModuleAnswers{};
}

MapModuleAnswers s_mapModuleAnswers = IMapModuleDefaults();

} // namespace

MapModuleAnswers& MapModuleStandInAnswers() {
    return s_mapModuleAnswers;
}

void MapModuleStandInReset() {
    s_mapModuleAnswers = IMapModuleDefaults();
    MapVisTestSetAnswer(false, false);
}

void MapWaterSetTexture1(MapOpaque*, const char16_t* name) {
    MapTraceAdd("MapWaterSetTexture1", {float(name[0])});
}
void MapWaterSetTexture2(MapOpaque*, const char16_t* name) {
    MapTraceAdd("MapWaterSetTexture2", {float(name[0])});
}
void MapWaterUpdate(MapOpaque*, float dt, const Coord3f&, const Coord3f&, uint32_t sunColor,
                    const MapWaterParams& p, int32_t* visible) {
    MapTraceAdd("MapWaterUpdate", {dt, float(sunColor & 0xFFFFFF), p.level, p.radius, p.windX,
                                   p.windY});
    *visible = s_mapModuleAnswers.waterVisible;
}
uint32_t MapEffectSoundPlay(const char16_t* name, uint32_t flags) {
    MapTraceAdd("MapEffectSoundPlay", {float(name[0]), float(flags)});
    return 1;
}
void MapEffectSoundClose(uint32_t sound) {
    MapTraceAdd("MapEffectSoundClose", {float(sound)});
}
float MapWaterGetLevel(MapOpaque*) {
    return s_mapModuleAnswers.waterLevel;
}
void MapWaterRenderReflection(MapOpaque*, uint32_t count, const HGrModel*) {
    MapTraceAdd("MapWaterRenderReflection", {float(count)});
}
void MapWaterQueue(MapOpaque*, TArray<HGrModel>* models) {
    MapTraceAdd("MapWaterQueue", {float(models->Count())});
    for (uint32_t i = 0; i < s_mapModuleAnswers.waterModelCount; ++i)
        models->Add(s_mapModuleAnswers.waterModels[i]);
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
