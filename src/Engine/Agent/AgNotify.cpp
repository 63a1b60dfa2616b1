/*
 * Queues notifications about agents and hands them to the procedure registered for the target
 * agent. Posts go into the current one of two arrays; delivery flips the arrays before it drains
 * that one, so a procedure may post while records are being walked. An agent has to be registered
 * before anything is posted for it, and delivering its NOTIFY_DESTROY also frees the agent.
 */
#include "Engine/Agent/AgInt.h"

#include "Base/Rtl/Err.h"

#include <cstring>

namespace {

// Calls every record of the queue in order, then empties it. Posts made meanwhile go
// to the other queue.
void IAgNotifyDrain(AgentContext* context, uint32_t index) {
    TArray<AgentNotifyRecord>& records = context->notifyQueue.records[index];
    for (uint32_t i = 0; i < records.Count(); ++i) {
        const AgentNotifyRecord record = records[i];
        record.func(record.notify);
        // Freeing waits until the procedure has returned, so the agent's record outlasts its own
        // destroy notification.
        if (record.notify.code == NOTIFY_DESTROY)
            AgentFree(context, record.notify.targetAgent);
    }
    records.Shrink(0);
}

} // namespace

void AgentNotifyRegister(AgentContext* context, AgentId agent, AgentNotifyFunc func, void* data) {
    ASSERT_MSG(agent, "agent");
    ASSERT_MSG(func, "func");
    ASSERT_MSG(agent < AGENT_ID_LIMIT, "agent < AGENT_ID_LIMIT");
    TArray<AgentNotifyEntry>& entries = context->notifyQueue.entries;
    if (entries.Count() <= agent) {
        uint32_t old = entries.Count();
        entries.SetCount(agent + 1);
        // Ids that were skipped get null entries: with 3 entries and agent 7 the count becomes 8
        // and entries 3 to 7 are zeroed.
        std::memset(entries.Ptr() + old, 0, sizeof(AgentNotifyEntry) * (agent + 1 - old));
    }
    entries[agent] = {func, data};
}

// Posts already queued still reach the old procedure, because each record carries its own copy of
// func and data.
void AgentNotifyClear(AgentContext* context, AgentId agent) {
    ASSERT_MSG(agent, "agent");
    TArray<AgentNotifyEntry>& entries = context->notifyQueue.entries;
    if (agent < entries.Count())
        entries[agent] = {nullptr, nullptr};
}

void AgentNotifyPost(AgentContext* context, uint32_t code, AgentId target, AgentId other,
                     uint32_t value) {
    ASSERT_MSG(target, "target");
    const CAgent* targetAgent = AgentFind(context, WORLD_SYNC, target);
    ASSERT_MSG(targetAgent, "ptr");
    const CAgent* otherAgent = other ? AgentFind(context, WORLD_SYNC, other) : nullptr;
    // Nothing more reaches a module about an agent on its way out.
    if (targetAgent->IsDestroying() || (otherAgent && otherAgent->IsDestroying()))
        return;
    const TArray<AgentNotifyEntry>& entries = context->notifyQueue.entries;
    ASSERT_MSG(target < entries.Count() && entries[target].func, "entry.func");
    AgentNotifyRecord record = {};
    record.func = entries[target].func;
    record.notify.code = code;
    record.notify.targetAgent = target;
    record.notify.targetDef = targetAgent->m_def;
    record.notify.targetData = entries[target].data;
    if (otherAgent) {
        record.notify.otherAgent = other;
        record.notify.otherDef = otherAgent->m_def;
        record.notify.otherData = other < entries.Count() ? entries[other].data : nullptr;
    }
    record.notify.value = value;
    AgentNotifyQueue& queue = context->notifyQueue;
    queue.records[queue.current].Add(record);
}

void AgentNotifyDeliver(AgentContext* context) {
    AgentNotifyQueue& queue = context->notifyQueue;
    // A procedure that reaches a delivery again leaves its posts to the running one.
    if (queue.delivering)
        return;
    queue.delivering = true;
    IAgNotifyDrain(context, queue.current ^ 1);
    if (queue.records[queue.current].Count()) {
        uint32_t old = queue.current;
        // The flip comes before the drain: posts made by these procedures land in the other array
        // and wait for the next delivery, so the array being walked neither grows nor moves.
        queue.current ^= 1;
        IAgNotifyDrain(context, old);
    }
    queue.delivering = false;
}

// Stays false inside a procedure, since a drained array is emptied only after its last record.
bool AgentNotifyIsEmpty(const AgentContext* context) {
    const AgentNotifyQueue& queue = context->notifyQueue;
    return !queue.records[0].Count() && !queue.records[1].Count();
}
