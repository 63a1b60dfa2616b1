// The channel-0 message tables of the item client: stand-in rows without fields that only
// go on, until the module brings its own definitions.
#pragma once

// Adds the module's messages to channel 0: sent 0x64-0x74, 0x76-0x86, received 0x134-0x148,
// 0x14a-0x16c. Once per run, before the first game connection.
void ItemMsgTablesRegister();
