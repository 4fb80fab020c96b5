/*
 * Drives the account log-in as a chain of calls into a loaded library and the reports it sends
 * back. GcPortalLoad has to fill the function table first; GcLogin then stores the character and
 * asks for a log-in, and GcPortalNotifyProc takes each further step: list the game accounts,
 * request a token for a single one, create the account log-in request. A failed step ends the
 * chain with a posted log-in result. During playback the library calls of the log-in are only
 * noted in s_replayAsked, and GcPortalAppMessage creates the request when the recorded token
 * message arrives.
 */
#include "net/cli/gcportal.h"

#include <cstring>

#include "os/netaddr.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "event/event.h"
#include "platform/portal/portal.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcconn.h"
#include "net/cli/gcevent.h"
#include "net/cli/gctrans.h"

namespace {

// GcPortalLoad fills this as a plain array of pointers, so the fields must stay in the order of
// PORTAL_EXPORT_NAMES. The size check below catches an added or missing field, but not two swapped
// ones.
struct Exports {
    PortalInitializeFn initialize;
    PortalInitializeWithParamsFn initializeWithParams;
    PortalStartCleanupFn startCleanup;
    PortalDestroyFn destroy;
    PortalRegisterNotifyFn registerNotify;
    PortalLoginFn login;
    PortalLoginSecondaryAuthFn loginSecondaryAuth;
    PortalGetUserIdFn getUserId;
    PortalListGameAccountsFn listGameAccounts;
    PortalRequestGameTokenFn requestGameToken;
    PortalCancelLoginFn cancelLogin;
    PortalGetGameAccountListFn getGameAccountList;
};
static_assert(sizeof(Exports) == PORTAL_EXPORTS * sizeof(void*));

PortalModule* s_portalModule;
// Set only once every export is found. The module can be open while this is false, and the entry
// points then leave the table alone.
bool s_resolved;
Exports s_portal;
char16_t s_portalPath[260] = u"ZeDuzuzAzodaz.dll";
// This name and the flag below wait here from GcLogin until the token report, which carries
// neither.
char16_t s_loginCharName[GC_CHAR_NAME_CHARS];
bool s_loginNoChar;
// The game account that token requests name; set from the account report or by GcSetAccountEmail,
// and reused when GcLogin gets no password.
char16_t s_gameAccountName[GC_ACCOUNT_NAME_CHARS];

// Indexed by the language number, so the order matters: 3 gives "de", while 11 and above give
// null.
const char* const LANGUAGE_TAGS[] = {"en",      "ko",      "fr", "de", "it", "es",
                                     "zh-Hant", "zh-Hans", "ja", "pl", "ru"};

const char* const NOTIFY_NAMES[] = {
    "PORTAL_NOTIFY_LOGIN",
    "PORTAL_NOTIFY_SECONDARY_AUTH",
    "PORTAL_NOTIFY_GAME_TOKEN",
    "PORTAL_NOTIFY_UNKNOWN_CODE",
    "PORTAL_NOTIFY_GAME_ACCOUNTS",
    "PORTAL_NOTIFY_MIGRATE_ACCOUNT",
    "PORTAL_NOTIFY_IGNORED",
    "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_PORTAL_ID",
    "PORTAL_NOTIFY_REGISTER_PHONE",
    "PORTAL_NOTIFY_AUTHZ_REQUEST",
    "PORTAL_NOTIFY_GRANT_AUTHZ",
    "PORTAL_NOTIFY_DENY_AUTHZ",
    "PORTAL_NOTIFY_WHITELIST_IP",
    "PORTAL_NOTIFY_PRESENCE_WHISPER",
    "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
};

const char16_t* ProductId() {
    return PropGetProductId();
}

// Message 14 with a failure of the flow: the error, the status words, the account name.
void ReportFailure(uint32_t error, const PortalNotifyRecord* rec) {
    GcLoginResult result{};
    result.error = error;
    if (rec) {
        // Slot 0 keeps the library's own error, so a 42 that is reported as 242 can still be
        // recognised. Without a record the status words stay zero.
        result.portalStatus[0] = rec->error;
        memcpy(result.portalStatus + 1, rec->status, sizeof(rec->status));
    }
    GcGetAccountName(result.accountName, GC_ACCOUNT_NAME_CHARS);
    GcPost(GC_APP_MSG_LOGIN, &result, sizeof(result));
}

// A replay asks no outside service, and its recording holds no password (a typed one is
// recorded as '*'): where the live run asked the library, the replay only notes it; the
// recorded token message then starts the log-in request, without the library's user id and
// token, and the authentication server's recorded answers decide as they did live. A live
// failure (a wrong password, a second factor, several game accounts) recorded no token
// message, and the replay starts no request there either.
bool s_replayAsked;

// Has a side effect: during playback it marks the library as asked. Call it only where a live run
// would really make the call, or a recorded token message could start a request that nobody asked
// for.
bool ReplayAsks() {
    if (!GcConnIsPlayback())
        return false;
    s_replayAsked = true;
    return true;
}

void ReplayedLogin() {
    // Zeros take the place of the user id and the token, which a replay does not have.
    static constexpr uint8_t NONE[16] = {};
    GcAccountLoginCreate(NONE, NONE, s_loginNoChar, s_loginCharName);
}

} // namespace

bool GcPortalLoad(const char16_t* option, bool* needElevation) {
    ASSERT(needElevation);
    *needElevation = false;
    // The library's image in the archive is a Windows module: it is never copied out or run
    // here. The stand-in offers the same exports.
    uint32_t error = 0;
    PortalModule* module = PortalModuleOpen(s_portalPath, &error);
    if (!module) {
        LogMsg(LOG_ERROR, "Failed to load Portal .dll '%S' err=%u", s_portalPath, error);
        return false;
    }
    // Stored before the exports are looked up, so GcPortalUnload can still close the module when
    // one is missing.
    s_portalModule = module;
    void** slots = reinterpret_cast<void**>(&s_portal);
    for (uint32_t i = 0; i < PORTAL_EXPORTS; ++i) {
        slots[i] = PortalModuleSymbol(module, PORTAL_EXPORT_NAMES[i]);
        if (!slots[i]) {
            LogMsg(LOG_ERROR, "Portal function %s not found in DLL", PORTAL_EXPORT_NAMES[i]);
            // Leaves s_resolved false, so the partly filled table is not called.
            return false;
        }
    }
    s_resolved = true;
    if (option && option[0]) {
        LogMsg(LOG_INFO, "Using Portal DLL %S with %u, %u, %S", s_portalPath, GetProgramId(), 0u,
               option);
        NetAddr addr{};
        NetAddrParse(&addr, option, GC_PORTAL_PARAMS_PORT);
        s_portal.initializeWithParams(GetProgramId(), 0, &addr, GC_PORTAL_PARAMS_PORT, ProductId());
    } else {
        s_portal.initialize(GC_PORTAL_PORT);
    }
    return true;
}

void GcPortalUnload() {
    if (!s_portalModule)
        return;
    // The code of destroy lives in the module, so it has to run before the module is closed.
    if (s_resolved)
        s_portal.destroy();
    uint32_t error = 0;
    if (!PortalModuleClose(s_portalModule, &error) && error)
        LogMsg(LOG_ERROR, "Failed to unload Portal .dll '%S' err=%u", s_portalPath, error);
    s_portalModule = nullptr;
    s_resolved = false;
    s_replayAsked = false;
    // The old pointers lead into the closed module and must not survive it.
    s_portal = Exports{};
}

bool GcPortalIsLoaded() {
    return s_resolved;
}

void GcPortalStartCleanup() {
    if (s_resolved)
        s_portal.startCleanup();
}

void GcPortalCancelLogin() {
    // Cleared even when no library is loaded, so a token message replayed after the cancel starts
    // no request.
    s_replayAsked = false;
    if (s_resolved)
        s_portal.cancelLogin();
}

const char* GcPortalLanguageTag(uint32_t language) {
    return language < sizeof(LANGUAGE_TAGS) / sizeof(LANGUAGE_TAGS[0]) ? LANGUAGE_TAGS[language]
                                                                       : nullptr;
}

void GcLogin(const char16_t* email, const char16_t* password, const char16_t* characterName,
             const char16_t* secondName) {
    // The mask has every bit set except 0x20000000.
    GcTransCancel(0xDFFFFFFF);
    if (!s_resolved) {
        // Posts a failure instead of returning silently, so that the caller still gets an answer
        // to its log-in.
        GcPostLoginFailure(GC_PORTAL_ERROR_NOT_LOADED, nullptr);
        GcTransUpdateAll();
        return;
    }
    // Recorded before the null pointer is replaced by the current character's name; afterwards the
    // two cases would look the same.
    s_loginNoChar = characterName == nullptr;
    if (!characterName)
        characterName = GcGetCurrentCharacterName();
    StrCopy(s_loginCharName, characterName, GC_CHAR_NAME_CHARS);
    // This path keeps the stored e-mail and second name and does not register the notify
    // procedure; only the full log-in below does that.
    if (!email || !password) {
        if (!ReplayAsks())
            s_portal.requestGameToken(ProductId(), s_gameAccountName);
        GcTransUpdateAll();
        return;
    }
    // Stored before the playback check, so a replay ends up with the same account and character
    // state as the live run.
    GcSetLoginEmail(email);
    GcSetCurrentCharacter(s_loginCharName, nullptr);
    GcSetSecondName(secondName);
    if (ReplayAsks()) {
        GcTransUpdateAll();
        return;
    }
    // Registered before the log-in call, so a report cannot arrive without a receiver.
    s_portal.registerNotify(GcPortalNotifyProc, 0);
    s_portal.login(email, password, GcPortalLanguageTag(GcGetLanguage()));
    GcTransUpdateAll();
}

void GcSetAccountEmail(const char16_t* name) {
    StrCopy(s_gameAccountName, name ? name : u"", GC_ACCOUNT_NAME_CHARS);
    // Choosing an account asks for its token at once, without another GcLogin.
    if (s_resolved && !ReplayAsks())
        s_portal.requestGameToken(ProductId(), s_gameAccountName);
}

void GcPortalGetGameAccounts(const char16_t* const** list, uint32_t* count) {
    ASSERT(list && count);
    // Starts empty, so the caller gets null and 0 when no library is loaded. Otherwise the
    // library's own array is passed on, not a copy.
    PortalGameAccountList record{};
    if (s_resolved)
        s_portal.getGameAccountList(&record);
    *list = record.accounts;
    *count = record.count;
}

void GcPortalLoginSecondaryAuth(const char16_t* answer, uint32_t value) {
    if (s_resolved && !ReplayAsks())
        s_portal.loginSecondaryAuth(answer, value);
}

void GcPortalNotifyProc(uint32_t code, uintptr_t, const PortalNotifyRecord* rec) {
    ASSERT(rec);
    switch (code) {
    case PORTAL_NOTIFY_LOGIN:
        // Success posts nothing yet, as the chain goes on with the account list. Of the failures
        // only 42 is translated, to 242; other errors pass through unchanged.
        if (!rec->error)
            s_portal.listGameAccounts(ProductId());
        else
            ReportFailure(rec->error == 42 ? uint32_t(GC_PORTAL_ERROR_LOGIN) : uint32_t(rec->error),
                          rec);
        break;
    case PORTAL_NOTIFY_SECONDARY_AUTH:
        if (!rec->error) {
            uint32_t value;
            // In this report the first four bytes of the token field hold the value to post.
            memcpy(&value, rec->token, sizeof(value));
            GcPost(GC_APP_MSG_SECONDARY_AUTH, &value, sizeof(value));
        } else {
            ReportFailure(rec->error, rec);
        }
        break;
    case PORTAL_NOTIFY_GAME_TOKEN:
        if (!rec->error) {
            // Ahead of the request, so that a recording holds it before any answer.
            GcPost(GC_APP_MSG_PORTAL_TOKEN, nullptr, 0);
            GcAccountLoginCreate(s_portal.getUserId(), rec->token, s_loginNoChar, s_loginCharName);
        } else {
            ReportFailure(rec->error, rec);
            LogMsg(LOG_INFO, "Portal login failure");
        }
        // Runs on both branches, after the new request has been created or the failure posted.
        GcTransUpdateAll();
        break;
    case PORTAL_NOTIFY_GAME_ACCOUNTS:
        // No account is a failure even when the library reports no error: that case gives 244, and
        // one with a library error gives 249.
        if (rec->accountCount == 0) {
            LogMsg(LOG_ERROR, "No Qv1 account associated with this portal account");
            ReportFailure(rec->error ? uint32_t(GC_PORTAL_ERROR_NO_ACCOUNT_FAILED)
                                     : uint32_t(GC_PORTAL_ERROR_NO_ACCOUNT),
                          rec);
        } else if (rec->accountCount == 1 && rec->accounts && rec->accounts[0]) {
            // Copied out of the library's record, so that later token requests can name the
            // account again.
            StrCopy(s_gameAccountName, rec->accounts[0], GC_ACCOUNT_NAME_CHARS);
            s_portal.requestGameToken(ProductId(), s_gameAccountName);
        } else {
            LogMsg(LOG_ERROR, "Too many Qv1 accounts associated with this portal account (n=%u)",
                   rec->accountCount);
            // Also reached when the count is 1 but the name is missing. No record is passed, so
            // the posted status words are zero.
            ReportFailure(GC_PORTAL_ERROR_TOO_MANY_ACCOUNTS, nullptr);
        }
        break;
    case PORTAL_NOTIFY_IGNORED:
        break;
    default: {
        // The table has 17 names, so codes from 17 up use the fallback text. Any code that lands
        // here also ends the log-in with an error.
        const char* name = code < sizeof(NOTIFY_NAMES) / sizeof(NOTIFY_NAMES[0])
                               ? NOTIFY_NAMES[code]
                               : "PORTAL_NOTIFY_UNKNOWN_CODE";
        LogMsg(LOG_ERROR, "Unknown PortalNotify code = %s", name);
        ReportFailure(GC_PORTAL_ERROR_UNKNOWN_NOTIFY, nullptr);
        break;
    }
    }
}

void GcPortalAppMessage(const EventHdr* hdr, const void* data) {
    // The size is checked before the copy, so a short event is ignored rather than read past its
    // end.
    if (!hdr || hdr->bytes < sizeof(EventAppMsgPayload) || !data)
        return;
    EventAppMsgPayload msg;
    memcpy(&msg, data, sizeof(msg));
    if (msg.code != GC_APP_MSG_PORTAL_TOKEN)
        return;
    // Set for live runs and replays alike, before the two part ways.
    if (hdr->stop)
        *hdr->stop = 1;
    // Live, the token itself started the request. A replay starts one only where it asked
    // the library, once: a recording cannot pile up requests.
    if (!GcConnIsPlayback() || !s_replayAsked)
        return;
    // Cleared before the request is made, so a second recorded token message does nothing until
    // the library would be asked again.
    s_replayAsked = false;
    ReplayedLogin();
    GcTransUpdateAll();
}
