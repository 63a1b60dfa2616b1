// The party client against a loopback game server through the real client API: the
// server's messages build the own party and its battle, and the client's 0xa3 reaches the
// server through the real sender with the player's text cut to the field.
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Party/Cli/PyCliMsg.h"

#include "support/GameMsgTest.h"
#include "support/Os/Win32/GameConnectTest.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// An unpacked server message: 32-bit words, then an optional text buffer.
std::vector<uint8_t> PyConnMsg(std::initializer_list<uint32_t> words, const std::u16string& text = {},
                               uint32_t chars = 0, std::initializer_list<uint32_t> after = {}) {
    gm_test::MsgRecord record(*words.begin());
    for (auto it = words.begin() + 1; it != words.end(); ++it)
        record.Word(*it);
    if (chars)
        record.Text(text, chars);
    for (uint32_t word : after)
        record.Word(word);
    return record.Get();
}

} // namespace

class PyCliConnectTest : public CGameConnectTest {
protected:
    void SetUp() override {
        CGameConnectTest::SetUp();
        AddModule(PROP_SLOT_PARTY_CLI, PartyCliContextCreate, PartyCliContextDestroy,
                  PartyMsgTablesRegister, PartyMsgGetRecvDefs, PartyMsgGetSendDefs);
    }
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
    InTurn(ConnectGame);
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
    ASSERT_TRUE(PumpUntilDisconnected());
    InTurn([] {
        // The reset chain reached the party client.
        EXPECT_EQ(PartyCliGetOwnPartyId(), 0u);
        EXPECT_FALSE(PartyCliIsMembershipLocked());
        EndGame();
    });
}
