// Per-frame and per-sub-frame work of other graphics modules that the device runs.
// Modules that are not built yet have no-op stand-ins in GrFrameHooks.cpp; each moves
// to its module when that module is written.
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
