/*
 * Runs message connections end to end without a network. Socket writes land in a ConnTestSocket, a
 * CMsgPeerCodec with the same key plays the other side, and a ConnTestSink collects what the
 * dispatch procedures receive. Random messages are built from their definitions, sent or received,
 * and compared as structures or in wire form. The fixture registers the channel and installs the
 * socket hook before a connection opens, and closes the connections before it takes either away.
 * The last test stands apart and feeds the traffic counters with given times.
 */
#include "Net/Msg/MsgConn.h"

#include "Base/Rtl/Str.h"
#include "Net/Msg/MsgPerf.h"
#include "Net/support/MsgPeerCodec.h"
#include "Net/support/MsgTestTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using ::testing::HasSubstr;

namespace {

using Bytes = std::vector<uint8_t>;

// The fixture's connections use this channel; 0x52 has to stay unregistered, as one test expects
// no connection there.
constexpr uint32_t CONN_TEST_CHANNEL = 0x51;
// Shared by the connections and the peer codec. With different keys the cipher streams would not
// match and the peer would read noise.
constexpr uint8_t s_connTestKey[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                       11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Socket writes of the connections, by fake socket.
struct ConnTestSocket {
    // One entry per write, so a test can see where a buffer was flushed as well as what was sent.
    std::vector<Bytes> writes;
    // Joins the writes into the one cipher stream that the peer reads, which runs across write
    // boundaries.
    Bytes All() const {
        Bytes all;
        for (const Bytes& w : writes)
            all.insert(all.end(), w.begin(), w.end());
        return all;
    }
};

// Installed as the socket send function. The IoSocket pointer is really a ConnTestSocket that Open
// cast, so the cast back is valid only for connections opened that way.
bool ConnTestSocketSend(IoSocket* socket, const void* data, uint32_t bytes) {
    auto* s = reinterpret_cast<ConnTestSocket*>(socket);
    s->writes.emplace_back(static_cast<const uint8_t*>(data),
                           static_cast<const uint8_t*>(data) + bytes);
    return true;
}

// What the dispatch procedures saw, through the receive call's parameter.
struct ConnTestSink {
    std::vector<Bytes> msgs;
    uint32_t refuseId = 0xffffffff; // the dispatch of this id returns 0
};

// One dispatch procedure per definition. The definition is a template argument, so the function
// keeps the plain handler signature and still knows how many bytes to copy. The copy is stored
// before the verdict, so a refused message is in the sink too.
template <const uint32_t* Cmds, uint32_t Count>
uint32_t ConnTestDispatch(const void* msg, void* param) {
    auto* sink = static_cast<ConnTestSink*>(param);
    auto* p = static_cast<const uint8_t*>(msg);
    sink->msgs.emplace_back(p, p + CMsgPeerCodec::StructBytes(Cmds, Count));
    return Cmds[0] != sink->refuseId;
}

#define CONN_TEST_SEND(def)                                                                        \
    MsgSendDef {                                                                                   \
        def, msgtest::Count(def)                                                                   \
    }
// The dispatch instance has to be the one made for the same definition; another would copy the
// wrong number of bytes.
#define CONN_TEST_RECV(def)                                                                        \
    MsgRecvDef {                                                                                   \
        def, msgtest::Count(def), ConnTestDispatch<def, msgtest::Count(def)>                       \
    }

const MsgSendDef s_connTestSend[] = {
    CONN_TEST_SEND(msgtest::SEND_CHAT), CONN_TEST_SEND(msgtest::SEND_EMPTY),
    CONN_TEST_SEND(msgtest::SEND_ALL),  CONN_TEST_SEND(msgtest::SEND_GROUP),
    CONN_TEST_SEND(msgtest::SEND_TEXT),
};
const MsgRecvDef s_connTestRecv[] = {
    CONN_TEST_RECV(msgtest::RECV_CHAT),      CONN_TEST_RECV(msgtest::RECV_ALL),
    CONN_TEST_RECV(msgtest::RECV_GROUP),     CONN_TEST_RECV(msgtest::RECV_LONG_TEXT),
    CONN_TEST_RECV(msgtest::RECV_EMPTY),     CONN_TEST_RECV(msgtest::RECV_BIG_BLOCK),
    CONN_TEST_RECV(msgtest::RECV_ALL_SHORT),
};

#undef CONN_TEST_SEND
#undef CONN_TEST_RECV

// Memory form of the chat message: two 4-byte values and a text of 138 characters, terminator
// included. The assertion below holds it to the size given by the definition, because MsgConnSend
// ends the process when the sizes differ.
struct ChatMsg {
    uint32_t id;
    uint32_t value;
    char16_t text[138];
};
static_assert(sizeof(ChatMsg) == 284);

// A random message that fits its definition; the bytes no field uses stay zero.
Bytes ConnTestMakeMsg(const uint32_t* cmds, uint32_t count, std::mt19937& rng) {
    Bytes msg(CMsgPeerCodec::StructBytes(cmds, count), 0);
    uint32_t id = cmds[0];
    std::memcpy(msg.data(), &id, 4);
    size_t pos = 4;
    // State between commands: the var values carry a count field over to the data command after
    // it, and items, done and groupCmd drive the repeat of a group.
    uint32_t varCount = 0, varIndex = 0, varMax = 0, items = 0, done = 0, groupCmd = 0;
    auto put32 = [&](uint32_t v) {
        std::memcpy(msg.data() + pos, &v, 4);
        pos += 4;
    };
    for (uint32_t k = 1; k < count; ++k) {
        uint32_t cmd = cmds[k], n = cmd >> 8;
        switch (cmd & 15) {
        case 0:
        case 1:
            put32(uint32_t(rng()));
            break;
        case 2:
        case 3:
            for (uint32_t w = 0; w < (cmd & 15); ++w)
                put32(uint32_t(rng()));
            break;
        case 4:
        case 8:
            // Small integers take a 4-byte slot but only n bytes of value, so 3 bytes are masked
            // with 0xFFFFFF. Four is handled apart because shifting a 32-bit value by 32 is
            // undefined.
            put32(n == 4 ? uint32_t(rng()) : uint32_t(rng()) & ((1u << (8 * n)) - 1));
            break;
        case 5:
        case 9:
            for (uint32_t b = 0; b < n; ++b)
                msg[pos + b] = uint8_t(rng());
            pos += n;
            break;
        case 11:
            varMax = n;
            varIndex = (cmd >> 4) & 15;
            // A third of the draws take the maximum outright, so full arrays turn up often; the
            // rest range from 0 to n.
            varCount = rng() % 3 == 0 ? n : uint32_t(rng() % (n + 1));
            put32(varCount);
            break;
        case 6:
        case 10:
            for (uint32_t b = 0; b < (varCount << varIndex); ++b)
                msg[pos + b] = uint8_t(rng());
            // The slot has room for the maximum whatever the count: with at most 4 elements of 2
            // bytes, pos moves on by 8 even if one element was filled.
            pos += varMax << varIndex;
            break;
        case 7: {
            uint32_t pick = uint32_t(rng() % 4);
            // Empty and longest texts get a quarter of the draws each. The longest is n - 1, so
            // the last character stays zero as the terminator.
            uint32_t len = pick == 0 ? 0 : pick == 1 ? n - 1 : uint32_t(rng() % n);
            for (uint32_t c = 0; c < len; ++c) {
                // From 1 to 0xFFFE: a zero inside the text would end it before len.
                char16_t ch = char16_t(1 + rng() % 0xfffe);
                std::memcpy(msg.data() + pos + 2 * c, &ch, 2);
            }
            pos += 2 * n;
            break;
        }
        case 12:
            items = rng() % 4 == 0 ? n : uint32_t(rng() % (n + 1));
            put32(items);
            groupCmd = k + 1;
            // A group runs to the end of the definition, so without items nothing is left to
            // write, and setting k to count leaves the loop.
            if (!items)
                k = count;
            break;
        }
        // Reached at the last command of an item. With 3 items, done becomes 1 and then 2 and the
        // loop goes back; at 3 it ends. k is set one short because the loop adds one.
        if (k + 1 == count && groupCmd && ++done < items)
            k = groupCmd - 1;
    }
    return msg;
}

} // namespace

class MsgConnTest : public ::testing::Test {
protected:
    // The channel comes first, as MsgConnCreate gives null for an unregistered one.
    void SetUp() override {
        MsgChannelRegister(CONN_TEST_CHANNEL, nullptr, s_connTestSend, std::size(s_connTestSend),
                           s_connTestRecv, std::size(s_connTestRecv));
        MsgConnTestSetSocketSend(ConnTestSocketSend);
        // Wire forms of either direction's messages, for comparing structures by
        // the fields they carry.
        for (const MsgSendDef& def : s_connTestSend)
            m_canon.AddSendDef(def.cmds, def.count);
        for (const MsgRecvDef& def : s_connTestRecv)
            m_canon.AddSendDef(def.cmds, def.count);
    }
    // Closes what the test left open while the channel is still registered and the socket hook
    // still in place.
    void TearDown() override {
        for (MsgConn* mc : m_conns)
            MsgConnClose(mc, false, 0);
        MsgConnTestSetSocketSend(nullptr);
        MsgChannelUnregister(CONN_TEST_CHANNEL, nullptr);
    }

    // Opens a connection that TearDown will close. A null socket serves tests that do not look at
    // what is written, and started = false leaves the cipher off.
    MsgConn* Open(ConnTestSocket* socket, bool started = true) {
        MsgConn* mc =
            MsgConnCreate(reinterpret_cast<IoSocket*>(socket), CONN_TEST_CHANNEL, nullptr);
        EXPECT_TRUE(mc);
        if (started)
            MsgConnStartCipher(mc, s_connTestKey);
        m_conns.push_back(mc);
        return mc;
    }
    // Taken off the list first, so TearDown does not close it a second time.
    void Close(MsgConn* mc) {
        std::erase(m_conns, mc);
        MsgConnClose(mc, false, 0);
    }
    // The tables are crossed over: the peer sends what the connection receives. A new peer begins
    // its cipher streams anew, so it has to follow a connection from its first byte.
    CMsgPeerCodec Peer() {
        CMsgPeerCodec peer(s_connTestKey);
        peer.AddSendDefs(s_connTestRecv, std::size(s_connTestRecv));
        peer.AddRecvDefs(s_connTestSend, std::size(s_connTestSend));
        return peer;
    }
    // Packs a message into wire form, which leaves out the spare room behind a text or array, so
    // structures that differ only there compare equal.
    Bytes Wire(const Bytes& msg) {
        Bytes out;
        m_canon.Pack(msg.data(), uint32_t(msg.size()), &out);
        return out;
    }
    // Every message the peer can take from the bytes.
    std::vector<Bytes> PeerTake(CMsgPeerCodec& peer, const Bytes& bytes) {
        peer.Feed(bytes.data(), bytes.size());
        std::vector<Bytes> msgs;
        Bytes msg;
        CMsgPeerCodec::Result result;
        // Ending with anything but NeedMore would mean the connection sent something the peer
        // cannot read.
        while ((result = peer.Next(&msg)) == CMsgPeerCodec::Result::Message)
            msgs.push_back(msg);
        EXPECT_EQ(result, CMsgPeerCodec::Result::NeedMore);
        return msgs;
    }

    CMsgPeerCodec m_canon{s_connTestKey};
    std::vector<MsgConn*> m_conns;
};

TEST_F(MsgConnTest, ChatMessageOnTheWire) {
    ConnTestSocket socket;
    MsgConn* mc = Open(&socket);
    ChatMsg chat = {0x63, 1, u"hi"};
    MsgConnSend(mc, sizeof(chat), &chat);
    EXPECT_TRUE(socket.writes.empty()); // buffered until flushed
    MsgConnFlush(mc);
    ASSERT_EQ(socket.writes.size(), 1u);
    Bytes plain = socket.writes[0];
    CMsgPeerCodec peer = Peer();
    // Decrypts in place, leaving the plain wire bytes to compare.
    peer.RecvCipher(plain.data(), plain.size());
    // Sent ids carry 0x8000, so 0x63 goes out as 0x8063, low byte first. The integer follows in 4
    // bytes, then a 2-byte length and the characters without a terminator: 12 bytes for a
    // structure of 284.
    EXPECT_EQ(plain, (Bytes{0x63, 0x80, 1, 0, 0, 0, 2, 0, 'h', 0, 'i', 0}));
    // A flush with nothing buffered writes nothing.
    MsgConnFlush(mc);
    EXPECT_EQ(socket.writes.size(), 1u);
}

TEST_F(MsgConnTest, SendBeforeCipherIsDroppedAndReceiveFails) {
    ConnTestSocket socket;
    MsgConn* mc = Open(&socket, false);
    ChatMsg chat = {0x63, 1, u"hi"};
    MsgConnSend(mc, sizeof(chat), &chat);
    // Field values as MsgConnSendFields takes them: the id and integers by value, the text by
    // address.
    uintptr_t fields[] = {0x63, 1, reinterpret_cast<uintptr_t>(u"hi")};
    MsgConnSendFields(mc, fields, 3);
    MsgConnFlush(mc);
    EXPECT_TRUE(socket.writes.empty());
    uint8_t junk[4] = {};
    ConnTestSink sink;
    EXPECT_EQ(MsgConnReceive(mc, junk, 4, &sink), 0u);
    EXPECT_TRUE(sink.msgs.empty());
    // An unregistered channel has no connection.
    EXPECT_EQ(MsgConnCreate(nullptr, 0x52, nullptr), nullptr);
}

TEST_F(MsgConnTest, RandomMessagesBothWays) {
    // A fixed seed, so a failure comes back on the next run.
    std::mt19937 rng(7);
    const MsgSendDef* sendDefs = s_connTestSend;
    CMsgPeerCodec peer = Peer();
    ConnTestSocket socket;
    MsgConn* mc = Open(&socket);
    // A second connection with the same key starts the same cipher stream, so equal messages must
    // give equal bytes, which is checked below.
    ConnTestSocket fieldsSocket;
    MsgConn* fieldsConn = Open(&fieldsSocket);
    std::vector<Bytes> sent, received;
    for (int round = 0; round < 300; ++round) {
        const MsgSendDef& def = sendDefs[rng() % std::size(s_connTestSend)];
        Bytes msg = ConnTestMakeMsg(def.cmds, def.count, rng);
        MsgConnSend(mc, uint32_t(msg.size()), msg.data());
        sent.push_back(msg);
    }
    MsgConnFlush(mc);
    // Full buffers leave as they fill, and messages run across them.
    ASSERT_GT(socket.writes.size(), 2u);
    // The last write is left out, as it holds whatever remained for the final flush.
    for (size_t k = 0; k + 1 < socket.writes.size(); ++k)
        EXPECT_EQ(socket.writes[k].size(), MSGCONN_SEND_BUFFER_BYTES);
    received = PeerTake(peer, socket.All());
    ASSERT_EQ(received.size(), sent.size());
    for (size_t k = 0; k < sent.size(); ++k)
        EXPECT_EQ(received[k], sent[k]) << "message " << k;

    // The same messages given as field values leave as the same bytes.
    for (const Bytes& msg : sent) {
        uint32_t id;
        std::memcpy(&id, msg.data(), 4);
        const MsgSendDef& def = *MsgChannelGetSendMsg(mc->channel, id);
        // Rebuilds the argument list by walking the definition over the stored message, with the
        // same group repeat as ConnTestMakeMsg. Integers go in by value; blocks, arrays and texts
        // go in as pointers into msg, which stays alive through the send.
        std::vector<uintptr_t> values{id};
        size_t pos = 4, varSlot = 0, done = 0, items = 0, groupCmd = 0;
        for (uint32_t k = 1; k < def.count; ++k) {
            uint32_t cmd = def.cmds[k], n = cmd >> 8;
            uint32_t v;
            switch (cmd & 15) {
            case 2:
            case 3:
                for (uint32_t w = 0; w < (cmd & 15); ++w) {
                    std::memcpy(&v, msg.data() + pos + 4 * w, 4);
                    values.push_back(v);
                }
                pos += 4 * (cmd & 15);
                break;
            case 5:
            case 9:
                values.push_back(reinterpret_cast<uintptr_t>(msg.data() + pos));
                pos += n;
                break;
            case 6:
            case 10:
                values.push_back(reinterpret_cast<uintptr_t>(msg.data() + pos));
                // varSlot is the room the count command reserved, such as 4 elements of 2 bytes =
                // 8, so pos passes the part not in use as well.
                pos += varSlot;
                break;
            case 7:
                values.push_back(reinterpret_cast<uintptr_t>(msg.data() + pos));
                pos += 2 * n;
                break;
            // Kinds with a 4-byte slot, the counts of arrays and groups among them.
            default:
                std::memcpy(&v, msg.data() + pos, 4);
                values.push_back(v);
                if ((cmd & 15) == 11)
                    varSlot = size_t(n) << ((cmd >> 4) & 15);
                if ((cmd & 15) == 12) {
                    items = v;
                    groupCmd = k + 1;
                    if (!items)
                        k = def.count;
                }
                pos += 4;
                break;
            }
            if (k + 1 == def.count && groupCmd && ++done < items)
                k = uint32_t(groupCmd - 1);
        }
        MsgConnSendFields(fieldsConn, values.data(), uint32_t(values.size()));
    }
    MsgConnFlush(fieldsConn);
    // Whole streams are compared, so the places where the writes were cut do not matter.
    EXPECT_EQ(fieldsSocket.All(), socket.All());

    // Server to client.
    Bytes stream;
    sent.clear();
    for (int round = 0; round < 300; ++round) {
        const MsgRecvDef& def = s_connTestRecv[rng() % std::size(s_connTestRecv)];
        Bytes msg = ConnTestMakeMsg(def.cmds, def.count, rng);
        // The peer seals with a running cipher, so the messages have to arrive in the order in
        // which they were sealed.
        Bytes sealed = peer.Seal(msg.data(), uint32_t(msg.size()));
        stream.insert(stream.end(), sealed.begin(), sealed.end());
        sent.push_back(msg);
    }
    ConnTestSink sink;
    EXPECT_EQ(MsgConnReceive(mc, stream.data(), uint32_t(stream.size()), &sink), 1u);
    ASSERT_EQ(sink.msgs.size(), sent.size());
    for (size_t k = 0; k < sent.size(); ++k)
        EXPECT_EQ(Wire(sink.msgs[k]), Wire(sent[k])) << "message " << k;
}

TEST_F(MsgConnTest, ReceiveResumesAtEveryByte) {
    std::mt19937 rng(11);
    CMsgPeerCodec peer = Peer();
    std::vector<Bytes> sent;
    Bytes stream;
    for (const MsgRecvDef& def : s_connTestRecv) {
        if (def.cmds == msgtest::RECV_ALL || def.cmds == msgtest::RECV_BIG_BLOCK)
            continue; // kept short: every cut is a connection of its own
        Bytes msg = ConnTestMakeMsg(def.cmds, def.count, rng);
        Bytes sealed = peer.Seal(msg.data(), uint32_t(msg.size()));
        stream.insert(stream.end(), sealed.begin(), sealed.end());
        sent.push_back(msg);
    }
    // The split moves from nothing in the first receive to nothing in the second, so it falls
    // inside ids, lengths, characters and group items.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        // The stream was sealed once from the start of the cipher, so only a connection that has
        // received nothing yet can read it.
        MsgConn* mc = Open(nullptr);
        ConnTestSink sink;
        ASSERT_EQ(MsgConnReceive(mc, stream.data(), uint32_t(cut), &sink), 1u);
        ASSERT_EQ(MsgConnReceive(mc, stream.data() + cut, uint32_t(stream.size() - cut), &sink),
                  1u);
        ASSERT_EQ(sink.msgs.size(), sent.size()) << "cut at " << cut;
        for (size_t k = 0; k < sent.size(); ++k)
            ASSERT_EQ(Wire(sink.msgs[k]), Wire(sent[k])) << "cut at " << cut << ", message " << k;
        Close(mc);
    }
    // One byte at a time.
    MsgConn* mc = Open(nullptr);
    ConnTestSink sink;
    for (uint8_t byte : stream)
        ASSERT_EQ(MsgConnReceive(mc, &byte, 1, &sink), 1u);
    ASSERT_EQ(sink.msgs.size(), sent.size());
    // Receiving nothing changes nothing.
    EXPECT_EQ(MsgConnReceive(mc, nullptr, 0, &sink), 1u);
    EXPECT_EQ(sink.msgs.size(), sent.size());
}

TEST_F(MsgConnTest, ReceiveFailuresDisableReceiveForGood) {
    struct Case {
        const char* name;
        // Wire bytes before encryption.
        Bytes plain;
        uint32_t error;
        uint32_t lastId;
    };
    // Numbers are low byte first. A length of 138 leaves no room for the terminator in a text of
    // 138, 0x1001 is a count of 4,097, and 5 is one more than the 4 items the group holds.
    // Received ids do not carry the 0x8000 of sent ones, so 0x8000 is simply an id that has no
    // definition.
    const Case cases[] = {
        {"undefined id", {0x09, 0x00}, MSG_CONN_ERROR_UNDEFINED, 9},
        {"id past the table", {0x00, 0x80}, MSG_CONN_ERROR_UNDEFINED, 0x8000},
        {"text of its capacity", {0x63, 0, 1, 0, 0, 0, 138, 0}, MSG_CONN_ERROR_FIELD, 0x63},
        {"count above its maximum", {0x0a, 0, 0x01, 0x10}, MSG_CONN_ERROR_FIELD, 0x0a},
        {"group above its maximum", {0x06, 0, 1, 0, 0, 0, 5}, MSG_CONN_ERROR_FIELD, 6},
        {"dispatch refuses", {0x08, 0}, MSG_CONN_ERROR_DISPATCH, 8},
    };
    for (const Case& c : cases) {
        CMsgPeerCodec peer = Peer();
        ConnTestSocket socket;
        MsgConn* mc = Open(&socket);
        ConnTestSink sink;
        // Id 8 is a well-formed empty message, so only the handler's answer can make that case
        // fail.
        sink.refuseId = 0x08;
        // A good message first, then the bad bytes in the same receive.
        Bytes stream = {0x63, 0, 7, 0, 0, 0, 1, 0, 'a', 0};
        stream.insert(stream.end(), c.plain.begin(), c.plain.end());
        // Encrypts the raw bytes directly, so they need not be a message the codec could build.
        peer.SendCipher(stream.data(), stream.size());
        EXPECT_EQ(MsgConnReceive(mc, stream.data(), uint32_t(stream.size()), &sink), 0u) << c.name;
        EXPECT_EQ(MsgConnGetLastError(mc), c.error) << c.name;
        EXPECT_EQ(MsgConnGetLastMsgId(mc), c.lastId) << c.name;
        size_t dispatched = sink.msgs.size();
        // At least one and not exactly one: a refused message reaches the sink before its handler
        // returns 0.
        EXPECT_GE(dispatched, 1u) << c.name;
        // Good bytes later do not bring it back; sending still works.
        Bytes good = {0x08, 0};
        // The same peer goes on, so these bytes take their proper place in the cipher stream.
        peer.SendCipher(good.data(), good.size());
        EXPECT_EQ(MsgConnReceive(mc, good.data(), uint32_t(good.size()), &sink), 0u) << c.name;
        EXPECT_EQ(sink.msgs.size(), dispatched) << c.name;
        uint32_t empty = 1;
        MsgConnSend(mc, 4, &empty);
        MsgConnFlush(mc);
        EXPECT_EQ(socket.writes.size(), 1u) << c.name;
        Close(mc);
    }
}

TEST_F(MsgConnTest, GroupSlotsPastTheCountAreZero) {
    std::mt19937 rng(3);
    CMsgPeerCodec peer = Peer();
    MsgConn* mc = Open(nullptr);
    ConnTestSink sink;
    // An item takes 35 bytes, and the first begins at byte 12, after the id, a 4-byte field and
    // the count.
    uint32_t itemBytes = 4 + 16 + 4 + 8 + 3;
    uint32_t groupAt = 4 + 4 + 4;
    Bytes full, one;
    // Draws until the item count, stored at byte 8, is the full 4; the next loop waits for a
    // single item.
    do
        full = ConnTestMakeMsg(msgtest::RECV_GROUP, msgtest::Count(msgtest::RECV_GROUP), rng);
    while (full[8] != 4);
    do
        one = ConnTestMakeMsg(msgtest::RECV_GROUP, msgtest::Count(msgtest::RECV_GROUP), rng);
    while (one[8] != 1);
    // The full message goes first, so leftovers of its items would show behind the single item of
    // the second.
    for (const Bytes* msg : {&full, &one}) {
        Bytes sealed = peer.Seal(msg->data(), uint32_t(msg->size()));
        ASSERT_EQ(MsgConnReceive(mc, sealed.data(), uint32_t(sealed.size()), &sink), 1u);
    }
    ASSERT_EQ(sink.msgs.size(), 2u);
    const Bytes& got = sink.msgs[1];
    EXPECT_EQ(Wire(got), Wire(one));
    // Bytes 47 to 151, the slots of items two to four.
    for (uint32_t at = groupAt + itemBytes; at < groupAt + 4 * itemBytes; ++at)
        ASSERT_EQ(got[at], 0) << "byte " << at;
}

TEST_F(MsgConnTest, TextsAtTheirCapacity) {
    CMsgPeerCodec peer = Peer();
    ConnTestSocket socket;
    MsgConn* mc = Open(&socket);
    // 137 characters fit a capacity of 138 both ways.
    ChatMsg chat = {0x63, 5, {}};
    // Leaves text[137] zero as the terminator. The characters all differ, so a shift or a swap
    // would be noticed.
    for (int k = 0; k < 137; ++k)
        chat.text[k] = char16_t(0x4e00 + k);
    MsgConnSend(mc, sizeof(chat), &chat);
    MsgConnFlush(mc);
    std::vector<Bytes> got = PeerTake(peer, socket.All());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::memcmp(got[0].data(), &chat, sizeof(chat)), 0);
    ConnTestSink sink;
    Bytes sealed = peer.Seal(&chat, sizeof(chat));
    EXPECT_EQ(MsgConnReceive(mc, sealed.data(), uint32_t(sealed.size()), &sink), 1u);
    ASSERT_EQ(sink.msgs.size(), 1u);
    EXPECT_EQ(std::memcmp(sink.msgs[0].data(), &chat, sizeof(chat)), 0);
    // The longest text the server can send: 2,047 characters.
    Bytes longText(4 + 4096, 0);
    longText[0] = 0x07;
    // Writes the low byte of each character, the high byte being zero already; the character at
    // index 2,047 stays the terminator.
    for (int k = 0; k < 2047; ++k)
        longText[4 + 2 * k] = 'x';
    sealed = peer.Seal(longText.data(), uint32_t(longText.size()));
    EXPECT_EQ(MsgConnReceive(mc, sealed.data(), uint32_t(sealed.size()), &sink), 1u);
    ASSERT_EQ(sink.msgs.size(), 2u);
    EXPECT_EQ(sink.msgs[1], longText);
}

TEST_F(MsgConnTest, LongChatLineIsCutByItsSender) {
    CMsgPeerCodec peer = Peer();
    ConnTestSocket socket;
    MsgConn* mc = Open(&socket);
    std::u16string line(500, u'z');
    ChatMsg chat = {0x63, 0, {}};
    // The 138 counts the terminator, so 137 of the 500 characters are kept. The caller has to cut,
    // because MsgConnSend ends the process on a text without a terminator.
    StrCopy(chat.text, line.c_str(), 138);
    MsgConnSend(mc, sizeof(chat), &chat);
    MsgConnFlush(mc);
    std::vector<Bytes> got = PeerTake(peer, socket.All());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(got[0].data() + 8)),
              line.substr(0, 137));
}

TEST_F(MsgConnTest, EmptyGroupEndsTheMessage) {
    CMsgPeerCodec peer = Peer();
    ConnTestSocket socket;
    MsgConn* mc = Open(&socket);
    Bytes msg(CMsgPeerCodec::StructBytes(msgtest::SEND_GROUP, msgtest::Count(msgtest::SEND_GROUP)),
              0);
    // Only the id and the field after it are set; the group count at byte 8 stays 0.
    msg[0] = 0x03;
    msg[4] = 0x2a;
    MsgConnSend(mc, uint32_t(msg.size()), msg.data());
    MsgConnFlush(mc);
    Bytes plain = socket.All();
    peer.RecvCipher(plain.data(), plain.size());
    // Id 0x8003, the integer 42 in 4 bytes and a one-byte group count of 0, with nothing for the
    // items.
    EXPECT_EQ(plain, (Bytes{0x03, 0x80, 0x2a, 0, 0, 0, 0}));
}

// A message that does not match its definition is a mistake of the calling code and ends the
// process. The number after MsgDefErr is the message id in decimal, so 99 is 0x63.
TEST_F(MsgConnTest, SendErrorsAreFatal) {
    ConnTestSocket socket;
    MsgConn* mc = Open(&socket);
    ChatMsg chat = {0x63, 1, u"hi"};
    EXPECT_EXIT(MsgConnSend(mc, sizeof(chat) - 2, &chat), ::testing::ExitedWithCode(1),
                HasSubstr("MsgDefErr: 99"));
    EXPECT_EXIT(MsgConnSend(mc, sizeof(chat) + 4, &chat), ::testing::ExitedWithCode(1),
                HasSubstr("MsgDefErr: 99"));
    EXPECT_EXIT(MsgConnSend(mc, 2, &chat), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: bytes >= sizeof(dword)"));
    ChatMsg full = {0x63, 1, {}};
    // Fills all 138 characters, so no terminator is found within the capacity.
    for (char16_t& ch : full.text)
        ch = u'q';
    EXPECT_EXIT(MsgConnSend(mc, sizeof(full), &full), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: strLen < MSG_FIELD_COUNT_GET(*cmd)"));
    Bytes group(
        CMsgPeerCodec::StructBytes(msgtest::SEND_GROUP, msgtest::Count(msgtest::SEND_GROUP)), 0);
    group[0] = 0x03;
    group[8] = 5;
    EXPECT_EXIT(MsgConnSend(mc, uint32_t(group.size()), group.data()), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: structCount <= MSG_FIELD_COUNT_GET(*cmd)"));
    // The buffer is complete, but the size passed covers the id alone.
    Bytes text(4 + 512, 0);
    text[0] = 0x04;
    EXPECT_EXIT(MsgConnSend(mc, 4, text.data()), ::testing::ExitedWithCode(1),
                HasSubstr("MsgDefErr: 4"));
    // One value short, and below one too many, for a message of id, integer and text.
    uintptr_t few[] = {0x63, 1};
    EXPECT_EXIT(MsgConnSendFields(mc, few, 2), ::testing::ExitedWithCode(1),
                HasSubstr("MsgDefErr: 99"));
    uintptr_t many[] = {0x63, 1, reinterpret_cast<uintptr_t>(u"hi"), 3};
    EXPECT_EXIT(MsgConnSendFields(mc, many, 4), ::testing::ExitedWithCode(1),
                HasSubstr("MsgDefErr: 99"));
    uintptr_t undefined[] = {0x09};
    EXPECT_EXIT(MsgConnSendFields(mc, undefined, 1), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: sendMsg->count"));
    // The connections here use 20 key bytes; 21 are refused.
    uint8_t key[21] = {};
    MsgCipherState state;
    EXPECT_EXIT(MsgCipherInit(&state, 21, key), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: init"));
}

TEST_F(MsgConnTest, FlushQueueBatchesConnections) {
    ConnTestSocket socketA, socketB;
    MsgConn* a = Open(&socketA);
    MsgConn* b = Open(&socketB);
    // The period is in milliseconds, while MsgQueueGetFlushDelay answers in seconds, so 100000
    // reads back as about 100 below.
    MsgQueue* queue = MsgQueueCreate(100000);
    // Empty: never due, and a flush leaves its time alone.
    EXPECT_TRUE(std::isinf(MsgQueueGetFlushDelay(queue)));
    uint32_t before = queue->lastFlushMs;
    MsgQueueFlush(queue);
    EXPECT_EQ(queue->lastFlushMs, before);
    MsgConnSetQueue(a, queue);
    MsgConnSetQueue(b, queue);
    uint32_t empty = 1;
    MsgConnSend(a, 4, &empty);
    MsgConnSend(b, 4, &empty);
    MsgConnSend(a, 4, &empty);
    // A new queue is due at once; each connection is listed once, at its last send.
    EXPECT_LE(MsgQueueGetFlushDelay(queue), 0.0f);
    // The second send on a moved it behind b.
    EXPECT_EQ(queue->list.Head(), b);
    EXPECT_EQ(queue->list.Tail(), a);
    std::vector<ConnTestSocket*> order;
    MsgQueueFlush(queue);
    EXPECT_TRUE(queue->list.IsEmpty());
    EXPECT_EQ(socketA.writes.size(), 1u);
    EXPECT_EQ(socketB.writes.size(), 1u);
    // Two empty messages of 2 bytes each left in a single write.
    EXPECT_EQ(socketA.writes[0].size(), 4u);
    // Flushed just now: due after the period.
    MsgConnSend(b, 4, &empty);
    float delay = MsgQueueGetFlushDelay(queue);
    // The margin below 100 is for the time the test itself takes.
    EXPECT_GT(delay, 99.0f);
    EXPECT_LE(delay, 100.001f);
    MsgQueueSetPeriod(queue, 0);
    EXPECT_LE(MsgQueueGetFlushDelay(queue), 0.0f);
    // A closed connection leaves the queue; the destroyed queue keeps the bytes unsent.
    MsgConnSend(a, 4, &empty);
    Close(a);
    EXPECT_EQ(queue->list.Head(), b);
    EXPECT_EQ(queue->list.Tail(), b);
    MsgQueueDestroy(queue);
    EXPECT_EQ(socketB.writes.size(), 1u);
    // The connection keeps its buffer and can still be flushed by hand without a queue.
    MsgConnFlush(b);
    EXPECT_EQ(socketB.writes.size(), 2u);
    // Destroying null is accepted; flushing null is fatal.
    MsgQueueDestroy(nullptr);
    EXPECT_EXIT(MsgQueueFlush(nullptr), ::testing::ExitedWithCode(1), HasSubstr("Assertion: msgQ"));
}

TEST_F(MsgConnTest, TrafficIsCounted) {
    // The totals are shared by all connections, so traffic of earlier tests is cleared first.
    IMsgPerfReset();
    MsgConn* mc = Open(nullptr);
    uint32_t empty = 1;
    MsgConnSend(mc, 4, &empty);
    MsgConnFlush(mc);
    // An empty message is just its 2-byte id; 52 more are counted with the write.
    EXPECT_EQ(IMsgPerfGetTotal(MSG_PERF_SEND), 2u + 52);
    ConnTestSink sink;
    uint8_t bytes[3] = {};
    MsgConnReceive(mc, bytes, 3, &sink);
    // The bytes count as they arrive, whatever they decrypt to, again with 52 added for the
    // receive.
    EXPECT_EQ(IMsgPerfGetTotal(MSG_PERF_RECV), 3u + 52);
    IMsgPerfReset();
}

TEST(MsgPerf, RateOverRecentSlots) {
    IMsgPerfReset();
    // A multiple of 512, so t0 is the start of a 512 ms slot and the offsets below read as whole
    // slots.
    const uint32_t t0 = 0x100000;
    IMsgPerfAddAt(MSG_PERF_RECV, 1000, t0);
    // Traffic only in the current slot: no rate yet.
    EXPECT_EQ(IMsgPerfGetRateAt(MSG_PERF_RECV, t0 + 100), 0u);
    IMsgPerfAddAt(MSG_PERF_RECV, 6000, t0 + 512 + 3);
    // The rate covers what came after the base slot, over the whole slots since it began: the
    // first 1,000 bytes belong to the base and drop out, which leaves 6,000 * 1000 / 512 = 11,718.
    EXPECT_EQ(IMsgPerfGetRateAt(MSG_PERF_RECV, t0 + 512 + 200), 6000u * 1000 / 512);
    // The oldest slot within 4,096 ms is the base.
    IMsgPerfAddAt(MSG_PERF_RECV, 2000, t0 + 1024);
    EXPECT_EQ(IMsgPerfGetRateAt(MSG_PERF_RECV, t0 + 1024), 8000u * 1000 / 1024);
    EXPECT_EQ(IMsgPerfGetRateAt(MSG_PERF_RECV, t0 + 4096), 8000u * 1000 / 4096);
    // One slot later the base moves on to the slot at 512, whose 6,000 bytes drop out and leave
    // 2,000.
    EXPECT_EQ(IMsgPerfGetRateAt(MSG_PERF_RECV, t0 + 4096 + 512), 2000u * 1000 / 4096);
    // Quiet for more than 4 seconds.
    EXPECT_EQ(IMsgPerfGetRateAt(MSG_PERF_RECV, t0 + 1024 + 4096 + 512), 0u);
    // The other counter is apart.
    EXPECT_EQ(IMsgPerfGetRateAt(MSG_PERF_SEND, t0 + 1024), 0u);
    // Eight slots round: a steady 1,024 bytes per slot reads 2,000 bytes per second.
    for (uint32_t k = 0; k < 20; ++k)
        IMsgPerfAddAt(MSG_PERF_SEND, 1024, t0 + 512 * k);
    // The oldest of the eight slots is the base, so seven slots of 1,024 bytes count, over 7 * 512
    // ms.
    EXPECT_EQ(IMsgPerfGetRateAt(MSG_PERF_SEND, t0 + 512 * 19), 1024u * 7 * 1000 / (7 * 512));
    // A busy window does not wrap the arithmetic: 100 MB over 4,096 ms and less.
    IMsgPerfAddAt(MSG_PERF_SEND, 100000000, t0 + 512 * 20);
    // 100,000,000 * 1000 does not fit in 32 bits, so the rate needs wider arithmetic. The bound
    // here divides first, giving 24,414 * 1000, to stay in range.
    EXPECT_GT(IMsgPerfGetRateAt(MSG_PERF_SEND, t0 + 512 * 20), 100000000u / 4096 * 1000);
    EXPECT_EXIT(MsgPerfGetRate(2), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: counter < arrsize(s_tables)"));
    IMsgPerfReset();
}
