// fuzz-libs: Img
// TGA files: plain and run-length, colour maps, footers.
// The header reader and decoder never fault on arbitrary data and accept only sizes
// within the limits; what they decode writes back to a file that reads as the same image.
#include "Engine/Gr/Img/ImgTga.h"
#include "ImgFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFileFuzzOne(data, size, ImgTgaReadHeader, ImgTgaDecode, ImgTgaWrite);
    return 0;
}
