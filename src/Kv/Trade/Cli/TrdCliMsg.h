// The trade client's protocol on channel 0: 8 client messages 0x00-0x07 and 10 server
// messages 0x00-0x09. Each server message is unpacked into a record of 32-bit slots and
// applied to the trade session; none drops the connection.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>

// Adds the module's messages to channel 0. Once per run, before the first game
// connection.
void TradeMsgTablesRegister();
// The rows, in registration order (tests, the fuzz target).
const MsgRecvDef* TradeMsgGetRecvDefs(uint32_t* count);
const MsgSendDef* TradeMsgGetSendDefs(uint32_t* count);
