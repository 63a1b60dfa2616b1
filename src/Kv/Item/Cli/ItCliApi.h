// The item client: the client's copy of every item the game server told it about, read
// by the UI, the agent views, the composites and the character client, and its commands
// to the server. The queries the neighbours already used answer "none" for an unknown
// id; the others assert that the item exists.
#pragma once

#include "Kv/Const/ConstItem.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

// Item type byte of "nothing held".
constexpr uint8_t ITEM_TYPE_NONE = 46;
constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;
constexpr uint32_t ITEM_FLAG_NO_FAINT_LABEL = 0x8;
constexpr uint32_t ITEM_FLAG_NO_SPARKLE = 0x2000;
constexpr uint32_t ITEM_MODIFIER_ATTACK_KIND = 587;
constexpr uint32_t ITEM_MODIFIER_ALT_STANCE = 598;
constexpr uint32_t ITEM_MODIFIER_COMPONENT_KIND = 603;
constexpr uint32_t ITEM_ATTACK_KIND_DEFAULT = 14;
constexpr uint32_t ITEM_EQUIP_SLOTS = 9;

// The record of an item that ItemCliGetData returns.
struct ItemCliData {
    uint32_t modelFileId; // the file id (bit 31 removed); a composite id with ITEM_FLAG_COMPOSITE
    uint8_t type;         // weapon types 2..42, 24 shield, 46 none
    uint8_t dye;          // appearance 0
    uint16_t color;       // appearance 1
    uint32_t colorFlags;  // the value of one piece, which the colours also read
    uint32_t flags;
};
static_assert(sizeof(ItemCliData) == 16);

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

// Run by the mission client's reset chain: drops the inventories, the items and the file
// table, and turns file notices off. The book texts stay.
void ItemCliReset();
// Server message 0x1AA: items whose files arrive are announced (UI_MSG_ITEM_FILES_READY).
void ItemCliEnableFileNotify();

// ----- Records and queries.
constexpr uint32_t ITEM_CODE_TERMINATOR = 0xC0000000;
constexpr uint32_t ITEM_FORMULA_NONE = 1498;
constexpr uint32_t ITEM_PROFESSION_NONE = 11; // CHAR_PROFESSIONS
constexpr uint32_t ITEM_DAMAGE_TYPE_NONE = 14;
constexpr uint32_t ITEM_COMPONENT_KIND_NONE = 46;
constexpr uint32_t ITEM_MODIFIER_NONE_606 = 10;
constexpr uint32_t ITEM_TYPE_BAG = 3;
constexpr uint32_t ITEM_DYE_MIX_MAX = 4;
constexpr uint32_t ITEM_UPGRADE_SLOTS_MAX = 4;
constexpr uint32_t ITEM_FLAG_LOOT_DEF = 0x40;
constexpr uint32_t ITEM_FLAG_NO_CUSTOMIZE = 0x80;
constexpr uint32_t ITEM_FLAG_PVP = 0x10000000;
constexpr uint32_t ITEM_FLAG_EXTRA_TEXT = 0x40000000;

// Display flags of the texts: 2 the name with its quantity, 4 the custom text, 0x10 the
// extra text; 255 (the cached texts) has them all.
constexpr uint32_t ITEM_TEXT_CUSTOM = 2503;
constexpr uint32_t ITEM_TEXT_EXTRA = 77462;
constexpr uint32_t ITEM_TEXT_LINE_BREAK = 2;

bool ItemCliGetItemDef(uint32_t item, uint32_t* defId);
bool ItemCliGetLootDef(uint32_t item, uint32_t* defId);
uint32_t ItemCliGetFormula(uint32_t item);
uint32_t ItemCliGetFormulaExtra(uint32_t item);
uint32_t ItemCliGetProfession(uint32_t item);
uint32_t ItemCliGetSetMask(uint32_t item);
uint32_t ItemCliGetSlot(uint32_t item);
bool ItemCliIsInInventory(uint32_t item);
bool ItemCliHasCustomText(uint32_t item);
// Whether the item carries a custom text (inscribed for someone); false for an unknown id.
bool ItemCliIsMarked(uint32_t item);
// The mark the inventory shows on an item's slot: the same inscription; false for an id the
// client no longer knows (a bag may ask about an item the server just took away).
bool ItemCliGetItemMark(uint32_t item);
bool ItemCliCanCustomize(uint32_t item);
bool ItemCliCanEquip(uint32_t item);
uint32_t ItemCliGetEquipMask(uint32_t item);
uint32_t ItemCliItemTypeGetEquipSlot(uint32_t type);
// Modifier lookups of items with full detail: the first word with the id wins.
uint32_t ItemCliGetElement(uint32_t item);        // 592's argument, else 41
uint32_t ItemCliGetElementName(uint32_t element); // text id
uint32_t ItemCliGetComponentKind(uint32_t item);  // a component's 603 argument, else 46
uint32_t ItemCliGetDamageType(uint32_t item);     // 587's argument, else 14
uint32_t ItemCliGetModifier606(uint32_t item);    // argument, else 10
uint32_t ItemCliGetModifier598(uint32_t item);    // value, else 0
uint32_t ItemCliGetModifier614(uint32_t item);    // value, else 0
uint32_t ItemCliGetDyeColors(uint32_t item, uint32_t* components); // 590's value, else 14
// Whether the server told the item in full detail, so that the lookups above may read it;
// false for an unknown id.
bool ItemCliIsDetailed(uint32_t item);
uint32_t ItemCliGetBook(uint32_t item);                            // 647's value, else 33
uint32_t ItemCliGetModifier648(uint32_t item);                     // value, else 0
// The book window's reading of the same two words: the book, and the pages it holds (bit i
// for page i + 1); 33 and 0 for an item not known in full detail.
uint32_t ItemCliGetBookId(uint32_t item);
uint32_t ItemCliGetBookPageMask(uint32_t item);
// The item's model (its definition id); 0 for an item not known in full detail or a loot
// definition.
uint32_t ItemCliGetModelId(uint32_t item);
// The four texts of the item's book row at the column; false and nulls when none.
bool ItemCliGetBookTexts(uint32_t item, uint32_t column, const char16_t* out[4]);
// The item's PvP record (modifier 630) when it is a PvP item, else 0.
uint32_t ItemCliGetPvpItem(uint32_t item);
// Coded texts (temporaries of the text service or the item's cached ones).
const char16_t* ItemCliGetNameAndDescription(uint32_t item, uint32_t displayFlags,
                                             uint32_t quantity, const char16_t** outText,
                                             const char16_t** outDescription);
const char16_t* ItemCliGetNameAndDescriptionEx(uint32_t item, uint32_t displayFlags,
                                               uint32_t quantity, uint32_t restriction,
                                               const char16_t** outText,
                                               const char16_t** outDescription);
const char16_t* ItemCliFormatMoney(uint32_t amount, uint32_t flag);
// The price line's amount (0x154/0x155).
uint32_t ItemCliGetPrice(uint32_t item);

// ----- Inventories, bags and equipment sets.
constexpr uint32_t ITEM_BAG_SLOTS = 21;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_LAST = 4;
constexpr uint32_t ITEM_BAG_SLOT_NONE = 21;
constexpr uint32_t ITEM_PLAYER_EQUIP_SETS = 4;
constexpr uint32_t ITEM_EQUIP_SET_MASK = 15;
// In a set's first item: the second is hidden; in equipment slot 0: slot 1 is not shown.
constexpr uint32_t ITEM_FLAG_HIDES_SECOND = 0x200000;

bool ItemCliHasPlayerInventory();
uint32_t ItemCliGetGold();
uint32_t ItemCliGetGoldStorage();
uint32_t ItemCliGetStorageBagCount();
// 0 when the id names no item or the item is in no bag.
uint32_t ItemCliGetInventoryId(uint32_t item);
uint32_t ItemCliGetBagSlot(uint32_t item);  // ITEM_BAG_SLOT_NONE when in no bag
uint32_t ItemCliGetEquipSlot(uint32_t item); // ITEM_EQUIP_SLOTS outside the equipment bag
void ItemCliBagItemGetSlot(uint32_t item, uint32_t* outSlot, uint32_t* outCount);
bool ItemCliIsBasicBagSlot(uint32_t bagSlot);
// Player bags by bag slot (0..20; -1 for ItemCliGetBagId): 0 for an empty slot.
uint32_t ItemCliGetBagId(int32_t bagSlot);
uint32_t ItemCliGetBagItemId(uint32_t bagSlot);
uint32_t ItemCliBagGetItemCount(uint32_t bagSlot);
uint32_t ItemCliBagGetSlotCount(uint32_t bagSlot);
void ItemCliBagEnumItems(uint32_t bagSlot, TArray<uint32_t>* items);
// The items of the basic bags, then of the equipment bag; at most max.
void ItemCliGetItems(uint32_t inventory, uint32_t max, uint32_t* outIds, uint32_t* outCount);
// The next item of the player's basic bags with the definition, 0 when none.
uint32_t ItemCliFindItemByDef(uint32_t defId, uint32_t prevItem);
uint32_t ItemCliGetCurrentEquipSet();
// {first, second}; the second reads 0 when the first hides it.
void ItemCliGetEquipSet(uint32_t set, uint32_t out[2]);
bool ItemCliCanApplyComponent(uint32_t baseItem, uint32_t componentItem);
// Send 0x71 / 0x74; bagSlot -1 takes the first basic bag with a free slot. False and
// nothing sent when there is no such bag, the bag slot is empty, the item is already
// there, or (a stack) the count is past the quantity.
bool ItemCliMoveItem(uint32_t item, int32_t bagSlot, uint32_t slot);
bool ItemCliMoveStack(uint32_t item, uint32_t count, int32_t bagSlot, uint32_t slot);

// A server-given rule list for PvP equipment: seven rows {a, b, n, first, second, third,
// c}, the row count first and a valid word last.
struct ItemCliEquipSpec {
    uint32_t rowCount;
    uint32_t rows[7][7];
    uint32_t valid;
};
static_assert(sizeof(ItemCliEquipSpec) == 204);
bool ItemCliHasEquipSpec(uint32_t inventory);
// Copies the 200 bytes before the valid word; zeros and false when not valid.
bool ItemCliGetEquipSpec(uint32_t inventory, void* out200);
void ItemCliRequestEquipSpec(uint32_t inventory);

// ----- Commands: each sends one client message on the game connection.
void ItemCliBookAct(uint32_t item);
void ItemCliBookInsertPage(uint32_t sourceItem, uint32_t targetItem, uint32_t value);
void ItemCliBookRemovePage(uint32_t item, uint32_t page, int32_t bagSlot, uint32_t value);
void ItemCliTrashItem(uint32_t item);
void ItemCliDyeItem(uint32_t item, uint32_t dyeItemCount, const uint32_t* dyeItemIds);
void ItemCliEquipBag(uint32_t item, uint32_t bagSlot);
void ItemCliUseItemOnItem(uint32_t sourceItem, uint32_t targetItem);
void ItemCliUseSkillTome(uint32_t item, uint32_t value);
void ItemCliSendMsg6F(uint32_t item);
void ItemCliAcceptAuxItems(uint32_t bagSlot);
void ItemCliMoveBag(int32_t bagSlot, int32_t value);
void ItemCliUseKitOnItem(uint32_t targetInventoryId, uint32_t sourceItemId, uint32_t targetItemId);
void ItemCliKitCancel();
void ItemCliKitConfirmAlt();
void ItemCliKitConfirm();
void ItemCliSalvageComponent(uint32_t value);
void ItemCliSetGoldSplit(uint32_t goldOnCharacter, uint32_t goldInStorage);
void ItemCliMoveBagItem(uint32_t item, uint32_t bagSlot, uint32_t value);
void ItemCliUseItem(uint32_t item);
void ItemCliUpgradeSetItem(uint32_t value, uint32_t upgradeItemId);
void ItemCliUpgradeSetTarget(uint32_t inventory, uint32_t targetItem);
void ItemCliUpgradeCancel();
void ItemCliUpgradeConfirm();
void ItemCliSetEquipColor(uint32_t equipSlot, uint32_t color);
void ItemCliCreatePvpItem(uint32_t inventory, uint32_t pvpItemIndex, uint32_t unlockCount,
                          const uint32_t* unlockIds, uint32_t a, uint32_t equipSlot, uint32_t b);
// Tests: every client message's record and size instead of the connection (null: the
// connection).
using ItemCliSendProc = void (*)(const void* record, uint32_t bytes);
void ItemCliTestSetSendProc(ItemCliSendProc proc);

// ----- Upward calls (the agent views and composites sit above this module); set once
// at start-up, null when none.
struct ItemCliUpperCalls {
    void (*viewRefresh)(uint32_t agentId);
    void (*compositeRefresh)(uint32_t itemId);
    // The composite manifest's files of a composite file id.
    void (*compositeFiles)(uint32_t fileId, TArray<uint32_t>* files);
    // Item views of item agents: create (replacing another view), owner, removal, the
    // view handed to another agent's view (removed when that agent has none).
    void (*viewCreate)(uint32_t agentId, uint32_t itemId);
    void (*viewSetOwner)(uint32_t agentId, uint32_t owner);
    void (*viewRemove)(uint32_t agentId);
    void (*viewHandTo)(uint32_t itemAgentId, uint32_t agentId);
    // Message 0x167: an effect on a character or gadget view.
    void (*agentEffect)(uint32_t value, uint32_t agentId);
};
void ItemCliInstallUpperCalls(const ItemCliUpperCalls* calls);
const ItemCliUpperCalls* ItemCliGetUpperCalls(); // null when none installed

// ----- UI messages.
constexpr uint32_t UI_MSG_ITEM_WEAPON_BAR = 0x100000E8;   // {0, value}
constexpr uint32_t UI_MSG_ITEM_GOLD = 0x100000EA;         // {inventory, gold}
constexpr uint32_t UI_MSG_ITEM_GOLD_STORAGE = 0x100000EB; // {inventory, gold in storage}
constexpr uint32_t UI_MSG_ITEM_FILES_READY = 0x100000EE;  // {item}
constexpr uint32_t UI_MSG_ITEM_BOOK = 0x100000F1;         // {value}
constexpr uint32_t UI_MSG_ITEM_BOOK_OPEN = 0x100000F2;    // {a, b}
constexpr uint32_t UI_MSG_ITEM_PVP_CONFIRM = 0x100000F3;  // {item}
constexpr uint32_t UI_MSG_ITEM_PVP_SAME = 0x100000F5;     // {item}
constexpr uint32_t UI_MSG_ITEM_PVP_CREATED = 0x100000F6;  // {item}
constexpr uint32_t UI_MSG_ITEM_DELETE = 0x100000F7;       // {item}
constexpr uint32_t UI_MSG_ITEM_EQUIP_SPEC = 0x100000F8;   // {inventory}
constexpr uint32_t UI_MSG_ITEM_VIEW_FB = 0x100000FB;      // {a, b, c0, c1, c2}
constexpr uint32_t UI_MSG_ITEM_VIEW_FC = 0x100000FC;
constexpr uint32_t UI_MSG_ITEM_VIEW_FD = 0x100000FD;
constexpr uint32_t UI_MSG_ITEM_VIEW_FE = 0x100000FE;
constexpr uint32_t UI_MSG_ITEM_VIEW_FF = 0x100000FF;  // {v}
constexpr uint32_t UI_MSG_ITEM_VIEW_101 = 0x10000101; // {a, b, c}
constexpr uint32_t UI_MSG_ITEM_CHANGE = 0x10000104;   // {item}
constexpr uint32_t UI_MSG_ITEM_VIEW_106 = 0x10000106; // {a, b, c0, c1, c2}
constexpr uint32_t UI_MSG_ITEM_VIEW_107 = 0x10000107; // {a, b}
constexpr uint32_t UI_MSG_ITEM_VIEW_108 = 0x10000108;
constexpr uint32_t UI_MSG_ITEM_VIEW_109 = 0x10000109;
constexpr uint32_t UI_MSG_ITEM_VIEW_10A = 0x1000010A; // {v}
constexpr uint32_t UI_MSG_ITEM_MARKET = 0x100000E1;           // {list}
constexpr uint32_t UI_MSG_ITEM_BAG_ADD = 0x100000E2;          // {inventory, bagSlot, bag item}
constexpr uint32_t UI_MSG_ITEM_BAG_COMPACT = 0x100000E3;      // {inventory, bagSlot}
constexpr uint32_t UI_MSG_ITEM_BAG_REMOVE = 0x100000E4;       // {inventory, bagSlot}
constexpr uint32_t UI_MSG_ITEM_BAG_RESIZE = 0x100000E5;       // {inventory, bagSlot, count}
constexpr uint32_t UI_MSG_ITEM_BAG_SWAP = 0x100000E6;         // {inventory, slot1, slot2}
constexpr uint32_t UI_MSG_ITEM_EQUIP_SET_SELECT = 0x100000E7; // {inventory, set}
constexpr uint32_t UI_MSG_ITEM_EQUIP_SET_CHANGE = 0x100000E9; // {inventory, set}
constexpr uint32_t UI_MSG_ITEM_PLACE = 0x100000EC;   // {inventory, item, bagSlot, slot}
constexpr uint32_t UI_MSG_ITEM_EQUIP = 0x100000ED;   // {inventory, item, slot, shown}
constexpr uint32_t UI_MSG_ITEM_REMOVE = 0x100000EF;  // {inventory, item, bagSlot, slot}
constexpr uint32_t UI_MSG_ITEM_UNEQUIP = 0x100000F0; // {inventory, item, slot}
constexpr uint32_t UI_MSG_ITEM_SET_MASK = 0x1000010B; // {inventory, item, setMask}
