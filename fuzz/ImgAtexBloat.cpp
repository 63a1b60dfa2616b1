// fuzz-libs: Img
// Rebuilding stripped textures from arbitrary files, step by step.
//
// Properties: a refusal clears the state slot; a success ends within the number of
// steps the chain needs and gives a file the header reader takes, with the full chain
// of the same format and size.
#include "Engine/Gr/Img/ImgAtex.h"

#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "FuzzCheck.h"

namespace {

// Larger textures take the same paths at many times the cost, so they are left to the
// reader's target. The terrain base level, whose borders are rebuilt on load, exists
// only at its one size (DXT2 or DXT3, 256 x 256), where a whole rebuild costs a hundred
// small ones: such a file is only loaded.
constexpr uint64_t FUZZ_BLOAT_MAX_PIXELS = 64 * 64;
constexpr uint32_t FUZZ_BLOAT_TERRAIN_SIDE = 256;

bool FuzzBloatIsTerrain(uint32_t format, const Coord2u& dims) {
    return (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) &&
           dims.x == FUZZ_BLOAT_TERRAIN_SIDE && dims.y == FUZZ_BLOAT_TERRAIN_SIDE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (ImgStartup(), true);
    (void)started;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (ImgAtexReadHeader(data, uint32_t(size), &format, &dims, &levels)) {
        if (FuzzBloatIsTerrain(format, dims)) {
            uint8_t** image = ImgMemAlloc(format, dims, 0, nullptr);
            ImgAtexDecode(data, uint32_t(size), format, dims, 1, image, nullptr);
            MemFree(image);
            return 0;
        }
        if (uint64_t(dims.x) * dims.y > FUZZ_BLOAT_MAX_PIXELS)
            return 0;
    }
    TArray<uint8_t> out;
    ImgAtexBloatState* state = nullptr;
    uint32_t calls = 0, result;
    do {
        result = ImgAtexBloat(uint32_t(size), data, &out, &state);
        ++calls;
        FuzzCheck(calls <= 2 * 16 + 3);
    } while (state);
    if (!result)
        return 0;
    uint32_t format2 = 0, levels2 = 0;
    Coord2u dims2{};
    FuzzCheck(ImgAtexReadHeader(out.Ptr(), out.Count(), &format2, &dims2, &levels2) == 1);
    FuzzCheck(format2 == format && dims2.x == dims.x && dims2.y == dims.y);
    FuzzCheck(levels2 <= ImgCalcLevelCount(dims));
    return 0;
}
