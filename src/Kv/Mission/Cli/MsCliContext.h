// The mission client's module context (per-thread context slot 17): the map the client
// is on, the game-server connection's state, the pending requests and the server-sent
// values. Only the mission client's own files read it.
#pragma once

#include "Kv/Mission/Cli/MsCliObserve.h"
#include "Kv/Mission/Cli/MsCliTeam.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Array.h"
#include "Engine/Event/EvtApi.h"

#include <cstdint>

// Game flags.
enum : uint32_t {
    MS_GAME_PVP_INSTANCE = 0x001,
    MS_GAME_CONNECT_CANCELLED = 0x002,
    MS_GAME_REQUEST_CANCELLED = 0x004,
    MS_GAME_RECONNECT_TIMER = 0x008,
    MS_GAME_REDIRECT_DEFERRED = 0x010,
    MS_GAME_CONNECT_PENDING = 0x020,
    MS_GAME_CONNECT_RESULT = 0x040,
    MS_GAME_MAP_TOLD = 0x080,
    MS_GAME_REQUEST_PENDING = 0x200,
};

constexpr uint32_t MS_CLI_CHAR_NAME_CHARS = 20;
constexpr uint32_t MS_CLI_ACCOUNT_NAME_CHARS = 64;
constexpr uint32_t MANIFEST_PHASE_NONE = 2;
constexpr uint32_t MS_CLI_DOWNLOAD_TYPE_NONE = 4;
constexpr uint32_t MS_CLI_CONFIG_TEXT_CHARS = 256;

// The arguments of a game-server connect.
struct MissionCliConnectTarget {
    uint32_t territory; // territory word
    uint32_t mission;
    uint32_t pvp;
    IoAddr addr;
    uint32_t key; // connect key word
    uint32_t guildValue;
    uint32_t charKind;
};

struct MissionCliMapRequest {
    uint32_t kind; // 0 none, 1 default map, 2 join by key, 3 change map
    uint32_t gameType;
    uint32_t mission;
    uint8_t key[16];
    int32_t territory;
    uint32_t district;
    uint32_t districtLanguage;
    uint32_t charKind;
};

struct MissionCliConfigValue {
    uint32_t hash;
    char* name; // owned
    uint32_t value;
};

struct MissionCliConfigText {
    uint32_t hash;
    char* name; // owned
    char16_t text[MS_CLI_CONFIG_TEXT_CHARS];
};

// Storage order of the chapter masks.
enum : uint32_t { MS_MASK_C = 0, MS_MASK_D = 1, MS_MASK_A = 2, MS_MASK_B = 3, MS_MASKS = 4 };

struct MissionCliContext {
    uint32_t chapterMasks[MS_MASKS]; // -1: not computed
    uint8_t charId[16];
    char16_t charName[MS_CLI_CHAR_NAME_CHARS];
    TArray<MissionCliConfigValue> configFirst{8};
    TArray<MissionCliConfigValue> configValues{8};
    TArray<MissionCliConfigText*> configTexts{8};
    uint32_t matchValue;
    uint32_t manifestMission;
    uint32_t manifestPhase;
    uint32_t downloadType;
    uint32_t gameFlags;
    MissionCliConnectTarget target;
    MissionCliConnectTarget redirect;
    MissionCliMapRequest request;
    int32_t district;
    uint32_t districtLanguage;
    uint32_t mission;
    uint32_t playedMission;
    uint32_t map;
    uint32_t playedMap;
    uint32_t observeRequestMs;
    TArray<char16_t> text{128}; // text accumulator of 0x1AE
    uint32_t playerFlags;
    uint32_t playerId;
    int64_t clockOffset; // file-time units: server time minus local time
    uint32_t serverValue;
    char16_t accountName[MS_CLI_ACCOUNT_NAME_CHARS];
    // Test settings that stand in for neighbours not built yet.
    int32_t testAltContent; // -1: ask the client API
    MsnTeam teams;
    MsnScore scores;
    MsCliObserveTable observe;
    // The mission clock (null: none), the feat lists and the progress bars by id.
    struct MissionCliClock* clock;
    TArray<struct MissionCliFeatList*> feats{16};
    TArray<struct MissionCliProgressBar*> bars{32};
    struct MissionCliTournState* tourn; // null until first used
    struct MissionCliManState* man;     // manifests and the mission cache; null until first used
};

// The slot's procedures, registered by start-up.
void* MissionCliContextCreate();
void MissionCliContextDestroy(void* value);

// The calling thread's context. A context whose slot 17 was never registered (tests of
// other modules) uses one process-wide context instead.
MissionCliContext* IMsCliGet();
// Empties what MissionCliReset empties.
void IMsCliResetState(MissionCliContext* context);

// ----- The client API and event-loop calls: the real ones unless a test arms its own.
struct MissionCliNetCalls {
    void (*connectGame)(uint32_t territory, uint32_t mission, const IoAddr* addr, uint32_t key,
                        uint32_t guildValue, uint32_t charKind);
    void (*changeMap)(int32_t gameType, uint32_t mission, uint32_t district, int32_t territory,
                      const char16_t* charName, const uint8_t charId[16], const uint8_t key[16],
                      uint32_t districtLanguage);
    void (*changeMapDefault)();
    void (*cancel)(uint32_t type);
    void (*disconnect)();
    // A client message {id, fields in 32-bit slots}.
    void (*send)(const uintptr_t* values, uint32_t count);
    void (*timerSet)(float seconds, EventHandler handler, uint32_t param);
    void (*timerKill)(EventHandler handler, uint32_t param);
    void (*handlerAdd)(uint32_t id, EventHandler handler, int32_t priority);
    void (*handlerRemove)(uint32_t id, EventHandler handler);
};
const MissionCliNetCalls& IMsCliNet();
// Null restores the real calls.
void MissionCliTestSetNetCalls(const MissionCliNetCalls* calls);

struct MissionCliUpperCalls;
const MissionCliUpperCalls& IMsCliUpper();
