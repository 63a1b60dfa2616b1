// Re-bloating of downloaded map and terrain texture files.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MsProgress.h"

#include <cstdint>

// False on failure. output and progress may be null. Until the map code brings its
// conversion, every map is kept as it came.
bool MapBloat(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
              MapProgressProc progress, void* user);
// Empties the output; false when the file cannot be rebuilt. Until the terrain code
// brings its tile builder the output stays empty (the file is kept as it came).
bool MapBloatTerrainTexture(uint32_t bytes, const void* data, TArray<uint8_t>* output);
