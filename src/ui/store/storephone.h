// The phone payment page: pays for one store item through a phone payment provider. It asks
// the server for the phone offer of the item, shows the provider's instructions and sends the
// code the provider gives the player. Links open the provider's terms, privacy and support
// pages, only on the provider's host.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

int StorePhonePayProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the method (0 or 1).
int StorePhoneTileProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StorePhoneCodePanelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Create parameter: the instruction text (plain).
int StorePhoneStepsProc(const FrameMsgHdr* hdr, void* param1, void* param2);

enum : uint32_t {
    STORE_PHONE_TILE0 = 0,
    STORE_PHONE_TILE1 = 1,
    STORE_PHONE_PANEL0 = 2,
    STORE_PHONE_PANEL1 = 3,
    STORE_PHONE_WAIT = 4,
    STORE_PHONE_METHOD_NONE = 2,
};
// Code panel children.
enum : uint32_t {
    STORE_PHONE_SUBMIT = 0,
    STORE_PHONE_CODE = 6,
    STORE_PHONE_PRICE = 7,
    STORE_PHONE_NAME = 8,
    STORE_PHONE_INSTRUCTIONS = 9,
    STORE_PHONE_STEPS_LINK = 10,
    STORE_PHONE_PRIVACY = 13,
    STORE_PHONE_SUPPORT = 14,
    STORE_PHONE_TERMS = 15,
    STORE_PHONE_STEPS = 17,
    STORE_PHONE_IMAGE4 = 4,
};
enum : uint32_t {
    STORE_PHONE_MSG_PRICE = 70,       // tile: {StorePrice*}
    STORE_PHONE_MSG_RESET = 70,       // code panel
    STORE_PHONE_MSG_OFFER = 71,       // code panel: {StorePhoneOffer*}
    STORE_PHONE_MSG_PANEL_PRICE = 72, // code panel: {StorePrice*}
    STORE_PHONE_NOTIFY_SUBMIT = 6,    // code panel: {code}; page: {StorePhoneOffer*} failed
    STORE_PHONE_NOTIFY_CLICK = 7,     // tile
};
// Bytes of the code read from the field, with the terminator.
constexpr uint32_t STORE_PHONE_CODE_CHARS = 18;

// The offer of application message 190.
constexpr uint32_t STORE_PHONE_COUNTRY_CHARS = 4;
constexpr uint32_t STORE_PHONE_TEXT1_CHARS = 20;
constexpr uint32_t STORE_PHONE_TEXT0_CHARS = 16;
constexpr uint32_t STORE_PHONE_OFFER_BYTES =
    12 + 2 * (STORE_PHONE_COUNTRY_CHARS + STORE_PHONE_TEXT1_CHARS + STORE_PHONE_TEXT0_CHARS);
struct StorePhoneOffer {
    uint32_t error;
    uint32_t currency;
    float value;
    // One more than the wire's room: every text ends with a terminator.
    char16_t country[STORE_PHONE_COUNTRY_CHARS + 1];
    char16_t text1[STORE_PHONE_TEXT1_CHARS + 1];
    char16_t text0[STORE_PHONE_TEXT0_CHARS + 1];
};
// False, with a log line, when the bytes are too few or the currency is not below
// NET_SHOP_CURS; the output is then not to be used.
bool StorePhoneOfferRead(const void* data, uint32_t bytes, StorePhoneOffer* out);

// The provider's pages.
enum : uint32_t {
    STORE_PHONE_PAGE_TERMS = 0,
    STORE_PHONE_PAGE_PRIVACY = 1,
    STORE_PHONE_PAGE_SUPPORT = 2,
};
// The table column of a phone item; false for items the provider has no pages for.
bool StorePhoneColumn(uint32_t item, uint32_t* column);
// The address of a provider page for a row (0 method 0, 1 method 1, 2 the country "DE") and a
// phone item; false (nothing written) when the table has no page there or it does not fit.
bool StorePhonePageUrl(uint32_t page, uint32_t row, uint32_t item, char* out, uint32_t chars);
// Installation value: the provider's secure host, "https://" and a host name; false (and the
// old value kept) for anything else.
bool StorePhoneSetHost(const char* root);

// What the page calls beyond the frame system; the defaults are the real services. Null puts
// them back.
// Only tests install their own. The default, `DEFAULTS` in `storephone.cpp`, calls the real
// services.
struct StorePhoneProcs {
    void (*RequestOffer)(uint32_t productId, uint32_t methodFlag);
    void (*PayByPhone)(uint32_t productId, uint32_t methodFlag, uint32_t value,
                       const char16_t* code);
    bool (*OpenUrl)(const char* url);
    void (*Broadcast)(uint32_t msg, void* p1);
};
void StorePhoneInstall(const StorePhoneProcs* procs);
