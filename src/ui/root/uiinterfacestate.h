// Page navigation of the game's multi-page windows: numbered page states, the current one, and
// per state a back and a forward link, so that Back and Next lead where the player came from.
// It holds no frames; the window shows the page the record names. Indices come from the
// window's own code, so a bad one is a programming error.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t UI_PAGE_NONE = 0xFFFFFFFFu;

class UiInterfaceState {
  public:
    // stateCount states, every link none; no state is current.
    explicit UiInterfaceState(uint32_t stateCount = 0);
    // Starts again with stateCount states, every link none, initialState current.
    void Init(uint32_t stateCount, uint32_t initialState);

    uint32_t GetState() const { return m_current; }
    bool ValidateState(uint32_t state) const { return state < m_states.Count(); }
    void SetState(uint32_t state);

    uint32_t GetBack() const;
    uint32_t GetForward() const;
    void SetBack(uint32_t state);
    void SetStateBack(uint32_t from, uint32_t state);
    void SetForward(uint32_t from, uint32_t state);

    // Makes state current in front of the current state's forward link; false when it is
    // current already.
    bool Navigate(uint32_t state);
    // Follows the current state's back link, leaving the forward link of the state reached
    // pointing at the one left; returns the new current state.
    uint32_t GoBack();
    uint32_t GoForward();

  private:
    struct Links {
        uint32_t back;
        uint32_t forward;
    };
    void Allocate(uint32_t stateCount);
    Links& Current();
    const Links& Current() const;
    Links& Writable(uint32_t from, uint32_t to);

    uint32_t m_current = UI_PAGE_NONE;
    CArray<Links> m_states{8};
};
