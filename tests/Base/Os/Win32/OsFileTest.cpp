/*
 * Checks the char16_t wrappers for files, folders, paths, the module name, the command line and
 * window text. Results are compared with those of the wide Win32 functions, or names with
 * characters such as λ and ✓ are written and read back, which a detour through an ANSI code page
 * would damage. The file tests work in a folder of their own under the temp path and have to empty
 * it before they can remove it. Error codes are read straight after the failing call, since a
 * later call may replace them.
 */
#include "Base/Os/Win32/OsFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// On Windows wchar_t and char16_t are both 16 bits wide, so the text is reinterpreted, not
// converted. It must be null-terminated.
std::u16string IFromWide(const wchar_t* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Built from the returned length rather than the terminator, so a wrong length also shows in the
// comparison with the system's path.
std::u16string ITempPath() {
    char16_t path[MAX_PATH];
    DWORD length = OsGetTempPath(MAX_PATH, path);
    EXPECT_GT(length, 0u);
    return std::u16string(path, length);
}

// A fresh folder of this process in the temp folder (the Wine prefix is shared).
std::u16string IUniqueFolder(const char* tag) {
    // The tag separates the tests of one run, the process id separates runs at the same time.
    std::string name = std::string("KvOsFile-") + tag + "-" + std::to_string(GetCurrentProcessId());
    return ITempPath() + std::u16string(name.begin(), name.end());
}

void IWriteFile(const std::u16string& path, const char* text) {
    // CREATE_NEW fails if the file exists, so a leftover is noticed instead of overwritten.
    HANDLE file = OsCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr));
    // Opened without sharing, the file could not be moved or deleted while this handle is open.
    CloseHandle(file);
}

TEST(OsFile, TempPathIsTheSystems) {
    wchar_t system[MAX_PATH];
    GetTempPathW(MAX_PATH, system);
    EXPECT_EQ(ITempPath(), IFromWide(system));
    // IUniqueFolder appends its name directly and relies on this backslash.
    EXPECT_EQ(ITempPath().back(), u'\\');
}

// Names outside the ANSI code page must survive every call.
TEST(OsFile, FilesAndFoldersWithWideNames) {
    const std::u16string dir = IUniqueFolder("names");
    const std::u16string file = dir + u"\\Größe λ.txt";
    const std::u16string moved = dir + u"\\moved ✓.dat";
    const std::u16string other = dir + u"\\b.txt";

    ASSERT_TRUE(OsCreateDirectory(dir.c_str(), nullptr)) << GetLastError();
    EXPECT_FALSE(OsCreateDirectory(dir.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(OsGetFileAttributes(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    IWriteFile(file, "abc");
    IWriteFile(other, "");
    DWORD attributes = OsGetFileAttributes(file.c_str());
    // The invalid value has every bit set, so it is ruled out before a single bit is tested.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY);

    // Read-only blocks deleting; the attribute is the file's own.
    EXPECT_TRUE(OsSetFileAttributes(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(OsGetFileAttributes(file.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(OsDeleteFile(file.c_str()));
    // Without this the file could not be deleted at the end.
    EXPECT_TRUE(OsSetFileAttributes(file.c_str(), FILE_ATTRIBUTE_NORMAL));

    ASSERT_TRUE(OsMoveFile(file.c_str(), moved.c_str())) << GetLastError();
    EXPECT_EQ(OsGetFileAttributes(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The source is gone by now, so the same move cannot succeed twice.
    EXPECT_FALSE(OsMoveFile(file.c_str(), moved.c_str()));

    std::set<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = OsFindFirstFile((dir + u"\\*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do {
        std::u16string name = IFromWide(data.cFileName);
        // The size shows that the content moved along: "abc" is 3 bytes.
        if (name == u"moved ✓.dat") {
            EXPECT_EQ(data.nFileSizeLow, 3u);
        }
        if (name != u"." && name != u"..")
            names.insert(name);
    } while (OsFindNextFile(find, &data));
    // Tells the normal end of the listing from a failure, and is read before FindClose can change
    // it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(find);
    // A set, because the order of a listing is not guaranteed.
    EXPECT_EQ(names, (std::set<std::u16string>{u"moved ✓.dat", u"b.txt"}));
    EXPECT_EQ(OsFindFirstFile((dir + u"\\*.none").c_str(), &data), INVALID_HANDLE_VALUE);

    EXPECT_FALSE(OsRemoveDirectory(dir.c_str())); // not empty
    EXPECT_TRUE(OsDeleteFile(moved.c_str()));
    EXPECT_TRUE(OsDeleteFile(other.c_str()));
    EXPECT_FALSE(OsDeleteFile(other.c_str()));
    EXPECT_TRUE(OsRemoveDirectory(dir.c_str()));
    EXPECT_EQ(OsGetFileAttributes(dir.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(OsFile, CurrentFolderAndFullPaths) {
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    char16_t saved[MAX_PATH];
    ASSERT_GT(GetDir(MAX_PATH, saved), 0u);
    const std::u16string dir = IUniqueFolder("Cür dir");
    ASSERT_TRUE(OsCreateDirectory(dir.c_str(), nullptr));
    ASSERT_TRUE(OsSetCurrentDir(dir.c_str()));

    char16_t current[MAX_PATH];
    DWORD length = GetDir(MAX_PATH, current);
    EXPECT_EQ(std::u16string(current, length), dir);
    char16_t small[4];
    // On success the length excludes the terminator, but with too little room the result includes
    // it.
    EXPECT_EQ(GetDir(4, small), length + 1); // the room needed, with the terminator

    char16_t full[MAX_PATH];
    char16_t* filePart = nullptr;
    // Neither sub nor the file exists: the path is only put together from the current folder.
    length = OsGetFullPathName(u"sub\\näme.txt", MAX_PATH, full, &filePart);
    EXPECT_EQ(std::u16string(full, length), dir + u"\\sub\\näme.txt");
    ASSERT_NE(filePart, nullptr);
    EXPECT_EQ(std::u16string(filePart), u"näme.txt");
    // It points into `full`, at the last 8 characters, the length of "näme.txt".
    EXPECT_EQ(filePart, full + length - 8);

    // Goes first, since Windows does not remove a folder that is a process's current one.
    EXPECT_TRUE(OsSetCurrentDir(saved));
    EXPECT_FALSE(OsSetCurrentDir((dir + u"\\missing").c_str()));
    EXPECT_TRUE(OsRemoveDirectory(dir.c_str()));
}

TEST(OsFile, ModuleNameAndCommandLine) {
    char16_t path[MAX_PATH];
    // A null module stands for the executable of the process.
    DWORD length = GetModuleName(nullptr, path, MAX_PATH);
    wchar_t system[MAX_PATH];
    GetModuleFileNameW(nullptr, system, MAX_PATH);
    EXPECT_EQ(std::u16string(path, length), IFromWide(system));
    EXPECT_THAT(std::wstring(system), EndsWith(L"base_tests.exe"));
    EXPECT_EQ(IFromWide(reinterpret_cast<const wchar_t*>(OsGetCommandLine())),
              IFromWide(GetCommandLineW()));
    EXPECT_THAT(std::wstring(reinterpret_cast<const wchar_t*>(OsGetCommandLine())),
                HasSubstr(L"base_tests"));
}

TEST(OsFile, WindowText) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(OsSetWindowText(window, u"Grüße ✓ λ"));
    char16_t text[64];
    // Nine UTF-16 units: five letters, a blank, the tick, a blank and λ.
    EXPECT_EQ(OsGetWindowText(window, text, 64), 9);
    EXPECT_EQ(std::u16string(text), u"Grüße ✓ λ");
    // Room for 4 holds 3 characters and the terminator, and the result counts only what was
    // copied.
    EXPECT_EQ(OsGetWindowText(window, text, 4), 3); // cut to the buffer
    EXPECT_EQ(std::u16string(text), u"Grü");
    DestroyWindow(window);
}

} // namespace
