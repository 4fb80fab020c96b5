/*
 * Describes the records of server messages 16 to 30 and passes each decoded one to a handler
 * chosen at run time. Every definition names the same Dispatch, which gives the record and
 * HANDLERS to ProtoDispatch, while ProtoAccountSetHandler works on that same table.
 */
#include "net/proto/protoaccount.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// One slot for each id from 16 to 30, 15 in all and null at start; a wider id range needs this
// size and the base in HANDLERS changed together.
MsgDispatchProc s_handlers[30 - 16 + 1];
constexpr ProtoHandlers HANDLERS{16, std::size(s_handlers), s_handlers};

bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Server to client.
constexpr uint32_t RECV_16[] = {16, MSG_INT2, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_17[] = {17, MSG_INT1};
constexpr uint32_t RECV_18[] = {18, MSG_INT2};
constexpr uint32_t RECV_19[] = {19, MSG_INT2};
constexpr uint32_t RECV_20[] = {20, MSG_INT1};
constexpr uint32_t RECV_21[] = {21, MSG_INT1, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_22[] = {22, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_23[] = {23, MsgStr(122)};
constexpr uint32_t RECV_24[] = {24, MSG_INT1, MSG_INT1, MSG_INT4, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_25[] = {25, MsgArrCount(8, 4), MSG_ARR_DATA};
// The record reserves room for all 64 items whatever arrives: id 4, two widened integers 8, count
// 4, items 256, so 272 bytes.
constexpr uint32_t RECV_26[] = {26, MSG_INT2, MSG_INT1, MsgStruct(64), MSG_INT4};
constexpr uint32_t RECV_27[] = {27, MSG_INT2, MsgStruct(64), MSG_INT4};
constexpr uint32_t RECV_28[] = {28};
constexpr uint32_t RECV_29[] = {29, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_30[] = {30, MsgArrCount(128, 4), MSG_ARR_DATA};

} // namespace

// An entry too many fails to compile, but one too few leaves an empty definition at the end.
constinit const MsgDef PROTO_ACCOUNT_RECV_DEFS[PROTO_ACCOUNT_RECV_COUNT] = {
    ProtoRecv(RECV_16, Dispatch), ProtoRecv(RECV_17, Dispatch), ProtoRecv(RECV_18, Dispatch),
    ProtoRecv(RECV_19, Dispatch), ProtoRecv(RECV_20, Dispatch), ProtoRecv(RECV_21, Dispatch),
    ProtoRecv(RECV_22, Dispatch), ProtoRecv(RECV_23, Dispatch), ProtoRecv(RECV_24, Dispatch),
    ProtoRecv(RECV_25, Dispatch), ProtoRecv(RECV_26, Dispatch), ProtoRecv(RECV_27, Dispatch),
    ProtoRecv(RECV_28, Dispatch), ProtoRecv(RECV_29, Dispatch), ProtoRecv(RECV_30, Dispatch),
};

ProtoMsgSet ProtoAccountGetMsgSet() {
    return {nullptr, PROTO_ACCOUNT_SEND_COUNT, PROTO_ACCOUNT_RECV_DEFS, PROTO_ACCOUNT_RECV_COUNT};
}

void ProtoAccountSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_ACCOUNT_RECV_DEFS, PROTO_ACCOUNT_RECV_COUNT, Dispatch, msgId,
                    proc);
}
