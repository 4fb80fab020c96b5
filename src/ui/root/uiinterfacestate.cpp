/*
 * Moves a current page state along per-state back and forward links, rewriting some links on the
 * way. A state has to be made current, through Init or SetState, before links are read or a move
 * is made. Breaking that rule, or following a link that is none, stops in an assert instead of
 * returning an error.
 */
#include "ui/root/uiinterfacestate.h"

#include "base/rtl/err.h"

UiInterfaceState::UiInterfaceState(uint32_t stateCount) {
    Allocate(stateCount);
}

void UiInterfaceState::Allocate(uint32_t stateCount) {
    m_states.SetCount(0);
    for (uint32_t i = 0; i < stateCount; ++i)
        m_states.Add(Links{UI_PAGE_NONE, UI_PAGE_NONE});
    m_current = UI_PAGE_NONE;
}

void UiInterfaceState::Init(uint32_t stateCount, uint32_t initialState) {
    Allocate(stateCount);
    SetState(initialState);
}

void UiInterfaceState::SetState(uint32_t state) {
    ASSERTMSG(ValidateState(state), "ValidateState(newState)");
    m_current = state;
}

UiInterfaceState::Links& UiInterfaceState::Current() {
    ASSERTMSG(ValidateState(m_current), "ValidateState(fromState)");
    return m_states[m_current];
}

const UiInterfaceState::Links& UiInterfaceState::Current() const {
    ASSERTMSG(ValidateState(m_current), "ValidateState(fromState)");
    return m_states[m_current];
}

// A state never links to itself: following such a link would go nowhere.
UiInterfaceState::Links& UiInterfaceState::Writable(uint32_t from, uint32_t to) {
    // The target is not checked here, so UI_PAGE_NONE is accepted and clears a link; a bad target
    // shows up when it is followed.
    ASSERTMSG(ValidateState(from), "ValidateState(fromState)");
    ASSERTMSG(from != to, "fromState != toState");
    return m_states[from];
}

uint32_t UiInterfaceState::GetBack() const {
    return Current().back;
}

uint32_t UiInterfaceState::GetForward() const {
    return Current().forward;
}

void UiInterfaceState::SetBack(uint32_t state) {
    Writable(m_current, state).back = state;
}

void UiInterfaceState::SetStateBack(uint32_t from, uint32_t state) {
    Writable(from, state).back = state;
}

void UiInterfaceState::SetForward(uint32_t from, uint32_t state) {
    Writable(from, state).forward = state;
}

bool UiInterfaceState::Navigate(uint32_t state) {
    // Read before the equality test, so a call without a current state asserts even when state is
    // UI_PAGE_NONE.
    const uint32_t forward = Current().forward;
    if (state == m_current)
        return false;
    ASSERTMSG(ValidateState(state), "ValidateState(newState)");
    // Going to the state that is already next needs no new links; rewriting them would link
    // that state to itself.
    if (forward != state) {
        // From state 0 with forward 1, going to 2 sets the back of 1 to 2 and the forward of 2 to
        // 1; the links of 0 stay. A forward of none has no state to update but is still copied.
        if (ValidateState(forward))
            m_states[forward].back = state;
        m_states[state].forward = forward;
    }
    m_current = state;
    return true;
}

uint32_t UiInterfaceState::GoBack() {
    const uint32_t from = m_current;
    const uint32_t back = Current().back;
    ASSERTMSG(ValidateState(back), "ValidateState(newState)");
    Writable(back, from).forward = from;
    m_current = back;
    return back;
}

uint32_t UiInterfaceState::GoForward() {
    const uint32_t forward = Current().forward;
    ASSERTMSG(ValidateState(forward), "ValidateState(newState)");
    // Unlike GoBack this writes no link, so the state reached keeps the back link it had.
    m_current = forward;
    return forward;
}
