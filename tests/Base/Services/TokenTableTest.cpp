/*
 * Looks up tokens in a hash table built from text and value pairs, both as a prefix of a longer
 * text and as a whole string. Match moves the caller's pointer past the token it found, whereas
 * Find demands that the entire text be the token. Both ignore case. The reverse lookup from value
 * to text is checked too, as are rebuilding a table and the inputs that Build refuses.
 */
#include "Base/Services/TokenTable.h"

#include "Base/Rtl/Str.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Left is listed first and shares the four-character hash with LeftTop: it wins.
TEST(TokenTable, FirstTokenInProbeOrderWins) {
    const TokenDef tokens[] = {{u"Left", 1}, {u"LeftTop", 2}, {u"Right", 3}};
    CTokenTable table;
    table.Build(3, tokens);
    // Four is the length of the shortest token, Left.
    EXPECT_EQ(table.HashLength(), 4u);
    const char16_t* text = u"LeftTop";
    uint32_t value = 0;
    EXPECT_TRUE(table.Match(&text, &value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(StrCmp(text, u"Top"), 0);

    text = u"rightX";
    EXPECT_TRUE(table.Match(&text, &value));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(StrCmp(text, u"X"), 0);

    // Find reaches LeftTop, which Match above could not, because Left does not cover the whole
    // text.
    const struct {
        const char16_t* text;
        bool found;
        uint32_t value;
    } finds[] = {
        {u"LEFTTOP", true, 2},
        {u"left", true, 1},
        {u"Lef", false, uint32_t(-1)},
        {u"LeftTo", false, uint32_t(-1)},
        {u"LeftTopX", false, uint32_t(-1)},
        {u"", false, uint32_t(-1)},
        {u"Top", false, uint32_t(-1)},
    };
    for (const auto& f : finds) {
        // Any value other than -1 will do: a miss has to overwrite it.
        value = 7;
        EXPECT_EQ(table.Find(f.text, &value), f.found);
        EXPECT_EQ(value, f.value);
    }

    // Not found leaves the text where it was.
    for (const char16_t* miss : {u"Le", u"", u"Top", u"Lef!"}) {
        text = miss;
        EXPECT_FALSE(table.Match(&text, &value));
        EXPECT_EQ(text, miss);
        EXPECT_EQ(value, uint32_t(-1));
    }
    EXPECT_EQ(StrCmp(table.GetText(2), u"LeftTop"), 0);
    EXPECT_EQ(table.GetText(4), nullptr);
}

// Hundreds of tokens of mixed lengths: every one is found by text and by value,
// also after a rebuild of the same table.
TEST(TokenTable, ManyTokensBothWays) {
    std::vector<std::u16string> texts;
    for (int k = 0; k < 300; ++k) {
        std::u16string t = u"Key";
        for (char c : std::to_string(k * 7919))
            t += char16_t(c);
        texts.push_back(t);
    }
    // Filled only after texts is complete: growing that vector could move short strings and leave
    // the stored pointers dangling.
    std::vector<TokenDef> tokens;
    for (size_t k = 0; k < texts.size(); ++k)
        tokens.push_back({texts[k].c_str(), uint32_t(k * 3)});
    CTokenTable table;
    for (int build = 0; build < 2; ++build) {
        table.Build(uint32_t(tokens.size()), tokens.data());
        for (size_t k = 0; k < texts.size(); ++k) {
            uint32_t value;
            ASSERT_TRUE(table.Find(texts[k].c_str(), &value)) << k;
            ASSERT_EQ(value, k * 3);
            // Compares pointers, not characters: the table hands back the caller's own string, so
            // the strings must outlive it.
            ASSERT_EQ(table.GetText(uint32_t(k * 3)), texts[k].c_str());
        }
        // Values are multiples of 3, so 1 belongs to no token.
        EXPECT_EQ(table.GetText(1), nullptr);
    }
}

TEST(TokenTableDeathTest, EmptyInput) {
    CTokenTable table;
    const TokenDef empty[] = {{u"A", 1}, {u"", 2}};
    EXPECT_EXIT(table.Build(0, empty), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Assertion: count"));
    // The empty second token brings the shortest length, and with it the hash length, down to 0.
    EXPECT_EXIT(table.Build(2, empty), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("m_hashLength"));
}

} // namespace
