// bench-libs: Text
// Coded strings: TextEncodeIdParams in frames of 16 results (released each frame,
// as the UI root does), against building the same words in a fresh std::u16string
// per result; and lenient validation of a 1 MB run of coded strings, against a plain
// scan for their terminators. Also shows that steady-state frames allocate nothing
// (every result is validated strictly, as the encoder must, which the peer skips).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextParser.h"

namespace {

constexpr int BENCH_TEXT_FRAME = 16; // the pool keeps 16 spare buffers
constexpr int BENCH_TEXT_FRAMES = 6250;

// The same words as the encoder writes for these parameters, in a new string.
std::u16string BenchTextEncodeNaive(uint32_t id, uint32_t number, const char16_t* name) {
    std::u16string out;
    auto value = [&out](uint32_t v) {
        if (v >= TEXT_VALUE_RADIX) {
            uint64_t f = TEXT_VALUE_RADIX;
            while (v / f >= TEXT_VALUE_RADIX)
                f *= TEXT_VALUE_RADIX;
            for (; f > 1; f /= TEXT_VALUE_RADIX)
                out += char16_t((v / f) % TEXT_VALUE_RADIX + 0x8100);
        }
        out += char16_t(v % TEXT_VALUE_RADIX + 0x100);
    };
    value(id);
    out += char16_t(0x101);
    value(number);
    out += char16_t(0x107);
    for (; *name; ++name) {
        if (*name == u'[' || *name == u']' || *name == u'\\')
            out += u'\\';
        out += *name;
    }
    out += char16_t(1);
    return out;
}

} // namespace

int main() {
    TextStartup();
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextContext* context = TextContextGet();

    bench::Table encode("TextEncodeIdParams (id, number, 8-character name)", "Mops/s",
                        "new u16string");
    uint64_t sink = 0;
    auto frames = [&] {
        for (int frame = 0; frame < BENCH_TEXT_FRAMES; ++frame) {
            for (int k = 0; k < BENCH_TEXT_FRAME; ++k) {
                const TextParam params[] = {TextParamNumber(1, uint32_t(k) * 977),
                                            TextParamText(7, u"Aria[b]n"), TEXT_PARAM_END};
                sink += TextEncodeIdParams(uint32_t(frame * 131 + k), params)[0];
            }
            TextReleaseBuffers();
        }
    };
    frames(); // warm: the pool reaches its steady size
    const uint32_t allocsBefore = context->bufferAllocCount;
    const double ours = bench::BestSeconds(frames);
    const uint32_t allocsAfter = context->bufferAllocCount;
    const double naive = bench::BestSeconds([&] {
        for (int frame = 0; frame < BENCH_TEXT_FRAMES; ++frame) {
            for (int k = 0; k < BENCH_TEXT_FRAME; ++k)
                sink += BenchTextEncodeNaive(uint32_t(frame * 131 + k), uint32_t(k) * 977,
                                             u"Aria[b]n")[0];
        }
    });
    const double ops = double(BENCH_TEXT_FRAME) * BENCH_TEXT_FRAMES;
    encode.Row("encode", ops / ours / 1e6, ops / naive / 1e6);
    std::printf("buffers created during the timed frames: %u (pool kept %u free)\n",
                allocsAfter - allocsBefore, context->m_freeCount);

    // 1 MB of coded strings with parameters, segments and literal elements.
    std::vector<char16_t> corpus;
    std::vector<size_t> starts;
    for (uint32_t k = 0; corpus.size() * 2 < (1u << 20); ++k) {
        const TextParam inner[] = {TextParamNumber(2, k), TEXT_PARAM_END};
        const TextParam params[] = {TextParamNumber(1, k * 40000u),
                                    TextParamText(8, u"a longer literal parameter"),
                                    TextParamText(10, TextEncodeIdParams(k + 7, inner)),
                                    TEXT_PARAM_END};
        const char16_t* coded = TextEncodeIdParams(k, params);
        starts.push_back(corpus.size());
        for (const char16_t* w = coded;; ++w) {
            corpus.push_back(*w);
            if (!*w)
                break;
        }
        TextReleaseBuffers();
    }
    const double bytes = double(corpus.size()) * 2;
    bench::Table validate("Lenient validation of 1 MB of coded strings", "MB/s", "terminator scan");
    const double valid = bench::BestSeconds([&] {
        for (size_t start : starts)
            sink += TextValidateCoded(corpus.data() + start);
    });
    const double scan = bench::BestSeconds([&] {
        for (size_t start : starts) {
            const char16_t* w = corpus.data() + start;
            while (*w)
                ++w;
            sink += uintptr_t(w);
        }
    });
    validate.Row("validate", bytes / valid / 1e6, bytes / scan / 1e6);
    bench::Keep(sink);
    PropContextDestroy(PropContextGet());
    return 0;
}
