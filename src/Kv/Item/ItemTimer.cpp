/*
 * Keeps pending callbacks in a singly linked list sorted by due time, with only the head scheduled
 * on the agent timer queue. Each expiry pops one entry, schedules the next and then calls the
 * subclass.
 */
#include "Kv/Item/ItemTimer.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/Agent.h"

#include <new>

ItemTimer::~ItemTimer() {
    ASSERT_MSG(!m_head, "!m_list.Head()");
    AgTimerUnschedule(this);
}

void ItemTimer::Add(void* object, uint32_t delayMs, uint32_t param) {
    if (!delayMs) {
        OnTimer(object, param);
        return;
    }
    const uint32_t due = AgentGetSyncTime() + delayMs;
    Entry** at = &m_head;
    // Before the first entry due at the same time or later: among equal times the
    // newest runs first. Times compare by wrap-around difference.
    while (*at && int32_t((*at)->dueMs - due) < 0)
        at = &(*at)->next;
    *at = new (MemAlloc(sizeof(Entry))) Entry{due, object, param, *at};
    // Only a new head changes the earliest due time; otherwise the current schedule stands.
    if (at == &m_head)
        AgTimerSchedule(this, due);
}

void ItemTimer::Rearm() {
    if (m_head)
        AgTimerSchedule(this, m_head->dueMs);
    else
        AgTimerUnschedule(this);
}

void ItemTimer::OnTimer() {
    Entry* node = m_head;
    ASSERT_MSG(node, "node");
    // The entry is unlinked, the timer rearmed and the node freed before the callback, so the
    // callback finds a consistent list if it adds or cancels entries.
    m_head = node->next;
    Rearm();
    void* object = node->object;
    const uint32_t param = node->param;
    MemFree(node);
    OnTimer(object, param);
}

void ItemTimer::Cancel(void* object) {
    Entry** at = &m_head;
    while (*at && (*at)->object != object)
        at = &(*at)->next;
    Entry* node = *at;
    if (!node)
        return;
    *at = node->next;
    if (at == &m_head)
        Rearm();
    const uint32_t param = node->param;
    MemFree(node);
    OnCancel(object, param);
}
