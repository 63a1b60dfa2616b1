/*
 * Gives a costume set's aura and item values, and finds a set again from an item key. Sets count
 * from 1 and table rows from 0, so the getters subtract one, the searches add it back, and 0 is
 * left free to mean not found.
 */
#include "Kv/Const/ConstCostume.h"

#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstDataLate.h"

#include "Base/Rtl/Err.h"

uint32_t ConstCostumeBodyGetAura(uint32_t set) {
    // Set 0 wraps to the largest unsigned value here, so one comparison rejects both ends of the
    // range.
    ASSERT_MSG(set - 1 < COSTUME_BODY_COUNT, "set - 1 < COSTUME_BODY_COUNT");
    return g_constCostumeBodyAuras[set - 1];
}

uint32_t ConstCostumeHatGetAura(uint32_t set) {
    ASSERT_MSG(set - 1 < COSTUME_HAT_COUNT, "set - 1 < COSTUME_HAT_COUNT");
    return g_constCostumeHatAuras[set - 1];
}

uint32_t ConstCostumeBodyGetValue(uint32_t set, uint32_t slot, uint32_t profession) {
    ASSERT_MSG(set - 1 < COSTUME_BODY_COUNT, "set - 1 < COSTUME_BODY_COUNT");
    ASSERT_MSG(slot < 4, "slot < 4");
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    // Profession 10 passes the assertion but has no column in the table, so it must leave before
    // the read.
    if (profession >= CONST_COSTUME_PROFESSIONS)
        return 0;
    return g_constCostumeBodies[set - 1][profession][slot];
}

uint32_t ConstCostumeHatGetValue(uint32_t set, uint32_t profession) {
    ASSERT_MSG(set - 1 < COSTUME_HAT_COUNT, "set - 1 < COSTUME_HAT_COUNT");
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    if (profession >= CONST_COSTUME_PROFESSIONS)
        return 0;
    return g_constCostumeHats[set - 1][profession];
}

// Key 0 is "no item": an empty set must not be found by it.
uint32_t ConstCostumeBodyFind(uint32_t key, uint32_t profession) {
    if (!key || profession >= CONST_COSTUME_PROFESSIONS)
        return 0;
    for (uint32_t set = 0; set < COSTUME_BODY_COUNT; ++set)
        if (g_constCostumeBodies[set][profession][3] == key)
            return set + 1;
    return 0;
}

uint32_t ConstCostumeHatFind(uint32_t key, uint32_t profession) {
    if (!key || profession >= CONST_COSTUME_PROFESSIONS)
        return 0;
    // Should two sets hold the same key for a profession, the lower set number wins.
    for (uint32_t set = 0; set < COSTUME_HAT_COUNT; ++set)
        if (g_constCostumeHats[set][profession] == key)
            return set + 1;
    return 0;
}
