// The trade service's message set on the game channel. The same small ids mean different
// messages in the two directions.
#pragma once

#include <cstdint>

#include "net/proto/proto.h"

constexpr uint32_t PROTO_TRADE_SEND_COUNT = 8;
constexpr uint32_t PROTO_TRADE_RECV_COUNT = 10;
extern const MsgSendDef PROTO_TRADE_SEND_DEFS[PROTO_TRADE_SEND_COUNT];
extern const MsgDef PROTO_TRADE_RECV_DEFS[PROTO_TRADE_RECV_COUNT];

// The definitions, registered on the game channel at start-up.
ProtoMsgSet ProtoTradeGetMsgSet();
// Installs the handler of a received message (null removes it); the id must have a receive
// definition that is not accepted and ignored.
void ProtoTradeSetHandler(uint32_t msgId, MsgDispatchProc proc);
