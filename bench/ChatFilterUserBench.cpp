// bench-libs: Base
// bench-sources: src/Kv/Chat/CtFilterList.cpp
// bench-pkgs: libhs
// The player's word list: 1,000 masking entries over 120-character chat lines, our
// matcher (each entry in turn, its first occurrence, A to Z folded) against Hyperscan
// compiled from the same words (literal, caseless, UTF-16 bytes), which masks the first
// occurrence of each word it reports. Both are timed as this thread's CPU: on a loaded
// machine a run of ours (tens of ms) is cut by other programs far more often than a
// run of the peer (a few ms), which wall time would count against ours.
#include <hs/hs.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Kv/Chat/CtFilter.h"

namespace {

constexpr size_t BENCH_CF_WORDS = 1000;
constexpr size_t BENCH_CF_LINE_CHARS = 120;
constexpr size_t BENCH_CF_LINES = 4000;

std::u16string BenchCfWord(std::mt19937& random) {
    std::u16string word;
    const size_t length = 4 + random() % 7;
    for (size_t i = 0; i < length; ++i)
        word += char16_t(u'a' + random() % 26);
    return word;
}

// Lines of ordinary words, one in twenty a listed one (in capitals now and then).
std::vector<std::u16string> BenchCfLines(const std::vector<std::u16string>& listed,
                                         std::mt19937& random) {
    std::vector<std::u16string> lines;
    while (lines.size() < BENCH_CF_LINES) {
        std::u16string line;
        while (line.size() < BENCH_CF_LINE_CHARS) {
            std::u16string word = random() % 20 ? BenchCfWord(random) : listed[random() % listed.size()];
            if (random() % 4 == 0)
                word[0] = char16_t(word[0] - u'a' + u'A');
            line += word + u' ';
        }
        line.resize(BENCH_CF_LINE_CHARS);
        lines.push_back(line);
    }
    return lines;
}

struct BenchCfScan {
    char16_t* line;
    std::vector<uint32_t>* seen; // the line number that last masked each word
    uint32_t lineNumber;
};

int BenchCfOnMatch(unsigned int id, unsigned long long from, unsigned long long to, unsigned int,
                   void* context) {
    auto* scan = static_cast<BenchCfScan*>(context);
    if ((from & 1) || (*scan->seen)[id] == scan->lineNumber)
        return 0; // not on a character boundary, or not the first occurrence
    (*scan->seen)[id] = scan->lineNumber;
    for (unsigned long long at = from / 2; at < to / 2; ++at)
        scan->line[at] = u'-';
    return 0;
}

} // namespace

int main() {
    std::mt19937 random(11);
    std::vector<std::u16string> words;
    while (words.size() < BENCH_CF_WORDS)
        words.push_back(BenchCfWord(random));
    const std::vector<std::u16string> lines = BenchCfLines(words, random);

    TArray<char16_t> list;
    for (const std::u16string& word : words) {
        list.Add(CHAT_FILTER_ANYWHERE);
        list.Add(word.c_str(), uint32_t(word.size() + 1));
    }
    list.Add(0);
    TArray<char16_t> none;
    none.Add(0);

    std::vector<const char*> patterns;
    std::vector<size_t> patternBytes;
    std::vector<unsigned> flags(words.size(), HS_FLAG_CASELESS | HS_FLAG_SOM_LEFTMOST);
    std::vector<unsigned> ids;
    for (size_t i = 0; i < words.size(); ++i) {
        patterns.push_back(reinterpret_cast<const char*>(words[i].data()));
        patternBytes.push_back(words[i].size() * 2);
        ids.push_back(unsigned(i));
    }
    hs_database_t* database = nullptr;
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(patterns.data(), flags.data(), ids.data(), patternBytes.data(),
                             unsigned(patterns.size()), HS_MODE_BLOCK, nullptr, &database,
                             &error) != HS_SUCCESS) {
        std::printf("hyperscan: %s\n", error->message);
        hs_free_compile_error(error);
        return 1;
    }
    hs_scratch_t* scratch = nullptr;
    hs_alloc_scratch(database, &scratch);

    std::vector<char16_t> work(BENCH_CF_LINE_CHARS + 1);
    size_t oursMasked = 0, peerMasked = 0;
    auto masked = [&] {
        size_t count = 0;
        for (size_t i = 0; i < BENCH_CF_LINE_CHARS; ++i)
            count += work[i] == u'-';
        return count;
    };
    const double ours = bench::BestCpuSeconds([&] {
        oursMasked = 0;
        for (const std::u16string& line : lines) {
            std::memcpy(work.data(), line.c_str(), (BENCH_CF_LINE_CHARS + 1) * 2);
            ChatFilterMatch(work.data(), none, true);
            ChatFilterMatch(work.data(), list, false);
            oursMasked += masked();
        }
    });
    std::vector<uint32_t> seen(words.size(), 0);
    uint32_t lineNumber = 0;
    const double peer = bench::BestCpuSeconds([&] {
        peerMasked = 0;
        for (const std::u16string& line : lines) {
            std::memcpy(work.data(), line.c_str(), (BENCH_CF_LINE_CHARS + 1) * 2);
            BenchCfScan scan = {work.data(), &seen, ++lineNumber};
            hs_scan(database, reinterpret_cast<const char*>(line.data()), unsigned(line.size() * 2), 0,
                    scratch, BenchCfOnMatch, &scan);
            peerMasked += masked();
        }
    });
    std::printf("%zu lines of %zu characters, %zu entries; masked characters: ours %zu, "
                "hyperscan %zu\n",
                lines.size(), BENCH_CF_LINE_CHARS, words.size(), oursMasked, peerMasked);
    bench::Table table("Chat word filter, the player's list", "lines/s", "hyperscan");
    table.Row("1,000 anywhere entries", double(lines.size()) / ours, double(lines.size()) / peer);
    hs_free_scratch(scratch);
    hs_free_database(database);
    return 0;
}
