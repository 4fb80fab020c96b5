// The store's account pages: LinkExisting (link an existing store account by its login name
// and password, or choose to create one), CreateNew (the personal details of a new account)
// and CreateLogin (its login details). Each checks its fields against its rules, shows a field
// note per rule, tells the store frame whether it is complete and fills the record the store
// sends. Passwords and account details are never logged, and every copy read from a field is
// wiped after use.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

int StoreLinkExistingProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreCreateNewProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int StoreCreateLoginProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Messages: LinkExisting 70 empties the password, 71 {StoreLinkRecord* in p2} fills the link
// record; CreateNew and CreateLogin 70 {StoreAccountRequest* in p2} write their fields.
enum : uint32_t {
    STORE_ACCOUNT_MSG_RESET = 70,
    STORE_ACCOUNT_MSG_FILL = 70,
    STORE_LINK_MSG_FILL = 71,
};
// Notifications to the store frame: 6 {complete}; LinkExisting also 7 {1 link, 0 create}.
enum : uint32_t {
    STORE_ACCOUNT_NOTIFY_COMPLETE = 6,
    STORE_LINK_NOTIFY_CHOICE = 7,
};

enum : uint32_t {
    STORE_LINK_RADIO_LINK = 1,
    STORE_LINK_RADIO_CREATE = 2,
    STORE_LINK_NAME = 3,
    STORE_LINK_PASSWORD = 4,
    STORE_LINK_IMAGE = 5,
    STORE_LINK_TEXT = 6,
};
constexpr uint32_t STORE_LINK_LABEL_ON = 0xfff0f0f0, STORE_LINK_LABEL_OFF = 0xffa0a0a0;

enum : uint32_t {
    STORE_NEW_COUNTRIES = 1,
    STORE_NEW_MONTHS = 2,
    STORE_NEW_DAYS = 3,
    STORE_NEW_YEARS = 4,
    STORE_NEW_STATES = 5,
    STORE_NEW_CHOICE1 = 6,
    STORE_NEW_CHOICE2 = 7,
    STORE_NEW_FIRST_NAME = 8,
    STORE_NEW_LAST_NAME = 9,
    STORE_NEW_ADDRESS1 = 10,
    STORE_NEW_ADDRESS2 = 11,
    STORE_NEW_CITY = 12,
    STORE_NEW_POSTAL = 13,
    STORE_NEW_OTHER_STATE = 14,
    STORE_NEW_PHONE = 15,
    STORE_NEW_EMAIL = 16,
    STORE_NEW_STATE_LABEL = 22,
    STORE_NEW_NOTE_FIRST = 23, // field notes 23 to 27, rules 1 to 5
    STORE_NEW_ALL = 31,
};

enum : uint32_t {
    STORE_LOGIN_CHECK = 1,
    STORE_LOGIN_NAME = 2,
    STORE_LOGIN_PASSWORD = 3,
    STORE_LOGIN_PASSWORD2 = 4,
    STORE_LOGIN_QUESTION = 5,
    STORE_LOGIN_ANSWER = 6,
    STORE_LOGIN_NOTE_FIRST = 11, // field notes 11 to 13, rules 1 to 3
    STORE_LOGIN_ALL = 7,
};

// ---- Rules ----
// Age in whole years on a day; a birthday later in the year than today has not come yet.
int32_t StoreAgeOn(uint32_t birthYear, uint32_t birthMonth, uint32_t birthDay, uint32_t year,
                   uint32_t month, uint32_t day);
// Removes every character but digits, space, "(", ")", "+", "-", "/", "X", "x" and backslash;
// true when anything was removed.
bool StorePhoneClean(char16_t* text);
uint32_t StoreDigitCount(const char16_t* text);
// At least 5 characters, the first a letter A to Z or a to z.
bool StoreLoginNameOk(const char16_t* name);
// The two equal ignoring the case of A to Z; at least 8 characters, the first a letter, and
// at least one of the rest not a letter.
bool StorePasswordOk(const char16_t* password, const char16_t* again);
// The question at least 3 characters, the answer not empty.
bool StoreQuestionOk(const char16_t* question, const char16_t* answer);

// What the pages call beyond the frame system; the defaults are the real services. Null puts
// them back.
// Only tests install their own. The default, `DEFAULTS` in `storeaccount.cpp`, calls the real
// services.
struct StoreAccountProcs {
    void (*Today)(uint32_t* year, uint32_t* month, uint32_t* day); // local date
    bool (*EmailOk)(const char16_t* email);
};
void StoreAccountInstall(const StoreAccountProcs* procs);
