// Connect-level tests of a channel-0 game module: the real client API connects the mission
// client to a loopback game server (`CMsgPeerServer`) that knows the mission client's
// rows, the connection's own rows and the module's; the module's context lives in its
// slot of the event context.
#pragma once

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliGame.h"
#include "Kv/Mission/Cli/MsCliMsg.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Net/Cli/KcTestUtil.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class CGameConnectTest : public kc_test::KcApiFixture {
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
        KcApiSetProtocol(KC_PROTOCOL_GAME, KcGameCmdGetProtocol());
        KcGameCmdTestResetRun();
        MissionMsgTablesRegister();
        uint32_t blockBytes;
        m_server =
            std::make_unique<CMsgPeerServer>(MsgGetKeyBlock(&blockBytes), MSG_PEER_SERVER_PRIVATE);
        AddRows(MissionMsgGetRecvDefs, MissionMsgGetSendDefs);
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

    // The module's slot and its rows on channel 0, on both sides.
    void AddModule(unsigned slot, PropCreateProc create, PropDestroyProc destroy,
                   void (*registerTables)(), const MsgRecvDef* (*recvDefs)(uint32_t*),
                   const MsgSendDef* (*sendDefs)(uint32_t*)) {
        PropRegisterCreateProc(slot, create);
        PropRegisterDestroyProc(slot, destroy);
        registerTables();
        AddRows(recvDefs, sendDefs);
    }

    // In the game thread's turn: the mission client starts a game and connects.
    static void ConnectGame() {
        FrameInitialize();
        MissionCliGameStart();
        MissionCliConnectTarget target = {};
        target.territory = 11;
        target.mission = 21;
        target.addr = kc_test::Addr(u"127.0.0.1", 1);
        target.key = 13;
        MissionCliConnect(target, 1);
    }
    static void EndGame() {
        MissionCliGameStop();
        FrameShutdown();
    }

    // Pumps the game thread, flushing the send queue, until the condition holds.
    bool Pump(const std::function<bool()>& cond) {
        return PumpUntil(
            [&cond] {
                if (MsgQueue* queue = KcApiGetMsgQueue())
                    MsgQueueFlush(queue);
                return cond();
            },
            20000);
    }
    // Pumps until the server closed the connection and the reset chain ran.
    bool PumpUntilDisconnected() {
        bool connected = true;
        return Pump([&] {
            InTurn([&] { connected = MissionCliIsPlayerConnected(); });
            return !connected;
        });
    }

    std::unique_ptr<CMsgPeerServer> m_server;
    CIoTestFolder m_folder{"gameconnect"};
    HArchive m_archive = nullptr;

private:
    void AddRows(const MsgRecvDef* (*recvDefs)(uint32_t*),
                 const MsgSendDef* (*sendDefs)(uint32_t*)) {
        uint32_t count = 0;
        const MsgRecvDef* recv = recvDefs(&count);
        m_server->AddSendDefs(recv, count);
        const MsgSendDef* send = sendDefs(&count);
        m_server->AddRecvDefs(send, count);
    }
};
