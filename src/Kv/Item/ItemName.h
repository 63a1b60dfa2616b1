// Item rules shared by the item client, the item-name builder and the UI: the item
// types (equipment slot, type name, what fits them), the money text, the component
// fit tests and the texts of PvP item and unlock records.
#pragma once

#include <cstdint>

constexpr uint32_t ITEM_TYPES = 46;
constexpr uint32_t ITEM_TYPE_COMPONENT = 8;
constexpr uint32_t ITEM_TYPE_BOOK = 43;
// No equipment slot; also the slot count.
constexpr uint32_t ITEM_EQUIP_SLOT_NONE = 9;
constexpr uint32_t ITEM_TEXT_NONE = 100298; // TEXTSTRS

// Component flags: exactly one says how a component attaches.
constexpr uint32_t ITEM_FLAG_FIT_PREFIX = 0x10000;
constexpr uint32_t ITEM_FLAG_FIT_SUFFIX = 0x100000;
constexpr uint32_t ITEM_FLAG_FIT_INSCRIPTION = 0x4000000;

// 9 for a type of 46 or more.
uint32_t ItemNameItemTypeGetEquipSlot(uint32_t type);
// 1 << slot; 0 without a slot.
uint32_t ItemNameItemTypeGetEquipMask(uint32_t type);
// Asserts "type < ITEM_TYPES".
uint32_t ItemNameItemTypeGetText(uint32_t type);
// The kind's text id, ITEM_TEXT_NONE for a kind without one.
uint32_t ItemNameGetKindText(uint32_t kind);
// Coded text of the amount in thousands and units (a temporary of the text service).
const char16_t* ItemNameFormatMoney(uint32_t amount, uint32_t twoUnitFlag);
bool ItemNameComponentKindFits(uint32_t kind, uint32_t baseType);
bool ItemNameComponentFlagsFit(uint32_t componentFlags, uint32_t baseType, uint32_t baseFlags,
                               bool strict);

// The builder of an item's name, singular name and description (coded strings owned by
// the builder until its next build; any output may be null). Returns the last text made.
const char16_t* ItemNameBuild(const char16_t* baseName, uint32_t quantity, uint32_t type,
                              uint32_t restriction, uint32_t displayFlags, uint32_t itemFlags,
                              uint32_t value, uint32_t price, uint32_t codeCount,
                              const uint32_t* code, const char16_t** outName,
                              const char16_t** outSingular, const char16_t** outDescription);
// Builds so far; the item client's cached texts are tested by it.
uint32_t ItemNameTestGetBuildCount();

// PvP records of the constant tables. Asserts "pvpItemIndex < ITEM_PVP_ITEM_COUNT" /
// "unlockIndex < ITEM_PVP_UNLOCK_COUNT".
void ItemCliGetPvpItemName(uint32_t pvpItemIndex, uint32_t displayFlags, const char16_t** outText,
                           const char16_t** outDescription);
void ItemCliGetPvpUnlockName(uint32_t unlockIndex, uint32_t displayFlags, uint32_t codeCount,
                             const uint32_t* code, const char16_t** outText,
                             const char16_t** outDescription);
// The attribute a PvP item asks for and its value: 51 and 0 when none.
void ItemCliPvpItemGetAttribute(uint32_t pvpItemIndex, uint32_t* outAttrib, uint32_t* outValue);
// The same rule over any modifier code.
void IItemNamePvpAttribute(uint32_t codeCount, const uint32_t* code, uint32_t* outAttrib,
                           uint32_t* outValue);
