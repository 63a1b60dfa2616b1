// The mission client against a loopback game server through the real client API: its
// connect reaches the server, the connect result marks the player connected, the map
// told leads to the language announcement on the wire, the server's close resets.
#include "support/GameMsgTest.h"
#include "support/Os/Win32/GameConnectTest.h"

#include <cstring>
#include <vector>

// The disconnect deletes the reconnect record from the fixture's default archive.
class MsCliConnectTest : public CGameConnectTest {};

TEST_F(MsCliConnectTest, AConnectReachesTheServerAndTheMapToldIsAnsweredWithTheLanguages) {
    using gm_test::MsgRecord;
    m_server->SetScript(
        {MsgPeerStep::Expect(1), // the client report
         MsgPeerStep::Send(MsgRecord(0x198).Word(7).Word(21).Word(0).Word(3).Word(2).Word(0).Get()),
         MsgPeerStep::Expect(2), // the announcement
         MsgPeerStep::Silence(200), MsgPeerStep::Close()});
    ASSERT_TRUE(m_server->Start());
    StartApi(m_server->Port());
    InTurn(ConnectGame);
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
    ASSERT_TRUE(PumpUntilDisconnected());
    InTurn([] {
        EXPECT_EQ(MissionCliGetMission(), 877u);
        EXPECT_EQ(MissionCliGetPlayedMission(), 21u);
        EndGame();
    });
}
