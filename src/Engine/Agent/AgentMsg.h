// The agent layer's side of the game connection: its channel-0 message tables and the
// connection it sends its own game messages on.
#pragma once

struct MsgConn;

// Adds the agent messages to channel 0: sent 0x0b-0x0c, received 0x1e-0x2f.
void AgentMsgTablesRegister();

// The game-server connection of the calling thread's context (null: none, and the
// agent layer sends nothing).
void AgentSetGameConnection(MsgConn* conn);
MsgConn* AgentGetGameConnection();
