/*
 * Finds the 16-byte block that holds the texel, extracts its 3-bit alpha index and works out that
 * one alpha from the block's two end values.
 */
#include "Engine/Gr/Img/ImgSample.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgFmt.h"

uint32_t ImgSampleDxt5Alpha(const void* bits, uint32_t format, const Coord2u& dims,
                            const Coord2f& uv) {
    ASSERT_MSG(bits, "bits");
    ASSERT_MSG(format == GR_FORMAT_DXT5, "format == GR_FORMAT_DXT5");
    ASSERT_MSG(dims.x && dims.y, "dims.x && dims.y");
    ASSERT_MSG(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1,
               "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
    uint32_t x = MathFloatToUnsignedFloor(uv.x * float(dims.x - 1));
    uint32_t y = MathFloatToUnsignedFloor(uv.y * float(dims.y - 1));
    // Partial blocks count as whole ones: a width of 10 has 3 columns.
    uint64_t columns = (uint64_t(dims.x) + 3) / 4;
    const uint8_t* block = static_cast<const uint8_t*>(bits) + ((y / 4) * columns + x / 4) * 16;
    uint32_t a0 = block[0], a1 = block[1];
    uint64_t indexBits = 0;
    for (uint32_t i = 0; i < 6; ++i)
        indexBits |= uint64_t(block[2 + i]) << (8 * i);
    // Indices run row by row from the lowest bit: x = 5, y = 2 starts at bit 27.
    uint32_t m = uint32_t(indexBits >> (3 * ((y % 4) * 4 + x % 4))) & 7;
    if (m == 0)
        return a0;
    if (m == 1)
        return a1;
    // Adding 3 rounds to nearest: 200 and 60 with m = 2 give 1263 / 7 = 180.
    if (a0 > a1)
        return ((m - 1) * a1 + (8 - m) * a0 + 3) / 7;
    if (m == 6)
        return 0;
    if (m == 7)
        return 255;
    return ((m - 1) * a1 + (6 - m) * a0 + 3) / 5;
}
