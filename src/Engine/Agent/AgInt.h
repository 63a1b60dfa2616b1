// The agent layer's inner types: the per-world cell map, the notification queue, the
// per-world timer queue, the agent record and the context of slot 2.
#pragma once

#include "Engine/Agent/Agent.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/PriQ.h"

#include <cstdint>

constexpr float AGENT_PI = 3.14159265f;
// The world rectangle is the map's grown by this on every side.
constexpr float AGENT_WORLD_MARGIN = 1024.0f;

enum : uint32_t {
    INTERNAL_FLAG_DESTROYING = 0x10000,
    INTERNAL_FLAG_IN_WORLD = 0x20000,
    INTERNAL_FLAG_DETOUR = 0x40000,
    INTERNAL_FLAG_MOVEMENT_STALE = 0x80000,
    // A server flag update keeps these bits.
    INTERNAL_FLAGS_KEPT = 0x3F0000,
};

// ---- Cell map ---------------------------------------------------------------------

constexpr float CELL_SIZE = 2048.0f;
constexpr uint32_t CELL_LINKS = 2; // 0: bodies of visible agents, 1: awareness of all
constexpr uint32_t CELL_WORDS_STEP = 64;

// Cells {x0, y0, x1, y1}, x1 and y1 exclusive; cell (x, y) covers world x from
// x * CELL_SIZE to (x + 1) * CELL_SIZE.
struct AgentCellRect {
    int8_t x0, y0, x1, y1;
    bool operator==(const AgentCellRect&) const = default;
};
static_assert(sizeof(AgentCellRect) == 4);

class CAgentCell : public CBitArray {
public:
    CAgentCell() : CBitArray(CELL_WORDS_STEP) {}
};

class CAgentCellMap {
public:
    CAgentCellMap() = default;
    ~CAgentCellMap();
    CAgentCellMap(const CAgentCellMap&) = delete;
    CAgentCellMap& operator=(const CAgentCellMap&) = delete;

    // Cells are kept by index; new cells are empty.
    void SetDims(const AgentCellRect& rect);
    const AgentCellRect& GetDims() const { return m_dims; }
    void Clamp(AgentCellRect* rect) const;
    void Link(uint32_t link, AgentId agent, const AgentCellRect& rect);
    void Unlink(uint32_t link, AgentId agent, const AgentCellRect& rect);
    // Clamps the new rectangle; false when it equals the stored one, else moves the
    // agent's links and stores it.
    bool Relink(uint32_t link, AgentId agent, AgentCellRect* stored, AgentCellRect rect);
    // result := the union of the cells of the (clamped) rectangle.
    void Query(CBitArray* result, uint32_t link, AgentCellRect rect) const;
    bool ContainsPoint(float x, float y) const;
    const CBitArray& GetCell(uint32_t link, int x, int y) const;

private:
    void ICheck(uint32_t link, const AgentCellRect& rect) const;
    uint32_t IIndex(int x, int y) const;

    AgentCellRect m_dims{};
    uint32_t m_cellCount = 0;
    CAgentCell* m_cells[CELL_LINKS] = {};
};

// ---- Near index ---------------------------------------------------------------------

class CAgent;

// Where each agent of a world is, in the buckets of a hashed grid: the contact passes take
// the agents near a point from it rather than looking at every agent of its cells. Built
// at one clock value and followed while the clock stays within a window after it: every
// change of an agent's place or velocity reaches AgentNearTouch, which places the agent
// anew where it is then. Within the window no agent is further from its place than its
// speed carries it in the window's span; a query reaches that much further. A clock
// outside the window drops the index and the next pass builds it anew.
constexpr float AGENT_NEAR_CELL = 128.0f;
constexpr uint32_t AGENT_NEAR_BUCKETS = 4096;
// A wider query than this many cells a side is left to the plain scan.
constexpr int32_t AGENT_NEAR_MAX_SPAN = 24;
// A contact event due within this many ms of the index's time can be brought forward only
// by an agent near enough to close the distance in that time; one due later (or none)
// can be by any agent.
constexpr uint32_t AGENT_NEAR_HORIZON_MS = 1024;
// How long after its build the index is followed (ms).
constexpr uint32_t AGENT_NEAR_WINDOW_MS = 64;

// One id's place in the index.
struct AgentNearEntry {
    int32_t next;   // the next in its bucket, -1: none
    int32_t prev;   // the one before, -1: first
    int32_t bucket; // -1: not indexed
    uint32_t event; // its contact event, 0: none
    float x, y;     // where it was placed
    bool active;    // moving and colliding: a contact pass may bring its event forward
};

struct AgentNearIndex {
    bool valid = false;
    uint32_t time = 0;           // of the build
    uint32_t spanMs = 0;         // the latest placement, from time
    float maxSpeed = 0;          // of the indexed agents, as they move where placed
    float maxBoundingRadius = 0; // of the indexed agents
    int32_t head[AGENT_NEAR_BUCKETS];
    TArray<AgentNearEntry> entries{64};
    // The entries' places and events again, side by side for the scans over every
    // indexed id (a word's ids at a time: 32 per word of indexedBits), and per id a bit
    // of their active flags.
    TArray<float> placedX{64}, placedY{64};
    TArray<uint32_t> events{64};
    TArray<uint32_t> activeBits{4};
    TArray<uint32_t> indexedBits{4}; // per id a bit, as in a cell's set: 1 while indexed
    // Per id a bit: 1 while it is active and its contact event is none or due later than
    // the horizon from time. Every write of an event, a move's start or end or the
    // colliding flag reaches AgentNearTouch or AgentNearPending.
    TArray<uint32_t> lateBits{4};
    TArray<uint32_t> reviseBits{4}; // the candidates of one revision (scratch)
};

struct AgentContext;
// The record's place or velocity changed (or it was made): its world's index follows.
void AgentNearTouch(CAgent* record);
// The record's contact event or colliding flag changed: its world's index follows.
void AgentNearPending(CAgent* record);
// Drops both worlds' indexes (a record is freed).
void AgentNearDrop(AgentContext* context);
int32_t AgentNearCell(float value);
uint32_t AgentNearBucket(int32_t cx, int32_t cy);

// ---- Timers -------------------------------------------------------------------------

class CAgentTimer;
class CAgentTimerQueue;

// Earlier target first (by wrap-around difference), then the smaller agent id.
class CAgentTimerLink : public CBasePriority {
public:
    bool IsPriorityHigher(const CAgentTimerLink& other) const {
        int32_t delta = int32_t(m_targetMs - other.m_targetMs);
        return delta < 0 || (delta == 0 && m_agent < other.m_agent);
    }
    uint32_t m_targetMs = 0;
    AgentId m_agent = 0;
    CAgentTimer* m_owner = nullptr;
};

class CAgentTimer {
public:
    explicit CAgentTimer(AgentId agent);
    virtual ~CAgentTimer();
    CAgentTimer(const CAgentTimer&) = delete;
    CAgentTimer& operator=(const CAgentTimer&) = delete;

    // Fired when due; it re-arms or unlinks its own timer, or fires again.
    virtual void OnTimer() = 0;

    uint32_t GetTargetMs() const { return m_link.m_targetMs; }
    bool IsLinked() const { return m_queue != nullptr; }

private:
    friend class CAgentTimerQueue;
    CAgentTimerLink m_link;
    CAgentTimerQueue* m_queue = nullptr;
};

using AgentDeliverProc = void (*)(void* param);

// A world's clock and its agents' next events.
class CAgentTimerQueue {
public:
    static constexpr uint32_t MAX_REPS_AT_TIME = 0xFFF;  // firings at one clock value
    static constexpr uint32_t ERROR_REPS_AT_TIME = 3072; // from here none may be added now

    CAgentTimerQueue();
    ~CAgentTimerQueue();
    CAgentTimerQueue(const CAgentTimerQueue&) = delete;
    CAgentTimerQueue& operator=(const CAgentTimerQueue&) = delete;

    void Schedule(CAgentTimer* timer, uint32_t targetMs);
    void Unlink(CAgentTimer* timer);
    // Fires every entry due within elapsedMs in order; the time to the next entry, or -1.
    int32_t Advance(uint32_t elapsedMs);
    // Moves the clock and every entry with it.
    void SetTime(uint32_t time);
    uint32_t GetTime() const { return m_time; }
    uint32_t Count() const { return m_heap.Count(); }
    bool IsErrorState() const { return m_errorRepsAtTime; }
    // Called before every firing and when the advance ends.
    void SetDeliverProc(AgentDeliverProc proc, void* param) {
        m_deliver = proc;
        m_deliverParam = param;
    }

private:
    void IDeliver() {
        if (m_deliver)
            m_deliver(m_deliverParam);
    }

    TPriQ<CAgentTimerLink, CAgentTimerLink> m_heap{0, 64};
    uint32_t m_time = 0;
    bool m_advancing = false;
    bool m_errorRepsAtTime = false;
    AgentDeliverProc m_deliver = nullptr;
    void* m_deliverParam = nullptr;
};

// ---- Notifications ------------------------------------------------------------------

struct AgentNotifyEntry {
    AgentNotifyFunc func;
    void* data;
};

struct AgentNotifyRecord {
    AgentNotifyFunc func;
    AgentNotify notify;
};

struct AgentNotifyQueue {
    TArray<AgentNotifyEntry> entries{21};
    TArray<AgentNotifyRecord> records[2] = {TArray<AgentNotifyRecord>(7),
                                            TArray<AgentNotifyRecord>(7)};
    uint32_t current = 0;
    bool delivering = false;
};

struct AgentContext;
void AgentNotifyRegister(AgentContext* context, AgentId agent, AgentNotifyFunc func, void* data);
void AgentNotifyClear(AgentContext* context, AgentId agent);
void AgentNotifyPost(AgentContext* context, uint32_t code, AgentId target, AgentId other,
                     uint32_t value);
void AgentNotifyDeliver(AgentContext* context);
bool AgentNotifyIsEmpty(const AgentContext* context);

// ---- Agents -------------------------------------------------------------------------

class CAgent : public CAgentTimer {
public:
    CAgent(AgentId id, uint32_t world);
    void OnTimer() override;

    bool IsInWorld() const { return m_flags & INTERNAL_FLAG_IN_WORLD; }
    bool IsDestroying() const { return m_flags & INTERNAL_FLAG_DESTROYING; }
    bool IsMoving() const { return m_timeStopMovement != 0; }
    uint32_t Now() const;

    AgentPoint PositionAt(uint32_t time) const;
    // PositionAt with the world's rectangle at hand: the contact scans ask it of every
    // candidate.
    AgentPoint PositionIn(uint32_t time, const float dims[4]) const {
        if (m_timeStopMovement && int32_t(time - m_timeStopMovement) >= 0)
            return m_segmentPoint;
        return IExtrapolateIn(time, dims);
    }
    float AngleAt(uint32_t time);
    void BringUpToDate();
    void StartSegment(const AgentPoint& point, bool keepTarget, bool applyFacing);
    // plane: replaces the agent's plane unless it is UINT32_MAX.
    void MoveTo(const AgentPoint& target, AgentId targetAgent, uint32_t plane);
    void StopAt(const AgentPoint& point);
    void StopMovement();
    void StopRotation();
    void Rotate(float targetAngle, float rate);
    void ApplyFacing(float dx, float dy, uint32_t facingType);
    void SetMoveSpeed(float moveSpeed, uint32_t facingType);
    void SetPosition(const AgentPoint& point);
    // Server flags replace the low bits; the internal bits stay.
    void SetFlags(uint32_t flags);
    // Restarts a move in progress at the new speed.
    void SetMaxSpeed(float maxSpeed);
    void SetTeamToken(uint32_t token);
    void ScheduleNext(uint32_t now);

    // Obstacle and contact events (AgContact.cpp). Each pass works at time t with the
    // agent at point.
    bool CellUpdate(uint32_t time, const AgentPoint& point);
    // Whether the movement changed (a stop or a detour).
    bool ObstaclePass(uint32_t time, const AgentPoint& point);
    // From point, a point beside the circle of combined radius sqrt(radiusSq) round the
    // centre that keeps to the walkable data of the point's plane, or false.
    bool DetourPoint(const AgentPoint& point, float centreX, float centreY, float radiusSq,
                     AgentPoint* detour);
    // Whether the agent can set off from `from` towards `to` without touching another
    // agent ahead or running into an obstacle at once.
    bool IsWayFree(const AgentPoint& from, const AgentPoint& to);
    bool OwnContactPass(uint32_t time, const AgentPoint& point, bool recalcAll, bool includeAll);
    // The outcome of OwnContactPass from the agents near point alone, where they surely
    // decide it: no candidate touches the agent, and none further off can bring its
    // event before the soonest found near. False when that cannot be shown.
    bool INearContactPass(uint32_t time, const AgentPoint& point, bool includeAll, uint32_t best,
                          uint32_t* result);
    void ReviseOthers(uint32_t time, const AgentPoint& point, bool recalcAll, bool includeAll);
    // ReviseOthers over the candidates whose event this agent could bring forward: those
    // without one or with one past the horizon, and those near enough to touch it before
    // their event. False when the index cannot show which those are.
    bool INearReviseOthers(uint32_t time, const AgentPoint& point, bool includeAll);
    // Takes the agent out of its world (removal); false when already being removed.
    bool Remove();

    // What the contact scans read of every candidate, kept together.
    AgentId m_id;
    uint32_t m_flags = 0;
    uint32_t m_def = 0;
    uint32_t m_timeUpdate = 0;
    uint32_t m_timeStopMovement = 0;
    uint32_t m_timeRadiusEvent = 0;
    AgentPoint m_point = AgentPointInvalid();
    AgentPoint m_segmentPoint = AgentPointInvalid();
    float m_velocity[2] = {};
    float m_boundingRadius = 0;
    uint32_t m_teamToken = 0;
    float m_teamRadius = 0;
    AgentId m_targetAgent = 0;

    uint32_t m_createValue = 0;
    uint32_t m_factoryParam = 0;
    uint32_t m_world;
    uint32_t m_timeCellEvent = 0;
    uint32_t m_timeObstacleEvent = 0;
    uint32_t m_timeStopRotation = 0;
    uint32_t m_moveValue = 0;
    uint32_t m_rotateValue = 0;
    float m_maxSpeed = 0;
    float m_moveSpeed = 0;
    uint32_t m_detourCount = 0;
    AgentPoint m_lastValidPoint = AgentPointInvalid();
    AgentPoint m_targetPoint = AgentPointInvalid();
    float m_facingAngle = AGENT_INVALID_COORD;
    float m_facing[2] = {};
    uint32_t m_facingType = 0;
    float m_rotationRate = 0;
    float m_targetAngle = 0;
    uint32_t m_visibilityDefMask[2] = {};
    float m_visibilityRadius[2] = {};
    uint32_t m_visibilityRadiusCount = 0;
    AgentCellRect m_cellRect[CELL_LINKS] = {};

private:
    // The position at time along the current segment, not past its end.
    AgentPoint IExtrapolate(uint32_t time) const;
    AgentPoint IExtrapolateIn(uint32_t time, const float dims[4]) const {
        ASSERT_MSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
        ASSERT_MSG(!m_timeStopMovement || int32_t(m_timeStopMovement - time) >= 0,
                   "!m_timeStopMovement || ((int)(m_timeStopMovement - time) >= 0)");
        float seconds = float(int32_t(time - m_timeUpdate)) * 0.001f;
        float x = m_point.x + m_velocity[0] * seconds;
        float y = m_point.y + m_velocity[1] * seconds;
        x = x < dims[0] ? dims[0] : x > dims[2] ? dims[2] : x;
        y = y < dims[1] ? dims[1] : y > dims[3] ? dims[3] : y;
        return {x, y, m_point.plane, 0};
    }
    // WORLD_ASYNC only; a value pointer is cleared after the post.
    void IPost(uint32_t code, uint32_t* value, AgentId other = 0);
    // Ends the move at point; the module hears why (NOTIFY_MOVE_STOPPED or, with the
    // target agent, NOTIFY_MOVE_DONE).
    void IStopBlocked(const AgentPoint& point, uint32_t code, AgentId other);
    // The link-0 cell rectangle in world units.
    Rect2f IBodyRect() const;
};

// std::fmin and std::fmax without the library call, where the sign of a zero result does
// not matter: a value that is not a number gives way to the other, as there.
inline float AgentMin(float a, float b) {
    float least = b < a ? b : a; // minss: no branch on the values
    return a != a ? b : least;
}
inline float AgentMax(float a, float b) {
    float most = b > a ? b : a;
    return a != a ? b : most;
}
// Seconds until two circles touch: dist2 the squared distance, speed2 the squared
// relative speed, dot their product, radiusSq the combined radius squared; +infinity
// when never. The circles must not touch yet.
float AgentTimeToContact(float dist2, float speed2, float dot, float radiusSq);
// Event times are at most this far ahead (ms).
constexpr uint32_t AGENT_EVENT_MAX_MS = 60000;
// A stop time this far ahead means none in sight.
constexpr uint32_t AGENT_ENDLESS_MS = 0x1FFFFFFF;
// Detours one move may take around obstacles and agents.
constexpr uint32_t AGENT_MAX_DETOURS = 6;

// ---- Context ------------------------------------------------------------------------

struct AgentDefEntry {
    AgentClassFactoryFunc classFactoryFunc;
    uint32_t reserved;
    float separation;
};

struct AgentWorld {
    TArray<CAgent*> agentArray{64};
    CAgentCellMap cellMap;
    CAgentTimerQueue timerQueue;
    AgentNearIndex nearIndex;
};

// Indexes every record of the world where it is at time.
void AgentNearBuild(AgentContext* context, AgentWorld& world, uint32_t time);
// Whether the world's index serves a query at time, built anew where the clock left its
// window; false where the clock is not at time. *slack: how much further than its places
// an indexed agent may be at time.
bool AgentNearReady(AgentContext* context, AgentWorld& world, uint32_t time, float* slack);

// ---- Track --------------------------------------------------------------------------

// The asynchronous clock runs at rate / AGENT_RATE_DENOM of frame time.
constexpr uint32_t AGENT_RATE_DENOM = 32;
constexpr uint32_t AGENT_TOLERANCE_TIME = 250;
// Time run without a server tick from which the clock slows, and at which it stops.
constexpr uint32_t AGENT_LAG_SLOW_MS = 1250;
constexpr uint32_t AGENT_LAG_STOP_MS = 3250;
constexpr float AGENT_CORRECTION_DIST = 25.0f;
constexpr float AGENT_PREDICTION_DIST = 100.0f;
constexpr float AGENT_RESYNC_DIST = 300.0f;
constexpr uint32_t AGENT_HISTORY_REFRESH_MS = 2500;
constexpr uint32_t AGENT_HISTORY_STALE_MS = 3333;
constexpr uint32_t AGENT_HISTORY_RECYCLE_MS = 5000;
constexpr uint32_t AGENT_HISTORY_BLOCK = 256;

// Where an agent was at time and how it moved on from there.
struct AgentHistoryPoint {
    uint32_t time;
    AgentHistoryPoint* older;
    AgentPoint point;
    float velocity[2];
    float maxSpeed;
    float moveSpeed;
    uint32_t facingType;
};

struct AgentHistoryBlock {
    AgentHistoryPoint entries[AGENT_HISTORY_BLOCK];
    uint32_t count;
};

struct AgentTrackState {
    uint32_t clientControlled;
    AgentHistoryPoint* history; // newest
    // Where and when the newest movement state ends.
    AgentPoint lastPoint;
    uint32_t lastTime;
};

struct AgentTrack {
    uint32_t agentCount = 0;
    uint32_t rateRemainder = 0;         // 1/AGENT_RATE_DENOM ms
    TArray<AgentHistoryBlock*> pool{4}; // oldest first
    AgentId controlledAgent = 0;
    uint32_t prevAccumMs = 0;
    MsgConn* conn = nullptr;
    TArray<AgentTrackState> states{9};
};

// Scales elapsedMs by the lag and reports a server that stopped ticking.
void AgentRateUpdate(AgentContext* context, uint32_t* elapsedMs);
// Compares every asynchronous agent with its history and corrects it.
void AgentTrackUpdate(AgentContext* context);
// A record's movement state changed (segment start, stop, placement).
void AgentTrackOnChange(CAgent* record);
void AgentTrackAddRecord(AgentContext* context, AgentId agent);
void AgentTrackDropRecord(AgentContext* context, AgentId agent);
void AgentTrackSetControlled(AgentContext* context, AgentId agent);
void AgentTrackRelease(AgentContext* context, AgentId agent);
bool AgentTrackIsPredicted(const AgentContext* context, AgentId agent);
// Copies the synchronous twin into the asynchronous record.
void AgentResync(CAgent* async, CAgent* sync, bool withFacing);
// Frees the history pool and the states.
void AgentTrackFree(AgentContext* context);

struct AgentContext {
    CBitArray scratchA{64};
    uint32_t apiClearing = 0;
    uint32_t reserved = 0;
    AgentDefEntry def[AGENT_MAX_DEF_COUNT] = {};
    CBitArray scratchB{64};
    AgentNotifyQueue notifyQueue;
    AgentWorld world[AGENT_WORLDS];
    float worldDims[4] = {};
    bool worldSet = false;
    int32_t lagMs = 0;
    uint32_t lagAccumMs = 0;
    uint32_t pathingOutOfSync = 0;
    AgentTrack track;
    // Test seam: every contact pass takes the plain scan (the product never sets it).
    bool nearOff = false;
};

// The distance at which two agents touch (the contact scans ask it of every candidate).
inline float AgentCombinedRadius(const AgentContext* context, const CAgent& a, const CAgent& b) {
    if (a.m_def != b.m_def)
        return a.m_boundingRadius + b.m_boundingRadius;
    // Team mates may close up, unless one is heading for the other.
    if (a.m_teamToken && a.m_teamToken == b.m_teamToken && a.m_targetAgent != b.m_id &&
        b.m_targetAgent != a.m_id)
        return 2 * AgentMin(a.m_teamRadius, b.m_teamRadius);
    return a.m_boundingRadius + b.m_boundingRadius + context->def[a.m_def].separation;
}

// The calling context's agent state (made on first use where the context has none).
AgentContext* AgentContextGet();
// The record of the id in the world, or null.
CAgent* AgentFind(const AgentContext* context, uint32_t world, AgentId agent);
bool AgentIsInsideWorld(const AgentContext* context, float x, float y);
// Frees both records of a removed agent (after its NOTIFY_DESTROY).
void AgentFree(AgentContext* context, AgentId agent);

// The fields of the server's creation message.
struct AgentCreateInfo {
    AgentId agent;
    uint32_t factoryParam;
    uint32_t def;
    uint32_t flags;
    AgentPoint position;
    float facing[2];
    uint32_t facingType;
    float maxSpeed;
    float moveSpeed;
    float boundingRadius;
    uint32_t teamToken;
    float teamRadius;
    uint32_t timeStopMovement; // WORLD_SYNC clock; 0: not moving
    uint32_t timeStopRotation; // WORLD_SYNC clock; 0: not rotating
    uint32_t timeUpdate;
    uint32_t detourCount;
    float velocity[2];
    AgentPoint targetPoint;
    AgentId targetAgent;
    AgentPoint segmentPoint;
};

// Server data: a bad field is logged and the whole creation or removal is dropped.
bool AgentCreate(const AgentCreateInfo& info);
// The server's commands to one world's record of an agent. A bad field, an unknown
// agent or one not in the world is logged and the command dropped (false). The caller
// delivers the notifications.
bool AgentCmdSetFacing(uint32_t world, AgentId agent, const float direction[2],
                       uint32_t facingType);
bool AgentCmdSetFlags(uint32_t world, AgentId agent, uint32_t flags);
bool AgentCmdSetMaxSpeed(uint32_t world, AgentId agent, float maxSpeed);
bool AgentCmdStopMove(uint32_t world, AgentId agent);
// plane: the agent's new plane, or UINT32_MAX to keep it.
bool AgentCmdMoveTo(uint32_t world, AgentId agent, const AgentPoint& target, AgentId targetAgent,
                    uint32_t plane);
bool AgentCmdSetMoveSpeed(uint32_t world, AgentId agent, float moveSpeed, uint32_t facingType);
bool AgentCmdSetPosition(uint32_t world, AgentId agent, const AgentPoint& point);
bool AgentCmdStopRotate(uint32_t world, AgentId agent);
bool AgentCmdRotate(uint32_t world, AgentId agent, float targetAngle, float rate);
bool AgentCmdSetTeamToken(uint32_t world, AgentId agent, uint32_t token);
bool AgentRemove(AgentId agent);
// The server's event for an agent; agent 0 clears every agent without advancing.
void AgentPostEvent(AgentId agent, uint32_t value);
bool AgentIsPathingOutOfSync();
