#include "Kv/Const/ConstWorld.h"

#include "Kv/Const/ConstDataWorld.h"

#include "Base/Rtl/Err.h"

namespace {

const uint32_t s_chapterText1[CHAPTERS] = {41844, 41845, 41846, 41847, 57896, 72577};
const uint32_t s_chapterText2[CHAPTERS] = {2153, 2155, 40924, 40926, 57897, 72578};
const uint32_t s_chapterName[CHAPTERS] = {2154, 40923, 40925, 40927, 57898, 72579};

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

uint32_t ConstChapterCheck(uint32_t chapter) {
    ASSERT_MSG(chapter < CHAPTERS, "chapter < CHAPTERS");
    return chapter;
}

const char16_t* ConstWorldMapFile(const ConstWorldMapFiles* lists, uint32_t world, uint32_t x,
                                  uint32_t cx, const char* xText, uint32_t y, uint32_t cy,
                                  const char* yText) {
    ASSERT_MSG(world < WORLDS, "world < WORLDS");
    if (world >= CONST_WORLD_MAP_WORLDS)
        return nullptr;
    ASSERT_MSG(x < cx, xText);
    ASSERT_MSG(y < cy, yText);
    const ConstWorldMapFiles& files = lists[world];
    uint32_t offset = y * cx + x;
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

const ConstWorldData* ConstWorldGetData(uint32_t world) {
    ASSERT_MSG(world < WORLDS, "index < arrsize(s_worldData)");
    return &s_worldData[world];
}

const char16_t* ConstWorldMapGetChunkFile(uint32_t world, ConstWorldCell cell) {
    const ConstWorldData* data = world < WORLDS ? &s_worldData[world] : nullptr;
    return ConstWorldMapFile(g_constWorldChunkFiles, world, cell.x, data ? data->chunkCX : 0,
                             "chunk.x < worldData.chunkCX", cell.y, data ? data->chunkCY : 0,
                             "chunk.y < worldData.chunkCY");
}

const char16_t* ConstWorldMapGetParchmentFile(uint32_t world, ConstWorldCell cell) {
    const ConstWorldData* data = world < WORLDS ? &s_worldData[world] : nullptr;
    return ConstWorldMapFile(g_constWorldParchmentFiles, world, cell.x,
                             data ? data->parchmentCX : 0, "chunk.x < worldData.parchmentCX",
                             cell.y, data ? data->parchmentCY : 0,
                             "chunk.y < worldData.parchmentCY");
}

const char16_t* ConstWorldMapGetSatelliteFile(uint32_t world, ConstWorldCell cell) {
    const ConstWorldData* data = world < WORLDS ? &s_worldData[world] : nullptr;
    return ConstWorldMapFile(g_constWorldSatelliteFiles, world, cell.x,
                             data ? data->satelliteCX : 0, "chunk.x < worldData.satelliteCX",
                             cell.y, data ? data->satelliteCY : 0,
                             "chunk.y < worldData.satelliteCY");
}
