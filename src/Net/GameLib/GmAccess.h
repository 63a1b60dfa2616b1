// Account access flags: the two 64-bit sets the auth server grants, and the wider
// sets the game reads, which an account with the all-access bit gets on top.
#pragma once

#include <cstdint>

constexpr uint64_t GM_ACCESS_ALL_BIT = uint64_t(1) << 62;

// Widened copies of A and B for the account kind.
void GmAccessFlagsWiden(uint64_t accessA, uint64_t accessB, uint32_t accountKind, uint64_t* wideA,
                        uint64_t* wideB);
