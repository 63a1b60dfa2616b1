// A world's near index (AgInt.h).
#include "Engine/Agent/AgInt.h"

#include <algorithm>
#include <cmath>

int32_t AgentNearCell(float value) {
    float cell = std::floor(value / AGENT_NEAR_CELL);
    return int32_t(cell < -1.0e9f ? -1.0e9f : cell > 1.0e9f ? 1.0e9f : cell);
}

uint32_t AgentNearBucket(int32_t cx, int32_t cy) {
    return (uint32_t(cx) * 73856093u ^ uint32_t(cy) * 19349663u) & (AGENT_NEAR_BUCKETS - 1);
}

namespace {

void IAgNearUnlink(AgentNearIndex& index, uint32_t id) {
    AgentNearEntry& entry = index.entries[id];
    if (entry.bucket < 0)
        return;
    if (entry.prev >= 0)
        index.entries[uint32_t(entry.prev)].next = entry.next;
    else
        index.head[entry.bucket] = entry.next;
    if (entry.next >= 0)
        index.entries[uint32_t(entry.next)].prev = entry.prev;
    entry.bucket = -1;
    index.indexedBits[id >> 5] &= ~(1u << (id & 31));
}

// The record's event and whether a contact pass may move it.
void IAgNearPending(AgentNearIndex& index, const CAgent& record) {
    uint32_t id = record.m_id;
    AgentNearEntry& entry = index.entries[id];
    entry.event = index.events[id] = record.m_timeRadiusEvent;
    entry.active = record.IsMoving() && (record.m_flags & AGENT_FLAG_COLLIDE);
    bool late = entry.active && (!entry.event || int32_t(entry.event - index.time) >
                                                     int32_t(AGENT_NEAR_HORIZON_MS));
    uint32_t bit = 1u << (id & 31);
    if (entry.active)
        index.activeBits[id >> 5] |= bit;
    else
        index.activeBits[id >> 5] &= ~bit;
    if (late)
        index.lateBits[id >> 5] |= bit;
    else
        index.lateBits[id >> 5] &= ~bit;
}

// Places the record where it is at time (the clock, within the window).
void IAgNearLink(AgentNearIndex& index, const CAgent& record, const float dims[4], uint32_t time) {
    IAgNearPending(index, record);
    if (!AgentPointIsValid(record.m_point))
        return;
    uint32_t id = record.m_id;
    AgentPoint at = record.PositionIn(time, dims);
    if (time - index.time > index.spanMs)
        index.spanMs = time - index.time;
    uint32_t bucket = AgentNearBucket(AgentNearCell(at.x), AgentNearCell(at.y));
    AgentNearEntry& entry = index.entries[id];
    entry.prev = -1;
    entry.next = index.head[bucket];
    if (index.head[bucket] >= 0)
        index.entries[uint32_t(index.head[bucket])].prev = int32_t(id);
    index.head[bucket] = int32_t(id);
    entry.bucket = int32_t(bucket);
    entry.x = index.placedX[id] = at.x;
    entry.y = index.placedY[id] = at.y;
    index.indexedBits[id >> 5] |= 1u << (id & 31);
    // A value that is not a number stays: every bound made from it then fails.
    float speed = std::sqrt(record.m_velocity[0] * record.m_velocity[0] +
                            record.m_velocity[1] * record.m_velocity[1]);
    if (!(speed <= index.maxSpeed))
        index.maxSpeed = speed;
    if (!(record.m_boundingRadius <= index.maxBoundingRadius))
        index.maxBoundingRadius = record.m_boundingRadius;
}

// The index follows a record while the clock is within its window; a change at another
// time, or of an id made after the index, drops it.
AgentNearIndex* IAgNearFollowed(CAgent* record) {
    AgentWorld& world = AgentContextGet()->world[record->m_world];
    AgentNearIndex& index = world.nearIndex;
    if (!index.valid)
        return nullptr;
    if (world.timerQueue.GetTime() - index.time > AGENT_NEAR_WINDOW_MS ||
        record->m_id >= index.entries.Count()) {
        index.valid = false;
        return nullptr;
    }
    return &index;
}

} // namespace

void AgentNearBuild(AgentContext* context, AgentWorld& world, uint32_t time) {
    AgentNearIndex& index = world.nearIndex;
    uint32_t count = world.agentArray.Count();
    index.entries.SetCount(count);
    index.indexedBits.SetCount((count + 31) / 32);
    index.lateBits.SetCount((count + 31) / 32);
    index.activeBits.SetCount((count + 31) / 32);
    index.placedX.SetCount(index.indexedBits.Count() * 32);
    index.placedY.SetCount(index.indexedBits.Count() * 32);
    index.events.SetCount(index.indexedBits.Count() * 32);
    for (uint32_t id = 0; id < index.placedX.Count(); ++id) {
        index.placedX[id] = index.placedY[id] = 0;
        index.events[id] = 0;
    }
    for (int32_t& head : index.head)
        head = -1;
    for (AgentNearEntry& entry : index.entries)
        entry = {-1, -1, -1, 0, 0, 0, false};
    for (uint32_t& bits : index.indexedBits)
        bits = 0;
    for (uint32_t& bits : index.lateBits)
        bits = 0;
    for (uint32_t& bits : index.activeBits)
        bits = 0;
    index.time = time;
    index.spanMs = 0;
    index.maxSpeed = 0;
    index.maxBoundingRadius = 0;
    for (uint32_t id = 0; id < count; ++id) {
        if (const CAgent* record = world.agentArray[id])
            IAgNearLink(index, *record, context->worldDims, time);
    }
    index.valid = true;
}

bool AgentNearReady(AgentContext* context, AgentWorld& world, uint32_t time, float* slack) {
    AgentNearIndex& index = world.nearIndex;
    // Changes are followed at the clock's time only.
    if (context->nearOff || world.timerQueue.GetTime() != time)
        return false;
    if (!index.valid || time - index.time > AGENT_NEAR_WINDOW_MS)
        AgentNearBuild(context, world, time);
    // Placements and the query lie within [index.time, index.time + the window] (a clock
    // set back below it drops the index), so each agent moved for at most the larger of
    // their spans from index.time since it was placed; a move may end a ms early on its
    // segment's end point, and a rounding is less than a unit.
    uint32_t span = std::max(time - index.time, index.spanMs);
    *slack = span ? index.maxSpeed * 1.01f * (float(span) + 1.0f) / 1000.0f + 1.0f : 0.0f;
    return *slack < 1.0e9f;
}

void AgentNearTouch(CAgent* record) {
    if (AgentNearIndex* index = IAgNearFollowed(record)) {
        IAgNearUnlink(*index, record->m_id);
        IAgNearLink(*index, *record, AgentContextGet()->worldDims,
                    AgentContextGet()->world[record->m_world].timerQueue.GetTime());
    }
}

void AgentNearPending(CAgent* record) {
    if (AgentNearIndex* index = IAgNearFollowed(record))
        IAgNearPending(*index, *record);
}

void AgentNearDrop(AgentContext* context) {
    for (AgentWorld& world : context->world)
        world.nearIndex.valid = false;
}
