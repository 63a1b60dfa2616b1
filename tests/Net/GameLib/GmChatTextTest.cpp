/*
 * Runs chat lines through GmChatTextValidate, which copies a line into a destination of limited
 * size, puts '#' in place of each refused character and reports the reasons as flags. Most checks
 * go through one helper that supplies a guarded destination and returns the result, flags and text
 * together. The tests cover what each territory accepts by script range and ideograph property,
 * the characters refused everywhere, cutting at the destination's size, and the assertions on bad
 * arguments.
 */
#include "Net/GameLib/GmChatText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Services/Char.h"

namespace {

struct GmChatResult {
    uint32_t result;
    uint32_t flags;
    std::u16string text;
};

// The vector is one unit longer than the size passed on, and that last '~' shows any write past
// the end. The flags start as 0xDEAD, so a call that never sets them fails the comparisons.
// Reading the text back relies on the terminator being written within chars.
GmChatResult GmChatCheck(const std::u16string& src, uint32_t territory, bool unrestricted = false,
                         uint32_t chars = 200) {
    std::vector<char16_t> dst(chars + 1, u'~');
    GmChatResult r;
    r.flags = 0xDEAD;
    r.result =
        GmChatTextValidate(dst.data(), src.c_str(), chars, territory, unrestricted, &r.flags);
    EXPECT_EQ(dst[chars], u'~') << "wrote past the destination";
    r.text = dst.data();
    return r;
}

// One character of each script range 1..16 (11, the ideographs, has its own mask).
constexpr char16_t GM_CHAT_SAMPLES[17] = {0x0001, u'a',   0x00E9, 0x03B1, 0x2020, 0x2122,
                                          0x3001, 0x3042, 0x30A2, 0x3105, 0x3131, 0x4E00,
                                          0xAC00, 0xF900, 0xFF21, 0xFF71, 0xFFE5};

TEST(GmChatText, TerritoryRows) {
    const struct {
        uint32_t territory;
        std::vector<int> ranges;
        uint8_t ideographs;
    } rows[] = {
        {0, {1, 2, 3, 4}, 0},
        {1, {1, 2, 4, 5, 6, 10, 12, 13, 14, 16}, 0x03},
        {2, {1, 2, 3, 4}, 0},
        {3, {1, 2, 4, 5, 6, 9, 13, 14, 16}, 0x10},
        {4, {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16}, 0x0C},
        {5, {1, 2, 4, 6, 13, 14, 16}, 0xC0},
        {6, {1, 2, 4, 6, 13, 14, 16}, 0xC0},
        {7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16}, 0xFF},
        {8, {1, 2, 3, 4}, 0},
        {9, {1, 2, 3, 4}, 0},
        {0xFFFFFFFF, {1, 2, 3, 4}, 0},
    };
    for (const auto& row : rows) {
        for (int range = 1; range <= 16; ++range) {
            if (range == 11)
                continue;
            const char16_t ch = GM_CHAT_SAMPLES[range];
            // Checks the sample table itself, so that a wrong sample is not mistaken for a wrong
            // territory rule.
            ASSERT_EQ(CharGetScriptRange(ch), range);
            bool accepted = false;
            for (int r : row.ranges)
                accepted = accepted || r == range;
            // The letters around the sample are in range 1, which every row accepts, so only the
            // third character can change.
            const GmChatResult got = GmChatCheck(std::u16string(u"ab") + ch + u"c", row.territory);
            EXPECT_EQ(got.result, accepted ? 0u : GM_CHAT_TEXT_REJECTED)
                << row.territory << " range " << range;
            EXPECT_EQ(got.flags, accepted ? 0u : GM_CHAT_TEXT_TERRITORY_CHAR);
            EXPECT_EQ(got.text, std::u16string(u"ab") + (accepted ? ch : u'#') + u"c");
            // With the unrestricted flag every range passes.
            EXPECT_EQ(GmChatCheck(std::u16string(1, ch), row.territory, true).result, 0u);
        }
        // Ideographs by their property byte: each bit alone, on its own ideograph.
        for (int bit = 0; bit < 8; ++bit) {
            char16_t ideograph = 0;
            for (uint32_t c = CHAR_CJK_FIRST; c <= CHAR_CJK_LAST && !ideograph; ++c)
                if (CharGetCjkProperty(char16_t(c)) & (1u << bit))
                    ideograph = char16_t(c);
            if (!ideograph)
                continue; // bit 0x20 has no members
            const uint8_t property = CharGetCjkProperty(ideograph);
            // The first ideograph found with this bit may carry others too, so the expected answer
            // uses its whole property byte: 0x05 against territory 4's mask 0x0C leaves 0x04 and
            // is accepted.
            const bool accepted = (property & row.ideographs) != 0;
            const GmChatResult got = GmChatCheck(std::u16string(1, ideograph), row.territory);
            EXPECT_EQ(got.flags, accepted ? 0u : GM_CHAT_TEXT_TERRITORY_CHAR)
                << row.territory << " U+" << std::hex << unsigned(ideograph);
            EXPECT_EQ(GmChatCheck(std::u16string(1, ideograph), row.territory, true).flags, 0u);
        }
    }
    // Territory 1 turns down a hanja outside both of its sets.
    ASSERT_EQ(CharGetCjkProperty(0x4E02) & 0x03, 0);
    EXPECT_EQ(GmChatCheck(u"\u4E00\u4E02", 1).text, u"\u4E00#");
}

TEST(GmChatText, ControlAndUnknownCharacters) {
    // Control characters, characters in no range, lone surrogates and U+FFFF are
    // refused whatever the territory, even unrestricted.
    for (bool unrestricted : {false, true}) {
        // The literal is split because a \x escape takes in every hex digit that follows; an
        // unbroken \xD800d would be read as one larger number.
        GmChatResult got = GmChatCheck(u"a\tb\u00A0c\xD800"
                                       u"d\xDFFF"
                                       u"e\uFFFF",
                                       7, unrestricted);
        EXPECT_EQ(got.result, GM_CHAT_TEXT_REJECTED);
        EXPECT_EQ(got.flags, GM_CHAT_TEXT_INVALID_CHAR);
        EXPECT_EQ(got.text, u"a#b#c#d#e#");
    }
    // Both kinds together.
    GmChatResult got = GmChatCheck(u"\u3042\x01", 0);
    EXPECT_EQ(got.flags, GM_CHAT_TEXT_INVALID_CHAR | GM_CHAT_TEXT_TERRITORY_CHAR);
    EXPECT_EQ(got.text, u"##");
    // The range cache must not carry one character's answer to the next.
    got = GmChatCheck(u"aa\u3042\u3042aa\u4E00", 4);
    EXPECT_EQ(got.flags, 0u);
    // Territory 0 accepts U+00E9, in range 2, but not U+3042, in range 7. Going there and back
    // shows a stale answer in either direction.
    got = GmChatCheck(u"\u00E9\u3042\u00E9", 0);
    EXPECT_EQ(got.text, u"\u00E9#\u00E9");
}

TEST(GmChatText, Length) {
    // maxDstChars - 1 characters fit; maxDstChars lose the last one.
    GmChatResult got = GmChatCheck(u"abcd", 0, false, 5);
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.text, u"abcd");
    got = GmChatCheck(u"abcde", 0, false, 5);
    EXPECT_EQ(got.result, GM_CHAT_TEXT_REJECTED);
    EXPECT_EQ(got.flags, GM_CHAT_TEXT_CUT);
    EXPECT_EQ(got.text, u"abcd");
    got = GmChatCheck(u"a\u3042cde", 0, false, 5);
    EXPECT_EQ(got.flags, GM_CHAT_TEXT_CUT | GM_CHAT_TEXT_TERRITORY_CHAR);
    // A destination of one character holds only the terminator.
    got = GmChatCheck(u"a", 0, false, 1);
    EXPECT_EQ(got.flags, GM_CHAT_TEXT_CUT);
    EXPECT_EQ(got.text, u"");
    // An empty line needs only the terminator, so it fits in one unit and is not a cut.
    got = GmChatCheck(u"", 0, false, 1);
    EXPECT_EQ(got.result, 0u);

    // A source without a terminator is read no further than the destination's size.
    std::vector<char16_t> src(138, u'x');
    std::vector<char16_t> dst(138);
    uint32_t flags = 0;
    EXPECT_EQ(GmChatTextValidate(dst.data(), src.data(), 138, 0, false, &flags),
              GM_CHAT_TEXT_REJECTED);
    EXPECT_EQ(flags, GM_CHAT_TEXT_CUT);
    EXPECT_EQ(std::u16string(dst.data()), std::u16string(137, u'x'));

    // A 10,000-character line into a chat message.
    std::u16string line;
    // Repeats a five-character cycle of two letters, a hiragana, an ideograph and a space.
    // Territory 4 accepts all of them, so the cut is the only flag expected.
    for (int i = 0; i < 10000; ++i)
        line += char16_t(u"ab\u3042\u4E00 "[i % 5]);
    got = GmChatCheck(line, 4, false, 138);
    EXPECT_EQ(got.flags, GM_CHAT_TEXT_CUT);
    EXPECT_EQ(got.text, line.substr(0, 137));
}

// Each call runs in a child process that must exit with code 1 and print the assertion's text. A
// size of 0 leaves no room even for the terminator, and a null flags pointer leaves nowhere to put
// the reasons.
TEST(GmChatTextDeath, NullArguments) {
    char16_t dst[4];
    uint32_t flags;
    EXPECT_EXIT(GmChatTextValidate(dst, u"a", 0, 0, false, &flags), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Assertion: maxDstChars"));
    EXPECT_EXIT(GmChatTextValidate(dst, u"a", 4, 0, false, nullptr), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Assertion: failureFlags"));
}

} // namespace
