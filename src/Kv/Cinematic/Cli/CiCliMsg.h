// The channel-0 message tables of the cinematic client: the skip request it sends and
// the eight messages of a cut-scene's download and play.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>

// Adds the module's messages to channel 0: sent 0x62, received 0xfd-0x104.
// Once per run, before the first game connection.
void CinematicMsgTablesRegister();
// The received rows, for tests and the fuzz target.
const MsgRecvDef* CinematicMsgGetRecvDefs(uint32_t* count);
const MsgSendDef* CinematicMsgGetSendDefs(uint32_t* count);

// Steps of the cinematic client shared by its messages and its API.
void ICiCliStart(const uint32_t* data);
void ICiCliEnd(bool tellUi);
void ICiCliStopRunning();
