// Non-blocking TCP connections. One socket thread, "W9xSock", waits on every socket, sends
// what is queued, receives and hands each socket's connect, data, disconnect and send notices
// to its notify procedure. Nothing here blocks the caller. The calls below go through the OS
// operation table (exe.h), whose notify procedure type SocketNotifyProc they use.
#pragma once

#include "os/exe/exe.h"
#include "os/netaddr.h"

#include <cstdint>

enum : uint32_t {
    SOCKET_NOTIFY_CONNECT_FAILED = 0, // no socket: the object is gone after the call
    SOCKET_NOTIFY_CONNECTED = 1,
    SOCKET_NOTIFY_DISCONNECTED = 2,
    SOCKET_NOTIFY_DATA = 4,
    SOCKET_NOTIFY_SEND = 5,
};

// Bytes a socket holds for its notify procedure; more arrive only as it consumes them.
constexpr uint32_t SOCKET_RECV_BUFFER = 2920;

// Codes 0 and 1.
struct SocketConnectBlock {
    uintptr_t param; // from SocketConnect
    uint32_t zero0;
    uint8_t zero1[24];
    NetAddr peer;       // zeros when the connect failed
    uint32_t firstByte; // the first byte of the initial data, 0 when there was none
};

// Code 4. Bytes not consumed are offered again, at the buffer's start, with the next data.
struct SocketDataBlock {
    uint32_t zero0;
    uint32_t zero1;
    const uint8_t* data;
    uint32_t held;
    uint32_t consumed; // set by the procedure; starts at 0
};

// Code 5.
struct SocketSendBlock {
    uintptr_t param;
    uint32_t zero0;
    const void* data;
    uint32_t bytes;
    uint32_t zero1;
};

// A SocketNotifyProc runs on the socket thread, one call at a time, with no property context
// installed; it must not block. `userWord` is the socket's own word, 0 at first. Returning 0
// asks for the connection to be shut down (codes 1, 4 and 5); the answer to codes 0 and 2 is
// ignored.

// Starts the layer's threads when needed, then a connect to `addr`; the outcome arrives as
// code 0 or 1. May be called from inside a notify procedure (to retry after code 0, say). The
// initial data is sent first once connected. Buffer sizes of 0 keep the system's. Writes the
// socket's key (never 0) and returns 0 when the connect is under way, else the system's error (code
// 0 follows).
uint32_t SocketConnect(uint32_t* key, const NetAddr* addr, SocketNotifyProc proc, uintptr_t param,
                       const void* data, uint32_t bytes, uint32_t sendBufferBytes,
                       uint32_t recvBufferBytes);
// Makes pending connects fail now: the one with `key`, or with key 0 every one of `proc`.
void SocketConnectCancel(SocketNotifyProc proc, uint32_t key);
// 0 when the socket is disconnected; else 1 once the bytes are sent or queued.
uint32_t SocketSend(CIoSocket* socket, const void* data, uint32_t bytes);
// Shuts the connection down both ways; with `post` the disconnect (code 2) follows.
void SocketDisconnect(CIoSocket* socket, uint32_t post);
// Frees a socket that is disconnected or never connected.
void SocketClose(CIoSocket* socket);
void SocketSetNagle(CIoSocket* socket, uint32_t enable);

// Socket objects alive, for leak checks.
uint32_t SocketObjectCount();
