#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/Array.h"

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

bool MissionCliIsObserver() {
    return false;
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
