#include "Engine/Gr/GrFrameHooks.h"

// Stand-ins: fonts, cube textures, materials and models have
// nothing to do at a frame boundary until they exist.

void GrFontEndFrame() {}
void IGrMaterialPollFiles() {}
void GrTextureCubeEndFrame() {}
void FntCacheEndFrame(bool) {}
void GrModelEndSubFrame(uint32_t) {}
