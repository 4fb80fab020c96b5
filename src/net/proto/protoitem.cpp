/*
 * Describes the item messages, 108 to 142 from the client and 312 to 369 from the server, and
 * routes the received ones to replaceable handlers. Each layout array holds the id and then the
 * fields in wire order, and the definition tables gather them for registration. Most received
 * messages go through Dispatch to the handler table that ProtoItemSetHandler changes, while 320
 * goes to ProtoIgnore instead. Both id ranges have gaps, so a position in a definition table is
 * not simply the id minus the first id.
 */
#include "net/proto/protoitem.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// 58 slots span 312 to 369, but there are only 56 receive definitions: 333 and 342 have none, and
// their slots stay without a use. The slot for 320 is not used either, as that message does not go
// through Dispatch.
MsgDispatchProc s_handlers[369 - 312 + 1];
// The first id must stay equal to the one subtracted in the array bound. The slot count is taken
// from the array itself, so it follows a change of the last id.
constexpr ProtoHandlers HANDLERS{312, std::size(s_handlers), s_handlers};

// Gives the shared dispatcher this file's handler table and returns its result unchanged. The
// definitions can hold only a plain function, so the table is bound here.
bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
// Sent by ItemCliSendMsg6C.
constexpr uint32_t SEND_108[] = {108, MSG_INT4};
// Sent by ItemCliSendMsg6D.
constexpr uint32_t SEND_109[] = {109, MSG_INT4, MSG_INT4, MSG_INT1};
// Wire and record sizes differ: the message is 2 + 4 + 1 + 2 + 1 = 10 bytes on the wire, and its
// record is 20 because the id and each integer fill four bytes.
constexpr uint32_t SEND_110[] = {110, MSG_INT4, MSG_INT1, MSG_INT2, MSG_INT1};
constexpr uint32_t SEND_111[] = {111, MSG_INT2};
// Sent by ItemCliSendMsg70.
constexpr uint32_t SEND_112[] = {112, MSG_INT4};
// An array takes two entries, the count and then the data. The first argument is the greatest
// number of elements and the second the bytes in each. The record keeps room for all four: 4 for
// the id, 4 for the integer, 4 for the count and 16 for the data make 28 bytes.
constexpr uint32_t SEND_113[] = {113, MSG_INT4, MsgArrCount(4, 4), MSG_ARR_DATA};
constexpr uint32_t SEND_114[] = {114, MSG_INT4, MSG_INT1};
constexpr uint32_t SEND_115[] = {115, MSG_INT4, MSG_INT4};
// Sent by ItemCliSendMsg74.
constexpr uint32_t SEND_116[] = {116, MSG_INT4, MSG_INT4};
constexpr uint32_t SEND_117[] = {117, MSG_INT4, MSG_INT4};
constexpr uint32_t SEND_118[] = {118, MSG_INT4, MSG_INT4};
// Sent by ItemCliSendMsg77.
constexpr uint32_t SEND_119[] = {119, MSG_INT4};
// The entries after MsgStruct are the fields of one repeated item, here an int1 and an int4, with
// at most six items. The record reserves all six: 4 + 4 + 4 for the count + 6 * 8 = 60 bytes. A
// field added at the end would therefore become part of each item instead of following the list.
constexpr uint32_t SEND_120[] = {120, MSG_INT1, MsgStruct(6), MSG_INT1, MSG_INT4};
// Sent by ItemCliSendMsg79.
constexpr uint32_t SEND_121[] = {121, MSG_INT4, MSG_INT2, MSG_INT1};
// Sent by ItemCliSendMsg7A.
constexpr uint32_t SEND_122[] = {122, MSG_INT2};
// Sent by ItemCliSendMsg7B.
constexpr uint32_t SEND_123[] = {123, MSG_INT1, MSG_INT1};
// Sent by ItemCliSendMsg7C.
constexpr uint32_t SEND_124[] = {124, MSG_INT4, MSG_INT4, MSG_INT2, MSG_INT1};
// The ids jump from 124 to 126; 125 has no definition, which is why the 35 ids from 108 to 142
// give 34 entries.
constexpr uint32_t SEND_126[] = {126, MSG_INT2, MSG_INT4, MSG_INT4};
// Sent by ItemCliSendMsg7F.
constexpr uint32_t SEND_127[] = {127};
// Sent by ItemCliSendMsg80.
constexpr uint32_t SEND_128[] = {128};
// Sent by ItemCliSendMsg81.
constexpr uint32_t SEND_129[] = {129};
// Sent by ItemCliSendMsg82.
constexpr uint32_t SEND_130[] = {130, MSG_INT1};
// Sent by ItemCliSendMsg83.
constexpr uint32_t SEND_131[] = {131, MSG_INT4, MSG_INT4};
constexpr uint32_t SEND_132[] = {132, MSG_INT4, MSG_INT2, MSG_INT1};
// Sent by ItemCliSendMsg85.
constexpr uint32_t SEND_133[] = {133, MSG_INT4};
// Sent by ItemCliSendMsg86.
constexpr uint32_t SEND_134[] = {134, MSG_INT1, MSG_INT4};
// Sent by ItemCliSendMsg87.
constexpr uint32_t SEND_135[] = {135, MSG_INT2, MSG_INT4};
// Sent by ItemCliSendMsg88.
constexpr uint32_t SEND_136[] = {136};
// Sent by ItemCliSendMsg89.
constexpr uint32_t SEND_137[] = {137};
constexpr uint32_t SEND_138[] = {138, MSG_INT1};
constexpr uint32_t SEND_139[] = {139, MSG_INT1, MSG_INT1};
constexpr uint32_t SEND_140[] = {140, MSG_INT2};
// Fields may follow an array, unlike a list of items. The record always reserves 4 * 2 = 8 bytes
// for the elements, so the three int1 fields keep their offsets when fewer are sent; on the wire
// they follow the last element directly.
constexpr uint32_t SEND_141[] = {141,          MSG_INT2, MSG_INT2, MsgArrCount(4, 2),
                                 MSG_ARR_DATA, MSG_INT1, MSG_INT1, MSG_INT1};
constexpr uint32_t SEND_142[] = {142, MSG_INT1, MSG_INT1, MSG_INT1};

// Server to client.
constexpr uint32_t RECV_312[] = {312, MSG_INT4, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_313[] = {313, MSG_INT4};
constexpr uint32_t RECV_314[] = {314, MSG_INT4, MSG_INT4};
// Each text reserves 16 bytes for eight units with the terminator, so the record is 4 + 8 + 4 * 16
// = 76 bytes.
constexpr uint32_t RECV_315[] = {315,       MSG_INT4,  MSG_INT1, MsgStr(8),
                                 MsgStr(8), MsgStr(8), MsgStr(8)};
constexpr uint32_t RECV_316[] = {316, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_317[] = {317, MSG_INT4, MsgStr(32)};
constexpr uint32_t RECV_318[] = {318, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_319[] = {319, MSG_INT1, MSG_INT4};
// Accepted and ignored.
constexpr uint32_t RECV_320[] = {320, MSG_INT4, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_321[] = {321, MSG_INT2, MSG_INT4, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_322[] = {322, MSG_INT2, MSG_INT1, MSG_INT1, MSG_INT2, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_323[] = {323, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_324[] = {324, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_325[] = {325, MSG_INT2};
constexpr uint32_t RECV_326[] = {326, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_327[] = {327, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_328[] = {328, MSG_INT2};
constexpr uint32_t RECV_329[] = {329, MSG_INT2, MSG_INT1, MSG_INT2, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_330[] = {330, MSG_INT2, MSG_INT1, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_331[] = {331, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_332[] = {332, MSG_INT2, MSG_INT2, MSG_INT1};
// 333 is skipped and has no definition, so a message with that id is refused.
constexpr uint32_t RECV_334[] = {334, MSG_INT2, MSG_INT4, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_335[] = {335, MSG_INT2, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_336[] = {336, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_337[] = {337, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_338[] = {338, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_339[] = {339, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_340[] = {340, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_341[] = {341, MSG_INT2, MSG_INT4, MSG_INT4};
// 342 is skipped in the same way as 333.
constexpr uint32_t RECV_343[] = {343, MSG_INT2, MSG_INT4, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_344[] = {344, MSG_INT4, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_345[] = {345, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_346[] = {346, MSG_INT4};
constexpr uint32_t RECV_347[] = {347, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_348[] = {348, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_349[] = {349, MSG_INT4, MSG_INT2};
constexpr uint32_t RECV_350[] = {350, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_351[] = {351, MSG_INT4, MSG_INT4};
// The seven entries after MsgStruct(7) make up one item, and the equal numbers are a coincidence
// of this layout. An item takes 7 * 4 = 28 bytes in the record, and the whole is 4 + 4 + 4 + 7 *
// 28 = 208.
constexpr uint32_t RECV_352[] = {352,      MSG_INT2, MsgStruct(7), MSG_INT1, MSG_INT2,
                                 MSG_INT1, MSG_INT2, MSG_INT2,     MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_353[] = {353, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_354[] = {354,      MSG_INT4, MSG_INT4, MSG_INT1, MSG_INT1,
                                 MSG_INT2, MSG_INT2, MSG_INT1, MSG_INT4, MSG_INT4};
// The same fields as message 354. The id alone tells them apart, so a change to one layout does
// not reach the other.
constexpr uint32_t RECV_355[] = {355,      MSG_INT4, MSG_INT4, MSG_INT1, MSG_INT1,
                                 MSG_INT2, MSG_INT2, MSG_INT1, MSG_INT4, MSG_INT4};
// A list whose items are a single int4 each, up to 64. The record is 4 + 12 + 128 for the text + 4
// for the count + 256 = 404 bytes.
constexpr uint32_t RECV_356[] = {356,        MSG_INT4,      MSG_INT4, MSG_INT4,
                                 MsgStr(64), MsgStruct(64), MSG_INT4};
// Starts with the nine fields of message 354, then adds two integers, a text and the list of int4
// items. Message 358 repeats this layout, so both records are 436 bytes.
constexpr uint32_t RECV_357[] = {357,      MSG_INT4, MSG_INT4,   MSG_INT1,      MSG_INT1,
                                 MSG_INT2, MSG_INT2, MSG_INT1,   MSG_INT4,      MSG_INT4,
                                 MSG_INT4, MSG_INT4, MsgStr(64), MsgStruct(64), MSG_INT4};
constexpr uint32_t RECV_358[] = {358,      MSG_INT4, MSG_INT4,   MSG_INT1,      MSG_INT1,
                                 MSG_INT2, MSG_INT2, MSG_INT1,   MSG_INT4,      MSG_INT4,
                                 MSG_INT4, MSG_INT4, MsgStr(64), MsgStruct(64), MSG_INT4};
// At most three elements of four bytes. A count of 4 is refused, as the record has room for only
// 12 bytes of data.
constexpr uint32_t RECV_359[] = {359, MSG_INT2, MSG_INT4, MsgArrCount(3, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_360[] = {360};
constexpr uint32_t RECV_361[] = {361};
constexpr uint32_t RECV_362[] = {362};
constexpr uint32_t RECV_363[] = {363, MSG_INT1};
constexpr uint32_t RECV_364[] = {364, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_365[] = {365, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_366[] = {366, MSG_INT2, MSG_INT4, MsgArrCount(3, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_367[] = {367};
constexpr uint32_t RECV_368[] = {368};
constexpr uint32_t RECV_369[] = {369, MSG_INT1};

} // namespace

// The bound comes from the header, so adding a message means a layout, an entry here and a higher
// count there.
constinit const MsgSendDef PROTO_ITEM_SEND_DEFS[PROTO_ITEM_SEND_COUNT] = {
    ProtoSend(SEND_108), ProtoSend(SEND_109), ProtoSend(SEND_110), ProtoSend(SEND_111),
    ProtoSend(SEND_112), ProtoSend(SEND_113), ProtoSend(SEND_114), ProtoSend(SEND_115),
    ProtoSend(SEND_116), ProtoSend(SEND_117), ProtoSend(SEND_118), ProtoSend(SEND_119),
    ProtoSend(SEND_120), ProtoSend(SEND_121), ProtoSend(SEND_122), ProtoSend(SEND_123),
    ProtoSend(SEND_124), ProtoSend(SEND_126), ProtoSend(SEND_127), ProtoSend(SEND_128),
    ProtoSend(SEND_129), ProtoSend(SEND_130), ProtoSend(SEND_131), ProtoSend(SEND_132),
    ProtoSend(SEND_133), ProtoSend(SEND_134), ProtoSend(SEND_135), ProtoSend(SEND_136),
    ProtoSend(SEND_137), ProtoSend(SEND_138), ProtoSend(SEND_139), ProtoSend(SEND_140),
    ProtoSend(SEND_141), ProtoSend(SEND_142),
};

// Message 320 is paired with ProtoIgnore, so its fields are still described and consumed although
// no handler sees them. Without a definition the id would be refused like 333, instead of letting
// the stream go on to the next message.
constinit const MsgDef PROTO_ITEM_RECV_DEFS[PROTO_ITEM_RECV_COUNT] = {
    ProtoRecv(RECV_312, Dispatch), ProtoRecv(RECV_313, Dispatch), ProtoRecv(RECV_314, Dispatch),
    ProtoRecv(RECV_315, Dispatch), ProtoRecv(RECV_316, Dispatch), ProtoRecv(RECV_317, Dispatch),
    ProtoRecv(RECV_318, Dispatch), ProtoRecv(RECV_319, Dispatch), ProtoRecv(RECV_320, ProtoIgnore),
    ProtoRecv(RECV_321, Dispatch), ProtoRecv(RECV_322, Dispatch), ProtoRecv(RECV_323, Dispatch),
    ProtoRecv(RECV_324, Dispatch), ProtoRecv(RECV_325, Dispatch), ProtoRecv(RECV_326, Dispatch),
    ProtoRecv(RECV_327, Dispatch), ProtoRecv(RECV_328, Dispatch), ProtoRecv(RECV_329, Dispatch),
    ProtoRecv(RECV_330, Dispatch), ProtoRecv(RECV_331, Dispatch), ProtoRecv(RECV_332, Dispatch),
    ProtoRecv(RECV_334, Dispatch), ProtoRecv(RECV_335, Dispatch), ProtoRecv(RECV_336, Dispatch),
    ProtoRecv(RECV_337, Dispatch), ProtoRecv(RECV_338, Dispatch), ProtoRecv(RECV_339, Dispatch),
    ProtoRecv(RECV_340, Dispatch), ProtoRecv(RECV_341, Dispatch), ProtoRecv(RECV_343, Dispatch),
    ProtoRecv(RECV_344, Dispatch), ProtoRecv(RECV_345, Dispatch), ProtoRecv(RECV_346, Dispatch),
    ProtoRecv(RECV_347, Dispatch), ProtoRecv(RECV_348, Dispatch), ProtoRecv(RECV_349, Dispatch),
    ProtoRecv(RECV_350, Dispatch), ProtoRecv(RECV_351, Dispatch), ProtoRecv(RECV_352, Dispatch),
    ProtoRecv(RECV_353, Dispatch), ProtoRecv(RECV_354, Dispatch), ProtoRecv(RECV_355, Dispatch),
    ProtoRecv(RECV_356, Dispatch), ProtoRecv(RECV_357, Dispatch), ProtoRecv(RECV_358, Dispatch),
    ProtoRecv(RECV_359, Dispatch), ProtoRecv(RECV_360, Dispatch), ProtoRecv(RECV_361, Dispatch),
    ProtoRecv(RECV_362, Dispatch), ProtoRecv(RECV_363, Dispatch), ProtoRecv(RECV_364, Dispatch),
    ProtoRecv(RECV_365, Dispatch), ProtoRecv(RECV_366, Dispatch), ProtoRecv(RECV_367, Dispatch),
    ProtoRecv(RECV_368, Dispatch), ProtoRecv(RECV_369, Dispatch),
};

// Returns pointers to the static tables, so the set stays valid for the whole run and can be asked
// for again at no cost.
ProtoMsgSet ProtoItemGetMsgSet() {
    return {PROTO_ITEM_SEND_DEFS, PROTO_ITEM_SEND_COUNT, PROTO_ITEM_RECV_DEFS,
            PROTO_ITEM_RECV_COUNT};
}

// The definitions are passed because an id inside the slot range is not enough: 333 and 342 have
// slots but no definition. Dispatch is passed so that 320, which is routed elsewhere, can be told
// apart.
void ProtoItemSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_ITEM_RECV_DEFS, PROTO_ITEM_RECV_COUNT, Dispatch, msgId, proc);
}
