// Reads the alpha of one texel of a DXT5 level without decoding the level.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// bits is one DXT5 level of size dims; uv lies in [0, 1] on both axes (1 reaches the
// last column and row). Gives the texel's alpha, 0..255.
uint32_t ImgSampleDxt5Alpha(const void* bits, uint32_t format, const Coord2u& dims,
                            const Coord2f& uv);
