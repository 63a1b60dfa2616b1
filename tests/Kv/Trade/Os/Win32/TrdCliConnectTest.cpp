// The trade client against a loopback game server through the real client API: the
// partner's ask is acknowledged, an offered item reaches the server through the real
// sender, and the server's close runs the reset chain, which ends the session.
#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Trade/Cli/TrdCliContext.h"
#include "Kv/Trade/Cli/TrdCliMsg.h"

#include "support/GameMsgTest.h"
#include "support/Os/Win32/GameConnectTest.h"

#include <cstring>
#include <vector>

namespace {

std::vector<uint32_t> TrdConnWords(const std::vector<uint8_t>& msg) {
    std::vector<uint32_t> words(msg.size() / 4);
    std::memcpy(words.data(), msg.data(), words.size() * 4);
    return words;
}

} // namespace

class TrdCliConnectTest : public CGameConnectTest {
protected:
    void SetUp() override {
        CGameConnectTest::SetUp();
        AddModule(PROP_SLOT_TRADE_CLI, TradeCliContextCreate, TradeCliContextDestroy,
                  TradeMsgTablesRegister, TradeMsgGetRecvDefs, TradeMsgGetSendDefs);
    }
};

TEST_F(TrdCliConnectTest, TheAskIsAcknowledgedTheOfferArrivesAndTheCloseEndsTheSession) {
    using gm_test::MsgRecord;
    m_server->SetScript({MsgPeerStep::Expect(1), // the client report
                         MsgPeerStep::Send(MsgRecord(0x00).Word(42).Get()),
                         MsgPeerStep::Expect(2), // 0x00: the acknowledgement
                         MsgPeerStep::Expect(3), // 0x02: the offer
                         MsgPeerStep::Send(MsgRecord(0x01).Word(TRADE_RESULT_DONE).Get()),
                         MsgPeerStep::Send(MsgRecord(0x03).Word(40).Get()),
                         MsgPeerStep::Expect(4), // 0x03: the submission
                         MsgPeerStep::Silence(200), MsgPeerStep::Close()});
    ASSERT_TRUE(m_server->Start());
    StartApi(m_server->Port());
    InTurn(ConnectGame);
    bool open = false;
    ASSERT_TRUE(Pump([&] {
        InTurn([&] { open = TradeCliGetFlags() & TRADE_FLAG_OPEN; });
        return open;
    }));
    InTurn([] { EXPECT_TRUE(TradeCliOfferItem(5, 3)); });
    bool taken = false;
    ASSERT_TRUE(Pump([&] {
        InTurn([&] {
            uint32_t count = 0, gold = 0;
            TradeCliGetOwnOffer(nullptr, &count, nullptr);
            TradeCliGetPartnerOffer(nullptr, nullptr, &gold);
            taken = count == 1 && gold == 40 && !TradeCliIsBusy();
        });
        return taken;
    }));
    InTurn([] { EXPECT_TRUE(TradeCliSubmitOffer(70)); });
    ASSERT_TRUE(Pump([&] { return m_server->Received().size() >= 4; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    const std::vector<std::vector<uint8_t>> got = m_server->Received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(TrdConnWords(got[1]), (std::vector<uint32_t>{0x00, 42}));
    EXPECT_EQ(TrdConnWords(got[2]), (std::vector<uint32_t>{0x02, 5, 3}));
    EXPECT_EQ(TrdConnWords(got[3]), (std::vector<uint32_t>{0x03, 70}));
    ASSERT_TRUE(PumpUntilDisconnected());
    InTurn([] {
        // The reset chain reached the trade client.
        uint32_t count = 1;
        TradeCliGetOwnOffer(nullptr, &count, nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(TradeCliGetFlags(), 0u);
        EXPECT_FALSE(TradeCliIsBusy());
        EndGame();
    });
}
