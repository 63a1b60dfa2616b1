// The guild client against a loopback game server through the real client API: the server
// describes and joins the own guild, its first 0x11b starts reaching the auth server (once,
// however many follow), the announcement reaches the server cut to its field, and the
// server's close runs the reset chain, which forgets the guilds.
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Guild/Cli/GuCliMsg.h"

#include "support/GameMsgTest.h"
#include "support/Os/Win32/GameConnectTest.h"

#include <mutex>
#include <string>
#include <vector>

class GuCliConnectTest : public CGameConnectTest {
protected:
    void SetUp() override {
        CGameConnectTest::SetUp();
        AddModule(PROP_SLOT_GUILD_CLI, GuildCliContextCreate, GuildCliContextDestroy,
                  GuildMsgTablesRegister, GuildMsgGetRecvDefs, GuildMsgGetSendDefs);
    }
    static size_t Lookups() {
        std::lock_guard<std::mutex> guard(kc_test::L().lock);
        return kc_test::L().names.size();
    }
};

TEST_F(GuCliConnectTest, TheFirstAuthLinkReachesTheAuthServerOnce) {
    using gm_test::MsgRecord;
    MsgRecord describe(0x11f);
    describe.Word(4).Key(0x44).Text(u"Hall", 32).Text(u"TG", 6).Word(45);
    for (uint32_t i = 0; i < 7; ++i)
        describe.Word(i);
    describe.Word(1).Word(0).Word(0);
    m_server->SetScript({MsgPeerStep::Expect(1), // the client report
                         MsgPeerStep::Send(describe.Get()),
                         MsgPeerStep::Send(MsgRecord(0x117).Word(4).Key(0x44).Word(5).Get()),
                         MsgPeerStep::Send(MsgRecord(0x11b).Get()),
                         MsgPeerStep::Send(MsgRecord(0x11b).Get()),
                         MsgPeerStep::Expect(2), // 0xbd: the announcement
                         MsgPeerStep::Silence(200), MsgPeerStep::Close()});
    ASSERT_TRUE(m_server->Start());
    StartApi(m_server->Port());
    const size_t lookupsBefore = Lookups();
    InTurn(ConnectGame);
    bool linked = false;
    ASSERT_TRUE(Pump([&] {
        InTurn([&] { linked = GuildCliGetOwnGuildId() == 4 && GuildCliIsAuthLinked(); });
        return linked;
    }));
    InTurn([] {
        EXPECT_EQ(GuildCliGetOwnRank(), 5u);
        const std::u16string text(300, u't');
        GuildCliSetAnnouncement(text.c_str(), 9);
    });
    ASSERT_TRUE(Pump([&] { return m_server->Received().size() >= 2; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    // Both 0x11b came before the announcement was sent: one auth lookup.
    EXPECT_EQ(Lookups(), lookupsBefore + 1);
    const std::vector<std::vector<uint8_t>> got = m_server->Received();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[1].size(), 8u + 2 * 256u); // {id, request, text[256]}
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(got[1].data() + 8)),
              std::u16string(255, u't'));
    ASSERT_TRUE(PumpUntilDisconnected());
    InTurn([] {
        // The reset chain reached the guild client.
        EXPECT_EQ(GuildCliGuildGet(4), nullptr);
        EndGame();
    });
}
