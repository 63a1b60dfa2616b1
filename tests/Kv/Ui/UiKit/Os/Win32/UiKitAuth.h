// The UI test kit's auth half (Windows): a screen on the kit talks to the real client API,
// which talks to the stand-in login-client library (kv_stub_login.dll, src/Stub/LoginClient)
// and to msgpeer speaking the auth server's side of channel 3 over loopback.
//
// `CUiKitAuth` (a member of a UiKitTest fixture; Up() in SetUp before the kit's, Down() in
// TearDown after it: the event loop's test state starts and ends with no context, and the
// kit's per-thread context counts as one):
//   Start(peerScript, stubScript)  the peer's steps (kc_test::PeerMsg builds the server's
//                                  messages), the stand-in's script (its "on" lines, see
//                                  StubLoginClient.cpp), then the client API on its own
//                                  event context, connected to the peer
//   Turn()                         one turn of that context; the application events it
//                                  posted reach the frames as frame message 66, as the UI
//                                  root relays them
//   Pump(cond)                     turns until cond holds (false after 20 s)
//   Sent(id)                       the client's channel-3 messages with this id
//   Relayed(code)                  how many events of the code reached the frames
//   StubCalls()                    the stand-in library's call log, one call a line
//                                  (passwords as their length in '*')
//   Finish()                       turns until the peer's script has ended; false when
//                                  it failed (Server().Error() says how)
//   Server()                       the peer
// The login transaction gets id UI_KIT_AUTH_LOGIN_TRANS. Each turn runs on the test thread
// with the event context's own per-thread context, and the kit's is set back after it.
#pragma once

#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Kv/Net/Cli/Os/Win32/KcAuthPeerMsg.h"
#include "Kv/Net/Cli/Os/Win32/KcAuthTestUtil.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameObject.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t UI_KIT_AUTH_LOGIN_TRANS = 101;

class CUiKitAuth : public kc_test::KcApiFixture {
public:
    void TestBody() override {}

    void Up() {
        KcApiFixture::SetUp();
        KcApiSetProtocol(KC_PROTOCOL_AUTH, KcAuthCmdGetProtocol());
        uint32_t blockBytes;
        m_server =
            std::make_unique<CMsgPeerServer>(MsgGetKeyBlock(&blockBytes), MSG_PEER_SERVER_PRIVATE);
        const MsgSendDef* send;
        const MsgRecvDef* recv;
        uint32_t sendCount, recvCount;
        KcAuthCmdTestGetTables(&send, &sendCount, &recv, &recvCount);
        m_server->AddSendDefs(recv, recvCount);
        m_server->AddRecvDefs(send, sendCount);
        m_relayed = 0;
        ResetAccount();
    }
    void Down() {
        PropContext* kit = PropContextGet();
        PropContextSet(nullptr);
        KcApiFixture::TearDown();
        PropContextSet(kit);
        m_server.reset();
        KcLoginClientUnload();
        if (m_stub)
            FreeLibrary(m_stub);
        m_stub = nullptr;
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT", nullptr);
        if (!m_scriptPath.empty())
            DeleteFileW(m_scriptPath.c_str());
        ResetAccount();
    }

    void Start(std::vector<MsgPeerStep> peer, const std::string& stubScript) {
        ASSERT_TRUE(BindStub(stubScript));
        KcApiTestSetTransCounter(UI_KIT_AUTH_LOGIN_TRANS - 1);
        m_server->SetScript(std::move(peer));
        ASSERT_TRUE(m_server->Start());
        {
            std::lock_guard<std::mutex> guard(kc_test::L().lock);
            kc_test::L().addrs = {kc_test::Addr(u"127.0.0.1", m_server->Port())};
        }
        PropContext* kit = PropContextGet();
        PropContextSet(nullptr); // a context is made, and runs, on a thread without one
        StartApi(6112);
        PropContextSet(kit);
    }
    void Turn() {
        PropContext* kit = PropContextGet();
        if (MsgQueue* queue = KcApiGetMsgQueue())
            MsgQueueFlush(queue);
        PropContextSet(nullptr);
        KcApiFixture::Turn();
        PropContextSet(kit);
        Relay();
    }
    bool Pump(const std::function<bool()>& cond, uint32_t ms = 20000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Turn();
            if (cond())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::vector<std::vector<uint8_t>> Sent(uint32_t id) {
        std::vector<std::vector<uint8_t>> out;
        for (const std::vector<uint8_t>& msg : m_server->Received()) {
            uint32_t word = 0;
            if (msg.size() >= 4)
                std::memcpy(&word, msg.data(), 4);
            if (word == id)
                out.push_back(msg);
        }
        return out;
    }
    size_t Relayed(uint32_t code) const {
        size_t count = 0;
        for (size_t i = 0; i < m_relayed; ++i)
            count += s_events()[i].code == code;
        return count;
    }
    std::string StubCalls() const {
        using CallsProc = const char* (*)();
        auto calls = m_stub ? reinterpret_cast<CallsProc>(reinterpret_cast<void*>(
                                  GetProcAddress(m_stub, "KvStubLoginClientCalls")))
                            : nullptr;
        return calls ? calls() : "";
    }
    CMsgPeerServer& Server() { return *m_server; }
    // Turns until the peer's script has run to its end; false when it failed (Server().Error()).
    bool Finish(uint32_t ms = 15000) {
        return Pump([this] { return m_server->Wait(0); }, ms);
    }

private:
    static void ResetAccount() {
        KcApiAccountSetName(u"");
        KcApiAccountTestSetLoginStatus(0);
        KcApiAccountReset();
    }
    // The stand-in library from beside the test program, bound as the client API binds a
    // loaded one (the loader's fetch and signature checks are the library tests' part).
    bool BindStub(const std::string& script) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_scriptPath =
            std::wstring(temp) + L"uikit-login-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        if (FILE* file = _wfopen(m_scriptPath.c_str(), L"wb")) {
            std::fwrite(script.data(), 1, script.size(), file);
            std::fclose(file);
        }
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT", m_scriptPath.c_str());
        m_stub = LoadLibraryW(L"kv_stub_login.dll");
        EXPECT_TRUE(m_stub) << "kv_stub_login.dll beside the test program";
        if (!m_stub)
            return false;
        void (*entries[KC_PORTAL_ENTRY_POINTS])() = {};
        for (uint32_t i = 0; i < KC_PORTAL_ENTRY_POINTS; ++i) {
            entries[i] = reinterpret_cast<void (*)()>(
                reinterpret_cast<void*>(GetProcAddress(m_stub, KC_PORTAL_ENTRY_NAMES[i])));
            EXPECT_TRUE(entries[i]) << KC_PORTAL_ENTRY_NAMES[i];
        }
        static_assert(sizeof(entries) == sizeof(KcPortalApi));
        std::memcpy(&m_api, entries, sizeof(m_api));
        return KcLoginClientBind(&m_api, u"kv_stub_login.dll", u"");
    }
    // The events the last turns posted, to every frame that subscribed to message 66.
    void Relay() {
        for (; m_relayed < s_events().size(); ++m_relayed) {
            const kc_test::AppEvent& event = s_events()[m_relayed];
            FrameAppEventMsg msg = {event.source, event.code, uint32_t(event.data.size()),
                                    event.data.empty() ? nullptr : event.data.data()};
            FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &msg, nullptr);
        }
    }

    std::unique_ptr<CMsgPeerServer> m_server;
    HMODULE m_stub = nullptr;
    KcPortalApi m_api = {};
    std::wstring m_scriptPath;
    size_t m_relayed = 0;
};
