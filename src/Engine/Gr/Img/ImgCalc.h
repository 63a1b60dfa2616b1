// Level counts and level byte sizes of an image's mip chain. Level i of base
// dimensions dims has max(dims.x >> i, 1) x max(dims.y >> i, 1) pixels.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Levels of a full chain: the larger side rounded to the nearest power of two (1.5 x
// 2^k rounds up), log2 of that plus one. Asserts both sides are non-zero.
uint32_t ImgCalcLevelCount(const Coord2u& dims);

// Bytes of one level: the sides rounded up to whole blocks, bitCount x w x h / 8 formed
// in 64 bits and truncated to 32. Sizes that come from files must be checked by their
// reader before they get here.
uint32_t ImgCalcLevelSize(uint32_t bitCount, const Coord2u& blockSize, const Coord2u& dims,
                          uint32_t level);
uint32_t ImgCalcFormatLevelSize(uint32_t format, const Coord2u& dims, uint32_t level);

// One side of a level.
inline uint32_t ImgCalcLevelSide(uint32_t side, uint32_t level) {
    uint32_t shifted = level < 32 ? side >> level : 0;
    return shifted ? shifted : 1;
}
