// Small character rules shared by the character client, its messages and the game
// windows: the packed appearance word, attribute point costs, skill points by
// experience and the skill trainer's prices.
#pragma once

#include "Kv/Const/ConstChar.h"

#include <cstdint>

// The appearance word's fields are CHAR_APPEARANCE_FACE .. CHAR_APPEARANCE_SKIN_COLOR
// (Kv/Const/ConstChar.h); slot 4 is also read as the campaign.
constexpr uint32_t CHAR_APPEARANCE_SLOTS = CHAR_APPEARANCES;

// The value masked to the slot's bits and shifted into place (value -1: the slot's mask).
uint32_t CharDataAppearanceEncode(uint32_t slot, uint32_t value);
uint32_t CharDataAppearanceDecode(uint32_t slot, uint32_t appearance);

// Attribute levels run 0..12.
constexpr uint32_t CHAR_ATTRIB_LEVEL_MAX = 12;
// Points of the step that reaches the level (0 for level 0).
uint32_t CharDataAttribGetPointCost(uint32_t level);
// Points of the step from the level to the next; 0xFFFFFFFF at the top level.
uint32_t CharDataAttribGetNextPointCost(uint32_t level);

// Experience needed for that many skill points, saturated at 0xFFFFFFFF.
uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills);
// The requirements of the skill-point count the experience reaches and of the next
// count (the latter saturated at 0xFFFFFFFF near the top of the range).
void CharDataExperienceGetSkillRange(uint32_t experience, uint32_t* low, uint32_t* high);

// The skill trainer's price for an index the trainer window computes; 1000 past 20.
uint32_t CharDataSkillTrainerPrice(uint32_t index);
