/*
 * Describes the one message sent and the one received here, and routes the latter through Dispatch
 * to the handler that ProtoCommSetHandler installs.
 */
#include "net/proto/protocomm.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// First and last id are both 265, so the table has a single slot, null until a handler is set. A
// new receive id beyond it needs a wider range here.
MsgDispatchProc s_handlers[265 - 265 + 1];
constexpr ProtoHandlers HANDLERS{265, std::size(s_handlers), s_handlers};

bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
// Sent by CommCliSendChat.
constexpr uint32_t SEND_107[] = {107, MSG_WORD, MsgStr(138)};

// Server to client.
constexpr uint32_t RECV_265[] = {265, MSG_INT4};

} // namespace

constinit const MsgSendDef PROTO_COMM_SEND_DEFS[PROTO_COMM_SEND_COUNT] = {
    ProtoSend(SEND_107),
};

constinit const MsgDef PROTO_COMM_RECV_DEFS[PROTO_COMM_RECV_COUNT] = {
    ProtoRecv(RECV_265, Dispatch),
};

ProtoMsgSet ProtoCommGetMsgSet() {
    return {PROTO_COMM_SEND_DEFS, PROTO_COMM_SEND_COUNT, PROTO_COMM_RECV_DEFS,
            PROTO_COMM_RECV_COUNT};
}

void ProtoCommSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_COMM_RECV_DEFS, PROTO_COMM_RECV_COUNT, Dispatch, msgId, proc);
}
