// The store's side of its conversation with the authentication server: the requests it makes
// and when, the results that come back as application messages, the catalogue and the price
// tables it fills, and how a price becomes text. Every result is read from its bytes and
// checked before anything of it is used; one that fails the checks is treated as a failure of
// its request.
#pragma once

#include <cstdint>

class StoreCart;
struct FrameMsgAppMsg;

constexpr uint32_t NET_SHOP_CURS = 4;
constexpr uint32_t NET_SHOP_DISCOUNTS = 4;
constexpr uint32_t NET_SHOP_ITEMS = 78;
// Slots of the catalogue record; only NET_SHOP_ITEMS of them may be used.
constexpr uint32_t STORE_CATALOG_SLOTS = 128;
// Prices above this are refused as nonsense; no store item costs that much.
constexpr float STORE_PRICE_MAX = 1000000.0f;

// Application messages of the store's requests.
enum : uint32_t {
    STORE_APP_ACCOUNT = 55,
    STORE_APP_CATALOG = 56,
    STORE_APP_CARD_PURCHASE = 59,
    STORE_APP_PHONE_OFFER = 190,
    STORE_APP_PHONE_PURCHASE = 201,
};

// Account results.
enum : uint32_t {
    STORE_ERROR_NONE = 0,
    STORE_ERROR_REFUSED = 11,
    STORE_ERROR_NO_ACCOUNT = 176,
};

// Account modes of the store.
enum : uint32_t {
    STORE_ACCOUNT_NONE = 0,
    STORE_ACCOUNT_LINKING = 1,
    STORE_ACCOUNT_LINKED = 2,
};

// Page states the conversation moves to.
enum : uint32_t {
    STORE_STATE_CHECKOUT = 0,
    STORE_STATE_CONFIRM = 1,
    STORE_STATE_CREATE_LOGIN = 2,
    STORE_STATE_CREATE_NEW = 3,
    STORE_STATE_LINK = 4,
    STORE_STATE_LINK_LOGIN = 5,
    STORE_STATE_PHONE_PAY = 6,
    STORE_STATE_PROMO = 7,
    STORE_STATE_START = 8,
    STORE_STATE_STORE_START = 9,
    STORE_STATE_STORE_LAST = 10,
    STORE_STATES = 11,
};
// A next state one past the last: enables a page's Next button without being a state.
constexpr uint32_t STORE_NEXT_MARKER = STORE_STATES;

// Children of the store frame that the conversation makes and removes.
enum : uint32_t {
    STORE_CHILD_LINK_EXISTING = 11,
    STORE_CHILD_CHECKOUT = 5,
    STORE_CHILD_CONFIRM = 7,
    STORE_CHILD_CREATE_LOGIN = 8,
    STORE_CHILD_CREATE_NEW = 9,
    STORE_CHILD_PURCHASE_WAIT = 23,
    STORE_CHILD_ACCOUNT_WAIT = 24,
    STORE_CHILD_NET_CANCEL = 25,
    STORE_CHILD_ERROR_ACCOUNT = 27,
    STORE_CHILD_ERROR_CATALOG = 28,
    STORE_CHILD_ERROR_PURCHASE = 29,
    STORE_CHILD_ERROR_REFUSED = 30,
    STORE_CHILD_ERROR_PHONE = 31,
};

struct StoreAccountResult {
    uint32_t error;
    uint32_t detail; // 0 when the result carries none
};

struct StoreCatalog {
    uint32_t error;
    uint32_t currency;
    uint32_t discount;
    uint32_t count;
    uint32_t productIds[STORE_CATALOG_SLOTS];
    float card[NET_SHOP_CURS][STORE_CATALOG_SLOTS];
    float phone1[NET_SHOP_CURS][STORE_CATALOG_SLOTS];
    float phone2[NET_SHOP_CURS][STORE_CATALOG_SLOTS];
};
// Bytes of the catalogue record as the transaction layer posts it.
constexpr uint32_t STORE_CATALOG_BYTES = 16 + 4 * STORE_CATALOG_SLOTS * (1 + 3 * NET_SHOP_CURS);

struct StorePurchaseResult {
    uint32_t error;
    uint32_t value;
    uint32_t currency;
    uint32_t order;
    float amount1;
    float amount2;
    float discount; // above 0: a discount was applied
    float amount4;
    float amount5;
};
constexpr uint32_t STORE_PURCHASE_BYTES = 36;

// Readers of the results. Each answers false, with a log line, when the bytes are too few or
// a value lies outside its limits; the output is then not to be used.
// A purchase result's amounts are not checked: they are only shown.
bool StoreAccountRead(const void* data, uint32_t bytes, StoreAccountResult* out);
bool StoreCatalogRead(const void* data, uint32_t bytes, StoreCatalog* out);
bool StorePurchaseRead(const void* data, uint32_t bytes, StorePurchaseResult* out);

// The product the server prices and sells for a store item; several items share one.
uint32_t StoreProductId(uint32_t item);

// The price tables: card price and the two phone prices of every store item in every
// currency. They live for the whole program; a catalogue replaces the card prices of every
// item and the phone prices of the items it names.
void StoreCatalogLoad(const StoreCatalog& catalog, StoreCart* cart);
void StoreCardPrice(uint32_t item, float out[NET_SHOP_CURS]);
void StoreHalfCardPrice(uint32_t item, float out[NET_SHOP_CURS]);
void StorePhonePrice1(const StoreCart& cart, float out[NET_SHOP_CURS]);
void StorePhonePrice2(const StoreCart& cart, float out[NET_SHOP_CURS]);
// Tests: every price back to 0.
void StorePricesReset();

// The regular price of a sale price in a currency; 0 when there is none.
float StoreRegularPrice(float price, uint32_t currency);

struct StorePrice {
    float price[NET_SHOP_CURS];
    uint32_t currency;
    float regular; // 0 = none
};
// The amount printed with two decimals: a decimal comma in currency 2. False when it does
// not fit or is not a number.
bool StoreAmountDigits(uint32_t currency, float amount, char16_t* out, uint32_t chars);
// Coded texts; they point into the text system's scratch buffers.
const char16_t* StoreAmountText(uint32_t currency, float amount);
const char16_t* StorePriceText(const StorePrice& price);

// What the conversation asks of the store frame and its pages; the defaults act on the live
// store frame. A page that is missing fills no record, so no request that needs its data is
// sent. Null puts them back.
// Only tests install their own. The default, `DEFAULT_FRAME` in `storeexchange.cpp`, calls the real
// services.
struct StoreFrameProcs {
    uint32_t (*GetState)(uint32_t frame);
    // Navigate to a state; true when it changed (the caller then applies it).
    bool (*Navigate)(uint32_t frame, uint32_t state);
    void (*ApplyState)(uint32_t frame);
    void (*SetForward)(uint32_t frame, uint32_t state, uint32_t to);
    // Sets the current state's next state; true when it changed.
    bool (*SetNext)(uint32_t frame, uint32_t next);
    void (*Enable)(uint32_t frame, bool enable);
    // Makes the network-cancel overlay, replacing any.
    void (*ShowNetCancel)(uint32_t frame);
    // Makes a wait text as the child code with the styles.
    void (*ShowWait)(uint32_t frame, uint32_t child, uint32_t styles);
    // Sends a page a frame message with a record; false when the page is missing.
    bool (*SendToPage)(uint32_t frame, uint32_t child, uint32_t msg, void* record);
    void (*UpdateCheckout)(uint32_t frame);
    void (*Close)(uint32_t frame);
};
void StoreFrameInstall(const StoreFrameProcs* procs);

// The services the conversation calls; the defaults are the real ones. Null puts them back.
// Only tests install their own. The default, `DEFAULT_NET` in `storeexchange.cpp`, calls the real
// services.
struct StoreNetProcs {
    void (*RequestOffer)(uint32_t offer);
    void (*RequestCatalog)(bool linked);
    void (*LinkAccount)(const char16_t* name, const char16_t* password);
    void (*CreateAccount)(const uint32_t values[5], const char16_t* const texts[16]);
    void (*PayByCard)(uint32_t count, const uint32_t* products, const uint32_t* counts,
                      const uint32_t values[5], const void* card);
    void (*ResetChapterAccess)();
    void (*Broadcast)(uint32_t msg, void* p1);
    void (*DestroyChild)(uint32_t frame, uint32_t child);
    uint32_t (*ErrorShow)(uint32_t frame, uint32_t child, uint32_t appMsg, const void* record);
};
void StoreNetInstall(const StoreNetProcs* procs);

// The store's side of the conversation, kept with the store frame.
struct StoreExchange {
    uint32_t frame = 0;
    uint32_t offerValue = 0;
    uint32_t showPromotion = 0;
    uint32_t accountMode = STORE_ACCOUNT_NONE;
    uint32_t phoneMode = 0;
    uint32_t linkFormValid = 0;
    // The last purchase result could not be read and did not carry a refusal: the payment may
    // have been taken, so its error box's retry only gives the store back.
    bool purchaseUnsure = false;
    StoreCart* cart = nullptr;
};

// The link record the LinkExisting page fills.
constexpr uint32_t STORE_LINK_NAME_CHARS = 36;
constexpr uint32_t STORE_LINK_PASSWORD_CHARS = 16;
struct StoreLinkRecord {
    char16_t name[STORE_LINK_NAME_CHARS];
    char16_t password[STORE_LINK_PASSWORD_CHARS];
};
// Frame message that asks a page to fill its request record (p2).
constexpr uint32_t STORE_PAGE_MSG_FILL = 70;
constexpr uint32_t STORE_PAGE_MSG_FILL_LINK = 71;

void StoreStartExchange(StoreExchange* ex);
void StoreRetryOffer(StoreExchange* ex);
void StoreSubmitLinkAccount(StoreExchange* ex);
void StoreSubmitNewAccount(StoreExchange* ex);
void StoreSubmitCardPurchase(StoreExchange* ex);
// Application messages (55, 56, 59 and 201; others are ignored).
void StoreOnAppMessage(StoreExchange* ex, const FrameMsgAppMsg* msg);
// Notifications of the error boxes 27 to 30.
void StoreOnErrorNotify(StoreExchange* ex, uint32_t child, uint32_t notify);
