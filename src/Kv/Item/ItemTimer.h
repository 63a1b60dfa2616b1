// A timer object of the game clients: any number of pending callbacks, each for an
// object and a parameter, ordered by due time, on one timer of the agent layer's queue
// (its sync clock). Game thread only.
#pragma once

#include "Engine/Agent/AgInt.h"

#include <cstdint>

class ItemTimer : public CAgentTimer {
public:
    ItemTimer() : CAgentTimer(0) {}
    // Asserts "!m_list.Head()": every entry must have run or been cancelled.
    ~ItemTimer() override;

    // Delay 0 runs OnTimer before returning and keeps nothing.
    void Add(void* object, uint32_t delayMs, uint32_t param);
    // Removes the object's first entry, calling OnCancel; nothing when it has none.
    void Cancel(void* object);
    bool IsEmpty() const { return !m_head; }

protected:
    virtual void OnTimer(void* object, uint32_t param) = 0;
    virtual void OnCancel(void* object, uint32_t param) = 0;

private:
    struct Entry {
        uint32_t dueMs;
        void* object;
        uint32_t param;
        Entry* next;
    };

    void OnTimer() final;
    // Points the queue at the first entry, or takes the object out when none is left.
    void Rearm();

    Entry* m_head = nullptr;
};

inline void ItemTimerAdd(ItemTimer* timer, void* object, uint32_t delayMs, uint32_t param) {
    timer->Add(object, delayMs, param);
}
inline void ItemTimerCancel(ItemTimer* timer, void* object) {
    timer->Cancel(object);
}
