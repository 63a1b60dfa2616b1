// Context timers: one-shot, on the context clock, fired in the draw step of a turn.
// Only the thread running the context's turn touches them: no lock.
#pragma once

#include "Engine/Event/EvtApi.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

struct EventContext;

struct EventTimer {
    uint32_t dueMs; // due time in context ms
    uint32_t setMs; // context ms when set
    EventHandler handler;
    uint32_t param;
};

// A binary heap of the timers themselves (no record per timer, no pointer followed to
// order them). Earlier first by the sign of the difference (context ms wrap); the
// sift rules are the base priority queue's, so equal due times fire in the same order.
class EventTimerQueue {
public:
    uint32_t Count() const { return m_heap.Count(); }
    const EventTimer* Head() const { return m_heap.Count() ? &m_heap[0] : nullptr; }
    const EventTimer& operator[](uint32_t index) const { return m_heap[index]; }
    void Add(const EventTimer& timer);
    void Remove(uint32_t index);
    // False when empty.
    bool Dequeue(EventTimer* out);
    void Clear() { m_heap.Clear(); }

private:
    static bool IEarlier(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }
    uint32_t ISiftUp(const EventTimer& timer, uint32_t index);
    void ISiftDown(const EventTimer& timer, uint32_t index);
    TArray<EventTimer> m_heap;
};

void EventTimerQueueInit(EventTimerQueue* queue);
// Fires every timer of the context due at `nowMs` (context ms), earliest first.
void EventTimerFire(EventContext* context, uint32_t nowMs);
// False when no timer is pending.
bool EventTimerGetEarliest(EventTimerQueue* queue, uint32_t* dueMs);
// Frees every pending timer without calling it.
void EventTimerClear(EventContext* context);
