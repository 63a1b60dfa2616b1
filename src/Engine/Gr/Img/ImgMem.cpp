// Image blocks: allocation, level layout, base-level resizing and the layout check.
#include "Engine/Gr/Img/ImgMem.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Lays out an image as one heap block: a slot array with a pointer for each level and at least one
// null after them, then an optional palette, then the pixels from the smallest level to the
// largest. A cube block starts with six face pointers, followed by six such parts without
// palettes. One size calculation and one pointer order serve allocation, resizing and validation,
// so these must change together. The smallest level comes first so that the base level can be
// added or dropped at the end of the block.
constexpr uint64_t IMG_PTR_BYTES = sizeof(void*);
// How much larger than its layout a block may be and still pass validation.
constexpr uint64_t IMG_SPARE_BYTES = 4096;

// Stands in for the in-place reallocation when set; null means the heap is used.
void* (*s_memInPlaceProc)(void* block, size_t bytes);

// Up to the next multiple of 4: 2 gives 4, 5 gives 8, and 8 stays 8.
uint64_t IImgMemRound4(uint64_t bytes) {
    return (bytes + 3) & ~uint64_t(3);
}

// Cube faces start on pointer boundaries, so that each face's slot array is aligned;
// with 4-byte pointers this is the plain sum.
uint64_t IImgMemRoundPtr(uint64_t bytes) {
    return (bytes + IMG_PTR_BYTES - 1) & ~(IMG_PTR_BYTES - 1);
}

// Zero, or more levels than the size allows, means the full chain. Each public entry that takes a
// level count clamps it this way before using it, so allocation and validation agree on what such
// a count means.
uint32_t IImgMemClampLevels(const Coord2u& dims, uint32_t levels) {
    uint32_t full = ImgCalcLevelCount(dims);
    ASSERT_MSG(full, "levels");
    return levels && levels <= full ? levels : full;
}

void IImgMemCheckBlockSize(const Coord2u& blockSize) {
    ASSERT_MSG(MathIsPow2(blockSize.x), "MathIsPow2(blockSize.x)");
    ASSERT_MSG(MathIsPow2(blockSize.y), "MathIsPow2(blockSize.y)");
}

void IImgMemCheckFormat(uint32_t format) {
    ASSERT_MSG(format < GR_FORMATS, "format < GR_FORMATS");
}

void* IImgMemAllocBlock(uint64_t bytes) {
    // The heap's own limit, checked before the size could be cut to a 32-bit size_t.
    ASSERT_MSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    return MemAlloc(size_t(bytes));
}

// Each level is rounded by itself, just as the pointers are placed, so the sum is where the last
// level's padding ends. The sum is 64-bit so that the heap limit can be checked before any cut.
uint64_t IImgMemDataBytes(uint32_t bitCount, const Coord2u& blockSize, const Coord2u& dims,
                          uint32_t levels) {
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < levels; ++level)
        bytes += IImgMemRound4(ImgCalcLevelSize(bitCount, blockSize, dims, level));
    return bytes;
}

// Works on addresses as unsigned numbers, since a pointer under test may lie outside the block.
// One below the base wraps to a huge offset and so fails the comparisons made with it.
uint64_t IImgMemOffset(const void* base, const void* p) {
    return uint64_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base));
}

// Whether the level pointers and spare slots of one slot array match the layout that
// starts at firstOffset (measured from the slot array).
bool IImgMemCheckLevels(uint8_t* const* slots, uint32_t bitCount, const Coord2u& blockSize,
                        const Coord2u& dims, uint32_t levels, uint32_t levelSlots,
                        uint64_t firstOffset) {
    uint64_t offset = firstOffset;
    // Runs from the smallest level to level 0, as the data lies. Only the slots are read, never
    // the pixels, so a wrong pointer is not followed.
    for (uint32_t level = levels; level-- > 0;) {
        if (IImgMemOffset(slots, slots[level]) != offset)
            return false;
        offset += IImgMemRound4(ImgCalcLevelSize(bitCount, blockSize, dims, level));
    }
    // These nulls matter: the resize counts levels up to the first null.
    for (uint32_t slot = levels; slot < levelSlots; ++slot) {
        if (slots[slot])
            return false;
    }
    return true;
}

// The slot count implied by the smallest level's offset from the slot array, past
// skipBytes; 0 when the offset cannot belong to an image of this many levels.
uint32_t IImgMemSlotsFromOffset(uint64_t offset, uint64_t skipBytes, uint32_t levels) {
    if (offset < skipBytes)
        return 0;
    // An offset that is not a whole number of slots is rounded down here and then fails the exact
    // comparison with the recomputed layout. With 8-byte pointers, an offset of 64 and nothing to
    // skip give 8 slots.
    uint64_t slots = (offset - skipBytes) / IMG_PTR_BYTES;
    // More slots than levels leaves room for the closing null; the upper bound makes the cut to 32
    // bits lossless.
    return slots > levels && slots <= MAX_ALLOC / IMG_PTR_BYTES ? uint32_t(slots) : 0;
}

} // namespace

void ImgMemCalcSizes(uint32_t bitCount, const Coord2u& blockSize, const Coord2u& dims,
                     uint32_t levels, uint32_t levelSlots, bool withPalette, uint64_t* slotBytes,
                     uint64_t* paletteBytes, uint64_t* dataBytes) {
    IImgMemCheckBlockSize(blockSize);
    // At least one slot must remain for the null that ends the level list.
    ASSERT_MSG(levelSlots > levels, "levelSlots > levels");
    *slotBytes = levelSlots * IMG_PTR_BYTES;
    *paletteBytes = withPalette ? IMG_PALETTE_BYTES : 0;
    *dataBytes = IImgMemDataBytes(bitCount, blockSize, dims, levels);
}

void ImgMemSetLevelPointers(uint8_t** block, uint32_t bitCount, const Coord2u& blockSize,
                            const Coord2u& dims, uint32_t levels, uint32_t levelSlots,
                            uint64_t firstOffset) {
    IImgMemCheckBlockSize(blockSize);
    uint8_t* base = reinterpret_cast<uint8_t*>(block);
    uint64_t offset = firstOffset;
    // With a first offset of 64 and level sizes 128, 32, 8 and 2, level 3 lands at 64, level 2 at
    // 68 (2 rounded up to 4), level 1 at 76 and level 0 at 108; the data ends at 236.
    for (uint32_t level = levels; level-- > 0;) {
        block[level] = base + offset;
        offset += IImgMemRound4(ImgCalcLevelSize(bitCount, blockSize, dims, level));
    }
    for (uint32_t slot = levels; slot < levelSlots; ++slot)
        block[slot] = nullptr;
}

// Makes the whole image one allocation, so a single free releases pointers, palette and pixels.
// Asking for the palette pointer is what reserves room for a palette.
uint8_t** ImgMemAllocBits(uint32_t bitCount, const Coord2u& blockSize, const Coord2u& dims,
                          uint32_t levels, uint32_t** palette) {
    IImgMemCheckBlockSize(blockSize);
    levels = IImgMemClampLevels(dims, levels);
    uint32_t levelSlots = ImgMemCalcLevelSlots(levels);
    uint64_t slotBytes, paletteBytes, dataBytes;
    ImgMemCalcSizes(bitCount, blockSize, dims, levels, levelSlots, palette != nullptr, &slotBytes,
                    &paletteBytes, &dataBytes);
    auto block = static_cast<uint8_t**>(IImgMemAllocBlock(slotBytes + paletteBytes + dataBytes));
    ImgMemSetLevelPointers(block, bitCount, blockSize, dims, levels, levelSlots,
                           slotBytes + paletteBytes);
    if (palette)
        *palette = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(block) + slotBytes);
    return block;
}

uint8_t** ImgMemAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette) {
    IImgMemCheckFormat(format);
    Coord2u blockSize;
    ImgFmtGetBlockDims(&blockSize, format);
    bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
    // The caller's pointer is cleared for formats without a palette, so it never keeps an old
    // value.
    if (palette && !paletted)
        *palette = nullptr;
    return ImgMemAllocBits(ImgFmtGetBitCount(format), blockSize, dims, levels,
                           paletted ? palette : nullptr);
}

uint8_t*** ImgMemAllocCubeBits(uint32_t bitCount, const Coord2u& blockSize, const Coord2u& dims,
                               uint32_t levels) {
    IImgMemCheckBlockSize(blockSize);
    levels = IImgMemClampLevels(dims, levels);
    uint32_t levelSlots = ImgMemCalcLevelSlots(levels);
    uint64_t slotBytes, paletteBytes, dataBytes;
    ImgMemCalcSizes(bitCount, blockSize, dims, levels, levelSlots, false, &slotBytes, &paletteBytes,
                    &dataBytes);
    ASSERT_MSG(!paletteBytes, "!paletteBytes");
    // Rounding the size of a face keeps the slots of the next face aligned, because level data
    // ends only on a multiple of 4.
    uint64_t faceBytes = IImgMemRoundPtr(slotBytes + dataBytes);
    auto block = static_cast<uint8_t***>(
        IImgMemAllocBlock(IMG_CUBE_FACES * IMG_PTR_BYTES + IMG_CUBE_FACES * faceBytes));
    uint8_t* base = reinterpret_cast<uint8_t*>(block);
    for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face) {
        auto slots =
            reinterpret_cast<uint8_t**>(base + IMG_CUBE_FACES * IMG_PTR_BYTES + face * faceBytes);
        block[face] = slots;
        // The offset counts from the face's own slots, so each face reads like a plain image
        // without a palette.
        ImgMemSetLevelPointers(slots, bitCount, blockSize, dims, levels, levelSlots, slotBytes);
    }
    return block;
}

uint8_t*** ImgMemAllocCube(uint32_t format, const Coord2u& dims, uint32_t levels) {
    IImgMemCheckFormat(format);
    // The cube layout has no room for a palette.
    ASSERT_MSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
               "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    Coord2u blockSize;
    ImgFmtGetBlockDims(&blockSize, format);
    return ImgMemAllocCubeBits(ImgFmtGetBitCount(format), blockSize, dims, levels);
}

// Adds or drops levels at the large end while the smaller ones keep their pixels. The size and
// level count are those of the new image, and its small levels must match the old ones in size.
// The result replaces the caller's pointer, as the old block may have been freed. Pixels of added
// levels are not written here.
uint8_t** ImgMemResizeBits(uint8_t** image, uint32_t bitCount, const Coord2u& blockSize,
                           const Coord2u& dims, uint32_t levels) {
    IImgMemCheckBlockSize(blockSize);
    levels = IImgMemClampLevels(dims, levels);
    uint32_t prevLevels = 0;
    while (image[prevLevels])
        ++prevLevels;
    ASSERT_MSG(prevLevels, "prevLevels");
    if (levels == prevLevels)
        return image;

    // Level sizes depend only on each level's own dimensions, so every kept level is
    // already where the new layout puts it: growing appends at the end of the block,
    // shrinking cuts the end off.
    uint64_t slots = IImgMemOffset(image, image[prevLevels - 1]) / IMG_PTR_BYTES;
    // The slot array cannot grow in place, since the pixels start right behind it. So the block is
    // kept only if its slots hold the new levels and a null.
    if (slots >= uint64_t(levels) + 1) {
        uint64_t bytes =
            slots * IMG_PTR_BYTES + IImgMemDataBytes(bitCount, blockSize, dims, levels);
        ASSERT_MSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
        // The block may change its length but not its address. If that fails, the image is still
        // whole and is copied below.
        void* same = s_memInPlaceProc ? s_memInPlaceProc(image, size_t(bytes))
                                      : MemRealloc(image, size_t(bytes), MEM_FLAG_IN_PLACE_ONLY);
        if (same) {
            // The level numbers shift though the pixels do not move: after one level is added, the
            // old level 0 is level 1. The old slot count is passed on because it fixes where the
            // data starts.
            ImgMemSetLevelPointers(image, bitCount, blockSize, dims, levels, uint32_t(slots),
                                   slots * IMG_PTR_BYTES);
            return image;
        }
    }

    uint8_t** moved = ImgMemAllocBits(bitCount, blockSize, dims, levels, nullptr);
    if (levels > prevLevels) {
        uint32_t added = levels - prevLevels;
        // Growing from 3 levels to 5 copies old levels 0 to 2 into new levels 2 to 4.
        for (uint32_t level = added; level < levels; ++level)
            MemCopy(moved[level], image[level - added],
                    ImgCalcLevelSize(bitCount, blockSize, dims, level));
    } else {
        uint32_t dropped = prevLevels - levels;
        // Shrinking from 5 levels to 3 copies old levels 2 to 4 into new levels 0 to 2.
        for (uint32_t level = 0; level < levels; ++level)
            MemCopy(moved[level], image[level + dropped],
                    ImgCalcLevelSize(bitCount, blockSize, dims, level));
    }
    MemFree(image);
    return moved;
}

uint8_t** ImgMemResize(uint8_t** image, uint32_t format, const Coord2u& dims, uint32_t levels) {
    IImgMemCheckFormat(format);
    // The resize takes everything before the smallest level for slots, so a palette in between
    // would be counted as slots.
    ASSERT_MSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
               "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    Coord2u blockSize;
    ImgFmtGetBlockDims(&blockSize, format);
    return ImgMemResizeBits(image, ImgFmtGetBitCount(format), blockSize, dims, levels);
}

// Works out the slot count from the smallest level's pointer, recomputes the layout from it, and
// compares block size, level pointers and spare slots. The pixels themselves are not looked at.
bool ImgMemValidateBits(uint8_t* const* image, uint32_t bitCount, const Coord2u& blockSize,
                        const Coord2u& dims, uint32_t levels, bool withPalette) {
    IImgMemCheckBlockSize(blockSize);
    if (!image)
        return false;
    levels = IImgMemClampLevels(dims, levels);
    uint64_t size = MemSize(image);
    // The block must be larger than its smallest possible slot array before a slot is read.
    if ((uint64_t(levels) + 1) * IMG_PTR_BYTES >= size)
        return false;
    uint64_t paletteBytes = withPalette ? IMG_PALETTE_BYTES : 0;
    // A smallest level pointer that leaves no room for the slots is a mismatch too.
    uint32_t levelSlots =
        IImgMemSlotsFromOffset(IImgMemOffset(image, image[levels - 1]), paletteBytes, levels);
    if (!levelSlots)
        return false;
    uint64_t slotBytes, dataBytes;
    ImgMemCalcSizes(bitCount, blockSize, dims, levels, levelSlots, withPalette, &slotBytes,
                    &paletteBytes, &dataBytes);
    uint64_t needed = slotBytes + paletteBytes + dataBytes;
    // The heap may report more than was asked for, so a limited excess is accepted; a shortage is
    // not.
    if (size < needed || size > needed + IMG_SPARE_BYTES)
        return false;
    return IImgMemCheckLevels(image, bitCount, blockSize, dims, levels, levelSlots,
                              slotBytes + paletteBytes);
}

bool ImgMemValidate(uint8_t* const* image, uint32_t format, const Coord2u& dims, uint32_t levels,
                    bool withPalette) {
    IImgMemCheckFormat(format);
    Coord2u blockSize;
    ImgFmtGetBlockDims(&blockSize, format);
    // A palette is expected only when the caller says so and the format has one.
    bool palette = withPalette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
    return ImgMemValidateBits(image, ImgFmtGetBitCount(format), blockSize, dims, levels, palette);
}

bool ImgMemValidateCubeBits(uint8_t** const* image, uint32_t bitCount, const Coord2u& blockSize,
                            const Coord2u& dims, uint32_t levels) {
    IImgMemCheckBlockSize(blockSize);
    if (!image)
        return false;
    levels = IImgMemClampLevels(dims, levels);
    uint64_t size = MemSize(image);
    // Seven is the six face pointers and one closing null. Passing this also puts the slot of face
    // 0 read below inside the block.
    if ((uint64_t(levels) + 7) * IMG_PTR_BYTES >= size)
        return false;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(image);
    uint64_t facesStart = IMG_CUBE_FACES * IMG_PTR_BYTES;
    // Face 0 is read only once it is known to lie in the block.
    if (IImgMemOffset(base, image[0]) != facesStart)
        return false;
    uint32_t levelSlots =
        IImgMemSlotsFromOffset(IImgMemOffset(base, image[0][levels - 1]), facesStart, levels);
    if (!levelSlots)
        return false;
    uint64_t slotBytes, paletteBytes, dataBytes;
    ImgMemCalcSizes(bitCount, blockSize, dims, levels, levelSlots, false, &slotBytes, &paletteBytes,
                    &dataBytes);
    // Must round as the allocation does, or the faces after the first would seem misplaced.
    uint64_t faceBytes = IImgMemRoundPtr(slotBytes + dataBytes);
    uint64_t needed = facesStart + IMG_CUBE_FACES * faceBytes;
    if (size < needed || size > needed + IMG_SPARE_BYTES)
        return false;
    for (uint32_t face = 0; face < IMG_CUBE_FACES; ++face) {
        // The face pointer is checked before its slots are read, so a wrong one is not followed.
        if (IImgMemOffset(base, image[face]) != facesStart + face * faceBytes)
            return false;
        if (!IImgMemCheckLevels(image[face], bitCount, blockSize, dims, levels, levelSlots,
                                slotBytes))
            return false;
    }
    return true;
}

bool ImgMemValidateCube(uint8_t** const* image, uint32_t format, const Coord2u& dims,
                        uint32_t levels) {
    IImgMemCheckFormat(format);
    ASSERT_MSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
               "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    Coord2u blockSize;
    ImgFmtGetBlockDims(&blockSize, format);
    return ImgMemValidateCubeBits(image, ImgFmtGetBitCount(format), blockSize, dims, levels);
}

// Null brings back the heap's own in-place reallocation.
void ImgMemTestSetInPlaceProc(void* (*proc)(void* block, size_t bytes)) {
    s_memInPlaceProc = proc;
}
