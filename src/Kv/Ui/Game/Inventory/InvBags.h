// The bags bar of the inventory window: five bag icons for the basic bag slots 0..4 and
// the trash can. A click opens that bag, hovering an icon during a drag opens it after a
// delay, an item dropped on an icon moves into that bag, and bags dropped on icons are
// placed, swapped or stored. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t INV_BAGS_POSITIONS = 5;
constexpr int32_t INV_BAGS_TRASH_CHILD = 5;
constexpr uint32_t INV_BAGS_SLOT_FLAGS = 0x7;
constexpr uint32_t INV_BAGS_BACKGROUND_SELECTED = 13;
constexpr uint32_t INV_BAGS_KEY_COMMANDS = 4; // bags 0..3 have a key command
constexpr uint32_t INV_TRASH_ART = 122676;

// Class message 71: the open bag slot (ITEM_BAG_SLOTS: none) as a word.
constexpr uint32_t INV_BAGS_MSG_SELECT = 71;
// Notifications to the parent, data: const uint32_t* bag slot.
constexpr uint32_t INV_BAGS_NOTIFY_OPEN = 6;
constexpr uint32_t INV_BAGS_NOTIFY_HOVER_OPEN = 7;

int InvBagsProc(const FrameMsgHdr* hdr, const void* param, void* result);
int InvTrashProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Position to bag slot.
uint32_t InvBagsSlotOfPosition(uint32_t position);
// The background of a position when the bag slot is open.
uint32_t InvBagsBackground(uint32_t position, uint32_t openBagSlot);
// The item dropped on the bag icon at the position whose bag item is target.
void InvBagsDropOnBag(uint32_t position, uint32_t target, uint32_t item, uint32_t split);
// The key index shown by each position from the key map (117 entries).
void InvBagsKeyLabels(const uint32_t* keyMap, uint32_t out[INV_BAGS_POSITIONS]);

// Trash confirmation: text and button labels, box style.
constexpr uint32_t INV_TRASH_TEXT = 793;
constexpr uint32_t INV_TRASH_TEXT_YES = 23, INV_TRASH_TEXT_NO = 24;
constexpr uint32_t INV_TRASH_BOX_STYLE = 0x289010;
constexpr int32_t INV_TRASH_BOX_CHILD = 0;
