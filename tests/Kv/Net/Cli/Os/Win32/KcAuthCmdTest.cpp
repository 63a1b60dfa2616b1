// The auth-server protocol against msgpeer over loopback, through the client API's
// server events: the handshake follow-up, the connection that opens with server
// message 1, replies routed to a waiting request, the server configuration file in
// the data archive, and a lost connection.
#include "Base/Compress/CmpApi.h"
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Kv/Net/Cli/KcTestUtil.h"
#include "Kv/Net/Cli/Os/Win32/KcAuthTestUtil.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kc_auth_test;
using KcAuthCmdTest = KcAuthPeerFixture;

// Follows one request from the queue to its reply while the connection is still being opened, then
// checks the four messages the client sent on the way.
TEST_F(KcAuthCmdTest, TheConnectionOpensWithServerMessageOneAndARequestGetsItsReply) {
    // A request made before anything is connected waits for the open connection; its
    // transaction id is then 101.
    KcApiTestSetTransCounter(100);
    std::vector<MsgPeerStep> script = KcAuthOpen(0x55, 9);
    script.push_back(MsgPeerStep::Send(KcAuthWords({3, 101, 0})));
    script.push_back(MsgPeerStep::Silence(200));
    Start(script);
    // A minimal request that sends nothing itself. Its Complete posts the error and id, which
    // makes the routing of message 3 visible as an event.
    struct Probe : CTransaction {
        Probe() : CTransaction(TRANS_TYPE_SELECT_CHARACTER, KC_PROTOCOL_AUTH) {}
        void Complete() override {
            uint32_t record[2] = {m_error, m_transId};
            KcApiPost(NET_EVENT_CHARACTER_SELECT, record, sizeof(record));
        }
    };
    InTurn([] {
        // The pointer is not kept here; the test relies on the constructor making the request
        // known to the queue that KcApiRunQueue then works through.
        new Probe;
        KcApiRunQueue();
    });
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_CHARACTER_SELECT) == 1; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    uint32_t connId = 0;
    EXPECT_EQ(KcAuthCmdGetStatus(&connId), 0);
    EXPECT_NE(connId, 0u);
    EXPECT_EQ(KcAuthCmdGetOpenedWord(), 9u);
    EXPECT_EQ(KcAuthCmdTestGetPending(), 0u);
    // These checks run only for events that are present; the pump above and the count below
    // establish that both kinds did occur.
    for (const kc_test::AppEvent& event : s_events()) {
        if (event.code == NET_EVENT_AUTH_OPENED) {
            EXPECT_EQ(event.Word(), 9u);
        }
        if (event.code == NET_EVENT_CHARACTER_SELECT) {
            EXPECT_EQ(event.Word(0), 0u);
            EXPECT_EQ(event.Word(1), 101u);
        }
    }
    EXPECT_EQ(CountCode(NET_EVENT_AUTH_OPENED), 1u);

    std::vector<std::vector<uint8_t>> got = m_server->Received();
    // All four belong to the opening, as the request adds none.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(Word(got[0], 0), 1u); // user and computer names
    EXPECT_EQ(Word(got[1], 0), 2u);
    EXPECT_EQ(Word(got[1], 1), BuildGetId());
    uint8_t machineId[16];
    KcAuthCmdGetMachineId(machineId);
    // The id follows two 32-bit words, the message number and the build id, hence offset 8.
    EXPECT_EQ(std::memcmp(got[1].data() + 8, machineId, 16), 0);
    EXPECT_NE(std::memcmp(machineId, std::string(16, '\0').data(), 16), 0);
    EXPECT_EQ(Word(got[2], 0), 0u); // keep-alive: the clock with bit 0 set
    EXPECT_EQ(Word(got[2], 1) & 1, 1u);
    EXPECT_EQ(Word(got[3], 0), 35u);
    EXPECT_EQ(Word(got[3], 1), 0u); // no configuration file yet
}

// The good file goes first, so a bad one accepted later would overwrite it and show up in the
// final read.
TEST_F(KcAuthCmdTest, OnlyAGoodConfigurationFileReplacesTheStoredOne) {
    std::vector<MsgPeerStep> script = KcAuthOpen(1, 2);
    auto transfer = [&script](const std::vector<uint8_t>& file) {
        // Cuts the file into pieces of at most 3000 bytes and marks its end with an empty piece:
        // 7000 bytes would go as 3000, 3000, 1000 and 0.
        for (size_t at = 0; at < file.size(); at += 3000)
            script.push_back(MsgPeerStep::Send(KcAuthConfigPiece(
                {file.begin() + at, file.begin() + std::min(file.size(), at + 3000)})));
        script.push_back(MsgPeerStep::Send(KcAuthConfigPiece({})));
    };
    std::string big;
    // Each line is different, such as "Value2=15838", so a lost or misplaced piece changes the
    // text read back.
    for (int i = 0; big.size() < 9000; ++i)
        big += "Value" + std::to_string(i) + "=" + std::to_string(i * 7919) + "\n";
    transfer(KcAuthConfigFile(big));               // spans pieces: stored
    transfer(KcAuthConfigFile("A=2\n", 1));        // CRC mismatch: dropped
    transfer(KcAuthConfigFile("A=3\n", 0, 40000)); // too large: dropped
    transfer({1, 2, 3, 4, 5, 6, 7});               // short: dropped
    script.push_back(MsgPeerStep::Silence(300));
    Start(script);
    // Dropped files post the event too, so four events mean that all four transfers have been
    // handled.
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_SERVER_CONFIG) == 4; }));
    EXPECT_EQ(KcAuthReadConfig(), big);
    EXPECT_EQ(KcAuthCmdGetConfigStatus(), 0);
}

TEST_F(KcAuthCmdTest, AnEmptyConfigurationDeletesTheFileAndALostConnectionIsForgotten) {
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, KC_AUTH_CONFIG_FILE_ID, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, "Old=1", 5);
    // Closed before the client starts, so that the opening finds the finished file and can report
    // its CRC.
    HandleClose(file);
    std::vector<MsgPeerStep> script = KcAuthOpen(1, 2);
    // An empty text is still a complete file, followed by the usual empty end piece; it is the
    // content that asks for deletion.
    script.push_back(MsgPeerStep::Send(KcAuthConfigPiece(KcAuthConfigFile(""))));
    script.push_back(MsgPeerStep::Send(KcAuthConfigPiece({})));
    script.push_back(MsgPeerStep::Silence(300));
    script.push_back(MsgPeerStep::Close());
    Start(script);
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_SERVER_CONFIG) == 1; }));
    EXPECT_EQ(KcAuthReadConfig(), "<none>");
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    // The stored file's CRC went out with message 35.
    std::vector<std::vector<uint8_t>> got = m_server->Received();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(Word(got[3], 1), CrcCompute(0, "Old=1", 5));
    ASSERT_TRUE(Pump([] { return KcAuthCmdTestGetCount() == 0; }));
    // Preset to a nonzero value so that the zero below proves the call clears it even when it
    // reports failure.
    uint32_t connId = 7;
    EXPECT_NE(KcAuthCmdGetStatus(&connId), 0);
    EXPECT_EQ(connId, 0u);
    EXPECT_FALSE(KcAuthCmdIsLoggedIn());
    IoAddr cached;
    // The server's address outlasts the connection, unlike the status and the login.
    ASSERT_TRUE(KcAuthCmdGetCachedAddress(&cached));
    EXPECT_EQ(cached.port, kc_test::Addr(u"127.0.0.1", m_server->Port()).port);
}

} // namespace
