// Context timers: one-shot, on the context clock, fired in the draw step of a turn.
// Only the thread running the context's turn touches them: no lock.
#pragma once

#include "Engine/Event/EvtApi.h"

#include "Base/Rtl/PriQ.h"

#include <cstdint>

struct EventContext;

struct EventTimer {
    EventHandler handler;
    uint32_t param;
    uint32_t setMs;         // context ms when set
    CPriorityTime priority; // due time in context ms
};

using EventTimerQueue = TPriQ<EventTimer, CPriorityTime>;

void EventTimerQueueInit(EventTimerQueue* queue);
// Fires every timer of the context due at `nowMs` (context ms), earliest first.
void EventTimerFire(EventContext* context, uint32_t nowMs);
// False when no timer is pending.
bool EventTimerGetEarliest(EventTimerQueue* queue, uint32_t* dueMs);
// Frees every pending timer without calling it.
void EventTimerClear(EventContext* context);
