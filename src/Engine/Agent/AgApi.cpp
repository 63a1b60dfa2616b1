/*
 * Creates, commands, queries and removes agents for the server and for local callers, and owns the
 * lifetime of the AgentContext they share. An agent is a pair of CAgent records under one id, one
 * in WORLD_SYNC and one in WORLD_ASYNC, made by AgentCreate and freed together by AgentFree.
 * AgentCmd functions take the world to act on, log bad input and return false; local calls such as
 * AgentMove use the WORLD_ASYNC record and check arguments by assertion. AgentRegisterDef and
 * AgentSetWorldRect must run before AgentCreate accepts an agent, and the rectangle cannot change
 * while a record exists.
 */
#include "Engine/Agent/AgInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <cmath>
#include <initializer_list>
#include <cstring>
#include <new>

namespace {

// Server data that breaks a rule is reported this way and dropped.
void IAgApiReject(const char* op, AgentId agent, const char* problem) {
    LogMsg(LOG_ERROR, "%s (agent %u): %s", op, agent, problem);
}

// Adapter for the timer queues, which hand back an untyped parameter; it must be the context given
// to SetDeliverProc in AgentContextCreate.
void IAgApiDeliver(void* param) {
    AgentNotifyDeliver(static_cast<AgentContext*>(param));
}

// Returns void* to fit the property slot's create procedure. Both worlds' timer queues keep the
// context's address as their parameter, so the context must not move until AgentContextDestroy.
void* AgentContextCreate() {
    // Built in place on MemAlloc memory, so it has to be ended by an explicit destructor call and
    // MemFree, not by delete. The CAgent records follow the same pattern.
    auto* context = new (MemAlloc(sizeof(AgentContext))) AgentContext;
    for (AgentWorld& world : context->world)
        world.timerQueue.SetDeliverProc(IAgApiDeliver, context);
    return context;
}

void AgentContextDestroy(void* value) {
    auto* context = static_cast<AgentContext*>(value);
    // Records go first, then the tracking data, then the context, because the first two are
    // reached through the context. The records are freed directly here, so they need not be marked
    // as destroying, as AgentFree demands.
    for (AgentWorld& world : context->world) {
        for (CAgent*& agent : world.agentArray) {
            if (!agent)
                continue;
            agent->~CAgent();
            MemFree(agent);
            agent = nullptr;
        }
    }
    AgentTrackFree(context);
    context->~AgentContext();
    MemFree(context);
}

// The WORLD_ASYNC record a local call names; an unknown id is reported.
CAgent* IAgApiAsync(const char* op, AgentId agent) {
    CAgent* record = AgentFind(AgentContextGet(), WORLD_ASYNC, agent);
    if (!record)
        IAgApiReject(op, agent, "Unknown agent");
    return record;
}

// As above, for a command that needs the agent placed in the world.
CAgent* IAgApiPlaced(const char* op, AgentId agent) {
    CAgent* record = IAgApiAsync(op, agent);
    if (record && !record->IsInWorld()) {
        IAgApiReject(op, agent, "Agent not in the world");
        return nullptr;
    }
    return record;
}

bool IAgApiFinite(float value) {
    return std::isfinite(value);
}

bool IAgApiPointFinite(const AgentPoint& point) {
    return IAgApiFinite(point.x) && IAgApiFinite(point.y);
}

// The problem with the creation fields, or null.
const char* IAgApiCheckCreate(const AgentContext* context, const AgentCreateInfo& info) {
    // The order of the checks matters: the definition's range is tested before it indexes
    // context->def, and worldSet before worldDims is used. The first problem found is the one
    // reported.
    if (!info.agent)
        return "Invalid agent";
    if (info.agent >= AGENT_ID_LIMIT)
        return "Agent id past the limit";
    if (!info.def || info.def >= AGENT_MAX_DEF_COUNT)
        return "Invalid definition";
    if (!context->def[info.def].classFactoryFunc)
        return "Definition without a class factory";
    // A record in either world blocks the id. One that is being destroyed still sits in its slot,
    // so an id can be used again only after AgentFree has emptied both slots.
    if (AgentFind(context, WORLD_SYNC, info.agent) || AgentFind(context, WORLD_ASYNC, info.agent))
        return "Agent already exists";
    // The caller's flags are copied whole into m_flags, so bits of this mask must be kept out
    // here.
    if (info.flags & INTERNAL_FLAGS_KEPT)
        return "Invalid flags";
    if (info.facingType & ~AGENT_FACING_MASK)
        return "Invalid facing type";
    if (!context->worldSet)
        return "No world rectangle";
    if (!IAgApiPointFinite(info.position))
        return "Invalid position";
    if (!AgentIsInsideWorld(context, info.position.x, info.position.y))
        return "Position outside the world";
    if (!IAgApiFinite(info.facing[0]) || !IAgApiFinite(info.facing[1]) ||
        !IAgApiFinite(info.maxSpeed) || !IAgApiFinite(info.moveSpeed) ||
        !IAgApiFinite(info.boundingRadius) || !IAgApiFinite(info.teamRadius))
        return "Non-finite value";
    if (info.maxSpeed < 0)
        return "Negative speed";
    // Both ends of the range are allowed. Written as a negated range test, it would refuse a NaN
    // as well.
    if (!(info.moveSpeed >= AGENT_MIN_MOVE_SPEED && info.moveSpeed <= AGENT_MAX_MOVE_SPEED))
        return "Move speed out of range";
    if (info.boundingRadius < 0)
        return "Negative radius";
    if (!(info.teamRadius <= info.boundingRadius))
        return "m_teamRadius <= m_boundingRadius";
    // The movement fields count only with a stop time: IAgApiCreateIn ignores them when it is 0,
    // so whatever they hold then is accepted.
    if (info.timeStopMovement) {
        if (!IAgApiFinite(info.velocity[0]) || !IAgApiFinite(info.velocity[1]))
            return "Non-finite value";
        if (!IAgApiPointFinite(info.targetPoint) || !IAgApiPointFinite(info.segmentPoint) ||
            !AgentIsInsideWorld(context, info.targetPoint.x, info.targetPoint.y) ||
            !AgentIsInsideWorld(context, info.segmentPoint.x, info.segmentPoint.y))
            return "Move target outside the world";
        if (info.targetAgent >= AGENT_ID_LIMIT)
            return "Target agent id past the limit";
    }
    return nullptr;
}

// Makes the slot for an id exist, with null in the new slots, since AgentFind reads null as "no
// such agent". With 4 slots and id 6 the array grows to 7, and slots 4, 5 and 6 are cleared (3
// pointers). An id already covered changes nothing.
void IAgApiGrow(TArray<CAgent*>* array, AgentId agent) {
    uint32_t old = array->Count();
    if (agent < old)
        return;
    array->SetCount(agent + 1);
    std::memset(array->Ptr() + old, 0, sizeof(CAgent*) * (agent + 1 - old));
}

// Builds one world's record: fields first, then the array slot, then the notification entry
// (WORLD_SYNC), and last the placing in cells and the events. The info must have passed
// IAgApiCheckCreate, as nothing is checked again apart from the assertions.
void IAgApiCreateIn(AgentContext* context, const AgentCreateInfo& info, uint32_t w) {
    AgentWorld& world = context->world[w];
    uint32_t now = world.timerQueue.GetTime();
    // How far this world's clock is from the sync clock, in wrapping arithmetic, so it may be
    // behind as well as ahead. With sync at 5000 and this world at 5200 the shift is 200, and a
    // stop time of 5600 becomes 5800; at 4900 it becomes 5500. For WORLD_SYNC the shift is 0.
    uint32_t shift = now - context->world[WORLD_SYNC].timerQueue.GetTime();
    auto convert = [shift](uint32_t time) -> uint32_t {
        // Zero means "no stop time" and must stay zero. A real time that wraps to exactly 0
        // becomes 1 below, or it would read as none.
        if (!time)
            return 0;
        time += shift;
        return time ? time : 1;
    };
    auto* agent = new (MemAlloc(sizeof(CAgent))) CAgent(info.agent, w);
    agent->m_def = info.def;
    agent->m_factoryParam = info.factoryParam;
    agent->m_flags = info.flags;
    agent->m_maxSpeed = info.maxSpeed;
    agent->m_moveSpeed = info.moveSpeed;
    agent->m_facing[0] = info.facing[0];
    agent->m_facing[1] = info.facing[1];
    agent->m_facingType = info.facingType;
    agent->m_boundingRadius = info.boundingRadius;
    agent->m_teamToken = info.teamToken;
    agent->m_teamRadius = info.teamRadius;
    agent->m_timeUpdate = info.timeUpdate;
    // Equal edges make an empty rectangle, which CellUpdate takes as "linked nowhere"; its first
    // call below then links the agent from nothing.
    const AgentCellRect& dims = world.cellMap.GetDims();
    for (AgentCellRect& rect : agent->m_cellRect)
        rect = {dims.x0, dims.y0, dims.x0, dims.y0};
    IAgApiGrow(&world.agentArray, info.agent);
    ASSERT_MSG(!world.agentArray[info.agent], "!array[agent]");
    world.agentArray[info.agent] = agent;
    // Runs once for each world's record, matched by AgentTrackDropRecord in AgentFree.
    AgentTrackAddRecord(context, info.agent);

    // The class factory runs once per agent, during the sync pass, and its entry serves the id in
    // both worlds. At that moment the async record does not exist yet and the sync one is not
    // placed, so a factory that calls AgentIsValid on its own agent gets false, while AgentGetDef
    // already finds the definition.
    if (w == WORLD_SYNC) {
        AgentNotifyFunc func = nullptr;
        void* data = nullptr;
        float radius[3] = {};
        uint32_t mask[3] = {};
        context->def[info.def].classFactoryFunc(info.agent, info.factoryParam, 0, &func, &data,
                                                radius, mask);
        ASSERT_MSG(!radius[2], "!visibilityRadius[arrsize(m_visibilityRadius)]");
        ASSERT_MSG(!radius[0], "context->contextType.IsServer() || !visibilityRadius[0]");
        ASSERT_MSG(func, "func");
        // The entry has to be registered before the post below, so that NOTIFY_CREATE has a
        // receiver.
        AgentNotifyRegister(context, info.agent, func, data);
        AgentNotifyPost(context, NOTIFY_CREATE, info.agent, 0, agent->m_createValue);
    }

    // Must be set before CellUpdate, which links no cells for a record that is not in the world.
    agent->m_flags |= INTERNAL_FLAG_IN_WORLD;
    agent->m_point = agent->m_lastValidPoint = {info.position.x, info.position.y,
                                                info.position.plane, 0};
    if (info.timeStopMovement) {
        agent->m_timeStopMovement = convert(info.timeStopMovement);
        agent->m_detourCount = info.detourCount;
        agent->m_velocity[0] = info.velocity[0];
        agent->m_velocity[1] = info.velocity[1];
        agent->m_segmentPoint = info.segmentPoint;
        agent->m_targetPoint = info.targetPoint;
        agent->m_targetAgent = info.targetAgent;
        // A segment that ends elsewhere than the target means the agent is on its way round
        // something. The plane counts too: the same x and y on another plane still sets the detour
        // flag.
        const AgentPoint& s = info.segmentPoint;
        const AgentPoint& t = info.targetPoint;
        if (s.x != t.x || s.y != t.y || s.plane != t.plane)
            agent->m_flags |= INTERNAL_FLAG_DETOUR;
    }
    if (info.timeStopRotation)
        agent->m_timeStopRotation = convert(info.timeStopRotation);

    AgentNearTouch(agent);
    // The agent is linked where it is now, which for one already moving may differ from the
    // position in the info.
    AgentPoint point = agent->PositionAt(now);
    agent->CellUpdate(now, point);
    // Marks the obstacle and contact events as due at once, so the first search for both is left
    // to the scheduled pass, which replaces these with real times.
    agent->m_timeObstacleEvent = now;
    agent->m_timeRadiusEvent = now;
    AgentNearPending(agent);
    // Lets moving agents nearby notice the newcomer by bringing their contact events forward. It
    // searches by m_cellRect, so it must follow CellUpdate.
    agent->ReviseOthers(now, point, true, false);
    agent->ScheduleNext(now);
}

} // namespace

// Creates the context on first use, so callers get a usable pointer without an explicit setup
// call. Code that must not bring a context into being asks PropGet instead, as AgentGetConnection
// does.
AgentContext* AgentContextGet() {
    auto* context = static_cast<AgentContext*>(PropGet(PROP_SLOT_AGENT));
    if (!context) {
        context = static_cast<AgentContext*>(AgentContextCreate());
        PropSet(PROP_SLOT_AGENT, context);
    }
    return context;
}

// A plain index into the world's array; ids past its end give null. Records being destroyed are
// returned too, so callers that care must test IsDestroying. Id 0 has no record because creation
// refuses it. The world index is not checked here.
CAgent* AgentFind(const AgentContext* context, uint32_t world, AgentId agent) {
    const TArray<CAgent*>& array = context->world[world].agentArray;
    return agent < array.Count() ? array[agent] : nullptr;
}

// All four edges count as inside, and a NaN coordinate fails the comparisons and counts as
// outside. The bounds already include the margin added by AgentSetWorldRect.
bool AgentIsInsideWorld(const AgentContext* context, float x, float y) {
    const float* dims = context->worldDims;
    return x >= dims[0] && y >= dims[1] && x <= dims[2] && y <= dims[3];
}

// Ends an agent in both worlds at once. Both records must exist, be marked as destroying and have
// left the world; the assertions hold the caller to that.
void AgentFree(AgentContext* context, AgentId agent) {
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
        CAgent* record = AgentFind(context, w, agent);
        ASSERT_MSG(record, "agentPtr");
        ASSERT_MSG(record->m_flags & INTERNAL_FLAG_DESTROYING,
                   "m_flags & INTERNAL_FLAG_DESTROYING");
        ASSERT_MSG(!(record->m_flags & INTERNAL_FLAG_IN_WORLD),
                   "!(m_flags & INTERNAL_FLAG_IN_WORLD)");
        AgentNotifyClear(context, agent);
        // The slot is emptied before the record is destroyed, so a lookup made during the
        // remaining steps no longer finds it.
        context->world[w].agentArray[agent] = nullptr;
        AgentNearDrop(context);
        AgentTrackDropRecord(context, agent);
        record->~CAgent();
        MemFree(record);
    }
}

// A refused request changes no world: all checks come before the first record is made.
bool AgentCreate(const AgentCreateInfo& info) {
    AgentContext* context = AgentContextGet();
    if (const char* problem = IAgApiCheckCreate(context, info)) {
        IAgApiReject("AgentCreate", info.agent, problem);
        return false;
    }
    // Sync comes first because that pass runs the class factory and registers the notification
    // entry for the id.
    IAgApiCreateIn(context, info, WORLD_SYNC);
    IAgApiCreateIn(context, info, WORLD_ASYNC);
    // Delivered only after both records stand, so a handler of NOTIFY_CREATE can already use the
    // local calls, which look in WORLD_ASYNC.
    AgentNotifyDeliver(context);
    return true;
}

// Starts the removal in both worlds and changes neither if one record is missing. The slots are
// emptied later, by AgentFree.
bool AgentRemove(AgentId agent) {
    AgentContext* context = AgentContextGet();
    CAgent* sync = AgentFind(context, WORLD_SYNC, agent);
    CAgent* async = AgentFind(context, WORLD_ASYNC, agent);
    if (!sync || !async) {
        IAgApiReject("AgentRemove", agent, "Unknown agent");
        return false;
    }
    sync->Remove();
    async->Remove();
    AgentNotifyDeliver(context);
    return true;
}

void AgentPostEvent(AgentId agent, uint32_t value) {
    // Id 0 addresses all agents: it clears them without a flush, and the value is ignored.
    if (!agent) {
        AgentClearAll(false);
        return;
    }
    AgentContext* context = AgentContextGet();
    // An unknown id is dropped silently here, unlike in the commands, which log it.
    if (!AgentFind(context, WORLD_SYNC, agent))
        return;
    AgentNotifyPost(context, NOTIFY_EVENT, agent, agent, value);
    AgentNotifyDeliver(context);
}

namespace {

// The record a server command names in the world, placed in it; else logged and null.
CAgent* IAgApiCmdAgent(const char* op, uint32_t world, AgentId agent) {
    // The world comes from the caller and is used as an index by AgentFind, which does not check
    // it.
    ASSERT_MSG(world < AGENT_WORLDS, "world < AGENT_WORLDS");
    CAgent* record = AgentFind(AgentContextGet(), world, agent);
    if (!record) {
        IAgApiReject(op, agent, "Unknown agent");
        return nullptr;
    }
    if (!record->IsInWorld()) {
        IAgApiReject(op, agent, "Agent not in the world");
        return nullptr;
    }
    return record;
}

// The problem with a point the server sends, or null.
const char* IAgApiCheckPoint(const AgentPoint& point) {
    if (!IAgApiPointFinite(point))
        return "Invalid position";
    if (!AgentIsInsideWorld(AgentContextGet(), point.x, point.y))
        return "Position outside the world";
    return nullptr;
}

// Turns a problem text into a result: true when there is none, otherwise it logs the text and
// returns false. Callers test the record first, so a command for an unknown agent is logged once
// and not a second time for its arguments.
bool IAgApiCmdCheck(const char* op, AgentId agent, const char* problem) {
    if (problem)
        IAgApiReject(op, agent, problem);
    return !problem;
}

} // namespace

bool AgentCmdSetFacing(uint32_t world, AgentId agent, const float direction[2],
                       uint32_t facingType) {
    CAgent* record = IAgApiCmdAgent("AgentCmdSetFacing", world, agent);
    const char* problem = !IAgApiFinite(direction[0]) || !IAgApiFinite(direction[1])
                              ? "Non-finite value"
                          : facingType & ~AGENT_FACING_MASK ? "Invalid facing type"
                                                            : nullptr;
    if (!record || !IAgApiCmdCheck("AgentCmdSetFacing", agent, problem))
        return false;
    record->BringUpToDate();
    record->ApplyFacing(direction[0], direction[1], facingType);
    return true;
}

bool AgentCmdSetFlags(uint32_t world, AgentId agent, uint32_t flags) {
    CAgent* record = IAgApiCmdAgent("AgentCmdSetFlags", world, agent);
    if (!record)
        return false;
    // Only a standing agent may appear or vanish: it is relinked where it stands.
    bool visibilityChanges = (record->m_flags ^ flags) & AGENT_FLAG_INVISIBLE;
    // The XOR leaves the invisible bit set only where old and new flags differ, so a moving agent
    // may still change its other flags.
    if (!IAgApiCmdCheck("AgentCmdSetFlags", agent,
                        visibilityChanges && record->IsMoving() ? "!IsMoving()" : nullptr))
        return false;
    record->SetFlags(flags);
    return true;
}

bool AgentCmdSetMaxSpeed(uint32_t world, AgentId agent, float maxSpeed) {
    CAgent* record = IAgApiCmdAgent("AgentCmdSetMaxSpeed", world, agent);
    // The finite test has to come first: NaN < 0 is false, so the sign test alone would let a NaN
    // through. Zero is allowed.
    const char* problem = !IAgApiFinite(maxSpeed) ? "Non-finite value"
                          : maxSpeed < 0          ? "maxSpeed >= 0"
                                                  : nullptr;
    if (!record || !IAgApiCmdCheck("AgentCmdSetMaxSpeed", agent, problem))
        return false;
    record->SetMaxSpeed(maxSpeed);
    return true;
}

bool AgentCmdStopMove(uint32_t world, AgentId agent) {
    CAgent* record = IAgApiCmdAgent("AgentCmdStopMove", world, agent);
    if (!record)
        return false;
    record->StopMovement();
    return true;
}

bool AgentCmdMoveTo(uint32_t world, AgentId agent, const AgentPoint& target, AgentId targetAgent,
                    uint32_t plane) {
    CAgent* record = IAgApiCmdAgent("AgentCmdMoveTo", world, agent);
    if (!record || !IAgApiCmdCheck("AgentCmdMoveTo", agent, IAgApiCheckPoint(target)))
        return false;
    // The point is rebuilt with its last field set to 0, so whatever the command carried there is
    // not passed on.
    record->MoveTo({target.x, target.y, target.plane, 0}, targetAgent, plane);
    return true;
}

bool AgentCmdSetMoveSpeed(uint32_t world, AgentId agent, float moveSpeed, uint32_t facingType) {
    CAgent* record = IAgApiCmdAgent("AgentCmdSetMoveSpeed", world, agent);
    const char* problem =
        !IAgApiFinite(moveSpeed) ? "Non-finite value"
        : !(moveSpeed >= AGENT_MIN_MOVE_SPEED && moveSpeed <= AGENT_MAX_MOVE_SPEED)
            ? "Move speed out of range"
        : facingType & ~AGENT_FACING_MASK ? "Invalid facing type"
                                          : nullptr;
    if (!record || !IAgApiCmdCheck("AgentCmdSetMoveSpeed", agent, problem))
        return false;
    record->SetMoveSpeed(moveSpeed, facingType);
    return true;
}

bool AgentCmdSetPosition(uint32_t world, AgentId agent, const AgentPoint& point) {
    CAgent* record = IAgApiCmdAgent("AgentCmdSetPosition", world, agent);
    if (!record || !IAgApiCmdCheck("AgentCmdSetPosition", agent, IAgApiCheckPoint(point)))
        return false;
    record->SetPosition({point.x, point.y, point.plane, 0});
    return true;
}

bool AgentCmdStopRotate(uint32_t world, AgentId agent) {
    CAgent* record = IAgApiCmdAgent("AgentCmdStopRotate", world, agent);
    if (!record)
        return false;
    record->StopRotation();
    return true;
}

bool AgentCmdRotate(uint32_t world, AgentId agent, float targetAngle, float rate) {
    CAgent* record = IAgApiCmdAgent("AgentCmdRotate", world, agent);
    // An infinite angle of either sign is accepted besides the range from -AGENT_PI to AGENT_PI.
    // NaN fails both tests and is refused.
    bool angleOk = std::isinf(targetAngle) || (targetAngle >= -AGENT_PI && targetAngle <= AGENT_PI);
    // The negated form refuses NaN, infinity, zero and negative rates. An accepted rate is passed
    // on as it is, whereas AgentRotate clamps its rate.
    const char* problem = !angleOk                              ? "Target angle out of range"
                          : !(IAgApiFinite(rate) && rate > 0)   ? "rotationRate > 0"
                                                                : nullptr;
    if (!record || !IAgApiCmdCheck("AgentCmdRotate", agent, problem))
        return false;
    record->Rotate(targetAngle, rate);
    return true;
}

bool AgentCmdSetTeamToken(uint32_t world, AgentId agent, uint32_t token) {
    CAgent* record = IAgApiCmdAgent("AgentCmdSetTeamToken", world, agent);
    if (!record)
        return false;
    record->SetTeamToken(token);
    return true;
}

bool AgentIsPathingOutOfSync() {
    return AgentContextGet()->pathingOutOfSync != 0;
}

// Runs one step of local time. Rate and tracking work come before the async clock advances, and
// notifications left in the queue are delivered at the end.
void AgentUpdate(uint32_t elapsedMs) {
    // Catches a negative difference passed as unsigned: -1 arrives as 4294967295, which is
    // negative again after the cast.
    ASSERT_MSG(int32_t(elapsedMs) >= 0, "(int)elapsedMs >= 0");
    AgentContext* context = AgentContextGet();
    // Passed by address: the rate step may change the elapsed time, and the async clock advances
    // by what it leaves.
    AgentRateUpdate(context, &elapsedMs);
    AgentTrackUpdate(context);
    context->world[WORLD_ASYNC].timerQueue.Advance(elapsedMs);
    AgentNotifyDeliver(context);
}

// Removes the agents of both worlds. With flush, an update of 0 ms runs before the removal and
// another after it, the second while apiClearing is still raised.
void AgentClearAll(bool flush) {
    AgentContext* context = AgentContextGet();
    if (flush)
        AgentUpdate(0);
    // A counter, not a flag, so a nested clear does not end the outer one's state when it returns.
    ++context->apiClearing;
    for (uint32_t w : {WORLD_SYNC, WORLD_ASYNC}) {
        TArray<CAgent*>& array = context->world[w].agentArray;
        // Counts down from the highest id to 1 and skips slot 0: with 4 slots it visits 3, 2, 1.
        // An empty array ends at the first test, as 0 > 1 is false.
        for (uint32_t id = array.Count(); id-- > 1;) {
            // Agents already on their way out are passed over, so that Remove is not called on
            // them again.
            if (array[id] && !array[id]->IsDestroying())
                array[id]->Remove();
        }
    }
    if (flush)
        AgentUpdate(0);
    ASSERT_MSG(context->apiClearing, "context->apiClearing");
    --context->apiClearing;
    LogMsg(LOG_DEBUG, "Agent: cleared (flush %u)", uint32_t(flush));
}

// Registering a definition again overwrites its entry, and agents that already use it take up the
// new separation at their next cell or contact calculation, since these read it from the entry.
// Definition 0 is refused here as it is in creation.
void AgentRegisterDef(uint32_t agentDef, AgentClassFactoryFunc factory) {
    ASSERT_MSG(agentDef, "agentDef");
    ASSERT_MSG(agentDef < AGENT_MAX_DEF_COUNT, "agentDef < AGENT_MAX_DEF_COUNT");
    AgentDefEntry& entry = AgentContextGet()->def[agentDef];
    entry.classFactoryFunc = factory;
    entry.reserved = 0;
    entry.separation = AGENT_DEF_SEPARATION;
}

void AgentSetPathingOutOfSync() {
    AgentContextGet()->pathingOutOfSync = 1;
}

// Gives (0, 0) for an unknown agent. During a rotation the facing is computed from the angle at
// the current time; otherwise the stored vector is returned.
void AgentGetFacing(float facing[2], AgentId agent) {
    facing[0] = facing[1] = 0;
    CAgent* record = IAgApiAsync("AgentGetFacing", agent);
    if (!record)
        return;
    if (record->m_timeStopRotation) {
        uint32_t now = record->Now();
        // The angle is taken no later than the stop time, so a finished rotation does not run on.
        // With a stop at 1000, now 1300 gives 1000 and now 900 gives 900. The signed difference
        // keeps this right when the clock wraps.
        uint32_t at = int32_t(now - record->m_timeStopRotation) > 0 ? record->m_timeStopRotation
                                                                    : now;
        float angle = record->AngleAt(at);
        facing[0] = std::cos(angle);
        facing[1] = std::sin(angle);
        return;
    }
    facing[0] = record->m_facing[0];
    facing[1] = record->m_facing[1];
}

// Reads the WORLD_SYNC record, unlike the other getters, and does not log an unknown id; the
// outputs are then 0 and null.
bool AgentGetDef(AgentId agent, uint32_t* agentDef, void** data) {
    AgentContext* context = AgentContextGet();
    const CAgent* record = AgentFind(context, WORLD_SYNC, agent);
    if (!record) {
        *agentDef = 0;
        *data = nullptr;
        return false;
    }
    // The entries are an array apart from the agent array and may be shorter, so the id is checked
    // against its own count.
    const TArray<AgentNotifyEntry>& entries = context->notifyQueue.entries;
    *agentDef = record->m_def;
    *data = agent < entries.Count() ? entries[agent].data : nullptr;
    return true;
}

// The output is set to the invalid point first and stays so for an unknown agent or one not in the
// world; only the unknown one is logged.
void AgentGetPosition(AgentPoint* point, AgentId agent) {
    *point = AgentPointInvalid();
    CAgent* record = IAgApiAsync("AgentGetPosition", agent);
    if (!record || !record->IsInWorld())
        return;
    *point = record->PositionAt(record->Now());
    ASSERT_MSG(AgentIsInsideWorld(AgentContextGet(), point->x, point->y),
               "pos inside worldDims");
}

void AgentGetPosition2d(float position[2], AgentId agent) {
    AgentPoint point;
    AgentGetPosition(&point, agent);
    position[0] = point.x;
    position[1] = point.y;
}

// An unknown agent gives 0, which a caller cannot tell from a token of 0.
uint32_t AgentGetTeamToken(AgentId agent) {
    CAgent* record = IAgApiAsync("AgentGetTeamToken", agent);
    return record ? record->m_teamToken : 0;
}

void AgentGetVelocity(float velocity[2], AgentId agent) {
    CAgent* record = IAgApiAsync("AgentGetVelocity", agent);
    velocity[0] = record ? record->m_velocity[0] : 0;
    velocity[1] = record ? record->m_velocity[1] : 0;
}

// Suited to probing an id, since it logs nothing. An agent being removed still has a record but
// counts as invalid.
bool AgentIsValid(AgentId agent) {
    const CAgent* record = AgentFind(AgentContextGet(), WORLD_ASYNC, agent);
    return record && !record->IsDestroying();
}

uint32_t AgentGetSyncTime() {
    return AgentContextGet()->world[WORLD_SYNC].timerQueue.GetTime();
}

void AgentStopMove(AgentId agent, uint32_t value) {
    if (CAgent* record = IAgApiAsync("AgentStopMove", agent)) {
        // Set before the stop, because move notifications are posted with m_moveValue, as
        // IStopBlocked does; set later, they would carry the previous value.
        record->m_moveValue = value;
        record->StopMovement();
    }
}

void AgentStopRotate(AgentId agent, uint32_t value) {
    if (CAgent* record = IAgApiAsync("AgentStopRotate", agent)) {
        record->m_rotateValue = value;
        record->StopRotation();
    }
}

void AgentSetFacing(AgentId agent, const float direction[2], uint32_t facingType) {
    ASSERT_MSG(!(facingType & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    CAgent* record = IAgApiAsync("AgentSetFacing", agent);
    if (!record)
        return;
    AgentTrackSetControlled(AgentContextGet(), agent);
    record->BringUpToDate();
    record->ApplyFacing(direction[0], direction[1], facingType);
}

void AgentMove(AgentId agent, const AgentPoint& target, float moveSpeed, uint32_t facingType,
               uint32_t value) {
    ASSERT_MSG(AgentPointIsValid(target), "targetPoint.position != AGENT_INVALID_POSITION");
    ASSERT_MSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
    ASSERT_MSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
    ASSERT_MSG(AgentIsInsideWorld(AgentContextGet(), target.x, target.y),
               "targetPoint inside worldDims");
    CAgent* record = IAgApiPlaced("AgentMove", agent);
    if (!record)
        return;
    AgentTrackSetControlled(AgentContextGet(), agent);
    // The speed is touched only when it or the facing type differs, and before MoveTo, so that the
    // new move starts with it.
    if ((facingType & AGENT_FACING_MASK) != record->m_facingType ||
        moveSpeed != record->m_moveSpeed)
        record->SetMoveSpeed(moveSpeed, facingType & AGENT_FACING_MASK);
    // Must precede MoveTo, so that notifications of the new move carry this value.
    record->m_moveValue = value;
    record->MoveTo(target, 0, UINT32_MAX);
}

void AgentRotate(AgentId agent, float targetAngle, float rotationRate, uint32_t value) {
    bool infinite = std::isinf(targetAngle);
    ASSERT_MSG(infinite || targetAngle >= -AGENT_PI, "infinity || (targetAngle >= -PI)");
    ASSERT_MSG(infinite || targetAngle <= AGENT_PI, "infinity || (targetAngle <= PI)");
    ASSERT_MSG(rotationRate > 0, "rotationRate > 0");
    // Any positive rate is accepted and brought into the allowed range, so an infinite one becomes
    // the maximum.
    if (rotationRate > AGENT_MAX_ROTATION_RATE)
        rotationRate = AGENT_MAX_ROTATION_RATE;
    if (rotationRate < AGENT_MIN_ROTATION_RATE)
        rotationRate = AGENT_MIN_ROTATION_RATE;
    CAgent* record = IAgApiPlaced("AgentRotate", agent);
    if (!record)
        return;
    record->m_rotateValue = value;
    record->Rotate(targetAngle, rotationRate);
}

void AgentReleaseControl(AgentId agent) {
    AgentTrackRelease(AgentContextGet(), agent);
}

void AgentDevReset() {
    AgentResyncAll();
}

// Brings the async records back to the sync ones: control is released and the history dropped for
// each live agent, and where both records are in the world AgentResync follows.
void AgentResyncAll() {
    AgentContext* context = AgentContextGet();
    TArray<CAgent*>& array = context->world[WORLD_ASYNC].agentArray;
    for (AgentId id = 1; id < array.Count(); ++id) {
        CAgent* async = array[id];
        if (!async || async->IsDestroying())
            continue;
        AgentTrackRelease(context, id);
        // The tracking states may be fewer than the agents, so an id past their end has no history
        // to drop.
        if (AgentTrackState* state = id < context->track.states.Count()
                                         ? &context->track.states[id]
                                         : nullptr)
            state->history = nullptr;
        CAgent* sync = AgentFind(context, WORLD_SYNC, id);
        // The last argument is false just for the agent that is still the controlled one after the
        // release above.
        if (sync && sync->IsInWorld() && async->IsInWorld())
            AgentResync(async, sync, id != context->track.controlledAgent);
    }
}

void AgentContextRegister() {
    PropRegisterCreateProc(PROP_SLOT_AGENT, AgentContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_AGENT, AgentContextDestroy);
}

void AgentSetConnection(MsgConn* conn) {
    // Clearing the connection must not create a context merely to store null in it.
    if (!conn && !PropGet(PROP_SLOT_AGENT))
        return;
    AgentContextGet()->track.conn = conn;
}

MsgConn* AgentGetConnection() {
    auto* context = static_cast<AgentContext*>(PropGet(PROP_SLOT_AGENT));
    return context ? context->track.conn : nullptr;
}

// Takes minimum x, minimum y, maximum x and maximum y, and stores the rectangle grown by a margin
// on each side. On a problem it logs and leaves the old rectangle in force.
bool AgentSetWorldRect(const float rect[4]) {
    AgentContext* context = AgentContextGet();
    const char* problem = nullptr;
    float grown[4] = {rect[0] - AGENT_WORLD_MARGIN, rect[1] - AGENT_WORLD_MARGIN,
                      rect[2] + AGENT_WORLD_MARGIN, rect[3] + AGENT_WORLD_MARGIN};
    // The upper edges lie one past the last cell, so lower and upper never coincide. A grown range
    // from -2.5 to 3.4 cells gives edges -3 and 4, covering cells -3 to 3.
    float cells[4] = {std::floor(grown[0] / CELL_SIZE), std::floor(grown[1] / CELL_SIZE),
                      std::floor(grown[2] / CELL_SIZE) + 1, std::floor(grown[3] / CELL_SIZE) + 1};
    // The negated comparisons refuse NaN and swapped edges but allow a rectangle of zero size.
    if (!IAgApiFinite(rect[0]) || !IAgApiFinite(rect[1]) || !IAgApiFinite(rect[2]) ||
        !IAgApiFinite(rect[3]) || !(rect[2] >= rect[0]) || !(rect[3] >= rect[1]))
        problem = "Invalid rectangle";
    else if (cells[0] < -128 || cells[1] < -128 || cells[2] > 127 || cells[3] > 127)
        problem = "Rectangle too large";
    // A record in either world, even one being destroyed, blocks the change, since its cell links
    // were made with the old dimensions. An earlier problem keeps its message.
    for (const AgentWorld& world : context->world) {
        for (const CAgent* agent : world.agentArray)
            problem = !problem && agent ? "Agents exist" : problem;
    }
    if (problem) {
        LogMsg(LOG_ERROR, "AgentSetWorldRect (%f, %f, %f, %f): %s", double(rect[0]),
               double(rect[1]), double(rect[2]), double(rect[3]), problem);
        return false;
    }
    std::memcpy(context->worldDims, grown, sizeof(grown));
    context->worldSet = true;
    // The casts lose nothing, because the check above kept the edges between -128 and 127.
    AgentCellRect dims = {int8_t(cells[0]), int8_t(cells[1]), int8_t(cells[2]),
                          int8_t(cells[3])};
    for (AgentWorld& world : context->world)
        world.cellMap.SetDims(dims);
    return true;
}
