// The bag control: the contents of one bag slot of the player inventory as a grid of item
// slots, and the item commands the slots' notifications turn into (moving items into the
// bag, splitting stacks, equipping by double click, placing bags, and the use-on-a-target
// mode of tools, dyes and upgrade components). Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Frame styles read by the bag.
constexpr uint32_t INV_BAG_STYLE_NO_TITLE = 0x1000;
constexpr uint32_t INV_BAG_STYLE_WIDE = 0x2000;       // columns follow the width (at least 5)
constexpr uint32_t INV_BAG_STYLE_CONTINUOUS = 0x4000; // continues the bags below; no border

// Slot i is child i + 2.
constexpr int32_t INV_BAG_SLOT_CHILD_FIRST = 2;
constexpr uint32_t INV_BAG_COLUMNS = 5;
constexpr float INV_BAG_PITCH_X = 41, INV_BAG_PITCH_Y = 50;
constexpr uint32_t INV_BAG_SLOT_FLAGS = 0xA05;
constexpr uint32_t INV_BAG_SLOT_FLAGS_MARKED = 0xA25;
constexpr uint32_t INV_BAG_BORDER_ART = 134698;
constexpr uint32_t INV_BAG_KEY_COMMAND_FIRST = 178; // the key command of bag slot 0

// Class message 71: {item, split flag} move into this bag, any slot.
constexpr uint32_t INV_BAG_MSG_MOVE_IN = 71;
// Notifications to the parent.
constexpr uint32_t INV_BAG_NOTIFY_DRAG_ENDED = 6;
constexpr uint32_t INV_BAG_NOTIFY_REBUILT = 7;

// Create parameter: the bag slot.
int InvBagProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The grid of a bag with slotCount slots whose bags below hold slotsBefore slots.
struct InvBagGrid {
    uint32_t columns;
    uint32_t start; // the column the first slot takes
    float width, height;
    float top; // the top margin
};
InvBagGrid InvBagComputeGrid(uint32_t style, float availWidth, uint32_t slotCount,
                             uint32_t slotsBefore);
// The bottom-left corner of slot i.
Coord2f InvBagSlotOrigin(const InvBagGrid& grid, uint32_t index);

// Asks the game view to move the item into a slot of the bag slot (255: any), asking
// for a quantity only for a split of a stack of two or more.
void InvBagRequestMove(uint32_t item, uint32_t bagSlot, uint32_t slot, uint32_t split);

// Texture and sound files of the use modes.
constexpr uint32_t INV_USE_TEXTURE_COMPONENT = 111825;
constexpr uint32_t INV_USE_TEXTURE_DYE = 9079;
constexpr uint32_t INV_USE_TEXTURE_KIT = 152353;
constexpr uint32_t INV_SOUND_DYE_PICK = 91633;
constexpr uint32_t INV_SOUND_TOOL_PICK = 91621;
