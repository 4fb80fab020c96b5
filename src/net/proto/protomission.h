// The mission service's message set on the game channel: the current map and its mission
// state, teams, tournaments and progress.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_MISSION_SEND_COUNT = 15;
constexpr uint32_t PROTO_MISSION_RECV_COUNT = 67;
extern const MsgSendDef PROTO_MISSION_SEND_DEFS[PROTO_MISSION_SEND_COUNT];
extern const MsgDef PROTO_MISSION_RECV_DEFS[PROTO_MISSION_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoMissionGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoMissionSetHandler(uint32_t msgId, MsgDispatchProc proc);
