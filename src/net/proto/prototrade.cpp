/*
 * Defines the trade messages and routes the received ones to handlers installed at run time. A
 * command array starts with the message id, followed by its field types. The receive definitions
 * share one Dispatch, which hands the record and the handler table to ProtoDispatch, so the
 * definitions can stay constant while handlers change.
 */
#include "net/proto/prototrade.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// One slot for each received id from 0 to 9; static storage starts them all as null, meaning no
// handler.
MsgDispatchProc s_handlers[9 - 0 + 1];
constexpr ProtoHandlers HANDLERS{0, std::size(s_handlers), s_handlers};

bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
constexpr uint32_t SEND_0[] = {0, MSG_INT4};
// Sent by TradeCliSendMsg01.
constexpr uint32_t SEND_1[] = {1};
// Sent by TradeCliSendMsg02.
constexpr uint32_t SEND_2[] = {2, MSG_INT4, MSG_INT1};
// Sent by TradeCliSendMsg03.
constexpr uint32_t SEND_3[] = {3, MSG_INT4};
// Sent by TradeCliSendMsg04.
constexpr uint32_t SEND_4[] = {4};
// Sent by TradeCliSendMsg05.
constexpr uint32_t SEND_5[] = {5, MSG_INT4, MSG_INT1};
// Sent by TradeCliSendMsg06.
constexpr uint32_t SEND_6[] = {6};
// Sent by TradeCliSendMsg07.
constexpr uint32_t SEND_7[] = {7};

// Server to client.
constexpr uint32_t RECV_0[] = {0, MSG_INT4};
constexpr uint32_t RECV_1[] = {1, MSG_INT1};
// Id 2 has its fields in the opposite order to SEND_2, so the two directions cannot share an
// array.
constexpr uint32_t RECV_2[] = {2, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_3[] = {3, MSG_INT4};
constexpr uint32_t RECV_4[] = {4, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_5[] = {5, MSG_INT4};
constexpr uint32_t RECV_6[] = {6};
constexpr uint32_t RECV_7[] = {7};
constexpr uint32_t RECV_8[] = {8};
constexpr uint32_t RECV_9[] = {9};

} // namespace

// Initialised at compile time, so the table is ready before any dynamic initialiser runs.
constinit const MsgSendDef PROTO_TRADE_SEND_DEFS[PROTO_TRADE_SEND_COUNT] = {
    ProtoSend(SEND_0), ProtoSend(SEND_1), ProtoSend(SEND_2), ProtoSend(SEND_3),
    ProtoSend(SEND_4), ProtoSend(SEND_5), ProtoSend(SEND_6), ProtoSend(SEND_7),
};

constinit const MsgDef PROTO_TRADE_RECV_DEFS[PROTO_TRADE_RECV_COUNT] = {
    ProtoRecv(RECV_0, Dispatch), ProtoRecv(RECV_1, Dispatch), ProtoRecv(RECV_2, Dispatch),
    ProtoRecv(RECV_3, Dispatch), ProtoRecv(RECV_4, Dispatch), ProtoRecv(RECV_5, Dispatch),
    ProtoRecv(RECV_6, Dispatch), ProtoRecv(RECV_7, Dispatch), ProtoRecv(RECV_8, Dispatch),
    ProtoRecv(RECV_9, Dispatch),
};

ProtoMsgSet ProtoTradeGetMsgSet() {
    return {PROTO_TRADE_SEND_DEFS, PROTO_TRADE_SEND_COUNT, PROTO_TRADE_RECV_DEFS,
            PROTO_TRADE_RECV_COUNT};
}

// The id must lie in 0 to 9, the range HANDLERS covers.
void ProtoTradeSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_TRADE_RECV_DEFS, PROTO_TRADE_RECV_COUNT, Dispatch, msgId, proc);
}
