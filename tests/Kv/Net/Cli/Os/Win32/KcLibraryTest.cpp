// The login-client and Steam libraries through their signed stand-ins, fetched from
// a real data archive in a temporary folder: the login client's load, entry points
// and script-driven notifications, Steam's account log and keyboard provider, and
// the client API's start-up and shut-down around both.
#include "Base/Os/OsInput.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Kv/Net/Cli/KcTestUtil.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"
#include "Kv/Net/Cli/Os/Win32/KcDllTestEnv.h"
#include "Kv/Net/Cli/Os/Win32/KcSteam.h"
#include "support/LogCapture.h"

#include <wincrypt.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What a loaded stand-in recorded; empty when the library is not loaded.
std::string KcLibCalls(const wchar_t* module, const char* proc) {
    // GetModuleHandleW takes no reference of its own, so asking for the record never keeps a
    // library mapped that the code under test has already let go.
    HMODULE handle = GetModuleHandleW(module);
    FARPROC found = handle ? GetProcAddress(handle, proc) : nullptr;
    if (!found)
        return "";
    const char* (*calls)();
    // Copying the bits gives the typed pointer without a cast between unlike function types. The
    // text the call returns belongs to the library, so it is copied into a std::string at once,
    // before anything can unload the module.
    std::memcpy(&calls, &found, sizeof(calls));
    return calls();
}
std::string KcLibLoginCalls() {
    return KcLibCalls(L"KvLoginClient.dll", "KvStubLoginClientCalls");
}
std::string KcLibSteamCalls() {
    return KcLibCalls(L"steam_api.dll", "KvStubSteamCalls");
}

// The trusted test root, a default archive, and the libraries' files cleaned away.
class CKcLibEnv {
public:
    // The system version is pinned to 10 so that the login client's version check does not depend
    // on the machine. Only the script's path goes into the environment here; the file itself
    // appears when a test calls Script().
    CKcLibEnv() {
        EXPECT_TRUE(m_dll.Ready());
        KcLoginClientTestSetOsMajor(10);
        std::wstring script =
            reinterpret_cast<const wchar_t*>(m_dll.Folder().Path(u"script.txt").c_str());
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT", script.c_str());
        m_script = script;
    }
    // Both libraries are unloaded first, because Windows refuses to delete a DLL that is still
    // mapped. The body runs before the members are destroyed, so the archive and its folder still
    // exist while the unloads run.
    ~CKcLibEnv() {
        KcLoginClientUnload();
        KcSteamUnload();
        KcLoginClientTestSetOsMajor(0);
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT", nullptr);
        SetEnvironmentVariableW(L"KV_STEAM_STUB", nullptr);
        // The result is ignored on purpose: a test that never fetched one of the libraries has no
        // file to delete.
        for (const wchar_t* name : {L"KvLoginClient.dll", L"steam_api.dll"})
            DeleteFileW((TestProgramDir() + name).c_str());
    }
    CKcLibEnv(const CKcLibEnv&) = delete;
    CKcLibEnv& operator=(const CKcLibEnv&) = delete;

    void Put(uint32_t fileId, const wchar_t* stub) {
        std::string bytes = CKcDllTestEnv::Stub(stub);
        ASSERT_GT(bytes.size(), 1000u);
        m_dll.Put(fileId, bytes);
    }
    void PutLibraries() {
        Put(KC_DLL_ID_LOGIN_CLIENT, L"kv_stub_login_signed.dll");
        Put(KC_DLL_ID_STEAM, L"kv_stub_steam_signed.dll");
    }
    void Script(const std::string& text) {
        // CREATE_ALWAYS truncates, so a second script would replace the first instead of running
        // on from it.
        HANDLE file =
            CreateFileW(m_script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
        CloseHandle(file);
    }

private:
    CKcDllTestEnv m_dll{"kclib"};
    std::wstring m_script;
};

// A log capture made in a test body dies before m_env does, so the unloads in the environment's
// destructor never show up in a test's captured text.
class KcLibrary : public testing::Test {
protected:
    CKcLibEnv m_env;
};

// ---- Login client ----

TEST_F(KcLibrary, TheLoginClientIsLoadedAndInitialisedForTheDefaultPortal) {
    m_env.PutLibraries();
    CLogCapture log;
    // Starting from true makes the check below prove that a successful load writes the result
    // itself.
    bool failed = true;
    ASSERT_TRUE(KcLoginClientLoad(u"", &failed));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(KcLoginClientIsLoaded());
    // An empty address leads to the plain initialisation with 6112; the second half of the test
    // gives an address and gets the call with parameters instead.
    EXPECT_EQ(KcLibLoginCalls(), "PortalInitialize 6112\n");
    std::string text = log.Take();
    EXPECT_NE(text.find("Debug: Downloading Dll 376457 to KvLoginClient.dll"), std::string::npos)
        << text;
    KcLoginClientUnload();
    EXPECT_FALSE(KcLoginClientIsLoaded());
    EXPECT_FALSE(GetModuleHandleW(L"KvLoginClient.dll"));

    ASSERT_TRUE(KcLoginClientLoad(u"10.0.0.9", &failed));
    EXPECT_EQ(KcLibLoginCalls(), "PortalInitializeWithParams 1 0 10.0.0.9:6600 6600 kv1\n");
    std::wstring path = TestProgramDir() + L"KvLoginClient.dll";
    EXPECT_NE(log.Take().find("Perf: Using LoginClient DLL " +
                              LogTestNarrow(reinterpret_cast<const char16_t*>(path.c_str())) +
                              " with 1, 0, 10.0.0.9"),
              std::string::npos);
}

// One login drives the whole chain from inside the callback: the login notice asks for the account
// list, and the list notice with its one account asks for the token. Each item on an "on" line
// reads notification:status, with a value or token after it where there is one. The first login
// plays the first "on login" line and the second login plays the last.
TEST_F(KcLibrary, NotificationsFollowTheScriptOnTheCallingThread) {
    m_env.PutLibraries();
    m_env.Script("# a portal login with one game account\n"
                 "userid 00112233445566778899aabbccddeeff\n"
                 "accounts Solo\n"
                 "list 0102030405060708090a0b0c0d0e0f10\n"
                 "secondary 9\n"
                 "on login 1:0:77 0:0\n"
                 "on list 4:0\n"
                 "on token 2:0:f0e0d0c0b0a090807060504030201000\n"
                 "on login 0:42 1:0:5\n");
    bool failed;
    ASSERT_TRUE(KcLoginClientLoad(u"", &failed));
    struct Seen {
        DWORD thread;
        std::vector<std::string> notices;
    };
    // A lambda without captures is needed to pass as a plain function pointer, and such a lambda
    // can reach this record only if it has static storage.
    static Seen seen;
    // Assigned separately because a static initialiser runs just once per process; a repeated run
    // would otherwise keep the old notices.
    seen = {GetCurrentThreadId(), {}};
    KcLoginClientRegisterNotify(
        [](uint32_t notification, void* param, const KcPortalNotice* notice) {
            EXPECT_EQ(GetCurrentThreadId(), seen.thread);
            EXPECT_EQ(param, &seen);
            std::string text = std::to_string(notification) + ":" + std::to_string(notice->status);
            if (notification == PORTAL_NOTIFY_VALUE)
                text += ":" + std::to_string(notice->value);
            // The first name is read only when the count is not zero, so an empty list gives a
            // text ending in ":0".
            if (notification == PORTAL_NOTIFY_GAME_ACCOUNTS) {
                text += ":" + std::to_string(notice->accounts.count);
                if (notice->accounts.count)
                    text += ":" + LogTestNarrow(notice->accounts.names[0]);
            }
            if (notification == PORTAL_NOTIFY_GAME_TOKEN)
                text += ":" + std::to_string(notice->token[0]) + "-" +
                        std::to_string(notice->token[15]);
            // The notice is stored before any follow-up call. Those calls deliver their own
            // notices from within, so storing afterwards would record the chain back to front.
            seen.notices.push_back(text);
            // The next steps of a login, from inside the notification as the client takes them.
            if (notification == PORTAL_NOTIFY_LOGIN && notice->status == 0)
                KcLoginClientListGameAccounts();
            if (notification == PORTAL_NOTIFY_LOGIN && notice->status == 42)
                KcLoginClientCancelLogin(); // what follows in this login is dropped
            if (notification == PORTAL_NOTIFY_GAME_ACCOUNTS && notice->accounts.count == 1)
                KcLoginClientRequestGameToken(notice->accounts.names[0]);
        },
        &seen);
    KcLoginClientLogin(u"a@b.example", u"secret", u"zh-Hant");
    // The token text shows bytes 0 and 15 of the scripted value: 0xf0 is 240 and the last byte is
    // 0, hence "2:0:240-0". The vector is already complete when the login call returns, so nothing
    // has to be waited for.
    EXPECT_EQ(seen.notices, (std::vector<std::string>{"1:0:77", "0:0", "4:0:1:Solo", "2:0:240-0"}));
    uint8_t id[16];
    KcLoginClientGetUserId(id);
    // The id keeps the byte order of the script's hex text: the second pair, 11, is byte 1, and
    // the last pair, ff, is byte 15.
    EXPECT_EQ(id[1], 0x11);
    EXPECT_EQ(id[15], 0xFF);
    uint8_t record[16];
    KcLoginClientGetGameAccountList(record);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[15], 0x10);
    EXPECT_EQ(KcLoginClientLoginSecondaryAuth(u"123456", 3), 9u);

    seen.notices.clear();
    KcLoginClientLogin(u"a@b.example", u"again", nullptr);
    // The second login's script also holds 1:0:5, but the callback cancels on status 42, so only
    // the first of the two notices is seen.
    EXPECT_EQ(seen.notices, (std::vector<std::string>{"0:42"}));
    // Passwords are recorded as one star per character, six for "secret" and five for "again". The
    // null language of the second login shows as "-".
    EXPECT_EQ(KcLibLoginCalls(), "PortalInitialize 6112\n"
                                 "PortalRegisterNotify\n"
                                 "PortalLogin a@b.example ****** zh-Hant\n"
                                 "PortalListGameAccounts kv1\n"
                                 "PortalRequestGameToken kv1 Solo\n"
                                 "PortalGetUserId\n"
                                 "PortalGetGameAccountList\n"
                                 "PortalLoginSecondaryAuth 123456 3\n"
                                 "PortalLogin a@b.example ***** -\n"
                                 "PortalCancelLogin\n");
}

// Every refusal here returns false, and where the failed flag is checked it stays false: the
// feature is off, but start-up need not stop. Each step swaps a single condition, so the logged
// reason can be tied to it.
TEST_F(KcLibrary, ALoginClientThatCannotServeIsLeftOff) {
    // Too old a system: nothing is even fetched. The first entry point missing in a
    // library is named.
    m_env.PutLibraries();
    CLogCapture log;
    bool failed = true;
    KcLoginClientTestSetOsMajor(5);
    EXPECT_FALSE(KcLoginClientLoad(u"", &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(GetFileAttributesW((TestProgramDir() + L"KvLoginClient.dll").c_str()),
              INVALID_FILE_ATTRIBUTES);
    std::string text = log.Take();
    EXPECT_NE(text.find("Error: LoginClient not supported on this version of Windows (5)"),
              std::string::npos);
    EXPECT_EQ(text.find("Downloading"), std::string::npos);

    KcLoginClientTestSetOsMajor(6);
    m_env.Put(KC_DLL_ID_LOGIN_CLIENT, L"kv_stub_steam_signed.dll");
    EXPECT_FALSE(KcLoginClientLoad(u"", &failed));
    EXPECT_NE(log.Take().find("Error: LoginClient function PortalInitialize not found in DLL"),
              std::string::npos);
    EXPECT_FALSE(GetModuleHandleW(L"KvLoginClient.dll"));

    // The proper library is back in the archive, so only the malformed address can make this load
    // fail. The module must be released again even though all its entry points were found.
    m_env.Put(KC_DLL_ID_LOGIN_CLIENT, L"kv_stub_login_signed.dll");
    EXPECT_FALSE(KcLoginClientLoad(u"not an address", &failed));
    EXPECT_FALSE(KcLoginClientIsLoaded());
    EXPECT_FALSE(GetModuleHandleW(L"KvLoginClient.dll"));

    m_env.Put(KC_DLL_ID_LOGIN_CLIENT, L"kv_stub_login.dll"); // not signed
    EXPECT_FALSE(KcLoginClientLoad(u"", &failed));
    EXPECT_FALSE(failed);
    EXPECT_NE(log.Take().find("not verified"), std::string::npos);
    EXPECT_FALSE(GetModuleHandleW(L"KvLoginClient.dll"));
}

// ---- Steam ----

struct KcLibInput {
    std::vector<OsMsg> msgs;
    static void Proc(const OsMsg* msg, void* context) {
        static_cast<KcLibInput*>(context)->msgs.push_back(*msg);
    }
};

TEST_F(KcLibrary, SteamLogsTheAccountAndOffersItsKeyboard) {
    m_env.PutLibraries();
    // The settings must be in the environment before the load that uses them. Each dlc item is
    // id:name:available, and the account's low 32 bits, 5, are what the log shows as [U:1:5].
    SetEnvironmentVariableW(L"KV_STEAM_STUB", L"id=0x0110000100000005;persona=Ana;app=480;"
                                              L"dlc=1001:Extra:1,1002:More:0;osk=1;show=1");
    CLogCapture log;
    bool failed = true;
    ASSERT_TRUE(KcSteamLoad(&failed));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(KcSteamIsLoaded());
    std::string text = log.Take();
    for (const char* line :
         {"Debug: Downloading Dll 381477 to steam_api.dll\n", "Perf: Steam Account Id [U:1:5]\n",
          "Perf: User Ana; Steam App Id 480\n", "Perf: DLC 0: app 1001 \"Extra\" available\n",
          "Perf: DLC 1: app 1002 \"More\" not available\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(KcLibSteamCalls(),
              "Init SteamUtils010,SteamNetworkingUtils004,STEAMAPPS_INTERFACE_VERSION008,"
              "SteamUser023,SteamFriends017\n"
              "FindOrCreate 7 SteamUser023\n"
              "FindOrCreate 0 SteamUtils010\n"
              "FindOrCreate 7 SteamFriends017\n"
              "FindOrCreate 7 STEAMAPPS_INTERFACE_VERSION008\n"
              "RegisterCallback 738\n");

    // The array holds two corners, while Steam is given a corner and a size. 310 - 10.5 = 299.5 is
    // cut to 299 and 10.5 to 10, which gives the "10 20 299 100" checked below.
    const float rect[4] = {10.5f, 20.0f, 310.0f, 120.0f};
    EXPECT_TRUE(OsInputOskShow(rect));
    EXPECT_TRUE(OsInputOskShow(rect)); // already shown: Steam is not asked again
    KcLibInput input;
    OsInputPollProviders(KcLibInput::Proc, &input);
    EXPECT_TRUE(input.msgs.empty());
    using DismissProc = void (*)();
    FARPROC found =
        GetProcAddress(GetModuleHandleW(L"steam_api.dll"), "KvStubSteamDismissKeyboard");
    ASSERT_TRUE(found);
    DismissProc dismiss;
    std::memcpy(&dismiss, &found, sizeof(dismiss));
    // Dismissing queues the news; the OSK_CLOSED message is handed over by the next poll, exactly
    // once.
    dismiss();
    OsInputPollProviders(KcLibInput::Proc, &input);
    ASSERT_EQ(input.msgs.size(), 1u);
    OsMsg closed = {};
    closed.type = OS_MSG_OSK_CLOSED;
    // The whole record is compared with a zeroed one, so every field except the type must be zero.
    EXPECT_EQ(std::memcmp(&input.msgs[0], &closed, sizeof(closed)), 0);
    // Once closed, the keyboard may be requested again. This is the second ShowKeyboard line in
    // the record; the repeated request above added none.
    EXPECT_TRUE(OsInputOskShow(rect));

    // Keep the library mapped to read what the unload did.
    HMODULE held = LoadLibraryW((TestProgramDir() + L"steam_api.dll").c_str());
    ASSERT_TRUE(held);
    KcSteamUnload();
    EXPECT_FALSE(KcSteamIsLoaded());
    EXPECT_FALSE(OsInputOskShow(rect));
    // The record is copied out before FreeLibrary drops the last reference and unmaps the module.
    // The callback must be unregistered before Shutdown.
    std::string calls = KcLibSteamCalls();
    FreeLibrary(held);
    EXPECT_NE(calls.find("RegisterCallback 738\n"
                         "ShowKeyboard 0 10 20 299 100\n"
                         "ShowKeyboard 0 10 20 299 100\n"
                         "UnregisterCallback 738\n"
                         "Shutdown\n"),
              std::string::npos)
        << calls;
    EXPECT_FALSE(GetModuleHandleW(L"steam_api.dll"));
}

TEST_F(KcLibrary, SteamWithoutDlcOrKeyboardAndSteamThatWillNotStart) {
    m_env.PutLibraries();
    SetEnvironmentVariableW(L"KV_STEAM_STUB", L"id=0x0110000100000005;osk=0;show=1");
    CLogCapture log;
    bool failed;
    ASSERT_TRUE(KcSteamLoad(&failed));
    EXPECT_NE(log.Take().find("Perf: No DLC\n"), std::string::npos);
    const float rect[4] = {0, 0, 100, 50};
    EXPECT_FALSE(OsInputOskShow(rect)); // not on this device
    KcSteamUnload();

    SetEnvironmentVariableW(L"KV_STEAM_STUB", L"init=1");
    EXPECT_FALSE(KcSteamLoad(&failed));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(KcSteamIsLoaded());
    EXPECT_NE(
        log.Take().find("Error: Failed to initialize Steam - KV probably not launched from Steam"),
        std::string::npos);
    EXPECT_FALSE(GetModuleHandleW(L"steam_api.dll"));
    EXPECT_FALSE(OsInputOskShow(rect));

    m_env.Put(KC_DLL_ID_STEAM, L"kv_stub_login_signed.dll");
    EXPECT_FALSE(KcSteamLoad(&failed));
    EXPECT_NE(log.Take().find("Error: Steam function SteamInternal_SteamAPI_Init not found in DLL"),
              std::string::npos);
    EXPECT_FALSE(GetModuleHandleW(L"steam_api.dll"));
}

// ---- The client API around both ----

class KcApiLibraries : public kc_test::KcApiFixture {
protected:
    // The base set-up must already see the switch, so it is cleared before the call and not after.
    // m_env is built before SetUp and destroyed after TearDown, so the environment outlasts the
    // API.
    void SetUp() override {
        m_librariesOff = false;
        KcApiFixture::SetUp();
    }
    CKcLibEnv m_env;
};

TEST_F(KcApiLibraries, StartUpLoadsBothAndShutDownCleansUpBeforeUnloading) {
    m_env.PutLibraries();
    StartApi(6112);
    ASSERT_TRUE(KcLoginClientIsLoaded());
    ASSERT_TRUE(KcSteamIsLoaded());
    // Two cancels are issued but only the one for the login reaches the library, so the record
    // grows by a single PortalCancelLogin.
    InTurn([] {
        KcApiCancel(TRANS_TYPE_CHANGE_EMAIL);
        KcApiCancel(TRANS_TYPE_LOGIN);
    });
    EXPECT_EQ(KcLibLoginCalls(), "PortalInitialize 6112\nPortalCancelLogin\n");
    // The extra references keep both modules mapped after the API has dropped its own; without
    // them the shut-down calls could not be read back.
    HMODULE heldLogin = LoadLibraryW((TestProgramDir() + L"KvLoginClient.dll").c_str());
    HMODULE heldSteam = LoadLibraryW((TestProgramDir() + L"steam_api.dll").c_str());
    EventQuit();
    PumpUntil([] { return EventTestGetContextCount() == 0; }, 5000);
    EXPECT_FALSE(KcLoginClientIsLoaded());
    EXPECT_FALSE(KcSteamIsLoaded());
    std::string login = KcLibLoginCalls();
    std::string steam = KcLibSteamCalls();
    FreeLibrary(heldLogin);
    FreeLibrary(heldSteam);
    // Clean-up has to start before the portal is destroyed, and both must happen before the
    // library is let go.
    EXPECT_EQ(login,
              "PortalInitialize 6112\nPortalCancelLogin\nPortalStartCleanup\nPortalDestroy\n");
    EXPECT_NE(steam.find("Shutdown\n"), std::string::npos);
}

// Nothing was put into the archive, so both loads find no library; the API must start all the
// same.
TEST_F(KcApiLibraries, AbsentLibrariesLeaveTheirFeaturesOff) {
    StartApi(6112);
    EXPECT_FALSE(KcLoginClientIsLoaded());
    EXPECT_FALSE(KcSteamIsLoaded());
    EXPECT_TRUE(ParamGetFlag(PARAM_FLAG_FQDN)); // start-up went on
}

} // namespace
