// The headless start-up road end to end against the offline servers on loopback: the
// archive brought up to date (dependency list, files, a delta against the installed
// version, the login-client library), login through the signed login-client
// stand-in, character select, map change, game connection and leave; then the hostile
// servers, where each step ends with a clear error or falls back, the archive stays
// consistent, and silence waits until cancel or quit.
#include "Kv/Main/MainRoad.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Text/Text.h"
#include "Engine/Event/EvtTestUtil.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Main/MainGameTables.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"
#include "Kv/Param/Param.h"
#include "Net/FileCli/FcSrv.h"
#include "Net/Msg/MsgChannel.h"
#include "offline/OffServers.h"
#include "support/LogCapture.h"
#include "support/WinTestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using RoadBytes = std::vector<uint8_t>;

std::vector<std::function<void()>>& RoadInTurn() {
    static std::vector<std::function<void()>> calls;
    return calls;
}

void RoadTestTick(const EventInfo*, const void*) {
    std::vector<std::function<void()>> calls;
    calls.swap(RoadInTurn());
    for (auto& call : calls)
        call();
}

// The road's own context, with a tick handler of the test's that runs code as the
// game thread would.
void RoadTestCreate(const EventInfo* info, const void* payload) {
    MainRoadOnCreate(info, payload);
    if (info->id == EVENT_START)
        EventHandlerAdd(EVENT_TICK, RoadTestTick, 10);
}

class MainRoadTest : public evt_test::EventTest {
protected:
    static void SetUpTestSuite() {
        // The world's chat and names need the text context in each context's slot, as
        // start-up registers it.
        static bool s_registered = false;
        if (!s_registered)
            TextStartup();
        s_registered = true;
    }
    void SetUp() override {
        EventTest::SetUp();
        ParamReset();
        KcConnTestReset();
        KcGameCmdTestResetRun();
        KcApiAccountSetName(u"");
        KcApiAccountReset();
        KcLoginClientTestSetOsMajor(10);
        RoadInTurn().clear();
        m_library = TestReadFile(TestProgramDir() + L"kv_stub_login_signed.dll");
        ASSERT_GT(m_library.size(), 1000u);
        m_trust =
            std::make_unique<COffTrust>(TestReadFile(TestProgramDir() + L"kv_dll_test_root.cer"));
        ASSERT_TRUE(m_trust->Trusted());
        std::u16string script = m_folder.Path(u"login-client.txt");
        std::string text = OffLoginClientScript();
        HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(script.c_str()), GENERIC_WRITE,
                                  0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
        CloseHandle(file);
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT",
                                reinterpret_cast<const wchar_t*>(script.c_str()));
    }
    void TearDown() override {
        EventTest::TearDown();
        MainRoadShutdown();
        // The client API removes the game channel when it ends; a road that never started
        // it leaves the modules' rows.
        MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
        IoAddrSetHostTable(nullptr);
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT", nullptr);
        KcLoginClientTestSetOsMajor(0);
        DeleteFileW((TestProgramDir() + L"KvLoginClient.dll").c_str());
        m_trust.reset();
        ParamReset();
    }

    // The servers, the client's settings as the command line and the environment give
    // them, and the installed archive; then the road's context.
    void Begin(OffFault fault) {
        m_servers = std::make_unique<COffServers>(fault);
        // The game modules' messages, as start-up registers them (the servers read the
        // channel and leave it empty).
        MainGameTablesRegister();
        ASSERT_TRUE(m_servers->Start(RoadBytes(m_library.begin(), m_library.end()), 120000));
        IoAddrSetHostTable(m_servers->HostTable().c_str());
        ParamSetString(PARAM_STRING_EMAIL, OFF_EMAIL);
        ParamSetString(PARAM_STRING_PASSWORD, u"offline-password");
        ParamSetString(PARAM_STRING_AUTHSRV, m_servers->AuthServer().c_str());
        ParamSetValue(PARAM_VALUE_PORT, m_servers->GamePort());
        ASSERT_TRUE(MainRoadOpenArchive(m_archivePath.c_str()));
        ASSERT_TRUE(OffSeedArchive(static_cast<CExeFileArchive*>(DnArchiveGetInterface())));
        m_context = EventContextCreate(RoadTestCreate, 0, nullptr, nullptr);
        ASSERT_TRUE(m_context);
    }
    // Turns at 20 fake milliseconds each until the road's context has ended or the
    // condition holds; false when the real time ran out first.
    bool Pump(const std::function<bool()>& until = nullptr, uint32_t ms = 60000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (EventTestGetContextCount()) {
            if (until && until())
                return true;
            evt_test::F().ms += 20;
            evt_test::F().us += 1000000;
            Run(1);
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !until;
    }
    void InTurn(std::function<void()> call) { RoadInTurn().push_back(std::move(call)); }
    // Ends the run: the road's context gone, the file client and the archive closed.
    void Finish() {
        ASSERT_TRUE(Pump());
        MainRoadShutdown();
        m_servers->Stop();
    }

    // The archive read back as a later start would: every base the road touched is
    // either absent or whole, in one version or the other.
    RoadBytes Read(HArchive archive, uint32_t id) {
        uint32_t error = 0;
        HFile file = FileOpenArchiveId(archive, id, 0, FILE_OPEN_READ, &error);
        if (!file)
            return {};
        uint32_t bytes = 0;
        const void* data = FileLockData(file, &bytes);
        RoadBytes out(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        FileUnlockData(file, data);
        HandleClose(file);
        return out;
    }
    void CheckArchive(bool updated) {
        uint32_t error = 0;
        HArchive archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        RoadBytes main = Read(archive, OFF_BASE_MAIN);
        RoadBytes needed = Read(archive, OFF_BASE_NEEDED);
        RoadBytes changed = Read(archive, OFF_BASE_CHANGED);
        RoadBytes library = Read(archive, KC_DLL_ID_LOGIN_CLIENT);
        if (updated) {
            EXPECT_EQ(main, OffFileContent(OFF_FILE_MAIN));
            EXPECT_EQ(needed, OffFileContent(OFF_FILE_NEEDED));
            EXPECT_EQ(changed, OffFileContent(OFF_FILE_CHANGED));
            EXPECT_EQ(library, RoadBytes(m_library.begin(), m_library.end()));
            uint32_t low = 0, high = 0;
            EXPECT_TRUE(FileGetLinkRange(archive, OFF_BASE_CHANGED, &low, &high));
            EXPECT_EQ(high, OFF_FILE_CHANGED);
        } else {
            EXPECT_TRUE(main.empty() || main == OffFileContent(OFF_FILE_MAIN));
            EXPECT_TRUE(needed.empty() || needed == OffFileContent(OFF_FILE_NEEDED));
            EXPECT_TRUE(changed == OffFileContent(OFF_FILE_CHANGED) ||
                        changed == OffFileContent(OFF_FILE_CHANGED_OLD));
        }
        HandleClose(archive);
    }
    // The "Road: " lines of the log, in order.
    std::vector<std::string> RoadLines(std::string text = "") {
        std::vector<std::string> lines;
        if (text.empty())
            text = m_log.Take();
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            if (line.find("Road: ") != std::string::npos)
                lines.push_back(line.substr(line.find("Road: ") + 6));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& start) {
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }

    CLogCapture m_log;
    CIoTestFolder m_folder{"road"};
    std::u16string m_archivePath = m_folder.Path(u"Kv.dat");
    std::string m_library;
    std::unique_ptr<COffTrust> m_trust;
    std::unique_ptr<COffServers> m_servers;
    EventContext* m_context = nullptr;
};

uint32_t RoadWord(const std::vector<uint8_t>& msg, size_t index) {
    uint32_t word = 0;
    if (msg.size() >= (index + 1) * 4)
        std::memcpy(&word, msg.data() + index * 4, 4);
    return word;
}

TEST_F(MainRoadTest, TheWholeRoadRunsAndLeavesTheArchiveUpToDate) {
    Begin(OffFault::NONE);
    Finish();
    MainRoadResult result = MainRoadGetResult();
    EXPECT_EQ(result.step, uint32_t(MAIN_ROAD_DONE));
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(m_servers->Wait(1000)) << m_servers->Error();
    EXPECT_EQ(m_servers->Error(), "");

    std::vector<std::string> lines = RoadLines();
    std::vector<std::string> steps = {
        "archive ",
        "updating the archive from the file servers",
        "archive up to date (",
        "logging in as player@offline.example",
        "auth server connected",
        "logged in as player@offline.example, territory 3, 2 characters",
        "character Aldra",
        "character Borin",
        "selecting Aldra",
        "Aldra selected; asking for a map change",
        "map change granted (",
        "game server connected",
        "game server answered (ping 25 ms); leaving",
        "left the game server; shutting down",
    };
    size_t at = 0;
    for (const std::string& line : lines)
        if (at < steps.size() && line.rfind(steps[at], 0) == 0)
            ++at;
    EXPECT_EQ(at, steps.size()) << "missing: " << (at < steps.size() ? steps[at] : "") << "\nlog:\n"
                                << testing::PrintToString(lines);

    // The password went to the login client and is kept nowhere.
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_PASSWORD)), u"");
    CheckArchive(true);
    // The changed base came as a delta against the installed version.
    bool delta = false;
    for (const FcPeerMsg& msg : m_servers->Files().Received()) {
        for (size_t k = 0; msg.id == 3 && k + 8 <= msg.body.size(); k += 8) {
            uint32_t entry[2];
            std::memcpy(entry, msg.body.data() + k, 8);
            delta = delta || (entry[0] == OFF_FILE_CHANGED &&
                              (entry[1] & 0x7FFFFFFF) == OFF_FILE_CHANGED_OLD);
        }
    }
    EXPECT_TRUE(delta);

    // The auth server saw the login, the select of the first character and the map
    // change; the game server the report, the frame-time answer, the failure of the map
    // load it asked for (the pack's map: the pack comes with start-up's download phase,
    // which this road skips, so the archive lacks it) and the leave.
    std::vector<uint32_t> authIds;
    for (const std::vector<uint8_t>& msg : m_servers->Auth().Received())
        authIds.push_back(RoadWord(msg, 0));
    ASSERT_GE(authIds.size(), 8u);
    EXPECT_EQ(authIds[4], 56u);
    EXPECT_EQ(authIds[6], 10u);
    EXPECT_EQ(authIds[7], 41u);
    std::vector<std::vector<uint8_t>> game = m_servers->Game().Received();
    ASSERT_EQ(game.size(), 4u);
    EXPECT_EQ(RoadWord(game[0], 0), 10u);
    EXPECT_EQ(RoadWord(game[1], 0), 9u);
    EXPECT_EQ(RoadWord(game[2], 0), 0x8Bu);
    EXPECT_EQ(RoadWord(game[3], 0), 8u);
    EXPECT_EQ(m_servers->Game().ConnectWord(), 0x000C0500u);
}

// Each hostile server: the step it ends at and whether the road still ran to its end
// (the file client falls back to the good server).
struct RoadHostileCase {
    const char* name;
    OffFault fault;
    uint32_t step;
    bool done;
};

class MainRoadHostileTest : public MainRoadTest,
                            public ::testing::WithParamInterface<RoadHostileCase> {};

TEST_P(MainRoadHostileTest, EachStepEndsWithAClearErrorOrFallsBack) {
    const RoadHostileCase& c = GetParam();
    Begin(c.fault);
    Finish();
    MainRoadResult result = MainRoadGetResult();
    std::string log = m_log.Take();
    std::vector<std::string> lines = RoadLines(log);
    EXPECT_EQ(result.step, c.step) << log;
    if (c.done) {
        EXPECT_FALSE(result.failed);
        // The hostile server was tried and dropped.
        ASSERT_TRUE(m_servers->HostileFiles());
        EXPECT_GE(m_servers->HostileFiles()->Connections(), 1u) << log;
    } else {
        EXPECT_TRUE(result.failed);
        EXPECT_NE(result.error, 0u);
        EXPECT_TRUE(Has(lines, std::string(c.step == MAIN_ROAD_LOGIN ? "login" : "game") +
                                   (c.step == MAIN_ROAD_GAME ? " connect failed: error "
                                                             : " failed: error ")) ||
                    Has(lines, "game server connection lost"))
            << testing::PrintToString(lines);
    }
    // Every file step happened before the faults of the other servers.
    CheckArchive(true);
}

const RoadHostileCase s_roadHostileCases[] = {
    {"FileTruncated", OffFault::FILE_TRUNCATED, MAIN_ROAD_DONE, true},
    {"FileOversized", OffFault::FILE_OVERSIZED, MAIN_ROAD_DONE, true},
    {"FileDisconnect", OffFault::FILE_DISCONNECT, MAIN_ROAD_DONE, true},
    {"AuthRefused", OffFault::AUTH_REFUSED, MAIN_ROAD_LOGIN, false},
    {"AuthLoginRefused", OffFault::AUTH_LOGIN_REFUSED, MAIN_ROAD_LOGIN, false},
    {"AuthTruncated", OffFault::AUTH_TRUNCATED, MAIN_ROAD_LOGIN, false},
    {"AuthOversized", OffFault::AUTH_OVERSIZED, MAIN_ROAD_LOGIN, false},
    {"GameRefused", OffFault::GAME_REFUSED, MAIN_ROAD_GAME, false},
    {"GameTruncated", OffFault::GAME_TRUNCATED, MAIN_ROAD_PLAY, false},
    {"GameOversized", OffFault::GAME_OVERSIZED, MAIN_ROAD_PLAY, false},
    {"GameDisconnect", OffFault::GAME_DISCONNECT, MAIN_ROAD_PLAY, false},
};
INSTANTIATE_TEST_SUITE_P(Faults, MainRoadHostileTest, ::testing::ValuesIn(s_roadHostileCases),
                         [](const testing::TestParamInfo<RoadHostileCase>& info) {
                             return std::string(info.param.name);
                         });

// Silence from the auth or game server is waited out without a limit, by design: the
// step is still under way after a while, and a cancel or a quit ends it cleanly.
TEST_F(MainRoadTest, ASilentAuthServerIsWaitedForUntilTheLoginIsCancelled) {
    Begin(OffFault::AUTH_SILENT);
    ASSERT_TRUE(Pump([] { return MainRoadGetResult().step == MAIN_ROAD_LOGIN; }));
    auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    ASSERT_FALSE(Pump(
        [&] {
            return std::chrono::steady_clock::now() > waitUntil && EventTestGetContextCount() == 0;
        },
        1500));
    EXPECT_EQ(EventTestGetContextCount(), 1u);
    EXPECT_EQ(MainRoadGetResult().step, uint32_t(MAIN_ROAD_LOGIN));
    EXPECT_FALSE(MainRoadGetResult().failed);
    InTurn([] { MainRoadCancel(); });
    Finish();
    MainRoadResult result = MainRoadGetResult();
    EXPECT_EQ(result.step, uint32_t(MAIN_ROAD_LOGIN));
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.error, 1u); // cancelled
    CheckArchive(true);
}

TEST_F(MainRoadTest, ASilentFileServerIsWaitedForUntilTheUpdateIsCancelled) {
    Begin(OffFault::FILE_SILENT);
    ASSERT_TRUE(Pump([] { return MainRoadGetResult().step == MAIN_ROAD_UPDATE; }));
    auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    Pump([&] { return std::chrono::steady_clock::now() > waitUntil; });
    EXPECT_EQ(EventTestGetContextCount(), 1u);
    EXPECT_EQ(MainRoadGetResult().step, uint32_t(MAIN_ROAD_UPDATE));
    EXPECT_GE(m_servers->Files().Connections(), 1u);
    InTurn([] { MainRoadCancel(); });
    Finish();
    MainRoadResult result = MainRoadGetResult();
    EXPECT_EQ(result.step, uint32_t(MAIN_ROAD_UPDATE));
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.error, 1u);
    EXPECT_TRUE(Has(RoadLines(), "update failed: error 1"));
    CheckArchive(false);
}

TEST_F(MainRoadTest, ASilentGameServerIsWaitedForUntilTheClientQuits) {
    Begin(OffFault::GAME_SILENT);
    ASSERT_TRUE(Pump([] { return MainRoadGetResult().step == MAIN_ROAD_PLAY; }));
    auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    ASSERT_FALSE(Pump(
        [&] {
            return std::chrono::steady_clock::now() > waitUntil && EventTestGetContextCount() == 0;
        },
        1500));
    EXPECT_EQ(MainRoadGetResult().step, uint32_t(MAIN_ROAD_PLAY));
    EventQuit();
    Finish();
    MainRoadResult result = MainRoadGetResult();
    EXPECT_EQ(result.step, uint32_t(MAIN_ROAD_PLAY));
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(Has(RoadLines(), "ended at the game step"));
    CheckArchive(true);
}

TEST_F(MainRoadTest, ASilentGameServerIsLeftOnCancel) {
    Begin(OffFault::GAME_SILENT);
    ASSERT_TRUE(Pump([] { return MainRoadGetResult().step == MAIN_ROAD_PLAY; }));
    InTurn([] { MainRoadCancel(); });
    Finish(); // the leave's close timer ends the connection the server keeps open
    EXPECT_EQ(MainRoadGetResult().step, uint32_t(MAIN_ROAD_DONE));
}

} // namespace
