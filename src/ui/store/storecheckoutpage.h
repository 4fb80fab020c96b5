// The checkout page of the store frame and its two entry panels: the card entry and the
// billing address entry. The rules they follow live in storecheckout.h.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Children of the checkout page.
enum : uint32_t {
    STORE_CHECKOUT_CHILD_CART = 0,
    STORE_CHECKOUT_CHILD_CARD = 1,
    STORE_CHECKOUT_CHILD_ADDRESS = 2,
    STORE_CHECKOUT_CHILD_TOTALS = 3,
    STORE_CHECKOUT_CHILD_TEXT = 4,
    STORE_CHECKOUT_CHILD_ERROR = 6,
};
// Timers of the page.
enum : uint32_t {
    STORE_CHECKOUT_TIMER_SUBTOTAL = 0,
    STORE_CHECKOUT_TIMER_IDLE = 1,
};
constexpr float STORE_CHECKOUT_IDLE_SECONDS = 600;
constexpr float STORE_CHECKOUT_RETRY_SECONDS = 1;

// Messages of the page (70 fill {StoreCheckoutRequest*}, 71 cart changed) and of the entries.
enum : uint32_t {
    STORE_CHECKOUT_MSG_FILL = 70,
    STORE_CHECKOUT_MSG_CART_CHANGED = 71,
    STORE_CARD_MSG_RESET = 70,
    STORE_CARD_MSG_FILL = 71,
    STORE_CARD_MSG_SUBTOTAL = 72, // p1: StoreSubtotal
    STORE_ADDRESS_MSG_FILL = 70,
};
// Notifications: the entries' and the page's 6 {complete or ready}, the page's 7 (idle).
enum : uint32_t {
    STORE_CHECKOUT_NOTIFY_READY = 6,
    STORE_CHECKOUT_NOTIFY_IDLE = 7,
};

// Children of the card entry.
enum : uint32_t {
    STORE_CARD_NAME = 0,
    STORE_CARD_NUMBER = 1,
    STORE_CARD_CODE = 2,
    STORE_CARD_BANK_A = 3,
    STORE_CARD_BANK_B = 4,
    STORE_CARD_BANK_C = 5,
    STORE_CARD_ISSUE = 6,
    STORE_CARD_HEADING = 7,
    STORE_CARD_EXPIRY_LABEL = 8,
    STORE_CARD_NOTE = 9,
    STORE_CARD_START_LABEL = 10,
    STORE_CARD_EXPIRY_MONTH = 11,
    STORE_CARD_EXPIRY_YEAR = 12,
    STORE_CARD_START_MONTH = 13,
    STORE_CARD_START_YEAR = 14,
    STORE_CARD_NO_START = 15,
    STORE_CARD_IMAGE = 16,
    STORE_CARD_IMAGE2 = 17,
    STORE_CARD_KINDS = 18,
};
// Children of the address entry.
enum : uint32_t {
    STORE_ADDRESS_LINE1 = 0,
    STORE_ADDRESS_LINE2 = 1,
    STORE_ADDRESS_CITY = 2,
    STORE_ADDRESS_OTHER_STATE = 3,
    STORE_ADDRESS_OTHER_COUNTRY = 4,
    STORE_ADDRESS_POSTAL = 5,
    STORE_ADDRESS_HEADING = 6,
    STORE_ADDRESS_COUNTRY_LABEL = 7,
    STORE_ADDRESS_STATE_LABEL = 8,
    STORE_ADDRESS_COUNTRIES = 9,
    STORE_ADDRESS_STATES = 10,
};
// Data of the prompt entry of the country list; a country's data is its table index.
constexpr uint32_t STORE_ADDRESS_PROMPT = 0xFFFFFFFFu;

// The confirmation page after a purchase: message 70 {StorePurchaseResult} shows its order and
// totals; its buttons notify 7 (go on shopping) and 6 (done).
enum : uint32_t {
    STORE_CONFIRM_CONTINUE = 0,
    STORE_CONFIRM_DONE = 1,
    STORE_CONFIRM_TEXT = 2,
    STORE_CONFIRM_TOTALS = 3,
    STORE_CONFIRM_MSG_SHOW = 70,
    STORE_CONFIRM_NOTIFY_DONE = 6,
    STORE_CONFIRM_NOTIFY_CONTINUE = 7,
};

int StoreCheckoutProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreConfirmProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreCardEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreAddressEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// What the page calls beyond the frame system; the defaults are the real services. Null puts
// them back.
// Only tests install their own. The default, `DEFAULTS` in `storecheckoutpage.cpp`, calls the real
// services.
struct StoreCheckoutProcs {
    void (*RequestSubtotal)(uint32_t count, const uint32_t* productIds, const uint32_t* counts);
    uint32_t (*ErrorShow)(uint32_t frame, uint32_t child, uint32_t appMsg, const void* record);
    uint32_t (*CurrentYear)();
};
void StoreCheckoutInstall(const StoreCheckoutProcs* procs);
