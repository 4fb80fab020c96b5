// The connection to a game server: at most one, opened by the game-travel request with a
// 64-byte connect header that presents the account and the character, kept while the game
// runs, and closed in order (a leave message, then a grace period for the server to close
// first). Its error word is the readiness check of the game protocol. Event thread only.
#pragma once

#include <cstdint>

#include "os/netaddr.h"

class CIoSocket;
struct MsgConn;

// Application messages of the game connection.
enum : uint32_t {
    GC_APP_MSG_GAME_TRAVEL = 30,     // GcTravelResult
    GC_APP_MSG_GAME_CONN_ERROR = 31, // u32 error
    GC_APP_MSG_NOTICE = 46,          // GcNotice
    GC_APP_MSG_PING_SAMPLE = 162,    // no data
};

enum : uint32_t {
    GC_GAME_ERROR_CLOSED = 1, // closed by the client
};

constexpr uint32_t GC_GAME_CONNECT_WORD = 0x000C0500;
constexpr uint32_t GC_GAME_CONNECT_HEADER_BYTES = 64;
constexpr uint32_t GC_TRANS_KIND_TRAVEL = 0xC0000010;
constexpr uint32_t GC_PING_SAMPLES = 10;
constexpr uint32_t GC_PING_MAX_MS = 5000;
constexpr float GC_GAME_CLOSE_SECONDS = 4.0f;

struct GcGameConnectHeader {
    uint32_t word; // GC_GAME_CONNECT_WORD
    uint32_t build;
    uint32_t programId;
    uint32_t arg1;
    uint32_t arg2;
    uint32_t arg4;
    uint8_t gameEntryValue[16];
    uint8_t characterId[16];
    uint32_t arg5;
    uint32_t arg6;
};
static_assert(sizeof(GcGameConnectHeader) == GC_GAME_CONNECT_HEADER_BYTES);

// The data of message 30.
struct GcTravelResult {
    uint32_t error;
    uint32_t first;
    uint32_t second;
    NetAddr addr;
    uint32_t fourth;
    uint32_t fifth;
    uint32_t sixth;
};
static_assert(sizeof(GcTravelResult) == 48);

// The data of message 46 (also posted by the log-in server's notices).
struct GcNotice {
    uint32_t value1;
    uint32_t value2;
    char16_t text1[512];
    char16_t text2[512];
};
static_assert(sizeof(GcNotice) == 2056);

void GcGameRegister();
void GcGameUnregister();

void GcGameTravel(uint32_t first, uint32_t second, const NetAddr& addr, uint32_t fourth,
                  uint32_t fifth, uint32_t sixth);
void GcGameConnect(uint32_t transId, const NetAddr& addr, uint32_t bytes, const void* header);
int GcGameNotify(uint32_t code, CIoSocket* socket, uint32_t bytes, const void* data,
                 uintptr_t* slot);
int GcGameOnConnect(uintptr_t param, uint32_t error);
void GcDisconnectGame();
// The same, for a fault the client found in what the server sent: the connection's error,
// which the end of the game reports, is `error` instead of a close by the client.
void GcEndGame(uint32_t error);
MsgConn* GcGetGameConn();
uint32_t GcGameError();
bool GcIsGameConnecting();
void GcGetPing(uint32_t* last, uint32_t* average);

// What the connection needs of higher layers: the renderer's frame-time counter (counter 4
// over period 3) and the agent layer's movement-track sink. The assembly installs them; until
// then, and after null is installed, the counter reads 0 and there is no sink, each logged once.
// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default,
// `NULL_SERVICES` in `gcgame.cpp`, fails each call and logs once.
struct GcGameServices {
    uint32_t (*perfCounter)();
    void (*trackSink)(MsgConn* conn);
};
void GcGameInstall(const GcGameServices* services);

void GcGameResetForTest();
