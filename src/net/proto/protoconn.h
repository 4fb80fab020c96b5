// The game connection's own control messages on the game channel. The server's message 12 is a
// performance query that the client answers with message 11.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_CONN_SEND_COUNT = 2;
constexpr uint32_t PROTO_CONN_RECV_COUNT = 5;
extern const MsgSendDef PROTO_CONN_SEND_DEFS[PROTO_CONN_SEND_COUNT];
extern const MsgDef PROTO_CONN_RECV_DEFS[PROTO_CONN_RECV_COUNT];

// The definitions.
ProtoMsgSet ProtoConnGetMsgSet();
// Adds them to the game channel; the transaction layer does so when it starts.
void ProtoConnRegister();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoConnSetHandler(uint32_t msgId, MsgDispatchProc proc);
