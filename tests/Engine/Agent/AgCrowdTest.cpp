// A dense crowd walking through both worlds for a few hundred frames, as the server drives
// it: moves, moves onto other agents, teleports and stops. Every frame folds each record's
// movement state and event times, and every notification, into one digest. The digest was
// worked by the plain scan of every candidate in id order; the contact passes must keep
// every result of it, whatever they skip.
#include "AgTestFixture.h"

#include "Engine/Agent/AgentMsg.h"

#include <cstring>
#include <utility>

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

// The index of where agents are and when their contact events are due must follow every
// kind of change, or a pass misses a candidate: the same varied script (fast and slow
// agents, colliding turned on and off while they walk, speed changes, team tokens,
// removals and ids made anew, teleports) runs with the index and with the plain scan
// alone, and every frame of the two must agree.
TEST_F(AgentCrowdTest, EveryKindOfChangeKeepsTheIndexExact) {
    constexpr uint32_t agents = 120, frames = 300;
    auto create = [&](AgentId id) {
        AgentCreateInfo info = Info(id);
        info.position = RandomPoint();
        info.def = id % 11 == 0 ? KV_AGENTDEF_GADGET : KV_AGENTDEF_CHAR;
        info.flags = id % 7 == 0 ? 0u : uint32_t(AGENT_FLAG_COLLIDE);
        // A few agents much faster and larger than the rest: the index's bounds are set
        // by the fastest and largest.
        info.maxSpeed = id % 23 == 0 ? 900.0f : 40 + float(Next() % 200);
        info.boundingRadius = id % 31 == 0 ? 40.0f : 6 + float(id % 5) * 2;
        info.teamToken = id % 4 == 0 ? 0x300 : 0;
        info.teamRadius = id % 4 == 0 ? info.boundingRadius : 4.0f;
        return AgentCreate(info);
    };
    auto run = [&](bool plain, uint32_t* indexed) {
        TearDown();
        SetUp();
        m_state = 77;
        m_digest = 0xcbf29ce484222325ull;
        AgentContext* context = AgentContextGet();
        context->nearOff = plain;
        for (AgentId id = 1; id <= agents; ++id)
            ASSERT_TRUE(create(id)) << id;
        uint32_t recvCount = 0;
        const MsgRecvDef* recv = AgentMsgGetRecvDefs(&recvCount);
        for (uint32_t frame = 0; frame < frames; ++frame) {
            for (AgentId id = 1; id <= agents; ++id) {
                const CAgent* sync = Sync(id);
                const uint32_t roll = Next() % 1000;
                const bool standing = !sync->IsMoving() && !Async(id)->IsMoving();
                if (roll < 3) {
                    ASSERT_TRUE(AgentRemove(id));
                    AgentNotifyDeliver(context);
                    ASSERT_TRUE(create(id)) << id;
                } else if (roll < 12) {
                    const uint32_t flags = sync->m_flags & ~uint32_t(INTERNAL_FLAGS_KEPT);
                    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                        AgentCmdSetFlags(world, id, flags ^ AGENT_FLAG_COLLIDE);
                } else if (roll < 14 && standing) {
                    const uint32_t flags = sync->m_flags & ~uint32_t(INTERNAL_FLAGS_KEPT);
                    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                        AgentCmdSetFlags(world, id, flags ^ AGENT_FLAG_INVISIBLE);
                } else if (roll < 20) {
                    const float speed = 20 + float(Next() % 400);
                    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                        AgentCmdSetMaxSpeed(world, id, speed);
                } else if (roll < 24) {
                    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                        AgentCmdSetTeamToken(world, id, Next() % 2 ? 0x300 : 0);
                } else if (roll < 28) {
                    const AgentPoint at = RandomPoint();
                    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                        AgentCmdSetPosition(world, id, at);
                } else if (roll < 32 && sync->IsMoving()) {
                    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                        AgentCmdStopMove(world, id);
                } else if (!sync->IsMoving() && roll < 700) {
                    const AgentId onto = roll < 80 ? 1 + Next() % agents : 0;
                    AgentPoint target = RandomPoint();
                    if (onto && onto != id)
                        target = Sync(onto)->PositionAt(Sync(onto)->Now());
                    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC})
                        AgentCmdMoveTo(world, id, target, onto == id ? 0 : onto, UINT32_MAX);
                }
            }
            const uint32_t tick[] = {0x1e, AG_CROWD_FRAME_MS};
            recv[0].dispatch(tick, nullptr);
            AgentUpdate(AG_CROWD_FRAME_MS);
            AgentNotifyDeliver(context);
            *indexed += context->world[WORLD_ASYNC].nearIndex.valid;
            for (AgentId id = 1; id <= agents; ++id) {
                FoldRecord(Sync(id));
                FoldRecord(Async(id));
            }
            for (const AgentNotify& notify : Received()) {
                const uint32_t fields[4] = {notify.code, notify.targetAgent, notify.otherAgent,
                                            notify.value};
                FoldValue(fields);
            }
            Received().clear();
        }
    };
    uint32_t indexed = 0, never = 0;
    run(false, &indexed);
    const uint64_t withIndex = m_digest;
    run(true, &never);
    EXPECT_EQ(withIndex, m_digest);
    // The index took part in most frames, and never with the seam set.
    EXPECT_GT(indexed, frames / 2);
    EXPECT_EQ(never, 0u);
}

// An event due later than the index's horizon is brought forward by an agent from further
// off than the index looks near the point. B walks at 256 a second towards a standing C,
// 532 apart with a combined radius of 20: its event is 2 s off. A, 788 behind B, sets off
// towards it at 256: closing at 512 they touch in (788 - 20) / 512 = 1.5 s. The near
// query reaches (76 + 512 * 1.01 * 1.025 * 1.01) * 1.001 + 1 = 613 units round A.
TEST_F(AgentCrowdTest, AnEventPastTheHorizonComesForwardFromFarOff) {
    auto make = [](AgentId id, float x, uint32_t def) {
        AgentCreateInfo info = Info(id, x, 1000);
        info.def = def;
        info.flags = AGENT_FLAG_COLLIDE;
        info.maxSpeed = 256;
        return info;
    };
    ASSERT_TRUE(AgentCreate(make(3, 468, KV_AGENTDEF_CHAR)));
    ASSERT_TRUE(AgentCreate(make(1, 212, KV_AGENTDEF_CHAR)));
    ASSERT_TRUE(AgentCreate(make(2, 1000, KV_AGENTDEF_GADGET)));
    const uint32_t now = Async(2)->Now();
    AgentMove(2, {0, 1000, 0, 0}, 1.0f, 0, 0);
    ASSERT_EQ(Async(2)->m_timeRadiusEvent, now + 2000);
    AgentMove(1, {4000, 1000, 0, 0}, 1.0f, 0, 0);
    EXPECT_EQ(Async(2)->m_timeRadiusEvent, now + 1500);
}

// The index is followed for a window of time after its build, and an agent placed early in
// the window has moved on by the time of a pass: a fast agent rushes at a walker from a sweep
// of distances about the edge of the index's queries; 60 ms later the walker sets off, a
// standing agent ahead of it. Each contact event must come out as the plain scan has it.
TEST_F(AgentCrowdTest, AgentsPlacedEarlierInTheWindowAreStillFound) {
    auto scene = [&](float distance, bool plain) {
        TearDown();
        SetUp();
        AgentContext* context = AgentContextGet();
        context->nearOff = plain;
        auto make = [](AgentId id, float x, float y, float maxSpeed) {
            AgentCreateInfo info = Info(id, x, y);
            info.flags = AGENT_FLAG_COLLIDE;
            info.maxSpeed = maxSpeed;
            return info;
        };
        EXPECT_TRUE(AgentCreate(make(1, 1000, 1000, 100)));
        EXPECT_TRUE(AgentCreate(make(2, 1000 + distance, 1012, 900)));
        EXPECT_TRUE(AgentCreate(make(3, 1300, 1000, 100)));
        AgentMove(2, {100, 1012, 0, 0}, 1.0f, 0, 0);
        AgentTestAdvance(60);
        AgentMove(1, {3000, 1000, 0, 0}, 1.0f, 0, 0);
        return std::make_pair(Async(1)->m_timeRadiusEvent, Async(2)->m_timeRadiusEvent);
    };
    uint32_t differ = 0;
    for (float distance = 200; distance < 1600; distance += 3) {
        const auto indexed = scene(distance, false);
        const auto plain = scene(distance, true);
        differ += indexed != plain;
        EXPECT_EQ(indexed, plain) << distance;
        if (differ > 3)
            break;
    }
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
