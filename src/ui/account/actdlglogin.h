// The log-in dialog, in which the player types the account name and password and starts the
// log-in on the authentication server, and the smaller re-authentication dialog that asks for
// the password again while a character is known. Both report the outcome to their parent.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

struct GcLoginResult;

// Children of the log-in dialog.
enum : uint32_t {
    ACTDLG_CHILD_LOGIN = 1,
    ACTDLG_CHILD_BTN_LOGIN = 2,
    ACTDLG_CHILD_TERRITORY = 4,
    ACTDLG_CHILD_TERRITORY_LABEL = 5,
    ACTDLG_CHILD_FORGOT = 6,
    ACTDLG_CHILD_SUPPORT = 8,
    ACTDLG_CHILD_NET_DIAG = 9,
    ACTDLG_CHILD_ERROR = 10,
    ACTDLG_CHILD_WAIT = 11,
    ACTDLG_CHILD_MESSAGE = 12,
};

// Messages of the log-in dialog.
enum : uint32_t {
    ACTDLG_MSG_LOGIN_WITH_PASSWORD = 70, // p1: the password text
    ACTDLG_MSG_CLEAR_ALL = 71,
    ACTDLG_MSG_CLEAR_PASSWORD = 72,
    ACTDLG_MSG_GET_CREDENTIALS = 73, // p1: ActCredentials*
};

// Notifications to the parent.
enum : uint32_t {
    ACTDLG_NOTIFY_ACCEPTED = 6,        // p1: ActLoginAccepted*
    ACTDLG_NOTIFY_CANCEL = 7,          // re-authentication cancelled
    ACTDLG_NOTIFY_SECONDARY_AUTH = 10, // p1: the kind word
};
struct ActLoginAccepted {
    const GcLoginResult* result;
    uint32_t emailStatus;
};

// Create parameter: none; the dialog reads the remembered names itself.
int ActDlgLoginProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The drop list's items stand for these log-in territories, in order.
constexpr uint32_t ACT_LOGIN_TERRITORY_ITEMS[3] = {7, 5, 6};
// The log-in territory the territory choice shows for a text language and the territory the
// authentication server reported (-1 unknown).
uint32_t ActLoginTerritory(uint32_t language, int32_t authTerritory);

// Children of the re-authentication dialog.
enum : uint32_t {
    ACTAUTH_CHILD_TITLE = 0,
    ACTAUTH_CHILD_LOGIN = 1,
    ACTAUTH_CHILD_BTN_LOGIN = 2,
    ACTAUTH_CHILD_BTN_CANCEL = 3,
    ACTAUTH_CHILD_WAIT = 4,
    ACTAUTH_CHILD_ERROR_RETRY = 5,
    ACTAUTH_CHILD_ERROR_SESSION = 6,
    ACTAUTH_CHILD_ERROR = 7,
};
int ActDlgAuthProc(const FrameMsgHdr* hdr, void* param1, void* param2);
