/*
 * Runs timed events from a heap ordered by absolute fire time on a private clock, and hands out
 * pooled action and effect records. Creating a trigger stamps it with clock plus delay; updating
 * advances the clock and dispatches what is due, to an agent view or a callback, then destroys it.
 * Live counters guard both shutdown paths, because clearing a pool requires that its records have
 * been freed first.
 */
#include "Kv/AgentView/AvTrigger.h"

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"
#include "Kv/AgentView/AvAgent.h"

#include <new>

using IAgentView::ActionChar;
using IAgentView::AvTriggerProc;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

struct AvTriggerState {
    double clock = 0;
    TPriQ<CTrigger, IAgentView::CTriggerNode> heap{LinkOffset<CTrigger>(&CTrigger::m_node), 64};
    CBlockPool triggers;
    CBlockPool actions;
    CBlockPool effects;
    uint32_t liveTriggers = 0;
    uint32_t liveActions = 0;
    uint32_t liveEffects = 0;
};

AvTriggerState& ITrig() {
    static AvTriggerState state;
    return state;
}

CTrigger* ITriggerNew(uint32_t type, float delay, uintptr_t value, void* user) {
    AvTriggerState& t = ITrig();
    auto* trigger = new (t.triggers.Alloc(sizeof(CTrigger), "IAgentView::CTrigger")) CTrigger;
    ++t.liveTriggers;
    trigger->m_type = type;
    trigger->m_value = value;
    trigger->m_user = user;
    // Set before the heap insertion, which orders by it. A trigger made at clock 10 with delay 0.5
    // is due once the clock reaches 10.5.
    trigger->m_node.fireTime = t.clock + delay;
    t.heap.Add(trigger);
    return trigger;
}

void ITriggerDelete(CTrigger* trigger) {
    AvTriggerState& t = ITrig();
    t.heap.Unlink(trigger);
    trigger->~CTrigger();
    t.triggers.Free(trigger);
    --t.liveTriggers;
}

void ITriggerDispatch(CTrigger* trigger) {
    // Marks the trigger before its handler runs, so that a cancel from inside the handler leaves
    // the deletion to the end of this function.
    trigger->m_fired = 1;
    // An agent id takes precedence over a callback. If the agent no longer has a view, the event
    // is dropped and the trigger still destroyed.
    if (trigger->m_agentId) {
        if (IAgentView::CAgent* view = ManagerFindAgent(trigger->m_agentId))
            view->OnSequenceEvent(trigger);
    } else if (trigger->m_proc) {
        trigger->m_proc(trigger);
    }
    ITriggerDelete(trigger);
}

} // namespace

IAgentView::CTrigger::CTrigger() : m_actions(LinkOffset<ActionChar>(&ActionChar::sequenceLink)) {}

IAgentView::CTrigger::~CTrigger() {
    // Detaches the actions without freeing their records.
    m_actions.UnlinkAll();
}

CTrigger* AvTriggerCreate(uint32_t type, float delay, uintptr_t value, void* user, AgentId agent) {
    CTrigger* trigger = ITriggerNew(type, delay, value, user);
    trigger->m_agentId = agent;
    return trigger;
}

CTrigger* AvTriggerCreateProc(uint32_t type, float delay, uintptr_t value, void* user,
                              AvTriggerProc proc) {
    // The agent id stays 0, which is what routes dispatch to the callback.
    CTrigger* trigger = ITriggerNew(type, delay, value, user);
    trigger->m_proc = proc;
    return trigger;
}

void AvTriggerUpdate(float seconds) {
    AvTriggerState& t = ITrig();
    t.clock += seconds;
    // The head is read afresh each round because a handler may add or cancel triggers; one added
    // with zero delay fires within this same call.
    while (CTrigger* head = t.heap.Head()) {
        if (head->m_node.fireTime > t.clock)
            break;
        ITriggerDispatch(head);
    }
}

void AvTriggerFire(CTrigger* trigger) {
    // Ignores the fire time; the pointer is dead afterwards.
    ITriggerDispatch(trigger);
}

void AvTriggerCancel(CTrigger* trigger) {
    ITrig().heap.Unlink(trigger);
    trigger->m_ownerLink.Unlink();
    if (!trigger->m_fired)
        ITriggerDelete(trigger);
}

void AvTriggerReset() {
    // Pending triggers keep their absolute fire times and are not shifted to the new clock.
    ITrig().clock = 0;
}

void AvTriggerShutdown() {
    AvTriggerState& t = ITrig();
    // Pending triggers are destroyed without running their handlers.
    while (CTrigger* head = t.heap.Head())
        ITriggerDelete(head);
    ASSERT_MSG(!t.liveTriggers, "!s_triggerCount");
    t.triggers.Clear();
}

double AvTriggerGetClock() {
    return ITrig().clock;
}

uint32_t AvTriggerPendingCount() {
    return ITrig().heap.Count();
}

ActionChar* AvActionCharAlloc() {
    AvTriggerState& t = ITrig();
    ++t.liveActions;
    return new (t.actions.Alloc(sizeof(ActionChar), "IAgentView::ActionChar")) ActionChar;
}

void AvActionCharFree(ActionChar* action) {
    // Unbinding comes first so that no effect keeps a pointer to the freed record; the effects
    // themselves stay allocated.
    while (EffectChar* effect = action->effects.Head()) {
        action->effects.Unlink(effect);
        effect->action = nullptr;
    }
    action->~ActionChar(); // the links unlink themselves
    ITrig().actions.Free(action);
    --ITrig().liveActions;
}

EffectChar* AvEffectCharAlloc() {
    AvTriggerState& t = ITrig();
    ++t.liveEffects;
    // The braces zero the code, the action pointer and the payload; the struct has no constructor
    // of its own to do it.
    return new (t.effects.Alloc(sizeof(EffectChar), "IAgentView::EffectChar")) EffectChar{};
}

void AvEffectCharFree(EffectChar* effect) {
    effect->~EffectChar();
    ITrig().effects.Free(effect);
    --ITrig().liveEffects;
}

void AvRecordPoolsShutdown() {
    AvTriggerState& t = ITrig();
    ASSERT_MSG(!t.liveActions && !t.liveEffects, "!s_actionCount && !s_effectCount");
    t.actions.Clear();
    t.effects.Clear();
}

uint32_t AvActionCharLiveCount() {
    return ITrig().liveActions;
}

uint32_t AvEffectCharLiveCount() {
    return ITrig().liveEffects;
}
