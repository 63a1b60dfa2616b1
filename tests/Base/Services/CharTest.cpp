/*
 * Checks the character tables mostly by walking all 65536 code units and comparing with rules
 * written out here. Script ranges and case mapping are compared value by value, letters at the
 * edges of their ranges, and the CJK property bytes by samples, by bit totals and by pairs of bits
 * that must exclude each other. Characters outside the tables give -1 for the script range and 0
 * for the CJK properties.
 */
#include "Base/Services/Char.h"

#include <gtest/gtest.h>

namespace {

TEST(Char, ScriptRangeBoundaries) {
    const struct {
        char16_t first, last;
    } rows[] = {
        {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
        {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
        {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
        {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
    };
    int row = 0;
    // Every character, against the rows walked in order.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        // Both c and the rows go upwards, so row moves on once c has passed its last character and
        // never goes back; a c below the new row's first lies in a gap and expects -1, as 0x00A0
        // does.
        while (row < 17 && rows[row].last < c)
            ++row;
        int expected = row < 17 && rows[row].first <= c ? row : -1;
        ASSERT_EQ(CharGetScriptRange(char16_t(c)), expected) << std::hex << c;
    }
    EXPECT_EQ(CharGetScriptRange(0x00A0), -1);
    EXPECT_EQ(CharGetScriptRange(0x00A1), 2);
    EXPECT_EQ(CharGetScriptRange(0xFFE6), 16);
    EXPECT_EQ(CharGetScriptRange(0xFFE7), -1);
}

TEST(Char, Letters) {
    // Pairs on the edges show the ranges at work: 0x00C0 to 0x017F counts as one run, so the signs
    // 0x00D7 and 0x00F7 are letters too.
    const struct {
        char16_t ch;
        bool letter;
    } cases[] = {
        {'A', true},     {'Z', true},     {'@', false},    {'[', false},    {'a', true},
        {'z', true},     {'`', false},    {'{', false},    {'0', false},    {0x00BF, false},
        {0x00C0, true},  {0x00D7, true},  {0x00F7, true},  {0x017F, true},  {0x0180, false},
        {0x0390, false}, {0x0391, true},  {0x045F, true},  {0x0460, false}, {0x3040, false},
        {0x3041, true},  {0x3094, true},  {0x3095, false}, {0x30A0, false}, {0x30A1, true},
        {0x30FE, true},  {0x30FF, false}, {0x3105, true},  {0x3129, true},  {0x3130, false},
        {0x3131, true},  {0x318E, true},  {0x4DFF, false}, {0x4E00, true},  {0x9FA5, true},
        {0x9FA6, false}, {0xABFF, false}, {0xAC00, true},  {0xD7A3, true},  {0xD7A4, false},
        {0xF8FF, false}, {0xF900, true},  {0xFA6A, true},  {0xFA6B, false}, {0xFF20, false},
        {0xFF21, true},  {0xFF3A, true},  {0xFF3B, false}, {0xFF40, false}, {0xFF41, true},
        {0xFF5A, true},  {0xFF5B, false}, {0xFFFF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharIsLetter(c.ch), c.letter) << std::hex << unsigned(c.ch);
}

// Only A-Z and a-z change case; Latin-1 capitals and full-width letters stay.
TEST(Char, CaseMapsOnlyAscii) {
    // The counter is 32 bits wide because a char16_t would wrap to 0 after 0xFFFF and the loop
    // would not end.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        char16_t ch = char16_t(c);
        char16_t lower = c >= 'A' && c <= 'Z' ? char16_t(c + 32) : ch;
        char16_t upper = c >= 'a' && c <= 'z' ? char16_t(c - 32) : ch;
        ASSERT_EQ(CharToLower(ch), lower) << c;
        ASSERT_EQ(CharToUpper(ch), upper) << c;
    }
}

TEST(Char, CjkProperties) {
    const uint8_t first[16] = {0x55, 0x55, 0x80, 0x55, 0x80, 0x80, 0x80, 0x55,
                               0x55, 0x55, 0x55, 0x55, 0x40, 0x55, 0x54, 0x80};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(CharGetCjkProperty(char16_t(0x4E00 + k)), first[k]) << k;
    EXPECT_EQ(CharGetCjkProperty(0x4DFF), 0);
    EXPECT_EQ(CharGetCjkProperty(0x9FA6), 0);
    EXPECT_EQ(CharGetCjkProperty(u'A'), 0);
    EXPECT_NE(CharGetCjkProperty(0x9FA5), 0);
    // U+4EDD sits in the symbol rows of JIS X 0208 and still counts as level 1.
    EXPECT_EQ(CharGetCjkProperty(0x4EDD) & (CHAR_CJK_JIS_LEVEL_1 | CHAR_CJK_JIS_LEVEL_2),
              CHAR_CJK_JIS_LEVEL_1);

    // Each bit's member count; GB 2312 and its complement split every ideograph.
    uint32_t counts[8] = {};
    for (uint32_t c = 0x4E00; c <= 0x9FA5; ++c) {
        uint8_t v = CharGetCjkProperty(char16_t(c));
        for (int bit = 0; bit < 8; ++bit)
            counts[bit] += (v >> bit) & 1;
        // Holds only if exactly one of the two bits is set.
        ASSERT_EQ(!(v & CHAR_CJK_GB_2312), !!(v & CHAR_CJK_NOT_GB_2312)) << std::hex << c;
        ASSERT_FALSE((v & CHAR_CJK_JIS_LEVEL_1) && (v & CHAR_CJK_JIS_LEVEL_2)) << std::hex << c;
    }
    // The last two totals cover the whole range between them: 6763 + 14139 = 20902, the count from
    // 0x4E00 to 0x9FA5.
    const uint32_t expected[8] = {4620, 1794, 2966, 3390, 6035, 0, 6763, 14139};
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(counts[bit], expected[bit]) << "bit " << (1 << bit);
}

} // namespace
