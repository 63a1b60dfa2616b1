// The map's two lists of marked places: a point on the ground, a facing angle and one
// further value each. Loaded with the map and kept for its lifetime.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t LOC_SIGNATURE = 0x090923f8;
constexpr uint32_t LOC_VERSION = 0;
constexpr uint32_t LOC_LISTS = 2;
constexpr uint32_t LOC_TAG_END = 255;
constexpr uint32_t LOC_STRIPPED_RECORD_BYTES = 11;

struct LocRecord {
    float x, y;
    float value;
    float angle; // radians
};
static_assert(sizeof(LocRecord) == 16);

struct LocData {
    LocData() : lists{TArray<LocRecord>(16), TArray<LocRecord>(16)} {}
    TArray<LocRecord> lists[LOC_LISTS];
};

LocData* LocCreate();
// Null when the Bloated payload is malformed.
LocData* LocImport(uint32_t bytes, const void* data);
void LocDestroy(LocData* locations);
// Appends the Bloated payload of a Stripped one; false when it is malformed.
bool LocBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out);
