#include "ChatFilterTest.h"

#include "Base/Rtl/Handle.h"
#include "support/LogCapture.h"

#include <string_view>
#include <vector>

namespace {

// A list as the loader packs it.
TArray<char16_t> ChatFilterTestList(const std::vector<std::u16string>& entries) {
    TArray<char16_t> list;
    for (const std::u16string& entry : entries)
        list.Add(entry.c_str(), uint32_t(entry.size() + 1));
    list.Add(0);
    return list;
}

// The text in a heap block of exactly its size, so that the sanitizer sees any read
// before its start or past its end.
std::u16string ChatFilterTestMatch(const std::u16string& text, const TArray<char16_t>& list,
                                   bool suppress, bool* matched) {
    std::vector<char16_t> buffer(text.c_str(), text.c_str() + text.size() + 1);
    *matched = ChatFilterMatch(buffer.data(), list, suppress);
    return buffer.data();
}

// A packed list written as a literal: its own terminator is the list's end.
template <size_t N> std::u16string ChatFilterTestPacked(const char16_t (&packed)[N]) {
    return std::u16string(packed, N);
}

std::u16string ChatFilterTestWords(const TArray<char16_t>& list) {
    return std::u16string(list.Ptr(), list.Count());
}

} // namespace

TEST_F(ChatFilterTest, CensorEntriesMaskTheFirstOccurrenceOnly) {
    struct Case {
        const char16_t* entry;
        const char16_t* text;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"wcat", u"concatenate", u"concatenate"},
        {u"wcat", u"a cat.", u"a ---."},
        {u"acat", u"concatenate", u"con---enate"},
        {u"wcat", u"cat cat", u"--- cat"},
        {u"acat", u"cat cat", u"--- cat"},
        {u"wcat", u"concat cat", u"concat cat"}, // the first occurrence fails: no other is tried
        {u"wcat", u"CaT", u"---"},
        {u"wcat", u"\"cat\"", u"\"---\""},
        {u"wcat", u",cat-", u",----"},
        {u"wcat", u".cat:", u".---:"},
        {u"wcat", u";cat<", u";---<"},
        {u"wcat", u">cat", u">---"},
        {u"wcat", u"cat!", u"cat!"},
        {u"wcat", u"!cat", u"!cat"},
        {u"wcat", u"\tcat", u"\tcat"},
        {u"wcat", u"cats", u"cats"},
        {u"wbig cat", u"a BIG CAT", u"a -------"},
        {u"acat", u"\u00C7AT", u"\u00C7AT"}, // only A to Z are folded
        {u"wox", u"an ox.", u"an --."},             // two letters: too short for the runs' check
        {u"aox", u"boxes", u"b--es"},
        {u"ax", u"a xylophone", u"a -ylophone"},
    };
    for (const Case& c : cases) {
        const TArray<char16_t> list = ChatFilterTestList({c.entry});
        bool matched = false;
        const std::u16string result = ChatFilterTestMatch(c.text, list, false, &matched);
        EXPECT_EQ(result, c.result) << LogTestNarrow(c.entry) << " / " << LogTestNarrow(c.text);
        EXPECT_EQ(matched, result != c.text);
    }

    // Entries run in turn over what the earlier ones left.
    const TArray<char16_t> list = ChatFilterTestList({u"adog", u"wdog cat", u"acat"});
    bool matched = false;
    EXPECT_EQ(ChatFilterTestMatch(u"dog cat", list, false, &matched), u"--- ---");
    EXPECT_TRUE(matched);
    // ... also what a mask made: "--x" is there only once "abc" is masked.
    const TArray<char16_t> masks = ChatFilterTestList({u"aabc", u"a--x"});
    EXPECT_EQ(ChatFilterTestMatch(u"ABCx abc", masks, false, &matched), u"---- abc");
    const TArray<char16_t> before = ChatFilterTestList({u"aabc", u"ay--"});
    EXPECT_EQ(ChatFilterTestMatch(u"yABC", before, false, &matched), u"----");
}

// The list walked entry by entry with a plain search (A to Z folded), as the rule reads.
bool ChatFilterTestReference(std::u16string* text, const std::vector<std::u16string>& entries,
                             bool suppress) {
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    auto boundary = [](char16_t c) { return std::u16string_view(u" \",-.:;<>", 10).find(c) != std::u16string_view::npos; };
    bool matched = false;
    for (const std::u16string& entry : entries) {
        const std::u16string word = entry.substr(1);
        size_t at = std::u16string::npos;
        for (size_t k = 0; k + word.size() <= text->size() && at == std::u16string::npos; ++k) {
            size_t i = 0;
            while (i < word.size() && fold((*text)[k + i]) == fold(word[i]))
                ++i;
            if (i == word.size())
                at = k;
        }
        if (at == std::u16string::npos)
            continue;
        const size_t after = at + word.size();
        if (entry[0] == CHAT_FILTER_WHOLE_WORD &&
            ((at && !boundary((*text)[at - 1])) || (after < text->size() && !boundary((*text)[after]))))
            continue;
        matched = true;
        if (suppress) {
            text->clear();
            break;
        }
        for (size_t i = at; i < after; ++i)
            (*text)[i] = u'-';
    }
    return matched;
}

// The runs' check only passes entries over: over texts and lists of few letters, with
// capitals, masks, boundaries and entries of one to six characters, the filter does
// what the plain walk does.
TEST_F(ChatFilterTest, EntriesPassedOverByTheRunsCheckAreThoseThatCannotMatch) {
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char16_t letters[] = u"abcABC- .x";
    uint32_t matches = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<std::u16string> entries;
        for (uint32_t e = 0, n = 1 + next(8); e < n; ++e) {
            std::u16string entry(1, next(2) ? CHAT_FILTER_WHOLE_WORD : CHAT_FILTER_ANYWHERE);
            for (uint32_t i = 0, len = 1 + next(6); i < len; ++i)
                entry += letters[next(i ? 10 : 7)];
            entries.push_back(entry);
        }
        std::u16string text;
        for (uint32_t i = 0, len = next(40); i < len; ++i)
            text += letters[next(10)];
        const bool suppress = next(4) == 0;
        std::u16string expected = text;
        const bool expectMatch = ChatFilterTestReference(&expected, entries, suppress);
        bool matched = false;
        const TArray<char16_t> list = ChatFilterTestList(entries);
        EXPECT_EQ(ChatFilterTestMatch(text, list, suppress, &matched), expected)
            << LogTestNarrow(text.c_str()) << " round " << round;
        EXPECT_EQ(matched, expectMatch) << round;
        matches += expectMatch;
    }
    EXPECT_GT(matches, 100u); // the cases reach the searches, not only the check
    // An entry whose first run is in the text but whose last run only a mask makes.
    const TArray<char16_t> masks = ChatFilterTestList({u"abc", u"apq--"});
    bool matched = false;
    EXPECT_EQ(ChatFilterTestMatch(u"pq-bc", masks, false, &matched), u"-----");
    // ... and one whose first and last runs are there but not together.
    const TArray<char16_t> apart = ChatFilterTestList({u"aabcd"});
    EXPECT_EQ(ChatFilterTestMatch(u"abc bcd", apart, false, &matched), u"abc bcd");
    EXPECT_FALSE(matched);
}

TEST_F(ChatFilterTest, ASuppressEntryEmptiesTheTextAtItsFirstMatch) {
    const TArray<char16_t> list = ChatFilterTestList({u"wcat", u"adog"});
    bool matched = true;
    EXPECT_EQ(ChatFilterTestMatch(u"concat", list, true, &matched), u"concat");
    EXPECT_FALSE(matched);
    EXPECT_EQ(ChatFilterTestMatch(u"hotdogs", list, true, &matched), u"");
    EXPECT_TRUE(matched);
    EXPECT_EQ(ChatFilterTestMatch(u"cat", list, true, &matched), u"");
    EXPECT_TRUE(matched);
    const TArray<char16_t> empty = ChatFilterTestList({});
    EXPECT_EQ(ChatFilterTestMatch(u"cat", empty, true, &matched), u"cat");
    EXPECT_FALSE(matched);
}

TEST_F(ChatFilterTest, TheSectionsKeysFillTheListsByActionAndKind) {
    HProfile profile = ProfileCreate();
    ProfileParse(profile, u"\uFEFF[Other]\nnope = Suppress\n"
                          u"[ChatFilter]\n"
                          u"plain\n"
                          u"one = censor\n"
                          u"two = Censor, WORD\n"
                          u"three = Suppress, Word\n"
                          u"four = SUPPRESS, Anywhere\n"
                          u"five = Hide, Word\n"
                          u"big cat = Censor, Word\n");
    TArray<char16_t> censor;
    TArray<char16_t> suppress;
    ChatFilterLoadProfile(profile, &censor, &suppress);
    HandleClose(profile);
    EXPECT_EQ(ChatFilterTestWords(censor),
              ChatFilterTestPacked(u"aplain\0aone\0wtwo\0wbig cat\0"));
    EXPECT_EQ(ChatFilterTestWords(suppress), ChatFilterTestPacked(u"wthree\0afour\0"));

    // No section: both lists are just ended.
    profile = ProfileCreate();
    ProfileParse(profile, u"\uFEFF");
    TArray<char16_t> none;
    TArray<char16_t> noneEither;
    ChatFilterLoadProfile(profile, &none, &noneEither);
    HandleClose(profile);
    EXPECT_EQ(ChatFilterTestWords(none), std::u16string(1, 0));
    EXPECT_EQ(ChatFilterTestWords(noneEither), std::u16string(1, 0));
}

TEST_F(ChatFilterTest, TheUserListsRunBeforeTheLevelAndTheServerListOnlyOnceCurrent) {
    ChatFilterTestReset(u"\uFEFF[ChatFilter]\nspam = Suppress\nmeow = Censor\n");
    uint32_t suppressed = 9;
    EXPECT_EQ(Apply(u"a meow", 0, &suppressed), u"a ----");
    EXPECT_EQ(suppressed, 0u);
    EXPECT_EQ(Apply(u"spammer meow", 0, &suppressed), u"");
    EXPECT_EQ(suppressed, 1u);
    // Level 0 never asks for the server's list.
    s_current = true;
    EXPECT_EQ(Apply(u"hello", 0, &suppressed), u"hello");
    EXPECT_EQ(s_asked, 0u);

    // Level 1 and up ask until the list is current (its loading: ChatFilterFileTest).
    s_current = false;
    EXPECT_EQ(Apply(u"hello", 1, &suppressed), u"hello");
    EXPECT_EQ(Apply(u"hello", 3, &suppressed), u"hello");
    EXPECT_EQ(s_asked, 2u);
}
