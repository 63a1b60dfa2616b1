// The user-interface pictures of a model file: its icon (stream 1) and its dye mask
// (stream 12), unpacked from the downloaded file when they are missing.
#pragma once

#include "Engine/Gr/GrTexture.h"

#include <cstdint>

constexpr uint8_t MDL_STREAM_UI_ICON = 1;
constexpr uint8_t MDL_STREAM_UI_MASK = 12;

// Both outs (either may be null) are set to none first; only a path that names an
// archive file id has the pictures (the host build has no archive).
void ModelFileLoadUiTextures(const char16_t* path, HGrTexture* icon, uint32_t iconFlags,
                             HGrTexture* mask, uint32_t maskFlags);
