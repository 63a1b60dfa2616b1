/*
 * Checks how the installer picks its default folder, tests a folder for write access and room, and
 * lets the user choose one in a dialog. The fixture sends the installer's messages to a string and
 * lets each test set the free disk space, so no message box appears and no real disk size matters.
 * The dialog tests block in the chooser while a second thread finds the window by its caption and
 * works its controls. Because of that, the caption in the text table and the one searched for must
 * stay the same.
 */
#include "Base/Os/Win32/Install/InFolder.h"

#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsReg.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Entries go by position, so their order must follow the installer's string indices. The compiler
// accepts a list that is too short and fills the rest with null pointers.
const char* const FOLDER_TEST_TEXTS[IN_STRING_COUNT] = {
    "Quorvast", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "C:\\Program Files", "Quorvast Web Site",
    "Quorvast Support Web Site", "https://www.example.com/", "https://support.example.com/",
    "Needs %u MB, has %u MB.", "Uninstall Successful"};

std::string s_folderTestMessage;

void FolderTestMessage(const char* text) {
    s_folderTestMessage = text;
}

// The process id keeps runs at the same time apart, and the temp path already ends in a backslash.
// Copying character by character works because wchar_t has 16 bits on Windows.
std::u16string FolderTestTemp(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = temp + name + std::to_wstring(GetCurrentProcessId());
    return std::u16string(path.begin(), path.end());
}

// The result points into text, so a temporary may be passed only if the pointer is used within the
// same expression.
const wchar_t* FolderTestW(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

class InFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The installer's texts are set once per process (the install tests may have).
        if (!IInStrGetLocalizedGameName()[0])
            InstallInitialize(FOLDER_TEST_TEXTS, Guid{});
        // Set for each test, with the last message cleared, so a test sees only messages of its
        // own.
        InFolderTestSetMessageProc(FolderTestMessage);
        s_folderTestMessage.clear();
    }
    void TearDown() override {
        InFolderTestSetMessageProc(nullptr);
        InFolderTestSetFreeBytes(~0ull);
    }
};

TEST_F(InFolderTest, DefaultIsTheInstalledFolderElseTheProgramsOwn) {
    // With no recorded path the default must be the folder of the running program, with its
    // closing backslash.
    RegKeyDelete(HKEY_CURRENT_USER, u"Software\\Hollowmere\\Quorvast");
    char16_t folder[MAX_PATH];
    InFolderGetDefault(MAX_PATH, folder);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring dir(program);
    dir = dir.substr(0, dir.find_last_of(L'\\') + 1);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(folder)), dir);

    HKEY key = RegKeyCreate(HKEY_CURRENT_USER, u"Software\\Hollowmere\\Quorvast", KEY_ALL_ACCESS);
    // The recorded value names the program file and the default is the part up to its last
    // backslash. The folder need not exist, and '%' and '&' must come through unchanged.
    RegSetString(key, u"Path", u"C:\\Games\\100% & Q\\Kv.exe");
    RegKeyClose(key);
    InFolderGetDefault(MAX_PATH, folder);
    EXPECT_EQ(std::u16string(folder), u"C:\\Games\\100% & Q\\");
    // Removed again so that later tests do not find an installed path.
    RegKeyDelete(HKEY_CURRENT_USER, u"Software\\Hollowmere\\Quorvast");
}

TEST_F(InFolderTest, CheckNeedsAWritableFolderAndRoom) {
    std::u16string base = FolderTestTemp(L"Kv Folder %a% & b ");
    // Neither of the two levels exists yet, so the check has to create both to try them. When the
    // outer one is gone afterwards, the inner one is too.
    std::u16string path = base + u"\\Quorvast";
    char16_t buffer[MAX_PATH];
    StrCopy(buffer, path.c_str(), MAX_PATH);
    // The limit is inclusive: exactly 3600000000 bytes is enough. One byte less is refused and
    // shown as 3599 MB, as a megabyte counts 1000000 bytes here and the rest is cut off.
    InFolderTestSetFreeBytes(3600000000ull);
    EXPECT_TRUE(InFolderCheck(nullptr, MAX_PATH, buffer));
    EXPECT_EQ(std::u16string(buffer), path);
    // The folders made for the check are gone again.
    EXPECT_EQ(GetFileAttributesW(FolderTestW(base)), INVALID_FILE_ATTRIBUTES);

    InFolderTestSetFreeBytes(3599999999ull);
    EXPECT_FALSE(InFolderCheck(nullptr, MAX_PATH, buffer));
    EXPECT_EQ(s_folderTestMessage, "Needs 3600 MB, has 3599 MB.");

    char16_t empty[MAX_PATH] = u"";
    EXPECT_FALSE(InFolderCheck(nullptr, MAX_PATH, empty));
    // rfind with position 0 looks only at the start, so this asks whether the message begins with
    // that text.
    EXPECT_EQ(s_folderTestMessage.rfind("Invalid folder name ", 0), 0u) << s_folderTestMessage;
    EXPECT_NE(s_folderTestMessage.find("(3)"), std::string::npos);

    // A file where a folder must be.
    std::u16string file = FolderTestTemp(L"KvFolderFile");
    HANDLE handle = CreateFileW(FolderTestW(file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(handle);
    StrCopy(buffer, (file + u"\\Quorvast").c_str(), MAX_PATH);
    // The message before this one also held a bracketed number and would satisfy the search below.
    s_folderTestMessage.clear();
    EXPECT_FALSE(InFolderCheck(nullptr, MAX_PATH, buffer));
    EXPECT_NE(s_folderTestMessage.find(" ("), std::string::npos) << s_folderTestMessage;
    DeleteFileW(FolderTestW(file));
}

TEST_F(InFolderTest, ChooserTakesTheEditedFolderOrCancels) {
    InFolderTestSetFreeBytes(10000000000ull);
    std::u16string chosen = FolderTestTemp(L"Kv Chosen & % ");
    char16_t path[MAX_PATH] = u"C:\\Initial";
    {
        // The chooser does not return until its dialog closes, so the dialog must be worked from
        // another thread. It is looked for every 25 ms, up to 400 times, about 10 seconds.
        std::thread driver([&] {
            HWND dialog = nullptr;
            for (int i = 0; i < 400 && !dialog; ++i, Sleep(25))
                dialog = FindWindowW(L"#32770", L"Select installation folder");
            ASSERT_NE(dialog, nullptr);
            wchar_t text[MAX_PATH];
            GetDlgItemTextW(dialog, 103, text, MAX_PATH);
            EXPECT_EQ(std::wstring(text), L"C:\\Initial");
            GetDlgItemTextW(dialog, IDOK, text, MAX_PATH);
            EXPECT_EQ(std::wstring(text), L"OK");
            // Setting the text is done when the call returns, so the OK posted next finds the new
            // folder in the edit field.
            SetDlgItemTextW(dialog, 103, FolderTestW(chosen));
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        EXPECT_TRUE(InFolderChoose(MAX_PATH, path));
        // The thread uses locals by reference and must be joined before they go out of scope.
        driver.join();
    }
    EXPECT_EQ(std::u16string(path), chosen);

    std::thread canceller([&] {
        HWND dialog = nullptr;
        for (int i = 0; i < 400 && !dialog; ++i, Sleep(25))
            dialog = FindWindowW(L"#32770", L"Select installation folder");
        ASSERT_NE(dialog, nullptr);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_FALSE(InFolderChoose(MAX_PATH, path));
    canceller.join();
    // Cancelling must leave the buffer as it was, here with the folder from the first round.
    EXPECT_EQ(std::u16string(path), chosen);
}

TEST_F(InFolderTest, SelectingDocumentsShowsItJoinedWithTheGameName) {
    wchar_t documents[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)));
    std::wstring expected = std::wstring(documents) + L"\\Quorvast";
    char16_t path[MAX_PATH] = u"C:\\Initial";
    // Atomic because the driver thread writes it; the test reads it after the join.
    std::atomic<bool> seen{false};
    std::thread driver([&] {
        HWND dialog = nullptr;
        for (int i = 0; i < 400 && !dialog; ++i, Sleep(25))
            dialog = FindWindowW(L"#32770", L"Select installation folder");
        if (!dialog)
            return;
        HWND tree = GetDlgItem(dialog, 104);
        HTREEITEM root = TreeView_GetRoot(tree);
        // The root is expanded first so that its children can be walked one by one.
        TreeView_Expand(tree, root, TVE_EXPAND);
        for (HTREEITEM item = TreeView_GetChild(tree, root); item && !seen;
             item = TreeView_GetNextSibling(tree, item)) {
            // The selection is handled before this call returns, so the edit field can be read
            // straight away. The walk stops at the first item that gives the expected path.
            TreeView_SelectItem(tree, item);
            wchar_t text[MAX_PATH];
            GetDlgItemTextW(dialog, 103, text, MAX_PATH);
            seen = expected == text;
        }
        // The dialog is cancelled in any case, so no folder is checked or made and the chooser
        // must return false.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_FALSE(InFolderChoose(MAX_PATH, path));
    driver.join();
    EXPECT_TRUE(seen);
}

} // namespace
