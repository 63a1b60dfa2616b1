// Chapter texts, world records and the world-map tile files.
#pragma once

#include <cstdint>

constexpr uint32_t CHAPTERS = 6;
constexpr uint32_t WORLDS = 9;

uint32_t ConstChapterGetText1(uint32_t chapter);
uint32_t ConstChapterGetText2(uint32_t chapter);
uint32_t ConstChapterGetName(uint32_t chapter);

struct ConstWorldData {
    uint32_t first;
    uint32_t chunkCX, chunkCY;
    uint32_t parchmentCX, parchmentCY;
    uint32_t value; // 512 in every world
    uint32_t satelliteCX, satelliteCY;
    int32_t left, top, right, bottom;
};

struct ConstWorldCell {
    uint32_t x, y;
};

// Asserts "index < arrsize(s_worldData)".
const ConstWorldData* ConstWorldGetData(uint32_t world);
// Archive-id paths, null where a tile has no file; worlds 7 and 8 have none.
const char16_t* ConstWorldMapGetChunkFile(uint32_t world, ConstWorldCell cell);
const char16_t* ConstWorldMapGetParchmentFile(uint32_t world, ConstWorldCell cell);
const char16_t* ConstWorldMapGetSatelliteFile(uint32_t world, ConstWorldCell cell);
