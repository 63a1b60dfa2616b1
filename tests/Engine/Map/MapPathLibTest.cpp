// A map's mesh for the outside path-finding library: its chunk, through the library's
// stand-in called by the wrapper's test entry.
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapTestFile.h"
#include "Engine/Map/Path/PeApi.h"
#include "Engine/Map/Path/PeTestMesh.h"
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

} // namespace
