// What every game window does when the player drags, drops or uses an item: tests on
// equipment masks, the mapping between an inventory and the agent that owns it (the own
// character or one of its activated heroes), using an item on an agent, and moving an
// item, part of a stack, a placed bag or an equipped item into a bag slot. No state: the
// answers come from the character and item clients, and each action ends in at most one
// request of those clients. Game thread only.
//
// Arguments are the callers' own (ids they hold or were just handed by a control); a wrong
// one is a programmer error and asserts. The item requests that other windows broadcast
// to the game view are listed here too.
#pragma once

#include "Kv/Item/Cli/ItCliApi.h"

#include "Engine/Agent/Agent.h"

#include <cstdint>

constexpr uint32_t EQUIP_MASK_ALL = 0x1FF; // one bit per equipment slot 0..8
constexpr uint32_t GM_ITEM_SOUND_USE = 0x010167D7;
constexpr uint32_t GM_ITEM_SOUND_UNEQUIP = 0x010167E8;
// The inventory window's target slot for "anywhere in that bag".
constexpr uint32_t GM_ITEM_SLOT_ANY = 255;

// Item requests the game view carries out for the windows.
enum : uint32_t {
    // Result: the agent the equipment panel shows (preset to the controlled agent).
    UI_MSG_ITEM_EQUIP_AGENT = 0x1000019C,
    // GmItemUseOnAgentMsg: use or equip the item on the agent.
    UI_MSG_ITEM_USE_ON_AGENT = 0x1000019D,
    // GmItemMoveMsg: move the item into a bag slot, asking a quantity first when asked.
    UI_MSG_ITEM_MOVE = 0x1000019E,
    // {item, kit}: the salvage selection ({0, 0} clears it).
    UI_MSG_ITEM_KIT_SELECT = 0x10000100,
    // {dye, item}: open the dye window with these words.
    UI_MSG_ITEM_DYE = 0x10000190,
    // {word, result class, target item, component}: start the upgrade of the target.
    UI_MSG_ITEM_UPGRADE = 0x100001A1,
};
struct GmItemUseOnAgentMsg {
    uint32_t sourceItemId;
    AgentId targetAgentId;
};
struct GmItemMoveMsg {
    uint32_t item;
    uint32_t bagSlot;
    uint32_t slot; // or GM_ITEM_SLOT_ANY
    uint32_t askQuantity;
};

// The mask must lie within EQUIP_MASK_ALL.
bool GmItemEquipMaskTestSlots2To8(uint32_t equipMask);
bool GmItemEquipMaskTestSlots0To1(uint32_t equipMask);
// 0 when no agent of the own player owns the inventory (or the agent no inventory).
AgentId GmItemInventoryToAgent(uint32_t inventoryId);
uint32_t GmItemAgentToInventory(AgentId agentId);
// The target is the own character or one of its activated heroes.
void GmItemUseOnAgent(uint32_t sourceItemId, AgentId targetAgentId);
// A placed bag that still holds items stays where it is; an equipped item must move whole.
void GmItemMoveToBag(uint32_t sourceItemId, uint32_t quantity, uint32_t targetBag,
                     uint32_t targetSlot);
// Moves the agent's item of the equipment slot into the bag slot (-1: the server picks).
void GmItemAgentEquip(AgentId sourceAgentId, uint32_t equipSlot, int32_t targetBag,
                      uint32_t targetSlot);

// Tests: the UI sounds played (file ids) instead of the sound system; null restores it.
void GmItemTestSetSoundProc(void (*proc)(uint32_t fileId));
