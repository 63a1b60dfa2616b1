/*
 * Serves the guild cape tables and service costs. The three cape lookups replace an index past the
 * end with 0, so they return a valid row for any input, whereas the service lookup asserts its
 * range. The count functions give callers the limits for stepping through the designs, patterns
 * and emblems.
 */
#include "Kv/Const/ConstGuild.h"

#include "Kv/Const/ConstData.h"

#include "Base/Rtl/Err.h"

namespace {

const ConstGuildCapeDesign s_constCapeDesigns[CONST_GUILD_CAPE_DESIGNS] = {
    {90043, 170907}, {90045, 170909}, {90047, 170911}, {90049, 170913}, {90051, 170915},
    {90053, 170917}, {91634, 170919}, {91636, 170921}, {91638, 170923},
};

// Indexed by service number, so service 2 costs 100000.
const uint32_t s_constGuildServiceCosts[GUILD_SERVICES] = {
    1000, 10000, 100000, 50000, 100000, 100000, 25000, 50000,
    100000, 10000, 25000, 10000, 10000, 10000, 10000,
};

} // namespace

const ConstGuildCapeDesign* ConstGuildGetCapeDesign(uint32_t index) {
    return &s_constCapeDesigns[index < CONST_GUILD_CAPE_DESIGNS ? index : 0];
}

const uint32_t* ConstGuildGetPattern(uint32_t index) {
    return &g_constGuildPatterns[index < CONST_GUILD_PATTERNS ? index : 0];
}

const uint32_t* ConstGuildGetEmblem(uint32_t index) {
    return &g_constGuildEmblems[index < CONST_GUILD_EMBLEMS ? index : 0];
}

uint32_t ConstGuildGetCapeDesignCount() {
    return CONST_GUILD_CAPE_DESIGNS;
}

uint32_t ConstGuildGetPatternCount() {
    return CONST_GUILD_PATTERNS;
}

uint32_t ConstGuildGetEmblemCount() {
    return CONST_GUILD_EMBLEMS;
}

// Smaller than the full count: ConstGuildGetEmblem still resolves emblems 172 and 173, so a guild
// that has one can be drawn.
uint32_t ConstGuildGetValidEmblemCount() {
    return CONST_GUILD_VALID_EMBLEMS;
}

// Both outputs are written without a null check, so the caller must pass two valid pointers.
void ConstGuildGetServiceCost(uint32_t service, uint32_t* cost, uint32_t* second) {
    ASSERT_MSG(service < GUILD_SERVICES, "service < GUILD_SERVICES");
    *cost = s_constGuildServiceCosts[service];
    *second = 0;
}
