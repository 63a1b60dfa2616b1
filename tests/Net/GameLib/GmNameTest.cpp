/*
 * Runs the name, email, password and territory checks against tables of inputs and exact expected
 * outputs. For names, a row selects one entry point, GmNameRun makes the call, and the test
 * compares the mask of broken rules, the cleaned copy and the room left over. Refused characters
 * are expected as '#' in the copy, so a row fixes both the verdict and the place of the fault.
 * Sentinels past the stated buffer size and sources without a terminator show how far the code
 * writes and reads. Misuse by the caller ends the process, so those calls run in death tests.
 */
#include "Net/GameLib/GmName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Net/GameLib/GmTerritory.h"

namespace {

// Turns UTF-16 text into something a failed expectation can print: ASCII stays as it is, and any
// other unit becomes its four-digit hex code in angle brackets.
std::string GmNameHex(const std::u16string& text) {
    std::string out;
    // The longest piece is a bracketed four-digit code, six characters plus the terminator, so
    // eight is enough for any 16-bit unit.
    char buf[8];
    for (char16_t c : text) {
        std::snprintf(buf, sizeof(buf), c < 0x80 ? "%c" : "<%04X>", c < 0x80 ? int(c) : int(c));
        out += buf;
    }
    return out;
}

// Selects the function under test. The first three take their rules from the mode; the four named
// after scripts call a validator directly, so a row can choose rules and flags itself.
enum class GmNameCall { Standard, Long, Short, English, Chinese, Japanese, Korean };

struct GmNameCase {
    const char* what;
    GmNameCall call;
    uint32_t mode;     // for Standard, Long, Short
    uint32_t rules;    // for the direct validator calls (standard limits of the mode)
    uint32_t validate; // validation flags of the direct calls
    std::u16string src;
    // Size in 16-bit units, terminator included: with 5, only "Abcd" of "Abcd Efgh" is expected
    // back.
    uint32_t dstChars;
    // Exact mask of the rules broken; 0 means the name passes.
    uint32_t failed;
    std::u16string dst;
    // Room left under the maximum, counted in width and not in characters. An ideograph takes 2,
    // so three of them leave 16 - 6 = 10 in the standard Chinese mode, while a Hangul syllable
    // takes 1 and three leave 19 - 3 = 16.
    int vacant; // -1: not checked
};

// Sends a row to its function. The direct validators take their limits as arguments, so these are
// fetched first for the matching mode. dst must have room for at least c.dstChars units.
void GmNameRun(const GmNameCase& c, char16_t* dst, uint32_t* failed, uint32_t* vacant) {
    uint32_t min = 0, max = 0;
    switch (c.call) {
    case GmNameCall::Standard:
        return GmNameValidate(dst, c.src.c_str(), c.dstChars, c.mode, failed, vacant);
    case GmNameCall::Long:
        return GmNameValidateLong(dst, c.src.c_str(), c.dstChars, c.mode, failed, vacant);
    case GmNameCall::Short:
        return GmNameValidateShort(dst, c.src.c_str(), c.dstChars, c.mode, failed, vacant);
    case GmNameCall::English:
        GmNameGetLimits(NAME_MODE_ENGLISH, &min, &max);
        return ValidateNameEnglish(dst, c.src.c_str(), c.dstChars, min, max, c.rules, c.validate,
                                   failed, vacant);
    case GmNameCall::Chinese:
        GmNameGetLimits(NAME_MODE_CHS, &min, &max);
        return ValidateNameChs(dst, c.src.c_str(), c.dstChars, min, max, c.rules, c.validate,
                               failed, vacant);
    case GmNameCall::Japanese:
        GmNameGetLimits(NAME_MODE_JPN, &min, &max);
        return ValidateNameJpn(dst, c.src.c_str(), c.dstChars, min, max, c.rules, c.validate,
                               failed, vacant);
    case GmNameCall::Korean:
        GmNameGetLimits(NAME_MODE_KOREAN, &min, &max);
        return ValidateNameKorean(dst, c.src.c_str(), c.dstChars, min, max, c.rules, c.validate,
                                  failed, vacant);
    }
}

// Ideographs: U+4E00, U+4E01, U+4E03 are in GB 2312, Big5 level 1 and JIS level 1;
// U+4E02 is in none of the sets; U+4E0C is in GB 2312 only.
TEST(GmName, ValidatorsAcrossScripts) {
    using C = GmNameCall;
    // The failed column combines these bits, as the rows show: 0x01 too long or no room, 0x02 too
    // short, 0x04 no character of the mode's own script, 0x08 fewer than two words, 0x10 a foreign
    // or misplaced character, 0x20 a digit, 0x40 a blank where none may stand. An empty English
    // name therefore gives 0x02 + 0x08 = 0x0A, and an empty Korean one 0x02 + 0x04 = 0x06.
    const uint32_t eng = NAME_MODE_ENGLISH, chs = NAME_MODE_CHS, cht = NAME_MODE_CHT,
                   jpn = NAME_MODE_JPN, kor = NAME_MODE_KOREAN;
    // Direct English rows with rules 0x3B vary the validation flags: 1 lets a single word through,
    // and 2 lets the first word start in lower case while the second still may not. The character
    // that finds no room in the destination still counts in the vacancy: "Abcd Efgh" into 5 units
    // leaves 19 - 5 = 14, not 15, and five ideographs into 3 units leave 16 - 6 = 10.
    const GmNameCase cases[] = {
        // English.
        {"two words", C::Standard, eng, 0, 0, u"Abcd Efghij", 33, 0, u"Abcd Efghij", 8},
        {"all lower", C::Standard, eng, 0, 0, u"abcd efghij", 33, 0x10, u"#bcd #fghij", 8},
        {"all lower, lower start", C::English, 0, 0x3B, 2, u"abcd efghij", 33, 0x10, u"abcd #fghij",
         8},
        {"one word", C::Standard, eng, 0, 0, u"Abcdef", 33, 0x08, u"Abcdef", 13},
        {"one word allowed", C::English, 0, 0x3B, 1, u"Abcdef", 33, 0, u"Abcdef", 13},
        {"two letters", C::Standard, eng, 0, 0, u"Ab", 33, 0x0A, u"Ab", 17},
        {"trailing blank", C::Standard, eng, 0, 0, u"Abcd Efgh ", 33, 0x10, u"Abcd Efgh#", 9},
        {"digit", C::Standard, eng, 0, 0, u"Ab1c Defg", 33, 0x20, u"Ab#c Defg", 10},
        {"two capitals", C::Standard, eng, 0, 0, u"ABcd Efgh", 33, 0x10, u"A#cd Efgh", 10},
        {"two capitals, lower start", C::English, 0, 0x3B, 2, u"ABcd Efgh", 33, 0, u"ABcd Efgh",
         10},
        {"two blanks", C::Standard, eng, 0, 0, u"Abcd  Efgh", 33, 0x10, u"Abcd #Efgh", 9},
        {"leading blank", C::Standard, eng, 0, 0, u" Abc Def", 33, 0x10, u"#Abc Def", 11},
        {"foreign letter", C::Standard, eng, 0, 0, u"Ab\u00E9c Def", 33, 0x10, u"Ab#c Def", 11},
        {"20 of 19", C::Standard, eng, 0, 0, u"Abcdefghij Klmnopqrs", 33, 0x01,
         u"Abcdefghij Klmnopqr#", 0},
        {"20 of 31 (long)", C::Long, eng, 0, 0, u"Abcdefghij Klmnopqrs", 33, 0,
         u"Abcdefghij Klmnopqrs", 11},
        {"no room", C::Standard, eng, 0, 0, u"Abcd Efgh", 5, 0x01, u"Abcd", 14},
        {"no room, past the maximum", C::Standard, eng, 0, 0, u"Abcdefghij Klmnopqrstu", 21, 0x01,
         u"Abcdefghij Klmnopqr#", 0},
        {"empty", C::Standard, eng, 0, 0, u"", 33, 0x0A, u"", 19},
        {"no spaces rule", C::English, 0, 0x7B, 0, u"Abc Def", 33, 0x40, u"Abc#Def", 12},
        {"short, lower", C::Short, eng, 0, 0, u"abc", 33, 0, u"abc", 1},
        {"short, blank", C::Short, eng, 0, 0, u"a b", 33, 0x50, u"a##", 1},
        {"short, five", C::Short, eng, 0, 0, u"abcde", 33, 0x01, u"abcd#", 0},
        // Simplified and traditional Chinese.
        {"three ideographs", C::Standard, chs, 0, 0, u"\u4E00\u4E01\u4E03", 33, 0,
         u"\u4E00\u4E01\u4E03", 10},
        {"three ideographs, short", C::Short, chs, 0, 0, u"\u4E00\u4E01\u4E03", 33, 0,
         u"\u4E00\u4E01\u4E03", 0},
        {"one ideograph", C::Standard, chs, 0, 0, u"\u4E00", 33, 0x02, u"\u4E00", 14},
        {"not in GB 2312", C::Standard, chs, 0, 0, u"\u4E00\u4E02\u4E03", 33, 0x10,
         u"\u4E00#\u4E03", 11},
        {"GB 2312 only, simplified", C::Standard, chs, 0, 0, u"\u4E00\u4E0C", 33, 0,
         u"\u4E00\u4E0C", 12},
        {"GB 2312 only, traditional", C::Standard, cht, 0, 0, u"\u4E00\u4E0C", 33, 0x10, u"\u4E00#",
         13},
        {"blank", C::Standard, chs, 0, 0, u"\u4E00 \u4E01", 33, 0x40, u"\u4E00#\u4E01", 11},
        {"digit", C::Standard, chs, 0, 0,
         u"\u4E00\u4E01"
         u"1",
         33, 0x20, u"\u4E00\u4E01#", 11},
        {"latin after ideograph", C::Standard, chs, 0, 0, u"\u4E00\u4E01Ab", 33, 0x10,
         u"\u4E00\u4E01#b", 10},
        {"latin only", C::Standard, chs, 0, 0, u"Abcd", 33, 0x04, u"Abcd", 12},
        {"nine ideographs", C::Standard, chs, 0, 0, std::u16string(9, u'\u4E00'), 33, 0x01,
         std::u16string(8, u'\u4E00') + u"#", 0},
        {"no room", C::Standard, chs, 0, 0, std::u16string(5, u'\u4E00'), 3, 0x01,
         std::u16string(2, u'\u4E00'), 10},
        {"empty", C::Standard, chs, 0, 0, u"", 33, 0x06, u"", 16},
        // Japanese.
        {"prolonged mark first", C::Standard, jpn, 0, 0, u"\u30FC\u3042\u3044\u3046", 33, 0x10,
         u"#\u3042\u3044\u3046", 8},
        {"middle dot last", C::Standard, jpn, 0, 0, u"\u3042\u3044\u3046\u30FB", 33, 0x10,
         u"\u3042\u3044\u3046#", 8},
        {"katakana and mark", C::Standard, jpn, 0, 0, u"\u30A2\u30FC\u30A4", 33, 0,
         u"\u30A2\u30FC\u30A4", 10},
        {"kanji outside level 1", C::Standard, jpn, 0, 0, u"\u4E00\u4E02\u3042", 33, 0x10,
         u"\u4E00#\u3042", 11},
        {"latin only", C::Standard, jpn, 0, 0, u"Abcd", 33, 0x04, u"Abcd", 12},
        {"too wide", C::Standard, jpn, 0, 0, std::u16string(7, u'\u3042') + u"\u30A2\u30A2", 33,
         0x01, std::u16string(7, u'\u3042') + u"\u30A2#", 0},
        {"empty", C::Standard, jpn, 0, 0, u"", 33, 0x06, u"", 16},
        // Korean.
        {"hangul", C::Standard, kor, 0, 0, u"\uAC00\uB098\uB2E4", 33, 0, u"\uAC00\uB098\uB2E4", 16},
        {"latin and digits", C::Standard, kor, 0, 0, u"Ab12", 33, 0x04, u"Ab12", 15},
        {"latin and digits, short", C::Short, kor, 0, 0, u"Ab12", 33, 0x20, u"Ab##", 0},
        {"trailing blank", C::Standard, kor, 0, 0, u"\uAC00\uB098 ", 33, 0x10, u"\uAC00\uB098#",
         16},
        {"no spaces rule", C::Korean, 0, 0x57, 0, u"\uAC00 \uB098", 33, 0x40, u"\uAC00#\uB098", 16},
        {"20 of 19", C::Standard, kor, 0, 0, std::u16string(20, u'\uAC00'), 33, 0x01,
         std::u16string(19, u'\uAC00') + u"#", 0},
        {"empty", C::Standard, kor, 0, 0, u"", 33, 0x06, u"", 19},
    };
    for (const GmNameCase& c : cases) {
        // Four units more than the function is told about, so a write just past the end lands in
        // memory the test owns and can be seen.
        std::vector<char16_t> dst(c.dstChars + 4, u'~');
        // A value no row expects, so an output the function fails to set shows up as a mismatch.
        uint32_t failed = 0xDEAD, vacant = 0xDEAD;
        GmNameRun(c, dst.data(), &failed, &vacant);
        EXPECT_EQ(failed, c.failed) << c.what << " " << GmNameHex(c.src);
        // The copy has to be terminated within dstChars; otherwise the string would run on into
        // the '~' units and differ.
        EXPECT_EQ(GmNameHex(dst.data()), GmNameHex(c.dst)) << c.what;
        if (c.vacant >= 0) {
            EXPECT_EQ(vacant, uint32_t(c.vacant)) << c.what;
        }
        EXPECT_EQ(dst[c.dstChars], u'~') << c.what << ": wrote past the destination";
    }
}

// Sources without a terminator are read no further than the destination's size;
// long lines are cut, never overrun.
TEST(GmName, BadSources) {
    // The checks use equality, so lack of room is reported alone: sixteen 'a' give just the length
    // flag even in Chinese mode, where "Abcd" gives 0x04 above.
    for (uint32_t mode = 0; mode < NAME_MODES; ++mode) {
        std::vector<char16_t> src(16, u'a'); // no terminator: ASan sees any read past it
        std::vector<char16_t> dst(16);
        uint32_t failed, vacant;
        GmNameValidate(dst.data(), src.data(), 16, mode, &failed, &vacant);
        EXPECT_EQ(failed, NAME_RULE_FLAG_MAXIMUM_CHARS) << mode;
        EXPECT_EQ(dst[15], 0) << mode;

        // The lone surrogate and U+FFFF lie far behind the 33 units offered, so a scan that stops
        // in time does not meet them.
        std::u16string line(10000, u'\u4E00');
        line[5000] = 0xD800;
        line[7000] = 0xFFFF;
        std::vector<char16_t> small(33);
        GmNameValidateLong(small.data(), line.c_str(), 33, mode, &failed, &vacant);
        EXPECT_EQ(failed, NAME_RULE_FLAG_MAXIMUM_CHARS) << mode;
        EXPECT_EQ(small[32], 0) << mode;
    }
    // Lone surrogates and U+FFFF are foreign characters.
    char16_t dst[33];
    uint32_t failed, vacant;
    // The literal is split after the escape because a hex escape takes every hex digit that
    // follows, and "ef" would be read as part of it.
    GmNameValidate(dst,
                   u"Abc D\xD800"
                   u"ef",
                   33, NAME_MODE_ENGLISH, &failed, &vacant);
    EXPECT_EQ(failed, NAME_RULE_FLAG_NO_FOREIGN_CHARS);
    EXPECT_EQ(std::u16string(dst), u"Abc D#ef");
    GmNameValidate(dst, u"\uAC00\uB098\uFFFF", 33, NAME_MODE_KOREAN, &failed, &vacant);
    EXPECT_EQ(failed, NAME_RULE_FLAG_NO_FOREIGN_CHARS);
}

// Pins the tables behind the modes. The loop runs one step past the last mode, where rules and
// limits must be 0 but the short rules are still 115. The expected arrays are indexed only for
// known modes, so they need a row for each of them.
TEST(GmName, ModesRulesAndLimits) {
    // In hex 0x77, 0x77, 0x3B, 0x77 and 0x17, with the same bits as the failed masks. 0x3B has the
    // two-word rule 0x08 and lacks 0x40, so English names may hold a blank; 0x17 lacks 0x20, so
    // Korean names may hold digits. The short rules, 115 or 0x73, ban both.
    const uint32_t rules[] = {119, 119, 59, 119, 23};
    // Standard minimum and maximum, then the long ones. Only a maximum of 19 grows, to 31; modes
    // with 16 keep it.
    const uint32_t limits[][4] = {
        {4, 16, 4, 16}, {3, 16, 3, 16}, {3, 19, 3, 31}, {4, 16, 4, 16}, {3, 19, 3, 31}};
    for (uint32_t mode = 0; mode <= NAME_MODES; ++mode) {
        const bool known = mode < NAME_MODES;
        EXPECT_EQ(GmNameGetModeRules(mode), known ? rules[mode] : 0u);
        EXPECT_EQ(GmNameGetShortRules(mode), 115u);
        uint32_t min, max;
        GmNameGetLimits(mode, &min, &max);
        EXPECT_EQ(min, known ? limits[mode][0] : 0u);
        EXPECT_EQ(max, known ? limits[mode][1] : 0u);
        GmNameGetLongLimits(mode, &min, &max);
        EXPECT_EQ(min, known ? limits[mode][2] : 0u);
        EXPECT_EQ(max, known ? limits[mode][3] : 0u);
        GmNameGetShortLimits(mode, &min, &max);
        EXPECT_EQ(min, known ? 2u : 0u);
        EXPECT_EQ(max, known ? 4u : 0u);
    }
    // Expected modes for territories 0 to 6. The first entry is also the sole mode for short
    // names, so territory 1 gives {4, 2} in general and 4 for short names.
    const std::vector<uint32_t> modes[] = {{2}, {4, 2}, {2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}};
    for (int territory = -3; territory <= 9; ++territory) {
        // Numbers outside 0 to 6 are expected to get the list of territory 0.
        const int row = territory < 0 || territory > 6 ? 0 : territory;
        uint32_t count = 0;
        const uint32_t* list = GmNameGetModes(territory, &count);
        EXPECT_EQ(std::vector<uint32_t>(list, list + count), modes[row]) << territory;
        list = GmNameGetShortModes(territory, &count);
        // ASSERT and not EXPECT, since list[0] is read next.
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(list[0], modes[row][0]) << territory;
    }
}

// The text is rewritten in place: outer white space goes, inner runs become one blank, and a word
// gets a capital followed by small letters. The result tells whether two words were found, but the
// text is normalised either way, so a lone x is INVALID and still becomes "X".
TEST(GmName, NormalizeSpaces) {
    char16_t text[] = u" \t aBCD \t  eFGH\r\n ";
    EXPECT_EQ(GmNameNormalizeSpaces(text), GM_TEXT_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"Abcd Efgh");
    char16_t one[] = u"  x  ";
    EXPECT_EQ(GmNameNormalizeSpaces(one), GM_TEXT_INVALID);
    EXPECT_EQ(std::u16string(one), u"X");
    char16_t none[] = u"\t\t";
    EXPECT_EQ(GmNameNormalizeSpaces(none), GM_TEXT_INVALID);
    EXPECT_EQ(none[0], 0);
    char16_t two[] = u"a b";
    EXPECT_EQ(GmNameNormalizeSpaces(two), GM_TEXT_SUCCESS);
    EXPECT_EQ(std::u16string(two), u"A B");
    // Only A-Z and a-z change case.
    char16_t latin[] = u"\u00E9LAN \u00C9t\u00C9";
    // The leading accented letter counts as the first of its word, so LAN behind it is lowered.
    EXPECT_EQ(GmNameNormalizeSpaces(latin), GM_TEXT_SUCCESS);
    EXPECT_EQ(std::u16string(latin), u"\u00E9lan \u00C9t\u00C9");
}

TEST(GmName, Email) {
    const struct {
        const char16_t* src;
        uint32_t flags;
        uint32_t chars;
        uint32_t result;
        const char16_t* dst;
    } cases[] = {
        {u"name@host.org", 0, 64, 0, u"name@host.org"},
        {u"name@hostorg", 0, 64, 27, u"name@hostorg"},
        {u"name@hostorg", GM_EMAIL_NO_DOT, 64, 0, u"name@hostorg"},
        {u"name", 0, 64, 27, u"name"},
        {u"", 0, 64, 27, u""},
        {u"@host.org", 0, 64, 27, u"@host.org"},
        {u"na..me@host.org", 0, 64, 28, u"na.#me@host.org"},
        {u"na.me@host.org", 0, 64, 0, u"na.me@host.org"},
        {u"name@host.co.uk", 0, 64, 0, u"name@host.co.uk"},
        {u"na+me@host.org", 0, 64, 0, u"na+me@host.org"},
        {u"name@ho+st.org", 0, 64, 28, u"name@ho#st.org"},
        {u"name@host.org.", 0, 64, 28, u"name@host.org#"},
        {u"name@host.or_", 0, 64, 28, u"name@host.or#"},
        {u"name@host.or9", 0, 64, 0, u"name@host.or9"},
        {u"na@me@host.org", 0, 64, 28, u"na@me#host.org"},
        {u"name@.host.org", 0, 64, 28, u"name@#host.org"},
        {u"Name@host.org", 0, 64, 28, u"#ame@host.org"},
        {u"na me@host.org", 0, 64, 28, u"na#me@host.org"},
        {u"name\\host.org", GM_EMAIL_BACKSLASH, 64, 0, u"name\\host.org"},
        {u"name\\host.org", 0, 64, 27, u"name#host.org"},
        {u"na;me@host.org", GM_EMAIL_BACKSLASH, 64, 0, u"na;me@host.org"},
        {u"name@host.org", 0, 14, 0, u"name@host.org"},
        {u"name@host.org", 0, 13, 30, u"name@host.or"},
        {u"name@host.org", 0, 1, 30, u""},
        {u"", 0, 1, 27, u""},
    };
    for (const auto& c : cases) {
        // The extra unit stands just past the stated size and must keep its '~'.
        std::vector<char16_t> dst(c.chars + 1, u'~');
        EXPECT_EQ(ValidateEmail(dst.data(), c.src, c.chars, c.flags), c.result) << GmNameHex(c.src);
        EXPECT_EQ(GmNameHex(dst.data()), GmNameHex(c.dst));
        EXPECT_EQ(dst[c.chars], u'~');
    }
    // Capitals are lowered in the copy and pass.
    char16_t dst[64];
    EXPECT_EQ(GmNameValidateEmail(dst, u"Name@Host.ORG", 64, 0), GM_TEXT_SUCCESS);
    EXPECT_EQ(std::u16string(dst), u"name@host.org");
    // A source without a terminator is read no further than the destination's size.
    std::vector<char16_t> src(12, u'A');
    src[4] = u'@';
    src[8] = u'.';
    EXPECT_EQ(GmNameValidateEmail(dst, src.data(), 12, 0), GM_TEXT_TOO_LONG);
    EXPECT_EQ(std::u16string(dst), u"aaaa@aaa.aa");
    // ValidateEmail refuses capitals with 28 in the table above, but running out of room takes
    // precedence.
    EXPECT_EQ(ValidateEmail(dst, src.data(), 12, 0), GM_TEXT_TOO_LONG);

    EXPECT_TRUE(GmNameValidateEmailChar(u'_', 0));
    EXPECT_FALSE(GmNameValidateEmailChar(u'A', 0));
    EXPECT_FALSE(GmNameValidateEmailChar(u';', 0));
    EXPECT_TRUE(GmNameValidateEmailChar(u';', GM_EMAIL_BACKSLASH));
    EXPECT_FALSE(ValidateEmailChar(u'!', GM_EMAIL_BACKSLASH | GM_EMAIL_NO_DOT));
}

TEST(GmName, PasswordAndTerritories) {
    // Seven characters is the least that passes.
    EXPECT_FALSE(GmPasswordIsLongEnough(u"abcdef"));
    EXPECT_TRUE(GmPasswordIsLongEnough(u"abcdefg"));

    // Pairs of a home territory and a district to join. In these rows 5 joins 5 but not 6 or -2,
    // and 0 may not join 5. District -2 is open to homes 0 and 4, yet not to 5, 6 or -1.
    const struct {
        int home, district;
        bool join;
    } joins[] = {
        {3, 0, true},   {0, 4, true},   {5, 5, true},   {4, -2, true},   {6, 6, true},
        {5, 6, false},  {5, -2, false}, {6, -2, false}, {7, 0, false},   {0, -1, false},
        {-2, 0, false}, {0, 7, false},  {0, 5, false},  {-1, -2, false}, {0, -2, true},
    };
    for (const auto& j : joins)
        EXPECT_EQ(GmTerritoryCanJoin(j.home, j.district), j.join) << j.home << " " << j.district;

    // A language in the district's list is returned as it is, and another one falls back to 0:
    // district 2 has 9 and 10 but not 1.
    EXPECT_EQ(GmDistrictGetLanguage(2, 9), 9u);
    EXPECT_EQ(GmDistrictGetLanguage(2, 10), 10u);
    EXPECT_EQ(GmDistrictGetLanguage(2, 1), 0u);
    EXPECT_EQ(GmDistrictGetLanguage(0, 3), 0u);
    uint32_t count = 0;
    const uint32_t* list = GmDistrictGetLanguages(2, &count);
    EXPECT_EQ(std::vector<uint32_t>(list, list + count),
              (std::vector<uint32_t>{0, 2, 3, 4, 5, 9, 10}));
    for (int territory : {0, 1, 3, 4, 5, 6, 7, -2}) {
        list = GmDistrictGetLanguages(territory, &count);
        EXPECT_EQ(std::vector<uint32_t>(list, list + count), std::vector<uint32_t>{0});
    }
}

// The calls run in child processes and have to exit with code 1 after printing the assertion, so
// the wording of the asserted expressions is part of the check. Bad names, by contrast, are
// reported through failed.
TEST(GmNameDeath, ProgrammingErrors) {
    char16_t dst[8];
    uint32_t failed, vacant;
    EXPECT_EXIT(GmNameValidate(dst, u"Ab", 8, 5, &failed, &vacant), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Assertion: (unsigned)nameMode < NAME_MODES"));
    // Room for the terminator alone is refused; 2 units is the smallest destination.
    EXPECT_EXIT(GmNameValidate(dst, u"Ab", 1, NAME_MODE_ENGLISH, &failed, &vacant),
                ::testing::ExitedWithCode(1), ::testing::HasSubstr("Assertion: 1 < maxDstChars"));
    EXPECT_EXIT(GmNameValidateShort(dst, u"Ab", 1, NAME_MODE_JPN, &failed, &vacant),
                ::testing::ExitedWithCode(1), ::testing::HasSubstr("Assertion: maxDstChars > 1"));
    // 0x13 is the English set 0x3B without 0x08 and 0x20, so it lacks bits that the validator
    // insists on.
    EXPECT_EXIT(ValidateNameEnglish(dst, u"Ab", 8, 3, 19, 0x13, 0, &failed, &vacant),
                ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Assertion: (nameRules & NAME_RULE_FLAGS_ENGLISH_FORCE) == "
                                     "NAME_RULE_FLAGS_ENGLISH_FORCE"));
}

} // namespace
