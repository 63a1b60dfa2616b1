// The channel-0 message tables of the cinematic client: stand-in rows without fields that only
// go on, until the module brings its own definitions.
#pragma once

// Adds the module's messages to channel 0: sent 0x62, received 0xfd-0x104.
// Once per run, before the first game connection.
void CinematicMsgTablesRegister();
