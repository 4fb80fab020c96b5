// The road to an account log-in: the outside log-in library checks e-mail and password against
// a portal account, lists its game accounts and issues a game token for the chosen one, which
// the account log-in request then presents to the authentication server. This module loads the
// library, calls its exports and turns its reports into requests and application messages.
#pragma once

#include <cstdint>

struct EventHdr;
struct PortalNotifyRecord;

// Application message of the library's second-factor request (u32 value).
constexpr uint32_t GC_APP_MSG_SECONDARY_AUTH = 205;
// No data: the library's game token has started the account log-in request here. A recording
// keeps it where the live run's log-in began; a replay, which asks the library nothing, starts
// its log-in request there.
constexpr uint32_t GC_APP_MSG_PORTAL_TOKEN = 206;

// Errors of the log-in flow that the game sees in message 14.
enum : uint32_t {
    GC_PORTAL_ERROR_LOGIN = 242, // the library's error 42
    GC_PORTAL_ERROR_UNKNOWN_NOTIFY = 243,
    GC_PORTAL_ERROR_NO_ACCOUNT = 244,
    GC_PORTAL_ERROR_TOO_MANY_ACCOUNTS = 245,
    GC_PORTAL_ERROR_NOT_LOADED = 248,
    GC_PORTAL_ERROR_NO_ACCOUNT_FAILED = 249,
};

constexpr uint32_t GC_PORTAL_FILE_ID = 376457;
constexpr uint32_t GC_PORTAL_PORT = 7130;
constexpr uint32_t GC_PORTAL_PARAMS_PORT = 6600;

bool GcPortalLoad(const char16_t* option, bool* needElevation);
void GcPortalUnload();
bool GcPortalIsLoaded();
// Shutdown's first step, and the cancellation of a log-in (GcCancelRequests (1)).
void GcPortalStartCleanup();
void GcPortalCancelLogin();

// The account log-in. A null e-mail or password asks for a new game token for the game
// account already chosen. The password goes to the library only.
void GcLogin(const char16_t* email, const char16_t* password, const char16_t* characterName,
             const char16_t* secondName);
void GcSetAccountEmail(const char16_t* name);
void GcPortalGetGameAccounts(const char16_t* const** list, uint32_t* count);
void GcPortalLoginSecondaryAuth(const char16_t* answer, uint32_t value);
void GcPortalNotifyProc(uint32_t code, uintptr_t param, const PortalNotifyRecord* record);
// The handler of the application-message event for GC_APP_MSG_PORTAL_TOKEN.
void GcPortalAppMessage(const EventHdr* hdr, const void* data);

// The language tag passed with a log-in (none for an unknown language).
const char* GcPortalLanguageTag(uint32_t language);
