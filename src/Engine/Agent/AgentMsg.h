// The agent layer's channel-0 message tables.
#pragma once

// Adds the agent messages to channel 0: sent 0x0b-0x0c, received 0x1e-0x2f.
void AgentMsgTablesRegister();
