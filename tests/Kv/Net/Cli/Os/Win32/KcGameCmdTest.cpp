// The game-server connection against msgpeer over loopback, listening on the port
// the client API was given: the connect record and handshake that finish the
// game-connect request, the once-per-run client report, the server's own messages,
// the reasons and faults that end the connection, and the leave with its close timer.
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Engine/Agent/Agent.h"
#include "Kv/Char/CharCli.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Main/MainGameTables.h"
#include "Kv/Net/Cli/KcApiGame.h"
#include "Kv/Net/Cli/KcSrv.h"
#include "Kv/Net/Cli/KcTestUtil.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A scripted server listens on loopback, the client API connects to it, and the tests pump turns
// until the awaited events have come, then compare the events, the status word and the messages
// the server received. Script and test run side by side: the script advances on what the client
// sends, and pumping is what flushes the client's queue. Calls that change the connection go
// through InTurn. The server is built from the client's own message tables with the directions
// swapped, so both ends agree on the layouts; deliberately malformed messages go out as raw bytes
// instead.
std::vector<uint8_t> KcGameWords(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    // The words are copied as they lie in memory: {13, 50} gives eight bytes, the first four being
    // the message id.
    std::memcpy(out.data(), words.begin(), out.size());
    return out;
}

// Gives 0 when the message is too short, so a check for another value fails without reading past
// the end: word 1 needs at least 8 bytes.
uint32_t KcGameWordAt(const std::vector<uint8_t>& msg, size_t index) {
    uint32_t word = 0;
    if (msg.size() >= (index + 1) * 4)
        std::memcpy(&word, msg.data() + index * 4, 4);
    return word;
}

// Holds a fresh server per test, configured in SetUp but listening only after Start, and undoes
// the protocol and channel registrations so that they do not reach the next test.
class KcGameCmdTest : public kc_test::KcApiFixture {
protected:
    void SetUp() override {
        KcApiFixture::SetUp();
        KcApiSetProtocol(KC_PROTOCOL_GAME, KcGameCmdGetProtocol());
        // The client report is sent once per run, and the scripts count it as the server's first
        // message, so each test begins a new run.
        KcGameCmdTestResetRun();
        MainGameTablesRegister();
        uint32_t blockBytes;
        m_server =
            std::make_unique<CMsgPeerServer>(MsgGetKeyBlock(&blockBytes), MSG_PEER_SERVER_PRIVATE);
        // The peer speaks the whole channel: the modules' rows and the client API's.
        uint32_t maxRecv;
        MsgChannel* channel = MsgChannelAcquire(MSG_CHANNEL_GAME, nullptr, &maxRecv);
        ASSERT_TRUE(channel);
        std::vector<MsgSendDef> send;
        std::vector<MsgRecvDef> recv;
        // A row with a zero count defines no message and is left out.
        for (const MsgSendDef& row : channel->m_sendMsgs)
            if (row.count)
                send.push_back(row);
        for (const MsgRecvDef& row : channel->m_recvMsgs)
            if (row.count)
                recv.push_back(row);
        // The rows were copied by value, so the vectors remain usable after the channel is
        // released.
        MsgChannelRelease(channel);
        const MsgSendDef* ownSend;
        const MsgRecvDef* ownRecv;
        uint32_t ownSendCount, ownRecvCount;
        KcGameCmdTestGetTables(&ownSend, &ownSendCount, &ownRecv, &ownRecvCount);
        send.insert(send.end(), ownSend, ownSend + ownSendCount);
        send.push_back(*KcGameCmdTestGetReportDef());
        recv.insert(recv.end(), ownRecv, ownRecv + ownRecvCount);
        m_server->AddSendDefs(recv.data(), uint32_t(recv.size()));
        m_server->AddRecvDefs(send.data(), uint32_t(send.size()));
    }
    void TearDown() override {
        KcApiFixture::TearDown();
        MsgChannelUnregister(MSG_CHANNEL_GAME, nullptr); // when the API never started
        m_server.reset();
        KcApiSetProtocol(KC_PROTOCOL_GAME, nullptr);
    }
    // The server listens on the port the client API is given; the game-server address
    // names another port, which the client replaces.
    void Start(std::vector<MsgPeerStep> script) {
        // The order matters: the script has to be in place before the server runs, and the client
        // API needs the port the running server got.
        m_server->SetScript(std::move(script));
        ASSERT_TRUE(m_server->Start());
        StartApi(m_server->Port());
    }
    void Connect() {
        InTurn([] {
            // The five plain numbers differ from one another, so the connect result shows whether
            // each one came back in its own field.
            IoAddr addr = kc_test::Addr(u"127.0.0.1", 1);
            KcApiConnectGame(11, 12, &addr, 13, 14, 15);
        });
    }
    // Turns as the game view makes them, with the flush queue sent after each.
    bool Pump(const std::function<bool()>& cond) {
        return PumpUntil(
            [&cond] {
                // Flushing before the condition is tested lets queued answers go out in the same
                // turn; a script step waiting for them would otherwise hold up the event being
                // awaited.
                if (MsgQueue* queue = KcApiGetMsgQueue())
                    MsgQueueFlush(queue);
                return cond();
            },
            20000);
    }
    // Returns the latest event with this code, or null if there is none, so callers first wait for
    // the code to be counted. The pointer leads into the event list; use it before pumping again.
    static const kc_test::AppEvent* Last(uint32_t code) {
        const kc_test::AppEvent* last = nullptr;
        for (const kc_test::AppEvent& event : s_events())
            if (event.code == code)
                last = &event;
        return last;
    }

    std::unique_ptr<CMsgPeerServer> m_server;
};

// Message 14 as sent: 12 + 512 + 512 = 1036 bytes, each text in a fixed field of 256 characters.
struct KcGameTestTexts {
    uint32_t id;
    uint32_t a;
    uint32_t b;
    char16_t first[256];
    char16_t second[256];
};

TEST_F(KcGameCmdTest, TheHandshakeFinishesTheRequestAndTheServersMessagesAreAnswered) {
    KcGameTestTexts texts = {14, 7, 8, {}, {}};
    // The byte counts take in the terminator: five letters and a zero at two bytes each make 12.
    std::memcpy(texts.first, u"first", 12);
    std::memcpy(texts.second, u"second", 14);
    std::vector<uint8_t> textBytes(sizeof(texts));
    std::memcpy(textBytes.data(), &texts, sizeof(texts));
    // Expect counts messages since the start of the script, so Expect(2) waits for one more after
    // the report: the answer to message 12.
    Start({MsgPeerStep::Expect(1), // the client report
           MsgPeerStep::Send(KcGameWords({12})), MsgPeerStep::Expect(2),
           MsgPeerStep::Send(KcGameWords({13, 50})), MsgPeerStep::Send(KcGameWords({13, 30})),
           MsgPeerStep::Send(KcGameWords({13, 6000})), // too slow to keep, still announced
           MsgPeerStep::Send(KcGameWords({0x13c, 1, 2, 3})), // a module's message: consumed
           MsgPeerStep::Send(KcGameWords({0x18c, 7})), MsgPeerStep::Send(textBytes),
           MsgPeerStep::Send(KcGameWords({10, 999, 3})), // names no waiting request
           MsgPeerStep::Silence(500)});
    Connect();
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_CONNECT) == 1; }));
    NetGameConnectRecord result;
    ASSERT_EQ(Last(NET_EVENT_GAME_CONNECT)->data.size(), sizeof(result));
    std::memcpy(&result, Last(NET_EVENT_GAME_CONNECT)->data.data(), sizeof(result));
    EXPECT_EQ(result.error, 0u);
    EXPECT_EQ(result.a, 11u);
    EXPECT_EQ(result.b, 12u);
    EXPECT_EQ(result.addr.port, kc_test::Addr(u"127.0.0.1", 1).port); // as the caller gave it
    EXPECT_EQ(result.c, 13u);
    EXPECT_EQ(result.d, 14u);
    EXPECT_EQ(result.e, 15u);
    EXPECT_EQ(m_server->ConnectWord(), KC_GAME_CONNECT_WORD);
    InTurn([] {
        EXPECT_TRUE(KcGameCmdGetConn());
        EXPECT_EQ(AgentGetConnection(), KcGameCmdGetConn());
    });

    ASSERT_TRUE(Pump(
        [] { return CountCode(NET_EVENT_PING) == 3 && CountCode(NET_EVENT_SERVER_TEXT) == 1; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    uint32_t newest = 0, average = 0;
    KcApiGetPing(&newest, &average);
    // Only 50 and 30 are kept, so the newest is 30 and the average (50 + 30) / 2 = 40; with 6000
    // counted, the newest would be 6000.
    EXPECT_EQ(newest, 30u);
    EXPECT_EQ(average, 40u);
    const kc_test::AppEvent* text = Last(NET_EVENT_SERVER_TEXT);
    // The event drops the id and gives each text 1024 bytes: 8 + 1024 + 1024 = 2056. The second
    // text therefore starts at 8 + 1024.
    ASSERT_EQ(text->data.size(), 2056u);
    EXPECT_EQ(text->Word(0), 7u);
    EXPECT_EQ(text->Word(1), 8u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text->data.data() + 8)), u"first");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text->data.data() + 8 + 1024)),
              u"second");
    EXPECT_EQ(CountCode(NET_EVENT_GAME_DISCONNECT), 0u);
    EXPECT_EQ(KcGameCmdGetStatus(), 0u);

    std::vector<std::vector<uint8_t>> got = m_server->Received();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].size(), sizeof(KcGameReport));
    KcGameReport report;
    std::memcpy(&report, got[0].data(), sizeof(report));
    EXPECT_EQ(report.id, 10u);
    EXPECT_NE(std::memcmp(report.runId, std::string(16, '\0').data(), 16), 0);
    EXPECT_NE(report.osMajor, 0u);
    EXPECT_NE(report.processors, 0u);
    EXPECT_EQ(KcGameWordAt(got[1], 0), 9u);
    EXPECT_EQ(KcGameWordAt(got[1], 1), KC_GAME_IDLE_FRAME_MS); // nothing drawn
}

TEST_F(KcGameCmdTest, TheServersReasonEndsTheConnection) {
    Start({MsgPeerStep::Expect(1), MsgPeerStep::Send(KcGameWords({11, 42})),
           MsgPeerStep::Silence(500)});
    Connect();
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_DISCONNECT) == 1; }));
    EXPECT_EQ(Last(NET_EVENT_GAME_DISCONNECT)->Word(), 42u);
    // The event may come while the socket is still closing, so the connection's state is checked
    // only once this has ended.
    ASSERT_TRUE(Pump([] { return !KcGameCmdIsConnecting(); }));
    EXPECT_EQ(KcGameCmdGetStatus(), 42u);
    InTurn([] {
        EXPECT_FALSE(KcGameCmdGetConn());
        EXPECT_FALSE(AgentGetConnection());
    });
    EXPECT_EQ(KcSrvTestGetCount(), 0u);
}

class KcGameUndefinedTest : public KcGameCmdTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(KcGameUndefinedTest, AnIdNobodyDefinesDropsTheConnection) {
    uint32_t id = GetParam(); // the server's ids travel without bit 15
    // A raw message starts with its id in two bytes, low byte first: 0x149 gives 0x49, 0x01. Raw
    // is used because these ids have no table row to send by.
    std::vector<uint8_t> plain = {uint8_t(id), uint8_t(id >> 8), 0, 0, 0, 0};
    Start({MsgPeerStep::Expect(1), MsgPeerStep::Raw(plain), MsgPeerStep::Silence(500)});
    Connect();
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_DISCONNECT) == 1; }));
    // No reason came from the server, so the client reports its own status for a dropped
    // connection.
    EXPECT_EQ(Last(NET_EVENT_GAME_DISCONNECT)->Word(), uint32_t(KC_GAME_STATUS_DISCONNECTED));
    ASSERT_TRUE(Pump([] { return !KcGameCmdIsConnecting(); }));
}

INSTANTIATE_TEST_SUITE_P(KcGameHoles, KcGameUndefinedTest,
                         ::testing::Values(0x4eu, 0x149u, 0x1e5u, 0x7fffu));

TEST_F(KcGameCmdTest, LeavingSendsTheLeaveOnceAndClosesAfterFourSeconds) {
    // A second leave would come within the last step's second; the socket stays open.
    Start({MsgPeerStep::Expect(2, 20000), MsgPeerStep::Expect(3, 1000)});
    Connect();
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_CONNECT) == 1; }));
    InTurn([] {
        // The first call sets the status and arms the timer; the second has to add no message,
        // which the count of received messages confirms.
        KcGameCmdDisconnect();
        KcGameCmdDisconnect();
    });
    EXPECT_TRUE(KcGameCmdTestIsCloseTimerArmed());
    EXPECT_EQ(KcGameCmdGetStatus(), uint32_t(KC_GAME_STATUS_LEFT));
    // The server closes nothing: the socket stays until the timer ends it.
    PumpFor(300);
    EXPECT_TRUE(KcGameCmdIsConnecting());
    EXPECT_EQ(CountCode(NET_EVENT_GAME_DISCONNECT), 0u);
    // Moves the test clock past the timer's four seconds instead of waiting for them.
    evt_test::F().ms += 4000;
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_DISCONNECT) == 1; }));
    EXPECT_EQ(Last(NET_EVENT_GAME_DISCONNECT)->Word(), uint32_t(KC_GAME_STATUS_LEFT));
    ASSERT_TRUE(Pump([] { return !KcGameCmdIsConnecting(); }));
    EXPECT_FALSE(KcGameCmdTestIsCloseTimerArmed());
    // The result is ignored: the script's last step waits for a third message that must not come.
    m_server->Wait(5000);
    std::vector<std::vector<uint8_t>> got = m_server->Received();
    ASSERT_EQ(got.size(), 2u); // the report and one leave
    EXPECT_EQ(got[1], KcGameWords({8}));
    // The status word still says "left": a late socket's notice opens nothing.
    InTurn([] {
        KcConnNotice notice = {};
        notice.protocol = KC_PROTOCOL_GAME;
        notice.connId = 998;
        // A connect notice is posted to id 0 and carries the new socket's id in its data; the
        // disconnect notice below is addressed to that id itself.
        EventPost(KcApiGetContext(), 0, NET_EVENT_CONNECTED, &notice, sizeof(notice));
    });
    Turn();
    EXPECT_FALSE(KcGameCmdGetConn());
    EXPECT_FALSE(KcGameCmdIsConnecting());
    InTurn([] { EventPost(KcApiGetContext(), 998, NET_EVENT_DISCONNECTED, nullptr, 0); });
    Turn();
}

TEST_F(KcGameCmdTest, ANoticeOfASecondGameSocketLeavesTheConnectionAlone) {
    Start({MsgPeerStep::Expect(1), MsgPeerStep::Silence(800),
           MsgPeerStep::Send(KcGameWords({13, 20})), MsgPeerStep::Silence(500)});
    Connect();
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_CONNECT) == 1; }));
    InTurn([] {
        KcConnNotice notice = {};
        notice.protocol = KC_PROTOCOL_GAME;
        notice.connId = 999;
        // Both notices are posted while the server is silent. The ping it sends afterwards proves
        // that the real connection still receives.
        EventPost(KcApiGetContext(), 0, NET_EVENT_CONNECTED, &notice, sizeof(notice));
        EventPost(KcApiGetContext(), 999, NET_EVENT_DISCONNECTED, nullptr, 0);
    });
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_PING) == 1; }));
    uint32_t newest = 0, average = 0;
    KcApiGetPing(&newest, &average);
    EXPECT_EQ(newest, 20u);
    EXPECT_EQ(CountCode(NET_EVENT_GAME_DISCONNECT), 0u);
    EXPECT_TRUE(KcGameCmdGetConn());
}

TEST_F(KcGameCmdTest, NoServerEndsTheRequestWithFive) {
    // A port nobody listens on: the server is never started.
    StartApi(1);
    Connect();
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_CONNECT) == 1; }));
    // The request never got its connection, so the failure arrives as the request's result and no
    // disconnect event follows.
    EXPECT_EQ(Last(NET_EVENT_GAME_CONNECT)->Word(), uint32_t(KC_GAME_STATUS_CONNECT_FAILED));
    EXPECT_FALSE(KcGameCmdIsConnecting());
    EXPECT_EQ(CountCode(NET_EVENT_GAME_DISCONNECT), 0u);
}

// The character requests leave on the game connection itself: the preferences while a
// character is active, and a transaction with quantities as 0x4c.
TEST_F(KcGameCmdTest, CharacterRequestsGoOutOnTheGameConnection) {
    Start({MsgPeerStep::Expect(3, 10000), MsgPeerStep::Close()});
    Connect();
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_CONNECT) == 1; }));
    InTurn([] {
        EXPECT_EQ(AgentGetConnection(), KcGameCmdGetConn());
        const uint8_t prefs[3] = {7, 8, 9};
        CharCliSetActive(true);
        CharCliSendPrefs(sizeof(prefs), prefs);
        // Cleared before the transaction, which goes out without an active character.
        CharCliSetActive(false);
        // The quantity does not fit a byte: 0x102 arrives as 0x02, checked at the end.
        const uint32_t give[1] = {5}, quantity[1] = {0x102};
        CharMsgSendTransaction(1, 2, 1, give, quantity, 3, 0, nullptr, nullptr);
    });
    // Polls with a zero wait so that turns go on between the tries; blocking here would keep the
    // queued requests from being flushed.
    ASSERT_TRUE(Pump([this] { return m_server->Wait(0); }));
    std::vector<std::vector<uint8_t>> prefs, trade;
    for (const std::vector<uint8_t>& msg : m_server->Received()) {
        uint32_t id;
        std::memcpy(&id, msg.data(), 4);
        if (id == 0x44)
            prefs.push_back(msg);
        else if (id == 0x4c)
            trade.push_back(msg);
    }
    ASSERT_EQ(prefs.size(), 1u);
    ASSERT_GE(prefs[0].size(), 4u + 4u + 3u);
    uint32_t count;
    std::memcpy(&count, prefs[0].data() + 4, 4);
    EXPECT_EQ(count, 3u);
    // The data follows the id and the count, so its three bytes are at offsets 8 to 10.
    EXPECT_EQ(prefs[0][8], 7);
    EXPECT_EQ(prefs[0][10], 9);
    ASSERT_EQ(trade.size(), 1u);
    // {id, kind, value, give count, 16 ids, quantity count, 16 bytes, ...}
    ASSERT_GE(trade[0].size(), 4u * 4 + 64 + 4 + 16);
    // Offset 84: four words (16), sixteen ids (64) and the quantity count (4).
    EXPECT_EQ(trade[0][4 * 4 + 64 + 4], 0x02); // the quantity's low byte
}

// Character messages on the live connection reach the character client of the game
// context; a text as long as its buffer ends the connection before any handler sees it.
TEST_F(KcGameCmdTest, CharacterMessagesReachTheCharacterClient) {
    struct {
        uint32_t id;
        char16_t text[32];
    } named = {0xae, {}};
    std::memcpy(named.text, u"Ranger", 14);
    std::vector<uint8_t> namedBytes(sizeof(named));
    std::memcpy(namedBytes.data(), &named, sizeof(named));
    // Id 0xae, then a length of 32, in two bytes each. Thirty-two characters fill the 32-character
    // buffer and leave no place for a terminator.
    std::vector<uint8_t> overlong = {0xae, 0, 32, 0};
    overlong.resize(4 + 2 * 32, 'a');
    Start({MsgPeerStep::Expect(1), MsgPeerStep::Send(KcGameWords({0x5a, 77})),
           MsgPeerStep::Send(namedBytes), MsgPeerStep::Silence(300), MsgPeerStep::Raw(overlong),
           MsgPeerStep::Silence(500)});
    Connect();
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_CONNECT) == 1; }));
    uint32_t flags = 0;
    std::u16string name;
    ASSERT_TRUE(Pump([&] {
        InTurn([&] {
            // Read inside a turn and copied out, since the name pointer may change in a later one;
            // null counts as an empty name.
            const CharCliContext* context = CharCliContextGet();
            flags = context->clientFlags;
            name = context->ownNameOverride ? context->ownNameOverride : u"";
        });
        return flags == 77 && name == u"Ranger";
    }));
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_DISCONNECT) == 1; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
}

TEST_F(KcGameCmdTest, ItemMessagesReachTheItemClient) {
    // A book text of eight characters has no room for its terminator.
    std::vector<uint8_t> overlong = {0x37, 0x01, 4, 0, 0, 0, 0, 8, 0};
    // The last two bytes so far give the length 8; the sixteen bytes added here are the text.
    overlong.resize(overlong.size() + 2 * 8, 'a');
    Start({MsgPeerStep::Expect(1),
           MsgPeerStep::Send(KcGameWords({0x15d, 5, 100, 2, 3, 0x1234, 0, 0, 0, 250})),
           MsgPeerStep::Send(KcGameWords({0x143, 3, 0})),
           MsgPeerStep::Send(KcGameWords({0x13f, 3, 500})), MsgPeerStep::Silence(300),
           MsgPeerStep::Raw(overlong), MsgPeerStep::Silence(500)});
    Connect();
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_CONNECT) == 1; }));
    uint32_t type = 0, gold = 0;
    ASSERT_TRUE(Pump([&] {
        InTurn([&] {
            // Until the messages arrive there may be no item 5 and no inventory; both cases count
            // as 0, which keeps the wait going.
            const ItemCliData* data = ItemCliGetData(5);
            type = data ? data->type : 0;
            gold = ItemCliHasPlayerInventory() ? ItemCliGetGold() : 0;
        });
        return type == 2 && gold == 500;
    }));
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_GAME_DISCONNECT) == 1; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
}

} // namespace
