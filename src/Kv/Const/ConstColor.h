// Team colours and guild colours with their colour shifts.
#pragma once

#include "Kv/Const/ConstItem.h"

#include <cstdint>

constexpr uint32_t COLOR_COUNT_TEAM = 7;
constexpr uint32_t COLOR_COUNT_GUILD = 16;
constexpr uint32_t COLOR_COUNT_GUILD_BRIGHTNESS = 16;

struct ConstColorGuild {
    uint32_t colorId;
    uint32_t brightness;
};

// Ids 1..7; 0 asserts "colorId", above 7 is taken as 7.
void ConstColorGetTeamArgb(uint32_t* out, uint32_t id);
void ConstColorGetTeamArgbLight(uint32_t* out, uint32_t id);
uint32_t ConstColorGetTeamName(uint32_t id);
const ConstColorShift* ConstColorGetTeamShift(uint32_t id);

uint8_t ConstColorGuildPack(const ConstColorGuild& color);
ConstColorGuild ConstColorGuildUnpack(uint32_t packed);
void ConstColorGuildGetShift(const ConstColorGuild& color, ConstColorShift* out);
void ConstColorGuildGetShiftPacked(uint32_t packed, ConstColorShift* out);
