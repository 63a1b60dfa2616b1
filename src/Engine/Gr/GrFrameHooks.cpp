#include "Engine/Gr/GrFrameHooks.h"

// Stand-ins: fonts, lights, textures, cube textures, materials, models and the
// frustum spare list have nothing to do at a frame boundary until they exist.

void GrFontEndFrame() {}
void GrLightEndFrame() {}
void GrLightEndSubFrame() {}
void GrTextureResetModificationCount() {}
void IGrMaterialPollFiles() {}
void GrTextureEndFrame() {}
void GrTextureCubeEndFrame() {}
void FntCacheEndFrame(bool) {}
void GrModelEndSubFrame(uint32_t) {}
void GrTransformFreeFrustums() {}
void IGrTextureFlushUpdates() {}
