/*
 * Moves messages between a socket and their handlers, first agreeing on a key and then enciphering
 * both directions. Outgoing messages pass from the encoder through WriteProc and MsgConnWrite into
 * the send buffer, and FlushBuffer enciphers that buffer for the socket. Incoming pieces go
 * through the handshake while it lasts, and whatever follows it in the same piece is deciphered
 * and decoded. Each cipher keeps a running state, so bytes must pass through it once and in stream
 * order. A failed receive turns input off for the rest of the connection's life. A queue links the
 * connections that have sent since its last flush, without owning them.
 */
#include "net/msg/msgconn.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string.h>

#include "base/crypt/bignum.h"
#include "os/exe/socket.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgcrypt.h"
#include "net/msg/msgdef.h"
#include "net/msg/msgperf.h"
#include "net/msg/msgprop.h"
#include "net/pncencrypt/gmentropy.h"

// Built by placement new at the start of a MemAlloc block that also holds the decode buffer, so it
// ends with an explicit destructor call and MemFree, not with delete.
struct MsgConn {
    CIoSocket* socket;
    uint32_t channelId;
    // Holds one reference, taken in MsgConnCreate and dropped in MsgConnDestroy.
    MsgChannel* channel;
    CLink queueLink;
    MsgQueue* queue;
    // Survives between calls to MsgConnReceive, so a message may be spread over several pieces.
    MsgDecodeState decode;
    uint32_t recvEnabled;
    uint32_t sendEnabled;
    // Bytes waiting in sendBuffer. Between calls it stays below the buffer size, because
    // MsgConnWrite flushes as soon as the buffer is full.
    uint32_t sendPos;
    MsgReader reader;
    uint32_t mode;
    MsgConnNotifyProc notify;
    // Holds in turn the private key, the shared secret and the session key, and is wiped once the
    // ciphers are set up.
    uint8_t key[MSG_KEY_BYTES];
    MsgCipher recvCipher;
    MsgCipher sendCipher;
    uint8_t sendBuffer[MSGCONN_SEND_BUFFER_BYTES];
    uint32_t decodeBytes;
    uint8_t* decodeBuffer; // after the record, in the same block
    uint32_t encodedBytes; // of the message being sent
};

struct MsgQueue {
    CList<MsgConn> list{LINK_OFFSET(MsgConn, queueLink)};
    uint32_t lastFlush;
    uint32_t flushMs;
};

namespace {

// Deciphered bytes are decoded in pieces of this size; the decoder resumes across them.
constexpr uint32_t RECV_CHUNK_BYTES = 2048;
constexpr uint32_t MAX_PUBLIC_BYTES = 64;

// Null selects SocketSend.
std::atomic<MsgConnSocketSendProc> s_socketSend{nullptr};

void SocketOut(CIoSocket* socket, const void* data, uint32_t bytes) {
    // Loaded once, so the test and the call see the same pointer even if another thread replaces
    // it in between.
    MsgConnSocketSendProc proc = s_socketSend.load(std::memory_order_acquire);
    if (proc)
        proc(socket, data, bytes);
    else
        SocketSend(socket, data, bytes);
}

// Enciphers exactly the pending bytes and empties the buffer. This advances the send cipher, so
// the result must go out once and in order; callers make sure that something is pending.
void FlushBuffer(MsgConn* mc) {
    ASSERTMSG(mc->mode == MSGCONN_MODE_ENCRYPTED, "mc->mode == MSGCONN_MODE_ENCRYPTED");
    const uint32_t n = mc->sendPos;
    uint8_t sealed[MSGCONN_SEND_BUFFER_BYTES];
    MsgCipherProcess(&mc->sendCipher, n, mc->sendBuffer, sealed);
    // Without a socket the bytes are still enciphered and the buffer still empties; only the
    // output is dropped.
    if (mc->socket)
        SocketOut(mc->socket, sealed, n);
    // The plain bytes may carry credentials.
    explicit_bzero(mc->sendBuffer, n);
    mc->sendPos = 0;
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_OUT, n + MSG_PERF_HEADER_BYTES);
}

// The encoder's output callback. It may run several times for one message, so it adds up the size
// that LogSent prints; the send functions reset the sum first.
void WriteProc(uintptr_t context, const void* data, uint32_t bytes) {
    auto* mc = reinterpret_cast<MsgConn*>(context);
    mc->encodedBytes += bytes;
    MsgConnWrite(mc, bytes, data);
}

// One line per message that goes out, live or replayed, so that two runs of one session can
// be held against each other. Contents stay out: they may carry credentials.
void LogSent(const MsgConn* mc, uint32_t id) {
    if (!LogIsWritten(LOG_DEBUG))
        return;
    LogMsg(LOG_DEBUG, "Message sent: channel %u, id %u, %u bytes", mc->channelId, id,
           mc->encodedBytes);
}

bool CanSend(const MsgConn* mc) {
    return mc->mode == MSGCONN_MODE_ENCRYPTED && mc->sendEnabled;
}

// Moves the connection to the tail of its queue. Unlinking first keeps it in the list once however
// many messages it sends between two flushes.
void AfterSend(MsgConn* mc) {
    if (!mc->queue)
        return;
    MsgQueue* queue = mc->queue;
    ASSERTMSG(queue->list.LinkOffset() != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    mc->queueLink.Unlink();
    queue->list.LinkTail(mc);
}

// Turns the shared secret into the session key by XOR with the 20 seed bytes that follow the
// 2-byte packet header. Mode and ciphers must be ready before notify runs, since the owner may
// send from inside it.
bool OnServerSeed(MsgConn* mc, const uint8_t* packet, uintptr_t param) {
    const uint8_t* seed = packet + 2;
    for (uint32_t i = 0; i < MSG_KEY_BYTES; ++i)
        mc->key[i] ^= seed[i];
    mc->mode = MSGCONN_MODE_ENCRYPTED;
    MsgCipherInit(&mc->recvCipher, MSG_KEY_BYTES, mc->key);
    // Copied before either cipher has processed a byte, so both start in the same state and then
    // advance separately.
    MsgCipherCopy(&mc->sendCipher, mc->recvCipher);
    // The ciphers hold all that is needed from here on.
    explicit_bzero(mc->key, sizeof(mc->key));
    return mc->notify(param, 0) != 0;
}

// Runs the handshake packets at the start of data; *used tells how many bytes they took.
bool ReceiveHandshake(MsgConn* mc, const uint8_t* data, uint32_t bytes, uintptr_t param,
                      uint32_t* used) {
    uint32_t pos = 0;
    // Ends as soon as a seed packet changes the mode. If a 50-byte piece begins with the 22-byte
    // seed packet, *used becomes 22 and the other 28 bytes are left for the cipher.
    while (mc->mode == MSGCONN_MODE_HANDSHAKE) {
        const uint32_t left = bytes - pos;
        // No partial packet is kept between calls, so a header or body cut short by the end of the
        // piece fails the handshake.
        if (left < 2)
            return false;
        const uint8_t* packet = data + pos;
        const uint32_t kind = packet[0];
        const uint32_t size = packet[1];
        if (size > left || size == 0 || kind > MSGCONN_PACKET_SERVER_REJECT)
            return false;
        switch (kind) {
        case MSGCONN_PACKET_SERVER_SEED:
            if (size != MSGCONN_SEED_PACKET_BYTES)
                return false;
            if (!OnServerSeed(mc, packet, param))
                return false;
            break;
        case MSGCONN_PACKET_SERVER_REJECT: {
            // A refusal needs the 2 header bytes and a 4-byte code to be reported; a shorter one
            // ends the connection without a notification.
            if (size >= MSGCONN_REJECT_PACKET_MIN_BYTES) {
                uint32_t code;
                memcpy(&code, packet + 2, sizeof(code));
                mc->notify(param, code);
            }
            return false;
        }
        default: // a client packet from the server
            return false;
        }
        pos += size;
    }
    *used = pos;
    return true;
}

bool ReceiveEncrypted(MsgConn* mc, const uint8_t* data, uint32_t bytes, uintptr_t param) {
    // The table can be fetched once for the whole piece, since adding definitions to a channel
    // that a connection holds is fatal.
    const MsgRecvTable table = MsgChannelGetRecvTable(mc->channel);
    uint8_t plain[RECV_CHUNK_BYTES];
    bool ok = true;
    for (uint32_t pos = 0; pos < bytes && ok;) {
        // A piece of 5000 bytes is handled as 2048, 2048 and 904.
        const uint32_t n = bytes - pos < RECV_CHUNK_BYTES ? bytes - pos : RECV_CHUNK_BYTES;
        MsgCipherProcess(&mc->recvCipher, n, data + pos, plain);
        MsgReaderSet(&mc->reader, plain, n);
        ok = MsgDecode(&mc->decode, &mc->reader, table, mc->decodeBuffer, mc->decodeBytes, param);
        pos += n;
    }
    // Reached on failure as well, so no deciphered bytes stay on the stack.
    explicit_bzero(plain, sizeof(plain));
    return ok;
}

} // namespace

void MsgConnSetSocketSendProc(MsgConnSocketSendProc proc) {
    s_socketSend.store(proc, std::memory_order_release);
}

// Takes the channel reference first, so an unknown channel fails before anything is allocated. It
// then draws the private key, computes both exchange values, keeps the start of the shared secret
// in key and sends the public value. The connection stays in handshake mode until the seed
// arrives.
MsgConn* MsgConnCreate(CIoSocket* socket, uint32_t channelId, MsgConnNotifyProc notify,
                       uint32_t paramBytes, const void* params, uint32_t seedBytes,
                       const uint8_t* seed) {
    ASSERTMSG(notify, "notify");
    ASSERT(seed || !seedBytes);
    uint32_t largestRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(channelId, nullptr, &largestRecv);
    if (!channel)
        return nullptr;
    // A channel without receive definitions still decodes the id into its buffer.
    const uint32_t decodeBytes = largestRecv < sizeof(uint32_t) ? sizeof(uint32_t) : largestRecv;
    void* block = MemAlloc(sizeof(MsgConn) + decodeBytes, MEM_FLAG_ZERO, MEM_HERE);
    MsgConn* mc = new (block) MsgConn{};
    mc->socket = socket;
    mc->channelId = channelId;
    mc->channel = channel;
    mc->queue = nullptr;
    mc->recvEnabled = 1;
    mc->sendEnabled = 1;
    mc->mode = MSGCONN_MODE_HANDSHAKE;
    mc->notify = notify;
    mc->decodeBytes = decodeBytes;
    mc->decodeBuffer = static_cast<uint8_t*>(block) + sizeof(MsgConn);

    if (seedBytes) {
        // A longer seed is cut at 20 bytes; a shorter one leaves the remaining key bytes zero.
        memcpy(mc->key, seed, seedBytes < MSG_KEY_BYTES ? seedBytes : MSG_KEY_BYTES);
    } else {
        GmEntropyGetBytes(MSG_KEY_BYTES, mc->key);
    }
    CBigNum shared, pub;
    MsgKeyExchange(paramBytes, params, MSG_KEY_BYTES, mc->key, &shared, &pub);
    // The shared secret may have fewer than 20 bytes, and private key bytes must not remain in the
    // rest.
    memset(mc->key, 0, sizeof(mc->key));
    uint32_t sharedBytes = 0;
    const CBigNum::Val* sharedWords = shared.GetData(&sharedBytes);
    // Takes bytes from the low end of the number whatever the host's byte order: byte 5 is bits 8
    // to 15 of word 1.
    for (uint32_t i = 0; i < MSG_KEY_BYTES && i < sharedBytes; ++i)
        mc->key[i] = uint8_t(sharedWords[i / 4] >> (8 * (i % 4)));

    if (socket) {
        uint32_t pubBytes = 0;
        const CBigNum::Val* pubWords = pub.GetData(&pubBytes);
        ASSERT(pubBytes <= MAX_PUBLIC_BYTES);
        uint8_t packet[2 + MAX_PUBLIC_BYTES];
        packet[0] = MSGCONN_PACKET_CLIENT_PUBLIC;
        // The size byte counts the header too, so a 64-byte value gives 66.
        packet[1] = uint8_t(2 + pubBytes);
        for (uint32_t i = 0; i < pubBytes; ++i)
            packet[2 + i] = uint8_t(pubWords[i / 4] >> (8 * (i % 4)));
        // Goes straight to the socket in plain form; FlushBuffer accepts only encrypted mode.
        SocketOut(socket, packet, 2 + pubBytes);
    }
    return mc;
}

void MsgConnDestroy(MsgConn* mc, bool closeSocket, uint32_t playerId) {
    ASSERTMSG(mc, "mc");
    MsgChannelRelease(mc->channel);
    if (mc->socket && closeSocket)
        SocketClose(mc->socket);
    if (playerId)
        MsgPropRemoveConn(mc, playerId);
    // Must be read before the destructor and the wipe, which end the record that holds the size.
    const uint32_t blockBytes = uint32_t(sizeof(MsgConn)) + mc->decodeBytes;
    mc->~MsgConn(); // unlinks from the queue, wipes the ciphers
    // Keys, buffered output and decoded records all go.
    explicit_bzero(mc, blockBytes);
    MemFree(mc);
}

bool MsgConnReceive(MsgConn* mc, const void* data, uint32_t bytes, uintptr_t param) {
    ASSERTMSG(mc, "mc");
    ASSERT(data || !bytes);
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_IN, bytes + MSG_PERF_HEADER_BYTES);
    // Tested after the traffic count, so input that arrives after a failure is still counted.
    if (!mc->recvEnabled)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t used = 0;
    if (mc->mode == MSGCONN_MODE_HANDSHAKE && !ReceiveHandshake(mc, p, bytes, param, &used)) {
        mc->recvEnabled = 0;
        return false;
    }
    // Skipped when the piece ended exactly with the handshake.
    if (used < bytes && !ReceiveEncrypted(mc, p + used, bytes - used, param)) {
        mc->recvEnabled = 0;
        return false;
    }
    return true;
}

void MsgConnSend(MsgConn* mc, uint32_t bytes, const void* record) {
    ASSERTMSG(mc, "mc");
    ASSERTMSG(record, "data");
    ASSERTMSG(bytes >= sizeof(uint32_t), "bytes >= sizeof(dword)");
    // Comes before the lookup, so an id without a definition is fatal only when the message would
    // really be sent.
    if (!CanSend(mc))
        return;
    uint32_t id;
    memcpy(&id, record, sizeof(id));
    const MsgSendDef* def = MsgChannelGetSendDef(mc->channel, id);
    mc->encodedBytes = 0;
    MsgEncode(*def, record, bytes, MsgWriter{WriteProc, reinterpret_cast<uintptr_t>(mc)});
    LogSent(mc, id);
    AfterSend(mc);
}

// The counterpart of MsgConnSend for a message given as one machine word per item, with the id in
// words[0].
void MsgConnSendWords(MsgConn* mc, const uintptr_t* words, uint32_t count) {
    ASSERTMSG(mc, "mc");
    ASSERTMSG(words, "msg");
    ASSERTMSG(count, "count");
    if (!CanSend(mc))
        return;
    // Keeps the conversion to 32 bits below from cutting off part of the id.
    ASSERT(words[0] <= 0xFFFF);
    const MsgSendDef* def = MsgChannelGetSendDef(mc->channel, uint32_t(words[0]));
    mc->encodedBytes = 0;
    MsgEncodeWords(*def, words, count, MsgWriter{WriteProc, reinterpret_cast<uintptr_t>(mc)});
    LogSent(mc, uint32_t(words[0]));
    AfterSend(mc);
}

// Splits data at buffer boundaries without regard to messages. With 1400 bytes pending, a write of
// 200 first adds 60, flushes the full 1460 and leaves 140 in the buffer.
void MsgConnWrite(MsgConn* mc, uint32_t bytes, const void* data) {
    ASSERTMSG(mc, "mc");
    ASSERT(data || !bytes);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (bytes) {
        const uint32_t room = MSGCONN_SEND_BUFFER_BYTES - mc->sendPos;
        const uint32_t take = bytes < room ? bytes : room;
        memcpy(mc->sendBuffer + mc->sendPos, p, take);
        mc->sendPos += take;
        p += take;
        bytes -= take;
        // Flushing at once when full means there is room on the next pass, so the loop always
        // advances.
        if (mc->sendPos == MSGCONN_SEND_BUFFER_BYTES)
            FlushBuffer(mc);
    }
}

void MsgConnFlush(MsgConn* mc) {
    ASSERTMSG(mc, "mc");
    if (mc->sendPos)
        FlushBuffer(mc);
}

void MsgConnSetNagle(MsgConn* mc, bool flag) {
    ASSERTMSG(mc, "mc");
    if (mc->socket)
        SocketSetNagle(mc->socket, flag ? 1 : 0);
}

// Links nothing by itself: the connection joins the queue at its next send, and a link in an
// earlier queue stays until then.
void MsgConnSetQueue(MsgConn* mc, MsgQueue* queue) {
    ASSERTMSG(mc, "mc");
    mc->queue = queue;
}

uint32_t MsgConnGetMode(const MsgConn* mc) {
    ASSERTMSG(mc, "mc");
    return mc->mode;
}

uint32_t MsgConnGetBufferedBytes(const MsgConn* mc) {
    ASSERTMSG(mc, "mc");
    return mc->sendPos;
}

MsgQueue* MsgQueueCreate(uint32_t flushMs) {
    MsgQueue* queue = new MsgQueue;
    queue->flushMs = flushMs;
    // Puts the last flush just over one interval back, so the first message is due at once (-1 ms)
    // and does not wait.
    queue->lastFlush = TimeGetClockMs() - flushMs - 1;
    return queue;
}

void MsgQueueDestroy(MsgQueue* queue) {
    if (!queue)
        return;
    // The connections live on with their queue pointer unchanged, so the owner must give them
    // another queue, or none, before they send again.
    queue->list.UnlinkAll();
    delete queue;
}

void MsgQueueFlush(MsgQueue* queue) {
    ASSERTMSG(queue, "msgQ");
    MsgConn* mc = queue->list.Head();
    // An empty queue leaves lastFlush alone, so after an idle spell the next message is due
    // immediately.
    if (!mc)
        return;
    queue->lastFlush = TimeGetClockMs();
    while (mc) {
        // Read before Unlink, which takes mc out of the chain.
        MsgConn* next = queue->list.Next(mc);
        // A linked connection may have nothing pending, because a full buffer or MsgConnFlush has
        // already sent it.
        if (mc->sendPos)
            FlushBuffer(mc);
        queue->list.Unlink(mc);
        mc = next;
    }
}

float MsgQueueTimeToFlush(MsgQueue* queue) {
    ASSERTMSG(queue, "msgQ");
    if (!queue->list.Head())
        return INFINITY;
    // The unsigned sum wraps and the cast restores the sign, so the result holds when the clock
    // wraps. With an interval of 100, a last flush at 1000 and the time 1130 it is -30 ms.
    const int32_t ms = int32_t(queue->flushMs + queue->lastFlush - TimeGetClockMs());
    return float(ms) * 0.001f;
}

void MsgQueueSetFlushMs(MsgQueue* queue, uint32_t ms) {
    ASSERTMSG(queue, "msgQ");
    queue->flushMs = ms;
}
