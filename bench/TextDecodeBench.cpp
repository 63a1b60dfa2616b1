// bench-libs: Text
// bench-pkgs: icu-i18n icu-uc
// Decoding cached strings: 10,000 decodes of "%num1% sword[s]" (a number with digit
// separators and a plural ending) with the number changing, each encoded, decoded and
// delivered to a result procedure, against ICU's MessageFormat with a plural select
// formatting the same texts from a prepared pattern.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextContext.h"

#include <unicode/fieldpos.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

namespace {

// Caches one pattern string, prepares the matching ICU pattern, checks that both give equal texts
// for four numbers, then times both over changing numbers. TextDecode hands its text to a
// callback: BenchDecodeKeep stores it for the check, BenchDecodeResult only reads it while timing.
// Startup, property context, language files and the cached string must be in place before the
// first decode, and a failed check ends the program before anything is timed.
constexpr int BENCH_DECODES = 10000;
constexpr uint32_t BENCH_DECODE_ID = 5;

uint64_t s_benchDecodeSink = 0;
std::u16string s_benchDecodeLast;

void BenchDecodeResult(uintptr_t, const char16_t* text) {
    s_benchDecodeSink += text[0];
}
// Copies the text, so the comparison can still read it after TextReleaseBuffers.
void BenchDecodeKeep(uintptr_t, const char16_t* text) {
    s_benchDecodeLast = text;
}
void BenchDecodeDownload(uint32_t) {}

// The product peaks at 9999 * 7919 = 79,182,081, well inside 32 bits. k = 253 gives 2,003,507,
// which wraps to 3507.
uint32_t BenchDecodeNumber(int k) {
    return uint32_t(k) * 7919u % 2000000u; // 1 and plenty of separators among them
}

} // namespace

int main() {
    TextStartup();
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextContext* context = TextContextGet();

    // The string, cached as a string file would leave it.
    TextSetDownloadProc(BenchDecodeDownload, 64);
    static const char16_t s_path[] = {0x101, 0x100, 0};
    const char16_t* paths[] = {s_path};
    TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
    const char16_t text[] = u"%num1% sword[s]";
    // The record is a 6-byte header and the text without its terminator: 15 characters make 30
    // bytes, so 36 in all. The first header word holds that full size, header included.
    std::vector<uint8_t> record(6 + sizeof(text) - 2);
    const uint16_t header[3] = {uint16_t(record.size()), 0, 16};
    std::memcpy(record.data(), header, 6);
    std::memcpy(record.data() + 6, text, sizeof(text) - 2);
    context->cache.StoreString(LANGUAGE_ENGLISH, BENCH_DECODE_ID, record.data());

    UErrorCode status = U_ZERO_ERROR;
    // Parsed once, outside the timed loop. The # prints the plural's number with the locale's
    // grouping, which supplies the separators.
    icu::MessageFormat format(icu::UnicodeString(u"{0, plural, one {# sword} other {# swords}}"),
                              icu::Locale::getEnglish(), status);
    if (U_FAILURE(status)) {
        std::printf("ICU MessageFormat: %s\n", u_errorName(status));
        return 1;
    }
    // ICU appends to the string it is given, so callers pass an empty one. The cast to int32_t
    // holds because the numbers stay below 2,000,000.
    auto icuFormat = [&](uint32_t n, icu::UnicodeString* out) {
        icu::Formattable args[] = {icu::Formattable(int32_t(n))};
        icu::FieldPosition ignore(icu::FieldPosition::DONT_CARE);
        UErrorCode error = U_ZERO_ERROR;
        format.format(args, 1, *out, ignore, error);
    };

    // Both give the same texts.
    for (uint32_t n : {1u, 2u, 1234u, 1999999u}) {
        // The four numbers cover the singular, a plain plural, one separator and two separators;
        // the last is also the top of BenchDecodeNumber's range.
        const TextParam params[] = {TextParamNumber(1, n), TEXT_PARAM_END};
        // s_benchDecodeLast is read just below, so the check relies on a cached string being
        // delivered before TextDecode returns.
        TextDecode(TextEncodeIdParams(BENCH_DECODE_ID, params), BenchDecodeKeep, 0);
        TextReleaseBuffers();
        icu::UnicodeString peer;
        icuFormat(n, &peer);
        const std::u16string theirs(reinterpret_cast<const char16_t*>(peer.getBuffer()),
                                    size_t(peer.length()));
        if (theirs != s_benchDecodeLast) {
            std::printf("texts differ for %u\n", n);
            return 1;
        }
    }

    auto ours = [&] {
        for (int k = 0; k < BENCH_DECODES; ++k) {
            const TextParam params[] = {TextParamNumber(1, BenchDecodeNumber(k)), TEXT_PARAM_END};
            TextDecode(TextEncodeIdParams(BENCH_DECODE_ID, params), BenchDecodeResult, 0);
            // Releasing after every 16 encodes keeps few buffers in use. 10,000 is a multiple of
            // 16, so the release after the loop matters only if the count changes.
            if (k % 16 == 15)
                TextReleaseBuffers();
        }
        TextReleaseBuffers();
    };
    // An untimed run first, so that records created while warming up are not in the count taken
    // around the timed runs.
    ours();
    const uint32_t recordsBefore = context->decodeAllocCount;
    const double oursSeconds = bench::BestSeconds(ours);
    const uint32_t recordsAfter = context->decodeAllocCount;
    const double peerSeconds = bench::BestSeconds([&] {
        for (int k = 0; k < BENCH_DECODES; ++k) {
            icu::UnicodeString out;
            icuFormat(BenchDecodeNumber(k), &out);
            s_benchDecodeSink += out.charAt(0);
        }
    });

    bench::Table table("10,000 cached decodes: number and plural ending", "K texts/s",
                       "ICU MessageFormat");
    table.Row("encode + decode", BENCH_DECODES / oursSeconds / 1e3,
              BENCH_DECODES / peerSeconds / 1e3);
    std::printf("decode records created during the timed runs: %u\n", recordsAfter - recordsBefore);
    bench::Keep(s_benchDecodeSink);
    PropContextDestroy(PropContextGet());
    return 0;
}
