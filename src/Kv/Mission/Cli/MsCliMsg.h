// The channel-0 message tables of the mission client and the steps its server messages
// run.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Net/Msg/MsgChannel.h"

#include <cstdint>

// Adds the module's messages to channel 0: sent 0x87-0x95, received 0x16d-0x1b0.
// Once per run, before the first game connection.
void MissionMsgTablesRegister();
// The rows, in registration order (tests, the fuzz target).
const MsgRecvDef* MissionMsgGetRecvDefs(uint32_t* count);
const MsgSendDef* MissionMsgGetSendDefs(uint32_t* count);

// 0x18D: the map is ready.
void MissionCliMapReadyProc();
// 0x190: a change-map request to the mission (logged and dropped for a mission
// without a game type).
void MissionCliOnErrorRedirect(uint32_t mission);
// Offers the map file to the UI; a refused map's linked files are deleted and 0x8B
// sent, a taken one with notify sends 0x8F with the account guid.
void MissionCliMapLoad(uint32_t fileId, uint32_t x, uint32_t y, uint32_t rotation, uint32_t extra,
                       uint32_t notify);
// 0x18F {type, team token}.
void MissionCliShowMatchMessage(uint32_t type, uint32_t token);

// The map's and the agent layer's own names of the path-data check.
inline bool MapIsPathDataValid() {
    return MapIsPathInSync();
}
inline void AgentSetPathDataMismatch() {
    AgentSetPathingOutOfSync();
}
