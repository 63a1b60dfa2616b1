// The view-focus rule end to end: a loopback game server tells the map through the real
// client API and connection, and the game-UI API reads the mission and character clients
// it reached.
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Ui/Game/GmApi.h"

#include "Engine/Agent/Agent.h"
#include "support/GameMsgTest.h"
#include "support/Os/Win32/GameConnectTest.h"

class GmFocusConnectTest : public CGameConnectTest {
protected:
    void SetUp() override {
        CGameConnectTest::SetUp();
        AgentContextRegister();
        AddModule(PROP_SLOT_CHAR_CLI, CharCliContextCreate, CharCliContextDestroy,
                  CharMsgTablesRegister, CharMsgGetRecvDefs, CharMsgGetSendDefs);
    }
    // The map told (0x198): the own player 7, mission 30, an explorable map.
    void Serve(uint32_t observer) {
        m_server->SetScript({MsgPeerStep::Expect(1), // the client report
                             MsgPeerStep::Send(gm_test::MsgRecord(0x198).Word(7).Word(30).Word(1)
                                                   .Word(1).Word(0).Word(observer).Get()),
                             MsgPeerStep::Silence(200), MsgPeerStep::Close()});
        ASSERT_TRUE(m_server->Start());
        StartApi(m_server->Port());
        InTurn(ConnectGame);
        bool told = false;
        ASSERT_TRUE(Pump([&] {
            InTurn([&] { told = MissionCliGetPlayerId() == 7; });
            return told;
        }));
    }
    void Finish() {
        ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
        ASSERT_TRUE(PumpUntilDisconnected());
        InTurn(EndGame);
    }
};

TEST_F(GmFocusConnectTest, TheToldOwnPlayerTakesTheViewAndOthersDoNot) {
    Serve(0);
    InTurn([] {
        EXPECT_FALSE(MissionCliIsObserver());
        EXPECT_TRUE(GmPlayerCanFocusView(7));
        EXPECT_FALSE(GmPlayerCanFocusView(12)) << "no controlled character: not dead";
    });
    Finish();
}

TEST_F(GmFocusConnectTest, AnObserverFocusesAnyPlayer) {
    Serve(1);
    InTurn([] {
        EXPECT_TRUE(MissionCliIsObserver());
        EXPECT_TRUE(GmPlayerCanFocusView(12));
    });
    Finish();
}
