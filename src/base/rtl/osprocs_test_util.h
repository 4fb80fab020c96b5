// Tests: change single procedures of the base library's OS record on top of the one installed,
// and put that one back at the end.
#pragma once

#include "base/rtl/osprocs.h"

#include <type_traits>

struct BaseOsTestState {
    const BaseOsProcs* saved = nullptr;
    BaseOsProcs procs[2] = {};
    unsigned current = 0;
};
inline BaseOsTestState& BaseOsTestGetState() {
    static BaseOsTestState s_state;
    return s_state;
}

// Installs a copy of the installed record with one procedure changed (null: the base default).
// The copy goes to the record not installed, so that no thread reads a record being written.
template <class Proc>
void BaseOsTestChange(Proc BaseOsProcs::*field, std::type_identity_t<Proc> value) {
    BaseOsTestState& state = BaseOsTestGetState();
    if (!state.saved)
        state.saved = &BaseOsGet();
    const unsigned next = state.current ^ 1;
    state.procs[next] = BaseOsGet();
    state.procs[next].*field = value;
    state.current = next;
    BaseOsInstall(&state.procs[next]);
}

// Puts back the record installed before the first change.
inline void BaseOsTestRestore() {
    BaseOsTestState& state = BaseOsTestGetState();
    if (!state.saved)
        return;
    BaseOsInstall(state.saved);
    state.saved = nullptr;
}
