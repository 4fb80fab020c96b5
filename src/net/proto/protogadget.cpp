/*
 * Defines the layouts of the receive-only messages 266 to 280 and routes them to replaceable
 * handlers. Each layout array starts with the message id and lists its fields in wire order; the
 * definition table pairs it with Dispatch. A received record reaches Dispatch, which passes it to
 * ProtoDispatch with the same handler table that ProtoGadgetSetHandler changes.
 */
#include "net/proto/protogadget.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// One slot for each id from 266 to 280, 15 in all. Static storage starts them as null, so no
// handler is set at first.
MsgDispatchProc s_handlers[280 - 266 + 1];
constexpr ProtoHandlers HANDLERS{266, std::size(s_handlers), s_handlers};

bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Server to client.
constexpr uint32_t RECV_266[] = {266, MSG_WORD, MSG_INT4, MSG_INT4, MSG_INT1, MsgStr(32)};
constexpr uint32_t RECV_267[] = {267, MSG_WORD};
// The 122 counts two-byte units with the terminator, so 121 characters fit; the record takes 4 + 4
// + 244 = 252 bytes.
constexpr uint32_t RECV_268[] = {268, MSG_INT4, MsgStr(122)};
constexpr uint32_t RECV_269[] = {269, MSG_INT1, MsgStr(122), MSG_INT4, MSG_INT2};
constexpr uint32_t RECV_270[] = {270, MsgStr(122)};
constexpr uint32_t RECV_271[] = {271, MSG_INT4};
constexpr uint32_t RECV_272[] = {272, MSG_INT4};
constexpr uint32_t RECV_273[] = {273, MSG_INT2, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_274[] = {274, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_275[] = {275, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_276[] = {276, MSG_INT2, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_277[] = {277, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_278[] = {278, MSG_INT4, MsgStr(32)};
constexpr uint32_t RECV_279[] = {279, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_280[] = {280, MSG_INT4, MSG_INT4};

} // namespace

constinit const MsgDef PROTO_GADGET_RECV_DEFS[PROTO_GADGET_RECV_COUNT] = {
    ProtoRecv(RECV_266, Dispatch), ProtoRecv(RECV_267, Dispatch), ProtoRecv(RECV_268, Dispatch),
    ProtoRecv(RECV_269, Dispatch), ProtoRecv(RECV_270, Dispatch), ProtoRecv(RECV_271, Dispatch),
    ProtoRecv(RECV_272, Dispatch), ProtoRecv(RECV_273, Dispatch), ProtoRecv(RECV_274, Dispatch),
    ProtoRecv(RECV_275, Dispatch), ProtoRecv(RECV_276, Dispatch), ProtoRecv(RECV_277, Dispatch),
    ProtoRecv(RECV_278, Dispatch), ProtoRecv(RECV_279, Dispatch), ProtoRecv(RECV_280, Dispatch),
};

ProtoMsgSet ProtoGadgetGetMsgSet() {
    // The null pointer goes with a send count of zero, so there is no send table to read.
    return {nullptr, PROTO_GADGET_SEND_COUNT, PROTO_GADGET_RECV_DEFS, PROTO_GADGET_RECV_COUNT};
}

void ProtoGadgetSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_GADGET_RECV_DEFS, PROTO_GADGET_RECV_COUNT, Dispatch, msgId,
                    proc);
}
