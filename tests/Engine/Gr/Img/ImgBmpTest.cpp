#include "Engine/Gr/Img/ImgBmp.h"
#include "ImgFileTestUtil.h"

#include <gtest/gtest.h>

namespace {

struct BmpTestWriteCase {
    uint32_t format, rle, offset, compression, bitCount;
};

// A P 8 image of rows made of long runs (compresses) or of noise (does not).
void BmpTestFillP8(ImgFileTestImage* image, bool runs) {
    image->Fill(3, false);
    uint8_t* px = image->bits[0];
    for (uint32_t i = 0; runs && i < image->dims.x * image->dims.y; ++i)
        px[i] = uint8_t(i / 13);
}

TEST(ImgBmp, WritesEachFormatAndReadsItBack) {
    const BmpTestWriteCase cases[] = {
        {GR_FORMAT_XRGB_8888, 0, 68, 3, 32}, {GR_FORMAT_RGB_888, 0, 56, 0, 24},
        {GR_FORMAT_RGB_565, 0, 68, 3, 16},   {GR_FORMAT_RGB_555, 0, 56, 0, 16},
        {GR_FORMAT_P_8, 0, 1080, 0, 8},      {GR_FORMAT_P_8, 1, 1078, 1, 8},
        {GR_FORMAT_RGB_888, 1, 56, 0, 24}, // "rle" means nothing without a palette
    };
    for (const BmpTestWriteCase& c : cases) {
        SCOPED_TRACE(c.format * 10 + c.rle);
        ImgFileTestImage image;
        image.Alloc(c.format, {13, 7}, 1);
        image.Fill(c.format, false);
        if (c.format == GR_FORMAT_P_8)
            BmpTestFillP8(&image, c.rle);
        TArray<uint8_t> file;
        ASSERT_EQ(ImgBmpWriteFile(image.bits, image.palette, c.format, image.dims, 1, &file, c.rle),
                  1u);
        const uint8_t* f = file.Ptr();
        EXPECT_EQ(ImgFileLoadLe32(f + 2), file.Count());
        EXPECT_EQ(ImgFileLoadLe32(f + 10), c.offset);
        EXPECT_EQ(ImgFileLoadLe32(f + 30), c.compression);
        EXPECT_EQ(ImgFileLoadLe16(f + 28), c.bitCount);
        EXPECT_EQ(ImgFileLoadLe32(f + 34), file.Count() - c.offset);
        if (c.format == GR_FORMAT_RGB_565) {
            EXPECT_EQ(ImgFileLoadLe32(f + 54), 0xF800u);
            EXPECT_EQ(ImgFileLoadLe32(f + 58), 0x07E0u);
            EXPECT_EQ(ImgFileLoadLe32(f + 62), 0x001Fu);
        }
        ImgFileTestImage back;
        ASSERT_TRUE(ImgFileTestRead(ImgBmpReadHeader, ImgBmpDecode, file, &back));
        EXPECT_EQ(back.format, c.format);
        EXPECT_EQ(back.dims.x, 13u);
        EXPECT_EQ(back.dims.y, 7u);
        EXPECT_EQ(back.Level(0), image.Level(0));
        if (c.format == GR_FORMAT_P_8) {
            EXPECT_EQ(0, std::memcmp(back.palette, image.palette, 1024));
        }
    }
}

TEST(ImgBmp, RunLengthFormIsUsedOnlyWhenShorter) {
    ImgFileTestImage noise;
    noise.Alloc(GR_FORMAT_P_8, {64, 16}, 1);
    BmpTestFillP8(&noise, false);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgRleWrite(noise.bits, noise.palette, GR_FORMAT_P_8, noise.dims, 1, &file), 1u);
    EXPECT_EQ(ImgFileLoadLe32(file.Ptr() + 30), 0u);
    EXPECT_EQ(ImgFileLoadLe32(file.Ptr() + 10), 1080u);
    EXPECT_EQ(file.Count(), 1080u + 64 * 16);
}

TEST(ImgBmp, ThirtyTwoBitPlainFileReadsAsRgb888AndWritesBackAs24Bit) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_XRGB_8888, {5, 3}, 1);
    image.Fill(9, false);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgBmpWrite(image.bits, nullptr, GR_FORMAT_XRGB_8888, image.dims, 1, &file), 1u);
    ImgFileStoreLe32(file.Ptr() + 30, 0); // plain 32-bit: the masks become gap bytes
    ImgFileTestImage back;
    ASSERT_TRUE(ImgFileTestRead(ImgBmpReadHeader, ImgBmpDecode, file, &back));
    ASSERT_EQ(back.format, uint32_t(GR_FORMAT_RGB_888));
    for (uint32_t i = 0; i < 15; ++i)
        EXPECT_EQ(0, std::memcmp(back.bits[0] + 3 * i, image.bits[0] + 4 * i, 3));
    TArray<uint8_t> again;
    ASSERT_EQ(ImgBmpWrite(back.bits, nullptr, back.format, back.dims, 1, &again), 1u);
    EXPECT_EQ(ImgFileLoadLe16(again.Ptr() + 28), 24u);
}

TEST(ImgBmp, RefusesWhatItCannotRead) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_RGB_888, {4, 4}, 1);
    image.Fill(1, false);
    TArray<uint8_t> good;
    ASSERT_EQ(ImgBmpWrite(image.bits, nullptr, GR_FORMAT_RGB_888, image.dims, 1, &good), 1u);
    struct Edit {
        const char* what;
        uint32_t offset, value, width; // width 2 or 4; offset ~0 drops the last byte
    };
    const Edit edits[] = {
        {"size field one off", 2, good.Count() + 1, 4},
        {"file one byte short", ~0u, 0, 0},
        {"signature", 0, 0x4D43, 2},
        {"reserved", 6, 1, 4},
        {"4 bits", 28, 4, 2},
        {"1 bit", 28, 1, 2},
        {"2 planes", 26, 2, 2},
        {"12-byte header", 14, 12, 4},
        {"run length at 24 bits", 30, 1, 4},
        {"jpeg compression", 30, 4, 4},
        {"negative height", 22, uint32_t(-4), 4},
        {"zero width", 18, 0, 4},
        {"wider than the limit", 18, 16385, 4},
        {"data offset inside the headers", 10, 40, 4},
        {"image size past the end", 34, 1000, 4},
        {"image size below the rows", 34, 47, 4},
        {"more rows than the data holds", 22, 5, 4},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        std::vector<uint8_t> bytes = ImgFileTestBytes(good);
        if (e.offset == ~0u) {
            bytes.pop_back();
        } else if (e.width == 2) {
            ImgFileStoreLe16(bytes.data() + e.offset, e.value);
        } else {
            ImgFileStoreLe32(bytes.data() + e.offset, e.value);
        }
        uint32_t format = 77, levels = 77;
        Coord2u dims = {77, 77};
        EXPECT_EQ(ImgBmpReadHeader(bytes.data(), uint32_t(bytes.size()), &format, &dims, &levels),
                  0u);
        EXPECT_EQ(format, 77u); // nothing written on refusal
        EXPECT_EQ(ImgBmpDecode(bytes.data(), uint32_t(bytes.size()), GR_FORMAT_RGB_888, image.dims,
                               1, image.bits, nullptr),
                  0u);
    }
    uint32_t format, levels;
    Coord2u dims;
    EXPECT_EQ(ImgBmpReadHeader(good.Ptr(), 29, &format, &dims, &levels), 0u);
}

TEST(ImgBmp, WritersRefuseOtherFormatsAndLevels) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_ARGB_8888, {4, 4}, 0);
    TArray<uint8_t> out;
    out.Add(uint8_t(9));
    EXPECT_EQ(ImgBmpWrite(image.bits, nullptr, GR_FORMAT_ARGB_8888, image.dims, 1, &out), 0u);
    EXPECT_EQ(ImgBmpWrite(image.bits, nullptr, GR_FORMAT_XRGB_8888, image.dims, 2, &out), 0u);
    EXPECT_EQ(ImgRleWrite(image.bits, nullptr, GR_FORMAT_DXT1, image.dims, 1, &out), 0u);
    EXPECT_EQ(out.Count(), 1u);
}

struct BmpTestRleCase {
    const char* what;
    Coord2u dims;
    std::vector<uint8_t> data;
    std::vector<uint8_t> image; // rows top to bottom
};

TEST(ImgBmp, RunLengthDecoding) {
    const BmpTestRleCase cases[] = {
        {"runs and end of bitmap",
         {4, 2},
         {2, 7, 2, 8, 0, 0, 4, 9, 0, 1},
         {9, 9, 9, 9, 7, 7, 8, 8}},
        {"short row filled with 255",
         {4, 2},
         {1, 5, 0, 0, 4, 6, 0, 1},
         {6, 6, 6, 6, 5, 255, 255, 255}},
        {"empty row", {3, 3}, {0, 0, 3, 1, 0, 0, 3, 2}, {2, 2, 2, 1, 1, 1, 255, 255, 255}},
        {"data ends early", {3, 2}, {2, 4}, {255, 255, 255, 4, 4, 255}},
        {"end of bitmap fills the rest", {3, 2}, {1, 3, 0, 1}, {255, 255, 255, 3, 255, 255}},
        {"run past the row end is dropped", {2, 2}, {5, 1, 0, 0, 2, 2}, {2, 2, 1, 1}},
        {"absolute run with pad", {3, 2}, {0, 3, 4, 5, 6, 0, 0, 0, 3, 8}, {8, 8, 8, 4, 5, 6}},
        {"absolute run on a full row is ignored", {2, 2}, {2, 1, 0, 3, 0, 0, 2, 5}, {5, 5, 1, 1}},
        {"delta writes 0", {3, 2}, {1, 4, 0, 2, 1, 1, 1, 6}, {0, 0, 6, 4, 0, 0}},
        {"delta past the image", {2, 2}, {0, 2, 9, 9, 1, 1}, {0, 0, 0, 0}},
    };
    for (const BmpTestRleCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out(c.dims.x * c.dims.y + 1, 0xEE);
        ImgBmpRleDecode(out.data(), c.data.data(), c.data.data() + c.data.size(), c.dims);
        EXPECT_EQ(out.back(), 0xEE); // nothing past the image
        out.pop_back();
        EXPECT_EQ(out, c.image);
    }
}

TEST(ImgBmp, RunLengthEncodingForms) {
    // Bottom row: a run of 4, 3 literals, a pair of singles; top row: 255 equal bytes
    // and one more (a run never exceeds 255).
    Coord2u dims = {256, 2};
    std::vector<uint8_t> image(512, 7);
    image[255] = 1;
    const uint8_t bottom[] = {5, 5, 5, 5, 1, 2, 3, 9, 9, 9, 9, 4, 6};
    std::memcpy(image.data() + 256, bottom, sizeof(bottom));
    std::memset(image.data() + 256 + sizeof(bottom), 0, 256 - sizeof(bottom));
    std::vector<uint8_t> out(1024);
    uint32_t n = ImgBmpRleEncode(out.data(), out.data() + out.size(), image.data(), dims);
    out.resize(n);
    const std::vector<uint8_t> expect = {4, 5, 0,   3, 1, 2, 3,   0, 4, 9, 1, 4,
                                         1, 6, 243, 0, 0, 0, 255, 7, 1, 1, 0, 1};
    EXPECT_EQ(out, expect);

    // Decoding gives back every pattern; a destination that is too small stops the
    // encoder at its end.
    ImgFileTestImage noisy;
    noisy.Alloc(GR_FORMAT_P_8, {300, 9}, 1);
    noisy.Fill(5, true);
    std::vector<uint8_t> rle(10000);
    n = ImgBmpRleEncode(rle.data(), rle.data() + rle.size(), noisy.bits[0], noisy.dims);
    std::vector<uint8_t> back(300 * 9);
    ImgBmpRleDecode(back.data(), rle.data(), rle.data() + n, noisy.dims);
    EXPECT_EQ(back, noisy.Level(0));
    EXPECT_EQ(ImgBmpRleEncode(rle.data(), rle.data() + 10, noisy.bits[0], noisy.dims), 10u);
}

TEST(ImgBmp, FileLimits) {
    EXPECT_TRUE(ImgFileDimsAllowed(GR_FORMAT_P_8, {16384, 16384}));
    EXPECT_FALSE(ImgFileDimsAllowed(GR_FORMAT_P_8, {16385, 1}));
    EXPECT_FALSE(ImgFileDimsAllowed(GR_FORMAT_P_8, {1, 0}));
    EXPECT_TRUE(ImgFileDimsAllowed(GR_FORMAT_ARGB_8888, {8192, 8192}));
    EXPECT_FALSE(ImgFileDimsAllowed(GR_FORMAT_ARGB_8888, {8192, 8193}));
    EXPECT_FALSE(ImgFileDimsAllowed(GR_FORMATS, {1, 1}));
}

} // namespace
