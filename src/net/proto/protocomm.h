// The comm service's message set on the game channel: the client's chat line (a word and a chat
// text of at most 137 characters) and the server's one message.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_COMM_SEND_COUNT = 1;
constexpr uint32_t PROTO_COMM_RECV_COUNT = 1;
extern const MsgSendDef PROTO_COMM_SEND_DEFS[PROTO_COMM_SEND_COUNT];
extern const MsgDef PROTO_COMM_RECV_DEFS[PROTO_COMM_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoCommGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoCommSetHandler(uint32_t msgId, MsgDispatchProc proc);
