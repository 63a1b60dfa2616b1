/*
 * Writes the default fixture archive into a test folder, opens it again, and reads each listed
 * entry by its file id to compare the stored bytes with what the generator makes for that entry.
 */
#include "uifixture/UiFixtureGen.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"

#include <gtest/gtest.h>

TEST(UiFixtureArchive, EveryRowOpensWithItsContent) {
    CIoTestFolder folder{"uifixture"};
    std::u16string path = folder.Path(u"Kv.dat");
    uint32_t error = 0xDEAD;
    ASSERT_TRUE(uifix::WriteDefaultArchive(path.c_str(), &error)) << error;
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    // Without this check an empty entry list would let the loop pass without comparing a single
    // file.
    ASSERT_FALSE(uifix::Entries().empty());
    for (const uifix::Entry& entry : uifix::Entries()) {
        uifix::File want = uifix::Make(entry);
        HFile file = FileOpenArchiveId(archive, entry.fileId, 0, FILE_OPEN_READ, &error);
        ASSERT_TRUE(file) << std::hex << entry.fileId;
        uint32_t bytes = 0;
        auto* data = static_cast<const uint8_t*>(FileLockData(file, &bytes));
        EXPECT_EQ(std::vector<uint8_t>(data, data + bytes), want.bytes) << std::hex << entry.fileId;
        FileUnlockData(file, data);
        HandleClose(file);
    }
    HandleClose(archive);
}
