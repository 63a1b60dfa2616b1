// The mission client's queries that the game client state reads. A stand-in: the
// values are what tests (or, until the mission client exists, nobody) set.
#pragma once

#include <cstdint>

enum : uint32_t {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME = 1,
    MISSION_MAPS = 2,
};
constexpr uint32_t MISSION_ID_NONE = 877;

uint32_t MissionCliGetMap();
uint32_t MissionCliGetMission();
// The account's chapter masks (bit n: chapter n) for player-versus-player and
// player-versus-monster play.
uint32_t MissionCliGetPvpChapterMask();
uint32_t MissionCliGetPvmChapterMask();
uint32_t MissionCliGetPlayerId();
bool MissionCliIsObserver();
// Fills up to maxKeys keys of the teams that list the owner; returns how many.
uint32_t MissionCliFindTeam(uint32_t owner, uint32_t* keys, uint32_t maxKeys);

// Test settings. A team list holds teams {key, owner}; a team may list several owners.
void MissionCliTestReset();
void MissionCliTestSetMap(uint32_t map);
void MissionCliTestSetMission(uint32_t mission);
void MissionCliTestSetChapterMasks(uint32_t pvp, uint32_t pvm);
void MissionCliTestSetPlayerId(uint32_t playerId);
void MissionCliTestAddTeam(uint32_t key, uint32_t owner);

// The type word (word 3) of the current mission's record; 0 without a mission.
uint32_t MissionCliGetMissionType();
// Whether the alternate effect models and icons are used.
bool MissionCliIsAltContentRegion();
// A server-sent configuration value by name, else the default ("CostumeRefreshFix": 1).
uint32_t MissionCliConfigGetValue(const char* name, uint32_t defaultValue);
// The teams of the current game map; asserts the map is a game map.
uint32_t MissionCliGetTeamCount();
// A team's colour id (0 when none is set) and its guild's cape, or null.
uint32_t MissionCliTeamGetColor(uint32_t team);
struct GuildCliTabard;
const GuildCliTabard* MissionCliTeamGetTabard(uint32_t team);

// Test settings of the values above (MissionCliTestReset leaves them).
void MissionCliTestResetMore();
void MissionCliTestSetObserver(bool observer);
void MissionCliTestSetAltContent(bool altContent);
void MissionCliTestSetConfigValue(const char* name, uint32_t value);
void MissionCliTestSetTeamCount(uint32_t count);
// The team's colour and the guild whose cape it wears (0: none).
void MissionCliTestSetTeamInfo(uint32_t team, uint32_t color, uint32_t guild);

// What the UI's language and district code asks of the mission client.
bool MissionCliIsGameMaster();
// Languages above 10 are ignored.
void MissionCliSetTextLanguage(uint32_t language);
void MissionCliSetAudioLanguage(uint32_t language);
// The game type of a mission (17 when none).
uint32_t MissionCliGetGameType(uint32_t mission, uint32_t pvp);
// Test settings and views of the values above; ~0u: no language set yet.
void MissionCliTestSetGameMaster(bool gameMaster);
void MissionCliTestSetGameType(uint32_t gameType);
uint32_t MissionCliTestGetTextLanguage();
uint32_t MissionCliTestGetAudioLanguage();

// The district language of the last district entered (0 until one was).
uint32_t MissionCliGetDistrictLanguage();
void MissionCliTestSetDistrictLanguage(uint32_t language);
