/*
 * Checks the user count around the shared download archive: users are added with or without an
 * archive, and the last release flushes and closes it. The count is global, so each test has to
 * release as often as it adds.
 */
#include "Kv/Download/DnArchive.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#endif

#include <string>

TEST(DnArchive, AFailedOpeningStillCountsAUser) {
    DnArchiveAddUser(nullptr);
    DnArchiveRelease(); // nothing to close, no assertion
}

#if defined(_WIN32)
TEST(DnArchive, TheLastReleaseFlushesAndCloses) {
    CIoTestFolder folder{"dnarchive"};
    std::u16string path = folder.Path(u"Kv.dat");
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive);
    ArchiveSetDefault(archive);
    DnArchiveAddUser(archive);
    DnArchiveAddUser(nullptr); // a second user keeps it open
    // The null second user did not replace the archive set by the first.
    EXPECT_EQ(DnArchiveGetInterface(), FileGetRaw(archive));

    // Written while auto-flush is off: the last release must write the table.
    DnArchiveSetAutoFlush(false);
    HFile file = FileOpenArchiveId(nullptr, 4242, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, "kept", 4);
    HandleClose(file);
    DnArchiveRelease();
    EXPECT_EQ(DnArchiveGetInterface(), FileGetRaw(archive));
    // The test does not close the handle itself; this release does, which lets the file be
    // reopened below.
    DnArchiveRelease();

    archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
    ASSERT_TRUE(archive);
    EXPECT_TRUE(FileExistsId(archive, 4242, 0));
    HandleClose(archive);
}
#endif

using DnArchiveDeathTest = ::testing::Test;

TEST_F(DnArchiveDeathTest, MisuseAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DnArchiveRelease(), "s_archiveRefCount");
    EXPECT_DEATH(DnArchiveGetInterface(), "s_archiveInterface");
    // A user without an archive gets past the count, leaving the archive itself as what the
    // assertion finds absent.
    DnArchiveAddUser(nullptr);
    EXPECT_DEATH(DnArchiveSetAutoFlush(true), "s_archive");
    DnArchiveRelease();
}
