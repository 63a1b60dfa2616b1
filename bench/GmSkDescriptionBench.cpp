// bench-libs: Ui
// bench-pkgs: icu-i18n icu-uc
// A skill's description as the skill cards show it: the whole coded text built (type
// label, body with three number ranges, attribute line: three-parameter patterns nested
// two deep) and decoded from cached strings, against ICU's MessageFormat formatting the
// same texts from prepared patterns of the same shape.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "BenchUtil.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextContext.h"
#include "Kv/Const/ConstAttrib.h"
#include "Kv/Ui/Game/GmSkHelpers.h"

#include <unicode/fieldpos.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

namespace {

constexpr int BENCH_SK_TEXTS = 2000;

// Summing something from each result into a variable that is handed to bench::Keep at the end
// stops the optimiser from dropping the work being timed.
uint64_t s_benchSkSink = 0;
std::u16string s_benchSkLast;

// The timed callback reads one character only, so the cost of copying the text is not charged to
// our side.
void BenchSkResult(uintptr_t, const char16_t* text) {
    s_benchSkSink += text[0];
}
// The comparison needs the whole text after TextReleaseBuffers has run, so this callback takes its
// own copy.
void BenchSkKeep(uintptr_t, const char16_t* text) {
    s_benchSkLast = text;
}
// Requests lead nowhere: each string a description uses must have been put into the cache with
// BenchSkStore beforehand.
void BenchSkDownload(uint32_t) {}

// Builds a cache record: three 16-bit header fields, the first being the record's size in bytes
// with the header included, then the UTF-16 text without its terminator. "Spell" gives 6 + 5 * 2 =
// 16 bytes. As the size field has 16 bits, a text may have at most 32764 characters.
void BenchSkStore(TextContext* context, uint32_t id, const char16_t* text) {
    const size_t chars = std::char_traits<char16_t>::length(text);
    std::vector<uint8_t> record(6 + chars * 2);
    const uint16_t header[3] = {uint16_t(record.size()), 0, 16};
    std::memcpy(record.data(), header, 6);
    std::memcpy(record.data() + 6, text, chars * 2);
    context->cache.StoreString(LANGUAGE_ENGLISH, id, record.data());
}

} // namespace

int main() {
    TextStartup();
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextContext* context = TextContextGet();
    TextSetDownloadProc(BenchSkDownload, 1u << 17);
    static const char16_t s_path[] = {0x101, 0x100, 0};
    const char16_t* paths[] = {s_path};
    TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);

    ConstSkill skill{};
    skill.id = 42;
    skill.type = 3;
    skill.attribute = 5;
    skill.combo = 48;
    skill.linkedSkill = SKILLS;
    // These pairs appear again as literals in icuDescription, as does the attribute's name, so
    // change both places together. The equal pair 7, 7 exercises the single-number case, the other
    // two the range case.
    skill.scaled[0] = 10, skill.scaled[1] = 40;
    skill.scaled[2] = 7, skill.scaled[3] = 7;
    skill.value2[0] = 5, skill.value2[1] = 20;
    skill.description = 24001;
    BenchSkStore(context, 876, u"%str1%. %str2% %str3%");
    BenchSkStore(context, 24001,
                 u"Deals %str1% damage, heals %str2% Health, lasts %str3% seconds.");
    BenchSkStore(context, 956, u"Spell");
    BenchSkStore(context, 878, u"(%str1%)");
    BenchSkStore(context, ConstAttribGetName(5), u"Fire Magic");
    BenchSkStore(context, 4, u"%num1%");
    // No colour tag is stored here, while ICU's range pattern carries one; the texts only compare
    // equal if our built description supplies the same tag.
    BenchSkStore(context, 859, u"%num1%...%num2%");
    BenchSkStore(context, 8, u"%str1%");

    // ICU constructors do nothing once the status holds a failure, so one check after the last
    // pattern covers all five.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale& english = icu::Locale::getEnglish();
    icu::MessageFormat range(icu::UnicodeString(u"<c=#8fff8f>{0,number,#}...{1,number,#}</c>"),
                             english, status);
    icu::MessageFormat one(icu::UnicodeString(u"{0,number,#}"), english, status);
    icu::MessageFormat body(
        icu::UnicodeString(u"Deals {0} damage, heals {1} Health, lasts {2} seconds."), english,
        status);
    icu::MessageFormat line(icu::UnicodeString(u"({0})"), english, status);
    icu::MessageFormat whole(icu::UnicodeString(u"{0}. {1} {2}"), english, status);
    if (U_FAILURE(status)) {
        std::printf("ICU MessageFormat: %s\n", u_errorName(status));
        return 1;
    }
    auto format = [](icu::MessageFormat& f, std::initializer_list<icu::Formattable> args) {
        icu::UnicodeString out;
        icu::FieldPosition ignore(icu::FieldPosition::DONT_CARE);
        UErrorCode error = U_ZERO_ERROR;
        f.format(args.begin(), int32_t(args.size()), out, ignore, error);
        return out;
    };
    // Formats from the inside out: numbers into ranges, ranges into the body, then type, body and
    // attribute line into the whole. The scaling by ConstSkillScale is done on each call, so it
    // counts towards ICU's time.
    auto icuDescription = [&](uint32_t high) {
        auto value = [&](uint32_t a, uint32_t b) {
            const int32_t p = int32_t(ConstSkillScale(0, a, b)),
                          q = int32_t(ConstSkillScale(high, a, b));
            // The choice depends on the pair, not on the scaled results: 10, 40 takes the range
            // pattern even at rank 0, where both ends come out the same.
            if (a == b)
                return format(one, {icu::Formattable(q)});
            return format(range, {icu::Formattable(p), icu::Formattable(q)});
        };
        const icu::UnicodeString text =
            format(body, {icu::Formattable(value(10, 40)), icu::Formattable(value(7, 7)),
                          icu::Formattable(value(5, 20))});
        const icu::UnicodeString attrib = format(line, {icu::Formattable(u"Fire Magic")});
        return format(
            whole, {icu::Formattable(u"Spell"), icu::Formattable(text), icu::Formattable(attrib)});
    };

    // Both give the same texts.
    for (uint32_t high : {1u, 7u, 12u}) {
        TextDecode(GmSkBuildDescriptionFor(skill, 0, high, false, false), BenchSkKeep, 0);
        TextReleaseBuffers();
        const icu::UnicodeString peer = icuDescription(high);
        // ICU's buffer need not be zero-terminated, so the length is passed explicitly.
        const std::u16string theirs(reinterpret_cast<const char16_t*>(peer.getBuffer()),
                                    size_t(peer.length()));
        if (theirs != s_benchSkLast) {
            std::printf("texts differ for rank %u:\n", high);
            const std::u16string* both[] = {&s_benchSkLast, &theirs};
            for (const std::u16string* s : both) {
                for (char16_t c : *s)
                    std::putchar(c < 128 ? char(c) : '?');
                std::putchar('\n');
            }
            return 1;
        }
    }

    const int texts = bench::Size(BENCH_SK_TEXTS, 4);
    auto ours = [&] {
        for (int k = 0; k < texts; ++k) {
            // The upper rank cycles through 0 to 15, so successive texts differ in their numbers;
            // ICU's loop below uses the same sequence.
            TextDecode(GmSkBuildDescriptionFor(skill, 0, uint32_t(k % 16), false, false),
                       BenchSkResult, 0);
            TextReleaseBuffers();
        }
    };
    // One untimed pass first, so that first-use costs stay out of the measurement.
    ours();
    const double oursSeconds = bench::BestSeconds(ours);
    const double peerSeconds = bench::BestSeconds([&] {
        for (int k = 0; k < texts; ++k)
            s_benchSkSink += icuDescription(uint32_t(k % 16)).charAt(0);
    });

    bench::Table table("Skill descriptions: built and decoded", "K texts/s", "ICU MessageFormat");
    table.Row("build + decode", texts / oursSeconds / 1e3, texts / peerSeconds / 1e3);
    std::printf("ours: %.2f us per description (budget 100 us)\n", oursSeconds / texts * 1e6);
    bench::Keep(s_benchSkSink);
    PropContextDestroy(PropContextGet());
    // Exceeding 100 us per description fails the run, except in short mode, where the time is not
    // judged. For example, 2000 texts in 0.01 s are 5 us each and pass.
    return oursSeconds / texts * 1e6 <= 100.0 || bench::Short() ? 0 : 1;
}
