// The unlock names: per unlock index 1..134, the unlock type whose count the account
// holds, the text that names it and whether its count is shown with the name. The
// account content panel lists each one the account holds.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_UNLOCK_RECORDS = 134;

struct ConstUnlockRecord {
    uint32_t type;    // unlock type (KcApiGetUnlockCount)
    uint32_t textId;  // 0: not listed
    uint32_t counted; // nonzero: listed with its count
};
static_assert(sizeof(ConstUnlockRecord) == 12);

// Null outside 1..134.
const ConstUnlockRecord* ConstUnlockGetRecord(uint32_t index);

// Test seam (never armed by the product): CONST_UNLOCK_RECORDS records in place of the
// build's own; null restores them.
void ConstUnlockTestSetTable(const ConstUnlockRecord* records);
