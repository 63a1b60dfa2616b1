/*
 * Answers questions about item types from constant tables: equip slot, name text, and which
 * component kinds and upgrade parts a type accepts. The fit checks reduce to testing one bit of
 * the type's fit word, with item flags able to veto the result. The rest formats money amounts,
 * and turns PvP item and unlock records into ItemNameBuild calls or an attribute pair decoded from
 * their modifier words.
 */
#include "Kv/Item/ItemName.h"

#include "Kv/Const/ConstItem.h"

#include "Base/Rtl/Err.h"
#include "Engine/Text/Text.h"

namespace {

struct ItemNameTypeRow {
    uint8_t slot;
    uint32_t text;
    // Bits 0 to 5 are tested through s_itemNameKindFits, 6 for inscriptions, 7 for prefixes, 8 for
    // suffixes; 9 adds a condition to strict suffix checks. For example 0x351 (type 12) sets bits
    // 0, 4, 6, 8 and 9, so a prefix does not fit that type.
    uint32_t fit;
};

constexpr ItemNameTypeRow ITEM_NAME_TYPE_NONE = {ITEM_EQUIP_SLOT_NONE, ITEM_TEXT_NONE, 0};

// Indexed directly by type number, so row order matters: the NONE rows at 3, 14, 23 and 33 keep
// the later types at their own index.
constexpr ItemNameTypeRow s_itemNameTypes[ITEM_TYPES] = {
    {2, 37284, 0},     {0, 100298, 0x400},  {0, 37285, 0x1e9},   ITEM_NAME_TYPE_NONE,
    {5, 37287, 0x182}, {0, 37288, 0x1e9},   {0, 100298, 0x400},  {2, 37289, 0x182},
    {9, 37290, 0},     {9, 37291, 0},       {9, 37292, 0},       {9, 37293, 0},
    {1, 37294, 0x351}, {6, 37295, 0x182},   ITEM_NAME_TYPE_NONE, {0, 37297, 0x1e9},
    {4, 37308, 0x182}, {9, 37309, 0},       {9, 37310, 0},       {3, 37311, 0x182},
    {9, 37312, 0},     {9, 37313, 0},       {0, 37314, 0x365},   ITEM_NAME_TYPE_NONE,
    {1, 37316, 0x351}, {2, 100298, 0x400},  {0, 37317, 0x1e5},   {0, 37318, 0x1e9},
    {0, 37319, 0x400}, {9, 37320, 0},       {9, 37322, 0},       {9, 37379, 0},
    {0, 37380, 0x1e9}, ITEM_NAME_TYPE_NONE, {9, 37381, 0},       {0, 37382, 0x1e9},
    {0, 37383, 0x1e9}, {9, 37395, 0x400},   {9, 37384, 0x400},   {9, 37403, 0x400},
    {9, 37397, 0x400}, {9, 56061, 0x400},   {0, 57908, 0x400},   {9, 69414, 0},
    {7, 89031, 0x2},   {8, 89032, 0x2},
};

struct ItemNameKindRow {
    uint32_t kind;
    uint32_t text;
};

// Searched by kind, not indexed, so gaps are allowed: 13, 17, 18 and 22 have no row and get
// ITEM_TEXT_NONE.
constexpr ItemNameKindRow s_itemNameKinds[] = {
    {1, 34036},  {2, 931},    {3, 956},    {4, 948},    {5, 946},    {6, 950},    {7, 936},
    {8, 940},    {9, 32224},  {10, 960},   {11, 32222}, {12, 952},   {14, 911},   {15, 944},
    {16, 942},   {19, 923},   {20, 938},   {21, 958},   {23, 32219}, {24, 32220}, {25, 954},
    {26, 38863}, {27, 36382}, {28, 18450}, {29, 51773},
};

// Kinds that fit a type other than their own, by the bit of the type's fit word.
struct ItemNameKindFit {
    uint32_t kind;
    uint32_t bit;
};
constexpr ItemNameKindFit s_itemNameKindFits[] = {{0, 1},  {37, 5}, {38, 3},
                                                  {39, 4}, {40, 0}, {41, 2}};

constexpr uint32_t ITEM_NAME_MONEY_UNITS = 2498;
constexpr uint32_t ITEM_NAME_MONEY_THOUSANDS = 2499;
constexpr uint32_t ITEM_NAME_MONEY_BOTH_TWO_UNITS = 2500;
constexpr uint32_t ITEM_NAME_MONEY_BOTH = 2501;

// An out-of-range type yields an empty fit word, so every bit test on it fails.
uint32_t IItemNameFitWord(uint32_t type) {
    return type < ITEM_TYPES ? s_itemNameTypes[type].fit : 0;
}

bool IItemNameFitBit(uint32_t type, uint32_t bit) {
    return (IItemNameFitWord(type) >> bit) & 1;
}

} // namespace

uint32_t ItemNameItemTypeGetEquipSlot(uint32_t type) {
    return type < ITEM_TYPES ? s_itemNameTypes[type].slot : ITEM_EQUIP_SLOT_NONE;
}

// Slot 2 gives mask 4; a type without a slot, or out of range, gives 0 and the shift is not
// reached.
uint32_t ItemNameItemTypeGetEquipMask(uint32_t type) {
    const uint32_t slot = ItemNameItemTypeGetEquipSlot(type);
    return slot < ITEM_EQUIP_SLOT_NONE ? 1u << slot : 0;
}

uint32_t ItemNameItemTypeGetText(uint32_t type) {
    ASSERT_MSG(type < ITEM_TYPES, "type < ITEM_TYPES");
    return s_itemNameTypes[type].text;
}

uint32_t ItemNameGetKindText(uint32_t kind) {
    for (const ItemNameKindRow& row : s_itemNameKinds)
        if (row.kind == kind)
            return row.text;
    return ITEM_TEXT_NONE;
}

// Splits the amount at 1000 and names only the non-zero parts: 2500 gives 2 and 500, 3000 gives 3
// alone. Amount 0 takes the units text with 0. twoUnitFlag matters only when both parts are
// present.
const char16_t* ItemNameFormatMoney(uint32_t amount, uint32_t twoUnitFlag) {
    const uint32_t thousands = amount / 1000;
    const uint32_t rest = amount % 1000;
    if (!thousands) {
        const TextParam params[] = {TextParamNumber(1, rest), TEXT_PARAM_END};
        return TextEncodeIdParams(ITEM_NAME_MONEY_UNITS, params);
    }
    if (!rest) {
        const TextParam params[] = {TextParamNumber(1, thousands), TEXT_PARAM_END};
        return TextEncodeIdParams(ITEM_NAME_MONEY_THOUSANDS, params);
    }
    const TextParam params[] = {TextParamNumber(1, thousands), TextParamNumber(2, rest),
                                TEXT_PARAM_END};
    return TextEncodeIdParams(twoUnitFlag ? ITEM_NAME_MONEY_BOTH_TWO_UNITS : ITEM_NAME_MONEY_BOTH,
                              params);
}

// A kind equal to the base type fits before any table is read. Otherwise it needs a row in
// s_itemNameKindFits: kind 38 tests bit 3, which type 2 (0x1e9) has and type 12 (0x351) lacks.
bool ItemNameComponentKindFits(uint32_t kind, uint32_t baseType) {
    if (kind == baseType)
        return true;
    for (const ItemNameKindFit& fit : s_itemNameKindFits)
        if (fit.kind == kind)
            return IItemNameFitBit(baseType, fit.bit);
    return false;
}

bool ItemNameComponentFlagsFit(uint32_t componentFlags, uint32_t baseType, uint32_t baseFlags,
                               bool strict) {
    const uint32_t kinds =
        componentFlags & (ITEM_FLAG_FIT_PREFIX | ITEM_FLAG_FIT_SUFFIX | ITEM_FLAG_FIT_INSCRIPTION);
    // Exactly one of the three fit flags must be set; none, or a combination, fits nothing.
    if (kinds != ITEM_FLAG_FIT_PREFIX && kinds != ITEM_FLAG_FIT_SUFFIX &&
        kinds != ITEM_FLAG_FIT_INSCRIPTION)
        return false;
    if (kinds == ITEM_FLAG_FIT_INSCRIPTION)
        return (baseFlags & 0x8000000) && IItemNameFitBit(baseType, 6);
    if (kinds == ITEM_FLAG_FIT_PREFIX) {
        // Base flag 0x4000 refuses prefixes outright. The strict test refuses a base with 0x40 and
        // 0x2 both set and 0x400 clear; setting 0x400 lifts it.
        if ((strict && (baseFlags & 0x442) == 0x42) || (baseFlags & 0x4000))
            return false;
        return IItemNameFitBit(baseType, 7);
    }
    // Base flag 0x8000 refuses suffixes outright. In strict mode a type with fit bit 9 (12, 22 and
    // 24) also needs base flag 0x400.
    if ((strict && IItemNameFitBit(baseType, 9) && !(baseFlags & 0x400)) || (baseFlags & 0x8000))
        return false;
    return IItemNameFitBit(baseType, 8);
}

void ItemCliGetPvpItemName(uint32_t pvpItemIndex, uint32_t displayFlags, const char16_t** outText,
                           const char16_t** outDescription) {
    ASSERT_MSG(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    const ConstItemPvpItem* record = ConstItemPvpGetItem(pvpItemIndex);
    // Bit 0 of the record's flags is cleared before the name is built.
    ItemNameBuild(TextEncodeId(record->name), 1, record->type, 0, displayFlags, record->flags & ~1u,
                  0, 0, record->modifierCount, record->modifiers, outText, nullptr, outDescription);
}

// Unlike ItemCliGetPvpItemName, the modifier words come from the caller and the type is fixed to
// ITEM_TYPE_COMPONENT.
void ItemCliGetPvpUnlockName(uint32_t unlockIndex, uint32_t displayFlags, uint32_t codeCount,
                             const uint32_t* code, const char16_t** outText,
                             const char16_t** outDescription) {
    ASSERT_MSG(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    const ConstItemPvpUnlock* record = ConstItemPvpGetUnlock(unlockIndex);
    ItemNameBuild(TextEncodeId(record->name), 1, ITEM_TYPE_COMPONENT, 0, displayFlags,
                  record->flags & ~1u, 0, 0, codeCount, code, outText, nullptr, outDescription);
}

void ItemCliPvpItemGetAttribute(uint32_t pvpItemIndex, uint32_t* outAttrib, uint32_t* outValue) {
    ASSERT_MSG(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    const ConstItemPvpItem* record = ConstItemPvpGetItem(pvpItemIndex);
    IItemNamePvpAttribute(record->modifierCount, record->modifiers, outAttrib, outValue);
}

// With no matching word the result stays at attribute 51, value 0. A word with id 1 is
// provisional, since a later match overwrites it; the first 633 ends the search.
void IItemNamePvpAttribute(uint32_t codeCount, const uint32_t* code, uint32_t* outAttrib,
                           uint32_t* outValue) {
    *outAttrib = 51;
    *outValue = 0;
    for (uint32_t i = 0; i < codeCount; ++i) {
        const uint32_t word = code[i];
        // Bits 20 to 29 hold the id, 8 to 17 the attribute, 0 to 7 the value: 0x27901109 reads as
        // id 633, attribute 17, value 9.
        const uint32_t id = (word >> 20) & 0x3ff;
        if (id != 633 && id != 1)
            continue;
        *outAttrib = (word >> 8) & 0x3ff;
        *outValue = word & 0xff;
        if (id == 633)
            break;
    }
}
