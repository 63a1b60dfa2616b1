// The shared body of the image file fuzz targets: a reader pair on arbitrary data, then
// the format's writer on what was decoded, whose file must read back to the same image.
#pragma once

#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "FuzzCheck.h"

#include <cstring>

using ImgFileFuzzRead = uint32_t (*)(const uint8_t*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using ImgFileFuzzDecode = uint32_t (*)(const uint8_t*, uint32_t, uint32_t, const Coord2u&, uint32_t,
                                       uint8_t* const*, uint32_t*);
using ImgFileFuzzWrite = uint32_t (*)(uint8_t* const*, const uint32_t*, uint32_t, const Coord2u&,
                                      uint32_t, TArray<uint8_t>*);

// Decodes data; with a writer, checks the round trip.
inline void ImgFileFuzzOne(const uint8_t* data, size_t size, ImgFileFuzzRead read,
                           ImgFileFuzzDecode decode, ImgFileFuzzWrite write) {
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims = {0, 0};
    if (size > UINT32_MAX || !read(data, uint32_t(size), &format, &dims, &levels))
        return;
    FuzzCheck(format < GR_FORMATS && dims.x && dims.y && levels &&
              levels <= ImgCalcLevelCount(dims));
    // A huge image takes the decoder and the writer down the paths a small one does, at
    // the cost of allocating, filling and freeing it under the sanitizer: the header's
    // limits are checked at every size, decoding stops at 4 MiB and the round trip at
    // 256 KiB (a row of the widest image still fits both).
    const uint64_t levelBytes = ImgCalcFormatLevelSize(format, dims, 0);
    if (levelBytes > (4u << 20))
        return;
    uint32_t* palette = nullptr;
    uint8_t** image = ImgMemAlloc(format, dims, 0, &palette);
    bool small = levelBytes <= (256u << 10);
    if (decode(data, uint32_t(size), format, dims, levels, image, palette) && write && small) {
        TArray<uint8_t> file;
        if (write(image, palette, format, dims, levels, &file)) {
            uint32_t format2 = GR_FORMATS, levels2 = 0;
            Coord2u dims2 = {0, 0};
            FuzzCheck(read(file.Ptr(), file.Count(), &format2, &dims2, &levels2) == 1);
            FuzzCheck(format2 == format && dims2.x == dims.x && dims2.y == dims.y &&
                      levels2 == levels);
            uint32_t* palette2 = nullptr;
            uint8_t** image2 = ImgMemAlloc(format, dims, 0, &palette2);
            FuzzCheck(decode(file.Ptr(), file.Count(), format, dims, levels, image2, palette2) ==
                      1);
            for (uint32_t level = 0; level < levels; ++level)
                FuzzCheck(!std::memcmp(image[level], image2[level],
                                       ImgCalcFormatLevelSize(format, dims, level)));
            FuzzCheck(!palette || !std::memcmp(palette, palette2, 1024));
            MemFree(image2);
        }
    }
    MemFree(image);
}
