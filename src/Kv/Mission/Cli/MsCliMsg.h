// The channel-0 message tables of the mission client: stand-in rows without fields that only
// go on, until the module brings its own definitions.
#pragma once

// Adds the module's messages to channel 0: sent 0x87-0x95, received 0x16d-0x1b0.
// Once per run, before the first game connection.
void MissionMsgTablesRegister();
