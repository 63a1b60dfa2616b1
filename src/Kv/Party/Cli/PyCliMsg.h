// The party client's protocol on channel 0: 27 client messages 0x97-0xb1 and 52 server
// messages 0x1b1-0x1e4. Each server message is unpacked into a record of 32-bit slots
// (texts as full buffers) and applied to the party client; none drops the connection.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>

// Adds the module's messages to channel 0. Once per run, before the first game
// connection.
void PartyMsgTablesRegister();
// The rows, in registration order (tests, the fuzz target).
const MsgRecvDef* PartyMsgGetRecvDefs(uint32_t* count);
const MsgSendDef* PartyMsgGetSendDefs(uint32_t* count);
