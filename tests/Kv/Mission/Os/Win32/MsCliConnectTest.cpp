// The mission client against a loopback game server through the real client API: its
// connect reaches the server, the connect result marks the player connected, the map
// told leads to the language announcement on the wire, the server's close resets.
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliGame.h"
#include "Kv/Mission/Cli/MsCliMsg.h"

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
#include <vector>

namespace {

std::vector<uint8_t> MsConnWords(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.begin(), out.size());
    return out;
}

} // namespace

class MsCliConnectTest : public kc_test::KcApiFixture {
protected:
    void SetUp() override {
        // The disconnect deletes the reconnect record from the default archive.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        KcApiFixture::SetUp();
        PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
        KcApiSetProtocol(KC_PROTOCOL_GAME, KcGameCmdGetProtocol());
        KcGameCmdTestResetRun();
        MissionMsgTablesRegister();
        uint32_t blockBytes;
        m_server =
            std::make_unique<CMsgPeerServer>(MsgGetKeyBlock(&blockBytes), MSG_PEER_SERVER_PRIVATE);
        uint32_t count = 0;
        const MsgRecvDef* recv = MissionMsgGetRecvDefs(&count);
        m_server->AddSendDefs(recv, count);
        const MsgSendDef* send = MissionMsgGetSendDefs(&count);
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
    CIoTestFolder m_folder{"msconnect"};
    HArchive m_archive = nullptr;
};

TEST_F(MsCliConnectTest, AConnectReachesTheServerAndTheMapToldIsAnsweredWithTheLanguages) {
    m_server->SetScript({MsgPeerStep::Expect(1), // the client report
                         MsgPeerStep::Send(MsConnWords({0x198, 7, 21, 0, 3, 2, 0})),
                         MsgPeerStep::Expect(2), // the announcement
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
    bool connected = false, told = false;
    ASSERT_TRUE(Pump([&] {
        InTurn([&] {
            connected = MissionCliIsPlayerConnected();
            told = MissionCliGetMission() == 21;
        });
        return connected && told;
    }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    const std::vector<std::vector<uint8_t>> got = m_server->Received();
    ASSERT_EQ(got.size(), 2u);
    uint32_t words[3] = {};
    ASSERT_EQ(got[1].size(), sizeof(words));
    std::memcpy(words, got[1].data(), sizeof(words)); // {id, text, audio}
    EXPECT_EQ(words[0], 0x90u);
    EXPECT_EQ(words[1], 0u); // no preferences installed: language 0
    InTurn([] {
        EXPECT_EQ(MissionCliGetPlayerId(), 7u);
        EXPECT_EQ(MissionCliGetDistrict(), 3);
    });
    // The server's end: the disconnect resets the module.
    ASSERT_TRUE(Pump([&] {
        InTurn([&] { connected = MissionCliIsPlayerConnected(); });
        return !connected;
    }));
    InTurn([] {
        EXPECT_EQ(MissionCliGetMission(), 877u);
        EXPECT_EQ(MissionCliGetPlayedMission(), 21u);
        MissionCliGameStop();
        FrameShutdown();
    });
}
