// The item service's message set on the game channel: items, bags and inventory.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_ITEM_SEND_COUNT = 34;
constexpr uint32_t PROTO_ITEM_RECV_COUNT = 56;
extern const MsgSendDef PROTO_ITEM_SEND_DEFS[PROTO_ITEM_SEND_COUNT];
extern const MsgDef PROTO_ITEM_RECV_DEFS[PROTO_ITEM_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoItemGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoItemSetHandler(uint32_t msgId, MsgDispatchProc proc);
