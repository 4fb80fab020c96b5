// The authentication server's smaller requests: account management (e-mail, password,
// validation, password reset), characters (deletion, renames, selection, summary), friends,
// a few store queries, and the requests that enter a game server (district populations, game
// log-in). Each makes one request, collects its replies while it waits and posts one result
// whose data begins with the error. Event thread only.
#pragma once

#include <cstdint>

#include "qv/net/cli/gctrans.h"

// Result messages.
enum : uint32_t {
    GC_APP_MSG_EMAIL_CHANGED = 16,
    GC_APP_MSG_VALIDATION_RESENT = 17,
    GC_APP_MSG_PASSWORD_RESET = 18,
    GC_APP_MSG_PASSWORD_CHANGED = 19,
    GC_APP_MSG_DISTRICT_COUNTS = 27,
    GC_APP_MSG_GAME_LOGIN = 29,
    GC_APP_MSG_CHARACTER_DELETED = 33,
    GC_APP_MSG_CHARACTER_NAME = 35,
    GC_APP_MSG_CHARACTER_SUMMARY = 36,
    GC_APP_MSG_RENAMED = 37,
    GC_APP_MSG_FRIEND_REQUEST = 38,
    GC_APP_MSG_FRIEND_REQUEST2 = 39,
    GC_APP_MSG_PRESENCE_A = 40,
    GC_APP_MSG_PRESENCE_B = 41,
    GC_APP_MSG_PRESENCE_NOTICE = 44,
    GC_APP_MSG_STORE_OFFER = 55,
    GC_APP_MSG_STORE_BALANCE = 62,
    GC_APP_MSG_FRIEND_LOGIN = 191,
    GC_APP_MSG_STORE_REQUEST25 = 193,
    GC_APP_MSG_PAID_RENAME = 203,
};

constexpr uint32_t GC_CHARACTER_DELETED_STATUS = 3600;
constexpr uint32_t GC_DISTRICT_COUNTS = 11;
constexpr uint32_t GC_SUMMARY_MAX_BYTES = 64;

// A request of this module; the account reply (message 17) reaches the one that waits.
class GcRequest : public GcTrans {
  public:
    using GcTrans::GcTrans;
    virtual void OnAccountReply(const void*) {}
};

void GcAccountChangeEmail(const char16_t* newEmail, const char16_t* password);
void GcAccountChangePassword(const char16_t* oldPassword, const char16_t* newPassword);
void GcResendValidation();
void GcRequestPasswordReset(const char16_t* email);

void GcDeleteCharacter(const char16_t* name);
void GcRenameCharacter(const char16_t* oldName, const char16_t* newName);
void GcPaidRenameCharacter(const char16_t* oldName, const char16_t* newName);
void GcCharacterNameRequest(const char16_t* name);
void GcUpdateCharacterSummary(const char16_t* name, const uint8_t id[16], uint32_t bytes,
                              const void* summary);

void GcFriendRequest(const char16_t* characterName, const char16_t* friendName, uint32_t value);
void GcFriendRequest(const uint8_t id[16], const char16_t* friendName, uint32_t value);
void GcFriendRequest2(const uint8_t id[16], const char16_t* name);
void GcFriendLogin(const char16_t* name);

void GcStoreRequestOffer(uint32_t value);
void GcStoreRequestBalance();
void GcStoreRequest25();

void GcQueryDistrictCounts(uint32_t a, uint32_t b, uint32_t c);
void GcLoginCharacter(uint32_t gameType, uint32_t b, uint32_t c, uint32_t territory,
                      const char16_t* characterName, const uint8_t characterId[16],
                      const uint8_t extra[16], uint32_t value);
void GcGameLogin();

// Installs the handlers of the requests' replies and notices on channel 3.
void GcRequestInstallHandlers();
