#include "Engine/Gr/GrFrameHooks.h"

// Stand-in: fonts have nothing to do at a frame boundary until they exist.

void GrFontEndFrame() {}
