// Re-bloating of downloaded map and terrain texture files.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MsProgress.h"

#include <cstdint>

// A downloaded (Stripped) map converted to the Bloated stage and written as stream 1
// of its archive file in the default archive. False on failure. output (the converted
// file, else a local array) and progress may be null.
bool MapBloat(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
              MapProgressProc progress, void* user);
// The same with the map type and a tracker of the caller's; the output is emptied first.
bool MapRebloat(uint32_t fileId, uint32_t mapType, uint32_t bytes, const void* data,
                TArray<uint8_t>* output, MsProgress* progress);
// A terrain tile file with its low tile and colour appended (TrnTileBloat); false and
// an empty output when the image is not DXT3 of 256 x 256.
bool MapBloatTerrainTexture(uint32_t bytes, const void* data, TArray<uint8_t>* output);
