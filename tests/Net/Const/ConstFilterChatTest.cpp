#include "Net/Const/ConstFilterChat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Net/Const/ConstFilterRef.h"

namespace {

// A small list with every action, a word filtered only from level 2, a word whose
// action differs at level 1, a longer word along another's path, and words of one
// character and of the longest allowed length.
const std::vector<filterref::Word>& ConstFilterFixture() {
    static const std::vector<filterref::Word> words = {
        {u"fox", {1, 1, 1}},
        {u"owl", {2, 2, 2}},
        {u"cat", {3, 3, 3}},
        {u"catfish", {1, 1, 1}},
        {u"dog", {4, 4, 4}},
        {u"bee", {0, 1, 1}},
        {u"ant", {4, 1, 1}},
        {u"\u304F\u305D", {1, 1, 1}}, // hiragana
        {u"\u4E00\u4E01", {4, 4, 4}},
        {u"abcdefghijklmnop", {1, 1, 1}},
        {u"q", {4, 4, 4}},
    };
    return words;
}

std::u16string ConstFilterRun(const std::u16string& text, int level) {
    static const filterref::Table table(ConstFilterFixture());
    std::u16string out = text;
    ConstFilterChatWith(table.Get(), out.data(), level);
    return out;
}

TEST(ConstFilterChat, Normalize) {
    const struct {
        char16_t in, out;
    } cases[] = {
        {u'A', u'a'},     {u'Z', u'z'},     {u'a', u'a'},     {u'0', u'0'},     {0x01, 0x01},
        {u' ', u' '},     {u'/', u' '},     {u':', u' '},     {u'@', u' '},     {u'[', u' '},
        {u'`', u' '},     {u'{', u' '},     {0x7F, u' '},     {0xBF, u' '},     {0xC0, 0xC0},
        {0xC9, 0xC9},     {0xFF, 0xFF},     {0xFF21, u'a'},   {0xFF41, u'a'},   {0xFF10, u'0'},
        {0xFF01, u' '},   {0xFF5E, u' '},   {0xFF5F, 0xFF5F}, {0xFF60, 0xFF60}, {0xFF61, u' '},
        {0xFF65, u' '},   {0x3000, u' '},   {0x301F, u' '},   {0x3020, 0x3020}, {0x2010, u' '},
        {0x2670, u' '},   {0x2671, 0x2671}, {0x200F, 0x200F}, {0x30A1, 0x3041}, {0x30F6, 0x3096},
        {0x30F7, 0x30F7}, {0x30A0, 0x30A0}, {0x30FC, 0x30FC}, {0xFF66, 0x3092}, {0xFF70, 0x309C},
        {0xFF71, 0x3042}, {0xFF76, 0x304B}, {0xFF81, 0x3061}, {0xFF82, 0x3063}, {0xFF85, 0x306A},
        {0xFF8A, 0x306F}, {0xFF8E, 0x307B}, {0xFF93, 0x3082}, {0xFF96, 0x3088}, {0xFF9B, 0x308D},
        {0xFF9C, 0x308F}, {0xFF9D, 0x3093}, {0xFF9E, 0x309B}, {0xFF9F, 0x309C}, {0x0410, 0x0410},
        {0xD800, 0xD800}, {0xFFFF, 0xFFFF}, {0x4E00, 0x4E00}, {0xAC00, 0xAC00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unsigned(ConstFilterChatNormalize(c.in)), unsigned(c.out))
            << std::hex << unsigned(c.in);
    // Every half-width katakana lands on a hiragana (or a sound mark).
    for (char16_t c = 0xFF66; c <= 0xFF9F; ++c) {
        const char16_t n = ConstFilterChatNormalize(c);
        EXPECT_TRUE(n >= 0x3041 && n <= 0x309C) << std::hex << unsigned(c);
    }
}

TEST(ConstFilterChat, Actions) {
    const struct {
        int level;
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        // 1: no blank inside, even within a longer word.
        {1, u"the fox", u"the ---"},
        {1, u"firefoxes", u"fire---es"},
        {1, u"f o x", u"f o x"},
        {1, u"f.ox", u"f.ox"},
        // 2: across blanks and punctuation, which stay as typed.
        {1, u"owl", u"---"},
        {1, u"o.w.l", u"-.-.-"},
        {1, u"o w  l!", u"- -  -!"},
        {1, u"bowls", u"b---s"},
        // 3: at the start of a word, whatever follows.
        {1, u"catalog", u"---alog"},
        {1, u"bobcat", u"bobcat"},
        {1, u"a cat!", u"a ---!"},
        {1, u"c at", u"c at"},
        // The longest accepted word along a path wins; overlaps are each masked.
        {1, u"catfishes", u"-------es"},
        {1, u"bobcatfish", u"bob-------"},
        {1, u"foxowl", u"------"},
        // 4: whole words only; punctuation ends a word like a blank.
        {1, u"dog", u"---"},
        {1, u"dogs", u"dogs"},
        {1, u"hotdog", u"hotdog"},
        {1, u"dog. dog,dog", u"---. ---,---"},
        {1, u"d og", u"d og"},
        // Levels: "bee" only from level 2; "ant" is 4 at level 1 and 1 above.
        {1, u"bee", u"bee"},
        {2, u"bee", u"---"},
        {3, u"beehive", u"---hive"},
        {1, u"ants", u"ants"},
        {1, u"ant", u"---"},
        {2, u"ants", u"---s"},
        {3, u"giants", u"gi---s"},
        // Case, full width, katakana and half-width katakana match the list's form.
        {1, u"FoX", u"---"},
        {1, u"\uFF26\uFF2F\uFF38", u"---"},
        {1, u"\u304F\u305D", u"--"},
        {1, u"\u30AF\u30BD", u"--"},
        {1, u"\uFF78\uFF7F", u"--"},
        {1, u"\u4E00\u4E01", u"--"},
        {1, u"\u4E00\u4E01\u4E03", u"\u4E00\u4E01\u4E03"},
        {1, u"\u4E00\u4E01\u3002", u"--\u3002"},
        // The longest word, alone and inside text.
        {1, u"abcdefghijklmnop", u"----------------"},
        {1, u"xabcdefghijklmnopx", u"x----------------x"},
        {1, u"abcdefghijklmnoq", u"abcdefghijklmnoq"},
        {1, u"", u""},
        // A word of one character.
        {1, u"q q.q", u"- -.-"},
        {1, u"qq", u"qq"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstFilterRun(c.in, c.level), std::u16string(c.out))
            << "level " << c.level << ": "
            << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in));
    // Levels 0 and 4 and above leave the text alone.
    for (int level : {0, 4, 1000})
        EXPECT_EQ(ConstFilterRun(u"owl fox dog", level), u"owl fox dog");
}

// The tree's matcher against the naive per-word search on random text over the
// fixture's letters, blanks, punctuation and the other forms of the letters.
TEST(ConstFilterChat, MatchesNaiveSearch) {
    static const filterref::Table table(ConstFilterFixture());
    const std::u16string alphabet = u"foxwlcatishdgbenpq ..!  FOXW\uFF46\u304F\u305D\u30AF"
                                    u"\u30BD\uFF78\u4E00\u4E01\u00E9\u3000";
    std::mt19937 random(1234);
    std::u16string copy;
    for (int round = 0; round < 20000; ++round) {
        const size_t length = random() % 40;
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        // Now and then one of the words, spelt out, to make matches common.
        if (round % 3 == 0) {
            const auto& words = ConstFilterFixture();
            text.insert(random() % (text.size() + 1), words[random() % words.size()].text);
        }
        const int level = int(random() % 5);
        std::u16string ours = text, naive = text;
        ConstFilterChatWith(table.Get(), ours.data(), level);
        filterref::NaiveFilter(ConstFilterFixture(), naive.data(), level, copy);
        ASSERT_EQ(ours.size(), text.size());
        ASSERT_EQ(ours, naive) << "round " << round << " level " << level;
    }
}

TEST(ConstFilterChat, LongLine) {
    std::u16string line;
    std::u16string expected;
    for (int i = 0; i < 10000 / 10; ++i) {
        line += u"a fox \uFF44og ";
        expected += u"a --- --- ";
    }
    std::u16string out = ConstFilterRun(line, 1);
    EXPECT_EQ(out.size(), line.size());
    EXPECT_EQ(out, expected);
    // Lone surrogates and U+FFFF match nothing and stay.
    EXPECT_EQ(ConstFilterRun(u"\xD800"
                             u"fox\uFFFF",
                             1),
              u"\xD800---\uFFFF");
}

// The built-in table: consecutive sorted children inside the table, words of at
// most 16 characters, and the tree the committed word list gives.
TEST(ConstFilterChat, BuiltInTable) {
    const ConstFilterTable& table = CONST_FILTER_CHAT_TABLE;
    ASSERT_GT(table.rootCount, 0u);
    ASSERT_LE(table.rootCount, table.nodeCount);
    struct Item {
        uint32_t first, count, depth;
    };
    std::vector<Item> todo = {{0, table.rootCount, 1}};
    std::vector<int> seen(table.nodeCount, 0);
    uint32_t words = 0;
    while (!todo.empty()) {
        const Item item = todo.back();
        todo.pop_back();
        ASSERT_LE(uint64_t(item.first) + item.count, table.nodeCount);
        ASSERT_LE(item.depth, CONST_FILTER_MAX_WORD);
        for (uint32_t i = item.first; i < item.first + item.count; ++i) {
            const FilterRec& node = table.nodes[i];
            ASSERT_EQ(seen[i]++, 0) << i;
            if (i > item.first) {
                ASSERT_LT(table.nodes[i - 1].character, node.character) << i;
            }
            ASSERT_EQ(ConstFilterChatNormalize(node.character), node.character) << i;
            ASSERT_NE(node.character, u' ');
            ASSERT_NE(node.character, 0);
            bool ends = false;
            for (uint8_t action : node.level) {
                ASSERT_LE(action, CONST_FILTER_WHOLE_WORD);
                ends = ends || action;
            }
            words += ends;
            if (!node.childCount) {
                ASSERT_TRUE(ends) << "a leaf ends no word: " << i;
            } else {
                todo.push_back({node.firstChild, node.childCount, item.depth + 1});
            }
        }
    }
    for (uint32_t i = 0; i < table.nodeCount; ++i)
        EXPECT_EQ(seen[i], 1) << "node " << i << " is not reached once";
    EXPECT_GT(words, 0u);

    // A few of the list's words through the public entry point.
    std::u16string text = u"What the FUCK, sh.i.t";
    ConstFilterChat(text.data(), 1);
    EXPECT_EQ(text, u"What the ----, sh.i.t");
    text = u"What the FUCK, sh.i.t";
    ConstFilterChat(text.data(), 2);
    EXPECT_EQ(text, u"What the ----, --.-.-");
    text = u"\u30AF\u30BD\u30B2\u30FC\u30E0 damn";
    ConstFilterChat(text.data(), 1);
    EXPECT_EQ(text, u"--\u30B2\u30FC\u30E0 damn");
    ConstFilterChat(text.data(), 3);
    EXPECT_EQ(text, u"--\u30B2\u30FC\u30E0 ----");
}

// The committed table is the one the committed word list gives (the generator and
// this builder lay nodes out the same way). Reads the list from the source tree.
TEST(ConstFilterChat, BuiltInTableIsCurrent) {
    const std::string path = std::string(KV_SOURCE_DIR) + "/tools/gen/chat_filter_words.txt";
    FILE* file = std::fopen(path.c_str(), "rb");
#ifdef _WIN32
    if (!file) {
        GTEST_SKIP() << "the source tree is not reachable from here: " << path;
    }
#endif
    ASSERT_TRUE(file) << path;
    std::string bytes;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        bytes.append(buffer, n);
    std::fclose(file);

    std::vector<filterref::Word> words;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        char word[256];
        unsigned a1, a2, a3;
        ASSERT_EQ(std::sscanf(line.c_str(), "%255s %u %u %u", word, &a1, &a2, &a3), 4) << line;
        // UTF-8 to UTF-16 (the list holds no characters beyond the 16-bit range).
        std::u16string text;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p;) {
            uint32_t c = *p++;
            int more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
            while (more-- > 0 && *p)
                c = c << 6 | (*p++ & 0x3F);
            text += char16_t(c);
        }
        words.push_back({text, {uint8_t(a1), uint8_t(a2), uint8_t(a3)}});
    }
    const filterref::Table expected(words);
    const ConstFilterTable& table = CONST_FILTER_CHAT_TABLE;
    ASSERT_EQ(table.nodeCount, expected.Nodes().size())
        << "run tools/gen/chat_filter_table.py after changing the word list";
    ASSERT_EQ(table.rootCount, expected.Get().rootCount);
    for (uint32_t i = 0; i < table.nodeCount; ++i) {
        const FilterRec& a = table.nodes[i];
        const FilterRec& b = expected.Nodes()[i];
        ASSERT_TRUE(a.character == b.character && a.firstChild == b.firstChild &&
                    a.childCount == b.childCount && a.level[0] == b.level[0] &&
                    a.level[1] == b.level[1] && a.level[2] == b.level[2])
            << "node " << i << ": run tools/gen/chat_filter_table.py";
    }
}

TEST(ConstFilterChatDeath, NegativeLevel) {
    char16_t text[] = u"fox";
    EXPECT_EXIT(ConstFilterChat(text, -1), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("Assertion: filterLevelIndex < marrsize(FilterRec, level)"));
}

} // namespace
