// The cinematic client over a loopback game server through the real client API: the
// server's pieces build a script on channel 0 beside the mission client's rows, the
// skip request reaches the server, and the server's close ends the cut-scene through
// the mission client's reset chain.
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Cinematic/Cli/CiCliMsg.h"
#include "Kv/Cinematic/Cli/CiCliScript.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliGame.h"
#include "Kv/Mission/Cli/MsCliMsg.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Engine/Agent/Agent.h"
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

// The unpacked 0x103 record: id, byte count, 1,024 bytes.
std::vector<uint8_t> CiConnPiece(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out(8 + 1024, 0);
    const uint32_t head[2] = {0x103, uint32_t(bytes.size())};
    std::memcpy(out.data(), head, 8);
    std::copy(bytes.begin(), bytes.end(), out.begin() + 8);
    return out;
}

std::vector<uint8_t> CiConnWord(uint32_t id) {
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &id, 4);
    return out;
}

} // namespace

class CiCliConnectTest : public kc_test::KcApiFixture {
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
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CINEMATIC_CLI, CinematicCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CINEMATIC_CLI, CinematicCliContextDestroy);
        KcApiSetProtocol(KC_PROTOCOL_GAME, KcGameCmdGetProtocol());
        KcGameCmdTestResetRun();
        MissionMsgTablesRegister();
        CinematicMsgTablesRegister();
        uint32_t blockBytes;
        m_server =
            std::make_unique<CMsgPeerServer>(MsgGetKeyBlock(&blockBytes), MSG_PEER_SERVER_PRIVATE);
        uint32_t count = 0;
        const MsgRecvDef* recv = MissionMsgGetRecvDefs(&count);
        m_server->AddSendDefs(recv, count);
        const MsgSendDef* send = MissionMsgGetSendDefs(&count);
        m_server->AddRecvDefs(send, count);
        recv = CinematicMsgGetRecvDefs(&count);
        m_server->AddSendDefs(recv, count);
        send = CinematicMsgGetSendDefs(&count);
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
    CIoTestFolder m_folder{"ciconnect"};
    HArchive m_archive = nullptr;
};

TEST_F(CiCliConnectTest, AServersCutSceneRunsUntilTheConnectionEnds) {
    // Header 0, then statement 1 on track 1 at 0 ms.
    const std::vector<uint8_t> script = {0, 1, 1, 0, 0, 0, 0, 7, 0, 0, 0};
    m_server->SetScript({MsgPeerStep::Expect(1), // the client report
                         MsgPeerStep::Send(CiConnPiece({script.begin(), script.begin() + 5})),
                         MsgPeerStep::Send(CiConnPiece({script.begin() + 5, script.end()})),
                         MsgPeerStep::Send(CiConnPiece({})), MsgPeerStep::Send(CiConnWord(0x102)),
                         MsgPeerStep::Expect(2), // and the skip request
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
    bool playing = false;
    ASSERT_TRUE(Pump([&] {
        InTurn([&] {
            const CinematicScript* running = ICiCliGet()->script;
            playing = running && (running->Flags() & CINE_FLAG_PLAYING);
        });
        return playing;
    }));
    InTurn([] {
        ASSERT_EQ(ICiCliGet()->script->Statements().Count(), 1u);
        EXPECT_EQ(ICiCliGet()->script->Statements()[0].a.u, 7u);
        CinematicCliSendSkip();
    });
    ASSERT_TRUE(Pump([&] { return m_server->Received().size() >= 2; })); // the send queue's flush
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    const std::vector<std::vector<uint8_t>> got = m_server->Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], CiConnWord(0x62));
    // The server's close runs the mission client's reset chain.
    ASSERT_TRUE(Pump([&] {
        InTurn([&] { playing = CinematicCliIsRunning(); });
        return !playing;
    }));
    InTurn([] {
        MissionCliGameStop();
        FrameShutdown();
    });
}
