// fuzz-libs: Img
// ATEX and ATTX files: the header reader, the level decoder, and the encoder on what
// was decoded.
//
// Properties: the reader never asserts and reports at most the full chain within the
// size caps; the decoder never reads past the data or writes past the image; what the
// encoder writes of the decoded image reads back with the same header, each block
// bit for bit, or with the same pixels where an alpha or transparent pass took it, or
// as a solid colour block where the colour pass took a block of one colour index.
#include "Engine/Gr/Img/ImgAtex.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "FuzzCheck.h"

#include <cstring>

namespace {

// Larger images are decoded but not re-encoded, to keep runs fast.
constexpr uint32_t FUZZ_ATEX_REENCODE_PIXELS = 128 * 128;

const uint32_t s_fuzzAtexEnc[8][2] = {{1, 0}, {2, 1}, {2, 0}, {3, 1},
                                      {3, 0}, {3, 3}, {3, 2}, {3, 0}};

void FuzzAtexPixels(uint32_t format, const uint8_t* block, uint32_t pixels[16]) {
    ImgDxtDecodeBlock(pixels, block, s_fuzzAtexEnc[format - GR_FORMAT_DXT1][0],
                      s_fuzzAtexEnc[format - GR_FORMAT_DXT1][1]);
    for (uint32_t i = 0; i < 16; ++i)
        if (!(pixels[i] >> 24))
            pixels[i] = 0;
}

bool FuzzAtexUniformColor(uint32_t format, const uint8_t* block) {
    if (format == GR_FORMAT_DXTA)
        return false;
    const uint8_t* part = block + (format == GR_FORMAT_DXT1 ? 0 : 8);
    uint32_t indices = uint32_t(part[4]) | uint32_t(part[5]) << 8 | uint32_t(part[6]) << 16 |
                       uint32_t(part[7]) << 24;
    return indices == 0 || indices == 0x55555555 || indices == 0xAAAAAAAA || indices == 0xFFFFFFFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (!ImgAtexReadHeader(data, uint32_t(size), &format, &dims, &levels))
        return 0;
    FuzzCheck(format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN);
    FuzzCheck(dims.x && dims.y && dims.x <= IMG_FILE_MAX_SIDE && dims.y <= IMG_FILE_MAX_SIDE);
    FuzzCheck(levels >= 1 && levels <= ImgCalcLevelCount(dims));
    uint8_t** image = ImgMemAlloc(format, dims, levels, nullptr);
    if (!ImgAtexDecode(data, uint32_t(size), format, dims, levels, image, nullptr) ||
        uint64_t(dims.x) * dims.y > FUZZ_ATEX_REENCODE_PIXELS) {
        MemFree(image);
        return 0;
    }
    TArray<uint8_t> file;
    FuzzCheck(ImgAtexEncode(image, format, dims, levels, data[1] == 'T' ? ATTX_MAGIC : ATEX_MAGIC,
                            &file) == 1);
    uint32_t format2 = 0, levels2 = 0;
    Coord2u dims2{};
    FuzzCheck(ImgAtexReadHeader(file.Ptr(), file.Count(), &format2, &dims2, &levels2) == 1);
    FuzzCheck(format2 == format && dims2.x == dims.x && dims2.y == dims.y && levels2 == levels);
    uint8_t** back = ImgMemAlloc(format, dims, levels, nullptr);
    FuzzCheck(ImgAtexDecode(file.Ptr(), file.Count(), format, dims, levels, back, nullptr) == 1);
    uint32_t blockBytes = ImgFmtGetBitCount(format) * 2;
    bool attxBorders = data[1] == 'T' && dims.x == 256 && dims.y == 256 &&
                       (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3);
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t bx = (ImgCalcLevelSide(dims.x, level) + 3) / 4;
        uint32_t count = bx * ((ImgCalcLevelSide(dims.y, level) + 3) / 4);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* a = image[level] + size_t(i) * blockBytes;
            const uint8_t* b = back[level] + size_t(i) * blockBytes;
            if (!std::memcmp(a, b, blockBytes))
                continue;
            if (level == 0 && attxBorders && ImgAtexIsBorderBlock(i % bx, i / bx))
                continue; // rebuilt as a mirror image
            if (FuzzAtexUniformColor(format, a))
                continue;
            uint32_t pa[16], pb[16];
            FuzzAtexPixels(format, a, pa);
            FuzzAtexPixels(format, b, pb);
            FuzzCheck(!std::memcmp(pa, pb, sizeof(pa)));
        }
    }
    MemFree(back);
    MemFree(image);
    return 0;
}
