// fuzz-libs: Img
// PSD files: raw and run-length planes.
// The header reader and decoder never fault on arbitrary data and accept only sizes
// within the limits; what they decode writes back to a file that reads as the same image.
#include "Engine/Gr/Img/ImgPsd.h"
#include "ImgFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImgFileFuzzOne(data, size, ImgPsdReadHeader, ImgPsdDecode, ImgPsdWrite);
    return 0;
}
