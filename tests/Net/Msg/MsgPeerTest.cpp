#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"
#include "Net/support/MsgTestTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

struct PeerTestSink {
    std::vector<uint32_t> codes;
    std::vector<std::vector<uint8_t>> msgs;
};

namespace {

constexpr uint32_t PEER_TEST_CHANNEL = 0x55;
const uint8_t s_peerTestValue[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
// The auth connect record: the first bytes of every auth socket.
const uint32_t s_peerTestConnect[4] = {0x000C0400, 37628, 1, 4};

uint32_t PeerTestHandshake(void* param, uint32_t code) {
    static_cast<PeerTestSink*>(param)->codes.push_back(code);
    return 1;
}

uint32_t PeerTestDispatchChat(const void* msg, void* param) {
    auto* p = static_cast<const uint8_t*>(msg);
    static_cast<PeerTestSink*>(param)->msgs.emplace_back(p, p + 284);
    return 1;
}

uint32_t PeerTestDispatchGroup(const void* msg, void* param) {
    auto* p = static_cast<const uint8_t*>(msg);
    static_cast<PeerTestSink*>(param)->msgs.emplace_back(
        p,
        p + CMsgPeerCodec::StructBytes(msgtest::RECV_GROUP, msgtest::Count(msgtest::RECV_GROUP)));
    return 1;
}

const MsgSendDef s_peerTestSend[] = {{msgtest::SEND_CHAT, msgtest::Count(msgtest::SEND_CHAT)}};
const MsgRecvDef s_peerTestRecv[] = {
    {msgtest::RECV_CHAT, msgtest::Count(msgtest::RECV_CHAT), PeerTestDispatchChat},
    {msgtest::RECV_GROUP, msgtest::Count(msgtest::RECV_GROUP), PeerTestDispatchGroup}};

// The test's socket behind the connection's writes.
bool PeerTestSocketSend(IoSocket* socket, const void* data, uint32_t bytes) {
    return reinterpret_cast<CMsgPeerClientSocket*>(socket)->Send(data, bytes);
}

struct PeerTestChat {
    uint32_t id;
    uint32_t value;
    char16_t text[138];
};

std::vector<uint8_t> PeerTestChatBytes(uint32_t value, const char16_t* text) {
    PeerTestChat chat = {0x63, value, {}};
    std::u16string t(text);
    std::memcpy(chat.text, t.data(), 2 * t.size());
    const auto* p = reinterpret_cast<const uint8_t*>(&chat);
    return std::vector<uint8_t>(p, p + sizeof(chat));
}

} // namespace

class MsgPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MsgChannelRegister(PEER_TEST_CHANNEL, nullptr, s_peerTestSend, 1, s_peerTestRecv, 2);
        MsgConnTestSetSocketSend(PeerTestSocketSend);
        m_block = MsgGetKeyBlock(&m_blockBytes);
        m_server = std::make_unique<CMsgPeerServer>(m_block, MSG_PEER_SERVER_PRIVATE);
        m_server->AddSendDefs(s_peerTestRecv, 2);
        m_server->AddRecvDefs(s_peerTestSend, 1);
    }
    void TearDown() override {
        if (m_conn)
            MsgConnClose(m_conn, false, 0);
        m_server.reset();
        MsgConnTestSetSocketSend(nullptr);
        MsgChannelUnregister(PEER_TEST_CHANNEL, nullptr);
    }
    // Connects, sends the connect record and opens the connection.
    void Connect() {
        ASSERT_TRUE(m_server->Start());
        ASSERT_TRUE(m_client.Connect(m_server->Port()));
        ASSERT_TRUE(m_client.Send(s_peerTestConnect, sizeof(s_peerTestConnect)));
        m_conn = MsgConnOpen(reinterpret_cast<IoSocket*>(&m_client), PEER_TEST_CHANNEL,
                             PeerTestHandshake, m_blockBytes, m_block, 20, s_peerTestValue);
        ASSERT_TRUE(m_conn);
    }
    // Feeds what arrives to the connection until it fails, the peer closes, or a
    // quiet spell: the last receive result.
    uint32_t Pump(bool* closed, uint32_t quietMs = 500) {
        uint32_t result = 1;
        for (;;) {
            std::vector<uint8_t> data = m_client.Recv(quietMs, closed);
            if (*closed || data.empty())
                return result;
            result = MsgConnReceive(m_conn, data.data(), uint32_t(data.size()), &m_sink);
            if (!result)
                return result;
        }
    }

    const void* m_block = nullptr;
    uint32_t m_blockBytes = 0;
    std::unique_ptr<CMsgPeerServer> m_server;
    CMsgPeerClientSocket m_client;
    MsgConn* m_conn = nullptr;
    PeerTestSink m_sink;
};

TEST_F(MsgPeerTest, HandshakeAndTrafficOverLoopback) {
    std::vector<uint8_t> group(
        CMsgPeerCodec::StructBytes(msgtest::RECV_GROUP, msgtest::Count(msgtest::RECV_GROUP)));
    group[0] = 0x06;
    group[8] = 2; // two items
    std::vector<MsgPeerStep> steps;
    steps.push_back(MsgPeerStep::Send(PeerTestChatBytes(1, u"first"), {1})); // byte by byte
    steps.push_back(MsgPeerStep::Send(group, {3, 5}));
    steps.push_back(MsgPeerStep::Silence(50));
    steps.push_back(MsgPeerStep::Send(PeerTestChatBytes(2, u"second")));
    steps.push_back(MsgPeerStep::Expect(2));
    steps.push_back(MsgPeerStep::Close());
    m_server->SetScript(steps);
    Connect();
    bool closed = false;
    // Handshake and the three messages.
    while (m_sink.msgs.size() < 3 && !closed)
        ASSERT_EQ(Pump(&closed, 2000), 1u);
    ASSERT_EQ(m_sink.codes, std::vector<uint32_t>{0});
    ASSERT_EQ(m_sink.msgs.size(), 3u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(m_sink.msgs[2].data() + 8)),
              u"second");
    // Two messages the other way.
    std::vector<uint8_t> a = PeerTestChatBytes(7, u"up"), b = PeerTestChatBytes(8, u"again");
    MsgConnSend(m_conn, uint32_t(a.size()), a.data());
    MsgConnSend(m_conn, uint32_t(b.size()), b.data());
    MsgConnFlush(m_conn);
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    EXPECT_EQ(m_server->ConnectWord(), 0x000C0400u);
    auto received = m_server->Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], b);
    Pump(&closed);
    EXPECT_TRUE(closed);
}

TEST_F(MsgPeerTest, RefusalReachesTheHandshakeProcedure) {
    m_server->Refuse(17);
    Connect();
    bool closed = false;
    EXPECT_EQ(Pump(&closed, 2000), 0u);
    EXPECT_EQ(m_sink.codes, std::vector<uint32_t>{17});
    EXPECT_TRUE(m_server->Wait(10000)) << m_server->Error();
}

TEST_F(MsgPeerTest, BadTrafficFailsTheConnection) {
    struct Case {
        const char* name;
        std::vector<uint8_t> raw;
        uint32_t error;
    };
    const Case cases[] = {
        {"garbage id", {0x77, 0x01, 1, 2, 3}, MSG_CONN_ERROR_UNDEFINED},
        {"text count over capacity", {0x63, 0, 1, 0, 0, 0, 0xff, 0x7f}, MSG_CONN_ERROR_FIELD},
        {"group count over maximum", {0x06, 0, 1, 0, 0, 0, 200}, MSG_CONN_ERROR_FIELD},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        m_server->SetScript({MsgPeerStep::Raw(c.raw, {1}), MsgPeerStep::Silence(200)});
        Connect();
        bool closed = false;
        EXPECT_EQ(Pump(&closed, 2000), 0u) << c.name;
        EXPECT_EQ(MsgConnGetLastError(m_conn), c.error) << c.name;
        EXPECT_TRUE(m_server->Wait(10000)) << m_server->Error();
    }
}

TEST_F(MsgPeerTest, ServerGoesAwayMidway) {
    // Closed after the connect record: no handshake, nothing dispatched.
    m_server->CloseInHandshake();
    Connect();
    bool closed = false;
    EXPECT_EQ(Pump(&closed, 2000), 1u);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(m_sink.codes.empty());
    TearDown();
    SetUp();
    // Closed in the middle of a message, after silence: the part is held, nothing dispatched.
    m_server->SetScript({MsgPeerStep::Silence(100),
                         MsgPeerStep::Send(PeerTestChatBytes(1, u"cut short"), {4}, 9),
                         MsgPeerStep::Close()});
    Connect();
    EXPECT_EQ(Pump(&closed, 2000), 1u);
    EXPECT_TRUE(closed);
    EXPECT_EQ(m_sink.codes, std::vector<uint32_t>{0});
    EXPECT_TRUE(m_sink.msgs.empty());
    EXPECT_TRUE(m_server->Wait(10000)) << m_server->Error();
}
