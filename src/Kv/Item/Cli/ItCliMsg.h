// The item client's protocol on channel 0: 34 client messages and 56 server messages.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>

// Adds the module's messages to channel 0: sent 0x64-0x74, 0x76-0x86, received 0x134-0x148,
// 0x14a-0x16c. Once per run, before the first game connection.
void ItemMsgTablesRegister();
// The rows, in registration order (tests, the fuzz target).
const MsgRecvDef* ItemMsgGetRecvDefs(uint32_t* count);
const MsgSendDef* ItemMsgGetSendDefs(uint32_t* count);
