/*
 * Records effect sound calls in the map trace without playing them, and resets the visibility
 * test's answer to false values.
 */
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
