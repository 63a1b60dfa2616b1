/*
 * Exercises the agent calls a module makes against a property context that holds two worlds, a
 * synchronous one and an asynchronous one. A creation puts a record into both worlds, while moves
 * and turns made through these calls change the asynchronous record. What the module is told goes
 * into a queue, and the fixture collects it in Received() once it is delivered, often through
 * AgentTestAdvance(0), which lets no time pass. Refusals show up as a false result and a line in
 * m_log. Take() hands over the text gathered so far, so a check sees just what was logged since
 * the previous one.
 */
#include "AgTestFixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// NaN compares false with everything, so a plain test for "too small or too large" lets it
// through. That is why it gets cases of its own beside the range cases.
constexpr float AG_API_NAN = std::numeric_limits<float>::quiet_NaN();
constexpr float AG_API_INF = std::numeric_limits<float>::infinity();

TEST_F(AgentTest, CreationRunsTheFactoryOnceAndDeliversCreate) {
    ASSERT_TRUE(AgentCreate(Info(7)));
    ASSERT_EQ(Received().size(), 1u);
    const AgentNotify& notify = Received()[0];
    EXPECT_EQ(notify.code, uint32_t(NOTIFY_CREATE));
    EXPECT_EQ(notify.targetAgent, 7u);
    EXPECT_EQ(notify.targetDef, uint32_t(KV_AGENTDEF_CHAR));
    // The module's data comes back whole, also above 32 bits.
    EXPECT_EQ(notify.targetData, DataOf(7));
    EXPECT_EQ(notify.otherAgent, 0u);
    EXPECT_TRUE(AgentIsValid(7));
    uint32_t def = 0;
    void* data = nullptr;
    EXPECT_TRUE(AgentGetDef(7, &def, &data));
    EXPECT_EQ(def, uint32_t(KV_AGENTDEF_CHAR));
    EXPECT_EQ(data, DataOf(7));
    AgentPoint point;
    AgentGetPosition(&point, 7);
    EXPECT_EQ(point.x, 100.0f);
    EXPECT_EQ(point.y, 100.0f);
    EXPECT_EQ(AgentContextGet()->def[KV_AGENTDEF_CHAR].separation, 56.0f);
    // Both worlds hold a record; only the synchronous one ran the factory.
    EXPECT_TRUE(Sync(7) && Async(7) && Sync(7) != Async(7));
    EXPECT_EQ(m_log.Take(), "");
}

// Spoils one thing at a time in an otherwise good creation, so the logged problem can come from
// that change alone. Agent 5 exists beforehand as the record that the "created twice" case runs
// into.
TEST_F(AgentTest, BadCreationFieldsAreLoggedAndDropped) {
    ASSERT_TRUE(AgentCreate(Info(5)));
    // Drops the create notification of agent 5, so that the check for an empty list below speaks
    // of the refused creations alone.
    Received().clear();
    struct Case {
        const char* name;
        std::function<void(AgentCreateInfo&)> change;
        const char* problem;
    };
    const Case cases[] = {
        {"id 0", [](AgentCreateInfo& i) { i.agent = 0; }, "Invalid agent"},
        {"id 2^20", [](AgentCreateInfo& i) { i.agent = AGENT_ID_LIMIT; }, "Agent id past the limit"},
        {"id max", [](AgentCreateInfo& i) { i.agent = 0xFFFFFFFF; }, "Agent id past the limit"},
        {"created twice", [](AgentCreateInfo& i) { i.agent = 5; }, "Agent already exists"},
        {"def 0", [](AgentCreateInfo& i) { i.def = 0; }, "Invalid definition"},
        {"def 9", [](AgentCreateInfo& i) { i.def = AGENT_MAX_DEF_COUNT; }, "Invalid definition"},
        {"def 8 unregistered", [](AgentCreateInfo& i) { i.def = 8; },
         "Definition without a class factory"},
        {"internal flag", [](AgentCreateInfo& i) { i.flags = INTERNAL_FLAG_IN_WORLD; },
         "Invalid flags"},
        {"facing type 16", [](AgentCreateInfo& i) { i.facingType = 16; }, "Invalid facing type"},
        {"x NaN", [](AgentCreateInfo& i) { i.position.x = AG_API_NAN; }, "Invalid position"},
        {"invalid position", [](AgentCreateInfo& i) { i.position = AgentPointInvalid(); },
         "Invalid position"},
        {"x past the world", [](AgentCreateInfo& i) { i.position.x = 5120.5f; },
         "Position outside the world"},
        {"y before the world", [](AgentCreateInfo& i) { i.position.y = -1024.5f; },
         "Position outside the world"},
        {"facing NaN", [](AgentCreateInfo& i) { i.facing[1] = AG_API_NAN; }, "Non-finite value"},
        {"max speed inf", [](AgentCreateInfo& i) { i.maxSpeed = AG_API_INF; }, "Non-finite value"},
        {"radius NaN", [](AgentCreateInfo& i) { i.boundingRadius = AG_API_NAN; },
         "Non-finite value"},
        {"max speed < 0", [](AgentCreateInfo& i) { i.maxSpeed = -1; }, "Negative speed"},
        {"move speed low", [](AgentCreateInfo& i) { i.moveSpeed = 0.0099f; },
         "Move speed out of range"},
        {"move speed high", [](AgentCreateInfo& i) { i.moveSpeed = 1.001f; },
         "Move speed out of range"},
        {"move speed NaN", [](AgentCreateInfo& i) { i.moveSpeed = AG_API_NAN; },
         "Non-finite value"},
        {"radius < 0", [](AgentCreateInfo& i) { i.boundingRadius = -1, i.teamRadius = -2; },
         "Negative radius"},
        {"team radius", [](AgentCreateInfo& i) { i.teamRadius = 10.5f; },
         "m_teamRadius <= m_boundingRadius"},
        {"velocity NaN",
         [](AgentCreateInfo& i) {
             // A stop time makes this a creation in mid-move, which brings the velocity and the
             // target into play.
             i.timeStopMovement = 500;
             // Both points lie inside the world, which leaves the velocity as the one bad field.
             i.targetPoint = i.segmentPoint = {200, 100, 0, 0};
             i.velocity[0] = AG_API_NAN;
         },
         "Non-finite value"},
        {"target outside",
         [](AgentCreateInfo& i) {
             i.timeStopMovement = 500;
             i.segmentPoint = {200, 100, 0, 0};
             // The segment point is good and x = 9000 is far past the world's edge at 5120, so the
             // target alone is at fault.
             i.targetPoint = {9000, 100, 0, 0};
         },
         "Move target outside the world"},
    };
    for (const Case& c : cases) {
        // Starts from fresh fields for each case; a change kept from the case before could be
        // reported in place of the one under test.
        AgentCreateInfo info = Info(6);
        c.change(info);
        EXPECT_FALSE(AgentCreate(info)) << c.name;
        // The line names the id that was passed in, after the change. The "created twice" case
        // therefore expects "agent 5", and the largest id is written out as 4294967295.
        EXPECT_EQ(m_log.Take(), "Error: AgentCreate (agent " + std::to_string(info.agent) +
                                    "): " + c.problem + "\n")
            << c.name;
        EXPECT_FALSE(AgentIsValid(6)) << c.name;
        EXPECT_TRUE(Received().empty()) << c.name;
    }
    // The refused second creation under id 5 has left the first record in place.
    EXPECT_EQ(Sync(5)->m_def, uint32_t(KV_AGENTDEF_CHAR));
}

// The counterpart of the refusals above: the last value inside each range passes and logs nothing.
TEST_F(AgentTest, FieldsAtTheirLimitsAreTaken) {
    struct Case {
        const char* name;
        std::function<void(AgentCreateInfo&)> change;
    };
    const Case cases[] = {
        {"last id", [](AgentCreateInfo& i) { i.agent = AGENT_ID_LIMIT - 1; }},
        {"def 8", [](AgentCreateInfo& i) { i.def = 8; }},
        {"facing type 15", [](AgentCreateInfo& i) { i.facingType = 15; }},
        {"world corner", [](AgentCreateInfo& i) { i.position = {5120, -1024, 0, 0}; }},
        {"slowest", [](AgentCreateInfo& i) { i.moveSpeed = AGENT_MIN_MOVE_SPEED; }},
        {"team radius = body", [](AgentCreateInfo& i) { i.teamRadius = i.boundingRadius; }},
    };
    // Definition 8 is within range but has no factory until this call; without it the "def 8" case
    // would be refused for that reason.
    AgentRegisterDef(8, Factory);
    AgentId id = 10;
    for (const Case& c : cases) {
        // Each case takes an id of its own, from 11 upwards, since the agents of earlier cases are
        // still there.
        AgentCreateInfo info = Info(++id);
        c.change(info);
        EXPECT_TRUE(AgentCreate(info)) << c.name;
        EXPECT_TRUE(AgentIsValid(info.agent)) << c.name;
    }
    EXPECT_EQ(m_log.Take(), "");
}

// Creates in a context that has been given no world rectangle. The factory is registered in it
// first, so that the missing rectangle is the one thing left to refuse.
TEST_F(AgentTest, TheWorldRectMustComeFirst) {
    PropContext* fresh = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(fresh);
    AgentRegisterDef(KV_AGENTDEF_CHAR, Factory);
    EXPECT_FALSE(AgentCreate(Info(3)));
    EXPECT_EQ(m_log.Take(), "Error: AgentCreate (agent 3): No world rectangle\n");
    PropContextDestroy(fresh);
    // Puts the fixture's context back, since the calls that follow work on whichever context is
    // current.
    PropContextSet(m_context);
}

// Asks for agents that do not exist: zero, free ids near the live agent 2, the id limit and the
// largest value. The calls must log, fill their results with harmless values and leave agent 2
// alone.
TEST_F(AgentTest, UnknownIdsAreReportedNotFatal) {
    ASSERT_TRUE(AgentCreate(Info(2)));
    m_log.Take();
    for (AgentId id : {0u, 3u, 64u, AGENT_ID_LIMIT, 0xFFFFFFFFu}) {
        std::string tag = " (agent " + std::to_string(id) + "): Unknown agent\n";
        EXPECT_FALSE(AgentRemove(id));
        EXPECT_EQ(m_log.Take(), "Error: AgentRemove" + tag);
        // The result variables start with other values than the expected ones, so the checks prove
        // that a failed call writes to them and does not just leave them.
        AgentPoint point = {1, 2, 3, 4};
        AgentGetPosition(&point, id);
        EXPECT_FALSE(AgentPointIsValid(point));
        EXPECT_EQ(m_log.Take(), "Error: AgentGetPosition" + tag);
        float pair[2] = {1, 1};
        AgentGetVelocity(pair, id);
        EXPECT_EQ(m_log.Take(), "Error: AgentGetVelocity" + tag);
        EXPECT_EQ(pair[0], 0.0f);
        AgentStopMove(id, 1);
        EXPECT_EQ(m_log.Take(), "Error: AgentStopMove" + tag);
        AgentRotate(id, 1.0f, 1.0f, 1);
        EXPECT_EQ(m_log.Take(), "Error: AgentRotate" + tag);
        uint32_t def = 9;
        void* data = &def;
        EXPECT_FALSE(AgentGetDef(id, &def, &data));
        EXPECT_EQ(def, 0u);
        EXPECT_EQ(data, nullptr);
        EXPECT_FALSE(AgentIsValid(id));
        // The message's event for an unknown agent is ignored.
        AgentPostEvent(id ? id : 0xFFFFFFFF, 5);
        EXPECT_EQ(m_log.Take(), "");
    }
    EXPECT_TRUE(AgentIsValid(2));
    EXPECT_EQ(Codes(2), std::vector<uint32_t>{NOTIFY_CREATE});
}

// A clear with flush delivers the destroy notifications and frees the records within the call,
// without waiting for an update.
TEST_F(AgentTest, ClearAllWithFlushFreesEveryRecordAfterOneDestroyEach) {
    for (AgentId id : {1u, 9u, 70u})
        ASSERT_TRUE(AgentCreate(Info(id, float(id * 10), 50)));
    Received().clear();
    AgentClearAll(true);
    for (const AgentWorld& world : AgentContextGet()->world) {
        // Id 70 needs an array of at least 71 entries. The flush sets the entries to null but does
        // not shrink the array.
        EXPECT_GE(world.agentArray.Count(), 71u);
        for (const CAgent* agent : world.agentArray)
            EXPECT_EQ(agent, nullptr);
        // No timer may stay queued, as it would belong to a record that has been freed.
        EXPECT_EQ(world.timerQueue.Count(), 0u);
    }
    // Highest id first; each module hears of each of its agents once.
    ASSERT_EQ(Received().size(), 3u);
    std::vector<AgentId> order;
    for (const AgentNotify& notify : Received()) {
        EXPECT_EQ(notify.code, uint32_t(NOTIFY_DESTROY));
        EXPECT_EQ(notify.targetData, DataOf(notify.targetAgent));
        order.push_back(notify.targetAgent);
    }
    EXPECT_EQ(order, (std::vector<AgentId>{70, 9, 1}));
    EXPECT_TRUE(AgentNotifyIsEmpty(AgentContextGet()));
    // The ids may come again.
    EXPECT_TRUE(AgentCreate(Info(9)));
}

// Follows a record through its two stages: after the removal it is no longer valid but still
// answers AgentGetDef, and after the delivery of its destroy it is gone.
TEST_F(AgentTest, ARemovedAgentIsInvalidUntilItsDestroyIsDelivered) {
    ASSERT_TRUE(AgentCreate(Info(4)));
    AgentClearAll(false);
    EXPECT_FALSE(AgentIsValid(4));
    uint32_t def;
    void* data;
    EXPECT_TRUE(AgentGetDef(4, &def, &data));
    EXPECT_EQ(Codes(4), std::vector<uint32_t>{NOTIFY_CREATE});
    // A second removal of a record on its way out does nothing.
    AgentClearAll(false);
    // Removing a record that is already on its way out still returns true, but it must not queue a
    // second destroy, as the list of codes below shows.
    EXPECT_TRUE(AgentRemove(4));
    // An advance by zero milliseconds is enough to deliver the destroy and free the id.
    AgentTestAdvance(0);
    EXPECT_EQ(Codes(4), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_DESTROY}));
    EXPECT_FALSE(AgentGetDef(4, &def, &data));
    EXPECT_EQ(def, 0u);
    EXPECT_EQ(data, nullptr);
    // The id can be created again once it is freed, not before.
    EXPECT_TRUE(AgentCreate(Info(4)));
}

// The old record keeps its id until the destroy has gone out. If the id were given away earlier,
// the module could take that late destroy for the new agent's.
TEST_F(AgentTest, ACreationBeforeTheDestroyIsDeliveredIsRefused) {
    ASSERT_TRUE(AgentCreate(Info(4)));
    AgentClearAll(false);
    m_log.Take();
    EXPECT_FALSE(AgentCreate(Info(4)));
    EXPECT_EQ(m_log.Take(), "Error: AgentCreate (agent 4): Agent already exists\n");
}

// The rate is held between 0.0314 (PI / 100) and 62.83 (20 PI) radians per second, and an infinite
// angle asks for an endless turn in the direction of its sign.
TEST_F(AgentTest, RotateClampsTheRate) {
    ASSERT_TRUE(AgentCreate(Info(1)));
    struct Case {
        float angle, rate, expectRate;
        // The expected stop time for the endless turns; 0 leaves it unchecked.
        uint32_t end;
    };
    const Case cases[] = {
        {1.0f, 100.0f, 62.831856f, 0},
        {1.0f, 0.001f, 0.03141593f, 0},
        {1.0f, 62.831856f, 62.831856f, 0},
        {AG_API_INF, 1.0f, 1.0f, 0x1FFFFFFF},
        {-AG_API_INF, 1.0f, 1.0f, 0x1FFFFFFF},
    };
    for (const Case& c : cases) {
        AgentRotate(1, c.angle, c.rate, 77);
        CAgent* agent = Async(1);
        EXPECT_EQ(agent->m_rotationRate, c.expectRate) << c.rate;
        EXPECT_EQ(agent->m_rotateValue, 77u);
        if (c.end) {
            EXPECT_EQ(agent->m_timeStopRotation, c.end);
        }
        // Ends the turn with a value other than the 77 it was started with, so the notifications
        // show which of the two they carry.
        AgentStopRotate(1, 5);
    }
    // Each stop told the module, with the value the stop gave, at the next update.
    AgentTestAdvance(0);
    std::vector<uint32_t> values;
    for (const AgentNotify& notify : Received())
        if (notify.code == NOTIFY_ROTATE_STOPPED)
            values.push_back(notify.value);
    // Five entries of the value 5: the first argument is the count, the second the value. There is
    // one for each case.
    EXPECT_EQ(values, std::vector<uint32_t>(5, 5));
}

// From 3 to -3 radians the direct difference is -6, but the turn goes the other way, across PI,
// where the angle changes sign.
TEST_F(AgentTest, RotationTakesTheShortWayAndEndsOnTheTarget) {
    AgentCreateInfo info = Info(1);
    info.facing[0] = std::cos(3.0f);
    info.facing[1] = std::sin(3.0f);
    ASSERT_TRUE(AgentCreate(info));
    AgentRotate(1, -3.0f, 1.0f, 9);
    // 2 PI - 6 = 0.283 rad at 1 rad/s.
    EXPECT_EQ(Async(1)->m_timeStopRotation, 283u);
    AgentTestAdvance(100);
    float facing[2];
    AgentGetFacing(facing, 1);
    float angle = std::atan2(facing[1], facing[0]);
    // 100 ms at 1 rad/s bring 3.0 to 3.1, still below PI, so atan2 gives a positive angle.
    EXPECT_NEAR(angle, 3.1f, 1e-3f);
    // 300 ms have now passed, 17 more than the turn needs. The facing must rest on the target and
    // not run on past it.
    AgentTestAdvance(200);
    AgentGetFacing(facing, 1);
    EXPECT_NEAR(std::atan2(facing[1], facing[0]), -3.0f, 1e-5f);
    ASSERT_EQ(Codes(1), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_ROTATE_DONE}));
    EXPECT_EQ(Received().back().value, 9u);
    EXPECT_EQ(Async(1)->m_rotateValue, 0u);
}

// 1000 units at half of the top speed of 100 take 20 seconds. One millisecond before the end the
// agent is 0.05 units short.
TEST_F(AgentTest, MoveRunsAtTheFractionOfTopSpeedAndEndsOnTheTarget) {
    ASSERT_TRUE(AgentCreate(Info(2, 100, 100)));
    AgentMove(2, {1100, 100, 0, 0}, 0.5f, 1, 31);
    EXPECT_EQ(Async(2)->m_timeStopMovement, 20000u);
    float velocity[2];
    AgentGetVelocity(velocity, 2);
    EXPECT_FLOAT_EQ(std::hypot(velocity[0], velocity[1]), 50.0f);
    AgentTestAdvance(19999);
    EXPECT_EQ(Codes(2), std::vector<uint32_t>{NOTIFY_CREATE});
    AgentPoint point;
    AgentGetPosition(&point, 2);
    EXPECT_NEAR(point.x, 1099.95f, 1e-2f);
    AgentTestAdvance(1);
    EXPECT_EQ(Codes(2), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_DONE}));
    EXPECT_EQ(Received().back().value, 31u);
    AgentGetPosition(&point, 2);
    // The comparison is exact because the end of a move puts the agent on the target itself, not
    // on a sum of steps.
    EXPECT_EQ(point.x, 1100.0f);
    AgentGetVelocity(velocity, 2);
    EXPECT_EQ(velocity[0], 0.0f);
    // The synchronous twin did not move.
    EXPECT_EQ(Sync(2)->m_point.x, 100.0f);
}

// At 100 units per second, half a unit would take 5 ms, yet it ends after 1 ms like a full unit.
// 1.01 units take the walking time, 10.1 ms, cut to 10.
TEST_F(AgentTest, AMoveOfAtMostOneUnitEndsOneMillisecondLater) {
    struct Case {
        float dx;
        uint32_t stopMs;
    };
    // At 100 units per second; a unit and more is walked at speed.
    const Case cases[] = {{0.5f, 1}, {1.0f, 1}, {1.01f, 10}};
    AgentId id = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(AgentCreate(Info(++id, 100, 100)));
        // The clock runs on from case to case, so the stop times are taken relative to it.
        uint32_t now = Async(id)->Now();
        AgentMove(id, {100 + c.dx, 100, 0, 0}, 1.0f, 0, 4);
        EXPECT_EQ(Async(id)->m_timeStopMovement, now + c.stopMs) << c.dx;
        AgentTestAdvance(c.stopMs);
        EXPECT_EQ(Codes(id), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_DONE})) << c.dx;
        AgentPoint point;
        AgentGetPosition(&point, id);
        EXPECT_EQ(point.x, 100 + c.dx);
    }
}

// 2500 ms at 100 units per second are 250 units, so the agent halts at x = 350. The notification
// carries the stop's value 8, not the 1 given to the move.
TEST_F(AgentTest, StopMoveHaltsWhereTheAgentIs) {
    ASSERT_TRUE(AgentCreate(Info(2, 100, 100)));
    AgentMove(2, {1100, 100, 0, 0}, 1.0f, 0, 1);
    AgentTestAdvance(2500);
    AgentStopMove(2, 8);
    AgentTestAdvance(0);
    EXPECT_EQ(Codes(2), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_MOVE_STOPPED}));
    EXPECT_EQ(Received().back().value, 8u);
    // Ten more seconds would finish the move if anything of it were still pending.
    AgentTestAdvance(10000);
    AgentPoint point;
    AgentGetPosition(&point, 2);
    EXPECT_FLOAT_EQ(point.x, 350.0f);
    EXPECT_EQ(Async(2)->m_timeStopMovement, 0u);
    EXPECT_FALSE(Async(2)->IsLinked());
}

// The type turns the direction handed in: 1 keeps it, 4 reverses it, 7 and 8 turn it by a right
// angle, and the others lie between.
TEST_F(AgentTest, FacingTypesTurnTheDirection) {
    ASSERT_TRUE(AgentCreate(Info(3)));
    struct Case {
        uint32_t type;
        float x, y;
    };
    // Scales (2, 1) to unit length, giving about (0.894, 0.447), a turn of some 27 degrees.
    const float k = 1 / std::sqrt(5.0f);
    const Case cases[] = {
        {1, 1, 0},  {4, -1, 0}, {7, 0, -1},         {8, 0, 1},          {2, 2 * k, -k},
        {3, 2 * k, k}, {5, -0.70710678f, -0.70710678f}, {6, -0.70710678f, 0.70710678f},
    };
    const float east[2] = {1, 0};
    for (const Case& c : cases) {
        AgentSetFacing(3, east, c.type);
        float facing[2];
        AgentGetFacing(facing, 3);
        EXPECT_NEAR(facing[0], c.x, 1e-6f) << c.type;
        EXPECT_NEAR(facing[1], c.y, 1e-6f) << c.type;
    }
    // Types 0 and 9..15 leave the facing as it is.
    const float north[2] = {0, 1};
    // The facing expected to stay is the one type 6 left behind, so type 6 must remain the last
    // entry of the cases above.
    for (uint32_t type : {0u, 9u, 15u}) {
        AgentSetFacing(3, north, type);
        float facing[2];
        AgentGetFacing(facing, 3);
        EXPECT_NEAR(facing[0], -0.70710678f, 1e-6f) << type;
        EXPECT_NEAR(facing[1], 0.70710678f, 1e-6f) << type;
    }
}

// A notification posted from inside a handler must wait for the next delivery; otherwise handlers
// that answer each other could keep one delivery going without end.
TEST_F(AgentTest, PostsWhileTheSecondDrainRunsWaitForTheNextDelivery) {
    ASSERT_TRUE(AgentCreate(Info(1)));
    ASSERT_TRUE(AgentCreate(Info(2)));
    Received().clear();
    // Answers value 1 with value 2 and leaves value 2 unanswered, so the chain ends after the
    // second delivery.
    OnNotify() = [](const AgentNotify& notify) {
        if (notify.value == 1)
            AgentNotifyPost(AgentContextGet(), NOTIFY_EVENT, 2, 1, 2);
    };
    AgentNotifyPost(AgentContextGet(), NOTIFY_EVENT, 1, 0, 1);
    AgentNotifyDeliver(AgentContextGet());
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_FALSE(AgentNotifyIsEmpty(AgentContextGet()));
    AgentNotifyDeliver(AgentContextGet());
    ASSERT_EQ(Received().size(), 2u);
    const AgentNotify& second = Received()[1];
    EXPECT_EQ(second.targetAgent, 2u);
    EXPECT_EQ(second.otherAgent, 1u);
    // The post named the other agent by id alone; its definition and data were added from its
    // record.
    EXPECT_EQ(second.otherDef, uint32_t(KV_AGENTDEF_CHAR));
    EXPECT_EQ(second.otherData, DataOf(1));
    EXPECT_TRUE(AgentNotifyIsEmpty(AgentContextGet()));
}

// Both records of agent 1 are removed, and it still gets a single destroy. Of the three posts, the
// two with value 5 involve agent 1 and are dropped, and the one with value 6 arrives.
TEST_F(AgentTest, NothingIsPostedAboutAnAgentOnItsWayOut) {
    ASSERT_TRUE(AgentCreate(Info(1)));
    ASSERT_TRUE(AgentCreate(Info(2)));
    Sync(1)->Remove();
    Async(1)->Remove();
    AgentContext* context = AgentContextGet();
    // About it, or with it as the other agent.
    AgentNotifyPost(context, NOTIFY_EVENT, 1, 0, 5);
    AgentNotifyPost(context, NOTIFY_EVENT, 2, 1, 5);
    AgentNotifyPost(context, NOTIFY_EVENT, 2, 0, 6);
    AgentTestAdvance(0);
    EXPECT_EQ(Codes(1), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_DESTROY}));
    EXPECT_EQ(Codes(2), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_EVENT}));
    EXPECT_EQ(Received().back().value, 6u);
}

// The event is delivered within the call, without an update, and names the agent itself as the
// other agent.
TEST_F(AgentTest, TheServersEventReachesTheAgentsModule) {
    ASSERT_TRUE(AgentCreate(Info(6)));
    AgentPostEvent(6, 1234);
    ASSERT_EQ(Codes(6), (std::vector<uint32_t>{NOTIFY_CREATE, NOTIFY_EVENT}));
    EXPECT_EQ(Received().back().otherAgent, 6u);
    EXPECT_EQ(Received().back().value, 1234u);
    // Agent 0 clears every agent, without a flush.
    AgentPostEvent(0, 0);
    EXPECT_FALSE(AgentIsValid(6));
    AgentTestAdvance(0);
    EXPECT_EQ(Codes(6).back(), uint32_t(NOTIFY_DESTROY));
}

// The asynchronous clock is 300 ms ahead, so the server's stop times are moved by 300: 3000
// becomes 3300.
TEST_F(AgentTest, CreationMovesTheServersTimesOntoEachClock) {
    AgentContext* context = AgentContextGet();
    context->world[WORLD_SYNC].timerQueue.SetTime(1000);
    context->world[WORLD_ASYNC].timerQueue.SetTime(1300);
    AgentCreateInfo info = Info(5, 100, 100);
    info.timeUpdate = 1000;
    info.timeStopMovement = 3000;
    info.timeStopRotation = 0xFFFFFED4; // lands on 0 in the asynchronous clock
    info.velocity[0] = 50;
    info.segmentPoint = {150, 100, 0, 0};
    info.targetPoint = {300, 100, 0, 0};
    ASSERT_TRUE(AgentCreate(info));
    EXPECT_EQ(Sync(5)->m_timeStopMovement, 3000u);
    EXPECT_EQ(Async(5)->m_timeStopMovement, 3300u);
    // 0xFFFFFED4 plus 300 wraps to 0, which would read as "not turning", so 1 is stored in its
    // place.
    EXPECT_EQ(Async(5)->m_timeStopRotation, 1u);
    // The update time is not moved, so the agent is carried on over the 300 ms it lags behind: 100
    // + 50 * 0.3 = 115.
    EXPECT_EQ(Async(5)->m_timeUpdate, 1000u);
    // The segment ends at 150 and the target is at 300, so the agent starts out on a detour.
    EXPECT_TRUE(Async(5)->m_flags & INTERNAL_FLAG_DETOUR);
    AgentPoint point;
    AgentGetPosition(&point, 5);
    EXPECT_FLOAT_EQ(point.x, 115.0f);
    EXPECT_EQ(AgentGetSyncTime(), 1000u);
}

TEST_F(AgentTest, TheConnectionIsKeptPerContext) {
    // The pointer is stored and compared, so no real connection has to stand behind the address.
    auto* conn = reinterpret_cast<MsgConn*>(uintptr_t(0x1234));
    AgentSetConnection(conn);
    EXPECT_EQ(AgentGetConnection(), conn);
    AgentSetConnection(nullptr);
    EXPECT_EQ(AgentGetConnection(), nullptr);
}

using AgentDeathTest = AgentTest;

// These arguments come from the local program and end it with an assertion, while bad values from
// the server are logged and dropped. A death test runs its statement in a child process, so agent
// 1 here is not changed.
TEST_F(AgentDeathTest, LocalMisuseAsserts) {
    ASSERT_TRUE(AgentCreate(Info(1)));
    EXPECT_DEATH(AgentRotate(1, 3.2f, 1.0f, 0), "targetAngle <= PI");
    EXPECT_DEATH(AgentRotate(1, 1.0f, 0.0f, 0), "rotationRate > 0");
    EXPECT_DEATH(AgentRegisterDef(AGENT_MAX_DEF_COUNT, Factory), "agentDef < AGENT_MAX_DEF_COUNT");
}

} // namespace

namespace {
// Counts its firings and takes itself off the queue, so that one schedule gives one firing.
class CAgModuleTimer : public CAgentTimer {
public:
    CAgModuleTimer() : CAgentTimer(0) {}
    void OnTimer() override {
        ++fires;
        AgTimerUnschedule(this);
    }
    uint32_t fires = 0;
};
} // namespace

// Scheduling a queued timer again moves it: "early" goes from 60 to 20 ms and so overtakes "late"
// at 40.
TEST_F(AgentTest, ModuleTimersRunOnTheSyncClock) {
    CAgentTimerQueue& queue = AgentContextGet()->world[WORLD_SYNC].timerQueue;
    CAgModuleTimer early, late;
    const uint32_t now = AgentGetSyncTime();
    AgTimerSchedule(&late, now + 40);
    AgTimerSchedule(&early, now + 60);
    AgTimerSchedule(&early, now + 20); // moved, not added twice
    EXPECT_EQ(queue.Count(), 2u);
    // Stops exactly on the due time, which is enough for the timer to fire.
    queue.Advance(20);
    EXPECT_EQ(early.fires, 1u);
    EXPECT_EQ(late.fires, 0u);
    // Besides the check itself, this keeps the queue from holding a pointer to a local object
    // after the test returns.
    AgTimerUnschedule(&late);
    EXPECT_FALSE(late.IsLinked());
    queue.Advance(100);
    EXPECT_EQ(late.fires, 0u);
    EXPECT_EQ(AgentGetSyncTime(), now + 120);
}
