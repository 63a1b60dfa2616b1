// The guild client's protocol on channel 0: 13 client messages 0xb2-0xbe and 31 server
// messages 0x115-0x133. Each server message is unpacked into a record of 32-bit slots (texts
// and keys inline) and applied to the guild client; none drops the connection.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>

// Adds the module's messages to channel 0. Once per run, before the first game
// connection.
void GuildMsgTablesRegister();
// The rows, in registration order (tests, the fuzz target).
const MsgRecvDef* GuildMsgGetRecvDefs(uint32_t* count);
const MsgSendDef* GuildMsgGetSendDefs(uint32_t* count);
