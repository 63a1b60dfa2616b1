// The skill table, the energy-cost scale, the attribute-rank scaling rule and the
// skill-bar compatibility rule.
#pragma once

#include <cstdint>

constexpr uint32_t SKILLS = 3434; // also "no skill"
constexpr uint32_t CONST_SKILL_ENERGY_COSTS = 19;
constexpr uint32_t CONST_SKILL_BAR_SLOTS = 8;

enum : uint32_t {
    SKILL_FLAG_ELITE = 0x4,
    SKILL_FLAG_TWICE_ON_BAR = 0x10,
    SKILL_FLAG_TWO_PER_BAR = 0x80000,
    SKILL_FLAG_KEEPS_MOVING = 0x800000,
};

struct ConstSkill {
    uint32_t id;
    uint32_t value1; // 1 for most skills
    uint32_t campaign;
    uint32_t type;
    uint32_t flags;
    uint32_t flags2[4];
    uint8_t bits;
    uint8_t zero1[3];
    uint8_t profession; // 0 none, 1..10
    uint8_t attribute;  // 51 none
    uint8_t combo;      // 48 for most
    uint8_t zero2;
    uint32_t linkedSkill; // SKILLS for none
    uint8_t small[3];
    uint8_t storeKind;  // 1: listed by the skill store
    uint8_t cardValue;  // 99, or 5, 10, 15, 20
    uint8_t energy;     // index of the energy table
    uint8_t healthSacrifice;
    uint8_t zero3;
    uint32_t adrenaline;
    float activation;
    float aftercast;
    uint32_t value2[2];
    uint32_t recharge;
    uint32_t value3[2];
    uint32_t value4;
    uint32_t scaled[4]; // two {value at rank 0, value at rank 15} pairs
    float distance[2];
    uint32_t effects[6];
    uint32_t icon;
    uint32_t image2;
    uint32_t name;
    uint32_t description;
    uint32_t concise;
};
static_assert(sizeof(ConstSkill) == 160);

// Asserts "index < arrsize(s_skill)".
const ConstSkill* ConstSkillGetData(uint32_t skill);
// Asserts "index < arrsize(s_energyTable)".
const uint32_t* ConstSkillGetEnergyCost(uint32_t index);
// Linear between the values at ranks 0 and 15; a negative result gives 0.
uint32_t ConstSkillScale(uint32_t rank, uint32_t valueAt0, uint32_t valueAt15);
// Bit i set for each bar slot i that conflicts with placing the skill into `slot`.
uint32_t ConstSkillGetBarConflicts(uint32_t skill, uint32_t slot,
                                   const uint32_t barSkills[CONST_SKILL_BAR_SLOTS]);
bool ConstSkillTypeKeepsMoving(uint32_t type);

// The skills a store pack can unlock (storeKind 1) of one chapter and profession, in id
// order. Start with *iterator = 0; each true return gives the next skill and moves the
// iterator past it; false once no further skill matches.
constexpr uint8_t CONST_SKILL_STORE_UNLOCKABLE = 1;
bool ConstSkillEnumerate(uint32_t chapter, uint32_t profession, uint32_t* iterator, uint32_t* skill);
