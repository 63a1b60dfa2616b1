/*
 * Checks a printf-style formatter that exists for 8-bit and 16-bit output, plus the variants that
 * append to a growing array. Tables of format, value and expected text go through Format, which
 * runs both widths and requires equal results. Text conversions are tested by direct calls, since
 * %s and %S swap meaning between the widths. Away from Windows, the host's snprintf supplies
 * expected results for large sets of combinations. The remaining tests cover truncation, guard
 * characters behind the buffer and the array's growth.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Copies character by character without decoding, which is enough for the ASCII formats used here.
std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Stops at the first zero unit and shows anything outside ASCII as '?', so a stray wide character
// cannot pass for the expected one.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Formats with both widths; the 16-bit format is the 8-bit one widened, with the
// text conversions swapped so that both read the same arguments. The results must
// agree.
template <class... Args> std::string Format(const char* format, Args... args) {
    char narrow[512];
    // The fill replaces whatever the stack held, so the length check below depends on the
    // terminator the formatter writes.
    std::memset(narrow, '#', sizeof(narrow));
    int n = StrPrintf(narrow, sizeof(narrow), format, args...);
    EXPECT_EQ(n, int(std::strlen(narrow))) << format;
    char16_t wide[512];
    // The format is widened as it stands, so it must not contain %s or %S: both calls get the same
    // arguments but would read the text at different widths.
    int n16 = StrPrintf(wide, 512, Widen(format).c_str(), args...);
    EXPECT_EQ(n16, n) << format;
    EXPECT_EQ(Narrow(wide), std::string(narrow)) << format;
    return narrow;
}

TEST(StrPrintf, Integers) {
    struct Case {
        const char* format;
        int value;
        const char* expected;
    } cases[] = {
        {"%d", 0, "0"},
        {"%d", -123, "-123"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", -42, "-0042"},
        {"%+d", 42, "+42"},
        {"% d", 42, " 42"},
        {"%+ d", 42, "+42"},
        {"%.3d", 7, "007"},
        {"%8.3d", -7, "    -007"},
        {"%08.3d", 7, "     007"}, // '0' is ignored with a precision
        {"%.0d", 0, ""},
        {"%5.0d|", 0, "     |"},
        {"%i", INT_MIN, "-2147483648"},
        {"%u", -1, "4294967295"},
        {"%x", 255, "ff"},
        {"%X", 255, "FF"},
        {"%#x", 255, "0xff"},
        {"%#X", 255, "0XFF"},
        {"%#x", 0, "0"},
        {"%#08x", 255, "0x0000ff"},
        {"%o", 8, "10"},
        {"%#o", 8, "010"},
        {"%#o", 0, "0"},
        {"%#.0o", 0, "0"},
        {"%-#8o|", 8, "010     |"},
        {"%hd", 0x12345, "9029"},
        {"%hu", -1, "65535"},
        {"%hhd", 0x1FF, "-1"},
        {"%hhu", 0x1FF, "255"},
        {"%I32d", -5, "-5"},
        {"%08X", 0x372E0716, "372E0716"},
        {"%c", 'A', "A"},
        {"%3c|", 'A', "  A|"},
        {"%-3c|", 'A', "A  |"},
    };
    // The h prefixes keep only the low bits: 0x12345 becomes 0x2345, which is 9029, and 0x1FF
    // becomes 0xFF, which is -1 as a signed char. The 0x prefix counts towards the width, so %#08x
    // leaves six digits.
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.value), c.expected) << c.format;

    EXPECT_EQ(Format("%lld", LLONG_MIN), "-9223372036854775808");
    EXPECT_EQ(Format("%llu", ULLONG_MAX), "18446744073709551615");
    // I64 marks a 64-bit argument, while a plain I, as in %Iu below, takes one of pointer size.
    EXPECT_EQ(Format("%I64x", 0x123456789ABCDEFull), "123456789abcdef");
    EXPECT_EQ(Format("%I64d", -1ll), "-1");
    EXPECT_EQ(Format("%zu", size_t(12345)), "12345");
    EXPECT_EQ(Format("%Iu", size_t(12345)), "12345");
    EXPECT_EQ(Format("%jd", intmax_t(-9)), "-9");
    EXPECT_EQ(Format("%ld", long(-77)), "-77");
    EXPECT_EQ(Format("%lu", 77ul), "77");
    EXPECT_EQ(Format("%td", ptrdiff_t(-3)), "-3");
    // Arguments after a 64-bit one are still read correctly.
    EXPECT_EQ(Format("%I64u %d", 1ull << 40, 5), "1099511627776 5");
}

TEST(StrPrintf, StarsPercentAndOddDirectives) {
    EXPECT_EQ(Format("%*d|", 5, 1), "    1|");
    EXPECT_EQ(Format("%*d|", -5, 1), "1    |"); // a negative width left-justifies
    EXPECT_EQ(Format("%.*d", 4, 1), "0001");
    EXPECT_EQ(Format("%.*d", -4, 1), "1"); // a negative precision is none
    EXPECT_EQ(Format("%*.*d|", 6, 3, 1), "   001|");
    EXPECT_EQ(Format("100%%"), "100%");
    // The width is dropped: a percent sign is written without padding.
    EXPECT_EQ(Format("%5%|"), "%|");
    // Unknown conversions are shown as written and take no argument.
    EXPECT_EQ(Format("%y %d", 5), "%y 5");
    EXPECT_EQ(Format("%-5.2k %d", 5), "%-5.2k 5");
    // Positional arguments are not supported, so the directive comes out unchanged and the 5 goes
    // unused.
    EXPECT_EQ(Format("%1$d", 5), "%1$d");
    EXPECT_EQ(Format("end%"), "end%");
    EXPECT_EQ(Format("end%-08.3l"), "end%-08.3l");
    // %n writes nothing and uses up its argument.
    int written = 12345;
    // The 7 that follows prints correctly only if the pointer for %n was taken off the argument
    // list.
    EXPECT_EQ(Format("ab%ncd%d", &written, 7), "abcd7");
    EXPECT_EQ(written, 12345);
    // Widths too large for an int are held at INT_MAX, not wrapped.
    char text[8];
    // The digit would sit at the far right of a field of INT_MAX characters, so the seven that fit
    // are all spaces.
    EXPECT_EQ(StrPrintf(text, 8, "%99999999999d", 1), 7);
    EXPECT_STREQ(text, "       ");
}

TEST(StrPrintf, Pointer) {
    void* p = reinterpret_cast<void*>(uintptr_t(0xABCDEF));
    // Pointers print in upper case without a prefix, padded with zeros to two digits per byte. At
    // 16 digits, a width of 20 adds four spaces.
    std::string expected = sizeof(void*) == 8 ? "0000000000ABCDEF" : "00ABCDEF";
    EXPECT_EQ(Format("%p", p), expected);
    EXPECT_EQ(Format("%20p|", p), std::string(20 - expected.size(), ' ') + expected + "|");
}

// The %g cases sit on both sides of its switch of style: with the default precision of 6,
// exponents from -4 to 5 print in fixed form, so 0.0001 stays fixed and 0.00001 becomes 1e-05. A
// precision of 0 counts as 1, and 15 is then a tie that rounds to the even digit 2.
TEST(StrPrintf, Floats) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"%f", 1.5, "1.500000"},
        {"%.2f", 2.675, "2.67"}, // 2.675 is 2.67499999... in binary: exact rounding
        {"%.0f", 0.5, "0"},      // ties go to even
        {"%.0f", 1.5, "2"},
        {"%.0f", 2.5, "2"},
        {"%#.0f", 3.0, "3."},
        {"%.3f", -0.0, "-0.000"},
        {"%+.1f", 1.0, "+1.0"},
        {"% .1f", 1.0, " 1.0"},
        {"%08.2f", -3.14159, "-0003.14"},
        {"%-8.2f|", 3.14159, "3.14    |"},
        {"%e", 12345.678, "1.234568e+04"},
        {"%.0e", 12345.0, "1e+04"},
        {"%#.0e", 12345.0, "1.e+04"},
        {"%E", 1e-300, "1.000000E-300"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 0.00001, "1e-05"},
        {"%g", 123456.0, "123456"},
        {"%g", 1234567.0, "1.23457e+06"},
        {"%g", 100.0, "100"},
        {"%.0g", 15.0, "2e+01"},
        {"%#g", 1.0, "1.00000"},
        {"%#.1g", 1.0, "1."},
        {"%#g", 999999.5, "1.00000e+06"},
        {"%G", 1e-10, "1E-10"},
        {"%.3g", 0.0, "0"},
        {"%a", 3.0, "0x1.8p+1"},
        {"%A", 3.0, "0X1.8P+1"},
        {"%a", 0.0, "0x0p+0"},
        {"%.1a", 1.0, "0x1.0p+0"},
        {"%#a", 2.0, "0x1.p+1"},
        {"%010a", 1.0, "0x00001p+0"},
        {"%f", INFINITY, "inf"},
        {"%F", -INFINITY, "-INF"},
        {"%05f", INFINITY, "  inf"},
        {"%e", NAN, "nan"},
        {"%G", NAN, "NAN"},
        {"%.1f", DBL_MAX,
         "17976931348623157081452742373170435679807056752584499659891747680315726078002853876"
         "05895586327668781715404589535143824642343213268894641827684675467035375169860499105"
         "76551282076245490090389328944075868508455133942304583236903222948165808559332123348"
         "27479782620414472316873817718091929988125040402618412485836"
         "8.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.value), c.expected) << c.format;
    EXPECT_EQ(Format("%Lf", 0.25L), "0.250000");
    // The smallest denormal needs 1074 decimals and more digits are zeros.
    char text[1200];
    // The length is "0." plus 1080 decimals, which makes 1082.
    EXPECT_EQ(StrPrintf(text, sizeof(text), "%.1080f", 4.9406564584124654e-324), 1082);
    // Decimal k stands at index k + 1, so index 1073 starts at decimal 1072: the last three real
    // digits, 625, then six zeros of padding.
    EXPECT_EQ(std::string(text + 1073, text + 1082), "625000000");
    EXPECT_EQ(std::string(text, text + 6), "0.0000");
}

TEST(StrPrintf, TextWidthsAreSwappedBetweenFormatters) {
    char narrow[64];
    char16_t wide[64];
    // 8-bit formatter: %s 8-bit, %S 16-bit, h 8-bit, l/w 16-bit.
    EXPECT_EQ(StrPrintf(narrow, 64, "%s: %S\n", "Error", u"message"), 15);
    EXPECT_STREQ(narrow, "Error: message\n");
    // The prefixes fix the text width whatever the case of the conversion letter, so %hS is 8-bit
    // and %lS is 16-bit here.
    StrPrintf(narrow, 64, "%hs|%ls|%ws|%hS|%lS", "a", u"b", u"c", "d", u"e");
    EXPECT_STREQ(narrow, "a|b|c|d|e");
    StrPrintf(narrow, 64, "%c%C%hc%lc%hC", 'a', u'b', 'c', u'd', 'e');
    EXPECT_STREQ(narrow, "abcde");
    // 16-bit formatter: %s 16-bit, %S 8-bit.
    EXPECT_EQ(StrPrintf(wide, 64, u"%s: %S", u"\u20ACuro", "abc\xE9"), 10);
    EXPECT_EQ(std::u16string(wide), u"\u20ACuro: abc\u00E9"); // bytes widen unchanged
    StrPrintf(wide, 64, u"%hs|%ls|%c%C", "a", u"b", u'\u4E2D', 'd');
    EXPECT_EQ(std::u16string(wide), u"a|b|\u4E2Dd");
    // 16-bit units an 8-bit output cannot hold become '?'.
    StrPrintf(narrow, 64, "%S|%C", u"\u00E9\u20AC", u'\u4E2D');
    // U+00E9 fits in one byte and is kept as 0xE9; the other two units are above 0xFF.
    EXPECT_STREQ(narrow, "\xE9?|?");
    // Precision counts characters and limits reading; width pads.
    const char unterminated[3] = {'a', 'b', 'c'};
    StrPrintf(narrow, 64, "[%.2s][%5s][%-5S][%.1S][%05s]", unterminated, "ab", u"cd", u"ef", "g");
    EXPECT_STREQ(narrow, "[ab][   ab][cd   ][e][0000g]");
    // The casts give the variadic arguments real pointer types; null text prints as a placeholder
    // for both widths.
    StrPrintf(narrow, 64, "%s|%S", static_cast<const char*>(nullptr),
              static_cast<const char16_t*>(nullptr));
    EXPECT_STREQ(narrow, "(null)|(null)");
}

// The legacy counted formatter's results, per the bounded-format rule.
TEST(StrPrintf, TruncationAndSizes) {
    struct Case {
        uint32_t chars;
        const char* text;
        int result;
        const char* expected;
    } cases[] = {
        {4, "abcdefghij", 3, "abc"}, // 10 into 4
        {4, "abcd", 3, "abc"},       // exactly 4: no room for the terminator
        {4, "abc", 3, "abc"},        {4, "", 0, ""}, {1, "abc", 0, ""}, {2, "abc", 1, "a"},
    };
    // The result counts the characters stored, not the length the full text would have had as with
    // C's snprintf: 10 characters into a size of 4 give 3.
    for (const Case& c : cases) {
        char narrow[8];
        char16_t wide[8];
        std::memset(narrow, '#', sizeof(narrow));
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(StrPrintf(narrow, c.chars, "%s", c.text), c.result) << c.text << " " << c.chars;
        EXPECT_STREQ(narrow, c.expected);
        // The first position past the given size must still hold the fill, so neither text nor
        // terminator went over.
        EXPECT_EQ(narrow[c.chars], '#');
        EXPECT_EQ(StrPrintf(wide, c.chars, u"%S", c.text), c.result);
        EXPECT_EQ(Narrow(wide), c.expected);
        EXPECT_EQ(wide[c.chars], u'#');
    }
    // Size 0 writes nothing.
    char untouched = '#';
    EXPECT_EQ(StrPrintf(&untouched, 0, "abc"), 0);
    EXPECT_EQ(untouched, '#');
    // A %c of zero still counts, like any character.
    char text[8];
    EXPECT_EQ(StrPrintf(text, 8, "a%cb", 0), 3);
    // Four bytes are compared, so the embedded zero and the final terminator are both checked; a
    // string comparison would stop after the a.
    EXPECT_EQ(std::memcmp(text, "a\0b", 4), 0);
}

TEST(StrPrintf, LongOutputIsCutWithoutOverrun) {
    std::string big(3000, 'x');
    char narrow[2048];
    // The formatter is told 2047, one less than the array holds, which leaves this last byte as a
    // guard.
    narrow[sizeof(narrow) - 1] = '#';
    EXPECT_EQ(StrPrintf(narrow, 2047, "%s%d", big.c_str(), 5), 2046);
    EXPECT_EQ(std::strlen(narrow), 2046u);
    EXPECT_EQ(narrow[sizeof(narrow) - 1], '#');

    char16_t wide[4096];
    // The bar lands at index 3000 and the number's field covers 3001 to 5500, so the cut at 4095
    // falls within its padding. The third conversion lies wholly past the end.
    EXPECT_EQ(StrPrintf(wide, 4096, u"%S|%2500d|%.3000f", big.c_str(), 7, 1.0), 4095);
    EXPECT_EQ(wide[3000], u'|');
    EXPECT_EQ(wide[4094], u' '); // inside the 2500-wide field
    EXPECT_EQ(wide[4095], 0);

    // Widths and precisions far past the buffer: counted, not written.
    char small[16];
    // The padding must be counted without being built: a field of two billion characters leaves
    // only 15 spaces here.
    EXPECT_EQ(StrPrintf(small, 16, "%2000000000d", 1), 15);
    EXPECT_EQ(std::string(small), std::string(15, ' '));
    // In binary 1e-4 is slightly more than 0.0001, so %g has nonzero digits much further on and
    // cannot strip the zeros after the 1. The 15 characters that fit are "0." and 13 decimals.
    EXPECT_EQ(StrPrintf(small, 16, "%.*g|", INT_MAX, 1e-4), 15);
    EXPECT_EQ(std::string(small), "0.0001000000000");
    EXPECT_EQ(StrPrintf(small, 16, "%#.*g|", INT_MAX, 1e-4), 15);
    EXPECT_EQ(StrPrintf(small, 16, "%.*e|", INT_MAX, 1.0), 15);
    EXPECT_EQ(std::string(small), "1.0000000000000");
}

TEST(StrPrintfV, ArgumentList) {
    // A lambda with C-style variadic arguments supplies a real va_list to pass on.
    auto call = [](char* buffer, uint32_t chars, const char* format, ...) {
        va_list args;
        va_start(args, format);
        int result = StrPrintfV(buffer, chars, format, args);
        va_end(args);
        return result;
    };
    char text[16];
    EXPECT_EQ(call(text, 16, "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(text, "12-ab");
}

#ifndef _WIN32
// Differential check against the host C library for the conversions whose
// meaning both share (everything but %p, %S, %n, the I sizes and '0' on text).
TEST(StrPrintf, MatchesHostCLibrary) {
    const char* intFormats[] = {"%d",  "%5d",  "%-7d|", "%+05d",  "% .3d", "%x",      "%#X",
                                "%#o", "%.0u", "%#.5x", "%08.3o", "%+i",   "%-+8.4d|"};
    const int ints[] = {0, 1, -1, 7, -255, 4096, INT_MAX, INT_MIN};
    // Crosses each format with each value, including both ends of int, where negating INT_MIN
    // would overflow.
    for (const char* format : intFormats) {
        for (int value : ints) {
            char expected[128];
            std::snprintf(expected, sizeof(expected), format, value);
            EXPECT_EQ(Format(format, value), expected) << format << " " << value;
        }
    }
    const char* floatFormats[] = {
        "%f",   "%.0f",  "%.1f", "%#.0f", "%.17f",   "%12.4f", "%-12.3e|", "%+e",  "%.0e",  "%#.0e",
        "%E",   "%.12e", "%g",   "%.1g",  "%.17g",   "%#g",    "%#.3g",    "%G",   "%10g|", "%a",
        "%.3a", "%.0a",  "%A",   "%#a",   "%020.6f", "% g",    "%.30g",    "%.60f"};
    const double floats[] = {
        0.0,           -0.0,      1.0,         0.1,         -2.5,       0.5,
        1.5,           1e-5,      123456789.0, 0.000123456, 1e21,       1e100,
        -1e-100,       DBL_MAX,   DBL_MIN,     5e-324,      1.0 / 3.0,  2.0 / 3.0,
        999999.5,      9.9999999, 0.95,        0.05,        1e15 + 0.3, 3.14159265358979,
        -2.718281828e7};
    for (const char* format : floatFormats) {
        for (double value : floats) {
            // glibc drops the kept zeros when %#g rounds up to a new power of ten
            // ("1.e+06"); the Floats case holds the standard's "1.00000e+06".
            if (std::strcmp(format, "%#g") == 0 && value == 999999.5)
                continue;
            // Large enough for the longest result: DBL_MAX with %.60f takes 309 digits, a point
            // and 60 decimals.
            char expected[512];
            std::snprintf(expected, sizeof(expected), format, value);
            EXPECT_EQ(Format(format, value), expected) << format << " " << value;
        }
    }
}
#endif

#ifndef _WIN32
// Every combination of the flags '-', '0', '+', ' ' and '#' with widths and
// precisions, for every conversion, against the host C library. Combinations the C
// standard leaves undefined ('#' on d, i, u, c, s; '0' on c, s; a precision on c)
// are left out.
TEST(StrPrintf, FlagCombinationsMatchHostCLibrary) {
    // The position in this string is the flag's bit number in mask, so '0' is bit 1 and '#' is bit
    // 4, tested below as 2 and 16.
    const char flagChars[] = "-0+ #";
    const char* widths[] = {"", "1", "9"};
    const char* precisions[] = {"", ".0", ".3", ".12"};
    const int ints[] = {0, 1, -1, 42, -255, 65535, INT_MAX, INT_MIN};
    const double floats[] = {0.0,  -0.0,  1.0,      -2.5,      0.000123456, 123456.789,
                             1e20, -1e-7, INFINITY, -INFINITY, NAN};
    const char* texts[] = {"", "a", "hello world"};
    int compared = 0;
    for (const char* conversions = "diouxXcsfFeEgGaA"; *conversions; ++conversions) {
        char conv = *conversions;
        bool isFloat = std::strchr("fFeEgGaA", conv) != nullptr;
        // Five flags give 32 subsets; mask 5, for example, yields "-+".
        for (unsigned mask = 0; mask < 32; ++mask) {
            std::string flags;
            for (unsigned bit = 0; bit < 5; ++bit) {
                if (mask & (1u << bit))
                    flags += flagChars[bit];
            }
            bool hash = mask & 16, zero = mask & 2;
            if (hash && std::strchr("diucs", conv))
                continue;
            if (zero && std::strchr("cs", conv))
                continue;
            for (const char* width : widths) {
                for (const char* precision : precisions) {
                    if (conv == 'c' && *precision)
                        continue;
                    // The brackets make leading and trailing spaces visible in a failure. Flags
                    // "-+", width 9 and precision 3 give "[%-+9.3d]", which prints 42 as "[+042
                    // ]".
                    std::string format = "[%" + flags + width + precision + conv + "]";
                    const char* f = format.c_str();
                    char expected[512];
                    if (isFloat) {
                        for (double value : floats) {
                            std::snprintf(expected, sizeof(expected), f, value);
                            EXPECT_EQ(Format(f, value), expected) << f << " " << value;
                            ++compared;
                        }
                    } else if (conv == 's') {
                        // The 16-bit formatter reads %s as 16-bit text: 8-bit only.
                        for (const char* text : texts) {
                            std::snprintf(expected, sizeof(expected), f, text);
                            char got[512];
                            StrPrintf(got, sizeof(got), f, text);
                            EXPECT_STREQ(got, expected) << f << " \"" << text << "\"";
                            ++compared;
                        }
                    } else {
                        // The characters tried do not include zero, because Format measures its
                        // results with strlen.
                        for (int value : conv == 'c'
                                             ? std::vector<int>{'x', ' '}
                                             : std::vector<int>(std::begin(ints), std::end(ints))) {
                            std::snprintf(expected, sizeof(expected), f, value);
                            EXPECT_EQ(Format(f, value), expected) << f << " " << value;
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    // Guards against the skip conditions leaving out so much that the loops pass with little
    // compared.
    EXPECT_GT(compared, 10000);

    // Widths and precisions from arguments: a negative width is '-' and its size, a
    // negative precision is none.
    for (const char* f : {"[%*.*d]", "[%0*.*d]", "[%-*.*x]", "[%0*.*f]", "[%+*.*e]", "[%*.*s]"}) {
        // For "[%*.*d]" with width -8, precision 2 and value -42, the field is -42 followed by
        // five spaces.
        for (int width : {-8, -1, 0, 1, 8}) {
            for (int precision : {-3, -1, 0, 2}) {
                char expected[128], got[128];
                // The argument's type has to match the conversion, so it is chosen by the letter
                // found in the format.
                if (std::strchr(f, 's')) {
                    std::snprintf(expected, sizeof(expected), f, width, precision, "text");
                    StrPrintf(got, sizeof(got), f, width, precision, "text");
                } else if (std::strchr(f, 'd') || std::strchr(f, 'x')) {
                    std::snprintf(expected, sizeof(expected), f, width, precision, -42);
                    StrPrintf(got, sizeof(got), f, width, precision, -42);
                } else {
                    std::snprintf(expected, sizeof(expected), f, width, precision, -4.25);
                    StrPrintf(got, sizeof(got), f, width, precision, -4.25);
                }
                EXPECT_STREQ(got, expected) << f << " " << width << " " << precision;
            }
        }
    }
}
#endif

TEST(StrPrintfAppend, GrowsInDoublingStepsFrom128) {
    TArray<char> text;
    std::string big(300, 'y');
    StrPrintfAppend(&text, "%s", big.c_str());
    // The count includes the terminator: 300 characters and one zero.
    EXPECT_EQ(text.Count(), 301u);
    // Rooms of 128 and 256 are too small for 300 characters.
    EXPECT_GE(text.Alloc(), 512u); // the third room, 512, held it
    EXPECT_EQ(std::string(text.Ptr()), big);

    TArray<char> small;
    StrPrintfAppend(&small, "%s", "ab");
    StrPrintfAppend(&small, "%d", 12);
    // The second append starts on top of the first one's terminator, so the array holds four
    // characters and one zero, not two zeros.
    EXPECT_EQ(small.Count(), 5u);
    EXPECT_STREQ(small.Ptr(), "ab12");
    // The first room of 128 is added to the two characters already there.
    EXPECT_GE(small.Alloc(), 2u + 128u);

    // Exactly 128 characters do not fit a room of 128 (no terminator): 256 does.
    TArray<char> edge;
    StrPrintfAppend(&edge, "%s", std::string(128, 'z').c_str());
    // The terminator is counted again, which makes 129.
    EXPECT_EQ(edge.Count(), 129u);
    EXPECT_EQ(edge[128], 0);
    EXPECT_GE(edge.Alloc(), 256u);

    TArray<char16_t> wide;
    StrPrintfAppend(&wide, u"%s=%S;", u"key", "value");
    StrPrintfAppend(&wide, u"%.3000d", 1);
    // "key=value;" is 10 characters, the padded number 3000, and one more is the terminator.
    ASSERT_EQ(wide.Count(), 10u + 3000u + 1u);
    EXPECT_EQ(std::u16string(wide.Ptr(), 10), u"key=value;");
    // The precision puts 2999 zeros in front, so the digit 1 is the last character of the text.
    EXPECT_EQ(wide[10 + 2999], u'1');
    EXPECT_EQ(*wide.Top(), 0);
}

TEST(StrPrintfAppend, ArrayWithoutTerminatorAndArgumentList) {
    // A text without a terminator is appended to as it stands.
    TArray<char> text;
    text.Add('a');
    StrPrintfAppend(&text, "b");
    // Nothing is overwritten when the last element is not zero: a, b and the new terminator make
    // three.
    EXPECT_EQ(text.Count(), 3u);
    EXPECT_STREQ(text.Ptr(), "ab");

    auto call = [](TArray<char>* dest, const char* format, ...) {
        va_list args;
        va_start(args, format);
        // The list belongs to the caller, who also ends it; the append works from it and leaves
        // va_end to this lambda.
        StrPrintfAppendV(dest, format, args);
        va_end(args);
    };
    // Formatting needs several attempts: the argument list must be reread each time.
    std::string big(1000, 'q');
    // The new text is 1003 characters, so rooms of 128, 256 and 512 fail before 1024 holds it. A
    // list used up by the first attempt would give wrong text in the last.
    call(&text, "%s-%d", big.c_str(), 42);
    EXPECT_EQ(text.Count(), 2u + 1000u + 3u + 1u);
    // The q characters occupy indices 2 to 1001 behind "ab", so the part from 1000 holds the last
    // two and then the number.
    EXPECT_EQ(std::string(text.Ptr()).substr(1000), "qq-42");
}

} // namespace
