/*
 * Turns the server's unpacked agent messages into commands on the two records of each agent,
 * WORLD_SYNC and WORLD_ASYNC. A receive row pairs a field layout with a handler, and the handler
 * casts the data to the matching struct, so layout, struct and handler must change together.
 * Commands reach the synchronous record first; whether the asynchronous one follows depends on the
 * message, on the first result and sometimes on prediction. Command handlers finish by delivering
 * queued notifications. Handlers return 1 even for a message they reject.
 */
#include "Engine/Agent/AgentMsg.h"
#include "Engine/Agent/AgInt.h"

#include "Base/Rtl/Log.h"
#include "Net/Msg/MsgConn.h"

#include <cstring>
#include <iterator>

namespace {

// The unpacked messages: every field takes a 4-byte slot, vectors two.
struct AgMsgTick {
    uint32_t id, elapsedMs;
};
struct AgMsgClock {
    uint32_t id, time;
};
// Members follow the entries of s_agMsg20 one for one. Its 24 entries include five vectors, so 19
// single slots and 10 vector slots give 29 slots, the 116 bytes asserted below.
struct AgMsgCreate {
    uint32_t id, agent, factoryParam, def, flags;
    float position[2];
    uint32_t plane;
    float facing[2];
    uint32_t facingType;
    float maxSpeed, moveSpeed;
    uint32_t boundingRadius, teamToken, teamRadius; // f32 bits
    uint32_t timeStopMovement, timeStopRotation, timeUpdate, detourCount;
    float velocity[2];
    float targetPoint[2];
    uint32_t targetPlane, targetAgent;
    float segmentPoint[2];
    uint32_t segmentPlane;
};
static_assert(sizeof(AgMsgCreate) == 116);
struct AgMsgAgent {
    uint32_t id, agent;
};
// Shared by five messages (0x22, 0x23, 0x24, 0x26 and 0x2f); the handler decides what the value
// means.
struct AgMsgAgentValue {
    uint32_t id, agent, value;
};
struct AgMsgFacing {
    uint32_t id, agent;
    float direction[2];
    uint32_t facingType;
};
struct AgMsgSpeed {
    uint32_t id, agent;
    float speed;
};
// Serves both 0x29 and 0x2a. The shorter layout has no entry for targetAgent, so that member may
// be read only for 0x2a.
struct AgMsgMove {
    uint32_t id, agent;
    float target[2];
    uint32_t targetPlane, plane, targetAgent;
};
struct AgMsgMoveSpeed {
    uint32_t id, agent;
    float moveSpeed;
    uint32_t facingType;
};
struct AgMsgPosition {
    uint32_t id, agent;
    float position[2];
    uint32_t plane;
};
struct AgMsgRotate {
    uint32_t id, agent, targetAngle, rate; // f32 bits
};

// Reinterprets the bits without converting the number: 0x3f800000 becomes 1.0f, not 1065353216.0f.
// Copying the bytes avoids the aliasing rules a pointer cast would break.
float IAgMsgFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void IAgMsgReject(const char* op, AgentId agent, const char* problem) {
    LogMsg(LOG_ERROR, "%s (agent %u): %s", op, agent, problem);
}

// Ends every handler: the notifications queued meanwhile go out; the connection stays.
uint32_t IAgMsgDone() {
    AgentNotifyDeliver(AgentContextGet());
    return 1;
}

// Both records of the agent take the command: the synchronous one first, and the
// asynchronous one only when the server's record took it.
template <typename Cmd>
void IAgMsgBoth(Cmd cmd) {
    if (cmd(WORLD_SYNC))
        cmd(WORLD_ASYNC);
}

// As above, but the asynchronous record only when the client does not predict it.
template <typename Cmd>
void IAgMsgUnlessPredicted(AgentId agent, Cmd cmd) {
    // Prediction is looked up after the synchronous command succeeds, so the test sees any state
    // that command changed.
    if (cmd(WORLD_SYNC) && !AgentTrackIsPredicted(AgentContextGet(), agent))
        cmd(WORLD_ASYNC);
}

// Advances the synchronous clock by the server's step, then measures how far the asynchronous
// clock trails it. A difference from -10000 to 1000 is left in lagMs; anything outside that range
// is handled here at once and lagMs goes back to 0.
uint32_t IAgMsgOnTick(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgTick*>(data);
    // A step with the top bit set counts as negative, so 0x80000000 and above is dropped before
    // either clock moves.
    if (int32_t(msg->elapsedMs) < 0) {
        LogMsg(LOG_ERROR, "AgentMsgTick (elapsed %u): (int)message.time >= 0", msg->elapsedMs);
        return 1;
    }
    AgentContext* context = AgentContextGet();
    CAgentTimerQueue& sync = context->world[WORLD_SYNC].timerQueue;
    CAgentTimerQueue& async = context->world[WORLD_ASYNC].timerQueue;
    sync.Advance(msg->elapsedMs);
    // Unsigned subtraction followed by the signed cast keeps the difference right across a wrap:
    // synchronous 0x10 against asynchronous 0xfffffff0 gives 32.
    int32_t diff = int32_t(sync.GetTime() - async.GetTime());
    context->lagAccumMs = 0;
    context->lagMs = diff;
    // Example: 10001 ms ahead gives -10001. Advancing by 0x7fffffff wraps the difference to
    // 2147473648, so the next ordinary tick takes the branch below and brings the clocks level.
    if (diff < -10000) {
        // Far ahead: every pending event fires; the next tick jumps round the clock.
        async.Advance(0x7fffffff);
        context->lagMs = 0;
    } else if (diff > 1000) {
        // With the clocks at 5000 and 3800 the difference is 1200, so the asynchronous one catches
        // up in a single step and no lag remains. At 4500 the difference of 500 would stay in
        // lagMs.
        async.Advance(uint32_t(diff));
        context->lagMs = 0;
    }
    return IAgMsgDone();
}

uint32_t IAgMsgOnClock(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgClock*>(data);
    AgentContext* context = AgentContextGet();
    // The clock is replaced only while no notification waits; otherwise the message is dropped and
    // both clocks and the lag stay as they were.
    if (!AgentNotifyIsEmpty(context)) {
        LogMsg(LOG_ERROR, "AgentMsgClock (time %u): context->notifyQueue.IsEmpty()", msg->time);
        return 1;
    }
    // Both worlds get the same time below, so a lag measured between the old clocks no longer
    // applies.
    context->lagMs = 0;
    context->lagAccumMs = 0;
    for (AgentWorld& world : context->world)
        world.timerQueue.SetTime(msg->time);
    // History times belong to the old clock.
    for (AgentTrackState& state : context->track.states)
        state.history = nullptr;
    return IAgMsgDone();
}

// Copies the message into the creation record field by field. AgentCreate delivers the
// notifications itself, which is why IAgMsgDone is not called here.
uint32_t IAgMsgOnCreate(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgCreate*>(data);
    AgentCreateInfo info = {};
    info.agent = msg->agent;
    info.factoryParam = msg->factoryParam;
    info.def = msg->def;
    info.flags = msg->flags;
    // The message has no value for the fourth member of a point, so it is set to 0 here and in the
    // two points below.
    info.position = {msg->position[0], msg->position[1], msg->plane, 0};
    info.facing[0] = msg->facing[0];
    info.facing[1] = msg->facing[1];
    info.facingType = msg->facingType;
    info.maxSpeed = msg->maxSpeed;
    info.moveSpeed = msg->moveSpeed;
    // The two radii arrive as raw words and need their bits reinterpreted; teamToken between them
    // is passed on as an integer.
    info.boundingRadius = IAgMsgFloat(msg->boundingRadius);
    info.teamToken = msg->teamToken;
    info.teamRadius = IAgMsgFloat(msg->teamRadius);
    info.timeStopMovement = msg->timeStopMovement;
    info.timeStopRotation = msg->timeStopRotation;
    info.timeUpdate = msg->timeUpdate;
    info.detourCount = msg->detourCount;
    info.velocity[0] = msg->velocity[0];
    info.velocity[1] = msg->velocity[1];
    info.targetPoint = {msg->targetPoint[0], msg->targetPoint[1], msg->targetPlane, 0};
    info.targetAgent = msg->targetAgent;
    info.segmentPoint = {msg->segmentPoint[0], msg->segmentPoint[1], msg->segmentPlane, 0};
    AgentCreate(info); // delivers
    return 1;
}

uint32_t IAgMsgOnRemove(const void* data, void*) {
    AgentRemove(static_cast<const AgMsgAgent*>(data)->agent); // delivers
    return 1;
}

// Passes the event on without a lookup, and does not flush the notification queue here as the
// command handlers do.
uint32_t IAgMsgOnEvent(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgAgentValue*>(data);
    AgentPostEvent(msg->agent, msg->value);
    return 1;
}

// Compares the server's checksum with the synchronous record and only logs a mismatch; no state is
// corrected. The log is held back while pathingOutOfSync is set.
uint32_t IAgMsgOnChecksum(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgAgentValue*>(data);
    AgentContext* context = AgentContextGet();
    const CAgent* sync = AgentFind(context, WORLD_SYNC, msg->agent);
    if (!sync) {
        IAgMsgReject("AgentMsgChecksum", msg->agent, "Unknown agent");
        return 1;
    }
    // The checksum is the XOR of the raw bits of x, y, plane and both velocity parts. For x 1.0, y
    // 2.0, plane 3 and zero velocity it is 0x3f800000 ^ 0x40000000 ^ 3 = 0x7f800003. Bits are
    // compared, so even 0.0 against -0.0 is a mismatch.
    uint32_t words[5];
    std::memcpy(&words[0], &sync->m_point.x, 4);
    std::memcpy(&words[1], &sync->m_point.y, 4);
    words[2] = sync->m_point.plane;
    std::memcpy(&words[3], &sync->m_velocity[0], 4);
    std::memcpy(&words[4], &sync->m_velocity[1], 4);
    uint32_t checksum = words[0] ^ words[1] ^ words[2] ^ words[3] ^ words[4];
    if (checksum != msg->value && !context->pathingOutOfSync)
        LogMsg(LOG_ERROR, "Agent %u position out of sync with server", msg->agent);
    return 1;
}

uint32_t IAgMsgOnFactoryParam(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgAgentValue*>(data);
    AgentContext* context = AgentContextGet();
    CAgent* sync = AgentFind(context, WORLD_SYNC, msg->agent);
    CAgent* async = AgentFind(context, WORLD_ASYNC, msg->agent);
    // Both records must exist before either is written, so the parameter cannot end up changed in
    // one world only.
    if (!sync || !async) {
        IAgMsgReject("AgentMsgFactoryParam", msg->agent, "Unknown agent");
        return 1;
    }
    sync->m_factoryParam = async->m_factoryParam = msg->value;
    return 1;
}

uint32_t IAgMsgOnFacing(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgFacing*>(data);
    IAgMsgUnlessPredicted(msg->agent, [msg](uint32_t world) {
        return AgentCmdSetFacing(world, msg->agent, msg->direction, msg->facingType);
    });
    return IAgMsgDone();
}

uint32_t IAgMsgOnFlags(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgAgentValue*>(data);
    IAgMsgBoth([msg](uint32_t world) { return AgentCmdSetFlags(world, msg->agent, msg->value); });
    return IAgMsgDone();
}

uint32_t IAgMsgOnMaxSpeed(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgSpeed*>(data);
    IAgMsgBoth(
        [msg](uint32_t world) { return AgentCmdSetMaxSpeed(world, msg->agent, msg->speed); });
    return IAgMsgDone();
}

// Reaches the asynchronous record even when the client predicts the agent, unlike the stop of a
// rotation.
uint32_t IAgMsgOnStopMove(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgAgent*>(data);
    IAgMsgBoth([msg](uint32_t world) { return AgentCmdStopMove(world, msg->agent); });
    return IAgMsgDone();
}

// Commands the synchronous record only; the asynchronous one is not touched here, whether
// predicted or not.
uint32_t IAgMsgOnMove(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgMove*>(data);
    AgentPoint target = {msg->target[0], msg->target[1], msg->targetPlane, 0};
    // For 0x29 the layout fills 24 of the struct's 28 bytes, so targetAgent is replaced by 0
    // instead of being read.
    uint32_t targetAgent = msg->id == 0x2a ? msg->targetAgent : 0;
    AgentCmdMoveTo(WORLD_SYNC, msg->agent, target, targetAgent, msg->plane);
    return IAgMsgDone();
}

// Like a move, this goes to the synchronous record alone.
uint32_t IAgMsgOnMoveSpeed(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgMoveSpeed*>(data);
    AgentCmdSetMoveSpeed(WORLD_SYNC, msg->agent, msg->moveSpeed, msg->facingType);
    return IAgMsgDone();
}

uint32_t IAgMsgOnPosition(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgPosition*>(data);
    AgentContext* context = AgentContextGet();
    AgentPoint point = {msg->position[0], msg->position[1], msg->plane, 0};
    // The lookup comes before the release, so a message for an unknown agent leaves the tracking
    // alone.
    if (!AgentFind(context, WORLD_SYNC, msg->agent)) {
        IAgMsgReject("AgentMsgPosition", msg->agent, "Unknown agent");
        return 1;
    }
    // Tracking is released before either record is moved, and the position then goes to both
    // without a prediction test.
    AgentTrackRelease(context, msg->agent);
    IAgMsgBoth(
        [msg, &point](uint32_t world) { return AgentCmdSetPosition(world, msg->agent, point); });
    return IAgMsgDone();
}

uint32_t IAgMsgOnStopRotate(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgAgent*>(data);
    IAgMsgUnlessPredicted(msg->agent,
                          [msg](uint32_t world) { return AgentCmdStopRotate(world, msg->agent); });
    return IAgMsgDone();
}

uint32_t IAgMsgOnRotate(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgRotate*>(data);
    // Angle and rate travel as raw words, so they are turned into floats once and captured by
    // value for both worlds.
    float angle = IAgMsgFloat(msg->targetAngle), rate = IAgMsgFloat(msg->rate);
    IAgMsgUnlessPredicted(msg->agent, [msg, angle, rate](uint32_t world) {
        return AgentCmdRotate(world, msg->agent, angle, rate);
    });
    return IAgMsgDone();
}

uint32_t IAgMsgOnTeamToken(const void* data, void*) {
    const auto* msg = static_cast<const AgMsgAgentValue*>(data);
    IAgMsgBoth(
        [msg](uint32_t world) { return AgentCmdSetTeamToken(world, msg->agent, msg->value); });
    return IAgMsgDone();
}

constexpr uint32_t s_agMsgTicksLost[] = {AGENT_MSG_TICKS_LOST};
constexpr uint32_t s_agMsgTicksBack[] = {AGENT_MSG_TICKS_BACK};
const MsgSendDef s_agMsgSend[] = {
    {s_agMsgTicksLost, 1},
    {s_agMsgTicksBack, 1},
};

// Each layout starts with its message id, followed by one entry per struct field in order. A
// vector is one entry but fills two slots, so entry counts and struct sizes differ: s_agMsg29 has
// five entries and fills six slots.
constexpr uint32_t s_agMsg1e[] = {0x1e, 0x404};
constexpr uint32_t s_agMsg1f[] = {0x1f, 0x404};
constexpr uint32_t s_agMsg20[] = {0x20,  0x404, 0x404, 0x104, 0x104, 0x12,  0x204, 0x2,
                                  0x104, 0x21,  0x1,   0x404, 0x404, 0x404, 0x404, 0x404,
                                  0x404, 0x404, 0x2,   0x12,  0x204, 0x404, 0x12,  0x204};
constexpr uint32_t s_agMsg21[] = {0x21, 0x404};
constexpr uint32_t s_agMsg22[] = {0x22, 0x404, 0x404};
constexpr uint32_t s_agMsg23[] = {0x23, 0x404, 0x404};
constexpr uint32_t s_agMsg24[] = {0x24, 0x404, 0x404};
constexpr uint32_t s_agMsg25[] = {0x25, 0x404, 0x2, 0x104};
constexpr uint32_t s_agMsg26[] = {0x26, 0x404, 0x104};
constexpr uint32_t s_agMsg27[] = {0x27, 0x404, 0x21};
constexpr uint32_t s_agMsg28[] = {0x28, 0x404};
constexpr uint32_t s_agMsg29[] = {0x29, 0x404, 0x12, 0x204, 0x204};
constexpr uint32_t s_agMsg2a[] = {0x2a, 0x404, 0x12, 0x204, 0x204, 0x404};
constexpr uint32_t s_agMsg2b[] = {0x2b, 0x404, 0x1, 0x104};
constexpr uint32_t s_agMsg2c[] = {0x2c, 0x404, 0x12, 0x204};
constexpr uint32_t s_agMsg2d[] = {0x2d, 0x404};
constexpr uint32_t s_agMsg2e[] = {0x2e, 0x404, 0x404, 0x404};
constexpr uint32_t s_agMsg2f[] = {0x2f, 0x404, 0x404};

// The size is taken from the array itself, so the macro needs the array's name and not a pointer
// to it.
#define AG_MSG_ROW(cmds, proc) {cmds, uint32_t(std::size(cmds)), proc}
// Rows run in id order from 0x1e to 0x2f, with 0x29 and 0x2a sharing one handler.
const MsgRecvDef s_agMsgRecv[] = {
    AG_MSG_ROW(s_agMsg1e, IAgMsgOnTick),        AG_MSG_ROW(s_agMsg1f, IAgMsgOnClock),
    AG_MSG_ROW(s_agMsg20, IAgMsgOnCreate),      AG_MSG_ROW(s_agMsg21, IAgMsgOnRemove),
    AG_MSG_ROW(s_agMsg22, IAgMsgOnEvent),       AG_MSG_ROW(s_agMsg23, IAgMsgOnChecksum),
    AG_MSG_ROW(s_agMsg24, IAgMsgOnFactoryParam), AG_MSG_ROW(s_agMsg25, IAgMsgOnFacing),
    AG_MSG_ROW(s_agMsg26, IAgMsgOnFlags),       AG_MSG_ROW(s_agMsg27, IAgMsgOnMaxSpeed),
    AG_MSG_ROW(s_agMsg28, IAgMsgOnStopMove),    AG_MSG_ROW(s_agMsg29, IAgMsgOnMove),
    AG_MSG_ROW(s_agMsg2a, IAgMsgOnMove),        AG_MSG_ROW(s_agMsg2b, IAgMsgOnMoveSpeed),
    AG_MSG_ROW(s_agMsg2c, IAgMsgOnPosition),    AG_MSG_ROW(s_agMsg2d, IAgMsgOnStopRotate),
    AG_MSG_ROW(s_agMsg2e, IAgMsgOnRotate),      AG_MSG_ROW(s_agMsg2f, IAgMsgOnTeamToken),
};
#undef AG_MSG_ROW
// 0x2f - 0x1e + 1 gives 18 rows. The check catches a missing or extra row, but not two rows
// swapped or a layout paired with the wrong handler.
static_assert(std::size(s_agMsgRecv) == AGENT_MSG_RECV_LAST - AGENT_MSG_RECV_FIRST + 1);

} // namespace

// The count is written without a null test, so the caller must pass a valid pointer. The table is
// static and stays valid after the call.
const MsgSendDef* AgentMsgGetSendDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_agMsgSend));
    return s_agMsgSend;
}

const MsgRecvDef* AgentMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_agMsgRecv));
    return s_agMsgRecv;
}

void AgentMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_agMsgSend, uint32_t(std::size(s_agMsgSend)),
                       s_agMsgRecv, uint32_t(std::size(s_agMsgRecv)));
}

void AgentMsgSend(MsgConn* conn, uint32_t id) {
    // The id word is the whole message, 4 bytes, which matches the single-entry send layouts; a
    // message with fields cannot go through here.
    MsgConnSend(conn, sizeof(id), &id);
}
