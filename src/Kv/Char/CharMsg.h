// The channel-0 message tables of the character messages: stand-in rows without fields that only
// go on, until the module brings its own definitions.
#pragma once

// Adds the module's messages to channel 0: sent 0x0d-0x2b, 0x2d-0x61, 0xbf-0xc0, received
// 0x30-0x4d, 0x4f-0x53, 0x55-0x7d, 0x7f-0xfc. Once per run, before the first game connection.
void CharMsgTablesRegister();
