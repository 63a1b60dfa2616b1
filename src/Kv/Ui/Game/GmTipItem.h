// The item tooltips: the frames the tooltip mechanism makes when the pointer rests on an
// item picture, an item element or a stack. A title line with the item's name, its
// description below, and for some kinds a second item or a stack line; the texts follow
// the item client's change broadcasts. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Variants of GmTipItemProc.
enum : uint32_t {
    GM_TIP_ITEM_INVENTORY,
    GM_TIP_ITEM_PVP,
    GM_TIP_ITEM_UNLOCK,
};

// Child codes.
constexpr int32_t GM_TIP_ITEM_CHILD_DESCRIPTION = 0;
constexpr int32_t GM_TIP_ITEM_CHILD_NAME = 1;
constexpr int32_t GM_TIP_ITEM_CHILD_SECOND_DESCRIPTION = 2; // pair tooltip
constexpr int32_t GM_TIP_ITEM_CHILD_SECOND_NAME = 3;        // pair tooltip
constexpr int32_t GM_TIP_ITEM_CHILD_STACK_LINE = 2;         // stack tooltip

constexpr float GM_TIP_ITEM_WIDTH_MAX = 400.0f;
constexpr float GM_TIP_ITEM_GAP = 5.0f;
constexpr uint32_t GM_TIP_ITEM_TITLE_STYLE = 7;
constexpr uint32_t GM_TIP_ITEM_TEXT_EMPTY = 1;
constexpr uint32_t GM_TIP_ITEM_TEXT_STACKS = 1060;    // {10 name, 1 stacks, 2 stack size}
constexpr uint32_t GM_TIP_ITEM_TEXT_STACK_SIZE = 1061; // {10 name, 1 stack size}
constexpr uint32_t GM_TIP_ITEM_TEXT_ELEMENT = 2457;
constexpr uint32_t GM_TIP_ITEM_TEXT_ELEMENT_ALT = 2458;
// Tip frame style: inventory items are named as their owner sees them.
constexpr uint32_t GM_TIP_ITEM_STYLE_OWNER_VIEW = 0x1000;

// Create parameters (copied by FrameSetTip).
struct GmTipItemCreate {
    uint32_t itemId;
    uint32_t displayFlags;
};
struct GmTipItemPairCreate {
    uint32_t itemId;
    uint32_t secondItemId;
    uint32_t displayFlags;
};
struct GmTipItemQuantityCreate {
    uint32_t itemId;
    uint32_t quantity;
    uint32_t displayFlags;
};
struct GmTipItemStackCreate {
    uint32_t itemId;
    uint32_t stackSize;
    uint32_t displayFlags;
};

// Create parameter: the element index as a word.
int GmTipItemElementProc(const FrameMsgHdr* hdr, const void* param, void* result);
// GmTipItemCreate: an item of the item client, a PvP item index, an account unlock index.
int GmTipItemProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmTipItemPvpProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmTipItemUnlockProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmTipItemPairProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmTipItemQuantityProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmTipItemStackProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The stack line's coded text: how many stacks of stackSize the quantity makes.
const char16_t* GmTipItemStackLine(const char16_t* name, uint32_t quantity, uint32_t stackSize);
