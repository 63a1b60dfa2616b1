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
#include "offline/OffVerdict.h"
#include "pack/PackWorld.h"
#include "support/WinTestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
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
        SetEnvironmentVariableW(L"KV_SHOTS", nullptr);
        if (m_servers)
            m_servers->Stop();
    }
    static std::wstring Wide(const std::u16string& text) {
        return std::wstring(text.begin(), text.end());
    }
    // The servers, and the archive as an installation leaves it.
    void Serve(OffFault fault = OffFault::NONE, OffAccount account = OffAccount::TWO_CHARACTERS,
               uint32_t paceMs = 0) {
        std::vector<uint8_t> library(m_library.begin(), m_library.end());
        m_servers = std::make_unique<COffServers>(fault, account);
        m_servers->SetPace(paceMs);
        m_servers->SetMapNamed(m_mapNamed);
        ASSERT_TRUE(m_servers->Start(library, 120000));
        uint32_t error = 0;
        HArchive archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(),
                                       FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        ASSERT_TRUE(OffSeedArchive(static_cast<CExeFileArchive*>(FileGetRaw(archive)), &library));
        HandleClose(archive);
        // The archive's last handle goes on its flush thread a moment after the close: the
        // client must find the file free, as an installation leaves it.
        const std::wstring path = Wide(m_folder.Path(u"Kv.dat"));
        ASSERT_TRUE(IoTestWaitFor(
            [&] {
                HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
                if (file == INVALID_HANDLE_VALUE)
                    return false;
                CloseHandle(file);
                return true;
            },
            20000));
        SetEnvironmentVariableW(L"KV_HOSTS", Wide(m_servers->HostTable()).c_str());
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT",
                                Wide(m_folder.Path(u"login-client.txt")).c_str());
    }
    // No sound output device is built yet: the road runs the sound system on its mute one.
    std::wstring AccountArgs() {
        return L" -log -mute -email " + Wide(OFF_EMAIL) + L" -password offline-password -authsrv " +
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
    std::vector<uint8_t> ReadArchive(uint32_t id, uint8_t stream = 0) {
        uint32_t error = 0;
        HArchive archive =
            ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ, &error, nullptr);
        std::vector<uint8_t> out;
        if (!archive)
            return out;
        if (HFile file = FileOpenArchiveId(archive, id, stream, FILE_OPEN_READ, &error)) {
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
    bool m_mapNamed = true;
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

// The auth server's messages by id: a road of the login screen's asks for the map change
// and never selects itself.
void MainRunExpectNoSelect(COffServers& servers) {
    bool select = false, mapChange = false;
    for (const std::vector<uint8_t>& msg : servers.Auth().Received()) {
        uint32_t id = 0;
        if (msg.size() >= 4)
            std::memcpy(&id, msg.data(), 4);
        select = select || id == 10;
        mapChange = mapChange || id == 41;
    }
    EXPECT_FALSE(select);
    EXPECT_TRUE(mapChange);
}

// Given a character, the login screen's automatic login takes the password before the
// road begins; the road goes on from its answer and only watches: the character list
// plays the character (no select of the road's), the Game frame asks for the map change,
// its loading screen comes up and its mission client connects; the game view replaces the
// loading screen once the game server says the character has entered, and the road leaves
// only then.
TEST_F(MainRunTest, AGivenCharacterIsLoggedInByTheLoginScreenAndPlayed) {
    Serve();
    MainRunResult run = Run(L" -nopatchui" + AccountArgs() + L" -character Borin");
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    ExpectInOrder(run.log, {"Road: archive up to date (",
                            "Road: the login screen logs in as player@offline.example",
                            "Road: logged in as player@offline.example, territory 3, 2 characters",
                            "Road: the character list plays Borin", "Road: map change granted (",
                            "Road: game server connected", "Road: game view",
                            "Road: game server answered (ping ",
                            "Road: left the game server; shutting down", "Ui: shut down"});
    // The loading screen is seen on a turn of the road's, with the grant or after it.
    ExpectInOrder(run.log, {"Road: the character list plays Borin", "Road: loading screen",
                            "Road: left the game server"});
    EXPECT_EQ(run.log.find("Road: selecting"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("no account given"), std::string::npos);
    EXPECT_EQ(run.log.find("offline-password"), std::string::npos);
    EXPECT_EQ(run.log.find("Error: "), std::string::npos) << run.log;
    EXPECT_TRUE(m_servers->Wait(5000)) << m_servers->Error();
    MainRunExpectNoSelect(*m_servers);
}

// The login screen's road does not wait for the road's archive update: held in the
// middle of a file, the update ends only after the login, the map change, the game
// connect and the ping history have all come; the road then takes them in order and
// leaves as before.
TEST_F(MainRunTest, TheLoginScreensRoadThatOutrunsTheUpdateIsTakenUpAfterIt) {
    // Without a map to load: the Game frame's map load puts the downloader in its game
    // mode, which drops the file server of the update still held here ("the connection
    // closed"), and the update then ends after the game server's patience.
    m_mapNamed = false;
    Serve();
    m_servers->Files().HoldTransfer(OFF_FILE_MAIN);
    bool outran = false;
    MainRunResult run =
        Run(L" -nopatchui" + AccountArgs() + L" -character Borin", 120000, [&](DWORD process) {
            HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
            // The client's report and its frame-time answer: the ping
            // history follows at once.
            for (int i = 0; i < 600 && m_servers->Game().Received().size() < 2 &&
                            WaitForSingleObject(handle, 100) == WAIT_TIMEOUT;
                 ++i) {
            }
            WaitForSingleObject(handle, 1000);
            outran = m_servers->Game().Received().size() >= 2 &&
                     m_servers->Files().Holding() == OFF_FILE_MAIN;
            m_servers->Files().ReleaseTransfer();
            CloseHandle(handle);
        });
    EXPECT_TRUE(outran);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    // The player's login and Play come while the update is held; the road takes up their
    // answers after it.
    ExpectInOrder(run.log, {"Road: the login screen logs in as player@offline.example",
                            "Road: the character list plays Borin", "Road: archive up to date (",
                            "Road: logged in as player@offline.example",
                            "Road: map change granted (",
                            "Road: game server connected", "Road: game server answered (",
                            "Road: left the game server; shutting down", "Ui: shut down"});
    EXPECT_EQ(run.log.find("Error: "), std::string::npos) << run.log;
    EXPECT_TRUE(m_servers->Wait(5000)) << m_servers->Error();
}

// The auth server's messages by id, in order.
std::vector<uint32_t> MainRunIds(const std::vector<std::vector<uint8_t>>& received) {
    std::vector<uint32_t> ids;
    for (const std::vector<uint8_t>& msg : received) {
        uint32_t id = 0;
        if (msg.size() >= 4)
            std::memcpy(&id, msg.data(), 4);
        ids.push_back(id);
    }
    return ids;
}

// A character the account does not have is created: the character list opens the
// character-type panel, the road answers it as a player would, and the Game frame asks
// for the map change of a new character, whose game server starts character creation.
// There the road plays the player with the mouse and the keyboard: Next through the
// states, the Latin script for the name (the account's territory offers its own first),
// the name typed, Create. The game server makes the character, the creation screen
// selects it on the auth server, the party travels to the start mission, whose game server
// (the first sends the client on) names the map; the loading screen gives way to the game
// view on it, and only then does the road leave.
TEST_F(MainRunTest, ACharacterTheAccountLacksIsCreatedAndEntersTheMap) {
    Serve(OffFault::NONE, OffAccount::NO_CHARACTERS);
    MainRunResult run = Run(L" -nopatchui" + AccountArgs() + L" -character \"Cedric Vale\"");
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    std::vector<std::string> road = {
        "Road: the login screen logs in as player@offline.example",
        "Road: logged in as player@offline.example, territory 3, 0 characters",
        "Road: Cedric Vale is not on the account; the character list creates it",
        "Road: character-type panel; choosing its selected kind",
        "Road: map change granted (",
        "Road: game server connected",
        "Road: character creation"};
    for (int i = 0; i < 5; ++i)
        road.push_back("Road: character creation; pressing Next");
    for (const char* line : {"Road: character creation; choosing the Latin script for the name",
                             "Road: character creation; typing the name Cedric Vale",
                             "Road: character creation; pressing Create for Cedric Vale",
                             "Road: loading screen", "Road: left the game server for the next one",
                             "Road: game server connected",
                             "Road: left the game server; shutting down", "Ui: shut down"})
        road.push_back(line);
    ExpectInOrder(run.log, road);
    // The start mission's server answers once its game view is up, or before.
    const size_t travelled = run.log.find("Road: left the game server for the next one");
    ExpectInOrder(run.log.substr(travelled == std::string::npos ? 0 : travelled),
                  {"Road: game view", "Road: left the game server; shutting down"});
    ExpectInOrder(run.log.substr(travelled == std::string::npos ? 0 : travelled),
                  {"Road: game server answered (ping ", "Road: left the game server; shutting down"});
    // Next is pressed in the five states before the name, not once more.
    size_t nexts = 0;
    for (size_t at = run.log.find("pressing Next"); at != std::string::npos;
         at = run.log.find("pressing Next", at + 1))
        ++nexts;
    EXPECT_EQ(nexts, 5u);
    EXPECT_EQ(run.log.find("Road: no game view"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Error: "), std::string::npos) << run.log;
    EXPECT_TRUE(m_servers->Wait(5000)) << m_servers->Error();
    // The creation screen selects the new character after the map change of the creation.
    const std::vector<uint32_t> auth = MainRunIds(m_servers->Auth().Received());
    const auto mapChange = std::find(auth.begin(), auth.end(), 41u);
    EXPECT_NE(mapChange, auth.end());
    EXPECT_NE(std::find(mapChange, auth.end(), 10u), auth.end());
    // The create request carries the name as typed.
    bool created = false;
    for (const std::vector<uint8_t>& msg : m_servers->Game().Received()) {
        uint32_t id = 0;
        if (msg.size() >= 4 + 40)
            std::memcpy(&id, msg.data(), 4);
        if (id == 0x8a)
            created = std::u16string(reinterpret_cast<const char16_t*>(msg.data() + 4), 20) ==
                      std::u16string(u"Cedric Vale") + std::u16string(9, u'\0');
    }
    EXPECT_TRUE(created);
    // The start mission's server was reached and left.
    const std::vector<uint32_t> start = MainRunIds(m_servers->Start().Received());
    EXPECT_NE(std::find(start.begin(), start.end(), 8u), start.end());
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

// The command line is read before the log is open: what it drops or cuts is logged,
// once, when the log is.
TEST_F(MainRunTest, WhatTheCommandLineDropsReachesTheLogOnce) {
    MainRunResult run = Run(L" -exit -log -email " + std::wstring(300, L'e') + L" stray", 60000);
    EXPECT_EQ(run.exitCode, 0u);
    for (const char* line : {"Error: Option email: 300 characters, cut to 259",
                             "Error: Too many arguments: a word of 5 characters, not shown"}) {
        size_t at = run.log.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << run.log;
        EXPECT_EQ(run.log.find(line, at + 1), std::string::npos) << line << "\n" << run.log;
    }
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

// A picture of the road (the client's BMP screenshot): 24-bit, rows from the top.
struct MainRunPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel
    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Distinct colours over the rectangle given in shares of the picture's size.
    size_t Colours(float x0, float y0, float x1, float y1) const {
        std::vector<uint32_t> seen;
        for (uint32_t y = uint32_t(y0 * height); y < uint32_t(y1 * height); ++y)
            for (uint32_t x = uint32_t(x0 * width); x < uint32_t(x1 * width); ++x)
                seen.push_back(At(x, y));
        std::sort(seen.begin(), seen.end());
        return size_t(std::unique(seen.begin(), seen.end()) - seen.begin());
    }
    // Pixels of the rectangle that pass the test.
    size_t Count(float x0, float y0, float x1, float y1,
                 const std::function<bool(uint32_t)>& test) const {
        size_t count = 0;
        for (uint32_t y = uint32_t(y0 * height); y < uint32_t(y1 * height); ++y)
            for (uint32_t x = uint32_t(x0 * width); x < uint32_t(x1 * width); ++x)
                count += test(At(x, y));
        return count;
    }
};

// The pack's character in the character list: its blue tunic, its brown legs.
bool MainRunTunicPixel(uint32_t rgb) {
    const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    return b > r + 40 && b > g + 20;
}
bool MainRunLegPixel(uint32_t rgb) {
    const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    return r > b + 30 && g > b + 15 && r < 200;
}

MainRunPicture MainRunReadPicture(const std::string& path) {
    MainRunPicture picture;
    std::string bmp = TestReadFile(std::wstring(path.begin(), path.end()), "");
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return picture;
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bmp.data() + at, 4);
        return v;
    };
    const uint32_t offset = word(10), width = word(18), height = word(22);
    const uint32_t bits = uint8_t(bmp[28]) | uint8_t(bmp[29]) << 8;
    const uint64_t rowBytes = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    if (bits != 24 || !width || !height || offset + rowBytes * height > bmp.size())
        return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const char* row = bmp.data() + offset + rowBytes * (height - 1 - y);
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* out = &picture.rgb[(size_t(y) * width + x) * 3];
            out[0] = uint8_t(row[x * 3 + 2]);
            out[1] = uint8_t(row[x * 3 + 1]);
            out[2] = uint8_t(row[x * 3]);
        }
    }
    return picture;
}

// The pictures the road logged ("Road: picture of the SCREEN: PATH"), by screen.
std::map<std::string, MainRunPicture> MainRunPictures(const std::string& log) {
    std::map<std::string, MainRunPicture> pictures;
    const std::string mark = "Road: picture of the ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        const size_t end = log.find_first_of("\r\n", start);
        const std::string line = log.substr(start, end - start);
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            pictures[line.substr(0, colon)] = MainRunReadPicture(line.substr(colon + 2));
    }
    return pictures;
}

// The road as a player, through the window's own input: each step's log line in order, a
// picture after each, and what each picture must show. The login screen's dialog (its
// framed panel, the account typed into its box); the world region never one colour and
// the HUD (the compass's bronze ring at the top right, the skill bar's at the bottom) in
// every picture of the world; the character list again after the logout. The chat line
// the road typed reached the game server as the player's words.
void MainRunExpectThePlayersRoad(const std::string& log,
                                 std::map<std::string, MainRunPicture>& pictures,
                                 const std::vector<std::vector<uint8_t>>& gameReceived) {
    const char* const steps[] = {
        "Road: start-up to the login screen in ",
        "Road: picture of the login screen: ",
        "Road: the login screen logs in as player@offline.example (the account and the "
        "password typed, Enter)",
        "Road: picture of the character list: ",
        "Road: the character list plays Aldra (its card clicked, Play)",
        "Road: loading screen",
        "Road: game view",
        "Road: login to the world in ",
        "Road: picture of the game view: ",
        "Road: walking forward for 2 s (key ",
        "Road: walked forward for 2 s",
        "Road: picture of the walk: ",
        "Road: targeted the nearest non-player agent (agent ",
        "Road: picture of the target: ",
        "Road: used the first skill on the bar (skill ",
        "Road: picture of the skill: ",
        "Road: inventory opened (key I)",
        "Road: picture of the inventory: ",
        "Road: inventory closed (key I)",
        "Road: world map opened (key M)",
        "Road: picture of the world map: ",
        "Road: world map closed (key M)",
        "Road: chat line sent: \"Hello from the road\" (key Enter, the text, Enter)",
        "Road: picture of the chat: ",
        "Road: logging out to the character list (key F12, the exit box's button)",
        "Road: logged out; the game server connection closed",
        "Road: back at the character list",
        "Road: picture of the character list after logout: ",
        "Road: left the game server; shutting down (quitting: the window's close)",
        "Ui: shut down",
    };
    size_t at = 0;
    for (const char* step : steps) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing: " << step << "\n" << log;
        at = found;
    }
    // A step's pictures: none one colour (a black or empty frame fails here).
    for (const char* step : {"login screen", "character list", "game view", "walk", "target",
                             "skill", "inventory", "world map", "chat",
                             "character list after logout"}) {
        const MainRunPicture& picture = pictures[step];
        ASSERT_GT(picture.width, 0u) << step << " not read";
        EXPECT_GT(picture.Colours(0, 0, 1, 1), 20u) << step;
    }
    auto light = [](uint32_t rgb) {
        return std::min({rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF}) > 200;
    };
    auto gold = [](uint32_t rgb) {
        const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        return r > 150 && g > 110 && b < 110 && r > b + 60;
    };
    // The login dialog in the middle over the one-coloured sky of the scene: its framed
    // panel's art and gold border, and the typed account's light text in its box.
    const MainRunPicture& login = pictures["login screen"];
    EXPECT_GT(login.Colours(0.38f, 0.29f, 0.62f, 0.51f), 100u) << "the login panel";
    EXPECT_GT(login.Count(0.37f, 0.27f, 0.63f, 0.53f, gold), size_t(login.width)) << "its border";
    EXPECT_GT(login.Count(0.39f, 0.33f, 0.52f, 0.355f, light), 100u) << "the typed account";
    for (const char* step : {"game view", "walk", "target", "skill", "inventory", "world map",
                             "chat"}) {
        const MainRunPicture& world = pictures[step];
        EXPECT_GT(world.Colours(0.5f, 0.3f, 0.95f, 0.9f), 20u) << step << ": the world";
        EXPECT_GT(world.Count(0.86f, 0, 0.99f, 0.15f, gold), size_t(world.width)) << step
                                                                               << ": the compass";
        EXPECT_GT(world.Count(0.3f, 0.91f, 0.7f, 1, gold), size_t(world.width) * 2)
            << step << ": the skill bar";
    }
    // The select screen's bar and its Play label again after the logout.
    const MainRunPicture& back = pictures["character list after logout"];
    EXPECT_GT(back.Count(0, 0.93f, 1, 0.945f, gold), size_t(back.width)) << "the bar after logout";
    // The line as typed, in the game server's chat message (UTF-16).
    const std::u16string line = u"Hello from the road";
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    bool said = false;
    for (const std::vector<uint8_t>& msg : gameReceived)
        said = said || std::search(msg.begin(), msg.end(), bytes, bytes + line.size() * 2) !=
                           msg.end();
    EXPECT_TRUE(said) << "the chat line did not reach the game server";
}

// The chat window in the picture after the chat step: its log, in the bottom-left corner
// where the pack's form puts the window (its left and bottom edges kept at any screen
// size), draws its lines in the font and their channel's colour. The lines there are the
// notices each of the road's pictures leaves in the log (their channel's green); the
// player's own line shows once the game server echoes it, as a game server does.
void MainRunExpectTheChatWindow(const MainRunPicture& chat) {
    ASSERT_GT(chat.width, 0u) << "chat not read";
    const float w = float(chat.width), h = float(chat.height);
    auto green = [](uint32_t rgb) {
        const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        return g > 200 && r + 60 < g && b + 60 < g;
    };
    // The log: 296 x 236 from 8 right of the left edge, 92 above the bottom.
    EXPECT_GT(chat.Count(8 / w, (h - 328) / h, 304 / w, (h - 92) / h, green), 500u)
        << "the chat window's log draws no line";
    // Nothing of the log's colour right of the window.
    EXPECT_LT(chat.Count(320 / w, (h - 328) / h, 616 / w, (h - 92) / h, green), 50u);
}

// With KV_SHOTS the road takes a picture of each screen through the client's own
// screenshot (exact BMP files with `bmp`) once it has settled; the servers hold the
// character list and the loading screen long enough. Each picture shows what its step
// must: no picture is one colour (a black window fails here), the loading screen's
// picture fills the screen under its band, and the loading screen's status label has
// text pixels (the pack's string file and font) where the label is.
TEST_F(MainRunTest, EachScreenOfTheRoadHasAPictureThatShowsIt) {
    SetEnvironmentVariableW(L"KV_SHOTS", L"1");
    Serve(OffFault::NONE, OffAccount::TWO_CHARACTERS, 3000);
    MainRunResult run = Run(L" -nopatchui -bmp" + AccountArgs() + L" -character Aldra");
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    EXPECT_EQ(run.log.find("Error: "), std::string::npos) << run.log;
    ExpectInOrder(
        run.log, {"Road: picture of the character list: ", "Road: loading screen",
                  "Road: picture of the loading screen: ", "Road: game view",
                  "Road: picture of the game view: ", "Road: left the game server; shutting down"});
    // The map the game server named came with the pack: the download phase converted
    // it and expanded its props' models as they arrived, and the client told the game
    // server it loaded it (0x8F; a failed load answers 0x8B), logging nothing (no error
    // line above).
    EXPECT_GT(ReadArchive(packgen::PACK_MAP_FILE, 1).size(), 1000u);
    EXPECT_GT(ReadArchive(packgen::PACK_MAP_MODELS, 2).size(), 100u);
    EXPECT_GT(ReadArchive(packgen::PACK_MAP_MODELS + 1, 2).size(), 100u);
    std::vector<uint32_t> gameIds;
    for (const std::vector<uint8_t>& msg : m_servers->Game().Received()) {
        uint32_t id = 0;
        if (msg.size() >= 4)
            std::memcpy(&id, msg.data(), 4);
        gameIds.push_back(id);
    }
    EXPECT_EQ(std::count(gameIds.begin(), gameIds.end(), 0x8Fu), 1);
    EXPECT_EQ(std::count(gameIds.begin(), gameIds.end(), 0x8Bu), 0);
    std::map<std::string, MainRunPicture> pictures = MainRunPictures(run.log);
    for (const char* screen : {"character list", "loading screen", "game view"}) {
        const MainRunPicture& picture = pictures[screen];
        ASSERT_GT(picture.width, 0u) << screen << " not read\n" << run.log;
        EXPECT_GT(picture.Colours(0, 0, 1, 1), 100u) << screen;
    }
    // The pregame's scene from the pack's models: the stage (red) along the bottom, the
    // backdrop's hills (green) at both sides, and the shown character in the middle,
    // composed from the pack's parts and painted from its part textures: the blue tunic
    // down the middle of the body, brown legs below it, and neither beside the figure (the
    // model fallback's plain white shape has neither). Its summary's appearance named the
    // pack's parts: no part was substituted.
    EXPECT_EQ(run.log.find("Composite: Substituting"), std::string::npos) << run.log;
    const MainRunPicture& scene = pictures["character list"];
    const size_t bodyArea = size_t(scene.width * 0.06f) * size_t(scene.height * 0.15f);
    EXPECT_GT(scene.Count(0.47f, 0.35f, 0.53f, 0.5f, MainRunTunicPixel), bodyArea * 3 / 4);
    EXPECT_EQ(scene.Count(0.2f, 0.35f, 0.35f, 0.5f, MainRunTunicPixel), 0u);
    const size_t legArea = size_t(scene.width * 0.1f) * size_t(scene.height * 0.15f);
    EXPECT_GT(scene.Count(0.45f, 0.65f, 0.55f, 0.8f, MainRunLegPixel), legArea * 2 / 5);
    // Beside the figure on the right (the left holds the character's panel).
    EXPECT_EQ(scene.Count(0.85f, 0.65f, 0.95f, 0.8f, MainRunLegPixel), 0u);
    auto red = [](uint32_t rgb) {
        const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
        return r > g + 40 && r > b + 40;
    };
    auto green = [](uint32_t rgb) {
        const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
        return g > r + 10 && g > b + 5;
    };
    // The character list's own bar (its bottom 64 units) lies over the stage's bottom
    // edge: only a sliver of the stage is seen above it at the scene's edges.
    const size_t stageArea = size_t(scene.width * 0.07f) * size_t(scene.height * 0.05f);
    EXPECT_GT(scene.Count(0.05f, 0.85f, 0.95f, 0.935f, red), stageArea / 16);
    EXPECT_EQ(scene.Count(0.05f, 0.85f, 0.95f, 0.935f, green), 0u);
    // The bar is the pack's art, its gold line along its top edge, and carries its
    // buttons with their labels (light grey text): Play at the right, Log Out at the
    // left, nothing between the account's buttons and the characters'.
    auto gold = [](uint32_t rgb) {
        return (rgb >> 16) > 180 && ((rgb >> 8) & 0xFF) > 140 && (rgb & 0xFF) < 120;
    };
    auto label = [](uint32_t rgb) {
        const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        return std::min({r, g, b}) > 130 && std::max({r, g, b}) - std::min({r, g, b}) < 30;
    };
    EXPECT_GT(scene.Count(0, 0.93f, 1, 0.945f, gold), size_t(scene.width)) << "the bar's art";
    EXPECT_GT(scene.Count(0.87f, 0.95f, 0.985f, 0.99f, label), 20u) << "Play";
    EXPECT_GT(scene.Count(0.015f, 0.95f, 0.12f, 0.99f, label), 20u) << "Log Out";
    EXPECT_EQ(scene.Count(0.26f, 0.95f, 0.325f, 0.99f, label), 0u);
    // The chosen character's panel above the bar's left end: its name in the header
    // style's light gold, its lines below.
    auto header = [](uint32_t rgb) {
        return (rgb >> 16) > 200 && ((rgb >> 8) & 0xFF) > 190 && (rgb & 0xFF) > 120;
    };
    EXPECT_GT(scene.Count(0.02f, 0.76f, 0.1f, 0.79f, header), 20u) << "the character's name";
    EXPECT_GT(scene.Count(0.02f, 0.79f, 0.2f, 0.93f, header), 40u) << "the character's lines";
    const size_t hillArea = size_t(scene.width * 0.07f) * size_t(scene.height * 0.2f);
    EXPECT_GT(scene.Count(0.05f, 0.3f, 0.12f, 0.5f, green), hillArea / 2);
    EXPECT_EQ(scene.Count(0.05f, 0.3f, 0.12f, 0.5f, red), 0u);
    // The game view shows the world round the player's agent, not a dark or empty frame:
    // the camera follows the agent at the map's spawn point. The pack's ground is one flat
    // colour under the fog, so it may fill most of the frame, but not nearly all of it;
    // under half of the frame is dark; the skill bar's bronze border (the pack's art, drawn
    // by its file id) lies along the bottom in the middle.
    const MainRunPicture& world = pictures["game view"];
    std::map<uint32_t, size_t> shares;
    for (uint32_t y = 0; y < world.height; ++y)
        for (uint32_t x = 0; x < world.width; ++x)
            ++shares[world.At(x, y)];
    size_t groundCount = 0;
    for (const auto& [rgb, count] : shares)
        groundCount = std::max(groundCount, count);
    const size_t worldArea = size_t(world.width) * world.height;
    EXPECT_LT(groundCount, worldArea * 9 / 10) << "the game view is one colour";
    auto dark = [](uint32_t rgb) {
        return std::max({rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF}) < 24;
    };
    EXPECT_LT(world.Count(0, 0, 1, 1, dark), worldArea / 2) << "the game view is dark";
    auto bronze = [](uint32_t rgb) {
        const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
        return r > b + 40 && g > b + 20;
    };
    EXPECT_GT(world.Count(0.3f, 0.9f, 0.7f, 1, bronze), size_t(world.width) * 2)
        << "no skill bar border in the game view";
    {
        // The camera follows the player's agent: in the middle, where the player stands,
        // an eighth of the pixels or more stand clearly apart from the ground's colour
        // and are not white (the player's composed model under the fog).
        uint32_t ground = 0;
        size_t most = 0;
        for (const auto& [rgb, count] : shares)
            if (count > most)
                ground = rgb, most = count;
        auto apart = [ground](uint32_t rgb) {
            int apartBy = 0;
            for (int shift : {16, 8, 0})
                apartBy = std::max(apartBy, std::abs(int((rgb >> shift) & 0xFF) -
                                                     int((ground >> shift) & 0xFF)));
            return rgb != 0xFFFFFF && apartBy > 30;
        };
        const size_t middleArea = size_t(world.width * 0.1f) * size_t(world.height * 0.23f);
        EXPECT_GT(world.Count(0.45f, 0.45f, 0.55f, 0.68f, apart), middleArea / 8)
            << "no player in the middle of the game view";
    }
    const MainRunPicture& loading = pictures["loading screen"];
    // The pack's landscape below the band: sky, hills and lake in many shades.
    EXPECT_GT(loading.Colours(0.1f, 0.3f, 0.9f, 0.9f), 500u);
    // The status label "Waiting for the server..." in its text style's light colour
    // (255, 234, 184) over the band's dark art; none of the band's own colours is that light.
    auto text = [](uint32_t rgb) {
        return (rgb >> 16) > 200 && ((rgb >> 8) & 0xFF) > 190 && (rgb & 0xFF) > 120;
    };
    EXPECT_GT(loading.Count(0.1f, 0.045f, 0.24f, 0.069f, text), 40u);
    EXPECT_EQ(loading.Count(0.3f, 0.045f, 0.7f, 0.069f, text), 0u);
    MainRunExpectThePlayersRoad(run.log, pictures, m_servers->Game().Received());
    MainRunExpectTheChatWindow(pictures["chat"]);
    // A picture is not a step: a wait on a silent server is still told by its last step.
    OffVerdict verdict =
        OffRoadVerdict("Perf: Road: game server connected\r\n"
                       "Perf: Road: picture of the network wait: C:\\kv001.bmp\r\n",
                       1, true);
    EXPECT_NE(verdict.line.find("waited after \"game server connected\""), std::string::npos)
        << verdict.line;
}

// A new character's way: the character-type panel is captured before the road presses
// its "Next". Its two cards show the pack's pictures (many shades where each card stands,
// left and right of the middle) and the panel's title has text pixels above them.
TEST_F(MainRunTest, TheCharacterTypePanelsPictureShowsItsCardsAndTitle) {
    SetEnvironmentVariableW(L"KV_SHOTS", L"1");
    Serve(OffFault::NONE, OffAccount::NO_CHARACTERS, 3000);
    MainRunResult run =
        Run(L" -nopatchui -bmp" + AccountArgs() + L" -character \"Cedric Vale\"");
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    ExpectInOrder(run.log, {"Road: picture of the character-type panel: ",
                            "Road: character-type panel; choosing its selected kind",
                            "Road: character creation", "Road: picture of the character creation: ",
                            "Road: left the game server; shutting down"});
    std::map<std::string, MainRunPicture> pictures = MainRunPictures(run.log);
    const MainRunPicture& panel = pictures["character-type panel"];
    ASSERT_GT(panel.width, 0u) << run.log;
    EXPECT_GT(panel.Colours(0.12f, 0.35f, 0.38f, 0.65f), 300u);
    EXPECT_GT(panel.Colours(0.62f, 0.35f, 0.88f, 0.65f), 300u);
    EXPECT_LT(panel.Colours(0.45f, 0.3f, 0.55f, 0.45f), 50u);
    auto light = [](uint32_t rgb) {
        return (rgb >> 16) > 180 && ((rgb >> 8) & 0xFF) > 180 && (rgb & 0xFF) > 140;
    };
    EXPECT_GT(panel.Count(0.3f, 0.02f, 0.7f, 0.08f, light), 40u);
    EXPECT_GT(pictures["character creation"].Colours(0, 0, 1, 1), 100u);
    // Character creation's first state is laid out by its form, not only its Cancel
    // button: the title's text at the top, Next (the emphasised face, red) at the bottom
    // right, and the chapter cards' frames (light grey) across the middle. The title and
    // Next keep their distance to the top and to the bottom-right corner at any window
    // size: their regions are in pixels from there.
    const MainRunPicture& creation = pictures["character creation"];
    ASSERT_GT(creation.width, 400u) << run.log;
    const float w = float(creation.width), h = float(creation.height);
    auto red = [](uint32_t rgb) {
        const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
        return r > g + 40 && r > b + 40;
    };
    auto grey = [](uint32_t rgb) {
        const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        return std::min({r, g, b}) > 150 && std::max({r, g, b}) - std::min({r, g, b}) < 30;
    };
    EXPECT_GT(creation.Count(0.3f, 8 / h, 0.7f, 48 / h, light), 40u) << "the title";
    // Inside the button's face (160 x 36, 24 from the right, 20 from the bottom).
    EXPECT_GT(creation.Count((w - 176) / w, (h - 48) / h, (w - 32) / w, (h - 28) / h, red), 1500u)
        << "Next";
    EXPECT_GT(creation.Count(0.1f, 0.3f, 0.9f, 0.7f, grey), 1000u) << "the chapter cards";
}

// The game's network wait: the auth server never answers the map change the character
// list asks for, the network-wait dialog comes up over the pregame (after its three
// seconds) and the road captures the wait once. Its picture shows the dialog's panel (its
// grain in many shades, over the character's tunic) and text pixels of its message; the
// character list's picture shows the tunic there.
TEST_F(MainRunTest, TheNetworkWaitDialogHasItsPicture) {
    SetEnvironmentVariableW(L"KV_SHOTS", L"1");
    Serve(OffFault::AUTH_MAP_SILENT, OffAccount::TWO_CHARACTERS, 3000);
    std::string path;
    MainRunResult run =
        Run(L" -nopatchui -bmp" + AccountArgs() + L" -character Aldra", 120000, [&](DWORD process) {
            HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process);
            const std::wstring logPath = Wide(m_folder.Path(u"Kv.log"));
            const std::string mark = "Road: picture of the network wait: ";
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (std::chrono::steady_clock::now() < until &&
                   WaitForSingleObject(handle, 200) == WAIT_TIMEOUT) {
                const std::string log = TestReadFile(logPath, "");
                const size_t at = log.find(mark);
                if (at == std::string::npos)
                    continue;
                path =
                    log.substr(at + mark.size(), log.find_first_of("\r\n", at) - at - mark.size());
                if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
                    break;
            }
            // The file is written after the frame; a moment for its last bytes.
            WaitForSingleObject(handle, 1000);
            TerminateProcess(handle, 1);
            WaitForSingleObject(handle, 10000);
            CloseHandle(handle);
        });
    ExpectInOrder(run.log,
                  {"Road: picture of the character list: ", "Road: the character list plays Aldra",
                   "Road: picture of the network wait: "});
    std::map<std::string, MainRunPicture> pictures = MainRunPictures(run.log);
    const MainRunPicture& wait = pictures["network wait"];
    const MainRunPicture& list = pictures["character list"];
    ASSERT_GT(wait.width, 0u) << run.log;
    ASSERT_GT(list.width, 0u) << run.log;
    EXPECT_GT(wait.Colours(0.38f, 0.43f, 0.62f, 0.56f), 200u);
    const size_t tunicArea = size_t(list.width * 0.06f) * size_t(list.height * 0.06f);
    EXPECT_GT(list.Count(0.47f, 0.44f, 0.53f, 0.5f, MainRunTunicPixel), tunicArea * 3 / 4);
    EXPECT_LT(wait.Count(0.47f, 0.44f, 0.53f, 0.5f, MainRunTunicPixel), tunicArea / 10);
    auto light = [](uint32_t rgb) {
        return (rgb >> 16) > 180 && ((rgb >> 8) & 0xFF) > 180 && (rgb & 0xFF) > 140;
    };
    EXPECT_GT(wait.Count(0.36f, 0.43f, 0.52f, 0.47f, light), 20u);
    OffVerdict verdict = OffRoadVerdict(run.log, 1, true);
    EXPECT_NE(verdict.line.find(
                  "waited after \"the character list plays Aldra (its card clicked, Play)\""),
              std::string::npos)
        << verdict.line;
}

// The error box after a lost connection (tools/run --fault game-disconnect --shots): the
// whole message line and a button that stands as high as its art, its label on its face.
// The OK button is the emphasised face (red); the message's last mark, its full stop,
// sits at the foot of the line (a line clipped at its foot loses it, and its last
// inked column is then a letter's stem).
TEST_F(MainRunTest, TheErrorBoxsPictureShowsItsWholeMessageAndItsButton) {
    SetEnvironmentVariableW(L"KV_SHOTS", L"1");
    Serve(OffFault::GAME_DISCONNECT, OffAccount::TWO_CHARACTERS, 3000);
    MainRunResult run = Run(L" -nopatchui -bmp" + AccountArgs() + L" -character Aldra");
    ExpectInOrder(run.log, {"Error: Road: game failed: error 7", "Road: picture of the error: "});
    std::map<std::string, MainRunPicture> pictures = MainRunPictures(run.log);
    const MainRunPicture& box = pictures["error"];
    ASSERT_GT(box.width, 0u) << run.log;
    const uint32_t W = box.width, H = box.height;
    auto face = [](uint32_t rgb) {
        const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
        return r > g + 40 && r > b + 50 && g < 0x50;
    };
    auto light = [](uint32_t rgb) {
        return (rgb >> 16) > 190 && ((rgb >> 8) & 0xFF) > 190 && (rgb & 0xFF) > 190;
    };
    // The face's rows: those with a run of face pixels across the box's middle.
    std::vector<uint32_t> rows;
    for (uint32_t y = uint32_t(0.45f * H); y < uint32_t(0.62f * H); ++y) {
        uint32_t n = 0;
        for (uint32_t x = uint32_t(0.5f * W); x < uint32_t(0.7f * W); ++x)
            n += face(box.At(x, y));
        if (n >= 40)
            rows.push_back(y);
    }
    // 34 units high (a 14-unit label and the skin's insets), less its bevels.
    ASSERT_GE(rows.size(), size_t(0.025f * H)) << "a flat button";
    const uint32_t top = rows.front(), bottom = rows.back(), middle = (top + bottom) / 2;
    uint32_t left = W, right = 0;
    for (uint32_t x = uint32_t(0.5f * W); x < uint32_t(0.7f * W); ++x) {
        if (face(box.At(x, middle))) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_LT(left, right);
    size_t onFace = 0, overTop = 0;
    float sumX = 0, sumY = 0;
    for (uint32_t x = left; x <= right; ++x) {
        for (uint32_t y = top; y <= bottom; ++y) {
            if (light(box.At(x, y))) {
                ++onFace;
                sumX += float(x);
                sumY += float(y);
            }
        }
        for (uint32_t y = top - 12; y < top; ++y)
            overTop += light(box.At(x, y));
    }
    ASSERT_GT(onFace, 20u) << "the label on the face";
    EXPECT_EQ(overTop, 0u) << "the label over the face's top edge";
    // Centred on the face, within a few pixels (the glyphs' own balance).
    EXPECT_NEAR(sumX / float(onFace), float(left + right) / 2, 4.0f) << "the label's centre";
    EXPECT_NEAR(sumY / float(onFace), float(top + bottom) / 2, 4.0f) << "the label's centre";
    // The message line above the button: its light text pixels, and its last column.
    std::vector<std::pair<uint32_t, uint32_t>> text;
    for (uint32_t y = top - uint32_t(0.12f * H); y < top - 16; ++y)
        for (uint32_t x = uint32_t(0.3f * W); x < uint32_t(0.75f * W); ++x)
            if (light(box.At(x, y)))
                text.push_back({x, y});
    ASSERT_FALSE(text.empty()) << "no message";
    uint32_t last = 0;
    for (const auto& [x, y] : text)
        last = std::max(last, x);
    uint32_t textTop = H, textFoot = 0, markTop = H;
    for (const auto& [x, y] : text) {
        if (x + 150 >= last) {
            textTop = std::min(textTop, y);
            textFoot = std::max(textFoot, y);
        }
        if (x + 1 >= last)
            markTop = std::min(markTop, y);
    }
    EXPECT_GE(textFoot - textTop, 6u) << "the line's height";
    EXPECT_GE(float(markTop), textTop + 0.6f * float(textFoot - textTop)) << "the full stop";
}

// The world after the entry, as a game server tells it: the client takes each message
// (the two players' characters and a non-player one, the item on the ground, the own skill
// bar, the own party of one, the second player's chat line in the chat log) without an error line,
// and the road says what it holds when it leaves.
TEST_F(MainRunTest, TheWorldAfterTheEntryHoldsWhatTheGameServerTold) {
    Serve();
    MainRunResult run = Run(L" -nopatchui" + AccountArgs() + L" -character Aldra");
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    EXPECT_EQ(run.log.find("Error: "), std::string::npos) << run.log;
    ExpectInOrder(run.log, {"Road: game view",
                            "Road: the world: 3 characters (players Aldra, Borin), 1 items on the "
                            "ground, skill bar 1 2 3 4 5 6 7 8, party of 1, ",
                            "Road: left the game server; shutting down"});
    const size_t world = run.log.find("Road: the world: ");
    ASSERT_NE(world, std::string::npos);
    const std::string line = run.log.substr(world, run.log.find('\n', world) - world);
    EXPECT_NE(line.find("\"Well met at the standing stones!"), std::string::npos) << line;
    EXPECT_EQ(line.find(" 0 chat lines"), std::string::npos) << line;
    EXPECT_TRUE(m_servers->Wait(5000)) << m_servers->Error();
}

// The verdict of a road that ran to its end names the game server's messages the client
// dropped once connected (its "Function (args): problem" lines), and nothing else: not the
// errors before the game server, not the ones of another form.
TEST(MainRunVerdictTest, AFinishedRoadNamesTheMessagesTheClientDropped) {
    const std::string start = "Error: Texture '0x01021168' format unrecognized\r\n"
                              "Error: CharCliChat (0x5d): channel 99 past its limit 15\r\n"
                              "Perf: Road: game server connected\r\n";
    const std::string end = "Perf: Road: left the game server; shutting down\r\n";
    OffVerdict clean =
        OffRoadVerdict(start + "Error: Sound '0x0165d2' not found\r\n" + end, 0, false);
    EXPECT_EQ(clean.code, 0);
    EXPECT_EQ(clean.line, "the road ran to its end");
    OffVerdict one = OffRoadVerdict(
        start + "Error: AgentCreate (agent 90): Invalid position\r\n" + end, 0, false);
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(one.line, "the road ran to its end; the client dropped 1 message from the game "
                        "server: AgentCreate (agent 90): Invalid position");
    OffVerdict two = OffRoadVerdict(start +
                                        "Error: AgentCreate (agent 90): Invalid position\r\n"
                                        "Perf: Road: game view\r\n"
                                        "Error: ItemCliSetCustomText (item 4242): item\r\n" +
                                        end,
                                    0, false);
    EXPECT_EQ(two.line, "the road ran to its end; the client dropped 2 messages from the game "
                        "server: AgentCreate (agent 90): Invalid position; ItemCliSetCustomText "
                        "(item 4242): item");
}

// Each hostile server as `tools/run --fault` meets it: Kv.exe itself ends with 0 (its
// own exit codes), the log names the cause, and the run's verdict gives the exit code
// tools/run ends with. A silent server is waited on without end: the waiting line is in
// the log while the client runs, the client still waits seconds later, and a kill (as
// Ctrl+C) leaves the log that far.
struct MainRunFaultCase {
    const char* name;
    OffFault fault;
    const char* logged;   // a line of the log ("%u": the hostile file server's port)
    int verdict;          // the exit code of tools/run
    const char* says;     // in the verdict's line
    const char* waitLine; // silent servers: the line the client waits after
};

class MainRunFaultTest : public MainRunTest,
                         public ::testing::WithParamInterface<MainRunFaultCase> {};

TEST_P(MainRunFaultTest, EachFaultEndsAsTheReadmeSays) {
    const MainRunFaultCase& c = GetParam();
    Serve(c.fault);
    std::string logged = c.logged;
    if (size_t at = logged.find("%u"); at != std::string::npos)
        logged.replace(at, 2, std::to_string(m_servers->HostileFiles()->Port()));
    bool waited = false;
    std::string title;
    std::string logWhileWaiting;
    MainRunResult run = Run(L" -nopatchui" + AccountArgs(), 120000, [&](DWORD process) {
        if (!c.waitLine)
            return;
        HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process);
        std::wstring logPath = Wide(m_folder.Path(u"Kv.log"));
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until &&
               TestReadFile(logPath, "").find(c.waitLine) == std::string::npos &&
               WaitForSingleObject(handle, 100) == WAIT_TIMEOUT) {
        }
        // Longer than the few seconds after which a connection was once lost.
        waited = WaitForSingleObject(handle, 4000) == WAIT_TIMEOUT;
        logWhileWaiting = TestReadFile(logPath, "");
        char text[64] = "";
        if (HWND window = TestFindProcessWindow(process, "Hollowmere_Dx_Window_Class", nullptr))
            GetWindowTextA(window, text, sizeof(text));
        title = text;
        TerminateProcess(handle, 1);
        WaitForSingleObject(handle, 10000);
        CloseHandle(handle);
    });
    bool interrupted = c.waitLine != nullptr;
    if (interrupted) {
        EXPECT_TRUE(waited) << run.log;
        EXPECT_NE(logWhileWaiting.find(c.waitLine), std::string::npos) << logWhileWaiting;
        EXPECT_EQ(logWhileWaiting.find(" failed: "), std::string::npos) << logWhileWaiting;
        EXPECT_EQ(logWhileWaiting.find("connection lost"), std::string::npos) << logWhileWaiting;
        // The device window exists from the game's start, after the download phase.
        if (c.fault != OffFault::FILE_SILENT) {
            EXPECT_EQ(title, "Quorvast");
        }
    } else {
        EXPECT_EQ(run.exitCode, 0u) << run.log;
    }
    EXPECT_NE(run.log.find(logged), std::string::npos) << "missing: " << logged << "\n" << run.log;
    OffVerdict verdict = OffRoadVerdict(run.log, run.exitCode, interrupted);
    EXPECT_EQ(verdict.code, c.verdict) << verdict.line;
    EXPECT_NE(verdict.line.find(c.says), std::string::npos) << verdict.line;
    // A good run logs no error.
    if (c.fault == OffFault::NONE) {
        EXPECT_EQ(run.log.find("Error: "), std::string::npos) << run.log;
    }
    // The damaged model (the pregame's stage) is told once; the scene goes on without it.
    if (c.fault == OffFault::PACK_DAMAGED) {
        const std::string model = "Error: Model: load failed on '0x1049cce' (";
        const size_t first = run.log.find(model);
        EXPECT_NE(first, std::string::npos) << run.log;
        EXPECT_EQ(run.log.find(model, first + 1), std::string::npos) << run.log;
    }
}

const MainRunFaultCase s_mainRunFaults[] = {
    {"None", OffFault::NONE, "Perf: Road: left the game server; shutting down", 0,
     "the road ran to its end", nullptr},
    {"FileTruncated", OffFault::FILE_TRUNCATED,
     "Error: FileCli: file server 127.0.0.2:%u dropped: the connection closed", 0,
     "the road ran to its end", nullptr},
    {"FileOversized", OffFault::FILE_OVERSIZED,
     "Error: FileCli: file server 127.0.0.2:%u dropped: it sent a message the protocol does "
     "not allow",
     0, "the road ran to its end", nullptr},
    {"FileDisconnect", OffFault::FILE_DISCONNECT,
     "Error: FileCli: file server 127.0.0.2:%u dropped: the connection closed", 0,
     "the road ran to its end", nullptr},
    {"AuthRefused", OffFault::AUTH_REFUSED,
     "Error: Road: login failed: error 58 (no open connection to the auth server: refused, "
     "closed or not made)",
     1, "failed at the login step: error 58 (", nullptr},
    {"AuthLoginRefused", OffFault::AUTH_LOGIN_REFUSED,
     "Error: Road: login failed: error 30 (refused by the server)", 1,
     "failed at the login step: error 30 (refused by the server)", nullptr},
    {"AuthTruncated", OffFault::AUTH_TRUNCATED, "Error: Road: login failed: error 58 (", 1,
     "failed at the login step", nullptr},
    // The dropped connection reaches the login as 7 while its request is out, or as 58
    // when it was already closed: which one is a matter of timing.
    {"AuthOversized", OffFault::AUTH_OVERSIZED, "Error: Road: login failed: error ", 1,
     "failed at the login step: error ", nullptr},
    {"GameRefused", OffFault::GAME_REFUSED,
     "Error: Road: game connect failed: error 2 (refused by the server)", 1,
     "failed at the game connect step: error 2 (refused by the server)", nullptr},
    {"GameTruncated", OffFault::GAME_TRUNCATED,
     "Error: Road: game failed: error 7 (the connection was lost)", 1,
     "failed at the game step: error 7", nullptr},
    {"GameOversized", OffFault::GAME_OVERSIZED,
     "Error: Road: game server connection lost (7: the connection was lost)", 1,
     "failed at the game step: error 7", nullptr},
    {"GameDisconnect", OffFault::GAME_DISCONNECT,
     "Error: Road: game failed: error 7 (the connection was lost)", 1,
     "failed at the game step: error 7", nullptr},
    // A damaged string file, font and loading picture: each logged, the road runs on.
    {"PackDamaged", OffFault::PACK_DAMAGED,
     "Error: Failed to load font range 0x21 - 0x7f: bad glyph record at byte ", 0,
     "the road ran to its end", nullptr},
    // Malformed agent, item and chat messages after the entry: each logged and dropped, the
    // client stays in the world to the road's end.
    {"GameMalformed", OffFault::GAME_MALFORMED, "Error: AgentCreate (agent 90): Invalid position",
     0,
     "the road ran to its end; the client dropped 3 messages from the game server: AgentCreate "
     "(agent 90): Invalid position; ItemCliSetCustomText (item 4242): item; CharCliChat (0x5d): "
     "channel 99 past its limit 15",
     nullptr},
    {"GameNoEntry", OffFault::GAME_NO_ENTRY,
     "Error: Road: no game view within 15 s of the game server's answer; leaving", 1,
     "the game view did not come up", nullptr},
    // The download phase asks the file server before the road begins.
    {"FileSilent", OffFault::FILE_SILENT, "Debug: Download progress: connecting", 130,
     "waited before the road began, after \"Debug: Download progress: connecting\"",
     "Download progress: connecting"},
    {"AuthMapSilent", OffFault::AUTH_MAP_SILENT, "Road: Aldra selected; asking for a map change",
     130, "waited after \"Aldra selected; asking for a map change\"",
     "Road: Aldra selected; asking for a map change"},
    {"AuthSilent", OffFault::AUTH_SILENT, "Road: auth server connected", 130,
     "waited after \"auth server connected\"", "Road: auth server connected"},
    {"GameSilent", OffFault::GAME_SILENT, "Road: game server connected", 130,
     "waited after \"game server connected\"", "Road: game server connected"},
};
INSTANTIATE_TEST_SUITE_P(Faults, MainRunFaultTest, ::testing::ValuesIn(s_mainRunFaults),
                         [](const testing::TestParamInfo<MainRunFaultCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
