// The channel-0 message tables of the party client: stand-in rows without fields that only
// go on, until the module brings its own definitions.
#pragma once

// Adds the module's messages to channel 0: sent 0x97-0xb1, received 0x1b1-0x1e4.
// Once per run, before the first game connection.
void PartyMsgTablesRegister();
