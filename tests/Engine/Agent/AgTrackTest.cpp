// The per-frame update's rate control and the track: the history of the server's
// agents, the reconciliation of the client's copies with it, the client's own
// predictions and the history pool.
#include "AgTestFixture.h"

#include <gmock/gmock.h>

#include <string>

namespace {

class AgentTrackTest : public AgentTest {
protected:
    static AgentContext* Context() { return AgentContextGet(); }
    static AgentTrackState& State(AgentId agent) { return Context()->track.states[agent]; }
    static uint32_t AsyncTime() { return Context()->world[WORLD_ASYNC].timerQueue.GetTime(); }
    // Both clocks by ms, as a server tick and a frame of the same length would.
    static void AdvanceBoth(uint32_t ms) {
        Context()->world[WORLD_SYNC].timerQueue.Advance(ms);
        AgentTestAdvance(ms);
    }
    static uint32_t ChainLength(const AgentHistoryPoint* entry) {
        uint32_t n = 0;
        for (; entry; entry = entry->older)
            ++n;
        return n;
    }
};

TEST_F(AgentTrackTest, TheRateFollowsTheLagAndTheTimeWithoutTicks) {
    struct Case {
        int32_t lagMs;
        uint32_t accumBefore;
        uint32_t elapsed;
        uint32_t advanced;
    };
    const Case cases[] = {
        {300, 0, 32, 33},    // behind the server: 33/32
        {251, 0, 32, 33},
        {250, 0, 32, 32},    // the bound itself: real time
        {-50, 0, 32, 32},
        {-51, 0, 32, 31},    // ahead: 31/32
        {300, 1186, 32, 33}, // 1,218: still the lag's rate
        {300, 1218, 32, 32}, // 1,250: the slow-down starts at real time
        {0, 2218, 32, 16},   // 2,250: half speed
        {0, 3217, 32, 1},    // 3,249: 1/32
        {0, 3218, 32, 0},    // 3,250: stopped
        {0, 100000, 32, 0},
    };
    for (const Case& c : cases) {
        AgentContext* context = Context();
        context->lagMs = c.lagMs;
        context->lagAccumMs = c.accumBefore;
        context->track.prevAccumMs = c.accumBefore;
        context->track.rateRemainder = 0;
        uint32_t before = AsyncTime();
        AgentUpdate(c.elapsed);
        EXPECT_EQ(AsyncTime() - before, c.advanced) << c.lagMs << " " << c.accumBefore;
        EXPECT_EQ(context->lagAccumMs, c.accumBefore + c.elapsed);
    }
}

TEST_F(AgentTrackTest, TheFractionOfAMillisecondIsCarriedBetweenUpdates) {
    Context()->lagMs = -100;
    uint32_t before = AsyncTime();
    for (int i = 0; i < 32; ++i)
        AgentUpdate(1);
    // 31/32 of each: nothing for the first update, 31 ms over all 32.
    EXPECT_EQ(AsyncTime() - before, 31u);
    EXPECT_EQ(Context()->track.rateRemainder, 0u);
}

TEST_F(AgentTrackTest, AnAgentOffItsServerHistoryIsPlacedOnItOrSteeredBackToIt) {
    struct Case {
        float offset;
        float expectY; // where the client's copy is afterwards
    };
    // 25 units is the correction distance: up to it the copy only takes the target.
    const Case cases[] = {{30, 100}, {25.5f, 100}, {25, 125}, {20, 120}};
    AgentId id = 1;
    for (const Case& c : cases) {
        ++id;
        ASSERT_TRUE(AgentCreate(Info(id, 100, 100)));
        ASSERT_TRUE(AgentCmdMoveTo(WORLD_SYNC, id, {1100, 100, 0, 0}, 0, UINT32_MAX));
        ASSERT_TRUE(AgentCmdSetPosition(WORLD_ASYNC, id, {100, 100 + c.offset, 0, 0}));
        AgentUpdate(0);
        CAgent* async = Async(id);
        EXPECT_EQ(async->m_point.x, 100.0f) << c.offset;
        EXPECT_EQ(async->m_point.y, c.expectY) << c.offset;
        EXPECT_TRUE(async->IsMoving()) << c.offset;
        EXPECT_EQ(async->m_targetPoint.x, 1100.0f) << c.offset;
        EXPECT_EQ(async->m_targetPoint.y, 100.0f) << c.offset;
        // Another update finds the copy on its way, even at its own pace: nothing changes.
        ASSERT_TRUE(AgentCmdSetMoveSpeed(WORLD_ASYNC, id, 0.5f, 0));
        ASSERT_TRUE(AgentCmdMoveTo(WORLD_ASYNC, id, {1100, 100, 0, 0}, 0, UINT32_MAX));
        uint32_t stop = async->m_timeStopMovement;
        AgentUpdate(0);
        EXPECT_EQ(async->m_timeStopMovement, stop) << c.offset;
        EXPECT_EQ(async->m_moveSpeed, 0.5f) << c.offset;
        ASSERT_TRUE(AgentRemove(id));
    }
    EXPECT_EQ(m_log.Take().find("Error"), std::string::npos);
}

TEST_F(AgentTrackTest, TheCopyFollowsTheServersMoveAsTheClocksRun) {
    ASSERT_TRUE(AgentCreate(Info(7, 100, 100)));
    ASSERT_TRUE(AgentCmdMoveTo(WORLD_SYNC, 7, {1100, 100, 0, 0}, 0, UINT32_MAX));
    for (int frame = 0; frame < 40; ++frame) {
        Context()->world[WORLD_SYNC].timerQueue.Advance(16);
        AgentUpdate(16);
    }
    AgentPoint point;
    AgentGetPosition(&point, 7);
    EXPECT_NEAR(point.x, 100 + 100 * 0.64f, 0.01f);
    EXPECT_EQ(point.y, 100.0f);
    // The server stops the agent; the copy is brought back to the standing point.
    ASSERT_TRUE(AgentCmdStopMove(WORLD_SYNC, 7));
    AdvanceBoth(100);
    // The copy, 10 units on, walks back to where the server's agent stands.
    AgentUpdate(0);
    EXPECT_EQ(Async(7)->m_targetPoint.x, Sync(7)->m_point.x);
    AgentUpdate(150);
    AgentGetPosition(&point, 7);
    EXPECT_NEAR(point.x, 164.0f, 0.01f);
    EXPECT_FALSE(Async(7)->IsMoving());
}

TEST_F(AgentTrackTest, AServerMoveThatConfirmsThePredictionLeavesItAlone) {
    ASSERT_TRUE(AgentCreate(Info(7, 100, 100)));
    AgentMove(7, {1100, 100, 0, 0}, 1, 0, 0);
    ASSERT_EQ(State(7).clientControlled, 1u);
    ASSERT_TRUE(State(7).history);
    AgentTestAdvance(200);
    // The server's agent sets off 90 units beside the predicted path, too far from
    // where the client's copy is now for anything but the path to vouch for it.
    ASSERT_TRUE(AgentCmdSetPosition(WORLD_SYNC, 7, {700, 190, 0, 0}));
    ASSERT_TRUE(AgentCmdMoveTo(WORLD_SYNC, 7, {1100, 100, 0, 0}, 0, UINT32_MAX));
    EXPECT_EQ(State(7).clientControlled, 1u);
    EXPECT_EQ(Context()->track.controlledAgent, 7u);
    EXPECT_EQ(Async(7)->m_targetPoint.x, 1100.0f);
    AgentPoint point;
    AgentGetPosition(&point, 7);
    EXPECT_EQ(point.x, 120.0f);
    EXPECT_EQ(point.y, 100.0f);
}

TEST_F(AgentTrackTest, AServerMoveThatBreaksThePredictionResyncsEveryCopy) {
    ASSERT_TRUE(AgentCreate(Info(7, 100, 100)));
    ASSERT_TRUE(AgentCreate(Info(8, 2000, 100)));
    AgentMove(7, {1100, 100, 0, 0}, 1, 0, 0);
    // Agent 8's copy strays; the resync puts it back too.
    ASSERT_TRUE(AgentCmdSetPosition(WORLD_ASYNC, 8, {2000, 300, 0, 0}));
    AgentTestAdvance(200);
    // 150 units off the predicted path and 317 from the client's copy.
    ASSERT_TRUE(AgentCmdSetPosition(WORLD_SYNC, 7, {400, 250, 0, 0}));
    EXPECT_EQ(State(7).clientControlled, 0u);
    AgentPoint point;
    AgentGetPosition(&point, 7);
    EXPECT_EQ(point.x, 400.0f);
    EXPECT_EQ(point.y, 250.0f);
    EXPECT_FALSE(Async(7)->IsMoving());
    AgentGetPosition(&point, 8);
    EXPECT_EQ(point.y, 100.0f);
    // The server's history of the agent was recorded for the reconciliation.
    ASSERT_TRUE(State(7).history);
    EXPECT_EQ(State(7).history->point.x, 400.0f);
}

TEST_F(AgentTrackTest, ResyncAllCopiesTheServersMoveAndTurn) {
    ASSERT_TRUE(AgentCreate(Info(7, 100, 100)));
    ASSERT_TRUE(AgentCreate(Info(8, 500, 100)));
    const float north[2] = {0, 1};
    AgentSetFacing(8, north, 1);
    ASSERT_TRUE(AgentCmdMoveTo(WORLD_SYNC, 7, {1100, 100, 0, 0}, 0, UINT32_MAX));
    ASSERT_TRUE(AgentCmdRotate(WORLD_SYNC, 8, 3.0f, 1.0f));
    AgentMove(7, {100, 1100, 0, 0}, 1, 0, 0); // the client's own idea
    AgentResyncAll();
    EXPECT_EQ(State(7).clientControlled, 0u);
    EXPECT_EQ(State(8).clientControlled, 0u);
    EXPECT_EQ(Async(7)->m_targetPoint.x, 1100.0f);
    EXPECT_EQ(Async(7)->m_targetPoint.y, 100.0f);
    // Agent 7 is the one the client last took: its facing stays the client's.
    EXPECT_EQ(Context()->track.controlledAgent, 7u);
    EXPECT_EQ(Async(8)->m_facing[0], Sync(8)->m_facing[0]);
    EXPECT_EQ(Async(8)->m_targetAngle, 3.0f);
    EXPECT_EQ(Async(8)->m_timeStopRotation, Sync(8)->m_timeStopRotation);
}

TEST_F(AgentTrackTest, StandingHistoryIsRefreshedAfterItsTimeAndCheckedNoSooner) {
    ASSERT_TRUE(AgentCreate(Info(7, 100, 100)));
    ASSERT_TRUE(AgentCmdSetPosition(WORLD_SYNC, 7, {200, 100, 0, 0}));
    ASSERT_TRUE(State(7).history);
    EXPECT_EQ(ChainLength(State(7).history), 1u);
    AdvanceBoth(3333);
    AgentUpdate(0);
    EXPECT_EQ(ChainLength(State(7).history), 1u);
    EXPECT_EQ(State(7).lastTime, 0u);
    AdvanceBoth(1);
    AgentUpdate(0);
    ASSERT_EQ(State(7).history->time, 3334u);
    EXPECT_EQ(State(7).lastTime, 3334u);
    EXPECT_EQ(ChainLength(State(7).history), 2u);
    // The next comparison matches the new entry and cuts the old one off.
    AgentUpdate(0);
    EXPECT_EQ(ChainLength(State(7).history), 1u);
}

TEST_F(AgentTrackTest, FullHistoryBlocksAreRecycledOnlyWhenOlderThanFiveSeconds) {
    ASSERT_TRUE(AgentCreate(Info(7, 100, 100)));
    ASSERT_TRUE(AgentCreate(Info(8, 1000, 1000)));
    // Each placement differs from the last: one entry each.
    uint32_t step = 0;
    auto record = [&step](AgentId id, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i, ++step)
            ASSERT_TRUE(AgentCmdSetPosition(WORLD_SYNC, id, {100 + float(step % 2), 100, 0, 0}));
    };
    record(8, 1); // agent 8's entry lies in the first block
    record(7, AGENT_HISTORY_BLOCK - 1);
    EXPECT_EQ(Context()->track.pool.Count(), 1u);
    record(7, 1); // a second block
    EXPECT_EQ(Context()->track.pool.Count(), 2u);
    Context()->world[WORLD_SYNC].timerQueue.Advance(5000);
    record(7, AGENT_HISTORY_BLOCK - 1); // block 2 full
    record(7, 1);                       // block 1 is 5,000 ms old: a third block
    EXPECT_EQ(Context()->track.pool.Count(), 3u);
    Context()->world[WORLD_SYNC].timerQueue.Advance(1);
    record(7, AGENT_HISTORY_BLOCK - 1);
    record(7, 1); // 5,001 ms: the oldest block comes back
    EXPECT_EQ(Context()->track.pool.Count(), 3u);
    EXPECT_EQ(State(8).history, nullptr);
    // Agent 7's chain ends where the reused block began.
    const AgentHistoryBlock* reused = Context()->track.pool[2];
    EXPECT_EQ(State(7).history, &reused->entries[0]);
    EXPECT_EQ(ChainLength(State(7).history), 1u + 2 * AGENT_HISTORY_BLOCK);
    // The last record gone frees every block.
    ASSERT_TRUE(AgentRemove(7));
    ASSERT_TRUE(AgentRemove(8));
    EXPECT_EQ(Context()->track.pool.Count(), 0u);
    EXPECT_EQ(Context()->track.agentCount, 0u);
}

} // namespace
