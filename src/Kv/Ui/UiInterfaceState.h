// The page chain of a multi-page screen: the current page and, per page, the page that
// comes next and the page that leads back, so "back" returns along the road taken.
// Misuse (a -1 link followed, a page linked to itself, a page past the count) asserts.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t UI_INTERFACE_STATE_NONE = 0xFFFFFFFF;

class UiInterfaceState {
public:
    // Every link -1; the initial state becomes current.
    UiInterfaceState(uint32_t stateCount, uint32_t initialState);
    // Every link -1 and no current state.
    explicit UiInterfaceState(uint32_t stateCount);

    uint32_t GetState() const { return m_state; }
    uint32_t GetNextState() const;
    uint32_t GetPrevState() const;
    void SetNextState(uint32_t toState);
    void SetNextStateOf(uint32_t fromState, uint32_t toState);
    void SetPrevState(uint32_t fromState, uint32_t toState);
    void SetState(uint32_t newState);
    uint32_t GoToNextState();
    uint32_t GoToPrevState();
    // The new state takes the current one's place in the chain: 0 when it already is
    // current, else 1.
    uint32_t JumpToState(uint32_t newState);
    bool ValidateState(uint32_t state) const { return state < m_links.Count(); }

private:
    struct Link {
        uint32_t next;
        uint32_t prev;
    };
    void Init(uint32_t stateCount);

    uint32_t m_state = UI_INTERFACE_STATE_NONE;
    TArray<Link> m_links;
};
