// The cinematic service's message set on the game channel: the server's cinematic scripts and
// the client's one reply.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_CINEMATIC_SEND_COUNT = 1;
constexpr uint32_t PROTO_CINEMATIC_RECV_COUNT = 8;
extern const MsgSendDef PROTO_CINEMATIC_SEND_DEFS[PROTO_CINEMATIC_SEND_COUNT];
extern const MsgDef PROTO_CINEMATIC_RECV_DEFS[PROTO_CINEMATIC_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoCinematicGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoCinematicSetHandler(uint32_t msgId, MsgDispatchProc proc);
