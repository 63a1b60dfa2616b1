// fuzz-libs: Img
// Rebuilding stripped textures from arbitrary files, step by step.
//
// Properties: a refusal clears the state slot; a success ends within the number of
// steps the chain needs and gives a file the header reader takes, with the full chain
// of the same format and size.
#include "Engine/Gr/Img/ImgAtex.h"

#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "FuzzCheck.h"

namespace {

// Larger textures are left to the reader's target, to keep runs fast.
constexpr uint64_t FUZZ_BLOAT_MAX_PIXELS = 256 * 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (ImgStartup(), true);
    (void)started;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (ImgAtexReadHeader(data, uint32_t(size), &format, &dims, &levels) &&
        uint64_t(dims.x) * dims.y > FUZZ_BLOAT_MAX_PIXELS)
        return 0;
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
