// What the client knows of the logged-in account, the account log-in request that fills it,
// and the transaction layer's start and stop. The log-in request presents the portal user id
// and the game token to the authentication server; the answers are kept in the request until
// it completes and then become the account state that the windows read. Results reach the game
// as application messages on the context that started the layer. Event thread only.
#pragma once

#include <cstdint>

#include "os/netaddr.h"
#include "base/rtl/array.h"

// Application messages of the account.
enum : uint32_t {
    GC_APP_MSG_LOGIN = 14,          // GcLoginResult
    GC_APP_MSG_EMAIL_STATUS = 15,   // u32
    GC_APP_MSG_AUTH_DATA = 21,      // u32 error of the upload
    GC_APP_MSG_ACCESS_CHANGED = 26, // no data
    GC_APP_MSG_TEXT_NOTICE = 45,    // {value, name (20), text}
    GC_APP_MSG_RECORD_ADDED = 48,   // 16-byte id
    GC_APP_MSG_RECORD_COUNT = 50,   // u32
};

constexpr uint32_t GC_ACCOUNT_NAME_CHARS = 64;
constexpr uint32_t GC_CHAR_NAME_CHARS = 20;
constexpr uint32_t GC_AUTH_DATA_MAX_BYTES = 2048;
// Lists the server fills one message at a time; an account has far fewer of each. Past the
// limit an entry is refused with a log line.
constexpr uint32_t GC_MAX_CHARACTERS = 256;
constexpr uint32_t GC_MAX_ACCOUNT_RECORDS = 1024;
constexpr uint32_t GC_AUTH_DATA_PIECE_BYTES = 512;
constexpr uint32_t GC_TRANS_KIND_LOGIN = 0x80000001;
constexpr uint32_t GC_TRANS_KIND_AUTH_DATA = 0x80000007;
constexpr uint32_t GC_TERRITORY_KEEP = 0xFFFFFFFD; // -3
constexpr uint32_t GC_MAIL_VALIDATION_REJECTED = 2;
constexpr uint32_t GC_MAIL_VALIDATION_RETURNED = 3;

struct GcCharacter {
    uint32_t status; // 3600 once a deletion succeeded
    uint32_t dataBytes;
    uint8_t id[16];
    char16_t name[GC_CHAR_NAME_CHARS];
    uint8_t data[64];
    uint32_t listValue;
};
static_assert(sizeof(GcCharacter) == 132);

struct GcAccountRecord {
    uint8_t id[16];
    uint32_t value;
    char16_t firstName[GC_CHAR_NAME_CHARS];
    char16_t secondName[GC_CHAR_NAME_CHARS];
    uint64_t fileTime;
    char16_t text[256];
};

struct GcAccountValue {
    uint16_t id;
    uint16_t value;
};
static_assert(sizeof(GcAccountValue) == 4);

// The data of message 14.
struct GcLoginResult {
    uint32_t error;
    char16_t accountName[GC_ACCOUNT_NAME_CHARS];
    char16_t characterName[GC_CHAR_NAME_CHARS];
    char16_t secondName[GC_CHAR_NAME_CHARS];
    NetAddr addr; // from a finishing message 8
    uint32_t homeTerritory;
    uint16_t portalStatus[4]; // the log-in library's failures only
    uint32_t emailStatus;
    uint32_t secondValue;
    uint32_t accountInfo;
    uint8_t gameEntryValue[16];
    uint8_t characterId[16];
    uint32_t reserved;
    uint64_t accessA;
    uint64_t accessB;
    uint32_t byteValue;
    uint32_t accountCount;
    uint32_t values27[2];
    uint32_t has34;
    uint8_t bytes34[12];
};
static_assert(sizeof(GcLoginResult) == 344);
static_assert(offsetof(GcLoginResult, addr) == 212);
static_assert(offsetof(GcLoginResult, portalStatus) == 240);
static_assert(offsetof(GcLoginResult, gameEntryValue) == 260);
static_assert(offsetof(GcLoginResult, accessA) == 296);
static_assert(offsetof(GcLoginResult, values27) == 320);
static_assert(offsetof(GcLoginResult, bytes34) == 332);

// Start and stop of the transaction layer.
bool GcInitialize(uint32_t port);
void GcShutdown();
void GcSetQueueFlushMs(uint32_t ms);

// The account log-in request, made when the log-in library has issued a game token.
void GcAccountLoginCreate(const uint8_t userId[16], const uint8_t token[16], bool noCharacter,
                          const char16_t* characterName);
// Posts message 14 with only an error, the log-in library's status words and the account name.
void GcPostLoginFailure(uint32_t error, const uint16_t status[4]);

void GcLogout();
void GcCancelRequests(uint32_t kind);
bool GcIsCharacterLoggedIn();
void GcGetAccountName(char16_t* buffer, uint32_t count);
bool GcGetCharacter(uint32_t index, GcCharacter* entry);
void GcFindCharacter(const char16_t* name, GcCharacter* entry);
bool GcGetFriendInfo(const uint8_t id[16], GcAccountRecord* info);
uint64_t GcGetAccountAccessA(uint32_t expanded);
uint64_t GcGetAccountAccessB(uint32_t expanded);
uint32_t GcGetHomeTerritory();
uint32_t GcGetTerritory();
void GcSetTerritory(uint32_t territory);
uint16_t GcGetAccountValue(uint16_t id);
uint32_t GcGetAccountInfoWord();
uint32_t GcGetAccountCount();
void GcIncAccountCount();
float GcGetServerCpu();
void GcSetServerCpu(float fraction);
// The account data blob; false (and empty) while it is unknown: a server may end the log-in
// without sending it, or send it for no waiting request.
bool GcGetAuthData(CArray<uint8_t>* data);
bool GcStoreAuthData(uint32_t bytes, const void* data);

// Shared with the other requests.
const char16_t* GcGetCurrentCharacterName();
void GcSetCurrentCharacter(const char16_t* name, const uint8_t id[16]);
void GcGetCurrentCharacterId(uint8_t id[16]);
void GcSetCurrentCharacterId(const uint8_t id[16]);
void GcClearCurrentCharacter();
void GcGetGameEntryValue(uint8_t value[16]);
const char16_t* GcGetSecondName();
void GcSetSecondName(const char16_t* name);
void GcSetLoginEmail(const char16_t* email);
uint32_t GcGetEmailStatus();
void GcSetAccountName(const char16_t* name);
// The entry of that name, appended zeroed with the name when absent.
GcCharacter* GcCharacterFindOrAdd(const char16_t* name);

// Installs the account's handlers of channel 3 (GcInitialize does).
void GcAccountInstallHandlers();
// Makes the transactions ask the sessions (GcInitialize does).
void GcInstallTransServices();

// Tests: a fresh module state.
void GcAccountResetForTest();
