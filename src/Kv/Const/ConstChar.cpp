/*
 * Answers lookups about characters from constant tables: text ids, appearance choices and the
 * weekly rotation. Name lookups check a code and index an array. Appearance is held as counts per
 * race, sex and profession, and the stored value behind a choice is worked out by
 * ConstCharChoiceList, which replays the race rows from 0 upward. ConstCharChoiceValue uses it to
 * go from choice to value, ConstCharMap to search back from value to race row and choice. The
 * weekly lookups derive a table index from the minutes passed since a fixed start.
 */
#include "Kv/Const/ConstChar.h"

#include "Kv/Const/ConstText.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Time.h"

namespace {

// Codes 7 and 13 share one text, here and in the name table.
const uint32_t s_charDamageModifier[14] = {2001, 2002, 2003, 2004, 2006, 2007, 2008,
                                           2009, 2010, 2012, 2013, 2005, 2011, 2009};
const uint32_t s_charDamageName[14] = {2014, 2015, 2016, 2017, 2019, 2020, 2021,
                                       2022, 2023, 2025, 2026, 2018, 2024, 2022};
const uint32_t s_charFaction[4] = {27709, 27710, 27711, 95122};
const uint32_t s_charKind[CHAR_KINDS] = {2039, 2028, 2038, 2035, 2036, 2033,
                                         2031, 2037, 2029, 2030, 2032, 2034};
const uint32_t s_charKindSlaying[CHAR_KINDS] = {2408, 2397, 2407, 2404, 2405, 2402,
                                                2400, 2406, 2398, 2399, 2401, 2403};
const uint32_t s_charMissionMedal[4] = {CONST_TEXT_EMPTY, 33633, 33635, 33634};
const uint32_t s_charProfessionName[CHAR_PROFESSIONS] = {2040, 2041, 2042, 2043, 2044, 2045,
                                                         2046, 2047, 2048, 31548, 31549};
const uint32_t s_charProfessionAbbrev[CHAR_PROFESSIONS] = {2049, 2050, 2051, 2052, 2053, 2054,
                                                           2055, 2056, 2057, 31553, 31554};
const uint32_t s_charProfessionDesc[CHAR_PROFESSIONS] = {2058, 2059, 2060, 2061, 2062, 2063,
                                                         2064, 2065, 2066, 31556, 34524};
// 0 means no chapter of its own; the composite tables take chapter minus one as their fallback
// row.
const uint32_t s_profChapter[CHAR_PROFESSIONS] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};

// Choice counts by [race][sex][profession 1..10] of the face, hair-colour, hair and
// skin-colour fields.
using ConstCharCounts = uint8_t[CHAR_APPEARANCE_RACES][CHAR_APPEARANCE_SEXES][10];
// A 0 marks a profession the race row does not offer: 7 and 8 have choices only in row 1, 9 and 10
// only in row 2. The same holds in the count tables below.
const ConstCharCounts s_charFaceCount = {
    {{9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
    {{7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
    {{8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 9, 9}},
};
const ConstCharCounts s_charHairColorCount = {
    {{8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {8, 7, 5, 11, 8, 10, 0, 0, 0, 0}},
    {{8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
    {{16, 16, 16, 16, 16, 16, 0, 0, 16, 16}, {16, 16, 16, 16, 16, 16, 0, 0, 16, 16}},
};
const ConstCharCounts s_charHairCount = {
    {{9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
    {{9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
    {{9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {9, 9, 8, 11, 9, 9, 0, 0, 13, 11}},
};
const ConstCharCounts s_charSkinColorCount = {
    {{8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {8, 7, 7, 7, 6, 9, 0, 0, 0, 0}},
    {{7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
    {{8, 8, 8, 8, 8, 8, 0, 0, 8, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 8, 8}},
};

// Totals must equal the number of values handed out across the race rows. Hair colour of
// profession 1: row 0 gives 0 to 7, row 1 reuses those, row 2 adds 8 to 23, so 24.
const uint8_t s_charHairColorTotal[10] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
const uint8_t s_charHairTotal[2][10] = {{26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
                                        {29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};
const uint8_t s_charSkinColorTotal[10] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};

// Rows of race 1 or 2 that reuse values of earlier rows; every other row takes new values.
enum ConstCharPart : uint8_t { CONST_CHAR_HAIR_COLOR, CONST_CHAR_SKIN_COLOR, CONST_CHAR_HAIR };
constexpr uint8_t CONST_CHAR_ANY_SEX = 2;
// The loop in ConstCharChoiceList runs to the count table's number, so a row needs that many
// values. A value may also be new: profession 3's hair colours in row 1 are 5, 6, 3, 7, 1, of
// which 5, 6 and 7 have not been used before.
struct ConstCharReuse {
    ConstCharPart part;
    uint8_t profession;
    uint8_t sex;
    uint8_t race;
    uint8_t count;
    uint8_t values[12];
};
const ConstCharReuse s_charReuse[] = {
    {CONST_CHAR_HAIR_COLOR, 1, CONST_CHAR_ANY_SEX, 1, 8, {5, 2, 0, 6, 3, 1, 4, 7}},
    {CONST_CHAR_HAIR_COLOR, 2, CONST_CHAR_ANY_SEX, 1, 8, {7, 8, 4, 0, 2, 3, 9, 10}},
    {CONST_CHAR_HAIR_COLOR, 3, CONST_CHAR_ANY_SEX, 1, 5, {5, 6, 3, 7, 1}},
    {CONST_CHAR_HAIR_COLOR, 4, CONST_CHAR_ANY_SEX, 1, 11, {3, 2, 4, 8, 6, 1, 7, 0, 11, 10, 9}},
    {CONST_CHAR_HAIR_COLOR, 5, CONST_CHAR_ANY_SEX, 1, 8, {8, 7, 9, 10, 5, 11, 12, 13}},
    {CONST_CHAR_HAIR_COLOR, 6, CONST_CHAR_ANY_SEX, 1, 10, {10, 0, 4, 2, 11, 12, 1, 13, 6, 5}},
    {CONST_CHAR_SKIN_COLOR, 1, CONST_CHAR_ANY_SEX, 1, 7, {8, 9, 10, 11, 12, 0, 13}},
    {CONST_CHAR_SKIN_COLOR, 2, CONST_CHAR_ANY_SEX, 1, 7, {7, 8, 9, 10, 11, 0, 12}},
    {CONST_CHAR_SKIN_COLOR, 3, CONST_CHAR_ANY_SEX, 1, 6, {7, 8, 9, 10, 11, 0}},
    {CONST_CHAR_SKIN_COLOR, 4, CONST_CHAR_ANY_SEX, 1, 6, {7, 8, 9, 10, 11, 0}},
    {CONST_CHAR_SKIN_COLOR, 5, CONST_CHAR_ANY_SEX, 1, 6, {6, 7, 8, 9, 10, 0}},
    {CONST_CHAR_SKIN_COLOR, 5, CONST_CHAR_ANY_SEX, 2, 8, {11, 12, 13, 14, 15, 16, 17, 6}},
    {CONST_CHAR_SKIN_COLOR, 6, CONST_CHAR_ANY_SEX, 1, 6, {9, 10, 11, 12, 13, 0}},
    {CONST_CHAR_HAIR, 1, 0, 2, 9, {18, 0, 19, 20, 21, 22, 23, 24, 25}},
    {CONST_CHAR_HAIR, 3, 0, 1, 8, {0, 12, 13, 14, 15, 16, 17, 18}},
    {CONST_CHAR_HAIR, 3, 0, 2, 10, {0, 19, 20, 21, 22, 23, 24, 25, 26, 27}},
    {CONST_CHAR_HAIR, 3, 1, 1, 10, {10, 11, 12, 13, 14, 15, 4, 16, 17, 18}},
    {CONST_CHAR_HAIR, 3, 1, 2, 8, {19, 20, 21, 4, 22, 23, 24, 25}},
};

constexpr uint32_t CONST_CHAR_LIST_MAX = CHAR_APPEARANCE_VALUES;

// Profession 0 is refused because the appearance tables begin at profession 1 and are indexed by
// profession minus one.
void ConstCharCheckProfession(uint32_t profession) {
    ASSERT_MSG(profession, "profession");
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
}

uint32_t ConstCharCount(ConstCharPart part, uint32_t race, uint32_t profession, uint32_t sex) {
    const ConstCharCounts& counts = part == CONST_CHAR_HAIR_COLOR   ? s_charHairColorCount
                                    : part == CONST_CHAR_SKIN_COLOR ? s_charSkinColorCount
                                                                    : s_charHairCount;
    return counts[race][sex][profession - 1];
}

// The values of a race row's choices: race 0 maps n to n; later rows take the next new
// values unless the row reuses earlier ones.
uint32_t ConstCharChoiceList(ConstCharPart part, uint32_t race, uint32_t profession, uint32_t sex,
                             uint8_t (&out)[CONST_CHAR_LIST_MAX]) {
    // One past the highest value given out so far, so earlier rows must be replayed even when only
    // the last is wanted. Hair colour of profession 3: row 0 takes 0 to 4, row 1 reuses or adds up
    // to 7, so row 2 starts at 8 and ends at 23.
    uint32_t next = 0;
    for (uint32_t r = 0; r <= race; ++r) {
        uint32_t count = ConstCharCount(part, r, profession, sex);
        const ConstCharReuse* reuse = nullptr;
        for (const ConstCharReuse& row : s_charReuse)
            if (row.part == part && row.profession == profession && row.race == r &&
                (row.sex == CONST_CHAR_ANY_SEX || row.sex == sex))
                reuse = &row;
        for (uint32_t n = 0; n < count; ++n) {
            uint32_t value = reuse ? reuse->values[n] : next;
            // A listed value at or above next raises it, so later rows do not give it out twice.
            // Reusing 3 while next is 7 changes nothing, while 7 raises it to 8.
            if (value >= next)
                next = value + 1;
            if (r == race)
                out[n] = uint8_t(value);
        }
        if (r == race)
            return count;
    }
    return 0;
}

uint32_t ConstCharChoiceValue(ConstCharPart part, uint32_t n, uint32_t race, uint32_t profession,
                              uint32_t sex) {
    ASSERT_MSG(race < CHAR_APPEARANCE_RACES, "chapter < 3");
    ConstCharCheckProfession(profession);
    uint8_t list[CONST_CHAR_LIST_MAX];
    uint32_t count = ConstCharChoiceList(part, race, profession, sex, list);
    // A choice past the list is returned unchanged rather than refused.
    return n < count ? list[n] : n;
}

// Race rows are searched from 0 upward, so a shared value resolves to the earliest row that has
// it. For profession 3, hair colour 3 gives row 0 index 3, although row 1 offers it as choice 2;
// hair colour 5 gives row 1 index 0. A mapped pair can thus differ from the one chosen, yet stands
// for the same value.
void ConstCharMap(ConstCharPart part, uint32_t value, uint32_t profession, uint32_t sex,
                  uint32_t* index, uint32_t* row) {
    ConstCharCheckProfession(profession);
    // Out-of-range values are treated as value 0.
    if (value >= CHAR_APPEARANCE_VALUES)
        value = 0;
    for (uint32_t race = 0; race < CHAR_APPEARANCE_RACES; ++race) {
        uint8_t list[CONST_CHAR_LIST_MAX];
        uint32_t count = ConstCharChoiceList(part, race, profession, sex, list);
        for (uint32_t n = 0; n < count; ++n) {
            if (list[n] == value) {
                *row = race;
                *index = n;
                return;
            }
        }
    }
    // No row has the value, so it becomes the index itself. Colours of professions 7 to 10 get the
    // one row with choices for them; in other cases *row is not written, so the caller must set it
    // beforehand.
    if (part != CONST_CHAR_HAIR) {
        if (profession == 7 || profession == 8)
            *row = 1;
        else if (profession == 9 || profession == 10)
            *row = 2;
    }
    *index = value;
}

} // namespace

// Names are evenly spaced, so they are computed: condition 8 gives 24984.
uint32_t ConstCharGetConditionName(uint32_t condition) {
    ASSERT_MSG(condition < 9, "condition < arrsize(s_charCondition)");
    return 24968 + 2 * condition;
}

uint32_t ConstCharGetDamageModifier(uint32_t damage) {
    ASSERT_MSG(damage < 14, "damage < arrsize(s_charDamage)");
    return s_charDamageModifier[damage];
}

uint32_t ConstCharGetDamageName(uint32_t damage) {
    ASSERT_MSG(damage < 14, "damage < arrsize(s_charDamage)");
    return s_charDamageName[damage];
}

uint32_t ConstCharGetFactionName(uint32_t faction) {
    ASSERT_MSG(faction < 4, "faction < arrsize(s_charFaction)");
    return s_charFaction[faction];
}

uint32_t ConstCharGetKindName(uint32_t kind) {
    ASSERT_MSG(kind < CHAR_KINDS, "kind < arrsize(s_charKind)");
    return s_charKind[kind];
}

uint32_t ConstCharGetKindSlayingName(uint32_t kind) {
    ASSERT_MSG(kind < CHAR_KINDS, "kind < arrsize(s_charKindSlaying)");
    return s_charKindSlaying[kind];
}

uint32_t ConstCharGetMissionMedalName(uint32_t medal) {
    ASSERT_MSG(medal != CHAR_MISSION_MEDAL_NONE, "missionMedal != CHAR_MISSION_MEDAL_NONE");
    ASSERT_MSG(medal < 4, "missionMedal < arrsize(s_charMissionMedal)");
    return s_charMissionMedal[medal];
}

// Unlike the appearance lookups, profession 0 is accepted here and has its own text.
uint32_t ConstCharGetProfessionName(uint32_t profession) {
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < arrsize(s_charProfession)");
    return s_charProfessionName[profession];
}

uint32_t ConstCharGetProfessionAbbrev(uint32_t profession) {
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < arrsize(s_charProfessionAbbrev)");
    return s_charProfessionAbbrev[profession];
}

uint32_t ConstCharGetProfessionDescription(uint32_t profession) {
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < arrsize(s_charProfession)");
    return s_charProfessionDesc[profession];
}

uint32_t ConstCharGetProfessionChapter(uint32_t profession) {
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < arrsize(s_profChapter)");
    return s_profChapter[profession];
}

// A result of 0 means no choices: either the profession is not offered in that race row, or the
// appearance is none of the four handled.
uint32_t ConstCharGetAppearanceCount(uint32_t appearance, uint32_t race, uint32_t profession,
                                     uint32_t sex) {
    ASSERT_MSG(appearance < CHAR_APPEARANCES, "appearance < CHAR_APPEARANCES");
    ASSERT_MSG(race < CHAR_APPEARANCE_RACES, "chapter < 3");
    ConstCharCheckProfession(profession);
    ASSERT_MSG(sex <= 1, "sex <= 1");
    switch (appearance) {
    case CHAR_APPEARANCE_FACE: return s_charFaceCount[race][sex][profession - 1];
    case CHAR_APPEARANCE_HAIR_COLOR: return s_charHairColorCount[race][sex][profession - 1];
    case CHAR_APPEARANCE_HAIR: return s_charHairCount[race][sex][profession - 1];
    case CHAR_APPEARANCE_SKIN_COLOR: return s_charSkinColorCount[race][sex][profession - 1];
    default: return 0;
    }
}

uint32_t ConstCharGetHairColorTotal(uint32_t profession) {
    ConstCharCheckProfession(profession);
    return s_charHairColorTotal[profession - 1];
}

uint32_t ConstCharGetHairTotal(uint32_t profession, uint32_t sex) {
    ConstCharCheckProfession(profession);
    ASSERT_MSG(sex <= 1, "sex <= 1");
    return s_charHairTotal[sex][profession - 1];
}

uint32_t ConstCharGetSkinColorTotal(uint32_t profession) {
    ConstCharCheckProfession(profession);
    return s_charSkinColorTotal[profession - 1];
}

// Sex 0 stands for both: the colour counts are the same for either sex and the colour rows of
// s_charReuse match any sex.
uint32_t ConstCharGetHairColorValue(uint32_t n, uint32_t race, uint32_t profession) {
    return ConstCharChoiceValue(CONST_CHAR_HAIR_COLOR, n, race, profession, 0);
}

uint32_t ConstCharGetHairValue(uint32_t n, uint32_t race, uint32_t profession, uint32_t sex) {
    ASSERT_MSG(sex <= 1, "sex <= 1");
    return ConstCharChoiceValue(CONST_CHAR_HAIR, n, race, profession, sex);
}

uint32_t ConstCharGetSkinColorValue(uint32_t n, uint32_t race, uint32_t profession) {
    return ConstCharChoiceValue(CONST_CHAR_SKIN_COLOR, n, race, profession, 0);
}

void ConstCharMapHairColor(uint32_t value, uint32_t profession, uint32_t* index, uint32_t* row) {
    ConstCharMap(CONST_CHAR_HAIR_COLOR, value, profession, 0, index, row);
}

void ConstCharMapSkinColor(uint32_t value, uint32_t profession, uint32_t* index, uint32_t* row) {
    ConstCharMap(CONST_CHAR_SKIN_COLOR, value, profession, 0, index, row);
}

// Hair does depend on sex, so unlike the colour maps this one takes it from the caller.
void ConstCharMapHair(uint32_t value, uint32_t profession, uint32_t* index, uint32_t* row,
                      uint32_t sex) {
    ASSERT_MSG(sex <= 1, "sex <= 1");
    ConstCharMap(CONST_CHAR_HAIR, value, profession, sex, index, row);
}

// Minutes from the clock's epoch to the first week's turn, a Monday at 15:00 UTC.
static constexpr uint32_t s_charWeekStart = 222660;
// 7 days of 24 hours of 60 minutes.
static constexpr uint32_t s_charWeekMinutes = 10080;

// Minutes must not lie before s_charWeekStart, as the subtraction is unsigned. For 323460 the
// difference is 100800, that is week 10, and 10 % 9 picks entry 1, which is 130.
uint32_t ConstCharGetWeeklyFeatureAt(uint32_t minutes) {
    static const uint32_t features[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
    return features[(minutes - s_charWeekStart) / s_charWeekMinutes % 9];
}

// Uses the same week number with a cycle of 6: week 10 picks entry 4, which is 6. Together with
// the 9-week list the pair repeats every 18 weeks.
uint32_t ConstCharGetWeeklyFeature2At(uint32_t minutes) {
    static const uint32_t features[6] = {28, 9, 14, 92, 6, 30};
    return features[(minutes - s_charWeekStart) / s_charWeekMinutes % 6];
}

uint32_t ConstCharGetWeeklyFeature() {
    return ConstCharGetWeeklyFeatureAt(TimeGetMinutes());
}

uint32_t ConstCharGetWeeklyFeature2() {
    return ConstCharGetWeeklyFeature2At(TimeGetMinutes());
}

// Slots 0 to 7 map to the consecutive ids 28 to 35.
uint32_t ConstCharGetMercenaryHero(uint32_t slot) {
    ASSERT_MSG(slot < 8, "id < 8");
    return 28 + slot;
}

// Two token values count as neutral.
bool ConstCharIsNeutralTeamToken(uint32_t token) {
    return token == 0x6E6F6E63 || token == 0x6E6F6E6E;
}
