// The message of the day's choice of announcements, without frames: the flag words of a
// section, the player's mask, the sections of the file by region and language, the
// seasonal windows by date and the weekly rotations by week. Dates are worked out here
// from the calendar, not by the time functions the code uses.
#include "Kv/Ui/Account/ActMotd.h"

#include "uifixture/UiFixtureMotd.h"

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Seconds since 2001-01-01 00:00 UTC of a date (proleptic Gregorian calendar).
uint32_t MotdSeconds(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    // Days of a common year that lie before the month at index month - 1; the leap day is not in
    // the table and is added separately below.
    static const int s_daysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int64_t days = 0;
    // Whole years only, so the date's own year is left out here. For 2027 the loop adds 26 years,
    // six of them leap, which is 9,496 days.
    for (int y = 2001; y < year; ++y)
        days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    days += s_daysBefore[month - 1] + day - 1;
    // The leap day of the date's own year counts only once February is over: 7 February 2028 gets
    // no extra day, 1 March 2028 does.
    if (month > 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        ++days;
    // The sum is made in 64 bits because days is an int64_t, and narrowed last. 2027-06-01 12:00
    // is 9,647 days and 12 hours, so 833,544,000 seconds, or 13,892,400 minutes for the weekly
    // rotations.
    return uint32_t(days * 86400 + hour * 3600 + minute * 60 + second);
}

// Parses a text held in memory as if it were the file, with a byte order mark put in front. The
// length passed includes the mark but not the terminator. The caller owns the handle and has to
// close it with HandleClose.
HProfile MotdProfile(const std::u16string& text) {
    const std::u16string marked = u"\uFEFF" + text;
    HProfile profile = ProfileCreate();
    ProfileParseChars(profile, marked.c_str(), uint32_t(marked.size()));
    return profile;
}

// The literal headers of the sections that apply, in order.
std::vector<std::u16string> MotdHeaders(const std::u16string& text, uint32_t mask) {
    HProfile profile = MotdProfile(text);
    ActMotdList list;
    ActMotdAddSections(profile, mask, &list);
    // Closed before the list is read, so the texts in the list have to stand on their own and may
    // not point into the profile.
    HandleClose(profile);
    std::vector<std::u16string> headers;
    // Copied into strings, since the list goes out of scope on return.
    for (uint32_t i = 0; i < list.Count(); ++i)
        headers.push_back(list.Header(i));
    return headers;
}

// Tells the built-in announcements apart by their text id. Entries from file sections all carry
// ACT_MOTD_TEXT_LITERAL here, so their texts have to be read through Header() and Body() instead.
std::vector<uint32_t> MotdHeaderIds(const ActMotdList& list) {
    std::vector<uint32_t> ids;
    for (const ActMotdEntry& entry : list.entries)
        ids.push_back(entry.headerId);
    return ids;
}

// Starts from an empty list, so the ids returned are those of the seasonal rows alone, in the
// order they were added.
std::vector<uint32_t> MotdSeasonal(uint32_t seconds) {
    ActMotdList list;
    ActMotdAddSeasonal(seconds, &list);
    return MotdHeaderIds(list);
}

std::u16string MotdNumber(uint32_t value) {
    std::u16string out;
    // The body runs before the test, so that 0 gives "0" and not an empty string. Digits come out
    // lowest first and go in at the front: 10 gives "0", then "10".
    do {
        out.insert(out.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value);
    return out;
}

TEST(ActMotdFlags, EveryTokenByItsBitWithoutCaseAndAsTheStartOfAWord) {
    const struct {
        const char16_t* value;
        uint32_t flags;
    } cases[] = {
        {u"LangEnglish", 0x1},
        {u"LangKorean", 0x2},
        {u"LangFrench", 0x4},
        {u"LangGerman", 0x8},
        {u"LangItalian", 0x10},
        {u"LangSpanish", 0x20},
        {u"LangCHT", 0x40},
        {u"LangCHS", 0x80},
        {u"LangJPN", 0x100},
        {u"LangPolish", 0x200},
        {u"LangRussian", 0x400},
        {u"LocAmerica", 0x10000},
        {u"LocKorea", 0x20000},
        {u"LocEurope", 0x40000},
        {u"LocCHT", 0x80000},
        {u"LocJPN", 0x100000},
        {u"LocCHS", 0x200000},
        {u"LocCHN", 0x400000},
        {u"langgerman LOCEUROPE", 0x40008},
        {u"LangEnglishUK", 0x1},
        {u"LangCHTraditional\tLocCHNorth", 0x400040},
        {u"LocAmerica,", 0x10000},
        {u"  LangJPN \t\t LocJPN  ", 0x100100},
        {u"", 0},
        {u" \t ", 0},
    };
    for (const auto& c : cases) {
        // Preset to all ones, so that a value with no words has to write 0 itself and cannot pass
        // by leaving the output alone.
        uint32_t flags = ~0u;
        EXPECT_TRUE(ActMotdParseFlags(c.value, &flags)) << LogTestNarrow(c.value);
        EXPECT_EQ(flags, c.flags) << LogTestNarrow(c.value);
    }
}

TEST(ActMotdFlags, AnUnknownWordFailsTheWholeValueWithOneLogLine) {
    CLogCapture log;
    // The first value has good words on both sides of the bad one, yet gives neither 0x8 nor
    // 0x40000. "Lang" is only the start of a token, and "xLangEnglish" has its token in the wrong
    // place: the word must begin with the whole token.
    for (const char16_t* value :
         {u"LangGerman Klingon LocEurope", u"Lang", u"English", u"Loc-America", u"xLangEnglish"}) {
        uint32_t flags = ~0u;
        EXPECT_FALSE(ActMotdParseFlags(value, &flags)) << LogTestNarrow(value);
        EXPECT_EQ(flags, 0u);
    }
    // Taken once after the loop, so the comparison also proves one line per value, in the order
    // the values were parsed.
    EXPECT_EQ(log.Take(), "Error: Unknown flag token 'Klingon' in MotD file\n"
                          "Error: Unknown flag token 'Lang' in MotD file\n"
                          "Error: Unknown flag token 'English' in MotD file\n"
                          "Error: Unknown flag token 'Loc-America' in MotD file\n"
                          "Error: Unknown flag token 'xLangEnglish' in MotD file\n");
}

TEST(ActMotdFlags, WordsAreCutAt255Characters) {
    CLogCapture log;
    // A token at the start of a word of exactly 255 characters, and one past it.
    for (size_t length : {255u, 256u, 4000u}) {
        // "LocEurope" has 9 characters, hence length - 9 for the padding. What lies past the cut
        // has to be dropped with its word: at 256 the last 'e' would otherwise be read as an
        // unknown word and fail the value, and LangGerman behind it must still add 0x8.
        std::u16string word = u"LocEurope" + std::u16string(length - 9, u'e');
        uint32_t flags = 0;
        EXPECT_TRUE(ActMotdParseFlags((word + u" LangGerman").c_str(), &flags)) << length;
        EXPECT_EQ(flags, 0x40008u) << length;
    }
    // An unknown word is logged as far as it was read: 255 characters.
    for (size_t length : {254u, 255u, 256u, 300u}) {
        uint32_t flags;
        EXPECT_FALSE(ActMotdParseFlags(std::u16string(length, u'z').c_str(), &flags));
        // Taken on each pass, so that the comparison sees the line of this length alone.
        const std::string line = log.Take();
        const size_t shown = std::min<size_t>(length, 255);
        EXPECT_EQ(line,
                  "Error: Unknown flag token '" + std::string(shown, 'z') + "' in MotD file\n")
            << length;
    }
}

TEST(ActMotdMask, RegionAndLanguageBits) {
    // The language sets bit n and the region bit 16 + n: region 2 with language 3 gives 0x40000 +
    // 0x8. Language 16 must give nothing, as its bit would be that of region 0. Only -1 is turned
    // into region 0; -2 loses its region bit and keeps the language's.
    EXPECT_EQ(ActMotdMask(0, 0), 0x10001u);
    EXPECT_EQ(ActMotdMask(-1, 3), 0x10008u) << "an unknown region counts as 0";
    EXPECT_EQ(ActMotdMask(2, 3), 0x40008u);
    EXPECT_EQ(ActMotdMask(6, 10), 0x400400u);
    EXPECT_EQ(ActMotdMask(15, 15), 0x80008000u) << "the last bits of the word";
    EXPECT_EQ(ActMotdMask(16, 16), 0u) << "past the word: no bits";
    EXPECT_EQ(ActMotdMask(-2, 0), 1u);
    EXPECT_EQ(ActMotdMask(INT32_MIN, 0xFFFFFFFFu), 0u);
}

TEST(ActMotdSections, EachRegionAndLanguageSeesItsOwnSectionAndTheCommonOne) {
    const std::u16string text = uifix::MotdRegionsText();
    for (int32_t region = 0; region < 7; ++region) {
        for (uint32_t language = 0; language < 11; ++language) {
            // The fixture names its sections' headers by the two numbers, so region 2 with
            // language 3 expects "R2L3" first and then the section meant for everybody.
            const std::vector<std::u16string> expected = {
                u"R" + MotdNumber(uint32_t(region)) + u"L" + MotdNumber(language), u"Everybody"};
            EXPECT_EQ(MotdHeaders(text, ActMotdMask(region, language)), expected)
                << region << " " << language;
        }
    }
    EXPECT_EQ(MotdHeaders(text, ActMotdMask(-1, 2)),
              (std::vector<std::u16string>{u"R0L2", u"Everybody"}));
    EXPECT_EQ(uifix::MOTD_REGIONS_SHOWN, 2u);
}

// An exact line needs all its flags in the player's mask, a partial line at least one, and a
// section with both lines needs both to hold. So [Both] shows for Spanish in America (0, 5) but
// not for Spanish in Europe (2, 5), where only "ae" is left.
TEST(ActMotdSections, ExactAndPartialRules) {
    const std::u16string text = u"[GermanEurope]\nexact=LangGerman LocEurope\nheader=ge\n"
                                u"[GermanFrench]\nexact=LangGerman LangFrench\nheader=gf\n"
                                u"[AmericaEurope]\npartial=LocAmerica LocEurope\nheader=ae\n"
                                u"[Lower]\nexact=langenglish\npartial=lockorea locjpn\nheader=lo\n"
                                u"[Both]\nexact=LangSpanish\npartial=LocAmerica\nheader=bo\n";
    const struct {
        int32_t region;
        uint32_t language;
        std::vector<std::u16string> shown;
    } cases[] = {
        {2, 3, {u"ge", u"ae"}}, {0, 3, {u"ae"}}, {1, 3, {}},
        {2, 2, {u"ae"}},        {0, 0, {u"ae"}}, {2, 10, {u"ae"}},
        {1, 0, {u"lo"}},        {4, 0, {u"lo"}}, {3, 0, {}},
        {0, 5, {u"ae", u"bo"}}, {2, 5, {u"ae"}}, {-1, 5, {u"ae", u"bo"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MotdHeaders(text, ActMotdMask(c.region, c.language)), c.shown)
            << c.region << " " << c.language;
    // Two language bits are never both in a mask: the section never shows.
    for (uint32_t mask = 0x10000; mask <= 0x400000; mask <<= 1) {
        for (uint32_t language = 0; language < 16; ++language) {
            for (const std::u16string& header : MotdHeaders(text, mask | 1u << language))
                EXPECT_NE(header, u"gf");
        }
    }
}

TEST(ActMotdSections, TheWordFilterAndBadSectionsAreSkippedAndTheRestShown) {
    CLogCapture log;
    // The bad sections lie between and after the good ones, to show that a failure ends neither
    // the walk nor the list. LangEnglish fits the mask used here, so [BadExact] would show if its
    // unknown word were merely ignored. [BadSecondValue] has its unknown word behind a comma, in
    // the second part of the value.
    const std::u16string text = u"[chatfilter]\nheader=filter\n"
                                u"[First]\nheader=one\n"
                                u"[BadExact]\nexact=LangEnglish Vulcan\nheader=bad\n"
                                u"[BadPartial]\npartial=LocMars\nheader=bad\n"
                                u"[Second]\nheader=two\ntext=body\n"
                                u"[BadSecondValue]\nexact=LangEnglish, LocSaturn\nheader=bad\n";
    EXPECT_EQ(MotdHeaders(text, ActMotdMask(0, 0)), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(log.Take(), "Error: Unknown flag token 'Vulcan' in MotD file\n"
                          "Error: Unknown flag token 'LocMars' in MotD file\n"
                          "Error: Unknown flag token 'LocSaturn' in MotD file\n");
}

TEST(ActMotdSections, TextsAsTheFileGivesThem) {
    // A comma splits a value in the profile: the parts are joined again. Characters
    // below the coded texts' literal range become blanks.
    const std::u16string text = u"[A]\nheader=Hello, world\ntext=\"a\tb<a=1>c</a>\"\n"
                                u"[B]\nexact=LangEnglish,LocAmerica\n"
                                u"[C]\ntext=\"x\x02y\"\n";
    HProfile profile = MotdProfile(text);
    ActMotdList list;
    ActMotdAddSections(profile, ActMotdMask(0, 0), &list);
    HandleClose(profile);
    // An assertion that stops the test, because the lines below index the entries.
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(std::u16string(list.Header(0)), u"Hello, world");
    EXPECT_EQ(std::u16string(list.Body(0)), u"a b<a=1>c</a>");
    // A section without a header still gets an entry, and its text must be an empty string and not
    // null, as std::u16string is built straight from the pointer.
    EXPECT_EQ(std::u16string(list.Header(1)), u"") << "the comma-separated flags both apply";
    EXPECT_EQ(std::u16string(list.Body(1)), u"");
    EXPECT_EQ(std::u16string(list.Body(2)), u"x y");
    for (const ActMotdEntry& entry : list.entries) {
        EXPECT_EQ(entry.headerId, ACT_MOTD_TEXT_LITERAL);
        EXPECT_EQ(entry.bodyId, ACT_MOTD_TEXT_LITERAL);
    }
    // The other half of the comma check: English fits but Europe is not America, so reading only
    // the part before the comma would wrongly show the section.
    EXPECT_EQ(MotdHeaders(u"[B]\nexact=LangEnglish,LocAmerica\n", ActMotdMask(2, 0)).size(), 0u);
}

TEST(ActMotdSeasonal, WindowsByDateOpenAfterTheStartAndCloseBeforeTheEnd) {
    // The winter header belongs to two rows, one up to the new year and one after it; the cases on
    // either side of midnight expect it once, not twice.
    constexpr uint32_t winter = 99859, april = 99839;
    const struct {
        uint32_t seconds;
        std::vector<uint32_t> headers;
        const char* what;
    } cases[] = {
        {MotdSeconds(2027, 1, 1, 12), {winter}, "1 January: row 4"},
        {MotdSeconds(2026, 12, 31, 12), {winter}, "31 December: row 3"},
        {MotdSeconds(2027, 1, 1, 0, 0, 1), {winter}, "just after the new year"},
        {MotdSeconds(2026, 12, 31, 23, 59, 59), {winter}, "just before it"},
        {MotdSeconds(2027, 1, 2, 19, 59, 59), {winter}, "the last second of row 4"},
        {MotdSeconds(2027, 1, 2, 20), {}, "row 4's end"},
        {MotdSeconds(2026, 12, 12, 20), {}, "row 3's start"},
        {MotdSeconds(2026, 12, 12, 20, 0, 1), {winter}, "just after row 3's start"},
        {MotdSeconds(2027, 4, 1, 7), {}, "row 6's start"},
        {MotdSeconds(2027, 4, 1, 7, 0, 1), {april}, "row 6"},
        {MotdSeconds(2027, 4, 2, 6, 59, 59), {april}, "row 6's last second"},
        {MotdSeconds(2027, 4, 2, 7), {}, "row 6's end"},
        {MotdSeconds(2027, 3, 31, 12), {}, "between rows 5 and 6"},
        {MotdSeconds(2027, 6, 1, 12), {}, "outside every row"},
        {MotdSeconds(2027, 4, 16, 12), {99841, 99843}, "rows 7 and 8 in row order"},
        {MotdSeconds(2027, 10, 15, 12), {99855, 99853}, "rows 2 and 12 in row order"},
        {MotdSeconds(2027, 11, 1, 7, 59, 59), {99855, 99853}, "row 12's last second"},
        {MotdSeconds(2027, 11, 1, 8), {99855}, "row 12's end"},
        {MotdSeconds(2028, 2, 7, 19, 59, 59), {99835}, "row 0 in a leap year"},
        {MotdSeconds(2027, 5, 1, 0), {99843}, "row 8"},
        {MotdSeconds(2027, 3, 10, 0), {99837}, "row 5"},
        {MotdSeconds(2027, 6, 25, 0), {99845}, "row 1"},
        {MotdSeconds(2027, 7, 20, 0), {99847}, "row 9"},
        {MotdSeconds(2027, 8, 20, 0), {99849}, "row 10"},
        {MotdSeconds(2027, 9, 10, 0), {99851}, "row 11"},
        {MotdSeconds(2027, 11, 20, 0), {99857}, "row 13"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MotdSeasonal(c.seconds), c.headers) << c.what;
    ActMotdList list;
    ActMotdAddSeasonal(MotdSeconds(2027, 4, 16, 12), &list);
    ASSERT_EQ(list.Count(), 2u);
    // Body ids cannot be worked out from the header ids: this row has header 99843 but body 79553.
    EXPECT_EQ(list.entries[1].bodyId, 79553u) << "row 8's body";
}

// With w the whole weeks since the first turn, A shows entry w mod 9 and B entry w mod 6. For w =
// 8 that is A's last entry, 128, and B's entry 2, which is 14, so headers 100085 and 100063. A
// week lasts until its final minute: 10,079 minutes in is still week 0.
TEST(ActMotdWeekly, OneAnnouncementPerRotationByTheWeek) {
    // The week turns at 222,660 + w * 10,080 minutes; A walks {12, 130, 25, 24, 131, 129,
    // 23, 132, 128}, B {28, 9, 14, 92, 6, 30}.
    const struct {
        uint32_t minutes;
        uint32_t a[2], b[2];
    } cases[] = {
        {222660, {100069, 100070}, {100057, 100058}},
        {222660 + 10079, {100069, 100070}, {100057, 100058}},
        {222660 + 10080, {100071, 100072}, {100065, 100066}},
        {222660 + 4 * 10080, {100077, 100078}, {100059, 100060}},
        {222660 + 8 * 10080, {100085, 100086}, {100063, 100064}},
        {222660 + 9 * 10080, {100069, 100070}, {100067, 100068}},
        {222660 + 3 * 10080 + 5, {100075, 100076}, {100067, 100068}},
        {222660 + 6 * 10080, {100081, 100082}, {100057, 100058}},
        {222660 + 7 * 10080, {100083, 100084}, {100065, 100066}},
        {222660 + 5 * 10080, {100079, 100080}, {100061, 100062}},
        {222660 + 2 * 10080, {100073, 100074}, {100063, 100064}},
    };
    for (const auto& c : cases) {
        ActMotdList list;
        ActMotdAddWeekly(c.minutes, &list);
        // Stops before the indexing below if an entry is lacking. Rotation A always comes first.
        ASSERT_EQ(list.Count(), 2u) << c.minutes;
        EXPECT_EQ(list.entries[0].headerId, c.a[0]) << c.minutes;
        EXPECT_EQ(list.entries[0].bodyId, c.a[1]) << c.minutes;
        EXPECT_EQ(list.entries[1].headerId, c.b[0]) << c.minutes;
        EXPECT_EQ(list.entries[1].bodyId, c.b[1]) << c.minutes;
    }
}

TEST(ActMotdBuild, SectionsThenSeasonsThenTheWeeks) {
    const uint32_t april = MotdSeconds(2027, 4, 1, 12);
    // The same moment in the weekly rotations' unit. Here it is 13,804,560 minutes, week 1,347, so
    // A's entry 6 and B's entry 3.
    const uint32_t minutes = april / 60;
    HProfile profile = MotdProfile(u"[One]\nheader=h\n");
    ActMotdList list;
    ActMotdBuild(profile, ActMotdMask(0, 0), april, minutes, &list);
    HandleClose(profile);
    ActMotdList weekly;
    // The expected weekly ids come from the function itself, since their values are pinned in the
    // weekly test; what counts here is their place behind the section and the season.
    ActMotdAddWeekly(minutes, &weekly);
    EXPECT_EQ(MotdHeaderIds(list),
              (std::vector<uint32_t>{ACT_MOTD_TEXT_LITERAL, 99839, weekly.entries[0].headerId,
                                     weekly.entries[1].headerId}));
    // An empty file, no file, a date outside every row: the two weekly items remain.
    const uint32_t june = MotdSeconds(2027, 6, 1, 12);
    HProfile empty = MotdProfile(u"");
    // A null profile has to be accepted and simply adds no sections.
    for (HProfile p : {empty, HProfile(nullptr)}) {
        ActMotdList only;
        ActMotdBuild(p, ActMotdMask(0, 0), june, june / 60, &only);
        EXPECT_EQ(only.Count(), 2u);
    }
    // Closed only after the loop, which still uses it; the null handle needs no closing.
    HandleClose(empty);
}

} // namespace
