// The comm client: the ring of sent texts, the 0x63 line on the wire, the relay of
// 0x105 and the chat notice with its player names resolved.
#include "Kv/Comm/CommCli.h"
#include "Kv/Comm/CommMsg.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerCodec.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The same number goes to MsgChannelRegister and MsgConnCreate, so the connection works with the
// definitions registered in SetUp.
constexpr uint32_t COMM_TEST_CHANNEL = 0x64;
// Both ends get this key, the connection in MsgConnStartCipher and m_peer in its constructor. With
// different keys the peer could not read what the client wrote. The elements not listed are zero.
const uint8_t s_commTestKey[20] = {7, 1, 2, 3};

// What the hooks saw. They are plain functions with no context argument, so they record through
// this one shared state, which SetUp replaces before each test.
struct CommTestState {
    std::vector<std::u16string> relayed;
    std::vector<std::pair<uint32_t, std::u16string>> chat;
    std::vector<uint8_t> wire;
};

CommTestState& CommTest() {
    static CommTestState state;
    return state;
}

// Copies up to the terminator, so a recorded text no longer depends on the pointer it came from.
// The pointer must not be null.
std::u16string CommTestCoded(const char16_t* coded) {
    std::u16string out;
    while (*coded)
        out += *coded++;
    return out;
}

// Records chat messages and still hands every message, the chat ones included, to the default
// procedure.
int CommTestFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_MESSAGE) {
        auto msg = static_cast<const CommCliChatMsg*>(param);
        CommTest().chat.emplace_back(msg->channel, CommTestCoded(msg->text));
    }
    return FrameDefProc(hdr, param, result);
}

// Appends rather than replaces, because the client may write several times before Sent reads the
// bytes.
bool CommTestSocketSend(IoSocket*, const void* data, uint32_t bytes) {
    auto p = static_cast<const uint8_t*>(data);
    CommTest().wire.insert(CommTest().wire.end(), p, p + bytes);
    return true;
}

} // namespace

class CommCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        CommTest() = CommTestState();
        // The static's initializer runs once per process, so the channel is registered by the
        // first test only, although SetUp runs for each.
        static const bool s_registered = [] {
            uint32_t sendCount = 0, recvCount = 0;
            const MsgSendDef* send = CommMsgGetSendDefs(&sendCount);
            const MsgRecvDef* recv = CommMsgGetRecvDefs(&recvCount);
            MsgChannelRegister(COMM_TEST_CHANNEL, nullptr, send, sendCount, recv, recvCount);
            return true;
        }();
        (void)s_registered;
        TextStartup();
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetRealTime(0x12345678, 0x01d00000, 1000);
        FrameInitialize();
        m_frame = FrameCreate(0, 0, 0, CommTestFrameProc, nullptr, nullptr);
        FrameSubscribe(m_frame, UI_MSG_CHAT_MESSAGE);
        MsgConnTestSetSocketSend(CommTestSocketSend);
        // The address of an int serves as the socket handle. This works because sends go to
        // CommTestSocketSend, which ignores its socket argument; the hook is therefore set before
        // the connection exists.
        m_conn = MsgConnCreate(reinterpret_cast<IoSocket*>(&m_socket), COMM_TEST_CHANNEL, nullptr);
        ASSERT_TRUE(m_conn);
        MsgConnStartCipher(m_conn, s_commTestKey);
        CommCliTestSetConn(m_conn);
        CommCliTestSetRelayProc([](const char16_t* text) { CommTest().relayed.push_back(text); });
        CommCliReset();
        // The directions cross over: what the client sends is what the peer receives, and the
        // other way round.
        uint32_t count = 0;
        const MsgSendDef* send = CommMsgGetSendDefs(&count);
        m_peer.AddRecvDefs(send, count);
        const MsgRecvDef* recv = CommMsgGetRecvDefs(&count);
        m_peer.AddSendDefs(recv, count);
    }

    // The client's reset runs while it still has its connection. The connection is taken from the
    // client before it is closed, so the client keeps no pointer to a closed one, and the previous
    // context is current again before the test's own is destroyed.
    void TearDown() override {
        CommCliReset();
        CommCliSetPlayerNameProc(nullptr);
        CommCliTestSetRelayProc(nullptr);
        CommCliTestSetConn(nullptr);
        MsgConnClose(m_conn, false, 0);
        MsgConnTestSetSocketSend(nullptr);
        FrameShutdown();
        FrameIdReleasePending();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }

    // The server's 0x105 through the client's unpacker and dispatch.
    void Relay(uint32_t index) {
        const uint32_t msg[] = {0x105, index};
        std::vector<uint8_t> wire;
        m_peer.Pack(msg, sizeof(msg), &wire);
        // The packed bytes go straight to the connection's reader instead of through a socket.
        // They live in a local buffer, so they are parsed here, before it goes away.
        MsgBitReaderSetData(&m_conn->bitReader, wire.data(), uint32_t(wire.size()));
        EXPECT_TRUE(MsgConnParse(m_conn, nullptr));
    }

    // The 0x63 messages the client wrote since the last call: {channel, text}.
    std::vector<std::pair<uint32_t, std::u16string>> Sent() {
        // Messages may still sit in the connection's buffer, so flush before reading the wire.
        // Clearing the wire afterwards keeps a later call from feeding the same bytes twice.
        MsgConnFlush(m_conn);
        m_peer.Feed(CommTest().wire.data(), CommTest().wire.size());
        CommTest().wire.clear();
        std::vector<std::pair<uint32_t, std::u16string>> out;
        std::vector<uint8_t> msg;
        while (m_peer.Next(&msg) == CMsgPeerCodec::Result::Message) {
            uint32_t words[2];
            std::memcpy(words, msg.data(), 8);
            EXPECT_EQ(words[0], 0x63u);
            // The unpacked text field has a fixed size whatever the text's length; the string
            // built below ends at the first terminator.
            EXPECT_EQ(msg.size(), 8u + 2 * COMM_CLI_TEXT_CHARS);
            out.emplace_back(words[1], reinterpret_cast<const char16_t*>(msg.data() + 8));
        }
        return out;
    }

    int m_socket = 0;
    MsgConn* m_conn = nullptr;
    CMsgPeerCodec m_peer{s_commTestKey};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    FrameId m_frame = 0;
    CLogCapture m_log;
};

// The ring has 16 slots: after 17 sends the next index is 17 - 16 = 1, slot 0 holds the
// seventeenth text and slot 1 still the second.
TEST_F(CommCliTest, TheSeventeenthTextReplacesTheFirstAndIsWhatIndexZeroRelays) {
    std::vector<std::u16string> texts;
    for (int i = 1; i <= 17; ++i)
        texts.push_back(u"line " + std::u16string(1, char16_t(u'a' + i)));
    for (const std::u16string& text : texts)
        CommCliSendText(text.c_str(), 3);
    EXPECT_EQ(CommCliTestGetRingIndex(), 1u);
    EXPECT_EQ(std::u16string(CommCliTestGetRingText(0)), texts[16]);
    EXPECT_EQ(std::u16string(CommCliTestGetRingText(1)), texts[1]);
    const auto sent = Sent();
    // All 17 texts went out, so overwriting a slot does not hold back a send.
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent[16], std::make_pair(3u, texts[16]));

    // The relayed index is a slot number, not an age: slot 0 gives the newest text and slot 15 the
    // sixteenth.
    Relay(0);
    Relay(15);
    Relay(16); // past the ring
    ASSERT_EQ(CommTest().relayed.size(), 2u);
    EXPECT_EQ(CommTest().relayed[0], texts[16]);
    EXPECT_EQ(CommTest().relayed[1], texts[15]);
}

TEST_F(CommCliTest, EmptySlotsRelayNothingAndAResetStartsAgainAtSlotZero) {
    CommCliSendText(u"one", 0);
    CommCliSendText(u"two", 0);
    Relay(2);
    EXPECT_TRUE(CommTest().relayed.empty());
    CommCliReset();
    EXPECT_EQ(CommCliTestGetRingIndex(), 0u);
    // Both slots held texts before the reset, so silence here shows that the texts went too, not
    // just the index.
    Relay(0);
    Relay(1);
    EXPECT_TRUE(CommTest().relayed.empty());
    CommCliSendText(u"three", 0);
    EXPECT_EQ(std::u16string(CommCliTestGetRingText(0)), u"three");
    CommCliDestroy(); // frees the texts, keeps the index
    EXPECT_EQ(CommCliTestGetRingText(0), nullptr);
    EXPECT_EQ(CommCliTestGetRingIndex(), 1u);
}

// The lengths are the limit, one past it and far past it. The final z shows where the cut falls:
// it arrives with 137 characters and is lost with 138.
TEST_F(CommCliTest, TheWireTextIsCutTo137WhileTheRingKeepsTheWholeText) {
    for (size_t length : {137u, 138u, 200u}) {
        std::u16string text(length, u'x');
        text[length - 1] = u'z';
        CommCliSendText(text.c_str(), 14);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u) << length;
        EXPECT_EQ(sent[0].first, 14u);
        EXPECT_EQ(sent[0].second, text.substr(0, 137)) << length;
        // Index minus one is the slot just written. That holds here because three sends after a
        // reset cannot wrap the ring.
        EXPECT_EQ(std::u16string(CommCliTestGetRingText(CommCliTestGetRingIndex() - 1)), text);
    }
}

TEST_F(CommCliTest, ShownTextsReachTheChatWithPlayerNamesResolved) {
    // The resolver runs inside the text parser: it hands out a name made beforehand.
    static std::u16string s_name;
    // Static because the resolver below is a captureless lambda and cannot reach a local.
    s_name = CommTestCoded(TextEncodeId(2000));
    CommCliSetPlayerNameProc(
        [](uint32_t player) -> const char16_t* { return player == 5 ? s_name.c_str() : nullptr; });
    const TextParam params[] = {TextParamNumber(13, 5), TEXT_PARAM_END};
    const std::u16string coded = CommTestCoded(TextEncodeIdParams(1643, params));
    CommCliShowText(2, coded.c_str());
    // The number parameter of kind 13 should become a string parameter of kind 10 pointing at the
    // name, with the text id unchanged.
    const TextParam named[] = {{10, reinterpret_cast<uintptr_t>(s_name.c_str())}, TEXT_PARAM_END};
    const std::u16string expected = CommTestCoded(TextEncodeIdParams(1643, named));
    ASSERT_EQ(CommTest().chat.size(), 1u);
    EXPECT_EQ(CommTest().chat[0].first, 2u);
    EXPECT_EQ(CommTest().chat[0].second, expected);

    // A server-made text that is not a coded string is logged and dropped.
    const char16_t bad[] = {0x41, 0};
    EXPECT_FALSE(CommCliShowTextChecked("Test (1)", 10, bad));
    // Still the one message from before: the refused text never reached the frame.
    EXPECT_EQ(CommTest().chat.size(), 1u);
    EXPECT_NE(m_log.Take().find("Test (1): invalid coded text"), std::string::npos);
}

TEST_F(CommCliTest, ResultCodesNameTheirTexts) {
    // Each row is a result code and its text id. The last four rows are codes without a text of
    // their own, which fall back to 1272: 22 lies between two known codes and 232 is one past the
    // highest listed.
    const uint32_t rows[][2] = {{2, 1646},   {118, 1646}, {21, 501},    {23, 501},  {28, 715},
                                {31, 1275},  {36, 499},   {37, 500},    {44, 1268}, {52, 1922},
                                {53, 1920},  {54, 1921},  {55, 1918},   {65, 1924}, {91, 502},
                                {117, 1919}, {123, 1294}, {231, 83574}, {0, 1272},  {1, 1272},
                                {22, 1272},  {232, 1272}};
    for (const auto& row : rows)
        EXPECT_EQ(CommCliResultText(row[0]), row[1]) << row[0];
}
