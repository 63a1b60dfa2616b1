// bench-libs: Net
// The chat word filter and the chat text check on a 1 MB corpus of chat lines in
// mixed scripts, against a naive filter that searches each line for each word in
// turn, and a check that looks every character's script up with no cache.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../tests/Net/Const/ConstFilterRef.h"
#include "Base/Services/Char.h"
#include "BenchUtil.h"
#include "Net/Const/ConstFilterChat.h"
#include "Net/GameLib/GmChatText.h"

namespace {

// Lines of 20 to 137 characters, each terminated, 1 MB in all. Words of several
// scripts, some listed words in other forms (capitals, full width, katakana,
// dotted), digits and punctuation.
std::vector<char16_t> MakeCorpus(size_t bytes) {
    const std::vector<std::u16string> pieces = {
        u"hello",
        u"where",
        u"is",
        u"the",
        u"party",
        u"LFG",
        u"ok",
        u"thanks",
        u"gg",
        u"2",
        u"100g",
        u"!",
        u"?",
        u"...",
        u"\u00E9t\u00E9",
        u"stra\u00DFe",
        u"\u043F\u0440\u0438\u0432\u0435\u0442",
        u"\u0434\u0430",
        u"\u3053\u3093\u306B\u3061\u306F",
        u"\u30D1\u30FC\u30C6\u30A3",
        u"\uFF8A\uFF9F",
        u"\u4F60\u597D",
        u"\u6211\u4EEC",
        u"\u4E00\u8D77",
        u"\uC548\uB155",
        u"\uD558\uC138\uC694",
        u"\uFF27\uFF27",
        u"Shit",
        u"f.u.c.k",
        u"damn",
        u"\u30AF\u30BD",
        u"classic",
        u"assassin",
        u"scrap",
        u"\u0441\u0443\u043A\u0430",
    };
    std::mt19937 random(42);
    std::vector<char16_t> corpus;
    const size_t chars = bytes / sizeof(char16_t);
    // A line once begun is finished, so the corpus can run past chars (524,288 for 1 MB) by up to
    // 137 units. Buffers and rates therefore go by corpus.size().
    while (corpus.size() < chars) {
        const size_t target = 20 + random() % 118;
        size_t length = 0;
        while (length < target) {
            const std::u16string& piece = pieces[random() % pieces.size()];
            // The 1 allows for the space before the piece. The longest piece has 8 characters, so
            // this stop comes only at a length of 129 or more, and no line ends up shorter than
            // 20.
            if (length + piece.size() + 1 > 137)
                break;
            if (length)
                corpus.push_back(u' '), ++length;
            corpus.insert(corpus.end(), piece.begin(), piece.end());
            length += piece.size();
        }
        corpus.push_back(0);
    }
    return corpus;
}

// Returns the offset of each line: index 0 and every position after a terminator. Nothing follows
// the last terminator, so no offset points past the end. Offsets, unlike pointers, serve the
// corpus and both working buffers alike.
std::vector<size_t> LineStarts(const std::vector<char16_t>& corpus) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < corpus.size(); ++i)
        if (i == 0 || !corpus[i - 1])
            starts.push_back(i);
    return starts;
}

// A list the size of a full production list: 682 words of 3 to 10 characters over
// the corpus's scripts, with mixed actions.
std::vector<filterref::Word> LargeWords() {
    const std::u16string letters[] = {
        u"abcdefghijklmnopqrstuvwxyz",
        u"\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u043A\u043B\u043C\u043D\u043E",
        u"\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3053\u3055\u3057\u3059\u305B",
        u"\u4E00\u4E01\u4E03\u4E07\u4E08\u4E09\u4E0A\u4E0B\u4F60\u597D\u6211\u4EEC",
        u"\uAC00\uB098\uB2E4\uB77C\uB9C8\uBC14\uC0AC\uC544\uC790\uCC28",
    };
    // The fixed seed gives the same list on every run, so figures stay comparable.
    std::mt19937 random(7);
    std::vector<filterref::Word> words;
    std::vector<std::u16string> seen;
    while (words.size() < 682) {
        const std::u16string& set = letters[random() % 5];
        const size_t length = 3 + random() % 8;
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text += set[random() % set.size()];
        // A text drawn before is thrown away and the loop draws again, so the list ends with
        // exactly 682 different words. The search through all earlier words is slow but lies
        // outside the timing.
        bool dup = false;
        for (const auto& s : seen)
            dup = dup || s == text;
        if (dup)
            continue;
        seen.push_back(text);
        const uint8_t action = uint8_t(1 + random() % 4);
        // All three entries get the same action, 1 to 4, so a word's action does not depend on
        // which of them is used.
        words.push_back({text, {action, action, action}});
    }
    return words;
}

// Runs fn on each line of a fresh copy of the corpus. The filters mask in place, so without the
// copy a second run would get text that is already masked. The copy is part of the timing on both
// sides. work must hold at least corpus.size() characters.
template <class Fn>
void EachLine(std::vector<char16_t>& work, const std::vector<char16_t>& corpus,
              const std::vector<size_t>& starts, Fn&& fn) {
    std::memcpy(work.data(), corpus.data(), corpus.size() * sizeof(char16_t));
    for (size_t start : starts)
        fn(work.data() + start);
}

// Returns the row that holds ch, or -1 if ch falls in a gap between rows. The row number is also
// the bit number in NAIVE_TERRITORIES' ranges, so the order of the rows must not change.
int NaiveRange(char16_t ch) {
    // The script ranges walked from the first, for every character.
    static const char16_t rows[][2] = {
        {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
        {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
        {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
        {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
    };
    for (int r = 0; r < 17; ++r)
        if (ch >= rows[r][0] && ch <= rows[r][1])
            return r;
    return -1;
}

// The territories' accepted ranges and ideograph bits, as the check has them.
const struct {
    // Bit r accepts row r of NaiveRange: 0x1E sets bits 1 to 4, which lets through 0x0020 to
    // 0x007E but not 0x3053 in row 7. Bit 11 is not consulted, as ideographs go by the next field.
    uint32_t ranges;
    // An ideograph passes if its property shares at least one bit with this mask; 0 rejects them
    // all.
    uint8_t ideographs;
} NAIVE_TERRITORIES[] = {
    {0x1E, 0},       {0x17476, 0x03}, {0x1E, 0},       {0x16276, 0x10},
    {0x1E1FE, 0x0C}, {0x16056, 0xC0}, {0x16056, 0xC0}, {0x1F7FE, 0xFF},
};

} // namespace

int main() {
    const std::vector<char16_t> corpus = MakeCorpus(1 << 20);
    const std::vector<size_t> starts = LineStarts(corpus);
    const double chars = double(corpus.size());
    std::vector<char16_t> work(corpus.size());
    std::vector<char16_t> check(corpus.size());
    std::u16string copy;
    std::printf("corpus: %zu characters in %zu lines\n", corpus.size(), starts.size());

    bench::Table filter("Chat word filter, level 2, 1 MB of chat lines", "Mchar/s",
                        "naive per-word");
    const std::vector<filterref::Word> builtIn = filterref::WordsOf(CONST_FILTER_CHAT_TABLE);
    const std::vector<filterref::Word> large = LargeWords();
    // The list cases below keep pointers to this table and its words, so both must outlive the
    // loop over them.
    const filterref::Table largeTable(large);
    struct ListCase {
        std::string name;
        const ConstFilterTable* table;
        const std::vector<filterref::Word>* words;
    } lists[] = {
        {"built-in list (" + std::to_string(builtIn.size()) + " words)", &CONST_FILTER_CHAT_TABLE,
         &builtIn},
        {"682-word list", &largeTable.Get(), &large},
    };
    for (const ListCase& list : lists) {
        // Both must mask the same characters.
        EachLine(work, corpus, starts,
                 [&](char16_t* line) { ConstFilterChatWith(*list.table, line, 2); });
        EachLine(check, corpus, starts,
                 [&](char16_t* line) { filterref::NaiveFilter(*list.words, line, 2, copy); });
        // Compared before the timing, so that no ratio is printed for two filters that give
        // different results. The whole buffers are compared, terminators included.
        if (work != check) {
            std::printf("%s: the filters disagree\n", list.name.c_str());
            return 1;
        }
        const double ours = bench::BestSeconds([&] {
            EachLine(work, corpus, starts,
                     [&](char16_t* line) { ConstFilterChatWith(*list.table, line, 2); });
            bench::Keep(work[0]);
        });
        const double naive = bench::BestSeconds([&] {
            EachLine(check, corpus, starts,
                     [&](char16_t* line) { filterref::NaiveFilter(*list.words, line, 2, copy); });
            bench::Keep(check[0]);
        });
        // chars counts spaces and terminators too, equally for both sides, so the ratio is not
        // affected.
        filter.Row(list.name, chars / ours / 1e6, chars / naive / 1e6);
    }

    bench::Table text("Chat text check, 1 MB of chat lines", "Mchar/s", "uncached walk");
    // These three differ in their ideograph masks: none (0), some bits (0x0C) and all eight
    // (0xFF).
    for (uint32_t territory : {0u, 4u, 7u}) {
        uint32_t flags = 0;
        const double ours = bench::BestSeconds([&] {
            // 138 is the longest line of 137 characters plus its terminator. The corpus is only
            // read here and the result goes to work, so no fresh copy is needed between runs.
            for (size_t start : starts)
                GmChatTextValidate(work.data() + start, corpus.data() + start, 138, territory,
                                   false, &flags);
            bench::Keep(work[0]);
        });
        const double naive = bench::BestSeconds([&] {
            // Per character: walk the script ranges, then the ideograph's property.
            for (size_t start : starts) {
                const char16_t* src = corpus.data() + start;
                char16_t* dst = check.data() + start;
                for (size_t i = 0;; ++i) {
                    const char16_t ch = src[i];
                    // The character is stored before the test for the end, so the terminator is
                    // copied as well and the buffers can be compared in full.
                    dst[i] = ch;
                    if (!ch)
                        break;
                    const int r = NaiveRange(ch);
                    // r > 0 turns away both the gaps (-1) and the control characters of row 0, and
                    // keeps -1 from being used as a shift count. Row 11 holds the ideographs,
                    // which are judged one by one: 0x4F60 in territory 0 meets the mask 0 and
                    // becomes '#', while 'h' in row 1 finds its bit set in 0x1E and stays.
                    const bool ok =
                        r > 0 && (r == 11 ? (CharGetCjkProperty(ch) &
                                             NAIVE_TERRITORIES[territory].ideographs) != 0
                                          : (NAIVE_TERRITORIES[territory].ranges >> r & 1) != 0);
                    if (!ok)
                        dst[i] = u'#';
                }
            }
            bench::Keep(check[0]);
        });
        // Here the check follows the timing, as the timed runs themselves fill both buffers; a
        // difference ends the program before the row is printed.
        if (std::memcmp(work.data(), check.data(), work.size() * sizeof(char16_t))) {
            std::printf("territory %u: the checks disagree\n", territory);
            return 1;
        }
        text.Row("territory " + std::to_string(territory), chars / ours / 1e6, chars / naive / 1e6);
    }
    return 0;
}
