// Image memory: a mip chain of one pixel format in a single memory block.
//
// Plane image: levelSlots level pointers (slot i points at level i; the slots past the
// last level are null), the 1,024-byte palette when one was asked for, then the levels
// smallest first, each on a 4-byte boundary. The image is handed around as the
// pointer to its slot array. Because the smallest level comes first, base levels can
// be added at or cut from the end of the block without moving the others.
//
// Cube image: six face pointers, then six faces of equal size, each laid out as a
// plane image without palette.
//
// Release either kind with MemFree. A levels argument of 0, or more than the full
// chain, means the full chain.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t IMG_PALETTE_BYTES = 1024;
constexpr uint32_t IMG_CUBE_FACES = 6;

// max(levels + 5, 12): always more than levels.
inline uint32_t ImgMemCalcLevelSlots(uint32_t levels) {
    return levels + 5 > 12 ? levels + 5 : 12;
}

// slotBytes = levelSlots pointers, paletteBytes = 1,024 or 0, dataBytes = the levels'
// sizes each rounded up to 4. Asserts "levelSlots > levels".
void ImgMemCalcSizes(uint32_t bitCount, const Coord2u& blockSize, const Coord2u& dims,
                     uint32_t levels, uint32_t levelSlots, bool withPalette, uint64_t* slotBytes,
                     uint64_t* paletteBytes, uint64_t* dataBytes);
// Points slot levels - 1 at block + firstOffset and each larger level after the
// previous one; clears slots levels .. levelSlots - 1.
void ImgMemSetLevelPointers(uint8_t** block, uint32_t bitCount, const Coord2u& blockSize,
                            const Coord2u& dims, uint32_t levels, uint32_t levelSlots,
                            uint64_t firstOffset);

// With a palette out-pointer, room for a palette is made and its address given there.
uint8_t** ImgMemAllocBits(uint32_t bitCount, const Coord2u& blockSize, const Coord2u& dims,
                          uint32_t levels, uint32_t** palette);
// A format without IMG_FMT_PALETTED gets no palette (and a null one given back).
uint8_t** ImgMemAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette);
uint8_t*** ImgMemAllocCubeBits(uint32_t bitCount, const Coord2u& blockSize, const Coord2u& dims,
                               uint32_t levels);
uint8_t*** ImgMemAllocCube(uint32_t format, const Coord2u& dims, uint32_t levels);

// Sets the level count for the new base dimensions, keeping the pixels of the levels
// the old and new chain share at their small end. Resizes in place when the block
// allows it, else moves to a new block (the old one is freed). Never fails. For images
// without palette.
uint8_t** ImgMemResizeBits(uint8_t** image, uint32_t bitCount, const Coord2u& blockSize,
                           const Coord2u& dims, uint32_t levels);
uint8_t** ImgMemResize(uint8_t** image, uint32_t format, const Coord2u& dims, uint32_t levels);

// Whether the block is laid out as an image of these dimensions and levels (up to
// 4,096 spare bytes allowed). A null image gives false.
bool ImgMemValidateBits(uint8_t* const* image, uint32_t bitCount, const Coord2u& blockSize,
                        const Coord2u& dims, uint32_t levels, bool withPalette);
// The palette is expected only for a paletted format with withPalette set.
bool ImgMemValidate(uint8_t* const* image, uint32_t format, const Coord2u& dims, uint32_t levels,
                    bool withPalette);
bool ImgMemValidateCubeBits(uint8_t** const* image, uint32_t bitCount, const Coord2u& blockSize,
                            const Coord2u& dims, uint32_t levels);
bool ImgMemValidateCube(uint8_t** const* image, uint32_t format, const Coord2u& dims,
                        uint32_t levels);

// Test seam (never armed by the product): replaces the in-place-only reallocation of
// ImgMemResizeBits; null restores it.
void ImgMemTestSetInPlaceProc(void* (*proc)(void* block, size_t bytes));
