// The checkout: the page on which the player pays for the cart by card, the card entry and the
// billing address entry it hosts, and the rules behind them: which card kinds the server
// accepts, which fields a kind needs, when the data is complete and how it goes into the
// checkout request record. Card data and addresses are secrets: nothing here logs them, and
// every scratch copy is wiped after use.
#pragma once

#include "ui/store/storeexchange.h"

#include <cstdint>

class StoreCart;
struct StoreCheckoutRequest;

// ---- Subtotal ----
constexpr uint32_t NET_SHOP_CARDS = 14;
constexpr uint32_t NET_SHOP_CARD_INVALID = 0;
constexpr uint32_t STORE_APP_SUBTOTAL = 60;
constexpr uint32_t STORE_SUBTOTAL_NOT_READY = 34;
constexpr uint32_t STORE_SUBTOTAL_SLOTS = 16;
constexpr uint32_t STORE_SUBTOTAL_BYTES = STORE_PURCHASE_BYTES + 4 + 8 * STORE_SUBTOTAL_SLOTS;

struct StoreSubtotal {
    StorePurchaseResult totals;
    uint32_t optionCount; // below NET_SHOP_CARDS once read
    uint32_t cardKinds[STORE_SUBTOTAL_SLOTS];
    int32_t optionValues[STORE_SUBTOTAL_SLOTS];
};
// False, with a log line, when the bytes are too few, the currency is not below NET_SHOP_CURS
// or the option count not below NET_SHOP_CARDS; the output is then not to be used.
bool StoreSubtotalRead(const void* data, uint32_t bytes, StoreSubtotal* out);

// ---- Card kinds ----
constexpr uint32_t STORE_CARD_KIND_LAST = 13;
constexpr uint32_t STORE_CARD_KIND_NAME_BASE = 34853; // kind k: text id base + k
constexpr int32_t STORE_CARD_OPTION_PLAIN = -1;

// Fields a kind needs.
enum : uint32_t {
    STORE_CARD_FIELD_NAME = 0x1,
    STORE_CARD_FIELD_NUMBER = 0x2,
    STORE_CARD_FIELD_CODE = 0x4,
    STORE_CARD_FIELD_EXPIRY = 0x8,
    STORE_CARD_FIELD_ISSUE = 0x10,
    STORE_CARD_FIELD_START = 0x20,
    STORE_CARD_FIELD_NO_START_BOX = 0x40,
    STORE_CARD_FIELD_IMAGE2 = 0x80,
    STORE_CARD_FIELD_BANK = 0x100,
    STORE_CARD_FIELD_NOTE = 0x200,
};
uint32_t StoreCardFields(uint32_t kind);

struct StoreCardOption {
    uint32_t cardType;
    int32_t value;
};
// The kind list: the subtotal's options and the list entries that stand for them.
struct StoreCardKinds {
    StoreCardOption data[NET_SHOP_CARDS];
    uint32_t entryOption[NET_SHOP_CARDS]; // option index of each list entry
    uint32_t entries;
    int32_t selected; // list entry, -1 for none
};
void StoreCardKindsReset(StoreCardKinds* k);
// Fills an empty list from a subtotal's options: kinds 3 and 5 and kinds outside 1 to 13 get
// no entry; the last marked option is selected, else the first entry. False (nothing changed)
// when the list already holds entries.
bool StoreCardKindsFill(StoreCardKinds* k, const StoreSubtotal& s);
// The option of the selected entry; null without a selection.
const StoreCardOption* StoreCardKindsSelected(const StoreCardKinds& k);

// What the card entry's fields hold. Texts are plain and never null.
struct StoreCardInput {
    uint32_t kind; // 0 = no kind selected
    const char16_t* name;
    const char16_t* number;
    const char16_t* code;
    const char16_t* bankA;
    const char16_t* bankB;
    const char16_t* bankC;
    const char16_t* issue;
    uint32_t expiryMonth; // list position, 0 = January
    uint32_t expiryYear;
    uint32_t startMonth;
    uint32_t startYear;
    bool noStartDate;
};
bool StoreCardComplete(const StoreCardInput& in);
// Writes the card fields of the record.
void StoreCardWrite(const StoreCardInput& in, StoreCheckoutRequest* r);
// The decimal value of a digit text; one too large for 32 bits gives the largest value.
uint32_t StoreDecimalValue(const char16_t* text);

// ---- Billing address ----
// Nonzero when the entry (code, plain name) sorts before the other: "__", "CA", "FR", "DE",
// "IT", "ES", "GB", "US" lead in that order, the rest by name ignoring case.
int StoreAddressBefore(const char16_t* codeA, const char16_t* nameA, const char16_t* codeB,
                       const char16_t* nameB);
struct StoreAddressShown {
    bool otherCountry;
    bool states; // the state list and its label
    bool otherState;
};
// Codes are null before a choice.
StoreAddressShown StoreAddressVisibility(const char16_t* country, const char16_t* state);
struct StoreAddressInput {
    const char16_t* line1;
    const char16_t* line2;
    const char16_t* city;
    const char16_t* otherState;
    const char16_t* otherCountry;
    const char16_t* postal;
    const char16_t* country; // null before a choice
    const char16_t* state;   // null before a choice
};
bool StoreAddressComplete(const StoreAddressInput& in);
void StoreAddressWrite(const StoreAddressInput& in, StoreCheckoutRequest* r);

// ---- Checkout page ----
enum : uint32_t {
    STORE_CHECKOUT_ADDRESS = 0x1,
    STORE_CHECKOUT_CARD = 0x2,
    STORE_CHECKOUT_SUBTOTAL = 0x4,
    STORE_CHECKOUT_QUANTITIES = 0x8,
    STORE_CHECKOUT_READY = 0xF,
};
constexpr uint32_t STORE_CHECKOUT_LIST = 100;
struct StoreCheckoutItems {
    uint32_t count;
    uint32_t productIds[STORE_CHECKOUT_LIST];
    uint32_t quantities[STORE_CHECKOUT_LIST];
    bool allCounted; // no entry had quantity 0
};
// The cart's entries in order; entries of quantity 0 are left out when skipZero is set.
// A cart too long for the list gives false and no entries, with a log line: a part of it is
// never paid for alone.
bool StoreCheckoutCollect(const StoreCart& cart, bool skipZero, StoreCheckoutItems* out);
