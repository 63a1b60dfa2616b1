/*
 * Records where agents were and were heading as time-stamped segments, and uses that history to
 * keep the two worlds together. For an agent the server leads, changes in WORLD_SYNC are recorded
 * and AgentTrackUpdate steers the WORLD_ASYNC twin by them; for a client-controlled agent the
 * asynchronous moves are recorded and server changes are tested against them, a mismatch forcing a
 * resync. Histories are linked lists from newest to oldest whose entries live in a shared pool of
 * blocks, so they are unlinked rather than freed one by one. AgentRateUpdate separately scales the
 * frame time by the lag.
 */
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AgentMsg.h"
#include "Engine/Map/Map.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

PathPoint IAgTrackPath(const AgentPoint& point) {
    return {point.x, point.y, point.plane, nullptr};
}

bool IAgTrackSame(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

float IAgTrackDistSq(const AgentPoint& a, const AgentPoint& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool IAgTrackMoves(const AgentHistoryPoint& entry) {
    return entry.velocity[0] != 0 || entry.velocity[1] != 0;
}

// The position along the entry at time; next ends its segment (exactly at nextTime).
AgentPoint IAgTrackPositionAt(const AgentHistoryPoint& entry, uint32_t time, bool nextSet,
                              const AgentPoint& next, uint32_t nextTime) {
    ASSERT_MSG(int32_t(time - entry.time) >= 0, "(int)(time - history.time) >= 0");
    ASSERT_MSG(!nextSet || int32_t(nextTime - time) >= 0,
               "!nextTime || ((int)(nextTime - time) >= 0)");
    // The stored end is returned as it is, so the segment closes on the exact point and with the
    // plane of next, which the formula below would not give.
    if (nextSet && time == nextTime)
        return next;
    float seconds = float(time - entry.time) * 0.001f;
    return {entry.point.x + entry.velocity[0] * seconds,
            entry.point.y + entry.velocity[1] * seconds, entry.point.plane, entry.point.extra};
}

AgentTrackState* IAgTrackState(AgentContext* context, AgentId agent) {
    TArray<AgentTrackState>& states = context->track.states;
    return agent < states.Count() ? &states[agent] : nullptr;
}

// Clears every link into the block that is about to be reused.
void IAgTrackForget(AgentContext* context, const AgentHistoryBlock* block) {
    auto inside = [block](const AgentHistoryPoint* entry) {
        return entry >= block->entries && entry < block->entries + AGENT_HISTORY_BLOCK;
    };
    for (AgentHistoryBlock* other : context->track.pool) {
        for (uint32_t i = 0; i < other->count; ++i) {
            if (other->entries[i].older && inside(other->entries[i].older))
                other->entries[i].older = nullptr;
        }
    }
    for (AgentTrackState& state : context->track.states) {
        if (state.history && inside(state.history))
            state.history = nullptr;
    }
}

// Hands out the next entry of the newest block, still unfilled. The pool is kept in order of use,
// oldest block first: when the newest is full, the oldest is reused if its last entry is older
// than AGENT_HISTORY_RECYCLE_MS, else a block is allocated.
AgentHistoryPoint* IAgTrackAlloc(AgentContext* context, uint32_t time) {
    TArray<AgentHistoryBlock*>& pool = context->track.pool;
    AgentHistoryBlock* newest = pool.Count() ? pool[pool.Count() - 1] : nullptr;
    if (!newest || newest->count == AGENT_HISTORY_BLOCK) {
        AgentHistoryBlock* oldest = pool.Count() ? pool[0] : nullptr;
        if (oldest && oldest->count &&
            int32_t(time - oldest->entries[oldest->count - 1].time) >
                int32_t(AGENT_HISTORY_RECYCLE_MS)) {
            IAgTrackForget(context, oldest);
            for (uint32_t i = 1; i < pool.Count(); ++i)
                pool[i - 1] = pool[i];
            pool[pool.Count() - 1] = oldest;
            oldest->count = 0;
            newest = oldest;
        } else {
            newest = new (MemAlloc(sizeof(AgentHistoryBlock))) AgentHistoryBlock;
            newest->count = 0;
            pool.Add(newest);
        }
    }
    return &newest->entries[newest->count++];
}

// Adds an entry when the movement differs from what the newest entry and lastPoint describe, or
// when that entry has aged past AGENT_HISTORY_REFRESH_MS. An unchanged move needs no work, since
// lastPoint and lastTime already hold its end; for an agent standing still, lastTime is pushed on
// to t.
void IAgTrackRecord(AgentContext* context, AgentTrackState* state, const CAgent* record) {
    if (!AgentPointIsValid(record->m_point))
        return;
    uint32_t t = record->Now();
    AgentPoint point = record->PositionAt(t);
    AgentPoint end = point;
    uint32_t endTime = t;
    if (record->IsMoving()) {
        end = record->m_segmentPoint;
        endTime = record->m_timeStopMovement;
    }
    const AgentHistoryPoint* newest = state->history;
    bool add = !newest || int32_t(t - newest->time) > int32_t(AGENT_HISTORY_REFRESH_MS) ||
               !IAgTrackSame(end, state->lastPoint) ||
               newest->velocity[0] != record->m_velocity[0] ||
               newest->velocity[1] != record->m_velocity[1] ||
               newest->maxSpeed != record->m_maxSpeed ||
               newest->moveSpeed != record->m_moveSpeed ||
               newest->facingType != record->m_facingType;
    if (add) {
        // Taken first: a recycled block may have held the state's newest entry.
        AgentHistoryPoint* entry = IAgTrackAlloc(context, t);
        *entry = {t,
                  state->history,
                  point,
                  {record->m_velocity[0], record->m_velocity[1]},
                  record->m_maxSpeed,
                  record->m_moveSpeed,
                  record->m_facingType};
        state->history = entry;
        state->lastPoint = end;
        state->lastTime = endTime;
    } else if (!record->IsMoving()) {
        ASSERT_MSG(!newest->velocity[0], "!state->history->velocity.x");
        ASSERT_MSG(!newest->velocity[1], "!state->history->velocity.y");
        state->lastPoint = point;
        state->lastTime = t;
    }
}

struct AgentHistoryMatch {
    AgentPoint point;                  // H
    const AgentHistoryPoint* entry;    // N, null when T lies past the history
    AgentPoint target;                 // G, invalid: none
};

// Looks for the recorded place that best explains where the asynchronous agent is: a point close
// to async among the positions held within AGENT_TOLERANCE_TIME of now. If none lies within
// AGENT_CORRECTION_DIST, the position at now, or nearest to it in time, is the answer. Everything
// older than the chosen entry is cut off, so later calls cannot match further back.
AgentHistoryMatch IAgTrackFind(AgentTrackState* state, uint32_t now, const AgentPoint& async,
                               bool asyncMoves) {
    ASSERT_MSG(state->history, "historyState->history");
    AgentHistoryMatch match = {AgentPointInvalid(), nullptr, AgentPointInvalid()};
    AgentPoint next = state->lastPoint;
    uint32_t nextTime = state->lastTime;
    bool nextSet = true;
    // The history ends too far before now: its last point is the answer, and the null entry tells
    // the caller that no move follows from it.
    if (int32_t(now - state->lastTime) > int32_t(AGENT_TOLERANCE_TIME)) {
        match.point = AgentPointIsValid(state->lastPoint) ? state->lastPoint
                                                          : state->history->point;
        return match;
    }
    AgentHistoryPoint* entry = state->history;
    // Segments that start too far after now are skipped; if even the oldest does, its start is the
    // nearest known place.
    while (int32_t(entry->time - now) > int32_t(AGENT_TOLERANCE_TIME)) {
        if (!entry->older) {
            match.point = entry->point;
            match.entry = entry;
            return match;
        }
        next = entry->point;
        nextTime = entry->time;
        entry = entry->older;
    }
    AgentHistoryPoint* chosen = nullptr;
    float best = AGENT_CORRECTION_DIST * AGENT_CORRECTION_DIST;
    bool matched = false;
    for (bool first = true;; first = false) {
        // compare is the moment of this segment closest to now. For a segment from 1000 to 1400,
        // now 1200 gives 1200, now 1450 gives 1400 and now 950 gives 1000.
        uint32_t compare = entry->time;
        if (int32_t(entry->time - now) <= 0)
            compare = nextSet && int32_t(nextTime - now) < 0 ? nextTime : now;
        ASSERT_MSG(std::abs(int32_t(compare - now)) <= int32_t(AGENT_TOLERANCE_TIME),
                   "MathAbs((int)(nearestTime - compareTime)) <= TOLERANCE_TIME");
        bool moves = IAgTrackMoves(*entry);
        bool nextValid = nextSet && AgentPointIsValid(next);
        // The fallback goes by time, not distance: it holds until a segment passes the distance
        // test, and an older segment replaces it only if that one reaches now or later.
        if (!matched && (first || int32_t(compare - now) >= 0)) {
            chosen = entry;
            match.point = nextValid ? IAgTrackPositionAt(*entry, compare, nextSet, next, nextTime)
                                    : entry->point;
            match.target = moves && nextValid ? next : AgentPointInvalid();
        }
        if (moves) {
            ASSERT_MSG(nextSet, "checkNextTime");
            float p = 0;
            // Ends less than one unit apart give no useful direction, so p stays 0 and stands for
            // the segment's start.
            if (IAgTrackDistSq(entry->point, next) >= 1.0f) {
                MathProjectPointSegment2({async.x, async.y}, {entry->point.x, entry->point.y},
                                         {next.x, next.y}, &p);
                p = p < 0 ? 0 : p > 1 ? 1 : p;
            }
            float span = float(int32_t(nextTime - entry->time));
            // The share of the way becomes a share of the time: from (0,0) at 1000 to (100,0) at
            // 1400 with async at (25,3), p is 0.25, at is 1100, q is (25,0) and d is 9, as long as
            // now is within the tolerance of 1100.
            int32_t offset = int32_t(std::lround(p * span));
            uint32_t at = entry->time + uint32_t(offset);
            if (int32_t(at - now) > int32_t(AGENT_TOLERANCE_TIME))
                at = now + AGENT_TOLERANCE_TIME;
            if (int32_t(now - at) > int32_t(AGENT_TOLERANCE_TIME))
                at = now - AGENT_TOLERANCE_TIME;
            // After the clamp to the window around now, at can fall outside the segment; such a
            // segment offers no point.
            if (int32_t(at - entry->time) >= 0 && int32_t(nextTime - at) >= 0) {
                AgentPoint q = IAgTrackPositionAt(*entry, at, nextSet, next, nextTime);
                float d = IAgTrackDistSq(async, q);
                if (d <= best) {
                    best = d;
                    matched = d < AGENT_CORRECTION_DIST * AGENT_CORRECTION_DIST || matched;
                    chosen = entry;
                    match.point = q;
                    match.target = next;
                }
            }
        } else {
            float d = IAgTrackDistSq(async, entry->point);
            if (d <= best) {
                best = d;
                matched = d < AGENT_CORRECTION_DIST * AGENT_CORRECTION_DIST || matched;
                chosen = entry;
                match.point = entry->point;
                match.target = AgentPointInvalid();
            }
        }
        // A standing agent takes the newest segment that fits; for a moving one the older segments
        // are searched too for a closer point.
        if (!asyncMoves && best < AGENT_CORRECTION_DIST * AGENT_CORRECTION_DIST)
            break;
        // An older segment ends where this one starts, so once that start is past the tolerance
        // nothing earlier can lie in the window.
        if (int32_t(now - entry->time) > int32_t(AGENT_TOLERANCE_TIME) || !entry->older)
            break;
        next = entry->point;
        nextTime = entry->time;
        nextSet = true;
        entry = entry->older;
    }
    ASSERT_MSG(chosen, "returnedSegment");
    ASSERT_MSG(AgentPointIsValid(match.point),
               "historyPoint.position != AGENT_INVALID_POSITION");
    chosen->older = nullptr;
    match.entry = chosen;
    return match;
}

// Whether the server's move of an agent the client predicts agrees with the prediction.
bool IAgTrackPredictionHolds(AgentContext* context, AgentTrackState* state, CAgent* sync) {
    ASSERT_MSG(state->clientControlled, "state->clientControlled");
    ASSERT_MSG(sync->m_world == WORLD_SYNC, "source.GetWorld() == WORLD_SYNC");
    if ((sync->IsMoving() && sync->m_facingType == 9) || !AgentPointIsValid(sync->m_point))
        return true;
    const AgentPoint& s = sync->m_point;
    AgentPoint next = state->lastPoint;
    // The walk runs from newest to oldest without stopping at a hit, so the oldest match remains,
    // and the history before it is cut off below.
    AgentHistoryPoint* oldestMatch = nullptr;
    for (AgentHistoryPoint* entry = state->history; entry; entry = entry->older) {
        const AgentPoint& a = entry->point;
        bool hit;
        if (!AgentPointIsValid(next) || (a.x == next.x && a.y == next.y)) {
            hit = IAgTrackDistSq(s, a) < AGENT_PREDICTION_DIST * AGENT_PREDICTION_DIST;
        } else {
            float p = 0;
            float distSq = MathProjectPointSegment2({s.x, s.y}, {a.x, a.y}, {next.x, next.y}, &p);
            hit = distSq < AGENT_PREDICTION_DIST * AGENT_PREDICTION_DIST;
            if (hit) {
                AgentPoint nearest = next;
                // Close to the end the stored point is used, with the plane of next; before it the
                // plane of the segment's start applies. The path distance then rules out points
                // that are close in a straight line but far to walk.
                if (p < 0.99f)
                    nearest = {a.x + (next.x - a.x) * p, a.y + (next.y - a.y) * p, a.plane, 0};
                hit = MapQueryPathDistance(IAgTrackPath(s), IAgTrackPath(nearest),
                                           AGENT_PREDICTION_DIST, false) <= AGENT_PREDICTION_DIST;
            }
        }
        if (hit)
            oldestMatch = entry;
        next = a;
    }
    if (oldestMatch) {
        oldestMatch->older = nullptr;
        return true;
    }
    // No segment fits, yet a small gap is tolerated: the twins' current positions must be within
    // AGENT_RESYNC_DIST by path, and the first leg of that path must be free for the synchronous
    // agent.
    CAgent* async = AgentFind(context, WORLD_ASYNC, sync->m_id);
    ASSERT_MSG(async, "asyncPtr");
    AgentPoint from = sync->PositionAt(sync->Now());
    AgentPoint to = async->PositionAt(async->Now());
    if (MapQueryPathDistance(IAgTrackPath(from), IAgTrackPath(to), AGENT_RESYNC_DIST, false) >
        AGENT_RESYNC_DIST)
        return false;
    uint32_t count = 0;
    PathPoint points[4];
    MapQueryPath(IAgTrackPath(from), IAgTrackPath(to), AGENT_RESYNC_DIST, 4, &count, points);
    if (!count)
        return false;
    return sync->IsWayFree(from, {points[0].x, points[0].y, points[0].plane, 0});
}

void IAgTrackResyncEveryAsync(AgentContext* context) {
    TArray<CAgent*>& array = context->world[WORLD_ASYNC].agentArray;
    for (uint32_t id = 1; id < array.Count(); ++id) {
        CAgent* async = array[id];
        if (!async || async->IsDestroying())
            continue;
        // Released first, so that any change AgentResync reports to AgentTrackOnChange is ignored
        // instead of being recorded as a prediction.
        AgentTrackRelease(context, id);
        CAgent* sync = AgentFind(context, WORLD_SYNC, id);
        if (sync && sync->IsInWorld() && async->IsInWorld())
            AgentResync(async, sync, id != context->track.controlledAgent);
    }
}

void IAgTrackSend(AgentContext* context, uint32_t id) {
    if (context->track.conn)
        AgentMsgSend(context->track.conn, id);
}

} // namespace

// Scales *elapsedMs in place by rate / AGENT_RATE_DENOM: slightly faster or slower when lagMs
// leaves the range -50 to 250, ever slower as the accumulated time grows, and zero from
// AGENT_LAG_STOP_MS on.
void AgentRateUpdate(AgentContext* context, uint32_t* elapsedMs) {
    AgentTrack& track = context->track;
    uint32_t acc = context->lagAccumMs + *elapsedMs;
    // A client left without ticks for weeks stays stopped rather than wrapping round.
    context->lagAccumMs = acc < context->lagAccumMs ? UINT32_MAX : acc;
    acc = context->lagAccumMs;
    uint32_t rate;
    if (acc >= AGENT_LAG_STOP_MS) {
        rate = 0;
    } else if (acc >= AGENT_LAG_SLOW_MS) {
        // The shift by 5 below ties the denominator to 32. An acc of 2000 in this band gives 32 -
        // (64000 - 40000) / 2000 = 20, so the clock runs at 20/32 of its speed.
        rate = AGENT_RATE_DENOM - (acc * AGENT_RATE_DENOM - 40000) / 2000;
        ASSERT_MSG(rate <= AGENT_RATE_DENOM + 1, "rate <= RATE_DENOM + 1");
    } else if (context->lagMs > 250) {
        rate = AGENT_RATE_DENOM + 1;
    } else if (context->lagMs < -50) {
        rate = AGENT_RATE_DENOM - 1;
    } else {
        rate = AGENT_RATE_DENOM;
    }
    // The remainder carries fractions of a millisecond over to the next call: at rate 33, two
    // frames of 16 ms give 528 = 16 * 32 + 16 and then 544 = 17 * 32, so 16 and 17 ms. The 64-bit
    // product keeps a long frame from overflowing.
    uint64_t v = uint64_t(rate) * *elapsedMs + track.rateRemainder;
    *elapsedMs = uint32_t(v >> 5);
    track.rateRemainder = uint32_t(v & (AGENT_RATE_DENOM - 1));
    // Comparing with the previous total sends one message for each crossing of AGENT_LAG_SLOW_MS,
    // not one for each frame beyond it.
    if (track.prevAccumMs < AGENT_LAG_SLOW_MS && acc >= AGENT_LAG_SLOW_MS)
        IAgTrackSend(context, AGENT_MSG_TICKS_LOST);
    else if (track.prevAccumMs >= AGENT_LAG_SLOW_MS && acc < AGENT_LAG_SLOW_MS)
        IAgTrackSend(context, AGENT_MSG_TICKS_BACK);
    track.prevAccumMs = acc;
}

void AgentTrackUpdate(AgentContext* context) {
    AgentTrack& track = context->track;
    uint32_t now = context->world[WORLD_ASYNC].timerQueue.GetTime();
    for (AgentId id = 0; id < track.states.Count(); ++id) {
        AgentTrackState* state = &track.states[id];
        CAgent* async = AgentFind(context, WORLD_ASYNC, id);
        if (!state->history || state->clientControlled || !async || async->IsDestroying() ||
            !async->IsInWorld())
            continue;
        AgentPoint a = async->PositionAt(now);
        AgentHistoryMatch match = IAgTrackFind(state, now, a, async->IsMoving());
        // The entry may be recycled by what follows: its speeds are taken now.
        float moveSpeed = match.entry ? match.entry->moveSpeed : 0;
        uint32_t facingType = match.entry ? match.entry->facingType : 0;
        bool target = match.entry && AgentPointIsValid(match.target);
        float d = MapQueryPathDistance(IAgTrackPath(match.point), IAgTrackPath(a),
                                       AGENT_CORRECTION_DIST, false);
        // When set, the agent is ordered to walk to match.target with the speeds of the matched
        // entry; nothing is removed.
        bool remove = false;
        // Too far off by path, the agent is put on the matched point at once. Within the limit it
        // keeps its place and is only redirected, unless it is at the target or already heading
        // there.
        if (d > AGENT_CORRECTION_DIST) {
            async->SetPosition(match.point);
            remove = target && !IAgTrackSame(match.target, match.point);
        } else {
            remove = target && !IAgTrackSame(match.target, a) &&
                     !IAgTrackSame(async->m_targetPoint, match.target);
        }
        if (remove) {
            async->SetMoveSpeed(moveSpeed, facingType);
            async->MoveTo(match.target, 0, UINT32_MAX);
        }
    }
    for (AgentId id = 0; id < track.states.Count(); ++id) {
        AgentTrackState* state = &track.states[id];
        if (!state->history ||
            int32_t(now - state->history->time) <= int32_t(AGENT_HISTORY_STALE_MS))
            continue;
        // The history is refreshed from the world that leads the agent: the client's prediction
        // when controlled, the server's record otherwise.
        CAgent* record = AgentFind(context, state->clientControlled ? WORLD_ASYNC : WORLD_SYNC, id);
        ASSERT_MSG(record, state->clientControlled ? "asyncPtr" : "syncPtr");
        IAgTrackRecord(context, state, record);
    }
}

// For an agent the server leads, a synchronous change is recorded and an asynchronous one ignored.
// For a controlled agent the asynchronous change is the prediction and is recorded, while a
// synchronous one is checked against it and replaces it on failure.
void AgentTrackOnChange(CAgent* record) {
    AgentContext* context = AgentContextGet();
    AgentTrackState* state = IAgTrackState(context, record->m_id);
    // A record on its way out has nothing left to predict or follow.
    if (!state || !record->IsInWorld())
        return;
    if (!state->clientControlled) {
        if (record->m_world == WORLD_SYNC)
            IAgTrackRecord(context, state, record);
        return;
    }
    if (record->m_world == WORLD_ASYNC) {
        IAgTrackRecord(context, state, record);
        return;
    }
    if (IAgTrackPredictionHolds(context, state, record))
        return;
    AgentTrackRelease(context, record->m_id);
    // This entry survives the resync below: the agent is already released, so AgentTrackRelease
    // returns before it would clear the history again.
    IAgTrackRecord(context, IAgTrackState(context, record->m_id), record);
    IAgTrackResyncEveryAsync(context);
}

// Calls must be balanced by AgentTrackDropRecord, which frees all tracking data when the count
// reaches zero.
void AgentTrackAddRecord(AgentContext* context, AgentId agent) {
    AgentTrack& track = context->track;
    uint32_t old = track.states.Count();
    if (agent >= old) {
        track.states.SetCount(agent + 1);
        std::memset(track.states.Ptr() + old, 0, sizeof(AgentTrackState) * (agent + 1 - old));
    }
    ++track.agentCount;
    // An id taken anew must not inherit control from an earlier agent with the same number.
    if (track.controlledAgent == agent)
        track.controlledAgent = 0;
}

void AgentTrackDropRecord(AgentContext* context, AgentId agent) {
    AgentTrack& track = context->track;
    // Only the links are dropped; the entries stay in the pool until their block is reused or the
    // pool is freed.
    if (AgentTrackState* state = IAgTrackState(context, agent))
        std::memset(state, 0, sizeof(*state));
    ASSERT_MSG(track.agentCount, "m_agentCount");
    if (--track.agentCount)
        return;
    track.rateRemainder = 0;
    track.controlledAgent = 0;
    track.prevAccumMs = 0;
    AgentTrackFree(context);
}

void AgentTrackFree(AgentContext* context) {
    AgentTrack& track = context->track;
    for (AgentHistoryBlock* block : track.pool)
        MemFree(block);
    track.pool.Clear();
    track.states.Clear();
}

// The history switches from the server's moves to the client's, so the old entries are dropped. An
// agent already controlled keeps its history, and an id without a state is ignored.
void AgentTrackSetControlled(AgentContext* context, AgentId agent) {
    AgentTrackState* state = IAgTrackState(context, agent);
    if (!state || state->clientControlled)
        return;
    context->track.controlledAgent = agent;
    state->clientControlled = 1;
    state->history = nullptr;
}

// controlledAgent stays set, so AgentTrackIsPredicted keeps answering true for that agent after
// its release.
void AgentTrackRelease(AgentContext* context, AgentId agent) {
    AgentTrackState* state = IAgTrackState(context, agent);
    if (!state || !state->clientControlled)
        return;
    state->clientControlled = 0;
    state->history = nullptr;
}

bool AgentTrackIsPredicted(const AgentContext* context, AgentId agent) {
    const TArray<AgentTrackState>& states = context->track.states;
    return context->track.controlledAgent == agent ||
           (agent < states.Count() && states[agent].clientControlled);
}

// Puts the asynchronous twin where the synchronous one is expected at the asynchronous time a,
// then copies its move and, with withFacing, its turn. sync must have a valid position.
void AgentResync(CAgent* async, CAgent* sync, bool withFacing) {
    AgentContext* context = AgentContextGet();
    uint32_t a = context->world[WORLD_ASYNC].timerQueue.GetTime();
    uint32_t s = context->world[WORLD_SYNC].timerQueue.GetTime();
    if (async->IsMoving())
        async->StopMovement();
    AgentPoint point = sync->PositionAt(a);
    ASSERT_MSG(AgentPointIsValid(point), "syncPoint.position != AGENT_INVALID_POSITION");
    async->SetPosition(point);
    // The move is copied only if it still lasts at a: with s 1000 and a 1200, a stop time of 1500
    // is followed, while one of 1100 leaves the twin at the point set above.
    if (sync->IsMoving() && int32_t(a - s) >= 0 && int32_t(sync->m_timeStopMovement - a) >= 0) {
        ASSERT_MSG(sync->m_moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
        ASSERT_MSG(sync->m_moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
        ASSERT_MSG(!(sync->m_facingType & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
        ASSERT_MSG(async->IsInWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
        async->SetMoveSpeed(sync->m_moveSpeed, sync->m_facingType);
        async->MoveTo(sync->m_targetPoint, sync->m_targetAgent, UINT32_MAX);
    }
    if (!withFacing)
        return;
    if (async->IsMoving() && async->IsInWorld())
        async->StopRotation();
    uint32_t at = a;
    // A turn that ended before a is read at its end: with a stop at 1100 and a at 1200, the angle
    // is that of 1100.
    if (sync->m_timeStopRotation && int32_t(a - sync->m_timeStopRotation) > 0)
        at = sync->m_timeStopRotation;
    float angle = sync->AngleAt(at);
    async->m_facingAngle = angle;
    async->m_facing[0] = std::cos(angle);
    async->m_facing[1] = std::sin(angle);
    // The twin's turn is copied while it lasts (its rotation end, not its move's).
    if (sync->m_timeStopRotation && int32_t(a - s) >= 0 &&
        int32_t(sync->m_timeStopRotation - a) >= 0)
        async->Rotate(sync->m_targetAngle, sync->m_rotationRate);
}
