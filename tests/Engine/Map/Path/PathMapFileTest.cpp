// The Path chunk inside map files: loaded, created when absent, converted.
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"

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

TEST_F(PathMapFileTest, ConvertedMapLoadsWithoutPlanesOutOfSync) {
    MapGenOptions options;
    TArray<uint8_t> stripped, bloated;
    MapGenBuild(options, &stripped);
    ASSERT_TRUE(MapDataConvert(u"path.map", stripped.Count(), stripped.Ptr(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &m_progress, &bloated))
        << m_log.Take();
    MapData* map = Parse(bloated);
    ASSERT_TRUE(map) << m_log.Take();
    EXPECT_EQ(PathGetPlaneCount(map->path), 0u);
    // The planes are not built yet: the stored checksum cannot match.
    EXPECT_FALSE(PathIsInSync(map->path));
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
