// What the game client state and the composites ask the guild client. A stand-in until
// the guild client exists: tests describe guilds. Guild id 0 names the own guild.
#pragma once

#include <cstdint>

constexpr uint32_t GUILD_TAG_CHARS = 4;
constexpr uint32_t GUILD_TABARD_LEVEL = 20;

// The cape design: seven 32-bit words.
struct GuildCliTabard {
    uint32_t word[7];
};
static_assert(sizeof(GuildCliTabard) == 28);

uint32_t GuildCliGetOwnGuildId();
// Null for an unknown guild.
const char16_t* GuildCliGuildGetTag(uint32_t guild);
// The tabard when the guild's level is at least 20, else null.
const GuildCliTabard* GuildCliGuildGetTabard(uint32_t guild);
// Bit 0 of the guild's flags; 0 for the own guild (id 0) and unknown guilds.
bool GuildCliGuildIsFlagged(uint32_t guild);
// The guild's value; 0 for the own guild (id 0) and unknown guilds.
uint32_t GuildCliGuildGetValue(uint32_t guild);

// Test settings. A tag keeps its first four characters.
void GuildCliTestReset();
void GuildCliTestSetOwnGuild(uint32_t guild);
void GuildCliTestDescribe(uint32_t guild, const char16_t* tag, uint32_t level,
                          const GuildCliTabard& tabard, uint32_t flags, uint32_t value);

// The mission client's connection hooks; empty until the guild client exists.
void GuildCliOnConnect();
void GuildCliOnReconnect();
void GuildCliReset();
// The value sent with every game-server connect; 0 until the guild client exists.
uint32_t GuildCliGetHighValue();
