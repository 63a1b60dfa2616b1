// Debug-draw modes of the device: 0 none, 1 the back end's own performance overlay,
// 2 to 5 sets of flat-coloured materials that the model drawing uses instead of each
// submodel's own. The sets of modes 2 and 3 also turn every clear into a clear of the
// render target to 0x00000080, so that undrawn areas stand out.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

constexpr uint32_t GR_DEBUG_KEY = HandleKey("grdb");
constexpr uint32_t GR_DEBUG_CLEAR_COLOR = 0x00000080;

// The set of a mode (a handle the caller closes), null for modes 0 and 1. Also
// switches the overlay of the current device, if any: on for mode 1, else off.
HHandle GrDebugCreate(uint32_t mode);
// What the set does to a clear; a null set changes nothing.
void GrDebugAdjustClear(HHandle object, uint32_t* flags, uint32_t* colour);
// Replaces a submodel's ids by those of the set's material for it. shaderFlags and
// materialFlags come in as the submodel's own and choose the entry.
void GrDebugPick(HHandle object, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                 uint32_t* materialFlags);
// Entries of a set (0 for null), for tests and diagnostics.
uint32_t IGrDebugGetEntryCount(HHandle object);
