// Character constants: condition, damage, faction, creature-kind, medal and profession
// texts; the appearance choices of character creation and their field values; weekly
// rotations, mercenary heroes and neutral team tokens.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_PROFESSIONS = 11; // 0 is none
constexpr uint32_t CHAR_KINDS = 12;
constexpr uint32_t CHAR_APPEARANCES = 8;
constexpr uint32_t CHAR_APPEARANCE_RACES = 3;
constexpr uint32_t CHAR_APPEARANCE_SEXES = 2;
constexpr uint32_t CHAR_MISSION_MEDAL_NONE = 0;
// Appearance values at or above this are taken as 0.
constexpr uint32_t CHAR_APPEARANCE_VALUES = 32;

enum : uint32_t {
    CHAR_APPEARANCE_FACE = 0,
    CHAR_APPEARANCE_HAIR_COLOR = 1,
    CHAR_APPEARANCE_HAIR = 2,
    CHAR_APPEARANCE_PROFESSION = 3,
    CHAR_APPEARANCE_RACE = 4,
    CHAR_APPEARANCE_HEIGHT = 5,
    CHAR_APPEARANCE_SEX = 6,
    CHAR_APPEARANCE_SKIN_COLOR = 7,
};

uint32_t ConstCharGetConditionName(uint32_t condition);
uint32_t ConstCharGetDamageModifier(uint32_t damage);
uint32_t ConstCharGetDamageName(uint32_t damage);
uint32_t ConstCharGetFactionName(uint32_t faction);
uint32_t ConstCharGetKindName(uint32_t kind);
uint32_t ConstCharGetKindSlayingName(uint32_t kind);
uint32_t ConstCharGetMissionMedalName(uint32_t medal);
uint32_t ConstCharGetProfessionName(uint32_t profession);
uint32_t ConstCharGetProfessionAbbrev(uint32_t profession);
uint32_t ConstCharGetProfessionDescription(uint32_t profession);
uint32_t ConstCharGetProfessionChapter(uint32_t profession);

// The number of choices of an appearance field for a race row, profession and sex.
uint32_t ConstCharGetAppearanceCount(uint32_t appearance, uint32_t race, uint32_t profession,
                                     uint32_t sex);
uint32_t ConstCharGetHairColorTotal(uint32_t profession);
uint32_t ConstCharGetHairTotal(uint32_t profession, uint32_t sex);
uint32_t ConstCharGetSkinColorTotal(uint32_t profession);
// The field value of the n-th choice of a race row.
uint32_t ConstCharGetHairColorValue(uint32_t n, uint32_t race, uint32_t profession);
uint32_t ConstCharGetHairValue(uint32_t n, uint32_t race, uint32_t profession, uint32_t sex);
uint32_t ConstCharGetSkinColorValue(uint32_t n, uint32_t race, uint32_t profession);
// A field value to its race row and position in that row's list; the caller sets the row
// to the character's race first.
void ConstCharMapHairColor(uint32_t value, uint32_t profession, uint32_t* index, uint32_t* row);
void ConstCharMapSkinColor(uint32_t value, uint32_t profession, uint32_t* index, uint32_t* row);
void ConstCharMapHair(uint32_t value, uint32_t profession, uint32_t* index, uint32_t* row,
                      uint32_t sex);

// The week turns every Monday at 15:00 UTC.
uint32_t ConstCharGetWeeklyFeature();
uint32_t ConstCharGetWeeklyFeature2();
uint32_t ConstCharGetWeeklyFeatureAt(uint32_t minutes);
uint32_t ConstCharGetWeeklyFeature2At(uint32_t minutes);
// Hero id of a mercenary slot 0..7.
uint32_t ConstCharGetMercenaryHero(uint32_t slot);
bool ConstCharIsNeutralTeamToken(uint32_t token);

// A character status flag: dead (the character client's and the agent views' word).
constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
