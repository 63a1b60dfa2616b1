// bench-libs: Ui Net Base
// The chat log rewrites every line once per decoding (at its arrival, on a filter-level
// change, when the disclaimers arrive): 512 lines at once at the worst. Ours: the
// rewrite of decoded chat lines (quoted runs, template links, the word filter over
// every run and the whole line); peer: a plain copy of the same lines, the least any
// rewrite costs. The per-line time states its share of the 11.1 ms frame for a full
// log of 512 lines.
#include "BenchUtil.h"
#include "Kv/Chat/CtFilter.h"
#include "Kv/Ui/Game/Chat/GmChatLogText.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t BenchCodeType(const char16_t* code) {
    return code[0] == u'S' ? 0u : code[0] == u'E' ? 1u : 2u;
}

const char16_t* BenchDisclaimer(void*, uint32_t type) {
    return type ? u"Equipment template: " : u"Skill template: ";
}

// Decoded lines as the string files make them around players' words of 20 to 120
// characters; a quarter carry a template link, an eighth a paragraph mark on the team
// channel.
std::vector<std::u16string> MakeLines(size_t count) {
    std::mt19937 random(11);
    const char16_t* words[] = {u"hello", u"anyone", u"for", u"the", u"mission", u"need",
                               u"healer", u"lfg", u"ok", u"thanks", u"go", u"wait"};
    std::vector<std::u16string> lines;
    for (size_t i = 0; i < count; ++i) {
        std::u16string line = u"<a=1>Player Name</a>: <quote>";
        const size_t target = 20 + random() % 100;
        while (line.size() < target + 30) {
            line += words[random() % std::size(words)];
            line += u' ';
        }
        if (i % 4 == 0)
            line += u"[My build;OQBCAqwDSDAAAAAAAAA] ";
        if (i % 8 == 1)
            line += u"<p>more";
        lines.push_back(line);
    }
    return lines;
}

} // namespace

int main() {
    ChatFilterTestReset(u"\uFEFF[ChatFilter]\ndarn = Censor\nspamword = Suppress\n");
    const size_t count = bench::Size<size_t>(4096, 64);
    const std::vector<std::u16string> lines = MakeLines(count);
    size_t chars = 0;
    for (const std::u16string& line : lines)
        chars += line.size();

    TArray<char16_t> text(256);
    GmChatLogLinks links;
    const double ours = bench::BestCpuSeconds([&] {
        uint32_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            text.SetCount(0);
            text.Add(lines[i].data(), uint32_t(lines[i].size()));
            text.Add(u'\0');
            const GmChatLogRewriteEnv env = {i % 8 == 1 ? 11u : 0u, 0, 0xFFFFFFFF, BenchCodeType,
                                             BenchDisclaimer, nullptr};
            GmChatLogRewrite(&text, env, &links);
            total += text.Count();
        }
        bench::Keep(total);
    });
    const double copy = bench::BestCpuSeconds([&] {
        uint32_t total = 0;
        for (size_t i = 0; i < count; ++i) {
            text.SetCount(0);
            text.Add(lines[i].data(), uint32_t(lines[i].size()));
            text.Add(u'\0');
            total += text.Count();
        }
        bench::Keep(total);
    });

    std::printf("%zu decoded lines, %zu characters\n", count, chars);
    const double perLine = ours / double(count) * 1e6;
    std::printf("rewrite + filter: %.3f us per line; a full log of 512 lines %.3f ms (%.1f %% of "
                "an 11.1 ms frame)\n",
                perLine, perLine * 512 * 1e-3, perLine * 512 * 1e-3 / 11.1 * 100);
    bench::Table table("chat line rewrite", "klines/s", "plain copy");
    table.Row("rewrite + filter", double(count) / ours * 1e-3, double(count) / copy * 1e-3);
    return 0;
}
