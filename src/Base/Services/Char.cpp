#include "Base/Services/Char.h"

namespace {

struct CharRange {
    char16_t first;
    char16_t last;
};

// Ordered, so a bisection over the last characters finds the only candidate row.
constexpr CharRange CHAR_SCRIPT_RANGES[] = {
    {0x0000, 0x001F}, // control characters
    {0x0020, 0x007E}, // ASCII
    {0x00A1, 0x017F}, // Latin-1 supplement and Latin Extended-A
    {0x0391, 0x045F}, // Greek and Cyrillic
    {0x2010, 0x20B5}, // punctuation, super- and subscripts, currency signs
    {0x2100, 0x266A}, // letter-like symbols to miscellaneous symbols
    {0x3000, 0x301F}, // CJK symbols and punctuation
    {0x3041, 0x3094}, // Hiragana
    {0x30A1, 0x30FE}, // Katakana
    {0x3105, 0x3129}, // Bopomofo
    {0x3131, 0x318E}, // Hangul compatibility jamo
    {0x4E00, 0x9FA5}, // CJK unified ideographs
    {0xAC00, 0xD7A3}, // Hangul syllables
    {0xF900, 0xFA6A}, // CJK compatibility ideographs
    {0xFF01, 0xFF64}, // full-width forms
    {0xFF65, 0xFF9F}, // half-width Katakana
    {0xFFE0, 0xFFE6}, // full-width signs
};
static_assert(sizeof(CHAR_SCRIPT_RANGES) / sizeof(CHAR_SCRIPT_RANGES[0]) == 17);

constexpr CharRange CHAR_LETTER_RANGES[] = {
    {'A', 'Z'},       {'a', 'z'},       {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

} // namespace

int CharGetScriptRange(char16_t ch) {
    int low = 0, high = int(sizeof(CHAR_SCRIPT_RANGES) / sizeof(CHAR_SCRIPT_RANGES[0]));
    while (low < high) {
        int mid = (low + high) / 2;
        if (CHAR_SCRIPT_RANGES[mid].last < ch)
            low = mid + 1;
        else
            high = mid;
    }
    if (low < int(sizeof(CHAR_SCRIPT_RANGES) / sizeof(CHAR_SCRIPT_RANGES[0])) &&
        CHAR_SCRIPT_RANGES[low].first <= ch)
        return low;
    return -1;
}

bool CharIsLetter(char16_t ch) {
    for (const CharRange& range : CHAR_LETTER_RANGES) {
        if (ch < range.first)
            return false;
        if (ch <= range.last)
            return true;
    }
    return false;
}

char16_t CharToLower(char16_t ch) {
    return ch >= 'A' && ch <= 'Z' ? char16_t(ch + ('a' - 'A')) : ch;
}

char16_t CharToUpper(char16_t ch) {
    return ch >= 'a' && ch <= 'z' ? char16_t(ch - ('a' - 'A')) : ch;
}

uint8_t CharGetCjkProperty(char16_t ch) {
    if (ch < CHAR_CJK_FIRST || ch > CHAR_CJK_LAST)
        return 0;
    return CHAR_CJK_PROPERTIES[ch - CHAR_CJK_FIRST];
}
