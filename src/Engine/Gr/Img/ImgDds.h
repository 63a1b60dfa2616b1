// DirectDraw surface files: plane, volume (read as its first slice) and cube textures
// with their mip levels, under the image file contract of ImgBmp.h.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t DDS_MAGIC = 0x20534444; // "DDS "
constexpr uint32_t DDS_HEADER_BYTES = 124;
constexpr uint32_t DDS_FILE_HEADER_BYTES = 4 + DDS_HEADER_BYTES;
constexpr uint32_t DDS_PIXEL_FORMAT_OFFSET = 76;
constexpr uint32_t DDS_PIXEL_FORMAT_BYTES = 32;
static_assert(DDS_PIXEL_FORMAT_OFFSET + DDS_PIXEL_FORMAT_BYTES + 20 == DDS_FILE_HEADER_BYTES);

constexpr uint32_t DDS_KIND_PLANE = 0;
constexpr uint32_t DDS_KIND_VOLUME = 1;
constexpr uint32_t DDS_KIND_CUBE = 2;

// kind may be null. A cube file is accepted only when all six faces with every level
// reported are in the data; a volume reports one level (its first slice).
uint32_t ImgDdsReadHeader(const uint8_t* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                          uint32_t* levels, uint32_t* kind);
// The plane decoder (a cube file gives its first face, a volume its first slice).
uint32_t ImgDdsDecodePlane(const uint8_t* data, uint32_t bytes, uint32_t format,
                           const Coord2u& dims, uint32_t levels, uint8_t* const* levelBits,
                           uint32_t* palette);
// The cube decoder: six faces of an ImgMemAllocCube image; 0 unless the data is kind 2.
uint32_t ImgDdsDecode(const uint8_t* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                      uint32_t levels, uint8_t** const* faces);
// Writer "dds": every level of any format but P 8.
uint32_t ImgDdsWrite(uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                     const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output);
