// The character-select screen: the account's characters as cards in the selector, the
// selected character's info panel, the account's and the character's restrictions, the
// slot count, the sort order, the status override and the buttons Play, CharCreate,
// CharDelete, CharRename, EditAcct and Logout. It never enters the game itself: it
// tells the pregame frame by notifications which character to play, which slot to
// create a character in, or that the player logs out or edits the account. Game thread
// only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcApiAccount.h"

#include <cstdint>

class CCharModel;

// Class messages, answered before the class dispatch.
enum : uint32_t {
    UI_CH_SELECT_MSG_GET_SLOT = FRAME_MSG_EX, // result: uint32_t
    UI_CH_SELECT_MSG_PLAY_NAME,               // param: the name; selects it and presses Play
    UI_CH_SELECT_MSG_SELECT_NAME,             // param: the name, null or empty for none
    // The list again from the client API (the pregame's refresh).
    UI_CH_SELECT_MSG_REFILL = FRAME_MSG_EX + 10,
};
static_assert(UI_CH_SELECT_MSG_SELECT_NAME == 73);

// UI messages it hears.
constexpr uint32_t UI_MSG_PURCHASE_OFFER_QUERY = 0x1000017F; // result: uint32_t[3]

// Children by code.
enum : int32_t {
    UI_CH_SELECT_CHILD_ACCT_RESTRICT = 1,
    UI_CH_SELECT_CHILD_CHAR_RESTRICT = 2,
    UI_CH_SELECT_CHILD_NOTICE_COUNT = 3, // not made here; only its notifications
    UI_CH_SELECT_CHILD_NOTICE_PANEL = 4,
    UI_CH_SELECT_CHILD_LOGOUT = 6,
    UI_CH_SELECT_CHILD_PLAY = 7,
    UI_CH_SELECT_CHILD_PLAY_NO_CHAR = 8,
    UI_CH_SELECT_CHILD_PURCHASE = 9,
    UI_CH_SELECT_CHILD_CREATE = 10,
    UI_CH_SELECT_CHILD_CREATE_NO_CHAR = 11,
    UI_CH_SELECT_CHILD_DELETE = 12,
    UI_CH_SELECT_CHILD_EDIT_ACCT = 13,
    UI_CH_SELECT_CHILD_INFO = 14,
    UI_CH_SELECT_CHILD_DELETE_DLG = 15,
    UI_CH_SELECT_CHILD_RENAME = 16,
    UI_CH_SELECT_CHILD_STATUS = 17,
    UI_CH_SELECT_CHILD_PAID_RENAME_DLG = 19,
    UI_CH_SELECT_CHILD_RENAME_DLG = 20,
    UI_CH_SELECT_CHILD_SELECTOR = 21,
    UI_CH_SELECT_CHILD_SLOT_COUNT = 22,
    UI_CH_SELECT_CHILD_SORT = 23,
    UI_CH_SELECT_CHILD_WAIT_DELETE = 24,
    UI_CH_SELECT_CHILD_WAIT_SELECT = 25,
    UI_CH_SELECT_CHILD_ERROR = 26,
};

// Notifications to the parent (the pregame frame).
enum : uint32_t {
    UI_CH_SELECT_NOTIFY_ACCOUNT_EDIT = 6,
    UI_CH_SELECT_NOTIFY_CARD = 7,     // data: const UiChSelectorAdd* ({null, null}: empty)
    UI_CH_SELECT_NOTIFY_CREATE = 8,   // data: the slot index
    UI_CH_SELECT_NOTIFY_CLEAR = 9,    // the list is about to be shown again
    UI_CH_SELECT_NOTIFY_DELETED = 10, // data: the name
    UI_CH_SELECT_NOTIFY_LOGOUT = 11,
    UI_CH_SELECT_NOTIFY_RENAMED = 13, // data: const UiChSelectRename*
    UI_CH_SELECT_NOTIFY_PLAY = 14,    // data: const UiChSelectPlay*
    UI_CH_SELECT_NOTIFY_SELECTED = 15, // data: the name, or null
    // The pregame passes these two on to the Game frame; the screen itself sends neither.
    UI_CH_SELECT_NOTIFY_STORE = 12,        // data: the store's words
    UI_CH_SELECT_NOTIFY_ACCOUNT_NAME = 16, // data: the account name
};

// A rename as the dialogs report it and the screen passes it on.
struct UiChSelectRename {
    char16_t oldName[NET_CHARACTER_NAME_CHARS];
    char16_t newName[NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(UiChSelectRename) == 80);

// The character that enters the game.
struct UiChSelectPlay {
    uint8_t characterKey[16];
    uint32_t dataBytes; // of data, at most NET_CHARACTER_SUMMARY_MAX
    char16_t characterName[NET_CHARACTER_NAME_CHARS];
    uint8_t data[NET_CHARACTER_SUMMARY_MAX];
    uint32_t statusOverride; // friend status, < FRIEND_STATUSES
};
static_assert(sizeof(UiChSelectPlay) == 128);

// The button and list texts.
enum : uint32_t {
    UI_CH_SELECT_TEXT_LOGOUT = 450,
    UI_CH_SELECT_TEXT_PLAY = 451,
    UI_CH_SELECT_TEXT_CREATE = 447,
    UI_CH_SELECT_TEXT_DELETE = 448,
    UI_CH_SELECT_TEXT_EDIT_ACCT = 449,
    UI_CH_SELECT_TEXT_RENAME = 87533,
    UI_CH_SELECT_TEXT_SLOT_COUNT = 41843,
    UI_CH_SELECT_TEXT_RESTRICT_CHAPTER = 459,
    UI_CH_SELECT_TEXT_RESTRICT_CHAPTER0 = 85984,
    UI_CH_SELECT_TEXT_RESTRICT_LATER = 1260,
    UI_CH_SELECT_TEXT_SORT_LABEL = 36213,
};
constexpr uint32_t UI_CH_SELECT_STATUS_ENTRIES = 4;
constexpr uint32_t UI_CH_SELECT_SORT_MODES = 3;
constexpr uint32_t UI_CH_SELECT_PLAY_STATE_RENAME = 107;
constexpr uint32_t UI_CH_SELECT_UNLOCK_SLOTS = 1;
constexpr uint32_t UI_CH_SELECT_UNLOCK_RENAMES = 89;
constexpr uint32_t UI_CH_SELECT_URL_PURCHASE = 48;
constexpr uint32_t UI_CH_SELECT_CLICK_SOUND = 175328;

int UiChSelectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The Sort child: the sort-order drop list (child 0) and its label (child 1).
int UiChSortFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The status-override entries in list order: {text id, friend status}.
struct UiChSelectStatusEntry {
    uint32_t textId;
    uint32_t status;
};
extern const UiChSelectStatusEntry g_uiChSelectStatus[UI_CH_SELECT_STATUS_ENTRIES];
extern const uint32_t g_uiChSelectSortTexts[UI_CH_SELECT_SORT_MODES];

// The character list as the screen orders it: one row per slot, an empty name for an
// empty slot. Built from the client API's characters (deleted ones left out), the slot
// count, the sort mode and the saved slot order (string preference 1; repaired and saved
// again when broken).
struct CharListEntry {
    int32_t index; // display slot, -1 while unassigned
    NetCharacterSummary info;
};
static_assert(sizeof(CharListEntry) == 136);

// The client-API requests the screen and its dialogs make.
struct UiChSelectApi {
    void (*selectCharacter)(const char16_t* name);
    void (*deleteCharacter)(const char16_t* name);
    void (*renameCharacter)(const char16_t* oldName, const char16_t* newName);
    void (*renameCharacterPaid)(const char16_t* oldName, const char16_t* newName);
    void (*requestPurchaseOffer)();
    void (*requestTimedAccess)();
    void (*cancel)(uint32_t type);
};
const UiChSelectApi& UiChSelectGetApi();
// Test seam (never armed by the product): null puts the client API back.
void UiChSelectTestSetApi(const UiChSelectApi* api);

// What a screen holds, for tests and the bench.
struct UiChSelectState {
    uint32_t charCount;
    uint32_t slotCount;
    uint32_t sortMode;
    uint32_t flags; // bit 0 account restricted, bit 1 character restricted
    uint32_t selectedSlot;
    uint32_t offerFlags;
    uint32_t offerReceived;
    uint32_t pendingCount;
    char16_t selected[NET_CHARACTER_NAME_CHARS + 1];
};
bool UiChSelectGetState(FrameId frameId, UiChSelectState* state);
