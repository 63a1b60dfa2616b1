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

#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::HasSubstr;

// The OS tasks as they start, e.g. "W 100 50", "F -1" (flush, no new size), "R 0 100".
CCritSect s_taskLock;
// Guarded by s_taskLock, because the hook may append from another thread while the test polls the
// list.
std::vector<std::string> s_tasks;
HANDLE s_taskGate; // when set: tasks wait for it before they run

// Installed as the hook of W9xFileTestSeams. The gate comes before the record, so a task held
// there is not in s_tasks yet. The lock is taken after the wait; otherwise a held task would block
// ITakeTasks and IPeekTasks. The wait ends after 10 seconds, so a gate that is never opened delays
// the tasks but does not hang them.
void IRecordTask(uint32_t code, uint64_t offset, uint32_t bytes) {
    if (s_taskGate)
        WaitForSingleObject(s_taskGate, 10000);
    std::string text;
    switch (code) {
    case IO_FILE_OP_READ:
        text = "R " + std::to_string(offset) + " " + std::to_string(bytes);
        break;
    case IO_FILE_OP_WRITE:
        text = "W " + std::to_string(offset) + " " + std::to_string(bytes);
        break;
    // For a flush the offset argument carries the new file size, and IO_FILE_DONT_TRUNCATE means
    // the size stays as it is.
    case IO_FILE_OP_FLUSH:
        text = offset == IO_FILE_DONT_TRUNCATE ? "F -1" : "F " + std::to_string(offset);
        break;
    default:
        text = "B";
    }
    CCritSectLock lock(s_taskLock);
    s_tasks.push_back(text);
}

// The swap empties the list under the lock, so the next call returns just the tasks recorded after
// this one.
std::vector<std::string> ITakeTasks() {
    CCritSectLock lock(s_taskLock);
    std::vector<std::string> tasks;
    tasks.swap(s_tasks);
    return tasks;
}

// Leaves the list in place, so a test can poll its length and still compare the whole list with
// ITakeTasks afterwards.
std::vector<std::string> IPeekTasks() {
    CCritSectLock lock(s_taskLock);
    return s_tasks;
}

// The hook, the task list and the throttle are global to the process. SetUp and TearDown therefore
// put them back around each test, and a test that ends early does not pass its settings on to the
// next one.
class ExeFilePath : public testing::Test {
protected:
    void SetUp() override {
        W9xFileTestSeams seams = {0, nullptr, IRecordTask};
        W9xFileTestSetSeams(&seams);
        // Drops tasks left over from an earlier test, since the tests compare complete lists.
        ITakeTasks();
    }
    void TearDown() override {
        W9xFileTestSetSeams(nullptr);
        ExeFileSetThrottle(0);
    }

    // Waits until every operation of the layer completed and the file is closed (it
    // was held exclusively, so a shared read succeeds only then).
    static void WaitClosed(const std::u16string& path) {
        EXPECT_TRUE(IoTestWaitFor([&] { return IoTestReadFile(path) != "<missing>"; }));
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
    }
    // Copies the data while it is locked, because the pointer may not be used after the unlock.
    // The content must be followed by two zero bytes that are not part of the reported size,
    // enough to end a string of 8-bit or 16-bit characters.
    static std::string Content(CExeFilePath* file) {
        uint32_t bytes = 0xDEAD;
        auto* data = static_cast<const char*>(ExeFileLockDataPath(file, &bytes));
        std::string content(data, bytes);
        EXPECT_EQ(data[bytes], 0);
        EXPECT_EQ(data[bytes + 1], 0);
        ExeFileUnlockData(data);
        return content;
    }

    CIoTestFolder m_folder{"raw"};
};

// Two spellings of a path that differ in A to Z give the same pointer, and one recorded read of
// 1000 bytes serves both opens. Each successful open still needs its own close.
TEST_F(ExeFilePath, OneObjectAndOneReadPerPathFoldingOnlyAToZ) {
    std::u16string path = m_folder.Path(u"Shared.txt");
    std::string content = IoTestPattern(1000, 'a');
    IoTestWriteFile(path, content);

    uint32_t error = 0xDEAD;
    CExeFilePath* first = ExeFileOpenPath(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(first);
    EXPECT_EQ(error, FILE_SUCCESS);
    std::u16string upper = m_folder.Path(u"SHARED.TXT");
    CExeFilePath* second = ExeFileOpenPath(upper.c_str(), FILE_OPEN_READ, &error);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Content(first), content);
    EXPECT_EQ(Content(second), content);
    EXPECT_TRUE(ExeFileIsReadyPath(first));
    EXPECT_EQ(ITakeTasks(), std::vector<std::string>{"R 0 1000"});
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.c_str()),
                                     GetFileExInfoStandard, &data));
    // The two 32-bit halves of the FILETIME form one 64-bit value, with the high half in the upper
    // bits.
    EXPECT_EQ(ExeFileGetLastWriteTimePath(second),
              uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime);
    ExeFileClosePath(first);
    ExeFileClosePath(second);
    WaitClosed(path);

    // Other letters are not folded: the second name is another object (or, where the
    // file system folds it to the same file, that file is busy).
    std::u16string lower = m_folder.Path(u"\u00e4.txt");
    std::u16string capital = m_folder.Path(u"\u00c4.txt");
    IoTestWriteFile(lower, "x");
    first = ExeFileOpenPath(lower.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(first);
    second = ExeFileOpenPath(capital.c_str(), FILE_OPEN_READ, &error);
    EXPECT_NE(second, first);
    if (second)
        ExeFileClosePath(second);
    else
        EXPECT_NE(error, FILE_SUCCESS);
    ExeFileClosePath(first);
    WaitClosed(lower);
}

// With zero bytes there is nothing to wait for: the object is ready right after the open, and no
// task is recorded up to the close.
TEST_F(ExeFilePath, EmptyFileIsReadyAtOnceWithoutARead) {
    std::u16string path = m_folder.Path(u"empty");
    IoTestWriteFile(path, "");
    uint32_t error;
    CExeFilePath* file = ExeFileOpenPath(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_TRUE(ExeFileIsReadyPath(file));
    EXPECT_EQ(Content(file), "");
    ExeFileClosePath(file);
    WaitClosed(path);
    EXPECT_TRUE(ITakeTasks().empty());
}

// Each case replaces oldBytes of content by newBytes and lists the tasks expected. Growing 100 to
// 150 with write-through first writes the 50 new bytes at offset 100, flushes them without a size
// change, and then overwrites the first 100. Shrinking 100 to 10 with write-through writes 10
// bytes and lets the flush cut the file. Without write-through the file stays at 100 bytes until
// the close cuts it.
TEST_F(ExeFilePath, WritesKeepTheSizeOnDiskExact) {
    struct {
        uint32_t oldBytes;
        uint32_t newBytes;
        bool writeThrough;
        std::vector<std::string> tasks;
        // Size on disk once the tasks have run but before the close. It differs from newBytes
        // where the cut is left to the close, as in 100 to 10 without write-through.
        uint32_t sizeWhileOpen;
    } const cases[] = {
        {100, 10, false, {"W 0 10"}, 100},
        {100, 10, true, {"W 0 10", "F 10"}, 10},
        {100, 150, true, {"W 100 50", "F -1", "W 0 100"}, 150},
        {0, 50, true, {"W 0 50"}, 50},
        {100, 100, true, {"W 0 100"}, 100},
        {100, 0, true, {"F 0"}, 0},
        {100, 0, false, {}, 100},
        {100, 150, false, {"W 0 150"}, 150},
    };
    std::u16string path = m_folder.Path(u"sizes.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldBytes << " -> " << c.newBytes << " W " << c.writeThrough);
        IoTestWriteFile(path, std::string(c.oldBytes, 'o'));
        uint32_t error;
        CExeFilePath* file = ExeFileOpenPath(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        EXPECT_EQ(Content(file), std::string(c.oldBytes, 'o'));
        // Drops the read caused by the open. Content was called before, so that read has already
        // been recorded and cannot slip into the list compared below.
        ITakeTasks();

        std::string content = IoTestPattern(c.newBytes, 'A');
        ExeFileWritePath(file, content.data(), c.newBytes, c.writeThrough);
        EXPECT_EQ(Content(file), content);
        // Waits for at least the expected number of tasks; an empty list passes at once. The exact
        // comparison follows after the close, so an additional task during closing would be
        // noticed too.
        EXPECT_TRUE(IoTestWaitFor([&] { return IPeekTasks().size() >= c.tasks.size(); }));
        EXPECT_TRUE(IoTestWaitFor([&] { return IoTestFileSize(path) == c.sizeWhileOpen; }));
        EXPECT_EQ(ExeFileGetErrorPath(file), FILE_SUCCESS);
        ExeFileClosePath(file);
        WaitClosed(path);
        EXPECT_EQ(ITakeTasks(), c.tasks);
        EXPECT_EQ(IoTestReadFile(path), content);
    }
}

// Writes follow each other without waiting, growing and shrinking the content, with one empty
// write between. Both the locked data and the file after the close must show the last write of 40
// bytes.
TEST_F(ExeFilePath, WritesInARowLeaveTheLastContent) {
    std::u16string path = m_folder.Path(u"row.bin");
    uint32_t error;
    CExeFilePath* file = ExeFileOpenPath(path.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, FILE_SUCCESS);
    std::string last;
    for (uint32_t bytes : {100u, 150u, 20u, 3000u, 0u, 700u, 699u, 5000u, 40u}) {
        last = IoTestPattern(bytes, char('a' + bytes % 7));
        // Even sizes are written through, so 699 is the one write here that is not. The next turn
        // replaces the string, so the result also depends on the call not needing the caller's
        // buffer after it returns.
        ExeFileWritePath(file, last.data(), bytes, bytes % 2 == 0);
    }
    EXPECT_EQ(Content(file), last);
    ExeFileClosePath(file);
    WaitClosed(path);
    EXPECT_EQ(IoTestReadFile(path), last);
    // Whatever the order of writes and flushes, the file was never cut below its old
    // content while it grew: every write-through growth wrote its tail first.
    std::vector<std::string> tasks = ITakeTasks();
    EXPECT_EQ(tasks.front(), "W 0 100");
    // The last write shrinks 5000 bytes to 40 with write-through, so the final task is the flush
    // that sets the size to 40.
    EXPECT_EQ(tasks.back(), "F 40");
}

TEST_F(ExeFilePath, DeleteRefusesAnOpenPath) {
    std::u16string path = m_folder.Path(u"del.bin");
    IoTestWriteFile(path, "abc");
    uint32_t error;
    CExeFilePath* file = ExeFileOpenPath(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    std::u16string upper = m_folder.Path(u"DEL.BIN");
    // The upper-case name finds the object opened under the lower-case one, so the delete is
    // refused as in use.
    EXPECT_FALSE(ExeFileDeletePath(upper.c_str(), &error));
    EXPECT_EQ(error, FILE_ERROR_IN_USE);
    ExeFileClosePath(file);
    WaitClosed(path);
    EXPECT_TRUE(ExeFileDeletePath(path.c_str(), &error));
    EXPECT_EQ(error, FILE_SUCCESS);
    EXPECT_FALSE(ExeFileDeletePath(path.c_str(), &error));
    // Deleting a missing file reports FILE_ERROR_ACCESS, while opening one below reports
    // FILE_ERROR_NOT_FOUND.
    EXPECT_EQ(error, FILE_ERROR_ACCESS);
    // Deleted behind our back between two opens: an error code.
    EXPECT_FALSE(ExeFileOpenPath(path.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
}

TEST_F(ExeFilePath, FilesHeldByAnotherProgram) {
    std::u16string path = m_folder.Path(u"held.bin");
    IoTestWriteFile(path, "held");
    uint32_t error;
    {
        CIoTestHolder holder(path, "r", "r");
        CExeFilePath* reader = ExeFileOpenPath(path.c_str(), FILE_OPEN_READ, &error);
        ASSERT_TRUE(reader);
        // A valid object can come with an error code, so a caller has to test the pointer to learn
        // whether the open succeeded.
        EXPECT_EQ(error, FILE_ERROR_IN_USE); // open, but for reading only
        EXPECT_EQ(Content(reader), "held");
        // The shared object is not writable: a writer gets its code.
        EXPECT_FALSE(ExeFileOpenPath(path.c_str(), FILE_OPEN_WRITE, &error));
        EXPECT_EQ(error, FILE_ERROR_IN_USE);
        CExeFilePath* again = ExeFileOpenPath(path.c_str(), FILE_OPEN_READ, &error);
        EXPECT_EQ(again, reader);
        ExeFileClosePath(again);
        ExeFileClosePath(reader);
        // The close may still be going on, during which the delete can report the path as in use.
        // The poll waits until the code becomes FILE_ERROR_ACCESS, which comes from the holder
        // still having the file.
        EXPECT_TRUE(IoTestWaitFor([&] {
            return !ExeFileDeletePath(path.c_str(), &error) && error == FILE_ERROR_ACCESS;
        }));
        EXPECT_EQ(holder.Release(), 0u);
    }
    {
        CIoTestHolder holder(path, "r", "none");
        for (uint32_t flags : {FILE_OPEN_READ, FILE_OPEN_WRITE, FILE_OPEN_READ | FILE_OPEN_SHARE_READ}) {
            EXPECT_FALSE(ExeFileOpenPath(path.c_str(), flags, &error)) << flags;
            EXPECT_EQ(error, FILE_ERROR_IN_USE) << flags;
        }
    }
    CExeFilePath* writer = ExeFileOpenPath(path.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(writer);
    EXPECT_EQ(error, FILE_SUCCESS);
    ExeFileClosePath(writer);
    WaitClosed(path);
}

TEST_F(ExeFilePath, FileTooLargeToReadFailsAndKeepsNoObject) {
    std::u16string path = m_folder.Path(u"huge.bin");
    HANDLE handle = OsCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILE_END_OF_FILE_INFO end;
    // 1 << 32 is 4294967296 bytes, one more than a uint32_t size can express. Moving the end of
    // file gives that size without writing any data.
    end.EndOfFile.QuadPart = LONGLONG(1) << 32;
    ASSERT_TRUE(SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof(end)));
    CloseHandle(handle);

    CLogCapture log;
    uint32_t error = 0xDEAD;
    EXPECT_FALSE(ExeFileOpenPath(path.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_ACCESS);
    EXPECT_THAT(log.Take(), HasSubstr("is too large to read"));
    // No object is left: the OS file was closed (a program that shares nothing can
    // open it) and its size kept.
    EXPECT_TRUE(IoTestWaitFor([&] {
        HANDLE probe = OsCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(probe);
        return true;
    }));
    EXPECT_EQ(IoTestFileSize(path), int64_t(1) << 32);

    // Opened for writing first, the object exists; a read open of it still fails and
    // leaves the writer's object as it was.
    CExeFilePath* writer = ExeFileOpenPath(path.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(ExeFileOpenPath(path.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, FILE_ERROR_ACCESS);
    // The five bytes replace the 4 GB content, so the object is still usable for writing after the
    // failed read open.
    ExeFileWritePath(writer, "small", 5, true);
    ExeFileClosePath(writer);
    WaitClosed(path);
    EXPECT_EQ(IoTestReadFile(path), "small");
    EXPECT_TRUE(ExeFileDeletePath(path.c_str(), &error));
}

TEST_F(ExeFilePath, WriteFailuresAreKeptAndLogged) {
    std::u16string path = m_folder.Path(u"fail.bin");
    IoTestWriteFile(path, "0123456789");
    uint32_t error;
    CExeFilePath* file = ExeFileOpenPath(path.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    CLogCapture log;
    W9xFileTestSeams seams = {ERROR_ACCESS_DENIED, nullptr, IRecordTask};
    W9xFileTestSetSeams(&seams);
    ExeFileWritePath(file, "abc", 3, false);
    // The failure must have arrived before the hook is replaced below; otherwise the write could
    // run without the injected error.
    EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetErrorPath(file) == FILE_ERROR_ACCESS; }));
    W9xFileTestSeams recordOnly = {0, nullptr, IRecordTask};
    W9xFileTestSetSeams(&recordOnly);
    // The first failure is kept; later writes go on.
    ExeFileWritePath(file, "xyz", 3, false);
    ExeFileClosePath(file);
    WaitClosed(path);
    EXPECT_EQ(IoTestReadFile(path), "xyz");
    EXPECT_THAT(log.Take(), HasSubstr("Write of " + LogTestNarrow(path.c_str()) + " failed (4)"));
}

TEST_F(ExeFilePath, ThrottleHoldsWritesWhileTooManyBytesAreInFlight) {
    std::u16string path = m_folder.Path(u"throttle.bin");
    uint32_t error;
    CExeFilePath* file = ExeFileOpenPath(path.c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    ExeFileSetThrottle(1000);
    // A manual-reset event, so one SetEvent lets through the held task and those that come later.
    // It has to exist before the write, or the first task would pass without waiting.
    s_taskGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::string big(1000, 'b');
    ExeFileWritePath(file, big.data(), 1000, false); // in flight, held at the gate
    EXPECT_EQ(ExeFileGetPendingBytes(), 1000u);
    std::atomic<bool> returned{false};
    // The second write is expected to block, so it needs its own thread; this one has to stay free
    // to open the gate. With a throttle of 1000 and 1000 bytes pending, even 5 more bytes must
    // wait.
    std::thread writer([&] {
        ExeFileWritePath(file, "small", 5, true);
        returned = true;
    });
    // Gives the thread time to enter the write, so that the check below sees a blocked call.
    Sleep(100);
    EXPECT_FALSE(returned);
    SetEvent(s_taskGate);
    writer.join();
    EXPECT_TRUE(returned);
    CloseHandle(s_taskGate);
    s_taskGate = nullptr;
    ExeFileClosePath(file);
    WaitClosed(path);
    EXPECT_EQ(IoTestReadFile(path), "small");
}

} // namespace

#endif
