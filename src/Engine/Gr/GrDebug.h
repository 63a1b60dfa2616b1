// Debug-draw modes of the device: 0 none, 1 the back end's own performance overlay,
// 2 to 5 debug-draw objects. The object of mode 2 turns every clear into a clear of
// the render target to 0x00000080, so that undrawn areas stand out.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

constexpr uint32_t GR_DEBUG_KEY = HandleKey("grdb");
constexpr uint32_t GR_DEBUG_CLEAR_COLOR = 0x00000080;

// The object of a mode (a handle the caller closes), null for modes 0 and 1. Also
// switches the overlay of the current device, if any: on for mode 1, else off.
HHandle GrDebugCreate(uint32_t mode);
// What the object does to a clear; a null object changes nothing.
void GrDebugAdjustClear(HHandle object, uint32_t* flags, uint32_t* colour);
