/*
 * Describes the mission messages as compile-time tables, sent under ids 143 to 158 and received
 * under ids 372 to 439, and routes the received ones to handlers. Each layout is a list that
 * begins with the message id and goes on with the fields in order. ProtoSend and ProtoRecv turn
 * the lists into the two definition arrays that ProtoMissionGetMsgSet hands out. A received record
 * comes to Dispatch through its definition and goes on through the handler table that
 * ProtoMissionSetHandler fills. Message 403 bypasses that table, because its definition names
 * ProtoIgnore.
 */
#include "net/proto/protomission.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// One slot per id from 372 to 439, 68 in all, so id 372 belongs to slot 0 and 439 to slot 67.
// Static storage starts zeroed, so every slot is null until a handler is installed. Widening the
// id range means changing the bounds here and perhaps the base in HANDLERS.
MsgDispatchProc s_handlers[439 - 372 + 1];
// The descriptor is constant but the slots it points to are not, so handlers can still change at
// run time. Its 372 must equal the lower bound in the array size above, or ids and slots drift
// apart.
constexpr ProtoHandlers HANDLERS{372, std::size(s_handlers), s_handlers};

// A dispatch procedure receives only the record and the parameter, with no room for a handler
// table. This wrapper supplies the table, which is why each message set has a Dispatch of its own
// in an unnamed namespace.
bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
constexpr uint32_t SEND_143[] = {143};
// A list with the id alone is a complete message: it has no fields, and its record is just the
// four-byte id.
constexpr uint32_t SEND_144[] = {144};
constexpr uint32_t SEND_145[] = {145};
// Sent by MissionCliSendMsg92.
constexpr uint32_t SEND_146[] = {146, MsgStr(20), MsgBlob(8)};
constexpr uint32_t SEND_147[] = {147};
constexpr uint32_t SEND_148[] = {148, MSG_INT2, MSG_INT1};
constexpr uint32_t SEND_149[] = {149, MSG_INT4};
// Id 150 has no send definition, so the list steps from 149 to 151.
constexpr uint32_t SEND_151[] = {151};
constexpr uint32_t SEND_152[] = {152, MsgBlob(16)};
constexpr uint32_t SEND_153[] = {153, MSG_INT1, MSG_INT1};
// MsgArrCount gives the capacity and the element size, here 112 elements of one byte, and
// MSG_ARR_DATA must follow it. The record holds a count and then room for all 112: 4 + 4 + 112 =
// 120 bytes.
constexpr uint32_t SEND_154[] = {154, MsgArrCount(112, 1), MSG_ARR_DATA};
constexpr uint32_t SEND_155[] = {155, MSG_INT2};
// Sent by MissionCliSendMsg9C.
constexpr uint32_t SEND_156[] = {156, MSG_INT1};
// Sent by MissionCliSendMsg9D.
constexpr uint32_t SEND_157[] = {157, MSG_INT1};
constexpr uint32_t SEND_158[] = {158, MSG_INT4, MSG_INT2, MSG_INT1};

// Server to client.
constexpr uint32_t RECV_372[] = {372, MSG_INT1};
constexpr uint32_t RECV_373[] = {373};
constexpr uint32_t RECV_374[] = {374};
// Has the same fields in the same order as 378. Each of the 23 integers takes four bytes in the
// record whatever its wire width, so the record is 4 + 23 * 4 = 96 bytes.
constexpr uint32_t RECV_375[] = {375,      MSG_INT4, MSG_INT1, MSG_INT4, MSG_INT4, MSG_INT4,
                                 MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT1, MSG_INT1, MSG_INT1,
                                 MSG_INT1, MSG_INT1, MSG_INT2, MSG_INT2, MSG_INT2, MSG_INT2,
                                 MSG_INT2, MSG_INT4, MSG_INT1, MSG_INT1, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_376[] = {376, MSG_INT4};
constexpr uint32_t RECV_377[] = {377, MSG_INT4};
constexpr uint32_t RECV_378[] = {378,      MSG_INT4, MSG_INT1, MSG_INT4, MSG_INT4, MSG_INT4,
                                 MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT1, MSG_INT1, MSG_INT1,
                                 MSG_INT1, MSG_INT1, MSG_INT2, MSG_INT2, MSG_INT2, MSG_INT2,
                                 MSG_INT2, MSG_INT4, MSG_INT1, MSG_INT1, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_379[] = {379, MSG_INT4, MSG_INT2, MSG_INT1, MsgStr(64)};
constexpr uint32_t RECV_380[] = {380, MSG_INT4, MSG_INT2};
constexpr uint32_t RECV_381[] = {381, MSG_INT4, MSG_INT2, MSG_INT1, MsgStr(64)};
// Strings take two bytes per character in the record, so the 64 and 6 character fields occupy 128
// and 12 bytes. With the id and 18 integers that makes 216.
constexpr uint32_t RECV_382[] = {382,      MSG_INT2, MsgStr(64), MsgStr(6), MSG_INT2, MSG_INT1,
                                 MSG_INT1, MSG_INT1, MSG_INT1,   MSG_INT2,  MSG_INT2, MSG_INT1,
                                 MSG_INT1, MSG_INT1, MSG_INT1,   MSG_INT2,  MSG_INT2, MSG_INT4,
                                 MSG_INT4, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_383[] = {383, MSG_INT4, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_384[] = {384, MSG_INT1};
constexpr uint32_t RECV_385[] = {385};
constexpr uint32_t RECV_386[] = {386, MSG_INT1, MSG_INT1, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_387[] = {387, MsgStr(20)};
// Id 388 has no definition although its handler slot exists. From here on the index in the
// definition array is one less than the handler slot: 389 is definition 16 but slot 17.
constexpr uint32_t RECV_389[] = {389};
constexpr uint32_t RECV_390[] = {390, MSG_INT4};
constexpr uint32_t RECV_391[] = {391, MsgStr(122), MSG_INT1, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_392[] = {392, MSG_INT4};
constexpr uint32_t RECV_393[] = {393, MsgStr(122), MSG_INT1};
constexpr uint32_t RECV_394[] = {394, MsgStr(128), MSG_INT4};
constexpr uint32_t RECV_395[] = {395, MsgStr(128), MsgStr(256)};
constexpr uint32_t RECV_396[] = {396, MsgStr(128), MSG_INT4};
constexpr uint32_t RECV_397[] = {397, MSG_INT4};
constexpr uint32_t RECV_398[] = {398,      MsgBlob(16),          MsgStr(20),
                                 MSG_INT2, MsgArrCount(1024, 1), MSG_ARR_DATA};
constexpr uint32_t RECV_399[] = {399};
constexpr uint32_t RECV_400[] = {400};
constexpr uint32_t RECV_401[] = {401, MSG_INT4};
constexpr uint32_t RECV_402[] = {402, MSG_INT1};
// Accepted and ignored.
constexpr uint32_t RECV_403[] = {403, MSG_INT2};
constexpr uint32_t RECV_404[] = {404};
constexpr uint32_t RECV_405[] = {405, MSG_INT2, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_406[] = {406, MSG_INT1, MSG_INT4};
// Handled by OnErrorRedirect.
constexpr uint32_t RECV_407[] = {407, MSG_INT2};
// MsgStruct(8) opens a group repeated up to eight times, and the group runs to the end of the
// list. A field appended after MsgStr(20) would therefore become part of each repetition, not of
// the message head.
constexpr uint32_t RECV_408[] = {408,      MSG_INT2,   MSG_INT1,     MSG_INT1,  MSG_INT1,
                                 MSG_INT4, MsgStr(64), MsgStruct(8), MsgStr(20)};
constexpr uint32_t RECV_409[] = {409, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_410[] = {410, MSG_INT1};
constexpr uint32_t RECV_411[] = {411,      MSG_INT4, MSG_VEC2_1, MSG_INT2,
                                 MSG_INT1, MSG_INT1, MsgBlob(8)};
constexpr uint32_t RECV_412[] = {412, MsgArrCount(1024, 1), MSG_ARR_DATA};
constexpr uint32_t RECV_413[] = {413, MSG_INT1, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_414[] = {414, MSG_INT1};
constexpr uint32_t RECV_415[] = {415, MSG_WORD5, MSG_INT2, MSG_INT1, MSG_INT4, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_416[] = {416, MSG_INT4};
constexpr uint32_t RECV_417[] = {417, MSG_INT2};
constexpr uint32_t RECV_418[] = {418, MsgStr(122)};
// The six integers before MsgStruct(2) occur once; the ten fields after it form one element, of
// which at most two fit. An element is 9 * 4 + 96 = 132 bytes, so the record is 4 + 24 + 4 + 2 *
// 132 = 296, the third term being the element count.
constexpr uint32_t RECV_419[] = {419,      MSG_INT4,     MSG_INT2, MSG_INT2, MSG_INT1, MSG_INT1,
                                 MSG_INT1, MsgStruct(2), MSG_INT1, MSG_INT1, MSG_INT1, MSG_INT1,
                                 MSG_INT1, MSG_INT1,     MSG_INT1, MSG_INT2, MSG_INT1, MsgStr(48)};
constexpr uint32_t RECV_420[] = {420};
// Up to 16 pairs of integers after a count: 4 + 4 + 16 * 8 = 136 bytes.
constexpr uint32_t RECV_421[] = {421, MsgStruct(16), MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_422[] = {422,      MSG_INT1, MsgStr(122), MsgStr(122), MSG_INT1,
                                 MSG_INT4, MSG_INT4, MSG_INT4,    MSG_INT4};
constexpr uint32_t RECV_423[] = {423, MSG_INT1};
constexpr uint32_t RECV_424[] = {424, MSG_INT1, MSG_INT1, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_425[] = {425, MSG_INT1, MsgStr(122), MsgStr(122)};
constexpr uint32_t RECV_426[] = {426,      MSG_WORD5, MSG_INT2,   MSG_INT1,   MSG_INT4,
                                 MSG_INT1, MSG_INT1,  MSG_INT4,   MSG_VEC2_1, MSG_INT2,
                                 MSG_INT1, MSG_INT1,  MsgStr(20), MsgBlob(8)};
constexpr uint32_t RECV_427[] = {427,      MsgBlob(24), MSG_INT4, MSG_INT1,
                                 MSG_INT2, MSG_INT1,    MSG_INT4};
constexpr uint32_t RECV_428[] = {428,      MSG_INT1,    MSG_INT1, MSG_INT4, MsgStr(122),
                                 MSG_INT4, MsgStr(122), MSG_INT4, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_429[] = {429, MSG_INT1};
constexpr uint32_t RECV_430[] = {430, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_431[] = {431, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_432[] = {432, MSG_INT1};
constexpr uint32_t RECV_433[] = {433, MSG_INT4};
constexpr uint32_t RECV_434[] = {434, MSG_INT2, MSG_INT4, MSG_INT4, MsgStr(20)};
constexpr uint32_t RECV_435[] = {435, MSG_INT2, MSG_INT4, MSG_INT1, MSG_INT1, MSG_INT1, MsgStr(20)};
constexpr uint32_t RECV_436[] = {436,      MSG_INT2,   MSG_INT1, MSG_INT1, MSG_INT1,
                                 MSG_INT1, MSG_INT1,   MSG_INT2, MSG_INT1, MSG_INT4,
                                 MSG_INT4, MsgStr(32), MsgStr(6)};
constexpr uint32_t RECV_437[] = {437, MsgStr(122)};
constexpr uint32_t RECV_438[] = {438, MSG_INT4};
constexpr uint32_t RECV_439[] = {439, MSG_INT2, MSG_INT1, MSG_INT4};

} // namespace

// constinit makes the compiler reject any entry that would need run-time initialisation, so the
// table is ready before dynamic initialisers run. Too many entries for the declared count fail to
// compile, but too few leave zeroed entries at the end, so the count in the header must change
// together with this list.
constinit const MsgSendDef PROTO_MISSION_SEND_DEFS[PROTO_MISSION_SEND_COUNT] = {
    ProtoSend(SEND_143), ProtoSend(SEND_144), ProtoSend(SEND_145), ProtoSend(SEND_146),
    ProtoSend(SEND_147), ProtoSend(SEND_148), ProtoSend(SEND_149), ProtoSend(SEND_151),
    ProtoSend(SEND_152), ProtoSend(SEND_153), ProtoSend(SEND_154), ProtoSend(SEND_155),
    ProtoSend(SEND_156), ProtoSend(SEND_157), ProtoSend(SEND_158),
};

// Holds 67 entries for a span of 68 ids because of the gap at 388. Choosing Dispatch or
// ProtoIgnore in an entry decides whether the message can have a handler at all.
constinit const MsgDef PROTO_MISSION_RECV_DEFS[PROTO_MISSION_RECV_COUNT] = {
    ProtoRecv(RECV_372, Dispatch),    ProtoRecv(RECV_373, Dispatch), ProtoRecv(RECV_374, Dispatch),
    ProtoRecv(RECV_375, Dispatch),    ProtoRecv(RECV_376, Dispatch), ProtoRecv(RECV_377, Dispatch),
    ProtoRecv(RECV_378, Dispatch),    ProtoRecv(RECV_379, Dispatch), ProtoRecv(RECV_380, Dispatch),
    ProtoRecv(RECV_381, Dispatch),    ProtoRecv(RECV_382, Dispatch), ProtoRecv(RECV_383, Dispatch),
    ProtoRecv(RECV_384, Dispatch),    ProtoRecv(RECV_385, Dispatch), ProtoRecv(RECV_386, Dispatch),
    ProtoRecv(RECV_387, Dispatch),    ProtoRecv(RECV_389, Dispatch), ProtoRecv(RECV_390, Dispatch),
    ProtoRecv(RECV_391, Dispatch),    ProtoRecv(RECV_392, Dispatch), ProtoRecv(RECV_393, Dispatch),
    ProtoRecv(RECV_394, Dispatch),    ProtoRecv(RECV_395, Dispatch), ProtoRecv(RECV_396, Dispatch),
    ProtoRecv(RECV_397, Dispatch),    ProtoRecv(RECV_398, Dispatch), ProtoRecv(RECV_399, Dispatch),
    ProtoRecv(RECV_400, Dispatch),    ProtoRecv(RECV_401, Dispatch), ProtoRecv(RECV_402, Dispatch),
    ProtoRecv(RECV_403, ProtoIgnore), ProtoRecv(RECV_404, Dispatch), ProtoRecv(RECV_405, Dispatch),
    ProtoRecv(RECV_406, Dispatch),    ProtoRecv(RECV_407, Dispatch), ProtoRecv(RECV_408, Dispatch),
    ProtoRecv(RECV_409, Dispatch),    ProtoRecv(RECV_410, Dispatch), ProtoRecv(RECV_411, Dispatch),
    ProtoRecv(RECV_412, Dispatch),    ProtoRecv(RECV_413, Dispatch), ProtoRecv(RECV_414, Dispatch),
    ProtoRecv(RECV_415, Dispatch),    ProtoRecv(RECV_416, Dispatch), ProtoRecv(RECV_417, Dispatch),
    ProtoRecv(RECV_418, Dispatch),    ProtoRecv(RECV_419, Dispatch), ProtoRecv(RECV_420, Dispatch),
    ProtoRecv(RECV_421, Dispatch),    ProtoRecv(RECV_422, Dispatch), ProtoRecv(RECV_423, Dispatch),
    ProtoRecv(RECV_424, Dispatch),    ProtoRecv(RECV_425, Dispatch), ProtoRecv(RECV_426, Dispatch),
    ProtoRecv(RECV_427, Dispatch),    ProtoRecv(RECV_428, Dispatch), ProtoRecv(RECV_429, Dispatch),
    ProtoRecv(RECV_430, Dispatch),    ProtoRecv(RECV_431, Dispatch), ProtoRecv(RECV_432, Dispatch),
    ProtoRecv(RECV_433, Dispatch),    ProtoRecv(RECV_434, Dispatch), ProtoRecv(RECV_435, Dispatch),
    ProtoRecv(RECV_436, Dispatch),    ProtoRecv(RECV_437, Dispatch), ProtoRecv(RECV_438, Dispatch),
    ProtoRecv(RECV_439, Dispatch),
};

// Returns pointers to the static arrays with their counts, so the result stays valid for the life
// of the program.
ProtoMsgSet ProtoMissionGetMsgSet() {
    return {PROTO_MISSION_SEND_DEFS, PROTO_MISSION_SEND_COUNT, PROTO_MISSION_RECV_DEFS,
            PROTO_MISSION_RECV_COUNT};
}

// Passes Dispatch along with the definitions, so an id routed through this table can be told from
// 403, whose definition names another procedure.
void ProtoMissionSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_MISSION_RECV_DEFS, PROTO_MISSION_RECV_COUNT, Dispatch, msgId,
                    proc);
}
