// The Path chunk inside map files: loaded, created when absent, converted.
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapParams.h"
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

TEST_F(PathMapFileTest, ConvertedMapLoadsItsBuiltPlanes) {
    MapGenOptions options;
    TArray<uint8_t> stripped, bloated;
    MapGenBuild(options, &stripped);
    ASSERT_TRUE(MapDataConvert(u"path.map", stripped.Count(), stripped.Ptr(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &m_progress, &bloated))
        << m_log.Take();
    MapData* map = Parse(bloated);
    ASSERT_TRUE(map) << m_log.Take();
    EXPECT_GE(PathGetPlaneCount(map->path), 1u);
    const Rect2f rect = {map->params.minX, map->params.minY, map->params.maxX, map->params.maxY};
    Coord2f start = MapGenPathStart(options, rect);
    EXPECT_TRUE(PathFindTrapezoid(map->path, {start.x, start.y, 0, nullptr}));
    EXPECT_FALSE(PathIsInSync(map->path)); // the generator stores checksum 0
    MapDataDestroy(map);
}

// The plane build over a generated map's own modules (those of its Bloated form).
class PathBloatTest : public PathMapFileTest {
protected:
    void SetUp() override {
        PathMapFileTest::SetUp();
        MapGenOptions options;
        options.stage = MAP_STAGE_BLOAT;
        TArray<uint8_t> file;
        MapGenBuild(options, &file);
        m_map = Parse(file);
        ASSERT_TRUE(m_map && m_map->terrain && m_map->props);
        m_rect = {m_map->params.minX, m_map->params.minY, m_map->params.maxX, m_map->params.maxY};
        MapGenPath(MAP_STAGE_STRIP, m_rect, &m_stripped, MapGenPathStart(options, m_rect));
    }
    void TearDown() override { MapDataDestroy(m_map); }
    bool Bloat(const TArray<uint8_t>& stripped, uint32_t bytes, TArray<uint8_t>* out) {
        return PathBloat(MapParamsGetMaterialLevel(m_map->params), m_rect, m_map->params.flags,
                         m_map->terrain, m_map->collision, m_map->props, m_map->zones,
                         stripped.Ptr(), bytes, &m_progress, out);
    }
    PathState* Import(const TArray<uint8_t>& bloated) {
        const uint32_t guid[4] = {};
        return PathImport(guid, bloated.Ptr(), bloated.Count(), &m_progress);
    }
    MapData* m_map = nullptr;
    Rect2f m_rect;
    TArray<uint8_t> m_stripped;
};

TEST_F(PathBloatTest, PlanesAreBuiltAndTheStoredChecksumIsChecked) {
    TArray<uint8_t> bloated;
    ASSERT_TRUE(Bloat(m_stripped, m_stripped.Count(), &bloated)) << m_log.Take();
    // Every bit of the bloat is the same on every build: one constant for the payload.
    EXPECT_EQ(CrcCompute(0, bloated.Ptr(), bloated.Count()), 1131143307u) << bloated.Count();
    PathState* path = Import(bloated);
    ASSERT_TRUE(path);
    ASSERT_GE(PathGetPlaneCount(path), 1u);
    PathStartPoint start;
    std::memcpy(&start, m_stripped.Ptr() + 9 + 1 + 2, 8);
    EXPECT_TRUE(PathFindTrapezoid(path, {start.x, start.y, 0, nullptr}));
    // The generator stores checksum 0, which the built planes do not give.
    EXPECT_FALSE(PathIsInSync(path));
    PathDestroy(path);

    // The checksum: CRC of sub-chunk 8's contents xor CRC of sub-chunk 13's.
    const uint8_t* p = bloated.Ptr() + 12;
    uint32_t checksum = 0;
    while (p < bloated.Ptr() + bloated.Count()) {
        uint32_t tag = p[0], length;
        std::memcpy(&length, p + 1, 4);
        if (tag == 8 || tag == 13)
            checksum ^= CrcCompute(0, p + 5, length);
        p += 5 + length;
    }
    // Stored as the servers store it: in sync; one bit off: out of sync.
    for (uint32_t flip : {0u, 1u}) {
        TArray<uint8_t> stripped;
        stripped.Add(m_stripped.Ptr(), m_stripped.Count());
        uint32_t stored = checksum ^ flip;
        std::memcpy(stripped.Ptr() + stripped.Count() - 1 - 5, &stored, 4);
        bloated.Shrink(0);
        ASSERT_TRUE(Bloat(stripped, stripped.Count(), &bloated));
        path = Import(bloated);
        ASSERT_TRUE(path);
        EXPECT_EQ(PathIsInSync(path), flip == 0);
        PathDestroy(path);
    }
}

TEST_F(PathBloatTest, CutStrippedChunksAreRefusedWithNothingWritten) {
    TArray<uint8_t> out;
    for (uint32_t n = 0; n < m_stripped.Count(); ++n) {
        out.Shrink(0);
        EXPECT_FALSE(Bloat(m_stripped, n, &out)) << n;
        EXPECT_EQ(out.Count(), 0u);
    }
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

} // namespace
