#include "Kv/Const/ConstUnlock.h"

namespace {

// This build's names of the unlocks are not known yet: no record names a text, so none
// is listed.
const ConstUnlockRecord s_constUnlock[CONST_UNLOCK_RECORDS] = {};

const ConstUnlockRecord* s_constUnlockTable = s_constUnlock;

} // namespace

const ConstUnlockRecord* ConstUnlockGetRecord(uint32_t index) {
    if (index < 1 || index > CONST_UNLOCK_RECORDS)
        return nullptr;
    return &s_constUnlockTable[index - 1];
}

void ConstUnlockTestSetTable(const ConstUnlockRecord* records) {
    s_constUnlockTable = records ? records : s_constUnlock;
}
