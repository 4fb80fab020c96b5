// Server connections of the transaction layer: the authentication server's connection (found
// from the command line or by a name look-up, with retries and a cached last good address) and
// the game server's. Socket and look-up events arrive on the OS layer's threads and are handed
// to the event context's thread as application messages, where each connection's events go to
// the notify procedure of its protocol.
#pragma once

#include <cstdint>

#include "os/netaddr.h"

class CIoSocket;
struct EventHdr;

// Application messages of the connection layer (the data of 6, 7 and 8 opens with the u32
// connection id).
enum : uint32_t {
    GC_APP_MSG_CONNECT_FAILED = 4, // data: u32 protocol
    GC_APP_MSG_CONNECTED = 5,      // data: GcConnectedRecord
    GC_APP_MSG_ERROR = 6,
    GC_APP_MSG_CLOSED = 7,
    GC_APP_MSG_DATA = 8, // then the received bytes
    GC_APP_MSG_LOOKUP_DONE = 9,
};

// Codes of a protocol's notify procedure.
enum : uint32_t {
    GC_NOTIFY_CONNECT_FAILED = 0,
    GC_NOTIFY_CONNECTED = 1,
    GC_NOTIFY_ERROR = 2,
    GC_NOTIFY_CLOSED = 3,
    GC_NOTIFY_DATA = 4,
};

constexpr uint32_t GC_AUTH_DEFAULT_PORT = 7130;
constexpr uint32_t GC_AUTH_CONNECT_HEADER_BYTES = 16;
constexpr uint32_t GC_AUTH_CONNECT_WORD = 0x000C0400;
constexpr uint32_t GC_CONN_BUFFER_BYTES = 65535;
// The cached authentication address is forgotten after 12 hours.
constexpr uint32_t GC_AUTH_ADDR_MAX_AGE_SECONDS = 43199;

class GcConnRecord;

// The data of message 5. The seed of the message connection's key exchange is drawn when the
// socket connects and travels in the message: a replay of a recording takes it from there and
// so deciphers the recorded server bytes. A recording therefore holds the session's keys (its
// file is the user's alone).
struct GcConnectedRecord {
    uintptr_t socket; // CIoSocket*; 0 as posted (and recorded) and in a replay
    uintptr_t record; // GcConnRecord*; 0 as posted (and recorded) and in a replay
    NetAddr addr;
    uint32_t protocol;
    uint32_t connId;
    uint8_t seed[20];
};

// (code, socket, bytes, data, the connection's slot, owned by the procedure) -> 0 to disconnect
// (codes 1 and 4).
using GcNotifyProc = int (*)(uint32_t code, CIoSocket* socket, uint32_t bytes, const void* data,
                             uintptr_t* slot);
// The session layers install theirs: the authentication session for protocol 3, the game
// connection for 0. An unset procedure refuses every connection.
void GcConnSetNotifyProc(uint32_t protocol, GcNotifyProc proc);

void GcConnInitialize(uint32_t port);
// A server given on the command line: "host[:port]". False when the text is not an address.
bool GcSetAuthServer(const char16_t* text);
// Chooses the server entry and makes sure a connection or look-up is under way (none while
// replaying); true when the entry changed.
bool GcConnAuthConnect(int dnsIndex, const NetAddr& cachedAddr);
void GcConnGameConnect(uint32_t protocol, const NetAddr& addr, const void* data, uint32_t bytes);
// Disconnects or cancels every connection of the protocol.
void GcConnClose(uint32_t protocol);
// NET_PENDING while a look-up or the authentication connect is under way, and always while
// replaying; else 58 with known addresses, 26 without.
uint32_t GcConnIdleError();

// The handler of the application-message event for codes 4 to 9.
void GcConnAppMessage(const EventHdr* hdr, const void* data);

// Shutdown, in order: GcConnDisconnectAll, GcConnShutdown, GcConnShutdownDispatch,
// GcConnWaitIdle.
void GcConnDisconnectAll();
void GcConnShutdown();
void GcConnShutdownDispatch();
void GcConnWaitIdle();

// The last good authentication address, kept in the data archive (file 2, stream 2).
NetAddr GcGetCachedAuthAddr();
void GcSaveAuthAddr(const NetAddr& addr);

// The event layer as the connections use it; tests install their own (kept by pointer; null
// restores).
// Only tests install their own. The default, `DEFAULT_EVENT_PROCS` in `gcconn.cpp`, calls the real
// services.
struct GcConnEventProcs {
    // To the context of GcConnInitialize, from any thread.
    bool (*post)(uint32_t code, const void* data, uint32_t bytes);
    // To the calling thread's context.
    bool (*postActive)(uint32_t code, const void* data, uint32_t bytes);
    bool (*isPlayback)();
};
void GcConnEventInstall(const GcConnEventProcs* procs);
// True while the event context replays a recording: then no connection starts, and what the
// servers said comes from the recording.
bool GcConnIsPlayback();

// Tests: forgets the address list, the cache and the entry choice.
void GcConnResetForTest();
