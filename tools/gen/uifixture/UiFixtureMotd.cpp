/*
 * Builds message-of-the-day files in memory whose content depends on nothing but the arguments.
 * Text is put together as UTF-16 sections, a bracketed name and then key=value lines, and
 * MotdBytes turns it into file bytes last. MotdRegionsText leaves that step to its caller;
 * MotdLargeFile takes it itself because it has to hit a byte count.
 */
#include "UiFixtureMotd.h"

#include <initializer_list>
#include <string_view>

namespace uifix {

namespace {

// A position in this table and the next is the number used in section names: R2L3 asks for
// LocEurope LangGerman.
const char16_t* const s_uiFixMotdLanguages[] = {
    u"LangEnglish", u"LangKorean", u"LangFrench", u"LangGerman", u"LangItalian", u"LangSpanish",
    u"LangCHT",     u"LangCHS",    u"LangJPN",    u"LangPolish", u"LangRussian",
};
const char16_t* const s_uiFixMotdRegions[] = {
    u"LocAmerica", u"LocKorea", u"LocEurope", u"LocCHT", u"LocJPN", u"LocCHS", u"LocCHN",
};

// Appends the pieces in order (GCC 12 warns falsely about operator+ chains at -O3).
void UiFixMotdAppend(std::u16string* out, std::initializer_list<std::u16string_view> parts) {
    for (std::u16string_view part : parts)
        out->append(part.data(), part.size());
}

std::u16string UiFixMotdNumber(uint32_t value) {
    char16_t digits[12];
    size_t count = 0;
    // Digits come out lowest first and are read back in reverse. The test stands at the end so
    // that 0 still yields one digit; a 32-bit value needs at most 10.
    do {
        digits[count++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value);
    std::u16string out;
    while (count)
        out.push_back(digits[--count]);
    return out;
}

} // namespace

std::vector<uint8_t> MotdBytes(const std::u16string& text, bool mark) {
    std::vector<uint8_t> out;
    if (mark) {
        out.push_back(0xFF);
        out.push_back(0xFE);
    }
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

std::u16string MotdRegionsText() {
    std::u16string text = u"[ChatFilter]\r\nexact=LangEnglish\r\nheader=not shown\r\n";
    // 7 and 11 are the lengths of the two tables, giving 77 sections; a longer table needs its
    // bound raised here.
    for (uint32_t region = 0; region < 7; ++region) {
        for (uint32_t language = 0; language < 11; ++language) {
            std::u16string name;
            UiFixMotdAppend(&name,
                            {u"R", UiFixMotdNumber(region), u"L", UiFixMotdNumber(language)});
            UiFixMotdAppend(&text, {u"[", name, u"]\r\nexact=", s_uiFixMotdRegions[region], u" ",
                                    s_uiFixMotdLanguages[language], u"\r\nheader=", name,
                                    u"\r\ntext=\"For <b>", name, u"</b> only.\"\r\n"});
        }
    }
    text += u"[All]\r\nheader=Everybody\r\ntext=\"For all, see <a=1 "
            u"text=https://example.org/news>the news</a>.\"\r\n";
    return text;
}

std::vector<uint8_t> MotdLargeFile(uint32_t bytes) {
    std::u16string text;
    for (uint32_t section = 0;; ++section) {
        const std::u16string number = UiFixMotdNumber(section);
        std::u16string next;
        UiFixMotdAppend(&next,
                        {u"[Large", number,
                         u"]\r\npartial=LocAmerica LocEurope\tLocKorea LangGerman "
                         u"LangEnglishPlus\r\nheader=Announcement ",
                         number, u"\r\ntext=\"A long body with <a=1 text=https://example.org/",
                         number, u">a link</a> and words, words, words to fill the file.\"\r\n"});
        // The 2 is the byte-order mark, and 64 bytes are kept back for the padding line.
        if (2 + 2 * (text.size() + next.size()) + 64 > bytes)
            break;
        text += next;
    }
    // A comment fills the rest; an odd byte count ends with half a character.
    const uint32_t used = uint32_t(2 + 2 * text.size());
    std::vector<uint8_t> out = MotdBytes(text);
    if (used + 6 <= bytes) {
        std::u16string pad = u";";
        // For 101 bytes no section fits: the mark and 49 characters make 100, and the loop below
        // adds the last byte.
        while (2 + 2 * (text.size() + pad.size()) + 2 <= bytes)
            pad += u'x';
        text += pad;
        out = MotdBytes(text);
    }
    while (out.size() < bytes)
        out.push_back(u'x');
    // Shortens the mark itself when fewer than 2 bytes are asked for.
    out.resize(bytes);
    return out;
}

} // namespace uifix
