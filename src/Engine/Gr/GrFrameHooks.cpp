#include "Engine/Gr/GrFrameHooks.h"

// Stand-ins: fonts have nothing to do at a frame boundary until they exist.

void GrFontEndFrame() {}
void FntCacheEndFrame(bool) {}
