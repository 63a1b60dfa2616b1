// Loading the composite data file from the default archive: a missing file and a
// corrupt one end the program; the corrupt one is deleted from the archive first, and
// the deletion is on disk when the program has ended.
#include "Kv/Composite/Data/CpsData.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "cpsdata/CpsDataGen.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kOtherFile = 0x12345;

// The death tests' program re-runs the test: it takes the parent's archive path from the
// environment, so that the parent can read what the ended program left on disk.
std::u16string CpsSharedArchivePath(CIoTestFolder* folder) {
    wchar_t value[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"KV_CPS_DATA_ARCHIVE", value, MAX_PATH))
        return reinterpret_cast<const char16_t*>(value);
    const std::u16string path = folder->Path(u"Kv.dat");
    SetEnvironmentVariableW(L"KV_CPS_DATA_ARCHIVE", reinterpret_cast<const wchar_t*>(path.c_str()));
    return path;
}

HArchive CpsOpen(const std::u16string& path) {
    uint32_t error = 0;
    return ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
}

void CpsClose(HArchive archive) {
    HandleClose(archive);
    EXPECT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
}

void CpsPut(HArchive archive, uint32_t id, const std::vector<uint8_t>& bytes) {
    HFile file = FileOpenArchiveId(archive, id, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

// The statement of the ended program: the shared archive as the default, then the load.
void CpsLoadFrom(const std::u16string& path) {
    HArchive archive = CpsOpen(path);
    ArchiveSetDefault(archive);
    // With writes batched (automatic flushing off), only the load's own flush gets the
    // deletion to the disk before the end.
    ArchiveSetAutoFlush(archive, false);
    CompositeDataLoad(COMPOSITE_FILE_ID);
}

class CpsDataLoadDeathTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetEnvironmentVariableW(L"KV_CPS_DATA_ARCHIVE", nullptr);
        CompositeDataClear();
    }
    CIoTestFolder m_folder{"cpsdata"};
};

TEST_F(CpsDataLoadDeathTest, ACorruptFileIsDeletedAndWrittenBeforeTheProgramEnds) {
    const std::u16string path = CpsSharedArchivePath(&m_folder);
    HArchive archive = CpsOpen(path);
    ASSERT_TRUE(archive);
    // A list count one past the bytes left.
    std::vector<uint8_t> corrupt = {1};
    corrupt.resize(1 + 2 * 220 - 2, 0);
    corrupt.insert(corrupt.end(), {2, 0, 5, 0, 6});
    CpsPut(archive, COMPOSITE_FILE_ID, corrupt);
    CpsPut(archive, kOtherFile, {1, 2, 3});
    CpsClose(archive);
    EXPECT_EXIT(CpsLoadFrom(path), ::testing::ExitedWithCode(1),
                "Failed to parse composite data file \\(corrupt\\)");
    archive = CpsOpen(path);
    ASSERT_TRUE(archive);
    EXPECT_FALSE(FileExistsId(archive, COMPOSITE_FILE_ID, 0));
    EXPECT_TRUE(FileExistsId(archive, kOtherFile, 0));
    CpsClose(archive);
}

TEST_F(CpsDataLoadDeathTest, AMissingFileEndsTheProgramAndAGoodOneLoads) {
    const std::u16string path = CpsSharedArchivePath(&m_folder);
    HArchive archive = CpsOpen(path);
    ASSERT_TRUE(archive);
    CpsClose(archive);
    EXPECT_EXIT(CpsLoadFrom(path), ::testing::ExitedWithCode(1),
                "Failed to open composite data file");
    archive = CpsOpen(path);
    CpsPut(archive, COMPOSITE_FILE_ID, cpsgen::Write(cpsgen::Default()));
    ArchiveSetDefault(archive);
    CompositeDataLoad(COMPOSITE_FILE_ID);
    uint32_t count = 0;
    CompositeDataGetItems(&count);
    EXPECT_EQ(count, cpsgen::Default().records.size());
    EXPECT_EQ(CompositeDataGetRowCount(), 3u);
    CpsClose(archive);
}

} // namespace
