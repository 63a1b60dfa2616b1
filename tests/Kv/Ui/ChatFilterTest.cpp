#include "ChatFilterTest.h"

#include "Base/Rtl/Handle.h"
#include "support/LogCapture.h"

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
