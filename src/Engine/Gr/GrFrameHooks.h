// Per-frame and per-sub-frame work of other graphics modules that the device runs.
// Modules that are not built yet have no-op stand-ins in GrFrameHooks.cpp; each moves
// to its module when that module is written.
#pragma once

#include <cstdint>

void GrFontEndFrame();
void GrLightEndFrame();
void GrLightEndSubFrame();
void GrTextureResetModificationCount();
void IGrMaterialPollFiles();
void GrTextureEndFrame();
void GrTextureCubeEndFrame();
void FntCacheEndFrame(bool all);
void GrModelEndSubFrame(uint32_t deviceId);
void IGrTextureFlushUpdates();
