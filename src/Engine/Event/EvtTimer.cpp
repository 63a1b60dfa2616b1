#include "Engine/Event/EvtTimer.h"

#include "Engine/Event/EvtContext.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <cstddef>
#include <cstdint>

namespace {

// What every timer handler receives: there is no stop flag and no out record.
const EventInfo s_timerInfo = {0, EVENT_TIMER, 8, nullptr, nullptr};

void IEvtTimerFree(EventContext* context, EventTimer* timer) {
    timer->~EventTimer();
    context->timerPool.Free(timer);
}

} // namespace

void EventTimerQueueInit(EventTimerQueue* queue) {
    queue->SetLinkOffset(LinkOffset<EventTimer>(&EventTimer::priority));
}

void EventTimerSet(float seconds, EventHandler handler, uint32_t param) {
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    ASSERT_MSG(handler, "handler");
    auto* timer = new (context->timerPool.Alloc(sizeof(EventTimer))) EventTimer;
    timer->handler = handler;
    timer->param = param;
    timer->setMs = context->contextMs;
    // Truncated toward zero. Due times order by wrap-around difference, so any two
    // must lie within half the clock's range: delays are held within a quarter of it
    // (12 days) either way.
    constexpr float limit = 1073741824.0f;
    float ms = seconds * 1000.0f;
    int32_t delay = ms >= limit ? int32_t(limit) : ms <= -limit ? -int32_t(limit) : int32_t(ms);
    if (ms != ms) // not a number
        delay = 0;
    timer->priority.m_priority = timer->setMs + uint32_t(delay);
    context->timers.Add(timer);
    if (!(context->flags & (EVENT_CONTEXT_INTERACTIVE | EVENT_CONTEXT_PLAYBACK))) {
        uint32_t due;
        ASSERT_MSG(EventTimerGetEarliest(&context->timers, &due), "timerValid");
        // Timers count context ms, the scheduler system ms: the context clock stood
        // at contextMs when the last turn began at lastTurnMs.
        int32_t distance = int32_t(due - context->contextMs);
        EventContextWake(context, context->lastTurnMs + uint32_t(distance > 0 ? distance : 0));
    }
}

void EventTimerKill(EventHandler handler, uint32_t param) {
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    EventTimerQueue& queue = context->timers;
    for (uint32_t index = 0; index < queue.Count(); ++index) {
        EventTimer* timer = queue[index];
        if (timer->handler == handler && timer->param == param) {
            queue.Remove(index);
            IEvtTimerFree(context, timer);
            return;
        }
    }
}

void EventTimerFire(EventContext* context, uint32_t nowMs) {
    EventTimerQueue* queue = &context->timers;
    while (EventTimer* timer = queue->Head()) {
        if (int32_t(timer->priority.m_priority - nowMs) > 0)
            break;
        queue->Dequeue();
        uint32_t sinceMs = nowMs - timer->setMs;
        EventTimerInfo info = {timer->param, float(sinceMs) / 1000.0f, float(sinceMs)};
        EventHandler handler = timer->handler;
        IEvtTimerFree(context, timer);
        ASSERT_MSG(handler, "handler");
        handler(&s_timerInfo, &info);
    }
}

bool EventTimerGetEarliest(EventTimerQueue* queue, uint32_t* dueMs) {
    EventTimer* timer = queue->Head();
    if (!timer)
        return false;
    *dueMs = timer->priority.m_priority;
    return true;
}

void EventTimerClear(EventContext* context) {
    while (EventTimer* timer = context->timers.Dequeue())
        IEvtTimerFree(context, timer);
    context->timerPool.Clear();
}
