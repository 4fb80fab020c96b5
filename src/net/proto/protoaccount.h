// The account service's message set on the game channel; the client sends nothing in it.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_ACCOUNT_SEND_COUNT = 0;
constexpr uint32_t PROTO_ACCOUNT_RECV_COUNT = 15;
extern const MsgDef PROTO_ACCOUNT_RECV_DEFS[PROTO_ACCOUNT_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoAccountGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoAccountSetHandler(uint32_t msgId, MsgDispatchProc proc);
