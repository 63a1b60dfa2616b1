#include "Engine/Agent/AgInt.h"
#include "Engine/Map/Map.h"

#include "Base/Rtl/Err.h"

#include <cmath>

namespace {

constexpr uint32_t AGENT_ENDLESS_MS = 0x1FFFFFFF;
constexpr float AGENT_CELL_EVENT_MAX_MS = 60000.0f;

bool IAgAgentWalkable(const AgentPoint& point) {
    return MapIsWalkable({point.x, point.y, point.plane, point.extra});
}

// A cell coordinate of a world coordinate, kept within the cell map's byte range.
int8_t IAgAgentCell(float value) {
    return int8_t(value < -128 ? -128 : value > 127 ? 127 : value);
}

AgentCellRect IAgAgentCellRect(const AgentPoint& point, float r) {
    return {IAgAgentCell(std::ceil((point.x - r) / CELL_SIZE) - 1),
            IAgAgentCell(std::ceil((point.y - r) / CELL_SIZE) - 1),
            IAgAgentCell(std::floor((point.x + r) / CELL_SIZE) + 1),
            IAgAgentCell(std::floor((point.y + r) / CELL_SIZE) + 1)};
}

float IAgAgentWrapAngle(float angle) {
    if (angle > AGENT_PI)
        return angle - 2 * AGENT_PI;
    if (angle < -AGENT_PI)
        return angle + 2 * AGENT_PI;
    return angle;
}

// Is `time` set and not later than `now`?
bool IAgAgentDue(uint32_t time, uint32_t now) {
    return time && int32_t(now - time) >= 0;
}

} // namespace

CAgent::CAgent(AgentId id, uint32_t world) : CAgentTimer(id), m_id(id), m_world(world) {}

uint32_t CAgent::Now() const {
    return AgentContextGet()->world[m_world].timerQueue.GetTime();
}

void CAgent::IPost(uint32_t code, uint32_t* value) {
    if (m_world != WORLD_ASYNC)
        return;
    AgentNotifyPost(AgentContextGet(), code, m_id, 0, value ? *value : 0);
    if (value)
        *value = 0;
}

AgentPoint CAgent::PositionAt(uint32_t time) const {
    if (m_timeStopMovement && int32_t(time - m_timeStopMovement) >= 0)
        return m_segmentPoint;
    ASSERT_MSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    ASSERT_MSG(!m_timeStopMovement || int32_t(m_timeStopMovement - time) >= 0,
               "!m_timeStopMovement || ((int)(m_timeStopMovement - time) >= 0)");
    const float* dims = AgentContextGet()->worldDims;
    float seconds = float(int32_t(time - m_timeUpdate)) * 0.001f;
    float x = m_point.x + m_velocity[0] * seconds;
    float y = m_point.y + m_velocity[1] * seconds;
    x = x < dims[0] ? dims[0] : x > dims[2] ? dims[2] : x;
    y = y < dims[1] ? dims[1] : y > dims[3] ? dims[3] : y;
    return {x, y, m_point.plane, 0};
}

float CAgent::AngleAt(uint32_t time) {
    if (m_facingAngle == AGENT_INVALID_COORD)
        m_facingAngle = std::atan2(m_facing[1], m_facing[0]);
    if (!m_timeStopRotation)
        return m_facingAngle;
    float diff = IAgAgentWrapAngle(m_targetAngle - m_facingAngle);
    float rate = diff < 0 ? -m_rotationRate : m_rotationRate;
    float seconds = float(int32_t(time - m_timeUpdate)) * 0.001f;
    return IAgAgentWrapAngle(std::fmod(m_facingAngle + rate * seconds, 2 * AGENT_PI));
}

void CAgent::BringUpToDate() {
    uint32_t now = Now();
    if (IsMoving() && int32_t(now - m_timeStopMovement) < 0) {
        AgentPoint point = PositionAt(now);
        ASSERT_MSG(AgentContextGet()->world[m_world].cellMap.ContainsPoint(point.x, point.y),
                   "point.position.x >= m_dims.x0 * CELL_SIZE");
        m_point = point;
    }
    if (m_timeStopRotation) {
        m_facingAngle = AngleAt(now);
        m_facing[0] = std::cos(m_facingAngle);
        m_facing[1] = std::sin(m_facingAngle);
    }
    m_timeUpdate = now;
}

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
    m_facingAngle = AGENT_INVALID_COORD;
}

void CAgent::StartSegment(const AgentPoint& point, bool keepTarget, bool applyFacing) {
    ASSERT_MSG(AgentPointIsValid(point), "point.position != AGENT_INVALID_POSITION");
    ASSERT_MSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    ASSERT_MSG(AgentContextGet()->world[m_world].cellMap.ContainsPoint(point.x, point.y),
               "point.position.x >= m_dims.x0 * CELL_SIZE");
    BringUpToDate();
    uint32_t now = m_timeUpdate;
    if (IAgAgentWalkable(m_point))
        m_lastValidPoint = m_point;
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
    if (distSq <= 1.0f) {
        m_point = point;
        m_velocity[0] = m_velocity[1] = 0;
        m_timeStopMovement = now + 1;
        return;
    }
    m_segmentPoint = point;
    float speed = m_moveSpeed * m_maxSpeed;
    float dist = std::sqrt(distSq);
    float ms = speed > 0 ? std::floor(dist * 1000 / speed) : float(AGENT_ENDLESS_MS);
    uint32_t duration = ms >= float(AGENT_ENDLESS_MS) ? AGENT_ENDLESS_MS : uint32_t(ms);
    m_timeStopMovement = now + (duration ? duration : 1);
    if (!m_timeStopMovement)
        m_timeStopMovement = 1;
    m_velocity[0] = dx / dist * speed;
    m_velocity[1] = dy / dist * speed;
    if (applyFacing)
        ApplyFacing(dx / dist, dy / dist, m_facingType);
}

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
    CellUpdate(t, PositionAt(t));
    ScheduleNext(t);
}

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
}

void CAgent::StopMovement() {
    if (!IsInWorld())
        return;
    IPost(NOTIFY_MOVE_STOPPED, &m_moveValue);
    BringUpToDate();
    StopAt(m_point);
    ScheduleNext(m_timeUpdate);
}

void CAgent::StopRotation() {
    if (!IsInWorld())
        return;
    IPost(NOTIFY_ROTATE_STOPPED, &m_rotateValue);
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
    if (std::isinf(targetAngle)) {
        end = now + AGENT_ENDLESS_MS;
    } else {
        float current = AngleAt(now);
        float diff = IAgAgentWrapAngle(targetAngle - current);
        end = now + uint32_t(std::floor(std::fabs(diff) * 1000 / rate));
    }
    m_timeStopRotation = end ? end : 1;
    ScheduleNext(now);
}

void CAgent::SetMoveSpeed(float moveSpeed, uint32_t facingType) {
    ASSERT_MSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
    ASSERT_MSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
    ASSERT_MSG(!(facingType & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    ASSERT_MSG(IsInWorld(), "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
    m_facingType = facingType;
    m_moveSpeed = moveSpeed;
}

void CAgent::SetPosition(const AgentPoint& point) {
    uint32_t now = Now();
    if (IsMoving()) {
        StopAt(point);
    } else {
        m_point = point;
        if (IAgAgentWalkable(point))
            m_lastValidPoint = point;
    }
    CellUpdate(now, point);
    m_timeObstacleEvent = 0;
    ScheduleNext(now);
}

bool CAgent::CellUpdate(uint32_t time, const AgentPoint& point) {
    AgentContext* context = AgentContextGet();
    CAgentCellMap& cells = context->world[m_world].cellMap;
    m_timeCellEvent = 0;
    float r0 = context->def[m_def].separation * 0.5f + m_boundingRadius;
    float r1 = r0;
    const AgentCellRect empty = {cells.GetDims().x0, cells.GetDims().y0, cells.GetDims().x0,
                                 cells.GetDims().y0};
    AgentCellRect rect[CELL_LINKS] = {empty, empty};
    bool placed = IsInWorld() && AgentPointIsValid(point);
    if (placed) {
        if (!(m_flags & AGENT_FLAG_INVISIBLE))
            rect[0] = IAgAgentCellRect(point, r0);
        rect[1] = IAgAgentCellRect(point, r1);
    }
    bool changed = false;
    for (uint32_t link = 0; link < CELL_LINKS; ++link) {
        // An empty rectangle anywhere is the same as none.
        AgentCellRect clamped = rect[link];
        cells.Clamp(&clamped);
        bool wasEmpty = m_cellRect[link].x0 == m_cellRect[link].x1 ||
                        m_cellRect[link].y0 == m_cellRect[link].y1;
        bool isEmpty = clamped.x0 == clamped.x1 || clamped.y0 == clamped.y1;
        if (wasEmpty && isEmpty)
            continue;
        if (wasEmpty)
            m_cellRect[link] = empty;
        changed |= cells.Relink(link, m_id, &m_cellRect[link], rect[link]);
    }
    if (!placed || !IsMoving())
        return changed;
    // The next crossing of a cell boundary by the body's leading edge.
    float best = AGENT_INVALID_COORD;
    for (uint32_t axis = 0; axis < 2; ++axis) {
        float v = m_velocity[axis];
        if (v == 0)
            continue;
        float at = axis ? point.y : point.x;
        for (uint32_t link = 0; link < CELL_LINKS; ++link) {
            if (link == 0 && (m_flags & AGENT_FLAG_INVISIBLE))
                continue;
            float r = link ? r1 : r0;
            const AgentCellRect& c = m_cellRect[link];
            float distance = v > 0 ? float(axis ? c.y1 : c.x1) * CELL_SIZE - (at + r)
                                   : (at - r) - float(axis ? c.y0 : c.x0) * CELL_SIZE;
            if (distance < 0)
                distance = 0;
            float ms = std::ceil(std::fmin(AGENT_CELL_EVENT_MAX_MS,
                                           distance * 1000 / std::fabs(v)));
            if (ms < 1)
                ms = 1;
            best = std::fmin(best, ms);
        }
    }
    if (best != AGENT_INVALID_COORD) {
        m_timeCellEvent = time + uint32_t(best);
        if (!m_timeCellEvent)
            m_timeCellEvent = 1;
    }
    return changed;
}

void CAgent::ScheduleNext(uint32_t now) {
    uint32_t delay = UINT32_MAX;
    bool any = false;
    auto consider = [&](uint32_t time, bool slot) {
        if (!time)
            return;
        any = true;
        uint32_t d = (slot ? (time | 63) : time) - now;
        if (d < delay)
            delay = d;
    };
    if (m_timeStopMovement) {
        any = true;
        uint32_t d = m_timeStopMovement - now;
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
    ASSERT_MSG(!(m_flags & INTERNAL_FLAG_MOVEMENT_STALE),
               "!(m_flags & INTERNAL_FLAG_MOVEMENT_STALE)");
    ASSERT_MSG(IsLinked(), "IsLinked()");
    uint32_t d = GetTargetMs();
    AgentPoint point = PositionAt(d);
    bool ended = IsMoving() && d == m_timeStopMovement;
    if (ended) {
        if (m_flags & INTERNAL_FLAG_DETOUR) {
            StartSegment(m_targetPoint, false, false);
        } else {
            StopAt(m_targetPoint);
            IPost(NOTIFY_MOVE_DONE, &m_moveValue);
        }
        point = m_point;
    }
    if (m_timeStopRotation && d == m_timeStopRotation) {
        float final = std::isinf(m_targetAngle) ? AngleAt(d) : m_targetAngle;
        m_timeStopRotation = 0;
        BringUpToDate();
        m_facingAngle = final;
        m_facing[0] = std::cos(final);
        m_facing[1] = std::sin(final);
        m_rotationRate = 0;
        m_targetAngle = 0;
        IPost(NOTIFY_ROTATE_DONE, &m_rotateValue);
    }
    if (IAgAgentDue(m_timeCellEvent, d) || ended)
        CellUpdate(d, point);
    // The obstacle and contact passes find no events yet: their times are spent.
    if (IAgAgentDue(m_timeObstacleEvent, d))
        m_timeObstacleEvent = 0;
    if (IAgAgentDue(m_timeRadiusEvent, d))
        m_timeRadiusEvent = 0;
    ScheduleNext(d);
}

bool CAgent::Remove() {
    if (IsDestroying())
        return false;
    if (IsInWorld()) {
        uint32_t now = Now();
        AgentPoint point = PositionAt(now);
        m_flags &= ~INTERNAL_FLAG_IN_WORLD;
        SetPosition(point);
    }
    // Every event goes with the agent.
    m_timeCellEvent = m_timeObstacleEvent = m_timeRadiusEvent = 0;
    m_timeStopMovement = m_timeStopRotation = 0;
    AgentContextGet()->world[m_world].timerQueue.Unlink(this);
    if (m_world == WORLD_SYNC)
        AgentNotifyPost(AgentContextGet(), NOTIFY_DESTROY, m_id, 0, 0);
    m_flags |= INTERNAL_FLAG_DESTROYING;
    return true;
}
