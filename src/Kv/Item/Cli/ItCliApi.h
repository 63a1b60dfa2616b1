// The item client's records that the agent views, the composites and the character
// client read. A stand-in until the item client exists: tests add the items; unknown ids
// have no record.
#pragma once

#include "Kv/Const/ConstItem.h"

#include <cstdint>

// Item type byte of "nothing held".
constexpr uint8_t ITEM_TYPE_NONE = 46;
constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;
constexpr uint32_t ITEM_FLAG_NO_FAINT_LABEL = 0x8;
constexpr uint32_t ITEM_FLAG_NO_SPARKLE = 0x2000;
constexpr uint32_t ITEM_MODIFIER_ATTACK_KIND = 587;
constexpr uint32_t ITEM_MODIFIER_ALT_STANCE = 598;
constexpr uint32_t ITEM_ATTACK_KIND_DEFAULT = 14;
constexpr uint32_t ITEM_EQUIP_SLOTS = 9;

struct ItemCliData {
    uint32_t modelFileId; // a composite id with ITEM_FLAG_COMPOSITE
    uint8_t type;         // weapon types 2..42, 24 shield, 46 none
    uint8_t dye;
    uint16_t color;
    uint32_t colorFlags;
    uint32_t flags;
};

// Null for an id that names no item.
const ItemCliData* ItemCliGetData(uint32_t item);
bool ItemCliValidate(uint32_t item);
// Stack quantity; 0 for an unknown id.
uint32_t ItemCliGetQuantity(uint32_t item);
// Coded texts; null for an unknown id or an item without one.
const char16_t* ItemCliGetName(uint32_t item, uint32_t displayFlags, uint32_t quantity);
const char16_t* ItemCliGetDescription(uint32_t item, uint32_t displayFlags, uint32_t extra);
// The value of modifier 587, 14 without it; whether the item has modifier 598. An
// unknown id reads as an item without modifiers.
uint32_t ItemCliGetAttackKind(uint32_t item);
bool ItemCliIsAltStance(uint32_t item);
// The player's own inventory, 0 when none; the item in one of its equipment slots (0 when
// empty or for another inventory), with whether it is shown. Asserts "slot < 9".
uint32_t ItemCliGetPlayerInventoryId();
uint32_t ItemCliInventoryGetEquipped(uint32_t inventory, uint32_t slot, bool* shown);

// Test settings.
void ItemCliTestReset();
// Adds an item (0 is never one), or sets the type and quantity of an added one.
void ItemCliTestAdd(uint32_t item, uint8_t type, uint32_t quantity);
// Replaces the record of an added item.
void ItemCliTestSetData(uint32_t item, const ItemCliData& data);
void ItemCliTestSetName(uint32_t item, const char16_t* name, const char16_t* description);
void ItemCliTestSetModifier(uint32_t item, uint32_t modifier, uint32_t value);
void ItemCliTestSetInventory(uint32_t inventory);
void ItemCliTestEquip(uint32_t slot, uint32_t item, bool shown);

// Run by the mission client's reset chain and server message 0x1AA; empty until the
// item client exists.
void ItemCliReset();
void ItemCliEnableFileNotify();
