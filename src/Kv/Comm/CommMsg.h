// The channel-0 message tables of the comm client: the chat line it sends and the
// relay request (a ring index) it receives.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>

// Adds the module's messages to channel 0: sent 0x63 (the chat line), received 0x105.
// Once per run, before the first game connection.
void CommMsgTablesRegister();
const MsgRecvDef* CommMsgGetRecvDefs(uint32_t* count);
const MsgSendDef* CommMsgGetSendDefs(uint32_t* count);
