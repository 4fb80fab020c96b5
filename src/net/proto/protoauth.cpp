#include "net/proto/protoauth.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

MsgDispatchProc s_handlers[38 - 0 + 1];
constexpr ProtoHandlers HANDLERS{0, std::size(s_handlers), s_handlers};

bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
// Keep-alive: the millisecond clock with bit 0 set.
constexpr uint32_t SEND_0[] = {0, MSG_INT4};
// Hello: user name, computer name (sent from a 132-byte record).
constexpr uint32_t SEND_1[] = {1, MsgStr(32), MsgStr(32)};
// Version: build number, machine identifier.
constexpr uint32_t SEND_2[] = {2, MSG_INT4, MsgBlob(16)};
// Defined, never sent.
constexpr uint32_t SEND_4[] = {4,          MSG_INT4,   MSG_INT4,  MsgRaw(20),
                               MsgStr(64), MsgStr(20), MsgStr(20)};
// Change of e-mail address: request id, nonce, challenge digest, new password digest, new address
// or empty.
constexpr uint32_t SEND_5[] = {5, MSG_INT4, MSG_INT4, MsgRaw(20), MsgRaw(20), MsgStr(64)};
// Defined, never sent.
constexpr uint32_t SEND_6[] = {6, MSG_INT4, MSG_INT4};
// Delete a character: request id, name.
constexpr uint32_t SEND_7[] = {7, MSG_INT4, MsgStr(20)};
// Defined, never sent.
constexpr uint32_t SEND_8[] = {8, MSG_INT4, MsgStr(20)};
// Character summary: request id, name, up to 64 bytes.
constexpr uint32_t SEND_9[] = {9, MSG_INT4, MsgStr(20), MsgArrCount(64, 1), MSG_ARR_DATA};
// Character name request: request id, name.
constexpr uint32_t SEND_10[] = {10, MSG_INT4, MsgStr(20)};
// District counts request (the sender passes its second and third values in swapped order).
constexpr uint32_t SEND_11[] = {11, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
// Friend request by 16-byte id.
constexpr uint32_t SEND_12[] = {12, MSG_INT4, MSG_INT4, MsgBlob(16)};
// Log-out.
constexpr uint32_t SEND_13[] = {13, MSG_INT4};
// One value.
constexpr uint32_t SEND_14[] = {14, MSG_INT4};
// System description: up to 92 bytes, machine identifier.
constexpr uint32_t SEND_15[] = {15, MsgArrCount(92, 1), MSG_ARR_DATA, MsgBlob(16)};
// Defined, never sent.
constexpr uint32_t SEND_16[] = {16, MSG_INT4};
// One text.
constexpr uint32_t SEND_17[] = {17, MsgStr(256)};
// Defined, never sent.
constexpr uint32_t SEND_18[] = {18,         MSG_INT4,    MSG_INT4,   MsgRaw(20),
                                MsgStr(64), MsgStr(104), MsgStr(20), MsgStr(20)};
// Defined, never sent.
constexpr uint32_t SEND_20[] = {20, MSG_INT4, MSG_INT4, MsgStr(64), MsgStr(64), MsgStr(256)};
// Language (0 to 10).
constexpr uint32_t SEND_22[] = {22, MSG_INT4};
// Resend of the validation mail: request id.
constexpr uint32_t SEND_23[] = {23, MSG_INT4};
// Password reset: request id, e-mail address.
constexpr uint32_t SEND_24[] = {24, MSG_INT4, MsgStr(64)};
// Change of password: request id, nonce, challenge digest, new digest.
constexpr uint32_t SEND_25[] = {25, MSG_INT4, MSG_INT4, MsgRaw(20), MsgRaw(20)};
// Friend request by names.
constexpr uint32_t SEND_26[] = {26, MSG_INT4, MSG_INT4, MsgStr(20), MsgStr(20)};
// Friend request by 16-byte id and name.
constexpr uint32_t SEND_27[] = {27, MSG_INT4, MsgBlob(16), MsgStr(20)};
// Store.
constexpr uint32_t SEND_29[] = {29, MSG_INT4, MSG_INT4};
// Store.
constexpr uint32_t SEND_31[] = {
    31,         MSG_INT4,    MSG_INT4,   MSG_INT4,   MSG_INT4,   MSG_INT4,   MSG_INT4,   MsgStr(64),
    MsgStr(16), MsgStr(256), MsgStr(32), MsgStr(28), MsgStr(28), MsgStr(32), MsgStr(32), MsgStr(28),
    MsgStr(4),  MsgStr(32),  MsgStr(4),  MsgStr(28), MsgStr(12), MsgStr(20), MsgStr(64)};
// One piece of an account data upload: request id, up to 512 bytes.
constexpr uint32_t SEND_32[] = {32, MSG_INT4, MsgArrCount(512, 1), MSG_ARR_DATA};
// Start of an account data upload: request id, total bytes.
constexpr uint32_t SEND_33[] = {33, MSG_INT4, MSG_INT4};
// Defined, never sent.
constexpr uint32_t SEND_34[] = {34, MSG_INT4};
// Checksum of the chat-filter file.
constexpr uint32_t SEND_35[] = {35, MSG_INT4};
// Store.
constexpr uint32_t SEND_36[] = {36, MSG_INT4, MsgStr(64), MsgStr(16)};
// Game log-in (second form).
constexpr uint32_t SEND_37[] = {37, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MsgBlob(16)};
// One byte.
constexpr uint32_t SEND_38[] = {38, MSG_INT1};
// Store.
constexpr uint32_t SEND_39[] = {39, MSG_INT4};
// Defined, never sent.
constexpr uint32_t SEND_40[] = {40,         MSG_INT4,   MsgStr(28), MsgStr(28), MsgStr(32),
                                MsgStr(32), MsgStr(12), MsgStr(28), MsgStr(28)};
// Game log-in.
constexpr uint32_t SEND_41[] = {41, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
// Rename a character (second form): request id, old name, new name.
constexpr uint32_t SEND_42[] = {42, MSG_INT4, MsgStr(20), MsgStr(20)};
// Store.
constexpr uint32_t SEND_43[] = {
    43, MSG_INT4, MsgArrCount(128, 4), MSG_ARR_DATA, MsgArrCount(128, 4), MSG_ARR_DATA};
// Defined, never sent.
constexpr uint32_t SEND_44[] = {44,           MSG_INT4,
                                MSG_INT4,     MSG_INT4,
                                MSG_INT4,     MSG_INT4,
                                MSG_INT4,     MsgStr(32),
                                MsgStr(64),   MsgStr(64),
                                MsgStr(28),   MsgStr(4),
                                MsgStr(4),    MsgStr(12),
                                MsgStr(8),    MsgStr(32),
                                MsgStr(28),   MsgStr(64),
                                MsgStr(64),   MsgStr(10),
                                MsgStr(6),    MsgArrCount(128, 4),
                                MSG_ARR_DATA, MsgArrCount(128, 4),
                                MSG_ARR_DATA};
// Store.
constexpr uint32_t SEND_45[] = {45, MSG_INT4};
// Defined, never sent.
constexpr uint32_t SEND_46[] = {46};
// Store.
constexpr uint32_t SEND_48[] = {48, MSG_INT4};
// Defined, never sent.
constexpr uint32_t SEND_49[] = {49, MSG_INT4};
// Request id and a text of up to 9 characters.
constexpr uint32_t SEND_50[] = {50, MSG_INT4, MsgStr(10)};
// Store.
constexpr uint32_t SEND_51[] = {51, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MsgStr(18)};
// Store.
constexpr uint32_t SEND_52[] = {52, MSG_INT4, MSG_INT4, MSG_INT4};
// Store.
constexpr uint32_t SEND_53[] = {53, MSG_INT4};
// Store; the 256-byte blob is the output of PncEncrypt.
constexpr uint32_t SEND_54[] = {54,           MSG_INT4,
                                MSG_INT4,     MSG_INT4,
                                MSG_INT4,     MSG_INT4,
                                MSG_INT4,     MsgBlob(256),
                                MsgStr(32),   MsgStr(64),
                                MsgStr(64),   MsgStr(28),
                                MsgStr(4),    MsgStr(4),
                                MsgStr(12),   MsgStr(8),
                                MsgStr(32),   MsgStr(28),
                                MsgStr(64),   MsgStr(64),
                                MsgStr(10),   MsgArrCount(128, 4),
                                MSG_ARR_DATA, MsgArrCount(128, 4),
                                MSG_ARR_DATA};
// Rename a character: request id, old name, new name.
constexpr uint32_t SEND_55[] = {55, MSG_INT4, MsgStr(20), MsgStr(20)};
// Log-in through the outside log-in library: request id, 16-byte user id, 16-byte token, character
// name, second name.
constexpr uint32_t SEND_56[] = {56, MSG_INT4, MsgBlob(16), MsgBlob(16), MsgStr(20), MsgStr(20)};

// Server to client.
// Keep-alive. Accepted and ignored.
constexpr uint32_t RECV_0[] = {0, MSG_INT4};
// Session ready: challenge, status, two more values.
constexpr uint32_t RECV_1[] = {1, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
// Request reply of a kind no request of the client expects.
constexpr uint32_t RECV_2[] = {2, MSG_INT4, MSG_INT4};
// Request result: request id, error.
constexpr uint32_t RECV_3[] = {3, MSG_INT4, MSG_INT4};
// Request id and a text.
constexpr uint32_t RECV_4[] = {4, MSG_INT4, MsgStr(2048)};
// Character entry.
constexpr uint32_t RECV_7[] = {7,          MSG_INT4,           MsgBlob(16), MSG_INT4,
                               MsgStr(20), MsgArrCount(64, 1), MSG_ARR_DATA};
// Request id, value, 24-byte network address, error.
constexpr uint32_t RECV_8[] = {8, MSG_INT4, MSG_INT4, MsgBlob(24), MSG_INT4};
// Game server: request id, two values, 24-byte network address, one value.
constexpr uint32_t RECV_9[] = {9, MSG_INT4, MSG_INT4, MSG_INT4, MsgBlob(24), MSG_INT4};
// Friend or presence notice.
constexpr uint32_t RECV_10[] = {10, MSG_INT4, MSG_INT4, MsgBlob(16), MsgStr(20)};
// Friend or presence notice.
constexpr uint32_t RECV_11[] = {11, MSG_INT4, MsgBlob(16), MsgStr(20), MsgStr(20)};
// Message-list notice.
constexpr uint32_t RECV_12[] = {12, MSG_INT4, MsgStr(20), MsgStr(256)};
// Message-list notice.
constexpr uint32_t RECV_13[] = {13, MSG_INT4, MSG_INT4, MsgStr(256), MsgStr(256)};
// Message-list notice.
constexpr uint32_t RECV_16[] = {16,         MSG_INT4,   MSG_INT4,   MsgBlob(16),
                                MsgStr(20), MsgStr(20), MsgStr(256)};
// Account reply.
constexpr uint32_t RECV_17[] = {
    17,           MSG_INT4,    MSG_INT4,    MSG_INT4, MsgBlob(8),
    MsgBlob(8),   MsgBlob(16), MsgBlob(16), MSG_INT4, MsgArrCount(200, 1),
    MSG_ARR_DATA, MSG_INT1,    MSG_INT4};
// Message-list notice.
constexpr uint32_t RECV_18[] = {18,         MSG_INT4,   MSG_INT4,   MsgBlob(16),
                                MsgStr(20), MsgStr(20), MsgStr(256)};
// Message-list notice.
constexpr uint32_t RECV_19[] = {19, MSG_INT4};
// Account value.
constexpr uint32_t RECV_20[] = {20, MSG_INT4, MSG_INT4};
// Account data.
constexpr uint32_t RECV_22[] = {22, MSG_INT4, MsgArrCount(2048, 1), MSG_ARR_DATA};
// One piece of the chat-filter file.
constexpr uint32_t RECV_23[] = {23, MsgArrCount(4096, 1), MSG_ARR_DATA};
// Account access masks and account values.
constexpr uint32_t RECV_24[] = {24,          MSG_INT4, MsgBlob(8), MsgBlob(8), MsgArrCount(200, 1),
                                MSG_ARR_DATA};
// District counts.
constexpr uint32_t RECV_26[] = {26, MSG_INT4, MsgStruct(11), MSG_INT1, MSG_INT1};
// Request id, two values, error.
constexpr uint32_t RECV_27[] = {27, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
// Store reply.
constexpr uint32_t RECV_28[] = {28, MSG_INT4, MSG_INT4};
// Store reply.
constexpr uint32_t RECV_29[] = {29, MSG_INT4, MSG_INT4, MSG_INT4};
// Store reply.
constexpr uint32_t RECV_30[] = {30,       MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4,
                                MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
// Store reply.
constexpr uint32_t RECV_31[] = {31,           MSG_INT4,           MsgArrCount(16, 4),
                                MSG_ARR_DATA, MsgArrCount(16, 4), MSG_ARR_DATA};
// Friend or presence notice.
constexpr uint32_t RECV_32[] = {32, MSG_INT4, MSG_INT2, MSG_INT1, MSG_INT1, MsgStr(20)};
// Friend or presence notice.
constexpr uint32_t RECV_33[] = {33, MSG_INT4, MSG_INT2, MSG_INT1, MSG_INT1, MsgStr(20)};
// Request id, 12 bytes.
constexpr uint32_t RECV_34[] = {34, MSG_INT4, MsgBlob(12)};
// Store reply.
constexpr uint32_t RECV_35[] = {35,          MSG_INT4,    MSG_INT4,  MsgBlob(16),
                                MsgBlob(16), MsgBlob(16), MsgStr(16)};
// Store reply.
constexpr uint32_t RECV_36[] = {36,        MSG_INT4,   MSG_INT4,  MSG_INT4,
                                MsgStr(4), MsgStr(20), MsgStr(16)};
// Store reply.
constexpr uint32_t RECV_38[] = {38, MSG_INT4, MSG_INT4};

} // namespace

constinit const MsgSendDef PROTO_AUTH_SEND_DEFS[PROTO_AUTH_SEND_COUNT] = {
    ProtoSend(SEND_0),  ProtoSend(SEND_1),  ProtoSend(SEND_2),  ProtoSend(SEND_4),
    ProtoSend(SEND_5),  ProtoSend(SEND_6),  ProtoSend(SEND_7),  ProtoSend(SEND_8),
    ProtoSend(SEND_9),  ProtoSend(SEND_10), ProtoSend(SEND_11), ProtoSend(SEND_12),
    ProtoSend(SEND_13), ProtoSend(SEND_14), ProtoSend(SEND_15), ProtoSend(SEND_16),
    ProtoSend(SEND_17), ProtoSend(SEND_18), ProtoSend(SEND_20), ProtoSend(SEND_22),
    ProtoSend(SEND_23), ProtoSend(SEND_24), ProtoSend(SEND_25), ProtoSend(SEND_26),
    ProtoSend(SEND_27), ProtoSend(SEND_29), ProtoSend(SEND_31), ProtoSend(SEND_32),
    ProtoSend(SEND_33), ProtoSend(SEND_34), ProtoSend(SEND_35), ProtoSend(SEND_36),
    ProtoSend(SEND_37), ProtoSend(SEND_38), ProtoSend(SEND_39), ProtoSend(SEND_40),
    ProtoSend(SEND_41), ProtoSend(SEND_42), ProtoSend(SEND_43), ProtoSend(SEND_44),
    ProtoSend(SEND_45), ProtoSend(SEND_46), ProtoSend(SEND_48), ProtoSend(SEND_49),
    ProtoSend(SEND_50), ProtoSend(SEND_51), ProtoSend(SEND_52), ProtoSend(SEND_53),
    ProtoSend(SEND_54), ProtoSend(SEND_55), ProtoSend(SEND_56),
};

constinit const MsgDef PROTO_AUTH_RECV_DEFS[PROTO_AUTH_RECV_COUNT] = {
    ProtoRecv(RECV_0, ProtoIgnore), ProtoRecv(RECV_1, Dispatch),  ProtoRecv(RECV_2, Dispatch),
    ProtoRecv(RECV_3, Dispatch),    ProtoRecv(RECV_4, Dispatch),  ProtoRecv(RECV_7, Dispatch),
    ProtoRecv(RECV_8, Dispatch),    ProtoRecv(RECV_9, Dispatch),  ProtoRecv(RECV_10, Dispatch),
    ProtoRecv(RECV_11, Dispatch),   ProtoRecv(RECV_12, Dispatch), ProtoRecv(RECV_13, Dispatch),
    ProtoRecv(RECV_16, Dispatch),   ProtoRecv(RECV_17, Dispatch), ProtoRecv(RECV_18, Dispatch),
    ProtoRecv(RECV_19, Dispatch),   ProtoRecv(RECV_20, Dispatch), ProtoRecv(RECV_22, Dispatch),
    ProtoRecv(RECV_23, Dispatch),   ProtoRecv(RECV_24, Dispatch), ProtoRecv(RECV_26, Dispatch),
    ProtoRecv(RECV_27, Dispatch),   ProtoRecv(RECV_28, Dispatch), ProtoRecv(RECV_29, Dispatch),
    ProtoRecv(RECV_30, Dispatch),   ProtoRecv(RECV_31, Dispatch), ProtoRecv(RECV_32, Dispatch),
    ProtoRecv(RECV_33, Dispatch),   ProtoRecv(RECV_34, Dispatch), ProtoRecv(RECV_35, Dispatch),
    ProtoRecv(RECV_36, Dispatch),   ProtoRecv(RECV_38, Dispatch),
};

ProtoMsgSet ProtoAuthGetMsgSet() {
    return {PROTO_AUTH_SEND_DEFS, PROTO_AUTH_SEND_COUNT, PROTO_AUTH_RECV_DEFS,
            PROTO_AUTH_RECV_COUNT};
}

void ProtoAuthSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    ProtoSetHandler(HANDLERS, PROTO_AUTH_RECV_DEFS, PROTO_AUTH_RECV_COUNT, Dispatch, msgId, proc);
}

void ProtoAuthRegister() {
    ProtoRegister(MSG_CHANNEL_AUTH, ProtoAuthGetMsgSet());
}
