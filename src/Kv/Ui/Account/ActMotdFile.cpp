/*
 * Chooses the announcements to show and collects them, in order, in an ActMotdList. File sections
 * are filtered by comparing their flag words with a mask of the player's region and language;
 * seasonal rows are tested against the current time, and weekly rows are looked up by the ids of
 * the current rotations. Each source only appends to the list. Literal texts from the file go into
 * one shared character pool and entries refer to them by offset, while the other two sources add
 * plain text ids.
 */
#include "Kv/Ui/Account/ActMotd.h"

#include "Kv/Const/ConstChar.h"

#include "Engine/Text/Text.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Base/Services/TokenTable.h"

#include <iterator>

namespace {

const TokenDef s_actMotdTokens[] = {
    {u"LangEnglish", ACT_MOTD_LANG_ENGLISH}, {u"LangKorean", ACT_MOTD_LANG_KOREAN},
    {u"LangFrench", ACT_MOTD_LANG_FRENCH},   {u"LangGerman", ACT_MOTD_LANG_GERMAN},
    {u"LangItalian", ACT_MOTD_LANG_ITALIAN}, {u"LangSpanish", ACT_MOTD_LANG_SPANISH},
    {u"LangCHT", ACT_MOTD_LANG_CHT},         {u"LangCHS", ACT_MOTD_LANG_CHS},
    {u"LangJPN", ACT_MOTD_LANG_JPN},         {u"LangPolish", ACT_MOTD_LANG_POLISH},
    {u"LangRussian", ACT_MOTD_LANG_RUSSIAN}, {u"LocAmerica", ACT_MOTD_LOC_AMERICA},
    {u"LocKorea", ACT_MOTD_LOC_KOREA},       {u"LocEurope", ACT_MOTD_LOC_EUROPE},
    {u"LocCHT", ACT_MOTD_LOC_CHT},           {u"LocJPN", ACT_MOTD_LOC_JPN},
    {u"LocCHS", ACT_MOTD_LOC_CHS},           {u"LocCHN", ACT_MOTD_LOC_CHN},
};

// Builds the table on first use; a hash length of 0 means it is not built yet. Nothing locks this,
// which relies on the game thread being the only caller.
const CTokenTable& ActMotdTokens() {
    static CTokenTable s_table;
    if (!s_table.HashLength())
        s_table.Build(uint32_t(std::size(s_actMotdTokens)), s_actMotdTokens);
    return s_table;
}

// Seasonal windows of the year Y of the current time, whole hours, UTC.
struct ActMotdSeason {
    uint8_t startMonth, startDay, startHour;
    uint8_t endMonth, endDay, endHour;
    // Set for a window that runs over New Year: its end is then computed in year Y + 1.
    bool endNextYear;
    uint32_t headerId, bodyId;
};
// Rows may overlap, and each that matches is added in table order: 20 October gives 99855 and then
// 99853. The New Year window needs two rows with the same texts, because Y changes in the middle:
// the December row covers it up to the year's end, the 1 January row after that.
const ActMotdSeason s_actMotdSeasons[] = {
    {1, 24, 20, 2, 7, 20, false, 99835, 99836},   {6, 20, 19, 7, 4, 19, false, 99845, 99846},
    {10, 11, 19, 11, 2, 20, false, 99855, 99856}, {12, 12, 20, 1, 2, 20, true, 99859, 99860},
    {1, 1, 0, 1, 2, 20, false, 99859, 99860},     {3, 7, 19, 3, 21, 19, false, 99837, 99838},
    {4, 1, 7, 4, 2, 7, false, 99839, 99840},      {4, 3, 19, 4, 17, 19, false, 99841, 99842},
    {4, 15, 19, 5, 6, 19, false, 99843, 79553},   {7, 17, 19, 7, 31, 19, false, 99847, 99848},
    {8, 18, 19, 9, 1, 19, false, 99849, 99850},   {9, 6, 19, 9, 20, 19, false, 99851, 99852},
    {10, 1, 7, 11, 1, 8, false, 99853, 99854},    {11, 14, 20, 11, 28, 20, false, 99857, 99858},
};

// Ties a rotation's id to its texts; an id that has no row is logged and shows nothing.
struct ActMotdWeekly {
    uint32_t id, headerId, bodyId;
};
const ActMotdWeekly s_actMotdWeeklyA[] = {
    {24, 100075, 100076},  {12, 100069, 100070},  {25, 100073, 100074},
    {23, 100081, 100082},  {128, 100085, 100086}, {129, 100079, 100080},
    {130, 100071, 100072}, {131, 100077, 100078}, {132, 100083, 100084},
};
const ActMotdWeekly s_actMotdWeeklyB[] = {
    {28, 100057, 100058}, {9, 100065, 100066}, {14, 100063, 100064},
    {92, 100067, 100068}, {6, 100059, 100060}, {30, 100061, 100062},
};

void ActMotdAddIds(ActMotdList* list, uint32_t headerId, uint32_t bodyId) {
    // The offsets are unused here: Header and Body read them only for ACT_MOTD_TEXT_LITERAL.
    list->entries.Add({headerId, bodyId, 0, 0});
}

// Adds a literal to the pool: the values of a key joined as they stood (the profile
// splits a value at its commas), characters below the coded texts' literal range (a
// tab, control characters) as blanks.
uint32_t ActMotdAddText(ActMotdList* list, HProfile profile, const char16_t* section,
                        const char16_t* key) {
    // An offset, not a pointer, because the pool may move as it grows.
    const uint32_t at = list->texts.Count();
    for (uint32_t index = 0;; ++index) {
        const char16_t* value = ProfileGetString(profile, section, key, nullptr, index);
        if (!value)
            break;
        // The values "Hello" and "world" become "Hello, world".
        if (index) {
            list->texts.Add(u',');
            list->texts.Add(u' ');
        }
        for (const char16_t* c = value; *c; ++c)
            list->texts.Add(*c < STRING_CHAR_FIRST ? u' ' : *c);
    }
    // Added even when the key is missing, so the offset always leads to a terminated, possibly
    // empty, string.
    list->texts.Add(u'\0');
    return at;
}

// Every value of the key (a comma splits the words of one into several) into one word.
bool ActMotdKeyFlags(HProfile profile, const char16_t* section, const char16_t* key,
                     uint32_t* flags) {
    *flags = 0;
    // Values are read by index until there are no more. A missing key ends at once with flags 0
    // and success, which sets no condition on the section.
    for (uint32_t index = 0;; ++index) {
        const char16_t* value = ProfileGetString(profile, section, key, nullptr, index);
        if (!value)
            return true;
        uint32_t bits;
        if (!ActMotdParseFlags(value, &bits)) {
            *flags = 0;
            // One bad value rejects the key, even if earlier values were good, and the caller then
            // skips the section.
            return false;
        }
        *flags |= bits;
    }
}

// Seconds since 2001 of a date of the year; false when the date does not convert.
bool ActMotdSeconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t* seconds) {
    const OsTimeDesc desc = {year, month, day, 0, hour, 0, 0};
    const uint64_t fileTime = OsTimeFromDesc(&desc);
    // Also keeps the unsigned subtraction below from wrapping for a date before the epoch.
    if (fileTime < TIME_EPOCH_FILE_TIME)
        return false;
    const uint64_t value = (fileTime - TIME_EPOCH_FILE_TIME) / TIME_FILE_TIME_PER_SECOND;
    // 32 bits of seconds reach about 136 years past 2001; a later date is refused instead of being
    // cut.
    if (value > UINT32_MAX)
        return false;
    *seconds = uint32_t(value);
    return true;
}

} // namespace

// A literal's pointer leads into the pool and holds only until more text is added. The index must
// be below Count().
const char16_t* ActMotdList::Header(uint32_t index) const {
    const ActMotdEntry& entry = entries[index];
    return entry.headerId == ACT_MOTD_TEXT_LITERAL ? texts.Ptr() + entry.headerAt : u"";
}

const char16_t* ActMotdList::Body(uint32_t index) const {
    const ActMotdEntry& entry = entries[index];
    return entry.bodyId == ACT_MOTD_TEXT_LITERAL ? texts.Ptr() + entry.bodyAt : u"";
}

bool ActMotdParseFlags(const char16_t* value, uint32_t* flags) {
    *flags = 0;
    if (!value)
        return true;
    // The bits are gathered in a local and stored only at the end, so a failure midway leaves
    // *flags at 0.
    const CTokenTable& tokens = ActMotdTokens();
    char16_t word[ACT_MOTD_WORD_CHARS];
    uint32_t bits = 0;
    while (StrToken(&value, word, ACT_MOTD_WORD_CHARS, u" \t")) {
        const char16_t* at = word;
        uint32_t bit;
        // What follows the matched token within the word is not looked at again.
        if (!tokens.Match(&at, &bit)) {
            char narrow[ACT_MOTD_WORD_CHARS * 3];
            StrToUtf8(narrow, word, sizeof(narrow));
            LogMsg(LOG_ERROR, "Unknown flag token '%s' in MotD file", narrow);
            return false;
        }
        bits |= bit;
    }
    *flags = bits;
    return true;
}

// Region 2 with language 3 gives 0x40000 | 0x8 = 0x40008, the bits of LocEurope and LangGerman.
uint32_t ActMotdMask(int32_t region, uint32_t language) {
    if (region == -1)
        region = 0;
    uint32_t mask = 0;
    // The region comes from the auth server: one no flag names matches no location.
    if (region >= 0 && region < ACT_MOTD_REGION_BITS)
        mask |= 0x10000u << region;
    // The limit keeps language bits out of the location half: language 16 would otherwise give
    // 0x10000, the bit of LocAmerica.
    if (language < ACT_MOTD_LANGUAGE_BITS)
        mask |= 1u << language;
    return mask;
}

// The profile stays the caller's; only the section enumeration is closed here.
void ActMotdAddSections(HProfile profile, uint32_t mask, ActMotdList* list) {
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileEnumSectionNext(sections)) {
        if (!StrCmpI(section, u"ChatFilter"))
            continue;
        uint32_t exact, partial;
        if (!ActMotdKeyFlags(profile, section, u"exact", &exact) ||
            !ActMotdKeyFlags(profile, section, u"partial", &partial))
            continue;
        // "exact" needs all its bits in the mask, "partial" at least one, and a value of 0 sets no
        // condition. With mask 0x40008, a partial of LangFrench LangGerman (0xC) passes because
        // 0xC & mask is 8. The same words under "exact" fail, since 8 is not 0xC.
        if ((exact & mask) != exact || (partial && !(partial & mask)))
            continue;
        // Texts are copied only after the tests, so a skipped section leaves nothing in the pool.
        const uint32_t headerAt = ActMotdAddText(list, profile, section, u"header");
        const uint32_t bodyAt = ActMotdAddText(list, profile, section, u"text");
        list->entries.Add({ACT_MOTD_TEXT_LITERAL, ACT_MOTD_TEXT_LITERAL, headerAt, bodyAt});
    }
    HandleClose(sections);
}

void ActMotdAddSeasonal(uint32_t seconds, ActMotdList* list) {
    // Supplies the year in which the windows are laid out.
    OsTimeDesc now;
    OsTimeToDesc(TimeSecondsToFileTime(seconds), &now);
    for (const ActMotdSeason& row : s_actMotdSeasons) {
        uint32_t start, end;
        if (!ActMotdSeconds(now.year, row.startMonth, row.startDay, row.startHour, &start) ||
            !ActMotdSeconds(now.year + (row.endNextYear ? 1 : 0), row.endMonth, row.endDay,
                            row.endHour, &end))
            continue;
        // Both ends are exclusive: the exact second of the start or the end does not match.
        if (start < seconds && seconds < end)
            ActMotdAddIds(list, row.headerId, row.bodyId);
    }
}

// Looks up the two rotations independently, so an unknown id in the first is logged and the second
// is still added.
void ActMotdAddWeekly(uint32_t minutes, ActMotdList* list) {
    const uint32_t a = ConstCharGetWeeklyFeatureAt(minutes);
    const uint32_t b = ConstCharGetWeeklyFeature2At(minutes);
    bool found = false;
    for (const ActMotdWeekly& row : s_actMotdWeeklyA) {
        if (row.id == a) {
            ActMotdAddIds(list, row.headerId, row.bodyId);
            found = true;
        }
    }
    if (!found)
        LogMsg(LOG_ERROR, "ActMotdAddWeekly(%u): rotation A id %u has no announcement", minutes, a);
    found = false;
    for (const ActMotdWeekly& row : s_actMotdWeeklyB) {
        if (row.id == b) {
            ActMotdAddIds(list, row.headerId, row.bodyId);
            found = true;
        }
    }
    if (!found)
        LogMsg(LOG_ERROR, "ActMotdAddWeekly(%u): rotation B id %u has no announcement", minutes, b);
}

// Does not clear the list, so callers pass an empty one. Sections come first, which makes the
// first matching one the item the panel tries to open expanded; without a profile, the seasonal
// and weekly entries are still added.
void ActMotdBuild(HProfile profile, uint32_t mask, uint32_t seconds, uint32_t minutes,
                  ActMotdList* list) {
    if (profile)
        ActMotdAddSections(profile, mask, list);
    ActMotdAddSeasonal(seconds, list);
    ActMotdAddWeekly(minutes, list);
}
