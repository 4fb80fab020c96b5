// Message connections: a connected TCP socket turned into a two-way stream of messages on one
// channel. A short plain handshake agrees on a 20-byte key; everything after it is enciphered
// both ways. Sends are encoded into a one-segment buffer that goes to the socket when it fills
// or is flushed; received pieces of any size are deciphered and decoded in place, and every
// complete message goes to its handler. A connection and a queue have no lock: the owner uses
// each from one thread at a time. Handlers must not destroy the connection that calls them.
#pragma once

#include <cstdint>

class CIoSocket;
struct MsgConn;
struct MsgQueue;

enum : uint32_t {
    MSGCONN_MODE_HANDSHAKE = 1,
    MSGCONN_MODE_ENCRYPTED = 2,
};

constexpr uint32_t MSGCONN_SEND_BUFFER_BYTES = 1460;

// Handshake packets: kind byte, size byte (the whole packet), body.
enum : uint8_t {
    MSGCONN_PACKET_CLIENT_PUBLIC = 0,
    MSGCONN_PACKET_SERVER_SEED = 1,
    MSGCONN_PACKET_SERVER_REJECT = 2,
};
constexpr uint32_t MSGCONN_SEED_PACKET_BYTES = 22;
constexpr uint32_t MSGCONN_REJECT_PACKET_MIN_BYTES = 6;

// Called with code 0 when the handshake completes (the owner may send from then on; false
// ends the connection) and with the server's refusal code when it refuses.
using MsgConnNotifyProc = int (*)(uintptr_t param, uint32_t code);

// None when the channel is not registered. params is the key-exchange block (MsgGetKeyParams);
// seed gives up to 20 key bytes, or none (seedBytes 0) to draw them from the entropy pool.
// With a socket, the client's public value goes out at once.
MsgConn* MsgConnCreate(CIoSocket* socket, uint32_t channelId, MsgConnNotifyProc notify,
                       uint32_t paramBytes, const void* params, uint32_t seedBytes,
                       const uint8_t* seed);
// Buffered bytes are dropped. closeSocket closes the socket; a playerId other than 0 clears
// that player's entry of the message property slot.
void MsgConnDestroy(MsgConn* conn, bool closeSocket, uint32_t playerId);

// Every piece the socket delivers, in order. False: the connection has failed (bad handshake,
// refusal, a message that breaks its definition, a handler that refused) and refuses all
// further input; the owner drops it.
bool MsgConnReceive(MsgConn* conn, const void* data, uint32_t bytes, uintptr_t param);

// Encode one message and buffer it; dropped silently before the handshake completes.
void MsgConnSend(MsgConn* conn, uint32_t bytes, const void* record);
void MsgConnSendWords(MsgConn* conn, const uintptr_t* words, uint32_t count);
// Appends bytes to the send buffer, handing a full buffer to the socket.
void MsgConnWrite(MsgConn* conn, uint32_t bytes, const void* data);
void MsgConnFlush(MsgConn* conn);
void MsgConnSetNagle(MsgConn* conn, bool flag);
void MsgConnSetQueue(MsgConn* conn, MsgQueue* queue);

uint32_t MsgConnGetMode(const MsgConn* conn);
uint32_t MsgConnGetBufferedBytes(const MsgConn* conn);

// Queues flush every connection with pending output at a fixed interval.
MsgQueue* MsgQueueCreate(uint32_t flushMs);
void MsgQueueDestroy(MsgQueue* queue);
void MsgQueueFlush(MsgQueue* queue);
// Seconds until the next flush is due (at most 0: now); infinite when nothing is pending.
float MsgQueueTimeToFlush(MsgQueue* queue);
void MsgQueueSetFlushMs(MsgQueue* queue, uint32_t ms);

// Where socket-bound bytes go: SocketSend unless a test installs a recorder (none restores).
using MsgConnSocketSendProc = uint32_t (*)(CIoSocket* socket, const void* data, uint32_t bytes);
void MsgConnSetSocketSendProc(MsgConnSocketSendProc proc);
