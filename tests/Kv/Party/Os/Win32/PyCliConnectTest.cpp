// The party client against a loopback game server through the real client API: the
// server's messages build the own party and its battle, and the client's 0xa3 reaches the
// server through the real sender with the player's text cut to the field.
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliGame.h"
#include "Kv/Mission/Cli/MsCliMsg.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Party/Cli/PyCliMsg.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Net/Cli/KcTestUtil.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// An unpacked server message: 32-bit words, then an optional text buffer.
std::vector<uint8_t> PyConnMsg(std::initializer_list<uint32_t> words, const std::u16string& text = {},
                               uint32_t chars = 0, std::initializer_list<uint32_t> after = {}) {
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.begin(), out.size());
    if (chars) {
        std::vector<char16_t> buffer(chars, 0);
        std::copy(text.begin(), text.end(), buffer.begin());
        const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
        out.insert(out.end(), p, p + 2 * chars);
    }
    const size_t at = out.size();
    out.resize(at + after.size() * 4);
    std::memcpy(out.data() + at, after.begin(), after.size() * 4);
    return out;
}

} // namespace

class PyCliConnectTest : public kc_test::KcApiFixture {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        KcApiFixture::SetUp();
        PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_PARTY_CLI, PartyCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_PARTY_CLI, PartyCliContextDestroy);
        KcApiSetProtocol(KC_PROTOCOL_GAME, KcGameCmdGetProtocol());
        KcGameCmdTestResetRun();
        MissionMsgTablesRegister();
        PartyMsgTablesRegister();
        uint32_t blockBytes;
        m_server =
            std::make_unique<CMsgPeerServer>(MsgGetKeyBlock(&blockBytes), MSG_PEER_SERVER_PRIVATE);
        uint32_t count = 0;
        const MsgRecvDef* recv = MissionMsgGetRecvDefs(&count);
        m_server->AddSendDefs(recv, count);
        const MsgSendDef* send = MissionMsgGetSendDefs(&count);
        m_server->AddRecvDefs(send, count);
        recv = PartyMsgGetRecvDefs(&count);
        m_server->AddSendDefs(recv, count);
        send = PartyMsgGetSendDefs(&count);
        m_server->AddRecvDefs(send, count);
        const MsgSendDef* ownSend;
        const MsgRecvDef* ownRecv;
        uint32_t ownSendCount, ownRecvCount;
        KcGameCmdTestGetTables(&ownSend, &ownSendCount, &ownRecv, &ownRecvCount);
        m_server->AddRecvDefs(ownSend, ownSendCount);
        m_server->AddRecvDefs(KcGameCmdTestGetReportDef(), 1);
        m_server->AddSendDefs(ownRecv, ownRecvCount);
    }
    void TearDown() override {
        KcApiFixture::TearDown();
        MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr);
        m_server.reset();
        KcApiSetProtocol(KC_PROTOCOL_GAME, nullptr);
        HandleClose(m_archive);
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
    }
    bool Pump(const std::function<bool()>& cond) {
        return PumpUntil(
            [&cond] {
                if (MsgQueue* queue = KcApiGetMsgQueue())
                    MsgQueueFlush(queue);
                return cond();
            },
            20000);
    }

    std::unique_ptr<CMsgPeerServer> m_server;
    CIoTestFolder m_folder{"pyconnect"};
    HArchive m_archive = nullptr;
};

TEST_F(PyCliConnectTest, TheServerBuildsThePartyAndTheBattleTextArrivesCut) {
    m_server->SetScript({MsgPeerStep::Expect(1), // the client report
                         MsgPeerStep::Send(PyConnMsg({0x1d1, 5})),
                         MsgPeerStep::Send(PyConnMsg({0x1ca, 5, 10, 1})),
                         MsgPeerStep::Send(PyConnMsg({0x1ca, 5, 11, 0})),
                         MsgPeerStep::Send(PyConnMsg({0x1d2, 5})),
                         MsgPeerStep::Send(PyConnMsg({0x1b1, 5, 1})),
                         MsgPeerStep::Send(PyConnMsg({0x1b8})),
                         MsgPeerStep::Send(PyConnMsg({0x1b2, 3, 1}, u"Arena", 32, {7, 8, 0})),
                         MsgPeerStep::Expect(2), // 0xa3
                         MsgPeerStep::Silence(200), MsgPeerStep::Close()});
    ASSERT_TRUE(m_server->Start());
    StartApi(m_server->Port());
    InTurn([] {
        FrameInitialize();
        MissionCliGameStart();
        MissionCliConnectTarget target = {};
        target.territory = 11;
        target.mission = 21;
        target.addr = kc_test::Addr(u"127.0.0.1", 1);
        target.key = 13;
        MissionCliConnect(target, 1);
    });
    bool ready = false;
    ASSERT_TRUE(Pump([&] {
        InTurn([&] { ready = PartyCliIsFlag40() && PartyCliBattleGet(3); });
        return ready;
    }));
    InTurn([] {
        EXPECT_EQ(PartyCliGetOwnPartyId(), 5u);
        EXPECT_EQ(PartyCliGetPlayerCount(0), 2u);
        EXPECT_TRUE(PartyCliIsLeader());
        EXPECT_TRUE(PartyCliIsMembershipLocked());
        const std::u16string text(64, u'x');
        PartyCliEnterBattle(3, text.c_str());
    });
    ASSERT_TRUE(Pump([&] { return m_server->Received().size() >= 2; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    const std::vector<std::vector<uint8_t>> got = m_server->Received();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[1].size(), 8u + 128u); // {id, index, text[64]}
    uint32_t words[2];
    std::memcpy(words, got[1].data(), sizeof(words));
    EXPECT_EQ(words[0], 0xa3u);
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(got[1].data() + 8)),
              std::u16string(63, u'x'));
    bool connected = true;
    ASSERT_TRUE(Pump([&] {
        InTurn([&] { connected = MissionCliIsPlayerConnected(); });
        return !connected;
    }));
    InTurn([] {
        // The reset chain reached the party client.
        EXPECT_EQ(PartyCliGetOwnPartyId(), 0u);
        EXPECT_FALSE(PartyCliIsMembershipLocked());
        MissionCliGameStop();
        FrameShutdown();
    });
}
