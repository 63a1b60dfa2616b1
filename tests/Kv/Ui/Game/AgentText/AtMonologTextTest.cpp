// Speech balloons on plain data: the text cleaning (links, paragraph tags, the word
// filter, shortening) and the bubble's mesh and tail.
#include "Kv/Ui/Game/AgentText/AtMonolog.h"

#include "../../ChatFilterTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text in an array of exactly its characters (no terminator): the cleaning must stop
// at the count and still leave the text terminated.
TArray<char16_t> Array(const std::u16string& text) {
    TArray<char16_t> array;
    array.Add(text.data(), uint32_t(text.size()));
    return array;
}

std::u16string Text(const TArray<char16_t>& array) {
    EXPECT_GE(array.Count(), 1u);
    EXPECT_EQ(array.Ptr()[array.Count() - 1], 0) << "terminated at the end";
    return std::u16string(array.Ptr());
}

std::u16string Links(const std::u16string& text) {
    TArray<char16_t> array = Array(text);
    AtMonologCleanLinks(&array);
    return Text(array);
}

std::u16string Paragraphs(const std::u16string& text) {
    TArray<char16_t> array = Array(text);
    AtMonologStripParagraphs(&array);
    return Text(array);
}

std::u16string Shorten(const std::u16string& text) {
    TArray<char16_t> array = Array(text);
    AtMonologShorten(&array);
    return Text(array);
}

TEST(AtMonologClean, LinksShowTheirCaption) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"[Sword;12345]", u"[Sword]"},
        {u"[;x]", u"[;x]"},
        {u"[a;]", u"[a;]"},
        {u"see [Sword;1] and [Shield;2]!", u"see [Sword] and [Shield]!"},
        {u"[a;b] [;x] [c;d]", u"[a] [;x] [c;d]"}, // the rest stays from the odd bracket on
        {u"[a;b] [c;", u"[a] [c;"},
        {u"[abc", u"[abc"},
        {u"x;y]", u"x;y]"},
        {u"[a;;b]", u"[a]"},
        {u"no links", u"no links"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Links(c.in), c.out) << std::string(c.in, c.in + std::u16string(c.in).size());
    // A text shorter than its array: only up to its terminator.
    TArray<char16_t> array = Array(std::u16string(u"[a;b]\0[c;d]", 11));
    AtMonologCleanLinks(&array);
    EXPECT_EQ(Text(array), u"[a]");
}

TEST(AtMonologClean, ParagraphTagsGoUntilAnotherTag) {
    EXPECT_EQ(Paragraphs(u"<p>Hello<p>"), u"Hello");
    EXPECT_EQ(Paragraphs(u"<p><p>Hi"), u"Hi");
    EXPECT_EQ(Paragraphs(u"<p>Hi<b>there<p>"), u"Hi<b>there<p>");
    EXPECT_EQ(Paragraphs(u"a<p"), u"a<p") << "a tag cut off by the end";
    EXPECT_EQ(Paragraphs(u"<P>x"), u"<P>x");
    EXPECT_EQ(Paragraphs(u"<a=1>"), u"<a=1>");
    EXPECT_EQ(Paragraphs(u""), u"");
}

TEST(AtMonologClean, ShortenPast31Characters) {
    const std::u16string c31(31, u'x'), c32 = c31 + u"y";
    EXPECT_EQ(Shorten(c31), c31);
    EXPECT_EQ(Shorten(c32), std::u16string(28, u'x') + u"...");
    EXPECT_EQ(Shorten(c32 + u"zzzz").size(), 31u);
    EXPECT_EQ(Shorten(u""), u"");
}

class AtMonologCleanTest : public ChatFilterTest {};

TEST_F(AtMonologCleanTest, CleaningRunsLinksTagsFilterThenShortening) {
    ChatFilterTestReset(u"\uFEFF[ChatFilter]\nmeow = Censor\n");
    TArray<char16_t> array = Array(u"<p>[Sword;9] meow<p>");
    AtMonologCleanText(&array, 0, false);
    EXPECT_EQ(Text(array), u"[Sword] ----");
    // The link is cut before the length counts: 28 + 8 characters become 28 + 1.
    array = Array(std::u16string(28, u'a') + u"[b;cdefg]");
    AtMonologCleanText(&array, 0, true);
    EXPECT_EQ(Text(array), std::u16string(28, u'a') + u"[b]");
    array = Array(std::u16string(29, u'a') + u"[b;cdefg]");
    AtMonologCleanText(&array, 0, true);
    EXPECT_EQ(Text(array), std::u16string(28, u'a') + u"...");
}

TEST(AtMonologMesh, GridOfSixColumnsFourRowsInRowBands) {
    AtMonologVertex v[AT_MONOLOG_VERTICES];
    uint16_t idx[AT_MONOLOG_INDICES];
    AtMonologMesh({10.0f, 20.0f, 110.0f, 70.0f}, 30.0f, v, idx);
    const float xs[6] = {10, 14, 40, 48, 106, 110};
    const float us[6] = {0.0f, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1.0f};
    const float ys[4] = {70, 66, 30, 20};
    const float vs[4] = {0.0f, 0.0625f, 0.84375f, 1.0f};
    for (uint32_t c = 0; c < 6; ++c) {
        for (uint32_t r = 0; r < 4; ++r) {
            const AtMonologVertex& vertex = v[4 * c + r];
            EXPECT_EQ(vertex.x, xs[c]) << c << "," << r;
            EXPECT_EQ(vertex.y, ys[r]) << c << "," << r;
            EXPECT_EQ(vertex.z, 0.0f);
            EXPECT_EQ(vertex.u, us[c]) << c << "," << r;
            EXPECT_EQ(vertex.v, vs[r]) << c << "," << r;
        }
    }
    // Row band 0 first: cell (0, 0), then (1, 0) ...; band 1 starts at index 30.
    const uint16_t first[12] = {0, 4, 5, 0, 5, 1, 4, 8, 9, 4, 9, 5};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(idx[i], first[i]) << i;
    const uint16_t band1[6] = {1, 5, 6, 1, 6, 2};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(idx[30 + i], band1[i]) << i;
    const uint16_t last[6] = {18, 22, 23, 18, 23, 19};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(idx[84 + i], last[i]) << i;
}

TEST(AtMonologMesh, TailKeepsOffBothEdges) {
    const struct {
        float anchor, frameWidth, rectWidth, tail;
    } cases[] = {
        {50, 100, 96, 46}, // anchor minus 4
        {-30, 100, 96, 4}, // far to the left: at least 4
        {8, 100, 96, 4},    {9, 100, 96, 5},
        {300, 100, 96, 84}, // far to the right: 12 from the right edge
        {88, 100, 96, 84},  {87, 100, 96, 83},
        {50, 100, 10, 4}, // a tiny bubble still has it at 4
    };
    for (const auto& c : cases)
        EXPECT_EQ(AtMonologTail(c.anchor, c.frameWidth, c.rectWidth), c.tail) << c.anchor;
}

} // namespace
