// The party service's message set on the game channel: parties and party search.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_PARTY_SEND_COUNT = 27;
constexpr uint32_t PROTO_PARTY_RECV_COUNT = 52;
extern const MsgSendDef PROTO_PARTY_SEND_DEFS[PROTO_PARTY_SEND_COUNT];
extern const MsgDef PROTO_PARTY_RECV_DEFS[PROTO_PARTY_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoPartyGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoPartySetHandler(uint32_t msgId, MsgDispatchProc proc);
