// The downloader's map entry on a real archive: stream 0 holds the Stripped map as
// stored by the download, stream 1 gets the Bloated one.
#include "Engine/Map/MapBloat.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts a generated Stripped map with MapBloat and checks the bytes it leaves in stream 1 of
// the same file id. SetUp opens an archive in a scratch folder and makes it the default, which is
// what Store and Content work on when they pass a null archive. The tests store their input first,
// then convert, then read the stream back. The success case goes on to parse the result and open
// its Props and Sight chunks; the failure case checks that neither the output array nor stream 1
// was filled.
class MapBloatArchive : public testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        // Closing a file does not mean its bytes have been written, so the archive stays open
        // until the pending count reaches 0.
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
        HandleClose(m_archive);
    }
    void Store(uint32_t id, uint8_t stream, const TArray<uint8_t>& data) {
        HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        // A failed ASSERT returns from this helper only; the calling test runs on with nothing
        // stored.
        ASSERT_TRUE(file);
        FileWrite(file, data.Ptr(), data.Count());
        HandleClose(file);
    }
    std::string Content(uint32_t id, uint8_t stream) {
        HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_READ, nullptr);
        // A stream that cannot be opened reads as "(none)", which a test can tell from one that
        // exists but is empty.
        if (!file)
            return "(none)";
        uint32_t bytes = 0;
        auto* data = static_cast<const char*>(FileLockData(file, &bytes));
        // Copied by explicit length, as the content is binary and may hold zero bytes, and before
        // the unlock, after which data must not be used.
        std::string content(data, bytes);
        FileUnlockData(file, data);
        HandleClose(file);
        return content;
    }

    CIoTestFolder m_folder{"mapbloat"};
    HArchive m_archive = nullptr;
};

TEST_F(MapBloatArchive, StreamZeroBloatsIntoStreamOne) {
    MapGenOptions options;
    options.seed = 7;
    options.modelFileId = 0x2401;
    // The models must be stored before MapBloat runs, since it takes their collision data from
    // stream 11. Their ids count up from options.modelFileId.
    for (uint32_t kind = 0; kind < MAPGEN_PROP_MODELS; ++kind) {
        TArray<uint8_t> model;
        MapGenPropModel(kind, &model);
        Store(0x2401 + kind, 0, model);
        Store(0x2401 + kind, 11, model);
    }
    TArray<uint8_t> stripped;
    MapGenBuild(options, &stripped);
    Store(0x2345, 0, stripped);
    std::string stored = Content(0x2345, 0);
    ASSERT_EQ(stored.size(), stripped.Count());

    std::vector<float> reports;
    TArray<uint8_t> out;
    ASSERT_TRUE(MapBloat(0x2345, uint32_t(stored.size()), stored.data(), &out,
                         [](void* user, float done) {
                             // The lambda captures nothing, so it can convert to a plain function
                             // pointer; the vector travels through the user argument instead.
                             static_cast<std::vector<float>*>(user)->push_back(done);
                         },
                         &reports));
    ASSERT_FALSE(reports.empty());
    EXPECT_NEAR(reports.back(), 1.0f, 1e-6f);
    std::string bloated = Content(0x2345, 1);
    ASSERT_EQ(bloated.size(), out.Count());
    EXPECT_EQ(std::memcmp(bloated.data(), out.Ptr(), out.Count()), 0);
    // What the load reads parses; without an output array the result is the same.
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    char16_t name[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(0x2345, name);
    MapData* map = MapDataParse(MAP_TYPE_CLIENT, name, uint32_t(bloated.size()), bloated.data(),
                                &progress);
    ASSERT_TRUE(map);
    MapDataDestroy(map);
    // The second run overwrites stream 1 from the same input, so the comparison below also needs
    // the conversion to be repeatable byte for byte.
    EXPECT_TRUE(MapBloat(0x2345, uint32_t(stored.size()), stored.data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(Content(0x2345, 1), bloated);

    // The Props chunk carries what the collision build made of the models' stream 11:
    // the two huts' doorways and floors (prop 2 takes no model points), the cull radii
    // from their cylinders.
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, uint32_t(bloated.size()), bloated.data());
    uint32_t id = MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA, MAP_CHUNK_PROPS);
    uint32_t bytes = 0;
    const auto* chunk = static_cast<const uint8_t*>(RiffChunkRead(riff, id, &bytes));
    ASSERT_TRUE(chunk);
    TArray<char16_t> names;
    MapGenPropNames(0x2401, &names);
    Props* props = PropsImport({-3072, -3072, 3072, 3072}, bytes, chunk, names.Ptr(), true);
    ASSERT_TRUE(props);
    uint32_t planes = 0;
    const uint16_t* owners = PropsGetPlaneProps(props, &planes);
    // Fatal, because entries 1 and 2 are read next. They name props 0 and 4, the two huts, with
    // one plane each.
    ASSERT_EQ(planes, 3u);
    EXPECT_EQ(owners[1], 0u);
    EXPECT_EQ(owners[2], 4u);
    TArray<PropsCollisionPoint> points;
    TArray<Coord2f> portals;
    PropsGetPathData(props, &points, &portals);
    EXPECT_EQ(portals.Count(), 4u);
    uint32_t floor = 0;
    for (const PropsCollisionPoint& p : points)
        floor += p.plane != 0;
    EXPECT_EQ(floor, 2u * 6u);
    // Record 1 (a tree) follows record 0 and its four outline points.
    const uint8_t* record1 = chunk + 5 + 5 + 2 + 48 + 4 * 8;
    // record1 starts at 5 + 5 + 2 + 48 + 4 * 8 = 92, so scale is at byte 130 and radius at 134 of
    // the chunk. Neither is a multiple of 4, hence memcpy and not a float pointer. A change to the
    // record size or to prop 0's outline moves both.
    float radius = 0, scale = 0;
    std::memcpy(&scale, record1 + 38, 4);
    std::memcpy(&radius, record1 + 42, 4);
    EXPECT_EQ(radius, scale * 30.0f);
    PropsDestroy(props);
    RiffChunkReadEnd(riff, id);

    // The Sight chunk: the fixture models' solids have no corner (the hut's one floor
    // plane, the tree's empty solid), so both models are dropped and the tree is bare.
    id = MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA, MAP_CHUNK_SIGHT);
    chunk = static_cast<const uint8_t*>(RiffChunkRead(riff, id, &bytes));
    ASSERT_TRUE(chunk);
    StSight* sight = StImport(MAP_STAGE_BLOAT, chunk, bytes);
    ASSERT_TRUE(sight);
    EXPECT_EQ(sight->data->placementCount, 0u);
    EXPECT_EQ(sight->data->nodes.Count(), 16u);
    StDestroy(sight);
    RiffChunkReadEnd(riff, id);
    HandleClose(riff);
}

TEST_F(MapBloatArchive, AFailedConversionWritesNoStream) {
    CLogCapture log;
    TArray<uint8_t> broken;
    // These five bytes get past the file type check but hold no chunks, so the conversion stops at
    // the first one it requires, as the log line shows.
    const char header[] = {'f', 'f', 'm', 'h', 3};
    broken.Add(reinterpret_cast<const uint8_t*>(header), 5);
    Store(0x2346, 0, broken);
    TArray<uint8_t> out;
    EXPECT_FALSE(MapBloat(0x2346, broken.Count(), broken.Ptr(), &out, nullptr, nullptr));
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(Content(0x2346, 1), "(none)");
    EXPECT_THAT(log.Take(), ::testing::HasSubstr("Map '0x002346' missing chunk 'Header Stripped Data'"));
}

} // namespace
