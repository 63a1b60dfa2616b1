#include "Kv/Mission/Cli/MsCliApi.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Guild/Cli/GuCliApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

namespace {

struct MsCliTeamOwner {
    uint32_t key;
    uint32_t owner;
};

struct MsCliStandIn {
    uint32_t map = MISSION_MAP_OUTPOST;
    uint32_t playerId = 0;
    uint32_t mission = MISSION_ID_NONE;
    uint32_t pvpChapters = 0;
    uint32_t pvmChapters = 0;
    TArray<MsCliTeamOwner> teams{8};
};

MsCliStandIn& IMsCliState() {
    static MsCliStandIn state;
    return state;
}

} // namespace

uint32_t MissionCliGetMap() {
    return IMsCliState().map;
}

uint32_t MissionCliGetMission() {
    return IMsCliState().mission;
}

uint32_t MissionCliGetPvpChapterMask() {
    return IMsCliState().pvpChapters;
}

uint32_t MissionCliGetPvmChapterMask() {
    return IMsCliState().pvmChapters;
}

uint32_t MissionCliGetPlayerId() {
    return IMsCliState().playerId;
}

static bool IMsCliObserver();

bool MissionCliIsObserver() {
    return IMsCliObserver();
}

uint32_t MissionCliFindTeam(uint32_t owner, uint32_t* keys, uint32_t maxKeys) {
    uint32_t found = 0;
    for (const MsCliTeamOwner& team : IMsCliState().teams)
        if (team.owner == owner && found < maxKeys)
            keys[found++] = team.key;
    return found;
}

void MissionCliTestReset() {
    MsCliStandIn& state = IMsCliState();
    state.map = MISSION_MAP_OUTPOST;
    state.playerId = 0;
    state.mission = MISSION_ID_NONE;
    state.pvpChapters = state.pvmChapters = 0;
    state.teams.Clear();
}

void MissionCliTestSetMap(uint32_t map) {
    IMsCliState().map = map;
}

void MissionCliTestSetMission(uint32_t mission) {
    IMsCliState().mission = mission;
}

void MissionCliTestSetChapterMasks(uint32_t pvp, uint32_t pvm) {
    IMsCliState().pvpChapters = pvp;
    IMsCliState().pvmChapters = pvm;
}

void MissionCliTestSetPlayerId(uint32_t playerId) {
    IMsCliState().playerId = playerId;
}

void MissionCliTestAddTeam(uint32_t key, uint32_t owner) {
    IMsCliState().teams.Add({key, owner});
}

namespace {

constexpr uint32_t MS_CLI_CONFIG_NAME_CHARS = 64;

struct MsCliConfigValue {
    char name[MS_CLI_CONFIG_NAME_CHARS];
    uint32_t value;
};

struct MsCliTeamInfo {
    uint32_t team;
    uint32_t color;
    uint32_t guild;
};

struct MsCliMoreStandIn {
    bool observer = false;
    bool altContent = false;
    uint32_t teamCount = 0;
    TArray<MsCliConfigValue> config{8};
    TArray<MsCliTeamInfo> teamInfo{8};
};

MsCliMoreStandIn& IMsCliMoreState() {
    static MsCliMoreStandIn state;
    return state;
}

const MsCliTeamInfo* IMsCliTeamInfo(uint32_t team) {
    for (const MsCliTeamInfo& info : IMsCliMoreState().teamInfo)
        if (info.team == team)
            return &info;
    return nullptr;
}

} // namespace

static bool IMsCliObserver() {
    return IMsCliMoreState().observer;
}

uint32_t MissionCliGetMissionType() {
    const uint32_t mission = MissionCliGetMission();
    return mission < CONST_MISSIONS ? ConstMissionGetClientData(mission)->word[3] : 0;
}

bool MissionCliIsAltContentRegion() {
    return IMsCliMoreState().altContent;
}

uint32_t MissionCliConfigGetValue(const char* name, uint32_t defaultValue) {
    for (const MsCliConfigValue& entry : IMsCliMoreState().config)
        if (!StrCmp(entry.name, name))
            return entry.value;
    return defaultValue;
}

uint32_t MissionCliGetTeamCount() {
    ASSERT_MSG(MissionCliGetMap() == MISSION_MAP_GAME, "context->map == MISSION_MAP_GAME");
    return IMsCliMoreState().teamCount;
}

uint32_t MissionCliTeamGetColor(uint32_t team) {
    const MsCliTeamInfo* info = IMsCliTeamInfo(team);
    return info ? info->color : 0;
}

const GuildCliTabard* MissionCliTeamGetTabard(uint32_t team) {
    const MsCliTeamInfo* info = IMsCliTeamInfo(team);
    return info && info->guild ? GuildCliGuildGetTabard(info->guild) : nullptr;
}

void MissionCliTestResetMore() {
    MsCliMoreStandIn& state = IMsCliMoreState();
    state.observer = false;
    state.altContent = false;
    state.teamCount = 0;
    state.config.Clear();
    state.teamInfo.Clear();
}

void MissionCliTestSetObserver(bool observer) {
    IMsCliMoreState().observer = observer;
}

void MissionCliTestSetAltContent(bool altContent) {
    IMsCliMoreState().altContent = altContent;
}

void MissionCliTestSetConfigValue(const char* name, uint32_t value) {
    ASSERT_MSG(StrLen(name) < MS_CLI_CONFIG_NAME_CHARS, "StrLen(name) < MS_CLI_CONFIG_NAME_CHARS");
    for (MsCliConfigValue& entry : IMsCliMoreState().config) {
        if (!StrCmp(entry.name, name)) {
            entry.value = value;
            return;
        }
    }
    MsCliConfigValue entry{};
    StrCopy(entry.name, name, MS_CLI_CONFIG_NAME_CHARS);
    entry.value = value;
    IMsCliMoreState().config.Add(entry);
}

void MissionCliTestSetTeamCount(uint32_t count) {
    IMsCliMoreState().teamCount = count;
}

void MissionCliTestSetTeamInfo(uint32_t team, uint32_t color, uint32_t guild) {
    for (MsCliTeamInfo& info : IMsCliMoreState().teamInfo) {
        if (info.team == team) {
            info = {team, color, guild};
            return;
        }
    }
    IMsCliMoreState().teamInfo.Add({team, color, guild});
}

namespace {

struct MsCliUiStandIn {
    bool gameMaster = false;
    uint32_t gameType = 17;
    uint32_t textLanguage = ~0u;
    uint32_t audioLanguage = ~0u;
};

MsCliUiStandIn& IMsCliUiState() {
    static MsCliUiStandIn state;
    return state;
}

} // namespace

bool MissionCliIsGameMaster() {
    return IMsCliUiState().gameMaster;
}

void MissionCliSetTextLanguage(uint32_t language) {
    if (language <= 10)
        IMsCliUiState().textLanguage = language;
}

void MissionCliSetAudioLanguage(uint32_t language) {
    if (language <= 10)
        IMsCliUiState().audioLanguage = language;
}

uint32_t MissionCliGetGameType(uint32_t /*mission*/, uint32_t /*pvp*/) {
    return IMsCliUiState().gameType;
}

void MissionCliTestSetGameMaster(bool gameMaster) {
    IMsCliUiState().gameMaster = gameMaster;
}

void MissionCliTestSetGameType(uint32_t gameType) {
    IMsCliUiState().gameType = gameType;
}

uint32_t MissionCliTestGetTextLanguage() {
    return IMsCliUiState().textLanguage;
}

uint32_t MissionCliTestGetAudioLanguage() {
    return IMsCliUiState().audioLanguage;
}

static uint32_t s_msCliDistrictLanguage = 0;

uint32_t MissionCliGetDistrictLanguage() {
    return s_msCliDistrictLanguage;
}

void MissionCliTestSetDistrictLanguage(uint32_t language) {
    s_msCliDistrictLanguage = language;
}
