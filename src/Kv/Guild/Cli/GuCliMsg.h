// The channel-0 message tables of the guild client: stand-in rows without fields that only
// go on, until the module brings its own definitions.
#pragma once

// Adds the module's messages to channel 0: sent 0xb2-0xbe, received 0x115-0x133.
// Once per run, before the first game connection.
void GuildMsgTablesRegister();
