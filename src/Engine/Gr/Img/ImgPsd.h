// PSD files: the flat image data only (8 bits per channel; greyscale, indexed and RGB),
// under the image file contract of ImgBmp.h.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t PSD_SIGNATURE = 0x38425053; // "8BPS" read big-endian
constexpr uint32_t PSD_HEADER_BYTES = 26;
constexpr uint32_t PSD_COLOR_MODE_PALETTE_BYTES = 0x300;
constexpr uint32_t PSD_COMP_RAW = 0;
constexpr uint32_t PSD_COMP_RLE = 1;
// Header, the three section lengths and the compression word.
static_assert(PSD_HEADER_BYTES + 4 + 4 + 4 + 2 == 40);

// A greyscale file with several channels reads as L 8 from its first channel; an RGB
// file with four or more as ARGB 8888 from its first four.
uint32_t ImgPsdReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels);
// Gives 0 for an indexed file whose colour data is not one palette, sections or row
// data that run past the end, an unknown compression, or a run-length row whose data
// does not end at its stated size. Raw planes that end early read as 0.
uint32_t ImgPsdDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette);
// One level of ARGB 8888, RGB 888, L 8 or P 8, uncompressed.
uint32_t ImgPsdWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output);
