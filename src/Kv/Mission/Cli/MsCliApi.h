// The mission client: the map the client is on, the game-server connection's hub (the
// client API's connect results, the other modules' connect hooks and resets), the map
// requests, the reconnect record, and the queries the rest of the program asks. Every
// function acts on the calling thread's context; game thread only.
#pragma once

#include "Kv/Mission/Cli/MsCliTeam.h"

#include "Base/Os/ExeAddr.h"

#include <cstdint>

enum : uint32_t {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME = 1,
    MISSION_MAPS = 2,
};
constexpr uint32_t MISSION_ID_NONE = 877;
constexpr uint32_t MISSIONS = MISSION_ID_NONE;
constexpr uint32_t MISSION_LANGUAGES = 18;
constexpr uint32_t GAME_TYPES = 17;

enum : uint32_t {
    PLAYER_FLAG_CONNECTED = 2,
    PLAYER_FLAG_DEVELOPER = 4,
    PLAYER_FLAG_GAME_MASTER = 8,
    PLAYER_FLAG_OBSERVER = 0x10,
};

// UI messages of the mission client.
enum : uint32_t {
    UI_MSG_CHAPTER_MASKS = 0x10000006,       // no payload
    UI_MSG_SHOW_MESSAGE = 0x10000029,        // MissionCliShowMessage
    UI_MSG_PLAYER_FLAGS = 0x1000008A,        // no payload
    UI_MSG_MISSION_93 = 0x10000093,          // no payload
    UI_MSG_CHAR_CREATED = 0x10000094,        // MissionCliCharCreated
    UI_MSG_CHAR_CREATE_FAILED = 0x10000095,  // {error}
    UI_MSG_MAP_LOAD = 0x10000096,            // MissionCliMapLoadMsg
    UI_MSG_CREDITS_ROLL = 0x10000097,        // {chapter}
    UI_MSG_MISSION_98 = 0x10000098,          // {0, flag}
    UI_MSG_MISSION_99 = 0x10000099,          // {mission, value, value}
    UI_MSG_UNLOCK_TEXT = 0x100000A0,         // {text}
    UI_MSG_SERVER_DIALOG = 0x100000A8,       // {text}
    UI_MSG_DISTRICT = 0x100000C3,            // the district as the data word
    UI_MSG_GAME_DISCONNECTED = 0x1000010E,   // {reason}
    UI_MSG_GAME_CONNECTING = 0x1000010F,     // {mission, same-map flag, notify}
    UI_MSG_GAME_CONNECT_RESULT = 0x10000110, // {error, six words, one word}
};

struct MissionCliShowMessage {
    const char16_t* text;
    const char16_t* text2; // null: none
    uint32_t zero;
    float duration; // -1
    uint32_t color;
};

struct MissionCliCharCreated {
    uint32_t id[4];
    const char16_t* name;
    uint32_t value;
    uint32_t summaryBytes;
    const uint8_t* summary;
};

// The subscriber that takes the map writes a nonzero *result.
struct MissionCliMapLoadMsg {
    const char16_t* path;
    uint32_t mission;
    uint32_t map;
    uint32_t x, y;
    float angle;
    uint32_t extra;
    uint32_t* result;
};

struct MissionCliConnectResult {
    uint32_t error;
    uint32_t words[6];
    uint32_t word;
};

// ----- Queries of the current map
uint32_t MissionCliGetMap();
uint32_t MissionCliGetMission();
uint32_t MissionCliGetPlayedMission();
int32_t MissionCliGetDistrict();
uint32_t MissionCliGetDistrictLanguage();
// Fields of the current mission's record; 0 without a mission.
uint32_t MissionCliGetMissionType();
uint32_t MissionCliGetMissionFlags();
uint32_t MissionCliGetWorld();
bool MissionCliIsMissionChapter5();
// GAME_TYPES when the (mission type, PvP flag) pair has no game type.
uint32_t MissionCliGetGameType(uint32_t mission, uint32_t pvp);
bool MissionCliIsMixedTerritoryMap();
// The chat's name for the same test: a district where every script may be written.
bool MissionCliIsInternationalDistrict();
// Whether the alternate effect models and icons are used.
bool MissionCliIsAltContentRegion();
uint32_t MissionCliGetPlayerId();
bool MissionCliIsPlayerConnected();
bool MissionCliIsDeveloper();
bool MissionCliIsGameMaster();
bool MissionCliIsObserver();
bool MissionCliIsPvpInstance();
bool MissionCliIsConnecting();
uint64_t MissionCliGetServerTime();
uint32_t MissionCliGetServerValue();
const uint8_t* MissionCliGetCharId();
const char16_t* MissionCliGetCharName();
const char16_t* MissionCliGetAccountName();
void MissionCliGetServerAddress(IoAddr* addr);
// The account's chapter masks (bit n: chapter n) for player-versus-player and
// player-versus-monster play, and the plain one.
uint32_t MissionCliGetPvpChapterMask();
uint32_t MissionCliGetPvmChapterMask();
uint32_t MissionCliGetChapterMask();

// ----- Commands
void MissionCliSetCharId(const void* record);
void MissionCliSetCharName(const char16_t* name);
void MissionCliSetAccountName(const char16_t* name);
void MissionCliGameStart();
void MissionCliGameStop();
void MissionCliChangeMap(uint32_t gameType, uint32_t mission, int32_t territory, uint32_t district,
                         uint32_t districtLanguage);
void MissionCliChangeMapDefault(uint32_t charKind);
void MissionCliJoinByKey(uint32_t gameType, const uint8_t key[16]);
void MissionCliRetryMapRequest();
void MissionCliCancelRequests();
void MissionCliDisconnect();
bool MissionCliReconnect();
bool MissionCliReconnectMatches(const uint8_t charId[16]);
void MissionCliGetReconnectAddress(IoAddr* addr);
void MissionCliForgetReconnect();
void MissionCliInvalidateChapterMasks();
void MissionCliSendCharCreate(const char16_t* name, const uint8_t bytes[8]);
// The connection events' handler (event 35), added by MissionCliGameStart.
struct EventInfo;
void MissionCliOnGameConnEvent(const EventInfo* info, const void* payload);

// ----- What the modules above the mission client install (null: nothing)
struct MissionCliUpperCalls {
    void (*charReset)();                     // the character client's reset
    uint32_t (*prefGetValue)(uint32_t pref); // preference values
    void (*setMusicTheme)(uint32_t theme);   // the agent views' music theme
};
void MissionCliInstallUpperCalls(const MissionCliUpperCalls* calls);
const MissionCliUpperCalls& MissionCliGetUpperCalls(); // all null when none installed

// A server-sent configuration value by name, else the default.
uint32_t MissionCliConfigGetValue(const char* name, uint32_t defaultValue);

// ----- Test settings: they write the calling thread's context as the server would.
// MissionCliTestReset: map outpost, mission none, player id 0, chapter masks 0, no teams.
void MissionCliTestReset();
void MissionCliTestSetMap(uint32_t map);
void MissionCliTestSetMission(uint32_t mission);
void MissionCliTestSetChapterMasks(uint32_t pvp, uint32_t pvm);
void MissionCliTestSetPlayerId(uint32_t playerId);
// Adds party `key` to the team of token `owner`; a token may have several parties.
void MissionCliTestAddTeam(uint32_t key, uint32_t owner);
// Observer off, alternate content from the client API, no configuration values, no
// teams.
void MissionCliTestResetMore();
void MissionCliTestSetObserver(bool observer);
void MissionCliTestSetAltContent(bool altContent);
void MissionCliTestSetConfigValue(const char* name, uint32_t value);
// The table's count of parties, whatever parties it holds.
void MissionCliTestSetTeamCount(uint32_t count);
// The party's colour and the guild whose cape it wears (0: none); a party not in the
// table is added with its own id as token.
void MissionCliTestSetTeamInfo(uint32_t team, uint32_t color, uint32_t guild);

// The UI's language choices (languages above 10 are ignored).
void MissionCliSetTextLanguage(uint32_t language);
void MissionCliSetAudioLanguage(uint32_t language);
// Test settings and views of the values above; ~0u: no language set yet.
void MissionCliTestSetGameMaster(bool gameMaster);
uint32_t MissionCliTestGetTextLanguage();
uint32_t MissionCliTestGetAudioLanguage();
void MissionCliTestSetDistrictLanguage(uint32_t language);
void MissionCliTestSetDistrict(int32_t district);
