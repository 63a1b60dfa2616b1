/*
 * Writes small images to PCX and DCX files in memory, checks header bytes at fixed offsets, then
 * reads the files back and compares format, palette and pixels. The refusal cases start from a
 * file the writer produced, or from pages joined by DcxTestPages, and spoil one thing at a time,
 * so a refusal points to that change. Writers and header readers report success as 1 and refusal
 * as 0. The writes are asserted because the lines after them index straight into the file's bytes.
 */
#include "Engine/Gr/Img/ImgPcx.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "ImgFileTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(ImgPcx, WritesEachFormatAndReadsItBack) {
    const uint32_t formats[] = {GR_FORMAT_RGB_888, GR_FORMAT_L_8, GR_FORMAT_P_8};
    for (uint32_t format : formats) {
        for (bool runs : {false, true}) {
            // The trace number is different for each combination: halve it for the format, and the
            // odd bit tells whether runs were asked for.
            SCOPED_TRACE(format * 2 + runs);
            ImgFileTestImage image;
            // A count byte has its top two bits set and keeps the count in the low six, so one run
            // covers at most 63 pixels and a uniform line of 70 needs two. A single pixel of 0xC0
            // or more would look like a count, so it has to be stored as a run of one.
            image.Alloc(format, {70, 5}, 1); // runs longer than 63, bytes of 0xC0 and up
            image.Fill(format + 7, runs);
            TArray<uint8_t> file;
            ASSERT_EQ(ImgPcxWrite(image.bits, image.palette, format, image.dims, 1, &file), 1u);
            const uint8_t* f = file.Ptr();
            // Bytes per line counts a single plane, so it is 70 for RGB 888 too, not 210.
            EXPECT_EQ(ImgFileLoadLe16(f + 66), 70u);
            EXPECT_EQ(ImgFileLoadLe16(f + 12), 72u);
            EXPECT_EQ(f[65], format == GR_FORMAT_RGB_888 ? 3 : 1);
            EXPECT_EQ(ImgFileLoadLe16(f + 68), format == GR_FORMAT_L_8 ? 2u : 1u);
            ImgFileTestImage back;
            ASSERT_TRUE(ImgFileTestRead(ImgPcxReadHeader, ImgPcxDecode, file, &back));
            EXPECT_EQ(back.format, format);
            EXPECT_EQ(back.Level(0), image.Level(0));
            if (format == GR_FORMAT_P_8) {
                // The marker byte 12 stands before 256 RGB triples: 1 + 768 = 769 bytes from the
                // end.
                EXPECT_EQ(f[file.Count() - 769], 12);
                // 1024 bytes are 256 entries of four bytes, so the top byte, which the triples do
                // not store, must match as well.
                EXPECT_EQ(0, std::memcmp(back.palette, image.palette, 1024));
                // The header's 16 colours are entries 240 to 255.
                EXPECT_EQ(f[16 + 45], uint8_t(image.palette[255] >> 16));
            }
            // An L 8 file ends in 768 palette bytes too. This reads the middle byte of triple 200,
            // which must equal its own index.
            if (format == GR_FORMAT_L_8) {
                EXPECT_EQ(f[file.Count() - 768 + 3 * 200 + 1], 200);
            }
        }
    }
}

TEST(ImgPcx, RunsStopAtTheLineAndRefusals) {
    // A 2x2 L 8 file whose first run (5 copies) overruns its line: the rest is dropped,
    // and the second line starts at the next byte. Data that ends early reads as 0.
    ImgFileTestImage image;
    image.Alloc(GR_FORMAT_L_8, {2, 2}, 1);
    std::memset(image.bits[0], 1, 4);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgPcxWrite(image.bits, nullptr, GR_FORMAT_L_8, image.dims, 1, &file), 1u);
    // Only the 128-byte header and the last 769 bytes are kept; the pixel data between them is
    // replaced by hand.
    std::vector<uint8_t> bytes(file.Ptr(), file.Ptr() + 128);
    std::vector<uint8_t> tail(file.Ptr() + file.Count() - 769, file.Ptr() + file.Count());
    // 0xC5 asks for five copies of 9, but a line holds two, so three are dropped. 0xC1 asks for
    // one copy of the byte after it, which is the first byte of the tail, the marker 12. That is
    // where the 12 in the expected pixels comes from.
    for (uint8_t b : {0xC5, 9, 0xC1})
        bytes.push_back(b);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    TArray<uint8_t> odd;
    ImgFileTestAssign(&odd, bytes);
    ImgFileTestImage back;
    ASSERT_TRUE(ImgFileTestRead(ImgPcxReadHeader, ImgPcxDecode, odd, &back));
    EXPECT_EQ(back.Level(0), (std::vector<uint8_t>{9, 9, 12, 0}));

    // Width is the size of the field in bytes, 1 or 2. An offset of ~0u stands for the palette
    // marker, whose place depends on the file's length.
    struct Edit {
        const char* what;
        uint32_t offset, value, width;
    } edits[] = {
        {"bytes per line padded", 66, 4, 2},
        {"1 bit per plane", 3, 1, 1},
        {"version 4", 1, 4, 1},
        {"no marker", ~0u, 11, 1},
        {"2 planes", 65, 2, 1},
        {"reserved", 64, 1, 1},
        {"xmax below xmin", 4, 5, 2},
        {"palette info 3", 68, 3, 2},
        {"uncompressed", 2, 0, 1},
    };
    // The width of 3 matters to the edits: 4 bytes per line is then one too many, and an xmin of 5
    // lies beyond the xmax of 2.
    ImgFileTestImage p8;
    p8.Alloc(GR_FORMAT_P_8, {3, 2}, 1);
    p8.Fill(1, false);
    ASSERT_EQ(ImgPcxWrite(p8.bits, p8.palette, GR_FORMAT_P_8, p8.dims, 1, &file), 1u);
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        // Each edit gets a fresh copy, so earlier edits do not add up.
        std::vector<uint8_t> b = ImgFileTestBytes(file);
        uint32_t offset = e.offset == ~0u ? uint32_t(b.size()) - 769 : e.offset;
        if (e.width == 1)
            b[offset] = uint8_t(e.value);
        else
            ImgFileStoreLe16(b.data() + offset, e.value);
        uint32_t format, levels;
        Coord2u dims;
        EXPECT_EQ(ImgPcxReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels), 0u);
    }
}

TEST(ImgDcx, LevelsAsPages) {
    ImgFileTestImage image;
    // A level count of 0 asks for the whole chain: 9 x 4, 4 x 2, 2 x 1 and 1 x 1.
    image.Alloc(GR_FORMAT_RGB_888, {9, 4}, 0);
    image.Fill(11, true);
    TArray<uint8_t> file;
    ASSERT_EQ(ImgDcxWrite(image.bits, nullptr, image.format, image.dims, image.levels, &file), 1u);
    ASSERT_EQ(image.levels, 4u);
    EXPECT_EQ(ImgFileLoadLe32(file.Ptr()), DCX_MAGIC);
    // The first page follows the magic, four offsets and a closing zero, at 4 + 16 + 4 = 24; the
    // zero itself is at 20.
    EXPECT_EQ(ImgFileLoadLe32(file.Ptr() + 4), 4u + 4 * 4 + 4);
    EXPECT_EQ(ImgFileLoadLe32(file.Ptr() + 20), 0u);
    ImgFileTestImage back;
    ASSERT_TRUE(ImgFileTestRead(ImgDcxReadHeader, ImgDcxDecode, file, &back));
    ASSERT_EQ(back.levels, 4u);
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(back.Level(level), image.Level(level));

    // One page is a one-level image.
    ASSERT_EQ(ImgDcxWrite(image.bits, nullptr, image.format, image.dims, 1, &file), 1u);
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_EQ(ImgDcxReadHeader(file.Ptr(), file.Count(), &format, &dims, &levels), 1u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(ImgDcxWrite(image.bits, nullptr, GR_FORMAT_ARGB_8888, image.dims, 1, &file), 0u);
    EXPECT_EQ(ImgDcxWrite(image.bits, nullptr, image.format, image.dims, 0, &file), 0u);
}

// A DCX of the given pages, each a PCX of an L 8 image of those dimensions.
std::vector<uint8_t> DcxTestPages(const std::vector<Coord2u>& pages) {
    // The buffer starts zeroed and one offset longer than the page count, so the list ends in a
    // zero without a separate store.
    std::vector<uint8_t> out(4 + 4 * pages.size() + 4, 0);
    ImgFileStoreLe32(out.data(), DCX_MAGIC);
    for (size_t k = 0; k < pages.size(); ++k) {
        ImgFileTestImage page;
        page.Alloc(GR_FORMAT_L_8, pages[k], 1);
        page.Fill(uint32_t(k + 1), false);
        TArray<uint8_t> pcx;
        EXPECT_EQ(ImgPcxWrite(page.bits, nullptr, GR_FORMAT_L_8, page.dims, 1, &pcx), 1u);
        // The offset must be stored before the page is appended, while the buffer's size is still
        // the page's start.
        ImgFileStoreLe32(out.data() + 4 + 4 * k, uint32_t(out.size()));
        out.insert(out.end(), pcx.Ptr(), pcx.Ptr() + pcx.Count());
    }
    return out;
}

TEST(ImgDcx, RefusesPagesThatAreNotAChain) {
    // Levels of 0 marks a chain that must be refused. In the accepted one, the height stays at 1
    // once it gets there while the width goes on halving.
    struct Case {
        const char* what;
        std::vector<Coord2u> pages;
        uint32_t levels;
    } cases[] = {
        {"halves", {{8, 2}, {4, 1}, {2, 1}}, 3},
        {"second page not half", {{8, 8}, {3, 4}}, 0},
        {"more pages than levels", {{2, 2}, {1, 1}, {1, 1}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = DcxTestPages(c.pages);
        uint32_t format, levels = 0;
        Coord2u dims;
        EXPECT_EQ(ImgDcxReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels),
                  c.levels ? 1u : 0u);
        if (c.levels) {
            EXPECT_EQ(levels, c.levels);
        }
    }
    std::vector<uint8_t> b = DcxTestPages({{4, 4}, {2, 2}});
    std::swap(b[4], b[8]); // offsets no longer increasing
    uint32_t format, levels;
    Coord2u dims;
    EXPECT_EQ(ImgDcxReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels), 0u);
    b = DcxTestPages({{4, 4}});
    // With one page the list ends at 4 + 4 + 4 = 12, so 4 points at the offset itself.
    ImgFileStoreLe32(b.data() + 4, 4); // a page inside the offset list
    EXPECT_EQ(ImgDcxReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels), 0u);
    ImgFileStoreLe32(b.data() + 4, uint32_t(b.size()) + 100); // past the end
    EXPECT_EQ(ImgDcxReadHeader(b.data(), uint32_t(b.size()), &format, &dims, &levels), 0u);
}

} // namespace
