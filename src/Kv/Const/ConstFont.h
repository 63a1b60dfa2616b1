// The game fonts with their font files per character set, the glyph ranges the fonts
// are built for, and the text styles.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_FONTS = 120; // 5 families x 3 weights x 8 size classes
constexpr uint32_t CONST_FONT_FILES = 13;
constexpr uint32_t CONST_GLYPH_RANGES = 13;
constexpr uint32_t CONST_TEXT_STYLES = 15;

struct ConstFont {
    uint32_t family; // 0, 1, 6, 7 or 8
    uint32_t weight; // 0..2
    uint32_t sizeClass;
    uint32_t flag;
    uint32_t height;
    uint32_t height2;
    const char16_t* files[CONST_FONT_FILES]; // archive-id paths, null where none
};

struct ConstGlyphRange {
    char16_t first;
    char16_t end; // exclusive
};

struct ConstTextStyle {
    uint32_t id;
    uint32_t font;
    uint32_t flags;
    uint32_t red, green, blue;
    const char16_t* name; // empty for unnamed styles
};

// Assert "index < arrsize(s_font)" and "index < arrsize(s_textStyle)".
const ConstFont* ConstFontGetData(uint32_t index);
// CONST_GLYPH_RANGES ranges.
const ConstGlyphRange* ConstFontGetGlyphRanges();
const ConstTextStyle* ConstTxtStyleGetData(uint32_t index);
