// The gadget service's message set on the game channel; the client sends nothing in it.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_GADGET_SEND_COUNT = 0;
constexpr uint32_t PROTO_GADGET_RECV_COUNT = 15;
extern const MsgDef PROTO_GADGET_RECV_DEFS[PROTO_GADGET_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoGadgetGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoGadgetSetHandler(uint32_t msgId, MsgDispatchProc proc);
