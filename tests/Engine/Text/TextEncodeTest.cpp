/*
 * Checks the exact words the encoding functions write, and the log lines and assertions they give
 * for input they refuse. A value becomes digits in base 0x7F00, highest first, each stored plus
 * 0x100 and with bit 0x8000 set when another digit follows. A parameter is a kind word followed by
 * a number, a literal or a nested string. The string count, the buffers and the player sex live in
 * the per-thread text context that the fixture sets up anew, so within a test the order of the
 * calls matters.
 */
#include "TextFixture.h"

#include "Engine/Text/TextParser.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>

using ::testing::AllOf;
using ::testing::HasSubstr;

TEST_F(TextTest, ValuesTakeTheFewestWords) {
    struct Case {
        uint32_t id;
        std::vector<char16_t> words;
    };
    // 100298 is 3 * 0x7F00 + 0x0ACA, so its words are 0x8000 + 0x100 + 3 = 0x8103 and 0x100 +
    // 0x0ACA = 0x0BCA. The pairs around 0x7F00 and 0x7F00 * 0x7F00 show where one more digit is
    // needed. The largest id has the digits 4, 0x0808 and 0x07FF.
    const Case cases[] = {
        {0, W({0x0100, 0})},
        {5, W({0x0105, 0})},
        {0x7EFF, W({0x7FFF, 0})},
        {0x7F00, W({0x8101, 0x0100, 0})},
        {100298, W({0x8103, 0x0BCA, 0})},
        {0x7F00u * 0x7F00u - 1, W({0xFFFF, 0x7FFF, 0})},
        {0x7F00u * 0x7F00u, W({0x8101, 0x8100, 0x0100, 0})},
        {0xFFFFFFFF, W({0x8104, 0x8908, 0x08FF, 0})},
    };
    for (const Case& c : cases) {
        const char16_t* coded = TextEncodeId(c.id);
        EXPECT_EQ(Words(coded), c.words) << c.id;
        uint32_t back = 0;
        CParser::ReadValue(coded, TextCodedTerm(coded), &back);
        EXPECT_EQ(back, c.id);
    }
}

TEST_F(TextTest, ReadsWrapAndTheSecurityFieldIsSixtyFourBits) {
    // Four digits of 0x7EFF: beyond 32 bits, so the 32-bit read wraps.
    const char16_t words[] = {0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF, 0};
    uint64_t wide = 0;
    uint32_t narrow = 0;
    // Both reads take the same four digits. 0x7F00 to the fourth power still fits in 64 bits,
    // while the narrow read keeps the low 32 bits, which is what the cast below computes.
    CParser::ReadValue64(words, words + 5, &wide);
    CParser::ReadValue(words, words + 5, &narrow);
    const uint64_t expect = 0x7F00ull * 0x7F00 * 0x7F00 * 0x7F00 - 1;
    EXPECT_EQ(wide, expect);
    EXPECT_EQ(narrow, uint32_t(expect));

    // A security field with a leading zero digit sits right after the id and is kept
    // by TextEncodeCodedParams; the old parameters go.
    const char16_t secured[] = {0x0105, 0x8100, 0x0107, 0x0101, 0x0102, 0};
    ASSERT_TRUE(TextValidateCoded(secured));
    uint64_t security = 99;
    // 0x8100 is a zero digit with the more bit, so the field reads as 0 * 0x7F00 + 7. The zero
    // digit tells a small security value from a parameter: 0x0107 alone after the id would be
    // parameter kind 7.
    CParser::FindSecurity(secured, TextCodedTerm(secured), 5, &security);
    EXPECT_EQ(security, 7u);
    const TextParam params[] = {TextParamNumber(3, 9), TEXT_PARAM_END};
    EXPECT_EQ(Words(TextEncodeCodedParams(secured, params)),
              W({0x0105, 0x8100, 0x0107, 0x0103, 0x0109, 0}));
    // A null list means no parameters. The second word of this id belongs to the id and must not
    // be cut off as if it were a parameter.
    EXPECT_EQ(Words(TextEncodeCodedParams(TextEncodeId(0x7F00), nullptr)),
              W({0x8101, 0x0100, 0}));
}

TEST_F(TextTest, ParametersOfEveryKind) {
    const char16_t* inner = TextEncodeId(7);
    // Kinds 1 and 13 carry a number, kind 7 a literal and kind 10 a coded string. The literal and
    // the nested string are closed by 1, because a 0 would end the whole string early.
    const TextParam params[] = {TextParamNumber(1, 0x7F00), TextParamText(7, u"[a]\\b"),
                                TextParamText(10, inner), TextParamNumber(13, 4),
                                TEXT_PARAM_END};
    EXPECT_EQ(Words(TextEncodeIdParams(3, params)),
              W({0x0103, 0x0101, 0x8101, 0x0100, 0x0107, '\\', '[', 'a', '\\', ']', '\\', '\\',
                 'b', 1, 0x010A, 0x0107, 1, 0x010D, 0x0104, 0}));
    // Only the three brackets and the backslash are escaped.
    const TextParam plain[] = {TextParamText(8, u"%{x}\n"), TEXT_PARAM_END};
    EXPECT_EQ(Words(TextEncodeIdParams(1, plain)),
              W({0x0101, 0x0108, '%', '{', 'x', '}', '\n', 1, 0}));
    // A pointer keeps all its bits: the parameter is not squeezed into 32 bits.
    static_assert(sizeof(TextParam::value) == sizeof(void*));
}

TEST_F(TextTest, AppendAndConcatJoin) {
    TextWordArray array;
    TextAppendId(&array, 5);
    EXPECT_EQ(Words(array.Ptr()), W({0x0105, 0}));
    // The first append found an empty array and wrote no join. From here on the old terminator
    // gives way to the join word 2.
    TextAppendId(&array, 6);
    EXPECT_EQ(Words(array.Ptr()), W({0x0105, 2, 0x0106, 0}));
    TextAppendCoded(&array, TextEncodeId(7));
    // The count includes the terminator: three ids, two joins and the final 0.
    EXPECT_EQ(array.Count(), 6u);
    EXPECT_EQ(Words(array.Ptr()), W({0x0105, 2, 0x0106, 2, 0x0107, 0}));

    // Unlike the appends, this call replaces what the array held.
    EXPECT_EQ(Words(TextEncodeIdTo(&array, 8)), W({0x0108, 0}));

    const char16_t* base = TextEncodeId(1);
    const char16_t* joined = TextConcatId(base, 2);
    EXPECT_EQ(Words(joined), W({0x0101, 2, 0x0102, 0}));
    EXPECT_EQ(Words(base), W({0x0101, 0})); // a copy: the existing string stays
    EXPECT_EQ(Words(TextConcatCoded(joined, base)), W({0x0101, 2, 0x0102, 2, 0x0101, 0}));

    // Onto an empty string the result starts with the join, which the parser takes
    // but TextValidateCoded refuses.
    const char16_t empty[] = {0};
    const char16_t* fromEmpty = TextConcatId(empty, 4);
    EXPECT_EQ(Words(fromEmpty), W({2, 0x0104, 0}));
    EXPECT_EQ(CParser::Validate(fromEmpty, fromEmpty + 3, false), fromEmpty + 3);
    EXPECT_FALSE(TextValidateCoded(fromEmpty));
}

TEST_F(TextTest, EncryptedIdsEncodeIdZero) {
    uint32_t bits[4] = {};
    // Bit k of word w stands for id 32 * w + k, here 32 + 3.
    bits[1] = 1u << 3; // id 35
    TextSetStringCount(40, bits);
    CLogCapture log;
    EXPECT_EQ(Words(TextEncodeId(35)), W({0x0100, 0}));
    EXPECT_EQ(log.Take(), "Error: Text: Encoding encrypted string (35). Check this string's "
                          "security field.\n");
    EXPECT_EQ(Words(TextEncodeId(34)), W({0x0122, 0}));
    // Ids at or beyond the count are never enciphered.
    TextSetStringCount(40, bits);
    // Word 2 covers ids 64 to 95, past the count of 40, so its bits must not change how id 64 is
    // encoded.
    bits[2] = ~0u;
    EXPECT_EQ(Words(TextEncodeId(64)), W({0x0140, 0}));
    EXPECT_EQ(log.Take(), "");
    // Setting the count of 40 a second time was accepted above; a different count is not once one
    // is set.
    EXPECT_DEATH(TextSetStringCount(41, bits), HasSubstr("Assertion: !context->strCount"));
}

TEST_F(TextTest, BuffersAreRecycled) {
    TextContext* context = Context();
    for (int k = 0; k < 20; ++k)
        TextEncodeId(uint32_t(k));
    EXPECT_EQ(context->bufferCount, 20u);
    EXPECT_EQ(context->bufferAllocCount, 20u);
    TextReleaseBuffers();
    EXPECT_EQ(context->bufferCount, 0u);
    // Of the 20 released buffers 16 stay on the free list. The allocation count does not go down
    // on release, so it shows below whether a buffer was reused.
    EXPECT_EQ(context->m_freeCount, 16u);
    for (int k = 0; k < 16; ++k)
        TextEncodeId(uint32_t(k));
    EXPECT_EQ(context->bufferAllocCount, 20u);
    EXPECT_EQ(context->m_freeCount, 0u);
    // The free list is empty, so this encode has to allocate. That makes 17 buffers in use, of
    // which the next release again keeps 16.
    TextEncodeId(0);
    EXPECT_EQ(context->bufferAllocCount, 21u);
    TextReleaseBuffers();
    EXPECT_EQ(context->m_freeCount, 16u);
}

TEST_F(TextTest, SettingsAndPreconditions) {
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_ENGLISH);
    TextSetLanguage(LANGUAGE_GERMAN);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_GERMAN);
    TextSetPlayerSex(1);
    EXPECT_EQ(Context()->playerSex, 1u);

    const char16_t empty[] = {0};
    // The word 9 lies below 0x0100, so it cannot start a parameter after id 5.
    const char16_t bad[] = {0x0105, 9, 0};
    // A death check runs its statement in a child process, so the failed assertion leaves the
    // context of this test as it was.
    EXPECT_DEATH(TextAppendCoded(nullptr, TextEncodeId(1)), HasSubstr("Assertion: array"));
    TextWordArray array;
    EXPECT_DEATH(TextAppendCoded(&array, empty), HasSubstr("Assertion: codedString[0] != TERM_FINAL"));
    // An invalid argument dumps its words before the assertion.
    EXPECT_DEATH((LogAddSink(LogTestSinkStderr), TextEncodeCodedParams(bad, nullptr)),
                 AllOf(HasSubstr("Error: Text parser data string:"), HasSubstr("Error: 0105 0009 0000 "),
                       HasSubstr("Assertion: IsParam(data)")));
    const TextParam noText[] = {TextParamText(7, nullptr), TEXT_PARAM_END};
    EXPECT_DEATH(TextEncodeIdParams(1, noText), HasSubstr("Assertion: text"));
}

TEST_F(TextTest, TrustedAppendsMatchTheCheckedOnes) {
    uint32_t bits[1] = {1u << 9}; // id 9 enciphered
    TextSetStringCount(32, bits);
    const TextParam params[] = {TextParamNumber(1, 0x7F00), TextParamText(7, u"[a]"),
                                TextParamText(10, TextEncodeId(7)), TEXT_PARAM_END};
    TextWordArray checked;
    TextWordArray trusted;
    CLogCapture log;
    // The ids cover a plain one, an enciphered one that turns into id 0, and one that takes two
    // words.
    for (uint32_t id : {3u, 9u, 0x7F00u}) {
        TextAppendIdParams(&checked, id, params);
        TextAppendCoded(&checked, TextEncodeId(id));
        TextAppendIdParamsTrusted(&trusted, id, params);
        TextAppendCodedTrusted(&trusted, TextEncodeId(id));
    }
    EXPECT_EQ(Words(trusted.Ptr()), Words(checked.Ptr()));
    EXPECT_EQ(trusted.Count(), checked.Count());
    EXPECT_TRUE(TextValidateCoded(trusted.Ptr()));
    // TextEncodeId(9) runs twice in the loop, so the message comes more than once and the log is
    // searched, not compared whole.
    EXPECT_THAT(log.Take(), HasSubstr("Encoding encrypted string (9)"));
    const char16_t empty[] = {0};
    // The trusted calls still assert on an empty string and on a null array.
    EXPECT_DEATH(TextAppendCodedTrusted(&trusted, empty),
                 HasSubstr("Assertion: codedString[0] != TERM_FINAL"));
    EXPECT_DEATH(TextAppendIdParamsTrusted(nullptr, 1, nullptr), HasSubstr("Assertion: array"));
}
