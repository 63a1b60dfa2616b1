// The unlock store's operations (module-internal): bit sets of heroes and skills, and
// the PvP unlocks with their runs of modifier words.
#pragma once

#include "Kv/Account/Cli/AcctCliContext.h"

#include <cstdint>

void IAccountUnlockSetBit(CBitArray* bits, uint32_t bit);
// The set becomes exactly these words.
void IAccountUnlockSetWords(CBitArray* bits, uint32_t count, const uint32_t* words);

// The unlock's entry in a sorted entry array, or null (with the insertion index).
AccountPvpUnlockEntry* IAccountUnlockFindPvp(TArray<AccountPvpUnlockEntry>* entries,
                                             uint32_t unlock, uint32_t* index);
// Adds or replaces one unlock with its words.
void IAccountUnlockSetPvp(AccountUnlockStore* store, uint32_t unlock, uint32_t count,
                          const uint32_t* words);
// False when the store does not hold the unlock.
bool IAccountUnlockRemovePvp(AccountUnlockStore* store, uint32_t unlock);
// Appends to the list being received; false (nothing changed) for an unlock that does
// not come after the last one appended.
bool IAccountUnlockAddPending(AccountUnlockStore* store, uint32_t unlock, uint32_t count,
                              const uint32_t* words);
// The received list replaces the live one; the list is ready.
void IAccountUnlockCommitPending(AccountUnlockStore* store);
void IAccountUnlockFreePending(AccountUnlockStore* store);
