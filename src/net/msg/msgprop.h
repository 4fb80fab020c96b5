// The message layer's slot in the property context: the connections of the context, indexed
// by player id. The client creates it empty.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct MsgConn;

struct MsgProp {
    CArray<MsgConn*> msgConns; // indexed by player id; null where there is none
};

// Registers the create and destroy procedures of PROP_SLOT_MSG; once per process, before the
// first property context that holds connections is made (the program's assembly calls it).
void MsgPropRegister();
uintptr_t MsgPropCreate();
void MsgPropDestroy(uintptr_t value);

// The calling thread's record, or null when its context has none.
MsgProp* MsgPropGet();

// Clears a player's entry, which must hold this connection.
void MsgPropRemoveConn(MsgConn* msgConn, uint32_t playerId);
