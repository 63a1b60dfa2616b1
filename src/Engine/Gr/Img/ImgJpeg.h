// JPEG writing through the system's GDI+ (Windows only), loaded when first needed.
// Screenshots are saved this way.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// A writer of the image file contract (extension "jpg"): one level of XRGB 8888 at
// quality 95. Gives 1 when the output holds the new file (its old content replaced),
// else 0 with the output untouched: other formats or level counts, an empty image,
// a system without a usable GDI+, and every build but Windows.
uint32_t ImgJpegWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                      const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output);

// Shuts GDI+ down and unloads it when a write had started it; later writes give 0.
// Called by the program's shut-down (not at process exit, where the loader lock is
// held and GDI+ may no longer end its thread).
void ImgJpegShutdown();
