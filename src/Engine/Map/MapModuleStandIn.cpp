#include "Engine/Map/MapModules.h"

#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnTerrain.h"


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
