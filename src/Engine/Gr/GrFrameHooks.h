// Per-frame and per-sub-frame work of other graphics modules that the device runs;
// each is defined in its own module.
#pragma once

#include <cstdint>

void GrFontEndFrame();
// The light module's own names (GrLight.h): the frame's light statistics and the
// slots' end of use.
void GrLightFlushStats();
void GrLightResetSlots();
inline void GrLightEndFrame() {
    GrLightFlushStats();
}
inline void GrLightEndSubFrame() {
    GrLightResetSlots();
}
void GrTextureResetModificationCount();
void IGrMaterialPollFiles();
void GrTextureEndFrame();
void GrTextureCubeEndFrame();
void FntCacheEndFrame(bool all);
void GrModelEndSubFrame(uint32_t deviceId); // GrRender.h
void IGrTextureFlushUpdates();
