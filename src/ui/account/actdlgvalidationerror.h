// The e-mail validation error: an account whose address could not be validated must change the
// address, have the validation mail sent again, go on as it is, or log out. The dialog sends
// the validation mail itself and tells the log-in frame what the player chose.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    ACT_VALID_CHILD_TITLE = 0,
    ACT_VALID_CHILD_CHANGE = 1,   // its link changes the address
    ACT_VALID_CHILD_RESEND = 2,   // its link sends the validation mail again
    ACT_VALID_CHILD_CONTINUE = 3, // its link goes on
    ACT_VALID_CHILD_LOGOUT = 4,
    ACT_VALID_CHILD_ERROR = 5,
    ACT_VALID_CHILD_WAIT = 6,
};
// Notifications to the parent.
enum : uint32_t {
    ACT_VALID_NOTIFY_CHANGE = 6,
    ACT_VALID_NOTIFY_LOGOUT = 7,
    ACT_VALID_NOTIFY_CONTINUE = 8,
    ACT_VALID_NOTIFY_MAIL_SENT = 9,
};

// Create parameter: the log-in dialog's ActLoginAccepted record, whose e-mail status is
// rejected (2) or returned (3).
int ActDlgValidationErrorProc(const FrameMsgHdr* hdr, void* param1, void* param2);
