// Character texts, the appearance choices and their field values, the attribute table,
// titles and heroes, weekly rotations and mercenaries.
#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstHero.h"
#include "Kv/Const/ConstText.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Pins chosen rows of the constant tables for characters, attributes, titles and heroes, and
// checks the rules that tie those rows together. The appearance tests build on one another: counts
// bound the choices, choices map to stored values, and the map functions lead from a value back to
// a race row and a position. Attribute enumeration depends on an index that has to be built first,
// while the other lookups are called without any setup. The death tests at the end fix the first
// index that each tested lookup refuses.
TEST(ConstChar, TextTables) {
    EXPECT_EQ(ConstCharGetConditionName(0), 24968u);
    EXPECT_EQ(ConstCharGetConditionName(8), 24984u);
    // Damage types 7 and 13 share their texts.
    EXPECT_EQ(ConstCharGetDamageModifier(7), ConstCharGetDamageModifier(13));
    EXPECT_EQ(ConstCharGetDamageName(13), 2022u);
    EXPECT_EQ(ConstCharGetDamageName(11), 2018u);
    EXPECT_EQ(ConstCharGetFactionName(3), 95122u);
    EXPECT_EQ(ConstCharGetKindName(0), 2039u);
    EXPECT_EQ(ConstCharGetKindSlayingName(11), 2403u);
    EXPECT_EQ(ConstCharGetMissionMedalName(1), 33633u);
    // Medals 2 and 3 have their text ids swapped against the medal order, so the name can't be
    // computed as a base plus the index.
    EXPECT_EQ(ConstCharGetMissionMedalName(2), 33635u);
    EXPECT_EQ(ConstCharGetMissionMedalName(3), 33634u);
    EXPECT_EQ(ConstCharGetProfessionName(10), 31549u);
    EXPECT_EQ(ConstCharGetProfessionAbbrev(9), 31553u);
    EXPECT_EQ(ConstCharGetProfessionDescription(10), 34524u);
    // Professions 0 to 6 give chapter 0, 7 and 8 give 2, and 9 and 10 give 3. No profession gives
    // 1.
    const uint32_t chapters[CHAR_PROFESSIONS] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
    for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p)
        EXPECT_EQ(ConstCharGetProfessionChapter(p), chapters[p]) << p;
}

TEST(ConstChar, AppearanceCounts) {
    // Counts depend on all four inputs: faces of race 0 and profession 1 number 9 for sex 0 but 16
    // for sex 1. A race without a row for the profession gives 0 instead of failing, as race 2
    // does for profession 7.
    const struct {
        uint32_t appearance, race, profession, sex, count;
    } cases[] = {
        {CHAR_APPEARANCE_FACE, 0, 1, 0, 9},         {CHAR_APPEARANCE_FACE, 0, 1, 1, 16},
        {CHAR_APPEARANCE_FACE, 1, 6, 1, 8},         {CHAR_APPEARANCE_FACE, 2, 9, 0, 10},
        {CHAR_APPEARANCE_FACE, 2, 7, 0, 0},         {CHAR_APPEARANCE_HAIR_COLOR, 1, 2, 1, 8},
        {CHAR_APPEARANCE_HAIR_COLOR, 2, 10, 0, 16}, {CHAR_APPEARANCE_HAIR, 2, 9, 1, 13},
        {CHAR_APPEARANCE_HAIR, 0, 4, 1, 11},        {CHAR_APPEARANCE_SKIN_COLOR, 0, 6, 1, 9},
        {CHAR_APPEARANCE_SKIN_COLOR, 1, 8, 0, 7},   {CHAR_APPEARANCE_PROFESSION, 0, 1, 0, 0},
        {CHAR_APPEARANCE_RACE, 1, 2, 0, 0},         {CHAR_APPEARANCE_SEX, 2, 3, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstCharGetAppearanceCount(c.appearance, c.race, c.profession, c.sex), c.count)
            << c.appearance << "/" << c.race << "/" << c.profession << "/" << c.sex;
    // Starts at 1 because profession 0 trips an assertion in the count function.
    for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p)
        for (uint32_t race = 0; race < CHAR_APPEARANCE_RACES; ++race)
            EXPECT_EQ(ConstCharGetAppearanceCount(CHAR_APPEARANCE_HEIGHT, race, p, 0), 0u);
}

// The distinct values of every race row's choices make the editor's totals.
TEST(ConstChar, ChoiceValuesAddUpToTheTotals) {
    // Races may reuse each other's values, so adding up the counts would give too much. Sets keep
    // one copy of each value, and their sizes are what the totals have to match.
    for (uint32_t p = 1; p < CHAR_PROFESSIONS; ++p) {
        std::set<uint32_t> hairColors, skins, hair[2];
        for (uint32_t race = 0; race < CHAR_APPEARANCE_RACES; ++race) {
            // The colour lookups take no sex, so walking the count for sex 0 is enough. Hair does
            // depend on sex and gets one set for each.
            for (uint32_t n = 0; n < ConstCharGetAppearanceCount(1, race, p, 0); ++n)
                hairColors.insert(ConstCharGetHairColorValue(n, race, p));
            for (uint32_t n = 0; n < ConstCharGetAppearanceCount(7, race, p, 0); ++n)
                skins.insert(ConstCharGetSkinColorValue(n, race, p));
            for (uint32_t sex = 0; sex < 2; ++sex)
                for (uint32_t n = 0; n < ConstCharGetAppearanceCount(2, race, p, sex); ++n)
                    hair[sex].insert(ConstCharGetHairValue(n, race, p, sex));
        }
        EXPECT_EQ(hairColors.size(), ConstCharGetHairColorTotal(p)) << p;
        EXPECT_EQ(skins.size(), ConstCharGetSkinColorTotal(p)) << p;
        EXPECT_EQ(hair[0].size(), ConstCharGetHairTotal(p, 0)) << p;
        EXPECT_EQ(hair[1].size(), ConstCharGetHairTotal(p, 1)) << p;
        // Values run from 0 without gaps.
        EXPECT_EQ(*hairColors.rbegin() + 1, hairColors.size()) << p;
        // A set is ordered, so its last element is the maximum. Distinct values starting at 0 have
        // no gap exactly when the maximum plus 1 equals the size: {0, 1, 3} would give 4 against
        // 3. This needs a set that isn't empty, so a profession must have at least one choice.
        EXPECT_EQ(*skins.rbegin() + 1, skins.size()) << p;
    }
}

TEST(ConstChar, ChoicesToValues) {
    // Reused values of race 1, new ones of race 2, and rows that only exist in one race.
    EXPECT_EQ(ConstCharGetHairColorValue(0, 1, 1), 5u);
    // Position and value are not a fixed distance apart within a reused row: choice 0 gave 5,
    // while choice 7 gives 7. In race 2 both ends are shifted by 8, from 0 to 8 and from 15 to 23.
    EXPECT_EQ(ConstCharGetHairColorValue(7, 1, 1), 7u);
    EXPECT_EQ(ConstCharGetHairColorValue(0, 2, 1), 8u);
    EXPECT_EQ(ConstCharGetHairColorValue(15, 2, 1), 23u);
    EXPECT_EQ(ConstCharGetHairColorValue(3, 0, 4), 3u);
    EXPECT_EQ(ConstCharGetHairColorValue(8, 1, 4), 11u);
    // One row can mix new and reused values. Choice 0 of this row is the new value 11, while the
    // later choice 7 goes back to 6, which race 1 has as well.
    EXPECT_EQ(ConstCharGetSkinColorValue(7, 2, 5), 6u);
    EXPECT_EQ(ConstCharGetSkinColorValue(0, 2, 5), 11u);
    EXPECT_EQ(ConstCharGetHairValue(1, 2, 1, 0), 0u);
    EXPECT_EQ(ConstCharGetHairValue(0, 2, 1, 1), 20u); // sex 1 has no reuse: all new
    EXPECT_EQ(ConstCharGetHairValue(6, 1, 3, 1), 4u);
    EXPECT_EQ(ConstCharGetHairColorValue(4, 1, 7), 4u);
    EXPECT_EQ(ConstCharGetSkinColorValue(5, 2, 10), 5u);
    // A race row without choices for the profession gives n back.
    EXPECT_EQ(ConstCharGetHairColorValue(5, 0, 9), 5u);
}

TEST(ConstChar, ValuesToRowAndPosition) {
    // A value shared by several races resolves to the lowest race that has it, not to the row
    // passed in. Skin value 6 of profession 5 is choice 7 of race 2, yet with row 2 passed in the
    // answer is row 1, index 0. For hair colours of profession 1, value 31 comes back as its own
    // index 31, while 32 and 40 fall back to row 0 and index 0.
    const struct {
        char part; // c hair colour, s skin colour, h hair (sex 0), H hair (sex 1)
        uint32_t value, profession, rowIn, row, index;
    } cases[] = {
        {'c', 2, 1, 2, 0, 2},   {'c', 10, 2, 0, 1, 7},  {'s', 17, 5, 0, 2, 6},
        {'s', 6, 5, 2, 1, 0},   {'c', 40, 1, 2, 0, 0},  {'c', 32, 1, 2, 0, 0},
        {'c', 31, 1, 2, 2, 31}, {'c', 25, 1, 2, 2, 25}, {'c', 3, 7, 0, 1, 3},
        {'c', 9, 7, 0, 1, 9},   {'s', 9, 9, 0, 2, 9},   {'c', 20, 10, 1, 2, 20},
        {'h', 26, 1, 1, 1, 26}, {'h', 0, 3, 2, 0, 0},   {'H', 4, 3, 2, 0, 4},
        {'h', 25, 1, 0, 2, 8},  {'h', 20, 8, 0, 0, 20}, // no list: the row stays for hair
    };
    for (const auto& c : cases) {
        // The row is both input and output, so it starts from the case's rowIn. The index starts
        // at 99, which no case expects, so a map function that leaves it unwritten is noticed.
        uint32_t row = c.rowIn, index = 99;
        if (c.part == 'c')
            ConstCharMapHairColor(c.value, c.profession, &index, &row);
        else if (c.part == 's')
            ConstCharMapSkinColor(c.value, c.profession, &index, &row);
        else
            ConstCharMapHair(c.value, c.profession, &index, &row, c.part == 'H');
        EXPECT_EQ(row, c.row) << c.part << " " << c.value << " of " << c.profession;
        EXPECT_EQ(index, c.index) << c.part << " " << c.value << " of " << c.profession;
    }
}

TEST(ConstChar, WeeklyMercenariesAndTokens) {
    // Times are counted in minutes: 7 * 24 * 60 = 10080 make a week.
    const uint32_t start = 222660, week = 10080;
    EXPECT_EQ(ConstCharGetWeeklyFeatureAt(start), 12u);
    // The last minute of the first week still belongs to it; the change comes exactly at start +
    // week.
    EXPECT_EQ(ConstCharGetWeeklyFeatureAt(start + week - 1), 12u);
    EXPECT_EQ(ConstCharGetWeeklyFeatureAt(start + week), 130u);
    EXPECT_EQ(ConstCharGetWeeklyFeatureAt(start + 8 * week), 128u);
    // Week 8 gives 128 and week 9 is back at the first entry, so this rotation repeats after nine
    // weeks.
    EXPECT_EQ(ConstCharGetWeeklyFeatureAt(start + 9 * week), 12u);
    EXPECT_EQ(ConstCharGetWeeklyFeature2At(start + 5 * week), 30u);
    EXPECT_EQ(ConstCharGetWeeklyFeature2At(start + 6 * week), 28u);
    EXPECT_EQ(ConstCharGetMercenaryHero(0), 28u);
    EXPECT_EQ(ConstCharGetMercenaryHero(7), 35u);
    EXPECT_TRUE(ConstCharIsNeutralTeamToken(0x6E6F6E63));
    EXPECT_TRUE(ConstCharIsNeutralTeamToken(0x6E6F6E6E));
    // The three tokens differ in their lowest byte alone, so the test has to compare whole values;
    // a range or a masked compare would accept this one too.
    EXPECT_FALSE(ConstCharIsNeutralTeamToken(0x6E6F6E64));
}

TEST(ConstAttrib, EnumerationByProfession) {
    // Within a profession the order is the table's own and not ascending by id. Taken together,
    // the rows hold the ids 0 to 50 once each. Row 0 is empty, and row 11, one past the last real
    // profession, collects the attributes that belong to none of them.
    const std::vector<uint32_t> expected[12] = {
        {},
        {20, 21, 17, 19, 18},
        {25, 22, 23, 24},
        {16, 15, 13, 14},
        {6, 7, 5, 4},
        {0, 3, 1, 2},
        {11, 8, 10, 9, 12},
        {31, 35, 29, 30},
        {36, 32, 34, 33},
        {37, 39, 40, 38},
        {44, 41, 43, 42},
        {27, 26, 28, 45, 46, 47, 48, 49, 50},
    };
    // The enumeration reads the index built here, so this call has to come first.
    ConstAttribInitIndex();
    for (uint32_t p = 0; p < 12; ++p) {
        std::vector<uint32_t> got;
        // The cursor carries the position from call to call and must start at 0 for each
        // profession. CHAR_ATTRIBS is the end mark, not a valid id.
        uint32_t cursor = 0;
        for (uint32_t id; (id = ConstAttribEnumByProfession(p, &cursor)) != CHAR_ATTRIBS;)
            got.push_back(id);
        EXPECT_EQ(got, expected[p]) << p;
        // The end stays the end.
        EXPECT_EQ(ConstAttribEnumByProfession(p, &cursor), CHAR_ATTRIBS);
    }
    // A cursor that is already at the end must give the end mark instead of reading beyond the
    // index.
    uint32_t past = CHAR_ATTRIBS;
    EXPECT_EQ(ConstAttribEnumByProfession(1, &past), CHAR_ATTRIBS);
    EXPECT_EQ(ConstAttribGetProfession(45), 11u);
    EXPECT_EQ(ConstAttribGetName(39), 36890u);
    EXPECT_EQ(ConstAttribGetDescription(39), 36914u);
    EXPECT_EQ(ConstAttribGetFlags(40), CHAR_ATTRIB_FLAG_PRIMARY);
    EXPECT_EQ(ConstAttribGetFlags(41), 0u);
}

TEST(ConstHero, TitlesAndHeroes) {
    EXPECT_EQ(ConstTitleGetClientData(0)->name, 16419u);
    EXPECT_EQ(ConstTitleGetClientData(47)->id, 47u);
    EXPECT_EQ(ConstTitleGetClientData(47)->name, 88535u);
    // Hero 0 is a real record with price 0 and empty texts, so callers get a valid pointer and not
    // null.
    const ConstHeroData* none = ConstHeroGetClientData(0);
    EXPECT_EQ(none->price, 0u);
    EXPECT_EQ(none->name, CONST_TEXT_EMPTY);
    EXPECT_EQ(none->text3, CONST_TEXT_EMPTY);
    const struct {
        uint32_t hero, price, name;
    } rows[] = {{1, 3000, 46817}, {2, 6000, 46815}, {15, 6000, 46842}, {16, 999999, 82779},
                {17, 7777, 93405}, {28, 3000, 93656}, {35, 3000, 93663}, {36, 6000, 95250},
                {37, 10000, 98867}};
    for (const auto& r : rows) {
        const ConstHeroData* h = ConstHeroGetClientData(r.hero);
        // The record's id equals its index, so the table must stay sorted by hero without holes.
        EXPECT_EQ(h->id, r.hero);
        EXPECT_EQ(h->price, r.price) << r.hero;
        EXPECT_EQ(h->name, r.name) << r.hero;
        EXPECT_EQ(h->value, 157942u) << r.hero;
    }
    // Hero 30 lies in the range 28 to 35 that ConstCharGetMercenaryHero returned at its two ends.
    // Its other two texts repeat the name.
    const ConstHeroData* mercenary = ConstHeroGetClientData(30);
    EXPECT_EQ(mercenary->text2, mercenary->name);
    EXPECT_EQ(mercenary->text3, mercenary->name);
}

// EXPECT_DEATH runs the statement in a child process and matches the message as a regular
// expression, so the parentheses of arrsize are escaped. The messages quote the asserted
// conditions, so renaming a table or a parameter in the checked code breaks these tests.
TEST(ConstCharDeathTest, IndicesPastTheTables) {
    EXPECT_DEATH(ConstCharGetConditionName(9), "condition < arrsize\\(s_charCondition\\)");
    // Medal 0 means none and has its own assertion, separate from the upper bound that refuses 4.
    EXPECT_DEATH(ConstCharGetMissionMedalName(0), "missionMedal != CHAR_MISSION_MEDAL_NONE");
    EXPECT_DEATH(ConstCharGetMissionMedalName(4), "missionMedal < arrsize\\(s_charMissionMedal\\)");
    EXPECT_DEATH(ConstCharGetAppearanceCount(8, 0, 1, 0), "appearance < CHAR_APPEARANCES");
    // The second argument is the race row, but the assertion calls it chapter.
    EXPECT_DEATH(ConstCharGetAppearanceCount(0, 3, 1, 0), "chapter < 3");
    EXPECT_DEATH(ConstCharGetAppearanceCount(0, 0, 0, 0), "profession");
    EXPECT_DEATH(ConstCharGetAppearanceCount(0, 0, 11, 0), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstCharGetAppearanceCount(0, 0, 1, 2), "sex <= 1");
    EXPECT_DEATH(ConstCharGetMercenaryHero(8), "id < 8");
    // The end mark of the enumeration is refused as an index, so a loop has to test for it before
    // asking for a name.
    EXPECT_DEATH(ConstAttribGetName(CHAR_ATTRIBS), "index < arrsize\\(s_attrib\\)");
    EXPECT_DEATH(ConstHeroGetClientData(CONST_HEROES), "index < arrsize\\(s_heroClientData\\)");
}

} // namespace
