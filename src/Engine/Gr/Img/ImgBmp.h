// Windows bitmap files (plain, bit-field and 8-bit run-length forms), and what every
// image file reader and writer of the library shares: the size limits and the byte
// access of file fields.
//
// Readers are pairs: a header reader that accepts data it can decode (1, with format,
// dimensions and level count) or refuses it (0, nothing else changed), and a decoder
// that fills an image allocated for what its header reader reported. The decoders check
// the header again and give 0 when the data and the image disagree, so they never
// write past the image or read past the data. Writers replace the output's content
// with a whole file (1) or give 0, leaving it alone, for a format or level count they
// cannot write.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// Limits on what a file may ask for, so that one bad download cannot end the program
// through the out-of-memory report or wrap a size.
constexpr uint32_t IMG_FILE_MAX_SIDE = 16384;
constexpr uint64_t IMG_FILE_MAX_LEVEL0_BYTES = uint64_t(256) << 20;

// Both sides 1 to IMG_FILE_MAX_SIDE and level 0 at most IMG_FILE_MAX_LEVEL0_BYTES, in
// 64 bits.
bool ImgFileDimsAllowed(uint32_t format, const Coord2u& dims);

// Little- and big-endian fields of file headers.
inline uint32_t ImgFileLoadLe16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t ImgFileLoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t ImgFileLoadBe16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | uint32_t(p[1]);
}
inline uint32_t ImgFileLoadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void ImgFileStoreLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void ImgFileStoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void ImgFileStoreBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void ImgFileStoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Field offsets and sizes of the bitmap headers.
constexpr uint32_t BMP_FILE_HEADER_BYTES = 14;
constexpr uint32_t BMP_INFO_HEADER_BYTES = 40;
constexpr uint32_t BMP_MASK_BYTES = 12;
constexpr uint32_t BMP_SIGNATURE = 0x4D42; // "BM"
constexpr uint32_t BMP_COMPRESSION_RGB = 0;
constexpr uint32_t BMP_COMPRESSION_RLE8 = 1;
constexpr uint32_t BMP_COMPRESSION_BITFIELDS = 3;
static_assert(BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES == 54);

uint32_t ImgBmpReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels);
uint32_t ImgBmpDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette);

// Writers "bmp" (rle 0) and "rle" (rle 1): one level of XRGB 8888, RGB 888, RGB 565,
// RGB 555 or P 8. The run-length form is used only for P 8 and only when it is shorter.
uint32_t ImgBmpWriteFile(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                         const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output,
                         uint32_t rle);
uint32_t ImgBmpWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output);
uint32_t ImgRleWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output);

// The 8-bit run-length codec. Decoding fills the whole image (dims.x x dims.y bytes,
// rows top to bottom) from the bottom row up, whatever the data holds; encoding
// returns the bytes written and stops at destEnd.
void ImgBmpRleDecode(uint8_t* dest, const uint8_t* dataStart, const uint8_t* dataEnd,
                     const Coord2u& dims);
uint32_t ImgBmpRleEncode(uint8_t* destStart, uint8_t* destEnd, const uint8_t* source,
                         const Coord2u& dims);
