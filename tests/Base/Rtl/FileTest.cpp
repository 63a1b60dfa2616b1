/*
 * Checks the two-way coding between archive file ids and short UTF-16 paths, then, on Windows, the
 * file and archive handles that accept such paths. The coding tests need no file system. The
 * handle tests share a fixture with a scratch folder and a helper that opens an archive and makes
 * it the default, which the calls given a null archive then use. Files are written and closed
 * through one handle and read back through another. Archives are closed after the files opened
 * from them.
 */
#include "Base/Rtl/File.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The id less one is split in base 65280, low digit first, and 0x100 is added to both digits. Id
// 65281 gives 65280, so digits 0 and 1 and units 0x100, 0x101. A nonzero stream adds a third unit,
// 0x100 plus the stream. The largest id that fits is 65280 * 65280, with both units at 0xFFFF.
TEST(FileIdPath, EncodesAndDecodesIdsAndStreams) {
    struct Case {
        uint32_t id;
        uint8_t stream;
        std::u16string units;
    };
    // An empty `units` means that only the round trip is checked, not the exact units.
    const Case cases[] = {
        {1, 0, {0x100, 0x100}},
        {65280, 0, {0xFFFF, 0x100}},
        {65281, 0, {0x100, 0x101}},
        {1, 3, {0x100, 0x100, 0x103}},
        {65280u * 65280u, 0, {0xFFFF, 0xFFFF}},
        {0x12345678 % (65280u * 65280u), 255, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Filled with nonzero units, so a missing terminator would show up as extra text in the
        // comparison.
        char16_t path[FILE_ID_MAX_PATH] = {1, 1, 1, 1};
        MakeArchiveFileIdStreamPath(c.id, c.stream, path);
        if (!c.units.empty()) {
            EXPECT_EQ(std::u16string(path), c.units);
        }
        // Starts at a value no case uses, so a decoder that left it alone for stream 0 would fail.
        uint8_t stream = 99;
        EXPECT_EQ(ExtractArchiveFileId(path, &stream), c.id);
        EXPECT_EQ(stream, c.stream);
        if (!c.stream) {
            // Just room for the two id units and the terminator: a path without a stream needs no
            // more.
            char16_t plain[3] = {1, 1, 1};
            MakeArchiveFileIdPath(c.id, plain);
            EXPECT_EQ(std::u16string(plain), std::u16string(path));
        }
    }
}

TEST(FileIdPath, OrdinaryPathsDecodeToZero) {
    const std::u16string paths[] = {
        u"C:\\Kv.dat",
        {0x100, 0x100, u'A'},            // third unit below 0x100
        {0x100, 0x100, 0x103, u'x'},     // a stream unit not followed by the terminator
        {0x100, 0xFF},                   // second unit below 0x100
        {0xFF, 0x100},
        u"",
    };
    for (const std::u16string& path : paths) {
        // Preset to nonzero because a path that is no id must also reset the stream to 0.
        uint8_t stream = 7;
        EXPECT_EQ(ExtractArchiveFileId(path.c_str(), &stream), 0u);
        EXPECT_EQ(stream, 0);
    }
    // The stream pointer is optional; 0x100, 0x100 still decodes to id 1.
    EXPECT_EQ(ExtractArchiveFileId(u"\u0100\u0100", nullptr), 1u);
}

} // namespace

// The handles run on the raw file layer: Windows only.
#if defined(_WIN32)

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

class FileHandle : public testing::Test {
protected:
    // Waits for queued bytes to drain while the folder still exists: the fixture's members are
    // destroyed only after TearDown.
    void TearDown() override {
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
    }
    // Copies the bytes into the string before unlocking, so the result doesn't depend on the lock.
    // The caller keeps ownership of the handle.
    static std::string Content(HFile file) {
        uint32_t bytes = 0xDEAD;
        auto* data = static_cast<const char*>(FileLockData(file, &bytes));
        std::string content(data, bytes);
        FileUnlockData(file, data);
        return content;
    }
    // The caller must close the returned handle, and must check it for null, since a failed EXPECT
    // doesn't stop the test.
    HArchive OpenDefault() {
        std::u16string path = m_folder.Path(u"Kv.dat");
        uint32_t error = 0xDEAD;
        HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(archive);
        EXPECT_EQ(error, FILE_SUCCESS);
        ArchiveSetDefault(archive);
        return archive;
    }

    CIoTestFolder m_folder{"handle"};
};

TEST_F(FileHandle, IdPathsOpenStreamsOfTheDefaultArchive) {
    HArchive archive = OpenDefault();
    ASSERT_TRUE(archive);
    char16_t path[FILE_ID_MAX_PATH];
    // Id 70000 less one is 69999 = 1 * 65280 + 4719, so the units are 0x136F, 0x101 and, for
    // stream 2, 0x102.
    MakeArchiveFileIdStreamPath(70000, 2, path);
    uint32_t error = 0xDEAD;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, FILE_SUCCESS);
    FileWrite(file, "stream two", 10);
    HandleClose(file);
    // A null archive selects the default one. Stream 0 of the same id is separate data, so this
    // write must leave stream 2 as it was.
    HFile main = FileOpenArchiveId(nullptr, 70000, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(main);
    FileWrite(main, "stream zero", 11);
    HandleClose(main);

    EXPECT_TRUE(FileExistsIdPath(nullptr, path));
    EXPECT_TRUE(FileExistsId(archive, 70000, 0));
    file = FileOpen(path, FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(Content(file), "stream two");
    EXPECT_NE(FileGetLastWriteTime(file), 0u);
    HandleClose(file);
    file = FileOpenId(70000, FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(Content(file), "stream zero");
    // A file inside an archive has no raw file of its own; it reports that of the archive.
    EXPECT_EQ(FileGetRaw(file), FileGetRaw(archive));
    HandleClose(file);

    EXPECT_FALSE(FileOpenId(70001, FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    // Both start at 1 to show that a failed lookup clears them to 0.
    uint32_t lowest = 1, highest = 1;
    EXPECT_FALSE(FileGetLinkRange(nullptr, 70001, &lowest, &highest));
    EXPECT_EQ(lowest + highest, 0u);
    // Links id 70002 to 70000, so the range asked for through 70002 spans both ids.
    ASSERT_TRUE(ExeFileLink(static_cast<CExeFileArchive*>(FileGetRaw(archive)), 70002, 70000));
    EXPECT_TRUE(FileGetLinkRange(nullptr, 70002, &lowest, &highest));
    EXPECT_EQ(lowest, 70000u);
    EXPECT_EQ(highest, 70002u);

    // An id path with a stream unit deletes every stream of the id.
    EXPECT_TRUE(FileDelete(path, &error));
    EXPECT_EQ(error, FILE_SUCCESS);
    EXPECT_FALSE(FileExistsId(nullptr, 70000, 0));
    EXPECT_FALSE(FileExistsId(nullptr, 70000, 2));
    EXPECT_FALSE(FileDelete(path, &error));
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    // The linked id outlives the deletion of 70000 and has to be deleted by itself.
    EXPECT_TRUE(FileDeleteId(nullptr, 70002));
    HandleClose(archive);
}

TEST_F(FileHandle, LockTextConvertsBytesByTheirMark) {
    struct Case {
        std::string content;
        std::u16string text;
        uint32_t bytes;
    };
    // The byte count includes the two-byte mark but not the terminator: "ab" without a mark
    // becomes 2 + 2 * 2 = 6. The marked literals are split or given a length because a hex escape
    // would swallow the following 'a' and the zero bytes would end the string early.
    const Case cases[] = {
        {"ab", u"ab", 6},
        {"x", u"x", 4},
        {std::string("\xFF\xFE" "a\0b\0", 6), u"ab", 6},
        {std::string("\xFE\xFF\0a\0b", 6), u"ab", 6},
    };
    std::u16string path = m_folder.Path(u"text.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        IoTestWriteFile(path, c.content);
        uint32_t error;
        HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
        ASSERT_TRUE(file);
        uint32_t bytes = 0;
        const char16_t* text = FileLockText(file, &bytes);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(text[0], 0xFEFF);
        // Skips the mark and reads up to the terminator, which the locked text must therefore
        // have.
        EXPECT_EQ(std::u16string(text + 1), c.text);
        FileUnlockData(file, text);
        HandleClose(file);
        // Retried until it succeeds, as the next case writes the same path anew.
        EXPECT_TRUE(IoTestWaitFor([&] { return FileDelete(path.c_str(), nullptr); }));
    }
}

TEST_F(FileHandle, ResultCodes) {
    uint32_t error = 0xDEAD;
    std::u16string missing = m_folder.Path(u"missing.txt");
    EXPECT_FALSE(FileOpen(missing.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);

    std::u16string plain = m_folder.Path(u"plain.dat");
    IoTestWriteFile(plain, "this is no archive, though it is longer than a header");
    EXPECT_FALSE(ArchiveOpen(plain.c_str(), FILE_OPEN_READ, &error, nullptr));
    EXPECT_EQ(error, FILE_ERROR_BAD_ARCHIVE);
    // This open read handle is what makes both the writable archive open and the delete report
    // that the file is in use.
    HFile file = FileOpen(plain.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_FALSE(ArchiveOpen(plain.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr));
    EXPECT_EQ(error, FILE_ERROR_IN_USE);
    EXPECT_FALSE(FileDelete(plain.c_str(), &error));
    EXPECT_EQ(error, FILE_ERROR_IN_USE);
    HandleClose(file);
    EXPECT_TRUE(IoTestWaitFor([&] { return FileDelete(plain.c_str(), &error); }));
    EXPECT_EQ(error, FILE_SUCCESS);
}

TEST_F(FileHandle, MisuseAsserts) {
    HArchive archive = OpenDefault();
    ASSERT_TRUE(archive);
    HFile file = FileOpenArchiveId(nullptr, 5, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, "five", 4);
    HandleClose(file);
    uint32_t error;
    // A second, read-only handle on the archive that is already open for writing. Write access is
    // judged by the handle passed in, so the open below fails although the first handle could
    // write.
    HArchive readOnly = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ, &error, nullptr);
    ASSERT_TRUE(readOnly);
    EXPECT_EXIT(FileOpenArchiveId(readOnly, 5, 0, FILE_OPEN_WRITE, nullptr), ExitedWithCode(1),
                HasSubstr("~source.m_flags"));
    file = FileOpenId(5, FILE_OPEN_READ, nullptr);
    ASSERT_TRUE(file);
    uint32_t bytes;
    const void* data = FileLockData(file, &bytes);
    // The death test runs the close in another process. Here the file is still open and locked, so
    // it must be unlocked before the real close.
    EXPECT_EXIT(HandleClose(file), ExitedWithCode(1), HasSubstr("!m_lockCount"));
    FileUnlockData(file, data);
    HandleClose(file);
    HandleClose(readOnly);
    HandleClose(archive);
    // The default archive went with its handle.
    EXPECT_EXIT(FileOpenId(5, FILE_OPEN_READ, nullptr), ExitedWithCode(1), HasSubstr("archivePtr"));
}

// The size of an ordinary file: as it stood at open, then as last written; a second
// open of the same path shares it. An archive file has none.
TEST_F(FileHandle, SizeOfOrdinaryFilesOnly) {
    std::u16string path = m_folder.Path(u"sized.txt");
    IoTestWriteFile(path, "twelve bytes");
    uint32_t error;
    HFile file = FileOpen(path.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(FileGetSize(file), 12u);
    // A write replaces the whole content: 12 bytes become 5, not 17.
    FileWrite(file, "five!", 5);
    EXPECT_EQ(FileGetSize(file), 5u);
    HFile second = FileOpen(path.c_str(), 0, &error);
    ASSERT_TRUE(second);
    EXPECT_EQ(FileGetSize(second), 5u);
    HandleClose(second);
    HandleClose(file);
    // The handle reports the new size at once, while the size on disk may follow later, so the
    // disk is polled before reopening.
    EXPECT_TRUE(IoTestWaitFor([&] { return IoTestFileSize(path) == 5; }));
    file = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(FileGetSize(file), 5u);
    HandleClose(file);

    HArchive archive = OpenDefault();
    ASSERT_TRUE(archive);
    file = FileOpenArchiveId(nullptr, 6, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, "six", 3);
    // Stays 0 even after three bytes were written.
    EXPECT_EQ(FileGetSize(file), 0u);
    HandleClose(file);
    HandleClose(archive);
}

} // namespace

#endif
