#include "Base/Os/OsStr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using ::testing::HasSubstr;

TEST(OsStr, ConvertsAndCutsToTheBuffer) {
    char ansi[16];
    EXPECT_EQ(StrUnicodeToAnsi(ansi, u"Kv.log", sizeof(ansi)), 6u);
    EXPECT_STREQ(ansi, "Kv.log");
    char16_t wide[16];
    EXPECT_EQ(StrAnsiToUnicode(wide, "Kv.log", 16), 6u);
    EXPECT_EQ(std::u16string(wide), u"Kv.log");

    // Ten characters into four: three and the terminator at the fourth place.
    char small[6] = "#####";
    EXPECT_EQ(StrUnicodeToAnsi(small, u"0123456789", 4), 3u);
    EXPECT_STREQ(small, "012");
    EXPECT_EQ(small[4], '#');
    char16_t smallWide[6] = u"#####";
    EXPECT_EQ(StrAnsiToUnicode(smallWide, "0123456789", 4), 3u);
    EXPECT_EQ(std::u16string(smallWide), u"012");
    EXPECT_EQ(smallWide[4], u'#');

    // Size 0 writes nothing; size 1 only the terminator.
    EXPECT_EQ(StrUnicodeToAnsi(small, u"abc", 0), 0u);
    EXPECT_EQ(small[0], '0');
    EXPECT_EQ(StrUnicodeToAnsi(nullptr, u"abc", 0), 0u);
    EXPECT_EQ(StrUnicodeToAnsi(small, u"abc", 1), 0u);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(StrAnsiToUnicode(smallWide, "", 6), 0u);
    EXPECT_EQ(smallWide[0], 0);
}

TEST(OsStr, CharactersOutsideTheCodePage) {
#ifdef _WIN32
    if (GetACP() != 1252)
        GTEST_SKIP() << "ANSI code page " << GetACP();
#endif
    char ansi[8];
    // U+00E9 is the same byte in Latin-1 and code page 1252; U+0416 exists in neither,
    // and U+0100 must not become its look-alike 'A'.
    EXPECT_EQ(StrUnicodeToAnsi(ansi, u"\u00E9\u0416\u0100", sizeof(ansi)), 3u);
    EXPECT_STREQ(ansi, "\xE9??");
    char16_t wide[8];
    EXPECT_EQ(StrAnsiToUnicode(wide, "\xE9x", 8), 2u);
    EXPECT_EQ(std::u16string(wide), u"\u00E9x");
}

TEST(OsStrDeathTest, UnboundedSizeAndNullDestination) {
    char ansi[4];
    EXPECT_EXIT(StrUnicodeToAnsi(ansi, u"x", uint32_t(-1)), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: destChars != (unsigned)-1"));
    EXPECT_EXIT(StrAnsiToUnicode(nullptr, "x", 4), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: dest != NULL"));
}

} // namespace
