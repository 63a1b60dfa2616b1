// The agent layer's channel-0 messages: the server's ticks, creations, removals and
// movement commands, and the client's reports that its ticks stopped or came back.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>

struct MsgConn;

enum : uint32_t {
    AGENT_MSG_TICKS_LOST = 0x0b, // the asynchronous clock ran 1,250 ms without a tick
    AGENT_MSG_TICKS_BACK = 0x0c, // below that again
    AGENT_MSG_RECV_FIRST = 0x1e,
    AGENT_MSG_RECV_LAST = 0x2f,
};

// Adds the agent messages to channel 0: sent 0x0b-0x0c, received 0x1e-0x2f.
void AgentMsgTablesRegister();
const MsgSendDef* AgentMsgGetSendDefs(uint32_t* count);
const MsgRecvDef* AgentMsgGetRecvDefs(uint32_t* count);
// Sends one of the two fieldless reports.
void AgentMsgSend(MsgConn* conn, uint32_t id);
