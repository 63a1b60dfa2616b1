// A map's mesh for the outside path-finding library: its chunk, through the library's
// stand-in called by the wrapper's test entry.
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/MapTestFile.h"
#include "Engine/Map/Path/PeApi.h"
#include "Engine/Map/Path/PeTestMesh.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Model/Model.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

class MapPathLibChunkTest : public testing::Test {
protected:
    void SetUp() override { PeTestSetEntry(PeStubEntry); }
    void TearDown() override {
        PeTestSetEntry(nullptr);
        EXPECT_EQ(PeStubLiveEngines(), 0u);
    }
    MapData* Parse(const std::vector<uint8_t>* mesh) {
        CMapTestFile file;
        file.Basics(MAP_STAGE_BLOAT);
        if (mesh)
            file.Add(MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA, MAP_CHUNK_PATHENGINE), *mesh);
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        const TArray<uint8_t>& bytes = file.Bytes();
        return MapDataParse(MAP_TYPE_CLIENT, u"a.map", bytes.Count(), bytes.Ptr(), &progress);
    }
};

TEST_F(MapPathLibChunkTest, TheChunkHoldsTheMeshAndAnEmptyOneNone) {
    std::vector<uint8_t> mesh = PeTestZigzag();
    std::vector<uint8_t> empty;
    const struct {
        const char* what;
        const std::vector<uint8_t>* payload;
        bool hasMesh;
    } cases[] = {{"no chunk", nullptr, false}, {"0 bytes", &empty, false}, {"mesh", &mesh, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        MapData* map = Parse(c.payload);
        ASSERT_TRUE(map) << log.Take();
        ASSERT_TRUE(map->pathEngine);
        EXPECT_TRUE(map->pathEngine->engine);
        EXPECT_EQ(PeHasMesh(map->pathEngine), c.hasMesh);
        EXPECT_EQ(PeStubLiveEngines(), 1u);
        MapDataDestroy(map);
        EXPECT_EQ(log.Take(), "");
    }
}

TEST_F(MapPathLibChunkTest, AMeshTheLibraryRefusesFailsTheMap) {
    std::vector<uint8_t> mesh = PeTestZigzag();
    mesh[0] ^= 1;
    CLogCapture log;
    EXPECT_FALSE(Parse(&mesh));
    EXPECT_EQ(log.Take(), "Error: Path error (Error): not a mesh\n"
                          "Error: Map 'a.map' corrupt chunk 'PathEngine Bloated Data'\n");
}

// A generated map (terrain and path planes) as the current one, then an L-shaped mesh
// at height 250: three squares of 100, (0..100, 0..100) joined to one on its right and
// one above.
class MapPathLibQueryTest : public testing::Test {
protected:
    void SetUp() override {
        MapGenOptions options;
        options.stage = MAP_STAGE_BLOAT;
        TArray<uint8_t> file;
        MapGenBuild(options, &file);
        ModelSwitchesReset();
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        m_map = MapDataParse(MAP_TYPE_CLIENT, u"mesh.map", file.Count(), file.Ptr(), &progress);
        ASSERT_TRUE(m_map && m_map->terrain && m_map->path) << m_log.Take();
        PropSet(PROP_SLOT_MAP, m_map);
        MapPlaneQueryInstall();
        m_log.Take();
        // The generated chunk holds seeded bytes, not a mesh: the test's mesh comes after.
        PeTestSetEntry(PeStubEntry);
    }
    void TearDown() override {
        PropSet(PROP_SLOT_MAP, nullptr);
        if (m_map)
            MapDataDestroy(m_map);
        PeTestSetEntry(nullptr);
        EXPECT_EQ(PeStubLiveEngines(), 0u);
        EXPECT_EQ(PeStubLiveResults(), 0u);
    }
    void SetMesh(bool withMesh) {
        std::vector<uint8_t> mesh = PeTestMesh({PeTestRect(0, 0, 100, 100, 250),
                                                PeTestRect(100, 0, 400, 100, 250),
                                                PeTestRect(0, 100, 100, 400, 250)});
        PeDestroy(m_map->pathEngine);
        m_map->pathEngine = withMesh ? PeImport(uint32_t(mesh.size()), mesh.data()) : PeCreate();
        ASSERT_EQ(PeHasMesh(m_map->pathEngine), withMesh);
    }
    static std::vector<std::pair<float, float>> Xy(const PathPoint* points, uint32_t count) {
        std::vector<std::pair<float, float>> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({points[i].x, points[i].y});
        return out;
    }

    MapData* m_map = nullptr;
    CLogCapture m_log;
};

using MapXy = std::vector<std::pair<float, float>>;

TEST_F(MapPathLibQueryTest, AMeshAnswersAltitudeBeforeTheTerrain) {
    SetMesh(true);
    float altitude = 1;
    Coord3f normal = {};
    EXPECT_TRUE(MapQueryAltitude({50.4f, 350, 0}, 40, &altitude, &normal));
    EXPECT_EQ(altitude, -250);
    EXPECT_EQ(normal.z, -1);
    EXPECT_EQ(MapGetAltitude({50, 50, 2}, 1), -250);
    // Off the mesh: no altitude, even where the terrain has one; far outside the map
    // rectangle nothing is clamped or logged either.
    normal = {};
    EXPECT_FALSE(MapQueryAltitude({300, 300, 0}, 1, &altitude, &normal));
    EXPECT_EQ(altitude, 0);
    EXPECT_EQ(normal.z, -1);
    const MapParams& p = m_map->params;
    EXPECT_FALSE(MapQueryAltitude({p.maxX + 10, 50, 0}, 1, &altitude, nullptr));
    EXPECT_EQ(m_log.Take(), "");

    // Without a mesh the terrain answers.
    SetMesh(false);
    float ground = 0;
    ASSERT_TRUE(TrnQueryAltitudeCircle(m_map->terrain, {300, 300, 1}, &ground, nullptr));
    EXPECT_TRUE(MapQueryAltitude({300, 300, 0}, 1, &altitude, nullptr));
    EXPECT_EQ(altitude, ground);
}

TEST_F(MapPathLibQueryTest, AMeshAnswersPathsAndWalks) {
    SetMesh(true);
    PathPoint points[8];
    uint32_t count = 0;
    MapQueryPath({300, 50, 0, nullptr}, {50, 300, 0, nullptr}, 5000, 8, &count, points);
    EXPECT_EQ(Xy(points, count), (MapXy{{100, 100}, {50, 300}}));
    // The same point: the target alone, without asking the library (it lies off the mesh).
    MapQueryPath({300, 300, 0, nullptr}, {300, 300, 0, nullptr}, 5000, 8, &count, points);
    EXPECT_EQ(Xy(points, count), (MapXy{{300, 300}}));
    // Off the mesh there is no path, whatever the planes would say.
    MapQueryPath({300, 300, 0, nullptr}, {50, 300, 0, nullptr}, 5000, 8, &count, points);
    EXPECT_EQ(count, 0u);
    // A walk into the wall above the right square stops on it, or slides along it to
    // the right when the movement leans that way.
    MapQueryWalk({300, 50, 0, nullptr}, {0, 200}, true, 8, &count, points);
    EXPECT_EQ(Xy(points, count), (MapXy{{300, 100}}));
    MapQueryWalk({300, 50, 0, nullptr}, {50, 100}, false, 8, &count, points);
    EXPECT_EQ(Xy(points, count), (MapXy{{325, 100}, {375, 100}}));
    MapQueryWalk({300, 50, 0, nullptr}, {0, 200}, true, 1, &count, points);
    EXPECT_EQ(count, 1u);

    // Without a mesh the planes answer: the walk crosses the open ground where the mesh
    // has its wall.
    SetMesh(false);
    MapQueryWalk({300, 50, 0, nullptr}, {0, 200}, true, 8, &count, points);
    ASSERT_GE(count, 1u);
    EXPECT_GT(points[count - 1].y, 200);
}

} // namespace
