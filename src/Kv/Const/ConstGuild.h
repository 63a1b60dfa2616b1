// Guild tabard tables (cape designs, patterns, emblems) and guild service costs.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_GUILD_CAPE_DESIGNS = 9;
constexpr uint32_t CONST_GUILD_PATTERNS = 32;
constexpr uint32_t CONST_GUILD_EMBLEMS = 174;
constexpr uint32_t CONST_GUILD_VALID_EMBLEMS = 172; // the last two are not offered
constexpr uint32_t GUILD_SERVICES = 15;

struct ConstGuildCapeDesign {
    uint32_t base;
    uint32_t trim;
};

// An index past the end yields entry 0.
const ConstGuildCapeDesign* ConstGuildGetCapeDesign(uint32_t index);
const uint32_t* ConstGuildGetPattern(uint32_t index);
const uint32_t* ConstGuildGetEmblem(uint32_t index);
uint32_t ConstGuildGetCapeDesignCount();
uint32_t ConstGuildGetPatternCount();
uint32_t ConstGuildGetEmblemCount();
uint32_t ConstGuildGetValidEmblemCount();
// Asserts "service < GUILD_SERVICES"; the second output is always 0.
void ConstGuildGetServiceCost(uint32_t service, uint32_t* cost, uint32_t* second);
