// The channel-0 message tables of the account client: stand-in rows without fields that only
// go on, until the module brings its own definitions.
#pragma once

// Adds the module's messages to channel 0: sent none, received 0x0f-0x1d.
// Once per run, before the first game connection.
void AccountMsgTablesRegister();
