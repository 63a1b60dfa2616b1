// A dense crowd walking through both worlds for a few hundred frames, as the server drives
// it: moves, moves onto other agents, teleports and stops. Every frame folds each record's
// movement state and event times, and every notification, into one digest. The digest was
// worked by the plain scan of every candidate in id order; the contact passes must keep
// every result of it, whatever they skip.
#include "AgTestFixture.h"

#include "Engine/Agent/AgentMsg.h"

#include <cstring>

namespace {

constexpr uint32_t AG_CROWD_AGENTS = 150;
constexpr uint32_t AG_CROWD_FRAMES = 400;
constexpr uint32_t AG_CROWD_FRAME_MS = 16;
// The crowd's square straddles a cell boundary (x = 2048).
constexpr float AG_CROWD_X0 = 1750, AG_CROWD_Y0 = 1500, AG_CROWD_SIDE = 600;

class AgentCrowdTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        AgentRegisterDef(KV_AGENTDEF_GADGET, Factory);
    }

    uint32_t Next() {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    float Unit() { return float(Next()) / float(1u << 24); }
    AgentPoint RandomPoint() {
        return {AG_CROWD_X0 + AG_CROWD_SIDE * Unit(), AG_CROWD_Y0 + AG_CROWD_SIDE * Unit(), 0, 0};
    }

    void Fold(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            m_digest = (m_digest ^ bytes[i]) * 0x100000001b3ull;
    }
    template <class T>
    void FoldValue(const T& value) {
        Fold(&value, sizeof(value));
    }

    void FoldRecord(const CAgent* record) {
        if (!record)
            return;
        FoldValue(record->m_point);
        FoldValue(record->m_segmentPoint);
        FoldValue(record->m_velocity);
        FoldValue(record->m_timeUpdate);
        FoldValue(record->m_timeStopMovement);
        FoldValue(record->m_timeCellEvent);
        FoldValue(record->m_timeObstacleEvent);
        FoldValue(record->m_timeRadiusEvent);
        FoldValue(record->m_detourCount);
        FoldValue(record->m_flags);
        FoldValue(record->m_cellRect);
        const uint32_t target = record->IsLinked() ? record->GetTargetMs() : 0;
        FoldValue(target);
    }

    uint64_t m_digest = 0xcbf29ce484222325ull;
    uint32_t m_state = 2024;
};

TEST_F(AgentCrowdTest, AScriptedCrowdRunsAsThePlainScanDid) {
    // The clocks wrap round to 0 early on: event times compare by wrap-around difference.
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
        AgentContextGet()->world[world].timerQueue.SetTime(0xFFFFF000u);
    for (AgentId id = 1; id <= AG_CROWD_AGENTS; ++id) {
        AgentCreateInfo info = Info(id);
        info.position = RandomPoint();
        info.def = id % 17 == 0 ? KV_AGENTDEF_GADGET : KV_AGENTDEF_CHAR;
        info.flags = (id % 13 == 0 ? 0u : uint32_t(AGENT_FLAG_COLLIDE)) |
                     (id % 29 == 0 ? uint32_t(AGENT_FLAG_INVISIBLE) : 0u);
        info.maxSpeed = 100 + float(id % 7) * 20;
        info.boundingRadius = 8 + float(id % 5) * 2;
        info.teamToken = id % 5 == 0 ? 0x300 : 0;
        info.teamRadius = 6;
        ASSERT_TRUE(AgentCreate(info)) << id;
    }
    uint32_t recvCount = 0;
    const MsgRecvDef* recv = AgentMsgGetRecvDefs(&recvCount);
    ASSERT_GT(recvCount, 0u);
    AgentContext* context = AgentContextGet();
    uint32_t stopped = 0, reached = 0, detours = 0, commands = 0;
    for (uint32_t frame = 0; frame < AG_CROWD_FRAMES; ++frame) {
        // The server's commands go to both worlds, as its messages do.
        for (AgentId id = 1; id <= AG_CROWD_AGENTS; ++id) {
            const CAgent* sync = Sync(id);
            const uint32_t roll = Next() % 1000;
            if (roll < 4) {
                const AgentPoint at = RandomPoint();
                for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                    AgentCmdSetPosition(world, id, at);
                ++commands;
            } else if (roll < 8 && sync->IsMoving()) {
                for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                    AgentCmdStopMove(world, id);
                ++commands;
            } else if (!sync->IsMoving() && roll < 600) {
                // Now and then the move is onto another agent.
                const AgentId onto = roll < 60 ? 1 + Next() % AG_CROWD_AGENTS : 0;
                AgentPoint target = RandomPoint();
                if (onto && onto != id)
                    target = Sync(onto)->PositionAt(Sync(onto)->Now());
                for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                    AgentCmdMoveTo(world, id, target, onto == id ? 0 : onto, UINT32_MAX);
                ++commands;
            }
        }
        const uint32_t tick[] = {0x1e, AG_CROWD_FRAME_MS};
        recv[0].dispatch(tick, nullptr);
        AgentUpdate(AG_CROWD_FRAME_MS);
        AgentNotifyDeliver(context);
        for (AgentId id = 1; id <= AG_CROWD_AGENTS; ++id) {
            FoldRecord(Sync(id));
            FoldRecord(Async(id));
            detours += Async(id)->m_detourCount != 0;
        }
        for (const AgentNotify& notify : Received()) {
            const uint32_t fields[4] = {notify.code, notify.targetAgent, notify.otherAgent, notify.value};
            FoldValue(fields);
            stopped += notify.code == NOTIFY_MOVE_STOPPED;
            reached += notify.code == NOTIFY_MOVE_DONE && notify.otherAgent != 0;
        }
        Received().clear();
    }
    // The script reaches every branch of the passes: blocked moves, detours round other
    // agents, moves that end on touching their target agent.
    EXPECT_GT(stopped, 1000u);
    EXPECT_GT(reached, 5u);
    EXPECT_GT(detours, 5000u);
    EXPECT_GT(commands, 1000u);
    EXPECT_LT(context->world[WORLD_ASYNC].timerQueue.GetTime(), 0x80000000u);
    EXPECT_EQ(m_digest, 0x3b00cea8bc697c9eull) << std::hex << m_digest << std::dec << " stopped " << stopped
                                << " reached " << reached << " detours " << detours
                                << " commands " << commands;
}

// A slow walker with a standing agent close ahead (touch in 6.4 s) and a fast one coming
// head-on from far off: 400 apart, closing at 510, combined radius 76, they touch in
// (-dot - sqrt(dot^2 - speed2 * (dist2 - r^2))) / speed2 = 0.6353 s. The far agent's own
// speed must count when the near ones are taken to decide the pass.
TEST_F(AgentCrowdTest, AFastAgentFromFarOffStillBringsTheContactForward) {
    auto make = [](AgentId id, float x, float maxSpeed) {
        AgentCreateInfo info = Info(id, x, 1000);
        info.flags = AGENT_FLAG_COLLIDE;
        info.maxSpeed = maxSpeed;
        return info;
    };
    ASSERT_TRUE(AgentCreate(make(1, 1000, 10)));
    ASSERT_TRUE(AgentCreate(make(2, 1400, 500)));
    ASSERT_TRUE(AgentCreate(make(3, 1140, 10)));
    ASSERT_TRUE(AgentCmdMoveTo(WORLD_ASYNC, 2, {500, 1000, 0, 0}, 0, UINT32_MAX));
    ASSERT_TRUE(AgentCmdMoveTo(WORLD_ASYNC, 1, {1500, 1000, 0, 0}, 0, UINT32_MAX));
    const CAgent* a = Async(1);
    EXPECT_EQ(a->m_timeRadiusEvent, a->Now() + 636);
}

} // namespace
