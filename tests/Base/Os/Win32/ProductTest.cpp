/*
 * Pins the product's code, id and names, and checks how the user data folder is chosen, created
 * and read back. The folder cases judge the result inside a child process and report it through
 * the exit code: 0 when everything matched, 2 otherwise.
 */
#include "Base/Os/Product.h"
#include "Base/Os/Win32/IoTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// The names are wrapped in strings so that their text is compared, not their pointers.
TEST(ProductTest, Identity) {
    EXPECT_EQ(std::u16string(ProductGetCode()), u"kv1");
    EXPECT_EQ(ProductGetId(), 1u);
    EXPECT_EQ(std::u16string(ProductGetShortName()), u"Kv");
    EXPECT_EQ(std::u16string(ProductGetName()), u"Quorvast");
}

// The tag keeps tests apart and the process id keeps runs apart that share the same temp folder.
// The result has no trailing backslash; callers add it.
std::wstring ITempDir(const wchar_t* tag) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"KvProduct-" + tag + L"-" + std::to_wstring(GetCurrentProcessId());
}

// The folder is process-wide and fixed by its first setter: each case runs in a
// process of its own.
TEST(ProductDeathTest, UserDataDirDefaultsToTheProgramFolder) {
    EXPECT_EXIT(
        {
            char16_t dir[260];
            OsGetUserDataDir(260, dir);
            wchar_t program[MAX_PATH];
            DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
            std::wstring expected(program, length);
            expected = expected.substr(0, expected.find_last_of(L"\\/") + 1);
            OsSetUserDataDir(u"C:\\elsewhere\\"); // too late: the first one stays
            OsGetUserDataDir(260, dir);
            std::exit(std::wstring(reinterpret_cast<wchar_t*>(dir)) == expected ? 0 : 2);
        },
        ExitedWithCode(0), "");
}

// The first path has two levels below a base that does not exist yet, so the setter must create
// each missing level. The second path must be ignored entirely, which includes not creating it.
// Reading into 8 characters must leave 7 and the terminator.
TEST(ProductDeathTest, FirstUserDataDirWinsAndIsCreated) {
    std::wstring base = ITempDir(L"set");
    std::wstring first = base + L"\\a\\b\\";
    std::wstring second = base + L"\\c\\";
    EXPECT_EXIT(
        {
            OsSetUserDataDir(reinterpret_cast<const char16_t*>(first.c_str()));
            OsSetUserDataDir(reinterpret_cast<const char16_t*>(second.c_str()));
            char16_t dir[260];
            OsGetUserDataDir(260, dir);
            char16_t shortDir[8];
            OsGetUserDataDir(8, shortDir); // bounded and terminated
            bool ok = std::wstring(reinterpret_cast<wchar_t*>(dir)) == first &&
                      std::char_traits<char16_t>::length(shortDir) == 7 &&
                      GetFileAttributesW(first.c_str()) != INVALID_FILE_ATTRIBUTES &&
                      GetFileAttributesW(second.c_str()) == INVALID_FILE_ATTRIBUTES;
            std::exit(ok ? 0 : 2);
        },
        ExitedWithCode(0), "");
    RemoveDirectoryW((base + L"\\a\\b").c_str());
    RemoveDirectoryW((base + L"\\a").c_str());
    RemoveDirectoryW(base.c_str());
}

} // namespace
