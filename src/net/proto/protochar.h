// The character service's message set on the game channel: what the client sends about its
// characters, heroes, skills, effects, compass, titles, NPC dialogs and character creation, and
// the server's messages about the characters and their state.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_CHAR_SEND_COUNT = 85;
constexpr uint32_t PROTO_CHAR_RECV_COUNT = 202;
extern const MsgSendDef PROTO_CHAR_SEND_DEFS[PROTO_CHAR_SEND_COUNT];
extern const MsgDef PROTO_CHAR_RECV_DEFS[PROTO_CHAR_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoCharGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoCharSetHandler(uint32_t msgId, MsgDispatchProc proc);
