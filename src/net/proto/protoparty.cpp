/*
 * Defines the layouts of the party messages, sent under ids 160 to 186 and received under ids 440
 * to 492, and the table that routes the received ones. ProtoPartyGetMsgSet exposes the two
 * definition arrays built from the layout lists. All the receive definitions name Dispatch, which
 * passes the record on with this set's handler table; ProtoPartySetHandler changes that table. The
 * layouts, the arrays and the counts in the header have to be kept in step by hand.
 */
#include "net/proto/protoparty.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// 492 - 440 + 1 gives 53 slots, one more than there are receive definitions, because the slot of
// id 487 has no definition. All slots are null at program start.
MsgDispatchProc s_handlers[492 - 440 + 1];
// The base 440 makes slot 0 belong to id 440 and slot 52 to id 492. The range begins right after
// the mission set's last receive id, 439, so the two sets don't overlap.
constexpr ProtoHandlers HANDLERS{440, std::size(s_handlers), s_handlers};

// Binds this file's HANDLERS to the plain procedure type that the definitions store. The unnamed
// namespace keeps it distinct from the function of the same name in the mission set.
bool Dispatch(const void* record, uintptr_t param) {
    // The parameter and the result pass through unchanged, so the caller sees whatever
    // ProtoDispatch reports.
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
// Sent by PartyCliSendMsgA0.
constexpr uint32_t SEND_160[] = {160};
// Only the id is sent, so this layout differs from its neighbours 160 and 162 in nothing but the
// number.
constexpr uint32_t SEND_161[] = {161};
constexpr uint32_t SEND_162[] = {162};
// Sent by PartyCliSendMsgA3.
constexpr uint32_t SEND_163[] = {163, MSG_INT1};
// Sent by PartyCliSendMsgA4.
constexpr uint32_t SEND_164[] = {164, MSG_INT2};
// Sent by PartyCliSendMsgA5.
constexpr uint32_t SEND_165[] = {165, MSG_INT2};
// Sent by PartyCliSendMsgA6.
constexpr uint32_t SEND_166[] = {166, MSG_INT2};
// Sent by PartyCliSendMsgA7.
constexpr uint32_t SEND_167[] = {167, MSG_INT2};
// Sent by PartyCliSendMsgA8.
constexpr uint32_t SEND_168[] = {168, MSG_INT2};
// Sent by PartyCliSendMsgA9.
constexpr uint32_t SEND_169[] = {169, MsgStr(20)};
constexpr uint32_t SEND_170[] = {170};
// Sent by PartyCliSendMsgAB.
constexpr uint32_t SEND_171[] = {171};
// Sent by PartyCliSendMsgAC, PartyCliSendMsgAC2.
constexpr uint32_t SEND_172[] = {172, MSG_INT1, MsgStr(64)};
// Sent by PartyCliSendMsgAD.
constexpr uint32_t SEND_173[] = {173, MSG_INT1};
// Sent by PartyCliSendMsgAE.
constexpr uint32_t SEND_174[] = {174, MSG_INT2, MSG_INT4, MSG_INT1};
// Sent by PartyCliSendMsgAF.
constexpr uint32_t SEND_175[] = {175};
// Sent by PartyCliSendMsgB0.
constexpr uint32_t SEND_176[] = {176, MSG_INT2};
// Sent by PartyCliSendMsgB1.
constexpr uint32_t SEND_177[] = {177, MSG_INT2};
// Sent by PartyCliSendMsgB2.
constexpr uint32_t SEND_178[] = {178, MSG_INT1, MsgStr(32), MSG_INT2};
// Sent by PartyCliSendMsgB3.
constexpr uint32_t SEND_179[] = {179};
// Sent by PartyCliSendMsgB4.
constexpr uint32_t SEND_180[] = {180, MSG_INT2};
// Sent by PartyCliSendMsgB5.
constexpr uint32_t SEND_181[] = {181, MSG_INT2};
// Sent by PartyCliSendMsgB6.
constexpr uint32_t SEND_182[] = {182, MSG_INT1};
// Sent by PartyCliSendMsgB7.
constexpr uint32_t SEND_183[] = {183, MSG_INT1};
// Sent by PartyCliSendMsgB8.
constexpr uint32_t SEND_184[] = {184, MsgBlob(16), MSG_INT1};
// Sent by PartyCliSendMsgB9.
constexpr uint32_t SEND_185[] = {185, MSG_INT2, MSG_INT1, MSG_INT2, MSG_INT1, MSG_INT1};
// Sent by PartyCliSendMsgBA.
constexpr uint32_t SEND_186[] = {186, MSG_INT1};

// Server to client.
constexpr uint32_t RECV_440[] = {440, MSG_INT2, MSG_INT1};
// Same fields in the same order as 443. The record takes 4 bytes for the id, 20 for five integers
// and 64 for the 32-character string, 88 in all.
constexpr uint32_t RECV_441[] = {441, MSG_INT1, MSG_INT1, MsgStr(32), MSG_INT4, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_442[] = {442};
constexpr uint32_t RECV_443[] = {443, MSG_INT1, MSG_INT1, MsgStr(32), MSG_INT4, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_444[] = {444};
constexpr uint32_t RECV_445[] = {445, MSG_INT1};
constexpr uint32_t RECV_446[] = {446, MSG_INT1};
constexpr uint32_t RECV_447[] = {447};
constexpr uint32_t RECV_448[] = {448};
// The string dominates the record: 122 characters take 244 bytes, against 12 for the id and the
// two integers, for 256 in all.
constexpr uint32_t RECV_449[] = {449, MSG_INT2, MSG_INT1, MsgStr(122)};
constexpr uint32_t RECV_450[] = {450, MSG_INT1};
constexpr uint32_t RECV_451[] = {451, MSG_INT4};
constexpr uint32_t RECV_452[] = {452, MSG_INT1};
// The order matters as much as the types: a handler reads fields at fixed offsets. The string
// starts at byte 12, after the id and two widened integers, and the last two integers follow at 52
// and 56.
constexpr uint32_t RECV_453[] = {453, MSG_INT2, MSG_INT2, MsgStr(20), MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_454[] = {454, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_455[] = {455, MSG_INT2};
constexpr uint32_t RECV_456[] = {456, MSG_INT2, MSG_INT2, MSG_INT2, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_457[] = {457, MSG_INT2, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_458[] = {458, MSG_INT2};
constexpr uint32_t RECV_459[] = {459, MSG_INT2};
constexpr uint32_t RECV_460[] = {460, MSG_INT2};
constexpr uint32_t RECV_461[] = {461, MSG_INT2};
constexpr uint32_t RECV_462[] = {462, MSG_INT2};
constexpr uint32_t RECV_463[] = {463, MSG_INT2};
constexpr uint32_t RECV_464[] = {464, MSG_INT1};
constexpr uint32_t RECV_465[] = {465, MSG_INT2, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_466[] = {466, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_467[] = {467, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_468[] = {468, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_469[] = {469, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_470[] = {470, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_471[] = {471, MSG_INT2, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_472[] = {472, MSG_INT2};
constexpr uint32_t RECV_473[] = {473, MSG_INT2};
constexpr uint32_t RECV_474[] = {474, MsgStr(122)};
constexpr uint32_t RECV_475[] = {475};
constexpr uint32_t RECV_476[] = {476, MSG_INT1};
// Combines two variable parts: up to 16 two-byte elements, then up to 16 groups of three integers.
// The record reserves the full array, so the group count sits at byte 4 + 4 + 32 = 40 and the
// groups start at 44 however few elements arrive. The whole record is 44 + 16 * 12 = 236 bytes.
// MsgStruct must stay the last part, since every field after it belongs to the group.
constexpr uint32_t RECV_477[] = {477,      MsgArrCount(16, 2), MSG_ARR_DATA, MsgStruct(16),
                                 MSG_INT4, MSG_INT4,           MSG_INT4};
constexpr uint32_t RECV_478[] = {478};
constexpr uint32_t RECV_479[] = {479, MSG_INT1, MSG_INT1, MsgStr(122)};
constexpr uint32_t RECV_480[] = {480, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_481[] = {481, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_482[] = {482, MSG_INT2, MSG_INT2};
// Eleven integers and two strings: 4 + 44 + 64 + 40 = 152 bytes. Inserting a field anywhere but at
// the end moves the offsets of all later ones for the handler.
constexpr uint32_t RECV_483[] = {483,      MSG_INT2, MSG_INT2, MSG_INT1,   MSG_INT1,
                                 MSG_INT1, MSG_INT1, MSG_INT1, MsgStr(32), MsgStr(20),
                                 MSG_INT1, MSG_INT1, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_484[] = {484, MSG_INT2};
constexpr uint32_t RECV_485[] = {485, MSG_INT2};
constexpr uint32_t RECV_486[] = {486, MSG_INT2, MSG_INT1, MSG_INT1};
// Follows 486 directly, as 487 has no definition. Both neighbours of the gap have the same three
// fields.
constexpr uint32_t RECV_488[] = {488, MSG_INT2, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_489[] = {489, MSG_INT1};
constexpr uint32_t RECV_490[] = {490, MsgStr(122)};
constexpr uint32_t RECV_491[] = {491, MSG_INT1};
constexpr uint32_t RECV_492[] = {492, MSG_INT1};

} // namespace

// The send ids have no gap, so the 27 entries run from 160 to 186 in order. An entry left out
// would still compile and leave a zeroed definition at the end.
constinit const MsgSendDef PROTO_PARTY_SEND_DEFS[PROTO_PARTY_SEND_COUNT] = {
    ProtoSend(SEND_160), ProtoSend(SEND_161), ProtoSend(SEND_162), ProtoSend(SEND_163),
    ProtoSend(SEND_164), ProtoSend(SEND_165), ProtoSend(SEND_166), ProtoSend(SEND_167),
    ProtoSend(SEND_168), ProtoSend(SEND_169), ProtoSend(SEND_170), ProtoSend(SEND_171),
    ProtoSend(SEND_172), ProtoSend(SEND_173), ProtoSend(SEND_174), ProtoSend(SEND_175),
    ProtoSend(SEND_176), ProtoSend(SEND_177), ProtoSend(SEND_178), ProtoSend(SEND_179),
    ProtoSend(SEND_180), ProtoSend(SEND_181), ProtoSend(SEND_182), ProtoSend(SEND_183),
    ProtoSend(SEND_184), ProtoSend(SEND_185), ProtoSend(SEND_186),
};

// The index equals id - 440 only up to 486. After the gap it falls one behind the handler slot:
// 488 is entry 47 here but slot 48 in s_handlers, so an index into one array must not be used for
// the other.
constinit const MsgDef PROTO_PARTY_RECV_DEFS[PROTO_PARTY_RECV_COUNT] = {
    ProtoRecv(RECV_440, Dispatch), ProtoRecv(RECV_441, Dispatch), ProtoRecv(RECV_442, Dispatch),
    ProtoRecv(RECV_443, Dispatch), ProtoRecv(RECV_444, Dispatch), ProtoRecv(RECV_445, Dispatch),
    ProtoRecv(RECV_446, Dispatch), ProtoRecv(RECV_447, Dispatch), ProtoRecv(RECV_448, Dispatch),
    ProtoRecv(RECV_449, Dispatch), ProtoRecv(RECV_450, Dispatch), ProtoRecv(RECV_451, Dispatch),
    ProtoRecv(RECV_452, Dispatch), ProtoRecv(RECV_453, Dispatch), ProtoRecv(RECV_454, Dispatch),
    ProtoRecv(RECV_455, Dispatch), ProtoRecv(RECV_456, Dispatch), ProtoRecv(RECV_457, Dispatch),
    ProtoRecv(RECV_458, Dispatch), ProtoRecv(RECV_459, Dispatch), ProtoRecv(RECV_460, Dispatch),
    ProtoRecv(RECV_461, Dispatch), ProtoRecv(RECV_462, Dispatch), ProtoRecv(RECV_463, Dispatch),
    ProtoRecv(RECV_464, Dispatch), ProtoRecv(RECV_465, Dispatch), ProtoRecv(RECV_466, Dispatch),
    ProtoRecv(RECV_467, Dispatch), ProtoRecv(RECV_468, Dispatch), ProtoRecv(RECV_469, Dispatch),
    ProtoRecv(RECV_470, Dispatch), ProtoRecv(RECV_471, Dispatch), ProtoRecv(RECV_472, Dispatch),
    ProtoRecv(RECV_473, Dispatch), ProtoRecv(RECV_474, Dispatch), ProtoRecv(RECV_475, Dispatch),
    ProtoRecv(RECV_476, Dispatch), ProtoRecv(RECV_477, Dispatch), ProtoRecv(RECV_478, Dispatch),
    ProtoRecv(RECV_479, Dispatch), ProtoRecv(RECV_480, Dispatch), ProtoRecv(RECV_481, Dispatch),
    ProtoRecv(RECV_482, Dispatch), ProtoRecv(RECV_483, Dispatch), ProtoRecv(RECV_484, Dispatch),
    ProtoRecv(RECV_485, Dispatch), ProtoRecv(RECV_486, Dispatch), ProtoRecv(RECV_488, Dispatch),
    ProtoRecv(RECV_489, Dispatch), ProtoRecv(RECV_490, Dispatch), ProtoRecv(RECV_491, Dispatch),
    ProtoRecv(RECV_492, Dispatch),
};

// Returns a small descriptor that points at the constant arrays; the layouts themselves stay where
// they are.
ProtoMsgSet ProtoPartyGetMsgSet() {
    return {PROTO_PARTY_SEND_DEFS, PROTO_PARTY_SEND_COUNT, PROTO_PARTY_RECV_DEFS,
            PROTO_PARTY_RECV_COUNT};
}

// Writes to the table shared by all users of this set, so a later call for the same id affects
// every receiver that dispatches through it.
void ProtoPartySetHandler(uint32_t msgId, MsgDispatchProc proc) {
    // The definitions go along because the id range alone is not enough: 487 falls inside it and
    // has a slot, but no definition.
    ProtoSetHandler(HANDLERS, PROTO_PARTY_RECV_DEFS, PROTO_PARTY_RECV_COUNT, Dispatch, msgId, proc);
}
