// The agent table spoken by msgpeer over loopback through the real message layer:
// every server message, the client's two reports, and what the handlers refuse.
#include "AgTestFixture.h"

#include "Engine/Agent/AgentMsg.h"

#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgUtil.h"
#include "Net/support/MsgPeerServer.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace {

// SetUp registers the agent tables under this number, and Run must open the connection on the same
// one to reach their handlers.
constexpr uint32_t AG_PEER_CHANNEL = 0x57;
const uint8_t s_agPeerValue[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
// Run sends these words straight through the socket before the connection is opened, so they do
// not pass through the message layer.
const uint32_t s_agPeerConnect[4] = {0x000C0400, 37628, 1, 4};

uint32_t AgPeerHandshake(void*, uint32_t) {
    return 1;
}

// The pointer is not a real IoSocket: Run casts its CMsgPeerClientSocket to that type for
// MsgConnOpen, and this hook casts it back. It has to be installed before a connection sends
// anything.
bool AgPeerSocketSend(IoSocket* socket, const void* data, uint32_t bytes) {
    return reinterpret_cast<CMsgPeerClientSocket*>(socket)->Send(data, bytes);
}

// Messages are built as lists of 32-bit words, so a float must keep its bit pattern: 1.0f becomes
// 0x3f800000, where a plain conversion would give 1. Infinity and NaN go through unchanged too,
// which the bad message cases need.
uint32_t AgMsgBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The unpacked structure the peer packs: the words, then zeros to the definition's size.
std::vector<uint8_t> AgPeerMsg(const std::vector<uint32_t>& words) {
    // The first word is the message id and picks the definition by its distance from the first
    // received id, so 0x20 picks entry 2. It must be one of the received ids; there is no range
    // check.
    uint32_t count;
    const MsgRecvDef* def = &AgentMsgGetRecvDefs(&count)[words[0] - AGENT_MSG_RECV_FIRST];
    std::vector<uint8_t> bytes(CMsgPeerCodec::StructBytes(def->cmds, def->count));
    EXPECT_LE(4 * words.size(), bytes.size());
    std::memcpy(bytes.data(), words.data(), 4 * words.size());
    return bytes;
}

// Creation fields: a standing agent of definition 1 at (x, y).
struct AgCreate {
    // With both stop times and the velocity at zero the agent neither moves nor turns. Tests
    // change single fields and leave the rest valid, so that a refusal can only come from the
    // changed field.
    uint32_t agent = 7, param = 0x55, def = KV_AGENTDEF_CHAR, flags = AGENT_FLAG_COLLIDE;
    float x = 100, y = 100;
    uint32_t plane = 0;
    float facingX = 1, facingY = 0;
    uint32_t facingType = 0;
    float maxSpeed = 100, moveSpeed = 1, radius = 10;
    uint32_t team = 0;
    float teamRadius = 5;
    uint32_t stopMove = 0, stopRotate = 0, timeUpdate = 0, detours = 0;
    float vx = 0, vy = 0, tx = 0, ty = 0;
    uint32_t targetPlane = 0, targetAgent = 0;
    float sx = 0, sy = 0;
    uint32_t segmentPlane = 0;

    // The order is that of the creation definition, with each vector written as two words. That
    // makes 29 words, the 116 bytes the table test expects; a new field has to be added at the
    // same place in both.
    std::vector<uint32_t> Words() const {
        return {0x20,       agent,      param,          def,           flags,
                AgMsgBits(x),       AgMsgBits(y),       plane,          AgMsgBits(facingX),    AgMsgBits(facingY),
                facingType, AgMsgBits(maxSpeed), AgMsgBits(moveSpeed),  AgMsgBits(radius),     team,
                AgMsgBits(teamRadius), stopMove, stopRotate,    timeUpdate,    detours,
                AgMsgBits(vx),      AgMsgBits(vy),      AgMsgBits(tx),          AgMsgBits(ty),         targetPlane,
                targetAgent, AgMsgBits(sx),     AgMsgBits(sy),          segmentPlane};
    }
};

// Each Run plays one scripted server against a new connection, while the agents and clocks stay as
// the previous Run left them. Tests build on that: they create an agent in one Run, send commands
// in the next and compare the synchronous and asynchronous worlds in between.
class AgentMsgTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        uint32_t sendCount, recvCount;
        const MsgSendDef* send = AgentMsgGetSendDefs(&sendCount);
        const MsgRecvDef* recv = AgentMsgGetRecvDefs(&recvCount);
        MsgChannelRegister(AG_PEER_CHANNEL, nullptr, send, sendCount, recv, recvCount);
        MsgConnTestSetSocketSend(AgPeerSocketSend);
        m_block = MsgGetKeyBlock(&m_blockBytes);
        // Drops what setup itself logged, so the first call of Errors reports on the test alone.
        m_log.Take();
    }
    // The connection is closed while its send hook and channel are still in place, and the agent
    // system goes down last, after nothing can deliver messages to it.
    void TearDown() override {
        Close();
        MsgConnTestSetSocketSend(nullptr);
        MsgChannelUnregister(AG_PEER_CHANNEL, nullptr);
        AgentTest::TearDown();
    }
    void Close() {
        // The agent code lets go of the connection first, or it would keep a pointer to a closed
        // one. The socket is replaced after the close because the connection holds a raw pointer
        // to it. The new client is unconnected and ready for the next Run; calling this with no
        // connection open is fine.
        AgentSetConnection(nullptr);
        if (m_conn)
            MsgConnClose(m_conn, false, 0);
        m_conn = nullptr;
        m_server.reset();
        m_client = std::make_unique<CMsgPeerClientSocket>();
    }
    // Plays the messages (then closes) and feeds the connection until the close;
    // afterReceive runs after each piece of stream the client takes in. The last
    // receive result.
    uint32_t Run(const std::vector<std::vector<uint32_t>>& msgs,
                 std::vector<MsgPeerStep> extra = {},
                 std::function<void()> afterReceive = nullptr) {
        // Closing here and not at the end leaves the last server and connection alive after Run
        // returns, so a test can still read what the server received.
        Close();
        uint32_t sendCount, recvCount;
        const MsgSendDef* send = AgentMsgGetSendDefs(&sendCount);
        const MsgRecvDef* recv = AgentMsgGetRecvDefs(&recvCount);
        m_server = std::make_unique<CMsgPeerServer>(m_block, MSG_PEER_SERVER_PRIVATE);
        // The tables are crossed: what the client receives is what the peer sends, and the other
        // way round.
        m_server->AddSendDefs(recv, recvCount);
        m_server->AddRecvDefs(send, sendCount);
        std::vector<MsgPeerStep> steps;
        for (const std::vector<uint32_t>& msg : msgs)
            steps.push_back(MsgPeerStep::Send(AgPeerMsg(msg)));
        // The extra steps follow all the plain messages, so an Expect in them waits for an answer
        // given after those were sent.
        steps.insert(steps.end(), extra.begin(), extra.end());
        steps.push_back(MsgPeerStep::Silence(50));
        steps.push_back(MsgPeerStep::Close());
        m_server->SetScript(steps);
        EXPECT_TRUE(m_server->Start());
        EXPECT_TRUE(m_client->Connect(m_server->Port()));
        EXPECT_TRUE(m_client->Send(s_agPeerConnect, sizeof(s_agPeerConnect)));
        m_conn = MsgConnOpen(reinterpret_cast<IoSocket*>(m_client.get()), AG_PEER_CHANNEL,
                             AgPeerHandshake, m_blockBytes, m_block, 20, s_agPeerValue);
        EXPECT_TRUE(m_conn);
        // Stays 1 if the stream ends before any data arrives. A zero from MsgConnReceive ends the
        // loop and is returned, so a test that expects 1 also checks that no message made the
        // connection fail.
        uint32_t result = 1;
        for (bool closed = false; !closed;) {
            // A piece of stream need not match a message: it can hold several or a part of one.
            // Data that arrives together with the close is still handled, since the flag is looked
            // at only when the loop comes round.
            std::vector<uint8_t> data = m_client->Recv(5000, &closed);
            if (data.empty())
                break;
            result = MsgConnReceive(m_conn, data.data(), uint32_t(data.size()), nullptr);
            if (!result)
                break;
            if (afterReceive)
                afterReceive();
        }
        // The server must finish its script, which covers the Expect steps, and the connection
        // must end without an error. Both are checked for every Run, so the tests do not repeat
        // it.
        EXPECT_TRUE(m_server->Wait(10000)) << m_server->Error();
        EXPECT_EQ(MsgConnGetLastError(m_conn), 0u);
        return result;
    }
    // The severity-2 lines logged since the last call.
    std::string Errors() {
        // Take empties the log, so a line is reported once. The 7 characters of "Error: " are cut
        // and every line ends in a newline, so an empty string means no errors and one error
        // compares as "text\n".
        std::istringstream lines(m_log.Take());
        std::string out, line;
        while (std::getline(lines, line))
            if (line.rfind("Error: ", 0) == 0)
                out += line.substr(7) + "\n";
        return out;
    }
    // The clock the server's ticks drive. The asynchronous one below runs on the client's side,
    // and most tests compare the two.
    static uint32_t SyncTime() { return AgentContextGet()->world[WORLD_SYNC].timerQueue.GetTime(); }
    static uint32_t AsyncTime() {
        return AgentContextGet()->world[WORLD_ASYNC].timerQueue.GetTime();
    }

    // Filled in by SetUp and handed to both ends, the server and MsgConnOpen, which have to work
    // from the same block.
    const void* m_block = nullptr;
    uint32_t m_blockBytes = 0;
    std::unique_ptr<CMsgPeerServer> m_server;
    std::unique_ptr<CMsgPeerClientSocket> m_client = std::make_unique<CMsgPeerClientSocket>();
    // Opened by Run and closed only by Close, which also resets it to null so that a second Close
    // does nothing.
    MsgConn* m_conn = nullptr;
};

TEST(AgentMsgTable, TwoSentAndEighteenReceivedDefinitions) {
    uint32_t count;
    const MsgSendDef* send = AgentMsgGetSendDefs(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(send[0].cmds[0], 0x0bu);
    EXPECT_EQ(send[1].cmds[0], 0x0cu);
    // Both definitions have at least the id command checked above, so a sum of 2 means neither
    // carries a field.
    EXPECT_EQ(send[0].count + send[1].count, 2u);
    const MsgRecvDef* recv = AgentMsgGetRecvDefs(&count);
    ASSERT_EQ(count, 18u);
    // Unpacked sizes: id plus one 4-byte slot per field, vectors two.
    const uint32_t bytes[] = {8, 8, 116, 8, 12, 12, 12, 20, 12, 12, 8, 24, 28, 16, 20, 8, 16, 12};
    // The ids follow one another from 0x1e without a gap, which AgPeerMsg relies on for its index.
    // The creation shows how a size comes about: of its 23 fields 5 are vectors, so 1 + 18 + 5 * 2
    // = 29 slots, times 4 is 116.
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(recv[i].cmds[0], 0x1e + i);
        EXPECT_EQ(MsgDefCalcBytes(recv[i].cmds, recv[i].count, MSG_FIELD_MAX_BYTES_LARGE), bytes[i])
            << std::hex << 0x1e + i;
    }
    // The creation's 23 field commands in order.
    EXPECT_THAT(std::vector<uint32_t>(recv[2].cmds + 1, recv[2].cmds + recv[2].count),
                ::testing::ElementsAre(0x404, 0x404, 0x104, 0x104, 0x12, 0x204, 0x2, 0x104, 0x21,
                                       0x1, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x2,
                                       0x12, 0x204, 0x404, 0x12, 0x204));
}

TEST_F(AgentMsgTest, CreationCommandsAndRemovalThroughTheLayer) {
    AgCreate create;
    create.flags = AGENT_FLAG_COLLIDE | AGENT_FLAG_ROTATE_WHILE_MOVING;
    create.facingType = 3;
    create.team = 0x99;
    // The clock message goes first and sets 1000, so this update time is the present.
    create.timeUpdate = 1000;
    AgCreate mover;
    mover.agent = 8;
    mover.x = 1000, mover.y = 1000;
    // The move must agree with itself: from x = 1000 at 100 per second, 1000 ms up to the stop
    // time give the target 1100.
    mover.stopMove = 2000, mover.timeUpdate = 1000;
    mover.vx = 100, mover.vy = 0;
    mover.tx = 1100, mover.ty = 1000, mover.sx = 1100, mover.sy = 1000;
    mover.stopRotate = 1500;
    mover.plane = 3;
    EXPECT_EQ(Run({{0x1f, 1000}, create.Words(), mover.Words(), {0x24, 7, 0x66}, {0x26, 7, 0x0d},
                   {0x27, 7, AgMsgBits(200)}, {0x2f, 7, 0x42}, {0x25, 7, AgMsgBits(0), AgMsgBits(1), 1}}),
              1u);
    EXPECT_EQ(Errors(), "");
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
        CAgent* agent = AgentFind(AgentContextGet(), w, 7);
        ASSERT_TRUE(agent) << w;
        EXPECT_EQ(agent->m_factoryParam, 0x66u);
        // The command replaces the creation flags with 0x0d but leaves the internal flag, which is
        // not the server's to set.
        EXPECT_EQ(agent->m_flags, 0x0du | INTERNAL_FLAG_IN_WORLD);
        EXPECT_EQ(agent->m_maxSpeed, 200.0f);
        EXPECT_EQ(agent->m_teamToken, 0x42u);
        EXPECT_EQ(agent->m_facing[1], 1.0f);
        EXPECT_EQ(agent->m_boundingRadius, 10.0f);
        EXPECT_EQ(agent->m_teamRadius, 5.0f);
        CAgent* moving = AgentFind(AgentContextGet(), w, 8);
        ASSERT_TRUE(moving);
        EXPECT_EQ(moving->m_timeStopMovement, 2000u);
        EXPECT_EQ(moving->m_timeStopRotation, 1500u);
        EXPECT_EQ(moving->m_velocity[0], 100.0f);
        EXPECT_EQ(moving->m_targetPoint.x, 1100.0f);
    }
    // Two worlds change but each notification comes once, and the parameter, flags, speed and
    // facing commands post none.
    EXPECT_EQ(Codes(7), std::vector<uint32_t>({NOTIFY_CREATE, NOTIFY_TEAM}));
    Received().clear();

    // The checksum of the stored point and velocity: right, then one bit off.
    uint32_t sum = AgMsgBits(1000) ^ AgMsgBits(1000) ^ 3 ^ AgMsgBits(100) ^ AgMsgBits(0);
    EXPECT_EQ(Run({{0x23, 8, sum}, {0x23, 8, sum ^ 1}, {0x22, 7, 0x1234}, {0x22, 99, 1}}), 1u);
    EXPECT_EQ(Errors(), "Agent 8 position out of sync with server\n");
    // The event for agent 99 leaves neither a notification nor an error line: an unknown agent is
    // passed over quietly here, unlike in the other messages.
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].code, uint32_t(NOTIFY_EVENT));
    EXPECT_EQ(Received()[0].otherAgent, 7u);
    EXPECT_EQ(Received()[0].value, 0x1234u);
    // Once pathing is marked out of sync, the same wrong checksum is no longer logged.
    AgentSetPathingOutOfSync();
    EXPECT_EQ(Run({{0x23, 8, sum ^ 1}}), 1u);
    EXPECT_EQ(Errors(), "");

    // Moves reach the synchronous world only; the place both.
    EXPECT_EQ(Run({{0x2b, 7, AgMsgBits(0.5f), 2}, {0x29, 7, AgMsgBits(300), AgMsgBits(100), 0, 0},
                   {0x2a, 8, AgMsgBits(1000), AgMsgBits(1500), 0, 0, 7}}),
              1u);
    EXPECT_EQ(Errors(), "");
    // Agent 7 stands in the asynchronous world and agent 8 keeps the target from its creation, so
    // a command that leaked into that world would show.
    EXPECT_EQ(Sync(7)->m_targetPoint.x, 300.0f);
    EXPECT_EQ(Sync(7)->m_moveSpeed, 0.5f);
    EXPECT_EQ(Async(7)->m_moveSpeed, 1.0f);
    EXPECT_FALSE(Async(7)->IsMoving());
    EXPECT_EQ(Sync(8)->m_targetAgent, 7u);
    EXPECT_EQ(Async(8)->m_targetPoint.y, 1000.0f);
    // The rotation comes after the placement, and the checks below find agent 8 placed, standing
    // and turning in both worlds.
    EXPECT_EQ(Run({{0x28, 7}, {0x2c, 8, AgMsgBits(2000), AgMsgBits(2000), 0}, {0x2e, 8, AgMsgBits(1.0f), AgMsgBits(2.0f)}}), 1u);
    EXPECT_EQ(Errors(), "");
    EXPECT_FALSE(Sync(7)->IsMoving());
    for (CAgent* agent : {Sync(8), Async(8)}) {
        EXPECT_EQ(agent->m_point.x, 2000.0f);
        EXPECT_FALSE(agent->IsMoving());
        EXPECT_NE(agent->m_timeStopRotation, 0u) << agent->m_world;
    }
    EXPECT_EQ(Run({{0x2d, 8}, {0x21, 7}}), 1u);
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(Sync(8)->m_timeStopRotation, 0u);
    EXPECT_EQ(Async(8)->m_timeStopRotation, 0u);
    // Removal by message takes the records out of both worlds at once, unlike the clearing event
    // further down, where they last until the next delivery.
    EXPECT_FALSE(Sync(7));
    EXPECT_FALSE(Async(7));
    EXPECT_EQ(Codes(7).back(), uint32_t(NOTIFY_DESTROY));
    // Agent 0's event clears every agent, without moving a clock.
    uint32_t sync = SyncTime(), async = AsyncTime();
    EXPECT_EQ(Run({{0x22, 0, 0}}), 1u);
    EXPECT_FALSE(AgentIsValid(8));
    EXPECT_EQ(SyncTime(), sync);
    EXPECT_EQ(AsyncTime(), async);
    // Its destroy goes out with the next delivery, which frees the records.
    AgentUpdate(0);
    EXPECT_FALSE(Sync(8));
    EXPECT_EQ(Codes(8).back(), uint32_t(NOTIFY_DESTROY));
}

// The rotation and facing commands leave an agent the client predicts to the client.
TEST_F(AgentMsgTest, PredictedAgentsTakeFacingAndRotationOnlyInTheServersWorld) {
    AgCreate create;
    EXPECT_EQ(Run({create.Words()}), 1u);
    const float east[2] = {1, 0};
    // A local command is what makes the agent predicted. The server's facing (0, -1) and its
    // rotation then differ from the client's (1, 0), so each world shows whose command it took.
    AgentSetFacing(7, east, 0);
    EXPECT_EQ(Run({{0x25, 7, AgMsgBits(0), AgMsgBits(-1), 1}, {0x2e, 7, AgMsgBits(2.0f), AgMsgBits(1.0f)}}), 1u);
    EXPECT_EQ(Sync(7)->m_facing[1], -1.0f);
    EXPECT_NE(Sync(7)->m_timeStopRotation, 0u);
    EXPECT_EQ(Async(7)->m_facing[1], 0.0f);
    EXPECT_EQ(Async(7)->m_timeStopRotation, 0u);
    // A placement ends the control (one close enough that the prediction would have
    // stood), but the agent stays the one the client last took.
    EXPECT_EQ(Run({{0x2c, 7, AgMsgBits(150), AgMsgBits(100), 0}}), 1u);
    // The placement reaches the asynchronous world even though the agent was under client control,
    // and ends that control; the predicted state is kept separately and outlives it.
    EXPECT_EQ(AgentContextGet()->track.states[7].clientControlled, 0u);
    EXPECT_EQ(Async(7)->m_point.x, 150.0f);
    EXPECT_TRUE(AgentTrackIsPredicted(AgentContextGet(), 7));
    EXPECT_EQ(Errors(), "");
}

TEST_F(AgentMsgTest, TicksJumpOrLeaveTheLagToTheRateControl) {
    struct Case {
        uint32_t asyncAhead; // ms the asynchronous clock starts ahead (negative: behind)
        uint32_t tick;
        int32_t lagMs;
        uint32_t asyncAfter; // the asynchronous clock after the tick, from 0
    };
    const Case cases[] = {
        {0, 800, 800, 0},                       // 800 behind: the rate control closes it
        {0, 1000, 1000, 0},                     // at the limit
        {0, 1001, 0, 1001},                     // one past: a jump
        {0, 1500, 0, 1500},                     // a jump by 1,500
        {10000, 0, -10000, 10000},              // 10 s ahead: kept
        {10001, 0, 0, 10001u + 0x7fffffffu},    // past: every event fires
    };
    for (const Case& c : cases) {
        AgentContext* context = AgentContextGet();
        // Both clocks go back to zero for each case, since the one before may have left them far
        // apart. The lag is the synchronous time minus the asynchronous, so a positive one means
        // the client is behind.
        for (AgentWorld& world : context->world)
            world.timerQueue.SetTime(0);
        context->world[WORLD_ASYNC].timerQueue.SetTime(c.asyncAhead);
        // A value other than zero, so that the check below proves the tick clears it.
        context->lagAccumMs = 700;
        EXPECT_EQ(Run({{0x1e, c.tick}}), 1u);
        EXPECT_EQ(SyncTime(), c.tick);
        EXPECT_EQ(AsyncTime(), c.asyncAfter) << c.tick << " " << c.asyncAhead;
        EXPECT_EQ(context->lagMs, c.lagMs) << c.tick << " " << c.asyncAhead;
        EXPECT_EQ(context->lagAccumMs, 0u);
    }
    // After the far jump the next tick brings the clock round to the server's.
    EXPECT_EQ(Run({{0x1e, 10}}), 1u);
    // The asynchronous clock stood at 0x7fffffff + 10001 = 2^31 + 10000 and the synchronous one is
    // now 10. In 32 bits the difference wraps to 2^31 - 9990, which is positive and far over 1000,
    // so the client counts as behind and jumps to the server's time.
    EXPECT_EQ(AsyncTime(), SyncTime());
    EXPECT_EQ(Errors(), "");
}

TEST_F(AgentMsgTest, TheClockResetMovesBothWorldsAndTheirEvents) {
    AgCreate mover;
    // From x = 100 to 300 at 100 per second takes 2 s, which matches the stop time of 2000.
    mover.stopMove = 2000, mover.vx = 100, mover.tx = mover.sx = 300, mover.ty = mover.sy = 100;
    // The new top speed restarts the move, which the track records.
    EXPECT_EQ(Run({mover.Words(), {0x27, 7, AgMsgBits(150)}}), 1u);
    AgentContext* context = AgentContextGet();
    ASSERT_TRUE(context->track.states[7].history);
    // Planted so that the reset has a lag to clear.
    context->lagMs = 300;
    // How far ahead the agent's next event lies. The reset must keep this distance, not the
    // absolute time, or the event would fire at once or far too late.
    uint32_t due = Sync(7)->GetTargetMs() - SyncTime();
    EXPECT_EQ(Run({{0x1f, 50000}}), 1u);
    EXPECT_EQ(SyncTime(), 50000u);
    EXPECT_EQ(AsyncTime(), 50000u);
    EXPECT_EQ(Sync(7)->GetTargetMs(), 50000u + due);
    EXPECT_EQ(context->lagMs, 0);
    // The recorded moves carry times of the old clock, so none may remain after the reset.
    EXPECT_EQ(context->track.states[7].history, nullptr);
    EXPECT_EQ(Errors(), "");
}

// The client's report that ticks stopped, and that they came back, reach the server once each.
TEST_F(AgentMsgTest, LostTicksAreReportedOnceAndTheirReturnToo) {
    AgCreate create;
    // The callback runs after every piece of stream, so this counter makes each stage happen once.
    // It is captured by reference and outlives the Run below.
    int step = 0;
    auto afterReceive = [this, &step] {
        // Sends wait for the cipher, which runs once the creation came through.
        if (step == 0 && Sync(7)) {
            AgentSetConnection(m_conn);
            AgentUpdate(1200);
            AgentUpdate(50); // 1,250 exactly: report
            // Another 500 ms without a tick must not bring a second report.
            AgentUpdate(500);
            MsgConnFlush(m_conn);
            ++step;
        } else if (step == 1 && SyncTime() == 16) {
            AgentUpdate(16); // after the tick: below again
            // The second update checks that the return is reported once as well.
            AgentUpdate(16);
            MsgConnFlush(m_conn);
            ++step;
        }
    };
    EXPECT_EQ(Run({create.Words()},
                  {MsgPeerStep::Expect(1), MsgPeerStep::Send(AgPeerMsg({0x1e, 16})),
                   MsgPeerStep::Expect(2)},
                  afterReceive),
              1u);
    // Each message is just its id as a 4-byte little-endian word. Exactly two of them show that
    // the longer silence and the extra update sent nothing more.
    std::vector<std::vector<uint8_t>> received = m_server->Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::vector<uint8_t>({0x0b, 0, 0, 0}));
    EXPECT_EQ(received[1], std::vector<uint8_t>({0x0c, 0, 0, 0}));
    // Without a connection nothing is sent and nothing fails.
    AgentSetConnection(nullptr);
    // 2000 ms is past the 1250 limit again, so a report would be due if there were a connection.
    AgentUpdate(2000);
    EXPECT_EQ(Errors(), "");
}

// Bad server data: each message is logged "Op (agent N): problem" and dropped; the
// connection stays and nothing changes.
TEST_F(AgentMsgTest, BadMessagesAreLoggedAndDropped) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AgCreate outside;
    // Half a unit past the world edge at 5120; the edge agent below sits exactly on the limits,
    // which count as inside.
    outside.agent = 9, outside.x = 5120.5f;
    AgCreate edge;
    edge.agent = 10, edge.x = 5120, edge.y = -1024;
    AgCreate nanPos;
    nanPos.agent = 9, nanPos.y = nan;
    AgCreate infFacing;
    infFacing.agent = 9, infFacing.facingX = inf;
    AgCreate idPast;
    idPast.agent = AGENT_ID_LIMIT;
    AgCreate idLast;
    idLast.agent = AGENT_ID_LIMIT - 1;
    // The cases run in order on one world. Agent 7 exists from the start, 99 never does, and 9 can
    // be used again because each of its creations is refused.
    struct Case {
        const char* name;
        std::vector<uint32_t> msg;
        std::string line; // empty: taken
    };
    const Case cases[] = {
        {"create outside", outside.Words(), "AgentCreate (agent 9): Position outside the world"},
        {"create at the edge", edge.Words(), ""},
        {"create NaN position", nanPos.Words(), "AgentCreate (agent 9): Invalid position"},
        {"create infinite facing", infFacing.Words(), "AgentCreate (agent 9): Non-finite value"},
        {"create id past the limit", idPast.Words(),
         "AgentCreate (agent 1048576): Agent id past the limit"},
        {"create the last id", idLast.Words(), ""},
        {"create twice", AgCreate().Words(), "AgentCreate (agent 7): Agent already exists"},
        {"remove unknown", {0x21, 99}, "AgentRemove (agent 99): Unknown agent"},
        {"checksum unknown", {0x23, 99, 0}, "AgentMsgChecksum (agent 99): Unknown agent"},
        {"param unknown", {0x24, 99, 1}, "AgentMsgFactoryParam (agent 99): Unknown agent"},
        {"facing unknown", {0x25, 99, AgMsgBits(1), AgMsgBits(0), 0}, "AgentCmdSetFacing (agent 99): Unknown agent"},
        {"facing NaN", {0x25, 7, AgMsgBits(nan), AgMsgBits(0), 0}, "AgentCmdSetFacing (agent 7): Non-finite value"},
        {"facing type 16", {0x25, 7, AgMsgBits(1), AgMsgBits(0), 16},
         "AgentCmdSetFacing (agent 7): Invalid facing type"},
        {"flags unknown", {0x26, 99, 1}, "AgentCmdSetFlags (agent 99): Unknown agent"},
        {"max speed infinite", {0x27, 7, AgMsgBits(inf)}, "AgentCmdSetMaxSpeed (agent 7): Non-finite value"},
        {"stop unknown", {0x28, 99}, "AgentCmdStopMove (agent 99): Unknown agent"},
        {"move outside", {0x29, 7, AgMsgBits(100), AgMsgBits(5120.5f), 0, 0},
         "AgentCmdMoveTo (agent 7): Position outside the world"},
        {"move to the edge", {0x29, 7, AgMsgBits(100), AgMsgBits(5120), 0, 0}, ""},
        {"move NaN", {0x2a, 7, AgMsgBits(nan), AgMsgBits(100), 0, 0, 0}, "AgentCmdMoveTo (agent 7): Invalid position"},
        {"move speed 1.01", {0x2b, 7, AgMsgBits(1.01f), 0},
         "AgentCmdSetMoveSpeed (agent 7): Move speed out of range"},
        {"place infinite", {0x2c, 7, AgMsgBits(inf), AgMsgBits(100), 0},
         "AgentCmdSetPosition (agent 7): Invalid position"},
        {"place unknown", {0x2c, 99, AgMsgBits(1), AgMsgBits(1), 0}, "AgentMsgPosition (agent 99): Unknown agent"},
        {"stop rotation unknown", {0x2d, 99}, "AgentCmdStopRotate (agent 99): Unknown agent"},
        {"rotate NaN", {0x2e, 7, AgMsgBits(nan), AgMsgBits(1)}, "AgentCmdRotate (agent 7): Target angle out of range"},
        {"rotate past PI", {0x2e, 7, AgMsgBits(3.2f), AgMsgBits(1)},
         "AgentCmdRotate (agent 7): Target angle out of range"},
        {"rotate rate infinite", {0x2e, 7, AgMsgBits(1), AgMsgBits(inf)}, "AgentCmdRotate (agent 7): rotationRate > 0"},
        {"team unknown", {0x2f, 99, 1}, "AgentCmdSetTeamToken (agent 99): Unknown agent"},
        {"tick negative", {0x1e, 0x80000000}, "AgentMsgTick (elapsed 2147483648): (int)message.time >= 0"},
    };
    // Creates agent 7 for the cases below and clears its creation notice, so that a refused
    // message must leave the list empty.
    EXPECT_EQ(Run({AgCreate().Words()}), 1u);
    Received().clear();
    for (const Case& c : cases) {
        uint32_t sync = SyncTime();
        EXPECT_EQ(Run({c.msg}), 1u) << c.name;
        // An accepted case must log nothing, and a refused one exactly its single line.
        EXPECT_EQ(Errors(), c.line.empty() ? "" : c.line + "\n") << c.name;
        EXPECT_EQ(SyncTime(), sync) << c.name;
        // Accepted messages may notify, so only the refused ones are held to silence.
        if (!c.line.empty()) {
            EXPECT_TRUE(Received().empty()) << c.name;
        }
        Received().clear();
    }
    // The refused placements left x alone, and the one accepted move set the target to the edge, y
    // = 5120.
    EXPECT_EQ(Async(7)->m_point.x, 100.0f);
    EXPECT_EQ(Sync(7)->m_targetPoint.y, 5120.0f);
    EXPECT_TRUE(Sync(10));
    EXPECT_TRUE(Sync(AGENT_ID_LIMIT - 1));
    // The largest tick is taken.
    EXPECT_EQ(Run({{0x1e, 0x7fffffff}}), 1u);
    // No case moved the clock, so the tick counts from zero and the time equals the tick itself.
    EXPECT_EQ(SyncTime(), 0x7fffffffu);
    EXPECT_EQ(Errors(), "");
}

// A clock reset that finds notifications waiting would move their agents' times
// under them: refused.
TEST_F(AgentMsgTest, AClockResetWhileNotificationsWaitIsDropped) {
    EXPECT_EQ(Run({AgCreate().Words()}), 1u);
    Received().clear();
    AgentContext* context = AgentContextGet();
    // Posted by hand and not delivered, so it is still waiting when the reset arrives.
    AgentNotifyPost(context, NOTIFY_EVENT, 7, 7, 5);
    uint32_t sync = SyncTime();
    EXPECT_EQ(Run({{0x1f, 90000}}), 1u);
    EXPECT_EQ(Errors(), "AgentMsgClock (time 90000): context->notifyQueue.IsEmpty()\n");
    EXPECT_EQ(SyncTime(), sync);
    EXPECT_EQ(AsyncTime(), sync);
    // The refused reset left the queue as it was: the posted event now comes out, once and alone.
    AgentNotifyDeliver(context);
    EXPECT_EQ(Codes(7), std::vector<uint32_t>({NOTIFY_EVENT}));
}

} // namespace
