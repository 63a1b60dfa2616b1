// The account's content: what its access flags grant (the major list: chapters and
// access), its further features and unlocked items (the minor list), for accounts on
// timed access the remaining play time the auth server reports, and a link to the store
// (or to the billing page for account kinds 10 and 12). The account editor shows it; the
// character-select screen uses its empty-content text. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcApiAcct.h"

#include <cstdint>

// A record of the content table.
struct ActContentRecord {
    uint32_t territoryMask; // bit t: shown for territory t; 0 = all
    uint32_t kindMask;      // bit k: shown for account kind k; 0 = all
    uint32_t access[2];     // first set (low, high): any bit, or none = no condition
    uint32_t accessEx[2];   // second set, same rule
    uint32_t owned[2];      // owned when these bits meet the second set
    uint32_t chapter;       // whose name is the text parameter
    uint32_t textNotOwned;
    uint32_t textOwned;
    uint32_t unused;
};
static_assert(sizeof(ActContentRecord) == 48);

constexpr uint32_t ACT_CONTENT_GROUPS = 4;
constexpr uint32_t ACT_CONTENT_GROUP_MAJOR = 1;
// Rows of groups 0 to 3.
constexpr uint32_t ACT_CONTENT_GROUP_ROWS[ACT_CONTENT_GROUPS] = {45, 5, 3, 10};
constexpr uint64_t ACT_CONTENT_TIMED_BIT = uint64_t(0x40000000) << 32;

enum : uint32_t {
    ACT_CONTENT_TEXT_MAJOR = 126,
    ACT_CONTENT_TEXT_MINOR = 127,
    ACT_CONTENT_TEXT_COUNTED = 120,
    ACT_CONTENT_TEXT_EMPTY = 123,
    ACT_CONTENT_TEXT_EMPTY_MINOR = 124,
    ACT_CONTENT_TEXT_MORE = 125,
    ACT_CONTENT_TEXT_EMPTY_BILLING = 59770,
    ACT_CONTENT_TEXT_EMPTY_68 = 82857,
    ACT_CONTENT_TEXT_EMPTY_70 = 91381,
    ACT_CONTENT_TEXT_STORE = 53716,
    ACT_CONTENT_TEXT_BILLING = 59769,
    ACT_CONTENT_TEXT_REMAINING = 87,
    ACT_CONTENT_TEXT_ENTRIES = 88,
    ACT_CONTENT_TEXT_ENTRY = 89,
};
enum : int32_t {
    ACT_CONTENT_CHILD_TEXT_MAJOR = 0,
    ACT_CONTENT_CHILD_LIST_MAJOR = 1,
    ACT_CONTENT_CHILD_TEXT_MINOR = 2,
    ACT_CONTENT_CHILD_LIST_MINOR = 3,
    ACT_CONTENT_CHILD_TEXT_STORE = 5,
    ACT_CONTENT_CHILD_BILLING = 6,
};
constexpr uint32_t ACT_CONTENT_NOTIFY_STORE = 6;
constexpr uint32_t ACT_CONTENT_URL_BILLING = 31;
// The lists: the game's view over a frame-list page, in the bordered frame's look 4;
// the panel's background is the account panels' border class with parameter 1.
constexpr uint32_t ACT_CONTENT_LIST_STYLE = 0x20000;
constexpr uint32_t ACT_CONTENT_LIST_PANEL = 4;
constexpr uint32_t ACT_CONTENT_BORDER = 1;
constexpr float ACT_CONTENT_ITEM_INSET = 3;

// The records of a group (null and 0 for a group past the table). Only group 1's rows
// are known in this build: groups 0, 2 and 3 hold none.
const ActContentRecord* ActEdContentGetGroup(uint32_t group, uint32_t* count);
// Test seam (never armed by the product): the group's records (at most its row count);
// null restores the build's own.
void ActEdContentTestSetGroup(uint32_t group, const ActContentRecord* records, uint32_t count);
// Calls the callback for each record of the group that the account's territory, kind and
// access flags show; true when any call returned true.
using ActContentCallback = bool (*)(const ActContentRecord& record, void* user);
bool ActEdContentEnum(uint32_t group, int32_t territory, uint64_t access, uint64_t accessEx,
                      uint32_t kind, ActContentCallback callback, void* user);
// The text shown when the account owns nothing to list.
uint32_t ActEdContentGetEmptyText();

// The items event 25 adds to the major list, as coded texts; false (nothing) on an
// error. The entry count is the server's: more than 8 are cut to 8 and logged.
struct ActContentTimedItems {
    uint32_t count;
    const char16_t* items[1 + KC_ACCOUNT_CONTENT_MAX];
};
bool ActEdContentTimedItems(const void* data, uint32_t bytes, TArray<char16_t> storage[],
                            ActContentTimedItems* out);

int ActEdContentFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The frame-list page of list child 1 or 3 (0 when there is none).
FrameId ActEdContentGetListPage(FrameId panel, int32_t code);
