/*
 * Looks up constant text ids, world records and map tile paths by number, with assertions guarding
 * the indexes. The three tile getters differ only in the ConstWorldMapKind they pass:
 * ConstWorldMapFile reads that kind's grid from the world record and turns the cell into an offset
 * in the world's file list. Nothing here changes at run time.
 */
#include "Kv/Const/ConstWorld.h"

#include "Kv/Const/ConstDataWorld.h"

#include "Base/Rtl/Err.h"

namespace {

const uint32_t s_chapterText1[CHAPTERS] = {41844, 41845, 41846, 41847, 57896, 72577};
const uint32_t s_chapterText2[CHAPTERS] = {2153, 2155, 40924, 40926, 57897, 72578};
const uint32_t s_chapterName[CHAPTERS] = {2154, 40923, 40925, 40927, 57898, 72579};

// Values follow the field order of ConstWorldData: the first row has 16 by 32 chunks, 4 by 8
// parchment tiles and 2 by 4 satellite tiles.
const ConstWorldData s_worldData[WORLDS] = {
    {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},
    {1, 4, 8, 1, 2, 512, 1, 2, 286, 190, 1536, 1440},
    {2, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},
    {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
    {3, 16, 12, 4, 3, 512, 2, 2, 0, 0, 6144, 4608},
    {3, 4, 8, 2, 4, 512, 1, 2, 384, 0, 1664, 960},
    {4, 8, 16, 2, 4, 512, 2, 4, 0, 0, 4096, 3072},
    {1, 16, 32, 4, 8, 512, 2, 4, 0, 0, 8192, 9216},
    {0, 4, 8, 2, 4, 512, 1, 2, 416, 256, 1632, 1280},
};

// Hands the chapter back so that the check fits inside the index expression.
uint32_t ConstChapterCheck(uint32_t chapter) {
    ASSERT_MSG(chapter < CHAPTERS, "chapter < CHAPTERS");
    return chapter;
}

// One kind of world-map tile: its files per world and its grid in the world records.
struct ConstWorldMapKind {
    const ConstWorldMapFiles* lists;
    // Names the member to read, not a value, so one kind works for every world record.
    uint32_t ConstWorldData::*cx;
    uint32_t ConstWorldData::*cy;
    const char* xText;
    const char* yText;
};
const ConstWorldMapKind s_worldMapChunk = {g_constWorldChunkFiles, &ConstWorldData::chunkCX,
                                           &ConstWorldData::chunkCY, "chunk.x < worldData.chunkCX",
                                           "chunk.y < worldData.chunkCY"};
const ConstWorldMapKind s_worldMapParchment = {
    g_constWorldParchmentFiles, &ConstWorldData::parchmentCX, &ConstWorldData::parchmentCY,
    "chunk.x < worldData.parchmentCX", "chunk.y < worldData.parchmentCY"};
const ConstWorldMapKind s_worldMapSatellite = {
    g_constWorldSatelliteFiles, &ConstWorldData::satelliteCX, &ConstWorldData::satelliteCY,
    "chunk.x < worldData.satelliteCX", "chunk.y < worldData.satelliteCY"};

const char16_t* ConstWorldMapFile(const ConstWorldMapKind& kind, uint32_t world,
                                  ConstWorldCell cell) {
    ASSERT_MSG(world < WORLDS, "world < WORLDS");
    // Worlds 7 and 8 leave here with null before their cell is checked.
    if (world >= CONST_WORLD_MAP_WORLDS)
        return nullptr;
    const ConstWorldData& data = s_worldData[world];
    uint32_t cx = data.*kind.cx;
    // The offset check cannot replace this one: with 4 columns, cell (5, 0) would give offset 5,
    // which is cell (1, 1).
    ASSERT_MSG(cell.x < cx, kind.xText);
    ASSERT_MSG(cell.y < data.*kind.cy, kind.yText);
    const ConstWorldMapFiles& files = kind.lists[world];
    // Files lie row by row: with 16 columns, cell (3, 2) gives 2 * 16 + 3 = 35.
    uint32_t offset = cell.y * cx + cell.x;
    // The grid and the file list are separate data, so their sizes could disagree.
    ASSERT_MSG(offset < files.count, "offset < files.count");
    return files.files[offset];
}

} // namespace

uint32_t ConstChapterGetText1(uint32_t chapter) {
    return s_chapterText1[ConstChapterCheck(chapter)];
}

uint32_t ConstChapterGetText2(uint32_t chapter) {
    return s_chapterText2[ConstChapterCheck(chapter)];
}

uint32_t ConstChapterGetName(uint32_t chapter) {
    return s_chapterName[ConstChapterCheck(chapter)];
}

// Covers all nine worlds, also the two without map files.
const ConstWorldData* ConstWorldGetData(uint32_t world) {
    ASSERT_MSG(world < WORLDS, "index < arrsize(s_worldData)");
    return &s_worldData[world];
}

const char16_t* ConstWorldMapGetChunkFile(uint32_t world, ConstWorldCell cell) {
    return ConstWorldMapFile(s_worldMapChunk, world, cell);
}

const char16_t* ConstWorldMapGetParchmentFile(uint32_t world, ConstWorldCell cell) {
    return ConstWorldMapFile(s_worldMapParchment, world, cell);
}

const char16_t* ConstWorldMapGetSatelliteFile(uint32_t world, ConstWorldCell cell) {
    return ConstWorldMapFile(s_worldMapSatellite, world, cell);
}
