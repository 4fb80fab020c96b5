/*
 * Describes one message the client sends and eight it receives, each as an array of the id
 * followed by its field codes. The received ones all name the same Dispatch, which passes the
 * record to ProtoDispatch with the handler table that ProtoCinematicSetHandler changes.
 */
#include "net/proto/protocinematic.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// One slot for each id from 256 to 263. Static storage starts them null, so no handler is
// installed until one is set.
MsgDispatchProc s_handlers[263 - 256 + 1];
constexpr ProtoHandlers HANDLERS{256, std::size(s_handlers), s_handlers};

bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
constexpr uint32_t SEND_106[] = {106};

// Server to client.
constexpr uint32_t RECV_256[] = {256};
constexpr uint32_t RECV_257[] = {257, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_258[] = {258, MSG_INT1};
constexpr uint32_t RECV_259[] = {259, MSG_INT1};
constexpr uint32_t RECV_260[] = {260, MSG_INT4, MSG_INT2, MsgStr(80)};
constexpr uint32_t RECV_261[] = {261};
// The array takes two codes, its limit of 1,024 one-byte elements and then its data.
constexpr uint32_t RECV_262[] = {262, MsgArrCount(1024, 1), MSG_ARR_DATA};
constexpr uint32_t RECV_263[] = {263};

} // namespace

constinit const MsgSendDef PROTO_CINEMATIC_SEND_DEFS[PROTO_CINEMATIC_SEND_COUNT] = {
    ProtoSend(SEND_106),
};

constinit const MsgDef PROTO_CINEMATIC_RECV_DEFS[PROTO_CINEMATIC_RECV_COUNT] = {
    ProtoRecv(RECV_256, Dispatch), ProtoRecv(RECV_257, Dispatch), ProtoRecv(RECV_258, Dispatch),
    ProtoRecv(RECV_259, Dispatch), ProtoRecv(RECV_260, Dispatch), ProtoRecv(RECV_261, Dispatch),
    ProtoRecv(RECV_262, Dispatch), ProtoRecv(RECV_263, Dispatch),
};

ProtoMsgSet ProtoCinematicGetMsgSet() {
    return {PROTO_CINEMATIC_SEND_DEFS, PROTO_CINEMATIC_SEND_COUNT, PROTO_CINEMATIC_RECV_DEFS,
            PROTO_CINEMATIC_RECV_COUNT};
}

void ProtoCinematicSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_CINEMATIC_RECV_DEFS, PROTO_CINEMATIC_RECV_COUNT, Dispatch,
                    msgId, proc);
}
