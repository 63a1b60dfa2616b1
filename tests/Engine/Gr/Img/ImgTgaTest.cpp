/*
 * Tests the TGA writer, header reader, decoder, palette reader and run-length encoder, plus the
 * raw dump writer. Round trips cover seven pixel formats in plain and run-length form, and check
 * header and footer bytes on the way. Other tests patch written files or build 18-byte headers by
 * hand, to check row order, truncated packets, size limits and refusals. Files store the bottom
 * row first by default, while images in memory start with the top row, so many expected values
 * appear in reversed row order.
 */
#include "Engine/Gr/Img/ImgTga.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "ImgFileTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(ImgTga, WritesEachFormatAndReadsItBack) {
    const uint32_t formats[] = {GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_1555, GR_FORMAT_RGB_888,
                                GR_FORMAT_RGB_555,   GR_FORMAT_L_8,       GR_FORMAT_A_8,
                                GR_FORMAT_P_8};
    for (uint32_t format : formats) {
        for (bool runs : {false, true}) {
            SCOPED_TRACE(format * 2 + runs);
            ImgFileTestImage image;
            image.Alloc(format, {150, 4}, 1); // runs beyond 128 pixels, across rows
            image.Fill(format + 5, runs);
            // Makes the first two rows one run of 300 equal pixels, longer than a packet's limit
            // of 128 and crossing a row end.
            if (runs)
                std::memset(image.bits[0], 0x44, 150 * ImgFmtGetBitCount(format) / 8 * 2);
            TArray<uint8_t> file;
            ASSERT_EQ(ImgTgaWrite(image.bits, image.palette, format, image.dims, 1, &file), 1u);
            const uint8_t* f = file.Ptr();
            // Noise is stored plain, runs encoded.
            EXPECT_EQ(f[2] & 8, runs ? 8 : 0);
            // The 26-byte footer is two 4-byte offsets and this signature; 18 counts the
            // terminating zero of the string.
            EXPECT_EQ(0, std::memcmp(f + file.Count() - 18, "TRUEVISION-XFILE.", 18));
            // Comparing the whole descriptor byte also shows that both direction bits are clear:
            // bottom row first, left to right.
            EXPECT_EQ(f[17], format == GR_FORMAT_P_8 ? 8u : ImgFmtGetAlphaBits(format));
            ImgFileTestImage back;
            ASSERT_TRUE(ImgFileTestRead(ImgTgaReadHeader, ImgTgaDecode, file, &back));
            EXPECT_EQ(back.format, format);
            EXPECT_EQ(back.Level(0), image.Level(0));
            if (format == GR_FORMAT_P_8) {
                EXPECT_EQ(f[7], 24); // opaque palette
                EXPECT_EQ(0, std::memcmp(back.palette, image.palette, 1024));
            }
        }
    }
}

TEST(ImgTga, PaletteWithAlphaAndMapEntrySizes) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_P_8, {3, 2}, 1);
    image.Fill(2, false);
    // One entry that is not opaque is enough to switch the whole map from 24-bit to 32-bit
    // entries.
    image.palette[7] = 0x80123456;
    TArray<uint8_t> file;
    ASSERT_EQ(ImgTgaWrite(image.bits, image.palette, GR_FORMAT_P_8, image.dims, 1, &file), 1u);
    EXPECT_EQ(file.Ptr()[7], 32);
    ImgFileTestImage back;
    ASSERT_TRUE(ImgFileTestRead(ImgTgaReadHeader, ImgTgaDecode, file, &back));
    EXPECT_EQ(back.palette[7], 0x80123456u);

    uint32_t palette[256];
    const uint8_t map[] = {0xFF, 0x7F, 0x1F, 0x00, 0x1F, 0x80};
    // Loads three 16-bit entries at index 10. The array starts uninitialised, so the opaque black
    // expected at 9 and 13 must be written by the reader for entries outside the map.
    ASSERT_EQ(ImgTgaReadPalette(palette, map, 10, 3, 16), 1u);
    EXPECT_EQ(palette[9], 0xFF000000u);
    EXPECT_EQ(palette[10], 0x00FFFFFFu); // bit 15 clear: transparent
    EXPECT_EQ(palette[11], 0x000000FFu);
    EXPECT_EQ(palette[12], 0xFF0000FFu);
    EXPECT_EQ(palette[13], 0xFF000000u);
    // At 15 bits the top bit carries no alpha, so 0x7FFF is opaque white here, while at 16 bits it
    // was transparent.
    ASSERT_EQ(ImgTgaReadPalette(palette, map, 0, 2, 15), 1u);
    EXPECT_EQ(palette[0], 0xFFFFFFFFu);
    ASSERT_EQ(ImgTgaReadPalette(palette, map, 0, 2, 24), 1u);
    // Entry 1 is the bytes 00 1F 80, read as blue, green, red.
    EXPECT_EQ(palette[1], 0xFF801F00u);
    // Entries 255 and 256 would be needed, one past the table.
    EXPECT_EQ(ImgTgaReadPalette(palette, map, 255, 2, 24), 0u);
    EXPECT_EQ(ImgTgaReadPalette(palette, map, 0, 1, 8), 0u);
}

// An RGB 888 file of the image with the footer dropped (plain: 18 bytes and data).
std::vector<uint8_t> TgaTestPlain(const ImgFileTestImage& image) {
    TArray<uint8_t> file;
    EXPECT_EQ(ImgTgaWrite(image.bits, nullptr, image.format, image.dims, 1, &file), 1u);
    // Type 2 means uncompressed colour. The callers rely on it, because they edit pixels at fixed
    // offsets after the header.
    EXPECT_EQ(file.Ptr()[2], 2);
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count() - 26);
}

TEST(ImgTga, TopDownAndRightToLeftRows) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_RGB_888, {3, 2}, 1);
    image.Fill(8, false);
    std::vector<uint8_t> plain = TgaTestPlain(image);
    TArray<uint8_t> file;
    ImgFileTestAssign(&file, plain);
    ImgFileTestImage back;
    ASSERT_TRUE(ImgFileTestRead(ImgTgaReadHeader, ImgTgaDecode, file, &back));
    EXPECT_EQ(back.Level(0), image.Level(0));

    // Bit 0x20 with the rows stored in reverse order reads as the same image.
    std::vector<uint8_t> topDown = plain;
    topDown[17] |= 0x20;
    // Rows are 3 pixels * 3 bytes = 9 bytes, so this swaps the two rows after the 18-byte header.
    std::memcpy(topDown.data() + 18, plain.data() + 18 + 9, 9);
    std::memcpy(topDown.data() + 18 + 9, plain.data() + 18, 9);
    ImgFileTestAssign(&file, topDown);
    ASSERT_TRUE(ImgFileTestRead(ImgTgaReadHeader, ImgTgaDecode, file, &back));
    EXPECT_EQ(back.Level(0), image.Level(0));

    // Bit 0x10 mirrors each row.
    std::vector<uint8_t> mirrored = plain;
    mirrored[17] |= 0x10;
    ImgFileTestAssign(&file, mirrored);
    ASSERT_TRUE(ImgFileTestRead(ImgTgaReadHeader, ImgTgaDecode, file, &back));
    // Pixel 0 must now equal the original pixel 2, which starts at byte 6.
    EXPECT_EQ(0, std::memcmp(back.bits[0], image.bits[0] + 6, 3));
}

TEST(ImgTga, RunLengthDataThatEndsEarlyLeavesZeros) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_L_8, {4, 2}, 1);
    std::memset(image.bits[0], 9, 8);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgTgaWrite(image.bits, nullptr, GR_FORMAT_L_8, image.dims, 1, &file), 1u);
    // 18 header bytes, then one repeat packet of 8 pixels (0x87, 9), then the footer.
    ASSERT_EQ(file.Count(), 18u + 2 + 26);
    std::vector<uint8_t> b(file.Ptr(), file.Ptr() + 18);
    // 0x82 repeats one pixel 0x82 - 0x80 + 1 = 3 times. The raw packet after it promises two
    // pixels but has one, which is still kept.
    b.push_back(0x82);
    b.push_back(5);
    b.push_back(0x01); // a raw packet of two with only one pixel
    b.push_back(6);
    ImgFileTestAssign(&file, b);
    ImgFileTestImage back;
    ASSERT_TRUE(ImgFileTestRead(ImgTgaReadHeader, ImgTgaDecode, file, &back));
    // File order is bottom row first.
    EXPECT_EQ(back.Level(0), (std::vector<uint8_t>{0, 0, 0, 0, 5, 5, 5, 6}));
}

TEST(ImgTga, RunLengthEncoderPackets) {
    // File order: A A B C C C (bottom row first, running on across rows).
    const uint8_t image[] = {'C', 'C', 'C', 'A', 'A', 'B'};
    uint8_t out[32];
    uint32_t n = ImgTgaRleEncode(out, out + sizeof(out), image, 1, {3, 2});
    EXPECT_EQ(std::vector<uint8_t>(out, out + n),
              (std::vector<uint8_t>{0x81, 'A', 0x00, 'B', 0x82, 'C'}));
    uint8_t noise[300];
    for (uint32_t i = 0; i < 300; ++i)
        noise[i] = uint8_t(i);
    uint8_t big[400];
    n = ImgTgaRleEncode(big, big + sizeof(big), noise, 1, {300, 1});
    // 300 pixels split into raw packets of 128, 128 and 44. Three header bytes make 303; the
    // headers sit at 0, 129 and 258, and the last one is 44 - 1 = 43.
    ASSERT_EQ(n, 303u);
    EXPECT_EQ(big[0], 127);
    EXPECT_EQ(big[129], 127);
    EXPECT_EQ(big[258], 43);
    // With room for only 7 of the 303 bytes, the output stops at the end pointer and the result is
    // the 7 bytes that fit.
    EXPECT_EQ(ImgTgaRleEncode(big, big + 7, noise, 1, {300, 1}), 7u);
}

TEST(ImgTga, HeaderAndFooterRefusals) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_RGB_888, {3, 2}, 1);
    image.Fill(3, false);
    std::vector<uint8_t> plain = TgaTestPlain(image);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgTgaWrite(image.bits, nullptr, image.format, image.dims, 1, &file), 1u);
    std::vector<uint8_t> withFooter = ImgFileTestBytes(file);
    // 18 header bytes and 3 * 2 * 3 = 18 pixel bytes put the footer at offset 36. Its first two
    // fields are the offsets of the extension and developer areas.
    uint32_t footer = uint32_t(withFooter.size()) - 26;
    struct Edit {
        const char* what;
        bool footer;
        uint32_t offset, value;
    } edits[] = {
        {"type 9 is mapped and needs a map", false, 2, 9},
        {"type 4", false, 2, 4},
        {"depth 12", false, 16, 12},
        {"2 alpha bits at 24", false, 17, 2},
        {"a map with 0 entries", false, 1, 1},
        {"data one byte short", false, ~0u, 0},
        {"extension area in the pixels", true, footer, 20},
        {"developer area past the end", true, footer + 4, 999},
        {"extension area at the file's end", true, footer, footer + 26},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        std::vector<uint8_t> b = e.footer ? withFooter : plain;
        // The offset ~0u marks the case that removes the last byte. It has to be tested first,
        // since it is not a valid index for the other branches.
        if (e.offset == ~0u)
            b.pop_back();
        else if (e.offset >= footer && e.footer)
            ImgFileStoreLe32(b.data() + e.offset, e.value);
        else
            b[e.offset] = uint8_t(e.value);
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_EQ(ImgTgaReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels), 0u);
    }
    // An extension area right after the pixels is fine; the pixels end there.
    std::vector<uint8_t> b = withFooter;
    // Offset 36 is the first byte after the pixels, so the area touches them without overlapping.
    ImgFileStoreLe32(b.data() + footer, footer);
    uint32_t format, levels;
    Coord2u dims;
    EXPECT_EQ(ImgTgaReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels), 1u);

    // Sizes: 8192 x 8192 at 32 bits is the most level 0 may hold.
    std::vector<uint8_t> huge(18, 0);
    // Type 10 is run-length coded, so the 18-byte header can pass without pixel data and the size
    // limit alone decides.
    huge[2] = 10;
    huge[16] = 32;
    ImgFileStoreLe16(huge.data() + 12, 8192);
    ImgFileStoreLe16(huge.data() + 14, 8192);
    // 8192 * 8192 * 4 is 268435456 bytes, exactly the limit; one more row goes over it.
    EXPECT_EQ(ImgTgaReadHeader(huge.data(), 18, &format, &dims, &levels), 1u);
    ImgFileStoreLe16(huge.data() + 14, 8193);
    EXPECT_EQ(ImgTgaReadHeader(huge.data(), 18, &format, &dims, &levels), 0u);
}

// A header of the given type, depth and descriptor for a 2 x 1 image, no map.
std::vector<uint8_t> TgaTestHeader(uint8_t type, uint8_t depth, uint8_t descriptor) {
    std::vector<uint8_t> h(18, 0);
    h[2] = type;
    // Width and height are 16-bit little-endian fields; values this small need just the low byte.
    h[12] = 2;
    h[14] = 1;
    h[16] = depth;
    h[17] = descriptor;
    return h;
}

TEST(ImgTga, EightBitFilesAreAlphaOnlyWithAllEightAlphaBits) {
    const struct {
        uint8_t type, descriptor;
        uint32_t format;
    } cases[] = {
        {2, 0, GR_FORMAT_L_8}, {2, 1, GR_FORMAT_L_8}, {2, 7, GR_FORMAT_L_8},
        {2, 8, GR_FORMAT_A_8}, {3, 7, GR_FORMAT_L_8}, {3, 8, GR_FORMAT_A_8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type * 16 + c.descriptor);
        std::vector<uint8_t> b = TgaTestHeader(c.type, 8, c.descriptor);
        b.push_back(1);
        b.push_back(2);
        // Starts from a value that no case expects, so a format the reader failed to set would
        // show.
        uint32_t format = GR_FORMATS, levels;
        Coord2u dims;
        ASSERT_EQ(ImgTgaReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels), 1u);
        EXPECT_EQ(format, c.format);
    }
}

TEST(ImgTga, ColourMapMustEndWithinTheFirst256Entries) {
    const struct {
        uint32_t first, length;
        bool accepted;
    } cases[] = {{0, 256, true}, {0, 257, false}, {200, 56, true}, {200, 57, false},
                 {200, 100, false}, {255, 1, true}, {256, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first * 1000 + c.length);
        std::vector<uint8_t> b = TgaTestHeader(1, 8, 0);
        b[1] = 1;
        ImgFileStoreLe16(b.data() + 3, uint16_t(c.first));
        ImgFileStoreLe16(b.data() + 5, uint16_t(c.length));
        b[7] = 24;
        // The file holds the whole map and both pixels even in the refused cases, so the entry
        // range is what decides, not missing data.
        b.resize(b.size() + c.length * 3 + 2, 0); // the map, then two indices
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_EQ(ImgTgaReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels),
                  c.accepted ? 1u : 0u);
    }
}

// A repeat packet needs a whole pixel of colour before the end of the data; bytes past
// the end (here 0xEE, outside the stated size) are never read.
TEST(ImgTga, RunLengthPacketsStopAtTheEndOfTheData) {
    const struct {
        const char* what;
        std::vector<uint8_t> packets;
        std::vector<uint8_t> pixels; // the one row as stored, pixel 0 first
    } cases[] = {
        {"repeat with a whole pixel", {0x81, 1, 2, 3}, {1, 2, 3, 1, 2, 3}},
        {"repeat one byte short", {0x81, 1, 2}, {0, 0, 0, 0, 0, 0}},
        {"repeat without colour", {0x81}, {0, 0, 0, 0, 0, 0}},
        {"raw one byte short", {0x01, 1, 2, 3, 4, 5}, {1, 2, 3, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = TgaTestHeader(10, 24, 0);
        b.insert(b.end(), c.packets.begin(), c.packets.end());
        // Long enough to hold no footer; what follows the data is not the file's.
        while (b.size() < 27)
            b.insert(b.begin() + 18, 0); // an id field before the pixels
        // The id length makes the decoder skip the padding. A 4-byte packet gives 22 bytes, padded
        // to 27, so the id field is 27 - 18 - 4 = 5 bytes long.
        b[0] = uint8_t(b.size() - 18 - c.packets.size());
        uint32_t bytes = uint32_t(b.size());
        // These bytes lie in the buffer but beyond the size passed on, so reading too far would
        // show up as 0xEE in the pixels.
        b.insert(b.end(), 8, 0xEE);
        uint32_t format, levels;
        Coord2u dims;
        ASSERT_EQ(ImgTgaReadHeader(b.data(), bytes, &format, &dims, &levels), 1u);
        ASSERT_EQ(format, uint32_t(GR_FORMAT_RGB_888));
        uint8_t pixels[6 + 1];
        // The fill proves that the expected zeros are written by the decoder, and the seventh byte
        // catches a write past the row.
        std::memset(pixels, 0x77, sizeof(pixels));
        uint8_t* level[1] = {pixels};
        // Cut-off packets are no error: the decoder reports success and leaves the remaining
        // pixels zero.
        ASSERT_EQ(ImgTgaDecode(b.data(), bytes, format, dims, 1, level, nullptr), 1u);
        EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 6), c.pixels);
        EXPECT_EQ(pixels[6], 0x77);
    }
}

TEST(ImgRaw, DumpsLevelZero) {
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_DXT5, {8, 4}, 1);
    image.Fill(1, false);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgRawWrite(image.bits, nullptr, image.format, image.dims, 1, &file), 1u);
    // The output is the level's own bytes with no header around them: two 16-byte blocks for an
    // 8x4 DXT5 image.
    EXPECT_EQ(ImgFileTestBytes(file), image.Level(0));
    ImgFileTestImage p8;
    p8.Alloc(GR_FORMAT_P_8, {2, 2}, 1);
    // An indexed image is refused even though a palette is passed in.
    EXPECT_EQ(ImgRawWrite(p8.bits, p8.palette, GR_FORMAT_P_8, p8.dims, 1, &file), 0u);
}

} // namespace
