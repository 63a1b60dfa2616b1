/*
 * Tests loading, saving and converting images held as arrays of mip level pointers. Most tests
 * allocate an image, fill it with a known pattern, save it to a byte array under a file name whose
 * extension picks the writer, and load it back through the loader that recognises the data itself.
 * Other tests convert between formats, scale, build mip levels and copy rectangles directly. A
 * level count of 0 stands for the full chain down to 1 x 1, and one GrImageFree releases an image
 * with all its levels and its palette.
 */
#include "Engine/Gr/GrImage.h"

#include "Base/Os/Heap.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Img/ImgTga.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class GrImageTest : public ::testing::Test {
protected:
    // Runs before every test, so ImgStartup is called many times in one process and has to accept
    // that.
    void SetUp() override { ImgStartup(); }
};

// A one-level DXT5 texture of 32 x 16 with random-looking blocks.
void GrImageTestAtex(TArray<uint8_t>* file, uint32_t levels = 1) {
    uint8_t** image = GrImageAllocate(GR_FORMAT_DXT5, {32, 16}, levels, nullptr);
    // A fixed seed gives the same blocks on every run, so a failure can be repeated.
    uint32_t state = 99;
    for (uint32_t l = 0; l < levels; ++l)
        for (uint32_t i = 0; i < ImgCalcFormatLevelSize(GR_FORMAT_DXT5, {32, 16}, l); ++i) {
            // A linear congruential generator, with overflow wrapping as part of it. The top byte
            // is used because the low bits of such a generator repeat after short periods.
            state = state * 1664525 + 1013904223;
            image[l][i] = uint8_t(state >> 24);
        }
    // A failed ASSERT leaves only this helper, not the test that called it; the caller would go on
    // with whatever is in the file array.
    ASSERT_EQ(GrImageSave(file, "texture.atex", image, nullptr, GR_FORMAT_DXT5, {32, 16}, levels), 1u);
    GrImageFree(image);
}

TEST_F(GrImageTest, LoadsAnAtexFileIntoAFullChain) {
    TArray<uint8_t> file;
    GrImageTestAtex(&file, 2);
    uint8_t** bits = nullptr;
    // Starts as a non-null marker, so the null checked below must have been written by the loader.
    uint32_t* palette = reinterpret_cast<uint32_t*>(1);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_EQ(GrImageLoadFromMemory(file.Count(), file.Ptr(), &bits, &palette, &format, &dims, &levels), 1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT5));
    EXPECT_EQ(dims.x, 32u);
    EXPECT_EQ(dims.y, 16u);
    EXPECT_EQ(levels, 2u);
    EXPECT_EQ(palette, nullptr);
    // The file stores two levels, but the returned image has room for the whole chain of six, 32 x
    // 16 down to 1 x 1. The level count reports only what was in the file.
    EXPECT_TRUE(ImgMemValidate(bits, GR_FORMAT_DXT5, dims, GrImageCalcLevelCount(dims), false));
    GrImageFree(bits);
}

TEST_F(GrImageTest, UnknownOrBrokenDataLoadsNothing) {
    TArray<uint8_t> file;
    GrImageTestAtex(&file);
    file.Shrink(file.Count() - 4); // the level record now reaches past the end
    const uint8_t junk[64] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    struct Case {
        const void* data;
        uint32_t bytes;
    } cases[] = {{junk, sizeof(junk)}, {file.Ptr(), file.Count()}, {junk, 0}};
    for (const Case& c : cases) {
        // The marker shows that a failed load clears the pointer instead of leaving the caller's
        // old value. The format becomes GR_FORMATS, the count of formats, which is no valid
        // format.
        uint8_t** bits = reinterpret_cast<uint8_t**>(1);
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        EXPECT_EQ(GrImageLoadFromMemory(c.bytes, c.data, &bits, nullptr, &format, &dims, &levels), 0u);
        EXPECT_EQ(bits, nullptr);
        EXPECT_EQ(format, uint32_t(GR_FORMATS));
    }
    uint8_t*** faces = reinterpret_cast<uint8_t***>(1);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    EXPECT_EQ(GrImageLoad(file.Count(), file.Ptr(), &faces, &format, &dims, &levels), 0u);
    EXPECT_EQ(faces, nullptr);
}

TEST_F(GrImageTest, WriterIsChosenByTheExtensionIgnoringCase) {
    uint8_t** image = GrImageAllocate(GR_FORMAT_DXT1, {16, 16}, 0, nullptr);
    MemZero(image[0], ImgCalcFormatLevelSize(GR_FORMAT_DXT1, {16, 16}, 0));
    for (uint32_t l = 1; l < 5; ++l)
        MemZero(image[l], ImgCalcFormatLevelSize(GR_FORMAT_DXT1, {16, 16}, l));
    // The extension is what follows the last dot, so a dot in a directory name does no harm, and a
    // name without dots is taken as an extension as a whole. The last name begins its extension
    // with a known one but is longer, and must not match by being cut short.
    struct Case {
        const char* name;
        uint32_t result;
        const char* magic;
    } cases[] = {
        {"a.atex", 1, "ATEX"}, {"A.ATTX", 1, "ATTX"}, {"dir.v2/b.AtEx", 1, "ATEX"},
        {"atex", 1, "ATEX"},   {"a.atex.bak", 0, ""}, {"a.xyz", 0, ""},
        {"a.", 0, ""},         {"a.atexatexatexatexatex", 0, ""},
    };
    for (const Case& c : cases) {
        // The array starts with another chunk size and one stray byte. The magic found at offset 0
        // shows that saving replaces the content instead of appending to it.
        TArray<uint8_t> out(16);
        out.Add(uint8_t(7));
        EXPECT_EQ(GrImageSave(&out, c.name, image, nullptr, GR_FORMAT_DXT1, {16, 16}, 0), c.result) << c.name;
        if (!c.result)
            continue;
        EXPECT_EQ(out.Chunk(), GR_IMAGE_SAVE_CHUNK) << c.name;
        ASSERT_GE(out.Count(), 12u);
        EXPECT_EQ(std::memcmp(out.Ptr(), c.magic, 4), 0) << c.name;
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        ASSERT_EQ(ImgAtexReadHeader(out.Ptr(), out.Count(), &format, &dims, &levels), 1u);
        // A 16 x 16 image has levels of side 16, 8, 4, 2 and 1.
        EXPECT_EQ(levels, 5u) << c.name; // 0 levels: the full chain
    }
    TArray<uint8_t> out;
    // Takes the bare extension without a dot. A level count of 99, far beyond the chain's five, is
    // accepted.
    EXPECT_EQ(GrImageSaveByExtension(&out, u"ATTX", image, nullptr, GR_FORMAT_DXT1, {16, 16}, 99), 1u);
    EXPECT_EQ(std::memcmp(out.Ptr(), "ATTX", 4), 0);
    // The same array is used again, so the magic has to change from ATTX to ATEX. The
    // wide-character version splits paths with backslashes.
    EXPECT_EQ(GrImageSave(&out, u"C:\\Textures\\x.Atex", image, nullptr, GR_FORMAT_DXT1, {16, 16}, 1), 1u);
    EXPECT_EQ(std::memcmp(out.Ptr(), "ATEX", 4), 0);
    GrImageFree(image);
}

TEST_F(GrImageTest, AtexDecodeTakesOnlyAtexData) {
    TArray<uint8_t> file, out;
    GrImageTestAtex(&file);
    ASSERT_EQ(GrImageAtexDecode(file.Count(), file.Ptr(), &out, nullptr), 1u);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_EQ(ImgAtexReadHeader(out.Ptr(), out.Count(), &format, &dims, &levels), 1u);
    // The input held one level and the output holds the full chain: 32, 16, 8, 4, 2 and 1 wide.
    EXPECT_EQ(levels, 6u);
    // Three bytes are too few to hold the four-letter magic, so this is refused.
    EXPECT_EQ(GrImageAtexDecode(3, "ATE", &out, nullptr), 0u);
    file[2] = 'T'; // "ATTX": terrain files are not re-bloated
    EXPECT_EQ(GrImageAtexDecode(file.Count(), file.Ptr(), &out, nullptr), 0u);
}

TEST_F(GrImageTest, ScaleConvertsThroughArgb) {
    uint8_t** source = GrImageAllocate(GR_FORMAT_RGB_565, {8, 8}, 1, nullptr);
    for (uint32_t i = 0; i < 64; ++i) {
        // The low byte comes first, so the pixel is 0x001F: the five blue bits set, red and green
        // zero.
        source[0][2 * i] = 0x1F; // blue
        source[0][2 * i + 1] = 0;
    }
    uint8_t** dest = GrImageAllocate(GR_FORMAT_XRGB_8888, {4, 2}, 1, nullptr);
    // Destination first, then source, each as bits, palette, format and size. The width shrinks by
    // 2 and the height by 4, and a single-colour source keeps its colour whatever the filter does.
    GrImageScaleParams params{dest[0], nullptr, GR_FORMAT_XRGB_8888, {4, 2},
                              source[0], nullptr, GR_FORMAT_RGB_565, {8, 8}, 1.0f};
    GrImageScale(params);
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, dest[0] + 4 * i, 4);
        // The top byte of XRGB carries no colour and is masked off. Full blue, 31 in five bits,
        // must become 255.
        EXPECT_EQ(pixel & 0xFFFFFF, 0x0000FFu) << i;
    }
    GrImageFree(source);
    GrImageFree(dest);
}

// More levels than the blitter takes at once (a 16,384 x 1 chain has 15).
TEST_F(GrImageTest, BltConvertsEveryLevelOfALongChain) {
    const Coord2u dims{16384, 1};
    uint8_t** source = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 0, nullptr);
    uint8_t** dest = GrImageAllocate(GR_FORMAT_RGB_565, dims, 0, nullptr);
    uint32_t levels = GrImageCalcLevelCount(dims);
    ASSERT_EQ(levels, 15u);
    for (uint32_t l = 0; l < levels; ++l) {
        uint32_t* p = reinterpret_cast<uint32_t*>(source[l]);
        // The height is 1 on every level, so the level's width is its pixel count.
        for (uint32_t i = 0; i < ImgCalcLevelSide(dims.x, l); ++i)
            p[i] = 0xFFFF0000; // red
        // A level the blit skipped would stay zero and fail the check below.
        MemZero(dest[l], ImgCalcFormatLevelSize(GR_FORMAT_RGB_565, dims, l));
    }
    uint32_t passes = 0;
    GrImageBlt(dest, nullptr, GR_FORMAT_RGB_565, nullptr, source, nullptr, GR_FORMAT_ARGB_8888, nullptr,
               dims, levels, 0, &passes);
    // The chain may be split inside the call, but the caller sees a single pass.
    EXPECT_EQ(passes, 1u);
    // Pure red in RGB 565 is 0xF800, stored low byte first. The last byte of each level is
    // therefore 0xF8 only if the conversion reached the level's last pixel.
    for (uint32_t l = 0; l < levels; ++l)
        EXPECT_EQ(dest[l][ImgCalcLevelSide(dims.x, l) * 2 - 1], 0xF8) << l;
    GrImageFree(source);
    GrImageFree(dest);
}

// Each writer's file comes back through the loader, in the format it was written in.
TEST_F(GrImageTest, EveryWriterReadsBackThroughTheLoader) {
    struct Case {
        const char* name;
        uint32_t format;
    } cases[] = {
        {"a.bmp", GR_FORMAT_RGB_888},   {"a.RLE", GR_FORMAT_P_8},   {"a.Tga", GR_FORMAT_ARGB_8888},
        {"a.psd", GR_FORMAT_ARGB_8888}, {"a.pcx", GR_FORMAT_P_8},   {"a.DCX", GR_FORMAT_P_8},
        {"a.dds", GR_FORMAT_RGB_565},   {"a.atex", GR_FORMAT_DXT1},
    };
    const Coord2u dims{16, 8};
    for (const Case& c : cases) {
        uint32_t* palette = nullptr;
        // The palette pointer stays null for formats without a palette, and the code below uses
        // that to tell the two apart.
        uint8_t** image = GrImageAllocate(c.format, dims, 1, &palette);
        uint32_t state = c.format + 1;
        uint32_t bytes = ImgCalcFormatLevelSize(c.format, dims, 0);
        for (uint32_t i = 0; i < bytes; ++i) {
            state = state * 1664525 + 1013904223;
            image[0][i] = uint8_t(state >> 24);
        }
        // For entries 254 and 255 the product runs over into the alpha byte, but the OR with
        // 0xFF000000 keeps every entry opaque.
        for (uint32_t i = 0; palette && i < 256; ++i)
            palette[i] = 0xFF000000 | i * 0x010307;
        TArray<uint8_t> file;
        ASSERT_EQ(GrImageSave(&file, c.name, image, palette, c.format, dims, 1), 1u) << c.name;
        uint8_t** bits = nullptr;
        uint32_t* loadedPalette = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u loadedDims{};
        ASSERT_EQ(GrImageLoadFromMemory(file.Count(), file.Ptr(), &bits, &loadedPalette, &format,
                                        &loadedDims, &levels),
                  1u)
            << c.name;
        EXPECT_EQ(format, c.format) << c.name;
        EXPECT_EQ(loadedDims.x, dims.x) << c.name;
        EXPECT_EQ(loadedDims.y, dims.y) << c.name;
        EXPECT_EQ(levels, 1u) << c.name;
        // With another format the loaded level could be smaller than the source, so the bytes are
        // compared only when the formats agree.
        if (format == c.format) {
            EXPECT_EQ(std::memcmp(bits[0], image[0], bytes), 0) << c.name;
        }
        if (palette) {
            ASSERT_NE(loadedPalette, nullptr) << c.name;
            // 256 entries of 4 bytes.
            EXPECT_EQ(std::memcmp(loadedPalette, palette, 1024), 0) << c.name;
        }
        GrImageFree(bits);
        // The palette came from the same allocation call and is not freed on its own.
        GrImageFree(image);
    }
}

// Without a palette out-pointer a paletted file becomes RGB 888, or ARGB 8888 when its
// palette has translucent entries.
TEST_F(GrImageTest, PalettedFilesAreDepalettizedUnlessThePaletteIsAsked) {
    const Coord2u dims{8, 4};
    // The first pass has an opaque palette, the second one translucent entry, which alone must
    // switch the result from RGB 888 to ARGB 8888.
    for (uint32_t translucent = 0; translucent < 2; ++translucent) {
        uint32_t* palette = nullptr;
        uint8_t** image = GrImageAllocate(GR_FORMAT_P_8, dims, 1, &palette);
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000 | i * 0x00010203;
        if (translucent)
            palette[2] = 0x80102030;
        // The pixels cycle through entries 0 to 3, so the translucent entry 2 really appears in
        // the image.
        for (uint32_t i = 0; i < 32; ++i)
            image[0][i] = uint8_t(i % 4);
        TArray<uint8_t> file;
        ASSERT_EQ(GrImageSave(&file, "a.tga", image, palette, GR_FORMAT_P_8, dims, 1), 1u);

        uint8_t** bits = nullptr;
        uint32_t* loadedPalette = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u loadedDims{};
        // With a palette pointer the image stays paletted. This first load supplies the colours
        // that the second load is measured against.
        ASSERT_EQ(GrImageLoadFromMemory(file.Count(), file.Ptr(), &bits, &loadedPalette, &format,
                                        &loadedDims, &levels),
                  1u);
        ASSERT_EQ(format, uint32_t(GR_FORMAT_P_8));
        uint32_t expectFormat = ImgPalHasAlpha(loadedPalette) ? GR_FORMAT_ARGB_8888 : GR_FORMAT_RGB_888;
        EXPECT_EQ(expectFormat, translucent ? uint32_t(GR_FORMAT_ARGB_8888) : uint32_t(GR_FORMAT_RGB_888));
        // Copied before the free, which releases the loaded palette together with the image.
        std::vector<uint32_t> colours(loadedPalette, loadedPalette + 256);
        GrImageFree(bits);

        ASSERT_EQ(GrImageLoadFromMemory(file.Count(), file.Ptr(), &bits, nullptr, &format, &loadedDims, &levels),
                  1u);
        EXPECT_EQ(format, expectFormat) << translucent;
        for (uint32_t i = 0; i < 32 && format == expectFormat; ++i) {
            uint32_t want = colours[i % 4], got;
            if (format == GR_FORMAT_ARGB_8888) {
                std::memcpy(&got, bits[0] + 4 * i, 4);
            } else {
                // RGB 888 is stored blue, green, red. The bytes are put back together as an opaque
                // ARGB value for the comparison.
                got = 0xFF000000 | uint32_t(bits[0][3 * i]) | uint32_t(bits[0][3 * i + 1]) << 8 |
                      uint32_t(bits[0][3 * i + 2]) << 16;
                // The format has no alpha, so the expected colour is made opaque too.
                want |= 0xFF000000;
            }
            EXPECT_EQ(got, want) << translucent << " pixel " << i;
        }
        GrImageFree(bits);
        GrImageFree(image);
    }
}

// Cube maps come only from DDS files with six faces.
TEST_F(GrImageTest, CubeMapsOnlyFromSixFaceDds) {
    const Coord2u dims{4, 4};
    uint8_t** face = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    for (uint32_t i = 0; i < 64; ++i)
        face[0][i] = uint8_t(i * 7);
    TArray<uint8_t> plane;
    ASSERT_EQ(GrImageSave(&plane, "face.dds", face, nullptr, GR_FORMAT_ARGB_8888, dims, 1), 1u);
    std::vector<uint8_t> cube(plane.begin(), plane.end());
    // A 128-byte DDS header and one face of 4 x 4 pixels at 4 bytes each. The patch offsets below
    // depend on this layout.
    ASSERT_EQ(cube.size(), 128u + 64u);
    cube[112] = 0x00; // caps2: a cube with all six faces
    cube[113] = 0xFE;
    // Appends faces 1 to 5, each shifted by its own number so that swapped faces would show.
    for (uint32_t f = 1; f < 6; ++f)
        for (uint32_t i = 0; i < 64; ++i)
            cube.push_back(uint8_t(i * 7 + f));

    uint8_t*** faces = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u loadedDims{};
    ASSERT_EQ(GrImageLoad(uint32_t(cube.size()), cube.data(), &faces, &format, &loadedDims, &levels), 1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB_8888));
    EXPECT_EQ(levels, 1u);
    // Byte 5 of face f was written as 5 x 7 + f, so 35 to 40 are expected in order.
    for (uint32_t f = 0; f < 6; ++f)
        EXPECT_EQ(faces[f][0][5], uint8_t(35 + f)) << f;
    GrImageFree(faces);

    // The unpatched file is a valid DDS picture but has one face, so the cube loader refuses it
    // and clears the pointer.
    EXPECT_EQ(GrImageLoad(plane.Count(), plane.Ptr(), &faces, &format, &loadedDims, &levels), 0u);
    EXPECT_EQ(faces, nullptr);
    // Six faces need 128 + 6 x 64 = 512 bytes; 511 must fail as a whole, with no partial cube.
    cube.resize(cube.size() - 1); // a short cube
    EXPECT_EQ(GrImageLoad(uint32_t(cube.size()), cube.data(), &faces, &format, &loadedDims, &levels), 0u);
    GrImageFree(face);
}

// Asking only for the description reads the header: no image is allocated or decoded,
// except that a paletted file's format depends on its palette.
TEST_F(GrImageTest, DescriptionOnlyQueriesDecodeNothing) {
    uint8_t** image = GrImageAllocate(GR_FORMAT_RGB_565, {16, 8}, 0, nullptr);
    for (uint32_t l = 0; l < 5; ++l)
        MemZero(image[l], ImgCalcFormatLevelSize(GR_FORMAT_RGB_565, {16, 8}, l));
    TArray<uint8_t> dds;
    ASSERT_EQ(GrImageSave(&dds, "a.dds", image, nullptr, GR_FORMAT_RGB_565, {16, 8}, 0), 1u);
    GrImageFree(image);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
#if !defined(_WIN32)
    // Single-threaded here: any allocation would take the armed failure (and end the test).
    OsHeapTestFailNext();
#endif
    // With null for both bits and palette only the header's format, size and level count are
    // wanted.
    ASSERT_EQ(GrImageLoadFromMemory(dds.Count(), dds.Ptr(), nullptr, nullptr, &format, &dims, &levels), 1u);
#if !defined(_WIN32)
    EXPECT_TRUE(IHeapTestFailing()); // still armed: nothing was allocated
#endif
    EXPECT_EQ(format, uint32_t(GR_FORMAT_RGB_565));
    EXPECT_EQ(dims.x, 16u);
    EXPECT_EQ(dims.y, 8u);
    EXPECT_EQ(levels, 5u);

    uint32_t* palette = nullptr;
    uint8_t** paletted = GrImageAllocate(GR_FORMAT_P_8, {4, 4}, 1, &palette);
    // Every pixel uses entry 0, which is opaque, while only the unused entry 3 is translucent. The
    // answer is still ARGB 8888, so the palette decides and not the pixels.
    MemZero(paletted[0], 16);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = i == 3 ? 0x40FFFFFF : 0xFF000000;
    TArray<uint8_t> tga;
    ASSERT_EQ(GrImageSave(&tga, "p.tga", paletted, palette, GR_FORMAT_P_8, {4, 4}, 1), 1u);
    GrImageFree(paletted);
    ASSERT_EQ(GrImageLoadFromMemory(tga.Count(), tga.Ptr(), nullptr, nullptr, &format, &dims, &levels), 1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB_8888));

    // No data resets the outputs of the call before: no format, no size, no levels.
    EXPECT_EQ(GrImageLoadFromMemory(0, dds.Ptr(), nullptr, nullptr, &format, &dims, &levels), 0u);
    EXPECT_EQ(format, uint32_t(GR_FORMATS));
    EXPECT_EQ(dims.x, 0u);
    EXPECT_EQ(levels, 0u);
    // A palette is returned only along with an image, so asking for it alone fails an assertion.
    EXPECT_EXIT(GrImageLoadFromMemory(dds.Count(), dds.Ptr(), nullptr, &palette, &format, &dims, &levels),
                ::testing::ExitedWithCode(1), ::testing::HasSubstr("Assertion: bits || !palette"));
}

TEST_F(GrImageTest, WriterNamesWithoutDotsAndUnknownExtensions) {
    uint8_t** image = GrImageAllocate(GR_FORMAT_XRGB_8888, {8, 8}, 1, nullptr);
    MemZero(image[0], 256);
    TArray<uint8_t> out;
    // The image was allocated as XRGB and is saved as ARGB. Both use 4 bytes a pixel, so the
    // 256-byte level fits either description.
    EXPECT_EQ(GrImageSave(&out, "tga", image, nullptr, GR_FORMAT_ARGB_8888, {8, 8}, 1), 1u);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    EXPECT_EQ(ImgTgaReadHeader(out.Ptr(), out.Count(), &format, &dims, &levels), 1u);
    // No writer takes this extension, so nothing is saved and the result is 0, not an assertion.
    EXPECT_EQ(GrImageSave(&out, u"shot.png", image, nullptr, GR_FORMAT_ARGB_8888, {8, 8}, 1), 0u);
    uint32_t jpeg = GrImageSave(&out, u"Screens\\kv001.JPG", image, nullptr, GR_FORMAT_XRGB_8888, {8, 8}, 1);
#if defined(_WIN32)
    EXPECT_EQ(jpeg, 1u);
    // JPEG data begins with the bytes FF D8.
    EXPECT_TRUE(out.Count() > 2 && out[0] == 0xFF && out[1] == 0xD8);
#else
    EXPECT_EQ(jpeg, 0u); // JPEG goes through the system's GDI+ only
#endif
    GrImageFree(image);
}

TEST_F(GrImageTest, GenerateMipsFillsTheChainThroughArgb) {
    const Coord2u dims{64, 16};
    EXPECT_EQ(GrImageCalcLevelCount(dims), 7u);
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_4444, dims, 0, nullptr);
    const uint16_t colour = 0xF842;
    for (uint32_t l = 0; l < 7; ++l) {
        // Level sides stop at 1, so level 5 is 2 x 1 and level 6 is 1 x 1.
        uint32_t count = ImgCalcLevelSide(64, l) * ImgCalcLevelSide(16, l);
        for (uint32_t i = 0; i < count; ++i) {
            // The lower levels start with a different value, so a level that was not generated
            // would be noticed. A single colour on level 0 must come out unchanged after the trip
            // through eight bits a channel and back.
            uint16_t value = l ? 0x1234 : colour;
            std::memcpy(image[l] + 2 * i, &value, 2);
        }
    }
    // One level is already there and 0 asks for the full chain, so levels 1 to 6 are built.
    GrImageGenerateMips(image, nullptr, GR_FORMAT_ARGB_4444, dims, 1, 0, 0.0f);
    for (uint32_t l = 1; l < 7; ++l) {
        uint32_t count = ImgCalcLevelSide(64, l) * ImgCalcLevelSide(16, l);
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t value;
            std::memcpy(&value, image[l] + 2 * i, 2);
            ASSERT_EQ(value, colour) << "level " << l << " texel " << i;
        }
    }
    // Enough levels already: nothing changes.
    uint16_t marker = 0x1111;
    // Changes one texel of the last level, which rebuilding the chain would overwrite.
    std::memcpy(image[6], &marker, 2);
    GrImageGenerateMips(image, nullptr, GR_FORMAT_ARGB_4444, dims, 7, 3, 0.0f);
    EXPECT_EQ(std::memcmp(image[6], &marker, 2), 0);
    GrImageFree(image);
}

TEST_F(GrImageTest, RectangleBlitsNeedWholeBlocksAndPowersOfTwo) {
    // The 8 x 8 destination has four levels and the 4 x 4 source three; the loops below fill each
    // whole chain.
    uint8_t** dest = GrImageAllocate(GR_FORMAT_ARGB_8888, {8, 8}, 0, nullptr);
    uint8_t** source = GrImageAllocate(GR_FORMAT_ARGB_8888, {4, 4}, 0, nullptr);
    for (uint32_t l = 0; l < 4; ++l)
        MemZero(dest[l], ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, {8, 8}, l));
    for (uint32_t l = 0; l < 3; ++l)
        MemSet(source[l], 0xFF, ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, {4, 4}, l));
    // Puts the 4 x 4 source at (4, 4), so it covers the lower right quarter of level 0.
    EXPECT_EQ(GrImageBltRect(dest, nullptr, GR_FORMAT_ARGB_8888, {4, 4}, {8, 8}, source, nullptr,
                             GR_FORMAT_ARGB_8888, {0, 0, 4, 4}, {4, 4}, 0, 0),
              1u);
    uint32_t inside, outside;
    // Pixel (5, 5) of an 8-pixel row lies in the copied quarter; pixel (1, 1) lies outside it and
    // must keep its zero.
    std::memcpy(&inside, dest[0] + 4 * (5 * 8 + 5), 4);
    std::memcpy(&outside, dest[0] + 4 * (1 * 8 + 1), 4);
    EXPECT_EQ(inside, 0xFFFFFFFFu);
    EXPECT_EQ(outside, 0u);

    uint8_t** dxt = GrImageAllocate(GR_FORMAT_DXT1, {8, 8}, 0, nullptr);
    // DXT1 blocks are 4 pixels wide: (2 | 8) & 3 is 2, not 0, so the position cuts through a
    // block.
    EXPECT_EXIT(GrImageBltRect(dxt, nullptr, GR_FORMAT_DXT1, {2, 0}, {8, 8}, source, nullptr, GR_FORMAT_ARGB_8888,
                               {0, 0, 4, 4}, {4, 4}, 1, 0),
                ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Assertion: !((destPos.x | destDims.x) & (destBlock.x - 1))"));
    // A source width of 3 is not a power of two. The position is a valid one here, so the check
    // reached is the one for the size.
    EXPECT_EXIT(GrImageBltRect(dest, nullptr, GR_FORMAT_ARGB_8888, {0, 0}, {8, 8}, source, nullptr,
                               GR_FORMAT_ARGB_8888, {0, 0, 3, 3}, {3, 4}, 1, 0),
                ::testing::ExitedWithCode(1), ::testing::HasSubstr("Assertion: MathIsPow2(sourceDims.x)"));
    GrImageFree(dxt);
    GrImageFree(dest);
    GrImageFree(source);
}

} // namespace
