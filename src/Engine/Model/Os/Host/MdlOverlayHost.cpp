// Without the file layer there is no collision stream: the overlays get their data from
// the builders that take it ready-read.
#include "Engine/Model/MdlOverlay.h"

bool IMdlOverlayReadPaths(const char16_t*, TArray<ModelPathPoint>*) {
    return false;
}

bool IMdlOverlayReadHulls(const char16_t*, TArray<uint32_t>*, TArray<uint32_t>*,
                          TArray<ModelPlane>*) {
    return false;
}
