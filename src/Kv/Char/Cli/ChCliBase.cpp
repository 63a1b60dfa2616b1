/*
 * Runs a character's life on the client: reacts to agent notifications, walks it along traced
 * paths, turns it and sends its turn commands. CharCliOnNotify routes creation, destruction,
 * events and the end of moves. The two move functions start the first leg and queue the rest in
 * m_path, which IChBaseMoveDone works off, matching each finish by moveSequence. Automatic turning
 * is delayed: callers set facingDir and arm a timer, and CharCliCharOnTimer leads to
 * CharCliCharTurnToFacing. Moves, turn timers and rotation apply to the controlled character,
 * which the context keeps in playerControlledChar.
 */
#include "Kv/Char/Cli/ChCliBase.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/CharData.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <cmath>

namespace {

// These are bits in timerBits; their due times sit in timerDue[0] and timerDue[1], as
// IChBaseTimerArm maps them.
constexpr uint32_t CHAR_TIMER_TURN = 1;
constexpr uint32_t CHAR_TIMER_FACING = 2;
constexpr float CHAR_PI = 3.14159265f;
// Squared facing difference below which a directional move keeps the facing it has.
constexpr float CHAR_FACING_EPSILON = 0.0003f;
constexpr float CHAR_SPEED_FLOOR = 0.33f;
constexpr float CHAR_MIN_TURN_FRACTION = 0.1f;

// Indexed by move type - 1 through CharCliMoveTypeFactor: types 1 to 3 run at full speed, 4 to 6
// at 0.66, 7 and 8 at 0.75.
const float s_charMoveTypeFactor[CHAR_MOVE_TYPES] = {1.0f, 1.0f, 1.0f, 0.66f,
                                                     0.66f, 0.66f, 0.75f, 0.75f};

bool IChBaseAlive(const CharCliChar* character) {
    return !(character->m_status & CHAR_STATUS_DEAD);
}

bool IChBaseIsPlayer(const CharCliChar* character) {
    return (character->classWord & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
}

// An empty point marks the end of the queue in m_path and, in lastSentPos, that no position counts
// as sent.
CharCliPoint IChBaseEmptyPoint() {
    return {AGENT_INVALID_COORD, AGENT_INVALID_COORD, 0, 0};
}

bool IChBasePointIsEmpty(const CharCliPoint& point) {
    return point.x == AGENT_INVALID_COORD && point.y == AGENT_INVALID_COORD;
}

void IChBasePathEmpty(CharCliChar* character) {
    for (CharCliPoint& point : character->m_path)
        point = IChBaseEmptyPoint();
}

float IChBaseClamp(float value, float low, float high) {
    return value < low ? low : value > high ? high : value;
}

// The unit vector from one point to another; zero when they coincide.
void IChBaseUnit(float out[2], float dx, float dy) {
    const float length = std::sqrt(dx * dx + dy * dy);
    out[0] = length > 0 ? dx / length : 0.0f;
    out[1] = length > 0 ? dy / length : 0.0f;
}

float IChBaseFacingAngle(AgentId agent) {
    float facing[2];
    AgentGetFacing(facing, agent);
    return std::atan2(facing[1], facing[0]);
}

bool IChBaseMoves(AgentId agent) {
    float velocity[2];
    AgentGetVelocity(velocity, agent);
    return velocity[0] != 0.0f || velocity[1] != 0.0f;
}

PathPoint IChBasePathPoint(const CharCliPoint& point) {
    return {point.x, point.y, point.plane, nullptr};
}

CharCliPoint IChBasePoint(const PathPoint& point) {
    return {point.x, point.y, point.plane, 0};
}

// Drops the leading points that lie within walking distance 1 of the start on its
// plane; returns the index of the first point kept.
uint32_t IChBaseSkipNear(const CharCliPoint& start, const PathPoint* points, uint32_t count) {
    uint32_t first = 0;
    const PathPoint from = IChBasePathPoint(start);
    // Stops at the first point that is far enough or on another plane, so later points near the
    // start are kept. A result equal to count means the path leads nowhere, and both move
    // functions then return false.
    while (first < count && points[first].plane == start.plane &&
           MapQueryPathDistance(from, points[first], 1.0f, false) <= 1.0f)
        ++first;
    return first;
}

void IChBaseTimerSchedule(CharCliChar* character) {
    CharCliTimerSchedule(character, character->timerBits, 2, character->timerDue);
}

// bit has to be a single timer bit. Arming overwrites the due time, which is why both callers
// first check that the bit is clear.
void IChBaseTimerArm(CharCliChar* character, uint32_t bit, uint32_t delay) {
    character->timerBits |= bit;
    character->timerDue[bit == CHAR_TIMER_TURN ? 0 : 1] = AgentGetSyncTime() + delay;
    IChBaseTimerSchedule(character);
}

// Does nothing while a turn is already pending, so repeated calls can't push the due time back.
// Dead or held characters are refused too; CharCliCharSetStatus and CharCliCharApplyEvent arm the
// timer again on revival and release.
void IChBaseArmTurn(CharCliChar* character) {
    if (IChBaseAlive(character) && !(character->m_flags & CHAR_FLAG_HELD) &&
        (character->m_flags & CHAR_FLAG_CONTROLLED) && !(character->timerBits & CHAR_TIMER_TURN))
        IChBaseTimerArm(character, CHAR_TIMER_TURN, CHAR_TURN_DELAY_MS);
}

void IChBaseArmFacing(CharCliChar* character) {
    if (IChBaseAlive(character) && (character->m_flags & CHAR_FLAG_CONTROLLED) &&
        !(character->timerBits & CHAR_TIMER_FACING))
        IChBaseTimerArm(character, CHAR_TIMER_FACING, CHAR_FACING_DELAY_MS);
}

// Starts or prolongs the watch: CharCliCharOnTimer re-arms the facing timer until
// CHAR_FACING_WATCH_MS have passed since facingChangeTime.
void IChBaseFacingChanged(CharCliChar* character) {
    character->facingChangeTime = AgentGetSyncTime();
    IChBaseArmFacing(character);
}

// The common end of the moves: the next position report is sent whatever it is.
bool IChBaseMoveEnd(CharCliChar* character) {
    CharCliContext* context = CharCliContextGet();
    ASSERT_MSG(character == context->playerControlledChar,
               "this == context->playerControlledChar");
    context->lastSentPos = IChBaseEmptyPoint();
    return true;
}

void IChBaseTeamCheck(const CharCliContext* context, const CharCliChar* character) {
    const uint32_t team = AgentGetTeamToken(character->m_agent);
    if (context->playerTeamToken != team)
        LogMsg(LOG_ERROR, "CharCliOnNotify (agent %u): team token %u is not the own %u",
               character->m_agent, team, context->playerTeamToken);
}

bool IChBaseIsMinion(const CharCliContext* context, AgentId agent) {
    for (const CharCliMinion& minion : context->minions)
        if (minion.agent == agent)
            return true;
    return false;
}

void IChBaseOnCreate(CharCliContext* context, CharCliChar* character) {
    AgentGetFacing(character->facingDir, character->m_agent);
    const uint32_t base = character->classWord & CHAR_CLASS_BASE_MASK;
    // Covers the case where the own player id is known before the agent is created; otherwise
    // event bit 2 in CharCliCharOnEvent names the controlled character.
    if (context->playerId && character->classWord == CHAR_CLASS_PLAYER_BASE + context->playerId) {
        character->m_flags |= CHAR_FLAG_CONTROLLED;
        context->playerControlledChar = character;
        IChBaseTeamCheck(context, character);
    }
    if (base == CHAR_CLASS_MONSTER_BASE) {
        AvCreateChar(character->m_agent, character->classWord,
                     CharCliAgentGetAllegiance(character->m_agent));
        const uint32_t index = character->classWord & ~CHAR_CLASS_BASE_MASK;
        const uint32_t flags = index < context->monsters.Count()
                                   ? context->monsters[index].data[CHAR_MONSTER_DATA_FLAGS]
                                   : 0;
        // Moves bits 4 and 5 down to 3 and 4, and bit 12 down to 5: flags 0x1010 give (0x10 |
        // 0x40) >> 1 = 0x28. IChBaseOnDestroy later tests the 0x08 bit.
        character->m_flags |= ((flags & 0x30) | ((flags >> 6) & 0x40)) >> 1;
        if (MissionCliGetMap() == MISSION_MAP_GAME && IChBaseIsMinion(context, character->m_agent))
            character->m_flags |= CHAR_FLAG_MINION_ON_MAP;
    } else if (base == CHAR_CLASS_PLAYER_BASE) {
        AvCreatePlayerChar(character->m_agent, character->classWord,
                           CharCliAgentGetAllegiance(character->m_agent),
                           character->classWord & ~CHAR_CLASS_BASE_MASK);
    } else {
        LogMsg(LOG_ERROR, "CharCliOnNotify (agent %u, class 0x%08x): baseClass == CHAR_CLASS_PLAYER_BASE",
               character->m_agent, character->classWord);
    }
}

void IChBaseOnDestroy(CharCliContext* context, CharCliChar* character) {
    const AgentId agent = character->m_agent;
    // Cleared before the memory goes, so that the context doesn't keep a pointer to a freed
    // character.
    if (context->playerControlledChar == character) {
        context->playerControlledChar = nullptr;
        context->lastSentPos = IChBaseEmptyPoint();
    }
    if (!IChBaseIsPlayer(character)) {
        // Keeps the display record for minions and, on the outpost map, for characters with the
        // 0x08 flag.
        if (agent < context->displays.Count() && !IChBaseIsMinion(context, agent) &&
            (!(character->m_flags & 0x08) || MissionCliGetMap() != MISSION_MAP_OUTPOST)) {
            CharCliDisplay& display = context->displays[agent];
            // The name has to be freed before the record is zeroed, or its pointer would be lost.
            MemFree(display.nameOverride);
            MemSet(&display, 0, sizeof(display));
        }
    } else if (AgentGetTeamToken(agent) != context->playerTeamToken) {
        AvResetCharData(agent);
    }
    AvRemoveChar(agent);
    // Leaves the context's list first, then ends the object and frees its memory; nothing may
    // touch the character after this.
    character->m_link.Unlink();
    character->~CharCliChar();
    MemFree(character);
}

// Updates the context for the set bits first and broadcasts last, so UI frames that react find the
// new state.
void CharCliCharOnEvent(CharCliContext* context, CharCliChar* character, uint32_t bits) {
    if (bits & 4) {
        for (CharCliQuestGroup& group : context->questGroups)
            MemFree(group.name);
        context->questGroups.Clear();
        context->lastSentPos = IChBaseEmptyPoint();
        const uint32_t own = context->playerId;
        const uint32_t appearance =
            own < context->players.Count() ? context->players[own].data[CHAR_PLAYER_DATA_APPEARANCE]
                                           : 0;
        TextSetPlayerSex(CharDataAppearanceDecode(6, appearance) & 1);
    }
    if (bits & 2) {
        if (!IChBaseIsPlayer(character)) {
            LogMsg(LOG_ERROR, "CharCliOnNotify (agent %u, event %u): IsPlayer()", character->m_agent,
                   bits);
            bits &= ~2u;
        } else {
            character->m_flags |= CHAR_FLAG_CONTROLLED;
            context->playerControlledChar = character;
            // Inverse of the class word test in IChBaseOnCreate: the class word is
            // CHAR_CLASS_PLAYER_BASE plus the player id.
            context->playerId = character->classWord - CHAR_CLASS_PLAYER_BASE;
            IChBaseTeamCheck(context, character);
        }
    }
    if (bits & 4)
        FrameBroadcast(CHAR_UI_MSG_OWN_ENTERED, nullptr, nullptr);
    if (bits & 2)
        FrameBroadcast(UI_MSG_CONTROLLED_PLAYER,
                       reinterpret_cast<const void*>(uintptr_t(context->playerId)), nullptr);
}

// value is the sequence of the move that ended. If it isn't the current one, or no point is
// queued, the walk is over and a turn can follow; otherwise the next queued point becomes the new
// move.
void IChBaseMoveDone(CharCliChar* character, uint32_t value) {
    if (value != character->moveSequence || IChBasePointIsEmpty(character->m_path[0])) {
        IChBasePathEmpty(character);
        character->moveSequence = 0;
        IChBaseArmTurn(character);
        return;
    }
    const CharCliPoint next = character->m_path[0];
    float speed = character->moveSpeedFactor;
    // lastMoveDir is zero for moves to a point, which then keep their full speed. In a directional
    // move the speed follows the cosine between facing and leg: facing (1, 0), a leg at 60 degrees
    // and a factor of 0.66 give 0.66 * 0.5 = 0.33, while a leg at 90 degrees is held at the floor,
    // 0.66 * 0.33 or about 0.22.
    if (character->lastMoveDir[0] != 0.0f || character->lastMoveDir[1] != 0.0f) {
        float position[2], unit[2];
        AgentGetPosition2d(position, character->m_agent);
        IChBaseUnit(unit, next.x - position[0], next.y - position[1]);
        speed *= IChBaseClamp(character->lastMoveDir[0] * unit[0] +
                                  character->lastMoveDir[1] * unit[1],
                              CHAR_SPEED_FLOOR, 1.0f);
    }
    // Raised before AgentMove so that the finish of this leg is compared with the number passed
    // here.
    ++character->moveSequence;
    AgentMove(character->m_agent, {next.x, next.y, next.plane, next.extra}, speed,
              character->moveMode, character->moveSequence);
    for (uint32_t i = 0; i + 1 < CHAR_PATH_POINTS; ++i)
        character->m_path[i] = character->m_path[i + 1];
    character->m_path[CHAR_PATH_POINTS - 1] = IChBaseEmptyPoint();
}

// Starts the move to the first point; the rest are queued.
void IChBaseFillPath(CharCliChar* character, const PathPoint* points, uint32_t count) {
    // Only fills the queue; the callers have started the first leg themselves and pass the points
    // after it. Points beyond CHAR_PATH_POINTS are dropped.
    IChBasePathEmpty(character);
    for (uint32_t i = 0; i < count && i < CHAR_PATH_POINTS; ++i)
        character->m_path[i] = IChBasePoint(points[i]);
}

} // namespace

// 0 marks an unknown type; CharCliCharMoveInDirection then keeps the factor it has.
float CharCliMoveTypeFactor(uint32_t type) {
    return type >= 1 && type <= CHAR_MOVE_TYPES ? s_charMoveTypeFactor[type - 1] : 0.0f;
}

// Sets the starting values and links the character into the context; the controlled role, facing
// and view come with NOTIFY_CREATE in IChBaseOnCreate.
void CharCliCharConstruct(CharCliChar* character, AgentId agent, uint32_t classWord) {
    CharCliContext* context = CharCliContextGet();
    character->m_agent = agent;
    character->classWord = classWord;
    character->heldKind = ITEM_TYPE_NONE;
    character->lastMoveType = 1;
    character->moveMode = 1;
    character->moveSpeedFactor = 1.0f;
    IChBasePathEmpty(character);
    if (agent < context->agentPools.Count())
        character->m_status = context->agentPools[agent].flags;
    context->characters.LinkTail(character);
}

void CharCliOnNotify(const AgentNotify& notify) {
    auto* character = static_cast<CharCliChar*>(notify.targetData);
    ASSERT_MSG(character, "targetChar");
    ASSERT_MSG(notify.code == NOTIFY_CREATE || notify.targetAgent == character->m_agent,
               "(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)");
    CharCliContext* context = CharCliContextGet();
    switch (notify.code) {
    case NOTIFY_CREATE:
        IChBaseOnCreate(context, character);
        break;
    case NOTIFY_DESTROY:
        IChBaseOnDestroy(context, character);
        break;
    case NOTIFY_EVENT:
        CharCliCharOnEvent(context, character, notify.value);
        break;
    case NOTIFY_TEAM:
        AvCharEffect8(character->m_agent, CharCliAgentGetAllegiance(character->m_agent));
        break;
    case NOTIFY_MOVE_STOPPED:
        // moveSequence stays, but with an empty queue a finish that still arrives just ends the
        // walk.
        IChBasePathEmpty(character);
        IChBaseArmTurn(character);
        break;
    case NOTIFY_MOVE_DONE:
        IChBaseMoveDone(character, notify.value);
        break;
    default:
        break;
    }
}

void CharCliCharSetEquipment(CharCliChar* character, uint32_t slot, uint32_t item) {
    if (slot >= CHAR_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "CharCliCharSetEquipment (agent %u, slot %u, item %u): slot < CHAR_EQUIP_SLOTS",
               character->m_agent, slot, item);
        return;
    }
    character->equipment[slot] = item;
    // Only slot 0 decides heldKind; no item or an unknown one gives ITEM_TYPE_NONE.
    if (slot)
        return;
    const ItemCliData* data = item ? ItemCliGetData(item) : nullptr;
    if (item && !data)
        LogMsg(LOG_ERROR, "CharCliCharSetEquipment (agent %u, slot 0, item %u): unknown item",
               character->m_agent, item);
    character->heldKind = data ? data->type : ITEM_TYPE_NONE;
}

void CharCliCharApplyEvent(CharCliChar* character, uint32_t type, AgentId source, uint32_t value) {
    if ((type == 4 || type == 50) && AgentIsValid(source)) {
        AgentPoint point;
        AgentGetPosition(&point, source);
        character->sourcePoint = {point.x, point.y, point.plane, point.extra};
        const uint32_t now = TimeGetMs();
        character->sourceTime = now ? now : 1;
    }
    switch (type) {
    case 4:
    case 50:
    case 60:
        character->eventValue = 0;
        break;
    case 8:
        if (!value) {
            character->m_flags &= ~CHAR_FLAG_HELD;
            IChBaseArmTurn(character);
        } else {
            character->m_flags |= CHAR_FLAG_HELD;
            // With the flag already set this only zeroes rotateInput; no rotation command goes
            // out.
            CharCliCharRotate(character, 0.0f);
        }
        break;
    case 13:
        character->hiddenMask = value;
        break;
    default:
        break;
    }
}

// Types 5, 51 and 61 set the value that types 4, 50 and 60 clear in CharCliCharApplyEvent.
void CharCliCharApplyValue(CharCliChar* character, uint32_t type, uint32_t value) {
    if (type == 5 || type == 51 || type == 61)
        character->eventValue = value;
}

void CharCliCharSetStatus(CharCliChar* character, uint32_t status) {
    const uint32_t old = character->m_status;
    const bool dying = !(old & CHAR_STATUS_DEAD) && (status & CHAR_STATUS_DEAD);
    const bool reviving = (old & CHAR_STATUS_DEAD) && !(status & CHAR_STATUS_DEAD);
    if (dying) {
        AgentStopMove(character->m_agent, 0);
        // Runs before m_status changes, because CharCliCharRotate would take its early exit for a
        // dead character and not stop the rotation.
        CharCliCharRotate(character, 0.0f);
    }
    if (!(old & CHAR_STATUS_STOPPED) && (status & CHAR_STATUS_STOPPED))
        AgentStopMove(character->m_agent, 0);
    character->m_status = status;
    // Armed with the new status: the living character turns again.
    if (reviving)
        IChBaseArmTurn(character);
}

// Returns false when IChBaseSkipNear leaves no point to walk to, and then nothing has changed. A
// stopped, held or dead character gives up control and still returns true.
bool CharCliCharMoveInDirection(CharCliChar* character, const CharCliPoint& start,
                                const float facing[2], const float displacement[2],
                                uint32_t moveType) {
    if ((character->m_status & CHAR_STATUS_STOPPED) || (character->m_flags & CHAR_FLAG_HELD) ||
        !IChBaseAlive(character)) {
        AgentReleaseControl(character->m_agent);
        return IChBaseMoveEnd(character);
    }
    PathPoint points[CHAR_TRACE_POINTS];
    uint32_t count = 0;
    MapQueryWalk(IChBasePathPoint(start), {displacement[0], displacement[1]}, false,
                 CHAR_TRACE_POINTS, &count, points);
    const uint32_t first = IChBaseSkipNear(start, points, count);
    if (first >= count)
        return false;
    const float dx = facing[0] - character->lastMoveDir[0];
    const float dy = facing[1] - character->lastMoveDir[1];
    // A squared difference of 0.0003 is a distance of about 0.017, roughly 1 degree between unit
    // vectors; smaller changes keep the stored facing and spare an AgentSetFacing. After a move to
    // a point lastMoveDir is zero, so a unit facing passes the test.
    if (dx * dx + dy * dy >= CHAR_FACING_EPSILON || moveType != character->lastMoveType) {
        character->lastMoveDir[0] = facing[0];
        character->lastMoveDir[1] = facing[1];
        character->lastMoveType = moveType;
        AgentSetFacing(character->m_agent, facing, moveType);
    }
    if (const float factor = CharCliMoveTypeFactor(moveType))
        character->moveSpeedFactor = factor;
    const PathPoint& target = points[first];
    float unit[2];
    IChBaseUnit(unit, target.x - start.x, target.y - start.y);
    const float along = unit[0] * character->lastMoveDir[0] + unit[1] * character->lastMoveDir[1];
    // The extra 0.01 lets a leg almost in line reach full speed: 0.995 + 0.01 is clamped to 1.
    const float speed =
        character->moveSpeedFactor * IChBaseClamp(along + 0.01f, CHAR_SPEED_FLOOR, 1.0f);
    ++character->moveSequence;
    // Mode 0 keeps CharCliCharOnTimer from setting facingDir to the velocity, which it does for
    // mode 1.
    character->moveMode = 0;
    AgentMove(character->m_agent, {target.x, target.y, target.plane, 0}, speed, 0,
              character->moveSequence);
    IChBaseFillPath(character, points + first + 1, count - first - 1);
    return IChBaseMoveEnd(character);
}

bool CharCliCharMoveToPoint(CharCliChar* character, const CharCliPoint& target) {
    AgentPoint position;
    AgentGetPosition(&position, character->m_agent);
    // Equal positions would give a zero vector, which CharCliCharTurnToFacing ignores; the old
    // facing stays instead.
    if (target.x != position.x || target.y != position.y) {
        IChBaseUnit(character->facingDir, target.x - position.x, target.y - position.y);
        IChBaseArmTurn(character);
    }
    IChBaseFacingChanged(character);
    if ((character->m_status & CHAR_STATUS_STOPPED) || (character->m_flags & CHAR_FLAG_HELD)) {
        AgentReleaseControl(character->m_agent);
        return IChBaseMoveEnd(character);
    }
    const CharCliPoint start = {position.x, position.y, position.plane, position.extra};
    const PathPoint from = IChBasePathPoint(start);
    if (MapQueryPathDistance(from, IChBasePathPoint(target), 1.0f, false) <= 1.0f)
        return IChBaseMoveEnd(character);
    PathPoint points[CHAR_TRACE_POINTS];
    uint32_t count = 0;
    MapQueryPath(from, IChBasePathPoint(target), CHAR_TRACE_LENGTH, CHAR_TRACE_POINTS, &count,
                 points);
    const uint32_t first = IChBaseSkipNear(start, points, count);
    if (first >= count)
        return false;
    ++character->moveSequence;
    // Zero switches off the slowdown in IChBaseMoveDone and makes the next directional move set
    // its facing anew.
    character->lastMoveDir[0] = character->lastMoveDir[1] = 0.0f;
    character->moveSpeedFactor = 1.0f;
    character->lastMoveType = 1;
    character->moveMode = 1;
    const PathPoint& next = points[first];
    AgentMove(character->m_agent, {next.x, next.y, next.plane, 0}, 1.0f, 1,
              character->moveSequence);
    IChBaseFillPath(character, points + first + 1, count - first - 1);
    return IChBaseMoveEnd(character);
}

// Also empties the queue and resets moveSequence, which CharCliCharStopMove leaves alone.
void CharCliCharStop(CharCliChar* character) {
    AgentReleaseControl(character->m_agent);
    IChBasePathEmpty(character);
    character->moveSequence = 0;
    IChBaseFacingChanged(character);
    if (character->m_flags & CHAR_FLAG_CONTROLLED)
        FrameBroadcast(UI_MSG_CONTROLLED_STOPPED, nullptr, nullptr);
}

// The turn itself waits for the timer and needs CHAR_FLAG_AUTO_FACE set by then. The direction
// needs no unit length, as only its angle is used.
void CharCliCharSetFacing(CharCliChar* character, const float direction[2]) {
    character->facingDir[0] = direction[0];
    character->facingDir[1] = direction[1];
    IChBaseArmTurn(character);
}

// The sign of input gives the direction and its size the share of CHAR_TURN_RATE: -0.5 turns at
// half rate with -AGENT_INVALID_COORD in place of a target angle. Input 0 stops the rotation and
// takes the current facing as the angle.
void CharCliCharRotate(CharCliChar* character, float input) {
    if (!IChBaseAlive(character) || (character->m_flags & CHAR_FLAG_HELD) ||
        !(character->m_flags & CHAR_FLAG_CONTROLLED)) {
        character->rotateInput = 0.0f;
        return;
    }
    if (character->m_flags & CHAR_FLAG_NO_TURN)
        return;
    character->rotateInput = input;
    float angle, fraction;
    if (input == 0.0f) {
        angle = IChBaseFacingAngle(character->m_agent);
        fraction = 1.0f;
        AgentStopRotate(character->m_agent, 0);
    } else if (input < 0.0f) {
        angle = -AGENT_INVALID_COORD;
        fraction = -input;
        AgentRotate(character->m_agent, angle, fraction * CHAR_TURN_RATE, 0);
    } else {
        angle = AGENT_INVALID_COORD;
        fraction = input;
        AgentRotate(character->m_agent, angle, fraction * CHAR_TURN_RATE, 0);
    }
    // Sends only while standing and only when the command differs from the last one sent, so
    // repeated equal input gives one message.
    if (!IChBaseMoves(character->m_agent) &&
        (angle != character->lastRotate[0] || fraction != character->lastRotate[1])) {
        CharMsgSendBuffCmd(angle, fraction);
        character->lastRotate[0] = angle;
        character->lastRotate[1] = fraction;
    }
}

void CharCliCharSetAutoFace(CharCliChar* character, bool flag) {
    if (!flag) {
        // A pending turn timer stays armed; CharCliCharTurnToFacing checks the flag when it fires.
        character->m_flags &= ~CHAR_FLAG_AUTO_FACE;
        return;
    }
    character->m_flags |= CHAR_FLAG_AUTO_FACE;
    if (!AvIsSuspended())
        IChBaseArmTurn(character);
}

void CharCliCharStopMove(CharCliChar* character) {
    AgentStopMove(character->m_agent, 0);
}

void CharCliCharOnTimer(CharCliChar* character) {
    const uint32_t now = AgentGetSyncTime();
    // The signed difference survives a wrap of the clock: now 5 and due 0xFFFFFFFB give 10, so the
    // timer is due.
    if ((character->timerBits & CHAR_TIMER_TURN) &&
        int32_t(now - character->timerDue[0]) >= 0) {
        // Cleared before the call, since IChBaseArmTurn ignores a bit still set and a retry would
        // be lost.
        character->timerBits &= ~CHAR_TIMER_TURN;
        CharCliCharTurnToFacing(character);
    }
    if ((character->timerBits & CHAR_TIMER_FACING) &&
        int32_t(now - character->timerDue[1]) >= 0) {
        character->timerBits &= ~CHAR_TIMER_FACING;
        ASSERT_MSG(character->m_flags & CHAR_FLAG_CONTROLLED, "m_flags & FLAG_CONTROLLED");
        // With mode 1 and a velocity, the wanted facing follows the motion and the watch is
        // renewed; once the motion ends, the timer keeps running until CHAR_FACING_WATCH_MS have
        // passed.
        if (IChBaseAlive(character) && character->moveMode == 1) {
            float velocity[2];
            AgentGetVelocity(velocity, character->m_agent);
            if (velocity[0] != 0.0f || velocity[1] != 0.0f) {
                character->facingDir[0] = velocity[0];
                character->facingDir[1] = velocity[1];
                IChBaseArmTurn(character);
                character->facingChangeTime = now;
            }
        }
        if (int32_t(now - character->facingChangeTime) < int32_t(CHAR_FACING_WATCH_MS))
            IChBaseArmFacing(character);
    }
    IChBaseTimerSchedule(character);
}

void CharCliCharTimer::OnTimer() {
    CharCliCharOnTimer(m_owner);
}

void CharCliCharTurnToFacing(CharCliChar* character) {
    ASSERT_MSG(character->m_flags & CHAR_FLAG_CONTROLLED, "m_flags & FLAG_CONTROLLED");
    if ((character->m_flags & CHAR_FLAG_NO_TURN) || !(character->m_flags & CHAR_FLAG_AUTO_FACE) ||
        (character->facingDir[0] == 0.0f && character->facingDir[1] == 0.0f))
        return;
    // Rotating by input or moving only postpones the turn. For dead or held characters
    // IChBaseArmTurn does nothing, and revival or release arms the timer.
    if (!IChBaseAlive(character) || (character->m_flags & CHAR_FLAG_HELD) ||
        character->rotateInput != 0.0f || IChBaseMoves(character->m_agent)) {
        IChBaseArmTurn(character);
        return;
    }
    const float angle = std::atan2(character->facingDir[1], character->facingDir[0]);
    float diff = angle - IChBaseFacingAngle(character->m_agent);
    // Brings the difference into -pi to pi so that the turn takes the short way: 3.0 - (-3.0) =
    // 6.0 becomes about -0.28.
    while (diff > CHAR_PI)
        diff -= 2 * CHAR_PI;
    while (diff < -CHAR_PI)
        diff += 2 * CHAR_PI;
    float fraction = std::fabs(diff) / CHAR_TURN_RATE;
    // Short turns are slowed to last half a time unit: a difference of 0.2 * CHAR_TURN_RATE gets
    // the fraction 0.4 and so takes 0.2 / 0.4 = 0.5. From 0.5 up the full rate applies.
    fraction = fraction < 0.5f ? fraction * 2 : 1.0f;
    // The fraction is doubled by now, so this skips differences under 0.05 * CHAR_TURN_RATE.
    if (fraction < CHAR_MIN_TURN_FRACTION)
        return;
    AgentRotate(character->m_agent, angle, fraction * CHAR_TURN_RATE, 0);
    CharMsgSendBuffCmd(angle, fraction);
    // Recorded so that CharCliCharRotate compares its next command with this one.
    character->lastRotate[0] = angle;
    character->lastRotate[1] = fraction;
}
