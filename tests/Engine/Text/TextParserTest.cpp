/*
 * Tests the walks over coded strings: validating, collecting ids, finding a security field and
 * filtering. Validate returns where it stopped, so a range is valid when that is its end; in
 * strict mode a failure dumps the words and asserts instead. The walks share parserDebugDataStart
 * in the text context, which must be clear when one starts, so a resolver called in the middle of
 * a walk cannot begin another. Segments nest and are walked by recursion, which is why their depth
 * is bounded.
 */
#include "TextFixture.h"

#include "Engine/Text/TextParser.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace {

struct ParserValidateCase {
    const char* name;
    std::vector<char16_t> words; // the last word ends the range
    bool parserValid;            // CParser::Validate reaches the end of the range
    bool codedValid;             // TextValidateCoded
};

// Stands in for a name lookup. Value 1 gives a valid string of ids 9 and 10 joined, value 2 one
// that is invalid because 9 cannot follow an id, and other values stay unresolved as null. The
// arrays are static so that the returned pointers remain valid after the call.
const char16_t* ParserResolveName(uint32_t value) {
    static const char16_t s_name[] = {0x0109, 2, 0x010A, 0};
    static const char16_t s_invalid[] = {0x0109, 9, 0};
    if (value == 1)
        return s_name;
    if (value == 2)
        return s_invalid;
    return nullptr;
}

} // namespace

TEST_F(TextTest, ValidationEdgeCases) {
    // The two flags differ where a string does not begin with an id: the parser accepts a lone
    // terminator, a leading literal and a leading join, but TextValidateCoded refuses them. In the
    // security cases 0x8100, 0x0107 is a field of two words, while 0x0107 alone is read as
    // parameter kind 7 with an empty literal. 0x0120 would be kind 32, which does not exist.
    const ParserValidateCase cases[] = {
        {"id", W({0x0105, 0}), true, true},
        {"lone TERM_FINAL", W({0}), true, false},
        {"id, literal element, id without join", W({0x0105, 3, 'a', 1, 0x0106, 0}), true, true},
        {"literal element first", W({3, 'a', 1, 0}), true, false},
        {"join first", W({2, 0x0105, 0}), true, false},
        {"TERM_INTERMEDIATE before the end", W({0x0105, 1, 0}), false, false},
        {"TERM_INTERMEDIATE last", W({0x0105, 1}), false, false},
        {"no TERM_FINAL", W({0x0105, 0x0106}), false, false},
        {"words after TERM_FINAL", W({0x0105, 0, 0x0105, 0}), false, false},
        {"value word 0x80FF", W({0x80FF, 0x0105, 0}), false, false},
        {"digit 0x80FF after more", W({0x8101, 0x80FF, 0}), false, false},
        {"more bit runs off the end", W({0x8101, 0}), false, false},
        {"tab in literal", W({0x0105, 0x0107, 'a', 9, 1, 0}), false, false},
        {"line feed in literal", W({0x0105, 0x0107, 'a', 10, 1, 0}), true, true},
        {"literal not closed", W({0x0105, 0x0107, 'a', 0}), false, false},
        {"word 4 after an id", W({0x0105, 4, 0}), false, false},
        {"kind 16 is no parameter", W({0x0105, 0x0110, 0x0101, 0}), false, false},
        {"security field of two words", W({0x0105, 0x8100, 0x0107, 0}), true, true},
        {"one-word security is a parameter", W({0x0105, 0x0107, 1, 0}), true, true},
        {"one-word security not a parameter", W({0x0105, 0x0120, 0}), false, false},
        {"numeric kinds", W({0x0105, 0x0101, 0x0100, 0x010F, 0x8101, 0x0100, 0}), true, true},
        {"segment", W({0x0105, 0x010A, 0x0106, 0x0107, 'x', 1, 1, 0}), true, true},
        {"empty segment", W({0x0105, 0x010A, 1, 0}), true, true},
        {"segment ended by TERM_FINAL", W({0x0105, 0x010A, 0x0106, 0}), false, false},
        {"segment ended by TERM_FINAL before more words",
         W({0x0105, 0x010A, 0x0106, 0, 0x0107, 'x', 1, 0}), false, false},
        {"segment not ended", W({0x0105, 0x010B, 0x0106, 0x0107, 1, 0}), false, false},
        {"join then literal", W({0x0105, 2, 3, 'a', 1, 0}), false, false},
        {"join at the end", W({0x0105, 2, 0}), false, false},
        {"CONCAT_LITERAL at the end", W({0x0105, 3, 0}), false, false},
    };
    for (const ParserValidateCase& c : cases) {
        const char16_t* data = c.words.data();
        const char16_t* term = data + c.words.size();
        EXPECT_EQ(CParser::Validate(data, term, false) == term, c.parserValid) << c.name;
        // TextValidateCoded gets no end pointer and relies on the terminator. It is called only
        // when the last word is the one 0 in the range, so it neither reads past the vector nor
        // stops before the words under test.
        if (c.words.back() == 0 &&
            std::find(c.words.begin(), c.words.end(), 0) == c.words.end() - 1) {
            EXPECT_EQ(TextValidateCoded(data), c.codedValid) << c.name;
        }
        // The pointer has to be cleared after a failure too, or the next entry point would assert.
        EXPECT_FALSE(Context()->parserDebugDataStart) << c.name;
    }
    // A TERM_INTERMEDIATE that ends the elements early stops validation there.
    const char16_t early[] = {0x0105, 1, 0x0106, 0};
    // The result lies just behind the 1, not at the end of the range, so a caller has to compare
    // it with the end to notice the words left over.
    EXPECT_EQ(CParser::Validate(early, early + 4, false), early + 2);
}

TEST_F(TextTest, StrictFailureDumpsEightWordsALine) {
    // Twelve words make one dump line of eight and one of four. The 9 is a tab inside the literal
    // of kind 7, which is not an allowed character.
    const char16_t words[] = {0x0105, 0x0107, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 9, 1, 0};
    // The sink is added inside the checked statement, so it exists just in the child process,
    // whose stderr the matchers read.
    EXPECT_EXIT((LogAddSink(LogTestSinkStderr), CParser::Validate(words, words + 12, true)),
                ::testing::ExitedWithCode(1),
                ::testing::AllOf(
                    ::testing::HasSubstr("Error: Text parser data string:"),
                    ::testing::HasSubstr("Error: 0105 0107 0061 0062 0063 0064 0065 0066 "),
                    ::testing::HasSubstr("Error: 0067 0009 0001 0000 "),
                    ::testing::HasSubstr(
                        "Assertion: (*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)")));
}

TEST_F(TextTest, EntryPointsNeverNest) {
    // Id 5 with a parameter of kind 13, which lies in the filtered range and so makes Filter call
    // the resolver. The array is static because a lambda that captures nothing can still use it.
    static const char16_t s_coded[] = {0x0105, 0x010D, 0x0101, 0};
    auto nested = [](uint32_t) -> const char16_t* {
        TextValidateCoded(s_coded);
        return nullptr;
    };
    TextWordArray out;
    EXPECT_DEATH(CParser::Filter(s_coded, s_coded + 4, 13, 15, nested, &out),
                 ::testing::HasSubstr("Assertion: !context->parserDebugDataStart"));
    // Encoding counts as an entry point as well, so a resolver has to return a string that was
    // made before the walk began.
    auto encodes = [](uint32_t) -> const char16_t* { return TextEncodeId(1); };
    EXPECT_DEATH(CParser::Filter(s_coded, s_coded + 4, 13, 15, encodes, &out),
                 ::testing::HasSubstr("Assertion: !context->parserDebugDataStart"));
}

TEST_F(TextTest, CollectIdsInnerFirstWithDuplicates) {
    const char16_t* b = TextEncodeId(2);
    const TextParam segB[] = {TextParamText(10, b), TEXT_PARAM_END};
    const char16_t* aWithB = TextEncodeIdParams(1, segB);
    // The segment of kind 10 holds a literal and no id. The temporary vector lives until the end
    // of the full expression, long enough for the call to read it.
    const char16_t* literalOnly = TextEncodeIdParams(
        1, std::vector<TextParam>{TextParamText(10, u"\x0003x\x0001"), TEXT_PARAM_END}.data());
    const char16_t* joined = TextConcatCoded(TextConcatId(aWithB, 2), literalOnly);

    struct Case {
        const char16_t* coded;
        std::vector<uint32_t> ids;
    };
    // An id is collected only when its segment yields none: id 1 around id 2 gives just 2, while
    // id 1 around a literal gives 1. The joined string keeps the repeated 2.
    const Case cases[] = {
        {aWithB, {2}},
        {literalOnly, {1}},
        {joined, {2, 2, 1}},
    };
    for (const Case& c : cases) {
        TArray<uint32_t> ids;
        const char16_t* term = TextCodedTerm(c.coded);
        EXPECT_EQ(CParser::CollectIds(c.coded, term, nullptr, &ids), term);
        EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), c.ids);
    }
}

TEST_F(TextTest, FindSecurityTakesTheLastMatch) {
    // id 5 sec 7, segment holding id 5 sec 0x7F00 (two digits); then id 5 without one.
    const char16_t words[] = {0x0105, 0x8100, 0x0107, 0x010A, 0x0105, 0x8101, 0x0100, 1,
                              2,      0x0106, 0x8100, 0x0109, 0};
    const char16_t* term = words + 13;
    ASSERT_EQ(CParser::Validate(words, term, false), term);
    uint64_t security = 1;
    // The outer id 5 has 7 and the one inside its segment comes later with 1 * 0x7F00 + 0, so the
    // later value wins.
    CParser::FindSecurity(words, term, 5, &security);
    EXPECT_EQ(security, 0x7F00u);
    CParser::FindSecurity(words, term, 6, &security);
    EXPECT_EQ(security, 9u);
    // When the id does not occur the result is set to 0, and the 9 from the search before does not
    // remain.
    CParser::FindSecurity(words, term, 8, &security);
    EXPECT_EQ(security, 0u);
    const char16_t last[] = {0x0105, 0x8100, 0x0107, 2, 0x0105, 0};
    // A later match without a field counts too and resets the 7 found first to 0.
    CParser::FindSecurity(last, last + 6, 5, &security);
    EXPECT_EQ(security, 0u);
}

TEST_F(TextTest, FilterResolvesDeferredKinds) {
    // kind 13 → segment 10 with the name; 14 unresolved → empty literal 8; kind 1 kept.
    const TextParam params[] = {TextParamNumber(13, 1), TextParamNumber(14, 5),
                                TextParamNumber(1, 1), TEXT_PARAM_END};
    const char16_t* coded = TextEncodeIdParams(3, params);
    // The first 0x010A opens a segment of kind 10, and the second, after the join, is id 10 of the
    // inserted name. The 1 behind it closes the segment, and 0x0108, 1 is the empty literal.
    EXPECT_EQ(Words(TextFilterCoded(coded, 13, 15, ParserResolveName)),
              W({0x0103, 0x010A, 0x0109, 2, 0x010A, 1, 0x0108, 1, 0x0101, 0x0101, 0}));

    // Nothing to resolve: an identical copy, nested strings and literals included.
    const TextParam other[] = {TextParamText(10, TextEncodeIdParams(4, params)),
                               TextParamText(9, u"[z]"), TEXT_PARAM_END};
    const char16_t* plain = TextConcatCoded(TextEncodeIdParams(6, other), TextEncodeId(2));
    // No parameter here has a kind from 20 to 30, so the resolver has nothing to replace.
    EXPECT_EQ(Words(TextFilterCoded(plain, 20, 30, ParserResolveName)), Words(plain));

    // Deferred kinds inside a segment are resolved too.
    const char16_t* filtered = TextFilterCoded(plain, 13, 15, ParserResolveName);
    EXPECT_TRUE(TextValidateCoded(filtered));
    EXPECT_NE(Words(filtered), Words(plain));

    // An invalid resolver result makes the whole string fall back to id 0.
    const TextParam bad[] = {TextParamNumber(15, 2), TEXT_PARAM_END};
    // The last kind of the range is included: 15 is resolved here, and value 2 gives the invalid
    // name.
    EXPECT_EQ(Words(TextFilterCoded(TextEncodeIdParams(3, bad), 13, 15, ParserResolveName)),
              W({0x0100, 0}));
}

namespace {

// Id 1 with a segment holding the next level, `levels` deep; the innermost is id 1.
std::vector<char16_t> ParserNested(uint32_t levels) {
    // The result has 3 * levels + 2 words. Two levels give 0x0101, 0x010A, 0x0101, 0x010A, 0x0101,
    // 1, 1, 0.
    std::vector<char16_t> words;
    for (uint32_t k = 0; k < levels; ++k) {
        words.push_back(0x0101);
        words.push_back(0x010A);
    }
    words.push_back(0x0101);
    words.insert(words.end(), levels, TERM_INTERMEDIATE);
    words.push_back(TERM_FINAL);
    return words;
}

} // namespace

// Each nesting level is a recursion of every walk: a string from outside nested deeper
// than the bound is invalid, however deep (a hostile one would overflow the stack). The
// client's own strings may wrap such a string further.
TEST_F(TextTest, NestingDeeperThanTheBoundIsInvalid) {
    struct Case {
        uint32_t levels;
        bool lenient;
        bool strict;
    };
    // There are two bounds. The lenient check stops at TEXT_NESTING_MAX, while the strict one goes
    // on to TEXT_NESTING_MAX_STRICT, which leaves room for wrapping. The last case must come back
    // as invalid without exhausting the stack.
    const Case cases[] = {
        {0, true, true},
        {TEXT_NESTING_MAX, true, true},
        {TEXT_NESTING_MAX + 1, false, true},
        {TEXT_NESTING_MAX_STRICT, false, true},
        {20000, false, false},
    };
    for (const Case& c : cases) {
        std::vector<char16_t> words = ParserNested(c.levels);
        const char16_t* term = words.data() + words.size();
        EXPECT_EQ(TextValidateCoded(words.data()), c.lenient) << c.levels;
        EXPECT_EQ(CParser::Validate(words.data(), term, false) == term, c.lenient) << c.levels;
        // A strict failure asserts and would end the test program, so the strict walk runs only
        // where it has to succeed.
        if (c.strict) {
            EXPECT_EQ(CParser::Validate(words.data(), term, true), term) << c.levels;
        }
    }
    // A string from outside at the bound, wrapped by the client: one level more.
    std::vector<char16_t> outside = ParserNested(TEXT_NESTING_MAX);
    const TextParam params[] = {TextParamText(10, outside.data()), TEXT_PARAM_END};
    const char16_t* wrapped = TextEncodeIdParams(5, params);
    // Wrapping adds the id, the kind word and a closing 1. StrLen leaves out the terminator that
    // outside.size() counts, so the difference is 3 - 1 = 2.
    EXPECT_EQ(StrLen(wrapped), outside.size() + 2);
    EXPECT_FALSE(TextValidateCoded(wrapped));
    std::vector<char16_t> past = ParserNested(TEXT_NESTING_MAX_STRICT + 1);
    EXPECT_DEATH(CParser::Validate(past.data(), past.data() + past.size(), true),
                 ::testing::HasSubstr("Assertion: depth <= TEXT_NESTING_MAX"));
}
