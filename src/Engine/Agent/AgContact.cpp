// What a moving agent must notice in time: leaving its cells, running into a map
// obstacle and running into another agent; and how it gets round them.
#include "Engine/Agent/AgInt.h"
#include "Engine/Map/Map.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <emmintrin.h>

#include <cmath>

namespace {

// The map's obstacle time past which no event is kept (seconds).
constexpr float AG_CONTACT_ENDLESS_SECONDS = 536870.9375f;
// Below this the map's obstacle is in the way at once (seconds).
constexpr float AG_CONTACT_BLOCKED_SECONDS = 0.0005f;
// How far past the combined radius a detour point lies.
constexpr float AG_CONTACT_DETOUR_CLEARANCE = 10.0f;
// Another agent counts as ahead within 60 degrees of the direction.
constexpr float AG_CONTACT_AHEAD_COS = 0.5f;
// A detour's trace reports at most this many points.
constexpr uint32_t AG_CONTACT_TRACE_POINTS = 4;

// A cell coordinate of a world coordinate, kept within the cell map's byte range.
int8_t IAgContactCell(float value) {
    return int8_t(value < -128 ? -128 : value > 127 ? 127 : value);
}

AgentCellRect IAgContactCellRect(const AgentPoint& point, float r) {
    return {IAgContactCell(std::ceil((point.x - r) / CELL_SIZE) - 1),
            IAgContactCell(std::ceil((point.y - r) / CELL_SIZE) - 1),
            IAgContactCell(std::floor((point.x + r) / CELL_SIZE) + 1),
            IAgContactCell(std::floor((point.y + r) / CELL_SIZE) + 1)};
}

// The vector scaled to length 1 by the fast approximation; false for a zero (or not
// finite) vector.
bool IAgContactUnit(float x, float y, float* ux, float* uy) {
    float lengthSq = x * x + y * y;
    if (!(lengthSq > 0) || std::isinf(lengthSq))
        return false;
    MathFastInverseSqrt(lengthSq);
    *ux = x * lengthSq;
    *uy = y * lengthSq;
    return true;
}

// The exact unit vector, (0, 0) for a zero vector.
void IAgContactExactUnit(float x, float y, float* ux, float* uy) {
    float length = std::sqrt(x * x + y * y);
    *ux = length > 0 ? x / length : 0;
    *uy = length > 0 ? y / length : 0;
}

// An event time in ms: at least 1, at most the cap, rounded up.
uint32_t IAgContactEventMs(float seconds) {
    float ms = std::ceil(std::fmin(seconds * 1000, float(AGENT_EVENT_MAX_MS)));
    return ms < 1 ? 1 : uint32_t(ms);
}

bool IAgContactSamePosition(const AgentPoint& a, const AgentPoint& b) {
    return a.x == b.x && a.y == b.y;
}

// The lowest id in the set at or after `from`, or -1. Read afresh at every step: a pass
// may run inside another's scan (a resync of every agent) and refill the same set.
int IAgContactNext(const CBitArray& set, uint32_t from) {
    const uint32_t* words = set.Ptr();
    uint32_t i = from >> 5;
    uint32_t count = set.Count();
    if (i >= count)
        return -1;
    uint32_t bits = words[i] & (~0u << (from & 31));
    while (!bits) {
        if (++i >= count)
            return -1;
        bits = words[i];
    }
    return int(i * 32 + uint32_t(__builtin_ctz(bits)));
}

// Whether two agents apart by more than their combined radius, closing at dot (< 0) and
// relative speed squared speed2, with c = dist2 - radiusSq, surely touch no earlier than
// limitMs (at most the event cap) from now. The time to contact is at least
// c / (2 |dot|); the margin covers the rounding of AgentTimeToContact, which is trusted
// only while the quadratic is well conditioned. A candidate for which this holds cannot
// bring an event of the scans forward, and is passed by before the costlier tests.
bool IAgContactNotBefore(float c, float dot, float speed2, uint32_t limitMs) {
    if (!(dot < 0) || limitMs > AGENT_EVENT_MAX_MS)
        return false;
    return c * 1000.0f >= (float(limitMs) + 1.0f) * 1.01f * (-2.0f * dot) &&
           dot * dot <= 1.0e4f * speed2 * c;
}

// The scans judge candidates this many at a time.
constexpr uint32_t AG_CONTACT_BATCH = 32;

// A run of candidates and what every scan works out first for each, with the same
// operations as PositionIn and the scans' first tests: where it is at the time, its
// offset from the point and velocity relative to the agent, and their product.
struct IAgContactBatch {
    uint32_t count = 0;
    uint32_t keep = 0; // per candidate a bit: it is still in question (IAgContactJudge)
    uint32_t ids[AG_CONTACT_BATCH];
    CAgent* others[AG_CONTACT_BATCH];
    alignas(16) float atX[AG_CONTACT_BATCH], atY[AG_CONTACT_BATCH];
    alignas(16) float rx[AG_CONTACT_BATCH], ry[AG_CONTACT_BATCH];
    alignas(16) float vx[AG_CONTACT_BATCH], vy[AG_CONTACT_BATCH];
    alignas(16) float dot[AG_CONTACT_BATCH];
};

// Keeps the candidates that collide (and move, where movingOnly), close in on the point
// (any, with includeAll) and stand elsewhere than on it: the rest change no scan. Four at
// a time without a branch on any of them: half of them part, at random.
void IAgContactJudge(const float dims[4], const CAgent& self, uint32_t time,
                     const AgentPoint& point, bool includeAll, bool movingOnly,
                     IAgContactBatch* batch) {
    alignas(16) float px[AG_CONTACT_BATCH], py[AG_CONTACT_BATCH], sx[AG_CONTACT_BATCH],
        sy[AG_CONTACT_BATCH], ovx[AG_CONTACT_BATCH], ovy[AG_CONTACT_BATCH];
    alignas(16) uint32_t updated[AG_CONTACT_BATCH], stop[AG_CONTACT_BATCH], flags[AG_CONTACT_BATCH];
    uint32_t count = batch->count;
    for (uint32_t i = 0; i < count; ++i) {
        const CAgent* other = batch->others[i];
        ASSERT_MSG(
            AgentPointIsValid(other->m_point) ||
                (other->m_timeStopMovement && int32_t(time - other->m_timeStopMovement) >= 0),
            "m_point.position != AGENT_INVALID_POSITION");
        px[i] = other->m_point.x;
        py[i] = other->m_point.y;
        sx[i] = other->m_segmentPoint.x;
        sy[i] = other->m_segmentPoint.y;
        ovx[i] = other->m_velocity[0];
        ovy[i] = other->m_velocity[1];
        updated[i] = other->m_timeUpdate;
        stop[i] = other->m_timeStopMovement;
        flags[i] = other->m_flags;
    }
    // The lanes past the count are judged too, and dropped.
    for (uint32_t i = count; i < ((count + 3) & ~3u); ++i) {
        px[i] = py[i] = sx[i] = sy[i] = ovx[i] = ovy[i] = 0;
        updated[i] = stop[i] = flags[i] = 0;
    }
    const __m128i now = _mm_set1_epi32(int32_t(time));
    const __m128i zero = _mm_setzero_si128();
    const __m128i collide = _mm_set1_epi32(AGENT_FLAG_COLLIDE);
    const __m128 x0 = _mm_set1_ps(dims[0]), y0 = _mm_set1_ps(dims[1]);
    const __m128 x1 = _mm_set1_ps(dims[2]), y1 = _mm_set1_ps(dims[3]);
    const __m128 pointX = _mm_set1_ps(point.x), pointY = _mm_set1_ps(point.y);
    const __m128 selfVx = _mm_set1_ps(self.m_velocity[0]);
    const __m128 selfVy = _mm_set1_ps(self.m_velocity[1]);
    const __m128 all = _mm_castsi128_ps(_mm_set1_epi32(includeAll ? -1 : 0));
    auto pick = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    uint32_t keep = 0;
    for (uint32_t i = 0; i < count; i += 4) {
        __m128i stopAt = _mm_load_si128(reinterpret_cast<const __m128i*>(stop + i));
        // Past its stop time a candidate stands on its segment's end.
        __m128i ended =
            _mm_andnot_si128(_mm_cmpeq_epi32(stopAt, zero),
                             _mm_cmpgt_epi32(_mm_sub_epi32(now, stopAt), _mm_set1_epi32(-1)));
        __m128i sinceUpdate =
            _mm_sub_epi32(now, _mm_load_si128(reinterpret_cast<const __m128i*>(updated + i)));
        __m128 seconds = _mm_mul_ps(_mm_cvtepi32_ps(sinceUpdate), _mm_set1_ps(0.001f));
        __m128 velX = _mm_load_ps(ovx + i), velY = _mm_load_ps(ovy + i);
        __m128 x = _mm_add_ps(_mm_load_ps(px + i), _mm_mul_ps(velX, seconds));
        __m128 y = _mm_add_ps(_mm_load_ps(py + i), _mm_mul_ps(velY, seconds));
        x = pick(_mm_cmplt_ps(x, x0), x0, pick(_mm_cmpgt_ps(x, x1), x1, x));
        y = pick(_mm_cmplt_ps(y, y0), y0, pick(_mm_cmpgt_ps(y, y1), y1, y));
        __m128 endedPs = _mm_castsi128_ps(ended);
        x = pick(endedPs, _mm_load_ps(sx + i), x);
        y = pick(endedPs, _mm_load_ps(sy + i), y);
        __m128 rx = _mm_sub_ps(x, pointX), ry = _mm_sub_ps(y, pointY);
        __m128 vx = _mm_sub_ps(velX, selfVx), vy = _mm_sub_ps(velY, selfVy);
        __m128 dot = _mm_add_ps(_mm_mul_ps(rx, vx), _mm_mul_ps(ry, vy));
        _mm_store_ps(batch->atX + i, x);
        _mm_store_ps(batch->atY + i, y);
        _mm_store_ps(batch->rx + i, rx);
        _mm_store_ps(batch->ry + i, ry);
        _mm_store_ps(batch->vx + i, vx);
        _mm_store_ps(batch->vy + i, vy);
        _mm_store_ps(batch->dot + i, dot);
        __m128i flag = _mm_load_si128(reinterpret_cast<const __m128i*>(flags + i));
        __m128i wanted = _mm_cmpeq_epi32(_mm_and_si128(flag, collide), collide);
        if (movingOnly)
            wanted = _mm_andnot_si128(_mm_cmpeq_epi32(stopAt, zero), wanted);
        __m128 closing = _mm_or_ps(_mm_cmple_ps(dot, _mm_setzero_ps()), all);
        __m128 same = _mm_and_ps(_mm_cmpeq_ps(x, pointX), _mm_cmpeq_ps(y, pointY));
        __m128 kept = _mm_andnot_ps(same, _mm_and_ps(closing, _mm_castsi128_ps(wanted)));
        keep |= uint32_t(_mm_movemask_ps(kept)) << i;
    }
    batch->keep = count < 32 ? keep & ((1u << count) - 1) : keep;
}

// What both near passes start from: the world's index, ready at time; how much further
// than their places its agents may be (slack); and, for any other agent, the distance
// within which it touches the agent (reach) and a speed faster than it can close.
struct IAgContactNear {
    AgentContext* context;
    AgentWorld* world;
    AgentNearIndex* index;
    float slack, reach, speed;
};

bool IAgContactNearStart(const CAgent& self, uint32_t time, IAgContactNear* ready) {
    AgentContext* context = AgentContextGet();
    AgentWorld& world = context->world[self.m_world];
    float slack = 0;
    if (!AgentNearReady(context, world, time, &slack))
        return false;
    const AgentNearIndex& index = world.nearIndex;
    float separation = std::fmax(context->def[self.m_def].separation, 0.0f);
    float reach = std::fmax(self.m_boundingRadius + index.maxBoundingRadius + separation,
                            2 * self.m_teamRadius);
    float speed = (std::sqrt(self.m_velocity[0] * self.m_velocity[0] +
                             self.m_velocity[1] * self.m_velocity[1]) +
                   index.maxSpeed) *
                  1.01f;
    *ready = {context, &world, &world.nearIndex, slack, reach, speed};
    return true;
}

// The rest of IAgContactRevise for a candidate its first tests keep: dist2 the squared
// distance, speed2 the squared relative speed, dot their product.
void IAgContactReviseKept(AgentContext* context, const CAgent& self, CAgent* other, uint32_t time,
                          float dist2, float speed2, float dot) {
    float r = AgentCombinedRadius(context, self, *other);
    float radiusSq = r * r;
    // The other's event stays unless this contact comes sooner.
    int32_t pending = int32_t(other->m_timeRadiusEvent - time);
    if (other->m_timeRadiusEvent && pending > 0 && !(radiusSq >= dist2) &&
        IAgContactNotBefore(dist2 - radiusSq, dot, speed2, uint32_t(pending)))
        return;
    float seconds = radiusSq >= dist2 ? 0.0f : AgentTimeToContact(dist2, speed2, dot, radiusSq);
    if (seconds == AGENT_INVALID_COORD)
        return;
    uint32_t due = time + IAgContactEventMs(seconds);
    if (!other->m_timeRadiusEvent || int32_t(due - other->m_timeRadiusEvent) < 0) {
        other->m_timeRadiusEvent = due ? due : 1;
        AgentNearPending(other);
        other->ScheduleNext(time);
    }
}

// Brings the other's contact event forward to this agent's contact with it, where that
// comes sooner: ReviseOthers' step for one candidate.
void IAgContactRevise(AgentContext* context, const CAgent& self, CAgent* other, uint32_t time,
                      const AgentPoint& point, bool includeAll) {
    ASSERT_MSG(other, "checkPtr");
    if (!other->IsMoving() || !(other->m_flags & AGENT_FLAG_COLLIDE))
        return;
    AgentPoint at = other->PositionIn(time, context->worldDims);
    float rx = point.x - at.x, ry = point.y - at.y;
    float vx = self.m_velocity[0] - other->m_velocity[0];
    float vy = self.m_velocity[1] - other->m_velocity[1];
    float dot = rx * vx + ry * vy;
    if (!(dot <= 0 || includeAll) || IAgContactSamePosition(at, point))
        return;
    IAgContactReviseKept(context, self, other, time, rx * rx + ry * ry, vx * vx + vy * vy, dot);
}

} // namespace

float AgentTimeToContact(float dist2, float speed2, float dot, float radiusSq) {
    if (speed2 == 0)
        return AGENT_INVALID_COORD;
    float c = dist2 - radiusSq;
    ASSERT_MSG(c >= 0, "c >= 0");
    float disc = dot * dot - speed2 * c;
    if (disc <= 0)
        return AGENT_INVALID_COORD;
    float t = (-dot - std::sqrt(disc)) / speed2;
    // Speeds too large for a float give no time rather than a wrong one.
    return t >= 0 ? t : AGENT_INVALID_COORD;
}

Rect2f CAgent::IBodyRect() const {
    const AgentCellRect& c = m_cellRect[0];
    return {float(c.x0) * CELL_SIZE, float(c.y0) * CELL_SIZE, float(c.x1) * CELL_SIZE,
            float(c.y1) * CELL_SIZE};
}

void CAgent::IStopBlocked(const AgentPoint& point, uint32_t code, AgentId other) {
    IPost(code, &m_moveValue, other);
    StopAt(point);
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
            rect[0] = IAgContactCellRect(point, r0);
        rect[1] = IAgContactCellRect(point, r1);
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
            float ms =
                std::ceil(std::fmin(float(AGENT_EVENT_MAX_MS), distance * 1000 / std::fabs(v)));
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

bool CAgent::ObstaclePass(uint32_t time, const AgentPoint& point) {
    if ((m_velocity[0] == 0 && m_velocity[1] == 0) || !(m_flags & AGENT_FLAG_COLLIDE)) {
        m_timeObstacleEvent = 0;
        return false;
    }
    bool changed = false;
    uint32_t ms;
    for (;;) {
        Coord2f centre = {AGENT_INVALID_COORD, AGENT_INVALID_COORD};
        float radius = 0;
        float seconds = MapQueryObstacle({point.x, point.y}, {m_velocity[0], m_velocity[1]},
                                         m_boundingRadius, IBodyRect(), &centre, &radius);
        ASSERT_MSG(!(seconds < 0), "timeToEvent >= 0");
        if (seconds != AGENT_INVALID_COORD && point.x == centre.x && point.y == centre.y) {
            // No side to pass it on: the server placed the agent on the obstacle's centre.
            LogMsg(LOG_ERROR, "ObstaclePass (agent %u): Agent on an obstacle's centre", m_id);
            m_timeObstacleEvent = 0;
            return changed;
        }
        // Not below the limit also takes the time of a speed too large for a float.
        ms = !(seconds <= AG_CONTACT_ENDLESS_SECONDS) ? AGENT_ENDLESS_MS
                                                      : uint32_t(std::floor(seconds * 1000 + 0.5f));
        if (ms)
            break;
        changed = true;
        float r = m_boundingRadius + radius;
        float tx = m_targetPoint.x - centre.x, ty = m_targetPoint.y - centre.y;
        if (!(m_flags & AGENT_FLAG_IGNORE_BLOCKED_TARGET) && tx * tx + ty * ty < r * r) {
            // The obstacle covers the target: the move cannot end.
            IStopBlocked(point, NOTIFY_MOVE_STOPPED, 0);
            continue;
        }
        AgentPoint detour;
        if (m_detourCount < AGENT_MAX_DETOURS) {
            ++m_detourCount;
            if (DetourPoint(point, centre.x, centre.y, r * r, &detour)) {
                StartSegment(detour, true, false);
                CellUpdate(time, m_point);
                continue;
            }
        }
        // Out of detours: the segment goes on without obstacle events.
        m_timeObstacleEvent = 0;
        return changed;
    }
    if (ms == AGENT_ENDLESS_MS) {
        m_timeObstacleEvent = 0;
    } else {
        m_timeObstacleEvent = time + ms;
        if (!m_timeObstacleEvent)
            m_timeObstacleEvent = 1;
    }
    return changed;
}

bool CAgent::DetourPoint(const AgentPoint& point, float centreX, float centreY, float radiusSq,
                         AgentPoint* detour) {
    const AgentPoint& target = m_targetPoint;
    ASSERT_MSG(AgentPointIsValid(target), "m_targetPoint.position != AGENT_INVALID_POSITION");
    // A server's moving agent may stand on its target: there is no way to go round.
    if (IAgContactSamePosition(target, point))
        return false;
    float tx = target.x - centreX, ty = target.y - centreY;
    if (radiusSq > tx * tx + ty * ty)
        return false;
    float nx, ny;
    if (!IAgContactUnit(target.y - point.y, point.x - target.x, &nx, &ny))
        return false;
    float s = nx * (centreX - point.x) + ny * (centreY - point.y);
    float radius = radiusSq;
    if (radius > 0)
        MathFastSqrt(radius);
    // The circle lies across the way only when the agent touches it; a speed too large
    // for the map's tolerance can report one further off, which has no side to pass.
    if (!(radius + 1.0f >= std::fabs(s)))
        return false;
    float offset = radius + AG_CONTACT_DETOUR_CLEARANCE - std::fabs(s);
    float sx = s >= 0 ? -m_velocity[1] : m_velocity[1];
    float sy = s >= 0 ? m_velocity[0] : -m_velocity[0];
    float ux, uy;
    if (!IAgContactUnit(sx, sy, &ux, &uy))
        return false;
    AgentPoint way = {point.x + ux * offset, point.y + uy * offset, point.plane, point.extra};
    if (!AgentIsInsideWorld(AgentContextGet(), way.x, way.y))
        return false;
    if (!MapIsWalkable({way.x, way.y, way.plane, nullptr}) || !IsWayFree(point, way))
        return false;
    // The way there must stay on the agent's plane.
    PathPoint hits[AG_CONTACT_TRACE_POINTS];
    uint32_t count = 0;
    MapQueryWalk({point.x, point.y, point.plane, nullptr}, {way.x - point.x, way.y - point.y},
                 false, AG_CONTACT_TRACE_POINTS, &count, hits);
    for (uint32_t i = 0; i < count; ++i)
        if (hits[i].plane != point.plane)
            return false;
    *detour = way;
    return true;
}

bool CAgent::IsWayFree(const AgentPoint& from, const AgentPoint& to) {
    AgentContext* context = AgentContextGet();
    AgentWorld& world = context->world[m_world];
    uint32_t now = world.timerQueue.GetTime();
    float dx, dy;
    IAgContactExactUnit(to.x - from.x, to.y - from.y, &dx, &dy);
    // Every visible agent counts here, colliding or not.
    CBitArray& set = context->scratchA;
    world.cellMap.Query(&set, 0, m_cellRect[0]);
    for (int id = IAgContactNext(set, 0); id >= 0; id = IAgContactNext(set, uint32_t(id) + 1)) {
        if (AgentId(id) == m_id)
            continue;
        const CAgent* other = world.agentArray[uint32_t(id)];
        ASSERT_MSG(other, "checkPtr");
        AgentPoint at = other->PositionIn(now, context->worldDims);
        float r = AgentCombinedRadius(context, *this, *other);
        float qx = at.x - from.x, qy = at.y - from.y;
        // Distance first: few are within reach, and the direction needs a square root.
        if (!(r * r >= qx * qx + qy * qy))
            continue;
        float ox, oy;
        IAgContactExactUnit(at.x - from.x, at.y - from.y, &ox, &oy);
        if (dx * ox + dy * oy > AG_CONTACT_AHEAD_COS)
            return false;
    }
    float speed = m_moveSpeed * m_maxSpeed;
    float seconds = MapQueryObstacle({from.x, from.y}, {dx * speed, dy * speed}, m_boundingRadius,
                                     IBodyRect(), nullptr, nullptr);
    ASSERT_MSG(!(seconds < 0), "timeToEvent >= 0");
    return !(seconds < AG_CONTACT_BLOCKED_SECONDS);
}

bool CAgent::INearContactPass(uint32_t time, const AgentPoint& point, bool includeAll,
                              uint32_t best, uint32_t* result) {
    IAgContactNear ready;
    if (!IAgContactNearStart(*this, time, &ready))
        return false;
    AgentContext* context = ready.context;
    AgentWorld& world = *ready.world;
    const AgentNearIndex& index = *ready.index;
    const float slack = ready.slack, reach = ready.reach, speed = ready.speed;
    // Every candidate must be in the index, or one further off could be missed.
    const CBitArray& set = context->scratchB;
    for (uint32_t word = 0; word < set.Count(); ++word) {
        uint32_t indexed = word < index.indexedBits.Count() ? index.indexedBits[word] : 0;
        if (set[word] & ~indexed)
            return false;
    }
    const float* dims = context->worldDims;
    float radius = std::fmax(2 * reach, AGENT_NEAR_CELL);
    float ux, uy;
    IAgContactExactUnit(m_velocity[0], m_velocity[1], &ux, &uy);
    IAgContactBatch batch;
    for (uint32_t attempt = 0; attempt < 2; ++attempt) {
        // The query reaches past the radius by the slack of the index's places.
        float query = radius + slack;
        if (!(radius >= 2 * reach) || !(query < float(AGENT_NEAR_MAX_SPAN) * AGENT_NEAR_CELL))
            return false;
        uint32_t found = best;
        // An agent placed further than this is further than the radius now.
        const float cut = query * 1.001f + 1.0f, cut2 = cut * cut;
        int32_t x0 = AgentNearCell(point.x - query), x1 = AgentNearCell(point.x + query);
        int32_t y0 = AgentNearCell(point.y - query), y1 = AgentNearCell(point.y + query);
        // False where a candidate touches the agent ahead.
        auto judge = [&] {
            IAgContactJudge(dims, *this, time, point, includeAll, false, &batch);
            for (uint32_t bits = batch.keep; bits; bits &= bits - 1) {
                uint32_t i = uint32_t(__builtin_ctz(bits));
                float rx = batch.rx[i], ry = batch.ry[i], vx = batch.vx[i], vy = batch.vy[i];
                float dot = batch.dot[i];
                float r = AgentCombinedRadius(context, *this, *batch.others[i]);
                float radiusSq = r * r, dist2 = rx * rx + ry * ry;
                // One that surely comes no sooner than the soonest found changes nothing,
                // ahead or not.
                if (!(radiusSq >= dist2) &&
                    IAgContactNotBefore(dist2 - radiusSq, dot, vx * vx + vy * vy, found))
                    continue;
                float ox, oy;
                IAgContactExactUnit(rx, ry, &ox, &oy);
                if (!(ux * ox + uy * oy > AG_CONTACT_AHEAD_COS))
                    continue;
                // A touch stops or turns the agent: the plain scan's order decides.
                if (radiusSq >= dist2)
                    return false;
                float seconds = AgentTimeToContact(dist2, vx * vx + vy * vy, dot, radiusSq);
                if (seconds != AGENT_INVALID_COORD) {
                    uint32_t ms = IAgContactEventMs(seconds);
                    if (ms < found)
                        found = ms;
                }
            }
            batch.count = 0;
            return true;
        };
        batch.count = 0;
        for (int32_t cy = y0; cy <= y1; ++cy) {
            for (int32_t cx = x0; cx <= x1; ++cx) {
                // A bucket may hold agents of other cells too: each is judged exactly, as
                // the plain scan would, and the order of a minimum does not matter.
                for (int32_t id = index.head[AgentNearBucket(cx, cy)]; id >= 0;
                     id = index.entries[uint32_t(id)].next) {
                    const AgentNearEntry& entry = index.entries[uint32_t(id)];
                    float ex = entry.x - point.x, ey = entry.y - point.y;
                    if (ex * ex + ey * ey > cut2 || AgentId(id) == m_id ||
                        !set.GetBit(uint32_t(id)))
                        continue;
                    batch.ids[batch.count] = uint32_t(id);
                    batch.others[batch.count++] = world.agentArray[uint32_t(id)];
                    if (batch.count == AG_CONTACT_BATCH && !judge())
                        return false;
                }
            }
        }
        if (batch.count && !judge())
            return false;
        if (found > AGENT_EVENT_MAX_MS)
            return false;
        // Any agent beyond the radius is at least this far from touching: its contact
        // comes no earlier than (d^2 - reach^2) / (2 d speed).
        float need = (float(found) + 1.0f) * 1.01f / 1000.0f;
        float soonest = (radius * radius - reach * reach) / (2 * radius * speed);
        if (soonest >= need) {
            *result = found;
            return true;
        }
        // The radius from which it would hold, with room for rounding.
        float vt = speed * need;
        radius = std::fmax((vt + std::sqrt(vt * vt + reach * reach)) * 1.02f, 2 * reach);
    }
    return false;
}

bool CAgent::OwnContactPass(uint32_t time, const AgentPoint& point, bool recalcAll,
                            bool includeAll) {
    ASSERT_MSG(recalcAll || !m_timeRadiusEvent || int32_t(m_timeRadiusEvent - time) > 0,
               "recalcAll || !m_timeRadiusEvent || ((int)(m_timeRadiusEvent - time) > 0)");
    uint32_t best = m_timeRadiusEvent && !recalcAll ? m_timeRadiusEvent - time : AGENT_ENDLESS_MS;
    AgentContext* context = AgentContextGet();
    AgentWorld& world = context->world[m_world];
    const float* dims = context->worldDims;
    CBitArray& set = context->scratchB;
    world.cellMap.Query(&set, 0, m_cellRect[1]);
    bool changed = false;
    // Where the agents near it decide the pass, the plain scan is left out.
    uint32_t nearBest = 0;
    bool decided = IsMoving() && (m_flags & AGENT_FLAG_COLLIDE) &&
                   INearContactPass(time, point, includeAll, best, &nearBest);
    if (decided)
        best = nearBest;
    // The agent's direction, taken anew whenever a touch changes its way.
    float ux, uy;
    IAgContactExactUnit(m_velocity[0], m_velocity[1], &ux, &uy);
    IAgContactBatch batch;
    for (uint32_t from = 0; !decided;) {
        // A standing or passing agent touches nothing: the rest of the scan would find
        // nothing either.
        if (!IsMoving() || !(m_flags & AGENT_FLAG_COLLIDE))
            break;
        batch.count = 0;
        for (int id = IAgContactNext(set, from); id >= 0 && batch.count < AG_CONTACT_BATCH;
             id = IAgContactNext(set, uint32_t(id) + 1)) {
            from = uint32_t(id) + 1;
            if (AgentId(id) == m_id)
                continue;
            CAgent* other = world.agentArray[uint32_t(id)];
            ASSERT_MSG(other, "checkPtr");
            ASSERT_MSG(!(other->m_flags & AGENT_FLAG_INVISIBLE),
                       "!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)");
            batch.ids[batch.count] = uint32_t(id);
            batch.others[batch.count++] = other;
        }
        if (!batch.count)
            break;
        IAgContactJudge(dims, *this, time, point, includeAll, false, &batch);
        for (uint32_t bits = batch.keep; bits; bits &= bits - 1) {
            uint32_t i = uint32_t(__builtin_ctz(bits));
            const CAgent* other = batch.others[i];
            float rx = batch.rx[i], ry = batch.ry[i], vx = batch.vx[i], vy = batch.vy[i];
            float dot = batch.dot[i];
            float r = AgentCombinedRadius(context, *this, *other);
            float radiusSq = r * r, dist2 = rx * rx + ry * ry;
            if (!(radiusSq >= dist2) &&
                IAgContactNotBefore(dist2 - radiusSq, dot, vx * vx + vy * vy, best))
                continue;
            // Only what lies ahead of the agent's way can block it.
            float ox, oy;
            IAgContactExactUnit(rx, ry, &ox, &oy);
            if (!(ux * ox + uy * oy > AG_CONTACT_AHEAD_COS))
                continue;
            if (radiusSq >= dist2) {
                AgentPoint detour;
                AgentId id = batch.ids[i];
                if (id == m_targetAgent) {
                    IStopBlocked(point, NOTIFY_MOVE_DONE, id);
                } else if (IAgContactSamePosition(m_targetPoint, m_point) ||
                           m_detourCount++ >= AGENT_MAX_DETOURS ||
                           !DetourPoint(point, batch.atX[i], batch.atY[i], radiusSq, &detour)) {
                    IStopBlocked(point, NOTIFY_MOVE_STOPPED, 0);
                } else {
                    StartSegment(detour, true, false);
                    ObstaclePass(time, m_point);
                    CellUpdate(time, m_point);
                }
                changed = true;
                IAgContactExactUnit(m_velocity[0], m_velocity[1], &ux, &uy);
                from = 0; // the scan starts again from the lowest candidate
                break;
            }
            float seconds = AgentTimeToContact(dist2, vx * vx + vy * vy, dot, radiusSq);
            if (seconds != AGENT_INVALID_COORD) {
                uint32_t ms = IAgContactEventMs(seconds);
                if (ms < best)
                    best = ms;
            }
        }
    }
    if (best == AGENT_ENDLESS_MS) {
        m_timeRadiusEvent = 0;
    } else {
        m_timeRadiusEvent = time + best;
        if (!m_timeRadiusEvent)
            m_timeRadiusEvent = 1;
    }
    AgentNearPending(this);
    return changed;
}

void CAgent::ReviseOthers(uint32_t time, const AgentPoint& point, bool recalcAll, bool includeAll) {
    if ((m_flags & AGENT_FLAG_INVISIBLE) && !recalcAll)
        return;
    AgentContext* context = AgentContextGet();
    AgentWorld& world = context->world[m_world];
    // Nothing is revised for an agent that touches nothing.
    if (!(m_flags & AGENT_FLAG_COLLIDE))
        return;
    CBitArray& set = context->scratchB;
    world.cellMap.Query(&set, 1, m_cellRect[0]);
    if (INearReviseOthers(time, point, includeAll))
        return;
    for (int id = IAgContactNext(set, 0); id >= 0; id = IAgContactNext(set, uint32_t(id) + 1)) {
        if (AgentId(id) != m_id)
            IAgContactRevise(context, *this, world.agentArray[uint32_t(id)], time, point,
                             includeAll);
    }
}

bool CAgent::INearReviseOthers(uint32_t time, const AgentPoint& point, bool includeAll) {
    IAgContactNear ready;
    if (!IAgContactNearStart(*this, time, &ready))
        return false;
    AgentContext* context = ready.context;
    AgentWorld& world = *ready.world;
    AgentNearIndex& index = *ready.index;
    const float slack = ready.slack, reach = ready.reach, speed = ready.speed;
    // A candidate whose event is due in p ms, standing further off than reach + speed * p,
    // cannot touch this agent before that event: no two agents touch further apart than
    // reach, nor close faster than speed. From twice the reach the time to contact is
    // well conditioned, and the margins (1 % twice, 1 ms, and a coordinate's rounding)
    // cover its rounding and the event's whole ms. An event due now or past stays
    // whatever the contact, and so does that of an agent standing or passing through.
    const float perMs = speed * 1.01f / 1000.0f;
    // Where it was placed, which is nearer its place now than the slack.
    auto within = [&](uint32_t pendingMs) {
        float radius = AgentMax(reach + perMs * (float(pendingMs) + 1.0f), 2 * reach);
        return radius * 1.001f + 1.0f + slack;
    };
    // Events due within the horizon are found near the point, the later ones by their bit.
    float query = within(AGENT_NEAR_HORIZON_MS);
    if (!(reach >= 0) || !(query < float(AGENT_NEAR_MAX_SPAN) * AGENT_NEAR_CELL * 0.5f))
        return false;
    const CBitArray& set = context->scratchB;
    uint32_t words = set.Count();
    TArray<uint32_t>& check = index.reviseBits;
    check.SetCount(words);
    // Every candidate the index does not hold is judged.
    for (uint32_t word = 0; word < words; ++word) {
        bool held = word < index.indexedBits.Count();
        check[word] = set[word] & ~(held ? index.indexedBits[word] : 0);
    }
    // An indexed candidate is judged where its event may come forward (it is open): it is
    // active, and its event is none, or due and no further than within(its wait). Those
    // with an event due within the horizon are open only within the query, so they count
    // only where a scan of the query's buckets would meet them; the later ones count by
    // their bit wherever they are. Four at a time, from their places and events side by
    // side: the same operations as within().
    int32_t x0 = AgentNearCell(point.x - query), x1 = AgentNearCell(point.x + query);
    int32_t y0 = AgentNearCell(point.y - query), y1 = AgentNearCell(point.y + query);
    uint32_t buckets[AGENT_NEAR_BUCKETS / 32] = {};
    for (int32_t cy = y0; cy <= y1; ++cy) {
        for (int32_t cx = x0; cx <= x1; ++cx) {
            uint32_t bucket = AgentNearBucket(cx, cy);
            buckets[bucket >> 5] |= 1u << (bucket & 31);
        }
    }
    const __m128 pointX = _mm_set1_ps(point.x), pointY = _mm_set1_ps(point.y);
    const __m128 twoReach = _mm_set1_ps(2 * reach), reachPs = _mm_set1_ps(reach);
    const __m128 perMsPs = _mm_set1_ps(perMs), slackPs = _mm_set1_ps(slack);
    const __m128i now = _mm_set1_epi32(int32_t(time)), zero = _mm_setzero_si128();
    uint32_t held = words < index.indexedBits.Count() ? words : index.indexedBits.Count();
    for (uint32_t word = 0; word < held; ++word) {
        uint32_t wanted = set[word] & index.indexedBits[word] & index.activeBits[word];
        if (!wanted)
            continue;
        const float* xs = index.placedX.Ptr() + word * 32;
        const float* ys = index.placedY.Ptr() + word * 32;
        const uint32_t* events = index.events.Ptr() + word * 32;
        uint32_t opened = 0;
        for (uint32_t i = 0; i < 32; i += 4) {
            if (!((wanted >> i) & 15))
                continue;
            __m128i event = _mm_loadu_si128(reinterpret_cast<const __m128i*>(events + i));
            __m128i pending = _mm_sub_epi32(event, now);
            __m128 dx = _mm_sub_ps(_mm_loadu_ps(xs + i), pointX);
            __m128 dy = _mm_sub_ps(_mm_loadu_ps(ys + i), pointY);
            __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            __m128 grown = _mm_add_ps(
                reachPs,
                _mm_mul_ps(perMsPs, _mm_add_ps(_mm_cvtepi32_ps(pending), _mm_set1_ps(1.0f))));
            // AgentMax(grown, 2 * reach): a value that is not a number gives way.
            __m128 unordered = _mm_cmpunord_ps(grown, grown);
            __m128 radius = _mm_or_ps(_mm_and_ps(unordered, twoReach),
                                      _mm_andnot_ps(unordered, _mm_max_ps(twoReach, grown)));
            __m128 r = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(radius, _mm_set1_ps(1.001f)), _mm_set1_ps(1.0f)), slackPs);
            __m128i inside = _mm_castps_si128(_mm_cmpngt_ps(d2, _mm_mul_ps(r, r)));
            __m128i due = _mm_and_si128(_mm_cmpgt_epi32(pending, zero), inside);
            __m128i open = _mm_or_si128(_mm_cmpeq_epi32(event, zero), due);
            opened |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(open))) << i;
        }
        opened &= wanted;
        uint32_t late = index.lateBits[word];
        check[word] |= opened & late;
        for (uint32_t bits = opened & ~late; bits; bits &= bits - 1) {
            uint32_t bucket =
                uint32_t(index.entries[word * 32 + uint32_t(__builtin_ctz(bits))].bucket);
            if (buckets[bucket >> 5] >> (bucket & 31) & 1)
                check[word] |= bits & (0u - bits);
        }
    }
    // Revising one candidate changes nothing the first tests of another read.
    IAgContactBatch batch;
    for (uint32_t word = 0; word < words; ++word) {
        batch.count = 0;
        for (uint32_t bits = check[word]; bits; bits &= bits - 1) {
            uint32_t id = word * 32 + uint32_t(__builtin_ctz(bits));
            if (AgentId(id) == m_id)
                continue;
            CAgent* other = world.agentArray[id];
            ASSERT_MSG(other, "checkPtr");
            batch.others[batch.count++] = other;
        }
        if (!batch.count)
            continue;
        IAgContactJudge(context->worldDims, *this, time, point, includeAll, true, &batch);
        for (uint32_t bits = batch.keep; bits; bits &= bits - 1) {
            uint32_t i = uint32_t(__builtin_ctz(bits));
            float rx = batch.rx[i], ry = batch.ry[i], vx = batch.vx[i], vy = batch.vy[i];
            IAgContactReviseKept(context, *this, batch.others[i], time, rx * rx + ry * ry,
                                 vx * vx + vy * vy, batch.dot[i]);
        }
    }
    return true;
}
