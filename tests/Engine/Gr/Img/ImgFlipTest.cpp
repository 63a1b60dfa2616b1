/*
 * Checks in-place mirroring of image levels against a plain reference mirror. Most tests fill a
 * FlipImage with seeded random bytes, save its levels, flip it through ImgFlip and compare with
 * FlipMirror. Uncompressed levels are compared as raw bytes, while block-compressed ones are
 * mostly decoded to ARGB first, because a correct flip rearranges index bits inside the blocks.
 * Other tests reach single flippers and the partial-block functions directly, to pin exact bit
 * layouts and refusals. The fixture runs ImgStartup before each test, which the flipper lookups
 * depend on.
 */
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Img/ImgTestRandom.h"

#include "Base/Rtl/Mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using ::testing::HasSubstr;

// SetUp runs once per test, so ImgStartup is called repeatedly in one process and has to tolerate
// that.
class ImgFlipTest : public ::testing::Test {
protected:
    void SetUp() override { ImgStartup(); }
};
using ImgFlipDeathTest = ImgFlipTest;

// Pairs of flipX and flipY. The pair {0, 0} is left out because no flipper is registered for it.
constexpr uint32_t FLIP_MODES[3][2] = {{1, 0}, {0, 1}, {1, 1}};
// DXTN is absent on purpose: flipping it ends the process, as the Refusals test expects.
constexpr uint32_t FLIP_DXT[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                                 GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL};

// An image of random bytes (every level).
struct FlipImage {
    uint8_t** levels;
    uint32_t format, levelCount;
    Coord2u dims;
    // The levels member is declared first and so initialised first, which is why it is built from
    // the parameters and not from the other members. The same seed, format and size give the same
    // bytes again.
    FlipImage(uint32_t f, Coord2u d, uint32_t count, uint32_t seed)
        : levels(ImgMemAlloc(f, d, count, nullptr)), format(f), levelCount(count), dims(d) {
        ImgTestRandom rnd{seed};
        for (uint32_t level = 0; level < count; ++level) {
            for (uint32_t i = 0; i < Size(level); ++i)
                levels[level][i] = uint8_t(rnd.Next());
        }
    }
    ~FlipImage() { MemFree(levels); }
    uint32_t Size(uint32_t level) const { return ImgCalcFormatLevelSize(format, dims, level); }
    Coord2u Dims(uint32_t level) const {
        return {ImgCalcLevelSide(dims.x, level), ImgCalcLevelSide(dims.y, level)};
    }
    std::vector<uint8_t> Bytes(uint32_t level) const {
        return {levels[level], levels[level] + Size(level)};
    }
    // Takes the size of level 0 and flips all levels in place, so callers must save Bytes
    // beforehand if they want to compare.
    void Flip(uint32_t fx, uint32_t fy) { ImgFlip(levels, format, dims.x, dims.y, levelCount, fx, fy); }
};

// Decodes one level to one 32-bit ARGB value per texel. The level is passed as a one-level image
// of its own, so dims must be that level's size and not the size of level 0.
std::vector<uint32_t> FlipDecode(uint32_t format, const uint8_t* bits, Coord2u dims) {
    std::vector<uint32_t> out(size_t(dims.x) * dims.y);
    uint8_t* to[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const uint8_t* from[1] = {bits};
    ImgBltLevels(to, nullptr, GR_FORMAT_ARGB_8888, nullptr, from, nullptr, format, nullptr, dims, 1,
                 0, nullptr);
    return out;
}

// Reference mirror, written for clarity and independent of the flippers. The unit is the number of
// elements in a pixel: bytes per pixel for raw levels, 1 for decoded texels.
template <class T>
std::vector<T> FlipMirror(const std::vector<T>& in, Coord2u dims, uint32_t fx, uint32_t fy,
                          uint32_t unit = 1) {
    std::vector<T> out(in.size());
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            // Whole pixels move and their inner byte order stays. For 5 x 3 with both flips and
            // unit 2, output pixel (0, 0) reads from (2 * 5 + 4) * 2 = 28, the last pixel.
            size_t from = (size_t(fy ? dims.y - 1 - y : y) * dims.x + (fx ? dims.x - 1 - x : x)) * unit;
            std::memcpy(&out[(size_t(y) * dims.x + x) * unit], &in[from], unit * sizeof(T));
        }
    }
    return out;
}

TEST_F(ImgFlipTest, RegistryOfTwentyFourFlippers) {
    EXPECT_EQ(ImgFlipGetCount(), 24u);
    // A second startup must not register the flippers again; the count stays at 8 kinds times 3
    // modes.
    ImgStartup();
    EXPECT_EQ(ImgFlipGetCount(), 24u);
    for (uint32_t kind : {8u, 16u, 24u, 32u, 0u, 1u, 2u, 3u}) {
        EXPECT_EQ(ImgFlipLookup(kind, 0, 0), nullptr) << kind;
        for (const auto& mode : FLIP_MODES) {
            const CImgFlipper* flipper = ImgFlipLookup(kind, mode[0], mode[1]);
            ASSERT_NE(flipper, nullptr) << kind;
            EXPECT_EQ(flipper->kind, kind);
            EXPECT_EQ(flipper->flipX, mode[0]);
            EXPECT_EQ(flipper->flipY, mode[1]);
        }
    }
    // Pins the hash for this key: 2 ^ 64 ^ 4 is 70.
    EXPECT_EQ(ImgFlipKey({16, 1, 1}).GetHash(), (2u ^ 64u ^ 4u));
}

TEST_F(ImgFlipTest, UncompressedLevelsMirrorAndRestore) {
    for (uint32_t format : {GR_FORMAT_A_8, GR_FORMAT_RGB_565, GR_FORMAT_RGB_888, GR_FORMAT_ARGB_8888}) {
        uint32_t unit = ImgFmtGetBitCount(format) / 8;
        // The thin sizes cover flips along a side of 1, where the reference leaves the pixels in
        // place, and a row of 256 covers long spans.
        for (Coord2u dims : {Coord2u{8, 4}, Coord2u{256, 1}, Coord2u{1, 8}}) {
            for (const auto& mode : FLIP_MODES) {
                FlipImage image(format, dims, 3, format + dims.x);
                std::vector<std::vector<uint8_t>> before;
                for (uint32_t level = 0; level < 3; ++level)
                    before.push_back(image.Bytes(level));
                image.Flip(mode[0], mode[1]);
                for (uint32_t level = 0; level < 3; ++level)
                    EXPECT_EQ(image.Bytes(level),
                              FlipMirror(before[level], image.Dims(level), mode[0], mode[1], unit))
                        << format << " " << dims.x << "x" << dims.y << " level " << level;
                // A mirror is its own inverse, so the same flip again must bring back the saved
                // bytes.
                image.Flip(mode[0], mode[1]);
                for (uint32_t level = 0; level < 3; ++level)
                    EXPECT_EQ(image.Bytes(level), before[level]);
            }
        }
    }
    // Odd sizes through the flippers themselves (a middle row and column).
    std::vector<uint8_t> odd(5 * 3 * 2), copy;
    // The bytes run from 0 to 29, all different, so any misplaced byte shows.
    for (size_t i = 0; i < odd.size(); ++i)
        odd[i] = uint8_t(i);
    copy = odd;
    // The pitch of 10 is five 2-byte pixels. Pixel (2, 1) is the centre and must stay where it is.
    ImgFlipLookup(16, 1, 1)->Flip(odd.data(), {5, 3}, 10);
    EXPECT_EQ(odd, FlipMirror(copy, {5, 3}, 1, 1, 2));
}

TEST_F(ImgFlipTest, BlockLevelsMirrorWithoutDecoding) {
    for (uint32_t format : FLIP_DXT) {
        for (const auto& mode : FLIP_MODES) {
            // 32 x 16 down to 1 x 1: whole blocks, then the 4 x 2 level, then one-block
            // levels; every level is mirrored exactly and a second flip restores all.
            FlipImage image(format, {32, 16}, 6, format * 3 + mode[0]);
            std::vector<std::vector<uint8_t>> before;
            for (uint32_t level = 0; level < 6; ++level)
                before.push_back(image.Bytes(level));
            image.Flip(mode[0], mode[1]);
            for (uint32_t level = 0; level < 6; ++level) {
                Coord2u d = image.Dims(level);
                // Both sides are decoded at the level's real size, so texels of a partly used
                // block that lie outside the level do not count here.
                EXPECT_EQ(FlipDecode(format, image.levels[level], d),
                          FlipMirror(FlipDecode(format, before[level].data(), d), d, mode[0], mode[1]))
                    << format << " level " << level << " mode " << mode[0] << mode[1];
            }
            image.Flip(mode[0], mode[1]);
            // Raw bytes are compared this time, so after two flips the unused texels and the
            // endpoints must be back as well.
            for (uint32_t level = 0; level < 6; ++level)
                EXPECT_EQ(image.Bytes(level), before[level]) << format << " level " << level;
        }
    }
}

TEST_F(ImgFlipTest, IndexFieldsOfOneBlock) {
    // DXT1 4 x 4: endpoints kept; horizontally each byte's four fields reversed,
    // vertically the index word byte-reversed.
    uint32_t words[2] = {0x1234ABCD, 0x1B2D3E4F};
    FlipImage image(GR_FORMAT_DXT1, {4, 4}, 1, 1);
    std::memcpy(image.levels[0], words, 8);
    image.Flip(1, 0);
    uint32_t got[2];
    std::memcpy(got, image.levels[0], 8);
    EXPECT_EQ(got[0], 0x1234ABCDu);
    // Each index byte holds four 2-bit fields: 0x1B is 00 01 10 11, reversed 11 10 01 00, which is
    // 0xE4. Likewise 2D gives 78, 3E gives BC and 4F gives F1.
    EXPECT_EQ(got[1], 0xE478BCF1u);
    // Puts the original block back, so the vertical result does not build on the horizontal one.
    std::memcpy(image.levels[0], words, 8);
    image.Flip(0, 1);
    std::memcpy(got, image.levels[0], 8);
    // One index byte covers one row of the block, so swapping rows 0 with 3 and 1 with 2 reverses
    // the byte order.
    EXPECT_EQ(got[1], 0x4F3E2D1Bu);

    // DXT5 12 x 8 horizontally: block 0 moves to position 2, the middle one stays
    // and is mirrored.
    FlipImage five(GR_FORMAT_DXT5, {12, 8}, 1, 2);
    std::vector<uint8_t> before = five.Bytes(0);
    five.Flip(1, 0);
    // Blocks take 16 bytes and a row has three, so position 2 starts at byte 32 and its colour
    // half at byte 40.
    EXPECT_EQ(std::memcmp(five.levels[0] + 32, before.data(), 2), 0);       // alpha endpoints
    EXPECT_EQ(std::memcmp(five.levels[0] + 40, before.data() + 8, 4), 0);   // colour endpoints
    EXPECT_EQ(std::memcmp(five.levels[0] + 16 + 8, before.data() + 16 + 8, 4), 0);
    // The endpoints match, so the difference has to lie in the mirrored indices.
    EXPECT_NE(std::memcmp(five.levels[0] + 16, before.data() + 16, 16), 0);

    // A 2 x 2 DXT5 level horizontally: texels (0, r) and (1, r) swap for r = 0, 1;
    // the other twelve and the endpoints stay.
    uint8_t block[16];
    for (uint32_t i = 0; i < 16; ++i)
        block[i] = uint8_t(i * 37 + 11);
    uint8_t flipped[16];
    std::memcpy(flipped, block, 16);
    ImgFlipPartialInterpolated(flipped, {2, 2}, 1, 0);
    // Texel i has a 3-bit index at bit 3 * i of the six bytes after the alpha endpoints. Copying
    // them into the low bytes of a 64-bit value relies on little-endian order.
    auto alpha = [](const uint8_t* b, uint32_t i) {
        uint64_t bits = 0;
        std::memcpy(&bits, b + 2, 6);
        return (bits >> (3 * i)) & 7;
    };
    // Colour indices sit in bytes 12 to 15, one byte a row and two bits a texel: texel 5 is in
    // byte 13, bits 2 and 3.
    auto color = [](const uint8_t* b, uint32_t i) { return (b[12 + i / 4] >> (2 * (i % 4))) & 3; };
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t c = i % 4, r = i / 4;
        // Source texel for position i: texel 4 (column 0, row 1) comes from 1 * 4 + 1 = 5, while
        // texel 2 lies outside the 2 x 2 area and maps to itself.
        uint32_t from = c < 2 && r < 2 ? r * 4 + (1 - c) : i;
        EXPECT_EQ(alpha(flipped, i), alpha(block, from)) << i;
        EXPECT_EQ(color(flipped, i), color(block, from)) << i;
    }
    EXPECT_EQ(std::memcmp(flipped, block, 2), 0);
    EXPECT_EQ(std::memcmp(flipped + 8, block + 8, 4), 0);
}

TEST_F(ImgFlipTest, PartlyUsedBlocksInTheDirectionNotFlipped) {
    // 2 x 8 vertically and 8 x 2 horizontally: whole blocks in the flipped direction.
    for (Coord2u dims : {Coord2u{2, 8}, Coord2u{8, 2}}) {
        // Picks the direction whose side is 8, two whole blocks; the side of 2 is never the
        // flipped one.
        uint32_t fx = dims.x == 8, fy = dims.y == 8;
        FlipImage image(GR_FORMAT_DXT3, dims, 1, 6);
        std::vector<uint8_t> before = image.Bytes(0);
        image.Flip(fx, fy);
        EXPECT_EQ(FlipDecode(GR_FORMAT_DXT3, image.levels[0], dims),
                  FlipMirror(FlipDecode(GR_FORMAT_DXT3, before.data(), dims), dims, fx, fy));
    }
}

// Six rows are neither a multiple of 4 nor within one block. Mirrored rows 0 to 3 come from rows 5
// to 2, which span two blocks, so moving blocks and index bits cannot give the result.
TEST_F(ImgFlipTest, BufferedLevelsGoThroughArgb) {
    // An 8 x 6 DXT1 level flipped vertically: decoded, mirrored, compressed again.
    FlipImage image(GR_FORMAT_DXT1, {8, 6}, 1, 7);
    std::vector<uint8_t> before = image.Bytes(0);
    image.Flip(0, 1);
    std::vector<uint32_t> mirrored =
        FlipMirror(FlipDecode(GR_FORMAT_DXT1, before.data(), {8, 6}), {8, 6}, 0, 1);
    std::vector<uint8_t> want(image.Size(0));
    uint8_t* to[1] = {want.data()};
    const uint8_t* from[1] = {reinterpret_cast<const uint8_t*>(mirrored.data())};
    // Compression loses detail, so the expected bytes are made by compressing the mirrored texels
    // through the same blitter instead of comparing decoded colours.
    ImgBltLevels(to, nullptr, GR_FORMAT_DXT1, nullptr, from, nullptr, GR_FORMAT_ARGB_8888, nullptr,
                 {8, 6}, 1, 0, nullptr);
    EXPECT_EQ(image.Bytes(0), want);
}

TEST_F(ImgFlipDeathTest, Refusals) {
    FlipImage image(GR_FORMAT_DXTN, {8, 8}, 1, 1);
    std::vector<uint8_t> before = image.Bytes(0);
    // With neither direction set the call returns with the bytes unchanged, even for a format that
    // has no flip.
    image.Flip(0, 0);
    EXPECT_EQ(image.Bytes(0), before);
    // The exit happens in a child process, so the test carries on afterwards with its own image
    // intact.
    EXPECT_EXIT(image.Flip(1, 0), ::testing::ExitedWithCode(1),
                HasSubstr("No valid case for switch variable 'format'"));
    uint8_t block[16] = {};
    // The partial functions take sides below a full block, so a width of 4 is refused; the next
    // check does the same for a height of 0.
    EXPECT_EXIT(ImgFlipPartialDxt1(block, {4, 2}, 1, 0), ::testing::ExitedWithCode(1),
                HasSubstr("dims.x < DXT_BLOCK_CX"));
    EXPECT_EXIT(ImgFlipPartialDxta(block, {2, 0}, 1, 0), ::testing::ExitedWithCode(1),
                HasSubstr("dims.y"));
    // Kind 0 works on whole blocks when flipping vertically, and a height of 2 is not a multiple
    // of the block height.
    EXPECT_EXIT(ImgFlipLookup(0, 0, 1)->Flip(block, {4, 2}, 8), ::testing::ExitedWithCode(1),
                HasSubstr("!(dims.y % DXT_BLOCK_CY)"));
}

} // namespace
