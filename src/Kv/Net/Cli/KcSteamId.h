// The text form of a 64-bit Steam id in the log: "[letter:universe:account]".
#pragma once

#include <cstdint>

// The account-type letter (bits 52..55), the universe (bits 56..63) and the account
// number (bits 0..31).
void KcSteamFormatId(uint64_t steamId, char* dest, uint32_t chars);
