#include "Engine/Map/MapModules.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/MapVis.h"

void MapModuleStandInReset() {
    MapVisTestSetAnswer(false, false);
}

uint32_t MapEffectSoundPlay(const char16_t* name, uint32_t flags) {
    MapTraceAdd("MapEffectSoundPlay", {float(name[0]), float(flags)});
    return 1;
}
void MapEffectSoundClose(uint32_t sound) {
    MapTraceAdd("MapEffectSoundClose", {float(sound)});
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

void ZonesUpdate(Zones*, const Coord3f& p, const Coord3f& t) {
    MapTraceAdd("ZonesUpdate", {p.x, p.y, p.z, t.x, t.y, t.z});
}
void ZonesRender(Zones*, uint32_t reflection, float time, float sway, uint32_t frame,
                 TArray<HGrModel>* models) {
    MapTraceAdd("ZonesRender", {float(reflection), time, sway, float(frame),
                                float(models->Count())});
}
void ZonesEnableFading(Zones*, uint32_t on) {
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
