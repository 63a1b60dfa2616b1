#include "Engine/Event/EvtTimer.h"

#include "Engine/Event/EvtContext.h"

#include "Base/Rtl/Err.h"

#include <cstddef>
#include <cstdint>

namespace {

// What every timer handler receives: there is no stop flag and no out record.
const EventInfo s_timerInfo = {0, EVENT_TIMER, 8, nullptr, nullptr};

} // namespace

void EventTimerQueueInit(EventTimerQueue*) {}

void EventTimerQueue::Add(const EventTimer& timer) {
    ISiftUp(timer, m_heap.Add(timer));
}

// The head out: the hole runs down the earlier children to a leaf and the last entry
// rises from there while strictly earlier than its parent. That lands it where a
// sift down from the top would (the path's due times only grow), with one comparison
// a level instead of two.
bool EventTimerQueue::Dequeue(EventTimer* out) {
    uint32_t count = m_heap.Count();
    if (!count)
        return false;
    EventTimer* heap = m_heap.Ptr();
    *out = heap[0];
    EventTimer moved = heap[--count];
    m_heap.Shrink(count);
    if (!count)
        return true;
    uint32_t hole = 0;
    for (uint32_t child = 1; child < count; child = 2 * hole + 1) {
        if (child + 1 < count && IEarlier(heap[child + 1].dueMs, heap[child].dueMs))
            ++child;
        heap[hole] = heap[child];
        hole = child;
    }
    ISiftUp(moved, hole);
    return true;
}

void EventTimerQueue::Remove(uint32_t index) {
    uint32_t last = m_heap.Count() - 1;
    EventTimer moved = m_heap[last];
    m_heap.Shrink(last);
    if (index == last)
        return;
    index = ISiftUp(moved, index);
    ISiftDown(moved, index);
}

// Up from `index` while it comes strictly before its parent; stores it there.
uint32_t EventTimerQueue::ISiftUp(const EventTimer& timer, uint32_t index) {
    EventTimer* heap = m_heap.Ptr();
    EventTimer entry = timer;
    while (index) {
        uint32_t parent = (index - 1) / 2;
        if (!IEarlier(entry.dueMs, heap[parent].dueMs))
            break;
        heap[index] = heap[parent];
        index = parent;
    }
    heap[index] = entry;
    return index;
}

// Down while a child comes first (the left one on a tie) and the entry does not come
// strictly before it.
void EventTimerQueue::ISiftDown(const EventTimer& timer, uint32_t index) {
    EventTimer* heap = m_heap.Ptr();
    EventTimer entry = timer;
    uint32_t count = m_heap.Count();
    for (;;) {
        uint32_t child = 2 * index + 1;
        if (child >= count)
            break;
        if (child + 1 < count && IEarlier(heap[child + 1].dueMs, heap[child].dueMs))
            ++child;
        if (IEarlier(entry.dueMs, heap[child].dueMs))
            break;
        heap[index] = heap[child];
        index = child;
    }
    heap[index] = entry;
}

void EventTimerSet(float seconds, EventHandler handler, uint32_t param) {
    EventContext* context = IEventGetContext();
    ASSERT_MSG(context, "context");
    ASSERT_MSG(handler, "handler");
    EventTimer timer;
    timer.handler = handler;
    timer.param = param;
    timer.setMs = context->contextMs;
    // Truncated toward zero. Due times order by wrap-around difference, so any two
    // must lie within half the clock's range: delays are held within a quarter of it
    // (12 days) either way.
    constexpr float limit = 1073741824.0f;
    float ms = seconds * 1000.0f;
    int32_t delay = ms >= limit ? int32_t(limit) : ms <= -limit ? -int32_t(limit) : int32_t(ms);
    if (ms != ms) // not a number
        delay = 0;
    timer.dueMs = timer.setMs + uint32_t(delay);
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
        if (queue[index].handler == handler && queue[index].param == param) {
            queue.Remove(index);
            return;
        }
    }
}

void EventTimerFire(EventContext* context, uint32_t nowMs) {
    EventTimerQueue* queue = &context->timers;
    EventTimer timer;
    while (const EventTimer* head = queue->Head()) {
        if (int32_t(head->dueMs - nowMs) > 0)
            break;
        queue->Dequeue(&timer);
        uint32_t sinceMs = nowMs - timer.setMs;
        EventTimerInfo info = {timer.param, float(sinceMs) / 1000.0f, float(sinceMs)};
        ASSERT_MSG(timer.handler, "handler");
        timer.handler(&s_timerInfo, &info);
    }
}

bool EventTimerGetEarliest(EventTimerQueue* queue, uint32_t* dueMs) {
    const EventTimer* timer = queue->Head();
    if (!timer)
        return false;
    *dueMs = timer->dueMs;
    return true;
}

void EventTimerClear(EventContext* context) {
    context->timers.Clear();
}
