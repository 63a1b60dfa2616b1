/*
 * Judges names in one of five modes and e-mail addresses, and tidies the spacing and case of a
 * name. A name check takes its limits and rules from the tables and calls the mode's validator,
 * which passes on to one shared loop. The loop classifies each character, tests it against the one
 * before, and copies it to dst, with '#' for a refused one. Rules about the whole name are judged
 * after the loop from the classes it gathered, and come back as failed rule flags. Nothing is kept
 * between calls.
 */
#include "Net/GameLib/GmName.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Char.h"

namespace {

struct GmNameLimits {
    uint32_t min;
    uint32_t max;
};

// One rule set per mode, in the order of GM_NAME_VALIDATORS. The validators assert on these bits,
// so a changed entry must keep the ones its validator demands.
constexpr uint32_t GM_NAME_MODE_RULES[NAME_MODES] = {0x77, 0x77, 0x3B, 0x77, 0x17};
constexpr uint32_t GM_NAME_SHORT_RULES = 0x73;
// Short names may begin with a small letter and count a wide character as one, so four ideographs
// just fill the maximum of 4 instead of counting as 8.
constexpr uint32_t GM_NAME_SHORT_VALIDATE = NAME_VALIDATE_LOWER_START | NAME_VALIDATE_SINGLE_WIDTH;
constexpr GmNameLimits GM_NAME_LIMITS[NAME_MODES] = {{4, 16}, {3, 16}, {3, 19}, {4, 16}, {3, 19}};
constexpr GmNameLimits GM_NAME_LONG_LIMITS[NAME_MODES] = {
    {4, 16}, {3, 16}, {3, 31}, {4, 16}, {3, 31}};
constexpr GmNameLimits GM_NAME_SHORT_LIMITS = {2, 4};

// Modes offered per territory 0..6: standard and long names, then short names.
constexpr uint32_t GM_NAME_MODES_ENGLISH[] = {NAME_MODE_ENGLISH};
// The territory's own mode stands first in the two-entry lists, because GmNameGetShortModes hands
// out the same pointer with a count of 1.
constexpr uint32_t GM_NAME_MODES_KOREAN[] = {NAME_MODE_KOREAN, NAME_MODE_ENGLISH};
constexpr uint32_t GM_NAME_MODES_CHT[] = {NAME_MODE_CHT, NAME_MODE_ENGLISH};
constexpr uint32_t GM_NAME_MODES_JPN[] = {NAME_MODE_JPN, NAME_MODE_ENGLISH};
constexpr uint32_t GM_NAME_MODES_CHS[] = {NAME_MODE_CHS, NAME_MODE_ENGLISH};
struct GmNameModeList {
    const uint32_t* modes;
    uint32_t count;
};
constexpr GmNameModeList GM_NAME_TERRITORY_MODES[7] = {
    {GM_NAME_MODES_ENGLISH, 1}, {GM_NAME_MODES_KOREAN, 2}, {GM_NAME_MODES_ENGLISH, 1},
    {GM_NAME_MODES_CHT, 2},     {GM_NAME_MODES_JPN, 2},    {GM_NAME_MODES_CHS, 2},
    {GM_NAME_MODES_CHS, 2},
};

// Folds a territory outside 0..6 to 0, which keeps the index inside GM_NAME_TERRITORY_MODES: -1
// and 7 both get the English list.
int IGmNameTerritory(int territory) {
    return territory < 0 || territory > 6 ? 0 : territory;
}

// How a character stands in a name of one mode.
enum class GmNameMark : uint8_t { Never, OnBadSequence, Always };
constexpr uint32_t GM_NAME_MASK_NONE = 0; // no sequence test
constexpr uint32_t GM_NAME_MASK_ALL = 0xFFFFFFFF;
constexpr uint32_t GM_NAME_BAD_SEQUENCE = 1024;

// What IGmNameClassify says of one character. cls is a single bit: 1 foreign, 2 space, 4 small
// letter, 8 capital, 16 digit, 32 Hangul syllable, 64 ideograph, 128 kana, 256 the middle dot
// U+30FB, 512 the long vowel mark U+30FC. They stay below GM_NAME_BAD_SEQUENCE, so adding that
// value leaves the class readable.
struct GmNameChar {
    uint32_t cls;
    uint32_t mask; // classes the previous character may have
    GmNameMark mark;
    bool wide;
    bool foreignAsPrevious; // the next character sees class 1 before it
};

// Four kinds serve five modes: simplified and traditional Chinese share one and differ by the
// cjkBit passed along with it.
enum class GmNameKind : uint8_t { Chinese, English, Japanese, Korean };

bool IGmNameIsUpper(char16_t ch) {
    return ch >= 'A' && ch <= 'Z';
}
bool IGmNameIsLower(char16_t ch) {
    return ch >= 'a' && ch <= 'z';
}
bool IGmNameIsDigit(char16_t ch) {
    return ch >= '0' && ch <= '9';
}
bool IGmNameIsIdeograph(char16_t ch) {
    return ch >= CHAR_CJK_FIRST && ch <= CHAR_CJK_LAST;
}

GmNameChar IGmNameClassify(GmNameKind kind, char16_t ch, uint32_t nameRules, uint32_t validateFlags,
                           uint8_t cjkBit) {
    const bool lowerStart = (validateFlags & NAME_VALIDATE_LOWER_START) != 0;
    const GmNameChar foreign = {1, GM_NAME_MASK_NONE, GmNameMark::Always, false, false};
    switch (kind) {
    case GmNameKind::English:
        // The masks are sums of class bits. 3 = 1 | 2 lets a capital follow only a space or a
        // foreign character, so "McDonald" becomes "Mc#onald"; 15 = 1 | 2 | 4 | 8 lets it follow
        // letters too.
        if (IGmNameIsUpper(ch))
            return {8, lowerStart ? 15u : 3u, GmNameMark::OnBadSequence, false, false};
        if (IGmNameIsLower(ch))
            return {4, 13, GmNameMark::OnBadSequence, false, false};
        // ~2u leaves out the space itself, so in "A  B" the second space is out of sequence.
        if (ch == ' ')
            return {2, ~2u,
                    nameRules & NAME_RULE_FLAG_NO_SPACES ? GmNameMark::Always
                                                         : GmNameMark::OnBadSequence,
                    false, false};
        // A digit is refused by itself. Showing class 1 to the next character keeps the letter
        // after it from being marked too: "Al1ce" becomes "Al#ce", since mask 13 holds 1 but not
        // 16.
        if (IGmNameIsDigit(ch))
            return {16, GM_NAME_MASK_NONE, GmNameMark::Always, false, true};
        return foreign;
    case GmNameKind::Chinese:
        // cjkBit selects the character set; an ideograph outside it is foreign and does not count
        // as wide.
        if (IGmNameIsIdeograph(ch))
            return CharGetCjkProperty(ch) & cjkBit
                       ? GmNameChar{64, GM_NAME_MASK_ALL, GmNameMark::Never, true, false}
                       : foreign;
        // 79 and 77 are the English masks 15 and 13 with 64 added, so a letter may follow an
        // ideograph, but a capital only with lowerStart.
        if (IGmNameIsUpper(ch))
            return {8, lowerStart ? 79u : 3u, GmNameMark::OnBadSequence, false, false};
        if (IGmNameIsLower(ch))
            return {4, 77, GmNameMark::OnBadSequence, false, false};
        if (IGmNameIsDigit(ch))
            return {16, GM_NAME_MASK_NONE, GmNameMark::Always, false, false};
        if (ch == ' ')
            return {2, GM_NAME_MASK_NONE, GmNameMark::Always, false, false};
        return foreign;
    case GmNameKind::Japanese:
        if (IGmNameIsIdeograph(ch))
            return CharGetCjkProperty(ch) & CHAR_CJK_JIS_LEVEL_1
                       ? GmNameChar{64, GM_NAME_MASK_ALL, GmNameMark::Never, true, false}
                       : foreign;
        // Hiragana and katakana may stand anywhere. U+30FB and U+30FC lie just past this range and
        // get their own classes, because they depend on what comes before them.
        if ((ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FA))
            return {128, GM_NAME_MASK_ALL, GmNameMark::Never, true, false};
        if (ch == 0x30FB)
            return {256, 0x30FC, GmNameMark::OnBadSequence, true, false};
        // 0xC0 is 64 | 128: the long vowel mark has to follow an ideograph or a kana, so at the
        // start of a name it becomes '#'.
        if (ch == 0x30FC)
            return {512, 0xC0, GmNameMark::OnBadSequence, true, false};
        if (IGmNameIsUpper(ch))
            return {8, lowerStart ? 207u : 3u, GmNameMark::OnBadSequence, false, false};
        if (IGmNameIsLower(ch))
            return {4, 205, GmNameMark::OnBadSequence, false, false};
        if (IGmNameIsDigit(ch))
            return {16, GM_NAME_MASK_NONE, GmNameMark::Always, false, false};
        if (ch == ' ')
            return {2, GM_NAME_MASK_NONE, GmNameMark::Always, false, false};
        return foreign;
    case GmNameKind::Korean:
        // Whole Hangul syllables only; single jamo fall through to foreign. They are not wide,
        // since Korean widths are plain character counts.
        if (ch >= 0xAC00 && ch <= 0xD7A3)
            return {32, GM_NAME_MASK_ALL, GmNameMark::Never, false, false};
        if (IGmNameIsUpper(ch))
            return {8, lowerStart ? 47u : 3u, GmNameMark::OnBadSequence, false, false};
        if (IGmNameIsLower(ch))
            return {4, 61, GmNameMark::OnBadSequence, false, false};
        // Korean is the one kind in which a digit can stand. The small-letter mask 61 holds 16, so
        // a small letter may follow it.
        if (IGmNameIsDigit(ch))
            return {16, GM_NAME_MASK_ALL,
                    nameRules & NAME_RULE_FLAG_NO_DIGITS ? GmNameMark::Always : GmNameMark::Never,
                    false, false};
        if (ch == ' ')
            return {2, ~2u,
                    nameRules & NAME_RULE_FLAG_NO_SPACES ? GmNameMark::Always
                                                         : GmNameMark::OnBadSequence,
                    false, false};
        return foreign;
    }
    return foreign;
}

// Width of a character when a name that is too wide is cut from its end.
uint32_t IGmNameCutWidth(GmNameKind kind, char16_t ch, uint32_t validateFlags, uint8_t cjkBit) {
    if (validateFlags & NAME_VALIDATE_SINGLE_WIDTH)
        return 1;
    // Japanese takes two for an ideograph, kana, U+30FB or U+30FC without asking for a property,
    // while Chinese asks for the mode's bit. English and Korean names are cut by position and do
    // not come here.
    if (kind == GmNameKind::Japanese)
        return IGmNameIsIdeograph(ch) || (ch >= 0x3041 && ch <= 0x3094) ||
                       (ch >= 0x30A1 && ch <= 0x30FC)
                   ? 2
                   : 1;
    return IGmNameIsIdeograph(ch) && (CharGetCjkProperty(ch) & cjkBit) ? 2 : 1;
}

// The frame shared by the five validators.
void IGmNameValidate(GmNameKind kind, uint8_t cjkBit, char16_t* dst, const char16_t* src,
                     uint32_t maxDstChars, uint32_t minimum, uint32_t maxValidChars,
                     uint32_t nameRules, uint32_t validateFlags, uint32_t* failedRuleFlags,
                     uint32_t* vacantEnglishCount) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);

    // Counts down from the maximum, one for a narrow and two for a wide character, and stops at 0
    // instead of wrapping: three ideographs against 16 leave 10.
    uint32_t vacant = maxValidChars;
    uint32_t failed = 0;
    // The start of a name counts as following a space, which puts a leading small letter out of
    // sequence. With NAME_VALIDATE_LOWER_START it counts as following class 1, which the letter
    // masks contain.
    uint32_t previous = validateFlags & NAME_VALIDATE_LOWER_START ? 1 : 2;
    uint32_t allFlags = 0, lastClass = 0, wideCount = 0;
    uint32_t length = 0;
    bool ended = false;
    for (; length < maxDstChars; ++length) {
        const char16_t ch = src[length];
        dst[length] = ch;
        if (!ch) {
            ended = true;
            break;
        }
        const GmNameChar info = IGmNameClassify(kind, ch, nameRules, validateFlags, cjkBit);
        uint32_t cls = info.cls;
        bool mark = info.mark == GmNameMark::Always;
        // previous keeps its class bit beside GM_NAME_BAD_SEQUENCE, so one error does not spread:
        // in "bob" the first b is 4 + 1024, the o still finds the 4, and the result is "#ob".
        if (info.mask != GM_NAME_MASK_NONE && !(previous & info.mask)) {
            cls += GM_NAME_BAD_SEQUENCE;
            mark = mark || info.mark == GmNameMark::OnBadSequence;
        }
        if (mark)
            dst[length] = '#';
        if (vacant)
            --vacant;
        if (info.wide) {
            ++wideCount;
            if (vacant)
                --vacant;
        }
        allFlags |= cls;
        lastClass = cls;
        previous = info.foreignAsPrevious ? 1 : cls;
    }

    const bool latin = kind == GmNameKind::English || kind == GmNameKind::Korean;
    if (!ended) {
        // No terminator within the destination: too long, and nothing else is judged.
        failed = NAME_RULE_FLAG_MAXIMUM_CHARS;
    } else {
        // The limits are measured in this width: two ideographs reach a minimum of 4 and eight
        // fill a maximum of 16.
        const uint32_t width =
            latin || (validateFlags & NAME_VALIDATE_SINGLE_WIDTH) ? length : length + wideCount;
        if (width < minimum)
            failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
        // An empty name fails the minimum even if the caller asked for 0, and also the rule for a
        // second word or for native characters. It is kept apart because the tests below read the
        // last character.
        if (!length) {
            failed |= NAME_RULE_FLAG_MINIMUM_CHARS |
                      (kind == GmNameKind::English ? NAME_RULE_FLAG_MULTIPLE_WORDS
                                                   : NAME_RULE_FLAG_NATIVE_CHARS);
        } else {
            if (width > maxValidChars)
                failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
            // A misplaced character reports the same rule as a foreign one, so "bob" fails here
            // although its letters are all English.
            if (allFlags & (1 | GM_NAME_BAD_SEQUENCE))
                failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
            const bool endsInBlank = src[length - 1] == ' ';
            switch (kind) {
            case GmNameKind::English:
                if (allFlags & 16)
                    failed |= NAME_RULE_FLAG_NO_DIGITS;
                if (nameRules & NAME_RULE_FLAG_NO_SPACES) {
                    if (allFlags & 2)
                        failed |= NAME_RULE_FLAG_NO_SPACES;
                } else {
                    // The loop only compares a character with the one before it, so a space at the
                    // very end has to be caught here.
                    if (endsInBlank) {
                        dst[length - 1] = '#';
                        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
                    }
                    // "Bob" holds no space and fails here unless NAME_VALIDATE_ONE_WORD is set;
                    // nameRules is not asked about this rule.
                    if (!(allFlags & 2) && !(validateFlags & NAME_VALIDATE_ONE_WORD))
                        failed |= NAME_RULE_FLAG_MULTIPLE_WORDS;
                }
                break;
            case GmNameKind::Chinese:
                if (allFlags & 16)
                    failed |= NAME_RULE_FLAG_NO_DIGITS;
                if (allFlags & 2)
                    failed |= NAME_RULE_FLAG_NO_SPACES;
                // One ideograph of the mode's set is enough; those outside it have class 1 and do
                // not count.
                if ((nameRules & NAME_RULE_FLAG_NATIVE_CHARS) && !(allFlags & 64))
                    failed |= NAME_RULE_FLAG_NATIVE_CHARS;
                break;
            case GmNameKind::Japanese: {
                if (allFlags & 16)
                    failed |= NAME_RULE_FLAG_NO_DIGITS;
                // The sequence bit comes off first, so a misplaced last character is still
                // recognised: U+30FB after a space is 256 + 1024. A name may end in neither a
                // space nor U+30FB.
                const uint32_t last = lastClass & ~GM_NAME_BAD_SEQUENCE;
                if (last == 2 || last == 256) {
                    dst[length - 1] = '#';
                    failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
                }
                if ((nameRules & NAME_RULE_FLAG_NATIVE_CHARS) && !(allFlags & (64 | 128)))
                    failed |= NAME_RULE_FLAG_NATIVE_CHARS;
                if (allFlags & 2)
                    failed |= NAME_RULE_FLAG_NO_SPACES;
                break;
            }
            case GmNameKind::Korean:
                if ((nameRules & NAME_RULE_FLAG_NO_DIGITS) && (allFlags & 16))
                    failed |= NAME_RULE_FLAG_NO_DIGITS;
                if (nameRules & NAME_RULE_FLAG_NO_SPACES) {
                    if (allFlags & 2)
                        failed |= NAME_RULE_FLAG_NO_SPACES;
                } else if (endsInBlank) {
                    dst[length - 1] = '#';
                    failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
                }
                if ((nameRules & NAME_RULE_FLAG_NATIVE_CHARS) && !(allFlags & 32))
                    failed |= NAME_RULE_FLAG_NATIVE_CHARS;
                break;
            }
        }
    }

    // A name over the maximum is not shortened to it: the surplus stays in dst as '#'.
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS) {
        // If the terminator was found, end is its position. If not, length equals maxDstChars and
        // the last copied character gives way to a terminator.
        const uint32_t end = length < maxDstChars - 1 ? length : maxDstChars - 1;
        dst[end] = 0;
        if (latin) {
            // One position is one unit of width here: 22 characters against a maximum of 19 mark
            // positions 19 to 21.
            for (uint32_t pos = maxValidChars; pos < end; ++pos)
                dst[pos] = '#';
        } else {
            uint64_t width = 0;
            for (uint32_t pos = 0; pos < end; ++pos)
                width += IGmNameCutWidth(kind, src[pos], validateFlags, cjkBit);
            // Walks back until the rest fits: nine ideographs have width 18, and marking the last
            // brings it to 16. A wide character across the limit is marked whole, so the rest may
            // end up one short of the maximum.
            for (uint32_t pos = end; pos > 0 && width > maxValidChars;) {
                --pos;
                width -= IGmNameCutWidth(kind, src[pos], validateFlags, cjkBit);
                dst[pos] = '#';
            }
        }
    }
    *failedRuleFlags = failed;
    *vacantEnglishCount = vacant;
}

using GmNameValidateProc = void (*)(char16_t*, const char16_t*, uint32_t, uint32_t, uint32_t,
                                    uint32_t, uint32_t, uint32_t*, uint32_t*);
// Indexed by mode, like GM_NAME_MODE_RULES and the two limits tables; reordering one alone would
// judge a mode by another's limits.
constexpr GmNameValidateProc GM_NAME_VALIDATORS[NAME_MODES] = {
    ValidateNameChs, ValidateNameCht, ValidateNameEnglish, ValidateNameJpn, ValidateNameKorean,
};

void IGmNameAssertArgs(char16_t* dst, const char16_t* src, uint32_t cchMaxDst,
                       uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);
}

bool IGmNameIsWhite(char16_t ch) {
    return ch == ' ' || (ch >= 0x09 && ch <= 0x0D);
}

} // namespace

bool GmPasswordIsLongEnough(const char16_t* password) {
    ASSERT(password);
    // Seven characters are the fewest that pass.
    return StrLen(password) > 6;
}

// A mode outside the table gives 0, that is, no rules, whereas the name checks assert that the
// mode is in range.
uint32_t GmNameGetModeRules(uint32_t mode) {
    return mode < NAME_MODES ? GM_NAME_MODE_RULES[mode] : 0;
}

uint32_t GmNameGetShortRules(uint32_t) {
    return GM_NAME_SHORT_RULES;
}

const uint32_t* GmNameGetModes(int territory, uint32_t* nameModeCount) {
    ASSERT(nameModeCount);
    const GmNameModeList& list = GM_NAME_TERRITORY_MODES[IGmNameTerritory(territory)];
    *nameModeCount = list.count;
    return list.modes;
}

const uint32_t* GmNameGetShortModes(int territory, uint32_t* nameModeCount) {
    ASSERT(nameModeCount);
    *nameModeCount = 1;
    // The territory's own script: the first of its standard modes.
    return GM_NAME_TERRITORY_MODES[IGmNameTerritory(territory)].modes;
}

// A mode outside the table gives 0 for both limits instead of reading past its end; the long and
// short getters do the same.
void GmNameGetLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    *cchMin = mode < NAME_MODES ? GM_NAME_LIMITS[mode].min : 0;
    *cchMax = mode < NAME_MODES ? GM_NAME_LIMITS[mode].max : 0;
}

void GmNameGetLongLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    *cchMin = mode < NAME_MODES ? GM_NAME_LONG_LIMITS[mode].min : 0;
    *cchMax = mode < NAME_MODES ? GM_NAME_LONG_LIMITS[mode].max : 0;
}

void GmNameGetShortLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    *cchMin = mode < NAME_MODES ? GM_NAME_SHORT_LIMITS.min : 0;
    *cchMax = mode < NAME_MODES ? GM_NAME_SHORT_LIMITS.max : 0;
}

void ValidateNameChs(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                     uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                     uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount) {
    ASSERT(1 < maxDstChars);
    ASSERT(1 < maxValidChars);
    // For Chinese the shared loop reads only NAME_RULE_FLAG_NATIVE_CHARS from nameRules; digits
    // and spaces fail whatever the caller passes.
    ASSERT((nameRules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE);
    IGmNameValidate(GmNameKind::Chinese, CHAR_CJK_GB_2312, dst, src, maxDstChars, minimum,
                    maxValidChars, nameRules, validateFlags, failedRuleFlags, vacantEnglishCount);
}

void ValidateNameCht(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                     uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                     uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount) {
    ASSERT(1 < maxDstChars);
    ASSERT(1 < maxValidChars);
    ASSERT((nameRules & NAME_RULE_FLAGS_CHT_FORCE) == NAME_RULE_FLAGS_CHT_FORCE);
    IGmNameValidate(GmNameKind::Chinese, CHAR_CJK_TRADITIONAL_NAME, dst, src, maxDstChars, minimum,
                    maxValidChars, nameRules, validateFlags, failedRuleFlags, vacantEnglishCount);
}

void ValidateNameEnglish(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                         uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                         uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount) {
    ASSERT(1 < maxDstChars);
    ASSERT(1 < maxValidChars);
    // For English only NAME_RULE_FLAG_NO_SPACES is read from nameRules: it decides whether a space
    // is refused or separates words.
    ASSERT((nameRules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE);
    IGmNameValidate(GmNameKind::English, 0, dst, src, maxDstChars, minimum, maxValidChars,
                    nameRules, validateFlags, failedRuleFlags, vacantEnglishCount);
}

void ValidateNameJpn(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                     uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                     uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount) {
    ASSERT(maxDstChars > 1);
    ASSERT(maxValidChars > 1);
    // As with Chinese, only NAME_RULE_FLAG_NATIVE_CHARS is read from nameRules, and here kana
    // satisfy it as well as ideographs.
    ASSERT((nameRules & NAME_RULE_FLAGS_JPN_FORCE) == NAME_RULE_FLAGS_JPN_FORCE);
    IGmNameValidate(GmNameKind::Japanese, CHAR_CJK_JIS_LEVEL_1, dst, src, maxDstChars, minimum,
                    maxValidChars, nameRules, validateFlags, failedRuleFlags, vacantEnglishCount);
}

void ValidateNameKorean(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                        uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                        uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount) {
    ASSERT(1 < maxDstChars);
    ASSERT(1 < maxValidChars);
    ASSERT(nameRules & (NAME_RULE_FLAG_MAXIMUM_CHARS | NAME_RULE_FLAG_MINIMUM_CHARS |
                        NAME_RULE_FLAG_NO_FOREIGN_CHARS));
    // A cjkBit of 0 fits because Korean classifies ideographs as foreign. The rules on digits,
    // spaces and native characters are all read from nameRules.
    IGmNameValidate(GmNameKind::Korean, 0, dst, src, maxDstChars, minimum, maxValidChars, nameRules,
                    validateFlags, failedRuleFlags, vacantEnglishCount);
}

void GmNameValidate(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t nameMode,
                    uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount) {
    IGmNameAssertArgs(dst, src, cchMaxDst, failedRuleFlags, vacantEnglishCount);
    ASSERT((unsigned)nameMode < NAME_MODES);
    // With validateFlags at 0 a leading small letter is refused and wide characters count two.
    GM_NAME_VALIDATORS[nameMode](dst, src, cchMaxDst, GM_NAME_LIMITS[nameMode].min,
                                 GM_NAME_LIMITS[nameMode].max, GM_NAME_MODE_RULES[nameMode], 0,
                                 failedRuleFlags, vacantEnglishCount);
}

void GmNameValidateLong(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t nameMode,
                        uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount) {
    IGmNameAssertArgs(dst, src, cchMaxDst, failedRuleFlags, vacantEnglishCount);
    ASSERT((unsigned)nameMode < NAME_MODES);
    // Differs from GmNameValidate only in the limits: modes 2 and 4 may reach 31 instead of 19,
    // and the other three keep theirs.
    GM_NAME_VALIDATORS[nameMode](dst, src, cchMaxDst, GM_NAME_LONG_LIMITS[nameMode].min,
                                 GM_NAME_LONG_LIMITS[nameMode].max, GM_NAME_MODE_RULES[nameMode], 0,
                                 failedRuleFlags, vacantEnglishCount);
}

void GmNameValidateShort(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t nameMode,
                         uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount) {
    IGmNameAssertArgs(dst, src, cchMaxDst, failedRuleFlags, vacantEnglishCount);
    ASSERT((unsigned)nameMode < NAME_MODES);
    // The mode chooses only the validator here; limits, rules and validate flags are the same for
    // all five.
    GM_NAME_VALIDATORS[nameMode](dst, src, cchMaxDst, GM_NAME_SHORT_LIMITS.min,
                                 GM_NAME_SHORT_LIMITS.max, GM_NAME_SHORT_RULES,
                                 GM_NAME_SHORT_VALIDATE, failedRuleFlags, vacantEnglishCount);
}

// Works in place: "  joHN   smith " becomes "John Smith".
uint32_t GmNameNormalizeSpaces(char16_t* name) {
    ASSERT(name);
    uint32_t out = 0, letters = 0;
    bool inWord = false, gap = false;
    for (const char16_t* in = name; *in; ++in) {
        const char16_t ch = *in;
        if (IGmNameIsWhite(ch)) {
            // A gap is noted only after a word and written only when the next word begins, which
            // drops white space at both ends.
            gap = gap || inWord;
            inWord = false;
            continue;
        }
        // The write position never passes the read position: only white space shrinks.
        if (gap) {
            name[out++] = ' ';
            gap = false;
        }
        name[out++] = inWord ? CharToLower(ch) : CharToUpper(ch);
        inWord = true;
        ++letters;
    }
    name[out] = 0;
    // letters counts digits and signs too, anything but white space. The name has been rewritten
    // even when the result is GM_TEXT_INVALID.
    return letters < 2 ? GM_TEXT_INVALID : GM_TEXT_SUCCESS;
}

// Of the letters only small ASCII ones pass, which is why GmNameValidateEmail lowers the text
// before checking it.
bool ValidateEmailChar(char16_t ch, uint32_t flags) {
    if ((ch >= 'a' && ch <= 'z') || IGmNameIsDigit(ch))
        return true;
    switch (ch) {
    case '+':
    case '-':
    case '.':
    case '@':
    case '_':
        return true;
    case ';':
    case '\\':
        return (flags & GM_EMAIL_BACKSLASH) != 0;
    default:
        return false;
    }
}

bool GmNameValidateEmailChar(char16_t ch, uint32_t flags) {
    return ValidateEmailChar(ch, flags);
}

uint32_t ValidateEmail(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t flags) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    // The pattern "*@*.*" (or "*@*"): the literals the text must reach in order.
    const char16_t literals[2] = {'@', '.'};
    const uint32_t literalCount = flags & GM_EMAIL_NO_DOT ? 1 : 2;
    uint32_t next = 0; // the next literal to reach
    uint32_t result = GM_TEXT_SUCCESS;
    uint32_t lastLiteral = 0;
    char16_t previous = 0; // as read, so a source that is also dst may be marked behind us
    for (uint32_t i = 0; i < cchMaxDst; ++i) {
        const char16_t raw = src[i];
        dst[i] = raw;
        // A literal not reached outranks a bad character: "a@b" ends with next at 1 and is invalid
        // unless GM_EMAIL_NO_DOT is set.
        if (!raw)
            return next < literalCount ? GM_TEXT_INVALID : result;
        const char16_t ch = (flags & GM_EMAIL_BACKSLASH) && raw == '\\' ? char16_t('@') : raw;
        const bool isLiteral = next < literalCount && ch == literals[next];
        if (ch == '@' && !isLiteral) {
            dst[i] = '#';
            result = GM_TEXT_BAD_CHARS;
        } else {
            // Past the destination the text cannot fit, whatever follows: never look there.
            const bool last = i + 1 < cchMaxDst && src[i + 1] == 0;
            // Besides the character set, the text must end in a letter or digit, '+' may stand
            // only before the '@', and '.' and '@' may not touch, as they do in "a@.b".
            const bool bad =
                !ValidateEmailChar(raw, flags) ||
                (last && !IGmNameIsDigit(raw) && !CharIsLetter(raw)) || (ch == '+' && next > 0) ||
                ((ch == '.' || ch == '@') && i > 0 && (previous == '.' || previous == '@'));
            if (bad) {
                dst[i] = '#';
                result = GM_TEXT_BAD_CHARS;
            } else if (isLiteral && i == lastLiteral) {
                // lastLiteral starts at 0 and later holds an earlier position, so this is met only
                // by an '@' at the very start, with nothing before it.
                result = GM_TEXT_INVALID;
            }
        }
        if (isLiteral) {
            ++next;
            lastLiteral = i;
        }
        previous = ch;
    }
    // No terminator came within cchMaxDst, so the last character gives way to one, and this result
    // replaces any found on the way.
    dst[cchMaxDst - 1] = 0;
    return GM_TEXT_TOO_LONG;
}

uint32_t GmNameValidateEmail(char16_t* dst, const char16_t* src, uint32_t cchMaxDst,
                             uint32_t flags) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    // The lowered copy goes into dst itself and only as far as the check reads, so a
    // source without a terminator is never read past the destination's size.
    for (uint32_t i = 0; i < cchMaxDst; ++i) {
        dst[i] = CharToLower(src[i]);
        if (!src[i])
            break;
    }
    // Reading and marking the same buffer works because the check looks ahead only to places it
    // has not yet marked. If no terminator was copied, it finds none either and returns
    // GM_TEXT_TOO_LONG.
    return ValidateEmail(dst, dst, cchMaxDst, flags);
}
