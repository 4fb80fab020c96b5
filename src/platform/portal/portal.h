// Stand-in for the outside log-in library. The real library is a Windows module kept in the
// data archive; it cannot be loaded here, and downloaded code is never loaded unchecked. This
// stand-in offers the same twelve exports by name and answers from a local test portal set
// up in memory (the accounts that tests or a local configuration give it); with none, every
// log-in fails cleanly with the library's "portal unreachable" error.
#pragma once

#include <cstdint>

enum : uint32_t {
    PORTAL_NOTIFY_LOGIN = 0,
    PORTAL_NOTIFY_SECONDARY_AUTH = 1,
    PORTAL_NOTIFY_GAME_TOKEN = 2,
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4,
    PORTAL_NOTIFY_MIGRATE_ACCOUNT = 5,
    PORTAL_NOTIFY_IGNORED = 6,
    PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE = 7,
    PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE = 8,
    PORTAL_NOTIFY_AUTH_PORTAL_ID = 9,
    PORTAL_NOTIFY_REGISTER_PHONE = 10,
    PORTAL_NOTIFY_AUTHZ_REQUEST = 11,
    PORTAL_NOTIFY_GRANT_AUTHZ = 12,
    PORTAL_NOTIFY_DENY_AUTHZ = 13,
    PORTAL_NOTIFY_WHITELIST_IP = 14,
    PORTAL_NOTIFY_PRESENCE_WHISPER = 15,
    PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK = 16,
};

// Errors of the stand-in (the client reports 42 as 242).
enum : uint16_t {
    PORTAL_ERROR_UNREACHABLE = 42,
    PORTAL_ERROR_BAD_CREDENTIALS = 3,
    PORTAL_ERROR_NOT_LOGGED_IN = 5,
    PORTAL_ERROR_NO_SUCH_ACCOUNT = 6,
};

// What the library hands its notify procedure. In-process only.
struct PortalNotifyRecord {
    uint16_t error;
    uint16_t status[3];
    uint8_t token[16];               // PORTAL_NOTIFY_GAME_TOKEN; code 1: a u32 in the first 4
    const char16_t* const* accounts; // PORTAL_NOTIFY_GAME_ACCOUNTS
    uint32_t accountCount;
};

struct PortalGameAccountList {
    uint16_t status[4];
    const char16_t* const* accounts;
    uint32_t count;
};

using PortalNotifyProc = void (*)(uint32_t code, uintptr_t param, const PortalNotifyRecord* rec);

// The exports, in the order the client resolves them.
using PortalInitializeFn = uint32_t (*)(uint32_t port);
using PortalInitializeWithParamsFn = uint32_t (*)(uint32_t programId, uint32_t zero,
                                                  const void* addr, uint32_t port,
                                                  const char16_t* productId);
using PortalStartCleanupFn = void (*)();
using PortalDestroyFn = void (*)();
using PortalRegisterNotifyFn = void (*)(PortalNotifyProc proc, uintptr_t param);
using PortalLoginFn = void (*)(const char16_t* email, const char16_t* password,
                               const char* language);
using PortalLoginSecondaryAuthFn = void (*)(const char16_t* answer, uint32_t value);
using PortalGetUserIdFn = const uint8_t* (*)();
using PortalListGameAccountsFn = void (*)(const char16_t* productId);
using PortalRequestGameTokenFn = void (*)(const char16_t* productId, const char16_t* account);
using PortalCancelLoginFn = void (*)();
using PortalGetGameAccountListFn = void (*)(PortalGameAccountList* list);

constexpr uint32_t PORTAL_EXPORTS = 12;
extern const char* const PORTAL_EXPORT_NAMES[PORTAL_EXPORTS];

// The module: opened by path (the stand-in answers for any path), exports by name.
struct PortalModule;
PortalModule* PortalModuleOpen(const char16_t* path, uint32_t* error);
void* PortalModuleSymbol(PortalModule* module, const char* name);
// False with a system error code when the module cannot be freed.
bool PortalModuleClose(PortalModule* module, uint32_t* error);

// The local test portal: one portal account with its password and game accounts. The
// password is kept only as a SHA-1 digest of its UTF-16 units.
struct PortalTestAccount {
    const char16_t* email;
    const char16_t* password;
    uint8_t userId[16];
    const char16_t* const* gameAccounts;
    uint32_t gameAccountCount;
    bool secondaryAuth; // asks for a second factor before the account list
};
// Replaces the portal's accounts (none: no portal, every log-in fails unreachable).
void PortalStandInConfigure(const PortalTestAccount* accounts, uint32_t count);
// Replaces them with one account whose password is given as its SHA-1 digest (the account's
// password field is not read): a local configuration need not hold the password itself.
void PortalStandInConfigureDigest(const PortalTestAccount* account, const uint8_t digest[20]);
// The token the stand-in issues for a game account (a digest of user id and account name).
void PortalStandInToken(const uint8_t userId[16], const char16_t* account, uint8_t token[16]);
