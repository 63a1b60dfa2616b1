// fuzz-libs: Img
// DirectDraw surface files: the header reader and both decoders on arbitrary data never
// fault, accept only sizes within the limits, and what the plane decoder gives writes
// back to a file that reads as the same image.
#include "Engine/Gr/Img/ImgDds.h"
#include "ImgFileFuzz.h"

namespace {

uint32_t FuzzDdsRead(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                     uint32_t* levels) {
    return ImgDdsReadHeader(data, bytes, format, dims, levels, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFileFuzzOne(data, size, FuzzDdsRead, ImgDdsDecodePlane, ImgDdsWrite);
    uint32_t format, levels, kind;
    Coord2u dims;
    if (size <= UINT32_MAX &&
        ImgDdsReadHeader(data, uint32_t(size), &format, &dims, &levels, &kind) &&
        kind == DDS_KIND_CUBE) {
        uint8_t*** faces = ImgMemAllocCube(format, dims, levels);
        FuzzCheck(ImgDdsDecode(data, uint32_t(size), format, dims, levels, faces) == 1);
        MemFree(faces);
    }
    return 0;
}
