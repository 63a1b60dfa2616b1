// ATEX and ATTX texture files: one DXT-family image with its mip levels, each level
// packed by run-length passes over uniform blocks (fully transparent, of one alpha, of
// one colour), which come back as canonical blocks of the same appearance; the other
// blocks are stored raw. ATTX terrain textures also leave out the border blocks of a
// 256 x 256 DXT2/DXT3 base level, rebuilt as mirror images of their neighbours.
// Pure functions; the bits are the same on every build.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t ATEX_MAGIC = 0x58455441; // "ATEX"
constexpr uint32_t ATTX_MAGIC = 0x58545441; // "ATTX"

// Level flags: the passes a level uses.
constexpr uint32_t ATEX_FLAG_TRANSPARENT = 0x1; // DXT1
constexpr uint32_t ATEX_FLAG_ALPHA4 = 0x2;      // DXT2, DXT3
constexpr uint32_t ATEX_FLAG_ALPHA8 = 0x4;      // DXT4, DXT5, DXTA, DXTL
constexpr uint32_t ATEX_FLAG_COLOR = 0x8;       // every format with a colour part
constexpr uint32_t ATEX_FLAG_BORDERS = 0x10;    // DXT2, DXT3 at 256 x 256
constexpr uint32_t ATEX_FLAGS_LIMIT = 0x20;

// Bit (c mod 32) set: column or row c of a 64 x 64-block level is a border.
constexpr uint32_t TERRAIN_BORDERS = 0xC0000003;

struct AtexHeader {
    uint32_t magic;
    uint32_t fourCC;
    uint16_t width;
    uint16_t height;
};
static_assert(sizeof(AtexHeader) == 12);

struct AtexLevel {
    uint32_t bytes; // the record with this header
    uint32_t flags;
};
static_assert(sizeof(AtexLevel) == 8);

// 1 when the data is an ATEX or ATTX file of an acceptable size; else 0 and the outputs
// untouched. Trailing data after the last possible level is ignored.
uint32_t ImgAtexReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                           uint32_t* levels);
// Fills levels 0 .. levels - 1 of an image allocated for the format (ImgMemAlloc).
// palette must be null. 0 when a level record is malformed (levels before it are
// filled, the rest untouched); never reads past the data or writes past a level.
uint32_t ImgAtexDecode(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                       uint32_t levels, uint8_t* const* bits, uint32_t* palette);
// Replaces the output's content with the file; 0 (output untouched) for a format that
// is not compressed, a side of 0 or 65,536 or more, or no levels.
uint32_t ImgAtexEncode(uint8_t* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                       uint32_t magic, TArray<uint8_t>* output);

// Writers of the extensions "atex" and "attx" (palette unused).
uint32_t ImgAtexWrite(uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                      const Coord2u& dims, uint32_t levels, TArray<uint8_t>* output);
uint32_t ImgAttxWrite(uint8_t* const* bits, const uint32_t* palette, uint32_t format,
                      const Coord2u& dims, uint32_t levels, TArray<uint8_t>* output);

// Rebuilds the whole mip chain of an ATEX file that holds only its base level (a DXTN
// file may hold more) and writes it as ATEX into the output. With a state slot the
// work is split: the first call loads, each later call does one step (the conversion
// to ARGB, one scaled level, one compressed level, the save); the last call frees the
// state and clears the slot, so the caller calls again while *state is not null.
// A null slot does everything in one call. 0 on failure (the slot cleared).
struct ImgAtexBloatState;
uint32_t ImgAtexBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output,
                      ImgAtexBloatState** state);

// Whether a block of a 64 x 64-block level is a terrain border block.
inline bool ImgAtexIsBorderBlock(uint32_t column, uint32_t row) {
    return ((TERRAIN_BORDERS >> (column & 31)) & 1) || ((TERRAIN_BORDERS >> (row & 31)) & 1);
}
