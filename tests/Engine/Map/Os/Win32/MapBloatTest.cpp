// The downloader's map entry on a real archive: stream 0 holds the Stripped map as
// stored by the download, stream 1 gets the Bloated one.
#include "Engine/Map/MapBloat.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/MapData.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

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
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
        HandleClose(m_archive);
    }
    void Store(uint32_t id, uint8_t stream, const TArray<uint8_t>& data) {
        HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, data.Ptr(), data.Count());
        HandleClose(file);
    }
    std::string Content(uint32_t id, uint8_t stream) {
        HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return "(none)";
        uint32_t bytes = 0;
        auto* data = static_cast<const char*>(FileLockData(file, &bytes));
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
    TArray<uint8_t> stripped;
    MapGenBuild(options, &stripped);
    Store(0x2345, 0, stripped);
    std::string stored = Content(0x2345, 0);
    ASSERT_EQ(stored.size(), stripped.Count());

    std::vector<float> reports;
    TArray<uint8_t> out;
    ASSERT_TRUE(MapBloat(0x2345, uint32_t(stored.size()), stored.data(), &out,
                         [](void* user, float done) {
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
    EXPECT_TRUE(MapBloat(0x2345, uint32_t(stored.size()), stored.data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(Content(0x2345, 1), bloated);
}

TEST_F(MapBloatArchive, AFailedConversionWritesNoStream) {
    CLogCapture log;
    TArray<uint8_t> broken;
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
