#include "Engine/Model/MdlUiTexture.h"

// The host build has no archive, so no file has pictures.
void ModelFileLoadUiTextures(const char16_t*, HGrTexture* icon, uint32_t, HGrTexture* mask,
                             uint32_t) {
    if (icon)
        *icon = nullptr;
    if (mask)
        *mask = nullptr;
}
