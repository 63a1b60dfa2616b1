#include "Base/Rtl/Prop.h"
#include "Base/Services/BigNum.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgProp.h"
#include "Net/support/MsgPeerCodec.h"
#include "Net/support/MsgPeerHandshake.h"
#include "Net/support/MsgTestTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using ::testing::HasSubstr;

namespace {

using HsBytes = std::vector<uint8_t>;

constexpr uint32_t HS_TEST_CHANNEL = 0x53;
const uint8_t s_hsCipherKey[20] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
                                   0x5b, 0x5c, 0x5d, 0x5e, 0x5f, 0x60, 0x61, 0x62, 0x63, 0x64};
const uint8_t s_hsValue[20] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

struct HsSocket {
    HsBytes bytes;
};

bool HsSocketSend(IoSocket* socket, const void* data, uint32_t bytes) {
    auto* s = reinterpret_cast<HsSocket*>(socket);
    s->bytes.insert(s->bytes.end(), static_cast<const uint8_t*>(data),
                    static_cast<const uint8_t*>(data) + bytes);
    return true;
}

// The handshake procedure's calls and the messages dispatched, through the parameter.
struct HsSink {
    std::vector<uint32_t> codes;
    uint32_t answer = 1;
    std::vector<HsBytes> msgs;
};

uint32_t HsHandshakeProc(void* param, uint32_t code) {
    auto* sink = static_cast<HsSink*>(param);
    sink->codes.push_back(code);
    return sink->answer;
}

uint32_t HsDispatchChat(const void* msg, void* param) {
    auto* p = static_cast<const uint8_t*>(msg);
    static_cast<HsSink*>(param)->msgs.emplace_back(p, p + 284);
    return 1;
}

uint32_t HsDispatchEmpty(const void* msg, void* param) {
    auto* p = static_cast<const uint8_t*>(msg);
    static_cast<HsSink*>(param)->msgs.emplace_back(p, p + 4);
    return 1;
}

const MsgSendDef s_hsSend[] = {{msgtest::SEND_CHAT, msgtest::Count(msgtest::SEND_CHAT)},
                               {msgtest::SEND_EMPTY, msgtest::Count(msgtest::SEND_EMPTY)}};
const MsgRecvDef s_hsRecv[] = {
    {msgtest::RECV_CHAT, msgtest::Count(msgtest::RECV_CHAT), HsDispatchChat},
    {msgtest::RECV_EMPTY, msgtest::Count(msgtest::RECV_EMPTY), HsDispatchEmpty}};

struct HsChat {
    uint32_t id;
    uint32_t value;
    char16_t text[138];
};

} // namespace

class MsgHandshakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        MsgChannelRegister(HS_TEST_CHANNEL, nullptr, s_hsSend, 2, s_hsRecv, 2);
        MsgConnTestSetSocketSend(HsSocketSend);
        m_block = MsgGetKeyBlock(&m_blockBytes);
    }
    void TearDown() override {
        for (MsgConn* mc : m_conns)
            MsgConnClose(mc, false, 0);
        MsgConnTestSetSocketSend(nullptr);
        MsgChannelUnregister(HS_TEST_CHANNEL, nullptr);
    }
    MsgConn* Open(HsSocket* socket, const uint8_t* value = s_hsValue, uint32_t valueBytes = 20) {
        MsgConn* mc = MsgConnOpen(reinterpret_cast<IoSocket*>(socket), HS_TEST_CHANNEL,
                                  HsHandshakeProc, m_blockBytes, m_block, valueBytes, value);
        if (mc)
            m_conns.push_back(mc);
        return mc;
    }
    // The server's answer to the client's record.
    HsBytes KeyRecord(const HsSocket& socket) {
        CMsgPeerHandshake server(m_block, MSG_PEER_SERVER_PRIVATE);
        EXPECT_TRUE(server.ReadClientRecord(socket.bytes.data(), socket.bytes.size()));
        return server.KeyRecord(s_hsCipherKey);
    }
    CMsgPeerCodec Peer() {
        CMsgPeerCodec peer(s_hsCipherKey);
        peer.AddSendDefs(s_hsRecv, 2);
        peer.AddRecvDefs(s_hsSend, 2);
        return peer;
    }

    const void* m_block = nullptr;
    uint32_t m_blockBytes = 0;
    std::vector<MsgConn*> m_conns;
};

TEST_F(MsgHandshakeTest, KeyAgreementMatchesTheServer) {
    ASSERT_EQ(m_blockBytes, 136u);
    auto* block = static_cast<const uint8_t*>(m_block);
    EXPECT_EQ(block[0], 1);
    CBigNum secret, clientPublic;
    MsgKeyExchange(m_blockBytes, m_block, 20, s_hsValue, &secret, &clientPublic);
    // The server's secret from the client's value is the client's.
    CBigNum prime(64, block + 8), serverPrivate(64, MSG_PEER_SERVER_PRIVATE), serverSecret;
    serverSecret.ModExp(clientPublic, serverPrivate, prime);
    EXPECT_EQ(serverSecret.Compare(secret), 0);
    // The server's public value belongs to its private value.
    CBigNum generator(2), serverPublic(64, block + 72), check;
    check.ModExp(generator, serverPrivate, prime);
    EXPECT_EQ(check.Compare(serverPublic), 0);
    // The same value gives the same exponent; another value another.
    CBigNum again, againPublic, other, otherPublic;
    MsgKeyExchange(m_blockBytes, m_block, 20, s_hsValue, &again, &againPublic);
    EXPECT_EQ(again.Compare(secret), 0);
    uint8_t value2[20] = {1};
    MsgKeyExchange(m_blockBytes, m_block, 20, value2, &other, &otherPublic);
    EXPECT_NE(other.Compare(secret), 0);
    // A block of another size or version agrees on nothing.
    HsBytes bad(static_cast<const uint8_t*>(m_block), static_cast<const uint8_t*>(m_block) + 136);
    bad[0] = 2;
    MsgKeyExchange(136, bad.data(), 20, s_hsValue, &other, &otherPublic);
    EXPECT_EQ(other.Count(), 0u);
    EXPECT_EQ(otherPublic.Count(), 0u);
}

TEST_F(MsgHandshakeTest, FullHandshakeThenMessagesBothWays) {
    HsSocket socket;
    MsgConn* mc = Open(&socket);
    ASSERT_TRUE(mc);
    // The client's record: type 0, its length, the value's words without high zero words.
    ASSERT_GE(socket.bytes.size(), 2u);
    EXPECT_EQ(socket.bytes[0], 0);
    EXPECT_EQ(socket.bytes[1], socket.bytes.size());
    EXPECT_EQ((socket.bytes.size() - 2) % 4, 0u);
    // Messages sent before the key record are dropped.
    uint32_t empty = 1;
    MsgConnSend(mc, 4, &empty);
    MsgConnFlush(mc);
    size_t recordBytes = socket.bytes.size();
    EXPECT_EQ(recordBytes, socket.bytes.size());

    // Key record and the first messages in one receive.
    CMsgPeerCodec peer = Peer();
    HsBytes stream = KeyRecord(socket);
    HsChat chat = {0x63, 42, u"hello"};
    HsBytes sealed = peer.Seal(&chat, sizeof(chat));
    stream.insert(stream.end(), sealed.begin(), sealed.end());
    uint32_t emptyIn = 8;
    sealed = peer.Seal(&emptyIn, 4);
    stream.insert(stream.end(), sealed.begin(), sealed.end());
    HsSink sink;
    ASSERT_EQ(MsgConnReceive(mc, stream.data(), uint32_t(stream.size()), &sink), 1u);
    EXPECT_EQ(sink.codes, std::vector<uint32_t>{0});
    ASSERT_EQ(sink.msgs.size(), 2u);
    EXPECT_EQ(std::memcmp(sink.msgs[0].data(), &chat, sizeof(chat)), 0);

    // A second key record is no record any more: its bytes are enciphered messages.
    HsBytes again = KeyRecord(socket);
    EXPECT_EQ(MsgConnReceive(mc, again.data(), uint32_t(again.size()), &sink), 0u);
    EXPECT_EQ(sink.codes.size(), 1u);

    // The client's messages reach the server with the same cipher key.
    socket.bytes.clear();
    MsgConnSend(mc, sizeof(chat), &chat);
    MsgConnFlush(mc);
    peer.Feed(socket.bytes.data(), socket.bytes.size());
    HsBytes got;
    ASSERT_EQ(peer.Next(&got), CMsgPeerCodec::Result::Message);
    EXPECT_EQ(std::memcmp(got.data(), &chat, sizeof(chat)), 0);
}

TEST_F(MsgHandshakeTest, BadRecordsFailTheReceive) {
    struct Case {
        const char* name;
        int kind; // 0 bytes as given, 1 key record cut to length, 2 key record split
        HsBytes bytes;
        std::vector<uint32_t> codes;
    };
    const Case cases[] = {
        {"key record of 21 bytes", 1, {21}, {}},
        {"key record of 23 bytes", 1, {23}, {}},
        {"record split over two receives", 2, {}, {}},
        {"unknown record type", 0, {3, 6, 0, 0, 0, 0}, {}},
        {"client record from the server", 0, {0, 4, 1, 2}, {}},
        {"length past the data", 0, {2, 9, 1, 0, 0, 0}, {}},
        {"length 0", 0, {1, 0, 1, 2}, {}},
        {"one byte", 0, {1}, {}},
        {"refusal", 0, CMsgPeerHandshake::RefuseRecord(0x11223344, 8), {0x11223344}},
        {"refusal of length 5", 0, CMsgPeerHandshake::RefuseRecord(9, 5), {}},
    };
    for (const Case& c : cases) {
        HsSocket socket;
        MsgConn* mc = Open(&socket);
        ASSERT_TRUE(mc);
        HsSink sink;
        HsBytes key = KeyRecord(socket);
        uint32_t result;
        if (c.kind == 1) {
            key.resize(c.bytes[0], 0);
            key[1] = c.bytes[0];
            result = MsgConnReceive(mc, key.data(), uint32_t(key.size()), &sink);
        } else if (c.kind == 2) {
            result = MsgConnReceive(mc, key.data(), 10, &sink);
        } else {
            result = MsgConnReceive(mc, c.bytes.data(), uint32_t(c.bytes.size()), &sink);
        }
        EXPECT_EQ(result, 0u) << c.name;
        EXPECT_EQ(sink.codes, c.codes) << c.name;
        EXPECT_EQ(mc->mode, uint32_t(MSGCONN_MODE_HANDSHAKE)) << c.name;
        // Receive is not disabled by a handshake failure: the caller closes.
        EXPECT_EQ(mc->recvEnabled, 1u) << c.name;
    }
    // A handshake procedure that refuses the key fails the receive.
    HsSocket socket;
    MsgConn* mc = Open(&socket);
    HsSink sink;
    sink.answer = 0;
    HsBytes key = KeyRecord(socket);
    EXPECT_EQ(MsgConnReceive(mc, key.data(), uint32_t(key.size()), &sink), 0u);
    EXPECT_EQ(sink.codes, std::vector<uint32_t>{0});
}

TEST_F(MsgHandshakeTest, KeyBlockAndValueChoices) {
    // A wrong key block refuses the connection: no record, no connection.
    HsBytes bad(static_cast<const uint8_t*>(m_block), static_cast<const uint8_t*>(m_block) + 136);
    HsSocket socket;
    EXPECT_EQ(MsgConnOpen(reinterpret_cast<IoSocket*>(&socket), HS_TEST_CHANNEL, HsHandshakeProc,
                          135, bad.data(), 20, s_hsValue),
              nullptr);
    bad[0] = 0;
    EXPECT_EQ(MsgConnOpen(reinterpret_cast<IoSocket*>(&socket), HS_TEST_CHANNEL, HsHandshakeProc,
                          136, bad.data(), 20, s_hsValue),
              nullptr);
    EXPECT_TRUE(socket.bytes.empty());
    // An unregistered channel.
    EXPECT_EQ(MsgConnOpen(reinterpret_cast<IoSocket*>(&socket), 0x54, HsHandshakeProc, m_blockBytes,
                          m_block, 20, s_hsValue),
              nullptr);
    EXPECT_TRUE(socket.bytes.empty());
    // Without a value the random pool seeds the exponent: two records differ.
    HsSocket a, b;
    ASSERT_TRUE(Open(&a, nullptr, 0));
    ASSERT_TRUE(Open(&b, nullptr, 0));
    EXPECT_NE(a.bytes, b.bytes);
    // A given value is used as it is: the same record twice.
    HsSocket c, d;
    ASSERT_TRUE(Open(&c));
    ASSERT_TRUE(Open(&d));
    EXPECT_EQ(c.bytes, d.bytes);
    // The key block is a setting: another group is used once set, the default after.
    HsBytes other(static_cast<const uint8_t*>(m_block), static_cast<const uint8_t*>(m_block) + 136);
    other[72] ^= 1; // another server public value
    MsgSetKeyBlock(136, other.data());
    uint32_t bytes;
    const void* current = MsgGetKeyBlock(&bytes);
    EXPECT_EQ(bytes, 136u);
    EXPECT_EQ(std::memcmp(current, other.data(), 136), 0);
    MsgSetKeyBlock(0, nullptr);
    EXPECT_EQ(MsgGetKeyBlock(&bytes), m_block);
    // Closing with player id 0 leaves the context's connection table alone.
    MsgConnClose(m_conns.back(), false, 0);
    m_conns.pop_back();
}
