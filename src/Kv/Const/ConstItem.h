// Constant item data: attribute texts, books, dye colours and their mixing into colour
// shifts, elements and formulas, starter equipment, PvP items and unlocks, and the
// store catalogue with its categories.
#pragma once

#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstMission.h"

#include <cstdint>

constexpr uint32_t ITEM_ATTRIBUTES = 559;
constexpr uint32_t ITEM_BOOKS = 33;
constexpr uint32_t ITEM_COLORS = 14;
constexpr uint32_t ITEM_MATERIALS = 50;
constexpr uint32_t ITEM_DESCRIPTIONS = 356;
constexpr uint32_t ITEM_ELEMENTS = 41;
constexpr uint32_t ITEM_FORMULAS = 1498;
constexpr uint32_t ITEM_STARTER_TYPES = 6;
constexpr uint32_t ITEM_PVP_ITEM_COUNT = 340;
constexpr uint32_t ITEM_PVP_UNLOCK_COUNT = 390;
constexpr uint32_t CONST_STORE_ITEMS = 100;
constexpr uint32_t CONST_STORE_CATEGORIES_MAX = 8;

// The packed colour of an undyed item that decodes to the neutral shift.
constexpr uint32_t ITEM_COLOR_IDENTITY = 57400;
constexpr uint32_t ITEM_FLAG_DYED = 0x20000000;

struct ConstItemBookPage {
    uint32_t entry; // 0xFFFFFFFF: none
    uint32_t page;  // from 0
    uint32_t kind;  // 0, 1, 5 or 7
    uint32_t image; // 0: none
};

struct ConstItemBook {
    uint32_t index;
    uint32_t kind;
    uint32_t flag;
    uint32_t text;
    uint32_t value;
    const ConstItemBookPage* first;
    const ConstItemBookPage* end;
};

// {brightness, contrast, hue, saturation, lightness}
struct ConstItemColorRecord {
    uint8_t b[5];
};
static_assert(sizeof(ConstItemColorRecord) == 5);

// The five floats the composite textures apply.
struct ConstColorShift {
    float brightness, contrast, hue, saturation, lightness;
};

struct ConstItemElement {
    uint32_t name;
    uint32_t kind;
    uint32_t index;
};

struct ConstItemIngredient {
    uint32_t element;
    uint32_t quantity; // per item
    float unitValue;
    float weight;
};

struct ConstItemFormula {
    float value;   // sum of quantity x unit value x weight
    uint32_t cost; // per item crafted
    uint32_t extra;
    uint32_t ingredientCount; // 1..4
    const ConstItemIngredient* ingredients;
};

struct ConstItemPvpItem {
    uint32_t first; // 0 for the empty entry
    uint32_t name;
    uint32_t type; // 46: none
    uint32_t value1;
    uint32_t value2;
    uint32_t value3; // 0, 2 or 3
    uint32_t flags;
    uint32_t modifierCount; // 0..6
    const uint32_t* modifiers;
};

struct ConstItemPvpUnlock {
    uint32_t first;
    uint32_t name;
    uint32_t value1;
    uint32_t value2; // 0, 2 or 3
    uint32_t flags;
    uint32_t value3; // 0, 1 or 2
    uint32_t value4; // 1..11
    uint32_t key;    // distinct per row
    uint32_t modifierCount; // 0, 3 or 5
    const uint32_t* modifiers;
};

struct ConstStoreItem {
    uint32_t index;
    uint8_t category; // 0 or 1
    uint8_t maxCount; // units per purchase
    uint8_t pad[2];
    uint32_t locale; // a store locale (ConstStoreGetLocale), 0 for all locales
    uint32_t nameTextId;
    uint32_t textId2;
    uint32_t kind; // 0..3; 3 = skill-unlock pack
    uint32_t descTextId;
    uint32_t fileIds[4]; // archive file ids, 0 = none
};
static_assert(sizeof(ConstStoreItem) == 44);

struct ConstStoreCategory {
    uint32_t first; // inclusive positions in the list ordered by category
    uint32_t last;
};

// {angle, y, z} of a dyed item's pattern rotation.
struct ConstItemRotation {
    float angle, y, z;
};

// Table accessors; each asserts its index against the table's bound.
uint32_t ConstItemGetAttributeText(uint32_t attribute);
const ConstItemBook* ConstItemGetBook(uint32_t book);
uint32_t ConstItemGetColor(uint32_t color);
const ConstItemColorRecord* ConstItemGetColorMaterial(uint32_t color, uint32_t material);
uint32_t ConstItemGetDescription(uint32_t description);
const ConstItemElement* ConstItemGetElement(uint32_t element);
const ConstItemFormula* ConstItemGetFormula(uint32_t formula);
// Chapter 1..5; `second` (may be null) takes the parallel table's word.
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type,
                             uint32_t* second);
const ConstItemPvpItem* ConstItemPvpGetItem(uint32_t item);
const ConstItemPvpUnlock* ConstItemPvpGetUnlock(uint32_t unlock);
const ConstStoreItem* ConstStoreGetItem(uint32_t item);

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t itemFlags);
void ConstItemColorDecode(uint32_t packed, uint32_t itemFlags, uint32_t material,
                          ConstColorShift* out);
void ConstItemColorMix(uint32_t packed, uint32_t material, ConstColorShift* out);
// Written blue, green, red.
void ConstItemColorToRgb(const ConstItemColorRecord* color, uint8_t out[3]);
void ConstItemColorShiftFromBytes(const ConstItemColorRecord* color, ConstColorShift* out);
void ConstItemColorRotation(uint8_t flags, uint8_t a, uint8_t b, ConstItemRotation* out);
uint32_t ConstItemColorGetCreationChoice(uint32_t index);

// Builds the category index; start-up calls it once, the accessors on first use.
void ConstStoreInitCategories();
// The store item at a position of the list ordered by category.
uint32_t ConstStoreGetOrdered(uint32_t position);
uint32_t ConstStoreGetCategoryCount();
// Asserts "category < s_categories".
const ConstStoreCategory* ConstStoreGetCategory(uint32_t category);
// The store locale of an account territory and a text language: 1 outside territory 2.
uint32_t ConstStoreGetLocale(int32_t territory, uint32_t language);
// The same mapping under the constant tables' older name.
uint32_t ConstStoreGetKind(uint32_t a, uint32_t type);
