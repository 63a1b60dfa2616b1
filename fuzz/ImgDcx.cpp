// fuzz-libs: Img
// DCX containers of PCX pages, one per level.
// The header reader and decoder never fault on arbitrary data and accept only sizes
// within the limits; what they decode writes back to a file that reads as the same image.
#include "Engine/Gr/Img/ImgPcx.h"
#include "ImgFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFileFuzzOne(data, size, ImgDcxReadHeader, ImgDcxDecode, ImgDcxWrite);
    return 0;
}
