/*
 * Round-trips PSD files through the writer, the header reader and the decoder, and checks the
 * stored bytes in between. The first test covers four pixel formats, comparing file size, channel
 * count and plane order before reading the image back. The other tests start from a small written
 * file, patch its big-endian fields at fixed offsets, and expect either exact pixels or a refusal.
 */
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "ImgFileTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(ImgPsd, WritesEachFormatAndReadsItBack) {
    const uint32_t formats[] = {GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_888, GR_FORMAT_L_8,
                                GR_FORMAT_P_8};
    for (uint32_t format : formats) {
        SCOPED_TRACE(format);
        ImgFileTestImage image;
        image.Alloc(format, {6, 3}, 1);
        image.Fill(format + 3, false);
        TArray<uint8_t> file;
        ASSERT_EQ(ImgPsdWrite(image.bits, image.palette, format, image.dims, 1, &file), 1u);
        uint32_t bpp = ImgFmtGetBitCount(format) / 8;
        // Without a palette, 40 bytes come before the planes; the indexed file adds 256 * 3 = 768,
        // giving 808. Each plane of the 6x3 image is 18 bytes, so an ARGB file has 40 + 18 * 4 =
        // 112.
        EXPECT_EQ(file.Count(), (format == GR_FORMAT_P_8 ? 808u : 40u) + 18 * bpp);
        EXPECT_EQ(ImgFileLoadBe16(file.Ptr() + 12), bpp);
        // Planes in the order red, green, blue, alpha.
        const uint8_t* planes = file.Ptr() + file.Count() - 18 * bpp;
        if (bpp >= 3) {
            // Pixels in memory run blue, green, red, so the red of pixel 1 is byte bpp + 2; in the
            // file it is byte 1 of the first plane.
            EXPECT_EQ(planes[1], image.bits[0][bpp + 2]);
            EXPECT_EQ(planes[18 + 1], image.bits[0][bpp + 1]);
        }
        ImgFileTestImage back;
        ASSERT_TRUE(ImgFileTestRead(ImgPsdReadHeader, ImgPsdDecode, file, &back));
        EXPECT_EQ(back.format, format);
        EXPECT_EQ(back.Level(0), image.Level(0));
        if (format == GR_FORMAT_P_8) {
            EXPECT_EQ(0, std::memcmp(back.palette, image.palette, 1024));
        }
    }
}

// A 2x1 RGB file of the given channel count, raw planes 10*c + x.
std::vector<uint8_t> PsdTestRgb(uint32_t channels) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_RGB_888, {2, 1}, 1);
    TArray<uint8_t> file;
    EXPECT_EQ(ImgPsdWrite(image.bits, nullptr, GR_FORMAT_RGB_888, image.dims, 1, &file), 1u);
    // Keeps the 40 bytes before the planes and builds the planes by hand, so the channel count can
    // differ from what the writer produced. Plane 3 at x = 1 holds 31.
    std::vector<uint8_t> b(file.Ptr(), file.Ptr() + 40);
    ImgFileStoreBe16(b.data() + 12, channels);
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t x = 0; x < 2; ++x)
            b.push_back(uint8_t(10 * c + x));
    return b;
}

TEST(ImgPsd, FiveChannelsReadAsArgbFromTheFirstFour) {
    TArray<uint8_t> file;
    ImgFileTestAssign(&file, PsdTestRgb(5));
    ImgFileTestImage back;
    ASSERT_TRUE(ImgFileTestRead(ImgPsdReadHeader, ImgPsdDecode, file, &back));
    EXPECT_EQ(back.format, uint32_t(GR_FORMAT_ARGB_8888));
    // Planes 0 to 3 are red, green, blue and alpha, so pixel 0 reads 20, 10, 0, 30 in memory
    // order. The fifth plane (40, 41) must leave no trace.
    EXPECT_EQ(back.Level(0), (std::vector<uint8_t>{20, 10, 0, 30, 21, 11, 1, 31}));
}

TEST(ImgPsd, RunLengthRows) {
    // 3x1, three channels: rows "literal 3" / "repeat 3" / "128 skipped, repeat 3".
    std::vector<uint8_t> b = PsdTestRgb(3);
    b.resize(40);
    ImgFileStoreBe16(b.data() + 38, 1);
    ImgFileStoreBe16(b.data() + 18 + 2, 3); // width 3
    // Three big-endian row lengths come first: 4, 2 and 3. Then 2 copies the next three bytes, 254
    // repeats the next byte 257 - 254 = 3 times, and 128 does nothing.
    const std::vector<uint8_t> rows = {0, 4, 0, 2, 0, 3, 2, 7, 8, 9, 254, 5, 128, 254, 6};
    b.insert(b.end(), rows.begin(), rows.end());
    TArray<uint8_t> file;
    ImgFileTestAssign(&file, b);
    ImgFileTestImage back;
    ASSERT_TRUE(ImgFileTestRead(ImgPsdReadHeader, ImgPsdDecode, file, &back));
    EXPECT_EQ(back.Level(0), (std::vector<uint8_t>{6, 5, 7, 6, 5, 8, 6, 5, 9}));

    // A row whose data does not end at its count, or a table past the end: refused.
    std::vector<uint8_t> bad = b;
    bad[40 + 1] = 5; // first row claims 5 bytes
    ImgFileTestAssign(&file, bad);
    EXPECT_FALSE(ImgFileTestRead(ImgPsdReadHeader, ImgPsdDecode, file, &back));
    bad = b;
    // The length table alone needs 3 * 2 = 6 bytes after offset 40, so 44 bytes cut it off in the
    // middle.
    bad.resize(44);
    ImgFileTestAssign(&file, bad);
    EXPECT_FALSE(ImgFileTestRead(ImgPsdReadHeader, ImgPsdDecode, file, &back));
    bad = b;
    bad[39] = 2; // unknown compression
    ImgFileTestAssign(&file, bad);
    EXPECT_FALSE(ImgFileTestRead(ImgPsdReadHeader, ImgPsdDecode, file, &back));
}

TEST(ImgPsd, Refusals) {
    std::vector<uint8_t> good = PsdTestRgb(3);
    struct Edit {
        const char* what;
        uint32_t offset, value;
    } edits[] = {{"CMYK", 24, 4},       {"Lab", 24, 9},          {"16 bits", 22, 16},
                 {"version 2", 4, 2},   {"two channels", 12, 2}, {"indexed with 3 channels", 24, 2},
                 {"bitmap mode", 24, 0}};
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        std::vector<uint8_t> b = good;
        ImgFileStoreBe16(b.data() + e.offset, e.value);
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_EQ(ImgPsdReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels), 0u);
    }
    // An indexed file whose colour data is not one palette, or sections past the end.
    ImgFileTestImage p8;
    p8.Alloc(GR_FORMAT_P_8, {2, 2}, 1);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgPsdWrite(p8.bits, p8.palette, GR_FORMAT_P_8, p8.dims, 1, &file), 1u);
    std::vector<uint8_t> b = ImgFileTestBytes(file);
    // One byte short of the 768 that a full palette takes.
    ImgFileStoreBe32(b.data() + 26, 0x2FF);
    ImgFileTestImage back;
    ImgFileTestAssign(&file, b);
    EXPECT_FALSE(ImgFileTestRead(ImgPsdReadHeader, ImgPsdDecode, file, &back));
    b = good;
    // With no colour data, the next section's length sits at offset 30. Added to 34 in 32 bits,
    // this value wraps to 18, so a plain sum compared with the file size would miss it.
    ImgFileStoreBe32(b.data() + 30, 0xFFFFFFF0);
    ImgFileTestAssign(&file, b);
    EXPECT_FALSE(ImgFileTestRead(ImgPsdReadHeader, ImgPsdDecode, file, &back));
}

} // namespace
