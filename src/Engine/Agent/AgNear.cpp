// A world's near index (AgInt.h).
#include "Engine/Agent/AgInt.h"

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
    int32_t bucket = index.bucket[id];
    if (bucket < 0)
        return;
    int32_t next = index.next[id], prev = index.prev[id];
    if (prev >= 0)
        index.next[uint32_t(prev)] = next;
    else
        index.head[bucket] = next;
    if (next >= 0)
        index.prev[uint32_t(next)] = prev;
    index.bucket[id] = -1;
    index.indexedBits[id >> 5] &= ~(1u << (id & 31));
}

void IAgNearLink(AgentNearIndex& index, const CAgent& record, const float dims[4]) {
    if (!AgentPointIsValid(record.m_point))
        return;
    uint32_t id = record.m_id;
    AgentPoint at = record.PositionIn(index.time, dims);
    uint32_t bucket = AgentNearBucket(AgentNearCell(at.x), AgentNearCell(at.y));
    index.prev[id] = -1;
    index.next[id] = index.head[bucket];
    if (index.head[bucket] >= 0)
        index.prev[uint32_t(index.head[bucket])] = int32_t(id);
    index.head[bucket] = int32_t(id);
    index.bucket[id] = int32_t(bucket);
    index.indexedBits[id >> 5] |= 1u << (id & 31);
    // A value that is not a number stays: every bound made from it then fails.
    float speed = std::sqrt(record.m_velocity[0] * record.m_velocity[0] +
                            record.m_velocity[1] * record.m_velocity[1]);
    if (!(speed <= index.maxSpeed))
        index.maxSpeed = speed;
    if (!(record.m_boundingRadius <= index.maxBoundingRadius))
        index.maxBoundingRadius = record.m_boundingRadius;
}

} // namespace

void AgentNearBuild(AgentContext* context, AgentWorld& world, uint32_t time) {
    AgentNearIndex& index = world.nearIndex;
    uint32_t count = world.agentArray.Count();
    index.next.SetCount(count);
    index.prev.SetCount(count);
    index.bucket.SetCount(count);
    index.indexedBits.SetCount((count + 31) / 32);
    for (int32_t& head : index.head)
        head = -1;
    for (int32_t& bucket : index.bucket)
        bucket = -1;
    for (uint32_t& bits : index.indexedBits)
        bits = 0;
    index.time = time;
    index.maxSpeed = 0;
    index.maxBoundingRadius = 0;
    for (uint32_t id = 0; id < count; ++id) {
        if (const CAgent* record = world.agentArray[id])
            IAgNearLink(index, *record, context->worldDims);
    }
    index.valid = true;
}

void AgentNearTouch(CAgent* record) {
    AgentContext* context = AgentContextGet();
    AgentWorld& world = context->world[record->m_world];
    AgentNearIndex& index = world.nearIndex;
    if (!index.valid)
        return;
    if (index.time != world.timerQueue.GetTime() || record->m_id >= index.bucket.Count()) {
        index.valid = false;
        return;
    }
    IAgNearUnlink(index, record->m_id);
    IAgNearLink(index, *record, context->worldDims);
}

void AgentNearDrop(AgentContext* context) {
    for (AgentWorld& world : context->world)
        world.nearIndex.valid = false;
}
