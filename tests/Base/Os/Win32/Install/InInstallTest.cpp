/*
 * Runs the installer and the uninstaller against the real registry, menu and desktop folders, with
 * a small made-up program image in a temp folder. The parameter of the fixture decides whether
 * machine-wide registry writes fail, which pushes the installation into the current user's scope.
 * Each run is then checked in both scopes: the used one must hold the entries and the other must
 * not. The patch step is replaced by a function that records its input, and the setup first
 * removes what an earlier run may have left, since all runs share the same key and shortcut names.
 */
#include "Base/Os/Win32/Install/InInstall.h"

#include "Base/Os/Win32/OsReg.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <string>

namespace {

const char* const INSTALL_TEST_TEXTS[IN_STRING_COUNT] = {
    "Quorvast", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "C:\\Program Files", "Quorvast Web Site",
    "Quorvast Support Web Site", "https://www.example.com/", "https://support.example.com/",
    "Not enough disk space: %u MB needed, %u MB available.", "Uninstall Successful"};

std::u16string s_installTestPatchPath;
std::string s_installTestPatchBytes;

// Copies the image with its length, so zero bytes survive and the test can compare it after the
// installation has returned.
void InstallTestPatch(const void* image, uint32_t bytes, const char16_t* path, bool) {
    s_installTestPatchPath = path;
    s_installTestPatchBytes.assign(static_cast<const char*>(image), bytes);
}

// Gives an empty string for a missing key or value, which the checks of the unused scope build on.
// The buffer is not cleared here, so this relies on RegGetString ending it when nothing is found.
std::u16string InstallTestValue(HKEY root, const char16_t* key, const char16_t* value) {
    HKEY open = RegKeyOpen(root, key, KEY_READ);
    char16_t text[MAX_PATH];
    RegGetString(open, value, MAX_PATH, text);
    RegKeyClose(open);
    return text;
}

std::u16string InstallTestFolder(int csidl) {
    char16_t folder[MAX_PATH];
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(InstallGetSpecialFolder(csidl, MAX_PATH, folder));
    return folder;
}

// True for folders as well as files.
bool InstallTestExists(const std::u16string& path) {
    return GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str())) !=
           INVALID_FILE_ATTRIBUTES;
}

const char16_t INSTALL_TEST_KEY[] = u"Software\\Hollowmere\\Quorvast";
const char16_t INSTALL_TEST_UNINSTALL[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvast";

// The parameter is true for an installation limited to the current user. The rollback test uses
// this fixture without a parameter, so SetUp and TearDown must not call GetParam.
class InInstallTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The installer's texts are set once per process (the chooser tests may have).
        if (!IInStrGetLocalizedGameName()[0])
            InstallInitialize(INSTALL_TEST_TEXTS, Guid{});
        InstallTestSetQuiet(true);
        // What an earlier run that stopped half-way may have left (the prefix outlives it).
        RegKeyDelete(HKEY_CURRENT_USER, INSTALL_TEST_KEY);
        RegKeyDelete(HKEY_LOCAL_MACHINE, INSTALL_TEST_KEY);
        RegKeyDelete(HKEY_CURRENT_USER, INSTALL_TEST_UNINSTALL);
        RegKeyDelete(HKEY_LOCAL_MACHINE, INSTALL_TEST_UNINSTALL);
        for (int csidl : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
            const std::u16string menu = InstallTestFolder(csidl) + u"\\Quorvast";
            // The shortcut goes first, because RemoveDirectoryW removes only an empty folder.
            DeleteFileW(reinterpret_cast<const wchar_t*>((menu + u"\\Quorvast.lnk").c_str()));
            RemoveDirectoryW(reinterpret_cast<const wchar_t*>(menu.c_str()));
        }
        for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) {
            DeleteFileW(reinterpret_cast<const wchar_t*>(
                (InstallTestFolder(csidl) + u"\\Quorvast.lnk").c_str()));
        }
        InstallTestSetPatchProc(InstallTestPatch);
        s_installTestPatchPath.clear();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // Blanks, '%' and '&' are in the path to show that it is quoted and formatted correctly.
        // The folder ends in "\\Game", whose five characters the rollback test cuts off to get the
        // parent.
        std::wstring dir = std::wstring(temp) + L"Kv Install %x% & y " +
                           std::to_wstring(GetCurrentProcessId()) + L"\\Game";
        m_dir.assign(dir.begin(), dir.end());
        m_program = m_dir + u"\\Kv.exe";
    }
    void TearDown() override {
        // Done here as well so that a test that stops early does not leave machine writes failing
        // for the next one.
        RegTestSetMachineWritesFail(false);
        InstallTestSetPatchProc(nullptr);
    }
    std::u16string m_dir;
    std::u16string m_program;
};

// With all-users writes refused the installation goes on for the current user only;
// uninstalling then removes what was made.
TEST_P(InInstallTest, InstallsForOneScopeAndUninstallsIt) {
    bool userOnly = GetParam();
    RegTestSetMachineWritesFail(userOnly);
    // sizeof counts the terminator, so the image has 15 bytes and the comparison below covers a
    // zero byte too.
    const char program[] = "MZ new program";
    // Everything after this needs the installation, so a failure ends the test here.
    ASSERT_TRUE(InstallRun(program, sizeof(program), m_program.c_str(), false));
    EXPECT_EQ(s_installTestPatchPath, m_program);
    EXPECT_EQ(s_installTestPatchBytes, std::string(program, sizeof(program)));

    HKEY used = userOnly ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY other = userOnly ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    EXPECT_EQ(InstallTestValue(used, INSTALL_TEST_KEY, u"Path"), m_program);
    EXPECT_FALSE(InstallTestValue(used, INSTALL_TEST_KEY, u"Src").empty());
    EXPECT_EQ(InstallTestValue(other, INSTALL_TEST_KEY, u"Path"), u"");
    EXPECT_EQ(InstallTestValue(used, INSTALL_TEST_UNINSTALL, u"DisplayName"), u"Quorvast");
    // The program path contains blanks, so it has to stand in quotes before the switch.
    EXPECT_EQ(InstallTestValue(used, INSTALL_TEST_UNINSTALL, u"UninstallString"),
              u"\"" + m_program + u"\" -uninstall");
    EXPECT_EQ(InstallTestValue(other, INSTALL_TEST_UNINSTALL, u"DisplayName"), u"");

    std::u16string menu = InstallTestFolder(userOnly ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS) +
                          u"\\Quorvast\\Quorvast.lnk";
    std::u16string otherMenu = InstallTestFolder(userOnly ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS) +
                               u"\\Quorvast\\Quorvast.lnk";
    std::u16string desktop =
        InstallTestFolder(userOnly ? CSIDL_DESKTOPDIRECTORY : CSIDL_COMMON_DESKTOPDIRECTORY) +
        u"\\Quorvast.lnk";
    EXPECT_TRUE(InstallTestExists(menu));
    EXPECT_TRUE(InstallTestExists(desktop));
    // Where both menu folders are the same place, the other shortcut is the one just found and
    // cannot be missing.
    if (InstallTestFolder(CSIDL_PROGRAMS) != InstallTestFolder(CSIDL_COMMON_PROGRAMS)) {
        EXPECT_FALSE(InstallTestExists(otherMenu));
    }

    char16_t path[MAX_PATH];
    EXPECT_TRUE(InstallGetPath(MAX_PATH, path));
    EXPECT_EQ(std::u16string(path), m_program);
    // No territory has been recorded yet, which reads as -1.
    EXPECT_EQ(InstallGetTerritory(), -1);
    InstallSetTerritory(3);
    EXPECT_EQ(InstallGetTerritory(), 3);
    InstallSetChapter(2);
    // The chapter number becomes part of the value's name, and the value is the text "1". It must
    // land in the scope that holds the installation.
    EXPECT_EQ(InstallTestValue(used, INSTALL_TEST_KEY, u"Chapter 2"), u"1");
    EXPECT_EQ(InstallTestValue(other, INSTALL_TEST_KEY, u"Chapter 2"), u"");
    {
        // The current user's territory wins over the machine's.
        HKEY key = RegKeyCreate(HKEY_CURRENT_USER, INSTALL_TEST_KEY, KEY_ALL_ACCESS);
        // For an all-users installation this makes a second key under the current user, so 5 hides
        // the machine's 3. For a single user it replaces the 3 in the same key.
        RegSetDword(key, u"Territory", 5);
        RegKeyClose(key);
        EXPECT_EQ(InstallGetTerritory(), 5);
    }

    // Machine writes must work again before uninstalling, as both scopes are cleaned and checked
    // below.
    RegTestSetMachineWritesFail(false);
    InstallUninstall();
    EXPECT_FALSE(InstallGetPath(MAX_PATH, path));
    // Both roots are checked in both cases, because the territory step above leaves a key under
    // the current user even after an all-users installation.
    EXPECT_EQ(RegKeyOpen(HKEY_LOCAL_MACHINE, INSTALL_TEST_KEY, KEY_READ), nullptr);
    EXPECT_EQ(RegKeyOpen(HKEY_CURRENT_USER, INSTALL_TEST_KEY, KEY_READ), nullptr);
    EXPECT_EQ(InstallTestValue(used, INSTALL_TEST_UNINSTALL, u"DisplayName"), u"");
    EXPECT_FALSE(InstallTestExists(menu));
    EXPECT_FALSE(InstallTestExists(desktop));
    EXPECT_FALSE(InstallTestExists(m_program));
    EXPECT_FALSE(InstallTestExists(m_dir));
    // With nothing recorded the writers write nothing.
    InstallSetChapter(2);
    // A writer that created the key on demand would leave traces of a program that is no longer
    // installed.
    EXPECT_EQ(RegKeyOpen(HKEY_CURRENT_USER, INSTALL_TEST_KEY, KEY_READ), nullptr);
    EXPECT_EQ(InstallGetTerritory(), -1);
}

// false installs for all users, true for the current user only.
INSTANTIATE_TEST_SUITE_P(Scopes, InInstallTest, ::testing::Values(false, true));

// The installation must give up before the patch step and the registry, and must leave the
// existing program file in place.
TEST_F(InInstallTest, AProgramFileThatCannotBeWrittenRollsBack) {
    ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<const wchar_t*>(
                                     m_dir.substr(0, m_dir.size() - 5).c_str()),
                                 nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    // The result is not checked here: without the folder the file below cannot be created, and the
    // assertion on its handle catches that.
    CreateDirectoryW(reinterpret_cast<const wchar_t*>(m_dir.c_str()), nullptr);
    // Held open without sharing: neither written nor moved aside.
    HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(m_program.c_str()), GENERIC_READ, 0,
                              nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(InstallRun("MZ", 2, m_program.c_str(), false));
    // The file is open without sharing, so it has to be closed before it can be deleted at the
    // end.
    CloseHandle(held);
    // An empty path shows that the patch step was not reached, since SetUp cleared it.
    EXPECT_TRUE(s_installTestPatchPath.empty());
    EXPECT_EQ(RegKeyOpen(HKEY_LOCAL_MACHINE, INSTALL_TEST_KEY, KEY_READ), nullptr);
    EXPECT_EQ(RegKeyOpen(HKEY_CURRENT_USER, INSTALL_TEST_KEY, KEY_READ), nullptr);
    EXPECT_TRUE(InstallTestExists(m_program));
    // File, folder and parent go in this order because a folder must be empty to be removed.
    DeleteFileW(reinterpret_cast<const wchar_t*>(m_program.c_str()));
    RemoveDirectoryW(reinterpret_cast<const wchar_t*>(m_dir.c_str()));
    RemoveDirectoryW(reinterpret_cast<const wchar_t*>(m_dir.substr(0, m_dir.size() - 5).c_str()));
}

TEST(InInstallAdminTest, AnAdministratorMayInstallForAllUsers) {
    // Wine runs every program as a member of the Administrators group.
    EXPECT_TRUE(InstallIsAdmin());
}

} // namespace
