/*
 * Checks the size arithmetic for mip levels and the single-block images built on it. An image is
 * one heap block: an array of level pointers padded with null slots, an optional palette, then the
 * pixels from the smallest level to the largest. Because the base level comes last, a resize can
 * drop or add it at the end of the block while the smaller levels stay put. The tests measure this
 * layout by byte offsets, damage it to see validation refuse it, and resize it with a replaceable
 * in-place heap function that picks the growing or the copying path.
 */
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include "Base/Rtl/Mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::HasSubstr;

// Slot offsets are counted in pointers, so the expectations hold for 32-bit and 64-bit builds.
constexpr size_t MEM_PTR = sizeof(void*);

// The result is unsigned: a pointer below the base gives a huge offset and fails the comparison.
size_t MemOffsetOf(const void* base, const void* p) {
    return size_t(static_cast<const uint8_t*>(p) - static_cast<const uint8_t*>(base));
}

// The larger side decides. The cases follow its bit length, plus one when the bit below the top
// one is set: 5 is 101 and gives 3, while 6 is 110 and gives 4. In the same way 95 gives 7 and 96
// gives 8. The largest 32-bit side therefore gives 33, more than its number of bits.
TEST(ImgCalc, LevelCount) {
    struct Case {
        Coord2u dims;
        uint32_t levels;
    } cases[] = {
        {{1, 1}, 1},      {{2, 2}, 2},  {{3, 3}, 3},  {{5, 5}, 3},           {{6, 6}, 4},
        {{7, 1}, 4},      {{12, 1}, 5}, {{1, 12}, 5}, {{256, 256}, 9},       {{256, 1}, 9},
        {{4096, 64}, 13}, {{96, 4}, 8}, {{95, 4}, 7}, {{0xFFFFFFFF, 1}, 33},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgCalcLevelCount(c.dims), c.levels) << c.dims.x << "x" << c.dims.y;
}

// Sides halve per level and stop at 1, even for level 40, where a plain 32-bit shift would be
// undefined. Block formats round up to whole blocks: 6x6 in DXT1 takes 2x2 blocks of 8 bytes, so
// 32. Rows are not padded: 5x3 in RGB 888 is 15 * 3 = 45 bytes.
TEST(ImgCalc, LevelSize) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t level, bytes;
    } cases[] = {
        {GR_FORMAT_DXT1, {4, 4}, 0, 8},
        {GR_FORMAT_DXT1, {1, 1}, 0, 8},
        {GR_FORMAT_DXT5, {2, 1}, 0, 16},
        {GR_FORMAT_DXT1, {6, 6}, 0, 32},
        {GR_FORMAT_DXT5, {64, 16}, 3, 32},
        {GR_FORMAT_ARGB_8888, {256, 256}, 3, 4096},
        {GR_FORMAT_ARGB_8888, {256, 256}, 8, 4},
        {GR_FORMAT_ARGB_8888, {256, 256}, 40, 4},
        {GR_FORMAT_RGB_888, {5, 3}, 0, 45},
        {GR_FORMAT_P_8, {16, 16}, 0, 256},
        {GR_FORMAT_ARGB_4444, {16, 2}, 2, 8},
        // 2^34 bytes: the size is cut to 32 bits; readers check sizes from files first.
        {GR_FORMAT_ARGB_8888, {65536, 65536}, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgCalcFormatLevelSize(c.format, c.dims, c.level), c.bytes)
            << c.format << " " << c.dims.x << "x" << c.dims.y << " level " << c.level;
}

// A level count of 0 asks for the full chain, which is 9 levels for 256x256.
TEST(ImgMem, AllocFullChainSmallestFirst) {
    // A non-null start value shows that the pointer is cleared for a format without a palette.
    uint32_t* palette = reinterpret_cast<uint32_t*>(1);
    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB_8888, {256, 256}, 0, &palette);
    EXPECT_EQ(palette, nullptr);
    // 9 levels in 14 slots; level 8 right after them, level 0 last.
    EXPECT_EQ(MemOffsetOf(image, image[8]), 14 * MEM_PTR);
    // The unused slots must be null, since a null slot marks the end of the chain.
    for (uint32_t slot = 9; slot < 14; ++slot)
        EXPECT_EQ(image[slot], nullptr) << slot;
    size_t offset = 14 * MEM_PTR;
    // Counts from level 8 down to 0, the order of the levels in memory, adding up the sizes passed
    // so far.
    for (uint32_t level = 9; level-- > 0;) {
        EXPECT_EQ(MemOffsetOf(image, image[level]), offset) << level;
        uint32_t side = 256 >> level;
        offset += size_t(side) * side * 4;
    }
    // 262144 is 256 * 256 * 4, the base level, which ends the used part of the block.
    EXPECT_EQ(MemOffsetOf(image, image[0]) + 262144, offset);
    // Not an equality, because the heap may report a rounded-up size.
    EXPECT_GE(MemSize(image), offset);
    EXPECT_TRUE(ImgMemValidate(image, GR_FORMAT_ARGB_8888, {256, 256}, 0, false));
    // 0 and the explicit full count describe the same image.
    EXPECT_TRUE(ImgMemValidate(image, GR_FORMAT_ARGB_8888, {256, 256}, 9, false));
    // Writing every level touches only the block (the sanitizers watch the edges).
    for (uint32_t level = 0; level < 9; ++level)
        MemSet(image[level], uint8_t(level),
               ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, {256, 256}, level));
    MemFree(image);
}

TEST(ImgMem, AllocWithPalette) {
    uint32_t* palette = nullptr;
    uint8_t** image = ImgMemAlloc(GR_FORMAT_P_8, {16, 16}, 1, &palette);
    // The palette sits between the slots and the first pixels.
    EXPECT_EQ(MemOffsetOf(image, palette), 12 * MEM_PTR);
    // 1024 bytes are 256 palette entries of 4 bytes.
    EXPECT_EQ(MemOffsetOf(image, image[0]), 12 * MEM_PTR + 1024);
    EXPECT_EQ(image[1], nullptr);
    EXPECT_TRUE(ImgMemValidate(image, GR_FORMAT_P_8, {16, 16}, 1, true));
    // The palette flag has to agree with the layout; validation does not work it out from the
    // format.
    EXPECT_FALSE(ImgMemValidate(image, GR_FORMAT_P_8, {16, 16}, 1, false));
    MemFree(image);

    // A paletted format without a palette out-pointer gets no palette.
    image = ImgMemAlloc(GR_FORMAT_P_8, {16, 16}, 1, nullptr);
    EXPECT_EQ(MemOffsetOf(image, image[0]), 12 * MEM_PTR);
    EXPECT_TRUE(ImgMemValidate(image, GR_FORMAT_P_8, {16, 16}, 1, false));
    MemFree(image);
}

// A request above the full chain is cut to it, so 20 becomes 7 for 64x64. A smaller request such
// as 3 is kept.
TEST(ImgMem, LevelCountsAndBlockSizes) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t asked, levels;
    } cases[] = {
        {GR_FORMAT_DXT1, {1, 1}, 0, 1},        {GR_FORMAT_DXT1, {6, 6}, 0, 4},
        {GR_FORMAT_DXT5, {2, 1}, 0, 2},        {GR_FORMAT_ARGB_8888, {64, 64}, 20, 7},
        {GR_FORMAT_ARGB_8888, {64, 64}, 3, 3}, {GR_FORMAT_RGB_888, {5, 3}, 0, 3},
        {GR_FORMAT_DXT1, {4096, 4}, 0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.dims.x << "x" << c.dims.y);
        uint8_t** image = ImgMemAlloc(c.format, c.dims, c.asked, nullptr);
        uint32_t count = 0;
        // Ends safely only because at least one slot after the last level is null.
        while (image[count])
            ++count;
        EXPECT_EQ(count, c.levels);
        // The smallest level starts right after the slots when there is no palette.
        EXPECT_EQ(MemOffsetOf(image, image[count - 1]), ImgMemCalcLevelSlots(count) * MEM_PTR);
        // Every level on a 4-byte boundary, each directly after the next smaller.
        for (uint32_t level = count - 1; level > 0; --level) {
            // Sizes are rounded up to a multiple of 4 before the next level starts: the 1x1 level
            // of RGB 888 has 3 bytes, and (3 + 3) & ~3 gives 4.
            uint32_t bytes = ImgCalcFormatLevelSize(c.format, c.dims, level);
            EXPECT_EQ(MemOffsetOf(image[level], image[level - 1]), size_t((bytes + 3) & ~3u));
        }
        // Takes the requested count and not the counted one, so validation must apply the same cut
        // as allocation.
        EXPECT_TRUE(ImgMemValidate(image, c.format, c.dims, c.asked, false));
        MemFree(image);
    }
}

// A block laid out by hand for 32x32 ARGB 8888 with 3 levels and 12 slots, with
// extra bytes at the end.
uint8_t** MemBuildImage(size_t extra) {
    // The levels are 32x32, 16x16 and 8x8 at 4 bytes a pixel, 5376 bytes together.
    size_t needed = 12 * MEM_PTR + (4096 + 1024 + 256);
    auto image = static_cast<uint8_t**>(MemAlloc(needed + extra));
    // The last argument is the offset of the first pixel byte, here straight after the 12 slots.
    ImgMemSetLevelPointers(image, 32, {1, 1}, {32, 32}, 3, 12, 12 * MEM_PTR);
    return image;
}

TEST(ImgMem, ValidateAllowsUpTo4096SpareBytes) {
    for (size_t extra : {size_t(0), size_t(1), size_t(4096)}) {
        uint8_t** image = MemBuildImage(extra);
        // MemSize may round up; only sizes the heap reports exactly count here.
        if (MemSize(image) == 12 * MEM_PTR + 5376 + extra) {
            EXPECT_TRUE(ImgMemValidateBits(image, 32, {1, 1}, {32, 32}, 3, false)) << extra;
        }
        MemFree(image);
    }
    // 64 bytes over the limit. A heap that rounds up only adds to the excess, so no size check is
    // needed first.
    uint8_t** image = MemBuildImage(4096 + 64);
    EXPECT_FALSE(ImgMemValidateBits(image, 32, {1, 1}, {32, 32}, 3, false));
    MemFree(image);
}

TEST(ImgMem, ValidateRefusesMismatches) {
    uint8_t** image = MemBuildImage(0);
    // Shows that the image is valid to begin with, so each refusal below comes from the one
    // argument that differs.
    ASSERT_TRUE(ImgMemValidateBits(image, 32, {1, 1}, {32, 32}, 3, false));
    // Other dimensions, level counts, bit counts or a palette that is not there.
    EXPECT_FALSE(ImgMemValidateBits(image, 32, {1, 1}, {32, 16}, 3, false));
    EXPECT_FALSE(ImgMemValidateBits(image, 32, {1, 1}, {32, 32}, 2, false));
    EXPECT_FALSE(ImgMemValidateBits(image, 32, {1, 1}, {32, 32}, 4, false));
    EXPECT_FALSE(ImgMemValidateBits(image, 16, {1, 1}, {32, 32}, 3, false));
    EXPECT_FALSE(ImgMemValidateBits(image, 32, {1, 1}, {32, 32}, 3, true));
    // A null image is refused without being read.
    EXPECT_FALSE(ImgMemValidateBits(nullptr, 32, {1, 1}, {32, 32}, 3, false));

    // One change to a single pointer slot, applied and undone in turn. The smallest level lies 12
    // pointers into the block, so moving it back by 10 lands inside the slot array and by 20 lands
    // 8 pointers before the block.
    struct Damage {
        const char* what;
        uint32_t slot;
        ptrdiff_t move; // bytes, or 0 to set a spare slot
    } damages[] = {
        {"level 0 moved", 0, 4},
        {"level 1 moved", 1, -4},
        {"smallest level moved up", 2, 4},
        {"smallest level moved into the slots", 2, -ptrdiff_t(MEM_PTR) * 10},
        {"smallest level before the block", 2, -ptrdiff_t(MEM_PTR) * 20},
        {"spare slot set", 3, 0},
        {"last spare slot set", 11, 0},
    };
    for (const Damage& d : damages) {
        uint8_t* saved = image[d.slot];
        // A spare slot is null, so there is nothing to move; it gets a pointer that would be fine
        // in slot 0.
        image[d.slot] = d.move ? saved + d.move : image[0];
        EXPECT_FALSE(ImgMemValidateBits(image, 32, {1, 1}, {32, 32}, 3, false)) << d.what;
        // Put back before the next case, so damages never add up and hide one another.
        image[d.slot] = saved;
    }
    // Confirms that the slots were restored and the refusals came from the damage alone.
    EXPECT_TRUE(ImgMemValidateBits(image, 32, {1, 1}, {32, 32}, 3, false));
    MemFree(image);
}

TEST(ImgMem, ValidateRefusesABlockOneByteShort) {
    size_t needed = 12 * MEM_PTR + 5376;
    // One byte less than the three levels need.
    auto image = static_cast<uint8_t**>(MemAlloc(needed - 1));
    if (MemSize(image) >= needed)
        GTEST_SKIP() << "the heap rounds block sizes up";
    // The level pointers are set for the full size; only the block is short.
    ImgMemSetLevelPointers(image, 32, {1, 1}, {32, 32}, 3, 12, 12 * MEM_PTR);
    EXPECT_FALSE(ImgMemValidateBits(image, 32, {1, 1}, {32, 32}, 3, false));
    MemFree(image);
}

// Fills each level with bytes that name the level's side.
void MemFillLevels(uint8_t** image, uint32_t format, Coord2u dims, uint32_t levels) {
    // The side stays with the pixels when a resize shifts the level numbers: side 64 is level 1 of
    // a 128x128 image and level 0 of a 64x64 one. Only the low byte is stored, so sides of 256 and
    // above that are powers of two fill with 0.
    for (uint32_t level = 0; level < levels; ++level)
        MemSet(image[level], uint8_t(ImgCalcLevelSide(dims.x, level)),
               ImgCalcFormatLevelSize(format, dims, level));
}

// Compares levels with the pattern of MemFillLevels, worked out from the new dimensions. The first
// argument skips base levels that a resize has added, whose content is not defined by the old
// image.
void MemExpectLevels(uint8_t** image, uint32_t format, Coord2u dims, uint32_t first,
                     uint32_t levels) {
    for (uint32_t level = first; level < levels; ++level) {
        uint32_t bytes = ImgCalcFormatLevelSize(format, dims, level);
        std::vector<uint8_t> want(bytes, uint8_t(ImgCalcLevelSide(dims.x, level)));
        EXPECT_EQ(MemCmp(image[level], want.data(), bytes), 0) << "level " << level;
    }
}

// An in-place heap that keeps a block's room when it shrinks, so that growing back
// always succeeds.
void* MemKeepRoom(void* block, size_t bytes) {
    // The block itself is never changed, so MemSize keeps reporting the original size after a
    // shrink.
    return MemSize(block) >= bytes ? block : nullptr;
}
// Null reports that the block cannot be resized in place, which forces the copying path.
void* MemNeverInPlace(void*, size_t) {
    return nullptr;
}

// Replaces the in-place heap function for one test. The destructor sets it back to null even when
// a failed assertion leaves the test early; otherwise later tests would run on the replacement.
struct MemSeamGuard {
    explicit MemSeamGuard(void* (*proc)(void*, size_t)) { ImgMemTestSetInPlaceProc(proc); }
    ~MemSeamGuard() { ImgMemTestSetInPlaceProc(nullptr); }
};

TEST(ImgMem, ResizeInPlaceKeepsLevelsWhereTheyAre) {
    MemSeamGuard seam(MemKeepRoom);
    const uint32_t fmt = GR_FORMAT_ARGB_8888;
    uint8_t** image = ImgMemAlloc(fmt, {128, 128}, 4, nullptr);
    // Copies the four level pointers, because the resize rewrites the slots in the image.
    std::vector<uint8_t*> at(image, image + 4);
    MemFillLevels(image, fmt, {128, 128}, 4);

    // Dropping the base level: same block, the other levels untouched.
    uint8_t** shrunk = ImgMemResize(image, fmt, {64, 64}, 3);
    ASSERT_EQ(shrunk, image);
    for (uint32_t level = 0; level < 3; ++level)
        EXPECT_EQ(shrunk[level], at[level + 1]) << level;
    // The old last slot has to be cleared, or the chain would seem to have a fourth level.
    EXPECT_EQ(shrunk[3], nullptr);
    MemExpectLevels(shrunk, fmt, {64, 64}, 0, 3);

    // Adding it back appends it at the end of the block.
    uint8_t** grown = ImgMemResize(shrunk, fmt, {128, 128}, 4);
    ASSERT_EQ(grown, image);
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(grown[level], at[level]) << level;
    // Starts at 1 because level 0 was added by the resize and its pixels are not promised.
    MemExpectLevels(grown, fmt, {128, 128}, 1, 4);
    EXPECT_TRUE(ImgMemValidate(grown, fmt, {128, 128}, 4, false));
    // Asking for the count it has changes nothing.
    EXPECT_EQ(ImgMemResize(grown, fmt, {128, 128}, 4), grown);
    MemFree(grown);

    // A long chain keeps its 18 slots; every one past the new count is cleared.
    uint8_t** chain = ImgMemAlloc(GR_FORMAT_A_8, {4096, 1}, 0, nullptr);
    uint8_t* smallest = chain[12];
    // Three base levels go at once, 4096, 2048 and 1024 wide, so old level 12 becomes level 9.
    uint8_t** cut = ImgMemResize(chain, GR_FORMAT_A_8, {512, 1}, 10);
    ASSERT_EQ(cut, chain);
    EXPECT_EQ(cut[9], smallest);
    for (uint32_t slot = 10; slot < 18; ++slot)
        EXPECT_EQ(cut[slot], nullptr) << slot;
    MemFree(cut);
}

TEST(ImgMem, ResizeMovesWhenTheSlotsRunOut) {
    // 12 slots hold at most 11 levels: growing to 12 moves the image even though the
    // block has room to grow in place.
    MemSeamGuard seam(MemKeepRoom);
    // 8192 bytes hold the pixels of even the 2048x1 chain, about 4100 bytes, so room is not what
    // forces the move.
    auto image = static_cast<uint8_t**>(MemAlloc(12 * MEM_PTR + 8192));
    ImgMemSetLevelPointers(image, 8, {1, 1}, {64, 1}, 7, 12, 12 * MEM_PTR);
    MemFillLevels(image, GR_FORMAT_A_8, {64, 1}, 7);
    // 11 levels still leave one null slot of the 12 to end the chain.
    uint8_t** grown = ImgMemResize(image, GR_FORMAT_A_8, {1024, 1}, 11);
    ASSERT_EQ(grown, image);
    uint8_t** moved = ImgMemResize(grown, GR_FORMAT_A_8, {2048, 1}, 12);
    EXPECT_NE(moved, image);
    EXPECT_TRUE(ImgMemValidate(moved, GR_FORMAT_A_8, {2048, 1}, 12, false));
    // The pattern was written to the 64x1 chain, and 2048 >> 5 is 64, so levels 0 to 4 are new and
    // are skipped.
    MemExpectLevels(moved, GR_FORMAT_A_8, {2048, 1}, 5, 12);
    MemFree(moved);
}

// Covers growing by one and by several levels, shrinking, full chains given as 0, block formats,
// and a count that needs more slots.
TEST(ImgMem, ResizeByCopyMovesTheSharedLevels) {
    MemSeamGuard seam(MemNeverInPlace);
    struct Case {
        uint32_t format;
        Coord2u from;
        uint32_t fromLevels;
        Coord2u to;
        uint32_t toLevels;
    } cases[] = {
        {GR_FORMAT_ARGB_8888, {64, 64}, 3, {128, 128}, 4},
        {GR_FORMAT_ARGB_8888, {64, 64}, 3, {256, 256}, 5},
        {GR_FORMAT_ARGB_8888, {128, 128}, 4, {64, 64}, 3},
        {GR_FORMAT_DXT1, {64, 64}, 0, {16, 16}, 0},
        {GR_FORMAT_DXT5, {16, 16}, 0, {128, 128}, 0},
        {GR_FORMAT_RGB_565, {512, 512}, 10, {1024, 1024}, 11},
        {GR_FORMAT_A_8, {1024, 1}, 11, {2048, 1}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.from.x << " -> " << c.to.x);
        uint8_t** image = ImgMemAlloc(c.format, c.from, c.fromLevels, nullptr);
        // A count of 0 means the full chain, so both counts are worked out before levels are
        // filled or compared.
        uint32_t fromLevels = ImgCalcLevelCount(c.from);
        if (c.fromLevels)
            fromLevels = c.fromLevels;
        uint32_t toLevels = c.toLevels ? c.toLevels : ImgCalcLevelCount(c.to);
        MemFillLevels(image, c.format, c.from, fromLevels);
        uint8_t** moved = ImgMemResize(image, c.format, c.to, c.toLevels);
        EXPECT_NE(moved, image);
        EXPECT_TRUE(ImgMemValidate(moved, c.format, c.to, toLevels, false));
        // Levels the chains share hold the old pixels; added base levels are new.
        uint32_t firstShared = toLevels > fromLevels ? toLevels - fromLevels : 0;
        MemExpectLevels(moved, c.format, c.to, firstShared, toLevels);
        MemFree(moved);
    }
}

TEST(ImgMem, ResizeOnTheRealHeap) {
    // Whether the heap grows or moves the block, the result is a valid image with
    // the shared levels kept (DXT1: the steps stay within the spare bytes allowed).
    const uint32_t fmt = GR_FORMAT_DXT1;
    uint8_t** image = ImgMemAlloc(fmt, {64, 64}, 0, nullptr);
    MemFillLevels(image, fmt, {64, 64}, 7);
    // The result replaces the pointer, since the heap decides whether the block moves. The dropped
    // 64x64 level has 16 * 16 * 8 = 2048 bytes, so validation passes even if the block keeps them.
    image = ImgMemResize(image, fmt, {32, 32}, 0);
    EXPECT_TRUE(ImgMemValidate(image, fmt, {32, 32}, 0, false));
    MemExpectLevels(image, fmt, {32, 32}, 0, 6);
    image = ImgMemResize(image, fmt, {64, 64}, 0);
    EXPECT_TRUE(ImgMemValidate(image, fmt, {64, 64}, 0, false));
    // Level 0 was dropped and added again, so only levels 1 to 6 must still match.
    MemExpectLevels(image, fmt, {64, 64}, 1, 7);
    MemFree(image);
}

// A cube is one block too: six face pointers, then six faces that are each laid out like a single
// image with its own slots.
TEST(ImgMem, CubeFaces) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t levels;
    } cases[] = {
        {GR_FORMAT_ARGB_8888, {8, 8}, 0},
        {GR_FORMAT_ARGB_8888, {1, 1}, 0}, // faces of 12 slots and 4 bytes
        {GR_FORMAT_DXT1, {16, 16}, 2},
        {GR_FORMAT_RGB_888, {3, 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.dims.x);
        uint8_t*** cube = ImgMemAllocCube(c.format, c.dims, c.levels);
        uint32_t levels = c.levels ? c.levels : ImgCalcLevelCount(c.dims);
        uint32_t slots = ImgMemCalcLevelSlots(levels);
        // Measured from the first two faces and then required of the rest.
        size_t faceStride = MemOffsetOf(cube[0], cube[1]);
        EXPECT_EQ(MemOffsetOf(cube, cube[0]), 6 * MEM_PTR);
        // Each face begins with pointers, so it must be aligned for them. With 64-bit pointers a
        // 1x1 ARGB face has 12 * 8 + 4 = 100 bytes and needs padding to at least 104.
        EXPECT_EQ(faceStride % MEM_PTR, 0u);
        for (uint32_t face = 0; face < 6; ++face) {
            uint8_t** f = cube[face];
            EXPECT_EQ(MemOffsetOf(cube, f), 6 * MEM_PTR + face * faceStride);
            EXPECT_EQ(MemOffsetOf(f, f[levels - 1]), slots * MEM_PTR);
            // Holds for each case because there are more slots than levels.
            EXPECT_EQ(f[levels], nullptr);
            MemFillLevels(f, c.format, c.dims, levels);
        }
        EXPECT_TRUE(ImgMemValidateCube(cube, c.format, c.dims, c.levels));
        // Dimensions twice as large do not fit the layout, even when the level count is left open.
        EXPECT_FALSE(ImgMemValidateCube(cube, c.format, {c.dims.x * 2, c.dims.y * 2}, 0));

        uint8_t** face3 = cube[3];
        // Face 3 now repeats face 2, a valid image in the wrong place, so checking each face by
        // itself would not be enough.
        cube[3] = cube[2];
        EXPECT_FALSE(ImgMemValidateCube(cube, c.format, c.dims, c.levels));
        cube[3] = face3;
        uint8_t* level = face3[0];
        // Moves the base level of one inner face by 4 bytes while the face pointers stay right.
        face3[0] += 4;
        EXPECT_FALSE(ImgMemValidateCube(cube, c.format, c.dims, c.levels));
        face3[0] = level;
        // Sets the last spare slot of the face, the one furthest from the levels.
        face3[slots - 1] = level;
        EXPECT_FALSE(ImgMemValidateCube(cube, c.format, c.dims, c.levels));
        face3[slots - 1] = nullptr;
        uint8_t** face0 = cube[0];
        cube[0] = nullptr;
        EXPECT_FALSE(ImgMemValidateCube(cube, c.format, c.dims, c.levels));
        cube[0] = face0;
        // Valid again once the damage is undone, so nothing else was changed on the way.
        EXPECT_TRUE(ImgMemValidateCube(cube, c.format, c.dims, c.levels));
        // Frees all six faces with the one block.
        MemFree(cube);
    }
    EXPECT_FALSE(ImgMemValidateCube(nullptr, GR_FORMAT_DXT1, {4, 4}, 0));
}

// Each call breaks one precondition, and the message shows which assertion stopped it.
TEST(ImgMemDeathTest, Preconditions) {
    // The face layout has no place for a palette, so paletted formats are refused before anything
    // is allocated.
    EXPECT_EXIT(ImgMemAllocCube(GR_FORMAT_P_8, {4, 4}, 0), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !(ImgFmtClassify(format) & IMG_FMT_PALETTED)"));
    // A block width of 3 is not a power of two; the height of 1 is.
    EXPECT_EXIT(ImgMemAllocBits(32, {3, 1}, {4, 4}, 0, nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: MathIsPow2(blockSize.x)"));
    // With slot 0 null the image has no levels to keep. The array is not a heap block, which does
    // no harm because the assertion ends the child process first.
    uint8_t* empty[12] = {};
    EXPECT_EXIT(ImgMemResizeBits(empty, 32, {1, 1}, {4, 4}, 0), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: prevLevels"));
}

} // namespace
