/*
 * Turns the stylist's choices into an appearance word. GmHairStyleGetHighest gives the bounds that
 * GmHairStyleWrap keeps an index within, and GmHairStyleCompose writes the chosen parts over the
 * current word by way of GmHairStyleSetPart. GmHairStyleRemapHair then swaps certain hair styles
 * for display. The functions keep no state, so a result depends on the arguments and the constant
 * tables alone.
 */
#include "Kv/Ui/Game/Style/GmHairStyle.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstChar.h"

namespace {

constexpr uint32_t HAIR_STYLE_SCALE_NEUTRAL = 8;

// The first three fields are the key; becomes has to stay below 64, or GmHairStyleSetPart ignores
// it.
struct HairStyleSubstitute {
    uint8_t profession, sex, hairStyle, becomes;
};
// First match wins.
constexpr HairStyleSubstitute s_hairStyleSubstitutes[] = {
    {4, 0, 19, 15}, {3, 0, 0, 3},  {3, 0, 4, 3},  {3, 0, 5, 3},   {3, 0, 6, 3},  {3, 0, 7, 3},
    {3, 0, 8, 3},   {3, 0, 17, 3}, {3, 0, 18, 3}, {3, 0, 19, 3},  {8, 0, 2, 3},  {3, 1, 4, 3},
    {1, 0, 0, 3},   {1, 0, 1, 3},  {1, 0, 21, 3}, {1, 1, 20, 10}, {2, 0, 17, 4}, {2, 0, 20, 4},
    {2, 1, 22, 2},  {10, 0, 1, 0}, {10, 1, 6, 3}, {9, 0, 3, 2},
};

bool HairStyleKnownProfession(uint32_t profession) {
    return profession && profession < CHAR_PROFESSIONS;
}

} // namespace

uint32_t GmHairStyleWrap(uint32_t value, uint32_t highest) {
    if (value <= highest)
        return value;
    // With highest 5, 6 gives 0, while 0 - 1 arrives as 0xFFFFFFFF and gives 5.
    return uint64_t(value) == uint64_t(highest) + 1 ? 0 : highest;
}

uint32_t GmHairStyleScaleToHeight(uint32_t scale) {
    // Slider 0 gives 8, 8 gives 0 and 15 gives 7. Subtracting 8 twice is 16, which the mask drops,
    // so the same formula undoes itself.
    return (scale - HAIR_STYLE_SCALE_NEUTRAL) & GM_HAIR_STYLE_SCALE_MAX;
}

uint32_t GmHairStyleHeightToScale(uint32_t height) {
    return (height - HAIR_STYLE_SCALE_NEUTRAL) & GM_HAIR_STYLE_SCALE_MAX;
}

uint32_t GmHairStyleChoiceSum(uint32_t part, uint32_t profession, uint32_t sex) {
    if (!HairStyleKnownProfession(profession) || sex >= CHAR_APPEARANCE_SEXES)
        return 0;
    uint32_t sum = 0;
    for (uint32_t chapter = 0; chapter < CHAR_APPEARANCE_RACES; ++chapter)
        sum += ConstCharGetAppearanceCount(part, chapter, profession, sex);
    return sum;
}

bool GmHairStyleGetHighest(uint32_t profession, uint32_t sex, GmHairStyleHighest* highest) {
    *highest = {0, 0, 0, 0, GM_HAIR_STYLE_SCALE_MAX};
    // The defaults are already written here, so a caller that gets false still reads defined
    // values.
    if (!HairStyleKnownProfession(profession) || sex >= CHAR_APPEARANCE_SEXES)
        return false;
    // Every known profession has choices of each part, so none of these goes below 0.
    highest->face = GmHairStyleChoiceSum(CHAR_APPEARANCE_FACE, profession, sex) - 1;
    highest->hairStyle = ConstCharGetHairTotal(profession, sex) - 1;
    highest->hairColor = ConstCharGetHairColorTotal(profession) - 1;
    highest->skinColor = ConstCharGetSkinColorTotal(profession) - 1;
    return true;
}

uint32_t GmHairStyleSetPart(uint32_t word, uint32_t part, uint32_t value) {
    const uint32_t limit =
        part == CHAR_APPEARANCE_HAIR ? GM_HAIR_STYLE_HAIR_VALUES : GM_HAIR_STYLE_VALUES;
    if (value >= limit)
        return word;
    // Encoding all ones gives the mask of the part's field; clearing it first keeps old bits from
    // mixing with the new value.
    return (word & ~CharCliAppearanceEncode(part, 0xFFFFFFFF)) |
           CharCliAppearanceEncode(part, value);
}

uint32_t GmHairStyleCompose(uint32_t current, uint32_t hairStyle, uint32_t hairColor,
                            uint32_t skinColor, uint32_t face, uint32_t scale, bool sexChange) {
    uint32_t word = GmHairStyleSetPart(current, CHAR_APPEARANCE_HAIR, hairStyle);
    word = GmHairStyleSetPart(word, CHAR_APPEARANCE_HAIR_COLOR, hairColor);
    word = GmHairStyleSetPart(word, CHAR_APPEARANCE_SKIN_COLOR, skinColor);
    word = GmHairStyleSetPart(word, CHAR_APPEARANCE_FACE, face);
    // The height has its own limit of 15 and is converted from slider order, so it does not go
    // through GmHairStyleSetPart.
    if (scale <= GM_HAIR_STYLE_SCALE_MAX)
        word = (word & ~CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, 0xFFFFFFFF)) |
               CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, GmHairStyleScaleToHeight(scale));
    if (sexChange)
        word ^= CharCliAppearanceEncode(CHAR_APPEARANCE_SEX, 1);
    return word;
}

uint32_t GmHairStyleRemapHair(uint32_t word) {
    const uint32_t profession = CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, word);
    const uint32_t sex = CharCliAppearanceDecode(CHAR_APPEARANCE_SEX, word);
    const uint32_t hair = CharCliAppearanceDecode(CHAR_APPEARANCE_HAIR, word);
    // Profession 3, sex 0, hair 5 becomes hair 3. The result is not looked up again.
    for (const HairStyleSubstitute& row : s_hairStyleSubstitutes)
        if (row.profession == profession && row.sex == sex && row.hairStyle == hair)
            return GmHairStyleSetPart(word, CHAR_APPEARANCE_HAIR, row.becomes);
    return word;
}
