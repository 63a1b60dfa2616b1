// The agent layer: the engine's record of every moving thing the game server places
// on the map. Each agent lives twice: WORLD_SYNC follows the server's messages and
// ticks; WORLD_ASYNC runs ahead on the frame clock, obeys local commands at once and
// is what every query answers. Game modules see agents only through ids, these
// functions and the notifications their class factories' procedures receive.
// Everything runs on the game thread; the state lives in context slot 2.
#pragma once

#include <cstdint>
#include <limits>

struct MsgConn;

using AgentId = uint32_t; // the same in both worlds; 0 is never an agent

enum : uint32_t {
    WORLD_SYNC = 0,
    WORLD_ASYNC = 1,
    AGENT_WORLDS = 2,
};

// extra rides along with the point for map queries; messages always bring 0.
struct AgentPoint {
    float x, y;
    uint32_t plane;
    uint32_t extra;
};
static_assert(sizeof(AgentPoint) == 16);

constexpr float AGENT_INVALID_COORD = std::numeric_limits<float>::infinity();
inline AgentPoint AgentPointInvalid() {
    return {AGENT_INVALID_COORD, AGENT_INVALID_COORD, 0, 0};
}
// A point is valid when either coordinate differs from +infinity.
inline bool AgentPointIsValid(const AgentPoint& point) {
    return point.x != AGENT_INVALID_COORD || point.y != AGENT_INVALID_COORD;
}

// Definitions are numbered 1 .. AGENT_MAX_DEF_COUNT - 1.
constexpr uint32_t AGENT_MAX_DEF_COUNT = 9;
enum : uint32_t {
    KV_AGENTDEF_CHAR = 1,
    KV_AGENTDEF_GADGET = 2,
    KV_AGENTDEF_GADGET_PASSIVE = 3,
    KV_AGENTDEF_ITEM = 4,
    KV_AGENTDEF_CINEMATIC = 5,
};
// Extra spacing kept between two agents of one definition.
constexpr float AGENT_DEF_SEPARATION = 56.0f;

// Server flag bits of an agent.
enum : uint32_t {
    AGENT_FLAG_COLLIDE = 1,
    AGENT_FLAG_INVISIBLE = 2, // not found by proximity scans
    AGENT_FLAG_ROTATE_WHILE_MOVING = 4,
    AGENT_FLAG_IGNORE_BLOCKED_TARGET = 8,
};

constexpr uint32_t AGENT_FACING_MASK = 15;
constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
// Rotation rates are clamped into this range (radians per second).
constexpr float AGENT_MAX_ROTATION_RATE = 62.831856f;
constexpr float AGENT_MIN_ROTATION_RATE = 0.03141593f;

// Ids at or past this limit are refused: every per-id array grows to the id.
constexpr uint32_t AGENT_ID_LIMIT = 1u << 20;

enum : uint32_t {
    NOTIFY_CREATE = 0,
    NOTIFY_DESTROY = 1,
    NOTIFY_EVENT = 2,
    NOTIFY_TEAM = 3,
    NOTIFY_MOVE_STOPPED = 4,
    NOTIFY_MOVE_DONE = 5,
    NOTIFY_ROTATE_STOPPED = 6,
    NOTIFY_ROTATE_DONE = 7,
    NOTIFY_CODES = 8,
};

// What a module's procedure receives; the data members are the module's own
// per-agent objects as its factory returned them.
struct AgentNotify {
    uint32_t code;
    AgentId targetAgent;
    uint32_t targetDef;
    void* targetData;
    AgentId otherAgent; // 0: none
    uint32_t otherDef;
    void* otherData;
    uint32_t value;
};

using AgentNotifyFunc = void (*)(const AgentNotify& notify);
// Called once when the server creates an agent of the definition. Must set a
// procedure; the radii and masks arrive zeroed, and the first radius must stay 0.
using AgentClassFactoryFunc = void (*)(AgentId agent, uint32_t factoryParam, uint32_t extra,
                                       AgentNotifyFunc* notifyFunc, void** notifyData,
                                       float visibilityRadius[3],
                                       uint32_t visibilityDefMask[3]);

// Registers the layer's context procedures for slot 2 (once, at start-up).
void AgentContextRegister();

// One frame: scales elapsedMs by the lag behind the server, reconciles the
// asynchronous agents with the server's and runs their clock forward.
void AgentUpdate(uint32_t elapsedMs);
// Removes every agent of both worlds; with flush the destroy notifications are
// delivered and the records freed before it returns.
void AgentClearAll(bool flush);
void AgentRegisterDef(uint32_t agentDef, AgentClassFactoryFunc factory);
// The map's path data does not match the server's: its out-of-sync reports are mute.
void AgentSetPathingOutOfSync();

// Queries answer from WORLD_ASYNC; an unknown id is logged and answers zeros (the
// position: invalid).
void AgentGetFacing(float facing[2], AgentId agent);
// From WORLD_SYNC; false with 0 and null for an absent agent.
bool AgentGetDef(AgentId agent, uint32_t* agentDef, void** data);
void AgentGetPosition(AgentPoint* point, AgentId agent);
void AgentGetPosition2d(float position[2], AgentId agent);
uint32_t AgentGetTeamToken(AgentId agent);
void AgentGetVelocity(float velocity[2], AgentId agent);
// The record exists and is not being removed.
bool AgentIsValid(AgentId agent);
// The WORLD_SYNC clock in ms.
uint32_t AgentGetSyncTime();
// The game modules' own timers (classes derived from CAgentTimer, AgInt.h) run on that
// clock: scheduling sets the due time and (re)inserts the timer; unscheduling takes it out.
class CAgentTimer;
void AgTimerSchedule(CAgentTimer* timer, uint32_t dueMs);
void AgTimerUnschedule(CAgentTimer* timer);

// Local commands; WORLD_ASYNC obeys them at once. An unknown id is logged and ignored.
void AgentStopMove(AgentId agent, uint32_t value);
void AgentStopRotate(AgentId agent, uint32_t value);
void AgentSetFacing(AgentId agent, const float direction[2], uint32_t facingType);
void AgentMove(AgentId agent, const AgentPoint& target, float moveSpeed, uint32_t facingType,
               uint32_t value);
// targetAngle in [-PI, PI], or +-infinity to turn without end.
void AgentRotate(AgentId agent, float targetAngle, float rotationRate, uint32_t value);
void AgentReleaseControl(AgentId agent);
void AgentResyncAll();
// A game master's developer reset: every agent back to the server's state.
void AgentDevReset();

// The game connection the layer sends its messages on (null: none).
void AgentSetConnection(MsgConn* conn);
MsgConn* AgentGetConnection();

// x0, y0, x1, y1 of the loaded map; called before agents arrive. False (and logged)
// for a rectangle that is not finite, is inverted or is too large for the cell map.
bool AgentSetWorldRect(const float rect[4]);
