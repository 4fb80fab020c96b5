/*
 * An in-process portal that answers logins, account lists and game-token requests from a
 * configured table of accounts. A caller opens the module, looks up functions by name, registers a
 * notify procedure and then calls them; login, list and token results arrive through that
 * procedure before the call returns. The login state is two indices into the account table, at
 * most one of them set, so replacing the table resets both. All state is static and unlocked,
 * shared by everyone who opens the module.
 */
#include "platform/portal/portal.h"

#include <cstring>
#include <string.h>
#include <string>
#include <vector>

#include "base/crypt/crypt.h"
#include "base/rtl/str.h"

struct PortalModule {
    int opened;
};

namespace {

constexpr uint32_t SHA1_BYTES = 20;

struct Account {
    std::u16string email;
    uint8_t passwordDigest[SHA1_BYTES];
    uint8_t userId[16];
    std::vector<std::u16string> gameAccounts;
    // Pointers into the strings of gameAccounts, handed out as a plain array; they hold only while
    // those strings stay put.
    std::vector<const char16_t*> names;
    bool secondaryAuth;
};

std::vector<Account> s_accounts;
PortalModule s_module;
PortalNotifyProc s_notify;
uintptr_t s_notifyParam;
int s_loggedIn = -1; // index into s_accounts
int s_awaiting = -1; // logged in but waiting for the second factor
const uint8_t ZERO_ID[16] = {};

// Null digests like empty text. The length is in bytes, so 8 characters give 16.
void Digest(const char16_t* text, uint8_t out[SHA1_BYTES]) {
    const char16_t* t = text ? text : u"";
    CryptDigest(0, out, StrLen(t) * sizeof(char16_t), t);
}

// The record lives on the sender's stack, so the receiver must copy what it wants to keep. With no
// procedure registered the result is dropped.
void Notify(uint32_t code, PortalNotifyRecord* rec) {
    if (s_notify)
        s_notify(code, s_notifyParam, rec);
}

void NotifyError(uint32_t code, uint16_t error) {
    PortalNotifyRecord rec{};
    rec.error = error;
    Notify(code, &rec);
}

uint32_t Initialize(uint32_t) {
    return 0;
}
uint32_t InitializeWithParams(uint32_t, uint32_t, const void*, uint32_t, const char16_t*) {
    return 0;
}
void StartCleanup() {
    s_loggedIn = s_awaiting = -1;
}
// Also forgets the notify procedure, which StartCleanup keeps; the configured accounts survive
// both.
void Destroy() {
    s_notify = nullptr;
    s_notifyParam = 0;
    s_loggedIn = s_awaiting = -1;
}
void RegisterNotify(PortalNotifyProc proc, uintptr_t param) {
    s_notify = proc;
    s_notifyParam = param;
}

// Any earlier login is dropped first, so a failed attempt also logs out. An empty account table
// counts as an unreachable service rather than as bad credentials.
void Login(const char16_t* email, const char16_t* password, const char*) {
    s_loggedIn = s_awaiting = -1;
    if (s_accounts.empty()) {
        NotifyError(PORTAL_NOTIFY_LOGIN, PORTAL_ERROR_UNREACHABLE);
        return;
    }
    uint8_t digest[SHA1_BYTES];
    Digest(password, digest);
    for (size_t i = 0; i < s_accounts.size(); ++i) {
        const Account& a = s_accounts[i];
        if (StrCmpI(a.email.c_str(), email ? email : u"", STR_NO_LIMIT))
            continue;
        const bool match = !memcmp(a.passwordDigest, digest, SHA1_BYTES);
        explicit_bzero(digest, sizeof(digest));
        // The first account with this e-mail decides: a wrong password ends the search, and a
        // later duplicate is never tried.
        if (!match)
            break;
        if (a.secondaryAuth) {
            // State is set before the notification, so a receiver may call LoginSecondaryAuth from
            // inside it. s_loggedIn stays -1 until then, and the other calls still see no login.
            s_awaiting = int(i);
            PortalNotifyRecord rec{};
            // The second-factor notice carries a 32-bit 1 in the first four token bytes; the rest
            // stay zero.
            const uint32_t value = 1;
            memcpy(rec.token, &value, sizeof(value));
            Notify(PORTAL_NOTIFY_SECONDARY_AUTH, &rec);
            return;
        }
        s_loggedIn = int(i);
        NotifyError(PORTAL_NOTIFY_LOGIN, 0);
        return;
    }
    explicit_bzero(digest, sizeof(digest));
    NotifyError(PORTAL_NOTIFY_LOGIN, PORTAL_ERROR_BAD_CREDENTIALS);
}

// Either outcome ends the wait, so after an empty answer the caller must go through Login again;
// another answer alone gets PORTAL_ERROR_NOT_LOGGED_IN.
void LoginSecondaryAuth(const char16_t* answer, uint32_t) {
    if (s_awaiting < 0) {
        NotifyError(PORTAL_NOTIFY_LOGIN, PORTAL_ERROR_NOT_LOGGED_IN);
        return;
    }
    if (!answer || !answer[0]) {
        s_awaiting = -1;
        NotifyError(PORTAL_NOTIFY_LOGIN, PORTAL_ERROR_BAD_CREDENTIALS);
        return;
    }
    s_loggedIn = s_awaiting;
    s_awaiting = -1;
    NotifyError(PORTAL_NOTIFY_LOGIN, 0);
}

// Never null: without a completed login it points to sixteen zero bytes. The pointer for a
// logged-in account refers into s_accounts and goes stale when the accounts are configured again.
const uint8_t* GetUserId() {
    return s_loggedIn >= 0 ? s_accounts[size_t(s_loggedIn)].userId : ZERO_ID;
}

void ListGameAccounts(const char16_t*) {
    PortalNotifyRecord rec{};
    if (s_loggedIn < 0) {
        rec.error = PORTAL_ERROR_NOT_LOGGED_IN;
    } else {
        const Account& a = s_accounts[size_t(s_loggedIn)];
        rec.accounts = a.names.data();
        rec.accountCount = uint32_t(a.names.size());
    }
    Notify(PORTAL_NOTIFY_GAME_ACCOUNTS, &rec);
}

// Only names listed under the logged-in account get a token. A null or unlisted name is answered
// with PORTAL_ERROR_NO_SUCH_ACCOUNT.
void RequestGameToken(const char16_t*, const char16_t* account) {
    if (s_loggedIn < 0) {
        NotifyError(PORTAL_NOTIFY_GAME_TOKEN, PORTAL_ERROR_NOT_LOGGED_IN);
        return;
    }
    const Account& a = s_accounts[size_t(s_loggedIn)];
    for (const std::u16string& name : a.gameAccounts) {
        if (account && !StrCmpI(name.c_str(), account, STR_NO_LIMIT)) {
            PortalNotifyRecord rec{};
            // The token is made from the configured spelling of the name, not the caller's, so a
            // request differing only in case yields the same token.
            PortalStandInToken(a.userId, name.c_str(), rec.token);
            Notify(PORTAL_NOTIFY_GAME_TOKEN, &rec);
            // The receiver has had its chance to copy the token; wipe it from the stack.
            explicit_bzero(rec.token, sizeof(rec.token));
            return;
        }
    }
    NotifyError(PORTAL_NOTIFY_GAME_TOKEN, PORTAL_ERROR_NO_SUCH_ACCOUNT);
}

void CancelLogin() {
    s_loggedIn = s_awaiting = -1;
}

// Answers directly, without a notification. The array still belongs to the account table and must
// not be freed; without a login the list is empty.
void GetGameAccountList(PortalGameAccountList* list) {
    *list = PortalGameAccountList{};
    if (s_loggedIn >= 0) {
        const Account& a = s_accounts[size_t(s_loggedIn)];
        list->accounts = a.names.data();
        list->count = uint32_t(a.names.size());
    }
}

struct Export {
    const char* name;
    void* proc;
};
// The signatures are lost in the cast to void*, so a caller must cast each pointer back to the
// exact type of its function. Names here must match PORTAL_EXPORT_NAMES.
const Export EXPORTS[PORTAL_EXPORTS] = {
    {"PortalInitialize", reinterpret_cast<void*>(Initialize)},
    {"PortalInitializeWithParams", reinterpret_cast<void*>(InitializeWithParams)},
    {"PortalStartCleanup", reinterpret_cast<void*>(StartCleanup)},
    {"PortalDestroy", reinterpret_cast<void*>(Destroy)},
    {"PortalRegisterNotify", reinterpret_cast<void*>(RegisterNotify)},
    {"PortalLogin", reinterpret_cast<void*>(Login)},
    {"PortalLoginSecondaryAuth", reinterpret_cast<void*>(LoginSecondaryAuth)},
    {"PortalGetUserId", reinterpret_cast<void*>(GetUserId)},
    {"PortalListGameAccounts", reinterpret_cast<void*>(ListGameAccounts)},
    {"PortalRequestGameToken", reinterpret_cast<void*>(RequestGameToken)},
    {"PortalCancelLogin", reinterpret_cast<void*>(CancelLogin)},
    {"PortalGetGameAccountList", reinterpret_cast<void*>(GetGameAccountList)},
};

} // namespace

const char* const PORTAL_EXPORT_NAMES[PORTAL_EXPORTS] = {
    "PortalInitialize",         "PortalInitializeWithParams",
    "PortalStartCleanup",       "PortalDestroy",
    "PortalRegisterNotify",     "PortalLogin",
    "PortalLoginSecondaryAuth", "PortalGetUserId",
    "PortalListGameAccounts",   "PortalRequestGameToken",
    "PortalCancelLogin",        "PortalGetGameAccountList",
};

// There is one module, and opening it again only raises its count; the path is ignored and opening
// cannot fail.
PortalModule* PortalModuleOpen(const char16_t*, uint32_t* error) {
    if (error)
        *error = 0;
    ++s_module.opened;
    return &s_module;
}

void* PortalModuleSymbol(PortalModule* module, const char* name) {
    if (module != &s_module || !name)
        return nullptr;
    for (const Export& e : EXPORTS) {
        if (!strcmp(e.name, name))
            return e.proc;
    }
    return nullptr;
}

// Each successful close undoes one open; a foreign pointer or a close too many fails. Reaching
// zero clears neither the login nor the notify procedure.
bool PortalModuleClose(PortalModule* module, uint32_t* error) {
    if (module != &s_module || s_module.opened <= 0) {
        if (error)
            *error = 6; // an invalid handle
        return false;
    }
    --s_module.opened;
    return true;
}

// Replaces the whole table, copying texts and ids so the caller's array may go away afterwards. A
// count of 0 leaves it empty, which makes Login report PORTAL_ERROR_UNREACHABLE.
void PortalStandInConfigure(const PortalTestAccount* accounts, uint32_t count) {
    for (Account& a : s_accounts)
        explicit_bzero(a.passwordDigest, sizeof(a.passwordDigest));
    s_accounts.clear();
    s_loggedIn = s_awaiting = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const PortalTestAccount& in = accounts[i];
        Account a;
        a.email = in.email ? in.email : u"";
        Digest(in.password, a.passwordDigest);
        memcpy(a.userId, in.userId, 16);
        for (uint32_t n = 0; n < in.gameAccountCount; ++n)
            a.gameAccounts.emplace_back(in.gameAccounts[n]);
        a.secondaryAuth = in.secondaryAuth;
        s_accounts.push_back(std::move(a));
    }
    // The pointers are taken in a second pass, once no more strings are added: growing
    // gameAccounts moves its strings, and a short string keeps its characters inside itself.
    for (Account& a : s_accounts) {
        for (const std::u16string& name : a.gameAccounts)
            a.names.push_back(name.c_str());
    }
}

// For a password known only by its digest. The null password first gets the digest of empty text,
// which the given one then overwrites.
void PortalStandInConfigureDigest(const PortalTestAccount* account, const uint8_t digest[20]) {
    PortalTestAccount copy = *account;
    copy.password = nullptr;
    PortalStandInConfigure(&copy, 1);
    memcpy(s_accounts[0].passwordDigest, digest, SHA1_BYTES);
}

// The same user id and name give the same token: the first 16 of the 20 digest bytes over the id
// followed by the name.
void PortalStandInToken(const uint8_t userId[16], const char16_t* account, uint8_t token[16]) {
    uint8_t block[16 + 2 * 64] = {};
    memcpy(block, userId, 16);
    const uint32_t chars = account ? StrLen(account) : 0;
    // Names are cut at 64 characters to fit the block, so longer ones that share their first 64
    // get equal tokens.
    const uint32_t n = chars < 64 ? chars : 64;
    memcpy(block + 16, account, n * sizeof(char16_t));
    uint8_t digest[SHA1_BYTES];
    // Only the filled part is digested: a name of 5 characters gives 16 + 10 = 26 bytes.
    CryptDigest(0, digest, 16 + n * uint32_t(sizeof(char16_t)), block);
    memcpy(token, digest, 16);
    explicit_bzero(digest, sizeof(digest));
}
