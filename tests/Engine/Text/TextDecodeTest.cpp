#include "TextFixture.h"

#include "Engine/Text/TextCache.h"
#include "Engine/Text/TextParser.h"

#include "Base/Rtl/File.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// One string file (the generator's decode fixture) behind every path, absent until
// "downloaded".
std::vector<uint8_t> s_decodeFile;
bool s_decodePresent = false;

HFile DecodeTestOpen(const char16_t*) {
    return s_decodePresent ? reinterpret_cast<HFile>(uintptr_t(16)) : nullptr;
}
bool DecodeTestIsReady(HFile) {
    return true;
}
const void* DecodeTestLock(HFile, uint32_t* bytes) {
    *bytes = uint32_t(s_decodeFile.size());
    return s_decodeFile.data();
}
void DecodeTestUnlock(HFile, const void*) {}
void DecodeTestClose(HFile) {}
const TextFileProcs s_decodeTestProcs = {DecodeTestOpen, DecodeTestIsReady, DecodeTestLock,
                                         DecodeTestUnlock, DecodeTestClose};
void DecodeTestDownload(uint32_t) {}

std::vector<std::pair<uintptr_t, std::u16string>> s_decodeResults;

void DecodeTestCollect(uintptr_t param, const char16_t* text) {
    s_decodeResults.emplace_back(param, text);
}

constexpr uint32_t DECODE_STRINGS_PER_FILE = 32;

} // namespace

class TextDecodeTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/Engine/Text/data/decode.bin",
                         std::ios::binary);
        ASSERT_TRUE(in);
        s_decodeFile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        s_decodePresent = true;
        s_decodeResults.clear();
        TextCacheSetFileProcs(&s_decodeTestProcs);
        TextSetDownloadProc(DecodeTestDownload, DECODE_STRINGS_PER_FILE);
        for (uint32_t language = 0; language < 6; ++language) {
            MakeArchiveFileIdPath(100 + language, m_paths[language].data());
            m_pathPtrs[language] = m_paths[language].data();
            TextSetLanguageFiles(Language(language), 1, &m_pathPtrs[language]);
        }
    }
    void TearDown() override {
        TextTest::TearDown();
        TextCacheSetFileProcs(nullptr);
    }

    // The text a complete decode delivers at once (its strings are in the file).
    static std::u16string Decode(const char16_t* coded) {
        s_decodeResults.clear();
        TextDecode(coded, DecodeTestCollect, 1);
        EXPECT_EQ(s_decodeResults.size(), 1u);
        return s_decodeResults.empty() ? u"<none>" : s_decodeResults[0].second;
    }
    static std::u16string DecodeId(uint32_t id, std::initializer_list<TextParam> params = {}) {
        std::vector<TextParam> list(params);
        list.push_back(TEXT_PARAM_END);
        return Decode(TextEncodeIdParams(id, list.data()));
    }
    // The coded string of the id and parameters with a security field after the id.
    static std::vector<char16_t> Secured(uint32_t id, uint64_t security,
                                         std::initializer_list<TextParam> params = {}) {
        std::vector<TextParam> list(params);
        list.push_back(TEXT_PARAM_END);
        std::vector<char16_t> words = Words(TextEncodeIdParams(id, list.data()));
        std::vector<char16_t> digits;
        for (uint64_t v = security; v; v /= 0x7F00)
            digits.insert(digits.begin(), char16_t(v % 0x7F00 + 0x100));
        while (digits.size() < 2)
            digits.insert(digits.begin(), char16_t(0x100));
        for (size_t i = 0; i + 1 < digits.size(); ++i)
            digits[i] |= 0x8000;
        words.insert(words.begin() + 1, digits.begin(), digits.end());
        return words;
    }
    static CTextCache& Cache() { return Context()->cache; }

private:
    std::array<std::array<char16_t, FILE_ID_MAX_PATH>, 6> m_paths{};
    std::array<const char16_t*, 6> m_pathPtrs{};
};

TEST_F(TextDecodeTest, DeliversOnceLoadedAndAtOnceWhenCached) {
    s_decodePresent = false;
    TextDecode(TextEncodeId(0), DecodeTestCollect, 7);
    TextUpdate(10);
    EXPECT_TRUE(s_decodeResults.empty());
    s_decodePresent = true;
    TextUpdate(40);
    ASSERT_EQ(s_decodeResults.size(), 1u);
    EXPECT_EQ(s_decodeResults[0], std::make_pair(uintptr_t(7), std::u16string(u"Hello")));

    // Cached now: the result comes before TextDecode returns.
    EXPECT_EQ(DecodeId(0), u"Hello");
}

TEST_F(TextDecodeTest, NestedStringsResolveInnermostFirst) {
    s_decodePresent = false;
    const TextParam inner[] = {{10, reinterpret_cast<uintptr_t>(TextEncodeId(2))}, TEXT_PARAM_END};
    TextDecode(TextEncodeIdParams(1, inner), DecodeTestCollect, 1);
    TextUpdate(0);
    EXPECT_TRUE(Cache().Find(LANGUAGE_ENGLISH, 2));
    EXPECT_FALSE(Cache().Find(LANGUAGE_ENGLISH, 1)); // not asked for before its segment is text
    s_decodePresent = true;
    TextUpdate(40);
    ASSERT_EQ(s_decodeResults.size(), 1u);
    EXPECT_EQ(s_decodeResults[0].second, u"A(bee)");

    // The same id at two depths: the outer one is asked for again once the inner one
    // is text, and served from the cache.
    const TextParam x[] = {{7, reinterpret_cast<uintptr_t>(u"x")}, TEXT_PARAM_END};
    const TextParam twice[] = {{10, reinterpret_cast<uintptr_t>(TextEncodeIdParams(3, x))},
                               TEXT_PARAM_END};
    EXPECT_EQ(Decode(TextEncodeIdParams(3, twice)), u"<<x>>");

    // Three levels and joined elements.
    const TextParam mid[] = {{10, reinterpret_cast<uintptr_t>(TextEncodeIdParams(1, inner))},
                             TEXT_PARAM_END};
    TextWordArray joined;
    TextAppendIdParams(&joined, 1, mid);
    TextAppendId(&joined, 0);
    EXPECT_EQ(Decode(joined.Ptr()), u"A(A(bee))Hello");
}

TEST_F(TextDecodeTest, PlaceholdersAndNumbers) {
    const auto text = [](const char16_t* t) { return reinterpret_cast<uintptr_t>(t); };
    EXPECT_EQ(DecodeId(4), u"100% done");
    EXPECT_EQ(DecodeId(5), u"100");
    EXPECT_EQ(DecodeId(6, {{1, 7}, {7, text(u"one")}, {8, text(u"two")}}), u"(7|||two)");
    EXPECT_EQ(DecodeId(6, {{13, 5}, {11, text(TextEncodeId(2))}, {1, 8}}), u"(8|||bee)");
    EXPECT_EQ(DecodeId(6), u"(|||)");
    // The first of kinds 7 and 10 fills "%str1%"; literal text keeps its escapes for
    // the fix-ups, so player text cannot inject tags.
    EXPECT_EQ(DecodeId(14, {{10, text(TextEncodeId(2))}, {7, text(u"[an]")}, {9, text(u"c")}}),
              u"bee,  and c");
    EXPECT_EQ(DecodeId(14, {{7, text(u"[an] x\\")}, {8, text(u"b")}, {12, text(TextEncodeId(0))}}),
              u"[an] x\\, b and Hello");
    EXPECT_EQ(DecodeId(11, {{7, text(u"orc")}}), u"an orc");
    EXPECT_EQ(DecodeId(16, {{7, text(u"Harbor")}}), u"Harbor");

    EXPECT_EQ(DecodeId(10, {{1, 1}}), u"1 sword");
    EXPECT_EQ(DecodeId(10, {{1, 0}}), u"0 swords");
    EXPECT_EQ(DecodeId(10, {{1, 1234}}), u"1,234 swords");
    TextSetLanguage(LANGUAGE_GERMAN);
    EXPECT_EQ(DecodeId(10, {{1, 4294967295u}}), u"4.294.967.295 swords");

    struct Case {
        uint32_t value;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, u"0[plur]"},
        {1, u"1[sing]"},
        {999, u"999[plur]"},
        {1000, u"1[sep]000[plur]"},
        {123456, u"123[sep]456[plur]"},
        {1234567, u"1[sep]234[sep]567[plur]"},
        {4294967295u, u"4[sep]294[sep]967[sep]295[plur]"},
    };
    for (const Case& c : cases) {
        TextWordArray out;
        CParser::FormatNumber(c.value, &out);
        EXPECT_EQ(std::u16string(out.Ptr(), out.Count()), c.text);
    }
}

TEST_F(TextDecodeTest, RecordForms) {
    EXPECT_EQ(DecodeId(0), u"Hello");
    EXPECT_EQ(DecodeId(7), u"sb");  // bits 7, base 0x61: codes 8, 33, 0
    EXPECT_EQ(DecodeId(8), u"H");   // base 0, bits 16, odd payload: codes, not UTF-16
    EXPECT_EQ(DecodeId(17), u"line\nfeed");
    EXPECT_EQ(Decode(Secured(15, 0x99).data()), u"Hidden");
    const TextParam orc[] = {{7, reinterpret_cast<uintptr_t>(u"orc")}, TEXT_PARAM_END};
    EXPECT_EQ(Decode(Secured(9, 0x1122334455667788, {orc[0]}).data()), u"Secret an orc");
    // The key is the security field of the element with that id.
    const std::vector<char16_t> hidden = Secured(15, 0x99);
    const TextParam seg[] = {{10, reinterpret_cast<uintptr_t>(hidden.data())}, TEXT_PARAM_END};
    EXPECT_EQ(Decode(TextEncodeIdParams(1, seg)), u"A(Hidden)");
}

TEST_F(TextDecodeTest, ControlCharactersGiveTheEmptyText) {
    CLogCapture log;
    EXPECT_EQ(DecodeId(13), u"");
    EXPECT_EQ(log.Take(), "Error: Invalid string:\n"
                          "Error: 0074 0061 0062 0009 0068 0065 0072 0065 \n");
    // Characters below 10 cannot enter the coded string: the whole decode is empty.
    const TextParam seg[] = {{10, reinterpret_cast<uintptr_t>(TextEncodeId(12))}, TEXT_PARAM_END};
    EXPECT_EQ(Decode(TextEncodeIdParams(1, seg)), u"");
    EXPECT_EQ(log.Take(), "Error: Invalid string:\nError: 0061 0005 0062 \n");
    // Characters 11..31 pass the coded string and are caught in the final text.
    EXPECT_EQ(DecodeId(11, {{7, reinterpret_cast<uintptr_t>(u"\x1f")}}), u"");
    EXPECT_EQ(log.Take(), "Error: Invalid string:\nError: 0061 0028 006e 0029 0020 001f \n");
    // A string that inserts its segment four times, nested eleven deep: 4^11 copies.
    const TextParam x[] = {{7, reinterpret_cast<uintptr_t>(u"x")}, TEXT_PARAM_END};
    TextWordArray chain;
    TextEncodeIdParamsTo(&chain, 18, x);
    for (int depth = 0; depth < 10; ++depth) {
        const TextParam seg18[] = {{10, reinterpret_cast<uintptr_t>(chain.Ptr())}, TEXT_PARAM_END};
        const char16_t* next = TextEncodeIdParams(18, seg18);
        chain.SetCount(0);
        TextAppendCoded(&chain, next);
    }
    EXPECT_EQ(Decode(chain.Ptr()), u"");
    EXPECT_EQ(log.Take(), "Error: Text: string 18 expands beyond 1048576 words\n");
    // A wrong security value deciphers to noise; whatever it holds, the decode ends.
    for (uint64_t wrong : {uint64_t(1), uint64_t(0x98), uint64_t(0x1122334455667789)}) {
        s_decodeResults.clear();
        TextDecode(Secured(15, wrong).data(), DecodeTestCollect, 1);
        EXPECT_EQ(s_decodeResults.size(), 1u);
    }
    EXPECT_DEATH(TextDecode(u"\x0003" u"a\x0001", DecodeTestCollect, 1),
                 ::testing::HasSubstr("(codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"));
}

TEST_F(TextDecodeTest, CancelAndRecycle) {
    s_decodePresent = false;
    TextDecode(TextEncodeId(0), DecodeTestCollect, 1);
    TextDecode(TextEncodeId(2), DecodeTestCollect, 2);
    TextDecode(TextEncodeId(4), DecodeTestCollect, 1);
    TextDecodeCancel(DecodeTestCollect, 1);
    TextDecodeCancel(DecodeTestCollect, 3); // none
    EXPECT_EQ(Context()->decodeAllocCount, 3u);
    s_decodePresent = true;
    TextUpdate(40);
    ASSERT_EQ(s_decodeResults.size(), 1u);
    EXPECT_EQ(s_decodeResults[0].second, u"bee");

    // Finished and cancelled records are reused: no new ones in steady state.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(DecodeId(2), u"bee");
    EXPECT_EQ(Context()->decodeAllocCount, 3u);

    // Same bucket, other param: only the exact pair is cancelled. On x64 the param
    // keeps all its bits.
    s_decodePresent = false;
    Cache().Update(70000); // unloads the strings
    s_decodeResults.clear();
    const uintptr_t wide = sizeof(uintptr_t) == 8 ? uintptr_t(uint64_t(0x100000001)) : 1;
    TextDecode(TextEncodeId(0), DecodeTestCollect, wide);
    TextDecode(TextEncodeId(0), DecodeTestCollect, 0);
    TextDecodeCancel(DecodeTestCollect, wide);
    s_decodePresent = true;
    TextUpdate(40);
    ASSERT_EQ(s_decodeResults.size(), 1u);
    EXPECT_EQ(s_decodeResults[0].first, 0u);
}

namespace {

std::vector<std::u16string> s_decodeInner;

// Cancels itself and starts decodes from inside its own call.
void DecodeTestReenter(uintptr_t param, const char16_t* text) {
    const std::u16string before(text);
    TextDecodeCancel(DecodeTestReenter, param);
    if (param < 3) {
        TextDecode(TextEncodeId(uint32_t(param + 1) * 2), DecodeTestReenter, param + 1);
        TextUpdate(0);
    }
    // The text stays intact while the procedure runs.
    s_decodeInner.push_back(before + u"=" + std::u16string(text));
}

} // namespace

TEST_F(TextDecodeTest, ResultProceduresMayCancelAndDecode) {
    s_decodeInner.clear();
    TextDecode(TextEncodeId(0), DecodeTestReenter, 0);
    EXPECT_EQ(s_decodeInner, (std::vector<std::u16string>{u"(|||)=(|||)", u"100% done=100% done",
                                                          u"bee=bee", u"Hello=Hello"}));
    EXPECT_EQ(Context()->decodeAllocCount, 4u);
    EXPECT_EQ(DecodeId(6, {{1, 2}}), u"(2|||)");
}

namespace {

void DecodeTestUpdates(uintptr_t, const char16_t* text) {
    s_decodeResults.emplace_back(0, text);
    TextUpdate(70000); // old enough to unload what is being served
    s_decodeResults.emplace_back(0, text);
}

} // namespace

TEST_F(TextDecodeTest, ResultProceduresMayRunTheUpdate) {
    s_decodePresent = false;
    TextDecode(TextEncodeId(2), DecodeTestUpdates, 0);
    s_decodePresent = true;
    TextUpdate(40); // served from the file's reading, inside the cache's walk
    ASSERT_EQ(s_decodeResults.size(), 2u);
    EXPECT_EQ(s_decodeResults[1].second, u"bee");
    // Unloading waits for the next update from outside.
    EXPECT_TRUE(Cache().Find(LANGUAGE_ENGLISH, 2));
    TextUpdate(0);
    EXPECT_FALSE(Cache().Find(LANGUAGE_ENGLISH, 2));
}
