// The UI's per-account state: the logged-in account with its play-time clock, the
// district populations behind the district selector, and the account-feature limits
// that the screens show. Game thread only.
#pragma once

#include "Base/Rtl/List.h"

#include <cstdint>

constexpr uint32_t UI_ACCOUNT_KEY_BYTES = 16;

struct UiContext {
    uint8_t accountKey[UI_ACCOUNT_KEY_BYTES];
    uint32_t loginMinutes;      // TimeGetMinutes
    uint32_t playNoticeMinutes; // the last play-time notice; the root frame moves it
};

// Made first by the UI start-up, with the district counts and the game windows'
// contexts; asserts "!s_context".
void UiContextCreate();
// Nothing when no context exists.
void UiContextDestroy();
// Another account than the stored one forgets the district counts, resets the game
// UI's per-account state and restarts both clocks.
void UiContextSetAccount(const uint8_t key[UI_ACCOUNT_KEY_BYTES]);
UiContext* UiContextGet();

// District populations, per mission and second key, one count per district language.
constexpr uint32_t DISTRICT_COUNT_LANGUAGES = 11;
// An answer younger than this is fresh: no new request goes out.
constexpr uint32_t DISTRICT_COUNTS_FRESH_MS = 31000;
// Answers older than this are forgotten when a game connection ends.
constexpr uint32_t DISTRICT_COUNTS_FORGET_MS = 300999;
// Broadcast when an answer has come: {mission, second key}.
constexpr uint32_t UI_MSG_DISTRICT_COUNTS = 0x1000016E;
struct UiMsgDistrictCounts {
    uint32_t mission;
    uint32_t key;
};

enum : uint32_t {
    DISTRICT_COUNTS_NONE = 0,
    DISTRICT_COUNTS_FRESH = 1, // pending, or answered within DISTRICT_COUNTS_FRESH_MS
    DISTRICT_COUNTS_STALE = 2,
};

namespace DistrictCounts {
struct QueryRecord {
    TLink<QueryRecord> link;
    uint32_t mission;
    uint32_t key;
    uint32_t districtCounts[DISTRICT_COUNT_LANGUAGES];
    uint32_t received;
    uint32_t pending;
    uint32_t answerMs; // TimeGetMs of the last answer
};
} // namespace DistrictCounts

void DistrictCountsContextCreate();
void DistrictCountsContextDestroy();
void DistrictCountsRequest(uint32_t mission, uint32_t key);
uint32_t DistrictCountsGetState(uint32_t mission, uint32_t key);
uint32_t DistrictCountsGet(uint32_t mission, uint32_t key, uint32_t language);
void DistrictCountsForgetOld();
void DistrictCountsContextReset();

// Account features behind the unlock types 0..4: the account's unused amount (types 3
// and 4 add their second feature), and the type of a feature.
constexpr uint32_t UI_UNLOCK_TYPES = 5;
uint32_t UiAccountFeatureGetUnlockCount(uint32_t unlockType);
uint32_t UiAccountFeatureGetUnlockType(uint32_t feature);
