// The Path chunk inside map files: loaded, created when absent, converted.
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

class PathMapFileTest : public ::testing::Test {
protected:
    void SetUp() override { MapProgressInit(&m_progress, nullptr, nullptr); }
    MapData* Parse(const TArray<uint8_t>& file) {
        return MapDataParse(MAP_TYPE_CLIENT, u"path.map", file.Count(), file.Ptr(), &m_progress);
    }
    MsProgress m_progress;
    CLogCapture m_log;
};

TEST_F(PathMapFileTest, BloatedMapLoadsItsPlanes) {
    MapGenOptions options;
    options.stage = MAP_STAGE_BLOAT;
    TArray<uint8_t> file;
    MapGenBuild(options, &file);
    MapData* map = Parse(file);
    ASSERT_TRUE(map) << m_log.Take();
    ASSERT_TRUE(map->path);
    EXPECT_EQ(PathGetPlaneCount(map->path), 1u);
    EXPECT_EQ(std::memcmp(map->path->staticData->guid, map->params.guid, 16), 0);
    const Rect2f rect = {map->params.minX, map->params.minY, map->params.maxX, map->params.maxY};
    PathPoint p = {100, -200, 0, nullptr};
    EXPECT_TRUE(PathIsWalkable(map->path, rect, p));
    PathPoint located;
    EXPECT_EQ(PathLocate(map->path, p, &located), &map->path->staticData->map[0].trapezoids[0]);
    EXPECT_TRUE(PathIsInSync(map->path));
    MapDataDestroy(map);
}

// The Path chunk's payload in a map file.
TArray<uint8_t> PathPayload(const TArray<uint8_t>& file, uint32_t stage) {
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, file.Count(), file.Ptr());
    uint32_t id = MapChunkId(stage, MAP_CHUNK_KIND_DATA, MAP_CHUNK_PATH);
    uint32_t bytes = 0;
    const auto* data = static_cast<const uint8_t*>(RiffChunkRead(riff, id, &bytes));
    TArray<uint8_t> out;
    if (data)
        out.Add(data, bytes);
    RiffChunkReadEnd(riff, id);
    HandleClose(riff);
    return out;
}

TEST_F(PathMapFileTest, ConvertedMapBuildsItsPlanesAndChecksTheStoredChecksum) {
    MapGenOptions options;
    TArray<uint8_t> stripped, bloated;
    MapGenBuild(options, &stripped);
    ASSERT_TRUE(MapDataConvert(u"path.map", stripped.Count(), stripped.Ptr(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &m_progress, &bloated))
        << m_log.Take();
    MapData* map = Parse(bloated);
    ASSERT_TRUE(map) << m_log.Take();
    ASSERT_GE(PathGetPlaneCount(map->path), 1u);
    const Coord2f start = MapGenPathStart(options, {-3072, -3072, 3072, 3072});
    EXPECT_TRUE(PathFindTrapezoid(map->path, {start.x, start.y, 0, nullptr}));
    // The generator stores checksum 0, which the built planes do not give.
    EXPECT_FALSE(PathIsInSync(map->path));
    MapDataDestroy(map);

    // The checksum: CRC of sub-chunk 8's contents xor CRC of sub-chunk 13's. Every bit of
    // the bloat is the same on every build: one constant for the whole payload.
    TArray<uint8_t> path = PathPayload(bloated, MAP_STAGE_BLOAT);
    EXPECT_EQ(CrcCompute(0, path.Ptr(), path.Count()), 3034644439u) << path.Count();
    const uint8_t* p = path.Ptr() + 12;
    uint32_t checksum = 0;
    while (p < path.Ptr() + path.Count()) {
        uint32_t tag = p[0], length;
        std::memcpy(&length, p + 1, 4);
        if (tag == 8 || tag == 13)
            checksum ^= CrcCompute(0, p + 5, length);
        p += 5 + length;
    }
    // Stored as the servers would store it: the map is in sync.
    TArray<uint8_t> chunk = PathPayload(stripped, MAP_STAGE_STRIP);
    ASSERT_GT(chunk.Count(), 11u);
    uint32_t at = chunk.Count() - 1 - 5; // the checksum before the mismatch byte and tag 255
    std::memcpy(chunk.Ptr() + at, &checksum, 4);
    MapGenOptions again;
    TArray<uint8_t> file;
    MapGenBuild(again, &file);
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, file.Count(), file.Ptr());
    uint32_t id = MapChunkId(MAP_STAGE_STRIP, MAP_CHUNK_KIND_DATA, MAP_CHUNK_PATH);
    uint32_t bytes = 0;
    auto* data = static_cast<uint8_t*>(const_cast<void*>(RiffChunkRead(riff, id, &bytes)));
    ASSERT_EQ(bytes, chunk.Count());
    std::memcpy(data, chunk.Ptr(), bytes);
    RiffChunkReadEnd(riff, id);
    HandleClose(riff);
    bloated.Shrink(0);
    ASSERT_TRUE(MapDataConvert(u"path.map", file.Count(), file.Ptr(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &m_progress, &bloated));
    map = Parse(bloated);
    ASSERT_TRUE(map);
    EXPECT_TRUE(PathIsInSync(map->path));
    MapDataDestroy(map);
}

TEST_F(PathMapFileTest, BadPathChunkFailsTheMap) {
    MapGenOptions options;
    options.stage = MAP_STAGE_BLOAT;
    TArray<uint8_t> file;
    MapGenBuild(options, &file);
    // Version 13 in the chunk's header.
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, file.Count(), file.Ptr());
    uint32_t id = MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA, MAP_CHUNK_PATH);
    uint32_t bytes = 0;
    auto* path = static_cast<uint8_t*>(const_cast<void*>(RiffChunkRead(riff, id, &bytes)));
    ASSERT_TRUE(path && bytes > 12);
    path[4] = 13;
    RiffChunkReadEnd(riff, id);
    HandleClose(riff);
    EXPECT_EQ(Parse(file), nullptr);
    EXPECT_THAT(m_log.Take(), HasSubstr("Map 'path.map' corrupt chunk 'Path Bloated Data'"));
    EXPECT_EQ(m_progress.m_tasks.Count(), 1u);
}

TEST_F(PathMapFileTest, MapWithoutPathChunkGetsAnEmptyPath) {
    MapData* map = MapDataCreateDefault(MAP_TYPE_CLIENT, {6144, 6144}, &m_progress);
    ASSERT_TRUE(map && map->path);
    EXPECT_EQ(PathGetPlaneCount(map->path), 0u);
    ASSERT_EQ(map->path->staticData->startPoints.Count(), 1u);
    EXPECT_EQ(map->path->staticData->startPoints[0].x, 0);
    EXPECT_FALSE(PathIsNearMap(map->path, {0, 0, 0, nullptr}));
    MapDataDestroy(map);
}

TEST_F(PathMapFileTest, StrippedPathBloatChecksItsInput) {
    TArray<uint8_t> chunk, out;
    MapGenPath(MAP_STAGE_STRIP, {0, 0, 3072, 3072}, &chunk);
    ASSERT_TRUE(PathBloatWithoutPlanes(chunk.Ptr(), chunk.Count(), &m_progress, &out));
    const uint32_t guid[4] = {};
    PathState* path = PathImport(guid, out.Ptr(), out.Count(), &m_progress);
    ASSERT_TRUE(path);
    PathDestroy(path);
    // Cut anywhere: refused.
    for (uint32_t n = 0; n < chunk.Count(); ++n) {
        out.Shrink(0);
        EXPECT_FALSE(PathBloatWithoutPlanes(chunk.Ptr(), n, &m_progress, &out)) << n;
        EXPECT_EQ(out.Count(), 0u);
    }
}

} // namespace
