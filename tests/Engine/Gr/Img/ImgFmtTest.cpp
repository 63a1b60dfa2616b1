/*
 * Checks the pixel format helpers against values written out by hand: the properties of each
 * format, its channel masks, the search from masks back to a format, and the conversion of single
 * pixels. The tests share only a constant table whose row index is the format number. The mask
 * cases show where each channel sits in a pixel word, which is what the expected results of the
 * search and the conversions build on. Precondition failures are checked last, in child processes.
 */
#include "Engine/Gr/Img/ImgFmt.h"

#include "Base/Rtl/Str.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::HasSubstr;

// One row of expected properties, compared field by field with what the ImgFmt getters return.
struct FmtRow {
    // Must equal the row's own index, which keeps the table in the order of the format numbers.
    uint32_t format;
    const char16_t* name;
    // Bits are per pixel even for block formats: DXT1's 4 bits over 4x4 pixels make 64 bits, or 8
    // bytes a block. The block value is one side in pixels and serves for both directions.
    uint32_t flags, bits, alphaBits, block;
};

// A new format needs a row here at the position of its number. Alpha bits are not the same as an
// alpha mask: XRGB 8888 reports 8 alpha bits here, while its alpha mask in ChannelMasks is 0.
const FmtRow s_fmtRows[] = {
    {GR_FORMAT_ARGB_8888, u"ARGB 8888", 0xB2, 32, 8, 1},
    {GR_FORMAT_XRGB_8888, u"XRGB 8888", 0x12, 32, 8, 1},
    {GR_FORMAT_ARGB_4444, u"ARGB 4444", 0xB2, 16, 4, 1},
    {GR_FORMAT_ARGB_1555, u"ARGB 1555", 0x72, 16, 1, 1},
    {GR_FORMAT_RGB_888, u"RGB 888", 0x12, 24, 0, 1},
    {GR_FORMAT_RGB_565, u"RGB 565", 0x12, 16, 0, 1},
    {GR_FORMAT_RGB_555, u"RGB 555", 0x12, 16, 0, 1},
    {GR_FORMAT_R_32F, u"R 32F", 0x100, 32, 0, 1},
    {GR_FORMAT_AL_88, u"AL 88", 0x1A4, 16, 8, 1},
    {GR_FORMAT_AL_44, u"AL 44", 0x1A4, 8, 4, 1},
    {GR_FORMAT_AL_8, u"AL 8", 0x1A4, 8, 8, 1},
    {GR_FORMAT_L_8, u"L 8", 0x104, 8, 0, 1},
    {GR_FORMAT_A_8, u"A 8", 0xA2, 8, 8, 1},
    {GR_FORMAT_P_8, u"P 8", 0x78, 8, 1, 1},
    {GR_FORMAT_VU_88, u"VU 88", 0x400, 16, 0, 1},
    {GR_FORMAT_DXT1, u"DXT1", 0x71, 4, 1, 4},
    {GR_FORMAT_DXT2, u"DXT2", 0xB1, 8, 4, 4},
    {GR_FORMAT_DXT3, u"DXT3", 0xB1, 8, 4, 4},
    {GR_FORMAT_DXT4, u"DXT4", 0xB1, 8, 4, 4},
    {GR_FORMAT_DXT5, u"DXT5", 0xB1, 8, 4, 4},
    {GR_FORMAT_DXTA, u"DXTA", 0xA1, 4, 4, 4},
    {GR_FORMAT_DXTL, u"DXTL", 0x11, 8, 0, 4},
    {GR_FORMAT_DXTN, u"DXTN", 0x201, 8, 0, 4},
};

TEST(ImgFmt, TableOfFormats) {
    // Stops the test on a length mismatch, since the loop runs to GR_FORMATS and would read past a
    // shorter table.
    ASSERT_EQ(std::size(s_fmtRows), size_t(GR_FORMATS));
    for (uint32_t i = 0; i < GR_FORMATS; ++i) {
        const FmtRow& row = s_fmtRows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.format, i);
        // The string object makes this a comparison of text; two char16_t pointers would compare
        // by address.
        EXPECT_EQ(std::u16string(ImgFmtGetName(i)), row.name);
        EXPECT_EQ(ImgFmtClassify(i), row.flags);
        EXPECT_EQ(ImgFmtGetBitCount(i), row.bits);
        EXPECT_EQ(ImgFmtGetAlphaBits(i), row.alphaBits);
        // 9 is neither of the expected sides, 1 and 4, so a side left unwritten fails below.
        Coord2u dims = {9, 9};
        // The getter returns its out-pointer, so a call can be used directly as an argument.
        EXPECT_EQ(ImgFmtGetBlockDims(&dims, i), &dims);
        EXPECT_EQ(dims.x, row.block);
        EXPECT_EQ(dims.y, row.block);
        // Block formats are exactly those stored in 4x4 blocks.
        EXPECT_EQ(row.block == 4, bool(row.flags & IMG_FMT_COMPRESSED));
    }
}

// Luminance formats carry their grey value in the red mask, with green and blue at 0. AL 8 has the
// same mask for red and alpha because one byte serves as both. Palette and block formats have no
// channels in a pixel word, so their four masks are 0.
TEST(ImgFmt, ChannelMasks) {
    struct Case {
        uint32_t format;
        ImgChannelMasks masks; // blue, green, red, alpha
    } cases[] = {
        {GR_FORMAT_ARGB_8888, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
        {GR_FORMAT_XRGB_8888, {0xFF, 0xFF00, 0xFF0000, 0}},
        {GR_FORMAT_ARGB_4444, {0xF, 0xF0, 0xF00, 0xF000}},
        {GR_FORMAT_ARGB_1555, {0x1F, 0x3E0, 0x7C00, 0x8000}},
        {GR_FORMAT_RGB_888, {0xFF, 0xFF00, 0xFF0000, 0}},
        {GR_FORMAT_RGB_565, {0x1F, 0x7E0, 0xF800, 0}},
        {GR_FORMAT_RGB_555, {0x1F, 0x3E0, 0x7C00, 0}},
        {GR_FORMAT_R_32F, {0, 0, 0xFFFFFFFF, 0}},
        {GR_FORMAT_AL_88, {0, 0, 0xFF, 0xFF00}},
        {GR_FORMAT_AL_44, {0, 0, 0xF, 0xF0}},
        {GR_FORMAT_AL_8, {0, 0, 0xFF, 0xFF}},
        {GR_FORMAT_L_8, {0, 0, 0xFF, 0}},
        {GR_FORMAT_A_8, {0, 0, 0, 0xFF}},
        {GR_FORMAT_P_8, {0, 0, 0, 0}},
        {GR_FORMAT_VU_88, {0, 0xFF00, 0xFF, 0}},
        {GR_FORMAT_DXT1, {0, 0, 0, 0}},
        {GR_FORMAT_DXT5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Filled with values that match no expected mask, so a mask that should be 0 has to be
        // written as 0 and not merely left alone.
        ImgChannelMasks m = {1, 2, 3, 4};
        EXPECT_EQ(ImgFmtGetChannelMasks(&m, c.format), &m);
        EXPECT_EQ(m.blue, c.masks.blue);
        EXPECT_EQ(m.green, c.masks.green);
        EXPECT_EQ(m.red, c.masks.red);
        EXPECT_EQ(m.alpha, c.masks.alpha);
    }
}

// Masks alone do not name one format, so the result depends on table order and on the luminance
// flag. For example, 0xFF in red with 0xFF00 in alpha gives AL 88 when the flag is set and no
// match when it is not.
TEST(ImgFmt, FindByMasksWalksTheTableInOrder) {
    struct Case {
        ImgChannelMasks masks;
        bool luminance;
        // GR_FORMATS, one past the last format number, stands for no match. Four zero masks must
        // give it too, although P 8 and the DXT formats report exactly those masks.
        uint32_t format;
    } cases[] = {
        // RGB 888 has the same masks but comes later.
        {{0xFF, 0xFF00, 0xFF0000, 0}, false, GR_FORMAT_XRGB_8888},
        {{0xFF, 0xFF00, 0xFF0000, 0xFF000000}, false, GR_FORMAT_ARGB_8888},
        {{0x1F, 0x7E0, 0xF800, 0}, false, GR_FORMAT_RGB_565},
        {{0x1F, 0x3E0, 0x7C00, 0x8000}, false, GR_FORMAT_ARGB_1555},
        {{0x1F, 0x3E0, 0x7C00, 0}, false, GR_FORMAT_RGB_555},
        {{0xF, 0xF0, 0xF00, 0xF000}, false, GR_FORMAT_ARGB_4444},
        {{0, 0, 0, 0xFF}, false, GR_FORMAT_A_8},
        {{0, 0, 0xFF, 0xFF00}, true, GR_FORMAT_AL_88},
        {{0, 0, 0xF, 0xF0}, true, GR_FORMAT_AL_44},
        {{0, 0, 0xFF, 0xFF}, true, GR_FORMAT_AL_8},
        {{0, 0, 0xFF, 0}, true, GR_FORMAT_L_8},
        // The flag picks the family.
        {{0, 0, 0xFF, 0xFF00}, false, GR_FORMATS},
        {{0, 0, 0, 0xFF}, true, GR_FORMATS},
        {{0xFF, 0xFF00, 0xFF0000, 0}, true, GR_FORMATS},
        // Neither packed family: R 32F, VU 88, palettes and blocks never match.
        {{0, 0, 0xFFFFFFFF, 0}, true, GR_FORMATS},
        {{0, 0xFF00, 0xFF, 0}, false, GR_FORMATS},
        {{0, 0, 0, 0}, false, GR_FORMATS},
        {{0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, false, GR_FORMATS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ImgFmtFindByMasks(c.masks, c.luminance), c.format);
    }
}

// Narrowing keeps the top bits of each channel. 0x80FF8040 to RGB 565: red 0xFF >> 3 = 0x1F, green
// 0x80 >> 2 = 0x20, blue 0x40 >> 3 = 8, packed as 0xF800 | 0x400 | 8 = 0xFC08. With one alpha bit,
// 0x80 becomes 1 and 0x7F becomes 0. A source without an alpha mask gives opaque alpha, so the top
// byte 0x12 of the XRGB pixel turns into 0xFF.
TEST(ImgFmt, ConvertPixel) {
    struct Case {
        // Destination comes before source, in the parameter order of ImgFmtConvertPixel.
        uint32_t dest, source, value, expected;
    } cases[] = {
        {GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, 0x80FF8040, 0xFC08},
        {GR_FORMAT_ARGB_1555, GR_FORMAT_ARGB_8888, 0x80FF8040, 0xFE08},
        {GR_FORMAT_ARGB_1555, GR_FORMAT_ARGB_8888, 0x7FFF8040, 0x7E08},
        {GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_8888, 0x80FF8040, 0x8F84},
        {GR_FORMAT_RGB_555, GR_FORMAT_ARGB_8888, 0xFFFFFFFF, 0x7FFF},
        {GR_FORMAT_RGB_888, GR_FORMAT_ARGB_8888, 0x80FF8040, 0xFF8040},
        {GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_8888, 0x80FF8040, 0x00FF8040},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_XRGB_8888, 0x12345678, 0xFF345678},
        // Widening replicates the top bits.
        {GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565, 0xFFFF, 0xFFFFFFFF},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565, 0x0000, 0xFF000000},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565, 0x8410, 0xFF848284},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_4444, 0x5A3C, 0x55AA33CC},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_1555, 0x7FFF, 0x00FFFFFF},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_1555, 0x8000, 0xFF000000},
        // Luminance bridge: the mean of R, G and B (rounded down) one way, grey the other.
        {GR_FORMAT_L_8, GR_FORMAT_ARGB_8888, 0x80FF8040, 0x95},
        {GR_FORMAT_L_8, GR_FORMAT_ARGB_8888, 0x00010101, 0x01},
        {GR_FORMAT_L_8, GR_FORMAT_ARGB_8888, 0x00020100, 0x01},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_L_8, 0x95, 0xFF959595},
        {GR_FORMAT_AL_88, GR_FORMAT_ARGB_8888, 0x80FF8040, 0x8095},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_AL_88, 0x80C0, 0x80C0C0C0},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_AL_44, 0xA5, 0xAA555555},
        {GR_FORMAT_AL_44, GR_FORMAT_ARGB_8888, 0xAA555555, 0xA5},
        // AL 8's one byte is luminance and alpha.
        {GR_FORMAT_ARGB_8888, GR_FORMAT_AL_8, 0x40, 0x40404040},
        {GR_FORMAT_AL_8, GR_FORMAT_ARGB_8888, 0x10FF8040, 0x95},
        // Between luminance formats nothing is averaged.
        {GR_FORMAT_L_8, GR_FORMAT_AL_88, 0x80C0, 0xC0},
        {GR_FORMAT_A_8, GR_FORMAT_ARGB_8888, 0x80FF8040, 0x80},
        {GR_FORMAT_ARGB_8888, GR_FORMAT_A_8, 0x80, 0x80FFFFFF},
    };
    for (const Case& c : cases) {
        // The formats print in decimal and only the pixel in hex, because std::hex affects what
        // follows it.
        SCOPED_TRACE(testing::Message()
                     << c.dest << " <- " << c.source << " " << std::hex << c.value);
        EXPECT_EQ(ImgFmtConvertPixel(c.dest, c.source, c.value), c.expected);
    }
}

// Works because widening puts the original bits on top and narrowing keeps just those: the 5-bit
// value 0x10 widens to 0x84, and 0x84 >> 3 is 0x10 again. A change to rounding in either direction
// could break this for some values.
TEST(ImgFmt, ConvertPixelRoundTripsEveryPackedValue) {
    // Every value of a 16-bit format survives the trip through ARGB 8888.
    for (uint32_t format : {GR_FORMAT_RGB_565, GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_1555}) {
        for (uint32_t v = 0; v < 0x10000; ++v) {
            uint32_t argb = ImgFmtConvertPixel(GR_FORMAT_ARGB_8888, format, v);
            // An assertion, so that a broken conversion stops at its first bad value and does not
            // report up to 65536 failures.
            ASSERT_EQ(ImgFmtConvertPixel(format, GR_FORMAT_ARGB_8888, argb), v) << format;
        }
    }
}

// EXPECT_EXIT runs each call in a child process and matches its exit code and error output, so the
// failed assertion does not end the test run.
TEST(ImgFmtDeathTest, Preconditions) {
    // The first number that is not a format, which pins the bound as exclusive.
    EXPECT_EXIT(ImgFmtClassify(GR_FORMATS), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: format < GR_FORMATS"));
    // The destination is valid here, so it is the source check that fires: a DXT1 pixel has no
    // value of its own outside its block.
    EXPECT_EXIT(ImgFmtConvertPixel(GR_FORMAT_ARGB_8888, GR_FORMAT_DXT1, 0),
                ::testing::ExitedWithCode(1),
                HasSubstr("s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | "
                          "IMG_FMT_PACKED_LUMINANCE)"));
}

} // namespace
