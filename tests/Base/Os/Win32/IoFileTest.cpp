/*
 * Drives the IoFile calls against real files in a folder made for each test, and checks the
 * returned codes, the bytes on disk and the completion notices. A notifying task runs on a worker
 * thread and reports through INotify, which appends a copy to a shared, locked list. The test
 * waits for a task's key with IoWaitTask, then takes the list with ITakeNotices and compares it
 * with what it queued. A close finishes later than its call, so file contents are then read by
 * polling. Forced OS errors come in through test seams, and calls that should end the program run
 * as death tests.
 */
#include "Base/Os/CritSect.h"
#include "Base/Os/IoFile.h"
#include "Base/Os/Win32/Exe/W9x/W9xFile.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// One completion as INotify saw it, copied field by field so that a test can examine it after the
// callback has returned. `thread` is the thread the callback ran on, and `notifyParam` is the
// pointer given when the file was opened.
struct CNotice {
    uint32_t op;
    uint32_t key;
    uint32_t result;
    uint64_t offset;
    uint32_t bytes;
    void* param;
    void* notifyParam;
    DWORD thread;
};

// Guards s_notices: INotify appends on worker threads while the test's own thread takes the list.
CCritSect s_noticeLock;
std::vector<CNotice> s_notices;

// Appends under the lock, so the list holds the notices in the order the callbacks came in. The
// queue order test depends on that.
void INotify(IoFile*, uint32_t op, void* view, void** notifyParam) {
    auto* v = static_cast<IoFileCompletion*>(view);
    CCritSectLock lock(s_noticeLock);
    s_notices.push_back(
        {op, v->key, v->result, v->offset, v->bytes, v->param, *notifyParam, GetCurrentThreadId()});
}

// Empties the list as it returns it, so each call gives only the notices since the last one. Tests
// also call it right after opening a file, to drop whatever came earlier.
std::vector<CNotice> ITakeNotices() {
    CCritSectLock lock(s_noticeLock);
    std::vector<CNotice> notices;
    notices.swap(s_notices);
    return notices;
}

// Opens with INotify as the callback and no notify pointer. A test that checks the notify pointer
// has to call IoFileOpen itself.
IoFile* IOpen(const std::u16string& path, uint32_t flags, uint32_t* error, uint64_t* size = nullptr) {
    return IoFileOpen(path.c_str(), INotify, error, flags, nullptr, size, nullptr);
}

// Closing drops the last reference on the file's own thread: the OS file can stay open
// (without shared reading) for a moment after IoFileClose returns.
std::string IoFileTestReadClosed(const std::u16string& path) {
    // IoTestReadFile gives "<missing>" for every failed open, so a file still held looks the same
    // as one that is not there, and both are polled. An empty file gives "" and ends the wait at
    // once. If the file never opens, "<missing>" is returned and the caller's comparison fails.
    std::string got;
    IoTestWaitFor([&] {
        got = IoTestReadFile(path);
        return got != "<missing>";
    });
    return got;
}

// Wine hands a later program this one's id, and the shared prefix keeps what that
// program's tests could not remove: the names after this folder's, left with a file in
// them, are passed over.
TEST(IoFile, TestFolderPassesOverTheNamesAnEarlierProgramLeft) {
    CIoTestFolder first("fresh");
    // The folder name ends in the process id, a dash and a counter. With "KvFile-fresh-1234-1" the
    // last dash gives the prefix "KvFile-fresh-1234-" and the digits "1", so the names to occupy
    // start at 2.
    const size_t dash = first.Dir().find_last_of(u'-');
    const std::u16string prefix = first.Dir().substr(0, dash + 1);
    const std::string digits(first.Dir().begin() + dash + 1, first.Dir().end());
    // The next three names (and any an earlier run of this test left in between).
    std::vector<std::u16string> left;
    std::vector<std::u16string> made;
    // Goes on until three folders have really been created. A name that already exists joins
    // `left` but not `made`, since this test may only delete what it made itself. The limit of 100
    // stops the loop when creation fails for some other reason.
    for (unsigned long n = std::stoul(digits) + 1; made.size() < 3; ++n) {
        ASSERT_LT(left.size(), 100u) << "cannot make folders beside the test folder";
        const std::string number = std::to_string(n);
        left.push_back(prefix + std::u16string(number.begin(), number.end()));
        if (OsCreateDirectory(left.back().c_str(), nullptr)) {
            made.push_back(left.back());
            // The file keeps the folder from being removed as an empty one, and lets the test tell
            // an old folder from a new one further down.
            IoTestWriteFile(made.back() + u"\\Kv.dat", "left");
        }
    }
    {
        // Both folders draw on the same counter: if the first took 1 and the names 2 to 4 are
        // occupied, this one has to end up on 5 or later. The inner scope removes it before the
        // occupied folders are cleaned up.
        CIoTestFolder second("fresh");
        EXPECT_THAT(left, ::testing::Not(::testing::Contains(second.Dir())));
        const DWORD attributes = OsGetFileAttributes(second.Dir().c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
        EXPECT_EQ(IoTestReadFile(second.Path(u"Kv.dat")), "<missing>");
    }
    for (const std::u16string& dir : made) {
        EXPECT_TRUE(OsDeleteFile((dir + u"\\Kv.dat").c_str()));
        EXPECT_TRUE(OsRemoveDirectory(dir.c_str()));
    }
}

// Walks a table of starting states and open flags. `opened` and `error` are separate results: an
// existing file opened with IO_FILE_OPEN_SHARE_READ gives a file and FILE_ERROR_IN_USE together,
// and the write that follows must then fail.
TEST(IoFile, OpenFlagsShareModesAndWhatIsNoFile) {
    CIoTestFolder folder("open");
    enum Setup { MISSING, PRESENT, READ_ONLY, HELD_SHARING_READ, HELD_EXCLUSIVE, FOLDER, DEVICE };
    struct {
        Setup setup;
        uint32_t flags;
        bool opened;
        uint32_t error;
    } const cases[] = {
        {MISSING, 0, false, FILE_ERROR_NOT_FOUND},
        {MISSING, IO_FILE_OPEN_WRITE, true, FILE_SUCCESS},
        {MISSING, IO_FILE_OPEN_SHARE_READ, false, FILE_ERROR_NOT_FOUND},
        {PRESENT, 0, true, FILE_SUCCESS},
        {PRESENT, IO_FILE_OPEN_WRITE, true, FILE_SUCCESS},
        {PRESENT, IO_FILE_OPEN_SHARE_READ, true, FILE_ERROR_IN_USE},
        {READ_ONLY, 0, true, FILE_ERROR_ACCESS},
        {READ_ONLY, IO_FILE_OPEN_WRITE, false, FILE_ERROR_ACCESS},
        {READ_ONLY, IO_FILE_OPEN_SHARE_READ, true, FILE_ERROR_IN_USE},
        {HELD_SHARING_READ, 0, true, FILE_ERROR_IN_USE},
        {HELD_SHARING_READ, IO_FILE_OPEN_WRITE, false, FILE_ERROR_IN_USE},
        {HELD_SHARING_READ, IO_FILE_OPEN_SHARE_READ, true, FILE_ERROR_IN_USE},
        {HELD_EXCLUSIVE, 0, false, FILE_ERROR_IN_USE},
        {HELD_EXCLUSIVE, IO_FILE_OPEN_WRITE, false, FILE_ERROR_IN_USE},
        {HELD_EXCLUSIVE, IO_FILE_OPEN_SHARE_READ, false, FILE_ERROR_IN_USE},
        {FOLDER, 0, false, FILE_ERROR_NOT_FOUND},
        {FOLDER, IO_FILE_OPEN_WRITE, false, FILE_ERROR_NOT_FOUND},
        {FOLDER, IO_FILE_OPEN_SHARE_READ, false, FILE_ERROR_NOT_FOUND},
        {DEVICE, 0, false, FILE_ERROR_NOT_FOUND},
    };
    // Probed once, because a program with every right can write to read-only files and the
    // READ_ONLY rows would not hold there. Skipped rows still advance `index`, so the traced case
    // number stays the row's position in the table.
    const bool readOnlyEnforced = IoTestReadOnlyIsEnforced(folder.Dir());
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index);
        if (c.setup == READ_ONLY && !readOnlyEnforced) {
            ++index;
            continue;
        }
        // Each row gets its own file, "fa" for row 0, "fb" for row 1 and so on, so a close still
        // under way cannot disturb the next row.
        char16_t name[] = {u'f', char16_t(u'a' + index++), 0};
        std::u16string path = folder.Path(name);
        std::unique_ptr<CIoTestHolder> holder;
        switch (c.setup) {
        case MISSING:
            break;
        case PRESENT:
            IoTestWriteFile(path, "abc");
            break;
        case READ_ONLY:
            IoTestWriteFile(path, "abc");
            OsSetFileAttributes(path.c_str(), FILE_ATTRIBUTE_READONLY);
            break;
        case HELD_SHARING_READ:
        case HELD_EXCLUSIVE:
            IoTestWriteFile(path, "abc");
            // The constructor waits until the other process signals that it is ready, or has
            // ended, so the file is already held when IOpen runs below.
            holder = std::make_unique<CIoTestHolder>(path, "r",
                                                     c.setup == HELD_SHARING_READ ? "r" : "none");
            break;
        case FOLDER:
            OsCreateDirectory(path.c_str(), nullptr);
            break;
        case DEVICE:
            path = u"\\\\.\\NUL";
            break;
        }
        // Neither start value is an expected result, so an output that IoFileOpen leaves unset
        // shows up in the checks.
        uint32_t error = 0xDEAD;
        uint64_t size = 12345;
        IoFile* file = IOpen(path, c.flags, &error, &size);
        EXPECT_EQ(file != nullptr, c.opened);
        EXPECT_EQ(error, c.error);
        if (!file)
            continue;
        // The only MISSING row that opens is the one that creates the file, hence size 0. The
        // other rows that open have the three bytes "abc".
        EXPECT_EQ(size, c.setup == MISSING ? 0u : 3u);
        // A non-zero code means the file is open for reading only.
        uint32_t written = IoFileWrite(file, "Z", 0, 1, IO_FILE_NOW, nullptr);
        EXPECT_EQ(written == FILE_SUCCESS, c.error == FILE_SUCCESS) << written;
        char byte = 0;
        EXPECT_EQ(IoFileRead(file, &byte, 0, 1, IO_FILE_NOW, nullptr), FILE_SUCCESS);
        // Reads back the byte just written: 'Z' where writing was allowed, otherwise the 'a' of
        // the untouched "abc".
        EXPECT_EQ(byte, c.error == FILE_SUCCESS ? 'Z' : 'a');
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);
        if (holder) {
            // Exit code 0 shows that the other process really had the file open; it ends with 2
            // when its own open failed.
            EXPECT_EQ(holder->Release(), 0u);
        }
    }
}

TEST(IoFile, PathMayDifferFromItsNormalFormInCaseOnly) {
    CIoTestFolder folder("case");
    std::u16string path = folder.Path(u"Mixed.txt");
    IoTestWriteFile(path, "abc");
    std::u16string upper = path;
    // Changes ASCII letters only, but over the whole path, so the folder names differ in case as
    // well as the file name.
    for (char16_t& ch : upper)
        if (ch >= u'a' && ch <= u'z')
            ch = char16_t(ch - u'a' + u'A');
    uint32_t error;
    IoFile* file = IOpen(upper, 0, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, FILE_SUCCESS);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST(IoFileDeathTest, ArgumentsAreChecked) {
    CIoTestFolder folder("args");
    const std::u16string path = folder.Path(u"a.txt");
    const std::u16string unnormalised = folder.Dir() + u"\\sub\\..\\a.txt";
    uint32_t error;
    // The two flags exclude each other; either one alone is accepted.
    EXPECT_EXIT(IOpen(path, IO_FILE_OPEN_WRITE | IO_FILE_OPEN_SHARE_READ, &error), ExitedWithCode(1),
                HasSubstr("Assertion: (flags & FLAGS) != FLAGS"));
    // The path must equal its full, normalised form apart from case. A bare relative name fails
    // this, and so does the path with `..` below, although it leads into the same folder.
    EXPECT_EXIT(IOpen(u"a.txt", 0, &error), ExitedWithCode(1),
                HasSubstr("Assertion: !StrCmpI(fullPath, temp)"));
    EXPECT_EXIT(IOpen(unnormalised, 0, &error), ExitedWithCode(1),
                HasSubstr("Assertion: !StrCmpI(fullPath, temp)"));
    EXPECT_EXIT(IoFileOpen(path.c_str(), nullptr, &error, 0, nullptr, nullptr, nullptr),
                ExitedWithCode(1), HasSubstr("Assertion: notifyProc"));
}

TEST(IoFile, ReadsAtOnceArePaddedWithZeroBytes) {
    CIoTestFolder folder("pad");
    std::u16string path = folder.Path(u"a.bin");
    IoTestWriteFile(path, std::string(100, 'x'));
    uint32_t error;
    IoFile* file = IOpen(path, 0, &error);
    ASSERT_TRUE(file);
    struct {
        uint64_t offset;
        uint32_t bytes;
        uint32_t real;
    } const cases[] = {{0, 100, 100}, {60, 100, 40}, {99, 2, 1}, {100, 10, 0}, {1ull << 33, 10, 0}};
    for (const auto& c : cases) {
        // The fill is neither 'x' nor zero, so bytes the read never touched are noticed.
        std::string buffer(c.bytes, '\xCC');
        EXPECT_EQ(IoFileRead(file, buffer.data(), c.offset, c.bytes, IO_FILE_NOW, nullptr),
                  FILE_SUCCESS);
        EXPECT_EQ(buffer, std::string(c.real, 'x') + std::string(c.bytes - c.real, '\0'))
            << c.offset;
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST(IoFile, TasksOfOneFileRunAndReportInQueueOrder) {
    CIoTestFolder folder("order");
    std::u16string path = folder.Path(u"a.bin");
    uint32_t error;
    int notifyWord = 7;
    IoFile* file = IoFileOpen(path.c_str(), INotify, &error, IO_FILE_OPEN_WRITE, &notifyWord,
                              nullptr, nullptr);
    ASSERT_TRUE(file);
    ITakeNotices();

    // A barrier with nothing before it still completes, on a worker thread.
    uint32_t key = IoFileBarrier(file, true, &error);
    // The notice is taken right after the wait, so the test relies on the callback having run by
    // the time IoWaitTask returns.
    ASSERT_TRUE(IoWaitTask(nullptr, key, 5000));
    std::vector<CNotice> notices = ITakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].op, IO_FILE_OP_BARRIER);
    EXPECT_EQ(notices[0].key, key);
    EXPECT_EQ(notices[0].param, &error);
    EXPECT_EQ(notices[0].notifyParam, &notifyWord);
    EXPECT_NE(notices[0].thread, GetCurrentThreadId());

    // Every write overlaps the one before it: only queue order gives the final bytes.
    constexpr int N = 200;
    // Holds every write's bytes until the end of the test, as the queued writes are given pointers
    // into these strings.
    std::vector<std::string> data;
    for (int i = 0; i < N; ++i)
        data.push_back(IoTestPattern(64, char('A' + i % 50)));
    std::vector<uint32_t> keys;
    std::vector<uint32_t> ops;
    for (int i = 0; i < N; ++i) {
        // Write i covers bytes 32i to 32i+63, so its second half is overwritten by write i+1.
        // Neighbouring patterns differ in every byte they share, so a swapped pair changes the
        // result.
        keys.push_back(IoFileWrite(file, data[i].data(), uint64_t(i) * 32, 64, IO_FILE_NOTIFY,
                                   nullptr));
        ops.push_back(IO_FILE_OP_WRITE);
        // Barriers and flushes are mixed in at different steps, so the order is checked across
        // kinds of task. With 200 writes, 67 barriers, 29 flushes, the read and the last barrier,
        // 298 notices are expected.
        if (i % 3 == 0) {
            keys.push_back(IoFileBarrier(file, true, nullptr));
            ops.push_back(IO_FILE_OP_BARRIER);
        }
        if (i % 7 == 0) {
            keys.push_back(IoFileFlush(file, true, IO_FILE_DONT_TRUNCATE, nullptr));
            ops.push_back(IO_FILE_OP_FLUSH);
        }
    }
    // The last write ends at 199 * 32 + 64 = 6432, which is also this size. The read is queued
    // behind the writes, so it has to see all of them.
    std::string back(uint64_t(N) * 32 + 32, '\xCC');
    keys.push_back(
        IoFileRead(file, back.data(), 0, uint32_t(back.size()), IO_FILE_NOTIFY, nullptr));
    ops.push_back(IO_FILE_OP_READ);
    // A task without the notify flag runs in order but reports nothing.
    IoFileBarrier(file, false, nullptr);
    uint32_t last = IoFileBarrier(file, true, nullptr);
    keys.push_back(last);
    ops.push_back(IO_FILE_OP_BARRIER);
    // Without a limit: the tasks write into this frame's buffers.
    ASSERT_TRUE(IoWaitTask(nullptr, last, INFINITE));

    notices = ITakeNotices();
    // An equal count also shows that the silent barrier left no notice. It must hold before the
    // loop indexes both lists.
    ASSERT_EQ(notices.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(notices[i].key, keys[i]) << i;
        EXPECT_EQ(notices[i].op, ops[i]) << i;
        EXPECT_EQ(notices[i].result, FILE_SUCCESS) << i;
    }
    // Applies the writes in queue order in memory, each replacing the second half of the one
    // before.
    std::string expected(uint64_t(N) * 32 + 32, '\0');
    for (int i = 0; i < N; ++i)
        expected.replace(size_t(i) * 32, 64, data[i]);
    EXPECT_EQ(back, expected);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(IoFileTestReadClosed(path), expected);
}

TEST(IoFile, FlushAndCloseSetTheSize) {
    CIoTestFolder folder("size");
    std::u16string path = folder.Path(u"a.bin");
    struct {
        bool flush; // else close
        uint64_t size;
        std::string after;
    } const cases[] = {
        {true, 0, ""},
        {true, IO_FILE_DONT_TRUNCATE, "0123456789"},
        {true, 4, "0123"},
        {true, 12, std::string("0123456789\0\0", 12)},
        {false, IO_FILE_DONT_TRUNCATE, "0123456789"},
        {false, 3, "012"},
        {false, 0, ""},
        {false, 13, std::string("0123456789\0\0\0", 13)},
    };
    for (const auto& c : cases) {
        IoTestWriteFile(path, "0123456789");
        uint32_t error;
        IoFile* file = IOpen(path, 0, &error);
        ASSERT_TRUE(file);
        ITakeNotices();
        if (c.flush) {
            uint32_t key = IoFileFlush(file, true, c.size, nullptr);
            ASSERT_TRUE(IoWaitTask(nullptr, key, 5000));
            std::vector<CNotice> notices = ITakeNotices();
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].op, IO_FILE_OP_FLUSH);
            EXPECT_EQ(notices[0].result, FILE_SUCCESS);
            // A flush notice carries the requested size in its offset field, IO_FILE_DONT_TRUNCATE
            // included.
            EXPECT_EQ(notices[0].offset, c.size);
            // Asks for the size by path, as the file is still open here and could refuse a second
            // open.
            EXPECT_EQ(IoTestFileSize(path), int64_t(c.after.size())) << c.size;
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
        } else {
            IoFileClose(file, c.size);
        }
        // The polling also protects the next round: IoTestWriteFile opens without sharing and
        // would fail while the old handle is still open.
        EXPECT_EQ(IoFileTestReadClosed(path), c.after) << c.flush << " " << c.size;
    }
}

TEST(IoFile, WriteAndFlushFailuresReachTheCaller) {
    CIoTestFolder folder("fail");
    std::u16string path = folder.Path(u"a.bin");
    IoTestWriteFile(path, "0123456789");
    uint32_t error;
    // Open for shared reading: the OS refuses a change of size.
    IoFile* reader = IOpen(path, IO_FILE_OPEN_SHARE_READ, &error);
    ASSERT_TRUE(reader);
    ITakeNotices();
    uint32_t key = IoFileFlush(reader, true, 2, nullptr);
    ASSERT_TRUE(IoWaitTask(nullptr, key, 5000));
    // The immediate write reports through its return value alone, which is why just the flush's
    // notice is expected below.
    EXPECT_EQ(IoFileWrite(reader, "ab", 0, 2, IO_FILE_NOW, nullptr), FILE_ERROR_ACCESS);
    IoFileClose(reader, IO_FILE_DONT_TRUNCATE);
    std::vector<CNotice> notices = ITakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].result, FILE_SUCCESS);
    EXPECT_EQ(IoTestReadFile(path), "0123456789");

    IoFile* file = IOpen(path, 0, &error);
    ASSERT_TRUE(file);
    // Makes the OS write fail with the given error until the seams are reset. The same failure
    // then has to arrive both ways, as a return value and as a notice, and the write after the
    // reset must succeed on the same open file.
    W9xFileTestSeams seams = {ERROR_ACCESS_DENIED, nullptr, nullptr};
    W9xFileTestSetSeams(&seams);
    EXPECT_EQ(IoFileWrite(file, "ab", 0, 2, IO_FILE_NOW, nullptr), FILE_ERROR_ACCESS);
    key = IoFileWrite(file, "ab", 0, 2, IO_FILE_NOTIFY, &error);
    ASSERT_TRUE(IoWaitTask(nullptr, key, 5000));
    W9xFileTestSetSeams(nullptr);
    notices = ITakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].op, IO_FILE_OP_WRITE);
    EXPECT_EQ(notices[0].result, FILE_ERROR_ACCESS);
    EXPECT_EQ(IoFileWrite(file, "ab", 0, 2, IO_FILE_NOW, nullptr), FILE_SUCCESS);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(IoFileTestReadClosed(path), "ab23456789");
}

// Takes the place of the message box, which would otherwise wait for a user. The death test
// matches the child's stderr, so the text is flushed before the program ends.
void IBoxToStderr(const char16_t* text, const char16_t* caption) {
    std::fprintf(stderr, "box [%ls] [%ls]\n", reinterpret_cast<const wchar_t*>(text),
                 reinterpret_cast<const wchar_t*>(caption));
    std::fflush(stderr);
}

// Body of the death test, meant never to reach its end. If the write does return, exit code 0
// makes the test fail, and the watchdog limits a hang.
void IWriteOnFullDisk(const std::u16string& path, uint32_t flags) {
    IoTestWatchdog(10000);
    uint32_t error;
    IoFile* file = IOpen(path, IO_FILE_OPEN_WRITE, &error);
    W9xFileTestSeams seams = {ERROR_DISK_FULL, IBoxToStderr, nullptr};
    W9xFileTestSetSeams(&seams);
    uint32_t key = IoFileWrite(file, "abc", 0, 3, flags, nullptr);
    // An immediate write returns a result and no key. A queued one fails on a worker thread, so
    // this thread has to stay alive long enough for that to end the program.
    if (flags != IO_FILE_NOW)
        IoWaitTask(nullptr, key, 5000);
    std::fputs("the write returned", stderr);
    std::exit(0);
}

TEST(IoFileDeathTest, FullDiskShowsTheMessageAndEndsTheProgram) {
    CIoTestFolder folder("full");
    std::u16string path = folder.Path(u"a.bin");
    for (uint32_t flags : {uint32_t(IO_FILE_NOW), uint32_t(IO_FILE_NOTIFY)}) {
        EXPECT_EXIT(IWriteOnFullDisk(path, flags), ExitedWithCode(1),
                    HasSubstr("box [Disk full!] [Error]"))
            << flags;
    }
}

TEST(IoFile, DeleteByPath) {
    CIoTestFolder folder("delete");
    std::u16string path = folder.Path(u"a.bin");
    IoTestWriteFile(path, "abc");
    EXPECT_TRUE(IoFileDelete(path.c_str()));
    EXPECT_EQ(IoTestReadFile(path), "<missing>");
    // Nothing is left to delete the second time, and the call must say so.
    EXPECT_FALSE(IoFileDelete(path.c_str()));
}

} // namespace
