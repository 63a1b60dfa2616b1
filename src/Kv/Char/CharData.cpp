/*
 * Holds the number rules for characters as small tables and two formulas. The appearance functions
 * pack and unpack bit fields through one slot table, and attribute costs and trainer prices are
 * table lookups. The experience functions share one 64-bit requirement formula, whose result is
 * cut to 32 bits at the end. Nothing here keeps state between calls.
 */
#include "Kv/Char/CharData.h"

#include "Base/Rtl/Err.h"

#include <cmath>
#include <iterator>

namespace {

struct CharDataAppearanceSlot {
    uint32_t slot;
    uint32_t shift;
    uint32_t bits;
};

// The eight fields fill all 32 bits without overlap, and a row's place equals its slot number,
// which ICharDataSlot asserts. Slot 3 with value 5 encodes to 5 << 20 = 0x500000.
constexpr CharDataAppearanceSlot s_appearanceSlot[] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};
static_assert(std::size(s_appearanceSlot) == CHAR_APPEARANCE_SLOTS);

// Entry n is the price of going from level n to n + 1; the last marks that level 12 has no next.
constexpr uint32_t s_attribPoints[] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 0xFFFFFFFF};
static_assert(std::size(s_attribPoints) == CHAR_ATTRIB_LEVEL_MAX + 1);

constexpr uint32_t s_skillTrainerPrice[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                                            300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};

// From this count on each skill point costs the same.
constexpr uint32_t CHAR_DATA_SKILL_LINEAR_FROM = 22;
// Both formulas meet here: 22 * (300 * 22 + 1700) and 15000 * 22 - 147400 are each 182600.
constexpr uint64_t CHAR_DATA_SKILL_LINEAR_EXP = 182600;

const CharDataAppearanceSlot& ICharDataSlot(uint32_t slot) {
    ASSERT_MSG(slot < std::size(s_appearanceSlot), "slot < arrsize(s_appearanceSlot)");
    const CharDataAppearanceSlot& data = s_appearanceSlot[slot];
    ASSERT_MSG(data.slot == slot, "data.slot == slot");
    return data;
}

uint64_t ICharDataSkillRequirement(uint64_t skills) {
    if (skills < CHAR_DATA_SKILL_LINEAR_FROM)
        return skills * (300 * skills + 1700);
    return 15000 * skills - 147400;
}

uint32_t ICharDataSaturate(uint64_t value) {
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value);
}

} // namespace

uint32_t CharDataAppearanceEncode(uint32_t slot, uint32_t value) {
    const CharDataAppearanceSlot& data = ICharDataSlot(slot);
    return (value & ((1u << data.bits) - 1)) << data.shift;
}

uint32_t CharDataAppearanceDecode(uint32_t slot, uint32_t appearance) {
    const CharDataAppearanceSlot& data = ICharDataSlot(slot);
    return (appearance >> data.shift) & ((1u << data.bits) - 1);
}

uint32_t CharDataAttribGetPointCost(uint32_t level) {
    ASSERT_MSG(level < std::size(s_attribPoints), "level < arrsize(s_attribPoints)");
    return level ? s_attribPoints[level - 1] : 0;
}

uint32_t CharDataAttribGetNextPointCost(uint32_t level) {
    ASSERT_MSG(level < std::size(s_attribPoints), "level < arrsize(s_attribPoints)");
    return s_attribPoints[level];
}

uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills) {
    return ICharDataSaturate(ICharDataSkillRequirement(skills));
}

void CharDataExperienceGetSkillRange(uint32_t experience, uint32_t* low, uint32_t* high) {
    const uint64_t exp = experience;
    uint64_t skills;
    if (exp >= CHAR_DATA_SKILL_LINEAR_EXP) {
        skills = (exp + 147400) / 15000;
    } else {
        // The quadratic's root, then one step either way for the rounding.
        const double root = std::sqrt(1200.0 * double(exp) + 2890000.0) - 1700.0;
        // For 5000 experience the root is about 1282, which gives 2 points; 4600 <= 5000 < 7800
        // confirms it, so the range is 4600 to 7800.
        skills = uint64_t(std::llround(root)) / 600;
        if (skills && exp < ICharDataSkillRequirement(skills))
            --skills;
        else if (exp >= ICharDataSkillRequirement(skills + 1))
            ++skills;
    }
    ASSERT_MSG(exp >= ICharDataSkillRequirement(skills),
               "experience >= CharDataExperienceGetSkillRequirement(skills)");
    *low = ICharDataSaturate(ICharDataSkillRequirement(skills));
    *high = ICharDataSaturate(ICharDataSkillRequirement(skills + 1));
}

uint32_t CharDataSkillTrainerPrice(uint32_t index) {
    return index < std::size(s_skillTrainerPrice) ? s_skillTrainerPrice[index] : 1000;
}
