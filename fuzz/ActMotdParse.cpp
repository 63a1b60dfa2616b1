// fuzz-libs: Ui
// The message-of-the-day file (archive file 10) as the auth server sends it, turned into
// text as the file layer does (a UTF-16 mark in either byte order, else 8-bit text up to
// its first zero, an odd last byte dropped): choosing the announcements for a few
// players never crashes or hangs, every literal text is one the coded texts accept, the
// file gives at most one item per section, and the two weekly items always come last.
#include "Kv/Ui/Account/ActMotd.h"

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Engine/Text/Text.h"
#include "FuzzCheck.h"

#include <vector>

namespace {

std::vector<char16_t> MotdFuzzText(const uint8_t* data, size_t size) {
    std::vector<char16_t> text = {0xFEFF};
    const bool little = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    const bool big = size >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    if (little || big) {
        for (size_t i = 2; i + 1 < size; i += 2)
            text.push_back(little ? char16_t(data[i] | data[i + 1] << 8)
                                  : char16_t(data[i] << 8 | data[i + 1]));
        return text;
    }
    for (size_t i = 0; i < size && data[i]; ++i)
        text.push_back(char16_t(data[i]));
    return text;
}

void MotdFuzzCheckText(const char16_t* text) {
    for (; *text; ++text)
        FuzzCheck(*text >= STRING_CHAR_FIRST);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The client API stores at most 32,768 bytes.
    if (size > 32768)
        return 0;
    const std::vector<char16_t> text = MotdFuzzText(data, size);
    HProfile profile = ProfileCreate();
    ProfileParseChars(profile, text.data(), uint32_t(text.size()));
    uint32_t sections = 0;
    HProfSectionEnum names = ProfileEnumSections(profile);
    while (ProfileEnumSectionNext(names))
        ++sections;
    HandleClose(names);

    const struct {
        int32_t region;
        uint32_t language;
    } players[] = {{-1, 0}, {2, 3}, {6, 10}, {1000, 100}};
    // 2027-01-01 12:00 (a seasonal row applies) and the week that turns then.
    constexpr uint32_t seconds = 820497600u;
    for (const auto& player : players) {
        ActMotdList list;
        ActMotdBuild(profile, ActMotdMask(player.region, player.language), seconds, seconds / 60,
                     &list);
        FuzzCheck(list.Count() >= 3 && list.Count() <= sections + 3);
        uint32_t literal = 0;
        for (uint32_t i = 0; i < list.Count(); ++i) {
            const ActMotdEntry& entry = list.entries[i];
            if (entry.headerId != ACT_MOTD_TEXT_LITERAL) {
                FuzzCheck(i >= literal);
                continue;
            }
            FuzzCheck(i == literal++);
            FuzzCheck(entry.bodyId == ACT_MOTD_TEXT_LITERAL);
            FuzzCheck(entry.headerAt < list.texts.Count() && entry.bodyAt < list.texts.Count());
            MotdFuzzCheckText(list.Header(i));
            MotdFuzzCheckText(list.Body(i));
        }
        FuzzCheck(list.Count() - literal == 3);
        FuzzCheck(list.entries[list.Count() - 1].headerId >= 100057 &&
                  list.entries[list.Count() - 2].headerId >= 100069);
        FuzzCheck(!list.texts.Count() || list.texts[list.texts.Count() - 1] == 0);
    }
    HandleClose(profile);
    return 0;
}
