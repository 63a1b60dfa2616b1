/*
 * Keeps a current page and a next and a back link for each page, and moves along them. Links are
 * set ahead of a move, and going forward also records the way back. A link's target is checked
 * when it is followed, not when it is stored, so -1 can be stored to mean no page.
 */
#include "Kv/Ui/UiInterfaceState.h"

#include "Base/Rtl/Err.h"

void UiInterfaceState::Init(uint32_t stateCount) {
    m_links.SetCount(stateCount);
    for (uint32_t i = 0; i < stateCount; ++i)
        m_links[i] = {UI_INTERFACE_STATE_NONE, UI_INTERFACE_STATE_NONE};
}

UiInterfaceState::UiInterfaceState(uint32_t stateCount, uint32_t initialState) {
    Init(stateCount);
    SetState(initialState);
}

UiInterfaceState::UiInterfaceState(uint32_t stateCount) {
    Init(stateCount);
}

uint32_t UiInterfaceState::GetNextState() const {
    return ValidateState(m_state) ? m_links[m_state].next : UI_INTERFACE_STATE_NONE;
}

uint32_t UiInterfaceState::GetPrevState() const {
    return ValidateState(m_state) ? m_links[m_state].prev : UI_INTERFACE_STATE_NONE;
}

void UiInterfaceState::SetNextState(uint32_t toState) {
    SetNextStateOf(m_state, toState);
}

void UiInterfaceState::SetNextStateOf(uint32_t fromState, uint32_t toState) {
    ASSERT_MSG(ValidateState(fromState), "ValidateState(fromState)");
    ASSERT_MSG(fromState != toState, "fromState != toState");
    m_links[fromState].next = toState;
}

void UiInterfaceState::SetPrevState(uint32_t fromState, uint32_t toState) {
    ASSERT_MSG(ValidateState(fromState), "ValidateState(fromState)");
    ASSERT_MSG(fromState != toState, "fromState != toState");
    m_links[fromState].prev = toState;
}

void UiInterfaceState::SetState(uint32_t newState) {
    ASSERT_MSG(ValidateState(newState), "ValidateState(newState)");
    m_state = newState;
}

uint32_t UiInterfaceState::GoToNextState() {
    ASSERT_MSG(ValidateState(m_state), "ValidateState(fromState)");
    // A -1 link asserts in SetPrevState, ahead of the change of page.
    uint32_t target = m_links[m_state].next;
    // The target's way back is the page left.
    SetPrevState(target, m_state);
    SetState(target);
    return m_state;
}

// Leaves the links alone, so the page returned to still has its next link.
uint32_t UiInterfaceState::GoToPrevState() {
    ASSERT_MSG(ValidateState(m_state), "ValidateState(fromState)");
    SetState(m_links[m_state].prev);
    return m_state;
}

// With page 0 leading to page 1, a jump from 1 to 2 sets 0's next to 2 and 2's back link to 0, so
// going back skips page 1. Without a previous page only the back link is set, to -1. The new page
// must not be the previous one, or the self-link assert fires.
uint32_t UiInterfaceState::JumpToState(uint32_t newState) {
    if (newState == m_state)
        return 0;
    uint32_t prev = GetPrevState();
    if (ValidateState(prev))
        SetNextStateOf(prev, newState);
    SetPrevState(newState, prev);
    SetState(newState);
    return 1;
}
