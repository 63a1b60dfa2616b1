// The character client's server-message handlers: one unpacked message in, one
// operation of the character client (or of a sub-module) called with its fields in
// order. The record is values[0] the message id, then one value per field: integers,
// agent ids and float bits as 32-bit values, texts as the address of a terminated text,
// arrays, byte blocks and groups as their count followed by their address.
#pragma once

#include <cstdint>

// Always true (no character message ends the connection). A record whose field count
// is not the message's, or an id the character client does not handle, is logged at
// severity 2 and dropped.
bool CharCliHandleMessage(const uintptr_t* values, uint32_t count);
// The number of fields the handler expects after the id; 0xFFFFFFFF for an id it does
// not handle.
uint32_t CharCliMessageFieldCount(uint32_t msgId);
