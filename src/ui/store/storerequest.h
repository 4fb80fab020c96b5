// The request records that the store's pages fill before the store sends an account or a
// purchase request. The store zeroes a record, hands it to the pages, and terminates every
// text field before anything reads it.
#pragma once

#include <cstddef>
#include <cstdint>

// The new-account record.
struct StoreAccountRequest {
    uint32_t birthYear;
    uint32_t birthMonth;
    uint32_t birthDay;
    uint32_t firstChoice;
    char16_t loginName[36];
    char16_t password[16];
    char16_t question[256];
    char16_t answer[32];
    char16_t firstName[28];
    char16_t lastName[28];
    char16_t address1[32];
    char16_t address2[32];
    char16_t city[28];
    char16_t stateCode[32];
    char16_t otherState[32];
    char16_t countryCode[28];
    char16_t otherCountry[28];
    char16_t postalCode[12];
    char16_t phone[20];
    char16_t email[64];
    uint32_t loginChecked;
};
static_assert(sizeof(StoreAccountRequest) == 1428);
static_assert(offsetof(StoreAccountRequest, question) == 120);
static_assert(offsetof(StoreAccountRequest, firstName) == 696);
static_assert(offsetof(StoreAccountRequest, postalCode) == 1232);
static_assert(offsetof(StoreAccountRequest, loginChecked) == 1424);

constexpr uint32_t STORE_CHECKOUT_ITEMS = 100;

// The checkout request record.
struct StoreCheckoutRequest {
    uint32_t itemCount;
    uint32_t productIds[STORE_CHECKOUT_ITEMS];
    uint32_t quantities[STORE_CHECKOUT_ITEMS];
    uint32_t cardKind;
    char16_t securityCode[6];
    uint32_t issueNumber;
    uint32_t startMonth;
    uint32_t startYear;
    char16_t nameOnCard[64];
    char16_t address[64];
    char16_t city[28];
    char16_t stateCode[3];
    char16_t otherState[28];
    char16_t countryCode[3];
    char16_t otherCountry[28];
    char16_t cardNumber[64];
    char16_t postalCode[12];
    char16_t expiry[64];
    char16_t bankA[64];
    char16_t bankB[64];
    char16_t bankC[10];
};

// Cuts every text field of a record at its last character.
void StoreTerminate(StoreAccountRequest* r);
void StoreTerminate(StoreCheckoutRequest* r);
// Overwrites a record that held secrets.
void StoreWipe(void* record, uint32_t bytes);
