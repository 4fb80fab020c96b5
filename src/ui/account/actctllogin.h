// The credential entry control: an account name and a password for the log-in and
// re-authentication dialogs. The dialogs create the host and talk to it with the messages
// below; inside it one page holds the two edit fields, their labels and the check box that
// remembers the account. The account field shows a territory's account-name suffix after the
// typed name and marks the characters that account names may not contain.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// An account name's characters with its terminator, in the field and wherever the name goes.
constexpr uint32_t ACT_ACCOUNT_CHARS = 64;
constexpr uint32_t ACT_PASSWORD_CHARS = 101;
constexpr uint32_t LOGIN_TERRITORIES = 3;
// The account field's territory before one is chosen.
constexpr uint32_t LOGIN_TERRITORY_NONE = 3;

// Create parameter of the host: the remembered names, each may be null.
struct ActLoginNames {
    const char16_t* account;
    const char16_t* securityName;
};

// Written by ACTLOGIN_MSG_GET_CREDENTIALS. Holds the password: wipe it with
// ActCredentialsWipe as soon as it has been handed on.
struct ActCredentials {
    // The full name (the typed one and its suffix). A full name too long for an account name
    // fills all 64 characters with no terminator, so that it is refused, never sent cut.
    char16_t account[ACT_ACCOUNT_CHARS];
    char16_t password[ACT_PASSWORD_CHARS];
};
static_assert(sizeof(ActCredentials) == 330);
void ActCredentialsWipe(ActCredentials* credentials);
// False when the account name is too long to be sent whole (it has no terminator).
bool ActCredentialsAccountWhole(const ActCredentials& credentials);

// Host styles that reach the page.
enum : uint32_t {
    ACTLOGIN_STYLE_ACCOUNT_FIXED = 0x1000, // the account field stays disabled
    ACTLOGIN_STYLE_NO_REMEMBER = 0x4000,   // no check box
};
constexpr uint32_t ACTLOGIN_PAGE_STYLE_MASK = 0x17000;

// Messages of the host (forwarded to its page) and of the page.
enum : uint32_t {
    ACTLOGIN_MSG_GET_CREDENTIALS = 1070, // p1: ActCredentials*
    ACTLOGIN_MSG_CLEAR_ALL = 1071,       // and focus the account field
    ACTLOGIN_MSG_CLEAR_PASSWORD = 1072,
    ACTLOGIN_MSG_GET_VALID = 1073, // p2: int*
    ACTLOGIN_MSG_FOCUS_ACCOUNT = 1074,
    ACTLOGIN_MSG_FOCUS_FIRST_EMPTY = 1075,
    ACTLOGIN_MSG_SET_TERRITORY = 1076, // p1: territory index < LOGIN_TERRITORIES
};
// Raised by the page and the host: p1 = whether the input is valid.
constexpr uint32_t ACTLOGIN_NOTIFY_VALID = 6;

// Children of the page.
enum : uint32_t {
    ACTLOGIN_CHILD_ACCOUNT_LABEL = 0,
    ACTLOGIN_CHILD_ACCOUNT = 1,
    ACTLOGIN_CHILD_REMEMBER = 2,
    ACTLOGIN_CHILD_PASSWORD_LABEL = 3,
    ACTLOGIN_CHILD_PASSWORD = 4,
};
// The host's only child, and the code of its only page.
constexpr uint32_t ACTLOGIN_HOST_CHILD_PAGES = 0;
constexpr int32_t ACTLOGIN_PAGE_CODE = 0;

// Messages of the account field.
enum : uint32_t {
    ACTACCOUNT_MSG_GET_FULL_NAME = 82, // p1: characters with the terminator, p2: buffer
    ACTACCOUNT_MSG_SET_TERRITORY = 83, // p1: territory index
};
// The account field's suffix child.
constexpr uint32_t ACTACCOUNT_CHILD_SUFFIX = 0;

int ActCtlLoginHostProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ActCtlLoginProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int ActCtlAccountProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Suffix codes: 7 shows none.
constexpr uint32_t ACT_SUFFIX_NONE = 7;
// The suffix code of an account field: by chosen territory, else text language, else the
// territory the authentication server reported (-1 unknown).
uint32_t ActAccountSuffixCode(uint32_t territoryIndex, uint32_t language, int32_t authTerritory);
// The suffix of a code ('@' and a domain); null for ACT_SUFFIX_NONE and unknown codes.
const char16_t* ActAccountSuffix(uint32_t code);
// Valid input: a full account name, and a password unless the name holds a backslash.
bool ActLoginIsValid(const char16_t* fullAccount, uint32_t passwordChars);
