// The authentication server's message set (channel 3). The log-in session builds what the
// client sends, mostly in the word form, and owns every receive handler.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_AUTH_SEND_COUNT = 51;
constexpr uint32_t PROTO_AUTH_RECV_COUNT = 32;
extern const MsgSendDef PROTO_AUTH_SEND_DEFS[PROTO_AUTH_SEND_COUNT];
extern const MsgDef PROTO_AUTH_RECV_DEFS[PROTO_AUTH_RECV_COUNT];

// The definitions.
ProtoMsgSet ProtoAuthGetMsgSet();
// Adds them to the authentication channel; the transaction layer does so when it starts.
void ProtoAuthRegister();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoAuthSetHandler(uint32_t msgId, MsgDispatchProc proc);
