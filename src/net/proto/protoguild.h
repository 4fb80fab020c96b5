// The guild service's message set on the game channel: guilds, members, alliances and guild
// events.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_GUILD_SEND_COUNT = 13;
constexpr uint32_t PROTO_GUILD_RECV_COUNT = 31;
extern const MsgSendDef PROTO_GUILD_SEND_DEFS[PROTO_GUILD_SEND_COUNT];
extern const MsgDef PROTO_GUILD_RECV_DEFS[PROTO_GUILD_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoGuildGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoGuildSetHandler(uint32_t msgId, MsgDispatchProc proc);
