/*
 * Reads the constant skill table and applies rules to it: scaling a value by rank, finding bar
 * slots that conflict with a skill, and listing the unlockable skills of a campaign and
 * profession. The plain lookups assert their index and return pointers into the tables. Nothing
 * here keeps state between calls; an enumeration's position lives in the caller's iterator.
 */
#include "Kv/Const/ConstSkill.h"

#include "Kv/Const/ConstData.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"

namespace {

const uint32_t s_constEnergyTable[CONST_SKILL_ENERGY_COSTS] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, 0xFFFFFFFF,
};

constexpr uint8_t CONST_SKILL_COMBO_A = 5;
constexpr uint8_t CONST_SKILL_COMBO_B = 6;

} // namespace

const ConstSkill* ConstSkillGetData(uint32_t skill) {
    ASSERT_MSG(skill < SKILLS, "index < arrsize(s_skill)");
    return &g_constSkills[skill];
}

const uint32_t* ConstSkillGetEnergyCost(uint32_t index) {
    ASSERT_MSG(index < CONST_SKILL_ENERGY_COSTS, "index < arrsize(s_energyTable)");
    return &s_constEnergyTable[index];
}

uint32_t ConstSkillScale(uint32_t rank, uint32_t valueAt0, uint32_t valueAt15) {
    float at0 = float(valueAt0);
    // Working in float lets a value fall with rank: from 40 at rank 0 to 10 at rank 15, rank 12
    // gives 40 - 30 * 12 / 15 = 16. Ranks above 15 continue the line, so 30 falling to 0 reaches
    // -10 at rank 20 and is raised to 0.
    int value = MathFloatToInt(at0 + (float(valueAt15) - at0) * float(rank) / 15.0f);
    return value < 0 ? 0 : uint32_t(value);
}

uint32_t ConstSkillGetBarConflicts(uint32_t skill, uint32_t slot,
                                   const uint32_t barSkills[CONST_SKILL_BAR_SLOTS]) {
    ASSERT_MSG(skill < SKILLS, "skill < arrsize(s_skill)");
    const ConstSkill& placed = g_constSkills[skill];
    uint32_t conflicts = 0;
    uint32_t twoPerBar = 0;
    for (uint32_t i = CONST_SKILL_BAR_SLOTS; i-- > 0;) {
        uint32_t other = barSkills[i];
        // An entry of SKILLS fails here, so an unused slot needs a valid id too.
        ASSERT_MSG(other < SKILLS, "hotkeySkills[hotkey] < arrsize(s_skill)");
        const ConstSkill& there = g_constSkills[other];
        bool both = (placed.flags & there.flags & SKILL_FLAG_TWO_PER_BAR) != 0;
        if (both && i != slot)
            ++twoPerBar;
        if (other == skill && !(placed.flags & SKILL_FLAG_TWICE_ON_BAR))
            conflicts |= 1u << i;
        else if ((placed.flags & there.flags & SKILL_FLAG_ELITE) && i != slot)
            conflicts |= 1u << i;
        else if (both && i != slot && twoPerBar > 2)
            conflicts |= 1u << i;
        else if ((placed.combo == CONST_SKILL_COMBO_A && there.combo == CONST_SKILL_COMBO_B) ||
                 (placed.combo == CONST_SKILL_COMBO_B && there.combo == CONST_SKILL_COMBO_A))
            conflicts |= 1u << i;
    }
    return conflicts;
}

bool ConstSkillTypeKeepsMoving(uint32_t type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

bool ConstSkillEnumerate(uint32_t chapter, uint32_t profession, uint32_t* iterator, uint32_t* skill) {
    ASSERT(iterator && skill);
    // Starting at the stored id keeps results in id order without repeats; at the end the iterator
    // becomes SKILLS, so further calls also return false and leave skill untouched.
    for (uint32_t id = *iterator; id < SKILLS; ++id) {
        const ConstSkill& s = g_constSkills[id];
        if (s.storeKind == CONST_SKILL_STORE_UNLOCKABLE && s.campaign == chapter && s.profession == profession) {
            *iterator = id + 1;
            *skill = id;
            return true;
        }
    }
    *iterator = SKILLS;
    return false;
}
