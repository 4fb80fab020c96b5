/*
 * Describes the guild messages, 187 to 199 from the client and 281 to 311 from the server, and
 * routes the received ones to replaceable handlers. Each layout array holds the message id
 * followed by its fields in wire order, and the two definition tables gather these arrays for
 * registration. Every receive definition names Dispatch, which passes the record to ProtoDispatch
 * with the handler table that ProtoGuildSetHandler changes. A layout must agree with the peer
 * field by field.
 */
#include "net/proto/protoguild.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// 31 slots, one for each id from 281 to 311, all null until a handler is installed. The ids here
// have no gaps, so there are as many slots as receive definitions.
MsgDispatchProc s_handlers[311 - 281 + 1];
// The first id stands both here and in the array bound above; the two must change together, or ids
// and slots would no longer line up.
constexpr ProtoHandlers HANDLERS{281, std::size(s_handlers), s_handlers};

// Binds the shared dispatcher to this file's handlers. Its signature fits a definition's dispatch
// entry, which has no room for a table of its own, and the result of ProtoDispatch goes back
// unchanged.
bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
constexpr uint32_t SEND_187[] = {187, MSG_INT4, MsgStr(20)};
constexpr uint32_t SEND_188[] = {188, MSG_INT4, MsgStr(20)};
constexpr uint32_t SEND_189[] = {189, MSG_INT4, MsgStr(32), MSG_INT1};
// A blob has a fixed size and travels without a length: on the wire this message is 2 + 4 + 16 + 1
// = 23 bytes, while its record takes 28 because the id and the int1 each fill four bytes there.
constexpr uint32_t SEND_190[] = {190, MSG_INT4, MsgBlob(16), MSG_INT1};
constexpr uint32_t SEND_191[] = {191, MSG_INT4, MsgBlob(16), MSG_INT1};
constexpr uint32_t SEND_192[] = {192, MSG_INT4, MsgStr(20)};
constexpr uint32_t SEND_193[] = {193, MSG_INT4, MSG_INT2};
constexpr uint32_t SEND_194[] = {194, MSG_INT4, MsgStr(20)};
// Sent by GuildCliSendMsgC3.
constexpr uint32_t SEND_195[] = {195, MSG_INT4};
constexpr uint32_t SEND_196[] = {196, MSG_INT4};
constexpr uint32_t SEND_197[] = {197, MSG_INT4, MsgStr(20)};
constexpr uint32_t SEND_198[] = {198, MSG_INT4, MsgStr(256)};
constexpr uint32_t SEND_199[] = {199, MSG_INT4, MSG_INT1, MsgStr(32)};

// Server to client.
constexpr uint32_t RECV_281[] = {281, MSG_INT2, MsgBlob(16), MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_282[] = {282, MsgBlob(16)};
constexpr uint32_t RECV_283[] = {283, MSG_INT2, MsgBlob(16), MSG_INT1};
// A layout of the id alone is a complete message: two bytes on the wire and a four-byte record.
constexpr uint32_t RECV_284[] = {284};
// Every integer takes four bytes in the record whatever its wire width, so the size is 4 for the
// id, 44 for eleven integers, 64 for the first text and 12 for the second: 124.
constexpr uint32_t RECV_285[] = {285,        MSG_INT2,  MSG_INT1, MSG_INT1, MSG_INT4,
                                 MsgStr(32), MsgStr(6), MSG_INT1, MSG_INT1, MSG_INT1,
                                 MSG_INT1,   MSG_INT1,  MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_286[] = {286, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_287[] = {287};
constexpr uint32_t RECV_288[] = {288, MSG_INT1};
constexpr uint32_t RECV_289[] = {289, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_290[] = {290, MSG_INT4, MsgStr(64)};
constexpr uint32_t RECV_291[] = {291,      MSG_INT2, MsgBlob(16), MsgStr(32), MsgStr(6), MSG_INT1,
                                 MSG_INT1, MSG_INT1, MSG_INT1,    MSG_INT1,   MSG_INT1,  MSG_INT2,
                                 MSG_INT1, MSG_INT1, MSG_INT4,    MSG_INT1};
// Not simply message 291 with fields added at the end: there are seven int1 fields before the int2
// here and six there, so the two records need separate readers.
constexpr uint32_t RECV_292[] = {292,      MSG_INT2, MsgBlob(16), MsgStr(32), MsgStr(6),
                                 MSG_INT1, MSG_INT1, MSG_INT1,    MSG_INT1,   MSG_INT1,
                                 MSG_INT1, MSG_INT1, MSG_INT2,    MSG_INT1,   MSG_INT1,
                                 MSG_INT4, MSG_INT4, MSG_INT4,    MSG_INT4,   MSG_INT1};
constexpr uint32_t RECV_293[] = {293, MSG_INT2, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_294[] = {294,        MsgBlob(16), MsgStr(32), MsgStr(6),
                                 MsgStr(20), MSG_INT4,    MSG_INT4,   MSG_INT1};
constexpr uint32_t RECV_295[] = {295, MsgBlob(16), MSG_INT1};
constexpr uint32_t RECV_296[] = {296, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_297[] = {297, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_298[] = {298,      MsgStr(20), MsgStr(20), MsgStr(20), MsgStr(64),
                                 MSG_INT4, MSG_INT4,   MSG_INT4,   MSG_INT4,   MSG_INT1};
constexpr uint32_t RECV_299[] = {299, MsgStr(20)};
constexpr uint32_t RECV_300[] = {300, MsgStr(20)};
constexpr uint32_t RECV_301[] = {301, MsgStr(20)};
constexpr uint32_t RECV_302[] = {302, MSG_INT4, MsgStr(64)};
constexpr uint32_t RECV_303[] = {303, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_304[] = {304, MSG_INT1};
constexpr uint32_t RECV_305[] = {305, MSG_INT2};
constexpr uint32_t RECV_306[] = {306, MsgStr(256), MsgStr(20)};
constexpr uint32_t RECV_307[] = {307, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_308[] = {308};
constexpr uint32_t RECV_309[] = {309, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_310[] = {310, MSG_INT4};
constexpr uint32_t RECV_311[] = {311};

} // namespace

constinit const MsgSendDef PROTO_GUILD_SEND_DEFS[PROTO_GUILD_SEND_COUNT] = {
    ProtoSend(SEND_187), ProtoSend(SEND_188), ProtoSend(SEND_189), ProtoSend(SEND_190),
    ProtoSend(SEND_191), ProtoSend(SEND_192), ProtoSend(SEND_193), ProtoSend(SEND_194),
    ProtoSend(SEND_195), ProtoSend(SEND_196), ProtoSend(SEND_197), ProtoSend(SEND_198),
    ProtoSend(SEND_199),
};

// The bound comes from the header, so an extra entry does not compile unless the count is raised
// too. Constant initialization makes the table ready before any dynamic initializer runs.
constinit const MsgDef PROTO_GUILD_RECV_DEFS[PROTO_GUILD_RECV_COUNT] = {
    ProtoRecv(RECV_281, Dispatch), ProtoRecv(RECV_282, Dispatch), ProtoRecv(RECV_283, Dispatch),
    ProtoRecv(RECV_284, Dispatch), ProtoRecv(RECV_285, Dispatch), ProtoRecv(RECV_286, Dispatch),
    ProtoRecv(RECV_287, Dispatch), ProtoRecv(RECV_288, Dispatch), ProtoRecv(RECV_289, Dispatch),
    ProtoRecv(RECV_290, Dispatch), ProtoRecv(RECV_291, Dispatch), ProtoRecv(RECV_292, Dispatch),
    ProtoRecv(RECV_293, Dispatch), ProtoRecv(RECV_294, Dispatch), ProtoRecv(RECV_295, Dispatch),
    ProtoRecv(RECV_296, Dispatch), ProtoRecv(RECV_297, Dispatch), ProtoRecv(RECV_298, Dispatch),
    ProtoRecv(RECV_299, Dispatch), ProtoRecv(RECV_300, Dispatch), ProtoRecv(RECV_301, Dispatch),
    ProtoRecv(RECV_302, Dispatch), ProtoRecv(RECV_303, Dispatch), ProtoRecv(RECV_304, Dispatch),
    ProtoRecv(RECV_305, Dispatch), ProtoRecv(RECV_306, Dispatch), ProtoRecv(RECV_307, Dispatch),
    ProtoRecv(RECV_308, Dispatch), ProtoRecv(RECV_309, Dispatch), ProtoRecv(RECV_310, Dispatch),
    ProtoRecv(RECV_311, Dispatch),
};

ProtoMsgSet ProtoGuildGetMsgSet() {
    return {PROTO_GUILD_SEND_DEFS, PROTO_GUILD_SEND_COUNT, PROTO_GUILD_RECV_DEFS,
            PROTO_GUILD_RECV_COUNT};
}

// Changes one slot of this file's table. The definitions and Dispatch go along so that the id can
// be matched with a definition that is routed here.
void ProtoGuildSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_GUILD_RECV_DEFS, PROTO_GUILD_RECV_COUNT, Dispatch, msgId, proc);
}
