/*
 * Keeps timers in a heap by due time and runs them as the queue's millisecond clock moves forward.
 * The heap holds each timer's embedded link, whose m_owner leads back to the timer, while m_queue
 * tells which queue holds it. Timer and queue may be destroyed in either order, as both
 * destructors undo that tie. Due times are checked by signed difference, so the clock may wrap.
 */
#include "Engine/Agent/AgInt.h"

#include "Base/Rtl/Err.h"

CAgentTimer::CAgentTimer(AgentId agent) {
    m_link.m_agent = agent;
    m_link.m_owner = this;
}

CAgentTimer::~CAgentTimer() {
    if (m_queue)
        m_queue->Unlink(this);
}

CAgentTimerQueue::CAgentTimerQueue() = default;

CAgentTimerQueue::~CAgentTimerQueue() {
    for (uint32_t i = 0; i < m_heap.Count(); ++i)
        m_heap[i]->m_owner->m_queue = nullptr;
    m_heap.Clear();
}

// targetMs is an absolute time on this queue's clock. A timer already queued is taken out first,
// since its key must not change inside the heap.
void CAgentTimerQueue::Schedule(CAgentTimer* timer, uint32_t targetMs) {
    if (timer->m_queue) {
        timer->m_queue->Unlink(timer);
    } else {
        ASSERT_MSG(int32_t(targetMs - m_time) >= 0,
                   "(int)(timer->GetTargetMs() - m_time) >= 0");
        ASSERT_MSG(!m_errorRepsAtTime || int32_t(targetMs - m_time) > 0,
                   "!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)");
    }
    timer->m_link.m_targetMs = targetMs;
    timer->m_queue = this;
    m_heap.Add(&timer->m_link);
}

void CAgentTimerQueue::Unlink(CAgentTimer* timer) {
    if (timer->m_queue != this)
        return;
    m_heap.Unlink(&timer->m_link);
    timer->m_queue = nullptr;
}

// Returns the milliseconds until the next timer, or -1 when none is left. At m_time 1000 with
// elapsedMs 50 and timers at 1030 and 1100, the first fires at 1030, the clock ends at 1050 and
// the result is 50, provided the first timer unlinks itself.
int32_t CAgentTimerQueue::Advance(uint32_t elapsedMs) {
    ASSERT_MSG(int32_t(elapsedMs) >= 0, "(int)elapsedMs >= 0");
    ASSERT_MSG(!m_advancing, "!m_advancing");
    m_advancing = true;
    uint32_t repsAtTime = 0;
    CAgentTimerLink* pending = nullptr;
    for (;;) {
        IDeliver();
        CAgentTimerLink* top = m_heap.Head();
        if (!top)
            break;
        ASSERT_MSG(top->IsLinked(), "IsLinked()");
        uint32_t delay = top->m_targetMs - m_time;
        if (!delay) {
            ++repsAtTime;
            m_errorRepsAtTime = repsAtTime >= ERROR_REPS_AT_TIME;
            ASSERT_MSG(repsAtTime <= MAX_REPS_AT_TIME, "repsAtTime < 0x1000");
            // The timer is still linked here: OnTimer has to reschedule or unlink it, or it fires
            // again at the same time until the assertion on repsAtTime.
            top->m_owner->OnTimer();
            continue;
        }
        ASSERT_MSG(int32_t(delay) >= 0, "(int)delay >= 0");
        if (elapsedMs < delay) {
            pending = top;
            break;
        }
        m_time += delay;
        elapsedMs -= delay;
        repsAtTime = 0;
        top->m_owner->OnTimer();
    }
    if (elapsedMs) {
        m_time += elapsedMs;
        m_errorRepsAtTime = false;
    }
    m_advancing = false;
    if (!pending)
        return -1;
    uint32_t delay = pending->m_targetMs - m_time;
    ASSERT_MSG(delay, "delay");
    return int32_t(delay);
}

// Remaining delays survive: when the clock goes from 1000 to 100, a target of 1500 becomes 600.
void CAgentTimerQueue::SetTime(uint32_t time) {
    uint32_t shift = time - m_time;
    // Every entry moves alike, so the heap order stands.
    for (uint32_t i = 0; i < m_heap.Count(); ++i)
        m_heap[i]->m_targetMs += shift;
    m_time = time;
}

void AgTimerSchedule(CAgentTimer* timer, uint32_t dueMs) {
    AgentContextGet()->world[WORLD_SYNC].timerQueue.Schedule(timer, dueMs);
}

void AgTimerUnschedule(CAgentTimer* timer) {
    AgentContextGet()->world[WORLD_SYNC].timerQueue.Unlink(timer);
}
