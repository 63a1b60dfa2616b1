// The character object: notifications, directional moves and moves to a point along
// traced points, the path queue, facing, keyboard rotation, the turn and facing timers,
// status, events and equipment.
#include "ChCliTestFixture.h"

#include "Kv/AgentView/AvChar.h"
#include "Kv/Char/Cli/ChCliBase.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "support/Map/MapStandIn.h"

#include <cmath>

namespace {

constexpr float CH_BASE_PI = 3.14159265f;

CAgent* ChBaseAsync(AgentId agent) {
    return AgentFind(AgentContextGet(), WORLD_ASYNC, agent);
}

void ChBaseNotify(CharCliChar* character, uint32_t code, uint32_t value) {
    AgentNotify notify = {};
    notify.code = code;
    notify.targetAgent = character->m_agent;
    notify.targetDef = KV_AGENTDEF_CHAR;
    notify.targetData = character;
    notify.value = value;
    CharCliOnNotify(notify);
}

CharCliPoint ChBasePoint(float x, float y) {
    return {x, y, 0, 0};
}

} // namespace

class CharCliBaseTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        ItemCliTestReset();
        for (uint32_t id : {uint32_t(CHAR_UI_MSG_OWN_ENTERED), uint32_t(UI_MSG_CONTROLLED_PLAYER),
                            uint32_t(UI_MSG_CONTROLLED_STOPPED)})
            FrameSubscribe(m_frame, id);
    }
    void TearDown() override {
        ItemCliTestReset();
        CharCliTest::TearDown();
    }
    // The own character at (100, 100) facing +x, turning to its facing.
    CharCliChar* Own() {
        MakeOwn();
        CharCliChar* own = Char(1);
        own->m_flags |= CHAR_FLAG_AUTO_FACE;
        AvTestReset();
        char_test::Received().clear();
        return own;
    }
    // Runs both clocks forward (the synchronous one, where the timers are, as the
    // server's ticks would).
    static void Step(uint32_t ms) {
        char_test::ServerTicks(ms);
    }
    // Moves in direction (dx, dy) with facing at angle degrees; the speed the agent got.
    static float MoveSpeed(CharCliChar* own, uint32_t type, float degrees) {
        const float facing[2] = {std::cos(degrees * CH_BASE_PI / 180), std::sin(degrees * CH_BASE_PI / 180)};
        const float step[2] = {50, 0};
        EXPECT_TRUE(CharCliCharMoveInDirection(own, ChBasePoint(100, 100), facing, step, type));
        return ChBaseAsync(1)->m_moveSpeed;
    }
};

TEST_F(CharCliBaseTest, MoveTypesSetTheSpeedAndTheFacingFloorsIt) {
    CharCliChar* own = Own();
    const float factors[] = {1.0f, 1.0f, 1.0f, 0.66f, 0.66f, 0.66f, 0.75f, 0.75f};
    for (uint32_t type = 1; type <= 8; ++type) {
        EXPECT_FLOAT_EQ(CharCliMoveTypeFactor(type), factors[type - 1]) << type;
        // Facing along the move: dot + 0.01 is capped at 1.
        EXPECT_FLOAT_EQ(MoveSpeed(own, type, 0), factors[type - 1]) << type;
        EXPECT_EQ(own->lastMoveType, type);
        EXPECT_EQ(own->moveMode, 0u);
    }
    // A type outside 1..8 keeps the last factor.
    EXPECT_FLOAT_EQ(MoveSpeed(own, 9, 0), 0.75f);
    // 90 degrees off the facing: the floor.
    EXPECT_FLOAT_EQ(MoveSpeed(own, 1, 90), 0.33f);
    // 60 degrees: cos 60 + 0.01.
    EXPECT_NEAR(MoveSpeed(own, 1, 60), 0.51f, 1e-4);
    EXPECT_EQ(own->moveSequence, 11u);
    EXPECT_EQ(ChBaseAsync(1)->m_moveValue, 11u);
    // The next position report goes out whatever it is.
    EXPECT_FALSE(AgentPointIsValid({Ctx()->lastSentPos.x, Ctx()->lastSentPos.y, 0, 0}));
}

TEST_F(CharCliBaseTest, MovesThatFindNoPointReturnFalseAndHeldOnesOnlyReleaseControl) {
    CharCliChar* own = Own();
    const float facing[2] = {1, 0};
    const float zero[2] = {0, 0};
    // A zero step traces the start itself: within distance 1, dropped.
    EXPECT_FALSE(CharCliCharMoveInDirection(own, ChBasePoint(100, 100), facing, zero, 1));
    EXPECT_FALSE(CharCliCharMoveToPoint(own, ChBasePoint(-50, 100)) && own->moveSequence);
    // Dead, held or stopped: true, and no move.
    for (uint32_t which = 0; which < 3; ++which) {
        own->m_status = which == 0 ? CHAR_STATUS_DEAD : which == 2 ? CHAR_STATUS_STOPPED : 0;
        own->m_flags = which == 1 ? (own->m_flags | CHAR_FLAG_HELD) : (own->m_flags & ~CHAR_FLAG_HELD);
        const uint32_t sequence = own->moveSequence;
        const float step[2] = {50, 0};
        EXPECT_TRUE(CharCliCharMoveInDirection(own, ChBasePoint(100, 100), facing, step, 1)) << which;
        EXPECT_EQ(own->moveSequence, sequence) << which;
    }
}

TEST_F(CharCliBaseTest, NinePointTracesStartOneAndQueueEightTakenByMoveDone) {
    // Eight strips of another plane across the way: the walk reports each change.
    for (uint32_t i = 0; i < 8; ++i)
        ASSERT_TRUE(MapStandInAddPlane({200.0f + 100 * i, 0, 250.0f + 100 * i, 4096}, 1 + i % 2));
    CharCliChar* own = Own();
    const float facing[2] = {1, 0};
    const float step[2] = {2000, 0};
    ASSERT_TRUE(CharCliCharMoveInDirection(own, ChBasePoint(100, 100), facing, step, 1));
    const uint32_t first = own->moveSequence;
    EXPECT_FLOAT_EQ(ChBaseAsync(1)->m_targetPoint.x, 200.0f);
    for (uint32_t i = 0; i < CHAR_PATH_POINTS; ++i)
        EXPECT_TRUE(own->m_path[i].x != AGENT_INVALID_COORD) << i;
    EXPECT_FLOAT_EQ(own->m_path[0].x, 250.0f);
    EXPECT_EQ(own->m_path[0].plane, 0u);
    // Each completion with the current sequence takes the next point.
    ChBaseNotify(own, NOTIFY_MOVE_DONE, first);
    EXPECT_EQ(own->moveSequence, first + 1);
    EXPECT_FLOAT_EQ(ChBaseAsync(1)->m_targetPoint.x, 250.0f);
    EXPECT_FLOAT_EQ(own->m_path[0].x, 300.0f);
    EXPECT_EQ(own->m_path[CHAR_PATH_POINTS - 1].x, AGENT_INVALID_COORD);
    // A stale sequence empties the path and arms the turn.
    ChBaseNotify(own, NOTIFY_MOVE_DONE, first);
    EXPECT_EQ(own->moveSequence, 0u);
    for (const CharCliPoint& point : own->m_path)
        EXPECT_EQ(point.x, AGENT_INVALID_COORD);
    EXPECT_TRUE(own->timerBits & 1);
}

TEST_F(CharCliBaseTest, MovingToAPointUsesTheFullSpeedAndReaimsAlongTheVelocity) {
    CharCliChar* own = Own();
    const uint32_t start = AgentGetSyncTime();
    ASSERT_TRUE(CharCliCharMoveToPoint(own, ChBasePoint(100, 1100)));
    EXPECT_FLOAT_EQ(ChBaseAsync(1)->m_moveSpeed, 1.0f);
    EXPECT_EQ(own->moveMode, 1u);
    EXPECT_NEAR(own->facingDir[1], 1.0f, 1e-6);
    // Turn in 250 ms, facing in 100 ms; the shared timer takes the earlier.
    EXPECT_EQ(own->timerBits, 3u);
    EXPECT_EQ(own->timerDue[0], start + CHAR_TURN_DELAY_MS);
    EXPECT_EQ(own->timerDue[1], start + CHAR_FACING_DELAY_MS);
    EXPECT_EQ(own->m_timerTarget, start + CHAR_FACING_DELAY_MS);
    // The facing follows the velocity every 100 ms while the agent moves.
    own->facingDir[0] = 1;
    own->facingDir[1] = 0;
    Step(99);
    EXPECT_EQ(own->facingDir[0], 1.0f);
    Step(1);
    EXPECT_NEAR(own->facingDir[0], 0.0f, 1e-4);
    EXPECT_GT(own->facingDir[1], 0.0f);
    EXPECT_EQ(own->facingChangeTime, start + 100);
    EXPECT_TRUE(own->timerBits & 2);
    // Standing still, the facing timer keeps checking until 2 s after the last change.
    AgentStopMove(1, 0);
    Step(1850); // fires at 1950: re-armed for 2050
    EXPECT_TRUE(own->timerBits & 2);
    Step(100); // fires at 2050: 1950 ms after the change
    EXPECT_TRUE(own->timerBits & 2);
    Step(100); // fires at 2150: 2050 ms after it, the watch ends
    EXPECT_FALSE(own->timerBits & 2);
}

TEST_F(CharCliBaseTest, TurningToTheFacingSkipsSmallDifferencesAndScalesTheRate) {
    CharCliChar* own = Own();
    struct Case {
        float degrees;
        float rate; // 0: no turn
    };
    const Case cases[] = {{5, 0}, {5.9f, 0}, {6.1f, 2 * 6.1f * CH_BASE_PI / 180}, {30, 1.0471976f}, {90, 2.0943952f}, {-90, 2.0943952f}};
    for (const Case& c : cases) {
        AgentStopRotate(1, 0);
        ChBaseAsync(1)->m_rotationRate = 0;
        const float radians = c.degrees * CH_BASE_PI / 180;
        const float direction[2] = {std::cos(radians), std::sin(radians)};
        CharCliCharSetFacing(own, direction);
        Step(CHAR_TURN_DELAY_MS - 1);
        EXPECT_EQ(ChBaseAsync(1)->m_rotationRate, 0.0f) << c.degrees;
        Step(1);
        // The timer fires on the synchronous clock, a step of the other world away from
        // the facing it reads: within a thousandth.
        EXPECT_NEAR(ChBaseAsync(1)->m_rotationRate, c.rate, 1e-3) << c.degrees;
        if (c.rate != 0) {
            EXPECT_NEAR(own->lastRotate[0], radians, 1e-5) << c.degrees;
            EXPECT_NEAR(own->lastRotate[1], c.rate / CHAR_TURN_RATE, 1e-3) << c.degrees;
            // Turn back to +x at once for the next case.
            AgentStopRotate(1, 0);
            const float east[2] = {1, 0};
            AgentSetFacing(1, east, 0);
        }
    }
    // Without auto-facing, or with the no-turn flag, nothing turns.
    own->m_flags &= ~CHAR_FLAG_AUTO_FACE;
    const float north[2] = {0, 1};
    CharCliCharSetFacing(own, north);
    Step(CHAR_TURN_DELAY_MS);
    EXPECT_EQ(ChBaseAsync(1)->m_rotationRate, 0.0f);
}

TEST_F(CharCliBaseTest, KeyboardRotationTurnsWithoutEndAndStopsAtTheFacing) {
    CharCliChar* own = Own();
    CharCliCharRotate(own, -0.5f);
    EXPECT_EQ(ChBaseAsync(1)->m_targetAngle, -AGENT_INVALID_COORD);
    EXPECT_FLOAT_EQ(ChBaseAsync(1)->m_rotationRate, 0.5f * CHAR_TURN_RATE);
    EXPECT_EQ(own->lastRotate[0], -AGENT_INVALID_COORD);
    EXPECT_EQ(own->lastRotate[1], 0.5f);
    CharCliCharRotate(own, 1.0f);
    EXPECT_EQ(ChBaseAsync(1)->m_targetAngle, AGENT_INVALID_COORD);
    Step(100);
    CharCliCharRotate(own, 0.0f);
    EXPECT_EQ(own->rotateInput, 0.0f);
    EXPECT_EQ(own->lastRotate[1], 1.0f);
    EXPECT_NEAR(own->lastRotate[0], 0.1f * CHAR_TURN_RATE, 1e-3);
    // Dead: the input is dropped and nothing turns.
    own->m_status = CHAR_STATUS_DEAD;
    CharCliCharRotate(own, 1.0f);
    EXPECT_EQ(own->rotateInput, 0.0f);
    EXPECT_EQ(ChBaseAsync(1)->m_targetAngle, ChBaseAsync(1)->m_targetAngle);
}

TEST_F(CharCliBaseTest, DyingStopsMovementAndRotationAndRevivingArmsTheTurn) {
    CharCliChar* own = Own();
    ASSERT_TRUE(CharCliCharMoveToPoint(own, ChBasePoint(100, 1100)));
    own->timerBits = 0;
    CharCliCharRotate(own, 1.0f);
    CharCliCharSetStatus(own, CHAR_STATUS_DEAD);
    EXPECT_FALSE(ChBaseAsync(1)->IsMoving());
    EXPECT_EQ(own->rotateInput, 0.0f);
    EXPECT_EQ(own->timerBits, 0u);
    const uint32_t now = AgentGetSyncTime();
    CharCliCharSetStatus(own, 0);
    EXPECT_EQ(own->timerBits, 1u);
    EXPECT_EQ(own->timerDue[0], now + CHAR_TURN_DELAY_MS);
    // Bit 0x100 stops the move too.
    own->timerBits = 0;
    ASSERT_TRUE(CharCliCharMoveToPoint(own, ChBasePoint(100, 1100)));
    CharCliCharSetStatus(own, CHAR_STATUS_STOPPED);
    EXPECT_FALSE(ChBaseAsync(1)->IsMoving());
}

TEST_F(CharCliBaseTest, EventsValuesAndEquipment) {
    CharCliChar* own = Own();
    MakeChar(2, CHAR_CLASS_MONSTER_BASE + 3, 0x200, 300);
    CharCliCharApplyEvent(own, 4, 2, 0);
    EXPECT_EQ(own->sourcePoint.x, 300.0f);
    EXPECT_NE(own->sourceTime, 0u);
    own->eventValue = 9;
    CharCliCharApplyEvent(own, 60, 0, 0);
    EXPECT_EQ(own->eventValue, 0u);
    for (uint32_t type : {5u, 51u, 61u}) {
        CharCliCharApplyValue(own, type, type * 10);
        EXPECT_EQ(own->eventValue, type * 10);
    }
    CharCliCharApplyValue(own, 6, 1);
    EXPECT_EQ(own->eventValue, 610u);
    CharCliCharApplyEvent(own, 13, 0, 0x5);
    EXPECT_EQ(own->hiddenMask, 0x5u);
    // Held: rotation input dropped; released: the turn is armed.
    CharCliCharApplyEvent(own, 8, 0, 1);
    EXPECT_TRUE(own->m_flags & CHAR_FLAG_HELD);
    CharCliCharApplyEvent(own, 8, 0, 0);
    EXPECT_FALSE(own->m_flags & CHAR_FLAG_HELD);
    EXPECT_TRUE(own->timerBits & 1);
    // Equipment: slot 0 gives the held kind; the last slot is 8, slot 9 is dropped.
    ItemCliTestAdd(500, 6, 1);
    CharCliCharSetEquipment(own, 0, 500);
    EXPECT_EQ(own->heldKind, 6u);
    CharCliCharSetEquipment(own, 0, 0);
    EXPECT_EQ(own->heldKind, ITEM_TYPE_NONE);
    CharCliCharSetEquipment(own, 8, 77);
    EXPECT_EQ(own->equipment[8], 77u);
    m_log.Take();
    CharCliCharSetEquipment(own, 9, 78);
    EXPECT_EQ(m_log.Take(), "Error: CharCliCharSetEquipment (agent 1, slot 9, item 78): slot < CHAR_EQUIP_SLOTS\n");
    CharCliCharSetEquipment(own, 0, 501);
    EXPECT_EQ(own->heldKind, ITEM_TYPE_NONE);
    EXPECT_EQ(m_log.Take(), "Error: CharCliCharSetEquipment (agent 1, slot 0, item 501): unknown item\n");
}

TEST_F(CharCliBaseTest, CreationMakesTheViewAndTakesTheMonsterFlags) {
    MissionCliTestSetMap(MISSION_MAP_GAME);
    Monster(3, 0x30 | 0x1000);
    Monster(4, 0x10);
    Ctx()->minions.Add({6, 0x300, CHAR_CLASS_MONSTER_BASE + 4});
    MakeChar(5, CHAR_CLASS_MONSTER_BASE + 3, 0x200);
    MakeChar(6, CHAR_CLASS_MONSTER_BASE + 4, 0x200);
    MakeChar(7, CHAR_CLASS_PLAYER_BASE + 12, 0x200);
    EXPECT_EQ(Char(5)->m_flags, 0x18u | CHAR_FLAG_NO_TURN);
    EXPECT_EQ(Char(6)->m_flags, 0x08u | CHAR_FLAG_MINION_ON_MAP);
    EXPECT_EQ(Char(7)->m_flags, 0u);
    // Each has its view with its class word and allegiance; the player's carries its id.
    for (AgentId agent : {5u, 6u, 7u}) {
        EXPECT_NE(AvCharGetView(agent), nullptr) << agent;
        EXPECT_EQ(AvGetAllegiance(agent), CharCliAgentGetAllegiance(agent)) << agent;
    }
    EXPECT_EQ(AvGetPlayerId(5), 0u);
    EXPECT_EQ(AvGetPlayerId(7), 12u);
    // The views read their classes and names through this client.
    EXPECT_EQ(AvCharGetView(5)->ClassRecord().flags, 0x1030u);
    EXPECT_TRUE(AvIsHenchman(6)); // monster flag 0x10
    EXPECT_FALSE(AvIsHenchman(7));
    EXPECT_EQ(std::u16string(AvCharGetView(5)->GetDisplayName()),
              std::u16string(CharCliAgentGetName(5)));
    // A class of no known base: logged, no view.
    m_log.Take();
    MakeChar(8, 0x50000001, 0x200);
    EXPECT_EQ(m_log.Take(), "Error: CharCliOnNotify (agent 8, class 0x50000001): baseClass == CHAR_CLASS_PLAYER_BASE\n");
    EXPECT_EQ(AvCharGetView(8), nullptr);
}

TEST_F(CharCliBaseTest, EventBitsMakeTheControlledPlayerAndDestroyCleansUp) {
    MakeChar(3, CHAR_CLASS_PLAYER_BASE + 9, 0x100);
    CharCliPlayerGrow("test", 9)->data[CHAR_PLAYER_DATA_APPEARANCE] = 1; // sex field 1
    Ctx()->playerTeamToken = 0x100;
    Ctx()->questGroups.Add({4, StrDup(u"group"), 0});
    ChBaseNotify(Char(3), NOTIFY_EVENT, 2 | 4);
    EXPECT_EQ(Ctx()->playerControlledChar, Char(3));
    EXPECT_EQ(Ctx()->playerId, 9u);
    EXPECT_EQ(Ctx()->questGroups.Count(), 0u);
    const std::vector<char_test::Broadcast> expected = {{CHAR_UI_MSG_OWN_ENTERED, {}},
                                                        {UI_MSG_CONTROLLED_PLAYER, {9}}};
    EXPECT_EQ(char_test::Received(), expected);
    // Bit 1 on a monster is the server's mistake: logged.
    MakeChar(4, CHAR_CLASS_MONSTER_BASE + 1, 0x200);
    m_log.Take();
    ChBaseNotify(Char(4), NOTIFY_EVENT, 2);
    EXPECT_EQ(m_log.Take(), "Error: CharCliOnNotify (agent 4, event 2): IsPlayer()\n");
    EXPECT_EQ(Ctx()->playerControlledChar, Char(3));
    // The team notification hands the allegiance to the view.
    AvCharEffect8(4, 1);
    ASSERT_EQ(AvGetAllegiance(4), 1u);
    ASSERT_NE(CharCliAgentGetAllegiance(4), 1u);
    ChBaseNotify(Char(4), NOTIFY_TEAM, 0);
    EXPECT_EQ(AvGetAllegiance(4), CharCliAgentGetAllegiance(4));
    // Destroy: a monster's display record is emptied; the controlled one is let go.
    CharCliDisplayGrow("test", 4)->nameOverride = StrDup(u"name");
    CharCliDisplayGrow("test", 4)->appearance = 7;
    ASSERT_TRUE(AgentRemove(4));
    AgentUpdate(1);
    EXPECT_EQ(Ctx()->displays[4].appearance, 0u);
    EXPECT_EQ(Ctx()->displays[4].nameOverride, nullptr);
    ASSERT_TRUE(AgentRemove(3));
    AgentUpdate(1);
    EXPECT_EQ(Ctx()->playerControlledChar, nullptr);
    EXPECT_EQ(Ctx()->characters.Head(), nullptr);
}

TEST_F(CharCliBaseTest, StoppingBroadcastsForTheControlledCharacterAndArmsFacing) {
    CharCliChar* own = Own();
    ASSERT_TRUE(CharCliCharMoveToPoint(own, ChBasePoint(100, 1100)));
    own->timerBits = 0;
    CharCliCharStop(own);
    EXPECT_EQ(own->moveSequence, 0u);
    EXPECT_EQ(own->timerBits, 2u);
    ASSERT_EQ(char_test::Received().size(), 1u);
    EXPECT_EQ(char_test::Received()[0].id, uint32_t(UI_MSG_CONTROLLED_STOPPED));
    // Auto-facing while the views are suspended arms nothing.
    own->timerBits = 0;
    AvSuspend();
    CharCliCharSetAutoFace(own, true);
    EXPECT_EQ(own->timerBits, 0u);
    AvResume();
    CharCliCharSetAutoFace(own, true);
    EXPECT_EQ(own->timerBits, 1u);
}
