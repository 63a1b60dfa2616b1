#include "Engine/Gr/GrFrameHooks.h"

// Stand-ins: fonts, textures, cube textures, materials and models have
// nothing to do at a frame boundary until they exist.

void GrFontEndFrame() {}
void GrTextureResetModificationCount() {}
void IGrMaterialPollFiles() {}
void GrTextureEndFrame() {}
void GrTextureCubeEndFrame() {}
void FntCacheEndFrame(bool) {}
void GrModelEndSubFrame(uint32_t) {}
void IGrTextureFlushUpdates() {}
