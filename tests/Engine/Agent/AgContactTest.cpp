// Cell, obstacle and contact events of moving agents, their detours and stops.
#include "AgTestFixture.h"

#include "Base/Rtl/Random.h"
#include "support/Map/MapStandIn.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The answer of AgentTimeToContact when two circles do not meet.
constexpr float AG_CONTACT_TEST_INF = std::numeric_limits<float>::infinity();

// Adds a second definition and colliding agents to the fixture, along with helpers that step the
// clock from event to event. The expected times rely on the same definition keeping 56 units of
// separation between bodies, and on timers firing at the last millisecond of a 64-ms slot.
class AgentContactTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        // The combined radius depends on whether two agents share a definition, so the tests need
        // a second one that can be created.
        AgentRegisterDef(KV_AGENTDEF_GADGET, Factory);
    }

    static AgentCreateInfo Collider(AgentId agent, float x, float y, float radius = 10) {
        AgentCreateInfo info = Info(agent, x, y);
        info.flags = AGENT_FLAG_COLLIDE;
        info.boundingRadius = radius;
        // Half the body's radius stays within the rule that a team radius may not exceed the
        // bounding radius.
        info.teamRadius = radius / 2;
        return info;
    }

    // Moves both clocks to the start of a 64-ms slot, where event times keep their
    // distance to the slot's end; returns the clock.
    static uint32_t AlignClock() {
        AgentContext* context = AgentContextGet();
        uint32_t now = context->world[WORLD_ASYNC].timerQueue.GetTime();
        // The outer remainder keeps an aligned clock where it is. At 100 the step is 64 - 36 = 28,
        // to 128; at 128 the inner part gives 64 and the step is 0.
        AgentTestAdvance((64 - now % 64) % 64);
        // AgentTestAdvance moves the asynchronous clock alone, so the other is set to match. With
        // equal clocks a creation has no difference to add to its times.
        context->world[WORLD_SYNC].timerQueue.SetTime(
            context->world[WORLD_ASYNC].timerQueue.GetTime());
        return context->world[WORLD_ASYNC].timerQueue.GetTime();
    }

    // Runs the asynchronous world up to its agent's next event.
    static void RunToNextEvent(AgentId agent) {
        CAgent* record = Async(agent);
        // Without a pending timer the target time means nothing. The assertion leaves this helper
        // but not the test that called it.
        ASSERT_TRUE(record->IsLinked());
        AgentTestAdvance(record->GetTargetMs() - record->Now());
    }

    static float Distance(const AgentPoint& a, float x, float y) {
        return std::hypot(a.x - x, a.y - y);
    }
};

// One definition gives 10 + 20 + 56 = 86, two definitions give 10 + 20 = 30, and team mates may
// come closer, to 10. A mate that is the move's target counts at the full 86 again.
TEST_F(AgentContactTest, CombinedRadiusFollowsDefinitionAndTeam) {
    struct Case {
        const char* name;
        uint32_t defB;
        uint32_t tokenA, tokenB;
        bool aTargetsB;
        float expected;
    };
    // Radii 10 and 20, team radii 5 and 8.
    const Case cases[] = {
        {"same definition", KV_AGENTDEF_CHAR, 0, 0, false, 86},
        {"team mates", KV_AGENTDEF_CHAR, 7, 7, false, 10},
        {"team mate as the target", KV_AGENTDEF_CHAR, 7, 7, true, 86},
        {"other teams", KV_AGENTDEF_CHAR, 7, 8, false, 86},
        {"other definition", KV_AGENTDEF_GADGET, 7, 7, false, 30},
    };
    AgentId id = 0;
    for (const Case& c : cases) {
        AgentCreateInfo a = Collider(++id, 100, 100, 10);
        a.teamToken = c.tokenA;
        AgentCreateInfo b = Collider(++id, 500, 100, 20);
        // Replaces the 10 that Collider sets, so the two team radii are not simply half of the
        // bodies.
        b.teamRadius = 8;
        b.def = c.defB;
        b.teamToken = c.tokenB;
        ASSERT_TRUE(AgentCreate(a));
        ASSERT_TRUE(AgentCreate(b));
        if (c.aTargetsB)
            Async(a.agent)->m_targetAgent = b.agent;
        const AgentContext* context = AgentContextGet();
        EXPECT_EQ(AgentCombinedRadius(context, *Async(a.agent), *Async(b.agent)), c.expected)
            << c.name;
        // The result must not depend on the order of the pair, even where just one of the two
        // targets the other; else the two records would expect their contact at different times.
        EXPECT_EQ(AgentCombinedRadius(context, *Async(b.agent), *Async(a.agent)), c.expected)
            << c.name;
    }
}

// The values fit the first root of speed2 * t^2 + 2 * dot * t + dist2 - radiusSq = 0. Head-on this
// is (10000 - 2000) / 10000 = 0.8; for the graze the term under the root is 0, which counts as a
// miss.
TEST_F(AgentContactTest, TimeToContactOfTwoCircles) {
    struct Case {
        const char* name;
        // dot is the relative position times the relative velocity: below zero the two are closing
        // in.
        float dist2, speed2, dot, radiusSq, expected;
    };
    // 100 apart closing at 100 per second with a combined radius of 20: 80 units.
    const Case cases[] = {
        {"head-on", 10000, 10000, -10000, 400, 0.8f},
        {"standing", 10000, 0, 0, 400, AG_CONTACT_TEST_INF},
        {"moving apart", 10000, 10000, 10000, 400, AG_CONTACT_TEST_INF},
        // Passing at exactly the combined radius: a graze is no contact.
        {"grazing", 10000, 9600, -9600, 400, AG_CONTACT_TEST_INF},
        {"touching now", 400, 10000, -2000, 400, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AgentTimeToContact(c.dist2, c.speed2, c.dot, c.radiusSq), c.expected)
            << c.name;
}

// A contact time depends on both agents, so a move by one must also revise the event of the other,
// which has done nothing itself.
TEST_F(AgentContactTest, AgentsApproachingHeadOnGetTheirContactEvent) {
    // Different definitions, radii 10 + 10; each at 50 units per second.
    AgentCreateInfo a = Collider(1, 1000, 1000);
    AgentCreateInfo b = Collider(2, 1100, 1000);
    // Two definitions leave out the separation of 56, so the two touch at 20 and have 80 units to
    // close.
    b.def = KV_AGENTDEF_GADGET;
    ASSERT_TRUE(AgentCreate(a));
    ASSERT_TRUE(AgentCreate(b));
    AgentMove(1, {3000, 1000, 0, 0}, 0.5f, 0, 0);
    // Against a standing agent: 80 units at 50 per second.
    EXPECT_EQ(Async(1)->m_timeRadiusEvent, 1600u);
    AgentMove(2, {100, 1000, 0, 0}, 0.5f, 0, 0);
    // Both now meet after 0.8 s: the mover's own pass and its revision of the other.
    EXPECT_EQ(Async(2)->m_timeRadiusEvent, 800u);
    EXPECT_EQ(Async(1)->m_timeRadiusEvent, 800u);
    // Events fire at the end of their 64-ms slot.
    EXPECT_EQ(Async(1)->GetTargetMs(), 831u);
    EXPECT_EQ(Async(2)->GetTargetMs(), 831u);
}

// Movers hold the contact events, so anything that is created or put down in their way has to
// update them. At 100 units per second and touching at 76, a distance of 300 gives 2240 ms.
TEST_F(AgentContactTest, CreationAndTeleportsReviseTheContactsOfMovers) {
    ASSERT_TRUE(AgentCreate(Collider(1, 1000, 1000)));
    AgentMove(1, {3000, 1000, 0, 0}, 1.0f, 0, 0);
    // Zero stands for "no event": nobody is in the way yet.
    ASSERT_EQ(Async(1)->m_timeRadiusEvent, 0u);
    // Created 224 units past touching, in the mover's way.
    ASSERT_TRUE(AgentCreate(Collider(2, 1300, 1000)));
    EXPECT_EQ(Async(1)->m_timeRadiusEvent, 2240u);
    EXPECT_EQ(Sync(1)->m_timeRadiusEvent, 0u); // the server's mover did not move
    // Put further off, then nearer: the pending event only moves earlier.
    ASSERT_TRUE(AgentCmdSetPosition(WORLD_ASYNC, 2, {1500, 1000, 0, 0}));
    // At 1500 the contact would come after 4240 ms, but the earlier event stays. Coming too early
    // does no harm, as the time is worked out anew when it fires; coming too late would miss the
    // contact.
    EXPECT_EQ(Async(1)->m_timeRadiusEvent, 2240u);
    ASSERT_TRUE(AgentCmdSetPosition(WORLD_ASYNC, 2, {1200, 1000, 0, 0}));
    // 200 - 76 = 124 units, hence 1240 ms.
    EXPECT_EQ(Async(1)->m_timeRadiusEvent, 1240u);
    // A mover put elsewhere stops, and its contact event goes.
    ASSERT_TRUE(AgentCmdSetPosition(WORLD_ASYNC, 1, {100, 3000, 0, 0}));
    EXPECT_FALSE(Async(1)->IsMoving());
    EXPECT_EQ(Async(1)->m_timeRadiusEvent, 0u);
    // A standing agent without events has nothing left to wait for, so its timer is off the queue.
    EXPECT_FALSE(Async(1)->IsLinked());
}

// Covers the case where the agent that changes is not the one that needs the event: A stops, and B
// behind it now has a contact ahead.
TEST_F(AgentContactTest, AStopRevisesTheContactsOfAgentsBehind) {
    // B follows A at the same speed: no contact until A stops.
    AgentCreateInfo a = Collider(1, 1200, 1000);
    // With another definition the two touch at 20 and not at 76.
    a.def = KV_AGENTDEF_GADGET;
    ASSERT_TRUE(AgentCreate(a));
    ASSERT_TRUE(AgentCreate(Collider(2, 1000, 1000)));
    AgentMove(1, {3000, 1000, 0, 0}, 1.0f, 0, 0);
    AgentMove(2, {3000, 1000, 0, 0}, 1.0f, 0, 0);
    // At equal velocities the distance stays at 200, so there is no contact to wait for.
    EXPECT_EQ(Async(2)->m_timeRadiusEvent, 0u);
    AgentTestAdvance(100);
    AgentStopMove(1, 0);
    // 200 apart, touching at 20.
    EXPECT_EQ(Async(2)->m_timeRadiusEvent, 100u + 1800u);
}

// For the first case the leading edge is at 3558 + 38 = 3596, 500 units before the boundary, which
// takes 5000 ms. The slot holding 5000 ends at 5055, and that is when the timer fires.
TEST_F(AgentContactTest, CellEventsComeWhenTheBodyLeavesItsCells) {
    struct Case {
        const char* name;
        float x, moveSpeed;
        bool moves;
        // Both are offsets from the clock at the start of the case; 0 means that no event is
        // expected.
        uint32_t cellEvent, timer;
    };
    // The leading edge is x + 10 + 56 / 2; the far boundary of the body's cells is 4,096.
    const Case cases[] = {
        {"500 short at 100 per second", 3558, 1.0f, true, 5000, 5055},
        {"500 short at 1 per second: capped", 3558, 0.01f, true, 60000, 60031},
        {"0.05 short", 4057.95f, 1.0f, true, 1, 63},
        {"standing", 3558, 1.0f, false, 0, 0},
    };
    AgentId id = 0;
    for (const Case& c : cases) {
        // The slot ends are expected at fixed offsets from now, which holds if now is a multiple
        // of 64.
        uint32_t now = AlignClock();
        ASSERT_TRUE(AgentCreate(Info(++id, c.x, 100)));
        if (c.moves)
            AgentMove(id, {5000, 100, 0, 0}, c.moveSpeed, 0, 0);
        EXPECT_EQ(Async(id)->m_timeCellEvent, c.cellEvent ? now + c.cellEvent : 0) << c.name;
        if (c.timer) {
            EXPECT_EQ(Async(id)->GetTargetMs(), now + c.timer) << c.name;
        }
        AgentTestAdvance(100000);
    }
}

// The distance to close is 1800 - 76 = 1724 units, almost half an hour at this speed. The event
// comes after a minute instead and sets the next one.
TEST_F(AgentContactTest, ContactEventsAreCappedAtAMinute) {
    ASSERT_TRUE(AgentCreate(Collider(1, 100, 2000)));
    ASSERT_TRUE(AgentCreate(Collider(2, 1900, 2000)));
    // 1,724 units to touch at 1 unit per second.
    AgentMove(1, {3000, 2000, 0, 0}, 0.01f, 0, 0);
    EXPECT_EQ(Async(1)->m_timeRadiusEvent, 60000u);
    // 60000 lies in the slot that ends at 60031. From there the contact is still more than a
    // minute away, so the cap applies once more: 60031 + 60000.
    RunToNextEvent(1);
    EXPECT_EQ(Async(1)->Now(), 60031u);
    EXPECT_EQ(Async(1)->m_timeRadiusEvent, 120031u);
}

// A at (1000, 1000) walks east at 100 per second into B standing at (1200, 1000);
// same definition, radii 10: they touch at 76, 1.24 s after the start.
class AgentBlockTest : public AgentContactTest {
protected:
    void SetUp() override {
        AgentContactTest::SetUp();
        ASSERT_TRUE(AgentCreate(Collider(1, 1000, 1000)));
        ASSERT_TRUE(AgentCreate(Collider(2, 1200, 1000)));
    }
    // Runs to the contact; the notifications since are in Received().
    void Start(uint32_t detoursTaken) {
        // On an aligned clock the contact at 1240 fires at 1279, the end of its slot. By then A
        // has walked 127.9 units, 3.9 past the point of touching, which is the x = 1127.9 the
        // tests expect.
        uint32_t start = AlignClock();
        Received().clear();
        AgentMove(1, {1600, 1000, 0, 0}, 1.0f, 0, 11);
        ASSERT_EQ(Async(1)->m_timeRadiusEvent, start + 1240);
        // Set after the move has begun and before the contact event reads it, so a late stage of a
        // move can be tested without walking the earlier detours.
        Async(1)->m_detourCount = detoursTaken;
        RunToNextEvent(1);
        ASSERT_EQ(Async(1)->Now(), start + 1279);
    }
};

// Six detours are allowed within a move. The contact after the sixth stops the agent, so that it
// does not try for ever to get past.
TEST_F(AgentBlockTest, TouchingAnAgentTakesADetourUntilTheSeventhTime) {
    struct Case {
        uint32_t taken;
        bool detour;
    };
    const Case cases[] = {{0, true}, {5, true}, {6, false}};
    for (const Case& c : cases) {
        Start(c.taken);
        CAgent* a = Async(1);
        AgentPoint point;
        AgentGetPosition(&point, 1);
        EXPECT_NEAR(point.x, 1127.9f, 1e-3f) << c.taken;
        if (c.detour) {
            // Sideways round B, clear of it by 10 more than the combined radius.
            EXPECT_TRUE(a->IsMoving()) << c.taken;
            EXPECT_TRUE(a->m_flags & INTERNAL_FLAG_DETOUR) << c.taken;
            EXPECT_EQ(a->m_detourCount, c.taken + 1) << c.taken;
            EXPECT_NEAR(a->m_segmentPoint.x, 1127.9f, 1e-3f) << c.taken;
            // Touching at 76 plus 10 to spare gives 86 units to the side of the line y = 1000.
            EXPECT_NEAR(a->m_segmentPoint.y, 1086.0f, 0.5f) << c.taken;
            EXPECT_EQ(a->m_velocity[0], 0.0f) << c.taken;
            // The module hears nothing of a detour; to it the move is still the same one.
            EXPECT_EQ(Codes(1), std::vector<uint32_t>{}) << c.taken;
        } else {
            EXPECT_FALSE(a->IsMoving());
            ASSERT_EQ(Codes(1), std::vector<uint32_t>{NOTIFY_MOVE_STOPPED});
            // The move ended by itself, so the notification carries the value 11 given to
            // AgentMove. No other agent is named, unlike when a target agent is reached.
            EXPECT_EQ(Received().back().value, 11u);
            EXPECT_EQ(Received().back().otherAgent, 0u);
        }
        AgentStopMove(1, 0);
        // Back to the start for the next case. The stop comes first and the list is cleared last,
        // so that the notifications of this tidying up are not counted.
        AgentCmdSetPosition(WORLD_ASYNC, 1, {1000, 1000, 0, 0});
        AgentTestAdvance(0);
        Received().clear();
    }
}

// The straight way takes 6 seconds; 20 leave room for the detours. The move ends exactly on the
// target it was given, with a single notification.
TEST_F(AgentBlockTest, DetoursLeadRoundTheAgentToTheTarget) {
    Start(0);
    AgentTestAdvance(20000);
    EXPECT_EQ(Codes(1), std::vector<uint32_t>{NOTIFY_MOVE_DONE});
    AgentPoint point;
    AgentGetPosition(&point, 1);
    EXPECT_EQ(point.x, 1600.0f);
    EXPECT_EQ(point.y, 1000.0f);
    EXPECT_FALSE(Async(1)->IsLinked());
}

// The move is aimed at a point beyond agent 2 but names agent 2 as its target, so touching it
// counts as arrival: the move ends as done at the point of contact, not at x = 1600.
TEST_F(AgentBlockTest, TouchingTheTargetAgentEndsTheMove) {
    ASSERT_TRUE(AgentCmdMoveTo(WORLD_ASYNC, 1, {1600, 1000, 0, 0}, 2, UINT32_MAX));
    // The command takes no value for the notification, so it is set in the record by hand.
    Async(1)->m_moveValue = 12;
    RunToNextEvent(1);
    AgentTestAdvance(0);
    // The create is in the list because this test does not go through Start, which would have
    // cleared it.
    ASSERT_EQ(Codes(1), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_DONE}));
    const AgentNotify& done = Received().back();
    EXPECT_EQ(done.value, 12u);
    EXPECT_EQ(done.otherAgent, 2u);
    EXPECT_EQ(done.otherData, DataOf(2));
    EXPECT_FALSE(Async(1)->IsMoving());
    EXPECT_EQ(Async(1)->m_targetAgent, 0u);
    AgentPoint point;
    AgentGetPosition(&point, 1);
    EXPECT_NEAR(point.x, 1127.9f, 1e-3f);
}

// A detour is tried from (1127.9, 1000) straight to about (1127.9, 1086). If that way is not free,
// the agent stops as if it had no detours left.
TEST_F(AgentBlockTest, DetoursOffTheWalkableDataOrAcrossPlanesOrIntoAgentsAreRefused) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool detour;
    };
    // The detour point lies near (1127.9, 1086).
    const Case cases[] = {
        {"open ground", [] {}, true},
        {"in an obstacle",
         [] {
             // The obstacle covers the detour point but stays clear of A's line at y = 1000, so it
             // does not disturb the walk to the contact.
             ASSERT_TRUE(MapStandInAddObstacle({1128, 1086, 12}));
         },
         false},
        {"across a plane",
         [] {
             // The strip from y = 1030 to 1040 lies across the way to y = 1086, so the detour
             // would pass over another plane.
             ASSERT_TRUE(MapStandInAddPlane({1000, 1030, 1300, 1040}, 2));
         },
         false},
        {"plane left as it was",
         [] {
             // This strip begins at y = 1100, beyond the detour point, so the way does not reach
             // it.
             ASSERT_TRUE(MapStandInAddPlane({1000, 1100, 1300, 1110}, 2));
         },
         true},
        // Every visible agent in the way counts for the blocking test, colliding or not.
        {"an agent in the way", [] { ASSERT_TRUE(AgentCreate(Info(3, 1128, 1070))); }, false},
    };
    for (const Case& c : cases) {
        // A new map drops the obstacle or plane that the case before has added.
        MapStandInCreate({0, 0, 4096, 4096});
        // Must come before Start, because the detour is chosen while the contact event runs inside
        // it.
        c.arrange();
        Start(0);
        EXPECT_EQ(Async(1)->IsMoving(), c.detour) << c.name;
        EXPECT_EQ(Codes(1),
                  c.detour ? std::vector<uint32_t>{} : std::vector<uint32_t>{NOTIFY_MOVE_STOPPED})
            << c.name;
        AgentStopMove(1, 0);
        AgentCmdSetPosition(WORLD_ASYNC, 1, {1000, 1000, 0, 0});
        // Agent 3 exists in the last case alone; removing it elsewhere would log an unknown agent.
        if (AgentIsValid(3))
            AgentRemove(3);
        AgentTestAdvance(0);
        Received().clear();
    }
}

TEST_F(AgentContactTest, ADetourThatRunsIntoAnObstacleAtOnceIsRefused) {
    // A starts touching B; its detour would go north, past a small obstacle that its
    // body meets after 0.02 units (0.2 ms), below the half millisecond a way needs.
    for (bool obstacle : {false, true}) {
        MapStandInCreate({0, 0, 4096, 4096});
        if (obstacle) {
            ASSERT_TRUE(MapStandInAddObstacle({1120, 1012.71f, 5}));
        }
        // The first pass uses ids 1 and 2 and the second 3 and 4, as the first pair is not
        // removed.
        AgentId a = obstacle ? 3 : 1, b = a + 1;
        ASSERT_TRUE(AgentCreate(Collider(a, 1128, 1000)));
        ASSERT_TRUE(AgentCreate(Collider(b, 1200, 1000)));
        AgentMove(a, {1600, 1000, 0, 0}, 1.0f, 0, 0);
        AgentTestAdvance(0);
        EXPECT_EQ(Async(a)->IsMoving(), !obstacle);
        // Without the obstacle the create is still the last thing A was told, so the detour was
        // taken silently.
        EXPECT_EQ(Codes(a).back(), obstacle ? uint32_t(NOTIFY_MOVE_STOPPED) : NOTIFY_CREATE);
    }
}

// A server may describe a mover that has already reached its target but is not due to stop yet.
// There is no direction to go round in, so the agent must carry on and not stall on the obstacle.
TEST_F(AgentContactTest, AServersMoverStandingOnItsTargetGetsNoDetour) {
    // Created moving, but on its target, into an obstacle it overlaps.
    AgentContext* context = AgentContextGet();
    for (AgentWorld& world : context->world)
        world.timerQueue.SetTime(1000);
    // The centres are 50 apart and the radii add up to 55, so the agent overlaps the obstacle from
    // the start.
    ASSERT_TRUE(MapStandInAddObstacle({1050, 1000, 45}));
    AgentCreateInfo info = Collider(1, 1000, 1000);
    // Without this flag, an obstacle lying over the target would stop the move.
    info.flags |= AGENT_FLAG_IGNORE_BLOCKED_TARGET;
    // 23 ms ahead of the clocks, which is also the end of the slot from 960 to 1023. The advance
    // by 23 below lands there.
    info.timeUpdate = 1023;
    info.timeStopMovement = 6000;
    info.velocity[0] = 100;
    // Nothing is left to walk, while the stop time and the velocity still say that the agent is
    // moving.
    info.targetPoint = info.segmentPoint = info.position;
    ASSERT_TRUE(AgentCreate(info));
    AgentTestAdvance(23);
    // The contact has used up one of the detours although none was found. With no obstacle event
    // left, the same obstacle is not examined again at every slot.
    EXPECT_EQ(Async(1)->m_detourCount, 1u);
    EXPECT_EQ(Async(1)->m_timeObstacleEvent, 0u);
    EXPECT_TRUE(Async(1)->IsMoving());
}

// An agent that does not collide, is hidden or lies behind does not hold up a mover. Every case
// ends as done, so the time taken tells whether the mover went round.
TEST_F(AgentContactTest, OnlyCollidingAgentsAheadAreTouched) {
    struct Case {
        const char* name;
        uint32_t flagsB;
        float bx, by;
        bool touched;
    };
    const Case cases[] = {
        {"ahead", AGENT_FLAG_COLLIDE, 1200, 1000, true},
        {"not colliding", 0, 1200, 1000, false},
        {"hidden", AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE, 1200, 1000, false},
        // Within the combined radius but behind: the mover walks away.
        {"behind", AGENT_FLAG_COLLIDE, 950, 1000, false},
    };
    AgentId id = 10;
    for (const Case& c : cases) {
        AgentId a = ++id, b = ++id;
        ASSERT_TRUE(AgentCreate(Collider(a, 1000, 1000)));
        AgentCreateInfo info = Collider(b, c.bx, c.by);
        // Replaces the flags Collider has set, which is how the case without collision comes
        // about.
        info.flags = c.flagsB;
        ASSERT_TRUE(AgentCreate(info));
        uint32_t start = Async(a)->Now();
        AgentMove(a, {1600, 1000, 0, 0}, 1.0f, 0, 0);
        AgentTestAdvance(20000);
        std::vector<uint32_t> expected = {NOTIFY_CREATE, NOTIFY_MOVE_DONE};
        EXPECT_EQ(Codes(a), expected) << c.name;
        // Touched, the mover went round; else it walked the line.
        EXPECT_EQ(Async(a)->m_timeUpdate - start > 6000, c.touched) << c.name;
        AgentRemove(a);
        AgentRemove(b);
    }
}

// With no relative speed the time to contact is infinite, so this touch has to be found by looking
// at the distance when the move starts.
TEST_F(AgentContactTest, AnAgentTouchedAheadBlocksAtTheSameVelocity) {
    // B sets off east just behind A (15 apart, touching at 20) at A's own velocity: the two
    // do not close in, but the touch ahead still turns or stops B.
    AgentCreateInfo a = Collider(1, 1015, 1000);
    a.def = KV_AGENTDEF_GADGET;
    ASSERT_TRUE(AgentCreate(a));
    ASSERT_TRUE(AgentCreate(Collider(2, 1000, 1000)));
    AgentMove(1, {3015, 1000, 0, 0}, 1.0f, 0, 0);
    // A must already be moving when B sets off, or B would be closing in on a standing agent,
    // which is a different case.
    ASSERT_EQ(Async(1)->m_velocity[0], 100.0f);
    AgentMove(2, {3000, 1000, 0, 0}, 1.0f, 0, 0);
    const CAgent* b = Async(2);
    // Either outcome will do: B has stopped, or it is heading sideways.
    EXPECT_TRUE(!b->IsMoving() || b->m_velocity[1] != 0)
        << b->m_velocity[0] << ", " << b->m_velocity[1];
}

// A at (1000, 1000) walks east at 100 per second into an obstacle of radius 50 at
// (1200, 1000): they touch at 60, 1.4 s after the start.
class AgentObstacleTest : public AgentContactTest {
protected:
    void SetUp() override {
        AgentContactTest::SetUp();
        ASSERT_TRUE(MapStandInAddObstacle({1200, 1000, 50}));
    }
    // Runs to the first obstacle event; returns the clock at the start.
    uint32_t Start(uint32_t detoursTaken, AgentPoint target = {1600, 1000, 0, 0},
                   uint32_t flags = 0) {
        uint32_t start = AlignClock();
        AgentCreateInfo info = Collider(1, 1000, 1000);
        info.flags |= flags;
        EXPECT_TRUE(AgentCreate(info));
        AgentMove(1, target, 1.0f, 0, 13);
        // Set once the move is under way, so that it is in place when the obstacle event reads it.
        Async(1)->m_detourCount = detoursTaken;
        RunToNextEvent(1);
        return start;
    }
};

// As with agents there are six detours, but the seventh contact does not stop the move: an
// obstacle is walked through where another agent would block.
TEST_F(AgentObstacleTest, ObstacleContactsDetourUntilTheSeventhThenTheSegmentGoesOn) {
    struct Case {
        uint32_t taken;
        bool detour;
    };
    const Case cases[] = {{0, true}, {5, true}, {6, false}};
    for (const Case& c : cases) {
        uint32_t start = Start(c.taken);
        CAgent* a = Async(1);
        // The contact at 1400 falls into the slot from 1344 to 1407.
        EXPECT_EQ(a->Now() - start, 1407u) << c.taken;
        EXPECT_TRUE(a->IsMoving()) << c.taken;
        // The seventh contact takes no detour, so the count stays at 6.
        EXPECT_EQ(a->m_detourCount, c.taken < 6 ? c.taken + 1 : 6) << c.taken;
        if (c.detour) {
            // Touching at 60 plus 10 to spare, to the side of the line y = 1000.
            EXPECT_NEAR(a->m_segmentPoint.y, 1070.0f, 0.5f) << c.taken;
            EXPECT_EQ(a->m_velocity[0], 0.0f) << c.taken;
            // The cell event follows the new way: the body's edge (y + 38) is 1,010 short
            // of y = 2,048.
            EXPECT_EQ(a->m_timeCellEvent, a->Now() + 10100) << c.taken;
        } else {
            // Straight on, through the obstacle, without further obstacle events.
            EXPECT_EQ(a->m_timeObstacleEvent, 0u);
            EXPECT_EQ(a->m_velocity[0], 100.0f);
            // The 600 units of the first segment at 100 per second: the contact has not changed
            // the time of arrival.
            EXPECT_EQ(a->m_timeStopMovement - start, 6000u);
        }
        AgentTestAdvance(20000);
        EXPECT_EQ(Codes(1), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_DONE})) << c.taken;
        AgentPoint point;
        AgentGetPosition(&point, 1);
        EXPECT_EQ(point.x, 1600.0f) << c.taken;
        // The removal has to be delivered before the next Start creates agent 1 again, since an id
        // is refused until its destroy has gone out.
        AgentRemove(1);
        AgentTestAdvance(0);
        Received().clear();
    }
}

// The target is 50 from the centre, and body and obstacle touch at 60, so no way round can lead to
// it.
TEST_F(AgentObstacleTest, AnObstacleOverTheTargetStopsTheMoveUnlessTheFlagSaysGoOn) {
    // The target lies within 60 of the obstacle's centre.
    Start(0, {1250, 1000, 0, 0});
    AgentTestAdvance(0);
    ASSERT_EQ(Codes(1), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_STOPPED}));
    EXPECT_EQ(Received().back().value, 13u);
    EXPECT_FALSE(Async(1)->IsMoving());
    EXPECT_EQ(Async(1)->m_timeObstacleEvent, 0u);
    AgentPoint point;
    AgentGetPosition(&point, 1);
    // At the event, 1407 ms after the start, A has walked 140.7 of the 200 units to the centre.
    EXPECT_NEAR(Distance(point, 1200, 1000), 59.3f, 1e-3f);
    AgentRemove(1);
    AgentTestAdvance(0);
    Received().clear();

    // With the flag the move goes on: no detour passes a covered target, so the
    // segment runs on without obstacle events and ends on the target.
    Start(0, {1250, 1000, 0, 0}, AGENT_FLAG_IGNORE_BLOCKED_TARGET);
    EXPECT_TRUE(Async(1)->IsMoving());
    // The search for a detour counts even though it found none.
    EXPECT_EQ(Async(1)->m_detourCount, 1u);
    EXPECT_EQ(Async(1)->m_timeObstacleEvent, 0u);
    // 3407 ms after the start, well past the 2500 that the 250 units take.
    AgentTestAdvance(2000);
    EXPECT_EQ(Codes(1), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_DONE}));
    AgentGetPosition(&point, 1);
    EXPECT_EQ(point.x, 1250.0f);
}

// Bad commands from a server must not bring the client down: each returns false, logs one line and
// leaves both records of agent 1 as they were.
TEST_F(AgentContactTest, ServerCommandsWithBadFieldsAreLoggedAndDropped) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(AgentCreate(Info(1, 100, 100)));
    ASSERT_TRUE(AgentCreate(Info(2, 300, 100)));
    // Removed, its destroy not delivered yet.
    Sync(2)->Remove();
    Async(2)->Remove();
    // Starts the asynchronous record alone. The refused change of visibility needs a moving agent,
    // and a command that wrongly took effect would show in the stop time or the velocity.
    AgentMove(1, {900, 100, 0, 0}, 1.0f, 0, 0);
    m_log.Take();
    struct Case {
        std::function<bool()> command;
        std::string line;
    };
    const float east[2] = {1, 0}, bad[2] = {nan, 0};
    const AgentPoint origin = {100, 100, 0, 0};
    // The bad numbers lie just past their limits: 5120.5 and -1024.5 are half a unit outside the
    // world, and 3.1416 is a little more than PI. A command that goes wrong therefore fails on the
    // range under test.
    const Case cases[] = {
        {[&] {
             return AgentCmdMoveTo(WORLD_SYNC, 1, {nan, 100, 0, 0}, 0, 0);
         },
         "AgentCmdMoveTo (agent 1): Invalid position"},
        {[&] { return AgentCmdMoveTo(WORLD_ASYNC, 1, AgentPointInvalid(), 0, 0); },
         "AgentCmdMoveTo (agent 1): Invalid position"},
        {[&] {
             return AgentCmdMoveTo(WORLD_SYNC, 1, {5120.5f, 100, 0, 0}, 0, 0);
         },
         "AgentCmdMoveTo (agent 1): Position outside the world"},
        {[&] {
             return AgentCmdMoveTo(WORLD_SYNC, 1, {100, -1024.5f, 0, 0}, 0, 0);
         },
         "AgentCmdMoveTo (agent 1): Position outside the world"},
        {[&] { return AgentCmdMoveTo(WORLD_SYNC, 3, origin, 0, 0); },
         "AgentCmdMoveTo (agent 3): Unknown agent"},
        {[&] { return AgentCmdMoveTo(WORLD_SYNC, 2, origin, 0, 0); },
         "AgentCmdMoveTo (agent 2): Agent not in the world"},
        {[&] {
             return AgentCmdSetPosition(WORLD_ASYNC, 1, {100, nan, 0, 0});
         },
         "AgentCmdSetPosition (agent 1): Invalid position"},
        {[&] {
             return AgentCmdSetPosition(WORLD_ASYNC, 1, {-1024.5f, 0, 0, 0});
         },
         "AgentCmdSetPosition (agent 1): Position outside the world"},
        {[&] { return AgentCmdSetPosition(WORLD_ASYNC, 0xFFFFFFFF, origin); },
         "AgentCmdSetPosition (agent 4294967295): Unknown agent"},
        {[&] { return AgentCmdSetMaxSpeed(WORLD_SYNC, 1, nan); },
         "AgentCmdSetMaxSpeed (agent 1): Non-finite value"},
        {[&] { return AgentCmdSetMaxSpeed(WORLD_SYNC, 1, -0.001f); },
         "AgentCmdSetMaxSpeed (agent 1): maxSpeed >= 0"},
        {[&] { return AgentCmdSetMoveSpeed(WORLD_SYNC, 1, 0.0099f, 0); },
         "AgentCmdSetMoveSpeed (agent 1): Move speed out of range"},
        {[&] { return AgentCmdSetMoveSpeed(WORLD_SYNC, 1, 1.001f, 0); },
         "AgentCmdSetMoveSpeed (agent 1): Move speed out of range"},
        {[&] { return AgentCmdSetMoveSpeed(WORLD_SYNC, 1, nan, 0); },
         "AgentCmdSetMoveSpeed (agent 1): Non-finite value"},
        {[&] { return AgentCmdSetMoveSpeed(WORLD_SYNC, 1, 0.5f, 16); },
         "AgentCmdSetMoveSpeed (agent 1): Invalid facing type"},
        {[&] { return AgentCmdSetFacing(WORLD_ASYNC, 1, bad, 1); },
         "AgentCmdSetFacing (agent 1): Non-finite value"},
        {[&] { return AgentCmdSetFacing(WORLD_ASYNC, 1, east, 16); },
         "AgentCmdSetFacing (agent 1): Invalid facing type"},
        {[&] { return AgentCmdRotate(WORLD_ASYNC, 1, 3.1416f, 1); },
         "AgentCmdRotate (agent 1): Target angle out of range"},
        {[&] { return AgentCmdRotate(WORLD_ASYNC, 1, nan, 1); },
         "AgentCmdRotate (agent 1): Target angle out of range"},
        {[&] { return AgentCmdRotate(WORLD_ASYNC, 1, 1, 0); },
         "AgentCmdRotate (agent 1): rotationRate > 0"},
        {[&] { return AgentCmdRotate(WORLD_ASYNC, 1, 1, nan); },
         "AgentCmdRotate (agent 1): rotationRate > 0"},
        // A moving agent may not vanish or appear.
        {[&] { return AgentCmdSetFlags(WORLD_ASYNC, 1, AGENT_FLAG_INVISIBLE); },
         "AgentCmdSetFlags (agent 1): !IsMoving()"},
        {[&] { return AgentCmdStopMove(WORLD_ASYNC, 2); },
         "AgentCmdStopMove (agent 2): Agent not in the world"},
        {[&] { return AgentCmdStopRotate(WORLD_ASYNC, 0); },
         "AgentCmdStopRotate (agent 0): Unknown agent"},
        {[&] { return AgentCmdSetTeamToken(WORLD_ASYNC, 64, 1); },
         "AgentCmdSetTeamToken (agent 64): Unknown agent"},
    };
    // Taken after the move has begun, as the state that all the refused commands have to preserve.
    const uint32_t stops[2] = {Sync(1)->m_timeStopMovement, Async(1)->m_timeStopMovement};
    const uint32_t flags[2] = {Sync(1)->m_flags, Async(1)->m_flags};
    for (const Case& c : cases) {
        EXPECT_FALSE(c.command()) << c.line;
        EXPECT_EQ(m_log.Take(), "Error: " + c.line + "\n");
        // The two arrays are filled as synchronous, then asynchronous, so indexing them by w
        // relies on WORLD_SYNC being 0 and WORLD_ASYNC being 1.
        for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
            const CAgent* record = w == WORLD_SYNC ? Sync(1) : Async(1);
            EXPECT_EQ(record->m_timeStopMovement, stops[w]) << c.line;
            EXPECT_EQ(record->m_maxSpeed, 100.0f) << c.line;
            EXPECT_EQ(record->m_moveSpeed, 1.0f) << c.line;
            EXPECT_EQ(record->m_flags, flags[w]) << c.line;
        }
        EXPECT_EQ(Async(1)->m_velocity[0], 100.0f) << c.line;
        EXPECT_EQ(Async(1)->m_timeStopRotation, 0u) << c.line;
        EXPECT_EQ(Async(1)->m_facing[0], 1.0f) << c.line;
    }
    // Delivers whatever the commands might have queued; a refused command must not have told the
    // module anything.
    AgentTestAdvance(0);
    EXPECT_EQ(Codes(1), std::vector<uint32_t>{NOTIFY_CREATE});
}

TEST_F(AgentContactTest, ServerCommandsAtTheirLimitsAreTaken) {
    ASSERT_TRUE(AgentCreate(Info(1, 100, 100)));
    m_log.Take();
    const float north[2] = {0, 1};
    // A new move speed expects a move after it, which the next line gives. Left alone it would be
    // logged when the timer runs.
    EXPECT_TRUE(AgentCmdSetMoveSpeed(WORLD_SYNC, 1, AGENT_MIN_MOVE_SPEED, 15));
    // A corner of the world, which still belongs to it. The last argument is the plane, which the
    // agent takes on at once.
    EXPECT_TRUE(AgentCmdMoveTo(WORLD_SYNC, 1, {5120, -1024, 0, 0}, 0, 4));
    EXPECT_EQ(Sync(1)->m_point.plane, 4u);
    EXPECT_TRUE(AgentCmdSetMoveSpeed(WORLD_SYNC, 1, AGENT_MAX_MOVE_SPEED, 0));
    // UINT32_MAX as the plane leaves the agent on the one it has, so plane 4 stays.
    EXPECT_TRUE(AgentCmdMoveTo(WORLD_SYNC, 1, {-1024, 5120, 0, 0}, 0, UINT32_MAX));
    EXPECT_EQ(Sync(1)->m_point.plane, 4u);
    EXPECT_TRUE(AgentCmdSetMaxSpeed(WORLD_SYNC, 1, 0));
    EXPECT_TRUE(AgentCmdSetPosition(WORLD_ASYNC, 1, {5120, 5120, 0, 0}));
    EXPECT_TRUE(AgentCmdSetFacing(WORLD_ASYNC, 1, north, 15));
    EXPECT_TRUE(AgentCmdRotate(WORLD_ASYNC, 1, -AGENT_PI, 1));
    // Infinity is allowed although it is past PI: it asks for a turn without an end, and its sign
    // gives the direction.
    EXPECT_TRUE(AgentCmdRotate(WORLD_ASYNC, 1, -AG_CONTACT_TEST_INF, 1));
    EXPECT_TRUE(AgentCmdStopRotate(WORLD_ASYNC, 1));
    EXPECT_TRUE(AgentCmdStopMove(WORLD_SYNC, 1));
    EXPECT_EQ(m_log.Take(), "");
    // A crawl of a rate ends no later than an endless turn would.
    EXPECT_TRUE(AgentCmdRotate(WORLD_ASYNC, 1, 1.0f, 1e-30f));
    // One radian at this rate would take 1e33 ms, far more than 32 bits hold. The rate itself is
    // not raised as it is in AgentRotate, where the slowest turn of one radian ends after 32
    // seconds.
    EXPECT_EQ(Async(1)->m_timeStopRotation, Async(1)->Now() + AGENT_ENDLESS_MS);
}

// The caller sets the public flags as a whole, but the internal ones stay under the record's own
// control. An agent that vanishes has to change its place in the cell map, or searches for visible
// agents would still find it.
TEST_F(AgentContactTest, FlagsKeepTheInternalBitsAndVisibilityRelinks) {
    ASSERT_TRUE(AgentCreate(Collider(1, 100, 100)));
    const CAgentCellMap& cells = AgentContextGet()->world[WORLD_ASYNC].cellMap;
    // The first index separates visible agents (0) from invisible ones (1), the other two give the
    // cell, and the bit is the agent's id.
    ASSERT_TRUE(cells.GetCell(0, 0, 0).GetBit(1));
    ASSERT_TRUE(AgentCmdSetFlags(WORLD_ASYNC, 1, 0xFFFF0000 | AGENT_FLAG_INVISIBLE));
    // Of the upper bits asked for, 0x003F0000 are not taken over. INTERNAL_FLAG_IN_WORLD is there
    // because the record had it already; losing it would make the agent count as removed.
    EXPECT_EQ(Async(1)->m_flags,
              0xFFC00000 | uint32_t(INTERNAL_FLAG_IN_WORLD) | uint32_t(AGENT_FLAG_INVISIBLE));
    EXPECT_FALSE(cells.GetCell(0, 0, 0).GetBit(1));
    EXPECT_TRUE(cells.GetCell(1, 0, 0).GetBit(1));
    // The flags are replaced, not added to: the invisible flag and the upper bits from the command
    // before are gone.
    ASSERT_TRUE(AgentCmdSetFlags(WORLD_ASYNC, 1, AGENT_FLAG_COLLIDE));
    EXPECT_EQ(Async(1)->m_flags, uint32_t(INTERNAL_FLAG_IN_WORLD | uint32_t(AGENT_FLAG_COLLIDE)));
    EXPECT_TRUE(cells.GetCell(0, 0, 0).GetBit(1));
    // The synchronous twin kept its flags.
    EXPECT_EQ(Sync(1)->m_flags, uint32_t(INTERNAL_FLAG_IN_WORLD | uint32_t(AGENT_FLAG_COLLIDE)));
}

// A new top speed in mid-move starts the rest of the way afresh from where the agent is, while the
// move keeps the value 5 it will report.
TEST_F(AgentContactTest, MaxSpeedRestartsAMoveAndTeamTokensAreAnnounced) {
    ASSERT_TRUE(AgentCreate(Info(1, 100, 100)));
    AgentMove(1, {1100, 100, 0, 0}, 1.0f, 0, 5);
    AgentTestAdvance(1000);
    ASSERT_TRUE(AgentCmdSetMaxSpeed(WORLD_ASYNC, 1, 50));
    // 900 units left at 50 per second.
    EXPECT_EQ(Async(1)->m_timeStopMovement, 1000u + 18000u);
    EXPECT_FLOAT_EQ(Async(1)->m_velocity[0], 50.0f);
    AgentTestAdvance(18000);
    ASSERT_EQ(Codes(1), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_DONE}));
    EXPECT_EQ(Received().back().value, 5u);
    // Standing, it only takes the speed.
    ASSERT_TRUE(AgentCmdSetMaxSpeed(WORLD_ASYNC, 1, 20));
    EXPECT_FALSE(Async(1)->IsMoving());
    EXPECT_EQ(Async(1)->m_maxSpeed, 20.0f);

    // The two worlds get different tokens, which shows whose token is announced and returned. The
    // module is told once, of the asynchronous one.
    ASSERT_TRUE(AgentCmdSetTeamToken(WORLD_SYNC, 1, 0x12345678));
    ASSERT_TRUE(AgentCmdSetTeamToken(WORLD_ASYNC, 1, 0x9ABCDEF0));
    AgentTestAdvance(0);
    ASSERT_EQ(Codes(1).back(), uint32_t(NOTIFY_TEAM));
    EXPECT_EQ(Received().back().value, 0x9ABCDEF0u);
    // The create, the end of the move and the team change; the synchronous command has added
    // nothing.
    EXPECT_EQ(Codes(1).size(), 3u);
    EXPECT_EQ(AgentGetTeamToken(1), 0x9ABCDEF0u);
    EXPECT_EQ(Sync(1)->m_teamToken, 0x12345678u);
}

// A speed that arrives without its move marks the movement as stale. The next timer logs this and
// clears the mark, and the segment goes on to its end.
TEST_F(AgentContactTest, AMoveSpeedWithoutAMoveIsLoggedAndTheSegmentRunsOn) {
    ASSERT_TRUE(AgentCreate(Info(1, 100, 100)));
    AgentMove(1, {1100, 100, 0, 0}, 1.0f, 0, 0);
    m_log.Take();
    ASSERT_TRUE(AgentCmdSetMoveSpeed(WORLD_ASYNC, 1, 0.5f, 0));
    AgentTestAdvance(20000);
    // Searches for the line within the log instead of comparing the whole text.
    EXPECT_NE(m_log.Take().find("Error: OnTimer (agent 1): Move speed changed without a move\n"),
              std::string::npos);
    EXPECT_EQ(Codes(1), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_DONE}));
    EXPECT_EQ(Async(1)->m_flags & INTERNAL_FLAG_MOVEMENT_STALE, 0u);
}

// With the same server commands at the same clock values, the asynchronous world
// advanced frame by frame ends where the synchronous one advanced by server ticks
// does: the events fire at their own times, however the clock is stepped.
TEST_F(AgentContactTest, TheAsyncWorldWithoutPredictionMatchesTheSyncWorld) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        // The flush frees the ids at once, so that the next seed can create the same agents again.
        AgentClearAll(true);
        m_log.Take();
        MapStandInCreate({0, 0, 4096, 4096});
        // A fixed seed makes the run repeatable: a failure names its seed and round and comes back
        // the same way.
        CRandom random;
        random.Seed(seed);
        auto coord = [&random](uint32_t low, uint32_t high) {
            return float(random.GetRange(low, high));
        };
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(MapStandInAddObstacle({coord(600, 1400), coord(600, 1400), coord(20, 60)}));
        constexpr AgentId AGENTS = 14;
        // Mixes the kinds: agents 3, 6, 9 and 12 have the other definition, 4, 8 and 12 form a
        // team, and 7 and 14 ignore blocked targets.
        for (AgentId id = 1; id <= AGENTS; ++id) {
            AgentCreateInfo info = Collider(id, coord(200, 1800), coord(200, 1800), coord(5, 20));
            info.def = id % 3 ? KV_AGENTDEF_CHAR : KV_AGENTDEF_GADGET;
            info.teamToken = id % 4 == 0 ? 9 : 0;
            if (id % 7 == 0)
                info.flags |= AGENT_FLAG_IGNORE_BLOCKED_TARGET;
            ASSERT_TRUE(AgentCreate(info));
        }
        AgentContext* context = AgentContextGet();
        // Gives a command to one world and then the other. The two results must agree as well, so
        // a refusal in one alone is a failure.
        auto both = [](const std::function<bool(uint32_t)>& command) {
            EXPECT_EQ(command(WORLD_SYNC), command(WORLD_ASYNC));
        };
        for (int round = 0; round < 60; ++round) {
            // The server's commands of this tick.
            for (int n = int(random.GetRange(0, 4)); n > 0; --n) {
                // The random values of a command are drawn before it is handed to both worlds.
                // Drawn inside the command they would be drawn twice, and the worlds would get
                // different orders.
                AgentId id = random.GetRange(1, AGENTS);
                uint32_t kind = random.GetRange(0, 9);
                AgentPoint target = {coord(0, 2000), coord(0, 2000), 0, 0};
                // Kind 1 follows an agent; the other moves go to a point.
                AgentId targetAgent = kind == 1 ? random.GetRange(1, AGENTS) : 0;
                float maxSpeed = coord(20, 300);
                if (kind <= 5)
                    both([&](uint32_t w) { return AgentCmdMoveTo(w, id, target, targetAgent, 0); });
                else if (kind == 6)
                    both([&](uint32_t w) { return AgentCmdSetPosition(w, id, target); });
                else if (kind == 7)
                    both([&](uint32_t w) { return AgentCmdSetMaxSpeed(w, id, maxSpeed); });
                else if (kind == 8)
                    both([&](uint32_t w) { return AgentCmdStopMove(w, id); });
                else
                    both([&](uint32_t w) {
                        // The speed goes first and the move right after it, as a speed without its
                        // move would be logged and break the check for an empty log at the end.
                        return AgentCmdSetMoveSpeed(w, id, 0.5f, 1) &&
                               AgentCmdMoveTo(w, id, target, 0, UINT32_MAX);
                    });
            }
            AgentTestAdvance(0);
            // A tick of up to a second for the server's world, frames for the client's.
            uint32_t tick = random.GetRange(1, 1000);
            // The synchronous world takes the tick in a single step, up to a second, across many
            // event slots.
            context->world[WORLD_SYNC].timerQueue.Advance(tick);
            AgentNotifyDeliver(context);
            for (uint32_t left = tick; left;) {
                // Frames of 16 or 17 ms, and a last one with the rest, so the sum is exactly the
                // tick. For 51 the frames are 17, 16, 16 and 2.
                uint32_t frame = left < 17 ? left : 16 + (left & 1);
                AgentTestAdvance(frame);
                left -= frame;
            }
            // Equal clocks are the condition for comparing the times below.
            ASSERT_EQ(context->world[WORLD_SYNC].timerQueue.GetTime(),
                      context->world[WORLD_ASYNC].timerQueue.GetTime());
            for (AgentId id = 1; id <= AGENTS; ++id) {
                const CAgent& s = *Sync(id);
                const CAgent& a = *Async(id);
                std::string tag = "seed " + std::to_string(seed) + " round " +
                                  std::to_string(round) + " agent " + std::to_string(id);
                // The comparison is exact, not approximate: both worlds must do the same
                // arithmetic at the same event times. A step computed once per frame would round
                // differently and show up here.
                ASSERT_EQ(a.m_point.x, s.m_point.x) << tag;
                ASSERT_EQ(a.m_point.y, s.m_point.y) << tag;
                ASSERT_EQ(a.m_velocity[0], s.m_velocity[0]) << tag;
                ASSERT_EQ(a.m_velocity[1], s.m_velocity[1]) << tag;
                ASSERT_EQ(a.m_timeUpdate, s.m_timeUpdate) << tag;
                ASSERT_EQ(a.m_timeStopMovement, s.m_timeStopMovement) << tag;
                ASSERT_EQ(a.m_timeCellEvent, s.m_timeCellEvent) << tag;
                ASSERT_EQ(a.m_timeObstacleEvent, s.m_timeObstacleEvent) << tag;
                ASSERT_EQ(a.m_timeRadiusEvent, s.m_timeRadiusEvent) << tag;
                ASSERT_EQ(a.m_detourCount, s.m_detourCount) << tag;
                // The cells the body covers are compared by one corner.
                ASSERT_EQ(a.m_cellRect[0], s.m_cellRect[0]) << tag;
            }
        }
        // Left alone, both worlds run on alike. (An agent whose target lies past two
        // obstacles close together may turn between them until the next command, as the
        // server's agents do.)
        context->world[WORLD_SYNC].timerQueue.Advance(400000);
        // More than six minutes without commands, in one step for each world, so that events
        // setting further events are compared over a long run.
        AgentTestAdvance(400000);
        for (AgentId id = 1; id <= AGENTS; ++id) {
            // A record holds the point of its last update, so the synchronous one is carried on to
            // its clock to match what AgentGetPosition returns for the other.
            AgentPoint s = Sync(id)->PositionAt(Sync(id)->Now());
            AgentPoint a;
            AgentGetPosition(&a, id);
            EXPECT_EQ(a.x, s.x) << id;
            EXPECT_EQ(a.y, s.y) << id;
            EXPECT_EQ(Async(id)->IsMoving(), Sync(id)->IsMoving()) << id;
            // Equal target times mean that the next event is due at the same moment in both worlds
            // too.
            EXPECT_EQ(Async(id)->GetTargetMs(), Sync(id)->GetTargetMs()) << id;
        }
        EXPECT_EQ(m_log.Take(), "") << seed;
    }
}

} // namespace
