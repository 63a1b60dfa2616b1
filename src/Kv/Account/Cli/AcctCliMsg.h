// The channel-0 message tables of the account client: the fifteen account messages
// the game server sends (0x0f-0x1d); the client sends none.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>

// Adds the module's messages to channel 0. Once per run, before the first game connection.
void AccountMsgTablesRegister();

// The received definitions, in id order (also for a test peer's codec).
const MsgRecvDef* AccountMsgGetRecvDefs(uint32_t* count);
