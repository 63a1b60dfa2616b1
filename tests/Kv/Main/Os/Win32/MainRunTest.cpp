// Kv.exe end to end against the offline servers: start-up's own steps, the headless
// download phase, the client API, the UI stand-in's automatic
// login down the road, EventQuit and a clean shut-down; then the `exit` path, which
// opens only the log.
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/WindowTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"
#include "Kv/Main/Os/Win32/MainTestInstall.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"
#include "offline/OffServers.h"
#include "support/WinTestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct MainRunResult {
    DWORD exitCode = 0xFFFFFFFF;
    std::string log;
};

class MainRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_library = TestReadFile(TestProgramDir() + L"kv_stub_login_signed.dll");
        ASSERT_GT(m_library.size(), 1000u);
        m_trust =
            std::make_unique<COffTrust>(TestReadFile(TestProgramDir() + L"kv_dll_test_root.cer"));
        ASSERT_TRUE(m_trust->Trusted());
        std::wstring exe = TestProgramDir() + L"Kv.exe";
        ASSERT_TRUE(CopyFileW(exe.c_str(), Wide(m_folder.Path(u"Kv.exe")).c_str(), FALSE));
        IoTestWriteFile(m_folder.Path(u"login-client.txt"), OffLoginClientScript());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"KV_HOSTS", nullptr);
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT", nullptr);
        if (m_servers)
            m_servers->Stop();
    }
    static std::wstring Wide(const std::u16string& text) {
        return std::wstring(text.begin(), text.end());
    }
    // The servers, and the archive as an installation leaves it.
    void Serve() {
        std::vector<uint8_t> library(m_library.begin(), m_library.end());
        m_servers = std::make_unique<COffServers>();
        ASSERT_TRUE(m_servers->Start(library, 120000));
        uint32_t error = 0;
        HArchive archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(),
                                       FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        ASSERT_TRUE(OffSeedArchive(static_cast<CExeFileArchive*>(FileGetRaw(archive)), &library));
        HandleClose(archive);
        SetEnvironmentVariableW(L"KV_HOSTS", Wide(m_servers->HostTable()).c_str());
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT",
                                Wide(m_folder.Path(u"login-client.txt")).c_str());
    }
    std::wstring AccountArgs() {
        return L" -log -email " + Wide(OFF_EMAIL) + L" -password offline-password -authsrv " +
               Wide(m_servers->AuthServer()) + L" -port " + std::to_wstring(m_servers->GamePort());
    }
    // drive runs beside the process with its id.
    MainRunResult Run(const std::wstring& args, DWORD ms = 120000,
                      const std::function<void(DWORD)>& drive = nullptr) {
        MainRunResult result;
        std::wstring line = L"\"" + Wide(m_folder.Path(u"Kv.exe")) + L"\"" + args;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        std::wstring dir = Wide(m_folder.Dir());
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                            &si, &pi)) {
            ADD_FAILURE() << "Kv.exe not started: " << GetLastError();
            return result;
        }
        if (drive)
            drive(pi.dwProcessId);
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "Kv.exe still running";
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 10000);
        }
        GetExitCodeProcess(pi.hProcess, &result.exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        result.log = TestReadFile(Wide(m_folder.Path(u"Kv.log")), "<missing>");
        return result;
    }
    std::vector<uint8_t> ReadArchive(uint32_t id) {
        uint32_t error = 0;
        HArchive archive =
            ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ, &error, nullptr);
        std::vector<uint8_t> out;
        if (!archive)
            return out;
        if (HFile file = FileOpenArchiveId(archive, id, 0, FILE_OPEN_READ, &error)) {
            uint32_t bytes = 0;
            const void* data = FileLockData(file, &bytes);
            out.assign(static_cast<const uint8_t*>(data),
                       static_cast<const uint8_t*>(data) + bytes);
            FileUnlockData(file, data);
            HandleClose(file);
        }
        HandleClose(archive);
        return out;
    }
    // Each text found after the one before it.
    static void ExpectInOrder(const std::string& log, const std::vector<std::string>& texts) {
        size_t at = 0;
        for (const std::string& text : texts) {
            size_t found = log.find(text, at);
            ASSERT_NE(found, std::string::npos)
                << "missing after offset " << at << ": " << text << "\nlog:\n"
                << log;
            at = found + text.size();
        }
    }

    CIoTestFolder m_folder{"run"};
    std::string m_library;
    std::unique_ptr<COffTrust> m_trust;
    std::unique_ptr<COffServers> m_servers;
};

TEST_F(MainRunTest, TheHeadlessPhaseLeadsToTheGameAndAQuietShutdown) {
    Serve();
    MainRunResult run = Run(L" -nopatchui" + AccountArgs());
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    ExpectInOrder(run.log,
                  {"Download progress: connecting", "Composite: initialised",
                   "Road: updating the archive from the file servers", "Road: archive up to date (",
                   "Road: logged in as player@offline.example", "Road: game server connected",
                   "Road: left the game server; shutting down",
                   // The close handler's order.
                   "Ui: shut down", "Agent: cleared (flush 1)", "Composite: shut down",
                   "Model: shut down", "Sound: shut down"});
    EXPECT_EQ(run.log.find("offline-password"), std::string::npos);
    EXPECT_TRUE(m_servers->Wait(5000)) << m_servers->Error();
    EXPECT_EQ(ReadArchive(OFF_BASE_MAIN), OffFileContent(OFF_FILE_MAIN));
    EXPECT_EQ(ReadArchive(OFF_BASE_CHANGED), OffFileContent(OFF_FILE_CHANGED));
    std::vector<uint8_t> library = ReadArchive(KC_DLL_ID_LOGIN_CLIENT);
    EXPECT_EQ(std::string(library.begin(), library.end()), m_library);
}

// The install code's record of where the game lives, for the copy under test.
class CMainRunInstallRecord {
public:
    explicit CMainRunInstallRecord(const std::wstring& program) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                            nullptr, &m_key, nullptr) != ERROR_SUCCESS) {
            m_key = nullptr;
            return;
        }
        wchar_t old[MAX_PATH] = L"";
        DWORD bytes = sizeof(old) - sizeof(wchar_t);
        m_hadOld = RegQueryValueExW(m_key, L"Path", nullptr, nullptr, reinterpret_cast<BYTE*>(old),
                                    &bytes) == ERROR_SUCCESS;
        m_old = old;
        RegSetValueExW(m_key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                       DWORD((program.size() + 1) * sizeof(wchar_t)));
    }
    ~CMainRunInstallRecord() {
        if (!m_key)
            return;
        // Another test's record (the install tests') is put back as it was.
        if (m_hadOld)
            RegSetValueExW(m_key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_old.c_str()),
                           DWORD((m_old.size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(m_key, L"Path");
        RegCloseKey(m_key);
    }
    bool Made() const { return m_key != nullptr; }

private:
    static constexpr const wchar_t* KEY = L"Software\\Hollowmere\\Quorvast";
    HKEY m_key = nullptr;
    bool m_hadOld = false;
    std::wstring m_old;
};

TEST_F(MainRunTest, TheWindowedPhaseOfAnInstalledCopyLeadsToTheGameToo) {
    Serve();
    CMainRunInstallRecord record(Wide(m_folder.Path(u"Kv.exe")));
    ASSERT_TRUE(record.Made());
    MainRunResult run = Run(AccountArgs());
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    ExpectInOrder(run.log, {"Composite: initialised", "Road: archive up to date (",
                            "Road: logged in as player@offline.example",
                            "Road: left the game server; shutting down", "Ui: shut down",
                            "Sound: shut down"});
    EXPECT_EQ(run.log.find("Download progress: connecting"), std::string::npos);
    EXPECT_TRUE(m_servers->Wait(5000)) << m_servers->Error();
    EXPECT_EQ(ReadArchive(OFF_BASE_CHANGED), OffFileContent(OFF_FILE_CHANGED));
}

TEST_F(MainRunTest, ExitOpensTheLogAndNothingElse) {
    MainRunResult run = Run(L" -exit -log", 60000);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_NE(run.log, "<missing>");
    EXPECT_EQ(GetFileAttributesW(Wide(m_folder.Path(u"Kv.dat")).c_str()), INVALID_FILE_ATTRIBUTES);
}

// Beside a running process: answers each window of the class it shows until the process
// ends (up to 30 s). True when one showed.
bool MainRunAnswerWindows(DWORD process, const char* className,
                          const std::function<void(HWND)>& answer) {
    bool shown = false;
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
    for (int i = 0; i < 300 && WaitForSingleObject(handle, 100) == WAIT_TIMEOUT; ++i) {
        if (HWND window = TestFindProcessWindow(process, className, nullptr)) {
            shown = true;
            answer(window);
        }
    }
    CloseHandle(handle);
    return shown;
}

TEST_F(MainRunTest, DiagWritesTheReportAndNothingElse) {
    MainTestInstallOnce();
    char16_t userData[MAX_PATH];
    char16_t report[MAX_PATH];
    InstallGetUserDataPath(userData, MAX_PATH);
    PathCombine(report, userData, u"NetworkDiag.log", MAX_PATH);
    DeleteFileW(Wide(report).c_str());
    bool shown = false;
    MainRunResult run = Run(L" -diag", 60000, [&](DWORD process) {
        // Cancelled as soon as it shows: the report then ends with the cancel.
        shown = MainRunAnswerWindows(
            process, "#32770", [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    });
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(shown);
    std::string text = TestReadFile(Wide(report), "<missing>");
    EXPECT_NE(text.find("Test canceled"), std::string::npos) << text;
    DeleteFileW(Wide(report).c_str());
    // The install check and the archive are never reached; no log without `log`.
    EXPECT_EQ(run.log, "<missing>");
    EXPECT_EQ(GetFileAttributesW(Wide(m_folder.Path(u"Kv.dat")).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(MainRunTest, AnArchiveThatCannotOpenStillStopsTheDownloader) {
    // Held without sharing: every open attempt fails, then the error window shows.
    IoTestWriteFile(m_folder.Path(u"Kv.dat"), "held");
    HANDLE held = CreateFileW(Wide(m_folder.Path(u"Kv.dat")).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    bool shown = false;
    MainRunResult run = Run(L" -nopatchui -log", 60000, [&](DWORD process) {
        shown = MainRunAnswerWindows(process, "Hollowmere_Dialog_Class", [](HWND window) {
            TestPostKey(window, VK_SPACE, 0x39); // presses the focused "OK"
        });
    });
    CloseHandle(held);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    EXPECT_TRUE(shown);
    ExpectInOrder(run.log, {"Kv.dat not opened", "Download: shut down"});
    EXPECT_EQ(run.log.find("Composite: initialised"), std::string::npos) << run.log;
}

TEST_F(MainRunTest, WithoutAnAccountTheProgramReachesTheAuthServerAndStillExits) {
    Serve();
    // The start-up connects to the auth server and quits in the same turn: the shut-down
    // must not wait on the connect's notice that no turn handles any more.
    MainRunResult run = Run(L" -nopatchui -log -authsrv " + Wide(m_servers->AuthServer()) +
                                L" -port " + std::to_wstring(m_servers->GamePort()),
                            60000);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    ExpectInOrder(run.log, {"Composite: initialised", "Road: no account given; shutting down",
                            "Ui: shut down", "Composite: shut down", "Sound: shut down"});
    EXPECT_EQ(run.log.find("KcConnWait"), std::string::npos) << run.log;
}

} // namespace
