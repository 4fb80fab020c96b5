// Message sets of the game and authentication protocols: each client service contributes the
// definitions of what it sends and what it receives on a channel. The definitions are constant
// data, ready before any static initialiser runs; received messages reach the owning service
// through a handler it installs for each id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/msg/msgdef.h"

// What one service registers on a channel.
struct ProtoMsgSet {
    const MsgSendDef* sendDefs;
    uint32_t sendCount;
    const MsgDef* recvDefs;
    uint32_t recvCount;
};

template <size_t N> constexpr MsgSendDef ProtoSend(const uint32_t (&cmds)[N]) {
    return MsgSendDef{cmds, uint32_t(N)};
}
template <size_t N>
constexpr MsgDef ProtoRecv(const uint32_t (&cmds)[N], MsgDispatchProc dispatch) {
    return MsgDef{cmds, uint32_t(N), dispatch};
}

// The handlers of a set's received ids firstId .. firstId + count - 1, installed by the owning
// service before its first connection. Every receive definition of the set names one dispatch
// procedure that calls the handler installed for the record's id.
struct ProtoHandlers {
    uint32_t firstId;
    uint32_t count;
    MsgDispatchProc* procs;
};

// Calls the handler installed for the record's id. A message whose service has installed no
// handler is well formed all the same: it is dropped and the connection goes on.
bool ProtoDispatch(const ProtoHandlers& handlers, const void* record, uintptr_t param);

// Installs proc (null removes it) as the handler of msgId, which must have a receive definition
// in defs whose dispatch procedure is `dispatch`.
void ProtoSetHandler(const ProtoHandlers& handlers, const MsgDef* defs, uint32_t defCount,
                     MsgDispatchProc dispatch, uint32_t msgId, MsgDispatchProc proc);

// Adds a set to a channel; a set may join a channel only while no connection holds it.
void ProtoRegister(uint32_t channel, const ProtoMsgSet& set);

// The handler of messages that are accepted and ignored.
bool ProtoIgnore(const void* record, uintptr_t param);
