/*
 * Translates between a choice's position in the creation lists and the number stored for it.
 * Choice counts come from the composite data for faces and hair and from the colour tables for the
 * two colours, while the translation both ways uses the constant character tables. Each public
 * function checks race, sex and profession first, and out-of-range input yields a count of 0 or
 * the number unchanged.
 */
#include "Kv/Ui/Char/CrAppearanceMap.h"

#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstColorBody.h"

namespace {

// The tables know races 0..2 and professions 1..10 only; words built from server data
// may carry anything in those fields.
bool CrMapInTables(uint32_t race, uint32_t sex, uint32_t profession) {
    // Profession 0 is refused along with those past the end.
    return race < CHAR_APPEARANCE_RACES && sex < CHAR_APPEARANCE_SEXES && profession &&
           profession < CHAR_PROFESSIONS;
}

uint32_t CrMapCompositeCount(uint32_t kindSex0, uint32_t kindSex1, uint32_t race, uint32_t sex,
                             uint32_t profession) {
    uint32_t count = 0;
    // The composite data has a separate kind for each sex, so sex picks the kind and is not passed
    // on.
    CompositeGetAppearanceCount(sex ? kindSex1 : kindSex0, race, profession, &count);
    return count;
}

uint32_t CrMapTableValue(uint32_t property, uint32_t index, uint32_t race, uint32_t sex,
                         uint32_t profession) {
    // Anything but hair and hair colour is read as skin colour, so callers must filter the
    // property first. Only the hair lookup depends on sex.
    switch (property) {
    case CHAR_APPEARANCE_HAIR: return ConstCharGetHairValue(index, race, profession, sex);
    case CHAR_APPEARANCE_HAIR_COLOR: return ConstCharGetHairColorValue(index, race, profession);
    default: return ConstCharGetSkinColorValue(index, race, profession);
    }
}

} // namespace

uint32_t CrAppearanceGetChoiceCount(uint32_t property, uint32_t race, uint32_t sex,
                                    uint32_t profession) {
    if (!CrMapInTables(race, sex, profession))
        return 0;
    uint32_t count = 0;
    switch (property) {
    case CHAR_APPEARANCE_FACE:
        return CrMapCompositeCount(COMPOSITE_APPEARANCE_FACE_SEX0, COMPOSITE_APPEARANCE_FACE_SEX1,
                                   race, sex, profession);
    case CHAR_APPEARANCE_HAIR:
        return CrMapCompositeCount(COMPOSITE_APPEARANCE_HAIR_SEX0, COMPOSITE_APPEARANCE_HAIR_SEX1,
                                   race, sex, profession);
    case CHAR_APPEARANCE_HAIR_COLOR:
        ConstColorHairGetColors(race, sex, profession, &count);
        return count;
    case CHAR_APPEARANCE_SKIN_COLOR:
        ConstColorSkinGetColors(race, sex, profession, &count);
        return count;
    default: return 0;
    }
}

uint32_t CrAppearanceIndexToValue(uint32_t property, uint32_t index, uint32_t race, uint32_t sex,
                                  uint32_t profession) {
    // For race 0 the position already is the value; a face, for instance, has no earlier chapter
    // to skip.
    if (race == 0 || !CrMapInTables(race, sex, profession))
        return index;
    switch (property) {
    case CHAR_APPEARANCE_FACE: {
        // Faces are numbered through the races in order. If race 0 has 5 faces and race 1 has 4,
        // index 1 becomes 6 for race 1 and 1 + 5 + 4 = 10 for race 2.
        uint32_t value = index + ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, 0, profession, sex);
        if (race > 1)
            value += ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, 1, profession, sex);
        return value;
    }
    case CHAR_APPEARANCE_HAIR:
    case CHAR_APPEARANCE_HAIR_COLOR:
    case CHAR_APPEARANCE_SKIN_COLOR: return CrMapTableValue(property, index, race, sex, profession);
    default: return index;
    }
}

uint32_t CrAppearanceValueToIndex(uint32_t property, uint32_t value, uint32_t race, uint32_t sex,
                                  uint32_t profession) {
    if (!CrMapInTables(race, sex, profession))
        return value;
    switch (property) {
    case CHAR_APPEARANCE_FACE: {
        // The value alone tells which race's block it lies in; the race argument serves only the
        // range check. With counts 5, 4 and 3, value 10 lies in 9..11 and gives 10 - 5 - 4 = 1.
        // Values 0..4 are race 0's own indices and come back as they are.
        const uint32_t c0 = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, 0, profession, sex);
        const uint32_t c1 = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, 1, profession, sex);
        const uint32_t c2 = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, 2, profession, sex);
        if (value >= c0 && value < c0 + c1)
            return value - c0;
        if (value >= c0 + c1 && value < c0 + c1 + c2)
            return value - c0 - c1;
        return value;
    }
    case CHAR_APPEARANCE_HAIR_COLOR:
    case CHAR_APPEARANCE_SKIN_COLOR:
        // Only the colours stop here for race 0; hair is searched for in the table whatever the
        // race.
        if (race == 0)
            return value;
        [[fallthrough]];
    case CHAR_APPEARANCE_HAIR: {
        const uint32_t count = ConstCharGetAppearanceCount(property, race, profession, sex);
        // The first match wins, so if two positions share a value, the lower one is returned.
        for (uint32_t i = 0; i < count; ++i)
            if (CrMapTableValue(property, i, race, sex, profession) == value)
                return i;
        return value;
    }
    default: return value;
    }
}
