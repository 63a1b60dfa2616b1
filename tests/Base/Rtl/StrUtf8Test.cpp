/*
 * Converts between 16-bit text and UTF-8 and pins the results byte by byte, including malformed
 * input and destinations that are too small. Each 16-bit unit is encoded on its own, so surrogate
 * halves survive a round trip without being paired. Sizes count the terminator while returned
 * lengths leave it out, except for StrUtf8Bytes, which gives the size a buffer needs. Where output
 * space is short, '#' filling shows that nothing lands past the bound.
 */
#include "Base/Rtl/Str.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(StrToUtf8, EncodesEachUnitAlone) {
    // The rows sit on the edges of the sequence lengths: U+007F takes one byte, U+0080 and U+07FF
    // two, U+0800 three.
    struct Case {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u007F\u0080", "\x7F\xC2\x80"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        // A surrogate pair is not combined: each half is its own 3-byte sequence.
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
    };
    for (const Case& c : cases) {
        char out[32];
        EXPECT_EQ(StrToUtf8(out, c.text.c_str(), sizeof(out)), c.bytes.size());
        EXPECT_EQ(std::string(out), c.bytes);
        EXPECT_EQ(StrUtf8Bytes(c.text.c_str()), c.bytes.size() + 1);
        // And back: every encoded unit decodes to itself.
        char16_t back[32];
        EXPECT_EQ(StrFromUtf8(back, out, 32), c.text.size());
        EXPECT_EQ(std::u16string(back), c.text);
    }
    EXPECT_EQ(StrUtf8Bytes(u"\u20AC\u20ACab", 0), 1u);
    // The bound counts 16-bit units, not bytes: 3 + 3 + 1 for the first three units, plus the
    // terminator, is 8.
    EXPECT_EQ(StrUtf8Bytes(u"\u20AC\u20ACab", 3), 8u);
}

TEST(StrToUtf8, NeverWritesAPartialSequence) {
    // Encoding ends at the first unit that does not fit instead of skipping it: with 3 bytes, "a"
    // is kept, U+00E9 would need two more and the terminator, and the 'b' is dropped although it
    // would fit.
    struct Case {
        const char16_t* text;
        uint32_t bytes;
        const char* expected;
    } cases[] = {
        {u"\u20AC", 3, ""}, // 3 bytes and the terminator need 4
        {u"\u20AC", 4, "\xE2\x82\xAC"},
        {u"a\u00E9b", 3, "a"},
        {u"a\u00E9b", 4, "a\xC3\xA9"},
        {u"abc", 1, ""},
        {u"abc", 3, "ab"},
    };
    for (const Case& c : cases) {
        char out[8];
        std::memset(out, '#', sizeof(out));
        EXPECT_EQ(StrToUtf8(out, c.text, c.bytes), std::strlen(c.expected));
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(out[c.bytes], '#');
    }
    char untouched = '#';
    EXPECT_EQ(StrToUtf8(&untouched, u"abc", 0), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(StrFromUtf8, LenientDecoding) {
    // A byte that is no continuation uses up its place but adds no bits. C3 gives 3 and 'A' adds
    // nothing, hence U+0003; E2 gives 2, 'A' is passed over and AC makes 2 * 64 + 0x2C = 0xAC. The
    // split literals stop a following 'A', 'B' or 'b' from being read as part of the hex escape.
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "x\xE2\x82\xACy", u"x\u20ACy"},
        {"cut by the terminator", "\xE2", u""},
        {"cut after one continuation", "a\xE2\x82", u"a"},
        {"stray continuation",
         "a\x80\xBF"
         "b",
         u"ab"},
        {"four-byte lead skipped", "\xF0\x9F\x98\x80", u""},
        {"F8..FF skipped", "\xF8\xFB\xFC\xFE\xFFz", u"z"},
        {"overlong accepted", "\xC0\xAF\xE0\x80\xAF", u"//"},
        {"non-continuation consumed",
         "\xC3"
         "A"
         "B",
         u"\u0003B"},
        {"three-byte with a bad middle",
         "\xE2"
         "A\xAC"
         "B",
         u"\u00ACB"},
        {"surrogate half", "\xED\xA0\xBD", u"\xD83D"},
    };
    for (const Case& c : cases) {
        char16_t out[16];
        std::fill(std::begin(out), std::end(out), u'#');
        uint32_t n = StrFromUtf8(out, c.bytes.c_str(), 16);
        EXPECT_EQ(n, c.expected.size()) << c.name;
        // Building from n units instead of up to the first zero compares the whole output.
        EXPECT_EQ(std::u16string(out, n), c.expected) << c.name;
        EXPECT_EQ(out[n], 0) << c.name;
        EXPECT_EQ(out[n + 1], u'#') << c.name;
    }
    // The overlong form of zero is taken as it is: a zero unit inside the output.
    char16_t out[4];
    // The returned count is the only sign of the real end here, since a scan for the terminator
    // would stop at index 0.
    EXPECT_EQ(StrFromUtf8(out, "\xC0\x80x", 4), 2u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], u'x');
    EXPECT_EQ(out[2], 0);
}

TEST(StrFromUtf8, StopsWhenOnlyTheTerminatorFits) {
    // chars counts 16-bit units: a size of 2 holds one euro sign and the terminator, though that
    // sign takes three bytes of input.
    struct Case {
        const char* bytes;
        uint32_t chars;
        const char16_t* expected;
    } cases[] = {
        {"abc", 3, u"ab"},
        {"abc", 1, u""},
        {"\xE2\x82\xAC\xE2\x82\xAC", 2, u"\u20AC"},
    };
    for (const Case& c : cases) {
        char16_t out[8];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(StrFromUtf8(out, c.bytes, c.chars),
                  std::char_traits<char16_t>::length(c.expected));
        EXPECT_EQ(std::u16string(out), c.expected);
        EXPECT_EQ(out[c.chars], u'#');
    }
    char16_t untouched = u'#';
    EXPECT_EQ(StrFromUtf8(&untouched, "abc", 0), 0u);
    EXPECT_EQ(untouched, u'#');
}

} // namespace
