/*
 * Checks path building, folder creation and removal, file search and a few system queries against
 * the real file system. The base fixture gives a test its own folder under the temp folder and
 * collects log lines in s_logged, so a test can check both a result and what was reported. The
 * derived fixture adds a small tree of plain, hidden and system entries, which IFind searches and
 * turns into sorted names relative to the root. The current directory, the log sink and the
 * reparse-name seam outlast a single call, so code that changes one of them puts it back.
 */
#include "Base/Os/Win32/OsPath.h"

#include "Base/Os/Win32/OsFile.h"
#include "Base/Rtl/Log.h"

#include <winioctl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Lossy on purpose: anything outside ASCII becomes '?', so two different names can compare equal
// once narrowed. Exact comparisons in these tests stay in UTF-16.
std::string INarrow(const std::u16string& text) {
    std::string narrow;
    for (char16_t ch : text)
        narrow += ch < 0x80 ? char(ch) : '?';
    return narrow;
}

std::u16string ICurrentDir() {
    char16_t dir[MAX_PATH];
    GetDir(MAX_PATH, dir);
    return dir;
}

// Shared by the tests in this file. SetUp empties it, and a test that expects several messages
// clears it in between, because ElementsAre compares the whole list.
std::vector<std::string> s_logged;
// Stores "severity:text", so a message of severity 2 starts with "2:" and one matcher can check
// both parts.
void ICaptureSink(uint32_t severity, const char16_t* text) {
    s_logged.push_back(std::to_string(severity) + ":" + INarrow(text));
}

void IWriteFile(const std::u16string& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    // CREATE_NEW fails when the file is already there, so a name used twice within a test shows up
    // as a failure instead of being overwritten.
    HANDLE file =
        OsCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
    // on.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << INarrow(path) << " " << GetLastError();
    DWORD written = 0;
    // Five bytes, the size that IFind expects of the files it finds.
    WriteFile(file, "12345", 5, &written, nullptr);
    CloseHandle(file);
}

// Deletes a tree without following reparse points.
void IRemoveTree(const std::u16string& dir) {
    WIN32_FIND_DATAW data;
    // For a folder that does not exist the search fails and just the last removal is tried, so
    // SetUp can call this before the folder has been made.
    HANDLE find = OsFindFirstFile((dir + u"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::u16string name = reinterpret_cast<const char16_t*>(data.cFileName);
            if (name == u"." || name == u"..")
                continue;
            std::u16string path = dir + u"\\" + name;
            // A read-only file cannot be deleted, so the attributes are reset first. The tests
            // below use the copy in data, taken before the reset, and still see the original bits.
            OsSetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Must come before the directory test: a junction carries both bits, and recursing
            // into it would delete the contents of its target. Removing the folder entry takes
            // away the link alone; the delete call covers links to files.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                OsRemoveDirectory(path.c_str()) || OsDeleteFile(path.c_str());
            else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                IRemoveTree(path);
            else
                OsDeleteFile(path.c_str());
        } while (OsFindNextFile(find, &data));
        // An open search handle keeps the folder in use, so it is closed before the folder is
        // removed.
        FindClose(find);
    }
    OsRemoveDirectory(dir.c_str());
}

// A fresh folder of this process in the temp folder (the Wine prefix is shared),
// removed afterwards; log lines are captured.
class OsPath : public ::testing::Test {
protected:
    void SetUp() override {
        char16_t temp[MAX_PATH];
        PathGetTempDir(temp, MAX_PATH);
        // The process id keeps parallel runs apart and the test name keeps tests of one run apart.
        std::string name = "KvOsPath-" + std::to_string(GetCurrentProcessId()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // No separator is added, because the temp folder comes back with a trailing backslash.
        m_dir = temp + std::u16string(name.begin(), name.end());
        // A run that ended early may have left a folder with the same process id and test name.
        IRemoveTree(m_dir);
        ASSERT_EQ(PathCreateDirectory(m_dir.c_str(), 0), PATH_CREATE_SUCCESS);
        // Cleared and connected last, so lines logged while the folder is prepared do not count as
        // the test's own.
        s_logged.clear();
        LogAddSink(ICaptureSink);
    }
    void TearDown() override {
        LogRemoveSink(ICaptureSink);
        IRemoveTree(m_dir);
    }
    // Slashes inside the name are kept as given, so a test can hand mixed separators to the code
    // under test.
    std::u16string Path(const char16_t* name) const { return m_dir + u"\\" + name; }
    std::u16string m_dir;
};

TEST_F(OsPath, FullPathsAndTheirLimits) {
    char16_t full[MAX_PATH];
    // The current directory belongs to the whole process. It is read once here and compared again
    // after later calls to show that they leave it alone.
    std::u16string current = ICurrentDir();
    ASSERT_TRUE(PathFromString(full, u"a/b.txt", MAX_PATH));
    // A current directory ends in a backslash only at a drive root, as in "C:\"; elsewhere the
    // separator has to be added.
    EXPECT_EQ(std::u16string(full),
              current + (current.back() == u'\\' ? u"" : u"\\") + u"a\\b.txt");
    // Filled beforehand, so an empty string afterwards proves that the failing call wrote the
    // terminator itself.
    char16_t small[4] = u"xyz";
    EXPECT_FALSE(PathFromString(small, u"a/b.txt", 4));
    EXPECT_EQ(small[0], 0);

    // 259 characters fit MAX_PATH; 260 and 261 do not, and are never cut to fit.
    for (size_t length : {259u, 260u, 261u}) {
        // The filler makes up the rest after the folder and one separator. With a folder of 60
        // characters and a length of 259 it is 198 long: 60 + 1 + 198 = 259.
        std::u16string path = m_dir + u"\\" + std::u16string(length - m_dir.size() - 1, u'p');
        ASSERT_EQ(path.size(), length);
        // MAX_PATH is 260 including the terminator, so 259 succeeds while 260 and 261 must fail
        // and leave an empty result.
        EXPECT_EQ(PathFromString(full, path.c_str(), MAX_PATH), length < MAX_PATH) << length;
        EXPECT_EQ(std::u16string(full), length < MAX_PATH ? path : u"");
        if (length >= MAX_PATH) {
            EXPECT_EQ(PathCreateDirectory(path.c_str(), PATH_CREATE_PARENTS), PATH_CREATE_FAILED);
        }
    }

    // The folder x does not exist, so "x\.." has to be resolved as text and not by visiting it.
    ASSERT_TRUE(PathFromStringInDir(full, m_dir.c_str(), u"x\\..\\y.txt", MAX_PATH));
    EXPECT_EQ(std::u16string(full), Path(u"y.txt"));
    EXPECT_EQ(ICurrentDir(), current);
    // A base folder that does not exist makes the call fail, empties the result and still leaves
    // the current directory as it was.
    EXPECT_FALSE(PathFromStringInDir(full, Path(u"missing").c_str(), u"y.txt", MAX_PATH));
    EXPECT_EQ(full[0], 0);
    EXPECT_EQ(ICurrentDir(), current);

    // Bare drive and server forms give results, never overruns.
    EXPECT_TRUE(PathFromString(full, u"C:", MAX_PATH));
    // A bare "C:" stands for the current directory of that drive, which depends on the
    // environment, so only the start is checked.
    EXPECT_THAT(INarrow(full), StartsWith("C:\\"));
    EXPECT_TRUE(PathFromString(full, u"\\\\server", MAX_PATH));
    EXPECT_EQ(std::u16string(full), u"\\\\server");
}

TEST_F(OsPath, ProgramPersonalAndTempFolders) {
    char16_t path[MAX_PATH];
    PathGetProgramPath(path, MAX_PATH);
    EXPECT_THAT(INarrow(path), EndsWith("base_tests.exe"));
    char16_t instance[MAX_PATH];
    PathGetInstancePath(instance, MAX_PATH);
    // The tests are linked into the executable, so the instance and the program are the same
    // module here.
    EXPECT_EQ(std::u16string(instance), std::u16string(path));
    char16_t dir[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    EXPECT_THAT(INarrow(path), StartsWith(INarrow(dir)));
    EXPECT_EQ(std::u16string(dir).back(), u'\\');
    EXPECT_EQ(std::u16string(PathFindFileName(path)), u"base_tests.exe");

    std::u16string current = ICurrentDir();
    // This changes the current directory of the process, which is why it was saved above and is
    // restored below.
    EXPECT_TRUE(PathSetProgramDirCurrent());
    // The program folder ends in a backslash and the current directory does not, so one is added
    // before comparing.
    EXPECT_EQ(ICurrentDir() + u"\\", dir);
    OsSetCurrentDir(current.c_str());

    // A module handle that names nothing: empty result and the system error logged.
    PathGetModulePath(reinterpret_cast<HMODULE>(0x1230000), path, MAX_PATH);
    EXPECT_EQ(path[0], 0);
    EXPECT_THAT(s_logged, ElementsAre(StartsWith("2:GetModuleName() failed 0x")));
    // Emptied so that the check after the personal folder query sees that call alone.
    s_logged.clear();

    char16_t personal[MAX_PATH];
    uint32_t length = PathGetPersonalDir(personal, MAX_PATH);
    EXPECT_GT(length, 0u);
    // The returned length leaves out the terminator.
    EXPECT_EQ(length, std::u16string(personal).size());
    EXPECT_TRUE(OsGetFileAttributes(personal) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(s_logged.empty());
    // Three characters and a terminator cannot hold the personal folder. The call must return 0,
    // empty the buffer and log the failure, not hand back a cut path.
    char16_t tiny[4] = u"abc";
    EXPECT_EQ(PathGetPersonalDir(tiny, 4), 0u);
    EXPECT_EQ(tiny[0], 0);
    EXPECT_THAT(s_logged, ElementsAre(StartsWith("2:GetPersonalDir() failed ")));

    char16_t temp[MAX_PATH];
    PathGetTempDir(temp, MAX_PATH);
    EXPECT_EQ(std::u16string(temp).back(), u'\\');
    // The call is told of 4 elements, which "C:\" and its terminator fill as indices 0 to 3. Index
    // 4 lies past the stated size, so its '#' must survive.
    char16_t temp4[6] = u"#####";
    PathGetTempDir(temp4, 4);
    EXPECT_EQ(std::u16string(temp4), u"C:\\");
    EXPECT_EQ(temp4[4], u'#');
}

TEST_F(OsPath, CreateDirectoryCodes) {
    const std::u16string dir = Path(u"new");
    EXPECT_EQ(PathCreateDirectory(dir.c_str(), 0), PATH_CREATE_SUCCESS);
    // An existing folder counts as success unless the caller asks to hear about it with
    // PATH_CREATE_REPORT_EXISTING.
    EXPECT_EQ(PathCreateDirectory(dir.c_str(), 0), PATH_CREATE_SUCCESS);
    EXPECT_EQ(PathCreateDirectory(dir.c_str(), PATH_CREATE_REPORT_EXISTING),
              PATH_CREATE_DIR_EXISTS);
    // With PATH_CREATE_SYSTEM_ERROR the result is a system error code, where 0 means success. An
    // existing folder gives 0 here too, and ERROR_ALREADY_EXISTS once the report flag is added.
    EXPECT_EQ(PathCreateDirectory(dir.c_str(), PATH_CREATE_SYSTEM_ERROR), 0u);
    EXPECT_EQ(
        PathCreateDirectory(dir.c_str(), PATH_CREATE_SYSTEM_ERROR | PATH_CREATE_REPORT_EXISTING),
        uint32_t(ERROR_ALREADY_EXISTS));

    const std::u16string file = Path(u"file");
    IWriteFile(file);
    // A file of that name is reported even without the report flag, because the folder cannot
    // exist beside it.
    EXPECT_EQ(PathCreateDirectory(file.c_str(), 0), PATH_CREATE_FILE_EXISTS);
    EXPECT_EQ(PathCreateDirectory(file.c_str(), PATH_CREATE_SYSTEM_ERROR),
              uint32_t(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(PathIsFile(file.c_str()));
    EXPECT_FALSE(PathIsFile(dir.c_str()));

    // Parents: missing ones fail without the flag and are made with it.
    const std::u16string deep = Path(u"a/b\\c");
    // The calls that must fail come first; once the parents exist, the same calls would succeed.
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 0), PATH_CREATE_FAILED);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), PATH_CREATE_SYSTEM_ERROR),
              uint32_t(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), PATH_CREATE_PARENTS), PATH_CREATE_SUCCESS);
    // Asked for with a forward slash and looked up with backslashes, which shows that both were
    // taken as separators.
    EXPECT_TRUE(OsGetFileAttributes(Path(u"a\\b\\c").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // The folder part of a file path; a trailing slash does not turn success into "exists".
    const std::u16string forFile = Path(u"x\\y\\data.bin");
    // The folder part of x\y\data.bin is x\y, so the last component is dropped and two folders are
    // made.
    EXPECT_EQ(PathCreateDirectory(forFile.c_str(), PATH_CREATE_PARENTS | PATH_CREATE_FOLDER_PART |
                                                       PATH_CREATE_REPORT_EXISTING),
              PATH_CREATE_SUCCESS);
    EXPECT_TRUE(OsGetFileAttributes(Path(u"x\\y").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // The file name itself must not have become a folder.
    EXPECT_EQ(OsGetFileAttributes(forFile.c_str()), INVALID_FILE_ATTRIBUTES);

    // Too long for a full path: a failure, also with the system-error flag.
    std::u16string tooLong = m_dir + u"\\" + std::u16string(300, u'q');
    EXPECT_EQ(PathCreateDirectory(tooLong.c_str(), 0), PATH_CREATE_FAILED);
    // Only checked to differ from 0, because 0 would read as success in this mode.
    EXPECT_NE(PathCreateDirectory(tooLong.c_str(), PATH_CREATE_SYSTEM_ERROR), 0u);

    // Removing with parents stops at the first folder that is not empty.
    IWriteFile(Path(u"a\\keep"));
    // Removes a\b\c and then the emptied a\b. The folder a still holds the file "keep", so the
    // walk up ends there.
    PathRemoveDirectory(deep.c_str(), PATH_CREATE_PARENTS);
    EXPECT_EQ(OsGetFileAttributes(Path(u"a\\b").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(OsGetFileAttributes(Path(u"a").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // Without the parents flag just x\y goes; x stays although it is now empty.
    PathRemoveDirectory(forFile.c_str(), PATH_CREATE_FOLDER_PART);
    EXPECT_EQ(OsGetFileAttributes(Path(u"x\\y").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(OsGetFileAttributes(Path(u"x").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    EXPECT_TRUE(PathDeleteFile(file.c_str()));
    EXPECT_FALSE(PathIsFile(file.c_str()));
    // Deleting a file that is already gone reports failure.
    EXPECT_FALSE(PathDeleteFile(file.c_str()));
}

// Runs one search and returns the hits as sorted names relative to root, so expectations do not
// depend on the order in which the file system lists entries. The kinds are appended in the order
// of the names, so a caller that reuses its vector clears it first.
std::vector<std::string> IFind(const std::u16string& root, const char16_t* pattern, uint32_t flags,
                               std::vector<uint32_t>* kinds = nullptr) {
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, (root + u"\\" + pattern).c_str(), flags);
    EXPECT_GE(entries.Chunk(), 64u);
    std::vector<std::pair<std::string, uint32_t>> found;
    for (const PathFindEntry& entry : entries) {
        std::u16string path = entry.path;
        // Compares the root and its separator, which guarantees that the substr below cuts off
        // exactly that prefix.
        EXPECT_EQ(path.compare(0, root.size() + 1, root + u"\\"), 0);
        found.push_back({INarrow(path.substr(root.size() + 1)), entry.kind});
        if (entry.kind & PATH_FLAG_FILE) {
            EXPECT_EQ(entry.size, 5u);
        }
        EXPECT_NE(entry.writeTime, 0u);
    }
    // Pairs sort by name first, so a kind stays with its name. The order is by character code:
    // upper case comes before lower case, and "h.txt" before "hid\d.txt" because '.' is below 'i'.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [name, kind] : found) {
        names.push_back(name);
        if (kinds)
            kinds->push_back(kind);
    }
    return names;
}

// Adds a visible folder two levels deep, a hidden folder and a system folder, with text files in
// them. The files inside hid and sys carry no special attribute, so whether they are found depends
// on whether their folder was entered.
class OsPathFind : public OsPath {
protected:
    void SetUp() override {
        OsPath::SetUp();
        // Parents are listed before their children because the folders are made without
        // PATH_CREATE_PARENTS.
        for (const char16_t* folder : {u"sub", u"sub\\deeper", u"hid", u"sys"})
            PathCreateDirectory(Path(folder).c_str(), 0);
        OsSetFileAttributes(Path(u"hid").c_str(), FILE_ATTRIBUTE_HIDDEN);
        OsSetFileAttributes(Path(u"sys").c_str(), FILE_ATTRIBUTE_SYSTEM);
        for (const char16_t* file : {u"a.txt", u"b.dat", u"sub\\c.txt", u"sub\\deeper\\e.txt",
                                     u"hid\\d.txt", u"sys\\s.txt"})
            IWriteFile(Path(file));
        IWriteFile(Path(u"h.txt"), FILE_ATTRIBUTE_HIDDEN);
    }
};

TEST_F(OsPathFind, FilesFoldersHiddenAndRecursion) {
    // b.dat does not match the pattern and h.txt is hidden, which leaves a.txt.
    EXPECT_THAT(IFind(m_dir, u"*.txt", PATH_FLAG_FILE), ElementsAre("a.txt"));
    // Recursion goes into sub and its subfolder but passes over hid and sys, since neither flag
    // for them is given.
    EXPECT_THAT(IFind(m_dir, u"*.txt", PATH_FLAG_FILE | PATH_FLAG_RECURSE),
                ElementsAre("a.txt", "sub\\c.txt", "sub\\deeper\\e.txt"));
    // A doubled star in the pattern recurses just like PATH_FLAG_RECURSE.
    EXPECT_THAT(IFind(m_dir, u"**.txt", PATH_FLAG_FILE),
                ElementsAre("a.txt", "sub\\c.txt", "sub\\deeper\\e.txt"));
    std::vector<uint32_t> kinds;
    EXPECT_THAT(
        IFind(m_dir, u"*.txt", PATH_FLAG_FILE | PATH_FLAG_HIDDEN | PATH_FLAG_RECURSE, &kinds),
        ElementsAre("a.txt", "h.txt", "hid\\d.txt", "sub\\c.txt", "sub\\deeper\\e.txt"));
    // 1 marks a file and 4 adds hidden. The third entry, hid\d.txt, has kind 1: the kind describes
    // the entry itself, not the folder it lies in. Nothing from sys appears, as the system flag is
    // missing.
    EXPECT_THAT(kinds, ElementsAre(1, 1 | 4, 1, 1, 1));
    kinds.clear();
    EXPECT_THAT(IFind(m_dir, u"*", PATH_FLAG_DIR | PATH_FLAG_HIDDEN | PATH_FLAG_SYSTEM, &kinds),
                ElementsAre("hid", "sub", "sys"));
    // 2 marks a folder, 4 adds hidden and 8 adds system, so hid is 6, sub is 2 and sys is 10.
    EXPECT_THAT(kinds, ElementsAre(2 | 4, 2, 2 | 8));
    EXPECT_THAT(IFind(m_dir, u"*", PATH_FLAG_DIR | PATH_FLAG_RECURSE),
                ElementsAre("sub", "sub\\deeper"));
    EXPECT_THAT(IFind(m_dir, u"*.none", PATH_FLAG_FILE | PATH_FLAG_RECURSE), ElementsAre());
    EXPECT_THAT(IFind(m_dir + u"\\missing", u"*", PATH_FLAG_FILE), ElementsAre());
    // Neither a pattern without hits nor a missing root folder counts as an error worth logging.
    EXPECT_TRUE(s_logged.empty());

    // A search that cannot start for another reason is logged, its error kept.
    TArray<PathFindEntry> entries;
    // '|' is not allowed in a file name, so the search fails for a reason other than a missing
    // file or folder.
    std::u16string bad = m_dir + u"\\bad|name\\*";
    PathFindFiles(&entries, bad.c_str(), PATH_FLAG_FILE);
    // Read at once, before another call can replace it. It also shows that logging inside the
    // search did not disturb the error.
    DWORD error = GetLastError();
    EXPECT_EQ(entries.Count(), 0u);
    EXPECT_NE(error, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(error, DWORD(ERROR_PATH_NOT_FOUND));
    char expected[64];
    // The '#' adds the 0x prefix: an error of 123 ends the line with ") failed 0x7b".
    snprintf(expected, sizeof(expected), ") failed %#x", unsigned(error));
    EXPECT_THAT(s_logged, ElementsAre(AllOf(StartsWith("2:PathFindFiles(" + INarrow(bad)),
                                            EndsWith(expected))));
}

// Makes `link` (a new empty folder) a junction to `target` through the reparse-point
// control call; false when the file system cannot.
bool IMakeJunction(const std::u16string& link, const std::u16string& target) {
    if (!OsCreateDirectory(link.c_str(), nullptr))
        return false;
    // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS. The reparse flag opens the
    // folder itself instead of following a link.
    HANDLE handle =
        OsCreateFile(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The mount-point form of the reparse data: tag, sizes, then the NT path of the
    // target and its printable name, each terminated.
    std::u16string substitute = u"\\??\\" + target;
    // 16 bytes of fixed fields, then both names with their terminators in two-byte units. A target
    // of 10 characters has a substitute name of 14, giving 16 + (14 + 10 + 2) * 2 = 68 bytes.
    std::vector<uint8_t> buffer(16 + (substitute.size() + target.size() + 2) * 2);
    // Writes the low byte first, as the reparse layout wants its 16-bit fields.
    auto put16 = [&](size_t at, size_t value) {
        buffer[at] = uint8_t(value);
        buffer[at + 1] = uint8_t(value >> 8);
    };
    uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(buffer.data(), &tag, 4);
    // The length leaves out the first 8 bytes, which hold the tag, this length and a reserved
    // field: 60 for a buffer of 68.
    put16(4, buffer.size() - 8);            // data length
    // Name offsets count from byte 16, where the names begin, and name lengths leave out the
    // terminator. For a target of 10 characters the offsets are 0 and 30 and the lengths 28 and
    // 20.
    put16(8, 0);                            // substitute name offset
    put16(10, substitute.size() * 2);       // and length
    put16(12, (substitute.size() + 1) * 2); // print name offset
    put16(14, target.size() * 2);           // and length
    memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * 2);
    memcpy(buffer.data() + 16 + (substitute.size() + 1) * 2, target.c_str(),
           (target.size() + 1) * 2);
    DWORD bytes = 0;
    bool made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                DWORD(buffer.size()), nullptr, 0, &bytes, nullptr);
    CloseHandle(handle);
    // Without this a plain empty folder would stay behind and turn up in later searches.
    if (!made)
        OsRemoveDirectory(link.c_str());
    return made;
}

// A junction back to an ancestor is listed but not entered: the tree is walked once.
TEST_F(OsPathFind, ReparsePointFoldersAreListedNotEntered) {
    const std::u16string link = Path(u"sub\\loop");
    if (!IMakeJunction(link, m_dir))
        GTEST_SKIP() << "no junctions here: " << GetLastError();
    DWORD attributes = OsGetFileAttributes(link.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // The junction really leads back up.
    EXPECT_TRUE(PathIsFile(Path(u"sub\\loop\\a.txt").c_str()));

    // Had the search entered the loop, a.txt would appear again as sub\loop\a.txt and so on
    // downwards.
    EXPECT_THAT(IFind(m_dir, u"*.txt", PATH_FLAG_FILE | PATH_FLAG_RECURSE),
                ElementsAre("a.txt", "sub\\c.txt", "sub\\deeper\\e.txt"));
    EXPECT_THAT(IFind(m_dir, u"*", PATH_FLAG_DIR | PATH_FLAG_RECURSE),
                ElementsAre("sub", "sub\\deeper", "sub\\loop"));
    // Removing never removes the junction.
    PathRemoveDirectory(link.c_str(), 0);
    // The link must still be there; IRemoveTree takes it away later without entering it.
    EXPECT_NE(OsGetFileAttributes(link.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Where junctions cannot be made (Wine answers ERROR_NOT_SUPPORTED), the seam marks a
// plain folder as a reparse point: it is listed, its contents are not searched.
TEST_F(OsPathFind, ReparsePointRuleThroughTheSeam) {
    PathCreateDirectory(Path(u"sub\\loop").c_str(), 0);
    // This file tells the two cases apart: it is found exactly when the folder is entered.
    IWriteFile(Path(u"sub\\loop\\x.txt"));
    // Armed just for the two searches. Their results are kept and compared after disarming, so the
    // last search here treats the folder as a plain one.
    PathFindSetTestReparseName(u"loop");
    std::vector<std::string> files = IFind(m_dir, u"*.txt", PATH_FLAG_FILE | PATH_FLAG_RECURSE);
    std::vector<std::string> folders = IFind(m_dir, u"*", PATH_FLAG_DIR | PATH_FLAG_RECURSE);
    PathFindSetTestReparseName(nullptr);
    EXPECT_THAT(files, ElementsAre("a.txt", "sub\\c.txt", "sub\\deeper\\e.txt"));
    EXPECT_THAT(folders, ElementsAre("sub", "sub\\deeper", "sub\\loop"));
    // Unarmed, the same folder is searched.
    EXPECT_THAT(IFind(m_dir, u"*.txt", PATH_FLAG_FILE | PATH_FLAG_RECURSE),
                ElementsAre("a.txt", "sub\\c.txt", "sub\\deeper\\e.txt", "sub\\loop\\x.txt"));
}

TEST_F(OsPathFind, OverlongSubfolderPatternsAreNotCut) {
    // A folder whose pattern "<folder>\*.txt" would pass MAX_PATH: listed, not searched
    // with a cut pattern.
    std::u16string longName(MAX_PATH - 3 - m_dir.size() - 1, u'L');
    // The full path is 257 characters. Adding "\*.txt" gives 263, too long for MAX_PATH, while
    // "\*" gives 259 and just fits.
    std::u16string longDir = m_dir + u"\\" + longName;
    ASSERT_EQ(longDir.size(), size_t(MAX_PATH - 3));
    ASSERT_EQ(PathCreateDirectory(longDir.c_str(), 0), PATH_CREATE_SUCCESS);
    EXPECT_THAT(IFind(m_dir, u"*.txt", PATH_FLAG_FILE | PATH_FLAG_RECURSE),
                ElementsAre("a.txt", "sub\\c.txt", "sub\\deeper\\e.txt"));
    // The long name comes first because an upper-case 'L' sorts before a lower-case 's'.
    EXPECT_THAT(IFind(m_dir, u"*", PATH_FLAG_DIR | PATH_FLAG_RECURSE),
                ElementsAre(INarrow(longName), "sub", "sub\\deeper"));
}

TEST_F(OsPath, FoundPathsOfExactlyMaxPathAreRefusedNotCut) {
    // Hits whose full path is MAX_PATH - 1 characters (the longest that fits with
    // its terminator) and one more; cut to fit, the second would name the first.
    std::u16string fits(MAX_PATH - 1 - m_dir.size() - 1, u'F');
    // One character more makes the full path 260, and cutting it to 259 would give exactly the
    // name in fits.
    std::u16string over = fits + u'F';
    ASSERT_EQ((m_dir + u"\\" + fits).size(), size_t(MAX_PATH - 1));
    // The system's own limit: the longer one is made through the long-path form.
    IWriteFile(m_dir + u"\\" + fits);
    IWriteFile(u"\\\\?\\" + m_dir + u"\\" + over);
    // A cut path would show up here as a second entry with the same name.
    EXPECT_THAT(IFind(m_dir, u"*", PATH_FLAG_FILE), ElementsAre(INarrow(fits)));
    // Deleted here through the long form, because IRemoveTree builds plain paths, for which this
    // one is too long.
    OsDeleteFile((u"\\\\?\\" + m_dir + u"\\" + over).c_str());
}

TEST_F(OsPath, DiskSpaceAndErrorText) {
    EXPECT_GT(OsGetDiskFreeSpace(m_dir.c_str()), 0u);
    // A trailing backslash on the folder must make no difference.
    EXPECT_GT(OsGetDiskFreeSpace((m_dir + u"\\").c_str()), 0u);
    char16_t text[256];
    OsGetErrorText(ERROR_FILE_NOT_FOUND, text, 256);
    std::u16string message = text;
    EXPECT_FALSE(message.empty());
    // System message texts end in a line break, which must have been stripped.
    EXPECT_EQ(message.find_first_of(u"\r\n"), std::u16string::npos);
    char16_t small[5];
    OsGetErrorText(ERROR_FILE_NOT_FOUND, small, 5);
    // A size of 5 leaves four characters and the terminator, so the short text is the start of the
    // full one.
    EXPECT_EQ(std::u16string(small), message.substr(0, 4));
}

} // namespace
