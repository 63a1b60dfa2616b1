/*
 * Splits texts into tokens with StrTokenize, which fills an array, and with StrToken, which fills
 * a buffer of given size. Both move the caller's text pointer past what they consumed, so repeated
 * calls walk the text until one returns false. Tokenize and TokenizeBounded wrap that loop, and
 * the shared table must give the same list through either. The remaining tests pin where the
 * pointer comes to rest, how long tokens are cut and that the array must start empty.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The command line's separators: space, double quote, tab, CR, LF, 0x1A.
constexpr const char16_t* COMMAND_LINE = u" \"\t\r\n\x1A";

std::vector<std::u16string> Tokenize(const char16_t* text, const char16_t* separators) {
    std::vector<std::u16string> tokens;
    for (;;) {
        // Declared inside the loop because StrTokenize insists on an empty array at each call.
        TArray<char16_t> token;
        if (!StrTokenize(&text, &token, separators)) {
            // Even without a token the array receives its terminator, hence a count of 1.
            EXPECT_EQ(token.Count(), 1u);
            break;
        }
        EXPECT_EQ(*token.Top(), 0);
        tokens.emplace_back(token.Ptr(), token.Count() - 1);
    }
    return tokens;
}

std::vector<std::u16string> TokenizeBounded(const char16_t* text, const char16_t* separators,
                                            uint32_t chars) {
    std::vector<std::u16string> tokens;
    // chars must not exceed these 64 units.
    char16_t buffer[64];
    while (StrToken(&text, buffer, chars, separators))
        tokens.emplace_back(buffer);
    return tokens;
}

TEST(StrTokenize, QuotesAndSeparators) {
    // An unquoted token also ends at a quote, which then opens the next one: the path row splits
    // right after the '='.
    struct Case {
        const char16_t* text;
        const char16_t* separators;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u" one \"two three\" four", u" \"", {u"one", u"two three", u"four"}},
        {u"", u" ", {}},
        {u"   ", u" ", {}},
        {u"a,,b,", u",", {u"a", u"b"}},
        {u"\"\"", COMMAND_LINE, {u""}}, // an empty quoted token is a token
        {u"x \"\" y", COMMAND_LINE, {u"x", u"", u"y"}},
        {u"\"open to the end", COMMAND_LINE, {u"open to the end"}},
        {u"-path=\"C:\\Program Files\"\t-x\r\n",
         COMMAND_LINE,
         {u"-path=", u"C:\\Program Files", u"-x"}},
        // Quotes mean nothing when the double quote is not a separator.
        {u"\"a b\"", u" ", {u"\"a", u"b\""}},
        // Skipping stops at the first quote: the next quote closes the token.
        {u"  \"\"\"x\"", u" \"", {u"", u"x"}},
        {u"a;b;;c", u";", {u"a", u"b", u"c"}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(Tokenize(c.text, c.separators), ElementsAreArray(c.tokens));
        EXPECT_THAT(TokenizeBounded(c.text, c.separators, 64), ElementsAreArray(c.tokens));
    }
}

TEST(StrTokenize, SeparatorAfterTokenIsLeftInPlace) {
    const char16_t* text = u"ab cd";
    TArray<char16_t> token;
    EXPECT_TRUE(StrTokenize(&text, &token, u" "));
    EXPECT_EQ(*text, u' ');
    const char16_t* quoted = u"\"a b\"c";
    // Without this the second call would hit the assertion on a non-empty array.
    token.Clear();
    EXPECT_TRUE(StrTokenize(&quoted, &token, u" \""));
    EXPECT_EQ(*quoted, u'c'); // the closing quote is consumed
}

TEST(StrToken, LongTokensAreCutButConsumed) {
    // Size 4 keeps "abc"; the rest, "defgh", is skipped and does not come back as a token.
    EXPECT_THAT(TokenizeBounded(u"abcdefgh ij", u" ", 4), ElementsAreArray({u"abc", u"ij"}));
    EXPECT_THAT(TokenizeBounded(u"\"a b c d\" e", u" \"", 4), ElementsAreArray({u"a b", u"e"}));
    EXPECT_THAT(TokenizeBounded(u"abc", u" ", 1), ElementsAreArray({u""}));

    // Size 0: nothing written, the token still consumed.
    const char16_t* text = u"abc def";
    char16_t untouched = u'#';
    EXPECT_TRUE(StrToken(&text, &untouched, 0, u" "));
    EXPECT_EQ(untouched, u'#');
    EXPECT_EQ(*text, u' ');

    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    text = u"abcdefghijkl";
    EXPECT_TRUE(StrToken(&text, buffer, 5, u" "));
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    // Size 5 fills indexes 0 to 4, terminator included, so index 5 is the first that must be
    // untouched.
    EXPECT_EQ(buffer[5], u'#');
    EXPECT_EQ(*text, 0);
}

TEST(StrTokenizeDeathTest, ArrayMustBeEmpty) {
    TArray<char16_t> token;
    token.Add(u'x');
    const char16_t* text = u"a";
    // The statement runs in a child process, so its exit does not end the test program.
    EXPECT_EXIT(StrTokenize(&text, &token, u" "), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !destArray->Count()"));
}

} // namespace
