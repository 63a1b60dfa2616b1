/*
 * Moves and turns one agent by time instead of by steps: a segment is a point, a velocity and a
 * stop time, and the position at a given moment is computed on demand. Commands such as MoveTo,
 * Rotate and StopMovement first bring the stored state up to the world's clock, then change it.
 * Movement changes also run the cell, obstacle and contact passes as needed. ScheduleNext then
 * queues the agent's single timer for its earliest event, and OnTimer handles whatever is due and
 * schedules again. In every event time, 0 means not set.
 */
#include "Engine/Agent/AgInt.h"
#include "Engine/Map/Map.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <cmath>

namespace {

bool IAgAgentWalkable(const AgentPoint& point) {
    return MapIsWalkable({point.x, point.y, point.plane, nullptr});
}

// Corrects by one turn at most, so the input must lie within three half turns of zero. An angle of
// 3.5 becomes about -2.78. An infinite angle stays infinite and keeps its sign.
float IAgAgentWrapAngle(float angle) {
    if (angle > AGENT_PI)
        return angle - 2 * AGENT_PI;
    if (angle < -AGENT_PI)
        return angle + 2 * AGENT_PI;
    return angle;
}

// Is `time` set and not later than `now`?
bool IAgAgentDue(uint32_t time, uint32_t now) {
    // The signed difference keeps the order right when the millisecond clock wraps: time
    // 0xFFFFFFF0 and now 0x10 differ by 32, so the event is due.
    return time && int32_t(now - time) >= 0;
}

} // namespace

CAgent::CAgent(AgentId id, uint32_t world) : CAgentTimer(id), m_id(id), m_world(world) {}

uint32_t CAgent::Now() const {
    return AgentContextGet()->world[m_world].timerQueue.GetTime();
}

// Posts only for the asynchronous world. A posted value is cleared, so it is reported once; in
// another world it stays as it was.
void CAgent::IPost(uint32_t code, uint32_t* value, AgentId other) {
    if (m_world != WORLD_ASYNC)
        return;
    AgentNotifyPost(AgentContextGet(), code, m_id, other, value ? *value : 0);
    if (value)
        *value = 0;
}

AgentPoint CAgent::PositionAt(uint32_t time) const {
    // From the stop time on, the exact end point is returned, so a late query neither overshoots
    // nor picks up rounding.
    if (m_timeStopMovement && int32_t(time - m_timeStopMovement) >= 0)
        return m_segmentPoint;
    return IExtrapolate(time);
}

AgentPoint CAgent::IExtrapolate(uint32_t time) const {
    return IExtrapolateIn(time, AgentContextGet()->worldDims);
}

// Not const, because it fills the cached angle from the facing vector when ApplyFacing has
// invalidated it. While turning, the angle runs linearly from m_timeUpdate: from 0 towards 1.5 at
// rate 3, it is 0.6 after 200 ms.
float CAgent::AngleAt(uint32_t time) {
    if (m_facingAngle == AGENT_INVALID_COORD)
        m_facingAngle = std::atan2(m_facing[1], m_facing[0]);
    if (!m_timeStopRotation)
        return m_facingAngle;
    // The wrapped difference picks the shorter way round. For an endless turn the target is
    // infinite, and only its sign matters.
    float diff = IAgAgentWrapAngle(m_targetAngle - m_facingAngle);
    float rate = diff < 0 ? -m_rotationRate : m_rotationRate;
    float seconds = float(int32_t(time - m_timeUpdate)) * 0.001f;
    // The remainder is less than a full turn either way, so the single correction of the wrap is
    // enough.
    return IAgAgentWrapAngle(std::fmod(m_facingAngle + rate * seconds, 2 * AGENT_PI));
}

// Folds the elapsed time into the stored point and facing. Call it before changing speed, target
// or rotation, or the time already elapsed would be counted with the new values.
void CAgent::BringUpToDate() {
    uint32_t now = Now();
    if (IsMoving()) {
        // At the segment's end too: the next segment starts where this one got to.
        AgentPoint point =
            int32_t(now - m_timeStopMovement) <= 0 ? IExtrapolate(now) : m_segmentPoint;
        ASSERT_MSG(AgentContextGet()->world[m_world].cellMap.ContainsPoint(point.x, point.y),
                   "point.position.x >= m_dims.x0 * CELL_SIZE");
        m_point = point;
    }
    if (m_timeStopRotation) {
        m_facingAngle = AngleAt(now);
        m_facing[0] = std::cos(m_facingAngle);
        m_facing[1] = std::sin(m_facingAngle);
    }
    // Set last, because AngleAt above still measures the elapsed time from the old value.
    m_timeUpdate = now;
}

// Turns the movement direction into a facing relative to it. For direction (1, 0), type 2 gives
// (2, -1) and type 3 gives (2, 1), about 27 degrees to either side; 5 and 6 point diagonally back,
// 7 and 8 sideways. Other types leave the facing and its cached angle alone.
void CAgent::ApplyFacing(float dx, float dy, uint32_t facingType) {
    float fx, fy;
    switch (facingType) {
    case 1:
        fx = dx, fy = dy;
        break;
    case 2:
        fx = 2 * dx + dy, fy = 2 * dy - dx;
        break;
    case 3:
        fx = 2 * dx - dy, fy = 2 * dy + dx;
        break;
    case 4:
        fx = -dx, fy = -dy;
        break;
    case 5:
        fx = -dx + dy, fy = -dy - dx;
        break;
    case 6:
        fx = -dx - dy, fy = -dy + dx;
        break;
    case 7:
        fx = dy, fy = -dx;
        break;
    case 8:
        fx = -dy, fy = dx;
        break;
    default:
        return;
    }
    float length = std::sqrt(fx * fx + fy * fy);
    if (length > 0) {
        m_facing[0] = fx / length;
        m_facing[1] = fy / length;
    }
    // Marks the cached angle as out of date; AngleAt derives it again from the vector.
    m_facingAngle = AGENT_INVALID_COORD;
}

// Starts a straight leg from the current position. With keepTarget the leg is a detour:
// m_targetPoint stays, and OnTimer heads for it when the leg ends. Without it the detour count
// starts over. The caller has to run ScheduleNext afterwards.
void CAgent::StartSegment(const AgentPoint& point, bool keepTarget, bool applyFacing) {
    ASSERT_MSG(AgentPointIsValid(point), "point.position != AGENT_INVALID_POSITION");
    ASSERT_MSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    ASSERT_MSG(AgentContextGet()->world[m_world].cellMap.ContainsPoint(point.x, point.y),
               "point.position.x >= m_dims.x0 * CELL_SIZE");
    BringUpToDate();
    uint32_t now = m_timeUpdate;
    if (IAgAgentWalkable(m_point))
        m_lastValidPoint = m_point;
    // Moving cancels a turn unless the agent may do both at once.
    if (!(m_flags & AGENT_FLAG_ROTATE_WHILE_MOVING)) {
        m_rotationRate = 0;
        m_targetAngle = 0;
        m_timeStopRotation = 0;
    }
    if (keepTarget) {
        m_flags |= INTERNAL_FLAG_DETOUR;
    } else {
        m_detourCount = 0;
        m_flags &= ~INTERNAL_FLAG_DETOUR;
    }
    float dx = point.x - m_point.x, dy = point.y - m_point.y;
    float distSq = dx * dx + dy * dy;
    // Within one unit the agent is placed on the point at once, which also avoids dividing by a
    // tiny distance below. The stop time is set one millisecond ahead so that arrival is still
    // handled by OnTimer.
    if (distSq <= 1.0f) {
        m_point = point;
        m_velocity[0] = m_velocity[1] = 0;
        m_timeStopMovement = now + 1;
        AgentNearTouch(this);
        AgentTrackOnChange(this);
        return;
    }
    m_segmentPoint = point;
    float speed = m_moveSpeed * m_maxSpeed;
    float dist = std::sqrt(distSq);
    // A distance of 300 at speed 200 takes 1500 ms. Zero speed would divide by zero, so it gets
    // the endless span instead.
    float ms = speed > 0 ? std::floor(dist * 1000 / speed) : float(AGENT_ENDLESS_MS);
    // Compared as a float first, since converting a value too large for uint32_t is undefined.
    uint32_t duration = ms >= float(AGENT_ENDLESS_MS) ? AGENT_ENDLESS_MS : uint32_t(ms);
    m_timeStopMovement = now + (duration ? duration : 1);
    // The sum can wrap to 0, which would read as no movement.
    if (!m_timeStopMovement)
        m_timeStopMovement = 1;
    m_velocity[0] = dx / dist * speed;
    m_velocity[1] = dy / dist * speed;
    if (applyFacing)
        ApplyFacing(dx / dist, dy / dist, m_facingType);
    AgentNearTouch(this);
    AgentTrackOnChange(this);
}

// Completes a SetMoveSpeed by clearing its stale mark. A plane of UINT32_MAX keeps the current
// one. The timer is scheduled last, because the new stop time must already be in place.
void CAgent::MoveTo(const AgentPoint& target, AgentId targetAgent, uint32_t plane) {
    ASSERT_MSG(IsInWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (plane != UINT32_MAX)
        m_point.plane = plane;
    m_segmentPoint = target;
    m_targetAgent = targetAgent;
    m_targetPoint = target;
    StartSegment(target, false, true);
    uint32_t t = m_timeUpdate;
    AgentPoint point = PositionAt(t);
    CellUpdate(t, point);
    ObstaclePass(t, point);
    OwnContactPass(t, point, true, false);
    ReviseOthers(t, point, true, false);
    ScheduleNext(t);
}

// Ends the movement at the given point and forgets the target, without notifying anyone or
// rescheduling; callers do both where needed. A turn in progress goes on.
void CAgent::StopAt(const AgentPoint& point) {
    ASSERT_MSG(AgentPointIsValid(point), "point.position != AGENT_INVALID_POSITION");
    BringUpToDate();
    m_velocity[0] = m_velocity[1] = 0;
    m_point = point;
    m_segmentPoint = m_targetPoint = AgentPointInvalid();
    m_targetAgent = 0;
    if (IAgAgentWalkable(point))
        m_lastValidPoint = point;
    m_timeCellEvent = m_timeObstacleEvent = m_timeStopMovement = 0;
    AgentNearTouch(this);
    AgentTrackOnChange(this);
}

void CAgent::StopMovement() {
    if (!IsInWorld())
        return;
    IPost(NOTIFY_MOVE_STOPPED, &m_moveValue);
    BringUpToDate();
    StopAt(m_point);
    uint32_t time = m_timeUpdate;
    ASSERT_MSG(time == Now(), "time == context->world[m_world].timerQueue.GetTime()");
    ReviseOthers(time, m_point, true, false);
    ScheduleNext(time);
}

void CAgent::StopRotation() {
    if (!IsInWorld())
        return;
    IPost(NOTIFY_ROTATE_STOPPED, &m_rotateValue);
    // The angle reached so far is stored before the rate and stop time that produce it are
    // cleared.
    BringUpToDate();
    m_rotationRate = 0;
    m_targetAngle = 0;
    m_timeStopRotation = 0;
    ScheduleNext(m_timeUpdate);
}

void CAgent::Rotate(float targetAngle, float rate) {
    ASSERT_MSG(IsInWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
    if (IsMoving() && !(m_flags & AGENT_FLAG_ROTATE_WHILE_MOVING))
        return;
    m_targetAngle = targetAngle;
    m_rotationRate = rate;
    BringUpToDate();
    uint32_t now = m_timeUpdate;
    uint32_t end;
    // An infinite target means turning until told to stop, with its sign as the direction.
    if (std::isinf(targetAngle)) {
        end = now + AGENT_ENDLESS_MS;
    } else {
        float current = AngleAt(now);
        float diff = IAgAgentWrapAngle(targetAngle - current);
        // A crawl of a server's rate ends no later than an endless turn would look.
        float ms = std::floor(std::fabs(diff) * 1000 / rate);
        // A difference of 1.5 at rate 3 takes 500 ms. The comparison is false for infinity and
        // NaN, so a rate of zero also gets the endless span rather than an undefined conversion.
        end = now + (ms < float(AGENT_ENDLESS_MS) ? uint32_t(ms) : AGENT_ENDLESS_MS);
    }
    m_timeStopRotation = end ? end : 1;
    ScheduleNext(now);
}

// Leaves the running segment untouched. The new speed and facing take effect with the next
// segment, and the stale mark lets OnTimer report a change that no MoveTo followed.
void CAgent::SetMoveSpeed(float moveSpeed, uint32_t facingType) {
    ASSERT_MSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
    ASSERT_MSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
    ASSERT_MSG(!(facingType & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    ASSERT_MSG(IsInWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
    m_facingType = facingType;
    m_moveSpeed = moveSpeed;
}

// Places the agent directly, ending any movement and dropping its target. SetFlags and Remove call
// it with an unchanged position to redo the cell and contact state after a flag has changed.
void CAgent::SetPosition(const AgentPoint& point) {
    uint32_t now = Now();
    if (IsMoving()) {
        StopAt(point);
    } else {
        m_point = point;
        if (IAgAgentWalkable(point))
            m_lastValidPoint = point;
        AgentNearTouch(this);
        AgentTrackOnChange(this);
    }
    CellUpdate(now, point);
    m_timeObstacleEvent = 0;
    OwnContactPass(now, point, true, true);
    ReviseOthers(now, point, true, true);
    ScheduleNext(now);
}

void CAgent::SetFlags(uint32_t flags) {
    ASSERT_MSG(IsInWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
    uint32_t old = m_flags;
    // Bits in the kept mask come from the old flags whatever the caller passes; the others are
    // replaced.
    m_flags = (flags & ~INTERNAL_FLAGS_KEPT) | (old & INTERNAL_FLAGS_KEPT);
    AgentNearPending(this);
    if ((old ^ m_flags) & AGENT_FLAG_INVISIBLE) {
        ASSERT_MSG(!IsMoving(), "!IsMoving()");
        // Relinks the body cells (or takes it out of them).
        SetPosition(m_point);
    }
}

void CAgent::SetMaxSpeed(float maxSpeed) {
    ASSERT_MSG(maxSpeed >= 0, "maxSpeed >= 0");
    BringUpToDate();
    m_maxSpeed = maxSpeed;
    // Issues the move again so that velocity and stop time follow the new speed. The agent then
    // heads straight for its final target, even from a detour. Outside the world the speed is only
    // stored.
    if (IsInWorld() && AgentPointIsValid(m_targetPoint))
        MoveTo(m_targetPoint, m_targetAgent, UINT32_MAX);
}

void CAgent::SetTeamToken(uint32_t token) {
    m_teamToken = token;
    // Posts the parameter, not the member, because IPost clears what it is given.
    IPost(NOTIFY_TEAM, &token);
}

// Queues the earliest set event, or unlinks the timer when there is none. Times are compared as
// distances from now, so a clock wrap does not upset the order.
void CAgent::ScheduleNext(uint32_t now) {
    uint32_t delay = UINT32_MAX;
    bool any = false;
    auto consider = [&](uint32_t time, bool slot) {
        if (!time)
            return;
        any = true;
        // Slot events are moved to the end of their 64 ms slot, so several in one slot share a
        // wake-up: 1010 and 1020 both become 1023. Stop times stay exact, because OnTimer tests
        // them for equality.
        uint32_t d = (slot ? (time | 63) : time) - now;
        if (d < delay)
            delay = d;
    };
    if (m_timeStopMovement) {
        any = true;
        uint32_t d = m_timeStopMovement - now;
        // Capped, so a far stop time causes an early wake-up at most; OnTimer then finds nothing
        // ended and schedules again.
        delay = d < AGENT_ENDLESS_MS ? d : AGENT_ENDLESS_MS;
    }
    consider(m_timeStopRotation, false);
    consider(m_timeCellEvent, true);
    consider(m_timeObstacleEvent, true);
    consider(m_timeRadiusEvent, true);
    CAgentTimerQueue& queue = AgentContextGet()->world[m_world].timerQueue;
    if (any)
        queue.Schedule(this, now + delay);
    else
        queue.Unlink(this);
}

void CAgent::OnTimer() {
    if (m_flags & INTERNAL_FLAG_MOVEMENT_STALE) {
        // The server changed the move speed without the move that must follow; the
        // segment runs on at its old speed.
        LogMsg(LOG_ERROR, "OnTimer (agent %u): Move speed changed without a move", m_id);
        m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    }
    ASSERT_MSG(IsLinked(), "IsLinked()");
    // Works with the time the timer was set for, which can equal a stop time exactly even if the
    // call comes late.
    uint32_t d = GetTargetMs();
    AgentPoint point = PositionAt(d);
    bool ended = IsMoving() && d == m_timeStopMovement;
    if (ended) {
        ASSERT_MSG(AgentPointIsValid(m_segmentPoint),
                   "m_segmentPoint.position != AGENT_INVALID_POSITION");
        ASSERT_MSG(AgentPointIsValid(m_targetPoint),
                   "m_targetPoint.position != AGENT_INVALID_POSITION");
        if (m_flags & INTERNAL_FLAG_DETOUR) {
            // The detour leg is done, so the agent goes on to its real target, keeping its present
            // facing.
            StartSegment(m_targetPoint, false, false);
        } else {
            StopAt(m_targetPoint);
            IPost(NOTIFY_MOVE_DONE, &m_moveValue);
        }
        point = m_point;
    }
    if (m_timeStopRotation && d == m_timeStopRotation) {
        // Read before the stop time is cleared, since AngleAt needs it to compute a turn in
        // progress. An endless turn ends at the angle reached, a normal one exactly on its target.
        float final = std::isinf(m_targetAngle) ? AngleAt(d) : m_targetAngle;
        // Cleared first, so that BringUpToDate does not turn the agent any further.
        m_timeStopRotation = 0;
        BringUpToDate();
        m_facingAngle = final;
        m_facing[0] = std::cos(final);
        m_facing[1] = std::sin(final);
        m_rotationRate = 0;
        m_targetAngle = 0;
        IPost(NOTIFY_ROTATE_DONE, &m_rotateValue);
    }
    // The update runs only when its event is due or a segment ended; its result then also triggers
    // the obstacle pass below.
    bool cellChanged = (IAgAgentDue(m_timeCellEvent, d) || ended) && CellUpdate(d, point);
    bool obstacleChanged = (IAgAgentDue(m_timeObstacleEvent, d) || ended || cellChanged) &&
                           ObstaclePass(d, point);
    bool recalcAll;
    // The end of a segment or a due radius event asks for a full contact pass, and so does an
    // obstacle change. A cell change alone gets the partial one, and a wake-up for a turn alone
    // just reschedules.
    if (IAgAgentDue(m_timeRadiusEvent, d) || ended)
        recalcAll = true;
    else if (cellChanged || obstacleChanged)
        recalcAll = obstacleChanged;
    else {
        ScheduleNext(d);
        return;
    }
    bool contactChanged = OwnContactPass(d, point, recalcAll, false);
    if (ended || cellChanged || obstacleChanged || contactChanged)
        ReviseOthers(d, point, ended || obstacleChanged || contactChanged, false);
    ScheduleNext(d);
}

// Takes the agent out of the world and marks it; nothing is freed here. A second call returns
// false.
bool CAgent::Remove() {
    if (IsDestroying())
        return false;
    if (IsInWorld()) {
        uint32_t now = Now();
        // The position is taken while the agent still moves. The flag is cleared before
        // SetPosition, so that its passes run with the agent already out of the world.
        AgentPoint point = PositionAt(now);
        m_flags &= ~INTERNAL_FLAG_IN_WORLD;
        SetPosition(point);
    }
    // Every event goes with the agent.
    m_timeCellEvent = m_timeObstacleEvent = m_timeRadiusEvent = 0;
    m_timeStopMovement = m_timeStopRotation = 0;
    AgentNearPending(this);
    // Comes after SetPosition, whose ScheduleNext may have queued the timer again.
    AgentContextGet()->world[m_world].timerQueue.Unlink(this);
    // Posted directly, because IPost sends nothing for this world.
    if (m_world == WORLD_SYNC)
        AgentNotifyPost(AgentContextGet(), NOTIFY_DESTROY, m_id, 0, 0);
    m_flags |= INTERNAL_FLAG_DESTROYING;
    return true;
}
