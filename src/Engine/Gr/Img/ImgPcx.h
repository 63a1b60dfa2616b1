// PCX files and DCX containers of PCX pages (one page per mip level), under the image
// file contract of ImgBmp.h.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t PCX_HEADER_BYTES = 128;
constexpr uint32_t PCX_PALETTE_MARKER = 12;
constexpr uint32_t PCX_PALETTE_BYTES = 1 + 768; // the marker and 256 red, green, blue
constexpr uint32_t DCX_MAGIC = 987654321;
constexpr uint32_t DCX_MAX_PAGES = 1024;
static_assert(DCX_MAGIC == 0x3ADE68B1);

// One level: RGB 888 (3 planes), L 8 or P 8.
uint32_t ImgPcxReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels);
uint32_t ImgPcxDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette);
uint32_t ImgPcxWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output);

// Page k is level k; never more pages than the full mip chain of page 0 has levels.
uint32_t ImgDcxReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels);
uint32_t ImgDcxDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t* const* levelBits, uint32_t* palette);
uint32_t ImgDcxWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output);
