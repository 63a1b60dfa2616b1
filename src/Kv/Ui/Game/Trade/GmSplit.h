// The two amount dialogs: how much gold, and how many items to take off a stack. Both
// report the amount to their parent with notification 6 and close themselves; they also
// close on Cancel or when what they are about goes away. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ----- Gold split. Create parameter GmGoldSplitCreate; the edit's limit follows the
// dialog's style (0x1000 deposit to account storage, 0x2000 withdraw from it, else the
// gold carried). Notifies its parent GM_SPLIT_NOTIFY_DONE with a uint32_t amount.
struct GmGoldSplitCreate {
    const char16_t* prompt;  // coded
    const char16_t* okLabel; // coded
};
constexpr int32_t GM_GOLD_SPLIT_PROMPT = 0;
constexpr int32_t GM_GOLD_SPLIT_EDIT = 1;
constexpr int32_t GM_GOLD_SPLIT_MAX = 2;
constexpr int32_t GM_GOLD_SPLIT_OK = 3;
constexpr int32_t GM_GOLD_SPLIT_CANCEL = 4;
constexpr uint32_t GM_GOLD_SPLIT_STYLE_DEPOSIT = 0x1000;
constexpr uint32_t GM_GOLD_SPLIT_STYLE_WITHDRAW = 0x2000;
constexpr uint32_t GM_GOLD_SPLIT_STYLE_CARRIED = 0x4000;
// The gold edit's notifications and messages.
constexpr uint32_t GM_GOLD_EDIT_NOTIFY_VALUE = 6;   // data: const uint32_t* value
constexpr uint32_t GM_GOLD_EDIT_NOTIFY_MAXIMUM = 7; // data: const uint32_t* maximum
constexpr uint32_t GM_GOLD_EDIT_NOTIFY_BELOW_MINIMUM = 8;
constexpr uint32_t GM_GOLD_EDIT_MSG_GET_VALUE = 72; // result: uint32_t
constexpr uint32_t GM_GOLD_EDIT_MSG_SET_MAXIMUM = 75;
int GmGoldSplitFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ----- Stack split. Create parameter GmItemSplitCreate: the item must be a stack of more
// than one (else the dialog closes at once). Notifies its parent GM_SPLIT_NOTIFY_DONE
// with a GmItemSplitResult.
struct GmItemSplitCreate {
    uint32_t itemId;
    const char16_t* okLabel; // coded
    const char16_t* prompt;  // coded
};
struct GmItemSplitResult {
    uint32_t itemId;
    uint32_t count;
};
// The inventory slot the opener keeps with the dialog (class messages 71 / 72).
struct GmItemSplitSlot {
    uint32_t word1;
    uint32_t word2;
};
constexpr int32_t GM_ITEM_SPLIT_PROMPT = 0;
constexpr int32_t GM_ITEM_SPLIT_EDIT = 1;
constexpr int32_t GM_ITEM_SPLIT_SPINNER = 2;
constexpr int32_t GM_ITEM_SPLIT_OK = 3;
constexpr int32_t GM_ITEM_SPLIT_MAX = 4;
constexpr int32_t GM_ITEM_SPLIT_CANCEL = 5;
constexpr uint32_t GM_ITEM_SPLIT_MSG_GET_SLOT = 71; // result: GmItemSplitSlot
constexpr uint32_t GM_ITEM_SPLIT_MSG_SET_SLOT = 72; // parameter: const GmItemSplitSlot*
constexpr uint32_t GM_ITEM_SPLIT_EDIT_CHARS = 7;
int GmItemSplitFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

constexpr uint32_t GM_SPLIT_NOTIFY_DONE = 6;
