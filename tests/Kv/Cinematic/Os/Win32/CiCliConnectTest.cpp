// The cinematic client over a loopback game server through the real client API: the
// server's pieces build a script on channel 0 beside the mission client's rows, the
// skip request reaches the server, and the server's close ends the cut-scene through
// the mission client's reset chain.
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Cinematic/Cli/CiCliMsg.h"
#include "Kv/Cinematic/Cli/CiCliScript.h"

#include "Engine/Agent/Agent.h"
#include "support/GameMsgTest.h"
#include "support/Os/Win32/GameConnectTest.h"

#include <vector>

namespace {

// The unpacked 0x103 record: id, byte count, 1,024 bytes.
std::vector<uint8_t> CiConnPiece(std::vector<uint8_t> bytes) {
    const uint32_t count = uint32_t(bytes.size());
    bytes.resize(1024);
    return gm_test::MsgRecord(0x103).Word(count).Bytes(bytes.data(), bytes.size()).Get();
}

} // namespace

class CiCliConnectTest : public CGameConnectTest {
protected:
    void SetUp() override {
        CGameConnectTest::SetUp();
        AgentContextRegister();
        AddModule(PROP_SLOT_CINEMATIC_CLI, CinematicCliContextCreate, CinematicCliContextDestroy,
                  CinematicMsgTablesRegister, CinematicMsgGetRecvDefs, CinematicMsgGetSendDefs);
    }
};

TEST_F(CiCliConnectTest, AServersCutSceneRunsUntilTheConnectionEnds) {
    using gm_test::MsgRecord;
    // Header 0, then statement 1 on track 1 at 0 ms.
    const std::vector<uint8_t> script = {0, 1, 1, 0, 0, 0, 0, 7, 0, 0, 0};
    m_server->SetScript({MsgPeerStep::Expect(1), // the client report
                         MsgPeerStep::Send(CiConnPiece({script.begin(), script.begin() + 5})),
                         MsgPeerStep::Send(CiConnPiece({script.begin() + 5, script.end()})),
                         MsgPeerStep::Send(CiConnPiece({})),
                         MsgPeerStep::Send(MsgRecord(0x102).Get()),
                         MsgPeerStep::Expect(2), // and the skip request
                         MsgPeerStep::Silence(200), MsgPeerStep::Close()});
    ASSERT_TRUE(m_server->Start());
    StartApi(m_server->Port());
    InTurn(ConnectGame);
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
    EXPECT_EQ(got[1], MsgRecord(0x62).Get());
    // The server's close runs the mission client's reset chain.
    ASSERT_TRUE(Pump([&] {
        InTurn([&] { playing = CinematicCliIsRunning(); });
        return !playing;
    }));
    InTurn(EndGame);
}
