// The session with the authentication server once its socket is open: the enciphered message
// connection on channel 3, the hello, version and language, the session-ready message, the
// keep-alive, the machine report, the chat-filter file exchange and the logged-in state. It
// answers the readiness question of every authentication request and handles the generic
// replies that finish or inform a waiting request. Event thread only; nothing is locked.
#pragma once

#include <cstdint>

class CIoSocket;
struct MsgConn;
struct MsgKeyParams;
struct MsgQueue;

enum : uint32_t {
    AUTH_FLAG_CONNECTING = 1,
    AUTH_FLAG_SYSINFO_SENT = 2,
    AUTH_FLAG_LOGGED_IN = 4,
};

// Application messages of the session.
enum : uint32_t {
    GC_APP_MSG_AUTH_STATUS = 10,       // u32 status of the session-ready message
    GC_APP_MSG_CHAT_FILTER_READY = 51, // no data
};

constexpr uint32_t GC_LANGUAGE_MAX = 10;
constexpr uint32_t GC_CHAT_FILTER_FILE_ID = 10;
constexpr uint32_t GC_CHAT_FILTER_MAX_BYTES = 32768;
constexpr uint32_t GC_MACHINE_FILE_ID = 2;
constexpr uint8_t GC_MACHINE_GUID_STREAM = 1;
constexpr uint32_t GC_GUID_BYTES = 16;
// Tells the server which program build speaks.
constexpr uint32_t GC_BUILD_NUMBER = 41207;

// The machine identifier as stored in the data archive.
struct GcMachineRecord {
    uint8_t guid[GC_GUID_BYTES];
    uint32_t createCount;
    uint32_t nameHash; // case-insensitive hash of the computer name
};
static_assert(sizeof(GcMachineRecord) == 24);

// Channel 3's definitions and handlers, the notify procedure of protocol 3, and the chat-filter
// file opened for reading.
void GcAuthRegister();
void GcAuthUnregister();

int GcAuthNotify(uint32_t code, CIoSocket* socket, uint32_t bytes, const void* data,
                 uintptr_t* slot);
int GcAuthOnConnect(uintptr_t session, uint32_t error);

// 0 with the ready session's value; else NET_PENDING while a session is connecting, or the
// connection layer's idle error.
uint32_t GcAuthCheckReady(uint32_t* session);
uint32_t GcAuthIsReady();
bool GcIsLoggedIn();

// Commands: the readiness error, or 0 when the message went out on the ready session.
uint32_t GcAuthCommand38(uint32_t value);
uint32_t GcAuthCommand17(const char16_t* text);
uint32_t GcSendAuthCommand14(uint32_t value);

void GcSetLanguage(uint32_t language);
uint32_t GcGetLanguage();
void GcAuthLogout(uint32_t value);
// The status of the last session-ready message and 0; -1 and the readiness error when no
// session is ready.
uint32_t GcGetAuthStatus(uint32_t* value);
// NET_PENDING until a chat-filter exchange has ended, then 0.
uint32_t GcGetChatFilterValue();
void GcGetMachineGuid(uint8_t guid[GC_GUID_BYTES]);

// For the requests: the ready session's connection (none when no session is ready) and the
// challenge of its session-ready message.
MsgConn* GcAuthGetConn();
uint32_t GcAuthGetChallenge();
// Sends a message in the word form on the ready session; false when none is ready.
bool GcAuthSendWords(const uintptr_t* words, uint32_t count);
// The ready session stops being ready (the server entry changed); its keep-alive stops.
void GcAuthDropReady();
// Runs after every account reply (message 17), before the session's own part.
using GcAuthRecordProc = void (*)(const void* record);
void GcAuthSetAccountReplyProc(GcAuthRecordProc proc);
// The message queue that the connections attach to (none: no queue).
void GcAuthSetQueue(MsgQueue* queue);
MsgQueue* GcGetMsgQueue();

// Tests: the key-exchange block the sessions use (none restores the built-in one), and a
// fresh module state.
void GcSetKeyParams(const MsgKeyParams* params);
const MsgKeyParams* GcGetKeyParams(uint32_t* bytes);
void GcAuthResetForTest();
