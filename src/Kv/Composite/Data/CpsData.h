// The composite data file: for every race row, profession and part type the composite
// ids to choose from, and for every composite id its header and archive file ids. Read
// once at start-up and kept until the program ends. Game thread only.
#pragma once

#include <cstdint>

// The composite data lives in this archive file.
constexpr uint32_t COMPOSITE_FILE_ID = 13290;
constexpr uint32_t COMPOSITE_PROFESSIONS = 11;
constexpr uint32_t COMPOSITE_TYPES = 20;
constexpr uint32_t COMPOSITE_FILE_SLOTS = 11;
// Types from here up are items.
constexpr uint32_t COMPOSITE_TYPE_ITEM_FIRST = 14;
// A list's start is a u16 index into the id pool.
constexpr uint32_t COMPOSITE_DATA_POOL_MAX = 65536;

// Header word of a record: bits 0..10 say which file slots follow.
enum : uint32_t {
    COMPOSITE_HEADER_FILE_MASK = 0x7FF,
    COMPOSITE_HEADER_SECONDARY_SHIFT = 0x800,
    COMPOSITE_HEADER_OVERLAY = 0x4000,
    COMPOSITE_HEADER_DEV = 0x20000,
};
constexpr uint32_t CompositeHeaderGetProfession(uint32_t header) {
    return (header >> 18) & 0xF;
}
constexpr uint32_t CompositeHeaderGetType(uint32_t header) {
    return header >> 22;
}

// File slots: 0 geometry of sex 0, 1..4 its primary texture and mask and secondary
// texture and mask, 5..9 the same for sex 1, 10 the geometry of both sexes.
enum : uint32_t {
    COMPOSITE_SLOT_GEOMETRY_SEX0 = 0,
    COMPOSITE_SLOT_GEOMETRY_SEX1 = 5,
    COMPOSITE_SLOT_GEOMETRY_ANY = 10,
};

struct CompositeDataItem {
    uint32_t header;
    uint32_t file[COMPOSITE_FILE_SLOTS]; // 0 where the header has no bit
};
static_assert(sizeof(CompositeDataItem) == 48);

// Replaces the tables by the file's bytes; false (tables emptied) when they are corrupt:
// cut short, or a list naming an id that has no record.
bool CompositeDataParse(const void* data, uint32_t bytes);
// Loads the archive file. A missing file ends the program; a corrupt one is deleted from
// the archive (written at once) before the program ends, so the next start fetches it.
void CompositeDataLoad(uint32_t fileId);
void CompositeDataClear();

// The ids of (type, race row, profession); a profession's empty list falls back to the
// row of its chapter. Null with *count 0 when there are none.
const uint16_t* CompositeDataGetIds(uint32_t type, uint32_t row, uint32_t profession,
                                    uint32_t* count);
const CompositeDataItem& CompositeDataGetItem(uint32_t id);
const CompositeDataItem* CompositeDataGetItems(uint32_t* count);
uint32_t CompositeDataGetRowCount();
bool CompositeDataIsTextureFile(uint32_t slot);
void CompositeDataMakePath(uint32_t fileId, char16_t* path, uint32_t pathLength);
