#include "Engine/Gr/GrFrameHooks.h"

// Stand-ins: fonts, lights, textures, cube textures, materials and models have
// nothing to do at a frame boundary until they exist.

void GrFontEndFrame() {}
void GrLightEndFrame() {}
void GrLightEndSubFrame() {}
void GrTextureResetModificationCount() {}
void IGrMaterialPollFiles() {}
void GrTextureEndFrame() {}
void GrTextureCubeEndFrame() {}
void FntCacheEndFrame(bool) {}
void GrModelEndSubFrame(uint32_t) {}
void IGrTextureFlushUpdates() {}
