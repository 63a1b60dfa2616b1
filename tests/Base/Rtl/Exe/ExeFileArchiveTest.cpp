// The raw file layer runs on the OS layer's file operations: Windows only.
#if defined(_WIN32)

#include "Base/Os/CritSect.h"
#include "Base/Os/Win32/Exe/W9x/W9xFile.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileInt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Reads as their tasks start: {offset, bytes}.
CCritSect s_archiveTestLock;
// Filled by the task hook and emptied by IArchiveTestTakeReads. Both hold s_archiveTestLock while
// they touch it, and any new access must do the same.
std::vector<std::pair<uint64_t, uint32_t>> s_archiveTestReads;

// Task hook installed through the W9xFile seams. Only reads are kept, so the writes and flushes of
// an archive under test never change the counts that tests compare.
void IArchiveTestRecordTask(uint32_t code, uint64_t offset, uint32_t bytes) {
    if (code != IO_FILE_OP_READ)
        return;
    CCritSectLock lock(s_archiveTestLock);
    s_archiveTestReads.emplace_back(offset, bytes);
}

// Hands over the reads recorded since the last call and leaves the list empty. Tests call it once
// to drop what opening or earlier steps read, then again after the step they measure.
std::vector<std::pair<uint64_t, uint32_t>> IArchiveTestTakeReads() {
    CCritSectLock lock(s_archiveTestLock);
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    reads.swap(s_archiveTestReads);
    return reads;
}

// Repeatable noise: the same length and seed give the same bytes, so a test can build the expected
// content again instead of keeping it. The seed wraps modulo 2^32 and each byte comes from its
// bits 16 to 23; seed 1 becomes 0x41C67EA6 and yields 0xC6 first.
std::string IArchiveTestRandom(uint32_t bytes, uint32_t seed) {
    std::string out(bytes, '\0');
    for (uint32_t i = 0; i < bytes; ++i) {
        seed = seed * 1103515245 + 12345;
        out[i] = char(seed >> 16);
    }
    return out;
}

class ExeFileArchive : public testing::Test {
protected:
    void SetUp() override {
        W9xFileTestSeams seams = {0, nullptr, IArchiveTestRecordTask};
        W9xFileTestSetSeams(&seams);
        // The list is global, so reads left by an earlier test are dropped here.
        IArchiveTestTakeReads();
    }
    void TearDown() override { W9xFileTestSetSeams(nullptr); }

    CExeFileArchive* Open(const std::u16string& path, uint32_t flags) {
        // The odd start value makes the FILE_SUCCESS check below prove that the open really stored
        // a result.
        uint32_t error = 0xDEAD;
        CExeFileArchive* archive = ExeArchiveOpen(path.c_str(), flags, &error, nullptr);
        EXPECT_TRUE(archive);
        EXPECT_EQ(error, FILE_SUCCESS);
        return archive;
    }
    // Releases the archive and waits until the OS file is closed (it is held
    // exclusively while open for writing).
    static void Close(CExeFileArchive* archive, const std::u16string& path) {
        ExeArchiveRelease(archive);
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
        // The probe opens the path as a plain file, which is refused while the path is still open
        // as an archive, so its first success shows that the archive has let go. It is closed at
        // once, because a path held as a plain file would in turn block the next archive open.
        EXPECT_TRUE(IoTestWaitFor([&] {
            uint32_t error;
            CExeFilePath* probe = ExeFileOpenPath(path.c_str(), FILE_OPEN_SHARE_READ, &error);
            if (probe)
                ExeFileClosePath(probe);
            return probe != nullptr;
        }));
    }
    // A write leaves the stream open for the caller, as the count of 1 shows. It has to be closed
    // here, or releasing the archive would later stop on an open stream.
    static void Write(CExeFileArchive* archive, uint32_t id, uint8_t stream,
                      const std::string& content, uint32_t flags = 0) {
        uint32_t opened = 0;
        ExeFileWrite(archive, id, stream, content.data(), uint32_t(content.size()), flags, &opened);
        EXPECT_EQ(opened, 1u);
        ExeFileClose(archive, id, stream, &opened);
        EXPECT_EQ(opened, 0u);
    }
    // The content as a lock gives it, or "<absent>".
    static std::string Read(CExeFileArchive* archive, uint32_t id, uint8_t stream) {
        uint32_t opened = 0;
        if (!ExeFileOpen(archive, id, stream, FILE_OPEN_READ, &opened))
            return "<absent>";
        uint32_t bytes = 0xDEAD;
        auto* data = static_cast<const char*>(ExeFileLockData(archive, id, stream, &bytes));
        // The content is copied out before the unlock, since the pointer belongs to the lock. One
        // zero byte is expected just past the reported size and is not counted in it.
        std::string content(data, bytes);
        EXPECT_EQ(data[bytes], 0);
        ExeFileUnlockData(data);
        ExeFileClose(archive, id, stream, &opened);
        return content;
    }
    // The stored size (trailer included) of every listed stream by highest id.
    static ArchiveListRecord Listed(CExeFileArchive* archive, uint32_t id, uint8_t stream) {
        TArray<ArchiveListRecord> list;
        ExeArchiveListFiles(archive, &list);
        for (const ArchiveListRecord& r : list) {
            if (r.highestFileId == id && r.stream == stream)
                return r;
        }
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }
    // Reads the flags straight from the file on disk, as the four bytes at offset 28. Close the
    // archive first, since a writable one holds its file exclusively. A file under 32 bytes gives
    // 0.
    static uint32_t HeaderFlags(const std::u16string& path) {
        std::string image = IoTestReadFile(path);
        uint32_t flags = 0;
        if (image.size() >= 32)
            memcpy(&flags, image.data() + 28, 4);
        return flags;
    }

    CIoTestFolder m_folder{"archive"};
};

TEST_F(ExeFileArchive, WritesStoreCompressedOnlyWhenItSavesAndReadBackAfterReopen) {
    std::u16string path = m_folder.Path(u"a.dat");
    CExeFileArchive* archive = Open(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    std::string zeros(1000, '\0');
    std::string noise = IArchiveTestRandom(1000, 7);
    Write(archive, 5, 0, zeros);
    Write(archive, 6, 2, noise);
    Write(archive, 7, 0, zeros, FILE_WRITE_UNCOMPRESSED);
    Write(archive, 8, 0, "");
    // Stored sizes: the list counts the trailer twice (size plus extra bytes).
    ArchiveListRecord compressed = Listed(archive, 5, 0);
    EXPECT_LT(compressed.size, 100u);
    // Noise does not shrink, so it is stored plain at its 1000 bytes. File 7 below has the same
    // zeros as file 5 and also stays at 1000, because its write flag forbids compression.
    EXPECT_EQ(Listed(archive, 6, 2).size, 1000u);
    EXPECT_EQ(Listed(archive, 7, 0).size, 1000u);
    EXPECT_EQ(Read(archive, 5, 0), zeros);
    // The stream number is part of the key: file 6 was written as stream 2 only, so its stream 0
    // does not exist.
    EXPECT_TRUE(ExeFileExists(archive, 6, 2));
    EXPECT_FALSE(ExeFileExists(archive, 6, 0));
    Close(archive, path);

    archive = Open(path, FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    EXPECT_EQ(Read(archive, 5, 0), zeros);
    EXPECT_EQ(Read(archive, 6, 2), noise);
    EXPECT_EQ(Read(archive, 7, 0), zeros);
    IArchiveTestTakeReads();
    EXPECT_EQ(Read(archive, 8, 0), "");
    EXPECT_TRUE(IArchiveTestTakeReads().empty()); // an empty stream is ready without a read
    EXPECT_EQ(Read(archive, 9, 0), "<absent>");
    Close(archive, path);
}

TEST_F(ExeFileArchive, OpensOfOneStoredStreamShareOneRecordAndOneRead) {
    std::u16string path = m_folder.Path(u"share.dat");
    CExeFileArchive* archive = Open(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    // Half noise, half a run of one letter, so that compression saves space and a lock has
    // something to expand.
    std::string content = IArchiveTestRandom(5000, 3) + std::string(5000, 'z');
    Write(archive, 10, 0, content);
    // The new id comes first and the existing one second: 11 becomes another name for the stored
    // file of 10.
    ASSERT_TRUE(ExeFileLink(archive, 11, 10));
    Close(archive, path);

    archive = Open(path, FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    // Clears the reads made while opening the archive, so the single read counted below is the one
    // that serves all three stream opens.
    IArchiveTestTakeReads();
    uint32_t first = 0, second = 0, third = 0;
    ASSERT_TRUE(ExeFileOpen(archive, 10, 0, FILE_OPEN_READ, &first));
    ASSERT_TRUE(ExeFileOpen(archive, 10, 0, FILE_OPEN_READ, &second));
    ASSERT_TRUE(ExeFileOpen(archive, 11, 0, FILE_OPEN_READ, &third));
    EXPECT_EQ(ExeArchiveCountOpenRecords(archive), 1u);
    uint32_t bytes1, bytes2;
    const void* a = ExeFileLockData(archive, 10, 0, &bytes1);
    const void* b = ExeFileLockData(archive, 11, 0, &bytes2);
    EXPECT_EQ(a, b); // expanded once, kept for the record
    EXPECT_EQ(std::string(static_cast<const char*>(a), bytes1), content);
    EXPECT_TRUE(ExeFileIsReady(archive, 11, 0));
    EXPECT_EQ(IArchiveTestTakeReads().size(), 1u);
    ExeFileUnlockData(a);
    ExeFileUnlockData(b);
    // Every successful open is paired with a close using its own flag. The shared record is gone
    // only after the last of the three.
    ExeFileClose(archive, 10, 0, &first);
    ExeFileClose(archive, 10, 0, &second);
    ExeFileClose(archive, 11, 0, &third);
    EXPECT_EQ(ExeArchiveCountOpenRecords(archive), 0u);

    // Read and write on an absent stream: true, and nothing held until a write.
    uint32_t opened = 0;
    EXPECT_TRUE(ExeFileOpen(archive, 12, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &opened));
    EXPECT_EQ(opened, 0u);
    EXPECT_FALSE(ExeFileOpen(archive, 12, 0, FILE_OPEN_READ, &opened));
    // With no access flags the open only tells whether the stream exists: it returns true but
    // leaves nothing open, so no close follows.
    EXPECT_TRUE(ExeFileOpen(archive, 10, 0, 0, &opened));
    EXPECT_EQ(opened, 0u);
    Close(archive, path);
}

// A stored stream whose CRC does not match reads as empty; only an archive open for
// writing asks for a repair at its next open.
TEST_F(ExeFileArchive, CorruptStreamReadsEmptyAndAsksForRepairWhenWritable) {
    for (bool writable : {false, true}) {
        SCOPED_TRACE(writable);
        // Each pass has its own file, so the second does not start from the archive damaged by the
        // first.
        std::u16string path = m_folder.Path(writable ? u"crc-w.dat" : u"crc-r.dat");
        CExeFileArchive* archive = Open(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_TRUE(archive);
        std::string content = IArchiveTestRandom(3000, 11);
        Write(archive, 20, 0, content);
        // The offset is taken while the archive is open, because the damage below is done to the
        // raw file after it closes.
        uint64_t offset = Listed(archive, 20, 0).offset;
        Close(archive, path);
        std::string image = IoTestReadFile(path);
        // One flipped bit is enough to break the CRC. The 3000 bytes are noise and stored plain,
        // so offset 100 lies well inside the stream and the archive's own structures stay intact.
        image[offset + 100] ^= 0x40;
        IoTestWriteFile(path, image);

        CLogCapture log;
        archive = Open(path, writable ? FILE_OPEN_READ | FILE_OPEN_WRITE : FILE_OPEN_READ);
        ASSERT_TRUE(archive);
        EXPECT_EQ(Read(archive, 20, 0), "");
        EXPECT_THAT(log.Take(), HasSubstr("File 0x14 stream 0x0 is corrupt"));
        Close(archive, path);
        // Bit 2 of the header flags is the repair request. It is checked after the close and must
        // be set only in the writable pass; a read-only open leaves the file's flags alone.
        EXPECT_EQ((HeaderFlags(path) & 2) != 0, writable);
    }
}

TEST_F(ExeFileArchive, PathsOpenAsOneKindCannotBeOpenedAsTheOther) {
    std::u16string path = m_folder.Path(u"kind.dat");
    CExeFileArchive* archive = Open(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    uint32_t error = 0;
    EXPECT_FALSE(ExeFileOpenPath(path.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_IN_USE);
    // A second open shares the object.
    CExeFileArchive* again = ExeArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
    // The same object comes back, yet each open needs its own release: after the one below, the
    // first open still holds the archive.
    EXPECT_EQ(again, archive);
    ExeArchiveRelease(again);
    Close(archive, path);

    std::u16string plain = m_folder.Path(u"plain.txt");
    IoTestWriteFile(plain, "not an archive at all, and longer than a header");
    CExeFilePath* file = ExeFileOpenPath(plain.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_FALSE(ExeArchiveOpen(plain.c_str(), FILE_OPEN_READ, &error, nullptr));
    EXPECT_EQ(error, FILE_ERROR_IN_USE);
    ExeFileClosePath(file);
    // The plain file may be let go a little after the close call, so the test waits until it can
    // be read again. Otherwise the next open could still report the path in use.
    EXPECT_TRUE(IoTestWaitFor([&] { return IoTestReadFile(plain) != "<missing>"; }));
    // The same call now fails for another reason: nothing holds the path any more, so the content
    // itself is judged and refused. The last check shows that the refusal leaves the file
    // unchanged.
    EXPECT_FALSE(ExeArchiveOpen(plain.c_str(), FILE_OPEN_READ, &error, nullptr));
    EXPECT_EQ(error, FILE_ERROR_BAD_ARCHIVE);
    EXPECT_EQ(IoTestReadFile(plain), "not an archive at all, and longer than a header");
}

TEST_F(ExeFileArchive, DataToTextHandlesMarksAndAnsi) {
    struct Case {
        std::string content;
        std::u16string text; // without the mark
        // Size of the result in bytes, counting the mark but not the closing zero: "ab" gives (1 +
        // 2) * 2 = 6, and empty content still gives 2 for the mark alone.
        uint32_t bytes;
    };
    // The marked cases pass an explicit length because they contain zero bytes. The literal after
    // \xFE is split so that the letter a is not taken as another hex digit.
    const Case cases[] = {
        {"ab", u"ab", 6},
        {"x", u"x", 4},
        {"", u"", 2},
        {std::string("\xFF\xFE" "a\0b\0", 6), u"ab", 6},
        {std::string("\xFE\xFF\0a\0b", 6), u"ab", 6},
    };
    std::u16string path = m_folder.Path(u"text.dat");
    CExeFileArchive* archive = Open(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Write(archive, 30, 0, c.content);
        uint32_t opened = 0;
        ASSERT_TRUE(ExeFileOpen(archive, 30, 0, FILE_OPEN_READ, &opened));
        uint32_t bytes;
        const void* data = ExeFileLockData(archive, 30, 0, &bytes);
        uint32_t textBytes = 0;
        // The conversion takes over the lock on the data: only the returned text is unlocked
        // below, and the original pointer must not be unlocked as well.
        auto* text = static_cast<const char16_t*>(ExeFileDataToText(data, bytes, &textBytes));
        EXPECT_EQ(textBytes, c.bytes);
        EXPECT_EQ(text[0], 0xFEFF);
        // Building the string from a bare pointer stops at the first zero, so this also relies on
        // the text being terminated after the counted bytes.
        EXPECT_EQ(std::u16string(text + 1), c.text);
        ExeFileUnlockData(text);
        ExeFileClose(archive, 30, 0, &opened);
    }
    Close(archive, path);
}

TEST_F(ExeFileArchive, ReleasingAnArchiveWithAStreamOpenCrashesWithTheList) {
    std::u16string path = m_folder.Path(u"open.dat");
    CExeFileArchive* archive = Open(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(archive);
    Write(archive, 0x41, 3, "some content");
    uint32_t opened = 0;
    ASSERT_TRUE(ExeFileOpen(archive, 0x41, 3, FILE_OPEN_READ, &opened));
    // The statement runs in a child process, which is the one that exits. In this process the
    // archive and its stream are still open, so both are closed normally afterwards.
    EXPECT_EXIT(ExeArchiveRelease(archive), ExitedWithCode(1), HasSubstr("!m_hashTable.Head()"));
    ExeFileClose(archive, 0x41, 3, &opened);
    Close(archive, path);
}

// ---------------------------------------------------------------------------
// Copy between archives

struct CArchiveCopyProgress {
    std::vector<uint64_t> done;
    uint64_t total = 0;
    // The progress call with this number asks for the cancel; the default is never reached.
    uint32_t cancelAfter = UINT32_MAX;
};

// Nonzero means go on. The call is recorded before the comparison, so with cancelAfter 1 the first
// call already has size 1, and 1 < 1 returns 0.
int IArchiveCopyProgress(void* param, uint64_t done, uint64_t total) {
    auto* progress = static_cast<CArchiveCopyProgress*>(param);
    progress->done.push_back(done);
    progress->total = total;
    return progress->done.size() < progress->cancelAfter;
}

class ExeFileArchiveCopy : public ExeFileArchive {
protected:
    void SetUp() override {
        ExeFileArchive::SetUp();
        m_src = m_folder.Path(u"disc.dat");
        m_dst = m_folder.Path(u"main.dat");
        CExeFileArchive* src = Open(m_src, FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_TRUE(src);
        Write(src, 1, 0, IArchiveTestRandom(2000, 1));
        Write(src, 1, 1, "side data of one");
        Write(src, 2, 0, std::string(4000, 'b')); // compressed, trailer and all
        Write(src, 3, 0, IArchiveTestRandom(1500, 3));
        ASSERT_TRUE(ExeFileLink(src, 5, 3));
        ASSERT_TRUE(ExeFileLink(src, 4, 3)); // ids 3, 4 and 5 name one file
        Write(src, 9, 0, "in both archives (source)");
        Close(src, m_src);

        CExeFileArchive* dst = Open(m_dst, FILE_OPEN_READ | FILE_OPEN_WRITE);
        ASSERT_TRUE(dst);
        Write(dst, 9, 0, "in both archives (destination)");
        // The destination has an id 4 of its own but no 3 or 5. The copy must still bring the
        // shared file over and move 4 to it, whereas file 9 must keep the destination's content.
        Write(dst, 4, 0, "an older version of 4");
        Close(dst, m_dst);
    }

    std::u16string m_src, m_dst;
};

TEST_F(ExeFileArchiveCopy, CopiesMissingStreamsInOffsetOrderAndLinksEveryId) {
    CExeFileArchive* src = Open(m_src, FILE_OPEN_READ);
    CExeFileArchive* dst = Open(m_dst, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(src && dst);
    TArray<ArchiveListRecord> list;
    ExeArchiveListFiles(src, &list);
    // The list is handed over reversed, so reads in rising offset order must come from the copy's
    // own sorting and not from the order it was given.
    std::reverse(list.Ptr(), list.Ptr() + list.Count());
    uint64_t expectedTotal = 0;
    for (const ArchiveListRecord& r : list) {
        // Progress counts stored sizes, not expanded ones. The file shared by ids 3 to 5 is one
        // record and counts once; file 9 is skipped because the destination has it.
        if (r.lowestFileId != 9)
            expectedTotal += r.size;
    }
    IArchiveTestTakeReads();
    CArchiveCopyProgress progress;
    bool canceled = true;
    ExeArchiveCopyFiles(src, dst, &list, IArchiveCopyProgress, &progress, &canceled);
    EXPECT_FALSE(canceled);
    EXPECT_EQ(progress.total, expectedTotal);
    ASSERT_FALSE(progress.done.empty());
    EXPECT_EQ(progress.done.back(), expectedTotal);
    EXPECT_EQ(ExeFileGetThrottle(), 0u);

    // Stream reads of the source (the destination reads nothing) rise in offset.
    std::vector<uint64_t> offsets;
    for (const auto& read : IArchiveTestTakeReads())
        offsets.push_back(read.first);
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    // The four are file 1 streams 0 and 1, file 2, and the one file behind ids 3, 4 and 5.
    EXPECT_EQ(offsets.size(), 4u); // file 9 is in both

    EXPECT_EQ(Read(dst, 1, 0), IArchiveTestRandom(2000, 1));
    EXPECT_EQ(Read(dst, 1, 1), "side data of one");
    EXPECT_EQ(Read(dst, 2, 0), std::string(4000, 'b'));
    for (uint32_t id : {3u, 4u, 5u})
        EXPECT_EQ(Read(dst, id, 0), IArchiveTestRandom(1500, 3)) << id;
    uint32_t lowest, highest;
    ASSERT_TRUE(ExeFileGetLinkRange(dst, 4, &lowest, &highest));
    EXPECT_EQ(lowest, 3u);
    EXPECT_EQ(highest, 5u);
    EXPECT_EQ(Read(dst, 9, 0), "in both archives (destination)");
    // During a copy a stream is stored under its highest id with the reserved bit set. None of
    // these temporary ids may remain once the real ids are linked.
    for (uint32_t id : {1u, 2u, 5u})
        EXPECT_FALSE(ExeFileExists(dst, id | FILE_ID_RESERVED_BIT, 0)) << id;
    ExeArchiveRelease(src);
    Close(dst, m_dst);

    // Everything was written out: the copy is there after a reopen.
    dst = Open(m_dst, FILE_OPEN_READ);
    ASSERT_TRUE(dst);
    EXPECT_EQ(Read(dst, 5, 0), IArchiveTestRandom(1500, 3));
    Close(dst, m_dst);
}

TEST_F(ExeFileArchiveCopy, CancelLeavesTemporaryIdsAndRestoresThrottleAndFlush) {
    CExeFileArchive* src = Open(m_src, FILE_OPEN_READ);
    CExeFileArchive* dst = Open(m_dst, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_TRUE(src && dst);
    TArray<ArchiveListRecord> list;
    ExeArchiveListFiles(src, &list);
    CArchiveCopyProgress progress;
    progress.cancelAfter = 1;
    bool canceled = false;
    ExeArchiveCopyFiles(src, dst, &list, IArchiveCopyProgress, &progress, &canceled);
    EXPECT_TRUE(canceled);
    // A single call also shows that the copy reports nothing more after the callback has refused.
    EXPECT_EQ(progress.done.size(), 1u);
    EXPECT_EQ(ExeFileGetThrottle(), 0u);
    // The list is left in offset order: the first stream copied is the first listed
    // with the copy flag.
    const ArchiveListRecord* first = nullptr;
    for (const ArchiveListRecord& r : list) {
        if (!first && (r.copyFlags & 1))
            first = &r;
    }
    ASSERT_TRUE(first);
    uint32_t tempId = first->highestFileId | FILE_ID_RESERVED_BIT;
    // Which stream comes first depends on the layout of the source, so its content is read here,
    // before the source is released, to compare with the temporary copy later.
    std::string copied = Read(src, first->highestFileId, first->stream);
    ExeArchiveRelease(src);
    Close(dst, m_dst);

    // It sits under its temporary id on the disk, and no real id was switched over.
    dst = Open(m_dst, FILE_OPEN_READ);
    ASSERT_TRUE(dst);
    EXPECT_EQ(Read(dst, tempId, first->stream), copied);
    EXPECT_EQ(Read(dst, 1, 0), "<absent>");
    EXPECT_EQ(Read(dst, 3, 0), "<absent>");
    EXPECT_EQ(Read(dst, 4, 0), "an older version of 4");
    Close(dst, m_dst);
}

} // namespace

#endif
