// TGA files (colour-mapped, true colour and greyscale, plain or run-length) and the raw
// writer that dumps level 0, under the image file contract of ImgBmp.h.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t TGA_HEADER_BYTES = 18;
constexpr uint32_t TGA_FOOTER_BYTES = 26;
constexpr char TGA_SIGNATURE[] = "TRUEVISION-XFILE."; // with its 0 byte, the footer's end
static_assert(8 + sizeof(TGA_SIGNATURE) == TGA_FOOTER_BYTES);

uint32_t ImgTgaReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels);
// Run-length data that ends early leaves the remaining pixels 0; packets past the last
// pixel are ignored. Raw data cut short by the footer's areas gives 0.
uint32_t ImgTgaDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette);
// One level of ARGB 8888, ARGB 1555, RGB 888, RGB 555, L 8, A 8 or P 8.
uint32_t ImgTgaWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output);

// Colour-map entries (15, 16, 24 or 32 bits) to palette[first .. first + length - 1],
// the other entries 0xFF000000. Gives 0 for another entry size or first + length > 256.
uint32_t ImgTgaReadPalette(uint32_t palette[256], const uint8_t* map, uint32_t first,
                           uint32_t length, uint32_t entryBits);
// Pixels in file order (rows bottom to top); returns the bytes written, stopping at
// destEnd.
uint32_t ImgTgaRleEncode(uint8_t* destStart, uint8_t* destEnd, const uint8_t* source,
                         uint32_t bytesPerPixel, const Coord2u& dims);

// Writer "raw": level 0 of one level of any format but P 8, nothing else.
uint32_t ImgRawWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output);
