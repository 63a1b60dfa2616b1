/*
 * Tests the ATEX/ATTX texture container: the writer, the header reader, the decoder and the step
 * that rebuilds a missing mip chain. Tests build block images in memory, overwrite chosen blocks
 * with known bit patterns, encode them, then check the file's bytes and the decoded blocks. A
 * level is stored as runs for blocks that a pass can describe, followed by raw words for the rest,
 * so raw blocks are compared bit for bit while blocks taken by a pass are mostly compared as
 * decoded pixels. The random filler and the record walker are shared by many tests, and their
 * expectations rest on random blocks never being taken by a pass. The fixture runs ImgStartup
 * before each test, ahead of the codec calls.
 */
#include "Engine/Gr/Img/ImgAtex.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "ImgTestRandom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Owns the level table from ImgMemAlloc. One MemFree in the destructor releases the table and the
// levels together, which is why copying is deleted: two owners would free the same memory twice.
struct AtexTestImage {
    uint8_t** bits = nullptr;
    uint32_t format = 0;
    Coord2u dims{};
    uint32_t levels = 0;
    AtexTestImage(uint32_t f, Coord2u d, uint32_t l) : format(f), dims(d), levels(l) {
        bits = ImgMemAlloc(f, d, l, nullptr);
    }
    ~AtexTestImage() { MemFree(bits); }
    AtexTestImage(const AtexTestImage&) = delete;
    AtexTestImage& operator=(const AtexTestImage&) = delete;
    // A block has 16 pixels, so its bytes are bits per pixel x 16 / 8. At 4 bits (DXT1) that is 8
    // bytes, at 8 bits (DXT5) 16.
    uint32_t BlockBytes() const { return ImgFmtGetBitCount(format) * 2; }
    // Rounds up, since a level narrower than a multiple of 4 still stores a whole block: a side of
    // 10 gives (10 + 3) / 4 = 3 blocks, and a side of 1 gives 1.
    uint32_t BlocksX(uint32_t level) const { return (ImgCalcLevelSide(dims.x, level) + 3) / 4; }
    uint32_t BlockCount(uint32_t level) const {
        return BlocksX(level) * ((ImgCalcLevelSide(dims.y, level) + 3) / 4);
    }
    // Blocks are stored row by row from the top left, so index is row x BlocksX + column. It must
    // be below BlockCount(level).
    uint8_t* Block(uint32_t level, uint32_t index) const { return bits[level] + size_t(index) * BlockBytes(); }
    uint32_t LevelBytes(uint32_t level) const { return BlockCount(level) * BlockBytes(); }
};

// Writes two words as eight bytes, lowest byte first, whatever the host's byte order. A DXT colour
// block is then w0 = colour 0 in the low half and colour 1 in the high half, w1 = sixteen 2-bit
// indices.
void AtexTestPut(uint8_t* p, uint32_t w0, uint32_t w1) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(w0 >> (8 * i));
        p[4 + i] = uint8_t(w1 >> (8 * i));
    }
}

uint32_t AtexTestWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Random blocks whose colour indices are never all equal, so no pass takes them.
void AtexTestFillRandom(const AtexTestImage& img, uint32_t seed) {
    // The seed fixes the whole image, so a failing test fails the same way on each run.
    ImgTestRandom rnd{seed};
    for (uint32_t level = 0; level < img.levels; ++level) {
        for (uint32_t i = 0; i < img.BlockCount(level); ++i) {
            uint8_t* b = img.Block(level, i);
            for (uint32_t k = 0; k < img.BlockBytes(); ++k)
                b[k] = uint8_t(rnd.Next() >> 24);
            // Mixed indices in the colour part and in interpolated alpha parts.
            uint32_t colorOffset = img.BlockBytes() == 16 ? 8 : 0;
            // 0x1B is 00 01 10 11 in binary, so the first row of pixels uses indices 3, 2, 1, 0
            // and the colour part can be neither uniform nor wholly transparent. DXTA has no
            // colour part, and its byte 4 belongs to the alpha indices.
            if (img.format != GR_FORMAT_DXTA)
                b[colorOffset + 4] = 0x1B;
            // DXT1 is left out because its bytes 0 to 3 are the colour endpoints. Both bytes are
            // written for either kind of alpha: the one that does not matter to a format only
            // changes an endpoint or some other nibbles there.
            if (img.format != GR_FORMAT_DXT1) {
                b[0] = 0x12; // explicit alphas 2 and 1 differ
                b[2] = 0x88; // 3-bit indices 0 and 1 differ
            }
        }
    }
}

// An encoded file with access to its level records. After the 12-byte header each record starts
// with its size in bytes, which counts its own 8-byte head, and then its flags, so adding the size
// leads to the next record. The level asked for must exist in the file, because the walk trusts
// the sizes it reads.
struct AtexTestFile {
    TArray<uint8_t> bytes;
    uint32_t Flags(uint32_t level) const {
        uint32_t offset = sizeof(AtexHeader);
        for (uint32_t l = 0; l < level; ++l)
            offset += AtexTestWord(bytes.Ptr() + offset);
        return AtexTestWord(bytes.Ptr() + offset + 4);
    }
    uint32_t RecordBytes(uint32_t level) const {
        uint32_t offset = sizeof(AtexHeader);
        for (uint32_t l = 0; l < level; ++l)
            offset += AtexTestWord(bytes.Ptr() + offset);
        return AtexTestWord(bytes.Ptr() + offset);
    }
};

// Encodes, reads the header back and decodes into a fresh image.
void AtexTestRoundTrip(const AtexTestImage& src, uint32_t magic, AtexTestFile* file,
                       AtexTestImage** decoded) {
    // A failed ASSERT leaves only this helper, not the calling test, and *decoded then keeps the
    // value the caller gave it.
    ASSERT_EQ(ImgAtexEncode(src.bits, src.format, src.dims, src.levels, magic, &file->bytes), 1u);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_EQ(ImgAtexReadHeader(file->bytes.Ptr(), file->bytes.Count(), &format, &dims, &levels), 1u);
    EXPECT_EQ(format, src.format);
    EXPECT_EQ(dims.x, src.dims.x);
    EXPECT_EQ(dims.y, src.dims.y);
    EXPECT_EQ(levels, src.levels);
    *decoded = new AtexTestImage(format, dims, levels);
    // The target image was allocated from the header's values and not from src, so a wrong header
    // shows up here too. The caller owns *decoded and deletes it.
    EXPECT_EQ(ImgAtexDecode(file->bytes.Ptr(), file->bytes.Count(), format, dims, levels,
                            (*decoded)->bits, nullptr),
              1u);
}

// The block codec's alphaEnc and mode of each format, for pixel comparisons.
void AtexTestDecodePixels(uint32_t format, const uint8_t* block, uint32_t pixels[16]) {
    // Indexed by format - GR_FORMAT_DXT1, so it depends on the eight formats being consecutive in
    // the order DXT1 to DXT5, DXTA, DXTL, DXTN. The first number is 1 for colour only, 2 for
    // explicit and 3 for interpolated alpha. DXTN is decoded as plain DXT5, which is enough to
    // compare two blocks.
    static const uint32_t enc[8][2] = {{1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}, {3, 3}, {3, 2}, {3, 0}};
    ImgDxtDecodeBlock(pixels, block, enc[format - GR_FORMAT_DXT1][0], enc[format - GR_FORMAT_DXT1][1]);
    // A transparent pixel's colour is not part of its appearance.
    for (uint32_t i = 0; i < 16; ++i)
        if (!(pixels[i] >> 24))
            pixels[i] = 0;
}

class ImgAtexTest : public ::testing::Test {
protected:
    void SetUp() override { ImgStartup(); }
};

TEST_F(ImgAtexTest, HeaderFourCCsGiveTheBlockFormats) {
    const char* fourCCs[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};
    for (uint32_t f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f) {
        AtexTestImage img(f, {8, 8}, 1);
        AtexTestFillRandom(img, f);
        TArray<uint8_t> out;
        // Out is used for both writes. The second check at offset 0 therefore also shows that a
        // writer replaces what the array held instead of appending to it.
        ASSERT_EQ(ImgAtexWrite(img.bits, nullptr, f, img.dims, 1, &out), 1u);
        EXPECT_EQ(std::memcmp(out.Ptr(), "ATEX", 4), 0);
        EXPECT_EQ(std::memcmp(out.Ptr() + 4, fourCCs[f - GR_FORMAT_DXT1], 4), 0);
        ASSERT_EQ(ImgAttxWrite(img.bits, nullptr, f, img.dims, 1, &out), 1u);
        EXPECT_EQ(std::memcmp(out.Ptr(), "ATTX", 4), 0);
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        ASSERT_EQ(ImgAtexReadHeader(out.Ptr(), out.Count(), &format, &dims, &levels), 1u);
        EXPECT_EQ(format, f);
    }
}

// A hand-made 8 x 4 DXT1 file: one transparent block, one raw. The stream is one
// little-endian word filled from its top bit: run "1" kind "1", run "1" kind "0".
TEST_F(ImgAtexTest, ByteLayoutOfASmallFile) {
    AtexTestImage img(GR_FORMAT_DXT1, {8, 4}, 1);
    // Colour 0 (0xFFFE) is below colour 1 (0xFFFF), which selects the three colour form, and every
    // index is 3, its transparent entry. These are also the endpoints the decoder writes for a
    // transparent block, so this block can survive a round trip bit for bit.
    AtexTestPut(img.Block(0, 0), 0xFFFFFFFE, 0xFFFFFFFF);
    AtexTestPut(img.Block(0, 1), 0x56781234, 0x1B1B1B1B);
    TArray<uint8_t> out;
    ASSERT_EQ(ImgAtexEncode(img.bits, GR_FORMAT_DXT1, img.dims, 1, ATEX_MAGIC, &out), 1u);
    // The record size 20 is 8 for its head, 4 for one stream word and 8 for the single raw block.
    // The transparent block costs only its two bits.
    const uint8_t expected[] = {'A', 'T', 'E', 'X', 'D', 'X', 'T', '1', 8, 0, 4, 0,
                                20, 0, 0, 0, 1, 0, 0, 0,
                                0x00, 0x00, 0x00, 0xE0, // bits 1,1 then 1,0: 0xE0000000
                                0x34, 0x12, 0x78, 0x56, 0x1B, 0x1B, 0x1B, 0x1B};
    ASSERT_EQ(out.Count(), sizeof(expected));
    EXPECT_EQ(std::memcmp(out.Ptr(), expected, sizeof(expected)), 0);

    // Twenty transparent blocks: runs of 18 ("01", "1") and 2 ("001111", "1").
    AtexTestImage row(GR_FORMAT_DXT1, {80, 4}, 1);
    for (uint32_t i = 0; i < 20; ++i)
        AtexTestPut(row.Block(0, i), 0xFFFFFFFE, 0xFFFFFFFF);
    ASSERT_EQ(ImgAtexEncode(row.bits, GR_FORMAT_DXT1, row.dims, 1, ATEX_MAGIC, &out), 1u);
    ASSERT_EQ(out.Count(), 12u + 8u + 4u);
    // The bits 01 1 001111 1 joined from the top are 0110 0111 11, which padded with zeros gives
    // 0x67C00000. No raw words follow, as the two runs cover 18 + 2 = 20 blocks.
    EXPECT_EQ(AtexTestWord(out.Ptr() + 20), 0x67C00000u);

    // And the decoder reads the hand-made bytes back.
    AtexTestImage back(GR_FORMAT_DXT1, {8, 4}, 1);
    ASSERT_EQ(ImgAtexDecode(expected, sizeof(expected), GR_FORMAT_DXT1, back.dims, 1, back.bits, nullptr), 1u);
    EXPECT_EQ(std::memcmp(back.bits[0], img.bits[0], 16), 0);
}

TEST_F(ImgAtexTest, HeaderRefusals) {
    AtexTestImage img(GR_FORMAT_DXT5, {8, 8}, 4);
    AtexTestFillRandom(img, 7);
    TArray<uint8_t> good;
    ASSERT_EQ(ImgAtexEncode(img.bits, img.format, img.dims, 4, ATEX_MAGIC, &good), 1u);
    std::vector<uint8_t> base(good.begin(), good.end());
    // Offsets of the first two level records, which the edits below aim at. Level 0 has four raw
    // blocks of 16 bytes, so rec1 is 12 + 8 + 64 = 84.
    const uint32_t rec0 = sizeof(AtexHeader);
    const uint32_t rec1 = rec0 + AtexTestWord(base.data() + rec0);

    // One edit of a good file and what the header reader must say of it. The edits capture
    // nothing, so plain function pointers can hold them; levels counts only for accepted files.
    struct Case {
        const char* name;
        void (*edit)(std::vector<uint8_t>& f, uint32_t rec0, uint32_t rec1);
        uint32_t accepted, levels;
    };
    // The reader finds the level count by walking the records. A file cut exactly at rec1
    // therefore has one level, while seven bytes left there are too few for a record head and
    // refuse the file. Five extra bytes behind the fourth record are ignored. A record must be
    // larger than its 8-byte head, and flags may use only the low five bits (31 passes, 32 does
    // not). Width 16384 passes although the data was made for 8, so the reader does not compare
    // the dimensions with the record sizes.
    const Case cases[] = {
        {"as written", [](std::vector<uint8_t>&, uint32_t, uint32_t) {}, 1, 4},
        {"trailing bytes", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f.resize(f.size() + 5, 0xEE); }, 1, 4},
        {"19 bytes", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f.resize(19); }, 0, 0},
        {"magic", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f[1] = 'X'; }, 0, 0},
        {"fourcc", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f[7] = '6'; }, 0, 0},
        {"record of 8", [](std::vector<uint8_t>& f, uint32_t, uint32_t r1) { f[r1] = 8, f[r1 + 1] = f[r1 + 2] = f[r1 + 3] = 0; }, 0, 0},
        {"flags 32", [](std::vector<uint8_t>& f, uint32_t r0, uint32_t) { f[r0 + 4] = 32; }, 0, 0},
        {"flags 31", [](std::vector<uint8_t>& f, uint32_t r0, uint32_t) { f[r0 + 4] = 31; }, 1, 4},
        {"record past the end", [](std::vector<uint8_t>& f, uint32_t, uint32_t r1) { f.resize(r1 + 10); }, 0, 0},
        {"ends after level 0", [](std::vector<uint8_t>& f, uint32_t, uint32_t r1) { f.resize(r1); }, 1, 1},
        {"stray bytes after level 0", [](std::vector<uint8_t>& f, uint32_t, uint32_t r1) { f.resize(r1 + 7); }, 0, 0},
        {"width 0", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f[8] = 0; }, 0, 0},
        {"width 16385", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f[8] = 0x01, f[9] = 0x40; }, 0, 0},
        {"width 16384", [](std::vector<uint8_t>& f, uint32_t, uint32_t) { f[8] = 0x00, f[9] = 0x40; }, 1, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = base;
        c.edit(f, rec0, rec1);
        // 99 is a marker: a refusal must leave levels as it was, which the last check tests.
        uint32_t format = 99, levels = 99;
        Coord2u dims{};
        EXPECT_EQ(ImgAtexReadHeader(f.data(), uint32_t(f.size()), &format, &dims, &levels), c.accepted) << c.name;
        if (c.accepted)
            EXPECT_EQ(levels, c.levels) << c.name;
        else
            EXPECT_EQ(levels, 99u) << c.name;
    }
}

TEST_F(ImgAtexTest, RawLevelIsItsBlocksAfterAnEightByteHeader) {
    for (uint32_t f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f) {
        // 20 x 12 is chosen for sides that are not multiples of 4 further down: 5 x 3 blocks, then
        // 10 x 6 pixels in 3 x 2 blocks, then 5 x 3 pixels in 2 x 1.
        AtexTestImage img(f, {20, 12}, 3);
        AtexTestFillRandom(img, 100 + f);
        AtexTestFile file;
        AtexTestImage* back = nullptr;
        AtexTestRoundTrip(img, ATEX_MAGIC, &file, &back);
        for (uint32_t l = 0; l < 3; ++l) {
            // Zero flags mean that no pass ran. The record is then its 8-byte head and the blocks,
            // for DXT1 at level 0 8 + 15 x 8 = 128 bytes.
            EXPECT_EQ(file.Flags(l), 0u) << f;
            EXPECT_EQ(file.RecordBytes(l), 8 + img.LevelBytes(l)) << f;
            EXPECT_EQ(std::memcmp(back->bits[l], img.bits[l], img.LevelBytes(l)), 0) << f << " level " << l;
        }
        delete back;
    }
}

TEST_F(ImgAtexTest, TransparentDxt1LevelIsItsRunsAlone) {
    // 256 blocks: fourteen runs of 18 (3 bits each) and one of 4 (7 bits): 49 bits, 2 words.
    AtexTestImage img(GR_FORMAT_DXT1, {64, 64}, 1);
    // Both endpoint pairs have colour 0 not above colour 1 (0x4000 with 0x8000, and 0x1234 twice),
    // so index 3 is transparent in each. The differing endpoints show that blocks join one run by
    // what they look like and not by their bits.
    for (uint32_t i = 0; i < img.BlockCount(0); ++i)
        AtexTestPut(img.Block(0, i), i & 1 ? 0x80004000 : 0x12341234, 0xFFFFFFFF);
    AtexTestFile file;
    AtexTestImage* back = nullptr;
    AtexTestRoundTrip(img, ATEX_MAGIC, &file, &back);
    EXPECT_EQ(file.Flags(0), ATEX_FLAG_TRANSPARENT);
    EXPECT_EQ(file.RecordBytes(0), 8u + 8u);
    for (uint32_t i = 0; i < img.BlockCount(0); ++i) {
        // The original endpoints are lost: the decoder writes the same canonical block for each
        // one.
        EXPECT_EQ(AtexTestWord(back->Block(0, i)), 0xFFFFFFFEu);
        EXPECT_EQ(AtexTestWord(back->Block(0, i) + 4), 0xFFFFFFFFu);
    }
    delete back;
}

TEST_F(ImgAtexTest, SolidDxt5UsesAlphaAndColourPassesOnEveryLevel) {
    // The full chain of 64 x 32 has seven levels, and the last ones are smaller than a block, so
    // runs of a single block are covered as well.
    AtexTestImage img(GR_FORMAT_DXT5, {64, 32}, ImgCalcLevelCount({64, 32}));
    uint32_t pixels[16];
    for (uint32_t l = 0; l < img.levels; ++l)
        for (uint32_t i = 0; i < img.BlockCount(l); ++i) {
            for (uint32_t& p : pixels)
                p = 0xFF3A7C15;
            uint32_t words[4], count = 0;
            ImgDxtEncodeBlock(words, &count, pixels, 3, 0);
            AtexTestPut(img.Block(l, i), words[0], words[1]);
            AtexTestPut(img.Block(l, i) + 8, words[2], words[3]);
        }
    AtexTestFile file;
    AtexTestImage* back = nullptr;
    AtexTestRoundTrip(img, ATEX_MAGIC, &file, &back);
    for (uint32_t l = 0; l < img.levels; ++l) {
        EXPECT_EQ(file.Flags(l), ATEX_FLAG_ALPHA8 | ATEX_FLAG_COLOR) << l;
        // Two sections of value and runs (at most 96 bits here): no raw words.
        uint32_t blocks = img.BlockCount(l);
        EXPECT_LE(file.RecordBytes(l), 8u + 12u) << l;
        for (uint32_t i = 0; i < blocks; ++i) {
            uint32_t a[16], b[16];
            // Compared as pixels, because a pass may rebuild a block with other endpoints and
            // indices that show the same colour and alpha.
            AtexTestDecodePixels(GR_FORMAT_DXT5, img.Block(l, i), a);
            AtexTestDecodePixels(GR_FORMAT_DXT5, back->Block(l, i), b);
            EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0) << l << " " << i;
        }
    }
    delete back;
}

// Every format: raw blocks come back bit for bit; uniform blocks come back as the
// pass's canonical block, which shows the same pixels (colour: the refined colour).
TEST_F(ImgAtexTest, RoundTripOfEveryFormat) {
    for (uint32_t f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f) {
        AtexTestImage img(f, {64, 48}, 2);
        AtexTestFillRandom(img, 300 + f);
        ImgTestRandom rnd{f};
        const bool hasAlpha = f != GR_FORMAT_DXT1, hasColor = f != GR_FORMAT_DXTA;
        const uint32_t colorOffset = img.BlockBytes() == 16 ? 8 : 0;
        uint32_t solid[2];
        // The solid block comes from the same colour encoder the pass relies on, so that the
        // decoded pixels can be equal exactly and not just close.
        ImgDxtEncodeColorBlock(solid, 0xFF10C040, f == GR_FORMAT_DXT1);
        std::vector<int> kind(img.BlockCount(0));
        for (uint32_t i = 0; i < img.BlockCount(0); ++i) {
            uint8_t* b = img.Block(0, i);
            // Kinds: 0 stays random and must come back raw, 1 has uniform colour, 2 uniform alpha,
            // 3 alpha 0, 4 a transparent DXT1 block. Where a format lacks the part a kind needs,
            // the block simply stays random.
            kind[i] = int(rnd.Next() % 5);
            // Blocks 0 to 9 get kind 1, 10 to 19 kind 2, 20 to 29 kind 3 and 30 to 39 kind 4, so
            // runs longer than one block occur for certain and not by luck.
            if (i < 40)
                kind[i] = 1 + (i / 10) % 4; // long stretches for every pass
            if (kind[i] == 1 && hasColor)
                AtexTestPut(b + colorOffset, solid[0], solid[1]);
            if (kind[i] == 2 && hasAlpha) {
                if (f == GR_FORMAT_DXT2 || f == GR_FORMAT_DXT3)
                    AtexTestPut(b, 0x99999999, 0x99999999);
                else
                    AtexTestPut(b, 0x0AC8, 0); // a0 200, a1 10, every index 0: alpha 200
            }
            if (kind[i] == 3 && hasAlpha)
                AtexTestPut(b, f == GR_FORMAT_DXT2 || f == GR_FORMAT_DXT3 ? 0 : 0x4D00, 0); // alpha 0
            if (kind[i] == 4 && f == GR_FORMAT_DXT1)
                AtexTestPut(b, 0xFFFF0000, 0xFFFFFFFF); // transparent, not the canonical endpoints
        }
        AtexTestFile file;
        AtexTestImage* back = nullptr;
        AtexTestRoundTrip(img, ATEX_MAGIC, &file, &back);
        // The right side is the size with nothing compressed: 12 for the header, two record heads
        // of 8 and the blocks. Being below it proves that at least one pass took blocks.
        EXPECT_LT(file.bytes.Count(), 12 + 16 + img.LevelBytes(0) + img.LevelBytes(1)) << f;
        for (uint32_t i = 0; i < img.BlockCount(0); ++i) {
            const uint8_t* a = img.Block(0, i);
            const uint8_t* b = back->Block(0, i);
            if (kind[i] == 0) {
                EXPECT_EQ(std::memcmp(a, b, img.BlockBytes()), 0) << f << " block " << i;
                continue;
            }
            uint32_t pa[16], pb[16];
            AtexTestDecodePixels(f, a, pa);
            AtexTestDecodePixels(f, b, pb);
            EXPECT_EQ(std::memcmp(pa, pb, sizeof(pa)), 0) << f << " block " << i;
        }
        // Level 1 was left random, so it must be raw and unharmed by the passes used on level 0.
        EXPECT_EQ(std::memcmp(back->bits[1], img.bits[1], img.LevelBytes(1)), 0) << f;
        delete back;
    }
}

TEST_F(ImgAtexTest, ExplicitAlphaValueTieGoesToTheFirstToReachTheCount) {
    // Uniform alphas 5, 7, 7, 5: both reach 2, 7 first.
    AtexTestImage img(GR_FORMAT_DXT3, {16, 4}, 1);
    AtexTestFillRandom(img, 9);
    // After the third block the counts are one for 5 and two for 7. The last block only makes 5
    // draw level, which must not replace 7.
    const uint32_t alphas[] = {5, 7, 7, 5};
    for (uint32_t i = 0; i < 4; ++i)
        AtexTestPut(img.Block(0, i), alphas[i] * 0x11111111u, alphas[i] * 0x11111111u);
    TArray<uint8_t> out;
    ASSERT_EQ(ImgAtexEncode(img.bits, img.format, img.dims, 1, ATEX_MAGIC, &out), 1u);
    // Offset 16 is the flags word, behind the 12-byte header and the record size. The stream
    // starts at 20 and is read from its top bit, so the 4-bit alpha value is in bits 28 to 31.
    EXPECT_EQ(AtexTestWord(out.Ptr() + 16), ATEX_FLAG_ALPHA4);
    EXPECT_EQ(AtexTestWord(out.Ptr() + 20) >> 28, 7u);
}

// A 256 x 256 DXT3 terrain level: ATTX leaves out the 960 border blocks and rebuilds
// them so that the 8 pixels at each tile edge mirror the 8 inside.
TEST_F(ImgAtexTest, TerrainBordersAreMirrored) {
    AtexTestImage img(GR_FORMAT_DXT3, {256, 256}, 1);
    AtexTestFillRandom(img, 42);
    AtexTestFile attx, atex;
    AtexTestImage* back = nullptr;
    AtexTestRoundTrip(img, ATTX_MAGIC, &attx, &back);
    // A tile is 128 pixels or 32 blocks wide with a border of two blocks on each side, so 32 x 32
    // - 28 x 28 = 240 border blocks per tile and 960 in the four tiles.
    EXPECT_EQ(attx.Flags(0), ATEX_FLAG_BORDERS);
    EXPECT_EQ(attx.RecordBytes(0), 8u + (4096u - 960u) * 16u);
    // The same image under the ATEX magic keeps its border blocks: the magic decides whether they
    // are left out.
    ASSERT_EQ(ImgAtexEncode(img.bits, img.format, img.dims, 1, ATEX_MAGIC, &atex.bytes), 1u);
    EXPECT_EQ(atex.Flags(0), 0u);
    EXPECT_EQ(atex.RecordBytes(0), 8u + 4096u * 16u);

    // Lays the decoded blocks out as one 256 x 256 picture, since a border pixel has to be
    // compared with a pixel of another block. Block i sits at column i % 64 and row i / 64.
    std::vector<uint32_t> pixels(256 * 256);
    for (uint32_t i = 0; i < 4096; ++i) {
        uint32_t block[16];
        AtexTestDecodePixels(GR_FORMAT_DXT3, back->Block(0, i), block);
        for (uint32_t p = 0; p < 16; ++p)
            pixels[((i / 64) * 4 + p / 4) * 256 + (i % 64) * 4 + p % 4] = block[p];
    }
    // Gives the coordinate a border pixel copies, along one axis. At the low edge 0 maps to 15 and
    // 7 to 8; at the high edge 120 maps to 119 and 127 to 112. Other coordinates map to
    // themselves, so applying it to x and y separately covers edges and corners alike.
    auto mirror = [](uint32_t v) {
        uint32_t tile = v & ~127u, inTile = v & 127;
        return inTile < 8 ? tile + 15 - inTile : inTile >= 120 ? tile + 239 - inTile : v;
    };
    uint32_t borderBlocks = 0, wrong = 0;
    for (uint32_t i = 0; i < 4096; ++i) {
        uint32_t c = i % 64, r = i / 64;
        bool border = ImgAtexIsBorderBlock(c, r);
        borderBlocks += border;
        if (!border) {
            // Blocks inside the tiles were stored raw and must be identical in their bits.
            wrong += std::memcmp(back->Block(0, i), img.Block(0, i), 16) != 0;
            continue;
        }
        for (uint32_t p = 0; p < 16; ++p) {
            uint32_t x = c * 4 + p % 4, y = r * 4 + p / 4;
            wrong += pixels[y * 256 + x] != pixels[mirror(y) * 256 + mirror(x)];
        }
    }
    EXPECT_EQ(borderBlocks, 960u);
    EXPECT_EQ(wrong, 0u);
    delete back;
}

TEST_F(ImgAtexTest, WriterRefusals) {
    AtexTestImage dxt(GR_FORMAT_DXT1, {8, 8}, 1);
    AtexTestImage argb(GR_FORMAT_ARGB_8888, {8, 8}, 1);
    TArray<uint8_t> out;
    // A marker byte, to show that the three refusals leave the output array alone.
    out.Add(uint8_t(0xAB));
    EXPECT_EQ(ImgAtexEncode(argb.bits, GR_FORMAT_ARGB_8888, argb.dims, 1, ATEX_MAGIC, &out), 0u);
    // The header keeps each side in 16 bits, so 65536 does not fit. The image holds only 8 x 8
    // pixels, so the refusal has to come before blocks are read.
    EXPECT_EQ(ImgAtexEncode(dxt.bits, GR_FORMAT_DXT1, {65536, 8}, 1, ATEX_MAGIC, &out), 0u);
    EXPECT_EQ(ImgAtexEncode(dxt.bits, GR_FORMAT_DXT1, dxt.dims, 0, ATEX_MAGIC, &out), 0u);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 0xAB);
}

// Damaged level data: the decoder refuses broken records, cuts runs at the last block
// and reads missing raw words as zero, never past the data or the level.
TEST_F(ImgAtexTest, DecoderStaysInsideDataAndImage) {
    AtexTestImage img(GR_FORMAT_DXT5, {8, 4}, 1);
    // One level of two blocks whose alpha pass claims a run of 18 and whose colour
    // data is missing.
    const uint8_t file[] = {'A', 'T', 'E', 'X', 'D', 'X', 'T', '5', 8, 0, 4, 0,
                            16, 0, 0, 0, 4, 0, 0, 0,
                            0x00, 0x00, 0x70, 0xFF, // value 0xFF, run "01" kind "11"
                            0x00, 0x00, 0x00, 0x00};
    uint8_t* level = img.bits[0];
    // Filled with a value the decoder should not produce here, so that the zeros checked below
    // must have been written by it.
    MemSet(level, 0xCD, 32);
    ASSERT_EQ(ImgAtexDecode(file, sizeof(file), GR_FORMAT_DXT5, img.dims, 1, img.bits, nullptr), 1u);
    for (uint32_t i = 0; i < 2; ++i) {
        // The run of 18 is cut to the two blocks of the level. Each gets both alpha endpoints 255,
        // and the colour words missing from the file read as zero.
        EXPECT_EQ(AtexTestWord(level + 16 * i), 0xFFFFu) << i;
        EXPECT_EQ(AtexTestWord(level + 16 * i + 8), 0u) << i;
    }
    std::vector<uint8_t> bad(file, file + sizeof(file));
    // The record starts at byte 12 of a 28-byte file, so 16 is the largest size that fits and 40
    // runs past the end.
    bad[12] = 40; // record past the end
    EXPECT_EQ(ImgAtexDecode(bad.data(), uint32_t(bad.size()), GR_FORMAT_DXT5, img.dims, 1, img.bits, nullptr), 0u);
    bad[12] = 8; // record of its header alone
    EXPECT_EQ(ImgAtexDecode(bad.data(), uint32_t(bad.size()), GR_FORMAT_DXT5, img.dims, 1, img.bits, nullptr), 0u);
    // Two levels asked of a file with one.
    AtexTestImage two(GR_FORMAT_DXT5, {8, 4}, 2);
    EXPECT_EQ(ImgAtexDecode(file, sizeof(file), GR_FORMAT_DXT5, two.dims, 2, two.bits, nullptr), 0u);
}

uint32_t AtexTestCrc(const TArray<uint8_t>& bytes) {
    return CrcCompute(0, bytes.Ptr(), bytes.Count());
}

// A 256 x 256 DXT5 texture with only its base level.
void AtexTestStrippedDxt5(TArray<uint8_t>* file) {
    AtexTestImage img(GR_FORMAT_DXT5, {256, 256}, 1);
    uint32_t pixels[16];
    for (uint32_t i = 0; i < img.BlockCount(0); ++i) {
        // 256 pixels make 64 blocks in a row. The channels are ramps and an XOR pattern, so
        // neighbouring blocks differ and the smaller levels have varied content to be built from.
        uint32_t bx = i % 64, by = i / 64;
        for (uint32_t p = 0; p < 16; ++p) {
            uint32_t x = bx * 4 + p % 4, y = by * 4 + p / 4;
            uint32_t a = (x * 3 + y) & 0xFF, r = x, g = y, b = (x ^ y) & 0xFF;
            pixels[p] = a << 24 | r << 16 | g << 8 | b;
        }
        uint32_t words[4], count = 0;
        ImgDxtEncodeBlock(words, &count, pixels, 3, 0);
        AtexTestPut(img.Block(0, i), words[0], words[1]);
        AtexTestPut(img.Block(0, i) + 8, words[2], words[3]);
    }
    ASSERT_EQ(ImgAtexEncode(img.bits, img.format, img.dims, 1, ATEX_MAGIC, file), 1u);
}

// The same bits on every build: the value below is checked on the host and on Windows.
TEST_F(ImgAtexTest, BloatBuildsNineLevelsInNineteenSteps) {
    TArray<uint8_t> stripped;
    AtexTestStrippedDxt5(&stripped);
    TArray<uint8_t> whole;
    // With a null state pointer the whole chain is built in one call. 256 halves down to 1 over
    // nine levels.
    ASSERT_EQ(ImgAtexBloat(stripped.Count(), stripped.Ptr(), &whole, nullptr), 1u);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_EQ(ImgAtexReadHeader(whole.Ptr(), whole.Count(), &format, &dims, &levels), 1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT5));
    EXPECT_EQ(levels, 9u);
    EXPECT_EQ(whole.Chunk(), 65536u);
    // This checksum covers the whole file, so a changed bit in the downsampling, the block
    // compression or the container shows up here.
    EXPECT_EQ(AtexTestCrc(whole), 0x45FB2B12u) << std::hex << AtexTestCrc(whole);
    // Level 0 is kept as it was.
    EXPECT_EQ(std::memcmp(whole.Ptr() + 12, stripped.Ptr() + 12, stripped.Count() - 12), 0);

    // A null state starts the job. Each call does one step, and the state stays non-null while
    // work is left, so the loop runs until it is null again. The limit of 100 only stops a job
    // that never ends.
    ImgAtexBloatState* state = nullptr;
    TArray<uint8_t> stepped;
    uint32_t calls = 0, result = 1;
    do {
        result = ImgAtexBloat(stripped.Count(), stripped.Ptr(), &stepped, &state);
        ++calls;
    } while (state && calls < 100);
    EXPECT_EQ(result, 1u);
    // The two eights match the eight levels added below the base. A change in how the work is
    // divided alters this sum even when the bytes stay the same.
    EXPECT_EQ(calls, 1u + 1u + 8u + 8u + 1u);
    ASSERT_EQ(stepped.Count(), whole.Count());
    EXPECT_EQ(std::memcmp(stepped.Ptr(), whole.Ptr(), whole.Count()), 0);
}

TEST_F(ImgAtexTest, BloatRefusesWhatIsNotAStrippedTexture) {
    TArray<uint8_t> out;
    ImgAtexBloatState* state = nullptr;
    // The magic is right but the format code is not. The refusal must also leave the state null,
    // so the caller has no job to continue.
    const uint8_t junk[] = {'A', 'T', 'E', 'X', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(ImgAtexBloat(sizeof(junk), junk, &out, &state), 0u);
    EXPECT_EQ(state, nullptr);
    // Two levels of DXT5: not stripped.
    AtexTestImage img(GR_FORMAT_DXT5, {8, 8}, 2);
    AtexTestFillRandom(img, 3);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgAtexEncode(img.bits, img.format, img.dims, 2, ATEX_MAGIC, &file), 1u);
    EXPECT_EQ(ImgAtexBloat(file.Count(), file.Ptr(), &out, nullptr), 0u);
    // DXTN keeps the levels it has and gets the rest.
    AtexTestImage n(GR_FORMAT_DXTN, {8, 8}, 2);
    AtexTestFillRandom(n, 4);
    ASSERT_EQ(ImgAtexEncode(n.bits, n.format, n.dims, 2, ATEX_MAGIC, &file), 1u);
    ASSERT_EQ(ImgAtexBloat(file.Count(), file.Ptr(), &out, nullptr), 1u);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_EQ(ImgAtexReadHeader(out.Ptr(), out.Count(), &format, &dims, &levels), 1u);
    // An 8 x 8 image has four levels (8, 4, 2, 1): the two from the file and two new ones. The
    // next check shows that the existing records were kept bit for bit.
    EXPECT_EQ(levels, 4u);
    EXPECT_EQ(std::memcmp(out.Ptr() + 12, file.Ptr() + 12, file.Count() - 12), 0);
}

} // namespace
