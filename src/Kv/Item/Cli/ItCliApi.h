// The item client's records that the character client reads. A stand-in until the
// item client exists: tests add the items; unknown ids have no record.
#pragma once

#include <cstdint>

// Item type byte of "nothing held".
constexpr uint8_t ITEM_TYPE_NONE = 46;

struct ItemCliData {
    uint32_t modelFileId;
    uint8_t type; // weapon types 2..42, 24 shield, 46 none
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

// Test settings.
void ItemCliTestReset();
void ItemCliTestAdd(uint32_t item, uint8_t type, uint32_t quantity);
