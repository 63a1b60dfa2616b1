// The channel-0 message tables of the comm client: stand-in rows without fields that only
// go on, until the module brings its own definitions.
#pragma once

// Adds the module's messages to channel 0: sent 0x63 (the chat line), received 0x105.
// Once per run, before the first game connection.
void CommMsgTablesRegister();
