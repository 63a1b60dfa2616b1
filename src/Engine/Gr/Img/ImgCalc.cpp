/*
 * Turns an image's dimensions into a mip level count and level byte sizes; the format form looks
 * up bit count and block size and hands them to the general one.
 */
#include "Engine/Gr/Img/ImgCalc.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgFmt.h"

uint32_t ImgCalcLevelCount(const Coord2u& dims) {
    ASSERT_MSG(dims.x, "dims.x");
    ASSERT_MSG(dims.y, "dims.y");
    uint32_t larger = dims.x > dims.y ? dims.x : dims.y;
    uint32_t k = MathHighBitPos(larger);
    // The bit below the top one decides: 6 (110b) counts as 8 and gives 4 levels, 5 (101b) gives
    // 3.
    if (k && !MathIsPow2(larger) && ((larger >> (k - 1)) & 1))
        return k + 2;
    return k + 1;
}

uint32_t ImgCalcLevelSize(uint32_t bitCount, const Coord2u& blockSize, const Coord2u& dims,
                          uint32_t level) {
    uint64_t w = MathNextMultiplePow2(ImgCalcLevelSide(dims.x, level), blockSize.x);
    uint64_t h = MathNextMultiplePow2(ImgCalcLevelSide(dims.y, level), blockSize.y);
    return uint32_t(uint64_t(bitCount) * w * h / 8);
}

uint32_t ImgCalcFormatLevelSize(uint32_t format, const Coord2u& dims, uint32_t level) {
    Coord2u blockSize;
    ImgFmtGetBlockDims(&blockSize, format);
    return ImgCalcLevelSize(ImgFmtGetBitCount(format), blockSize, dims, level);
}
