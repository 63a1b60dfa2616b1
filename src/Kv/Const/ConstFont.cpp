/*
 * Serves font, glyph range and text style records as pointers to constant data. Fonts come from
 * the generated tables, while the ranges and styles are kept here. Font and style lookups assert
 * their index; the ranges are handed out as a whole array.
 */
#include "Kv/Const/ConstFont.h"

#include "Kv/Const/ConstData.h"

#include "Base/Rtl/Err.h"

namespace {

// The end is exclusive, so {0x21, 0x7F} covers 0x21 to 0x7E. The rows are not sorted (0xAC00 comes
// before 0x4E00), so a search must scan them all.
const ConstGlyphRange s_constGlyphRanges[CONST_GLYPH_RANGES] = {
    {0x21, 0x7F},     {0xA1, 0xFF},     {0x100, 0x180},   {0x391, 0x460},   {0x2010, 0x266B},
    {0x3000, 0x3020}, {0x3041, 0x3100}, {0x3105, 0x312A}, {0x3131, 0x318F}, {0xAC00, 0xD7A4},
    {0x4E00, 0x9FA6}, {0xF900, 0xFA6B}, {0xFF01, 0xFFE7},
};

// The id equals the row's position, which is how the lookup finds it. Several styles share a font
// and differ only in flags or colour, as rows 0 and 2 do.
const ConstTextStyle s_constTextStyles[CONST_TEXT_STYLES] = {
    {0, 0, 0x00, 240, 240, 240, u"Body"},
    {1, 1, 0x00, 255, 255, 255, u"Emphasis"},
    {2, 0, 0x00, 180, 180, 180, u"Deemphasis"},
    {3, 0, 0x42, 255, 234, 184, u""},
    {4, 0, 0x42, 160, 160, 160, u""},
    {5, 0, 0x42, 255, 245, 223, u""},
    {6, 2, 0x40, 255, 241, 215, u""},
    {7, 3, 0x40, 255, 245, 223, u"Header1"},
    {8, 4, 0x40, 255, 234, 184, u"Header2"},
    {9, 6, 0x10, 235, 215, 160, u"BannerSub"},
    {10, 7, 0x10, 255, 235, 180, u""},
    {11, 5, 0x40, 240, 240, 240, u""},
    {12, 0, 0x00, 15, 15, 15, u""},
    {13, 3, 0x00, 0, 10, 32, u""},
    {14, 4, 0x00, 0, 21, 71, u""},
};

} // namespace

const ConstFont* ConstFontGetData(uint32_t index) {
    ASSERT_MSG(index < CONST_FONTS, "index < arrsize(s_font)");
    return &g_constFonts[index];
}

const ConstGlyphRange* ConstFontGetGlyphRanges() {
    return s_constGlyphRanges;
}

const ConstTextStyle* ConstTxtStyleGetData(uint32_t index) {
    ASSERT_MSG(index < CONST_TEXT_STYLES, "index < arrsize(s_textStyle)");
    return &s_constTextStyles[index];
}
