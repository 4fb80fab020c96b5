/*
 * Describes two messages the client sends and five it receives, and registers them on the game
 * channel. The received ones share Dispatch, which looks to the handler table that
 * ProtoConnSetHandler changes.
 */
#include "net/proto/protoconn.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// Five slots, for ids 10 to 14, null until a handler is set.
MsgDispatchProc s_handlers[14 - 10 + 1];
constexpr ProtoHandlers HANDLERS{10, std::size(s_handlers), s_handlers};

bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
constexpr uint32_t SEND_9[] = {9};
// Id 11 is also received, below; the directions have separate definition tables, so the two do not
// clash.
constexpr uint32_t SEND_11[] = {11, MSG_INT4};

// Server to client.
constexpr uint32_t RECV_10[] = {10, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_11[] = {11, MSG_INT4};
constexpr uint32_t RECV_12[] = {12};
constexpr uint32_t RECV_13[] = {13, MSG_INT4};
// Each limit of 256 counts the terminator, so a string has at most 255 characters.
constexpr uint32_t RECV_14[] = {14, MSG_INT4, MSG_INT4, MsgStr(256), MsgStr(256)};

} // namespace

constinit const MsgSendDef PROTO_CONN_SEND_DEFS[PROTO_CONN_SEND_COUNT] = {
    ProtoSend(SEND_9),
    ProtoSend(SEND_11),
};

constinit const MsgDef PROTO_CONN_RECV_DEFS[PROTO_CONN_RECV_COUNT] = {
    ProtoRecv(RECV_10, Dispatch), ProtoRecv(RECV_11, Dispatch), ProtoRecv(RECV_12, Dispatch),
    ProtoRecv(RECV_13, Dispatch), ProtoRecv(RECV_14, Dispatch),
};

ProtoMsgSet ProtoConnGetMsgSet() {
    return {PROTO_CONN_SEND_DEFS, PROTO_CONN_SEND_COUNT, PROTO_CONN_RECV_DEFS,
            PROTO_CONN_RECV_COUNT};
}

void ProtoConnSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_CONN_RECV_DEFS, PROTO_CONN_RECV_COUNT, Dispatch, msgId, proc);
}

void ProtoConnRegister() {
    ProtoRegister(MSG_CHANNEL_GAME, ProtoConnGetMsgSet());
}
