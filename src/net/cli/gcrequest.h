// The authentication server's smaller requests: account management (e-mail, password,
// validation, password reset), characters (deletion, renames, selection, summary), friends,
// a few store queries, and the requests that enter a game server (district populations, game
// log-in). Each makes one request, collects its replies while it waits and posts one result
// whose data begins with the error. Event thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/netaddr.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gctrans.h"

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
    GC_APP_MSG_STORE_CATALOG = 56,
    GC_APP_MSG_STORE_CARD_PURCHASE = 59,
    GC_APP_MSG_STORE_CHECKOUT = 60,
    GC_APP_MSG_STORE_BALANCE = 62,
    GC_APP_MSG_STORE_PHONE = 190,
    GC_APP_MSG_FRIEND_LOGIN = 191,
    GC_APP_MSG_STORE_REQUEST25 = 193,
    GC_APP_MSG_STORE_INSTANCE = 201,
    GC_APP_MSG_PAID_RENAME = 203,
};

// The data of GC_APP_MSG_CHARACTER_NAME: the name asked for, and from the server's replies the
// character's id and the game server's address and value.
struct GcCharacterNameResult {
    uint32_t error;
    char16_t name[GC_CHAR_NAME_CHARS];
    uint8_t id[16];
    NetAddr addr;
    uint32_t value;
};
static_assert(sizeof(GcCharacterNameResult) == 88);
static_assert(offsetof(GcCharacterNameResult, addr) == 60);
// The result as its message's data holds it; data shorter than the record leaves the rest zero.
inline GcCharacterNameResult GcCharacterNameResultOf(const void* data, uint32_t bytes) {
    GcCharacterNameResult result = {};
    if (data)
        memcpy(&result, data, bytes < sizeof result ? bytes : sizeof result);
    return result;
}

constexpr uint32_t GC_CHARACTER_DELETED_STATUS = 3600;
constexpr uint32_t GC_DISTRICT_COUNTS = 11;
constexpr uint32_t GC_SUMMARY_MAX_BYTES = 64;
constexpr uint32_t GC_ERROR_CATALOG_FULL = 10;
// The longest name the friend log-in carries (its text field holds one more); the log-in
// screens send the security card's answer in it.
constexpr uint32_t GC_FRIEND_LOGIN_CHARS = 9;

// The store's catalogue as posted with GC_APP_MSG_STORE_CATALOG: byte offsets in the data.
constexpr uint32_t GC_CATALOG_ENTRIES = 128;
constexpr uint32_t GC_CATALOG_PLANES = 12;
enum : uint32_t {
    GC_CATALOG_OFS_B = 4,
    GC_CATALOG_OFS_A = 8,
    GC_CATALOG_OFS_COUNT = 12,
    GC_CATALOG_OFS_VALUES = 16,
    GC_CATALOG_OFS_PLANES = 528,  // plane k: float k % 4 of the entry's 16-byte value k / 4
    GC_CATALOG_OFS_NAME = 6800,   // 16 characters, the last entry's name
    GC_CATALOG_BYTES = 10768,
};

// Price block of the card purchase, the instance request and the checkout (after the error).
struct GcStorePrice {
    uint32_t a, c;
    uint32_t b; // card purchase and instance only
    float f[5]; // the third is negated
};
static_assert(sizeof(GcStorePrice) == 32);

// Strings of the card purchase, with their capacities in characters.
struct GcStoreCardText {
    const char16_t* s1;       // 64
    const char16_t* s2;       // 64
    const char16_t* s3;       // 28
    const char16_t* s4;       // 4
    const char16_t* s5;       // 4
    const char16_t* paymentA; // 32, encrypted; only its last two characters go in the clear
    const char16_t* s6;       // 12
    const char16_t* date;     // 8; "1/23" goes as "01/23"
    const char16_t* s7;       // 32
    const char16_t* s8;       // 28
    const char16_t* s9;       // 64
    const char16_t* s10;      // 64
    const char16_t* s11;      // 10
    const char16_t* paymentB; // 6, encrypted
};
constexpr uint32_t GC_STORE_MAX_ITEMS = 128;
constexpr uint32_t GC_STORE_PURCHASE_TEXTS = 16;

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
// The friend log-in (kind 38), carrying the security-card answer as its name; its result comes
// as GC_APP_MSG_FRIEND_LOGIN.
// False, and nothing sent or posted, for an empty answer or one longer than
// GC_FRIEND_LOGIN_CHARS: it is never cut. The answer is never logged.
bool GcFriendLogin(const char16_t* answer);

void GcStoreRequestOffer(uint32_t value);
void GcStoreRequestBalance();
void GcStoreRequest25();
void GcStoreRequestCatalog();
void GcStoreRequestCatalogAlt();
// Sixteen texts of 64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20 and 64 characters.
void GcStorePurchase(const uint32_t values[5], const char16_t* const texts[GC_STORE_PURCHASE_TEXTS]);
void GcStoreRequestCard(const char16_t* text64, const char16_t* text16);
void GcStoreCardPurchase(uint32_t itemCount, const uint32_t* itemIds, const uint32_t* itemCounts,
                         const uint32_t values[5], const GcStoreCardText& text);
void GcStoreRequestInstance(uint32_t a, uint32_t b, uint32_t c, const char16_t* text);
void GcStorePhoneRequest(uint32_t a, uint32_t b);
void GcStoreCheckout(uint32_t productCount, const uint32_t* productIds, const uint32_t* values);

void GcQueryDistrictCounts(uint32_t a, uint32_t b, uint32_t c);
void GcLoginCharacter(uint32_t gameType, uint32_t b, uint32_t c, uint32_t territory,
                      const char16_t* characterName, const uint8_t characterId[16],
                      const uint8_t extra[16], uint32_t value);
void GcGameLogin();

// Installs the handlers of the requests' replies and notices on channel 3.
void GcRequestInstallHandlers();
