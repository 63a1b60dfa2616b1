// bench-libs: Ui Net Base
// bench-pkgs: icu-uc
// The chat window checks the message edit's text on every keystroke: one check of a
// full line (121 characters of mixed scripts) must stay well under 50 µs. Ours: the
// chat text check (script range per character, then the territory's rule) and its
// per-character script classification; peer: ICU's script of each character
// (uscript_getScript) over the same lines, classification only.
#include "Base/Services/Char.h"
#include "BenchUtil.h"
#include "Kv/Ui/Game/Chat/GmChatCompose.h"

#include <unicode/uscript.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace {

// Lines of 121 characters drawn from Latin, accented Latin, Cyrillic, Greek, kana,
// hangul, ideographs, digits and punctuation, in runs as players type them.
std::vector<char16_t> MakeLines(size_t lines) {
    const char16_t starts[] = {u'a',   0x00E0, 0x0430, 0x03B1, 0x3042,
                               0x30A2, 0xAC00, 0x4E00, u'0',   u'!'};
    const uint32_t spans[] = {26, 32, 32, 24, 80, 80, 2000, 4000, 10, 15};
    std::mt19937 random(7);
    std::vector<char16_t> out;
    for (size_t line = 0; line < lines; ++line) {
        size_t length = 0;
        while (length < GM_CHAT_MESSAGE_MAX) {
            const size_t script = random() % std::size(starts);
            for (size_t run = 1 + random() % 8; run && length < GM_CHAT_MESSAGE_MAX;
                 --run, ++length)
                out.push_back(char16_t(starts[script] + random() % spans[script]));
        }
    }
    return out;
}

} // namespace

int main() {
    const size_t lines = bench::Size<size_t>(2000, 20);
    const std::vector<char16_t> corpus = MakeLines(lines);
    const size_t chars = corpus.size();

    char16_t checked[GM_CHAT_COMPOSED_MAX];
    uint32_t marks[GM_CHAT_MESSAGE_MAX];
    const double check = bench::BestCpuSeconds([&] {
        for (size_t line = 0; line < lines; ++line) {
            const GmChatCheck result = GmChatValidateText(
                &corpus[line * GM_CHAT_MESSAGE_MAX], GM_CHAT_MESSAGE_MAX, 3, false, checked, marks);
            bench::Keep(result.failureFlags);
        }
    });
    const double ours = bench::BestCpuSeconds([&] {
        int sum = 0;
        for (char16_t ch : corpus)
            sum += CharGetScriptRange(ch);
        bench::Keep(sum);
    });
    const double icu = bench::BestCpuSeconds([&] {
        int sum = 0;
        for (char16_t ch : corpus) {
            UErrorCode status = U_ZERO_ERROR;
            sum += int(uscript_getScript(ch, &status));
        }
        bench::Keep(sum);
    });
    const double icuLine = bench::BestCpuSeconds([&] {
        int sum = 0;
        for (size_t line = 0; line < lines; ++line)
            for (size_t i = 0; i < GM_CHAT_MESSAGE_MAX; ++i) {
                UErrorCode status = U_ZERO_ERROR;
                sum += int(uscript_getScript(corpus[line * GM_CHAT_MESSAGE_MAX + i], &status));
            }
        bench::Keep(sum);
    });

    std::printf("%zu lines of %u characters\n", lines, GM_CHAT_MESSAGE_MAX);
    const double perCheck = check / double(lines) * 1e6;
    std::printf("one keystroke's check of 121 characters: %.3f us (limit 50 us)%s\n", perCheck,
                perCheck <= 50.0 || bench::Short() ? "" : "  OVER THE LIMIT");
    bench::Table table("script classification", "Mchar/s", "ICU");
    table.Row("per character", double(chars) / ours * 1e-6, double(chars) / icu * 1e-6);
    table.Row("whole check vs ICU classification", double(chars) / check * 1e-6,
              double(chars) / icuLine * 1e-6);
    return 0;
}
