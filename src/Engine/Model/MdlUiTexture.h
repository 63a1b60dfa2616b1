// The streams of a model file's user-interface pictures: its icon (stream 1) and its dye
// mask (stream 12), unpacked from the downloaded file when they are missing.
#pragma once

#include "Engine/Gr/GrTexture.h"

#include <cstdint>

constexpr uint8_t MDL_STREAM_UI_ICON = 1;
constexpr uint8_t MDL_STREAM_UI_MASK = 12;

// ModelFileLoadUiTextures, which loads them, is the composite models' impostor loader
// (Kv/Composite/CpsUiImpostor.h): the chunked model files it also reads are theirs.
