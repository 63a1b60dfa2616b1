// bench-libs: Ui
// bench-sources: tools/gen/uifixture/UiFixtureMotd.cpp
// bench-pkgs: inih
// The message-of-the-day file (archive file 10): our profile parser and the choice of the
// sections for one player, against inih parsing the same file (as UTF-8) with a handler
// that keeps each section's four keys and then matches their flag words the plain way
// (each word against each token without case). Files: one section per region and
// language, and the largest file the client keeps (32,768 bytes).
#include "../tools/gen/uifixture/UiFixtureMotd.h"
#include "BenchUtil.h"
#include "Kv/Ui/Account/ActMotd.h"

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"

#include <ini.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One section's keys as the handler collects them. The strings are copies, because inih's pointers
// refer to its own line buffer and last only for the call.
struct InihSection {
    std::string name, exact, partial, header, text;
};

// Called by inih once per key. A section opens when its name differs from the last one stored, so
// adjacent sections of one name merge, and a repeated key keeps its last value.
int InihHandler(void* user, const char* section, const char* name, const char* value) {
    auto* sections = static_cast<std::vector<InihSection>*>(user);
    if (sections->empty() || sections->back().name != section)
        sections->push_back({section, {}, {}, {}, {}});
    // Taken after the push_back, which may move the elements.
    InihSection& s = sections->back();
    if (!strcasecmp(name, "exact"))
        s.exact = value;
    else if (!strcasecmp(name, "partial"))
        s.partial = value;
    else if (!strcasecmp(name, "header"))
        s.header = value;
    else if (!strcasecmp(name, "text"))
        s.text = value;
    // Non-zero tells inih that the line was handled; zero would count as an error.
    return 1;
}

// The index is the flag's bit number. The null entries hold bits 11 to 15 open so that LocAmerica
// lands on bit 16.
const char* const s_inihTokens[] = {
    "LangEnglish", "LangKorean", "LangFrench", "LangGerman", "LangItalian", "LangSpanish",
    "LangCHT",     "LangCHS",    "LangJPN",    "LangPolish", "LangRussian", nullptr,
    nullptr,       nullptr,      nullptr,      nullptr,      "LocAmerica",  "LocKorea",
    "LocEurope",   "LocCHT",     "LocJPN",     "LocCHS",     "LocCHN",
};

// Turns a list of words split by blanks into bits: "LangGerman LocEurope" gives bits 3 and 18,
// 0x40008. An empty value succeeds with 0; an unknown word fails the whole value, and the caller
// then drops the section.
bool InihFlags(const std::string& value, uint32_t* flags) {
    *flags = 0;
    size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
            ++at;
        size_t end = at;
        while (end < value.size() && value[end] != ' ' && value[end] != '\t')
            ++end;
        // Only blanks were left. Without this exit the empty word would match no token and fail
        // the value.
        if (end == at)
            break;
        bool found = false;
        for (uint32_t bit = 0; bit < std::size(s_inihTokens) && !found; ++bit) {
            const char* token = s_inihTokens[bit];
            const size_t length = token ? std::strlen(token) : 0;
            // Only the token's length is compared, so a word that begins with a token sets its
            // bit.
            if (token && end - at >= length && !strncasecmp(value.c_str() + at, token, length)) {
                *flags |= 1u << bit;
                found = true;
            }
        }
        if (!found)
            return false;
        at = end;
    }
    return true;
}

size_t InihChoose(const std::string& text, uint32_t mask) {
    std::vector<InihSection> sections;
    ini_parse_string(text.c_str(), InihHandler, &sections);
    size_t shown = 0;
    for (const InihSection& s : sections) {
        uint32_t exact, partial;
        if (!strcasecmp(s.name.c_str(), "ChatFilter") || !InihFlags(s.exact, &exact) ||
            !InihFlags(s.partial, &partial))
            continue;
        // Every exact bit must be in the mask, but one partial bit is enough, and an empty list
        // sets no condition. With mask 0x40008, exact 0x8 passes and 0x9 fails, while partial
        // 0x40001 passes through bit 18.
        if ((exact & mask) == exact && (!partial || (partial & mask)))
            shown += 1 + s.header.size() + s.text.size();
    }
    return shown;
}

// The result only shows that something was chosen. It counts other things than InihChoose does, so
// the two are not comparable.
size_t OursChoose(const std::u16string& text, uint32_t mask) {
    HProfile profile = ProfileCreate();
    ProfileParseChars(profile, text.c_str(), uint32_t(text.size()));
    ActMotdList list;
    ActMotdAddSections(profile, mask, &list);
    HandleClose(profile);
    return list.Count() + list.texts.Count();
}

// Joins little-endian byte pairs, so FF FE becomes the mark 0xFEFF, which stays in the text. An
// odd last byte is dropped.
std::u16string MarkedText(const std::vector<uint8_t>& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
    return text;
}

// Drops each mark and writes one "?" for each non-ASCII unit, so the result has one byte per
// remaining unit.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c == 0xFEFF)
            continue;
        if (c < 0x80)
            out.push_back(char(c));
        else
            out += "?";
    }
    return out;
}

} // namespace

int main() {
    struct Case {
        const char* name;
        std::u16string text;
    };
    std::vector<Case> cases = {
        {"a section per region and language",
         MarkedText(uifix::MotdBytes(uifix::MotdRegionsText()))},
        {"largest file (32,768 bytes)",
         MarkedText(uifix::MotdLargeFile(bench::Short() ? 2048 : uifix::MOTD_MAX_BYTES))},
    };
    bench::Table table("Message-of-the-day file: parse and choose the sections for one player",
                       "MB/s", "inih");
    const uint32_t mask = ActMotdMask(2, 3);
    bool measured = false;
    for (const Case& c : cases) {
        const std::string narrow = Utf8(c.text);
        // Both sides are rated by the UTF-16 size, although the peer reads about half as many
        // bytes: 16,384 units count as 0.032768 MB.
        const double megabytes = double(c.text.size() * 2) / 1e6;
        size_t oursKept = 0, peerKept = 0;
        const double ours = bench::BestSeconds([&] { oursKept = OursChoose(c.text, mask); });
        const double peer = bench::BestSeconds([&] { peerKept = InihChoose(narrow, mask); });
        bench::Keep(oursKept);
        bench::Keep(peerKept);
        // One case with positive times and non-empty results on both sides is enough for exit code
        // 0.
        if (ours > 0 && peer > 0 && oursKept && peerKept)
            measured = true;
        table.Row(c.name, megabytes / ours, megabytes / peer);
    }
    return measured ? 0 : 1;
}
