#include "Engine/Gr/GrFrameHooks.h"

// Stand-ins: fonts and models have
// nothing to do at a frame boundary until they exist.

void GrFontEndFrame() {}
void FntCacheEndFrame(bool) {}
void GrModelEndSubFrame(uint32_t) {}
