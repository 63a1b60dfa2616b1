// The account client's module context (per-thread context slot 10): account
// features, running promotions, the template store and the unlocks.
#pragma once

#include "Kv/Account/Cli/AcctCliTemplate.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"

#include <cstdint>

struct AccountFeature {
    uint32_t feature;
    uint32_t count; // granted
    uint32_t used;
};
static_assert(sizeof(AccountFeature) == 12);

// Times in seconds since 2001-01-01 (TimeGetSeconds).
struct AccountPromotion {
    uint32_t promotion;
    uint32_t durationSec;
    uint32_t endTime;
    uint32_t deadlineTime;
    uint32_t warnedBits; // bit j: warning threshold j passed
};
static_assert(sizeof(AccountPromotion) == 20);

struct AccountPvpUnlockEntry {
    uint32_t unlock;
    uint32_t firstWord; // index into the word array
    uint32_t wordCount;
};
static_assert(sizeof(AccountPvpUnlockEntry) == 12);

constexpr uint32_t ACCOUNT_UNLOCK_FLAG_PVP_READY = 1;

struct AccountUnlockStore {
    CBitArray heroUnlocks{64};
    TArray<uint32_t> pvpWords{64};
    TArray<AccountPvpUnlockEntry> pvpEntries{21}; // ascending by unlock
    CBitArray pvpBits{64};
    TArray<uint32_t> pendingWords{64};
    TArray<AccountPvpUnlockEntry> pendingEntries{21};
    CBitArray pendingBits{64};
    CBitArray skillUnlocks{64};
    uint32_t flags = 0;
};

struct AccountCliContext {
    TArray<AccountFeature> features{21}; // ascending by feature
    TArray<AccountPromotion> promotions{12}; // arrival order; the first is the active one
    AccountTemplateStore templates;
    AccountUnlockStore unlocks;
};

// The calling thread's context; asserts that it has one.
AccountCliContext* AccountCliContextGet();
void* AccountCliContextCreate();
void AccountCliContextDestroy(void* context);
