// The channel-0 message tables of the trade client: stand-in rows without fields that only
// go on, until the module brings its own definitions.
#pragma once

// Adds the module's messages to channel 0: sent 0x00-0x07, received 0x00-0x09.
// Once per run, before the first game connection.
void TradeMsgTablesRegister();
